// Server messages as the client parses them: the game state and its limits,
// server commands, snapshots with their delta bases and ring, the snapshot
// and command reads of the client game, and the client game's clock.
// Fixture: messages written here with the message layer, as the server's
// writers lay them out; the started engine of tests/client/support, no level.
#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "tests/client/support/cl_fixture.h"

namespace {

class ClParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClStopLevel();
        cls.state = CONN_CONNECTED;
    }
    void TearDown() override {
        CL_Disconnect();
        cl_shownet->integer = 0;
    }

    // A game state message with the given configstrings.
    static std::string ParseGamestate(const std::vector<std::pair<int, std::string>> &strings, int sequence = 7) {
        ClMessage m;
        MSG_WriteByte(&m.msg, svc_gamestate);
        MSG_WriteLong(&m.msg, sequence);
        for (const auto &cs : strings) {
            MSG_WriteByte(&m.msg, svc_configstring);
            MSG_WriteShort(&m.msg, cs.first);
            MSG_WriteString(&m.msg, cs.second.c_str());
        }
        MSG_WriteByte(&m.msg, 0);
        return ClCatchDrop([&] { CL_ParseServerMessage(m.Done()); });
    }

    // A snapshot without entities: message number, delta (0 for none), server
    // time, the area mask length byte and its bytes.
    static std::string ParseSnapshot(int messageNum, int delta, int serverTime, int areaBytes = 4,
                                     const playerState_s *ps = nullptr) {
        ClMessage m;
        MSG_WriteByte(&m.msg, svc_snapshot);
        MSG_WriteLong(&m.msg, clc.reliableSequence);
        MSG_WriteLong(&m.msg, serverTime);
        MSG_WriteLong(&m.msg, messageNum);
        MSG_WriteByte(&m.msg, delta);
        MSG_WriteLong(&m.msg, 0);
        MSG_WriteByte(&m.msg, 0);
        MSG_WriteByte(&m.msg, areaBytes);
        byte area[64] = {};
        MSG_WriteData(&m.msg, area, areaBytes);
        playerState_s none = {};
        MSG_WriteDeltaPlayerstate(&m.msg, nullptr, ps ? ps : &none);
        MSG_WriteBits(&m.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
        return ClCatchDrop([&] { CL_ParseServerMessage(m.Done()); });
    }

    static std::string ParseCommand(int sequence, const std::string &text) {
        ClMessage m;
        MSG_WriteByte(&m.msg, svc_serverCommand);
        MSG_WriteLong(&m.msg, sequence);
        MSG_WriteString(&m.msg, text.c_str());
        return ClCatchDrop([&] { CL_ParseServerMessage(m.Done()); });
    }

    static std::string Configstring(int index) { return cl.gameState.stringData + cl.gameState.stringOffsets[index]; }
};

// Strings of 1000 characters and one of the rest: with the empty string at
// offset 0 the game state is exactly full when the lengths and terminators
// add up to 15,999.
std::vector<std::pair<int, std::string>> FillingStrings(int extra) {
    std::vector<std::pair<int, std::string>> strings;
    for (int i = 0; i < 15; i++)
        strings.push_back({100 + i, std::string(1000, 'a' + i)});
    strings.push_back({200, std::string(15999 - 15 * 1001 - 1 + extra, 'z')});
    return strings;
}

TEST_F(ClParseTest, AGameStateThatFillsTheBufferExactlyIsTakenOneMoreCharacterIsNot) {
    EXPECT_EQ(ParseGamestate(FillingStrings(0)), "");
    EXPECT_EQ(cl.gameState.dataCount, MAX_GAMESTATE_CHARS);
    EXPECT_EQ(Configstring(114), std::string(1000, 'o'));
    EXPECT_EQ(Configstring(200).size(), 983u);
    EXPECT_EQ(clc.serverCommandSequence, 7);
    EXPECT_EQ(cls.state, CONN_PRIMED) << "loaded, and the (absent) client game started";

    cls.state = CONN_CONNECTED;
    EXPECT_EQ(ParseGamestate(FillingStrings(1)), "MAX_GAMESTATE_CHARS exceeded");
}

TEST_F(ClParseTest, BrokenMessagesAreDrops) {
    struct Case {
        const char *name;
        std::vector<int> bytes;  // written as bytes after the operation
        const char *drop;
    };
    EXPECT_EQ(ParseGamestate({{1300, "x"}}), "configstring > MAX_CONFIGSTRINGS");
    cls.state = CONN_CONNECTED;
    EXPECT_EQ(ParseGamestate({{1299, "last"}, {0, "\\mapname\\x"}}), "");
    EXPECT_EQ(Configstring(1299), "last");
    // As the sound system reads them: unset strings and indexes off the table are null.
    EXPECT_STREQ(CL_ConfigString(1299), "last");
    EXPECT_EQ(CL_ConfigString(1065), nullptr);
    EXPECT_EQ(CL_ConfigString(1300), nullptr);
    EXPECT_EQ(CL_ConfigString(-1), nullptr);

    const Case cases[] = {
        {"unknown operation", {9}, "CL_ParseServerMessage: Illegible server message\n"},
        {"operation 0", {0}, "CL_ParseServerMessage: Illegible server message\n"},
        {"a game state with a bad command byte", {svc_gamestate, 0, 0, 0, 0, 5}, "CL_ParseGamestate: bad command byte"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClMessage m;
        for (int b : c.bytes)
            MSG_WriteByte(&m.msg, b);
        EXPECT_EQ(ClCatchDrop([&] { CL_ParseServerMessage(m.Done()); }), c.drop);
        cls.state = CONN_CONNECTED;
    }
    EXPECT_EQ(ParseSnapshot(5, 0, 1000, 33), "CL_ParseSnapshot: invalid size 33 for areamask");

    // An entity record names a slot of the server's snapshot entity ring,
    // which must exist and hold that index.
    cls.state = CONN_CONNECTED;
    ParseGamestate({});
    ClMessage m;
    MSG_WriteByte(&m.msg, svc_snapshot);
    for (int word : {0, 1000, 1})
        MSG_WriteLong(&m.msg, word);
    MSG_WriteByte(&m.msg, 0);
    MSG_WriteLong(&m.msg, 0);
    MSG_WriteByte(&m.msg, 0);
    MSG_WriteByte(&m.msg, 0);
    playerState_s none = {};
    MSG_WriteDeltaPlayerstate(&m.msg, nullptr, &none);
    MSG_WriteBits(&m.msg, 5, GENTITYNUM_BITS);
    MSG_WriteBits(&m.msg, 0, 1);
    MSG_WriteLong(&m.msg, 100000);
    MSG_WriteBits(&m.msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    EXPECT_EQ(ClCatchDrop([&] { CL_ParseServerMessage(m.Done()); }),
              "MSG_ReadEntity: bad snapshot entity index 100000");
}

TEST_F(ClParseTest, OneEntityRecordTakesTheNextPlaceOfTheRingUnlessRemoved) {
    entityState_s ring[4] = {};
    ring[2].number = 77;
    entityState_s *savedRing = svs.snapshotEntities;
    const int savedCount = svs.numSnapshotEntities;
    svs.snapshotEntities = ring;
    svs.numSnapshotEntities = 4;
    ClMessage m;
    MSG_WriteBits(&m.msg, 0, 1);
    MSG_WriteLong(&m.msg, 2);
    MSG_WriteBits(&m.msg, 1, 1);
    msg_t *msg = m.Done();
    cl.parseEntitiesNum = MAX_PARSE_ENTITIES - 1;  // the ring's last place
    clSnapshot_t frame = {};
    CL_DeltaEntity(msg, &frame);
    EXPECT_EQ(cl.parseEntities[MAX_PARSE_ENTITIES - 1].number, 77);
    EXPECT_EQ(cl.parseEntitiesNum, MAX_PARSE_ENTITIES);
    EXPECT_EQ(frame.numEntities, 1);
    CL_DeltaEntity(msg, &frame);
    EXPECT_EQ(cl.parseEntitiesNum, MAX_PARSE_ENTITIES) << "a removed entity is not kept";
    EXPECT_EQ(frame.numEntities, 1);
    svs.snapshotEntities = savedRing;
    svs.numSnapshotEntities = savedCount;
}

TEST_F(ClParseTest, ServerCommandsAreStoredOnceAndReadBackByNumber) {
    ParseGamestate({{0, "\\mapname\\x"}}, 0);
    EXPECT_EQ(ParseCommand(1, "print first"), "");
    EXPECT_EQ(ParseCommand(1, "print changed"), "") << "a number already stored is ignored";
    EXPECT_EQ(CL_GetServerCommand(1), 1);
    EXPECT_STREQ(Cmd_Argv(1), "first");

    // "cs" rebuilds the game state; index 1 re-applies the system info.
    ParseCommand(2, "cs 1 \"\\cl_parse_flag\\on\\sv_serverid\\42\"");
    EXPECT_EQ(CL_GetServerCommand(2), 1);
    EXPECT_STREQ(Cvar_VariableString("cl_parse_flag"), "on");
    EXPECT_EQ(cl.serverId, 42);
    EXPECT_EQ(Configstring(0), "\\mapname\\x");
    EXPECT_EQ(Configstring(1), "\\cl_parse_flag\\on\\sv_serverid\\42");

    for (int n = 3; n <= 70; n++)
        ParseCommand(n, va("print %d", n));
    EXPECT_EQ(CL_GetServerCommand(7), 1);
    EXPECT_STREQ(Cmd_Argv(1), "7");
    // Number 65 lives in slot 1, which held number 1 before it.
    EXPECT_EQ(CL_GetServerCommand(65), 1);
    EXPECT_STREQ(Cmd_Argv(1), "65");

    struct Case {
        const char *name;
        int sequence, asked;
        const char *drop;
    };
    const Case cases[] = {
        {"cycled out", 70, 6, "CL_GetServerCommand: a reliable command was cycled out"},
        {"not yet received", 70, 71, "CL_GetServerCommand: requested a command not received"},
        // A slot holding another number's command is no command of this one:
        // slot 7 holds 7 when 71 is asked for.
        {"stale slot", 71, 71, "CL_GetServerCommand: requested a command not received"},
        {"empty slot", 75, 75, "CL_GetServerCommand: requested a command not received"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParseGamestate({}, 0);
        for (int n = 1; n <= 70; n++)
            ParseCommand(n, va("print %d", n));
        clc.serverCommandSequence = c.sequence;  // as if the message of the newest had been lost
        if (!strcmp(c.name, "empty slot")) {
            Z_Free(clc.serverCommands[75 & 63]);
            clc.serverCommands[75 & 63] = nullptr;
        }
        int asked = c.asked;
        EXPECT_EQ(ClCatchDrop([asked] { CL_GetServerCommand(asked); }), c.drop);
        cls.state = CONN_CONNECTED;
    }
    ParseGamestate({}, 0);
    ParseCommand(1, "cs 1300 x");
    EXPECT_EQ(ClCatchDrop([] { CL_GetServerCommand(1); }), "configstring > MAX_CONFIGSTRINGS");
}

TEST_F(ClParseTest, SnapshotsDeltaFromValidBasesAndTheRingHoldsFifteenBack) {
    ParseGamestate({});
    playerState_s ps = {};
    ps.origin[0] = 64;
    EXPECT_EQ(ParseSnapshot(1, 0, 1000, 4, &ps), "");
    ASSERT_TRUE(cl.snap.valid);
    EXPECT_EQ(cl.snap.ps.origin[0], 64);
    for (int n = 2; n <= 20; n++)
        EXPECT_EQ(ParseSnapshot(n, 1, 1000 + 50 * n), "") << n;  // each a delta from the one before
    EXPECT_EQ(cl.snap.messageNum, 20);
    EXPECT_EQ(cl.snap.ps.origin[0], 64) << "the player state came through the deltas";

    static snapshot_s snap;
    EXPECT_EQ(CL_GetSnapshot(20 - 15, &snap), 1);
    EXPECT_EQ(snap.serverTime, 1000 + 50 * 5);
    EXPECT_EQ(CL_GetSnapshot(20 - 16, &snap), 0);
    EXPECT_EQ(ClCatchDrop([] { CL_GetSnapshot(21, &snap); }), "CL_GetSnapshot: snapshotNumber > cl.frame.messageNum");
    cls.state = CONN_CONNECTED;
    ParseGamestate({});

    // A base slot that now holds a newer message: printed, and dropped.
    for (int n = 1; n <= 17; n++)
        ParseSnapshot(n, 0, 1000 + n);
    PrintCapture capture;
    EXPECT_EQ(ParseSnapshot(18, 17, 5000), "");  // delta from 1, whose slot holds 17
    EXPECT_EQ(capture.Text(), "Delta frame too old.\n");
    EXPECT_EQ(cl.snap.messageNum, 17);
    EXPECT_EQ(cl.snap.serverTime, 1017);
}

TEST_F(ClParseTest, AJumpInMessageNumbersInvalidatesTheRingOnce) {
    ParseGamestate({});
    ParseSnapshot(1, 0, 1000);
    ParseSnapshot(2, 0, 1050);
    // Far ahead: a loop over every skipped number would never end.
    EXPECT_EQ(ParseSnapshot(0x7fffff00, 0, 1100), "");
    EXPECT_EQ(cl.snap.messageNum, 0x7fffff00);
    for (int i = 0; i < PACKET_BACKUP; i++)
        EXPECT_EQ(cl.snapshots[i].valid, i == (0x7fffff00 & PACKET_MASK)) << i;
}

// From the lowest message number to the highest and back: the gap is wider
// than an int holds; the last jump leaves only its own slot valid.
TEST_F(ClParseTest, MessageNumbersFarthestApartInvalidateTheRingWithoutOverflow) {
    ParseGamestate({});
    EXPECT_EQ(ParseSnapshot(INT32_MIN, 0, 1000), "");
    EXPECT_EQ(ParseSnapshot(INT32_MAX - 40, 0, 1050), "");
    EXPECT_EQ(cl.snap.messageNum, INT32_MAX - 40);
    EXPECT_EQ(ParseSnapshot(-2037055390, 0, 1100), "");
    EXPECT_EQ(ParseSnapshot(2046870224, 0, 1150), "");
    EXPECT_EQ(ParseSnapshot(INT32_MAX, 0, 1200), "");
    for (int i = 0; i < PACKET_BACKUP; i++)
        EXPECT_EQ(cl.snapshots[i].valid, i == (INT32_MAX & PACKET_MASK)) << i;
}

// Run in a child: the table stays full afterwards.
TEST_F(ClParseTest, ServerSystemInfoThatFillsTheCvarTableIsAWarningNotAnExit) {
    EXPECT_EXIT(
        {
            for (int batch = 0; batch < 220; batch++) {
                std::string info;
                for (int k = 0; k < 40; k++)
                    info += "\\z" + std::to_string(batch) + "_" + std::to_string(k) + "\\1";
                ParseGamestate({{CS_SYSTEMINFO, info}});
            }
            exit(Cvar_FindVar("z219_39") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ClParseTest, ADeltaFromTheLowestMessageNumberWrapsInsteadOfOverflowing) {
    ParseGamestate({});
    // INT_MIN - 1 wraps to INT_MAX: a base that was never received.
    EXPECT_EQ(ParseSnapshot(INT32_MIN, 1, 1000), "");
    EXPECT_FALSE(cl.snapshots[INT32_MIN & PACKET_MASK].valid);
}

TEST_F(ClParseTest, SnapshotsOfMoreThan512EntitiesAreCut) {
    ParseGamestate({});
    ParseSnapshot(1, 0, 1000);
    for (int i = 0; i < MAX_PARSE_ENTITIES; i++)
        cl.parseEntities[i].number = i;
    clSnapshot_t &stored = cl.snapshots[1];
    stored.numEntities = 600;
    stored.parseEntitiesNum = 0;
    cl.parseEntitiesNum = 600;  // the first 88 were overwritten, which no check here sees
    Cvar_Set("developer", "1");
    static snapshot_s snap;
    PrintCapture capture;
    // 600 entities in the ring from 0: more than 511 back, so it is gone.
    EXPECT_EQ(CL_GetSnapshot(1, &snap), 0);
    cl.parseEntitiesNum = 511;
    EXPECT_EQ(CL_GetSnapshot(1, &snap), 1);
    Cvar_Set("developer", "0");
    EXPECT_EQ(snap.numEntities, 512);
    EXPECT_EQ(snap.entities[511].number, 511);
    EXPECT_EQ(capture.Text(), "CL_GetSnapshot: truncated 600 entities to 512\n");
}

TEST_F(ClParseTest, TheClockFollowsTheSnapshotsFastAt300AndResetsAbove) {
    struct Case {
        int deviation;
        const char *timescale;
        int extrapolated;
        const char *printed;
        int delta;  // serverTimeDelta afterwards
    };
    const Case cases[] = {
        {300, "1", 0, "<FAST> 1150 ", (1000 + 1300) >> 1},
        {301, "1", 0, "<RESET> 1301 ", 1301},
        {-301, "1", 0, "<RESET> 699 ", 699},
        {-101, "1", 0, "<FAST> 949 ", (1000 + 899) >> 1},
        {100, "1", 0, "1001 ", 1001},  // slow drift toward the server
        {100, "1", 1, "998 ", 998},    // ran ahead of the snapshots: back off
        {100, "2", 0, "1000 ", 1000},  // no drift at another time scale
    };
    Cvar_Set("cl_showTimeDelta", "1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deviation);
        Cvar_Set("timescale", c.timescale);
        cls.realTime = 5000;
        cl.serverTimeDelta = 1000;
        cl.extrapolatedSnapshot = c.extrapolated;
        cl.snap.serverTime = 6000 + c.deviation;
        PrintCapture capture;
        CL_AdjustTimeDelta();
        EXPECT_EQ(capture.Text(), c.printed);
        EXPECT_EQ(cl.serverTimeDelta, c.delta);
    }
    Cvar_Set("cl_showTimeDelta", "0");
    Cvar_Set("timescale", "1");
}

TEST_F(ClParseTest, TheFirstSnapshotMakesThePrimedClientActiveAndRunsActiveAction) {
    ParseGamestate({});
    ASSERT_EQ(cls.state, CONN_PRIMED);
    Cvar_Set("activeAction", "set cl_parse_active 1");
    ParseSnapshot(1, 0, 3000);
    cls.realTime = 1000;
    CL_SetCGameTime();
    EXPECT_EQ(cls.state, CONN_ACTIVE);
    EXPECT_EQ(cl.serverTimeDelta, 2000);
    EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
    Cbuf_Execute();
    EXPECT_STREQ(Cvar_VariableString("cl_parse_active"), "1");

    cl.snap.valid = 0;
    EXPECT_EQ(ClCatchDrop([] { CL_SetCGameTime(); }), "CL_SetCGameTime: !cl.snap.valid");
}

}  // namespace
