// Placeholder until the client lands: these entry points do nothing.
#include "client/client.h"

void CL_Shutdown() {}
void CL_Disconnect() {}
void CL_FlushMemory() {}
void CL_ConsolePrint(const char *) {}
void SCR_UnprecacheScreenshot() {}
