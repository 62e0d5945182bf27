// Placeholder until scene building lands (tr_scene.cpp): the frame's lists
// stay empty, and a scene adds nothing but resets the queue at frame end.
#include "renderer/tr_local.h"

void R_InitNextFrame() { backEndData->commands.used = 0; }
void RE_ClearScene() {
    tr.refdef.rdflags &= ~(RDF_doLAGoggles | RDF_doFullbright);
    tr.refdef.doLAGoggles = 0;
}
void RE_AddRefEntityToScene(const refEntity_t *) {}
void RE_AddPolyToScene(qhandle_t, int, const polyVert_t *) {}
void RE_AddLightToScene(const vec3_t, float, float, float, float) {}
void RE_RenderScene(const refdef_t *) {}
