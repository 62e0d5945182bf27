// The generic grouped-text parser: pairs, lists and groups, token rules and
// limits, open groups, nesting, brace placement, order, lookups, repeated
// parses, the text pool, the writer and copies. Fixture: short texts written
// in the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/genericparser2.h"

namespace {

// Parses a copy of the text into the parser; the text pointer must stay
// alive only during the parse.
bool ParseText(CGenericParser2 &parser, const std::string &text, bool cleanFirst = true) {
    // Parse takes the address of a non-const char pointer, so the text is copied into a writable
    // buffer and the parser gets a local cursor. The vector does not end its contents with a zero
    // by itself; the byte pushed below does that.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    char *cursor = copy.data();
    return parser.Parse(&cursor, cleanFirst, false);
}

// A value's text is the name of its node, so the walk goes from GetList() along GetNext() and
// collects GetName(). The pair must not be null, since it is used unchecked; a null list gives an
// empty vector.
std::vector<std::string> Values(const CGPValue *pair) {
    std::vector<std::string> values;
    for (CGPObject *item = pair->GetList(); item; item = item->GetNext())
        values.push_back(item->GetName());
    return values;
}

TEST(GenericParser, NineLineExampleGivesPairListAndGroup) {
    CGenericParser2 parser;
    ASSERT_TRUE(ParseText(parser, "a 1\nb\n[\nx\ny\n]\ng {\nk v w\n}\n"));
    CGPGroup *top = parser.GetBaseParseGroup();
    EXPECT_STREQ(top->GetName(), "Top Level");
    EXPECT_EQ(top->GetNumPairs(), 2);
    EXPECT_EQ(top->GetNumSubGroups(), 1);

    // The key in the text is a lower-case "a" and the group below is "g", yet "A" and "G" must
    // find them: lookups ignore letter case.
    CGPValue *a = top->FindPair("A");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetTopValue(), "1");
    EXPECT_FALSE(a->IsList());

    CGPValue *b = top->FindPair("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsList());
    EXPECT_EQ(Values(b), (std::vector<std::string>{"x", "y"}));

    CGPGroup *g = top->FindSubGroup("G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetParent(), top);
    // An unquoted value runs to the end of its line, so "v w" is one value with a blank in it, not
    // a list of two.
    EXPECT_STREQ(g->FindPairValue("k", "none"), "v w");
}

TEST(GenericParser, TokenRules) {
    struct Case {
        const char *text;
        const char *key;
        const char *value;
    } cases[] = {
        {"a  hello world  // note\n", "a", "hello world  "},  // blanks before a comment stay
        {"a\tvalue\r\n", "a", "value"},                       // control bytes at the end go
        {"a v/* c */\n", "a", "v"},                           // a block comment ends a line token
        {"a x/y\n", "a", "x/y"},                              // a lone slash is text
        {"\"two words\" \"quoted  value\"\n", "two words", "quoted  value"},
        {"a \"\"\n", "a", ""},  // an empty quoted value
        {"/* lead */ a 1 // tail", "a", "1 "},
        {"a \"multi\nline\"", "a", "multi\nline"},  // quotes span lines
        {"w//x 5\n", "w//x", "5"},                  // markers inside a word are text
        {"a\xA0"
         "b 7\n",
         "a", "b 7"},  // 0x80 and above is white space
    };
    // A new parser per case keeps a pair from one text out of the next. Only the first pair is
    // compared, so each text must put the pair it is about first.
    for (const Case &c : cases) {
        CGenericParser2 parser;
        ASSERT_TRUE(ParseText(parser, c.text)) << c.text;
        CGPValue *pair = parser.GetBaseParseGroup()->GetPairs();
        ASSERT_NE(pair, nullptr) << c.text;
        EXPECT_STREQ(pair->GetName(), c.key) << c.text;
        EXPECT_STREQ(pair->GetTopValue(), c.value) << c.text;
    }
}

TEST(GenericParser, TokenOf1023CharactersIsWholeAnd1024IsEmpty) {
    CGenericParser2 parser;
    // 1023 characters and a terminating zero make 1024 bytes; one character more no longer fits.
    std::string fits(1023, 'v'), tooLong(1024, 'w');
    ASSERT_TRUE(ParseText(parser, "a " + fits + "\nb " + tooLong + "\nc 3\n"));
    CGPGroup *top = parser.GetBaseParseGroup();
    EXPECT_EQ(top->FindPairValue("a", nullptr), fits);
    // The overlong token is not cut to 1023 characters: it becomes empty. It is still consumed to
    // its end, otherwise the rest of the w's would turn into further items and c would not be
    // found with its 3.
    EXPECT_STREQ(top->FindPairValue("b", nullptr), "");
    EXPECT_STREQ(top->FindPairValue("c", nullptr), "3");

    // As an item's word the empty token ends the parse like the text's end.
    ASSERT_TRUE(ParseText(parser, tooLong + " 1\nc 3\n"));
    EXPECT_EQ(parser.GetBaseParseGroup()->GetNumPairs(), 0);
}

TEST(GenericParser, OpenGroupsAndListsFailAndKeepWhatWasRead) {
    struct Case {
        const char *text;
        bool result;
    } cases[] = {
        {"g {\n a 1\n", false},
        {"l [\n x\n", false},
        {"g {\n l [\n x\n }\n", false},  // "}" is a value inside a list
        {"g {\n a 1\n}\n", true},
        {"g {\n \"\" x\n}\n", false},     // an empty word inside a group is the end
        {"l [\n x\n \"\"\n ]\n", false},  // and so is an empty list value
        {"", true},
    };
    for (const Case &c : cases) {
        CGenericParser2 parser;
        EXPECT_EQ(ParseText(parser, c.text), c.result) << c.text;
    }

    CGenericParser2 parser;
    // A false result does not empty the tree. The pair inside the unclosed group stays reachable,
    // so a caller that ignores the result works with a partial tree.
    ASSERT_FALSE(ParseText(parser, "top 1\ng {\n a 1\n"));
    EXPECT_STREQ(parser.GetBaseParseGroup()->FindSubGroup("g")->FindPairValue("a", nullptr), "1");
}

TEST(GenericParser, NestingHasALimit) {
    // The lambda opens and closes the same number of groups, for example nested(2) gives "g {", "g
    // {", "}", "}" on four lines. The texts are therefore well formed, and a failure can come from
    // the depth alone.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; i++)
            text += "g {\n";
        for (int i = 0; i < depth; i++)
            text += "}\n";
        return text;
    };
    // One parser serves all four texts, so a nesting count left over from the failed parses would
    // make the shallow last one fail too.
    CGenericParser2 parser;
    EXPECT_TRUE(ParseText(parser, nested(1024)));
    EXPECT_FALSE(ParseText(parser, nested(1025)));
    EXPECT_FALSE(ParseText(parser, nested(200000)));
    EXPECT_TRUE(ParseText(parser, "a {\n}\n"));  // the count starts again
}

TEST(GenericParser, BraceMustStandAloneOnItsLine) {
    CGenericParser2 parser;
    // The two blanks after the brace are the point of this text: the rest of the line is then the
    // token "{  " and not "{". No group is opened, and g becomes a plain pair whose value keeps
    // both blanks.
    ASSERT_TRUE(ParseText(parser, "g {  \nk v\n"));
    CGPGroup *top = parser.GetBaseParseGroup();
    EXPECT_EQ(top->GetNumSubGroups(), 0);
    EXPECT_STREQ(top->FindPairValue("g", nullptr), "{  ");
}

TEST(GenericParser, TopLevelCloseStopsWithSuccess) {
    CGenericParser2 parser;
    // The closing brace has no open group to close. It ends the parse as the text's end would,
    // with true, and the line after it is not read.
    ASSERT_TRUE(ParseText(parser, "a 1\n}\nb 2\n"));
    CGPGroup *top = parser.GetBaseParseGroup();
    EXPECT_NE(top->FindPair("a"), nullptr);
    EXPECT_EQ(top->FindPair("b"), nullptr);
}

TEST(GenericParser, FileOrderAndNameOrder) {
    CGenericParser2 parser;
    // The mixed case matters: by byte value "Beta" and "Gamma" would sort before "alpha", because
    // 'B' is 66 and 'a' is 97. Two pairs named alpha test the order among equal names.
    ASSERT_TRUE(ParseText(parser, "Beta 1\nalpha 2\nGamma 3\nalpha 4\n"));
    CGPGroup *top = parser.GetBaseParseGroup();

    std::vector<std::string> fileOrder, nameOrder, backwards;
    for (CGPValue *pair = top->GetPairs(); pair; pair = pair->GetNext())
        fileOrder.push_back(std::string(pair->GetName()) + pair->GetTopValue());
    // Keeps the final node of the forward walk, from which the backward walk starts. This checks
    // that the previous links mirror the next links.
    CGPValue *last = nullptr;
    for (CGPValue *pair = top->GetInOrderPairs(); pair; pair = pair->GetInOrderNext()) {
        nameOrder.push_back(std::string(pair->GetName()) + pair->GetTopValue());
        last = pair;
    }
    for (CGPValue *pair = last; pair; pair = pair->GetInOrderPrevious())
        backwards.push_back(pair->GetName());
    EXPECT_EQ(fileOrder, (std::vector<std::string>{"Beta1", "alpha2", "Gamma3", "alpha4"}));
    // Equal names keep their file order.
    EXPECT_EQ(nameOrder, (std::vector<std::string>{"alpha2", "alpha4", "Beta1", "Gamma3"}));
    EXPECT_EQ(backwards, (std::vector<std::string>{"Gamma", "Beta", "alpha", "alpha"}));
    // With two pairs of the same name the lookup gives the earlier one, 2 and not 4.
    EXPECT_STREQ(top->FindPairValue("ALPHA", nullptr), "2");

    // The pointer top is used again after this parse has cleaned the tree, so the base group must
    // remain the same object from one parse to the next.
    ASSERT_TRUE(ParseText(parser, "z {\n}\nm {\n}\nA {\n}\n"));
    std::vector<std::string> groups;
    for (CGPGroup *group = top->GetInOrderSubGroups(); group; group = group->GetInOrderNext())
        groups.push_back(group->GetName());
    EXPECT_EQ(groups, (std::vector<std::string>{"A", "m", "z"}));
}

TEST(GenericParser, FindPairValueDefaultsAndEmptyLists) {
    CGenericParser2 parser;
    ASSERT_TRUE(ParseText(parser, "empty\n[\n]\n"));
    CGPGroup *top = parser.GetBaseParseGroup();
    EXPECT_STREQ(top->FindPairValue("missing", "dflt"), "dflt");
    // The default stands in for a missing name only. A pair that exists but has no value gives
    // null, so callers must be ready for null even when they pass a default.
    EXPECT_EQ(top->FindPairValue("empty", "dflt"), nullptr);
    // Brackets alone do not make a list: with nothing between them the pair does not report itself
    // as one.
    EXPECT_FALSE(top->FindPair("empty")->IsList());
}

TEST(GenericParser, LaterParsesAddToTheTreeUnlessCleaned) {
    CGenericParser2 parser;
    ASSERT_TRUE(ParseText(parser, "a 1\n"));
    // With cleanFirst false, b joins the a from the first parse, 1 + 1 = 2 pairs. The next call
    // passes true, and c is left alone in the tree.
    ASSERT_TRUE(ParseText(parser, "b 2\n", false));
    EXPECT_EQ(parser.GetBaseParseGroup()->GetNumPairs(), 2);
    ASSERT_TRUE(ParseText(parser, "c 3\n", true));
    EXPECT_EQ(parser.GetBaseParseGroup()->GetNumPairs(), 1);
}

TEST(GenericParser, TextsBeyondOneChunkAllStayNamed) {
    // Far more text than one chunk holds, over two parses into the same pool:
    // every name and value is stored and the pool chain stays whole.
    CGenericParser2 parser;
    // Each of the 300 lines carries a 60-letter value, so the values alone take 18000 characters
    // per parse.
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "key" + std::to_string(i) + " " + std::string(60, 'a' + i % 26) + "\n";
    ASSERT_TRUE(ParseText(parser, text));
    ASSERT_TRUE(ParseText(parser, text, false));
    int count = 0;
    // The second parse appends its pairs after those of the first, so the names start over at pair
    // 300. Pair 327, for example, must be key27, and 27 % 26 = 1 makes its value sixty times 'b'.
    for (CGPValue *pair = parser.GetBaseParseGroup()->GetPairs(); pair; pair = pair->GetNext(), count++) {
        ASSERT_NE(pair->GetName(), nullptr);
        EXPECT_EQ(pair->GetName(), "key" + std::to_string(count % 300));
        EXPECT_EQ(pair->GetTopValue(), std::string(60, 'a' + count % 300 % 26));
    }
    EXPECT_EQ(count, 600);
}

TEST(TextPool, AllocationWithinAndBeyondAChunk) {
    // Two pointers are needed: AllocText moves pool on to the chunk it used, while first keeps the
    // head of the chain.
    CTextPool *first = new CTextPool(16);
    CTextPool *pool = first;
    char *a = pool->AllocText("hello", true, &pool);
    EXPECT_STREQ(a, "hello");
    // Five letters and the terminating zero take 6 of the 16 bytes. The next text needs 11, and 6
    // + 11 = 17 is one byte too many.
    EXPECT_EQ(pool->GetUsed(), 6);
    // Without a pool pointer a text that does not fit has no copy.
    EXPECT_EQ(pool->AllocText("0123456789", true, nullptr), nullptr);
    // With one, a fresh chunk holds it, even one larger than a chunk.
    std::string big(100, 'x');
    char *b = pool->AllocText(big.c_str(), true, &pool);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, big);
    // The new chunk is linked behind the old one, and the old one is not moved or resized; that is
    // why the pointer a still reads "hello" below.
    EXPECT_NE(pool, first);
    EXPECT_EQ(first->GetNext(), pool);
    EXPECT_STREQ(a, "hello");
    // The chain is freed from its head. Starting at pool would leave out the first chunk, since
    // the new one comes after it.
    CleanTextPool(first);
}

TEST(GenericParser, WriterQuotesAndIndents) {
    CGenericParser2 parser;
    ASSERT_TRUE(ParseText(parser, "a 1\nnone\n[\n]\n\"b c\" \"\"\nl\n[\nx\ny z\n]\ng {\nk v\ninner {\nq 2\n}\n}\n"));
    CTextPool *pool = new CTextPool(GP2_POOL_SIZE);
    ASSERT_TRUE(parser.Write(pool));
    // Key and value are parted by two tabs, lines end in CR LF, and each nesting level adds one
    // tab. A word gets quotes when it is empty or holds a blank, as "b c" and "y z" do. The pair
    // none has no value and is left out entirely, so it would be lost in a write and read.
    EXPECT_STREQ(pool->GetPool(), "a\t\t1\r\n"
                                  "\"b c\"\t\t\"\"\r\n"
                                  "l\r\n[\r\n\tx\r\n\t\"y z\"\r\n]\r\n"
                                  "g\r\n{\r\n\tk\t\tv\r\n\tinner\r\n\t{\r\n\t\tq\t\t2\r\n\t}\r\n}\r\n");

    // The written text reads back to the same tree.
    char *cursor = pool->GetPool();
    CGenericParser2 again;
    ASSERT_TRUE(again.Parse(&cursor, true, false));
    CGPGroup *top = again.GetBaseParseGroup();
    EXPECT_STREQ(top->FindPairValue("b c", nullptr), "");
    EXPECT_STREQ(top->FindSubGroup("g")->FindSubGroup("inner")->FindPairValue("q", nullptr), "2");
    CleanTextPool(pool);
}

TEST(GenericParser, DuplicateCopiesBothOrders) {
    CGenericParser2 parser;
    ASSERT_TRUE(ParseText(parser, "g {\nb 1\na [\nx\ny\n]\ns {\nk v\n}\n}\n"));
    CTextPool *pool = new CTextPool(GP2_POOL_SIZE);
    // The copy takes its text from the pool passed in. The parser is cleaned before any check, so
    // a name or node still shared with the original tree would show up as a bad read.
    CGPGroup *copy = parser.GetBaseParseGroup()->FindSubGroup("g")->Duplicate(&pool);
    parser.Clean();
    EXPECT_STREQ(copy->GetName(), "g");
    EXPECT_EQ(copy->GetParent(), nullptr);
    // In the text b comes before a, so the two getters must give different first pairs: both the
    // file chain and the name chain have to be rebuilt in the copy.
    EXPECT_STREQ(copy->GetPairs()->GetName(), "b");
    EXPECT_STREQ(copy->GetInOrderPairs()->GetName(), "a");
    EXPECT_EQ(Values(copy->FindPair("a")), (std::vector<std::string>{"x", "y"}));
    EXPECT_STREQ(copy->FindSubGroup("s")->FindPairValue("k", nullptr), "v");
    // The caller owns both the copy and the pool. Deleting the group does not release the pool, so
    // the pool is freed separately, after the group that uses its text.
    delete copy;
    CleanTextPool(pool);
}

TEST(GenericParser, FlatInterface) {
    std::string text = "b 1\na [\nx\ny\n]\ng {\nk v\n}\n";
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    char *cursor = copy.data();
    // The flat functions pass the parser, groups and pairs as void pointers, so the compiler
    // cannot catch a group handed to a GPV_ function.
    void *parser = GP_Parse(&cursor, true, false);
    ASSERT_NE(parser, nullptr);
    void *top = GP_GetBaseParseGroup(parser);
    EXPECT_STREQ(GPG_GetName(top), "Top Level");
    void *pairs = GPG_GetInOrderPairs(top);
    EXPECT_STREQ(GPV_GetName(pairs), "a");
    EXPECT_TRUE(GPV_IsList(pairs));
    // For a list the top value is its first entry.
    EXPECT_STREQ(GPV_GetTopValue(pairs), "x");
    EXPECT_STREQ(GPV_GetName(GPV_GetInOrderNext(pairs)), "b");
    EXPECT_STREQ(GPG_FindPairValue(GPG_FindSubGroup(top, "g"), "k", nullptr), "v");

    // Every function takes a null object.
    EXPECT_STREQ(GPG_GetName(nullptr), "");
    EXPECT_STREQ(GPV_GetTopValue(nullptr), "");
    EXPECT_FALSE(GPV_IsList(nullptr));
    EXPECT_EQ(GPG_FindPair(nullptr, "a"), nullptr);
    EXPECT_STREQ(GPG_FindPairValue(nullptr, "a", "d"), "d");
    EXPECT_EQ(GPV_GetList(nullptr), nullptr);
    GP_Clean(nullptr);
    GP_Delete(nullptr);

    // GP_Delete takes the address of the handle, not the handle, and sets it to null so that it
    // cannot be used again by mistake.
    GP_Delete(&parser);
    EXPECT_EQ(parser, nullptr);

    std::string open = "g {\n";
    std::vector<char> openCopy(open.begin(), open.end());
    openCopy.push_back(0);
    cursor = openCopy.data();
    // An unclosed group makes GP_Parse return null. Unlike the class, which keeps the partial
    // tree, the flat interface leaves the caller nothing to read or delete.
    EXPECT_EQ(GP_Parse(&cursor, true, false), nullptr);
}

}  // namespace
