// The search path (fs_searchpaths): which game directories take part and in
// which order, each pack's zip directory read into one hash table, and the
// start, restart and shutdown of the whole file system.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/files_local.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "sound/sound.h"

searchEntry_s *fs_searchpaths;
char fs_gamedir[MAX_OSPATH];
int fs_packFiles;

static char lastValidBase[MAX_OSPATH];
static char lastValidGame[MAX_OSPATH];

cvar_t *fs_debug;
cvar_t *fs_copyfiles;
cvar_t *fs_cdpath;
cvar_t *fs_basepath;
cvar_t *fs_basegame;
cvar_t *fs_homepath;
cvar_t *fs_gamedirvar;
cvar_t *fs_dirbeforepak;

// The bucket of a game path: only the part before the first "." counts, case
// and the form of the separator do not. The sum wraps (names of a few
// thousand characters pass the int range); for tables of up to 4096 buckets
// the result is that of the same sum kept in a signed int.
int FS_HashFileName(const char *name, int hashSize) {
    unsigned hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        int c = static_cast<signed char>(name[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c == '\\')
            c = '/';
        hash += static_cast<unsigned>(c) * static_cast<unsigned>(i + 119);
    }
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    return static_cast<int>(hash & static_cast<unsigned>(hashSize - 1));
}

static int FS_PackHashSize(int count) {
    if (count >= 1024)
        return 2048;
    int size = 1;
    while (size <= count)
        size <<= 1;
    return count ? size : 1;
}

// Deflate never expands a byte of its stream into more than this many bytes.
constexpr unsigned long DEFLATE_MAX_RATIO = 1032;

// Members whose name does not fit a slot's name are left out rather than cut
// into another name, and so are members of 2 GB or more: no count reaches them.
// A size that the member's own bytes cannot hold (a stored member of another
// size than its data, a deflated one beyond deflate's ratio, data beyond the
// pack's end) is broken: reading the whole member would allocate it first.
static bool FS_UsableMember(const unz_file_info &info, unsigned long packSize) {
    if (info.size_filename >= MAX_ZPATH || info.uncompressed_size > 0x7fffffffUL)
        return false;
    if (info.compressed_size > packSize)
        return false;
    if (info.compression_method == 0)
        return info.uncompressed_size == info.compressed_size;
    if (info.compression_method == Z_DEFLATED)
        return info.uncompressed_size / DEFLATE_MAX_RATIO <= info.compressed_size;
    return true;
}

// --- Reading a pack ------------------------------------------------------------

// minizip reads the fields of a directory record a byte or two at a time and
// seeks between them (a record's extra field is walked in steps of four
// bytes, however long it claims to be). Through stdio every such seek drops
// the stream's buffer and costs a system call, on the target a DOS Seek. A
// pack is read through a window of its own instead: a seek only moves the
// position, and reads that fall in the window are copied from it.
constexpr long PACK_WINDOW = 4096;

struct packStream_s {
    FILE *file;
    long size;          // bytes in the file, for seeks from its end
    long position;      // where the next read starts
    long windowStart;   // file offset of window[0]
    long windowLength;  // bytes of the file held in window
    int error;          // a seek or read of the file failed
    unsigned char window[PACK_WINDOW];
};

static voidpf ZCALLBACK FS_PackOpen(voidpf, const char *path, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    FILE *file = fopen(path, "rb");
    if (!file)
        return nullptr;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || info.st_size > LONG_MAX) {
        fclose(file);
        return nullptr;
    }
    // The window is the only buffer.
    setvbuf(file, nullptr, _IONBF, 0);
    auto *stream = static_cast<packStream_s *>(Z_Malloc(sizeof(packStream_s), TAG_FILESYS));
    stream->file = file;
    stream->size = static_cast<long>(info.st_size);
    stream->position = 0;
    stream->windowStart = 0;
    stream->windowLength = 0;
    stream->error = 0;
    return stream;
}

// Bytes of the file from offset into out, at most count; fewer at its end.
static long FS_PackReadAt(packStream_s *stream, long offset, void *out, long count) {
    if (fseek(stream->file, offset, SEEK_SET) != 0) {
        stream->error = 1;
        return 0;
    }
    size_t got = fread(out, 1, static_cast<size_t>(count), stream->file);
    if (ferror(stream->file))
        stream->error = 1;
    return static_cast<long>(got);
}

static uLong ZCALLBACK FS_PackRead(voidpf, voidpf opaque, void *buffer, uLong size) {
    auto *stream = static_cast<packStream_s *>(opaque);
    auto *out = static_cast<unsigned char *>(buffer);
    if (stream->position >= stream->size)
        return 0;
    long count = stream->size - stream->position;
    if (size < static_cast<uLong>(count))
        count = static_cast<long>(size);
    long copied = 0;
    while (copied < count) {
        long at = stream->position - stream->windowStart;
        if (at >= 0 && at < stream->windowLength) {
            long piece = stream->windowLength - at < count - copied ? stream->windowLength - at : count - copied;
            memcpy(out + copied, stream->window + at, static_cast<size_t>(piece));
            copied += piece;
            stream->position += piece;
            continue;
        }
        // A read as long as the window goes straight to the caller.
        long got;
        if (count - copied >= PACK_WINDOW) {
            got = FS_PackReadAt(stream, stream->position, out + copied, count - copied);
            copied += got;
            stream->position += got;
        } else {
            got = FS_PackReadAt(stream, stream->position, stream->window, PACK_WINDOW);
            stream->windowStart = stream->position;
            stream->windowLength = got;
        }
        if (got <= 0)
            break;
    }
    return static_cast<uLong>(copied);
}

static uLong ZCALLBACK FS_PackWrite(voidpf, voidpf, const void *, uLong) { return 0; }

static long ZCALLBACK FS_PackTell(voidpf, voidpf opaque) { return static_cast<packStream_s *>(opaque)->position; }

static long ZCALLBACK FS_PackSeek(voidpf, voidpf opaque, uLong offset, int origin) {
    auto *stream = static_cast<packStream_s *>(opaque);
    long base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = stream->size;
        break;
    default:
        return -1;
    }
    // Offsets come unsigned; a position past the file's end is allowed, as
    // for a file, and reads there find nothing.
    if (offset > static_cast<uLong>(LONG_MAX - base))
        return -1;
    stream->position = base + static_cast<long>(offset);
    return 0;
}

static int ZCALLBACK FS_PackClose(voidpf, voidpf opaque) {
    auto *stream = static_cast<packStream_s *>(opaque);
    int result = fclose(stream->file);
    Z_Free(stream);
    return result;
}

// minizip asks after every short read, which at the pack's end is every byte.
static int ZCALLBACK FS_PackError(voidpf, voidpf opaque) { return static_cast<packStream_s *>(opaque)->error; }

unzFile FS_OpenPackFile(const char *path) {
    zlib_filefunc_def functions = {FS_PackOpen, FS_PackRead,  FS_PackWrite, FS_PackTell,
                                   FS_PackSeek, FS_PackClose, FS_PackError, nullptr};
    return unzOpen2(path, &functions);
}

// Reads the zip directory of one pack into a new record; null when minizip
// cannot open it.
static pack_s *FS_LoadZipFile(const char *zipPath, const char *baseName) {
    struct stat packInfo;
    if (stat(zipPath, &packInfo) != 0)
        return nullptr;
    unsigned long packSize = static_cast<unsigned long>(packInfo.st_size);
    unzFile zip = FS_OpenPackFile(zipPath);
    if (!zip)
        return nullptr;
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
        unzClose(zip);
        return nullptr;
    }
    // One walk of the directory into a scratch list; the pack's block is
    // sized from it.
    struct Found {
        unsigned long offset;
        int length;
        int readable;
        size_t nameAt;
    };
    std::vector<Found> found;
    std::vector<char> foundNames;
    char name[MAX_ZPATH];
    unz_file_info info;
    int count = 0;
    for (int err = unzGoToFirstFile(zip); err == UNZ_OK; err = unzGoToNextFile(zip)) {
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        count++;
        if (!FS_UsableMember(info, packSize))
            continue;
        // Encrypted members and methods other than stored and deflated stay
        // listed but open as missing.
        int readable = !(info.flag & 1) && (info.compression_method == 0 || info.compression_method == Z_DEFLATED);
        found.push_back({unzGetOffset(zip), static_cast<int>(info.uncompressed_size), readable, foundNames.size()});
        foundNames.insert(foundNames.end(), name, name + strlen(name) + 1);
    }

    size_t entryBytes = count * sizeof(packEntry_s) + foundNames.size();
    if (entryBytes > 0x7fffffffU) {
        Com_Printf("WARNING: %s has too many members, left out\n", zipPath);
        unzClose(zip);
        return nullptr;
    }
    int hashSize = FS_PackHashSize(count);
    auto *entries = static_cast<packEntry_s *>(Z_Malloc(static_cast<int>(entryBytes), TAG_FILESYS, 1));
    char *names = reinterpret_cast<char *>(entries + count);
    auto *pack = static_cast<pack_s *>(
        Z_Malloc(static_cast<int>(sizeof(pack_s) + hashSize * sizeof(packEntry_s *)), TAG_FILESYS, 1));
    pack->hashSize = hashSize;
    pack->hashTable = reinterpret_cast<packEntry_s **>(pack + 1);
    pack->entries = entries;
    Y_strncpyz(pack->packPath, zipPath, sizeof(pack->packPath));
    Y_strncpyz(pack->baseName, baseName, sizeof(pack->baseName));
    size_t baseLength = strlen(pack->baseName);
    if (baseLength > 4 && !Y_stricmp(pack->baseName + baseLength - 4, ".pk3"))
        pack->baseName[baseLength - 4] = '\0';
    pack->handle = zip;
    pack->numFiles = static_cast<int>(global.number_entry);

    if (!foundNames.empty())
        memcpy(names, foundNames.data(), foundNames.size());
    int stored = 0;
    for (const Found &member : found) {
        packEntry_s *entry = &entries[stored++];
        entry->name = names + member.nameAt;
        Y_strlwr(entry->name);
        entry->offset = member.offset;
        entry->length = member.length;
        entry->readable = member.readable;
        int bucket = FS_HashFileName(entry->name, hashSize);
        entry->next = pack->hashTable[bucket];
        pack->hashTable[bucket] = entry;
    }
    pack->numEntries = stored;
    return pack;
}

void FS_FreePak(pack_s *pack) {
    unzClose(pack->handle);
    Z_Free(pack->entries);
    Z_Free(pack);
}

static int FS_ComparePackNames(const void *a, const void *b) {
    return FS_PathCmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

static void FS_AddGameDirectory(const char *path, const char *dir) {
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next)
        if (search->dir && !Y_stricmp(search->dir->path, path) && !Y_stricmp(search->dir->game, dir))
            return;
    const char *fullPath = FS_BuildOSPath(path, dir, "");
    if (!fullPath[0] || strlen(path) >= MAX_OSPATH || strlen(dir) >= MAX_OSPATH)
        return;
    Y_strncpyz(fs_gamedir, dir, sizeof(fs_gamedir));

    auto *directory = static_cast<gameDirectory_s *>(Z_Malloc(sizeof(gameDirectory_s), TAG_FILESYS, 1));
    Y_strncpyz(directory->path, path, sizeof(directory->path));
    Y_strncpyz(directory->fullPath, fullPath, sizeof(directory->fullPath));
    size_t length = strlen(directory->fullPath);
    if (length && directory->fullPath[length - 1] == '/')
        directory->fullPath[length - 1] = '\0';
    Y_strncpyz(directory->game, dir, sizeof(directory->game));
    auto *dirEntry = static_cast<searchEntry_s *>(Z_Malloc(sizeof(searchEntry_s), TAG_FILESYS, 1));
    dirEntry->dir = directory;
    dirEntry->next = fs_searchpaths;
    fs_searchpaths = dirEntry;

    int numFiles;
    char **packNames = Sys_ListFiles(directory->fullPath, ".pk3", nullptr, &numFiles, 0);
    if (numFiles > MAX_PACKS_IN_DIR)
        numFiles = MAX_PACKS_IN_DIR;
    if (packNames)
        qsort(packNames, numFiles, sizeof(char *), FS_ComparePackNames);
    for (int i = 0; i < numFiles; i++) {
        const char *packPath = FS_BuildOSPath(path, dir, packNames[i]);
        pack_s *pack = packPath[0] ? FS_LoadZipFile(packPath, packNames[i]) : nullptr;
        if (!pack)
            continue;
        Y_strncpyz(pack->directoryPath, directory->fullPath, sizeof(pack->directoryPath));
        Y_strncpyz(pack->game, dir, sizeof(pack->game));
        fs_packFiles += pack->numFiles;
        auto *packEntry = static_cast<searchEntry_s *>(Z_Malloc(sizeof(searchEntry_s), TAG_FILESYS, 1));
        packEntry->pack = pack;
        if (fs_dirbeforepak->integer) {
            packEntry->next = dirEntry->next;
            dirEntry->next = packEntry;
        } else {
            packEntry->next = fs_searchpaths;
            fs_searchpaths = packEntry;
        }
    }
    Sys_FreeFileList(packNames);
}

// Adds game under each non-empty root; the home path only when it is not the
// base path, and created first when createHome is set.
static void FS_AddGameUnderRoots(const char *game, bool createHome) {
    if (fs_cdpath->string[0])
        FS_AddGameDirectory(fs_cdpath->string, game);
    if (fs_basepath->string[0])
        FS_AddGameDirectory(fs_basepath->string, game);
    if (fs_homepath->string[0] && Y_stricmp(fs_homepath->string, fs_basepath->string)) {
        if (createHome) {
            if (FS_HasRelativeParts(fs_homepath->string))
                Com_Printf("WARNING: refusing to create relative path \"%s\"\n", fs_homepath->string);
            else
                FS_CreatePath(FS_BuildOSPath(fs_homepath->string, game, ""));
        }
        FS_AddGameDirectory(fs_homepath->string, game);
    }
}

void FS_Startup(const char *gameName) {
    Com_Printf("----- FS_Startup -----\n");
    fs_packFiles = 0;
    fs_changeCount++;

    fs_debug = Cvar_Get("fs_debug", "0", 0);
    fs_copyfiles = Cvar_Get("fs_copyfiles", "0", CVAR_WRITE_PROTECTED);
    fs_cdpath = Cvar_Get("fs_cdpath", "", CVAR_WRITE_PROTECTED | CVAR_PATH_SETTING);
    fs_basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVAR_WRITE_PROTECTED | CVAR_PATH_SETTING);
    fs_basegame = Cvar_Get("fs_basegame", "", CVAR_WRITE_PROTECTED);
    const char *homePath = Sys_DefaultHomePath();
    if (!homePath || !homePath[0])
        homePath = fs_basepath->string;
    fs_homepath = Cvar_Get("fs_homepath", homePath, CVAR_WRITE_PROTECTED | CVAR_PATH_SETTING);
    fs_gamedirvar = Cvar_Get("fs_game", "", CVAR_SYSTEM_INFO | CVAR_WRITE_PROTECTED);
    fs_dirbeforepak = Cvar_Get("fs_dirbeforepak", "0", CVAR_WRITE_PROTECTED | CVAR_PATH_SETTING);

    FS_AddGameUnderRoots(gameName, true);
    if (fs_basegame->string[0] && Y_stricmp(fs_basegame->string, gameName))
        FS_AddGameUnderRoots(fs_basegame->string, false);
    if (fs_gamedirvar->string[0] && Y_stricmp(fs_gamedirvar->string, gameName))
        FS_AddGameUnderRoots(fs_gamedirvar->string, false);

    FS_AddCommands();
    FS_Path_f();
    fs_gamedirvar->modified = 0;
    Com_Printf("----------------------\n");
    Com_Printf("%d files in pk3 files\n", fs_packFiles);
}

// Whether "default.cfg" is there and not empty.
static bool FS_DefaultCfgFound() {
    S_ClearSoundBuffer();
    fileHandle_t f;
    int length = FS_FOpenFileRead("default.cfg", &f, 0);
    if (f)
        FS_FCloseFile(f);
    return length > 0;
}

static void FS_KeepValidSetting() {
    Y_strncpyz(lastValidBase, fs_basepath->string, sizeof(lastValidBase));
    Y_strncpyz(lastValidGame, fs_gamedirvar->string, sizeof(lastValidGame));
}

void FS_InitFilesystem() {
    Com_StartupVariable("fs_cdpath");
    Com_StartupVariable("fs_basepath");
    Com_StartupVariable("fs_homepath");
    Com_StartupVariable("fs_game");
    Com_StartupVariable("fs_copyfiles");
    Com_StartupVariable("fs_dirbeforepak");
    if (!FS_FilenameCompare(Cvar_VariableString("fs_game"), BASEGAME))
        Cvar_Set2("fs_game", "", 1);
    FS_Startup(BASEGAME);
    if (!FS_DefaultCfgFound())
        Com_Error(ERR_FATAL, "Couldn't load default.cfg");
    FS_KeepValidSetting();
}

// Frees the search path; a restart keeps the slots that write (the logs).
static void FS_ShutdownSearchPath(bool keepWrites) {
    FS_CloseAllSlots(keepWrites);
    for (searchEntry_s *search = fs_searchpaths, *next; search; search = next) {
        next = search->next;
        if (search->pack)
            FS_FreePak(search->pack);
        if (search->dir)
            Z_Free(search->dir);
        Z_Free(search);
    }
    fs_searchpaths = nullptr;
    FS_RemoveCommands();
}

void FS_Shutdown() { FS_ShutdownSearchPath(false); }

void FS_Restart() {
    FS_ShutdownSearchPath(true);
    FS_Startup(BASEGAME);
    if (FS_DefaultCfgFound()) {
        if (Y_stricmp(fs_gamedirvar->string, lastValidGame) && !Com_SafeMode())
            Cbuf_AddText("exec zarvio_sp.cfg\n");
        FS_KeepValidSetting();
        return;
    }
    if (!lastValidBase[0])
        Com_Error(ERR_FATAL, "Couldn't load default.cfg");
    Cvar_Set("fs_basepath", lastValidBase);
    Cvar_Set("fs_game", lastValidGame);
    lastValidBase[0] = '\0';
    lastValidGame[0] = '\0';
    FS_Restart();
    Com_Error(ERR_DROP, "Invalid game folder");
}

int FS_ConditionalRestart() {
    if (!fs_gamedirvar->modified)
        return 0;
    FS_Restart();
    return 1;
}

const char *FS_GetCurrentGameDir(bool emptybase) {
    if (fs_gamedirvar->string[0])
        return fs_gamedirvar->string;
    return emptybase ? "" : BASEGAME;
}
