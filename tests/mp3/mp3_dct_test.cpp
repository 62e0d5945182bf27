// The nine fast DCT kernels against the DCT-II formula, and the four-slot
// kernels against four calls of the one-slot ones, to the bit. Fixture: seeded
// random rows in each input arrangement, the formula summed in double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mp3/mp3_decoder.h"

namespace {

typedef void (*Kernel)(const float *x, float *c);

enum Arrangement { PLAIN, DUAL, DUAL_MONO };

struct KernelCase {
    const char *name;
    Kernel kernel;
    int n;
    Arrangement input;
};

const KernelCase kKernels[] = {
    {"fdct32", fdct32, 32, PLAIN},
    {"fdct32_dual", fdct32_dual, 32, DUAL},
    {"fdct32_dual_mono", fdct32_dual_mono, 32, DUAL_MONO},
    {"fdct16", fdct16, 16, PLAIN},
    {"fdct16_dual", fdct16_dual, 16, DUAL},
    {"fdct16_dual_mono", fdct16_dual_mono, 16, DUAL_MONO},
    {"fdct8", fdct8, 8, PLAIN},
    {"fdct8_dual", fdct8_dual, 8, DUAL},
    {"fdct8_dual_mono", fdct8_dual_mono, 8, DUAL_MONO},
};

// The coefficient table is built by the synthesis set-up.
void BuildCoefficients() {
    static MP3STREAM scratch;
    MP3STREAM *saved = pMP3Stream;
    pMP3Stream = &scratch;
    sbt_init();
    pMP3Stream = saved;
}

// The kernel's input values s[n] from a row, as the formula reads them.
double Input(const KernelCase &k, const float *x, int n) {
    if (k.n == 16 && n == 15) {
        return 0.0;  // half-rate decoding never fills subband 15
    }
    switch (k.input) {
    case PLAIN:
        return x[n];
    case DUAL:
        return x[2 * n];
    default:
        return 0.5 * (x[2 * n] + x[2 * n + 1]);
    }
}

class Mp3Dct : public testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override { BuildCoefficients(); }
};

TEST_P(Mp3Dct, MatchesTheFormula) {
    const KernelCase &k = GetParam();
    unsigned state = 7;
    for (int trial = 0; trial < 50; trial++) {
        float x[64];
        float magnitude = 0.0f;
        for (float &v : x) {
            state = state * 1664525u + 1013904223u;
            v = (static_cast<int>(state >> 8) % 200001 - 100000) * (trial % 2 ? 1.0f : 0.01f);
            magnitude = std::max(magnitude, std::fabs(v));
        }
        float before[64];
        memcpy(before, x, sizeof(x));
        float c[33];
        for (float &v : c) {
            v = 12345.0f;
        }
        k.kernel(x, c);
        for (int out = 0; out < k.n; out++) {
            double expected = 0.0;
            for (int n = 0; n < k.n; n++) {
                expected += Input(k, x, n) * cos((2 * n + 1) * out * M_PI / (2 * k.n));
            }
            ASSERT_NEAR(c[out], expected, 1e-6 * magnitude * k.n) << k.name << " output " << out;
        }
        EXPECT_EQ(c[k.n], 12345.0f) << k.name << " writes exactly its outputs";
        EXPECT_EQ(memcmp(before, x, sizeof(x)), 0) << k.name << " leaves its input alone";
    }
}

TEST_P(Mp3Dct, UnitImpulses) {
    const KernelCase &k = GetParam();
    const int read = k.n == 16 ? 15 : k.n;
    for (int n = 0; n < read; n++) {
        float x[64] = {};
        if (k.input == PLAIN) {
            x[n] = 1.0f;
        } else {
            x[2 * n] = 1.0f;  // the first channel; a mix halves it
        }
        float c[32];
        k.kernel(x, c);
        const double gain = k.input == DUAL_MONO ? 0.5 : 1.0;
        for (int out = 0; out < k.n; out++) {
            ASSERT_NEAR(c[out], gain * cos((2 * n + 1) * out * M_PI / (2 * k.n)), 1e-6) << k.name << " " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Mp3Dct, testing::ValuesIn(kKernels),
                         [](const testing::TestParamInfo<KernelCase> &info) { return info.param.name; });

TEST(Mp3DctKernels, SixteenPointsIgnoreInputFifteen) {
    BuildCoefficients();
    float x[64] = {};
    float c[16];
    x[15] = 1e6f;
    fdct16(x, c);
    for (float v : c) {
        EXPECT_EQ(v, 0.0f);
    }
    x[15] = 0.0f;
    x[30] = x[31] = 1e6f;
    fdct16_dual(x, c);
    for (float v : c) {
        EXPECT_EQ(v, 0.0f);
    }
    fdct16_dual_mono(x, c);
    for (float v : c) {
        EXPECT_EQ(v, 0.0f);
    }
}

TEST(Mp3DctKernels, ConstantInputAndChannels) {
    BuildCoefficients();
    float x[64];
    for (float &v : x) {
        v = 3.0f;
    }
    float c[32];
    fdct32(x, c);
    EXPECT_NEAR(c[0], 96.0f, 1e-4);
    for (int k = 1; k < 32; k++) {
        EXPECT_NEAR(c[k], 0.0f, 1e-4) << k;
    }
    // Opposite channels mix to nothing; the second channel starts at x + 1.
    for (int n = 0; n < 32; n++) {
        x[2 * n] = static_cast<float>(n * n - 40);
        x[2 * n + 1] = -x[2 * n];
    }
    fdct32_dual_mono(x, c);
    for (float v : c) {
        EXPECT_EQ(v, 0.0f);
    }
    float odd[32];
    float negated[64];
    for (int i = 0; i < 64; i++) {
        negated[i] = -x[i];
    }
    fdct32_dual(x + 1, odd);
    fdct32_dual(negated, c);
    for (int k = 0; k < 32; k++) {
        EXPECT_FLOAT_EQ(odd[k], c[k]) << "the odd entries are the second channel";
    }
}

// The vector path (four slots, one a lane) and the one-slot path give the
// same bits; the rows sit in a block of their exact size, so the sanitizer
// sees any read past the last one.
TEST(Mp3DctKernels, FourSlotsMatchOneByOne) {
    BuildCoefficients();
    struct BatchCase {
        const char *name;
        int stride;
        int ch;
        void (*batch)(const float *x, int stride, float (*c)[32]);
        Kernel single;
    };
    const auto dual0 = [](const float *x, int stride, float(*c)[32]) { fdct32_dual_4(x, 0, stride, c); };
    const auto dual1 = [](const float *x, int stride, float(*c)[32]) { fdct32_dual_4(x, 1, stride, c); };
    const BatchCase cases[] = {
        {"fdct32_4, rows of 32", 32, 0, fdct32_4, fdct32},
        {"fdct32_4, rows of 64", 64, 0, fdct32_4, fdct32},
        {"fdct32_dual_4 first channel", 64, 0, dual0, fdct32_dual},
        {"fdct32_dual_4 second channel", 64, 1, dual1, fdct32_dual},
        {"fdct32_dual_mono_4", 64, 0, fdct32_dual_mono_4, fdct32_dual_mono},
    };
    unsigned state = 11;
    for (const BatchCase &b : cases) {
        for (int trial = 0; trial < 20; trial++) {
            std::vector<float> rows(4 * b.stride);
            for (float &v : rows) {
                state = state * 1664525u + 1013904223u;
                // Magnitudes from 1e-6 to 1e6, so that roundings differ by slot.
                v = static_cast<float>(static_cast<int>(state >> 12) % 2001 - 1000) *
                    std::pow(10.0f, static_cast<float>(static_cast<int>(state % 13) - 6) / 2.0f);
            }
            float batch[4][32];
            b.batch(rows.data(), b.stride, batch);
            for (int k = 0; k < 4; k++) {
                float one[32];
                b.single(rows.data() + k * b.stride + b.ch, one);
                ASSERT_EQ(memcmp(one, batch[k], sizeof(one)), 0) << b.name << " slot " << k;
            }
        }
    }
}

#if MP3_WIDE_SYNTHESIS
// The eight-lane kernel gives each of its two blocks of four slots the bits
// of the four-slot kernel.
TEST(Mp3DctKernels, EightSlotsMatchFourAndFour) {
    if (!mp3_wide_synthesis_available()) {
        GTEST_SKIP() << "the processor has no wide vectors";
    }
    BuildCoefficients();
    unsigned state = 5;
    for (int trial = 0; trial < 20; trial++) {
        std::vector<float> x0(4 * 32), x1(4 * 32);
        for (std::vector<float> *rows : {&x0, &x1}) {
            for (float &v : *rows) {
                state = state * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<int>(state >> 12) % 2001 - 1000) *
                    std::pow(10.0f, static_cast<float>(static_cast<int>(state % 13) - 6) / 2.0f);
            }
        }
        float wide0[4][32], wide1[4][32], four0[4][32], four1[4][32];
        fdct32_4x2_wide(x0.data(), x1.data(), 32, wide0, wide1);
        fdct32_4(x0.data(), 32, four0);
        fdct32_4(x1.data(), 32, four1);
        ASSERT_EQ(memcmp(wide0, four0, sizeof(four0)), 0) << trial;
        ASSERT_EQ(memcmp(wide1, four1, sizeof(four1)), 0) << trial;
    }
}
#endif

// Both channels of two slots in one call give the bits of the one-slot
// kernel on each; rows and results sit in blocks of their exact size.
TEST(Mp3DctKernels, StereoPairMatchesOneByOne) {
    BuildCoefficients();
    unsigned state = 5;
    for (int trial = 0; trial < 20; trial++) {
        std::vector<float> rows(2 * 64);
        for (float &v : rows) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int>(state >> 12) % 2001 - 1000) *
                std::pow(10.0f, static_cast<float>(static_cast<int>(state % 13) - 6) / 2.0f);
        }
        std::vector<float> results[4];
        float *out[4];
        for (int i = 0; i < 4; i++) {
            results[i].assign(32, 0.0f);
            out[i] = results[i].data();
        }
        fdct32_stereo_2(rows.data(), out);
        for (int k = 0; k < 2; k++) {
            for (int ch = 0; ch < 2; ch++) {
                float one[32];
                fdct32_dual(rows.data() + 64 * k + ch, one);
                ASSERT_EQ(memcmp(one, out[2 * k + ch], sizeof(one)), 0) << "slot " << k << " channel " << ch;
            }
        }
    }
}

TEST(Mp3DctKernels, CoefficientTable) {
    BuildCoefficients();
    const float *coef = dct_coef_addr();
    EXPECT_NEAR(coef[0], 0.500603, 1e-6);
    EXPECT_NEAR(coef[15], 10.190008, 1e-5);
    EXPECT_NEAR(coef[30], 0.707107, 1e-6);
}

}  // namespace
