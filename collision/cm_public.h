// What the rest of the engine asks of the collision model: loading a map's
// solid geometry and its sub-maps, clip handles, leaves, point contents,
// visibility and areas, box traces, and the cached map image the renderer
// reads (cm_load.cpp, cm_test.cpp, cm_trace.cpp, cm_patch.cpp).
#pragma once

#include "collision/cm_trace.h"
#include "common/y_math.h"

typedef int clipHandle_t;  // a solid model: world models, sub-map models, the box

constexpr int MAX_SUBMODELS = 512;
constexpr int BOX_MODEL_HANDLE = 511;
constexpr int MAX_SUB_BSP = 32;
constexpr int MAX_MAP_AREA_BYTES = 32;  // area masks of snapshots and views

// Content flags the engine itself gives meaning to.
constexpr int CONTENTS_SOLID = 0x1;
constexpr int CONTENTS_BOX_MODEL = 0x100;  // the temporary box hull

struct clipMap_t;
extern clipMap_t cmg;  // the world

// --- Loading, sub-maps and clip handles ---------------------------------------
void CM_LoadMap(const char *name, int clientLoad, int *checksum, int subBSP);
int CM_LoadSubBSP(const char *name, int clientLoad);
int CM_FindSubBSP(int handle);
char *CM_SubBSPEntityString(int index);
void CM_ClearMap();
int CM_SameMap(const char *mapName);
int CM_DeleteCachedMap(int force);

// The cached world file for the renderer's world loader: its name, and its
// bytes with their count (0 while there is no image).
char *get_gsCachedMapDiskImage();
void *get_gpvCachedMapDiskImage(int *length = nullptr);
int *get_gbUsingCachedMapDataRightNow();

clipHandle_t CM_InlineModel(int index);
int CM_NumInlineModels();
char *CM_EntityString();
int CM_TotalMapContents();
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs);
void CM_ModelBounds(clipMap_t &map, clipHandle_t model, vec3_t mins, vec3_t maxs);
int CM_ModelContents(clipHandle_t model, int subBSPIndex);
void CM_GetWorldBounds(vec3_t mins, vec3_t maxs);

// --- Leaves, contents, visibility and areas -----------------------------------
int CM_PointLeafnum(const vec3_t p);
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listSize, int *lastLeaf);
int CM_PointContents(const vec3_t p, clipHandle_t model);
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles);
byte *CM_ClusterPVS(int cluster);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
void CM_AdjustAreaPortalState(int area1, int area2, int open);
int CM_AreasConnected(int area1, int area2);
int CM_WriteAreaBits(byte *buffer, int area);
void CM_SnapPVS(const vec3_t origin, byte *buffer);
int CM_CullWorldBox(const cplane_s *frustum, const vec3_t bounds[2]);
void CM_CleanLeafCache();
void CM_WritePortalState();
void CM_ReadPortalState();

// --- Traces --------------------------------------------------------------------------
void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipHandle_t model, int brushmask);
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushmask, const vec3_t origin,
                            const vec3_t angles);

// --- Debug hooks of the renderer's import table; they draw and free nothing.
void CM_DrawDebugSurface(void (*drawPoly)(int color, int numPoints, float *points));
void CM_ClearLevelPatches();

// Counters of the frame loop's trace report, which prints and resets them.
extern int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
