// Listings over the search path (one list of a directory's names from every
// pack and loose-file directory, without duplicates), the mod list, file-name
// completion, and the commands "path", "dir", "fdir", "touchFile" and "which".
#include <cstring>

#include "common/cmd.h"
#include "common/com_filter.h"
#include "common/common.h"
#include "common/files_local.h"
#include "common/phrasel_interface.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"

// Merges what packs and loose directories hold into flat name lists, walking fs_searchpaths from
// its head so that names met first take precedence. FS_ListFilteredFiles does that walk, and the
// packed-buffer listing, completion, "dir" and "fdir" are built on it; the mod list instead reads
// the three root directories directly. A list is one null-terminated block of separately allocated
// names, owned by the caller until FS_FreeFileList. The search path must be up before a listing is
// made, and FS_Startup and the shutdown of the search path add and remove the console commands
// along with it.
constexpr int MAX_LISTED_FILES = 4095;

static int FS_CountSeparators(const char *s) {
    int count = 0;
    for (; *s; s++)
        if (*s == '/' || *s == '\\')
            count++;
    return count;
}

// Adds a copy of name unless the list holds it already (ignoring case) or is full.
static void FS_AddFileToList(const char *name, char **list, int &count) {
    if (count >= MAX_LISTED_FILES)
        return;
    // The first spelling stays: once "Maps/A.bsp" is in, a later "maps/a.bsp" is dropped. The scan
    // is linear, so a long listing costs the square of its length.
    for (int i = 0; i < count; i++)
        if (!Y_stricmp(name, list[i]))
            return;
    list[count++] = CopyString(name);
}

// The part of a pack member's name that a listing of path shows, or null when
// the member does not belong to it: within two separators of path's depth,
// inside path itself (not merely sharing its first letters) and ending in
// the extension.
static const char *FS_PackNameInListing(const char *name, const char *path, int pathLength, int pathDepth,
                                        const char *extension, int extLength) {
    int depth = 0;
    int dirLength = 0;
    // For "maps/q1.bsp" this gives depth 1 and dirLength 4, the index of the last separator. A
    // name without a directory keeps dirLength 0, so only an empty path lets it through below.
    for (int i = 0; name[i]; i++)
        if (name[i] == '/' || name[i] == '\\') {
            depth++;
            dirLength = i;
        }
    // With path "maps" (depth 0), "maps/a/b.bsp" has depth 2 and is shown as "a/b.bsp", while
    // "maps/a/b/c.bsp" has depth 3 and is left out.
    if (depth - pathDepth > 2 || pathLength > dirLength)
        return nullptr;
    if (Y_stricmpn(name, path, pathLength))
        return nullptr;
    // Turns away "mapsx/a.bsp" for path "maps": the first four letters agree, but an "x" stands
    // where the separator must be.
    if (pathLength && name[pathLength] != '/' && name[pathLength] != '\\')
        return nullptr;
    int length = static_cast<int>(strlen(name));
    // The length test keeps the tail pointer from starting before the name. An empty extension
    // compares two empty strings and so accepts every name.
    if (length < extLength || Y_stricmp(name + length - extLength, extension))
        return nullptr;
    return pathLength ? name + pathLength + 1 : name;
}

// Returns null with *numfiles at 0 when nothing matches or path is null, so callers can loop on
// the count without testing the list. Otherwise the block and each name in it belong to the
// caller.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles) {
    FS_CheckInit();
    *numfiles = 0;
    if (!path)
        return nullptr;
    if (!extension)
        extension = "";
    int pathLength = static_cast<int>(strlen(path));
    // One trailing separator is dropped from the length because FS_PackNameInListing expects the
    // separator directly behind the path. The depth is still counted on the whole string, so
    // "maps/" counts as 1 and "maps" as 0.
    if (pathLength && (path[pathLength - 1] == '/' || path[pathLength - 1] == '\\'))
        pathLength--;
    int pathDepth = FS_CountSeparators(path);
    int extLength = static_cast<int>(strlen(extension));

    // Scratch room for the largest possible list, which spares growing it during the walk. Only
    // the pointers move to the exactly sized block at the end; the name copies are handed over as
    // they are.
    auto **found = static_cast<char **>(Z_Malloc(MAX_LISTED_FILES * sizeof(char *), TAG_FILESYS, 0));
    int count = 0;
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next) {
        if (const pack_s *pack = search->pack) {
            for (int i = 0; i < pack->numEntries; i++) {
                const char *name = pack->entries[i].name;
                // With a filter, path and extension play no part for packs: the member's whole
                // name is matched and listed, directories included.
                if (filter) {
                    if (Com_FilterPath(filter, name, 0))
                        FS_AddFileToList(name, found, count);
                } else if (const char *shown =
                               FS_PackNameInListing(name, path, pathLength, pathDepth, extension, extLength)) {
                    FS_AddFileToList(shown, found, count);
                }
            }
            continue;
        }
        const char *osPath = FS_BuildOSPath(search->dir->path, search->dir->game, path);
        // An empty result means the joined path did not fit; this directory is skipped and the
        // walk goes on.
        if (!osPath[0])
            continue;
        int sysCount;
        char **sysFiles = Sys_ListFiles(osPath, extension, filter, &sysCount, 0);
        for (int i = 0; i < sysCount; i++)
            FS_AddFileToList(sysFiles[i], found, count);
        Sys_FreeFileList(sysFiles);
    }

    *numfiles = count;
    char **list = nullptr;
    if (count) {
        list = static_cast<char **>(Z_Malloc((count + 1) * static_cast<int>(sizeof(char *)), TAG_FILESYS, 0));
        memcpy(list, found, count * sizeof(char *));
        // FS_FreeFileList has no count and stops at this null.
        list[count] = nullptr;
    }
    Z_Free(found);
    return list;
}

char **FS_ListFiles(const char *path, const char *extension, int *numfiles) {
    return FS_ListFilteredFiles(path, extension, nullptr, numfiles);
}

void FS_FreeFileList(char **list) {
    FS_CheckInit();
    if (!list)
        return;
    for (char **name = list; *name; name++)
        Z_Free(*name);
    Z_Free(list);
}

// Insertion in game-path order: a name goes before the first greater one, so
// equal names keep their order.
void FS_SortFileList(char **list, int count) {
    auto **sorted = static_cast<char **>(Z_Malloc((count + 1) * static_cast<int>(sizeof(char *)), TAG_FILESYS, 1));
    for (int i = 0; i < count; i++) {
        int at = 0;
        // Going past equal names is what keeps their order. For "c", "a", "b": "c" is placed, "a"
        // pushes it to index 1, then "b" passes "a" and stops at "c".
        while (at < i && FS_PathCmp(list[i], sorted[at]) >= 0)
            at++;
        memmove(&sorted[at + 1], &sorted[at], (i - at) * sizeof(char *));
        sorted[at] = list[i];
    }
    memcpy(list, sorted, count * sizeof(char *));
    Z_Free(sorted);
}

// Packs the names into listbuf one behind another, each with its own terminator, and returns how
// many went in. bufsize must be at least 1, since the first byte is cleared before anything else.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) {
    listbuf[0] = '\0';
    if (!Y_stricmp(path, "$modlist"))
        return FS_GetModList(listbuf, bufsize);
    int count;
    char **list = FS_ListFilteredFiles(path, extension, nullptr, &count);
    int stored = 0;
    int used = 0;
    for (int i = 0; i < count; i++) {
        int length = static_cast<int>(strlen(list[i]));
        // With a 16-byte buffer and names of 6 letters, the first needs 0+6+2=8 and the second
        // 7+6+2=15, both below 16; the third needs 22 and ends the listing. No name is ever cut.
        if (used + length + 2 >= bufsize)
            break;
        memcpy(listbuf + used, list[i], length + 1);
        used += length + 1;
        stored++;
    }
    FS_FreeFileList(list);
    return stored;
}

static bool FS_DirectoryHasPacks(const char *root, const char *dir) {
    if (!root[0])
        return false;
    const char *path = FS_BuildOSPath(root, dir, "");
    if (!path[0])
        return false;
    int count;
    char **packs = Sys_ListFiles(path, ".pk3", nullptr, &count, 0);
    // Only the count matters here, so the names are released at once.
    Sys_FreeFileList(packs);
    return count > 0;
}

// The description of a mod: at most 48 bytes of its description file, else
// its name, or the localised default for the base directory.
static void FS_ModDescription(const char *dir, char *description, int size) {
    fileHandle_t f;
    int length = FS_SV_FOpenFileRead(va("%s/description.txt", dir), &f);
    if (length > 0 && f) {
        // Up to 48 bytes are read and the terminator goes behind them, so description needs room
        // for 49 whatever size says; size limits only the fallback copy below.
        int got = FS_Read(description, length < MAX_MOD_DESCRIPTION ? length : MAX_MOD_DESCRIPTION, f);
        description[got] = '\0';
        FS_FCloseFile(f);
        return;
    }
    // An empty description file can still hold an open slot, which has to be given back before
    // falling back to the name.
    if (f)
        FS_FCloseFile(f);
    Y_strncpyz(description, Y_stricmp(dir, BASEGAME) ? dir : PX_GetString("MENUS_VORN_LORVANE"), size);
}

int FS_GetModList(char *listbuf, int bufsize) {
    listbuf[0] = '\0';
    const char *roots[3] = {fs_homepath->string, fs_basepath->string, fs_cdpath->string};
    char **lists[3];
    int counts[3];
    for (int r = 0; r < 3; r++) {
        // A root that is not set is never listed, so its count must already be 0 for the total to
        // be right.
        counts[r] = 0;
        lists[r] = roots[r][0] ? Sys_ListFiles(roots[r], "/", nullptr, &counts[r], 1) : nullptr;
    }
    int total = counts[0] + counts[1] + counts[2];
    auto **names = static_cast<char **>(Z_Malloc(total * static_cast<int>(sizeof(char *)), TAG_FILESYS, 0));
    // The merged array only borrows the names, so the three lists have to outlive the loop below
    // and are freed after it. Home comes first, then base, then cd, which decides whose spelling
    // is shown.
    for (int r = 0, at = 0; r < 3; r++)
        for (int i = 0; i < counts[r]; i++)
            names[at++] = lists[r][i];

    int stored = 0;
    int used = 0;
    for (int i = 0; i < total; i++) {
        const char *name = names[i];
        bool repeated = false;
        // Skipping a repeat loses nothing, because the first occurrence was already checked for
        // packs under all three roots.
        for (int j = 0; j < i && !repeated; j++)
            repeated = !Y_stricmp(names[j], name);
        if (repeated || name[0] == '.')
            continue;
        if (!FS_DirectoryHasPacks(fs_basepath->string, name) && !FS_DirectoryHasPacks(fs_cdpath->string, name) &&
            !FS_DirectoryHasPacks(fs_homepath->string, name))
            continue;
        char description[MAX_MOD_DESCRIPTION + 1];
        FS_ModDescription(name, description, sizeof(description));
        // The base directory is listed under an empty name, the same form FS_InitFilesystem gives
        // fs_game when it is set to the base directory.
        const char *shown = Y_stricmp(name, BASEGAME) ? name : "";
        int nameLength = static_cast<int>(strlen(shown));
        int descLength = static_cast<int>(strlen(description));
        // Each mod is a name and a description, stored together or not at all. "abcd" with "Test
        // mod" takes 4+1+8+1=14 bytes, and the 2 spare make 16, so bufsize must be at least 17.
        if (used + nameLength + 1 + descLength + 1 + 2 >= bufsize)
            break;
        memcpy(listbuf + used, shown, nameLength + 1);
        used += nameLength + 1;
        memcpy(listbuf + used, description, descLength + 1);
        used += descLength + 1;
        stored++;
    }
    Z_Free(names);
    for (char **list : lists)
        Sys_FreeFileList(list);
    return stored;
}

void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *), int) {
    int count;
    char **list = FS_ListFilteredFiles(dir, ext, nullptr, &count);
    if (!list)
        return;
    FS_SortFileList(list, count);
    for (int i = 0; i < count; i++) {
        FS_ConvertPath(list[i]);
        char name[MAX_STRING_CHARS];
        // A name that does not fit is passed over rather than offered cut short. The callback gets
        // this local buffer, which is gone after the loop step, so it must copy what it wants to
        // keep.
        if (strlen(list[i]) >= sizeof(name))
            continue;
        strcpy(name, list[i]);
        if (stripExt)
            COM_StripExtension(name, name, sizeof(name));
        callback(name);
    }
    FS_FreeFileList(list);
}

// --- Commands --------------------------------------------------------------------

void FS_Path_f() {
    Com_Printf("Current search path:\n");
    // The printed order is the lookup order. A pack's number is what its zip directory states,
    // which can be more than the members kept in its table.
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next) {
        if (search->pack)
            Com_Printf("%s (%i files)\n", search->pack->packPath, search->pack->numFiles);
        else
            Com_Printf("%s%c%s\n", search->dir->path, '/', search->dir->game);
    }
    Com_Printf("\n");
    // Starts at 1 because handle 0 stands for no file; a slot with either kind of file set is in
    // use.
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (fsh[i].osFile || fsh[i].zipFile)
            Com_Printf("handle %i: %s\n", i, fsh[i].name);
}

static void FS_Dir_f() {
    if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
        Com_Printf("usage: dir <directory> [extension]\n");
        return;
    }
    char path[MAX_STRING_CHARS];
    char extension[MAX_STRING_CHARS];
    Y_strncpyz(path, Cmd_Argv(1), sizeof(path));
    Y_strncpyz(extension, Cmd_Argc() == 3 ? Cmd_Argv(2) : "", sizeof(extension));
    Com_Printf("Directory of %s %s\n", path, extension);
    Com_Printf("---------------\n");
    int count;
    char **list = FS_ListFilteredFiles(path, extension, nullptr, &count);
    for (int i = 0; i < count; i++)
        Com_Printf("%s\n", list[i]);
    FS_FreeFileList(list);
}

static void FS_Fdir_f() {
    if (Cmd_Argc() < 2) {
        Com_Printf("usage: fdir <filter>\n");
        Com_Printf("example: fdir *t1*.bsp\n");
        return;
    }
    char filter[MAX_STRING_CHARS];
    Y_strncpyz(filter, Cmd_Argv(1), sizeof(filter));
    Com_Printf("---------------\n");
    int count;
    // The empty path starts each loose directory at its game root, leaving the filter to choose
    // the names.
    char **list = FS_ListFilteredFiles("", "", filter, &count);
    // An empty result is null, and sorting would copy from it, so it is tested first.
    if (list)
        FS_SortFileList(list, count);
    for (int i = 0; i < count; i++) {
        FS_ConvertPath(list[i]);
        Com_Printf("%s\n", list[i]);
    }
    Com_Printf("%d files listed\n", count);
    FS_FreeFileList(list);
}

static void FS_TouchFile_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: touchFile <file>\n");
        return;
    }
    fileHandle_t f;
    FS_FOpenFileRead(Cmd_Argv(1), &f, 0);
    // The handle rather than the returned length decides, so an empty file gives its slot back as
    // well.
    if (f)
        FS_FCloseFile(f);
}

static void FS_Which_f() {
    char name[MAX_STRING_CHARS];
    Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
    if (!name[0]) {
        Com_Printf("Usage: which <file>\n");
        return;
    }
    // One leading separator is dropped, as game paths are relative to the game directory.
    const char *qpath = name[0] == '/' || name[0] == '\\' ? name + 1 : name;
    if (FS_HasRelativeParts(qpath))
        return;
    // Walks in lookup order and stops at the first hit, so a copy further down the path goes
    // unmentioned.
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next) {
        if (search->pack) {
            if (FS_FindInPack(search->pack, qpath)) {
                Com_Printf("File \"%s\" found in \"%s\"\n", qpath, search->pack->packPath);
                return;
            }
            continue;
        }
        const gameDirectory_s *dir = search->dir;
        // A joined path that does not fit comes back as "", which names no file, so the search
        // moves on to the next entry.
        if (FS_FileInPathExists(FS_BuildOSPath(dir->path, dir->game, qpath))) {
            char where[MAX_OSPATH];
            Com_sprintf(where, sizeof(where), "%s/%s", dir->path, dir->game);
            FS_ReplaceSeparators(where);
            Com_Printf("File \"%s\" found at \"%s\"\n", qpath, where);
            return;
        }
    }
    Com_Printf("File not found: \"%s\"\n", qpath);
}

// FS_Startup calls this on each start and restart; a command added here needs its counterpart in
// FS_RemoveCommands, under the same name.
void FS_AddCommands() {
    Cmd_AddCommand("path", FS_Path_f);
    Cmd_AddCommand("dir", FS_Dir_f);
    Cmd_AddCommand("fdir", FS_Fdir_f);
    Cmd_AddCommand("touchFile", FS_TouchFile_f);
    Cmd_AddCommand("which", FS_Which_f);
}

void FS_RemoveCommands() {
    Cmd_RemoveCommand("path");
    Cmd_RemoveCommand("dir");
    Cmd_RemoveCommand("fdir");
    Cmd_RemoveCommand("touchFile");
    Cmd_RemoveCommand("which");
}
