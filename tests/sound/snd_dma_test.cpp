// Channel choice, spatialisation, looping sounds, stopping, lip sync, and the
// sound system's start-up and its "soundinfo" and "soundlist" commands.
// Fixture: short flat WAV files written by the test, on the test's own ring.
#include <gtest/gtest.h>

#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/y_math.h"
#include "common/zone.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

std::string FlatWav(int samples, int value) {
    std::string data;
    for (int i = 0; i < samples; i++)
        data += Le16(value);
    return WavBytes({{"fmt ", WavFmt(1, 1, 22050, 16)}, {"data", data}});
}

// The file is written only while it is absent, so a later call with the same name but another
// length or value still gets the first file. The default of 2,205 samples is a tenth of a second
// at 22,050 Hz.
sfxHandle_t Sound(const std::string &name, int samples = 2205, int value = 1000) {
    std::string path = "sound/chan/" + name + ".wav";
    if (!HostFileExists(SndBaseDir() + "/" + path))
        SndWriteFile(path, FlatWav(samples, value));
    return S_RegisterSound(path.c_str());
}

int ChannelsPlaying(sfxHandle_t h) {
    int n = 0;
    for (const channel_t &ch : s_channels)
        n += ch.thesfx == &s_knownSfx[h];
    return n;
}

const channel_t *ChannelOf(sfxHandle_t h) {
    for (const channel_t &ch : s_channels) {
        if (ch.thesfx == &s_knownSfx[h])
            return &ch;
    }
    return nullptr;
}

// The listener at the origin of entity 0, looking down +x with +y to its left.
void PlaceListener() {
    // S_Respatialize sets the ear volumes and frees channels that are out of range or whose loop
    // was not added again, so tests call this before they look at either.
    vec3_t origin = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_Respatialize(0, origin, axis, 0);
}

class Channels : public SoundTest {};

// Both sounds start on the same entity. The second plays in each case; whether the first survives
// depends on the two channel numbers, which need not be equal for a replacement: 3 and 4 are both
// voices.
TEST_F(Channels, EntityChannelsReplaceOrAdd) {
    struct {
        int first, second;
        bool replaced;
    } cases[] = {
        {6, 6, true},                    // the same channel of one entity
        {3, 4, true},                    // voices replace voices
        {5, 3, true},  {11, 11, false},  // never replaces
        {0, 0, false},                   // takes a free channel
        {6, 7, false},
    };
    sfxHandle_t a = Sound("a"), b = Sound("b");
    for (const auto &c : cases) {
        S_StopAllSounds();
        S_StartSound(nullptr, 7, c.first, a);
        S_StartSound(nullptr, 7, c.second, b);
        EXPECT_EQ(ChannelsPlaying(a), c.replaced ? 0 : 1) << c.first << " then " << c.second;
        EXPECT_EQ(ChannelsPlaying(b), 1) << c.first << " then " << c.second;
    }
}

TEST_F(Channels, FullChannelsReplaceTheOldestButNotTheListenersOrLoops) {
    sfxHandle_t a = Sound("a");
    PlaceListener();
    for (int i = 0; i < MAX_CHANNELS; i++) {
        // The loop relies on the i-th start taking channel i, as each CHAN_AUTO start takes a free
        // one.
        S_StartSound(nullptr, i == 0 ? 0 : 5, CHAN_AUTO, a);  // channel 0 is the listener's
        s_channels[i].startSample = 1000 + i;
    }
    // 500 lies below the 1000 of channel 0 and makes channel 1 the oldest. Entity 9 has no channel
    // of its own to replace, so its sound must take one from another entity.
    s_channels[1].startSample = 500;  // the oldest of entity 5's
    sfxHandle_t b = Sound("b");
    S_StartSound(nullptr, 9, CHAN_LESS_ATTEN, b);
    EXPECT_EQ(s_channels[1].thesfx, &s_knownSfx[b]);
    EXPECT_EQ(s_channels[0].thesfx, &s_knownSfx[a]) << "the listener's sound stays";
}

TEST_F(Channels, RefusedStartsAreDropErrors) {
    sfxHandle_t a = Sound("a");
    EXPECT_EQ(CatchDrop([] { S_StartSound(nullptr, 1024, 0, 1); }), "S_StartSound: bad entitynum 1024");
    EXPECT_EQ(CatchDrop([] { S_StartSound(nullptr, 1, 0, s_numSfx); }),
              "S_StartSound: handle " + std::to_string(s_numSfx) + " out of range");
    EXPECT_EQ(CatchDrop([a] { S_StartSound(nullptr, 1, -1, a); }), "S_PickChannel: entchannel<0");
    EXPECT_EQ(CatchDrop([] { S_StartLocalSound(-1, 0); }), "S_StartLocalSound: handle -1 out of range");
    EXPECT_EQ(CatchDrop([] { S_UpdateEntityPosition(-1, vec3_origin); }), "S_UpdateEntityPosition: bad entitynum -1");
    EXPECT_EQ(CatchDrop([] { S_CIN_StopSound(s_numSfx + 3); }),
              "S_CIN_StopSound: handle " + std::to_string(s_numSfx + 3) + " out of range");
    // A sound that cannot be found gets handle 0, whose entry is named sound/null and has length
    // 0; looping it is therefore refused under that name.
    int missing = S_RegisterSound("sound/chan/missing.wav");
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(CatchDrop([] { S_AddLoopingSound(1, vec3_origin, vec3_origin, 0, 0); }), "sound/null has length 0");
    sfxHandle_t empty = Sound("empty", 0);
    ASSERT_GT(empty, 0) << "a WAV without samples is a sound of length 0";
    EXPECT_EQ(CatchDrop([empty] { S_AddLoopingSound(1, vec3_origin, vec3_origin, empty, 0); }),
              "sound/chan/empty has length 0");
}

// A left volume of -1 stands for a channel that placement frees, which differs from 0: a voice at
// volume 0 keeps its channel.
struct Placement {
    const char *what;
    float x, y;
    int entchannel;
    float separation;
    int left, right;  // by hand: 255 * attenuation * ear scale, truncated
};

TEST_F(Channels, DistanceAndDirectionSetTheEarVolumes) {
    // The products are a distance past a near zone times a fall-off. On channel 0 the zone is 256
    // (2000 - 1744); on channel 11 it is 1280, so 1 - 720 * 0.0008 = 0.424; on channel 4 it is
    // 345.6, with the steeper 0.004. For a sound straight ahead the ear scale is the separation
    // itself: 0.5 halves both ears, 1.0 leaves them.
    const Placement cases[] = {
        {"2000 ahead, channel 0", 2000, 0, 0, 0.5f, -1, -1},    // 1 - 1744 * 0.0008 < 0: freed
        {"2000 ahead, channel 5", 2000, 0, 5, 0.5f, 255, 255},  // voice without direction
        {"2000 ahead, channel 11", 2000, 0, 11, 0.5f, 54, 54},  // 255 * 0.424 * 0.5
        {"2000 ahead, channel 3", 2000, 0, 3, 0.5f, 1, 1},      // 255 * (1 - 1232 * 0.0008) * 0.5
        {"near, hard left, separation 0", 0, 100, 0, 0.0f, 255, 0},
        {"near, hard right, separation 0", 0, -100, 0, 0.0f, 0, 255},
        {"near, hard left, separation 1", 0, 100, 0, 1.0f, 255, 255},
        {"1000 ahead, channel 4", 1000, 0, 4, 0.5f, 0, 0},  // 1 - 654.4 * 0.004 < 0; voices stay
        {"500 ahead, channel 4", 500, 0, 4, 1.0f, 97, 97},  // 255 * (1 - 154.4 * 0.004)
        {"separation 2 cannot raise the volume", 0, 100, 0, 2.0f, 255, 255},
    };
    sfxHandle_t a = Sound("a");
    for (const Placement &c : cases) {
        S_StopAllSounds();
        Cvar_Set("s_separation", std::to_string(c.separation).c_str());
        vec3_t origin = {c.x, c.y, 0};
        S_StartSound(origin, 1, c.entchannel, a);
        // The ear volumes are computed here from the origin and s_separation, so both must be set
        // before.
        PlaceListener();
        const channel_t *ch = ChannelOf(a);
        if (c.left < 0) {
            EXPECT_EQ(ch, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(ch, nullptr) << c.what;
        EXPECT_EQ(ch->leftvol, c.left) << c.what;
        EXPECT_EQ(ch->rightvol, c.right) << c.what;
    }
}

// Loops are added anew for each placement: S_ClearLoopingSounds empties the list,
// S_AddLoopingSound fills it, and PlaceListener merges loops of one sound into one channel by
// adding their volumes. Ten entities at 127 would make 1270, hence the cap.
TEST_F(Channels, LoopsOfOneSoundShareOneChannelCappedAt255) {
    sfxHandle_t a = Sound("loop", 300);
    vec3_t origin = {100, 0, 0};
    S_ClearLoopingSounds();
    for (int i = 0; i < 10; i++)
        S_AddLoopingSound(10 + i, origin, vec3_origin, a, CHAN_AUTO);
    PlaceListener();
    ASSERT_EQ(ChannelsPlaying(a), 1);
    const channel_t *ch = ChannelOf(a);
    EXPECT_TRUE(ch->loopSound);
    EXPECT_EQ(ch->leftvol, 255) << "ten times 127, capped";
    EXPECT_EQ(ch->rightvol, 255);

    // One loop alone: 255 * 0.5 at close range.
    S_ClearLoopingSounds();
    S_AddLoopingSound(10, origin, vec3_origin, a, CHAN_AUTO);
    PlaceListener();
    ASSERT_EQ(ChannelsPlaying(a), 1);
    EXPECT_EQ(ChannelOf(a)->leftvol, 127);

    // Not added again: gone at the next placement.
    S_ClearLoopingSounds();
    PlaceListener();
    EXPECT_EQ(ChannelsPlaying(a), 0);
}

// Two entities share one set of samples, so both channels must be stopped when it is freed. The
// entry in s_knownSfx remains, and the same handle can be started again, which loads the file
// anew.
TEST_F(Channels, StoppingTheCinematicTrackFreesItForEveryChannel) {
    sfxHandle_t a = Sound("cin");
    S_StartSound(nullptr, 1, CHAN_AUTO, a);
    S_StartSound(nullptr, 2, CHAN_AUTO, a);
    ASSERT_EQ(ChannelsPlaying(a), 2);
    S_CIN_StopSound(a);
    EXPECT_EQ(ChannelsPlaying(a), 0) << "no channel may read the freed samples";
    EXPECT_FALSE(s_knownSfx[a].pSoundData);
    S_StartSound(nullptr, 1, CHAN_AUTO, a);
    EXPECT_TRUE(s_knownSfx[a].pSoundData) << "loads again when next used";
}

// S_DisableSounds mutes until S_BeginRegistration, so the first start is dropped without an error
// and the second plays.
TEST_F(Channels, MutedOrStoppedSystemStartsNothing) {
    sfxHandle_t a = Sound("a");
    S_DisableSounds();
    S_StartSound(nullptr, 1, CHAN_AUTO, a);
    EXPECT_EQ(ChannelsPlaying(a), 0);
    S_BeginRegistration();
    S_StartSound(nullptr, 1, CHAN_AUTO, a);
    EXPECT_EQ(ChannelsPlaying(a), 1);
    S_StopSounds();
    EXPECT_EQ(ChannelsPlaying(a), 0);
}

TEST_F(Channels, ClearingTheRingWritesSilenceForItsSampleSize) {
    struct {
        int bits;
        byte silence;
    } cases[] = {{16, 0}, {8, 0x80}};
    for (const auto &c : cases) {
        testRing.samplebits = c.bits;
        Restart();
        // 0x33 is neither silence value, so the count covers the whole ring only if each byte was
        // rewritten. Unsigned 8-bit samples have their middle at 0x80, signed 16-bit ones at 0.
        std::fill(testRing.memory.begin(), testRing.memory.end(), 0x33);
        S_ClearSoundBuffer();
        EXPECT_EQ(std::count(testRing.memory.begin(), testRing.memory.end(), c.silence),
                  static_cast<long>(testRing.memory.size()))
            << c.bits << "-bit";
        EXPECT_EQ(testRing.begins, testRing.submits);
    }
}

// A voice of loud and quiet halves: level 4 while loud, -1 while quiet, and 0
// for an entity without a voice.
TEST_F(Channels, VoiceLevelsFollowTheLoudness) {
    std::string data;
    // The sign changes with each sample, so the first half swings around 0 at a constant loudness.
    // File and ring both run at 22,050 Hz, so the loaded voice also turns quiet at sample 2,000.
    for (int i = 0; i < 4000; i++)
        data += Le16(i < 2000 ? ((i & 1) ? 20000 : -20000) : 100);
    SndWriteFile("sound/chan/voice.wav", WavBytes({{"fmt ", WavFmt(1, 1, 22050, 16)}, {"data", data}}));
    sfxHandle_t v = S_RegisterSound("sound/chan/voice.wav");
    ASSERT_GT(v, 0);
    S_StartSound(nullptr, 3, CHAN_VOICE, v);
    EXPECT_EQ(s_entityWavVol[3], -1) << "set as the voice starts";
    // The voice is the only sound and sits in channel 0. Placing its start at 5000 makes a
    // measurement at 5000 read its first samples, and one at 7500 its sample 2,500, in the quiet
    // half.
    s_channels[0].startSample = 5000;
    // 20000 >> 8 is 78 and its square 6,084, well above the 624 it is held against.
    S_DoLipSynchs(5000);  // measured at the start: (20000 >> 8)^2 against 78 * 8
    EXPECT_EQ(s_entityWavVol[3], 4);
    EXPECT_EQ(s_entityWavVol[4], 0);
    s_soundtime = 6000;
    S_DoLipSynchs(5000 + 2500);  // quiet part: (100 >> 8)^2 = 0 below 0.3 * 78
    EXPECT_EQ(s_entityWavVol[3], -1);
    s_soundtime = 0;
}

TEST_F(Channels, PlayCommandStartsEachNamedSoundOnTheListener) {
    Sound("p1");
    Sound("p2");
    Cmd_ExecuteString("play sound/chan/p1 sound/chan/p2.wav");
    sfx_t *p1 = SND_LookupName("sound/chan/p1"), *p2 = SND_LookupName("sound/chan/p2");
    ASSERT_TRUE(p1 && p2);
    EXPECT_TRUE(p1->bInMemory) << "\"p1\" was played as p1.wav";
    // A handle is the index into s_knownSfx, so the difference of the pointers gives it back.
    const channel_t *ch = ChannelOf(static_cast<int>(p2 - s_knownSfx));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->entnum, listener_number);
    EXPECT_EQ(ch->entchannel, CHAN_LOCAL_SOUND);
    EXPECT_EQ(ChannelOf(static_cast<int>(p1 - s_knownSfx)), nullptr) << "the second replaced the first on channel 9";

    PrintCapture print;
    // 11 + 60 + 4 characters make a path of 75 with its .wav, more than the limit allows, and the
    // name is reported instead of played.
    Cmd_ExecuteString(("play sound/chan/" + std::string(60, 'x')).c_str());
    EXPECT_EQ(print.Text(), "^1Sound name exceeds MAX_YPATH - sound/chan/" + std::string(60, 'x') + ".wav\n");
}

class StartUp : public SoundTest {};

TEST_F(StartUp, SoundOffMeansNoCommands) {
    S_Shutdown();
    // The command may be left from the fixture's own start, so it is removed first; only then does
    // its absence show that S_Init did not add it.
    Cmd_RemoveCommand("soundinfo");
    Cvar_Set("s_initsound", "0");
    PrintCapture print;
    S_Init();
    EXPECT_EQ(print.Text(), "\n------- sound initialization -------\nnot initializing.\n"
                            "------------------------------------\n");
    EXPECT_EQ(Cmd_FindCommand("soundinfo"), nullptr);
    EXPECT_EQ(S_RegisterSound("sound/chan/a.wav"), 0);
}

TEST_F(StartUp, FailedOutputLeavesTheSystemStoppedWithItsCommands) {
    S_Shutdown();
    // The ring refuses to start while this is set; it is taken back at the end for the tests that
    // follow.
    testRing.fail = true;
    S_Init();
    EXPECT_NE(Cmd_FindCommand("soundinfo"), nullptr);
    EXPECT_EQ(S_RegisterSound("sound/chan/a.wav"), 0);
    // 1,572,864 bytes are exactly 1.5 MB, and the tag has them counted as music. With no sound
    // loaded, the WAV/MP3 part stays 0.
    void *music = Z_Malloc(3 * 1024 * 1024 / 2, TAG_SND_DYNAMICMUSIC);
    PrintCapture print;
    Cmd_ExecuteString("soundinfo");
    EXPECT_EQ(print.Text(), "----- Sound Info -----\nsound system not started\n"
                            "\n1.50MB audio data:  ( 0.00MB WAV/MP3 ) + ( 1.50MB Music )\n"
                            "0.00MB in sfx_t alloc data (WAV/MP3) loaded this level\n"
                            "----------------------\n");
    Z_Free(music);
    testRing.fail = false;
}

TEST_F(StartUp, SoundInfoDescribesTheRing) {
    PrintCapture print;
    Cmd_ExecuteString("soundinfo");
    char address[64];
    // The expected address is written with %p as well, since the form of a printed pointer depends
    // on the C library.
    snprintf(address, sizeof(address), "%p dma buffer\n", static_cast<void *>(testRing.memory.data()));
    EXPECT_NE(print.Text().find("----- Sound Info -----\n    1 stereo\n32768 samples\n   16 samplebits\n"
                                "    1 submission_chunk\n22050 speed\n" +
                                std::string(address)),
              std::string::npos)
        << print.Text();
}

TEST_F(StartUp, StartedSystemIsMutedUntilRegistration) {
    S_Shutdown();
    S_Init();
    EXPECT_TRUE(s_soundStarted);
    EXPECT_TRUE(s_soundMuted);
    S_BeginRegistration();
    EXPECT_FALSE(s_soundMuted);
}

// A variant is skipped when its name ends in a single digit above the argument and the same name
// with 1 exists: step3 has step1, while step13 has two digits and other3 has no other1.
TEST_F(StartUp, SoundListCapsVariantsAboveTheArgument) {
    for (const char *name : {"step1", "step3", "step2", "step13", "other3"})
        Sound(std::string("list/") + name, 100);
    // gone1 has a file that is not a WAV, and gone4 has none.
    SndWriteFile("sound/chan/list/gone1.wav", "broken");
    S_RegisterSound("sound/chan/list/gone1.wav");
    S_RegisterSound("sound/chan/list/gone4.wav");
    PrintCapture print;
    Cmd_ExecuteString("soundlist 2");
    std::string text = print.Text();
    auto line = [&](const std::string &name) {
        size_t at = text.find(name + "   ( Skipping");
        return at != std::string::npos;
    };
    EXPECT_TRUE(line("sound/chan/list/step3"));
    EXPECT_FALSE(line("sound/chan/list/step2"));
    EXPECT_FALSE(line("sound/chan/list/step13")) << "two digits";
    EXPECT_FALSE(line("sound/chan/list/other3")) << "no other1";
    EXPECT_NE(text.find("Missing file: \"sound/chan/list/gone4\"\n"), std::string::npos);
    EXPECT_EQ(text.find("( additional"), std::string::npos);
    EXPECT_NE(text.find("\n                    InMemory?\n"), std::string::npos);
    EXPECT_NE(text.find(std::to_string(s_numSfx) + " out of 10000 sfx_t slots used\n"), std::string::npos);

    print.Clear();
    Cmd_ExecuteString("soundlist");
    text = print.Text();
    EXPECT_EQ(text.rfind("( additional (mutually exclusive) options available:\n'wavonly', 'ShouldBeMP3', "
                         "'1'/'2'/'3' for %d-variant capping )\n",
                         0),
              0u);
    // Totals: every sound in memory, by hand from the sizes registered here.
    int samples = 0;
    for (int i = 0; i < s_numSfx; i++)
        samples += s_knownSfx[i].bInMemory ? s_knownSfx[i].iSoundLengthInSamples : 0;
    EXPECT_NE(text.find("Total resident samples: " + std::to_string(samples) + "  ( not mem usage"), std::string::npos);

    // Blocks above "s_mp3overhead" (31,756 bytes) would be smaller as MP3s.
    sfxHandle_t big = Sound("list/big", 20000);
    print.Clear();
    // The option is printed as ShouldBeMP3 and is also accepted in lower case.
    Cmd_ExecuteString("soundlist shouldbemp3");
    text = print.Text();
    EXPECT_NE(text.find(std::to_string(big) + "   20000 [16b] y  0 sound/chan/list/big\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("list/step1"), std::string::npos);
    EXPECT_EQ(text.find("gone4"), std::string::npos);

    print.Clear();
    Cmd_ExecuteString("soundlist wavonly");
    EXPECT_NE(print.Text().find(" (WAV only) ( not mem usage"), std::string::npos);
}

}  // namespace
