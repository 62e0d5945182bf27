// Shared harness set-up: printing goes nowhere, the file system runs on a
// scratch directory made once per process.
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

static char fuzz_printBuffer[MAX_PRINT_MSG];
static void Fuzz_Discard(char *) {}

void Fuzz_Start() {
    static bool started;
    if (started)
        return;
    started = true;
    Com_BeginRedirect(fuzz_printBuffer, sizeof(fuzz_printBuffer), Fuzz_Discard);
}

static std::string fuzz_root;
static void Fuzz_RemoveRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_root, ignored);
}

std::string Fuzz_GameDir() {
    static std::string base;
    if (!base.empty())
        return base;
    // In memory where the host has it: the harnesses that write every input
    // as a file spent most of their time in a disk file system's open and close.
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zarvik_fuzz_XXXXXX");
    if (!mkdtemp(pattern.data()))
        Sys_Error("Fuzz_GameDir: no scratch directory %s", pattern.c_str());
    fuzz_root = pattern;
    atexit(Fuzz_RemoveRoot);
    const std::string root = fuzz_root;
    base = root + "/base";
    WriteHostFile(base + "/default.cfg", "\n");
    Cvar_Set("fs_basepath", root.c_str());
    Cvar_Set("fs_homepath", root.c_str());
    Cvar_Set("fs_cdpath", "");
    FS_InitFilesystem();
    return base;
}
