// The GL window and context: opens the window (on a screen of its own in full
// screen), creates and activates the context, fills the renderer's glConfig,
// decides the GL extensions the renderer may use and hands the window to the
// input handler; swaps each frame and tears it all down at shutdown.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/y_shared.h"
#include "platform/amigaos/aros_glimp_local.h"
#include "platform/host/host_gl.h"
#include "renderer/tr_platform.h"

static Window *awindow;
static Screen *screen;
static void *context;
static cvar_t *vid_xpos;
static cvar_t *vid_ypos;
static cvar_t *swapInterval;

// No GL of this kind draws a wider or taller window.
constexpr int GLW_MAX_SIDE = 16384;

static void *GLW_GetProc(const char *name) { return aglGetProcAddress(name); }

bool GLW_ExtensionListed(const char *list, const char *name) {
    if (!list || !name || !name[0])
        return false;
    char wanted[128];
    if (Y_stricmpn(name, "GL_", 3))
        Com_sprintf(wanted, sizeof(wanted), "GL_%s", name);
    else
        Y_strncpyz(wanted, name, sizeof(wanted));
    const size_t length = strlen(wanted);
    for (const char *p = list; *p;) {
        while (*p == ' ')
            p++;
        const char *end = p;
        while (*end && *end != ' ')
            end++;
        if (static_cast<size_t>(end - p) == length && !Y_stricmpn(p, wanted, static_cast<int>(length)))
            return true;
        p = end;
    }
    return false;
}

// Looser than the start-up's own test: any part of the string counts, so a
// name also matches a longer extension that begins with it.
bool GL_CheckForExtension(const char *name) {
    return glConfig.extensionsString && name && Y_stristr(glConfig.extensionsString, name);
}

void GLW_InitExtensions(yglGetProc_t getProc) {
    const char *list = glConfig.extensionsString;
    glConfig.textureCompression = TC_NONE;
    glConfig.textureEnvAddAvailable = 0;
    glConfig.maxTextureFilterAnisotropy = 0.0f;
    glConfig.clampToEdgeAvailable = 0;
    glConfig.maxActiveTextures = 0;  // the unit count is read only when multitexturing is used

    if (!ri.Cvar_VariableIntegerValue("r_allowExtensions")) {
        ri.Printf(PRINT_ALL, "*** IGNORING OPENGL EXTENSIONS ***\n");
        g_bDynamicGlowSupported = false;
        ri.Cvar_Set("r_DynamicGlow", "0");
        return;
    }

    ri.Printf(PRINT_ALL, "Initializing OpenGL extensions\n");
    if (GLW_ExtensionListed(list, "ARB_texture_compression") &&
        GLW_ExtensionListed(list, "EXT_texture_compression_s3tc")) {
        if (ri.Cvar_VariableValue("r_ext_compress_textures")) {
            glConfig.textureCompression = TC_S3TC_DXT;
            ri.Printf(PRINT_ALL, "...using GL_EXT_texture_compression_s3tc\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_texture_compression_s3tc\n");
        }
    } else if (GLW_ExtensionListed(list, "GL_S3_s3tc")) {
        if (ri.Cvar_VariableValue("r_ext_compress_textures")) {
            glConfig.textureCompression = TC_S3TC;
            ri.Printf(PRINT_ALL, "...using GL_S3_s3tc\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_S3_s3tc\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...no texture compression found\n");
    }

    if (GLW_ExtensionListed(list, "EXT_texture_env_add")) {
        if (ri.Cvar_VariableIntegerValue("r_ext_texture_env_add")) {
            glConfig.textureEnvAddAvailable = 1;
            ri.Printf(PRINT_ALL, "...using GL_EXT_texture_env_add\n");
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_texture_env_add\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_texture_env_add not found\n");
    }

    if (GLW_ExtensionListed(list, "EXT_texture_filter_anisotropic")) {
        ygl.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &glConfig.maxTextureFilterAnisotropy);
        ri.Printf(PRINT_ALL, "...GL_EXT_texture_filter_anisotropic available\n");
        if (ri.Cvar_VariableIntegerValue("r_ext_texture_filter_anisotropic") <= 1)
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_texture_filter_anisotropic\n");
        else
            ri.Printf(PRINT_ALL, "...using GL_EXT_texture_filter_anisotropic\n");
        ri.Cvar_SetValue("r_ext_texture_filter_anisotropic_avail", glConfig.maxTextureFilterAnisotropy);
        if (ri.Cvar_VariableValue("r_ext_texture_filter_anisotropic") > glConfig.maxTextureFilterAnisotropy)
            ri.Cvar_SetValue("r_ext_texture_filter_anisotropic", glConfig.maxTextureFilterAnisotropy);
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_texture_filter_anisotropic not found\n");
        ri.Cvar_Set("r_ext_texture_filter_anisotropic_avail", "0");
    }

    if (GLW_ExtensionListed(list, "GL_EXT_texture_edge_clamp")) {
        glConfig.clampToEdgeAvailable = 1;
        ri.Printf(PRINT_ALL, "...Using GL_EXT_texture_edge_clamp\n");
    }

    ygl.MultiTexCoord2fARB = nullptr;
    ygl.ActiveTextureARB = nullptr;
    ygl.ClientActiveTextureARB = nullptr;
    if (GLW_ExtensionListed(list, "GL_ARB_multitexture")) {
        if (ri.Cvar_VariableValue("r_ext_multitexture")) {
            ygl.MultiTexCoord2fARB =
                reinterpret_cast<decltype(ygl.MultiTexCoord2fARB)>(YGL_GetProc(getProc, "glMultiTexCoord2fARB"));
            ygl.ActiveTextureARB =
                reinterpret_cast<decltype(ygl.ActiveTextureARB)>(YGL_GetProc(getProc, "glActiveTextureARB"));
            ygl.ClientActiveTextureARB = reinterpret_cast<decltype(ygl.ClientActiveTextureARB)>(
                YGL_GetProc(getProc, "glClientActiveTextureARB"));
            if (ygl.ActiveTextureARB) {
                ygl.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &glConfig.maxActiveTextures);
                ri.Printf(PRINT_ALL, "...using GL_ARB_multitexture\n");
            } else {
                ri.Printf(PRINT_ALL, "...blind search for ARB_multitexture failed\n");
            }
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_ARB_multitexture\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_ARB_multitexture not found\n");
    }

    ygl.LockArraysEXT = nullptr;
    ygl.UnlockArraysEXT = nullptr;
    if (GLW_ExtensionListed(list, "GL_EXT_compiled_vertex_array")) {
        if (ri.Cvar_VariableValue("r_ext_compiled_vertex_array")) {
            ri.Printf(PRINT_ALL, "...using GL_EXT_compiled_vertex_array\n");
            ygl.LockArraysEXT = reinterpret_cast<decltype(ygl.LockArraysEXT)>(YGL_GetProc(getProc, "glLockArraysEXT"));
            ygl.UnlockArraysEXT =
                reinterpret_cast<decltype(ygl.UnlockArraysEXT)>(YGL_GetProc(getProc, "glUnlockArraysEXT"));
            // A driver that lists the extension without its entry points
            // draws without it rather than ending the engine.
            if (!ygl.LockArraysEXT || !ygl.UnlockArraysEXT) {
                ygl.LockArraysEXT = nullptr;
                ygl.UnlockArraysEXT = nullptr;
                ri.Printf(PRINT_ALL, "...blind search for GL_EXT_compiled_vertex_array failed\n");
            }
        } else {
            ri.Printf(PRINT_ALL, "...ignoring GL_EXT_compiled_vertex_array\n");
        }
    } else {
        ri.Printf(PRINT_ALL, "...GL_EXT_compiled_vertex_array not found\n");
    }

    bool vertexProgram = GLW_ExtensionListed(list, "GL_ARB_vertex_program");
    if (!vertexProgram)
        ri.Printf(PRINT_ALL, "...GL_ARB_vertex_program not found\n");
    bool fragmentProgram = GLW_ExtensionListed(list, "GL_ARB_fragment_program");
    if (!fragmentProgram)
        ri.Printf(PRINT_ALL, "...GL_ARB_fragment_program not found\n");
    bool programEntries = false;
    if (vertexProgram || fragmentProgram) {
        ygl.ProgramStringARB =
            reinterpret_cast<decltype(ygl.ProgramStringARB)>(YGL_GetProc(getProc, "glProgramStringARB"));
        ygl.BindProgramARB = reinterpret_cast<decltype(ygl.BindProgramARB)>(YGL_GetProc(getProc, "glBindProgramARB"));
        ygl.DeleteProgramsARB =
            reinterpret_cast<decltype(ygl.DeleteProgramsARB)>(YGL_GetProc(getProc, "glDeleteProgramsARB"));
        ygl.GenProgramsARB = reinterpret_cast<decltype(ygl.GenProgramsARB)>(YGL_GetProc(getProc, "glGenProgramsARB"));
        ygl.ProgramEnvParameter4fARB = reinterpret_cast<decltype(ygl.ProgramEnvParameter4fARB)>(
            YGL_GetProc(getProc, "glProgramEnvParameter4fARB"));
        programEntries = ygl.ProgramStringARB && ygl.BindProgramARB && ygl.DeleteProgramsARB && ygl.GenProgramsARB &&
                         ygl.ProgramEnvParameter4fARB;
        if (!programEntries) {
            ygl.GenProgramsARB = nullptr;
            ygl.ProgramEnvParameter4fARB = nullptr;
            vertexProgram = fragmentProgram = false;
            ri.Printf(PRINT_ALL, "...ignoring GL_ARB_vertex_program\n");
            ri.Printf(PRINT_ALL, "...ignoring GL_ARB_fragment_program\n");
        }
    }

    const bool rectangles =
        GLW_ExtensionListed(list, "GL_NV_texture_rectangle") || GLW_ExtensionListed(list, "GL_EXT_texture_rectangle");
    g_bDynamicGlowSupported = vertexProgram && fragmentProgram && programEntries && rectangles &&
                              ygl.ActiveTextureARB && glConfig.maxActiveTextures > 3;
    if (!g_bDynamicGlowSupported)
        ri.Cvar_Set("r_DynamicGlow", "0");
}

// Undoes what GLimp_Init got as far as and raises the start-up's fatal error.
[[noreturn]] static void GLW_Fail() {
    GLimp_Shutdown();
    Com_Error(ERR_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
}

// The size of a mode, false for a mode that does not exist or a custom size
// no window can have.
static bool GLW_ModeSize(int mode, int *width, int *height) {
    if (!R_GetModeInfo(width, height, mode))
        return false;
    return *width >= 1 && *height >= 1 && *width <= GLW_MAX_SIDE && *height <= GLW_MAX_SIDE;
}

// Opens the window (on a screen of its own for full screen) and its
// context; false, with whatever opened closed again, when no context comes.
static bool GLW_OpenWindow(int depth, bool fullscreen) {
    glConfig.isFullscreen = 0;
    if (fullscreen) {
        printf("we in fullscreen mode\n");
        screen = Host_OpenScreen(glConfig.vidWidth, glConfig.vidHeight, depth);
        glConfig.isFullscreen = screen != nullptr;
    }
    awindow = Host_OpenWindow(screen, vid_xpos->integer, vid_ypos->integer, glConfig.vidWidth, glConfig.vidHeight);

    uint32_t errcode = 0;
    const TagItem tags[] = {
        {OGLES2_CCT_WINDOW, reinterpret_cast<uintptr_t>(awindow)},
        {OGLES2_CCT_DEPTH, static_cast<uintptr_t>(depth)},
        {0x80000004, 1},
        {0x80000005, 0},
        {0x80000006, 1},
        {0x8000000C, 1},
        {TAG_DONE, 0},
    };
    context = aglCreateContext2(&errcode, tags);
    if (context)
        return true;
    ri.Printf(PRINT_ALL, "Coudln't create OGLES2 context\n");
    if (awindow) {
        Host_CloseWindow(awindow);
        awindow = nullptr;
    }
    if (screen) {
        Host_CloseScreen(screen);
        screen = nullptr;
    }
    glConfig.isFullscreen = 0;
    return false;
}

void GLimp_Init() {
    vid_xpos = ri.Cvar_Get("vid_xpos", "3", CVAR_ARCHIVE);
    vid_ypos = ri.Cvar_Get("vid_ypos", "22", CVAR_ARCHIVE);
    // Kept from here on: registering it again each frame would mark the
    // archived settings changed and rewrite the configuration every frame.
    swapInterval = ri.Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE | CVAR_LATCHED);

    // Settings that cannot start are archived like any other: falling back
    // to the defaults keeps them from ending every later start too.
    const int defaultMode = atoi(ri.Cvar_Get("r_mode", "", 0)->resetString);
    int mode = ri.Cvar_VariableIntegerValue("r_mode");
    ri.Printf(PRINT_ALL, "Initializing OpenGL display\n");
    ri.Printf(PRINT_ALL, "...setting mode %d:", mode);
    if (!GLW_ModeSize(mode, &glConfig.vidWidth, &glConfig.vidHeight)) {
        ri.Printf(PRINT_ALL, " invalid mode\n");
        if (mode == defaultMode || !GLW_ModeSize(defaultMode, &glConfig.vidWidth, &glConfig.vidHeight))
            GLW_Fail();
        mode = defaultMode;
        ri.Printf(PRINT_WARNING, "WARNING: ...using the default mode %d:", mode);
    }
    ri.Printf(PRINT_ALL, " %d %d\n", glConfig.vidWidth, glConfig.vidHeight);

    int depth = ri.Cvar_VariableIntegerValue("r_colorbits");
    if (!depth)
        depth = 24;
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        ri.Printf(PRINT_WARNING, "WARNING: r_colorbits %d is no colour depth, using 24\n", depth);
        depth = 24;
    }
    printf("color Depth = %d\n", depth);

    const bool fullscreen = ri.Cvar_VariableIntegerValue("r_fullscreen") != 0;
    if (!GLW_OpenWindow(depth, fullscreen)) {
        // Full screen, a colour depth or a size the display refuses: the
        // default window may still open.
        if (!fullscreen && depth == 24 && mode == defaultMode)
            GLW_Fail();
        if (!GLW_ModeSize(defaultMode, &glConfig.vidWidth, &glConfig.vidHeight))
            GLW_Fail();
        ri.Printf(PRINT_WARNING, "WARNING: ...trying the default mode %d: %d %d, windowed, 24 colour bits\n",
                  defaultMode, glConfig.vidWidth, glConfig.vidHeight);
        if (!GLW_OpenWindow(24, false))
            GLW_Fail();
    }
    // The context is current before the first GL call, and the table is
    // filled from it.
    aglMakeCurrent(context);
    const char *missing = nullptr;
    if (!YGL_LoadCore(GLW_GetProc, &missing)) {
        ri.Printf(PRINT_ALL, "...%s not found\n", missing);
        GLW_Fail();
    }
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ygl.Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);

    glConfig.deviceSupportsGamma = 0;
    glConfig.vendorString = reinterpret_cast<const char *>(ygl.GetString(GL_VENDOR));
    glConfig.rendererString = reinterpret_cast<const char *>(ygl.GetString(GL_RENDERER));
    glConfig.versionString = reinterpret_cast<const char *>(ygl.GetString(GL_VERSION));
    glConfig.extensionsString = reinterpret_cast<const char *>(ygl.GetString(GL_EXTENSIONS));
    ygl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &glConfig.maxTextureSize);
    GLW_InitExtensions(GLW_GetProc);

    glConfig.colorBits = Host_WindowDepth(awindow);
    ygl.GetIntegerv(GL_DEPTH_BITS, &glConfig.depthBits);
    ygl.GetIntegerv(GL_STENCIL_BITS, &glConfig.stencilBits);
    glConfig.displayFrequency = 0;
    glConfig.stereoEnabled = 0;

    // The input handler takes this window record: it finds the SDL window
    // behind it itself, and drops the events of any other.
    if (ri.IN_Init)
        ri.IN_Init(awindow);
}

void GLimp_EndFrame() {
    // The swap interval is not applied on this platform.
    if (swapInterval && swapInterval->modified)
        swapInterval->modified = 0;
    ygl.Flush();
    aglSwapBuffers();
}

void GLimp_Shutdown() {
    if (ri.IN_Shutdown)
        ri.IN_Shutdown();
    if (context) {
        aglDestroyContext(context);
        context = nullptr;
    }
    if (awindow) {
        Host_CloseWindow(awindow);
        awindow = nullptr;
    }
    if (screen) {
        Host_CloseScreen(screen);
        screen = nullptr;
    }
    memset(&glConfig, 0, sizeof(glConfig));
    memset(&glState, 0, sizeof(glState));
}

void GLimp_SetGamma(unsigned char[256], unsigned char[256], unsigned char[256]) {}
void GLimp_Minimize() {}
void GLimp_LogComment(const char *) {}
