// Placeholder until the entity surfaces land (tr_surface_entity.cpp):
// sprites, beams and the other procedural entities draw nothing.
#include "renderer/tr_local.h"

void RB_SurfaceEntity(surfaceType_t *) {}
