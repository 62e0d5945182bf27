// What the rest of the engine calls in the renderer.
#pragma once

#include "collision/cm_trace.h"

// Level-stamped purges, also run by the zone when the C heap runs out; each
// answers true when it released anything, and false while the renderer has
// not started.
int RE_RegisterImages_LevelLoadEnd();
int RE_RegisterModels_LevelLoadEnd(int deleteUnused);
// The media level: grows when a level load begins on a different map. The
// sound system stamps its sounds with it.
int RE_RegisterMedia_GetLevel();

// The server's calls: the level load notice, the server's model registry, the
// skeletal clock and the skeletal hit test with its scratch heap.

// Bump-allocated scratch space for transformed skeletal vertices.
struct CMiniHeap {
    char *base;
    char *current;
    int size;
};

void RE_RegisterMedia_LevelLoadBegin(const char *mapName, int forceReload, int allowScreenDissolve);
void RE_SVModelInit();
// Time base 0 is the server's, 1 the client's.
void K2API_SetTime(int time, int base);
// Non-zero when the handle names a valid, non-empty skeletal instance list.
int K2API_InstanceListUsable(int handle);
// Tests a ray against the instances' triangles and fills free records (entity
// -1) of the 16-record array with hits.
void K2API_CollisionDetect(CCollisionRecord *records, int handle, const float *angles, const float *position,
                           int time, int entityNumber, const float *rayStart, const float *rayEnd,
                           const float *scale, CMiniHeap *workSpace, int mode, int useLod, float radius);
