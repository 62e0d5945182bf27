#include "tests/collision/support/cm_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "platform/amigaos/sys_public.h"

namespace {

std::string root;



void RemoveRoot() { RemoveTempDir(root); }

}  // namespace

std::string CmBaseDir() {
    if (root.empty()) {
        root = MakeTempDir("cm");
        atexit(RemoveRoot);
        std::string base = root + "/install/base";
        RunCommand("mkdir -p '" + base + "' && echo '// defaults' > '" + base + "/default.cfg'");
        std::string out = RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tests/collision/maps.py' '" + base + "' 2>&1");
        EXPECT_EQ(out, "") << "the map tool failed";
    }
    return root + "/install/base";
}

void CmStartFileSystem() {
    std::string base = CmBaseDir();
    if (FS_Initialized())
        return;
    Cvar_Set("fs_basepath", (root + "/install").c_str());
    Cvar_Set("fs_homepath", (root + "/home").c_str());
    Cvar_Set("fs_cdpath", (root + "/cd").c_str());
    FS_InitFilesystem();
}

std::vector<byte> CmReadMap(const std::string &name) {
    std::ifstream in(CmBaseDir() + "/maps/" + name + ".bsp", std::ios::binary);
    return std::vector<byte>(std::istreambuf_iterator<char>(in), {});
}

void CmWriteMap(const std::string &name, const std::vector<byte> &bytes) {
    std::ofstream out(CmBaseDir() + "/maps/" + name + ".bsp", std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void CmRemoveMap(const std::string &name) { remove((CmBaseDir() + "/maps/" + name + ".bsp").c_str()); }


int CmLoadWorld(const std::string &name) {
    int checksum = 0;
    CM_LoadMap(("maps/" + name + ".bsp").c_str(), 0, &checksum, 0);
    return checksum;
}

void CollisionTest::SetUp() {
    CmStartFileSystem();
    CM_ClearMap();
    CM_DeleteCachedMap(1);
}

void CollisionTest::TearDown() {
    CM_ClearMap();
    CM_DeleteCachedMap(1);
    Cvar_Set("cm_noCurves", "0");
    Cvar_Set("cm_noAreas", "0");
}
