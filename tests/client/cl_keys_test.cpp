// Keys: the key-name table both ways, the binding commands and the written
// bindings, where a key press goes, the console's input line and its
// history, and the edit field's limits.
// Fixture: the started engine of tests/client/support; key events are made
// here with their key numbers and times.
#include <cstring>

#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/com_event.h"
#include "common/cvar.h"
#include "tests/client/support/cl_fixture.h"
#include "ui/ui_shared.h"

namespace {

// The command lines a key's binding queued, as their words.
std::vector<std::string> ran;
void Record_f() {
    std::string line = Cmd_Argv(0);
    for (int i = 1; i < Cmd_Argc(); i++)
        line += std::string(" ") + Cmd_Argv(i);
    ran.push_back(line);
}

class ClKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClStopLevel();
        Cbuf_Execute();
        ran.clear();
        for (const char *name : {"+krec", "-krec", "krec", "toggleconsole"})
            Cmd_AddCommand(name, Record_f);
        Cmd_ExecuteString("unbindall");
        // The idle client's main menu, open as the screen keeps it, so that
        // no screen update opens it and takes the keys.
        ClFrame();
        Menus_ActivateByName("mainMenu");
        Key_SetCatcher(0);
    }
    void TearDown() override {
        for (const char *name : {"+krec", "-krec", "krec", "toggleconsole"})
            Cmd_RemoveCommand(name);
        Key_SetCatcher(0);
        cls.state = CONN_DISCONNECTED;
        Cmd_ExecuteString("unbindall");
    }

    static std::string Printed(const std::string &line) {
        PrintCapture capture;
        Cmd_ExecuteString(line.c_str());
        return capture.Text();
    }
    static void Press(int key, int down, unsigned time) {
        CL_KeyEvent(key, down, time);
        Cbuf_Execute();
    }
};

TEST_F(ClKeysTest, KeyNamesAndNumbers) {
    struct ToNumber {
        const char *name;
        int key;
    };
    const ToNumber toNumber[] = {
        {"a", 65},      {"A", 65},       {"0x41", 65},  {"0x141", -1},     {"SHIFT_ENTER", 10},
        {"shift", 1},   {"MOUSE1", 141}, {"", -1},      {"\xe0", 0xC0},    {"\xff", 0x9F},
        {"\x9e", 0x9E}, {"AUX31", 319},  {"JOY0", 256}, {"nosuchkey", -1},
    };
    for (const ToNumber &c : toNumber)
        EXPECT_EQ(Key_StringToKeynum(c.name), c.key) << c.name;
    EXPECT_EQ(Key_StringToKeynum(nullptr), -1);

    struct ToName {
        int key;
        const char *name;
    };
    const ToName toName[] = {
        {0, "0x00"},   {-1, "<KEY NOT FOUND>"}, {400, "<OUT OF RANGE>"}, {320, "<OUT OF RANGE>"}, {65, "A"},
        {97, "A"},     {27, "ESCAPE"},          {129, "SHIFT"},          {190, "0xBE"},           {232, "\xC8"},
        {288, "AUX0"},
    };
    for (const ToName &c : toName)
        EXPECT_STREQ(Key_KeynumToString(c.key), c.name) << c.key;
    EXPECT_STREQ(Key_KeynumToAscii(A_ENTER), "\x9b") << "the character form comes first";
}

TEST_F(ClKeysTest, BindBindlistAndTheWrittenConfiguration) {
    EXPECT_EQ(Printed("bind"), "bind <key> [command] : attach a command to a key\n");
    EXPECT_EQ(Printed("bind nosuchkey x"), "\"nosuchkey\" isn't a valid key\n");
    EXPECT_EQ(Printed("bind a +attack"), "");
    EXPECT_EQ(Printed("bind A"), "^9Bind ^7A = ^9\"^7+attack^9\"^7\n");
    EXPECT_EQ(Printed("bind F1 krec one two"), "");
    // In key order, each with its character form first (F1 is character 28).
    EXPECT_EQ(Printed("bindlist"),
              "^9Key ^7\x1c (F1) = ^9\"^7krec one two^9\"^7\n^9Key ^7A (A) = ^9\"^7+attack^9\"^7\n");
    EXPECT_EQ(Printed("unbind F1"), "");
    EXPECT_EQ(Printed("bind F1"), "\"F1\" is not bound\n");
    EXPECT_EQ(Printed("unbind"), "unbind <key> : remove commands from a key\n");

    // A double quote could not be written back between quotes: refused.
    PrintCapture capture;
    Key_SetBinding('B', "say \"hi\"");
    EXPECT_EQ(capture.Text(), "A key binding may not hold a double quote: say \"hi\"\n");
    EXPECT_EQ(Key_GetBinding('B'), nullptr);

    Cmd_ExecuteString("bind \\ krec slash");
    Cmd_ExecuteString("writeconfig keys_test");
    std::string written = ReadHostFile(std::string(Cvar_VariableString("fs_homepath")) + "/base/keys_test.cfg");
    EXPECT_NE(written.find("unbindall\nbind \"A\" \"+attack\"\nbind \"\\\" \"krec slash\"\nseta "), std::string::npos)
        << written;

    Cmd_ExecuteString("unbindall");
    EXPECT_EQ(Printed("bindlist"), "");
    Cmd_ExecuteString("writeconfig keys_test");
    written = ReadHostFile(std::string(Cvar_VariableString("fs_homepath")) + "/base/keys_test.cfg");
    EXPECT_NE(written.find("unbindall\nseta "), std::string::npos) << written;
}

TEST_F(ClKeysTest, ButtonBindingsCarryTheKeyAndTheTime) {
    cls.state = CONN_ACTIVE;
    Cmd_ExecuteString("bind MOUSE1 +krec");
    Cmd_ExecuteString("bind k +krec;krec plain;-krec");
    Press(A_MOUSE1, 1, 1000);
    Press(A_MOUSE1, 0, 1100);
    EXPECT_EQ(ran, (std::vector<std::string>{"+krec 141 1000", "-krec 141 1100"}));

    // The real button: MOUSE1 bound to "+attack" holds button 0 from the press.
    ran.clear();
    Cmd_ExecuteString("bind MOUSE1 +attack");
    in_buttons[0].heldMsec = 0;  // what earlier presses left over
    Press(A_MOUSE1, 1, 1000);
    EXPECT_EQ(in_buttons[0].keys[0], 141);
    EXPECT_EQ(in_buttons[0].downTime, 1000);
    EXPECT_TRUE(in_buttons[0].active);
    Press(A_MOUSE1, 0, 1010);
    EXPECT_FALSE(in_buttons[0].active);
    EXPECT_EQ(in_buttons[0].heldMsec, 10);
    in_buttons[0].heldMsec = 0;

    Press('k', 1, 5);
    Press('k', 0, 9);
    EXPECT_EQ(ran, (std::vector<std::string>{"+krec 107 5", "krec plain", "-krec", "-krec 107 9"}));

    // With the menu taking keys a button binding only lets go; the console
    // toggle still runs. The main menu (which has no items) takes the keys.
    ran.clear();
    Key_SetCatcher(KEYCATCHER_UI);
    Cmd_ExecuteString("bind t toggleconsole");
    Press('k', 1, 20);
    Press('k', 0, 30);
    Press('t', 1, 40);
    EXPECT_EQ(ran, (std::vector<std::string>{"-krec 107 30", "toggleconsole"}));

    // Disconnected with no catcher nothing runs; keys off the table are ignored.
    ran.clear();
    Key_SetCatcher(0);
    cls.state = CONN_DISCONNECTED;
    Press('k', 1, 50);
    Press('k', 0, 60);
    for (int key : {-1, 320, 400, 100000}) {
        CL_KeyEvent(key, 1, 0);
        CL_KeyEvent(key, 0, 0);
    }
    EXPECT_TRUE(ran.empty());
}

// The key left of 1 as the platform sends it: key 96 down, its character,
// key 96 up, through the event queue.
void PressGrave() {
    Sys_QueEvent(0, SE_KEY, '`', 1, 0, nullptr);
    Sys_QueEvent(0, SE_CHAR, '`', 0, 0, nullptr);
    Sys_QueEvent(0, SE_KEY, '`', 0, 0, nullptr);
    Com_EventLoop();
    Cbuf_Execute();
}

// The default configuration binds it to "toggleconsole", a binding that does
// not run while the console is open: the key itself closes the console again.
TEST_F(ClKeysTest, TheGraveKeyOpensAndClosesTheConsole) {
    cls.state = CONN_ACTIVE;
    Cmd_ExecuteString("bind ` toggleconsole");
    Cmd_ExecuteString("bind w +krec");
    struct Case {
        int catchers;  // before the key
        const char *what;
    };
    for (const Case &c : {Case{0, "in the game"}, Case{KEYCATCHER_UI, "over a menu"}}) {
        SCOPED_TRACE(c.what);
        Key_SetCatcher(c.catchers);
        PressGrave();
        EXPECT_EQ(Key_GetCatcher(), c.catchers | KEYCATCHER_CONSOLE) << "opened";
        EXPECT_STREQ(g_consoleField.buffer, "") << "the key types nothing";
        PressGrave();
        EXPECT_EQ(Key_GetCatcher(), c.catchers) << "closed";
    }
    EXPECT_TRUE(ran.empty()) << "the binding did not run as well";
    // With the console closed the game has the keys again.
    Key_SetCatcher(0);
    PressGrave();
    PressGrave();
    Sys_QueEvent(0, SE_KEY, 'w', 1, 0, nullptr);
    Com_EventLoop();
    Cbuf_Execute();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].rfind("+krec 119 ", 0), 0u) << ran[0];
}

TEST_F(ClKeysTest, TheConsoleLineRunsWithoutItsSlashAndKeepsAHistory) {
    Key_SetCatcher(KEYCATCHER_CONSOLE);
    for (const char *line : {"/krec x", "krec y"}) {
        for (const char *p = line; *p; p++)
            CL_CharEvent(*p);
        Press(A_ENTER, 1, 0);
        Press(A_ENTER, 0, 0);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"krec x", "krec y"}));
    Press(A_CURSOR_UP, 1, 0);
    EXPECT_STREQ(g_consoleField.buffer, "krec y");
    Press(A_CURSOR_UP, 1, 0);
    EXPECT_STREQ(g_consoleField.buffer, "krec x") << "stored without the slash";
    Press(A_CURSOR_DOWN, 1, 0);
    Press(A_CURSOR_DOWN, 1, 0);
    EXPECT_STREQ(g_consoleField.buffer, "");

    // "/map x" typed in the line reaches the server's map command.
    for (const char *p = "/map nosuchmap"; *p; p++)
        CL_CharEvent(*p);
    PrintCapture capture;
    Press(A_ENTER, 1, 0);
    EXPECT_NE(capture.Text().find("]map nosuchmap\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("Can't find map maps/nosuchmap.bsp\n"), std::string::npos) << capture.Text();
}

// "/echo abc", HOME, ENTER: the slash goes with the cursor at 0. Recalled,
// the line's cursor must still be inside its text, or the next character
// lands before the buffer.
TEST_F(ClKeysTest, ALineEnteredWithItsCursorAtTheStartIsRecalledWithTheCursorInside) {
    Key_SetCatcher(KEYCATCHER_CONSOLE);
    for (const char *p = "/krec abc"; *p; p++)
        CL_CharEvent(*p);
    Press(A_HOME, 1, 0);
    Press(A_ENTER, 1, 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"krec abc"}));
    Press(A_CURSOR_UP, 1, 0);
    EXPECT_STREQ(g_consoleField.buffer, "krec abc");
    EXPECT_GE(g_consoleField.cursor, 0);
    EXPECT_LE(g_consoleField.cursor, 8);
    const int width = g_consoleField.widthInChars;
    CL_CharEvent('q');
    EXPECT_EQ(g_consoleField.widthInChars, width);
    EXPECT_EQ(strlen(g_consoleField.buffer), 9u);
    EXPECT_NE(strchr(g_consoleField.buffer, 'q'), nullptr) << g_consoleField.buffer;
    Field_Clear(&g_consoleField);
}

// The double-quote key's name cannot stand between quotes: the written
// binding uses its number, and reading the file back binds it again.
TEST_F(ClKeysTest, TheDoubleQuoteKeysBindingSurvivesTheConfigurationFile) {
    Cmd_ExecuteString("bind 0x22 krec quoted");
    ASSERT_STREQ(Key_GetBinding('"'), "krec quoted");
    Cmd_ExecuteString("writeconfig quote_test");
    std::string written = ReadHostFile(std::string(Cvar_VariableString("fs_homepath")) + "/base/quote_test.cfg");
    EXPECT_NE(written.find("bind \"0x22\" \"krec quoted\"\n"), std::string::npos) << written;
    Cmd_ExecuteString("unbindall");
    PrintCapture capture;
    Cmd_ExecuteString("exec quote_test.cfg");
    Cbuf_Execute();
    EXPECT_EQ(capture.Text().find("isn't a valid key"), std::string::npos) << capture.Text();
    EXPECT_STREQ(Key_GetBinding('"'), "krec quoted");
}

TEST_F(ClKeysTest, KeyNameCompletionReadsTheKeyTable) {
    field_t field = {};
    field.widthInChars = 40;
    Y_strncpyz(field.buffer, "bind MWHEELU", sizeof(field.buffer));
    field.cursor = static_cast<int>(strlen(field.buffer));
    Field_AutoComplete(&field);
    EXPECT_STREQ(field.buffer, "bind MWHEELUP ");

    Y_strncpyz(field.buffer, "unbind kp_ent", sizeof(field.buffer));
    Field_AutoComplete(&field);
    EXPECT_STREQ(field.buffer, "unbind KP_ENTER ");
}

TEST_F(ClKeysTest, EditFieldLimits) {
    field_t f = {};
    f.widthInChars = 10;
    // Ctrl-E on a text shorter than the field: the scroll stays at the start.
    for (const char *p = "abc"; *p; p++)
        Field_CharEvent(&f, *p);
    Field_CharEvent(&f, 'e' - 'a' + 1);
    EXPECT_EQ(f.cursor, 3);
    EXPECT_EQ(f.scroll, 0);

    // Insert refuses the 255th character; overstrike still replaces before 254.
    Field_Clear(&f);
    for (int i = 0; i < 260; i++)
        Field_CharEvent(&f, 'x');
    EXPECT_EQ(strlen(f.buffer), 254u);
    EXPECT_LE(f.scroll, 254);
    Key_SetOverstrikeMode(1);
    f.cursor = 10;
    Field_CharEvent(&f, 'O');
    EXPECT_EQ(f.buffer[10], 'O');
    EXPECT_EQ(strlen(f.buffer), 254u);
    f.cursor = 254;
    Field_CharEvent(&f, 'O');
    EXPECT_EQ(strlen(f.buffer), 254u);
    Key_SetOverstrikeMode(0);

    // Backspace and the arrows keep cursor and scroll inside the text.
    Field_Clear(&f);
    Field_CharEvent(&f, 'q');
    f.scroll = 200;  // left over from a longer text
    Field_CharEvent(&f, 8);
    EXPECT_EQ(f.cursor, 0);
    EXPECT_EQ(f.scroll, 0);
    Field_KeyDownEvent(&f, A_CURSOR_LEFT);
    EXPECT_EQ(f.scroll, 0);
    Field_Draw(&f, 0, 0, 0, 1, 0);

    // A screen 16 pixels wide gives a console line of no characters: it
    // still draws (the cursor's column), for a short and a long text.
    for (const char *text : {"", "a", "abcdefghijklmnopqrstuvwxyz"}) {
        for (int width : {0, -2, 1}) {
            Field_Clear(&f);
            f.widthInChars = width;
            for (const char *p = text; *p; p++)
                Field_CharEvent(&f, *p);
            Field_Draw(&f, 0, 0, 0, 1, 0);
            Field_BigDraw(&f, 0, 0, 0, 1, 0);
        }
    }
}

}  // namespace
