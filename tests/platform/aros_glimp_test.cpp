// Covers the GL window and context: the extension decisions over extension
// strings, and on a real headless window the filled configuration, settings
// that cannot start and their fallback, the hand-over to the real input
// handler, frame ends, shutdown and a second start.
// Fixture: the recording GL with scripted limits for the decisions; SDL's
// offscreen window with the software GL for the Device tests.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cvar.h"
#include "platform/amigaos/aros_glimp_local.h"
#include "platform/amigaos/sys_public.h"
#include "renderer/tr_local.h"
#include "renderer/tr_platform.h"
#include "tests/support/fake_gl.h"
#include "tests/support/test_support.h"

namespace {

// Tests GL start-up at two levels. The extension tests feed a text list and a fake GL into the
// decision functions and read the outcome from glConfig, ygl and the cvars. The device and
// start-up tests run GLimp_Init against SDL. Both levels depend on ResetSettings and
// InstallImports having run first, because start-up reads cvars and calls back through ri. As
// glConfig, ygl, ri and the cvars are process-wide, state has to be reset between cases, and
// starts meant to be fatal run in a child process through EXPECT_EXIT.
void GlimpPrintf(int level, const char *fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format a
    // second time. Text beyond 4095 characters is cut by vsnprintf.
    Com_Printf("%s", text);
}
void GlimpCvarSet(const char *name, const char *value) { Cvar_Set(name, value); }
int glimpInInit;
int glimpInShutdown;
void GlimpInInit(void *) { glimpInInit++; }
void GlimpInShutdown() { glimpInShutdown++; }

// The renderer's settings that the GL start-up reads, at their defaults.
void ResetSettings() {
    // Mode 3 is the 640 by 480 window. The custom size counts only with r_mode -1, and it is valid
    // here so that a case spoiling one dimension fails for that dimension alone.
    const struct {
        const char *name, *value;
    } settings[] = {
        {"r_allowExtensions", "1"},     {"r_ext_compress_textures", "1"},
        {"r_ext_multitexture", "1"},    {"r_ext_compiled_vertex_array", "1"},
        {"r_ext_texture_env_add", "1"}, {"r_ext_texture_filter_anisotropic", "16"},
        {"r_DynamicGlow", "1"},         {"r_mode", "3"},
        {"r_fullscreen", "0"},          {"r_colorbits", "0"},
        {"r_customwidth", "1600"},      {"r_customheight", "1024"},
    };
    for (const auto &s : settings) {
        // Cvar_Get registers the variable but keeps the value of one that already exists, so
        // Cvar_Set must follow to undo what an earlier case left.
        Cvar_Get(s.name, s.value, 0);
        Cvar_Set(s.name, s.value);
    }
}

void InstallImports() {
    // Starting from an empty table leaves unlisted imports null, and drops the real input hooks
    // that one of the device tests puts in.
    ri = rendererImports_t{};
    ri.Printf = GlimpPrintf;
    // The real error function, so that a fatal start ends the process with the exit code 3 the
    // death tests wait for.
    ri.Error = Com_Error;
    ri.Cvar_Get = Cvar_Get;
    ri.Cvar_Set = GlimpCvarSet;
    ri.Cvar_SetValue = Cvar_SetValue;
    ri.Cvar_VariableValue = Cvar_VariableValue;
    ri.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
    ri.IN_Init = GlimpInInit;
    ri.IN_Shutdown = GlimpInShutdown;
    // The renderer's own records of the custom size, which its mode query reads.
    r_customwidth = Cvar_Get("r_customwidth", "1600", 0);
    r_customheight = Cvar_Get("r_customheight", "1024", 0);
}

}  // namespace

// The name must equal a whole space-separated word, ignoring case. Here GL_ARB_multitexture is
// only the beginning of a listed word, and EXT_texture_env_add lies in the middle of one. The
// double space before the last word must not hide it, and a null list holds nothing.
TEST(GlimpExtensions, WholeNamesOnly) {
    const char *list = "GL_ARB_multitextures GL_EXT_texture_env_add_more  GL_S3_s3tc";
    EXPECT_FALSE(GLW_ExtensionListed(list, "GL_ARB_multitexture"));
    EXPECT_FALSE(GLW_ExtensionListed(list, "EXT_texture_env_add"));
    EXPECT_TRUE(GLW_ExtensionListed(list, "GL_S3_s3tc"));
    EXPECT_TRUE(GLW_ExtensionListed(list, "gl_s3_S3TC"));
    EXPECT_FALSE(GLW_ExtensionListed(list, "S3"));
    EXPECT_FALSE(GLW_ExtensionListed(nullptr, "GL_S3_s3tc"));
}

// Unlike GLW_ExtensionListed, this check is a plain substring search ignoring case:
// GL_ARB_multitexture is found inside GL_ARB_multitextures. "s3tc GL" fails because s3tc ends the
// string and no GL follows it.
TEST(GlimpExtensions, TheExtensionCheckFindsANameAnywhereInTheString) {
    glConfig.extensionsString = "GL_ARB_multitextures GL_EXT_texture_env_add_more GL_S3_s3tc";
    struct Case {
        const char *name;
        bool found;
    } const cases[] = {
        {"GL_S3_s3tc", true},
        {"gl_s3_S3TC", true},
        {"GL_ARB_multitexture", true},
        {"texture_env_add", true},
        {"GL_EXT_texture_edge_clamp", false},
        {"s3tc GL", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GL_CheckForExtension(c.name), c.found) << c.name;
    glConfig.extensionsString = nullptr;
    EXPECT_FALSE(GL_CheckForExtension("GL_S3_s3tc")) << "no GL, no extensions";
}

TEST(GlimpExtensions, DecisionsFollowTheExtensionString) {
    // The full set of names that glow needs. The rows after the first take away one condition at a
    // time: a fourth texture unit, the fragment programs, the rectangles, or a program entry
    // point.
    const std::string glow = "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program "
                             "GL_NV_texture_rectangle";
    // The rows fill this struct by position, so a new field needs a value at the same place in
    // every row. Fields up to missing are input, the rest is the expected result.
    struct Case {
        const char *what;
        std::string extensions;
        int units;
        float maxAnisotropy;
        const char *allow, *compress;
        std::vector<std::string> missing;
        // expected
        bool glowSupported;
        // Compression is 0 for none, 1 for GL_S3_s3tc and 2 for the ARB and EXT pair. unitsOut
        // stays 0 without multitexture, even where the GL reports 4 units, as in the row of
        // prefixes.
        int compression, envAdd, clamp, unitsOut;
        float anisotropy;
        // Entry points count as a group: without glUnlockArraysEXT the lock pointer must be null
        // too, and without glProgramStringARB so must GenProgramsARB. The vertex program extension
        // alone is enough to load the program entries, though not for glow.
        bool multitexture, lockArrays, programs;
    } cases[] = {
        {"all glow needs", glow, 4, 0, "1", "1", {}, true, 0, 0, 0, 4, 0, true, false, true},
        {"three units", glow, 3, 0, "1", "1", {}, false, 0, 0, 0, 3, 0, true, false, true},
        {"vertex program alone",
         "GL_ARB_multitexture GL_ARB_vertex_program GL_NV_texture_rectangle",
         4,
         0,
         "1",
         "1",
         {},
         false,
         0,
         0,
         0,
         4,
         0,
         true,
         false,
         true},
        {"no rectangles",
         "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program",
         8,
         0,
         "1",
         "1",
         {},
         false,
         0,
         0,
         0,
         8,
         0,
         true,
         false,
         true},
        {"a program entry missing",
         glow,
         4,
         0,
         "1",
         "1",
         {"glProgramStringARB"},
         false,
         0,
         0,
         0,
         4,
         0,
         true,
         false,
         false},
        {"prefixes of listed names",
         "GL_ARB_multitextures GL_EXT_texture_env_adds GL_EXT_compiled_vertex_arrays",
         4,
         0,
         "1",
         "1",
         {},
         false,
         0,
         0,
         0,
         0,
         0,
         false,
         false,
         false},
        {"compression, env add, clamp",
         "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc "
         "GL_EXT_texture_env_add GL_EXT_texture_edge_clamp",
         0,
         0,
         "1",
         "1",
         {},
         false,
         2,
         1,
         1,
         0,
         0,
         false,
         false,
         false},
        {"S3 compression", "GL_S3_s3tc", 0, 0, "1", "1", {}, false, 1, 0, 0, 0, 0, false, false, false},
        {"compression switched off", "GL_S3_s3tc", 0, 0, "1", "0", {}, false, 0, 0, 0, 0, 0, false, false, false},
        {"anisotropy clamped",
         "GL_EXT_texture_filter_anisotropic",
         0,
         8,
         "1",
         "1",
         {},
         false,
         0,
         0,
         0,
         0,
         8,
         false,
         false,
         false},
        {"compiled arrays",
         "GL_EXT_compiled_vertex_array",
         0,
         0,
         "1",
         "1",
         {},
         false,
         0,
         0,
         0,
         0,
         0,
         false,
         true,
         false},
        {"compiled arrays without entries",
         "GL_EXT_compiled_vertex_array",
         0,
         0,
         "1",
         "1",
         {"glUnlockArraysEXT"},
         false,
         0,
         0,
         0,
         0,
         0,
         false,
         false,
         false},
        {"extensions not allowed",
         glow + " GL_S3_s3tc GL_EXT_texture_filter_anisotropic GL_EXT_texture_edge_clamp",
         4,
         8,
         "0",
         "1",
         {},
         false,
         0,
         0,
         0,
         0,
         0,
         false,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetSettings();
        InstallImports();
        // Must come after ResetSettings, which would put both switches back to 1.
        Cvar_Set("r_allowExtensions", c.allow);
        Cvar_Set("r_ext_compress_textures", c.compress);
        FakeGL_Install(false);
        fakeGL.integers[GL_MAX_TEXTURE_UNITS_ARB] = c.units;
        fakeGL.floats[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = c.maxAnisotropy;
        fakeGLMissingProcs = c.missing;
        glConfig = glconfig_t{};
        // Borrows the row's string, which stays valid because the table outlives the loop.
        glConfig.extensionsString = c.extensions.c_str();
        // No row expects 7, so a field that the call leaves untouched fails its comparison below.
        glConfig.textureCompression = glConfig.clampToEdgeAvailable = 7;  // stale values are replaced
        PrintCapture capture;
        GLW_InitExtensions(FakeGL_GetProc);
        EXPECT_EQ(g_bDynamicGlowSupported, c.glowSupported);
        // ResetSettings turned the setting on, so a 0 here shows that start-up switched it off for
        // a GL that cannot do it.
        EXPECT_EQ(Cvar_VariableIntegerValue("r_DynamicGlow"), c.glowSupported ? 1 : 0);
        EXPECT_EQ(glConfig.textureCompression, c.compression);
        EXPECT_EQ(glConfig.textureEnvAddAvailable, c.envAdd);
        EXPECT_EQ(glConfig.clampToEdgeAvailable, c.clamp);
        EXPECT_EQ(glConfig.maxActiveTextures, c.unitsOut);
        EXPECT_EQ(glConfig.maxTextureFilterAnisotropy, c.anisotropy);
        EXPECT_EQ(ygl.ActiveTextureARB != nullptr, c.multitexture);
        EXPECT_EQ(ygl.LockArraysEXT != nullptr, c.lockArrays);
        EXPECT_EQ(ygl.GenProgramsARB != nullptr, c.programs);
        if (!strcmp(c.allow, "0")) {
            EXPECT_EQ(capture.Text(), "*** IGNORING OPENGL EXTENSIONS ***\n");
        }
        // The setting starts at 16 and the GL allows 8, so it is lowered to 8, and the limit
        // itself is published in the _avail cvar. The 8 is written out here, so a row with another
        // maximum needs these two lines changed.
        if (c.maxAnisotropy > 0 && !strcmp(c.allow, "1")) {
            EXPECT_EQ(Cvar_VariableValue("r_ext_texture_filter_anisotropic"), 8.0f);
            EXPECT_EQ(Cvar_VariableValue("r_ext_texture_filter_anisotropic_avail"), 8.0f);
        }
    }
    // glConfig still points into a string of the table, which dies when the test returns, and ygl
    // still holds the fake's entry points.
    glConfig = glconfig_t{};
    YGL_Clear();
}

// Each test starts from default settings and fake input hooks. TearDown also runs after tests that
// have shut down already or never started in this process, so GLimp_Shutdown has to bear a call
// with no window open.
class GlimpDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // With a display present SDL picks the driver. Without one, the last argument 0 keeps a
        // driver that the environment already names.
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ResetSettings();
        InstallImports();
        glimpInInit = glimpInShutdown = 0;
    }
    void TearDown() override { GLimp_Shutdown(); }
};

TEST_F(GlimpDevice, ConfigurationIsWhatTheGLReports) {
    GLimp_Init();
    EXPECT_STREQ(glConfig.vendorString, reinterpret_cast<const char *>(ygl.GetString(GL_VENDOR)));
    EXPECT_STREQ(glConfig.rendererString, reinterpret_cast<const char *>(ygl.GetString(GL_RENDERER)));
    EXPECT_STREQ(glConfig.versionString, reinterpret_cast<const char *>(ygl.GetString(GL_VERSION)));
    GLint maxSize = 0, red = 0, green = 0, blue = 0, depth = 0, stencil = 0;
    ygl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ygl.GetIntegerv(GL_RED_BITS, &red);
    ygl.GetIntegerv(GL_GREEN_BITS, &green);
    ygl.GetIntegerv(GL_BLUE_BITS, &blue);
    ygl.GetIntegerv(GL_DEPTH_BITS, &depth);
    ygl.GetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_EQ(glConfig.maxTextureSize, maxSize);
    // Alpha is not counted: 8 bits for each of the three colours give 24.
    EXPECT_EQ(glConfig.colorBits, red + green + blue);
    EXPECT_EQ(glConfig.depthBits, depth);
    EXPECT_EQ(glConfig.stencilBits, stencil);
    // The comparisons above would hold for whatever format the GL gave; these fixed numbers also
    // pin the depth and stencil sizes that start-up must obtain.
    EXPECT_EQ(glConfig.depthBits, 24);
    EXPECT_EQ(glConfig.stencilBits, 8);
    EXPECT_EQ(glConfig.vidWidth, 640);
    EXPECT_EQ(glConfig.vidHeight, 480);
    EXPECT_EQ(glConfig.isFullscreen, 0);
    EXPECT_EQ(glimpInInit, 1) << "the window goes to the input handler last";
}

TEST_F(GlimpDevice, ShutdownZeroesAndASecondStartWorks) {
    GLimp_Init();
    // A non-zero value, so that the check after shutdown proves it was cleared.
    glState.glStateBits = 0x100;
    GLimp_Shutdown();
    const glconfig_t zero{};
    // Compares the raw bytes of the whole struct, string pointers included, so a field added to
    // glconfig_t is covered without a change here.
    EXPECT_EQ(memcmp(&glConfig, &zero, sizeof(zero)), 0);
    EXPECT_EQ(glState.glStateBits, 0u);
    EXPECT_EQ(glimpInShutdown, 1);
    // A different mode from the first start, so that a width left over from it, 640, cannot pass
    // for the new 320.
    Cvar_Set("r_mode", "0");
    GLimp_Init();
    EXPECT_EQ(glConfig.vidWidth, 320);
    EXPECT_NE(glConfig.vendorString, nullptr);
    // Clears to pure blue and reads one pixel back as RGBA, where index 2 is blue. This works only
    // if the ygl entry points serve the second context.
    ygl.ClearColor(0, 0, 1, 1);
    ygl.Clear(GL_COLOR_BUFFER_BIT);
    byte pixel[4] = {};
    ygl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255) << "the new context draws";
    GLimp_EndFrame();
}

// Settings no window can have start the default window (mode 3 here) with a
// warning, so that an archived mistake does not end every later start.
TEST_F(GlimpDevice, SettingsThatCannotStartFallBackToTheDefaults) {
    // The bad mode and sizes are replaced by mode 3 as a whole, while a bad colour depth only has
    // the depth replaced by 24.
    const struct {
        const char *name, *value;
        const char *printed;
    } cases[] = {
        {"r_mode", "42", "...setting mode 42: invalid mode\nWARNING: ...using the default mode 3: 640 480\n"},
        {"r_customwidth", "0", "...setting mode -1: invalid mode\nWARNING: ...using the default mode 3: 640 480\n"},
        {"r_customheight", "-5", "...setting mode -1: invalid mode\nWARNING: ...using the default mode 3: 640 480\n"},
        {"r_customwidth", "100000",
         "...setting mode -1: invalid mode\nWARNING: ...using the default mode 3: 640 480\n"},
        {"r_colorbits", "7", "WARNING: r_colorbits 7 is no colour depth, using 24\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        ResetSettings();
        // The eight characters match both r_customwidth and r_customheight. Mode -1 selects the
        // custom size; without it the bad dimension would never be read.
        if (strncmp(c.name, "r_custom", 8) == 0)
            Cvar_Set("r_mode", "-1");
        Cvar_Set(c.name, c.value);
        PrintCapture capture;
        GLimp_Init();
        // Searches for the lines instead of comparing the whole text, since start-up prints other
        // messages around them.
        EXPECT_NE(capture.Text().find(c.printed), std::string::npos) << capture.Text();
        EXPECT_EQ(glConfig.vidWidth, 640);
        EXPECT_EQ(glConfig.vidHeight, 480);
        EXPECT_NE(glConfig.vendorString, nullptr);
        // Closes the window before the next round, so that each case is a start from nothing.
        GLimp_Shutdown();
    }
    // A small custom size is a size like any other.
    ResetSettings();
    // Only impossible sizes may be refused: 16 by 16 must open as asked and not turn into 640 by
    // 480. TearDown closes this window.
    Cvar_Set("r_mode", "-1");
    Cvar_Set("r_customwidth", "16");
    Cvar_Set("r_customheight", "16");
    GLimp_Init();
    EXPECT_EQ(glConfig.vidWidth, 16);
    EXPECT_EQ(glConfig.vidHeight, 16);
}

TEST_F(GlimpDevice, TheDefaultModeThatCannotStartIsFatal) {
    // Mode 42 is refused, the fallback reads the default from resetString, finds -1, and the
    // custom width of 0 is refused as well, which leaves only the fatal error. The block runs in a
    // child process, so the altered default does not reach later tests. PrintToStderr is needed
    // because EXPECT_EXIT matches its pattern against stderr.
    EXPECT_EXIT(
        {
            PrintToStderr();
            // The default is the custom size too, and that is 0 wide.
            static char customDefault[] = "-1";
            Cvar_Get("r_mode", "3", 0)->resetString = customDefault;
            Cvar_Set("r_customwidth", "0");
            Cvar_Set("r_mode", "42");
            GLimp_Init();
        },
        ::testing::ExitedWithCode(3),
        "Initializing OpenGL display\n\\.\\.\\.setting mode 42: invalid mode\n.*GLimp_Init\\(\\) - could not load "
        "OpenGL subsystem");
}

// The tests above fake IN_Init; here the real input handler takes the window
// as the GL start-up hands it over, and a key pressed in it arrives (the SDL
// window itself was handed over once, and every event of it was dropped).
TEST_F(GlimpDevice, TheRealInputHandlerHearsTheWindowItIsHanded) {
    // Replaces the fakes before GLimp_Init, which calls IN_Init through ri. TearDown then stops
    // the real handler through the same table.
    ri.IN_Init = IN_Init;
    ri.IN_Shutdown = IN_Shutdown;
    GLimp_Init();
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    // Empties the queue of whatever start-up left there, so that only the key pushed below can
    // satisfy the test.
    while (Sys_GetEvent().evType != SE_NONE) {
    }
    SDL_Event e{};
    // Focus has to come before the key, since the handler drops keys of a window without focus.
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so fields of the window event would otherwise show up as key data.
    // SDL_PushEvent has copied the first event by now.
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&e);
    IN_Frame();
    bool pressed = false;
    // Reads the queue to its end and ignores other events; an evValue2 of 1 means pressed, 0
    // released.
    for (sysEvent_t ev = Sys_GetEvent(); ev.evType != SE_NONE; ev = Sys_GetEvent())
        pressed |= ev.evType == SE_KEY && ev.evValue == 'a' && ev.evValue2 == 1;
    EXPECT_TRUE(pressed);
}

// Re-registering the swap interval at each frame end marked the archived
// settings changed, so the configuration file was written at every frame.
TEST_F(GlimpDevice, FrameEndsLeaveTheArchivedSettingsUnchanged) {
    GLimp_Init();
    Cvar_Set("r_swapInterval", "1");
    // Cleared after the Cvar_Set above, which may itself mark an archived setting as changed. From
    // here on only the frame ends can raise the flag.
    cvar_modifiedFlags &= ~CVAR_ARCHIVE;
    for (int i = 0; i < 3; i++)
        GLimp_EndFrame();
    EXPECT_EQ(cvar_modifiedFlags & CVAR_ARCHIVE, 0);
}

TEST(GlimpStartup, FullScreenThatCannotOpenTriesTheDefaultWindowThenIsFatal) {
    // The unknown driver makes the full-screen try fail, and then the windowed default too, so the
    // context message must appear twice before the fatal one. setenv runs in the child process,
    // leaving the driver of the other tests alone.
    EXPECT_EXIT(
        {
            PrintToStderr();
            setenv("SDL_VIDEODRIVER", "zarvik_no_such_driver", 1);
            ResetSettings();
            InstallImports();
            Cvar_Set("r_fullscreen", "1");
            GLimp_Init();
        },
        ::testing::ExitedWithCode(3),
        "Coudln't create OGLES2 context\n.*WARNING: \\.\\.\\.trying the default mode 3: 640 480, windowed, 24 colour "
        "bits\n.*Coudln't create OGLES2 context\n.*GLimp_Init\\(\\) - could not load OpenGL subsystem");
}

// The settings already ask for the default window here, so the pattern wants the mode line, one
// failed context and the fatal error, with no fallback message between them.
TEST(GlimpStartup, WindowThatCannotOpenIsFatal) {
    EXPECT_EXIT(
        {
            PrintToStderr();
            setenv("SDL_VIDEODRIVER", "zarvik_no_such_driver", 1);
            ResetSettings();
            InstallImports();
            GLimp_Init();
        },
        ::testing::ExitedWithCode(3),
        "setting mode 3: 640 480\n.*Coudln't create OGLES2 context\n.*GLimp_Init\\(\\) - could not load OpenGL "
        "subsystem");
}
