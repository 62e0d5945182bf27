// The string and memory pools, the menu stack with opening and closing, the
// reset and what making the menus' memory again forgets. Fixture: small menus
// written here, read through the recording display context.
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

// Adds nothing to the fixture and only gives these tests a suite of their own. They compare
// addresses and counts, not drawings.
class UiMenusTest : public UiTest {};

TEST_F(UiMenusTest, TheStringPoolStoresEachTextOnceAndNeverUsesItsLastByte) {
    // The address is kept because sharing shows only in equal pointers. Equal text alone would
    // prove nothing.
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
    // 393,214 bytes used and 2 more make 393,216, the pool's full size, and a text may not reach
    // that.
    EXPECT_EQ(String_Alloc("y"), nullptr) << "one more byte and its terminator would reach the last byte";
    EXPECT_NE(print.Text().find("WARNING: Ran out of strPool space"), std::string::npos);
    String_Init();
    // With its terminator this takes 393,215 bytes, the most that an empty pool accepts.
    std::string fits(STRING_POOL_SIZE - 1 - 1, 'x');  // ends at byte 393,215
    EXPECT_NE(String_Alloc(fits.c_str()), nullptr);
}

TEST_F(UiMenusTest, TheMemoryPoolRoundsToSixteenAndMayEndAtItsLastByte) {
    UI_InitMemory();
    char *first = static_cast<char *>(UI_Alloc(1));
    char *second = static_cast<char *>(UI_Alloc(1));
    EXPECT_EQ(second - first, 16);
    // The two blocks of one byte have used 16 each, so this takes all the rest. Unlike the string
    // pool, this one may be filled completely.
    char *rest = static_cast<char *>(UI_Alloc(MEM_POOL_SIZE - 32));
    ASSERT_NE(rest, nullptr) << "ends exactly at the pool's 2,097,152th byte";
    EXPECT_EQ(UI_Alloc(1), nullptr);
    EXPECT_NE(print.Text().find("UI_Alloc: Failure. Out of memory!"), std::string::npos);
    String_Init();
}

const char *const twoMenus = "menudef { name A } menudef { name B } menudef { name C }";

TEST_F(UiMenusTest, OpeningOverAMenuPushesItAndClosingGivesItTheFocusBack) {
    Load(twoMenus);
    // A menu is pushed only if it has the focus when another opens, so the first one leaves the
    // stack empty.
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
    // A is on the stack again at this point. Closing everything must drop it there, not hand the
    // focus back to it as closing B alone does.
    Menus_CloseAll();
    EXPECT_EQ(Menu_GetFocused(), nullptr);
    EXPECT_EQ(Menu_OpenMenuCount(), 0);
}

TEST_F(UiMenusTest, TheStackHoldsSixteenMenus) {
    Load(twoMenus);
    Menus_ActivateByName("A");
    // The two menus take turns, so each opening finds the other one focused and has something to
    // push. The last index, 16, is even and opens B.
    for (int i = 0; i < 17; i++)
        Menus_ActivateByName(i % 2 ? "A" : "B");
    EXPECT_EQ(Menu_OpenMenuCount(), 16) << "the seventeenth open does not push";
    EXPECT_EQ(Menu_GetFocused(), MenuNamed("B")) << "but still opens";
}

TEST_F(UiMenusTest, UnknownMenusWarnAndTheResetForgetsEveryMenu) {
    Load(twoMenus);
    EXPECT_EQ(Menus_ActivateByName("nothere"), nullptr);
    EXPECT_NE(print.Text().find("^3WARNING: Menus_ActivateByName: Unable to find menu \"nothere\""), std::string::npos);
    // Kept only to compare addresses after the reset. Its menu is gone by then.
    menuDef_t *first = MenuNamed("A");
    Menu_Reset();
    EXPECT_EQ(MenuNamed("A"), nullptr);
    Load("menudef { name D }");
    EXPECT_EQ(MenuNamed("D"), first) << "the first slot is used again";
}

TEST_F(UiMenusTest, MakingTheMenusMemoryAgainForgetsEveryItemKeptOutsideIt) {
    Load("menudef { name m itemDef { name i } }");
    itemDef_s *item = ItemNamed("m", "i");
    // Makes the defer command put the rest of its script off, which is what stores the item. The
    // second part below relies on it too.
    rec.deferAnswer = 1;
    Item_RunScript(item, "defer VideoSetup x setcvar d 1");
    ASSERT_EQ(uiInfo.deferredScriptItem, item);
    // Every place that holds an item gets the same one, since any left set would point into memory
    // that is handed out anew.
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

}  // namespace
