// The demo's skeletal figure in the running engine: the test game registers
// it ("modellist" lists mesh and animation) and plays its wave, and its right
// hand's tag, read through the game's import slots, is where the skeletal
// model tool's reference puts it at that frame. Fixture: the build tree's
// engine, demo data, test game module and the figure made by tools/k2build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The figure's placement in the test game.
constexpr const char *FIGURE_PLACE = "--angles 0 180 0 --origin -32 40 0";

std::vector<double> ReferenceHand(double frame) {
    const int whole = static_cast<int>(std::floor(frame));
    const int next = whole + 1 < 40 ? whole + 1 : 20;  // the wave loops over 20 .. 39
    char args[128];
    snprintf(args, sizeof(args), "--frame %d --next %d --lerp %.6f --bolt tag_rhand %s", whole, next, frame - whole,
             FIGURE_PLACE);
    const std::string out = RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tools/k2build/k2ref.py' '" ZARVIK_SOURCE_DIR
                                       "/tools/k2build/figure.py' " +
                                       std::string(args) +
                                       " | python3 -c \"import json,sys; m=json.load(sys.stdin)['world_bolts']"
                                       "['tag_rhand']; print(m[0][3], m[1][3], m[2][3])\"");
    std::istringstream in(out);
    std::vector<double> v(3);
    for (double &x : v)
        in >> x;
    return v;
}

TEST(K2DemoDevice, TheFigureWavesAndItsHandIsWhereTheDescriptionSays) {
    std::string home = MakeTempDir("k2home");
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
                                    "./zarvik +set fs_homepath '" +
                                    home +
                                    "' +map tworooms +wait 30 +modellist +tg_hand +wait 25 +tg_hand +wait 25 +tg_hand "
                                    "+wait 25 +tg_hand +wait 25 +tg_hand +quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    EXPECT_NE(output.find(" models/players/figure/model.krm\n"), std::string::npos) << output;
    EXPECT_NE(output.find(" models/players/figure/model.kra\n"), std::string::npos) << output;
    std::vector<std::vector<double>> samples;
    for (size_t at = output.find("Cvar tg_hand = \""); at != std::string::npos;
         at = output.find("Cvar tg_hand = \"", at + 1)) {
        std::vector<double> s(4);
        ASSERT_EQ(sscanf(output.c_str() + at, "Cvar tg_hand = \"%lf %lf %lf %lf\"", &s[0], &s[1], &s[2], &s[3]), 4)
            << output.substr(at, 80);
        samples.push_back(s);
    }
    ASSERT_EQ(samples.size(), 5u) << output;
    // A game frame is 50 ms, an engine frame often much less: of five readings
    // spread over a hundred engine frames, some fall on different game frames.
    EXPECT_NE(samples.front()[0], samples.back()[0]) << "the animation plays between the readings";
    for (const std::vector<double> &s : samples) {
        SCOPED_TRACE(s[0]);
        EXPECT_GE(s[0], 20);
        EXPECT_LT(s[0], 40);
        const std::vector<double> expected = ReferenceHand(s[0]);
        // The printed frame has six digits and the bones 1/16383 steps.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s[1 + k], expected[k], 0.05) << "axis " << k;
    }
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

}  // namespace
