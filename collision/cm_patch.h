// The collision form of curved patches: facets with border and bevel planes
// built once at load, swept like thin convex brushes (cm_patch.cpp).
#pragma once

#include "collision/cm_local.h"

constexpr int MAX_FACETS = 1024;
constexpr int MAX_PATCH_PLANES = 2048;
constexpr int MAX_GRID_SIZE = 129;
constexpr int MAX_FACET_BORDERS = 4 + 6 + 16;  // edges, axial bevels, edge bevels

struct patchPlane_t {
    float plane[4];  // normal and distance
    int signbits;
};

struct facet_t {
    int surfacePlane;  // -1 for none
    int numBorders;
    int borderPlanes[MAX_FACET_BORDERS];
    int borderInward[MAX_FACET_BORDERS];  // 1: the facet lies in front of the border plane
    int borderNoAdjust[MAX_FACET_BORDERS];
};

struct patchCollide_s {
    vec3_t bounds[2];
    int numPlanes;
    patchPlane_t *planes;
    int numFacets;
    facet_t *facets;
};

struct cGrid_t {
    int width;
    int height;
    int wrapWidth;
    int wrapHeight;
    vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [column][row]
};

extern int c_totalPatchBlocks;
extern cGrid_t *cm_grid;  // the shared grid of CM_GridAlloc, null while none is held

patchCollide_s *CM_GeneratePatchCollide(int width, int height, vec3_t *points);
void CM_TraceThroughPatchCollide(traceWork_s *tw, const patchCollide_s *pc);
void CM_TracePointThroughPatchCollide(traceWork_s *tw, const patchCollide_s *pc);
int CM_PositionTestInPatchCollide(traceWork_s *tw, const patchCollide_s *pc);

// Room for `count` patch records (tag BSP, not cleared); a negative count or
// one too large for a zone block is a drop error.
patchCollide_s *CM_PreparePatchCollide(int count);
void CM_GridAlloc();    // holds one cGrid_t in cm_grid (tag TEMP_WORKSPACE) unless one is held
void CM_GridDealloc();  // frees it; nothing when none is held
