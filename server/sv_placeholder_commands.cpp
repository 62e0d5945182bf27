// Placeholder until the server lands: no game module takes a command; each
// call is reported to the observer with the command word.
#include "common/cmd.h"
#include "server/server.h"

int SV_GameCommand() {
    if (sv_placeholderObserver)
        sv_placeholderObserver("SV_GameCommand", Cmd_Argv(0));
    return 0;
}
