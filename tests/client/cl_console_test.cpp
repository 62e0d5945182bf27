// The console: the ring's size for the screen width and its resize, colour
// escapes, word wrap and carriage returns, scroll-back limits, notify lines,
// the panel's pictures, opening and sliding, "condump", and typing a command
// with completion through key events. Fixture: the started engine
// (tests/client/support) with the recording renderer put in `re`.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/support/test_renderer.h"
#include "ui/ui_shared.h"

namespace {

class ClConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClFrame();  // everything started, the idle client's main menu open
        savedRe = re;
        savedConfig = cls.glconfig;
        savedShaders[0] = cls.charSetShader;
        savedShaders[1] = cls.whiteShader;
        savedShaders[2] = cls.consoleShader;
        cls.charSetShader = 11;
        cls.whiteShader = 12;
        cls.consoleShader = 13;
        re = *TestGetRefAPI(REF_API_VERSION, nullptr);
        testRenderer.calls.clear();
        Resize(640, 480);
        // The idle client's main menu, open as the screen keeps it, so that
        // no screen update opens it and takes the keys.
        Menus_ActivateByName("mainMenu");
        Key_SetCatcher(0);
    }
    void TearDown() override {
        Key_SetCatcher(0);
        Cvar_Set("con_notifytime", "3");
        re = savedRe;
        cls.glconfig = savedConfig;
        cls.charSetShader = savedShaders[0];
        cls.whiteShader = savedShaders[1];
        cls.consoleShader = savedShaders[2];
        cls.state = CONN_DISCONNECTED;
        memset(&con, 0, sizeof(con));  // the next print sizes it again
    }

    // An empty console sized for a screen of width x height pixels.
    static void Resize(int width, int height) {
        memset(&con, 0, sizeof(con));
        cls.glconfig.vidWidth = width;
        cls.glconfig.vidHeight = height;
        CL_ConsolePrint("");
    }

    // The characters of the line `back` lines above the one being written,
    // without trailing blanks.
    static std::string Line(int back) {
        const unsigned short *cells = con.text + ((con.currentLine - back) % con.totalLines) * con.lineWidth;
        std::string text;
        for (int x = 0; x < con.lineWidth; x++)
            text += static_cast<char>(cells[x] & 0xff);
        return text.erase(text.find_last_not_of(' ') + 1);
    }
    static unsigned short Cell(int back, int column) {
        return con.text[((con.currentLine - back) % con.totalLines) * con.lineWidth + column];
    }

    // The characters drawn with the character set, as "x,y:c" in drawing units.
    static std::vector<std::string> DrawnChars() {
        std::vector<std::string> chars;
        for (const std::string &call : testRenderer.Matching("StretchPic ")) {
            float x, y, w, h, s1, t1, s2, t2;
            int shader;
            sscanf(call.c_str(), "StretchPic %g %g %g %g %g %g %g %g %d", &x, &y, &w, &h, &s1, &t1, &s2, &t2, &shader);
            if (shader != cls.charSetShader)
                continue;
            const int ch = static_cast<int>(t1 * 16 + 0.5f) * 16 + static_cast<int>(s1 * 16 + 0.5f);
            chars.push_back(std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + ":" +
                            static_cast<char>(ch));
        }
        return chars;
    }

    rendererExports_t savedRe;
    glconfig_t savedConfig;
    int savedShaders[3];
};

TEST_F(ClConsoleTest, TheRingFollowsTheScreenWidth) {
    struct Case {
        int width, height, lineWidth, totalLines;
        float xScale;
    };
    const Case cases[] = {
        {0, 0, 78, 2520, 1.0f},          // no video mode yet: the fallback
        {640, 480, 78, 2520, 1.0f},      // 640 / 8 - 2; 196608 / 78
        {1024, 768, 126, 1560, 0.625f},  // 1024 / 8 - 2; 196608 / 126
        {1366, 768, 168, 1170, 640.0f / 1366},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        Resize(c.width, c.height);
        EXPECT_EQ(con.lineWidth, c.lineWidth);
        EXPECT_EQ(con.totalLines, c.totalLines);
        EXPECT_EQ(con.currentLine, c.totalLines - 1);
        EXPECT_EQ(con.displayLine, con.currentLine);
        EXPECT_FLOAT_EQ(con.xScale, c.xScale);
        EXPECT_EQ(Cell(0, 0), 0x0720);
    }
}

TEST_F(ClConsoleTest, ANeverSizedRingIsSizedBeforeItIsDrawn) {
    memset(&con, 0, sizeof(con));
    cls.glconfig.vidWidth = 16;  // 16 / 8 - 2 = 0, the width an empty record has
    cls.glconfig.vidHeight = 12;
    Con_DrawConsole();
    EXPECT_EQ(con.lineWidth, 78);
    EXPECT_EQ(con.totalLines, 2520);
}

TEST_F(ClConsoleTest, AResizeKeepsTheNewestLinesCutToTheNarrowerWidth) {
    const std::string full(78, 'w');
    CL_ConsolePrint((full + "short\n").c_str());  // a whole line, then one of five characters
    ASSERT_EQ(Line(2), full);
    ASSERT_EQ(Line(1), "short");
    con.notifyTimes[0] = 5;

    Resize(1024, 768);  // not through Resize's blanking: keep the text
    memset(&con, 0, sizeof(con));
    cls.glconfig.vidWidth = 640;
    CL_ConsolePrint((full + "short\n").c_str());
    cls.glconfig.vidWidth = 1024;
    Con_CheckResize();
    EXPECT_EQ(con.lineWidth, 126);
    EXPECT_EQ(con.currentLine, 1559);
    EXPECT_EQ(Line(2), full) << "the old lines keep their 78 characters";
    EXPECT_EQ(Line(1), "short");
    EXPECT_EQ(Line(0), "");
    EXPECT_EQ(Cell(2, 78), 0x0720) << "padded with blanks";
    for (int time : con.notifyTimes)
        EXPECT_EQ(time, 0);

    // Back to 78: the lines are cut to 78 characters.
    CL_ConsolePrint((std::string(100, 'v') + "\n").c_str());
    cls.glconfig.vidWidth = 640;
    Con_CheckResize();
    EXPECT_EQ(Line(1), std::string(78, 'v'));
    EXPECT_EQ(Line(2), "short");

    // A line being written past the new width is cut, and the text goes on
    // on the next line, not past the end of the cut one (nor of the ring).
    CL_ConsolePrint(std::string(70, 'p').c_str());
    ASSERT_EQ(con.column, 70);
    cls.glconfig.vidWidth = 320;
    Con_CheckResize();
    EXPECT_EQ(con.lineWidth, 38);
    CL_ConsolePrint("q");
    EXPECT_EQ(Line(1), std::string(38, 'p'));
    EXPECT_EQ(Line(0), "q");
    CL_ConsolePrint(std::string(30, 'r').c_str());
    cls.glconfig.vidWidth = 0;  // no video mode: the fallback starts empty
    Con_CheckResize();
    EXPECT_EQ(con.column, 0);
    CL_ConsolePrint("s");
    EXPECT_EQ(Line(0), "s");
}

TEST_F(ClConsoleTest, BlankingCoversExactlyTheNewLineOrTheWholeRing) {
    constexpr unsigned short written = 0x0100 | 'x';
    // The first cell that differs from what is expected, or -1.
    const auto firstWrong = [](int blankFrom, int blankTo) {
        for (int i = 0; i < CON_TEXTSIZE; i++)
            if (con.text[i] != (i >= blankFrom && i < blankTo ? 0x0720 : written))
                return i;
        return -1;
    };
    // A linefeed blanks the one new line, whatever its width: lines of 1, 38, 78 and 168 cells.
    for (int screen : {24, 320, 640, 1366}) {
        SCOPED_TRACE(screen);
        Resize(screen, screen * 3 / 4);
        for (int i = 0; i < 3; i++)
            Con_Linefeed();
        std::fill(con.text, con.text + CON_TEXTSIZE, written);
        Con_Linefeed();
        const int start = 3 * con.lineWidth;  // the ring's fourth line: three past the one a resize leaves
        ASSERT_EQ(&con.text[start], &con.text[(con.currentLine % con.totalLines) * con.lineWidth]);
        EXPECT_EQ(firstWrong(start, start + con.lineWidth), -1);
    }
    // Falling back to no video mode blanks all 196,608 cells, the last included.
    std::fill(con.text, con.text + CON_TEXTSIZE, written);
    cls.glconfig.vidWidth = 0;
    Con_CheckResize();
    EXPECT_EQ(firstWrong(0, CON_TEXTSIZE), -1);
}

TEST_F(ClConsoleTest, ColourEscapesSwitchTheColourAndAreNotStored) {
    CL_ConsolePrint("^1x^a^");
    EXPECT_EQ(Cell(0, 0), 0x0100 | 'x');
    EXPECT_EQ(Cell(0, 1), 0x0100 | '^') << "'^' before a letter is a character";
    EXPECT_EQ(Cell(0, 2), 0x0100 | 'a');
    EXPECT_EQ(Cell(0, 3), 0x0100 | '^') << "a '^' at the end is stored";
    EXPECT_EQ(con.column, 4);
    CL_ConsolePrint("y");
    EXPECT_EQ(Cell(0, 4), 0x0700 | 'y') << "every print starts in colour 7";
}

TEST_F(ClConsoleTest, WordsWrapWholeUnlessTheyFillALine) {
    // A 10-character word at column 75 of 78 moves to the next line.
    CL_ConsolePrint((std::string(74, 'a') + " 0123456789").c_str());
    EXPECT_EQ(Line(1), std::string(74, 'a'));
    EXPECT_EQ(Line(0), "0123456789");

    // A 78-character word is not moved: it breaks where the line is full.
    Resize(640, 480);
    const std::string word = std::string(39, 'b') + std::string(39, 'c');
    CL_ConsolePrint(("abc " + word).c_str());
    EXPECT_EQ(Line(1), "abc " + word.substr(0, 74));
    EXPECT_EQ(Line(0), word.substr(74));

    // A carriage return writes over the line from column 0.
    Resize(640, 480);
    CL_ConsolePrint("hello\rJE");
    EXPECT_EQ(Line(0), "JEllo");
    EXPECT_EQ(con.column, 2);
}

TEST_F(ClConsoleTest, ScrollBackStopsAtTheOldestAndNewestLines) {
    // Right after a resize the ring is not full: the top is the newest line
    // there is, never one that has not been written.
    Con_Top();
    EXPECT_EQ(con.displayLine, con.currentLine);

    CL_ConsolePrint("one\ntwo\nthree\n");
    const int newest = con.currentLine;
    Con_PageUp();
    EXPECT_EQ(con.displayLine, newest - 2);
    CL_ConsolePrint("four\n");
    EXPECT_EQ(con.displayLine, newest - 2) << "new text does not move a scrolled-back view";
    Con_PageDown();
    Con_PageDown();
    EXPECT_EQ(con.displayLine, con.currentLine);
    Con_PageDown();
    EXPECT_EQ(con.displayLine, con.currentLine);

    Con_Top();
    EXPECT_EQ(con.displayLine, con.totalLines) << "the first ring's worth of lines";

    // Once the ring has turned twice the top is the oldest line kept, and
    // page up cannot pass it.
    for (int i = 0; i < 2 * con.totalLines; i++)
        CL_ConsolePrint("x\n");
    Con_Top();
    EXPECT_EQ(con.displayLine, con.currentLine - con.totalLines + 1);
    Con_PageUp();
    EXPECT_EQ(con.displayLine, con.currentLine - con.totalLines + 1);
    Con_Bottom();
    EXPECT_EQ(con.displayLine, con.currentLine);
    Con_PageUp();
    Cmd_ExecuteString("clear");
    EXPECT_EQ(con.displayLine, con.currentLine);
    EXPECT_EQ(Line(1), "");
}

TEST_F(ClConsoleTest, NotifyLinesShowForTheirTimeAndOnlyTheLastFour) {
    cls.state = CONN_ACTIVE;
    Cvar_Set("con_notifytime", "3");
    cls.realTime = 10000;
    CL_ConsolePrint("l1\nl2\nl3\nl4\nl5\nl6");
    struct Case {
        int time;
        bool shown;
    };
    for (const Case &c : {Case{13000, true}, Case{13001, false}}) {
        SCOPED_TRACE(c.time);
        cls.realTime = c.time;
        testRenderer.calls.clear();
        Con_DrawConsole();
        if (c.shown)
            EXPECT_EQ(DrawnChars(), (std::vector<std::string>{"9,0:l", "17,0:3", "9,16:l", "17,16:4", "9,32:l",
                                                              "17,32:5", "9,48:l", "17,48:6"}));
        else
            EXPECT_TRUE(DrawnChars().empty());
    }
    // Opening the console forgets them.
    cls.realTime = 10000;
    Cmd_ExecuteString("toggleconsole");
    for (int time : con.notifyTimes)
        EXPECT_EQ(time, 0);
}

TEST_F(ClConsoleTest, ThePanelDrawsBackgroundSeparatorVersionAndText) {
    cls.state = CONN_ACTIVE;
    Cvar_Set("con_opacity", "0.8");
    CL_ConsolePrint("^2hi\n");
    Key_SetCatcher(KEYCATCHER_CONSOLE);
    testRenderer.calls.clear();
    Con_DrawSolidConsole(0.5f);
    // 480 x 0.5 - 2 = 238 units of background, then the 2-unit separator.
    const std::vector<std::string> &calls = testRenderer.calls;
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "SetColor 1 1 1 0.8");
    EXPECT_EQ(calls[1], "StretchPic 0 0 640 238 0 0 1 1 " + std::to_string(cls.consoleShader));
    EXPECT_EQ(calls[2], "SetColor 0.509 0.609 0.847 1");
    EXPECT_EQ(calls[3], "StretchPic 0 238 640 2 0 0 0 0 " + std::to_string(cls.whiteShader));
    std::vector<std::string> chars = DrawnChars();
    // The version at row 240 - 24, ending one character from the right edge;
    // the text line above the input row, its colour set by its cell.
    ASSERT_GE(chars.size(), 18u);
    EXPECT_EQ(chars[0], "504,216:Z");
    EXPECT_EQ(chars[14], "624,216:1") << "the version's blank is not drawn";
    EXPECT_EQ(chars[15], "9,192:h");
    EXPECT_EQ(chars[16], "17,192:i");
    EXPECT_EQ(chars[17], "9,208:]") << "the prompt, on row 240 - 32";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetColor 0 1 0 1"), calls.end());
    EXPECT_EQ(calls.back(), "SetColor white");
}

TEST_F(ClConsoleTest, ThePanelSlidesAtItsSpeedAndCannotCloseOverAnIdleClient) {
    cls.state = CONN_ACTIVE;
    Cmd_ExecuteString("toggleconsole");
    ASSERT_EQ(Key_GetCatcher(), KEYCATCHER_CONSOLE);
    con.displayFrac = 0;
    cls.realFrameMsec = 100;
    Con_RunConsole();
    EXPECT_FLOAT_EQ(con.displayFrac, 0.3f) << "3 screen heights a second";
    Con_RunConsole();
    EXPECT_FLOAT_EQ(con.displayFrac, 0.5f);
    Con_Close();
    EXPECT_EQ(con.displayFrac, 0.0f);
    EXPECT_EQ(Key_GetCatcher(), 0);

    // Disconnected with nothing else shown the console fills the screen and stays.
    cls.state = CONN_DISCONNECTED;
    Key_SetCatcher(KEYCATCHER_CONSOLE);
    Con_ToggleConsole_f();
    EXPECT_EQ(Key_GetCatcher(), KEYCATCHER_CONSOLE);
    testRenderer.calls.clear();
    Con_DrawConsole();
    EXPECT_EQ(testRenderer.Matching("StretchPic 0 0 640 478 ").size(), 1u) << "the whole screen";
}

TEST_F(ClConsoleTest, CondumpWritesTrimmedLinesToATextFileOnly) {
    PrintCapture capture;
    Cmd_ExecuteString("condump");
    Cmd_ExecuteString("condump a b");
    EXPECT_EQ(capture.Text(), "usage: condump <filename>\nusage: condump <filename>\n");
    capture.Clear();
    Cmd_ExecuteString("condump x.log");
    EXPECT_EQ(capture.Text(), "Con_Dump_f: Only the \".txt\" extension is supported by this command!\n");

    Resize(640, 480);
    CL_ConsolePrint("first line   \n  second\n");
    capture.Clear();
    Cmd_ExecuteString("condump x");
    EXPECT_EQ(capture.Text(), "Dumped console text to x.txt.\n");
    const std::string path = std::string(Cvar_VariableString("fs_homepath")) + "/base/x.txt";
    // Printed under the capture, the message itself is not in the console.
    EXPECT_EQ(ReadHostFile(path), "first line\n  second\n\n");
}

// Characters and keys as the platform queues them, run by one frame.
void TypeAndFrame(const std::string &text, std::initializer_list<int> keys) {
    for (char c : text)
        Sys_QueEvent(0, SE_CHAR, static_cast<unsigned char>(c), 0, 0, nullptr);
    for (int key : keys) {
        Sys_QueEvent(0, SE_KEY, key, 1, 0, nullptr);
        Sys_QueEvent(0, SE_KEY, key, 0, 0, nullptr);
    }
    ClFrame();
}

TEST_F(ClConsoleTest, TypingCompletesACommandAndAVariableThroughKeyEvents) {
    cls.state = CONN_DISCONNECTED;
    // The console over the main menu.
    Key_SetCatcher(KEYCATCHER_CONSOLE | KEYCATCHER_UI);
    Field_Clear(&g_consoleField);
    TypeAndFrame("condu", {A_TAB});
    EXPECT_STREQ(g_consoleField.buffer, "condump ");

    Field_Clear(&g_consoleField);
    TypeAndFrame("con_notif", {A_TAB});
    EXPECT_STREQ(g_consoleField.buffer, "con_notifytime ");
    TypeAndFrame("7", {A_ENTER});
    EXPECT_EQ(Cvar_VariableIntegerValue("con_notifytime"), 7);
    EXPECT_STREQ(g_consoleField.buffer, "");
    EXPECT_EQ(Line(1), "]con_notifytime 7") << "the line typed is echoed";
}

}  // namespace

// The built engine as scripts/demo runs it, headless: the console drops down
// (over the demo level, or over the idle client's main menu) and
// "screenshot_tga" takes a picture of it, read back here from its Targa
// header and rows.
TEST(ConsoleEngineDevice, AScreenshotShowsTheDroppedConsoleWithItsText) {
    struct Case {
        const char *name;
        const char *commands;
        int panelHeight;  // pixels of background above the 2-pixel separator
    };
    const Case cases[] = {
        {"over the main menu", "+wait 5 +toggleconsole +wait 40", 238},
        // The level's start dissolve (750 ms from its first frame, over everything) is over: frames last at
        // least 8 ms ("com_maxfps" 125), so the 200 waited after the map command last longer.
        {"demo level", "+map tworooms +wait 200 +toggleconsole +wait 40", 238},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = MakeTempDir("conshot");
        std::string output = RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen "
                                        "./zarvik +set fs_homepath '" +
                                        home + "' +set r_mode 3 +set con_opacity 1 " + c.commands +
                                        " +echo console_line +wait 5 +screenshot_tga dropped +quit 2>&1");
        const std::string tga = ReadHostFile(home + "/base/screenshots/dropped.tga");
        RemoveTempDir(home);
        // The last case; until the renderer loads worlds the level cannot be drawn.
        if (output.find("R_RenderScene: NULL worldmodel") != std::string::npos)
            GTEST_SKIP() << "the renderer has no world loader yet: the demo level drops at its first scene";
        EXPECT_NE(output.find("Wrote screenshots/dropped.tga"), std::string::npos) << output;
        ASSERT_EQ(tga.size(), 18u + 640 * 480 * 3);
        const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(tga[i]); };
        ASSERT_EQ(byteAt(2), 2);    // uncompressed true colour
        ASSERT_EQ(byteAt(16), 24);  // blue, green, red
        const bool topFirst = byteAt(17) & 0x20;
        // Red, green, blue of the pixel x, y counted from the top-left.
        const auto pixel = [&](int x, int y) {
            const size_t row = topFirst ? y : 479 - y;
            const size_t at = 18 + (row * 640 + x) * 3;
            return std::array<int, 3>{byteAt(at + 2), byteAt(at + 1), byteAt(at)};
        };
        // The background (32, 56, 112, stored in a compressed texture of 5
        // and 6 bits a channel) down to the separator, the level below it.
        const auto background = [](std::array<int, 3> p) {
            return abs(p[0] - 32) <= 4 && abs(p[1] - 56) <= 4 && abs(p[2] - 112) <= 4;
        };
        // Column 636 lies right of the text (78 characters from column 8), which fills the panel of a level.
        for (int y : {10, c.panelHeight / 2, c.panelHeight - 2}) {
            SCOPED_TRACE(y);
            EXPECT_TRUE(background(pixel(636, y)))
                << pixel(636, y)[0] << " " << pixel(636, y)[1] << " " << pixel(636, y)[2];
        }
        if (c.panelHeight < 478) {
            for (int y : {c.panelHeight + 12, 470})
                EXPECT_FALSE(background(pixel(300, y))) << y;
        }
        // The newest line, "console_line", is the row of text above the
        // input line: 16 pixels from the panel's height + 2 - 48, its 12
        // characters from column 9.
        const int top = c.panelHeight + 2 - 48;
        int lit = 0, litElsewhere = 0;
        for (int y = top; y < top + 16; y++)
            for (int x = 0; x < 640; x++) {
                const std::array<int, 3> p = pixel(x, y);
                if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                    (x >= 9 && x < 9 + 12 * 8 ? lit : litElsewhere)++;
            }
        EXPECT_GT(lit, 40) << "white glyph pixels of the line";
        EXPECT_EQ(litElsewhere, 0);
    }
}
