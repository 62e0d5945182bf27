// What the rest of the engine calls in the sound system.
#pragma once

// Memory the zone takes back when the C heap runs out. The level-end purge
// with deleteUnused set frees every sound not used on the current level; both
// answer how much they freed (non-zero when anything).
int SND_RegisterAudio_LevelLoadEnd(int deleteUnused);
int SND_FreeOldestSound();  // bytes freed
// Not 0 while the sound loader runs; the zone then spares the oldest sounds.
extern int gbInsideLoadSound;

// Silences the output ring and empties the raw-sample stream; the file system
// calls it before whole-file reads, appends, root reads and moves.
void S_ClearSoundBuffer();
