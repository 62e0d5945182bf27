// The string and memory pools, the menu stack with opening and closing, the
// reset, and the menu scripts (delays, deferral, the host hand-off, feeder
// stepping and the nesting limit). Fixture: small menus written here, read
// through the recording display context.
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

class UiMenusTest : public UiTest {};

TEST_F(UiMenusTest, TheStringPoolStoresEachTextOnceAndNeverUsesItsLastByte) {
    const char *a = String_Alloc("Same");
    EXPECT_EQ(String_Alloc("Same"), a);
    EXPECT_NE(String_Alloc("same"), a) << "letter case matters";
    EXPECT_EQ(String_Alloc(""), String_Alloc("")) << "one shared empty string";
    EXPECT_EQ(String_Alloc(nullptr), nullptr);

    // Used so far: "Same" and "same", 5 bytes each. Fill up to 393,215 with
    // one text, which then ends exactly one byte short of the pool.
    String_Init();
    std::string big(STRING_POOL_SIZE - 2 - 1, 'x');  // + terminator = 393,214 bytes
    ASSERT_NE(String_Alloc(big.c_str()), nullptr);
    EXPECT_EQ(String_Alloc("y"), nullptr) << "one more byte and its terminator would reach the last byte";
    EXPECT_NE(print.Text().find("WARNING: Ran out of strPool space"), std::string::npos);
    String_Init();
    std::string fits(STRING_POOL_SIZE - 1 - 1, 'x');  // ends at byte 393,215
    EXPECT_NE(String_Alloc(fits.c_str()), nullptr);
}

TEST_F(UiMenusTest, TheMemoryPoolRoundsToSixteenAndMayEndAtItsLastByte) {
    UI_InitMemory();
    char *first = static_cast<char *>(UI_Alloc(1));
    char *second = static_cast<char *>(UI_Alloc(1));
    EXPECT_EQ(second - first, 16);
    char *rest = static_cast<char *>(UI_Alloc(MEM_POOL_SIZE - 32));
    ASSERT_NE(rest, nullptr) << "ends exactly at the pool's 2,097,152th byte";
    EXPECT_EQ(UI_Alloc(1), nullptr);
    EXPECT_NE(print.Text().find("UI_Alloc: Failure. Out of memory!"), std::string::npos);
    String_Init();
}

const char *const twoMenus = "menudef { name A } menudef { name B } menudef { name C }";

TEST_F(UiMenusTest, OpeningOverAMenuPushesItAndClosingGivesItTheFocusBack) {
    Load(twoMenus);
    Menus_ActivateByName("A");
    EXPECT_EQ(Menu_OpenMenuCount(), 0) << "nothing had the focus";
    Menus_ActivateByName("B");
    EXPECT_EQ(Menu_OpenMenuCount(), 1);
    EXPECT_FALSE(MenuNamed("A")->window.flags & WINDOW_HASFOCUS);
    Menus_CloseByName("B");
    EXPECT_EQ(Menu_GetFocused(), MenuNamed("A"));
    EXPECT_EQ(Menu_OpenMenuCount(), 0);
    EXPECT_FALSE(MenuNamed("B")->window.flags & WINDOW_VISIBLE);

    Menus_ActivateByName("B");
    Menus_CloseAll();
    EXPECT_EQ(Menu_GetFocused(), nullptr);
    EXPECT_EQ(Menu_OpenMenuCount(), 0);
}

TEST_F(UiMenusTest, TheStackHoldsSixteenMenus) {
    Load(twoMenus);
    Menus_ActivateByName("A");
    for (int i = 0; i < 17; i++)
        Menus_ActivateByName(i % 2 ? "A" : "B");
    EXPECT_EQ(Menu_OpenMenuCount(), 16) << "the seventeenth open does not push";
    EXPECT_EQ(Menu_GetFocused(), MenuNamed("B")) << "but still opens";
}

TEST_F(UiMenusTest, UnknownMenusWarnAndTheResetForgetsEveryMenu) {
    Load(twoMenus);
    EXPECT_EQ(Menus_ActivateByName("nothere"), nullptr);
    EXPECT_NE(print.Text().find("^3WARNING: Menus_ActivateByName: Unable to find menu \"nothere\""), std::string::npos);
    menuDef_t *first = MenuNamed("A");
    Menu_Reset();
    EXPECT_EQ(MenuNamed("A"), nullptr);
    Load("menudef { name D }");
    EXPECT_EQ(MenuNamed("D"), first) << "the first slot is used again";
}

// --- Scripts ------------------------------------------------------------------------------

TEST_F(UiMenusTest, ADelayResumesTheRestOfTheScriptAtTheFirstPaintPastIt) {
    Load("menudef { name m visible 1 itemDef { name x } itemDef { name s } }");
    itemDef_s *runner = ItemNamed("m", "s");
    runner->window.flags |= WINDOW_VISIBLE;
    testDC.realTime = 1000;
    Item_RunScript(runner, "delay 500 ; show x");
    EXPECT_FALSE(ItemNamed("m", "x")->window.flags & WINDOW_VISIBLE);
    for (int time : {1200, 1500})
        PaintAt(time);
    EXPECT_FALSE(ItemNamed("m", "x")->window.flags & WINDOW_VISIBLE) << "at 1500 the time is not past yet";
    PaintAt(1501);
    EXPECT_TRUE(ItemNamed("m", "x")->window.flags & WINDOW_VISIBLE);
    EXPECT_FALSE(runner->window.flags & WINDOW_SCRIPTWAITING);
}

TEST_F(UiMenusTest, ADelayInAnOpenScriptWaitsOnTheMenuAndInACloseScriptNeverEnds) {
    Load("menudef { name m onOpen { delay 100 ; setcvar opened yes } onClose { delay 1 ; setcvar closed yes } }");
    testDC.realTime = 0;
    Menus_ActivateByName("m");
    EXPECT_TRUE(MenuNamed("m")->window.flags & WINDOW_SCRIPTWAITING);
    PaintAt(101);
    EXPECT_EQ(rec.cvars["opened"], "yes");
    Menus_CloseByName("m");
    for (int time : {200, 300})
        PaintAt(time);
    EXPECT_EQ(rec.cvars.count("closed"), 0u);
}

TEST_F(UiMenusTest, CommandsSetCvarsAndHandUnknownWordsToTheHost) {
    Load("menudef { name m itemDef { name i } }");
    itemDef_s *item = ItemNamed("m", "i");
    rec.cvars["c"] = "full";
    Item_RunScript(item, "setcvar c (NULL) setcvar d \"two words\" ; uiScript loadGame ; exec \"map x\" ; setcvar e");
    EXPECT_EQ(rec.cvars["c"], "");
    EXPECT_EQ(rec.cvars["d"], "two words");
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"setcvar c ", "setcvar d two words", "host loadGame", "exec 2 map x ; "}))
        << "the host reads the name after the unknown word; setcvar without a value does nothing";

    Item_RunScript(item, "setcolor backcolor 1 0 0 1 setcolor forecolor 0.5");
    EXPECT_EQ(item->window.backColor[0], 1);
    EXPECT_EQ(item->window.backColor[3], 1);
    EXPECT_TRUE(item->window.flags & WINDOW_BACKCOLORSET);
    EXPECT_EQ(item->window.foreColor[0], 0.5f);
    EXPECT_EQ(item->window.foreColor[1], 1) << "the numbers stop at the first missing one";
}

TEST_F(UiMenusTest, TheFeederStepsWrapAtBothEnds) {
    Load("menudef { name m itemDef { name i feeder 16 } itemDef { name j feeder 3 } }");
    rec.feederCount = 5;
    // Feeder 16's current entry comes from the host, which knows none yet (-1);
    // feeder 3 has no current entry either.
    Item_RunScript(ItemNamed("m", "i"), "decrementfeeder");
    Item_RunScript(ItemNamed("m", "j"), "incrementfeeder");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"feeder 16 4", "feeder 3 0"}));
}

TEST_F(UiMenusTest, DeferredScriptsRunAgainAndWaitWhenTheHostSaysSo) {
    Load("menudef { name m itemDef { name i } }");
    itemDef_s *item = ItemNamed("m", "i");
    Item_RunScript(item, "defer VideoSetup menu setcvar a 1");
    EXPECT_EQ(rec.cvars["a"], "1") << "declined: the script goes on after the words the host read";
    rec.deferAnswer = 1;
    Item_RunScript(item, "defer VideoSetup menu setcvar b 1");
    EXPECT_EQ(rec.cvars.count("b"), 0u);
    EXPECT_STREQ(uiInfo.deferredScript, " setcvar b 1");
    rec.events.clear();
    Item_RunScript(item, "rundeferred ; rundeferred");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"setcvar b 1", "setcvar b 1"}));

    // A deferred script that runs the deferred script nests until the limit.
    Y_strncpyz(uiInfo.deferredScript, "setcvar n x rundeferred", sizeof(uiInfo.deferredScript));
    print.Clear();
    rec.events.clear();
    Item_RunScript(item, "rundeferred");
    EXPECT_EQ(rec.events.size(), 3u) << "three runs fit below the outer one";
    EXPECT_NE(print.Text().find("scripts nested too deeply"), std::string::npos);
}

TEST_F(UiMenusTest, AScriptDeferredFromAMenusTemporaryItemResumesOnTheMenu) {
    // Open, close and ESCAPE scripts run on an item that ends with the run.
    Load("menudef { name m onOpen { defer VideoSetup x show i } itemDef { name i } }\n"
         "menudef { name other itemDef { name button } }");
    rec.deferAnswer = 1;
    Menus_ActivateByName("m");
    itemDef_s *shown = ItemNamed("m", "i");
    ASSERT_FALSE(shown->window.flags & WINDOW_VISIBLE);
    EXPECT_EQ(uiInfo.deferredScriptItem, nullptr) << "not the temporary item";
    EXPECT_EQ(uiInfo.deferredScriptMenu, MenuNamed("m"));
    Item_RunScript(ItemNamed("other", "button"), "rundeferred");
    EXPECT_TRUE(shown->window.flags & WINDOW_VISIBLE) << "the rest ran on the menu that deferred it";

    // An item's own script keeps its item.
    itemDef_s *button = ItemNamed("other", "button");
    Item_RunScript(button, "defer VideoSetup x setcvar d 1");
    EXPECT_EQ(uiInfo.deferredScriptItem, button);
    EXPECT_EQ(uiInfo.deferredScriptMenu, nullptr);
}

TEST_F(UiMenusTest, MakingTheMenusMemoryAgainForgetsEveryItemKeptOutsideIt) {
    Load("menudef { name m itemDef { name i } }");
    itemDef_s *item = ItemNamed("m", "i");
    rec.deferAnswer = 1;
    Item_RunScript(item, "defer VideoSetup x setcvar d 1");
    ASSERT_EQ(uiInfo.deferredScriptItem, item);
    itemCapture = g_bindItem = g_editItem = item;
    g_waitingForKey = g_editingField = 1;
    String_Init();
    EXPECT_EQ(uiInfo.deferredScriptItem, nullptr);
    EXPECT_EQ(itemCapture, nullptr);
    EXPECT_EQ(captureFunc, nullptr);
    EXPECT_EQ(g_bindItem, nullptr);
    EXPECT_EQ(g_editItem, nullptr);
    EXPECT_EQ(g_waitingForKey, 0) << "no item awaits a key any more";
    EXPECT_EQ(g_editingField, 0);

    // Dropping the menus forgets the deferred script's menu.
    Load("menudef { name n onOpen { defer VideoSetup x show i } itemDef { name i } }");
    Menus_ActivateByName("n");
    ASSERT_NE(uiInfo.deferredScriptMenu, nullptr);
    Menu_Reset();
    EXPECT_EQ(uiInfo.deferredScriptMenu, nullptr);
}

TEST_F(UiMenusTest, MenusThatOpenEachOtherStopAtTheDepthLimit) {
    Load("menudef { name A onOpen { open B } } menudef { name B onOpen { open A } }\n"
         "menudef { name F itemDef { name f1 visible 1 onFocus { setfocus f2 } } "
         "itemDef { name f2 visible 1 onFocus { setfocus f1 } } }");
    Menus_ActivateByName("A");
    EXPECT_NE(print.Text().find("^3WARNING: Item_RunScript: scripts nested too deeply"), std::string::npos);
    EXPECT_EQ(parseDataCount, -1);
    EXPECT_TRUE(MenuNamed("A")->window.flags & WINDOW_VISIBLE);
    EXPECT_TRUE(MenuNamed("B")->window.flags & WINDOW_VISIBLE);

    print.Clear();
    Item_RunScript(ItemNamed("F", "f1"), "setfocus f1");
    EXPECT_NE(print.Text().find("nested too deeply"), std::string::npos) << "focus scripts that pass the focus on";
}

TEST_F(UiMenusTest, MenusOfOneNameThatOpenThemselvesStopAtTheRunLimit) {
    // Each open activates all twenty, each of which opens them all again:
    // without a limit 20^4 runs at the four levels.
    std::string text;
    for (int i = 0; i < 20; i++)
        text += "menudef { name m onOpen { setcvar n x open m } }\n";
    Load(text);
    Menus_ActivateByName("m");
    EXPECT_NE(print.Text().find("^3WARNING: Item_RunScript: more than 64 scripts run by one"), std::string::npos);
    size_t runs = 0;
    for (const std::string &event : rec.events)
        runs += event == "setcvar n x";
    EXPECT_LE(runs, 20u * (1 + 64));
    EXPECT_EQ(parseDataCount, -1);
}

TEST_F(UiMenusTest, OneFramesScriptsStopAfterTheirCommandLimit) {
    // Forty delayed menus of 150 commands each resume in one frame: 6,000
    // commands where one frame runs at most 4,096 runs and command words.
    std::string words, text;
    for (int i = 0; i < 150; i++)
        words += "setcvar w x ";
    for (int i = 0; i < 40; i++)
        text += "menudef { name d" + std::to_string(i) + " visible 1 onOpen { delay 1 " + words + "} }\n";
    Load(text);
    for (int i = 0; i < 40; i++)
        Menus_ActivateByName(("d" + std::to_string(i)).c_str());
    testDC.realTime = 0;
    PaintAt(5);
    const size_t firstFrame = rec.events.size();
    EXPECT_LE(firstFrame, 4096u);
    EXPECT_GT(firstFrame, 4000u);
    EXPECT_NE(print.Text().find("more than 4096 script runs and commands in one frame"), std::string::npos);
}

TEST_F(UiMenusTest, CloseAllThenOpenLeavesAnEmptyStack) {
    Load("menudef { name A onClose { setcvar closedA 1 } } menudef { name B } menudef { name C }");
    Menus_ActivateByName("A");
    Menus_ActivateByName("B");
    Item_RunScript(ItemNamed("A", "none") ? nullptr : MenuNamed("B")->items[0], "x");  // no item: nothing runs
    itemDef_s temporary;
    memset(&temporary, 0, sizeof(temporary));
    temporary.parent = MenuNamed("B");
    Item_RunScript(&temporary, "close all ; open C");
    EXPECT_EQ(rec.cvars["closedA"], "1");
    EXPECT_EQ(Menu_OpenMenuCount(), 0);
    EXPECT_EQ(Menu_GetFocused(), MenuNamed("C"));
}

}  // namespace
