// Building the collision form of patches whose grids fill up with planes, with
// the plane searches on their buckets and, as the yardstick, testing every
// plane in turn: a full grid of 129 wavy columns and a scattered floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "collision/cm_patch.h"
#include "collision/cm_patch_probe.h"
#include "common/zone.h"

namespace {

float Scatter(int i, int j) {
    const unsigned h = (static_cast<unsigned>(i) * 2654435761u) ^ (static_cast<unsigned>(j) * 40503u + 977u);
    return static_cast<float>((h >> 8) % 2001) / 1000.0f - 1;
}

struct patchGrid_t {
    int width, height;
    std::vector<vec3_t> points;
};

patchGrid_t WavyColumns() {
    patchGrid_t g{129, 3, std::vector<vec3_t>(129 * 3)};
    for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++)
            VectorSet(g.points[j * g.width + i], 40 * sinf(i * 0.7f) + 2 * Scatter(i, j), i * 16.0f, j * 64.0f);
    return g;
}

patchGrid_t ScatteredFloor() {
    patchGrid_t g{33, 9, std::vector<vec3_t>(33 * 9)};
    for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++)
            VectorSet(g.points[j * g.width + i], i * 24.0f, j * 24.0f, 0.12f * Scatter(i, j));
    return g;
}

void Build(benchmark::State &state, patchGrid_t &grid) {
    cm_patchLinearPlaneSearch = static_cast<int>(state.range(0));
    int planes = 0;
    for (auto _ : state) {
        patchCollide_s *pc = CM_GeneratePatchCollide(grid.width, grid.height, grid.points.data());
        planes = pc->numPlanes;
        Z_Free(pc->planes);
        Z_Free(pc->facets);
        Z_Free(pc);
    }
    cm_patchLinearPlaneSearch = 0;
    state.counters["planes"] = planes;
}

void BM_PatchCollideFullGrid(benchmark::State &state) {
    static patchGrid_t grid = WavyColumns();
    Build(state, grid);
}
BENCHMARK(BM_PatchCollideFullGrid)->ArgName("inOrder")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PatchCollideScatteredFloor(benchmark::State &state) {
    static patchGrid_t grid = ScatteredFloor();
    Build(state, grid);
}
BENCHMARK(BM_PatchCollideScatteredFloor)->ArgName("inOrder")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
