// One view over a generated scene: 20,000 four-sided polygons in 2,000
// batches (200 shaders, each seen by 10 entities of 10 polygons). The front
// end adds the polygons' draw surfaces in a scrambled order and sorts them
// into the view's command; the back end draws that command on a GL table that
// only counts its calls. Reports microseconds per view and the GL calls of
// one view, and fails when batches of one shader rebind their texture or
// reapply their state word.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/renderer/tr_bench.h"

namespace {

constexpr int SHADERS = 200;
constexpr int ENTITIES = 10;
constexpr int POLYS_PER_BATCH = 10;
constexpr int BATCHES = SHADERS * ENTITIES;
constexpr int POLYS = BATCHES * POLYS_PER_BATCH;

// --- The scene ----------------------------------------------------------------------------------
image_t images[SHADERS];
shader_t shaders[SHADERS];
shaderStage_t stages[SHADERS];
trRefEntity_t entities[ENTITIES];
srfPoly_t polys[POLYS];
polyVert_t verts[POLYS * 4];
std::vector<int> addOrder;  // polygon numbers in the order the scene adds them
backEndData_t *frameData;
drawSurfsCommand_t view;

void Prepare() {
    if (frameData)
        return;
    TrBench_UseEngineServices();
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;

    // Opaque and blended shaders alternate, each with its own texture.
    for (int s = 0; s < SHADERS; s++) {
        images[s].textureNumber = 1024 + s;
        snprintf(shaders[s].name, sizeof(shaders[s].name), "bench/shader%03d", s);
        stages[s].active = true;
        stages[s].bundle[0].image = &images[s];
        stages[s].bundle[0].numImageAnimations = 1;
        stages[s].bundle[0].tcGen = TEXGEN_TEXTURE;
        stages[s].rgbGen = COLORGEN_EXACT_VERTEX;
        stages[s].stateBits = s % 2 ? GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA : GLS_DEFAULT;
        shaders[s].stages = &stages[s];
        shaders[s].numStages = 1;
        shaders[s].sort = static_cast<float>(s % 2 ? SS_BLEND : SS_OPAQUE);
        shaders[s].cullType = CT_TWO_SIDED;
        shaders[s].sortedIndex = s;
        tr.sortedShaders[s] = &shaders[s];
    }
    for (int e = 0; e < ENTITIES; e++) {
        entities[e].e.reType = RT_SPRITE;  // placed in the world's orientation
        for (int i = 0; i < 3; i++)
            entities[e].e.axis[i][i] = 1;
    }
    for (int p = 0; p < POLYS; p++) {
        polys[p].surfaceType = SF_POLY;
        polys[p].numVerts = 4;
        polys[p].verts = &verts[p * 4];
        const float x = static_cast<float>(p % 64) * 10, y = static_cast<float>(p / 64 % 48) * 10;
        const float corners[4][2] = {{x, y}, {x + 8, y}, {x + 8, y + 8}, {x, y + 8}};
        for (int i = 0; i < 4; i++)
            verts[p * 4 + i] = polyVert_t{{corners[i][0], corners[i][1], 0}, {0, 0}, {255, 255, 255, 255}};
    }
    // Polygon p belongs to batch p / 10: shader batch / 10, entity batch % 10.
    for (int p = 0; p < POLYS; p++)
        addOrder.push_back(p);
    std::shuffle(addOrder.begin(), addOrder.end(), std::mt19937(5106));
    frameData = new backEndData_t();
    backEndData = frameData;
    tr.refdef.drawSurfs = frameData->drawSurfs;
    tr.refdef.entities = entities;
    tr.refdef.num_entities = ENTITIES;
    tr.refdef.rdflags = RDF_NOWORLDMODEL;
    view.commandId = RC_DRAW_SURFS;
    view.refdef.width = 640;
    view.refdef.height = 480;
    view.refdef.fov_x = view.refdef.fov_y = 90;
    view.refdef.rdflags = RDF_NOWORLDMODEL;  // nothing to glow, no world fog
    view.refdef.entities = entities;
    view.refdef.num_entities = ENTITIES;
    view.viewParms.viewportWidth = 640;
    view.viewParms.viewportHeight = 480;
    for (int i = 0; i < 4; i++)
        view.viewParms.world.modelMatrix[i * 5] = view.viewParms.projectionMatrix[i * 5] = 1;
    TrBench_InstallCountingGl();
    tr.whiteImage = tr.defaultImage = &images[0];
    tr.identityLight = 1;
}

// The front end's part: every polygon's draw surface added, the list sorted
// and queued as the view's command.
void FrontEnd() {
    tr.refdef.numDrawSurfs = 0;
    frameData->commands.used = 0;
    for (const int p : addOrder) {
        const int batch = p / POLYS_PER_BATCH;
        tr.shiftedEntityNum = (batch % ENTITIES) << QSORT_ENTITYNUM_SHIFT;
        R_AddDrawSurf(&polys[p].surfaceType, &shaders[batch / ENTITIES], 0, 0);
    }
    R_SortDrawSurfs(tr.refdef.drawSurfs, tr.refdef.numDrawSurfs);
}

void BM_FrontEndView20000PolygonsIn2000Batches(benchmark::State &state) {
    Prepare();
    for (auto _ : state) {
        FrontEnd();
        benchmark::DoNotOptimize(frameData->commands.used);
    }
    if (frameData->commands.used != static_cast<int>((sizeof(drawSurfsCommand_t) + 3) & ~3u))
        state.SkipWithError("the view's command was not queued");
}
BENCHMARK(BM_FrontEndView20000PolygonsIn2000Batches)->Unit(benchmark::kMicrosecond);

void BM_BackEndView20000PolygonsIn2000Batches(benchmark::State &state) {
    Prepare();
    FrontEnd();
    view.drawSurfs = tr.refdef.drawSurfs;
    view.numDrawSurfs = tr.refdef.numDrawSurfs;
    long binds = 0, stateWords = 0, draws = 0, calls = 0, matrices = 0, arrays = 0;
    for (auto _ : state) {
        TrBench_ClearGlCalls();
        glState = glstate_t{};
        RB_DrawSurfs(&view);
        binds = trBenchGlCalls[TR_BENCH_BindTexture];
        stateWords = trBenchGlCalls[TR_BENCH_BlendFunc] + trBenchGlCalls[TR_BENCH_DepthMask];
        draws = trBenchGlCalls[TR_BENCH_DrawElements];
        calls = TrBench_TotalGlCalls();
        matrices = trBenchGlCalls[TR_BENCH_LoadMatrixf];
        arrays = trBenchGlCalls[TR_BENCH_EnableClientState] + trBenchGlCalls[TR_BENCH_DisableClientState] +
                 trBenchGlCalls[TR_BENCH_VertexPointer] + trBenchGlCalls[TR_BENCH_ColorPointer] +
                 trBenchGlCalls[TR_BENCH_TexCoordPointer] + trBenchGlCalls[TR_BENCH_LockArraysEXT] +
                 trBenchGlCalls[TR_BENCH_UnlockArraysEXT];
    }
    state.counters["gl_calls"] = static_cast<double>(calls);
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["binds"] = static_cast<double>(binds);
    state.counters["state_word_calls"] = static_cast<double>(stateWords);
    state.counters["matrix_loads"] = static_cast<double>(matrices);  // one per entity change
    state.counters["array_calls"] = static_cast<double>(arrays);     // the stage iterator's, per batch
    // One bind per shader; each shader change flips blending and the depth
    // mask (two or three calls), and batches of one shader add none.
    if (draws != BATCHES)
        state.SkipWithError("a batch was split or merged");
    else if (binds > SHADERS)
        state.SkipWithError("batches of one shader rebound their texture");
    else if (stateWords > 2 * SHADERS)
        state.SkipWithError("batches of one shader reapplied their state word");
}
BENCHMARK(BM_BackEndView20000PolygonsIn2000Batches)->Unit(benchmark::kMicrosecond);

}  // namespace
