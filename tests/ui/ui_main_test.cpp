// The UI host: start-up and its version check, the menu list and asset
// loading with their fallbacks, opening menus by name, console commands, the
// refresh's frame rate, keys, the mouse, the drawing helpers, the connection
// screen, and the spare operations (reloading, braced lists, the go-to menu,
// thumbnails, the connection key, the module entry). Fixture: the recording service table (ui_host_fixture)
// with small menu files in memory.
#include <cstring>
#include <limits>
#include <memory>

#include "client/client.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "tests/ui/support/ui_host_fixture.h"

namespace {

// Kept apart from the popups so that a test can load a list without a main menu.
const char *const mainMenu = "menudef { name mainMenu fullScreen 1 visible 1 rect 0 0 640 480 }\n";
// Five menus, a number the tests count on: Menu_Count() is 5 with this file alone and 6 together
// with the main menu. The onESC script of "stubborn" sets a cvar, which lets a test see that it
// ran.
const char *const popups = "menudef { name error_popmenu visible 1 rect 100 100 200 100 }\n"
                           "menudef { name ingameMainMenu visible 1 rect 100 100 200 100 }\n"
                           "menudef { name ingameloadMenu visible 1 rect 100 100 200 100 }\n"
                           "menudef { name ingamesaveMenu visible 1 rect 100 100 200 100 }\n"
                           "menudef { name stubborn visible 1 rect 0 0 100 100 ownerdrawflag 0 "
                           "onESC { setcvar escaped 1 } }\n";

// The tests differ mainly in which menu files they put into the host before Start(). Those that
// need an ordinary set of menus call StartWithMenus(); those about loading, fallbacks or errors
// write their own lists and start the interface themselves, some of them several times in one
// test.
class UiMainTest : public UiHostTest {
protected:
    // The files go in before Start(), which reads them. Tests that change a file afterwards have
    // to cause another reading to see the change.
    void StartWithMenus() {
        host.files["ui/menus.txt"] = "loadmenu { ui/main.menu ui/popups.menu }\n";
        host.files["ui/main.menu"] = mainMenu;
        host.files["ui/popups.menu"] = popups;
        Start();
    }
};

// Runs body and turns a host error into "code text", or "none" if nothing was thrown. The code is
// part of the result, so a test pins down the kind of error as well as its message. Body is a
// plain function pointer, which limits callers to lambdas without captures.
std::string ErrorOf(void (*body)()) {
    try {
        body();
    } catch (const HostError &error) {
        return std::to_string(error.code) + " " + error.what();
    }
    return "none";
}

TEST_F(UiMainTest, TheVersionMustBeThree) {
    // An empty list is enough for version 3 to start without a menu file error, so the version
    // alone decides between the two results.
    host.files["ui/menus.txt"] = "loadmenu { }\n";
    EXPECT_EQ(ErrorOf([] { Start(2); }), "0 Bad UI_API_VERSION: expected 3, got 2\n");
    EXPECT_EQ(ErrorOf([] { Start(3); }), "none");
}

TEST_F(UiMainTest, TheMenuListFallsBackToTheDefaultAndWithoutItStops) {
    host.files["ui/menus.txt"] = "loadmenu { ui/main.menu }\n";
    host.files["ui/main.menu"] = mainMenu;
    Cvar_Set("ui_menuFiles", "");
    Start();
    EXPECT_NE(Menus_FindByName("mainMenu"), nullptr) << "an empty ui_menuFiles reads ui/menus.txt";

    // The named file does not exist in the host, so the start warns and reads the default list
    // instead. The main menu is found again as proof that it did.
    Cvar_Set("ui_menuFiles", "ui/other.txt");
    Start();
    EXPECT_NE(print.Text().find("^3menu file not found: ui/other.txt, using default\n"), std::string::npos);
    EXPECT_NE(Menus_FindByName("mainMenu"), nullptr);

    // With ui/other.txt still set and the default gone as well, there is nothing left to fall back
    // to and the start ends in an error.
    host.files.erase("ui/menus.txt");
    EXPECT_EQ(ErrorOf([] { Start(); }), "0 default menu file not found: ui/menus.txt, unable to continue!\n");
}

TEST_F(UiMainTest, TheMenuListReadsItsBlockAndNamesWhatItDoesNotKnow) {
    struct Case {
        const char *name, *list;
        std::vector<const char *> menus;  // found after loading
        std::vector<const char *> missing;
        const char *printed;
    };
    host.files["ui/a.menu"] = "menudef { name a }\n";
    host.files["ui/b.menu"] = "menudef { name b }\n";
    const Case cases[] = {
        {"no closing brace", "loadmenu { ui/a.menu ui/b.menu", {"a", "b"}, {}, ""},
        {"no opening brace ends the list", "loadmenu ui/a.menu { ui/b.menu }", {}, {"a", "b"}, ""},
        {"unknown keyword",
         "foo loadmenu { ui/a.menu }",
         {"a"},
         {"b"},
         "Unknown keyword 'foo' in menus file ui/menus.txt\n"},
        {"a missing file goes on",
         "loadmenu { ui/none.menu ui/b.menu }",
         {"b"},
         {"a"},
         "UI_ParseMenu: Unable to load menu ui/none.menu\n"},
    };
    // Every case starts the interface again, and a start drops the menus of the one before. The
    // second case depends on that: it expects neither a nor b, both of which the first case
    // loaded.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.files["ui/menus.txt"] = c.list;
        // Cleared so that a message from an earlier case cannot satisfy this one.
        print.Clear();
        Start();
        for (const char *menu : c.menus)
            EXPECT_NE(Menus_FindByName(menu), nullptr) << menu;
        for (const char *menu : c.missing)
            EXPECT_EQ(Menus_FindByName(menu), nullptr) << menu;
        EXPECT_NE(print.Text().find(c.printed), std::string::npos) << print.Text();
        EXPECT_NE(print.Text().find("UI menu load time = "), std::string::npos);
    }
}

TEST_F(UiMainTest, TheAssetBlockSetsTheDefaultFontAndABadValueDropsTheRestOfItsFile) {
    // The broken block sits in a file of its own, after the good one. What ui/assets.menu set must
    // survive the failure in ui/bad.menu.
    host.files["ui/menus.txt"] = "loadmenu { ui/assets.menu ui/bad.menu }\n";
    host.files["ui/assets.menu"] = "assetGlobalDef { smallFont small 10 mediumFont medium 20 bigFont big 30 "
                                   "cursor gfx/cursor shadowColor 0.1 0.2 0.3 0.4 fadeCycle 3 unknown 7 "
                                   "stripedFile nopack }\nmenudef { name after }\n";
    // A value must follow on the keyword's line.
    host.files["ui/bad.menu"] = "assetGlobalDef { fadeClamp\n0.5 }\nmenudef { name dropped }\n";
    Start();
    const uiAssets_t &assets = uiInfo.uiDC.Assets;
    EXPECT_EQ(assets.font, Shader("medium")) << "only mediumFont sets the default font";
    EXPECT_NE(Shader("small"), 0) << "smallFont registers its font";
    EXPECT_EQ(assets.fontRegistered, 1);
    EXPECT_EQ(assets.cursor, Shader("gfx/cursor"));
    // The clamp is the fourth number of shadowColor, its alpha. The unknown keyword further on
    // does not end the block either, since stripedFile after it is still acted on.
    EXPECT_FLOAT_EQ(assets.shadowFadeClamp, 0.4f);
    EXPECT_EQ(assets.fadeCycle, 3);
    EXPECT_NE(print.Text().find("(.SP file \"nopack\" not found)"), std::string::npos);
    EXPECT_NE(Menus_FindByName("after"), nullptr);
    EXPECT_NE(print.Text().find("Bad 1st parameter for keyword 'fadeClamp'"), std::string::npos);
    EXPECT_EQ(Menus_FindByName("dropped"), nullptr) << "the rest of the file is dropped";
    // The start's own pictures.
    EXPECT_EQ(assets.scrollBar, Shader("gfx/menus/scrollbar.tga"));
    EXPECT_EQ(assets.sliderThumb, Shader("menu/new/sliderthumb"));
    // The host's handles count from 1, so handle n is entry n - 1 of its list and 0 is left to
    // mean no picture.
    EXPECT_EQ(host.shaders.at(uiInfo.uiDC.whiteShader - 1), "white");
}

TEST_F(UiMainTest, TheStringPackagesRegisterUntilTheFirstMissing) {
    // The host answers for three packages and records each request, including the one that fails.
    // The fourth name, menus3, is therefore in the record, and nothing after it is.
    host.known = {"menus0", "menus1", "menus2"};
    host.files["ui/menus.txt"] = "loadmenu { }\n";
    Start();
    EXPECT_EQ(host.packages, (std::vector<std::string>{"menus0", "menus1", "menus2", "menus3"}));
    // Eleven packages exist, menus0 to menus10, but ten requests are expected: the search stops at
    // menus9 even though the next one would be found.
    host.known = {"menus0", "menus1", "menus2", "menus3", "menus4", "menus5",
                  "menus6", "menus7", "menus8", "menus9", "menus10"};
    host.packages.clear();
    Start();
    EXPECT_EQ(host.packages.size(), 10u) << "menus9 is the last";
}

TEST_F(UiMainTest, TheEffectsColourTakesSevenGameColoursAndOtherwiseItsDefault) {
    host.files["ui/menus.txt"] = "loadmenu { }\n";
    // Numbers 1 to 7 are game colours and are mapped to another numbering, as 1 to 4, 4 to 0 and 7
    // to 6. Anything outside that range gives 4, the same as colour 1.
    for (auto [color, index] : {std::pair{"1", 4}, {"4", 0}, {"7", 6}, {"0", 4}, {"8", 4}, {"-2", 4}}) {
        SCOPED_TRACE(color);
        // The cvar is set before Start(), which works out the index.
        Cvar_Set("color", color);
        Start();
        EXPECT_EQ(uiInfo.effectsColor, index);
    }
}

TEST_F(UiMainTest, TheMouseIsClampedToTheWholeVirtualScreen) {
    StartWithMenus();
    // A move this large reaches the corner from wherever the cursor stood, so the rest of the test
    // starts from a known place.
    _UI_MouseEvent(-5000, -5000);
    EXPECT_EQ(uiInfo.uiDC.cursorX, 0);
    EXPECT_EQ(uiInfo.uiDC.cursorY, 0);
    _UI_MouseEvent(5000, 5000);
    EXPECT_EQ(uiInfo.uiDC.cursorX, 640) << "not 639";
    EXPECT_EQ(uiInfo.uiDC.cursorY, 480);
    // Movement is relative to the clamped position: 640 - 40 = 600 and 480 - 30 = 450. The part
    // cut off by the clamp is not remembered.
    _UI_MouseEvent(-40, -30);
    EXPECT_EQ(uiInfo.uiDC.cursorX, 600);
    EXPECT_EQ(uiInfo.uiDC.cursorY, 450);
}

TEST_F(UiMainTest, TheFrameRateWaitsForFourFramesThenAveragesThem) {
    StartWithMenus();
    host.catcher = KEYCATCHER_UI;
    uiInfo.uiDC.FPS = -1;
    // The refresh's ring of four keeps its frames across starts: fill it.
    int time = uiInfo.uiDC.realTime;
    // Four refreshes replace whatever earlier tests left in the ring, which now holds 10, 20, 30
    // and 40 milliseconds.
    for (int step : {10, 20, 30, 40}) {
        time += step;
        Refresh(time);
    }
    const float before = uiInfo.uiDC.FPS;
    time += 50;
    Refresh(time);
    // The step of 50 pushes out the 10, leaving 140 milliseconds for four frames: 4000 / 140 is 28
    // in whole division, not 28.57. The rate before this refresh is printed on failure as a help.
    EXPECT_FLOAT_EQ(uiInfo.uiDC.FPS, 4000 / (20 + 30 + 40 + 50)) << "whole division, " << before;
    // Without the UI's key catching nothing is painted and no time passes.
    host.catcher = 0;
    Refresh(time + 1000);
    EXPECT_TRUE(host.draws.empty());
    // The refresh was called with a time 1000 later, yet realTime stays at the last one painted.
    EXPECT_EQ(uiInfo.uiDC.realTime, time);
}

TEST_F(UiMainTest, TheFirstFourRefreshesLeaveTheFrameRateAlone) {
    // The count of refreshes lives as long as the program: a fresh copy of it
    // runs the first five.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement leaves the child through exit, and its status tells what went wrong: 1 if one
    // of the first four refreshes touched the rate, 2 if the fifth gave a wrong one. With steps of
    // 25 the fifth must give 4000 / 100 = 40.
    EXPECT_EXIT(
        {
            StartWithMenus();
            host.catcher = KEYCATCHER_UI;
            uiInfo.uiDC.FPS = 7;
            int time = 0;
            for (int i = 0; i < 4; i++) {
                // The rate was set to 7 beforehand, a value that steps of 25 do not produce, so
                // any write to it shows.
                Refresh(time += 25);
                if (uiInfo.uiDC.FPS != 7)
                    exit(1);
            }
            Refresh(time += 25);
            exit(uiInfo.uiDC.FPS == 40 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(UiMainTest, OpeningMenusByName) {
    StartWithMenus();
    // Opening the main menu does more than focus it: it takes the keys for the interface, shows
    // the cursor and asks for the server to be shut down through sv_killserver.
    UI_SetActiveMenu("MAINMENU", nullptr);
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("mainMenu")) << "names compare without case";
    EXPECT_EQ(host.catcher, KEYCATCHER_UI);
    EXPECT_EQ(Cvar("sv_killserver"), "1");
    EXPECT_EQ(uiInfo.uiDC.cursorVisible, 1);

    // A kept error message opens its popup over the main menu.
    Menus_CloseAll();
    // The message is read from the cvar when the main menu opens. The test empties it again below,
    // or the popup could cover menus opened later.
    Cvar_Set("com_errorMessage", "it broke");
    UI_SetActiveMenu("mainMenu", nullptr);
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("error_popmenu"));
    Cvar_Set("com_errorMessage", "");

    Menus_CloseAll();
    // Counted as a difference, so pictures taken earlier in the test do not matter.
    const int shots = host.screenshots;
    UI_SetActiveMenu("ingame", nullptr);
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("ingameMainMenu"));
    EXPECT_EQ(Cvar("cl_paused"), "1");
    EXPECT_EQ(host.screenshots, shots + 1) << "the save game's picture is taken first";

    // NULL lets go of the keys and of the pause.
    host.catcher = KEYCATCHER_UI | KEYCATCHER_CONSOLE;
    UI_SetActiveMenu(nullptr, nullptr);
    EXPECT_EQ(host.catcher, KEYCATCHER_CONSOLE);
    EXPECT_EQ(Cvar("cl_paused"), "0");

    // In a level where the game forbids saving no menu opens.
    Menus_CloseAll();
    // The refusal is tested with a level running and the keys released beforehand, so an untouched
    // catcher of 0 shows that the call stopped before taking them.
    cls.state = CONN_ACTIVE;
    host.allowedToSave = 0;
    host.catcher = 0;
    UI_SetActiveMenu("ingame", nullptr);
    EXPECT_EQ(Menu_GetFocused(), nullptr);
    EXPECT_EQ(host.catcher, 0);
}

// Stands in for the renderer, which reads a picture's shader script in a
// parse session of its own when a menu file registers it.
int RegisterWithShaderScript(const char *name) {
    // The scope object holds a session until the function returns. The result is the name's
    // length, which gives the test a handle it can predict: 8 for "gfx/tier".
    parseSessionScope_t session;
    return static_cast<int>(strlen(name));
}

TEST_F(UiMainTest, AMenuListAskedForTooDeepInScriptsIsRefusedWithAWarning) {
    // M opens B opens C opens D from their open scripts, the open script of
    // the menu named last asking for the tier list. Reading the list takes a
    // session, its menu file another and the file's picture a third: C's
    // script runs in the third of the five, D's in the fourth.
    struct Case {
        const char *name, *chain, *script;
    };
    const Case cases[] = {
        {"a tier menu opened by name from D", "B C D", "open ingameMissionSelect1"},
        {"the mission-select host script from D", "B C D", "uiScript loadmissionselectmenu tierx"},
        {"a tier menu opened by name from C", "B C", "open ingameMissionSelect1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last letter of the chain, "D" or "C", names the menu that carries the request.
        const std::string last = std::string(c.chain).substr(strlen(c.chain) - 1);
        // Each menu opens the next from its onOpen script, so the scripts nest. For the chain that
        // ends at C, C carries the request instead of opening D, and D is still defined but keeps
        // an empty script.
        std::string nest = "menudef { name M onOpen { open B } }\nmenudef { name B onOpen { open C } }\n";
        nest += std::string("menudef { name C onOpen { ") + (last == "C" ? c.script : "open D") + " } }\n";
        nest += std::string("menudef { name D onOpen { ") + (last == "D" ? c.script : "") + " } }\n";
        host.files["ui/menus.txt"] = "loadmenu { ui/nest.menu }\n";
        host.files["ui/nest.menu"] = nest;
        host.files["ui/tier1.txt"] = "loadmenu { ui/tier1.menu }\n";
        host.files["ui/tier1.menu"] = "menudef { name ingameMissionSelect1 background gfx/tier }\n";
        // The host script in the second case is given the name of this cvar, not a number. With
        // the value 2 the list it asks for is ui/tier1.txt, the same one the warning names in the
        // other cases.
        Cvar_Set("tierx", "2");
        Start();
        ui.R_RegisterShaderNoMip = RegisterWithShaderScript;
        print.Clear();
        Menus_ActivateByName("M");
        // -1 means that no session is open. The refusal deep in the nest must not leave one
        // behind, or later files would have fewer sessions to work with.
        EXPECT_EQ(parseDataCount, -1);
        EXPECT_NE(print.Text().find("^3WARNING: parse sessions nested too deeply, not reading ui/tier1.txt"),
                  std::string::npos)
            << print.Text();
        EXPECT_EQ(Menus_FindByName("ingameMissionSelect1"), nullptr);
        // Refusing the list costs the tier menu alone. The menu whose script asked for it has
        // opened all the same.
        EXPECT_TRUE(Menus_FindByName(last.c_str())->window.flags & WINDOW_VISIBLE);

        // From a shallow script the same request reads the tier list.
        Menus_CloseAll();
        // The same menu is now opened directly instead of through the chain, so its script runs
        // with enough sessions left for the list, its menu file and the picture.
        Menus_ActivateByName(last.c_str());
        ASSERT_NE(Menus_FindByName("ingameMissionSelect1"), nullptr);
        EXPECT_EQ(Menus_FindByName("ingameMissionSelect1")->window.background, 8) << "strlen(\"gfx/tier\")";
        EXPECT_EQ(parseDataCount, -1);
    }
}

TEST_F(UiMainTest, AMenuListIsReadOnceUntilTheMenusAreDropped) {
    host.files["ui/menus.txt"] = "loadmenu { ui/popups.menu }\n";
    host.files["ui/popups.menu"] = popups;
    Start();
    // Only the popups are loaded, so five menus are expected. The count is kept for comparison
    // because a list read twice would add its menus a second time.
    const int count = Menu_Count();
    ASSERT_EQ(count, 5);
    // The list lacks the main menu, which asks for the list again each time.
    for (int i = 0; i < 3; i++)
        UI_MainMenu();
    EXPECT_EQ(Menu_Count(), count);
    host.files["ui/tier1.txt"] = "loadmenu { ui/tier1.menu }\n";
    // The tier list defines a menu of another name, so ingameMissionSelect1 stays missing and each
    // activation asks for the list again. Three requests may add one menu, not three.
    host.files["ui/tier1.menu"] = "menudef { name other }\n";
    for (int i = 0; i < 3; i++)
        Menus_ActivateByName("ingameMissionSelect1");
    EXPECT_EQ(Menu_Count(), count + 1) << "a tier list without its menu";

    // Once the menus are dropped a list is read again.
    Menu_Reset();
    UI_MainMenu();
    EXPECT_EQ(Menu_Count(), count);
}

TEST_F(UiMainTest, AFileOpenedWhereNoParseSessionIsLeftIsNotRead) {
    // A menu file takes a session and keeps one for the shader script of a
    // picture it registers; a menu list takes one more.
    StartWithMenus();
    host.files["ui/extra.menu"] = "menudef { name extra }\n";
    // Held one by one on the heap so that a single session can be given back in the middle of the
    // test.
    std::vector<std::unique_ptr<parseSessionScope_t>> sessions;
    for (int i = 0; i < MAX_PARSE_SESSIONS - 1; i++)
        sessions.push_back(std::make_unique<parseSessionScope_t>());
    char *buffer = nullptr;
    // One session is free, but taking it would leave none for a shader script, so the call answers
    // -1. The count is an index that starts at -1: after MAX_PARSE_SESSIONS - 1 sessions it stands
    // at MAX_PARSE_SESSIONS - 2, and the refusal leaves it there.
    EXPECT_EQ(PC_StartParseSession("ui/extra.menu", &buffer), -1);
    EXPECT_EQ(parseDataCount, MAX_PARSE_SESSIONS - 2);
    EXPECT_NE(print.Text().find("not reading ui/extra.menu"), std::string::npos);
    // Two sessions are free now, one for the menu file and one in reserve, which is what
    // UI_ParseMenu needs.
    sessions.pop_back();
    UI_ParseMenu("ui/extra.menu");
    EXPECT_NE(Menus_FindByName("extra"), nullptr) << "the last two sessions read it";
    print.Clear();
    // Two are not enough for a list, which has to be open while its menu files are read. The
    // refusal must come before the old menus are dropped, or the interface would be left with
    // none.
    UI_LoadMenus("ui/menus.txt", 1);
    EXPECT_NE(print.Text().find("not reading ui/menus.txt"), std::string::npos) << "a list needs three sessions";
    EXPECT_NE(Menus_FindByName("extra"), nullptr) << "a refused list resets nothing";
}

TEST_F(UiMainTest, ConsoleCommandsOpenTheirMenusUnlessSavingIsForbidden) {
    StartWithMenus();
    struct Case {
        const char *command;
        const char *menu;
    };
    for (const Case &c : {Case{"levelselect", "ingameloadMenu"}, Case{"UI_TEAMORDERS", "ingamesaveMenu"}}) {
        SCOPED_TRACE(c.command);
        Menus_CloseAll();
        host.catcher = 0;
        // UI_ConsoleCommand() takes its command from the tokenizer rather than from an argument,
        // so the text has to be tokenized first.
        Cmd_TokenizeString(c.command);
        EXPECT_EQ(UI_ConsoleCommand(), 1);
        EXPECT_EQ(Menu_GetFocused(), Menus_FindByName(c.menu));
        EXPECT_EQ(host.catcher, KEYCATCHER_UI);
    }
    Cmd_TokenizeString("ui_report");
    EXPECT_EQ(UI_ConsoleCommand(), 1);
    EXPECT_NE(print.Text().find("String Pool is"), std::string::npos);
    // 0 tells the caller that the interface did not handle the command. The same answer is given
    // for levelselect when saving is forbidden.
    Cmd_TokenizeString("map");
    EXPECT_EQ(UI_ConsoleCommand(), 0);
    host.allowedToSave = 0;
    Cmd_TokenizeString("levelselect");
    EXPECT_EQ(UI_ConsoleCommand(), 0);
}

TEST_F(UiMainTest, EscapeClosesMenusUnlessTheMenuKeepsIt) {
    StartWithMenus();
    host.catcher = KEYCATCHER_UI;
    Menus_ActivateByName("ingameMainMenu");
    Key(MK_ESCAPE);
    EXPECT_EQ(Menu_GetFocused(), nullptr) << "ESCAPE closed every menu";

    menuDef_t *stubborn = Menus_FindByName("stubborn");
    // The flag turns ESCAPE from closing the menus into a key for the menu itself, so its onESC
    // script gets to run.
    stubborn->window.flags |= WINDOW_IGNORE_ESCAPE;
    Menus_ActivateByName("stubborn");
    Cvar_Set("escaped", "0");
    Key(MK_ESCAPE);
    EXPECT_EQ(Cvar("escaped"), "1") << "the menu's own onESC ran";

    // A key with no focused menu lets go of the UI.
    Menus_CloseAll();
    Cvar_Set("cl_paused", "1");
    // With no menu open to receive it, the key makes the interface release its hold on the
    // keyboard and lift the pause, or the player would be stuck without a menu.
    Key('a');
    EXPECT_EQ(host.catcher, 0);
    EXPECT_EQ(Cvar("cl_paused"), "0");
}

TEST_F(UiMainTest, DrawingHelpers) {
    StartWithMenus();
    host.draws.clear();
    // A negative size means a mirrored picture. The size is drawn positive at the same corner and
    // the texture coordinates are swapped instead: width -10 runs them from 1 to 0 across, height
    // -4 from 1 to 0 downwards.
    UI_DrawHandlePic(10, 20, -10, 5, 3);
    UI_DrawHandlePic(0, 0, 4, -4, 3);
    EXPECT_EQ(host.draws, (std::vector<std::string>{"pic 10 20 10 5 1 0 0 1 3", "pic 0 0 4 4 0 1 1 0 3"}));

    struct Case {
        int style;
        unsigned flags;
    };
    const int font = uiInfo.uiDC.Assets.font;
    // The style is passed on as high bits of the font handle: 2 sets 0x40000000, 3 and 6 set
    // 0x80000000, and 0, 1 and 7 set none.
    for (const Case &c :
         {Case{0, 0}, Case{1, 0}, Case{2, 0x40000000}, Case{3, 0x80000000}, Case{6, 0x80000000}, Case{7, 0}}) {
        SCOPED_TRACE(c.style);
        host.draws.clear();
        // The position 1.7 is cut to 1, not rounded, and a limit of 0 reaches the renderer as -1.
        Text_Paint(1.7f, 2, 1, nullptr, "hi", 0, c.style, 0);
        EXPECT_EQ(host.draws, std::vector<std::string>{"font 1 2 [hi] " + std::to_string(font | c.flags) + " -1 null"});
    }
    // The cursor goes after the characters before it, in the style with
    // bit 1 set: blinking text gets a shadowed cursor, plain text a plain one.
    host.draws.clear();
    // Three characters of 10 pixels put the cursor at 100 + 30 = 130. Style 2 with bit 1 set
    // becomes 3, hence 0x80000000 for the cursor while the text keeps 0x40000000. The limit of 80
    // applies to both.
    Text_PaintWithCursor(100, 50, 1, nullptr, "abcdef", 3, '_', 80, 2, 9);
    EXPECT_EQ(host.draws,
              (std::vector<std::string>{"font 100 50 [abcdef] " + std::to_string(9u | 0x40000000u) + " 80 null",
                                        "font 130 50 [_] " + std::to_string(9u | 0x80000000u) + " 80 null"}));
    host.draws.clear();
    // Cursor position 7 lies past the end of a text of two characters, so the cursor goes right
    // after it, at 100 + 20 = 120.
    Text_PaintWithCursor(100, 50, 1, nullptr, "ab", 7, '|', 0, 0, 9);
    EXPECT_EQ(host.draws, (std::vector<std::string>{"font 100 50 [ab] 9 -1 null", "font 120 50 [|] 9 -1 null"}));
    host.draws.clear();
    // The rectangle is the white picture stretched to size and tinted. The colour is set before it
    // and reset after it, so that later pictures are not tinted as well; with a null colour both
    // calls look the same.
    UI_FillRect(1, 2, 3, 4, nullptr);
    EXPECT_EQ(host.draws, (std::vector<std::string>{
                              "color null", "pic 1 2 3 4 0 0 0 0 " + std::to_string(Shader("white")), "color null"}));
}

TEST_F(UiMainTest, TheConnectionScreenShowsTheBackgroundWithoutAScreenshot) {
    StartWithMenus();
    host.draws.clear();
    UI_DrawConnect("localhost", "");
    EXPECT_EQ(host.draws,
              std::vector<std::string>{"pic 0 0 640 480 0 0 1 1 " + std::to_string(Shader("menu/art/unknownmap"))});
}

TEST_F(UiMainTest, TheScreenScalesAndTheWideScreenBias) {
    StartWithMenus();
    EXPECT_FLOAT_EQ(uiInfo.uiDC.xscale, 800 / 640.0f);
    EXPECT_FLOAT_EQ(uiInfo.uiDC.yscale, 600 / 480.0f);
    EXPECT_FLOAT_EQ(uiInfo.uiDC.bias, 0) << "4:3";
    // The scales are worked out at start-up, so the new mode must be in place before the second
    // Start(). It is set both in the answer of GetGlconfig and in the client's own copy, so that
    // the two agree.
    imports.GetGlconfig = [](glconfig_t *config) {
        memset(config, 0, sizeof(*config));
        config->vidWidth = 1280;
        config->vidHeight = 720;
    };
    cls.glconfig.vidWidth = 1280;
    cls.glconfig.vidHeight = 720;
    Start();
    // A 4:3 picture 720 lines high is 960 wide. The 1280 of this mode leave 320 over, and the bias
    // is the half on one side, 160.
    EXPECT_FLOAT_EQ(uiInfo.uiDC.bias, (1280 - 960) / 2.0f);
}

// --- The host's spare operations ------------------------------------------------------

TEST_F(UiMainTest, ForcingTheMenusOffReleasesKeysAndPause) {
    StartWithMenus();
    UI_SetActiveMenu("ingame", nullptr);
    // The console's bit is added after the menu has opened, so both are set when the menus are
    // forced off.
    host.catcher |= KEYCATCHER_CONSOLE;
    UI_ForceMenuOff();
    EXPECT_EQ(host.catcher, KEYCATCHER_CONSOLE) << "only the UI bit is cleared";
    EXPECT_EQ(Cvar("cl_paused"), "0");
}

TEST_F(UiMainTest, OnlyEscapeOnTheConnectionScreenDisconnects) {
    StartWithMenus();
    struct Case {
        int key;
        std::vector<std::string> commands;
    };
    for (const Case &c : {Case{MK_ESCAPE, {"append: disconnect\n"}}, Case{'a', {}}, Case{13, {}}}) {
        SCOPED_TRACE(c.key);
        // Cleared for each key; otherwise the disconnect from ESCAPE would still be there when the
        // other keys are checked.
        host.commands.clear();
        UI_KeyConnect(c.key);
        EXPECT_EQ(host.commands, c.commands);
    }
}

TEST_F(UiMainTest, NamedPicturesAndThumbnails) {
    StartWithMenus();
    host.draws.clear();
    UI_DrawNamedPic(5, 6, 70, 80, "gfx/named");
    UI_DrawNamedPic(1, 2, 3, 4, "levelshots/none");
    ASSERT_NE(Shader("gfx/named"), 0);
    EXPECT_EQ(host.draws, (std::vector<std::string>{"pic 5 6 70 80 0 0 1 1 " + std::to_string(Shader("gfx/named")),
                                                    "pic 1 2 3 4 0 0 1 1 0"}))
        << "registered without mip-maps; a missing picture draws with handle 0";

    // 512 * 512 * 4 bytes are one megabyte, too much to put on the stack without need.
    static byte picture[512 * 512 * 4];
    host.draws.clear();
    // Fractions are cut off rather than rounded: 10.7 becomes 10 and 100.9 becomes 100.
    UI_DrawThumbNail(10.7f, 20.2f, 100.9f, 50, picture);
    EXPECT_EQ(host.draws, std::vector<std::string>{"raw 10 20 100 50 512 512"}) << "the rectangle in whole units";
}

TEST_F(UiMainTest, ReloadingReadsTheFilesAgainAndReopensTheFocusedMenu) {
    StartWithMenus();
    UI_SetActiveMenu("ingame", nullptr);
    ASSERT_EQ(Menu_GetFocused(), Menus_FindByName("ingameMainMenu"));
    // Adds a seventh menu to the main menu and the five popups. A count of 7 after the reload
    // therefore shows that the old menus were replaced; added to the old six they would make 13.
    host.files["ui/popups.menu"] = std::string(popups) + "menudef { name added visible 1 rect 0 0 10 10 }\n";
    UI_Load();
    EXPECT_NE(Menus_FindByName("added"), nullptr) << "the files were read again";
    EXPECT_EQ(Menu_Count(), 7) << "in place of the menus loaded before";
    // Looked up by name again, since the reload has built new menus and a pointer taken before it
    // would belong to the old ones.
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("ingameMainMenu"));
    EXPECT_FALSE(Menus_FindByName("mainMenu")->window.flags & WINDOW_VISIBLE) << "the other menus stay closed";

    // The second reload has no focused menu to return to. It must neither open one nor warn about
    // a menu it could not find.
    Menus_CloseAll();
    print.Clear();
    UI_Load();
    EXPECT_EQ(Menu_GetFocused(), nullptr) << "without a focused menu none opens";
    EXPECT_EQ(print.Text().find("WARNING"), std::string::npos) << print.Text();
}

TEST_F(UiMainTest, AMenuFileListInBraces) {
    StartWithMenus();
    host.files["ui/a.menu"] = "menudef { name a }\n";
    host.files["ui/b.menu"] = "menudef { name b }\n";
    struct Case {
        const char *name, *text;
        int result;
        bool a, b;
    };
    // Load_Menu() answers 1 only when it reaches the closing brace, and it does not look past it.
    // Without that brace it answers 0, but the menus read up to then stay loaded; there is no
    // undoing.
    const Case cases[] = {
        {"both files", "{ ui/a.menu ui/b.menu } ui/c.menu", 1, true, true},
        {"no opening brace", "ui/a.menu { ui/b.menu }", 0, false, false},
        {"no closing brace", "{ ui/a.menu", 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the menus of the case before, so that what is found below came from this list.
        Menu_Reset();
        host.files["ui/list.txt"] = c.text;
        char *buffer;
        // Load_Menu() reads from whichever session is open, so the caller opens one first and
        // closes it whatever the result.
        ASSERT_GT(PC_StartParseSession("ui/list.txt", &buffer), 0);
        EXPECT_EQ(Load_Menu(), c.result);
        PC_EndParseSession(buffer);
        EXPECT_EQ(Menus_FindByName("a") != nullptr, c.a);
        EXPECT_EQ(Menus_FindByName("b") != nullptr, c.b);
    }
}

TEST_F(UiMainTest, AnAssetBlockThatReadsItsOwnBrace) {
    StartWithMenus();
    struct Case {
        const char *name, *text;
        int result;
        bool fontSet;
    };
    // The result and the effect are separate: a block cut short answers 0 although its font was
    // already registered and set.
    const Case cases[] = {
        {"whole block", "{ mediumFont fontA 16 }", 1, true},
        {"no opening brace", "mediumFont fontA 16 }", 0, false},
        {"no closing brace", "{ mediumFont fontA 16", 0, true},
        {"bad value", "{ fadeCycle }", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Font, flag and the host's pictures are cleared so that nothing left by the start or by
        // an earlier case can pass for this case's work.
        uiInfo.uiDC.Assets.font = 0;
        uiInfo.uiDC.Assets.fontRegistered = 0;
        host.shaders.clear();
        host.files["ui/assets.txt"] = c.text;
        char *buffer;
        ASSERT_GT(PC_StartParseSession("ui/assets.txt", &buffer), 0);
        EXPECT_EQ(Asset_Parse(), c.result);
        PC_EndParseSession(buffer);
        EXPECT_EQ(uiInfo.uiDC.Assets.fontRegistered, c.fontSet ? 1 : 0);
        EXPECT_EQ(uiInfo.uiDC.Assets.font, c.fontSet ? Shader("fontA") : 0);
    }
}

TEST_F(UiMainTest, TheSavedGoToMenuIsWhatOpenGoToMenuOpens) {
    host.files["ui/menus.txt"] = "loadmenu { ui/main.menu ui/popups.menu ui/go.menu }\n";
    host.files["ui/main.menu"] = mainMenu;
    host.files["ui/popups.menu"] = popups;
    host.files["ui/go.menu"] = "menudef { name launcher visible 1 rect 0 0 10 10 "
                               "itemDef { name go rect 0 0 10 10 visible 1 } }\n";
    Start();
    // The launcher menu exists to provide an item, because Item_RunScript() runs a script on
    // behalf of one.
    itemDef_s *go = Menu_FindItemByName(Menus_FindByName("launcher"), "go");
    ASSERT_NE(go, nullptr);
    // Saving stores only the name; the menu is looked up when the script runs. The capital S here
    // differs from the definition, and the lookup ignores case.
    Menus_SaveGoToMenu("ingameSaveMenu");
    Item_RunScript(go, "openGoToMenu");
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("ingamesaveMenu"));

    // A name longer than the buffer keeps its first 1023 characters.
    const std::string longName(1500, 'x');
    Menus_SaveGoToMenu(longName.c_str());
    print.Clear();
    Item_RunScript(go, "openGoToMenu");
    // No menu has this name, so the message about it shows what was stored. Finding 1023 letters
    // in a row but not 1024 fixes the length exactly, with one place of the buffer left for the
    // closing zero.
    EXPECT_NE(print.Text().find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(print.Text().find(std::string(1024, 'x')), std::string::npos);
}

TEST_F(UiMainTest, TheModuleEntryAnswersZeroAndCinematicsReachTheClient) {
    StartWithMenus();
    const vmMain_t entry = vmMain;
    EXPECT_EQ(VM_Call(entry, 1, 2, 3), 0);

    // A name too long for a video path is refused by the client's player.
    const std::string name(1100, 'v');
    // -1 is the answer for a video that did not start. The message must still carry all 1100
    // characters, so the name is not cut on its way to the client.
    EXPECT_EQ(trap_CIN_PlayCinematic(name.c_str(), 0, 0, 640, 480, 0, nullptr), -1);
    EXPECT_NE(print.Text().find("^1ERROR: playCinematic: " + name + " not found!\n"), std::string::npos);
}

}  // namespace

namespace {

// Text at a position no int holds (a menu file's rect of 1e39, a NaN) is drawn
// far off the screen, with no undefined conversion on the way.
TEST_F(UiMainTest, TextWhereNoIntReachesIsDrawnFarOffTheScreen) {
    StartWithMenus();
    const float inf = std::numeric_limits<float>::infinity();
    host.draws.clear();
    Text_Paint(inf, std::numeric_limits<float>::quiet_NaN(), 1, nullptr, "far", 0, 0, 1);
    Text_PaintWithCursor(-inf, 12.75f, 1, nullptr, "ab", 1, '_', 0, 0, 1);
    const std::vector<std::string> draws = Draws("font ");
    ASSERT_EQ(draws.size(), 3u);
    // Positions are limited to 1048576 either way, and a NaN goes to the negative end. Calling
    // rfind from position 0 tests for a prefix, leaving font, limit and colour out of the
    // comparison.
    EXPECT_EQ(draws[0].rfind("font 1048576 -1048576 [far]", 0), 0u) << draws[0];
    EXPECT_EQ(draws[1].rfind("font -1048576 12 [ab]", 0), 0u) << draws[1];
    // The cursor's offset is added after the limit has been applied: -1048576 + 10 = -1048566. The
    // limit lies far inside the range of an int, so such a sum cannot overflow.
    EXPECT_EQ(draws[2].rfind("font -1048566 12 [_]", 0), 0u) << draws[2];
}

}  // namespace
