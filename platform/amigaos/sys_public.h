// What the platform layer offers every other subsystem: program paths, the
// millisecond clock, the system event queue, console output, directory
// listings and the exits (sys_unix.cpp, sys_main.cpp).
#pragma once

#include "common/y_shared.h"

enum sysEventType_t {
    SE_NONE = 0,
    SE_KEY = 1,
    SE_CHAR = 2,
    SE_MOUSE = 3,
    SE_JOYSTICK_AXIS = 4,
    SE_CONSOLE = 5,
    SE_PACKET = 6,
};

// One event; an attached block (ptr, ptrLength bytes) is a zone block that the
// consumer frees. 24 bytes with the target's 32-bit pointers.
struct sysEvent_t {
    int evTime;
    sysEventType_t evType;
    int evValue;
    int evValue2;
    int evPtrLength;
    void *evPtr;
};

constexpr int MAX_QUED_EVENTS = 256;
constexpr int MAX_FOUND_FILES = 4096;  // list capacity, terminating null included

// Clock: milliseconds since the whole second of the first reading. Tests can
// put another clock in its place; null restores the wall clock.
int Sys_Milliseconds();
void Sys_SetMillisecondsSource(int (*clock)());

void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);
sysEvent_t Sys_GetEvent();

void Sys_Print(const char *text);
void Conbuf_AppendText(const char *text);

// Joins the program arguments after the program name into one command line:
// each argument followed by a blank, one holding a blank wrapped in quotes.
void Sys_BuildCommandLine(int argc, char **argv, char *line, int size);

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, int wantsubs);
void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list, int *numfiles);
void Sys_FreeFileList(char **list);
int Sys_Mkdir(const char *path);
const char *Sys_Cwd();
const char *Sys_DefaultInstallPath();
const char *Sys_DefaultHomePath();
const char *Sys_DefaultBasePath();
const char *Sys_BinaryPath();
const char *Sys_DefaultAppPath();
void Sys_SetBinaryPath(const char *path);
void Sys_SetDefaultInstallPath(const char *path);

[[noreturn]] void Sys_Error(const char *fmt, ...) Y_PRINTF(1, 2);
[[noreturn]] void Sys_Quit();
[[noreturn]] void Sys_Exit(int status);

void Sys_Init();
void Sys_ShowConsole(int level, int quitOnClose);
char *Sys_ConsoleInput();
char *Sys_GetClipboardData();
int Sys_LowPhysicalMemory();
void Sys_SetEnv(const char *name, const char *value);
void Sys_Sleep(int msec);
const char *Sys_Basename(const char *path);
const char *Sys_Dirname(const char *path);
int Sys_PathCmp(const char *path1, const char *path2);
