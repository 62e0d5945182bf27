// Placeholder until start-up lands: no command line, so no "set" lines to
// apply and never safe mode.
#include "common/common.h"

void Com_StartupVariable(const char *) {}
int Com_SafeMode() { return 0; }
