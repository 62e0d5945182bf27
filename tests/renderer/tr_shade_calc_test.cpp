// Per-vertex calculations: the wave tables, wave colours and their clamp,
// rotation, deformation errors and the sprite rebuilds' vertex-count checks.
// Fixture: registration on the recording GL and small batches written into `tess`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/renderer/support/tr_fixture.h"

namespace {

// Runs the per-vertex routines directly on hand-written batches and compares the results with
// values worked out from their formulas. SetUp registers the renderer first, then points the
// global `tess` at a zeroed shader and empties the batch. Each test then sets its own vertex
// count, scene time, wave or deform, since the routines read these from `tess` and `backEnd`, and
// checks the output array or the message of a caught drop.
class ShadeCalcTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        memset(&testShader, 0, sizeof(testShader));
        Y_strncpyz(testShader.name, "x", sizeof(testShader.name));
        tess.shader = &testShader;
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.currentEntity = &tr.worldEntity;
        tr.identityLight = 1;
    }
    // n quads of unit size along x, two triangles each.
    void Quads(int vertexes, int indexes) {
        // The counts are taken separately, not derived from one another, so a test can ask for a
        // batch that is no whole number of quads, such as 6 vertices with 9 indexes.
        tess.numVertexes = vertexes;
        tess.numIndexes = indexes;
        for (int i = 0; i < vertexes; i++) {
            const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // Quads start 4 units apart: vertex 6 lies at 6 / 4 * 4 + 1 = 5, the far side of the
            // quad that begins at x = 4.
            tess.xyz[i][0] = static_cast<float>(i / 4 * 4) + corner[i % 4][0];
            tess.xyz[i][1] = 0;
            tess.xyz[i][2] = corner[i % 4][1];
        }
        for (int i = 0; i < indexes; i++)
            tess.indexes[i] = static_cast<unsigned>(i / 6 * 4 + (const int[]){0, 1, 2, 0, 2, 3}[i % 6]);
    }
    shader_t testShader;
};

TEST_F(ShadeCalcTest, WaveTablesHoldTheirFunctions) {
    // The sine table spreads 360 degrees over 1023 steps, so entry 256 stands at about 90.09
    // degrees. Its sine falls short of 1 by slightly more than the tolerance below, so an expected
    // value of plain 1 would fail.
    const double degree = M_PI / 180.0;
    struct Case {
        const float *table;
        int index;
        double expected;
    } cases[] = {
        {tr.sinTable, 0, 0.0},
        {tr.sinTable, 256, sin(256 * 360.0 / 1023 * degree)},
        {tr.sinTable, 768, sin(768 * 360.0 / 1023 * degree)},
        {tr.squareTable, 511, 1.0},
        {tr.squareTable, 512, -1.0},
        {tr.triangleTable, 128, 0.5},
        {tr.triangleTable, 384, 0.5},
        {tr.triangleTable, 640, -0.5},
        {tr.triangleTable, 896, -0.5},
        {tr.sawToothTable, 512, 0.5},
        {tr.inverseSawToothTable, 256, 0.75},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.table[c.index], c.expected, 1e-6) << c.index;
}

TEST_F(ShadeCalcTest, WaveColourClampsToAByte) {
    struct Case {
        float g;
        int expected;
    } cases[] = {{1.0f, 255}, {1.0001f, 255}, {-0.0001f, 0}, {0.5f, 127}, {NAN, 0}};
    tess.numVertexes = 3;
    for (const Case &c : cases) {
        // With amplitude 0 the wave is its base value whatever the time, so `g` reaches the clamp
        // unchanged; 0.5 * 255 = 127.5 is cut to 127.
        const waveForm_t wave = {GENFUNC_SIN, c.g, 0, 0, 0};
        byte colors[3][4];
        // The filler 9 matches no expected value, so a vertex left unwritten shows up.
        memset(colors, 9, sizeof(colors));
        RB_CalcWaveColor(&wave, colors[0]);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(colors[i][0], c.expected) << c.g;
            EXPECT_EQ(colors[i][2], c.expected) << c.g;
            EXPECT_EQ(colors[i][3], 255);
        }
        // Called after the loop because it replaces the alpha of 255 checked there.
        RB_CalcWaveAlpha(&wave, colors[0]);
        EXPECT_EQ(colors[2][3], c.expected) << c.g;
    }
}

TEST_F(ShadeCalcTest, RotationTakesItsSineAndCosineFromTheTable) {
    backEnd.refdef.floatTime = 1;
    tess.numVertexes = 1;
    float st[2] = {1, 0};
    RB_CalcRotateTexCoords(90, st);
    // degrees -90, index -256 masked to 768: sine from entry 768, cosine from entry 0.
    const float sine = static_cast<float>(sin(768 * 360.0 / 1023 * M_PI / 180.0));
    const float cosine = 0;
    // The turn is about the centre (0.5, 0.5): with a sine near -1, (1, 0) lands close to (0, 0).
    EXPECT_NEAR(st[0], 1 * cosine + 0.5f - 0.5f * cosine + 0.5f * sine, 1e-5);
    EXPECT_NEAR(st[1], 1 * sine + 0.5f - 0.5f * sine - 0.5f * cosine, 1e-5);
}

TEST_F(ShadeCalcTest, HugeTimesAndPhasesStayDefined) {
    // Close to the largest float, so multiplying it by the speeds below overflows.
    backEnd.refdef.floatTime = 3e38f;
    tess.numVertexes = 1;
    float st[2] = {0.25f, 0.25f};
    const float speed[2] = {1e30f, -1e30f};
    RB_CalcScrollTexCoords(speed, st);
    RB_CalcRotateTexCoords(1e30f, st);
    const waveForm_t wave = {GENFUNC_SIN, 0, 1, 1e30f, 1e30f};
    RB_CalcTurbulentTexCoords(&wave, st);
    byte colors[4];
    RB_CalcWaveColor(&wave, colors);
    EXPECT_TRUE(std::isfinite(st[0]) && std::isfinite(st[1]));
    // Noise far out on its time axis is still a value of the lattice, -1 to 1.
    for (float t : {3e38f, -3e38f, INFINITY, NAN}) {
        const float n = R_NoiseGet4f(0, 0, 0, t);
        // Both comparisons are false for NaN, so a NaN result fails too.
        EXPECT_TRUE(n >= -1 && n <= 1) << t;
    }
}

TEST_F(ShadeCalcTest, DeformationErrorsAndWarnings) {
    deformStage_t noise{};
    noise.deformation = DEFORM_WAVE;
    noise.deformationWave = {GENFUNC_NOISE, 0, 1, 0, 1};
    deformStage_t sprite{};
    sprite.deformation = DEFORM_AUTOSPRITE;
    testShader.numDeforms = 1;

    testShader.deforms[0] = &noise;
    EXPECT_EQ(CatchDrop([] { RB_DeformTessGeometry(); }),
              "TableForFunc called with invalid function '6' in shader 'x'\n")
        << "raised even for an empty batch";
    noise.deformationWave.frequency = 0;
    Quads(4, 6);
    EXPECT_EQ(CatchDrop([] { RB_DeformTessGeometry(); }), "") << "frequency 0: one value for every vertex";

    testShader.deforms[0] = &sprite;
    Quads(6, 9);
    EXPECT_EQ(CatchDrop([] { RB_DeformTessGeometry(); }), "Autosprite shader x had odd vertex count");
    // Eight vertices pass the vertex check, which comes first; two quads need 12 indexes, so 9
    // reaches the index check.
    Quads(8, 9);
    EXPECT_EQ(CatchDrop([] { RB_DeformTessGeometry(); }), "Autosprite shader x had odd index count");

    // The same uneven batch only prints a warning for this deformation and does not drop.
    sprite.deformation = DEFORM_AUTOSPRITE2;
    Quads(6, 9);
    PrintCapture capture;
    EXPECT_EQ(CatchDrop([] { RB_DeformTessGeometry(); }), "");
    EXPECT_NE(capture.Text().find("Autosprite shader x had odd vertex count"), std::string::npos);
    EXPECT_EQ(tess.numVertexes, 6) << "the batch is still processed";
}

TEST_F(ShadeCalcTest, AutospriteRebuildsEachQuadInItsPlace) {
    deformStage_t sprite{};
    sprite.deformation = DEFORM_AUTOSPRITE;
    testShader.deforms[0] = &sprite;
    testShader.numDeforms = 1;
    VectorSet(backEnd.viewParms.ori.axis[0], 1, 0, 0);
    VectorSet(backEnd.viewParms.ori.axis[1], 0, 1, 0);
    VectorSet(backEnd.viewParms.ori.axis[2], 0, 0, 1);
    Quads(8, 12);
    RB_DeformTessGeometry();
    ASSERT_EQ(tess.numVertexes, 8);
    // Quad 1 was centred on (4.5, 0, 0.5); its radius is |(4, 0, 0) - mid| * 0.707.
    const float radius = sqrtf(0.5f) * 0.707f;
    EXPECT_NEAR(tess.xyz[4][0], 4.5f, 1e-5);
    // The quad was flat at y = 0; its first corner now lies one radius along the view's second and
    // third axes.
    EXPECT_NEAR(tess.xyz[4][1], radius, 1e-5);
    EXPECT_NEAR(tess.xyz[4][2], 0.5f + radius, 1e-5);
    EXPECT_EQ(tess.indexes[6], 4u);
}

}  // namespace
