// Shared helpers: the parse sessions and their tokens, lines and limits, the
// skip and number readers, compression of white space, bounded strings, info
// strings, paths and extensions, numbers and byte order. Fixture: short texts
// and tables of cases written in the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/common.h"
#include "common/y_shared.h"
#include "platform/amigaos/sys_public.h"
#include "tests/support/test_support.h"

using ::testing::ExitedWithCode;

namespace {

// The statement runs in a child process, so it must print its message on stderr and exit with code
// 3, and nothing it changes reaches the parent. Text is a regular expression searched for in the
// child's stderr, so parentheses in a message need escaping and a prefix of the message is enough.
#define EXPECT_FATAL(statement, text) \
    EXPECT_EXIT(                      \
        {                             \
            PrintToStderr();          \
            statement;                \
        },                            \
        ExitedWithCode(3), text)

// Returning an AssertionResult instead of a bool lets a failed EXPECT_TRUE show both strings.
testing::AssertionResult Contains(const std::string &text, const std::string &part) {
    if (text.find(part) != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << text << "\" lacks \"" << part << '"';
}

// The statement must return normally: an exception would leave the capture open, and gtest allows
// only one stdout capture at a time. EXPECT checks may stand inside the statement, and their
// failures still count.
template <typename F>
std::string Printed(F statement) {
    testing::internal::CaptureStdout();
    statement();
    return testing::internal::GetCapturedStdout();
}

// Every parse test runs inside one session, as every real caller does.
class ParseTest : public ::testing::Test {
protected:
    // COM_ParseInit leaves no session open, so the session has to be begun after it. From here
    // parseDataCount is 0, the index of the innermost open session.
    void SetUp() override {
        COM_ParseInit();
        COM_BeginParseSession();
    }
    // Resetting instead of ending one session also clears whatever a test left open, so the next
    // test starts from the same global state.
    void TearDown() override { COM_ParseInit(); }
};

}  // namespace

// --- Parse sessions and tokens -----------------------------------------------

TEST_F(ParseTest, CommentThenNewLineEndsTheLineUnlessBreaksAreAllowed) {
    // The second call reads the comment and the line break, returns an empty token and leaves the
    // pointer at "second". An empty token therefore means either end of line or end of text, and
    // only the null pointer after the last call tells that the text is used up.
    const char *text = "first // a comment\nsecond";
    const char *p = text;
    EXPECT_STREQ(COM_ParseExt(&p, 0), "first");
    EXPECT_EQ(COM_GetCurrentParseLine(), 1);
    EXPECT_STREQ(COM_ParseExt(&p, 0), "");
    EXPECT_STREQ(p, "second");
    EXPECT_STREQ(COM_ParseExt(&p, 1), "second");
    EXPECT_EQ(COM_GetCurrentParseLine(), 2);
    EXPECT_STREQ(COM_Parse(&p), "");
    EXPECT_EQ(p, nullptr);
}

TEST_F(ParseTest, LongWordKeeps1023CharactersAndSkipsTheRest) {
    std::string text(2000, 'w');
    text += " next";
    const char *p = text.c_str();
    // The other 977 characters are dropped, but the pointer still moves over all 2000, so they
    // don't come back as a second token.
    EXPECT_EQ(strlen(COM_Parse(&p)), 1023u);
    EXPECT_EQ(p, text.c_str() + 2000);
    EXPECT_STREQ(COM_Parse(&p), "next");
}

TEST_F(ParseTest, QuotedTokenSpansLinesAndCountsThem) {
    const char *p = "\"one\ntwo\" after";
    // The line break inside the quotes is part of the token. The reported line is the one where
    // the latest token began, so the break shows only once "after" has been read.
    EXPECT_STREQ(COM_Parse(&p), "one\ntwo");
    EXPECT_EQ(COM_GetCurrentParseLine(), 1);  // the token began on line 1
    EXPECT_STREQ(COM_Parse(&p), "after");
    EXPECT_EQ(COM_GetCurrentParseLine(), 2);
}

TEST_F(ParseTest, UnterminatedQuoteEndsAtTheTerminator) {
    const char *text = "\"open";
    const char *p = text;
    EXPECT_STREQ(COM_Parse(&p), "open");
    // One quote and four letters make 5, so the pointer rests on the terminator and not behind it.
    // The next call finds no token there and sets the pointer to null.
    EXPECT_EQ(p, text + 5);
    EXPECT_STREQ(COM_Parse(&p), "");
    EXPECT_EQ(p, nullptr);
}

// Each row lists the expected tokens in order, and the entries left out are null and end the inner
// loop early. The row with the high bytes fills all four places, so there the loop ends with the
// array. The last line is read after the end of the text was reached: "  \t\r\n\n y" holds two
// line breaks, which gives 3.
TEST_F(ParseTest, TokenTable) {
    struct Case {
        const char *text;
        const char *tokens[4];
        int lastLine;
    } cases[] = {
        {"a//b c", {"a//b", "c"}, 1},    // slashes inside a word are no comment
        {"/* one\ntwo */ x", {"x"}, 2},  // block comments count their lines
        {"/* never closed", {}, 1},
        {"  \t\r\n\n y", {"y"}, 3},
        {"ab\xe9\xe9 c", {"ab", "\xe9", "\xe9", "c"}, 1},  // a high byte ends a word and starts a token
        {"\x01\x1f"
         "z",
         {"z"},
         1},                       // control bytes are white space
        {"\"\" q", {"", "q"}, 1},  // an empty quoted token
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // SetUp runs once for the whole table. Without a new session per row, the lines counted in
        // one row would be added to the next.
        COM_ParseInit();
        COM_BeginParseSession();
        const char *p = c.text;
        for (const char *expected : c.tokens) {
            if (!expected)
                break;
            EXPECT_STREQ(COM_Parse(&p), expected);
        }
        // After the listed tokens the text must be used up. This also catches a row that yields
        // more tokens than it lists.
        EXPECT_STREQ(COM_Parse(&p), "");
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(COM_GetCurrentParseLine(), c.lastLine);
    }
}

// The line count belongs to the session, while the position in the text belongs to the caller's
// pointer. Ending the inner session brings back the outer count of 2, and the outer text goes on
// at "c" as if nothing had happened in between.
TEST_F(ParseTest, NestedSessionsCountTheirOwnLines) {
    const char *outer = "a\nb\nc";
    COM_Parse(&outer);
    COM_Parse(&outer);
    EXPECT_EQ(COM_GetCurrentParseLine(), 2);
    COM_BeginParseSession();
    const char *inner = "x";
    COM_Parse(&inner);
    EXPECT_EQ(COM_GetCurrentParseLine(), 1);
    COM_EndParseSession();
    EXPECT_EQ(COM_GetCurrentParseLine(), 2);
    EXPECT_STREQ(COM_Parse(&outer), "c");
    EXPECT_EQ(COM_GetCurrentParseLine(), 3);
}

TEST_F(ParseTest, LineBeforeTheFirstTokenIsTheCurrentLine) {
    const char *p = "\n\n";
    // No token is found here, so there is no token line to report. The count starts at 1 and the
    // two line breaks bring it to 3.
    COM_Parse(&p);
    EXPECT_EQ(COM_GetCurrentParseLine(), 3);
}

TEST_F(ParseTest, FiveSessionsNestButASixthIsFatal) {
    // The loop starts at 1 because the fixture has opened the first session already.
    for (int i = 1; i < MAX_PARSE_SESSIONS; i++)
        COM_BeginParseSession();
    // The count is an index: -1 without a session, 0 for the first one, so with all sessions open
    // it is one below the limit.
    EXPECT_EQ(parseDataCount, MAX_PARSE_SESSIONS - 1);
    EXPECT_FATAL(COM_BeginParseSession(), "COM_BeginParseSession: more than 5 nested parse sessions");
}

// This is a plain TEST and not a ParseTest, because the fixture would open a session. Each fatal
// call ends only its child process, so the state without a session holds for all the checks.
TEST(ParseSessions, MisuseWithoutASessionIsFatal) {
    COM_ParseInit();
    const char *text = "word";
    const char *p = text;
    EXPECT_FATAL(COM_EndParseSession(), "COM_EndParseSession: no parse session open");
    EXPECT_FATAL(COM_Parse(&p), "COM_ParseExt: parseDataCount < 0 \\(be sure to call COM_BeginParseSession!\\)");
    EXPECT_FATAL(COM_GetCurrentParseLine(),
                 "COM_GetCurrentParseLine: parseDataCount < 0 \\(be sure to call COM_BeginParseSession!\\)");
    int newLines = 0;
    EXPECT_FATAL(SkipWhitespace(text, &newLines), "SkipWhitespace: parseDataCount < 0");
    EXPECT_FATAL(SkipRestOfLine(&p), "SkipRestOfLine: parseDataCount < 0");

    const char *none = nullptr;
    // The null check comes before the session check, otherwise this call would be fatal as well.
    EXPECT_STREQ(COM_Parse(&none), "");  // a null text is no misuse
    EXPECT_EQ(none, nullptr);
}

TEST_F(ParseTest, SkipWhitespaceCountsLines) {
    int newLines = 0;
    const char *text = " \n\tx";
    // Blank, line break and tab are three characters, so "x" is at offset 3. The break is reported
    // twice: through the out parameter and in the line count of the session.
    EXPECT_EQ(SkipWhitespace(text, &newLines), text + 3);
    EXPECT_EQ(newLines, 1);
    EXPECT_EQ(parseData[parseDataCount].currentLine, 2);
    // Text that holds nothing but white space gives null, not a pointer to the terminator, so a
    // caller must test the result before reading from it.
    EXPECT_EQ(SkipWhitespace("  ", &newLines), nullptr);
}

TEST_F(ParseTest, SkipRestOfLineMovesPastTheLineEnd) {
    const char *p = "a b c\nd";
    // Reading "a" first shows that the skip starts in the middle of a line. It drops "b c" and the
    // break, and counts that break in the session.
    COM_Parse(&p);
    SkipRestOfLine(&p);
    EXPECT_STREQ(p, "d");
    EXPECT_EQ(parseData[parseDataCount].currentLine, 2);
    const char *last = "tail";
    // Without a line break the skip stays on the terminator and doesn't set the pointer to null as
    // COM_Parse does, so calling it again changes nothing.
    SkipRestOfLine(&last);
    EXPECT_STREQ(last, "");  // stopped at the terminator
    SkipRestOfLine(&last);
    EXPECT_STREQ(last, "");
}

// The start depth depends on the token read last in this session. After "{" it is 1; here the
// inner "{" raises it to 2, the "}" after "b" lowers it to 1, and the "}" after "c" lowers it to
// 0, which ends the skip. The token that ended it is returned.
TEST_F(ParseTest, SkipBracedSection) {
    const char *p = "{ a { b } {c} c } d";
    EXPECT_STREQ(COM_Parse(&p), "{");
    EXPECT_STREQ(SkipBracedSection(&p), "}");  // "{c}" is one longer token: ignored
    EXPECT_STREQ(COM_Parse(&p), "d");

    // A quoted brace is a brace token like any other.
    const char *quoted = "{ \"}\" after";
    COM_Parse(&quoted);
    EXPECT_STREQ(SkipBracedSection(&quoted), "}");
    EXPECT_STREQ(COM_Parse(&quoted), "after");

    // Not after "{": the depth starts at 0 and one token is read unless it opens a block.
    const char *q = "x y { z } w";
    COM_Parse(&q);
    EXPECT_STREQ(SkipBracedSection(&q), "y");
    // The last token was "y", so the depth starts at 0 again. The "{" read now raises it to 1, "z"
    // is skipped and "}" closes the block.
    EXPECT_STREQ(SkipBracedSection(&q), "}");
    EXPECT_STREQ(COM_Parse(&q), "w");

    const char *open = "{ never closed";
    COM_Parse(&open);
    // At the end of the text the skip stops although the depth is still 1. The empty token and the
    // null pointer are the only signs that the brace was missing.
    EXPECT_STREQ(SkipBracedSection(&open), "");
    EXPECT_EQ(open, nullptr);
}

// The number readers return 0 for success and 1 when the line has no token left. The failed read
// still consumes the line break, which is why the same call succeeds with 7 afterwards. The
// message speaks of EOF in both cases, at the end of a line and at the end of the text.
TEST_F(ParseTest, NumbersStopAtTheLineEnd) {
    const char *p = "12 2.5\n7";
    int i = 0;
    float f = 0;
    EXPECT_EQ(COM_ParseInt(&p, &i), 0);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(COM_ParseFloat(&p, &f), 0);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_TRUE(Contains(Printed([&] { EXPECT_EQ(COM_ParseInt(&p, &i), 1); }), "unexpected EOF in COM_ParseInt\n"));
    EXPECT_EQ(COM_ParseInt(&p, &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(Contains(Printed([&] { EXPECT_EQ(COM_ParseFloat(&p, &f), 1); }), "unexpected EOF in COM_ParseFloat\n"));

    const char *s;
    const char *words = "word\nnext";
    EXPECT_EQ(COM_ParseString(&words, &s), 0);
    EXPECT_STREQ(s, "word");
    // Unlike the number readers, COM_ParseString returns 0 at the line end too, so a caller has to
    // look for an empty string itself.
    EXPECT_EQ(COM_ParseString(&words, &s), 0);
    EXPECT_STREQ(s, "");
}

TEST_F(ParseTest, Vec4NeedsFourNumbersOnTheLine) {
    float v[4] = {};
    const char *p = "1 2 3 4";
    EXPECT_EQ(COM_ParseVec4(&p, &v), 0);
    EXPECT_FLOAT_EQ(v[3], 4.0f);
    // The third number is missing on the first line. The message names COM_ParseFloat, because the
    // vector is read one float at a time and the failing read prints it.
    const char *shortLine = "1 2\n3 4";
    EXPECT_TRUE(
        Contains(Printed([&] { EXPECT_EQ(COM_ParseVec4(&shortLine, &v), 1); }), "unexpected EOF in COM_ParseFloat\n"));
}

TEST_F(ParseTest, MatricesAndMatchToken) {
    // The array is contiguous, so the parser gets a plain float pointer and fills it row by row.
    // The element with indices 1, 0, 2 is number 1*6 + 0*3 + 2 = 8 and holds 9. The line break
    // between the two blocks shows that a matrix may span lines.
    float m[2][2][3];
    const char *p = "( ( ( 1 2 3 ) ( 4 5 6 ) )\n ( ( 7 8 9 ) ( 10 11 12 ) ) )";
    Parse3DMatrix(&p, 2, 2, 3, &m[0][0][0]);
    for (int i = 0; i < 12; i++)
        EXPECT_FLOAT_EQ((&m[0][0][0])[i], static_cast<float>(i + 1));

    const char *missing = "( 1 2 3";
    float row[3];
    // CatchDrop gives back the message of the drop. The token found at the end of the text is
    // empty, hence the two blanks before "!=".
    EXPECT_EQ(CatchDrop([&] { Parse1DMatrix(&missing, 3, row); }), "MatchToken:  != )");
    const char *wrong = "[ 1 ]";
    EXPECT_EQ(CatchDrop([&] { COM_MatchToken(&wrong, "("); }), "MatchToken: [ != (");
}

// White space is held back until the next visible character, then written as one line break if a
// break was seen, else as one blank. That is why "a // note\n  b" keeps its break and the blank
// before an unterminated comment disappears. A break inside a block comment doesn't count. Quoted
// text is copied unchanged, up to the end if the quote is never closed.
TEST(Compress, Table) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"a  \t b", "a b"},
        {"  lead", " lead"},  // the pending blank is written before the first character too
        {"a // note\n  b", "a\nb"},
        {"a /* x\n y */ b", "a b"},
        {"a\r\n\r\n\tb", "a\nb"},
        {"say \"two  spaces // kept\" x", "say \"two  spaces // kept\" x"},
        {"a \"open  quote", "a \"open  quote"},
        {"a /* unterminated\n b", "a"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buffer[64];
        // The compression works in place, so each literal is copied to a writable buffer first.
        // The returned length leaves out the terminator.
        strcpy(buffer, c.in);
        int length = COM_Compress(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
        EXPECT_EQ(length, static_cast<int>(strlen(c.out))) << c.in;
    }
    EXPECT_EQ(COM_Compress(nullptr), 0);
}

// --- Bounded strings -----------------------------------------------------------

TEST(BoundedStrings, CopyCutsToSizeAndTerminates) {
    char dest[4];
    // The size includes the terminator, so 4 bytes hold three characters. Without the fourth
    // argument the rest is cut silently.
    Y_strncpyz(dest, "abcdef", sizeof(dest));
    EXPECT_STREQ(dest, "abc");
}

TEST(BoundedStrings, CopyAndAppendFitExactly) {
    char dest[4];
    // The last argument makes a cut fatal. Three characters and the terminator need exactly 4
    // bytes, so this call passes.
    Y_strncpyz(dest, "abc", sizeof(dest), 1);
    EXPECT_STREQ(dest, "abc");
    Y_strncpyz(dest, "ab", sizeof(dest));
    // The size given to Y_strcat is that of the whole buffer, not the room left: 2 + 1 + 1 = 4
    // still fits.
    Y_strcat(dest, sizeof(dest), "c");
    EXPECT_STREQ(dest, "abc");
    Y_strncpyz(dest, "x", 1);
    EXPECT_STREQ(dest, "");
}

// The calls run in child processes, so dest stays "abc" for every check in turn.
TEST(BoundedStrings, MisuseIsFatal) {
    char dest[4] = "abc";
    EXPECT_FATAL(Y_strncpyz(nullptr, "a", 4), "Y_strncpyz: NULL dest");
    EXPECT_FATAL(Y_strncpyz(dest, nullptr, 4), "Y_strncpyz: NULL src");
    EXPECT_FATAL(Y_strncpyz(dest, "a", 0), "Y_strncpyz: destsize < 1");
    // Four characters and the terminator need 5 bytes, which is the 5 in the message. The
    // addresses differ from run to run and are matched by pattern only.
    EXPECT_FATAL(Y_strncpyz(dest, "abcd", 4, 1), "String dest buffer too small to hold string \"abcd\" 5 > "
                                                 "4\n\\(source addr = 0x[0-9a-f]+, dest addr = 0x[0-9a-f]+");
    // With size 3 the text "abc" already leaves no room for its terminator, so this is reported
    // before the new text is looked at. With size 4 the old text is fine, and it is the added "x"
    // that doesn't fit.
    EXPECT_FATAL(Y_strcat(dest, 3, "x"), "Y_strcat: already overflowed");
    EXPECT_FATAL(Y_strcat(dest, 4, "x"), "Y_strcat: cannot append \"x\" to \"abc\"");
}

// Results are exactly -1, 0 or 1, not just a sign. In "a[" against "A{" the two functions
// disagree: ignoring case, the first letters are equal and '[' is below '{', giving -1; the exact
// compare stops at 'a' above 'A', giving 1. A count of 0 compares nothing and gives 0.
TEST(BoundedStrings, CompareTable) {
    struct Case {
        const char *a, *b;
        int n;
        int icase, exact;
    } cases[] = {
        {"abc", "ABD", 2, 0, 1},   {"abc", "ABD", 3, -1, 1}, {"abc", "abc", 99, 0, 0},
        {"ab", "abc", 99, -1, -1}, {"abc", "ab", 99, 1, 1},  {"a[", "A{", 99, -1, 1},  // only letters fold: '[' < '{'
        {"\xe9", "a", 99, -1, -1},  // signed bytes: 0xe9 is below 'a'
        {"x", "y", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(Y_stricmpn(c.a, c.b, c.n), c.icase);
        EXPECT_EQ(Y_strncmp(c.a, c.b, c.n), c.exact);
    }
    // Null sorts below any text, and two nulls are equal.
    EXPECT_EQ(Y_stricmpn(nullptr, nullptr, 5), 0);
    EXPECT_EQ(Y_stricmpn(nullptr, "a", 5), -1);
    EXPECT_EQ(Y_stricmpn("a", nullptr, 5), 1);
    EXPECT_EQ(Y_stricmp("Hello", "hELLO"), 0);
}

TEST(BoundedStrings, CaseAndSearch) {
    char text[] = "MiXed \xc4!";
    EXPECT_STREQ(Y_strlwr(text), "mixed \xc4!");  // high bytes stay as they are
    EXPECT_STREQ(Y_strupr(text), "MIXED \xc4!");

    const char *hay = "The Quick fox";
    EXPECT_EQ(Y_stristr(hay, "quick"), hay + 4);
    EXPECT_EQ(Y_stristr(hay, "FOX"), hay + 10);
    EXPECT_EQ(Y_stristr(hay, "dog"), nullptr);
    EXPECT_EQ(Y_stristr(hay, ""), hay);
    // The second argument is a set of characters, not a word. The 'Q' at offset 4 is passed over,
    // so this search respects case, unlike Y_stristr.
    EXPECT_EQ(Y_strchrs(hay, "xq"), hay + 12);
    EXPECT_EQ(Y_strchrs(hay, "z"), nullptr);
}

// The characters in strip and repl are paired by position. With "-_" and a single blank, '-' is at
// position 0 and becomes a blank, while '_' at position 1 lies past the end of repl.
TEST(BoundedStrings, StripReplacesOrRemoves) {
    struct Case {
        const char *in, *strip, *repl, *out;
    } cases[] = {
        {"a-b_c", "-_", "  ", "a b c"},
        {"a-b_c", "-_", " ", "a bc"},  // no replacement for '_': removed
        {"a-b_c", "-_", nullptr, "abc"},
        {"plain", "xyz", "", "plain"},
    };
    for (const Case &c : cases) {
        char buffer[32];
        strcpy(buffer, c.in);
        Y_strstrip(buffer, c.strip, c.repl);
        EXPECT_STREQ(buffer, c.out);
    }
}

// Printable means 32 to 126, so 31 and 127 are the nearest values outside. '@' and '[' are the
// neighbours of 'A' and 'Z' in ASCII.
TEST(BoundedStrings, CharacterAndNumberTests) {
    EXPECT_TRUE(Y_isprint(' '));
    EXPECT_TRUE(Y_isprint('~'));
    EXPECT_FALSE(Y_isprint(127));
    EXPECT_FALSE(Y_isprint(31));
    EXPECT_TRUE(Y_islower('z'));
    EXPECT_FALSE(Y_islower('Z'));
    EXPECT_TRUE(Y_isupper('A'));
    EXPECT_TRUE(Y_isalpha('q'));
    EXPECT_TRUE(Y_isalpha('Q'));
    EXPECT_FALSE(Y_isalpha('@'));
    EXPECT_FALSE(Y_isalpha('['));

    // The whole text has to be a finite number. A leading blank, an exponent and hexadecimal
    // digits are accepted; empty text, trailing letters, "inf" and a value too large for a double
    // are not.
    struct Case {
        const char *text;
        int number;
    } numbers[] = {{"12", 1}, {"-1.5e3", 1}, {" 7", 1}, {"", 0}, {"12a", 0}, {"inf", 0}, {"1e999", 0}, {"0x1f", 1}};
    for (const Case &c : numbers)
        EXPECT_EQ(Y_isanumber(c.text), c.number) << c.text;

    EXPECT_TRUE(Y_isintegral(3.0f));
    EXPECT_TRUE(Y_isintegral(-2.0f));
    EXPECT_FALSE(Y_isintegral(2.5f));
}

// In "a^^12b" the first caret is followed by another caret and so is plain text, and "^1" is the
// colour pair. Removing it leaves "a^2b". Y_StripColor goes on and removes "^2" as well, while the
// print length counts the four characters of "a^2b". Y_CleanStr also drops tabs, 0x7f and high
// bytes, which the other two keep.
TEST(ColorCodes, StripCountAndClean) {
    struct Case {
        const char *in, *stripped;
        int printLength;
        const char *cleaned;
    } cases[] = {
        {"^1red^7", "red", 3, "red"},
        {"a^^12b", "ab", 4, "a^2b"},  // a pair formed by a removal goes too; one pass leaves it
        {"^a^", "^a^", 3, "^a^"},
        {"x\ty\x7f\xe9z", "x\ty\x7f\xe9z", 6, "xyz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        char buffer[32];
        strcpy(buffer, c.in);
        EXPECT_STREQ(Y_StripColor(buffer), c.stripped);
        EXPECT_EQ(Y_PrintStrlen(c.in), c.printLength);
        // Y_StripColor has changed the buffer in place, so Y_CleanStr needs a new copy of the
        // input.
        strcpy(buffer, c.in);
        EXPECT_STREQ(Y_CleanStr(buffer), c.cleaned);
    }
    EXPECT_EQ(Y_PrintStrlen(nullptr), 0);
}

// --- Formatting ------------------------------------------------------------------

TEST(Formatting, SprintfReportsTruncation) {
    char buffer[6];
    int length = 0;
    // "too long" has 8 characters and needs 9 bytes with its terminator. The call returns the full
    // 8, not the 5 characters that were kept, so a result not below the buffer size means a cut.
    EXPECT_TRUE(Contains(Printed([&] { length = Com_sprintf(buffer, sizeof(buffer), "%s", "too long"); }),
                         "Com_sprintf: Output length 6 too short, require 9 bytes.\n"));
    EXPECT_EQ(length, 8);
    EXPECT_STREQ(buffer, "too l");
    // Five digits and the terminator fill the 6 bytes exactly, so no warning is printed.
    EXPECT_EQ(Printed([&] { Com_sprintf(buffer, sizeof(buffer), "%d", 12345); }), "");
    EXPECT_STREQ(buffer, "12345");
    EXPECT_FATAL(Com_sprintf(buffer, 0, "x"), "Com_sprintf: size < 1");
}

TEST(Formatting, VaRotatesFourBuffers) {
    char *results[5];
    for (int i = 0; i < 5; i++)
        results[i] = va("call %d", i);
    EXPECT_STREQ(results[1], "call 1");
    EXPECT_STREQ(results[3], "call 3");
    // The fifth call reuses the first buffer. A result of va is good for the next three calls
    // only, and whoever needs it longer must copy it.
    EXPECT_EQ(results[0], results[4]);
    EXPECT_STREQ(results[0], "call 4");
}

TEST(Formatting, TruncateLongString) {
    char buffer[64];
    std::string text;
    for (int i = 0; i < 65; i++)
        text += static_cast<char>('A' + i % 26);
    Com_TruncateLongString(buffer, text.c_str());
    // The 65 characters become 28 from the front, 5 for the " ... " and 29 from the end, 62 in
    // all, which fits the 64 bytes with its terminator.
    EXPECT_EQ(std::string(buffer), text.substr(0, 28) + " ... " + text.substr(65 - 29));
    EXPECT_EQ(strlen(buffer), 62u);

    // One character less is still handled as a plain copy: 63 characters are kept, the last one is
    // cut and no dots are added.
    Com_TruncateLongString(buffer, text.substr(0, 64).c_str());
    EXPECT_EQ(std::string(buffer), text.substr(0, 63));
    Com_TruncateLongString(buffer, "short");
    EXPECT_STREQ(buffer, "short");
    EXPECT_FATAL(Com_TruncateLongString(nullptr, "x"), "Y_strncpyz: NULL dest");
}

// --- Info strings ------------------------------------------------------------------

TEST(InfoStrings, ValueLookupIgnoresCaseButRemovalDoesNot) {
    char info[MAX_INFO_STRING] = "\\Name\\x\\rate\\25000";
    EXPECT_STREQ(Info_ValueForKey(info, "name"), "x");
    EXPECT_STREQ(Info_ValueForKey(info, "RATE"), "25000");
    EXPECT_STREQ(Info_ValueForKey(info, "missing"), "");
    EXPECT_STREQ(Info_ValueForKey(nullptr, "name"), "");
    EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");
    Info_RemoveKey(info, "name");
    EXPECT_STREQ(info, "\\Name\\x\\rate\\25000");
    Info_RemoveKey(info, "Name");
    EXPECT_STREQ(info, "\\rate\\25000");
}

// The first result must survive the second lookup, so the two values may not share one buffer.
// Callers compare two values this way.
TEST(InfoStrings, TwoValuesCanBeUsedTogether) {
    const char *info = "\\a\\1\\b\\2";
    const char *a = Info_ValueForKey(info, "a");
    const char *b = Info_ValueForKey(info, "b");
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
}

TEST(InfoStrings, LookupTable) {
    struct Case {
        const char *info, *key, *value;
    } cases[] = {
        {"a\\1", "a", "1"},                                       // no leading backslash
        {"\\a\\", "a", ""},                                       // empty value
        {"\\a", "a", ""},                                         // the text ends inside the key
        {"\\a\\1\\b", "b", ""}, {"\\x\\1\\\\2\\y\\3", "y", "3"},  // an empty key in between
    };
    for (const Case &c : cases)
        EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.value) << c.info;
}

// Setting removes the old pair first and then writes the new one in front, so a changed key moves
// to the start. An empty value stops after the removal, which makes it the way to delete a key.
TEST(InfoStrings, SetPutsThePairInFront) {
    char info[MAX_INFO_STRING] = "";
    Info_SetValueForKey(info, "a", "1");
    Info_SetValueForKey(info, "b", "2");
    EXPECT_STREQ(info, "\\b\\2\\a\\1");
    Info_SetValueForKey(info, "a", "3");
    EXPECT_STREQ(info, "\\a\\3\\b\\2");
    Info_SetValueForKey(info, "b", "");
    EXPECT_STREQ(info, "\\a\\3");
}

// The check comes before the old pair is removed, so a refused call leaves "\\k\\old" as it was.
TEST(InfoStrings, ForbiddenCharactersAreRefused) {
    struct Case {
        const char *key, *value, *warning;
    } cases[] = {
        {"k", "a;b", "Can't use keys or values with a ';': k = a;b\n"},
        {"k\\", "v", "Can't use keys or values with a '\\': k\\ = v\n"},
        {"k", "say \"hi\"", "Can't use keys or values with a '\"': k = say \"hi\"\n"},
        {"k;", "v\\", "Can't use keys or values with a '\\'"},  // backslash is checked first
    };
    for (const Case &c : cases) {
        char info[MAX_INFO_STRING] = "\\k\\old";
        EXPECT_TRUE(Contains(Printed([&] { Info_SetValueForKey(info, c.key, c.value); }), c.warning));
        EXPECT_STREQ(info, "\\k\\old");
    }
}

TEST(InfoStrings, LengthLimit) {
    char info[MAX_INFO_STRING] = "";
    std::string value(1019, 'v');  // "\k\" + 1019 + 1 = 1023 characters: fits
    Info_SetValueForKey(info, "k", value.c_str());
    EXPECT_EQ(strlen(info), 1022u);
    // The pair "\x\yz" adds 5 characters to the 1022 in use. The key is new, so nothing is removed
    // and the string stays as it was.
    EXPECT_TRUE(Contains(Printed([&] { Info_SetValueForKey(info, "x", "yz"); }), "Info string length exceeded\n"));
    EXPECT_EQ(strlen(info), 1022u);

    // A re-set that no longer fits keeps the removal.
    EXPECT_TRUE(Contains(Printed([&] { Info_SetValueForKey(info, "k", (value + "vv").c_str()); }),
                         "Info string length exceeded\n"));
    EXPECT_STREQ(info, "");

    // A pair longer than the whole string is refused, never cut to fit.
    std::string huge(2000, 'h');
    EXPECT_TRUE(
        Contains(Printed([&] { Info_SetValueForKey(info, "k", huge.c_str()); }), "Info string length exceeded\n"));
    EXPECT_STREQ(info, "");
}

// 1024 characters without the terminator are one too many, and 1023 are the most that is accepted.
// A drop is caught inside this process, unlike a fatal error; CatchDrop gives an empty string if
// none happened.
TEST(InfoStrings, OversizeStringIsADrop) {
    static char info[2048];
    memset(info, 'a', 1024);
    info[1024] = '\0';
    EXPECT_EQ(CatchDrop([&] { Info_ValueForKey(info, "a"); }), "Info_ValueForKey: oversize infostring");
    EXPECT_EQ(CatchDrop([&] { Info_RemoveKey(info, "a"); }), "Info_RemoveKey: oversize infostring");
    EXPECT_EQ(CatchDrop([&] { Info_SetValueForKey(info, "a", "b"); }), "Info_SetValueForKey: oversize infostring");
    info[1023] = '\0';
    EXPECT_EQ(CatchDrop([&] { Info_ValueForKey(info, "a"); }), "");
}

// Compared as raw text, "a\1" would match across the separator between key and value. A key with a
// backslash can't exist in the string, so the call does nothing.
TEST(InfoStrings, RemoveKeyWithBackslashRemovesNothing) {
    char info[MAX_INFO_STRING] = "\\a\\1\\b\\2";
    Info_RemoveKey(info, "a\\1");
    EXPECT_STREQ(info, "\\a\\1\\b\\2");
    Info_RemoveKey(info, "b");
    EXPECT_STREQ(info, "\\a\\1");
}

// Each call leaves the pointer on the backslash of the next pair. A key without a value gives an
// empty value, and an empty key is the sign to stop walking.
TEST(InfoStrings, NextPairWalksAndStaysBounded) {
    const char *p = "\\a\\1\\bee\\two\\tail";
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "a");
    EXPECT_STREQ(value, "1");
    EXPECT_STREQ(p, "\\bee\\two\\tail");
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "bee");
    EXPECT_STREQ(value, "two");
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "tail");
    EXPECT_STREQ(value, "");
    Info_NextPair(&p, key, value);
    EXPECT_STREQ(key, "");

    // Text that is no valid info string still cannot overrun the buffers.
    std::string longText = "\\" + std::string(3000, 'k') + "\\" + std::string(3000, 'v') + "\\next";
    const char *q = longText.c_str();
    // Key and value are each cut to their own buffer, but the pointer still passes all 3000
    // characters. It ends on "\next", so the walk stays in step with the pairs.
    Info_NextPair(&q, key, value);
    EXPECT_EQ(strlen(key), static_cast<size_t>(MAX_INFO_KEY - 1));
    EXPECT_EQ(strlen(value), static_cast<size_t>(MAX_INFO_VALUE - 1));
    EXPECT_STREQ(q, "\\next");
}

// Only ';' and '"' are looked for. A backslash can't be refused here, since it separates the keys
// and values.
TEST(InfoStrings, Validate) {
    EXPECT_TRUE(Info_Validate("\\a\\b"));
    EXPECT_FALSE(Info_Validate("\\a\\b;c"));
    EXPECT_FALSE(Info_Validate("\\a\\\"b\""));
}

// --- Paths and extensions ------------------------------------------------------------

TEST(Paths, ExtensionTable) {
    struct Case {
        const char *path, *extension, *stripped;
    } cases[] = {
        {"maps/q.bsp", "bsp", "maps/q"},   {"a.b/c", "", "a.b/c"},  // the dot belongs to a directory
        {"file.tar.gz", "gz", "file.tar"}, {"noext", "", "noext"}, {"dir/.hidden", "hidden", "dir/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(COM_GetExtension(c.path), c.extension);
        char out[MAX_QPATH];
        COM_StripExtension(c.path, out, sizeof(out));
        EXPECT_STREQ(out, c.stripped);
    }
}

TEST(Paths, StripInPlaceAndBounded) {
    char path[MAX_QPATH] = "models/player.md3";
    // Source and destination may be the same buffer.
    COM_StripExtension(path, path, sizeof(path));
    EXPECT_STREQ(path, "models/player");
    char small[5];
    // The extension is removed first, then "abcdefg" is cut to the 4 characters that fit into 5
    // bytes.
    COM_StripExtension("abcdefg.txt", small, sizeof(small));
    EXPECT_STREQ(small, "abcd");
    EXPECT_FATAL(COM_StripExtension("a.b", nullptr, 4), "Y_strncpyz: NULL dest");
    EXPECT_FATAL(COM_StripExtension("a.b", small, 0), "Y_strncpyz: destsize < 1");
}

TEST(Paths, SkipDefaultAndCompare) {
    char path[] = "a/b/c.cfg";
    EXPECT_STREQ(COM_SkipPath(path), "c.cfg");
    char plain[] = "plain";
    EXPECT_STREQ(COM_SkipPath(plain), "plain");

    char name[16] = "autoexec";
    COM_DefaultExtension(name, sizeof(name), ".cfg");
    EXPECT_STREQ(name, "autoexec.cfg");
    // The name has an extension by now, so a different default changes nothing.
    COM_DefaultExtension(name, sizeof(name), ".txt");
    EXPECT_STREQ(name, "autoexec.cfg");
    char tight[6] = "abcd";
    // "abcd.cfg" needs 9 bytes and there are 6. The extension is not cut to fit; the append is
    // fatal.
    EXPECT_FATAL(COM_DefaultExtension(tight, sizeof(tight), ".cfg"), "Y_strcat: cannot append");

    EXPECT_TRUE(COM_CompareExtension("shot.TGA", ".tga"));
    EXPECT_FALSE(COM_CompareExtension("shot.tga", ".jpg"));
    // A name shorter than the extension can't end in it, so it compares as false.
    EXPECT_FALSE(COM_CompareExtension("a", ".tga"));
}

// --- Numbers and tables ------------------------------------------------------------------

TEST(Numbers, Clamps) {
    EXPECT_FLOAT_EQ(Com_Clamp(0, 1, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(Com_Clamp(0, 1, 1.5f), 1.0f);
    EXPECT_FLOAT_EQ(Com_Clamp(0, 1, 0.25f), 0.25f);
    EXPECT_EQ(Com_Clampi(-3, 3, 9), 3);
    EXPECT_EQ(Com_Clampi(-3, 3, -9), -3);

    // The size of the value is clamped to 2 to 5 and its sign is kept: -1 becomes -2 and -9
    // becomes -5. Zero counts as positive and becomes 2. INT32_MIN has no positive counterpart in
    // an int, so the clamp has to work without negating it.
    struct Case {
        int value, expected;
    } abs[] = {{-1, -2}, {0, 2}, {-9, -5}, {3, 3}, {9, 5}, {-4, -4}, {INT32_MIN, -5}};
    for (const Case &c : abs) {
        EXPECT_EQ(Com_AbsClampi(2, 5, c.value), c.expected) << c.value;
        EXPECT_FLOAT_EQ(Com_AbsClamp(2, 5, static_cast<float>(c.value)), static_cast<float>(c.expected)) << c.value;
    }
}

// The prefix must be a lower case "0x", while the digits may have either case. -1 reports bad
// input but is also the value of "0xffffffff", so a caller can't tell the two apart. "0x" without
// digits gives 0.
TEST(Numbers, HexStrToInt) {
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"0x1F", 31}, {"0x1f", 31}, {"0x", 0},          {"1F", -1},
        {"0X1F", -1}, {"0x1G", -1}, {"0xffffffff", -1}, {"0x7fffffff", 0x7fffffff},
        {"", -1},     {"0x 1", -1}, {nullptr, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Com_HexStrToInt(c.text), c.value) << (c.text ? c.text : "(null)");
}

// Com_SkipTokens treats a run of delimiters as one, so skipping two tokens of "a b  c" reaches
// "c". Skipping all three ends at the terminator. Asking for a fourth returns the start of the
// line, the same result as skipping none.
TEST(Numbers, SkipCharsetAndTokens) {
    char text[] = " \t\"word two  three";
    EXPECT_STREQ(Com_SkipCharset(text, " \t\""), "word two  three");
    EXPECT_EQ(Com_SkipCharset(nullptr, " "), nullptr);

    char line[] = "a b  c";
    EXPECT_STREQ(Com_SkipTokens(line, 1, " "), "b  c");
    EXPECT_STREQ(Com_SkipTokens(line, 2, " "), "c");
    EXPECT_STREQ(Com_SkipTokens(line, 3, " "), "");
    EXPECT_EQ(Com_SkipTokens(line, 4, " "), line);
    EXPECT_EQ(Com_SkipTokens(line, 0, " "), line);
}

// A table has no length; a row with an empty or null name ends it. The rows after it are not seen
// in either direction, and the id of the ending row is never matched: id 0 in the second table
// gives null.
TEST(Numbers, StringIdTables) {
    const stringID_table_s table[] = {{"alpha", 1}, {"Beta", 2}, {"beta", 3}, {"", 4}, {"after", 5}};
    EXPECT_EQ(GetIDForString(table, "ALPHA"), 1);
    EXPECT_EQ(GetIDForString(table, "beta"), 2);    // the first row that matches
    EXPECT_EQ(GetIDForString(table, "after"), -1);  // the empty name ended the table
    EXPECT_EQ(GetIDForString(table, nullptr), -1);
    EXPECT_STREQ(GetStringForID(table, 3), "beta");
    EXPECT_EQ(GetStringForID(table, 5), nullptr);
    const stringID_table_s nullEnded[] = {{"one", 1}, {nullptr, 0}};
    EXPECT_EQ(GetIDForString(nullEnded, "two"), -1);
    EXPECT_EQ(GetStringForID(nullEnded, 0), nullptr);
}

// --- Byte order --------------------------------------------------------------------------

TEST(ByteOrder, SwapsAlwaysReverse) {
    EXPECT_EQ(ShortSwap(0x1234), 0x3412);
    EXPECT_EQ(ShortSwap(0x00ff), -256);  // sign-extended
    EXPECT_EQ(LongSwap(0x12345678), 0x78563412);
    EXPECT_EQ(LongSwap(static_cast<int>(0x000000ffu)), static_cast<int>(0xff000000u));
    float one = 1.0f;  // 0x3f800000
    float swapped = FloatSwap(&one);
    uint32_t bits;
    // The bits are copied out because 0x0000803f is a tiny float that is awkward to compare as a
    // number. Swapping it again must give back exactly 1.
    memcpy(&bits, &swapped, 4);
    EXPECT_EQ(bits, 0x0000803fu);
    EXPECT_EQ(FloatSwap(&swapped), 1.0f);

    const byte src[4] = {1, 2, 3, 4};
    byte dest[4] = {};
    CopyLongSwap(dest, src);
    EXPECT_EQ(memcmp(dest, "\x04\x03\x02\x01", 4), 0);
    // Only the first two bytes are written by the short copy, so only two are compared.
    CopyShortSwap(dest, src);
    EXPECT_EQ(memcmp(dest, "\x02\x01", 2), 0);
    EXPECT_EQ(ShortNoSwap(0x1234), 0x1234);
    EXPECT_EQ(LongNoSwap(0x12345678), 0x12345678);
    EXPECT_EQ(FloatNoSwap(&one), 1.0f);
}

// Copying the bytes with memcpy loads them in the host's own order, as reading a file would. The
// reader then gives the same number on any host, swapping only where the host's order differs from
// that of the file. The short uses just the first two bytes, 0x78 and 0x56, which make 0x5678.
TEST(ByteOrder, LittleEndianReadersGiveTheFileValue) {
    const byte file[4] = {0x78, 0x56, 0x34, 0x12};  // little-endian 0x12345678
    int raw;
    memcpy(&raw, file, 4);
    EXPECT_EQ(LittleLong(raw), 0x12345678);
    short rawShort;
    memcpy(&rawShort, file, 2);
    EXPECT_EQ(LittleShort(rawShort), 0x5678);
    const byte bigFile[4] = {0x12, 0x34, 0x56, 0x78};
    memcpy(&raw, bigFile, 4);
    EXPECT_EQ(BigLong(raw), 0x12345678);
    const byte floatFile[4] = {0x00, 0x00, 0x80, 0x3f};  // 1.0f little-endian
    float rawFloat;
    memcpy(&rawFloat, floatFile, 4);
    EXPECT_EQ(LittleFloat(rawFloat), 1.0f);
}
