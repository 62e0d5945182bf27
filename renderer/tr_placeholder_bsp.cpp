// Placeholder until the world map loader and its curved patches land
// (tr_bsp.cpp, tr_curve.cpp): no world is ever loaded.
#include "renderer/tr_local.h"

world_t s_worldData;

void RE_LoadWorldMap(const char *) {}
void RE_LoadWorldMap_Actual(const char *, world_t &, int) {}
void RE_SetWorldVisData(const byte *vis) { tr.externalVisData = vis; }
srfGridMesh_t *R_SubdividePatchToGrid(int, int, drawVert_t *) { return nullptr; }
