// Placeholder until the skeletal system lands: the clock is not kept, and no
// skeletal instance exists unless a test answers the skeletal queries.
#include "skeletal/K2_placeholder_API.h"

int (*K2_placeholderInstanceListUsable)(int handle);
void (*K2_placeholderCollisionDetect)(CCollisionRecord *records, int entityNumber);

void K2API_SetTime(int, int) {}

int K2API_InstanceListUsable(int handle) {
    return K2_placeholderInstanceListUsable ? K2_placeholderInstanceListUsable(handle) : 0;
}

void K2API_CollisionDetect(CCollisionRecord *records, int, const float *, const float *, int, int entityNumber,
                           const float *, const float *, const float *, CMiniHeap *, int, int, float) {
    if (K2_placeholderCollisionDetect)
        K2_placeholderCollisionDetect(records, entityNumber);
}
