// Placeholder until the sound system lands: there is no output to silence.
#include "sound/sound.h"

void S_ClearSoundBuffer() {}
