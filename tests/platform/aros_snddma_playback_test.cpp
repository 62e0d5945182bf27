// End to end through the real audio ring: the sound system plays a registered
// 440 Hz tone at an entity straight ahead into SDL's disk audio driver, and the
// file it writes holds the tone at the mixer's level in both ears, then silence.
// Fixture: a one-second tone made by sox in a scratch game directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cvar.h"
#include "common/files.h"
#include "sound/sound.h"
#include "tests/support/test_support.h"

namespace {

// The frames of a 16-bit stereo file in host order.
std::vector<int16_t> Frames(const std::string &bytes) {
    std::vector<int16_t> values(bytes.size() / 2);
    memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
}

TEST(SoundPlaybackDevice, ToneAheadReachesTheDeviceInBothEarsThenSilence) {
    std::string root = MakeTempDir("playback");
    std::string base = root + "/install/base";
    WriteHostFile(base + "/default.cfg", "// defaults\n");
    MakeParentDirs(base + "/sound/e2e/tone.wav");
    ASSERT_EQ(
        RunCommand("sox -D -V1 -r 22050 -n -b 16 -c 1 '" + base + "/sound/e2e/tone.wav' synth 1 sine 440 vol 0.5 2>&1"),
        "");
    if (FS_Initialized())
        FS_Shutdown();
    Cvar_Set("fs_basepath", (root + "/install").c_str());
    Cvar_Set("fs_homepath", (root + "/home").c_str());
    FS_InitFilesystem();

    std::string out = root + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    Cvar_Set("s_khz", "22");
    // Half a second mixed ahead: a busy machine may stall a frame now and then.
    Cvar_Set("s_mixahead", "0.5");
    S_Init();
    S_BeginRegistration();
    sfxHandle_t tone = S_RegisterSound("sound/e2e/tone.wav");
    ASSERT_GT(tone, 0);

    // The listener (entity 0) at the origin looks down +x; entity 1 stands 100 units ahead.
    vec3_t origin = {0, 0, 0}, ahead = {100, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_UpdateEntityPosition(1, ahead);
    S_Respatialize(0, origin, axis, 0);
    S_StartSound(nullptr, 1, 0, tone);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        S_Respatialize(0, origin, axis, 0);
        S_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    S_Shutdown();
    Cvar_Set("s_mixahead", "0.2");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_AUDIODRIVER");

    std::vector<int16_t> v = Frames(ReadHostFile(out));
    RemoveTempDir(root);
    size_t frames = v.size() / 2, first = 0;
    while (first < frames && v[2 * first] == 0 && v[2 * first + 1] == 0)
        first++;
    ASSERT_GT(frames, first + 22050 + 11025) << "the device wrote too little";

    // Ear volume 127 (separation 0.5 straight ahead, inside 256 units) and
    // s_volume 0.5 (factor 128): a sample s leaves as ((s * 127 * 128) >> 8) >> 8.
    const int expectedPeak = ((16384 * 127 * 128) >> 8) >> 8;
    int peak[2] = {0, 0}, rises = 0;
    for (size_t f = first + 100; f < first + 22050 - 100; f++) {
        for (int ear = 0; ear < 2; ear++)
            peak[ear] = std::max(peak[ear], std::abs(static_cast<int>(v[2 * f + ear])));
        EXPECT_EQ(v[2 * f], v[2 * f + 1]) << "frame " << f - first;
        rises += v[2 * (f - 1)] < 0 && v[2 * f] >= 0;
    }
    EXPECT_NEAR(peak[0], expectedPeak, 8);
    EXPECT_NEAR(peak[1], expectedPeak, 8);
    // 21,850 frames at 22,050 Hz hold 436 periods of 440 Hz.
    EXPECT_NEAR(rises, 436, 2);

    int loudAfter = 0;
    for (size_t f = first + 22050 + 4; f < frames; f++)
        loudAfter += v[2 * f] != 0 || v[2 * f + 1] != 0;
    EXPECT_EQ(loudAfter, 0) << "silence after the tone";
}

}  // namespace
