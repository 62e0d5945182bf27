// Placeholder until the platform's directory services land: a listing of one
// directory (no filtered tree walks), directory creation, and empty default
// paths (the file system then takes its roots from its path variables).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "common/zone.h"
#include "platform/amigaos/sys_public.h"

// Gathers matching names in a stack array, then copies the pointers into a zone list of exactly
// the needed size. The caller owns that list and returns it through Sys_FreeFileList, which relies
// on its closing null.
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, int wantsubs) {
    *numfiles = 0;
    DIR *dir = filter ? nullptr : opendir(directory);
    if (!dir)
        return nullptr;
    if (!extension)
        extension = "";
    bool dirsOnly = wantsubs || !strcmp(extension, "/");
    size_t extLength = dirsOnly ? 0 : strlen(extension);
    char *found[MAX_FOUND_FILES];
    int count = 0;
    while (dirent *entry = readdir(dir)) {
        if (count == MAX_FOUND_FILES - 1)
            break;
        char path[MAX_OSPATH];
        struct stat info;
        snprintf(path, sizeof(path), "%s/%s", directory, entry->d_name);
        // stat follows links, so a link to a directory counts as a directory; an entry it can't
        // examine is skipped.
        if (stat(path, &info) != 0 || dirsOnly != S_ISDIR(info.st_mode))
            continue;
        size_t length = strlen(entry->d_name);
        // The length test keeps the compare from starting before the name: "a.cfg" with ".cfg"
        // compares from offset 1.
        if (extLength && (length < extLength || Y_stricmp(entry->d_name + length - extLength, extension)))
            continue;
        found[count++] = CopyString(entry->d_name);
    }
    closedir(dir);
    if (!count)
        return nullptr;
    auto **list = static_cast<char **>(Z_Malloc((count + 1) * sizeof(char *), TAG_LISTFILES, 0));
    memcpy(list, found, count * sizeof(char *));
    list[count] = nullptr;
    *numfiles = count;
    return list;
}

void Sys_FreeFileList(char **list) {
    if (!list)
        return;
    // The walk reads the array, so the array itself is freed last.
    for (char **name = list; *name; name++)
        Z_Free(*name);
    Z_Free(list);
}

// Creates one level only, so parent directories must exist first.
int Sys_Mkdir(const char *path) { return mkdir(path, 0750) == 0 || errno == EEXIST; }
const char *Sys_DefaultInstallPath() { return ""; }
const char *Sys_DefaultHomePath() { return ""; }
