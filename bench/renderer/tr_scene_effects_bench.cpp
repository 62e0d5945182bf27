// One view of the demo map (base/maps/tworooms.bsp with the demo's shader
// scripts, pictures and marker model) with every effect of the scene on (a
// three-stage sky, the grass's surface sprites, a rain cloud of 1,000
// particles, a dynamic light, marks on a wall, the marker model's stencil
// shadow) against all of them off ("r_fastsky" 1, no sprites, no clouds, no
// light, marks or shadows), on a GL table that only counts its calls. Reports
// microseconds per view for the front end and the back end apart, and the
// view's GL calls.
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

int HostReadFile(const char *name, void **buffer) {
    if (!buffer)
        return -1;
    *buffer = nullptr;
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
// The demo's scripts, as the build copied them.
char **ListShaderScript(const char *directory, const char *, int *count) {
    static char names[3][16] = {"tworooms.shader", "marker.shader", "zarvik.shader"};
    static char *list[4] = {names[0], names[1], names[2], nullptr};
    *count = strcmp(directory, "shaders") ? 0 : 3;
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
    // The weather cache is neither read nor written: the zone is sampled once.
    imports.FS_FOpenFileRead = [](const char *, int *file, int) {
        *file = 0;
        return -1;
    };
    imports.FS_FOpenFileWrite = [](const char *, int) { return 0; };
    // Room B (x beyond the dividing wall) is outside, as the map's brush says.
    imports.CM_PointContents = [](const vec3_t p, int) { return p[0] > 8 ? 0x10000 : 0; };
    imports.CL_IsRunningInGameCinematic = []() { return 0; };
    return imports;
}

rendererExports_t *re;
qhandle_t marker, markShader;
polyVert_t markVerts[64];
markFragment_t markFragments[8];
int numMarkFragments;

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
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.maxTextureSize = 2048;
    glConfig.stencilBits = 8;
    glconfig_t config{};
    re->BeginRegistration(&config);
    InstallCountingGl();  // registration fetched the table anew
    re->LoadWorld("maps/tworooms.bsp");
    marker = re->RegisterModel("models/marker.md3");
    markShader = re->RegisterShader("textures/tworooms/mark");
    // The test game's marks: a square on room A's south wall.
    const vec3_t square[4] = {{-88, -120, 40}, {-40, -120, 40}, {-40, -120, 88}, {-88, -120, 88}};
    const vec3_t projection = {0, -16, 0};
    vec3_t points[64];
    numMarkFragments = re->MarkFragments(4, square, projection, 64, points[0], 8, markFragments);
    for (int i = 0; i < 64; i++)
        markVerts[i] = polyVert_t{{points[i][0], points[i][1], points[i][2]}, {0, 0}, {255, 255, 255, 255}};
    return tr.world != nullptr;
}

// From room A's south-east corner towards the grass and the doorway, a little down.
refdef_t DemoView(int time) {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = 110;
    fd.fov_y = 90;
    fd.time = time;
    VectorSet(fd.vieworg, -40, -110, 100);
    const float pitch = 0.25f;
    VectorSet(fd.viewaxis[0], 0, cosf(pitch), -sinf(pitch));
    VectorSet(fd.viewaxis[1], -1, 0, 0);
    VectorSet(fd.viewaxis[2], 0, sinf(pitch), cosf(pitch));
    return fd;
}

void SetEffects(bool on) {
    Cvar_Set("r_fastsky", on ? "0" : "1");
    Cvar_Set("r_surfaceSprites", on ? "1" : "0");
    Cvar_Set("cg_shadows", on ? "2" : "0");
    Cvar_Set("r_dynamiclight", on ? "1" : "0");
    re->InitWorldEffects();
    if (on) {
        re->WorldEffectCommand("zone ( -256 -128 0 ) ( 256 128 128 )");
        re->WorldEffectCommand("rain");
    }
}

// state.range(0): 1 every effect on, 0 all off.
void BM_DemoView(benchmark::State &state) {
    if (!Prepare()) {
        state.SkipWithError("maps/tworooms.bsp did not load (the build writes it)");
        return;
    }
    const bool on = state.range(0) != 0;
    SetEffects(on);
    double frontUs = 0, backUs = 0;
    long calls = 0, draws = 0, iterations = 0, surfaces = 0;
    int time = 1000;
    for (auto _ : state) {
        memset(glCalls, 0, sizeof(glCalls));
        const refdef_t fd = DemoView(time += 16);
        const auto start = std::chrono::steady_clock::now();
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = marker;
        VectorSet(ent.origin, -48, 0, 24);
        VectorCopy(ent.origin, ent.oldorigin);
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        ent.modelScale[0] = ent.modelScale[1] = ent.modelScale[2] = 1;
        ent.shadowPlane = 0.25f;
        ent.renderfx = RF_SHADOW_PLANE;
        re->AddRefEntityToScene(&ent);
        if (on) {
            for (int f = 0; f < numMarkFragments; f++)
                re->AddPolyToScene(markShader, markFragments[f].numPoints, &markVerts[markFragments[f].firstPoint]);
            const vec3_t light = {-64, -96, 64};
            re->AddLightToScene(light, 160, 1, 0.6f, 0.2f);
        }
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
    }
    state.counters["front_end_us"] = frontUs / static_cast<double>(iterations);
    state.counters["back_end_us"] = backUs / static_cast<double>(iterations);
    state.counters["draw_surfaces"] = static_cast<double>(surfaces);
    state.counters["gl_calls"] = static_cast<double>(calls);
    state.counters["draw_calls"] = static_cast<double>(draws);
    SetEffects(false);
}
BENCHMARK(BM_DemoView)->ArgName("effects")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
