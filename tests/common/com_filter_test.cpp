// Wildcard filters ("*", "?", character sets), path filters whose separators
// match each other, and the substring search. Fixture: tables of filters and
// names written in the test.
#include <gtest/gtest.h>

#include <string>

#include "common/com_filter.h"

TEST(ComFilter, Table) {
    struct Case {
        const char *filter, *name;
        int caseSensitive, match;
    } cases[] = {
        {"r_*", "r_mode", 0, 1},
        {"R_M", "r_mode", 0, 1},  // a filter matches a name's beginning
        {"R_M", "r_mode", 1, 0},
        {"*mode", "r_modex", 0, 1},  // no end anchor
        {"*mode", "r_mod", 0, 0},
        {"a?b", "a", 0, 0},
        {"a?", "a", 0, 1},  // "?" at the end of the name skips nothing
        {"a?c", "abc", 1, 1},
        {"[a-c]x", "bx", 0, 1},
        {"[a-c]x", "dx", 0, 0},
        {"[A-C]x", "bX", 0, 1},
        {"[A-C]x", "bx", 1, 0},
        {"[]]]x", "]x", 0, 1},  // a doubled closing bracket is a member
        {"[]]]x", "ax", 0, 0},
        {"[[abc]d", "bd", 0, 1},  // extra opening brackets are skipped
        {"[xyz]", "", 0, 0},
        {"[ab", "b", 0, 1},   // a set may run to the end of the filter
        {"[a-]", "a", 0, 1},  // a range may not end at a single closing bracket
        {"*", "anything", 0, 1},
        {"**?*e", "one", 0, 1},
        {"*a*b", "xaxb", 0, 1},
        {"*ab*c", "abxabc", 0, 1},   // the first "ab" is taken, then "c" is found later
        {"*ab?c", "abxabyc", 0, 0},  // no backtracking to the second "ab"
        {"", "", 0, 1},
        {"abc", "ab", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Com_Filter(c.filter, c.name, c.caseSensitive), c.match)
            << c.filter << " / " << c.name << " case " << c.caseSensitive;
}

TEST(ComFilter, PathSeparatorsMatchEachOther) {
    EXPECT_TRUE(Com_FilterPath("maps/*.bsp", "maps\\tworooms.bsp", 0));
    EXPECT_TRUE(Com_FilterPath("a:b/c", "a/b\\c", 1));
    EXPECT_FALSE(Com_Filter("maps/*.bsp", "maps\\tworooms.bsp", 0));
    // Only 63 characters of each take part.
    std::string name = std::string(63, 'n') + "tail";
    EXPECT_TRUE(Com_FilterPath((std::string(63, 'n') + "other").c_str(), name.c_str(), 1));
}

TEST(ComFilter, StringContains) {
    const char *text = "Hello World";
    EXPECT_EQ(Com_StringContains(text, "world", 0), text + 6);
    EXPECT_EQ(Com_StringContains(text, "world", 1), nullptr);
    EXPECT_EQ(Com_StringContains(text, "World", 1), text + 6);
    EXPECT_EQ(Com_StringContains(text, "", 1), text);
    EXPECT_EQ(Com_StringContains("ab", "abc", 0), nullptr);
    EXPECT_EQ(Com_StringContains(text, "d", 1), text + 10);
}
