// Painting: the appearance of slotted items, the focus pulse and the greys,
// list boxes and their scroll bars, sliders, binding texts at the screen's
// edge, edit fields, wrapped text and sizes of zero. Fixture: small menus
// written here, painted into the recording display context, whose text is 10
// units wide and 20 high per character at scale 1.
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

// The paint tests compare strings: each drawing is recorded with its kind, place and size or
// scale, and Draws selects them by how they begin. Some tests set flags, positions or the capture
// by hand and ask a single function, so that no pointer or key handling can affect the result.
class UiPaintTest : public UiTest {
protected:
    // Returns what stands between the first '[' and the first ']' of each text drawing, in the
    // order drawn: "text 700 0 1 [b]" gives "b". A shown text that holds a ']' itself would be cut
    // there.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const std::string &draw : Draws("text ")) {
            const size_t open = draw.find('['), close = draw.find(']');
            texts.push_back(draw.substr(open + 1, close - open - 1));
        }
        return texts;
    }
};

TEST_F(UiPaintTest, SlottedItemsAppearOneByOne) {
    Load("menudef { name m appearanceIncrement 500\n"
         "itemDef { text zero visible 1 }\n"
         "itemDef { text one visible 1 appearance_slot 1 }\n"
         "itemDef { text two visible 1 appearance_slot 2 }\n"
         "itemDef { text three visible 1 appearance_slot 3 } }");
    Menus_ActivateByName("m");
    struct Frame {
        int time;
        std::vector<std::string> shown;
    };
    // The count grows after a frame is painted, then every 500 ms.
    for (const Frame &f : {Frame{10, {"zero"}}, Frame{20, {"zero", "one"}}, Frame{600, {"zero", "one"}},
                           Frame{700, {"zero", "one", "two"}}, Frame{1200, {"zero", "one", "two"}},
                           Frame{1300, {"zero", "one", "two", "three"}}}) {
        SCOPED_TRACE(f.time);
        PaintAt(f.time);
        EXPECT_EQ(Texts(), f.shown);
    }
}

TEST_F(UiPaintTest, FocusedItemsPulseAndInactiveOnesAreGrey) {
    Load("menudef { name m visible 1 focuscolor 1 0.5 0 1\n"
         "itemDef { name b type ITEM_TYPE_BUTTON text b visible 1 forecolor 0.2 0.2 0.2 1 }\n"
         "itemDef { name w text w visible 1 autowrapped rect 0 0 200 100 forecolor 0.3 0.3 0.3 1 }\n"
         "itemDef { name g type ITEM_TYPE_BUTTON text g visible 1 flag WINDOW_INACTIVE } }");
    // Set by hand, so that all three have the focus at once, which a single pointer could not give
    // them.
    for (const char *name : {"b", "w", "g"})
        ItemNamed("m", name)->window.flags |= WINDOW_HASFOCUS;
    for (int time : {0, 150, 300, 1000}) {
        SCOPED_TRACE(time);
        // q = time / 75 in whole steps; the colour goes from the focus colour
        // towards 0.8 times it by t = 0.5 + 0.5 sin(q).
        const float t = 0.5f + 0.5f * std::sin(static_cast<float>(time / 75));
        const float factor = 1 + t * (0.8f - 1);
        float color[4];
        testDC.realTime = time;
        Item_TextColor(ItemNamed("m", "b"), color);
        EXPECT_NEAR(color[0], factor, 1e-5);
        EXPECT_NEAR(color[1], 0.5f * factor, 1e-5);
        EXPECT_NEAR(color[2], 0, 1e-6);
        // Alpha pulses along with the colour, so it is not 1 either.
        EXPECT_NEAR(color[3], factor, 1e-5);
        Item_TextColor(ItemNamed("m", "w"), color);
        EXPECT_EQ(color[0], 0.3f) << "a focused auto-wrapped text keeps its colour";
        // This item has the focus as well, so its plain grey shows that being inactive goes before
        // the pulse.
        Item_TextColor(ItemNamed("m", "g"), color);
        EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    }
}

const char *const listMenu = "menudef { name m visible 1\n"
                             "itemDef { name l type ITEM_TYPE_LISTBOX visible 1 rect 0 0 200 100 elementheight 20 "
                             "elementwidth 20 feeder 4 }\n"
                             "itemDef { name i type ITEM_TYPE_LISTBOX visible 1 rect 300 0 200 100 elementheight 20 "
                             "elementwidth 20 elementtype 1 feeder 5 } }";

TEST_F(UiPaintTest, AListOfTenRowsInAHundredUnitsScrollsToSixAndShowsFour) {
    Load(listMenu);
    rec.feederCount = 10;
    itemDef_s *text = ItemNamed("m", "l"), *image = ItemNamed("m", "i");
    // Five rows of 20 fill 100 units, and 10 - 5 + 1 = 6. The extra step is needed because only
    // four rows fit inside the border, so the last start must show rows 6 to 9.
    EXPECT_EQ(Item_ListBox_MaxScroll(text), 6);
    Item_ListData(text)->startPos = 2;
    Item_ListData(image)->startPos = 2;
    PaintAt(1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"row2.0", "row3.0", "row4.0", "row5.0"}));
    // Inside the border there are 98 units. Four rows take 80 and leave 18, which is 2 short of a
    // fifth row.
    EXPECT_EQ(Item_ListData(text)->drawPadding, 2);
    // For the text list this is the last row shown, 2 + 3. The image list, with the same start and
    // sizes, ends at 6, so the two must not be read alike.
    EXPECT_EQ(Item_ListData(text)->endPos, 5);
    EXPECT_EQ(Item_ListData(image)->drawPadding, 2);
    EXPECT_EQ(Item_ListData(image)->endPos, 6);
    // The thumb of the text list: 0 + 1 + 16 + 2 * (100 - 50) / 6, whole units.
    EXPECT_EQ(Item_ListBox_ThumbPosition(text), 33);
    EXPECT_EQ(Draws("pic 183 33 16 16 73").size(), 1u);
}

TEST_F(UiPaintTest, AnEmptyListOrOneWithoutElementSizesShowsOnlyItsBar) {
    Load(listMenu);
    itemDef_s *text = ItemNamed("m", "l");
    // Positions as they remain when a list loses its rows. Painting has to bring both back to 0.
    Item_ListData(text)->startPos = 3;
    text->cursorPos = 2;
    PaintAt(1);
    EXPECT_EQ(Item_ListData(text)->startPos, 0);
    EXPECT_EQ(text->cursorPos, 0);
    EXPECT_TRUE(Texts().empty());

    rec.feederCount = 10;
    // Rows of height 0 would be the divisor for the rows in view, and with a height of 0 the track
    // would be 0 - 50 units long.
    Item_ListData(text)->elementHeight = 0;
    text->window.rect.h = 0;
    EXPECT_EQ(Item_ListBox_MaxScroll(text), 0) << "no scroll, never a division by zero";
    // The start of the track: 0 + 1 + 16 for the border and the upper arrow.
    EXPECT_EQ(Item_ListBox_ThumbPosition(text), 17);
    // Nothing is compared after this frame. It is enough that painting rows without a height
    // returns.
    PaintAt(2);
}

TEST_F(UiPaintTest, ASliderPastItsMaximumDrawsItsThumbAtTheEnd) {
    Load("menudef { name m visible 1 itemDef { name s type ITEM_TYPE_SLIDER visible 1 rect 100 50 200 20 "
         "cvarFloat vol 5 0 10 } }");
    // The value 15 is taken as 10, the maximum. The item has no label, so the bar starts at 100
    // and the 12-unit thumb is centred on 228.
    rec.cvars["vol"] = "15";
    PaintAt(1);
    EXPECT_EQ(Draws("pic "), (std::vector<std::string>{"pic 100 52 128 16 71", "pic 222 52 12 16 72"}))
        << "x0 + 128 - 6 = x0 + 122";
    rec.cvars["vol"] = "2.5";
    // 2.5 of 10 is a quarter of the 128 units, 100 + 32. The function gives the thumb's middle,
    // and painting takes half its width off.
    EXPECT_EQ(Item_Slider_ThumbPosition(ItemNamed("m", "s")), 132);
    // The minimum is 0 too, so the range by which the value is divided becomes 0.
    Item_EditData(ItemNamed("m", "s"))->maxValue = 0;
    EXPECT_EQ(Item_Slider_ThumbPosition(ItemNamed("m", "s")), 100) << "an empty range puts the thumb at the start";
}

TEST_F(UiPaintTest, BindingTextsShrinkToFitAndAreSkippedBeyondTheEdge) {
    Load("menudef { name m visible 1\n"
         "itemDef { name near type ITEM_TYPE_BIND text a visible 1 rect 600 0 30 20 textscale 1 cvar \"+use\" }\n"
         "itemDef { name far type ITEM_TYPE_BIND text b visible 1 rect 700 0 30 20 textscale 1 cvar \"+use\" } }");
    PaintAt(1);
    // "a" is 10 wide: the binding "???" starts at 618 and is 30 wide at scale
    // 1; steps of 0.05 reach 0.7, where it is 21 wide and ends at 639.
    const std::vector<std::string> texts = Draws("text ");
    // Two labels and one binding. The far binding would start at 700 + 10 + 8 = 718, where no
    // scale can bring it back onto the screen.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].substr(0, 14), "text 600 0 1 [");
    // Drawn lower by the height lost: 20 - 14, or 20 - 13 when the steps of
    // 0.05 land a hair below 0.7.
    EXPECT_TRUE(texts[1].substr(0, 16) == "text 618 6 0.7 [" || texts[1].substr(0, 16) == "text 618 7 0.7 [")
        << texts[1];
    EXPECT_EQ(texts[2].substr(0, 16), "text 700 0 1 [b]") << "the far item's binding is not drawn";
}

TEST_F(UiPaintTest, CentredDescriptionsShrinkNoFurtherThanTheSmallestScale) {
    Load("menudef { name near visible 1 descX 630 descY 400 descAlignment ITEM_ALIGN_CENTER\n"
         "itemDef { name i visible 1 desctext \"a description forty characters long.....\" } }\n"
         "menudef { name far visible 1 descX 700 descY 400 descAlignment ITEM_ALIGN_CENTER\n"
         "itemDef { name j visible 1 desctext \"abc\" } }");
    // A description is drawn for an item under the pointer. These items have no rectangle to point
    // at, so the flag is set directly.
    ItemNamed("near", "i")->window.flags |= WINDOW_MOUSEOVER;
    ItemNamed("far", "j")->window.flags |= WINDOW_MOUSEOVER;
    PaintAt(1);
    // Centred on 630 the text would need a width of 12 to end left of 636,
    // a scale of 0.03: it stops at 0.05. The far text starts beyond 636.
    const std::vector<std::string> texts = Draws("text ");
    ASSERT_EQ(texts.size(), 1u) << "the far description is not drawn";
    float x, y, scale;
    ASSERT_EQ(sscanf(texts[0].c_str(), "text %f %f %f", &x, &y, &scale), 3);
    // The tolerance allows for a scale that is reached in small steps and then printed.
    EXPECT_NEAR(scale, 0.05f, 0.0011f);
    // The 40 characters are 400 wide at scale 1 and 20 at 0.05, so the text starts near 630 - 10 =
    // 620.
    EXPECT_NEAR(x, 630 - static_cast<int>(400 * scale) / 2, 0.5f);
}

TEST_F(UiPaintTest, BindingTextsNameTheKeysOfTheirCommand) {
    rec.bindings = {{65, "+attack"}, {66, "+ATTACK"}, {70, "+use"}};
    Controls_GetConfig();
    // The second key is found although its binding is written "+ATTACK", so commands are matched
    // without regard to letter case.
    EXPECT_STREQ(BindingFromName("+attack"), "K65  K66") << "the word for 'or' comes from the string packages";
    EXPECT_STREQ(BindingFromName("+use"), "K70");
    EXPECT_STREQ(BindingFromName("+back"), "???");
    EXPECT_STREQ(BindingFromName("no such"), "???");
}

TEST_F(UiPaintTest, AnEditFieldsPaintOffsetStaysWithinItsCursor) {
    Load("menudef { name m visible 1 itemDef { name e type ITEM_TYPE_EDITFIELD text n visible 1 rect 0 0 300 20 "
         "cvar name maxPaintChars 3 } }");
    rec.cvars["name"] = "abcdef";
    itemDef_s *field = ItemNamed("m", "e");
    // Focus, editing flag and edited item together make the field paint as one being edited, with
    // its cursor.
    field->window.flags |= WINDOW_HASFOCUS;
    g_editingField = 1;
    g_editItem = field;
    field->cursorPos = 2;
    // An offset of 5 would hide the cursor at 2. It is pulled back to 2, so the shown text begins
    // at the c and the cursor stands at 2 - 2 = 0 in it.
    Item_EditData(field)->paintOffset = 5;
    PaintAt(1);
    // The label "n" is 5 wide at the default scale 0.55: the field starts at 5 + 8.
    EXPECT_EQ(Draws("cursortext "), std::vector<std::string>{"cursortext 13 0 [cdef] 0 |"});
    // Beyond the six characters of the value, so painting must bring it back to the end.
    field->cursorPos = 40;
    PaintAt(2);
    EXPECT_EQ(field->cursorPos, 6);
}

TEST_F(UiPaintTest, AutoWrappedTextEndsWithDotsWhenCutAndNeverLoops) {
    Load("menudef { name m visible 1 itemDef { name w text \"aaa bbb ccc ddd eee fff\" visible 1 autowrapped "
         "rect 0 0 100 50 textscale 1 } itemDef { name z text \"xyz\" visible 1 autowrapped rect 0 0 0 0 } }");
    PaintAt(1);
    // "aaa bbb" is 70 wide and a third word would make it 110, more than 100. The height of 50
    // holds two lines of 20, so the second one carries the dots, and with them it is exactly 100
    // wide.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"aaa bbb", "ccc ddd...", "xyz"}))
        << "an item without width keeps its unbroken run on one line";
    EXPECT_EQ(ItemNamed("m", "w")->special, 1);
    EXPECT_EQ(ItemNamed("m", "z")->value, 0) << "no page estimate without a width";
}

TEST_F(UiPaintTest, ScrollingTextWithoutALineHeightDrawsNothingAndDoesNotScroll) {
    Load("menudef { name m visible 1 itemDef { name t type ITEM_TYPE_TEXTSCROLL visible 1 rect 0 0 200 100 "
         "text \"one\" } }");
    itemDef_s *item = ItemNamed("m", "t");
    ASSERT_NE(Item_TextScrollData(item), nullptr);
    // The text is split into lines even without a line height, so the empty drawing below is not
    // due to a missing line.
    EXPECT_EQ(Item_TextScrollData(item)->lineCount, 1);
    PaintAt(1);
    EXPECT_TRUE(Texts().empty());
    // The start of the track, 0 + 1 + 16. The height may not be divided by a line height of 0 to
    // find it.
    EXPECT_EQ(Item_TextScroll_ThumbPosition(item), 17);
}

TEST_F(UiPaintTest, ScrollingTextOfACvarThatChangesEveryFrameLeavesTheStringPoolAlone) {
    Load("menudef { name m visible 1 itemDef { name t type ITEM_TYPE_TEXTSCROLL visible 1 rect 0 0 2000 400 "
         "textscale 1 lineHeight 20 cvar news } }");
    // 600 frames of a 1,000-character text each: 600,000 bytes, more than the
    // whole string pool, were each value pooled.
    for (int frame = 0; frame < 600; frame++) {
        // The frame's number keeps the values different, so that sharing equal texts can't hide
        // any pooling. It has four digits from 1000 to 1599, which keeps each value at 1,000
        // characters.
        rec.cvars["news"] = std::string(996, 'n') + std::to_string(1000 + frame);
        PaintAt(frame + 1);
    }
    const std::string full(197, 'n');
    // A line holds 1974 / 10 = 197 characters. Five full lines take 985, and the remaining 15 are
    // eleven n and the four digits.
    EXPECT_EQ(Texts(), (std::vector<std::string>{full, full, full, full, full, std::string(11, 'n') + "1599"}))
        << "the last frame's value, 197 characters of 10 units to a line of 2000 - 26 units";
    // A failed allocation returns null, so this shows that the pool still has room.
    EXPECT_NE(String_Alloc("a text pooled after all those frames"), nullptr);
    EXPECT_EQ(print.Text().find("Ran out of strPool space"), std::string::npos);

    // A short value after the long ones: its line break must split it, and none of the old lines
    // may remain.
    rec.cvars["news"] = "two\nlines";
    PaintAt(1000);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"two", "lines"}));
    EXPECT_STREQ(ItemNamed("m", "t")->text, "two\nlines");
}

TEST_F(UiPaintTest, TheScrollingTextsThumbIsDrawnUnderThePointerWhileDragged) {
    // rect y 100, h 200: the drag range is 117 + 8 ... 267 + 8; 30 lines of 10
    // in a view of 20 give max 11 and a thumb step of 150 / 11 past y 117.
    Load("menudef { name m visible 1 itemDef { name t type ITEM_TYPE_TEXTSCROLL visible 1 rect 0 100 200 200 "
         "lineHeight 10 } }");
    itemDef_s *item = ItemNamed("m", "t");
    textScrollData_t *scroll = Item_TextScrollData(item);
    scroll->lineCount = 30;
    scroll->startPos = 2;
    // Whole units: 2 * 150 / 11 is 27, and 117 + 27 = 144. The 150 is the height of 200 less the
    // 50 for arrows, thumb and border.
    const int thumb = 117 + 2 * 150 / 11;  // 144
    ASSERT_EQ(Item_TextScroll_ThumbPosition(item), thumb);
    struct Case {
        bool captured;
        int cursorY, drawn;
    };
    // While dragged, the thumb is drawn 8 above the pointer, half its size: 200 gives 192. This
    // holds from 125 to 275 inclusive. One unit outside, or without the capture, it goes back to
    // 144, the place of its start line.
    const Case cases[] = {
        {false, 200, thumb}, {true, 200, 192}, {true, 125, 117},
        {true, 124, thumb},  {true, 275, 267}, {true, 276, thumb},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.captured << " " << c.cursorY);
        itemCapture = c.captured ? item : nullptr;
        testDC.cursorY = c.cursorY;
        EXPECT_EQ(Item_TextScroll_ThumbDrawPosition(item), c.drawn);
    }
    // The capture is a global, so it is cleared before the item it points to goes away.
    itemCapture = nullptr;
}

}  // namespace
