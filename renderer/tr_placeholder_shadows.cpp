// Placeholder until shadows, dynamic-light projection and surface sprites
// land (tr_shadows.cpp, tr_light.cpp, tr_surfacesprites.cpp): their passes
// over the batch draw nothing.
#include "renderer/tr_local.h"

void RB_ProjectionShadowDeform() {}
void RB_ShadowTessEnd() {}
void ProjectDlightTexture() {}
void ProjectDlightTexture2() {}
void RB_DrawSurfaceSprites(shaderStage_t *, shaderCommands_t *) {}
