// Questions about places: the leaf and cluster of a point (with a small cache
// of recent points), the leaves a box touches, solid contents at a point,
// cluster visibility rows, and the area flood over open area portals.
#include <cstring>

#include "collision/cm_local.h"
#include "common/common.h"
#include "common/zone.h"
#include "server/server.h"

int c_pointcontents;

// Recent world points and their leaves, replaced round-robin.
constexpr int POINT_TO_LEAF_CACHE = 16;
static struct {
    vec3_t point;
    int leaf;
} pointToLeaf[POINT_TO_LEAF_CACHE];
static int sizePointToLeaf;
static int oldestPointToLeaf;

void CM_CleanLeafCache() {
    sizePointToLeaf = 0;
    oldestPointToLeaf = 0;
}

// --- Leaves -------------------------------------------------------------------------------

int CM_PointLeafnum_r(const vec3_t p, int num, clipMap_t *map) {
    while (num >= 0) {
        const clipNode_t &node = map->nodes[num];
        const cplane_s *plane = node.plane;
        float d = plane->type < 3 ? p[plane->type] - plane->dist : DotProduct(plane->normal, p) - plane->dist;
        num = d < 0 ? node.children[1] : node.children[0];
    }
    c_pointcontents++;
    return -1 - num;
}

int CM_PointLeafnum(const vec3_t p) {
    if (!cmg.numNodes)
        return 0;
    return CM_PointLeafnum_r(p, 0, &cmg);
}

void CM_StoreLeafs(leafList_s *ll, int nodenum) {
    int leafNum = -1 - nodenum;
    if (cmg.leafs[leafNum].cluster != -1)
        ll->lastLeaf = leafNum;
    if (ll->count >= ll->maxcount) {
        ll->overflowed = 1;
        return;
    }
    ll->list[ll->count++] = leafNum;
}

// Brushes of the world leaf that reach strictly into the list's box, each
// once per query stamp.
void CM_StoreBrushes(leafList_s *ll, int nodenum) {
    const cLeaf_t *leaf = &cmg.leafs[-1 - nodenum];
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cbrush_s *b = CM_UnstampedBrush(leaf, &cmg, k);
        if (!b)
            continue;
        bool overlaps = true;
        for (int i = 0; i < 3 && overlaps; i++)
            overlaps = b->bounds[0][i] < ll->bounds[1][i] && ll->bounds[0][i] < b->bounds[1][i];
        if (!overlaps)
            continue;
        if (ll->count >= ll->maxcount) {
            ll->overflowed = 1;
            return;
        }
        ll->brushes[ll->count++] = b;
    }
}

void CM_BoxLeafnums_r(leafList_s *ll, int nodenum) {
    while (nodenum >= 0) {
        const clipNode_t &node = cmg.nodes[nodenum];
        int s = BoxOnPlaneSide(ll->bounds[0], ll->bounds[1], node.plane);
        if (s == 1) {
            nodenum = node.children[0];
        } else if (s == 2) {
            nodenum = node.children[1];
        } else {
            CM_BoxLeafnums_r(ll, node.children[0]);
            nodenum = node.children[1];
        }
    }
    ll->storeLeafs(ll, nodenum);
}

int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listSize, int *lastLeaf) {
    CM_NextCheckCount(&cmg);
    leafList_s ll = {};
    VectorCopy(mins, ll.bounds[0]);
    VectorCopy(maxs, ll.bounds[1]);
    ll.maxcount = listSize;
    ll.list = list;
    ll.storeLeafs = CM_StoreLeafs;
    if (cmg.numNodes)
        CM_BoxLeafnums_r(&ll, 0);
    *lastLeaf = ll.lastLeaf;
    return ll.count;
}

int CM_LeafCluster(int leafnum) {
    if (leafnum < 0 || leafnum >= cmg.numLeafs)
        Com_Error(ERR_DROP, "CM_LeafCluster: bad number");
    return cmg.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
    if (leafnum < 0 || leafnum >= cmg.numLeafs)
        Com_Error(ERR_DROP, "CM_LeafArea: bad number");
    return cmg.leafs[leafnum].area;
}

// --- Contents ------------------------------------------------------------------------------

static int CM_CachedPointLeafnum(const vec3_t p) {
    for (int i = 0; i < sizePointToLeaf; i++)
        if (pointToLeaf[i].point[0] == p[0] && pointToLeaf[i].point[1] == p[1] && pointToLeaf[i].point[2] == p[2])
            return pointToLeaf[i].leaf;
    int leaf = CM_PointLeafnum_r(p, 0, &cmg);
    int slot;
    if (sizePointToLeaf < POINT_TO_LEAF_CACHE) {
        slot = sizePointToLeaf++;
    } else {
        slot = oldestPointToLeaf;
        oldestPointToLeaf = (oldestPointToLeaf + 1) % POINT_TO_LEAF_CACHE;
    }
    VectorCopy(p, pointToLeaf[slot].point);
    pointToLeaf[slot].leaf = leaf;
    return leaf;
}

int CM_PointContents(const vec3_t p, clipHandle_t model) {
    if (!cmg.numNodes)
        return 0;
    const cLeaf_t *leaf;
    clipMap_t *map = &cmg;
    if (model)
        leaf = &CM_ClipHandleToModel(model, &map)->leaf;
    else
        leaf = &cmg.leafs[CM_CachedPointLeafnum(p)];

    int contents = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const cbrush_s &b = map->brushes[map->leafbrushes[leaf->firstLeafBrush + k]];
        int i;
        for (i = 0; i < b.numsides; i++)
            if (DotProduct(p, b.sides[i].plane->normal) > b.sides[i].plane->dist)
                break;
        if (i == b.numsides)
            contents |= b.contents;
    }
    return contents;
}

// Turns a point into a model's frame: forward, left and up of the angles.
void CM_RotatePoint(vec3_t point, const vec3_t angles) {
    vec3_t forward, right, up, temp;
    AngleVectors(angles, forward, right, up);
    VectorCopy(point, temp);
    point[0] = DotProduct(temp, forward);
    point[1] = -DotProduct(temp, right);
    point[2] = DotProduct(temp, up);
}

int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin, const vec3_t angles) {
    vec3_t local;
    VectorSubtract(p, origin, local);
    if (model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2]))
        CM_RotatePoint(local, angles);
    return CM_PointContents(local, model);
}

// --- Visibility ------------------------------------------------------------------------------

byte *CM_ClusterPVS(int cluster) {
    if (cluster < 0 || cluster >= cmg.numClusters || !cmg.vised)
        return cmg.visibility;
    return cmg.visibility + cluster * cmg.clusterBytes;
}

// --- Areas -------------------------------------------------------------------------------------

static void CM_FloodArea_r(int areaNum, int floodnum) {
    clipArea_t *area = &cmg.areas[areaNum];
    if (area->floodvalid == cmg.floodvalid) {
        if (area->floodnum == floodnum)
            return;
        Com_Error(ERR_DROP, "FloodArea_r: reflooded");
    }
    area->floodnum = floodnum;
    area->floodvalid = cmg.floodvalid;
    const int *con = cmg.areaPortals + areaNum * cmg.numAreas;
    for (int i = 0; i < cmg.numAreas; i++)
        if (con[i] > 0)
            CM_FloodArea_r(i, floodnum);
}

// Every flood works on the world, whatever map is named.
void CM_FloodAreaConnections(clipMap_t &) {
    cmg.floodvalid++;
    int floodnum = 0;
    for (int i = 0; i < cmg.numAreas; i++) {
        if (cmg.areas[i].floodvalid == cmg.floodvalid)
            continue;
        floodnum++;
        CM_FloodArea_r(i, floodnum);
    }
}

void CM_AdjustAreaPortalState(int area1, int area2, int open) {
    if (area1 < 0 || area2 < 0)
        return;
    if (area1 >= cmg.numAreas || area2 >= cmg.numAreas)
        Com_Error(ERR_DROP, "CM_ChangeAreaPortalState: bad area number");
    int step = open ? 1 : -1;
    cmg.areaPortals[area1 * cmg.numAreas + area2] += step;
    cmg.areaPortals[area2 * cmg.numAreas + area1] += step;
    if (cmg.areaPortals[area2 * cmg.numAreas + area1] < 0)
        Com_Error(ERR_DROP, "CM_AdjustAreaPortalState: negative reference count");
    CM_FloodAreaConnections(cmg);
}

// The area-portal matrix in a save game: area count squared words in the
// host's order, read back only into the same map.
constexpr unsigned PORTAL_STATE_CHUNK = 0x50525453;  // "PRTS"

void CM_WritePortalState() {
    SG_Append(PORTAL_STATE_CHUNK, cmg.areaPortals, cmg.numAreas * cmg.numAreas * static_cast<int>(sizeof(int)));
}

// The counts as a played level holds them: each is the references the
// level's entities hold on the portal (at most one each, twice over on the
// diagonal, where one reference counts in both directions), and the two
// directions agree. Anything else is a drop before the level takes it.
void CM_ReadPortalState() {
    const int cells = cmg.numAreas * cmg.numAreas;
    void *data = nullptr;
    const int length = SG_Read(PORTAL_STATE_CHUNK, nullptr, cells * static_cast<int>(sizeof(int)), &data);
    const int *counts = static_cast<const int *>(data);
    bool held = length == cells * static_cast<int>(sizeof(int));
    for (int a = 0; held && a < cmg.numAreas; a++)
        for (int b = a; held && b < cmg.numAreas; b++) {
            const int count = counts[a * cmg.numAreas + b];
            held = count >= 0 && count <= (a == b ? 2 : 1) * MAX_GENTITIES && count == counts[b * cmg.numAreas + a];
        }
    if (held && cells)
        memcpy(cmg.areaPortals, counts, cells * sizeof(int));
    if (data)
        Z_Free(data);
    if (!held)
        Com_Error(ERR_DROP, "Error during loading chunk %s", "PRTS");
    CM_FloodAreaConnections(cmg);
}

static bool CM_NoAreas() { return cm_noAreas && cm_noAreas->integer; }

int CM_AreasConnected(int area1, int area2) {
    if (CM_NoAreas())
        return 1;
    if (area1 < 0 || area2 < 0)
        return 0;
    if (area1 >= cmg.numAreas || area2 >= cmg.numAreas)
        Com_Error(ERR_DROP, "area >= cmg.numAreas");
    return cmg.areas[area1].floodnum == cmg.areas[area2].floodnum;
}

// Sets the bit of every area connected to `area`; an area the map does not
// have is connected to nothing.
static void CM_SetConnectedBits(byte *buffer, int area) {
    if (area < 0 || area >= cmg.numAreas)
        return;
    int floodnum = cmg.areas[area].floodnum;
    for (int i = 0; i < cmg.numAreas; i++)
        if (cmg.areas[i].floodnum == floodnum)
            buffer[i >> 3] |= 1 << (i & 7);
}

int CM_WriteAreaBits(byte *buffer, int area) {
    int bytes = (cmg.numAreas + 7) >> 3;
    if (CM_NoAreas() || area == -1)
        memset(buffer, 0xff, bytes);
    else
        CM_SetConnectedBits(buffer, area);
    return bytes;
}

void CM_SnapPVS(const vec3_t origin, byte *buffer) {
    int leaf = cmg.numNodes ? CM_PointLeafnum_r(origin, 0, &cmg) : 0;
    int area = CM_LeafArea(leaf);
    memset(buffer, 0, MAX_MAP_AREA_BYTES);
    if (CM_NoAreas() || area == -1)
        memset(buffer, 0xff, (cmg.numAreas + 7) >> 3);
    else
        CM_SetConnectedBits(buffer, area);
    for (int i = 0; i < MAX_MAP_AREA_BYTES; i++)
        buffer[i] = static_cast<byte>(~buffer[i]);
}

int CM_CullWorldBox(const cplane_s *frustum, const vec3_t bounds[2]) {
    for (int i = 0; i < 4; i++) {
        const cplane_s &plane = frustum[i];
        bool front = false;
        for (int c = 0; c < 8 && !front; c++) {
            vec3_t corner = {bounds[c & 1][0], bounds[(c >> 1) & 1][1], bounds[(c >> 2) & 1][2]};
            front = DotProduct(corner, plane.normal) > plane.dist;
        }
        if (!front)
            return 0;
    }
    return 1;
}

// Eight points, a box already moved and turned, against four planes: 1 when
// all of them lie on or behind one plane.
int CM_CullBox(const cplane_s *frustum, const vec3_t points[8]) {
    for (int i = 0; i < 4; i++) {
        const cplane_s &plane = frustum[i];
        int c = 0;
        while (c < 8 && DotProduct(points[c], plane.normal) <= plane.dist)
            c++;
        if (c == 8)
            return 1;
    }
    return 0;
}
