// The layer I writer under tools/ makes valid streams: mpg123 decodes its
// files without complaint, and what it decodes is the input signal.
// Fixture: sox signals in every mode the writer offers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/mp3/support/mp3_fixtures.h"

namespace {

// The name serves as both the test's suffix and the stem of its files, so it must be unique and
// hold only letters, digits and underscores. The options go to the writer's command line
// unchanged.
struct WriterCase {
    const char *name;
    int rate;
    int channels;
    const char *options;
};

const WriterCase kCases[] = {
    {"w_stereo_44k", 44100, 2, ""},
    {"w_joint_32k", 32000, 2, "--mode joint --bound 2 --bitrate 256"},
    {"w_dual_crc_48k", 48000, 2, "--mode dual --crc"},
    {"w_mono_lsf_24k", 24000, 1, "--bitrate 96"},
    {"w_free_44k", 44100, 2, "--free 420"},
};

// The largest normalised correlation of the first channels over delays up
// to 1200 samples.
double BestCorrelation(const std::vector<short> &decoded, const std::vector<short> &source, int channels) {
    // The window skips the start of both signals. The furthest read is at 4000 + 19999 + 1199 =
    // 25198 samples a channel, inside the 36000 that 1.5 s gives at 24 kHz, the lowest rate in the
    // table.
    const size_t start = 4000;
    const size_t n = 20000;
    double best = 0.0;
    for (size_t lag = 0; lag < 1200; lag++) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = start; i < start + n; i++) {
            const double x = decoded[(i + lag) * channels];
            const double y = source[i * channels];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        // Dividing by both energies leaves the shape alone, so a change of level does not matter.
        // If either window is silent the quotient is not a number, and std::max then keeps the
        // earlier best.
        best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

class Mp3Layer1Writer : public testing::TestWithParam<WriterCase> {};

TEST_P(Mp3Layer1Writer, Mpg123DecodesTheInput) {
    const std::string missing = Mp3MissingTools({"sox", "mpg123"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const WriterCase &c = GetParam();
    const std::string wav = Mp3Signal(c.name, "1.5 sine 300 sine 2200 gain -6", c.rate, c.channels);
    const std::string out = Mp3Dir() + "/" + c.name + ".mp1";
    ASSERT_TRUE(
        Mp3Run(std::string(ZARVIK_BINARY_DIR) + "/tools/mp3_layer1_writer " + c.options + " " + wav + " " + out));
    const std::string log = out + ".log";
    ASSERT_TRUE(Mp3Run("mpg123 -t " + out + " > " + log + " 2>&1"));
    const std::vector<byte> messages = Mp3ReadFile(log);
    const std::string text(messages.begin(), messages.end());
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    EXPECT_NE(text.find("L I"), std::string::npos) << "mpg123 sees layer I: " << text;

    const std::vector<short> decoded = Mp3Mpg123(out, "");
    std::vector<byte> source_bytes = Mp3ReadFile(wav);
    source_bytes.erase(source_bytes.begin(), source_bytes.begin() + 44);  // sox's plain header
    const std::vector<short> source = Mp3LittleEndianSamples(source_bytes);
    ASSERT_GE(decoded.size(), source.size());
    // The coding is lossy and delays the signal, so samples cannot be compared one by one; the
    // best match over the delays stands in for equality.
    EXPECT_GT(BestCorrelation(decoded, source, c.channels), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Layer1Writer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WriterCase> &info) { return info.param.name; });

}  // namespace
