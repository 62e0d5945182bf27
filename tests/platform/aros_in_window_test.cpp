// Input through a real window: the built engine opens its window on a virtual X server (Xvfb), and keys typed into it
// with synthesized X events (xdotool) reach the console, which the console key opens and closes, hold W to walk the
// player (its steps heard) and "quit" ends it with status 0.
// Fixture: the build tree's engine and demo data; a shell script that drives xdotool under xvfb-run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/test_support.h"

namespace {

// Starts the engine on the demo level, waits for its window, gives it the
// focus and types: "`", "cg_origin", "`" again (the console key closes the
// console it opened), W held for a second, "`", "cg_origin", "echo hi",
// "quit". Prints "exit <status>" or why it stopped.
const char *const DRIVER = R"(#!/bin/sh
cd "$1"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ./zarvik +set fs_homepath "$2" +set helpUsKex 1 +set s_show 1 +map tworooms > "$2/out.txt" 2>&1 &
pid=$!
w=""
for i in $(seq 1 150); do
    w=$(xdotool search --name Zarvik 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.2
done
if [ -z "$w" ]; then echo "no window"; kill $pid; exit 0; fi
xdotool windowfocus --sync "$w"
sleep 5
xdotool key grave; sleep 0.3
xdotool type --delay 30 cg_origin; xdotool key Return; sleep 0.3
xdotool key grave; sleep 0.3
xdotool keydown w; sleep 1; xdotool keyup w; sleep 0.5
xdotool key grave; sleep 0.3
xdotool type --delay 30 cg_origin; xdotool key Return; sleep 0.3
xdotool type --delay 30 "echo hi"; xdotool key Return; sleep 0.3
xdotool type --delay 30 quit; xdotool key Return
for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
if kill -0 $pid 2>/dev/null; then kill $pid; echo "still running"; exit 0; fi
wait $pid
echo "exit $?"
)";

TEST(WindowInputDevice, TypedKeysReachTheConsoleWalkThePlayerAndQuit) {
    if (RunCommand("command -v xvfb-run xdotool >/dev/null && echo yes") != "yes\n")
        GTEST_SKIP() << "xvfb-run and xdotool are needed (scripts/setup installs them)";
    std::string home = MakeTempDir("window_input");
    WriteHostFile(home + "/drive.sh", DRIVER);
    std::string result = RunCommand("xvfb-run -a -s '-screen 0 1024x768x24' sh '" + home + "/drive.sh' '" +
                                    ZARVIK_BINARY_DIR + "' '" + home + "' 2>&1");
    std::string out = HostFileExists(home + "/out.txt") ? ReadHostFile(home + "/out.txt") : "";
    RemoveTempDir(home);
    EXPECT_EQ(result, "exit 0\n") << out;
    EXPECT_NE(out.find("]echo hi\nhi\n"), std::string::npos) << out;
    EXPECT_NE(out.find("]quit\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sound/step for ent 0"), std::string::npos) << "the walk is heard: " << out;
    // The origin before and after W was held: the player walked forward (+x from the start spot).
    std::smatch before, after;
    ASSERT_TRUE(std::regex_search(out, before, std::regex("Cvar cg_origin = \"(-?[0-9.]+) ")));
    std::string rest = before.suffix();
    ASSERT_TRUE(std::regex_search(rest, after, std::regex("Cvar cg_origin = \"(-?[0-9.]+) "))) << out;
    EXPECT_GT(atof(after[1].str().c_str()), atof(before[1].str().c_str()) + 50) << out;
}

}  // namespace
