// Model registration and vertex-animated surfaces: 100 generated models (the
// model tool's, written once into a scratch directory and served from
// memory) registered on a first level, with an empty model cache, and again
// on a second level, where the cache answers and no file is read (the
// registries' restart at each level start is not timed); and the
// back end's per-frame cost of interpolating a 1000-vertex model (two
// surfaces of 500 vertices) into the batch, in nanoseconds a vertex, with and
// without a blend between two frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/renderer/tr_bench.h"
#include "common/zone.h"
#include "renderer/tr_local.h"

namespace {

constexpr int MODELS = 100;

std::map<std::string, std::string> modelFiles;
int fileReads;       // files read
int missingLookups;  // names looked for that no file has (the absent LOD files)
image_s fakeModelImage;

int CountingReadFile(const char *name, void **buffer) {
    auto it = modelFiles.find(name);
    if (it == modelFiles.end()) {
        missingLookups++;
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    fileReads++;
    const int length = static_cast<int>(it->second.size());
    auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
    memcpy(block, it->second.data(), length);
    block[length] = 0;
    *buffer = block;
    return length;
}
void FreeFile(void *buffer) { Z_Free(buffer); }

std::string ReadWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Model i: two surfaces of `verts / 2` vertices each, two frames, one shader
// of its own; written by the model tool.
void WriteModels(const std::string &dir, int count, int verts) {
    const std::string script =
        "import sys; sys.path.insert(0, '" ZARVIK_SOURCE_DIR "/tools/modelbuild')\n"
        "import modelbuild, math\n"
        "for i in range(" +
        std::to_string(count) +
        "):\n"
        "    m = modelbuild.Model('bench%d' % i)\n"
        "    m.frames(2)\n"
        "    for part in range(2):\n"
        "        s = m.surface('part%d' % part, shaders=['models/bench/skin%d' % i])\n"
        "        n = " +
        std::to_string(verts / 2) +
        "\n"
        "        for v in range(n):\n"
        "            a = v * 0.37\n"
        "            s.vertex(st=(v / n, part), xyz=[(math.cos(a) * 20, math.sin(a) * 20, v * 0.1),\n"
        "                     (math.cos(a) * 22, math.sin(a) * 22, v * 0.1 + 4)],\n"
        "                     normal=[(math.cos(a), math.sin(a), 0.2), (math.cos(a), math.sin(a), -0.2)])\n"
        "        for t in range(n - 2):\n"
        "            s.triangle(t, t + 1, t + 2)\n"
        "    modelbuild.write(m, '" +
        dir + "/bench%d.md3' % i)\n";
    const std::string path = dir + "/write.py";
    std::ofstream(path) << script;
    if (system(("python3 '" + path + "'").c_str()) != 0)
        fprintf(stderr, "the model tool failed\n");
}

void Prepare() {
    static bool prepared;
    if (prepared)
        return;
    prepared = true;
    char dir[] = "/tmp/zarvik_modelbench_XXXXXX";
    if (!mkdtemp(dir))
        return;
    WriteModels(dir, MODELS, 1000);
    for (int i = 0; i < MODELS; i++)
        modelFiles["models/bench/m" + std::to_string(i) + ".md3"] =
            ReadWhole(std::string(dir) + "/bench" + std::to_string(i) + ".md3");
    system(("rm -rf '" + std::string(dir) + "'").c_str());

    TrBench_UseEngineServices();
    ri.FS_ReadFile = CountingReadFile;
    ri.FS_FreeFile = FreeFile;
    for (int i = 0; i < FUNCTABLE_SIZE; i++)
        tr.sinTable[i] = static_cast<float>(sin(i * 360.0 / (FUNCTABLE_SIZE - 1) * M_PI / 180.0));
    Y_strncpyz(fakeModelImage.name, "*white", sizeof(fakeModelImage.name));
}

// A level load as the server and the client make it: the level begins and
// the renderer's registries restart (not timed), then the models are registered.
void StartLevel(const char *map) {
    RE_RegisterMedia_LevelLoadBegin(map, FORCE_RELOAD_NONE, 0);
    Z_TagFree(TAG_HUNKALLOC);
    ShaderEntryPtrs_Clear();
    tr.defaultImage = tr.whiteImage = &fakeModelImage;
    R_InitShaders();
    R_ModelInit();
}

void RegisterModels() {
    char name[64];
    for (int i = 0; i < MODELS; i++) {
        snprintf(name, sizeof(name), "models/bench/m%d.md3", i);
        benchmark::DoNotOptimize(RE_RegisterModel(name));
    }
}

void RegisterLevel(const char *map) {
    StartLevel(map);
    RegisterModels();
}

void BM_RegisterModelsFirstLevel(benchmark::State &state) {
    Prepare();
    int reads = 0, missing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RE_RegisterModels_DeleteAll();
        RegisterLevel("bench_other");
        RE_RegisterModels_DeleteAll();
        StartLevel("bench_first");
        fileReads = missingLookups = 0;
        state.ResumeTiming();
        RegisterModels();
        reads = fileReads;
        missing = missingLookups;
    }
    state.counters["file_reads"] = reads;
    state.counters["missing_lookups"] = missing;  // LOD 2 and LOD 1 of each model
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_RegisterModelsFirstLevel)->Unit(benchmark::kMicrosecond);

void BM_RegisterModelsSecondLevel(benchmark::State &state) {
    Prepare();
    int reads = 0, missing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RE_RegisterModels_DeleteAll();
        RegisterLevel("bench_first");
        StartLevel("bench_second");
        fileReads = missingLookups = 0;
        state.ResumeTiming();
        RegisterModels();
        reads = fileReads;
        missing = missingLookups;
    }
    state.counters["file_reads"] = reads;         // the cache answers: none
    state.counters["missing_lookups"] = missing;  // the absent LOD files are looked for again
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_RegisterModelsSecondLevel)->Unit(benchmark::kMicrosecond);

// --- Surfaces ----------------------------------------------------------------------------
void RunMesh(benchmark::State &state, float backlerp) {
    Prepare();
    RE_RegisterModels_DeleteAll();
    RegisterLevel("bench_mesh");
    const model_t *mod = R_GetModelByHandle(1);
    md3Header_t *header = mod->lodData[0];
    trRefEntity_t ent = {};
    ent.e.frame = 1;
    ent.e.oldframe = backlerp ? 0 : 1;
    ent.e.backlerp = backlerp;
    backEnd.currentEntity = &ent;
    shader_t shader = {};
    int verts = 0;
    for (auto _ : state) {
        md3Surface_t *surf = MD3_FirstSurface(header);
        verts = 0;
        for (int i = 0; i < header->numSurfaces; i++, surf = MD3_NextSurface(surf)) {
            tess.shader = &shader;
            tess.numVertexes = tess.numIndexes = 0;
            RB_SurfaceMesh(surf);
            verts += tess.numVertexes;
        }
        benchmark::DoNotOptimize(tess.xyz[0][0]);
        benchmark::ClobberMemory();
    }
    backEnd.currentEntity = nullptr;
    tess.numVertexes = tess.numIndexes = 0;
    state.SetItemsProcessed(state.iterations() * verts);
    state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(state.iterations()) * verts * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MeshOneFrame(benchmark::State &state) { RunMesh(state, 0); }
void BM_MeshBlendedFrames(benchmark::State &state) { RunMesh(state, 0.5f); }
BENCHMARK(BM_MeshOneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshBlendedFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
