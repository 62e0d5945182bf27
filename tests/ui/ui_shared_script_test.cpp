// The menu scripts: delays, deferral, the commands and the host hand-off,
// feeder stepping and the nesting and per-frame limits. Fixture: small menus
// written here, read through the recording display context.
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

// Runs menu scripts, either directly on an item or through a menu's open and close scripts, and
// checks what they leave behind: window flags, the recorded cvars and the ordered list of calls
// made to the host. A delayed script goes on only when a later paint finds its time past, so the
// tests move the clock by painting at chosen times. A deferred script waits in uiInfo until some
// script runs it. Events and printed text add up within a test and are cleared where a later check
// counts or searches them afresh.
class UiScriptTest : public UiTest {};

TEST_F(UiScriptTest, ADelayResumesTheRestOfTheScriptAtTheFirstPaintPastIt) {
    Load("menudef { name m visible 1 itemDef { name x } itemDef { name s } }");
    itemDef_s *runner = ItemNamed("m", "s");
    runner->window.flags |= WINDOW_VISIBLE;
    testDC.realTime = 1000;
    // Started at 1000, the delay is due at 1500. The test for it is strict, so 1501 is the first
    // time at which "show x" can run.
    Item_RunScript(runner, "delay 500 ; show x");
    EXPECT_FALSE(ItemNamed("m", "x")->window.flags & WINDOW_VISIBLE);
    for (int time : {1200, 1500})
        PaintAt(time);
    EXPECT_FALSE(ItemNamed("m", "x")->window.flags & WINDOW_VISIBLE) << "at 1500 the time is not past yet";
    PaintAt(1501);
    EXPECT_TRUE(ItemNamed("m", "x")->window.flags & WINDOW_VISIBLE);
    // The waiting flag has to go once the script resumes, or the item would still count as
    // waiting.
    EXPECT_FALSE(runner->window.flags & WINDOW_SCRIPTWAITING);
}

TEST_F(UiScriptTest, ADelayInAnOpenScriptWaitsOnTheMenuAndInACloseScriptNeverEnds) {
    Load("menudef { name m onOpen { delay 100 ; setcvar opened yes } onClose { delay 1 ; setcvar closed yes } }");
    testDC.realTime = 0;
    Menus_ActivateByName("m");
    // An open script runs on an item that does not outlast the run, so the wait is marked on the
    // menu.
    EXPECT_TRUE(MenuNamed("m")->window.flags & WINDOW_SCRIPTWAITING);
    PaintAt(101);
    EXPECT_EQ(rec.cvars["opened"], "yes");
    Menus_CloseByName("m");
    // The delay of 1 is long over at both times, but a closed menu does not resume its script.
    for (int time : {200, 300})
        PaintAt(time);
    // Counting the key, rather than reading it with brackets, avoids creating the entry that is
    // meant to be absent.
    EXPECT_EQ(rec.cvars.count("closed"), 0u);
}

TEST_F(UiScriptTest, CommandsSetCvarsAndHandUnknownWordsToTheHost) {
    Load("menudef { name m itemDef { name i } }");
    itemDef_s *item = ItemNamed("m", "i");
    // The cvar starts out filled, so the empty value below shows that (NULL) overwrote it.
    rec.cvars["c"] = "full";
    // Each command takes just the words it needs, which is why the second setcvar works without a
    // semicolon before it. The last one has a name but no value, and no event is expected for it.
    Item_RunScript(item, "setcvar c (NULL) setcvar d \"two words\" ; uiScript loadGame ; exec \"map x\" ; setcvar e");
    EXPECT_EQ(rec.cvars["c"], "");
    EXPECT_EQ(rec.cvars["d"], "two words");
    // The cleared cvar leaves a blank at the end of its event, and the exec text reaches the host
    // with " ; " added.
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

TEST_F(UiScriptTest, TheFeederStepsWrapAtBothEnds) {
    Load("menudef { name m itemDef { name i feeder 16 } itemDef { name j feeder 3 } }");
    // With five entries the valid indexes are 0 to 4.
    rec.feederCount = 5;
    // Feeder 16's current entry comes from the host, which knows none yet (-1);
    // feeder 3 has no current entry either.
    Item_RunScript(ItemNamed("m", "i"), "decrementfeeder");
    Item_RunScript(ItemNamed("m", "j"), "incrementfeeder");
    // Stepping down from -1 falls below 0 and comes out at the last entry, 5 - 1 = 4. Stepping up
    // from no entry gives the first, 0.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"feeder 16 4", "feeder 3 0"}));
}

TEST_F(UiScriptTest, DeferredScriptsRunAgainAndWaitWhenTheHostSaysSo) {
    Load("menudef { name m itemDef { name i } }");
    itemDef_s *item = ItemNamed("m", "i");
    Item_RunScript(item, "defer VideoSetup menu setcvar a 1");
    EXPECT_EQ(rec.cvars["a"], "1") << "declined: the script goes on after the words the host read";
    // From here on the host answers that the script must wait, so the words after the ones it read
    // are stored instead of run.
    rec.deferAnswer = 1;
    Item_RunScript(item, "defer VideoSetup menu setcvar b 1");
    EXPECT_EQ(rec.cvars.count("b"), 0u);
    // The rest is stored just as it stood, with the blank that followed the host's last word.
    EXPECT_STREQ(uiInfo.deferredScript, " setcvar b 1");
    rec.events.clear();
    Item_RunScript(item, "rundeferred ; rundeferred");
    // Running the stored script does not use it up: the second rundeferred runs it again.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"setcvar b 1", "setcvar b 1"}));

    // A deferred script that runs the deferred script nests until the limit.
    Y_strncpyz(uiInfo.deferredScript, "setcvar n x rundeferred", sizeof(uiInfo.deferredScript));
    print.Clear();
    rec.events.clear();
    Item_RunScript(item, "rundeferred");
    // The outer script is the first level and the three runs are levels two to four. The next one
    // is refused with the warning.
    EXPECT_EQ(rec.events.size(), 3u) << "three runs fit below the outer one";
    EXPECT_NE(print.Text().find("scripts nested too deeply"), std::string::npos);
}

TEST_F(UiScriptTest, AScriptDeferredFromAMenusTemporaryItemResumesOnTheMenu) {
    // Open, close and ESCAPE scripts run on an item that ends with the run.
    Load("menudef { name m onOpen { defer VideoSetup x show i } itemDef { name i } }\n"
         "menudef { name other itemDef { name button } }");
    // The host's answer must be set before the menu opens, because the open script defers during
    // activation.
    rec.deferAnswer = 1;
    Menus_ActivateByName("m");
    itemDef_s *shown = ItemNamed("m", "i");
    ASSERT_FALSE(shown->window.flags & WINDOW_VISIBLE);
    EXPECT_EQ(uiInfo.deferredScriptItem, nullptr) << "not the temporary item";
    // The menu is remembered because a pointer to the temporary item would be left dangling once
    // the run ended.
    EXPECT_EQ(uiInfo.deferredScriptMenu, MenuNamed("m"));
    // The stored script is started from another menu on purpose. That menu has no item i, so "show
    // i" could do nothing if it ran on the button.
    Item_RunScript(ItemNamed("other", "button"), "rundeferred");
    EXPECT_TRUE(shown->window.flags & WINDOW_VISIBLE) << "the rest ran on the menu that deferred it";

    // An item's own script keeps its item.
    itemDef_s *button = ItemNamed("other", "button");
    Item_RunScript(button, "defer VideoSetup x setcvar d 1");
    EXPECT_EQ(uiInfo.deferredScriptItem, button);
    // Either the item or the menu is remembered, and the other pointer is null.
    EXPECT_EQ(uiInfo.deferredScriptMenu, nullptr);
}

TEST_F(UiScriptTest, MenusThatOpenEachOtherStopAtTheDepthLimit) {
    // A and B open each other, and f1 and f2 pass the focus back and forth, so neither chain would
    // end by itself.
    Load("menudef { name A onOpen { open B } } menudef { name B onOpen { open A } }\n"
         "menudef { name F itemDef { name f1 visible 1 onFocus { setfocus f2 } } "
         "itemDef { name f2 visible 1 onFocus { setfocus f1 } } }");
    Menus_ActivateByName("A");
    EXPECT_NE(print.Text().find("^3WARNING: Item_RunScript: scripts nested too deeply"), std::string::npos);
    // At -1 no parse session is open: every nested run has ended the one it began, even though the
    // chain was cut off.
    EXPECT_EQ(parseDataCount, -1);
    EXPECT_TRUE(MenuNamed("A")->window.flags & WINDOW_VISIBLE);
    EXPECT_TRUE(MenuNamed("B")->window.flags & WINDOW_VISIBLE);

    // The first chain's warning would otherwise satisfy the check on the second.
    print.Clear();
    Item_RunScript(ItemNamed("F", "f1"), "setfocus f1");
    EXPECT_NE(print.Text().find("nested too deeply"), std::string::npos) << "focus scripts that pass the focus on";
}

TEST_F(UiScriptTest, MenusOfOneNameThatOpenThemselvesStopAtTheRunLimit) {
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
    // The test's own call activates twenty menus. Each of their scripts may start up to 64 more,
    // which gives 20 * 65 = 1,300 runs at most.
    EXPECT_LE(runs, 20u * (1 + 64));
    EXPECT_EQ(parseDataCount, -1);
}

TEST_F(UiScriptTest, OneFramesScriptsStopAfterTheirCommandLimit) {
    // Forty delayed menus of 150 commands each resume in one frame: 6,000
    // commands where one frame runs at most 4,096 runs and command words.
    std::string words, text;
    // Stored with its quotes, each command takes 14 characters, so 150 of them make 2,100 and stay
    // below the 4,095 a script block may hold.
    for (int i = 0; i < 150; i++)
        words += "setcvar w x ";
    for (int i = 0; i < 40; i++)
        text += "menudef { name d" + std::to_string(i) + " visible 1 onOpen { delay 1 " + words + "} }\n";
    Load(text);
    for (int i = 0; i < 40; i++)
        Menus_ActivateByName(("d" + std::to_string(i)).c_str());
    testDC.realTime = 0;
    // This one paint finds all forty delays past, so their scripts draw on the same frame's limit.
    PaintAt(5);
    const size_t firstFrame = rec.events.size();
    EXPECT_LE(firstFrame, 4096u);
    // Runs count towards the limit as well as commands, so the events fall somewhat short of
    // 4,096. One run for each of the forty menus would still leave 4,056.
    EXPECT_GT(firstFrame, 4000u);
    EXPECT_NE(print.Text().find("more than 4096 script runs and commands in one frame"), std::string::npos);
}

TEST_F(UiScriptTest, CloseAllThenOpenLeavesAnEmptyStack) {
    Load("menudef { name A onClose { setcvar closedA 1 } } menudef { name B } menudef { name C }");
    Menus_ActivateByName("A");
    Menus_ActivateByName("B");
    Item_RunScript(ItemNamed("A", "none") ? nullptr : MenuNamed("B")->items[0], "x");  // no item: nothing runs
    itemDef_s temporary;
    memset(&temporary, 0, sizeof(temporary));
    // The parent is all this item has: it stands in for the temporary item that a menu's own
    // scripts run on.
    temporary.parent = MenuNamed("B");
    Item_RunScript(&temporary, "close all ; open C");
    EXPECT_EQ(rec.cvars["closedA"], "1");
    // A must be off the stack as well as closed, so that C does not open on top of a menu that is
    // already gone.
    EXPECT_EQ(Menu_OpenMenuCount(), 0);
    EXPECT_EQ(Menu_GetFocused(), MenuNamed("C"));
}

TEST_F(UiScriptTest, NamedItemCommandsActOnTheItemsOfTheScriptItemsMenu) {
    // Items a and b share group g, while c, which runs the scripts, is outside it and starts
    // hidden. The second menu repeats the names to show that the lookup stays within the script
    // item's menu.
    const char *const menus =
        "menudef { name m itemDef { name a group g visible 1 } itemDef { name b group g visible 1 } "
        "itemDef { name c } }\nmenudef { name other itemDef { name a group g visible 1 } }";
    struct Case {
        const char *script;
        int a, b, c;  // the flags the three items of m end with, of those below
    };
    const int kept = WINDOW_VISIBLE | WINDOW_FADINGIN | WINDOW_FADINGOUT;
    // A fade out leaves the visible flag on, and a fade in replaces the fade out already under
    // way. The closing "hide" has no name after it and changes nothing.
    const Case cases[] = {
        {"hide g", 0, 0, 0},
        {"hide g show a", WINDOW_VISIBLE, 0, 0},
        {"fadeout a", WINDOW_VISIBLE | WINDOW_FADINGOUT, WINDOW_VISIBLE, 0},
        {"fadeout g fadein b", WINDOW_VISIBLE | WINDOW_FADINGOUT, WINDOW_VISIBLE | WINDOW_FADINGIN, 0},
        {"show c hide", WINDOW_VISIBLE, WINDOW_VISIBLE, WINDOW_VISIBLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        Load(menus);
        Item_RunScript(ItemNamed("m", "c"), c.script);
        EXPECT_EQ(ItemNamed("m", "a")->window.flags & kept, c.a);
        EXPECT_EQ(ItemNamed("m", "b")->window.flags & kept, c.b);
        EXPECT_EQ(ItemNamed("m", "c")->window.flags & kept, c.c);
        EXPECT_EQ(ItemNamed("other", "a")->window.flags & kept, WINDOW_VISIBLE) << "another menu's items are left";
        // Every case loads the same two menus again, so the old ones must go or the names would be
        // there twice.
        Menu_Reset();
    }
}

TEST_F(UiScriptTest, SoundsPlayOnTheirChannelsAndColoursFlagWhatTheySet) {
    Load("menudef { name m itemDef { name i } itemDef { name j } }");
    itemDef_s *item = ItemNamed("m", "i");
    Item_RunScript(item, "play a playVoice b stopVoice play");
    // The last "play" has no sound name and adds no event, which leaves three.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"sound 1 0", "sound 2 3", "sound 0 3"}))
        << "the voice channel is 3; stopVoice plays the silent sound there";

    // "setitemcolor" marks only a fore colour as set; "setcolor" marks the back colour too.
    Item_RunScript(item, "setitemcolor j backcolor 0.1 0.2 0.3 0.4 setitemcolor j bordercolor 1 1 1 1");
    itemDef_s *other = ItemNamed("m", "j");
    EXPECT_EQ(other->window.backColor[3], 0.4f);
    EXPECT_EQ(other->window.borderColor[0], 1);
    // The colours were written, but neither of the two flags was set for them.
    EXPECT_FALSE(other->window.flags & (WINDOW_BACKCOLORSET | WINDOW_FORECOLORSET));
    Item_RunScript(item, "setitemcolor j forecolor 0 0 0 1 setitemcolor j othercolor 5 5 5 5");
    EXPECT_TRUE(other->window.flags & WINDOW_FORECOLORSET);
    // The alpha is still 1 from the fore colour: the unknown name "othercolor" did not write its
    // 5s anywhere.
    EXPECT_EQ(other->window.foreColor[3], 1);
    Item_RunScript(item, "setcolor bordercolor 0.5 setcolor nocolor 1");
    EXPECT_EQ(item->window.borderColor[0], 0.5f);
    // A border colour sets neither flag, and the unknown "nocolor" changes nothing.
    EXPECT_FALSE(item->window.flags & (WINDOW_BACKCOLORSET | WINDOW_FORECOLORSET));
}

TEST_F(UiScriptTest, TheRectangleReaderWantsFourNumbersOnTheScriptsLine) {
    struct Case {
        const char *text;
        int result;
        rectDef_t rect;  // what is read, when all is
    };
    // The third text holds four numbers, but the last is on the next line and so counts as
    // missing, just as in the second.
    const Case cases[] = {
        {"1 2.5 -3 4 rest", 1, {1, 2.5f, -3, 4}},
        {"1 2 3", 0, {}},
        {"1 2 3\n4", 0, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Declared inside the loop, the session lasts for one case and ends with it, including the
        // cases that fail.
        parseSessionScope_t session;
        const char *cursor = c.text;
        rectDef_t rect{};
        EXPECT_EQ(Rect_Parse(&cursor, &rect), c.result);
        if (c.result) {
            EXPECT_EQ(rect.x, c.rect.x);
            EXPECT_EQ(rect.y, c.rect.y);
            EXPECT_EQ(rect.w, c.rect.w);
            EXPECT_EQ(rect.h, c.rect.h);
            // After a full read the cursor stands behind the fourth number, so the caller can go
            // on with the same line.
            EXPECT_STREQ(COM_ParseExt(&cursor, 0), "rest");
        }
    }
}

}  // namespace
