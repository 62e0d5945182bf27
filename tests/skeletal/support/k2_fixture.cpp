// The skeletal tests' renderer, files and registry reset.
#include "tests/skeletal/support/k2_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "client/client.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/persistence.h"
#include "common/zone.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_image.h"
#include "tests/support/fake_gl.h"

namespace {

// Runs the renderer against a map of file contents and a map of read counts instead of the disk.
// SetUp fills an import table with these file functions and the common services, obtains the
// renderer, copies its export table to the global one and begins registration. Both maps are
// function-local statics, so they exist at first use whatever the order of static initialisation.
// They are shared by all tests and emptied at each SetUp, so a test must add its files after that.
std::map<std::string, std::string> &Files() {
    static std::map<std::string, std::string> files;
    return files;
}
std::map<std::string, int> &Reads() {
    static std::map<std::string, int> reads;
    return reads;
}

int MemReadFile(const char *name, void **buffer) {
    // Counted before the lookup, so that a request for a file that does not exist shows up in
    // K2FileReads as well. A call with a null buffer, which only asks for the length, counts too.
    Reads()[name]++;
    auto it = Files().find(name);
    if (it == Files().end()) {
        if (buffer)
            *buffer = nullptr;
        return -1;
    }
    const int length = static_cast<int>(it->second.size());
    if (buffer) {
        // One byte more than the reported length, for a closing zero that lets text files be
        // parsed as C strings.
        auto *block = static_cast<char *>(Z_Malloc(length + 1, TAG_FILESYS));
        memcpy(block, it->second.data(), length);
        block[length] = 0;
        *buffer = block;
    }
    return length;
}
void MemFreeFile(void *buffer) { Z_Free(buffer); }
char **MemListFiles(const char *directory, const char *extension, int *numfiles) {
    // One empty shader script, so that every start-up finds a script.
    if (strcmp(directory, "shaders") || strcmp(extension, ".shader")) {
        *numfiles = 0;
        return nullptr;
    }
    *numfiles = 1;
    // The block is asked for zero-filled, so the second slot is the null pointer at which
    // MemFreeFileList stops.
    auto **list = static_cast<char **>(Z_Malloc(2 * sizeof(char *), TAG_FILESYS, 1));
    list[0] = static_cast<char *>(Z_Malloc(16, TAG_FILESYS));
    strcpy(list[0], "base.shader");
    return list;
}
void MemFreeFileList(char **list) {
    if (!list)
        return;
    for (char **name = list; *name; name++)
        Z_Free(*name);
    Z_Free(list);
}

void RefPrintf(int level, const char *fmt, ...) {
    if (level < PRINT_ALL || level > PRINT_WARNING)
        return;
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
    // read as a format.
    Com_Printf("%s", text);
}
void *Malloc(int size, int tag, int zeroFill, int alignment) {
    return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
}
int MemSize(int tag) { return Z_MemSize(static_cast<memtag_t>(tag)); }
void MorphTag(void *ptr, int tag) { Z_MorphMallocTag(ptr, static_cast<memtag_t>(tag)); }
void CvarSet(const char *name, const char *value) { Cvar_Set(name, value); }
void InNothing(void *) {}
void InShutdownNothing() {}

class SkeletalEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Cvar_Init();
        Cbuf_Init();
        Cmd_Init();
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
const ::testing::Environment *const skeletalEnvironment = ::testing::AddGlobalTestEnvironment(new SkeletalEnvironment);

}  // namespace

void K2SetFile(const std::string &path, const std::string &bytes) { Files()[path] = bytes; }
void K2ResetFiles() {
    Files().clear();
    // The name must match the one that MemListFiles reports, or the listed script could not be
    // read.
    Files()["shaders/base.shader"] = "";
    Reads().clear();
}
// A path never asked for gets a new entry of 0.
int K2FileReads(const std::string &path) { return Reads()[path]; }

void SkeletalTest::SetUp() {
    FakeGL_Install();
    K2ResetFiles();
    rendererImports_t imports{};
    imports.Printf = RefPrintf;
    imports.Error = Com_Error;
    imports.Milliseconds = Sys_Milliseconds;
    imports.Hunk_ClearToMark = Hunk_ClearToMark;
    imports.Malloc = Malloc;
    imports.Free = Z_Free;
    imports.Z_MemSize = MemSize;
    imports.Z_MorphMallocTag = MorphTag;
    imports.Cmd_ExecuteString = Cmd_ExecuteString;
    imports.Cmd_Argc = Cmd_Argc;
    imports.Cmd_Argv = Cmd_Argv;
    imports.Cmd_ArgsBuffer = Cmd_ArgsBuffer;
    imports.Cmd_AddCommand = Cmd_AddCommand;
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.Cvar_Set = CvarSet;
    imports.Cvar_Get = Cvar_Get;
    imports.Cvar_SetValue = Cvar_SetValue;
    imports.Cvar_CheckRange = Cvar_CheckRange;
    imports.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    imports.Cvar_VariableString = Cvar_VariableString;
    imports.Cvar_VariableValue = Cvar_VariableValue;
    imports.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    imports.LowPhysicalMemory = Sys_LowPhysicalMemory;
    imports.FS_FreeFile = MemFreeFile;
    imports.FS_FreeFileList = MemFreeFileList;
    imports.FS_ReadFile = MemReadFile;
    imports.FS_ListFiles = MemListFiles;
    imports.IN_Init = InNothing;
    imports.IN_Shutdown = InShutdownNothing;
    imports.PD_Store = PD_Store;
    imports.PD_Load = PD_Load;
    re = GetRefAPI(REF_API_VERSION, &imports);
    ASSERT_NE(re, nullptr);
    ::re = *re;  // the client's copy, which the registry is reached through
    glConfig = glconfig_t{};
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glconfig_t config{};
    re->BeginRegistration(&config);
    Cvar_Set("mapname", "nomap");
    K2_ResetRegistry();
    // Both clock bases are set to 0, so no time carries over from the test before.
    K2API_SetTime(0, 0);
    K2API_SetTime(0, 1);
}

void SkeletalTest::TearDown() {
    K2_ResetRegistry();
    // GoogleTest calls TearDown even when SetUp failed an assertion, and then re may still be
    // null.
    if (re)
        re->Shutdown(0, 0);
    Hunk_ClearToMark();
    R_ClearStuffToStopKrael2CrashingThings();
    R_Images_Clear();
    glConfig = glconfig_t{};
    memset(&glState, 0, sizeof(glState));
    YGL_Clear();
    RE_RegisterModels_DeleteAll();
}
