// Shared harness set-up: printing goes nowhere, the file system runs on a
// scratch directory made once per process.
#include "tests/fuzz/fuzz_support.h"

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

std::string Fuzz_GameDir() {
    static std::string base;
    if (!base.empty())
        return base;
    std::string root = MakeTempDir("fuzz");
    base = root + "/base";
    WriteHostFile(base + "/default.cfg", "\n");
    Cvar_Set("fs_basepath", root.c_str());
    Cvar_Set("fs_homepath", root.c_str());
    Cvar_Set("fs_cdpath", "");
    FS_InitFilesystem();
    return base;
}
