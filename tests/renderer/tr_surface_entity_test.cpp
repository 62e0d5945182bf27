// Covers the procedural entity surfaces: sprite axes, bolt subdivision and lengths, cylinder and cone segments, the
// surface of revolution's steps, blades, beams and shock rings, and the guards against endless loops.
// Fixture: the recording GL, a view at the origin looking along +x, and one hand-filled entity per case.
#include <gtest/gtest.h>

#include <cmath>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

class SurfaceEntityTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        backEnd.viewParms = viewParms_t{};
        for (int i = 0; i < 3; i++)
            backEnd.viewParms.ori.axis[i][i] = 1;
        backEnd.viewParms.fovX = backEnd.viewParms.fovY = 90;
        backEnd.pc = backEndCounters_t{};
        backEnd.projection2D = 0;
        ent = trRefEntity_t{};
        for (int i = 0; i < 3; i++)
            ent.e.axis[i][i] = 1;
        for (int k = 0; k < 4; k++)
            ent.e.shaderRGBA[k] = 200;
        backEnd.currentEntity = &ent;
        RB_BeginSurface(tr.defaultShader, 0);
        Cvar_Set("r_lodbias", "0");
    }
    void TearDown() override {
        tess.numIndexes = tess.numVertexes = 0;
        Cvar_Set("r_lodbias", "0");
        RendererTest::TearDown();
    }
    // Vertices written by the surface, counting the batches it drew on the way.
    int VerticesAfter() {
        RB_SurfaceEntity(&entitySurface);
        return backEnd.pc.c_vertexes + tess.numVertexes;
    }
    static void ExpectVec(const float *got, float x, float y, float z, const char *what) {
        EXPECT_NEAR(got[0], x, 1e-4f) << what;
        EXPECT_NEAR(got[1], y, 1e-4f) << what;
        EXPECT_NEAR(got[2], z, 1e-4f) << what;
    }

    trRefEntity_t ent{};
};

TEST_F(SurfaceEntityTest, SpriteAxesTurnWithRotationAndFlipInAMirror) {
    // The quad's first corner is origin + left + up, its second origin - left + up.
    struct Case {
        float rotation;
        int mirror;
        vec3_t left, up;
    } cases[] = {
        {0, 0, {0, 2, 0}, {0, 0, 2}},
        {90, 0, {0, 0, -2}, {0, 2, 0}},  // left becomes minus the up axis, up the left axis
        {0, 1, {0, -2, 0}, {0, 0, 2}},
        {180, 0, {0, -2, 0}, {0, 0, -2}},
    };
    for (const Case &c : cases) {
        tess.numVertexes = tess.numIndexes = 0;
        ent.e.reType = RT_SPRITE;
        VectorSet(ent.e.origin, 100, 0, 0);
        ent.e.radius = 2;
        ent.e.rotation = c.rotation;
        backEnd.viewParms.isMirror = c.mirror;
        RB_SurfaceEntity(&entitySurface);
        ASSERT_EQ(tess.numVertexes, 4);
        vec3_t left, up;
        for (int k = 0; k < 3; k++) {
            left[k] = (tess.xyz[0][k] - tess.xyz[1][k]) / 2;
            up[k] = (tess.xyz[0][k] + tess.xyz[1][k]) / 2 - ent.e.origin[k];
        }
        ExpectVec(left, c.left[0], c.left[1], c.left[2], "left");
        ExpectVec(up, c.up[0], c.up[1], c.up[2], "up");
        EXPECT_EQ(tess.vertexColors[0][0], 200);
    }
}

TEST_F(SurfaceEntityTest, OrientedQuadLiesAcrossItsFirstAxis) {
    ent.e.reType = 3;
    VectorSet(ent.e.axis[0], 0, 0, 1);  // facing up: the quad lies flat
    ent.e.radius = 3;
    RB_SurfaceEntity(&entitySurface);
    ASSERT_EQ(tess.numVertexes, 4);
    for (int v = 0; v < 4; v++)
        EXPECT_NEAR(tess.xyz[v][2], 0, 1e-4f) << "corner " << v;
    vec3_t left;
    VectorSubtract(tess.xyz[0], tess.xyz[1], left);
    EXPECT_NEAR(VectorLength(left), 6, 1e-4f);
}

TEST_F(SurfaceEntityTest, ApplyShapeSplitsEachLevelInThree) {
    const vec3_t start = {0, 0, 0}, end = {100, 0, 0}, right = {0, 1, 0};
    for (const auto &[count, quads] : {std::pair{2, 9}, std::pair{1, 3}, std::pair{0, 1}, std::pair{-3, 1}}) {
        tess.numVertexes = tess.numIndexes = 0;
        ApplyShape(start, end, right, 2, 2, count, 0, 1);
        EXPECT_EQ(tess.numVertexes, 4 * quads) << "count " << count;
        EXPECT_EQ(tess.numIndexes, 6 * quads) << "count " << count;
    }
    // At count 0 the quad spans start to end, halfwidths along `right`, t from the start to the end coordinate.
    tess.numVertexes = tess.numIndexes = 0;
    ApplyShape(start, end, right, 2, 5, 0, 0.25f, 0.75f);
    ExpectVec(tess.xyz[0], 0, 2, 0, "start +");
    ExpectVec(tess.xyz[1], 0, -2, 0, "start -");
    ExpectVec(tess.xyz[2], 100, 5, 0, "end +");
    ExpectVec(tess.xyz[3], 100, -5, 0, "end -");
    EXPECT_FLOAT_EQ(tess.texCoords[1][0][0], 1);
    EXPECT_FLOAT_EQ(tess.texCoords[1][0][1], 0.25f);
    EXPECT_FLOAT_EQ(tess.texCoords[3][0][1], 0.75f);
    const unsigned triangles[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(tess.indexes[i], triangles[i]);
}

TEST_F(SurfaceEntityTest, BoltLengthsDecideItsSegments) {
    // One segment per 16 units, each split into 3^(2 - lodbias) quads (one quad at lodbias 2 and above); a
    // bias below 0 counts as 0. Lengths above 2000 are walked as 2000.
    struct Case {
        float length;
        const char *lodbias;
        int quads;
    } cases[] = {
        {15.9f, "0", 0}, {32, "0", 18}, {32, "3", 2},     {32, "-6", 18},
        {47, "2", 2},    {48, "2", 3},  {5000, "3", 125}, {2000, "3", 125},
    };
    for (const Case &c : cases) {
        Cvar_Set("r_lodbias", c.lodbias);
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.pc = backEndCounters_t{};
        ent.e.reType = 5;
        ent.e.renderfx = 0;
        ent.e.radius = 2;
        VectorSet(ent.e.origin, 100, 0, 0);
        VectorSet(ent.e.oldorigin, 100, c.length, 0);
        EXPECT_EQ(VerticesAfter(), 4 * c.quads) << c.length << " units, lodbias " << c.lodbias;
    }
}

TEST_F(SurfaceEntityTest, GrowingBoltStartsAtNothing) {
    tr.refdef.time = 1000;
    ent.e.reType = 5;
    ent.e.renderfx = 0x10000;
    ent.e.radius = 2;
    VectorSet(ent.e.origin, 100, 0, 0);
    VectorSet(ent.e.oldorigin, 100, 64, 0);
    ent.e.rotation = 1500;  // full length at 1.5 s, after growing for 0.5 s
    ent.e.angles[1] = 500;
    EXPECT_EQ(VerticesAfter(), 0);
    ExpectVec(ent.e.oldorigin, 100, 0, 0, "the end is moved onto the start");

    // Half way: 1 - 250 / 500 = 0.5 of 64 units.
    VectorSet(ent.e.oldorigin, 100, 64, 0);
    ent.e.rotation = 1250;
    tess.numVertexes = 0;
    VerticesAfter();
    ExpectVec(ent.e.oldorigin, 100, 32, 0, "half grown");

    // No growth time: nothing to divide by, the bolt keeps its length.
    VectorSet(ent.e.oldorigin, 100, 64, 0);
    ent.e.angles[1] = 0;
    VerticesAfter();
    ExpectVec(ent.e.oldorigin, 100, 64, 0, "no growth time");
}

TEST_F(SurfaceEntityTest, ForkingBoltStaysBounded) {
    // A chaotic forking bolt across the whole 2000 units, many seeds: at most three forks, so at most four
    // bolts' worth of segments.
    Cvar_Set("r_lodbias", "3");
    for (int seed = 0; seed < 200; seed++) {
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.pc = backEndCounters_t{};
        ent.e.reType = 5;
        ent.e.renderfx = 0x4000 | 0x8000;
        ent.e.frame = seed;
        ent.e.radius = 3;
        ent.e.angles[0] = 5;
        VectorSet(ent.e.origin, 100, 0, 0);
        VectorSet(ent.e.oldorigin, 100, 2000, 0);
        const int quads = VerticesAfter() / 4;
        EXPECT_GE(quads, 125);
        EXPECT_LE(quads, 4 * 125) << "seed " << seed;
    }
}

TEST_F(SurfaceEntityTest, CylinderSegmentsFollowDistanceAndConesPutTheBaseAtTheWiderEnd) {
    struct Case {
        float x;  // both ends this far ahead
        int segments;
    } cases[] = {{0, 40}, {1024, 20}, {5000, 8}};
    for (const Case &c : cases) {
        tess.numVertexes = tess.numIndexes = 0;
        ent.e.reType = 6;
        ent.e.radius = 4;
        ent.e.backlerp = 6;
        VectorSet(ent.e.origin, c.x, 0, 10);
        VectorSet(ent.e.oldorigin, c.x, 0, -10);
        RB_SurfaceEntity(&entitySurface);
        EXPECT_EQ(tess.numVertexes, 2 * (c.segments + 1)) << "at " << c.x;
        EXPECT_EQ(tess.numIndexes, 6 * c.segments) << "at " << c.x;
    }
    // radius 0.2 and backlerp 10: a cone whose base of radius 10 is at origin, its apex at oldorigin.
    tess.numVertexes = tess.numIndexes = 0;
    ent.e.radius = 0.2f;
    ent.e.backlerp = 10;
    VectorSet(ent.e.axis[0], 0, 0, 1);
    VectorSet(ent.e.origin, 0, 0, 10);
    VectorSet(ent.e.oldorigin, 0, 0, -10);
    RB_SurfaceEntity(&entitySurface);
    ASSERT_EQ(tess.numVertexes, 2 * 41);
    EXPECT_EQ(tess.numIndexes, 3 * 40);
    for (int i = 0; i < 41; i++) {
        vec3_t fromBase;
        VectorSubtract(tess.xyz[2 * i], ent.e.origin, fromBase);
        EXPECT_NEAR(VectorLength(fromBase), 10, 1e-3f) << "ring point " << i;
        ExpectVec(tess.xyz[2 * i + 1], 0, 0, -10, "apex");
    }
}

TEST_F(SurfaceEntityTest, SurfaceOfRevolutionStepsFollowTheBias) {
    // Rows at t = 0, step, ... up to 1.01; each row has 360 / angle step quads.
    struct Case {
        const char *lodbias;
        int quads;
    } cases[] = {
        {"0", 21 * 36},   // 0.05 and 10 degrees
        {"1", 11 * 18},   // 0.1 and 20 degrees
        {"3", 6 * 9},     // 0.2 and 40 degrees
        {"7", 6 * 9},     // no coarser than 3
        {"-1", 21 * 36},  // a negative bias would make the steps 0: taken as 0
        {"-1000", 21 * 36},
    };
    for (const Case &c : cases) {
        Cvar_Set("r_lodbias", c.lodbias);
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.pc = backEndCounters_t{};
        ent = trRefEntity_t{};
        ent.e.reType = 7;
        VectorSet(ent.e.axis[0], 10, 0, 0);
        VectorSet(ent.e.axis[1], 12, 10, 0);
        VectorSet(ent.e.axis[2], 8, 20, 0);
        VectorSet(ent.e.oldorigin, 2, 30, 0);
        EXPECT_EQ(VerticesAfter(), 4 * c.quads) << "lodbias " << c.lodbias;
    }
    // Still growing: a quarter of the way at 750 ms before the end stops after the rows up to t = 0.2525.
    Cvar_Set("r_lodbias", "3");
    tess.numVertexes = tess.numIndexes = 0;
    backEnd.pc = backEndCounters_t{};
    backEnd.refdef.time = 1000;
    ent.e.rotation = 1750;
    EXPECT_EQ(VerticesAfter(), 4 * 2 * 9);
    ent.e.rotation = 3000;  // 2 s away: the end parameter is below 0
    tess.numVertexes = tess.numIndexes = 0;
    backEnd.pc = backEndCounters_t{};
    EXPECT_EQ(VerticesAfter(), 0);
}

TEST_F(SurfaceEntityTest, BladeWithoutWidthDrawsOnlyItsCore) {
    struct Case {
        float length, radius;
        int maxSprites;
    } cases[] = {{0, 3, 1}, {40, 0, 1}, {40, -1e30f, 1}, {1e30f, 1, 1025}, {INFINITY, 1, 1025}};
    for (const Case &c : cases) {
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.pc = backEndCounters_t{};
        ent.e.reType = 9;
        ent.e.rotation = c.length;
        ent.e.radius = c.radius;
        const int sprites = VerticesAfter() / 4;
        EXPECT_GE(sprites, 1);
        EXPECT_LE(sprites, c.maxSprites) << "length " << c.length << ", radius " << c.radius;
    }
    // A 10-unit blade of radius 4: sprites at 10, 10 - 4.017 x 0.65 = 7.389, 4.767, 2.134, then the core.
    tess.numVertexes = tess.numIndexes = 0;
    backEnd.pc = backEndCounters_t{};
    ent.e.rotation = 10;
    ent.e.radius = 4;
    VectorClear(ent.e.origin);
    EXPECT_EQ(VerticesAfter(), 5 * 4);
    EXPECT_NEAR(ent.e.radius, 4 + 4 * 0.017f, 1e-4f) << "the grown radius is written back";
}

TEST_F(SurfaceEntityTest, BeamIsAdditiveAndColouredBySkin) {
    for (const auto &[skin, color] : {std::pair{1, "0,1,0"}, std::pair{2, "0.5,0.5,1"}, std::pair{0, "1,0,0"}}) {
        fakeGL.Clear();
        glState.glStateBits = 0;
        ent.e.reType = 8;
        ent.e.skinNum = skin;
        VectorSet(ent.e.origin, 0, 0, 0);
        VectorSet(ent.e.oldorigin, 0, 0, 50);
        RB_SurfaceEntity(&entitySurface);
        EXPECT_EQ(fakeGL.ArgsOf("glColor3f"), std::vector<std::string>{color}) << "skin " << skin;
        EXPECT_EQ(fakeGL.ArgsOf("glBlendFunc"), std::vector<std::string>{"1,1"});
        EXPECT_EQ(fakeGL.Count("glVertex3fv"), 14);
        EXPECT_EQ(tess.numVertexes, 0) << "drawn at once, outside the batch";
    }
    fakeGL.Clear();
    VectorSet(ent.e.oldorigin, 0, 0, 0);
    RB_SurfaceEntity(&entitySurface);
    EXPECT_EQ(fakeGL.Count("glBegin"), 0) << "a beam of no length";
}

TEST_F(SurfaceEntityTest, ShockRingLayersAndColours) {
    ent.e.reType = 11;
    ent.e.radius = 100;
    ent.e.rotation = 20;
    ent.e.backlerp = 1;
    ent.e.shaderRGBA[0] = 200;
    ent.e.shaderRGBA[3] = 90;
    EXPECT_EQ(VerticesAfter(), 3 * 12 * 4);
    // First segment, first layer: the inner ring (radius 20, brightness 1) at angle 0, then ring 1 (radius
    // 20 + 80 x 0.4 = 52, brightness 1); the third layer's outer ring has brightness 0.
    ExpectVec(tess.xyz[0], 20, 0, 0, "inner ring");
    ExpectVec(tess.xyz[1], 52, 0, 0, "next ring");
    ExpectVec(tess.xyz[2], 20 * 0.8660254f, 10, 0, "inner ring turned 30 degrees");
    EXPECT_EQ(tess.vertexColors[0][1], 200);
    EXPECT_EQ(tess.vertexColors[0][3], 90);
    EXPECT_EQ(tess.vertexColors[2 * 12 * 4 + 1][0], 0) << "the outermost ring is dark";
    EXPECT_FLOAT_EQ(tess.texCoords[1][0][0], 5.2f);

    tess.numVertexes = tess.numIndexes = 0;
    backEnd.pc = backEndCounters_t{};
    ent.e.renderfx = 0x10000;
    EXPECT_EQ(VerticesAfter(), 5 * 12 * 4);
    EXPECT_EQ(ent.e.backlerp, -1) << "the flag's table negates backlerp in the entity";
}

TEST_F(SurfaceEntityTest, OtherKindsDrawTheAxisMarker) {
    for (const int type : {0, 1, 10, 12}) {
        fakeGL.Clear();
        ent.e.reType = type;
        RB_SurfaceEntity(&entitySurface);
        EXPECT_EQ(fakeGL.Count("glVertex3f"), 6) << "type " << type;
        EXPECT_EQ(fakeGL.ArgsOf("glLineWidth"), (std::vector<std::string>{"3", "1"}));
    }
}

}  // namespace
