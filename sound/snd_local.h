// The sound system's own records: the sound table entry, the mixing channel,
// the frame's looping sounds and the paint buffers, with the state and the
// helpers that its files (snd_mem, snd_dma, snd_mix, cl_mp3, snd_music*,
// snd_ambient) share.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "mp3/mp3.h"
#include "platform/amigaos/sys_public.h"
#include "sound/sound.h"

constexpr int MAX_SFX = 10000;
constexpr int SFX_HASH_SIZE = 128;
constexpr int MAX_CHANNELS = 32;
constexpr int MAX_LOOPSOUNDS = 64;
constexpr int MAX_SOUND_ENTITIES = 1024;
constexpr int PAINTBUFFER_SIZE = 1024;  // frames of one mixing step
constexpr int MAX_RAW_SAMPLES = 16384;  // frames of the raw-sample ring
constexpr int MP3_WINDOW_BYTES = 50000;
constexpr int START_AT_NEXT_MIX = 0x7fffffff;
constexpr int SOUND_NAME_LENGTH = MAX_QPATH;  // 63 characters and the terminator

enum soundCompressionMethod_t { ct_16 = 0, ct_MP3 = 1 };
// Printed by "soundlist", by compression method.
extern const char *const sSoundCompressionMethodStrings[2];

struct sfx_s {
    short *pSoundData;   // 16-bit mono at the output rate, or a whole MP3 file kept compressed
    bool bDefaultSound;  // failed to load: plays nothing, never loaded again
    bool bInMemory;      // a load was attempted since the data was last freed
    short iLastLevelUsedOn;
    soundCompressionMethod_t eSoundCompressionMethod;
    MP3STREAM *pMP3StreamHeader;         // prepared stream of a compressed sound, else null
    int iSoundLengthInSamples;           // at the output rate
    char sSoundName[SOUND_NAME_LENGTH];  // without extension, lower case
    int iLastTimeUsed;                   // Com_Milliseconds() + 1
    float fVolRange;                     // largest |sample| >> 8, the lip-sync reference
    sfx_s *next;                         // same hash bucket
};
typedef sfx_s sfx_t;

struct wavinfo_t {
    int format;
    int rate;
    int width;  // bytes per sample
    int channels;
    int samples;
    int dataofs;  // from the start of the file
};

struct channel_t {
    int startSample;  // output time of the first sample; START_AT_NEXT_MIX until mixed
    int entnum;
    int entchannel;
    int leftvol;
    int rightvol;
    int master_vol;
    vec3_t origin;
    int fixed_origin;
    sfx_t *thesfx;  // null: the channel is free
    int loopSound;  // made by this frame's loop merge
    MP3STREAM MP3StreamHeader;
    byte MP3SlidingDecodeBuffer[MP3_WINDOW_BYTES];
    int iMP3SlidingDecodeWritePos;   // valid bytes in the window
    int iMP3SlidingDecodeWindowPos;  // decoded-output offset of the window's first byte
};

struct loopSound_t {
    unsigned char volume;
    vec3_t origin;
    sfx_t *sfx;
    int mergeFrame;
    int entnum;
    int entchan;
};

struct samplePair_t {
    int left;
    int right;
};

// --- Sound table (snd_mem.cpp) ------------------------------------------------------
extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;
extern cvar_t *s_soundpoolmegs;

sfx_t *S_FindName(const char *name);
// The entry of that name, or null; never creates one.
sfx_t *SND_LookupName(const char *name);
int S_LoadSound(sfx_t *sfx);
void ResampleSfx(sfx_t *sfx, int inrate, int inwidth, const byte *data);
void *SND_malloc(int size, sfx_t *sfx);
void SND_TouchSFX(sfx_t *sfx);
// Frees the sample data and stream header; every channel that plays the sound
// is stopped first, so none reads freed memory.
int SND_FreeSFXMem(sfx_t *sfx);
// Memory under the two sound tags, in bytes.
int SND_MemUsed();

// --- Channels, start-up and diagnostics (snd_dma.cpp) ---------------------------------
extern channel_t s_channels[MAX_CHANNELS];
extern int s_soundStarted;
extern int s_paintedtime;
extern int listener_number;

extern cvar_t *s_volume;
extern cvar_t *s_volumeVoice;
extern cvar_t *s_musicVolume;
extern cvar_t *s_separation;
extern cvar_t *s_khz;
extern cvar_t *s_allowDynamicMusic;
extern cvar_t *s_mixahead;
extern cvar_t *s_mixPreStep;
extern cvar_t *s_show;
extern cvar_t *s_testsound;
extern cvar_t *s_debugdynamic;
extern cvar_t *s_threshold1;
extern cvar_t *s_threshold2;
extern cvar_t *s_threshold3;
extern cvar_t *s_threshold4;
extern cvar_t *s_language;

void S_ClearChannel(channel_t *ch);
bool S_SoundIsPlaying(const sfx_t *sfx);
void S_DoLipSynchs(int paintedTimeAtStart);
void S_DisplayFreeMemory();

// --- Mixer (snd_mix.cpp) ------------------------------------------------------------
extern samplePair_t s_rawsamples[MAX_RAW_SAMPLES];
// The frame step: mixes from the play position S_GetSoundtime read last.
void S_Update_();
void S_GetSoundtime();
// Output time 0 at the ring's start: a new ring begins from there.
void S_ResetSoundtime();
void S_PaintChannels(int endtime);
void S_TransferPaintBuffer(int endtime);
samplePair_t *S_GetRawSamplePointer();

// --- MP3 sounds (cl_mp3.cpp), music (snd_music*.cpp), ambient sets (snd_ambient.cpp) ----
int MP3_IsValid(const char *filename, void *data, int size, int stereo);
int MP3_GetUnpackedSize(const char *filename, void *data, int size, int ignored, int stereo);
// Writes at most capacity bytes; the bytes written, 0 on failure.
int MP3_UnpackRawPCM(const char *filename, void *data, int size, byte *buffer, int capacity, int stereo);
int MP3_FakeUpWAVInfo(const char *filename, void *data, int size, int unpackedSize, int &format, int &rate, int &width,
                      int &channels, int &samples, int &dataofs, int stereo);
void MP3_InitCvars();
int MP3Stream_InitFromFile(sfx_t *sfx, byte *data, int size, const char *filename, int unpackedSize, int stereo);
// count is in 16-bit values; 0 at the end of the stream (the rest is silence).
int MP3Stream_GetSamples(channel_t *ch, int startSample, int count, short *dest, int stereo);
int MP3Stream_Rewind(channel_t *ch);
// Restarts and decodes forward to that time; 0 when the stream ended first.
int MP3Stream_SeekTo(channel_t *ch, float seconds);
int MP3Stream_InitPlayingTimeFields(MP3STREAM *stream, const char *filename, void *data, int size, int stereo);
float MP3Stream_GetPlayingTimeInSeconds(const MP3STREAM *stream);
float MP3Stream_GetRemainingTimeInSeconds(const MP3STREAM *stream);
// The volume tag at the end of the file: 1 when it holds both keys.
int MP3_ReadSpecialTagInfo(byte *data, int size, byte **tag, int *uncompressed, float *maxVol);
void S_MP3_CalcVols_f();

// Background music: the commands, the frame's music step, the streams that
// S_StopAllSounds closes and the memory that S_Shutdown frees, and the lines
// of "soundinfo".
void S_Music_f();
void S_StopMusic_f();
void S_SetDynamicMusic_f();
void S_UpdateBackgroundTrack();
void S_StopBackgroundTrack();
// Frees the whole-file data of the dynamic set's tracks.
void S_UnCacheDynamicMusic();
void S_FreeMusicData();
void S_MusicInfo();

// Ambient sound sets (snd_ambient.cpp): one set of "sound/sound.txt", a zone
// block of tag AMBIENTSET, and the group of the sets loaded so far.
constexpr int MAX_WAVES_PER_GROUP = 8;

struct ambientSet_t {
    char name[64];
    int waveIntervalMin, waveIntervalMax;  // seconds between sub-waves
    int volumeMin, volumeMax;              // 0 to 255
    unsigned char subWaveCount;
    sfxHandle_t subWaves[MAX_WAVES_PER_GROUP];
    sfxHandle_t loopedWave;  // 0: none
    int radius;              // of a local set, in world units
    int setVolume;           // 0 to 255, the cross-fade; its low byte is the loop's volume
    int setId;               // index in the group's list
    int setVolumeTime;       // client time the cross-fade began
};

struct AmbientNameLess {
    bool operator()(const std::string &a, const std::string &b) const { return Y_stricmp(a.c_str(), b.c_str()) < 0; }
};

class CSetGroup {
public:
    ambientSet_t *AddSet(const char *name);
    // Null for a null, unknown or too long name.
    ambientSet_t *GetSet(const char *name);
    ambientSet_t *GetSet(int id);
    void Free();

    int setCount = 0;
    std::vector<ambientSet_t *> setList;
    std::map<std::string, ambientSet_t *, AmbientNameLess> setMap;
};

extern CSetGroup *aSets;
extern int currentSet;  // set ids of the general set heard and the one fading out; -1 none
extern int oldSet;

void AS_Init();
void AS_Free();
// Frees every set and empties the precache list; the group stays.
void AS_FreePartial();
