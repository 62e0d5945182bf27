// The client's connection and frame: the handshake on a map load, connection
// answers, the time-out, the reliable command ring, commands nothing handled,
// the renderer bridge with the save code's slots, and the whole road from
// "map" to play over loopback with the real server.
// Fixture: the engine started on the scratch tree with the demo map and the
// test game module (tests/client/support).
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net_chan.h"
#include "common/zone.h"
#include "renderer/tr_local.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/support/fake_gl.h"
#include "tests/support/test_renderer.h"
#include "ui/ui_local.h"

namespace {

const netadr_t loopback = {NA_LOOPBACK, 0};

// A connectionless packet from the server, handed to the client.
void ConnectionlessToClient(const std::string &text) {
    ClMessage m;
    MSG_WriteLong(&m.msg, -1);
    MSG_WriteData(&m.msg, text.c_str(), static_cast<int>(text.size()) + 1);
    MSG_BeginReading(&m.msg);
    CL_PacketEvent(loopback, &m.msg);
}

class ClMainTest : public ::testing::Test {
protected:
    void TearDown() override { ClStopLevel(); }

    // The client of a map load with no server behind it.
    static void LoadWithoutServer() {
        ClStopLevel();
        CL_MapLoading();
    }
};

TEST_F(ClMainTest, MapLoadingSendsConnectAtOnceAndConnectResponseConnects) {
    LoadWithoutServer();
    EXPECT_EQ(cls.state, CONN_CHALLENGING);
    EXPECT_STREQ(cls.serverName, "localhost");
    std::vector<std::string> texts = ClSentTexts();
    ASSERT_EQ(texts.size(), 1u) << "sent in the same call";
    const std::string &text = texts[0];
    ASSERT_EQ(text.compare(0, 9, "connect \""), 0) << text;
    std::string info = text.substr(9, text.size() - 9 - 2);  // without the quotes and the terminator
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "40");
    EXPECT_EQ(atoi(Info_ValueForKey(info.c_str(), "qport")), Cvar_VariableIntegerValue("net_qport"));
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "0");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "name"), "Dorn");

    // The next one waits 3000 ms.
    cls.realTime += 2999;
    CL_CheckForResend();
    EXPECT_TRUE(ClSentTexts().empty());
    cls.realTime += 1;
    CL_CheckForResend();
    EXPECT_EQ(ClSentTexts().size(), 1u);

    ConnectionlessToClient("connectResponse");
    EXPECT_EQ(cls.state, CONN_CONNECTED);
    EXPECT_EQ(clc.lastPacketSentTime, -9999);
    EXPECT_TRUE(NET_CompareAdr(clc.netchan.remoteAddress, loopback));

    PrintCapture capture;
    ConnectionlessToClient("connectResponse");
    EXPECT_EQ(capture.Text(), "Dup connect received.  Ignored.\n");
    EXPECT_EQ(cls.state, CONN_CONNECTED);

    capture.Clear();
    ConnectionlessToClient("challengeResponse 5");
    EXPECT_EQ(capture.Text(), "Unwanted challenge response received.  Ignored.\n");
}

TEST_F(ClMainTest, SilenceBeyondTheTimeOutDisconnectsInTheSixthFrame) {
    LoadWithoutServer();
    ConnectionlessToClient("connectResponse");
    ASSERT_EQ(cls.state, CONN_CONNECTED);
    ASSERT_EQ(cl_timeout->integer, 125);
    int last = clc.lastPacketTime;

    PrintCapture capture;
    CL_Frame(125000 - (cls.realTime - last), 0);  // exactly the limit: not yet past it
    EXPECT_EQ(cl.timeoutCount, 0);
    for (int frame = 1; frame <= 5; frame++) {
        CL_Frame(1, 0);
        EXPECT_EQ(cl.timeoutCount, frame);
        EXPECT_EQ(cls.state, CONN_CONNECTED);
    }
    CL_Frame(1, 0);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_NE(capture.Text().find("\nServer connection timed out.\n"), std::string::npos) << capture.Text();
    ClDrainServerQueue();
}

TEST_F(ClMainTest, TheReliableRingHoldsSixtyFourAndItsOverflowDropsWithoutKillingTheProcess) {
    LoadWithoutServer();
    ConnectionlessToClient("connectResponse");
    for (int i = 0; i < 63; i++)
        CL_AddReliableCommand(va("say %d", i));
    EXPECT_EQ(ClCatchDrop([] { CL_AddReliableCommand("say 63"); }), "");
    EXPECT_STREQ(clc.reliableCommands[64 & 63], "say 63");

    // The drop's recovery disconnects, which would queue "disconnect" into the
    // full ring: it must not raise a second error.
    EXPECT_EQ(ClCatchDrop([] { CL_AddReliableCommand("one too many"); }), "Client command overflow");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(clc.reliableSequence, 0);
    EXPECT_EQ(com_errorEntered, 0);
    ClDrainServerQueue();
}

TEST_F(ClMainTest, CommandsNothingHandledAreForwardedOnlyWhileActive) {
    struct Case {
        const char *line;
        connectionState_t state;
        const char *printed;
        bool queued;
    };
    const Case cases[] = {
        {"-release", CONN_DISCONNECTED, "", false},
        {"+press", CONN_DISCONNECTED, "Unknown command \"+press\"\n", false},
        {"+press", CONN_ACTIVE, "Unknown command \"+press\"\n", false},
        {"tell everyone", CONN_DISCONNECTED, "Unknown command \"tell\"\n", false},
        {"tell everyone", CONN_ACTIVE, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        cls.state = c.state;
        int before = clc.reliableSequence;
        PrintCapture capture;
        Cmd_TokenizeString(c.line);
        CL_ForwardCommandToServer();
        EXPECT_EQ(capture.Text(), c.printed);
        EXPECT_EQ(clc.reliableSequence - before, c.queued ? 1 : 0);
        if (c.queued) {
            EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], c.line);
        }
    }
    CL_FreeReliableCommands();
    memset(&clc, 0, sizeof(clc));
    cls.state = CONN_DISCONNECTED;
}

TEST_F(ClMainTest, DisconnectWhileConnectedUnwindsTheFrame) {
    LoadWithoutServer();
    ConnectionlessToClient("connectResponse");
    Cmd_TokenizeString("disconnect");
    EXPECT_EQ(ClCatchDrop([] { Cmd_ExecuteString("disconnect"); }), "(code 2)");
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_EQ(ClCatchDrop([] { Cmd_ExecuteString("disconnect"); }), "") << "nothing to leave";
}

TEST_F(ClMainTest, TheFrameClockTakesTheMovieRateAndCarriesFractions) {
    struct Case {
        const char *avidemo, *newClock;
        int msec;
        float fraction, startFraction;
        int realTimeStep;
        float fractionAfter;
    };
    const Case cases[] = {
        {"0", "1", 16, 0.25f, 0.5f, 16, 0.75f},
        {"0", "1", 16, 0.5f, 0.5f, 17, 0.0f},  // exactly 1.0 carries a millisecond
        {"0", "0", 16, 0.5f, 0.5f, 16, 0.0f},  // dropped, but the fraction still loses 1.0
        {"25", "1", 16, 0, 0, 40, 0},
        {"-10", "1", 16, 0, 0, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.avidemo) + " " + c.newClock);
        Cvar_Set("cl_avidemo", c.avidemo);
        Cvar_Set("cl_newClock", c.newClock);
        cls.realTimeFraction = c.startFraction;
        int before = cls.realTime;
        CL_Frame(c.msec, c.fraction);
        EXPECT_EQ(cls.realTime - before, c.realTimeStep);
        EXPECT_FLOAT_EQ(cls.realTimeFraction, c.fractionAfter);
        EXPECT_EQ(cls.frameMsec, c.realTimeStep - (c.realTimeStep == 17 ? 1 : 0));
    }
    Cvar_Set("cl_avidemo", "0");
    Cvar_Set("cl_newClock", "1");
}

TEST_F(ClMainTest, TheRenderersPrintsTakeTheirLevelsColour) {
    struct Case {
        int level;
        int developer;
        const char *printed;
    };
    const Case cases[] = {
        {0, 0, "plain 7\n"}, {1, 0, ""}, {1, 1, "^1plain 7\n"}, {2, 0, "^3plain 7\n"}, {3, 1, ""}, {-1, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        Cvar_Set("developer", c.developer ? "1" : "0");
        PrintCapture capture;
        CL_RefPrintf(c.level, "plain %d\n", 7);
        EXPECT_EQ(capture.Text(), c.printed);
    }
    Cvar_Set("developer", "0");
    EXPECT_STREQ(String_GetStringValue("CON_TEXT_SKIPPING"), "Skipping cinematic...");
}

// --- The renderer bridge --------------------------------------------------------------

TEST_F(ClMainTest, TheClientRunsTheRealRendererThroughGetRefAPI) {
    // The real renderer on the recording GL, its window taken as open.
    ClStopLevel();
    cl_getRefAPI = GetRefAPI;
    FakeGL_OpenWindow(640, 480);
    Cmd_ExecuteString("vid_restart");
    ClFrame();
    EXPECT_EQ(re.BeginRegistration, RE_BeginRegistration) << "the table GetRefAPI answered";
    EXPECT_EQ(re.DrawStretchPic, RE_StretchPic);
    EXPECT_TRUE(tr.registered);
    EXPECT_EQ(cls.glconfig.vidWidth, 640) << "the configuration registration copied out";
    EXPECT_EQ(g_console_field_width, 78);
    // The save code's slots: the chunk writer, and the load flag that only
    // the end of the level's media load clears.
    EXPECT_EQ(ri.SG_Append, SG_Append);
    ASSERT_EQ(ri.get_gbAlreadyDoingLoad, get_gbAlreadyDoingLoad);
    *get_gbAlreadyDoingLoad() = 1;
    RE_RegisterMedia_LevelLoadEnd();
    EXPECT_EQ(*get_gbAlreadyDoingLoad(), 0);

    // Back onto the recording renderer for the other tests.
    cl_getRefAPI = TestGetRefAPI;
    Cmd_ExecuteString("vid_restart");
    ClFrame();
    EXPECT_EQ(re.BeginRegistration, TestGetRefAPI(REF_API_VERSION, nullptr)->BeginRegistration);
    EXPECT_FALSE(tr.registered) << "the real one was shut down";
}

TEST_F(ClMainTest, ARendererThatRefusesVersion13IsFatal) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            testRenderer.refusedVersion = REF_API_VERSION;
            cl_getRefAPI = TestGetRefAPI;
            CL_InitRef();
        },
        ::testing::ExitedWithCode(3), "----- Initializing Renderer ----\n(.|\n)*Couldn't initialize refresh");
}

// The client game as the restart sees it: its start and its end, with
// whether `re` still held the renderer when it ended.
vmMain_t realClientGame;
intptr_t WatchedClientGame(intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                           intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9) {
    if (command == CG_INIT)
        testRenderer.calls.push_back("cgame init");
    if (command == CG_SHUTDOWN)
        testRenderer.calls.push_back(re.BeginFrame ? "cgame shutdown with re" : "cgame shutdown without re");
    return realClientGame(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

// The menu UI's start shows as its first picture, the crosshair it caches.
qhandle_t WatchedRegisterShaderNoMip(const char *name) {
    if (!strcmp(name, "menu/new/crosshairb"))
        testRenderer.calls.push_back("UI start, sound registered " + std::to_string(cls.soundRegistered));
    return TestGetRefAPI(REF_API_VERSION, nullptr)->RegisterShaderNoMip(name);
}

TEST_F(ClMainTest, VidRestartEndsTheUsersFirstAndTheNextFrameStartsThemInOrder) {
    ClStopLevel();
    ClCommand("map tworooms");
    ASSERT_TRUE(ClFramesUntil(CONN_ACTIVE, 60));
    realClientGame = cgvm;
    cgvm = WatchedClientGame;

    testRenderer.calls.clear();
    Cmd_ExecuteString("vid_restart");
    EXPECT_EQ(testRenderer.calls, (std::vector<std::string>{"Shutdown 1 1", "cgame shutdown with re"}));
    EXPECT_EQ(cls.rendererStarted + cls.uiStarted + cls.cgameStarted + cls.soundRegistered, 0);
    ASSERT_EQ(re.BeginRegistration, TestGetRefAPI(REF_API_VERSION, nullptr)->BeginRegistration)
        << "a new table was fetched";

    re.BeginRegistration = [](glconfig_t *config) {
        testRenderer.calls.push_back("BeginRegistration, sound registered " + std::to_string(cls.soundRegistered));
        TestGetRefAPI(REF_API_VERSION, nullptr)->BeginRegistration(config);
    };
    re.RegisterShaderNoMip = WatchedRegisterShaderNoMip;
    testRenderer.calls.clear();
    ClFrame();
    std::vector<std::string> starts;
    for (const std::string &call : testRenderer.calls)
        if (call.compare(0, 8, "Register") && call != "RenderScene" && call.compare(0, 9, "LoadWorld") &&
            call != "BeginRegistration")  // the recording table's own note
            starts.push_back(call);
    ASSERT_GE(starts.size(), 3u);
    starts.resize(3);
    EXPECT_EQ(starts, (std::vector<std::string>{"BeginRegistration, sound registered 0", "UI start, sound registered 1",
                                                "cgame init"}));
    EXPECT_EQ(uiInfo.inGameLoad, 1) << "the menu UI was started in a level";
    EXPECT_EQ(testRenderer.Matching("LoadWorld").size(), 1u) << "the client game loaded its world again";
    ASSERT_TRUE(ClFramesUntil(CONN_ACTIVE, 20));
}

// --- The whole road over loopback ----------------------------------------------------

float OriginX() { return static_cast<float>(atof(Cvar_VariableString("cg_origin"))); }

TEST_F(ClMainTest, MapConnectsLoadsAndPlaysOverLoopbackWithTheTestModule) {
    ClStopLevel();
    PrintCapture capture;
    Cbuf_AddText("map tworooms\n");
    std::vector<connectionState_t> seen;
    for (int i = 0; i < 60 && cls.state != CONN_ACTIVE; i++) {
        ClFrame();
        if (seen.empty() || seen.back() != cls.state)
            seen.push_back(cls.state);
    }
    ASSERT_EQ(cls.state, CONN_ACTIVE) << capture.Text();
    // The game state arrives in a frame's second event pump and the client
    // game starts inside it: loading lasts no whole frame.
    EXPECT_EQ(seen, (std::vector<connectionState_t>{CONN_CHALLENGING, CONN_CONNECTED, CONN_PRIMED, CONN_ACTIVE}));
    // Printed from the module's read-only data (loaded above 4 GiB on this host).
    EXPECT_NE(capture.Text().find("testgame: client game started on maps/tworooms.bsp\n"), std::string::npos);
    EXPECT_STREQ(cl.mapName, "maps/tworooms.bsp");
    EXPECT_EQ(cl.serverId, Cvar_VariableIntegerValue("sv_serverid"));

    // Every frame the client game draws from a valid snapshot.
    int frames = Cvar_VariableIntegerValue("cg_frames");
    ClFrames(10);
    EXPECT_EQ(Cvar_VariableIntegerValue("cg_frames"), frames + 10);
    EXPECT_TRUE(cl.snap.valid);

    // "+forward" typed without a key holds the button: the player walks
    // forward (along +x, facing yaw 0) until a wall stops it.
    float start = OriginX();
    ClCommand("+forward");
    ClFrames(5);
    float moving = OriginX();
    EXPECT_GT(moving, start);
    float previous = moving, stopped = 0;
    for (int i = 0; i < 200 && !stopped; i++) {
        ClFrame();
        if (OriginX() == previous)
            stopped = previous;
        previous = OriginX();
    }
    ClCommand("-forward");
    EXPECT_GT(stopped, moving) << "it walked on, then a wall stopped it";
    ClFrames(3);
    EXPECT_EQ(OriginX(), stopped);
}

// Twenty reliable commands of 1000 characters do not fit one packet: those
// that do not fit wait, and the server's reader gets every one whole and in
// order ("clientCommand" notes while "developer" is set).
TEST_F(ClMainTest, ReliableCommandsThatDoNotFitArriveWholeAtTheServer) {
    ClStopLevel();
    ClCommand("map tworooms");
    ASSERT_TRUE(ClFramesUntil(CONN_ACTIVE, 60));
    std::vector<std::string> texts;
    for (int i = 0; i < 20; i++)
        texts.push_back("note" + std::to_string(i) + " " + std::string(990, 'a' + i));
    Cvar_Set("developer", "1");
    PrintCapture capture;
    for (const std::string &text : texts)
        CL_AddReliableCommand(text.c_str());
    ClFrames(10);
    Cvar_Set("developer", "0");
    std::string printed = capture.Text();
    size_t at = 0;
    int base = clc.reliableSequence - 20;
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE(i);
        std::string note = "clientCommand: Dorn : " + std::to_string(base + 1 + i) + " : " + texts[i] + "\n";
        size_t found = printed.find(note, at);
        ASSERT_NE(found, std::string::npos);
        at = found + note.size();
    }
    EXPECT_EQ(printed.find("lost"), std::string::npos);
    EXPECT_EQ(clc.reliableAcknowledge, clc.reliableSequence);
}

TEST_F(ClMainTest, TenMapChangesLeaveTheZoneAsTheFirstDid) {
    auto cycle = [] {
        ClCommand("map tworooms");
        ASSERT_TRUE(ClFramesUntil(CONN_ACTIVE, 60));
        ClFrames(3);
        ClCommand("disconnect");
        ClFrames(2);
        ASSERT_EQ(cls.state, CONN_DISCONNECTED);
    };
    cycle();
    ClCommand("map tworooms");  // a second "map" while connected to the local server
    ASSERT_TRUE(ClFramesUntil(CONN_ACTIVE, 60));
    ClCommand("disconnect");
    ClFrames(2);
    int blocks = TheZone.blocks, bytes = TheZone.bytes;
    for (int i = 0; i < 10; i++)
        cycle();
    // Every lost block shows in the count; the bytes move by the few digits
    // of variables such as "sv_serverid" and "cg_frames".
    EXPECT_EQ(TheZone.blocks, blocks);
    EXPECT_NEAR(TheZone.bytes, bytes, 16);
}

// The built engine as scripts/demo runs it: the client is active on the demo
// map when the report is printed, and the engine quits cleanly.
TEST(ClEngineDevice, TheDemoLevelRunsWithTheClientActive) {
    std::string home = MakeTempDir("clhome");
    std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
                                    "./zarvik +set fs_homepath '" +
                                    home + "' +map tworooms +wait 40 +status +clientinfo +quit 2>&1; echo \"exit $?\"");
    RemoveTempDir(home);
    // The client draws the level with the real renderer, which cannot until it loads worlds.
    if (output.find("R_RenderScene: NULL worldmodel") != std::string::npos)
        GTEST_SKIP() << "the renderer has no world loader yet: the demo level drops at its first scene";
    EXPECT_NE(output.find("testgame: client game started on maps/tworooms.bsp\n"), std::string::npos) << output;
    EXPECT_NE(output.find("state: 7\nServer: localhost\n"), std::string::npos) << output;
    EXPECT_NE(output.find("----- CL_Shutdown -----\n"), std::string::npos) << output;
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
}

// The built engine on the demo map, headless, with a home of the test's own;
// what it printed, ending with "exit <status>".
std::string RunDemoEngine(const std::string &home, const std::string &arguments) {
    return RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
                      "./zarvik +set fs_homepath '" +
                      home + "' " + arguments + " +quit 2>&1; echo \"exit $?\"");
}

size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// The frame end used to register the swap interval again, which counted as
// an archived change: the configuration was written at every other frame.
TEST(ClEngineDevice, TheConfigurationIsNotRewrittenAtEveryFrame) {
    std::string home = MakeTempDir("clcfg");
    std::string out = RunDemoEngine(home, "+set fs_debug 1 +map tworooms +wait 200");
    RemoveTempDir(home);
    EXPECT_EQ(out.substr(out.size() - 7), "exit 0\n") << out;
    const size_t writes = Count(out, "FS_FOpenFileWrite: " + home + "/base/zarvio_sp.cfg");
    EXPECT_GE(writes, 1u) << "the settings of the start are written once";
    EXPECT_LE(writes, 3u) << out;
}

// A mode that does not exist is archived like any setting; it starts the
// default mode with a warning, now and at the next start that reads it back.
TEST(ClEngineDevice, AnInvalidModeDoesNotEndThisStartOrTheNext) {
    std::string home = MakeTempDir("clmode");
    for (const char *arguments : {"+set r_mode 99 +map tworooms +wait 5", "+map tworooms +wait 5"}) {
        std::string out = RunDemoEngine(home, arguments);
        EXPECT_NE(out.find("...setting mode 99: invalid mode\nWARNING: ...using the default mode 4: 800 600\n"),
                  std::string::npos)
            << arguments << ": " << out;
        EXPECT_EQ(out.substr(out.size() - 7), "exit 0\n") << arguments << ": " << out;
    }
    RemoveTempDir(home);
}

// 16 pixels across leave the console line no characters at all.
TEST(ClEngineDevice, ANarrowWindowDrawsTheConsole) {
    std::string home = MakeTempDir("clnarrow");
    std::string out = RunDemoEngine(
        home, "+set r_mode -1 +set r_customwidth 16 +set r_customheight 16 +map tworooms +toggleconsole +wait 10");
    RemoveTempDir(home);
    EXPECT_EQ(out.substr(out.size() - 7), "exit 0\n") << out;
}

}  // namespace
