// Shadows and distortion: the shadow volume's quads and caps and their cull and stencil order, the edge limit per
// vertex, the projection-shadow flattening, the screen capture's size and place, the distortion quads, and (Engine
// Device) the demo's floor under its model read back darker with stencil shadows than without.
// Fixture: triangles written into the batch by hand, an entity record with a light direction, on the recording GL;
// the built engine playing the demo map with the test game.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/test_support.h"

namespace {

class ShadowsTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        RB_BeginSurface(tr.shadowShader, 0);
        entity = trRefEntity_t{};
        entity.e.shadowPlane = -20;
        VectorSet(entity.lightDir, 0, 0, 1);
        backEnd.currentEntity = &entity;
        backEnd.ori = orientationr_t{};
        for (int k = 0; k < 3; k++)
            backEnd.ori.axis[k][k] = 1;
        backEnd.viewParms.isMirror = 0;
        glState.faceCulling = -1;
    }
    void TearDown() override {
        tess.numIndexes = tess.numVertexes = 0;
        memset(tess.xyz, 0, sizeof(tess.xyz));
        backEnd.currentEntity = nullptr;
        tr_distortionAlpha = 1;
        tr_distortionStretch = 0;
        tr_distortionNegate = 0;
        Cvar_Set("cg_shadows", "1");
        RendererTest::TearDown();
    }
    // Triangles (0, 2k + 1, 2k + 2) around vertex 0, each facing up.
    void Fan(int triangles) {
        VectorSet(tess.xyz[0], 0, 0, 0);
        for (int k = 0; k < triangles; k++) {
            VectorSet(tess.xyz[2 * k + 1], 1, 0, 0);
            VectorSet(tess.xyz[2 * k + 2], 0, 1, 0);
            const unsigned tri[3] = {0, static_cast<unsigned>(2 * k + 1), static_cast<unsigned>(2 * k + 2)};
            for (unsigned v : tri)
                tess.indexes[tess.numIndexes++] = v;
        }
        tess.numVertexes = 2 * triangles + 1;
    }
    trRefEntity_t entity;
};

TEST_F(ShadowsTest, AVolumeDrawsEveryFacingEdgeAndBothCapsTwice) {
    struct Case {
        int triangles;
        int begins;  // per pass: a strip per kept edge and two caps per facing triangle
    } cases[] = {
        {1, 3 + 2}, {40, 32 + 80 + 80},  // vertex 0 keeps the first 32 of its 40 edges
    };
    for (const Case &c : cases) {
        tess.numIndexes = 0;
        Fan(c.triangles);
        fakeGL.Clear();
        RB_ShadowTessEnd();
        EXPECT_EQ(fakeGL.Count("glBegin"), 2 * c.begins) << c.triangles;
    }
}

TEST_F(ShadowsTest, BatchesOfTwoIndexesOrFewerBuildNoVolume) {
    Fan(1);
    tess.numIndexes = 2;
    fakeGL.Clear();
    RB_ShadowTessEnd();
    EXPECT_EQ(fakeGL.Count("glBegin"), 0);
}

TEST_F(ShadowsTest, IncrementPassCullsFrontFacesFirstAndTheBackOnesInAMirror) {
    for (const auto &[mirror, first, second] : {std::tuple{0, "1028", "1029"}, std::tuple{1, "1029", "1028"}}) {
        backEnd.viewParms.isMirror = mirror;
        glState.faceCulling = -1;
        tess.numIndexes = 0;
        Fan(1);
        fakeGL.Clear();
        RB_ShadowTessEnd();
        EXPECT_EQ(fakeGL.ArgsOf("glCullFace"), (std::vector<std::string>{first, second})) << "mirror " << mirror;
        EXPECT_EQ(fakeGL.ArgsOf("glStencilOp"), (std::vector<std::string>{"7680,7682,7680", "7680,7683,7680"}));
    }
}

TEST_F(ShadowsTest, FewStencilBitsOrOtherShadowModesDrawNothing) {
    Fan(1);
    glConfig.stencilBits = 3;
    Cvar_Set("cg_shadows", "2");
    fakeGL.Clear();
    RB_ShadowTessEnd();
    RB_ShadowFinish();
    RB_DistortionFill();
    EXPECT_TRUE(fakeGL.calls.empty());
    glConfig.stencilBits = 8;
    Cvar_Set("cg_shadows", "3");
    RB_ShadowFinish();
    EXPECT_TRUE(fakeGL.calls.empty());
    Cvar_Set("cg_shadows", "2");
    RB_ShadowFinish();
    EXPECT_EQ(fakeGL.ArgsOf("glColor4f").front(), "0,0,0,0.5");
    EXPECT_EQ(fakeGL.ArgsOf("glStencilFunc"), std::vector<std::string>{"517,0,255"});
}

TEST_F(ShadowsTest, ProjectionShadowWithAGrazingLightIsTiltedToHalf) {
    entity.e.shadowPlane = -10;
    VectorSet(entity.lightDir, 1, 0, 0);  // light . ground = 0: light becomes (1, 0, 0.5), then (2, 0, 1)
    VectorSet(tess.xyz[0], 0, 0, 10);
    tess.numVertexes = 1;
    RB_ProjectionShadowDeform();
    EXPECT_FLOAT_EQ(tess.xyz[0][0], -40);
    EXPECT_FLOAT_EQ(tess.xyz[0][1], 0);
    EXPECT_FLOAT_EQ(tess.xyz[0][2], -10) << "on the shadow plane";
}

TEST_F(ShadowsTest, ScreenCaptureHalvesTheLargestTextureToFitTheWindow) {
    struct Case {
        int width, height, maxTexture;
        const char *copy;
    } cases[] = {
        {640, 480, 2048, "3553,0,32859,64,112,512,256,0"},
        {640, 480, 4096, "3553,0,32859,64,112,512,256,0"},  // at most 2048 to start from
        {1024, 768, 2048, "3553,0,32859,0,128,1024,512,0"},
        {640, 480, 256, "3553,0,32859,192,112,256,256,0"},
    };
    for (const Case &c : cases) {
        glConfig.vidWidth = c.width;
        glConfig.vidHeight = c.height;
        glConfig.maxTextureSize = c.maxTexture;
        fakeGL.Clear();
        RB_CaptureScreenImage();
        EXPECT_EQ(fakeGL.ArgsOf("glCopyTexImage2D"), std::vector<std::string>{c.copy})
            << c.width << " " << c.maxTexture;
    }
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
}

TEST_F(ShadowsTest, DistortionAtTimeZeroMapsTheWholeCaptureAndAddsTheSecondQuad) {
    backEnd.refdef.time = 0;
    fakeGL.Clear();
    RB_DistortionFill();
    EXPECT_EQ(fakeGL.Count("glBegin"), 2);
    const std::vector<std::string> st = fakeGL.ArgsOf("glTexCoord2f");
    ASSERT_EQ(st.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(st.begin(), st.begin() + 4),
              (std::vector<std::string>{"0,1", "0,0", "1,0", "1,1"}));
    EXPECT_EQ(fakeGL.ArgsOf("glOrtho"), std::vector<std::string>{"0,640,480,32,-1,1"});

    tr_distortionAlpha = 0.5f;
    fakeGL.Clear();
    RB_DistortionFill();
    EXPECT_EQ(fakeGL.Count("glBegin"), 1) << "a translucent distortion draws one quad";
    EXPECT_EQ(glState.glStateBits, 0x55u);
}

// The demo's marker model seen from above and behind, with "cg_shadows" 0 and 2: the darkening pass draws black at
// half alpha where the volume marked the stencil, so the floor there reads half as bright; elsewhere nothing changes.
// The test game's pulsing light is off: it would light the floor differently in the two runs. The shots are taken 200
// frames (at least 1.6 seconds at 125 frames a second) after the level has loaded, once the screen dissolve (750 ms)
// that follows the load is over.
TEST(ShadowsEngineDevice, TheFloorUnderTheDemoModelIsAboutHalfAsBrightWithStencilShadows) {
    const std::string home = MakeTempDir("shadowshots");
    std::string shots[2];
    for (int i = 0; i < 2; i++) {
        const std::string name = i ? "with" : "without";
        const std::string output =
            RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy ./zarvik +set fs_homepath '" + home +
                       "' +set r_mode 3 +set r_dynamiclight 0 +set cg_shadows " + (i ? "2" : "0") +
                       " +map tworooms +wait 200 +set cg_viewpos '-48 -70 70 90 40' +wait 10 +screenshot_tga " + name +
                       " +quit 2>&1");
        shots[i] = ReadHostFile(home + "/base/screenshots/" + name + ".tga");
        ASSERT_EQ(shots[i].size(), 18u + 640 * 480 * 3) << output;
    }
    int halved = 0, darkerOtherwise = 0;
    // The floor in front of the model: the lower half of the picture, away from the walls at its sides.
    for (int y = 260; y < 480; y++) {
        for (int x = 100; x < 540; x++) {
            const auto [r0, g0, b0] = ShotPixel(shots[0], x, y);
            const auto [r2, g2, b2] = ShotPixel(shots[1], x, y);
            if (r0 < 40 || g0 < 40 || b0 < 40)
                continue;  // grout: too dark to tell halves apart
            const bool half = std::abs(2 * r2 - r0) <= 6 && std::abs(2 * g2 - g0) <= 6 && std::abs(2 * b2 - b0) <= 6;
            if (half)
                halved++;
            else if (r2 < r0 - 3 || g2 < g0 - 3 || b2 < b0 - 3)
                darkerOtherwise++;
        }
    }
    EXPECT_GT(halved, 300) << "pixels of the shadow";
    EXPECT_LT(darkerOtherwise, halved / 4) << "the shadow's edges only";
    RemoveTempDir(home);
}

}  // namespace
