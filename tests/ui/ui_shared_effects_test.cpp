// Item effects and placement: transitions (with a step size of zero or less),
// orbits, model transitions, hiding cinematics and the lines of scrolling
// text. Fixture: small menus written here; the recording display context's
// text is 10 units wide per character at scale 1.
#include <cmath>
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

class UiEffectsTest : public UiTest {};

TEST_F(UiEffectsTest, ATransitionMovesByItsRateAndEndsOnItsTarget) {
    Load("menudef { name m rect 10 20 640 480 visible 1 itemDef { name a group g visible 1 rect 5 5 10 10 } "
         "itemDef { name b group g visible 1 rect 50 50 10 10 } }");
    menuDef_t *menu = MenuNamed("m");
    const rectDef_t to = {100, 0, 10, 10};
    // Without a start rectangle the move begins at the first item's place on screen, menu offset
    // 10 plus 5, which is 15. The rate is the distance over the steps: (100 - 15) / 4 = 21.25.
    Menu_TransitionItemByName(menu, "g", nullptr, &to, 10, 4);
    itemDef_s *a = ItemNamed("m", "a"), *b = ItemNamed("m", "b");
    EXPECT_EQ(b->window.localRect.x, 15) << "both start from the first item's screen rectangle";
    EXPECT_EQ(a->window.effectRate.x, 85.0f / 4);
    const rectDef_t from = {0, 0, 10, 10};
    // Replaces the running transition of a. With an explicit start the rate is (100 - 0) / 4 = 25
    // a step.
    Menu_TransitionItemByName(menu, "a", &from, &to, 10, 4);
    for (int step = 1; step <= 4; step++) {
        SCOPED_TRACE(step);
        // The paints are 20 apart and the delay is 10, so each one finds a step due and makes
        // exactly one.
        PaintAt(step * 20);
        EXPECT_EQ(a->window.localRect.x, 25 * step);
        EXPECT_EQ(a->window.rect.x, 10 + 25 * step);
        // The flag goes in the same paint that reaches 100, the fourth.
        EXPECT_EQ((a->window.flags & WINDOW_INTRANSITION) != 0, step < 4);
    }
}

TEST_F(UiEffectsTest, ATransitionWithoutStepsJumpsToItsTarget) {
    Load("menudef { name m visible 1 itemDef { name a rect 0 0 10 10 } itemDef { name k type ITEM_TYPE_MODEL } }");
    const rectDef_t from = {0, 0, 10, 10}, to = {100, 50, 20, 20};
    // Dividing the distance by 0 would make the rate infinite, and a negative amount would move
    // the item away from its target. The start rectangle puts the item back at 0 for the second
    // round, so each amount has to make the jump itself.
    for (float amount : {0.0f, -2.0f}) {
        SCOPED_TRACE(amount);
        Menu_TransitionItemByName(MenuNamed("m"), "a", &from, &to, 10, amount);
        itemDef_s *a = ItemNamed("m", "a");
        EXPECT_EQ(a->window.rect.x, 100);
        EXPECT_EQ(a->window.rect.h, 20);
        EXPECT_FALSE(a->window.flags & WINDOW_INTRANSITION);
        // The item was declared without visible, so the transition itself has shown it.
        EXPECT_TRUE(a->window.flags & WINDOW_VISIBLE);
        EXPECT_TRUE(std::isfinite(a->window.effectRate.x));
        Menu_Transition3ItemByName(MenuNamed("m"), "k", 1, 2, 3, 4, 5, 6, 30, 40, 10, amount);
        modelData_t *model = Item_ModelData(ItemNamed("m", "k"));
        EXPECT_EQ(model->maxs[2], 6);
        EXPECT_EQ(model->fovY, 40);
        EXPECT_FALSE(ItemNamed("m", "k")->window.flags & WINDOW_MODEL_TRANSITION);
    }
}

TEST_F(UiEffectsTest, AnOrbitTurnsThreeDegreesAStepAndKeepsItsDistance) {
    Load("menudef { name m visible 1 itemDef { name o visible 1 rect 0 0 4 4 } }");
    // The item's centre starts 10 units right of the point (100, 100).
    Menu_OrbitItemByName(MenuNamed("m"), "o", 108, 98, 100, 100, 5);
    itemDef_s *item = ItemNamed("m", "o");
    // Thirty steps of 3 degrees make a quarter turn, so the angle stays well inside the range of
    // atan2 and never wraps.
    for (int step = 1; step <= 30; step++) {
        PaintAt(step * 10);
        // Adding 2, half the item's side, turns its corner into its centre.
        const float dx = item->window.localRect.x + 2 - 100, dy = item->window.localRect.y + 2 - 100;
        EXPECT_NEAR(std::hypot(dx, dy), 10, 1e-3);
        EXPECT_NEAR(std::atan2(dy, dx) * 180 / M_PI, 3 * step, 1e-2);
    }
}

TEST_F(UiEffectsTest, HidingAnItemStopsItsCinematicAndUnknownNamesWarn) {
    Load("menudef { name m visible 1 itemDef { name c visible 1 } }");
    itemDef_s *item = ItemNamed("m", "c");
    // Sets the handle by hand, so that hiding has a playing cinematic to stop.
    item->window.cinematicHandle = 3;
    item->window.flags |= WINDOW_HASFOCUS;
    Menu_ShowItemByName(MenuNamed("m"), "c", 0);
    EXPECT_EQ(rec.events, std::vector<std::string>{"stopcinematic 3"});
    EXPECT_EQ(item->window.cinematicHandle, -1);
    EXPECT_FALSE(item->window.flags & (WINDOW_VISIBLE | WINDOW_HASFOCUS));
    UI_SetItemVisible(MenuNamed("m"), "c", 1);
    // 2 does not count as a plain true: the item is hidden afterwards.
    UI_SetItemVisible(MenuNamed("m"), "c", 2);
    EXPECT_FALSE(item->window.flags & WINDOW_VISIBLE);
    Menu_ShowItemByName(MenuNamed("m"), "nothing", 1);
    EXPECT_NE(print.Text().find("Menu_ShowItemByName - unable to locate any items named: \"nothing\""),
              std::string::npos);
}

// Copies the lines into strings, so that tests compare text and not pointers, and a result
// survives the next change of text.
std::vector<std::string> Lines(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    return std::vector<std::string>(scroll->lines, scroll->lines + scroll->lineCount);
}

TEST_F(UiEffectsTest, ScrollingTextBreaksAtBlanksLineEndsAndOverlongWords) {
    // The usable width is 126 - 16 - 10 = 100 units: nine characters fit.
    Load("menudef { name m visible 1 itemDef { name t type ITEM_TYPE_TEXTSCROLL rect 0 0 126 100 textscale 1 "
         "lineHeight 20 text \"ab\\ncd\" } }");
    itemDef_s *item = ItemNamed("m", "t");
    EXPECT_EQ(Lines(item), (std::vector<std::string>{"ab\\ncd"})) << "menu strings have no escapes";
    Menu_SetItemText(MenuNamed("m"), "t", "ab\ncd");
    EXPECT_EQ(Lines(item), (std::vector<std::string>{"ab", "cd"}));
    // "one two " takes 80 units and the next word would pass 100. Blanks stay at the end of their
    // line, and the word of 16 letters splits into 9 and 7.
    Menu_SetItemText(MenuNamed("m"), "t", "one two three   abcdefghijklmnop");
    EXPECT_EQ(Lines(item), (std::vector<std::string>{"one two ", "three   ", "abcdefghi", "jklmnop"}))
        << "a word longer than the width is cut before the character that overflows";
}

TEST_F(UiEffectsTest, ScrollingTextKeepsACharacterALineAndCutsRunsThatFillItsBuffer) {
    // Item t has a usable width of 10 - 16 - 10 = -16, so no character ever fits. In item w a
    // character is 0.01 units wide and the whole run only 50, so the width never breaks it and the
    // buffer alone does.
    Load("menudef { name m visible 1 itemDef { name t type ITEM_TYPE_TEXTSCROLL rect 0 0 10 100 lineHeight 20 } "
         "itemDef { name w type ITEM_TYPE_TEXTSCROLL rect 0 0 100000 100 textscale 0.001 lineHeight 20 } }");
    Menu_SetItemText(MenuNamed("m"), "t", "xyz");
    EXPECT_EQ(Lines(ItemNamed("m", "t")), (std::vector<std::string>{"x", "y", "z"}))
        << "a width below a character still puts one on each line";
    const std::string run(5000, 'r');
    Menu_SetItemText(MenuNamed("m"), "w", String_Alloc(run.c_str()));
    const std::vector<std::string> lines = Lines(ItemNamed("m", "w"));
    ASSERT_EQ(lines.size(), 3u);
    // 2047 characters and the terminator fill 2048 bytes. Two such lines leave 5000 - 4094 = 906
    // for the third.
    EXPECT_EQ(lines[0].size(), 2047u);
    EXPECT_EQ(lines[2].size(), 5000u - 2 * 2047);
}

}  // namespace
