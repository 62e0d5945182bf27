// The command buffer (separators, "wait", sizes, insertion, overlong lines),
// the tokenizer's limits, the command registry and the dispatcher's order,
// and "exec", "vstr" and "echo". Fixture: the shared scratch game directory
// of tests/common/support for the script files; a menu-UI service table whose
// console hook records the dispatcher's later steps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "tests/common/support/command_support.h"
#include "ui/ui_local.h"

namespace {

// Runs the buffer until it is empty and no "wait" is pending, so that no
// test leaves text or a wait behind for the next.
void DrainBuffer() {
    Cmd_ExecuteString("wait 0");
    for (int i = 0; i < 8; i++)
        Cbuf_Execute();
}

class CmdTest : public ::testing::Test {
protected:
    void TearDown() override { DrainBuffer(); }

    static std::string Run(const std::string &text) {
        PrintCapture capture;
        Cbuf_AddText(text.c_str());
        Cbuf_Execute();
        return capture.Text();
    }
};

std::vector<std::string> Tokens(const char *text, bool ignoreQuotes) {
    if (ignoreQuotes)
        Cmd_TokenizeStringIgnoreQuotes(text);
    else
        Cmd_TokenizeString(text);
    std::vector<std::string> tokens;
    for (int i = 0; i < Cmd_Argc(); i++)
        tokens.push_back(Cmd_Argv(i));
    return tokens;
}

TEST_F(CmdTest, BufferSplitsLinesAtSeparatorsOutsideQuotesAndComments) {
    struct Case {
        const char *text;
        const char *printed;
    } cases[] = {
        {"echo a;echo b", "a\nb\n"},
        {"echo \"a;b\"", "a;b\n"},
        {"echo a // b; echo c", "a\n"},
        {"echo a\recho b\n", "a\nb\n"},
        // The block comment ends the line at its closing; the rest runs next.
        {"echo a /* x */echo b", "a\nb\n"},
        // A block comment spans line ends: "two" never runs as a command.
        {"echo a /* one\ntwo */\necho b\n", "a\nb\n"},
        // A line end ends a line even inside quotes.
        {"echo \"a\necho b\n", "a\nb\n"},
        {"bind x \"echo 1; echo 2\"", "Unknown command \"bind\"\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(c.text), c.printed) << c.text;
}

TEST_F(CmdTest, WaitDefersTheRestToALaterRun) {
    EXPECT_EQ(Run("wait; echo x\n"), "");
    EXPECT_EQ(Run(""), "x\n");

    // "wait 3" skips the next two runs and lets the rest run at the third.
    EXPECT_EQ(Run("wait 3; echo y\n"), "");
    EXPECT_EQ(Run(""), "");
    EXPECT_EQ(Run(""), "");
    EXPECT_EQ(Run(""), "y\n");
}

TEST_F(CmdTest, AddTextFitsOneByteLessThanTheBuffer) {
    // Comment lines of 1000 bytes each: harmless to run when the test drains.
    std::string text;
    while (text.size() + 1001 <= MAX_CMD_BUFFER - 1)
        text += "//" + std::string(998, 'x') + "\n";
    text += "//" + std::string(MAX_CMD_BUFFER - 1 - text.size() - 3, 'x') + "\n";
    ASSERT_EQ(text.size(), static_cast<size_t>(MAX_CMD_BUFFER - 1));

    PrintCapture capture;
    Cbuf_AddText(text.c_str());
    EXPECT_EQ(capture.Text(), "");
    Cbuf_AddText("x");
    EXPECT_EQ(capture.Text(), "Cbuf_AddText: overflow\n");
    Cbuf_InsertText("x");
    EXPECT_EQ(capture.Text(), "Cbuf_AddText: overflow\nCbuf_InsertText overflowed\n");
    capture.Clear();
    Cbuf_Execute();
    EXPECT_EQ(capture.Text(), "");  // what was buffered before stays whole
}

TEST_F(CmdTest, InsertRunsAheadOfBufferedText) {
    PrintCapture capture;
    Cbuf_AddText("echo second\n");
    Cbuf_InsertText("echo first");
    Cbuf_ExecuteText(EXEC_APPEND, "echo third\n");
    Cbuf_ExecuteText(EXEC_NOW, "echo now");
    EXPECT_EQ(capture.Text(), "now\n");
    Cbuf_ExecuteText(EXEC_NOW, "");  // runs the buffer
    EXPECT_EQ(capture.Text(), "now\nfirst\nsecond\nthird\n");
}

TEST_F(CmdTest, BadExecWhenIsFatal) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            Cbuf_ExecuteText(7, "echo x");
        },
        ::testing::ExitedWithCode(3), "Cbuf_ExecuteText: bad exec_when");
}

TEST_F(CmdTest, OverlongLineRunsCutAndItsRestIsDropped) {
    std::string text = "echo " + std::string(1100, 'x') + "\necho next\n";
    std::string printed = Run(text);
    EXPECT_NE(printed.find("WARNING: command line longer than 1023 characters"), std::string::npos);
    EXPECT_NE(printed.find(std::string(1018, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(printed.find(std::string(1019, 'x')), std::string::npos);
    EXPECT_EQ(printed.find("Unknown command"), std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - 5), "next\n");
}

TEST(CmdTokenize, QuotesCommentsAndBlanks) {
    using V = std::vector<std::string>;
    struct Case {
        const char *text;
        bool ignoreQuotes;
        V tokens;
    } cases[] = {
        // A quote inside a word ends it and starts a quoted argument.
        {"a\"b c\"d", false, V{"a", "b c", "d"}},
        {"a\"b c\"d", true, V{"a\"b", "c\"d"}},
        {"\"\" x", false, V{"", "x"}},
        {"\"open to the end", false, V{"open to the end"}},
        {"echo /* note */ y", false, V{"echo", "y"}},
        {"a/*/b", false, V{"a", "b"}},  // slash, star, slash is a whole comment
        {"a /* never closed", false, V{"a"}},
        {"a//b", false, V{"a"}},
        // Control characters (the server's command marker 5 among them) are blanks;
        // bytes above 127 are ordinary characters.
        {"\x05say\thi", false, V{"say", "hi"}},
        {"\xe9t\xe9 x", false, V{"\xe9t\xe9", "x"}},
        {"   ", false, V{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Tokens(c.text, c.ignoreQuotes), c.tokens) << c.text;

    Cmd_TokenizeString(nullptr);
    EXPECT_EQ(Cmd_Argc(), 0);
}

TEST(CmdTokenize, LimitsOfArgumentsAndLength) {
    std::string many;
    for (int i = 0; i < 1100; i++)
        many += "x ";
    Cmd_TokenizeString(many.c_str());
    EXPECT_EQ(Cmd_Argc(), 1024);

    std::string longWord(9000, 'w');
    Cmd_TokenizeString(longWord.c_str());
    EXPECT_EQ(strlen(Cmd_Argv(0)), 8191u);
    EXPECT_EQ(strlen(Cmd_Cmd()), 8191u);
}

TEST(CmdTokenize, ArgumentAccessors) {
    Cmd_TokenizeString("cmd one  two three");
    EXPECT_STREQ(Cmd_Argv(-1), "");
    EXPECT_STREQ(Cmd_Argv(Cmd_Argc()), "");
    EXPECT_STREQ(Cmd_Args(), "one two three");
    EXPECT_STREQ(Cmd_ArgsFrom(2), "two three");
    EXPECT_EQ(std::string(Cmd_ArgsFrom(-5)), std::string(Cmd_ArgsFrom(0)));
    EXPECT_STREQ(Cmd_Cmd(), "cmd one  two three");

    char buffer[4];
    Cmd_ArgvBuffer(1, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "one");
    Cmd_ArgsBuffer(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "one");
    Cmd_ArgsFromBuffer(3, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "thr");
}

int fooCalls;
void Foo_f() { fooCalls++; }
void Bar_f() {}

std::vector<std::string> CommandNames() {
    static std::vector<std::string> names;
    names.clear();
    Cmd_CommandCompletion([](const char *name) { names.push_back(name); });
    return names;
}

TEST_F(CmdTest, RegistryAddsOnceAndRemovesByExactName) {
    PrintCapture capture;
    Cmd_AddCommand("foo", Foo_f);
    Cmd_AddCommand("foo", Foo_f);
    Cmd_AddCommand("FOO", Bar_f);
    Cmd_AddCommand("foo", nullptr);  // the client game's way: silent
    EXPECT_EQ(capture.Text(), "Cmd_AddCommand: foo already defined\nCmd_AddCommand: FOO already defined\n");

    fooCalls = 0;
    Cmd_ExecuteString("FoO");
    EXPECT_EQ(fooCalls, 1);

    Cmd_RemoveCommand("FOO");
    EXPECT_NE(Cmd_FindCommand("foo"), nullptr);
    Cmd_RemoveCommand("foo");
    EXPECT_EQ(Cmd_FindCommand("foo"), nullptr);
    Cmd_RemoveCommand("foo");  // not registered: ignored
}

TEST_F(CmdTest, ExecutedCommandsMoveToTheFront) {
    Cmd_AddCommand("mtf_a", Bar_f);
    Cmd_AddCommand("mtf_b", Bar_f);
    std::vector<std::string> names = CommandNames();
    EXPECT_EQ(names[0], "mtf_b");
    EXPECT_EQ(names[1], "mtf_a");
    Cmd_ExecuteString("mtf_a");
    names = CommandNames();
    EXPECT_EQ(names[0], "mtf_a");
    EXPECT_EQ(names[1], "mtf_b");

    PrintCapture capture;
    Cmd_ExecuteString("cmdlist mtf_*");
    EXPECT_NE(capture.Text().find(" mtf_a\n mtf_b\n\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("2 matching commands\n"), std::string::npos);
    Cmd_RemoveCommand("mtf_a");
    Cmd_RemoveCommand("mtf_b");
}

std::vector<std::string> dispatchCalls;

// The menu UI's service table as far as its console hook uses it: the save
// permission it asks first (noted here with the command it sees), the words
// of the command and the pictures it caches.
void SetMenuServices() {
    memset(&ui, 0, sizeof(ui));
    ui.SG_GameAllowedToSaveHere = [](int) {
        dispatchCalls.push_back(std::string("menu UI: ") + Cmd_Argv(0));
        return 1;
    };
    ui.Argv = Cmd_ArgvBuffer;
    ui.R_RegisterShader = [](const char *) { return 0; };
    ui.R_RegisterShaderNoMip = [](const char *) { return 0; };
    ui.Printf = Com_Printf;
}

// A client game that sees every command and takes none.
intptr_t RecordClientGame(intptr_t command, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, intptr_t) {
    dispatchCalls.push_back("client game " + std::to_string(command) + ": " + Cmd_Argv(0));
    return 0;
}

TEST_F(CmdTest, DispatchTriesCommandThenVariableThenTheLaterSteps) {
    cvar_t *clRunning = Cvar_Get("cl_running", "0", CVAR_ROM);
    cvar_t *svRunning = Cvar_Get("sv_running", "0", CVAR_ROM);
    SetMenuServices();
    dispatchCalls.clear();

    // A command wins over a variable of the same name.
    Cvar_Get("dispatch_x", "7", 0);
    Cmd_AddCommand("dispatch_x", Foo_f);
    fooCalls = 0;
    PrintCapture capture;
    Cmd_ExecuteString("dispatch_x");
    EXPECT_EQ(fooCalls, 1);
    EXPECT_EQ(capture.Text(), "");

    // A command without handler falls through to the variable.
    Cmd_RemoveCommand("dispatch_x");
    Cmd_AddCommand("dispatch_x", nullptr);
    Cmd_ExecuteString("dispatch_x");
    EXPECT_EQ(capture.Text(), "^9Cvar ^7dispatch_x = ^9\"^7"
                              "7^9\"^7, ^7the default\n");
    EXPECT_TRUE(dispatchCalls.empty());

    // Neither: the client game, the game module, the menu UI, then the server.
    capture.Clear();
    Cmd_ExecuteString("nosuchthing");
    EXPECT_TRUE(dispatchCalls.empty());
    EXPECT_EQ(capture.Text(), "Unknown command \"nosuchthing\"\n");

    // With a running, active client the command reaches its client game (entry
    // 2), the menu UI, and is then queued for the server.
    Cvar_Set("cl_running", "1");
    Cvar_Set("sv_running", "1");
    cls.state = CONN_ACTIVE;
    cls.uiStarted = 1;
    cgvm = RecordClientGame;
    dispatchCalls.clear();
    Cmd_ExecuteString("nosuchthing");
    EXPECT_EQ(dispatchCalls, (std::vector<std::string>{
                                 "client game 2: nosuchthing",
                                 "menu UI: nosuchthing",
                             }));
    EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "nosuchthing");
    // A command the menu UI takes goes no further.
    const int sequence = clc.reliableSequence;
    dispatchCalls.clear();
    Cmd_ExecuteString("ui_report");
    EXPECT_EQ(dispatchCalls, (std::vector<std::string>{"client game 2: ui_report", "menu UI: ui_report"}));
    EXPECT_EQ(clc.reliableSequence, sequence) << "nothing queued for the server";
    CL_FreeReliableCommands();
    memset(&clc, 0, sizeof(clc));
    cgvm = nullptr;
    cls.state = CONN_UNINITIALIZED;
    cls.uiStarted = 0;

    Cvar_Set("cl_running", "0");
    Cvar_Set("sv_running", "0");
    memset(&ui, 0, sizeof(ui));
    Cmd_RemoveCommand("dispatch_x");
    (void)clRunning;
    (void)svRunning;
}

class CmdExecTest : public CmdTest {
protected:
    ScratchDirectory directory;
};

TEST_F(CmdExecTest, ExecNamesTheFileAndRunsItAheadOfTheBuffer) {
    directory.Write("foo.cfg", "echo in foo.cfg\necho line two");
    directory.Write("foo.txt", "echo in foo.txt\n");

    EXPECT_EQ(Run("exec foo\necho after\n"), "execing foo.cfg\nin foo.cfg\nline two\nafter\n");
    EXPECT_EQ(Run("exec foo.txt\n"), "execing foo.txt\nin foo.txt\n");
    EXPECT_EQ(Run("execq foo\n"), "in foo.cfg\nline two\n");
    EXPECT_EQ(Run("exec missing\n"), "couldn't exec missing.cfg\n");
    EXPECT_EQ(Run("exec\n"), "exec <filename> : execute a script file\n");
    EXPECT_EQ(Run("execq a b\n"), "execq <filename> : execute a script file without notification\n");
}

TEST_F(CmdExecTest, LongNamesAreRefusedNotCutOrFatal) {
    std::string fits(59, 'n');    // 59 + ".cfg" = 63 characters
    std::string noRoom(60, 'n');  // 64 with ".cfg": no room for the terminator
    std::string typed(200, 'n');
    EXPECT_EQ(Run("exec " + fits + "\n"), "couldn't exec " + fits + ".cfg\n");
    EXPECT_EQ(Run("exec " + noRoom + "\n"), "exec: file name too long: " + noRoom + "\n");
    EXPECT_EQ(Run("exec " + typed + "\n"), "exec: file name too long: " + typed + "\n");
    EXPECT_EQ(Run("exec " + std::string(63, 'n') + ".x\n"),
              "exec: file name too long: " + std::string(63, 'n') + ".x\n");
}

TEST_F(CmdExecTest, ScriptsThatRunThemselvesEnd) {
    directory.Write("loop.cfg", "exec loop\n");
    std::string printed = Run("exec loop\necho done\n");
    EXPECT_NE(printed.find("WARNING: exec loop.cfg skipped: more than 1024 exec and vstr in one run"),
              std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - 5), "done\n");

    Cvar_Get("loop_v", "vstr loop_v", 0);
    printed = Run("vstr loop_v\necho done\n");
    EXPECT_NE(printed.find("WARNING: vstr loop_v skipped"), std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - 5), "done\n");

    // The count starts again with every run of the buffer: a loop that waits
    // between its turns goes on.
    Cvar_Get("loop_w", "echo turn; wait; vstr loop_w", 0);
    {
        PrintCapture quiet;
        Cbuf_AddText("vstr loop_w\n");
        for (int i = 0; i < 1100; i++)
            Cbuf_Execute();
    }
    EXPECT_EQ(Run(""), "turn\n");
    Cvar_Set("loop_w", "");
}

TEST_F(CmdTest, VstrEchoAndWaitUsage) {
    Cvar_Get("vstr_a", "echo from a; echo again", 0);
    EXPECT_EQ(Run("vstr vstr_a\necho after\n"), "from a\nagain\nafter\n");
    EXPECT_EQ(Run("vstr no_such_var\n"), "");
    EXPECT_EQ(Run("vstr\n"), "vstr <variablename> : execute a variable command\n");
    EXPECT_EQ(Run("echo  spaced   words\n"), "spaced words\n");
    // A negative wait counts as one.
    EXPECT_EQ(Run("wait -5; echo w\n"), "");
    EXPECT_EQ(Run(""), "w\n");
}

}  // namespace
