// Game-module loading: unloading with no module, where the general loader
// looked, and a library opened by its path. Fixture: the test game module
// that the build puts in its "Zarvik" folder.
#include <gtest/gtest.h>

#include <string>

#include "common/common.h"
#include "platform/amigaos/sys_public.h"
#include "tests/support/test_support.h"

namespace {

// What the loader prints while the body runs.
template <typename Body>
std::string Printed(Body body) {
    PrintCapture capture;
    body();
    return capture.Text();
}

TEST(SysGame, UnloadingPrintsEvenWithNoModule) {
    EXPECT_EQ(Printed([] {
                  Sys_UnloadGame();
                  Sys_UnloadGame();
              }),
              "------ Unloading Game ------\n------ Unloading Game ------\n");
}

TEST(SysGame, TheGeneralLoaderSaysWhereItLooked) {
    std::string text = Printed([] { EXPECT_EQ(Sys_LoadDll("zarvik_no_such_module.so", 1), nullptr); });
    EXPECT_EQ(text.rfind("Trying to load \"zarvik_no_such_module.so\"...\n", 0), 0u) << text;
    EXPECT_NE(text.find("Trying to load \"zarvik_no_such_module.so\" from \""), std::string::npos) << text;
    EXPECT_NE(text.find("Loading \"zarvik_no_such_module.so\" failed\n"), std::string::npos) << text;
    EXPECT_EQ(Printed([] { Sys_UnloadDll(nullptr); }), "Sys_UnloadDll(NULL)\n");
}

TEST(SysGame, TheGeneralLoaderOpensALibraryByItsPath) {
    void *handle = nullptr;
    Printed([&] { handle = Sys_LoadDll(ZARVIK_BINARY_DIR "/Zarvik/vtspgameppc.so", 1); });
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Printed([&] { Sys_UnloadDll(handle); }), "");
}

}  // namespace
