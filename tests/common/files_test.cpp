// Open-file slots and file I/O: whole-file reads, missing and empty files,
// refused paths, the search order of home, base and mod, the 64-slot limit,
// handle checks, seeks, writes under the home path, forbidden files, appends,
// reads, moves and renames from the roots, copies, files written whole and
// moved into place (each step failed under a file-size limit), the console
// log and the recursive directory removal. Fixture: the scratch tree of game directories of
// tests/common/support/fs_fixture.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "tests/common/support/command_support.h"
#include "tests/common/support/fs_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Each use also checks what FS_ReadFile promises: a failure leaves a null buffer, and a success
// puts a zero byte behind the data. Missing and empty files both give "" here, so the caller tells
// them apart by the length, -1 or 0.
std::string ReadWhole(const char *name, int *length) {
    void *buffer = nullptr;
    *length = FS_ReadFile(name, &buffer);
    if (*length < 0) {
        EXPECT_EQ(buffer, nullptr);
        return "";
    }
    std::string data(static_cast<char *>(buffer), *length);
    EXPECT_EQ(static_cast<char *>(buffer)[*length], '\0');
    FS_FreeFile(buffer);
    return data;
}

// The lowest free handle, which shows whether earlier handles were closed.
fileHandle_t NextFreeHandle() {
    // Handles are given out lowest first, so a result of 1 means that nothing is still open. The
    // number returned is already closed again, and an empty probe.txt stays behind in the home
    // game directory.
    fileHandle_t f = FS_FOpenFileWrite("probe.txt");
    FS_FCloseFile(f);
    return f;
}

}  // namespace

using FilesTest = FileSystemTest;

TEST_F(FilesTest, ReadFileGivesTheBytesAndAZeroBehindThem) {
    // The explicit length of 7 keeps the bytes after the zero at index 4, where a conversion from
    // a plain literal would stop.
    WriteHostFile(Base("maps/x.bsp"), std::string("IBSP\0\1\2", 7));
    Start();
    int length;
    EXPECT_EQ(ReadWhole("maps/x.bsp", &length), std::string("IBSP\0\1\2", 7));
    EXPECT_EQ(length, 7);
}

TEST_F(FilesTest, MissingFileIsMinusOneAndANullBuffer) {
    Start();
    int length;
    ReadWhole("maps/none.bsp", &length);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(FS_ReadFile("maps/none.bsp", nullptr), -1);
}

TEST_F(FilesTest, EmptyFileReadsAsLengthZeroWithOneZeroByte) {
    WriteHostFile(Base("empty.txt"), "");
    Start();
    int length;
    ReadWhole("empty.txt", &length);
    EXPECT_EQ(length, 0);
}

TEST_F(FilesTest, LeadingSeparatorIsIgnoredAndClimbingOutIsRefused) {
    WriteHostFile(Base("maps/x.bsp"), "data");
    // This is the file "../x" leads to, so that open fails because the path is refused, not
    // because nothing is there. The 99 below shows that the failed open itself sets the handle to
    // 0.
    WriteHostFile(base + "/x", "outside");
    Start();
    fileHandle_t f;
    EXPECT_EQ(FS_FOpenFileRead("/maps/x.bsp", &f, 0), 4);
    EXPECT_NE(f, 0);
    FS_FCloseFile(f);
    EXPECT_EQ(FS_FOpenFileRead("\\maps/x.bsp", &f, 0), 4);
    FS_FCloseFile(f);
    for (const char *bad : {"maps/../x", "../x", "maps::x"}) {
        f = 99;
        EXPECT_EQ(FS_FOpenFileRead(bad, &f, 0), -1) << bad;
        EXPECT_EQ(f, 0) << bad;
    }
}

TEST_F(FilesTest, DirectoryIsNotAFile) {
    WriteHostFile(Base("maps/x.bsp"), "data");
    Start();
    // On Linux, fopen for reading succeeds on a directory, so an open that worked is not yet proof
    // of a file.
    EXPECT_EQ(FS_ReadFile("maps", nullptr), -1);
}

TEST_F(FilesTest, LengthProbeLeavesNoHandleOpen) {
    WriteHostFile(Base("a.txt"), "abc");
    Start();
    EXPECT_EQ(FS_ReadFile("a.txt", nullptr), 3);
    int length;
    ReadWhole("a.txt", &length);
    ReadWhole("missing.txt", &length);
    EXPECT_EQ(NextFreeHandle(), 1);
}

// x.txt lies in home and base, y.txt in the mod and base, and z.txt under the cd path alone, so
// each read settles one step of the order. The mod is chosen before Start(), which builds the
// search path.
TEST_F(FilesTest, HomeIsSearchedBeforeBaseAndTheModBeforeBoth) {
    WriteHostFile(Base("x.txt"), "base");
    WriteHostFile(Home("x.txt"), "home");
    WriteHostFile(Base("y.txt"), "base");
    WriteHostFile(base + "/mymod/y.txt", "mod");
    WriteHostFile(cd + "/base/z.txt", "cd");
    Cvar_Set("fs_game", "mymod");
    Start();
    int length;
    EXPECT_EQ(ReadWhole("x.txt", &length), "home");
    EXPECT_EQ(ReadWhole("y.txt", &length), "mod");
    EXPECT_EQ(ReadWhole("z.txt", &length), "cd");
}

TEST_F(FilesTest, SixtyFourthOpenListsTheOpenNamesAndDrops) {
    WriteHostFile(Base("a.txt"), "abc");
    Start();
    fileHandle_t handles[63];
    for (int i = 0; i < 63; i++) {
        ASSERT_EQ(FS_FOpenFileRead("a.txt", &handles[i], 0), 3);
        // Handle 0 stands for "no file", so 64 slots hold 63 open files, numbered 1 to 63.
        EXPECT_EQ(handles[i], i + 1);
    }
    testing::internal::CaptureStdout();
    fileHandle_t f;
    std::string message = CatchDrop([&] { FS_FOpenFileRead("a.txt", &f, 0); });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "FS_HandleForFile: none free");
    EXPECT_NE(printed.find("FS_HandleForFile: all handles taken:\n1. a.txt\n"), std::string::npos);
    EXPECT_NE(printed.find("\n63. a.txt\n"), std::string::npos);
    for (fileHandle_t h : handles)
        FS_FCloseFile(h);
}

TEST_F(FilesTest, HandleChecksAreDropErrors) {
    WriteHostFile(Base("a.txt"), "abc");
    Start();
    char buffer[4];
    // Valid handles end at 63, so 64 and -1 are out of range, while 5 and 7 are in range but have
    // no file. Handle 0 is the exception: a read or write on it gives 0 without an error.
    EXPECT_EQ(CatchDrop([&] { FS_Write("x", 1, 64); }), "FS_FileForHandle: out of range");
    EXPECT_EQ(CatchDrop([&] { FS_Read(buffer, 1, -1); }), "FS_FileForHandle: out of range");
    EXPECT_EQ(CatchDrop([&] { FS_Read(buffer, 1, 5); }), "FS_FileForHandle: NULL");
    EXPECT_EQ(CatchDrop([&] { FS_FCloseFile(5); }), "FS_FileForHandle: NULL");
    EXPECT_EQ(CatchDrop([&] { FS_Seek(7, 0, FS_SEEK_SET); }), "FS_FileForHandle: NULL");
    EXPECT_EQ(FS_Read(buffer, 1, 0), 0);
    EXPECT_EQ(FS_Write("x", 1, 0), 0);
}

TEST_F(FilesTest, SeekOnALooseFileUsesTheEngineOrigins) {
    WriteHostFile(Base("a.txt"), "0123456789");
    Start();
    fileHandle_t f;
    ASSERT_EQ(FS_FOpenFileRead("a.txt", &f, 1), 10);
    char c;
    // Reading moves the position too: the read at 4 leaves 5, plus 2 is 7, and one before the end
    // of 10 is 9, whose read leaves 10.
    EXPECT_EQ(FS_Seek(f, 4, FS_SEEK_SET), 0);
    FS_Read(&c, 1, f);
    EXPECT_EQ(c, '4');
    EXPECT_EQ(FS_Seek(f, 2, FS_SEEK_CUR), 0);
    FS_Read(&c, 1, f);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(FS_Seek(f, -1, FS_SEEK_END), 0);
    FS_Read(&c, 1, f);
    EXPECT_EQ(c, '9');
    EXPECT_EQ(FS_FTell(f), 10);
    FS_FCloseFile(f);
}

TEST_F(FilesTest, WriteFileGoesUnderTheHomeGameDirectory) {
    Start();
    EXPECT_TRUE(FS_WriteFile("saves/one.sav", "12345", 5));
    EXPECT_EQ(ReadHostFile(Home("saves/one.sav")), "12345");
    int length;
    EXPECT_EQ(ReadWhole("saves/one.sav", &length), "12345");
}

TEST_F(FilesTest, WriteFileReportsAFailedOpen) {
    Start();
    WriteHostFile(Home("taken/inside.txt"), "x");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FS_WriteFile("taken", "12345", 5));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to open taken\n"), std::string::npos);
}

TEST_F(FilesTest, AWriteTheDeviceRefusesReportsMinusOneAndNothingWritten) {
    Start();
    // /dev/full takes the open and refuses every write ("no space").
    MakeParentDirs(Home("full.dat"));
    ASSERT_EQ(symlink("/dev/full", Home("full.dat").c_str()), 0);
    fileHandle_t f = FS_FOpenFileWrite("full.dat");
    ASSERT_NE(f, 0);
    // More than the library buffers, so the write reaches the device.
    std::string data(100000, 'x');
    testing::internal::CaptureStdout();
    // The result counts what was written, here 0, while the printed line carries the -1 of the
    // failed write. The exact comparison below also shows that the message is printed once.
    int written = FS_Write(data.data(), static_cast<int>(data.size()), f);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(printed, "FS_Write: -1 bytes written\n");
    FS_FCloseFile(f);
}

TEST_F(FilesTest, WritesOutsideTheTreeAreRefusedWithAWarning) {
    Start();
    for (const char *bad : {"../escape.txt", "a/../../escape.txt", "c::x.txt"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(FS_FOpenFileWrite(bad, 1), 0) << bad;
        EXPECT_EQ(FS_FOpenFileAppend(bad), 0) << bad;
        EXPECT_FALSE(FS_WriteFile(bad, "x", 1)) << bad;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: refusing to create relative path"),
                  std::string::npos);
    }
    // Both "../escape.txt" and "a/../../escape.txt" would land here, directly under the home path
    // and outside its game directory.
    EXPECT_FALSE(HostFileExists(home + "/escape.txt"));
}

TEST_F(FilesTest, PathTooLongForItsBufferIsRefusedNotCut) {
    Start();
    // The name alone is too long for the buffer before any directory is put in front. Cut to fit,
    // it would lose ".txt" and create a file under another name, so the listing below must be
    // empty as well.
    std::string name(MAX_OSPATH, 'a');
    name += ".txt";
    testing::internal::CaptureStdout();
    EXPECT_EQ(FS_FOpenFileWrite(name.c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: path too long"), std::string::npos);
    EXPECT_EQ(RunCommand("ls '" + home + "/base'"), "");
}

using FilesDeathTest = FileSystemTest;

// The statement runs in a child process, so what it changes in memory is gone afterwards and many
// of these can follow one Start(). The text is a regular expression matched against stderr, hence
// the ".*" and the escaped brackets in some of the messages.
#define EXPECT_FATAL(statement, text) \
    EXPECT_EXIT(                      \
        {                             \
            PrintToStderr();          \
            statement;                \
        },                            \
        testing::ExitedWithCode(3), text)

TEST_F(FilesDeathTest, ProgramAndPackFilesAreNeverWritten) {
    Start();
    EXPECT_FATAL(FS_WriteFile("x.pk3", "x", 1),
                 "FS_FOpenFileWrite: Not allowed to manipulate '.*x.pk3' due to pk3 extension");
    EXPECT_FATAL(FS_FOpenFileWrite("game.SO", 0),
                 "FS_FOpenFileWrite: Not allowed to manipulate '.*game.SO' due to SO extension");
    EXPECT_FATAL(FS_FOpenFileAppend("x.pk3"), "FS_FOpenFileAppend: Not allowed");
    EXPECT_FATAL(FS_SV_FOpenFileWrite("base/x.pk3"), "FS_SV_FOpenFileWrite: Not allowed");
    EXPECT_FATAL(FS_DeleteUserGenFile("x.pk3"), "FS_HomeRemove: Not allowed");
    // In this call and the two renames below, the target name is what gets refused. No a.txt was
    // made here, so the refusal does not depend on finding a source.
    EXPECT_FATAL(FS_MoveUserGenFile("a.txt", "x.so"), "FS_MoveUserGenFile: Not allowed");
    EXPECT_FATAL(FS_Rename("a.txt", "x.pk3"), "FS_Rename: Not allowed");
    EXPECT_FATAL(FS_SV_Rename("a.txt", "x.pk3", 0), "FS_SV_Rename: Not allowed");
}

TEST_F(FilesDeathTest, MisuseIsFatal) {
    // This has to come before Start(): afterwards the same call would be an ordinary miss that
    // returns -1.
    EXPECT_FATAL(FS_ReadFile("a.txt", nullptr), "Filesystem call made without initialization");
    Start();
    fileHandle_t f;
    EXPECT_FATAL(FS_ReadFile("", nullptr), "FS_ReadFile with empty name");
    EXPECT_FATAL(FS_FreeFile(nullptr), "FS_FreeFile\\( NULL \\)");
    EXPECT_FATAL(FS_FOpenFileRead(nullptr, &f, 0), "NULL 'filename' parameter passed");
    EXPECT_FATAL(FS_FOpenFileRead("a", nullptr, 0), "NULL 'file' parameter passed");
    EXPECT_FATAL(FS_WriteFile("a", nullptr, 0), "FS_WriteFile: NULL parameter");
    EXPECT_FATAL(FS_FOpenFileByMode("a", &f, static_cast<fsMode_t>(4)), "FSH_FOpenFile: bad mode");
    WriteHostFile(Base("a.txt"), "abc");
    FS_FOpenFileRead("a.txt", &f, 0);
    // The handle was opened before the child process runs and is valid there, so the origin 3 is
    // the one thing wrong with this call.
    EXPECT_FATAL(FS_Seek(f, 0, 3), "Bad origin in FS_Seek");
    FS_FCloseFile(f);
}

TEST_F(FilesTest, AppendWithFlushReachesTheDiskAtEveryWrite) {
    Start();
    fileHandle_t synced, buffered;
    EXPECT_EQ(FS_FOpenFileByMode("sync.log", &synced, FS_APPEND_SYNC), 0);
    EXPECT_EQ(FS_FOpenFileByMode("plain.log", &buffered, FS_APPEND), 0);
    EXPECT_EQ(FS_Write("line one\n", 9, synced), 9);
    EXPECT_EQ(FS_Write("line one\n", 9, buffered), 9);
    // Both files are read while still open. Nine bytes fit in the stream's buffer, so the plain
    // append has nothing on disk until it is closed, whereas the other handle is flushed by the
    // write itself.
    EXPECT_EQ(ReadHostFile(Home("sync.log")), "line one\n");
    EXPECT_EQ(ReadHostFile(Home("plain.log")), "");
    FS_FCloseFile(synced);
    FS_FCloseFile(buffered);
    EXPECT_EQ(ReadHostFile(Home("plain.log")), "line one\n");

    fileHandle_t again;
    FS_FOpenFileByMode("sync.log", &again, FS_APPEND);
    FS_Printf(again, "%s %d\n", "line", 2);
    FS_FCloseFile(again);
    EXPECT_EQ(ReadHostFile(Home("sync.log")), "line one\nline 2\n");
}

TEST_F(FilesTest, ByModeReadRecordsTheLength) {
    WriteHostFile(Base("a.txt"), "abcdef");
    Start();
    fileHandle_t f;
    EXPECT_EQ(FS_FOpenFileByMode("a.txt", &f, FS_READ), 6);
    char buffer[8] = {};
    EXPECT_EQ(FS_Read(buffer, 8, f), 6);
    EXPECT_STREQ(buffer, "abcdef");
    FS_FCloseFile(f);
    EXPECT_EQ(FS_FOpenFileByMode("missing.txt", &f, FS_READ), -1);
    EXPECT_EQ(f, 0);
}

TEST_F(FilesTest, RootReadFindsAFileThatExistsOnlyUnderTheCdPath) {
    WriteHostFile(cd + "/mods/description.txt", "from the cd");
    WriteHostFile(base + "/other.txt", "from the base");
    Start();
    fileHandle_t f;
    EXPECT_EQ(FS_SV_FOpenFileRead("mods/description.txt", &f), 11);
    ASSERT_NE(f, 0);
    char buffer[12] = {};
    FS_Read(buffer, 11, f);
    EXPECT_STREQ(buffer, "from the cd");
    FS_FCloseFile(f);
    EXPECT_EQ(FS_SV_FOpenFileRead("other.txt", &f), 13);
    FS_FCloseFile(f);
    // A missing file gives length 0 here, not the -1 of FS_FOpenFileRead, so a caller has to look
    // at the handle to learn that nothing was opened.
    EXPECT_EQ(FS_SV_FOpenFileRead("nowhere.txt", &f), 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(NextFreeHandle(), 1);
}

TEST_F(FilesTest, MoveReplacesTheTargetAndKeepsItWhenTheMoveFails) {
    Start();
    FS_WriteFile("saves/current.sav", "new", 3);
    FS_WriteFile("saves/slot1.sav", "old", 3);
    EXPECT_TRUE(FS_MoveUserGenFile("saves/current.sav", "saves/slot1.sav"));
    EXPECT_EQ(ReadHostFile(Home("saves/slot1.sav")), "new");
    EXPECT_FALSE(HostFileExists(Home("saves/current.sav")));
    // The source was moved away above, so this move fails, and the target must survive it.
    // FS_DeleteUserGenFile below reports success as 0, unlike the move, which gives true.
    EXPECT_FALSE(FS_MoveUserGenFile("saves/current.sav", "saves/slot1.sav"));
    EXPECT_EQ(ReadHostFile(Home("saves/slot1.sav")), "new");
    EXPECT_EQ(FS_DeleteUserGenFile("saves/slot1.sav"), 0);
    EXPECT_FALSE(HostFileExists(Home("saves/slot1.sav")));
}

// A file written whole takes the target's place only when every step held:
// each write, the flush of what the stream still buffers, the close and the
// move. A failure at any of them leaves the old file and no temporary one.
TEST_F(FilesTest, ACommittedFileReplacesTheTargetOnlyWhenEveryStepHeld) {
    Start();
    const std::string data(10000, 'n');  // more than the stream buffers: some writes reach the disk early
    struct Case {
        const char *name;
        long limit;  // file-size limit in bytes while writing, -1 for none
        bool blockTarget;
        bool replaced;
    };
    // With a stream buffer of 4096 bytes, for example, 8192 of the 10,000 bytes go to disk at once
    // and 1808 wait. A limit of 9999 lets the first part through and stops the rest at the flush,
    // while a limit of 100 already fails in the first part.
    const Case cases[] = {
        {"every step holds", -1, false, true},
        {"nothing may be written", 0, false, false},
        {"an early write fails", 100, false, false},
        {"the last buffered bytes fail at the flush", 9999, false, false},
        {"the move fails (a folder holds the name)", -1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunCommand("rm -rf '" + Home("saves") + "'");
        if (c.blockTarget)
            WriteHostFile(Home("saves/slot.sav/x"), "kept");
        else
            WriteHostFile(Home("saves/slot.sav"), "old");
        fileHandle_t f = FS_FOpenFileWrite("saves/slot.tmp");
        ASSERT_NE(f, 0);
        bool committed;
        {
            testing::internal::CaptureStdout();
            // A file-size limit holds for the whole process, so the inner block confines it to the
            // write and the commit; the files are set up and checked outside it.
            FileSizeLimit limit(c.limit < 0 ? RLIM_INFINITY : c.limit);
            FS_Write(data.data(), static_cast<int>(data.size()), f);
            // The result of FS_Write is not looked at, so a write that failed earlier has to reach
            // the caller through FS_CommitFile, which also closes the handle.
            committed = FS_CommitFile(f, "saves/slot.tmp", "saves/slot.sav");
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(committed, c.replaced);
        EXPECT_FALSE(HostFileExists(Home("saves/slot.tmp")));
        if (c.blockTarget)
            EXPECT_EQ(ReadHostFile(Home("saves/slot.sav/x")), "kept");
        else
            EXPECT_EQ(ReadHostFile(Home("saves/slot.sav")), c.replaced ? data : "old");
        EXPECT_EQ(NextFreeHandle(), 1) << "the handle is free whatever failed";
        RunCommand("rm -rf '" + Home("saves") + "'");
    }
}

// The close writes out what the stream still holds: a close that fails is
// a whole-file write that failed.
TEST_F(FilesTest, WriteFileReportsAFailedClose) {
    Start();
    bool written;
    {
        // Five bytes fit in the stream's buffer, so the write itself appears to succeed, and the
        // limit of 2 is hit when the close writes them out.
        FileSizeLimit limit(2);
        written = FS_WriteFile("small.txt", "12345", 5);
    }
    EXPECT_FALSE(written);
}

TEST_F(FilesTest, RootRenameMovesAndKeepsTheSourceWhenNothingCanBeWritten) {
    Start();
    WriteHostFile(home + "/a.txt", "payload");
    FS_SV_Rename("a.txt", "b.txt", 1);
    EXPECT_EQ(ReadHostFile(home + "/b.txt"), "payload");
    EXPECT_FALSE(HostFileExists(home + "/a.txt"));
    // Without a source no target may appear. FS_SV_Rename takes names relative to the home path
    // itself, while FS_Rename below works inside the game directory.
    FS_SV_Rename("missing.txt", "c.txt", 1);
    EXPECT_FALSE(HostFileExists(home + "/c.txt"));
    WriteHostFile(Home("one.cfg"), "x");
    FS_Rename("one.cfg", "sub/two.cfg");
    EXPECT_FALSE(HostFileExists(Home("one.cfg")));
}

TEST_F(FilesTest, CopyFileCopiesAndCreatesTheTargetDirectories) {
    Start();
    WriteHostFile(root + "/src.bin", std::string("a\0b", 3));
    EXPECT_TRUE(FS_CopyFile((root + "/src.bin").c_str(), (root + "/deep/er/dst.bin").c_str(), 1));
    EXPECT_EQ(ReadHostFile(root + "/deep/er/dst.bin"), std::string("a\0b", 3));
    EXPECT_FALSE(FS_CopyFile((root + "/none.bin").c_str(), (root + "/x.bin").c_str(), 1));
}

TEST(FilesPaths, GamePathComparisonIgnoresCaseAndSeparatorForm) {
    struct {
        const char *a, *b;
        int equal;
    } cases[] = {
        {"maps/x.bsp", "MAPS\\X.BSP", 1},
        {"maps:x", "maps/x", 1},
        {"maps/x", "maps/x.bsp", 0},
        {"", "", 1},
        {"a", "b", 0},
        {"a/b", "a_b", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FS_FilenameCompare(c.a, c.b) == 0, c.equal == 1) << c.a << " " << c.b;
    EXPECT_EQ(FS_PathCmp("a/b", "A\\B"), 0);
    // By byte value "B" comes before "a" and the result would be -1; with case ignored it is 1.
    EXPECT_EQ(FS_PathCmp("B.pk3", "a.pk3"), 1);
    EXPECT_EQ(FS_PathCmp("a.pk3", "b.pk3"), -1);
    // "/" sorts before "_" once "\" and ":" count as "/".
    EXPECT_EQ(FS_PathCmp("a\\z", "a_z"), -1);
}

TEST(FilesPaths, ExtensionHelpers) {
    EXPECT_TRUE(FS_IsExt("demo.DM_40", ".dm_40", 10));
    // The last argument is the length of the name. With 8 the name ends at "demo.dm_", whose last
    // six characters, "mo.dm_", do not match the extension.
    EXPECT_FALSE(FS_IsExt("demo.dm_40", ".dm_40", 8));
    EXPECT_TRUE(FS_IsDemoExt("demo.dm_40", 10));
    EXPECT_FALSE(FS_IsDemoExt("demo.dm_26", 10));
    EXPECT_TRUE(FS_CheckDirTraversal("a/../b"));
    // ".." counts when it is a whole path component; here it just begins a file name.
    EXPECT_FALSE(FS_CheckDirTraversal("a/..b"));
    char path[] = "a\\b:c//d";
    // Both helpers edit the string in place, so they need arrays and not literals. This one swaps
    // separators one for one and leaves "//" as it is, while FS_ReplaceSeparators turns each run
    // into a single "/".
    FS_ConvertPath(path);
    EXPECT_STREQ(path, "a/b/c//d");
    char runs[] = "a\\\\b//\\c";
    FS_ReplaceSeparators(runs);
    EXPECT_STREQ(runs, "a/b/c");
}

TEST_F(FilesTest, ConsoleLogHoldsThePrintedLinesWithoutColourEscapes) {
    Start();
    Cvar_Get("logfile", "0", 0);
    Cvar_Set("logfile", "1");
    Com_StartLogFile();
    testing::internal::CaptureStdout();
    Com_Printf("^1red ^7and white\n");
    Com_Printf("plain %d\n", 2);
    testing::internal::GetCapturedStdout();
    Com_CloseLogFile();
    EXPECT_EQ(ReadHostFile(Home("yconsole.log")), "red and white\nplain 2\n");
    // Once closed, the log is not opened again (which would empty it).
    testing::internal::CaptureStdout();
    Com_Printf("after the close\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadHostFile(Home("yconsole.log")), "red and white\nplain 2\n");

    // With "logfile" 2 the log is unbuffered: every line is on disk at once.
    Cvar_Set("logfile", "2");
    // Opening the log again empties it, so the lines from the first part are gone and "first" is
    // all it holds. The file is read before the close, which would write out a buffered line as
    // well.
    Com_StartLogFile();
    testing::internal::CaptureStdout();
    Com_Printf("^3first\n");
    std::string onDisk = ReadHostFile(Home("yconsole.log"));
    testing::internal::GetCapturedStdout();
    Com_CloseLogFile();
    Cvar_Set("logfile", "0");
    EXPECT_EQ(onDisk, "first\n");
}

TEST_F(FilesTest, RecursiveRmdirEmptiesAndRemovesAHomeDirectory) {
    Start();
    WriteHostFile(Home("shots/a.tga"), "a");
    WriteHostFile(Home("shots/old/b.tga"), "b");
    EXPECT_NE(FS_HomeRmdir("shots", 0), 0);
    EXPECT_TRUE(HostFileExists(Home("shots/a.tga")));
    EXPECT_EQ(FS_HomeRmdir("shots", 1), 0);
    EXPECT_FALSE(HostFileExists(Home("shots")));
}

TEST_F(FilesDeathTest, RecursiveRmdirNeverDeletesAPack) {
    Start();
    WriteHostFile(Home("mods/x.pk3"), "pack");
    // A pack met during the walk ends the process instead of being skipped, because the removal
    // goes through FS_Remove, which checks the extension.
    EXPECT_FATAL(FS_HomeRmdir("mods", 1), "FS_Remove: Not allowed to manipulate '.*x.pk3' due to pk3 extension");
}
