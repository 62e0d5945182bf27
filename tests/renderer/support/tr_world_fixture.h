// Small worlds built in memory for the traversal and lighting tests: two
// rooms side by side, split by the plane x = 0, each a leaf of its own
// cluster and area, with one wall in each and a floor in both.
#pragma once

#include <vector>

#include "renderer/tr_local.h"

// A face of four points on the plane normal . p = dist, its square corners
// given; its index list is two triangles.
struct TrTestFace {
    std::vector<int> words;
    srfSurfaceFace_t *face() { return reinterpret_cast<srfSurfaceFace_t *>(words.data()); }
};
TrTestFace TrMakeQuadFace(const vec3_t normal, float dist, const vec3_t corners[4]);

struct TrTwoRooms {
    // Nodes: 0 the split (x > 0 in front), 1 room A (x > 0: cluster 0, area
    // 0), 2 room B (x <= 0: cluster 1, area 1).
    enum { ROOT = 0, LEAF_A = 1, LEAF_B = 2 };
    // Surfaces: 0 a wall of room A facing -x at x = 100, 1 a wall of room B
    // facing +x at x = -100, 2 the floor of both at z = -50, in both leafs.
    enum { WALL_A = 0, WALL_B = 1, FLOOR = 2 };

    world_t world{};
    cplane_s planes[1]{};
    mnode_t nodes[3]{};
    msurface_t surfaces[3]{};
    msurface_t *marks[4]{};
    TrTestFace faces[3];
    byte vis[2]{};     // one byte a cluster row
    byte novis[64]{};  // every cluster visible
    bmodel_t bmodel{};

    // Both clusters see each other; every face uses `shader`.
    explicit TrTwoRooms(shader_t *shader);
    void Install() { tr.world = &world; }
};

// A view at `origin` looking along +x with frustum planes that keep
// everything (every node is in front of each): for tests of marking and
// light bits rather than of the frustum.
void TrSetOpenView(const vec3_t origin);
