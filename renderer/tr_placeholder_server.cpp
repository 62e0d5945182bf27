// Placeholder until the renderer and its skeletal system land: nothing is
// registered, the clock is not kept and no skeletal instance exists.
#include "renderer/tr_public.h"

void RE_RegisterMedia_LevelLoadBegin(const char *, int, int) {}
void RE_SVModelInit() {}
void K2API_SetTime(int, int) {}
int K2API_InstanceListUsable(int) { return 0; }
void K2API_CollisionDetect(CCollisionRecord *, int, const float *, const float *, int, int, const float *,
                           const float *, const float *, CMiniHeap *, int, int, float) {}
