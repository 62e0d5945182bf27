// Placeholder until the sound system lands: no sound is loaded, so nothing is
// freed unless a test has scripted an answer.
#include "sound/snd_placeholder_zone.h"

int gbInsideLoadSound;

int (*snd_placeholderRegisterAudioLevelLoadEnd)(int deleteUnused);
int (*snd_placeholderFreeOldestSound)();

int SND_RegisterAudio_LevelLoadEnd(int deleteUnused) {
    return snd_placeholderRegisterAudioLevelLoadEnd ? snd_placeholderRegisterAudioLevelLoadEnd(deleteUnused) : 0;
}

int SND_FreeOldestSound() { return snd_placeholderFreeOldestSound ? snd_placeholderFreeOldestSound() : 0; }
