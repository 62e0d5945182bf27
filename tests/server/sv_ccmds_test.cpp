// The server's operator commands: "map" with a missing map, the auto save,
// cheats, the per-map variables, "status", the info reports, "dumpuser", the
// vector prints, and "save", "load", "wipe", "maptransition" and
// "loadtransition". Fixture: the server tests' scratch install tree with the
// demo map and the test game module, and a stand-in "auto" save file whose
// removal shows the wipe.
#include "tests/server/support/sv_fixture.h"

#include <string>

#include "common/cvar.h"
#include "server/sv_savegame.h"
#include "tests/server/support/sv_savefile.h"

namespace {

// Runs operator commands as console text and compares what they print, the variables they set and
// the save files they leave on disk. Printed is the usual way in: it captures the output of one
// command and fails the test if that command drops. The save tests build on the same helpers with
// an emptied save directory and a client playing on the map. Much of the state, such as the last
// loaded save and the loading flag, is global and outlives a command, so the order of steps inside
// a test is often part of what it checks.
class SvCcmdsTest : public ServerTest {
protected:
    std::string AutoSave() const { return SvHomeGameDir() + "/saves/auto.sav"; }
    // The content is no valid save; these tests only ask whether the file is still there.
    void PutAutoSave() { WriteHostFile(AutoSave(), "stand-in"); }
    // Returns the exact text, colour codes and line ends included. A refusal that is only printed
    // passes the check for a drop.
    std::string Printed(const std::string &command) {
        PrintCapture capture;
        EXPECT_EQ(SvCommand(command), "");
        return capture.Text();
    }
};

TEST_F(SvCcmdsTest, AMissingMapLeavesTheLevelRunning) {
    StartMap();
    // Put in place after the map has started, because starting tworooms would remove it.
    PutAutoSave();
    int time = sv.time;
    EXPECT_EQ(Printed("map nothere"), "Can't find map maps/nothere.bsp\n");
    EXPECT_EQ(sv.state, SS_GAME);
    // An unchanged time shows that the level was neither restarted nor stepped by the failed
    // command.
    EXPECT_EQ(sv.time, time);
    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
    EXPECT_EQ(Printed("map"), "no map specified\n");
    EXPECT_EQ(Printed("map a\\b"), "Can't have mapnames with a \\\n");
    EXPECT_TRUE(HostFileExists(AutoSave()));
}

TEST_F(SvCcmdsTest, TheAutoSaveGoesUnlessTheMapNameStartsWithAnUnderscore) {
    PutAutoSave();
    StartMap("_x");
    EXPECT_TRUE(HostFileExists(AutoSave()));
    StartMap("box1");
    EXPECT_FALSE(HostFileExists(AutoSave()));
}

TEST_F(SvCcmdsTest, CheatsFollowTheCommandThatStartedTheMap) {
    struct Step {
        const char *command;
        const char *cheats;
    };
    // The rows run in order on the same variable, so each depends on the one before. The third
    // expects 1 because a plain "map" keeps the 1 that "devmap" left, and the fourth because a
    // missing map changes nothing.
    const Step steps[] = {
        {"map tworooms", "0"}, {"devmap tworooms", "1"}, {"map tworooms", "1"},
        {"map nothere", "1"},  {"devmapsnd box1", "1"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command);
        PrintCapture quiet;
        SvCommand(s.command);
        EXPECT_STREQ(Cvar_VariableString("helpUsKex"), s.cheats);
        EXPECT_STREQ(Cvar_VariableString("cg_missionstatusscreen"), "0");
    }
    // The loop ends with the variable at 1, so it is set to 0 to see that a failed start leaves
    // that value alone as well.
    Cvar_Set("helpUsKex", "0");
    PrintCapture quiet;
    SvCommand("map nothere");
    EXPECT_STREQ(Cvar_VariableString("helpUsKex"), "0") << "a failed start changes nothing";
}

TEST_F(SvCcmdsTest, MapCommandsResetThePerMapVariables) {
    Cvar_Get("playersave", "", 0);
    // The variables get values first, so the empty strings after the start show a reset and not
    // merely a default.
    Cvar_Set("playersave", "1 2 3");
    Cvar_Set("spawntarget", "door");
    StartMap();
    EXPECT_STREQ(Cvar_VariableString("playersave"), "");
    EXPECT_STREQ(Cvar_VariableString("spawntarget"), "");
    EXPECT_STREQ(Cvar_VariableString("tier_storyinfo"), "0");
}

TEST_F(SvCcmdsTest, StatusReportsTheClientAndItsPlace) {
    // Checked before any map is started, while there is no server to report on.
    EXPECT_EQ(Printed("status"), "Server is not running.\n");
    StartMap();
    ScriptedClient client;
    EnterWorld(client);
    // Written straight into the player's data, so that the score line must show 7 and not a
    // default of zero.
    svs.clients->gentity->client->persistant[0] = 7;
    // The report adds ^7 after the name, and the place is the player's position as whole numbers.
    // It depends on where the demo map puts the player, so moving its spawn point changes this
    // text.
    std::string expected = std::string("name    : Tester^7\n") + "score   : 7\n" + "version : Unknown 1.0.1.1 40\n" +
                           "game    : Vorn Tressik base\n" + "map     : tworooms at ( -128 0 25 )\n";
    EXPECT_EQ(Printed("status"), expected);
}

TEST_F(SvCcmdsTest, InfoReportsListTheirVariables) {
    StartMap();
    std::string server = Printed("serverinfo");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the heading.
    EXPECT_EQ(server.rfind("Server info settings:\n", 0), 0u);
    EXPECT_NE(server.find("mapname"), std::string::npos);
    EXPECT_NE(server.find("tworooms"), std::string::npos);
    std::string system = Printed("systeminfo");
    EXPECT_EQ(system.rfind("System info settings:\n", 0), 0u);
    EXPECT_NE(system.find("sv_serverid"), std::string::npos);
}

TEST_F(SvCcmdsTest, DumpUserPrintsTheClientsUserinfo) {
    EXPECT_EQ(Printed("dumpuser"), "Server is not running.\n");
    StartMap();
    EXPECT_EQ(Printed("dumpuser"), "Client is not active\n");
    // No client is active yet and still the usage text is expected, so the argument count is
    // checked before the client.
    EXPECT_EQ(Printed("dumpuser x"), "Usage: info\n");
    ScriptedClient client;
    // Connecting is enough for this report; the client need not enter the world.
    client.Connect();
    client.ReceiveTexts();
    std::string text = Printed("dumpuser");
    EXPECT_EQ(text.rfind("userinfo\n--------\n", 0), 0u);
    EXPECT_NE(text.find("Tester"), std::string::npos);
}

TEST_F(SvCcmdsTest, VectorsPrintTruncatedInRotatingBuffers) {
    // The fractions are cut toward zero: 1.9 gives 1 and -2.9 gives -2, where rounding down would
    // give -3.
    const vec3_t a = {1.9f, -2.9f, 3}, b = {0, 0, 0};
    const char *first = ivtos(a);
    // The second call must not overwrite the text the first pointer leads to, which a single
    // shared buffer would do.
    ivtos(b);
    EXPECT_STREQ(first, "( 1 -2 3 )");
}

}  // namespace

// --- Saving, loading and wiping -------------------------------------------------------------

class SvSaveCommandsTest : public SvCcmdsTest {
protected:
    void SetUp() override {
        SvCcmdsTest::SetUp();
        // Start with no save files, so that a test can compare the whole directory listing.
        RunCommand("rm -rf '" + SvHomeGameDir() + "/saves'");
        *get_gbAlreadyDoingLoad() = 0;
        // With no last loaded save and no stored description, neither "load *respawn" nor a save's
        // comment can depend on an earlier test.
        sLastSaveFileLoaded[0] = 0;
        SG_StoreSaveGameComment("");
    }
    void TearDown() override {
        *get_gbAlreadyDoingLoad() = 0;
        // The loading flag is cleared first, because a test may end with a load still marked as
        // running.
        SvCcmdsTest::TearDown();
    }
    void Play(const std::string &map) {
        StartMap(map);
        PrintCapture quiet;
        EnterWorld(client);
        // EnterWorld has sent commands 1 and 2, so EnterAgain goes on with 3 and 4.
        command = 2;
    }
    // The client, still connected across a map change, takes the new game
    // state and enters again.
    void EnterAgain() {
        PrintCapture quiet;
        usercmd_s cmd = {};
        Frame(50);  // a message of the new level, which the move acknowledges
        client.ReceiveMessages();
        // Server id 0 does not match the running level, so the server answers with the game state,
        // as in EnterWorld.
        client.SendMove(0, ++command, {cmd});
        ASSERT_EQ(svs.clients->state, CS_PRIMED);
        client.ReceiveMessages();
        client.SendMove(sv.serverId, ++command, {cmd});
        ASSERT_EQ(svs.clients->state, CS_ACTIVE);
    }
    // A load leaves its flag set until the renderer ends the level's media
    // load, which these tests have no renderer for.
    void LevelLoadEnds() { *get_gbAlreadyDoingLoad() = 0; }
    // Gives back the name instead of a bool, so a failed comparison shows which save was involved.
    static std::string Saved(const std::string &name) { return HostFileExists(SvSavePath(name)) ? name : ""; }
    static std::string Comment(const std::string &name) {
        const std::vector<SaveChunk> chunks = SvParseSave(SvReadFile(SvSavePath(name)));
        const SaveChunk *comm = SvFindChunk(chunks, "COMM");
        // The data is read as text up to its first zero byte. "(none)" stands for a missing file
        // as well as for a save without this chunk.
        return comm ? std::string(reinterpret_cast<const char *>(comm->data.data())) : "(none)";
    }

    ScriptedClient client;
    int command = 2;
};

TEST_F(SvSaveCommandsTest, SaveRefusesWhatItCannotSave) {
    // Asked before Play, with a name that would be accepted, so only the missing server can be the
    // reason for refusal.
    EXPECT_EQ(Printed("save x"), "^1Server is not running\n");
    Play("box1");
    struct Case {
        const char *command;
        const char *printed;
    };
    // These cover the argument count, the reserved name in either case, both kinds of slash and a
    // double dot.
    const Case cases[] = {
        {"save", "USAGE: save <filename>\n"},
        {"save a b", "USAGE: save <filename>\n"},
        {"save CURRENT", "^1Can't save to 'current'\n"},
        {"save current", "^1Can't save to 'current'\n"},
        {"save a/b", "^1Bad savegame name.\n"},
        {"save a\\b", "^1Bad savegame name.\n"},
        {"save ..x", "^1Bad savegame name.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Printed(c.command), c.printed);
    }
    // The two files come from entering the map in Play. A refused command that still wrote
    // something would show up as a third.
    EXPECT_EQ(RunCommand("ls '" + SvHomeGameDir() + "/saves'"), "auto.sav\nauto_box1.sav\n");
}

TEST_F(SvSaveCommandsTest, QuickSavesDescribeTheirMap) {
    Play("box1");
    // The star is not part of the file name: the save is called "quik". The name also decides the
    // form of the description, with arrows on both sides here and only in front for "auto".
    EXPECT_EQ(Printed("save quik*"), "^5Saving game \"quik\"...\n^5Done.\n");
    EXPECT_EQ(Comment("quik"), "--> box1 <--");
    EXPECT_EQ(Printed("save auto*"), "^5Saving game \"auto\"...\n^5Done.\n");
    EXPECT_EQ(Comment("auto"), "---> box1") << "the star cleared the stored description";
}

// The health of the player as it is now decides, not the snapshot frame
// the next message fills (which still holds one from 16 messages back, or
// nothing at all right after entering).
TEST_F(SvSaveCommandsTest, TheDeadCannotSave) {
    Play("box1");
    EXPECT_EQ(Printed("save alive"), "^5Saving game \"alive\"...\n^5Done.\n");
    // No frame runs between this change and the save, so only a look at the player's current
    // health can refuse it.
    svs.clients->gentity->client->stats[0] = 0;
    EXPECT_EQ(Printed("save dead"), "^1\nCan't savegame while dead!\n");
    EXPECT_EQ(Saved("dead"), "");
}

TEST_F(SvSaveCommandsTest, LoadRefusesBadNamesAndASecondLoad) {
    Play("box1");
    // The save must exist, so that "load ../one" is refused for its name and later loads have
    // something to load.
    ASSERT_EQ(Printed("save one"), "^5Saving game \"one\"...\n^5Done.\n");
    struct Case {
        const char *command;
        const char *printed;
    };
    const Case cases[] = {
        {"load", "USAGE: load <filename>\n"},
        {"load a/b", "^1Bad loadgame name.\n"},
        {"load ../one", "^1Bad loadgame name.\n"},
        {"load Current", "^1Can't load from \"current\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Printed(c.command), c.printed);
    }
    std::string loaded = Printed("load one");
    EXPECT_NE(loaded.find("^5Loading game \"one\"...\n"), std::string::npos) << loaded;
    // The load has finished, yet the flag is still set, which is why the next load is ignored.
    EXPECT_EQ(*get_gbAlreadyDoingLoad(), 1);
    // Raised for this one command and put back, so the later loads run with it at 0.
    Cvar_Set("developer", "1");
    EXPECT_EQ(Printed("load one"), "( Already loading, ignoring extra 'load' commands... )\n");
    Cvar_Set("developer", "0");
    // Without this, the next load would be ignored like the one above instead of running.
    LevelLoadEnds();
    EXPECT_NE(Printed("load one").find("^5Done.\n"), std::string::npos);
    LevelLoadEnds();
    EXPECT_EQ(Printed("load missing").find("^5Done."), std::string::npos);
    // Nothing in the test clears the flag after the failed load, so the load command itself must
    // have done so.
    EXPECT_EQ(*get_gbAlreadyDoingLoad(), 0) << "a failed load is over";
}

TEST_F(SvSaveCommandsTest, WipeTakesTheNamesSaveTakes) {
    Play("box1");
    ASSERT_EQ(Printed("save old"), "^5Saving game \"old\"...\n^5Done.\n");
    // This file lies one directory above the saves, just where "../outside" would lead. It must
    // still be there at the end.
    WriteHostFile(SvHomeGameDir() + "/outside.sav", "not a save");
    struct Case {
        const char *command;
        const char *printed;
    };
    // Only the last row is a valid wipe, and it prints nothing. The auto save is checked after
    // each row, so a wrong removal is reported with the command that caused it.
    const Case cases[] = {
        {"wipe", "^1USAGE: wipe <name>\n"},           {"wipe AUTO", "^1Can't wipe 'auto'\n"},
        {"wipe current", "^1Can't wipe 'current'\n"}, {"wipe ../outside", "^1Bad savegame name.\n"},
        {"wipe a/b", "^1Bad savegame name.\n"},       {"wipe old", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Printed(c.command), c.printed);
        EXPECT_EQ(Saved("auto"), "auto");
    }
    EXPECT_EQ(Saved("old"), "");
    EXPECT_EQ(Saved("auto"), "auto");
    EXPECT_TRUE(HostFileExists(SvHomeGameDir() + "/outside.sav"));
}

TEST_F(SvSaveCommandsTest, RespawnLoadsTheAutosaveOfThisMapOrTheBrig) {
    Play("box1");  // writes "auto" of box1
    ASSERT_EQ(Printed("save other"), "^5Saving game \"other\"...\n^5Done.\n");
    EXPECT_NE(Printed("load *respawn").find("^5Loading game \"auto\"...\n"), std::string::npos) << "no save loaded yet";
    LevelLoadEnds();
    // This makes "other" the last loaded save. The auto save is of the same map, so the respawn
    // after it must still choose "auto".
    ASSERT_NE(Printed("load other").find("^5Done.\n"), std::string::npos);
    LevelLoadEnds();
    EXPECT_NE(Printed("load *respawn").find("^5Loading game \"auto\"...\n"), std::string::npos)
        << "the autosave is of this map";
    LevelLoadEnds();
    // The name starts with an underscore, so starting this map leaves the auto save of box1 in
    // place for the respawn to load.
    StartMap("_brig");
    EXPECT_NE(Printed("load *respawn").find("^5Loading game \"auto\"...\n"), std::string::npos) << "the brig";
    LevelLoadEnds();
    LevelLoadEnds();
    // Loads "other" again so that it is the last loaded save when the auto save is gone, which
    // leaves the respawn only that to fall back on.
    ASSERT_NE(Printed("load other").find("^5Done.\n"), std::string::npos);
    LevelLoadEnds();
    StartMap("tworooms");  // another map: its start removes "auto"
    EXPECT_NE(Printed("load *respawn").find("^5Loading game \"other\"...\n"), std::string::npos);
}

TEST_F(SvSaveCommandsTest, MapTransitionCarriesThePlayerToTheNextMap) {
    Play("box1");
    // Called for its check against a drop; the printed text is not used.
    Printed("maptransition next spot");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "next");
    EXPECT_STREQ(Cvar_VariableString("spawntarget"), "spot");
    // A plain "map" empties this variable, so a value here shows the player's data was carried
    // over. Only the first number is compared; the rest may vary.
    EXPECT_EQ(std::string(Cvar_VariableString("playersave")).substr(0, 4), "100 ");
    EXPECT_STREQ(Cvar_VariableString("playerammo"), " 0 0 0 0 0 0 0 0 0 0");
}

TEST_F(SvSaveCommandsTest, LoadTransitionSavesTheHubAndRestoresTheNextOne) {
    Play("box1");
    // Without a map name the command prints nothing and stays on the current map.
    EXPECT_EQ(Printed("loadtransition"), "");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "box1");

    // The next map has no hub save: it starts fresh.
    Printed("loadtransition next");
    EXPECT_EQ(Saved("hub_box1"), "hub_box1");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "next");
    // No hub save was found, so the level must not count as loaded from a save, and the transition
    // mark must be off again.
    EXPECT_EQ(eSavedGameJustLoaded, eNO);
    EXPECT_EQ(qbLoadTransition, 0);
    EnterAgain();
    EXPECT_EQ(Saved("auto_next"), "auto_next");

    // Back: box1's hub save is restored, and the restored level makes its
    // hub and auto saves once the player is in it.
    std::string printed = Printed("loadtransition box1 door");
    // The message names the save "hub/box1", while its file is called hub_box1.
    EXPECT_NE(printed.find("^5Restoring game \"hub/box1\"...\n"), std::string::npos) << printed;
    EXPECT_EQ(Saved("hub_next"), "hub_next");
    EXPECT_STREQ(Cvar_VariableString("mapname"), "box1");
    EXPECT_STREQ(Cvar_VariableString("spawntarget"), "door");
    // The mark stays at eFULL until the player has entered; the last check of this test sees it
    // cleared.
    EXPECT_EQ(eSavedGameJustLoaded, eFULL);
    // Both files exist at this point, so they are removed to prove that entering writes them anew.
    RunCommand("rm '" + SvSavePath("hub_box1") + "' '" + SvSavePath("auto") + "'");
    EnterAgain();
    EXPECT_EQ(Saved("hub_box1"), "hub_box1");
    EXPECT_EQ(Saved("auto"), "auto");
    EXPECT_EQ(Comment("auto"), "---> box1");
    EXPECT_EQ(eSavedGameJustLoaded, eNO);
}

TEST_F(SvSaveCommandsTest, AMapStartedAfterALoadIsFresh) {
    Play("box1");
    ASSERT_EQ(Printed("save one"), "^5Saving game \"one\"...\n^5Done.\n");
    ASSERT_NE(Printed("load one").find("^5Done.\n"), std::string::npos);
    ASSERT_EQ(eSavedGameJustLoaded, eFULL);
    // The map is the same as the one just loaded, so its name cannot tell a fresh start from a
    // restored one; the start itself must clear the mark.
    StartMap("box1");
    EXPECT_EQ(eSavedGameJustLoaded, eNO);
}
