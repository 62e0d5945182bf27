// Shadows and distortion: the shadow volume's quads and caps and their cull and stencil order, the edge limit per
// vertex, the projection-shadow flattening, the screen capture's size and place, and the distortion quads.
// Fixture: triangles written into the batch by hand, an entity record with a light direction, on the recording GL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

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

}  // namespace
