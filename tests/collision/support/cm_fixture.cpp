// Builds the collision tests' maps once per run with tests/collision/maps.py
// and starts the file system on their scratch tree; loads, breaks and removes
// maps for the tests of tests/collision.
#include "tests/collision/support/cm_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/amigaos/sys_public.h"

namespace {

// Empty until the first CmBaseDir call, so it also marks whether the maps have been built.
std::string root;

void RemoveRoot() { RemoveTempDir(root); }

}  // namespace

std::string CmBaseDir() {
    if (root.empty()) {
        root = MakeTempDir("cm");
        atexit(RemoveRoot);
        std::string base = root + "/install/base";
        WriteHostFile(base + "/default.cfg", "// defaults\n");
        // Folding stderr into the output makes any message from the tool fail the check below. As
        // root is already set, a failed build is not tried again.
        std::string out = RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tests/collision/maps.py' '" + base + "' 2>&1");
        EXPECT_EQ(out, "") << "the map tool failed";
    }
    return root + "/install/base";
}

void CmStartFileSystem() {
    // Comes before the early return because it sets root, which the paths below need.
    std::string base = CmBaseDir();
    if (FS_Initialized())
        return;
    Cvar_Set("fs_basepath", (root + "/install").c_str());
    Cvar_Set("fs_homepath", (root + "/home").c_str());
    Cvar_Set("fs_cdpath", (root + "/cd").c_str());
    FS_InitFilesystem();
}

std::vector<byte> CmReadMap(const std::string &name) {
    std::string image = ReadHostFile(CmBaseDir() + "/maps/" + name + ".bsp");
    return std::vector<byte>(image.begin(), image.end());
}

// Maps are built once per run, so a test that overwrites one must put back the bytes CmReadMap
// gave it.
void CmWriteMap(const std::string &name, const std::vector<byte> &bytes) {
    WriteHostFile(CmBaseDir() + "/maps/" + name + ".bsp", std::string(bytes.begin(), bytes.end()));
}

void CmRemoveMap(const std::string &name) { remove((CmBaseDir() + "/maps/" + name + ".bsp").c_str()); }

int CmLoadWorld(const std::string &name) {
    int checksum = 0;
    CM_LoadMap(("maps/" + name + ".bsp").c_str(), 0, &checksum, 0);
    return checksum;
}

void CollisionTest::SetUp() {
    CmStartFileSystem();
    // WithoutAMapHandleZeroIsADropError relies on starting with no map loaded.
    CM_ClearMap();
    CM_DeleteCachedMap(1);
}

void CollisionTest::TearDown() {
    CM_ClearMap();
    CM_DeleteCachedMap(1);
    // Cvars outlive a test; GoogleTest runs this even after a failed ASSERT, so changed values do
    // not reach the next test.
    Cvar_Set("cm_noCurves", "0");
    Cvar_Set("cm_noAreas", "0");
}
