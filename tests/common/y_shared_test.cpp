#include <gtest/gtest.h>

#include "common/y_shared.h"

TEST(BoundedStrings, CopyCutsToSizeAndTerminates) {
    char dest[4];
    Y_strncpyz(dest, "abcdef", sizeof(dest));
    EXPECT_STREQ(dest, "abc");
}
