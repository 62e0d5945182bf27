// A regression pin on the decoder's exact output: hashes of the PCM of a few
// files at every rate, width and channel choice, through the portable members
// and their wide twins, so that a change meant to be only faster (a new loop
// shape, another compiler flag, a vector path) shows any changed bit.
// Fixture: a layer I file of seeded frames from the test helpers, a twolame
// layer II file and lame layer III files of one sox signal; an encoder build
// that writes another file than the pinned input hash skips its file.
//
// The hashes say only that the output changed, never that it is right: the
// reference tests (mp3_layer12_reference_test.cpp, mp3_layer3_reference_test.cpp)
// judge correctness against mpg123. Re-record a hash only for a change that
// is meant to alter the output (a fixed fault, a deliberate change of
// rounding), and only when the reference tests pass at their unchanged limits:
// run this test, take the new hashes from its failure messages (the hex value
// after each file, reduction, width and stereo choice) into kPinned, and say
// in the commit message why the output changed. A change to the layer I
// frame helper that alters its frames re-records the "layer1" row the same way.
#include <gtest/gtest.h>

#include <cstdint>

#include "mp3/mp3_decoder.h"
#include "tests/mp3/support/mp3_fixtures.h"
#include "tests/mp3/support/mp3_lame.h"

namespace {

uint64_t Fnv1a(const std::vector<byte> &data) {
    uint64_t h = 1469598103934665603ull;
    for (byte b : data) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

// The hash of 16-bit output taken over its samples in little-endian order,
// so that both byte orders pin the same values.
uint64_t Fnv1aOfSamples(const std::vector<byte> &pcm) {
    std::vector<byte> little;
    for (short v : Mp3AsSamples(pcm)) {
        little.push_back(static_cast<byte>(v));
        little.push_back(static_cast<byte>(static_cast<unsigned short>(v) >> 8));
    }
    return Fnv1a(little);
}

struct PinnedFile {
    const char *name;
    uint64_t input;            // hash of the encoded file; 0 for the project's own writer
    uint64_t output[3][2][2];  // by reduction, 8-bit, stereo wish
};

const char kSignal[] = "2 sine 300-5000 sine 2500 tremolo 5 40";

std::vector<byte> Make(const std::string &name) {
    if (name == "layer1") {
        Layer1Spec spec;
        return Mp3Layer1File(spec, 21, 40);
    }
    if (name == "layer2") {
        const std::string wav = Mp3Signal("out_l2", kSignal, 44100, 2);
        const std::string out = Mp3Dir() + "/out_l2.mp2";
        if (wav.empty() || !Mp3Run("twolame --quiet -m j -b 160 " + wav + " " + out + " > /dev/null 2>&1")) {
            return {};
        }
        return Mp3ReadFile(out);
    }
    struct LameInput {
        const char *name;
        int rate;
        int channels;
        const char *options;
    };
    static const LameInput kLame[] = {
        {"joint44", 44100, 2, "-m j -b 128"}, {"short44", 44100, 2, "-m j --allshort -b 160"},
        {"mono44", 44100, 1, "-m m -b 64"},   {"joint22", 22050, 2, "-m j -b 64"},
        {"mono8", 8000, 1, "-m m -b 16"},
    };
    for (const LameInput &l : kLame) {
        if (name == l.name) {
            const std::string path = Mp3Lame(std::string("out_") + l.name, kSignal, l.rate, l.channels, l.options);
            return path.empty() ? std::vector<byte>() : Mp3ReadFile(path);
        }
    }
    return {};
}

// First taken from the decoder before its loops were reshaped for speed.
const PinnedFile kPinned[] = {
    {"layer1",
     0,
     {{{0xe13015c7d4487f2full, 0xcd6fc22ff7247205ull}, {0x964a849109182e69ull, 0x4e4be04e88b2f215ull}},
      {{0xb039f549d46b7159ull, 0xf1554d31b06d7b01ull}, {0x2f2ba0bbf0e9f196ull, 0x15d520155c51803ull}},
      {{0x6ae831a74b42278full, 0x9ed8bf3639265ea6ull}, {0xcbadfcd001c1c9e9ull, 0xb24ea49f247dfa76ull}}}},
    {"layer2",
     0xc6fbff5ea04e53e2ull,
     {{{0xe95051b14c014a75ull, 0x953d884c5e3f6e87ull}, {0xe0d658f8d3a2bcccull, 0x416b677738ee4961ull}},
      {{0x4789d9ff9930d263ull, 0xf3090a9e0044973bull}, {0x8dffb1325f5eb897ull, 0xff6a6691241368aeull}},
      {{0xde8d7dabd0eb188cull, 0x2cab0b19fe276cb7ull}, {0x5e0c7c2dd7a863bcull, 0x9c1585c136e32a80ull}}}},
    {"joint44",
     0x96d4518d446a1451ull,
     {{{0x7a40ec07075315b6ull, 0x2dfdadb113878cbdull}, {0x961980bf0a36b5b1ull, 0x178f58b496617fe3ull}},
      {{0x4dc612e2ce3e07c3ull, 0xc411c5a0bff6164eull}, {0xafe575e35d4040a2ull, 0x3a092b2490695aa6ull}},
      {{0x4341e3f09615d3c8ull, 0x7ee857271279b6bcull}, {0xbfaa5c0816f21b10ull, 0x3b018079712831c9ull}}}},
    {"short44",
     0x012b79e9510dce55ull,
     {{{0x42dc3f757b25c772ull, 0x52599e282dcb58ceull}, {0x9b1ab50984536df1ull, 0xd8f579d14db54f32ull}},
      {{0x1601c0058373302aull, 0xfccf2764e4f7b4a9ull}, {0xf88081fefb3b5a5full, 0x188cd854f4fffc72ull}},
      {{0xb2a187a13f5f902dull, 0x3b2ee28054462c1bull}, {0x8e5ad98996a38acaull, 0xcdefee35febd43b3ull}}}},
    {"mono44",
     0x89b7e45026ab0989ull,
     {{{0x899f61ba88e0eb32ull, 0x899f61ba88e0eb32ull}, {0xc9ea8018acc016eull, 0xc9ea8018acc016eull}},
      {{0x8eec103e9dc475cdull, 0x8eec103e9dc475cdull}, {0xc9733060e1ae2a8bull, 0xc9733060e1ae2a8bull}},
      {{0x5496e7173342cd79ull, 0x5496e7173342cd79ull}, {0x6180fb4905cadefdull, 0x6180fb4905cadefdull}}}},
    {"joint22",
     0x03c0bb84e1184a75ull,
     {{{0xfa807a7dd3712074ull, 0xf02117808701e61ull}, {0xc8783428b2718b18ull, 0xdce071d5a00166bbull}},
      {{0x661202714b7c59ebull, 0xf906ae3abf3003fbull}, {0x59123dded6c99234ull, 0xc9c32f75d71ff5e0ull}},
      {{0xf36ae8a2f6f1f090ull, 0x45d2ed0674c86951ull}, {0x26f1e45eaf9018b2ull, 0x24175c30394d0640ull}}}},
    {"mono8",
     0xcb7f0996d6372da4ull,
     {{{0x83906a9253992a64ull, 0x83906a9253992a64ull}, {0x49faa5b0998b5576ull, 0x49faa5b0998b5576ull}},
      {{0xd245bb038006f3beull, 0xd245bb038006f3beull}, {0x1e18c95956ac6ce2ull, 0x1e18c95956ac6ce2ull}},
      {{0x15456d1c978dfbdfull, 0x15456d1c978dfbdfull}, {0x2dec61b96680be7ull, 0x2dec61b96680be7ull}}}},
};

// Every file through the portable members and, where the processor has
// them, through their wide twins: both give the pinned output.
class Mp3DecoderOutput : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (GetParam() && !mp3_wide_synthesis_available()) {
            GTEST_SKIP() << "the processor has no wide vectors";
        }
        mp3_wide_synthesis = GetParam();
    }
    void TearDown() override { mp3_wide_synthesis = -1; }
};

TEST_P(Mp3DecoderOutput, PinnedHashes) {
    const std::string missing = Mp3MissingTools({"sox", "lame", "twolame"});
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    for (const PinnedFile &p : kPinned) {
        const std::vector<byte> file = Make(p.name);
        ASSERT_FALSE(file.empty()) << p.name;
        if (p.input != 0 && Fnv1a(file) != p.input) {
            printf("%s: the encoder wrote another file (hash %016llx); its output is not compared\n", p.name,
                   static_cast<unsigned long long>(Fnv1a(file)));
            continue;
        }
        int rate, width, channels;
        ASSERT_EQ(C_MP3_GetHeaderData(file.data(), static_cast<int>(file.size()), &rate, &width, &channels, 1),
                  nullptr);
        for (int reduction = 0; reduction < 3; reduction++) {
            for (int eight = 0; eight < 2; eight++) {
                for (int stereo = 0; stereo < 2; stereo++) {
                    const std::vector<byte> pcm = Mp3DecodeStream(file, rate >> reduction, eight ? 8 : 16, stereo);
                    EXPECT_FALSE(pcm.empty());
                    const uint64_t hash = eight ? Fnv1a(pcm) : Fnv1aOfSamples(pcm);
                    EXPECT_EQ(hash, p.output[reduction][eight][stereo])
                        << p.name << " reduction " << reduction << (eight ? " 8-bit" : " 16-bit") << " stereo "
                        << stereo << ": " << std::hex << hash;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, Mp3DecoderOutput, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &info) { return info.param ? "Wide" : "Portable"; });

}  // namespace
