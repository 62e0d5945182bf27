// Background music: the 15 music slots tMusic_Info, starting a track in a
// slot (an MP3 streamed through a small read window or held whole, or a WAV
// read as it plays), feeding the raw-sample stream from a slot, and the frame's
// music step: ordinary music from its slot, or the dynamic-music driver that
// follows the requested state and cross-fades between slots.
#include <climits>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/files.h"
#include "common/zone.h"
#include "sound/snd_music.h"

MusicInfo_t tMusic_Info[eBGRNDTRACK_NUMBEROF];
bool bMusic_IsDynamic;
MusicState_e eMusic_StateRequest;
MusicState_e eMusic_StateActual;
static char sMusic_BackgroundLoop[MAX_QPATH];
static char gsIntroMusic[MAX_QPATH];
static char gsLoopMusic[MAX_QPATH];
static char sInfoOnly_CurrentDynamicMusicSet[MAX_QPATH];

constexpr int CS_DYNAMIC_MUSIC_STATE = 1065;
constexpr int MUSIC_READ_BYTES = 10000;  // one read of a streamed file
constexpr int MUSIC_CHECK_BYTES = 8192;  // what the validation looks at
constexpr int MUSIC_MP3_STEP = 4096;     // output bytes per step: 1024 stereo samples
constexpr int MUSIC_WAV_STEP = 30000;    // file bytes per step
constexpr int RAW_AHEAD = MAX_RAW_SAMPLES - 1;
constexpr int FADE_MS = 1000;
constexpr float LOOP_LEAD_SECONDS = 2.0f;  // tracks loop, and transitions hand over, this long before their end
// The decoder reads at most one frame past its position; a frame of any
// layer at 44.1 kHz is far below this, and every step's frames together too.
constexpr int MUSIC_LOOKAHEAD = 10000;

static MusicInfo_t &Slot(MusicState_e state) { return tMusic_Info[state]; }
static bool Running() { return s_soundStarted && !s_soundMuted; }

static const char *StateName(MusicState_e state) {
    const char *name = Music_BaseStateToString(state, true);
    return name ? name : "<unknown>";
}

// --- Closing and freeing ----------------------------------------------------------

static void CloseSlot(MusicInfo_t *slot) {
    if (slot->file && slot->file != -1)
        FS_FCloseFile(slot->file);
    slot->file = 0;
}

void S_StopBackgroundTrack() {
    for (MusicInfo_t &slot : tMusic_Info)
        CloseSlot(&slot);
    s_rawend = 0;
}

static void FreeWholeFile(MusicInfo_t *slot) {
    if (slot->wholeFile)
        Z_Free(slot->wholeFile);
    slot->wholeFile = nullptr;
    slot->wholeFileName[0] = 0;
    slot->fileLength = 0;
}

// The dynamic set's tracks, slots 0 to 11, are the ones read whole.
void S_UnCacheDynamicMusic() {
    for (int i = 0; i <= eBGRNDTRACK_EXPLORETRANS3; i++)
        FreeWholeFile(&tMusic_Info[i]);
}

// Shutdown: a streamed track's file is closed too, or its handle would
// outlive the sound system (and a file system restarted meanwhile).
void S_FreeMusicData() {
    S_StopBackgroundTrack();
    bMusic_IsDynamic = false;
    S_UnCacheDynamicMusic();
}

// --- Opening a track --------------------------------------------------------------

// The length of a leading ID3v2 tag (header, body and an announced footer),
// 0 without one.
static int64_t Id3v2Length(const byte *data, int size) {
    if (size < 10 || memcmp(data, "ID3", 3) || data[3] == 0xFF || data[4] == 0xFF ||
        ((data[6] | data[7] | data[8] | data[9]) & 0x80))
        return 0;
    int64_t body = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9];
    return 10 + body + ((data[5] & 0x10) ? 10 : 0);
}

// Appends file bytes to the window up to its end or the file's; the bytes read.
static int ReadIntoWindow(MusicInfo_t *slot, int held) {
    int total = 0;
    while (held < MUSIC_READ_WINDOW && slot->bytesRead < slot->fileLength) {
        int want = MUSIC_READ_WINDOW - held;
        if (want > slot->fileLength - slot->bytesRead)
            want = slot->fileLength - slot->bytesRead;
        int got = FS_Read(slot->readWindow + held, want, slot->file);
        if (got <= 0)
            break;
        held += got;
        total += got;
        slot->bytesRead += got;
    }
    return total;
}

// Fills the window from the start of a streamed file. A leading ID3v2 tag
// is read past, so the window begins at the first frame however long the
// tag is. Returns the bytes held.
static int OpenStreamWindow(MusicInfo_t *slot) {
    int held = FS_Read(slot->readWindow, MUSIC_READ_BYTES < slot->fileLength ? MUSIC_READ_BYTES : slot->fileLength,
                       slot->file);
    if (held <= 0)
        return 0;
    slot->bytesRead = held;
    int64_t tag = Id3v2Length(slot->readWindow, held);
    if (tag > 0) {
        if (tag >= slot->fileLength)
            return 0;
        if (tag <= held) {
            memmove(slot->readWindow, slot->readWindow + tag, held - tag);
            held -= static_cast<int>(tag);
        } else {
            while (slot->bytesRead < tag) {
                int64_t rest = tag - slot->bytesRead;
                int want = static_cast<int>(rest < MUSIC_READ_WINDOW ? rest : MUSIC_READ_WINDOW);
                int got = FS_Read(slot->readWindow, want, slot->file);
                if (got <= 0)
                    return 0;
                slot->bytesRead += got;
            }
            held = 0;
        }
        slot->windowStart = static_cast<int>(tag);
    }
    held += ReadIntoWindow(slot, held);
    return held;
}

// An encoder's Xing or Info frame, first in the file, holds the stream's
// length and seek table where a frame's audio would be: decoded, it is 1,152
// samples of silence at every start and every loop. The stream starts past it.
static void SkipInfoFrame(MP3STREAM *stream, const byte *data, int length) {
    static const int kbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int rates[3] = {44100, 48000, 32000};
    const int at = stream->read_offset;
    if (at < 0 || length - at < 4)
        return;
    const byte *h = data + at;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (h[1] >> 1) & 3;    // 1: layer III
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer != 1 || !bitrateIndex || bitrateIndex == 15 ||
        rateIndex == 3)
        return;
    const bool mpeg1 = version == 3;
    const bool mono = (h[3] >> 6) == 3;
    const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int frameBytes = (mpeg1 ? 144000 : 72000) * kbps[mpeg1 ? 0 : 1][bitrateIndex] / rate + ((h[2] >> 1) & 1);
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int tag = at + 4 + ((h[1] & 1) ? 0 : 2) + sideInfo;
    if (tag + 4 > length || frameBytes > length - at)
        return;
    if (memcmp(data + tag, "Xing", 4) && memcmp(data + tag, "Info", 4))
        return;
    stream->read_offset += frameBytes;
    stream->bytes_left -= frameBytes;
}

static bool OpenMp3(MusicInfo_t *slot, bool wholeFile, const char *path) {
    if (slot->wholeFile) {
        slot->file = -1;
    } else {
        slot->fileLength = FS_FOpenFileRead(path, &slot->file, 1);
        if (!slot->file) {
            Com_Printf("^1Couldn't open music file %s\n", path);
            return false;
        }
    }
    slot->bytesRead = 0;
    slot->windowStart = 0;

    byte *data;
    int length;
    if (wholeFile) {
        if (!slot->wholeFile) {
            if (slot->fileLength <= 0) {
                CloseSlot(slot);
                return false;
            }
            slot->wholeFile = static_cast<byte *>(Z_Malloc(slot->fileLength, TAG_SND_DYNAMICMUSIC, 0));
            // Nothing may stutter while the file is read.
            S_ClearSoundBuffer();
            if (FS_Read(slot->wholeFile, slot->fileLength, slot->file) != slot->fileLength) {
                FreeWholeFile(slot);
                CloseSlot(slot);
                return false;
            }
            Y_strncpyz(slot->wholeFileName, path, sizeof(slot->wholeFileName));
        }
        data = slot->wholeFile;
        length = slot->fileLength;
    } else {
        data = slot->readWindow;
        length = OpenStreamWindow(slot);
    }

    if (!MP3_IsValid(path, data, wholeFile || length < MUSIC_CHECK_BYTES ? length : MUSIC_CHECK_BYTES, 1)) {
        CloseSlot(slot);
        return false;
    }
    // The header search looks at the bytes held only.
    memset(&slot->stream, 0, sizeof(slot->stream));
    if (const char *error = C_MP3Stream_DecodeInit(&slot->stream, data, length, dma.speed, 16, 1)) {
        Com_Printf("^1Error streaming file %s: %s\n", path, error);
        CloseSlot(slot);
        return false;
    }
    if (!wholeFile) {
        // The stream reads the window: read_offset counts from its first
        // byte, and the data ends where the window's bytes do.
        slot->stream.bytes_left = slot->fileLength - slot->windowStart;
        slot->stream.rewind_bytes = length;
    }
    SkipInfoFrame(&slot->stream, data, length);

    memset(&slot->sound, 0, sizeof(slot->sound));
    slot->sound.pMP3StreamHeader = &slot->stream;
    slot->sound.iSoundLengthInSamples = INT_MAX;
    slot->sound.eSoundCompressionMethod = ct_MP3;
    Y_strncpyz(slot->sound.sSoundName, path, sizeof(slot->sound.sSoundName));
    if (wholeFile)
        MP3Stream_InitPlayingTimeFields(&slot->stream, path, data, length, 1);

    slot->format = 3;
    slot->rate = dma.speed;
    slot->channels = 2;
    slot->width = 2;
    slot->samples = slot->samplesLeft = slot->sound.iSoundLengthInSamples;
    S_ClearChannel(&slot->channel);
    slot->channel.thesfx = &slot->sound;
    slot->channel.MP3StreamHeader = slot->stream;
    if (wholeFile) {
        CloseSlot(slot);
        slot->file = -1;
    }
    slot->isMp3 = 1;
    return true;
}

static int ReadLittle(fileHandle_t f, int bytes) {
    byte b[4] = {0, 0, 0, 0};
    FS_Read(b, bytes, f);
    uint32_t v = b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return bytes == 2 ? static_cast<short>(v) : static_cast<int>(v);
}

// Reads a chunk header; true when it has that id and a sane length.
static bool ReadChunk(fileHandle_t f, const char *id, int *length) {
    char name[4] = {0, 0, 0, 0};
    if (FS_Read(name, 4, f) != 4)
        return false;
    *length = ReadLittle(f, 4);
    return !memcmp(name, id, 4) && *length >= 1 && *length <= 0x0FFFFFFF;
}

static bool OpenWav(MusicInfo_t *slot, const char *path) {
    slot->fileLength = FS_FOpenFileRead(path, &slot->file, 1);
    if (!slot->file) {
        Com_Printf("^3WARNING: couldn't open music file %s\n", path);
        return false;
    }
    byte riff[12];
    FS_Read(riff, sizeof(riff), slot->file);
    int length;
    if (!ReadChunk(slot->file, "fmt ", &length)) {
        Com_Printf("^3WARNING: No fmt chunk in %s\n", path);
        CloseSlot(slot);
        return false;
    }
    slot->format = ReadLittle(slot->file, 2);
    slot->channels = ReadLittle(slot->file, 2);
    slot->rate = ReadLittle(slot->file, 4);
    ReadLittle(slot->file, 4);
    ReadLittle(slot->file, 2);
    slot->width = ReadLittle(slot->file, 2) / 8;
    if (slot->format != 1) {
        Com_Printf("^3WARNING: Not a microsoft PCM format wav: %s\n", path);
        CloseSlot(slot);
        return false;
    }
    // The mixer takes one or two channels of 8 or 16 bits at a positive rate.
    if (slot->channels < 1 || slot->channels > 2 || slot->width < 1 || slot->width > 2 || slot->rate <= 0) {
        Com_Printf("^3WARNING: music file %s has %d channels of %d bytes at %d Hz\n", path, slot->channels, slot->width,
                   slot->rate);
        CloseSlot(slot);
        return false;
    }
    if (slot->channels != 2 || slot->rate != 22050)
        Com_Printf("^3WARNING: music file %s is not 22k stereo\n", path);
    if (!ReadChunk(slot->file, "data", &length)) {
        Com_Printf("^3WARNING: No data chunk in %s\n", path);
        CloseSlot(slot);
        return false;
    }
    slot->samples = slot->samplesLeft = ((length + 1) & ~1) / (slot->width * slot->channels);
    return true;
}

bool S_StartBackgroundTrack_Actual(MusicInfo_t *slot, bool wholeFile, const char *file, const char *loop) {
    char loopName[MAX_QPATH];
    Y_strncpyz(loopName, loop, sizeof(loopName));
    Y_strncpyz(sMusic_BackgroundLoop, loopName, sizeof(sMusic_BackgroundLoop));
    char path[MAX_QPATH];
    Y_strncpyz(path, file, 60);
    COM_DefaultExtension(path, sizeof(path), ".mp3");
    CloseSlot(slot);
    slot->isMp3 = 0;
    if (!file[0])
        return false;
    if (Y_stricmp(path, slot->wholeFileName))
        FreeWholeFile(slot);
    int length = static_cast<int>(strlen(path));
    if (length >= 4 && !Y_stricmp(path + length - 4, ".mp3"))
        return OpenMp3(slot, wholeFile, path);
    return OpenWav(slot, path);
}

// --- Starting music ---------------------------------------------------------------

// A track name that, with the ".mp3" it may be given, would not fit a game
// path is refused with a warning rather than cut to another name.
static bool MusicNameFits(const char *name) {
    size_t length = strlen(name);
    if (!COM_GetExtension(name)[0])
        length += 4;
    if (length < MAX_QPATH)
        return true;
    Com_Printf("^3WARNING: music name \"%s\" is too long\n", name);
    return false;
}

void S_StartBackgroundTrack(const char *intro, const char *loop, int deferred) {
    bMusic_IsDynamic = false;
    if (!s_soundStarted)
        return;
    if (!intro)
        intro = "";
    if (!loop || !loop[0])
        loop = intro;
    if (!MusicNameFits(intro) || (loop != intro && !MusicNameFits(loop)))
        return;
    char introName[MAX_QPATH], loopName[MAX_QPATH];
    Y_strncpyz(introName, intro, sizeof(introName));
    Y_strncpyz(loopName, loop, sizeof(loopName));
    Y_strncpyz(gsIntroMusic, introName, sizeof(gsIntroMusic));
    Y_strncpyz(gsLoopMusic, loopName, sizeof(gsLoopMusic));
    char introCopy[MAX_QPATH], loopCopy[MAX_QPATH];
    Y_strncpyz(introCopy, introName, sizeof(introCopy));
    COM_DefaultExtension(introCopy, sizeof(introCopy), ".mp3");
    Y_strncpyz(loopCopy, loopName, sizeof(loopCopy));
    COM_DefaultExtension(loopCopy, sizeof(loopCopy), ".mp3");

    // Dynamic music not allowed: the set's explore track plays as one looping track.
    if (!s_allowDynamicMusic->integer && Music_DynamicDataAvailable(introName)) {
        const char *explore = Music_GetFileNameForState(eBGRNDTRACK_EXPLORE);
        if (explore && S_FileExists(explore)) {
            Y_strncpyz(introCopy, explore, sizeof(introCopy));
            Y_strncpyz(loopCopy, explore, sizeof(loopCopy));
        }
    }

    if (strchr(introCopy, '/') && S_FileExists(introCopy)) {
        // A loop that names a dynamic set stays as named: when the intro
        // ends, the frame starts the set (S_Update).
        if (!S_FileExists(loopCopy)) {
            if (Y_stricmp(loopName, introName) && Music_DynamicDataAvailable(loopName))
                Y_strncpyz(loopCopy, loopName, sizeof(loopCopy));
            else
                Y_strncpyz(loopCopy, introCopy, sizeof(loopCopy));
        }
        Com_DPrintf("S_StartBackgroundTrack: Found/using non-dynamic music track '%s' (loop: '%s')\n", introCopy,
                    loopCopy);
        S_StartBackgroundTrack_Actual(&Slot(eBGRNDTRACK_NONDYNAMIC), bMusic_IsDynamic, introCopy, loopCopy);
    } else if (Music_DynamicDataAvailable(introName)) {
        Y_strncpyz(sInfoOnly_CurrentDynamicMusicSet, Music_GetLevelSetName(), sizeof(sInfoOnly_CurrentDynamicMusicSet));
        for (int i = 0; i <= eBGRNDTRACK_EXPLORETRANS3; i++) {
            MusicInfo_t &slot = tMusic_Info[i];
            const char *name = Music_GetFileNameForState(static_cast<MusicState_e>(i));
            char file[MAX_QPATH];
            Y_strncpyz(file, name ? name : "", sizeof(file));
            if (!name)
                slot.available = 0;
            else if (Y_stricmp(file, slot.wholeFileName) && !S_FileExists(file))
                slot.available = 0;
            else
                slot.available = S_StartBackgroundTrack_Actual(&slot, true, file, loopName);
            if (!slot.available)
                FreeWholeFile(&slot);
        }
        for (MusicInfo_t &slot : tMusic_Info) {
            slot.smoothedVolume = 0.25f;
            slot.playing = 0;
            slot.switchPending = 0;
        }
        if (Slot(eBGRNDTRACK_EXPLORE).available && Slot(eBGRNDTRACK_ACTION).available) {
            Com_DPrintf("S_StartBackgroundTrack: Found dynamic music tracks\n");
            eMusic_StateRequest = eMusic_StateActual = eBGRNDTRACK_EXPLORE;
            MusicInfo_t &explore = Slot(eBGRNDTRACK_EXPLORE);
            explore.playing = 1;
            bMusic_IsDynamic = true;
            explore.fadeVolume = 0;
            explore.fadeTarget = 255;
            explore.fadeStartTime = Sys_Milliseconds();
        } else {
            Com_Printf("^1Dynamic music did not have both 'action' and 'explore' versions, inhibiting...\n");
            S_StopBackgroundTrack();
        }
    } else {
        if (introCopy[0] != '.')
            Com_Printf("^1Unable to find music \"%s\" as explicit track or dynamic music entry!\n", introCopy);
        S_StopBackgroundTrack();
    }

    // Started during a level load: prepared, silent until S_RestartMusic.
    if (deferred)
        S_StopBackgroundTrack();
}

void S_RestartMusic() {
    if (!Running())
        return;
    bMusic_IsDynamic = false;
    MusicState_e remembered = eMusic_StateRequest;
    char intro[MAX_QPATH], loop[MAX_QPATH];
    Y_strncpyz(intro, gsIntroMusic, sizeof(intro));
    Y_strncpyz(loop, gsLoopMusic, sizeof(loop));
    S_StartBackgroundTrack(intro, loop, 0);
    if (eMusic_StateRequest != remembered) {
        eMusic_StateRequest = remembered;
        if (s_debugdynamic->integer)
            Com_Printf("^6S_SetDynamicMusicState( Request: \"%s\" )\n", StateName(eMusic_StateRequest));
    }
}

void S_Music_f() {
    int argc = Cmd_Argc();
    if (argc != 2 && argc != 3) {
        Com_Printf("music <musicfile> [loopfile]\n");
        return;
    }
    bMusic_IsDynamic = false;
    if (!s_soundStarted)
        return;
    if (!MusicNameFits(Cmd_Argv(1)) || (argc == 3 && !MusicNameFits(Cmd_Argv(2))))
        return;
    char intro[MAX_QPATH], loop[MAX_QPATH];
    Y_strncpyz(intro, Cmd_Argv(1), sizeof(intro));
    Y_strncpyz(loop, Cmd_Argv(argc == 3 ? 2 : 1), sizeof(loop));
    S_StartBackgroundTrack(intro, loop, 0);
}

void S_StopMusic_f() { S_StopBackgroundTrack(); }

// --- Feeding the mixer ------------------------------------------------------------

// Keeps the window holding the bytes the decoder reads next: when fewer
// than MUSIC_LOOKAHEAD remain past the read position, what remains moves to
// the front and the file fills the rest. The stream then reads the window
// from its first byte, its data ending with the window's bytes.
static void FillStreamWindow(MusicInfo_t *slot) {
    MP3STREAM &stream = slot->channel.MP3StreamHeader;
    int held = slot->bytesRead - slot->windowStart;
    if (stream.read_offset < 0 || stream.read_offset > held)
        stream.read_offset = held;
    int ahead = held - stream.read_offset;
    if (ahead < MUSIC_LOOKAHEAD && slot->bytesRead < slot->fileLength) {
        memmove(slot->readWindow, slot->readWindow + stream.read_offset, ahead);
        slot->windowStart += stream.read_offset;
        stream.read_offset = 0;
        ReadIntoWindow(slot, ahead);
    }
    stream.src = slot->readWindow;
    stream.rewind_bytes = slot->bytesRead - slot->windowStart;
}

static int WantedSamples(const MusicInfo_t *slot) {
    return static_cast<int>(static_cast<int64_t>(slot->rate) * (s_soundtime - s_rawend + MAX_RAW_SAMPLES) / dma.speed);
}

static byte musicBuffer[MUSIC_WAV_STEP];

bool S_UpdateBackgroundTrack_Actual(MusicInfo_t *slot, bool first, float volume) {
    if (bMusic_IsDynamic && slot->fadeVolume != slot->fadeTarget) {
        int t = Sys_Milliseconds() - slot->fadeStartTime;
        if (t > FADE_MS) {
            slot->fadeVolume = slot->fadeTarget;
        } else {
            slot->fadeVolume = t * 255 / FADE_MS;
            if (!slot->fadeTarget)
                slot->fadeVolume = 255 - slot->fadeVolume;
        }
    }
    if (bMusic_IsDynamic)
        volume *= static_cast<float>(slot->fadeVolume) / 255.0f;
    if (!slot->file)
        return false;
    // A track that has handed nothing over yet starts at its volume.
    if (slot->samplesLeft == slot->samples)
        slot->smoothedVolume = volume;
    else
        slot->smoothedVolume = (volume + slot->smoothedVolume) / 2;
    if (slot->smoothedVolume <= 0)
        return false;
    // A stream that ran dry starts again where this frame's mix begins
    // (S_Update reads the play position first): samples before that point
    // would never be heard.
    const int mixStart = s_paintedtime > s_soundtime ? s_paintedtime : s_soundtime;
    if (s_rawend < mixStart)
        s_rawend = mixStart;
    if (s_rawend > s_soundtime + RAW_AHEAD || dma.speed <= 0)
        return false;

    int wanted = WantedSamples(slot);
    while (wanted > 0) {
        int count = wanted < slot->samplesLeft ? wanted : slot->samplesLeft;
        bool ended = false;
        if (slot->isMp3) {
            if (count > MUSIC_MP3_STEP / 4)
                count = MUSIC_MP3_STEP / 4;
            if (slot->file != -1)
                FillStreamWindow(slot);
            int start = slot->sound.iSoundLengthInSamples - slot->samplesLeft;
            ended = !MP3Stream_GetSamples(&slot->channel, start, count * 2, reinterpret_cast<short *>(musicBuffer), 1);
            // The last step hands over what the track held, not the silence
            // that fills the rest of the request: a loop follows without a gap.
            if (ended) {
                const channel_t &ch = slot->channel;
                const int64_t decoded =
                    (static_cast<int64_t>(ch.iMP3SlidingDecodeWindowPos) + ch.iMP3SlidingDecodeWritePos) / 4 - start;
                if (decoded < count)
                    count = decoded > 0 ? static_cast<int>(decoded) : 0;
            }
        } else {
            int frameBytes = slot->width * slot->channels;
            if (count > MUSIC_WAV_STEP / frameBytes)
                count = MUSIC_WAV_STEP / frameBytes;
            int bytes = count * frameBytes;
            if (FS_Read(musicBuffer, bytes, slot->file) != bytes) {
                Com_Printf("^1StreamedRead failure on music track\n");
                S_StopBackgroundTrack();
                return false;
            }
            if (slot->width == 2) {
                short *values = reinterpret_cast<short *>(musicBuffer);
                for (int i = 0; i < bytes / 2; i++)
                    values[i] = LittleShort(values[i]);
            }
        }
        if (Running())
            S_RawSamples(count, slot->rate, slot->width, slot->channels, musicBuffer, slot->smoothedVolume, first);
        slot->samplesLeft -= count;

        if (slot->samplesLeft <= 0 || ended) {
            if (bMusic_IsDynamic) {
                MP3Stream_Rewind(&slot->channel);
                slot->samplesLeft = slot->sound.iSoundLengthInSamples;
            } else {
                char loop[128];
                Y_strncpyz(loop, sMusic_BackgroundLoop, sizeof(loop));
                COM_DefaultExtension(loop, sizeof(loop), ".mp3");
                if (!S_FileExists(loop))
                    return true;
                S_StartBackgroundTrack_Actual(slot, false, loop, loop);
            }
            if (!slot->file)
                return false;
        }
        if (s_rawend > s_soundtime + RAW_AHEAD)
            break;
        wanted = WantedSamples(slot);
    }
    return false;
}

// --- The dynamic-music driver -------------------------------------------------------

static float ElapsedSeconds(MusicInfo_t &slot) {
    const MP3STREAM *stream = &slot.channel.MP3StreamHeader;
    return MP3Stream_GetPlayingTimeInSeconds(stream) - MP3Stream_GetRemainingTimeInSeconds(stream);
}

static void RewindSlot(MusicState_e state) {
    MusicInfo_t &slot = Slot(state);
    MP3Stream_Rewind(&slot.channel);
    slot.samplesLeft = slot.sound.iSoundLengthInSamples;
}

static void SeekSlot(MusicState_e state, float seconds) {
    MusicInfo_t &slot = Slot(state);
    slot.channel.iMP3SlidingDecodeWritePos = 0;
    slot.channel.iMP3SlidingDecodeWindowPos = 0;
    MP3Stream_SeekTo(&slot.channel, seconds);
    slot.samplesLeft = slot.sound.iSoundLengthInSamples;
}

// The slot being heard goes on in the fade slot, falling to 0 over a second.
static void CopyToFadeSlot(MusicInfo_t &slot) {
    MusicInfo_t &fade = Slot(eBGRNDTRACK_FADE);
    if (&fade != &slot)
        fade = slot;
    fade.fadeStartTime = Sys_Milliseconds();
    fade.fadeTarget = 0;
}

static void SwitchDynamicTracks(MusicState_e state, bool fadeIn) {
    MusicInfo_t &actual = Slot(eMusic_StateActual);
    CopyToFadeSlot(actual);
    actual.playing = 0;
    MusicInfo_t &next = Slot(state);
    next.playing = 1;
    next.fadeStartTime = Sys_Milliseconds();
    next.fadeTarget = 255;
    next.fadeVolume = fadeIn ? 0 : 255;
    eMusic_StateActual = state;
    if (s_debugdynamic->integer)
        Com_Printf("^6S_SwitchDynamicTracks( \"%s\" )\n", StateName(state));
}

static void SetRequest(MusicState_e state) {
    if (state == eMusic_StateRequest)
        return;
    eMusic_StateRequest = state;
    if (s_debugdynamic->integer)
        Com_Printf("^6S_SetDynamicMusicState( Request: \"%s\" )\n", StateName(state));
}

static MusicState_e RequestFromText(const char *text) {
    if (!Y_stricmpn(text, "silence", 7))
        return eBGRNDTRACK_SILENCE;
    if (!Y_stricmpn(text, "action", 6))
        return eBGRNDTRACK_ACTION;
    if (!Y_stricmpn(text, "boss", 4))
        return Slot(eBGRNDTRACK_BOSS).available ? eBGRNDTRACK_BOSS : eMusic_StateActual;
    if (!Y_stricmpn(text, "death", 5))
        return Slot(eBGRNDTRACK_DEATH).available ? eBGRNDTRACK_DEATH : eMusic_StateActual;
    return eBGRNDTRACK_EXPLORE;
}

// Leaves explore or action at an exit moment, through its transition.
static void TransitionOut(MusicState_e target) {
    MusicState_e next;
    float entry = 0.0f;
    if (!Music_AllowedToTransition(ElapsedSeconds(Slot(eMusic_StateActual)), eMusic_StateActual, &next, &entry))
        return;
    SwitchDynamicTracks(next, true);
    RewindSlot(next);
    MusicInfo_t &slot = Slot(next);
    slot.switchPending = 1;
    slot.switchState = target;
    slot.switchEntryTime = target == eBGRNDTRACK_SILENCE ? 0.0f : entry;
}

static void ChangeState() {
    MusicState_e request = eMusic_StateRequest, actual = eMusic_StateActual;
    if (request == actual || !Music_StateCanBeInterrupted(actual, request))
        return;
    switch (request) {
    case eBGRNDTRACK_EXPLORE:
        if (actual == eBGRNDTRACK_ACTION) {
            TransitionOut(eBGRNDTRACK_EXPLORE);
        } else if (actual == eBGRNDTRACK_SILENCE) {
            SwitchDynamicTracks(eBGRNDTRACK_EXPLORE, true);
            RewindSlot(eBGRNDTRACK_EXPLORE);
        } else {
            SwitchDynamicTracks(eBGRNDTRACK_SILENCE, true);
        }
        break;
    case eBGRNDTRACK_ACTION:
        if (actual == eBGRNDTRACK_SILENCE) {
            SwitchDynamicTracks(eBGRNDTRACK_ACTION, true);
            RewindSlot(eBGRNDTRACK_ACTION);
        } else {
            SwitchDynamicTracks(eBGRNDTRACK_ACTION, false);
            SeekSlot(eBGRNDTRACK_ACTION, Music_GetRandomEntryTime(eBGRNDTRACK_ACTION));
        }
        break;
    case eBGRNDTRACK_BOSS:
        SwitchDynamicTracks(eBGRNDTRACK_BOSS, true);
        break;
    case eBGRNDTRACK_DEATH:
        SwitchDynamicTracks(eBGRNDTRACK_DEATH, false);
        break;
    case eBGRNDTRACK_SILENCE:
        if (actual == eBGRNDTRACK_EXPLORE || actual == eBGRNDTRACK_ACTION)
            TransitionOut(eBGRNDTRACK_SILENCE);
        else
            SwitchDynamicTracks(eBGRNDTRACK_SILENCE, true);
        break;
    default:
        break;
    }
}

static void FeedFadeSlot(bool first) {
    MusicInfo_t &fade = Slot(eBGRNDTRACK_FADE);
    if (!fade.playing)
        return;
    S_UpdateBackgroundTrack_Actual(&fade, first, s_musicVolume->value);
    if (!fade.fadeVolume)
        fade.playing = 0;
}

static void FeedDynamicMusic() {
    MusicState_e actual = eMusic_StateActual;
    if (actual == eBGRNDTRACK_SILENCE) {
        FeedFadeSlot(true);
        return;
    }
    if (actual == eBGRNDTRACK_FADE)
        actual = eBGRNDTRACK_EXPLORE;
    MusicInfo_t &slot = Slot(actual);
    if (slot.file != -1)
        return;
    int rawend = s_rawend;
    S_UpdateBackgroundTrack_Actual(&slot, true, s_musicVolume->value);
    if (Slot(eBGRNDTRACK_FADE).playing) {
        // Added onto the stretch the heard slot has just written. Where that
        // slot wrote less (or nothing: its volume has fallen to 0), the fading
        // slot adds onto silence, not onto what an earlier frame left there.
        int heardEnd = s_rawend;
        for (int t = heardEnd > s_soundtime ? heardEnd : s_soundtime; t < s_soundtime + MAX_RAW_SAMPLES; t++)
            s_rawsamples[t & (MAX_RAW_SAMPLES - 1)] = {0, 0};
        s_rawend = rawend;
        FeedFadeSlot(false);
        if (s_rawend < heardEnd)
            s_rawend = heardEnd;
    }
    if (MP3Stream_GetRemainingTimeInSeconds(&slot.channel.MP3StreamHeader) >= LOOP_LEAD_SECONDS)
        return;
    if (!slot.switchPending) {
        CopyToFadeSlot(slot);
        RewindSlot(actual);
        slot.fadeStartTime = Sys_Milliseconds();
        slot.fadeVolume = 0;
        // The death music plays once, then stays silent.
        slot.fadeTarget = actual == eBGRNDTRACK_DEATH ? 0 : 255;
    } else {
        slot.switchPending = 0;
        MusicState_e next = slot.switchState;
        float entry = slot.switchEntryTime;
        SwitchDynamicTracks(next, true);
        if (Slot(next).available)
            SeekSlot(next, entry);
    }
}

static void PrintDynamicStatus() {
    const char *request = Music_BaseStateToString(eMusic_StateRequest);
    Com_Printf("( Dynamic music ON, request state: '%s'(%d), actual: '%s' (%d) )\n", request ? request : "<unknown>",
               eMusic_StateRequest, StateName(eMusic_StateActual), eMusic_StateActual);
}

void S_Update() {
    if (!Running())
        return;
    // The play position is read before the music is fed, so that music
    // starting now begins where this frame's mix does.
    S_GetSoundtime();
    if (s_show->integer == 2) {
        for (const channel_t &ch : s_channels) {
            if (ch.thesfx && (ch.leftvol || ch.rightvol))
                Com_Printf("(%i) %3i %3i %s\n", ch.entnum, ch.leftvol, ch.rightvol, ch.thesfx->sSoundName);
        }
    }
    const char *request = CL_ConfigString(CS_DYNAMIC_MUSIC_STATE);
    if (!bMusic_IsDynamic) {
        float volume = request && !Y_stricmp(request, "silence") ? 0.0f : s_musicVolume->value;
        if (S_UpdateBackgroundTrack_Actual(&Slot(eBGRNDTRACK_NONDYNAMIC), true, volume)) {
            // The intro ended and its loop name is not a file: perhaps a dynamic set.
            bMusic_IsDynamic = false;
            char loop[MAX_QPATH];
            Y_strncpyz(loop, sMusic_BackgroundLoop, sizeof(loop));
            if (s_soundStarted)
                S_StartBackgroundTrack(loop, loop, 0);
        }
    } else {
        if (s_debugdynamic->integer == 2)
            PrintDynamicStatus();
        if (request)
            SetRequest(RequestFromText(request));
        ChangeState();
        FeedDynamicMusic();
    }
    if (Running())
        S_Update_();
}

void S_SetDynamicMusic_f() {
    if (Cmd_Argc() == 2) {
        const char *word = Cmd_Argv(1);
        MusicState_e state = eBGRNDTRACK_NUMBEROF;
        if (!Y_stricmp(word, "explore"))
            state = eBGRNDTRACK_EXPLORE;
        else if (!Y_stricmp(word, "action"))
            state = eBGRNDTRACK_ACTION;
        else if (!Y_stricmp(word, "silence"))
            state = eBGRNDTRACK_SILENCE;
        else if (!Y_stricmp(word, "boss"))
            state = eBGRNDTRACK_BOSS;
        else if (!Y_stricmp(word, "death"))
            state = eBGRNDTRACK_DEATH;
        if (state != eBGRNDTRACK_NUMBEROF) {
            if (!bMusic_IsDynamic) {
                Com_Printf("( Dynamic music OFF )\n");
            } else if (state == eBGRNDTRACK_BOSS && !Slot(eBGRNDTRACK_BOSS).available) {
                Com_Printf("No 'boss' music defined in current dynamic set\n");
            } else if (state == eBGRNDTRACK_DEATH && !Slot(eBGRNDTRACK_DEATH).available) {
                Com_Printf("No 'death' music defined in current dynamic set\n");
            } else {
                SetRequest(state);
            }
            return;
        }
    }
    Com_Printf("Usage: s_dynamic <explore/action/silence/boss/death>\n");
    if (bMusic_IsDynamic)
        PrintDynamicStatus();
    else
        Com_Printf("( Dynamic music OFF )\n");
}

void S_MusicInfo() {
    if (bMusic_IsDynamic) {
        PrintDynamicStatus();
        Com_Printf("( Dynamic music set name: \"%s\" )\n", sInfoOnly_CurrentDynamicMusicSet);
        return;
    }
    if (!s_allowDynamicMusic->integer)
        Com_Printf("( Dynamic music inhibited (s_allowDynamicMusic == 0) )\n");
    if (Slot(eBGRNDTRACK_NONDYNAMIC).file)
        Com_Printf("Background file: %s\n", sMusic_BackgroundLoop);
    else
        Com_Printf("No background file.\n");
}
