// MP3 files as sounds: validation, unpacking and the voices kept compressed;
// a channel's decode window over its stream; playing time and seeking of
// music streams; the 128-byte volume tag at the end of a file and the
// "mp3_calcvols" command that writes it.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/common.h"
#include "common/files.h"
#include "common/zone.h"
#include "sound/snd_local.h"

// Measures, unpacks and streams MP3 data through the C_MP3 decoder calls, which return an error
// text or null. A sound that saves enough memory stays compressed: its stream header, set up once,
// is the master that a rewind copies into a channel, and the channel then decodes forward into its
// own sliding window, from which samples are served. Playing time and seeking rest on the time
// fields of that same header, so these must be filled before a seek. The console command scans
// folders recursively, measures each file that needs it and writes the result to the tag that the
// stream setup reads back.
static cvar_t *s_mp3overhead;

// The volume tag: an ID3 version 1.1 block of 128 bytes at the very end.
constexpr int TAG_BYTES = 128;
// Offsets count from the start of the tag, after its three marker letters. The fields adjoin:
// title 3 to 32, artist 33 to 62, album 63 to 92, year 93 to 96, comment 97 to 124. The last three
// bytes of the 128 belong to no field here.
constexpr int TAG_TITLE = 3, TAG_TITLE_BYTES = 30;
constexpr int TAG_ARTIST = 33, TAG_ARTIST_BYTES = 30;
constexpr int TAG_ALBUM = 63, TAG_ALBUM_BYTES = 30;
constexpr int TAG_YEAR = 93, TAG_YEAR_BYTES = 4;
constexpr int TAG_COMMENT = 97, TAG_COMMENT_BYTES = 28;
static const char sKEY_UNCOMP[] = "#UNCOMP";
static const char sKEY_MAXVOL[] = "#MAXVOL";
// Both keys must have exactly this many characters. They are compared without their terminator,
// and the value is taken to start right behind them.
constexpr int KEY_LENGTH = 7;

// Window movement: past 37,500 valid bytes the first 12,500 are dropped. A
// request must end within 20,392 bytes of its start for its start to stay in
// the window, so larger requests are served in pieces of this many bytes.
constexpr int WINDOW_DROP_AT = 37500;
constexpr int WINDOW_DROP_BYTES = 12500;
// A multiple of four, so a piece never splits a 16-bit stereo pair. The limit follows from the
// drop: a decode of 4608 bytes (1152 stereo samples) that passes 37,500 began above 32,892, and
// the unmet request ended beyond that, so a start at most 20,392 bytes earlier lies past the
// 12,500 bytes dropped.
constexpr int WINDOW_REQUEST_BYTES = 20000;

// --- The decoder's one-shot functions, with the file name in every message ---------

int MP3_IsValid(const char *filename, void *data, int size, int stereo) {
    if (const char *error = C_MP3_IsValid(data, size, stereo)) {
        Com_Printf("^1%s(%s)\n", error, filename);
        return 0;
    }
    return 1;
}

// Zero stands for failure as well as for an empty result, so callers test for it before they use
// the size. The unnamed parameter is ignored.
int MP3_GetUnpackedSize(const char *filename, void *data, int size, int, int stereo) {
    int unpacked = 0;
    if (const char *error = C_MP3_GetUnpackedSize(data, size, &unpacked, stereo)) {
        Com_Printf("^1%s\n(File: %s)\n", error, filename);
        return 0;
    }
    return unpacked;
}

int MP3_UnpackRawPCM(const char *filename, void *data, int size, byte *buffer, int capacity, int stereo) {
    // The decoder writes as much as the file decodes to; measure first so
    // that it never writes past the caller's buffer.
    int unpacked = MP3_GetUnpackedSize(filename, data, size, 0, stereo);
    // A buffer that is too small gives 0 without a message of its own; only decoder errors are
    // printed.
    if (unpacked <= 0 || unpacked > capacity)
        return 0;
    if (const char *error = C_MP3_UnpackRawPCM(data, size, &unpacked, buffer, stereo)) {
        Com_Printf("^1%s\n(File: %s)\n", error, filename);
        return 0;
    }
    return unpacked;
}

int MP3_FakeUpWAVInfo(const char *filename, void *data, int size, int unpackedSize, int &format, int &rate, int &width,
                      int &channels, int &samples, int &dataofs, int stereo) {
    if (const char *error = C_MP3_GetHeaderData(data, size, &rate, &width, &channels, stereo)) {
        Com_Printf("^1%s\n(File: %s)\n", error, filename);
        return 0;
    }
    format = 1;
    dataofs = 0;
    // Counts single values, not stereo pairs: 40,000 bytes at width 2 give 20,000 whatever the
    // channel count. A width of 0 gives 0 instead of a division by zero.
    samples = width > 0 ? unpackedSize / width : 0;
    return 1;
}

// --- The volume tag ----------------------------------------------------------------

static bool HasKey(const byte *tag, int offset, const char *key) { return !memcmp(tag + offset, key, KEY_LENGTH); }

// The value behind a key, read from a terminated copy of its field.
static std::string FieldValue(const byte *tag, int offset, int bytes) {
    // A value may fill its field to the last byte with no terminator, so atoi or atof on the tag
    // itself could read on into the next field. Going through c_str() then cuts the copy at its
    // first zero byte.
    std::string field(reinterpret_cast<const char *>(tag + offset + KEY_LENGTH), bytes - KEY_LENGTH);
    return field.c_str();
}

// Returns 1 only when both keys are present, but each output is filled as soon as its own key is
// found. An output whose key is missing keeps what the caller put there, so callers can preset a
// default. tagOut is set for any block that starts with the marker, even one without the keys,
// which lets the writer replace a foreign tag instead of adding a second one.
int MP3_ReadSpecialTagInfo(byte *data, int size, byte **tagOut, int *uncompressedOut, float *maxVolOut) {
    if (tagOut)
        *tagOut = nullptr;
    // A file shorter than the tag has none.
    if (size < TAG_BYTES)
        return 0;
    byte *tag = data + size - TAG_BYTES;
    if (memcmp(tag, "TAG", 3))
        return 0;
    if (tagOut)
        *tagOut = tag;
    bool maxVol = HasKey(tag, TAG_COMMENT, sKEY_MAXVOL);
    bool uncomp = HasKey(tag, TAG_ALBUM, sKEY_UNCOMP);
    if (maxVol && maxVolOut)
        *maxVolOut = static_cast<float>(atof(FieldValue(tag, TAG_COMMENT, TAG_COMMENT_BYTES).c_str()));
    if (uncomp && uncompressedOut)
        *uncompressedOut = atoi(FieldValue(tag, TAG_ALBUM, TAG_ALBUM_BYTES).c_str());
    return maxVol && uncomp;
}

// Must run before any voice is loaded: while the pointer is null, MP3Stream_InitFromFile refuses
// every file.
void MP3_InitCvars() { s_mp3overhead = Cvar_Get("s_mp3overhead", "31756", CVAR_ARCHIVE); }

// --- Voices kept compressed ----------------------------------------------------------

int MP3Stream_InitFromFile(sfx_t *sfx, byte *data, int size, const char *filename, int unpackedSize, int stereo) {
    // Staying compressed must save more than the overhead. With the default of 31,756, a
    // 20,000-byte file has to unpack to more than 51,756 bytes. The sum is 64-bit so that a large
    // size or setting cannot overflow, and a refusal here leaves the sound untouched.
    if (!s_mp3overhead || static_cast<int64_t>(size) + s_mp3overhead->integer >= unpackedSize)
        return 0;

    // Stays in force when the file has no volume key, because the tag reader then does not write
    // to it.
    float maxVol = 128.0f;
    MP3_ReadSpecialTagInfo(data, size, nullptr, nullptr, &maxVol);
    sfx->fVolRange = maxVol;

    // The stream decodes at the output rate: half or a quarter of 44.1 kHz.
    int divisor = dma.speed > 0 ? 44100 / dma.speed : 1;
    // An output rate above 44,100 makes the integer division 0, which would then divide the length
    // by zero.
    if (divisor < 1)
        divisor = 1;
    sfx->eSoundCompressionMethod = ct_MP3;
    // unpackedSize is in bytes at the file's rate. For example, 176,400 bytes are 88,200 values;
    // at 22,050 Hz the divisor 2 leaves 44,100, and stereo halves that to 22,050 sample pairs.
    sfx->iSoundLengthInSamples = (unpackedSize / 2) / divisor;
    if (stereo)
        sfx->iSoundLengthInSamples /= 2;

    // The stream goes on reading the compressed bytes during playback, so the sound needs its own
    // copy, and the decoder is set up on that copy rather than on the caller's buffer.
    sfx->pSoundData = static_cast<short *>(SND_malloc(size, sfx));
    memcpy(sfx->pSoundData, data, size);

    MP3STREAM stream;
    memset(&stream, 0, sizeof(stream));
    if (const char *error = C_MP3Stream_DecodeInit(&stream, sfx->pSoundData, size, dma.speed, 16, stereo)) {
        Com_Printf("^3File \"%s\": %s\n", filename, error);
        // Undo the compressed setup, so that after a return of 0 the sound neither points to freed
        // memory nor claims a length.
        Z_Free(sfx->pSoundData);
        sfx->pSoundData = nullptr;
        sfx->eSoundCompressionMethod = ct_16;
        sfx->iSoundLengthInSamples = 0;
        return 0;
    }
    stream.src = reinterpret_cast<const byte *>(sfx->pSoundData);
    sfx->pMP3StreamHeader = static_cast<MP3STREAM *>(Z_Malloc(sizeof(MP3STREAM), TAG_SND_MP3STREAMHDR, 0));
    *sfx->pMP3StreamHeader = stream;
    return 1;
}

// --- The decode window -------------------------------------------------------------

// One request of at most WINDOW_REQUEST_BYTES.
static int GetSamplesFromWindow(channel_t *ch, int64_t startByte, int wantedBytes, byte *dest) {
    // The window holds decoded bytes from WindowPos up to WindowPos + WritePos and only moves
    // forward. A start before it has been dropped, so the caller gets silence and 0 until the
    // channel is rewound.
    if (startByte < ch->iMP3SlidingDecodeWindowPos) {
        memset(dest, 0, wantedBytes);
        return 0;
    }
    const int64_t wantedEnd = startByte + wantedBytes;
    while (wantedEnd > static_cast<int64_t>(ch->iMP3SlidingDecodeWindowPos) + ch->iMP3SlidingDecodeWritePos) {
        ch->MP3StreamHeader.user_word = 0;
        int produced = C_MP3Stream_Decode(&ch->MP3StreamHeader, 0);
        if (produced <= 0) {
            // The end: what the stream did not produce is silence.
            memset(ch->MP3SlidingDecodeBuffer + ch->iMP3SlidingDecodeWritePos, 0,
                   MP3_WINDOW_BYTES - ch->iMP3SlidingDecodeWritePos);
            memset(dest, 0, wantedBytes);
            int64_t at = startByte - ch->iMP3SlidingDecodeWindowPos;
            // Hand over the part that was decoded before the stream ended. With 3,000 bytes held
            // from the start position and 5,000 wanted, 3,000 are copied and the last 2,000 stay
            // zero.
            if (at < ch->iMP3SlidingDecodeWritePos) {
                int64_t held = ch->iMP3SlidingDecodeWritePos - at;
                memcpy(dest, ch->MP3SlidingDecodeBuffer + at, held < wantedBytes ? held : wantedBytes);
            }
            return 0;
        }
        memcpy(ch->MP3SlidingDecodeBuffer + ch->iMP3SlidingDecodeWritePos, ch->MP3StreamHeader.pcm, produced);
        ch->iMP3SlidingDecodeWritePos += produced;
        if (ch->iMP3SlidingDecodeWritePos > WINDOW_DROP_AT) {
            memmove(ch->MP3SlidingDecodeBuffer, ch->MP3SlidingDecodeBuffer + WINDOW_DROP_BYTES,
                    ch->iMP3SlidingDecodeWritePos - WINDOW_DROP_BYTES);
            ch->iMP3SlidingDecodeWritePos -= WINDOW_DROP_BYTES;
            // Moves together with WritePos, so that their sum, the stream position of the next
            // decoded byte, stays the same.
            ch->iMP3SlidingDecodeWindowPos += WINDOW_DROP_BYTES;
        }
    }
    memcpy(dest, ch->MP3SlidingDecodeBuffer + (startByte - ch->iMP3SlidingDecodeWindowPos), wantedBytes);
    return 1;
}

// startSample counts sample pairs in stereo, while count is the number of 16-bit values written to
// dest. A count of 30,000 is 60,000 bytes, served as three pieces. For a positive count dest is
// always filled completely, with silence after the end of the stream; the 0 returned then means
// that the end was reached or the start had left the window.
int MP3Stream_GetSamples(channel_t *ch, int startSample, int count, short *dest, int stereo) {
    if (count <= 0)
        return count == 0;
    int64_t startByte = static_cast<int64_t>(startSample) * (stereo ? 4 : 2);
    byte *out = reinterpret_cast<byte *>(dest);
    int64_t wantedBytes = static_cast<int64_t>(count) * 2;
    while (wantedBytes > 0) {
        int piece = wantedBytes < WINDOW_REQUEST_BYTES ? static_cast<int>(wantedBytes) : WINDOW_REQUEST_BYTES;
        if (!GetSamplesFromWindow(ch, startByte, piece, out)) {
            memset(out + piece, 0, wantedBytes - piece);
            return 0;
        }
        startByte += piece;
        out += piece;
        wantedBytes -= piece;
    }
    return 1;
}

// Needs a sound that was kept compressed, since its master header is copied without a null check.
// The old window bytes can stay, because a WritePos of 0 marks them all as invalid.
int MP3Stream_Rewind(channel_t *ch) {
    ch->iMP3SlidingDecodeWritePos = 0;
    ch->iMP3SlidingDecodeWindowPos = 0;
    ch->MP3StreamHeader = *ch->thesfx->pMP3StreamHeader;
    return 1;
}

// --- Playing time ------------------------------------------------------------------

float MP3Stream_GetPlayingTimeInSeconds(const MP3STREAM *stream) {
    if (!stream->time_bytes || !stream->time_rate || !stream->time_channels || !stream->time_width)
        return 0.0f;
    // Width is in bytes: 1,764,000 bytes at 44,100 Hz, two channels and width 2 last 10 seconds.
    return static_cast<float>(static_cast<double>(stream->time_bytes) / stream->time_rate / stream->time_channels /
                              stream->time_width);
}

float MP3Stream_GetRemainingTimeInSeconds(const MP3STREAM *stream) {
    if (!stream->time_bytes || !stream->time_rate || !stream->time_channels || !stream->time_width)
        return 0.0f;
    // bytes_out_total counts output bytes; the time fields count the file's own rate.
    int64_t ratio = dma.speed > 0 ? stream->time_rate / dma.speed : 0;
    // Output bytes are scaled up to the file's rate before they are subtracted. In a 10-second
    // file of 1,764,000 bytes at 44,100 Hz, 441,000 bytes put out at 22,050 Hz count as 882,000,
    // which leaves 5 seconds.
    double left = static_cast<double>(stream->time_bytes) - static_cast<double>(ratio) * stream->bytes_out_total;
    return static_cast<float>(left / stream->time_rate / stream->time_channels / stream->time_width);
}

int MP3Stream_InitPlayingTimeFields(MP3STREAM *stream, const char *filename, void *data, int size, int stereo) {
    int rate, width, channels;
    if (const char *error = C_MP3_GetHeaderData(data, size, &rate, &width, &channels, stereo)) {
        Com_Printf("^1MP3Stream_InitPlayingTimeFields(): %s\n(File: %s)\n", error, filename);
        return 0;
    }
    int unpacked = 0;
    if (const char *error = C_MP3_GetUnpackedSize(data, size, &unpacked, stereo)) {
        Com_Printf("^1%s\n(File: %s)\n", error, filename);
        return 0;
    }
    if (!unpacked)
        return 0;
    // Written only after both queries succeed, so a failure leaves the fields as they were.
    stream->time_bytes = unpacked;
    stream->time_rate = rate;
    stream->time_channels = channels;
    stream->time_width = width;
    return 1;
}

// Always starts from the beginning and decodes forward, discarding the output. The window is left
// empty at position 0, so sample numbers passed to MP3Stream_GetSamples afterwards count from the
// point reached. If the master header has no time fields, the playing time is 0, the target is
// clamped to 0 and the stream stays at its start.
int MP3Stream_SeekTo(channel_t *ch, float seconds) {
    MP3Stream_Rewind(ch);
    MP3STREAM *stream = &ch->MP3StreamHeader;
    float playing = MP3Stream_GetPlayingTimeInSeconds(stream);
    if (seconds > playing)
        seconds = playing;
    for (;;) {
        float elapsed = playing - MP3Stream_GetRemainingTimeInSeconds(stream);
        float distance = fabsf(seconds - elapsed);
        // The accepted zone is 0.1 seconds wide, while a 1152-sample frame at 44,100 Hz lasts
        // about 0.026, so single steps cannot jump across it.
        if (distance <= 0.05f)
            return 1;
        stream->user_word = 0;
        if (C_MP3Stream_Decode(stream, distance > 3.0f) <= 0)
            return 0;
    }
}

// --- "mp3_calcvols" ------------------------------------------------------------------

static bool qbForceRescan;
static bool qbForceStereo;
static int iFilesFound;
static int iFilesUpdated;
static int iErrors;
static std::string strErrors;
static sfx_t *scratchSfx;  // "reserved_for_mp3", kept for the life of the program

// Zeroing first removes the rest of a longer old value. Text that fills the field is cut there and
// gets no terminator.
static void PutField(byte *tag, int offset, int bytes, const char *text) {
    memset(tag + offset, 0, bytes);
    size_t length = strlen(text);
    memcpy(tag + offset, text, length < static_cast<size_t>(bytes) ? length : bytes);
}

static void NoteError(const char *format, const char *filename) {
    iErrors++;
    strErrors += va(format, filename);
}

// The loudest sample of the file as it would load as a sound: unpacked to
// mono and resampled to the output rate.
static float MeasureMaxVolume(const char *filename, byte *data, int size, int unpacked) {
    byte *pcm = static_cast<byte *>(Z_Malloc(unpacked + 10, TAG_TEMP_WORKSPACE, 0));
    int got = MP3_UnpackRawPCM(filename, data, size, pcm, unpacked + 10, 0);
    if (got != unpacked) {
        // Com_Error does not return, and nothing else frees this plain pointer. The file's own
        // data is released by the handler in R_CheckMP3s.
        Z_Free(pcm);
        Com_Error(ERR_DROP, "******* Whoah! MP3 %s unpacked to %d bytes, but size calc said %d!\n", filename, got,
                  unpacked);
    }
    int rate = 44100, width = 2, channels = 1, samples = 0, format = 0, dataofs = 0;
    MP3_FakeUpWAVInfo(filename, data, size, unpacked, format, rate, width, channels, samples, dataofs, 0);
    // The decoder writes host order; the resampler reads little-endian.
    short *values = reinterpret_cast<short *>(pcm);
    for (int i = 0; i < unpacked / 2; i++)
        values[i] = LittleShort(values[i]);
    if (!scratchSfx)
        scratchSfx = S_FindName("reserved_for_mp3");
    scratchSfx->iSoundLengthInSamples = unpacked / 2;
    ResampleSfx(scratchSfx, rate, 2, pcm);
    // ResampleSfx leaves the loudest value in fVolRange, so it is read after that call.
    float maxVol = scratchSfx->fVolRange;
    SND_FreeSFXMem(scratchSfx);
    scratchSfx->iLastTimeUsed = INT_MIN;
    Z_Free(pcm);
    return maxVol;
}

// Writes the file's bytes without its old tag, then the new tag, under a
// temporary name that then replaces the file: a failed write leaves the old
// file as it was.
static void WriteTagged(const char *filename, const byte *data, int size, bool hadTag, const byte *tag) {
    std::string temporary = std::string(filename) + ".tmp";
    fileHandle_t f = FS_FOpenFileWrite(temporary.c_str());
    if (!f) {
        Com_Printf("*********** Failed to re-open for write \"%s\"!\n", filename);
        NoteError("Failed to re-open for write: \"%s\"\n", filename);
        return;
    }
    // Any old tag is left out, so repeated runs do not make the file grow: 1,000,128 bytes with a
    // tag are written as 1,000,000 plus the new 128.
    int body = hadTag ? size - TAG_BYTES : size;
    FS_Write(data, body, f);
    FS_Write(tag, TAG_BYTES, f);
    if (FS_CommitFile(f, temporary.c_str(), filename)) {
        iFilesUpdated++;
        return;
    }
    Com_Printf("*********** Failed write to file \"%s\"!\n", filename);
    NoteError("Failed to write: \"%s\"\n", filename);
}

static void UpdateFile(const char *filename, byte *data, int size) {
    byte *oldTag = nullptr;
    // oldTag is filled even when the keys are missing and the call returns 0; it is needed below
    // as the base of the new tag and to tell WriteTagged what to cut.
    if (MP3_ReadSpecialTagInfo(data, size, &oldTag, nullptr, nullptr) && !qbForceRescan) {
        Com_Printf(" ( OK )\n");
        return;
    }
    Com_Printf(" ( Updating )\n");
    if (!MP3_IsValid(filename, data, size, qbForceStereo)) {
        Com_Printf("*********** File was not a valid MP3!: \"%s\"\n", filename);
        NoteError("Not game-legal MP3 format: \"%s\"\n", filename);
        return;
    }
    int unpacked = MP3_GetUnpackedSize(filename, data, size, 0, qbForceStereo);
    if (!unpacked)
        Com_Error(ERR_DROP, "******* This MP3 should be deleted: \"%s\"\n", filename);
    // Stereo files are not measured, since the measurement unpacks to mono. They get the same 128
    // that a file without a volume key has on loading.
    float maxVol = qbForceStereo ? 128.0f : MeasureMaxVolume(filename, data, size, unpacked);

    byte tag[TAG_BYTES];
    if (oldTag) {
        // Starting from the old tag keeps the bytes that no field below overwrites.
        memcpy(tag, oldTag, TAG_BYTES);
    } else {
        memset(tag, 0, TAG_BYTES);
        memcpy(tag, "TAG", 3);
    }
    // The folders of the scan are joined with backslashes.
    const char *base = filename;
    // Finds the part behind the last separator of either kind: sound\chars/hello.mp3 gives
    // hello.mp3, and the title becomes hello.
    for (const char *c = filename; *c; c++) {
        if (*c == '/' || *c == '\\')
            base = c + 1;
    }
    char title[MAX_QPATH];
    COM_StripExtension(base, title, sizeof(title));
    memset(tag + TAG_TITLE, 0, TAG_TITLE_BYTES);
    memcpy(tag + TAG_TITLE, title, strlen(title) < TAG_TITLE_BYTES ? strlen(title) : TAG_TITLE_BYTES);
    PutField(tag, TAG_ARTIST, TAG_ARTIST_BYTES, "Droma Software");
    memcpy(tag + TAG_YEAR, "2002", TAG_YEAR_BYTES);
    // Gives text such as "#MAXVOL 113.5". The reader starts at the space, which atof skips, and
    // the longest %g output still fits the field.
    PutField(tag, TAG_COMMENT, TAG_COMMENT_BYTES, va("%s %g", sKEY_MAXVOL, maxVol));
    PutField(tag, TAG_ALBUM, TAG_ALBUM_BYTES, va("%s %d", sKEY_UNCOMP, unpacked));
    WriteTagged(filename, data, size, oldTag != nullptr, tag);
}

static void R_CheckMP3s(const char *folder) {
    Com_Printf(".");
    int count = 0;
    char **subfolders = FS_ListFiles(folder, "/", &count);
    for (int i = 0; i < count; i++) {
        // The listing may hold the folder itself and its parent.
        if (!strcmp(subfolders[i], ".") || !strcmp(subfolders[i], ".."))
            continue;
        R_CheckMP3s(va("%s\\%s", folder, subfolders[i]));
    }

    char **files = FS_ListFiles(folder, ".mp3", &count);
    for (int i = 0; i < count; i++) {
        char filename[MAX_OSPATH];
        Com_sprintf(filename, sizeof(filename), "%s\\%s", folder, files[i]);
        Com_Printf("%sFound file: %s", i ? "" : "\n", filename);
        iFilesFound++;
        byte *data = nullptr;
        int size = FS_ReadFile(filename, reinterpret_cast<void **>(&data));
        // A file that is empty or cannot be read counts as found, but neither as updated nor as an
        // error.
        if (size <= 0 || !data) {
            if (data)
                FS_FreeFile(data);
            continue;
        }
        // A drop error raised in UpdateFile arrives here as an exception. The buffer and both
        // lists are plain pointers, so they are freed before it is passed on.
        try {
            UpdateFile(filename, data, size);
        } catch (...) {
            FS_FreeFile(data);
            FS_FreeFileList(files);
            FS_FreeFileList(subfolders);
            throw;
        }
        FS_FreeFile(data);
    }
    FS_FreeFileList(files);
    FS_FreeFileList(subfolders);
}

static void CalcVolsUsage() { Com_Printf("Usage: mp3_calcvols [-rescan] <startdir>\ne.g. mp3_calcvols sound/chars"); }

void S_MP3_CalcVols_f() {
    if (Cmd_Argc() < 2 || Cmd_Argc() > 4) {
        CalcVolsUsage();
        return;
    }
    S_StopAllSounds();
    // These values outlive the command, so a second run would otherwise inherit the options,
    // counts and error text of the first.
    qbForceRescan = qbForceStereo = false;
    iFilesFound = iFilesUpdated = iErrors = 0;
    strErrors.clear();
    char startDir[MAX_QPATH] = "sound";
    // Options and folder may come in any order, and the last folder given wins. With options
    // alone, as in "mp3_calcvols -rescan", the scan covers "sound".
    for (int i = 1; i < Cmd_Argc(); i++) {
        const char *arg = Cmd_Argv(i);
        if (!Y_stricmp(arg, "-rescan")) {
            qbForceRescan = true;
        } else if (!Y_stricmp(arg, "-stereo")) {
            qbForceStereo = true;
        } else if (arg[0] == '-') {
            CalcVolsUsage();
            return;
        } else {
            Y_strncpyz(startDir, arg, sizeof(startDir));
        }
    }
    Com_Printf("Starting Scan for Updates in Dir: %s\n", startDir);
    R_CheckMP3s(startDir);
    Com_Printf("\n%d files found/scanned, %d files updated      ( %d errors total)\n", iFilesFound, iFilesUpdated,
               iErrors);
    if (iErrors)
        Com_Printf("\nBad Files:\n%s\n", strErrors.c_str());
}
