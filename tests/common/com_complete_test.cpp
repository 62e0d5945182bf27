// Edit-line completion of commands, variables and their arguments, the
// script names "exec" offers, and the aligned info-string print. Fixture: a few
// commands and variables registered in the test, and the shared scratch game
// directory for the script names.
#include <gtest/gtest.h>

#include <string>

#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/cvar.h"
#include "tests/common/support/command_support.h"

namespace {

// What one completion leaves behind: the edit line, where its cursor stands, and everything
// printed meanwhile.
struct Completion {
    std::string line;
    int cursor;
    std::string printed;
};

// Each call works on a fresh field, so nothing carries over between cases. The cursor gets the
// full length of the typed text even if the copy were cut, so callers keep that text shorter than
// the buffer.
Completion Complete(const std::string &typed) {
    field_t field;
    Field_Clear(&field);
    // Field_Clear leaves the width as it was, and this local field starts uninitialised, so the
    // width has to be set here.
    field.widthInChars = 78;
    Y_strncpyz(field.buffer, typed.c_str(), sizeof(field.buffer));
    field.cursor = static_cast<int>(typed.size());
    // The capture must exist before the completion runs, or the listed candidates would be missed.
    PrintCapture capture;
    Field_AutoComplete(&field);
    return {field.buffer, field.cursor, capture.Text()};
}

// Gives a test command something to register; completion looks at its name and doesn't call it.
void Nothing_f() {}

TEST(FieldComplete, OneCandidateCompletesWithABlank) {
    struct Case {
        const char *typed;
        const char *line;
    } cases[] = {
        {"cvarl", "cvarlist "},
        {"CVARL", "cvarlist "},  // the case of the candidate wins
        {"/cmdl", "/cmdlist "},  // the slash stays in the line
        {"\\cmdl", "\\cmdlist "},
        {"  cvarl", "  cvarlist "},
        {"echo a; cvarl", "echo a; cvarlist "},  // the second command is completed
        {"echo a;cvarl", "echo a;cvarlist "},
        {"vstr cvar_restar", "vstr cvar_restar"},  // vstr completes variables only
        {"nosuchprefix", "nosuchprefix"},
        {"cvarlist ", "cvarlist "},  // no completion callback for its argument
    };
    for (const Case &c : cases) {
        Completion result = Complete(c.typed);
        EXPECT_EQ(result.line, c.line) << c.typed;
        // The cursor belongs at the end of the line even when nothing was completed.
        EXPECT_EQ(result.cursor, static_cast<int>(result.line.size())) << c.typed;
    }
    // Neither a prefix without candidates nor an empty line echoes the input or lists anything.
    EXPECT_EQ(Complete("nosuchprefix").printed, "");
    EXPECT_EQ(Complete("").printed, "");
}

TEST(FieldComplete, SeveralCandidatesExtendTheLineAndAreListed) {
    Cvar_Get("com_showtrace", "0", 0);
    Cvar_Get("com_speeds", "0", 0);
    // The two names part right after "com_s", so there is nothing to add and the line stays as
    // typed.
    Completion result = Complete("com_s");
    EXPECT_EQ(result.line, "com_s");
    // Seven characters: the bracket, the five of "com_s" and the line end. The rest is searched,
    // not compared whole, as other variables may share the prefix.
    EXPECT_EQ(result.printed.substr(0, 7), "]com_s\n");
    EXPECT_NE(result.printed.find("^9Cvar ^7com_showtrace = ^9\"^70^9\"^7\n"), std::string::npos);
    EXPECT_NE(result.printed.find("^9Cvar ^7com_speeds = ^9\"^70^9\"^7\n"), std::string::npos);

    Cmd_AddCommand("compl_alpha1", Nothing_f);
    // A value of 100 characters is listed with its middle left out: 28 from the start, " ... ",
    // then 29 from the end, 62 in all.
    Cvar_Get("compl_ALPHA2", std::string(100, 'v').c_str(), 0);
    result = Complete("COMPL_al");
    EXPECT_EQ(result.line, "compl_alpha");  // the common beginning, in the first candidate's case (commands come first)
    EXPECT_EQ(result.printed, "]compl_alpha\n^9Cmd  ^7compl_alpha1\n^9Cvar ^7compl_ALPHA2 = ^9\"^7" +
                                  std::string(28, 'v') + " ... " + std::string(29, 'v') + "^9\"^7\n");
    // Commands outlive a test, so this one is taken out again; the variables stay registered,
    // which is why each test picks its own prefix.
    Cmd_RemoveCommand("compl_alpha1");
}

TEST(FieldComplete, VariableArgumentsAndCheats) {
    Cvar_Get("compl_onlyvar", "1", 0);
    EXPECT_EQ(Complete("vstr compl_only").line, "vstr compl_onlyvar ");
    EXPECT_EQ(Complete("set compl_only").line, "set compl_onlyvar ");
    // Only the first argument of "set" names a variable; the second is a value and stays as typed.
    EXPECT_EQ(Complete("set compl_onlyvar compl_only").line, "set compl_onlyvar compl_only");

    // A cheat-protected variable is no candidate while "helpUsKex" is 0. Setting it to 1 reveals
    // the name, and it goes back to 0 so later tests see the default behaviour.
    Cvar_Get("compl_secret", "1", CVAR_CHEAT_PROTECTED);
    EXPECT_EQ(Complete("compl_secr").line, "compl_secr");
    Cvar_Set("helpUsKex", "1");
    EXPECT_EQ(Complete("compl_secr").line, "compl_secret ");
    Cvar_Set("helpUsKex", "0");
}

TEST(FieldComplete, CompletedWordIsCutToTheLine) {
    std::string name = "compl_long" + std::string(300, 'g');
    Cvar_Get(name.c_str(), "", 0);
    // 200 blanks and the 10 typed characters make 210, leaving room for 45 of the 300 "g" in a
    // line of 255. The blank that normally follows a single match no longer fits.
    std::string typed = std::string(200, ' ') + "compl_long";
    Completion result = Complete(typed);
    EXPECT_EQ(result.line.size(), 255u);
    EXPECT_EQ(result.line, typed + std::string(45, 'g'));
    EXPECT_EQ(result.cursor, 255);
}

TEST(FieldComplete, ClearKeepsTheWidth) {
    field_t field;
    // Values other than zero, so that the reset of cursor and scroll can be told from fields that
    // were never touched.
    field.widthInChars = 40;
    field.cursor = 3;
    field.scroll = 2;
    Y_strncpyz(field.buffer, "abc", sizeof(field.buffer));
    Field_Clear(&field);
    EXPECT_EQ(field.cursor, 0);
    EXPECT_EQ(field.scroll, 0);
    EXPECT_STREQ(field.buffer, "");
    EXPECT_EQ(field.widthInChars, 40);
}

// Keys are padded to 20 columns: "name" gets 16 blanks, the 19-character key one, and the
// 24-character key runs straight into its value. Overlong keys are cut at 511 characters, and the
// leading backslash is optional.
TEST(InfoPrint, AlignsKeysAndReportsAMissingValue) {
    struct Case {
        std::string info;
        std::string printed;
    } cases[] = {
        {"\\name\\Player\\rate", "name                Player\nrate                MISSING VALUE\n"},
        {"name\\Player", "name                Player\n"},
        {"\\a_key_of_exactly_20\\v", "a_key_of_exactly_20 v\n"},
        {"\\a_key_longer_than_twenty\\v", "a_key_longer_than_twentyv\n"},
        {"", ""},
        {"\\" + std::string(600, 'k') + "\\v", std::string(511, 'k') + "v\n"},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so the outputs don't pile up.
        PrintCapture capture;
        Info_Print(c.info.c_str());
        EXPECT_EQ(capture.Text(), c.printed) << c.info;
    }
}

}  // namespace

namespace {

TEST(FieldComplete, ExecOffersTheScriptsOfTheGameDirectory) {
    ScratchDirectory directory;
    // Empty files will do, since only their names are offered.
    directory.Write("alpha.cfg", "");
    directory.Write("alpine.cfg", "");
    directory.Write("alps.txt", "");

    Completion result = Complete("exec alp");
    EXPECT_EQ(result.line, "exec alp");
    EXPECT_EQ(result.printed, "]exec alp\n^9File ^7alpha.cfg\n^9File ^7alpine.cfg\n");
    // One letter more leaves a single script, which is completed with its extension and a blank.
    EXPECT_EQ(Complete("exec alph").line, "exec alpha.cfg ");
    EXPECT_EQ(Complete("exec alps").line, "exec alps");

    // With no prefix every script is a candidate, including those already in the shared directory,
    // so the list is searched for single names.
    result = Complete("exec ");
    EXPECT_NE(result.printed.find("^9File ^7default.cfg\n"), std::string::npos);
    EXPECT_EQ(result.printed.find("alps.txt"), std::string::npos);
}

}  // namespace
