// The ragdoll in the running engine: the test game's "tg_ragdoll" kills the
// demo's figure mid-wave; its bones, read through the bolt calls, and the
// picture keep the pose it died in, none below the floor. Fixture: the build
// tree's engine, demo map, test game module and the figure made by tools/k2build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Bones = std::map<std::string, std::vector<double>>;

// The groups of "tg_bone" lines, one group for each "tg_bones".
std::vector<Bones> ReadBones(const std::string &output) {
    std::vector<Bones> groups;
    std::istringstream in(output);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        char name[64];
        double x, y, z;
        if (sscanf(line.c_str(), "tg_bone %63s %lf %lf %lf", name, &x, &y, &z) != 4) {
            inGroup = false;
            continue;
        }
        if (!inGroup)
            groups.emplace_back();
        inGroup = true;
        groups.back()[name] = {x, y, z};
    }
    return groups;
}

double Apart(const std::vector<double> &a, const std::vector<double> &b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

int DifferingPixels(const std::string &a, const std::string &b) {
    int differing = 0;
    for (size_t at = 18; at + 3 <= a.size() && at + 3 <= b.size(); at += 3)
        differing += memcmp(&a[at], &b[at], 3) != 0;
    return differing;
}

// The view of the figure's drawing test: the figure at (-32, 40, 0) fills the
// right of the picture, the marker is out of view, the lights and weather
// stand still. Long waits let the drawn pose's smoothing settle.
TEST(K2RagdollDemoDevice, TheKilledFigureKeepsThePoseItDiedIn) {
    const std::string home = MakeTempDir("k2rag");
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ./zarvik +set fs_homepath '" +
        home +
        "' +set r_mode 3 +set con_notifytime 0 +set r_dynamiclight 0 +devmap tworooms +wait 200 +r_we freeze "
        "+set cg_viewpos '-160 40 40 30' +wait 10 +screenshot_tga alive1 +wait 25 +screenshot_tga alive2 "
        "+wait 13 +screenshot_tga alive3 "
        "+tg_bones +tg_ragdoll +tg_bones +wait 80 +tg_bones +screenshot_tga dead1 +wait 40 +tg_bones "
        "+screenshot_tga dead2 +quit 2>&1; echo \"exit $?\"");
    const std::string alive1 = ReadHostFile(home + "/base/screenshots/alive1.tga");
    const std::string alive2 = ReadHostFile(home + "/base/screenshots/alive2.tga");
    const std::string alive3 = ReadHostFile(home + "/base/screenshots/alive3.tga");
    const std::string dead1 = ReadHostFile(home + "/base/screenshots/dead1.tga");
    const std::string dead2 = ReadHostFile(home + "/base/screenshots/dead2.tga");
    RemoveTempDir(home);

    ASSERT_NE(output.find("tg_ragdoll: started 1 flags 0x310"), std::string::npos) << output;
    const std::vector<Bones> groups = ReadBones(output);
    ASSERT_EQ(groups.size(), 4u) << output;
    for (const Bones &g : groups)
        ASSERT_EQ(g.size(), 23u) << "every ragdoll bone has a bolt";
    const Bones &before = groups[0], &started = groups[1];
    for (const auto &[name, at] : before) {
        SCOPED_TRACE(name);
        // The start holds the whole frame the figure showed, a fraction of a
        // frame of the wave away at most.
        EXPECT_LT(Apart(started.at(name), at), 1.5);
        for (size_t g = 1; g < groups.size(); g++) {
            EXPECT_LT(Apart(groups[g].at(name), started.at(name)), 0.05) << "reading " << g;
            EXPECT_GE(groups[g].at(name)[2], -0.01) << "below the floor";
        }
    }
    EXPECT_GT(before.at("rhand")[2], 55) << "the figure died with its hand raised";
    EXPECT_GT(started.at("rhand")[2], 55);

    ASSERT_EQ(alive1.size(), 18u + 640 * 480 * 3) << output;
    ASSERT_EQ(dead2.size(), alive1.size());
    // Two later pictures: on a loaded machine the game time a wait covers
    // varies, and one picture may find the figure where the first did.
    EXPECT_GT(std::max(DifferingPixels(alive1, alive2), DifferingPixels(alive1, alive3)), 50)
        << "the waving figure moves";
    EXPECT_LE(DifferingPixels(dead1, dead2), 8) << "the dead one does not";
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

}  // namespace
