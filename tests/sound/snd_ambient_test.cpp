// Ambient sound sets: reading "sound/sound.txt" for the precached names, the
// keywords of each set type, line ends, general-set cross-fades, local-set
// volume by distance and brush-model sub-waves.
// Fixture: small sound.txt texts and flat WAV files in a scratch game directory; a seeded rand().
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/client.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

std::string Flat(int samples) {
    std::string data;
    for (int i = 0; i < samples; i++)
        data += Le16(4000);
    return WavBytes({{"fmt ", WavFmt(1, 1, 22050, 16)}, {"data", data}});
}

// Load replaces both inputs of the parser, the text and the list of wanted names, so a test can
// load several times. The sets and the channels are globals of the sound system; Set and
// LoopChannel look into them.
class AmbientSets : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        for (const char *name : {"loop", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10"})
            SndWriteFile(std::string("sound/amb/") + name + ".wav", Flat(2000));
        // "#clear" is not a set name but empties the list of wanted names.
        AS_AddPrecacheEntry("#clear");
        cls.realTime = 0;
        srand(1);
    }
    void TearDown() override {
        cls.realTime = 0;
        SoundTest::TearDown();
    }
    // Loads the named sets from this text.
    void Load(const std::string &text, std::initializer_list<const char *> names) {
        SndWriteFile("sound/sound.txt", text);
        AS_AddPrecacheEntry("#clear");
        for (const char *name : names)
            AS_AddPrecacheEntry(name);
        AS_ParseSets();
    }
    ambientSet_t *Set(const char *name) { return aSets->GetSet(name); }
    // The merged loop channel of this frame's looping sounds, or null.
    const channel_t *LoopChannel() {
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Looping sounds reach the channels through this call. The pointer returned below leads
        // into s_channels, so the next call can change what it shows; a caller that compares two
        // results copies the volumes first.
        S_Respatialize(0, listener, axis, 0);
        for (const channel_t &ch : s_channels) {
            if (ch.thesfx && ch.loopSound)
                return &ch;
        }
        return nullptr;
    }
    vec3_t listener = {0, 0, 0};
};

const char *const HEADER = "// ambient sets of the test level\ntype ambientSet\n\n";

// One text also holds the cases where a keyword ends a set. radius does not belong to a general
// set, nor loopedWave to a brush-model set, so each closes it: gen keeps the radius 250, and the
// later w4 does not reach door.
TEST_F(AmbientSets, KeywordsOfEachSetType) {
    Load(std::string(HEADER) + "generalSet gen\n"
                               "timeBetweenWaves 30 5\n"
                               "subWaves amb w1 w2 w3 w4 w5 w6 w7 w8 w9 w10\n"
                               "volRange 200 100\n"
                               "loopedWave amb/loop\n"
                               "radius 99\n"
                               "localSet loc\n"
                               "radius 600\n"
                               "subWaves amb w1\n"
                               "bmodelSet door\n"
                               "subWaves amb w2 w3\n"
                               "loopedWave amb/loop\n"
                               "subWaves amb w4\n"
                               "generalSet notWanted\n"
                               "subWaves amb w1\n",
         {"gen", "loc", "door"});
    ambientSet_t *gen = Set("GEN");
    ASSERT_NE(gen, nullptr);
    // Pairs are stored in rising order whichever way they are written: 30 5 gives 5 to 30, and
    // volRange 200 100 gives 100 to 200.
    EXPECT_EQ(gen->waveIntervalMin, 5);
    EXPECT_EQ(gen->waveIntervalMax, 30);
    EXPECT_EQ(gen->subWaveCount, 8) << "the first eight of ten";
    EXPECT_EQ(gen->subWaves[7], S_RegisterSound("sound/amb/w8.wav"));
    EXPECT_EQ(gen->volumeMin, 100);
    EXPECT_EQ(gen->volumeMax, 200);
    EXPECT_EQ(gen->loopedWave, S_RegisterSound("sound/amb/loop.wav"));
    EXPECT_EQ(gen->radius, 250) << "radius ends a general set";
    ambientSet_t *loc = Set("loc");
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->radius, 600);
    EXPECT_EQ(loc->subWaveCount, 1);
    // loc names neither an interval nor a volume range and so shows the defaults.
    EXPECT_EQ(loc->waveIntervalMin, 10);
    EXPECT_EQ(loc->volumeMax, 255);
    ambientSet_t *door = Set("door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->subWaveCount, 2) << "loopedWave ends a brush-model set";
    EXPECT_EQ(door->loopedWave, 0);
    EXPECT_EQ(Set("notWanted"), nullptr) << "not precached";
    EXPECT_EQ(AS_GetBModelSound("door", 1), S_RegisterSound("sound/amb/w3.wav"));
    // Valid indexes are 0 to count - 1, here 0 and 1; an index outside them or an unknown set
    // gives -1.
    EXPECT_EQ(AS_GetBModelSound("door", 2), -1);
    EXPECT_EQ(AS_GetBModelSound("door", -1), -1);
    EXPECT_EQ(AS_GetBModelSound("nothing", 0), -1);
}

TEST_F(AmbientSets, CarriageReturnsAloneEndLines) {
    // With a carriage return as the sole line end, a reader looking for line feeds would see the
    // whole text as one line.
    Load("type ambientSet\rgeneralSet g1\rsubWaves amb w1 w2\rtimeBetweenWaves 3 4\rloopedWave amb/loop\r", {"g1"});
    ambientSet_t *g1 = Set("g1");
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->subWaveCount, 2);
    EXPECT_EQ(g1->waveIntervalMin, 3);
    EXPECT_EQ(g1->waveIntervalMax, 4);
    EXPECT_NE(g1->loopedWave, 0);
    Load("type ambientSet\r\ngeneralSet g2\r\nsubWaves amb w1 w2\r\n\r\nvolRange 1 2\r\n", {"g2"});
    ASSERT_NE(Set("g2"), nullptr);
    EXPECT_EQ(Set("g2")->subWaveCount, 2);
    EXPECT_EQ(Set("g2")->volumeMax, 2) << "an empty line inside a set is passed over";
}

TEST_F(AmbientSets, ClearThenNamesLoadsExactlyThose) {
    const std::string text = std::string(HEADER) + "generalSet a\nsubWaves amb w1\ngeneralSet b\nsubWaves amb w1\n"
                                                   "localSet c\nradius 10\n";
    // c is added here, dropped by the "#clear" in Load and added again there; the count of 2
    // stands for a and c alone.
    AS_AddPrecacheEntry("c");
    Load(text, {"a", "c"});
    EXPECT_NE(Set("a"), nullptr);
    EXPECT_EQ(Set("b"), nullptr);
    EXPECT_NE(Set("c"), nullptr);
    EXPECT_EQ(aSets->setCount, 2);

    // Three names are wanted and the text defines just a of them, so two are missing, which is a
    // drop error and not a warning.
    std::string drop = CatchDrop([&] { Load(text, {"a", "missing1", "missing2"}); });
    EXPECT_EQ(drop, "....2 missing sound sets! (see above)\n");
}

TEST_F(AmbientSets, FreeingPartlyKeepsTheGroupButNoSetNorPrecachedName) {
    Load(std::string(HEADER) + "generalSet a\nsubWaves amb w1\n", {"a"});
    // Makes a the current set, index 0; without it the reset of currentSet to -1 could not be
    // seen.
    S_UpdateAmbientSet("a", listener);
    ASSERT_EQ(currentSet, 0);
    CSetGroup *group = aSets;
    AS_FreePartial();
    EXPECT_EQ(aSets, group) << "the group stays";
    EXPECT_EQ(aSets->setCount, 0);
    EXPECT_EQ(Set("a"), nullptr);
    EXPECT_EQ(currentSet, -1);
    // sound.txt is still there and still defines a, so an empty result shows that the list of
    // names went too.
    AS_ParseSets();
    EXPECT_EQ(aSets->setCount, 0) << "no name is left to load";
}

TEST_F(AmbientSets, BrokenAndMissingFiles) {
    std::string drop = CatchDrop([&] { Load("type soundSet\ngeneralSet a\n", {"a"}); });
    EXPECT_EQ(drop, "AS_ParseHeader: Set type \"soundSet\" is not a valid set type!\n");

    // A missing file, unlike a wrong type, is only a warning: the call returns and leaves no sets.
    SndRemoveFile("sound/sound.txt");
    PrintCapture print;
    AS_ParseSets();
    EXPECT_EQ(print.Text(), "^3WARNING: Couldn't load ambient sound sets from sound/sound.txt\n");
    EXPECT_EQ(aSets->setCount, 0);

    const std::string longName(64, 'n');
    print.Clear();
    AS_AddPrecacheEntry(longName.c_str());
    EXPECT_EQ(print.Text(), "^3WARNING: AS_AddPrecacheEntry: ambient set name \"" + longName + "\" is too long\n");
    print.Clear();
    S_UpdateAmbientSet(longName.c_str(), listener);
    EXPECT_EQ(print.Text(), "^3WARNING: GetSet: ambient set name \"" + longName + "\" is too long\n");
    // A word far longer than any buffer is cut, never overrun.
    Load(std::string(HEADER) + "generalSet a\nsubWaves " + std::string(3000, 'd') + " " + std::string(3000, 'w') +
             "\nloopedWave " + std::string(3000, 'l') + "\n",
         {"a"});
    EXPECT_EQ(Set("a")->subWaveCount, 1);
}

// Full volume up to half the radius, then a straight fall to 0 at the radius: at 750 of 1000 it is
// 255 * (1000 - 750) / 500 = 127.5, cut to 127. A radius of 0 gives no sound even at distance 0.
TEST_F(AmbientSets, LocalSetVolumeFallsFromHalfTheRadiusToTheRadius) {
    Load(std::string(HEADER) + "localSet loc\nloopedWave amb/loop\nradius 1000\nlocalSet flat\nloopedWave amb/loop\n"
                               "radius 0\n",
         {"loc", "flat"});
    sfxHandle_t loop = S_RegisterSound("sound/amb/loop.wav");
    cls.realTime = 5000;
    struct Case {
        const char *set;
        float distance;
        int volume;  // of the loop at that distance: -1 none
    } cases[] = {
        {"loc", 400, 255}, {"loc", 500, 255}, {"loc", 750, 127}, {"loc", 1000, 0}, {"loc", 1200, -1}, {"flat", 0, -1},
    };
    for (const Case &c : cases) {
        vec3_t origin = {c.distance, 0, 0};
        S_ClearLoopingSounds();
        // The time passed in equals the clock, so no interval has gone by and it comes back
        // unchanged.
        EXPECT_EQ(S_AddLocalSet(c.set, listener, origin, 7, 5000), 5000) << "no sub-wave before its interval";
        const channel_t *heard = LoopChannel();
        int left = heard ? heard->leftvol : -1, right = heard ? heard->rightvol : -1;
        int expectedLeft = -1, expectedRight = -1;
        // Volumes 0 and -1 both expect no channel. For the others, a loop added directly at the
        // same place goes through the same ear calculation, so the set's volume is checked without
        // repeating that calculation here.
        if (c.volume > 0) {
            // The same loop added at that volume directly.
            S_ClearLoopingSounds();
            S_AddAmbientLoopingSound(origin, static_cast<unsigned char>(c.volume), loop);
            const channel_t *reference = LoopChannel();
            ASSERT_NE(reference, nullptr);
            expectedLeft = reference->leftvol;
            expectedRight = reference->rightvol;
        }
        EXPECT_EQ(left, expectedLeft) << c.set << " at " << c.distance;
        EXPECT_EQ(right, expectedRight) << c.set << " at " << c.distance;
    }
}

// The steps share one running state, so their order matters. The set coming in rises by 255 *
// elapsed / 1000 and the outgoing one gets the rest: 250 ms after the change b has 63 and a has
// 255 - 63 = 192. Until it is first heard, b stays at its starting 255.
TEST_F(AmbientSets, GeneralSetChangeCrossFadesOverOneSecond) {
    Load(std::string(HEADER) + "generalSet a\nloopedWave amb/loop\ngeneralSet b\nloopedWave amb/w1\n", {"a", "b"});
    struct Step {
        int time;
        const char *heard;
        int a, b;  // setVolume of each set after the step
    } steps[] =
        {
            {1000, "a", 0, 255},  {1500, "a", 127, 255}, {2000, "a", 255, 255}, {2000, "b", 255, 0},
            {2250, "b", 192, 63}, {2500, "b", 128, 127}, {3001, "b", 0, 255},   {3500, "a", 0, 255},
            {3750, "b", 255, 0},  // back during the fade: b restarts from 0, a fades from the top
        };
    for (const Step &s : steps) {
        cls.realTime = s.time;
        S_UpdateAmbientSet(s.heard, listener);
        EXPECT_EQ(Set("a")->setVolume, s.a) << s.time << " " << s.heard;
        EXPECT_EQ(Set("b")->setVolume, s.b) << s.time << " " << s.heard;
    }
}

}  // namespace
