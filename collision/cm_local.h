// The collision model's own records: the clip map and its parts, the working
// record of a trace, and the module state that its files share (cm_load.cpp,
// cm_test.cpp, cm_trace.cpp, cm_patch.cpp, cm_polylib.cpp).
#pragma once

#include "collision/cm_public.h"
#include "common/cvar.h"

constexpr int BOX_BRUSHES = 1;
constexpr int BOX_SIDES = 6;
constexpr int BOX_LEAFS = 2;
constexpr int BOX_PLANES = 12;
constexpr int MAX_PATCH_VERTS = 1024;
constexpr float SURFACE_CLIP_EPSILON = 0.125f;
constexpr int MAX_MAP_AREAS = MAX_MAP_AREA_BYTES * 8;
constexpr int SURF_NONSOLID = 0x4000;  // a shader flag that takes the solid bit away
constexpr int MAX_TREE_DEPTH = 1024;   // far beyond any compiled map; walks recurse this deep

struct clipShader_t {
    char shader[MAX_QPATH];
    int surfaceFlags;
    int contentFlags;
};

struct cbrushside_s {
    cplane_s *plane;
    int shaderNum;
};

struct clipNode_t {
    cplane_s *plane;
    int children[2];  // n >= 0 is node n; -1 - l is leaf l; child 0 is in front
};

struct cLeaf_t {
    int cluster;  // -1 for none
    int area;     // -1 for none
    int firstLeafBrush;
    int numLeafBrushes;
    int firstLeafSurface;
    int numLeafSurfaces;
};

struct clipModel_t {
    vec3_t mins, maxs;
    cLeaf_t leaf;  // the model's own brushes and surfaces (empty for the world)
};

struct cbrush_s {
    int shaderNum;
    int contents;
    vec3_t bounds[2];
    cbrushside_s *sides;  // the first six bound the brush: -x, +x, -y, +y, -z, +z
    unsigned short numsides;
    unsigned short checkcount;  // the low 16 bits of the clip map's stamp
};

struct clipArea_t {
    int floodnum;
    int floodvalid;
};

struct patchCollide_s;

struct cPatch_t {
    int checkcount;
    int surfaceFlags;
    int contents;
    patchCollide_s *pc;
};

struct clipMap_t {
    char name[MAX_QPATH];  // empty while no map is held

    int numShaders;
    clipShader_t *shaders;

    int numBrushSides;
    cbrushside_s *brushsides;

    int numPlanes;
    cplane_s *planes;

    int numNodes;
    clipNode_t *nodes;

    int numLeafs;
    cLeaf_t *leafs;

    int numLeafBrushes;
    int *leafbrushes;

    int numLeafSurfaces;
    int *leafsurfaces;

    int numSubModels;
    clipModel_t *cmodels;

    int numBrushes;
    cbrush_s *brushes;

    int numClusters;
    int clusterBytes;
    byte *visibility;
    int vised;  // the file carried visibility data

    int numEntityChars;
    char *entityString;

    int numAreas;
    clipArea_t *areas;
    int *areaPortals;  // numAreas x numAreas reference counts, row-major

    int numSurfaces;
    cPatch_t **surfaces;  // null for every surface that is not a curved patch

    int floodvalid;
    int checkcount;
};

// One sweep in progress; the box is made symmetric about the traced point.
struct traceWork_s {
    vec3_t start;
    vec3_t end;
    vec3_t size[2];     // symmetric mins and maxs
    vec3_t offsets[8];  // corner k: x from maxs when bit 0 is set, y bit 1, z bit 2
    vec3_t extents;     // the symmetric maxs, 0 for a point
    vec3_t bounds[2];   // the whole swept volume
    int contents;       // the mask
    int isPoint;
    trace_t trace;

    // The per-side state of the brush sweep kept between its steps
    // (CM_PlaneCollision), so that a test-only sweep can be read afterwards.
    float enterFrac;  // the latest entry through a side, -1 before any
    float leaveFrac;  // the earliest exit, 1 before any
    const cplane_s *clipplane;
    const cbrushside_s *leadside;  // the side entered last, null before any
    int startout;                  // the start lies in front of some side
    int getout;                    // the end lies in front of some side
};

struct leafList_s {
    int count;
    int maxcount;
    int overflowed;
    union {
        int *list;           // leaf numbers (CM_StoreLeafs)
        cbrush_s **brushes;  // brush pointers at full width (CM_StoreBrushes)
    };
    vec3_t bounds[2];
    int lastLeaf;  // the last stored leaf that has a cluster
    void (*storeLeafs)(leafList_s *ll, int nodenum);
};

extern clipMap_t SubBSP[MAX_SUB_BSP];
extern int NumSubBSP;
extern int TotalSubModels;
extern int CM_OrOfAllContentsFlagsInMap;

extern cvar_t *cm_noAreas;
extern cvar_t *cm_noCurves;
extern cvar_t *cm_playerCurveClip;

clipModel_t *CM_ClipHandleToModel(clipHandle_t handle, clipMap_t **map = nullptr);

void CM_FloodAreaConnections(clipMap_t &map);
void CM_BoxLeafnums_r(leafList_s *ll, int nodenum);
void CM_StoreLeafs(leafList_s *ll, int nodenum);
void CM_StoreBrushes(leafList_s *ll, int nodenum);
// Brush k of a leaf, unless this query met it already through another leaf
// (inline: every trace and position test asks it of every leaf brush).
inline cbrush_s *CM_UnstampedBrush(const cLeaf_t *leaf, clipMap_t *map, int k) {
    cbrush_s *b = &map->brushes[map->leafbrushes[leaf->firstLeafBrush + k]];
    unsigned short stamp = static_cast<unsigned short>(map->checkcount);
    if (b->checkcount == stamp)
        return nullptr;
    b->checkcount = stamp;
    return b;
}
void CM_NextCheckCount(clipMap_t *map);  // every query that stamps brushes and patches takes one
int CM_PointLeafnum_r(const vec3_t p, int num, clipMap_t *map);
void CM_RotatePoint(vec3_t point, const vec3_t angles);
int CM_CullBox(const cplane_s *frustum, const vec3_t points[8]);

// Steps of the box traces on their own, for callers that test single brushes
// and patches against a working record filled as CM_BoxTrace fills it.
void CM_CalcExtents(const vec3_t start, const vec3_t end, const traceWork_s *tw, vec3_t bounds[2]);
// 1 when the two boxes overlap or touch.
inline int CM_GenericBoxCollide(const vec3_t box1[2], const vec3_t box2[2]) {
    for (int i = 0; i < 3; i++)
        if (box1[0][i] > box2[1][i] || box1[1][i] < box2[0][i])
            return 0;
    return 1;
}
void CM_TestBoxInBrush(traceWork_s *tw, const cbrush_s *brush);
void CM_TraceThroughPatch(traceWork_s *tw, const cPatch_t *patch);
bool CM_PlaneCollision(traceWork_s *tw, const cbrushside_s *side);
void CM_TraceThroughBrush(traceWork_s *tw, trace_t &trace, const cbrush_s *brush, bool testOnly);
