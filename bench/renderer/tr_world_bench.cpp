// One view of the map tool's benchmark map (20,000 faces and 200 patches of
// 5 x 5 control points, base/maps/worldbench.bsp) seen whole from above, and
// the player's view of its heavy hall (base/maps/arcade.bsp: 8,000 faces,
// 128 arches, pillars and crates): the front end (marks, tree walk, culls,
// draw-surface list and sort) and the back end (tessellation and drawing) on
// a GL table that only counts its calls. Reports microseconds per view for
// each end, the view's draw surfaces and its GL calls.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/renderer/tr_bench.h"

namespace {

// The shader registry needs one script; the benchmark map's shaders are implicit.
const char *const SCRIPTS[] = {"bench.shader", nullptr};

// The renderer with `map` loaded, once for each map in turn.
rendererExports_t *Prepare(const char *map) {
    static const char *loaded;
    static rendererExports_t *re;
    if (loaded != map) {
        loaded = map;
        re = TrBench_StartRenderer(TrBench_Imports(SCRIPTS), map);
    }
    return re;
}

// Straight down from high above the middle, 90 degrees each way: every face is in view.
refdef_t ViewFromAbove() {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = fd.fov_y = 90;
    VectorSet(fd.vieworg, 0, 0, 2600);
    VectorSet(fd.viewaxis[0], 0, 0, -1);
    VectorSet(fd.viewaxis[1], 0, 1, 0);
    VectorSet(fd.viewaxis[2], 1, 0, 0);
    return fd;
}

void BM_WorldViewOf20000FacesAnd200Patches(benchmark::State &state) {
    rendererExports_t *re = Prepare("maps/worldbench.bsp");
    if (!re) {
        state.SkipWithError("maps/worldbench.bsp did not load (a benchmark build writes it)");
        return;
    }
    const refdef_t fd = ViewFromAbove();
    trBenchFrames_t frames;
    long binds = 0;
    for (auto _ : state) {
        TrBench_RenderFrame(re, fd, nullptr, &frames);
        binds = trBenchGlCalls[TR_BENCH_BindTexture];
    }
    TrBench_ReportFrames(state, frames);
    state.counters["binds"] = static_cast<double>(binds);
    if (frames.drawSurfaces < 20000)
        state.SkipWithError("the view missed faces of the floor");
}
BENCHMARK(BM_WorldViewOf20000FacesAnd200Patches)->Unit(benchmark::kMicrosecond);

// The test game's view from the hall's player start: eye height 26 over the
// start 1 unit off the floor, along +x, 90 degrees across a 640 x 480 window.
refdef_t ArcadeView() {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = 90;
    fd.fov_y = 2 * atanf(480.0f / 640.0f) * 180 / static_cast<float>(M_PI);
    VectorSet(fd.vieworg, -1000, -64, 48 + 1 + 26);
    VectorSet(fd.viewaxis[0], 1, 0, 0);
    VectorSet(fd.viewaxis[1], 0, 1, 0);
    VectorSet(fd.viewaxis[2], 0, 0, 1);
    return fd;
}

void BM_ArcadeView(benchmark::State &state) {
    rendererExports_t *re = Prepare("maps/arcade.bsp");
    if (!re) {
        state.SkipWithError("maps/arcade.bsp did not load (a benchmark build writes it)");
        return;
    }
    const refdef_t fd = ArcadeView();
    trBenchFrames_t frames;
    for (auto _ : state)
        TrBench_RenderFrame(re, fd, nullptr, &frames);
    TrBench_ReportFrames(state, frames);
}
BENCHMARK(BM_ArcadeView)->Unit(benchmark::kMicrosecond);

}  // namespace
