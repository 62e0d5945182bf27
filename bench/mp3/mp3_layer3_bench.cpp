// Decoding speed of layer III: 60 s of 128 kbit/s 44.1 kHz stereo (made by
// sox and lame in the temporary folder) at full and half rate, beside mpg123
// decoding the same file without output ("mpg123 -t").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mp3/mp3.h"

namespace {

// Times the engine's decoder at two output rates and the mpg123 process on one shared layer III
// file. File makes and loads that file on first use, before any timed loop, and returns an empty
// vector if a tool fails, on which the benchmarks skip themselves. DecodeLayer3 works from the
// bytes in memory, whereas mpg123 reads the file from disk in each iteration.
const std::string kDir = std::filesystem::temp_directory_path().string();
const std::string kFile = kDir + "/zarvik_bench_60s_stereo_128k.mp3";

// The bytes are kept for later calls, since the library may enter a benchmark function more than
// once. An empty result isn't remembered as a failure: the next call tries the commands again.
const std::vector<byte> &File() {
    static std::vector<byte> data;
    if (data.empty()) {
        const std::string wav = kDir + "/zarvik_bench_60s_stereo_l3.wav";
        const std::string make = "sox -q -D -n -r 44100 -c 2 -b 16 " + wav +
                                 " synth 60 sine 200-4000 pinknoise gain -6 && lame --quiet -m j -b 128 " + wav + " " +
                                 kFile;
        if (std::system(make.c_str()) == 0) {
            std::ifstream in(kFile, std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return data;
}

void DecodeLayer3(benchmark::State &state, int rate) {
    const std::vector<byte> &file = File();
    if (file.empty()) {
        state.SkipWithError("needs sox and lame (scripts/setup installs them)");
        return;
    }
    static MP3STREAM stream;
    long long bytes = 0;
    for (auto _ : state) {
        // Set up anew in each iteration, because the previous one left the stream at the end of
        // the file.
        if (C_MP3Stream_DecodeInit(&stream, file.data(), static_cast<int>(file.size()), rate, 16, 1)) {
            state.SkipWithError("set-up failed");
            return;
        }
        while (int n = C_MP3Stream_Decode(&stream, 0)) {
            bytes += n;
        }
        benchmark::DoNotOptimize(stream.pcm[0]);
    }
    // The rate is sound decoded per second of wall time: 20 iterations in 4 s give 20 * 60 / 4 =
    // 300.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void BM_Layer3FullRate(benchmark::State &state) { DecodeLayer3(state, 44100); }
void BM_Layer3HalfRate(benchmark::State &state) { DecodeLayer3(state, 22050); }

void BM_Layer3Mpg123(benchmark::State &state) {
    // The file is checked first, as that call also creates it; the shell then looks for mpg123
    // only if there is something to decode.
    if (File().empty() || std::system("command -v mpg123 > /dev/null") != 0) {
        state.SkipWithError("needs sox, lame and mpg123");
        return;
    }
    const std::string command = "mpg123 -q -t " + kFile;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mpg123 failed");
            return;
        }
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Layer3FullRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer3HalfRate)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time is needed to see the work of the child process, which this program's CPU clock leaves
// out.
BENCHMARK(BM_Layer3Mpg123)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
