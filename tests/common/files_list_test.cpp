// Listings (directories, packs, filters, the 4095-name limit, the packed list
// and the mod list), the game-path sort, completion names, and the file
// commands "path", "fdir", "dir", "which" and "touchFile". Fixture: the
// scratch tree of game directories with loose files and zip packs of
// tests/common/support/fs_fixture.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/files_local.h"
#include "common/phrasel_interface.h"
#include "tests/common/support/fs_fixture.h"

namespace {

// Copies the names into strings before FS_FreeFileList releases them. When a list is returned, it
// also checks that a null pointer follows the last name. An empty result comes as a null list with
// count 0, so the loop does not run.
std::vector<std::string> Listed(const char *path, const char *extension, const char *filter = nullptr) {
    int count;
    char **list = FS_ListFilteredFiles(path, extension, filter, &count);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.push_back(list[i]);
    if (list) {
        EXPECT_EQ(list[count], nullptr);
    }
    FS_FreeFileList(list);
    return names;
}

// Used where a test makes no claim about the order in which packs and directories deliver names.
// The vector is taken by value, so the caller's copy keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The pairs of a mod list: directory name to description.
std::map<std::string, std::string> ModPairs(const char *buffer, int count) {
    std::map<std::string, std::string> pairs;
    // Each entry is two strings back to back, the name and then the description, each with its own
    // terminator. For "aaaa\0aaaa\0" the pointer moves 5 bytes and then 5 more. Nothing marks the
    // end of the entries, so count must be the number the listing returned.
    for (int i = 0; i < count; i++) {
        std::string name = buffer;
        buffer += name.size() + 1;
        pairs[name] = buffer;
        buffer += pairs[name].size() + 1;
    }
    return pairs;
}

// The completion callback receives only a name and no context pointer, so results gather in this
// shared vector. It has to be cleared before each completion, or the names of the previous run
// would remain.
std::vector<std::string> completed;
void Collect(const char *name) { completed.push_back(name); }

}  // namespace

using ListsTest = FileSystemTest;

// For packs, a trailing slash on the path lets the listing go one level deeper, which is why
// x/y/c.bsp appears only for "maps/". Loose files are taken from the named directory alone, so
// deeper/hidden.bsp appears in neither result. The directory mapsxyz shares the prefix but does
// not match.
TEST_F(ListsTest, DirectoryListingReachesOneLevelBelowThePath) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/a.bsp", "a"},
                                 {"maps/sub/b.bsp", "b"},
                                 {"maps/x/y/c.bsp", "c"},
                                 {"maps/a.txt", "t"},
                                 {"mapsxyz/d.bsp", "d"},
                                 {"e.bsp", "e"}});
    WriteHostFile(Base("maps/loose.bsp"), "l");
    WriteHostFile(Base("maps/deeper/hidden.bsp"), "h");
    Start();
    EXPECT_EQ(Sorted(Listed("maps", ".bsp")), (std::vector<std::string>{"a.bsp", "loose.bsp", "sub/b.bsp"}));
    EXPECT_EQ(Sorted(Listed("maps/", ".bsp")),
              (std::vector<std::string>{"a.bsp", "loose.bsp", "sub/b.bsp", "x/y/c.bsp"}));
    // Pack names ignore case; the host's directories are searched by the name as given.
    EXPECT_EQ(Sorted(Listed("MAPS", ".BSP")), (std::vector<std::string>{"a.bsp", "sub/b.bsp"}));
    EXPECT_EQ(Listed("nothing", ".bsp"), std::vector<std::string>{});
}

TEST_F(ListsTest, NameInTwoPacksAndADirectoryIsListedOnce) {
    FsMakeZip(Base("a.pk3"), {{"scripts/one.shader", "a"}, {"scripts/two.shader", "a"}});
    FsMakeZip(Base("b.pk3"), {{"scripts/ONE.shader", "b"}});
    WriteHostFile(Base("scripts/one.shader"), "loose");
    Start();
    EXPECT_EQ(Sorted(Listed("scripts", "shader")), (std::vector<std::string>{"one.shader", "two.shader"}));
}

TEST_F(ListsTest, NothingFoundIsANullListAndACountOfZero) {
    Start();
    // Starts at a nonzero value so that the check proves the function writes 0 even when it
    // returns no list. A null path counts as nothing found.
    int count = 7;
    EXPECT_EQ(FS_ListFiles("empty", ".x", &count), nullptr);
    EXPECT_EQ(count, 0);
    count = 7;
    EXPECT_EQ(FS_ListFilteredFiles(nullptr, ".x", nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    FS_FreeFileList(nullptr);
}

TEST_F(ListsTest, ListingStopsAt4095Names) {
    FsMakeNumberedZip(Base("many.pk3"), 5000);
    Start();
    // Names beyond the limit are dropped without an error, so a caller cannot tell a full list
    // from a shortened one except by its count.
    EXPECT_EQ(Listed("m", ".txt").size(), 4095u);
}

TEST_F(ListsTest, FilteredListingMatchesWholePackPaths) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/t1_start.bsp", "1"}, {"maps/t2_end.bsp", "2"}, {"maps/deep/t1_x.bsp", "3"}});
    Start();
    // With a filter, the names returned are whole paths from the game directory rather than paths
    // relative to the one listed. The star also matches across slashes, which lets *t1*.bsp find
    // maps/deep/t1_x.bsp.
    EXPECT_EQ(Sorted(Listed("", "", "*t1*.bsp")),
              (std::vector<std::string>{"maps/deep/t1_x.bsp", "maps/t1_start.bsp"}));
}

TEST_F(ListsTest, PackedListStoresWhatFitsWithTwoBytesToSpare) {
    FsMakeZip(Base("pak0.pk3"), {{"list/abc", "1"}, {"list/defg", "2"}});
    Start();
    char buffer[64];
    // "abc" takes 4 bytes with its terminator, so with 2 to spare it needs a size of 6. "defg"
    // takes 5 more, and 4 + 5 + 2 = 11 is the first size that holds both.
    struct {
        int size, stored;
    } cases[] = {{5, 0}, {6, 1}, {10, 1}, {11, 2}};
    for (const auto &c : cases) {
        // Filling the buffer with X ensures that any terminator found below was written by the
        // call, including the one at the start when nothing fits.
        memset(buffer, 'X', sizeof(buffer));
        EXPECT_EQ(FS_GetFileList("list", "", buffer, c.size), c.stored) << c.size;
        if (c.stored) {
            EXPECT_STREQ(buffer, "abc");
        } else {
            EXPECT_EQ(buffer[0], '\0');
        }
    }
    EXPECT_STREQ(buffer + 4, "defg");
}

TEST_F(ListsTest, ModListNamesEveryDirectoryWithPacks) {
    FsMakeZip(Base("pak0.pk3"), {{"x.txt", "x"}});
    FsMakeZip(base + "/mymod/mod.pk3", {{"y.txt", "y"}});
    WriteHostFile(base + "/mymod/description.txt", "A description of the mod that runs well past forty-eight bytes");
    FsMakeZip(home + "/homemod/h.pk3", {{"z.txt", "z"}});
    WriteHostFile(base + "/nopacks/readme.txt", "no packs here");
    FsMakeZip(base + "/.hidden/h.pk3", {{"z.txt", "z"}});
    Start();
    char buffer[1024];
    int count = FS_GetFileList("$modlist", "", buffer, sizeof(buffer));
    std::map<std::string, std::string> pairs = ModPairs(buffer, count);
    // The base game has an empty name and a localized title. A description is cut to 48 bytes,
    // which ends here in the middle of "forty", and a mod without a description file shows its
    // directory name. Directories without packs, and those starting with a dot, are left out.
    std::map<std::string, std::string> expected = {
        {"", PX_GetString("MENUS_VORN_LORVANE")},
        {"mymod", "A description of the mod that runs well past for"},
        {"homemod", "homemod"},
    };
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(FS_GetFileList("$MODLIST", "", buffer, sizeof(buffer)), 3);
}

TEST_F(ListsTest, ModListStopsAtTheFirstEntryThatDoesNotFit) {
    // The base directory gets no packs in this test, so this mod is the only entry and the sizes
    // below concern it alone.
    FsMakeZip(home + "/aaaa/a.pk3", {{"x", "x"}});
    Start();
    char buffer[32];
    // "aaaa\0aaaa\0" is 10 bytes: with the 2 spare it needs more than 12.
    EXPECT_EQ(FS_GetModList(buffer, 12), 0);
    EXPECT_EQ(buffer[0], '\0');
    // The limit is stricter here than in the ordinary packed list: 10 + 2 must be less than the
    // size, so 12 fails and 13 works, whereas there an exact fit is accepted.
    EXPECT_EQ(FS_GetModList(buffer, 13), 1);
    EXPECT_STREQ(buffer, "aaaa");
}

TEST(ListsSort, GamePathOrderKeepsEqualNamesInTheirOrder) {
    // The comparison ignores case and treats slash, backslash and colon as equal. That makes a/x
    // and a:x equal, as well as b/x and B/X, and each pair must come out in the order it had in
    // this array.
    const char *names[] = {"b/x", "A", "a\\y", "a/x", "B/X", "a:x"};
    // The sort may only rearrange these pointers. They refer to string literals, which must not be
    // written to despite the const_cast.
    char *list[6];
    for (int i = 0; i < 6; i++)
        list[i] = const_cast<char *>(names[i]);
    FS_SortFileList(list, 6);
    std::vector<std::string> got(list, list + 6);
    EXPECT_EQ(got, (std::vector<std::string>{"A", "a/x", "a:x", "a\\y", "b/x", "B/X"}));
}

TEST_F(ListsTest, CompletionGivesSortedNamesWithForwardSlashesAndNoExtension) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/zeta.bsp", "z"}, {"maps/sub\\alpha.bsp", "a"}, {"maps/Beta.bsp", "b"}});
    Start();
    completed.clear();
    // The third argument removes the extension. In both forms the callback receives names in lower
    // case, with the pack's backslash turned into a forward slash.
    FS_FilenameCompletion("maps", "bsp", true, Collect, 0);
    EXPECT_EQ(completed, (std::vector<std::string>{"beta", "sub/alpha", "zeta"}));
    completed.clear();
    FS_FilenameCompletion("maps", "bsp", false, Collect, 1);
    EXPECT_EQ(completed, (std::vector<std::string>{"beta.bsp", "sub/alpha.bsp", "zeta.bsp"}));
}

TEST_F(ListsTest, PathCommandShowsTheSearchPathAndTheOpenHandles) {
    FsMakeZip(Base("pak0.pk3"), {{"x.txt", "x"}, {"y.txt", "y"}});
    Start();
    fileHandle_t f;
    // Keeps one file open while the command runs, so that the handle section has a line to show.
    // The expected text also fixes the search order: the home directory, then the pack, then the
    // loose files beside that pack, then the cd path.
    FS_FOpenFileRead("x.txt", &f, 0);
    testing::internal::CaptureStdout();
    FS_Path_f();
    std::string printed = testing::internal::GetCapturedStdout();
    FS_FCloseFile(f);
    EXPECT_EQ(printed, "Current search path:\n" + home + "/base\n" + Base("pak0.pk3") + " (2 files)\n" + base +
                           "/base\n" + cd + "/base\n\nhandle 1: x.txt\n");
}

namespace {

// Each capture must be ended before the next one starts, so the command runs between the two calls
// and its output is returned at once.
std::string RunCommand(const char *command) {
    testing::internal::CaptureStdout();
    Cmd_ExecuteString(command);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

using FileCommandsTest = FileSystemTest;

// Loose files and pack entries are merged into one sorted list, so t1_a from the directory comes
// before t1_b from the pack. The footer is printed even when nothing matches.
TEST_F(FileCommandsTest, FdirListsMatchingPathsSortedAndCounted) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/t1_b.bsp", "1"}, {"maps/t2.bsp", "2"}});
    WriteHostFile(Base("maps/t1_a.bsp"), "loose");
    Start();
    EXPECT_EQ(RunCommand("fdir"), "usage: fdir <filter>\nexample: fdir *t1*.bsp\n");
    EXPECT_EQ(RunCommand("fdir *t1*.bsp"), "---------------\nmaps/t1_a.bsp\nmaps/t1_b.bsp\n2 files listed\n");
    EXPECT_EQ(RunCommand("fdir *none*"), "---------------\n0 files listed\n");
}

TEST_F(FileCommandsTest, DirListsADirectoryWithAnOptionalExtension) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/a.bsp", "1"}});
    WriteHostFile(Base("maps/b.txt"), "2");
    Start();
    EXPECT_EQ(RunCommand("dir"), "usage: dir <directory> [extension]\n");
    EXPECT_EQ(RunCommand("dir a b c"), "usage: dir <directory> [extension]\n");
    EXPECT_EQ(RunCommand("dir maps .bsp"), "Directory of maps .bsp\n---------------\na.bsp\n");
    std::string all = RunCommand("dir maps");
    // The first 31 characters are the 19 of the heading, including the blank left by the missing
    // extension and the newline, and then 12 dashes. The names are searched for separately, so
    // their order does not matter.
    EXPECT_EQ(all.substr(0, 31), "Directory of maps \n------------");
    EXPECT_NE(all.find("\na.bsp\n"), std::string::npos);
    EXPECT_NE(all.find("\nb.txt\n"), std::string::npos);
}

TEST_F(FileCommandsTest, WhichNamesThePackOrTheDirectoryThatHoldsAFile) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/x.bsp", "1"}});
    WriteHostFile(Home("cfg/y.cfg"), "2");
    Start();
    EXPECT_EQ(RunCommand("which"), "Usage: which <file>\n");
    // A leading slash is dropped and the pack lookup ignores case, but the name is printed in the
    // case it was typed. The wording also differs: "found in" for a pack and "found at" for a
    // directory.
    EXPECT_EQ(RunCommand("which /MAPS/X.BSP"), "File \"MAPS/X.BSP\" found in \"" + Base("pak0.pk3") + "\"\n");
    EXPECT_EQ(RunCommand("which cfg/y.cfg"), "File \"cfg/y.cfg\" found at \"" + home + "/base\"\n");
    EXPECT_EQ(RunCommand("which nothing.txt"), "File not found: \"nothing.txt\"\n");
    // A path that climbs out with ".." prints nothing at all, not even the message for a missing
    // file.
    EXPECT_EQ(RunCommand("which ../maps/x.bsp"), "");
}

TEST_F(FileCommandsTest, TouchFileOpensAndClosesQuietly) {
    FsMakeZip(Base("pak0.pk3"), {{"maps/x.bsp", "1"}});
    Start();
    EXPECT_EQ(RunCommand("touchFile"), "Usage: touchFile <file>\n");
    EXPECT_EQ(RunCommand("touchFile maps/x.bsp"), "");
    EXPECT_EQ(RunCommand("touchFile missing.bsp"), "");
    // The path command lists open handles, so finding none shows that touchFile closed the file it
    // had opened.
    EXPECT_EQ(RunCommand("path").find("handle "), std::string::npos);
}

// The commands are registered when the file system starts and removed by FS_Shutdown, so none of
// them can be run from the console after the shutdown.
TEST_F(FileCommandsTest, CommandsComeAndGoWithTheFileSystem) {
    Start();
    EXPECT_NE(Cmd_FindCommand("fdir"), nullptr);
    FS_Shutdown();
    for (const char *name : {"path", "dir", "fdir", "touchFile", "which"})
        EXPECT_EQ(Cmd_FindCommand(name), nullptr) << name;
}
