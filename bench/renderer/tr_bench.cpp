// The renderer benchmarks' shared set-up: the counting GL table, the engine's
// services for the renderer, the build tree's files, and a registration and
// a timed frame over them.
#include "bench/renderer/tr_bench.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"

// Counting stubs stand in for GL: each call adds one to its slot in this array and does no
// drawing, so timings hold only the renderer's own work. The counters and the script list are
// shared by the whole program, so whoever measures clears the counters first, and a new import
// table replaces the previous list. Control runs from settings to import table to registration to
// map load, after which frames are timed and reported.
long trBenchGlCalls[TR_BENCH_NUM_SLOTS];

namespace {

// Only the specialisation below is defined, so a table entry that is not an APIENTRY function
// pointer fails to compile instead of going uncounted.
template <int Slot, typename F>
struct Counter;
// Splits an entry's pointer type into result and arguments, which gives every slot its own
// function with exactly the signature the table expects.
template <int Slot, typename R, typename... A>
struct Counter<Slot, R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        trBenchGlCalls[Slot]++;
        // R() is zero for numbers, null for pointers and nothing for void. Arguments are ignored,
        // so memory a caller passes for results stays unwritten.
        return R();
    }
};

// The general counter would answer null here, which code searching the string could not read.
const GLubyte *APIENTRY CountGetString(GLenum) {
    trBenchGlCalls[TR_BENCH_GetString]++;
    return reinterpret_cast<const GLubyte *>("");
}
// Writes one value, so the caller's variable is not left unset as the general counter would leave
// it. A query that yields several values gets only its first.
void APIENTRY CountGetIntegerv(GLenum, GLint *value) {
    trBenchGlCalls[TR_BENCH_GetIntegerv]++;
    *value = 0;
}
void APIENTRY CountGetFloatv(GLenum, GLfloat *value) {
    trBenchGlCalls[TR_BENCH_GetFloatv]++;
    *value = 0;
}

// The scripts TrBench_Imports lists, null-terminated.
constexpr int MAX_SCRIPTS = 8;
// Owns the names, so the pointers in scriptList stay valid after the caller's array is gone.
char scriptNames[MAX_SCRIPTS][MAX_QPATH];
char *scriptList[MAX_SCRIPTS + 1];
int numScripts;

bool IsListedScript(const char *name) {
    if (strncmp(name, "shaders/", 8))
        return false;
    // The prefix is eight characters long, so "shaders/bench.shader" is compared from
    // "bench.shader" on.
    for (int i = 0; i < numScripts; i++)
        if (!strcmp(name + 8, scriptNames[i]))
            return true;
    return false;
}

// Any other directory lists as empty, with a null list and a count of zero. The extension asked
// for is ignored.
char **ListScripts(const char *directory, const char *, int *count) {
    *count = strcmp(directory, "shaders") ? 0 : numScripts;
    return *count ? scriptList : nullptr;
}
// The list is static storage, so there is nothing to release.
void FreeList(char **) {}
void NoInput(void *) {}
void NoInputShutdown() {}

}  // namespace

void TrBench_InstallCountingGl() {
// decltype takes the signature from the table's own member, so an entry added to the function
// lists gets its counter without a change here.
#define TR_BENCH_FILL(result, name, params) ygl.name = Counter<TR_BENCH_##name, decltype(ygl.name)>::Call;
    YGL_CORE_FUNCS(TR_BENCH_FILL)
    YGL_EXT_FUNCS(TR_BENCH_FILL)
#undef TR_BENCH_FILL
    ygl.GetString = CountGetString;
    // The queries must be replaced after the fill above, which sets them to general counters too.
    ygl.GetIntegerv = CountGetIntegerv;
    ygl.GetFloatv = CountGetFloatv;
}

void TrBench_ClearGlCalls() { memset(trBenchGlCalls, 0, sizeof(trBenchGlCalls)); }

long TrBench_TotalGlCalls() {
    long total = 0;
    for (const long n : trBenchGlCalls)
        total += n;
    return total;
}

// Counts batches, not vertices: one glBegin followed by four glVertex3fv calls adds one here and
// at least five to the total.
long TrBench_DrawCalls() {
    return trBenchGlCalls[TR_BENCH_DrawElements] + trBenchGlCalls[TR_BENCH_DrawArrays] + trBenchGlCalls[TR_BENCH_Begin];
}

void TrBench_QuietPrintf(int, const char *, ...) {}

// Another benchmark of the program may have started the settings already.
void TrBench_StartSettings() {
    static bool started;
    // A non-null r_vertexLight means the renderer's settings are registered, so the systems below
    // are already running. The static flag covers the time before that registration.
    if (started || r_vertexLight)
        return;
    started = true;
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
}

void TrBench_UseEngineServices() {
    ri.Printf = TrBench_QuietPrintf;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_Set = [](const char *n, const char *v) { Cvar_Set(n, v); };
    ri.Cvar_CheckRange = Cvar_CheckRange;
    ri.Cvar_SetValue = [](const char *n, float v) { Cvar_SetValue(n, v); };
    ri.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    ri.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    ri.Cmd_AddCommand = Cmd_AddCommand;
    ri.Milliseconds = Sys_Milliseconds;
    ri.LowPhysicalMemory = Sys_LowPhysicalMemory;
    // Comes last because registering the settings goes through the pointers just put into ri.
    // Later calls refresh those pointers but register nothing again.
    if (!r_vertexLight) {
        TrBench_StartSettings();
        R_Register();
    }
}

int TrBench_ReadFile(const char *name, void **buffer) {
    // A null buffer is refused without looking at the disk, so the length alone cannot be asked
    // for.
    if (!buffer)
        return -1;
    *buffer = nullptr;
    const std::string path = std::string(ZARVIK_BINARY_DIR "/base/") + name;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        // The disk is tried first, so a real script wins over a listed name. The one zeroed byte
        // gives an empty script a terminated block that is freed like any other.
        if (!IsListedScript(name))
            return -1;
        *buffer = Z_Malloc(1, TAG_FILESYS, 1);
        return 0;
    }
    fseek(f, 0, SEEK_END);
    const long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    // One byte more than the file holds the terminator: a 5-byte file takes 6 bytes, with the zero
    // at index 5.
    byte *data = static_cast<byte *>(Z_Malloc(static_cast<int>(length) + 1, TAG_FILESYS, 0));
    const size_t got = fread(data, 1, static_cast<size_t>(length), f);
    fclose(f);
    data[got] = 0;
    *buffer = data;
    // The bytes actually read, which after a short read is less than the measured length and
    // matches where the terminator stands.
    return static_cast<int>(got);
}
void TrBench_FreeFile(void *buffer) { Z_Free(buffer); }

rendererImports_t TrBench_Imports(const char *const *scripts) {
    // Stops at the null or after eight names, dropping the rest; scriptList has a ninth entry so
    // that its null always fits.
    for (numScripts = 0; numScripts < MAX_SCRIPTS && scripts[numScripts]; numScripts++) {
        Y_strncpyz(scriptNames[numScripts], scripts[numScripts], sizeof(scriptNames[numScripts]));
        scriptList[numScripts] = scriptNames[numScripts];
    }
    scriptList[numScripts] = nullptr;

    // Entries not assigned below stay null.
    rendererImports_t imports{};
    imports.Printf = TrBench_QuietPrintf;
    imports.Error = Com_Error;
    imports.Milliseconds = Sys_Milliseconds;
    imports.Hunk_ClearToMark = Hunk_ClearToMark;
    // The table passes tags as plain integers while the zone takes memtag_t, hence the casts in
    // these wrappers.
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
    imports.FS_ReadFile = TrBench_ReadFile;
    imports.FS_FreeFile = TrBench_FreeFile;
    imports.FS_ListFiles = ListScripts;
    imports.FS_FreeFileList = FreeList;
    imports.IN_Init = NoInput;
    imports.IN_Shutdown = NoInputShutdown;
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
        // Static because the caller receives its address.
        static int usingCachedImage;
        return &usingCachedImage;
    };
    return imports;
}

rendererExports_t *TrBench_StartRenderer(const rendererImports_t &imports, const char *map) {
    TrBench_StartSettings();
    TrBench_InstallCountingGl();
    rendererExports_t *re = GetRefAPI(REF_API_VERSION, &imports);
    if (!re)
        return nullptr;
    // Set by hand because no window is opened to fill in these values.
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.maxTextureSize = 2048;
    glConfig.stencilBits = 8;
    glconfig_t config{};
    re->BeginRegistration(&config);
    TrBench_InstallCountingGl();  // registration fetched the table anew
    if (!map)
        return re;
    re->LoadWorld(map);
    // The load's result is judged by whether a world was set.
    return tr.world ? re : nullptr;
}

void TrBench_RenderFrame(rendererExports_t *re, const refdef_t &fd, void (*addScene)(), trBenchFrames_t *frames) {
    TrBench_ClearGlCalls();
    const auto start = std::chrono::steady_clock::now();
    re->BeginFrame(STEREO_CENTER);
    re->ClearScene();
    if (addScene)
        addScene();
    re->RenderScene(&fd);
    const auto frontEnd = std::chrono::steady_clock::now();
    // Read before R_InitNextFrame prepares the next frame's state.
    frames->drawSurfaces = tr.refdef.numDrawSurfs;
    R_IssuePendingRenderCommands();
    R_InitNextFrame();
    const auto backEnd = std::chrono::steady_clock::now();
    // Times and the frame count add up over calls, while the surface and GL counts are overwritten
    // and describe the last frame.
    frames->frontUs += std::chrono::duration<double, std::micro>(frontEnd - start).count();
    frames->backUs += std::chrono::duration<double, std::micro>(backEnd - frontEnd).count();
    frames->frames++;
    frames->glCalls = TrBench_TotalGlCalls();
    frames->drawCalls = TrBench_DrawCalls();
}

void TrBench_ReportFrames(benchmark::State &state, const trBenchFrames_t &frames) {
    // With no frames the divisor is 1, so the means come out as 0 instead of dividing by zero;
    // 2,000 microseconds over 4 frames report 500.
    const double n = frames.frames ? static_cast<double>(frames.frames) : 1;
    state.counters["front_end_us"] = frames.frontUs / n;
    state.counters["back_end_us"] = frames.backUs / n;
    state.counters["draw_surfaces"] = static_cast<double>(frames.drawSurfaces);
    state.counters["gl_calls"] = static_cast<double>(frames.glCalls);
    state.counters["draw_calls"] = static_cast<double>(frames.drawCalls);
}
