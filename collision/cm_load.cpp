// Loading a map's collision data into clip maps: the world `cmg`, the sub-maps
// `SubBSP`, the cached world file the renderer reads, the temporary box hull,
// and the resolution of clip handles to models.
#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "common/common.h"
#include "common/files.h"
#include "common/md4.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"

// Turns a map file into clip maps and answers lookups by clip handle. A load reads the whole file,
// parses it lump by lump into TAG_BSP blocks, checking ranges and cross-references on the way, and
// then floods the area connections. The world and the sub-maps go through the same loaders; a
// failed check leaves them as an exception, and the map being filled is zeroed. A world load frees
// every TAG_BSP block, so sub-maps must be loaded after it, and their models take the handles that
// follow the world's. The box hull lives in spare entries behind the world's records.
clipMap_t cmg;
clipMap_t SubBSP[MAX_SUB_BSP];
// Slots of SubBSP in use. It is raised only after a sub-map has loaded, so a failed load leaves
// its slot free for the next one.
int NumSubBSP;
// Models of the world and all loaded sub-maps together, the upper limit CM_InlineModel checks
// against.
int TotalSubModels;
// The union of the contents of the brushes and patches loaded. It starts from CONTENTS_BOX_MODEL
// because the box brush is set up outside the loaders, which would otherwise leave its contents
// out.
int CM_OrOfAllContentsFlagsInMap = CONTENTS_BOX_MODEL;

cvar_t *cm_noAreas;
cvar_t *cm_noCurves;
cvar_t *cm_playerCurveClip;

// Name of the map whose image was last read. When memory is low the image is freed but the name is
// still stored, so a name here does not prove that an image is held.
static char gsCachedMapDiskImage[MAX_QPATH];
static void *gpvCachedMapDiskImage;
static int giCachedMapDiskImageLength;  // bytes of the image; the renderer checks its lumps against it
// Nonzero while CM_LoadMap loads a world; CM_DeleteCachedMap then refuses to act unless forced.
static int gbUsingCachedMapDataRightNow;

static int last_checksum;

// The single model behind BOX_MODEL_HANDLE. Its leaf lists one brush, box_brush, and both are
// rewritten by each CM_TempBoxModel call.
static clipModel_t box_model;
static cplane_s *box_planes;  // null while no world hull exists
static cbrush_s *box_brush;

// --- The file image ---------------------------------------------------------------

constexpr int BSP_VERSION = 1;
constexpr int HEADER_LUMPS = 18;
// Eight bytes, the second four of them the version, then an offset and a length of four bytes each
// per lump: 8 + 18 * 8 = 152.
constexpr int HEADER_SIZE = 8 + HEADER_LUMPS * 8;
static_assert(HEADER_SIZE == 152);

// Indexes into the header's lump table. Lumps 11, 12, 14, 15 and 17 are in the table too, but no
// loader here reads them.
enum {
    LUMP_ENTITIES = 0,
    LUMP_SHADERS = 1,
    LUMP_PLANES = 2,
    LUMP_NODES = 3,
    LUMP_LEAFS = 4,
    LUMP_LEAFSURFACES = 5,
    LUMP_LEAFBRUSHES = 6,
    LUMP_MODELS = 7,
    LUMP_BRUSHES = 8,
    LUMP_BRUSHSIDES = 9,
    LUMP_DRAWVERTS = 10,
    LUMP_SURFACES = 13,
    LUMP_VISIBILITY = 16,
};

// Record sizes in the file.
constexpr int SHADER_SIZE = 72, PLANE_SIZE = 16, NODE_SIZE = 36, LEAF_SIZE = 48;
// These are strides in the file, not sizes of the structs in memory. The loaders therefore read
// each field at its byte offset instead of casting the image to a struct.
constexpr int INDEX_SIZE = 4, MODEL_SIZE = 40, BRUSH_SIZE = 12, BRUSHSIDE_SIZE = 12;
constexpr int DRAWVERT_SIZE = 80, SURFACE_SIZE = 148;
constexpr int MST_PATCH = 2;

struct lump_t {
    int fileofs;
    int filelen;
};

// The image being parsed; valid only while a load runs.
static const byte *cmod_base;
// Length of the image in bytes, against which CMod_Lump checks each lump.
static int cmod_length;
static const char *cmod_name;
static lump_t cmod_lumps[HEADER_LUMPS];

// Does not return: Com_Error throws, and CM_LoadMap_Actual catches the exception to clean up. A
// loader that holds temporary blocks must free them before calling this.
[[noreturn]] static void CMod_Broken(const char *what) {
    Com_Error(ERR_DROP, "CM_LoadMap: %s is broken: %s", cmod_name, what);
}

// The records of a lump, after checking that it lies inside the file and
// holds whole records.
static const byte *CMod_Lump(int lump, int recordSize, int *count, const char *funnyMessage) {
    const lump_t &l = cmod_lumps[lump];
    // The length is compared with what remains after the offset, since adding the two could
    // overflow. In a file of 1000 bytes, offset 900 with length 101 fails because 101 > 100, while
    // length 100 passes.
    if (l.fileofs < 0 || l.filelen < 0 || l.fileofs > cmod_length || l.filelen > cmod_length - l.fileofs)
        CMod_Broken(va("lump %i (offset %i, length %i) lies outside the file of %i bytes", lump, l.fileofs, l.filelen,
                       cmod_length));
    if (l.filelen % recordSize)
        Com_Error(ERR_DROP, "%s", funnyMessage);
    *count = l.filelen / recordSize;
    return cmod_base + l.fileofs;
}

// Zero-filled memory under TAG_BSP, released all at once by the next world load. The loaders rely
// on the zeros for fields they do not set and for the spare entries.
static void *CMod_Alloc(int count, int size) { return Z_Malloc(count * size, TAG_BSP, 1); }

// --- Lump loaders -------------------------------------------------------------------

static void CMod_LoadShaders(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_SHADERS, SHADER_SIZE, &count, "CMod_LoadShaders: funny lump size");
    if (count < 1)
        Com_Error(ERR_DROP, "Map with no shaders");
    // The extra entry stays zeroed and is not counted. CM_InitBoxHull gives its brush and sides
    // the shader number numShaders, which would otherwise point past the array.
    map.shaders = static_cast<clipShader_t *>(CMod_Alloc(count + 1, sizeof(clipShader_t)));
    map.numShaders = count;
    for (int i = 0; i < count; i++, in += SHADER_SIZE) {
        clipShader_t &out = map.shaders[i];
        memcpy(out.shader, in, MAX_QPATH);
        // A name that fills its whole field has no terminator in the file, so the last byte is
        // forced to 0.
        out.shader[MAX_QPATH - 1] = 0;
        out.surfaceFlags = ReadLittleLong(in + 64);
        out.contentFlags = ReadLittleLong(in + 68);
    }
}

static void CMod_LoadLeafs(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_LEAFS, LEAF_SIZE, &count, "MOD_LoadBmodel: funny lump size");
    if (count < 1)
        Com_Error(ERR_DROP, "Map with no leafs");
    map.leafs = static_cast<cLeaf_t *>(CMod_Alloc(count, sizeof(cLeaf_t)));
    map.numLeafs = count;
    for (int i = 0; i < count; i++, in += LEAF_SIZE) {
        cLeaf_t &out = map.leafs[i];
        out.cluster = ReadLittleLong(in);
        out.area = ReadLittleLong(in + 4);
        out.firstLeafSurface = ReadLittleLong(in + 32);
        out.numLeafSurfaces = ReadLittleLong(in + 36);
        out.firstLeafBrush = ReadLittleLong(in + 40);
        out.numLeafBrushes = ReadLittleLong(in + 44);
        // Every cluster has a leaf, so no cluster number reaches the leaf count.
        if (out.cluster < -1 || out.cluster >= count)
            CMod_Broken(va("leaf %i has cluster %i", i, out.cluster));
        // Area -1 is accepted and means the leaf is in no area. The upper limit also bounds the
        // square areaPortals table allocated below.
        if (out.area < -1 || out.area >= MAX_MAP_AREAS)
            CMod_Broken(va("leaf %i has area %i (at most %i areas)", i, out.area, MAX_MAP_AREAS));
        // The counts are the highest number seen plus one, starting from the zeroed map. With
        // clusters -1, 0 and 6, numClusters becomes 7. CMod_LoadVisibility depends on this count.
        if (out.cluster >= map.numClusters)
            map.numClusters = out.cluster + 1;
        if (out.area >= map.numAreas)
            map.numAreas = out.area + 1;
    }
    map.areas = static_cast<clipArea_t *>(CMod_Alloc(map.numAreas, sizeof(clipArea_t)));
    // One counter for each ordered pair of areas: 5 areas take 25 entries. They start at 0, which
    // means closed portals.
    map.areaPortals = static_cast<int *>(CMod_Alloc(map.numAreas * map.numAreas, sizeof(int)));
}

// A range of `num` entries from `first` must lie inside an array of `size`.
static bool CMod_RangeInside(int first, int num, int size) {
    // Testing `first <= size` before subtracting keeps everything in range, where first + num
    // could overflow. With size 10, the range 10 + 0 passes as empty, and 8 + 3 fails because 3 >
    // 2.
    return first >= 0 && num >= 0 && first <= size && num <= size - first;
}

// Reads an index lump into an array with `spare` zeroed entries after it, which *count leaves out.
// The values are not checked here, because the arrays they index are loaded later:
// CMod_LoadBrushes checks the leaf brushes and CMod_LoadPatches the leaf surfaces.
static int *CMod_LoadIndexes(int lump, int spare, int *count) {
    const byte *in = CMod_Lump(lump, INDEX_SIZE, count, "MOD_LoadBmodel: funny lump size");
    int *out = static_cast<int *>(CMod_Alloc(*count + spare, sizeof(int)));
    for (int i = 0; i < *count; i++)
        out[i] = ReadLittleLong(in + i * INDEX_SIZE);
    return out;
}

static void CMod_LoadLeafBrushes(clipMap_t &map) {
    map.leafbrushes = CMod_LoadIndexes(LUMP_LEAFBRUSHES, BOX_BRUSHES, &map.numLeafBrushes);
    for (int i = 0; i < map.numLeafs; i++)
        if (!CMod_RangeInside(map.leafs[i].firstLeafBrush, map.leafs[i].numLeafBrushes, map.numLeafBrushes))
            CMod_Broken(va("leaf %i lists leaf brushes %i + %i of %i", i, map.leafs[i].firstLeafBrush,
                           map.leafs[i].numLeafBrushes, map.numLeafBrushes));
}

static void CMod_LoadLeafSurfaces(clipMap_t &map) {
    map.leafsurfaces = CMod_LoadIndexes(LUMP_LEAFSURFACES, 0, &map.numLeafSurfaces);
    for (int i = 0; i < map.numLeafs; i++)
        if (!CMod_RangeInside(map.leafs[i].firstLeafSurface, map.leafs[i].numLeafSurfaces, map.numLeafSurfaces))
            CMod_Broken(va("leaf %i lists leaf surfaces %i + %i of %i", i, map.leafs[i].firstLeafSurface,
                           map.leafs[i].numLeafSurfaces, map.numLeafSurfaces));
}

static void CMod_LoadPlanes(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_PLANES, PLANE_SIZE, &count, "MOD_LoadBmodel: funny lump size");
    if (count < 1)
        Com_Error(ERR_DROP, "Map with no planes");
    // The spare planes become the box hull's. Brush sides and nodes keep pointers into this array,
    // so it must not be reallocated once they are loaded.
    map.planes = static_cast<cplane_s *>(CMod_Alloc(count + BOX_PLANES, sizeof(cplane_s)));
    map.numPlanes = count;
    for (int i = 0; i < count; i++, in += PLANE_SIZE) {
        cplane_s &out = map.planes[i];
        for (int j = 0; j < 3; j++)
            out.normal[j] = ReadLittleFloat(in + 4 * j);
        out.dist = ReadLittleFloat(in + 12);
        out.type = static_cast<byte>(PlaneTypeForNormal(out.normal));
        SetPlaneSignbits(&out);
    }
}

static void CMod_LoadBrushSides(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_BRUSHSIDES, BRUSHSIDE_SIZE, &count, "MOD_LoadBmodel: funny lump size");
    // BOX_SIDES spare entries follow for the box hull. Brushes point straight into this array, so
    // it has to stay where it is.
    map.brushsides = static_cast<cbrushside_s *>(CMod_Alloc(count + BOX_SIDES, sizeof(cbrushside_s)));
    map.numBrushSides = count;
    for (int i = 0; i < count; i++, in += BRUSHSIDE_SIZE) {
        int planeNum = ReadLittleLong(in);
        if (planeNum < 0 || planeNum >= map.numPlanes)
            CMod_Broken(va("brush side %i has plane %i of %i", i, planeNum, map.numPlanes));
        map.brushsides[i].plane = &map.planes[planeNum];
        map.brushsides[i].shaderNum = ReadLittleLong(in + 4);
        if (map.brushsides[i].shaderNum < 0 || map.brushsides[i].shaderNum >= map.numShaders)
            Com_Error(ERR_DROP, "CMod_LoadBrushSides: bad shaderNum: %i", map.brushsides[i].shaderNum);
    }
}

// The bounds of a brush from its six axial sides.
static void CM_BoundBrush(cbrush_s *b) {
    // Relies on the sides coming in the order -x, +x, -y, +y, -z, +z. The plane of a minimum side
    // faces the negative axis, so its distance is the negated minimum: a brush from x = -16 to 48
    // has distances 16 and 48, which give the bounds -16 and 48.
    b->bounds[0][0] = -b->sides[0].plane->dist;
    b->bounds[1][0] = b->sides[1].plane->dist;
    b->bounds[0][1] = -b->sides[2].plane->dist;
    b->bounds[1][1] = b->sides[3].plane->dist;
    b->bounds[0][2] = -b->sides[4].plane->dist;
    b->bounds[1][2] = b->sides[5].plane->dist;
}

static void CMod_LoadBrushes(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_BRUSHES, BRUSH_SIZE, &count, "MOD_LoadBmodel: funny lump size");
    map.brushes = static_cast<cbrush_s *>(CMod_Alloc(count + BOX_BRUSHES, sizeof(cbrush_s)));
    map.numBrushes = count;
    for (int i = 0; i < count; i++, in += BRUSH_SIZE) {
        cbrush_s &out = map.brushes[i];
        int firstSide = ReadLittleLong(in);
        int numSides = ReadLittleLong(in + 4);
        // Side counts are kept in 16 bits; the bounds need the six axial sides.
        if (!CMod_RangeInside(firstSide, numSides, map.numBrushSides) || numSides > 0xffff ||
            (numSides > 0 && numSides < 6))
            CMod_Broken(va("brush %i has sides %i + %i of %i", i, firstSide, numSides, map.numBrushSides));
        out.sides = map.brushsides + firstSide;
        out.numsides = static_cast<unsigned short>(numSides);
        out.shaderNum = ReadLittleLong(in + 8);
        if (out.shaderNum < 0 || out.shaderNum >= map.numShaders)
            Com_Error(ERR_DROP, "CMod_LoadBrushes: bad shaderNum: %i", out.shaderNum);
        out.contents = map.shaders[out.shaderNum].contentFlags;
        // Brushes with a nonsolid surface flag lose the solid bit in their own contents; the
        // shader's contentFlags stay as they were read.
        if (map.shaders[out.shaderNum].surfaceFlags & SURF_NONSOLID)
            out.contents &= ~CONTENTS_SOLID;
        CM_OrOfAllContentsFlagsInMap |= out.contents;
        out.checkcount = 0;
        // A brush without sides passes the check above and keeps zeroed bounds, since
        // CM_BoundBrush would read six sides it does not have.
        if (numSides)
            CM_BoundBrush(&out);
    }
    // The leaf brush list was loaded before the number of brushes was known, so its entries are
    // checked here. Those appended later by CMod_LoadSubmodels come from ranges already checked.
    for (int i = 0; i < map.numLeafBrushes; i++)
        if (map.leafbrushes[i] < 0 || map.leafbrushes[i] >= map.numBrushes)
            CMod_Broken(va("leaf brush %i names brush %i of %i", i, map.leafbrushes[i], map.numBrushes));
}

// Appends `num` consecutive numbers from `first` to an index array, which is
// reallocated with `spare` entries after it; returns where they start.
static int CMod_AppendIndexes(int **array, int *count, int spare, const int *lists, int total) {
    // The old array's own spare entries are not carried over; `spare` new zeroed ones follow the
    // appended part. The old block is freed, so only indexes into the array survive this call, not
    // pointers.
    int *grown = static_cast<int *>(CMod_Alloc(*count + total + spare, sizeof(int)));
    memcpy(grown, *array, *count * sizeof(int));
    memcpy(grown + *count, lists, total * sizeof(int));
    Z_Free(*array);
    *array = grown;
    // With 500 entries present and 30 appended, the result is 500 and the count becomes 530, spare
    // entries not included.
    int start = *count;
    *count += total;
    return start;
}

static void CMod_LoadSubmodels(clipMap_t &map, int isWorld) {
    int count;
    const byte *in = CMod_Lump(LUMP_MODELS, MODEL_SIZE, &count, "CMod_LoadSubmodels: funny lump size");
    if (count < 1)
        Com_Error(ERR_DROP, "Map with no models");
    // This must come before the ranges are read, as the arrays on the stack below have room for
    // MAX_SUBMODELS models.
    if (count > MAX_SUBMODELS)
        Com_Error(ERR_DROP, "MAX_SUBMODELS (%d) exceeded by %d", MAX_SUBMODELS, count - MAX_SUBMODELS);
    map.cmodels = static_cast<clipModel_t *>(CMod_Alloc(count, sizeof(clipModel_t)));
    map.numSubModels = count;

    // A model's own leaf lists its brushes and surfaces; the lists of all
    // models go at the end of the leaf index arrays. The models of a well-formed
    // map do not share brushes or surfaces, which bounds the lists.
    int fileSurfaces = cmod_lumps[LUMP_SURFACES].filelen / SURFACE_SIZE;
    int totalBrushes = 0, totalSurfaces = 0;
    int firstBrush[MAX_SUBMODELS], numBrushes[MAX_SUBMODELS];
    int firstSurface[MAX_SUBMODELS], numSurfaces[MAX_SUBMODELS];
    for (int i = 0; i < count; i++, in += MODEL_SIZE) {
        clipModel_t &out = map.cmodels[i];
        for (int j = 0; j < 3; j++) {
            // The bounds are widened by one unit on every side: a model from 0 to 64 is kept as -1
            // to 65.
            out.mins[j] = ReadLittleFloat(in + 4 * j) - 1;
            out.maxs[j] = ReadLittleFloat(in + 12 + 4 * j) + 1;
        }
        firstSurface[i] = ReadLittleLong(in + 24);
        numSurfaces[i] = ReadLittleLong(in + 28);
        firstBrush[i] = ReadLittleLong(in + 32);
        numBrushes[i] = ReadLittleLong(in + 36);
        if (!CMod_RangeInside(firstBrush[i], numBrushes[i], map.numBrushes))
            CMod_Broken(va("model %i has brushes %i + %i of %i", i, firstBrush[i], numBrushes[i], map.numBrushes));
        if (!CMod_RangeInside(firstSurface[i], numSurfaces[i], fileSurfaces))
            CMod_Broken(va("model %i has surfaces %i + %i of %i", i, firstSurface[i], numSurfaces[i], fileSurfaces));
        // Model 0 of the world thus keeps a zeroed leaf that lists nothing. A sub-map's model 0 is
        // treated like the others, because it is reached through its leaf.
        if (i == 0 && isWorld)
            continue;  // the world's brushes and surfaces are reached through the tree
        totalBrushes += numBrushes[i];
        totalSurfaces += numSurfaces[i];
        // Checked after each model, so the sums cannot overflow: each starts no larger than its
        // limit and grows by no more than that limit. It also bounds the two temporary lists.
        if (totalBrushes > map.numBrushes || totalSurfaces > fileSurfaces)
            CMod_Broken("its models share brushes or surfaces");
    }

    int *brushList = static_cast<int *>(Z_Malloc(totalBrushes * sizeof(int), TAG_TEMP_WORKSPACE));
    int *surfaceList = static_cast<int *>(Z_Malloc(totalSurfaces * sizeof(int), TAG_TEMP_WORKSPACE));
    int brushAt = 0, surfaceAt = 0;
    // The leaves first get positions relative to the temporary lists. Models with 3 and 2 brushes
    // start at 0 and 3; if the lists are then appended at 500, the loop further down moves them to
    // 500 and 503.
    for (int i = isWorld ? 1 : 0; i < count; i++) {
        cLeaf_t &leaf = map.cmodels[i].leaf;
        leaf.firstLeafBrush = brushAt;
        leaf.numLeafBrushes = numBrushes[i];
        for (int j = 0; j < numBrushes[i]; j++)
            brushList[brushAt++] = firstBrush[i] + j;
        leaf.firstLeafSurface = surfaceAt;
        leaf.numLeafSurfaces = numSurfaces[i];
        for (int j = 0; j < numSurfaces[i]; j++)
            surfaceList[surfaceAt++] = firstSurface[i] + j;
    }
    int brushBase = CMod_AppendIndexes(&map.leafbrushes, &map.numLeafBrushes, BOX_BRUSHES, brushList, totalBrushes);
    int surfaceBase = CMod_AppendIndexes(&map.leafsurfaces, &map.numLeafSurfaces, 0, surfaceList, totalSurfaces);
    for (int i = isWorld ? 1 : 0; i < count; i++) {
        map.cmodels[i].leaf.firstLeafBrush += brushBase;
        map.cmodels[i].leaf.firstLeafSurface += surfaceBase;
    }
    Z_Free(brushList);
    Z_Free(surfaceList);
}

// The tree must be a tree: no node reached twice, so that no walk can loop,
// and no deeper than the walks may recurse.
static void CMod_CheckTree(clipMap_t &map) {
    // One flag per node, set when the node is put on the stack. No node is pushed twice, so a
    // stack of numNodes entries cannot overflow.
    byte *seen = static_cast<byte *>(Z_Malloc(map.numNodes, TAG_TEMP_WORKSPACE, 1));
    struct pending_t {
        int node, depth;
    };
    auto *stack = static_cast<pending_t *>(Z_Malloc(map.numNodes * sizeof(pending_t), TAG_TEMP_WORKSPACE));
    int count = 0;
    // The walk starts at node 0 with depth 1; CMod_LoadNodes has made sure there is at least one
    // node. Nodes that cannot be reached from it are not looked at.
    stack[count++] = {0, 1};
    seen[0] = 1;
    // The fault is noted rather than reported at once, because CMod_Broken does not return and
    // both work blocks must be freed first.
    const char *fault = nullptr;
    while (count && !fault) {
        pending_t p = stack[--count];
        if (p.depth > MAX_TREE_DEPTH) {
            fault = "its node tree is deeper than 1024 nodes";
            break;
        }
        for (int child : map.nodes[p.node].children) {
            // Negative children are leafs and end the branch.
            if (child < 0)
                continue;
            // Covers loops and sharing alike. If both children of node 0 are node 1, the first
            // visit marks it and the second finds the mark.
            if (seen[child]) {
                fault = "its node tree loops or shares a subtree";
                break;
            }
            seen[child] = 1;
            stack[count++] = {child, p.depth + 1};
        }
    }
    Z_Free(seen);
    Z_Free(stack);
    if (fault)
        CMod_Broken(fault);
}

static void CMod_LoadNodes(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_NODES, NODE_SIZE, &count, "MOD_LoadBmodel: funny lump size");
    if (count < 1)
        Com_Error(ERR_DROP, "Map has no nodes");
    map.nodes = static_cast<clipNode_t *>(CMod_Alloc(count, sizeof(clipNode_t)));
    map.numNodes = count;
    for (int i = 0; i < count; i++, in += NODE_SIZE) {
        int planeNum = ReadLittleLong(in);
        if (planeNum < 0 || planeNum >= map.numPlanes)
            CMod_Broken(va("node %i has plane %i of %i", i, planeNum, map.numPlanes));
        map.nodes[i].plane = &map.planes[planeNum];
        for (int j = 0; j < 2; j++) {
            int child = ReadLittleLong(in + 4 + 4 * j);
            // A child of 0 or more is a node, a negative one is leaf -1 - child: -1 names leaf 0
            // and -5 leaf 4. With four leafs, -5 is therefore rejected.
            if (child >= count || (child < 0 && -1 - child >= map.numLeafs))
                CMod_Broken(va("node %i has child %i (%i nodes, %i leafs)", i, child, count, map.numLeafs));
            map.nodes[i].children[j] = child;
        }
    }
    // Must follow the loop, since the walk uses child numbers as array indexes without checking
    // them again.
    CMod_CheckTree(map);
}

static void CMod_LoadEntityString(clipMap_t &map) {
    int count;
    const byte *in = CMod_Lump(LUMP_ENTITIES, 1, &count, "");
    // One byte more than the lump, so the text ends even when the file's does not.
    map.entityString = static_cast<char *>(Z_Malloc(count + 1, TAG_BSP, 1));
    map.numEntityChars = count;
    memcpy(map.entityString, in, count);
}

static void CMod_LoadVisibility(clipMap_t &map) {
    int length;
    const byte *in = CMod_Lump(LUMP_VISIBILITY, 1, &length, "");
    if (!length) {
        // Without visibility data one row of set bits is made, and `vised` stays 0. The size is
        // the cluster count rounded up to a multiple of 32: 40 clusters give 64 bytes.
        map.clusterBytes = (map.numClusters + 31) & ~31;
        map.visibility = static_cast<byte *>(Z_Malloc(map.clusterBytes, TAG_BSP));
        memset(map.visibility, 0xff, map.clusterBytes);
        return;
    }
    if (length < 8)
        CMod_Broken(va("its visibility lump of %i bytes has no header", length));
    int clusters = ReadLittleLong(in);
    // For 100 clusters a row needs at least (100 + 7) / 8 = 13 bytes, and the rows 1300 bytes
    // after the 8-byte header. The sums below are done in 64 bits so that large values from the
    // file cannot wrap.
    int rowBytes = ReadLittleLong(in + 4);
    // Every leaf's cluster needs a row that holds a bit for every cluster.
    if (clusters < map.numClusters || rowBytes < (static_cast<int64_t>(clusters) + 7) / 8 ||
        static_cast<int64_t>(clusters) * rowBytes > length - 8)
        CMod_Broken(va("its visibility of %i clusters in rows of %i bytes (%i bytes) does not fit %i clusters",
                       clusters, rowBytes, length - 8, map.numClusters));
    map.vised = 1;
    // The file may have more clusters than the leafs use, and its count replaces the one
    // CMod_LoadLeafs worked out.
    map.numClusters = clusters;
    map.clusterBytes = rowBytes;
    map.visibility = static_cast<byte *>(Z_Malloc(length, TAG_BSP, 1));
    memcpy(map.visibility, in + 8, length - 8);
}

static void CMod_LoadPatches(clipMap_t &map) {
    int count, numVerts;
    const byte *in = CMod_Lump(LUMP_SURFACES, SURFACE_SIZE, &count, "MOD_LoadBmodel: funny lump size");
    const byte *verts = CMod_Lump(LUMP_DRAWVERTS, DRAWVERT_SIZE, &numVerts, "MOD_LoadBmodel: funny lump size");
    map.numSurfaces = count;
    // One pointer per surface in the file, so that leaf surface numbers index it directly.
    // Surfaces that are not patches stay null, which readers of the array must test for.
    map.surfaces = static_cast<cPatch_t **>(CMod_Alloc(count, sizeof(cPatch_t *)));
    // This covers the entries CMod_LoadSubmodels appended as well, so the patches must be loaded
    // after the submodels.
    for (int i = 0; i < map.numLeafSurfaces; i++)
        if (map.leafsurfaces[i] < 0 || map.leafsurfaces[i] >= count)
            CMod_Broken(va("leaf surface %i names surface %i of %i", i, map.leafsurfaces[i], count));

    // One buffer for the control points of all patches, overwritten by each; it is static to keep
    // it off the stack.
    static vec3_t points[MAX_PATCH_VERTS];
    for (int i = 0; i < count; i++, in += SURFACE_SIZE) {
        if (ReadLittleLong(in + 8) != MST_PATCH)
            continue;
        cPatch_t *patch = static_cast<cPatch_t *>(Z_Malloc(sizeof(cPatch_t), TAG_BSP, 1));
        map.surfaces[i] = patch;
        int width = ReadLittleLong(in + 140);
        int height = ReadLittleLong(in + 144);
        // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit
        // below.
        int64_t numPoints = static_cast<int64_t>(width) * height;
        if (numPoints > MAX_PATCH_VERTS)
            Com_Error(ERR_DROP, "ParseMesh: MAX_PATCH_VERTS");
        int firstVert = ReadLittleLong(in + 12);
        if (width > 0 && height > 0 && !CMod_RangeInside(firstVert, static_cast<int>(numPoints), numVerts))
            CMod_Broken(
                va("surface %i has vertices %i + %i of %i", i, firstVert, static_cast<int>(numPoints), numVerts));
        int shaderNum = ReadLittleLong(in);
        if (shaderNum < 0 || shaderNum >= map.numShaders)
            CMod_Broken(va("surface %i has shader %i of %i", i, shaderNum, map.numShaders));
        for (int j = 0; width > 0 && height > 0 && j < numPoints; j++) {
            const byte *v = verts + (firstVert + j) * DRAWVERT_SIZE;
            // Only the position, the first three floats of a vertex record, is used for collision.
            for (int k = 0; k < 3; k++) {
                points[j][k] = ReadLittleFloat(v + 4 * k);
                if (!std::isfinite(points[j][k]))
                    CMod_Broken(va("surface %i has a control point that is not a finite number", i));
            }
        }
        patch->contents = map.shaders[shaderNum].contentFlags;
        patch->surfaceFlags = map.shaders[shaderNum].surfaceFlags;
        CM_OrOfAllContentsFlagsInMap |= patch->contents;
        patch->pc = CM_GeneratePatchCollide(width, height, points);
    }
}

// Parses a whole file image, still little-endian, into a clip map.
static void CMod_LoadImage(clipMap_t &map, const char *name, const byte *image, int length, int isWorld) {
    cmod_base = image;
    cmod_length = length;
    cmod_name = name;
    if (length < HEADER_SIZE)
        CMod_Broken(va("its header needs %i bytes and the file has %i", HEADER_SIZE, length));
    int version = ReadLittleLong(image + 4);
    for (int i = 0; i < HEADER_LUMPS; i++) {
        // Lump i has its offset at 8 + 8 * i and its length four bytes on: lump 2 is described at
        // bytes 24 and 28. The values are checked only when CMod_Lump is asked for the lump.
        cmod_lumps[i].fileofs = ReadLittleLong(image + 8 + 8 * i);
        cmod_lumps[i].filelen = ReadLittleLong(image + 12 + 8 * i);
    }
    if (version != BSP_VERSION)
        Com_Error(ERR_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", name, version, BSP_VERSION);

    // The order matters, as later loaders check against earlier counts. Brush sides need planes
    // and shaders, brushes need sides and the leaf brush list, submodels need brushes and both
    // leaf lists, nodes need planes and leafs, visibility needs the cluster count from the leafs,
    // and patches need the finished leaf surface list.
    CMod_LoadShaders(map);
    CMod_LoadLeafs(map);
    CMod_LoadLeafBrushes(map);
    CMod_LoadLeafSurfaces(map);
    CMod_LoadPlanes(map);
    CMod_LoadBrushSides(map);
    CMod_LoadBrushes(map);
    CMod_LoadSubmodels(map, isWorld);
    CMod_LoadNodes(map);
    CMod_LoadEntityString(map);
    CMod_LoadVisibility(map);
    CMod_LoadPatches(map);
    cmod_base = nullptr;
}

// --- The box hull -------------------------------------------------------------------

// The box hull takes the spare entries after the world's own records.
static void CM_InitBoxHull() {
    // Runs only after a complete world load, because CMod_LoadSubmodels still reallocates the leaf
    // brush array and moves its end. The counts are not raised, so loops over the world's records
    // do not meet the box.
    box_planes = &cmg.planes[cmg.numPlanes];
    box_brush = &cmg.brushes[cmg.numBrushes];
    box_brush->numsides = 6;
    box_brush->sides = cmg.brushsides + cmg.numBrushSides;
    box_brush->contents = CONTENTS_BOX_MODEL;
    box_brush->shaderNum = cmg.numShaders;

    box_model.leaf.numLeafBrushes = 1;
    box_model.leaf.firstLeafBrush = cmg.numLeafBrushes;
    box_model.leaf.numLeafSurfaces = 0;
    // The box leaf's one entry sits in the spare place after the list and names the spare brush.
    cmg.leafbrushes[cmg.numLeafBrushes] = cmg.numBrushes;

    for (int i = 0; i < 6; i++) {
        int axis = i >> 1;
        cbrushside_s &side = cmg.brushsides[cmg.numBrushSides + i];
        // Each side has a pair of planes, one facing up the axis and one down it, and uses the one
        // that faces out of the box. Sides 0 to 5 take planes 0, 3, 4, 7, 8 and 11.
        side.plane = &box_planes[i * 2 + (i & 1)];
        side.shaderNum = cmg.numShaders;

        cplane_s &front = box_planes[i * 2];
        front.type = static_cast<byte>(axis);
        front.signbits = 0;
        VectorClear(front.normal);
        front.normal[axis] = 1;

        cplane_s &back = box_planes[i * 2 + 1];
        back.type = static_cast<byte>(3 + axis);
        VectorClear(back.normal);
        back.normal[axis] = -1;
        SetPlaneSignbits(&back);
    }
}

// Reshapes the one shared box and returns its fixed handle, so a box is valid only until the next
// call. Without a world nothing is written, and CM_ClipHandleToModel will not resolve the handle
// to the box either.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs) {
    if (!box_planes)
        return BOX_MODEL_HANDLE;
    VectorCopy(mins, box_model.mins);
    VectorCopy(maxs, box_model.maxs);
    for (int axis = 0; axis < 3; axis++) {
        // Four planes per axis: the maximum facing up and down, then the minimum facing up and
        // down. For x from -8 to 24 the distances are 24, -24, -8 and 8; side 0 uses the first (x
        // <= 24) and side 1 the last (-x <= 8).
        box_planes[axis * 4].dist = maxs[axis];
        box_planes[axis * 4 + 1].dist = -maxs[axis];
        box_planes[axis * 4 + 2].dist = mins[axis];
        box_planes[axis * 4 + 3].dist = -mins[axis];
    }
    VectorCopy(mins, box_brush->bounds[0]);
    VectorCopy(maxs, box_brush->bounds[1]);
    return BOX_MODEL_HANDLE;
}

// --- Loading --------------------------------------------------------------------------

static void CM_FreeCachedImage() {
    // Leaves gsCachedMapDiskImage alone; callers that give up the map as well clear the name
    // themselves.
    Z_Free(gpvCachedMapDiskImage);
    gpvCachedMapDiskImage = nullptr;
    giCachedMapDiskImageLength = 0;
}

// Reads the whole file into a block of tag BSP_DISKIMAGE.
static byte *CM_ReadFile(const char *name, int *length) {
    fileHandle_t f;
    *length = FS_FOpenFileRead(name, &f, 0);
    // A missing file and a short read both end in the same error. On success the caller owns the
    // block and must free it.
    if (*length < 0 || !f)
        Com_Error(ERR_DROP, "Couldn't load %s", name);
    byte *image = static_cast<byte *>(Z_Malloc(*length, TAG_BSP_DISKIMAGE));
    int got = FS_Read(image, *length, f);
    FS_FCloseFile(f);
    if (got != *length) {
        Z_Free(image);
        Com_Error(ERR_DROP, "Couldn't load %s", name);
    }
    return image;
}

static void CM_CreateCvars() {
    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT_PROTECTED);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT_PROTECTED);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT_PROTECTED);
}

static void CM_LoadMap_Actual(const char *name, int clientLoad, int *checksum, clipMap_t &map) {
    bool isWorld = &map == &cmg;
    if (!name || !name[0])
        Com_Error(ERR_DROP, "CM_LoadMap: NULL name");
    CM_CreateCvars();
    Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientLoad);

    // A client load of a map already held must not reset the areas and portals, as the same-map
    // branch below does. The name matches only if a load without clientLoad stored it.
    if (!strcmp(map.name, name) && clientLoad) {
        if (isWorld)
            *checksum = last_checksum;
        return;
    }
    if (isWorld) {
        // An image held under another name means the map changes. CM_ClearMap also blanks
        // map.name, so the same-map test that follows fails and the file is read.
        if (gpvCachedMapDiskImage && (!gsCachedMapDiskImage[0] || strcmp(gsCachedMapDiskImage, name))) {
            CM_FreeCachedImage();
            gsCachedMapDiskImage[0] = 0;
            CM_ClearMap();
        }
        if (!strcmp(map.name, name)) {
            // The server spawns the same map again: nothing is read, all
            // portals close.
            CM_NextCheckCount(&map);
            map.floodvalid = 0;
            memset(map.areas, 0, map.numAreas * sizeof(clipArea_t));
            memset(map.areaPortals, 0, map.numAreas * map.numAreas * sizeof(int));
            *checksum = last_checksum;
            CM_FloodAreaConnections(map);
            CM_CleanLeafCache();
            return;
        }
        // The sub-maps are forgotten along with the world because their records carry the same
        // tag, and Z_TagFree would leave their pointers dangling. The disk image has a tag of its
        // own and is not touched by it.
        memset(&map, 0, sizeof(map));
        memset(SubBSP, 0, sizeof(SubBSP));
        NumSubBSP = 0;
        TotalSubModels = 0;
        box_planes = nullptr;
        box_brush = nullptr;
        Z_TagFree(TAG_BSP);
    }

    int length;
    byte *image;
    if (isWorld) {
        CM_FreeCachedImage();
        gsCachedMapDiskImage[0] = 0;
        image = CM_ReadFile(name, &length);
        gpvCachedMapDiskImage = image;
        giCachedMapDiskImageLength = length;
    } else {
        image = CM_ReadFile(name, &length);
    }
    last_checksum = LongSwap(static_cast<int>(Com_BlockChecksum(image, length)));

    // Com_Error leaves the loaders as an exception, so this is the place where a partly filled map
    // can be undone.
    try {
        CMod_LoadImage(map, name, image, length, isWorld);
    } catch (const comThrownError_t &) {
        // A half-loaded map answers no query, and the image of a map that did
        // not load serves no renderer; the rest goes with the next load.
        memset(&map, 0, sizeof(map));
        if (isWorld)
            CM_FreeCachedImage();
        else
            Z_Free(image);
        // Passed on after the cleanup, so callers still see the failed load. For a sub-map,
        // CM_LoadSubBSP never reaches the line that raises NumSubBSP.
        throw;
    }
    // The loaders copied what they need into their own blocks, so a sub-map's image can go. Only
    // the world's is kept for later reading.
    if (!isWorld)
        Z_Free(image);
    TotalSubModels += map.numSubModels;

    if (isWorld) {
        // With little memory the image is given up once it is parsed; get_gpvCachedMapDiskImage
        // then returns null and a length of 0.
        if (Sys_LowPhysicalMemory())
            CM_FreeCachedImage();
        CM_InitBoxHull();
        Y_strncpyz(gsCachedMapDiskImage, name, sizeof(gsCachedMapDiskImage));
        *checksum = last_checksum;
    }
    CM_FloodAreaConnections(cmg);
    // The name is set last and not for client loads. It therefore marks a fully loaded map, which
    // later loads and CM_SameMap may recognise.
    if (!clientLoad)
        Y_strncpyz(map.name, name, sizeof(map.name));
    CM_CleanLeafCache();
}

int CM_LoadSubBSP(const char *name, int clientLoad) {
    if (!name || !name[0])
        Com_Error(ERR_DROP, "CM_LoadMap: NULL name");
    // Handles run through the world's models and then each sub-map's in load order. With 40 world
    // models and sub-maps of 3 and 2, these start at 40 and 43, and a new one gets 45. A sub-map
    // already loaded returns its handle without being read again.
    int handle = cmg.numSubModels;
    for (int i = 0; i < NumSubBSP; i++) {
        if (!Y_stricmp(name, SubBSP[i].name))
            return handle;
        handle += SubBSP[i].numSubModels;
    }
    if (NumSubBSP == MAX_SUB_BSP)
        Com_Error(ERR_DROP, "CM_LoadSubBSP: too many unique sub BSPs");
    Com_DPrintf("CM_LoadSubBSP(%s, %i)\n", name, clientLoad);
    int unused;
    CM_LoadMap_Actual(name, clientLoad, &unused, SubBSP[NumSubBSP]);
    NumSubBSP++;
    return handle;
}

void CM_LoadMap(const char *name, int clientLoad, int *checksum, int subBSP) {
    if (subBSP) {
        if (!name || !name[0])
            Com_Error(ERR_DROP, "CM_LoadMap: NULL name");
        Com_DPrintf("^5CM_LoadMap->CMLoadSubBSP(%s, %i)\n", name, 0);
        // The first character of the name is a marker and is dropped: "*fort" loads maps/fort.bsp.
        // On this path *checksum is not written.
        CM_LoadSubBSP(va("maps/%s.bsp", name + 1), 0);
        return;
    }
    // The flag stays set only while this load runs, even when it fails.
    struct inUse_t {
        inUse_t() { gbUsingCachedMapDataRightNow = 1; }
        ~inUse_t() { gbUsingCachedMapDataRightNow = 0; }
    } inUse;
    CM_LoadMap_Actual(name, clientLoad, checksum, cmg);
}

// Forgets the maps without freeing anything: their TAG_BSP blocks remain until the next world
// load, and the cached image stays as well.
void CM_ClearMap() {
    CM_OrOfAllContentsFlagsInMap = CONTENTS_BOX_MODEL;
    memset(&cmg, 0, sizeof(cmg));
    memset(SubBSP, 0, sizeof(SubBSP));
    NumSubBSP = 0;
    TotalSubModels = 0;
    // The hull's records belong to the world just cleared.
    box_planes = nullptr;
    box_brush = nullptr;
}

int CM_SameMap(const char *mapName) {
    // Takes the bare map name and compares without regard to case. It is false while no world name
    // is stored, as after a client load or CM_DeleteCachedMap.
    return cmg.name[0] && mapName && mapName[0] && !Y_stricmp(cmg.name, va("maps/%s.bsp", mapName));
}

int CM_DeleteCachedMap(int force) {
    if (!force && gbUsingCachedMapDataRightNow)
        return 0;
    int freed = gpvCachedMapDiskImage != nullptr;
    CM_FreeCachedImage();
    gsCachedMapDiskImage[0] = 0;
    // Clearing the name makes the next load of the same map read the file again. The rest of the
    // clip map stays usable.
    cmg.name[0] = 0;
    return freed;
}

char *get_gsCachedMapDiskImage() { return gsCachedMapDiskImage; }
// The image remains owned here, and the pointer goes stale when the next world is read or the
// cache is deleted.
void *get_gpvCachedMapDiskImage(int *length) {
    if (length)
        *length = giCachedMapDiskImageLength;
    return gpvCachedMapDiskImage;
}
int *get_gbUsingCachedMapDataRightNow() { return &gbUsingCachedMapDataRightNow; }

// --- Sub-maps and clip handles ----------------------------------------------------

int CM_FindSubBSP(int handle) {
    int first = cmg.numSubModels;
    if (handle < first)
        return -1;
    for (int i = 0; i < NumSubBSP; i++) {
        first += SubBSP[i].numSubModels;
        if (handle < first)
            return i;
    }
    return -1;
}

char *CM_SubBSPEntityString(int index) {
    if (index < 0 || index >= NumSubBSP)
        return nullptr;
    return SubBSP[index].entityString;
}

// Tries the world's models, then the box, then each sub-map in load order. A caller that follows
// the model's leaf must pass `map`, since the leaf's indexes mean nothing without the clip map
// they belong to.
clipModel_t *CM_ClipHandleToModel(clipHandle_t handle, clipMap_t **map) {
    if (handle < 0)
        Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
    if (handle < cmg.numSubModels) {
        if (map)
            *map = &cmg;
        return &cmg.cmodels[handle];
    }
    // The box belongs to `cmg`, where its brush and leaf entry are stored. The test of box_planes
    // keeps the handle from resolving to a hull that has not been built.
    if (handle == BOX_MODEL_HANDLE && box_planes) {
        if (map)
            *map = &cmg;
        return &box_model;
    }
    int first = cmg.numSubModels;
    for (int i = 0; i < NumSubBSP; i++) {
        if (handle < first + SubBSP[i].numSubModels) {
            if (map)
                *map = &SubBSP[i];
            return &SubBSP[i].cmodels[handle - first];
        }
        first += SubBSP[i].numSubModels;
    }
    if (handle < MAX_SUBMODELS)
        Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cmg.numSubModels, handle, MAX_SUBMODELS);
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
}

// An inline model's number is its clip handle; this only checks the range, sub-map models
// included.
clipHandle_t CM_InlineModel(int index) {
    if (index < 0 || index >= TotalSubModels)
        Com_Error(ERR_DROP, "CM_InlineModel: bad number: %d >= %d (may need to re-BSP map?)", index, TotalSubModels);
    return index;
}

int CM_NumInlineModels() { return cmg.numSubModels; }
char *CM_EntityString() { return cmg.entityString; }
int CM_TotalMapContents() { return CM_OrOfAllContentsFlagsInMap; }

// The result includes the unit CMod_LoadSubmodels added on each side; only the temporary box gives
// its exact bounds.
void CM_ModelBounds(clipMap_t &, clipHandle_t model, vec3_t mins, vec3_t maxs) {
    clipModel_t *cmod = CM_ClipHandleToModel(model);
    VectorCopy(cmod->mins, mins);
    VectorCopy(cmod->maxs, maxs);
}

// Combines the contents of the brushes and patches in the model's own leaf. For the world's model
// 0 that leaf is empty and the result is 0; CM_TotalMapContents has the contents gathered over the
// whole map.
int CM_ModelContents(clipHandle_t model, int) {
    clipMap_t *map;
    clipModel_t *cmod = CM_ClipHandleToModel(model, &map);
    int contents = 0;
    for (int i = 0; i < cmod->leaf.numLeafBrushes; i++)
        contents |= map->brushes[map->leafbrushes[cmod->leaf.firstLeafBrush + i]].contents;
    for (int i = 0; i < cmod->leaf.numLeafSurfaces; i++) {
        const cPatch_t *patch = map->surfaces[map->leafsurfaces[cmod->leaf.firstLeafSurface + i]];
        if (patch)
            contents |= patch->contents;
    }
    return contents;
}

// Needs a loaded world, since model 0 is read without a check.
void CM_GetWorldBounds(vec3_t mins, vec3_t maxs) {
    VectorCopy(cmg.cmodels[0].mins, mins);
    VectorCopy(cmg.cmodels[0].maxs, maxs);
}
