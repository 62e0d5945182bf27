// System services: the joined command line, the clock and the test clock,
// the platform's event queue, printing, directory listings, "mkdir", path
// comparison, the home, install and binary paths, and the exits. Fixture:
// scratch directories made in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "platform/amigaos/sys_unix_probe.h"

namespace {

// --- Command line ----------------------------------------------------------------

std::string JoinArguments(std::vector<std::string> args) {
    // These are pointers into args and program, so both must outlive the call that reads them.
    // args is taken by value, which gives the vector writable strings of its own.
    std::vector<char *> argv;
    // Stands for argv[0], which the joined line leaves out: with no further arguments the first
    // case expects an empty line.
    std::string program = "zarvik";
    argv.push_back(program.data());
    for (std::string &arg : args)
        argv.push_back(arg.data());
    char line[MAX_STRING_CHARS];
    Sys_BuildCommandLine(static_cast<int>(argv.size()), argv.data(), line, sizeof(line));
    return line;
}

TEST(SysCommandLine, JoinsArgumentsEachFollowedByABlank) {
    struct Case {
        std::vector<std::string> args;
        const char *line;
    };
    // An argument that holds a blank is quoted, so "my file" stays one word. An empty argument
    // gets no quotes and leaves just its following blank.
    const Case cases[] = {
        {{}, ""},
        {{"+set", "developer"}, "+set developer "},
        {{"+exec", "my file"}, "+exec \"my file\" "},
        {{"+set", "name", " lead", "trail "}, "+set name \" lead\" \"trail \" "},
        {{""}, " "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JoinArguments(c.args), c.line);
}

// The blank after each argument counts too: 1022 letters and one blank make 1023 characters, and
// the terminator takes the last place. In the fatal case the first argument already fills 1001,
// and 30 more would need 1031.
TEST(SysCommandLine, ALineThatDoesNotFitIsFatal) {
    // 1023 characters fit the 1024-character line; one more does not.
    EXPECT_EQ(JoinArguments({std::string(1022, 'a')}).size(), 1023u);
    // The death test matches what the child writes to stderr, while the message goes to stdout, so
    // stdout is pointed at stderr. The flush comes first, so that text still buffered is not
    // carried into the matched output.
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            JoinArguments({std::string(1000, 'a'), std::string(30, 'b')});
        },
        ::testing::ExitedWithCode(3), "Y_strcat: cannot append");
}

// --- Clock -----------------------------------------------------------------------

TEST(SysClock, FirstReadingLiesWithinTheFirstSecond) {
    // A fresh process, so that this is the clock's very first reading.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit status carries the verdict, and the line on stderr shows both readings if the test
    // fails. The first reading stays below 1000 because the clock counts from the whole second in
    // which it is first read.
    EXPECT_EXIT(
        {
            int first = Sys_Milliseconds();
            int second = Sys_Milliseconds();
            fprintf(stderr, "first %d second %d\n", first, second);
            exit(first >= 0 && first < 1000 && second >= first && second < first + 1000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Scripted monotonic readings: seconds and milliseconds, one pair a call.
const long long monotonicReadings[][2] = {{0, 5}, {0, 999}, {1, 0}, {2147483, 647}, {2147484, 0}, {4294968, 0}};
// The result expected for each row above: 2147483 s and 647 ms is 2147483647, the largest int, and
// 4294968 s is 4294968000 ms, which less 2^32 (4294967296) leaves 704.
const int wrappedReadings[] = {5, 999, 1000, 2147483647, -2147483296, 704};
// The next row to hand out. Nothing checks it against the table's end, so Sys_Milliseconds must
// read the clock once a call: six calls use up the six rows.
int monotonicCalls;
int ScriptedMonotonic(clockid_t, timespec *reading) {
    reading->tv_sec = monotonicReadings[monotonicCalls][0];
    reading->tv_nsec = monotonicReadings[monotonicCalls][1] * 1000000;
    monotonicCalls++;
    return 0;
}

// A clock that starts at 0 seconds (just after boot) still counts from there; past 2^31 ms the reading wraps to
// negative values, and at 2^32 ms back to 0 (hand computation: 2147484000 - 2^32 = -2147483296).
TEST(SysClock, CountsFromAZeroBaseAndWrapsModulo2To32) {
    // The clock keeps the base of its first reading for the rest of the process. Only a fresh
    // process can take that base from the scripted table, and the replaced reader ends with the
    // child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sys_monotonicRead = ScriptedMonotonic;
            for (int want : wrappedReadings) {
                int got = Sys_Milliseconds();
                if (got != want) {
                    // The counter has already moved on when this prints, so the first reading is
                    // reported as number 1.
                    fprintf(stderr, "reading %d: %d, not %d\n", monotonicCalls, got, want);
                    exit(1);
                }
            }
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// What FixedClock returns. The clock test and the event tests share it, so each sets it before
// relying on it.
int fixedTime;
int FixedClock() { return fixedTime; }

TEST(SysClock, ATestClockReplacesTheWallClockUntilReset) {
    int wall = Sys_Milliseconds();
    // 5,000 seconds ahead is further than the test can run, so a later reading below this value
    // can only come from the wall clock.
    fixedTime = wall + 5000000;
    Sys_SetMillisecondsSource(FixedClock);
    EXPECT_EQ(Sys_Milliseconds(), wall + 5000000);
    Sys_SetMillisecondsSource(nullptr);
    int after = Sys_Milliseconds();
    EXPECT_GE(after, wall);
    EXPECT_LT(after, wall + 5000000);
}

// --- Event queue -----------------------------------------------------------------

class SysEventTest : public ::testing::Test {
protected:
    // The event queue belongs to the process, so events left by an earlier test are taken out
    // until an empty one comes back. Each test then starts from an empty queue and a clock
    // standing at 4242.
    void SetUp() override {
        fixedTime = 4242;
        Sys_SetMillisecondsSource(FixedClock);
        while (Sys_GetEvent().evType != SE_NONE) {
        }
    }
    // Without this, tests that run later in the same process would go on reading the fixed clock.
    void TearDown() override { Sys_SetMillisecondsSource(nullptr); }
};

// The redirect takes a plain function pointer, which cannot capture a local, so the text is
// gathered here. It is appended because the callback may be called more than once.
std::string printed;
void KeepPrinted(char *buffer) { printed += buffer; }

TEST_F(SysEventTest, AFullQueueDropsTheOldestEventWithOneLine) {
    printed.clear();
    char buffer[256];
    Com_BeginRedirect(buffer, sizeof(buffer), KeepPrinted);
    // Event i carries the value i and the time 100 + i. One event more than the queue holds pushes
    // out event 0, so 1 to MAX_QUED_EVENTS must come back in order.
    for (int i = 0; i < MAX_QUED_EVENTS + 1; i++)
        Sys_QueEvent(100 + i, SE_KEY, i, 1, 0, nullptr);
    Com_EndRedirect();
    // Checked after the redirect has ended, when the buffered text has been handed to KeepPrinted.
    EXPECT_EQ(printed, "Sys_QueEvent: overflow\n");

    for (int i = 1; i <= MAX_QUED_EVENTS; i++) {
        sysEvent_t ev = Sys_GetEvent();
        ASSERT_EQ(ev.evType, SE_KEY);
        ASSERT_EQ(ev.evValue, i);
        ASSERT_EQ(ev.evTime, 100 + i);
    }
    EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);
}

TEST_F(SysEventTest, EventsKeepTheirFieldsAndTimeZeroMeansNow) {
    // The queue hands on the pointer itself, not a copy. Whoever takes the event owns the block,
    // so the test frees it through evPtr.
    char *block = static_cast<char *>(Z_Malloc(6, TAG_EVENT));
    strcpy(block, "+map");
    // A time of 0 is replaced by the clock's 4242, while the 77 of the next event is kept as
    // given.
    Sys_QueEvent(0, SE_CONSOLE, 3, 4, 6, block);
    Sys_QueEvent(77, SE_MOUSE, -5, 9, 0, nullptr);

    sysEvent_t first = Sys_GetEvent();
    EXPECT_EQ(first.evTime, 4242);
    EXPECT_EQ(first.evType, SE_CONSOLE);
    EXPECT_EQ(first.evValue, 3);
    EXPECT_EQ(first.evValue2, 4);
    EXPECT_EQ(first.evPtrLength, 6);
    EXPECT_EQ(first.evPtr, block);
    Z_Free(first.evPtr);

    sysEvent_t second = Sys_GetEvent();
    EXPECT_EQ(second.evTime, 77);
    EXPECT_EQ(second.evType, SE_MOUSE);
    EXPECT_EQ(second.evValue, -5);
    EXPECT_EQ(second.evValue2, 9);
    EXPECT_EQ(second.evPtr, nullptr);
}

TEST_F(SysEventTest, AnEmptyQueueGivesAnEmptyEventStampedNow) {
    // Differs from the 4242 of SetUp, so the stamp must come from the clock at the time of the
    // call.
    fixedTime = 999;
    for (int i = 0; i < 2; i++) {
        sysEvent_t ev = Sys_GetEvent();
        EXPECT_EQ(ev.evTime, 999);
        EXPECT_EQ(ev.evType, SE_NONE);
        EXPECT_EQ(ev.evValue, 0);
        EXPECT_EQ(ev.evValue2, 0);
        EXPECT_EQ(ev.evPtrLength, 0);
        EXPECT_EQ(ev.evPtr, nullptr);
    }
    // Taking from the empty queue left it consistent.
    Sys_QueEvent(5, SE_CHAR, 'a', 0, 0, nullptr);
    EXPECT_EQ(Sys_GetEvent().evValue, 'a');
    EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);
}

// --- Console output --------------------------------------------------------------

TEST(SysPrint, StripsTheNotifyPrefixTheStarAndColours) {
    struct Case {
        const char *text;
        const char *written;
    };
    // The prefix is taken off first, then one star, both only at the start and the prefix only in
    // lower case. So a star in front shields the prefix, and the second of two stars stays. A
    // caret followed by a letter or by the end of the text is no colour code and is written as it
    // is.
    const Case cases[] = {
        {"[skipnotify]*^1Hello^7 world\n", "Hello world\n"},
        {"^^12word^7\n", "word\n"},  // removing ^1 forms ^2, which goes too
        {"*[skipnotify]text", "[skipnotify]text"},
        {"[SKIPNOTIFY]text", "[SKIPNOTIFY]text"},
        {"**twice", "*twice"},
        {"a^b^", "a^b^"},
        {"", ""},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        Sys_Print(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written) << "text: " << c.text;
    }
}

TEST(SysPrint, CutsLongTextAt4095Characters) {
    std::string text(5000, 'y');
    testing::internal::CaptureStdout();
    Sys_Print(text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text.substr(0, 4095));
}

// --- Directory listings ----------------------------------------------------------

// A temporary tree:
//   a.pk3  B.PK3  readme.txt  x.pk3/  sub/inner.pk3  sub/deeper/z.txt  empty/
class SysListFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zarvik_list_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Parents come before their children, since mkdir makes one level at a time. The directory
        // x.pk3 has a file's extension, to show that the listing goes by the kind of entry as well
        // as by the name.
        for (const char *dir : {"x.pk3", "sub", "sub/deeper", "empty"})
            ASSERT_EQ(mkdir((root + "/" + dir).c_str(), 0700), 0);
        for (const char *file : {"a.pk3", "B.PK3", "readme.txt", "sub/inner.pk3", "sub/deeper/z.txt"}) {
            FILE *f = fopen((root + "/" + file).c_str(), "w");
            ASSERT_NE(f, nullptr);
            fclose(f);
        }
    }
    void TearDown() override { std::system(("rm -rf " + root).c_str()); }

    // The names of a list, sorted (the system gives them in no set order);
    // checks that the count matches and frees the list.
    static std::vector<std::string> SortedNames(char **list, int count) {
        // The names are copied into strings before the list is freed. A null list counts as no
        // names and is still passed to Sys_FreeFileList, which must accept it.
        std::vector<std::string> names;
        if (list)
            for (char **name = list; *name; name++)
                names.emplace_back(*name);
        EXPECT_EQ(static_cast<int>(names.size()), count);
        Sys_FreeFileList(list);
        std::sort(names.begin(), names.end());
        return names;
    }

    // dir is appended to root as it stands, so "" means the root itself and other values begin
    // with a slash.
    std::vector<std::string> List(const char *dir, const char *extension, const char *filter, int wantsubs) {
        // No list has -1 names, so a call that fails to set the count is caught.
        int count = -1;
        char **list = Sys_ListFiles((root + dir).c_str(), extension, filter, &count, wantsubs);
        return SortedNames(list, count);
    }

    std::string root;
};

using Names = std::vector<std::string>;

TEST_F(SysListFilesTest, ExtensionModeListsFilesOfOneDirectory) {
    // Capitals sort before small letters, so B.PK3 comes first. Extensions match in either case,
    // and the directory x.pk3 is left out.
    EXPECT_EQ(List("", ".pk3", nullptr, 0), (Names{"B.PK3", "a.pk3"}));
    EXPECT_EQ(List("", ".PK3", nullptr, 0), (Names{"B.PK3", "a.pk3"}));
    EXPECT_EQ(List("", "", nullptr, 0), (Names{"B.PK3", "a.pk3", "readme.txt"}));
    EXPECT_EQ(List("", nullptr, nullptr, 0), (Names{"B.PK3", "a.pk3", "readme.txt"}));
    // The extension is compared with the end of the name and needs no dot. One longer than the
    // name simply does not match.
    EXPECT_EQ(List("", "me.txt", nullptr, 0), (Names{"readme.txt"}));
    EXPECT_EQ(List("", "longer than any name.txt", nullptr, 0), Names{});
    EXPECT_EQ(List("/sub", ".pk3", nullptr, 0), (Names{"inner.pk3"}));
}

// Either the extension "/" or the wantsubs flag selects directories. With the flag an extension
// still filters, which removes "." and ".." from the last list.
TEST_F(SysListFilesTest, DirectoryModeListsOnlyDirectoriesDotsIncluded) {
    const Names dirs = {".", "..", "empty", "sub", "x.pk3"};
    EXPECT_EQ(List("", "/", nullptr, 0), dirs);
    EXPECT_EQ(List("", "", nullptr, 1), dirs);
    EXPECT_EQ(List("", ".pk3", nullptr, 1), (Names{"x.pk3"}));
}

// A name is the path below the starting directory, a slash and the entry, so entries at the top
// begin with a slash. That is why "/a*" finds a.pk3, and why "sub*" lists what lies in sub but not
// "/sub" itself.
TEST_F(SysListFilesTest, FilterModeWalksTheTreeWithRelativeNames) {
    // A filter matches a name's beginning, so the directory x.pk3 brings its
    // "." and ".." entries along.
    EXPECT_EQ(List("", nullptr, "*.pk3", 0),
              (Names{"/B.PK3", "/a.pk3", "/x.pk3", "sub/inner.pk3", "x.pk3/.", "x.pk3/.."}));
    EXPECT_EQ(List("", nullptr, "/a*", 0), (Names{"/a.pk3"}));
    // Extension and directory flag do not apply. Directories are candidates,
    // "." and ".." too, though the walk never enters them.
    EXPECT_EQ(List("", ".txt", "sub*", 1), (Names{"sub/.", "sub/..", "sub/deeper", "sub/deeper/.", "sub/deeper/..",
                                                  "sub/deeper/z.txt", "sub/inner.pk3"}));
    EXPECT_EQ(List("/empty", nullptr, "*", 0), (Names{"/.", "/.."}));
    EXPECT_EQ(List("", nullptr, "*.TXT", 0), (Names{"/readme.txt", "sub/deeper/z.txt"}));
    EXPECT_EQ(List("", nullptr, "*.nothing", 0), Names{});
}

TEST_F(SysListFilesTest, AnEntryWhosePathDoesNotFitIsSkippedNotCut) {
    // In a directory deep enough, the directory "n...n" fills a host path
    // exactly and the file "n...nzzz" would be cut to the directory's path.
    std::string dir = root;
    // The root has 23 characters and each step adds 201, so four steps give 827. The path is built
    // from several names because one file name may not be this long, and what is left of
    // MAX_OSPATH must fit in the last name.
    while (dir.size() < 800)
        dir += "/" + std::string(200, 'd');
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    // The directory, a slash and this name make MAX_OSPATH - 1 characters, which leaves room for
    // just the terminator.
    std::string fits(MAX_OSPATH - 2 - dir.size(), 'n');
    ASSERT_EQ(mkdir((dir + "/" + fits).c_str(), 0700), 0);
    FILE *f = fopen((dir + "/" + fits + "zzz").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    int count = -1;
    // Cut to size, the file's path would name the directory beside it, and the file would show up
    // here as a second directory. The file listing below finds nothing, because the only file is
    // skipped.
    char **dirs = Sys_ListFiles(dir.c_str(), "/", nullptr, &count, 0);
    EXPECT_EQ(SortedNames(dirs, count), (Names{".", "..", fits}));
    EXPECT_EQ(Sys_ListFiles(dir.c_str(), "", nullptr, &count, 0), nullptr);
    EXPECT_EQ(count, 0);
}

// A missing directory gives the same answer as an empty one, so callers cannot tell them apart by
// the result.
TEST_F(SysListFilesTest, NothingToListGivesNullAndZero) {
    for (const char *dir : {"/empty", "/missing"}) {
        SCOPED_TRACE(dir);
        // The cast gives both entries the type const char *, without which the list's type could
        // not be deduced.
        for (const char *filter : {static_cast<const char *>(nullptr), "*.pk3"}) {
            int count = -1;
            EXPECT_EQ(Sys_ListFiles((root + dir).c_str(), "", filter, &count, 0), nullptr);
            EXPECT_EQ(count, 0);
        }
    }
    Sys_FreeFileList(nullptr);
}

TEST_F(SysListFilesTest, MkdirCreatesAndAcceptsExistingDirectories) {
    std::string made = root + "/made";
    EXPECT_TRUE(Sys_Mkdir(made.c_str()));
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0750u & ~static_cast<unsigned>(umask(umask(0))));
    // A directory that is already there counts as success, but a missing parent is not created and
    // makes the call fail.
    EXPECT_TRUE(Sys_Mkdir(made.c_str()));
    EXPECT_FALSE(Sys_Mkdir((root + "/missing/child").c_str()));
}

// Both paths are resolved before they are compared, so ".." and "." drop out. A path that does not
// exist cannot be resolved, and even two equal strings then compare as different.
TEST_F(SysListFilesTest, PathCmpComparesResolvedPathsIgnoringCase) {
    EXPECT_TRUE(Sys_PathCmp((root + "/sub").c_str(), (root + "/sub/deeper/..").c_str()));
    EXPECT_TRUE(Sys_PathCmp((root + "/a.pk3").c_str(), (root + "/./a.pk3").c_str()));
    EXPECT_TRUE(Sys_PathCmp((root + "/a.pk3").c_str(), (root + "/B.PK3").c_str()) == 0);
    EXPECT_FALSE(Sys_PathCmp((root + "/missing").c_str(), (root + "/missing").c_str()));
}

// --- Paths -----------------------------------------------------------------------

TEST(SysPaths, HomePathWaitsForComHomepathThenStaysFixed) {
    // Fresh processes: the home path is built once per run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *homepath;
        const char *expected;
    };
    // An empty com_homepath falls back to a built-in folder name. Otherwise its value is used with
    // a dot in front.
    const Case cases[] = {
        {"", "/Games/Engine/.zarvio"},
        {"mygame", "/Games/Engine/.mygame"},
    };
    for (const Case &c : cases) {
        // Asking before com_homepath exists gives an empty path and does not fix it. The first
        // call after that builds the path, and the later change of the variable must leave it
        // alone, so the output holds the same path twice.
        EXPECT_EXIT(
            {
                Sys_SetDefaultInstallPath("/Games/Engine");
                bool emptyBefore = Sys_DefaultHomePath()[0] == '\0';
                Cvar_Get("com_homepath", c.homepath, 0);
                std::string built = Sys_DefaultHomePath();
                Cvar_Set("com_homepath", "changed");
                std::string kept = Sys_DefaultHomePath();
                fprintf(stderr, "%d [%s] [%s]\n", emptyBefore, built.c_str(), kept.c_str());
                exit(0);
            },
            ::testing::ExitedWithCode(0), std::string("^1 \\[") + c.expected + "\\] \\[" + c.expected + "\\]\n$");
    }
}

TEST(SysPaths, InstallPathFallsBackToTheCurrentDirectory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fallback shows only while no install path has been set, and the path set here stays in
    // the child.
    EXPECT_EXIT(
        {
            bool fallback = !strcmp(Sys_DefaultInstallPath(), Sys_Cwd()) && Sys_Cwd()[0] == '/';
            Sys_SetDefaultInstallPath("/Games/Engine");
            exit(fallback && !strcmp(Sys_DefaultInstallPath(), "/Games/Engine") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SysPaths, BinaryPathIsTheProgramsDirectory) {
    // The argument has no effect: the path is expected to follow the running executable, which the
    // test looks up by itself.
    Sys_SetBinaryPath("ignored");
    char exe[4096];
    // readlink does not terminate what it writes, so one byte is held back for the terminator set
    // below. Cutting at the last slash then leaves the directory without a trailing slash.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    *strrchr(exe, '/') = '\0';
    EXPECT_STREQ(Sys_BinaryPath(), exe);
    EXPECT_STREQ(Sys_DefaultAppPath(), exe);
}

// --- Exits -----------------------------------------------------------------------

TEST(SysExit, ErrorPrintsAtMost1023CharactersAndExitsWith3) {
    std::string text(2000, 'x');
    // The pattern is anchored at both ends, so the child must print exactly 1023 of the 2000
    // characters and nothing else. Stdout is sent to stderr, where the death test looks.
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Sys_Error("%s", text.c_str());
        },
        ::testing::ExitedWithCode(3), "^x{1023}$");
}

TEST(SysExit, QuitExitsWith0) {
    // Both calls end the process, so each runs in a child. Sys_Exit passes its argument on as the
    // exit status.
    EXPECT_EXIT(Sys_Quit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(Sys_Exit(6), ::testing::ExitedWithCode(6), "");
}

}  // namespace
