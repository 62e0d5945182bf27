// File handles and file I/O: the 64 open-file slots (fsh), game-path lookup
// along the search path, reads, writes, seeks, whole-file helpers and the
// operations on files under the home path.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/common.h"
#include "common/files_local.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "sound/sound.h"

// Hands out file handles that index a table of slots, each backed by a C stream or by a member of
// a zip pack. Opening for reading walks the search path in order and takes the first entry that
// can deliver the file, while writing goes under the home path after a common check of the target.
// Slots without a zip handle of their own share the pack's one handle, which is repositioned when
// another slot takes it over. Closing clears the slot and tells whether its writes got through.
// Slot 0 is never given out, so a zero handle means no file.
fileSlot_s fsh[MAX_FILE_HANDLES];

constexpr int SCRATCH_SIZE = 65536;
// Sink for the bytes that FS_SkipMember reads past; its content is never looked at.
static byte fs_scratch[SCRATCH_SIZE];

void FS_CheckInit() {
    // The search path doubles as the initialized flag, so an empty list counts as not started.
    if (!fs_searchpaths)
        Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
}

int FS_Initialized() { return fs_searchpaths != nullptr; }

// Goes up when a target passes FS_WritablePath and before a rename is tried, so it can rise even
// though the operation then fails.
int fs_changeCount;
int FS_ChangeCount() { return fs_changeCount; }

// --- Game paths and operating-system paths ------------------------------------

static int FS_FoldPathChar(char c) {
    // The cast fixes the sign: bytes above 127 come out negative and sort before ASCII, whether or
    // not plain char is signed on the host.
    int v = static_cast<signed char>(c);
    if (v >= 'a' && v <= 'z')
        v -= 'a' - 'A';
    if (v == '\\' || v == ':')
        v = '/';
    return v;
}

// Tells only equal (0) from different (1) and gives no order. "maps\a.bsp" and "MAPS/A.BSP" are
// equal, since case and separators are folded.
int FS_FilenameCompare(const char *a, const char *b) {
    for (;; a++, b++) {
        int c1 = FS_FoldPathChar(*a);
        int c2 = FS_FoldPathChar(*b);
        if (c1 != c2)
            return 1;
        if (!c1)
            return 0;
    }
}

// Orders by the folded characters. Letters fold to upper case, so '_' (95) sorts after 'Z' (90); a
// list sorted with lower-case folding would not match this order.
int FS_PathCmp(const char *a, const char *b) {
    for (;; a++, b++) {
        int c1 = FS_FoldPathChar(*a);
        int c2 = FS_FoldPathChar(*b);
        if (c1 < c2)
            return -1;
        if (c1 > c2)
            return 1;
        if (!c1)
            return 0;
    }
}

// Works in place, as the output never gets ahead of the input. "a\\b//c" becomes "a/b/c"; colons
// are left alone.
void FS_ReplaceSeparators(char *path) {
    char *out = path;
    bool lastWasSep = false;
    for (const char *s = path; *s; s++) {
        if (*s == '/' || *s == '\\') {
            if (!lastWasSep)
                *out++ = '/';
            lastWasSep = true;
        } else {
            *out++ = *s;
            lastWasSep = false;
        }
    }
    *out = '\0';
}

// Unlike FS_ReplaceSeparators, this also turns colons into slashes and keeps runs: "a::b" becomes
// "a//b".
void FS_ConvertPath(char *path) {
    for (; *path; path++)
        if (*path == '\\' || *path == ':')
            *path = '/';
}

// Matches ".." only when a separator follows it, so a name that merely ends in ".." passes here
// but not in FS_HasRelativeParts.
int FS_CheckDirTraversal(const char *path) { return strstr(path, "../") || strstr(path, "..\\"); }

// Stricter than a path check needs to be: ".." is found anywhere, so even a plain name such as
// "a..b" counts as relative.
int FS_HasRelativeParts(const char *path) { return strstr(path, "..") || strstr(path, "::"); }

// base + "/game/qpath" with runs of separators collapsed, into out; a result
// that does not fit is refused as "" rather than cut into another name.
static char *FS_BuildPathInto(char *out, const char *base, const char *game, const char *qpath) {
    char temp[MAX_OSPATH];
    int length = snprintf(temp, sizeof(temp), "/%s/%s", game, qpath);
    // snprintf returns the length it wanted to write, so a value of MAX_OSPATH or more means the
    // text was cut.
    if (length >= 0 && length < MAX_OSPATH) {
        FS_ReplaceSeparators(temp);
        if (snprintf(out, MAX_OSPATH, "%s%s", base, temp) < MAX_OSPATH)
            return out;
    }
    Com_Printf("WARNING: path too long, refused: %s/%s/%s\n", base, game, qpath);
    // The empty string is the refusal mark that FS_OpenRegular, FS_WritablePath and
    // FS_RemoveGuarded test for before they touch the disk.
    out[0] = '\0';
    return out;
}

static char *FS_BuildOSPathBuffer(const char *base, const char *game, const char *qpath) {
    // Four buffers are used in turn, so a result survives three more calls and is overwritten by
    // the fourth. Moves and renames rely on this to hold the source and target paths at once. Copy
    // a path that must last longer.
    static char buffers[4][MAX_OSPATH];
    static int toggle;
    return FS_BuildPathInto(buffers[toggle++ & 3], base, game && game[0] ? game : fs_gamedir, qpath);
}

const char *FS_BuildOSPath(const char *base, const char *game, const char *qpath) {
    return FS_BuildOSPathBuffer(base, game, qpath);
}

// This form looks under the base path and BASEGAME, whatever game directory is active, and has its
// own ring of four buffers.
const char *FS_BuildOSPath(const char *qpath) {
    static char buffers[4][MAX_OSPATH];
    static int toggle;
    if (qpath[0] == '/' || qpath[0] == '\\')
        qpath++;
    return FS_BuildPathInto(buffers[toggle++ & 3], fs_basepath->string, BASEGAME, qpath);
}

static const char *FS_HomeGamePath(const char *name) { return FS_BuildOSPath(fs_homepath->string, fs_gamedir, name); }

// root/name with the trailing separator of the built path removed.
static const char *FS_RootPath(const char *root, const char *name) {
    // The name goes in as the game directory with an empty file name, which leaves a slash at the
    // end: root "/home" with "a/b.cfg" gives "/home/a/b.cfg/", cut to "/home/a/b.cfg". An empty
    // name selects fs_gamedir.
    char *path = FS_BuildOSPathBuffer(root, name, "");
    size_t length = strlen(path);
    if (length && path[length - 1] == '/')
        path[length - 1] = '\0';
    return path;
}

static int FS_RefuseRelativePath(const char *osPath) {
    if (!FS_HasRelativeParts(osPath))
        return 0;
    Com_Printf("WARNING: refusing to create relative path \"%s\"\n", osPath);
    return 1;
}

// Makes the directories leading to a file and leaves the last part alone. Returns 1 when the path
// is refused and 0 otherwise; a directory that cannot be made is fatal.
int FS_CreatePath(const char *osPath) {
    if (FS_RefuseRelativePath(osPath))
        return 1;
    char path[MAX_OSPATH];
    if (strlen(osPath) >= sizeof(path))
        Com_Error(ERR_FATAL, "FS_CreatePath: path too long \"%s\"", osPath);
    strcpy(path, osPath);
    FS_ReplaceSeparators(path);
    char *first = strchr(path, '/');
    if (!first)
        return 0;
    // Starting at the second slash keeps an absolute path from being cut to "" first.
    // "/home/game/maps/a.bsp" yields "/home", "/home/game" and "/home/game/maps".
    for (char *s = strchr(first + 1, '/'); s; s = strchr(s + 1, '/')) {
        *s = '\0';
        if (!Sys_Mkdir(path))
            Com_Error(ERR_FATAL, "FS_CreatePath: failed to create path \"%s\"", path);
        *s = '/';
    }
    return 0;
}

// Program and pack files are never written, appended, renamed onto or deleted.
static void FS_CheckExtension(const char *name, const char *function) {
    // A match ends in a fatal error rather than a result, so callers have nothing to test.
    if (COM_CompareExtension(name, ".so") || COM_CompareExtension(name, ".pk3"))
        Com_Error(ERR_FATAL, "%s: Not allowed to manipulate '%s' due to %s extension", function, name,
                  COM_GetExtension(name));
}

// A target path that may be created: not refused, not too long, guarded.
// Every write, move and copy asks first, so this is where a file may appear.
static bool FS_WritablePath(const char *osPath, const char *function) {
    if (!osPath[0])
        return false;
    FS_CheckExtension(osPath, function);
    if (FS_RefuseRelativePath(osPath))
        return false;
    // Counted before the file exists, since the callers go on to create it right after this check.
    fs_changeCount++;
    return true;
}

// --- Slots -------------------------------------------------------------------

static fileHandle_t FS_HandleForFile() {
    // The search starts at 1 to keep 0 free as the "no file" value. Nothing is reserved here: a
    // slot counts as taken only once osFile or zipFile is set, so a second call before that
    // returns the same slot.
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (!fsh[i].osFile && !fsh[i].zipFile)
            return i;
    Com_Printf("FS_HandleForFile: all handles taken:\n");
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        Com_Printf("%d. %s\n", i, fsh[i].name);
    Com_Error(ERR_DROP, "FS_HandleForFile: none free");
}

static fileSlot_s *FS_SlotForHandle(fileHandle_t f) {
    // Rejects handles outside 1 to MAX_FILE_HANDLES - 1 and slots that are not open; both drop
    // with an error, so the callers can use the result untested.
    if (f < 1 || f >= MAX_FILE_HANDLES)
        Com_Error(ERR_DROP, "FS_FileForHandle: out of range");
    if (!fsh[f].osFile && !fsh[f].zipFile)
        Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
    return &fsh[f];
}

static FILE *FS_FileForHandle(fileHandle_t f) {
    fileSlot_s *slot = FS_SlotForHandle(f);
    // Pack members have no C stream, so operations that come through here, such as FS_Write,
    // FS_Flush and FS_filelength, end in an error on a pack handle.
    if (slot->fromPack)
        Com_Error(ERR_DROP, "FS_FileForHandle: can't get FILE on zip file");
    return slot->osFile;
}

static void FS_ClearSlot(fileHandle_t f) { memset(&fsh[f], 0, sizeof(fsh[f])); }

// The length of an open file, or -1 when it cannot be told or does not fit
// the 31 bits every caller counts in.
static int FS_fplength(FILE *h) {
    long pos = ftell(h);
    if (pos < 0 || fseek(h, 0, SEEK_END) != 0)
        return -1;
    long end = ftell(h);
    // Measuring moves the stream to its end, so the old position is put back for a caller that is
    // in the middle of reading.
    fseek(h, pos, SEEK_SET);
    return end < 0 || end > INT_MAX ? -1 : static_cast<int>(end);
}

int FS_filelength(fileHandle_t f) { return FS_fplength(FS_FileForHandle(f)); }

// Opens a regular file for binary reading; directories open on this host but
// not on the target, so they count as missing.
static FILE *FS_OpenRegular(const char *osPath) {
    if (!osPath[0])
        return nullptr;
    FILE *h = fopen(osPath, "rb");
    if (!h)
        return nullptr;
    struct stat info;
    // The check runs on the opened stream rather than on the path, so it describes the very file
    // that will be read.
    if (fstat(fileno(h), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(h);
        return nullptr;
    }
    return h;
}

// --- Pack members --------------------------------------------------------------

// Positions the slot's zip handle on its member and opens it; the pack's
// index has told already whether the member can be read.
static bool FS_OpenMember(fileHandle_t f) {
    fileSlot_s *slot = &fsh[f];
    // Whatever the outcome, the shared handle no longer holds the last
    // owner's member where that owner left it.
    if (!slot->unique)
        slot->pack->sharedOwner = 0;
    if (unzSetOffset(slot->zipFile, slot->zipFilePos) != UNZ_OK || unzOpenCurrentFile(slot->zipFile) != UNZ_OK)
        return false;
    // Opening a member starts at its first byte, so the slot's count must restart too. A caller
    // that needs the old position has to save it beforehand.
    slot->zipReadPos = 0;
    // Ownership is claimed only after both zip calls succeed. A failed open leaves it at 0, which
    // makes the next read try to open the member again.
    if (!slot->unique)
        slot->pack->sharedOwner = f;
    return true;
}

static int FS_ReadMemberRaw(fileSlot_s *slot, void *buffer, int len) {
    int got = unzReadCurrentFile(slot->zipFile, buffer, static_cast<unsigned>(len));
    if (got < 0) {
        Com_Printf("WARNING: FS_Read: error %d reading %s\n", got, slot->name);
        return -1;
    }
    // Counts unpacked bytes delivered. This is the position that survives when another slot takes
    // the shared handle, and the one FS_FTell reports.
    slot->zipReadPos += got;
    return got;
}

// Reads and drops count bytes; false when the member ends or fails first.
static bool FS_SkipMember(fileSlot_s *slot, int count) {
    while (count > 0) {
        // A skip of 150000 bytes asks for 65536, 65536 and then 18928. The count drops by what was
        // really delivered, so shorter reads only add rounds.
        int chunk = count < SCRATCH_SIZE ? count : SCRATCH_SIZE;
        int got = FS_ReadMemberRaw(slot, fs_scratch, chunk);
        if (got <= 0)
            return false;
        count -= got;
    }
    return true;
}

// Makes the shared pack handle read this slot's member at this slot's position.
static bool FS_TakeSharedHandle(fileHandle_t f) {
    fileSlot_s *slot = &fsh[f];
    if (slot->unique || slot->pack->sharedOwner == f)
        return true;
    // Saved first because FS_OpenMember sets zipReadPos to 0. A slot at byte 1000 that lost the
    // handle reopens its member and unpacks 1000 bytes again, so interleaved reads from one pack
    // cost extra work.
    int pos = slot->zipReadPos;
    return FS_OpenMember(f) && FS_SkipMember(slot, pos);
}

static int FS_ReadMember(fileHandle_t f, void *buffer, int len) {
    fileSlot_s *slot = &fsh[f];
    if (!FS_TakeSharedHandle(f)) {
        Com_Printf("WARNING: FS_Read: cannot reopen %s\n", slot->name);
        return 0;
    }
    int got = FS_ReadMemberRaw(slot, buffer, len);
    // An error is reported as 0 bytes, the same as the end of the member; callers notice it by
    // comparing the count with the length they expected.
    return got < 0 ? 0 : got;
}

// --- Opening -----------------------------------------------------------------

packEntry_s *FS_FindInPack(const pack_s *pack, const char *name) {
    // The hash picks only the chain; the folded comparison decides the match, so names that share
    // a bucket are told apart here.
    for (packEntry_s *e = pack->hashTable[FS_HashFileName(name, pack->hashSize)]; e; e = e->next)
        if (!FS_FilenameCompare(e->name, name))
            return e;
    return nullptr;
}

// Opens a member found in a pack for the slot; false when it cannot be read.
static bool FS_OpenPackMember(fileHandle_t f, pack_s *pack, const packEntry_s *entry, int uniqueFILE) {
    if (!entry->readable)
        return false;
    fileSlot_s *slot = &fsh[f];
    // A private handle gives the slot its own position and must be closed with it. The borrowed
    // handle belongs to the pack and is never closed by a slot.
    if (uniqueFILE) {
        slot->zipFile = FS_OpenPackFile(pack->packPath);
        if (!slot->zipFile)
            Com_Error(ERR_FATAL, "Couldn't open %s", pack->packPath);
    } else {
        slot->zipFile = pack->handle;
    }
    slot->pack = pack;
    slot->fromPack = 1;
    slot->zipFilePos = entry->offset;
    slot->zipFileLen = entry->length;
    if (FS_OpenMember(f))
        return true;
    if (uniqueFILE)
        unzClose(slot->zipFile);
    // Takes the backing off again, because the caller goes on to the next search entry with the
    // same slot, and a zipFile left behind would make the slot count as taken.
    slot->zipFile = nullptr;
    slot->pack = nullptr;
    slot->fromPack = 0;
    return false;
}

// Returns the length and sets the handle, or returns -1 with handle 0. An empty file gives length
// 0 with a valid handle, so test for a negative result.
int FS_FOpenFileRead(const char *qpath, fileHandle_t *file, int uniqueFILE) {
    FS_CheckInit();
    if (!file)
        Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'file' parameter passed\n");
    if (!qpath)
        Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    if (qpath[0] == '/' || qpath[0] == '\\')
        qpath++;
    if (FS_HasRelativeParts(qpath)) {
        *file = 0;
        return -1;
    }
    // One slot serves the whole search. Its name and unique flag are filled in first, as opening a
    // pack member reads the flag and reports errors by that name.
    fileHandle_t f = FS_HandleForFile();
    fileSlot_s *slot = &fsh[f];
    Y_strncpyz(slot->name, qpath, sizeof(slot->name));
    slot->unique = uniqueFILE;
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next) {
        if (pack_s *pack = search->pack) {
            packEntry_s *entry = FS_FindInPack(pack, qpath);
            // A member that is listed but cannot be read does not end the search; a later pack or
            // directory may still supply the file.
            if (!entry || !FS_OpenPackMember(f, pack, entry, uniqueFILE))
                continue;
            if (fs_debug->integer)
                Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", qpath, pack->packPath);
            *file = f;
            return entry->length;
        }
        gameDirectory_s *dir = search->dir;
        FILE *h = FS_OpenRegular(FS_BuildOSPath(dir->path, dir->game, qpath));
        if (!h)
            continue;
        int length = FS_fplength(h);
        // A file whose length cannot be told, or is too large for an int, is passed over as if it
        // were missing.
        if (length < 0) {
            fclose(h);
            continue;
        }
        slot->osFile = h;
        if (fs_debug->integer)
            Com_Printf("FS_FOpenFileRead: %s (found in '%s%c%s')\n", qpath, dir->path, '/', dir->game);
        *file = f;
        return length;
    }
    Com_DPrintf("Can't find %s\n", qpath);
    // Wipes the name and flag set before the search, so nothing stale stays in the free slot.
    FS_ClearSlot(f);
    *file = 0;
    return -1;
}

// An empty root is skipped: it would name the host's own root directory.
static FILE *FS_OpenUnderRoot(const cvar_t *root, const char *filename, const char *debugFormat) {
    if (!root->string[0])
        return nullptr;
    const char *path = FS_RootPath(root->string, filename);
    if (fs_debug->integer)
        Com_Printf(debugFormat, path);
    return FS_OpenRegular(path);
}

// Tries the home path, then the base path, then fs_cdpath, without looking into packs. A missing
// file and an empty one both return 0; only the handle tells them apart.
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp) {
    FS_CheckInit();
    fileHandle_t f = FS_HandleForFile();
    Y_strncpyz(fsh[f].name, filename, sizeof(fsh[f].name));
    S_ClearSoundBuffer();
    FILE *h = FS_OpenUnderRoot(fs_homepath, filename, "FS_SV_FOpenFileRead (fs_homepath): %s\n");
    // When both roots are the same, a second try would only look for the same file again.
    if (!h && Y_stricmp(fs_homepath->string, fs_basepath->string))
        h = FS_OpenUnderRoot(fs_basepath, filename, "FS_SV_FOpenFileRead (fs_basepath): %s\n");
    if (!h)
        h = FS_OpenUnderRoot(fs_cdpath, filename, "FS_SV_FOpenFileRead (fs_cdpath) : %s\n");
    int length = h ? FS_fplength(h) : -1;
    if (length < 0) {
        if (h)
            fclose(h);
        FS_ClearSlot(f);
        *fp = 0;
        return 0;
    }
    fsh[f].osFile = h;
    *fp = f;
    return length;
}

// Opens osPath for writing or appending in a new slot; 0 when refused or failed.
static fileHandle_t FS_OpenForWriting(const char *osPath, const char *qpath, const char *mode, const char *function) {
    if (!FS_WritablePath(osPath, function))
        return 0;
    // The slot is found before fopen, because running out of slots raises an error, and "wb" would
    // by then have emptied an existing file.
    fileHandle_t f = FS_HandleForFile();
    FS_CreatePath(osPath);
    FILE *h = fopen(osPath, mode);
    // The slot has not been touched yet, so a failed open needs no cleanup.
    if (!h)
        return 0;
    fsh[f].osFile = h;
    fsh[f].writing = 1;
    Y_strncpyz(fsh[f].name, qpath, sizeof(fsh[f].name));
    return f;
}

fileHandle_t FS_FOpenFileWrite(const char *qpath, int) {
    FS_CheckInit();
    const char *osPath = FS_HomeGamePath(qpath);
    if (fs_debug->integer)
        Com_Printf("FS_FOpenFileWrite: %s\n", osPath);
    return FS_OpenForWriting(osPath, qpath, "wb", "FS_FOpenFileWrite");
}

fileHandle_t FS_FOpenFileAppend(const char *qpath) {
    FS_CheckInit();
    S_ClearSoundBuffer();
    const char *osPath = FS_HomeGamePath(qpath);
    if (fs_debug->integer)
        Com_Printf("FS_FOpenFileAppend: %s\n", osPath);
    return FS_OpenForWriting(osPath, qpath, "ab", "FS_FOpenFileAppend");
}

fileHandle_t FS_SV_FOpenFileWrite(const char *filename) {
    FS_CheckInit();
    const char *osPath = FS_RootPath(fs_homepath->string, filename);
    if (fs_debug->integer)
        Com_Printf("FS_SV_FOpenFileWrite: %s\n", osPath);
    Com_DPrintf("writing to: %s\n", osPath);
    return FS_OpenForWriting(osPath, filename, "wb", "FS_SV_FOpenFileWrite");
}

// Returns the file length for reading, but 0 for success in the writing modes, with -1 for failure
// in each. An unknown mode is fatal.
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode) {
    int result;
    switch (mode) {
    case FS_READ:
        // Asks for a private zip handle, so reads through this slot neither disturb nor wait on
        // the position of others in the same pack.
        result = FS_FOpenFileRead(qpath, f, 1);
        break;
    case FS_WRITE:
        *f = FS_FOpenFileWrite(qpath, 1);
        result = *f ? 0 : -1;
        break;
    case FS_APPEND:
    case FS_APPEND_SYNC:
        *f = FS_FOpenFileAppend(qpath);
        result = *f ? 0 : -1;
        break;
    default:
        Com_Error(ERR_FATAL, "FSH_FOpenFile: bad mode");
    }
    if (*f) {
        fsh[*f].fileSize = result;
        // Only FS_APPEND_SYNC makes FS_Write flush after each call; the other modes leave the data
        // in the stream's buffer.
        fsh[*f].flush = mode == FS_APPEND_SYNC;
    }
    return result;
}

// Frees the slot whatever happens; true when every byte written reached the
// file: no write came up short and the close, which writes out what the
// stream still buffers, succeeded.
static bool FS_CloseSlot(fileHandle_t f) {
    fileSlot_s *slot = FS_SlotForHandle(f);
    bool whole = !slot->writeFailed;
    if (slot->fromPack) {
        if (slot->unique) {
            unzCloseCurrentFile(slot->zipFile);
            unzClose(slot->zipFile);
        } else if (slot->pack->sharedOwner == f) {
            // Only the current owner closes the member. A slot that has lost the handle would
            // otherwise close the member another slot is reading.
            unzCloseCurrentFile(slot->zipFile);
            slot->pack->sharedOwner = 0;
        }
    } else if (fclose(slot->osFile) != 0) {
        whole = false;
    }
    FS_ClearSlot(f);
    return whole;
}

// Ignores handle 0 and drops the result of the close. Use FS_FinishFile where it matters that the
// data arrived.
void FS_FCloseFile(fileHandle_t f) {
    FS_CheckInit();
    if (f)
        FS_CloseSlot(f);
}

bool FS_FinishFile(fileHandle_t f) {
    FS_CheckInit();
    FILE *h = FS_FileForHandle(f);
    // The stream's buffer has to be flushed before Sys_SyncFile, which is skipped when the flush
    // fails.
    bool whole = fflush(h) == 0 && Sys_SyncFile(h);
    // FS_CloseSlot stands first so that && cannot skip it: the slot is freed even after a failed
    // flush.
    return FS_CloseSlot(f) && whole;
}

// The handle must be the one writing temp. The target is replaced only once temp is complete and
// closed; on any failure the target keeps its old content and temp is deleted.
bool FS_CommitFile(fileHandle_t f, const char *temp, const char *target) {
    if (FS_FinishFile(f) && FS_MoveUserGenFile(temp, target))
        return true;
    FS_DeleteUserGenFile(temp);
    return false;
}

// Closes what the search path is about to lose: every reading slot, and the
// writing slots too unless keepWrites (a restart keeps the logs open). The
// warnings come first, while a log being closed can still take them.
void FS_CloseAllSlots(bool keepWrites) {
    bool closing[MAX_FILE_HANDLES] = {};
    for (fileHandle_t f = 1; f < MAX_FILE_HANDLES; f++) {
        const fileSlot_s *slot = &fsh[f];
        closing[f] = (slot->osFile || slot->zipFile) && !(keepWrites && slot->writing);
        if (closing[f])
            Com_Printf("WARNING: closing file handle %d (%s) left open\n", f, slot->name);
    }
    for (fileHandle_t f = 1; f < MAX_FILE_HANDLES; f++)
        if (closing[f])
            FS_FCloseFile(f);
}

// --- Reading and writing ------------------------------------------------------

int FS_Read(void *buffer, int len, fileHandle_t f) {
    FS_CheckInit();
    if (!f || len <= 0)
        return 0;
    fileSlot_s *slot = FS_SlotForHandle(f);
    if (slot->fromPack)
        return FS_ReadMember(f, buffer, len);
    byte *out = static_cast<byte *>(buffer);
    int remaining = len;
    bool tried = false;
    while (remaining) {
        size_t got = fread(out, 1, static_cast<size_t>(remaining), slot->osFile);
        if (!got) {
            if (ferror(slot->osFile))
                Com_Error(ERR_FATAL, "FS_Read: -1 bytes read");
            // A first read of 0 bytes is tried once more, and the second ends the loop. Asking for
            // 100 bytes with 60 left reads 60, gets 0 twice and returns 60.
            if (tried)
                break;
            tried = true;
            continue;
        }
        out += got;
        remaining -= static_cast<int>(got);
    }
    return len - remaining;
}

int FS_Write(const void *buffer, int len, fileHandle_t f) {
    FS_CheckInit();
    if (!f)
        return 0;
    FILE *h = FS_FileForHandle(f);
    const byte *in = static_cast<const byte *>(buffer);
    int remaining = len;
    bool tried = false;
    while (remaining > 0) {
        size_t written = fwrite(in, 1, static_cast<size_t>(remaining), h);
        // A failed write leaves the stream's error mark (the host's write
        // reported -1); once it is set the library may keep taking bytes into
        // its buffer, so a full count does not mean they were written.
        if (ferror(h)) {
            // The stream's mark is cleared so that a later write is judged on its own, while
            // writeFailed stays set until the slot is closed and makes the close report failure.
            clearerr(h);
            fsh[f].writeFailed = 1;
            Com_Printf("FS_Write: -1 bytes written\n");
            return 0;
        }
        // Nothing written and no error: one more try is allowed per call before it counts as a
        // failure.
        if (!written) {
            if (tried) {
                fsh[f].writeFailed = 1;
                Com_Printf("FS_Write: 0 bytes written\n");
                return 0;
            }
            tried = true;
            clearerr(h);
            continue;
        }
        in += written;
        remaining -= static_cast<int>(written);
    }
    // With flush set, success means the data has left the stream's buffer. The result is the full
    // length or 0, never a partial count.
    if (fsh[f].flush && fflush(h) != 0) {
        fsh[f].writeFailed = 1;
        return 0;
    }
    return len;
}

void FS_Printf(fileHandle_t f, const char *fmt, ...) {
    char msg[MAX_PRINT_MSG];
    va_list args;
    va_start(args, fmt);
    vsnprintf(msg, sizeof(msg), fmt, args);
    va_end(args);
    // Long messages are cut to MAX_PRINT_MSG. strlen counts what the buffer really holds; the
    // result of vsnprintf would be the uncut length.
    FS_Write(msg, static_cast<int>(strlen(msg)), f);
}

// A pack member cannot seek: the target is reached by reading forward, from
// the member's start when it lies behind. 0 when the target was reached.
static int FS_SeekMember(fileHandle_t f, long offset, int origin) {
    fileSlot_s *slot = &fsh[f];
    long pos = slot->zipReadPos;
    long target;
    switch (origin) {
    case FS_SEEK_CUR:
        target = pos + offset;
        break;
    case FS_SEEK_END:
        // Offsets from the end are normally negative: -100 in a member of 1000 bytes gives target
        // 900.
        target = slot->zipFileLen + offset;
        break;
    case FS_SEEK_SET:
        target = offset;
        break;
    default:
        Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
    }
    if (target < 0)
        target = 0;
    // Reopens when the target lies behind or another slot has the shared handle. From 500, a seek
    // to 200 restarts and skips 200 bytes, while a seek to 800 just skips 300.
    if (target < pos || !(slot->unique || slot->pack->sharedOwner == f)) {
        if (!FS_OpenMember(f))
            return -1;
        pos = 0;
    }
    // A target past the end stops at the end and still reports -1. With length 1000, position 400
    // and target 1200, it skips 600.
    if (target > slot->zipFileLen) {
        FS_SkipMember(slot, slot->zipFileLen - static_cast<int>(pos));
        return -1;
    }
    return FS_SkipMember(slot, static_cast<int>(target - pos)) ? 0 : -1;
}

int FS_Seek(fileHandle_t f, long offset, int origin) {
    FS_CheckInit();
    fileSlot_s *slot = FS_SlotForHandle(f);
    if (slot->fromPack)
        return FS_SeekMember(f, offset, origin);
    // Indexed by the origin value itself, so the order here must follow the numbering of the
    // FS_SEEK constants. The range check below has to come before the lookup.
    static const int origins[] = {SEEK_CUR, SEEK_END, SEEK_SET};
    if (origin < 0 || origin > 2)
        Com_Error(ERR_FATAL, "Bad origin in FS_Seek\n");
    return fseek(slot->osFile, offset, origins[origin]);
}

int FS_FTell(fileHandle_t f) {
    fileSlot_s *slot = FS_SlotForHandle(f);
    if (slot->fromPack)
        return slot->zipReadPos;
    return static_cast<int>(ftell(slot->osFile));
}

void FS_Flush(fileHandle_t f) { fflush(FS_FileForHandle(f)); }

// Turns buffering off for the stream instead of flushing once. The C standard allows setvbuf only
// before any other operation on the stream, so call this right after opening.
void FS_ForceFlush(fileHandle_t f) { setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0); }

// --- Whole files ----------------------------------------------------------------

int FS_ReadFile(const char *qpath, void **buffer) {
    FS_CheckInit();
    if (!qpath || !qpath[0])
        Com_Error(ERR_FATAL, "FS_ReadFile with empty name\n");
    S_ClearSoundBuffer();
    fileHandle_t h;
    // The shared pack handle is enough here, as the file is read in one go and closed at once.
    int length = FS_FOpenFileRead(qpath, &h, 0);
    if (length < 0) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    // A null buffer asks only for the length, or -1 when the file is missing.
    if (!buffer) {
        FS_FCloseFile(h);
        return length;
    }
    // One extra byte holds a terminating zero that the returned length leaves out, so text can be
    // used as a string and an empty file still yields a buffer. The caller releases it with
    // FS_FreeFile.
    byte *data = static_cast<byte *>(Z_Malloc(length + 1, TAG_FILESYS, 0));
    int got = FS_Read(data, length, h);
    FS_FCloseFile(h);
    // The length came from the opening, so a lower count means a read failed or the file shrank; a
    // partly filled buffer is not handed out.
    if (got != length) {
        Com_Printf("WARNING: FS_ReadFile: short read of %s (%d of %d bytes)\n", qpath, got, length);
        Z_Free(data);
        *buffer = nullptr;
        return -1;
    }
    data[length] = 0;
    *buffer = data;
    return length;
}

void FS_FreeFile(void *buffer) {
    FS_CheckInit();
    if (!buffer)
        Com_Error(ERR_FATAL, "FS_FreeFile( NULL )");
    Z_Free(buffer);
}

// Returns 1 only when all bytes were written, synced and closed. Opening empties the target at
// once; where the old content must last until the new is complete, write a temporary file and use
// FS_CommitFile.
int FS_WriteFile(const char *qpath, const void *buffer, int size) {
    FS_CheckInit();
    if (!qpath || !buffer)
        Com_Error(ERR_FATAL, "FS_WriteFile: NULL parameter");
    fileHandle_t f = FS_FOpenFileWrite(qpath, 1);
    if (!f) {
        Com_Printf("Failed to open %s\n", qpath);
        return 0;
    }
    int written = FS_Write(buffer, size, f);
    // FS_FinishFile comes first so that the handle is closed even when the write came up short.
    return FS_FinishFile(f) && written == size;
}

// --- Files under the home path and the roots --------------------------------------

static int FS_RemoveGuarded(const char *osPath, const char *function) {
    FS_CheckExtension(osPath, function);
    if (!osPath[0] || FS_RefuseRelativePath(osPath))
        return -1;
    return remove(osPath);
}

int FS_Remove(const char *osPath) { return FS_RemoveGuarded(osPath, "FS_Remove"); }

int FS_DeleteUserGenFile(const char *name) {
    FS_CheckInit();
    return FS_RemoveGuarded(FS_HomeGamePath(name), "FS_HomeRemove");
}

int FS_HomeRemove(const char *name) { return FS_DeleteUserGenFile(name); }

// The host's rename replaces the target in one step, so the old file stays
// until the new one has taken its place.
bool FS_MoveUserGenFile(const char *from, const char *to) {
    FS_CheckInit();
    S_ClearSoundBuffer();
    const char *fromPath = FS_HomeGamePath(from);
    const char *toPath = FS_HomeGamePath(to);
    if (fs_debug->integer)
        Com_Printf("FS_MoveUserGenFile: %s --> %s\n", fromPath, toPath);
    // FS_WritablePath stands last, so the change count rises only when the source is acceptable
    // too. No directories are made for the target; its folder must exist already.
    if (!fromPath[0] || FS_RefuseRelativePath(fromPath) || !FS_WritablePath(toPath, "FS_MoveUserGenFile"))
        return false;
    return rename(fromPath, toPath) == 0;
}

// Returns 1 on success. Without quiet, a bad length, a short read or a short write is fatal; a
// missing source or a target that cannot be opened returns 0 either way.
int FS_CopyFile(const char *fromOSPath, const char *toOSPath, int quiet) {
    FS_CheckExtension(fromOSPath, "FS_CopyFile");
    if (!quiet)
        Com_Printf("copy %s to %s\n", fromOSPath, toOSPath);
    if (!FS_WritablePath(toOSPath, "FS_CopyFile"))
        return 0;
    FILE *in = FS_OpenRegular(fromOSPath);
    if (!in)
        return 0;
    int length = FS_fplength(in);
    if (length < 0) {
        fclose(in);
        if (!quiet)
            Com_Error(ERR_FATAL, "Bad file length in FS_CopyFile()");
        return 0;
    }
    // malloc(0) may return null, which would look like a failed allocation, so an empty file asks
    // for one byte.
    byte *data = static_cast<byte *>(malloc(length ? length : 1));
    if (!data) {
        fclose(in);
        Com_Error(ERR_FATAL, "FS_CopyFile: cannot allocate %d bytes", length);
    }
    // The source is read whole and closed before the target is opened, so a failed read leaves an
    // existing target untouched.
    size_t got = fread(data, 1, length, in);
    fclose(in);
    if (got != static_cast<size_t>(length)) {
        free(data);
        if (!quiet)
            Com_Error(ERR_FATAL, "Short read in FS_Copyfiles()\n");
        return 0;
    }
    FS_CreatePath(toOSPath);
    FILE *out = fopen(toOSPath, "wb");
    if (!out) {
        free(data);
        return 0;
    }
    size_t written = fwrite(data, 1, length, out);
    // fclose writes out what is still buffered, so a full disk may show up only here; its result
    // counts as much as the byte count.
    bool closed = fclose(out) == 0;
    free(data);
    if (written != static_cast<size_t>(length) || !closed) {
        if (!quiet)
            Com_Error(ERR_FATAL, "Short write in FS_Copyfiles()\n");
        return 0;
    }
    return 1;
}

// Renames within the host's file system, or copies and then removes the
// source when the rename fails; the source stays when the copy fails.
static void FS_RenameOSPath(const char *fromPath, const char *toPath, bool guardTarget, const char *function) {
    if (!fromPath[0] || !toPath[0] || FS_RefuseRelativePath(fromPath) || FS_RefuseRelativePath(toPath))
        return;
    if (guardTarget)
        FS_CheckExtension(toPath, function);
    fs_changeCount++;
    // rename cannot cross file systems and does not create the target's folder. The copy below
    // handles both, since FS_CopyFile makes the path first.
    if (rename(fromPath, toPath) == 0)
        return;
    if (FS_CopyFile(fromPath, toPath, 0))
        FS_Remove(fromPath);
}

void FS_SV_Rename(const char *from, const char *to, int safe) {
    FS_CheckInit();
    S_ClearSoundBuffer();
    const char *fromPath = FS_RootPath(fs_homepath->string, from);
    const char *toPath = FS_RootPath(fs_homepath->string, to);
    if (fs_debug->integer)
        Com_Printf("FS_SV_Rename: %s --> %s\n", fromPath, toPath);
    FS_RenameOSPath(fromPath, toPath, true, "FS_SV_Rename");
}

void FS_Rename(const char *from, const char *to) {
    FS_CheckInit();
    S_ClearSoundBuffer();
    const char *fromPath = FS_HomeGamePath(from);
    const char *toPath = FS_HomeGamePath(to);
    if (fs_debug->integer)
        Com_Printf("FS_Rename: %s --> %s\n", fromPath, toPath);
    FS_RenameOSPath(fromPath, toPath, true, "FS_Rename");
}

int FS_Rmdir(const char *osPath, int recursive) {
    FS_CheckExtension(osPath, "FS_Rmdir");
    if (!osPath[0] || FS_RefuseRelativePath(osPath))
        return -1;
    if (recursive) {
        if (DIR *dir = opendir(osPath)) {
            while (dirent *entry = readdir(dir)) {
                // Following these two entries would recurse into the same directory or climb into
                // its parent.
                if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
                    continue;
                char child[MAX_OSPATH];
                // A child whose path does not fit is left in place, since a cut path could name
                // something else.
                if (snprintf(child, sizeof(child), "%s/%s", osPath, entry->d_name) >= MAX_OSPATH)
                    continue;
                struct stat info;
                // lstat does not follow links, so a link to a directory is removed as a link and
                // the directory it points to keeps its content.
                if (lstat(child, &info) == 0 && S_ISDIR(info.st_mode))
                    FS_Rmdir(child, 1);
                else
                    FS_Remove(child);
            }
            closedir(dir);
        }
    }
    // rmdir takes only an empty directory, so a child that could not be removed shows up as a
    // failure here; that is why the results inside the loop are not collected.
    return rmdir(osPath);
}

int FS_HomeRmdir(const char *name, int recursive) {
    FS_CheckInit();
    const char *osPath = FS_HomeGamePath(name);
    FS_CheckExtension(osPath, "FS_HomeRmdir");
    return FS_Rmdir(osPath, recursive);
}

// --- Queries -----------------------------------------------------------------------

int FS_FileIsInPAK(const char *qpath) {
    FS_CheckInit();
    if (!qpath)
        Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    if (qpath[0] == '/' || qpath[0] == '\\')
        qpath++;
    if (FS_HasRelativeParts(qpath))
        return -1;
    // Looks only at the pack indexes. A loose file in an earlier directory would still be the one
    // FS_FOpenFileRead opens.
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next)
        if (search->pack && FS_FindInPack(search->pack, qpath))
            return 1;
    return -1;
}

// Existing means that it opens as a regular file: a directory, an unreadable file or an empty path
// gives 0.
int FS_FileInPathExists(const char *osPath) {
    FILE *h = FS_OpenRegular(osPath);
    if (!h)
        return 0;
    fclose(h);
    return 1;
}

// Looks only under the home path's game directory, so a file that exists solely in a pack or under
// another root is not found.
int FS_FileExists(const char *name) { return FS_FileInPathExists(FS_HomeGamePath(name)); }

int FS_SV_FileExists(const char *name) { return FS_FileInPathExists(FS_RootPath(fs_homepath->string, name)); }

int FS_IsExt(const char *name, const char *ext, int len) {
    int extLength = static_cast<int>(strlen(ext));
    // Keeps the pointer below from landing before the name. "a.dm_40" has len 7 and ".dm_40" has
    // 6, so the comparison starts at offset 1.
    if (extLength > len)
        return 0;
    return !Y_stricmpn(name + len - extLength, ext, extLength);
}

int FS_IsDemoExt(const char *name, int len) { return FS_IsExt(name, ".dm_40", len); }

int FS_FileCacheable(const char *name) {
    cvar_t *buildScript = Cvar_FindVar("com_buildScript");
    // Names without a '/' are cacheable only while com_buildScript is non-zero; the variable may
    // not exist yet, hence the null test.
    return (buildScript && buildScript->integer) || strchr(name, '/') != nullptr;
}
