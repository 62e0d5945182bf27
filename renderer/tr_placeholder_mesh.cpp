// Placeholder until the vertex-animated model surfaces land (tr_mesh.cpp):
// such a model adds no surface and draws nothing.
#include "renderer/tr_local.h"

void R_AddMD3Surfaces(trRefEntity_t *) {}
void RB_SurfaceMesh(md3Surface_t *) {}
