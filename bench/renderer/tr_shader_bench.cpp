// Shader start-up over 500 generated script files (about 4 MB) with 2000
// registrations, beside a raw read of the same files and a plain tokenising
// pass over their text; registration of n shaders for its growth; and the
// per-vertex stage routines on 999-vertex batches. Scripts are generated in
// memory and served as a pack file's bytes would be.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/renderer/tr_bench.h"
#include "common/zone.h"
#include "renderer/tr_local.h"

namespace {

// The 500 files of 40 shaders hold 20,000 distinct names, so the largest run here, 8,000
// registrations, never asks for one twice.
constexpr int FILES = 500;
constexpr int SHADERS_PER_FILE = 40;

std::map<std::string, std::string> files;
image_s fakeImage;

// Returns the length without the terminator, or -1 on a miss, where buffer may be null. The caller
// owns the block and gives it back through MemoryFreeFile.
int MemoryReadFile(const char *name, void **buffer) {
    auto it = files.find(name);
    if (it == files.end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    const int length = static_cast<int>(it->second.size());
    // The extra byte holds a zero, so the text can be parsed as a C string; the returned length
    // leaves it out.
    auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
    memcpy(block, it->second.data(), length);
    block[length] = 0;
    *buffer = block;
    return length;
}
void MemoryFreeFile(void *buffer) { Z_Free(buffer); }
// Ignores the directory and extension it is given and lists every key under "shaders/", with that
// prefix removed.
char **MemoryListFiles(const char *, const char *, int *numfiles) {
    // One slot more than FILES, for the null entry at which MemoryFreeFileList stops.
    auto **list = static_cast<char **>(Z_Malloc((FILES + 1) * sizeof(char *), TAG_FILESYS, 1));
    int i = 0;
    for (const auto &file : files) {
        if (file.first.compare(0, 8, "shaders/"))
            continue;
        // The full key's length is room enough: "shaders/set1000.shader" has 22 characters, while
        // the copy "set1000.shader" needs 14 and a terminator.
        list[i] = static_cast<char *>(Z_Malloc(static_cast<int>(file.first.size()), TAG_FILESYS));
        strcpy(list[i++], file.first.c_str() + 8);
    }
    *numfiles = i;
    return list;
}
void MemoryFreeFileList(char **list) {
    for (char **name = list; *name; name++)
        Z_Free(*name);
    Z_Free(list);
}

std::string ShaderName(int file, int n) {
    char name[64];
    snprintf(name, sizeof(name), "textures/set%03d/surface%02d", file, n);
    return name;
}

// About 8 KB a file: forty shaders of two or three stages with comments.
void Prepare() {
    // The filled map doubles as the "already prepared" mark, so the text is generated and the
    // hooks are set once per process.
    if (!files.empty())
        return;
    for (int f = 0; f < FILES; f++) {
        std::string text = "// generated set " + std::to_string(f) + "\n";
        for (int n = 0; n < SHADERS_PER_FILE; n++) {
            text += ShaderName(f, n) + "\n{\n\tsurfaceparm nonsolid\n\tcull none\n";
            text += "\t{\n\t\tmap $whiteimage\n\t\trgbGen wave sin 0.5 0.5 0 1\n\t\ttcMod scroll 0.1 0.2\n\t}\n";
            text += "\t{\n\t\tmap $lightmap\n\t\tblendfunc GL_DST_COLOR GL_ZERO\n\t}\n";
            // Odd-numbered shaders get a third stage, so a file's forty shaders hold 100 stages.
            if (n % 2)
                text += "\t{\n\t\tmap $whiteimage\n\t\tblendfunc add\n\t\ttcMod rotate 30\n\t}\n";
            text += "}\n\n";
        }
        // Counting from 1000 keeps the numbers at four digits, so the map's string order is also
        // the numeric order.
        files["shaders/set" + std::to_string(1000 + f) + ".shader"] = text;
    }
    // The four file hooks are assigned after this call, so they have the last word over what it
    // sets up.
    TrBench_UseEngineServices();
    ri.FS_ReadFile = MemoryReadFile;
    ri.FS_FreeFile = MemoryFreeFile;
    ri.FS_ListFiles = MemoryListFiles;
    ri.FS_FreeFileList = MemoryFreeFileList;
    glConfig.vidWidth = 640;
    Y_strncpyz(fakeImage.name, "*white", sizeof(fakeImage.name));
}

void StartRegistry() {
    // One static record stands for both images, and is in place before R_InitShaders runs.
    tr.defaultImage = tr.whiteImage = &fakeImage;
    R_InitShaders();
}

// Undoes StartRegistry between passes: the tagged memory is freed and the script entry pointers
// are cleared, so the next pass starts over. Both callers keep it out of the timing.
void EndRegistry() {
    Z_TagFree(TAG_HUNKALLOC);
    ShaderEntryPtrs_Clear();
}

void Register(int count) {
    for (int i = 0; i < count; i++) {
        // Steps through the files first and the shaders within them second: i = 1234 gives file
        // 234, surface 2. Neighbouring registrations thus come from different scripts, and names
        // repeat only after 20,000.
        const std::string name = ShaderName(i % FILES, i / FILES % SHADERS_PER_FILE);
        R_FindShader(name.c_str(), lightmapsVertex, stylesDefault, 1);
    }
}

void BM_ShaderStartUpAndRegistrations(benchmark::State &state) {
    Prepare();
    for (auto _ : state) {
        StartRegistry();
        Register(2000);
        benchmark::DoNotOptimize(tr.numShaders);
        state.PauseTiming();
        EndRegistry();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShaderStartUpAndRegistrations)->Unit(benchmark::kMillisecond);

// The floor: the same files read and joined, and every token read once.
void BM_RawReadAndTokenise(benchmark::State &state) {
    Prepare();
    for (auto _ : state) {
        int count = 0;
        char **list = MemoryListFiles("shaders", ".shader", &count);
        std::string joined;
        for (int i = 0; i < count; i++) {
            void *data = nullptr;
            const int length = MemoryReadFile(va("shaders/%s", list[i]), &data);
            joined.append(static_cast<char *>(data), length);
            // The newline keeps the last token of one file from running into the first of the
            // next.
            joined += '\n';
            MemoryFreeFile(data);
        }
        MemoryFreeFileList(list);
        // p points into joined, which must stay unchanged until the pass ends.
        const char *p = joined.c_str();
        int tokens = 0;
        COM_BeginParseSession();
        // COM_ParseExt moves p along and gives an empty token at the end of the text, which ends
        // the loop.
        while (*COM_ParseExt(&p, 1))
            tokens++;
        COM_EndParseSession();
        benchmark::DoNotOptimize(tokens);
    }
    // A nominal 8,000 bytes a file, 4,000,000 a pass, not the measured length; the reported rate
    // is approximate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILES * 8000);
}
BENCHMARK(BM_RawReadAndTokenise)->Unit(benchmark::kMillisecond);

// Registrations alone, n of them, after one start-up: the fit shows the growth.
void BM_Registrations(benchmark::State &state) {
    Prepare();
    for (auto _ : state) {
        state.PauseTiming();
        StartRegistry();
        state.ResumeTiming();
        Register(static_cast<int>(state.range(0)));
        state.PauseTiming();
        EndRegistry();
        state.ResumeTiming();
    }
    // The argument is the n against which the n log n curve is fitted.
    state.SetComplexityN(state.range(0));
}
// Range adds powers of the multiplier between its two ends, so n runs through 500, 512, 1024,
// 2048, 4096 and 8000.
BENCHMARK(BM_Registrations)
    ->RangeMultiplier(2)
    ->Range(500, 8000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

// --- Per-vertex routines ------------------------------------------------------------------
constexpr int VERTS = 999;
shader_t benchShader;

void PrepareBatch() {
    Prepare();
    static bool tables;
    // The table spans a full turn with both ends included: entry 0 is 0 degrees and the last is
    // 360, hence the division by FUNCTABLE_SIZE - 1.
    if (!tables) {
        for (int i = 0; i < FUNCTABLE_SIZE; i++)
            tr.sinTable[i] = static_cast<float>(sin(i * 360.0 / (FUNCTABLE_SIZE - 1) * M_PI / 180.0));
        tables = true;
    }
    Y_strncpyz(benchShader.name, "bench", sizeof(benchShader.name));
    tess.shader = &benchShader;
    tess.numVertexes = VERTS;
    tess.numIndexes = VERTS / 3 * 3;
    for (int i = 0; i < VERTS; i++) {
        // Differing periods vary the positions without random numbers: vertex 100 lies at (26, 1,
        // 0).
        VectorSet(tess.xyz[i], static_cast<float>(i % 37), static_cast<float>(i % 11), static_cast<float>(i % 5));
        VectorSet(tess.normal[i], 0, 0, 1);
        tess.texCoords[i][0][0] = i * 0.01f;
        tess.texCoords[i][0][1] = i * 0.02f;
    }
    // The same moment in seconds and in milliseconds; it stays fixed, so every pass sees the same
    // time.
    backEnd.refdef.floatTime = 12.5f;
    backEnd.refdef.time = 12500;
    tr.identityLight = 1;
}

template <typename F>
void PerVertex(benchmark::State &state, F routine) {
    // The batch is filled once, before the loop, and not restored between passes, so a routine
    // that writes in place carries on from its own last result.
    PrepareBatch();
    for (auto _ : state) {
        routine();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VERTS);
}

void BM_WaveColor(benchmark::State &state) {
    // The same wave as the "rgbGen wave sin 0.5 0.5 0 1" of the generated scripts.
    const waveForm_t wave = {GENFUNC_SIN, 0.5f, 0.5f, 0, 1};
    PerVertex(state, [&] { RB_CalcWaveColor(&wave, tess.svarsColors[0]); });
}
void BM_ScrollTexCoords(benchmark::State &state) {
    const float speed[2] = {0.1f, 0.2f};
    PerVertex(state, [&] { RB_CalcScrollTexCoords(speed, tess.svarsTexcoords[0][0]); });
}
void BM_RotateTexCoords(benchmark::State &state) {
    PerVertex(state, [&] { RB_CalcRotateTexCoords(30, tess.svarsTexcoords[0][0]); });
}
void BM_TurbulentTexCoords(benchmark::State &state) {
    const waveForm_t wave = {GENFUNC_SIN, 0, 0.1f, 0, 0.5f};
    PerVertex(state, [&] { RB_CalcTurbulentTexCoords(&wave, tess.svarsTexcoords[0][0]); });
}
void BM_DeformWave(benchmark::State &state) {
    // The braces zero every field not set below.
    deformStage_t ds{};
    ds.deformationWave = {GENFUNC_SIN, 0, 0.001f, 0, 1};
    ds.deformationSpread = 0.01f;
    PerVertex(state, [&] { RB_CalcDeformVertexes(&ds); });
}
// With no unit given, times are in nanoseconds for a whole batch: 1998 ns would be 2 ns a vertex.
BENCHMARK(BM_WaveColor);
BENCHMARK(BM_ScrollTexCoords);
BENCHMARK(BM_RotateTexCoords);
BENCHMARK(BM_TurbulentTexCoords);
BENCHMARK(BM_DeformWave);

}  // namespace
