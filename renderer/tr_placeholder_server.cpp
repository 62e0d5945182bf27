// Placeholder until the renderer and its skeletal system land: nothing is
// registered, the clock is not kept, and no skeletal instance exists unless a
// test answers the skeletal queries.
#include "renderer/tr_public.h"

int (*tr_placeholderInstanceListUsable)(int handle);
void (*tr_placeholderCollisionDetect)(CCollisionRecord *records, int entityNumber);

void RE_RegisterMedia_LevelLoadBegin(const char *, int, int) {}
void K2API_SetTime(int, int) {}

int K2API_InstanceListUsable(int handle) {
    return tr_placeholderInstanceListUsable ? tr_placeholderInstanceListUsable(handle) : 0;
}

void K2API_CollisionDetect(CCollisionRecord *records, int, const float *, const float *, int, int entityNumber,
                           const float *, const float *, const float *, CMiniHeap *, int, int, float) {
    if (tr_placeholderCollisionDetect)
        tr_placeholderCollisionDetect(records, entityNumber);
}
