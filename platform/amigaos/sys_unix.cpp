// System services of the platform layer: the clock, the system event queue,
// console output, directory listings, the program's paths, the exits and the
// services that have a fixed answer on this platform.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <libgen.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "common/com_filter.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "platform/amigaos/sys_unix_probe.h"
#include "platform/host/host_dos.h"

// --- Clock ---------------------------------------------------------------------

static int sys_timeBase;      // whole seconds of the first reading
static bool sys_timeBaseSet;  // a monotonic clock may read 0 seconds just after boot
static int curtime;           // the last reading after the first
static int (*sys_clockSource)();
int (*sys_monotonicRead)(clockid_t clock, timespec *reading) = clock_gettime;

void Sys_SetMillisecondsSource(int (*clock)()) { sys_clockSource = clock; }

// The monotonic clock, so that setting the system time never makes the engine's
// time jump. The count is taken in 64 bits and wraps modulo 2^32 into the int
// the engine keeps (after about 24.8 days it turns negative), never through a
// signed overflow.
int Sys_Milliseconds() {
    if (sys_clockSource)
        return sys_clockSource();
    timespec tp;
    sys_monotonicRead(CLOCK_MONOTONIC, &tp);
    const int64_t milliseconds = tp.tv_nsec / 1000000;
    if (!sys_timeBaseSet) {
        sys_timeBase = static_cast<int>(tp.tv_sec);
        sys_timeBaseSet = true;
        return static_cast<int>(milliseconds);
    }
    const int64_t elapsed = (static_cast<int64_t>(tp.tv_sec) - sys_timeBase) * 1000 + milliseconds;
    curtime = static_cast<int>(static_cast<uint32_t>(elapsed));
    return curtime;
}

// --- Event queue ---------------------------------------------------------------

// The counters only grow; an event lives in the slot named by the low bits of
// its counter, and head minus tail events are waiting.
static sysEvent_t eventQue[MAX_QUED_EVENTS];
static int eventHead;
static int eventTail;
static_assert((MAX_QUED_EVENTS & (MAX_QUED_EVENTS - 1)) == 0, "slots are taken from the counters' low bits");

void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
    sysEvent_t *ev = &eventQue[eventHead & (MAX_QUED_EVENTS - 1)];
    if (eventHead - eventTail >= MAX_QUED_EVENTS) {
        Com_Printf("Sys_QueEvent: overflow\n");
        if (ev->evPtr)
            Z_Free(ev->evPtr);
        eventTail++;
    }
    eventHead++;
    if (time == 0)
        time = Sys_Milliseconds();
    ev->evTime = time;
    ev->evType = type;
    ev->evValue = value;
    ev->evValue2 = value2;
    ev->evPtrLength = ptrLength;
    ev->evPtr = ptr;
}

sysEvent_t Sys_GetEvent() {
    if (eventHead > eventTail) {
        sysEvent_t ev = eventQue[eventTail & (MAX_QUED_EVENTS - 1)];
        eventTail++;
        return ev;
    }
    sysEvent_t ev = {};
    ev.evTime = Sys_Milliseconds();
    return ev;
}

// --- Console output ------------------------------------------------------------

void Conbuf_AppendText(const char *text) {
    char msg[MAX_PRINT_MSG];
    Y_strncpyz(msg, text, sizeof(msg));
    Y_StripColor(msg);
    fputs(msg, stdout);
    fflush(stdout);
}

void Sys_Print(const char *text) {
    static const char skipNotify[] = "[skipnotify]";
    if (!strncmp(text, skipNotify, sizeof(skipNotify) - 1))
        text += sizeof(skipNotify) - 1;
    if (text[0] == '*')
        text++;
    Conbuf_AppendText(text);
}

// --- Command line --------------------------------------------------------------

void Sys_BuildCommandLine(int argc, char **argv, char *line, int size) {
    line[0] = '\0';
    for (int i = 1; i < argc; i++) {
        if (strchr(argv[i], ' ')) {
            Y_strcat(line, size, "\"");
            Y_strcat(line, size, argv[i]);
            Y_strcat(line, size, "\"");
        } else {
            Y_strcat(line, size, argv[i]);
        }
        Y_strcat(line, size, " ");
    }
}

// --- Directory listings --------------------------------------------------------

// Joins a directory and an entry name; false when the result would not fit,
// so that a cut name never stands for another file.
static bool Sys_JoinPath(char *out, const char *directory, const char *name) {
    int length = snprintf(out, MAX_OSPATH, "%s/%s", directory, name);
    return length >= 0 && length < MAX_OSPATH;
}

static bool Sys_IsDotEntry(const char *name) { return !Y_stricmp(name, ".") || !Y_stricmp(name, ".."); }

void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list, int *numfiles) {
    if (*numfiles >= MAX_FOUND_FILES - 1)
        return;
    char joined[MAX_OSPATH];
    const char *search = basedir;
    if (subdirs[0]) {
        if (!Sys_JoinPath(joined, basedir, subdirs))
            return;
        search = joined;
    }
    DIR *fdir = opendir(search);
    if (!fdir)
        return;
    while (dirent *d = readdir(fdir)) {
        char filename[MAX_OSPATH];
        struct stat st;
        if (!Sys_JoinPath(filename, search, d->d_name) || stat(filename, &st) == -1)
            continue;
        if (S_ISDIR(st.st_mode) && !Sys_IsDotEntry(d->d_name)) {
            char newsubdirs[MAX_OSPATH];
            if (!subdirs[0])
                Sys_ListFilteredFiles(basedir, d->d_name, filter, list, numfiles);
            else if (Sys_JoinPath(newsubdirs, subdirs, d->d_name))
                Sys_ListFilteredFiles(basedir, newsubdirs, filter, list, numfiles);
        }
        if (*numfiles >= MAX_FOUND_FILES - 1)
            break;
        char candidate[MAX_OSPATH];
        if (!Sys_JoinPath(candidate, subdirs, d->d_name))
            continue;
        if (!Com_FilterPath(filter, candidate, 0))
            continue;
        list[*numfiles] = CopyString(candidate);
        (*numfiles)++;
    }
    closedir(fdir);
}

// Copies the names found into a list of the exact size, ending with null.
static char **Sys_ListFromNames(char **names, int count) {
    if (!count)
        return nullptr;
    auto **list = static_cast<char **>(Z_Malloc((count + 1) * static_cast<int>(sizeof(char *)), TAG_LISTFILES));
    memcpy(list, names, count * sizeof(char *));
    list[count] = nullptr;
    return list;
}

// True when name ends in extension, ignoring case.
static bool Sys_HasExtension(const char *name, const char *extension) {
    size_t nameLength = strlen(name);
    size_t extLength = strlen(extension);
    return nameLength >= extLength && !Y_stricmp(name + nameLength - extLength, extension);
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, int wantsubs) {
    static char *names[MAX_FOUND_FILES];
    int count = 0;

    if (filter) {
        Sys_ListFilteredFiles(directory, "", filter, names, &count);
        *numfiles = count;
        return Sys_ListFromNames(names, count);
    }

    bool dirsOnly = wantsubs != 0;
    if (!extension)
        extension = "";
    if (!strcmp(extension, "/")) {
        dirsOnly = true;
        extension = "";
    }
    DIR *fdir = opendir(directory);
    if (!fdir) {
        *numfiles = 0;
        return nullptr;
    }
    while (dirent *d = readdir(fdir)) {
        char filename[MAX_OSPATH];
        struct stat st;
        if (!Sys_JoinPath(filename, directory, d->d_name) || stat(filename, &st) == -1)
            continue;
        if (dirsOnly != S_ISDIR(st.st_mode))
            continue;
        if (extension[0] && !Sys_HasExtension(d->d_name, extension))
            continue;
        if (count == MAX_FOUND_FILES - 1)
            break;
        names[count++] = CopyString(d->d_name);
    }
    closedir(fdir);
    *numfiles = count;
    return Sys_ListFromNames(names, count);
}

void Sys_FreeFileList(char **list) {
    if (!list)
        return;
    for (char **name = list; *name; name++)
        Z_Free(*name);
    Z_Free(list);
}

int Sys_Mkdir(const char *path) { return mkdir(path, 0750) == 0 || errno == EEXIST; }

bool Sys_SyncFile(FILE *file) { return fsync(fileno(file)) == 0; }

// --- Paths ---------------------------------------------------------------------

static char binaryPath[MAX_OSPATH];
static char installPath[MAX_OSPATH];
static char homePath[MAX_OSPATH];

const char *Sys_Cwd() {
    static char cwd[MAX_OSPATH];
    if (!getcwd(cwd, sizeof(cwd) - 1))
        cwd[0] = '\0';
    cwd[MAX_OSPATH - 1] = '\0';
    return cwd;
}

void Sys_SetBinaryPath(const char *) {
    if (!Host_ProgramDirectory(binaryPath, sizeof(binaryPath)))
        binaryPath[0] = '\0';
}

const char *Sys_BinaryPath() { return binaryPath; }
const char *Sys_DefaultAppPath() { return binaryPath; }
void Sys_SetDefaultInstallPath(const char *path) { Y_strncpyz(installPath, path, sizeof(installPath)); }
const char *Sys_DefaultInstallPath() { return installPath[0] ? installPath : Sys_Cwd(); }
const char *Sys_DefaultBasePath() { return Sys_Cwd(); }

const char *Sys_DefaultHomePath() {
    if (homePath[0])
        return homePath;
    cvar_t *homeName = Cvar_FindVar("com_homepath");
    if (!homeName)
        return homePath;
    Com_sprintf(homePath, sizeof(homePath), "%s%c.", Sys_DefaultInstallPath(), '/');
    Y_strcat(homePath, sizeof(homePath), homeName->string && homeName->string[0] ? homeName->string : "zarvio");
    return homePath;
}

int Sys_PathCmp(const char *path1, const char *path2) {
    char resolved1[PATH_MAX];
    char resolved2[PATH_MAX];
    if (!realpath(path1, resolved1) || !realpath(path2, resolved2))
        return 0;
    return !Y_stricmp(resolved1, resolved2);
}

// The system's base-name and directory-name functions change their argument,
// so they work on a copy that lives until the next call.
const char *Sys_Basename(const char *path) {
    static char copy[MAX_OSPATH];
    Y_strncpyz(copy, path, sizeof(copy));
    return basename(copy);
}

const char *Sys_Dirname(const char *path) {
    static char copy[MAX_OSPATH];
    Y_strncpyz(copy, path, sizeof(copy));
    return dirname(copy);
}

// --- Exits -----------------------------------------------------------------------

void Sys_Error(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    Sys_Print(text);
    exit(3);
}

void Sys_Quit() {
    IN_Shutdown();
    Com_ShutdownZoneMemory();
    Com_ShutdownHunkMemory();
    exit(0);
}

void Sys_Exit(int status) { exit(status); }

// --- Services with a fixed answer ------------------------------------------------

void Sys_Init() {}
void Sys_ShowConsole(int, int) {}
char *Sys_ConsoleInput() { return nullptr; }
char *Sys_GetClipboardData() { return nullptr; }
int Sys_LowPhysicalMemory() { return 1; }

void Sys_SetEnv(const char *name, const char *value) {
    if (value && value[0])
        setenv(name, value, 1);
}

void Sys_Sleep(int msec) {
    if (msec == 0)
        return;
    if (msec < 0)
        msec = 10;
    timespec wait = {msec / 1000, (msec % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}
