// The built engine runs the demo map with the test game module from the
// command line, and saves and loads there, the ragdolled figure too. Fixture: the build tree's
// executable, demo data and module.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/support/sv_savefile.h"
#include "tests/support/test_support.h"

namespace {

// The built engine on its demo data: the map command starts the demo map
// with the test game module, frames run, and the engine quits cleanly.
TEST(SvEngineDevice, TheDemoMapRunsWithTheTestGameModule) {
    std::string home = MakeTempDir("home");
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && ./zarvik +set fs_homepath '" + home +
                                    "' +map tworooms +wait 20 +status +quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    // The client draws the level with the real renderer, which cannot until it loads worlds.
    if (output.find("R_RenderScene: NULL worldmodel") != std::string::npos)
        GTEST_SKIP() << "the renderer has no world loader yet: the demo level drops at its first scene";

    EXPECT_NE(output.find("Sys_GetGameAPI(" ZARVIK_BINARY_DIR "/Zarvik/vtspgameppc.so): succeeded ...\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("testgame: tworooms started at 1000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("-----------------------------------\n"), std::string::npos) << output;
    EXPECT_NE(output.find("game    : Vorn Tressik base\n"), std::string::npos) << output;
    EXPECT_NE(output.find("------ Unloading Game ------\n"), std::string::npos) << output;
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

// A load stays in progress until the renderer has the level's media: a
// second "load" in the same frame is ignored, one in a later frame loads.
TEST(SvEngineDevice, ASaveLoadsAgainOnceTheLevelHasLoaded) {
    std::string home = MakeTempDir("home");
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && ./zarvik +set fs_homepath '" + home +
                                    "' +map tworooms +wait 40 +save d1 +load d1 +load d1 +wait 40 +load d1 +wait 20 "
                                    "+quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    EXPECT_EQ(Count(output, "Saving game \"d1\"...\nDone.\n"), 1u) << output;
    EXPECT_EQ(Count(output, "Loading game \"d1\"...\n"), 2u) << output;
    EXPECT_EQ(Count(output, "testgame: tworooms started at 1000\n"), 3u) << output;
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

// The places "tg_bones" printed, in its order, from the given point of the output on.
std::vector<std::array<float, 3>> Bones(const std::string &output, size_t from) {
    std::vector<std::array<float, 3>> bones;
    size_t at = output.find("tg_bones:\n", from);
    if (at == std::string::npos)
        return bones;
    std::istringstream lines(output.substr(at + 10));
    std::string line;
    while (std::getline(lines, line) && line.rfind("tg_bone ", 0) == 0) {
        std::istringstream words(line.substr(8));
        std::string name;
        std::array<float, 3> p;
        words >> name >> p[0] >> p[1] >> p[2];
        bones.push_back(p);
    }
    return bones;
}

// The figure killed into its ragdoll holds the frame it showed; a save and a
// load bring its skeleton back through the skeletal chunk, so it holds that
// pose again instead of standing up to wave (the hand alone moves 5 units
// and more over the wave).
TEST(SvEngineDevice, ALoadedFigureLiesAsItLay) {
    std::string home = MakeTempDir("home");
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && ./zarvik +set fs_homepath '" + home +
                                    "' +map tworooms +wait 40 +tg_ragdoll +wait 5 +tg_bones +save dead +wait 5 "
                                    "+load dead +wait 40 +tg_bones +quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    const size_t load = output.find("Loading game \"dead\"...\n");
    ASSERT_NE(load, std::string::npos) << output;
    const std::vector<std::array<float, 3>> before = Bones(output, 0), after = Bones(output, load);
    ASSERT_EQ(before.size(), 23u) << output;
    ASSERT_EQ(after.size(), before.size()) << output;
    for (size_t i = 0; i < before.size(); i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(after[i][k], before[i][k], 1.0f) << "bone " << i;
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

// The client game finds the figure through a configstring naming its list's
// handle; a load restores the saved level's configstrings, whose handle the
// loaded level no longer has, and the figure was drawn no more. The figure
// is the only blue in the start view: its pixels are counted in a picture
// before the save and one after the load, each after the dissolve that
// follows a level load (750 ms; a frame takes at least 8 ms).
TEST(SvEngineDevice, AfterALoadTheFigureIsDrawnAgain) {
    std::string home = MakeTempDir("home");
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && ./zarvik +set fs_homepath '" + home +
                                    "' +set r_mode 3 +map tworooms +wait 200 +screenshot_png before +save f +load f "
                                    "+wait 200 +screenshot_png after +wait 5 +quit 2>&1; echo \"exit $?\"");
    const std::string count =
        RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image\n"
                   "for name in sys.argv[1:]:\n"
                   "    px = Image.open(name).convert('RGB').getdata()\n"
                   "    print(sum(1 for r, g, b in px if b > r + 60 and b > g + 60))\" '" +
                   home + "/base/screenshots/before.png' '" + home + "/base/screenshots/after.png'");
    RemoveTempDir(home);
    std::istringstream counts(count);
    int before = 0, after = 0;
    counts >> before >> after;
    EXPECT_GT(before, 1000) << output;
    EXPECT_GT(after, before / 2) << "the figure after the load";
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

// A skeletal chunk that holds no model (or not the figure) cannot be the
// figure of this level: the load is refused naming the chunk, where the
// frames went on asking for a model the list no longer held.
TEST(SvEngineDevice, ASkeletalChunkWithoutTheFigureIsRefused) {
    std::string home = MakeTempDir("home");
    const std::string run = "cd '" ZARVIK_BINARY_DIR "' && ./zarvik +set fs_homepath '" + home + "' +map tworooms ";
    std::string output = RunCommand(run + "+wait 40 +save k +quit 2>&1");
    const std::string path = home + "/base/saves/k.sav";
    std::vector<SaveChunk> chunks = SvParseSave(SvReadFile(path));
    SaveChunk *skeletal = nullptr;
    for (SaveChunk &c : chunks)
        if (c.id == SvChunkId("KRL2"))
            skeletal = &c;
    ASSERT_NE(skeletal, nullptr) << output;
    skeletal->data = SvInt(0);
    SvWriteFile(path, SvWriteSave(chunks));
    output = RunCommand(run + "+wait 20 +load k +wait 40 +quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    EXPECT_NE(output.find("Error during loading chunk KRL2"), std::string::npos) << output;
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

}  // namespace
