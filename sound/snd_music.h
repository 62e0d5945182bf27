// The music's records inside the sound system: the dynamic-music states, the
// description of a level's set (snd_music.cpp), and the 15 music slots with
// the streaming and the driver that play them (snd_music_play.cpp).
#pragma once

#include "sound/snd_local.h"

enum MusicState_e {
    eBGRNDTRACK_EXPLORE,
    eBGRNDTRACK_ACTION,
    eBGRNDTRACK_BOSS,
    eBGRNDTRACK_DEATH,
    eBGRNDTRACK_ACTIONTRANS0,  // 4 to 7: out of action through its exit point 0 to 3
    eBGRNDTRACK_ACTIONTRANS1,
    eBGRNDTRACK_ACTIONTRANS2,
    eBGRNDTRACK_ACTIONTRANS3,
    eBGRNDTRACK_EXPLORETRANS0,  // 8 to 11: out of explore through its exit point 0 to 3
    eBGRNDTRACK_EXPLORETRANS1,
    eBGRNDTRACK_EXPLORETRANS2,
    eBGRNDTRACK_EXPLORETRANS3,
    eBGRNDTRACK_NONDYNAMIC,  // ordinary background music
    eBGRNDTRACK_SILENCE,
    eBGRNDTRACK_FADE,  // the copy of the track fading out
    eBGRNDTRACK_NUMBEROF
};

// --- The description of a level's set (snd_music.cpp) ----------------------------------
const char *Music_BaseStateToString(MusicState_e state, bool withTransitions = false);
bool Music_StateIsTransition(MusicState_e state);
bool Music_DynamicDataAvailable(const char *levelName);
bool Music_ParseLeveldata(const char *levelName);
// Forgets the parsed set: no state has a track until the next parse.
void Music_Free();
// Null when the state has no track.
const char *Music_GetFileNameForState(MusicState_e state);
const char *Music_GetLevelSetName();
bool Music_StateCanBeInterrupted(MusicState_e current, MusicState_e requested);
bool Music_AllowedToTransition(float playingTime, MusicState_e current, MusicState_e *newState, float *entryTime);
float Music_GetRandomEntryTime(MusicState_e state);

// --- The slots ---------------------------------------------------------------------------
constexpr int MUSIC_READ_WINDOW = 20000;

struct MusicInfo_t {
    int isMp3;
    sfx_t sound;  // its stream header is `stream`
    MP3STREAM stream;
    channel_t channel;                   // decodes from its own copy of `stream`
    byte readWindow[MUSIC_READ_WINDOW];  // a streamed file's bytes from windowStart to bytesRead
    int bytesRead;                       // file offset of the window's end
    int windowStart;                     // file offset of readWindow[0]
    byte *wholeFile;                     // SND_DYNAMICMUSIC block, or null
    char wholeFileName[MAX_QPATH];
    int fileLength;
    int fadeStartTime;
    int fadeTarget;  // 0 or 255
    int fadeVolume;
    float smoothedVolume;
    int playing;
    int available;
    int switchPending;
    MusicState_e switchState;
    float switchEntryTime;
    fileHandle_t file;  // 0 none, -1 playing from wholeFile
    int format;         // 1 PCM WAV, 3 MP3
    int rate;
    int width;
    int channels;
    int samples;
    int samplesLeft;
};

extern MusicInfo_t tMusic_Info[eBGRNDTRACK_NUMBEROF];
extern bool bMusic_IsDynamic;
extern MusicState_e eMusic_StateRequest;
extern MusicState_e eMusic_StateActual;

bool S_StartBackgroundTrack_Actual(MusicInfo_t *slot, bool wholeFile, const char *file, const char *loop);
bool S_UpdateBackgroundTrack_Actual(MusicInfo_t *slot, bool first, float volume);
