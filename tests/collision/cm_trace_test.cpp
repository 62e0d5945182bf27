// Box and point traces: position tests, the eighth-unit stop before a face,
// moves away from a face, leaving a brush, masks, the temporary box, turned
// and brush models, the missing map and long traces across the tree.
// Fixture: the two-room and shapes maps of tests/collision/maps.py.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "collision/cm_local.h"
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

}  // namespace
