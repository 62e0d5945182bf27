// Triangle and segment geometry: crossing, touching, apart and coplanar
// triangle pairs in each axis plane and a slanted one, line and segment
// distances. Fixture: triangles and segments written in the test.
#include <gtest/gtest.h>

#include <cmath>

#include "collision/cm_geometry.h"

namespace {

struct Tri {
    vec3_t p[3];
};

// Moves the axes round (x to y, y to z, z to x) `turns` times, so that every
// case also runs in the planes of the other two axes.
Tri Turned(const Tri &t, int turns) {
    Tri out;
    for (int k = 0; k < 3; k++)
        for (int a = 0; a < 3; a++)
            out.p[k][(a + turns) % 3] = t.p[k][a];
    return out;
}

int Intersect(const Tri &v, const Tri &u) { return tri_tri_intersect(v.p[0], v.p[1], v.p[2], u.p[0], u.p[1], u.p[2]); }

// The first triangle lies in the plane z = 0 with its right angle at the origin.
const Tri FLOOR = {{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}};

TEST(TriTri, PairsAcrossAndInThePlane) {
    struct {
        const char *what;
        Tri other;
        int answer;
    } cases[] = {
        {"an upright triangle through its inside", {{{2, 2, -5}, {2, 2, 5}, {6, 2, 0}}}, 1},
        {"the same beside it: both cross the line of the planes, apart", {{{22, 2, -5}, {22, 2, 5}, {26, 2, 0}}}, 0},
        {"the same above it", {{{2, 2, 5}, {2, 2, 15}, {6, 2, 10}}}, 0},
        {"a corner resting on its inside", {{{2, 2, 0}, {2, 2, 5}, {6, 2, 5}}}, 1},
        {"an edge lying across its inside", {{{2, 2, 0}, {6, 2, 0}, {4, 2, 5}}}, 1},
        {"coplanar, inside it", {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}}, 1},
        {"coplanar, holding it", {{{-10, -10, 0}, {40, -10, 0}, {-10, 40, 0}}}, 1},
        {"coplanar, edges crossing", {{{-2, 2, 0}, {20, 2, 0}, {-2, 4, 0}}}, 1},
        {"coplanar, touching at a corner", {{{10, 0, 0}, {20, 0, 0}, {20, 5, 0}}}, 1},
        {"coplanar, apart", {{{20, 20, 0}, {30, 20, 0}, {20, 30, 0}}}, 0},
        {"within the epsilon of the plane, inside", {{{1, 1, 1e-9f}, {2, 1, 1e-9f}, {1, 2, 1e-9f}}}, 1},
        {"just off the plane, inside its outline", {{{1, 1, 0.01f}, {2, 1, 0.01f}, {1, 2, 0.01f}}}, 0},
    };
    for (int turns = 0; turns < 3; turns++)
        for (const auto &c : cases) {
            Tri v = Turned(FLOOR, turns), u = Turned(c.other, turns);
            EXPECT_EQ(Intersect(v, u), c.answer) << c.what << ", axes turned " << turns;
            EXPECT_EQ(Intersect(u, v), c.answer) << c.what << " (swapped), axes turned " << turns;
        }
}

// In the plane x + y + z = 3 no axis is dropped cleanly: the projection must
// still keep the triangles apart or together.
TEST(TriTri, CoplanarInASlantedPlane) {
    Tri big = {{{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}};
    Tri small, moved;
    for (int k = 0; k < 3; k++)
        for (int a = 0; a < 3; a++) {
            small.p[k][a] = 1 + 0.5f * (big.p[k][a] - 1);  // halved about the centre (1, 1, 1)
            moved.p[k][a] = big.p[k][a] + (a == 0 ? 5 : a == 1 ? -5 : 0);
        }
    vec3_t normal = {1, 1, 1};
    EXPECT_EQ(coplanar_tri_tri(normal, big.p[0], big.p[1], big.p[2], small.p[0], small.p[1], small.p[2]), 1);
    EXPECT_EQ(coplanar_tri_tri(normal, big.p[0], big.p[1], big.p[2], moved.p[0], moved.p[1], moved.p[2]), 0);
    EXPECT_EQ(Intersect(big, small), 1);
    EXPECT_EQ(Intersect(big, moved), 0);
}

TEST(Segments, DistanceBetweenTheLines) {
    struct {
        const char *what;
        vec3_t p1, p2, q1, q2;
        float distance;
    } cases[] = {
        {"skew at right angles, the segments themselves farther apart", {0, 0, 0}, {1, 0, 0}, {5, -1, 3}, {5, 1, 3}, 3},
        {"crossing lines", {0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, 0},
        {"skew diagonals", {0, 0, 0}, {1, 1, 0}, {0, 0, 2}, {1, -1, 2}, 2},
        // Parallel lines have no common normal; their distance is still 5.
        {"parallel", {0, 0, 0}, {10, 0, 0}, {2, 5, 0}, {4, 5, 0}, 5},
        {"a segment of no length", {0, 0, 4}, {0, 0, 4}, {0, 0, 0}, {1, 0, 0}, 4},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(LineSegmentDistance(c.p1, c.p2, c.q1, c.q2), c.distance, 1e-4f) << c.what;
}

TEST(Segments, ShortestConnection) {
    struct {
        const char *what;
        vec3_t p1, p2, q1, q2;
        float distance;
        vec3_t close1, close2;
        float tolerance;
    } cases[] = {
        {"skew, closest inside both", {-1, 0, 0}, {1, 0, 0}, {0, -1, 3}, {0, 1, 3}, 3, {0, 0, 0}, {0, 0, 3}, 1e-5f},
        {"between two ends", {0, 0, 0}, {1, 0, 0}, {3, 2, 0}, {3, 5, 0}, sqrtf(8), {1, 0, 0}, {3, 2, 0}, 1e-5f},
        {"parallel, apart along the line",
         {0, 0, 0},
         {1, 0, 0},
         {3, 1, 0},
         {6, 1, 0},
         sqrtf(5),
         {1, 0, 0},
         {3, 1, 0},
         1e-5f},
        // The lines meet at (5, 0, 0), outside q: the end q1 is projected on
        // p, with the cosine of the angle approximated from its normalised
        // dot product d = 5 / sqrt(34) as cos((1 - d) 90 degrees): the foot
        // lies 4.3145 along p and 3.0773 from q1 (by hand).
        {"an end projected on the other segment",
         {0, 0, 0},
         {10, 0, 0},
         {5, 3, 0},
         {5, 8, 0},
         3.0773f,
         {4.3145f, 0, 0},
         {5, 3, 0},
         1e-3f},
    };
    for (const auto &c : cases) {
        vec3_t close1, close2;
        float d = ShortestLineSegBewteen2LineSegs(c.p1, c.p2, c.q1, c.q2, close1, close2);
        EXPECT_NEAR(d, c.distance, c.tolerance) << c.what;
        for (int a = 0; a < 3; a++) {
            EXPECT_NEAR(close1[a], c.close1[a], c.tolerance) << c.what << ", axis " << a;
            EXPECT_NEAR(close2[a], c.close2[a], c.tolerance) << c.what << ", axis " << a;
        }
        EXPECT_NEAR(d,
                    sqrtf((close1[0] - close2[0]) * (close1[0] - close2[0]) +
                          (close1[1] - close2[1]) * (close1[1] - close2[1]) +
                          (close1[2] - close2[2]) * (close1[2] - close2[2])),
                    1e-5f)
            << c.what;
    }
}

}  // namespace
