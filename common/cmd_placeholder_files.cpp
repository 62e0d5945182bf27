// Placeholder until the command buffer lands: queued text is dropped.
#include "common/cmd.h"

void Cbuf_AddText(const char *) {}
