// Triangle and segment geometry kept with the collision code: the
// interval-overlap triangle test and the distances between segments and lines
// (cm_geometry.cpp). Nothing in the engine calls them yet.
#pragma once

#include "common/y_math.h"

// 1 when the triangles (v0, v1, v2) and (u0, u1, u2) share a point.
int tri_tri_intersect(const vec3_t v0, const vec3_t v1, const vec3_t v2, const vec3_t u0, const vec3_t u1,
                      const vec3_t u2);
// The same for two triangles in one plane, `n` the first one's normal.
int coplanar_tri_tri(const vec3_t n, const vec3_t v0, const vec3_t v1, const vec3_t v2, const vec3_t u0,
                     const vec3_t u1, const vec3_t u2);
// The distance between the lines through p1-p2 and q1-q2.
float LineSegmentDistance(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2);
// The shortest connection between the segments p1-p2 and q1-q2: its length,
// with its ends on each segment stored in close1 and close2.
float ShortestLineSegBewteen2LineSegs(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2, vec3_t close1,
                                      vec3_t close2);
