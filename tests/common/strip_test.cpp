// String packages: start-up, registration, missing packages, the language
// choice and its fallback, text keys and ids, flags, value forms, "showstrip",
// text cleaning and broken packages. Fixture: package texts written into the
// scratch tree of game directories.
#include <gtest/gtest.h>

#include <string>

#include "common/common.h"
#include "common/cvar.h"
#include "common/strip.h"
#include "tests/common/support/command_support.h"
#include "tests/common/support/fs_fixture.h"

namespace {

// Writes package texts into the scratch strip directory, registers them with VT2SP_Register and
// reads texts back by key or by number. A package is parsed once, under the values sp_language,
// sp_show_strip and sp_leet have at that moment, so a test that changes one must load the package
// again. Loaded packages stand in VT2SP_ListByName and VT2SP_ListByID, which outlive a test, as
// the variables do; the fixture empties and resets them. This package has ID 4, so its entry at
// INDEX 1 has the number 0x0401.
const char *const kMenus = "VERSION 1\n"
                           "CONFIG W:\\bin\\striped.cfg\n"
                           "ID 4\n"
                           "REFERENCE MENUS\n"
                           "DESCRIPTION \"the menus\"\n"
                           "COUNT 4\n"
                           "INDEX 0\n"
                           "{\n"
                           "REFERENCE NEW_GAME\n"
                           "FLAGS SP_FLAG2 SP_FLAG_ORIGINAL\n"
                           "TEXT_LANGUAGE1 \"New Game\"\n"
                           "TEXT_LANGUAGE2 \"Nouvelle partie\"\n"
                           "}\n"
                           "INDEX 1\n"
                           "{\n"
                           "REFERENCE YES\n"
                           "TEXT_LANGUAGE1 \"Yes\"\n"
                           "}\n"
                           "INDEX 2\n"
                           "{\n"
                           "REFERENCE OUI_FIRST\n"
                           "TEXT_LANGUAGE2 \"Oui\"\n"
                           "TEXT_LANGUAGE1 \"Yes\"\n"
                           "}\n"
                           "INDEX 7\n"
                           "{\n"
                           "REFERENCE BLANK\n"
                           "NOTES nothing to say\n"
                           "}\n";

class StripTest : public FileSystemTest {
protected:
    // CON_TEXT must be on disk before VT2SP_Init, which loads it. MENUS is just written here; a
    // test registers it when it needs it, after setting the variables it wants.
    void SetUp() override {
        FileSystemTest::SetUp();
        WritePackage("CON_TEXT", "VERSION 1\nID 1\nREFERENCE CON_TEXT\nCOUNT 0\n");
        WritePackage("MENUS", kMenus);
        Start();
        VT2SP_Init();
    }
    // The variables go back to "0" because they are set up once for the whole program, and a
    // leftover language or prefix would change the texts of later tests. The base class comes
    // last, as it removes the tree.
    void TearDown() override {
        VT2SP_Unload(0xFF);
        Cvar_Set("sp_language", "0");
        Cvar_Set("sp_show_strip", "0");
        Cvar_Set("sp_leet", "0");
        FileSystemTest::TearDown();
    }
    // The name is the file name that VT2SP_Register looks for, in upper case. Keys begin with the
    // REFERENCE inside the text instead, so package FLAGS with REFERENCE F answers to F_A.
    void WritePackage(const std::string &name, const std::string &text) {
        WriteHostFile(Base("strip/" + name + ".sp"), text);
    }
    // Loads a package again under the current settings.
    void Reload(const char *name, unsigned char bits = SP_REGISTER_MENU) {
        // Without the unload, registering would merely add bits to the loaded package and keep its
        // old texts.
        VT2SP_Unload(0xFF);
        ASSERT_EQ(VT2SP_Register(name, bits), 1);
    }
};

TEST_F(StripTest, InitLoadsTheEngineTextsAndItsVariables) {
    EXPECT_EQ(VT2SP_ListByName.count("CON_TEXT"), 1u);
    cvar_t *language = Cvar_FindVar("sp_language");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->flags & (CVAR_ARCHIVE | CVAR_KEEP_ON_RESTART), CVAR_ARCHIVE | CVAR_KEEP_ON_RESTART);
    EXPECT_EQ(language->modified, 0);
    // The read-only flag does not stop Cvar_Set, which the tests use to switch sp_leet on.
    EXPECT_NE(Cvar_FindVar("sp_leet")->flags & CVAR_ROM, 0);
}

TEST_F(StripTest, RegistrationReadsOnceAndBitsAddUp) {
    ASSERT_EQ(VT2SP_Register("menus", SP_REGISTER_MENU), 1);
    // The file is not read again: a changed file changes nothing.
    WritePackage("MENUS", "VERSION 1\nID 4\nREFERENCE MENUS\nCOUNT 1\nINDEX 0\n{\nREFERENCE NEW_GAME\n"
                          "TEXT_LANGUAGE1 \"changed\"\n}\n");
    // "Menus" finds the package loaded as "menus", since names are put in upper case, so this call
    // just adds the client bit.
    ASSERT_EQ(VT2SP_Register("Menus", SP_REGISTER_CLIENT), 1);
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "New Game");
    EXPECT_EQ(VT2SP_ListByName["MENUS"]->GetRegistration(), SP_REGISTER_MENU | SP_REGISTER_CLIENT);

    // Unloading clears the given bits. The package stays while a bit is left, here the client's,
    // and leaves both tables with the last one.
    VT2SP_Unload(SP_REGISTER_MENU);
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "New Game");
    VT2SP_Unload(SP_REGISTER_CLIENT);
    EXPECT_EQ(VT2SP_ListByName.count("MENUS"), 0u);
    EXPECT_EQ(VT2SP_ListByID.count(4), 0u);
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "");
}

TEST_F(StripTest, MissingPackages) {
    EXPECT_EQ(VT2SP_Register("nothing", SP_REGISTER_MENU), 0);
    EXPECT_EQ(VT2SP_ListByName.count("NOTHING"), 0u);
    // A required package ends the process, so the call runs in a child process. The child's prints
    // go to stderr because that is the stream EXPECT_EXIT matches its pattern against.
    EXPECT_EXIT(
        {
            PrintToStderr();
            VT2SP_Register("nothing", SP_REGISTER_REQUIRED);
        },
        ::testing::ExitedWithCode(3), "Could not open string package 'NOTHING'");
}

// Value n of sp_language picks TEXT_LANGUAGE n + 1: "1" takes the second text and "3" the fourth.
// No entry has a fourth one, so NEW_GAME falls back to its first text.
TEST_F(StripTest, LanguageChoiceAndFallback) {
    struct Case {
        const char *language;
        const char *key;
        const char *text;
    } cases[] = {
        {"0", "MENUS_NEW_GAME", "New Game"},
        {"0", "MENUS_OUI_FIRST", "Yes"},
        {"1", "MENUS_NEW_GAME", "Nouvelle partie"},
        {"1", "MENUS_YES", "Yes"},        // only the first language: the fallback
        {"1", "MENUS_OUI_FIRST", "Oui"},  // the first language does not replace the current one
        {"1", "MENUS_BLANK", ""},
        {"3", "MENUS_NEW_GAME", "New Game"},
    };
    for (const Case &c : cases) {
        Cvar_Set("sp_language", c.language);
        Reload("menus");
        EXPECT_STREQ(VT2SP_GetStringTextString(c.key), c.text) << c.language << " " << c.key;
    }
}

TEST_F(StripTest, LanguageUpdateReloadsOnlyWhenChanged) {
    ASSERT_EQ(VT2SP_Register("menus", SP_REGISTER_MENU), 1);
    VT2SP_CheckForLanguageUpdates();
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "New Game");
    Cvar_Set("sp_language", "1");
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "New Game");  // fixed at load
    // The reload must give the package its old registration bits back, or a later unload by bit
    // would miss it. It also clears the modified mark, so the next check finds nothing to do.
    VT2SP_CheckForLanguageUpdates();
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "Nouvelle partie");
    EXPECT_EQ(VT2SP_ListByName["MENUS"]->GetRegistration(), SP_REGISTER_MENU);
    EXPECT_EQ(Cvar_FindVar("sp_language")->modified, 0);
}

TEST_F(StripTest, TextKeys) {
    ASSERT_EQ(VT2SP_Register("menus", SP_REGISTER_MENU), 1);
    struct Case {
        const char *key;
        const char *text;
    } cases[] = {
        {"MENUS_NEW_GAME", "New Game"},
        {"menus_new_game", "New Game"},
        {"MENUS-NEW_GAME", "New Game"},  // the separator may be any character
        {"MENUS", ""},
        {"MENUS_", ""},
        {"MENU_NEW_GAME", ""},
        {"MENUS_NEW", ""},
        {"", ""},
    };
    // A key is the package's reference, one separator and the entry's reference, in either case.
    // Both parts must match in full: MENU_NEW_GAME fails on the package and MENUS_NEW on the
    // entry.
    for (const Case &c : cases)
        EXPECT_STREQ(VT2SP_GetStringTextString(c.key), c.text) << c.key;
    // The number is the package ID times 256 plus the entry index: 4 * 256 + 1 = 0x0401. An
    // unknown key gives -1 here and null from VT2SP_GetString, while VT2SP_GetStringTextString
    // gives an empty string.
    EXPECT_EQ(VT2SP_GetStringID("menus_yes"), 0x0401);
    EXPECT_EQ(VT2SP_GetStringID("menus_no"), -1);
    EXPECT_EQ(VT2SP_GetString("MENUS_NO"), nullptr);
}

TEST_F(StripTest, LowerCaseReferencesAreNeverFound) {
    WritePackage("LOWER", "VERSION 1\nID 5\nREFERENCE LOWER\nCOUNT 1\nINDEX 0\n{\nREFERENCE quiet\n"
                          "TEXT_LANGUAGE1 \"hush\"\n}\n");
    // The key is put in upper case before the search but the reference is kept as written, so
    // "QUIET" is compared with "quiet". The entry can still be reached by number.
    ASSERT_EQ(VT2SP_Register("lower", SP_REGISTER_MENU), 1);
    EXPECT_STREQ(VT2SP_GetStringTextString("LOWER_quiet"), "");
    EXPECT_STREQ(VT2SP_GetStringText(0x0500), "hush");
}

TEST_F(StripTest, LookupById) {
    ASSERT_EQ(VT2SP_Register("menus", SP_REGISTER_MENU), 1);
    EXPECT_STREQ(VT2SP_GetStringText(0x0400), "New Game");
    // Entry 7 exists without a text and entry 255 does not exist; both give an empty string. A
    // number whose package is not loaded drops instead.
    EXPECT_STREQ(VT2SP_GetStringText(0x0407), "");
    EXPECT_STREQ(VT2SP_GetStringText(0x04FF), "");
    EXPECT_EQ(CatchDrop([] { VT2SP_GetStringText(0x0900); }), "String package not registered for ID 0900");
}

TEST_F(StripTest, FlagsAndEntryFields) {
    ASSERT_EQ(VT2SP_Register("menus", SP_REGISTER_MENU), 1);
    cStringsSingle *entry = VT2SP_GetString("MENUS_NEW_GAME");
    ASSERT_NE(entry, nullptr);
    // SP_FLAGn stands for bit n - 1, so SP_FLAG2 is 2, and SP_FLAG_ORIGINAL is 512.
    EXPECT_EQ(entry->GetFlags(), 2u | 512u);
    EXPECT_STREQ(entry->GetReference(), "NEW_GAME");

    WritePackage("FLAGS", "VERSION 1\nID 6\nREFERENCE F\nCOUNT 2\nINDEX 0\n{\nREFERENCE A\n"
                          "FLAGS sp_flag1 SP_FLAG9  SP_FLAG3\n}\nINDEX 1\n{\nREFERENCE B\n"
                          "FLAGS SP_FLAG4 junk SP_FLAG5\n}\n");
    ASSERT_EQ(VT2SP_Register("flags", SP_REGISTER_MENU), 1);
    // Flag names match in either case and a double space between them is skipped: flags 1, 9 and 3
    // give 1 + 256 + 4.
    EXPECT_EQ(VT2SP_GetString("F_A")->GetFlags(), 1u | 256u | 4u);
    EXPECT_EQ(VT2SP_GetString("F_B")->GetFlags(), 8u);  // the first unknown word ends the line
}

TEST_F(StripTest, ValueForms) {
    // A quoted value runs to the last quote of its line, so inner quotes stay and the carriage
    // return goes. A bare value loses its leading blanks but keeps the trailing ones. Without a
    // closing quote the line feed becomes part of the text. In the first entry the file holds a
    // backslash and an n, which turn into a line feed.
    WritePackage("VALUES", "VERSION 1\nID 7\nREFERENCE V\nCOUNT 4\n"
                           "INDEX 0\n{\nREFERENCE NL\nTEXT_LANGUAGE1 \"one\\ntwo\"\n}\n"
                           "INDEX 1\n{\nREFERENCE INNER\nTEXT_LANGUAGE1 \"say \"hi\" now\"\r\n}\n"
                           "INDEX 2\n{\nREFERENCE PLAIN\nTEXT_LANGUAGE1    plain words  \n}\n"
                           "INDEX 3\n{\nREFERENCE OPEN\nTEXT_LANGUAGE1 \"no end\n}\n");
    ASSERT_EQ(VT2SP_Register("values", SP_REGISTER_MENU), 1);
    EXPECT_STREQ(VT2SP_GetStringTextString("V_NL"), "one\ntwo");
    EXPECT_STREQ(VT2SP_GetStringTextString("V_INNER"), "say \"hi\" now");
    EXPECT_STREQ(VT2SP_GetStringTextString("V_PLAIN"), "plain words  ");
    EXPECT_STREQ(VT2SP_GetStringTextString("V_OPEN"), "no end\n");
}

TEST_F(StripTest, ShowStripPrefixesEveryText) {
    Cvar_Set("sp_show_strip", "1");
    // The prefix is put in while loading, so the package has to be read again. An entry without a
    // text gets no prefix.
    Reload("menus");
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_NEW_GAME"), "SP:New Game");
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_YES"), "SP:Yes");
    EXPECT_STREQ(VT2SP_GetStringTextString("MENUS_BLANK"), "");
}

TEST_F(StripTest, CleaningOfTexts) {
    // Curly quotes, the dash and the tab become plain characters, and the ellipsis byte becomes
    // one full stop. A full stop right after a question mark turns into a space, which gives the
    // two spaces in the result. The literal is split after \x96 because the b that follows would
    // otherwise be read as a further hex digit.
    WritePackage("CLEAN", "VERSION 1\nID 8\nREFERENCE C\nCOUNT 2\n"
                          "INDEX 0\n{\nREFERENCE T\nTEXT_LANGUAGE1 \"\x93it\x92s\x94\tok?. a\x96"
                          "b\x85\"\n}\n"
                          "INDEX 1\n{\nREFERENCE RAW\nTEXT_LANGUAGE1 \"x\"\nTEXT_LANGUAGE4 \"\x92\tz\"\n}\n");
    ASSERT_EQ(VT2SP_Register("clean", SP_REGISTER_MENU), 1);
    EXPECT_STREQ(VT2SP_GetStringTextString("C_T"), "\"it's\" ok?  a-b.");

    // A language other than 0, 1, 2 and 7 is taken as it stands.
    Cvar_Set("sp_language", "3");
    Reload("clean");
    EXPECT_STREQ(VT2SP_GetStringTextString("C_RAW"), "\x92\tz");

    Cvar_Set("sp_language", "0");
    Cvar_Set("sp_leet", "42");
    Reload("clean");
    // Letters are swapped after the cleaning: i, t, s, o and a become !, 7, 5, 0 and 4, while k
    // and b have no substitute.
    EXPECT_STREQ(VT2SP_GetStringTextString("C_T"), "\"!7'5\" 0k?  4-b.");
}

TEST_F(StripTest, BrokenPackagesKeepWhatWasRead) {
    struct Case {
        const char *text;
        const char *key;
        const char *expected;
    } cases[] = {
        // An entry index outside the table is skipped; the rest still loads.
        {"VERSION 1\nID 9\nREFERENCE B\nCOUNT 3\nINDEX 300\n{\nREFERENCE A\nTEXT_LANGUAGE1 \"far\"\n}\n"
         "INDEX -1\n{\nREFERENCE A\nTEXT_LANGUAGE1 \"below\"\n}\n"
         "INDEX 3\n{\nREFERENCE A\nTEXT_LANGUAGE1 \"near\"\n}\n",
         "B_A", "near"},
        // An empty line ends the package.
        {"VERSION 1\nID 9\nREFERENCE B\n\nCOUNT 1\nINDEX 0\n{\nREFERENCE A\nTEXT_LANGUAGE1 \"x\"\n}\n", "B_A", ""},
        // A missing INDEX line ends it.
        {"VERSION 1\nID 9\nREFERENCE B\nCOUNT 2\nINDEX 0\n{\nREFERENCE A\nTEXT_LANGUAGE1 \"x\"\n}\n{\n", "B_A", "x"},
        // So does a missing brace.
        {"VERSION 1\nID 9\nREFERENCE B\nCOUNT 1\nINDEX 0\nREFERENCE A\n", "B_A", ""},
        // Without "VERSION 1" first nothing is read.
        {"ID 9\nVERSION 1\nREFERENCE B\nCOUNT 1\nINDEX 0\n{\nREFERENCE A\nTEXT_LANGUAGE1 \"x\"\n}\n", "B_A", ""},
        {"VERSION 2\nID 9\nREFERENCE B\n", "B_A", ""},
        {"", "B_A", ""},
    };
    for (const Case &c : cases) {
        // Each case uses the same package name, so the previous one must go first or the new text
        // would not be read.
        VT2SP_Unload(0xFF);
        WritePackage("BROKEN", c.text);
        PrintCapture capture;
        // Registration succeeds even for an empty or broken text; the damage shows just in the
        // entries that are missing.
        ASSERT_EQ(VT2SP_Register("broken", SP_REGISTER_MENU), 1) << c.text;
        EXPECT_STREQ(VT2SP_GetStringTextString(c.key), c.expected) << c.text;
    }
    VT2SP_Unload(0xFF);
    WritePackage("BROKEN", "ID 9\n");
    ASSERT_EQ(VT2SP_Register("broken", SP_REGISTER_MENU), 1);
    // The ID line came before any VERSION line and was not read, so the ID is still 0.
    EXPECT_EQ(VT2SP_ListByName["BROKEN"]->GetID(), 0);

    VT2SP_Unload(0xFF);
    // An entry index has to fit the low byte of a text number, so 256 is the first one too large.
    WritePackage("BROKEN", "VERSION 1\nID 9\nREFERENCE B\nCOUNT 1\nINDEX 256\n{\n}\n");
    PrintCapture capture;
    ASSERT_EQ(VT2SP_Register("broken", SP_REGISTER_MENU), 1);
    EXPECT_NE(capture.Text().find("entry index 256 is outside 0 to 255"), std::string::npos) << capture.Text();
}

TEST_F(StripTest, PackageWhoseIdWasTakenOverKeepsTheOwnersEntry) {
    WritePackage("FIRST", "VERSION 1\nID 4\nREFERENCE FIRST\nCOUNT 1\nINDEX 0\n{\nREFERENCE A\n"
                          "TEXT_LANGUAGE1 \"first\"\n}\n");
    WritePackage("SECOND", "VERSION 1\nID 4\nREFERENCE SECOND\nCOUNT 1\nINDEX 0\n{\nREFERENCE A\n"
                           "TEXT_LANGUAGE1 \"second\"\n}\n");
    ASSERT_EQ(VT2SP_Register("first", SP_REGISTER_CLIENT), 1);
    // Both packages claim ID 4. The name table keeps both, while the ID table has room for one and
    // the later registration takes it.
    ASSERT_EQ(VT2SP_Register("second", SP_REGISTER_MENU), 1);
    EXPECT_STREQ(VT2SP_GetStringText(0x0400), "second");

    // A language reload keeps both, and the later one keeps the id.
    Cvar_Set("sp_language", "1");
    // Neither package has a second text, so both fall back to their first one and "second" still
    // tells whose entry is found.
    VT2SP_CheckForLanguageUpdates();
    EXPECT_EQ(VT2SP_ListByName.count("FIRST"), 1u);
    EXPECT_STREQ(VT2SP_GetStringText(0x0400), "second");

    // Unloading the earlier one leaves the id with its owner.
    VT2SP_Unload(SP_REGISTER_CLIENT);
    // An unload that removed ID 4 without checking the owner would make the lookup below drop.
    EXPECT_EQ(VT2SP_ListByName.count("FIRST"), 0u);
    EXPECT_STREQ(VT2SP_GetStringText(0x0400), "second");
    Cvar_Set("sp_language", "0");
    VT2SP_CheckForLanguageUpdates();
    EXPECT_STREQ(VT2SP_GetStringTextString("SECOND_A"), "second");
}

}  // namespace
