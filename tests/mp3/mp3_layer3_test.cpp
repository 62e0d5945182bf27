// Layer III set-up, dequantisation, stereo and hybrid stages, the bit
// reservoir across mid-stream starts and estimate skips, streams decoded in
// turns, and broken frames. Fixture: lame files of sox signals and their
// frames, and fields written bit by bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mp3/mp3_layer3.h"
#include "tests/mp3/support/mp3_fixtures.h"
#include "tests/mp3/support/mp3_lame.h"

namespace {

const char kBright[] = "3 sine 300 sine 2500 sine 5000 tremolo 5 40";
const char kTones[] = "3 sine 440 sine 1250 tremolo 3 60";
// Sharp edges, which lame codes as short blocks (it ignores --allshort).
const char kTransients[] = "3 square 8";

// A four-byte layer III header: id, bit-rate index, sampling index, mode.
MP3HEADER Header(int id, int bitrate_index, int sampling, int mode, int sync_kind = 1) {
    // The second byte holds the rest of the sync, the id, layer bits 01 for layer III and a set
    // last bit for no check word. Id 1 gives 0xFB, id 0 gives 0xF3, and id 0 with sync kind 2
    // gives 0xE3, the MPEG-2.5 form.
    const byte bytes[4] = {0xFF, static_cast<byte>((sync_kind == 1 ? 0xF0 : 0xE0) | (id << 3) | (1 << 1) | 1),
                           static_cast<byte>((bitrate_index << 4) | (sampling << 2)), static_cast<byte>(mode << 6)};
    MP3HEADER h;
    // An ASSERT macro returns without a value, so it does not compile in a function that returns a
    // header; a bad header is reported here and the test goes on.
    EXPECT_GT(head_info(bytes, 4, &h), 0);
    return h;
}

// Prepares the one global stream that the stage tests below use directly. Clearing it first keeps
// overlap, reservoir and limits of an earlier test from leaking in, and the pointer is set before
// the set-up call because that call is given no stream of its own.
int SetUpLayer3(const MP3HEADER &h, int reduction, int convert, int freq_limit) {
    memset(&_MP3Stream, 0, sizeof(_MP3Stream));
    pMP3Stream = &_MP3Stream;
    return audio_decode_init(&h, 417, reduction, convert, freq_limit);
}

std::vector<byte> LameFile(const std::string &name, const char *signal, int rate, int channels,
                           const std::string &options) {
    const std::string path = Mp3Lame(name, signal, rate, channels, options);
    // An empty vector stands for a failed encoding, so callers assert that it is not empty before
    // they use the file.
    return path.empty() ? std::vector<byte>() : Mp3ReadFile(path);
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave only the helper and the test would run on. The do-while makes it one statement.
#define NEED_TOOLS()                                                            \
    do {                                                                        \
        const std::string missing = Mp3MissingTools({"sox", "lame", "mpg123"}); \
        if (!missing.empty()) {                                                 \
            GTEST_SKIP() << missing;                                            \
        }                                                                       \
    } while (0)

// Frames decoded one call each from a stream set up for the whole file.
std::vector<std::vector<byte>> DecodeFrames(MP3STREAM *stream, const std::vector<byte> &file, int rate, int stereo,
                                            int skip_estimated = 0) {
    std::vector<std::vector<byte>> frames;
    const char *error = C_MP3Stream_DecodeInit(stream, file.data(), static_cast<int>(file.size()), rate, 16, stereo);
    EXPECT_STREQ(error, nullptr);
    if (error) {
        return frames;
    }
    // The first skip_estimated calls ask only for an estimate, but their byte counts are stored
    // like the others. Entry i of the result is therefore frame i in either mode, although the
    // contents of estimated entries carry no meaning.
    for (int i = 0;; i++) {
        const int produced = C_MP3Stream_Decode(stream, i < skip_estimated);
        if (produced == 0) {
            break;
        }
        // The bytes are copied out at once, as the next call works on the same stream.
        frames.emplace_back(stream->pcm, stream->pcm + produced);
    }
    return frames;
}

TEST(Mp3Layer3Setup, LimitsAndRoutines) {
    struct SetupCase {
        const char *what;
        MP3HEADER header;
        int reduction;
        int convert;
        int freq_limit;
        int subbands;
        int line_limit;
        int gain_offset;
        XFORM_FUNCTION xform;
        int out_bytes;
    };
    // The line limit is normally 18 lines for each subband: 31 * 18 = 558 and 6 * 18 = 108. Output
    // bytes are samples times channels times width: 1152 * 2 * 2 = 4608 at full rate, and 288 * 2
    // * 1 = 576 at quarter rate in 8 bits. The mono mix lowers the gain by 4 steps, a factor of
    // 2^(-4/4) = 1/2, so that the sum of two channels keeps its level.
    const SetupCase cases[] = {
        {"44.1 kHz stereo", Header(1, 9, 0, 0), 0, 0, 24000, 31, 558, 0, Xform_dual, 4608},
        {"4 kHz limit", Header(1, 9, 0, 0), 0, 0, 4000, 6, 108, 0, Xform_dual, 4608},
        {"half rate", Header(1, 9, 0, 1), 1, 0, 24000, 15, 270, 0, Xform_dual, 2304},
        {"quarter rate, 8-bit", Header(1, 9, 0, 1), 2, 8, 24000, 8, 144, 0, Xform_dual, 576},
        {"stereo mixed to mono", Header(1, 9, 0, 1), 0, 1, 24000, 31, 558, -4, Xform_dual_mono, 2304},
        {"mono asked for as mono", Header(1, 9, 0, 3), 0, 1, 24000, 31, 558, 0, Xform_mono, 2304},
        {"right only", Header(1, 9, 0, 0), 0, 3, 24000, 31, 558, 0, Xform_dual_right, 2304},
        {"22.05 kHz: band 21 and 8 lines", Header(0, 8, 0, 3), 0, 0, 24000, 31, 530, 0, Xform_mono, 1152},
        {"8 kHz", Header(0, 2, 2, 3, 2), 0, 0, 24000, 31, 558, 0, Xform_mono, 1152},
    };
    for (const SetupCase &c : cases) {
        ASSERT_EQ(SetUpLayer3(c.header, c.reduction, c.convert, c.freq_limit), 1) << c.what;
        const mp3LayerIII_t &l3 = _MP3Stream.l3;
        EXPECT_EQ(_MP3Stream.limit_entries, c.subbands) << c.what;
        EXPECT_EQ(l3.line_limit, c.line_limit) << c.what;
        EXPECT_EQ(l3.gain_offset, c.gain_offset) << c.what;
        EXPECT_EQ(l3.xform_routine, c.xform) << c.what;
        EXPECT_EQ(_MP3Stream.out_bytes, c.out_bytes) << c.what;
    }
    // The 8 kHz bands of MPEG-2.5.
    ASSERT_EQ(SetUpLayer3(Header(0, 2, 2, 3, 2), 0, 0, 24000), 1);
    // The first index picks long bands (0) or short bands (1). Short ends count the lines of all
    // three windows together, hence 3 * 160.
    EXPECT_EQ(_MP3Stream.l3.band_end[0][16], 566);
    EXPECT_EQ(_MP3Stream.l3.band_end[1][8], 3 * 160);
    EXPECT_EQ(_MP3Stream.l3.mixed_long_bands, 6);
    MP3DECINFO info;
    // The reported rate comes from the latest set-up, so this must follow the 8 kHz one.
    audio_decode_info(&info);
    EXPECT_EQ(info.samprate, 8000);
}

// The Huffman stage hands dequantisation each line as sign * |v|^(4/3).
float Power(double v) { return static_cast<float>(std::copysign(std::fabs(v) * std::cbrt(std::fabs(v)), v)); }

TEST(Mp3Layer3Dequant, GainsAndPowers) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    struct DequantCase {
        int gain;
        double value;
        double expected;
    };
    const double power = 8206.0 * std::cbrt(8206.0);
    // Each expected value is sign * |v|^(4/3) * 2^((gain - 210) / 4) * 32768. Gain 206 is four
    // steps down and halves the result; gain 150 is sixty steps down, 2^-15, which cancels the
    // 32768 and leaves the bare power.
    const DequantCase cases[] = {
        {210, 1.0, 32768.0},
        {206, 1.0, 16384.0},
        {210, -2.0, -32768.0 * std::cbrt(2.0) * 2.0},
        {210, -31.0, -32768.0 * std::cbrt(31.0) * 31.0},
        {210, 32.0, 32768.0 * std::cbrt(32.0) * 32.0},
        {210, 8206.0, power * 32768.0},  // 15 + 8191 through linbits 13
        {150, -8206.0, -power},
    };
    for (const DequantCase &c : cases) {
        float x[576] = {};
        x[0] = Power(c.value);
        grInfo_t g = {};
        g.global_gain = c.gain;
        scaleFactors_t s = {};
        cbInfo_t cb;
        // The count of lines goes in and comes back through the same variable, because short
        // blocks can change it when their lines are reordered.
        int n = 2;
        dequant(x, &n, &s, &g, &cb, 8);
        EXPECT_NEAR(x[0], c.expected, std::fabs(c.expected) * 1e-6) << "gain " << c.gain << " value " << c.value;
        EXPECT_EQ(cb.top_band, 0);
        EXPECT_EQ(n, 2) << "a long block keeps its count";
    }
}

// The power table the Huffman stage reads covers every magnitude a line can
// have, to single precision of the formula.
TEST(Mp3Layer3Dequant, PowerTable) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    // The magnitudes include both ends of the table, 0 and 8206, and neighbours around 16 and 32.
    // The comparison is exact, so the table must hold the same floats that Power computes.
    for (int k : {0, 1, 2, 15, 16, 31, 32, 33, 1000, 8206}) {
        EXPECT_EQ(look_pow43[k], Power(k)) << k;
    }
}

// Short lines arrive window by window and must leave with the three windows side by side: line j
// of window w moves from 4w + j to 3j + w. Window 1's lower gain marks its lines, so they can be
// found again at 1, 4, 7 and 10 after starting at 4 to 7.
TEST(Mp3Layer3Dequant, ShortBlocksAreInterleaved) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    float x[576] = {};
    // Band 0 is 4 lines wide at 44.1 kHz: window w's line j arrives at 4w + j.
    for (int w = 0; w < 3; w++) {
        for (int j = 0; j < 4; j++) {
            x[4 * w + j] = 1.0f;
        }
    }
    // This zero is at index 11 before and after the reordering, since 4 * 2 + 3 = 3 * 3 + 2.
    x[4 * 2 + 3] = 0.0f;
    grInfo_t g = {};
    g.global_gain = 210;
    g.block_type = 2;
    g.window_switching_flag = 1;
    // One step of subblock gain is worth eight steps of global gain: 2^(-8/4) = 1/4, which takes
    // 32768 to 8192.
    g.subblock_gain[1] = 1;  // window 1 at a quarter
    scaleFactors_t s = {};
    cbInfo_t cb;
    int n = 12;
    dequant(x, &n, &s, &g, &cb, 8);
    for (int j = 0; j < 4; j++) {
        EXPECT_FLOAT_EQ(x[3 * j], 32768.0f);
        EXPECT_FLOAT_EQ(x[3 * j + 1], 8192.0f);
        EXPECT_FLOAT_EQ(x[3 * j + 2], j == 3 ? 0.0f : 32768.0f);
    }
    // The count covers whole bands across the windows: 3 windows of 4 lines are 12.
    EXPECT_EQ(n, 12);
    EXPECT_EQ(cb.band_kind, 1);
    EXPECT_EQ(cb.top_band, 0);
}

TEST(Mp3Layer3Dequant, MixedBlocksKeepTheirLongPart) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    float x[576] = {};
    for (int i = 0; i < 36; i++) {
        x[i] = 1.0f;  // long bands 0 to 7
    }
    // Short band 3 (4 lines a window at 44.1 kHz) from line 36, window by window.
    for (int j = 0; j < 12; j++) {
        // The integer division gives windows 0, 1 and 2 the magnitudes 1, 2 and 3, so each output
        // line shows which window it came from.
        x[36 + j] = Power(j / 4 + 1);
    }
    grInfo_t g = {};
    g.global_gain = 210;
    g.block_type = 2;
    g.window_switching_flag = 1;
    g.mixed_block_flag = 1;
    scaleFactors_t s = {};
    s.l[7] = 2;  // long band 7 at half
    cbInfo_t cb;
    int n = 48;
    dequant(x, &n, &s, &g, &cb, 8);
    EXPECT_FLOAT_EQ(x[0], 32768.0f);
    EXPECT_FLOAT_EQ(x[35], 16384.0f) << "long band 7 keeps its own scale factor";
    for (int j = 0; j < 4; j++) {
        for (int w = 0; w < 3; w++) {
            EXPECT_FLOAT_EQ(x[36 + 3 * j + w], static_cast<float>(32768.0 * (w + 1) * std::cbrt(w + 1.0)))
                << "line " << j << " of window " << w;
        }
    }
    EXPECT_EQ(cb.long_count, 8);
    EXPECT_EQ(cb.short_start, 3);
    EXPECT_EQ(cb.top_band, 3);
    EXPECT_EQ(n, 48);
}

TEST(Mp3Layer3Stereo, IntensityPositions) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 1), 0, 0, 24000), 1);
    struct IntensityCase {
        int position;
        int ms;
        float left;
        float right;
    };
    // The intensity ratio is the tangent of position * 15 degrees, and the channels get t / (1 +
    // t) and 1 / (1 + t). Position 3 is 45 degrees, so each side gets one half; position 0 gives
    // all to the right and position 6, where the tangent has no bound, all to the left. Under
    // mid/side both factors are multiplied by the square root of 2.
    const double t3 = std::tan(3 * M_PI / 12);
    const IntensityCase cases[] = {
        {0, 0, 0.0f, 1.0f},
        {3, 0, static_cast<float>(t3 / (1 + t3)), static_cast<float>(1 / (1 + t3))},
        {6, 0, 1.0f, 0.0f},
        {7, 0, 1.0f, 0.0f},   // illegal: no intensity coding
        {9, 0, 1.0f, 0.0f},   // above 7 counts as 7
        {15, 1, 1.0f, 1.0f},  // illegal under mid/side: left copied
        {0, 1, 0.0f, static_cast<float>(M_SQRT2)},
    };
    for (const IntensityCase &c : cases) {
        // The first index is the channel, and the middle one is chosen by the second argument of
        // the call. The array is static to stay off the stack, so it keeps the previous case's
        // values and has to be cleared each time.
        static float x[2][2][576];
        memset(x, 0, sizeof(x));
        for (int i = 0; i < 576; i++) {
            x[0][0][i] = 1.0f;
        }
        x[1][0][0] = 5.0f;  // the right channel's last non-zero band is band 0
        scaleFactors_t s = {};
        for (int band = 0; band < 22; band++) {
            s.l[band] = c.position;
        }
        cbInfo_t cb[2] = {};
        // The stage learns from top_band where the right channel's own data end, and works on the
        // bands above it. It must agree with the samples, here the single value in band 0.
        cb[1].top_band = 0;
        is_process_MPEG1(x, 0, &s, cb, 576, c.ms);
        // A band's end is the first line of the next band, so entry 0 is where band 1 starts and
        // entry 20 is where band 21 starts. One line before the latter is the last line of band
        // 20.
        const int band1 = _MP3Stream.l3.band_end[0][0];
        const int band21 = _MP3Stream.l3.band_end[0][20];
        EXPECT_NEAR(x[0][0][band1], c.left, 1e-6) << "position " << c.position;
        EXPECT_NEAR(x[1][0][band1], c.right, 1e-6) << "position " << c.position;
        EXPECT_NEAR(x[0][0][band21 - 1], c.left, 1e-6) << "band 20";
        EXPECT_FLOAT_EQ(x[0][0][band21], 1.0f) << "band 21 is never processed";
        EXPECT_FLOAT_EQ(x[1][0][band21], 0.0f) << "band 21 is never processed";
        EXPECT_FLOAT_EQ(x[1][0][0], 5.0f) << "bands up to the right channel's last one keep their values";
    }
}

TEST(Mp3Layer3Stereo, AllZeroRightChannelIsIntensityCodedFromBandZero) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 1), 0, 0, 24000), 1);
    static float x[2][2][576];
    memset(x, 0, sizeof(x));
    x[0][0][0] = 2.0f;
    scaleFactors_t s = {};  // position 0: everything to the right
    cbInfo_t cb[2] = {};
    // A top band of -1 means the channel has no non-zero band at all; 0 would leave band 0
    // unprocessed, as in the test above.
    cb[1].top_band = -1;
    is_process_MPEG1(x, 0, &s, cb, 576, 0);
    EXPECT_FLOAT_EQ(x[0][0][0], 0.0f);
    EXPECT_FLOAT_EQ(x[1][0][0], 2.0f);
}

TEST(Mp3Layer3Stereo, LowerSamplingFrequencyIntensityPositions) {
    ASSERT_EQ(SetUpLayer3(Header(0, 8, 0, 1), 0, 0, 24000), 1);
    const float k = static_cast<float>(std::pow(2.0, -0.25));  // intensity_scale 0
    struct PositionCase {
        int position;  // of a 2-bit scale factor
        float left;
        float right;
    };
    // Odd positions weaken the left channel and even ones the right, by a power of k that grows
    // with the position: 1 gives k on the left, 2 gives k on the right. Position 3 is the largest
    // a 2-bit field can hold, which marks the band as not intensity coded, so the left stays 1 and
    // the right stays 0.
    const PositionCase cases[] = {{0, 1.0f, 1.0f}, {1, k, 1.0f}, {2, 1.0f, k}, {3, 1.0f, 0.0f}};
    for (const PositionCase &c : cases) {
        static float x[2][2][576];
        memset(x, 0, sizeof(x));
        for (int i = 0; i < 576; i++) {
            x[0][1][i] = 1.0f;
        }
        scaleFactors_t s = {};
        for (int band = 0; band < 22; band++) {
            s.l[band] = c.position;
        }
        // The first list is the number of bands in each group and the second their bit widths: all
        // 21 bands are in one group of 2-bit factors. The width matters because it decides which
        // position counts as illegal.
        const isSfInfo_t is = {{21, 0, 0}, {2, 0, 0}, 0};
        cbInfo_t cb[2] = {};
        cb[1].top_band = -1;
        // The second argument is 1 here, so the samples are set and read at middle index 1, while
        // the MPEG-1 tests use index 0.
        is_process_MPEG2(x, 1, &s, cb, &is, 576, 0);
        EXPECT_FLOAT_EQ(x[0][1][0], c.left) << "position " << c.position;
        EXPECT_FLOAT_EQ(x[1][1][0], c.right) << "position " << c.position;
        EXPECT_FLOAT_EQ(x[1][1][_MP3Stream.l3.band_end[0][20]], 0.0f) << "band 21 is never processed";
    }
}

// The four-subband transform (one subband a vector lane) and the one-subband
// transform give the same bits, over magnitudes from 1e-6 to 1e6.
TEST(Mp3Layer3Hybrid, FourSubbandsMatchOneByOne) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    unsigned state = 5;
    for (int trial = 0; trial < 50; trial++) {
        std::vector<float> four(72);
        for (float &v : four) {
            state = state * 1664525u + 1013904223u;
            // A whole number from -1000 to 1000 is scaled by 10 to a power from -3 to 3 in half
            // steps. Large and small values thus meet in one subband, where a different order of
            // additions would change the rounding.
            v = static_cast<float>(static_cast<int>(state >> 12) % 2001 - 1000) *
                std::pow(10.0f, static_cast<float>(static_cast<int>(state % 13) - 6) / 2.0f);
        }
        std::vector<float> one = four;
        imdct18_4(four.data());
        for (int k = 0; k < 4; k++) {
            imdct18(one.data() + 18 * k);
        }
        // Comparing memory is stricter than comparing floats: even a zero of the other sign would
        // fail.
        ASSERT_EQ(memcmp(one.data(), four.data(), 72 * sizeof(float)), 0) << "trial " << trial;
    }
}

// Both transforms are checked against the defining sum, whose angle is pi * (2n + 1) * (2k + 1) /
// 4N. N is 18 for long blocks, giving 72, and 6 for each short window, giving 24.
TEST(Mp3Layer3Hybrid, TransformsAreDctIv) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    float x[18], y[18];
    for (int n = 0; n < 18; n++) {
        x[n] = y[n] = static_cast<float>((n * 7919) % 23 - 11);
    }
    imdct18(y);
    for (int k = 0; k < 18; k++) {
        double sum = 0.0;
        for (int n = 0; n < 18; n++) {
            sum += x[n] * std::cos(M_PI * (2 * n + 1) * (2 * k + 1) / 72.0);
        }
        EXPECT_NEAR(y[k], sum, 1e-4) << "output " << k;
    }
    // The long transform works in place and has overwritten y, so the input is restored before the
    // short one.
    for (int n = 0; n < 18; n++) {
        y[n] = x[n];
    }
    imdct6_3(y);
    for (int w = 0; w < 3; w++) {
        for (int k = 0; k < 6; k++) {
            double sum = 0.0;
            for (int n = 0; n < 6; n++) {
                // Input lines have the windows side by side, as dequantisation leaves them, at 3n
                // + w. The output is grouped by window, at 6w + k.
                sum += x[3 * n + w] * std::cos(M_PI * (2 * n + 1) * (2 * k + 1) / 24.0);
            }
            EXPECT_NEAR(y[6 * w + k], sum, 1e-4) << "window " << w << " output " << k;
        }
    }
}

// Shows what each array means to the hybrid stage: x brings the spectrum and takes away the
// overlap for the next granule, prev is the overlap of the previous one, and y receives time
// samples with the 32 subbands of a slot next to each other. With a zero spectrum the output is
// the old overlap alone.
TEST(Mp3Layer3Hybrid, ZeroGranuleOutputsTheOverlap) {
    ASSERT_EQ(SetUpLayer3(Header(1, 9, 0, 3), 0, 0, 24000), 1);
    static float x[576], prev[576], y[576];
    for (int i = 0; i < 576; i++) {
        x[i] = 0.0f;
        prev[i] = static_cast<float>((i * 37) % 101 - 50);
        // The filler differs from every overlap value, so a position the stage fails to write
        // shows up.
        y[i] = 99.0f;
    }
    EXPECT_EQ(hybrid(x, prev, y, 0, 0, 0, 576), 576);
    for (int sb = 0; sb < 32; sb++) {
        for (int t = 0; t < 18; t++) {
            // The overlap is stored subband by subband and the output slot by slot, so sample t of
            // subband sb moves from 18 * sb + t to 32 * t + sb. The signs are unchanged, as
            // inverting odd subbands is FreqInvert's task.
            EXPECT_EQ(y[32 * t + sb], sb < 32 ? prev[18 * sb + t] : 0.0f);
            EXPECT_EQ(x[18 * sb + t], 0.0f) << "the new overlap is silent";
        }
    }
    // Subbands without data or overlap are cleared for the synthesis.
    for (int i = 0; i < 576; i++) {
        y[i] = 99.0f;
    }
    // x is all zero by now and serves as spectrum and overlap alike. A count of 36 is two
    // subbands, so subbands 3 and 31 lie beyond the data and must still lose the filler.
    hybrid(x, x, y, 0, 0, 0, 36);
    EXPECT_EQ(y[32 * 5 + 3], 0.0f);
    EXPECT_EQ(y[32 * 17 + 31], 0.0f);
}

TEST(Mp3Layer3Hybrid, FreqInvertNegatesOddSubbandsAtOddSlots) {
    static float y[576];
    for (float &v : y) {
        v = 1.0f;
    }
    // The index is 32 * slot + subband. The count of 18 lines names only subband 0, yet the odd
    // one beside it may hold aliased data; subband 3 is left alone.
    FreqInvert(y, 18);  // one subband of data still inverts subband 1
    EXPECT_EQ(y[32 * 1 + 1], -1.0f);
    EXPECT_EQ(y[32 * 2 + 1], 1.0f);
    EXPECT_EQ(y[32 * 1 + 0], 1.0f);
    EXPECT_EQ(y[32 * 1 + 3], 1.0f) << "beyond the data";
}

// Goertzel power of one frequency in a mono 16-bit signal.
double TonePower(const std::vector<short> &s, double frequency, int rate) {
    const double w = 2 * M_PI * frequency / rate;
    double s1 = 0, s2 = 0;
    for (short v : s) {
        const double s0 = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Dividing by the squared length makes the result independent of duration: a sine of amplitude
    // A gives about A * A / 4, so a power of 1e6 is an amplitude of about 2000.
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (s.size() * static_cast<double>(s.size()));
}

TEST(Mp3Layer3Decode, FrequencyLimitKeepsTheLowSubbands) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_two_tones", "2 sine 1000 sine 10000", 44100, 1, "-m m -b 128");
    ASSERT_FALSE(file.empty());
    MP3HEADER h;
    int offset = 0;
    const int frame_bytes = head_info3(file.data(), static_cast<int>(file.size()), &h, &offset);
    // A subband at 44.1 kHz is about 689 Hz wide, so 4000 Hz needs 4000 / 689 = 5.8, rounded up to
    // 6 subbands. They end near 4134 Hz, which keeps the 1000 Hz tone and drops the 10000 Hz one.
    ASSERT_EQ(SetUpLayer3(h, 0, 0, 4000), 1);
    EXPECT_EQ(_MP3Stream.limit_entries, 6);
    EXPECT_EQ(_MP3Stream.l3.line_limit, 108);
    (void)frame_bytes;
    std::vector<short> out;
    for (size_t pos : Mp3FrameOffsets(file)) {
        short pcm[1152];
        // Frames go in file order without a gap, as later frames take bits from the reservoir that
        // earlier ones filled and overlap with their last granule. The last argument is the end of
        // the data.
        const MP3INOUT r = audio_decode(file.data() + pos, pcm, file.data() + file.size());
        ASSERT_EQ(r.out_bytes, 2304);
        out.insert(out.end(), pcm, pcm + 1152);
    }
    const double low = TonePower(out, 1000, 44100);
    const double high = TonePower(out, 10000, 44100);
    EXPECT_GT(low, 1e6);
    EXPECT_LT(high, low * 1e-6) << "nothing above the six subbands";
}

TEST(Mp3Layer3Decode, MidStreamStartGivesSilenceThenTheStream) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_reservoir", kBright, 44100, 2, "-m j -b 96");
    ASSERT_FALSE(file.empty());
    const std::vector<size_t> frames = Mp3FrameOffsets(file);
    ASSERT_GT(frames.size(), 60u);
    static MP3STREAM whole, late;
    const std::vector<std::vector<byte>> reference = DecodeFrames(&whole, file, 44100, 1);
    ASSERT_EQ(reference.size(), frames.size());

    // Start at a frame whose main data begin in earlier frames.
    size_t start = 40;
    for (; start < frames.size(); start++) {
        const byte *f = file.data() + frames[start];
        // Without a check word the side information follows the 4 header bytes and opens with the
        // 9-bit main_data_begin: all of byte 4 and the top bit of byte 5. Zero would mean a frame
        // that needs nothing before it, which could not show the missing reservoir.
        if (((f[4] << 1) | (f[5] >> 7)) != 0) {
            break;
        }
    }
    ASSERT_LT(start, frames.size() - 10);
    const std::vector<byte> tail(file.begin() + frames[start], file.end());
    const std::vector<std::vector<byte>> decoded = DecodeFrames(&late, tail, 44100, 1);
    ASSERT_EQ(decoded.size(), frames.size() - start);
    EXPECT_EQ(decoded[0], std::vector<byte>(4608, 0)) << "full-length silence";
    size_t first_audio = 1;
    while (first_audio < decoded.size() && decoded[first_audio] == std::vector<byte>(4608, 0)) {
        first_audio++;
    }
    // The pointer reaches back at most 511 bytes, and a frame at 96 kbit/s and 44.1 kHz is about
    // 313 bytes long, so a few frames fill the reservoir and the silence must end soon.
    ASSERT_LT(first_audio, 4u);
    // One frame later the overlap and the synthesis history have caught up.
    for (size_t i = first_audio + 1; i < decoded.size(); i++) {
        EXPECT_EQ(decoded[i], reference[start + i]) << "frame " << start + i;
    }
}

TEST(Mp3Layer3Decode, EstimateModeMeasuresAndKeepsTheReservoir) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_reservoir", kBright, 44100, 2, "-m j -b 96");
    ASSERT_FALSE(file.empty());
    int estimated = -1;
    ASSERT_EQ(C_MP3_GetUnpackedSize(file.data(), static_cast<int>(file.size()), &estimated, 1), nullptr);
    // The extra bytes carry a pattern that shows whether decoding writes past the size that was
    // estimated.
    std::vector<byte> pcm(estimated + 16, 0xAB);
    int written = -1;
    ASSERT_EQ(C_MP3_UnpackRawPCM(file.data(), static_cast<int>(file.size()), &written, pcm.data(), 1), nullptr);
    EXPECT_EQ(written, estimated);
    EXPECT_EQ(pcm[estimated], 0xAB);

    static MP3STREAM whole, skipped;
    const std::vector<std::vector<byte>> reference = DecodeFrames(&whole, file, 44100, 1);
    const std::vector<std::vector<byte>> decoded = DecodeFrames(&skipped, file, 44100, 1, 50);
    ASSERT_EQ(decoded.size(), reference.size());
    // Estimated frames count towards the total just as decoded ones do, so a caller can rely on it
    // as a position after a skip.
    EXPECT_EQ(skipped.bytes_out_total, whole.bytes_out_total);
    // After the skip, the first frame's overlap and history are missing; the
    // reservoir is not, so the second is exact.
    for (size_t i = 52; i < decoded.size(); i++) {
        EXPECT_EQ(decoded[i], reference[i]) << "frame " << i;
    }
}

TEST(Mp3Layer3Decode, EightBitOutputIsTheHighByte) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_reservoir", kBright, 44100, 2, "-m j -b 96");
    ASSERT_FALSE(file.empty());
    for (int stereo : {1, 0}) {
        const std::vector<short> wide = Mp3AsSamples(Mp3DecodeStream(file, 22050, 16, stereo));
        const std::vector<byte> narrow = Mp3DecodeStream(file, 22050, 8, stereo);
        // The narrow output has one byte a sample, so its byte count equals the number of 16-bit
        // samples.
        ASSERT_EQ(narrow.size(), wide.size());
        ASSERT_GT(narrow.size(), 10000u);
        EXPECT_EQ(narrow[0], 128) << "the info frame is silent";
        for (size_t i = 0; i < narrow.size(); i++) {
            // 8-bit output is unsigned with silence at 128, so the sign bit of the high byte is
            // flipped: 0 becomes 128 and -256, whose high byte is 0xFF, becomes 127. The shift
            // rounds down, not toward zero.
            ASSERT_EQ(narrow[i], ((wide[i] >> 8) ^ 0x80) & 0xFF) << "sample " << i;
        }
    }
}

TEST(Mp3Layer3Decode, StreamsDecodedInTurnsMatchEachAlone) {
    NEED_TOOLS();
    const std::vector<byte> a = LameFile("l3u_turns_short", kTransients, 44100, 2, "-m j -b 128");
    const std::vector<byte> b = LameFile("l3u_turns_lsf", kTones, 22050, 1, "-m m -b 32");
    const std::vector<byte> c = LameFile("l3u_turns_mix", kBright, 44100, 2, "-m s -b 160");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    struct Turn {
        const std::vector<byte> *file;
        int rate;
        int stereo;
    };
    // The three differ in what could leak from one to another: block types, sampling frequency and
    // its tables, rate reduction, channel count and the mono mix.
    const Turn turns[] = {{&a, 44100, 1}, {&b, 11025, 1}, {&c, 44100, 0}};
    static MP3STREAM alone[3], together[3];
    std::vector<std::vector<byte>> expected[3], got[3];
    for (int i = 0; i < 3; i++) {
        for (const std::vector<byte> &frame : DecodeFrames(&alone[i], *turns[i].file, turns[i].rate, turns[i].stereo)) {
            expected[i].insert(expected[i].end(), frame);
        }
        // All three streams are set up before any of them decodes, so each set-up must also
        // survive those after it.
        ASSERT_EQ(C_MP3Stream_DecodeInit(&together[i], turns[i].file->data(), static_cast<int>(turns[i].file->size()),
                                         turns[i].rate, 16, turns[i].stereo),
                  nullptr);
    }
    // The streams differ in length, so the round goes on until none of them gives output. A stream
    // that has ended is called again and must keep returning 0.
    for (bool any = true; any;) {
        any = false;
        for (int i = 0; i < 3; i++) {
            const int produced = C_MP3Stream_Decode(&together[i], 0);
            if (produced > 0) {
                got[i].emplace_back(together[i].pcm, together[i].pcm + produced);
                any = true;
            }
        }
    }
    for (int i = 0; i < 3; i++) {
        ASSERT_GT(expected[i].size(), 20u);
        EXPECT_EQ(got[i], expected[i]) << "stream " << i;
        // Each stream call has to leave the pointer at the global stream, which the stage tests
        // work on.
        EXPECT_EQ(pMP3Stream, &_MP3Stream);
    }
}

// Bits of a frame, most significant first from bit 0 of the first byte.
void PutBits(byte *frame, int bit, int width, unsigned value) {
    // Bits are cleared as well as set, so the old field is fully replaced and its neighbours stay.
    // A 12-bit field at bit 20 starts with mask 0x08 in byte 2 and ends with the last bit of byte
    // 3.
    for (int i = 0; i < width; i++, bit++) {
        const byte mask = static_cast<byte>(0x80 >> (bit & 7));
        frame[bit >> 3] =
            static_cast<byte>((value >> (width - 1 - i)) & 1 ? frame[bit >> 3] | mask : frame[bit >> 3] & ~mask);
    }
}

// One damaged field of the side information: where it is, how wide it is and what is written
// there.
struct BrokenCase {
    const char *what;
    int field;  // bit offset in a granule's side information, -1 for main_data_begin
    int width;
    unsigned value;
    bool silent;  // the granule's channel must come out silent
};

// Offsets in one granule-channel record of the MPEG-1 side information.
constexpr int kPart23 = 0;
// The fields ahead of each offset are added up: part2_3_length takes 12 bits, big_values 9,
// global_gain 8 and scalefac_compress 4, which puts the window switching flag at bit 33.
constexpr int kBigValues = 12;
constexpr int kWindowSwitching = 12 + 9 + 8 + 4;
// In a long block the flag is followed by three 5-bit table numbers, then by the region counts of
// 4 and 3 bits, which are written together as 7 bits.
constexpr int kRegions = kWindowSwitching + 1 + 15;

// Damage must never change the length of the output: every frame still gives 4608 bytes, and as
// many frames come out as the file holds.
TEST(Mp3Layer3Broken, FramesDecodeWithoutFault) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_broken", kBright, 44100, 2, "-m s -b 128");
    ASSERT_FALSE(file.empty());
    const std::vector<size_t> frames = Mp3FrameOffsets(file);
    ASSERT_GT(frames.size(), 40u);
    const BrokenCase cases[] = {
        {"part2_3_length far short", kPart23, 12, 10, true},
        {"part2_3_length beyond the reservoir", kPart23, 12, 4095, true},
        {"big_values above the granule", kBigValues, 9, 511, false},
        {"region counts 15 and 7", kRegions, 7, 0x7F, false},
        {"long block with regions 15 and 7", kWindowSwitching, 1, 0, false},
        {"garbage reservoir pointer", -1, 9, 511, false},
    };
    for (const BrokenCase &c : cases) {
        // The targets are a frame near the start with little in the reservoir, one in mid-stream,
        // and the last one with nothing behind it. Each gets a fresh copy of the file, so damage
        // does not add up.
        for (size_t target : {size_t(1), size_t(20), frames.size() - 1}) {
            std::vector<byte> broken(file);
            byte *frame = broken.data() + frames[target];
            // The second channel of granule 1 (no check word): 20 bits of
            // header fields, then 59 bits per granule and channel.
            if (c.field < 0) {
                PutBits(frame + 4, 0, c.width, c.value);
            } else if (c.field == kPart23 && c.value == 4095) {
                // Four granules that long never fit the reservoir.
                for (int record = 0; record < 4; record++) {
                    // Four records of 4095 bits ask for 16380 bits, about 2047 bytes, while the
                    // pointer reaches back 511 bytes at most and the frame itself is about 418
                    // bytes long.
                    PutBits(frame + 4, 20 + 59 * record, 12, 4095);
                }
            } else {
                // The record for granule 1, channel 1 is the fourth, so it starts at bit 20 + 59 *
                // 3 = 197 of the side information.
                PutBits(frame + 4, 20 + 59 * 3 + c.field, c.width, c.value);
                // A cleared flag makes the decoder read the bits after it in the long-block
                // layout, so the region counts are written too, at the place where that layout has
                // them.
                if (c.field == kWindowSwitching) {
                    PutBits(frame + 4, 20 + 59 * 3 + kRegions, 7, 0x7F);
                }
            }
            static MP3STREAM stream;
            ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, broken.data(), static_cast<int>(broken.size()), 44100, 16, 1),
                      nullptr);
            size_t decoded = 0;
            int produced;
            while ((produced = C_MP3Stream_Decode(&stream, 0)) > 0) {
                EXPECT_EQ(produced, 4608) << c.what;
                if (decoded == target && c.silent) {
                    // The broken channel's granule left no overlap behind.
                    for (float v : stream.l3.spectrum[1][1]) {
                        ASSERT_EQ(v, 0.0f) << c.what << " in frame " << target;
                    }
                }
                decoded++;
            }
            EXPECT_EQ(decoded, frames.size()) << c.what << " in frame " << target;
        }
    }
}

TEST(Mp3Layer3Broken, TruncatedAndGarbageData) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_broken", kBright, 44100, 2, "-m s -b 128");
    ASSERT_FALSE(file.empty());
    const std::vector<size_t> frames = Mp3FrameOffsets(file);
    ASSERT_GT(frames.size(), 40u);
    static MP3STREAM stream;

    // Cut inside frame 30: the frames before it decode, the stream ends there.
    const std::vector<byte> cut(file.begin(), file.begin() + frames[30] + 100);
    ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, cut.data(), static_cast<int>(cut.size()), 44100, 16, 1), nullptr);
    int count = 0;
    while (C_MP3Stream_Decode(&stream, 0) > 0) {
        count++;
    }
    EXPECT_EQ(count, 30);

    // Main data overwritten by noise, frame by frame, headers kept.
    std::vector<byte> noisy(file);
    unsigned state = 12345;
    for (size_t i = 1; i < frames.size(); i++) {
        // Only the 4 header bytes of a frame survive, so the chain of frames still holds while
        // side information, scale factors and Huffman data are all noise. Frame 0 stays as it was.
        for (size_t p = frames[i] + 4; p < (i + 1 < frames.size() ? frames[i + 1] : noisy.size()); p++) {
            state = state * 1103515245u + 12345u;
            noisy[p] = static_cast<byte>(state >> 16);
        }
    }
    for (int stereo : {1, 0}) {
        ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, noisy.data(), static_cast<int>(noisy.size()), 22050, 16, stereo),
                  nullptr);
        // What noise decodes to is not defined, so no samples are checked; the loop has to come to
        // an end and leave the global pointer restored.
        while (C_MP3Stream_Decode(&stream, 0) > 0) {
        }
        EXPECT_EQ(pMP3Stream, &_MP3Stream);
    }
}

TEST(Mp3Layer3Broken, LowerSamplingFrequencyFrames) {
    NEED_TOOLS();
    const std::vector<byte> file = LameFile("l3u_broken_lsf", kTones, 22050, 1, "-m m -b 32");
    ASSERT_FALSE(file.empty());
    const std::vector<size_t> frames = Mp3FrameOffsets(file);
    ASSERT_GT(frames.size(), 40u);
    // Single channel: main_data_begin 8 bits, private 1; then part2_3_length.
    struct LsfCase {
        const char *what;
        int bit;
        int width;
        unsigned value;
    };
    // The single record starts at bit 9, after the 8-bit pointer and the private bit. Adding 12, 9
    // and 8 bits for length, big_values and gain leads to scalefac_compress, which is 9 bits wide
    // here instead of the 4 of MPEG-1.
    const LsfCase cases[] = {
        {"part2_3_length beyond the reservoir", 9, 12, 4095},
        {"part2_3_length short", 9, 12, 3},
        {"scalefac_compress at its top", 9 + 12 + 9 + 8, 9, 511},
        {"garbage reservoir pointer", 0, 8, 255},
    };
    for (const LsfCase &c : cases) {
        std::vector<byte> broken(file);
        // Every seventh frame is damaged, so intact frames follow each one and the decoder has to
        // recover again and again.
        for (size_t i = 5; i < frames.size(); i += 7) {
            PutBits(broken.data() + frames[i] + 4, c.bit, c.width, c.value);
        }
        static MP3STREAM stream;
        ASSERT_EQ(C_MP3Stream_DecodeInit(&stream, broken.data(), static_cast<int>(broken.size()), 22050, 16, 1),
                  nullptr);
        size_t decoded = 0;
        // A frame here is 576 samples in one channel, 1152 bytes. Any other length ends the loop
        // early, so the count below checks the size of every frame as well.
        while (C_MP3Stream_Decode(&stream, 0) == 1152) {
            decoded++;
        }
        EXPECT_EQ(decoded, frames.size()) << c.what;
    }
}

}  // namespace
