// Point and box traces through the demo map of two rooms (which the build
// writes next to the benchmark program), in traces per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "common/cvar.h"
#include "common/files.h"

namespace {

std::string homeRoot;

void RemoveHome() {
    if (!homeRoot.empty())
        system(("rm -rf '" + homeRoot + "'").c_str());
}

struct Move {
    vec3_t start, end;
};

// Loads the demo map once and makes a fixed set of moves from room A's and
// room B's open space, many of them crossing the doorway or hitting walls.
const std::vector<Move> &Moves() {
    static std::vector<Move> moves;
    if (!moves.empty())
        return moves;
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) < 0)
        return moves;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    Cvar_Set("fs_basepath", dir.c_str());
    char pattern[] = "/tmp/zarvik_bench_XXXXXX";
    homeRoot = mkdtemp(pattern);
    atexit(RemoveHome);
    Cvar_Set("fs_homepath", homeRoot.c_str());
    FS_InitFilesystem();
    int checksum;
    CM_LoadMap("maps/tworooms.bsp", 0, &checksum, 0);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-240, 240), y(-112, 112), z(16, 112);
    for (int i = 0; i < 4096; i++) {
        Move m;
        VectorSet(m.start, x(random), y(random), z(random));
        VectorSet(m.end, x(random), y(random), z(random));
        moves.push_back(m);
    }
    return moves;
}

void Traces(benchmark::State &state, const float *mins, const float *maxs) {
    const std::vector<Move> &moves = Moves();
    if (moves.empty()) {
        state.SkipWithError("the demo map is missing");
        return;
    }
    size_t i = 0;
    trace_t tr;
    for (auto _ : state) {
        const Move &m = moves[i++ & 4095];
        CM_BoxTrace(&tr, m.start, m.end, mins, maxs, 0, CONTENTS_SOLID);
        benchmark::DoNotOptimize(tr.fraction);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PointTrace(benchmark::State &state) { Traces(state, nullptr, nullptr); }

void BM_BoxTrace(benchmark::State &state) {
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};  // a player's box
    Traces(state, mins, maxs);
}

BENCHMARK(BM_PointTrace);
BENCHMARK(BM_BoxTrace);

}  // namespace
