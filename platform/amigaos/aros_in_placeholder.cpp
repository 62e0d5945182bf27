// Placeholder until the platform input lands: no input handler, no events.
#include "platform/amigaos/sys_public.h"

void IN_Frame() {}
void IN_Shutdown() {}
