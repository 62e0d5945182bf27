// Bone compression: the pool's quaternion-and-translation form against
// rotations worked out by hand and against the format's float formula to the
// bit, and the whole-matrix packing's round trip.
// Fixture: compressed bones built in the test from the written format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "skeletal/K2_local.h"

namespace {

// Feeds hand-built compressed bones to the decoders and compares the resulting 3x4 matrices with
// known rotations, with the float formula bit for bit, and with the input of a compress and
// decompress pass. Pack writes 16-bit values in host byte order, seven to a pool bone: w, x, y, z,
// then the translation. A quaternion part q is stored as (q + 2) * 16383 and a translation t as (t
// + 512) * 64.
void Pack(unsigned char *comp, std::initializer_list<int> values) {
    int i = 0;
    for (int v : values) {
        const unsigned short s = static_cast<unsigned short>(v);
        memcpy(comp + 2 * i++, &s, 2);
    }
}

TEST(MatComp, TheStoredIdentityQuaternionIsTheIdentity) {
    unsigned char comp[14];
    // 3 * 16383 decodes to 3 - 2 = 1 for w, 2 * 16383 to 0 for x, y and z, and 32768 to 32768 / 64
    // - 512 = 0.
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
    // sqrt(1/2) is stored as 44351, which decodes to about 0.70714. The offsets from 512 * 64 are
    // 10.5, -3 and 0.25 times 64.
    Pack(comp, {static_cast<int>(lround((h + 2) * 16383)), 2 * 16383, 2 * 16383,
                static_cast<int>(lround((h + 2) * 16383)), (512 * 64) + 672, (512 * 64) - 192, (512 * 64) + 16});
    float m[3][4];
    MC_UnCompressQuat(m, comp);
    const float expected[3][4] = {{0, -1, 0, 10.5f}, {1, 0, 0, -3}, {0, 0, 1, 0.25f}};
    // Rounding moves w and z by up to half a step of 1/16383, which moves an entry by up to about
    // 1.42 steps, so two steps are allowed.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_NEAR(m[row][col], expected[row][col], 2.0 / 16383) << row << "," << col;
}

TEST(MatComp, EveryStoredValueDecodesToTheBitAsTheFloatFormulaGivesIt) {
    // The format's formula in plain float steps, left to right, against the
    // decoder, over the ends and middle of the coding and a spread between.
    const int picks[] = {0, 1, 16383, 32765, 32766, 32767, 49149, 65534, 65535};
    auto check = [](const unsigned short c[7]) {
        unsigned char comp[14];
        memcpy(comp, c, sizeof(comp));
        const float w = c[0] / 16383.0f - 2.0f, x = c[1] / 16383.0f - 2.0f;
        const float y = c[2] / 16383.0f - 2.0f, z = c[3] / 16383.0f - 2.0f;
        // The order of the subtractions matters: 1 - 2yy is rounded before 2zz comes off, and
        // summing the two products first could change the last bit.
        const float expected[3][4] = {{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * w * z,
                                       2.0f * x * z + 2.0f * w * y, c[4] / 64.0f - 512.0f},
                                      {2.0f * x * y + 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z,
                                       2.0f * y * z - 2.0f * w * x, c[5] / 64.0f - 512.0f},
                                      {2.0f * x * z - 2.0f * w * y, 2.0f * y * z + 2.0f * w * x,
                                       1.0f - 2.0f * x * x - 2.0f * y * y, c[6] / 64.0f - 512.0f}};
        float m[3][4];
        MC_UnCompressQuat(m, comp);
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 4; col++)
                if (memcmp(&m[row][col], &expected[row][col], sizeof(float)))
                    return ::testing::AssertionFailure() << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " "
                                                         << c[4] << ": entry " << row << "," << col;
        return ::testing::AssertionSuccess();
    };
    unsigned short c[7];
    for (int a : picks)
        for (int b : picks)
            for (int d : picks) {
                c[0] = static_cast<unsigned short>(a), c[1] = static_cast<unsigned short>(b);
                c[2] = static_cast<unsigned short>(d), c[3] = static_cast<unsigned short>(65535 - a);
                c[4] = static_cast<unsigned short>(b), c[5] = static_cast<unsigned short>(d);
                c[6] = static_cast<unsigned short>(a);
                ASSERT_TRUE(check(c));
            }
    unsigned state = 12345;
    for (int i = 0; i < 20000; i++) {
        for (unsigned short &v : c) {
            // Unsigned overflow wraps, so the fixed seed gives the same values on each run. The
            // upper half is taken because the low bits of such a generator repeat after short
            // periods.
            state = state * 1664525u + 1013904223u;
            v = static_cast<unsigned short>(state >> 16);
        }
        ASSERT_TRUE(check(c));
    }
}

TEST(MatComp, TheWholeMatrixPackingRoundTripsWithinItsSteps) {
    const float in[3][4] = {{0.6f, -0.8f, 0, 100.25f}, {0.8f, 0.6f, 0, -7.5f}, {0, 0, 1, 3}};
    unsigned char comp[24];
    MC_Compress(in, comp);
    float out[3][4];
    MC_UnCompress(out, comp);
    for (int row = 0; row < 3; row++) {
        EXPECT_NEAR(out[row][3], in[row][3], 1.0 / 64);
        // The bound is 2^-15 + 2^-29, about 0.0000305.
        for (int col = 0; col < 3; col++)
            EXPECT_NEAR(out[row][col], in[row][col], 16385.0 / 536870912.0);
    }
}

}  // namespace
