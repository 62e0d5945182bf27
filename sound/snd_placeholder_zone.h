// Probes of the zone's placeholders in the sound system: a test sets them to
// script the answers. Go with snd_placeholder_zone.cpp.
#pragma once

#include "sound/sound.h"

extern int (*snd_placeholderRegisterAudioLevelLoadEnd)(int deleteUnused);
extern int (*snd_placeholderFreeOldestSound)();
