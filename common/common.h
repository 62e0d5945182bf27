// The common layer's own entry points: start-up and the frame loop, errors,
// printing and logging, the frame clock, and the shared counters that other
// subsystems read (common.cpp, com_print.cpp).
#pragma once

#include "common/y_shared.h"

// --- Errors and printing -----------------------------------------------------
// A drop or disconnect is thrown as this value and caught only by Com_Frame
// and Com_Init; no code between the raise and the catch continues.
struct comThrownError_t {
    int code;
};

// Drop (1) and disconnect (2) throw; fatal (0, any other code, every error
// while "com_buildScript" is set, the fifth of a quick run) shuts server,
// client and common services down and leaves through Sys_Error.
[[noreturn]] void Com_Error(int code, const char *fmt, ...) Y_PRINTF(2, 3);
// The handling of a caught drop or disconnect; clears com_errorEntered.
void Com_CatchError(int code);
// Console (colours kept), standard output and the log (colours removed);
// one print is cut at MAX_PRINT_MSG - 1 characters.
void Com_Printf(const char *fmt, ...) Y_PRINTF(1, 2);
void Com_DPrintf(const char *fmt, ...) Y_PRINTF(1, 2);
// While a redirect is active every print goes to the buffer alone; flush is
// called with it when it is full and when the redirect ends.
void Com_BeginRedirect(char *buffer, int size, void (*flush)(char *));
void Com_EndRedirect();
// Closes "yconsole.log"; the next logged print opens it afresh.
void Com_CloseLogFile();

extern char com_errorMessage[MAX_PRINT_MSG];  // text of the last error
extern int com_errorEntered;                  // set while an error is handled

// --- Start-up, frame and shutdown --------------------------------------------
void Com_Init(char *commandLine);
void Com_Frame();
void Com_Shutdown();
int Com_Milliseconds();

extern int com_frameTime;

// Command-line "set" lines and safe mode, also used by the file system.
void Com_StartupVariable(const char *match);
int Com_SafeMode();
