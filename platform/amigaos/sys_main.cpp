// Program entry: joins the arguments into one command line, fixes the clock
// and the program's paths, starts the engine and runs its frames for ever.
#include "common/common.h"
#include "platform/amigaos/sys_public.h"

// The platform loader gives the main thread a stack of at least this size.
static const char stackCookie[] __attribute__((used)) = "$STACK: 1048576";

int main(int argc, char **argv) {
    static char commandLine[MAX_STRING_CHARS];  // lives for the whole run
    Sys_Milliseconds();
    Sys_SetBinaryPath(argv[0]);
    Sys_SetDefaultInstallPath(Sys_BinaryPath());
    Sys_BuildCommandLine(argc, argv, commandLine, sizeof(commandLine));
    Com_Init(commandLine);
    for (;;) {
        IN_Frame();
        Com_Frame();
    }
}
