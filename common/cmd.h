// The command buffer and the command registry: text queued for execution,
// tokenized into arguments and dispatched to handlers (cmd.cpp).
#pragma once

#include "common/y_shared.h"

typedef void (*xcommand_t)();
// Argument completion of one command: the text of its arguments and the
// number of the argument being completed (1 is the command word).
typedef void (*completionFunc_t)(char *args, int argNum);

// How Cbuf_ExecuteText runs its text.
enum cbufExec_t { EXEC_NOW = 0, EXEC_INSERT = 1, EXEC_APPEND = 2 };

constexpr int MAX_CMD_BUFFER = 131072;  // bytes of queued text; the last one is never used
constexpr int MAX_CMD_LINE = 1024;      // one buffered line, terminator included

// --- Command buffer ----------------------------------------------------------
void Cbuf_Init();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute();

// --- Tokenized line ----------------------------------------------------------
// One line at a time for the whole engine: every tokenization replaces it, so a
// handler reads its arguments before it runs anything that tokenizes again.
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
int Cmd_Argc();
char *Cmd_Argv(int arg);
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
// The joined forms share one buffer, valid until the next call of any of them.
char *Cmd_Args();
char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
void Cmd_ArgsFromBuffer(int arg, char *buffer, int bufferLength);
char *Cmd_Cmd();

// --- Registry and execution --------------------------------------------------
struct cmd_function_s;

void Cmd_Init();
void Cmd_AddCommand(const char *name, xcommand_t function);
void Cmd_RemoveCommand(const char *name);
void Cmd_SetCommandCompletionFunc(const char *name, completionFunc_t complete);
cmd_function_s *Cmd_FindCommand(const char *name);
void Cmd_CommandCompletion(void (*callback)(const char *name));
void Cmd_CompleteArgument(const char *command, char *args, int argNum);
void Cmd_ExecuteString(const char *text);

// The script name a typed argument names: the name with ".cfg" added when it
// has no extension. A name that does not fit MAX_QPATH is refused with
// "<command>: file name too long: <name>" rather than cut into another name;
// filename must hold MAX_QPATH characters.
bool Cmd_ScriptFileName(const char *command, const char *typed, char *filename);
