// The persistent data store: a stored block comes back once, unknown names,
// the 16-entry limit and long names. Fixture: small blocks stored in the
// test, from the table as the program starts with it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/persistence.h"

namespace {

// Each test starts from the table as the program starts with it.
class PersistentStore : public ::testing::Test {
protected:
    void SetUp() override { memset(persistentData, 0, sizeof(persistentData)); }
    void TearDown() override { memset(persistentData, 0, sizeof(persistentData)); }
    int blocks[MAX_PERSISTENT_DATA + 1] = {};
};

TEST_F(PersistentStore, LoadGivesTheDataBackOnceInAnyCase) {
    int image = 42;
    ASSERT_TRUE(PD_Store("k2infoarray", &image, 1234));
    unsigned int size = 0;
    EXPECT_EQ(PD_Load("K2INFOARRAY", &size), &image);
    EXPECT_EQ(size, 1234u);
    size = 99;
    EXPECT_EQ(PD_Load("k2infoarray", &size), nullptr);
    EXPECT_EQ(size, 0u) << "the emptied slot's size";
}

TEST_F(PersistentStore, UnknownNameLeavesSizeUntouched) {
    PD_Store("one", &blocks[0], 4);
    unsigned int size = 77;
    EXPECT_EQ(PD_Load("two", &size), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(PD_Load("one", nullptr), &blocks[0]) << "the size is optional";
}

TEST_F(PersistentStore, SeventeenthStoreWarnsAndFails) {
    for (int i = 0; i < MAX_PERSISTENT_DATA; i++)
        ASSERT_TRUE(PD_Store(("slot" + std::to_string(i)).c_str(), &blocks[i], i));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(PD_Store("extra", &blocks[16], 16));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("WARNING: No persistent data store found.\n"), std::string::npos) << printed;
    EXPECT_EQ(PD_Load("extra", nullptr), nullptr) << "nothing was stored";

    // A load frees its slot; the next store takes that slot, the first free one.
    EXPECT_EQ(PD_Load("slot3", nullptr), &blocks[3]);
    EXPECT_TRUE(PD_Store("late", &blocks[16], 16));
    EXPECT_STREQ(persistentData[3].name, "late");
    unsigned int size = 0;
    EXPECT_EQ(PD_Load("LATE", &size), &blocks[16]);
    EXPECT_EQ(size, 16u);
}

TEST_F(PersistentStore, LongNameIsCutTo63Characters) {
    std::string name(70, 'n');
    name[62] = 'x';
    PD_Store(name.c_str(), &blocks[0], 1);
    EXPECT_EQ(PD_Load(name.c_str(), nullptr), nullptr);
    EXPECT_EQ(PD_Load(name.substr(0, 62).c_str(), nullptr), nullptr);
    EXPECT_EQ(PD_Load(name.substr(0, 63).c_str(), nullptr), &blocks[0]);
}

}  // namespace
