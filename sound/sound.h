// What the rest of the engine calls in the sound system.
#pragma once

// Memory the zone takes back when the C heap runs out. The level-end purge
// with deleteUnused set frees every sound not used on the current level; both
// answer how much they freed (non-zero when anything).
int SND_RegisterAudio_LevelLoadEnd(int deleteUnused);
int SND_FreeOldestSound();  // bytes freed
// Not 0 while the sound loader runs; the zone then spares the oldest sounds.
extern int gbInsideLoadSound;

void S_ClearSoundBuffer();

// The map's name for the dynamic music, set at every map start.
void Music_SetLevelName(const char *mapName);
// Voice levels by entity number, rebuilt every sound frame; the game module
// reads them through its import table.
extern int s_entityWavVol[1024];

// --- The client's calls ------------------------------------------------------------
// Start and stop, level registration, and the per-frame mix.
void S_Init();
void S_Shutdown();
void S_BeginRegistration();
void S_StopAllSounds();
void S_DisableSounds();
void S_StopSounds();
void S_Update();
void S_RestartMusic();
void S_ReloadAllUsedSounds();
extern int s_soundMuted;

// What the client game reaches through its system calls. Sound handles are
// sfx numbers; entityNumber addresses the game's entities.
int S_RegisterSound(const char *name);
void S_StartSound(const float *origin, int entityNumber, int channel, int sfx);
void S_StartLocalSound(int sfx, int channel);
void S_ClearLoopingSounds();
void S_AddLoopingSound(int entityNumber, const float *origin, const float *velocity, int sfx, int channel);
void S_UpdateEntityPosition(int entityNumber, const float *origin);
void S_Respatialize(int entityNumber, const float *origin, float (*axis)[3], int inWater);
void S_StartBackgroundTrack(const char *intro, const char *loop, int deferred);
float S_GetSampleLengthInMilliSeconds(int sfx);
void S_UpdateAmbientSet(const char *name, const float *listenerOrigin);
int S_AddLocalSet(const char *name, const float *listenerOrigin, const float *setOrigin, int entityNumber, int time);
void AS_ParseSets();
void AS_AddPrecacheEntry(const char *name);
int AS_GetBModelSound(const char *name, int stage);
