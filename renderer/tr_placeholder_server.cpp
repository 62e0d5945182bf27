// Placeholder until the renderer lands: a level load and the server's model
// set-up register nothing.
#include "renderer/tr_public.h"

void RE_RegisterMedia_LevelLoadBegin(const char *, int, int) {}
void RE_SVModelInit() {}
