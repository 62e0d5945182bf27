// The sound system's entry points that the other subsystems call directly.
#pragma once

void S_ClearSoundBuffer();
