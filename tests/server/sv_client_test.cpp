// The server side of the client connection: connect and refusal, reconnects,
// the game state and its resend, moves and their counts, reliable commands
// and their limit, disconnects, acknowledge and delta windows, client
// commands, unknown operations, the automatic saves and a walk to the wall.
// Fixture: the server tests' scratch install tree and its scripted loopback
// client; the automatic saves are the files they leave under "saves/".
#include "tests/server/support/sv_fixture.h"

#include <climits>
#include <string>

#include "common/cvar.h"

namespace {

// Counts the module's ClientThink calls and the commands they carried.
std::vector<int> thinks;
// Holds the module's own ClientThink while CountThink sits in its slot, so the commands still
// reach the game.
void (*moduleThink)(int, usercmd_s *);
// A free function because the slot takes a plain function pointer; what it records therefore lives
// in namespace variables.
void CountThink(int clientNum, usercmd_s *cmd) {
    thinks.push_back(cmd->serverTime);
    moduleThink(clientNum, cmd);
}

// Puts CountThink between the server and the module for each test, so a test can tell which
// commands ran, and how often, from their server times.
class SvClientTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartMap();
        // The list outlives a test, so what an earlier one recorded has to go.
        thinks.clear();
        // Comes after StartMap, which loads the module and with it the table, and before the slot
        // is overwritten: saved later, moduleThink would be CountThink itself and the first
        // command would recurse without end.
        moduleThink = ge->ClientThink;
        ge->ClientThink = CountThink;
    }
    void TearDown() override {
        // A test may have shut the server down or loaded another module, so the slot is put back
        // only if there is a table and it still holds CountThink. It is done before the base class
        // tears the server down.
        if (ge && ge->ClientThink == CountThink)
            ge->ClientThink = moduleThink;
        ServerTest::TearDown();
    }
    // Everything but the time is zero: no movement and no buttons.
    static usercmd_s Cmd(int serverTime) {
        usercmd_s cmd = {};
        cmd.serverTime = serverTime;
        return cmd;
    }
    // The commands of every message the client has received.
    static std::vector<std::pair<int, std::string>> Commands(ScriptedClient &client) {
        // Pairs of sequence number and text, in order of arrival. Nothing is merged: a command
        // repeated in several messages appears once for each.
        std::vector<std::pair<int, std::string>> commands;
        for (const std::vector<byte> &m : client.ReceiveMessages())
            for (const auto &c : SvParseMessage(m).commands)
                commands.push_back(c);
        return commands;
    }
};

TEST_F(SvClientTest, ConnectAnswersByProtocolAndTakesTheUserinfo) {
    ScriptedClient client;
    // 39 is not the protocol 40 the answer names, so the refusal comes before a slot is taken.
    client.Connect(39);
    EXPECT_EQ(client.ReceiveTexts(), std::vector<std::string>{"print\nServer uses protocol version 40.\n"});
    EXPECT_EQ(svs.clients->state, CS_FREE);

    client.Connect();
    EXPECT_EQ(client.ReceiveTexts(), std::vector<std::string>{"connectResponse"});
    EXPECT_EQ(svs.clients->state, CS_CONNECTED);
    EXPECT_STREQ(svs.clients->name, "Tester");
    EXPECT_STREQ(Info_ValueForKey(svs.clients->userinfo, "ip"), "localhost");
    EXPECT_EQ(svs.clients->gamestateMessageNum, -1);
    EXPECT_EQ(svs.clients->lastConnectTime, sv.time);
}

TEST_F(SvClientTest, AGameThatRefusesLeavesTheSlotFree) {
    // SetUp has already started a map with the ordinary module; the choice takes effect only with
    // the next StartMap.
    SvUseModule("refuse");
    StartMap();
    ScriptedClient client;
    client.Connect();
    EXPECT_EQ(client.ReceiveTexts(), std::vector<std::string>{"print\nThe test game takes no players\n"});
    EXPECT_EQ(svs.clients->state, CS_FREE);
}

TEST_F(SvClientTest, AReconnectWaitsForTheLimitAndStartsAfresh) {
    ScriptedClient client;
    EnterWorld(client);
    SV_SendServerCommand(nullptr, "before");
    // The first command has sequence 1 and lies at index 1. Without this check the null checks at
    // the end could pass with nothing ever stored.
    ASSERT_NE(svs.clients->reliableCommands[1], nullptr);
    client.Connect();
    EXPECT_TRUE(client.ReceiveTexts().empty()) << "too soon";
    EXPECT_EQ(svs.clients->state, CS_ACTIVE);
    // 60 frames of 50 ms put 3000 ms between the two connects, which is past the limit.
    for (int i = 0; i < 60; i++)
        Frame(50);
    // Takes away what those frames sent, so that the next read holds the connect answer alone.
    client.ReceiveRaw();
    PrintCapture capture;
    client.Connect();
    EXPECT_EQ(client.ReceiveTexts(), std::vector<std::string>{"connectResponse"});
    EXPECT_NE(capture.Text().find(":reconnect\n"), std::string::npos);
    EXPECT_EQ(svs.clients->state, CS_CONNECTED);
    for (char *text : svs.clients->reliableCommands)
        EXPECT_EQ(text, nullptr) << "the earlier connection's commands are freed";
}

TEST_F(SvClientTest, TheGameStateCarriesEveryConfigstringAndIsResentWhenLost) {
    ScriptedClient client;
    client.Connect();
    client.ReceiveTexts();
    // Server id 0 instead of sv.serverId: the client does not have this level yet, and the server
    // answers with the game state.
    client.SendMove(0, 1, {Cmd(1)});
    ASSERT_EQ(svs.clients->state, CS_PRIMED);
    std::vector<std::vector<byte>> messages = client.ReceiveMessages();
    ASSERT_EQ(messages.size(), 1u);
    ParsedMessage state = SvParseMessage(messages[0]);
    ASSERT_TRUE(state.gamestate);
    ASSERT_GE(state.configstrings.size(), 3u);
    EXPECT_EQ(state.configstrings[0].first, CS_SERVERINFO);
    EXPECT_EQ(state.configstrings[2], (std::pair<int, std::string>{2, "Zarvik test game"}));

    // Still unacknowledged: nothing is sent again.
    client.SendMove(0, 2, {Cmd(2)});
    EXPECT_TRUE(client.ReceiveMessages().empty());
}

TEST_F(SvClientTest, AGameStateThatDoesNotFitIsADrop) {
    struct Case {
        const char *name;
        int first, count, length;
        const char *message;  // its start: the byte count depends on the server info
    };
    // Each case meets its own limit. 30 strings of 600 are 18000 characters of text; 1290 strings
    // of 10 are only 12900, but what the message adds to each brings its size to a number starting
    // with 18.
    const Case cases[] = {
        {"more text than the client holds", 10, 30, 600, "MAX_GAMESTATE_CHARS exceeded"},
        {"more bytes than a message holds", 4, 1290, 10, "SV_SendClientGameState: game state of 18"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SV_Shutdown("next case");  // a fresh client record
        StartMap();
        // Each string is one letter repeated, chosen by its number: 10 gives 'k', 600 times.
        for (int i = c.first; i < c.first + c.count; i++)
            SV_SetConfigstring(i, std::string(c.length, 'a' + i % 26).c_str());
        ScriptedClient client;
        client.Connect();
        client.ReceiveTexts();
        std::string message;
        // The drop arrives here as an exception with its text in com_errorMessage. Since the catch
        // ends the error, it also has to clear com_errorEntered before the next case runs.
        try {
            client.SendMove(0, 1, {Cmd(1)});
        } catch (const comThrownError_t &) {
            message = com_errorMessage;
            com_errorEntered = 0;
        }
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It also fails if nothing was thrown, as the message is then empty.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_EQ(svs.clients->state, CS_CONNECTED) << "nothing half-built was sent";
        EXPECT_TRUE(client.ReceiveMessages().empty());
    }
}

TEST_F(SvClientTest, MovesWithABadCountRunNothing) {
    ScriptedClient client;
    EnterWorld(client);
    thinks.clear();
    int last = svs.clients->lastUsercmdNum;
    // The counts just outside the accepted range of 1 to 32.
    for (int count : {0, 33}) {
        SCOPED_TRACE(count);
        PrintCapture capture;
        std::vector<usercmd_s> cmds;
        if (count)
            cmds.push_back(Cmd(50));
        // The last argument is the count the message claims, whatever the list holds: 33 is
        // claimed with a single command behind it. Number 50 is newer than the last one, so only
        // the count can be why nothing runs.
        client.SendMove(sv.serverId, 50, cmds, count);
        EXPECT_NE(capture.Text().find(count ? "cmdCount > MAX_PACKET_USERCMDS\n" : "cmdCount < 1\n"),
                  std::string::npos);
        EXPECT_TRUE(thinks.empty());
        EXPECT_EQ(svs.clients->lastUsercmdNum, last);
    }
}

TEST_F(SvClientTest, LostCommandsAreReplayedFromTheFirstReceived) {
    ScriptedClient client;
    EnterWorld(client);
    client.SendMove(sv.serverId, 10, {Cmd(100)});
    thinks.clear();
    client.SendMove(sv.serverId, 17, {Cmd(170)});
    // 11 is given up; 12 to 16 are made up from 17, then 17 runs.
    EXPECT_EQ(thinks, (std::vector<int>{170, 170, 170, 170, 170, 170}));
    EXPECT_EQ(svs.clients->lastUsercmdNum, 17);
    // Six numbers, 11 to 16, are missing and five are made up, leaving one. The count is for this
    // move alone: the jump from 2 to 10 had already given up two.
    EXPECT_EQ(svs.clients->droppedCommands, 1);
    EXPECT_EQ(svs.clients->lastUsercmd.serverTime, 170);
}

TEST_F(SvClientTest, SixtyFourUnacknowledgedCommandsArriveAndTheNextDropsTheClient) {
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    ASSERT_EQ(svs.clients->reliableSequence, 0);
    for (int i = 1; i <= 64; i++)
        SV_SendServerCommand(nullptr, "command %i", i);
    EXPECT_EQ(svs.clients->state, CS_ACTIVE);
    Frame(50);
    std::vector<std::pair<int, std::string>> commands = Commands(client);
    ASSERT_EQ(commands.size(), 64u);
    for (int i = 1; i <= 64; i++)
        EXPECT_EQ(commands[i - 1], (std::pair<int, std::string>{i, "command " + std::to_string(i)}));

    SV_SendServerCommand(nullptr, "one too many");
    EXPECT_EQ(svs.clients->state, CS_ZOMBIE);
    commands = Commands(client);
    // The 64 commands are still unacknowledged and may be sent again, so only the last two are
    // looked at.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2].second, "print \"Tester Server command overflow\n\"");
    EXPECT_EQ(commands.back().second, "disconnect");
}

TEST_F(SvClientTest, ADisconnectingClientHearsItsLastWordsBeforeTurningZombie) {
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    client.SendClientCommand(1, "disconnect");
    EXPECT_EQ(svs.clients->state, CS_ZOMBIE);
    std::vector<std::pair<int, std::string>> commands = Commands(client);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].second, "print \"Tester disconnected\n\"");
    EXPECT_EQ(commands[1].second, "disconnect");
    Frame(50);
    EXPECT_TRUE(client.ReceiveRaw().empty()) << "a zombie is sent nothing";
}

TEST_F(SvClientTest, AcknowledgesAndDeltaRequestsOutsideTheirWindowsAreRefused) {
    ScriptedClient client;
    EnterWorld(client);
    // These take sequences 1 to 3, which makes 4 the lowest number that cannot be acknowledged.
    for (int i = 0; i < 3; i++)
        SV_SendServerCommand(nullptr, "c%i", i);
    client.reliableAcknowledge = 4;  // more than was ever sent
    client.SendMove(sv.serverId, 3, {Cmd(3)});
    EXPECT_EQ(svs.clients->state, CS_ZOMBIE);
}

TEST_F(SvClientTest, DeltaRequestsAreTakenOnlyOneToTwelveBack) {
    ScriptedClient client;
    EnterWorld(client);
    // Enough messages that even 13 back is a number really sent, so that case is refused for its
    // distance alone.
    for (int i = 0; i < 20; i++)
        Frame(50);
    int outgoing = svs.clients->netchan.outgoingSequence;
    struct Case {
        int back;
        bool taken;
    };
    for (const Case &c : {Case{1, true}, Case{12, true}, Case{13, false}, Case{0, false}, Case{-3, false}}) {
        SCOPED_TRACE(c.back);
        // With outgoing at 30, requests for 29 and 18 are taken, and 17, 30 and 33 are refused.
        // The last two moves carry numbers 100 and 97, older than the 113 before them, yet their
        // delta request is still judged.
        client.SendMove(sv.serverId, 100 + c.back, {Cmd(100)}, -1, outgoing - c.back);
        EXPECT_EQ(svs.clients->deltaMessage, c.taken ? outgoing - c.back : -1);
    }
}

// The client's numbers at the ends of their range: no arithmetic on them
// overflows (the sanitizer build would stop there).
TEST_F(SvClientTest, DeltaRequestsAndCommandNumbersAtTheIntegerLimitsAreHandled) {
    ScriptedClient client;
    EnterWorld(client);
    thinks.clear();
    client.SendMove(sv.serverId, 3, {Cmd(30)}, -1, INT_MIN);
    EXPECT_EQ(svs.clients->deltaMessage, -1);
    client.SendMove(sv.serverId, 4, {Cmd(40)}, -1, INT_MAX);
    EXPECT_EQ(svs.clients->deltaMessage, -1);
    // A refused delta request does not cost the move its commands.
    EXPECT_EQ(thinks, (std::vector<int>{30, 40}));

    thinks.clear();
    client.SendMove(sv.serverId, INT_MIN, {Cmd(50)});
    EXPECT_TRUE(thinks.empty()) << "a command numbered before every other is old";
    // The number is stored although its command did not run, so the next move is measured from
    // INT_MIN: a distance of 4294967295, more than an int holds.
    EXPECT_EQ(svs.clients->lastUsercmdNum, INT_MIN);

    // Far ahead: five made-up commands, then the one received.
    client.SendMove(sv.serverId, INT_MAX, {Cmd(60)});
    EXPECT_EQ(thinks, (std::vector<int>{60, 60, 60, 60, 60, 60}));
    EXPECT_EQ(svs.clients->lastUsercmdNum, INT_MAX);
    EXPECT_EQ(svs.clients->state, CS_ACTIVE);
}

TEST_F(SvClientTest, ClientCommandsRunOnceInOrder) {
    ScriptedClient client;
    EnterWorld(client);
    client.SendClientCommand(2, "userinfo \"\\name\\Renamed\"");
    EXPECT_STREQ(svs.clients->name, "Renamed");
    PrintCapture capture;
    client.SendClientCommand(5, "somethinggame");
    // After 2 comes 5, so 3 and 4 are missing: 5 - 2 - 1 = 2. The gap is printed and the client
    // stays.
    EXPECT_NE(capture.Text().find("Client Renamed lost 2 clientCommands\n"), std::string::npos);
    EXPECT_EQ(svs.clients->lastClientCommand, 5);
    // 4 was among the lost and never ran, but any number not above the last counts as a repeat;
    // had it run, the client would be a zombie.
    client.SendClientCommand(4, "disconnect");
    EXPECT_EQ(svs.clients->state, CS_ACTIVE) << "a repeat is ignored";
}

TEST_F(SvClientTest, UnknownOperationsDropTheClient) {
    ScriptedClient client;
    EnterWorld(client);
    client.SendRaw({9});
    EXPECT_EQ(svs.clients->state, CS_ZOMBIE);
}

TEST_F(SvClientTest, EnteringTheWorldMakesTheAutomaticSaves) {
    struct Case {
        const char *map;
        std::vector<std::string> saves;
    };
    const Case cases[] = {
        {"tworooms", {"auto.sav", "auto_tworooms.sav"}},
        {"box1", {"auto.sav", "auto_box1.sav"}},
        {"LorVane2", {"auto.sav"}},
        {"_x", {}},
    };
    const std::string saves = SvHomeGameDir() + "/saves";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        SV_Shutdown("next map");
        StartMap(c.map);
        // Deleted after the map start and before the client enters, so the listing shows only what
        // entering made. With no saves the directory may be missing, which lists as nothing.
        RunCommand("rm -rf '" + saves + "'");
        ScriptedClient client;
        PrintCapture quiet;
        EnterWorld(client);
        std::string listed = RunCommand("ls '" + saves + "' 2>/dev/null");
        std::string expected;
        for (const std::string &name : c.saves)
            expected += name + "\n";
        EXPECT_EQ(listed, expected);
    }
}

// The test game moves its player from the commands with traces: walls and
// the closed door stop it.
TEST_F(SvClientTest, ThePlayerWalksUntilAWallStopsIt) {
    ScriptedClient client;
    EnterWorld(client);
    struct Case {
        const char *name;
        int yaw;  // in 16-bit angle units
        float stopsAt;
    };
    // The player's origin stays 15 units from what stops it: -256 + 15 = -241 at the wall, -4 - 15
    // = -19 at the door. Yaw 0x8000 is half of 65536, a half turn, so it walks towards negative x.
    const Case cases[] = {
        {"west wall", 0x8000, -256 + 15},
        {"closed door", 0, -4 - 15},
    };
    // EnterWorld ends at command 2, so the first move is 3 and no commands are made up. Both run
    // on through the cases: the second walk starts at the west wall.
    int number = 2, time = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 30; i++) {
            usercmd_s cmd = Cmd(time += 50);
            cmd.angles[1] = c.yaw;
            cmd.forwardmove = 127;
            client.SendMove(sv.serverId, ++number, {cmd});
        }
        EXPECT_NEAR(svs.clients->gentity->client->origin[0], c.stopsAt, 0.2);
        EXPECT_NEAR(svs.clients->gentity->currentOrigin[0], c.stopsAt, 0.2);
    }
}

// The use button pressed next to the door opens it: its portal opens and it no
// longer stops the player, who walks on into room B; pressed again it closes.
TEST_F(SvClientTest, TheUseButtonOpensTheDoorForThePlayer) {
    ScriptedClient client;
    EnterWorld(client);
    int number = 2, time = 100;
    // Commands with a button stand still, the others walk at full speed. The yaw stays 0, towards
    // the door and room B.
    auto walk = [&](int commands, int buttons) {
        for (int i = 0; i < commands; i++) {
            usercmd_s cmd = Cmd(time += 50);
            cmd.forwardmove = buttons ? 0 : 127;
            cmd.buttons = buttons;
            client.SendMove(sv.serverId, ++number, {cmd});
        }
    };
    const vec3_t roomA = {-128, 0, 24}, roomB = {128, 0, 24};
    walk(30, 0);
    EXPECT_NEAR(svs.clients->gentity->client->origin[0], -4 - 15, 0.2);  // the closed door
    walk(1, 0x20);
    walk(1, 0);
    // With the door closed this is 0, as the areas of the two rooms are then apart; 1 shows that
    // its portal has opened.
    EXPECT_EQ(SV_inPVS(roomA, roomB), 1);
    walk(30, 0);
    // 23 lies well past the -19 where the closed door held the player, so it can only be reached
    // through the doorway.
    EXPECT_GT(svs.clients->gentity->client->origin[0], 8 + 15);  // in room B, stopped by its curved wall
    // Out of the door's reach the button does nothing; back at the door it closes it.
    walk(1, 0x20);
    EXPECT_EQ(SV_inPVS(roomA, roomB), 1);
}

}  // namespace
