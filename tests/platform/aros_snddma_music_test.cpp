// End to end through the real audio ring: the demo level's music (its explore
// track, played as plain music with dynamic music off) reaches SDL's disk audio
// driver as the decoder's own PCM of that file at the output rate.
// Fixture: the lame-made demo MP3 of the build, copied with the demo's dms.dat into a scratch game tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "mp3/mp3.h"
#include "sound/sound.h"
#include "tests/support/test_support.h"

namespace {

// The decoder's stream decode of the whole file, two channels at `rate`.
std::vector<int16_t> StreamDecode(const std::string &bytes, int rate) {
    static MP3STREAM stream;
    EXPECT_EQ(C_MP3Stream_DecodeInit(&stream, bytes.data(), static_cast<int>(bytes.size()), rate, 16, 1), nullptr);
    std::vector<int16_t> pcm;
    while (int produced = C_MP3Stream_Decode(&stream, 0)) {
        size_t at = pcm.size();
        pcm.resize(at + produced / 2);
        memcpy(pcm.data() + at, stream.pcm, produced);
    }
    return pcm;
}

TEST(MusicPlaybackDevice, DemoMusicReachesTheDeviceAsTheDecodersPcm) {
    const std::string track = "music/tworooms/tworooms_explore.mp3";
    std::string mp3 = ReadHostFile(std::string(ZARVIK_BINARY_DIR) + "/base/" + track);
    ASSERT_GT(mp3.size(), 10000u) << "the build makes the demo music";
    std::string root = MakeTempDir("music_e2e");
    std::string base = root + "/install/base";
    WriteHostFile(base + "/default.cfg", "// defaults\n");
    WriteHostFile(base + "/" + track, mp3);
    WriteHostFile(base + "/ext_data/dms.dat",
                  ReadHostFile(std::string(ZARVIK_SOURCE_DIR) + "/demo/base/ext_data/dms.dat"));
    for (const char *piece :
         {"tworooms/tworooms_action", "tworooms/tworooms_explore_tr", "tworooms/tworooms_action_tr", "death_music"})
        WriteHostFile(base + "/music/" + piece + ".mp3", "stands in");
    if (FS_Initialized())
        FS_Shutdown();
    Cvar_Set("fs_basepath", (root + "/install").c_str());
    Cvar_Set("fs_homepath", (root + "/home").c_str());
    FS_InitFilesystem();

    std::string out = root + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    Cvar_Set("s_khz", "22");
    Cvar_Set("s_mixahead", "0.5");
    Cvar_Set("s_musicvolume", "1");
    Cvar_Set("s_allowDynamicMusic", "0");
    S_Init();
    S_BeginRegistration();
    Cmd_ExecuteString("music tworooms");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    while (std::chrono::steady_clock::now() < until) {
        S_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    S_Shutdown();
    for (const char *name : {"s_mixahead", "s_musicvolume", "s_allowDynamicMusic"})
        Cvar_ForceReset(name);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_AUDIODRIVER");

    std::string raw = ReadHostFile(out);
    std::vector<int16_t> v(raw.size() / 2);
    memcpy(v.data(), raw.data(), v.size() * 2);
    RemoveTempDir(root);
    std::vector<int16_t> reference = StreamDecode(mp3, 22050);
    const int frames = static_cast<int>(v.size() / 2), refFrames = static_cast<int>(reference.size() / 2);
    ASSERT_GT(refFrames, 22050 * 5);

    // From 1.5 s on the music volume has settled at 1.0 (it is smoothed frame
    // by frame from 0). The device's start is not known: the lag is where a
    // stretch of 1000 frames from there matches best.
    const int from = 33075, to = 22050 * 3;
    ASSERT_GT(frames, to + 100) << "the device wrote too little";
    int bestLag = -1;
    int64_t best = INT64_MAX;
    for (int lag = 0; lag + to < frames; lag++) {
        int64_t sum = 0;
        for (int f = from; f < from + 1000 && sum < best; f++)
            sum += std::abs(static_cast<int>(v[2 * (f + lag)]) - reference[2 * f]);
        if (sum < best) {
            best = sum;
            bestLag = lag;
        }
    }
    int64_t worst = 0;
    for (int f = from; f < to; f++) {
        for (int ear = 0; ear < 2; ear++)
            worst = std::max<int64_t>(worst,
                                      std::abs(static_cast<int>(v[2 * (f + bestLag) + ear]) - reference[2 * f + ear]));
    }
    // Music at volume 1.0 leaves the mixer unchanged: at most a unit of rounding.
    EXPECT_LE(worst, 1) << "lag " << bestLag;
    int loud = 0;
    for (int f = from; f < to; f++)
        loud += std::abs(reference[2 * f]) > 1000;
    EXPECT_GT(loud, (to - from) / 4) << "the stretch compared holds music";
}

}  // namespace
