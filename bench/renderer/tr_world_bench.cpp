// One view of the map tool's benchmark map (20,000 faces and 200 patches of
// 5 x 5 control points, base/maps/worldbench.bsp) seen whole from above: the
// front end (marks, tree walk, culls, draw-surface list and sort) and the back
// end (tessellation and drawing) on a GL table that only counts its calls.
// Reports microseconds per view for each end, the view's draw surfaces and
// its GL calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "renderer/tr_local.h"

namespace {

// --- A GL that counts -----------------------------------------------------------------------
enum glSlot_t {
#define BENCH_SLOT(result, name, params) SLOT_##name,
    YGL_CORE_FUNCS(BENCH_SLOT) YGL_EXT_FUNCS(BENCH_SLOT)
#undef BENCH_SLOT
        NUM_SLOTS
};
long glCalls[NUM_SLOTS];

template <int Slot, typename F>
struct Counter;
template <int Slot, typename R, typename... A>
struct Counter<Slot, R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        glCalls[Slot]++;
        return R();
    }
};

// The queries answer as a context without extensions would.
const GLubyte *APIENTRY CountGetString(GLenum) {
    glCalls[SLOT_GetString]++;
    return reinterpret_cast<const GLubyte *>("");
}
void APIENTRY CountGetIntegerv(GLenum, GLint *value) {
    glCalls[SLOT_GetIntegerv]++;
    *value = 0;
}
void APIENTRY CountGetFloatv(GLenum, GLfloat *value) {
    glCalls[SLOT_GetFloatv]++;
    *value = 0;
}

void InstallCountingGl() {
#define BENCH_FILL(result, name, params) ygl.name = Counter<SLOT_##name, decltype(ygl.name)>::Call;
    YGL_CORE_FUNCS(BENCH_FILL)
    YGL_EXT_FUNCS(BENCH_FILL)
#undef BENCH_FILL
    ygl.GetString = CountGetString;
    ygl.GetIntegerv = CountGetIntegerv;
    ygl.GetFloatv = CountGetFloatv;
}

long TotalCalls() {
    long total = 0;
    for (const long n : glCalls)
        total += n;
    return total;
}

// --- The renderer's imports: the engine's services, files from the build tree -------------------
void QuietPrintf(int, const char *, ...) {}

// The shader registry needs one script; the benchmark map's shaders are implicit.
const char *const SHADER_SCRIPT = "shaders/bench.shader";

int HostReadFile(const char *name, void **buffer) {
    if (!buffer)
        return -1;
    *buffer = nullptr;
    if (!strcmp(name, SHADER_SCRIPT)) {
        *buffer = Z_Malloc(1, TAG_FILESYS, 1);
        return 0;
    }
    const std::string path = std::string(ZARVIK_BINARY_DIR "/base/") + name;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    const long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    byte *data = static_cast<byte *>(Z_Malloc(static_cast<int>(length) + 1, TAG_FILESYS, 0));
    const size_t got = fread(data, 1, static_cast<size_t>(length), f);
    fclose(f);
    data[got] = 0;
    *buffer = data;
    return static_cast<int>(got);
}
void HostFreeFile(void *buffer) { Z_Free(buffer); }
char **ListShaderScript(const char *directory, const char *, int *count) {
    static char name[] = "bench.shader";
    static char *list[2] = {name, nullptr};
    *count = strcmp(directory, "shaders") ? 0 : 1;
    return *count ? list : nullptr;
}
void FreeList(char **) {}

rendererImports_t BenchImports() {
    rendererImports_t imports{};
    imports.Printf = QuietPrintf;
    imports.Error = Com_Error;
    imports.Milliseconds = Sys_Milliseconds;
    imports.Hunk_ClearToMark = Hunk_ClearToMark;
    imports.Malloc = [](int size, int tag, int zeroFill, int alignment) {
        return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
    };
    imports.Free = Z_Free;
    imports.Z_MemSize = [](int tag) { return Z_MemSize(static_cast<memtag_t>(tag)); };
    imports.Z_MorphMallocTag = [](void *ptr, int tag) { Z_MorphMallocTag(ptr, static_cast<memtag_t>(tag)); };
    imports.Cmd_ExecuteString = Cmd_ExecuteString;
    imports.Cmd_Argc = Cmd_Argc;
    imports.Cmd_Argv = Cmd_Argv;
    imports.Cmd_ArgsBuffer = Cmd_ArgsBuffer;
    imports.Cmd_AddCommand = Cmd_AddCommand;
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.Cvar_Set = [](const char *name, const char *value) { Cvar_Set(name, value); };
    imports.Cvar_Get = Cvar_Get;
    imports.Cvar_SetValue = Cvar_SetValue;
    imports.Cvar_CheckRange = Cvar_CheckRange;
    imports.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    imports.Cvar_VariableString = Cvar_VariableString;
    imports.Cvar_VariableValue = Cvar_VariableValue;
    imports.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    imports.LowPhysicalMemory = Sys_LowPhysicalMemory;
    imports.FS_ReadFile = HostReadFile;
    imports.FS_FreeFile = HostFreeFile;
    // No collision model holds the map's bytes: the loader reads the file itself.
    imports.get_gpvCachedMapDiskImage = [](int *length) -> void * {
        *length = 0;
        return nullptr;
    };
    imports.get_gsCachedMapDiskImage = []() -> char * {
        static char none[] = "";
        return none;
    };
    imports.get_gbUsingCachedMapDataRightNow = []() -> int * {
        static int usingCachedImage;
        return &usingCachedImage;
    };
    imports.FS_ListFiles = ListShaderScript;
    imports.FS_FreeFileList = FreeList;
    return imports;
}

rendererExports_t *re;

bool Prepare() {
    if (re)
        return tr.world != nullptr;
    if (!r_vertexLight) {  // another benchmark of this program may have started the settings
        Cvar_Init();
        Cmd_Init();
    }
    InstallCountingGl();
    const rendererImports_t imports = BenchImports();
    re = GetRefAPI(REF_API_VERSION, &imports);
    if (!re)
        return false;
    // A window taken as open: registration makes none.
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.maxTextureSize = 2048;
    glconfig_t config{};
    re->BeginRegistration(&config);
    InstallCountingGl();  // registration fetched the table anew
    re->LoadWorld("maps/worldbench.bsp");
    return tr.world != nullptr;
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
    if (!Prepare()) {
        state.SkipWithError("maps/worldbench.bsp did not load (a benchmark build writes it)");
        return;
    }
    const refdef_t fd = ViewFromAbove();
    double frontUs = 0, backUs = 0;
    long calls = 0, draws = 0, binds = 0, surfaces = 0, iterations = 0;
    for (auto _ : state) {
        memset(glCalls, 0, sizeof(glCalls));
        const auto start = std::chrono::steady_clock::now();
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        re->RenderScene(&fd);
        const auto frontEnd = std::chrono::steady_clock::now();
        surfaces = tr.refdef.numDrawSurfs;
        R_IssuePendingRenderCommands();
        R_InitNextFrame();
        const auto backEnd = std::chrono::steady_clock::now();
        frontUs += std::chrono::duration<double, std::micro>(frontEnd - start).count();
        backUs += std::chrono::duration<double, std::micro>(backEnd - frontEnd).count();
        iterations++;
        calls = TotalCalls();
        draws = glCalls[SLOT_DrawElements] + glCalls[SLOT_DrawArrays] + glCalls[SLOT_Begin];
        binds = glCalls[SLOT_BindTexture];
    }
    state.counters["front_end_us"] = frontUs / static_cast<double>(iterations);
    state.counters["back_end_us"] = backUs / static_cast<double>(iterations);
    state.counters["draw_surfaces"] = static_cast<double>(surfaces);
    state.counters["gl_calls"] = static_cast<double>(calls);
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["binds"] = static_cast<double>(binds);
    if (surfaces < 20000)
        state.SkipWithError("the view missed faces of the floor");
}
BENCHMARK(BM_WorldViewOf20000FacesAnd200Patches)->Unit(benchmark::kMicrosecond);

}  // namespace
