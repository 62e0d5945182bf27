// Test inputs for the MP3 decoder: encoded files made at test time by the
// Debian encoders (sox for signals, twolame, ffmpeg) and the project's layer I
// writer, reference decodings by mpg123, and decoding through the interface.
#pragma once

#include <string>
#include <vector>

#include "mp3/mp3.h"

// Empty when every named tool is installed, else a message for GTEST_SKIP.
std::string Mp3MissingTools(const std::vector<std::string> &tools);

// A scratch folder in the build tree for this test program's files (one for
// each shard when the program runs in shards).
std::string Mp3Dir();

bool Mp3Run(const std::string &command);
std::vector<byte> Mp3ReadFile(const std::string &path);
void Mp3WriteFile(const std::string &path, const std::vector<byte> &data);

// A signal written by sox: "synth" effect arguments (e.g. "2 sine 440"),
// rate and channels, as a 16-bit WAV file; returns its path.
std::string Mp3Signal(const std::string &name, const std::string &synth, int rate, int channels);

// mpg123's decoding of a file as 16-bit samples, with extra options (e.g.
// "--mono", "--2to1").
std::vector<short> Mp3Mpg123(const std::string &path, const std::string &options);

// Decodes a whole file through a stream set up for the given rate, width
// and channel wish; the output bytes of every frame appended.
std::vector<byte> Mp3DecodeStream(const std::vector<byte> &file, int rate, int bits, int stereo);
// The decoder's 16-bit output, in the host's byte order, as samples.
std::vector<short> Mp3AsSamples(const std::vector<byte> &pcm);
// 16-bit little-endian samples as the tools write them: WAV data, and
// mpg123's raw output, which is in the byte order of the host the tools run
// on (little-endian here, also when the tests run in an emulator).
std::vector<short> Mp3LittleEndianSamples(const std::vector<byte> &bytes);

struct Mp3Difference {
    size_t count;  // samples compared
    int maxAbs;    // largest difference in LSB
    double rms;    // RMS of the difference in LSB
    double snrDb;  // reference power over difference power
};
Mp3Difference Mp3Compare(const std::vector<short> &ours, const std::vector<short> &reference);

// A layer I frame built bit by bit with random allocations, scale factors
// and samples (from seed) that fill at most the frame.
struct Layer1Spec {
    int id = 1;
    int sampling = 0;        // 44.1 kHz for MPEG-1
    int bitrate_index = 14;  // 448 kbit/s for MPEG-1
    int mode = 0;
    int mode_extension = 0;
    bool crc = false;
    bool padding = false;
    int subbands = 30;      // subbands that may carry samples
    int max_bits = 6;       // largest sample width chosen
    int scale_min = 12;     // scale-factor indices chosen from scale_min to scale_min + 20
    int forbidden_at = -1;  // entry written with the forbidden allocation 15 and no samples
};
std::vector<byte> Mp3Layer1Frame(const Layer1Spec &spec, unsigned seed);
// Frames with the seeds first_seed, first_seed + 1, ... one after another.
std::vector<byte> Mp3Layer1File(const Layer1Spec &spec, unsigned first_seed, int frames);
