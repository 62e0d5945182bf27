// Placeholder until the rest of scene building lands (tr_scene.cpp): polygons
// are not kept and rendering a scene draws nothing.
#include "renderer/tr_local.h"

void RE_AddPolyToScene(qhandle_t, int, const polyVert_t *) {}
void RE_RenderScene(const refdef_t *) {}

// The sky-box portal flags of the latest scene.
int skyboxportal;
int drawskyboxportal;
