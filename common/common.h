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
// Prints reach "yconsole.log" only from Com_StartLogFile (start-up, where it
// creates "logfile") to Com_CloseLogFile (shutdown); earlier and later prints
// are not logged, and nothing reopens a log closed at shutdown.
void Com_StartLogFile();
void Com_CloseLogFile();

extern char com_errorMessage[MAX_PRINT_MSG];  // text of the last error
extern int com_errorEntered;                  // set while an error is handled

// --- Start-up, frame and shutdown --------------------------------------------
// The command line is cut in place into console lines and must live for the
// whole run. Drops and disconnects during start-up end the process.
void Com_Init(char *commandLine);
// Drop and disconnect errors inside a frame end that frame, not the engine.
void Com_Frame();
// Closes the common files and unloads the string packages.
void Com_Shutdown();
int Com_Milliseconds();

constexpr int MAX_CONSOLE_LINES = 32;
extern char *com_consoleLines[MAX_CONSOLE_LINES];  // an emptied line starts with its terminator
extern int com_numConsoleLines;

extern int com_frameTime;         // the time the frame's event pump returned
extern int com_frameNumber;       // frames completed without an error
extern int com_fullyInitialized;  // set at the very end of Com_Init

// Timing counters of the timing report, in milliseconds: set by the server
// frame (time_game), the screen update (time_frontend, time_backend) and the
// server's visibility tests (timeInPVSCheck); timeInTrace has no writer.
extern int time_game, time_frontend, time_backend, timeInPVSCheck, timeInTrace;

// The steps of start-up and of the frame.
void Com_ParseCommandLine(char *commandLine);
// Applies the console lines that are "set" commands, all of them or those of
// one variable; also used by the file system for its path variables.
void Com_StartupVariable(const char *match);
// Empties the first "safe" or "cvar_restart" line; true when there was one.
int Com_SafeMode();
void Com_ExecuteCfg();
// Queues every non-empty console line; true when one is not a "set..." line.
int Com_AddStartupCommands();
// The frame's milliseconds from the elapsed time; fraction gets the part of
// a millisecond that "timescale" leaves over.
int Com_ModifyMsec(int msec, float &fraction);

// The configuration the engine writes: header, bindings, archived variables.
void Com_WriteConfiguration();
void Com_WriteConfigToFile(const char *filename);

void Com_Quit_f();
void Com_WriteConfig_f();
void Com_Error_f();
void Com_Crash_f();
void Com_Freeze_f();

// The camera-path file of the current map, for the game module.
void Com_WriteCam(const char *text);
void Com_FlushCamFile();
// The view position written to "speeds.log".
void Com_SetOrgAngles(const float *origin, const float *angles);

// Level memory lives in zone tags (HUNKALLOC, HUNKMISCMODELS).
void Hunk_Clear();
void Hunk_ClearToMark();
void Hunk_SetMark();
void Com_InitHunkMemory();
