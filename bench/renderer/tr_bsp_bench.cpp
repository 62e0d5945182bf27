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

#include "collision/cm_patch_probe.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "renderer/tr_local.h"

namespace {

std::string mapBytes, homeRoot;
long glCalls;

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

// Every GL entry point does nothing but count its call.
template <typename F>
struct CountingStub;
template <typename R, typename... A>
struct CountingStub<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        glCalls++;
        return R();
    }
};

void InstallCountingGL() {
#define COUNT_SLOT(result, name, params) ygl.name = CountingStub<decltype(ygl.name)>::Call;
    YGL_CORE_FUNCS(COUNT_SLOT)
    YGL_EXT_FUNCS(COUNT_SLOT)
#undef COUNT_SLOT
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
void QuietPrintf(int, const char *, ...) {}
void *ZoneMalloc(int size, int tag, int zeroFill, int alignment) {
    return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
}
char **ListScripts(const char *, const char *, int *count) {
    auto **list = static_cast<char **>(Z_Malloc(2 * sizeof(char *), TAG_FILESYS, 1));
    list[0] = static_cast<char *>(Z_Malloc(16, TAG_FILESYS));
    strcpy(list[0], "bench.shader");
    *count = 1;
    return list;
}
void FreeFileList(char **list) {
    Z_Free(list[0]);
    Z_Free(list);
}
void NoInput(void *) {}
void NoInputShutdown() {}

// The export table over this benchmark's imports; the other benchmarks of the
// program may have started the settings and changed the imports already.
rendererExports_t *StartRenderer() {
    if (!r_vertexLight) {
        Cvar_Init();
        Cbuf_Init();
        Cmd_Init();
    }
    rendererImports_t imports{};
    imports.Printf = QuietPrintf;
    imports.Error = Com_Error;
    imports.Milliseconds = Sys_Milliseconds;
    imports.Hunk_ClearToMark = Hunk_ClearToMark;
    imports.Malloc = ZoneMalloc;
    imports.Free = Z_Free;
    imports.Cmd_Argc = Cmd_Argc;
    imports.Cmd_Argv = Cmd_Argv;
    imports.Cmd_AddCommand = Cmd_AddCommand;
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.Cvar_Set = [](const char *name, const char *value) { Cvar_Set(name, value); };
    imports.Cvar_Get = Cvar_Get;
    imports.Cvar_SetValue = Cvar_SetValue;
    imports.Cvar_CheckRange = Cvar_CheckRange;
    imports.Cvar_VariableValue = Cvar_VariableValue;
    imports.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    imports.LowPhysicalMemory = Sys_LowPhysicalMemory;
    imports.FS_ReadFile = MapReadFile;
    imports.FS_FreeFile = [](void *buffer) { Z_Free(buffer); };
    imports.FS_ListFiles = ListScripts;
    imports.FS_FreeFileList = FreeFileList;
    imports.IN_Init = NoInput;
    imports.IN_Shutdown = NoInputShutdown;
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
    InstallCountingGL();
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
        glCalls = 0;
        state.ResumeTiming();
        re->LoadWorld("maps/worldbench.bsp");
        calls = glCalls;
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
