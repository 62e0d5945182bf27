// World traversal: marking leafs by cluster visibility and open areas, keeping and rebuilding the marks, dynamic
// light bits handed down the tree, frustum culls of nodes, the walk's order past its stack, the point-to-point
// visibility query and the quad size measure.
// Fixture: the two-room world of tr_world_fixture (two leafs, two clusters, two areas), built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_world_fixture.h"

namespace {

TrTwoRooms *pvsRooms;  // the world whose rows the collision model's PVS query answers
byte *TestClusterPVS(int cluster) { return cluster >= 0 && cluster < 2 ? &pvsRooms->vis[cluster] : pvsRooms->novis; }

class WorldTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        shader = *tr.defaultShader;
        rooms = new TrTwoRooms(&shader);
        rooms->Install();
        tr.refdef.dlights = lights;
        tr.refdef.num_dlights = 0;
        tr.refdef.drawSurfs = backEndData->drawSurfs;
        tr.refdef.numDrawSurfs = 0;
        tr.viewCount = 1;
        tr.viewCluster = -1;
        r_showcluster->modified = 0;
        tr.refdef.areamaskModified = 0;
        tr.pc = frontEndCounters_t{};
        const vec3_t inA = {50, 0, 0};
        TrSetOpenView(inA);
    }
    void TearDown() override {
        for (const char *name : {"r_novis", "r_showcluster", "r_lockpvs", "r_nocull"})
            Cvar_Set(name, "0");
        Cvar_Set("r_drawworld", "1");
        tr.world = nullptr;
        ri.CM_ClusterPVS = nullptr;
        delete rooms;
        RendererTest::TearDown();
    }
    bool Marked(int node) const { return rooms->nodes[node].visframe == tr.visCount; }
    bool Reached(int surface) const { return rooms->surfaces[surface].viewCount == tr.viewCount; }
    srfSurfaceFace_t *Face(int surface) { return rooms->faces[surface].face(); }
    // How often the surface is in the view's draw-surface list, and its last key.
    int Drawn(int surface, unsigned *sort = nullptr) const {
        int count = 0;
        for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
            if (tr.refdef.drawSurfs[i].surface != rooms->surfaces[surface].data)
                continue;
            count++;
            if (sort)
                *sort = tr.refdef.drawSurfs[i].sort;
        }
        return count;
    }

    shader_t shader;
    TrTwoRooms *rooms = nullptr;
    dlight_t lights[MAX_DLIGHTS + 8]{};
};

TEST_F(WorldTest, LeafsAreMarkedByTheClusterRowAndTheOpenAreas) {
    struct Case {
        const char *name;
        const char *novis;
        byte rowA;         // what cluster 0 sees
        byte closedAreas;  // area mask bits
        int clusterA;
        bool leafB;  // room B marked and its wall reached
    } cases[] = {
        {"both clusters seen", "0", 0x3, 0, 0, true},
        {"room B not in the row", "0", 0x1, 0, 0, false},
        {"room B's area closed (the door shut)", "0", 0x3, 0x2, 0, false},
        {"r_novis marks every leaf", "1", 0x1, 0x2, 0, true},
        {"in solid space everything is marked", "0", 0x1, 0x2, -1, true},
    };
    for (const Case &c : cases) {
        Cvar_Set("r_novis", c.novis);
        rooms->vis[0] = c.rowA;
        tr.refdef.areamask[0] = c.closedAreas;
        tr.refdef.areamaskModified = 1;
        rooms->nodes[TrTwoRooms::LEAF_A].cluster = c.clusterA;
        tr.viewCount++;
        R_AddWorldSurfaces();
        EXPECT_TRUE(Marked(TrTwoRooms::ROOT)) << c.name;
        EXPECT_TRUE(Marked(TrTwoRooms::LEAF_A)) << c.name;
        EXPECT_TRUE(Reached(TrTwoRooms::WALL_A)) << c.name;
        EXPECT_TRUE(Reached(TrTwoRooms::FLOOR)) << c.name;
        EXPECT_EQ(Marked(TrTwoRooms::LEAF_B), c.leafB) << c.name;
        EXPECT_EQ(Reached(TrTwoRooms::WALL_B), c.leafB) << c.name;
        EXPECT_EQ(Drawn(TrTwoRooms::WALL_B), c.leafB ? 1 : 0) << c.name;
        EXPECT_EQ(Drawn(TrTwoRooms::FLOOR), 1) << c.name;
        tr.refdef.numDrawSurfs = 0;
    }
}

TEST_F(WorldTest, MarksAreKeptUntilTheClusterOrShowclusterChanges) {
    R_AddWorldSurfaces();
    const int first = tr.visCount;
    EXPECT_EQ(tr.viewCluster, 0);
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.visCount, first);

    PrintCapture capture;
    Cvar_Set("r_showcluster", "1");
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.visCount, first + 1);
    EXPECT_EQ(capture.Text(), "cluster:0  area:0\n");

    const vec3_t inB = {-50, 0, 0};
    VectorCopy(inB, tr.viewParms.pvsOrigin);
    capture.Clear();
    Cvar_Set("r_showcluster", "0");
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.visCount, first + 2);
    EXPECT_EQ(tr.viewCluster, 1);
    EXPECT_EQ(capture.Text(), "");  // rebuilt, but showcluster is off

    // Locked marks stay those of the frozen cluster.
    Cvar_Set("r_lockpvs", "1");
    VectorCopy(tr.viewParms.ori.origin, tr.viewParms.pvsOrigin);
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.viewCluster, 1);
}

// With showcluster on, every rebuild prints where the view is, not only the
// first one after the setting changed; frames that keep the marks print nothing.
TEST_F(WorldTest, ShowclusterPrintsAtEveryRebuildOfTheMarks) {
    Cvar_Set("r_showcluster", "1");
    PrintCapture capture;
    R_AddWorldSurfaces();
    EXPECT_EQ(capture.Text(), "cluster:0  area:0\n");
    capture.Clear();
    R_AddWorldSurfaces();
    EXPECT_EQ(capture.Text(), "") << "the marks were kept";
    const vec3_t inB = {-50, 0, 0};
    VectorCopy(inB, tr.viewParms.pvsOrigin);
    R_AddWorldSurfaces();
    EXPECT_EQ(capture.Text(), "cluster:1  area:1\n") << "another cluster";
    capture.Clear();
    tr.refdef.areamaskModified = 1;
    R_AddWorldSurfaces();
    EXPECT_EQ(capture.Text(), "cluster:1  area:1\n") << "the area mask changed";
}

TEST_F(WorldTest, NothingIsWalkedWithoutTheWorldToDraw) {
    const int before = tr.visCount;
    Cvar_Set("r_drawworld", "0");
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.visCount, before);
    Cvar_Set("r_drawworld", "1");
    tr.refdef.rdflags = RDF_NOWORLDMODEL;
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.visCount, before);
    tr.refdef.rdflags = 0;
    tr.world = nullptr;
    EXPECT_EQ(CatchDrop([] { R_AddWorldSurfaces(); }), "R_PointInLeaf: bad model");
}

TEST_F(WorldTest, LightsFollowTheTreeAndASharedSurfaceCollectsBoth) {
    // Light 0 in room A, light 1 in room B, both above the floor and 50 units from the split plane at most radius.
    VectorSet(lights[0].origin, 60, 0, -20);
    VectorSet(lights[1].origin, -60, 0, -20);
    lights[0].radius = lights[1].radius = 50;
    // Light 2 high up in room A: beyond its radius of every face.
    VectorSet(lights[2].origin, 40, 0, 40);
    lights[2].radius = 20;
    // Lights 3 and 4 close to the split plane go down both sides; each reaches only the wall on its own side.
    VectorSet(lights[3].origin, 10, 0, -20);
    VectorSet(lights[4].origin, -10, 0, -20);
    lights[3].radius = lights[4].radius = 95;
    tr.refdef.num_dlights = 5;
    R_AddWorldSurfaces();
    EXPECT_EQ(Face(TrTwoRooms::WALL_A)->dlightBits, 0x9);
    EXPECT_EQ(Face(TrTwoRooms::WALL_B)->dlightBits, 0x12);
    EXPECT_EQ(Face(TrTwoRooms::FLOOR)->dlightBits, 0x1B);  // reached from both leafs, added once
    EXPECT_EQ(tr.pc.c_dlightSurfaces, 3);
    EXPECT_EQ(tr.pc.c_leafs, 2);
    unsigned sort = 0;
    EXPECT_EQ(Drawn(TrTwoRooms::FLOOR, &sort), 1);
    EXPECT_EQ(sort & 3, 1u);  // drawn with dynamic lights
    EXPECT_EQ(sort >> QSORT_ENTITYNUM_SHIFT & 2047, unsigned(REFENTITYNUM_WORLD));
}

// Each view's lights replace the bits the faces kept from the view before, also where they are the same again.
TEST_F(WorldTest, LaterViewsReplaceTheLightBitsOfEarlierOnes) {
    struct View {
        int numLights;
        float x;  // light 0's x; light 1 stays in room B
        int wallA, wallB, floor;
    };
    const View views[] = {
        {2, 60, 0x1, 0x2, 0x3},   // one light in each room
        {1, 60, 0x1, 0x0, 0x1},   // room B's light gone
        {1, 60, 0x1, 0x0, 0x1},   // the same again
        {1, -60, 0x0, 0x1, 0x1},  // light 0 moved into room B
        {2, 60, 0x1, 0x2, 0x3},   // back to the first view
    };
    VectorSet(lights[1].origin, -60, 0, -20);
    lights[0].radius = lights[1].radius = 50;
    for (const View &view : views) {
        SCOPED_TRACE(testing::Message() << view.numLights << " lights, light 0 at x " << view.x);
        VectorSet(lights[0].origin, view.x, 0, -20);
        tr.refdef.num_dlights = view.numLights;
        tr.viewCount++;
        tr.refdef.numDrawSurfs = 0;
        R_AddWorldSurfaces();
        EXPECT_EQ(Face(TrTwoRooms::WALL_A)->dlightBits, view.wallA);
        EXPECT_EQ(Face(TrTwoRooms::WALL_B)->dlightBits, view.wallB);
        EXPECT_EQ(Face(TrTwoRooms::FLOOR)->dlightBits, view.floor);
    }
}

TEST_F(WorldTest, FaceSeenFromBehindIsDroppedOnlyBeyondEightUnits) {
    // Wall A faces -x at x = 100: the eye is behind it beyond x = 100.
    struct Case {
        float eyeX;
        int cullType;
        const char *facePlaneCull;
        int drawn;
    } cases[] = {
        {107, CT_FRONT_SIDED, "1", 1}, {109, CT_FRONT_SIDED, "1", 0}, {109, CT_TWO_SIDED, "1", 1},
        {109, CT_FRONT_SIDED, "0", 1}, {93, CT_BACK_SIDED, "1", 1},   {91, CT_BACK_SIDED, "1", 0},
    };
    for (const Case &c : cases) {
        shader.cullType = c.cullType;
        Cvar_Set("r_facePlaneCull", c.facePlaneCull);
        tr.ori.viewOrigin[0] = c.eyeX;
        tr.refdef.numDrawSurfs = 0;
        tr.viewCount++;
        R_AddWorldSurfaces();
        EXPECT_EQ(Drawn(TrTwoRooms::WALL_A), c.drawn) << c.eyeX << " cull type " << c.cullType;
    }
    Cvar_Set("r_facePlaneCull", "1");
}

TEST_F(WorldTest, FortyLightsBecomeThirtyTwo) {
    for (dlight_t &dl : lights) {
        VectorSet(dl.origin, 60, 0, -20);
        dl.radius = 50;
    }
    tr.refdef.num_dlights = 40;
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.refdef.num_dlights, 32);
    EXPECT_EQ(Face(TrTwoRooms::WALL_A)->dlightBits, -1);  // all 32 bits
}

// Wall A lies on x = 100 facing -x: a light at x is 100 - x from its plane, on either side. The light (radius 30,
// level with the wall's middle) stays in room A, and the floor 50 units below is beyond its reach. A face with no
// plane (normal 0, 0, 0) keeps every light that reaches its leaf, however far.
TEST_F(WorldTest, AFaceKeepsALightUpToItsRadiusFromThePlaneOnEitherSide) {
    shader.cullType = CT_TWO_SIDED;  // the wall is added seen from either side
    struct Case {
        const char *name;
        float x;
        bool noPlane;
        int wallA;
    } cases[] = {
        {"in front, radius away", 70, false, 1}, {"in front, beyond", 69.5f, false, 0},
        {"behind, radius away", 130, false, 1},  {"behind, beyond", 130.5f, false, 0},
        {"on the plane", 100, false, 1},         {"no plane, far", 50, true, 1},
        {"no plane, radius away", 70, true, 1},
    };
    lights[0].radius = 30;
    tr.refdef.num_dlights = 1;
    for (const Case &c : cases) {
        msurface_t &wall = rooms->surfaces[TrTwoRooms::WALL_A];
        VectorSet(wall.cullPlane, c.noPlane ? 0 : -1, 0, 0);
        wall.cullPlane[3] = -100;  // kept without a normal: only the normal says there is no plane
        VectorSet(lights[0].origin, c.x, 0, 0);
        tr.viewCount++;
        tr.pc = frontEndCounters_t{};
        R_AddWorldSurfaces();
        EXPECT_EQ(Face(TrTwoRooms::WALL_A)->dlightBits, c.wallA) << c.name;
        EXPECT_EQ(Face(TrTwoRooms::FLOOR)->dlightBits, 0) << c.name;
        EXPECT_EQ(tr.pc.c_dlightSurfaces, c.wallA) << c.name;
        EXPECT_EQ(tr.pc.c_dlightSurfacesCulled, 2 - c.wallA) << c.name << ": the floor, and the wall when lost";
    }
}

// Of many lights only those that reach a face keep their bits, each its own: the even lights hang 10 units off
// wall A, the odd ones 50 (radius 20); all of them in room A, 50 units above the floor.
TEST_F(WorldTest, EachLightKeepsItsOwnBitOnAFace) {
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        VectorSet(lights[i].origin, i % 2 ? 50 : 90, 0, 0);
        lights[i].radius = 20;
    }
    struct Case {
        int numLights;
        int wallA;
    } cases[] = {{1, 0x1}, {2, 0x1}, {6, 0x15}, {31, 0x55555555}, {32, 0x55555555}};
    for (const Case &c : cases) {
        tr.refdef.num_dlights = c.numLights;
        tr.viewCount++;
        R_AddWorldSurfaces();
        EXPECT_EQ(Face(TrTwoRooms::WALL_A)->dlightBits, c.wallA) << c.numLights << " lights";
        EXPECT_EQ(Face(TrTwoRooms::WALL_B)->dlightBits, 0) << c.numLights << " lights";
        EXPECT_EQ(Face(TrTwoRooms::FLOOR)->dlightBits, 0) << c.numLights << " lights";
    }
}

// "r_nocull" 2 hands a node's lights to both its children: the light in room A then reaches room B's leaf too,
// where wall B (160 units off) loses it. "r_nocull" 1 culls nothing: wall A seen from behind stays.
TEST_F(WorldTest, NocullTwoKeepsTheLightsOfBothChildrenAndOneCullsNoFace) {
    VectorSet(lights[0].origin, 60, 0, -20);
    lights[0].radius = 50;
    tr.refdef.num_dlights = 1;
    struct Case {
        const char *nocull;
        float eyeX;
        int culledLights;  // faces whose lights were all lost
        int wallADrawn;
    } cases[] = {
        {"0", 50, 0, 1},
        {"2", 50, 1, 1},
        {"0", 120, 0, 0},
        {"1", 120, 0, 1},
    };
    shader.cullType = CT_FRONT_SIDED;
    for (const Case &c : cases) {
        Cvar_Set("r_nocull", c.nocull);
        tr.ori.viewOrigin[0] = c.eyeX;
        tr.viewCount++;
        tr.refdef.numDrawSurfs = 0;
        tr.pc = frontEndCounters_t{};
        R_AddWorldSurfaces();
        const std::string name = std::string("r_nocull ") + c.nocull + ", eye at x " + std::to_string(c.eyeX);
        EXPECT_EQ(tr.pc.c_dlightSurfacesCulled, c.culledLights) << name;
        EXPECT_EQ(Drawn(TrTwoRooms::WALL_A), c.wallADrawn) << name;
        EXPECT_EQ(Face(TrTwoRooms::FLOOR)->dlightBits, 1) << name;
        EXPECT_EQ(Face(TrTwoRooms::WALL_B)->dlightBits, 0) << name;
    }
}

// A real frustum from the eye at (50, 0, 0) along +x, 90 degrees each way: room B's leaf cut down to x -128..-60
// lies wholly behind the left plane (its furthest corner (-60, 64) is 46 units further back than sideways), so
// neither it nor its wall is walked; room A's leaf straddles the side planes and is walked.
TEST_F(WorldTest, ALeafBehindAFrustumPlaneIsNotWalked) {
    tr.viewParms.fovX = tr.viewParms.fovY = 90;
    tr.distanceCull = 12000;
    R_SetupFrustum();
    rooms->nodes[TrTwoRooms::LEAF_B].maxs[0] = -60;
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.pc.c_leafs, 1);
    EXPECT_EQ(Drawn(TrTwoRooms::WALL_A), 1);
    EXPECT_EQ(Drawn(TrTwoRooms::FLOOR), 1);
    EXPECT_EQ(Drawn(TrTwoRooms::WALL_B), 0);
    // Back to the whole of room B: its corner (0, 64) is in front of the left plane, and the leaf is walked.
    rooms->nodes[TrTwoRooms::LEAF_B].maxs[0] = 0;
    tr.viewCount++;
    tr.refdef.numDrawSurfs = 0;
    tr.pc = frontEndCounters_t{};
    R_AddWorldSurfaces();
    EXPECT_EQ(tr.pc.c_leafs, 2);
    EXPECT_EQ(Drawn(TrTwoRooms::WALL_B), 1);
}

// Room B's wall moved onto room A's wall plane (x = 100, facing -x): light 0 at x = 60 (radius 50) reaches room A's
// leaf only, light 1 at x = -60 (radius 170) both leafs, and 40 and 160 units off the plane both reach it. The face in
// room A keeps both lights, the one in room B only light 1: the second face asks again for its own leaf's lights
// although its plane is the one before.
TEST_F(WorldTest, FacesOnOnePlaneInTwoLeafsTakeEachTheirLeafsLights) {
    const vec3_t corners[4] = {{100, -50, -50}, {100, 50, -50}, {100, 50, 50}, {100, -50, 50}};
    const vec3_t minusX = {-1, 0, 0};
    rooms->faces[TrTwoRooms::WALL_B] = TrMakeQuadFace(minusX, -100, corners);
    rooms->surfaces[TrTwoRooms::WALL_B].data = &rooms->faces[TrTwoRooms::WALL_B].face()->surfaceType;
    R_SetupSurfaceCull(rooms->surfaces, 3);
    VectorSet(lights[0].origin, 60, 0, 0);
    lights[0].radius = 50;
    VectorSet(lights[1].origin, -60, 0, 0);
    lights[1].radius = 170;
    tr.refdef.num_dlights = 2;
    R_AddWorldSurfaces();
    EXPECT_EQ(Face(TrTwoRooms::WALL_A)->dlightBits, 0x3);
    EXPECT_EQ(Face(TrTwoRooms::WALL_B)->dlightBits, 0x2);
}

// A chain of decision nodes deeper than the walk's stack: node k's front child is node k + 1 (the last one's a
// leaf), its back child a leaf of its own, each leaf holding one face. Walked front first as a recursion would, the
// faces come in the order: the last front leaf's, then the back leaves' from the deepest node up to the root's.
TEST_F(WorldTest, ATreeDeeperThanTheStackIsWalkedFrontChildrenFirst) {
    constexpr int DEPTH = MAX_WORLD_TREE_DEPTH + 10;
    std::vector<mnode_t> nodes(2 * DEPTH + 1);
    std::vector<msurface_t> surfaces(DEPTH + 1);
    std::vector<msurface_t *> marks(DEPTH + 1);
    std::vector<TrTestFace> faces(DEPTH + 1);
    cplane_s plane{};
    VectorSet(plane.normal, 1, 0, 0);
    plane.dist = -1000;  // the eye is in front of every split
    SetPlaneSignbits(&plane);
    const vec3_t corners[4] = {{100, -50, -50}, {100, 50, -50}, {100, 50, 50}, {100, -50, 50}};
    const vec3_t minusX = {-1, 0, 0};
    auto makeLeaf = [&](mnode_t &leaf, int face) {
        faces[face] = TrMakeQuadFace(minusX, -100, corners);
        surfaces[face].shader = &shader;
        surfaces[face].data = &faces[face].face()->surfaceType;
        marks[face] = &surfaces[face];
        leaf.contents = 0;
        leaf.cluster = leaf.area = 0;
        leaf.firstmarksurface = &marks[face];
        leaf.nummarksurfaces = 1;
        VectorSet(leaf.mins, -128, -64, -64);
        VectorSet(leaf.maxs, 128, 64, 64);
    };
    // Nodes 0 .. DEPTH - 1 decide; node DEPTH + k is node k's back leaf (face k); node 2 * DEPTH the last front leaf.
    for (int k = 0; k < DEPTH; k++) {
        mnode_t &node = nodes[k];
        node.contents = -1;
        node.plane = &plane;
        node.cluster = node.area = -1;
        node.children[0] = &nodes[k + 1 < DEPTH ? k + 1 : 2 * DEPTH];
        node.children[1] = &nodes[DEPTH + k];
        node.children[0]->parent = node.children[1]->parent = &node;
        VectorSet(node.mins, -128, -64, -64);
        VectorSet(node.maxs, 128, 64, 64);
        makeLeaf(nodes[DEPTH + k], k);
    }
    makeLeaf(nodes[2 * DEPTH], DEPTH);
    R_SetupSurfaceCull(surfaces.data(), DEPTH + 1);
    rooms->world.nodes = nodes.data();
    rooms->world.numnodes = 2 * DEPTH + 1;
    rooms->world.numClusters = 1;
    rooms->world.vis = nullptr;

    R_AddWorldSurfaces();
    ASSERT_EQ(tr.refdef.numDrawSurfs, DEPTH + 1);
    EXPECT_EQ(tr.refdef.drawSurfs[0].surface, surfaces[DEPTH].data);
    int outOfOrder = 0;
    for (int i = 1; i <= DEPTH; i++)
        outOfOrder += tr.refdef.drawSurfs[i].surface != surfaces[DEPTH - i].data;
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(tr.pc.c_leafs, DEPTH + 1);
}

// Room A's leaf holds five faces facing -x, one after another: on x = 100 (front-sided), x = 100 (two-sided),
// x = 100 (front-sided), x = 125 (front-sided) and x = 100 (front-sided). Faces that share a plane are each culled by
// their own shader and lit by their own plane: with the eye at x = 120, 20 units behind x = 100 but only 5 behind
// x = 125, the two-sided face and the one on x = 125 stay; with the eye at x = 50 and a light at x = 110 of radius 12,
// 10 units off x = 100 and 15 off x = 125, only the faces on x = 100 keep it.
TEST_F(WorldTest, FacesSharingAPlaneAreCulledByTheirOwnShaderAndLitByTheirOwnPlane) {
    shader_t twoSided = shader;
    twoSided.cullType = CT_TWO_SIDED;
    shader.cullType = CT_FRONT_SIDED;
    const vec3_t minusX = {-1, 0, 0};
    const float xs[5] = {100, 100, 100, 125, 100};
    TrTestFace faces[5];
    msurface_t surfaces[5]{};
    msurface_t *marks[5];
    for (int i = 0; i < 5; i++) {
        const float x = xs[i];
        const vec3_t corners[4] = {{x, -50, -50}, {x, 50, -50}, {x, 50, 50}, {x, -50, 50}};
        faces[i] = TrMakeQuadFace(minusX, -x, corners);
        surfaces[i].shader = i == 1 ? &twoSided : &shader;
        surfaces[i].data = &faces[i].face()->surfaceType;
        marks[i] = &surfaces[i];
    }
    R_SetupSurfaceCull(surfaces, 5);
    rooms->nodes[TrTwoRooms::LEAF_A].firstmarksurface = marks;
    rooms->nodes[TrTwoRooms::LEAF_A].nummarksurfaces = 5;
    VectorSet(lights[0].origin, 110, 0, 0);
    lights[0].radius = 12;
    tr.refdef.num_dlights = 1;
    struct View {
        float eyeX;
        bool drawn[5];
        int bits[5];  // of the faces drawn
    } views[] = {
        {50, {true, true, true, true, true}, {1, 1, 1, 0, 1}},
        {120, {false, true, false, true, false}, {0, 1, 0, 0, 0}},
    };
    for (const View &view : views) {
        tr.ori.viewOrigin[0] = view.eyeX;
        tr.viewCount++;
        tr.refdef.numDrawSurfs = 0;
        R_AddWorldSurfaces();
        for (int i = 0; i < 5; i++) {
            int drawn = 0;
            for (int k = 0; k < tr.refdef.numDrawSurfs; k++)
                drawn += tr.refdef.drawSurfs[k].surface == surfaces[i].data;
            EXPECT_EQ(drawn, view.drawn[i] ? 1 : 0) << "eye at x " << view.eyeX << ", face " << i;
            if (view.drawn[i]) {
                EXPECT_EQ(faces[i].face()->dlightBits, view.bits[i]) << "eye at x " << view.eyeX << ", face " << i;
            }
        }
    }
}

TEST_F(WorldTest, InPVSAnswersFromTheCollisionModelsRows) {
    pvsRooms = rooms;
    ri.CM_ClusterPVS = TestClusterPVS;
    const vec3_t inA = {50, 0, 0}, inB = {-50, 0, 0};
    EXPECT_EQ(R_inPVS(inA, inB), 1);
    rooms->vis[0] = 0x1;
    EXPECT_EQ(R_inPVS(inA, inB), 0);
    EXPECT_EQ(R_inPVS(inA, inA), 1);
    // A point outside the world (cluster -1) is seen from nowhere.
    rooms->vis[0] = 0xFF;
    rooms->nodes[TrTwoRooms::LEAF_B].cluster = -1;
    EXPECT_EQ(R_inPVS(inA, inB), 0);
    tr.world = nullptr;
    EXPECT_EQ(CatchDrop([&] { R_inPVS(inA, inB); }), "R_PointInLeaf: bad model");
}

TEST(WorldQuadArea, IsTheSquaredHalvesOfBothTrianglesAdded) {
    // A 2 x 3 rectangle: each triangle has area 3, so 9 + 9.
    const vec3_t a = {0, 0, 0}, b = {2, 0, 0}, c = {2, 3, 0}, d = {0, 3, 0};
    EXPECT_FLOAT_EQ(GetQuadArea(a, b, c, d), 18);
    // A trapezoid: triangle (a, b, d) has area 2, triangle (b, c, d) area 4.
    const vec3_t e = {0, 0, 0}, f = {4, 0, 0}, g = {4, 2, 0}, h = {0, 1, 0};
    EXPECT_FLOAT_EQ(GetQuadArea(e, f, g, h), 4 + 16);
}

}  // namespace

namespace {

TEST_F(WorldTest, PatchesAreCulledBySphereFirstAndBoxWhenClipped) {
    // A real frustum: the eye in room A at (50, 0, 0) looking along +x, 90 degrees each way.
    tr.viewParms.fovX = tr.viewParms.fovY = 90;
    tr.distanceCull = 12000;
    R_SetupFrustum();
    srfGridMesh_t grid{};
    grid.surfaceType = SF_GRID;
    rooms->surfaces[TrTwoRooms::WALL_A].data = &grid.surfaceType;
    R_SetupSurfaceCull(rooms->surfaces, 3);
    struct Case {
        const char *name;
        vec3_t centre;
        float radius;
        const char *nocurves;
        int drawn;
        int sphereIn, sphereClip, sphereOut, boxIn, boxClip, boxOut;
    } cases[] = {
        {"ahead", {120, 0, 0}, 5, "0", 1, 1, 0, 0, 0, 0, 0},
        {"far to the left", {100, 200, 0}, 5, "0", 0, 0, 0, 1, 0, 0, 0},
        {"on the right side plane", {100, -50, 0}, 20, "0", 1, 0, 1, 0, 0, 1, 0},
        {"ahead without curves", {120, 0, 0}, 5, "1", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Cvar_Set("r_nocurves", c.nocurves);
        VectorCopy(c.centre, grid.localOrigin);
        grid.meshRadius = c.radius;
        for (int k = 0; k < 3; k++) {
            grid.meshBounds[0][k] = c.centre[k] - c.radius;
            grid.meshBounds[1][k] = c.centre[k] + c.radius;
        }
        tr.pc = frontEndCounters_t{};
        tr.refdef.numDrawSurfs = 0;
        tr.viewCount++;
        R_AddWorldSurfaces();
        EXPECT_EQ(Drawn(TrTwoRooms::WALL_A), c.drawn) << c.name;
        const int counts[6] = {tr.pc.c_sphere_cull_patch_in,  tr.pc.c_sphere_cull_patch_clip,
                               tr.pc.c_sphere_cull_patch_out, tr.pc.c_box_cull_patch_in,
                               tr.pc.c_box_cull_patch_clip,   tr.pc.c_box_cull_patch_out};
        const int expected[6] = {c.sphereIn, c.sphereClip, c.sphereOut, c.boxIn, c.boxClip, c.boxOut};
        EXPECT_EQ(std::vector<int>(counts, counts + 6), std::vector<int>(expected, expected + 6)) << c.name;
    }
    Cvar_Set("r_nocurves", "0");
}

}  // namespace

namespace {

// A door of six faces, 8 x 64 x 96 units about the origin: its two largest faces look along +x and -x.
struct Door {
    TrTestFace faces[6];
    msurface_t surfaces[6]{};
    bmodel_t bmodel{};
    int handle = 0;

    explicit Door(shader_t *shader) {
        const vec3_t px = {1, 0, 0}, nx = {-1, 0, 0}, py = {0, 1, 0}, ny = {0, -1, 0}, pz = {0, 0, 1}, nz = {0, 0, -1};
        const vec3_t east[4] = {{4, -32, 0}, {4, 32, 0}, {4, 32, 96}, {4, -32, 96}};
        const vec3_t west[4] = {{-4, 32, 0}, {-4, -32, 0}, {-4, -32, 96}, {-4, 32, 96}};
        const vec3_t north[4] = {{4, 32, 0}, {-4, 32, 0}, {-4, 32, 96}, {4, 32, 96}};
        const vec3_t south[4] = {{-4, -32, 0}, {4, -32, 0}, {4, -32, 96}, {-4, -32, 96}};
        const vec3_t top[4] = {{-4, -32, 96}, {4, -32, 96}, {4, 32, 96}, {-4, 32, 96}};
        const vec3_t bottom[4] = {{-4, 32, 0}, {4, 32, 0}, {4, -32, 0}, {-4, -32, 0}};
        faces[0] = TrMakeQuadFace(py, 32, north);
        faces[1] = TrMakeQuadFace(px, 4, east);
        faces[2] = TrMakeQuadFace(pz, 96, top);
        faces[3] = TrMakeQuadFace(nx, 4, west);
        faces[4] = TrMakeQuadFace(ny, 32, south);
        faces[5] = TrMakeQuadFace(nz, 0, bottom);
        for (int i = 0; i < 6; i++) {
            surfaces[i].shader = shader;
            surfaces[i].data = &faces[i].face()->surfaceType;
        }
        R_SetupSurfaceCull(surfaces, 6);
        bmodel.firstSurface = surfaces;
        bmodel.numSurfaces = 6;
        VectorSet(bmodel.bounds[0], -4, -32, 0);
        VectorSet(bmodel.bounds[1], 4, 32, 96);
        model_t *model = R_AllocModel();
        model->type = MOD_BRUSH;
        model->brushModel = &bmodel;
        handle = model->index;
    }
};

TEST_F(WorldTest, BrushModelVertsAreTheLargestFaceTheViewerFacesMost) {
    Door door(&shader);
    struct Case {
        vec3_t forward;
        float x;  // of the corners given
    } cases[] = {
        {{1, 0, 0}, -4},  // looking along +x the west face is met head on
        {{-1, 0, 0}, 4},  // looking along -x the east face
        {{0, 1, 0}, 4},   // across: the first of the two
    };
    for (const Case &c : cases) {
        VectorCopy(c.forward, tr.refdef.viewaxis[0]);
        vec3_t verts[4];
        RE_GetBModelVerts(door.handle, verts, nullptr);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(verts[i][0], c.x) << c.forward[0] << " " << c.forward[1];
        EXPECT_FLOAT_EQ(verts[2][2], 96);
    }
}

TEST_F(WorldTest, BrushModelVertsAreZeroWithoutAFourPointFace) {
    Door door(&shader);
    for (TrTestFace &face : door.faces)
        face.face()->numPoints = 3;
    // A patch where a face would be is not a face either.
    srfGridMesh_t grid{};
    grid.surfaceType = SF_GRID;
    door.surfaces[1].data = &grid.surfaceType;
    vec3_t verts[4];
    for (vec3_t &v : verts)
        VectorSet(v, 7, 7, 7);
    RE_GetBModelVerts(door.handle, verts, nullptr);
    for (const vec3_t &v : verts)
        EXPECT_EQ(VectorLength(v), 0);
    // Nor has the bad model (handle 0) a brush model.
    VectorSet(verts[0], 7, 7, 7);
    RE_GetBModelVerts(0, verts, nullptr);
    EXPECT_EQ(VectorLength(verts[0]), 0);
}

}  // namespace

namespace {

// A brush model's surfaces lie in its own space: the lights that reach them are measured from the light's origin
// moved into that space, so a moved door is lit on the side that faces the light.
TEST_F(WorldTest, MovedBrushModelIsLitOnTheSideFacingTheLight) {
    shader.cullType = CT_TWO_SIDED;  // every face is added, whichever way it faces the eye
    Door door(&shader);
    trRefEntity_t ent{};
    ent.e.hModel = door.handle;
    VectorSet(ent.e.origin, 1000, 0, 0);
    for (int k = 0; k < 3; k++)
        ent.e.axis[k][k] = 1;
    tr.currentEntity = &ent;
    tr.currentEntityNum = 0;
    VectorCopy(ent.e.origin, tr.ori.origin);
    VectorSet(lights[0].origin, 1030, 0, 48);  // 26 units off the east face (local x = 4), 34 off the west one
    lights[0].radius = 30;
    tr.refdef.num_dlights = 1;
    R_AddBrushModelSurfaces(&ent);
    EXPECT_EQ(ent.dlightBits, 1);
    EXPECT_EQ(door.faces[1].face()->dlightBits, 1) << "east face, towards the light";
    EXPECT_EQ(door.faces[3].face()->dlightBits, 0) << "west face, beyond the radius";
    EXPECT_EQ(tr.refdef.numDrawSurfs, 6);

    // The next views: the same light, then the light as far beyond the west face.
    for (const float x : {1030.0f, 970.0f}) {
        lights[0].origin[0] = x;
        tr.viewCount++;
        tr.refdef.numDrawSurfs = 0;
        R_AddBrushModelSurfaces(&ent);
        EXPECT_EQ(door.faces[1].face()->dlightBits, x > 1000) << "east face, light at x " << x;
        EXPECT_EQ(door.faces[3].face()->dlightBits, x < 1000) << "west face, light at x " << x;
    }
}

}  // namespace
