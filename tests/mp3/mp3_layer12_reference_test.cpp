// Layer I and II files from the Debian encoders and the project's layer I
// writer, decoded here and by mpg123 at the same rate, channels and width.
// Fixture: sox signals encoded by twolame, ffmpeg and tools/mp3_layer1_writer.
#include <gtest/gtest.h>

#include <cmath>

#include "mp3/mp3_decoder.h"
#include "tests/mp3/support/mp3_fixtures.h"

namespace {

struct EncodeCase {
    const char *name;
    int rate;
    int channels;
    const char *signal;   // sox synth arguments
    const char *command;  // encoder command: %in and %out stand for the files
    int reduced;          // compared at half rate (1) and quarter rate (2) too
    int free_bitrate;     // free format: the table bit-rate index of the same frame length
};

std::string Substitute(std::string command, const std::string &in, const std::string &out) {
    command.replace(command.find("%in"), 3, in);
    command.replace(command.find("%out"), 4, out);
    return command;
}

const std::string kWriter = std::string(ZARVIK_BINARY_DIR) + "/tools/mp3_layer1_writer";

std::string Encode(const EncodeCase &c) {
    const std::string wav = Mp3Signal(c.name, c.signal, c.rate, c.channels);
    const std::string out = Mp3Dir() + "/" + c.name + ".mpa";
    std::string command = c.command;
    if (command.compare(0, 7, "layer1 ") == 0) {
        command = kWriter + command.substr(6);
    }
    if (wav.empty() || !Mp3Run(Substitute(command, wav, out) + " > /dev/null 2>&1")) {
        return "";
    }
    return out;
}

// mpg123 1.31 misreads free-format streams (layer II picks another
// allocation table, padded layer I frames are lost), so it decodes a copy
// whose headers name the bit rate of the same frame length; the frames'
// bits are untouched otherwise.
std::string WithTableBitrate(const std::string &path, int bitrate_index) {
    std::vector<byte> file = Mp3ReadFile(path);
    MP3HEADER h;
    const int length = head_info(file.data(), static_cast<int>(file.size()), &h);
    const int slot = h.layer_code == 3 ? 4 : 1;
    for (size_t pos = 0; length > 0 && pos + 4 <= file.size() && file[pos] == 0xFF;) {
        file[pos + 2] = static_cast<byte>(bitrate_index << 4 | (file[pos + 2] & 0x0F));
        pos += length + ((file[pos + 2] >> 1) & 1) * slot;
    }
    const std::string copy = path + ".table.mpa";
    Mp3WriteFile(copy, file);
    return copy;
}

// Tones for full-rate decoding. The reduced-rate signals are loud, low
// square waves band-limited below the lowest quarter-rate cut-off: they
// carry nothing in the subbands that reduced rates leave out (subband 15
// and up at half rate, 8 and up at quarter rate), and they are loud enough
// that the difference of truncation here and rounding in mpg123 (0 or 1
// LSB, RMS 0.71 LSB) stays 90 dB below them.
const char kTones[] = "2 sine 440 sine 1250 tremolo 3 60";
const char kLowTones[] = "2 sine 220 sine 630 tremolo 3 60";
const char kLoud[] = "2 square 110 square 165 gain -3 lowpass 1400 lowpass 1400 gain -n -0.2";
const char kLoudMono[] = "2 square 110 gain -3 lowpass 1400 lowpass 1400 gain -n -0.2";

const EncodeCase kCases[] = {
    {"l2_mono_44k", 44100, 1, kTones, "twolame --quiet -m m -b 128 %in %out", 0, 0},
    {"l2_stereo_44k", 44100, 2, kTones, "twolame --quiet -m s -b 192 %in %out", 0, 0},
    {"l2_joint_44k", 44100, 2, kTones, "twolame --quiet -m j -b 112 %in %out", 0, 0},
    {"l2_dual_48k", 48000, 2, kTones, "twolame --quiet -m d -b 192 %in %out", 0, 0},
    {"l2_crc_32k", 32000, 2, kTones, "twolame --quiet -m s -p -b 128 %in %out", 0, 0},
    {"l2_free_44k", 44100, 2, kTones, "twolame --quiet -m s --freeformat -b 192 %in %out", 0, 10},
    {"l2_padded_44k", 44100, 2, kTones, "twolame --quiet -m j -d -b 160 %in %out", 0, 0},
    {"l2_lsf_22k", 22050, 2, kLowTones, "twolame --quiet -m j -b 64 %in %out", 0, 0},
    {"l2_lsf_24k_crc", 24000, 1, kLowTones, "twolame --quiet -m m -p -b 48 %in %out", 0, 0},
    {"l2_lsf_16k", 16000, 2, kLowTones, "twolame --quiet -m s -b 48 %in %out", 0, 0},
    {"l2_ffmpeg_44k", 44100, 2, kTones, "ffmpeg -v quiet -y -i %in -c:a mp2 -b:a 160k -f mp2 %out", 0, 0},
    {"l2_loud_44k", 44100, 2, kLoud, "twolame --quiet -m j -b 96 %in %out", 2, 0},
    {"l2_loud_mono_48k", 48000, 1, kLoudMono, "twolame --quiet -m m -b 48 %in %out", 2, 0},
    {"l2_loud_32k_crc", 32000, 2, kLoud, "twolame --quiet -m s -p -b 64 %in %out", 2, 0},
    {"l1_stereo_44k", 44100, 2, kTones, "layer1 %in %out", 0, 0},
    {"l1_mono_48k", 48000, 1, kTones, "layer1 --bitrate 192 %in %out", 0, 0},
    {"l1_joint_32k", 32000, 2, kTones, "layer1 --mode joint --bound 1 --bitrate 288 %in %out", 0, 0},
    {"l1_dual_crc_44k", 44100, 2, kTones, "layer1 --mode dual --crc --bitrate 320 %in %out", 0, 0},
    {"l1_free_padded_44k", 44100, 2, kTones, "layer1 --free 416 --pad-every 3 %in %out", 0, 12},
    {"l1_lsf_22k", 22050, 2, kLowTones, "layer1 --mode joint --bound 3 --bitrate 160 %in %out", 0, 0},
    {"l1_lsf_16k_crc", 16000, 1, kLowTones, "layer1 --crc --bitrate 96 %in %out", 0, 0},
    {"l1_loud_44k", 44100, 2, kLoud, "layer1 --subbands 14 %in %out", 2, 0},
    {"l1_loud_24k", 24000, 1, kLoudMono, "layer1 --subbands 14 --bitrate 128 %in %out", 1, 0},
    {"l1_loud_joint_48k", 48000, 2, kLoud, "layer1 --subbands 14 --mode joint --bound 0 %in %out", 2, 0},
};

// mpg123 1.31 gives only the left channel for "--mono", so the mixed
// reference is the mean of its two channels. Where either channel clipped,
// that mean is not the mix, and those samples are left out of both.
void MixedPairs(const std::vector<short> &stereo, const std::vector<short> &mixed, std::vector<short> *reference,
                std::vector<short> *ours) {
    for (size_t i = 0; i < mixed.size() && 2 * i + 1 < stereo.size(); i++) {
        const int left = stereo[2 * i];
        const int right = stereo[2 * i + 1];
        if (left <= -32768 || left >= 32767 || right <= -32768 || right >= 32767) {
            continue;
        }
        reference->push_back(static_cast<short>(lround(0.5 * (left + right))));
        ours->push_back(mixed[i]);
    }
}

std::string Describe(const std::string &name, const char *what, const Mp3Difference &d) {
    char text[200];
    snprintf(text, sizeof(text), "%s %s: max %d LSB, RMS %.3f LSB, SNR %.1f dB", name.c_str(), what, d.maxAbs, d.rms,
             d.snrDb);
    return text;
}

// One file at full rate (both channel choices) and, when asked, at half and
// quarter rate, against mpg123's decoding of reference_path.
void CheckAgainstMpg123(const EncodeCase &c, const std::string &path, const std::string &reference_path) {
    const std::vector<byte> file = Mp3ReadFile(path);
    const std::vector<short> reference = Mp3Mpg123(reference_path, "");
    ASSERT_FALSE(reference.empty()) << c.name;
    for (int stereo : {1, 0}) {
        if (stereo == 0 && c.channels == 1) {
            continue;
        }
        int size = -1;
        ASSERT_EQ(C_MP3_GetUnpackedSize(file.data(), static_cast<int>(file.size()), &size, stereo), nullptr);
        std::vector<byte> pcm(size);
        int written = -1;
        ASSERT_EQ(C_MP3_UnpackRawPCM(file.data(), static_cast<int>(file.size()), &written, pcm.data(), stereo),
                  nullptr);
        EXPECT_EQ(written, size) << c.name;
        std::vector<short> ours = Mp3AsSamples(pcm);
        std::vector<short> expected = reference;
        if (!stereo) {
            ASSERT_EQ(2 * ours.size(), reference.size()) << c.name;
            expected.clear();
            const std::vector<short> mixed = std::move(ours);
            MixedPairs(reference, mixed, &expected, &ours);
        }
        ASSERT_EQ(ours.size(), expected.size()) << c.name;
        const Mp3Difference d = Mp3Compare(ours, expected);
        const std::string text = Describe(c.name, stereo ? "full rate" : "full rate mixed", d);
        EXPECT_LE(d.maxAbs, 2) << text;
        EXPECT_LE(d.rms, 1.0) << text;
    }
    // mpg123 writes no quarter rate of the lower sampling frequencies.
    for (int reduction = 1; reduction <= c.reduced; reduction++) {
        const std::vector<short> reduced = Mp3Mpg123(reference_path, reduction == 1 ? "--2to1" : "--4to1");
        const std::vector<short> ours = Mp3AsSamples(Mp3DecodeStream(file, c.rate >> reduction, 16, 1));
        ASSERT_EQ(ours.size(), reduced.size()) << c.name << " reduction " << reduction;
        const Mp3Difference d = Mp3Compare(ours, reduced);
        const std::string text = Describe(c.name, reduction == 1 ? "half rate" : "quarter rate", d);
        EXPECT_GE(d.snrDb, 90.0) << text;
        EXPECT_LE(d.maxAbs, 2) << text;
        EXPECT_LE(d.rms, 1.0) << text;
        if (c.channels == 2) {
            const std::vector<short> mixed = Mp3AsSamples(Mp3DecodeStream(file, c.rate >> reduction, 16, 0));
            ASSERT_EQ(2 * mixed.size(), reduced.size()) << c.name << " reduction " << reduction;
            std::vector<short> expected, ours_mixed;
            MixedPairs(reduced, mixed, &expected, &ours_mixed);
            const Mp3Difference m = Mp3Compare(ours_mixed, expected);
            const std::string mixed_text =
                Describe(c.name, reduction == 1 ? "half rate mixed" : "quarter rate mixed", m);
            EXPECT_LE(m.maxAbs, 2) << mixed_text;
            EXPECT_LE(m.rms, 1.0) << mixed_text;
        }
    }
}

class Mp3Reference : public testing::TestWithParam<EncodeCase> {};

TEST_P(Mp3Reference, MatchesMpg123) {
    const std::string missing = Mp3MissingTools({"sox", "twolame", "ffmpeg", "mpg123"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const EncodeCase &c = GetParam();
    const std::string path = Encode(c);
    ASSERT_FALSE(path.empty()) << "encoding " << c.name << " (" << c.command << ")";
    CheckAgainstMpg123(c, path, c.free_bitrate ? WithTableBitrate(path, c.free_bitrate) : path);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Reference, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EncodeCase> &info) { return info.param.name; });

}  // namespace
