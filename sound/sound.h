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
