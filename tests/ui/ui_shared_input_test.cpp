// Input: the auto-repeat of a held scroll arrow, thumb drags, edit fields,
// key bindings, empty lists and value lists, sliders and the keyboard cursor.
// Fixture: small menus over the whole virtual screen, driven through the
// recording display context's pointer and keys.
#include <algorithm>
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

// The tests steer one path: a menu is loaded, the pointer is placed so that an item gets the focus
// or a part of its scroll bar is marked, and a key then acts on it. What a held button does goes
// on in the frames painted afterwards, so drags and repeats are read after PaintAt and not after
// the press.
class UiInputTest : public UiTest {
protected:
    // Counts the recorded events that begin with the seven characters "feeder ". An event shorter
    // than that is compared by what it has and is simply unequal.
    int FeederEvents() {
        return static_cast<int>(std::count_if(rec.events.begin(), rec.events.end(),
                                              [](const std::string &e) { return !e.compare(0, 7, "feeder "); }));
    }
};

// Both lists read feeder 4 with rows of 20 units and differ in height. A height of 100 leaves the
// scroll bar a track of 100 - 50 = 50 units, a height of 50 leaves none.
const char *const listMenu = "menudef { name m rect 0 0 640 480 visible 1\n"
                             "itemDef { name l type ITEM_TYPE_LISTBOX visible 1 rect 0 0 200 100 elementheight 20 "
                             "feeder 4 }\n"
                             "itemDef { name short type ITEM_TYPE_LISTBOX visible 1 rect 300 0 200 50 "
                             "elementheight 20 feeder 4 } }";

TEST_F(UiInputTest, AHeldArrowRepeatsAfterHalfASecondAndThenFasterDownToTwentyMilliseconds) {
    Load(listMenu);
    // Enough rows that the list can't reach its end while it is watched: 3,000 ms at 21 ms a step
    // are at most 142 steps.
    rec.feederCount = 1000;
    menuDef_t *menu = MenuNamed("m");
    listBoxData_t *list = Item_ListData(ItemNamed("m", "l"));
    // The clock is set before the press, because the wait of 500 ms counts from it: 1000 + 500 is
    // passed at 1501.
    testDC.realTime = 1000;
    MoveTo(190, 90);  // the down arrow
    // Without the arrow marked under the pointer, the press would start something else and the
    // timings below would mean nothing.
    ASSERT_TRUE(ItemNamed("m", "l")->window.flags & WINDOW_LB_RIGHTARROW);
    Menu_HandleKey(menu, MK_MOUSE1, 1);
    EXPECT_EQ(list->startPos, 1) << "one step at the press";
    std::vector<int> steps;
    int last = list->startPos;
    // One frame for each millisecond makes the recorded times exact. Coarser frames would round
    // the gaps and hide the step from 20 to 21 ms.
    for (int time = 1001; time <= 4000; time++) {
        PaintAt(time);
        if (list->startPos != last) {
            steps.push_back(time);
            last = list->startPos;
        }
    }
    // Stops the test here if there are too few steps, since steps[0] and the gaps below are read
    // without another check.
    ASSERT_GT(steps.size(), 20u);
    EXPECT_EQ(steps[0], 1501) << "the first repeat comes once 500 ms have passed";
    int shortest = 1000;
    for (size_t i = 1; i < steps.size(); i++) {
        // The first gap, at i = 1, has no earlier one to be measured against, so its bound is 1000
        // ms. From i = 2 on, a gap may at most equal the one before it.
        EXPECT_LE(steps[i] - steps[i - 1], i > 1 ? steps[i - 1] - steps[i - 2] : 1000) << "never slower again";
        shortest = std::min(shortest, steps[i] - steps[i - 1]);
    }
    EXPECT_EQ(shortest, 21) << "20 ms between repeats, each due once the time is past";
    Menu_HandleKey(menu, MK_MOUSE1, 0);
    const int released = list->startPos;
    // A second after the last frame many repeats would be due, so an unchanged start shows that
    // the repetition is over and not merely waiting.
    PaintAt(5000);
    EXPECT_EQ(list->startPos, released) << "the release ends the repetition";
    EXPECT_EQ(itemCapture, nullptr);
}

TEST_F(UiInputTest, DraggingTheThumbFollowsThePointerAndATrackWithoutLengthStaysAtTheStart) {
    Load(listMenu);
    rec.feederCount = 10;
    menuDef_t *menu = MenuNamed("m");
    // The thumb of the 100-unit list sits at 17 ... 33 while the list is at its top.
    MoveTo(190, 25);
    Menu_HandleKey(menu, MK_MOUSE1, 1);
    ASSERT_EQ(itemCapture, ItemNamed("m", "l"));
    // The pointer is moved without a mouse event, so it is the painted frame that applies the
    // drag. In the sum, 17 is where the track starts, 8 is half the 16-unit thumb, 6 is the
    // highest start for ten rows and 50 is the track's length.
    testDC.cursorY = 50;  // (50 - 17 - 8) * 6 / 50 = 3
    PaintAt(10);
    EXPECT_EQ(Item_ListData(ItemNamed("m", "l"))->startPos, 3);
    // The top is the pointer less half the thumb, 50 - 8 = 42. Row 3 gives the same place, 17 + 3
    // * 50 / 6 = 42.
    EXPECT_EQ(Draws("pic 183 42 16 16").size(), 1u) << "the thumb is drawn under the pointer";
    Menu_HandleKey(menu, MK_MOUSE1, 0);

    // The 50-unit list's track is 50 - 50 = 0 units long.
    MoveTo(490, 25);
    Menu_HandleKey(menu, MK_MOUSE1, 1);
    // The thumb can be seized even here, so the drag does reach the sum that would divide by the
    // track's length of 0.
    ASSERT_EQ(itemCapture, ItemNamed("m", "short"));
    testDC.cursorY = 40;
    PaintAt(20);
    EXPECT_EQ(Item_ListData(ItemNamed("m", "short"))->startPos, 0);
    Menu_HandleKey(menu, MK_MOUSE1, 0);
}

TEST_F(UiInputTest, AnEmptyListKeepsItsCursorAtZeroAndReadsNoRow) {
    Load(listMenu);
    menuDef_t *menu = MenuNamed("m");
    MoveTo(50, 50);
    ASSERT_TRUE(ItemNamed("m", "l")->window.flags & WINDOW_HASFOCUS);
    for (int key : {MK_DOWNARROW, MK_UPARROW, MK_PGDN, MK_MOUSE1}) {
        SCOPED_TRACE(key);
        Key(menu, key);
        // The cursor is kept twice, in the list's data and in the item, and both must hold. With
        // no rows, a clamp to the last row alone would give -1.
        EXPECT_EQ(Item_ListData(ItemNamed("m", "l"))->cursorPos, 0);
        EXPECT_EQ(ItemNamed("m", "l")->cursorPos, 0);
    }
    // A feeder event would mean that a row was selected although there is none.
    EXPECT_EQ(FeederEvents(), 0);

    rec.feederCount = 3;
    // Three rows allow the cursors 0, 1 and 2, so the third and fourth press must change nothing.
    for (int i = 0; i < 4; i++)
        Key(menu, MK_DOWNARROW);
    EXPECT_EQ(ItemNamed("m", "l")->cursorPos, 2) << "the cursor stops at the last row";
    EXPECT_EQ(rec.events.back(), "feeder 4 2");
}

// The fields lie 30 units apart and are 20 high, so pointer heights of 10, 40 and 70 each meet one
// of them. Their order here is also the order in which Tab visits them.
const char *const fieldMenu = "menudef { name m rect 0 0 640 480 visible 1\n"
                              "itemDef { name e type ITEM_TYPE_EDITFIELD visible 1 rect 0 0 200 20 cvar name }\n"
                              "itemDef { name four type ITEM_TYPE_EDITFIELD visible 1 rect 0 30 200 20 cvar short "
                              "maxChars 4 }\n"
                              "itemDef { name n type ITEM_TYPE_NUMERICFIELD visible 1 rect 0 60 200 20 cvar number } }";

// The height y selects the field: the mouse move gives the focus to the one under the pointer, and
// Enter then starts the editing. No other field may be in editing at the call, because Enter would
// end that editing instead.
void StartEditing(menuDef_t *menu, int y) {
    testDC.cursorX = 10;
    testDC.cursorY = y;
    Display_MouseMove(nullptr, 10, y);
    Menu_HandleKey(menu, MK_ENTER, 1);
}

TEST_F(UiInputTest, EditFieldsTakeTypedTextUpToTheirLimits) {
    Load(fieldMenu);
    menuDef_t *menu = MenuNamed("m");
    StartEditing(menu, 10);
    ASSERT_EQ(g_editItem, ItemNamed("m", "e"));
    Type(menu, "abc");
    EXPECT_EQ(rec.cvars["name"], "abc");
    EXPECT_EQ(ItemNamed("m", "e")->cursorPos, 3);
    Menu_HandleKey(menu, MK_ENTER, 1);
    EXPECT_EQ(g_editingField, 0);

    StartEditing(menu, 40);
    Type(menu, "abcde");
    EXPECT_EQ(rec.cvars["short"], "abcd") << "maxChars 4 refuses the fifth character";
    Menu_HandleKey(menu, MK_ESCAPE, 1);

    StartEditing(menu, 70);
    // The x ends the editing before the 3 arrives, so the 3 no longer reaches the field and the
    // value stays "12".
    Type(menu, "12x3");
    EXPECT_EQ(rec.cvars["number"], "12") << "a letter ends the editing of a numeric field";
    EXPECT_EQ(g_editingField, 0);
}

TEST_F(UiInputTest, BothEditModesStopAt255Characters) {
    Load(fieldMenu);
    menuDef_t *menu = MenuNamed("m");
    StartEditing(menu, 10);
    // 45 characters more than the limit, all of which must be refused.
    const std::string many(300, 'q');
    Type(menu, many.c_str());
    EXPECT_EQ(rec.cvars["name"].size(), 255u);
    rec.overstrike = 1;
    // At the end of the text overstriking has nothing to replace and would append, so the limit
    // must hold in this mode too.
    Menu_HandleKey(menu, MK_END, 1);
    Type(menu, "zz");
    EXPECT_EQ(rec.cvars["name"].size(), 255u);
    // A cursor left beyond the text is brought back to its end.
    ItemNamed("m", "e")->cursorPos = 900;
    Type(menu, "w");
    EXPECT_EQ(ItemNamed("m", "e")->cursorPos, 255);
    EXPECT_EQ(rec.cvars["name"].size(), 255u);
    // A limit below 1, as a file may give, is no limit.
    Item_EditData(ItemNamed("m", "e"))->maxChars = -8;
    rec.overstrike = 0;
    // The text is full at 255. Deleting the first q makes room for one character, so the v is
    // refused only if the limit of -8 is taken at its word.
    Menu_HandleKey(menu, MK_HOME, 1);
    Menu_HandleKey(menu, MK_DEL, 1);
    Type(menu, "v");
    EXPECT_EQ(rec.cvars["name"].substr(0, 2), "vq");
}

TEST_F(UiInputTest, TabMovesTheEditingToTheNextField) {
    Load(fieldMenu);
    menuDef_t *menu = MenuNamed("m");
    StartEditing(menu, 10);
    Menu_HandleKey(menu, MK_TAB, 1);
    EXPECT_EQ(g_editItem, ItemNamed("m", "four"));
    EXPECT_TRUE(ItemNamed("m", "four")->window.flags & WINDOW_HASFOCUS);
    // The typed text shows that the editing itself has moved on, and not just the focus.
    Type(menu, "xy");
    EXPECT_EQ(rec.cvars["short"], "xy");
}

TEST_F(UiInputTest, AThirdKeyReplacesBothOldBindings) {
    Load("menudef { name m rect 0 0 640 480 visible 1\n"
         "itemDef { name b type ITEM_TYPE_BIND text fire visible 1 rect 0 0 200 20 cvar \"+attack\" }\n"
         "itemDef { name o type ITEM_TYPE_BIND text use visible 1 rect 0 30 200 20 cvar \"+use\" } }");
    // Keys 65 and 66 fill both places of +attack, and 70 belongs to another command, so one new
    // key has to clear two bindings and take a third.
    rec.bindings = {{65, "+attack"}, {66, "+attack"}, {70, "+use"}};
    // Fills the menu's own table from the bindings, so it must follow their setting.
    Controls_GetConfig();
    menuDef_t *menu = MenuNamed("m");
    MoveTo(10, 10);
    Menu_HandleKey(menu, MK_ENTER, 1);
    ASSERT_EQ(g_waitingForKey, 1);
    EXPECT_TRUE(ItemNamed("m", "o")->window.flags & WINDOW_INACTIVE) << "the other items are greyed";
    Menu_HandleKey(menu, 96, 1);
    EXPECT_EQ(g_waitingForKey, 1) << "the console key is ignored";
    // Dropped so that the searches below find only what the new key causes.
    rec.events.clear();
    Menu_HandleKey(menu, 70, 1);
    EXPECT_EQ(g_waitingForKey, 0);
    const int attack = BindingIDFromName("+attack"), use = BindingIDFromName("+use");
    // The new key takes the first place and the second becomes -1, the mark of a free place. Had
    // it only replaced one key, 66 would still stand in the second.
    EXPECT_EQ(Controls_BindKey(attack, 0), 70);
    EXPECT_EQ(Controls_BindKey(attack, 1), -1);
    EXPECT_EQ(Controls_BindKey(use, 0), -1) << "the key was taken from the command that had it";
    // The old keys are also written back without a command. Clearing the menu's table alone would
    // leave them bound outside the menus.
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "bind 65 "), rec.events.end());
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "bind 66 "), rec.events.end());
    EXPECT_EQ(rec.bindings[70], "+attack");
    EXPECT_FALSE(ItemNamed("m", "o")->window.flags & WINDOW_INACTIVE);
}

TEST_F(UiInputTest, ValueListsWithoutEntriesDoNothingAndSlidersClampToTheirRange) {
    Load("menudef { name m rect 0 0 640 480 visible 1\n"
         "itemDef { name e type ITEM_TYPE_MULTI visible 1 rect 0 0 200 20 cvar c cvarStrList { } }\n"
         "itemDef { name s type ITEM_TYPE_SLIDER text v visible 1 rect 100 50 200 20 cvarFloat vol 5 0 10 }\n"
         "itemDef { name f type ITEM_TYPE_MULTI visible 1 rect 0 100 200 20 cvarFloatList { low 1 high 2.5 } } }");
    menuDef_t *menu = MenuNamed("m");
    MoveTo(10, 10);
    // With 0 entries there is no next or previous one to step to, and no remainder by the count
    // may be taken.
    for (int key : {MK_MOUSE1, MK_MOUSE2})
        Key(menu, key);
    EXPECT_TRUE(rec.events.empty());

    // The label "v" is 5 wide: the bar starts at 100 + 5 + 8 = 113. A click 4
    // units left of it is -0.3125 of the range, clamped to 0.
    PaintAt(1);
    // The pointer is 4 units left of 113, and the bar is 128 long for a range of 10: -4 / 128 * 10
    // = -0.3125.
    MoveTo(109, 60);
    Key(menu, MK_MOUSE1);
    EXPECT_EQ(rec.cvars["vol"], "0.000000");
    // The value 5 is half of the range, which puts the thumb 64 units into the 128 of the bar.
    rec.cvars["vol"] = "5";
    MoveTo(177, 60);  // on the thumb at 113 + 64: the drag sets the value
    Menu_HandleKey(menu, MK_MOUSE1, 1);
    ASSERT_NE(captureFunc, nullptr);
    // The bar ends at 113 + 128 = 241, so 400 lies far past it and the value is held at the
    // maximum of 10.
    testDC.cursorX = 400;
    PaintAt(1);
    EXPECT_EQ(rec.cvars["vol"], "10.000000");
    Menu_HandleKey(menu, MK_MOUSE1, 0);

    // Without a cvar the entry steps round: back from 0 is the last.
    MoveTo(10, 110);
    Key(menu, MK_MOUSE2);
    // Here value is the index of the last of two entries, while the shown text is looked up by the
    // entries' numbers. Index 1 therefore shows "low", whose number is 1, and not "high" with 2.
    EXPECT_EQ(ItemNamed("m", "f")->value, 1);
    EXPECT_STREQ(Item_Multi_Setting(ItemNamed("m", "f")), "low") << "the shown entry is the one whose number is 1";
}

TEST_F(UiInputTest, TabFromNoCursorTriesTheSecondItemFirst) {
    Load("menudef { name m rect 0 0 640 480 visible 1\n"
         "itemDef { name a type ITEM_TYPE_BUTTON visible 1 rect 0 0 10 10 }\n"
         "itemDef { name b type ITEM_TYPE_BUTTON visible 1 rect 0 20 10 10 }\n"
         "itemDef { name c type ITEM_TYPE_BUTTON decoration visible 1 rect 0 40 10 10 } }");
    menuDef_t *menu = MenuNamed("m");
    // Far from each item, so that no hover sets a cursor before the first step.
    testDC.cursorX = 600;
    testDC.cursorY = 400;
    // Without a cursor the search counts from item 0 and steps on before it looks, so it finds b.
    // The next step passes c, wraps to a, and the step back from a wraps past c again to b.
    EXPECT_EQ(Menu_SetNextCursorItem(menu), ItemNamed("m", "b"));
    EXPECT_EQ(Menu_SetNextCursorItem(menu), ItemNamed("m", "a")) << "the decoration is passed over";
    EXPECT_EQ(Menu_SetPrevCursorItem(menu), ItemNamed("m", "b"));
}

TEST_F(UiInputTest, TheScrollingTextsHoverMarksThePartOfItsBarUnderThePointer) {
    // rect 100 100 200 200 with the bar at 284 < x < 300; 30 lines of 10 do
    // not fit, and the thumb of start 0 stands at 117.
    Load("menudef { name m rect 0 0 640 480 visible 1 itemDef { name t type ITEM_TYPE_TEXTSCROLL visible 1 "
         "rect 100 100 200 200 lineHeight 10 } }");
    itemDef_s *item = ItemNamed("m", "t");
    // Set by hand because the item has no text: 30 * 10 = 300 units against 198 that fit.
    Item_TextScrollData(item)->lineCount = 30;
    // Masks out the focus and other flags, so that a case compares only the parts of the bar. 0
    // stands for no part.
    const int parts = WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_LB_THUMB | WINDOW_LB_PGUP | WINDOW_LB_PGDN;
    struct Case {
        int x, y, part;
    };
    // The thumb stands right below the upper arrow at start 0, which leaves no space above it for
    // a page up. The last point is inside the item but left of its bar.
    const Case cases[] = {
        {290, 105, WINDOW_LB_LEFTARROW},
        {290, 295, WINDOW_LB_RIGHTARROW},
        {290, 125, WINDOW_LB_THUMB},
        {290, 200, WINDOW_LB_PGDN},
        {200, 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
        MoveTo(c.x, c.y);
        EXPECT_EQ(item->window.flags & parts, c.part);
    }
    Item_TextScrollData(item)->lineCount = 19;  // 190 fits in 200 - 2
    // The same point as in the first case, where it marked the upper arrow.
    MoveTo(290, 105);
    EXPECT_EQ(item->window.flags & parts, 0) << "no bar when every line fits";
}

}  // namespace
