// The ragdoll on the demo's figure (the build's tools/k2build files, served
// from memory to a renderer on a GL whose calls do nothing), standing on a
// floor that the trace answers: one start (set-up and its twenty solver
// iterations) and one per-frame step (four settle passes and joint steps), in
// milliseconds, each against the 50 ms of one game frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "client/client.h"
#include "collision/cm_trace.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"

namespace {

constexpr float GAME_FRAME_MS = 50;
constexpr const char *FIGURE = "models/players/figure/model.krm";
const float FIGURE_ORIGIN[3] = {-32, 40, 0}, FIGURE_ANGLES[3] = {0, 180, 0};

std::string figureMesh, figureAnim;

std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FigureReadFile(const char *name, void **buffer) {
    const std::string *file = nullptr;
    static const std::string script;
    if (!strcmp(name, "models/players/figure/model.krm"))
        file = &figureMesh;
    else if (!strcmp(name, "models/players/figure/model.kra"))
        file = &figureAnim;
    else if (!strcmp(name, "shaders/bench.shader"))
        file = &script;
    if (!file) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    const int length = static_cast<int>(file->size());
    if (buffer) {
        auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
        memcpy(block, file->data(), length);
        block[length] = 0;
        *buffer = block;
    }
    return length;
}

char **ListScripts(const char *, const char *, int *count) {
    auto **list = static_cast<char **>(Z_Malloc(2 * sizeof(char *), TAG_FILESYS, 1));
    list[0] = static_cast<char *>(Z_Malloc(16, TAG_FILESYS));
    strcpy(list[0], "bench.shader");
    *count = 1;
    return list;
}

void QuietPrintf(int, const char *, ...) {}

template <typename F>
struct NoGL;
template <typename R, typename... A>
struct NoGL<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) { return R(); }
};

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

// A renderer registered once, the figure's files read from the build tree.
bool StartRenderer() {
    static bool started;
    if (started)
        return true;
    figureMesh = ReadBytes(ZARVIK_BINARY_DIR "/base/models/players/figure/model.krm");
    figureAnim = ReadBytes(ZARVIK_BINARY_DIR "/base/models/players/figure/model.kra");
    if (figureMesh.empty() || figureAnim.empty())
        return false;
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
    rendererImports_t imports{};
    imports.Printf = QuietPrintf;
    imports.Error = Com_Error;
    imports.Milliseconds = Sys_Milliseconds;
    imports.Hunk_ClearToMark = Hunk_ClearToMark;
    imports.Malloc = [](int size, int tag, int zeroFill, int alignment) {
        return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
    };
    imports.Free = Z_Free;
    imports.Cmd_Argc = Cmd_Argc;
    imports.Cmd_Argv = Cmd_Argv;
    imports.Cmd_AddCommand = Cmd_AddCommand;
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.Cvar_Set = [](const char *name, const char *value) { Cvar_Set(name, value); };
    imports.Cvar_Get = Cvar_Get;
    imports.Cvar_SetValue = Cvar_SetValue;
    imports.Cvar_CheckRange = Cvar_CheckRange;
    imports.Cvar_VariableValue = Cvar_VariableValue;
    imports.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    imports.LowPhysicalMemory = Sys_LowPhysicalMemory;
    imports.FS_ReadFile = FigureReadFile;
    imports.FS_FreeFile = [](void *buffer) { Z_Free(buffer); };
    imports.FS_ListFiles = ListScripts;
    imports.FS_FreeFileList = [](char **list) {
        Z_Free(list[0]);
        Z_Free(list);
    };
    imports.IN_Init = [](void *) {};
    imports.IN_Shutdown = [] {};
    imports.SV_Trace = FloorTrace;
    rendererExports_t *exports = GetRefAPI(REF_API_VERSION, &imports);
    re = *exports;  // the client's copy, which the registry is reached through
#define NO_GL(result, name, params) ygl.name = NoGL<decltype(ygl.name)>::Call;
    YGL_CORE_FUNCS(NO_GL)
    YGL_EXT_FUNCS(NO_GL)
#undef NO_GL
    glConfig = glconfig_t{};
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.maxTextureSize = 2048;
    glconfig_t config;
    exports->BeginRegistration(&config);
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
