#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The built engine on its demo data: the map command starts the demo map
// with the test game module, frames run, and the engine quits cleanly.
TEST(SvEngineTest, TheDemoMapRunsWithTheTestGameModule) {
    char pattern[] = "/tmp/zarvik_home_XXXXXX";
    std::string home = mkdtemp(pattern);
    std::string command = "cd '" ZARVIK_BINARY_DIR "' && ./zarvik +set fs_homepath '" + home +
                          "' +map tworooms +wait 20 +status +quit 2>&1; echo \"exit $?\"";
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    pclose(pipe);
    system(("rm -rf '" + home + "'").c_str());

    EXPECT_NE(output.find("Sys_GetGameAPI(" ZARVIK_BINARY_DIR "/Zarvik/vtspgameppc.so): succeeded ...\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("testgame: tworooms started at 1000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("-----------------------------------\n"), std::string::npos) << output;
    EXPECT_NE(output.find("game    : Vorn Tressik base\n"), std::string::npos) << output;
    EXPECT_NE(output.find("------ Unloading Game ------\n"), std::string::npos) << output;
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

}  // namespace
