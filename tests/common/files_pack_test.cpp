// The search path over directories and zip packs: pack order, loose files,
// "fs_dirbeforepak", mods, name hashing, stored, deflated, encrypted and
// corrupt members, shared packs, seeks, restarts and writes to a member.
// Fixture: the scratch tree of game directories with zip packs made by zip.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/files_local.h"
#include "tests/common/support/command_support.h"
#include "tests/common/support/fs_fixture.h"

namespace {

// "<missing>" marks a negative length, so a file that is absent or unreadable cannot be mistaken
// for an empty one, which gives "". The string is built from the length and so keeps zero bytes,
// and the buffer goes back through FS_FreeFile once copied.
std::string ReadWhole(const char *name) {
    void *buffer = nullptr;
    int length = FS_ReadFile(name, &buffer);
    if (length < 0)
        return "<missing>";
    std::string data(static_cast<char *>(buffer), length);
    FS_FreeFile(buffer);
    return data;
}

std::string ReadSome(fileHandle_t f, int len) {
    std::string data(len, '\0');
    data.resize(FS_Read(data.data(), len, f));
    return data;
}

const pack_s *FindPack(const char *baseName) {
    for (searchEntry_s *search = fs_searchpaths; search; search = search->next)
        if (search->pack && !strcmp(search->pack->baseName, baseName))
            return search->pack;
    return nullptr;
}

std::string PrintedPath() {
    testing::internal::CaptureStdout();
    FS_Path_f();
    return testing::internal::GetCapturedStdout();
}

int Occurrences(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// What running the command buffer prints.
// Writes value, little-endian, into the `width` bytes (2 or 4) at `offset`
// of the pack's central directory record number `record` (0: the first).
void PatchDirectoryRecord(const std::string &pack, int record, int offset, int width, uint32_t value) {
    std::string data = ReadHostFile(pack);
    // These four bytes open a central directory record in the zip format. The search runs over the
    // whole file, so it depends on the members' own data not containing them.
    size_t at = data.find("PK\x01\x02");
    for (int i = 0; i < record && at != std::string::npos; i++)
        at = data.find("PK\x01\x02", at + 1);
    ASSERT_NE(at, std::string::npos) << "no record " << record << " in " << pack;
    ASSERT_LE(at + offset + width, data.size());
    // The low byte goes first: 0x80000000 with width 4 becomes 00 00 00 80. The file keeps its
    // length, so the offsets stored elsewhere in the zip stay right.
    for (int i = 0; i < width; i++)
        data[at + offset + i] = static_cast<char>(value >> (8 * i));
    WriteHostFile(pack, data);
}

std::string ExecutedBuffer() {
    testing::internal::CaptureStdout();
    Cbuf_Execute();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

using PacksTest = FileSystemTest;

// The home names tell the two sort orders apart. By byte value "B" (66) comes before "a" (97),
// which would put a.pk3 last and return "from home a"; with case ignored, B.pk3 is last and wins.
TEST_F(PacksTest, PackThatSortsLastIsSearchedFirstIgnoringCase) {
    FsMakeZip(Base("a.pk3"), {{"x.txt", "from a"}});
    FsMakeZip(Base("b.pk3"), {{"x.txt", "from b"}});
    FsMakeZip(home + "/base/B.pk3", {{"y.txt", "from B"}});
    FsMakeZip(home + "/base/a.pk3", {{"y.txt", "from home a"}});
    Start();
    EXPECT_EQ(ReadWhole("x.txt"), "from b");
    EXPECT_EQ(ReadWhole("y.txt"), "from B");
}

TEST_F(PacksTest, LooseFilesComeAfterTheirPacksUnlessDirBeforePak) {
    FsMakeZip(Base("pak0.pk3"), {{"x.txt", "packed"}});
    WriteHostFile(Base("x.txt"), "loose");
    Start();
    EXPECT_EQ(ReadWhole("x.txt"), "packed");
    FS_Shutdown();
    Cvar_Set("fs_dirbeforepak", "1");
    FS_Startup(BASEGAME);
    EXPECT_EQ(ReadWhole("x.txt"), "loose");
    std::string path = PrintedPath();
    // The newline after "/base" keeps this from matching a longer path that goes on below the
    // directory. A directory absent from the output gives npos, the largest position, and fails
    // the comparison.
    EXPECT_LT(path.find(base + "/base\n"), path.find("pak0.pk3"));
}

TEST_F(PacksTest, DirBeforePakKeepsThePackOrder) {
    FsMakeZip(Base("a.pk3"), {{"x.txt", "from a"}});
    FsMakeZip(Base("b.pk3"), {{"x.txt", "from b"}});
    Cvar_Set("fs_dirbeforepak", "1");
    Start();
    EXPECT_EQ(ReadWhole("x.txt"), "from b");
}

TEST_F(PacksTest, ModNamedLikeTheBaseDirectoryIsIgnored) {
    WriteHostFile(base + "/BASE/only.txt", "would be a mod");
    Cvar_Set("fs_game", "BASE");
    Start();
    EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
    EXPECT_EQ(ReadWhole("only.txt"), "<missing>");
    EXPECT_EQ(Occurrences(PrintedPath(), "/BASE"), 0);
}

TEST_F(PacksTest, HomePathEqualToTheBasePathButForCaseIsSearchedOnce) {
    FsMakeZip(Base("pak0.pk3"), {{"x.txt", "x"}});
    std::string upper = base;
    // Raises just the last component of the path. The game directory put behind it stays "/base",
    // so a second entry would show up as another line ending in "/base", which the last check
    // counts.
    for (size_t i = base.rfind('/') + 1; i < upper.size(); i++)
        upper[i] = static_cast<char>(toupper(upper[i]));
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", upper.c_str());
    Cvar_Set("fs_cdpath", "");
    FS_InitFilesystem();
    std::string path = PrintedPath();
    EXPECT_EQ(Occurrences(path, "pak0.pk3"), 1);
    EXPECT_EQ(Occurrences(path, "/base\n"), 1);
}

// The expected bucket count is the first power of two above the member count, held at 2048: 1023
// gives 1024, 1024 already needs 2048, and 5000 stays at 2048 instead of going to 8192.
TEST_F(PacksTest, BucketCountFollowsTheMemberCount) {
    struct {
        int members, buckets;
    } cases[] = {{1, 2}, {2, 4}, {1023, 1024}, {1024, 2048}, {5000, 2048}};
    for (const auto &c : cases)
        FsMakeNumberedZip(Base("p" + std::to_string(c.members) + ".pk3"), c.members);
    Start();
    for (const auto &c : cases) {
        const pack_s *pack = FindPack(("p" + std::to_string(c.members)).c_str());
        ASSERT_NE(pack, nullptr) << c.members;
        EXPECT_EQ(pack->hashSize, c.buckets) << c.members;
        EXPECT_EQ(pack->numFiles, c.members);
    }
    // Five thousand members in 2048 buckets must share some, so finding a name means telling apart
    // members of one bucket. Of the five pack names p5000 sorts last, so that pack answers both
    // reads: member 4999 holds the text 34993 and member 1022 holds 7154.
    EXPECT_EQ(ReadWhole("m/4999.txt"), std::to_string(4999 * 7));
    EXPECT_EQ(ReadWhole("m/1022.txt"), std::to_string(1022 * 7));
}

TEST_F(PacksTest, NameHashIgnoresCaseSeparatorFormAndExtension) {
    const int size = 1024;
    // Each spelling in the loop must land in this bucket, or a lookup under that spelling would
    // search the wrong one. Equal buckets do not mean equal names: the extension is left out here
    // but counts when a member is looked up.
    int bucket = FS_HashFileName("maps/x.bsp", size);
    for (const char *name : {"Maps/X.bsp", "maps\\x.bsp", "maps/x.BSP", "maps/x"})
        EXPECT_EQ(FS_HashFileName(name, size), bucket) << name;
    EXPECT_EQ(FS_HashFileName("", size), 0);
    EXPECT_EQ(FS_HashFileName(".hidden", size), 0);
    // 'a' * 119 = 11543; 11543 ^ (11543 >> 10) = 11543 ^ 11 = 11548.
    EXPECT_EQ(FS_HashFileName("a", 1 << 16), 11548);
}

TEST_F(PacksTest, LongNamesHashPastTheIntRange) {
    // 97 * (8000 * 119 + 7999 * 8000 / 2) = 3195956000, beyond 2^31;
    // 3195956000 ^ 3121050 ^ 3047 = 3193044829, whose low 11 bits are 1885.
    const std::string name(8000, 'a');
    // The sum passes the range of a signed int, whose overflow C++ leaves undefined. The result
    // must still be a bucket index from 0 to 2047.
    EXPECT_EQ(FS_HashFileName(name.c_str(), 2048), 1885);
    FsMakeZip(Base("pak0.pk3"), {{"a.txt", "a"}});
    Start();
    EXPECT_EQ(ReadWhole((name + ".txt").c_str()), "<missing>");
    EXPECT_EQ(ReadWhole("a.txt"), "a");
}

TEST_F(PacksTest, MemberNamesMatchWhateverTheirCaseAndSeparators) {
    FsMakeZip(Base("pak0.pk3"), {{"Maps/X.bsp", "map bytes"}});
    Start();
    for (const char *name : {"Maps/X.bsp", "maps\\x.bsp", "maps/x.BSP", "/maps/x.bsp", "MAPS:X.BSP"})
        EXPECT_EQ(ReadWhole(name), "map bytes") << name;
    // Without its extension the name hashes like the member's, yet the full names differ, so it
    // must not match.
    EXPECT_EQ(ReadWhole("maps/x"), "<missing>");
    EXPECT_EQ(FS_FileIsInPAK("maps/X.BSP"), 1);
    EXPECT_EQ(FS_FileIsInPAK("maps/y.bsp"), -1);
    EXPECT_EQ(FS_FileIsInPAK("maps/../maps/x.bsp"), -1);
}

TEST_F(PacksTest, ReadFileGivesWhatUnzipGivesForStoredAndDeflatedMembers) {
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "line " + std::to_string(i) + " of a compressible text\n";
    std::string binary;
    // The product wraps at 32 bits and its top byte is kept, which gives bytes with little
    // pattern: i = 1 gives 158, i = 2 gives 60. At 70,000 bytes the member is also longer than
    // deflate's 32 KiB window.
    for (int i = 0; i < 70000; i++)
        binary += static_cast<char>((i * 2654435761u) >> 24);
    for (const char *method : {"store", "deflate"}) {
        std::string pack = Base(std::string(method) + ".pk3");
        FsMakeZip(pack, {{std::string(method) + "/text.txt", text}, {std::string(method) + "/blob.bin", binary}},
                  method);
    }
    Start();
    for (const char *method : {"store", "deflate"}) {
        std::string pack = Base(std::string(method) + ".pk3");
        for (const char *member : {"/text.txt", "/blob.bin"}) {
            std::string name = method + std::string(member);
            std::string expected = RunCommand("unzip -p '" + pack + "' '" + name + "'");
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(ReadWhole(name.c_str()), expected) << name;
        }
    }
}

// A member that cannot be read is passed over during the lookup, which lets the search go on to
// the next pack. bz.pk3 sorts after a.pk3, so its copy of squeezed.txt is met first.
TEST_F(PacksTest, EncryptedAndBzip2MembersAreNotFound) {
    FsMakeEncryptedZip(Base("secret.pk3"), "hidden.txt", "you may not read this");
    FsMakeZip(Base("bz.pk3"), {{"squeezed.txt", std::string(1000, 'z')}}, "bzip2");
    FsMakeZip(Base("a.pk3"), {{"squeezed.txt", "plain copy"}});
    Start();
    EXPECT_EQ(ReadWhole("hidden.txt"), "<missing>");
    fileHandle_t f;
    EXPECT_EQ(FS_FOpenFileRead("hidden.txt", &f, 1), -1);
    EXPECT_EQ(f, 0);
    // The unreadable copy in bz.pk3 gives way to the next one on the path.
    EXPECT_EQ(ReadWhole("squeezed.txt"), "plain copy");
}

// The damage leaves the pack's central directory as it was, so the pack still mounts and the
// member is still found; the error shows once its data is inflated. The write position skips the
// local header's 30 fixed bytes and the name, then half the compressed size.
TEST_F(PacksTest, CorruptMemberFailsTheWholeFileReadCleanly) {
    std::string data;
    for (int i = 0; i < 5000; i++)
        data += "some text that deflates " + std::to_string(i % 17) + "\n";
    std::string pack = Base("pak0.pk3");
    FsMakeZip(pack, {{"broken.txt", data}});
    // Overwrite the middle of the compressed data with bytes inflate rejects.
    RunCommand("python3 -c \"import zipfile,sys\n"
               "p=sys.argv[1]\n"
               "i=zipfile.ZipFile(p).infolist()[0]\n"
               "f=open(p,'r+b')\n"
               "f.seek(i.header_offset+30+len(i.filename)+i.compress_size//2)\n"
               "f.write(b'\\xff'*64)\n\" '" +
               pack + "'");
    Start();
    testing::internal::CaptureStdout();
    // Starting from a value other than null proves that the null found afterwards was put there by
    // FS_ReadFile.
    void *buffer = reinterpret_cast<void *>(1);
    EXPECT_EQ(FS_ReadFile("broken.txt", &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: FS_ReadFile: short read of broken.txt"),
              std::string::npos);
}

TEST_F(PacksTest, HandlesSharingAPackEachReadTheirOwnMember) {
    FsMakeZip(Base("pak0.pk3"), {{"one.txt", "1111111111"}, {"two.txt", "2222222222"}});
    Start();
    fileHandle_t a, b;
    ASSERT_EQ(FS_FOpenFileRead("one.txt", &a, 0), 10);
    ASSERT_EQ(FS_FOpenFileRead("two.txt", &b, 0), 10);
    EXPECT_EQ(ReadSome(a, 3), "111");
    EXPECT_EQ(ReadSome(b, 4), "2222");
    EXPECT_EQ(ReadSome(a, 3), "111");
    EXPECT_EQ(FS_FTell(a), 6);
    EXPECT_EQ(FS_FTell(b), 4);
    FS_FCloseFile(a);
    // Closing one handle must leave the pack usable for the other. Four of the 10 bytes were read
    // before, so a request for 10 gives the last 6.
    EXPECT_EQ(ReadSome(b, 10), "222222");
    FS_FCloseFile(b);
    fileHandle_t own;
    ASSERT_EQ(FS_FOpenFileRead("one.txt", &own, 1), 10);
    ASSERT_EQ(FS_FOpenFileRead("two.txt", &b, 0), 10);
    EXPECT_EQ(ReadSome(own, 5), "11111");
    EXPECT_EQ(ReadSome(b, 5), "22222");
    FS_FCloseFile(b);
    EXPECT_EQ(ReadSome(own, 5), "11111");
    FS_FCloseFile(own);
}

TEST_F(PacksTest, SeekInAMemberReadsForwardAndReopensToGoBack) {
    FsMakeZip(Base("pak0.pk3"), {{"digits.txt", "0123456789"}});
    Start();
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("digits.txt", &f, 1), 10);
    EXPECT_EQ(FS_Seek(f, 0, FS_SEEK_SET), 0);
    EXPECT_EQ(ReadSome(f, 4), "0123");
    EXPECT_EQ(FS_Seek(f, 0, FS_SEEK_SET), 0);
    EXPECT_EQ(ReadSome(f, 2), "01");
    EXPECT_EQ(FS_Seek(f, 3, FS_SEEK_CUR), 0);
    EXPECT_EQ(ReadSome(f, 1), "5");
    EXPECT_EQ(FS_Seek(f, -2, FS_SEEK_END), 0);
    EXPECT_EQ(ReadSome(f, 5), "89");
    // This goes back from 10 to 7, and the read leaves 8. The step of -50 after it is held at the
    // start of the member and still counts as a success.
    EXPECT_EQ(FS_Seek(f, -3, FS_SEEK_CUR), 0);
    EXPECT_EQ(ReadSome(f, 1), "7");
    EXPECT_EQ(FS_Seek(f, -50, FS_SEEK_CUR), 0);
    EXPECT_EQ(FS_FTell(f), 0);
    // Beyond the end the member stops at its last byte, and the seek says so.
    EXPECT_EQ(FS_Seek(f, 20, FS_SEEK_SET), -1);
    EXPECT_EQ(FS_FTell(f), 10);
    EXPECT_EQ(ReadSome(f, 1), "");
    FS_FCloseFile(f);
}

TEST_F(PacksTest, RestartClosesEveryReadingHandleAndKeepsTheWritingOnes) {
    FsMakeZip(Base("pak0.pk3"), {{"one.txt", "1111"}});
    Start();
    fileHandle_t shared, own, log;
    FS_FOpenFileRead("one.txt", &shared, 0);
    FS_FOpenFileRead("one.txt", &own, 1);
    log = FS_FOpenFileWrite("yconsole.log");
    // The warnings below name handles by number, which rests on the lowest free slot being given
    // out: 1 and 2 are the readers, 3 is the log.
    ASSERT_EQ(log, 3);
    testing::internal::CaptureStdout();
    FS_Restart();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("WARNING: closing file handle 1 (one.txt) left open"), std::string::npos);
    EXPECT_NE(printed.find("WARNING: closing file handle 2 (one.txt) left open"), std::string::npos);
    EXPECT_EQ(printed.find("yconsole.log) left open"), std::string::npos);
    EXPECT_EQ(FS_Write("still here\n", 11, log), 11);
    FS_FCloseFile(log);
    EXPECT_EQ(ReadHostFile(Home("yconsole.log")), "still here\n");
    EXPECT_EQ(ReadWhole("one.txt"), "1111");
    FS_FOpenFileRead("one.txt", &shared, 0);
    log = FS_FOpenFileWrite("other.log");
    testing::internal::CaptureStdout();
    // Unlike the restart, a full shutdown closes the writing handle as well, so both names are
    // expected in the warnings.
    FS_Shutdown();
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("(other.log) left open"), std::string::npos);
    EXPECT_NE(printed.find("(one.txt) left open"), std::string::npos);
}

TEST_F(PacksTest, WritingToAPackMemberHandleIsADropError) {
    FsMakeZip(Base("pak0.pk3"), {{"one.txt", "1111"}});
    Start();
    fileHandle_t f;
    FS_FOpenFileRead("one.txt", &f, 0);
    EXPECT_EQ(CatchDrop([&] { FS_Write("x", 1, f); }), "FS_FileForHandle: can't get FILE on zip file");
    FS_FCloseFile(f);
}

TEST_F(PacksTest, ModWithoutDefaultCfgStillStartsOnTheBaseDirectories) {
    FsMakeZip(base + "/mymod/mod.pk3", {{"modfile.txt", "mod"}});
    Start();
    // Setting the variable does not change the search path by itself; the restart picks it up. The
    // mod has no default.cfg, so the one in the base directory has to satisfy the restart.
    Cvar_Set("fs_game", "mymod");
    FS_Restart();
    EXPECT_EQ(ReadWhole("modfile.txt"), "mod");
    EXPECT_EQ(ReadWhole("default.cfg"), "// defaults\n");
    EXPECT_STREQ(FS_GetCurrentGameDir(false), "mymod");
    // A new mod runs its own configuration; a restart on the same one does not.
    EXPECT_EQ(ExecutedBuffer(), "couldn't exec zarvio_sp.cfg\n");
    FS_Restart();
    EXPECT_EQ(ExecutedBuffer(), "");
}

TEST_F(PacksTest, RestartWithoutDefaultCfgRestoresThePreviousRootsAndDrops) {
    Start();
    // No default.cfg lies under this directory, so a restart on these roots cannot succeed and has
    // to bring back the ones that worked before, the variables included.
    std::string empty = root + "/empty";
    Cvar_Set("fs_basepath", empty.c_str());
    Cvar_Set("fs_homepath", empty.c_str());
    Cvar_Set("fs_cdpath", "");
    Cvar_Set("fs_game", "nomod");
    EXPECT_EQ(CatchDrop(FS_Restart), "Invalid game folder");
    EXPECT_STREQ(Cvar_VariableString("fs_basepath"), base.c_str());
    EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
    EXPECT_EQ(ReadWhole("default.cfg"), "// defaults\n");
    EXPECT_STREQ(FS_GetCurrentGameDir(true), "");
    EXPECT_STREQ(FS_GetCurrentGameDir(false), "base");
}

TEST_F(PacksTest, MissingDefaultCfgAtTheFirstStartEndsTheProcess) {
    unlink(Base("default.cfg").c_str());
    // The start runs in a child process, so its exit code 3 can be checked without ending the
    // tests. EXPECT_EXIT matches the message against stderr, which is why printing is sent there
    // first.
    EXPECT_EXIT(
        {
            PrintToStderr();
            Start();
        },
        testing::ExitedWithCode(3), "Couldn't load default.cfg");
}

TEST_F(PacksTest, EmptyDefaultCfgCountsAsMissing) {
    WriteHostFile(Base("default.cfg"), "");
    EXPECT_EXIT(
        {
            PrintToStderr();
            Start();
        },
        testing::ExitedWithCode(3), "Couldn't load default.cfg");
}

TEST_F(PacksTest, UnreadablePackIsLeftOutSilently) {
    WriteHostFile(Base("junk.pk3"), "this is not a zip archive");
    FsMakeZip(Base("good.pk3"), {{"x.txt", "good"}});
    Start();
    EXPECT_EQ(FindPack("junk"), nullptr);
    EXPECT_EQ(ReadWhole("x.txt"), "good");
    EXPECT_EQ(fs_packFiles, 1);
}

TEST_F(PacksTest, MemberOfTwoGigabytesOrMoreIsLeftOut) {
    std::string pack = Base("pak0.pk3");
    FsMakeZip(pack, {{"huge.bin", "small in truth"}, {"fine.txt", "fine"}}, "store");
    // The central directory claims 2^31 bytes for the first member.
    PatchDirectoryRecord(pack, 0, 24, 4, 0x80000000u);
    // 2^31 is one more than an int can hold, and file lengths are returned as int, where a
    // negative value means a failed open. Only the member with that size is dropped; its neighbour
    // in the pack stays.
    Start();
    EXPECT_EQ(FS_FileIsInPAK("huge.bin"), -1);
    EXPECT_EQ(ReadWhole("huge.bin"), "<missing>");
    EXPECT_EQ(ReadWhole("fine.txt"), "fine");
}

// Sizes in the central directory that the member's bytes cannot hold would
// have the whole-file read allocate them (and end the process on a size the
// zone refuses): such members are left out, the rest of the pack stays.
TEST_F(PacksTest, MemberWithImpossibleSizeIsLeftOut) {
    struct Case {
        const char *method;
        unsigned int compressed;  // 0: keep the real size
        unsigned int uncompressed;
    };
    // These values fit in an int, so the limit at 2^31 does not catch them. Deflate expands data
    // at most about 1032 times, far short of the second claim for 14 bytes of text. The third case
    // gives both sizes the same value, as a stored member should have, which leaves the pack's end
    // as the thing to check against.
    const Case cases[] = {
        {"store", 0, 0x7fffffff},           // stored, claims more than its data
        {"deflate", 0, 0x7ffffffe},         // deflated, beyond deflate's ratio
        {"store", 0x7ffffffe, 0x7ffffffe},  // data claimed past the pack's end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.compressed) + " " + std::to_string(c.uncompressed));
        std::string pack = Base("pak0.pk3");
        FsMakeZip(pack, {{"forged.bin", "small in truth"}, {"fine.txt", "fine"}}, c.method);
        if (c.compressed)
            PatchDirectoryRecord(pack, 0, 20, 4, c.compressed);
        PatchDirectoryRecord(pack, 0, 24, 4, c.uncompressed);
        Start();
        EXPECT_EQ(FS_FileIsInPAK("forged.bin"), -1);
        EXPECT_EQ(ReadWhole("forged.bin"), "<missing>");
        EXPECT_EQ(ReadWhole("fine.txt"), "fine");
        FS_Shutdown();
    }
}

// The pack is read through a window of its own, and minizip walks a
// directory record's extra field in steps of four bytes: a record whose extra
// field claims to run 65,535 bytes past the pack's end has every read of it
// come back short. Both members still list and read, also when two handles
// of one member share the pack.
TEST_F(PacksTest, RecordWithAnExtraFieldPastThePackEndStillReads) {
    std::string pack = Base("pak0.pk3");
    FsMakeZip(pack, {{"first.txt", "first member"}, {"second.txt", "second member"}}, "store");
    // Directory records are found one after another by their stated lengths, so a false length in
    // the first would hide the second. Behind the last record there is no other to lose.
    PatchDirectoryRecord(pack, 1, 30, 2, 0xffff);  // the second record's extra field length
    Start();
    ASSERT_NE(FindPack("pak0"), nullptr);
    EXPECT_EQ(FindPack("pak0")->numEntries, 2);
    EXPECT_EQ(ReadWhole("second.txt"), "second member");
    fileHandle_t shared, own;
    ASSERT_EQ(FS_FOpenFileRead("first.txt", &shared, 0), 12);
    ASSERT_EQ(FS_FOpenFileRead("first.txt", &own, 1), 12);
    EXPECT_EQ(ReadSome(shared, 6), "first ");
    EXPECT_EQ(ReadSome(own, 12), "first member");
    EXPECT_EQ(ReadSome(shared, 12), "member");
    FS_FCloseFile(shared);
    FS_FCloseFile(own);
}
