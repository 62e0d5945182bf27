// Probes of the skeletal placeholder: a test sets them to answer the two
// skeletal queries the server makes. Goes with K2_placeholder_API.cpp;
// besides it only tests include it.
#pragma once

#include "renderer/tr_public.h"

// Null: no instance list is usable and no ray hits.
extern int (*K2_placeholderInstanceListUsable)(int handle);
extern void (*K2_placeholderCollisionDetect)(CCollisionRecord *records, int entityNumber);
