// The server frame and packet entry: whole game frames, "sv_fps" limits, long
// frames and fractions, pause, "killserver", republished server info, long
// server commands, time-outs and zombies, connectionless queries and packets
// from strangers. Fixture: the server tests' scratch install tree, its
// replaceable clock and scripted loopback client.
#include "tests/server/support/sv_fixture.h"

#include <cstring>
#include <string>

#include "common/cvar.h"
#include "common/net_chan.h"

namespace {

// Drives the server frame by frame with chosen lengths and checks how gathered time turns into
// game frames, and sends packets to see how they are answered. Every test starts on a running
// level, which SetUp spawns. Time that does not fill a game frame stays in sv.timeResidual, so
// several tests zero it first to get exact numbers. At the default rate a game frame lasts 50 ms.
// Tests that change settings the fixture may not reset put them back at their end.
class SvMainTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartMap();
    }
};

TEST_F(SvMainTest, GameFramesRunOnlyWhenAWholeFrameHasGathered) {
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    int start = sv.time;
    for (int i = 0; i < 3; i++) {
        // Three frames gather 48 ms, just short of a game frame of 50. The fourth brings 64, which
        // runs one game frame and leaves 14.
        Frame(16);
        EXPECT_EQ(sv.time, start) << "frame " << i;
        EXPECT_TRUE(client.ReceiveRaw().empty()) << "no message without a game frame";
    }
    Frame(16);
    EXPECT_EQ(sv.time, start + 50);
    EXPECT_EQ(sv.timeResidual, 14);
    EXPECT_EQ(client.ReceiveRaw().size(), 1u) << "one snapshot";
}

TEST_F(SvMainTest, FramesPerSecondAreKeptWithinOneToAThousand) {
    struct Case {
        const char *value;
        const char *becomes;
        int frameMsec;
    };
    // A frame lasts 1000 divided by the rate, cut to whole milliseconds: 16 gives 62 and not 62.5.
    // Rates below 1 become 10, and rates above 1000 become 1000.
    const Case cases[] = {{"0", "10", 100}, {"-3", "10", 100}, {"5000", "1000", 1}, {"16", "16", 62}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Cvar_Set("sv_fps", c.value);
        // With nothing left over, one frame of exactly the expected length must run exactly one
        // game frame.
        sv.timeResidual = 0;
        int start = sv.time;
        Frame(c.frameMsec);
        EXPECT_STREQ(Cvar_VariableString("sv_fps"), c.becomes);
        EXPECT_EQ(sv.time, start + c.frameMsec);
        EXPECT_EQ(sv.timeResidual, 0);
    }
}

TEST_F(SvMainTest, ALongFrameRunsAtMostOneSecond) {
    int start = sv.time;
    Frame(1500);
    EXPECT_EQ(sv.time, start + 1000) << "20 game frames of 50 ms";
    // The 500 ms past the limit are dropped and not kept for the next frame.
    EXPECT_EQ(sv.timeResidual, 0);
}

TEST_F(SvMainTest, FractionsAddAMillisecondOnlyWithTheNewClock) {
    for (const char *clock : {"0", "1"}) {
        SCOPED_TRACE(clock);
        Cvar_Get("cl_newClock", "0", 0);
        Cvar_Set("cl_newClock", clock);
        sv.timeResidual = 0;
        sv.timeFraction = 0;
        for (int i = 0; i < 3; i++)
            SV_Frame(10, 0.4f);
        // Three frames of 10.4 ms make 31.2. With the new clock the whole millisecond gathered
        // from the fractions is added to the 30, otherwise it is lost.
        EXPECT_EQ(sv.timeResidual, clock[0] == '1' ? 31 : 30);
        // The fraction wraps in both modes: 0.4, 0.8, then 1.2 less 1. The tolerance allows for
        // float rounding.
        EXPECT_NEAR(sv.timeFraction, 0.2f, 1e-5);
    }
    Cvar_Set("cl_newClock", "0");
}

TEST_F(SvMainTest, APausedClientStopsServerTime) {
    Cvar_Set("cl_paused", "1");
    int start = sv.time;
    // Unpaused, 100 ms would run two game frames.
    Frame(100);
    EXPECT_EQ(sv.time, start);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_paused"), 1);
    Cvar_Set("cl_paused", "0");
    Cvar_Set("sv_paused", "0");
}

TEST_F(SvMainTest, KillServerShutsDownOnce) {
    Cvar_Set("sv_killserver", "1");
    Frame(50);
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
    // The frame takes the request back, so a server started later is not shut down by it.
    EXPECT_EQ(Cvar_VariableIntegerValue("sv_killserver"), 0);
}

TEST_F(SvMainTest, ChangedServerInfoIsRepublishedInTheNextGameFrame) {
    Cvar_Get("tg_public", "", CVAR_SERVER_INFO);
    Cvar_Set("tg_public", "yes");
    // Ten milliseconds run no game frame, so the old string must still stand. The next 50 bring
    // the total to 60 and run one.
    Frame(10);
    EXPECT_EQ(std::string(sv.configstrings[CS_SERVERINFO]).find("tg_public"), std::string::npos);
    Frame(50);
    EXPECT_NE(std::string(sv.configstrings[CS_SERVERINFO]).find("\\tg_public\\yes"), std::string::npos);
    // The flag is cleared once the string is published, or each later game frame would find it set
    // again.
    EXPECT_FALSE(cvar_modifiedFlags & CVAR_SERVER_INFO);
}

TEST_F(SvMainTest, ServerCommandsTooLongAreRefusedWithAWarning) {
    ScriptedClient client;
    EnterWorld(client);
    int sequence = svs.clients->reliableSequence;
    // With the leading type byte and the terminator, 1022 characters take 1024 bytes. One
    // character more is refused.
    SV_SendServerCommand(nullptr, "%s", std::string(1022, 'x').c_str());
    EXPECT_EQ(svs.clients->reliableSequence, sequence + 1);
    PrintCapture capture;
    SV_SendServerCommand(nullptr, "%s", std::string(1023, 'x').c_str());
    EXPECT_EQ(svs.clients->reliableSequence, sequence + 1);
    EXPECT_NE(capture.Text().find("WARNING: server command of 1023 characters not sent"), std::string::npos);
}

TEST_F(SvMainTest, SilentClientsTimeOutAndZombiesAreFreed) {
    ScriptedClient client;
    EnterWorld(client);
    Cvar_Set("sv_timeout", "1");
    Cvar_Set("sv_zombietime", "1");
    // Past the limit the count grows each game frame; the sixth drops.
    for (int i = 0; i < 20 + 5; i++)
        Frame(50);
    // Twenty frames of 50 ms use up the timeout of one second, and five more are counted past it.
    EXPECT_EQ(svs.clients->state, CS_ACTIVE);
    Frame(50);
    // One more frame takes the slot from active to free, with no zombie state seen between frames.
    EXPECT_EQ(svs.clients->state, CS_FREE);
    Cvar_Set("sv_timeout", "120");
    Cvar_Set("sv_zombietime", "2");
}

TEST_F(SvMainTest, ConnectionlessQueriesAreAnswered) {
    ScriptedClient client;
    client.SendConnectionless("getinfo 77");
    std::vector<std::string> texts = client.ReceiveTexts();
    ASSERT_EQ(texts.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(texts[0].rfind("infoResponse\n", 0), 0u);
    // What follows the first line is a plain info string that can be looked up by key.
    std::string info = texts[0].substr(strlen("infoResponse\n"));
    struct Pair {
        const char *key, *value;
    };
    for (const Pair &p : {Pair{"challenge", "77"}, Pair{"protocol", "40"}, Pair{"mapname", "tworooms"},
                          Pair{"clients", "0"}, Pair{"sv_maxclients", "1"}})
        EXPECT_STREQ(Info_ValueForKey(info.c_str(), p.key), p.value) << p.key;
    client.SendConnectionless("getstatus 5");
    texts = client.ReceiveTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("statusResponse\n", 0), 0u);
    EXPECT_NE(texts[0].find("\\challenge\\5"), std::string::npos);
    client.SendConnectionless("disconnect");
    EXPECT_TRUE(client.ReceiveTexts().empty()) << "ignored";
}

TEST_F(SvMainTest, ChannelPacketsFromStrangersAreToldToDisconnect) {
    ScriptedClient client;
    EnterWorld(client);
    client.ReceiveRaw();
    ScriptedClient stranger;
    // The stranger shares the client's loopback address, so only this number tells the two apart.
    stranger.chan.qport = svs.clients->netchan.qport + 1;  // another channel number
    byte nop = clc_nop;
    byte buffer[64];
    msg_t msg;
    // The packet is written by hand. Its first long is 1, because -1 would mark it as
    // connectionless and send it down the other path.
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, 1);
    MSG_WriteLong(&msg, 0);
    MSG_WriteShort(&msg, stranger.chan.qport);
    MSG_WriteByte(&msg, nop);
    NET_SendPacket(NS_CLIENT, msg.cursize, msg.data, stranger.chan.remoteAddress);
    stranger.SendConnectionless("getinfo");  // delivers both
    std::vector<std::string> texts = client.ReceiveTexts();
    // The answer to "getinfo" may follow, but the channel packet was sent first and so is answered
    // first.
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "disconnect");
}

}  // namespace
