// Decal fragments: a square projected onto the two-room world's walls, the limits of the caller's buffers, the
// facing and "nomarks" refusals, and the clip of a triangle through one of its vertices.
// Fixture: the two-room world of tr_world_fixture (walls at x = 100 and x = -100), built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_world_fixture.h"

namespace {

class MarksTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        shader = *tr.defaultShader;
        rooms = new TrTwoRooms(&shader);
        rooms->Install();
    }
    void TearDown() override {
        tr.world = nullptr;
        delete rooms;
        RendererTest::TearDown();
    }
    // A 20 x 20 square at x, projected along +x by depth (counter-clockwise seen along the projection).
    int Project(float x, float depth, int maxPoints, int maxFragments, int numPoints = 4) {
        const vec3_t square[4] = {{x, -10, -10}, {x, 10, -10}, {x, 10, 10}, {x, -10, 10}};
        const vec3_t projection = {depth, 0, 0};
        return R_MarkFragments(numPoints, square, projection, maxPoints, points[0], maxFragments, fragments);
    }
    // The (y, z) pairs of one fragment's points, to a tenth (the planes' normals are scaled by a fast
    // inverse square root), sorted.
    std::vector<std::array<float, 2>> Corners(int fragment) const {
        std::vector<std::array<float, 2>> out;
        for (int i = 0; i < fragments[fragment].numPoints; i++) {
            const float *p = points[fragments[fragment].firstPoint + i];
            out.push_back({std::round(p[1] * 10) / 10, std::round(p[2] * 10) / 10});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    shader_t shader;
    TrTwoRooms *rooms = nullptr;
    vec3_t points[64]{};
    markFragment_t fragments[8]{};
};

TEST_F(MarksTest, ASquareOnAWallIsCutByTheWallsTwoTriangles) {
    ASSERT_EQ(Project(90, 20, 64, 8), 2);
    // The wall's triangles meet on the diagonal y = z, which halves the square.
    using Corners2 = std::vector<std::array<float, 2>>;
    EXPECT_EQ(Corners(0), (Corners2{{-10, -10}, {10, -10}, {10, 10}}));
    EXPECT_EQ(Corners(1), (Corners2{{-10, -10}, {-10, 10}, {10, 10}}));
    EXPECT_EQ(fragments[0].firstPoint, 0);
    EXPECT_EQ(fragments[1].firstPoint, 3);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(points[i][0], 100, 0.01) << "on the wall's plane";
}

TEST_F(MarksTest, LimitsAndRefusalsWriteNothingBeyondWhatIsReturned) {
    struct Case {
        const char *name;
        float x, depth;
        int maxPoints, maxFragments, numPoints;
        int expected;
    } cases[] = {
        {"zero projection", 90, 0, 64, 8, 4, 0},
        {"one fragment asked", 90, 20, 64, 1, 4, 1},
        {"no fragment asked", 90, 20, 64, 0, 4, 0},
        {"negative fragments", 90, 20, 64, -3, 4, 0},
        {"no points", 90, 20, 64, 8, 0, 0},
        {"room for one fragment's points", 90, 20, 5, 8, 4, 1},
        {"room for none", 90, 20, 2, 8, 4, 0},
        {"too short to reach the wall", 50, 20, 64, 8, 4, 0},
        {"behind the wall B it faces away", -120, 30, 64, 8, 4, 0},
    };
    for (const Case &c : cases) {
        for (markFragment_t &f : fragments)
            f = {-7, -7};
        points[3][0] = -7;
        EXPECT_EQ(Project(c.x, c.depth, c.maxPoints, c.maxFragments, c.numPoints), c.expected) << c.name;
        for (int i = c.expected; i < 8; i++)
            EXPECT_EQ(fragments[i].firstPoint, -7) << c.name << ": fragment " << i << " written";
        if (c.expected < 2) {
            EXPECT_EQ(points[3][0], -7) << c.name << ": points past the fragments written";
        }
    }
}

TEST_F(MarksTest, NoMarksAndFogSurfacesYieldNoFragments) {
    for (const auto &[surfaceFlags, contentFlags] : {std::pair{0x100000, 0}, std::pair{0x80000, 0}, std::pair{0, 8}}) {
        shader.surfaceFlags = surfaceFlags;
        shader.contentFlags = contentFlags;
        EXPECT_EQ(Project(90, 20, 64, 8), 0) << surfaceFlags << " " << contentFlags;
    }
    shader.surfaceFlags = shader.contentFlags = 0;
    EXPECT_EQ(Project(90, 20, 64, 8), 2) << "the same projection marks a plain wall";
}

TEST_F(MarksTest, AChopThroughAVertexKeepsItOnceAndAddsOneSplit) {
    vec3_t in[64] = {{5, 0, 0}, {10, 5, 0}, {0, 5, 0}};
    vec3_t out[64];
    int numOut = -1;
    const vec3_t normal = {1, 0, 0};
    R_ChopPolyBehindPlane(3, in, &numOut, out, normal, 5, 0.5f);
    ASSERT_EQ(numOut, 3);
    const float expected[3][3] = {{5, 0, 0}, {10, 5, 0}, {5, 5, 0}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(out[i][k], expected[i][k]) << i << "," << k;

    R_ChopPolyBehindPlane(62, in, &numOut, out, normal, 5, 0.5f);
    EXPECT_EQ(numOut, 0) << "62 points are not clipped";
}

}  // namespace
