// Start-up: the command line cut into console lines and its "set" lines, the
// order of the start-up steps, safe mode and the opening cinematic, frame
// times, the configuration autosave, the timing report and the built engine
// run on its demo data. Fixture: the shared scratch game directory and file
// tree, a menu list of one main menu, the recording renderer, and the
// built executable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "server/server.h"
#include "tests/common/support/command_support.h"
#include "tests/common/support/fs_fixture.h"
#include "tests/support/test_renderer.h"
#include "ui/ui_local.h"

namespace {

// --- Console lines, in this process ------------------------------------------------

std::vector<std::string> ConsoleLines() {
    // Strings are copied out, so a list taken here can still be compared after the command line's
    // buffer is gone.
    std::vector<std::string> lines;
    for (int i = 0; i < com_numConsoleLines; i++)
        lines.push_back(com_consoleLines[i]);
    return lines;
}

// The command line must outlive its console lines, which point into it; the
// file system's start in later tests reads them.
struct CommandLine {
    // The text is copied because the lines are cut inside the buffer itself, where a string
    // literal could not be changed.
    explicit CommandLine(const std::string &text) : buffer(text.begin(), text.end()) {
        // The copied range leaves out the terminator. It has to be added before parsing: growing
        // the vector afterwards could move its storage and leave the console lines pointing at
        // freed memory.
        buffer.push_back(0);
        Com_ParseCommandLine(buffer.data());
    }
    // Runs before the buffer is freed, so the count drops to zero while the pointers still hold.
    ~CommandLine() { com_numConsoleLines = 0; }
    std::vector<char> buffer;
};

TEST(ComCommandLine, CutsAtPlusOutsideQuotesAndAtLineBreaks) {
    struct Case {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"+set developer 1 +map x", {"", "set developer 1 ", "map x"}},
        {"", {""}},
        {"+set name \"a+b\" +quit", {"", "set name \"a+b\" ", "quit"}},
        {"+echo \"one\ntwo\" +quit", {"", "echo \"one", "two\" ", "quit"}},
        {"+a\r+b", {"", "a", "", "b"}},
        {"map x", {"map x"}},
    };
    for (const Case &c : cases) {
        // Made anew for each case; its destructor resets the line count before the next one is
        // parsed.
        CommandLine line(c.text);
        EXPECT_EQ(ConsoleLines(), c.lines) << c.text;
    }
}

TEST(ComCommandLine, A33rdLineStaysInLine32) {
    std::string text;
    for (int i = 1; i <= 33; i++)
        text += "+c" + std::to_string(i) + " ";
    CommandLine line(text);
    // Stops the test when the count differs, because the next checks index up to 31 without a
    // bounds check.
    ASSERT_EQ(com_numConsoleLines, MAX_CONSOLE_LINES);
    EXPECT_EQ(ConsoleLines()[30], "c30 ");
    EXPECT_EQ(ConsoleLines()[31], "c31 +c32 +c33 ");
}

TEST(ComCommandLine, SetLinesCreateOrSetVariables) {
    CommandLine line("+set com_t_new 1 +seta com_t_archived 2 +sets com_t_s 3 +set com_t_match 4 +set com_t_empty");
    // With a name, only the lines for that variable are applied, so com_t_new does not exist yet.
    // With null, further down, the lines for all names are.
    Com_StartupVariable("com_t_match");
    EXPECT_STREQ(Cvar_VariableString("com_t_match"), "4");
    EXPECT_EQ(Cvar_FindVar("com_t_new"), nullptr);

    Com_StartupVariable(nullptr);
    ASSERT_NE(Cvar_FindVar("com_t_new"), nullptr);
    EXPECT_STREQ(Cvar_VariableString("com_t_new"), "1");
    // A variable that exists only because of the command line carries the user-created flag.
    EXPECT_NE(Cvar_Flags("com_t_new") & CVAR_USER_CREATED, 0);
    // A "set" line without a value still creates the variable, with an empty text.
    EXPECT_STREQ(Cvar_VariableString("com_t_empty"), "");
    EXPECT_EQ(Cvar_FindVar("com_t_archived"), nullptr);  // only "set" lines apply here
    EXPECT_EQ(Cvar_FindVar("com_t_s"), nullptr);

    // An existing variable is set as the user would set it: protections hold.
    Cvar_Get("com_t_rom", "fixed", CVAR_ROM);
    // Replaces the console lines of the first command line, whose buffer stays alive but is no
    // longer read.
    CommandLine again("+set com_t_rom changed +set com_t_new 5");
    {
        // Keeps whatever the refused change prints out of the test's output; the block ends the
        // capture before the checks.
        PrintCapture quiet;
        Com_StartupVariable(nullptr);
    }
    EXPECT_STREQ(Cvar_VariableString("com_t_rom"), "fixed");
    EXPECT_STREQ(Cvar_VariableString("com_t_new"), "5");
}

// The first word must match as a whole, in either case: "safety" and the argument of "map safe" do
// not count. The search ends at the first match, so in "+cvar_restart +safe" the later line stays.
// The matched line is emptied and not removed, which keeps the other lines at their indices and
// stops it from being run as a command.
TEST(ComCommandLine, SafeModeEmptiesItsLine) {
    struct Case {
        const char *text;
        int safe;
        std::vector<std::string> lines;
    } cases[] = {
        {"+safe +map x", 1, {"", "", "map x"}},
        {"+SAFE", 1, {"", ""}},
        {"+cvar_restart +safe", 1, {"", "", "safe"}},
        {"+safety +map safe", 0, {"", "safety ", "map safe"}},
    };
    for (const Case &c : cases) {
        CommandLine line(c.text);
        EXPECT_EQ(Com_SafeMode(), c.safe) << c.text;
        EXPECT_EQ(ConsoleLines(), c.lines) << c.text;
    }
}

// Commands are plain functions that capture nothing, so the recorder and the tests share this
// list. A test clears it before the run it wants to look at.
std::vector<std::string> &Recorded() {
    static std::vector<std::string> lines;
    return lines;
}

// Stores the whole command text, arguments and trailing blanks included, such as "map a ".
void Record_f() { Recorded().push_back(Cmd_Cmd()); }

TEST(ComCommandLine, StartupCommandsAreQueuedInOrder) {
    // Only these three names record; other queued commands, such as "seta", leave no entry in the
    // list.
    for (const char *name : {"map", "cinematic", "setx"})
        Cmd_AddCommand(name, Record_f);
    struct Case {
        const char *text;
        int added;
        std::vector<std::string> run;
    } cases[] = {
        {"+set com_t_logo 0 +map foo", 1, {"map foo"}}, {"+set com_t_logo 1", 0, {}}, {"", 0, {}},
        {"+seta com_t_logo 1 +setx y", 0, {"setx y"}},  // every word starting "set" is a set line
        {"map a +map b", 1, {"map a ", "map b"}},
    };
    // The result is a flag and not a count: two map lines still give 1. It tells whether some line
    // starts with a word other than "set...", yet such set lines may be queued too: "+setx y"
    // gives 0 and still runs. Text before the first plus counts as a line, as "map a " shows.
    for (const Case &c : cases) {
        CommandLine line(c.text);
        Recorded().clear();
        EXPECT_EQ(Com_AddStartupCommands(), c.added) << c.text;
        // Adding only queues the commands; they reach the recorder when the buffer is executed
        // here.
        Cbuf_Execute();
        EXPECT_EQ(Recorded(), c.run) << c.text;
    }
    // The command table is shared by the tests of this process, so the names are taken out again.
    for (const char *name : {"map", "cinematic", "setx"})
        Cmd_RemoveCommand(name);
}

// --- Level memory ---------------------------------------------------------------------

int rendererClears;
// Taken inside the callback, since a measurement after Hunk_Clear returns could not tell whether
// the memory was freed before or after the call.
int levelBytesAtClear;
void CountRendererClear() {
    rendererClears++;
    levelBytesAtClear = Z_MemSize(TAG_HUNKALLOC);
}

TEST(ComLevelMemory, ClearingItClearsTheRenderersRecordOnceTheRendererIsLoaded) {
    // The whole export table is kept and put back at the end, so later tests don't call the
    // counter.
    const rendererExports_t saved = re;
    re.ClearStuffToStopKrael2CrashingThings = nullptr;
    Z_Malloc(64, TAG_HUNKALLOC, 1);
    Hunk_Clear();  // before the client has loaded the renderer: nothing to call
    EXPECT_EQ(Z_MemSize(TAG_HUNKALLOC), 0);

    re.ClearStuffToStopKrael2CrashingThings = CountRendererClear;
    rendererClears = 0;
    // No byte count is negative, so -1 would show that the callback never ran.
    levelBytesAtClear = -1;
    Z_Malloc(64, TAG_HUNKALLOC, 1);
    // Clearing to the mark must not call the renderer, so the count stays 0 here, and the 1
    // further down comes from Hunk_Clear alone.
    Hunk_ClearToMark();
    EXPECT_EQ(rendererClears, 0) << "the renderer's own clear of its level memory";
    Z_Malloc(64, TAG_HUNKALLOC, 1);
    Hunk_Clear();
    EXPECT_EQ(rendererClears, 1);
    EXPECT_EQ(levelBytesAtClear, 0) << "after the memory is freed";
    re = saved;
}

// --- A started engine, in a child process ------------------------------------------

int g_clock;
// Milliseconds added per reading. Tests raise it inside the child process, so the change ends with
// that child.
int g_clockStep = 1;
// Time moves only when it is read, so waiting loops end without real delay and frame times depend
// on the number of readings, not on the machine's speed.
int Clock() { return g_clock += g_clockStep; }

// In the child: a failed check prints what failed and ends it with status 1.
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "CHECK FAILED at line %d: %s\n", __LINE__, #condition); \
            fflush(stderr);                                                         \
            _exit(1);                                                               \
        }                                                                           \
    } while (0)
// Each argument is evaluated once and copied into a string, so it may have side effects but must
// not be a null pointer.
#define CHECK_TEXT(actual, expected)                                                                              \
    do {                                                                                                          \
        std::string a_ = (actual), e_ = (expected);                                                               \
        if (a_ != e_) {                                                                                           \
            fprintf(stderr, "CHECK FAILED at line %d:\n  actual: [%s]\n  expected: [%s]\n", __LINE__, a_.c_str(), \
                    e_.c_str());                                                                                  \
            fflush(stderr);                                                                                       \
            _exit(1);                                                                                             \
        }                                                                                                         \
    } while (0)

// The brackets keep the item borders visible: {"a b"} gives "[a b]" and {"a", "b"} gives "[a][b]",
// which plain joining could confuse.
std::string Joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items)
        text += "[" + item + "]";
    return text;
}
// Variadic because the commas between the expected items would otherwise split them into separate
// macro arguments.
#define CHECK_LIST(actual, ...) CHECK_TEXT(Joined(actual), Joined(std::vector<std::string>{__VA_ARGS__}))

// Bodies run in a child process must use the CHECK macros: a failed EXPECT there would only be
// noted in the child, which would still end with status 0 and pass. The directory tree is on disk
// and belongs to the parent, so it carries over from one child to the next within a test.
class ComStartTest : public ::testing::Test {
protected:
    std::string root, base, home;

    void SetUp() override {
        root = MakeTempDir("fs");
        base = root + "/install";
        home = root + "/home";
        // Start-up ends with an error when this file is missing. The variable it sets shows later
        // that it was run.
        WriteHostFile(Base("default.cfg"), "set ran_default 1\n");
        WriteHostFile(Base("strip/CON_TEXT.sp"), "VERSION 1\nID 1\nREFERENCE CON_TEXT\n");
        WriteHostFile(Base("strip/KEYNAMES.sp"), "VERSION 1\nID 3\nREFERENCE KEYNAMES\n");
        // The menu UI's list and its main menu, which the first frame opens.
        WriteHostFile(Base("ui/menus.txt"), "loadmenu { ui/main.menu }\n");
        WriteHostFile(Base("ui/main.menu"), "menudef { name mainMenu fullScreen 1 rect 0 0 640 480 }\n");
    }
    // Also removes what the children wrote, since their home directory lies under the same root.
    void TearDown() override { RemoveTempDir(root); }
    std::string Base(const std::string &rel) const { return base + "/base/" + rel; }
    // Files that the engine writes, and the player's configuration, are looked for here; the
    // installed data lies under Base.
    std::string Home(const std::string &rel) const { return home + "/base/" + rel; }

    // Starts the engine on the scratch tree with the command line after the
    // path settings, then runs body; the child ends with status 0 when every
    // check of the body held.
    void InStartedEngine(const std::string &commandLine, const std::function<void()> &body) {
        // The path settings are "set" lines, so they take effect during start-up, before
        // configuration files are looked for.
        std::string text =
            "+set fs_basepath " + base + " +set fs_homepath " + home + " +set fs_cdpath \"\" " + commandLine;
        // The engine starts in a process of its own, so its global state never reaches the test
        // process and one test can start it several times afresh. Renderer and clock are replaced
        // before Com_Init. The vector with the command line lives until the child ends, because
        // the console lines point into it while body runs.
        EXPECT_EXIT(
            {
                PrintToStderr();
                setenv("SDL_AUDIODRIVER", "dummy", 0);  // the client's first frame starts the sound system
                cl_getRefAPI = TestGetRefAPI;           // and a renderer that needs no display
                g_clock = 1000;
                Sys_SetMillisecondsSource(Clock);
                std::vector<char> line(text.begin(), text.end());
                line.push_back(0);
                Recorded().clear();
                Com_Init(line.data());
                body();
                fflush(stdout);
                fflush(stderr);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
};

TEST_F(ComStartTest, StartUpRunsItsStepsInOrder) {
    // The configuration sets both variables to 5 and the command line to 1, so the value seen
    // tells which of the two ran last.
    WriteHostFile(Home("zarvio_sp.cfg"), "set ran_zarvio 1\nseta r_foo 5\nseta r_bar 5\n");
    WriteHostFile(Home("autoexec_sp.cfg"), "set ran_autoexec 1\n");
    InStartedEngine("+set r_foo 1 +seta r_bar 1", [] {
        CHECK_TEXT(Cvar_VariableString("ran_default"), "1");
        CHECK_TEXT(Cvar_VariableString("ran_zarvio"), "1");
        CHECK_TEXT(Cvar_VariableString("ran_autoexec"), "1");
        // "set" lines win over the configuration; "seta" lines run later as commands.
        CHECK_TEXT(Cvar_VariableString("r_foo"), "1");
        // Still the configuration's value: the "seta" line is queued by now but has not run. The
        // first frame runs it, and the value becomes 1.
        CHECK_TEXT(Cvar_VariableString("r_bar"), "5");
        CHECK(com_fullyInitialized);
        // A position of 0 means that the text starts with this, so the rest of the version may
        // vary.
        CHECK(std::string(Cvar_VariableString("version")).find("Zarvik: v1.0.1.1 AmigaOS-ppc ") == 0);
        CHECK(Cvar_Flags("version") & CVAR_SERVER_INFO);
        CHECK(Cvar_Flags("com_homepath") & CVAR_WRITE_PROTECTED);

        // The key commands, the server and the client have started; the menu
        // UI waits for the client's first frame.
        CHECK(Cmd_FindCommand("bind") && Cvar_FindVar("sv_fps") && Cvar_VariableIntegerValue("cl_running") == 1);
        CHECK(!cls.uiStarted && Menu_Count() == 0);
        Com_Frame();
        CHECK_TEXT(Cvar_VariableString("r_bar"), "1");
        // The first frame starts the menu UI, which opens the main menu.
        CHECK(cls.uiStarted && (Key_GetCatcher() & KEYCATCHER_UI));
        CHECK(Menus_FindByName("mainMenu") && Menu_GetFocused() == Menus_FindByName("mainMenu"));
    });
}

TEST_F(ComStartTest, SafeModeSkipsThePlayersConfiguration) {
    WriteHostFile(Home("zarvio_sp.cfg"), "set ran_zarvio 1\n");
    WriteHostFile(Home("autoexec_sp.cfg"), "set ran_autoexec 1\n");
    // Mixed case on purpose. default.cfg still runs; the two files in the home directory are
    // skipped.
    InStartedEngine("+Safe", [] {
        CHECK_TEXT(Cvar_VariableString("ran_default"), "1");
        CHECK(!Cvar_FindVar("ran_zarvio"));
        CHECK(!Cvar_FindVar("ran_autoexec"));
        PrintCapture capture;
        Com_Frame();
        // The first letter is left out so that a message naming the line is found however it is
        // spelled.
        CHECK(capture.Text().find("afe") == std::string::npos);  // the line never runs
    });
}

TEST_F(ComStartTest, OnlySetLinesQueueTheOpeningCinematic) {
    InStartedEngine("+set com_bootlogo 1", [] {
        // Replacing the command after start-up is early enough, because start-up only queues the
        // line and the first frame runs it.
        Cmd_RemoveCommand("cinematic");  // the client's, in favour of the recorder
        Cmd_AddCommand("cinematic", Record_f);
        Com_Frame();
        CHECK_LIST(Recorded(), "cinematic openinglogos");
    });
    // The map line is not a "set" line, so the cinematic is not queued and the map command is the
    // one entry.
    InStartedEngine("+set com_bootlogo 0 +map foo", [] {
        Cmd_RemoveCommand("cinematic");  // the client's, in favour of the recorder
        Cmd_AddCommand("cinematic", Record_f);
        Cmd_RemoveCommand("map");  // the server's, in favour of the recorder
        Cmd_AddCommand("map", Record_f);
        Com_Frame();
        CHECK_LIST(Recorded(), "map foo");
    });
}

TEST_F(ComStartTest, DeveloperCommandsOnlyWithDeveloperAtStart) {
    InStartedEngine("", [] {
        CHECK(!Cmd_FindCommand("error"));
        // These two are there without developer mode.
        CHECK(Cmd_FindCommand("quit") && Cmd_FindCommand("writeconfig"));
    });
    InStartedEngine("+set developer 1", [] {
        CHECK(Cmd_FindCommand("error") && Cmd_FindCommand("crash") && Cmd_FindCommand("freeze"));
        PrintCapture capture;
        Cmd_ExecuteString("freeze");
        CHECK_TEXT(capture.Text(), "freeze <seconds>\n");
        // The clock gains 1 ms per reading, so the half second passes in some five hundred
        // readings. The reading that ends the comparison adds its own millisecond.
        int before = Sys_Milliseconds();
        Cmd_ExecuteString("freeze 0.5");
        CHECK(Sys_Milliseconds() - before > 500);

        // A drop ends the frame; the frame number is not counted.
        int frame = com_frameNumber;
        g_clockStep = 1000;  // errors far apart: no burst
        // Queued and not executed directly, so that the error is raised inside Com_Frame, which
        // catches the drop and returns.
        Cbuf_AddText("error 1\n");
        Com_Frame();
        CHECK(com_frameNumber == frame);
        CHECK(capture.Text().find("Testing drop error") != std::string::npos);
        CHECK(capture.Text().find("DROPPED\n") != std::string::npos);
        // The engine goes on after the drop, and this complete frame is counted again.
        Com_Frame();
        CHECK(com_frameNumber == frame + 1);
    });
}

// A command that raises the error its first argument names.
void RaiseError_f() { Com_Error(atoi(Cmd_Argv(1)), "raised at start-up"); }

TEST_F(ComStartTest, ErrorsDuringStartUpEndTheProcess) {
    // The configuration runs during start-up, which puts the error inside Com_Init.
    WriteHostFile(Base("default.cfg"), "raise_error 1\n");
    std::string text = "+set fs_basepath " + base + " +set fs_homepath " + home;
    // Runs in the child, once per expectation. The command has to be registered before Com_Init,
    // which executes the file that uses it.
    auto start = [text] {
        PrintToStderr();
        Cmd_AddCommand("raise_error", RaiseError_f);
        std::vector<char> line(text.begin(), text.end());
        line.push_back(0);
        Com_Init(line.data());
    };
    // A drop normally returns to the frame loop. During start-up there is none to return to, so
    // the process ends with status 3. The pattern allows other text and line breaks between the
    // two messages.
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(3),
                "ERROR: raised at start-up(.|\n)*Error during initialization DROPPED");
    // Written by the parent between the two children, so the second one starts with the other
    // error code.
    WriteHostFile(Base("default.cfg"), "raise_error 2\n");
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(3), "Error during initialization DISCONNECTED");
}

TEST_F(ComStartTest, FrameTimeRules) {
    InStartedEngine("", [] {
        // A fixedtime other than 0 replaces the elapsed time: 3 ms and 400 ms both give 50.
        // Otherwise the time is scaled, except by a timescale of 0: 25 ms at 0.5 is 12.5, giving
        // 12 and a fraction of 0.5. The result is then held between 1 and 200 ms, or 500 ms while
        // a cinematic is skipped, so 100 ms at 4 gives 200 and not 400, and a negative product
        // gives 1.
        struct Case {
            const char *fixedtime, *timescale, *skipping;
            int elapsed;
            int msec;
            float fraction;
        } cases[] = {
            {"50", "1", "0", 3, 50, 0},
            {"50", "1", "0", 400, 50, 0},
            {"999", "1", "0", 25, 200, 0},
            {"999", "1", "1", 25, 500, 0},
            {"-5", "1", "0", 25, 1, 0},
            {"0", "0.5", "0", 25, 12, 0.5f},
            {"0", "0", "0", 37, 37, 0},
            {"0", "1", "0", 0, 1, 0},
            {"0", "1", "0", 5000, 200, 0},
            {"0", "1", "1", 5000, 500, 0},
            {"0", "-1", "0", 25, 1, 0},
            {"0", "4", "0", 100, 200, 0},
            // Products beyond the int range still meet the cap.
            {"0", "1e9", "0", 25, 200, 0},
            {"0", "1e30", "1", 1000, 500, 0},
            {"0", "-1e9", "0", 25, 1, 0},
        };
        for (const Case &c : cases) {
            Cvar_Set("fixedtime", c.fixedtime);
            Cvar_Set("timescale", c.timescale);
            Cvar_Set("skippingCinematic", c.skipping);
            // No case expects -1, so a fraction that is never written fails the comparison.
            float fraction = -1;
            int msec = Com_ModifyMsec(c.elapsed, fraction);
            if (msec != c.msec || fabsf(fraction - c.fraction) > 1e-6f) {
                // Printed here because CHECK would show only its condition and not which case
                // failed.
                fprintf(stderr, "fixedtime %s timescale %s skipping %s elapsed %d: %d ms, fraction %g\n", c.fixedtime,
                        c.timescale, c.skipping, c.elapsed, msec, fraction);
                _exit(1);
            }
        }
    });
}

TEST_F(ComStartTest, FramesTakeTheirTimeFromTheEventPump) {
    InStartedEngine("", [] {
        // The first frame measures from the clock's start: it lasts the cap.
        Com_Frame();
        // The clock starts at 1000, so well over 200 ms seem to have passed and the cap applies.
        CHECK(cls.frameMsec == 200 && cls.frameFraction == 0);

        // At the default cap of 125 frames a second a frame lasts at least 8 ms.
        for (int i = 0; i < 3; i++) {
            Com_Frame();
            // 1000 / 125 is 8. The pump repeats until that much time has passed, and the upper
            // bound leaves room for a few more readings at 1 ms each.
            CHECK(cls.frameMsec >= 8 && cls.frameMsec < 12);
        }
        // Without a cap the pump runs once.
        Cvar_Set("com_maxfps", "0");
        Com_Frame();
        CHECK(cls.frameMsec < 8);

        // The scaled time passes its fraction on to the server and the client:
        // each frame reads the clock twice, so frames last 50 ms.
        Cvar_Set("com_maxfps", "40");
        Cvar_Set("timescale", "0.25");
        g_clockStep = 25;
        Com_Frame();
        // Only this second frame is checked, since the first one follows a frame that ran with the
        // old step. Two readings of 25 ms make 50, and 50 * 0.25 is 12.5: 12 ms and a fraction of
        // 0.5.
        Com_Frame();
        CHECK(cls.frameMsec == 12 && cls.frameFraction == 0.5f);
    });
}

// A missing file gives a text that no expected content matches, so the check fails with a readable
// message.
std::string HostFile(const std::string &path) { return HostFileExists(path) ? ReadHostFile(path) : "(none)"; }

TEST_F(ComStartTest, ArchivedChangesRewriteTheConfigurationOnceAtTheNextFrame) {
    std::string config = Home("zarvio_sp.cfg");
    InStartedEngine("", [config] {
        Cvar_Get("zt_latched", "old", CVAR_ARCHIVE | CVAR_LATCHED);
        Com_Frame();  // the variables registered at start-up are written once
        CHECK(HostFileExists(config));
        // The client's first frame started the sound system, whose archived
        // variables are written by the next.
        Com_Frame();
        // With the file removed, its return is the sign of a new write. The frame that follows has
        // no changed archived variable and must leave it missing.
        remove(config.c_str());
        Com_Frame();
        CHECK(!HostFileExists(config));

        // The variables are created out of order and in mixed case, to show further down that the
        // file is sorted without regard to case.
        Cbuf_AddText("seta zt_b 2\nseta Zt_a 1\nset zt_latched new\n");
        Com_Frame();  // runs the commands after this frame's autosave
        CHECK(!HostFileExists(config));
        Com_Frame();
        std::string written = HostFile(config);
        // Takes the first line with its break. Without a break npos + 1 wraps to 0, giving an
        // empty text that fails the comparison.
        CHECK_TEXT(written.substr(0, written.find('\n') + 1), "// generated by Zarvik SP, do not modify\n");
        CHECK(written.find("seta com_maxfps \"125\"\n") != std::string::npos);
        // One search for all three lines also proves that they are neighbours. The latched
        // variable is written with its pending value "new", so the change survives a restart.
        CHECK(written.find("seta Zt_a \"1\"\nseta zt_b \"2\"\nseta zt_latched \"new\"\n") != std::string::npos);
        // A missing com_affinity would give npos, the largest position, and fail this too.
        CHECK(written.find("seta com_affinity") < written.find("seta com_maxfps"));
        CHECK(written.find("unbindall\n") != std::string::npos);  // the key bindings come along

        remove(config.c_str());
        Com_Frame();
        CHECK(!HostFileExists(config));
    });
}

TEST_F(ComStartTest, WriteConfigCommand) {
    // Ends in "/base/", so file names are appended directly.
    std::string home = Home("");
    InStartedEngine("", [home] {
        PrintCapture capture;
        Cmd_ExecuteString("writeconfig foo");
        CHECK_TEXT(capture.Text(), "Writing foo.cfg.\n");
        CHECK(HostFile(home + "foo.cfg").find("// generated by Zarvik SP, do not modify\nunbindall\nseta ") == 0);

        // The extension is compared without regard to case, and the name is kept as typed: BAR.CFG
        // gets no second ".cfg".
        struct Case {
            const char *command, *printed;
        } cases[] = {
            {"writeconfig foo.txt", "Com_WriteConfig_f: Only the \".cfg\" extension is supported by this command!\n"},
            {"writeconfig", "Usage: writeconfig <filename>\n"},
            {"writeconfig a b", "Usage: writeconfig <filename>\n"},
            {"writeconfig BAR.CFG", "Writing BAR.CFG.\n"},
        };
        // The limit counts the extension: 59 letters and ".cfg" make 63 characters, the longest
        // accepted here, while 60 make 64 and are refused. The third name is too long and brings
        // its own extension.
        const std::string fits(59, 'n'), tooLongWithExtension(60, 'n'), tooLong(70, 'n');
        // The capture gathers text until it is cleared, so each exact comparison needs a fresh
        // start.
        capture.Clear();
        Cmd_ExecuteString(("writeconfig " + tooLongWithExtension).c_str());
        CHECK_TEXT(capture.Text(), "writeconfig: file name too long: " + tooLongWithExtension + "\n");
        capture.Clear();
        Cmd_ExecuteString(("writeconfig " + tooLong + ".cfg").c_str());
        CHECK_TEXT(capture.Text(), "writeconfig: file name too long: " + tooLong + ".cfg\n");
        capture.Clear();
        Cmd_ExecuteString(("writeconfig " + fits).c_str());
        CHECK_TEXT(capture.Text(), "Writing " + fits + ".cfg.\n");
        for (const Case &c : cases) {
            capture.Clear();
            Cmd_ExecuteString(c.command);
            CHECK_TEXT(capture.Text(), c.printed);
        }
        // The refused name must not leave a file behind.
        CHECK(!HostFileExists(home + "foo.txt"));
        CHECK(HostFileExists(home + "BAR.CFG"));
    });
}

// The file is never open truncated under its own name: it is written whole
// beside it and moved into place, so a crash mid-write keeps the old one.
TEST_F(ComStartTest, TheConfigurationIsWrittenBesideItselfAndMovedIntoPlace) {
    std::string home = Home("");
    InStartedEngine("", [home] {
        WriteHostFile(home + "zarvio_sp.cfg", "seta old 1\n");
        // Makes the file system print the files that it opens and moves, which is how the order of
        // writing can be seen from outside.
        Cvar_Set("fs_debug", "1");
        PrintCapture capture;
        Com_WriteConfigToFile("zarvio_sp.cfg");
        Cvar_Set("fs_debug", "0");
        CHECK(capture.Text().find("FS_FOpenFileWrite: " + home + "zarvio_sp.cfg.tmp\n") != std::string::npos);
        // The line break in the pattern matters: without it the line for the ".tmp" file would
        // match as well.
        CHECK(capture.Text().find("FS_FOpenFileWrite: " + home + "zarvio_sp.cfg\n") == std::string::npos);
        CHECK(capture.Text().find("FS_MoveUserGenFile: " + home + "zarvio_sp.cfg.tmp --> " + home +
                                  "zarvio_sp.cfg\n") != std::string::npos);
        CHECK(HostFile(home + "zarvio_sp.cfg").find("// generated by Zarvik SP, do not modify\nunbindall\n") == 0);
        CHECK(!HostFileExists(home + "zarvio_sp.cfg.tmp"));

        // The new text cannot be written (a directory holds its name): the old file stays whole.
        WriteHostFile(home + "zarvio_sp.cfg", "seta old 1\n");
        // Only the parents of "x" are made, so the temporary name itself becomes an empty
        // directory and cannot be opened for writing.
        MakeParentDirs(home + "zarvio_sp.cfg.tmp/x");
        capture.Clear();
        Com_WriteConfigToFile("zarvio_sp.cfg");
        CHECK_TEXT(capture.Text(), "Couldn't write zarvio_sp.cfg.\n");
        CHECK_TEXT(HostFile(home + "zarvio_sp.cfg"), "seta old 1\n");
        // Has to go before the next part, where the open must succeed so that the failure comes
        // later.
        rmdir((home + "zarvio_sp.cfg.tmp").c_str());

        // A full disk: the stream takes the text into its buffer and only the
        // close's flush fails. The old file stays, no temporary one is left.
        for (long bytes : {0L, 10L}) {
            // With 0 bytes nothing reaches the disk, with 10 a part of the first line does; both
            // must end the same way.
            capture.Clear();
            {
                // Its own block lifts the limit before the checks run.
                FileSizeLimit limit(bytes);
                Com_WriteConfigToFile("zarvio_sp.cfg");
            }
            CHECK_TEXT(capture.Text(), "Couldn't write zarvio_sp.cfg.\n");
            CHECK_TEXT(HostFile(home + "zarvio_sp.cfg"), "seta old 1\n");
            CHECK(!HostFileExists(home + "zarvio_sp.cfg.tmp"));
        }
    });
}

TEST_F(ComStartTest, TimingReportAndLog) {
    std::string log = Home("speeds.log");
    InStartedEngine("+set com_speeds 1 +set speedslog 1", [log] {
        PrintCapture capture;
        float origin[3] = {1, 2, 3}, angles[3] = {10, 20, 30};
        // Set once before the frames; these six numbers open the records that the log holds.
        Com_SetOrgAngles(origin, angles);
        Com_Frame();
        Com_Frame();
        Com_Frame();
        CHECK(capture.Text().find("fr:0 all:") != std::string::npos);
        CHECK(capture.Text().find("fr:2 all:") != std::string::npos);
        // The closing "};" is checked only after the shutdown, which finishes the log.
        Com_Shutdown();

        std::string written = HostFile(log);
        // Also guards the next check: a text shorter than 4 characters would make size() - 4 wrap
        // around.
        CHECK(written.compare(0, 8, "data={\n{") == 0);
        CHECK(written.compare(written.size() - 4, 4, "}\n};") == 0);
        // Every number is padded to 8 characters with 4 decimals, and the 0 behind them is the
        // frame number.
        CHECK(written.find("{  1.0000,  2.0000,  3.0000, 10.0000, 20.0000, 30.0000,0,") != std::string::npos);
        int records = 0, separators = 0;
        for (size_t at = 0; (at = written.find('{', at)) != std::string::npos; at++)
            records++;
        // Three records have two separators between them; a third would mean one trailing after
        // the last record.
        for (size_t at = 0; (at = written.find("},\n{", at)) != std::string::npos; at++)
            separators++;
        CHECK(records == 4 && separators == 2);  // "data={" and three frames
    });
}

TEST_F(ComStartTest, TraceCountersAreReportedAndReset) {
    InStartedEngine("+set com_showtrace 1", [] {
        PrintCapture capture;
        // Set by hand, as no map is loaded whose traces could fill them. The brush and patch
        // counts appear in the brackets after the total.
        c_traces = 12;
        c_brush_traces = 3;
        c_patch_traces = 4;
        c_pointcontents = 5;
        Com_Frame();
        CHECK(capture.Text().find("  12 traces  (3b 4p)    5 points\n") != std::string::npos);
        // The counters start again from zero, so the next report covers one frame only.
        CHECK(c_traces == 0 && c_brush_traces == 0 && c_patch_traces == 0 && c_pointcontents == 0);
    });
}

TEST_F(ComStartTest, CameraFileRefusesNamesThatDoNotFit) {
    std::string home = Home("");
    InStartedEngine("", [home] {
        PrintCapture capture;
        // Nothing has been written yet, so there is no file to flush and a message is all that
        // happens.
        Com_FlushCamFile();
        CHECK_TEXT(capture.Text(), "No cam file available\n");

        std::string longName(60, 'm');
        Cvar_Set("mapname", longName.c_str());
        capture.Clear();
        Com_WriteCam("path 1\n");
        CHECK(capture.Text().find("map name too long") != std::string::npos);
        CHECK(!HostFileExists(home + "maps/" + longName.substr(0, 51)));

        Cvar_Set("mapname", "m1");
        capture.Clear();
        // The file name comes from the map name, and the second call adds to the same file instead
        // of starting it over.
        Com_WriteCam("path 1\n");
        Com_WriteCam("path 2\n");
        CHECK_TEXT(capture.Text(), "maps/m1_cam.map\nmaps/m1_cam.map\n");
        capture.Clear();
        Com_FlushCamFile();
        CHECK_TEXT(capture.Text(), "flushed all cams to maps/m1_cam.map\n");
        // Read after the flush, when the text has left the stream's buffer.
        CHECK_TEXT(HostFile(home + "maps/m1_cam.map"), "path 1\npath 2\n");
    });
}

// --- The built engine ----------------------------------------------------------------

// What the built engine printed, ending with the line "exit status N".
std::string RunEngine(const std::string &arguments) {
    // Error output is merged in, so that both streams can be searched in one text. The echo
    // follows a semicolon and so runs whatever the engine returns. The arguments pass through the
    // shell as they are, so special characters in them need quoting.
    return RunCommand(std::string(ZARVIK_BINARY_DIR) + "/zarvik " + arguments + " 2>&1; echo \"exit status $?\"");
}

TEST(ComEngine, DemoDataStartsAndQuits) {
    std::string out = RunEngine("+quit");
    EXPECT_NE(out.find("exit status 0\n"), std::string::npos) << out;
    size_t banner = out.find("Zarvik: v1.0.1.1 AmigaOS-ppc ");
    size_t files = out.find("----- FS_Startup -----\n");
    size_t mode = out.find("Running Vorn Tressik Mode\n");
    size_t complete = out.find("--- Common Initialization Complete ---\n");
    EXPECT_EQ(banner, 0u) << out;
    EXPECT_LT(banner, files) << out;
    EXPECT_LT(files, mode) << out;
    EXPECT_LT(mode, complete) << out;
    // Needed besides the comparisons: a missing last message gives npos, which is larger than the
    // position before it and would pass.
    EXPECT_NE(complete, std::string::npos) << out;
}

TEST(ComEngine, MissingDefaultConfigurationIsFatal) {
    std::string root = MakeTempDir("fs");
    // The base path is an empty directory, so no default.cfg can be found there.
    std::string out = RunEngine("+set fs_basepath " + root + " +set fs_homepath " + root + "/home +quit");
    EXPECT_NE(out.find("exit status 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Couldn't load default.cfg"), std::string::npos) << out;
    EXPECT_EQ(out.find("--- Common Initialization Complete ---"), std::string::npos) << out;
    RemoveTempDir(root);
}

TEST(ComEngine, TheConsoleLogKeepsEverythingUpToQuitOrAFatalError) {
    std::string home = MakeTempDir("log");
    const std::string log = home + "/base/yconsole.log";
    struct Case {
        const char *lastCommand;
        const char *status;
    } cases[] = {{"quit", "exit status 0\n"}, {"error", "exit status 3\n"}};
    for (const Case &c : cases) {
        // "logfile" is used as a command here, so logging begins when the queued lines run, before
        // the echo. Developer mode is needed because the "error" command is only registered with
        // it. The base path is left alone, so the engine finds its demo data.
        std::string out =
            RunEngine("+set fs_homepath " + home + " +set developer 1 +logfile 1 +echo hello +" + c.lastCommand);
        EXPECT_NE(out.find(c.status), std::string::npos) << c.lastCommand << ": " << out;
        EXPECT_EQ(out.find("without initialization"), std::string::npos) << c.lastCommand << ": " << out;
        EXPECT_NE(ReadHostFile(log).find("hello\n"), std::string::npos) << c.lastCommand;
    }
    RemoveTempDir(home);
}

TEST(ComEngine, LoggingSetOnTheCommandLineStartsWithTheCommonVariables) {
    std::string home = MakeTempDir("log");
    std::string out = RunEngine("+set fs_homepath " + home + " +set logfile 1 +quit");
    EXPECT_NE(out.find("exit status 0\n"), std::string::npos) << out;
    std::string logged = ReadHostFile(home + "/base/yconsole.log");
    // The file system starts before the variable takes effect, so its banner is missing from the
    // log while the later message is there.
    EXPECT_EQ(logged.find("FS_Startup"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Running Vorn Tressik Mode\n"), std::string::npos) << logged;
    RemoveTempDir(home);
}

}  // namespace
