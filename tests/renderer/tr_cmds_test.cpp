// Covers the render command queue and the frame: the queue's byte limits and
// the room kept for the swap, the 2-D writers' records, the frame's begin and
// end, the skipped back end and the counters print.
// Fixture: registration on the recording GL (no window, 640 x 480 taken as open).
#include <gtest/gtest.h>

#include <cstring>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

using CommandQueueTest = RendererTest;

// The limit is checked from both sides: 262100 + 40 = 262140 is accepted, while 262130 + 20 =
// 262150 is not. A writer that finds no room drops its record and leaves the byte count alone.
TEST_F(CommandQueueTest, PictureFillsTheQueueAndColourIsThenDropped) {
    Register();
    renderCommandList_t &queue = backEndData->commands;
    queue.used = 262100;
    re->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, 0);
    EXPECT_EQ(queue.used, 262140) << "a 40-byte picture still fits";
    queue.used = 262130;
    const float red[4] = {1, 0, 0, 1};
    re->SetColor(red);
    EXPECT_EQ(queue.used, 262130) << "a 20-byte colour no longer does";
    // The counts above were set by hand, so the bytes below them are not real records; zeroing
    // keeps a later run of the queue from walking them.
    queue.used = 0;
}

// Fills the queue first with 40-byte pictures, then with 20-byte colours, until neither fits. The
// swap must still go through, which depends on the four bytes the ordinary writers leave free.
TEST_F(CommandQueueTest, FullQueueStillEndsItsFrame) {
    Register();
    re->BeginFrame(STEREO_CENTER);
    renderCommandList_t &queue = backEndData->commands;
    // The condition has to match the writer's own limit: if a picture were dropped while it still
    // held, the count would stop growing and the loop would never end.
    while (queue.used + static_cast<int>(sizeof(stretchPicCommand_t)) <= MAX_RENDER_COMMANDS - 4)
        re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    re->Scissor(-1, 0, 0, 0);
    while (queue.used + static_cast<int>(sizeof(setColorCommand_t)) <= MAX_RENDER_COMMANDS - 4)
        re->SetColor(nullptr);
    fakeGL.Clear();
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(fakeGL.Count("glFlush"), 1) << "the swap ran";
    EXPECT_EQ(queue.used, 0) << "the queue starts empty for the next frame";
}

TEST_F(CommandQueueTest, NullColourQueuesOpaqueWhite) {
    Register();
    re->SetColor(nullptr);
    setColorCommand_t cmd;
    // The record is copied out of the byte buffer rather than read through a cast pointer. It lies
    // at the start because nothing else has been queued yet.
    memcpy(&cmd, backEndData->commands.cmds, sizeof(cmd));
    EXPECT_EQ(cmd.commandId, RC_SET_COLOR);
    for (float c : cmd.color)
        EXPECT_EQ(c, 1.0f);
}

TEST_F(CommandQueueTest, PictureRecordCarriesItsHandle) {
    Register();
    re->DrawRotatePic2(1, 2, 3, 4, 0.25f, 0.5f, 0.75f, 1, 90, 7);
    rotatePicCommand_t cmd;
    memcpy(&cmd, backEndData->commands.cmds, sizeof(cmd));
    EXPECT_EQ(cmd.commandId, RC_ROTATE_PIC2);
    EXPECT_EQ(cmd.shader, 7);
    EXPECT_EQ(cmd.x, 1);
    EXPECT_EQ(cmd.h, 4);
    EXPECT_EQ(cmd.t2, 1);
    EXPECT_EQ(cmd.a, 90);
    // Eleven four-byte fields make 44: the command, the handle, four for the rectangle, four for
    // the texture coordinates and the angle.
    EXPECT_EQ(backEndData->commands.used, 44);
}

TEST_F(CommandQueueTest, WritersDoNothingWhileNotRegistered) {
    Register();
    re->Shutdown(0, 0);
    fakeGL.Clear();  // the shutdown's own deletions of the glow textures
    const int before = backEndData->commands.used;
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    re->DrawRotatePic(0, 0, 1, 1, 0, 0, 1, 1, 5, 0);
    re->Scissor(0, 0, 1, 1);
    re->SetColor(nullptr);
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(backEndData->commands.used, before);
    EXPECT_TRUE(fakeGL.calls.empty());
    // The byte count has to be compared before this call, since the queue is gone afterwards. The
    // last picture has no check of its own and passes by returning.
    R_ClearStuffToStopKrael2CrashingThings();
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);  // and do not reach for a freed queue
}

TEST_F(CommandQueueTest, EndFrameClearsBothTimesEvenWithoutOutputs) {
    Register();
    tr.frontEndMsec = 12;
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(tr.frontEndMsec, 0);
    EXPECT_EQ(backEnd.pc.msec, 0);
    tr.frontEndMsec = 5;
    // Starting at -1 shows that both outputs are written. The front time is the 5 set above, but
    // the back time is measured, so only its sign can be checked.
    int front = -1, back = -1;
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(&front, &back);
    EXPECT_EQ(front, 5);
    EXPECT_GE(back, 0);
}

TEST_F(CommandQueueTest, SkippedBackEndEndsFramesWithoutDrawing) {
    Register();
    Cvar_Set("r_skipBackEnd", "1");
    re->BeginFrame(STEREO_CENTER);
    re->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 0);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(fakeGL.Count("glFlush"), 0);
    EXPECT_EQ(fakeGL.Count("glBegin"), 0);
    // Skipping the back end must still empty the queue, or records would pile up from frame to
    // frame.
    EXPECT_EQ(backEndData->commands.used, 0);
    Cvar_Set("r_skipBackEnd", "0");
}

TEST_F(CommandQueueTest, SpeedsFivePrintsTheFarDistance) {
    Register();
    Cvar_Set("r_speeds", "5");
    tr.viewParms.zFar = 2048.4f;
    PrintCapture capture;
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_speeds", "4");
    re->BeginFrame(STEREO_CENTER);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_speeds", "0");
    // The capture spans both frames, so the exact match also shows that the distance is printed
    // once and without its fraction.
    EXPECT_EQ(capture.Text(), "zFar: 2048\n") << "4 prints nothing without dynamic-light vertices";
}

TEST_F(CommandQueueTest, MeasuringOverdrawNeedsStencilBits) {
    Register();
    glConfig.stencilBits = 2;
    Cvar_Set("r_measureOverdraw", "1");
    PrintCapture capture;
    re->BeginFrame(STEREO_CENTER);
    EXPECT_EQ(capture.Text(), "Warning: not enough stencil bits to measure overdraw: 2\n");
    // The request is switched off as well as refused, so later frames do not repeat the warning.
    EXPECT_EQ(r_measureOverdraw->integer, 0);
    EXPECT_EQ(fakeGL.Count("glEnable"), 0);
    re->EndFrame(nullptr, nullptr);
}

TEST_F(CommandQueueTest, GogglesFillTheSpareFogAndTheFrameClearsToIt) {
    Register();
    world_t world{};
    fog_t fogs[2]{};
    // One fog is counted but two are allocated: the goggles write to the slot just past the
    // counted ones, fogs[1], so the array needs that extra element.
    world.numfogs = 1;
    world.fogs = fogs;
    world.globalFog = -1;
    tr.world = &world;
    re->LAGoggles();
    EXPECT_EQ(tr.refdef.rdflags & (RDF_doLAGoggles | RDF_doFullbright), RDF_doLAGoggles | RDF_doFullbright);
    EXPECT_FLOAT_EQ(fogs[1].parms.color[0], 0.75f);
    // Green is checked as a range because it has no single fixed value, which is also why the
    // clear colour below is matched only up to its red part.
    EXPECT_GE(fogs[1].parms.color[1], 0.42f);
    EXPECT_LE(fogs[1].parms.color[1], 0.445f);
    EXPECT_FLOAT_EQ(fogs[1].parms.color[2], 0.07f);
    EXPECT_FLOAT_EQ(fogs[1].parms.depthForOpaque, 10000);
    EXPECT_FLOAT_EQ(fogs[1].tcScale, 2.0f / (1.1f * 10000)) << "scene time 0";
    re->BeginFrame(STEREO_CENTER);
    // Runs the queued commands now, so that the clear can be inspected before the frame ends.
    R_IssuePendingRenderCommands();
    const std::vector<std::string> clears = fakeGL.ArgsOf("glClearColor");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].rfind("0.75,", 0), 0u) << clears[0];
    // 16640 is 16384 for colour plus 256 for depth; a stencil clear would add 1024.
    EXPECT_EQ(fakeGL.ArgsOf("glClear"), (std::vector<std::string>{"16640"})) << "colour and depth";
    re->ClearScene();
    EXPECT_EQ(tr.refdef.rdflags & RDF_doLAGoggles, 0);
    re->EndFrame(nullptr, nullptr);
    // The world and its fogs are locals of this test, so the global pointer must be dropped before
    // they go out of scope.
    tr.world = nullptr;
}

using CommandQueueDeathTest = RendererTest;

TEST_F(CommandQueueDeathTest, StereoFieldWithoutStereoIsFatal) {
    Register();
    // The statement runs in a child process and its message is matched against stderr, hence the
    // redirected printing inside the block.
    EXPECT_EXIT(
        {
            PrintToStderr();
            re->BeginFrame(STEREO_LEFT);
        },
        ::testing::ExitedWithCode(3), "RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
}

// The message shows 262144 for a request of 262141, the size rounded up to a multiple of four. A
// request that could not fit even in an empty queue is fatal, whereas one that merely finds the
// queue full is dropped.
TEST_F(CommandQueueDeathTest, RequestLargerThanTheQueueIsFatal) {
    Register();
    EXPECT_EXIT(
        {
            PrintToStderr();
            R_GetCommandBuffer(262141);
        },
        ::testing::ExitedWithCode(3), "R_GetCommandBuffer: bad size 262144");
}
