// The world effects' costs: one frame of five rain clouds of 1,000 particles
// each (wind, fall, outside test, recycling and drawing on a GL table that
// only counts its calls), and the weather cache built from the point contents
// (one query a cell) against the same cells read back from the cache file it
// wrote: a zone of 64 x 64 x 32 cells over a stand-in whose contents cost
// nothing, and the demo map's zone (16 x 8 x 32 cells) over its collision
// model. Reports microseconds per frame and milliseconds per build or read,
// with the point-contents queries of each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/renderer/tr_bench.h"
#include "collision/cm_public.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "renderer/tr_weffects_probe.h"

namespace {

// --- The level ----------------------------------------------------------------------------------
long pointContents;
// Outside above z = 0, as a map whose sky brushes fill its upper half.
int OutsideAbove(const vec3_t p, int) {
    pointContents++;
    return p[2] > 0 ? 0x10000 : 0;
}

// The demo map's collision model, counted.
int DemoContents(const vec3_t p, int model) {
    pointContents++;
    return CM_PointContents(p, model);
}

// Every particle picture is a 2 x 2 white Targa.
int PictureReadFile(const char *name, void **buffer) {
    const size_t length = strlen(name);
    if (length < 4 || strcmp(name + length - 4, ".tga")) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    static const byte tga[18 + 16] = {0,   0,   2,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                      2,   0,   2,   0,   32,  8,   255, 255, 255, 255, 255, 255,
                                      255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    if (buffer) {
        *buffer = Z_Malloc(sizeof(tga), TAG_FILESYS);
        memcpy(*buffer, tga, sizeof(tga));
    }
    return sizeof(tga);
}
void PictureFreeFile(void *buffer) { Z_Free(buffer); }

int OpenWrite(const char *name, int safe) { return FS_FOpenFileWrite(name, safe); }
int OpenRead(const char *name, int *file, int unique) { return FS_FOpenFileRead(name, file, unique); }
int Read(void *buffer, int len, int f) { return FS_Read(buffer, len, f); }
int Write(const void *buffer, int len, int f) { return FS_Write(buffer, len, f); }
void Close(int f) { FS_FCloseFile(f); }

world_t world;
bmodel_t worldModel;

void Prepare() {
    static bool prepared;
    if (prepared)
        return;
    prepared = true;
    TrBench_UseEngineServices();
    ri.FS_ReadFile = PictureReadFile;
    ri.FS_FreeFile = PictureFreeFile;
    ri.FS_FOpenFileWrite = OpenWrite;
    ri.FS_FOpenFileRead = OpenRead;
    ri.FS_Read = Read;
    ri.FS_Write = Write;
    ri.FS_FCloseFile = Close;
    ri.CM_PointContents = OutsideAbove;
    if (!FS_Initialized()) {
        Cvar_Set("fs_basepath", ZARVIK_BINARY_DIR);
        char pattern[] = "/tmp/zarvik_bench_XXXXXX";
        Cvar_Set("fs_homepath", mkdtemp(pattern));
        FS_InitFilesystem();
    }
    Cvar_Get("mapname", "", 0);
    Cvar_Set("mapname", "weatherbench");
    Cvar_Get("sv_mapChecksum", "", 0);
    Cvar_Set("sv_mapChecksum", "5122");
    R_ImageLoader_Init();
    TrBench_InstallCountingGl();
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.maxTextureSize = 2048;
    tr.identityLight = 1;
    VectorSet(worldModel.bounds[0], -1024, -1024, -512);
    VectorSet(worldModel.bounds[1], 1024, 1024, 512);
    world.bmodels = &worldModel;
    tr.world = &world;
    backEnd.refdef = trRefdef_t{};
    backEnd.refdef.frametime = 16;
    backEnd.viewParms = viewParms_t{};
    for (int k = 0; k < 3; k++)
        backEnd.viewParms.ori.axis[k][k] = 1;
    VectorSet(backEnd.viewParms.ori.origin, 0, 0, 64);
}

// The zone of 64 x 64 cells and one depth word over the whole level.
void AddLevelZone() {
    float mins[3] = {-1024, -1024, -512}, maxs[3] = {1024, 1024, 512};
    R_AddWeatherZone(mins, maxs);
}

void BM_FiveRainCloudsOf1000Particles(benchmark::State &state) {
    Prepare();
    R_InitWorldEffects();
    AddLevelZone();
    for (int i = 0; i < 5; i++)
        R_WorldEffectCommand("rain");
    R_WorldEffectCommand("wind");
    RB_RenderWorldEffects();  // builds the cache and scatters the particles
    if (WE_ParticleCloudCount() != 5 || !WE_CacheReady()) {
        state.SkipWithError("the clouds were not made");
        return;
    }
    long vertices = 0;
    for (auto _ : state) {
        TrBench_ClearGlCalls();
        RB_RenderWorldEffects();
        vertices = trBenchGlCalls[TR_BENCH_Vertex3fv];
    }
    state.counters["particles"] = 5000;
    state.counters["vertices_drawn"] = static_cast<double>(vertices);
    R_InitWorldEffects();
}
BENCHMARK(BM_FiveRainCloudsOf1000Particles)->Unit(benchmark::kMicrosecond);

// One cache: built (no file, or a stale one) or read back (the file matches).
void CacheOnce(bool stale, bool demo) {
    if (stale)
        FS_DeleteUserGenFile(demo ? "maps/tworooms.weather" : "maps/weatherbench.weather");
    R_InitWorldEffects();
    if (demo) {
        float mins[3] = {-256, -128, 0}, maxs[3] = {256, 128, 128};
        R_AddWeatherZone(mins, maxs);
    } else {
        AddLevelZone();
    }
    R_WorldEffectCommand("spacedust 0");
    RB_RenderWorldEffects();
}

// state.range(0): 0 the stand-in level, 1 the demo map. range(1): 0 built, 1 read.
void BM_WeatherCache(benchmark::State &state) {
    Prepare();
    const bool demo = state.range(0) != 0, read = state.range(1) != 0;
    if (demo) {
        int checksum = 0;
        CM_LoadMap("maps/tworooms.bsp", 0, &checksum, 0);
        ri.CM_PointContents = DemoContents;
        Cvar_Set("mapname", "tworooms");
    }
    CacheOnce(true, demo);
    long queries = 0;
    for (auto _ : state) {
        pointContents = 0;
        CacheOnce(!read, demo);
        queries = pointContents;
    }
    state.counters["point_contents"] = static_cast<double>(queries);
    if (read && queries)
        state.SkipWithError("the cache file was not read");
    R_InitWorldEffects();
    if (demo) {
        CM_ClearMap();
        ri.CM_PointContents = OutsideAbove;
        Cvar_Set("mapname", "weatherbench");
    }
}
BENCHMARK(BM_WeatherCache)
    ->ArgNames({"demo", "read"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
