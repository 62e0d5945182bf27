// Placeholder until the command registry lands: commands are accepted and
// never run, and no command line has arguments.
#include "common/cmd.h"

void Cmd_AddCommand(const char *, xcommand_t) {}
void Cmd_RemoveCommand(const char *) {}
int Cmd_Argc() { return 0; }
char *Cmd_Argv(int) { static char empty[1]; return empty; }
