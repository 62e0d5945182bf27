// Leaves, point contents, visibility and areas: contents of each brush and of
// a sloped side, turned models, the box model, the leaf cache, clusters and
// areas, brushes listed over leaves, visibility rows, area portals, area
// masks, frustum culling of boxes and of eight points (the portal chunk of a
// save is tested with the save files, under tests/server). Fixture: the
// two-room and shapes maps of tests/collision/maps.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "collision/cm_local.h"
#include "tests/collision/support/cm_fixture.h"

namespace {

class Places : public CollisionTest {};

TEST_F(Places, PointContentsInsideAndOutsideEachBrush) {
    CmLoadWorld("tworooms");
    struct {
        const char *where;
        vec3_t p;
        int contents;
    } cases[] = {
        {"room A", {-128, 0, 64}, 0},
        {"room B", {128, 0, 64}, 0x10000},  // its non-solid brush marks it outside
        {"doorway", {0, 0, 48}, 0},
        {"the courtyard", {1536, 0, 256}, 0x10000},  // outside too, all through
        {"the courtyard's sky", {1536, 0, 520}, CONTENTS_SOLID},
        {"the courtyard's west wall", {1016, 0, 256}, CONTENTS_SOLID},
        {"between the rooms and the courtyard", {640, 0, 64}, 0},
        {"above the map", {0, 0, 500}, 0},
        {"floor", {0, 0, -8}, CONTENTS_SOLID},
        {"ceiling", {0, 0, 136}, CONTENTS_SOLID},
        {"west wall", {-264, 0, 64}, CONTENTS_SOLID},
        {"just off the west wall", {-255.9f, 0, 64}, 0},
        {"east wall", {264, 0, 64}, CONTENTS_SOLID},
        {"south wall", {0, -136, 64}, CONTENTS_SOLID},
        {"north wall", {0, 136, 64}, CONTENTS_SOLID},
        {"divider, south part", {0, -80, 64}, CONTENTS_SOLID},
        {"divider, north part", {0, 80, 64}, CONTENTS_SOLID},
        {"lintel", {0, 0, 112}, CONTENTS_SOLID},
        {"on the divider's face", {-8, -80, 64}, CONTENTS_SOLID},
        {"just off the divider's face", {-8.01f, -80, 64}, 0},
        {"on the edge of floor and wall", {-256, 0, 0}, CONTENTS_SOLID},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CM_PointContents(c.p, 0), c.contents) << c.where;

    // The door is a model of its own, not part of the world's tree.
    vec3_t inDoor = {0, 0, 48};
    EXPECT_EQ(CM_PointContents(inDoor, CM_InlineModel(1)), CONTENTS_SOLID);
}

TEST_F(Places, SlopedSideBoundsAWedge) {
    CmLoadWorld("shapes");
    struct {
        vec3_t p;
        int contents;
    } cases[] = {
        {{8, 0, 8}, CONTENTS_SOLID},
        {{16, 0, 16}, CONTENTS_SOLID},  // on the slope
        {{24, 0, 24}, 0},               // inside the box, outside the slope
        {{33, 0, 8}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CM_PointContents(c.p, 0), c.contents) << c.p[0] << " " << c.p[2];
}

TEST_F(Places, TransformedPointContentsTurnsThePointIntoTheModel) {
    CmLoadWorld("tworooms");
    vec3_t origin = {100, 0, 0}, turned = {0, 90, 0}, straight = {0, 0, 0};
    vec3_t alongX = {120, 0, 48}, alongY = {100, 20, 48};
    EXPECT_EQ(CM_TransformedPointContents(alongX, 1, origin, turned), CONTENTS_SOLID);
    EXPECT_EQ(CM_TransformedPointContents(alongY, 1, origin, turned), 0);
    EXPECT_EQ(CM_TransformedPointContents(alongX, 1, origin, straight), 0);
    EXPECT_EQ(CM_TransformedPointContents(alongY, 1, origin, straight), CONTENTS_SOLID);
}

TEST_F(Places, BoxModelContents) {
    CmLoadWorld("tworooms");
    vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10};
    clipHandle_t box = CM_TempBoxModel(mins, maxs);
    vec3_t in = {5, -5, 10}, out = {11, 0, 0};
    EXPECT_EQ(CM_PointContents(in, box), CONTENTS_BOX_MODEL);
    EXPECT_EQ(CM_PointContents(out, box), 0);
}

TEST_F(Places, RecentPointsSkipTheTreeRoundRobin) {
    CmLoadWorld("tworooms");
    auto descents = [](const vec3_t p) {
        int before = c_pointcontents;
        CM_PointContents(p, 0);
        return c_pointcontents - before;
    };
    vec3_t points[18];
    for (int i = 0; i < 18; i++)
        VectorSet(points[i], -200.0f + i, 0, 64);
    EXPECT_EQ(descents(points[0]), 1);
    EXPECT_EQ(descents(points[0]), 0);
    vec3_t nudged = {std::nextafter(points[0][0], 0.0f), 0, 64};
    EXPECT_EQ(descents(nudged), 1) << "a point one bit away is a new entry";
    for (int i = 2; i < 16; i++)
        descents(points[i]);
    EXPECT_EQ(descents(points[16]), 1) << "the 17th point replaces entry 0";
    EXPECT_EQ(descents(nudged), 0);
    EXPECT_EQ(descents(points[0]), 1) << "entry 0 went; this replaces entry 1, the nudged point";
    EXPECT_EQ(descents(nudged), 1);
}

TEST_F(Places, LeavesClustersAndAreas) {
    CmLoadWorld("tworooms");
    vec3_t a = {-128, 0, 64}, b = {128, 0, 64};
    EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(a)), 0);
    EXPECT_EQ(CM_LeafArea(CM_PointLeafnum(a)), 0);
    EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(b)), 1);
    EXPECT_EQ(CM_LeafArea(CM_PointLeafnum(b)), 1);
    vec3_t courtyard = {1536, 0, 256};  // its own cluster, in room B's area
    EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(courtyard)), 2);
    EXPECT_EQ(CM_LeafArea(CM_PointLeafnum(courtyard)), 1);
    EXPECT_EQ(CatchDrop([] { CM_LeafCluster(-1); }), "CM_LeafCluster: bad number");
    EXPECT_EQ(CatchDrop([] { CM_LeafArea(cmg.numLeafs); }), "CM_LeafArea: bad number");
}

TEST_F(Places, BoxLeafListOverflowsAtItsCapacity) {
    CmLoadWorld("tworooms");
    vec3_t mins = {-300, -600, -300}, maxs = {2100, 600, 600};  // the whole world, the courtyard's too
    int all[1024], few[4], lastLeaf = -5;
    int count = CM_BoxLeafnums(mins, maxs, all, 1024, &lastLeaf);
    EXPECT_EQ(count, cmg.numLeafs);
    EXPECT_NE(CM_LeafCluster(lastLeaf), -1);
    EXPECT_EQ(CM_BoxLeafnums(mins, maxs, few, 4, &lastLeaf), 4);
    EXPECT_EQ(memcmp(few, all, sizeof(few)), 0) << "the same depth-first order";

    vec3_t inA = {-130, -2, 62}, inA2 = {-126, 2, 66};
    count = CM_BoxLeafnums(inA, inA2, all, 1024, &lastLeaf);
    ASSERT_GE(count, 1);
    for (int i = 0; i < count; i++)
        EXPECT_EQ(CM_LeafArea(all[i]), 0);
}

TEST_F(Places, VisibilityRows) {
    CmLoadWorld("tworooms");
    EXPECT_EQ(CM_ClusterPVS(0)[0], 0x3);
    EXPECT_EQ(CM_ClusterPVS(1)[0], 0x3);
    EXPECT_EQ(CM_ClusterPVS(2)[0], 0x4) << "the courtyard sees itself alone";
    EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0)) << "an invalid cluster gets the first row";
    EXPECT_EQ(CM_ClusterPVS(3), CM_ClusterPVS(0));

    CmLoadWorld("novis");
    EXPECT_EQ(CM_ClusterPVS(1), CM_ClusterPVS(0)) << "one row serves every cluster";
    EXPECT_EQ(cmg.clusterBytes, 32);
    for (int i = 0; i < cmg.clusterBytes; i++)
        EXPECT_EQ(CM_ClusterPVS(1)[i], 0xff);
}

TEST_F(Places, AreaPortalsOpenAndClose) {
    CmLoadWorld("tworooms");
    EXPECT_EQ(CM_AreasConnected(0, 1), 0);
    EXPECT_EQ(CM_AreasConnected(1, 1), 1);
    EXPECT_EQ(CM_AreasConnected(-1, 0), 0);
    EXPECT_EQ(CatchDrop([] { CM_AreasConnected(0, 2); }), "area >= cmg.numAreas");

    byte bits[4] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 0), 1);
    EXPECT_EQ(bits[0], 0x1);

    CM_AdjustAreaPortalState(0, 1, 1);
    EXPECT_EQ(CM_AreasConnected(0, 1), 1);
    memset(bits, 0, sizeof(bits));
    CM_WriteAreaBits(bits, 1);
    EXPECT_EQ(bits[0], 0x3);

    CM_AdjustAreaPortalState(0, 1, 1);
    CM_AdjustAreaPortalState(1, 0, 0);
    EXPECT_EQ(CM_AreasConnected(0, 1), 1) << "two opens need two closes";
    CM_AdjustAreaPortalState(0, 1, 0);
    EXPECT_EQ(CM_AreasConnected(0, 1), 0);
    EXPECT_EQ(CatchDrop([] { CM_AdjustAreaPortalState(0, 1, 0); }),
              "CM_AdjustAreaPortalState: negative reference count");
    EXPECT_EQ(CatchDrop([] { CM_AdjustAreaPortalState(0, 2, 1); }), "CM_ChangeAreaPortalState: bad area number");
    CM_AdjustAreaPortalState(-1, 0, 1);  // nothing happens
}

TEST_F(Places, AreaBitsOfAnAreaTheMapLacksStayInside) {
    CmLoadWorld("tworooms");
    byte bits[4] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 2), 1);
    EXPECT_EQ(CM_WriteAreaBits(bits, 1 << 20), 1);
    EXPECT_EQ(CM_WriteAreaBits(bits, -7), 1);
    for (byte b : bits)
        EXPECT_EQ(b, 0);

    EXPECT_EQ(CM_WriteAreaBits(bits, -1), 1);
    EXPECT_EQ(bits[0], 0xff) << "area -1 sees everything";
    EXPECT_EQ(bits[1], 0);
}

TEST_F(Places, NoAreasConnectsEverything) {
    CmLoadWorld("tworooms");
    Cvar_Set("cm_noAreas", "1");
    EXPECT_EQ(CM_AreasConnected(-1, 0), 1);
    EXPECT_EQ(CM_AreasConnected(0, 1), 1);
    byte bits[2] = {};
    CM_WriteAreaBits(bits, 0);
    EXPECT_EQ(bits[0], 0xff);
    EXPECT_EQ(bits[1], 0);
}

TEST_F(Places, SnapMaskMarksTheAreasNotConnected) {
    CmLoadWorld("tworooms");
    vec3_t inA = {-128, 0, 64};
    byte mask[MAX_MAP_AREA_BYTES + 1];
    mask[MAX_MAP_AREA_BYTES] = 0x5a;
    CM_SnapPVS(inA, mask);
    EXPECT_EQ(mask[0], 0xfe);
    for (int i = 1; i < MAX_MAP_AREA_BYTES; i++)
        EXPECT_EQ(mask[i], 0xff);
    EXPECT_EQ(mask[MAX_MAP_AREA_BYTES], 0x5a) << "32 bytes exactly";

    CM_AdjustAreaPortalState(0, 1, 1);
    CM_SnapPVS(inA, mask);
    EXPECT_EQ(mask[0], 0xfc);
}

TEST_F(Places, FrustumCullNeedsACornerStrictlyInFrontOfEveryPlane) {
    cplane_s planes[4] = {};
    for (cplane_s &p : planes)
        VectorSet(p.normal, 1, 0, 0);
    planes[3].dist = -100;
    vec3_t ahead[2] = {{10, 0, 0}, {20, 5, 5}};
    vec3_t behind[2] = {{-20, 0, 0}, {-10, 5, 5}};
    vec3_t touching[2] = {{-20, 0, 0}, {0, 5, 5}};
    EXPECT_EQ(CM_CullWorldBox(planes, ahead), 1);
    EXPECT_EQ(CM_CullWorldBox(planes, behind), 0);
    EXPECT_EQ(CM_CullWorldBox(planes, touching), 0);
}

// Four planes facing into the square 0 < x < 100, 0 < y < 100; the eight
// corners of each box are culled when all lie on or behind one plane, the
// opposite answer to the world-box test on the same box.
TEST_F(Places, EightPointCullWantsAllPointsBehindOnePlane) {
    cplane_s planes[4] = {};
    VectorSet(planes[0].normal, 1, 0, 0);
    VectorSet(planes[1].normal, 0, 1, 0);
    VectorSet(planes[2].normal, -1, 0, 0);
    VectorSet(planes[3].normal, 0, -1, 0);
    planes[2].dist = planes[3].dist = -100;
    struct {
        const char *what;
        vec3_t box[2];
        int culled;
    } cases[] = {
        {"inside", {{10, 10, 0}, {20, 20, 5}}, 0},
        {"behind the first plane", {{-20, 10, 0}, {-10, 20, 5}}, 1},
        {"behind the last plane", {{10, 110, 0}, {20, 120, 5}}, 1},
        {"on the first plane", {{-20, 10, 0}, {0, 20, 5}}, 1},
        {"straddling the first plane", {{-5, 10, 0}, {5, 20, 5}}, 0},
        {"beyond two planes at once", {{-20, -20, 0}, {-10, -10, 5}}, 1},
        {"larger than the square", {{-50, -50, 0}, {150, 150, 5}}, 0},
    };
    for (const auto &c : cases) {
        vec3_t points[8];
        for (int k = 0; k < 8; k++)
            VectorSet(points[k], c.box[k & 1][0], c.box[(k >> 1) & 1][1], c.box[(k >> 2) & 1][2]);
        EXPECT_EQ(CM_CullBox(planes, points), c.culled) << c.what;
        EXPECT_EQ(CM_CullWorldBox(planes, c.box), !c.culled) << c.what;
    }
}

// The box-to-leaves walk with the brush store: each brush that reaches
// strictly into the box, once, as a pointer into the world's brushes.
class BrushList : public Places {
protected:
    cbrush_s *found[64];
    leafList_s ll;

    int List(const vec3_t mins, const vec3_t maxs, int capacity, bool newStamp = true) {
        if (newStamp)
            CM_NextCheckCount(&cmg);
        ll = {};
        VectorCopy(mins, ll.bounds[0]);
        VectorCopy(maxs, ll.bounds[1]);
        ll.maxcount = capacity;
        ll.brushes = found;
        ll.storeLeafs = CM_StoreBrushes;
        CM_BoxLeafnums_r(&ll, 0);
        return ll.count;
    }
};

TEST_F(BrushList, BrushesReachingIntoTheBoxOnce) {
    CmLoadWorld("tworooms");
    // Into the divider's south part (x -8..8, y -128..-32), which both
    // rooms' leaves list, up to the face of room B's outside brush (x 8).
    vec3_t mins = {-20, -100, 10}, maxs = {8, -60, 60};
    ASSERT_EQ(List(mins, maxs, 64), 1);
    const cbrush_s &divider = *found[0];
    EXPECT_GE(found[0], cmg.brushes);
    EXPECT_LT(found[0], cmg.brushes + cmg.numBrushes);
    EXPECT_EQ(divider.bounds[0][0], -8);
    EXPECT_EQ(divider.bounds[0][1], -128);
    EXPECT_EQ(divider.bounds[1][1], -32);
    EXPECT_FALSE(ll.overflowed);
    EXPECT_EQ(List(mins, maxs, 64, false), 0) << "the same stamp lists nothing again";

    // Touching a face is not reaching into the brush.
    vec3_t touchMins = {-30, -100, 0}, touchMaxs = {-8, -60, 60};
    EXPECT_EQ(List(touchMins, touchMaxs, 64), 0) << "the divider's face and the floor's top only touch";
}

TEST_F(BrushList, AFullListOverflows) {
    CmLoadWorld("tworooms");
    vec3_t mins = {-300, -300, -50}, maxs = {300, 300, 200};
    // Floor, two ceilings, four walls, the divider's three parts, the grass's
    // bed and room B's outside brush; the door is a model of its own.
    ASSERT_EQ(List(mins, maxs, 64), 12);
    EXPECT_FALSE(ll.overflowed);
    std::set<const cbrush_s *> distinct(found, found + 12);
    EXPECT_EQ(distinct.size(), 12u);

    EXPECT_EQ(List(mins, maxs, 3), 3);
    EXPECT_TRUE(ll.overflowed);
}

}  // namespace
