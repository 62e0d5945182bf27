// The draw-surface sort: the front end's sort of a full frame's list (65,536
// entries) beside std::sort and std::stable_sort of the same keys, for random
// keys and for a frame's typical few hundred distinct keys, and of the bench
// map's frame (20,009 entries in four stretches of equal keys). Every run
// sorts a fresh copy of the same unsorted list; the copy is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "renderer/tr_local.h"

namespace {

// The bench map's list as its frames give it: the world's faces, all of one
// shader and lit by the scene's light, then the unlit ones and the surfaces of
// two entities.
std::vector<drawSurf_t> MakeWorldFrame() {
    std::vector<drawSurf_t> list(20000, drawSurf_t{0x3FF81u, nullptr});
    list.insert(list.end(), 7, drawSurf_t{0x3FF80u, nullptr});
    list.push_back(drawSurf_t{0x180000u, nullptr});
    list.push_back(drawSurf_t{0xC0000u, nullptr});
    for (size_t i = 0; i < list.size(); i++)
        list[i].surface = reinterpret_cast<surfaceType_t *>(i);
    return list;
}

// distinct = 0: every key random; -1: the bench map's frame; otherwise keys
// drawn from that many values.
std::vector<drawSurf_t> MakeList(int distinct) {
    if (distinct < 0)
        return MakeWorldFrame();
    std::mt19937 rng(5104);
    std::vector<unsigned> values(distinct);
    for (unsigned &v : values)
        v = rng();
    std::vector<drawSurf_t> list(MAX_DRAWSURFS);
    for (size_t i = 0; i < list.size(); i++) {
        list[i].sort = distinct ? values[rng() % distinct] : rng();
        list[i].surface = reinterpret_cast<surfaceType_t *>(i);
    }
    return list;
}

bool ByKey(const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; }

template <typename Sort>
void RunSort(benchmark::State &state, Sort sort) {
    const std::vector<drawSurf_t> unsorted = MakeList(static_cast<int>(state.range(0)));
    std::vector<drawSurf_t> list(unsorted.size());
    for (auto _ : state) {
        state.PauseTiming();
        list = unsorted;
        state.ResumeTiming();
        sort(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
}

void BM_RadixSort(benchmark::State &state) {
    RunSort(state, [](std::vector<drawSurf_t> &list) { R_RadixSort(list.data(), static_cast<int>(list.size())); });
}

void BM_StdSort(benchmark::State &state) {
    RunSort(state, [](std::vector<drawSurf_t> &list) { std::sort(list.begin(), list.end(), ByKey); });
}

void BM_StdStableSort(benchmark::State &state) {
    RunSort(state, [](std::vector<drawSurf_t> &list) { std::stable_sort(list.begin(), list.end(), ByKey); });
}

}  // namespace

BENCHMARK(BM_RadixSort)->Arg(0)->Arg(300)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSort)->Arg(0)->Arg(300)->Arg(-1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStableSort)->Arg(0)->Arg(300)->Arg(-1)->Unit(benchmark::kMicrosecond);
