// The sky: the fast-sky switch, the outer box's texture coordinates at the cube's edges, the cloud grid of a
// three-stage sky with every side visible, and each sky shader's own cloud height.
// Fixture: a sky batch of the twelve triangles of a cube around the eye, and sky records made in the test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

std::vector<std::array<float, 2>> texCoords;
void APIENTRY CaptureTexCoord(const GLfloat *v) { texCoords.push_back({v[0], v[1]}); }

class SkyTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        ygl.TexCoord2fv = CaptureTexCoord;
        texCoords.clear();
        sky = *tr.defaultShader;
        for (int i = 0; i < 3; i++)
            skyStages[i] = tr.defaultShader->stages[0];
        sky.stages = skyStages;
        sky.numStages = 3;
        skyParms.cloudHeight = 512;
        for (image_t *&image : skyParms.outerbox)
            image = tr.whiteImage;
        sky.sky = &skyParms;
        backEnd.viewParms = viewParms_t{};
        backEnd.viewParms.zFar = 1750;  // a box of 1000
        backEnd.refdef.rdflags = 0;
        skyboxportal = 0;
        Cvar_Set("r_showsky", "0");
        backEnd.skyRenderedThisView = 0;
        backEnd.currentEntity = &tr.worldEntity;
    }
    void TearDown() override {
        Cvar_Set("r_fastsky", "0");
        tess.numIndexes = tess.numVertexes = 0;
        memset(tess.xyz, 0, sizeof(tess.xyz));
        RendererTest::TearDown();
    }
    void CubeBatch() {
        RB_BeginSurface(&sky, 0);
        static const int quads[6][4][3] = {
            {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
            {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
            {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
        };
        for (const auto &quad : quads) {
            const int v = tess.numVertexes;
            for (int i = 0; i < 4; i++)
                VectorSet(tess.xyz[v + i], 100.0f * quad[i][0], 100.0f * quad[i][1], 100.0f * quad[i][2]);
            for (int k : {0, 1, 2, 0, 2, 3})
                tess.indexes[tess.numIndexes++] = v + k;
            tess.numVertexes += 4;
        }
    }
    shader_t sky;
    shaderStage_t skyStages[3];
    skyParms_t skyParms{};
};

TEST_F(SkyTest, FastSkyDrawsNothingAtAll) {
    Cvar_Set("r_fastsky", "1");
    CubeBatch();
    fakeGL.Clear();
    RB_StageIteratorSky();
    EXPECT_TRUE(fakeGL.calls.empty());
    EXPECT_EQ(backEnd.skyRenderedThisView, 0);
}

TEST_F(SkyTest, OuterBoxCoordinatesReachExactlyZeroAndOneWithTFlipped) {
    CubeBatch();
    RB_StageIteratorSky();
    // Six sides of eight strips, each of nine columns of two points.
    ASSERT_EQ(texCoords.size(), 6u * 8 * 18);
    EXPECT_EQ(texCoords[0], (std::array<float, 2>{0, 1})) << "the side's bottom-left corner";
    EXPECT_EQ(texCoords[1], (std::array<float, 2>{0, 0.875f}));
    EXPECT_EQ(texCoords[17], (std::array<float, 2>{1, 0.875f}));
    EXPECT_EQ(texCoords[8 * 18 - 1], (std::array<float, 2>{1, 0})) << "the top-right corner";
    EXPECT_EQ(backEnd.skyRenderedThisView, 1);
    EXPECT_EQ(fakeGL.ArgsOf("glDepthRange").front(), "1,1");
    EXPECT_EQ(fakeGL.ArgsOf("glDepthRange").back(), "0,1");
}

TEST_F(SkyTest, AThreeStageSkyBuildsOneCloudGridOfFiveSides) {
    CubeBatch();
    skyParms.outerbox[0] = tr.defaultImage;  // no outer box
    RB_StageIteratorSky();                   // a drop error would end the test here
    EXPECT_TRUE(texCoords.empty());
    EXPECT_EQ(tess.numVertexes, 5 * 81);
    EXPECT_EQ(tess.numIndexes, 5 * 64 * 6);
}

// The cloud layer's s coordinate of a direction, from the ray's meeting with the sphere of radius R + h centred R
// below the eye, solved as a quadratic in double precision.
double CloudS(double x, double y, double z, double h) {
    const double R = 65536, len = std::sqrt(x * x + y * y + z * z);
    x /= len, y /= len, z /= len;
    // |t v + (0, 0, R)|^2 = (R + h)^2  ->  t^2 + 2 R z t - (2 R h + h^2) = 0
    const double t = -R * z + std::sqrt(R * R * z * z + 2 * R * h + h * h);
    return std::acos(t * x / (R + h));
}

TEST_F(SkyTest, EachSkyShaderDrawsItsOwnCloudHeight) {
    R_InitSkyTexCoords(512);
    R_InitSkyTexCoords(4096);  // a second sky shader parsed later
    skyParms.outerbox[0] = nullptr;
    CubeBatch();
    RB_StageIteratorSky();
    // Vertex 0 is side 0's grid point (s, t) = (-1, -1): the direction (1, 1, -1).
    EXPECT_NEAR(tess.texCoords[0][0][0], CloudS(1, 1, -1, 512), 2e-4);
    EXPECT_GT(std::fabs(CloudS(1, 1, -1, 512) - CloudS(1, 1, -1, 4096)), 1e-2) << "the heights tell apart";
}

}  // namespace
