// Placeholder until the command registry lands: commands are accepted and
// never run, and no command line has arguments.
#include "common/cmd.h"

void Cmd_AddCommand(const char *, xcommand_t) {}
void Cmd_RemoveCommand(const char *) {}
int Cmd_Argc() { return 0; }
const char *Cmd_Argv(int) { return ""; }
