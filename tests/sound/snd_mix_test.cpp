// The mixer's timing against the play position, painting and clamping into
// the ring, the test tone, and the raw-sample stream.
// Fixture: flat WAV files written by the test, on the test's own 22,050 Hz ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/cvar.h"
#include "common/y_math.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

// The mixer is driven by hand: a test sets the ring's play position, calls S_Update once and reads
// the frames painted into testRing.memory. Each update paints from 1102 up to 4410 frames ahead of
// that position, so the expected values are read inside that window. Sounds reach it as channels,
// as loops or through s_rawsamples, where s_rawend marks the end of the stream. Paint values carry
// 8 extra bits, which are shifted out on the way to the ring.
sfxHandle_t FlatSound(const std::string &name, int samples, int value) {
    std::string data;
    for (int i = 0; i < samples; i++)
        data += Le16(value);
    std::string path = "sound/mix/" + name + ".wav";
    SndWriteFile(path, WavBytes({{"fmt ", WavFmt(1, 1, 22050, 16)}, {"data", data}}));
    return S_RegisterSound(path.c_str());
}

// Frames 0 .. 16383 of the 22,050 Hz ring; positions count 16-bit values.
void PlayFrom(int frame) { testRing.position = 2 * frame; }

constexpr short MARK = 0x1234;

// The marker is not 0, so a frame painted with silence can be told from one that was not painted.
// The low byte goes first, as in a little-endian 16-bit value.
void MarkRing() {
    for (size_t i = 0; i + 1 < testRing.memory.size(); i += 2) {
        testRing.memory[i] = MARK & 255;
        testRing.memory[i + 1] = MARK >> 8;
    }
}

class Mixer : public SoundTest {};

TEST_F(Mixer, EachFrameMixesFrom1102To4410FramesAhead) {
    // At 22,050 Hz the window is 0.05 s to 0.2 s ahead, its end not included. From frame 15000 it
    // runs past the ring's end: 15000 + 4410 = 19410 is ring frame 3026.
    for (int frame : {0, 5000, 15000}) {
        PlayFrom(frame);
        MarkRing();
        S_Update();
        EXPECT_EQ(s_soundtime, frame);
        EXPECT_EQ(s_paintedtime, frame + 4410);
        const int ringFrames = 16384;
        EXPECT_EQ(RingLeft((frame + 1101) % ringFrames), MARK) << frame;
        EXPECT_EQ(RingLeft((frame + 1102) % ringFrames), 0) << frame;
        EXPECT_EQ(RingRight((frame + 4409) % ringFrames), 0) << frame;
        EXPECT_EQ(RingLeft((frame + 4410) % ringFrames), MARK) << frame;
    }
}

TEST_F(Mixer, RingWrapsCountIntoTheSoundTime) {
    // The position only tells the place in the ring. A value lower than the last one counts as one
    // more round, so 16000 followed by 100 gives 16484.
    PlayFrom(16000);
    S_Update();
    PlayFrom(100);  // played past the end of the ring
    S_Update();
    EXPECT_EQ(s_soundtime, 16384 + 100);
}

TEST_F(Mixer, PaintValuesAreClampedToSixteenBits) {
    PlayFrom(0);
    S_Update();  // times start: the stream is read from the painted time on
    // 10,000,000 >> 8 is 39,062, above the largest short. The second update paints frame 2000
    // again although the play position has not moved.
    for (int t = 0; t < 8000; t++)
        s_rawsamples[t] = {10000000, -10000000};
    s_rawend = 8000;
    S_Update();
    EXPECT_EQ(RingLeft(2000), 32767);
    EXPECT_EQ(RingRight(2000), -32768);
}

// Sound straight ahead at close range: ear volume 127 (separation 0.5).
TEST_F(Mixer, ChannelsPaintWithTheirVolumesAndNeverOverflow) {
    // At volume 1 the factor is 256: 32767 * 127 = 4,161,409, and >> 8 gives 16255. At 0.5 the
    // factor is 128 and the result 8127.
    struct {
        const char *volume;
        int expected;  // 32767 * 127 * factor >> 8, then >> 8 in the ring
    } cases[] = {
        {"1", 16255},
        {"0.5", 8127},
        {"4", 16255},  // the factor stops at 256
        {"-1", 0},
    };
    sfxHandle_t h = FlatSound("loud", 20000, 32767);
    vec3_t origin = {10, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto &c : cases) {
        Cvar_Set("s_volume", c.volume);
        S_StopAllSounds();
        S_StartSound(origin, 1, CHAN_AUTO, h);
        // The ear volumes come from the listener's place and axes, so this runs after the start
        // and before the mix.
        S_Respatialize(0, vec3_origin, axis, 0);
        PlayFrom(0);
        S_Update();
        EXPECT_EQ(RingLeft(2000), c.expected) << "s_volume " << c.volume;
        EXPECT_EQ(RingRight(2000), c.expected) << "s_volume " << c.volume;
    }
}

TEST_F(Mixer, OneShotStartsAtThePaintedTimeAndIsFreedAfterItsLastFrame) {
    sfxHandle_t h = FlatSound("shot", 1000, 8000);
    PlayFrom(0);
    S_StartLocalSound(h, CHAN_AUTO);
    MarkRing();
    S_Update();
    const int P = 1102;
    EXPECT_EQ(s_channels[0].startSample, P);
    EXPECT_EQ(RingLeft(P - 1), MARK);
    // The factor 128 is that of half volume: 8000 * 191 * 128 >> 8 is 764,000, and >> 8 again
    // gives 2984.
    EXPECT_EQ(RingLeft(P), (8000 * 191 * 128 >> 8) >> 8) << "listener's own sound: master 191";
    EXPECT_EQ(RingLeft(P + 999), (8000 * 191 * 128 >> 8) >> 8);
    EXPECT_EQ(RingLeft(P + 1000), 0);

    // An update paints from the play position plus 1102, so position 999 still needs the last
    // frame, P + 999. At 1000 nothing is left and the channel is freed.
    PlayFrom(999 - 1);  // painted time P + 998 ... still playing
    S_Update();
    EXPECT_TRUE(s_channels[0].thesfx);
    PlayFrom(999);  // painted time P + 999
    S_Update();
    EXPECT_TRUE(s_channels[0].thesfx);
    PlayFrom(1000);  // painted time P + 1000
    S_Update();
    EXPECT_FALSE(s_channels[0].thesfx);
}

TEST_F(Mixer, LoopRepeatsAcrossTheStep) {
    std::string data;
    for (int i = 0; i < 300; i++)
        data += Le16(i * 100);
    SndWriteFile("sound/mix/saw.wav", WavBytes({{"fmt ", WavFmt(1, 1, 22050, 16)}, {"data", data}}));
    sfxHandle_t h = S_RegisterSound("sound/mix/saw.wav");
    Cvar_Set("s_volume", "1");
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_ClearLoopingSounds();
    S_AddLoopingSound(2, vec3_origin, vec3_origin, h, CHAN_AUTO);
    S_Respatialize(0, vec3_origin, axis, 0);
    PlayFrom(0);
    S_Update();
    // Frame t plays sample t % 300 at ear volume 127.
    for (int t : {1102, 1199, 1200, 1500, 4409})
        EXPECT_EQ(RingLeft(t), ((t % 300) * 100 * 127 * 256 >> 8) >> 8) << t;
}

TEST_F(Mixer, TestToneHasItsPeriodAndAmplitude) {
    Cvar_Set2("s_testsound", "1", 1);
    PlayFrom(0);
    S_Update();
    int peak = 0, rises = 0, first = -1, last = -1;
    for (int t = 1102; t < 4410; t++) {
        peak = std::max(peak, std::abs(RingLeft(t)));
        EXPECT_EQ(RingLeft(t), RingRight(t));
        // Frame 1101 lies before the painted window, so the first painted frame cannot count as a
        // rise.
        if (RingLeft(t - 1) < 0 && RingLeft(t) >= 0 && t > 1102) {
            if (first < 0)
                first = t;
            last = t;
            rises++;
        }
    }
    EXPECT_NEAR(peak, 20000, 2);
    ASSERT_GT(rises, 10);
    // `rises` crossings enclose rises - 1 periods. Averaging over them makes the error of whole
    // frames small beside the period of about 62.83 frames.
    EXPECT_NEAR(static_cast<double>(last - first) / (rises - 1), 2 * M_PI / 0.1, 0.1);
}

// Paint values v leave as v >> 8: 16-bit mono takes the left value of each
// pair; 8-bit output stores the high byte plus 128.
TEST_F(Mixer, MonoAndEightBitRingsTakeTheirValuesInTurn) {
    struct {
        int channels, bits;
    } cases[] = {{1, 16}, {1, 8}, {2, 8}};
    for (const auto &c : cases) {
        testRing.channels = c.channels;
        testRing.samplebits = c.bits;
        testRing.samples = 16384;
        Restart();
        PlayFrom(0);
        S_Update();
        // Left and right have opposite signs, which shows which one was taken. At frame 1500 left
        // is 10,000: 16-bit mono stores that, 8-bit stores 39 + 128 = 167, and the right value is
        // -40 + 128 = 88.
        for (int t = 0; t < 16384; t++)
            s_rawsamples[t] = {(t % 200) * 256 * 100, -(t % 200) * 256 * 100};
        s_rawend = 16384;
        S_Update();
        for (int t : {1102, 1500, 4409}) {
            int left = (t % 200) * 100, right = -left;
            int at = t * c.channels;
            if (c.bits == 16) {
                short value;
                memcpy(&value, testRing.memory.data() + 2 * at, 2);
                EXPECT_EQ(value, left) << "mono 16-bit frame " << t;
            } else {
                EXPECT_EQ(testRing.memory[at], ((left >> 8) + 128) & 255) << c.channels << " channels, frame " << t;
                if (c.channels == 2)
                    EXPECT_EQ(testRing.memory[at + 1], ((right >> 8) + 128) & 255) << "frame " << t;
            }
        }
    }
}

// At a ring wrap after 0x40000000 painted frames the clocks start again and
// every sound stops.
TEST_F(Mixer, ClocksRestartAtAWrapAfterAboutSixHours) {
    sfxHandle_t h = FlatSound("long", 20000, 100);
    PlayFrom(16000);
    S_Update();
    S_StartLocalSound(h, CHAN_AUTO);
    // The painted time is set by hand just past the limit, and the fall from 16000 to 10 makes the
    // wrap. Without the restart the sound time would be 16394.
    s_paintedtime = 0x40000001;
    PlayFrom(10);
    S_Update();
    EXPECT_EQ(s_soundtime, 10);
    EXPECT_EQ(s_paintedtime, 10 + 4410);
    EXPECT_FALSE(s_channels[0].thesfx);
}

// --- The raw-sample stream -------------------------------------------------------

// Decoded PCM reaches the stream in host byte order, unlike WAV files.
std::string Host16(int v) {
    int16_t value = static_cast<int16_t>(v);
    return std::string(reinterpret_cast<const char *>(&value), 2);
}

std::string Stereo16(int frames) {
    std::string data;
    // Each frame carries its own number, negated on the right, so a stored value tells which input
    // frame it came from.
    for (int i = 0; i < frames; i++)
        data += Host16(i) + Host16(-i);
    return data;
}

TEST_F(Mixer, RawInputAtTwiceTheRateKeepsEverySecondFrame) {
    std::string data = Stereo16(100);
    s_rawend = 0;
    S_RawSamples(100, 44100, 2, 2, reinterpret_cast<const byte *>(data.data()), 1.0f, 1);
    EXPECT_EQ(s_rawend, 50);
    for (int k : {0, 1, 25, 49}) {
        // Output frame k takes input frame 2k, and full volume multiplies it by 256: k = 25 gives
        // 50 * 256 = 12,800.
        EXPECT_EQ(s_rawsamples[k].left, 2 * k * 256);
        EXPECT_EQ(s_rawsamples[k].right, -2 * k * 256);
    }
}

TEST_F(Mixer, RawSamplesAddToTheFirstWriterAndRestartBehindThePlayPosition) {
    PlayFrom(3000);
    S_Update();
    // An end behind the sound time is moved up to it before writing, hence 3000 + 40.
    s_rawend = 10;  // far behind the play position
    std::string data = Stereo16(40);
    S_RawSamples(40, 22050, 2, 2, reinterpret_cast<const byte *>(data.data()), 1.0f, 1);
    EXPECT_EQ(s_rawend, 3040);
    s_rawend = 3000;
    S_RawSamples(40, 22050, 2, 2, reinterpret_cast<const byte *>(data.data()), 0.5f, 0);
    // The last argument decides: 1 replaces what is stored, 0 adds to it. Frame 7 holds 1792 from
    // the first call plus 896 at half volume.
    EXPECT_EQ(s_rawsamples[3000 + 7].left, 7 * 256 + 7 * 128);

    std::string bytes = {static_cast<char>(200), static_cast<char>(10)};
    s_rawend = 3000;
    S_RawSamples(2, 22050, 1, 1, reinterpret_cast<const byte *>(bytes.data()), 1.0f, 1);
    // 8-bit input is unsigned around 128, is scaled to 16 bits and then by the volume. The mono
    // sample goes to both sides.
    EXPECT_EQ(s_rawsamples[3000].left, (200 - 128) * 256 * 256);
    EXPECT_EQ(s_rawsamples[3001].right, (10 - 128) * 256 * 256);
}

// More than one ring's worth in one call: every path keeps the first 16,384
// frames and never runs over them.
TEST_F(Mixer, RawSamplesWriteAtMostOneRingPerCall) {
    struct {
        int width, channels, rate;
    } cases[] = {{2, 2, 22050}, {2, 2, 11025}, {2, 1, 22050}, {1, 2, 22050}};
    for (const auto &c : cases) {
        const int frames = 20000;
        std::string data;
        // 16-bit samples hold their frame number plus 1, so frame 0 must still be 1 * 256; a write
        // that wrapped round would leave a later frame's number there. At 11,025 Hz the 20,000
        // frames would become 40,000.
        for (int i = 0; i < frames * c.channels; i++)
            data += c.width == 2 ? Host16(i / c.channels + 1) : std::string(1, static_cast<char>(5));
        s_rawend = 0;
        S_RawSamples(frames, c.rate, c.width, c.channels, reinterpret_cast<const byte *>(data.data()), 1.0f, 1);
        EXPECT_EQ(s_rawend, MAX_RAW_SAMPLES) << c.width << " " << c.channels << " " << c.rate;
        if (c.width == 2 && c.rate == 22050)
            EXPECT_EQ(s_rawsamples[0].left, 1 * 256) << "frame 0 not overwritten";
    }
}

TEST_F(Mixer, MutedSystemMixesNothing) {
    S_DisableSounds();
    // The ring is marked after the muting, so only the update could remove the marks.
    MarkRing();
    PlayFrom(0);
    S_Update();
    EXPECT_EQ(RingLeft(2000), MARK);
    std::string data = Stereo16(10);
    s_rawend = 0;
    S_RawSamples(10, 22050, 2, 2, reinterpret_cast<const byte *>(data.data()), 1.0f, 1);
    EXPECT_EQ(s_rawend, 0);
}

}  // namespace
