// The save list and its load, save and delete scripts, the feeders' rows and
// the owner-draws (crosshair, GL panel, key-binding status, the save's
// picture). Fixture: the recording service table (ui_host_fixture) with save
// games listed and answered from memory and a load menu in memory.
#include <cstring>
#include <limits>

#include "client/client.h"
#include "tests/ui/support/ui_host_fixture.h"

namespace {

// One list box fed by feeder 0, the save list. Its area runs from 10,10 to 310,210 in rows of 20,
// so a test can point into it with plain numbers, and its double click runs the same loadgame
// script the tests call directly. The names loadgameMenu and loadgamelist are looked up by the
// tests below and must stay as they are.
const char *const loadMenu = "menudef { name loadgameMenu visible 1 rect 0 0 640 480\n"
                             "  itemDef { name loadgamelist type ITEM_TYPE_LISTBOX feeder 0 visible 1 "
                             "rect 10 10 300 200 elementheight 20 doubleclick { uiScript loadgame } } }\n";

// Each test fills the host's save listing, marks the interface's cached list stale by setting
// s_savegame.count to -1, and then asks the feeder for rows. The count call does the reading, so a
// test that changes the saves without marking the list stale still sees the old rows.
class UiFeedersTest : public UiHostTest {
protected:
    // The menu files must be in the host before Start(), which reads ui/menus.txt and the menu it
    // names.
    void SetUp() override {
        UiHostTest::SetUp();
        host.files["ui/menus.txt"] = "loadmenu { ui/load.menu }\n";
        host.files["ui/load.menu"] = loadMenu;
        Start();
    }
    // Adds both halves of a save: the file in the directory listing, with its extension, and the
    // answer for its comment, keyed by the bare name. Without a comment the name itself becomes
    // the row's text, which lets tests compare rows with names. The picture flag starts false, so
    // a test that wants a picture sets it afterwards.
    static void AddSave(const std::string &name, int stamp, const std::string &comment = "",
                        const std::string &map = "") {
        host.fileList.push_back(name + ".sav");
        host.saves[name] = HostSave{stamp, comment.empty() ? name : comment, map, false};
    }
    // Collects column 0 of feeder 0. The count is asked for first because that call reads a stale
    // list; the texts then come from what it read.
    static std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        const int count = UI_FeederCount(0);
        for (int i = 0; i < count; i++) {
            qhandle_t handle;
            rows.push_back(UI_FeederItemText(0, i, 0, &handle));
        }
        return rows;
    }
};

TEST_F(UiFeedersTest, TheSaveListLeavesOutCurrentAndAutoAndListsTheNewestFirst) {
    AddSave("current", 50);
    AddSave("auto", 60);
    AddSave("older", 100);
    AddSave("newest", 300);
    AddSave("middle", 200);
    AddSave("broken", 0);  // its comment cannot be read
    // Marks the list stale so that the saves just added are read. The expected rows follow the
    // stamps 300, 200, 100, and "broken" with stamp 0 drops out.
    s_savegame.count = -1;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"newest", "middle", "older"}));
    EXPECT_EQ(Cvar("ui_ResumeOK"), "1") << "the automatic save can be resumed";
    // Starts at 0 so that the -1 checked below must have been written by the call.
    qhandle_t handle = 0;
    const std::string date = UI_FeederItemText(0, 0, 1, &handle);
    EXPECT_EQ(handle, -1);
    // The date column is expected in asctime's form, with its closing line break. The expected
    // text goes through localtime too, so the test holds in any time zone.
    const time_t stamp = 300;
    EXPECT_EQ(date, asctime(localtime(&stamp)));
    // Out of range rows are empty.
    for (int index : {-1, 3})
        EXPECT_STREQ(UI_FeederItemText(0, static_cast<float>(index), 0, &handle), "");

    // Changes the listing and the answers behind the interface's back. Three rows must still be
    // reported, since nothing has marked the cached list stale.
    host.fileList = {"a.sav"};
    host.saves.clear();
    host.saves["a"] = HostSave{5, "A", "", false};
    EXPECT_EQ(Rows().size(), 3u) << "the list stays until it is marked stale";
    // The script reads the directory again, without count being set to -1 here. The new listing
    // has no "auto", so ui_ResumeOK drops back to 0.
    Script("ReadSaveDirectory");
    EXPECT_EQ(Rows(), std::vector<std::string>{"A"});
    EXPECT_EQ(Cvar("ui_ResumeOK"), "0");
}

// The limit of 100 applies in listing order, before sorting: s0 to s99 are kept and s100 to s119
// are left out although their stamps are newer. Sorted by stamp, s99 (1099) comes first and s0
// (1000) last.
TEST_F(UiFeedersTest, AHundredAndTwentySavesListTheFirstHundred) {
    for (int i = 0; i < 120; i++)
        AddSave("s" + std::to_string(i), 1000 + i);
    s_savegame.count = -1;
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front(), "s99") << "the first hundred listed, newest first";
    EXPECT_EQ(rows.back(), "s0");
}

// "ab" is shorter than the extension itself, so taking off the last four characters without a
// check would reach before its start. It keeps both letters, while "abc.sav" becomes "abc". Stamps
// 9 and 8 put "two" ahead of "three".
TEST_F(UiFeedersTest, ShortNamesKeepTheirLetters) {
    host.fileList = {"ab", "abc.sav"};
    host.saves["ab"] = HostSave{9, "two", "", false};
    host.saves["abc"] = HostSave{8, "three", "", false};
    s_savegame.count = -1;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"two", "three"}));
}

TEST_F(UiFeedersTest, SelectingASaveShowsItsDescriptionAndPicture) {
    AddSave("one", 10, "first", "tworooms");
    host.saves["one"].picture = true;
    AddSave("two", 20, "second", "shot");
    s_savegame.count = -1;
    ASSERT_EQ(UI_FeederCount(0), 2);
    // Row 1 is "one": its stamp 10 is older than the 20 of "two", which takes row 0.
    UI_FeederSelection(0, 1, nullptr);
    EXPECT_EQ(Cvar("ui_SelectionOK"), "1");
    EXPECT_EQ(Cvar("ui_gameDesc"), "first");
    EXPECT_NE(s_savegame.screenshot[0], 0);
    host.draws.clear();
    // 236 is the owner-draw number of the save's picture. The 512 by 512 image is stretched to the
    // rectangle, and the map's name goes directly below it, at y 20 + 100 = 120, with the
    // rectangle's width 200 as its limit.
    UI_OwnerDraw(10, 20, 200, 100, 0, 0, 236, 0, 0, 0, 1, nullptr, 0, 0, 5);
    EXPECT_EQ(Draws("raw"), std::vector<std::string>{"raw 10 20 200 100 512 512"});
    EXPECT_EQ(Draws("font"), std::vector<std::string>{"font 10 120 [tworooms] 5 200 null"});

    // Without a picture the level shot shows, and without one the background.
    UI_FeederSelection(0, 0, nullptr);
    // Selecting a save without a picture must clear the one read for the save before it, or the
    // old picture would be drawn for the new selection.
    EXPECT_EQ(s_savegame.screenshot[0], 0);
    host.draws.clear();
    UI_OwnerDraw(10, 20, 200, 100, 0, 0, 236, 0, 0, 0, 1, nullptr, 0, 0, 5);
    EXPECT_EQ(Draws("pic"),
              std::vector<std::string>{"pic 10 20 200 100 0 0 1 1 " + std::to_string(Shader("levelshots/shot"))});
    // With two rows, row 5 names no save, so the selection is marked unusable.
    UI_FeederSelection(0, 5, nullptr);
    EXPECT_EQ(Cvar("ui_SelectionOK"), "0");
}

TEST_F(UiFeedersTest, SavingTakesTheFirstFreeNumberAndRefusesWhenAllAreTaken) {
    for (int i = 0; i < 5; i++)
        AddSave("vtii0" + std::to_string(i), 10 + i);
    Cvar_Set("ui_gameDesc", "before the door");
    Script("savegame");
    // Numbers 00 to 04 are taken, so 05 is the first free one. The command is appended to the
    // buffer and merely recorded by the host, so no save of that name appears in the listing.
    EXPECT_EQ(host.commands, std::vector<std::string>{"append: save vtii05\n"});
    EXPECT_EQ(host.storedComment, "before the door");
    EXPECT_EQ(s_savegame.count, -1) << "the list is read again";

    // Fills 05 to 99, so that every two-digit number is taken. The loop includes 05 because the
    // recorded save command created nothing.
    for (int i = 5; i < 100; i++)
        AddSave(va("vtii%02d", i), 100 + i);
    // Drops the first save's command, so that an empty list proves the second call issued none.
    host.commands.clear();
    Script("savegame");
    EXPECT_TRUE(host.commands.empty()) << "no save is overwritten";
    EXPECT_NE(print.Text().find("all 100 save slots are taken"), std::string::npos);
}

TEST_F(UiFeedersTest, LoadingAndDeletingTheSelectedSave) {
    AddSave("a", 30);
    AddSave("b", 20);
    AddSave("c", 10);
    s_savegame.count = -1;
    ASSERT_EQ(UI_FeederCount(0), 3);
    UI_FeederSelection(0, 1, nullptr);
    // The load menu is opened first so that there is a focused menu for the loadgame script to
    // close.
    Menus_ActivateByName("loadgameMenu");
    Script("loadgame");
    EXPECT_EQ(host.commands, std::vector<std::string>{"append: load b\n"});
    EXPECT_EQ(Menu_GetFocused(), nullptr) << "the menus close";
    EXPECT_EQ(s_savegame.selection, 0);

    // Deleting the last row moves the selection up.
    host.commands.clear();
    UI_FeederSelection(0, 2, nullptr);
    Script("deletegame");
    // The wipe is recorded as "now", unlike the load's "append". The script marks the list stale
    // as well, and the file has to be gone before the directory is read again.
    EXPECT_EQ(host.commands, std::vector<std::string>{"now: wipe c\n"});
    EXPECT_EQ(s_savegame.selection, 1);
    // The list box keeps a cursor of its own beside s_savegame.selection. Both have to move from 2
    // to 1, or the highlighted row and the save acted on would differ.
    itemDef_s *list = Menu_FindItemByName(Menus_FindByName("loadgameMenu"), "loadgamelist");
    EXPECT_EQ(Item_ListData(list)->cursorPos, 1);
    EXPECT_EQ(s_savegame.count, -1);
}

// A semicolon separates console commands and a quote ends a quoted argument, so "load x;quit"
// would also run quit. Such names may be listed and selected, but neither script may build a
// command from them.
TEST_F(UiFeedersTest, ASaveNameThatWouldEndTheCommandIsNeitherLoadedNorWiped) {
    AddSave("x;quit", 30);
    AddSave("y\"z", 20);
    s_savegame.count = -1;
    ASSERT_EQ(UI_FeederCount(0), 2);
    for (int row : {0, 1}) {
        for (const char *script : {"loadgame", "deletegame"}) {
            SCOPED_TRACE(script);
            // Selected anew for each script, since loadgame moves the selection to 0 and could
            // leave the wrong row for deletegame.
            UI_FeederSelection(0, row, nullptr);
            Script(script);
        }
    }
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(UiFeedersTest, AnEmptyLoadListAnswersKeysWithoutReadingARow) {
    s_savegame.count = -1;
    host.catcher = KEYCATCHER_UI;
    Menus_ActivateByName("loadgameMenu");
    itemDef_s *list = Menu_FindItemByName(Menus_FindByName("loadgameMenu"), "loadgamelist");
    // Focus is given by hand and the pointer is put at 50,30, inside the list box, so that the
    // keys reach it. Mouse events carry relative movement, hence the subtraction of the current
    // cursor.
    list->window.flags |= WINDOW_HASFOCUS;
    _UI_MouseEvent(50 - uiInfo.uiDC.cursorX, 30 - uiInfo.uiDC.cursorY);
    // The two presses of MK_MOUSE1 make a double click, whose script is loadgame. With no rows,
    // neither it nor the arrow and ENTER may act on a save.
    for (int key : {MK_DOWNARROW, MK_ENTER, MK_MOUSE1, MK_MOUSE1}) {
        _UI_KeyEvent(key, 1);
        _UI_KeyEvent(key, 0);
    }
    EXPECT_EQ(UI_FeederCount(0), 0);
    Script("loadgame");
    Script("deletegame");
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(Cvar("ui_SelectionOK"), "0");
}

// The pictures are numbered 0 to 8: a step back from 0 gives 8 and a step on from 8 gives 0.
// MK_MOUSE2 steps back, the other button and both ENTER keys step on, and 'x' changes nothing.
TEST_F(UiFeedersTest, TheCrosshairOwnerDrawStepsAndWraps) {
    struct Case {
        int start, key, after;
    };
    for (const Case &c : {Case{0, MK_MOUSE2, 8}, Case{8, MK_ENTER, 0}, Case{3, MK_MOUSE1, 4}, Case{3, MK_KP_ENTER, 4},
                          Case{3, 'x', 3}}) {
        uiInfo.currentCrosshair = c.start;
        EXPECT_EQ(UI_OwnerDrawHandleKey(242, 0, nullptr, c.key), 0);
        EXPECT_EQ(uiInfo.currentCrosshair, c.after);
    }
    // The 4 was left by the keypad ENTER. The 'x' case started from 3 and must not have written
    // that to the cvar.
    EXPECT_EQ(Cvar("cg_drawCrosshair"), "4");
    // A number out of range paints picture 0.
    for (int crosshair : {12, -3}) {
        uiInfo.currentCrosshair = crosshair;
        host.draws.clear();
        UI_OwnerDraw(0, 0, 32, 32, 5, 6, 242, 0, 0, 0, 1, nullptr, 0, 0, 0);
        // Painting puts the stored number back to 0 too, so a later step starts inside the range.
        EXPECT_EQ(uiInfo.currentCrosshair, 0);
    }
}

TEST_F(UiFeedersTest, TheGlPanelListsExtensionsOnlyWhereTheyFit) {
    // This panel ends at y 140. The first extension would go at y 160, as the tall panel below
    // shows, so the four fixed lines are drawn and no extension.
    const rectDef_t small = {0, 100, 300, 40};
    host.draws.clear();
    UI_DrawGLInfo(&small, 1, nullptr, 0, 0);
    const std::vector<std::string> lines = Draws("font");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("[GL_VENDOR: Vendor]"), std::string::npos);
    EXPECT_NE(lines[1].find("[GL_VERSION: 1.3: Soft]"), std::string::npos);
    EXPECT_NE(lines[3].find("[Color(32-bits) Z(24-bits) stencil(8-bits)]"), std::string::npos);

    const rectDef_t tall = {0, 100, 300, 300};
    host.draws.clear();
    UI_DrawGLInfo(&tall, 1, nullptr, 0, 0);
    const std::vector<std::string> all = Draws("font");
    ASSERT_EQ(all.size(), 7u);
    // Cutting at the bracket compares position and word without font, limit and colour. Lines are
    // 16 apart: entries 4 to 6 stand at 160, 176 and 192.
    EXPECT_EQ(all[4].substr(0, all[4].find(']') + 1), "font 0 160 [GL_ONE]");
    EXPECT_EQ(all[6].substr(0, all[6].find(']') + 1), "font 0 192 [GL_THREE]") << "runs of blanks are skipped";
}

TEST_F(UiFeedersTest, TheGlPanelCopiesALongExtensionListBounded) {
    // Static because glconfig keeps a bare pointer to these characters, which must outlive the
    // test body. It is cleared first so that a repeated run builds the same list.
    static std::string extensions;
    extensions.clear();
    for (int i = 0; i < 800; i++)
        extensions += "GL_EXTENSION_" + std::to_string(i) + " ";  // about 13,000 characters
    uiInfo.uiDC.glconfig.extensionsString = extensions.c_str();
    // Tall enough that height is not the limit: 64 lines of 16 take 1024 of the 2000 units. What
    // stops the list is the word limit.
    const rectDef_t tall = {0, 0, 300, 2000};
    host.draws.clear();
    UI_DrawGLInfo(&tall, 1, nullptr, 0, 0);
    EXPECT_EQ(Draws("font").size(), 4u + 64u) << "64 words at most";
}

TEST_F(UiFeedersTest, TheKeyBindingStatusShowsOnlyWhileABindingWaits) {
    host.strings["MENUS_WAITINGFORKEY"] = "press a key";
    host.draws.clear();
    UI_OwnerDraw(0, 0, 100, 20, 3, 4, 250, 0, 0, 0, 1, nullptr, 0, 0, 0);
    EXPECT_TRUE(host.draws.empty());
    EXPECT_EQ(UI_OwnerDrawWidth(250, 1), 0);
    g_waitingForKey = 1;
    UI_OwnerDraw(0, 0, 100, 20, 3, 4, 250, 0, 0, 0, 1, nullptr, 0, 0, 0);
    EXPECT_EQ(Draws("font").size(), 1u);
    // "press a key" has 11 characters, each 10 wide in this host. While no binding waits the width
    // is 0.
    EXPECT_EQ(UI_OwnerDrawWidth(250, 1), 110);
    // The flag is a global, so it is put back for the tests that follow.
    g_waitingForKey = 0;
}

// Feeder 22 lists the move titles and feeder 21 the moves of the title in uiInfo.moveTitle, so
// selecting a row in 22 changes what 21 counts and returns. Feeder 21 gives an empty text past its
// last row, while feeder 23 gives a null pointer.
TEST_F(UiFeedersTest, TheDatapadMoveFeeders) {
    EXPECT_EQ(UI_FeederCount(22), 6);
    uiInfo.moveTitle = 0;
    EXPECT_EQ(UI_FeederCount(21), 12) << "acrobatics";
    qhandle_t handle;
    EXPECT_STREQ(UI_FeederItemText(21, 11, 0, &handle), "@MENUS_ROLL_FROM_KNOCKDOWN");
    EXPECT_STREQ(UI_FeederItemText(21, 12, 0, &handle), "");
    UI_FeederSelection(22, 4, nullptr);
    EXPECT_EQ(uiInfo.moveTitle, 4);
    EXPECT_EQ(UI_FeederCount(21), 9) << "dual sabers";
    EXPECT_STREQ(UI_FeederItemText(22, 5, 0, &handle), "@MENUS_SABER_STAFF");
    EXPECT_EQ(UI_FeederCount(23), 0);
    EXPECT_EQ(UI_FeederItemText(23, 0, 0, &handle), nullptr);
    EXPECT_EQ(UI_FeederCount(99), 0);
}

TEST_F(UiFeedersTest, TheModListShowsDescriptionsOrNames) {
    host.mods = {{"", "Vorn Lorvane"}, {"mymod", ""}, {"other", "Other Mod"}};
    Script("LoadMods");
    ASSERT_EQ(UI_FeederCount(9), 3);
    qhandle_t handle;
    EXPECT_STREQ(UI_FeederItemText(9, 0, 0, &handle), "Vorn Lorvane");
    EXPECT_STREQ(UI_FeederItemText(9, 1, 0, &handle), "mymod") << "no description: the folder";
    EXPECT_STREQ(UI_FeederItemText(9, 3, 0, &handle), "");
    UI_FeederSelection(9, 0, nullptr);
    Script("RunMod");
    EXPECT_TRUE(host.commands.empty()) << "the base game has no folder to run";
}

TEST_F(UiFeedersTest, TheVersionIsDrawnRightAligned) {
    host.draws.clear();
    // The text position is 100 + 400 = 500 across and 50 + 10 = 60 down; 160 pixels of text put
    // the start at 340. The font handle is made unsigned before the style bit is set, as a signed
    // number would print negative.
    UI_OwnerDraw(100, 50, 0, 0, 400, 10, 200, 0, 0, 0, 1, nullptr, 0, 0, 0);
    // 16 characters of 10 pixels end at the text position, in the shadow style.
    EXPECT_EQ(Draws("font"),
              std::vector<std::string>{"font 340 60 [Zarvik: v1.0.1.1] " +
                                       std::to_string(static_cast<unsigned>(uiInfo.uiDC.Assets.font) | 0x80000000u) +
                                       " -1 null"});
}

TEST_F(UiFeedersTest, ChoosingAMoveShowsItOnThePlayersFigureWithEachPartsSkin) {
    // Held by reference, so the skin registered by the selection below shows up in it.
    const std::vector<std::string> &skins = StartMovePreview();
    uiInfo.moveTitle = 0;
    UI_FeederSelection(21, 0, nullptr);
    EXPECT_EQ(skins, (std::vector<std::string>{"models/players/figure/|head_a|torso_b|legs_c.skin"}));
}

}  // namespace

namespace {

// A feeder number no int holds (a menu file's "feeder 1e39") names no feeder:
// no rows, no text, no picture, and the conversion is never made.
TEST_F(UiFeedersTest, AFeederNumberBeyondAnIntNamesNoFeeder) {
    // One save is listed so that feeder 0 has a row. Had any of these numbers been turned into 0,
    // the count would be 1 instead of 0.
    AddSave("one", 1);
    const float inf = std::numeric_limits<float>::infinity();  // what "feeder 1e39" reads as
    for (const float feeder : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3e9f}) {
        EXPECT_EQ(UI_FeederCount(feeder), 0) << feeder;
        qhandle_t handle;
        EXPECT_STREQ(UI_FeederItemText(feeder, 0, 0, &handle), "") << feeder;
        EXPECT_EQ(UI_FeederItemImage(feeder, 0), 0) << feeder;
    }
}

}  // namespace
