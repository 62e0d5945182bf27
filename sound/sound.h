// What the rest of the engine calls in the sound system: start-up and the
// frame, the sound table, starting and stopping sounds, the listener, the
// raw-sample stream and the memory the zone takes back.
#pragma once

#include "common/y_shared.h"

typedef int sfxHandle_t;  // index into the sound table; 0 is the default sound

// Entity channels passed with every sound.
enum soundChannel_t {
    CHAN_AUTO = 0,  // first free channel, else the oldest
    CHAN_LOCAL = 1,
    CHAN_WEAPON = 2,
    CHAN_VOICE = 3,  // 3 to 5: voices (lip sync, voice volume)
    CHAN_VOICE_ATTEN = 4,
    CHAN_VOICE_GLOBAL = 5,  // full volume, no direction
    CHAN_ITEM = 6,
    CHAN_BODY = 7,
    CHAN_AMBIENT = 8,
    CHAN_LOCAL_SOUND = 9,  // the "play" command
    CHAN_ANNOUNCER = 10,   // full volume, no direction
    CHAN_LESS_ATTEN = 11,  // never replaces the entity's earlier sound
};

// --- Start-up and the frame ------------------------------------------------------
void S_Init();
void S_Shutdown();
// Advances the music, then mixes ahead of the play position; once per frame.
void S_Update();
// Clears the muted state; the first call also sets up the sound table.
void S_BeginRegistration();
// Set while starting sounds, painting and raw samples are suspended; the
// client's sound restart clears it.
extern int s_soundMuted;

// --- The sound table -------------------------------------------------------------
sfxHandle_t S_RegisterSound(const char *name);
// Loads again every sound of the current level after a restart.
void S_ReloadAllUsedSounds();
float S_GetSampleLengthInMilliSeconds(sfxHandle_t handle);
int S_FileExists(const char *name);

// Memory the zone takes back when the C heap runs out. The level-end purge
// with deleteUnused set frees every sound not used on the current level; both
// answer how much they freed (non-zero when anything).
int SND_RegisterAudio_LevelLoadEnd(int deleteUnused);
struct sfx_s;
int SND_FreeOldestSound(sfx_s *spare = nullptr);  // bytes freed
// Not 0 while the sound loader runs; the zone then spares the oldest sounds.
extern int gbInsideLoadSound;

// --- Starting and stopping -------------------------------------------------------
// A null origin makes the sound follow its entity (S_UpdateEntityPosition).
void S_StartSound(const vec3_t origin, int entityNum, int entchannel, sfxHandle_t sfx);
void S_StartLocalSound(sfxHandle_t sfx, int channelNum);
void S_StartAmbientSound(const vec3_t origin, int entityNum, unsigned char volume, sfxHandle_t sfx);
// Looping sounds last one frame: add them again between S_ClearLoopingSounds
// and S_Respatialize.
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx,
                       int chan = CHAN_AUTO);
void S_AddAmbientLoopingSound(const vec3_t origin, unsigned char volume, sfxHandle_t sfx);
void S_StartLocalLoopingSound(sfxHandle_t sfx);
void S_ClearLoopingSounds();
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);
// Places the listener (axis: forward, left, up), respatialises every channel
// and merges this frame's looping sounds.
void S_Respatialize(int entityNum, const vec3_t origin, vec3_t axis[3], int inwater);
void S_StopAllSounds();  // music streams too
void S_StopSounds();     // channels and looping sounds; the music goes on
void S_ClearSoundBuffer();
// Stops everything and mutes until the next registration.
void S_DisableSounds();
// Stops the cinematic's audio track and frees its samples.
void S_CIN_StopSound(sfxHandle_t handle);

// --- The raw-sample stream -------------------------------------------------------
// width in bytes (1 or 2), channels 1 or 2; volume 1.0 is full. A non-zero
// first flag writes the frames, zero adds to what this frame wrote before.
void S_RawSamples(int samples, int rate, int width, int channels, const byte *data, float volume, int firstFlag);
// Output frames since the sound system started: the one playing now, and the
// end of the raw-sample stream (the cinematic player sets it to s_soundtime).
extern int s_soundtime;
extern int s_rawend;

// --- Music -----------------------------------------------------------------------
// The map's name for the dynamic music, set at every map start.
void Music_SetLevelName(const char *mapName);
// Track names (".mp3" when without extension) or the name of a level with
// dynamic music; deferred: prepared now, heard from the next S_RestartMusic.
void S_StartBackgroundTrack(const char *intro, const char *loop, int deferred);
void S_RestartMusic();

// --- Ambient sound sets ----------------------------------------------------------
// The client game names the level's sets ("#clear" starts a new list), then
// loads them from "sound/sound.txt".
void AS_AddPrecacheEntry(const char *name);
void AS_ParseSets();
// Plays, for this frame, the general set of the listener's area.
void S_UpdateAmbientSet(const char *name, const vec3_t listenerOrigin);
// Plays, for this frame, a local set at origin; returns the time of its last
// sub-wave, which the caller passes back the next frame.
int S_AddLocalSet(const char *name, const vec3_t listenerOrigin, const vec3_t origin, int entityNumber, int lastTime);
// Sub-wave index of a brush-model set, -1 when there is none.
sfxHandle_t AS_GetBModelSound(const char *name, int index);

// Voice levels by entity number, rebuilt every sound frame; the game module
// reads them through its import table.
extern int s_entityWavVol[1024];

// --- What the client game reaches besides ----------------------------------------
// Background music by file names (intro, then loop); deferred waits for the
// level's first frame.
void S_StartBackgroundTrack(const char *intro, const char *loop, int deferred);
// Ambient sound sets: the set playing at the listener, a local set at a point
// (its result goes back to the client game), the set file, precache entries
// and the sound of a brush model's stage.
void S_UpdateAmbientSet(const char *name, const vec3_t listenerOrigin);
int S_AddLocalSet(const char *name, const vec3_t listenerOrigin, const vec3_t setOrigin, int entityNumber, int time);
void AS_ParseSets();
void AS_AddPrecacheEntry(const char *name);
sfxHandle_t AS_GetBModelSound(const char *name, int stage);
