// Placeholder until the lighting lands (tr_light.cpp): entities are lit by
// nothing and no dynamic light reaches a brush model.
#include "renderer/tr_local.h"

void R_SetupEntityLighting(const trRefdef_t *, trRefEntity_t *ent) { ent->lightingCalculated = 1; }
void R_DlightBmodel(bmodel_t *, bool) {}
void R_TransformDlights(int, dlight_t *, orientationr_t *) {}
int R_LightForPoint(vec3_t, vec3_t, vec3_t, vec3_t) { return 0; }
int RE_GetLighting(const vec3_t, vec3_t, vec3_t, vec3_t) { return 0; }
