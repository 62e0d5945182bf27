// Placeholder until the sound system lands: the client's calls do nothing,
// no sound registers (handle 0) and every sound lasts 0 ms.
#include "sound/sound.h"

int s_soundMuted;

void S_Init() {}
void S_Shutdown() {}
void S_BeginRegistration() {}
void S_StopAllSounds() {}
void S_DisableSounds() {}
void S_StopSounds() {}
void S_Update() {}
void S_RestartMusic() {}
void S_ReloadAllUsedSounds() {}
int S_RegisterSound(const char *) { return 0; }
void S_StartSound(const float *, int, int, int) {}
void S_StartLocalSound(int, int) {}
void S_ClearLoopingSounds() {}
void S_AddLoopingSound(int, const float *, const float *, int, int) {}
void S_UpdateEntityPosition(int, const float *) {}
void S_Respatialize(int, const float *, float (*)[3], int) {}
void S_StartBackgroundTrack(const char *, const char *, int) {}
float S_GetSampleLengthInMilliSeconds(int) { return 0; }
void S_UpdateAmbientSet(const char *, const float *) {}
int S_AddLocalSet(const char *, const float *, const float *, int, int) { return 0; }
void AS_ParseSets() {}
void AS_AddPrecacheEntry(const char *) {}
int AS_GetBModelSound(const char *, int) { return 0; }
