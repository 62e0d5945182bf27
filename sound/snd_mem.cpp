// The sound table s_knownSfx and its name hash, registration, loading of WAV
// and MP3 files (with the language folders of voices), resampling to the
// output rate, and the sound memory: eviction, the oldest-sound release and
// the level-end purge.
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "common/common.h"
#include "common/files.h"
#include "common/zone.h"
#include "renderer/tr_public.h"
#include "sound/snd_local.h"

// Turns sound names into table entries with samples at the output rate, and decides which of those
// samples stay in memory. Registration finds or creates an entry, stamps it with the time and
// level, and loads it when it has no data. Loading reads a WAV or MP3 file, and sounds that are
// not kept compressed pass through ResampleSfx, whose block comes from SND_malloc. That
// allocation, or the purge at level end, may free older sounds by those stamps. Freeing drops the
// samples but keeps the entry, so a handle, which is the index in this table, stays valid and the
// next registration loads the data again.
sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
// Heads of the bucket chains, linked through sfx_t::next with the newest entry first.
static sfx_t *sfxHash[SFX_HASH_SIZE];

// In megabytes. Zero or a positive size is looked at only by the level-end purge; a negative one
// also makes SND_malloc evict at each allocation. Null until S_BeginRegistration creates it, so
// users test the pointer.
cvar_t *s_soundpoolmegs;
// 1 while S_LoadSound runs; SND_RegisterAudio_LevelLoadEnd then returns without purging.
int gbInsideLoadSound;

const char *const sSoundCompressionMethodStrings[2] = {"16b", "mp3"};

constexpr int MEGABYTE = 1024 * 1024;

// --- The table -------------------------------------------------------------------

// Sums tolower(c) * (119 + i) up to the first "."; "\" counts as "/".
static int HashName(const char *name) {
    // Case and extension do not count: "A.wav" and "a" both sum to 97 * 119 = 11543, and 11543 &
    // 127 gives bucket 23.
    int hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        int c = tolower(static_cast<unsigned char>(name[i]));
        if (c == '\\')
            c = '/';
        hash += c * (119 + i);
    }
    // The mask stands in for a modulo because the table size is a power of two, and it yields a
    // valid index even from a negative sum.
    return hash & (SFX_HASH_SIZE - 1);
}

// Call this while the entry still holds its old name, since the bucket is worked out from it.
// Walking the links instead of the entries lets the head of a chain be removed like any other
// element.
static void UnlinkFromHash(sfx_t *sfx) {
    for (sfx_t **link = &sfxHash[HashName(sfx->sSoundName)]; *link; link = &(*link)->next) {
        if (*link == sfx) {
            *link = sfx->next;
            return;
        }
    }
}

// The extension is stripped first, so "x.wav" and "x.mp3" name the same entry.
sfx_t *SND_LookupName(const char *name) {
    char stripped[SOUND_NAME_LENGTH];
    COM_StripExtension(name, stripped, sizeof(stripped));
    for (sfx_t *sfx = sfxHash[HashName(stripped)]; sfx; sfx = sfx->next) {
        if (!Y_stricmp(sfx->sSoundName, stripped))
            return sfx;
    }
    return nullptr;
}

// A new entry comes back zeroed apart from its name and hash link, so it has no data and is not
// marked as failed. Loading is left to the caller.
sfx_t *S_FindName(const char *name) {
    if (!name)
        Com_Error(ERR_FATAL, "S_FindName: NULL");
    if (!name[0])
        Com_Error(ERR_FATAL, "S_FindName: empty name");
    if (strlen(name) >= SOUND_NAME_LENGTH)
        Com_Error(ERR_FATAL, "Sound name too long: %s", name);

    if (sfx_t *known = SND_LookupName(name))
        return known;

    char stripped[SOUND_NAME_LENGTH];
    COM_StripExtension(name, stripped, sizeof(stripped));
    int hash = HashName(stripped);
    sfx_t *sfx = nullptr;
    if (s_numSfx < MAX_SFX) {
        sfx = &s_knownSfx[s_numSfx++];
    } else {
        // A full table takes back the first sound that failed to load; never
        // entry 0, whose handle means "no sound" to every caller.
        for (int i = 1; i < MAX_SFX && !sfx; i++) {
            if (s_knownSfx[i].bDefaultSound)
                sfx = &s_knownSfx[i];
        }
        if (!sfx)
            Com_Error(ERR_FATAL, "S_FindName: out of sfx_t");
        // Must come before the memset, which wipes both the name that leads to the bucket and the
        // link to the rest of the chain.
        UnlinkFromHash(sfx);
    }
    memset(sfx, 0, sizeof(*sfx));
    Y_strncpyz(sfx->sSoundName, stripped, sizeof(sfx->sSoundName));
    for (char *c = sfx->sSoundName; *c; c++)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    sfx->next = sfxHash[hash];
    sfxHash[hash] = sfx;
    return sfx;
}

// Sets both keys that freeing goes by: the time for SND_FreeOldestSound and the level for the
// level-end purge.
void SND_TouchSFX(sfx_t *sfx) {
    sfx->iLastTimeUsed = Com_Milliseconds() + 1;
    sfx->iLastLevelUsedOn = static_cast<short>(RE_RegisterMedia_GetLevel());
}

// Finds or creates the entry and loads it when it has no data yet; the
// null sound of S_BeginRegistration comes here without the length check.
static sfxHandle_t RegisterSound(const char *name) {
    sfx_t *sfx = S_FindName(name);
    SND_TouchSFX(sfx);
    // A sound that failed once gives handle 0 from here on without another try at the file.
    if (sfx->bDefaultSound)
        return 0;
    if (!sfx->pSoundData) {
        // Cleared during the load so that SND_FreeOldestSound, which may run inside SND_malloc,
        // passes over the entry being filled.
        sfx->bInMemory = false;
        if (!S_LoadSound(sfx)) {
            sfx->bDefaultSound = true;
            sfx->bInMemory = true;
            return 0;
        }
        sfx->bInMemory = true;
    }
    // The handle is the distance from the start of the table, so entry 0 gives the same 0 as a
    // failure.
    return sfx->bDefaultSound ? 0 : static_cast<sfxHandle_t>(sfx - s_knownSfx);
}

sfxHandle_t S_RegisterSound(const char *name) {
    if (!s_soundStarted)
        return 0;
    // Stops a long name here with a warning; S_FindName would raise a fatal error for it.
    if (strlen(name) >= SOUND_NAME_LENGTH) {
        Com_Printf("^1Sound name exceeds MAX_YPATH - %s\n", name);
        return 0;
    }
    return RegisterSound(name);
}

void S_BeginRegistration() {
    s_soundMuted = 0;
    // The table is set up only while it is empty. Later calls just lift the mute and keep the
    // entries and their handles.
    if (s_numSfx)
        return;
    s_soundpoolmegs = Cvar_Get("s_soundpoolmegs", "25", CVAR_ARCHIVE);
    // With a pool of 0 any sound memory in use is over the limit, so each level-end purge drops
    // the sounds of earlier levels. It is not negative, so SND_malloc does not evict.
    if (Sys_LowPhysicalMemory())
        Cvar_Set("s_soundpoolmegs", "0");
    memset(s_knownSfx, 0, sizeof(s_knownSfx));
    memset(sfxHash, 0, sizeof(sfxHash));
    // The first name registered in the empty table takes entry 0, which reserves the handle that
    // means "no sound".
    if (s_soundStarted)
        RegisterSound("sound/null.wav");
}

// --- WAV files -------------------------------------------------------------------

// A little-endian reader over the file's bytes; every read is checked
// against the end, so a broken header never reads past the buffer.
struct wavReader_t {
    const byte *data;
    int size;
};

// Walks the chunks from offset on and returns the offset of the header of
// the first chunk with this id, or -1. A negative length or a header past
// the end ends the walk; lengths are summed in 64 bits.
static int FindChunk(const wavReader_t &file, int64_t offset, const char *id, int *length) {
    while (offset + 8 <= file.size) {
        const byte *header = file.data + offset;
        int chunkLength = ReadLittleLong(header + 4);
        if (chunkLength < 0)
            return -1;
        if (!memcmp(header, id, 4)) {
            *length = chunkLength;
            return static_cast<int>(offset);
        }
        // Chunk bodies are padded to an even length: a length of 5 advances by 8 + 6 = 14 bytes, a
        // length of 4 by 8 + 4 = 12.
        offset += 8 + ((static_cast<int64_t>(chunkLength) + 1) & ~static_cast<int64_t>(1));
    }
    return -1;
}

// Fills info from the RIFF chunks; false after printing why the file is refused.
static bool GetWavinfo(const char *name, const byte *data, int size, wavinfo_t *info) {
    memset(info, 0, sizeof(*info));
    wavReader_t file = {data, size};
    int riffLength;
    int riff = FindChunk(file, 0, "RIFF", &riffLength);
    if (riff < 0 || riff + 12 > size || memcmp(data + riff + 8, "WAVE", 4)) {
        Com_Printf("Missing RIFF/WAVE chunks\n");
        return false;
    }
    int fmtLength;
    // The inner chunks start after 12 bytes: the "RIFF" id, its length and the "WAVE" form type.
    int fmt = FindChunk(file, riff + 12, "fmt ", &fmtLength);
    if (fmt < 0) {
        Com_Printf("Missing fmt chunk\n");
        return false;
    }
    // The fields used lie in the first 16 bytes of the chunk body.
    if (fmtLength < 16 || static_cast<int64_t>(fmt) + 8 + fmtLength > size) {
        Com_Printf("%s has a broken fmt chunk (%d bytes)\n", name, fmtLength);
        return false;
    }
    const byte *body = data + fmt + 8;
    info->format = ReadLittleShort(body);
    info->channels = ReadLittleShort(body + 2);
    info->rate = ReadLittleLong(body + 4);
    int bits = ReadLittleShort(body + 14);
    info->width = bits / 8;
    if (info->format != 1) {
        Com_Printf("Microsoft PCM format only\n");
        return false;
    }
    int dataLength;
    int chunk = FindChunk(file, riff + 12, "data", &dataLength);
    if (chunk < 0) {
        Com_Printf("Missing data chunk\n");
        return false;
    }
    // Leaves a width of 1 or 2, so the division by the width further down cannot be by zero.
    if (bits != 8 && bits != 16) {
        Com_Printf("%s has %d bits per sample; only 8 and 16 play\n", name, bits);
        return false;
    }
    if (info->channels < 1) {
        Com_Printf("%s has no channels\n", name);
        return false;
    }
    // The rate becomes a divisor in LoadWav and in the resampler, so zero must not get through.
    if (info->rate <= 0) {
        Com_Printf("%s has a sample rate of %d\n", name, info->rate);
        return false;
    }
    info->dataofs = chunk + 8;
    // A data chunk that claims more than the file holds keeps what is there.
    int held = size - info->dataofs;
    // A chunk that claims 1000 bytes in a file holding 600 of them gives 300 samples at width 2.
    // The count covers the values of all channels together.
    info->samples = (dataLength < held ? dataLength : held) / info->width;
    return true;
}

// --- Resampling ------------------------------------------------------------------

void ResampleSfx(sfx_t *sfx, int inrate, int inwidth, const byte *data) {
    // Input samples per output sample: 11025 Hz played at 22050 Hz gives 0.5, so 1000 samples
    // become 2000. The entry's length must hold the input count on the way in; it holds the output
    // count afterwards.
    float stepscale = static_cast<float>(inrate) / static_cast<float>(dma.speed);
    // In double: a float quotient rounds a length above 2^24 samples up, and
    // the last step would then read past the end of the data.
    int outcount = static_cast<int>(sfx->iSoundLengthInSamples / static_cast<double>(stepscale));
    sfx->iSoundLengthInSamples = outcount;
    sfx->fVolRange = 0;
    if (outcount <= 0) {
        sfx->iSoundLengthInSamples = 0;
        sfx->pSoundData = static_cast<short *>(SND_malloc(0, sfx));
        return;
    }
    sfx->pSoundData = static_cast<short *>(SND_malloc(outcount * 2, sfx));

    uint32_t samplefrac = 0;
    // Positions are fixed point with 8 fraction bits. A step of 0.5 becomes 128 and reads samples
    // 0, 0, 1, 1; a step of 2 becomes 512 and reads 0, 2, 4. No interpolation takes place.
    // Truncating the step keeps the read position at or behind the exact one.
    uint32_t fracstep = static_cast<uint32_t>(static_cast<int>(stepscale * 256));
    int peak = 0;
    for (int i = 0; i < outcount; i++) {
        int srcsample = static_cast<int>(samplefrac >> 8);
        samplefrac += fracstep;
        int sample;
        // The value is put together from single bytes, which works on either byte order and at odd
        // addresses.
        if (inwidth == 2) {
            const byte *p = data + srcsample * 2;
            sample = static_cast<short>(p[0] | (p[1] << 8));
        } else {
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            sample = (static_cast<int>(data[srcsample]) - 128) * 256;
        }
        // Negated as an int, so -32768 gives 32768 without overflow and a peak of 128, the largest
        // possible.
        int magnitude = (sample < 0 ? -sample : sample) >> 8;
        if (magnitude > peak)
            peak = magnitude;
        sfx->pSoundData[i] = static_cast<short>(sample);
    }
    sfx->fVolRange = static_cast<float>(peak);
}

// --- Loading ---------------------------------------------------------------------

static bool LoadWav(sfx_t *sfx, const char *filename, const byte *data, int size) {
    wavinfo_t info;
    if (!GetWavinfo(filename, data, size, &info))
        return false;
    // Sample data is kept as mono, so a file with more than one channel is refused.
    if (info.channels != 1) {
        Com_Printf("%s is a stereo wav file\n", filename);
        return false;
    }
    // At the mixer's rate the sound must still fit one block of 16-bit samples:
    // a rate of a few hertz multiplies the length (the same quotient as the resampler's).
    const double resampled = info.samples / static_cast<double>(static_cast<float>(info.rate) / dma.speed);
    // Below 2^30 samples, the resampler's outcount * 2 bytes still fits an int.
    if (resampled >= 1 << 30) {
        Com_Printf("%s is too long: %d samples at %d Hz\n", filename, info.samples, info.rate);
        return false;
    }
    sfx->eSoundCompressionMethod = ct_16;
    sfx->iSoundLengthInSamples = info.samples;
    ResampleSfx(sfx, info.rate, info.width, data + info.dataofs);
    return true;
}

// Voices stay compressed and get a stream header. Other sounds, and voices whose stream cannot be
// set up, are decoded whole and resampled like a WAV file.
static bool LoadMp3(sfx_t *sfx, const char *filename, byte *data, int size) {
    if (!MP3_IsValid(filename, data, size, 0))
        return false;
    int unpacked = MP3_GetUnpackedSize(filename, data, size, 1, 0);
    // Tests the entry's name, not the file name: a voice read from a language folder still has
    // "chars" in its entry.
    if (!Y_stricmpn(sfx->sSoundName, "sound/chars/", 12) &&
        MP3Stream_InitFromFile(sfx, data, size, filename, unpacked + 2304, 0))
        return true;

    Com_DPrintf("S_LoadSound: Unpacking MP3 file \"%s\" to wav.\n", filename);
    int capacity = unpacked + 2314;
    byte *pcm = static_cast<byte *>(Z_Malloc(capacity, TAG_TEMP_WORKSPACE, 0));
    int finalSize = MP3_UnpackRawPCM(filename, data, size, pcm, capacity, 0);
    if (finalSize > capacity)
        finalSize = capacity;
    if (finalSize != unpacked) {
        Com_Printf("^3**** MP3 %s final unpack size %d different to previous value %d\n", filename, finalSize,
                   unpacked);
        // From here on the size really decoded counts, so the loops below read only bytes that the
        // decoder wrote.
        unpacked = finalSize;
    }
    int format, rate, width, channels, samples, dataofs;
    bool ok = finalSize > 0 &&
              MP3_FakeUpWAVInfo(filename, data, size, unpacked, format, rate, width, channels, samples, dataofs, 0);
    if (ok && width == 2 && rate > 0) {
        // The decoder writes host order; the resampler reads little-endian.
        short *values = reinterpret_cast<short *>(pcm);
        for (int i = 0; i < unpacked / 2; i++)
            values[i] = LittleShort(values[i]);
        sfx->eSoundCompressionMethod = ct_16;
        // Two bytes per mono sample: 1000 bytes make 500 samples.
        sfx->iSoundLengthInSamples = unpacked / 2;
        ResampleSfx(sfx, rate, width, pcm);
    } else {
        ok = false;
    }
    // Freed on success too, as the resampler has written its result to a block of its own.
    Z_Free(pcm);
    return ok;
}

// Overwrites the five letters of "chars" at voice with a language folder.
static void PutFolder(char *voice, const char *folder) { memcpy(voice, folder, 5); }

// The name must already end in a three-letter extension. Its length does not change, so pointers
// into it, such as the voice folder, stay good.
static void SetExtension(char *filename, const char *extension) {
    memcpy(filename + strlen(filename) - 3, extension, 3);
}

// An empty file counts as missing.
static int ReadWholeFile(const char *filename, byte **data) {
    int size = FS_ReadFile(filename, reinterpret_cast<void **>(data));
    if (size <= 0 && *data) {
        FS_FreeFile(*data);
        *data = nullptr;
    }
    return size;
}

// Tries the WAV and then the MP3 file, first in the language's folder if one applies and then in
// "chars". The entry's own name is left alone; only the local copy changes.
static int LoadSound(sfx_t *sfx) {
    int nameLength = static_cast<int>(strlen(sfx->sSoundName));
    // The length test also keeps the index nameLength - 4 below inside the name.
    if (nameLength <= 4 || sfx->sSoundName[0] == '*')
        return 0;

    char filename[SOUND_NAME_LENGTH + 8];
    Y_strncpyz(filename, sfx->sSoundName, sizeof(filename));
    if (filename[nameLength - 4] != '.')
        COM_DefaultExtension(filename, sizeof(filename), ".wav");

    char *voice = strstr(filename, "chars");
    bool substituted = false;
    if (voice) {
        cvar_t *buildScript = Cvar_FindVar("com_buildScript");
        if (buildScript && buildScript->integer) {
            // Open every language's variant once so that a build script records it.
            for (const char *folder : {"chr_d", "chr_f", "chr_e"}) {
                PutFolder(voice, folder);
                fileHandle_t f;
                SetExtension(filename, "wav");
                FS_FOpenFileRead(filename, &f, 0);
                if (!f) {
                    SetExtension(filename, "mp3");
                    FS_FOpenFileRead(filename, &f, 0);
                }
                if (f)
                    FS_FCloseFile(f);
            }
            // The loop leaves the last language's folder and perhaps "mp3" in the name, so both
            // are put back before the real search.
            PutFolder(voice, "chars");
            SetExtension(filename, "wav");
        }
        const char *language = s_language ? s_language->string : "";
        const char *folder = !Y_stricmp(language, "deutsch")    ? "chr_d"
                             : !Y_stricmp(language, "francais") ? "chr_f"
                             : !Y_stricmp(language, "espanol")  ? "chr_e"
                                                                : nullptr;
        if (folder) {
            PutFolder(voice, folder);
            substituted = true;
        }
    }

    byte *data = nullptr;
    int size = ReadWholeFile(filename, &data);
    if (size <= 0) {
        SetExtension(filename, "mp3");
        size = ReadWholeFile(filename, &data);
    }
    // A voice without a translation falls back to the files in "chars".
    if (size <= 0 && substituted) {
        PutFolder(voice, "chars");
        SetExtension(filename, "wav");
        size = ReadWholeFile(filename, &data);
        if (size <= 0) {
            SetExtension(filename, "mp3");
            size = ReadWholeFile(filename, &data);
        }
    }
    if (size <= 0)
        return 0;

    // S_ReloadAllUsedSounds loads without registering, so the stamp is renewed here, before the
    // decoding that may evict other sounds.
    SND_TouchSFX(sfx);
    // The extension of the file that was found decides the decoder, not the one the caller asked
    // for.
    bool ok = COM_CompareExtension(filename, ".mp3") ? LoadMp3(sfx, filename, data, size)
                                                     : LoadWav(sfx, filename, data, size);
    FS_FreeFile(data);
    return ok;
}

int S_LoadSound(sfx_t *sfx) {
    gbInsideLoadSound = 1;
    int ok;
    try {
        ok = LoadSound(sfx);
    } catch (...) {
        // Left at 1 after an error, the flag would make every later level-end purge return at
        // once.
        gbInsideLoadSound = 0;
        throw;
    }
    gbInsideLoadSound = 0;
    return ok;
}

// --- Sound memory ----------------------------------------------------------------

int SND_MemUsed() { return Z_MemSize(TAG_SND_RAWDATA) + Z_MemSize(TAG_SND_MP3STREAMHDR); }

// The new block is already counted when the limit is checked. A setting of -25 allows 25 * 1048576
// = 26214400 bytes; the entry being loaded is passed on so that it is not evicted itself.
void *SND_malloc(int size, sfx_t *sfx) {
    void *block = Z_Malloc(size, TAG_SND_RAWDATA, 0, 4);
    if (s_soundpoolmegs && s_soundpoolmegs->integer < 0) {
        int64_t limit = -static_cast<int64_t>(s_soundpoolmegs->integer) * MEGABYTE;
        // Also ends when nothing more can be freed, so the total may stay above the limit.
        while (SND_MemUsed() > limit && SND_FreeOldestSound(sfx)) {
        }
    }
    return block;
}

// Returns the sum of what Z_Free reports for the two blocks. The name, hash link and stamps stay.
int SND_FreeSFXMem(sfx_t *sfx) {
    for (channel_t &ch : s_channels) {
        if (ch.thesfx == sfx)
            S_ClearChannel(&ch);
    }
    int freed = 0;
    if (sfx->pSoundData)
        freed += Z_Free(sfx->pSoundData);
    if (sfx->pMP3StreamHeader)
        freed += Z_Free(sfx->pMP3StreamHeader);
    // The null pointer is what makes RegisterSound load the sound again.
    sfx->pSoundData = nullptr;
    sfx->pMP3StreamHeader = nullptr;
    sfx->bInMemory = false;
    return freed;
}

// Frees the one sound with the earliest stamp and returns the bytes freed, or 0 when none
// qualifies. Entry 0, the spare entry, failed sounds and sounds still playing are passed over.
int SND_FreeOldestSound(sfx_t *spare) {
    if (s_numSfx < 2)
        return 0;
    sfx_t *oldest = nullptr;
    // Starting from the present time protects fresh sounds: one touched at 5000 carries 5001 and
    // can be chosen from 5002 on.
    int oldestTime = Com_Milliseconds();
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        if (sfx == spare || sfx->bDefaultSound || !sfx->bInMemory || sfx->iLastTimeUsed >= oldestTime)
            continue;
        if (S_SoundIsPlaying(sfx))
            continue;
        oldest = sfx;
        oldestTime = sfx->iLastTimeUsed;
    }
    if (!oldest)
        return 0;
    Com_DPrintf("SND_FreeOldestSound: freeing sound %s\n", oldest->sSoundName);
    return SND_FreeSFXMem(oldest);
}

// With deleteUnused set, every sound not used on this level goes, whatever the memory in use.
// Without it, only sounds of earlier levels go, and only while memory is over the limit. Returns
// whether any bytes were freed.
int SND_RegisterAudio_LevelLoadEnd(int deleteUnused) {
    Com_DPrintf("SND_RegisterAudio_LevelLoadEnd():\n");
    if (gbInsideLoadSound) {
        Com_DPrintf("(Inside S_LoadSound (z_malloc recovery?), exiting...\n");
        return 0;
    }
    int64_t limit = s_soundpoolmegs ? static_cast<int64_t>(s_soundpoolmegs->integer) * MEGABYTE : 0;
    int level = RE_RegisterMedia_GetLevel();
    bool anyFreed = false;
    int64_t used = SND_MemUsed();
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        if (!sfx->bInMemory)
            continue;
        bool dump;
        // A negative pool size makes the limit negative, so this branch is then taken throughout.
        // On level 3 without deleteUnused, a sound last used on level 2 goes and one stamped 3
        // stays.
        if (used > limit)
            dump = deleteUnused ? sfx->iLastLevelUsedOn != level : sfx->iLastLevelUsedOn < level;
        else if (!deleteUnused)
            break;
        else
            dump = sfx->iLastLevelUsedOn != level;
        // A sound still playing stays: its channel reads the samples.
        if (!dump || S_SoundIsPlaying(sfx))
            continue;
        Com_DPrintf("Dumping sfx_t \"%s\"\n", sfx->sSoundName);
        if (SND_FreeSFXMem(sfx) > 0)
            anyFreed = true;
        // Measured again after each release, so that without deleteUnused the loop stops as soon
        // as the total is down to the limit.
        used = SND_MemUsed();
    }
    Com_DPrintf("SND_RegisterAudio_LevelLoadEnd(): Ok\n");
    return anyFreed;
}

// Brings back the data of sounds that were used on this level and have since been freed. Their
// handles do not change.
void S_ReloadAllUsedSounds() {
    if (!s_soundStarted || s_soundMuted)
        return;
    int level = RE_RegisterMedia_GetLevel();
    for (int i = 1; i < s_numSfx; i++) {
        sfx_t *sfx = &s_knownSfx[i];
        // Failed sounds are left out, as are those of other levels, which load when they are next
        // registered.
        if (sfx->bInMemory || sfx->bDefaultSound || sfx->iLastLevelUsedOn != level)
            continue;
        if (!S_LoadSound(sfx))
            sfx->bDefaultSound = true;
        sfx->bInMemory = true;
    }
}

// --- Queries ---------------------------------------------------------------------

float S_GetSampleLengthInMilliSeconds(sfxHandle_t handle) {
    if (!s_soundStarted)
        return 512000.0f;
    if (handle < 0 || handle >= s_numSfx)
        return 0.0f;
    // Both figures are at the output rate: 11025 samples at 22050 Hz last 500 ms.
    return static_cast<float>(s_knownSfx[handle].iSoundLengthInSamples) / static_cast<float>(dma.speed) * 1000.0f;
}

// Tests by opening the file, so the handle has to be closed again before returning.
int S_FileExists(const char *name) {
    fileHandle_t f;
    FS_FOpenFileRead(name, &f, 1);
    if (!f)
        return 0;
    FS_FCloseFile(f);
    return 1;
}
