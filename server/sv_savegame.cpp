// Save games: the chunk file "saves/%s.sav", its writer and its strict
// reader with the run-length coding, the full and automatic save flows, the
// load flow, and the menus' description and picture queries. Keeps the one
// open save file, the coding work block and the load state.
#include "server/sv_savegame.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/md4.h"
#include "common/phrasel_interface.h"
#include "common/zone.h"
#include "server/sv_local.h"

constexpr int SAVEGAME_VERSION = 1;
constexpr int SG_RAW_PICTURE_BYTES = SG_PICTURE_SIZE * SG_PICTURE_SIZE * 4;
constexpr int SG_PICTURE_SLACK = 4096;  // room past the picture's end for the decoder's look-ahead
constexpr int SG_ANY_LENGTH = -1;

constexpr unsigned CHUNK_VER = SG_ChunkId("_VER");
constexpr unsigned CHUNK_COMM = SG_ChunkId("COMM");
constexpr unsigned CHUNK_CMTM = SG_ChunkId("CMTM");
constexpr unsigned CHUNK_SHLN = SG_ChunkId("SHLN");
constexpr unsigned CHUNK_SHOT = SG_ChunkId("SHOT");
constexpr unsigned CHUNK_MPCM = SG_ChunkId("MPCM");
constexpr unsigned CHUNK_CVCN = SG_ChunkId("CVCN");
constexpr unsigned CHUNK_CVAR = SG_ChunkId("CVAR");
constexpr unsigned CHUNK_VALU = SG_ChunkId("VALU");
constexpr unsigned CHUNK_GAME = SG_ChunkId("GAME");
constexpr unsigned CHUNK_TIME = SG_ChunkId("TIME");
constexpr unsigned CHUNK_TIMR = SG_ChunkId("TIMR");
constexpr unsigned CHUNK_CSCN = SG_ChunkId("CSCN");
constexpr unsigned CHUNK_CSIN = SG_ChunkId("CSIN");
constexpr unsigned CHUNK_CSDA = SG_ChunkId("CSDA");

// The carried player values of an autosave and the variables that hold them.
struct sgPlayerChunk_t {
    unsigned id;
    const char *cvar;
};
static const sgPlayerChunk_t sg_playerChunks[] = {
    {SG_ChunkId("CVSV"), "playersave"},
    {SG_ChunkId("AMMO"), "playerammo"},
    {SG_ChunkId("IVTY"), "playerinv"},
    {SG_ChunkId("FPLV"), "playerfplvl"},
};

static fileHandle_t fhSaveGame;
static int sg_bytesLeft;  // unread bytes of the open file, which every chunk length is checked against
static int giSaveGameVersion = -1;
static bool gbSGWriteFailed;
static int qbSGReadIsTestOnly;
SavedGameJustLoaded_e eSavedGameJustLoaded;
int qbLoadTransition;
int qbLoadedByTransition;
int gbAlreadyDoingLoad;
static char saveGameComment[SG_COMMENT_LENGTH];
char sLastSaveFileLoaded[SG_COMMENT_LENGTH];
static byte *gpbCompBlock;
static int giCompBlockSize;

int *get_gbAlreadyDoingLoad() { return &gbAlreadyDoingLoad; }

const char *SG_GetChidText(unsigned chunkId) {
    static char text[5];
    for (int i = 0; i < 4; i++)
        text[i] = static_cast<char>(chunkId >> (24 - 8 * i));
    text[4] = 0;
    return text;
}

const char *SG_AddSavePath(const char *name) {
    static char paths[8][MAX_STRING_CHARS];
    static int index;
    char *path = paths[index];
    index = (index + 1) & 7;
    char copy[MAX_STRING_CHARS];
    Y_strncpyz(copy, name, sizeof(copy));
    for (char *c = copy; *c; c++)
        if (*c == '/')
            *c = '_';
    Com_sprintf(path, MAX_STRING_CHARS, "saves/%s.sav", copy);
    return path;
}

// "^1", the localised failure text with the name in place of its "%s", and a
// line end. The text is the translators': nothing else in it is read as a
// format.
const char *GetString_FailedToOpenSaveGame(const char *fileName, bool open) {
    const char *text = PX_GetString(open ? "MENUS3_FAILED_TO_OPEN_SAVEGAME" : "MENUS3_FAILED_TO_CREATE_SAVEGAME");
    char body[256];
    const char *mark = strstr(text, "%s");
    if (mark) {
        char head[256];
        int headLength = static_cast<int>(mark - text) + 1;
        Y_strncpyz(head, text, headLength < static_cast<int>(sizeof(head)) ? headLength : sizeof(head));
        // Cut to 255 characters, as the text always was.
        snprintf(body, sizeof(body), "%s%s%s", head, fileName, mark + 2);
    } else {
        Y_strncpyz(body, text, sizeof(body));
    }
    static char out[sizeof(body) + 3];
    Com_sprintf(out, sizeof(out), "^1%s\n", body);
    return out;
}

static void SG_FreeCompBlock() {
    if (gpbCompBlock)
        Z_Free(gpbCompBlock);
    gpbCompBlock = nullptr;
    giCompBlockSize = 0;
}

int SG_Close() {
    if (fhSaveGame)
        FS_FCloseFile(fhSaveGame);
    fhSaveGame = 0;
    sg_bytesLeft = 0;
    SG_FreeCompBlock();
    return 1;
}

void SG_Shutdown() {
    SG_Close();
    qbSGReadIsTestOnly = 0;
    eSavedGameJustLoaded = eNO;
    qbLoadedByTransition = 0;
    gbAlreadyDoingLoad = 0;
}

int SG_Version() { return giSaveGameVersion; }

int SG_Write(const void *data, int length) { return FS_Write(data, length, fhSaveGame); }

int SG_ReadBytes(void *data, int length) {
    int got = FS_Read(data, length, fhSaveGame);
    if (got > 0)
        sg_bytesLeft -= got;
    return got;
}

int SG_Seek(long offset, int origin) { return FS_Seek(fhSaveGame, offset, origin); }

// --- Run-length coding -------------------------------------------------------------------

int Compress_RLE(const unsigned char *in, int length, unsigned char *out) {
    int i = 0;
    int o = 0;
    while (i < length) {
        if (i + 1 < length && in[i + 1] == in[i]) {
            int run = 2;
            while (i + run < length && run < 127 && in[i + run] == in[i])
                run++;
            out[o++] = static_cast<unsigned char>(run);
            out[o++] = in[i];
            i += run;
            continue;
        }
        // A literal ends where three equal bytes begin, at the data's end, or
        // after 127 bytes.
        int literal = 1;
        while (i + literal < length && literal < 127) {
            int p = i + literal;
            if (p + 2 < length && in[p] == in[p + 1] && in[p + 1] == in[p + 2])
                break;
            literal++;
        }
        // A full literal whose last byte goes on equal after it leaves that
        // byte, and the equal ones before it, to the run that follows.
        if (literal == 127 && i + 127 < length && in[i + 127] == in[i + 126]) {
            unsigned char last = in[i + 126];
            literal = 126;
            while (literal > 1 && in[i + literal - 1] == last)
                literal--;
        }
        out[o++] = static_cast<unsigned char>(-literal);
        memcpy(out + o, in + i, literal);
        o += literal;
        i += literal;
    }
    return o;
}

bool DeCompress_RLE(unsigned char *out, int length, const unsigned char *in, int packedLength) {
    int o = 0;
    int i = 0;
    while (o < length) {
        if (i >= packedLength)
            return false;
        int count = static_cast<signed char>(in[i++]);
        if (count > 0) {
            if (i >= packedLength || count > length - o)
                return false;
            memset(out + o, in[i++], count);
            o += count;
        } else if (count < 0) {
            count = -count;
            if (count > packedLength - i || count > length - o)
                return false;
            memcpy(out + o, in + i, count);
            i += count;
            o += count;
        }
    }
    return true;
}

bool Verify_RLE(const unsigned char *data, int length, const unsigned char *packed, int packedLength) {
    unsigned char *check = static_cast<unsigned char *>(Z_Malloc(length, TAG_TEMP_WORKSPACE));
    bool same = DeCompress_RLE(check, length, packed, packedLength) && !memcmp(check, data, length);
    Z_Free(check);
    return same;
}

int CompressMem(const unsigned char *data, int length, unsigned char *&packed) {
    if (!sv_compress_saved_games->integer || length < 1)
        return -1;
    if (length > INT_MAX / 2)
        return -1;
    if (giCompBlockSize < length * 2) {
        SG_FreeCompBlock();
        giCompBlockSize = length * 2;
        gpbCompBlock = static_cast<byte *>(Z_Malloc(giCompBlockSize, TAG_TEMP_WORKSPACE));
    }
    int packedLength = Compress_RLE(data, length, gpbCompBlock);
    if (packedLength >= length || !Verify_RLE(data, length, gpbCompBlock, packedLength))
        return -1;
    packed = gpbCompBlock;
    return packedLength;
}

// --- Chunks ------------------------------------------------------------------------------

int SG_Append(unsigned chunkId, const void *data, int length) {
    Com_DPrintf("Attempting write of chunk %s length %d\n", SG_GetChidText(chunkId), length);
    if (sv_testsave->integer)
        return 1;
    bool whole = false;
    if (fhSaveGame && length >= 0) {
        unsigned checksum = Com_BlockChecksum(data, length);
        int written = FS_Write(&chunkId, 4, fhSaveGame);
        unsigned char *packed = nullptr;
        int packedLength = CompressMem(static_cast<const unsigned char *>(data), length, packed);
        if (packedLength != -1) {
            int coded = -length;
            written += FS_Write(&coded, 4, fhSaveGame);
            written += FS_Write(&packedLength, 4, fhSaveGame);
            written += FS_Write(packed, packedLength, fhSaveGame);
            written += FS_Write(&checksum, 4, fhSaveGame);
            whole = written == packedLength + 16;
        } else {
            written += FS_Write(&length, 4, fhSaveGame);
            written += FS_Write(data, length, fhSaveGame);
            written += FS_Write(&checksum, 4, fhSaveGame);
            whole = written == length + 12;
        }
    }
    if (!whole) {
        Com_Printf("^1Failed to write %s chunk\n", SG_GetChidText(chunkId));
        gbSGWriteFailed = true;
        return 0;
    }
    return 1;
}

// The read of a chunk that cannot be taken: 0 in test-only mode, else a drop
// error with the text. A buffer the read allocated goes first.
static int SG_ReadFailed(void *owned, const char *fmt, const char *a, const char *b = "") {
    if (owned)
        Z_Free(owned);
    if (qbSGReadIsTestOnly)
        return 0;
    char first[5], second[5];
    Y_strncpyz(first, a, sizeof(first));
    Y_strncpyz(second, b, sizeof(second));
    Com_Error(ERR_DROP, fmt, first, second);
    return 0;
}

// Reads 4 bytes that the caller has already found within the file.
static bool SG_ReadWord(void *word) { return SG_ReadBytes(word, 4) == 4; }

// The next chunk, which must carry this id and, unless length is
// SG_ANY_LENGTH, that length. Every length from the file is checked against
// the bytes left before anything is allocated. An optional read leaves a
// chunk of another id where it is and answers 0.
static int SG_ReadChunk(unsigned chunkId, void *buffer, int length, void **allocated, bool optional) {
    Com_DPrintf("Attempting read of chunk %s length %d\n", SG_GetChidText(chunkId), length);
    char wanted[5];
    Y_strncpyz(wanted, SG_GetChidText(chunkId), sizeof(wanted));
    if (allocated)
        *allocated = nullptr;
    // An optional chunk at the file's end is one that is not there.
    if (optional && fhSaveGame && sg_bytesLeft == 0)
        return 0;
    if (!fhSaveGame || sg_bytesLeft < 8)
        return SG_ReadFailed(nullptr, "Error during loading chunk %s", wanted);

    unsigned fileId;
    int lengthField;
    if (!SG_ReadWord(&fileId) || !SG_ReadWord(&lengthField))
        return SG_ReadFailed(nullptr, "Error during loading chunk %s", wanted);
    if (fileId != chunkId) {
        if (optional) {
            SG_Seek(-8, FS_SEEK_CUR);
            sg_bytesLeft += 8;
            return 0;
        }
        char found[5];
        Y_strncpyz(found, SG_GetChidText(fileId), sizeof(found));
        return SG_ReadFailed(nullptr, "Loaded chunk ID (%s) does not match requested chunk ID (%s)", found, wanted);
    }
    if (lengthField == INT_MIN)
        return SG_ReadFailed(nullptr, "Error during loading chunk %s", wanted);
    const bool coded = lengthField < 0;
    const int dataLength = coded ? -lengthField : lengthField;
    if (length != SG_ANY_LENGTH && length != dataLength)
        return SG_ReadFailed(nullptr, "Loaded chunk (%s) has different length than requested", wanted);

    int packedLength = 0;
    if (coded) {
        if (sg_bytesLeft < 4 || !SG_ReadWord(&packedLength))
            return SG_ReadFailed(nullptr, "Error during loading chunk %s", wanted);
        // A packet of two bytes gives at most 127: a longer claim is damage.
        if (packedLength < 0 || packedLength > sg_bytesLeft - 4 ||
            dataLength > (static_cast<long long>(packedLength) + 1) / 2 * 127)
            return SG_ReadFailed(nullptr, "Error during loading chunk %s", wanted);
    } else if (dataLength > sg_bytesLeft - 4) {
        return SG_ReadFailed(nullptr, "Error during loading chunk %s", wanted);
    }

    void *owned = nullptr;
    if (!buffer) {
        owned = Z_Malloc(dataLength, TAG_SAVEGAME);
        buffer = owned;
    }
    bool whole;
    if (coded) {
        byte *packed = static_cast<byte *>(Z_Malloc(packedLength, TAG_SAVEGAME));
        whole = SG_ReadBytes(packed, packedLength) == packedLength &&
                DeCompress_RLE(static_cast<byte *>(buffer), dataLength, packed, packedLength);
        Z_Free(packed);
    } else {
        whole = SG_ReadBytes(buffer, dataLength) == dataLength;
    }
    unsigned checksum;
    whole = whole && SG_ReadWord(&checksum);
    if (!whole)
        return SG_ReadFailed(owned, "Error during loading chunk %s", wanted);
    if (checksum != Com_BlockChecksum(buffer, dataLength))
        return SG_ReadFailed(owned, "Failed checksum check for chunk", wanted);

    if (owned) {
        if (allocated)
            *allocated = owned;
        else
            Z_Free(owned);
    }
    return dataLength;
}

// The import slots' reads: a length of 0 takes a chunk of any length, which
// only a read that allocates or drops the data can hold; into a buffer of the
// caller's the length is that buffer's size, which the chunk must match.
static int SG_ReadChecked(unsigned chunkId, void *buffer, int length, void **allocated, bool optional) {
    if (length < 0 || (length == 0 && buffer))
        Com_Error(ERR_DROP, "SG_Read: chunk %s asked for into a buffer of %d bytes", SG_GetChidText(chunkId), length);
    return SG_ReadChunk(chunkId, buffer, length ? length : SG_ANY_LENGTH, allocated, optional);
}

int SG_Read(unsigned chunkId, void *buffer, int length, void **allocated) {
    return SG_ReadChecked(chunkId, buffer, length, allocated, false);
}

int SG_ReadOptional(unsigned chunkId, void *buffer, int length, void **allocated) {
    return SG_ReadChecked(chunkId, buffer, length, allocated, true);
}

// A text chunk of any length, terminated, cut to the buffer's size; false
// when the read failed in test-only mode. The chunk's own block is gone
// before the next read, so a drop there leaves nothing behind.
static bool SG_ReadString(unsigned chunkId, char *text, int size) {
    void *data = nullptr;
    int length = SG_ReadChunk(chunkId, nullptr, SG_ANY_LENGTH, &data, false);
    text[0] = 0;
    if (!data)
        return false;
    int kept = length < size - 1 ? length : size - 1;
    memcpy(text, data, kept);
    text[kept] = 0;
    Z_Free(data);
    return true;
}

// A fixed-size text chunk into a buffer one byte longer, terminated.
static int SG_ReadText(unsigned chunkId, char *text, int length) {
    int got = SG_ReadChunk(chunkId, text, length, nullptr, false);
    text[length] = 0;
    return got;
}

static int SG_ReadInt(unsigned chunkId, int *value) {
    return SG_ReadChunk(chunkId, value, sizeof(int), nullptr, false);
}

// --- Opening -----------------------------------------------------------------------------

int SG_Open(const char *name) {
    if (!name)
        return 0;
    SG_Close();
    const char *path = SG_AddSavePath(name);
    int length = FS_FOpenFileRead(path, &fhSaveGame, 1);
    if (!fhSaveGame || length < 0) {
        fhSaveGame = 0;
        Com_DPrintf("%s", GetString_FailedToOpenSaveGame(path, true));
        return 0;
    }
    sg_bytesLeft = length;
    giSaveGameVersion = -1;
    SG_ReadInt(CHUNK_VER, &giSaveGameVersion);
    if (giSaveGameVersion != SAVEGAME_VERSION) {
        SG_Close();
        Com_Printf("^1File \"%s\" has version # %d (expecting %d)\n", name, giSaveGameVersion, SAVEGAME_VERSION);
        return 0;
    }
    return 1;
}

// --- Pictures ----------------------------------------------------------------------------

// The JPEG of 512 x 512 RGB pixels (bottom row first) in the block; its
// length, 0 when there is no coder or it failed.
static int SG_EncodePicture(byte *block, byte *pixels) {
    if (!re.SaveJPGToBuffer)
        return 0;
    return re.SaveJPGToBuffer(block, SG_PICTURE_BUFFER, 95, SG_PICTURE_SIZE, SG_PICTURE_SIZE, pixels, 0);
}

static void SG_WritePicture(byte *pixels) {
    byte *block = static_cast<byte *>(Z_Malloc(SG_PICTURE_BUFFER, TAG_TEMP_WORKSPACE));
    int length = SG_EncodePicture(block, pixels);
    SG_Append(CHUNK_SHLN, &length, sizeof(length));
    SG_Append(CHUNK_SHOT, block, length);
    Z_Free(block);
}

// The picture of an autosave: the level shot of the map when there is one,
// else the save screenshot.
static void SG_WriteLevelShot(const char *mapName) {
    byte *raw = static_cast<byte *>(Z_Malloc(SG_RAW_PICTURE_BYTES, TAG_TEMP_WORKSPACE));
    int width = SG_PICTURE_SIZE, height = SG_PICTURE_SIZE;
    byte *pixels = nullptr;
    if (re.TempRawImage_ReadFromFile)
        pixels = SCR_TempRawImage_ReadFromFile(va("levelshots/%s.tga", mapName), &width, &height, raw, 1);
    if (pixels && width == SG_PICTURE_SIZE && height == SG_PICTURE_SIZE) {
        if (pixels != raw)
            memcpy(raw, pixels, SG_RAW_PICTURE_BYTES);
        for (int i = 0; i < SG_PICTURE_SIZE * SG_PICTURE_SIZE; i++)
            memmove(raw + i * 3, raw + i * 4, 3);
        pixels = raw;
    } else {
        pixels = SCR_GetScreenshot(nullptr);
    }
    SG_WritePicture(pixels);
    if (re.TempRawImage_CleanUp)
        SCR_TempRawImage_CleanUp();
    Z_Free(raw);
}

// "SHLN" and "SHOT": 1 when the picture decodes to 512 x 512, then copied to
// the pixels when given and, with the flag, shown while the level loads.
static int SG_ReadScreenshot(int setAsLoadingScreen, void *pixels) {
    int length = 0;
    if (!SG_ReadInt(CHUNK_SHLN, &length))
        return 0;
    if (length < 0 || length > SG_PICTURE_BUFFER)
        return SG_ReadFailed(nullptr, "Error during loading chunk %s", "SHLN");
    byte *block = static_cast<byte *>(Z_Malloc(length + SG_PICTURE_SLACK, TAG_TEMP_WORKSPACE, 1));
    int result = 0;
    try {
        if (SG_ReadChunk(CHUNK_SHOT, block, length, nullptr, false) == length && length > 0 && re.LoadJPGFromBuffer) {
            byte *decoded = nullptr;
            int width = 0, height = 0;
            re.LoadJPGFromBuffer(block, length, &decoded, &width, &height);
            if (decoded && width == SG_PICTURE_SIZE && height == SG_PICTURE_SIZE) {
                if (pixels)
                    memcpy(pixels, decoded, SG_RAW_PICTURE_BYTES);
                if (setAsLoadingScreen)
                    SCR_SetScreenshot(decoded, width, height);
                result = 1;
            }
            if (decoded)
                Z_Free(decoded);
        }
    } catch (...) {
        Z_Free(block);
        throw;
    }
    Z_Free(block);
    return result;
}

// --- Console variables and configstrings -------------------------------------------------

static bool SG_SavedVariable(int flags) { return (flags & (CVAR_USER_INFO | CVAR_SAVE_GAME)) != 0; }

static void SG_WriteCvars() {
    int count = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (SG_SavedVariable(var->flags))
            count++;
    SG_Append(CHUNK_CVCN, &count, sizeof(count));
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (!SG_SavedVariable(var->flags))
            continue;
        SG_Append(CHUNK_CVAR, var->name, static_cast<int>(strlen(var->name)) + 1);
        SG_Append(CHUNK_VALU, var->string, static_cast<int>(strlen(var->string)) + 1);
    }
}

// A loaded pair sets only a variable that a save carries, or a new one; the
// variable's own protection (read-only, cheats) still holds.
static void SG_ReadCvars() {
    int count = 0;
    SG_ReadInt(CHUNK_CVCN, &count);
    if (count < 0)
        SG_ReadFailed(nullptr, "Error during loading chunk %s", "CVCN");
    for (int i = 0; i < count; i++) {
        char name[MAX_STRING_CHARS];
        char value[MAX_STRING_CHARS];
        if (!SG_ReadString(CHUNK_CVAR, name, sizeof(name)) || !SG_ReadString(CHUNK_VALU, value, sizeof(value)))
            return;
        int flags = Cvar_Flags(name);
        if (flags == CVAR_NONEXISTENT || SG_SavedVariable(flags))
            Cvar_Set2(name, value, 0);
    }
}

static void SG_WriteConfigstrings() {
    int count = 0;
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
        if (i != CS_SYSTEMINFO && sv.configstrings[i] && sv.configstrings[i][0])
            count++;
    SG_Append(CHUNK_CSCN, &count, sizeof(count));
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (i == CS_SYSTEMINFO || !sv.configstrings[i] || !sv.configstrings[i][0])
            continue;
        SG_Append(CHUNK_CSIN, &i, sizeof(i));
        SG_Append(CHUNK_CSDA, sv.configstrings[i], static_cast<int>(strlen(sv.configstrings[i])) + 1);
    }
}

static void SG_ReadConfigstrings() {
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++)
        if (i != CS_SYSTEMINFO)
            SV_SetConfigstring(i, "");
    int count = 0;
    SG_ReadInt(CHUNK_CSCN, &count);
    Com_DPrintf("Reading %d configstrings...\n", count);
    if (count < 0 || count > MAX_CONFIGSTRINGS)
        SG_ReadFailed(nullptr, "Error during loading chunk %s", "CSCN");
    for (int i = 0; i < count; i++) {
        int index = -1;
        SG_ReadInt(CHUNK_CSIN, &index);
        if (index < 0 || index >= MAX_CONFIGSTRINGS || index == CS_SYSTEMINFO)
            SG_ReadFailed(nullptr, "Error during loading chunk %s", "CSIN");
        static char text[MAX_GAMESTATE_CHARS];
        SG_ReadString(CHUNK_CSDA, text, sizeof(text));
        Com_DPrintf("Cfg str %d = %s\n", index, text);
        SV_SetConfigstring(index, text);
    }
}

// --- The description and the checks ------------------------------------------------------

void SG_StoreSaveGameComment(const char *text) {
    if (!text) {
        saveGameComment[0] = 0;
        return;
    }
    int length = 0;
    while (length < SG_COMMENT_LENGTH - 1 && text[length])
        length++;
    memcpy(saveGameComment, text, length);
    memset(saveGameComment + length, 0, SG_COMMENT_LENGTH - length);
}

// The player of the level as it stands now (not as the last snapshot showed it).
static const playerState_s *SG_PlayerState() {
    if (!svs.clients || !svs.clients->gentity)
        return nullptr;
    return svs.clients->gentity->client;
}

int SG_GameAllowedToSaveHere(int flag) {
    if (flag)
        return ge && ge->GameAllowedToSaveHere ? ge->GameAllowedToSaveHere(flag) : flag;
    if (!Cvar_VariableIntegerValue("sv_running") || CL_IsRunningInGameCinematic() || sv.state != SS_GAME)
        return 0;
    cvar_t *mapname = Cvar_FindVar("mapname");
    if (!mapname || mapname->string[0] == '_')
        return 0;
    const playerState_s *ps = SG_PlayerState();
    if (!ps || ps->stats[0] <= 0)
        return 0;
    return ge && ge->GameAllowedToSaveHere ? ge->GameAllowedToSaveHere(0) : 0;
}

// sv_testsave is off while a save is written or read, whatever the exit.
struct sgTestSaveSuspended_t {
    int saved;
    sgTestSaveSuspended_t() : saved(sv_testsave->integer) { sv_testsave->integer = 0; }
    ~sgTestSaveSuspended_t() { sv_testsave->integer = saved; }
};

// --- Saving ------------------------------------------------------------------------------

static void SG_WriteComment(const char *text) {
    char comment[SG_COMMENT_LENGTH] = {};
    Y_strncpyz(comment, text, sizeof(comment));
    SG_Append(CHUNK_COMM, comment, sizeof(comment));
    int now = static_cast<int>(time(nullptr));
    SG_Append(CHUNK_CMTM, &now, sizeof(now));
    Com_DPrintf("Saving: current (%s)\n", comment);
}

int SG_WriteSavegame(const char *name, int autosave) {
    if (!autosave && !SG_GameAllowedToSaveHere(0))
        return 0;
    sgTestSaveSuspended_t suspended;

    char mapName[SG_COMMENT_LENGTH] = {};
    Y_strncpyz(mapName, Info_ValueForKey(sv.configstrings[CS_SERVERINFO], "mapname"), sizeof(mapName));
    if (!strcmp(name, "quik"))
        Com_sprintf(saveGameComment, sizeof(saveGameComment), "--> %s <--", mapName);

    gbSGWriteFailed = false;
    SG_Close();
    const char *currentPath = SG_AddSavePath("current");
    SG_WipeSavegame("current");
    fhSaveGame = FS_FOpenFileWrite(currentPath, 1);
    if (!fhSaveGame) {
        Com_Printf("%s", GetString_FailedToOpenSaveGame(currentPath, false));
        Com_Printf("%s", GetString_FailedToOpenSaveGame("current", false));
        SG_WipeSavegame("current");
        return 0;
    }

    int version = SAVEGAME_VERSION;
    SG_Append(CHUNK_VER, &version, sizeof(version));
    char comment[SG_COMMENT_LENGTH];
    if (!autosave && saveGameComment[0])
        Y_strncpyz(comment, saveGameComment, sizeof(comment));
    else
        Com_sprintf(comment, sizeof(comment), "---> %s", mapName);
    SG_WriteComment(comment);
    if (autosave) {
        SG_WriteLevelShot(mapName);
    } else {
        SG_WritePicture(SCR_GetScreenshot(nullptr));
        if (re.TempRawImage_CleanUp)
            SCR_TempRawImage_CleanUp();
    }
    SG_Append(CHUNK_MPCM, mapName, sizeof(mapName));
    SG_WriteCvars();
    SG_Append(CHUNK_GAME, &autosave, sizeof(autosave));
    if (!autosave) {
        SG_Append(CHUNK_TIME, &sv.time, sizeof(sv.time));
        SG_Append(CHUNK_TIMR, &sv.timeResidual, sizeof(sv.timeResidual));
        CM_WritePortalState();
        SG_WriteConfigstrings();
    } else {
        SV_Player_EndOfLevelSave();
        for (const sgPlayerChunk_t &chunk : sg_playerChunks) {
            char text[SG_PLAYER_TEXT_LENGTH] = {};
            Cvar_VariableStringBuffer(chunk.cvar, text, sizeof(text));
            SG_Append(chunk.id, text, sizeof(text));
        }
    }
    if (ge && ge->WriteLevel)
        ge->WriteLevel(autosave);
    // The stream still buffers the last chunks: only a flush, a sync and a
    // clean close tell that the whole file is on the disk.
    if (!FS_FinishFile(fhSaveGame))
        gbSGWriteFailed = true;
    fhSaveGame = 0;
    SG_Close();

    if (gbSGWriteFailed) {
        Com_Printf("%s", GetString_FailedToOpenSaveGame("current", false));
        SG_WipeSavegame("current");
        return 0;
    }
    // Written whole under "current" first: the old save stays until the
    // move replaces it in one step.
    const char *target = SG_AddSavePath(name);
    if (!FS_MoveUserGenFile(currentPath, target)) {
        Com_Printf("^1Error during savegame-rename. Check \"%s\" for write-protect or disk full!\n", target);
        SG_WipeSavegame("current");
        return 0;
    }
    return 1;
}

void SG_TestSave() {
    if (!sv_testsave->integer || sv.state != SS_GAME || !ge)
        return;
    int game = 0;
    SG_Append(CHUNK_GAME, &game, sizeof(game));
    if (ge->WriteLevel)
        ge->WriteLevel(0);
}

// The error handler wipes "current" at every drop, also one raised before
// the file system has started.
int SG_WipeSavegame(const char *name) {
    if (!FS_Initialized())
        return -1;
    return FS_DeleteUserGenFile(SG_AddSavePath(name));
}

// --- Loading -----------------------------------------------------------------------------

// A clock of the level as a played level holds it, else a drop naming the
// chunk: a time from far outside would run millions of game frames at once,
// overflow the residual, or take the level time back behind the client.
static void SG_ReadTime(unsigned chunkId, int *time, int least, int most) {
    int value = 0;
    SG_ReadInt(chunkId, &value);
    if (value < least || value > most)
        SG_ReadFailed(nullptr, "Error during loading chunk %s", SG_GetChidText(chunkId));
    *time = value;
}

int SG_ReadSavegame(const char *name) {
    sgTestSaveSuspended_t suspended;
    Cvar_Set("cg_missionstatusscreen", "0");
    char saveName[SG_COMMENT_LENGTH];
    Y_strncpyz(saveName, name, sizeof(saveName));
    if (!SG_Open(saveName)) {
        Com_Printf("%s", GetString_FailedToOpenSaveGame(saveName, true));
        return 0;
    }
    if (strcmp(saveName, sLastSaveFileLoaded) != 0)
        Y_strncpyz(sLastSaveFileLoaded, saveName, sizeof(sLastSaveFileLoaded));

    char comment[SG_COMMENT_LENGTH + 1];
    SG_ReadText(CHUNK_COMM, comment, SG_COMMENT_LENGTH);
    Com_DPrintf("Reading: %s\n", comment);
    SG_ReadChunk(CHUNK_CMTM, nullptr, sizeof(int), nullptr, false);
    SG_ReadScreenshot(1, nullptr);
    char mapName[SG_COMMENT_LENGTH + 1];
    SG_ReadText(CHUNK_MPCM, mapName, SG_COMMENT_LENGTH);
    SG_ReadCvars();
    int game = 0;
    SG_ReadInt(CHUNK_GAME, &game);

    qbLoadedByTransition = qbLoadTransition;
    if (game) {
        for (const sgPlayerChunk_t &chunk : sg_playerChunks) {
            char text[SG_PLAYER_TEXT_LENGTH + 1];
            SG_ReadText(chunk.id, text, SG_PLAYER_TEXT_LENGTH);
            Cvar_Set(chunk.cvar, text);
        }
        eSavedGameJustLoaded = eAUTO;
        SV_SpawnServer(mapName, 0, 1);
    } else {
        eSavedGameJustLoaded = eFULL;
        SV_SpawnServer(mapName, 0, 0);
        SG_ReadTime(CHUNK_TIME, &sv.time, SV_LEVEL_START_TIME, LEVEL_TIME_LIMIT);
        SG_ReadTime(CHUNK_TIMR, &sv.timeResidual, 0, SV_MAX_FRAME_MSEC - 1);
        CM_ReadPortalState();
        SG_ReadConfigstrings();
    }
    if (ge && ge->ReadLevel)
        ge->ReadLevel(game, qbLoadTransition);
    SG_Close();
    return 1;
}

int SV_TryLoadTransition(const char *mapName) {
    char name[MAX_QPATH];
    Com_sprintf(name, sizeof(name), "hub/%s", mapName);
    Com_Printf("^5Restoring game \"%s\"...\n", name);
    if (!SG_ReadSavegame(name))
        return 0;
    Com_Printf("^5Done.\n");
    return 1;
}

// --- The menus' queries ------------------------------------------------------------------

// Runs a query in test-only mode, where a damaged file answers 0, on a file
// of its own: a save being read or written (the menus may ask while the
// screen is drawn) keeps its place. The query's file is closed and the mode
// ends whatever the way out.
template <typename Query>
static int SG_TestOnly(Query query) {
    const fileHandle_t open = fhSaveGame;
    const int bytesLeft = sg_bytesLeft;
    const int version = giSaveGameVersion;
    byte *const compBlock = gpbCompBlock;
    const int compBlockSize = giCompBlockSize;
    fhSaveGame = 0;
    gpbCompBlock = nullptr;
    giCompBlockSize = 0;
    auto restore = [&] {
        SG_Close();
        qbSGReadIsTestOnly = 0;
        fhSaveGame = open;
        sg_bytesLeft = bytesLeft;
        giSaveGameVersion = version;
        gpbCompBlock = compBlock;
        giCompBlockSize = compBlockSize;
    };
    qbSGReadIsTestOnly = 1;
    int result = 0;
    try {
        result = query();
    } catch (...) {
        // The error has shut the save code down: the other file goes too.
        restore();
        SG_Close();
        throw;
    }
    restore();
    return result;
}

int SG_GetSaveGameComment(const char *name, char *comment, char *mapName) {
    return SG_TestOnly([&] {
        if (!SG_Open(name))
            return 0;
        char text[SG_COMMENT_LENGTH + 1];
        if (!SG_ReadText(CHUNK_COMM, text, SG_COMMENT_LENGTH))
            return 0;
        if (comment)
            Y_strncpyz(comment, text, SG_COMMENT_LENGTH);
        int saved = 0;
        if (!SG_ReadInt(CHUNK_CMTM, &saved))
            return 0;
        int length = 0;
        if (!SG_ReadInt(CHUNK_SHLN, &length) || length < 0 || length > SG_PICTURE_BUFFER ||
            SG_ReadChunk(CHUNK_SHOT, nullptr, length, nullptr, false) != length)
            return 0;
        if (!SG_ReadText(CHUNK_MPCM, text, SG_COMMENT_LENGTH))
            return 0;
        if (mapName)
            Y_strncpyz(mapName, text, SG_COMMENT_LENGTH);
        return saved;
    });
}

int SG_GetSaveImage(const char *name, void *pixels) {
    return SG_TestOnly([&] {
        if (!SG_Open(name))
            return 0;
        if (!SG_ReadChunk(CHUNK_COMM, nullptr, SG_ANY_LENGTH, nullptr, false) || !SG_ReadInt(CHUNK_CMTM, nullptr))
            return 0;
        return SG_ReadScreenshot(0, pixels);
    });
}
