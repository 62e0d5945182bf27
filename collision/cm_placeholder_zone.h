// Probe of the zone's placeholder in the collision model: a test sets it to
// script CM_DeleteCachedMap's answer. Goes with cm_placeholder_zone.cpp.
#pragma once

#include "collision/cm_public.h"

extern int (*cm_placeholderDeleteCachedMap)(int force);
