// Placeholder until start-up lands: level memory has nothing to free or mark.
#include "common/zone.h"

void Hunk_Clear() {}
void Hunk_SetMark() {}
