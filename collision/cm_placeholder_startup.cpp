// Placeholder until the collision model lands: there is no map to clear.
#include "collision/cm_public.h"

void CM_ClearMap() {}
