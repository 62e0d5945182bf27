// Point and box traces through the demo map of two rooms and a hall of 32 x 32
// pillars (which the build writes next to the benchmark program), in traces
// per second; each map also in the layout whose node planes face either way
// ("<name>_assplit"), the yardstick for the positive-facing one. And a box
// trace's cost before and after the brushes' 16-bit stamps wrap.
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

std::string homeRoot, loaded;

void RemoveHome() {
    if (!homeRoot.empty())
        system(("rm -rf '" + homeRoot + "'").c_str());
}

struct Move {
    vec3_t start, end;
};

// The file system on the program's own directory, once.
bool StartFileSystem() {
    static bool started;
    if (started)
        return true;
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) < 0)
        return false;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    Cvar_Set("fs_basepath", dir.c_str());
    char pattern[] = "/tmp/zarvik_bench_XXXXXX";
    homeRoot = mkdtemp(pattern);
    atexit(RemoveHome);
    Cvar_Set("fs_homepath", homeRoot.c_str());
    FS_InitFilesystem();
    started = true;
    return true;
}

// Loads "maps/<name>.bsp" afresh (its stamps from zero) unless it is loaded.
bool Load(const std::string &name, bool fresh = false) {
    if (!StartFileSystem())
        return false;
    std::string path = "maps/" + name + ".bsp";
    if (loaded == name && !fresh)
        return true;
    if (FS_ReadFile(path.c_str(), nullptr) <= 0)
        return false;
    CM_ClearMap();
    int checksum;
    CM_LoadMap(path.c_str(), 0, &checksum, 0);
    loaded = name;
    return true;
}

// A fixed set of moves from the open space of either map: across the two
// rooms, many crossing the doorway or hitting walls; in the hall, local moves
// of up to 128 units among the pillars.
const std::vector<Move> &Moves(bool hall) {
    static std::vector<Move> moves[2];
    std::vector<Move> &list = moves[hall];
    if (!list.empty())
        return list;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-240, 240), y(-112, 112), z(16, 112);
    std::uniform_real_distribution<float> across(-1000, 1000), step(-128, 128), rise(-48, 48);
    for (int i = 0; i < 4096; i++) {
        Move m;
        if (hall) {
            VectorSet(m.start, across(random), across(random), z(random));
            VectorSet(m.end, m.start[0] + step(random), m.start[1] + step(random), m.start[2] + rise(random));
        } else {
            VectorSet(m.start, x(random), y(random), z(random));
            VectorSet(m.end, x(random), y(random), z(random));
        }
        list.push_back(m);
    }
    return list;
}

const vec3_t playerMins = {-15, -15, -24}, playerMaxs = {15, 15, 32};

void Traces(benchmark::State &state, const std::string &map, bool box) {
    if (!Load(map)) {
        state.SkipWithError("the benchmark's maps are missing");
        return;
    }
    const std::vector<Move> &moves = Moves(map.rfind("hall", 0) == 0);
    size_t i = 0;
    trace_t tr;
    for (auto _ : state) {
        const Move &m = moves[i++ & 4095];
        CM_BoxTrace(&tr, m.start, m.end, box ? playerMins : nullptr, box ? playerMaxs : nullptr, 0, CONTENTS_SOLID);
        benchmark::DoNotOptimize(tr.fraction);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Box traces through the demo map after state.range(0) other queries since
// the map was loaded; an iteration is one pass over the 4096 moves, so that
// the run with none before stays short of 65,536 queries.
void BM_BoxTraceAfterQueries(benchmark::State &state) {
    if (!Load("tworooms", true)) {
        state.SkipWithError("the demo map is missing");
        return;
    }
    const std::vector<Move> &moves = Moves(false);
    trace_t tr;
    for (int64_t k = 0; k < state.range(0); k++) {
        const Move &m = moves[k & 4095];
        CM_BoxTrace(&tr, m.start, m.end, playerMins, playerMaxs, 0, CONTENTS_SOLID);
    }
    for (auto _ : state) {
        for (const Move &m : moves) {
            CM_BoxTrace(&tr, m.start, m.end, playerMins, playerMaxs, 0, CONTENTS_SOLID);
            benchmark::DoNotOptimize(tr.fraction);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

// Every move once per iteration, box traces: a fixed amount of work, for
// counting instructions (valgrind --tool=callgrind) rather than timing.
void Passes(benchmark::State &state, const std::string &map) {
    if (!Load(map)) {
        state.SkipWithError("the benchmark's maps are missing");
        return;
    }
    trace_t tr;
    for (auto _ : state) {
        for (const Move &m : Moves(map.rfind("hall", 0) == 0)) {
            CM_BoxTrace(&tr, m.start, m.end, playerMins, playerMaxs, 0, CONTENTS_SOLID);
            benchmark::DoNotOptimize(tr.fraction);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

void RegisterTraces() {
    for (const char *map : {"tworooms", "tworooms_assplit", "hall", "hall_assplit"}) {
        std::string name(map);
        benchmark::RegisterBenchmark(("BM_PointTrace/" + name).c_str(),
                                     [name](benchmark::State &s) { Traces(s, name, false); });
        benchmark::RegisterBenchmark(("BM_BoxTrace/" + name).c_str(),
                                     [name](benchmark::State &s) { Traces(s, name, true); });
        benchmark::RegisterBenchmark(("BM_BoxTracePass/" + name).c_str(), [name](benchmark::State &s) {
            Passes(s, name);
        })->Iterations(1);
    }
}

[[maybe_unused]] const int registered = (RegisterTraces(), 0);

BENCHMARK(BM_BoxTraceAfterQueries)->Arg(0)->Arg(100000)->Iterations(8);

}  // namespace
