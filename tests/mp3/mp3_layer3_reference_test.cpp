// Layer III files from lame, decoded here and by mpg123 at the same rate,
// channels and width: full rate within 2 LSB, the mono mix and the half and
// quarter rates to a signal-to-noise ratio of 90 dB. Fixture: sox signals
// encoded by lame at several rates and modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "tests/mp3/support/mp3_fixtures.h"
#include "tests/mp3/support/mp3_lame.h"

namespace {

struct LameCase {
    const char *name;
    int rate;
    int channels;
    const char *signal;   // sox synth arguments
    const char *options;  // lame options
};

const char kTones[] = "3 sine 440 sine 1250 tremolo 3 60";
const char kBright[] = "3 sine 300 sine 2500 sine 5000 tremolo 5 40";
const char kLow[] = "3 sine 220 sine 630 tremolo 3 60";
// Sharp edges 16 times a second: lame codes the granules around them as
// short blocks, with start and stop blocks between.
const char kTransients[] = "3 square 8";

// The length of an ID3v2 tag ahead of the audio, from its written format:
// "ID3", 10 bytes of header, the size in four 7-bit bytes at offset 6.
size_t Id3v2Length(const std::vector<byte> &file) {
    if (file.size() < 10 || memcmp(file.data(), "ID3", 3) != 0) {
        return 0;
    }
    return 10 + (static_cast<size_t>(file[6]) << 21 | file[7] << 14 | file[8] << 7 | file[9]);
}

// The encoder's info frame ahead of the audio (lame leaves it out with -t
// and where a frame is too small for it), which mpg123 skips and this
// decoder plays as one frame of silence.
bool HasInfoFrame(const std::vector<byte> &file) {
    const size_t start = std::min(Id3v2Length(file), file.size());
    const std::string head(file.begin() + start, file.begin() + std::min<size_t>(file.size(), start + 64));
    return head.find("Info") != std::string::npos || head.find("Xing") != std::string::npos;
}

// mpg123's output as floats (little-endian, as the tools here write them),
// converted to 16 bits as this decoder converts its sums (truncated toward
// zero, clamped): its 16-bit output rounds.
std::vector<short> Mpg123Truncated(const std::string &path, const std::string &options) {
    const std::string out = path + ".f32." + std::to_string(std::hash<std::string>()(options)) + ".raw";
    if (!Mp3Run("mpg123 -q -e f32 -s " + options + " " + path + " > " + out + " 2> /dev/null")) {
        return {};
    }
    const std::vector<byte> bytes = Mp3ReadFile(out);
    std::vector<short> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); i++) {
        const byte *p = bytes.data() + 4 * i;
        const float v = std::bit_cast<float>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        const double scaled = std::clamp(static_cast<double>(v) * 32768.0, -32768.0, 32767.0);
        samples[i] = static_cast<short>(scaled);
    }
    return samples;
}

const LameCase kLameCases[] = {
    {"l3_stereo_44k", 44100, 2, kBright, "-m s -b 128"},
    {"l3_joint_44k", 44100, 2, kBright, "-m j -b 128"},
    {"l3_mono_44k", 44100, 1, kBright, "-m m -b 64"},
    {"l3_joint_22k", 22050, 2, kTones, "-m j -b 64"},
    {"l3_joint_16k", 16000, 2, kLow, "-m j -b 48"},
    {"l3_joint_11k", 11025, 2, kLow, "-m j -b 32"},
    {"l3_mono_8k", 8000, 1, kLow, "-m m -b 16"},
    {"l3_free_44k", 44100, 2, kBright, "-m j --freeformat -b 200"},
    {"l3_nores_44k", 44100, 2, kBright, "-m j --nores -b 128"},
    {"l3_short_44k", 44100, 2, kTransients, "-m j -b 160"},
    {"l3_noinfo_44k", 44100, 2, kBright, "-m j -t -b 128"},
    {"l3_noinfo_22k", 22050, 1, kTones, "-m m -t -b 32"},
    // The frames of a variable bit rate differ in length; the last ones are
    // often shorter than the first.
    {"l3_vbr2_44k", 44100, 2, kBright, "-V 2"},
    {"l3_vbr7_44k", 44100, 2, kBright, "-V 7"},
    {"l3_vbr5_22k", 22050, 1, kTones, "-V 5"},
    // lame writes the title in UTF-16, whose byte-order mark FF FE looks
    // like a frame sync.
    {"l3_id3v2_44k", 44100, 2, kBright, "-m j -b 128 --add-id3v2 --tt Zarvik"},
};

std::string Encode(const LameCase &c, const std::string &suffix = "", const char *signal = nullptr,
                   const std::string &extra = "") {
    return Mp3Lame(c.name + suffix, signal ? signal : c.signal, c.rate, c.channels, c.options + extra);
}

// Our output without the info frame's silence, to line up with mpg123's.
std::vector<short> WithoutInfoFrame(const LameCase &c, const std::vector<byte> &file, std::vector<short> ours,
                                    int channels, int reduction) {
    if (HasInfoFrame(file)) {
        const size_t frame = static_cast<size_t>((c.rate >= 32000 ? 1152 : 576) >> reduction) * channels;
        for (size_t i = 0; i < frame && i < ours.size(); i++) {
            EXPECT_EQ(ours[i], 0) << c.name << ": the info frame decodes as silence";
        }
        ours.erase(ours.begin(), ours.begin() + std::min(frame, ours.size()));
    }
    return ours;
}

class Layer3Reference : public testing::TestWithParam<LameCase> {
protected:
    void SetUp() override {
        const std::string missing = Mp3MissingTools({"sox", "lame", "mpg123"});
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        path_ = Encode(GetParam());
        ASSERT_FALSE(path_.empty()) << "encoding " << GetParam().name;
        file_ = Mp3ReadFile(path_);
    }
    std::string path_;
    std::vector<byte> file_;
};

TEST_P(Layer3Reference, FullRateMatchesMpg123) {
    const LameCase &c = GetParam();
    int size = -1;
    ASSERT_EQ(C_MP3_GetUnpackedSize(file_.data(), static_cast<int>(file_.size()), &size, 1), nullptr);
    std::vector<byte> pcm(size);
    int written = -1;
    ASSERT_EQ(C_MP3_UnpackRawPCM(file_.data(), static_cast<int>(file_.size()), &written, pcm.data(), 1), nullptr);
    EXPECT_EQ(written, size);

    const std::vector<short> ours = WithoutInfoFrame(c, file_, Mp3AsSamples(pcm), c.channels, 0);
    const std::vector<short> reference = Mp3Mpg123(path_, "--no-gapless");
    ASSERT_EQ(ours.size(), reference.size()) << c.name;
    const Mp3Difference d = Mp3Compare(ours, reference);
    EXPECT_LE(d.maxAbs, 2) << c.name;
    EXPECT_LE(d.rms, 1.0) << c.name;
    printf("%s full: max %d rms %.3f snr %.1f\n", c.name, d.maxAbs, d.rms, d.snrDb);
}

TEST_P(Layer3Reference, FullRateStreamMatchesMpg123) {
    const LameCase &c = GetParam();
    const std::vector<byte> pcm = Mp3DecodeStream(file_, c.rate, 16, 1);
    ASSERT_FALSE(pcm.empty()) << c.name;
    const std::vector<short> ours = WithoutInfoFrame(c, file_, Mp3AsSamples(pcm), c.channels, 0);
    const std::vector<short> reference = Mp3Mpg123(path_, "--no-gapless");
    ASSERT_EQ(ours.size(), reference.size()) << c.name;
    const Mp3Difference d = Mp3Compare(ours, reference);
    EXPECT_LE(d.maxAbs, 2) << c.name;
    EXPECT_LE(d.rms, 1.0) << c.name;
    printf("%s stream: max %d rms %.3f snr %.1f\n", c.name, d.maxAbs, d.rms, d.snrDb);
}

// A single-channel file asked for as mono decodes as itself.
TEST_P(Layer3Reference, MonoMixMatchesMpg123) {
    const LameCase &c = GetParam();
    int size = -1;
    ASSERT_EQ(C_MP3_GetUnpackedSize(file_.data(), static_cast<int>(file_.size()), &size, 0), nullptr);
    std::vector<byte> pcm(size);
    ASSERT_EQ(C_MP3_UnpackRawPCM(file_.data(), static_cast<int>(file_.size()), &size, pcm.data(), 0), nullptr);
    const std::vector<short> ours = WithoutInfoFrame(c, file_, Mp3AsSamples(pcm), 1, 0);
    const std::vector<short> reference = Mpg123Truncated(path_, "--no-gapless --mono");
    ASSERT_EQ(ours.size(), reference.size()) << c.name;
    const Mp3Difference d = Mp3Compare(ours, reference);
    EXPECT_GE(d.snrDb, 90.0) << c.name;
    printf("%s mono: max %d rms %.3f snr %.1f\n", c.name, d.maxAbs, d.rms, d.snrDb);
}

// mpg123's reduced synthesis folds the upper subbands into its output where
// this decoder leaves them out, so these files carry low tones and nothing
// above 60 % of the reduced band (lame's filter needs the rest to fall off).
TEST_P(Layer3Reference, ReducedRatesMatchMpg123) {
    const LameCase &c = GetParam();
    for (int reduction : {1, 2}) {
        const double lowpass_khz = 0.6 * (c.rate >> (reduction + 1)) / 1000.0;
        // The transients keep their edges below the cut, and with them their
        // short blocks.
        const char *signal = c.signal == kTransients ? kTransients : kLow;
        const std::string path =
            Encode(c, "_r" + std::to_string(reduction), signal, " --lowpass " + std::to_string(lowpass_khz));
        ASSERT_FALSE(path.empty()) << "encoding " << c.name << " reduction " << reduction;
        const std::vector<byte> file = Mp3ReadFile(path);
        const std::vector<byte> pcm = Mp3DecodeStream(file, c.rate >> reduction, 16, 1);
        ASSERT_FALSE(pcm.empty()) << c.name << " reduction " << reduction;
        const std::vector<short> ours = WithoutInfoFrame(c, file, Mp3AsSamples(pcm), c.channels, reduction);
        std::vector<short> reference =
            Mpg123Truncated(path, std::string("--no-gapless ") + (reduction == 1 ? "-2" : "-4"));
        if (reference.empty()) {
            // mpg123 offers no such output rate; its reduced output is its full
            // output at every second or fourth sample time.
            const std::vector<short> full = Mpg123Truncated(path, "--no-gapless");
            const size_t step = static_cast<size_t>(1) << reduction;
            for (size_t i = 0; i + c.channels <= full.size(); i += step * c.channels) {
                reference.insert(reference.end(), full.begin() + i, full.begin() + i + c.channels);
            }
        }
        ASSERT_EQ(ours.size(), reference.size()) << c.name << " reduction " << reduction;
        const Mp3Difference d = Mp3Compare(ours, reference);
        EXPECT_GE(d.snrDb, 90.0) << c.name << " reduction " << reduction;
        printf("%s reduction %d: max %d rms %.3f snr %.1f\n", c.name, reduction, d.maxAbs, d.rms, d.snrDb);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Layer3Reference, testing::ValuesIn(kLameCases),
                         [](const testing::TestParamInfo<LameCase> &info) { return info.param.name; });

// The short-block case must hold short blocks: lame ignores its switch that
// asks for them alone, so they come from the signal's transients.
TEST(Layer3ReferenceFixture, TheShortBlockFileIsRichInShortBlocks) {
    const std::string missing = Mp3MissingTools({"sox", "lame"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const LameCase *shortCase = nullptr;
    for (const LameCase &c : kLameCases) {
        if (!strcmp(c.name, "l3_short_44k")) {
            shortCase = &c;
        }
    }
    ASSERT_NE(shortCase, nullptr);
    const std::string path = Encode(*shortCase);
    ASSERT_FALSE(path.empty());
    const BlockTypeCount count = Mp3BlockTypes(Mp3ReadFile(path));
    const int granules = count.of_type[0] + count.of_type[1] + count.of_type[2] + count.of_type[3];
    // 3 s at 44.1 kHz: 115 frames of 2 granules in 2 channels.
    EXPECT_GE(granules, 460);
    EXPECT_GE(count.of_type[2], granules / 5) << "short blocks";
    EXPECT_GT(count.of_type[1], 0) << "start blocks";
    EXPECT_GT(count.of_type[3], 0) << "stop blocks";
}

}  // namespace
