// The demo's skeletal figure in the running engine: the test game registers
// it ("modellist" lists mesh and animation) and plays its wave, its right
// hand's tag, read through the game's import slots, is where the skeletal
// model tool's reference puts it at that frame, and traces hit its arm. Fixture: the build tree's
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

// The box of the figure's right upper arm in the world over the whole wave,
// from the model tool's reference: x min, x max, y min, y max, z min, z max.
std::vector<double> ReferenceArmBox() {
    const std::string out = RunCommand("for f in 20 24 28 32 36 39; do python3 '" ZARVIK_SOURCE_DIR
                                       "/tools/k2build/k2ref.py' '" ZARVIK_SOURCE_DIR
                                       "/tools/k2build/figure.py' --frame $f; done | python3 -c \"import json,sys\n"
                                       "d=json.JSONDecoder(); s=sys.stdin.read(); i=0; v=[]\n"
                                       "while i < len(s.rstrip()):\n"
                                       "    o,i=d.raw_decode(s,i); v+=o['vertices']['r_arm']\n"
                                       "    while i < len(s) and s[i].isspace(): i+=1\n"
                                       "w=[(-32-p[0], 40-p[1], p[2]) for p in v]\n"
                                       "print(*[f(q[k] for q in w) for k in range(3) for f in (min, max)])\"");
    std::istringstream in(out);
    std::vector<double> box(6);
    for (double &x : box)
        in >> x;
    return box;
}

// A point trace through the test game ("tg_trace", its answer in "tg_hit")
// meets the figure's right upper arm (surface 3) where the arm is, the
// torso (surface 1) beside it, and nothing of the figure just past the arm.
TEST(K2DemoDevice, ATraceHitsTheFiguresArmOnlyWhereTheArmIs) {
    const std::vector<double> arm = ReferenceArmBox();
    ASSERT_LT(arm[0], -32);
    ASSERT_GT(arm[1], -32);
    const double past = arm[0] - 1;  // beside the arm, still inside the figure's box
    std::string home = MakeTempDir("k2trace");
    char traces[256];
    snprintf(traces, sizeof(traces),
             "+tg_trace -32 51.5 80 -32 51.5 40 +tg_hit +tg_trace %g 51.5 80 %g 51.5 40 +tg_hit "
             "+tg_trace -32 46 80 -32 46 40 +tg_hit",
             past, past);
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
                                    "./zarvik +set fs_homepath '" +
                                    home + "' +map tworooms +wait 30 " + traces + " +quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    std::vector<std::vector<double>> hits;
    for (size_t at = output.find("Cvar tg_hit = \""); at != std::string::npos;
         at = output.find("Cvar tg_hit = \"", at + 1)) {
        std::vector<double> h(5);
        ASSERT_EQ(sscanf(output.c_str() + at, "Cvar tg_hit = \"%lf %lf %lf %lf %lf", &h[0], &h[1], &h[2], &h[3], &h[4]),
                  5)
            << output.substr(at, 80);
        hits.push_back(h);
    }
    ASSERT_EQ(hits.size(), 3u) << output;
    const int figure = static_cast<int>(hits[0][0]);
    EXPECT_LT(figure, 1022) << "an entity, not the world";
    EXPECT_EQ(hits[0][1], 3) << "the right upper arm";
    EXPECT_GE(hits[0][4], arm[4] - 0.05);
    EXPECT_LE(hits[0][4], arm[5] + 0.05);
    EXPECT_NE(hits[1][0], figure) << "past the arm the figure is not hit";
    EXPECT_EQ(hits[1][1], -1);
    EXPECT_EQ(hits[2][0], figure);
    EXPECT_EQ(hits[2][1], 1) << "the torso";
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

}  // namespace
