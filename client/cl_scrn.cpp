// The screen: one frame drawn by the producer of the connection state with
// the menu UI, the console and the debug graph over it; the 2-D helpers
// (pictures, small and big characters and strings); the debug graph's ring;
// the 512 x 512 screenshot kept for save games.
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "sound/sound.h"
#include "ui/ui_public.h"

static int scr_initialized;
static cvar_t *cl_timegraph, *cl_debuggraph, *cl_graphheight, *cl_graphscale, *cl_graphshift;

// The debug graph: the last 1024 samples, `current` the running number of the next.
static struct {
    float value;
    int color;  // kept, but the graph draws every bar alike
} values[1024];
static int current;

constexpr int SCREENSHOT_SIZE = 512;
static byte bScreenData[SCREENSHOT_SIZE * SCREENSHOT_SIZE * 4];
static int screenDataValid;

void SCR_Init() {
    cl_timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT_PROTECTED);
    cl_debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT_PROTECTED);
    cl_graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT_PROTECTED);
    cl_graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT_PROTECTED);
    cl_graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT_PROTECTED);
    scr_initialized = 1;
}

// --- 2-D helpers ----------------------------------------------------------------------

void SCR_DrawPic(float x, float y, float w, float h, qhandle_t shader) {
    re.DrawStretchPic(x, y, w, h, 0, 0, 1, 1, shader);
}

void SCR_DrawNamedPic(float x, float y, float w, float h, const char *name) {
    SCR_DrawPic(x, y, w, h, re.RegisterShader(name));
}

void SCR_FillRect(float x, float y, float w, float h, const float *color) {
    re.SetColor(color);
    re.DrawStretchPic(x, y, w, h, 0, 0, 0, 0, cls.whiteShader);
    re.SetColor(nullptr);
}

// The character set is a 16 x 16 grid; a glyph takes the left half of its cell.
static void SCR_DrawGlyph(float x, float y, float w, float h, int ch) {
    const float row = static_cast<float>((ch >> 4) & 15) * 0.0625f;
    const float column = static_cast<float>(ch & 15) * 0.0625f;
    re.DrawStretchPic(x, y, w, h, column, row, column + 0.03125f, row + 0.0625f, cls.charSetShader);
}

// x and y in screen pixels, scaled to the 640 x 480 drawing space.
void SCR_DrawSmallChar(int x, int y, int ch) {
    ch &= 255;
    if (ch == ' ' || y < -16)
        return;
    SCR_DrawGlyph(static_cast<float>(x) * con.xScale, static_cast<float>(y) * con.yScale, 8 * con.xScale,
                  16 * con.yScale, ch);
}

// x and y in the 640 x 480 drawing space.
void SCR_DrawBigChar(int x, int y, int ch) {
    ch &= 255;
    if (ch == ' ' || y < -16)
        return;
    SCR_DrawGlyph(static_cast<float>(x), static_cast<float>(y), 16, 16, ch);
}

// The text pass of both string kinds: colour escapes switch the colour
// (keeping the alpha of setColor) unless forced, and take no room unless
// they are to be shown.
static void SCR_DrawStringPass(int x, int y, const char *string, const float *setColor, int forceColor,
                               int noColorEscape, int advance, void (*draw)(int, int, int)) {
    re.SetColor(setColor);
    for (const char *s = string; *s;) {
        if (Y_IsColorString(s)) {
            if (!forceColor) {
                const vec4_t color = {g_color_table[s[1] & 15][0], g_color_table[s[1] & 15][1],
                                      g_color_table[s[1] & 15][2], setColor[3]};
                re.SetColor(color);
            }
            if (!noColorEscape) {
                s += 2;
                continue;
            }
        }
        draw(x, y, *s);
        x += advance;
        s++;
    }
    re.SetColor(nullptr);
}

void SCR_DrawBigStringExt(int x, int y, const char *string, const float *setColor, int forceColor, int noColorEscape) {
    const vec4_t shadow = {0, 0, 0, setColor[3]};
    re.SetColor(shadow);
    int xx = x;
    for (const char *s = string; *s;) {
        if (!noColorEscape && Y_IsColorString(s)) {
            s += 2;
            continue;
        }
        SCR_DrawBigChar(xx + 2, y + 2, *s);
        xx += 16;
        s++;
    }
    SCR_DrawStringPass(x, y, string, setColor, forceColor, noColorEscape, 16, SCR_DrawBigChar);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha, int noColorEscape) {
    const vec4_t color = {1, 1, 1, alpha};
    SCR_DrawBigStringExt(x, y, s, color, 0, noColorEscape);
}

void SCR_DrawBigStringColor(int x, int y, const char *s, const float *color, int noColorEscape) {
    SCR_DrawBigStringExt(x, y, s, color, 1, noColorEscape);
}

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, int forceColor,
                            int noColorEscape) {
    SCR_DrawStringPass(x, y, string, setColor, forceColor, noColorEscape, 8, SCR_DrawSmallChar);
}

int SCR_GetBigStringWidth(const char *string) {
    int count = 0;
    for (const char *s = string; *s;) {
        if (Y_IsColorString(s)) {
            s += 2;
            continue;
        }
        count++;
        s++;
    }
    return count * 16;
}

// --- Debug graph -------------------------------------------------------------------------

void SCR_DebugGraph(float value, int color) {
    values[current & 1023].value = value;
    values[current & 1023].color = color;
    current++;
}

// In screen pixels, handed to the picture call unscaled.
static void SCR_DrawDebugGraph() {
    const int height = cl_graphheight->integer;
    if (height < 1)
        return;  // a bar's height is taken modulo the graph's
    const int w = cls.glconfig.vidWidth;
    const int h = cls.glconfig.vidHeight;
    re.SetColor(g_color_table[0]);
    re.DrawStretchPic(0, static_cast<float>(h - height), static_cast<float>(w), static_cast<float>(height), 0, 0, 0, 0,
                      0);
    re.SetColor(nullptr);
    for (int a = 0; a < w; a++) {
        float v = values[(current - 1 - a) & 1023].value;
        v = v * static_cast<float>(cl_graphscale->integer) + static_cast<float>(cl_graphshift->integer);
        if (v < 0)
            v += static_cast<float>(height * (1 + static_cast<int>(-v / static_cast<float>(height))));
        const int bar = static_cast<int>(v) % height;
        re.DrawStretchPic(static_cast<float>(w - 1 - a), static_cast<float>(h - bar), 1, static_cast<float>(bar), 0, 0,
                          0, 0, 0);
    }
}

// --- The frame ---------------------------------------------------------------------------

void SCR_DrawScreenField(stereoFrame_t field) {
    re.BeginFrame(field);
    if (!_UI_IsFullscreen()) {
        switch (cls.state) {
        case CONN_DISCONNECTED:
            UI_SetActiveMenu("mainMenu", nullptr);
            break;
        case CONN_CONNECTING:
        case CONN_CHALLENGING:
        case CONN_CONNECTED:
            UI_DrawConnect(clc.serverName, cls.updateInfoText);
            break;
        case CONN_LOADING:
        case CONN_PRIMED:
            CL_CGameRendering(field);
            break;
        case CONN_ACTIVE:
            if (CL_IsRunningInGameCinematic() || CL_InGameCinematicOnStandBy())
                SCR_DrawCinematic();
            else
                CL_CGameRendering(field);
            break;
        case CONN_CINEMATIC:
            SCR_DrawCinematic();
            break;
        default:
            Com_Error(ERR_FATAL, "SCR_DrawScreenField: bad cls.state");
        }
    }
    _UI_Refresh(cls.realTime);
    Con_DrawConsole();
    if (cl_debuggraph->integer || cl_timegraph->integer)
        SCR_DrawDebugGraph();
    // Last: a running dissolve wipes the old picture off the whole new screen,
    // menus and console included, which would otherwise be drawn over it.
    re.ProcessDissolve();
}

// One level of nesting is allowed (a producer that shows something at once
// while it draws); the depth unwinds with a drop thrown from inside.
static int recursive;
struct SCR_Depth {
    SCR_Depth() {
        if (++recursive > 2)
            Com_Error(ERR_FATAL, "SCR_UpdateScreen: recursively called");
    }
    ~SCR_Depth() { recursive--; }
};

void SCR_UpdateScreen() {
    if (!scr_initialized)
        return;
    CL_StartHunkUsers();
    SCR_Depth depth;
    if (cls.glconfig.stereoEnabled) {
        SCR_DrawScreenField(STEREO_LEFT);
        SCR_DrawScreenField(STEREO_RIGHT);
    } else {
        SCR_DrawScreenField(STEREO_CENTER);
    }
    if (Cvar_VariableIntegerValue("com_speeds"))
        re.EndFrame(&time_frontend, &time_backend);
    else
        re.EndFrame(nullptr, nullptr);
}

// --- The save-game screenshot ------------------------------------------------------------

// The capture reads the whole frame back and may take long enough to make
// the sound stutter, so the output is silenced first.
void SCR_PrecacheScreenshot() {
    if (cls.state != CONN_ACTIVE || Key_GetCatcher())
        return;
    S_ClearSoundBuffer();
    re.GetScreenShot(bScreenData, SCREENSHOT_SIZE, SCREENSHOT_SIZE);
    screenDataValid = 1;
}

byte *SCR_GetScreenshot(int *valid) {
    if (!screenDataValid)
        SCR_PrecacheScreenshot();
    if (valid)
        *valid = screenDataValid;
    return bScreenData;
}

void SCR_SetScreenshot(const byte *pixels, int width, int height) {
    if (width != SCREENSHOT_SIZE || height != SCREENSHOT_SIZE) {
        memset(bScreenData, 0, sizeof(bScreenData));
        screenDataValid = 0;
        return;
    }
    memcpy(bScreenData, pixels, sizeof(bScreenData));
    screenDataValid = 1;
}

void SCR_UnprecacheScreenshot() { screenDataValid = 0; }

byte *SCR_TempRawImage_ReadFromFile(const char *name, int *width, int *height, byte *buffer, int flip) {
    return re.TempRawImage_ReadFromFile(name, width, height, buffer, flip);
}

void SCR_TempRawImage_CleanUp() { re.TempRawImage_CleanUp(); }
