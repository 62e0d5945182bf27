// System services of the platform layer: the clock, the event queue, console
// output, directory listings, paths and the exits.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "common/common.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "platform/host/host_dos.h"

static int sys_timeBase;
static int (*sys_clockSource)();

void Sys_SetMillisecondsSource(int (*clock)()) { sys_clockSource = clock; }

int Sys_Milliseconds() {
    if (sys_clockSource)
        return sys_clockSource();
    timeval tp;
    gettimeofday(&tp, nullptr);
    if (!sys_timeBase) {
        sys_timeBase = static_cast<int>(tp.tv_sec);
        return static_cast<int>(tp.tv_usec / 1000);
    }
    return static_cast<int>((tp.tv_sec - sys_timeBase) * 1000 + tp.tv_usec / 1000);
}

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

void Sys_Print(const char *text) {
    fputs(text, stdout);
    fflush(stdout);
}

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
    Com_ShutdownZoneMemory();
    Com_ShutdownHunkMemory();
    exit(0);
}

static char binaryPath[MAX_OSPATH];
static char installPath[MAX_OSPATH];

void Sys_SetBinaryPath(const char *) {
    if (!Host_ProgramDirectory(binaryPath, sizeof(binaryPath)))
        binaryPath[0] = '\0';
}
const char *Sys_BinaryPath() { return binaryPath; }
void Sys_SetDefaultInstallPath(const char *path) { Y_strncpyz(installPath, path, sizeof(installPath)); }
