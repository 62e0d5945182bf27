// Placeholder until the server lands: these entry points do nothing.
#include "server/server.h"

void SV_Shutdown(const char *) {}
void SG_Shutdown() {}
int SG_WipeSavegame(const char *) { return 0; }
