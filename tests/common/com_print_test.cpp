// Errors at their three levels (drop, disconnect, fatal), bursts and errors
// while handling one, the cut of long messages, colours, developer prints and
// redirection. Fixture: the menu UI's service table and the cinematics, which
// record the shutdown order, the save code's load flag, the console's
// ring read back as text, and a test clock; fatal paths run as death tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/cl_local.h"
#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "server/server.h"
#include "ui/ui_local.h"

namespace {

// What the menu UI is asked to do, as "name: argument". The running client
// shows its steps through it: a disconnect releases the menus first. When the
// client releases them the server's state is noted too, so the order of the
// two shutdowns shows (in a death test's child the client's shutdown banners
// show it).
std::vector<std::string> calls;
bool callsToStderr;  // in a death test's child the calls go to stderr as they happen
std::string ServerState() { return "server running: " + std::to_string(Cvar_VariableIntegerValue("sv_running")); }

void Note(const std::string &text) {
    if (callsToStderr)
        fprintf(stderr, "%s\n", text.c_str());
    else
        calls.push_back(text);
}

// The menu UI's services for its release: it lets go of the keys through
// the key catcher, which notes the call.
void SetMenuServices() {
    memset(&ui, 0, sizeof(ui));
    ui.SG_GameAllowedToSaveHere = [](int) { return 1; };
    ui.Key_GetCatcher = Key_GetCatcher;
    ui.Key_SetCatcher = [](int catchers) {
        Note(ServerState());
        Note("menu UI released: catcher " + std::to_string(catchers & KEYCATCHER_UI));
        Key_SetCatcher(catchers);
    };
    ui.Key_ClearStates = [] {};
    ui.Cvar_Set = Cvar_Set;
}

// What reached the console since ConsoleReset, read back from its ring:
// lines joined by "\n" without their trailing blanks, and a colour escape
// wherever the colour changes (each line starts in colour 7).
std::string ConsoleText() {
    std::string text;
    if (!con.initialized)
        return text;
    bool printed = false;
    for (int line = con.currentLine - con.totalLines + 1; line <= con.currentLine; line++) {
        const unsigned short *cells = con.text + (line % con.totalLines) * con.lineWidth;
        int length = con.lineWidth;
        while (length > 0 && (cells[length - 1] & 0xff) == ' ')
            length--;
        if (!printed && !length)
            continue;  // the blank lines of the empty ring
        printed = true;
        int color = 7;
        for (int x = 0; x < length; x++) {
            if ((cells[x] >> 8) != color) {
                color = cells[x] >> 8;
                text += "^" + std::to_string(color);
            }
            text += static_cast<char>(cells[x] & 0xff);
        }
        if (line < con.currentLine)
            text += "\n";
    }
    return text;
}
void ConsoleReset() { memset(&con, 0, sizeof(con)); }

// Without line ends and blanks: a long text as the console wraps it.
std::string Squeezed(std::string text) {
    std::erase(text, '\n');
    std::erase(text, ' ');
    return text;
}

int now;
int TestClock() { return now; }

// The client's shutdown in a death test's child, where its banners print too.
const std::string shutdown = "----- CL_Shutdown -----\n-----------------------\n";

class ComPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartQuietTime();
        Sys_SetMillisecondsSource(TestClock);
        calls.clear();
        // A running server without a level: an error must shut it down.
        Cvar_Get("sv_running", "0", CVAR_ROM);
        Cvar_Set("sv_running", "1");
        Cvar_Get("cl_running", "0", CVAR_ROM);
        Cvar_Set("cl_running", "1");
        callsToStderr = false;
        SetMenuServices();
        ConsoleReset();
    }
    void TearDown() override {
        memset(&ui, 0, sizeof(ui));
        Sys_SetMillisecondsSource(nullptr);
        com_errorEntered = 0;
    }

    // In a death test's child: calls to stderr, standard output onto stderr.
    static void ReportToStderr() {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        callsToStderr = true;
    }

    // Moves the clock far past every earlier error, so that no run of errors
    // carries over; times of a run are counted from base.
    void StartQuietTime() {
        static int epoch;
        epoch += 1000000;
        base = epoch;
        now = base;
    }

    int base = 0;
};

// Raises an error and handles it as the frame loop does; returns the code
// that was thrown.
int RaiseAndCatch(int code, const char *text) {
    try {
        Com_Error(code, "%s", text);
    } catch (const comThrownError_t &thrown) {
        Com_CatchError(thrown.code);
        return thrown.code;
    }
}

TEST_F(ComPrintTest, DropShutsTheLevelDownPrintsTheBannerAndKeepsTheMessage) {
    static byte picture[512 * 512 * 4];
    SCR_SetScreenshot(picture, 512, 512);
    cls.uiStarted = 1;
    *get_gbAlreadyDoingLoad() = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RaiseAndCatch(ERR_DROP, "bad lump"), ERR_DROP);
    std::string out = testing::internal::GetCapturedStdout();

    const std::string banner = "********************\nERROR: bad lump\n********************\n";
    std::vector<std::string> expected = {
        "server running: 0",
        "menu UI released: catcher 0",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(*get_gbAlreadyDoingLoad(), 0) << "the save code has shut down";
    EXPECT_EQ(out, banner.substr(1));  // standard output skips a leading "*"
    int valid = 1;
    SCR_GetScreenshot(&valid);
    EXPECT_EQ(valid, 0) << "the kept screenshot is forgotten";
    EXPECT_EQ(cls.uiStarted, 0) << "the memory flush shuts the menu UI down";

    EXPECT_STREQ(com_errorMessage, "bad lump");
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "bad lump");
    ASSERT_NE(Cvar_FindVar("com_errorMessage"), nullptr);
    EXPECT_TRUE(Cvar_FindVar("com_errorMessage")->flags & CVAR_ROM);
    EXPECT_EQ(com_errorEntered, 0);

    // The engine carries on: the next error is handled like the first.
    now += 1000;
    calls.clear();
    Cvar_Set("sv_running", "1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RaiseAndCatch(ERR_DROP, "again"), ERR_DROP);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, std::vector<std::string>()) << "the menu UI is not running any more";
}

TEST_F(ComPrintTest, DisconnectPrintsNoBannerAndLeavesTheErrorVariableAlone) {
    testing::internal::CaptureStdout();
    RaiseAndCatch(ERR_DROP, "earlier drop");
    testing::internal::GetCapturedStdout();
    now += 1000;
    calls.clear();
    Cvar_Set("sv_running", "1");
    cls.uiStarted = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RaiseAndCatch(ERR_DISCONNECT, "server went away"), ERR_DISCONNECT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    std::vector<std::string> expected = {
        "server running: 0",
        "menu UI released: catcher 0",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(cls.uiStarted, 0);
    EXPECT_STREQ(com_errorMessage, "server went away");
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "earlier drop");
    EXPECT_EQ(com_errorEntered, 0);
}

TEST_F(ComPrintTest, CatchingAnUnknownCodeDoesNothing) {
    com_errorEntered = 1;
    Com_CatchError(5);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(com_errorEntered, 1);
}

TEST_F(ComPrintTest, FatalErrorsShutEverythingDownAndExitWithStatus3) {
    struct Case {
        const char *name;
        int code;
        bool buildScript;
    };
    const Case cases[] = {
        {"fatal", ERR_FATAL, false},
        {"unknown code", 7, false},
        {"drop while building", ERR_DROP, true},
        {"disconnect while building", ERR_DISCONNECT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ReportToStderr();
                if (c.buildScript)
                    Cvar_Get("com_buildScript", "1", 0);
                RaiseAndCatch(c.code, "it broke");
            },
            ::testing::ExitedWithCode(3), shutdown + "it broke$");
    }
}

TEST_F(ComPrintTest, AQuickRunOfErrorsEndsTheProcess) {
    struct Case {
        const char *name;
        int code;
        std::vector<int> times;  // ms after the start of the run; the last one is fatal
    };
    const Case cases[] = {
        {"five drops within 200 ms", ERR_DROP, {0, 50, 100, 150, 199}},
        {"a gap of exactly 100 ms starts a new run", ERR_DROP, {0, 50, 150, 160, 170, 180, 190}},
        {"disconnects count too", ERR_DISCONNECT, {0, 10, 20, 30, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string last = "error " + std::to_string(c.times.size());
        EXPECT_EXIT(
            {
                ReportToStderr();
                for (size_t i = 0; i < c.times.size(); i++) {
                    now = base + c.times[i];
                    RaiseAndCatch(c.code, ("error " + std::to_string(i + 1)).c_str());
                }
                fprintf(stderr, "survived\n");
                exit(0);
            },
            ::testing::ExitedWithCode(3), shutdown + last + "$");
    }

    // One error fewer than each run above ends nothing.
    testing::internal::CaptureStdout();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartQuietTime();
        for (size_t i = 0; i + 1 < c.times.size(); i++) {
            now = base + c.times[i];
            EXPECT_EQ(RaiseAndCatch(c.code, "not yet"), c.code);
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(ComPrintTest, AnErrorWhileHandlingAnotherEndsWithTheFirstText) {
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            re.Shutdown = [](int, int) { Com_Error(ERR_DROP, "second"); };  // inside the client's shutdown
            Com_Error(ERR_FATAL, "first");
        },
        ::testing::ExitedWithCode(3), "----- CL_Shutdown -----\nrecursive error after: first$");
}

TEST_F(ComPrintTest, LongMessagesAreCutAt4095Characters) {
    std::string text(5000, 'x');
    testing::internal::CaptureStdout();
    RaiseAndCatch(ERR_DROP, text.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(com_errorMessage), text.substr(0, 4095));
    EXPECT_EQ(std::string(Cvar_VariableString("com_errorMessage")), text.substr(0, 4095));

    // The banner around it is one print, cut the same way.
    EXPECT_EQ(Squeezed(ConsoleText()), Squeezed(("********************\nERROR: " + text).substr(0, 4095)));

    ConsoleReset();
    testing::internal::CaptureStdout();
    Com_Printf("%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text.substr(0, 4095));
    EXPECT_EQ(Squeezed(ConsoleText()), text.substr(0, 4095));
}

TEST_F(ComPrintTest, PrintsKeepColoursForTheConsoleOnly) {
    testing::internal::CaptureStdout();
    Com_Printf("^1red ^^37text %d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "red text 5\n");
    EXPECT_EQ(ConsoleText(), "^1red ^^37text 5\n");
}

TEST_F(ComPrintTest, DeveloperPrintsOnlyWhileDeveloperIsSet) {
    Cvar_Get("developer", "0", 0);
    testing::internal::CaptureStdout();
    Com_DPrintf("hidden %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ConsoleText(), "");

    Cvar_Set("developer", "1");
    testing::internal::CaptureStdout();
    Com_DPrintf("shown %d\n", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 2\n");
    EXPECT_EQ(ConsoleText(), "shown 2\n");
    Cvar_Set("developer", "0");
}

std::vector<std::string> flushed;
void FlushRedirect(char *buffer) { flushed.emplace_back(buffer); }

TEST_F(ComPrintTest, RedirectCollectsPrintsAndFlushesWhenFull) {
    flushed.clear();
    char buffer[16];
    Com_BeginRedirect(buffer, sizeof(buffer), FlushRedirect);
    testing::internal::CaptureStdout();
    Com_Printf("hello ");
    Com_Printf("world ");  // 12 characters: still fits the 15 of the buffer
    EXPECT_STREQ(buffer, "hello world ");
    Com_Printf("again");                // 17 would not fit: the buffer goes first
    Com_Printf("0123456789abcdefXYZ");  // longer than the buffer: keeps what fits
    Com_EndRedirect();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_EQ(flushed, (std::vector<std::string>{"hello world ", "again", "0123456789abcde"}));

    // Ended: prints reach the console again and nothing more is flushed.
    Com_Printf("after\n");
    EXPECT_EQ(ConsoleText(), "after\n");
    EXPECT_EQ(flushed.size(), 3u);
}

TEST_F(ComPrintTest, RedirectNeedsBufferSizeAndFlush) {
    flushed.clear();
    char buffer[16] = "untouched";
    Com_BeginRedirect(buffer, sizeof(buffer), nullptr);
    Com_BeginRedirect(buffer, 0, FlushRedirect);
    Com_BeginRedirect(nullptr, sizeof(buffer), FlushRedirect);
    Com_Printf("direct\n");
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ConsoleText(), "direct\n");
    Com_EndRedirect();
    EXPECT_TRUE(flushed.empty());
}

}  // namespace
