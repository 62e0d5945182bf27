// Bone compression: the pool's quaternion-and-translation form against
// rotations worked out by hand, and the whole-matrix packing's round trip.
// Fixture: compressed bones built in the test from the written format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "skeletal/K2_local.h"

namespace {

void Pack(unsigned char *comp, std::initializer_list<int> values) {
    int i = 0;
    for (int v : values) {
        const unsigned short s = static_cast<unsigned short>(v);
        memcpy(comp + 2 * i++, &s, 2);
    }
}

TEST(MatComp, TheStoredIdentityQuaternionIsTheIdentity) {
    unsigned char comp[14];
    Pack(comp, {3 * 16383, 2 * 16383, 2 * 16383, 2 * 16383, 32768, 32768, 32768});
    float m[3][4];
    MC_UnCompressQuat(m, comp);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_FLOAT_EQ(m[row][col], row == col ? 1.0f : 0.0f) << row << "," << col;
}

TEST(MatComp, AQuarterTurnAboutZAndATranslation) {
    // w = z = sqrt(1/2): x goes to y, y to -x; translation (10.5, -3, 0.25).
    const double h = sqrt(0.5);
    unsigned char comp[14];
    Pack(comp, {static_cast<int>(lround((h + 2) * 16383)), 2 * 16383, 2 * 16383,
                static_cast<int>(lround((h + 2) * 16383)), (512 * 64) + 672, (512 * 64) - 192, (512 * 64) + 16});
    float m[3][4];
    MC_UnCompressQuat(m, comp);
    const float expected[3][4] = {{0, -1, 0, 10.5f}, {1, 0, 0, -3}, {0, 0, 1, 0.25f}};
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_NEAR(m[row][col], expected[row][col], 2.0 / 16383) << row << "," << col;
}

TEST(MatComp, TheWholeMatrixPackingRoundTripsWithinItsSteps) {
    const float in[3][4] = {{0.6f, -0.8f, 0, 100.25f}, {0.8f, 0.6f, 0, -7.5f}, {0, 0, 1, 3}};
    unsigned char comp[24];
    MC_Compress(in, comp);
    float out[3][4];
    MC_UnCompress(out, comp);
    for (int row = 0; row < 3; row++) {
        EXPECT_NEAR(out[row][3], in[row][3], 1.0 / 64);
        for (int col = 0; col < 3; col++)
            EXPECT_NEAR(out[row][col], in[row][col], 16385.0 / 536870912.0);
    }
}

}  // namespace
