// Phrasel string packages: lookups, language files and their fallbacks,
// companion files, parse errors, failed loads, names without a path, language
// changes and the language list. Fixture: string-package files written into
// the scratch tree of game directories.
#include <gtest/gtest.h>

#include <string>

#include "common/common.h"
#include "common/cvar.h"
#include "common/phrasel_ingame.h"
#include "common/phrasel_interface.h"
#include "common/strip.h"
#include "tests/common/support/command_support.h"
#include "tests/common/support/fs_fixture.h"

namespace {

// Loads string files through PX_Load, PX_LoadLanguage and PX_Init and reads the results back from
// TheStringPackage, whose entries are keyed by file name and reference, as in MENUS_NEW_GAME. The
// fixture writes both kinds of package, .sp for the VT2SP_ lookups and .str for the loads, and
// starts each test with an emptied string package. The variables px_language and sp_leet outlive a
// test, so whoever changes them sets them back. This French text mixes quoted and bare values,
// line ends with and without a carriage return, and a trailing comment.
const char *const kFrench = "VERSION \"1\"\n"
                            "FILENOTES written by hand\n"
                            "REFERENCE NEW_GAME\n"
                            "FLAGS menu short\n"
                            "LANG_ENGLISH \"New Game\"\n"
                            "LANG_FRENCH \"Nouvelle partie\"\n"
                            "\n"
                            "REFERENCE QUIT\r\n"
                            "FLAGS Short\n"
                            "LANG_ENGLISH \"Quit\"   // the English text\n"
                            "LANG_FRENCH \"#SAME\"\n"
                            "REFERENCE DOTS\n"
                            "LANG_ENGLISH \"Wait\"\n"
                            "LANG_FRENCH \"Attendez\x85 a // b\\nfin\"\n"
                            "ENDMARKER\n";

class PhraselTest : public FileSystemTest {
protected:
    // The files must be on disk before VT2SP_Init, which loads CON_TEXT. The german file is valid
    // but has no entries.
    void SetUp() override {
        FileSystemTest::SetUp();
        WriteHostFile(Base("strip/CON_TEXT.sp"), "VERSION 1\nID 1\nREFERENCE CON_TEXT\n");
        WriteHostFile(Base("strip/MENUS.sp"), "VERSION 1\nID 4\nREFERENCE MENUS\nCOUNT 1\nINDEX 0\n{\n"
                                              "REFERENCE NEW_GAME\nTEXT_LANGUAGE1 \"New Game\"\n}\n");
        WriteHostFile(Base("strings/french/menus.str"), kFrench);
        WriteHostFile(Base("strings/english/menus.str"),
                      "VERSION 1\nREFERENCE NEW_GAME\nLANG_ENGLISH \"New Game\"\nLANG_FRENCH \"Nouvelle\x85\"\n"
                      "ENDMARKER\n");
        WriteHostFile(Base("strings/german/menus.str"), "VERSION 1\nENDMARKER\n");
        Start();
        VT2SP_Init();
        PX_ShutDown();
    }
    // The base class goes last because it shuts the file system down and deletes the tree. 0xFF
    // covers all registration bits, so no .sp package stays loaded for the next test.
    void TearDown() override {
        PX_ShutDown();
        VT2SP_Unload(0xFF);
        Cvar_Set("sp_leet", "0");
        FileSystemTest::TearDown();
    }
    // Gives "(none)" for an absent key, so that a missing entry can be told from one whose text is
    // empty.
    static std::string Text(const char *key) {
        const PX_Entry_s *entry = TheStringPackage.Find(key);
        return entry ? entry->text : "(none)";
    }
    // Clears the entries first, so a text found afterwards comes from this load. The last argument
    // 0 makes PX_Load return its error instead of dropping, and the null of a successful load
    // becomes an empty string here.
    static std::string Load(const std::string &file) {
        PrintCapture quiet;
        TheStringPackage.Clear(true);
        const char *error = PX_Load(file.c_str(), 0, 0);
        return error ? error : "";
    }
};

// No .str file is loaded here, so the answers come from the registered .sp package. The
// two-argument form joins its parts: "menus" and "new_game" ask for MENUS_NEW_GAME. An unknown key
// gives an empty string, not null.
TEST_F(PhraselTest, LookupsAnswerFromTheStringPackages) {
    ASSERT_EQ(VT2SP_Register("menus", SP_REGISTER_MENU), 1);
    EXPECT_STREQ(PX_GetString("menus", "new_game"), VT2SP_GetStringTextString("MENUS_NEW_GAME"));
    EXPECT_STREQ(PX_GetString("menus", "new_game"), "New Game");
    EXPECT_STREQ(PX_GetString("MENUS_NEW_GAME"), "New Game");
    EXPECT_STREQ(PX_GetString("MENUS_OTHER"), "");
    EXPECT_STREQ(PX_GetString("menus", "other"), "");
}

TEST_F(PhraselTest, FrenchFileGivesFrenchTextsAndSameTakesTheEnglish) {
    EXPECT_EQ(PX_LoadLanguage("French", 0), nullptr);
    EXPECT_EQ(Text("MENUS_NEW_GAME"), "Nouvelle partie");
    EXPECT_EQ(Text("MENUS_QUIT"), "Quit");
    EXPECT_EQ(TheStringPackage.Find("MENUS_QUIT")->debugText, "[#same]");
    // The ellipsis byte becomes three stops, \n a line feed; "//" inside quotes is text.
    EXPECT_EQ(Text("MENUS_DOTS"), "Attendez... a // b\nfin");

    // Flags are numbered as they first appear: MENU gets index 0 and mask 1, SHORT index 1 and
    // mask 2. NEW_GAME has both, 1 + 2 = 3, while QUIT's "Short" finds the existing SHORT and
    // gives 2.
    EXPECT_EQ(PX_GetNumFlags(), 2);
    EXPECT_STREQ(PX_GetFlagName(0), "MENU");
    EXPECT_STREQ(PX_GetFlagName(1), "SHORT");
    EXPECT_EQ(PX_GetFlagMask("SHORT"), 2);
    EXPECT_EQ(PX_GetFlags("MENUS_NEW_GAME"), 3);
    EXPECT_EQ(PX_GetFlags("menus", "quit"), 2);
    EXPECT_EQ(PX_GetFlags("MENUS_NONE"), 0);

    // A new language drops the entries and keeps the flags.
    PX_NewLanguage();
    EXPECT_EQ(TheStringPackage.Find("MENUS_NEW_GAME"), nullptr);
    EXPECT_EQ(PX_GetNumFlags(), 2);
}

TEST_F(PhraselTest, EnglishFileTakesEveryLanguageAsEnglish) {
    Cvar_Set("sp_leet", "42");
    EXPECT_EQ(PX_LoadLanguage("english", 1), nullptr);
    // The later line wins; in an English file it is English too and is leetified.
    EXPECT_EQ(Text("MENUS_NEW_GAME"), "N0uv3113...");
    // The debug text has the ellipsis already expanded but is taken before the letters are
    // swapped.
    EXPECT_EQ(TheStringPackage.Find("MENUS_NEW_GAME")->debugText, "[Nouvelle...]");
}

TEST_F(PhraselTest, CompanionFileAddsToTheLoad) {
    // The companion needs neither VERSION nor ENDMARKER. It is read after the .str file of the
    // same name, so its "Partie" replaces "Nouvelle partie".
    WriteHostFile(Base("strings/french/menus.ste"), "REFERENCE NEW_GAME\nLANG_FRENCH \"Partie\"\n");
    EXPECT_EQ(Load("strings/french/menus.str"), "");
    EXPECT_EQ(Text("MENUS_NEW_GAME"), "Partie");
    EXPECT_EQ(Load("strings/german/menus"), "");  // ".str" is added; no ".ste" is no error
}

// FLAGS and LANG_ lines need a REFERENCE before them, and the expected language comes from the
// directory name. An empty file gives the same error as an absent one. The %s%n in one case must
// come back unchanged, which shows that file text is not used as a format.
TEST_F(PhraselTest, ParseErrorsEndTheFile) {
    struct Case {
        const char *content;
        const char *error;
    } cases[] = {
        {"VERSION 2\nENDMARKER\n", "Unexpected version number 2, expecting 1!\n"},
        {"FLAGS A\nENDMARKER\n", "Error parsing file: Unexpected \"FLAGS\"\n"},
        {"LANG_FRENCH \"x\"\nENDMARKER\n", "Error parsing file: Unexpected \"LANG_\"\n"},
        {"BOGUS 1 %s%n\nENDMARKER\n", "Unknown keyword at linestart: \"BOGUS 1 %s%n\"\n"},
        {"REFERENCE A\nLANG_GERMAN \"Neu\"\nENDMARKER\n", "Language \"GERMAN\" found when expecting \"french\"!\n"},
        {"REFERENCE A\nLANG_DUTCH \"x\"\n", "Language \"DUTCH\" found when expecting \"french\"!\n"},
        {"VERSION 1\nREFERENCE A\n", "Truncated file, failed to find \"ENDMARKER\" at file end!"},
        {"", "Unable to load \"strings/french/case.str\"!"},
    };
    for (const Case &c : cases) {
        WriteHostFile(Base("strings/french/case.str"), c.content);
        EXPECT_EQ(Load("strings/french/case.str"), c.error) << c.content;
    }
    EXPECT_EQ(Load("strings/french/absent.str"), "Unable to load \"strings/french/absent.str\"!");
}

TEST_F(PhraselTest, FailedLoadsDropWhenAsked) {
    WriteHostFile(Base("strings/french/bad.str"), "BOGUS %s%d\n");
    // The last argument 1 turns the returned error into a drop, whose message quotes the error
    // with its own line feed.
    std::string message = CatchDrop([] { PX_Load("strings/french/bad.str", 0, 1); });
    EXPECT_EQ(message, "PX_Load(): Couldn't load \"strings/french/bad.str\"!\n\nError: \"Unknown keyword at "
                       "linestart: \"BOGUS %s%d\"\n\"\n");
}

TEST_F(PhraselTest, NamesWithoutPathLoadFromTheCurrentLanguage) {
    // With no language to go by, the bare name just gets "strings/" in front and ".str" behind.
    EXPECT_EQ(Load("menus"), "Unable to load \"strings/menus.str\"!");
    Cvar_Get("px_language", "french", 0);
    Cvar_Set("px_language", "french");
    EXPECT_EQ(Load("menus"), "");
    EXPECT_EQ(Text("MENUS_NEW_GAME"), "Nouvelle partie");
    Cvar_Set("px_language", "english");
}

TEST_F(PhraselTest, InitAndLanguageChanges) {
    PX_Init();
    EXPECT_STREQ(Cvar_VariableString("px_language"), "english");
    EXPECT_EQ(Text("MENUS_NEW_GAME"), "Nouvelle...");

    Cvar_Set("px_language", "french");
    // Setting px_language loads nothing by itself; this call does the load and clears the
    // variable's modified mark.
    PX_CheckForLanguageUpdates();
    EXPECT_EQ(Text("MENUS_NEW_GAME"), "Nouvelle partie");
    EXPECT_EQ(Cvar_FindVar("px_language")->modified, 0);

    WriteHostFile(Base("strings/german/menus.str"), "VERSION 1\nBOGUS 100%s\n");
    Cvar_Set("px_language", "german");
    std::string message = CatchDrop([] { PX_CheckForLanguageUpdates(); });
    EXPECT_NE(message.find("BOGUS 100%s"), std::string::npos) << message;
    // Going back to a good language must work after the failed load, and it leaves px_language at
    // a value whose files parse.
    Cvar_Set("px_language", "english");
    PX_CheckForLanguageUpdates();
}

TEST_F(PhraselTest, LanguagesAreListedEnglishFirst) {
    WriteHostFile(Base("strings/.hidden/menus.str"), "VERSION 1\nENDMARKER\n");
    WriteHostFile(Base("strings/french/more.str"), "VERSION 1\nENDMARKER\n");
    std::string list;
    // The four files are english/menus, french/menus, french/more and german/menus; the directory
    // with a leading dot is passed over.
    EXPECT_EQ(PX_BuildFileList("strings", list), 4);
    EXPECT_NE(list.find("strings/french/more.str;"), std::string::npos) << list;
    EXPECT_EQ(list.find(".hidden"), std::string::npos) << list;

    // French has two files but counts as one language. Index 3 is one past the end and gives an
    // empty name.
    ASSERT_EQ(PX_GetNumLanguages(), 3);
    EXPECT_STREQ(PX_GetLanguageName(0), "english");
    EXPECT_STREQ(PX_GetLanguageDir(0), "strings/english");
    EXPECT_STREQ(PX_GetLanguageName(3), "");
}

}  // namespace
