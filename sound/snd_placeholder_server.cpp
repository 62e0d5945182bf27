// Placeholder until the sound system lands: no music follows the map and no
// entity speaks.
#include "sound/sound.h"

int s_entityWavVol[1024];

void Music_SetLevelName(const char *) {}
