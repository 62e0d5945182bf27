// Decoding speed of the RoQ decoder: a 512 x 256 video of 240 frames (lavfi's
// zooming Mandelbrot set, in which every block changes; made by ffmpeg's RoQ
// encoder once in the temporary folder),
// decoded chunk by chunk into the frame pair, beside ffmpeg decoding the same
// file as a process ("-f null"), and ffmpeg on the file's first frame alone,
// which measures the process's start-up apart: ffmpeg's own rate is its
// frames over the difference of the two times.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

namespace {

constexpr int FRAMES = 240;
const std::string kRoot = std::filesystem::temp_directory_path().string() + "/zarvik_bench_roq";
const std::string kVideo = kRoot + "/base/video/mandel512.roq";
const std::string kFirstFrame = kRoot + "/mandel512first.roq";

char printBuffer[MAX_PRINT_MSG];
void Discard(char *) {}

bool Ready() {
    static int ready = -1;
    if (ready >= 0)
        return ready;
    std::filesystem::create_directories(kRoot + "/base/video");
    const std::string make =
        "[ -s " + kVideo +
        " ] || ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
        "-i mandelbrot=size=512x256:rate=30 -frames:v " +
        std::to_string(FRAMES) + " -c:v roqvideo " + kVideo + " && ffmpeg -nostdin -hide_banner " +
        "-loglevel error -y -f lavfi -i mandelbrot=size=512x256:rate=30 -frames:v 1 -c:v roqvideo " + kFirstFrame;
    ready = std::system(make.c_str()) == 0;
    if (ready) {
        std::ofstream(kRoot + "/base/default.cfg") << "\n";  // the file system insists on it
        Com_BeginRedirect(printBuffer, sizeof(printBuffer), Discard);
        Cvar_Set("fs_basepath", kRoot.c_str());
        Cvar_Set("fs_homepath", kRoot.c_str());
        Cvar_Set("fs_cdpath", "");
        FS_InitFilesystem();
        cl_inGameVideo = Cvar_Get("cl_inGameVideo", "1", 0);
        cls.glconfig.maxTextureSize = 1024;
    }
    return ready;
}

void BM_RoqDecode(benchmark::State &state) {
    if (!Ready()) {
        state.SkipWithError("needs ffmpeg with its RoQ encoder (scripts/setup installs it)");
        return;
    }
    long long frames = 0;
    for (auto _ : state) {
        const int handle = CIN_PlayCinematic("mandel512", 0, 0, 640, 480, CIN_HOLDLAST, nullptr);
        if (handle < 0) {
            state.SkipWithError("the video does not open");
            return;
        }
        cinSlot_t &slot = cinTable[handle];
        while (slot.status == CIN_PLAYING)
            RoQInterrupt();
        frames += slot.numQuads;
        CIN_CloseSlotFile(handle);
        slot.fileName[0] = 0;
        slot.status = CIN_IDLE;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void FfmpegDecode(benchmark::State &state, const std::string &file, int frames) {
    if (!Ready() || std::system("command -v ffmpeg > /dev/null") != 0) {
        state.SkipWithError("needs ffmpeg");
        return;
    }
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel fatal -i " + file + " -f null - ";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(frames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FfmpegProcess(benchmark::State &state) { FfmpegDecode(state, kVideo, FRAMES); }
void BM_FfmpegProcessFirstFrameOnly(benchmark::State &state) { FfmpegDecode(state, kFirstFrame, 1); }

}  // namespace

BENCHMARK(BM_RoqDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegProcessFirstFrameOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
