// Raw images: the box-filter resampler, cinematic frames drawn and uploaded
// into the scratch images (on texture unit 0 alone after a lightmapped batch),
// the temporary raw picture, and the screen dissolve (Device: its pixels over the demo level).
// Fixture: the recording GL registered as a window, 2 x 2 and 8 x 8 TGA masks served from memory, a batch of a
// two-picture stage made in the test, a clock the test sets; the map tool's demo map on a headless window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

#include "platform/amigaos/sys_public.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_maps.h"

namespace {

int testNow;
int TestClock() { return testNow; }

std::vector<byte> Pixels(std::initializer_list<int> rgb) {
    std::vector<byte> out;
    for (int v : rgb)
        out.insert(out.end(), {static_cast<byte>(v), static_cast<byte>(v + 1), static_cast<byte>(v + 2), 0});
    return out;
}

TEST(RawImage, ResamplingAveragesTheBoxOfEachOutputPixel) {
    // 4 x 4 to 2 x 2: each output pixel the mean of one 2 x 2 block, alpha 255.
    std::vector<byte> pic = Pixels({0, 4, 100, 104, 8, 12, 108, 112, 40, 44, 200, 204, 48, 52, 208, 212});
    std::vector<byte> out(2 * 2 * 4);
    int w = 2, h = 2;
    EXPECT_EQ(RE_ReSample(pic.data(), 4, 4, out.data(), &w, &h), out.data());
    EXPECT_EQ(out, (std::vector<byte>{6, 7, 8, 255, 106, 107, 108, 255, 46, 47, 48, 255, 206, 207, 208, 255}));

    // 3 x 1 to 2 x 1: the sums are divided by ceil(1.5) x 1 = 2 whatever the samples.
    pic = Pixels({10, 20, 30});
    out.assign(2 * 4, 0);
    w = 2, h = 1;
    RE_ReSample(pic.data(), 3, 1, out.data(), &w, &h);
    EXPECT_EQ(out[0], (10 + 20) / 2);  // u = 0, 1
    EXPECT_EQ(out[4], (20 + 30) / 2);  // u = 1.5, 2.5: columns 1 and 2
    EXPECT_EQ(out[7], 255);

    // No buffer, or the same size: the picture itself, the size set to its own.
    w = 9, h = 9;
    EXPECT_EQ(RE_ReSample(pic.data(), 3, 1, nullptr, &w, &h), pic.data());
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
}

class RawImageTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        Register();
        testNow = 50000;
        Sys_SetMillisecondsSource(TestClock);
        fakeGL.Clear();
    }
    void TearDown() override {
        Sys_SetMillisecondsSource(nullptr);
        RendererTest::TearDown();
        TrMemResetFiles();
    }
    static std::vector<std::string> Uploads() {
        std::vector<std::string> found;
        for (size_t i = 0; i < fakeGL.calls.size(); i++)
            if (fakeGL.calls[i] == "glTexImage2D" || fakeGL.calls[i] == "glTexSubImage2D")
                found.push_back(fakeGL.calls[i] + " " + fakeGL.args[i]);
        return found;
    }
};

TEST_F(RawImageTest, FramesUploadOnlyWhatChanged) {
    static byte frame[64 * 32 * 4];
    re->UploadCinematic(64, 32, frame, 2, 0);  // a new size: always the whole image
    re->UploadCinematic(64, 32, frame, 2, 0);  // the same size, clean: nothing
    re->UploadCinematic(64, 32, frame, 2, 1);  // dirty: the pixels only
    EXPECT_EQ(Uploads(), (std::vector<std::string>{
                             "glTexImage2D 3553,0,32849,64,32,0,6408,5121,p",
                             "glTexSubImage2D 3553,0,0,0,64,32,6408,5121,p",
                         }));
    EXPECT_EQ(tr.scratchImage[2]->width, 64);
    EXPECT_EQ(tr.scratchImage[2]->height, 32);

    fakeGL.Clear();
    re->DrawStretchRaw(10, 20, 300, 200, 64, 32, frame, 2, 0);
    EXPECT_TRUE(Uploads().empty()) << "a clean frame of the same size uploads nothing";
    // One quad with half a texel cut on every side.
    EXPECT_EQ(fakeGL.ArgsOf("glTexCoord2f"), (std::vector<std::string>{"0.0078125,0.015625", "0.992188,0.015625",
                                                                       "0.992188,0.984375", "0.0078125,0.984375"}));
    EXPECT_EQ(fakeGL.ArgsOf("glVertex2f"), (std::vector<std::string>{"10,20", "310,20", "310,220", "10,220"}));
}

TEST_F(RawImageTest, AFrameAfterALightmappedBatchIsDrawnOnTheFirstTextureUnitAlone) {
    // A picture times a lightmap, still in the batch when the frame comes.
    shader_t lit = *tr.defaultShader;
    shaderStage_t stage = tr.defaultShader->stages[0];
    stage.bundle[1].image = tr.whiteImage;
    lit.stages = &stage;
    lit.multitextureEnv = GL_MODULATE;
    RB_BeginSurface(&lit, 0);
    for (int i = 0; i < 3; i++) {
        VectorSet(tess.xyz[i], static_cast<float>(i & 1), static_cast<float>(i >> 1), 0);
        tess.indexes[tess.numIndexes++] = tess.numVertexes++;
    }
    static byte frame[64 * 32 * 4];
    TrLeaveSecondUnitPending();  // as the batch will, and what the count starts from
    re->DrawStretchRaw(10, 20, 300, 200, 64, 32, frame, 2, 1);
    EXPECT_EQ(fakeGL.Count("glDrawElements"), 1) << "the batch first";
    const TrBegins begins = TrCountBegins();
    EXPECT_EQ(begins.total, 1);
    EXPECT_EQ(begins.withSecondUnit, 0);
    memset(tess.xyz, 0, sizeof(tess.xyz));
}

TEST_F(RawImageTest, AFrameWhoseSidesAreNotPowersOfTwoIsADrop) {
    static byte frame[100 * 64 * 4];
    EXPECT_EQ(CatchDrop([this] { re->DrawStretchRaw(0, 0, 640, 480, 100, 64, frame, 0, 1); }),
              "Draw_StretchRaw: size not a power of 2: 100 by 64");
    EXPECT_EQ(CatchDrop([this] { re->DrawStretchRaw(0, 0, 640, 480, 64, 0, frame, 0, 1); }),
              "Draw_StretchRaw: size not a power of 2: 64 by 0");
    EXPECT_TRUE(Uploads().empty());
}

TEST_F(RawImageTest, TheTemporaryPictureIsResampledAndFlipped) {
    const unsigned rgba[4 * 2] = {0x10000000, 0x30000000, 0x50000000, 0x70000000,
                                  0x90000000, 0xB0000000, 0xD0000000, 0xF0000000};
    TrMemSetFile("levelshots/x.tga", TrTga(4, 2, rgba));
    int w = 2, h = 2;
    byte buffer[2 * 2 * 4];
    byte *pixels = re->TempRawImage_ReadFromFile("levelshots/x.tga", &w, &h, buffer, 1);
    ASSERT_EQ(pixels, buffer);
    // Rows swapped: the bottom row's pairs first.
    EXPECT_EQ(pixels[0], (0x90 + 0xB0) / 2);
    EXPECT_EQ(pixels[4], (0xD0 + 0xF0) / 2);
    EXPECT_EQ(pixels[8], (0x10 + 0x30) / 2);

    w = h = 0;
    pixels = re->TempRawImage_ReadFromFile("levelshots/x.tga", &w, &h, nullptr, 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pixels[0], 0x10);
    re->TempRawImage_CleanUp();
    EXPECT_EQ(re->TempRawImage_ReadFromFile("levelshots/none.tga", &w, &h, nullptr, 0), nullptr);
    EXPECT_EQ(re->TempRawImage_ReadFromFile(nullptr, &w, &h, nullptr, 0), nullptr);
}

class DissolveTest : public RawImageTest {
protected:
    void SetUp() override {
        RawImageTest::SetUp();
        const std::vector<unsigned> mask(8 * 8, 0xFFFFFF00);
        for (const char *name : {"gfx/2d/iris_mono_rev.tga", "gfx/2d/iris_mono.tga", "textures/common/dissolve.tga"})
            TrMemSetFile(name, TrTga(8, 8, mask.data()));
        glConfig.vidWidth = 800;
        glConfig.vidHeight = 600;
    }
    // Quads of one processing step: their corners, four "x,y" each.
    std::vector<std::string> Step() {
        fakeGL.Clear();
        EXPECT_EQ(re->ProcessDissolve(), 0);
        return fakeGL.ArgsOf("glVertex2f");
    }
};

TEST_F(DissolveTest, An800By600WindowIsCapturedRoundedUpAndEndsAfter758Ms) {
    glConfig.maxTextureSize = 2048;
    ASSERT_TRUE(re->InitDissolve(1));
    EXPECT_EQ(fakeGL.ArgsOf("glReadPixels"), std::vector<std::string>{"0,0,800,600,6408,5121,p"});
    bool captured = false;
    for (const std::string &upload : Uploads())
        captured |= upload.find(",1024,1024,") != std::string::npos;
    EXPECT_TRUE(captured) << "the capture image is 1024 x 1024";

    testNow += 500;  // the first drawn frame starts the clock
    std::vector<std::string> quads = Step();
    // The iris closing from 1.6 W at p = 0 (400 - 640 = -240 pixels, x 0.8),
    // then the capture over 1024 x 1024 pixels of the 640 x 480 space.
    ASSERT_EQ(quads.size(), 8u);
    EXPECT_EQ(quads[0], "-192,-272");
    EXPECT_EQ(quads[2], "832,752");
    EXPECT_EQ(quads[6], "819.2,819.2");
    testNow += 757;
    EXPECT_EQ(Step().size(), 8u) << "p = 100 still draws";
    testNow += 1;
    EXPECT_TRUE(Step().empty()) << "p = 101 ends it";
    EXPECT_TRUE(Step().empty());
}

TEST_F(DissolveTest, ItsQuadsAfterALightmappedBatchAreDrawnOnTheFirstTextureUnitAlone) {
    ASSERT_TRUE(re->InitDissolve(1));
    TrLeaveSecondUnitPending();
    EXPECT_EQ(re->ProcessDissolve(), 0);
    const TrBegins begins = TrCountBegins();
    EXPECT_EQ(begins.total, 2);  // the iris and the capture
    EXPECT_EQ(begins.withSecondUnit, 0);
}

TEST_F(DissolveTest, ACaptureLargerThanTheTextureLimitIsReducedButSpansTheSameScreen) {
    glConfig.maxTextureSize = 512;
    ASSERT_TRUE(re->InitDissolve(1));
    bool reduced = false;
    for (const std::string &upload : Uploads())
        reduced |= upload.find(",512,512,") != std::string::npos;
    EXPECT_TRUE(reduced);
    std::vector<std::string> quads = Step();
    ASSERT_EQ(quads.size(), 8u);
    EXPECT_EQ(quads[6], "819.2,819.2") << "the old picture is not squeezed";
}

// What the frame queued before the dissolve (here a picture) is drawn before
// the dissolve's 2-D set-up and depth clear, not by its first quad after them.
TEST_F(DissolveTest, TheFramesQueuedDrawingComesBeforeItsTwoDSetUp) {
    ASSERT_TRUE(re->InitDissolve(1));
    const qhandle_t white = re->RegisterShaderNoMip("*white");
    fakeGL.Clear();
    re->DrawStretchPic(0, 0, 640, 480, 0, 0, 1, 1, white);
    EXPECT_EQ(re->ProcessDissolve(), 0);
    std::vector<std::string> seen;
    for (size_t i = 0; i < fakeGL.calls.size(); i++) {
        const std::string &call = fakeGL.calls[i];
        if (call == "glOrtho" || call == "glDrawElements" || call == "glDrawArrays" || call == "glBegin" ||
            (call == "glClear" && fakeGL.args[i] == std::to_string(GL_DEPTH_BUFFER_BIT)))
            if (seen.empty() || seen.back() != call)
                seen.push_back(call);
    }
    ASSERT_FALSE(seen.empty());
    const auto clear = std::find(seen.begin(), seen.end(), "glClear");
    ASSERT_NE(clear, seen.end());
    EXPECT_EQ(std::vector<std::string>(clear, seen.end()), (std::vector<std::string>{"glClear", "glBegin"}))
        << "only the dissolve's quads after its set-up";
    EXPECT_EQ(*(clear - 1), "glOrtho");
    EXPECT_TRUE(std::find(seen.begin(), clear, "glDrawElements") != clear ||
                std::find(seen.begin(), clear, "glDrawArrays") != clear)
        << "the picture was drawn before";
}

TEST_F(DissolveTest, AMissingMaskStartsNoDissolve) {
    TrMemRemoveFile("gfx/2d/iris_mono_rev.tga");
    EXPECT_FALSE(re->InitDissolve(1));
    EXPECT_TRUE(Step().empty());
}

}  // namespace

namespace {

// On a real window with the demo level: room B's floor seen as the level's
// start shows it ("cg_viewpos 20 -110 100 30 10"), room A's north wall as
// the picture the dissolve captured.
class DissolveDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrServeDemoMap();
        const std::vector<unsigned> mask(8 * 8, 0xFFFFFF00);  // alpha 0: the old picture stays within the mask
        TrMemSetFile("gfx/2d/iris_mono_rev.tga", TrTga(8, 8, mask.data()));
        RendererDeviceTest::SetUp();
        re->LoadWorld("maps/tworooms.bsp");
        ASSERT_NE(tr.world, nullptr);
        testNow = 100000;
        Sys_SetMillisecondsSource(TestClock);
    }
    void TearDown() override {
        Sys_SetMillisecondsSource(nullptr);
        RendererDeviceTest::TearDown();
        TrMemResetFiles();
    }
    static refdef_t View(float x, float y, float z, float yaw, float pitch) {
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        fd.fov_y = static_cast<float>(2 * atan(480.0 / 640.0) * 180 / M_PI);
        VectorSet(fd.vieworg, x, y, z);
        const vec3_t angles = {pitch, yaw, 0};
        vec3_t right;
        AngleVectors(angles, fd.viewaxis[0], right, fd.viewaxis[2]);
        VectorSubtract(vec3_origin, right, fd.viewaxis[1]);
        fd.time = testNow;
        return fd;
    }
    // One frame of the view, with the dissolve drawn over it; its pixels.
    std::vector<unsigned> Frame(const refdef_t &fd) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        re->RenderScene(&fd);
        re->ProcessDissolve();
        DrawQueued();
        std::vector<unsigned> pixels;
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 5)
                pixels.push_back(ReadPixel(x, y));
        return pixels;
    }
    static int Differ(unsigned a, unsigned b) {
        int most = 0;
        for (int k = 8; k < 32; k += 8)
            most = std::max(most, abs(static_cast<int>(a >> k & 0xFF) - static_cast<int>(b >> k & 0xFF)));
        return most;
    }
};

// Half way the iris (kind 6, 0.4 of the width around the centre) still shows
// the captured wall; outside it the floor is whole, every row as the plain
// frame draws it; after 750 ms the whole frame is the plain one.
TEST_F(DissolveDevice, HalfWayTheOldPictureShowsInTheIrisAndTheFloorIsWholeOutside) {
    const refdef_t wall = View(-176, 64, 44, 90, 0), floor = View(20, -110, 100, 30, 10);
    const std::vector<unsigned> plain = Frame(floor);
    const std::vector<unsigned> old = Frame(wall);
    ASSERT_TRUE(re->InitDissolve(1));  // captures the wall
    Frame(floor);                      // the first drawn frame starts the clock
    testNow += 375;
    const std::vector<unsigned> half = Frame(floor);
    int inside = 0, insideOld = 0, outside = 0, outsideWrong = 0;
    for (int y = 0, i = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 5, i++) {
            if (x > 80 && x < 560) {  // within the iris, 64 to 576
                inside++;
                insideOld += Differ(half[i], old[i]) <= 2;
            } else if (x < 56 || x > 584) {
                outside++;
                outsideWrong += Differ(half[i], plain[i]) > 2;
            }
        }
    EXPECT_EQ(insideOld, inside) << "the captured wall within the iris";
    EXPECT_EQ(outsideWrong, 0) << "of " << outside << " points outside it";
    testNow += 376;
    const std::vector<unsigned> after = Frame(floor);
    int wrong = 0;
    for (size_t i = 0; i < after.size(); i++)
        wrong += Differ(after[i], plain[i]) > 2;
    EXPECT_EQ(wrong, 0) << "of " << after.size() << " points after the dissolve";
    int floorDiffers = 0;
    for (size_t i = 0; i < plain.size(); i++)
        floorDiffers += Differ(plain[i], old[i]) > 2;
    EXPECT_GT(floorDiffers, static_cast<int>(plain.size()) / 2) << "the two pictures differ";
}

}  // namespace
