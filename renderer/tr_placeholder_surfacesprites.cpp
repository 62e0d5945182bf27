// Placeholder until the surface sprites land (tr_surfacesprites.cpp): a
// sprite stage draws nothing.
#include "renderer/tr_local.h"

void RB_DrawSurfaceSprites(shaderStage_t *, shaderCommands_t *) {}
