// The ragdoll on the demo's figure (the build's tools/k2build files, read by
// the renderer benchmarks' set-up on their GL that only counts), standing on a
// floor that the trace answers: one start (set-up and its twenty solver
// iterations) and one per-frame step (four settle passes and joint steps), in
// milliseconds, each against the 50 ms of one game frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include "bench/renderer/tr_bench.h"
#include "client/client.h"
#include "collision/cm_trace.h"
#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"

namespace {

constexpr float GAME_FRAME_MS = 50;
constexpr const char *FIGURE = "models/players/figure/model.krm";
const float FIGURE_ORIGIN[3] = {-32, 40, 0}, FIGURE_ANGLES[3] = {0, 180, 0};

// A floor at height 0: a box stops on it; one that starts below it is in solid.
void FloorTrace(trace_t *t, const float *start, const float *mins, const float *maxs, const float *end, int, int,
                EK2_Collision, int) {
    memset(t, 0, sizeof(*t));
    const float low = mins ? mins[2] : 0;
    t->fraction = 1;
    t->entityNum = 1023;
    if (start[2] + low < 0) {
        t->startsolid = 1;
        t->fraction = 0;
    } else if (end[2] + low < 0) {
        t->fraction = (start[2] + low) / (start[2] - end[2]);
        t->entityNum = 1022;
        t->plane.normal[2] = 1;
    }
    for (int k = 0; k < 3; k++)
        t->endpos[k] = start[k] + t->fraction * (end[k] - start[k]);
}

// A renderer registered once over the renderer benchmarks' set-up, the
// figure's files read from the build tree, the floor as the trace.
bool StartRenderer() {
    static bool started;
    if (started)
        return true;
    if (!std::ifstream(ZARVIK_BINARY_DIR "/base/models/players/figure/model.krm").good() ||
        !std::ifstream(ZARVIK_BINARY_DIR "/base/models/players/figure/model.kra").good())
        return false;
    static const char *const scripts[] = {"bench.shader", nullptr};
    rendererImports_t imports = TrBench_Imports(scripts);
    imports.SV_Trace = FloorTrace;
    rendererExports_t *exports = TrBench_StartRenderer(imports, nullptr);
    if (!exports)
        return false;
    re = *exports;  // the client's copy, which the registry is reached through
    started = true;
    return true;
}

// The figure waving, as the demo stands it, its skeleton built.
void MakeFigure(CKrael2Info_v &list, int time) {
    if (list.handle)
        re.K2API_CleanKrael2Models(list);
    list.handle = 0;
    re.K2API_InitKrael2Model(list, FIGURE, 0, 0, 0, 0, 0);
    re.K2API_SetBoneAnim(&list[0], "model_root", 20, 40, BONEFLAG_ANIM_LOOP, 1.0f, 0, -1, 0);
    K2_GenerateWorldMatrix(FIGURE_ANGLES, FIGURE_ORIGIN);
    K2_ConstructKraelSkeleton(list, time, false, nullptr);
}

CRagDollParams StartParams() {
    CRagDollParams p;
    memset(&p, 0, sizeof(p));
    memcpy(p.angles, FIGURE_ANGLES, sizeof(p.angles));
    memcpy(p.position, FIGURE_ORIGIN, sizeof(p.position));
    p.startFrame = 25;
    p.endFrame = 27;
    p.phase = 3;
    p.entityNumber = 5;
    return p;
}

class BenchUpdate : public CRagDollUpdateParams {
public:
    void EffectorCollision(const SRagDollEffectorCollision &) override {}
    void RagDollBegin() override {}
    void RagDollSettled() override {}
    void Collision() override {}
};

void BM_RagdollStart(benchmark::State &state) {
    if (!StartRenderer()) {
        state.SkipWithError("the build's figure is missing");
        return;
    }
    CKrael2Info_v list;
    int time = 1000;
    int started = 0;
    for (auto _ : state) {
        state.PauseTiming();
        K2API_SetTime(time, 0);
        MakeFigure(list, time);
        CRagDollParams p = StartParams();
        state.ResumeTiming();
        re.K2API_SetRagDoll(list, &p);
        started += p.started;
        time += 50;
    }
    state.counters["gameFrameMs"] = GAME_FRAME_MS;
    state.counters["started"] = benchmark::Counter(started, benchmark::Counter::kAvgIterations);
    state.counters["solverBones"] = ragTables.numRags;
    re.K2API_CleanKrael2Models(list);
}
BENCHMARK(BM_RagdollStart)->Unit(benchmark::kMillisecond);

// The step a frame would run on a restless ragdoll (the force-solve flag):
// four iterations of current positions, settle pass and joint step.
void BM_RagdollUpdate(benchmark::State &state) {
    if (!StartRenderer()) {
        state.SkipWithError("the build's figure is missing");
        return;
    }
    CKrael2Info_v list;
    int time = 1000;
    K2API_SetTime(time, 0);
    MakeFigure(list, time);
    CRagDollParams p = StartParams();
    re.K2API_SetRagDoll(list, &p);
    re.K2API_RagForceSolve(list, 1);
    BenchUpdate u;
    memcpy(u.angles, FIGURE_ANGLES, sizeof(u.angles));
    memcpy(u.position, FIGURE_ORIGIN, sizeof(u.position));
    u.entityNumber = p.entityNumber;
    u.settleFrame = p.endFrame;
    for (auto _ : state) {
        time += 50;
        K2API_SetTime(time, 0);
        K2_Animate_Bone_List(list, time, 0, &u);
        benchmark::DoNotOptimize(ragTables.numRags);
    }
    state.counters["gameFrameMs"] = GAME_FRAME_MS;
    state.counters["solverBones"] = ragTables.numRags;
    re.K2API_CleanKrael2Models(list);
}
BENCHMARK(BM_RagdollUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
