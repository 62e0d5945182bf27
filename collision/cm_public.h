// What the rest of the engine calls in the collision model.
#pragma once

// Frees the map file image kept for the renderer; unless forced, keeps it
// while the renderer reads it. Returns 1 when bytes were freed.
int CM_DeleteCachedMap(int force);

// Drops the loaded collision map; the engine's shutdown calls it.
void CM_ClearMap();
