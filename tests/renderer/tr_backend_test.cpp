// Covers the back end: the GL state cache (state word, texture units, binds,
// culling, texture environment), the command loop and its 2-D and clear
// commands, counted and recorded through the GL table; and, on a real
// headless window, what a picture and a clear leave in the back buffer.
// Fixture: the recording GL, or registration on SDL's offscreen window with
// the software GL; the white picture is the built-in "*white".
#include <gtest/gtest.h>

#include <cstring>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

using GLStateTest = RendererTest;

// The 2-D set-up draws two-sided, and tells the state cache so.
TEST_F(GLStateTest, TheTwoDSetUpTurnsCullingOffThroughTheCache) {
    Register();
    // GL_Cull passes nothing to GL while 2-D is on, so the front-sided state has to be set up in
    // 3-D before RB_SetGL2D has anything to switch off.
    backEnd.projection2D = 0;
    GL_Cull(CT_FRONT_SIDED);
    fakeGL.Clear();
    RB_SetGL2D();
    EXPECT_FALSE(TrCullFaceOn(true));
    EXPECT_TRUE(TrCullCacheAgrees(true));
}

TEST_F(GLStateTest, SameStateWordTwiceMakesOneCall) {
    Register();
    // Starting from an empty word leaves the depth mask bit as the sole difference. The first call
    // sends it and stores the word, so the second finds no difference and stays silent.
    glState.glStateBits = 0;
    GL_State(GLS_DEPTHMASK_TRUE);
    GL_State(GLS_DEPTHMASK_TRUE);
    EXPECT_EQ(fakeGL.calls, (std::vector<std::string>{"glDepthMask"}));
}

TEST_F(GLStateTest, StateWordGroupsReachGL) {
    Register();
    // Each row gives a cached word, the word asked for, and the GL calls that the changed bits
    // must cause. In 0x12 the low digit picks the source factor (1, GL_ONE) and the next digit the
    // destination factor (0, GL_ZERO). Going back to 0 needs the disable alone, with no new blend
    // function.
    struct Case {
        unsigned from, to;
        std::vector<std::string> calls;
        std::vector<std::string> args;
    } cases[] = {
        {0, 0x12, {"glEnable", "glBlendFunc"}, {"3042", "1,0"}},
        {0x12, 0, {"glDisable"}, {"3042"}},
        {0, 0x30000000, {}, {}},  // no test named by these bits: the alpha test stays
        {0, 0x40000000, {"glEnable", "glAlphaFunc"}, {"3008", "518,0.5"}},
        {0x10000, 0x20000, {"glDepthFunc", "glEnable"}, {"514", "2929"}},
        {0, 0x1000, {"glPolygonMode"}, {"1032,6913"}},
    };
    for (const Case &c : cases) {
        // Writing the cache directly puts GL_State in the starting state without any calls. The
        // call list is then cleared, so that what is counted belongs to this row.
        glState.glStateBits = c.from;
        fakeGL.Clear();
        GL_State(c.to);
        EXPECT_EQ(fakeGL.calls, c.calls) << std::hex << c.from << " to " << c.to;
        EXPECT_EQ(fakeGL.args, c.args) << std::hex << c.from << " to " << c.to;
        // The new word must be stored even when no call was made, as in the 0x30000000 row;
        // otherwise the next difference would be taken from a stale word.
        EXPECT_EQ(glState.glStateBits, c.to);
    }
}

TEST_F(GLStateTest, InvalidBlendBitsDrop) {
    Register();
    glState.glStateBits = 0;
    EXPECT_EQ(CatchDrop([] { GL_State(0xA); }), "GL_State: invalid src blend state bits\n");
    glState.glStateBits = 0;
    // The source digit 2 is the valid one from 0x12, so the load gets past the source check and it
    // is the destination digit 9 that is refused.
    EXPECT_EQ(CatchDrop([] { GL_State(0x92); }), "GL_State: invalid dst blend state bits\n");
}

TEST_F(GLStateTest, EveryUnitKeepsItsOwnBind) {
    Register();
    image_t a{}, b{};
    a.textureNumber = 3001;
    b.textureNumber = 3002;
    // The unit number is added to 33984, so unit 3 is sent as 33987. Returning to unit 3 costs a
    // unit switch but no bind, because the cache remembers a texture for each unit and not just
    // the latest one.
    GL_SelectTexture(3);
    GL_Bind(&a);
    GL_SelectTexture(0);
    GL_Bind(&b);
    GL_SelectTexture(3);
    GL_Bind(&a);
    EXPECT_EQ(fakeGL.ArgsOf("glBindTexture"), (std::vector<std::string>{"3553,3001", "3553,3002"}))
        << "unit 3 still holds its texture";
    EXPECT_EQ(fakeGL.ArgsOf("glActiveTextureARB"), (std::vector<std::string>{"33987", "33984", "33987"}));
    EXPECT_EQ(a.lastBoundFrame, tr.frameCount);
    EXPECT_EQ(CatchDrop([] { GL_SelectTexture(4); }), "GL_SelectTexture: unit = 4");
    GL_SelectTexture(0);
}

TEST_F(GLStateTest, NullImageBindsTheDefaultWithAWarning) {
    Register();
    PrintCapture capture;
    GL_Bind(nullptr);
    EXPECT_EQ(capture.Text(), "GL_Bind: NULL image\n");
    // The cache holds texture numbers and not image pointers, so the fallback is recognised by the
    // default image's number.
    EXPECT_EQ(glState.currenttextures[glState.currenttmu], static_cast<int>(tr.defaultImage->textureNumber));
}

TEST_F(GLStateTest, CullingFollowsMirrorsAndWaitsIn2D) {
    Register();
    backEnd.projection2D = 0;
    // Makes the next GL_Cull a change from the cached value, so that it cannot be skipped as a
    // repeat.
    glState.faceCulling = -1;
    backEnd.viewParms.isMirror = 1;
    GL_Cull(CT_FRONT_SIDED);
    EXPECT_EQ(fakeGL.ArgsOf("glCullFace"), (std::vector<std::string>{"1029"})) << "a mirror culls back faces";
    backEnd.viewParms.isMirror = 0;
    backEnd.projection2D = 1;
    fakeGL.Clear();
    GL_Cull(CT_TWO_SIDED);
    EXPECT_TRUE(fakeGL.calls.empty());
    // The request is recorded although GL heard nothing of it, so in 2-D the cache holds what was
    // asked for.
    EXPECT_EQ(glState.faceCulling, CT_TWO_SIDED);
    backEnd.projection2D = 0;
}

TEST_F(GLStateTest, TextureEnvironmentIsCachedAndChecked) {
    Register();
    // With GL_MODULATE already cached, the first call is a repeat and GL_ADD (260) is the one call
    // expected. The refused 0x1234 is printed in decimal, as 4660.
    glState.texEnv[glState.currenttmu] = GL_MODULATE;
    GL_TexEnv(GL_MODULATE);
    GL_TexEnv(GL_ADD);
    EXPECT_EQ(fakeGL.ArgsOf("glTexEnvf"), (std::vector<std::string>{"8960,8704,260"}));
    EXPECT_EQ(CatchDrop([] { GL_TexEnv(0x1234); }), "GL_TexEnv: invalid env '4660' passed\n");
}

using BackEndTest = RendererTest;

TEST_F(BackEndTest, EmptyQueueExecutesNothing) {
    Register();
    const int zero = RC_END_OF_LIST;
    // A negative time cannot come from a measurement, so the check below proves that the executor
    // wrote the field even for an empty list.
    backEnd.pc.msec = -1;
    RB_ExecuteRenderCommands(&zero);
    EXPECT_TRUE(fakeGL.calls.empty());
    EXPECT_GE(backEnd.pc.msec, 0);
}

TEST_F(BackEndTest, ScissorCommandUsesWindowRowsAndResets) {
    Register();
    // GL counts rows from the bottom of the 480-row window, so the box's lower edge becomes 480 -
    // 20 - 50 = 410. An x of -1 asks for the whole window again.
    re->Scissor(10, 20, 100, 50);
    re->Scissor(-1, 0, 0, 0);
    R_IssuePendingRenderCommands();
    const std::vector<std::string> scissors = fakeGL.ArgsOf("glScissor");
    ASSERT_EQ(scissors.size(), 3u);  // the 2-D set-up's, then the two commands'
    EXPECT_EQ(scissors[1], "10,410,100,50");
    EXPECT_EQ(scissors[2], "0,0,640,480");
}

TEST_F(BackEndTest, ClearColourFollowsRClear) {
    Register();
    struct Case {
        const char *value;
        std::string color;
    } cases[] = {{"3", "1,1,0,1"}, {"5", "0,1,1,1"}, {"8", "0,0,0,1"}, {"9", "1,0,0.5,1"}, {"0", ""}};
    for (const Case &c : cases) {
        Cvar_Set("r_clear", c.value);
        fakeGL.Clear();
        re->BeginFrame(STEREO_CENTER);
        re->EndFrame(nullptr, nullptr);
        const std::vector<std::string> colors = fakeGL.ArgsOf("glClearColor");
        EXPECT_EQ(colors.empty() ? "" : colors[0], c.color) << "r_clear " << c.value;
        EXPECT_EQ(fakeGL.ArgsOf("glDrawBuffer"), (std::vector<std::string>{"1029"}));
    }
}

TEST_F(BackEndTest, PicturesOfOneShaderShareOneBatch) {
    Register();
    const qhandle_t white = re->RegisterShader("*white");
    re->BeginFrame(STEREO_CENTER);
    re->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, white);
    re->DrawStretchPic(20, 0, 10, 10, 0, 0, 1, 1, white);
    // The quads stay in the batch until the frame ends. Had the second one flushed the first,
    // there would be two draws of six indexes each.
    re->EndFrame(nullptr, nullptr);
    // One draw of both quads' twelve indexes.
    EXPECT_EQ(fakeGL.ArgsOf("glDrawElements"), (std::vector<std::string>{"4,12,5125,p"}));
}

TEST_F(BackEndTest, RotatedPicturesTurnAboutTheirCornerOrCentre) {
    // The script has to be in place while Register runs and can go afterwards: gfx/opaque is still
    // found by name further down.
    TrMemSetFile("shaders/opaque.shader", "gfx/opaque\n{\n{\nmap $whiteimage\n}\n}\n");
    Register();
    TrMemRemoveFile("shaders/opaque.shader");
    const qhandle_t white = re->RegisterShader("*white");
    re->BeginFrame(STEREO_CENTER);
    // The pivot is x + w = 10 + 30 = 40 and y = 20, and the corners are given relative to it: x
    // runs from -30 to 0 and y from 0 to 40.
    re->DrawRotatePic(10, 20, 30, 40, 0, 0, 1, 1, 45, white);
    R_IssuePendingRenderCommands();
    EXPECT_EQ(fakeGL.ArgsOf("glTranslatef"), (std::vector<std::string>{"40,20,0"})) << "about the top-right corner";
    EXPECT_EQ(fakeGL.ArgsOf("glRotatef"), (std::vector<std::string>{"45,0,0,1"}));
    EXPECT_EQ(fakeGL.ArgsOf("glVertex2f"), (std::vector<std::string>{"-30,0", "0,0", "0,40", "-30,40"}));
    EXPECT_EQ(glState.glStateBits, 0x10065u) << "the 2-D state word stays";
    fakeGL.Clear();
    // An opaque stage: its state word differs from the 2-D one.
    re->DrawRotatePic2(10, 20, 30, 40, 0, 0, 1, 1, 90, re->RegisterShader("gfx/opaque"));
    R_IssuePendingRenderCommands();
    EXPECT_EQ(fakeGL.ArgsOf("glTranslatef"), (std::vector<std::string>{"10,20,0"})) << "about the centre";
    // About the centre the same 30 x 40 picture reaches half its size each way, 15 and 20.
    EXPECT_EQ(fakeGL.ArgsOf("glVertex2f"), (std::vector<std::string>{"-15,-20", "15,-20", "15,20", "-15,20"}));
    EXPECT_EQ(fakeGL.Count("glPushMatrix"), 1);
    EXPECT_EQ(fakeGL.Count("glPopMatrix"), 1);
    EXPECT_EQ(fakeGL.ArgsOf("glDepthMask").size(), 2u) << "the stage's state word, then the 2-D one again";
    EXPECT_EQ(glState.glStateBits, 0x10065u);
    re->EndFrame(nullptr, nullptr);
}

TEST_F(BackEndTest, ColourBytesSaturate) {
    Register();
    // Each channel is multiplied by 255, clamped and cut to a whole number: 2.0 gives 510 and is
    // held at 255, -1.0 is held at 0, and 0.5 gives 127.5, stored as 127.
    const float over[4] = {2.0f, -1.0f, 0.5f, 1.0f};
    re->SetColor(over);
    R_IssuePendingRenderCommands();
    EXPECT_EQ(backEnd.color2D[0], 255);
    EXPECT_EQ(backEnd.color2D[1], 0);
    EXPECT_EQ(backEnd.color2D[2], 127);
    EXPECT_EQ(backEnd.color2D[3], 255);
}

using BackendDevice = RendererDeviceTest;

TEST_F(BackendDevice, WhitePictureInRedCoversTheTopLeftQuarter) {
    Cvar_Set("r_clear", "8");
    const float red[4] = {1, 0, 0, 1};
    re->BeginFrame(STEREO_CENTER);
    re->SetColor(red);
    re->DrawStretchPic(0, 0, 320, 240, 0, 0, 1, 1, re->RegisterShader("*white"));
    // The queue is drawn and the pixels are read before EndFrame, while the back buffer still
    // holds this frame.
    DrawQueued();
    EXPECT_EQ(ReadPixel(5, 5), 0xFF0000FFu);
    // The samples lie two pixels either side of the 320 x 240 edge, which pins the picture's size
    // without depending on the edge pixels. Alpha is the lowest byte of a read pixel, and the
    // shift by 8 drops it.
    EXPECT_EQ(ReadPixel(318, 238), 0xFF0000FFu);
    EXPECT_EQ(ReadPixel(322, 5) >> 8, 0u) << "right of the picture stays black";
    EXPECT_EQ(ReadPixel(5, 242) >> 8, 0u) << "below the picture stays black";
    EXPECT_EQ(ReadPixel(600, 400) >> 8, 0u);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_clear", "0");
}

TEST_F(BackendDevice, RClearThreeClearsToYellow) {
    Cvar_Set("r_clear", "3");
    re->BeginFrame(STEREO_CENTER);
    DrawQueued();
    // Opposite corners of the window are read, so a clear held back by a smaller scissor box would
    // show.
    EXPECT_EQ(ReadPixel(0, 0) >> 8, 0xFFFF00u);
    EXPECT_EQ(ReadPixel(639, 479) >> 8, 0xFFFF00u);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_clear", "0");
}
