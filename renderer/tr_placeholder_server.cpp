// Placeholder until the renderer's model registry lands: the level load that
// the server announces registers nothing.
#include "renderer/tr_public.h"

void RE_RegisterMedia_LevelLoadBegin(const char *, int, int) {}
