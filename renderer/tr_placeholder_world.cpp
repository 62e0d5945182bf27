// Placeholder until the world traversal lands (tr_world.cpp): no world
// surface is added and every point sees every other.
#include "renderer/tr_local.h"

void R_AddWorldSurfaces() {}
void R_AddBrushModelSurfaces(trRefEntity_t *) {}
int R_inPVS(const vec3_t, const vec3_t) { return 1; }
void RE_GetBModelVerts(int, vec3_t *, vec3_t) {}
