// Placeholder until the client lands: no client game or menu UI takes a
// command, a command nothing handled is reported as the disconnected client
// does, and there are no key names to complete. Each call is reported to the
// observer with the command word.
#include "client/cl_placeholder.h"
#include "common/cmd.h"
#include "common/common.h"

static int CL_PlaceholderCommand(const char *call) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, Cmd_Argv(0));
    return 0;
}

int CL_GameCommand() { return CL_PlaceholderCommand("CL_GameCommand"); }
int UI_GameCommand() { return CL_PlaceholderCommand("UI_GameCommand"); }

void CL_ForwardCommandToServer() {
    CL_PlaceholderCommand("CL_ForwardCommandToServer");
    if (Cmd_Argv(0)[0] != '-')
        Com_Printf("Unknown command \"%s\"\n", Cmd_Argv(0));
}

void Key_KeynameCompletion(void (*)(const char *)) {}
