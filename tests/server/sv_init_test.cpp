// The map spawn: settle frames and the published info, baselines, spawning
// the same map again, configstrings while the level runs, bad configstring and
// user-info calls, and shutdown. Fixture: the server tests' scratch install
// tree with the demo map and the test game module.
#include "tests/server/support/sv_fixture.h"

#include <cstring>

#include "common/cvar.h"

namespace {

// Checks what a map spawn, a running level and a shutdown leave in the server's globals sv, svs
// and ge and in the console variables. Each test first calls StartMap, since the calls under test
// need a running level. The test game module reports back through "tg_" variables, so a test can
// see which times its frames were given. Tests about messages also bring a scripted client into
// the world and drain what it has received, so that only later messages count. Bad calls end in a
// thrown drop error, which is caught and compared by its text.
class SvInitTest : public ServerTest {};

TEST_F(SvInitTest, MapSpawnSettlesTheLevelAndPublishesItsInfo) {
    StartMap();
    // The module's Init saw the checksum the server published.
    EXPECT_STRNE(Cvar_VariableString("sv_mapChecksum"), "");
    EXPECT_STREQ(Cvar_VariableString("tg_checksum"), Cvar_VariableString("sv_mapChecksum"));
    // Four settle frames of 100 ms run from 1000, and each leaves its level time in this list.
    EXPECT_STREQ(Cvar_VariableString("tg_frames"), "1000 1100 1200 1300");
    // The clock stands one step past the last settle frame: 1300 + 100.
    EXPECT_EQ(sv.time, 1400);
    EXPECT_EQ(sv.state, SS_GAME);
    EXPECT_STREQ(Cvar_VariableString("mapname"), "tworooms");
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
    EXPECT_EQ(sv.serverId, 5000);
    EXPECT_STREQ(Cvar_VariableString("sv_serverid"), "5000");
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "map tworooms");
    // The info string is built again here, so a flagged variable that changed after the publishing
    // would make the two differ.
    EXPECT_STREQ(sv.configstrings[CS_SERVERINFO], Cvar_InfoString(CVAR_SERVER_INFO));
    EXPECT_STREQ(sv.configstrings[CS_SYSTEMINFO], Cvar_InfoString(CVAR_SYSTEM_INFO));
    EXPECT_STREQ(sv.configstrings[2], "Zarvik test game");
    EXPECT_STREQ(sv.configstrings[500], "") << "every configstring exists";
    EXPECT_EQ(svs.numSnapshotEntities, MAX_SNAPSHOT_ENTITIES);
    ASSERT_NE(svs.snapshotEntities, nullptr);
}

TEST_F(SvInitTest, BaselinesExistOnlyForEntitiesInUseAndLinked) {
    StartMap();
    // The player (0) and the door (1) are linked; a marker that is unlinked
    // and a slot not in use get none.
    gentity_s *player = SV_GentityNum(0);
    gentity_s *door = SV_GentityNum(1);
    ASSERT_TRUE(player->inuse && player->linked);
    ASSERT_TRUE(door->inuse && door->linked);
    EXPECT_EQ(sv.svEntities[0].baseline.number, 0);
    // Slot 1 tells a filled baseline from a zeroed one, because its number is not 0.
    EXPECT_EQ(sv.svEntities[1].baseline.number, 1);
    EXPECT_EQ(sv.svEntities[1].baseline.solid, SOLID_BMODEL);
    EXPECT_EQ(sv.svEntities[1].baseline.modelindex, 1);
    entityState_s empty = {};
    // Comparing the whole struct catches any field written for an entity that should have been
    // passed over.
    EXPECT_EQ(memcmp(&sv.svEntities[2].baseline, &empty, sizeof(empty)), 0);

    // The spawn already filled this slot, so it is zeroed by hand. A solid value found afterwards
    // can only come from the second SV_CreateBaseline call.
    memset(&sv.svEntities[1].baseline, 0, sizeof(entityState_s));
    SV_UnlinkEntity(door);
    SV_CreateBaseline();
    EXPECT_EQ(sv.svEntities[1].baseline.solid, 0) << "an unlinked entity gets no baseline";
}

TEST_F(SvInitTest, SpawningTheSameMapAgainRestartsTheLevel) {
    StartMap();
    // Moves the clock well past 1400, so that finding 1400 again proves a restart.
    Frame(500);
    EXPECT_GT(sv.time, 1400);
    StartMap();
    EXPECT_EQ(sv.time, 1400);
    // Four times and not eight: the list began anew with the second level.
    EXPECT_STREQ(Cvar_VariableString("tg_frames"), "1000 1100 1200 1300");
}

TEST_F(SvInitTest, ConfigstringsSendOnlyChangesWhileTheLevelRuns) {
    StartMap();
    ScriptedClient client;
    EnterWorld(client);
    // Taken after the client entered, so commands sent on entry do not count.
    int sequence = svs.clients->reliableSequence;
    SV_SetConfigstring(5, "five");
    EXPECT_EQ(svs.clients->reliableSequence, sequence + 1);
    // The commands lie in a ring of 64, so sequence 65 would be found in slot 1. The first byte of
    // a slot is the message type, and the text starts one byte later.
    EXPECT_STREQ(svs.clients->reliableCommands[svs.clients->reliableSequence & 63] + 1, "cs 5 \"five\"\n");
    EXPECT_EQ(svs.clients->reliableCommands[svs.clients->reliableSequence & 63][0], svc_serverCommand);
    SV_SetConfigstring(5, "five");
    EXPECT_EQ(svs.clients->reliableSequence, sequence + 1) << "an unchanged value sends nothing";
    SV_SetConfigstring(5, nullptr);
    EXPECT_STREQ(sv.configstrings[5], "");

    char buffer[8];
    // Eight bytes hold seven characters and the terminator, so the text is cut after the blank.
    SV_GetConfigstring(2, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Zarvik ") << "copied with truncation";
}

TEST_F(SvInitTest, BadConfigstringAndUserinfoCallsAreDrops) {
    StartMap();
    char buffer[16];
    struct Case {
        const char *name;
        std::function<void()> call;
        const char *message;
    };
    const Case cases[] = {
        {"set -1", [] { SV_SetConfigstring(-1, "x"); }, "SV_SetConfigstring: bad index -1\n"},
        {"set 1300", [] { SV_SetConfigstring(1300, "x"); }, "SV_SetConfigstring: bad index 1300\n"},
        {"get size 0", [&] { SV_GetConfigstring(0, buffer, 0); }, "SV_GetConfigstring: bufferSize == 0"},
        {"get 1300", [&] { SV_GetConfigstring(1300, buffer, 16); }, "SV_GetConfigstring: bad index 1300\n"},
        {"set user 1", [] { SV_SetUserinfo(1, "x"); }, "SV_SetUserinfo: bad index 1\n"},
        {"get user size", [&] { SV_GetUserinfo(0, buffer, 0); }, "SV_GetUserinfo: bufferSize == 0"},
        {"get user 1", [&] { SV_GetUserinfo(1, buffer, 16); }, "SV_GetUserinfo: bad index 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty for each case, so a call that returns without throwing fails the
        // comparison.
        std::string message;
        try {
            c.call();
        } catch (const comThrownError_t &) {
            message = com_errorMessage;
            // Cleared by hand, so that the next case does not start with an error still marked as
            // being handled.
            com_errorEntered = 0;
        }
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(SvInitTest, ShutdownFreesTheLevelAndStopsTheServer) {
    StartMap();
    SV_Shutdown("bye");
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
    EXPECT_EQ(svs.clients, nullptr);
    EXPECT_EQ(svs.snapshotEntities, nullptr);
    EXPECT_EQ(sv.state, SS_DEAD);
    EXPECT_EQ(ge, nullptr);
    // Capturing starts after the first shutdown, whose own prints are of no interest here.
    PrintCapture capture;
    SV_Shutdown("again");
    EXPECT_EQ(capture.Text(), "") << "a server that is not running has nothing to shut down";
}

// The commands of each message the client has received since the last look.
std::vector<std::vector<std::string>> CommandsPerMessage(ScriptedClient &client) {
    // The commands stay grouped by message, so two messages with the same commands can be told
    // from one message that holds them twice.
    std::vector<std::vector<std::string>> messages;
    for (const std::vector<byte> &m : client.ReceiveMessages()) {
        messages.emplace_back();
        for (const auto &c : SvParseMessage(m).commands)
            messages.back().push_back(c.second);
    }
    return messages;
}

TEST_F(SvInitTest, TheFinalMessageReachesAConnectedClientTwiceWithTheDisconnect) {
    StartMap();
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    SV_FinalMessage("Server quit");
    // Both messages carry the full list, so a client that misses one still gets the text and the
    // disconnect.
    const std::vector<std::string> expected = {"print \"Server quit\"", "disconnect"};
    EXPECT_EQ(CommandsPerMessage(client), (std::vector<std::vector<std::string>>{expected, expected}))
        << "the text as given, no line end added, in two messages";
}

TEST_F(SvInitTest, ShutdownSaysItsFinalMessageUnlessAnErrorIsBeingHandled) {
    for (int errorEntered : {0, 1}) {
        SCOPED_TRACE(errorEntered);
        // The level is started again in each pass, because the shutdown of the pass before took it
        // down.
        StartMap();
        ScriptedClient client;
        EnterWorld(client);
        client.ReceiveRaw();
        // Set only around the shutdown, so that starting the map and entering the world run as
        // usual.
        com_errorEntered = errorEntered;
        SV_Shutdown("Server crashed: x\n");
        com_errorEntered = 0;
        const std::vector<std::string> expected = {"print \"Server crashed: x\n\"", "disconnect"};
        if (errorEntered)
            EXPECT_TRUE(client.ReceiveRaw().empty());
        else
            EXPECT_EQ(CommandsPerMessage(client), (std::vector<std::vector<std::string>>{expected, expected}));
    }
}

}  // namespace
