// The server's operator commands: "map" with a missing map, the auto save,
// cheats, the per-map variables, "status", the info reports, "dumpuser" and
// the vector prints. Fixture: the server tests' scratch install tree with the
// demo map and the test game module, and a stand-in "auto" save file whose
// removal shows the wipe.
#include "tests/server/support/sv_fixture.h"

#include <string>

#include "common/cvar.h"

namespace {

class SvCcmdsTest : public ServerTest {
protected:
    std::string AutoSave() const { return SvHomeGameDir() + "/saves/auto.sav"; }
    void PutAutoSave() { WriteHostFile(AutoSave(), "stand-in"); }
    std::string Printed(const std::string &command) {
        PrintCapture capture;
        EXPECT_EQ(SvCommand(command), "");
        return capture.Text();
    }
};

TEST_F(SvCcmdsTest, AMissingMapLeavesTheLevelRunning) {
    StartMap();
    PutAutoSave();
    int time = sv.time;
    EXPECT_EQ(Printed("map nothere"), "Can't find map maps/nothere.bsp\n");
    EXPECT_EQ(sv.state, SS_GAME);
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
    Cvar_Set("helpUsKex", "0");
    PrintCapture quiet;
    SvCommand("map nothere");
    EXPECT_STREQ(Cvar_VariableString("helpUsKex"), "0") << "a failed start changes nothing";
}

TEST_F(SvCcmdsTest, MapCommandsResetThePerMapVariables) {
    Cvar_Get("playersave", "", 0);
    Cvar_Set("playersave", "1 2 3");
    Cvar_Set("spawntarget", "door");
    StartMap();
    EXPECT_STREQ(Cvar_VariableString("playersave"), "");
    EXPECT_STREQ(Cvar_VariableString("spawntarget"), "");
    EXPECT_STREQ(Cvar_VariableString("tier_storyinfo"), "0");
}

TEST_F(SvCcmdsTest, StatusReportsTheClientAndItsPlace) {
    EXPECT_EQ(Printed("status"), "Server is not running.\n");
    StartMap();
    ScriptedClient client;
    EnterWorld(client);
    svs.clients->gentity->client->persistant[0] = 7;
    std::string expected = std::string("name    : Tester^7\n") + "score   : 7\n" + "version : Unknown 1.0.1.1 40\n" +
                           "game    : Vorn Tressik base\n" + "map     : tworooms at ( -128 0 25 )\n";
    EXPECT_EQ(Printed("status"), expected);
}

TEST_F(SvCcmdsTest, InfoReportsListTheirVariables) {
    StartMap();
    std::string server = Printed("serverinfo");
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
    EXPECT_EQ(Printed("dumpuser x"), "Usage: info\n");
    ScriptedClient client;
    client.Connect();
    client.ReceiveTexts();
    std::string text = Printed("dumpuser");
    EXPECT_EQ(text.rfind("userinfo\n--------\n", 0), 0u);
    EXPECT_NE(text.find("Tester"), std::string::npos);
}

TEST_F(SvCcmdsTest, VectorsPrintTruncatedInRotatingBuffers) {
    const vec3_t a = {1.9f, -2.9f, 3}, b = {0, 0, 0};
    const char *first = ivtos(a);
    ivtos(b);
    EXPECT_STREQ(first, "( 1 -2 3 )");
}

}  // namespace
