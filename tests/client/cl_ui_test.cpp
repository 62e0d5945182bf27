// The menu UI's bridge: the service table's slots and its small services
// (localised key names, configstrings, the clipboard, the state), the UI's
// shutdown and console-command hook, the commands that open menus, and the
// heads-up display's reads of its menus through the client game's gate.
// Fixture: the started engine (tests/client/support) with a key name in the
// string packages and the menu UI (which keeps a copy of its table), and the
// recording renderer for the dissolve; a heads-up-display menu file written
// to the home path.
#include <cstring>
#include <initializer_list>

#include "common/cmd.h"
#include "common/common.h"
#include "common/files.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/support/test_renderer.h"
#include "ui/ui_local.h"

namespace {

intptr_t HudSyscall(intptr_t n, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0) {
    return VM_DllSyscall(n, a0, a1, a2, 0, 0, 0, 0, 0, 0, 0);
}

class ClUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClFrame();  // the menu UI has started
        Key_SetCatcher(0);
        Cvar_Set("cl_paused", "0");
    }
    void TearDown() override {
        Key_SetCatcher(0);
        Menus_CloseAll();
        Cvar_Set("cl_paused", "0");
        cls.state = CONN_DISCONNECTED;
        cls.uiStarted = 1;
        memset(&cl.gameState, 0, sizeof(cl.gameState));
    }
    // Whether the menu UI holds the keys and the game is paused, as an
    // opened menu leaves them.
    static bool MenuOpened() { return (Key_GetCatcher() & KEYCATCHER_UI) && Cvar_VariableIntegerValue("cl_paused"); }
};

TEST_F(ClUiTest, TheTableCarriesTheEngineAndRendererServices) {
    ASSERT_TRUE(cls.uiStarted);
    EXPECT_EQ(ui.unused40, nullptr);
    EXPECT_EQ(ui.unused47, nullptr);
    EXPECT_EQ(ui.Printf, Com_Printf);
    EXPECT_EQ(ui.Cmd_ExecuteText, Cbuf_ExecuteText);
    EXPECT_EQ(ui.R_RegisterShaderNoMip, re.RegisterShaderNoMip) << "taken from re";
    EXPECT_EQ(ui.R_DrawStretchPic, re.DrawStretchPic);
    EXPECT_EQ(ui.UpdateScreen, SCR_UpdateScreen);
    EXPECT_EQ(ui.Milliseconds, Sys_Milliseconds);
    // The save list's slots lead to the save games.
    EXPECT_EQ(ui.SG_GetSaveImage, SG_GetSaveImage);
    EXPECT_EQ(ui.SG_GetSaveGameComment, SG_GetSaveGameComment);
    EXPECT_EQ(ui.SG_StoreSaveGameComment, SG_StoreSaveGameComment);
    cls.state = CONN_PRIMED;
    EXPECT_EQ(ui.GetClientState(), CONN_PRIMED);
    glconfig_t config;
    ui.GetGlconfig(&config);
    EXPECT_EQ(memcmp(&config, &cls.glconfig, sizeof(config)), 0);

    // In a level (states 2 to 7) the menu UI is told it runs in a game.
    struct Case {
        connectionState_t state;
        int inGame;
    };
    for (const Case &c :
         {Case{CONN_DISCONNECTED, 0}, Case{CONN_CONNECTING, 1}, Case{CONN_ACTIVE, 1}, Case{CONN_CINEMATIC, 0}}) {
        SCOPED_TRACE(c.state);
        cls.state = c.state;
        uiInfo.inGameLoad = -1;
        CL_InitUI();
        EXPECT_EQ(uiInfo.inGameLoad, c.inGame);
    }
}

TEST_F(ClUiTest, KeyNamesAreLocalisedWhereTheStringPackagesHaveThem) {
    char name[32];
    ui.Key_KeynumToStringBuf(A_TAB, name, sizeof(name));
    EXPECT_STREQ(name, "Tabulator");
    ui.Key_KeynumToStringBuf(A_ENTER, name, sizeof(name));
    EXPECT_STREQ(name, "ENTER");
    ui.Key_KeynumToStringBuf(A_TAB, name, 4);
    EXPECT_STREQ(name, "Tab");
}

TEST_F(ClUiTest, ConfigStringsAreCutToTheBufferAndMissingOnesLeaveItAlone) {
    strcpy(cl.gameState.stringData + 1, "abcdefgh");
    cl.gameState.stringOffsets[5] = 1;
    char buffer[8] = "keep";
    for (int index : {-1, 1300, 6}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ui.GetConfigString(index, buffer, sizeof(buffer)), 0);
        EXPECT_STREQ(buffer, "keep");
    }
    EXPECT_EQ(ui.GetConfigString(5, buffer, 4), 1);
    EXPECT_STREQ(buffer, "abc");

    // The platform has no clipboard: the buffer is emptied.
    ui.GetClipboardData(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(ClUiTest, TheShutdownEndsOnlyTheUIsKeyCatching) {
    Key_SetCatcher(KEYCATCHER_UI | KEYCATCHER_CONSOLE | 0x10);
    CL_ShutdownUI();
    EXPECT_EQ(Key_GetCatcher(), KEYCATCHER_CONSOLE | 0x10);
    EXPECT_EQ(cls.uiStarted, 0);
    Key_SetCatcher(0);

    // Commands reach the menu UI only while it runs.
    Cmd_TokenizeString("ui_cache");
    EXPECT_EQ(UI_GameCommand(), 0);
    cls.uiStarted = 1;
    EXPECT_EQ(UI_GameCommand(), 1) << "the menu UI took its command";
    Cmd_TokenizeString("not_a_menu_command");
    EXPECT_EQ(UI_GameCommand(), 0);
}

TEST_F(ClUiTest, TheHeadsUpDisplayReadsItsMenusThroughTheMenuEngine) {
    // The module's own reader, through the older numbers: 103 resets the
    // pools, 99 opens a session
    // on its file, 101 reads tokens, 95 makes a menu of each "menudef", 100
    // ends the session; 108 copies an item's text, 104 reads a menu's place.
    const char hud[] = "menudef { name hud rect 5 6 100 100 itemDef { name ammo rect 1 2 3 4 } "
                       "itemDef { name label text \"12\" } }";
    ASSERT_GT(FS_WriteFile("ui/hudtest.menu", hud, sizeof(hud) - 1), 0);
    HudSyscall(94);   // Menu_Reset: the menu UI's menus go, as the module's loader drops them
    HudSyscall(103);  // String_Init: empty pools and the keyword hashes
    char *buffer = nullptr;
    ASSERT_GT(HudSyscall(99, reinterpret_cast<intptr_t>("ui/hudtest.menu"), reinterpret_cast<intptr_t>(&buffer)), 0);
    for (;;) {
        char *token = nullptr;
        HudSyscall(101, reinterpret_cast<intptr_t>(&token));
        if (!token || !token[0])
            break;
        if (!strcmp(token, "menudef"))
            HudSyscall(95, 0);
    }
    HudSyscall(100, reinterpret_cast<intptr_t>(buffer));
    char item[256] = "kept";
    EXPECT_EQ(HudSyscall(VT2_CG_MENU_ITEM_TEXT, reinterpret_cast<intptr_t>("hud"), reinterpret_cast<intptr_t>("ammo"),
                         reinterpret_cast<intptr_t>(item)),
              1);
    EXPECT_STREQ(item, "") << "an item without text copies an empty text";
    EXPECT_EQ(HudSyscall(VT2_CG_MENU_ITEM_TEXT, reinterpret_cast<intptr_t>("hud"), reinterpret_cast<intptr_t>("label"),
                         reinterpret_cast<intptr_t>(item)),
              1);
    EXPECT_STREQ(item, "12");
    int x = 0, y = 0;
    EXPECT_EQ(HudSyscall(104, reinterpret_cast<intptr_t>("hud"), reinterpret_cast<intptr_t>(&x),
                         reinterpret_cast<intptr_t>(&y)),
              1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    HudSyscall(94);  // Menu_Reset
    EXPECT_EQ(HudSyscall(VT2_CG_MENU_ITEM_TEXT, reinterpret_cast<intptr_t>("hud"), reinterpret_cast<intptr_t>("label"),
                         reinterpret_cast<intptr_t>(item)),
              0);
}

TEST_F(ClUiTest, MenuCommandsNeedTheirStates) {
    cls.uiStarted = 0;
    Cmd_ExecuteString("uimenu options");
    EXPECT_FALSE(MenuOpened()) << "no menu before the menu UI has started";
    cls.uiStarted = 1;
    Cmd_ExecuteString("uimenu options");
    EXPECT_TRUE(MenuOpened()) << "the in-game menu holds the keys and pauses";

    Key_SetCatcher(0);
    Cvar_Set("cl_paused", "0");
    cls.cgameStarted = 1;
    for (connectionState_t state : {CONN_LOADING, CONN_PRIMED}) {
        cls.state = state;
        Cmd_ExecuteString("datapad");
    }
    EXPECT_FALSE(MenuOpened()) << "no datapad while loading";
    cls.state = CONN_ACTIVE;
    Cmd_ExecuteString("datapad");
    EXPECT_TRUE(MenuOpened());
    cls.cgameStarted = 0;

    const rendererExports_t saved = re;
    re = *TestGetRefAPI(REF_API_VERSION, nullptr);
    testRenderer.calls.clear();
    Cmd_ExecuteString("endscreendissolve");
    EXPECT_EQ(testRenderer.calls, std::vector<std::string>{"InitDissolve 1"});
    re = saved;
}

// A call of the older menu UI's numbering with up to nine arguments.
intptr_t UiTrap(intptr_t n, std::initializer_list<intptr_t> values = {}) {
    intptr_t args[10] = {n};
    int i = 1;
    for (intptr_t v : values)
        args[i++] = v;
    return CL_UISystemCalls(args);
}
intptr_t Ptr(const void *p) { return reinterpret_cast<intptr_t>(p); }
intptr_t Bits(float f) { return CL_FloatResult(f); }

TEST_F(ClUiTest, TheOlderUiNumbersReachTheirServices) {
    // Console variables: set, read as float bits and as text, set from a float.
    UiTrap(3, {Ptr("ui_trap_test"), Ptr("2.5")});
    EXPECT_EQ(CL_FloatArg(UiTrap(4, {Ptr("ui_trap_test")})), 2.5f);
    char text[16];
    UiTrap(5, {Ptr("ui_trap_test"), Ptr(text), 3});
    EXPECT_STREQ(text, "2.");
    UiTrap(6, {Ptr("ui_trap_test"), Bits(7)});
    EXPECT_STREQ(Cvar_VariableString("ui_trap_test"), "7");
    vmCvar_t mirror;
    UiTrap(50, {Ptr(&mirror), Ptr("ui_trap_mirror"), Ptr("3"), 0});
    EXPECT_EQ(mirror.integer, 3);
    Cvar_Set("ui_trap_mirror", "4");
    UiTrap(51, {Ptr(&mirror)});
    EXPECT_EQ(mirror.integer, 4);

    // The renderer, through re.
    testRenderer.calls.clear();
    EXPECT_GT(UiTrap(18, {Ptr("models/a.md3")}), 0);
    EXPECT_GT(UiTrap(20, {Ptr("gfx/b")}), 0);
    UiTrap(21);
    const float red[4] = {1, 0, 0, 1};
    UiTrap(26, {Ptr(red)});
    UiTrap(27, {Bits(1), Bits(2), Bits(3), Bits(4), Bits(0), Bits(0.5f), Bits(1), Bits(1), 9});
    EXPECT_EQ(testRenderer.calls, (std::vector<std::string>{"RegisterModel models/a.md3", "RegisterShaderNoMip gfx/b",
                                                            "SetColor 1 0 0 1", "StretchPic 1 2 3 4 0 0.5 1 1 9"}));
    glconfig_t config;
    UiTrap(43, {Ptr(&config)});
    EXPECT_EQ(memcmp(&config, &cls.glconfig, sizeof(config)), 0);

    // Keys: a binding set and read back, the key's name, the catcher.
    const std::string insertBinding = Key_GetBinding(A_INSERT) ? Key_GetBinding(A_INSERT) : "";
    UiTrap(35, {A_INSERT, Ptr("echo nine")});
    UiTrap(34, {A_INSERT, Ptr(text), static_cast<intptr_t>(sizeof(text))});
    EXPECT_STREQ(text, "echo nine");
    UiTrap(33, {A_TAB, Ptr(text), static_cast<intptr_t>(sizeof(text))});
    EXPECT_STREQ(text, "Tabulator") << "the localised name, as the table's slot gives it";
    UiTrap(41, {KEYCATCHER_UI});
    EXPECT_EQ(UiTrap(40), KEYCATCHER_UI);
    Key_SetBinding(A_INSERT, insertBinding.c_str());

    // The milliseconds, and a file list.
    const int before = Sys_Milliseconds();
    const intptr_t now = UiTrap(2);
    EXPECT_GE(now, before);
    EXPECT_LE(now, Sys_Milliseconds());
    char list[256];
    EXPECT_EQ(UiTrap(17, {Ptr("no_such_folder"), Ptr(".x"), Ptr(list), static_cast<intptr_t>(sizeof(list))}), 0);
}

TEST_F(ClUiTest, TheOlderUiErrorAndUnknownNumbersAreDrops) {
    EXPECT_EQ(ClCatchDrop([] { UiTrap(0, {Ptr("menu broke")}); }), "menu broke");
    for (intptr_t n : {1, 7, 42, 74, 80, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ClCatchDrop([n] { UiTrap(n); }), "Bad UI system trap: " + std::to_string(n));
    }
}

}  // namespace
