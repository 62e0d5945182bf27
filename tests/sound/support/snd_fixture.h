// The sound tests' world: an in-memory output ring of the test's own behind
// the platform's SNDDMA_ calls, a scratch game directory whose sounds sox
// makes (or a small writer of malformed WAV files), and a fixture that starts
// the sound system on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/snd_local.h"
#include "tests/support/test_support.h"

// What the next SNDDMA_Init opens and what the play position reads; the
// ring's bytes live in `memory`.
struct TestRing {
    bool fail = false;
    int speed = 22050;
    int channels = 2;
    int samplebits = 16;
    int samples = 32768;  // 16-bit values, all channels together
    int submissionChunk = 1;
    int position = 0;  // 16-bit values
    int begins = 0, submits = 0;
    std::vector<byte> memory;
};
extern TestRing testRing;

// The scratch game directory ("<root>/install/base"), made on first use.
std::string SndBaseDir();
// Makes a sound file under the game directory with sox: `input` is what
// follows "sox" up to the output file, e.g. "-r 22050 -n -b 16 -c 1" with
// `effects` "synth 0.1 sine 440".
void SndSox(const std::string &gamePath, const std::string &input, const std::string &effects);
void SndWriteFile(const std::string &gamePath, const std::string &bytes);
// Makes an MP3 under the game directory: sox writes the signal as a WAV
// (`input` and `effects` as for SndSox), then lame encodes it with `lameArgs`.
void SndLame(const std::string &gamePath, const std::string &input, const std::string &effects,
             const std::string &lameArgs);
std::string SndReadFile(const std::string &gamePath);
void SndRemoveFile(const std::string &gamePath);

// A WAV file built chunk by chunk, so that a test can break any field.
struct WavChunk {
    std::string id;
    std::string body;
    int64_t declaredLength = -1;  // -1: the body's length
};
std::string WavBytes(const std::vector<WavChunk> &chunks, const std::string &form = "WAVE");
// The 16-byte body of a "fmt " chunk.
std::string WavFmt(int format, int channels, int rate, int bits);
std::string Le16(int v);
std::string Le32(int v);

// Reads the ring at frame `frame` (16-bit stereo).
int RingLeft(int frame);
int RingRight(int frame);

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Shuts the sound system down and starts it again on the ring as set now.
    void Restart();

public:
    // The millisecond clock of the sound stamps: it reads `now`.
    static int now;
};
