// Placeholder until the collision model lands: no map image is cached, so
// nothing is freed unless a test has scripted an answer.
#include "collision/cm_placeholder_zone.h"

int (*cm_placeholderDeleteCachedMap)(int force);

int CM_DeleteCachedMap(int force) {
    return cm_placeholderDeleteCachedMap ? cm_placeholderDeleteCachedMap(force) : 0;
}
