// Convex polygons (windings) for building patch facets (cm_polylib.cpp).
#pragma once

#include "common/y_math.h"

constexpr int MAX_POINTS_ON_WINDING = 64;
constexpr float MAX_MAP_BOUNDS = 65535;

struct winding_t {
    int numpoints;
    vec3_t p[];  // allocated with exactly room for its points
};

extern int c_active_windings, c_peak_windings, c_winding_allocs, c_winding_points;

winding_t *AllocWinding(int points);
void FreeWinding(winding_t *w);
winding_t *CopyWinding(const winding_t *w);
void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs);
winding_t *BaseWindingForPlane(const vec3_t normal, float dist);
void ChopWindingInPlace(winding_t **w, const vec3_t normal, float dist, float epsilon);
void pw(const winding_t *w);
