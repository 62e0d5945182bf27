// Layer I and II files from the Debian encoders and the project's layer I
// writer, decoded here and by mpg123 at the same rate, channels and width.
#include <gtest/gtest.h>

#include "tests/mp3/support/mp3_fixtures.h"

namespace {

struct encodeCase_t {
    const char *name;
    int rate;
    int channels;
    const char *signal;    // sox synth arguments
    const char *command;   // encoder command: %in and %out stand for the files
};

std::string Substitute(std::string command, const std::string &in, const std::string &out) {
    command.replace(command.find("%in"), 3, in);
    command.replace(command.find("%out"), 4, out);
    return command;
}

std::string Encode(const encodeCase_t &c) {
    const std::string wav = Mp3Test_Signal(c.name, c.signal, c.rate, c.channels);
    const std::string out = Mp3Test_Dir() + "/" + c.name + ".mp2";
    if (wav.empty() || !Mp3Test_Run(Substitute(c.command, wav, out) + " > /dev/null 2>&1")) {
        return "";
    }
    return out;
}

const char kTones[] = "2 sine 440 sine 1250 tremolo 3 60";
const char kLowTones[] = "2 sine 220 sine 630 tremolo 3 60";

const encodeCase_t kLayer2Cases[] = {
    {"l2_mono_44k", 44100, 1, kTones, "twolame --quiet -m m -b 128 %in %out"},
    {"l2_stereo_44k", 44100, 2, kTones, "twolame --quiet -m s -b 192 %in %out"},
    {"l2_joint_44k", 44100, 2, kTones, "twolame --quiet -m j -b 112 %in %out"},
    {"l2_dual_48k", 48000, 2, kTones, "twolame --quiet -m d -b 192 %in %out"},
    {"l2_crc_32k", 32000, 2, kTones, "twolame --quiet -m s -p -b 128 %in %out"},
    {"l2_free_44k", 44100, 2, kTones, "twolame --quiet -m s --freeformat -b 192 %in %out"},
    {"l2_padded_44k", 44100, 2, kTones, "twolame --quiet -m j -d -b 160 %in %out"},
    {"l2_table_d_32k", 32000, 2, kLowTones, "twolame --quiet -m s -b 64 %in %out"},
    {"l2_table_c_48k", 48000, 1, kLowTones, "twolame --quiet -m m -b 48 %in %out"},
    {"l2_lsf_22k", 22050, 2, kLowTones, "twolame --quiet -m j -b 64 %in %out"},
    {"l2_lsf_24k_crc", 24000, 1, kLowTones, "twolame --quiet -m m -p -b 48 %in %out"},
    {"l2_lsf_16k", 16000, 2, kLowTones, "twolame --quiet -m s -b 48 %in %out"},
    {"l2_ffmpeg_44k", 44100, 2, kTones, "ffmpeg -v quiet -y -i %in -c:a mp2 -b:a 160k %out"},
};

class Layer2Reference : public testing::TestWithParam<encodeCase_t> {};

TEST_P(Layer2Reference, FullRateMatchesMpg123) {
    const std::string missing = Mp3Test_MissingTools({"sox", "twolame", "ffmpeg", "mpg123"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const encodeCase_t &c = GetParam();
    const std::string path = Encode(c);
    ASSERT_FALSE(path.empty()) << "encoding " << c.name;
    const std::vector<byte> file = Mp3Test_ReadFile(path);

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
        EXPECT_EQ(written, size);
        const std::vector<short> reference = Mp3Test_Mpg123(path, stereo ? "" : "--mono");
        const std::vector<short> ours = Mp3Test_AsSamples(pcm);
        ASSERT_EQ(ours.size(), reference.size()) << c.name << " stereo " << stereo;
        const mp3Difference_t d = Mp3Test_Compare(ours, reference);
        EXPECT_LE(d.max_abs, 2) << c.name << " stereo " << stereo;
        EXPECT_LE(d.rms, 1.0) << c.name << " stereo " << stereo;
        printf("%s stereo %d: max %d rms %.3f snr %.1f\n", c.name, stereo, d.max_abs, d.rms, d.snr_db);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Layer2Reference, testing::ValuesIn(kLayer2Cases),
                         [](const testing::TestParamInfo<encodeCase_t> &info) { return info.param.name; });

}  // namespace
