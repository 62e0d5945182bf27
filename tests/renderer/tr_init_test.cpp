// Covers the renderer's entry and set-up: GetRefAPI, registration and
// shutdown, settings and their ranges, the mode table, light styles, the
// ranged fog, the fog and information commands, the GL error check.
// Fixture: the recording GL with a 640 x 480 window taken as open; a tiny world
// of two fogs made in the test for the fog commands.
#include <gtest/gtest.h>

#include <cstring>

#include "common/cmd.h"
#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

// A refused version still takes over the imports, and the mismatch message is printed through
// them.
TEST(RendererApi, WrongVersionPrintsAndReturnsNull) {
    PrintCapture capture;
    const rendererImports_t imports = TestRendererImports();
    EXPECT_EQ(GetRefAPI(12, &imports), nullptr);
    EXPECT_EQ(capture.Text(), "Mismatched REF_API_VERSION: expected 13, got 12\n");
    EXPECT_EQ(ri.Printf, imports.Printf) << "the client's pointers stay copied";
    EXPECT_EQ(ri.Cvar_Get, imports.Cvar_Get);
}

TEST(RendererApi, VersionThirteenFillsSlotsUpTo148) {
    const rendererImports_t imports = TestRendererImports();
    rendererExports_t *re = GetRefAPI(13, &imports);
    ASSERT_NE(re, nullptr);
    // 151 pointers: slots 0 to 148 must be filled and the last two stay null. The size assertion
    // stops the build if a member is added or removed without this count being changed.
    void *slots[151];
    static_assert(sizeof(slots) == sizeof(rendererExports_t));
    memcpy(slots, re, sizeof(slots));
    for (int i = 0; i <= 148; i++)
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(slots[149], nullptr);
    EXPECT_EQ(slots[150], nullptr);
    // Comparing named members with numbered slots catches two entries that trade places, which the
    // null checks alone would miss.
    EXPECT_EQ(reinterpret_cast<void *>(re->SetLightStyle), slots[43]) << "slot order as published";
    EXPECT_EQ(reinterpret_cast<void *>(re->SetRangedFog), slots[72]);
}

TEST_F(RendererTest, ModeInfoFollowsTheTable) {
    Register();
    Cvar_Set("r_customwidth", "1280");
    Cvar_Set("r_customheight", "720");
    // The -7 values show whether the outputs were written: modes -2 and 13 lie outside the table,
    // return 0 and must leave both alone. Mode -1 takes its size from the two custom settings
    // instead of the table.
    struct Case {
        int mode, result, width, height;
    } cases[] = {
        {-2, 0, -7, -7}, {13, 0, -7, -7}, {-1, 1, 1280, 720}, {0, 1, 320, 240}, {11, 1, 856, 480}, {12, 1, 2400, 600},
    };
    for (const Case &c : cases) {
        int width = -7, height = -7;
        EXPECT_EQ(R_GetModeInfo(&width, &height, c.mode), c.result) << "mode " << c.mode;
        EXPECT_EQ(width, c.width) << "mode " << c.mode;
        EXPECT_EQ(height, c.height) << "mode " << c.mode;
    }
}

TEST_F(RendererTest, RegistrationBringsSettingsIntoRange) {
    // The bad values have to be in place before Register, because registration is what clamps
    // them: 20 comes down to 16, 0 goes up to 0.001 and 101 comes down to 100.
    Cvar_Get("r_picmip", "1", CVAR_ARCHIVE | CVAR_LATCHED);
    Cvar_Set("r_picmip", "20");
    Cvar_Set("r_znear", "0");
    Cvar_Set("r_screenshotJpegQuality", "101");
    Register();
    EXPECT_EQ(r_picmip->integer, 16);
    EXPECT_FLOAT_EQ(r_znear->value, 0.001f);
    EXPECT_EQ(r_screenshotJpegQuality->integer, 100);
    EXPECT_EQ(config.vidWidth, 640) << "the configuration is copied out";
    EXPECT_EQ(tr.registered, 1);
    EXPECT_EQ(tr.viewCluster, -1);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_modelpoolmegs"), 0) << "low memory keeps no model pool";
    // Settings outlive the test, so values within range are put back for the tests that follow.
    Cvar_Set("r_picmip", "1");
    Cvar_Set("r_znear", "4");
    Cvar_Set("r_screenshotJpegQuality", "95");
}

TEST_F(RendererTest, ModeListPrintsItsSixteenLines) {
    Register();
    // Capturing starts after Register, so the output of registration stays out of the comparison.
    PrintCapture capture;
    RunConsole("modelist");
    // The text is compared whole, so the uneven spacing before "(wide)" and "(surround)" is part
    // of what is checked.
    EXPECT_EQ(capture.Text(), "\n"
                              "Mode -2: Use desktop resolution\n"
                              "Mode -1: Use r_customWidth and r_customHeight variables\n"
                              "Mode  0: 320x240\n"
                              "Mode  1: 400x300\n"
                              "Mode  2: 512x384\n"
                              "Mode  3: 640x480\n"
                              "Mode  4: 800x600\n"
                              "Mode  5: 960x720\n"
                              "Mode  6: 1024x768\n"
                              "Mode  7: 1152x864\n"
                              "Mode  8: 1280x1024\n"
                              "Mode  9: 1600x1200\n"
                              "Mode 10: 2048x1536\n"
                              "Mode 11: 856x480 (wide)\n"
                              "Mode 12: 2400x600(surround)\n"
                              "\n");
}

TEST_F(RendererTest, ShutdownWithoutWindowKeepsItAndRemovesCommands) {
    Register();
    // The first argument decides whether the window is destroyed. With 0 the configuration
    // survives; OnlyTheFirstRegistrationOpensTheWindow passes 1 and sees it zeroed.
    re->Shutdown(0, 0);
    EXPECT_EQ(tr.registered, 0);
    EXPECT_EQ(testInShutdownCalls, 0) << "the window stays";
    EXPECT_EQ(glConfig.vidWidth, 640);
    PrintCapture capture;
    RunConsole("modelist");
    // Looks for "Mode" with a capital, as the list prints it, so a message that merely repeats the
    // command's name would not count.
    EXPECT_EQ(capture.Text().find("Mode"), std::string::npos) << "the command is gone";
}

TEST_F(RendererTest, EveryShutdownDeletesTheGlowTextures) {
    Register();
    Cvar_Set("r_DynamicGlow", "0");
    // Three different nonzero names let the test follow the textures through a second registration
    // and two shutdowns, all with glow switched off.
    tr.screenGlow = 3001;
    tr.sceneImage = 3002;
    tr.blurImage = 3003;
    Register();
    EXPECT_EQ(tr.screenGlow, 3001u) << "a second registration keeps the ones made";
    re->Shutdown(0, 0);
    EXPECT_EQ(fakeGL.Count("glDeleteTextures"), 3);
    // The OR is zero only when all three names are zero. That reset is what keeps the second
    // shutdown from deleting them again.
    EXPECT_EQ(tr.screenGlow | tr.sceneImage | tr.blurImage, 0u);
    fakeGL.Clear();
    re->Shutdown(0, 0);
    EXPECT_EQ(fakeGL.Count("glDeleteTextures"), 0) << "nothing is deleted twice";
}

TEST_F(RendererTest, GlowProgramsMadeWithGlowOffAreDeletedAgain) {
    // The programs are loaded at every registration, glow on or off.
    Cvar_Set("r_DynamicGlow", "0");
    Register();
    tr.glowVShader = 41;  // what the GL handed out
    tr.glowPShader = 42;
    // Drops the calls recorded by the first registration, so the counts below belong to the second
    // one alone.
    fakeGL.Clear();
    re->BeginRegistration(&config);
    EXPECT_EQ(fakeGL.Count("glDeleteProgramsARB"), 2) << "a new registration replaces them";
    EXPECT_EQ(fakeGL.Count("glGenProgramsARB"), 2);
    // Set again because the registration above replaced both names; the shutdown then has two
    // known programs to delete.
    tr.glowVShader = 43;
    tr.glowPShader = 44;
    fakeGL.Clear();
    re->Shutdown(0, 0);
    EXPECT_EQ(fakeGL.Count("glDeleteProgramsARB"), 2);
    EXPECT_EQ(tr.glowVShader | tr.glowPShader, 0u);
}

TEST_F(RendererTest, BackEndBlockIsAlignedForAnyRecord) {
    Register();
    ASSERT_NE(backEndData, nullptr);
    // The remainder is zero only if the address suits the strictest standard type, so records of
    // any ordinary type can be placed at the start of the block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(backEndData) % alignof(std::max_align_t), 0u);
}

TEST_F(RendererTest, LightStylesStoreAndAnswerTheirColour) {
    Register();
    // 63 is the last valid style; the death test below shows 64 refused. Four different bytes make
    // a swapped or lost byte visible.
    re->SetLightStyle(63, 0x11223344);
    byte out[4] = {};
    re->GetLightStyle(63, out);
    // Copying the bytes back into an integer gives the same number on either byte order.
    unsigned packed;
    memcpy(&packed, out, 4);
    EXPECT_EQ(packed, 0x11223344u);
    re->GetLightStyle(0, out);
    // The AND of the four bytes is 255 only if each of them is 255.
    EXPECT_EQ(out[0] & out[1] & out[2] & out[3], 255) << "registration makes every style white";
}

TEST(RendererApiDeathTest, LightStyleOutsideTheTableIsFatal) {
    const rendererImports_t imports = TestRendererImports();
    rendererExports_t *re = GetRefAPI(13, &imports);
    byte out[4];
    // EXPECT_EXIT runs its block in a child process, so the fatal exit with code 3 does not end
    // the test program. The message is matched against the child's standard error, which is why
    // printing is sent there first.
    EXPECT_EXIT(
        {
            PrintToStderr();
            re->SetLightStyle(64, 0);
        },
        ::testing::ExitedWithCode(3), "RE_SetLightStyle: 64 is out of range");
    EXPECT_EXIT(
        {
            PrintToStderr();
            re->SetLightStyle(-1, 0);
        },
        ::testing::ExitedWithCode(3), "RE_SetLightStyle: -1 is out of range");
    EXPECT_EXIT(
        {
            PrintToStderr();
            re->GetLightStyle(-1, out);
        },
        ::testing::ExitedWithCode(3), "RE_GetLightStyle: -1 is out of range");
}

TEST(RendererApi, RangedFogRemembersTheLastNonPositiveDistance) {
    struct Case {
        // The cases share tr and depend on their order. In the first, 0 brings back -500. In the
        // second, 300 is positive and not remembered, so 0 again brings back the -500 left by the
        // first case. In the third, 7 is not zero and simply takes effect.
        float first, second, expected;
    } cases[] = {{-500, 0, -500}, {300, 0, -500}, {-20, 7, 7}};
    const rendererImports_t imports = TestRendererImports();
    rendererExports_t *re = GetRefAPI(13, &imports);
    for (const Case &c : cases) {
        re->SetRangedFog(c.first);
        re->SetRangedFog(c.second);
        EXPECT_FLOAT_EQ(tr.rangedFog, c.expected) << c.first << " then " << c.second;
    }
}

TEST_F(RendererTest, AtiHackTwiceRestoresTheFlag) {
    Register();
    // Starts from a known value, so two runs of the command must end where they began.
    g_bTextureRectangleHack = false;
    RunConsole("r_atihack");
    EXPECT_TRUE(g_bTextureRectangleHack);
    RunConsole("r_atihack");
    EXPECT_FALSE(g_bTextureRectangleHack);
}

class FogCommandTest : public RendererTest {
protected:
    void SetUp() override {
        // The base set-up comes first and Register second, since registration adds the console
        // commands these tests run.
        RendererTest::SetUp();
        Register();
        memset(&world, 0, sizeof(world));
        memset(fogs, 0, sizeof(fogs));
        world.numfogs = 1;
        world.fogs = fogs;
        world.globalFog = 0;
        // Starts at 1 / 2000 = 0.0005, which differs from every value expected later, so a command
        // that failed to recompute the scale would be noticed.
        fogs[0].tcScale = 1.0f / (8 * 250);
    }
    world_t world;
    fog_t fogs[2];
};

TEST_F(FogCommandTest, DistanceBelowOneBecomesOne) {
    tr.world = &world;
    RunConsole("r_fogDistance 0.5");
    // 0.5 is raised to 1, and the scale follows as 1 / (8 x 1) = 0.125. A distance of 1000 gives 1
    // / 8000 = 0.000125.
    EXPECT_FLOAT_EQ(fogs[0].parms.depthForOpaque, 1);
    EXPECT_FLOAT_EQ(fogs[0].tcScale, 0.125f);
    RunConsole("r_fogDistance 1000");
    EXPECT_FLOAT_EQ(fogs[0].parms.depthForOpaque, 1000);
    EXPECT_FLOAT_EQ(fogs[0].tcScale, 0.000125f);
    PrintCapture capture;
    // Without an argument the command reports the distance; with two it refuses and prints why.
    RunConsole("r_fogDistance");
    RunConsole("r_fogDistance 1 2");
    EXPECT_EQ(capture.Text(), "R_FogDistance_f: Current Distance: 1000\n"
                              "R_FogDistance_f: Invalid number of arguments to set distance\n");
    // The world is a member of the fixture and dies with it, so the global pointer must not
    // outlive the test.
    tr.world = nullptr;
}

TEST_F(FogCommandTest, ColourNeedsAWorldWithGlobalFogAndThreeValues) {
    PrintCapture capture;
    // Each of the three refused commands gets one check further: no world, then a world without
    // global fog, then too few values.
    RunConsole("r_fogColor 1 0 0");
    tr.world = &world;
    world.globalFog = -1;
    RunConsole("r_fogColor 1 0 0");
    world.globalFog = 0;
    RunConsole("r_fogColor 1 0");
    EXPECT_EQ(capture.Text(), "R_FogColor_f: World is not initialized\n"
                              "R_FogColor_f: World does not have a global fog\n"
                              "R_FogColor_f: Invalid number of arguments to set color\n");
    RunConsole("r_fogColor 1 0.5 2");
    // Reads the packed colour in memory order: red, green, blue, alpha. Green is 0.5 x 255 =
    // 127.5, cut to 127; the blue value 2 is clamped to 1 and gives 255.
    const byte *bytes = reinterpret_cast<const byte *>(&fogs[0].colorInt);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 127);
    EXPECT_EQ(bytes[2], 255) << "a value above 1 is clamped, not wrapped";
    EXPECT_EQ(bytes[3], 255);
    tr.world = nullptr;
}

TEST_F(RendererTest, LongExtensionStringReachesTheConsoleWhole) {
    Register();
    std::string extensions;
    // Each piece carries its own offset, so a lost, repeated or reordered stretch would show in
    // the comparison. The string passes 3000 characters and is then cut to exactly that.
    while (extensions.size() < 3000)
        extensions += "GL_ZK_extension_" + std::to_string(extensions.size()) + " ";
    extensions.resize(3000);
    PrintCapture capture;
    R_PrintLongString(extensions.c_str());
    EXPECT_EQ(capture.Text(), extensions);
}

TEST_F(RendererTest, GfxInfoReportsTheConfiguration) {
    // Mode 4 is 800x600 in the table while the open window is 640 x 480, so the MODE line shows
    // that the size comes from the configuration and not from the mode number.
    Cvar_Set("r_mode", "4");
    Register();
    // Filled in after Register, so these are the strings gfxinfo prints whatever registration
    // stored there.
    glConfig.vendorString = "Zarvik Vendor";
    glConfig.rendererString = "Zarvik Renderer";
    glConfig.versionString = "1.3";
    glConfig.extensionsString = "GL_ZK_one";
    glConfig.maxTextureSize = 2048;
    ygl.LockArraysEXT = nullptr;  // no compiled vertex arrays: r_primitives 0 names the fallback
    PrintCapture capture;
    RunConsole("gfxinfo");
    const std::string text = capture.Text();
    // rfind with position 0 can match only at the very start, so this checks that the text begins
    // with these lines.
    EXPECT_EQ(text.rfind("\nGL_VENDOR: Zarvik Vendor\nGL_RENDERER: Zarvik Renderer\nGL_VERSION: 1.3\nGL_ZK_one\n"
                         "GL_MAX_TEXTURE_SIZE: 2048\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("PIXELFORMAT: color(24-bits) Z(24-bit) stencil(8-bits)\n"), std::string::npos);
    EXPECT_NE(text.find("MODE: 4, 640 x 480 windowed hz:N/A\n"), std::string::npos);
    EXPECT_NE(text.find("rendering primitives: multiple glArrayElement\n"), std::string::npos);
    // Cleared so that the strings of this test do not stay in the global configuration.
    glConfig.vendorString = glConfig.rendererString = glConfig.versionString = glConfig.extensionsString = nullptr;
}

TEST(RendererApiDeathTest, GLErrorsAreFatalUnlessIgnored) {
    struct Case {
        GLenum error;
        const char *message;
    } cases[] = {{0x502, "GL_CheckErrors: GL_INVALID_OPERATION"}, {0x507, "GL_CheckErrors: 1287"}};
    for (const Case &c : cases) {
        // The whole set-up happens inside the child process, so the parent is left untouched and
        // has to install the recording GL itself below.
        EXPECT_EXIT(
            {
                PrintToStderr();
                FakeGL_Install();
                r_ignoreGLErrors = Cvar_Get("r_ignoreGLErrors", "1", CVAR_ARCHIVE);
                Cvar_Set("r_ignoreGLErrors", "0");
                fakeGL.errors = {c.error};
                GL_CheckErrors();
            },
            ::testing::ExitedWithCode(3), c.message);
    }
    FakeGL_Install();
    r_ignoreGLErrors = Cvar_Get("r_ignoreGLErrors", "1", CVAR_ARCHIVE);
    // The same error as in the first case, now with r_ignoreGLErrors at its default of 1: it is
    // fetched once and the program goes on.
    fakeGL.errors = {0x502};
    GL_CheckErrors();
    EXPECT_EQ(fakeGL.Count("glGetError"), 1) << "ignored by default";
    YGL_Clear();
}

TEST(RegistrationDevice, OnlyTheFirstRegistrationOpensTheWindow) {
    // The counter is global and other tests may have raised it, so it is zeroed before counting.
    testInInitCalls = 0;
    Cvar_Set("r_mode", "3");
    const rendererImports_t imports = TestRendererImports();
    rendererExports_t *re = GetRefAPI(13, &imports);
    // Starts zeroed, so the width and renderer string checked below can only come from the
    // registration.
    glconfig_t config{};
    {
        PrintCapture capture;
        re->BeginRegistration(&config);
        EXPECT_NE(capture.Text().find("\nGL_VENDOR: "), std::string::npos);
    }
    EXPECT_EQ(testInInitCalls, 1);
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_NE(config.rendererString, nullptr);
    {
        // A fresh capture, separate from the first, so the absence of the GL report and the
        // display message is judged on the second registration alone.
        PrintCapture capture;
        re->BeginRegistration(&config);
        EXPECT_EQ(capture.Text().find("GL_VENDOR"), std::string::npos);
        EXPECT_EQ(capture.Text().find("Initializing OpenGL display"), std::string::npos);
    }
    EXPECT_EQ(testInInitCalls, 1) << "the window is reused";
    re->Shutdown(1, 0);
    EXPECT_EQ(glConfig.vidWidth, 0) << "a shutdown that destroys the window zeroes the configuration";
    Hunk_ClearToMark();
    R_ClearStuffToStopKrael2CrashingThings();
}
