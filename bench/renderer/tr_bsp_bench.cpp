// World map loading of the map tool's benchmark map (20,000 faces and 200
// patches of 5 x 5 control points, lightmaps and a light grid; the build writes
// it next to the benchmark program), on a GL whose calls only count, beside the
// collision model's load of the same file and a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/renderer/tr_bench.h"
#include "collision/cm_patch_probe.h"
#include "collision/cm_public.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "renderer/tr_local.h"

namespace {

std::string mapBytes, homeRoot;

std::string ProgramDir() {
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) < 0)
        return "";
    std::string dir(exe);
    return dir.substr(0, dir.rfind('/'));
}

bool ReadMap() {
    if (mapBytes.empty()) {
        std::ifstream in(ProgramDir() + "/base/maps/worldbench.bsp", std::ios::binary);
        mapBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return !mapBytes.empty();
}

// The map's bytes, or the benchmark skipped when the build did not write them.
bool MapOrSkip(benchmark::State &state) {
    if (ReadMap())
        return true;
    state.SkipWithError("the benchmark's map is missing");
    return false;
}

// Each round's work counted as the file's bytes.
void CountMapBytes(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(mapBytes.size()));
}

// An 8 x 8 grey picture, uncompressed 32-bit TGA.
std::string GreyTga() {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = tga[14] = 8;
    tga[16] = 32;
    tga[17] = 8;
    for (int i = 0; i < 64; i++)
        tga += std::string("\x80\x80\x80\xff", 4);
    return tga;
}

// The map, an empty shader script and pictures for the map's two drawn shaders.
int MapReadFile(const char *name, void **buffer) {
    static const std::string picture = GreyTga();
    const std::string *file = nullptr;
    static const std::string script;
    if (!strcmp(name, "maps/worldbench.bsp"))
        file = &mapBytes;
    else if (!strcmp(name, "shaders/bench.shader"))
        file = &script;
    else if (!strcmp(name, "textures/fixture/face.tga") || !strcmp(name, "textures/fixture/patch.tga"))
        file = &picture;
    if (!file) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    const int length = static_cast<int>(file->size());
    if (buffer) {
        auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
        memcpy(block, file->data(), length);
        block[length] = 0;
        *buffer = block;
    }
    return length;
}
// The export table over the shared imports with this benchmark's files and
// the collision model's cached map image; the other benchmarks of the
// program may have started the settings and changed the imports already.
rendererExports_t *StartRenderer() {
    static const char *const scripts[] = {"bench.shader", nullptr};
    TrBench_StartSettings();
    rendererImports_t imports = TrBench_Imports(scripts);
    imports.FS_ReadFile = MapReadFile;
    imports.get_gpvCachedMapDiskImage = get_gpvCachedMapDiskImage;
    imports.get_gsCachedMapDiskImage = get_gsCachedMapDiskImage;
    imports.get_gbUsingCachedMapDataRightNow = get_gbUsingCachedMapDataRightNow;
    return GetRefAPI(REF_API_VERSION, &imports);
}

// A fresh registration, as at every level start: the window counts as open.
void Register(rendererExports_t *re) {
    re->Shutdown(0, 0);
    Hunk_ClearToMark();
    R_ClearStuffToStopKrael2CrashingThings();
    R_Images_Clear();
    TrBench_InstallCountingGl();
    glConfig = glconfig_t{};
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.maxTextureSize = 2048;
    glconfig_t config;
    re->BeginRegistration(&config);
}

void BM_WorldMapLoad(benchmark::State &state) {
    if (!MapOrSkip(state))
        return;
    rendererExports_t *re = StartRenderer();
    long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Register(re);
        TrBench_ClearGlCalls();
        state.ResumeTiming();
        re->LoadWorld("maps/worldbench.bsp");
        calls = TrBench_TotalGlCalls();
        benchmark::DoNotOptimize(s_worldData.numsurfaces);
    }
    state.counters["surfaces"] = s_worldData.numsurfaces;
    state.counters["lightmaps"] = tr.numLightmaps;
    state.counters["glCalls"] = static_cast<double>(calls);
    CountMapBytes(state);
}
BENCHMARK(BM_WorldMapLoad)->Unit(benchmark::kMillisecond);

// The collision model reading the same file from disk, with its checksum: the
// other loader of these bytes; with its patches' plane searches on their
// buckets (0) and testing every plane in turn (1).
void BM_CollisionLoadOfTheSameMap(benchmark::State &state) {
    if (!MapOrSkip(state))
        return;
    StartRenderer();
    if (!FS_Initialized()) {
        Cvar_Set("fs_basepath", ProgramDir().c_str());
        char pattern[] = "/tmp/zarvik_bench_XXXXXX";
        homeRoot = mkdtemp(pattern);
        Cvar_Set("fs_homepath", homeRoot.c_str());
        FS_InitFilesystem();
    }
    cm_patchLinearPlaneSearch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CM_ClearMap();
        int checksum = 0;
        CM_LoadMap("maps/worldbench.bsp", 0, &checksum, 0);
        benchmark::DoNotOptimize(checksum);
    }
    cm_patchLinearPlaneSearch = 0;
    CM_ClearMap();
    CountMapBytes(state);
}
BENCHMARK(BM_CollisionLoadOfTheSameMap)->ArgName("inOrder")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The file's bytes copied into a zone block, as a read hands them over.
void CopyTheFile() {
    void *block = nullptr;
    MapReadFile("maps/worldbench.bsp", &block);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    Z_Free(block);
}

// The floor: that copy alone.
void BM_CopyOfTheFile(benchmark::State &state) {
    if (!MapOrSkip(state))
        return;
    for (auto _ : state)
        CopyTheFile();
    CountMapBytes(state);
}
BENCHMARK(BM_CopyOfTheFile)->Unit(benchmark::kMillisecond);

// The same copy as the load meets it: after the registration that precedes
// every level's load, which leaves the caches holding the renderer's tables
// rather than the file (the copy above finds both its blocks cached from its
// previous round).
void BM_CopyOfTheFileAfterRegistration(benchmark::State &state) {
    if (!MapOrSkip(state))
        return;
    rendererExports_t *re = StartRenderer();
    for (auto _ : state) {
        state.PauseTiming();
        Register(re);
        state.ResumeTiming();
        CopyTheFile();
    }
    CountMapBytes(state);
}
BENCHMARK(BM_CopyOfTheFileAfterRegistration)->Unit(benchmark::kMillisecond);

}  // namespace
