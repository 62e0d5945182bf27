// Mixing speed: 32 playing channels, each a different one-second 44.1 kHz
// mono tone made by sox, painted into a 44.1 kHz 16-bit stereo ring for one
// second of output; beside "sox -m" mixing the same 32 files into one (the
// whole sox process, reading and writing files included).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/files.h"
#include "common/y_math.h"
#include "sound/snd_local.h"

// The ring of the benchmark's own, so that no audio device is opened.
dmaInfo_t dma;
static std::vector<byte> ring(131072);
int SNDDMA_Init() {
    dma = {2, static_cast<int>(ring.size() / 2), 1, 16, 44100, ring.data()};
    return 1;
}
void SNDDMA_Shutdown() { memset(&dma, 0, sizeof(dma)); }
int SNDDMA_GetDMAPos() { return 0; }
void SNDDMA_BeginPainting() {}
void SNDDMA_Submit() {}

namespace {

constexpr int CHANNELS = 32;
const std::string kDir = std::filesystem::temp_directory_path().string() + "/zarvik_bench_mix";

std::string ToneFile(int i) { return kDir + "/base/sound/bench/tone" + std::to_string(i) + ".wav"; }

bool MakeTones() {
    std::filesystem::create_directories(kDir + "/base/sound/bench");
    if (FILE *cfg = fopen((kDir + "/base/default.cfg").c_str(), "w")) {
        fputs("// the file system insists on one\n", cfg);
        fclose(cfg);
    }
    for (int i = 0; i < CHANNELS; i++) {
        std::string make = "sox -q -D -r 44100 -n -b 16 -c 1 " + ToneFile(i) + " synth 1 sine " +
                           std::to_string(200 + 50 * i) + " vol 0.5";
        if (!std::filesystem::exists(ToneFile(i)) && std::system(make.c_str()) != 0)
            return false;
    }
    return true;
}

bool StartSound() {
    if (!MakeTones())
        return false;
    Cvar_Set("fs_basepath", kDir.c_str());
    Cvar_Set("fs_homepath", (kDir + "/home").c_str());
    FS_InitFilesystem();
    S_Init();
    S_BeginRegistration();
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < CHANNELS; i++) {
        sfxHandle_t h = S_RegisterSound(("sound/bench/tone" + std::to_string(i) + ".wav").c_str());
        if (!h)
            return false;
        // Around the listener, so that every channel has its own ear volumes.
        vec3_t origin = {200.0f * cosf(i * 0.2f), 200.0f * sinf(i * 0.2f), 0};
        S_StartSound(origin, i + 1, CHAN_AUTO, h);
    }
    S_Respatialize(0, vec3_origin, axis, 0);
    return true;
}

void BM_Mix32ChannelsOneSecond(benchmark::State &state) {
    static bool ready = StartSound();
    if (!ready) {
        state.SkipWithError("needs sox (scripts/setup installs it)");
        return;
    }
    for (auto _ : state) {
        s_paintedtime = 0;
        for (channel_t &ch : s_channels)
            ch.startSample = 0;
        S_PaintChannels(44100);
        benchmark::DoNotOptimize(ring[1000]);
    }
}
BENCHMARK(BM_Mix32ChannelsOneSecond)->Unit(benchmark::kMicrosecond);

void BM_SoxMix32FilesOneSecond(benchmark::State &state) {
    if (!MakeTones()) {
        state.SkipWithError("needs sox (scripts/setup installs it)");
        return;
    }
    std::string command = "sox -q -m";
    for (int i = 0; i < CHANNELS; i++)
        command += " " + ToneFile(i);
    command += " -c 2 " + kDir + "/mixed.wav";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox -m failed");
            return;
        }
    }
}
BENCHMARK(BM_SoxMix32FilesOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
