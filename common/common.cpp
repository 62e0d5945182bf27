// Engine start-up and the frame loop.
#include <cstring>

#include "common/common.h"
#include "platform/amigaos/sys_public.h"

// Start-up prints the version line and searches the command line for "+quit"; a match makes the
// next Com_Frame leave through Sys_Quit.
int com_frameTime;

static bool com_quitRequested;

void Com_Init(char *commandLine) {
    Com_Printf("%s %s %s\n", "Zarvik: v1.0.1.1", "AmigaOS-ppc", __DATE__);
    com_quitRequested = strstr(commandLine, "+quit") != nullptr;
}

void Com_Frame() {
    if (com_quitRequested)
        Sys_Quit();
}

void Com_Shutdown() { Com_CloseLogFile(); }
