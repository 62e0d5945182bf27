// Surface sprites: stable placement across frames, no sprites on upright triangles, the caps per triangle and per
// frame, fog coordinates ignored in an unfogged group, the fade distances scaled by a zoomed field of view, and the
// flattened sprites' right vector.
// Fixture: hand-written triangles in the batch with upward normals, a vertical sprite stage made in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/cvar.h"
#include "renderer/tr_surfacesprites_probe.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

const float *vertexPointer;
std::vector<float> drawn;  // x, y, z of every vertex drawn, in order
int draws;
void APIENTRY CaptureVertexPointer(GLint, GLenum, GLsizei, const GLvoid *p) {
    vertexPointer = static_cast<const float *>(p);
}
void APIENTRY CaptureDrawArrays(GLenum, GLint first, GLsizei count) {
    draws++;
    for (int i = first; i < first + count; i++)
        drawn.insert(drawn.end(), vertexPointer + 4 * i, vertexPointer + 4 * i + 3);
}

class SurfaceSpritesTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        ygl.VertexPointer = CaptureVertexPointer;
        ygl.DrawArrays = CaptureDrawArrays;
        drawn.clear();
        draws = 0;
        stage = tr.defaultShader->stages[0];
        stage.stateBits = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
        parms = surfaceSpriteParms_t{};
        parms.type = 1;
        parms.width = 8;
        parms.height = 16;
        parms.density = 16;
        parms.fadeDist = 1000;
        parms.fadeMax = 1330;
        stage.ss = &parms;
        RB_BeginSurface(tr.defaultShader, 0);
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef = trRefdef_t{};
        backEnd.refdef.fov_x = 90;
        backEnd.viewParms = viewParms_t{};
        for (int k = 0; k < 3; k++)
            backEnd.viewParms.ori.axis[k][k] = 1;
        SS_ResetFieldOfView();
    }
    void TearDown() override {
        tess.numIndexes = tess.numVertexes = 0;
        memset(tess.normal, 0, sizeof(tess.normal));
        RendererTest::TearDown();
    }
    void Triangle(const vec3_t a, const vec3_t b, const vec3_t c) {
        for (const float *p : {a, b, c}) {
            VectorCopy(p, tess.xyz[tess.numVertexes]);
            VectorSet(tess.normal[tess.numVertexes], 0, 0, 1);
            memset(tess.vertexColors[tess.numVertexes], 200, 4);
            tess.indexes[tess.numIndexes++] = tess.numVertexes++;
        }
    }
    void Frame(int time) {
        backEnd.refdef.time = time;
        RB_DrawSurfaceSprites(&stage, &tess);
    }
    shaderStage_t stage;
    surfaceSpriteParms_t parms;
};

TEST_F(SurfaceSpritesTest, ATrianglesSpritesStayInPlaceFromFrameToFrame) {
    const vec3_t a = {0, 0, 0}, b = {256, 0, 0}, c = {0, 256, 0};
    Triangle(a, b, c);
    Frame(100);  // the sprites turn by the view's right vector from the frame before
    drawn.clear();
    Frame(200);
    const std::vector<float> first = drawn;
    ASSERT_FALSE(first.empty());
    drawn.clear();
    Frame(5000);
    EXPECT_EQ(drawn, first);
}

TEST_F(SurfaceSpritesTest, UprightTrianglesGetNoSprites) {
    const vec3_t a = {0, 0, 0}, b = {256, 0, 0}, c = {256, 0, 256};
    Triangle(a, b, c);
    Frame(100);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(SurfaceSpritesTest, AHugeTriangleIsSampledNoFinerThanTheCap) {
    parms.density = 0.001f;  // a step of 1e-6 uncapped: half a trillion candidates
    parms.fadeDist = 100000;
    parms.fadeMax = 200000;
    const vec3_t a = {-40000, -40000, 0}, b = {40000, -40000, 0}, c = {-40000, 40000, 0};
    Triangle(a, b, c);
    Frame(100);
    EXPECT_GT(drawn.size(), 0u);
    EXPECT_LE(drawn.size(), 3u * 4 * 64 * 65 / 2) << "at most the candidates of a step of 1/64";
}

TEST_F(SurfaceSpritesTest, AFrameDrawsAtMost65536Sprites) {
    parms.density = 0.001f;
    parms.fadeDist = 100000;
    parms.fadeMax = 200000;
    const vec3_t a = {-40000, -40000, 0}, b = {40000, -40000, 0}, c = {-40000, 40000, 0};
    for (int i = 0; i < 100; i++)  // about a thousand sprites each
        Triangle(a, b, c);
    Frame(100);
    EXPECT_EQ(drawn.size(), 3u * 4 * 65536);
    drawn.clear();
    Frame(200);
    EXPECT_EQ(drawn.size(), 3u * 4 * 65536) << "the count starts again each frame";
}

TEST_F(SurfaceSpritesTest, FogCoordinatesAreIgnoredInAGroupWithoutFog) {
    const vec3_t a = {0, 0, 0}, b = {256, 0, 0}, c = {0, 256, 0};
    Triangle(a, b, c);
    shader_t unfogged = *tr.defaultShader;
    unfogged.fogPass = FOGPASS_NONE;
    tess.shader = &unfogged;
    tess.fogNum = 1;  // a fog number, but the shader draws no fog pass
    Frame(100);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(draws, 1) << "the sprites alone, no fog pass over them";
    EXPECT_EQ(glState.glStateBits, stage.stateBits);
}

TEST_F(SurfaceSpritesTest, ZoomingFrom90To45DegreesPushesTheFadeOutByTan45OverTan22_5) {
    const vec3_t a = {0, 0, 0}, b = {256, 0, 0}, c = {0, 256, 0};
    Triangle(a, b, c);
    Frame(100);
    EXPECT_FLOAT_EQ(SS_RangeScaleFactor(), 1.0f);
    backEnd.refdef.fov_x = 45;
    Frame(200);
    EXPECT_NEAR(SS_RangeScaleFactor(), 2.4142136f, 1e-4);
}

TEST_F(SurfaceSpritesTest, AFlattenedSpritesRightVectorIsWidthBySineAndHeightByCosineOfItsX) {
    parms.type = 5;  // flattened: the right vector turns with the sprite's x, in degrees
    parms.width = 8;
    parms.height = 20;
    const vec3_t a = {0, 0, 0}, b = {256, 0, 0}, c = {0, 256, 0};
    Triangle(a, b, c);
    Frame(100);
    ASSERT_FALSE(drawn.empty());
    int steep = 0;  // sprites whose right vector is mostly along y, where width and height differ most
    for (size_t i = 0; i + 12 <= drawn.size(); i += 12) {
        const float *bottomRight = &drawn[i], *bottomLeft = &drawn[i + 9];  // corners 0 and 3: loc +- right
        const float x = (bottomRight[0] + bottomLeft[0]) / 2;
        const float rightX = (bottomRight[0] - bottomLeft[0]) / 2, rightY = (bottomRight[1] - bottomLeft[1]) / 2;
        const double angle = x * M_PI / 180;
        // The width may be mirrored (negated); the height never is.
        EXPECT_NEAR(fabs(rightX), 8 * fabs(sin(angle)), 1e-3) << "sprite at x " << x;
        EXPECT_NEAR(rightY, 20 * cos(angle), 1e-3) << "sprite at x " << x;
        if (fabs(cos(angle)) > 0.5)
            steep++;
    }
    EXPECT_GT(steep, 0);
}

}  // namespace
