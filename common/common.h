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

[[noreturn]] void Com_Error(int code, const char *fmt, ...) Y_PRINTF(2, 3);
void Com_CatchError(int code);
void Com_Printf(const char *fmt, ...) Y_PRINTF(1, 2);
void Com_DPrintf(const char *fmt, ...) Y_PRINTF(1, 2);
void Com_BeginRedirect(char *buffer, int size, void (*flush)(char *));
void Com_EndRedirect();

extern char com_errorMessage[MAX_PRINT_MSG];
extern int com_errorEntered;

// --- Start-up, frame and shutdown --------------------------------------------
void Com_Init(char *commandLine);
void Com_Frame();
void Com_Shutdown();
int Com_Milliseconds();

extern int com_frameTime;

// Command-line "set" lines and safe mode, also used by the file system.
void Com_StartupVariable(const char *match);
int Com_SafeMode();
