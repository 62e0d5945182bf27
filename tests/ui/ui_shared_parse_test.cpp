// The menu-definition language: numbers on their keyword's line, strings on
// later lines, colours, the menu and item limits, value lists, script blocks
// and the kind checks of per-type records. Fixture: menu files written here
// in a few lines each, read through the recording display context.
#include <string>

#include "tests/ui/support/ui_fixture.h"

namespace {

// Each test writes a small menu text, has the parser read it, and then looks up the resulting
// menus and items by name and searches the printed text for messages. A failing keyword takes its
// whole menu with it, so a null menu is the sign of failure, while keywords that are only unknown
// or misplaced leave the menu standing and show up in the output alone. Menus stay loaded until
// Menu_Reset, and printed text adds up until print.Clear, so tests that load in a loop reset
// whichever would let one case answer for another.
class UiParseTest : public UiTest {};

TEST_F(UiParseTest, NumbersStayOnTheirLineWhileStringsMayFollowOnTheNext) {
    Load("menudef { name split itemDef { rect 0 0\n10 10 } }\n"
         "menudef { name later itemDef { name t text\n\"hello\" } itemDef { name e text \"\"\n next } }");
    EXPECT_EQ(MenuNamed("split"), nullptr) << "a rect cut across two lines drops its menu";
    EXPECT_NE(print.Text().find("Couldn't parse item keyword 'rect' Line #2 of File 'ui/test.menu'"), std::string::npos)
        << print.Text();
    ASSERT_NE(MenuNamed("later"), nullptr);
    EXPECT_STREQ(ItemNamed("later", "t")->text, "hello");
    EXPECT_STREQ(ItemNamed("later", "e")->text, "next") << "an empty quoted string is skipped like a line end";
}

TEST_F(UiParseTest, ANegativeForeColorComponentEndsTheKeyword) {
    // The reader takes 1 and 1, stops at -1 and leaves the 5 in the text. The keyword still counts
    // as read, so the item survives and the 5 is taken for the next item keyword.
    Load("menudef { name m itemDef { name i forecolor 1 1 -1 5 } }");
    itemDef_s *item = ItemNamed("m", "i");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->window.foreColor[0], 1);
    EXPECT_EQ(item->window.foreColor[1], 1);
    EXPECT_EQ(item->window.foreColor[2], 1) << "the third component keeps its default";
    // Both flags are set even though only two of the four components were taken.
    EXPECT_EQ(item->window.flags & (WINDOW_FORECOLORSET | WINDOW_CHARACTER_COLOR),
              WINDOW_FORECOLORSET | WINDOW_CHARACTER_COLOR);
    EXPECT_NE(print.Text().find("Unknown item keyword '5'"), std::string::npos) << print.Text();
}

TEST_F(UiParseTest, ASixtyFifthMenuMakesNothingAndSaysNothing) {
    std::string text;
    // Names run from m0 to m64, so m64 is the one past the limit of 64.
    for (int i = 0; i < 65; i++)
        text += "menudef { name m" + std::to_string(i) + " }\n";
    Load(text);
    EXPECT_EQ(Menu_Count(), 64);
    EXPECT_EQ(MenuNamed("m64"), nullptr);
    EXPECT_EQ(print.Text(), "");
}

TEST_F(UiParseTest, TheHundredAndFiftyFirstItemIsReadAsMenuKeywords) {
    std::string text = "menudef { name m\n";
    for (int i = 0; i < 151; i++)
        text += "itemDef { name i" + std::to_string(i) + " }\n";
    text += "}";
    // The 151st block's name renames the menu and its brace closes it.
    Load(text);
    EXPECT_EQ(MenuNamed("m"), nullptr);
    menuDef_t *menu = MenuNamed("i150");
    ASSERT_NE(menu, nullptr);
    // The refused block is not counted: the menu ends with the 150 items i0 to i149 under its new
    // name.
    EXPECT_EQ(menu->itemCount, 150);
    EXPECT_NE(print.Text().find("Exceeded item/menu max of 150 Line #152"), std::string::npos) << print.Text();
}

TEST_F(UiParseTest, ValueListsHoldSixtyThreeEntries) {
    struct Case {
        const char *keyword;
        const char *entry;
        int entries;
        bool kept;
    };
    // Both list kinds are tried on each side of the limit: 63 entries are kept, and a 64th fails
    // the keyword and drops the menu rather than cutting the list short.
    for (const Case &c : {Case{"cvarStrList", "a b ; ", 63, true}, Case{"cvarStrList", "a b ; ", 64, false},
                          Case{"cvarFloatList", "a 1 , ", 63, true}, Case{"cvarFloatList", "a 1 , ", 64, false}}) {
        SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.entries));
        // Without the reset, the menu m kept by a 63-entry case would still be found in the
        // 64-entry case after it, which expects none.
        Menu_Reset();
        std::string list;
        for (int i = 0; i < c.entries; i++)
            list += c.entry;
        Load(std::string("menudef { name m itemDef { name i type ITEM_TYPE_MULTI ") + c.keyword + " { " + list +
             "} } }");
        EXPECT_EQ(MenuNamed("m") != nullptr, c.kept);
        if (c.kept) {
            multiData_t *multi = Item_MultiData(ItemNamed("m", "i"));
            ASSERT_NE(multi, nullptr);
            EXPECT_EQ(multi->count, 63);
        }
    }
}

TEST_F(UiParseTest, ScriptBlocksQuoteLongTokensAndEndEveryTokenWithABlank) {
    // Only tokens of exactly one character are stored bare. The empty string therefore keeps its
    // quotes, and setcvar still finds an argument when the stored script is read again.
    Load("menudef { name m onOpen { setcolor backcolor 1 0 0 1 } onClose { setcvar x \"\" ; } "
         "onESC { } }");
    menuDef_t *menu = MenuNamed("m");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->onOpen, "\"setcolor\" \"backcolor\" 1 0 0 1 ");
    EXPECT_STREQ(menu->onClose, "\"setcvar\" x \"\" ; ");
    // An empty block stores an empty string, not a null pointer; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(menu->onESC, "");
}

TEST_F(UiParseTest, AScriptBlockOverTheLimitFailsItsKeywordWithAWarning) {
    std::string words;
    // The loop ends with 840 words of five characters, 4,200 in all. That is over 4,095 even
    // before quoting, which makes each stored word seven characters long, 5,880 together.
    while (words.size() < 4200)
        words += "word ";
    Load("menudef { name big onOpen { " + words + "} }\nmenudef { name after }");
    EXPECT_EQ(MenuNamed("big"), nullptr);
    EXPECT_NE(MenuNamed("after"), nullptr) << "the program goes on with the next menu";
    EXPECT_NE(print.Text().find("script block longer than 4095 characters"), std::string::npos);
}

TEST_F(UiParseTest, UnfinishedBlocksAreDroppedWithTheirMessage) {
    struct Case {
        const char *text;
        const char *message;
    };
    // The full stop in the first message matters: it keeps that case from matching the message for
    // an unfinished item, which begins with the same words.
    for (const Case &c : {Case{"menudef { name m ", "End of file inside menu."},
                          Case{"menudef { name m itemDef { name i ", "End of file inside menu item"},
                          Case{"menudef { name m onOpen { close all ", "Couldn't parse menu keyword onOpen as onOpen"},
                          Case{"menudef name m }", "Misplaced {"}}) {
        SCOPED_TRACE(c.text);
        // The output is cleared for every case so that a message has to come from its own text.
        // The menus need no reset, since each case leaves the table empty.
        print.Clear();
        Load(c.text);
        EXPECT_EQ(Menu_Count(), 0);
        EXPECT_NE(print.Text().find(c.message), std::string::npos) << print.Text();
    }
}

TEST_F(UiParseTest, KeywordsMatchInAnyCaseAndWordsForNumbersGiveZero) {
    Load("MENUDEF { NAME m ITEMDEF { name a TextAlignX wide textscale 2 } itemdef { name b } }");
    ASSERT_NE(MenuNamed("M"), nullptr);
    EXPECT_EQ(MenuNamed("m")->itemCount, 2);
    // The word "wide" reads as 0 and does not fail the keyword, so the textscale after it is still
    // read.
    EXPECT_EQ(ItemNamed("m", "a")->textAlignX, 0);
    EXPECT_EQ(ItemNamed("m", "a")->textScale, 2);
    // Both spellings must give one hash value, or a keyword in capitals would be looked up under a
    // different one.
    EXPECT_EQ(KeywordHash_Key("RECT"), KeywordHash_Key("rect"));
    // r e c t: 114*119 + 101*120 + 99*121 + 116*122 = 51817; 51817 ^ 50 ^ 0 = 51803; & 511 = 91.
    EXPECT_EQ(KeywordHash_Key("rect"), 91);
}

TEST_F(UiParseTest, ColumnsAreCutToSixteen) {
    std::string triples;
    // Each triple begins with its own index, so the first number left over tells where the reader
    // stopped.
    for (int i = 0; i < 20; i++)
        triples += std::to_string(i) + " 10 5 ";
    Load("menudef { name m itemDef { name l type ITEM_TYPE_LISTBOX columns 20 " + triples + "\n} }");
    listBoxData_t *list = Item_ListData(ItemNamed("m", "l"));
    ASSERT_NE(list, nullptr);
    // Triples 0 to 15 are stored. The seventeenth starts with 16, which is then read as an item
    // keyword and reported as unknown.
    EXPECT_EQ(list->numColumns, 16);
    EXPECT_EQ(list->columns[15].pos, 15);
    EXPECT_NE(print.Text().find("Unknown item keyword '16'"), std::string::npos);
}

TEST_F(UiParseTest, KeywordsOfAnotherRecordKindAndALateTypeAreIgnoredWithAWarning) {
    Load("menudef { name m\n"
         "itemDef { name l type ITEM_TYPE_LISTBOX maxChars 5 elementheight 20 lineHeight 9 }\n"
         "itemDef { name s type ITEM_TYPE_SLIDER type ITEM_TYPE_TEXTSCROLL cvarFloat c 1 0 10 }\n"
         "itemDef { name b type ITEM_TYPE_BUTTON model_origin 1 2 3 maxChars 4 } }");
    // The button has no record, so its maxChars fails and drops the menu;
    // everything before it was only ignored.
    EXPECT_EQ(MenuNamed("m"), nullptr);
    EXPECT_NE(print.Text().find("Item keyword 'maxChars' does not fit"), std::string::npos) << print.Text();
    EXPECT_NE(print.Text().find("Item keyword 'lineHeight' does not fit"), std::string::npos);
    EXPECT_NE(print.Text().find("Item type 'ITEM_TYPE_TEXTSCROLL' given after"), std::string::npos);
    // If an ignored keyword left its arguments behind, the 5 after maxChars would be reported as
    // an unknown keyword.
    EXPECT_EQ(print.Text().find("Unknown item keyword"), std::string::npos) << "arguments are read, not re-parsed";

    // The first text was dropped as a whole, so the items are loaded again without the button to
    // look at what the ignored keywords left in their records.
    Menu_Reset();
    Load("menudef { name m itemDef { name l type ITEM_TYPE_LISTBOX maxChars 5 elementheight 20 }\n"
         "itemDef { name s type ITEM_TYPE_SLIDER type ITEM_TYPE_TEXTSCROLL cvarFloat c 1 0 10 } }");
    ASSERT_NE(MenuNamed("m"), nullptr);
    EXPECT_EQ(Item_ListData(ItemNamed("m", "l"))->elementHeight, 20);
    itemDef_s *slider = ItemNamed("m", "s");
    // The second type is passed over: the slider keeps its first type, and the cvarFloat after it
    // still fills the edit record, with 10 as the maximum.
    EXPECT_EQ(slider->type, ITEM_TYPE_SLIDER);
    EXPECT_EQ(Item_EditData(slider)->maxValue, 10);
    EXPECT_STREQ(slider->cvar, "c");
}

TEST_F(UiParseTest, FullScreenMenusCoverTheScreenAndPlaceTheirItems) {
    // The menu's own rect of 10 20 100 100 gives way to one at 0, 0 that is 640 wide, and the item
    // is placed from that corner.
    Load("menudef { name m rect 10 20 100 100 fullscreen 1 itemDef { name i rect 5 6 7 8 border 1 bordersize 2 } }");
    menuDef_t *menu = MenuNamed("m");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->window.rect.w, 640);
    itemDef_s *item = ItemNamed("m", "i");
    EXPECT_EQ(item->window.rect.x, 7) << "0 + 5 + the item's border size";
    // Worked the same way as x: 0 + 6 + 2 = 8.
    EXPECT_EQ(item->window.rect.y, 8);
    float extra[4];
    Item_GetExtraFloats(item, extra);
    // The extra floats hold the numbers as written in the menu text: 5 here, where the placed x is
    // 7.
    EXPECT_EQ(extra[0], 5);
    EXPECT_EQ(extra[3], 8);
    EXPECT_STREQ(Item_GetText(item), "") << "never null for the heads-up display's copy";
    EXPECT_STREQ(Item_GetText(nullptr), "");
}

TEST_F(UiParseTest, MenuParseReadsABlockIntoAnExistingMenu) {
    struct Case {
        const char *name, *text;
        int result;
        const char *warning;  // printed, when not empty
    };
    // The result is 1 only when the closing brace is reached. An unknown keyword just prints a
    // warning, and the rect after it must still be read.
    const Case cases[] = {
        {"a whole block", "{ name kept rect 1 2 3 4 itemDef { name i } }", 1, ""},
        {"an unknown keyword is passed over", "{ name kept bogus rect 1 2 3 4 itemDef { name i } }", 1,
         "Unknown menu keyword bogus"},
        {"no opening brace", "name kept }", 0, "Misplaced {"},
        {"the end of the text", "{ name kept rect 1 2 3 4 itemDef { name i }", 0, "End of file inside menu."},
        {"a failing keyword", "{ name kept rect 1 2 }", 0, "Couldn't parse menu keyword rect as rect"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        print.Clear();
        rec.files["ui/block.menu"] = c.text;
        char *buffer;
        ASSERT_GT(PC_StartParseSession("ui/block.menu", &buffer), 0);
        menuDef_t menu;
        // The menu is a plain local variable, so it has to be initialised before the parser adds
        // to it.
        Menu_Init(&menu);
        EXPECT_EQ(Menu_Parse(buffer, &menu), c.result);
        // The session is ended whatever the result was, before the next case replaces the file and
        // opens its own.
        PC_EndParseSession(buffer);
        // An empty warning is found at position 0 of any text, so the row without one passes here.
        EXPECT_NE(print.Text().find(c.warning), std::string::npos) << print.Text();
        if (c.result) {
            EXPECT_STREQ(menu.window.name, "kept");
            EXPECT_EQ(menu.window.rect.w, 3);
            EXPECT_EQ(menu.itemCount, 1);
            // Items point back to the menu they were read into, so that menu has to outlive them.
            EXPECT_EQ(menu.items[0]->parent, &menu);
        }
        EXPECT_EQ(Menu_Count(), 0) << "the menu table is not touched";
    }
}

TEST_F(UiParseTest, TheKeywordHashesMayBeSetUpAgainAndKeepTheirOwnKeywords) {
    // The two tables are set up alternately, twice over. Entries linked twice or into the other
    // table would show below as a keyword accepted in the wrong place or no longer found in its
    // own.
    Menu_SetupKeywordHash();
    Item_SetupKeywordHash();
    Menu_SetupKeywordHash();
    Item_SetupKeywordHash();
    // "visible" and "name" are keywords of both tables, "fullScreen" of menus
    // and "textscale" of items only.
    Load("menudef { NAME m FULLSCREEN 1 textscale 2 itemDef { Name i TEXTSCALE 0.25 fullscreen 1 } }");
    menuDef_t *menu = MenuNamed("m");
    ASSERT_NE(menu, nullptr) << print.Text();
    EXPECT_EQ(menu->fullScreen, 1);
    EXPECT_EQ(ItemNamed("m", "i")->textScale, 0.25f);
    EXPECT_NE(print.Text().find("Unknown menu keyword textscale"), std::string::npos);
    EXPECT_NE(print.Text().find("Unknown item keyword 'fullscreen'"), std::string::npos);
    EXPECT_NE(print.Text().find("Unknown menu keyword 2"), std::string::npos) << "its value is read as a keyword";
}

TEST_F(UiParseTest, TheSourceErrorNamesNoFileAndKeepsAtMostFourThousandAndNinetyFiveCharacters) {
    // The first argument, 7 here and 0 below, makes no difference to the prefix: the file name
    // stays empty and the line is 0.
    PC_SourceError(7, "bad %s at %d", "brace", 12);
    EXPECT_EQ(print.Text(), "^1ERROR: , line 0: bad brace at 12\n");
    print.Clear();
    const std::string longText(5000, 'x');
    PC_SourceError(0, "%s", longText.c_str());
    // The print path bounds it further; what the formatter keeps never passes 4,095 characters.
    const std::string printed = print.Text();
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(printed.rfind("^1ERROR: , line 0: xxxx", 0), 0u);
    // The fixed text is 20 characters long with its line end, so the limit is 20 + 4,095 = 4,115.
    EXPECT_LE(printed.size(), std::string("^1ERROR: , line 0: \n").size() + 4095);
}

TEST_F(UiParseTest, TheItemFlagTableNamesTheInactiveFlag) {
    Load("menudef { name m itemDef { name a flag WINDOW_INACTIVE } itemDef { name b flag window_inactive } "
         "itemDef { name c flag WINDOW_VISIBLE } }");
    EXPECT_EQ(ItemNamed("m", "a")->window.flags & WINDOW_INACTIVE, 8);
    EXPECT_EQ(ItemNamed("m", "b")->window.flags & WINDOW_INACTIVE, 8) << "names compare without case";
    // WINDOW_VISIBLE is a real flag but not a name in the item table: the item is kept, neither
    // flag is set, and a warning is printed.
    EXPECT_EQ(ItemNamed("m", "c")->window.flags & (WINDOW_INACTIVE | WINDOW_VISIBLE), 0);
    EXPECT_NE(print.Text().find("Unknown item flag value 'WINDOW_VISIBLE'"), std::string::npos);
}

}  // namespace
