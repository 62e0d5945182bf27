// The demo is heard: the built engine plays the demo level headless with its music muted into SDL's disk audio
// driver, and the test module's hum comes out, louder beside its corner than from the far room; the door is heard
// each time it moves.
// Fixture: the build tree's engine and demo data; the listener placed by the test module's "cg_viewpos".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The root mean square of what the engine wrote while it listened from `viewpos`, from its first sound on.
double HeardFrom(const std::string &viewpos) {
    std::string home = MakeTempDir("demo_heard");
    std::string out = home + "/out.raw";
    RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + out +
               "' SDL_VIDEODRIVER=offscreen ./zarvik +set fs_homepath '" + home +
               "' +set s_musicvolume 0 +set cg_viewpos \"" + viewpos + "\" +map tworooms +wait 300 +quit 2>&1");
    std::string raw = HostFileExists(out) ? ReadHostFile(out) : "";
    RemoveTempDir(home);
    std::vector<int16_t> v(raw.size() / 2);
    memcpy(v.data(), raw.data(), v.size() * 2);
    size_t first = 0;
    while (first < v.size() && v[first] == 0)
        first++;
    if (v.size() < first + 22050)
        return 0;
    double sum = 0;
    for (size_t i = first; i < v.size(); i++)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - first));
}

TEST(DemoSoundDevice, TheHumIsHeardAndLouderNearItsCorner) {
    // The hum stands at (-224, 96, 64) in room A; room B lies past x = 8.
    const double near = HeardFrom("-200 80 64 0");
    const double far = HeardFrom("240 -100 64 180");
    EXPECT_GT(far, 0.0) << "the demo wrote silence";
    EXPECT_GT(near, 1.15 * far) << "near " << near << ", far " << far;
}

// The door moved by the game's "tg_door" command: the client game hears of it
// through the server half's configstring and starts the door's sound there.
TEST(DemoSoundDevice, TheDoorIsHeardWhenItMoves) {
    std::string home = MakeTempDir("demo_door");
    std::string out = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
        "./zarvik +set fs_homepath '" +
        home +
        "' +set helpUsKex 1 +set s_show 1 +map tworooms +wait 20 +tg_door open +wait 20 +tg_door close +wait "
        "20 +quit 2>&1");
    RemoveTempDir(home);
    size_t first = out.find("sound/demo/door for ent 0");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("sound/demo/door for ent 0", first + 1), std::string::npos) << "once each way: " << out;
}

}  // namespace
