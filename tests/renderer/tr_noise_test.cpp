// The noise tables and lookups: fixed seed, ranges, lattice values, linear blends, negative wrap, time noise.
// Fixture: none; expected values are built from the tables by the lattice formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "renderer/tr_noise.h"
#include "tests/renderer/support/tr_image_fixture.h"

namespace {

// Builds the table index from the inside out: d picks a permutation entry, c is added and looked
// up, then b, then a. Each & 255 wraps the index, so -1 counts as 255 and 256 as 0.
float Lattice(int a, int b, int c, int d) {
    const int *p = s_noise_perm;
    return s_noise_table[p[(a + p[(b + p[(c + p[d & 255]) & 255]) & 255]) & 255]];
}

class NoiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The imports come first because R_NoiseInit reads the frame time through them to reseed
        // the generator.
        TrInstallImports();
        R_NoiseInit();
    }
};

TEST_F(NoiseTest, TwoStartsGiveIdenticalTables) {
    float table[NOISE_SIZE];
    int perm[NOISE_SIZE];
    memcpy(table, s_noise_table, sizeof(table));
    memcpy(perm, s_noise_perm, sizeof(perm));
    // Moves the generator on, so equal tables prove that R_NoiseInit sets its own seed.
    for (int i = 0; i < 1000; i++)
        rand();
    R_NoiseInit();
    EXPECT_EQ(memcmp(table, s_noise_table, sizeof(table)), 0);
    EXPECT_EQ(memcmp(perm, s_noise_perm, sizeof(perm)), 0);
}

TEST_F(NoiseTest, TablesHoldTheirRangesAndAreNotFlat) {
    // Each starts at the far end of the range, so the first entry replaces it. The last two checks
    // reject a table of equal values, which the range checks would pass.
    float lowest = 1, highest = -1;
    for (int i = 0; i < NOISE_SIZE; i++) {
        EXPECT_GE(s_noise_table[i], -1.0f);
        EXPECT_LT(s_noise_table[i], 1.0f);
        EXPECT_GE(s_noise_perm[i], 0);
        EXPECT_LE(s_noise_perm[i], 255);
        lowest = std::min(lowest, s_noise_table[i]);
        highest = std::max(highest, s_noise_table[i]);
    }
    EXPECT_LT(lowest, -0.5f);
    EXPECT_GT(highest, 0.5f);
}

TEST_F(NoiseTest, GeneratorIsReseededAfterwards) {
    srand(1001);
    int seeded = rand();
    R_NoiseInit();
    srand(4321);  // the frame time the fixture's import reports
    int reseeded = rand();
    // Must leave the generator as srand(4321) does, so the next number equals the one drawn above.
    R_NoiseInit();
    EXPECT_EQ(rand(), reseeded);
    EXPECT_NE(seeded, reseeded);
}

TEST_F(NoiseTest, LatticePointsAndBlends) {
    struct Case {
        float x, y, z, t;
        float expected;
    };
    // Whole coordinates give one table value, others a weighted mean: -0.5 lies half way between
    // 255 and 0, and 2.25 takes three quarters of 2 and one quarter of 3. Two halves at once
    // average four points.
    const Case cases[] = {
        {0, 0, 0, 0, Lattice(0, 0, 0, 0)},
        {0, 0, 0, 7, Lattice(0, 0, 0, 7)},
        {3, 1, 4, 1, Lattice(3, 1, 4, 1)},
        {-1, 0, 0, 0, Lattice(255, 0, 0, 0)},
        {0, -3, 0, 0, Lattice(0, 253, 0, 0)},
        {256, 0, 0, 512, Lattice(0, 0, 0, 0)},
        {0.5f, 0, 0, 0, (Lattice(0, 0, 0, 0) + Lattice(1, 0, 0, 0)) / 2},
        {-0.5f, 0, 0, 0, (Lattice(255, 0, 0, 0) + Lattice(0, 0, 0, 0)) / 2},
        {0, 0, 0, 2.25f, Lattice(0, 0, 0, 2) * 0.75f + Lattice(0, 0, 0, 3) * 0.25f},
        {1, 0.5f, 0, 0.5f, (Lattice(1, 0, 0, 0) + Lattice(1, 1, 0, 0) + Lattice(1, 0, 0, 1) + Lattice(1, 1, 0, 1)) / 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z << " " << c.t);
        EXPECT_NEAR(R_NoiseGet4f(c.x, c.y, c.z, c.t), c.expected, 1e-6f);
    }
}

TEST_F(NoiseTest, TimeNoiseIsTableThroughPermPlusOne) {
    // The argument wraps at 256, and the added 1 moves the table's range from [-1, 1) to [0, 2).
    for (int t : {0, 1, 200, 255}) {
        EXPECT_FLOAT_EQ(GetNoiseTime(t), s_noise_table[s_noise_perm[t]] + 1);
        EXPECT_FLOAT_EQ(GetNoiseTime(t + 256), GetNoiseTime(t));
    }
    EXPECT_FLOAT_EQ(GetNoiseTime(-1), GetNoiseTime(255));
}

}  // namespace
