// The renderer tests' import table, common services and registration fixtures.
#include "tests/renderer/support/tr_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "sound/sound.h"
#include "tests/renderer/support/tr_files.h"

// Builds the import table handed to the renderer and takes it through registration and shutdown
// for each test. A global environment brings up the console services once, before any test. Each
// fixture's SetUp then zeroes these counters and gets the export table from GetRefAPI;
// RendererTest registers on the recording GL when a test calls Register, while RendererDeviceTest
// registers on a real window at once. The Tr helpers replay the recorded calls in order to work
// out what state GL was left in.
int testInInitCalls;
int testInShutdownCalls;

namespace {

// Levels outside PRINT_ALL to PRINT_WARNING are dropped, and longer text is cut to fit the buffer.
void TestRefPrintf(int level, const char *fmt, ...) {
    if (level < PRINT_ALL || level > PRINT_WARNING)
        return;
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text goes in as an argument, so a percent sign in it is not formatted a second
    // time.
    Com_Printf("%s", text);
}

// This and the next few wrappers exist because the table's slots take plain ints, or return
// nothing, where the engine's functions use enums or other signatures.
void *TestMalloc(int size, int tag, int zeroFill, int alignment) {
    return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
}
int TestMemSize(int tag) { return Z_MemSize(static_cast<memtag_t>(tag)); }
void TestMorphTag(void *ptr, int tag) { Z_MorphMallocTag(ptr, static_cast<memtag_t>(tag)); }
void TestCvarSet(const char *name, const char *value) { Cvar_Set(name, value); }
int TestOpenWrite(const char *name, int safe) { return FS_FOpenFileWrite(name, safe); }
int TestOpenByMode(const char *name, int *f, int mode) {
    return FS_FOpenFileByMode(name, f, static_cast<fsMode_t>(mode));
}
void TestInInit(void *) { testInInitCalls++; }
void TestInShutdown() { testInShutdownCalls++; }

class RendererEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Cvar_Init();
        Cbuf_Init();
        Cmd_Init();
        // Headless runs draw on the software GL without a display.
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
    }
};

// Registered while statics are initialised, so SetUp runs before the first test without main
// naming it. GoogleTest owns the object and deletes it.
const ::testing::Environment *const rendererEnvironment = ::testing::AddGlobalTestEnvironment(new RendererEnvironment);

}  // namespace

rendererImports_t TestRendererImports() {
    // Value-initialised, so a slot not assigned below is null rather than garbage.
    rendererImports_t imports{};
    imports.Printf = TestRefPrintf;
    imports.Error = Com_Error;
    imports.Milliseconds = Sys_Milliseconds;
    imports.Hunk_ClearToMark = Hunk_ClearToMark;
    imports.Malloc = TestMalloc;
    imports.Free = Z_Free;
    imports.Z_MemSize = TestMemSize;
    imports.Z_MorphMallocTag = TestMorphTag;
    imports.Cmd_ExecuteString = Cmd_ExecuteString;
    imports.Cmd_Argc = Cmd_Argc;
    imports.Cmd_Argv = Cmd_Argv;
    imports.Cmd_ArgsBuffer = Cmd_ArgsBuffer;
    imports.Cmd_AddCommand = Cmd_AddCommand;
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.Cvar_Set = TestCvarSet;
    imports.Cvar_Get = Cvar_Get;
    imports.Cvar_SetValue = Cvar_SetValue;
    imports.Cvar_CheckRange = Cvar_CheckRange;
    imports.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    imports.Cvar_VariableString = Cvar_VariableString;
    imports.Cvar_VariableValue = Cvar_VariableValue;
    imports.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    imports.LowPhysicalMemory = Sys_LowPhysicalMemory;
    // Whole-file reads, listings and their frees go to the in-memory files as matching pairs;
    // opening, writing and existence checks go to the engine.
    imports.FS_FreeFile = TrMemFreeFile;
    imports.FS_FreeFileList = TrMemFreeFileList;
    imports.FS_Read = FS_Read;
    imports.FS_ReadFile = TrMemReadFile;
    imports.FS_FCloseFile = FS_FCloseFile;
    imports.FS_FOpenFileRead = FS_FOpenFileRead;
    imports.FS_FOpenFileWrite = TestOpenWrite;
    imports.FS_FOpenFileByMode = TestOpenByMode;
    imports.FS_FileExists = S_FileExists;  // the client's choice for this slot
    imports.FS_FileIsInPAK = FS_FileIsInPAK;
    imports.FS_ListFiles = TrMemListFiles;
    imports.FS_Write = FS_Write;
    imports.FS_WriteFile = FS_WriteFile;
    imports.CIN_RunCinematic = CIN_RunCinematic;
    imports.CIN_PlayCinematic = CIN_PlayCinematic;
    imports.CIN_UploadCinematic = CIN_UploadCinematic;
    imports.IN_Init = TestInInit;
    imports.IN_Shutdown = TestInShutdown;
    imports.CM_DeleteCachedMap = CM_DeleteCachedMap;
    imports.get_gpvCachedMapDiskImage = get_gpvCachedMapDiskImage;
    imports.get_gsCachedMapDiskImage = get_gsCachedMapDiskImage;
    imports.get_gbUsingCachedMapDataRightNow = get_gbUsingCachedMapDataRightNow;
    return imports;
}

void RunConsole(const std::string &text) { Cmd_ExecuteString(text.c_str()); }

// The unit that was active when the log was cleared. TrCountBegins starts from it, since the calls
// that selected it are no longer in the log.
static int pendingActiveUnit;

void TrLeaveSecondUnitPending() {
    // The order matters: the enable is applied to GL, but the disable after it is only requested,
    // so unit 1 stays on until the next apply.
    GL_TextureUnit(1, true);
    GL_ApplyArrays();
    GL_TextureUnit(1, false);
    pendingActiveUnit = glState.currenttmu;
    fakeGL.Clear();
}

TrBegins TrCountBegins() {
    TrBegins begins;
    int active = pendingActiveUnit;
    // Assumes TrLeaveSecondUnitPending ran first and left unit 1 on. A replay of "select unit 1,
    // glDisable GL_TEXTURE_2D, glBegin" then counts 1 in total and 0 with the second unit.
    bool secondOn = true;
    for (size_t i = 0; i < fakeGL.calls.size(); i++) {
        const std::string &call = fakeGL.calls[i];
        if (call == "glActiveTextureARB") {
            // Arguments are recorded as text; GL_TEXTURE1_ARB becomes 1 here.
            active = std::stoi(fakeGL.args[i]) - GL_TEXTURE0_ARB;
        } else if ((call == "glEnable" || call == "glDisable") && active == 1 &&
                   std::stoi(fakeGL.args[i]) == GL_TEXTURE_2D) {
            // Texture enables belong to the active unit, so those made on unit 0 leave this alone.
            secondOn = call == "glEnable";
        } else if (call == "glBegin") {
            begins.total++;
            begins.withSecondUnit += secondOn;
        }
    }
    return begins;
}

// The last enable or disable of GL_CULL_FACE wins; with none recorded the answer is `before`.
bool TrCullFaceOn(bool before) {
    bool on = before;
    for (size_t i = 0; i < fakeGL.calls.size(); i++)
        if ((fakeGL.calls[i] == "glEnable" || fakeGL.calls[i] == "glDisable") &&
            std::stoi(fakeGL.args[i]) == GL_CULL_FACE)
            on = fakeGL.calls[i] == "glEnable";
    return on;
}

// CT_TWO_SIDED is the cached value that stands for culling off; every other value counts as on.
bool TrCullCacheAgrees(bool before) { return TrCullFaceOn(before) == (glState.faceCulling != CT_TWO_SIDED); }

void RendererTest::SetUp() {
    FakeGL_Install();
    testInInitCalls = testInShutdownCalls = 0;
    const rendererImports_t imports = TestRendererImports();
    re = GetRefAPI(REF_API_VERSION, &imports);
    ASSERT_NE(re, nullptr);
}

void RendererTest::Register() {
    glConfig = glconfig_t{};
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.colorBits = 24;
    glConfig.depthBits = 24;
    glConfig.stencilBits = 8;
    re->BeginRegistration(&config);
    // Drops what registration itself recorded, so a test sees only its own calls.
    fakeGL.Clear();
}

void RendererTest::TearDown() {
    // TearDown runs even when the ASSERT in SetUp failed, and then there is no export table to
    // call.
    if (re)
        re->Shutdown(0, 0);
    Hunk_ClearToMark();
    R_ClearStuffToStopKrael2CrashingThings();
    R_Images_Clear();  // their textures were the recording GL's
    glConfig = glconfig_t{};
    // These globals outlive the fixture, so they are zeroed to keep one test's state out of the
    // next. The GL table is cleared last, after Shutdown has had its use of it.
    memset(&glState, 0, sizeof(glState));
    YGL_Clear();
}

void RendererDeviceTest::SetUp() {
    testInInitCalls = testInShutdownCalls = 0;
    // The mode has to be set before BeginRegistration opens the window; the width check in this
    // method confirms that it took effect.
    Cvar_Set("r_mode", "3");
    Cvar_Set("r_fullscreen", "0");
    const rendererImports_t imports = TestRendererImports();
    re = GetRefAPI(REF_API_VERSION, &imports);
    ASSERT_NE(re, nullptr);
    re->BeginRegistration(&config);
    ASSERT_EQ(glConfig.vidWidth, 640);
}

void RendererDeviceTest::TearDown() {
    if (re)
        re->Shutdown(1, 0);
    Hunk_ClearToMark();
    R_ClearStuffToStopKrael2CrashingThings();
}

void RendererDeviceTest::DrawQueued() {
    R_IssuePendingRenderCommands();
    // Has to follow the queue, because running the commands can leave a batch that is not yet
    // drawn.
    RB_EndSurface();
    ygl.Finish();
}

unsigned RendererDeviceTest::ReadPixel(int x, int y) {
    byte rgba[4] = {};
    ygl.ReadBuffer(GL_BACK);
    // GL counts rows from the bottom, so y is turned over: in a 480-row window y 0 reads row 479.
    ygl.ReadPixels(x, glConfig.vidHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Red is widened first, as a value of 128 or more shifted by 24 would not fit an int. Opaque
    // red comes back as 0xFF0000FF.
    return static_cast<unsigned>(rgba[0]) << 24 | rgba[1] << 16 | rgba[2] << 8 | rgba[3];
}
