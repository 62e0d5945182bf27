// Placeholder until the ambient sound sets land: there are none to set up.
#include "sound/snd_local.h"

void AS_Init() {}
void AS_Free() {}
