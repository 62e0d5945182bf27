// Vector and angle math: the byte directions against their generator, the
// colour table, angle vectors, vectors, numbers, colours, planes, bounds and
// segments. Fixture: hand-computed values; tools/gen_bytedirs.py for the
// direction table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "common/y_math.h"

namespace {

// Checks the math functions against values worked out by hand, and the direction table also
// against the script that generates it. Each test stands alone: it fills local vectors, calls the
// function and compares, mostly through ExpectVec. Results that go through roots or sines are
// compared within this tolerance, while table entries, small whole numbers and untouched vectors
// are compared exactly.
constexpr float EPS = 1e-5f;

// An eps of 0 demands equal values, which the callers use where no rounding can occur or where a
// vector must be left as it was.
void ExpectVec(const vec3_t actual, float x, float y, float z, float eps = EPS) {
    EXPECT_NEAR(actual[0], x, eps);
    EXPECT_NEAR(actual[1], y, eps);
    EXPECT_NEAR(actual[2], z, eps);
}

}  // namespace

// --- The direction table ----------------------------------------------------------

TEST(ByteDirs, NamedEntriesHoldAtTheirIndices) {
    struct Case {
        int index;
        float x, y, z;
    } cases[] = {
        {0, -0.525731f, 0.0f, 0.850651f}, {1, -0.442863f, 0.238856f, 0.864188f},
        {2, -0.295242f, 0.0f, 0.955423f}, {5, 0.0f, 0.0f, 1.0f},
        {84, 0.0f, 0.0f, -1.0f},          {161, -0.688191f, -0.587785f, -0.425325f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(bytedirs[c.index][0], c.x);
        EXPECT_EQ(bytedirs[c.index][1], c.y);
        EXPECT_EQ(bytedirs[c.index][2], c.z);
    }
}

// For each entry the inner loop finds the distance to its nearest neighbour. The smallest of these
// would be 0 if two entries were equal, and the largest would grow if the sphere had a hole.
TEST(ByteDirs, AllAreDistinctUnitVectorsSpreadEvenly) {
    float closestOverall = 10.0f;
    float farthestNeighbour = 0.0f;
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        EXPECT_NEAR(VectorLength(bytedirs[i]), 1.0f, 2e-6f) << i;
        // Two unit vectors are at most 2 apart, so 10 is above any real distance.
        float closest = 10.0f;
        for (int j = 0; j < NUMVERTEXNORMALS; j++) {
            if (i != j)
                closest = std::fmin(closest, Distance(bytedirs[i], bytedirs[j]));
        }
        closestOverall = std::fmin(closestOverall, closest);
        farthestNeighbour = std::fmax(farthestNeighbour, closest);
    }
    // Nearest neighbours on the grid lie 0.16 to 0.30 apart: no duplicates,
    // no gaps.
    EXPECT_GT(closestOverall, 0.15f);
    EXPECT_LT(farthestNeighbour, 0.31f);
}

TEST(ByteDirs, CommittedTableIsTheGeneratorsOutput) {
    // The fresh output goes into the build directory, so the committed table is never overwritten
    // by the test.
    const std::string generated = std::string(ZARVIK_BINARY_DIR) + "/y_math_bytedirs_check.cpp";
    const std::string command = std::string("python3 ") + ZARVIK_SOURCE_DIR + "/tools/gen_bytedirs.py " + generated;
    ASSERT_EQ(system(command.c_str()), 0);
    auto read = [](const std::string &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string committed = read(std::string(ZARVIK_SOURCE_DIR) + "/common/y_math_bytedirs.cpp");
    // A file that cannot be opened reads as an empty string. Without this check two failed reads
    // would compare as equal.
    EXPECT_FALSE(committed.empty());
    EXPECT_EQ(read(generated), committed);
    remove(generated.c_str());
}

TEST(ByteDirs, DirToByteAndBack) {
    const vec3_t down = {0.0f, 0.0f, -1.0f};
    // DirToByte picks the entry with the largest dot product. The search starts from 0.0 and index
    // 0, so null and the zero vector both end at 0.
    EXPECT_EQ(DirToByte(down), 84);
    const vec3_t up = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(DirToByte(up), 5);
    EXPECT_EQ(DirToByte(nullptr), 0);
    EXPECT_EQ(DirToByte(vec3_origin), 0);  // no product beats 0.0
    for (int i = 0; i < NUMVERTEXNORMALS; i++)
        EXPECT_EQ(DirToByte(bytedirs[i]), i);

    // A direction between table entries goes to its nearest one.
    vec3_t near = {0.01f, 0.02f, 0.99f};
    VectorNormalize(near);
    EXPECT_EQ(DirToByte(near), 5);

    vec3_t dir;
    ByteToDir(84, dir);
    ExpectVec(dir, 0, 0, -1, 0);
    // Valid indices are 0 to 161, and anything else gives the zero vector. The 9s show that the
    // output is really written and not left alone.
    for (int outside : {-1, 162, 255, -200}) {
        VectorSet(dir, 9, 9, 9);
        ByteToDir(outside, dir);
        ExpectVec(dir, 0, 0, 0, 0);
    }
}

TEST(ColorTable, EscapesSelectTheListedColours) {
    // The first ten rows are opaque colours; the last six are zero in all four parts, alpha
    // included.
    const float expected[16][4] = {
        {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},    {1, 1, 0, 1},          {0, 0, 1, 1}, {0, 1, 1, 1},
        {1, 0, 1, 1}, {1, 1, 1, 1}, {1, 0.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, {0, 0, 0, 0},
        {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},    {0, 0, 0, 0},
    };
    EXPECT_EQ(memcmp(g_color_table, expected, sizeof(expected)), 0);
}

// --- Angles ---------------------------------------------------------------------

TEST(Angles, AngleVectorsOfYaw90) {
    // Angles are pitch, yaw and roll in degrees. A yaw of 90 turns forward from +x to +y, and
    // right from -y to +x.
    const vec3_t angles = {0, 90, 0};
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    ExpectVec(forward, 0, 1, 0);
    ExpectVec(right, 1, 0, 0);
    ExpectVec(up, 0, 0, 1);
}

TEST(Angles, AngleVectorsTableAndNullOutputs) {
    struct Case {
        vec3_t angles;
        vec3_t forward, right, up;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}},  // pitch down
        {{0, 0, 90}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  // rolled right
        {{-45, 180, 0}, {-0.707107f, 0, 0.707107f}, {0, 1, 0}, {0.707107f, 0, 0.707107f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
        vec3_t forward, right, up;
        AngleVectors(c.angles, forward, right, up);
        ExpectVec(forward, c.forward[0], c.forward[1], c.forward[2]);
        ExpectVec(right, c.right[0], c.right[1], c.right[2]);
        ExpectVec(up, c.up[0], c.up[1], c.up[2]);
        // Each output may be null when the caller does not need it, and the others must not change
        // because of that.
        vec3_t onlyUp;
        AngleVectors(c.angles, nullptr, nullptr, onlyUp);
        ExpectVec(onlyUp, c.up[0], c.up[1], c.up[2]);
        vec3_t onlyForward;
        AngleVectors(c.angles, onlyForward, nullptr, nullptr);
        ExpectVec(onlyForward, c.forward[0], c.forward[1], c.forward[2]);
    }
}

TEST(Angles, Vectoangles) {
    // The pitch comes out as the negative of an angle from 0 up to 360. Straight up is 90 and
    // gives -90, while {1, 0, -1} is -45, wrapped to 315, and gives -315. The zero vector has no
    // upward part, so it is treated like straight down and gives -270.
    struct Case {
        vec3_t v;
        vec3_t angles;
    } cases[] = {
        {{0, 0, 5}, {-90, 0, 0}},   {{0, 0, -5}, {-270, 0, 0}}, {{0, -1, 0}, {0, 270, 0}},
        {{0, 1, 0}, {0, 90, 0}},    {{1, 0, -1}, {-315, 0, 0}}, {{1, 0, 1}, {-45, 0, 0}},
        {{-1, -1, 0}, {0, 225, 0}}, {{1, 0, 0}, {0, 0, 0}},     {{0, 0, 0}, {-270, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v[0] << " " << c.v[1] << " " << c.v[2]);
        vec3_t angles;
        vectoangles(c.v, angles);
        ExpectVec(angles, c.angles[0], c.angles[1], c.angles[2], 1e-4f);
    }
}

TEST(Angles, AnglesRoundTripThroughForward) {
    // The start pitch is negative on purpose: a pitch of 30 would come back as -330, the same
    // direction under another number.
    const vec3_t start = {-30, 135, 0};
    vec3_t forward, angles;
    AngleVectors(start, forward, nullptr, nullptr);
    vectoangles(forward, angles);
    EXPECT_NEAR(angles[0], -30.0f, 1e-3f);
    EXPECT_NEAR(angles[1], 135.0f, 1e-3f);
}

// --- Vectors --------------------------------------------------------------------------

TEST(Vectors, NormalizeLeavesTinyVectorsAlone) {
    vec3_t v = {3, 0, 4};
    EXPECT_FLOAT_EQ(VectorNormalize(v), 5.0f);
    ExpectVec(v, 0.6f, 0, 0.8f);
    // The length is still returned for a vector this short, but the division is skipped.
    vec3_t tiny = {0.00005f, 0, 0};
    EXPECT_FLOAT_EQ(VectorNormalize(tiny), 0.00005f);
    ExpectVec(tiny, 0.00005f, 0, 0, 0);
    vec3_t out;
    const vec3_t in = {0, -2, 0};
    EXPECT_FLOAT_EQ(VectorNormalize2(in, out), 2.0f);
    ExpectVec(out, 0, -1, 0, 0);
}

TEST(Vectors, BasicsAndCross) {
    const vec3_t a = {1, 2, 3}, b = {4, 5, 6};
    vec3_t out;
    EXPECT_FLOAT_EQ(DotProduct(a, b), 32.0f);
    CrossProduct(a, b, out);
    ExpectVec(out, -3, 6, -3, 0);
    // VectorMA adds a scaled vector, 1 + 2 * 4 = 9 in x. VectorAdvance goes a fraction of the way
    // from a to b instead, 1 + 0.5 * (4 - 1) = 2.5.
    VectorMA(a, 2, b, out);
    ExpectVec(out, 9, 12, 15, 0);
    VectorAdvance(a, 0.5f, b, out);
    ExpectVec(out, 2.5f, 3.5f, 4.5f, 0);
    EXPECT_FLOAT_EQ(DistanceSquared(a, b), 27.0f);
    // The horizontal forms leave z out: 9 + 9 = 18, where all three axes give 27.
    EXPECT_FLOAT_EQ(DistanceHorizontalSquared(a, b), 18.0f);
    EXPECT_FLOAT_EQ(DistanceHorizontal(a, b), std::sqrt(18.0f));
    EXPECT_TRUE(VectorCompare(a, a));
    EXPECT_FALSE(VectorCompare(a, b));
}

TEST(Vectors, PerpendicularAndNormalVectors) {
    struct Case {
        vec3_t src;
        vec3_t expected;  // the projected axis, normalised
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}},  // y is taken: z is not below 1, x is not below y's 0
        {{1, 0, 0}, {0, 0, 1}},  // z is taken first of the zero components
    };
    for (const Case &c : cases) {
        vec3_t dst;
        PerpendicularVector(dst, c.src);
        ExpectVec(dst, c.expected[0], c.expected[1], c.expected[2]);
    }
    // All components are equal, so the choice depends on the order of the scan. Projecting the z
    // axis leaves a z part of 1 - 1/3 before normalising; taking x or y would leave -1/3, which
    // the last check would catch.
    vec3_t diagonal = {1, 1, 1};
    VectorNormalize(diagonal);
    vec3_t dst;
    PerpendicularVector(dst, diagonal);
    EXPECT_NEAR(DotProduct(dst, diagonal), 0.0f, EPS);
    EXPECT_NEAR(VectorLength(dst), 1.0f, EPS);
    EXPECT_GT(dst[2], 0.0f);  // from the z axis: no component is below the first one seen

    // The forward vector already has length 1, as 0.36 + 0.64 = 1.
    vec3_t forward = {0.6f, 0, 0.8f}, right, up;
    MakeNormalVectors(forward, right, up);
    EXPECT_NEAR(DotProduct(forward, right), 0.0f, EPS);
    EXPECT_NEAR(DotProduct(forward, up), 0.0f, EPS);
    EXPECT_NEAR(DotProduct(right, up), 0.0f, EPS);
    EXPECT_NEAR(VectorLength(right), 1.0f, EPS);
    EXPECT_NEAR(VectorLength(up), 1.0f, EPS);
}

TEST(Vectors, RotationAndProjection) {
    const vec3_t zAxis = {0, 0, 1};
    const vec3_t x = {1, 0, 0};
    vec3_t dst;
    RotatePointAroundVector(dst, zAxis, x, 90);
    ExpectVec(dst, 0, 1, 0);  // right-handed
    RotatePointAroundVector(dst, zAxis, x, -90);
    ExpectVec(dst, 0, -1, 0);
    RotatePointAroundVector(dst, zAxis, x, 180);
    ExpectVec(dst, -1, 0, 0);
    // A point on the axis stays where it is and keeps its length of 2.
    const vec3_t onAxis = {0, 0, 2};
    RotatePointAroundVector(dst, zAxis, onAxis, 37);
    ExpectVec(dst, 0, 0, 2);

    const vec3_t p = {3, 4, 5};
    // The plane passes through the origin, so the point loses its part along the normal: 5 in z.
    ProjectPointOnPlane(dst, p, zAxis);
    ExpectVec(dst, 3, 4, 0);

    // The caller provides axis[0] and the call fills the other two. axis[1] is perpendicular to
    // it, turned by the angle, and axis[2] is the cross product of the first two, which gives -x
    // at 0 degrees.
    vec3_t axis[3] = {{0, 0, 1}};
    RotateAroundDirection(axis, 0);
    ExpectVec(axis[1], 0, 1, 0);
    ExpectVec(axis[2], -1, 0, 0);
    RotateAroundDirection(axis, 90);
    ExpectVec(axis[1], -1, 0, 0);
    ExpectVec(axis[2], 0, -1, 0);

    // A tilted axis: the result stays orthonormal and turns by the angle.
    const vec3_t tilted = {0.48f, 0.6f, 0.64f};
    const vec3_t p0 = {1, 0, 0};
    vec3_t turned;
    RotatePointAroundVector(turned, tilted, p0, 360);
    ExpectVec(turned, 1, 0, 0);
    RotatePointAroundVector(turned, tilted, p0, 120);
    EXPECT_NEAR(VectorLength(turned), 1.0f, EPS);
    EXPECT_NEAR(DotProduct(turned, tilted), DotProduct(p0, tilted), EPS);
}

TEST(Vectors, MatrixMultiply) {
    const float a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // This matrix swaps the first two columns and doubles the third, turning the row 1 2 3 into 2
    // 1 6. The opposite order of factors would begin with 4 5 6, so the test fixes the order too.
    const float b[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 2}};
    float out[3][3];
    MatrixMultiply(a, b, out);
    const float expected[3][3] = {{2, 1, 6}, {5, 4, 12}, {8, 7, 18}};
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
}

TEST(Vectors, DotProductNormalize) {
    // Both inputs are normalised first, so the lengths 10 and 3 * sqrt(2) drop out and the cosine
    // of 45 degrees remains. A zero vector gives 0 instead of a division by zero.
    const vec3_t a = {10, 0, 0}, b = {3, 3, 0}, zero = {0, 0, 0};
    EXPECT_NEAR(DotProductNormalize(a, b), std::sqrt(0.5f), EPS);
    EXPECT_EQ(DotProductNormalize(a, zero), 0.0f);
}

// --- Numbers ----------------------------------------------------------------------------

TEST(Numbers, ClampsAndPowers) {
    // Values outside the range stop at its nearer end and do not wrap; -129 is the first one below
    // the char range.
    EXPECT_EQ(ClampShort(40000), 32767);
    EXPECT_EQ(ClampShort(-40000), -32768);
    EXPECT_EQ(ClampShort(-5), -5);
    EXPECT_EQ(ClampChar(200), 127);
    EXPECT_EQ(ClampChar(-129), -128);
    EXPECT_EQ(ClampChar(12), 12);
    EXPECT_EQ(Y_powf(2, 0), 2.0f);
    EXPECT_EQ(Y_powf(2, 1), 2.0f);
    EXPECT_EQ(Y_powf(2, 10), 1024.0f);
    EXPECT_EQ(Y_fabs(-2.5f), 2.5f);
}

TEST(Numbers, Log2) {
    // The result is rounded down: 1023 lies between 512 and 1024 and gives 9. Zero and negative
    // numbers have no logarithm and give 0.
    struct Case {
        int v, log;
    } cases[] = {{0, 0},    {1, 0},     {2, 1},           {3, 1},  {4, 2},
                 {1023, 9}, {1024, 10}, {0x7fffffff, 30}, {-1, 0}, {INT32_MIN, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(Y_log2(c.v), c.log) << c.v;
}

TEST(Numbers, RsqrtWithinTwoTenthsOfAPercent) {
    // The result is an approximation, so the allowed error is relative: 0.2 percent of the exact
    // value, from tiny inputs up to almost the largest float.
    for (float x : {1e-6f, 0.01f, 0.25f, 1.0f, 2.0f, 3.0f, 10.0f, 123.456f, 1e4f, 1e8f, 3.4e38f}) {
        float exact = 1.0f / std::sqrt(x);
        EXPECT_NEAR(Y_rsqrt(x), exact, exact * 0.002f) << x;
    }
    // A fine sweep over four doublings catches an error peak between the chosen values. ASSERT
    // stops at the first miss, so a bad result does not print hundreds of lines.
    for (float x = 0.5f; x < 8.0f; x += 0.01f) {
        float exact = 1.0f / std::sqrt(x);
        ASSERT_NEAR(Y_rsqrt(x), exact, exact * 0.002f) << x;
    }
}

TEST(Numbers, ExponentialRandomIsPositiveWithTheMean) {
    // The fixed seed makes the draws repeatable.
    srand(7);
    double sum = 0;
    for (int i = 0; i < 20000; i++) {
        float r = erandom(3.0f);
        ASSERT_GE(r, 0.0f);
        // An infinite value would pass the check above, so it is tested separately.
        ASSERT_TRUE(std::isfinite(r));
        sum += r;
    }
    // An exponential distribution spreads as widely as its mean, so the average of 20000 draws
    // strays by about 3 / 141 = 0.02. The margin of 0.15 is about seven times that.
    EXPECT_NEAR(sum / 20000, 3.0, 0.15);
}

TEST(Colors, BytesAndNormalize) {
    unsigned word = ColorBytes3(1.0f, 0.5f, 0.0f);
    byte bytes[4];
    // The word is read back byte by byte because the order in memory is what counts: red first,
    // then green, blue and alpha. ColorBytes3 leaves the fourth byte 0.
    memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 127);  // 127.5 truncated
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0);
    word = ColorBytes4(0, 0, 1.0f, 0.2f);
    memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[2], 255);
    // 0.2 * 255 = 51.
    EXPECT_EQ(bytes[3], 51);
    word = ColorBytes4(2.0f, -0.5f, 1.5f, 1.01f);  // outside 0 .. 1 saturates instead of wrapping
    memcpy(bytes, &word, 4);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 255);

    // Each part is divided by the largest one, 0.4, so 0.2 becomes 0.5 and 0.1 becomes 0.25. Black
    // would divide by zero, so it is written out as zeros; starting o at 1 shows that the write
    // happens.
    const vec3_t in = {0.2f, 0.4f, 0.1f};
    vec3_t out;
    NormalizeColor(in, out);
    ExpectVec(out, 0.5f, 1.0f, 0.25f);
    const vec3_t black = {0, 0, 0};
    vec3_t o = {1, 1, 1};
    NormalizeColor(black, o);
    ExpectVec(o, 0, 0, 0, 0);
}

// --- Planes and bounds ---------------------------------------------------------------------

TEST(Planes, PlaneTypeForNormal) {
    struct Case {
        vec3_t normal;
        int type;
    } cases[] = {
        {{1, 0, 0}, PLANE_X},
        {{0, 1, 0}, PLANE_Y},
        {{0, 0, 1}, PLANE_Z},
        {{0, -1, 0}, PLANE_NON_AXIAL},  // only +1.0 counts
        {{-1, 0, 0}, PLANE_NON_AXIAL},
        {{0.6f, 0.8f, 0}, PLANE_NON_AXIAL},
        {{0.9999999f, 0, 0}, PLANE_NON_AXIAL},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaneTypeForNormal(c.normal), c.type) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
}

TEST(Planes, FromPoints) {
    vec4_t plane;
    // The normal is the cross product of c - a and b - a, here x cross y = +z, so points that run
    // clockwise seen from the front give a normal towards the viewer. The distance is a point's
    // product with the normal, 5.
    const vec3_t a = {0, 0, 5}, b = {0, 1, 5}, c = {1, 0, 5};
    EXPECT_TRUE(PlaneFromPoints(plane, a, b, c));
    ExpectVec(plane, 0, 0, 1);
    EXPECT_FLOAT_EQ(plane[3], 5.0f);
    // These three points lie on one line, so the cross product is zero and no plane exists.
    const vec3_t d = {2, 2, 2}, e = {3, 3, 3}, f = {5, 5, 5};
    EXPECT_FALSE(PlaneFromPoints(plane, d, e, f));
    // Nearly collinear: the cross product is too short to give a unit normal.
    const vec3_t g = {0, 0, 0}, h = {1, 0, 0}, k = {2, 0.00001f, 0};
    EXPECT_FALSE(PlaneFromPoints(plane, g, h, k));
}

TEST(Planes, BoxOnPlaneSide) {
    const vec3_t mins = {-1, -1, -1}, maxs = {1, 1, 1};
    // Side 1 is in front, 2 behind and 3 means the plane cuts the box. For the normal {0.6, 0.8,
    // 0} the corners reach from -1.4 to 1.4, so distance 1.5 leaves the box behind, 1.3 cuts it
    // and -1.5 leaves it in front. A box that touches the plane from behind counts as behind.
    struct Case {
        vec3_t normal;
        float dist;
        int side;
    } cases[] = {
        {{1, 0, 0}, -1, 1},  // touching from the front counts as front
        {{1, 0, 0}, -2, 1},
        {{1, 0, 0}, 1, 2},
        {{1, 0, 0}, 0, 3},
        {{0, 0, 1}, 5, 2},
        {{0, -1, 0}, 0.5f, 3},
        {{0.6f, 0.8f, 0}, 1.5f, 2},  // the farthest corner reaches 1.4
        {{0.6f, 0.8f, 0}, 1.3f, 3},
        {{0.6f, 0.8f, 0}, -1.5f, 1},
        {{-0.6f, -0.8f, 0}, -1.5f, 1},
        {{-0.6f, 0.8f, 0}, 1.3f, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal[0] << " " << c.normal[1] << " " << c.normal[2] << " @ " << c.dist);
        cplane_s plane = {};
        VectorCopy(c.normal, plane.normal);
        plane.dist = c.dist;
        // The type and the sign bits must both match the normal before BoxOnPlaneSide is called:
        // it goes by the type for axial planes and picks the two corners to measure by the sign
        // bits.
        plane.type = static_cast<byte>(PlaneTypeForNormal(plane.normal));
        SetPlaneSignbits(&plane);
        EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &plane), c.side);
    }
}

TEST(Planes, SignBits) {
    cplane_s plane = {{-1, 0.5f, -0.1f}, 0, 0, 0, {}};
    SetPlaneSignbits(&plane);
    // Each negative component sets a bit: x gives 1 and z gives 4.
    EXPECT_EQ(plane.signbits, 5);
    // Bad sign bits measure both corners as 0.
    plane.type = PLANE_NON_AXIAL;
    plane.signbits = 9;
    // Three components allow sign bits 0 to 7, so 9 selects no corners. Measured properly, this
    // box reaches from -17 to -1 along the normal and would be behind a plane at 0; with both
    // corners taken as 0 it counts as in front, and a distance of 0.5 puts it behind.
    const vec3_t mins = {10, 10, 10}, maxs = {20, 20, 20};
    plane.dist = 0;
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &plane), 1);
    plane.dist = 0.5f;
    EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &plane), 2);
}

TEST(Bounds, RadiusAndClear) {
    const vec3_t mins = {-3, -1, -10}, maxs = {2, 4, 5};
    // The radius reaches the farthest corner, taking the larger size on each axis: 3, 4 and 10.
    EXPECT_FLOAT_EQ(RadiusFromBounds(mins, maxs), std::sqrt(9.0f + 16.0f + 100.0f));
    vec3_t a, b;
    // The cleared bounds are inside out, with mins far above maxs, so the first point added to
    // them replaces both.
    ClearBounds(a, b);
    ExpectVec(a, 131072, 131072, 131072, 0);
    ExpectVec(b, -131072, -131072, -131072, 0);
}

// --- Line segments ---------------------------------------------------------------------------

TEST(Segments, ClosestPointAndDistance) {
    const vec3_t start = {0, 0, 0}, end = {10, 0, 0};
    // The return value is 1 just when the point was worked out between the ends. It is 0 when an
    // end is used, and also for a point that already lies on the segment, although the closest
    // point is then right as well.
    struct Case {
        vec3_t from;
        int inside;
        vec3_t closest;
        float distance;
    } cases[] = {
        {{-5, 3, 0}, 0, {0, 0, 0}, std::sqrt(34.0f)},   // behind the start
        {{15, 3, 0}, 0, {10, 0, 0}, std::sqrt(34.0f)},  // beyond the end
        {{4, 0, 0}, 0, {4, 0, 0}, 0.0f},                // on the segment: the point itself
        {{12, 0, 0}, 0, {10, 0, 0}, 2.0f},              // on the line past the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from[0] << " " << c.from[1]);
        vec3_t result;
        EXPECT_EQ(G_FindClosestPointOnLineSegment(start, end, c.from, result), c.inside);
        ExpectVec(result, c.closest[0], c.closest[1], c.closest[2]);
        EXPECT_NEAR(G_PointDistFromLineSegment(start, end, c.from), c.distance, 1e-4f);
    }

    // Between the ends the point comes from the approximated cosine.
    const vec3_t from = {5, 5, 0};
    vec3_t result;
    EXPECT_EQ(G_FindClosestPointOnLineSegment(start, end, from, result), 1);
    float d2 = std::sqrt(0.5f);
    float along = std::sqrt(50.0f) * std::cos(static_cast<float>((1.0f - d2) * 90.0 * Y_PI / 180.0));
    ExpectVec(result, 10.0f - along, 0, 0, 1e-4f);
    // The distance is measured to that approximated point, so it is about 5.18 and not 5.
    EXPECT_NEAR(G_PointDistFromLineSegment(start, end, from), Distance(from, result), 1e-4f);
}
