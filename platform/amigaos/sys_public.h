// What the platform layer offers every other subsystem: program paths, the
// millisecond clock, the system event queue, console output, directory
// listings and the exits (sys_unix.cpp, sys_main.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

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

constexpr int MAX_QUED_EVENTS = 256;   // a full queue drops its oldest event
constexpr int MAX_FOUND_FILES = 4096;  // list capacity, terminating null included

// Clock: milliseconds since the whole second of the first reading, so the
// first reading lies between 0 and 999. Tests can put another clock in its
// place; null restores the wall clock.
int Sys_Milliseconds();
void Sys_SetMillisecondsSource(int (*clock)());

// Time 0 stands for now. An attached zone block (ptr) belongs to the queue
// until Sys_GetEvent hands the event out, and to the consumer from then on.
void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);
// The oldest event, or an empty one (SE_NONE) stamped with the current time.
sysEvent_t Sys_GetEvent();

// Standard output without a leading "[skipnotify]", then "*", and without
// colour escapes; at most MAX_PRINT_MSG - 1 characters.
void Sys_Print(const char *text);
void Conbuf_AppendText(const char *text);

// Joins the program arguments after the program name into one command line:
// each argument followed by a blank, one holding a blank wrapped in quotes.
// A line that does not fit the size is a fatal error.
void Sys_BuildCommandLine(int argc, char **argv, char *line, int size);

// A zone list of names ending with null, or null (count 0) when the directory
// cannot be opened or nothing matches; at most MAX_FOUND_FILES - 1 names.
// Without a filter: the entries of that one directory, directories only when
// wantsubs is set or the extension is "/", files otherwise, a non-empty
// extension matched at the end ignoring case. With a filter: every entry of
// the tree below that matches it, named by its path from the directory (the
// top level's with a leading "/", deeper ones as "sub/name").
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, int wantsubs);
void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list, int *numfiles);
void Sys_FreeFileList(char **list);
int Sys_Mkdir(const char *path);  // true also when the directory exists already
// Writes what the system still holds of an open file out to the disk, so
// that a power loss after a later rename cannot leave the name on empty data;
// false when the disk refused. The stream's own buffer must be flushed first.
bool Sys_SyncFile(FILE *file);
const char *Sys_Cwd();  // empty when the system cannot tell
const char *Sys_DefaultInstallPath();
// The install path, "/." and "com_homepath" (or "zarvio" when empty), built on
// the first call after "com_homepath" exists and kept; empty before.
const char *Sys_DefaultHomePath();
const char *Sys_DefaultBasePath();
const char *Sys_BinaryPath();
const char *Sys_DefaultAppPath();
void Sys_SetBinaryPath(const char *path);  // path is ignored: the system names the program's directory
void Sys_SetDefaultInstallPath(const char *path);

// Prints the message (cut at 1023 characters) and exits with status 3.
[[noreturn]] void Sys_Error(const char *fmt, ...) Y_PRINTF(1, 2);
// Shuts input and zone memory down and exits with status 0.
[[noreturn]] void Sys_Quit();
[[noreturn]] void Sys_Exit(int status);

// Fixed answers on this platform: no console window, no console input, no
// clipboard, memory always counted as low.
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

// --- Input (aros_in.cpp) -------------------------------------------------------
// Installs the input handler for the game window that the GL start-up opened
// (the window record of the GL stand-in on this host); failure is fatal. The GL shutdown and Sys_Quit
// stop it again, a second stop does nothing. Restart does nothing.
void IN_Init(void *window);
void IN_Shutdown();
void IN_Restart();
// Moves the input handler's keys, characters and mouse motion into the event
// queue and captures or releases the mouse; main calls it before every frame.
void IN_Frame();

// --- The game module (sys_game.cpp) -----------------------------------------------
// Opens "vtspgameppc.so" from the mod folder, then "Zarvik", under each root
// (fatal "Couldn't load game" when none opens) and returns what its
// "GetGameAPI" returns; null when the module has no such export.
struct gameexport_t;
gameexport_t *Sys_GetGameAPI(void *parms);
// Binds the client game of the loaded module: stores its "vmMain" and hands
// "dllEntry" the system calls. Null (and no module loaded) when either is missing.
typedef intptr_t (*sysCallGate_t)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                  intptr_t, intptr_t, intptr_t);
void *Sys_LoadCgame(sysCallGate_t *entryPoint, sysCallGate_t systemcalls);
void Sys_UnloadGame();
void *Sys_LoadDll(const char *name, int trySystemFirst);
void Sys_UnloadDll(void *handle);

// The audio output ring (aros_snddma.cpp): the one ring the mixer writes and
// the device plays in a loop. Every field is 0 while the output is closed.
struct dmaInfo_t {
    int channels;          // interleaved output channels, 1 or 2
    int samples;           // 16-bit values in the ring, all channels together
    int submission_chunk;  // granularity of the mix end, a power of two
    int samplebits;        // 8 or 16
    int speed;             // frames per second
    unsigned char *buffer;
};
extern dmaInfo_t dma;

int SNDDMA_Init();       // 1 when the output is open and `dma` filled, else 0 with `dma` zero
void SNDDMA_Shutdown();  // safe at any stage, also twice
int SNDDMA_GetDMAPos();  // play position in 16-bit values, 0 .. samples - 1
void SNDDMA_BeginPainting();
void SNDDMA_Submit();
