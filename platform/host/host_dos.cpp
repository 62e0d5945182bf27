// The program directory from the running executable's own path.
#include "platform/host/host_dos.h"

#include <climits>
#include <cstring>
#include <unistd.h>

bool Host_ProgramDirectory(char *buffer, int size) {
    if (size < 2)
        return false;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return false;
    exe[n] = '\0';
    char *slash = strrchr(exe, '/');
    if (!slash)
        return false;
    if (slash == exe)
        slash[1] = '\0';  // the program lies in the root directory
    else
        *slash = '\0';
    if (static_cast<int>(strlen(exe)) >= size)
        return false;
    strcpy(buffer, exe);
    return true;
}
