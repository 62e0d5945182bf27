// Box and point traces: position tests, the eighth-unit stop before a face,
// moves away from a face, leaving a brush, masks, the temporary box, turned
// and brush models, the missing map and long traces across the tree; the
// single-brush and single-patch steps on their own, and their agreement with
// whole traces on random boxes. Fixture: the two-room, shapes, pillars and
// sub-map maps of tests/collision/maps.py.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "tests/collision/support/cm_fixture.h"

namespace {

class Trace : public CollisionTest {
protected:
    trace_t Box(const vec3_t start, const vec3_t end, float half, int mask = CONTENTS_SOLID, int model = 0) {
        vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
        trace_t tr;
        CM_BoxTrace(&tr, start, end, mins, maxs, model, mask);
        return tr;
    }
};

// The divider's south part is the solid x -8..8, y -128..-32, z 0..128.
TEST_F(Trace, PositionTests) {
    CmLoadWorld("tworooms");
    vec3_t inWall = {0, -80, 64}, inRoom = {-128, 0, 64}, nearWall = {-20, -80, 64};
    trace_t tr = Box(inWall, inWall, 0);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_EQ(tr.fraction, 0);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);

    tr = Box(inRoom, inRoom, 16);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_TRUE(VectorCompare(tr.endpos, inRoom));

    EXPECT_FALSE(Box(nearWall, nearWall, 11.9f).startsolid);
    EXPECT_TRUE(Box(nearWall, nearWall, 12).startsolid) << "touching the wall counts";
}

TEST_F(Trace, PointTraceStopsAnEighthShortOfAnAxialFace) {
    CmLoadWorld("tworooms");
    vec3_t start = {-108, -80, 64}, end = {-8, -80, 64};
    trace_t tr = Box(start, end, 0);
    EXPECT_FLOAT_EQ(tr.fraction, 0.99875f);
    EXPECT_FLOAT_EQ(tr.endpos[0], -8.125f);
    EXPECT_EQ(tr.plane.normal[0], -1);
    EXPECT_EQ(tr.plane.dist, 8);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    EXPECT_FALSE(tr.startsolid);
    for (const CCollisionRecord &record : tr.collisionRecords) {
        EXPECT_EQ(record.distance, 100000);
        EXPECT_EQ(record.entityNumber, -1);
    }
}

TEST_F(Trace, BoxTraceStopsWithItsFaceAnEighthShort) {
    CmLoadWorld("tworooms");
    vec3_t start = {-124, -80, 64}, end = {0, -80, 64};
    trace_t tr = Box(start, end, 16);
    EXPECT_FLOAT_EQ(tr.endpos[0], -8 - 16 - 0.125f);
    EXPECT_EQ(tr.plane.normal[0], -1);

    // An off-centre box is traced about its centre.
    vec3_t mins = {0, -4, -4}, maxs = {32, 4, 4};
    CM_BoxTrace(&tr, start, end, mins, maxs, 0, CONTENTS_SOLID);
    EXPECT_FLOAT_EQ(tr.endpos[0], -8 - 32 - 0.125f);
}

TEST_F(Trace, MovesAwayFromAFaceAreFree) {
    CmLoadWorld("tworooms");
    vec3_t start = {-8.1f, -80, 64}, end = {-50, -80, 64};
    trace_t tr = Box(start, end, 0);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_TRUE(VectorCompare(tr.endpos, end));
}

TEST_F(Trace, LeavingABrushIsStartSolidOnly) {
    CmLoadWorld("tworooms");
    vec3_t start = {0, -80, 64}, end = {-50, -80, 64};
    trace_t tr = Box(start, end, 0);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
}

TEST_F(Trace, TheMaskChoosesWhatIsHit) {
    CmLoadWorld("tworooms");
    vec3_t start = {-108, -80, 64}, end = {8, -80, 64}, inWall = {0, -80, 64};
    EXPECT_EQ(Box(start, end, 0, 0).fraction, 1);
    EXPECT_FALSE(Box(inWall, inWall, 0, 0).startsolid);
    EXPECT_EQ(Box(start, end, 0, 0x20).fraction, 1);
    EXPECT_LT(Box(start, end, 0, 0x21).fraction, 1);
}

TEST_F(Trace, TheTemporaryBoxIsABrushOfContents0x100) {
    CmLoadWorld("tworooms");
    vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10};
    clipHandle_t box = CM_TempBoxModel(mins, maxs);
    vec3_t start = {-50, 0, 0}, end = {50, 0, 0};
    trace_t tr = Box(start, end, 0, CONTENTS_BOX_MODEL, box);
    EXPECT_FLOAT_EQ(tr.fraction, (40 - 0.125f) / 100);
    EXPECT_EQ(tr.contents, CONTENTS_BOX_MODEL);
    EXPECT_EQ(tr.surfaceFlags, 0);
    EXPECT_EQ(tr.plane.normal[0], -1);
    EXPECT_EQ(tr.plane.dist, 10);

    vec3_t below = {0, 0, -40}, up = {0, 0, 40};
    tr = Box(below, up, 5, CONTENTS_BOX_MODEL, box);
    EXPECT_FLOAT_EQ(tr.endpos[2], -15.125f);
    EXPECT_EQ(tr.plane.normal[2], -1);
    EXPECT_EQ(Box(start, end, 0, CONTENTS_SOLID, box).fraction, 1);

    vec3_t centre = {0, 0, 0};
    EXPECT_TRUE(Box(centre, centre, 0, CONTENTS_BOX_MODEL, box).allsolid);
}

TEST_F(Trace, TurnedModelsAnswerWithWorldNormals) {
    CmLoadWorld("tworooms");
    // The door (x -4..4, y -32..32) turned a quarter about z stands across x.
    vec3_t origin = {100, 0, 0}, angles = {0, 90, 0};
    vec3_t start = {0, 0, 48}, end = {100, 0, 48};
    trace_t tr;
    CM_TransformedBoxTrace(&tr, start, end, nullptr, nullptr, CM_InlineModel(1), CONTENTS_SOLID, origin, angles);
    EXPECT_NEAR(tr.endpos[0], 100 - 32 - 0.125f, 0.001f);
    EXPECT_NEAR(tr.plane.normal[0], -1, 0.0001f);
    EXPECT_NEAR(tr.plane.normal[1], 0, 0.0001f);
    EXPECT_NEAR(tr.plane.dist, -68, 0.0001f) << "the world's plane, x = 68";

    vec3_t none = {0, 0, 0};
    CM_TransformedBoxTrace(&tr, start, end, nullptr, nullptr, CM_InlineModel(1), CONTENTS_SOLID, origin, none);
    EXPECT_NEAR(tr.endpos[0], 100 - 4 - 0.125f, 0.001f);
}

TEST_F(Trace, BrushModelsAreTracedThroughTheirOwnBrushes) {
    CmLoadWorld("tworooms");
    vec3_t start = {-50, 0, 48}, end = {50, 0, 48};
    trace_t tr = Box(start, end, 0);
    EXPECT_EQ(tr.fraction, 1) << "the world's doorway is open";
    tr = Box(start, end, 0, CONTENTS_SOLID, CM_InlineModel(1));
    EXPECT_FLOAT_EQ(tr.endpos[0], -4.125f);
}

TEST_F(Trace, WithoutAMapHandleZeroIsADropError) {
    vec3_t p = {0, 0, 0};
    EXPECT_EQ(CatchDrop([&] { Box(p, p, 0); }), "CM_ClipHandleToModel: bad handle 0 < 0 < 512");
}

TEST_F(Trace, LongTracesCrossTheWholeTree) {
    CmLoadWorld("tworooms");
    // From room A through the doorway into room B's far wall.
    vec3_t start = {-200, 0, 48}, end = {300, 0, 48};
    trace_t tr = Box(start, end, 8);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_LT(tr.endpos[0], 180) << "the curved wall of room B stops it first";
    EXPECT_GT(tr.endpos[0], 150);
}

// Brushes keep 16 bits of the query stamp: the wrap after 65,536 queries must
// neither hide a brush met by the query with the same low 16 bits nor stop
// the de-duplication. Traces against the temporary box stamp only its brush.
TEST_F(Trace, BrushStampsSurviveTheirWrap) {
    CmLoadWorld("tworooms");
    vec3_t start = {-108, -80, 64}, end = {-8, -80, 64}, across = {-200, -100, 10}, over = {200, 100, 120};
    vec3_t boxMins = {-10, -10, -10}, boxMaxs = {10, 10, 10}, left = {-50, 0, 0}, right = {50, 0, 0};
    clipHandle_t box = CM_TempBoxModel(boxMins, boxMaxs);
    c_brush_traces = 0;
    Box(across, over, 16);
    int tests = c_brush_traces;
    ASSERT_GT(tests, 0);

    cmg.checkcount = 0xfff0;
    EXPECT_FLOAT_EQ(Box(start, end, 0).fraction, 0.99875f);
    int stamp = cmg.checkcount & 0xffff;
    for (int i = 0; i < 70000 && ((cmg.checkcount + 1) & 0xffff) != stamp; i++)
        Box(left, right, 0, CONTENTS_BOX_MODEL, box);
    EXPECT_FLOAT_EQ(Box(start, end, 0).fraction, 0.99875f) << "the divider kept its stamp across the wrap";

    for (int i = 0; i < 100000; i++)
        Box(left, right, 0, CONTENTS_BOX_MODEL, box);
    c_brush_traces = 0;
    Box(across, over, 16);
    EXPECT_EQ(c_brush_traces, tests) << "each brush is still tested once, however many leaves hold it";
}
// Whether brush sides lying on the plane carry both surface flag sets.
bool SidesOnPlaneHaveFlags(const cplane_s &plane, int a, int b) {
    bool seenA = false, seenB = false;
    for (int i = 0; i < cmg.numBrushSides; i++) {
        const cbrushside_s &side = cmg.brushsides[i];
        if (!VectorCompare(side.plane->normal, plane.normal) || side.plane->dist != plane.dist)
            continue;
        const int flags = cmg.shaders[side.shaderNum].surfaceFlags;
        seenA |= flags == a;
        seenB |= flags == b;
    }
    return seenA && seenB;
}

// Every node names the positive-facing plane of its pair, so that axial
// splits take the fast side test; the trees of "<map>_assplit" name the
// split planes as chosen and must give every trace the same answer.
class NodePlanes : public Trace, public ::testing::WithParamInterface<const char *> {};

TEST_P(NodePlanes, FacePositiveAndLeaveEveryAnswerAlone) {
    CmLoadWorld(std::string(GetParam()) + "_assplit");
    int flipped = 0;
    for (int i = 0; i < cmg.numNodes; i++) {
        const vec_t *n = cmg.nodes[i].plane->normal;
        flipped += n[0] == -1 || n[1] == -1 || n[2] == -1;
    }
    ASSERT_GT(flipped, 0) << "the fixture has splits made with planes facing -x, -y or -z";

    std::mt19937 random(27);
    std::uniform_real_distribution<float> coord(-260, 260), height(-8, 136), half(0, 20);
    struct Case {
        vec3_t start, end;
        float half;
    };
    std::vector<Case> cases(3000);
    for (size_t i = 0; i < cases.size(); i++) {
        Case &c = cases[i];
        VectorSet(c.start, coord(random), coord(random), height(random));
        VectorSet(c.end, coord(random), coord(random), height(random));
        c.half = i % 3 ? half(random) : 0;  // a third are point traces
        if (i % 50 == 0)
            VectorCopy(c.start, c.end);  // and some position tests
    }
    std::vector<trace_t> before;
    for (const Case &c : cases)
        before.push_back(Box(c.start, c.end, c.half));

    CmLoadWorld(GetParam());
    for (int i = 0; i < cmg.numNodes; i++) {
        const cplane_s *plane = cmg.nodes[i].plane;
        int axis = 0;
        for (int k = 1; k < 3; k++)
            if (fabsf(plane->normal[k]) > fabsf(plane->normal[axis]))
                axis = k;
        ASSERT_GT(plane->normal[axis], 0) << "node " << i;
    }
    int hits = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        trace_t tr = Box(c.start, c.end, c.half);
        const trace_t &old = before[i];
        hits += !tr.startsolid && tr.fraction < 1;
        EXPECT_EQ(tr.fraction, old.fraction) << "trace " << i;
        EXPECT_EQ(tr.startsolid, old.startsolid) << "trace " << i;
        EXPECT_EQ(tr.allsolid, old.allsolid) << "trace " << i;
        EXPECT_EQ(tr.contents, old.contents) << "trace " << i;
        if (!old.allsolid) {
            // A move that ends all in solid answers no plane or surface: it
            // keeps those of whatever brush was met before, in the order
            // leaves are met.
            // Two brush sides on the hit plane, met at the same fraction, are
            // a tie that leaf order breaks: either side's surface is right.
            if (tr.surfaceFlags != old.surfaceFlags) {
                EXPECT_TRUE(SidesOnPlaneHaveFlags(tr.plane, tr.surfaceFlags, old.surfaceFlags)) << "trace " << i;
            }
            EXPECT_TRUE(VectorCompare(tr.plane.normal, old.plane.normal)) << "trace " << i;
            EXPECT_EQ(tr.plane.dist, old.plane.dist) << "trace " << i;
        }
        EXPECT_TRUE(VectorCompare(tr.endpos, old.endpos)) << "trace " << i;
    }
    EXPECT_GT(hits, 1000) << "most moves start in the open and run into something";
}

INSTANTIATE_TEST_SUITE_P(Maps, NodePlanes, ::testing::Values("tworooms", "pillars"));

// --- The steps of a trace on their own -----------------------------------------------

// A working record filled the way CM_BoxTrace fills it for a cube of
// half-size `half` about the traced point.
traceWork_s Work(const vec3_t start, const vec3_t end, float half, int mask = CONTENTS_SOLID) {
    traceWork_s tw;
    memset(&tw, 0, sizeof(tw));
    tw.trace.fraction = 1;
    tw.contents = mask;
    VectorCopy(start, tw.start);
    VectorCopy(end, tw.end);
    for (int i = 0; i < 3; i++) {
        tw.size[0][i] = -half;
        tw.size[1][i] = half;
    }
    for (int k = 0; k < 8; k++)
        for (int i = 0; i < 3; i++)
            tw.offsets[k][i] = tw.size[(k >> i) & 1][i];
    CM_CalcExtents(tw.start, tw.end, &tw, tw.bounds);
    if (!VectorCompare(start, end)) {
        tw.isPoint = half == 0;
        if (!tw.isPoint)
            VectorCopy(tw.size[1], tw.extents);
    }
    return tw;
}

TEST(TraceSteps, BoxesCollideWhenTheyOverlapOrTouch) {
    const vec3_t a[2] = {{0, 0, 0}, {10, 10, 10}};
    struct {
        const char *what;
        vec3_t b[2];
        int answer;
    } cases[] = {
        {"overlapping", {{5, 5, 5}, {15, 15, 15}}, 1},
        {"inside", {{2, 2, 2}, {3, 3, 3}}, 1},
        {"holding it", {{-5, -5, -5}, {20, 20, 20}}, 1},
        {"touching a face", {{10, 0, 0}, {20, 10, 10}}, 1},
        {"touching an edge from below", {{-5, -5, 0}, {0, 0, 10}}, 1},
        {"a hair apart on x", {{10.001f, 0, 0}, {20, 10, 10}}, 0},
        {"apart on y only", {{0, -20, 0}, {10, -0.5f, 10}}, 0},
        {"apart on z only", {{0, 0, 11}, {10, 10, 12}}, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CM_GenericBoxCollide(a, c.b), c.answer) << c.what;
        EXPECT_EQ(CM_GenericBoxCollide(c.b, a), c.answer) << c.what << " (swapped)";
    }
}

TEST(TraceSteps, TheSweptBoundsHoldTheBoxAtBothEnds) {
    vec3_t start = {10, 0, -3}, end = {0, 5, -3};
    traceWork_s tw = Work(start, end, 4);
    vec3_t bounds[2];
    CM_CalcExtents(start, end, &tw, bounds);
    const vec3_t expected[2] = {{-4, -4, -7}, {14, 9, 1}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bounds[0][i], expected[0][i]) << "axis " << i;
        EXPECT_EQ(bounds[1][i], expected[1][i]) << "axis " << i;
    }
}

class TraceStep : public Trace {
protected:
    // The first brush of the clip map with these contents and side count.
    static const cbrush_s *FindBrush(const clipMap_t &map, int contents, int sides) {
        for (int i = 0; i < map.numBrushes; i++)
            if (map.brushes[i].contents == contents && map.brushes[i].numsides == sides)
                return &map.brushes[i];
        return nullptr;
    }
};

// The shapes map's wedge: the box x 0..32, y -16..16, z 0..32 cut by a
// seventh side, solid where x + z <= 32.
TEST_F(TraceStep, TheBrushPositionTestAsksTheSidesBeyondTheBounds) {
    CmLoadWorld("shapes");
    const cbrush_s *wedge = FindBrush(cmg, CONTENTS_SOLID, 7);
    ASSERT_NE(wedge, nullptr);
    struct {
        const char *what;
        vec3_t at;
        float half;
        bool inside;
    } cases[] = {
        {"under the slope", {14, 0, 14}, 2, true},
        {"a point on the slope", {16, 0, 16}, 0, true},
        // The corner lowest on the slope, (x - 2, z - 2), decides: inside up to x + z = 36.
        {"corner just under the slope", {19.9f, 0, 16}, 2, true},
        {"corner just over the slope", {20.1f, 0, 16}, 2, false},
        {"inside the bounds, over the slope", {24, 0, 24}, 2, false},
        {"touching the bounds from outside", {-2, 0, 8}, 2, true},
        {"off the bounds", {-2.5f, 0, 8}, 2, false},
    };
    for (const auto &c : cases) {
        traceWork_s tw = Work(c.at, c.at, c.half);
        CM_TestBoxInBrush(&tw, wedge);
        EXPECT_EQ(tw.trace.startsolid != 0, c.inside) << c.what;
        EXPECT_EQ(tw.trace.allsolid != 0, c.inside) << c.what;
        EXPECT_EQ(tw.trace.fraction, c.inside ? 0 : 1) << c.what;
        EXPECT_EQ(tw.trace.contents, c.inside ? CONTENTS_SOLID : 0) << c.what;
    }

    cbrush_s sideless = *wedge;
    sideless.numsides = 0;
    vec3_t under = {14, 0, 14};
    traceWork_s tw = Work(under, under, 2);
    CM_TestBoxInBrush(&tw, &sideless);
    EXPECT_FALSE(tw.trace.startsolid) << "a brush without sides holds nothing";
}

// The sub-map's water brush, x -48..-32, y -16..16, z 0..16, has the shader
// flag that takes its solid bit away; a hit reports that flag from the
// sub-map's shaders, not the world's.
TEST_F(TraceStep, TheBrushSweepWritesTheGivenTraceUnlessOnlyTesting) {
    CmLoadWorld("tworooms");
    CM_LoadSubBSP("maps/sub0.bsp", 0);
    const cbrush_s *water = FindBrush(SubBSP[0], 0x20, 6);
    ASSERT_NE(water, nullptr);

    vec3_t start = {-60, 0, 8}, end = {-20, 0, 8};
    traceWork_s tw = Work(start, end, 0, 0x20);
    CM_TraceThroughBrush(&tw, tw.trace, water, false);
    EXPECT_FLOAT_EQ(tw.trace.fraction, (12 - 0.125f) / 40);
    EXPECT_EQ(tw.trace.plane.normal[0], -1);
    EXPECT_EQ(tw.trace.plane.dist, 48);
    EXPECT_EQ(tw.trace.surfaceFlags, 0x4000);
    EXPECT_EQ(tw.trace.contents, 0x20);
    EXPECT_EQ(tw.leadside, &water->sides[0]) << "the -x side comes first";
    EXPECT_EQ(tw.clipplane, water->sides[0].plane);

    // Testing only: the sweep's state is there, the trace is untouched.
    tw = Work(start, end, 0, 0x20);
    trace_t untouched = tw.trace;
    CM_TraceThroughBrush(&tw, tw.trace, water, true);
    EXPECT_EQ(memcmp(&tw.trace, &untouched, sizeof(trace_t)), 0);
    EXPECT_FLOAT_EQ(tw.enterFrac, (12 - 0.125f) / 40);
    EXPECT_FLOAT_EQ(tw.leaveFrac, (28 - 0.125f) / 40) << "out through the +x side at x = -32";
    EXPECT_TRUE(tw.startout);
    EXPECT_TRUE(tw.getout);
    EXPECT_EQ(tw.leadside, &water->sides[0]);

    // Starting inside sets the solid flags and leaves the contents alone.
    struct {
        const char *what;
        vec3_t start, end;
        bool allsolid;
    } inside[] = {
        {"leaving", {-40, 0, 8}, {-20, 0, 8}, false},
        {"staying", {-40, 0, 8}, {-36, 0, 4}, true},
    };
    for (const auto &c : inside) {
        tw = Work(c.start, c.end, 0, 0x20);
        trace_t given = {};
        given.fraction = 1;
        CM_TraceThroughBrush(&tw, given, water, false);
        EXPECT_TRUE(given.startsolid) << c.what;
        EXPECT_EQ(given.allsolid != 0, c.allsolid) << c.what;
        EXPECT_EQ(given.fraction, c.allsolid ? 0 : 1) << c.what;
        EXPECT_EQ(given.contents, 0) << c.what;
        EXPECT_FALSE(tw.startout) << c.what;
        EXPECT_EQ(tw.trace.fraction, 1) << "only the given trace is written, " << c.what;
    }

    // A move that stays in front of a face misses; so does a brush without sides.
    vec3_t above = {-40, 0, 30}, overThere = {-20, 0, 30};
    tw = Work(above, overThere, 0, 0x20);
    CM_TraceThroughBrush(&tw, tw.trace, water, false);
    EXPECT_EQ(tw.trace.fraction, 1);
    cbrush_s sideless = *water;
    sideless.numsides = 0;
    tw = Work(start, end, 0, 0x20);
    CM_TraceThroughBrush(&tw, tw.trace, &sideless, false);
    EXPECT_EQ(tw.trace.fraction, 1);
    EXPECT_FALSE(tw.trace.startsolid);
}

TEST_F(TraceStep, ThePatchStepTakesThePatchsFlagsOnlyOnANearerHit) {
    CmLoadWorld("tworooms");
    const cPatch_t *curve = nullptr;
    for (int i = 0; i < cmg.numSurfaces && !curve; i++)
        curve = cmg.surfaces[i];
    ASSERT_NE(curve, nullptr);

    vec3_t start = {240, 32, 48}, end = {100, 32, 48};
    traceWork_s tw = Work(start, end, 0);
    tw.trace.contents = 0x40;  // left by something met before
    int traced = c_patch_traces;
    CM_TraceThroughPatch(&tw, curve);
    EXPECT_EQ(c_patch_traces, traced + 1);
    EXPECT_LT(tw.trace.fraction, 1);
    EXPECT_EQ(tw.trace.contents, curve->contents);
    EXPECT_EQ(tw.trace.surfaceFlags, curve->surfaceFlags);

    tw = Work(start, end, 0);
    tw.trace.fraction = 0.1f;  // something nearer was hit already
    tw.trace.contents = 0x40;
    CM_TraceThroughPatch(&tw, curve);
    EXPECT_EQ(tw.trace.fraction, 0.1f);
    EXPECT_EQ(tw.trace.contents, 0x40);
}

// The steps on their own, run over every brush and patch of the world with
// their own bounds test, must give the answer of the whole trace through the
// tree: the same fraction, solid flags, plane, contents and surface flags.
struct Agreement {
    const char *map;
    int patchHits;  // at least this many cases end on a patch
};

class StepsAgree : public TraceStep, public ::testing::WithParamInterface<Agreement> {
protected:
    std::set<const cbrush_s *> modelBrushes;
    std::set<const cPatch_t *> modelPatches;
    bool patchHit = false;

    void CollectModelParts() {
        for (int m = 1; m < cmg.numSubModels; m++) {
            const cLeaf_t &leaf = cmg.cmodels[m].leaf;
            for (int k = 0; k < leaf.numLeafBrushes; k++)
                modelBrushes.insert(&cmg.brushes[cmg.leafbrushes[leaf.firstLeafBrush + k]]);
            for (int k = 0; k < leaf.numLeafSurfaces; k++)
                modelPatches.insert(cmg.surfaces[cmg.leafsurfaces[leaf.firstLeafSurface + k]]);
        }
    }

    trace_t Steps(const vec3_t start, const vec3_t end, float half) {
        traceWork_s tw = Work(start, end, half);
        bool position = VectorCompare(start, end);
        patchHit = false;
        for (int i = 0; i < cmg.numBrushes && !tw.trace.allsolid; i++) {
            const cbrush_s *b = &cmg.brushes[i];
            if (!(b->contents & tw.contents) || modelBrushes.count(b))
                continue;
            if (position)
                CM_TestBoxInBrush(&tw, b);
            else if (CM_GenericBoxCollide(tw.bounds, b->bounds))
                CM_TraceThroughBrush(&tw, tw.trace, b, false);
        }
        for (int i = 0; i < cmg.numSurfaces && !tw.trace.allsolid; i++) {
            const cPatch_t *patch = cmg.surfaces[i];
            if (!patch || !(patch->contents & tw.contents) || modelPatches.count(patch))
                continue;
            if (position) {
                if (CM_PositionTestInPatchCollide(&tw, patch->pc)) {
                    tw.trace.startsolid = tw.trace.allsolid = 1;
                    tw.trace.fraction = 0;
                    tw.trace.contents = patch->contents;
                }
                continue;
            }
            float before = tw.trace.fraction;
            CM_TraceThroughPatch(&tw, patch);
            if (tw.trace.fraction < before)
                patchHit = true;
        }
        return tw.trace;
    }
};

TEST_P(StepsAgree, WithWholeTracesOnRandomBoxes) {
    CmLoadWorld(GetParam().map);
    CollectModelParts();
    std::mt19937 random(35);
    std::uniform_real_distribution<float> coord(-260, 260), height(-8, 136), half(0, 20);
    int hits = 0, inside = 0, patchHits = 0;
    for (int i = 0; i < 3000; i++) {
        vec3_t start = {coord(random), coord(random), height(random)};
        vec3_t end = {coord(random), coord(random), height(random)};
        float h = i % 3 ? half(random) : 0;  // a third are point traces
        if (i % 10 == 0)
            VectorCopy(start, end);  // and a tenth position tests
        trace_t whole = Box(start, end, h);
        trace_t steps = Steps(start, end, h);

        ASSERT_EQ(steps.fraction, whole.fraction) << "case " << i;
        ASSERT_EQ(steps.startsolid, whole.startsolid) << "case " << i;
        ASSERT_EQ(steps.allsolid, whole.allsolid) << "case " << i;
        inside += whole.startsolid;
        if (whole.allsolid || whole.fraction == 1)
            continue;
        hits++;
        patchHits += patchHit;
        EXPECT_TRUE(VectorCompare(steps.plane.normal, whole.plane.normal)) << "case " << i;
        EXPECT_EQ(steps.plane.dist, whole.plane.dist) << "case " << i;
        if (whole.startsolid)
            continue;  // the whole trace adds the contents of where it started
        EXPECT_EQ(steps.contents, whole.contents) << "case " << i;
        if (steps.surfaceFlags != whole.surfaceFlags) {
            EXPECT_TRUE(SidesOnPlaneHaveFlags(whole.plane, steps.surfaceFlags, whole.surfaceFlags)) << "case " << i;
        }
    }
    EXPECT_GT(hits, 1000) << "most moves run into something";
    EXPECT_GT(inside, 100) << "and many start in solid";
    EXPECT_GE(patchHits, GetParam().patchHits);
}

INSTANTIATE_TEST_SUITE_P(Maps, StepsAgree, ::testing::Values(Agreement{"tworooms", 20}, Agreement{"pillars", 0}),
                         [](const ::testing::TestParamInfo<Agreement> &info) { return info.param.map; });

}  // namespace
