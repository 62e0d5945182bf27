// The dynamic-music description: "uses" chains, placeholders, the boss of
// another level, exit points and times, the transition rules and parse errors.
// Fixture: a small readable dms.dat per test and empty track files in a scratch game directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/cvar.h"
#include "sound/snd_music.h"
#include "tests/sound/support/snd_fixture.h"

namespace {

// An explore and an action track of folder `level`, with their transitions.
const char *const TRACKS = R"(
musicfiles
{
    ex
    {
        entry
        {
            calm 0.0
            hall 10.5
        }
        exit
        {
            nextfile ex_tr0
            time 1.5
            time2 12.0
        }
    }
    ac
    {
        entry
        {
            start 0.0
            middle 20.0
        }
        exit
        {
            nextfile ac_tr0
            nextmark hall
            time 3.0
        }
        exit
        {
            nextfile ac_tr1
            time 30.0
        }
    }
    bs
    {
    }
    bs_exit
    {
        exit
        {
            nextfile ex_tr0
        }
    }
    ac5
    {
        entry
        {
            start 0.0
        }
        exit
        {
            nextfile ac_tr0
        }
        exit
        {
            nextfile ac_tr0
        }
        exit
        {
            nextfile ac_tr0
        }
        exit
        {
            nextfile ac_tr0
        }
        exit
        {
            nextfile ac_tr0
        }
    }
}
)";

// Writes a dms.dat and track files and then asks the Music_ functions about them; no track is
// started. The track files hold a single byte, as only their presence matters to the parser.
class MusicData : public SoundTest {
protected:
    // dms.dat: the tracks above and these "levelmusic" entries.
    // Each line "<level> { <key> <value> ... }" of `levels` becomes a group.
    void Dms(const std::string &levels) {
        std::string text = std::string(TRACKS) + "levelmusic\n{\n";
        size_t at = 0;
        // Each line of `levels` must end in a newline. Without the last one, find gives npos, npos
        // + 1 wraps to 0 and the loop starts over for ever.
        while (at < levels.size()) {
            size_t end = levels.find('\n', at);
            std::string line = levels.substr(at, end - at);
            at = end + 1;
            // For "hop1 { uses hop2 }", `open` is 4 and `close` 16, so the body below starts at 7
            // and is 16 - 4 - 3 = 9 characters long: "uses hop2".
            size_t open = line.find(" { "), close = line.rfind(" }");
            text += "    " + line.substr(0, open) + "\n    {\n";
            std::string body = line.substr(open + 3, close - open - 3);
            // Words alternate between key and value: an even count is a key and gets the indent,
            // an odd one is a value and ends the line. A key without a value would run into the
            // closing brace.
            for (size_t word = 0, count = 0; word < body.size(); count++) {
                size_t space = body.find(' ', word);
                if (space == std::string::npos)
                    space = body.size();
                text += (count % 2 ? " " : "        ") + body.substr(word, space - word) + (count % 2 ? "\n" : "");
                word = space + 1;
            }
            text += "    }\n";
        }
        SndWriteFile("ext_data/dms.dat", text + "}\n");
    }
    // Covers the tracks a level takes from its own folder. ac5 has no file, since its level is
    // rejected for its exits. The death track lies outside the folders and is shared by the
    // levels.
    void Tracks(const std::string &folder) {
        for (const char *name : {"ex", "ex_tr0", "ac", "ac_tr0", "ac_tr1", "bs", "bs_exit"})
            SndWriteFile("music/" + folder + "/" + name + ".mp3", "x");
        SndWriteFile("music/death_music.mp3", "x");
    }
    // Turns a null name into text, as building a std::string from null is undefined.
    std::string File(MusicState_e state) {
        const char *name = Music_GetFileNameForState(state);
        return name ? name : "(none)";
    }
};

// From hop1 to hop10 is nine hops and works; from hop0 it is ten and fails.
TEST_F(MusicData, NineUsesHopsAreFollowedAndTheTenthFails) {
    std::string levels;
    for (int i = 0; i < 10; i++)
        levels += "hop" + std::to_string(i) + " { uses hop" + std::to_string(i + 1) + " }\n";
    levels += "hop10 { explore ex action ac }\n";
    Dms(levels);
    // Files exist for the last level alone: track paths use the folder of the level where the
    // chain ends, not of the one asked for.
    Tracks("hop10");
    EXPECT_TRUE(Music_DynamicDataAvailable("hop1"));
    EXPECT_EQ(File(eBGRNDTRACK_EXPLORE), "music/hop10/ex.mp3");
    EXPECT_EQ(File(eBGRNDTRACK_ACTIONTRANS1), "music/hop10/ac_tr1.mp3");
    EXPECT_EQ(File(eBGRNDTRACK_DEATH), "music/death_music.mp3");
    EXPECT_STREQ(Music_GetLevelSetName(), "hop1 -> hop10");
    PrintCapture print;
    // Folder, extension and upper case are stripped from a map path, which makes this the level
    // hop0.
    EXPECT_FALSE(Music_DynamicDataAvailable("maps/HOP0.bsp")) << "ten hops";
    EXPECT_EQ(print.Text(), "") << "a level without music is silent about it";
    Cvar_Set("s_debugdynamic", "1");
    // Asking again gives the message, so a failed look-up is not remembered as a parsed level.
    EXPECT_FALSE(Music_DynamicDataAvailable("hop0"));
    EXPECT_EQ(print.Text(), "^3Unable to find entry for \"hop0\" in \"ext_data/dms.dat\"\n");
    Cvar_Set("s_debugdynamic", "0");
}

// Clearing the set must also clear the memory of which level was parsed last, or the second query
// would succeed with no tracks behind it.
TEST_F(MusicData, FreeingForgetsTheSetUntilItIsParsedAgain) {
    Dms("freed { explore ex action ac }\n");
    Tracks("freed");
    ASSERT_TRUE(Music_DynamicDataAvailable("freed"));
    Music_Free();
    EXPECT_EQ(File(eBGRNDTRACK_EXPLORE), "(none)");
    EXPECT_EQ(File(eBGRNDTRACK_DEATH), "(none)");
    EXPECT_TRUE(Music_DynamicDataAvailable("freed")) << "the same level is read again, not taken as parsed";
    EXPECT_EQ(File(eBGRNDTRACK_EXPLORE), "music/freed/ex.mp3");
}

// Covers a repeated key whose later value is a placeholder, a required key made absent by a
// placeholder, and a boss borrowed from another level.
TEST_F(MusicData, KeysOfALevel) {
    Dms("own { explore ex action ac boss bs boss placeholder }\n"
        "noaction { explore ex action placeholder }\n"
        "withboss { explore ex action ac useboss other }\n"
        "other { boss bs }\n");
    Tracks("own");
    Tracks("withboss");
    Tracks("other");
    // With its own boss file gone, "withboss" can only succeed by using the folder of "other".
    SndRemoveFile("music/withboss/bs.mp3");
    EXPECT_TRUE(Music_DynamicDataAvailable("own"));
    EXPECT_EQ(File(eBGRNDTRACK_BOSS), "music/own/bs.mp3") << "a placeholder is as if absent";
    EXPECT_FALSE(Music_DynamicDataAvailable("noaction"));
    EXPECT_TRUE(Music_DynamicDataAvailable("withboss"));
    EXPECT_EQ(File(eBGRNDTRACK_BOSS), "music/other/bs.mp3");
    EXPECT_EQ(File(eBGRNDTRACK_EXPLORE), "music/withboss/ex.mp3");
}

// ex may be left at 1.5 or 12.0 and ac at 3.0 or 30.0, each with 0.3 s either way. States without
// exits of their own, such as a transition or death, refuse at any time.
TEST_F(MusicData, ExitTimesAndTheirTolerance) {
    Dms("lvl { explore ex action ac }\n");
    Tracks("lvl");
    ASSERT_TRUE(Music_DynamicDataAvailable("lvl"));
    struct Case {
        float playing;
        MusicState_e current;
        bool allowed;
        MusicState_e next;
        float entry;
    } cases[] = {
        {1.5f, eBGRNDTRACK_EXPLORE, true, eBGRNDTRACK_EXPLORETRANS0, 0},
        {1.8f, eBGRNDTRACK_EXPLORE, true, eBGRNDTRACK_EXPLORETRANS0, 0},  // 0.3 s after
        {1.2f, eBGRNDTRACK_EXPLORE, true, eBGRNDTRACK_EXPLORETRANS0, 0},  // 0.3 s before
        {1.81f, eBGRNDTRACK_EXPLORE, false, eBGRNDTRACK_NUMBEROF, 0},     // 0.31 s
        {1.19f, eBGRNDTRACK_EXPLORE, false, eBGRNDTRACK_NUMBEROF, 0},
        {12.1f, eBGRNDTRACK_EXPLORE, true, eBGRNDTRACK_EXPLORETRANS0, 0},  // the second time key
        {6.0f, eBGRNDTRACK_EXPLORE, false, eBGRNDTRACK_NUMBEROF, 0},
        {3.0f, eBGRNDTRACK_ACTION, true, eBGRNDTRACK_ACTIONTRANS0, 10.5f},  // continues at "hall"
        {30.0f, eBGRNDTRACK_ACTION, true, eBGRNDTRACK_ACTIONTRANS0, 0},     // no marker: action_tr0
        {3.0f, eBGRNDTRACK_ACTIONTRANS0, false, eBGRNDTRACK_NUMBEROF, 0},
        {3.0f, eBGRNDTRACK_DEATH, false, eBGRNDTRACK_NUMBEROF, 0},
    };
    for (const Case &c : cases) {
        // Preset to values no success would give: a refusal has to leave `next` alone, and an
        // entry time of 0 shows that it was really written.
        MusicState_e next = eBGRNDTRACK_NUMBEROF;
        float entry = -1;
        EXPECT_EQ(Music_AllowedToTransition(c.playing, c.current, &next, &entry), c.allowed) << c.playing;
        EXPECT_EQ(next, c.next) << c.playing;
        // A refused call promises nothing about the entry time, so it is compared only on success.
        if (c.allowed) {
            EXPECT_EQ(entry, c.entry) << c.playing;
        }
    }
}

TEST_F(MusicData, RandomEntryNeverRepeatsItsLastChoice) {
    Dms("lvl { explore ex action ac }\n");
    Tracks("lvl");
    ASSERT_TRUE(Music_DynamicDataAvailable("lvl"));
    for (unsigned seed : {1u, 2u, 3u}) {
        srand(seed);
        float last = Music_GetRandomEntryTime(eBGRNDTRACK_ACTION);
        for (int i = 0; i < 20; i++) {
            float entry = Music_GetRandomEntryTime(eBGRNDTRACK_ACTION);
            EXPECT_TRUE(entry == 0.0f || entry == 20.0f);
            EXPECT_NE(entry, last);
            last = entry;
        }
    }
    EXPECT_EQ(Music_GetRandomEntryTime(eBGRNDTRACK_BOSS), 0.0f) << "no boss track";
}

// The description is deleted after the first query. The same level, in any case, is then answered
// from memory, while another level needs the file and reports that it cannot be read.
TEST_F(MusicData, TheSameLevelIsParsedOnce) {
    Dms("lvl { explore ex action ac }\n");
    Tracks("lvl");
    ASSERT_TRUE(Music_DynamicDataAvailable("lvl"));
    SndRemoveFile("ext_data/dms.dat");
    EXPECT_TRUE(Music_DynamicDataAvailable("LVL"));
    PrintCapture print;
    EXPECT_FALSE(Music_DynamicDataAvailable("another"));
    EXPECT_EQ(print.Text(),
              "^1Error parsing music data ( in \"ext_data/dms.dat\" ):\nUnable to even read main file\n\n");
}

// Any error makes the level unavailable and prints one report. The track without groups is the
// exception, with two: the missing "entry" is reported first, then the missing "exit".
TEST_F(MusicData, ParseErrorsLeaveNoDynamicMusic) {
    const std::string longName(64, 'n');
    struct Case {
        const char *name;
        std::string levels;
        std::string error;
    } cases[] = {
        {"five exits", "lvl { explore ex action ac5 }\n", "\"ac5\" has > 4 action transitions defined!\n"},
        {"boss exit", "lvl { explore ex action ac boss bs_exit }\n",
         "\"bs_exit\" has boss transitions defined, this is not allowed!\n"},
        {"no entry", "lvl { explore bs action ac }\n",
         "Unable to find subgroup \"entry\" in group \"bs\"\n\n^1Error parsing music data ( in \"ext_data/dms.dat\" "
         "):\nUnable to find subgroup \"exit\" in group \"bs\"\n"},
        {"unknown track", "lvl { explore nothing action ac }\n", "Unable to find musicfiles entry \"nothing\"\n"},
        {"useboss", "lvl { explore ex action ac useboss nowhere }\n", "Unable to find 'useboss' entry \"nowhere\"\n"},
        {"long value", "lvl { explore ex action " + longName + " }\n", "Track name \"" + longName + "\" is too long\n"},
    };
    Tracks("lvl");
    for (const Case &c : cases) {
        Dms(c.levels);
        // Makes another name the last one parsed. Otherwise "lvl" could be taken as already known
        // and the new description would not be read. It runs before the capture exists, so its own
        // message is not compared.
        Music_ParseLeveldata("(reset)");
        PrintCapture print;
        EXPECT_FALSE(Music_DynamicDataAvailable("lvl")) << c.name;
        EXPECT_EQ(print.Text(), "^1Error parsing music data ( in \"ext_data/dms.dat\" ):\n" + c.error + "\n") << c.name;
    }
    SndRemoveFile("music/lvl/ac_tr1.mp3");
    Dms("lvl { explore ex action ac }\n");
    Music_ParseLeveldata("(reset)");
    PrintCapture print;
    EXPECT_FALSE(Music_DynamicDataAvailable("lvl"));
    EXPECT_EQ(print.Text(), "^1Error parsing music data ( in \"ext_data/dms.dat\" ):\nTransition file "
                            "\"music/lvl/ac_tr1.mp3\" (entry \"ac_tr1\" ) not found!\n\n");
    // Put back so that the explore track is the only file missing in the last check.
    SndWriteFile("music/lvl/ac_tr1.mp3", "x");
    SndRemoveFile("music/lvl/ex.mp3");
    Music_ParseLeveldata("(reset)");
    // Drops the earlier report and the output of the reset, which this time ran while the capture
    // was active.
    print.Clear();
    EXPECT_FALSE(Music_DynamicDataAvailable("lvl"));
    EXPECT_EQ(print.Text(), "^1Error parsing music data ( in \"ext_data/dms.dat\" ):\n"
                            "Music file \"music/lvl/ex.mp3\" not found!\n\n");
}

// Death gives way to nothing, and boss gives way to death and silence but not to action. An
// explore transition can be cut short by action, yet not by explore, where it is heading anyway,
// or by silence.
TEST_F(MusicData, WhichStateGivesWayToWhich) {
    const MusicState_e E = eBGRNDTRACK_EXPLORE, A = eBGRNDTRACK_ACTION, B = eBGRNDTRACK_BOSS, D = eBGRNDTRACK_DEATH,
                       S = eBGRNDTRACK_SILENCE, T = eBGRNDTRACK_EXPLORETRANS2;
    struct Case {
        MusicState_e current, requested;
        bool granted;
    } cases[] = {
        {B, D, true}, {D, E, false}, {D, A, false}, {E, B, true}, {B, A, false}, {B, S, true},
        {T, A, true}, {T, E, false}, {E, S, true},  {A, E, true}, {T, S, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Music_StateCanBeInterrupted(c.current, c.requested), c.granted) << c.current << " " << c.requested;
    // Only base states have a name by default. Transitions are named when the second argument is
    // true, and the slot for ordinary music has no name even then.
    EXPECT_STREQ(Music_BaseStateToString(eBGRNDTRACK_SILENCE), "silence");
    EXPECT_EQ(Music_BaseStateToString(eBGRNDTRACK_ACTIONTRANS1), nullptr);
    EXPECT_STREQ(Music_BaseStateToString(eBGRNDTRACK_ACTIONTRANS1, true), "action_tr1");
    EXPECT_EQ(Music_BaseStateToString(eBGRNDTRACK_NONDYNAMIC, true), nullptr);
}

}  // namespace
