// The command buffer and the command registry: text queued for execution,
// tokenized into arguments and dispatched to handlers (cmd.cpp).
#pragma once

#include "common/y_shared.h"

typedef void (*xcommand_t)();

void Cmd_AddCommand(const char *name, xcommand_t function);
void Cmd_RemoveCommand(const char *name);
int Cmd_Argc();
const char *Cmd_Argv(int arg);
