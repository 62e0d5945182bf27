// The screen: the producer of each connection state and the order of a
// frame, stereo fields, the recursion guard, big and small strings with
// colour escapes, the debug graph and the save-game screenshot. Fixture: the
// started engine (tests/client/support) with the recording renderer put in
// `re`, into which the menu UI draws too, and a client game that records its
// draw calls in the same list.
#include <cstring>

#include "common/cvar.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/support/test_renderer.h"
#include "ui/ui_local.h"

namespace {

intptr_t RecordingClientGame(intptr_t command, intptr_t, intptr_t field, intptr_t, intptr_t, intptr_t, intptr_t,
                             intptr_t, intptr_t, intptr_t, intptr_t) {
    if (command == CG_DRAW_ACTIVE_FRAME)
        testRenderer.calls.push_back("cgame draw " + std::to_string(field));
    return 0;
}

class ClScrnTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClFrame();  // everything started
        // The idle client's main menu would cover every other producer.
        Menus_CloseAll();
        Key_SetCatcher(0);
        savedRe = re;
        savedState = cls.state;
        savedConfig = cls.glconfig;
        savedCgame = cgvm;
        re = *TestGetRefAPI(REF_API_VERSION, nullptr);
        cgvm = RecordingClientGame;
        savedCharSet = cls.charSetShader;
        cls.charSetShader = 11;
        cls.cgameStarted = 1;  // the recording client game stands in
        testRenderer.calls.clear();
    }
    void TearDown() override {
        ClStopLevel();
        cgvm = savedCgame;
        re = savedRe;
        cls.state = savedState;
        cls.glconfig = savedConfig;
        cls.charSetShader = savedCharSet;
        cls.cgameStarted = 0;
        Cvar_Set2("debuggraph", "0", 1);
        Cvar_Set2("graphheight", "32", 1);
    }

    // The calls of one screen update, without the console's and the colour
    // calls, which other tests look at, without pictures other than the one
    // named, and without the menu UI's picture registrations.
    static std::vector<std::string> Frame(const std::string &picture = "") {
        testRenderer.calls.clear();
        SCR_UpdateScreen();
        std::vector<std::string> calls;
        for (const std::string &call : testRenderer.calls)
            if ((call.compare(0, 10, "StretchPic") || call == picture) && call.compare(0, 8, "SetColor") &&
                call.compare(0, 8, "Register") && call.compare(0, 8, "UI start"))
                calls.push_back(call);
        return calls;
    }

    rendererExports_t savedRe;
    connectionState_t savedState;
    glconfig_t savedConfig;
    vmMain_t savedCgame;
    int savedCharSet;
};

TEST_F(ClScrnTest, EachConnectionStateReachesItsProducer) {
    Y_strncpyz(clc.serverName, "localhost", sizeof(clc.serverName));
    // Disconnected, the screen opens the main menu, which then holds the keys.
    cls.state = CONN_DISCONNECTED;
    Cvar_Set2("com_errorMessage", "", 1);  // no popup over it
    Menus_CloseAll();
    Key_SetCatcher(0);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"BeginFrame 0", "ProcessDissolve", "EndFrame"}));
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("mainMenu"));
    EXPECT_TRUE(Key_GetCatcher() & KEYCATCHER_UI);
    Menus_CloseAll();
    Key_SetCatcher(0);

    // Connecting without a kept screenshot, the menu UI draws its loading
    // picture over the whole screen.
    const std::string connectPicture = "StretchPic 0 0 640 480 0 0 1 1 " + std::to_string(uis.menuBackShader);
    struct Case {
        connectionState_t state;
        const char *producer;
    };
    const Case cases[] = {
        {CONN_CONNECTING, connectPicture.c_str()},
        {CONN_CHALLENGING, connectPicture.c_str()},
        {CONN_CONNECTED, connectPicture.c_str()},
        {CONN_LOADING, "cgame draw 0"},
        {CONN_PRIMED, "cgame draw 0"},
        {CONN_ACTIVE, "cgame draw 0"},
        {CONN_CINEMATIC, nullptr},  // no cinematic plays: its screen draws nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        cls.state = c.state;
        std::vector<std::string> expected = {"BeginFrame 0", "ProcessDissolve", "EndFrame"};
        if (c.producer)
            expected.insert(expected.begin() + 1, c.producer);
        EXPECT_EQ(Frame(connectPicture), expected);
    }
    clc.serverName[0] = 0;
}

// A dissolve wipes the old picture off the whole new screen: it comes after
// everything the frame draws, the menu, the console and the graph included.
TEST_F(ClScrnTest, TheDissolveIsDrawnOverTheMenuTheConsoleAndTheGraph) {
    cls.state = CONN_ACTIVE;
    cls.glconfig.vidWidth = 640;
    cls.glconfig.vidHeight = 480;
    Cvar_Set2("debuggraph", "1", 1);
    Menus_ActivateByName("mainMenu");
    Key_SetCatcher(KEYCATCHER_CONSOLE | KEYCATCHER_UI);
    testRenderer.calls.clear();
    SCR_UpdateScreen();
    Key_SetCatcher(0);
    Menus_CloseAll();
    const std::vector<std::string> &calls = testRenderer.calls;
    size_t dissolve = calls.size(), lastPicture = 0;
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i] == "ProcessDissolve")
            dissolve = i;
        if (!calls[i].compare(0, 10, "StretchPic"))
            lastPicture = i;
    }
    ASSERT_LT(dissolve, calls.size());
    EXPECT_GT(testRenderer.Matching("StretchPic 0 448 640 32 ").size(), 0u) << "the graph was drawn";
    EXPECT_GT(dissolve, lastPicture) << "no picture after the dissolve";
    EXPECT_EQ(calls[dissolve + 1], "EndFrame");
}

TEST_F(ClScrnTest, StatesOutsideOneToEightAreFatal) {
    for (int state : {0, 9}) {
        SCOPED_TRACE(state);
        EXPECT_EXIT(
            {
                PrintToStderr();
                cls.cgameStarted = 1;  // no client game start to make the client primed
                cls.state = static_cast<connectionState_t>(state);
                SCR_UpdateScreen();
            },
            ::testing::ExitedWithCode(3), "SCR_DrawScreenField: bad cls.state");
    }
}

TEST_F(ClScrnTest, StereoDrawsBothFieldsBeforeOneEndFrame) {
    cls.state = CONN_ACTIVE;
    cls.glconfig.stereoEnabled = 1;
    EXPECT_EQ(Frame(), (std::vector<std::string>{"BeginFrame 1", "cgame draw 1", "ProcessDissolve", "BeginFrame 2",
                                                 "cgame draw 2", "ProcessDissolve", "EndFrame"}));
}

// A client game that updates the screen while drawing, `nesting` levels deep.
int nesting;
intptr_t NestingClientGame(intptr_t command, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                           intptr_t, intptr_t, intptr_t) {
    if (command == CG_DRAW_ACTIVE_FRAME && nesting-- > 0)
        SCR_UpdateScreen();
    return 0;
}
intptr_t DroppingClientGame(intptr_t command, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t, intptr_t, intptr_t) {
    if (command == CG_DRAW_ACTIVE_FRAME)
        Com_Error(ERR_DROP, "broken frame");
    return 0;
}

TEST_F(ClScrnTest, OneNestedUpdatePassesTwoAreFatalAndADropUnwindsTheDepth) {
    cls.state = CONN_ACTIVE;
    cgvm = NestingClientGame;
    nesting = 1;
    SCR_UpdateScreen();
    EXPECT_EQ(testRenderer.Matching("EndFrame").size(), 2u);

    // A drop out of the drawing leaves no depth behind: twenty updates later
    // one nested update still passes.
    for (int i = 0; i < 20; i++) {
        // Each drop disconnects the client and ends its client game.
        cls.state = CONN_ACTIVE;
        cls.cgameStarted = 1;
        cgvm = DroppingClientGame;
        EXPECT_EQ(ClCatchDrop([] { SCR_UpdateScreen(); }), "broken frame");
    }
    cls.state = CONN_ACTIVE;
    cls.cgameStarted = 1;
    cgvm = NestingClientGame;
    nesting = 1;
    testRenderer.calls.clear();
    SCR_UpdateScreen();
    EXPECT_EQ(testRenderer.Matching("EndFrame").size(), 2u);

    EXPECT_EXIT(
        {
            PrintToStderr();
            nesting = 2;
            SCR_UpdateScreen();
        },
        ::testing::ExitedWithCode(3), "SCR_UpdateScreen: recursively called");
}

TEST_F(ClScrnTest, BigStringsSkipColourEscapesUnlessTheyAreShown) {
    struct Case {
        int noColorEscape, forceColor;
        std::vector<std::string> text;  // the text pass after its shadow
    };
    const std::string yellow = "SetColor 1 1 0 0.5";
    const Case cases[] = {
        {0, 0, {"SetColor 1 1 1 0.5", yellow, "x10:a", "x26:b", "x42:c", "SetColor white"}},
        {1, 0, {"SetColor 1 1 1 0.5", yellow, "x10:^", "x26:3", "x42:a", "x58:b", "x74:c", "SetColor white"}},
        {1, 1, {"SetColor 1 1 1 0.5", "x10:^", "x26:3", "x42:a", "x58:b", "x74:c", "SetColor white"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noColorEscape * 2 + c.forceColor);
        testRenderer.calls.clear();
        const vec4_t white = {1, 1, 1, 0.5f};
        SCR_DrawBigStringExt(10, 20, "^3abc", white, c.forceColor, c.noColorEscape);
        std::vector<std::string> shadow, text;
        bool inText = false;
        for (const std::string &call : testRenderer.calls) {
            float x, y, w, h, s1, t1;
            std::string entry = call;
            if (sscanf(call.c_str(), "StretchPic %g %g %g %g %g %g", &x, &y, &w, &h, &s1, &t1) == 6) {
                EXPECT_EQ(w, 16);
                const char ch = static_cast<char>(static_cast<int>(t1 * 16 + 0.5f) * 16 + static_cast<int>(s1 * 16));
                entry = "x" + std::to_string(static_cast<int>(x)) + ":" + ch;
                if (!inText) {
                    EXPECT_EQ(y, 22) << "the shadow is 2 units lower";
                }
            }
            if (call == "SetColor 1 1 1 0.5")
                inText = true;
            (inText ? text : shadow).push_back(entry);
        }
        EXPECT_EQ(shadow.front(), "SetColor 0 0 0 0.5");
        EXPECT_EQ(shadow.size(), c.noColorEscape ? 6u : 4u) << "x12 and on, 16 apart";
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(SCR_GetBigStringWidth("^1ab^2cde"), 80);
}

TEST_F(ClScrnTest, SmallCharactersTakeScreenPixelsAndStopAboveTheScreen) {
    const float oldX = con.xScale, oldY = con.yScale;
    con.xScale = 0.5f;
    con.yScale = 0.25f;
    SCR_DrawSmallChar(100, -17, 'A');
    SCR_DrawSmallChar(100, 40, ' ');
    EXPECT_TRUE(testRenderer.calls.empty());
    SCR_DrawSmallChar(100, -16, 'A');
    // 'A' is 65: column 1, row 4; the left half of its cell.
    EXPECT_EQ(testRenderer.calls, std::vector<std::string>{"StretchPic 50 -4 4 4 0.0625 0.25 0.09375 0.3125 11"});
    con.xScale = oldX;
    con.yScale = oldY;
}

TEST_F(ClScrnTest, TheDebugGraphWrapsBarsIntoItsHeight) {
    cls.state = CONN_ACTIVE;
    cls.glconfig.vidWidth = 640;
    cls.glconfig.vidHeight = 480;
    Cvar_Set2("debuggraph", "1", 1);  // protected from players without cheats
    SCR_DebugGraph(-5, 0);
    SCR_DebugGraph(40, 0);
    testRenderer.calls.clear();
    SCR_UpdateScreen();
    // The newest sample at the right edge; one bar for every pixel column.
    std::vector<std::string> bars = testRenderer.Matching("StretchPic 639 ");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0], "StretchPic 639 472 1 8 0 0 0 0 0") << "40 in a graph of 32";
    bars = testRenderer.Matching("StretchPic 638 ");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0], "StretchPic 638 453 1 27 0 0 0 0 0") << "-5 in a graph of 32";
    EXPECT_EQ(testRenderer.Matching("StretchPic 0 480 1 0 ").size(), 1u) << "the oldest column, an empty sample";
    EXPECT_EQ(testRenderer.Matching("StretchPic 0 448 640 32 ").size(), 1u) << "the background";

    // A graph without height draws nothing, and does not divide by it.
    Cvar_Set2("graphheight", "0", 1);
    testRenderer.calls.clear();
    SCR_UpdateScreen();
    EXPECT_TRUE(testRenderer.Matching("StretchPic 639 ").empty());
}

TEST_F(ClScrnTest, TimegraphGraphsAQuarterOfEachFramesMilliseconds) {
    cls.state = CONN_DISCONNECTED;
    cls.glconfig.vidWidth = 640;
    cls.glconfig.vidHeight = 480;
    Cvar_Set2("timegraph", "1", 1);  // the setting the screen made, which also shows the graph
    CL_Frame(40, 0);
    const std::vector<std::string> bars = testRenderer.Matching("StretchPic 639 ");
    Cvar_Set2("timegraph", "0", 1);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0], "StretchPic 639 470 1 10 0 0 0 0 0") << "40 ms a quarter: 10 in a graph of 32";
}

TEST_F(ClScrnTest, TheSaveScreenshotIsTakenInPlayAndRefusedAtOtherSizes) {
    static byte picture[512 * 512 * 4];
    memset(picture, 9, sizeof(picture));
    SCR_SetScreenshot(picture, 256, 256);
    int valid = 1;
    cls.state = CONN_LOADING;
    byte *held = SCR_GetScreenshot(&valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(held[0], 0);
    EXPECT_EQ(held[512 * 512 * 4 - 1], 0);
    EXPECT_TRUE(testRenderer.calls.empty()) << "nothing is captured while loading";

    cls.state = CONN_ACTIVE;
    Key_SetCatcher(KEYCATCHER_CONSOLE);
    SCR_GetScreenshot(&valid);
    EXPECT_EQ(valid, 0) << "nor with the console open";
    Key_SetCatcher(0);
    held = SCR_GetScreenshot(&valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(testRenderer.calls, std::vector<std::string>{"GetScreenShot 512 512"});
    EXPECT_EQ(held[0], 0x7f);

    SCR_SetScreenshot(picture, 512, 512);
    testRenderer.calls.clear();
    held = SCR_GetScreenshot(&valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(held[100], 9);
    EXPECT_TRUE(testRenderer.calls.empty()) << "a valid picture is kept";
    SCR_UnprecacheScreenshot();
    cls.state = CONN_LOADING;
    SCR_GetScreenshot(&valid);
    EXPECT_EQ(valid, 0);
}

}  // namespace
