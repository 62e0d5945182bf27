// Decoding speed of the MP3 decoder: 60 s of 44.1 kHz stereo, as layer II
// (twolame, 192 kbit/s) and as layer III (lame, 128 kbit/s joint stereo), made
// from one sox signal in the temporary folder, at full and half rate, beside
// mpg123 decoding the same file without output ("mpg123 -t") and, when the
// build finds libmpg123, that library decoding it in this process to 16-bit
// samples, with its best decoder for this machine and its portable one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mp3/mp3.h"

#if ZARVIK_BENCH_LIBMPG123
#include <mpg123.h>
#endif

namespace {

// Measures how many seconds of audio are decoded per second of wall time, by the engine's stream
// decoder and by mpg123 as a process or a library. Every benchmark first goes through File, which
// makes the encoded file on first use and keeps its bytes in memory, outside the timed loop. The
// in-process decoders work from those bytes, while the mpg123 process opens the file by its path.
// A missing tool leaves the bytes empty, and the benchmark is then skipped with an error.
const std::string kDir = std::filesystem::temp_directory_path().string();

// One test input. The data stays empty until File has made and loaded it, and empty also stands
// for failure.
struct benchFile_t {
    std::string path;
    const char *encoder;  // command before the input and output files
    std::vector<byte> data;
};

// Both paths are built from kDir during static initialisation, which runs in order of definition
// within a source file, so kDir has to stay above them.
benchFile_t kLayer2 = {kDir + "/zarvik_bench_60s_stereo.mp2", "twolame --quiet -b 192", {}};
benchFile_t kLayer3 = {kDir + "/zarvik_bench_60s_stereo_128k.mp3", "lame --quiet -m j -b 128", {}};

// The library calls a benchmark function several times while it settles on an iteration count, so
// the bytes are kept after the first success. After a failure they're still empty, and the next
// call runs the commands again. Nothing looks for a file from an earlier run, so each run of the
// program encodes anew.
const std::vector<byte> &File(benchFile_t &f) {
    if (f.data.empty()) {
        const std::string wav = kDir + "/zarvik_bench_60s_stereo.wav";
        const std::string make = "sox -q -D -n -r 44100 -c 2 -b 16 " + wav +
                                 " synth 60 sine 200-4000 pinknoise gain -6 && " + f.encoder + " " + wav + " " + f.path;
        // The commands are joined by &&, so a failure of either sox or the encoder gives a
        // non-zero status and nothing is loaded.
        if (std::system(make.c_str()) == 0) {
            std::ifstream in(f.path, std::ios::binary);
            f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return f.data;
}

void Decode(benchmark::State &state, benchFile_t &f, int rate) {
    const std::vector<byte> &file = File(f);
    if (file.empty()) {
        state.SkipWithError("needs sox, twolame and lame (scripts/setup installs them)");
        return;
    }
    // Static, so the decoder's state takes no stack space; the set-up at the top of each iteration
    // starts it again from the beginning of the file, and its cost is part of the measured time.
    static MP3STREAM stream;
    long long bytes = 0;
    for (auto _ : state) {
        if (C_MP3Stream_DecodeInit(&stream, file.data(), static_cast<int>(file.size()), rate, 16, 1)) {
            state.SkipWithError("set-up failed");
            return;
        }
        // The decoder hands out the sound piece by piece and returns the number of bytes made; 0
        // ends the file.
        while (int n = C_MP3Stream_Decode(&stream, 0)) {
            bytes += n;
        }
        benchmark::DoNotOptimize(stream.pcm[0]);
    }
    // Counts 60 s of sound per iteration whatever the output rate, so 10 iterations in 2 s give
    // 300. Full and half rate can be compared by this figure but not by bytes per second, since
    // half rate makes fewer bytes from the same sound.
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void Mpg123(benchmark::State &state, benchFile_t &f) {
    if (File(f).empty() || std::system("command -v mpg123 > /dev/null") != 0) {
        state.SkipWithError("needs sox, twolame, lame and mpg123");
        return;
    }
    // Each iteration pays for a shell, the process's start-up and reading the file, as well as for
    // decoding.
    const std::string command = "mpg123 -q -t " + f.path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mpg123 failed");
            return;
        }
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

#if ZARVIK_BENCH_LIBMPG123
// The whole file fed at once, read out in the same 16-bit stereo the engine
// makes; decoder null is the library's choice for this machine.
void Libmpg123(benchmark::State &state, benchFile_t &f, const char *decoder) {
    const std::vector<byte> &file = File(f);
    mpg123_init();
    int err = MPG123_OK;
    // A decoder name that this build of the library lacks gives a null handle, which skips the
    // benchmark.
    mpg123_handle *mh = mpg123_new(decoder, &err);
    if (file.empty() || !mh) {
        state.SkipWithError("needs the file and libmpg123's decoder");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted formats first, so that the one set next is the only output the library
    // may choose.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> pcm(1 << 16);
    long long bytes = 0;
    for (auto _ : state) {
        mpg123_open_feed(mh);
        mpg123_feed(mh, file.data(), file.size());
        size_t done = 0;
        int r;
        // MPG123_NEW_FORMAT merely announces the output format before the samples come, so it must
        // not end the loop. With the whole file fed, the loop ends when the library asks for more
        // input.
        while ((r = mpg123_read(mh, pcm.data(), pcm.size(), &done)) == MPG123_OK || r == MPG123_NEW_FORMAT)
            bytes += static_cast<long long>(done);
        // The call that ends the loop can still deliver samples. Exactly 60 s would be 10,584,000
        // bytes: 161 full buffers of 65,536 and a last part of 32,704.
        bytes += static_cast<long long>(done);
        mpg123_close(mh);
        benchmark::DoNotOptimize(pcm[0]);
    }
    // Shows which decoder a null name led to; it asks the handle, so it has to come before the
    // delete.
    state.SetLabel(mpg123_current_decoder(mh));
    mpg123_delete(mh);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(bytes);
}

void BM_Layer2Libmpg123Best(benchmark::State &state) { Libmpg123(state, kLayer2, nullptr); }
void BM_Layer2Libmpg123Generic(benchmark::State &state) { Libmpg123(state, kLayer2, "generic"); }
void BM_Layer3Libmpg123Best(benchmark::State &state) { Libmpg123(state, kLayer3, nullptr); }
void BM_Layer3Libmpg123Generic(benchmark::State &state) { Libmpg123(state, kLayer3, "generic"); }
BENCHMARK(BM_Layer2Libmpg123Best)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer2Libmpg123Generic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer3Libmpg123Best)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer3Libmpg123Generic)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_Layer2FullRate(benchmark::State &state) { Decode(state, kLayer2, 44100); }
void BM_Layer2HalfRate(benchmark::State &state) { Decode(state, kLayer2, 22050); }
// This one runs on the layer II file, though its name doesn't say so.
void BM_Mpg123(benchmark::State &state) { Mpg123(state, kLayer2); }
void BM_Layer3FullRate(benchmark::State &state) { Decode(state, kLayer3, 44100); }
void BM_Layer3HalfRate(benchmark::State &state) { Decode(state, kLayer3, 22050); }
void BM_Layer3Mpg123(benchmark::State &state) { Mpg123(state, kLayer3); }

BENCHMARK(BM_Layer2FullRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer2HalfRate)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is essential here: the decoding happens in a child process, whose CPU time isn't
// counted in this program's own.
BENCHMARK(BM_Mpg123)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer3FullRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer3HalfRate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Layer3Mpg123)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
