// Cinematic playback: names and slots, failed opens, the frame clock, ends,
// holds and loops, resampling, the command cinematic with its key and "nextmap".
// Fixture: hand-built 16 x 16 videos and ffmpeg's 64 x 64 test video in the client's tree, a clock the test sets.
#include <cstring>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/client/support/cl_roq_fixture.h"
#include "tests/support/test_renderer.h"

namespace {

// Shared by the whole fixture: SetUp seeds it, RunAt is what moves it on, and TearDown brings the
// fixture's clock up to it. Between RunAt calls it stands still, so code that waits for time to
// pass needs ClRestoreClock first.
int testNow;
int TestClock() { return testNow; }

class CinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClFrame();                     // the renderer and the sound system have started
        testNow = Sys_Milliseconds();  // the test's clock goes on from the fixture's
        Sys_SetMillisecondsSource(TestClock);
    }
    void TearDown() override {
        // A slot counts as in use while its fileName is not empty. Files of such slots are closed
        // before the memset, which would otherwise wipe the table's record of them while they are
        // open.
        for (cinSlot_t &slot : cinTable)
            if (slot.fileName[0]) {
                CIN_CloseSlotFile(static_cast<int>(&slot - cinTable));
                slot.fileName[0] = 0;
            }
        // Ended videos leave state in slots that have no name, such as buf and numQuads, so the
        // whole table is cleared and not just the slots closed above.
        memset(cinTable, 0, sizeof(cinTable));
        ClRestoreClock();
        while (Sys_Milliseconds() < testNow)  // and the fixture's never goes back
            ClQuietClock();
        Cvar_Set("timescale", "1");
        for (const std::string &name : written)
            ClRemoveGameFile(name);
        // Only the cinematic state is undone here; a test that sets another state, such as
        // CONN_ACTIVE, has to put it back itself.
        if (cls.state == CONN_CINEMATIC)
            cls.state = CONN_DISCONNECTED;
    }
    // Remembers the path so that TearDown removes the file. A test may write one path several
    // times or remove it itself, so the removal can be asked for again when the file is already
    // gone.
    void Write(const std::string &gamePath, const std::string &bytes) {
        ClWriteGameFile(gamePath, bytes);
        written.push_back(gamePath);
    }
    // Static, so that the captureless lambdas given to ClCatchDrop can call it.
    static int Open(const std::string &name, int flags = 0, int x = 0, int y = 0, int w = 640, int h = 480) {
        return CIN_PlayCinematic(name.c_str(), x, y, w, h, flags, nullptr);
    }
    // Runs the slot at each of the times (milliseconds after now).
    static int RunAt(int handle, int msec) {
        // Steps add up: RunAt(handle, 0) followed by RunAt(handle, 1000) runs the slot at the
        // current time and again one second later. A step of 0 still runs the slot.
        testNow += msec;
        return CIN_RunCinematic(handle);
    }
    std::vector<std::string> written;
};

TEST_F(CinTest, NamesGetTheVideoFolderAndExtension) {
    struct Case {
        const char *name;
        const char *file;  // where the test puts it
        const char *full;
    };
    // A bare name gets both "video/" and ".roq"; a name that already has a folder gets only a
    // missing extension. A backslash counts as a folder separator too: "a\b.roq" keeps it in the
    // slot's name, yet the file is found at a/b.roq.
    const Case cases[] = {
        {"intro", "video/intro.roq", "video/intro.roq"},
        {"maps/x", "maps/x.roq", "maps/x.roq"},
        {"a\\b.roq", "a/b.roq", "a\\b.roq"},
        {"video/clip.roq", "video/clip.roq", "video/clip.roq"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.file, RoqShortVideo(2));
        int handle = Open(c.name);
        ASSERT_GE(handle, 0);
        EXPECT_STREQ(cinTable[handle].fileName, c.full);
        EXPECT_EQ(cinTable[handle].status, CIN_PLAYING);
    }
}

// An open slot is matched by its completed name, so "same" and "video/same.roq" give the same
// handle without touching the file. CIN_TAKEOVER skips that match and opens the file anew, which
// is why the file has to be written again before the last Open.
TEST_F(CinTest, TheSameNameFindsItsSlotUnlessItTakesOver) {
    Write("video/same.roq", RoqShortVideo(2));
    int first = Open("same", 0, 1, 2, 3, 4);
    ASSERT_GE(first, 0);
    ClRemoveGameFile("video/same.roq");  // a second open would now fail
    EXPECT_EQ(Open("same"), first);
    EXPECT_EQ(Open("video/same.roq"), first);
    EXPECT_EQ(cinTable[first].xpos, 1) << "the slot keeps its rectangle";
    Write("video/same.roq", RoqShortVideo(2));
    int takeover = Open("same", CIN_TAKEOVER);
    EXPECT_GE(takeover, 0);
    EXPECT_NE(takeover, first);
    EXPECT_EQ(cls.state, CONN_CINEMATIC);
}

// Handles are given out from 0 upwards, so the sixteen opens fill the table in order. One more
// distinct name finds neither its own slot nor a free one and raises a drop instead of returning
// -1.
TEST_F(CinTest, ASeventeenthSlotIsADrop) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
        Write(va("video/slot%d.roq", i), RoqShortVideo(1));
        ASSERT_EQ(Open(va("slot%d", i)), i);
    }
    Write("video/slot16.roq", RoqShortVideo(1));
    EXPECT_EQ(ClCatchDrop([] { Open("slot16"); }), "CIN_HandleForVideo: none free");
}

// A refused open returns -1 and leaves no slot named. A missing file and a file of no bytes both
// print "not found", while a wrong signature and a cut-off header are refused without a message.
TEST_F(CinTest, FilesThatAreNoVideoAreRefused) {
    struct Case {
        const char *name;
        std::string bytes;  // empty: no file
        std::string printed;
    };
    const Case cases[] = {
        {"missing", "", "^1ERROR: playCinematic: missing not found!\n"},
        {"empty", std::string(), "^1ERROR: playCinematic: empty not found!\n"},
        {"wrongid", RoqShortVideo(1).replace(0, 2, "\x85\x10"), ""},
        {"short", RoqShortVideo(1).substr(0, 15), ""},  // a signature and less than one chunk header
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both "missing" and "empty" have no bytes, so the name decides: only "empty" gets a file,
        // of length zero.
        if (!c.bytes.empty() || !strcmp(c.name, "empty"))
            Write(va("video/%s.roq", c.name), c.bytes);
        PrintCapture capture;
        EXPECT_EQ(Open(c.name), -1);
        EXPECT_EQ(capture.Text(), c.printed);
        for (const cinSlot_t &slot : cinTable)
            EXPECT_EQ(slot.fileName[0], 0) << "the slot is released";
    }
    // The prefix adds 6 characters and the extension 4, so the full name would be CIN_NAME_SIZE +
    // 2 characters long, even before its terminator.
    std::string tooLong(CIN_NAME_SIZE - 8, 'n');  // with "video/" and ".roq" it would not fit
    EXPECT_EQ(Open(tooLong), -1);
}

TEST_F(CinTest, VideosThatEndBeforeTheirFirstFrameFreeTheirSlots) {
    // Geometry and codebook only: the end of the file comes before a frame.
    Write("video/noframe.roq", RoqFile(30, {RoqInfo(16, 16), RoqFourColours()}));
    // Twice as many opens as there are slots: if an ended video kept its slot, the seventeenth
    // open would drop.
    for (int i = 0; i < 2 * MAX_VIDEO_HANDLES; i++) {
        SCOPED_TRACE(i);
        int handle = Open("noframe");
        ASSERT_GE(handle, 0);
        EXPECT_EQ(RunAt(handle, 0), CIN_PLAYING);
        // A video that ends without having shown a frame answers CIN_ENDED; one that showed frames
        // answers CIN_IDLE at its end.
        EXPECT_EQ(RunAt(handle, 1000), CIN_ENDED);
        EXPECT_EQ(cinTable[handle].fileName[0], 0);
    }
    // A slot used again takes its new rectangle and loop flag.
    Write("video/next.roq", RoqShortVideo(2));
    // Unlike a second open of a running video, which keeps the old rectangle, a new video in a
    // freed slot must not inherit anything from the one before.
    int handle = Open("next", CIN_REPEAT, 10, 20, 30, 40);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(cinTable[handle].xpos, 10);
    EXPECT_EQ(cinTable[handle].height, 40);
    EXPECT_EQ(cinTable[handle].looping, 1);
}

TEST_F(CinTest, TheClockAsksForFramesAtTheVideosRate) {
    std::string why;
    ASSERT_TRUE(ClMakeFfmpegVideo("video/test64.roq", 64, 64, 30, 1.5, 1, &why)) << why;
    int handle = Open("test64");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(RunAt(handle, 0), CIN_PLAYING);  // the geometry starts the clock
    // numQuads is -1 after an open or a restart, 0 once the first run has read the geometry, and
    // from then on the number of frames decoded.
    EXPECT_EQ(cinTable[handle].numQuads, 0);
    EXPECT_EQ(RunAt(handle, 1000), CIN_PLAYING);
    // 1000 ms at 30 frames a second is 30 frames.
    EXPECT_EQ(cinTable[handle].numQuads, 30);
    // A lower time scale puts the target behind the frames decoded: nothing
    // more is decoded until the clock catches up.
    Cvar_Set("timescale", "0.5");
    // The scale applies to the whole time since the start, not just to the new step: 1100 ms at
    // 0.5 is 550 ms, or 16 frames, fewer than the 30 already decoded.
    EXPECT_EQ(RunAt(handle, 100), CIN_PLAYING);
    EXPECT_EQ(cinTable[handle].numQuads, 30);
    Cvar_Set("timescale", "1");
    EXPECT_EQ(RunAt(handle, 100), CIN_PLAYING);
    // At full scale, 1200 ms since the start ask for 36 frames, so the six that are due are
    // decoded in this one run.
    EXPECT_EQ(cinTable[handle].numQuads, 36);
}

TEST_F(CinTest, TheEndHoldsLoopsOrShutsDown) {
    Write("video/three.roq", RoqShortVideo(3));
    struct Case {
        const char *name;
        int flags;
        int status;  // at the end of the file
        bool named;  // the slot is still in use
    };
    // Without flags the end frees the slot, CIN_HOLDLAST keeps it named and idle, and CIN_REPEAT
    // rewinds it within the same run, so the caller never sees an idle status.
    const Case cases[] = {
        {"plain", 0, CIN_IDLE, false},
        {"hold", CIN_HOLDLAST, CIN_IDLE, true},
        {"loop", CIN_REPEAT, CIN_PLAYING, true},  // started again and playing at once
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int handle = Open("three", c.flags);
        ASSERT_GE(handle, 0);
        RunAt(handle, 0);
        EXPECT_EQ(RunAt(handle, 1000), c.status);
        EXPECT_EQ(cinTable[handle].fileName[0] != 0, c.named);
        ASSERT_NE(cinTable[handle].buf, nullptr) << "the last frame stays";
        if (!(c.flags & CIN_REPEAT)) {
            EXPECT_EQ(cinTable[handle].numQuads, 3) << "the file's last chunk, a frame, is decoded";
        }
        if (c.flags & CIN_REPEAT) {
            EXPECT_EQ(cinTable[handle].numQuads, -1) << "started again";
            EXPECT_EQ(RunAt(handle, 0), CIN_PLAYING);
            EXPECT_EQ(cinTable[handle].numQuads, 0);
        }
        if (c.flags & CIN_HOLDLAST) {
            // A held video stays idle however often it is run afterwards.
            EXPECT_EQ(RunAt(handle, 1000), CIN_IDLE);
        }
        // In the plain case the slot has already been released by now, so this also covers
        // stopping a handle whose video is over.
        CIN_StopCinematic(handle);
        EXPECT_EQ(cinTable[handle].fileName[0], 0);
    }
}

// A video that ended frees its slot but leaves its frame behind; the next
// video in that slot shows nothing until its own first frame.
TEST_F(CinTest, AVideoInAFreedSlotDrawsNothingBeforeItsFirstFrame) {
    Write("video/three.roq", RoqShortVideo(3));
    Write("video/draw.roq", RoqShortVideo(2));
    const int first = Open("three");
    ASSERT_GE(first, 0);
    RunAt(first, 0);
    ASSERT_EQ(RunAt(first, 1000), CIN_IDLE);
    ASSERT_EQ(cinTable[first].fileName[0], 0);
    ASSERT_NE(cinTable[first].buf, nullptr);

    // Static because DrawStretchRaw takes a plain function, so the lambda cannot capture. It is
    // set to 0 separately since a static keeps its value if the test is repeated in one process.
    static int draws;
    draws = 0;
    rendererExports_t saved = re;
    re.DrawStretchRaw = [](int, int, int, int, int, int, const byte *, int, int) { draws++; };
    const int next = Open("draw");
    // The new video has to land in the slot just freed, or the check of the leftover frame would
    // prove nothing.
    ASSERT_EQ(next, first);
    EXPECT_EQ(cinTable[next].buf, nullptr);
    CIN_DrawCinematic(next);
    EXPECT_EQ(draws, 0);
    // The first run only starts the video's clock; the second, 40 ms later, is past the 33.3 ms of
    // a frame at 30 a second and so has a frame to draw.
    RunAt(next, 0);
    RunAt(next, 40);
    CIN_DrawCinematic(next);
    re = saved;
    EXPECT_EQ(draws, 1);
}

// A 1024 x 256 frame of eight-row bands (band b shows 4x4 cell b % 4): the
// renderer of a 256-texel limit gets it resampled, row y from frame row y
// (rows read 256 pixels wide would show the band of frame row y / 4).
TEST_F(CinTest, ResamplingReadsRowsOfTheFramesOwnWidth) {
    roq_yuvPixels = 1;
    std::string codes;
    // The frame has 1024 * 256 / 64 = 4096 blocks of 8x8. Each 16-bit word holds eight two-bit
    // codes, so there are 512 groups; 0xAAAA is code 2 eight times, and each such code takes one
    // byte naming a 4x4 cell, drawn at double size.
    for (int group = 0; group < 1024 * 256 / 64 / 8; group++) {
        codes += Le16(0xAAAA);
        for (int k = group * 8; k < group * 8 + 8; k++) {
            // Blocks come four to a 16x16 square, upper pair first, with 64 squares to a row.
            // Block 258 is quadrant 2 of square 64, so y = 16 + 8 = 24, which is band 3 and cell
            // 3.
            int square = k / 4, quadrant = k % 4;
            int y = square / 64 * 16 + (quadrant >> 1) * 8;
            codes += static_cast<char>(y / 8 % 4);
        }
    }
    Write("video/wide.roq",
          RoqFile(30, {RoqInfo(1024, 256), RoqFourColours(), RoqChunk(0x1011, 0, codes), RoqInfo(1024, 256)}));
    const int maxTextureSize = cls.glconfig.maxTextureSize;
    // Only the width exceeds this limit, so the resampling narrows the frame from 1024 to 256
    // columns and leaves its 256 rows one to one.
    cls.glconfig.maxTextureSize = 256;
    int handle = Open("wide");
    ASSERT_GE(handle, 0);
    RunAt(handle, 0);
    RunAt(handle, 40);
    roq_yuvPixels = 0;
    cls.glconfig.maxTextureSize = maxTextureSize;
    ASSERT_EQ(cinTable[handle].numQuads, 1);
    ASSERT_EQ(cinTable[handle].drawX, 256);
    std::vector<int> out(256 * 256);
    CIN_ResampleCinematic(handle, out.data());
    // Row 8 must show band 1, value 60; read with the wrong width it would come from frame row 2,
    // band 0, value 0. Row 100 gives 100 / 8 % 4 = 0 and row 255 gives 3, value 180. The bands run
    // the full width, so column 77 stands for any column.
    for (int y : {0, 8, 16, 24, 100, 255}) {
        SCOPED_TRACE(y);
        const byte *px = reinterpret_cast<const byte *>(&out[y * 256 + 77]);
        EXPECT_EQ(px[0], y / 8 % 4 * 60);
    }
}

// Of the five draw calls only two reach the renderer: the one before the first frame and those
// with handles -1 and 16, just outside the table, are ignored. The second real draw passes dirty
// 0, since no new frame was decoded in between.
TEST_F(CinTest, DrawingSendsTheFrameOnceAndThenAsClean) {
    Write("video/draw.roq", RoqShortVideo(2));
    static std::vector<std::string> raw;
    raw.clear();
    rendererExports_t saved = re;
    re.DrawStretchRaw = [](int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
        raw.push_back(va("%d %d %d %d %dx%d %d %d %d", x, y, w, h, cols, rows, client, dirty, data != nullptr));
    };
    int handle = Open("draw", 0, 5, 6, 70, 80);
    ASSERT_GE(handle, 0);
    CIN_DrawCinematic(handle);  // no frame yet: nothing
    RunAt(handle, 0);
    RunAt(handle, 40);
    CIN_DrawCinematic(handle);
    CIN_DrawCinematic(handle);
    CIN_DrawCinematic(-1);
    CIN_DrawCinematic(16);
    re = saved;
    EXPECT_EQ(raw,
              (std::vector<std::string>{va("5 6 70 80 16x16 %d 1 1", handle), va("5 6 70 80 16x16 %d 0 1", handle)}));
}

TEST_F(CinTest, AKeyStopsTheFullScreenCinematicFrom1200Ms) {
    std::string why;
    ASSERT_TRUE(ClMakeFfmpegVideo("video/test64.roq", 64, 64, 30, 1.5, 1, &why)) << why;
    ClRestoreClock();  // the command runs the video until its first frame
    Cbuf_ExecuteText(EXEC_NOW, "cinematic test64");
    ASSERT_EQ(cls.state, CONN_CINEMATIC);
    // The key's delay is counted in cls.realTime, which the test moves by hand from here, so the
    // limit can be hit to the millisecond: 1199 is ignored and 1200 stops the video.
    int start = cls.realTime;
    cls.realTime = start + 1199;
    CL_KeyEvent('x', 1, 0);
    CL_KeyEvent('x', 0, 0);
    EXPECT_EQ(cls.state, CONN_CINEMATIC) << "too early";
    cls.realTime = start + 1200;
    CL_KeyEvent('x', 1, 0);
    CL_KeyEvent('x', 0, 0);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    for (const cinSlot_t &slot : cinTable)
        EXPECT_EQ(slot.fileName[0], 0);
}

TEST_F(CinTest, CommandOptionsChooseHoldAndLoop) {
    Write("video/end.roq", RoqShortVideo(2));
    Write("video/intro.roq", RoqShortVideo(2));
    // The command runs the video until its first frame, which would not come while testNow stands
    // still.
    ClRestoreClock();
    struct Case {
        const char *command;
        int hold, loop;
    };
    // Option 1 holds the last frame and 2 loops. The name "end" holds without an option, while
    // "intro" without one does neither.
    const Case cases[] = {
        {"cinematic end", 1, 0},
        {"cinematic intro 2", 0, 1},
        {"cinematic intro 1", 1, 0},
        {"cinematic intro", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        Cbuf_ExecuteText(EXEC_NOW, c.command);
        const cinSlot_t *playing = nullptr;
        // The scan keeps the last named slot it meets, so it relies on SCR_StopCinematic at the
        // end of each case leaving just one video in the table.
        for (const cinSlot_t &slot : cinTable)
            if (slot.fileName[0])
                playing = &slot;
        ASSERT_NE(playing, nullptr);
        EXPECT_EQ(playing->holdAtEnd, c.hold);
        EXPECT_EQ(playing->looping, c.loop);
        EXPECT_EQ(playing->takeover, 1);
        SCR_StopCinematic(0);
    }
}

// Full-screen videos that show no frame: the takeover ends at once as a
// finished video's does, "nextmap" runs and the console says why.
TEST_F(CinTest, AFullScreenVideoWithoutAFrameEndsTheTakeoverAndSaysWhy) {
    const std::string sound = RoqChunk(0x1020, 0, std::string(200, '\x01'));
    struct Case {
        const char *command;
        std::string bytes;
        const char *why;
    };
    const Case cases[] = {
        {"cinematic soundonly", RoqFile(30, {sound, sound}), "the file holds no frame"},
        {"cinematic soundonly 1", RoqFile(30, {sound, sound}), "the file holds no frame"},  // held at its end
        {"cinematic soundonly 2", RoqFile(30, {sound, sound}), "a pass through the file found no frame"},
        {"cinematic soundonly", RoqFile(30, {RoqInfo(16, 16), RoqChunk(0x1077, 0, "xx")}), "a chunk of unknown kind"},
        {"cinematic soundonly", RoqFile(30, {RoqInfo(16, 16), RoqChunk(0x1002, 0, "short")}),
         "codebook data ends early"},
        {"cinematic soundonly", RoqFile(30, {RoqInfo(4096, 4096), RoqFourColours()}), "its frame size does not fit"},
    };
    ClRestoreClock();  // the command runs the video until its first frame
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command + std::string(" ") + c.why);
        Write("video/soundonly.roq", c.bytes);
        // Set anew for each case because the end of a takeover empties nextmap when it uses it.
        Cvar_Set("nextmap", "set cin_after_video 1");
        Cvar_Set("cin_after_video", "0");
        PrintCapture capture;
        Cbuf_ExecuteText(EXEC_NOW, c.command);
        EXPECT_EQ(cls.state, CONN_DISCONNECTED);
        EXPECT_NE(capture.Text().find(std::string("video/soundonly.roq stopped before its first frame: ") + c.why),
                  std::string::npos)
            << capture.Text();
        // The end of the takeover only queues nextmap's command; it runs when the command buffer
        // is next executed.
        Cbuf_Execute();
        EXPECT_EQ(Cvar_VariableIntegerValue("cin_after_video"), 1) << "nextmap ran";
        for (const cinSlot_t &slot : cinTable)
            EXPECT_EQ(slot.fileName[0], 0);
    }
}

// A looping video whose file holds a geometry and a codebook but no frame:
// one pass through it ends it instead of starting it again for ever.
TEST_F(CinTest, ALoopingVideoWithoutAFrameIsGivenUpAfterOnePass) {
    Write("video/noframe.roq", RoqFile(30, {RoqInfo(16, 16), RoqFourColours()}));
    int handle = Open("noframe", CIN_REPEAT);
    ASSERT_GE(handle, 0);
    PrintCapture capture;
    RunAt(handle, 0);
    EXPECT_EQ(RunAt(handle, 1000), CIN_ENDED);
    EXPECT_EQ(cinTable[handle].fileName[0], 0) << "the slot is free";
    EXPECT_NE(capture.Text().find("a pass through the file found no frame"), std::string::npos) << capture.Text();

    // The in-game command: it ends, and the game is not left paused.
    cls.state = CONN_ACTIVE;
    ClRestoreClock();
    Cbuf_ExecuteText(EXEC_NOW, "ingamecinematic noframe");
    EXPECT_EQ(CL_IsRunningInGameCinematic(), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_paused"), 0);
    // TearDown resets only the cinematic state, so the active state is undone here.
    cls.state = CONN_DISCONNECTED;
}

// A looping video with frames still starts again at its end.
TEST_F(CinTest, ALoopingVideoWithFramesStartsAgain) {
    Write("video/three.roq", RoqShortVideo(3));
    int handle = Open("three", CIN_REPEAT);
    ASSERT_GE(handle, 0);
    // Each restart also restarts the clock: the run at 0 reads the geometry again and the run a
    // second later reaches the end again, so every pass looks like the first.
    for (int pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        RunAt(handle, 0);
        EXPECT_EQ(RunAt(handle, 1000), CIN_PLAYING);
        EXPECT_EQ(cinTable[handle].numQuads, -1) << "started again";
    }
}

TEST_F(CinTest, TheEndOfATakeoverRunsTheNextMap) {
    Write("video/short.roq", RoqShortVideo(2));
    Cvar_Set("nextmap", "set cin_after_video 1");
    int handle = Open("short", CIN_TAKEOVER);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(cls.state, CONN_CINEMATIC);
    RunAt(handle, 0);
    // The run that reaches the end also leaves the cinematic state and moves nextmap into the
    // command buffer, emptying the variable so that it cannot run twice.
    EXPECT_EQ(RunAt(handle, 1000), CIN_IDLE);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
    Cbuf_Execute();
    EXPECT_EQ(Cvar_VariableIntegerValue("cin_after_video"), 1);
}

// A takeover slot decodes only while the client is in the cinematic state. Elsewhere it still
// answers CIN_PLAYING, but numQuads stays at -1 even a second later.
TEST_F(CinTest, ATakeoverVideoWaitsOutsideTheCinematicState) {
    Write("video/short.roq", RoqShortVideo(2));
    int handle = Open("short", CIN_TAKEOVER);
    ASSERT_GE(handle, 0);
    cls.state = CONN_DISCONNECTED;
    EXPECT_EQ(RunAt(handle, 1000), CIN_PLAYING);
    EXPECT_EQ(cinTable[handle].numQuads, -1) << "nothing decoded";
}

TEST_F(CinTest, WithoutInGameVideoTwoFramesAreUploadedAndDecodingWaits) {
    Write("video/wall.roq", RoqShortVideo(6));
    static int uploads;
    uploads = 0;
    rendererExports_t saved = re;
    re.UploadCinematic = [](int, int, const byte *, int, int dirty) { uploads += dirty; };
    Cvar_Set("cl_inGameVideo", "0");
    int handle = Open("wall");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(cinTable[handle].playonwalls, 0);
    RunAt(handle, 0);
    // With the setting off, playonwalls counts uploaded frames downwards from 0 and stops at -2;
    // from there on the slot is neither uploaded as dirty nor decoded.
    const int expectedStates[] = {-1, -2, -2};
    for (int expected : expectedStates) {
        RunAt(handle, 34);
        CIN_UploadCinematic(handle);
        EXPECT_EQ(cinTable[handle].playonwalls, expected);
    }
    EXPECT_EQ(uploads, 2);
    const int decoded = cinTable[handle].numQuads;
    RunAt(handle, 34);
    EXPECT_EQ(cinTable[handle].numQuads, decoded) << "not decoded any more";
    Cvar_Set("cl_inGameVideo", "1");
    // The upload call is what notices the changed setting and sets playonwalls to 1, so it has to
    // come before the run that is expected to decode again.
    CIN_UploadCinematic(handle);
    EXPECT_EQ(cinTable[handle].playonwalls, 1);
    RunAt(handle, 34);
    EXPECT_GT(cinTable[handle].numQuads, decoded);
    re = saved;
}

TEST_F(CinTest, AnInGameCinematicAskedForBeforePlayWaitsForTheScreen) {
    Write("video/ingame.roq", RoqShortVideo(2));
    ClRestoreClock();
    cls.state = CONN_DISCONNECTED;
    Cbuf_ExecuteText(EXEC_NOW, "ingamecinematic ingame");
    EXPECT_EQ(CL_InGameCinematicOnStandBy(), 1);
    EXPECT_EQ(CL_IsRunningInGameCinematic(), 0);
    // The first draw of the screen turns the standby into a running video and pauses the game;
    // stopping the video lifts the pause again.
    SCR_DrawCinematic();
    EXPECT_EQ(CL_InGameCinematicOnStandBy(), 0);
    EXPECT_EQ(CL_IsRunningInGameCinematic(), 1);
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_paused"), 1);
    EXPECT_EQ(cls.state, CONN_DISCONNECTED) << "no takeover";
    SCR_StopCinematic(0);
    EXPECT_EQ(CL_IsRunningInGameCinematic(), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_paused"), 0);
}

TEST_F(CinTest, TheTextCrawlRunsFrom9SecondsAndEndsTheVideoAt81) {
    Write("video/vt0101_lx.roq", RoqShortVideo(3));
    ClRestoreClock();
    testRenderer.calls.clear();
    Cbuf_ExecuteText(EXEC_NOW, "cinematic vt0101_lx");
    ASSERT_EQ(cls.state, CONN_CINEMATIC);
    EXPECT_EQ(testRenderer.Matching("RegisterShaderNoMip menu/video/tc_").size(), 1u);
    const int start = cls.realTime;
    struct Case {
        int elapsed;
        bool crawl;
    };
    // The crawl's scene is drawn from 9000 ms inclusive. The calls are cleared before each draw,
    // so the count belongs to that one draw.
    for (const Case &c : {Case{8999, false}, Case{9000, true}, Case{80999, true}}) {
        SCOPED_TRACE(c.elapsed);
        testRenderer.calls.clear();
        cls.realTime = start + c.elapsed;
        SCR_DrawCinematic();
        EXPECT_EQ(testRenderer.Matching("RenderScene").size(), c.crawl ? 1u : 0u);
        EXPECT_EQ(cls.state, CONN_CINEMATIC);
    }
    cls.realTime = start + 81000;
    SCR_DrawCinematic();
    EXPECT_EQ(cls.state, CONN_DISCONNECTED);
    for (const cinSlot_t &slot : cinTable)
        EXPECT_EQ(slot.fileName[0], 0);
}

TEST_F(CinTest, TheLevelCleanUpClosesEveryVideo) {
    Write("video/short.roq", RoqShortVideo(2));
    int handle = Open("short");
    ASSERT_GE(handle, 0);
    // Clearing the hunk has to close the videos by itself; the test calls no cinematic function
    // between the open and the check.
    Hunk_Clear();
    EXPECT_EQ(cinTable[handle].fileName[0], 0);
}

}  // namespace

namespace {

// The built engine as scripts/demo runs it, headless: the opening video
// plays full screen, a screenshot taken during it shows one of its frames as
// ffmpeg decodes them, and the idle client (where the main menu shows)
// follows its end.
TEST(CinEngineDevice, TheOpeningVideoPlaysAndTheIdleClientFollows) {
    const std::string video = ZARVIK_BINARY_DIR "/base/video/openinglogos.roq";
    ASSERT_TRUE(HostFileExists(video)) << "the build makes the demo's video";
    const std::string home = MakeTempDir("cinshot");
    const std::string frames = home + "/frames.rgb";
    // Passthrough keeps one output frame for each frame of the video, neither repeated nor
    // dropped, so a frame's number gives its offset in the raw file.
    RunCommand("ffmpeg -nostdin -hide_banner -loglevel quiet -y -i '" + video +
               "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + frames + "' 2>&1");
    const std::string reference = ReadHostFile(frames);
    const size_t frameBytes = 256 * 256 * 3;
    ASSERT_GT(reference.size(), 60 * frameBytes);
    // The dummy sound and offscreen video drivers need no devices, and the temporary home path
    // receives the screenshot. At no more than 30 frames a second, "wait 45" lasts about 1.5 s or
    // longer and "wait 300" about 10 s or longer.
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ./zarvik +set fs_homepath '" +
        home +
        "' +set r_mode 3 +set com_maxfps 30 +set developer 1 +cinematic openinglogos +wait 45 +clientinfo "
        "+screenshot_tga mid +wait 300 +clientinfo +quit 2>&1");
    const std::string tga = ReadHostFile(home + "/base/screenshots/mid.tga");
    RemoveTempDir(home);
    // The second search starts at the first match, so the idle state only counts if it is printed
    // after the cinematic one.
    const size_t during = output.find("state: 8"), after = output.find("state: 1", during);
    EXPECT_NE(during, std::string::npos) << output;
    EXPECT_NE(after, std::string::npos) << "the client is idle after the video";
    EXPECT_NE(output.find("finished cinematic"), std::string::npos);
    // An 18-byte TGA header and 640 x 480 uncompressed pixels of three bytes, 921618 bytes in all.
    ASSERT_EQ(tga.size(), 18u + 640 * 480 * 3);
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(tga[i]); };
    // Bit 0x20 of the TGA descriptor byte says that the rows are stored from the top; without it
    // they run from the bottom up and the row is flipped below.
    const bool topFirst = byteAt(17) & 0x20;

    // The frame's texel (u, v) is drawn at screen (640 u / 255, 480 v / 255):
    // the quad cuts half a texel on every side. Points a texel apart from
    // colour edges match within the filter's rounding.
    int bestFrame = -1, bestMatches = -1, points = 0;
    const int frameCount = static_cast<int>(reference.size() / frameBytes);
    for (int frame = 0; frame < frameCount; frame++) {
        int matches = 0;
        points = 0;
        for (int v = 2; v < 254; v += 9)
            for (int u = 2; u < 254; u += 7) {
                // Texel (9, 11) falls on pixel (22, 20). In a file stored from the bottom that is
                // row 459, at byte 18 + (459 * 640 + 22) * 3 = 881364.
                const int x = u * 640 / 255, y = v * 480 / 255;
                const size_t row = topFirst ? y : 479 - y;
                const size_t at = 18 + (row * 640 + x) * 3;
                const size_t ref = frame * frameBytes + (v * 256 + u) * 3;
                // TGA stores blue, green, red and the reference red, green, blue, hence the
                // crossed offsets. The casts matter where char is signed: bytes above 127 would
                // otherwise turn negative.
                const int dr = abs(byteAt(at + 2) - static_cast<unsigned char>(reference[ref]));
                const int dg = abs(byteAt(at + 1) - static_cast<unsigned char>(reference[ref + 1]));
                const int db = abs(byteAt(at) - static_cast<unsigned char>(reference[ref + 2]));
                matches += dr <= 12 && dg <= 12 && db <= 12;
                points++;
            }
        // Strictly greater, so the earliest of equally good frames wins; starting from -1 makes
        // frame 0 count even without a match.
        if (matches > bestMatches) {
            bestMatches = matches;
            bestFrame = frame;
        }
    }
    // The grid has 28 rows of 36 points, 1008 in all, so at least 957 have to match and up to 51
    // may miss.
    EXPECT_GE(bestMatches, points * 95 / 100) << "frame " << bestFrame;
    EXPECT_GT(bestFrame, 5) << "taken during the video, not before its first frames";
    EXPECT_LT(bestFrame, frameCount - 5);
}

}  // namespace
