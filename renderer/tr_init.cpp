// Renderer start-up and shutdown: the export table, the global records `tr`
// and `ri`, the settings and console commands of the module, light styles,
// the distortion settings, the video mode table and the GL default state.
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/zone.h"
#include "renderer/tr_local.h"

// Brings the renderer up and down around two shared records: tr holds its state, ri the host
// functions it calls. GetRefAPI has to run first, because it fills ri and returns the table
// through which the rest is reached. RE_BeginRegistration then calls R_Init, which clears the
// state, creates the settings before they are read, opens a window if there is none and starts the
// subsystems. RE_Shutdown reverses this fully or keeps the window, with tr.registered telling it
// whether there are GL objects to delete. Two static tables drive the settings and the console
// commands.
trGlobals_t tr;
rendererImports_t ri;
// Kept outside tr, so the memset in R_Init leaves it alone. R_Init reads vidWidth from it to
// decide whether a window must be opened, and RE_BeginRegistration copies the whole record to the
// caller.
glconfig_t glConfig;
backEndData_t *backEndData;

// One packed colour of four bytes per light style. R_Init sets each entry to 0xFFFFFFFF, that is
// 255 in all four bytes, and RE_SetLightStyle and RE_GetLightStyle check their index against
// MAX_LIGHT_STYLES before touching the array.
unsigned styleColors[MAX_LIGHT_STYLES];
// The four distortion values are handed out by address through the get_tr_ functions, so a caller
// changes them with no call into the renderer. They are not part of tr and R_Init does not reset
// them: a changed value lasts across registrations.
float tr_distortionAlpha = 1.0f;
float tr_distortionStretch = 0.0f;
int tr_distortionPrePost = 0;
int tr_distortionNegate = 0;

bool g_bDynamicGlowSupported;
bool g_bTextureRectangleHack;

// These pointers are null until R_Register has filled them from r_cvars. Code that reads a setting
// must therefore run after that step of R_Init, as GL_SetDefaultState does with r_textureMode and
// GfxInfo_f with r_mode.
cvar_t *r_allowExtensions, *r_ext_compress_textures, *r_ext_compress_lightmaps, *r_ext_preferred_tc_method,
    *r_ext_gamma_control, *r_ext_multitexture, *r_ext_compiled_vertex_array, *r_ext_texture_env_add,
    *r_ext_texture_filter_anisotropic, *r_DynamicGlow, *r_DynamicGlowPasses, *r_DynamicGlowDelta,
    *r_DynamicGlowIntensity, *r_DynamicGlowSoft, *r_DynamicGlowWidth, *r_DynamicGlowHeight, *r_picmip,
    *r_colorMipLevels, *r_detailtextures, *r_texturebits, *r_texturebitslm, *r_colorbits, *r_stereo, *r_stencilbits,
    *r_depthbits, *r_overBrightBits, *r_mapOverBrightBits, *r_ignorehwgamma, *r_mode, *r_fullscreen, *r_customwidth,
    *r_customheight, *r_noborder, *r_centerWindow, *r_simpleMipMaps, *r_vertexLight, *r_subdivisions, *r_intensity,
    *r_displayRefresh, *r_fullbright, *r_singleShader, *r_lodCurveError, *r_lodbias, *r_flares, *r_lodscale, *r_znear,
    *r_ignoreGLErrors, *r_fastsky, *r_drawSun, *r_dynamiclight, *r_finish, *r_textureMode, *r_swapInterval, *r_gamma,
    *r_facePlaneCull, *r_dlightStyle, *r_surfaceSprites, *r_surfaceWeather, *r_windSpeed, *r_windAngle, *r_windGust,
    *r_windDampFactor, *r_windPointForce, *r_windPointX, *r_windPointY, *r_primitives, *r_ambientScale,
    *r_directedScale, *r_showImages, *r_debuglight, *r_debugStyle, *r_debugSort, *r_nocurves, *r_drawworld, *r_drawfog,
    *r_lightmap, *r_portalOnly, *r_skipBackEnd, *r_measureOverdraw, *r_norefresh, *r_drawentities, *r_ignore, *r_nocull,
    *r_novis, *r_showcluster, *r_speeds, *r_verbose, *r_logFile, *r_debugSurface, *r_nobind, *r_showtris,
    *r_showtriscolor, *r_showsky, *r_shownormals, *r_clear, *r_offsetfactor, *r_offsetunits, *r_lockpvs, *r_noportals,
    *cg_shadows, *r_shadowRange, *r_nokrael2, *r_krael2animsmooth, *r_krael2unsquash, *r_krael2timebase,
    *r_krael2nolerp, *r_krael2noblend, *r_krael2blendmultiplier, *r_krael2unsquashaftersmooth, *vandrel,
    *vandrel_kickbones, *vandrel_kickorigin, *vandrel_dontstopanim, *vandrel_waitforshot, *vandrel_playflop,
    *vandrel_smallbbox, *vandrel_extra1, *vandrel_extra2, *vandrel_effcorr, *vandrel_ragtobase, *vandrel_dircap,
    *r_modelpoolmegs, *r_environmentMapping, *r_screenshotJpegQuality;

// --- Settings ----------------------------------------------------------------------
struct rendererCvar_t {
    // Address of the global pointer that receives the created variable. R_Register writes through
    // it, and also compares it to recognise r_modelpoolmegs, so a row has to pair the right
    // pointer with the right name.
    cvar_t **var;
    const char *name;
    const char *defaultValue;
    int flags;
    // Tells whether min, max and integral count at all. When false, R_Register makes no range call
    // and the zeros in the row mean nothing; they do not limit the setting to 0.
    bool ranged;
    float min, max;
    // Passed on unchanged as the last argument of the range check. Rows for whole-number settings
    // such as r_picmip (0 to 16) have 1 here, while r_znear (0.001 to 10) has 0 because fractions
    // are meaningful for it.
    int integral;
};

// In creation order; a range is applied right after its variable is created.
static const rendererCvar_t r_cvars[] = {
    {&r_allowExtensions, "r_allowExtensions", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_compress_textures, "r_ext_compress_textures", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_compress_lightmaps, "r_ext_compress_lightmaps", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_preferred_tc_method, "r_ext_preferred_tc_method", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_gamma_control, "r_ext_gamma_control", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_multitexture, "r_ext_multitexture", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_compiled_vertex_array, "r_ext_compiled_vertex_array", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_texture_env_add, "r_ext_texture_env_add", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ext_texture_filter_anisotropic, "r_ext_texture_filter_anisotropic", "16", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_DynamicGlow, "r_DynamicGlow", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_DynamicGlowPasses, "r_DynamicGlowPasses", "5", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_DynamicGlowDelta, "r_DynamicGlowDelta", "0.8f", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_DynamicGlowIntensity, "r_DynamicGlowIntensity", "1.13f", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_DynamicGlowSoft, "r_DynamicGlowSoft", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_DynamicGlowWidth, "r_DynamicGlowWidth", "320", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_DynamicGlowHeight, "r_DynamicGlowHeight", "240", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_picmip, "r_picmip", "1", CVAR_ARCHIVE | CVAR_LATCHED, true, 0, 16, 1},
    {&r_colorMipLevels, "r_colorMipLevels", "0", CVAR_LATCHED, false, 0, 0, 0},
    {&r_detailtextures, "r_detailtextures", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_texturebits, "r_texturebits", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_texturebitslm, "r_texturebitslm", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_colorbits, "r_colorbits", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_stereo, "r_stereo", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_stencilbits, "r_stencilbits", "8", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_depthbits, "r_depthbits", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_overBrightBits, "r_overBrightBits", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_mapOverBrightBits, "r_mapOverBrightBits", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_ignorehwgamma, "r_ignorehwgamma", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_mode, "r_mode", "4", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_fullscreen, "r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_customwidth, "r_customwidth", "1600", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_customheight, "r_customheight", "1024", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_noborder, "r_noborder", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_centerWindow, "r_centerWindow", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_simpleMipMaps, "r_simpleMipMaps", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_vertexLight, "r_vertexLight", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_subdivisions, "r_subdivisions", "4", CVAR_ARCHIVE | CVAR_LATCHED, true, 4, 80, 0},
    {&r_intensity, "r_intensity", "1", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_displayRefresh, "r_displayRefresh", "0", CVAR_LATCHED, true, 0, 240, 1},
    {&r_fullbright, "r_fullbright", "0", CVAR_LATCHED, false, 0, 0, 0},
    {&r_singleShader, "r_singleShader", "0", CVAR_LATCHED | CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_lodCurveError, "r_lodCurveError", "250", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_lodbias, "r_lodbias", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_flares, "r_flares", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_lodscale, "r_lodscale", "10", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_znear, "r_znear", "4", CVAR_ARCHIVE, true, 0.001, 10, 0},
    {&r_ignoreGLErrors, "r_ignoreGLErrors", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_fastsky, "r_fastsky", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_drawSun, "r_drawSun", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_dynamiclight, "r_dynamiclight", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_finish, "r_finish", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_textureMode, "r_textureMode", "GL_LINEAR_MIPMAP_LINEAR", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_swapInterval, "r_swapInterval", "0", CVAR_ARCHIVE | CVAR_LATCHED, false, 0, 0, 0},
    {&r_gamma, "r_gamma", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_facePlaneCull, "r_facePlaneCull", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_dlightStyle, "r_dlightStyle", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_surfaceSprites, "r_surfaceSprites", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_surfaceWeather, "r_surfaceWeather", "0", 0, false, 0, 0, 0},
    {&r_windSpeed, "r_windSpeed", "0", 0, false, 0, 0, 0},
    {&r_windAngle, "r_windAngle", "0", 0, false, 0, 0, 0},
    {&r_windGust, "r_windGust", "0", 0, false, 0, 0, 0},
    {&r_windDampFactor, "r_windDampFactor", "0.1", 0, false, 0, 0, 0},
    {&r_windPointForce, "r_windPointForce", "0", 0, false, 0, 0, 0},
    {&r_windPointX, "r_windPointX", "0", 0, false, 0, 0, 0},
    {&r_windPointY, "r_windPointY", "0", 0, false, 0, 0, 0},
    {&r_primitives, "r_primitives", "0", CVAR_ARCHIVE, true, 0, 3, 1},
    {&r_ambientScale, "r_ambientScale", "0.5", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_directedScale, "r_directedScale", "1", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_showImages, "r_showImages", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_debuglight, "r_debuglight", "0", 0, false, 0, 0, 0},
    {&r_debugStyle, "r_debugStyle", "-1", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_debugSort, "r_debugSort", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_nocurves, "r_nocurves", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_drawworld, "r_drawworld", "1", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_drawfog, "r_drawfog", "1", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_lightmap, "r_lightmap", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_portalOnly, "r_portalOnly", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_skipBackEnd, "r_skipBackEnd", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_measureOverdraw, "r_measureOverdraw", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_norefresh, "r_norefresh", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_drawentities, "r_drawentities", "1", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_ignore, "r_ignore", "1", 0, false, 0, 0, 0},
    {&r_nocull, "r_nocull", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_novis, "r_novis", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_showcluster, "r_showcluster", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_speeds, "r_speeds", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_verbose, "r_verbose", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_logFile, "r_logFile", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_debugSurface, "r_debugSurface", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_nobind, "r_nobind", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_showtris, "r_showtris", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_showtriscolor, "r_showtriscolor", "0", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_showsky, "r_showsky", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_shownormals, "r_shownormals", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_clear, "r_clear", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_offsetfactor, "r_offsetfactor", "-1", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_offsetunits, "r_offsetunits", "-2", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_lockpvs, "r_lockpvs", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_noportals, "r_noportals", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&cg_shadows, "cg_shadows", "1", 0, false, 0, 0, 0},
    {&r_shadowRange, "r_shadowRange", "1000", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_nokrael2, "r_nokrael2", "0", CVAR_CHEAT_PROTECTED, false, 0, 0, 0},
    {&r_krael2animsmooth, "r_krael2animsmooth", "0.25", 0, false, 0, 0, 0},
    {&r_krael2unsquash, "r_krael2unsquash", "1", 0, false, 0, 0, 0},
    {&r_krael2timebase, "r_krael2timebase", "2", 0, false, 0, 0, 0},
    {&r_krael2nolerp, "r_krael2nolerp", "0", 0, false, 0, 0, 0},
    {&r_krael2noblend, "r_krael2noblend", "0", 0, false, 0, 0, 0},
    {&r_krael2blendmultiplier, "r_krael2blendmultiplier", "1", 0, false, 0, 0, 0},
    {&r_krael2unsquashaftersmooth, "r_krael2unsquashaftersmooth", "1", 0, false, 0, 0, 0},
    {&vandrel, "vandrel", "1", 0, false, 0, 0, 0},
    {&vandrel_kickbones, "vandrel_kickbones", "1", 0, false, 0, 0, 0},
    {&vandrel_kickorigin, "vandrel_kickorigin", "1", 0, false, 0, 0, 0},
    {&vandrel_dontstopanim, "vandrel_dontstopanim", "0", 0, false, 0, 0, 0},
    {&vandrel_waitforshot, "vandrel_waitforshot", "0", 0, false, 0, 0, 0},
    {&vandrel_playflop, "vandrel_playflop", "1", 0, false, 0, 0, 0},
    {&vandrel_smallbbox, "vandrel_smallbbox", "0", 0, false, 0, 0, 0},
    {&vandrel_extra1, "vandrel_extra1", "0", 0, false, 0, 0, 0},
    {&vandrel_extra2, "vandrel_extra2", "0", 0, false, 0, 0, 0},
    {&vandrel_effcorr, "vandrel_effcorr", "1", 0, false, 0, 0, 0},
    {&vandrel_ragtobase, "vandrel_ragtobase", "2", 0, false, 0, 0, 0},
    {&vandrel_dircap, "vandrel_dircap", "64", 0, false, 0, 0, 0},
    {&r_modelpoolmegs, "r_modelpoolmegs", "20", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_environmentMapping, "r_environmentMapping", "1", CVAR_ARCHIVE, false, 0, 0, 0},
    {&r_screenshotJpegQuality, "r_screenshotJpegQuality", "95", CVAR_ARCHIVE, true, 10, 100, 1},
};

// The description is print text for R_ModeList_f only; R_GetModeInfo takes the size from width and
// height. The two are not derived from each other, so a changed size has to be edited in both
// places.
struct vidmode_t {
    const char *description;
    int width, height;
};

// The row index is the mode number stored in r_mode, and the same number is written into the
// description. Inserting or reordering rows would change what an archived r_mode value selects;
// new modes belong at the end.
static const vidmode_t r_vidModes[] = {
    {"Mode  0: 320x240", 320, 240},
    {"Mode  1: 400x300", 400, 300},
    {"Mode  2: 512x384", 512, 384},
    {"Mode  3: 640x480", 640, 480},
    {"Mode  4: 800x600", 800, 600},
    {"Mode  5: 960x720", 960, 720},
    {"Mode  6: 1024x768", 1024, 768},
    {"Mode  7: 1152x864", 1152, 864},
    {"Mode  8: 1280x1024", 1280, 1024},
    {"Mode  9: 1600x1200", 1600, 1200},
    {"Mode 10: 2048x1536", 2048, 1536},
    {"Mode 11: 856x480 (wide)", 856, 480},
    {"Mode 12: 2400x600(surround)", 2400, 600},
};
// Follows the table by itself: with the 13 rows above it is 13, so the highest accepted mode is
// 12.
constexpr int NUM_VIDMODES = sizeof(r_vidModes) / sizeof(r_vidModes[0]);

// Turns a mode number into a size and returns 1, or returns 0 and leaves both outputs untouched
// when the number is not known here. Mode 4 gives 800 by 600, mode 13 fails, and so does -2: the
// desktop choice listed by R_ModeList_f is not resolved by this function. A caller must check the
// result before it uses the sizes.
int R_GetModeInfo(int *width, int *height, int mode) {
    if (mode < -1 || mode >= NUM_VIDMODES)
        return 0;
    // Has to be handled before the table lookup, since -1 passes the check above but is no valid
    // index. The two settings are read as they are, with no range applied to them here or in
    // r_cvars.
    if (mode == -1) {
        *width = r_customwidth->integer;
        *height = r_customheight->integer;
        return 1;
    }
    *width = r_vidModes[mode].width;
    *height = r_vidModes[mode].height;
    return 1;
}

void R_ModeList_f() {
    ri.Printf(PRINT_ALL, "\n");
    ri.Printf(PRINT_ALL, "Mode -2: Use desktop resolution\n");
    ri.Printf(PRINT_ALL, "Mode -1: Use r_customWidth and r_customHeight variables\n");
    // Walks the table itself, so a new row is listed with no change here. The two negative modes
    // have no row and are printed by hand above.
    for (const vidmode_t &mode : r_vidModes)
        ri.Printf(PRINT_ALL, "%s\n", mode.description);
    ri.Printf(PRINT_ALL, "\n");
}

// Flips a flag that lives outside tr, so the choice survives R_Init. GfxInfo_f prints an extra
// line while it is set.
static void R_AtiHackToggle_f() { g_bTextureRectangleHack = !g_bTextureRectangleHack; }

// The loaded world's global fog, or null after printing why there is none.
static fog_t *R_CommandGlobalFog(const char *command) {
    // R_Init zeroes tr, so the world pointer is null until a map has been loaded after it. The
    // commands can be typed before that, which makes this test necessary.
    if (!tr.world) {
        ri.Printf(PRINT_ALL, "%s: World is not initialized\n", command);
        return nullptr;
    }
    // The value -1 marks a world without global fog. Used as an index it would address memory in
    // front of the fogs array. The caller's command name goes into both messages, so one helper
    // serves both fog commands.
    if (tr.world->globalFog == -1) {
        ri.Printf(PRINT_ALL, "%s: World does not have a global fog\n", command);
        return nullptr;
    }
    return &tr.world->fogs[tr.world->globalFog];
}

// Shows or sets the distance at which the global fog becomes opaque. It keeps two fields in step:
// depthForOpaque holds the distance itself and tcScale holds 1 / (8 * distance). A distance of
// 1000 gives a tcScale of 0.000125, and the printout inverts that again: 1 / (8 * 0.000125) =
// 1000.
static void R_FogDistance_f() {
    fog_t *fog = R_CommandGlobalFog("R_FogDistance_f");
    if (!fog)
        return;
    // The argument count includes the command name, so 1 means that no value was typed and 2 means
    // exactly one.
    if (ri.Cmd_Argc() <= 1) {
        ri.Printf(PRINT_ALL, "R_FogDistance_f: Current Distance: %.0f\n", 1.0f / (8.0f * fog->tcScale));
        return;
    }
    if (ri.Cmd_Argc() != 2) {
        ri.Printf(PRINT_ALL, "R_FogDistance_f: Invalid number of arguments to set distance\n");
        return;
    }
    const float distance = static_cast<float>(atof(ri.Cmd_Argv(1)));
    // Distances below 1 are raised to 1, for which the scale is 1 / 8 = 0.125. This also keeps a
    // typed 0, or text that atof reads as 0, from causing a division by zero in the other branch.
    if (distance < 1.0f) {
        fog->parms.depthForOpaque = 1.0f;
        fog->tcScale = 0.125f;
    } else {
        fog->parms.depthForOpaque = distance;
        fog->tcScale = 1.0f / (8.0f * distance);
    }
}

// Shows or sets the colour of the global fog. The typed components go unscaled into parms.color,
// while colorInt is packed from the same values multiplied by tr.identityLight. The printout is
// read back from colorInt, so with an identityLight below 1 it shows the scaled colour and not the
// typed one.
static void R_FogColor_f() {
    fog_t *fog = R_CommandGlobalFog("R_FogColor_f");
    if (!fog)
        return;
    if (ri.Cmd_Argc() <= 1) {
        // Looks at the packed colour byte by byte in memory order, where the first three bytes are
        // red, green and blue. Dividing by 255 brings them back to the range 0 to 1, so a byte of
        // 255 prints as 1.
        const byte *bytes = reinterpret_cast<const byte *>(&fog->colorInt);
        ri.Printf(PRINT_ALL, "R_FogColor_f: Current Color: %0f %0f %0f\n", bytes[0] / 255.0f, bytes[1] / 255.0f,
                  bytes[2] / 255.0f);
        return;
    }
    // Four arguments are the command name plus red, green and blue. Other counts leave the fog
    // unchanged. The components are not limited to 0 to 1 in this function.
    if (ri.Cmd_Argc() != 4) {
        ri.Printf(PRINT_ALL, "R_FogColor_f: Invalid number of arguments to set color\n");
        return;
    }
    for (int i = 0; i < 3; i++)
        fog->parms.color[i] = static_cast<float>(atof(ri.Cmd_Argv(i + 1)));
    fog->colorInt = ColorBytes4(fog->parms.color[0] * tr.identityLight, fog->parms.color[1] * tr.identityLight,
                                fog->parms.color[2] * tr.identityLight, 1.0f * tr.identityLight);
}

// Links a console name to a function without parameters; a command that takes arguments fetches
// them through ri.Cmd_Argc and ri.Cmd_Argv. Because R_Register and RE_Shutdown walk the same
// table, a command added to it is also removed without further work.
struct rendererCommand_t {
    const char *name;
    void (*function)();
};

// Registered in this order by R_Register and removed again by RE_Shutdown.
static const rendererCommand_t r_commands[] = {
    {"imagelist", R_ImageList_f},
    {"shaderlist", R_ShaderList_f},
    {"skinlist", R_SkinList_f},
    {"fontlist", R_FontList_f},
    {"modellist", R_Modellist_f},
    {"modelist", R_ModeList_f},
    {"r_atihack", R_AtiHackToggle_f},
    {"screenshot", R_ScreenShot_f},
    {"screenshot_png", R_ScreenShotPNG_f},
    {"screenshot_tga", R_ScreenShotTGA_f},
    {"gfxinfo", GfxInfo_f},
    {"r_fogDistance", R_FogDistance_f},
    {"r_fogColor", R_FogColor_f},
    {"modelcacheinfo", RE_RegisterModels_Info_f},
    {"imagecacheinfo", RE_RegisterImages_Info_f},
    {"r_we", R_WorldEffect_f},
    {"r_reloadfonts", R_ReloadFonts_f},
    {"minimize", GLimp_Minimize},
};

// Creates every setting in r_cvars and then adds the console commands. It needs ri to be filled by
// GetRefAPI. Settings come first so that their pointers are set by the time a command such as
// gfxinfo can run.
void R_Register() {
    for (const rendererCvar_t &def : r_cvars) {
        *def.var = ri.Cvar_Get(def.name, def.defaultValue, def.flags);
        // The range call needs the variable that was just created, so it cannot be made in
        // advance. For r_picmip it passes 0, 16 and 1; rows without a range skip it.
        if (def.ranged)
            ri.Cvar_CheckRange(*def.var, def.min, def.max, def.integral);
        // Low memory keeps no model pool.
        if (def.var == &r_modelpoolmegs && ri.LowPhysicalMemory())
            ri.Cvar_Set("r_modelpoolmegs", "0");
    }
    for (const rendererCommand_t &command : r_commands)
        ri.Cmd_AddCommand(command.name, command.function);
}

// --- Information ---------------------------------------------------------------------
void R_PrintLongString(const char *text) {
    // Text goes out in pieces of at most 1023 characters plus the terminator: 2500 characters are
    // printed as 1023, 1023 and 454. An empty string prints nothing. The text must not be null
    // because strlen reads it at once, which is why GfxInfo_f passes the extension string through
    // GLText.
    char buffer[1024];
    const char *p = text;
    int remaining = static_cast<int>(strlen(text));
    while (remaining > 0) {
        const int take = remaining < static_cast<int>(sizeof(buffer)) - 1 ? remaining : sizeof(buffer) - 1;
        // The copy size counts the terminating zero, hence take + 1; with take alone the last
        // character of each piece would be lost.
        Y_strncpyz(buffer, p, take + 1);
        // The piece is an argument and not the format, so a percent sign in the text is printed as
        // it stands.
        Com_Printf("%s", buffer);
        remaining -= take;
        p += take;
    }
}

// Any non-zero value counts as on, so both a bool and a setting's integer can be passed directly.
static const char *EnabledText(int on) { return on ? "enabled" : "disabled"; }
// "gfxinfo" may be typed before a window has filled the strings.
static const char *GLText(const char *text) { return text ? text : ""; }

// Prints the GL strings, the limits and the current settings. R_Init runs it once after opening a
// window, and the user can call it at any later time. It dereferences many setting pointers, so
// R_Register must have run before.
void GfxInfo_f() {
    static const char *const primitives[] = {"single glDrawElements\n", "multiple glArrayElement\n",
                                             "single glDrawElements\n",
                                             "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"};
    static const char *const compression[] = {"None", "GL_S3_s3tc", "GL_EXT_texture_compression_s3tc"};

    ri.Printf(PRINT_ALL, "\nGL_VENDOR: %s\n", GLText(glConfig.vendorString));
    ri.Printf(PRINT_ALL, "GL_RENDERER: %s\n", GLText(glConfig.rendererString));
    ri.Printf(PRINT_ALL, "GL_VERSION: %s\n", GLText(glConfig.versionString));
    R_PrintLongString(GLText(glConfig.extensionsString));
    Com_Printf("\n");
    ri.Printf(PRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
    ri.Printf(PRINT_ALL, "GL_MAX_ACTIVE_TEXTURES_ARB: %d\n", glConfig.maxActiveTextures);
    ri.Printf(PRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
              glConfig.depthBits, glConfig.stencilBits);
    ri.Printf(PRINT_ALL, "MODE: %d, %d x %d %s%s hz:", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
              r_noborder->integer == 1 && !glConfig.isFullscreen ? "noborder " : "",
              r_fullscreen->integer == 1 ? "fullscreen" : "windowed");
    // A frequency of 0 means that it is not known and prints as N/A. The line begun above has no
    // newline of its own, so both branches have to supply it.
    if (glConfig.displayFrequency)
        ri.Printf(PRINT_ALL, "%d\n", glConfig.displayFrequency);
    else
        ri.Printf(PRINT_ALL, "N/A\n");
    ri.Printf(PRINT_ALL,
              glConfig.deviceSupportsGamma ? "GAMMA: hardware w/ %d overbright bits\n"
                                           : "GAMMA: software w/ %d overbright bits\n",
              tr.overbrightBits);

    // A non-null entry point serves as the sign that the extension is in use. The same test is
    // made on ActiveTextureARB for multitexture below.
    const bool compiledArrays = ygl.LockArraysEXT != nullptr;
    ri.Printf(PRINT_ALL, "rendering primitives: ");
    // For 0 the renderer's own choice is shown: element 0 of the table with compiled arrays,
    // element 1 without. The values 1 to 3 name their element directly, so 2 prints "single
    // glDrawElements".
    const int primitive = r_primitives->integer;
    if (primitive == -1)
        ri.Printf(PRINT_ALL, "none\n");
    else if (primitive == 0)
        ri.Printf(PRINT_ALL, "%s", compiledArrays ? primitives[0] : primitives[1]);
    else if (primitive >= 1 && primitive <= 3)
        ri.Printf(PRINT_ALL, "%s", primitives[primitive]);

    ri.Printf(PRINT_ALL, "texturemode: %s\n", r_textureMode->string);
    ri.Printf(PRINT_ALL, "picmip: %d\n", r_picmip->integer);
    ri.Printf(PRINT_ALL, "texture bits: %d\n", r_texturebits->integer);
    ri.Printf(PRINT_ALL, "lightmap texture bits: %d\n", r_texturebitslm->integer);
    ri.Printf(PRINT_ALL, "multitexture: %s\n", EnabledText(ygl.ActiveTextureARB != nullptr));
    ri.Printf(PRINT_ALL, "compiled vertex arrays: %s\n", EnabledText(compiledArrays));
    ri.Printf(PRINT_ALL, "texenv add: %s\n", EnabledText(glConfig.textureEnvAddAvailable));
    ri.Printf(PRINT_ALL, "compressed textures: %s\n", EnabledText(glConfig.textureCompression != TC_NONE));
    ri.Printf(PRINT_ALL, "compressed lightmaps: %s\n",
              EnabledText(r_ext_compress_lightmaps->integer && glConfig.textureCompression != TC_NONE));
    // The method is used as an index only inside 0 to 2, the three names in the table; another
    // value falls back to the first name so that nothing past the end is read.
    const int method = glConfig.textureCompression;
    ri.Printf(PRINT_ALL, "texture compression method: %s\n",
              method >= 0 && method <= 2 ? compression[method] : compression[0]);

    // Both the setting and the maximum reported for the hardware must be non-zero for the filter
    // to count as enabled. Only then are the two numbers printed.
    const bool anisotropy = r_ext_texture_filter_anisotropic->value != 0 && glConfig.maxTextureFilterAnisotropy != 0;
    ri.Printf(PRINT_ALL, "anisotropic filtering: %s  ", EnabledText(anisotropy));
    if (anisotropy) {
        const float value = r_ext_texture_filter_anisotropic->value;
        const float max = glConfig.maxTextureFilterAnisotropy;
        // Whole values are printed without decimals: a setting of 16 gives "(16 of ", while 2.5
        // gives "(2.500000 of ". The maximum is treated in the same way.
        if (value == std::floor(value))
            ri.Printf(PRINT_ALL, "(%i of ", static_cast<int>(value));
        else
            ri.Printf(PRINT_ALL, "(%f of ", value);
        if (max == std::floor(max))
            ri.Printf(PRINT_ALL, "%i)\n", static_cast<int>(max));
        else
            ri.Printf(PRINT_ALL, "%f)\n", max);
    }
    ri.Printf(PRINT_ALL, "Dynamic Glow: %s\n", EnabledText(r_DynamicGlow->integer));
    if (g_bTextureRectangleHack)
        Com_Printf("Dynamic Glow ATI BAD DRIVER HACK %s\n", "enabled");
    if (r_finish->integer)
        ri.Printf(PRINT_ALL, "Forcing glFinish\n");
    if (r_displayRefresh->integer)
        ri.Printf(PRINT_ALL, "Display refresh set to %d\n", r_displayRefresh->integer);
    // The grid size belongs to the loaded world, so the line is left out as long as there is none,
    // as in the call from R_Init.
    if (tr.world)
        ri.Printf(PRINT_ALL, "Light Grid size set to (%.2f %.2f %.2f)\n", tr.world->lightGridSize[0],
                  tr.world->lightGridSize[1], tr.world->lightGridSize[2]);
}

// --- GL state ------------------------------------------------------------------------
void GL_SetDefaultState() {
    // Puts GL into a known state and writes the matching values into glState. The two must agree:
    // if a GL call here is changed, the record has to change with it, or later code would start
    // from a wrong picture of the state. R_Init calls this for a new window and also for one that
    // was kept.
    ygl.ClearDepth(1.0);
    ygl.CullFace(GL_FRONT);
    ygl.Color4f(1, 1, 1, 1);
    // Without multitexture there is no second unit to set up. Unit 1 is configured first and unit
    // 0 selected last, so that the texture calls after this block apply to unit 0.
    if (ygl.ActiveTextureARB) {
        GL_SelectTexture(1);
        GL_TextureMode(r_textureMode->string);
        GL_TexEnv(GL_MODULATE);
        ygl.Disable(GL_TEXTURE_2D);
        glState.unitsWanted = glState.unitsSet = 0;
        GL_SelectTexture(0);
    }
    ygl.Enable(GL_TEXTURE_2D);
    GL_TextureMode(r_textureMode->string);
    GL_TexEnv(GL_MODULATE);
    ygl.ShadeModel(GL_SMOOTH);
    ygl.DepthFunc(GL_LEQUAL);
    ygl.EnableClientState(GL_VERTEX_ARRAY);
    // Records what the next lines establish: depth test off, depth writes on.
    glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;
    ygl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    ygl.DepthMask(GL_TRUE);
    ygl.Disable(GL_DEPTH_TEST);
    ygl.Enable(GL_SCISSOR_TEST);
    ygl.Disable(GL_CULL_FACE);
    // Goes with the disabled culling one line up; CT_TWO_SIDED is the record for drawing both
    // sides.
    glState.faceCulling = CT_TWO_SIDED;
    ygl.Disable(GL_BLEND);
    ygl.Disable(GL_ALPHA_TEST);
    ygl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void GL_CheckErrors() {
    // Reading the error also clears it in GL, so it is consumed even when the next line then
    // ignores it.
    const GLenum err = ygl.GetError();
    // r_ignoreGLErrors defaults to 1, so errors are fatal only after the user has set it to 0.
    if (err == GL_NO_ERROR || r_ignoreGLErrors->integer)
        return;
    char name[64];
    switch (err) {
    case GL_INVALID_ENUM:
        Y_strncpyz(name, "GL_INVALID_ENUM", sizeof(name));
        break;
    case GL_INVALID_VALUE:
        Y_strncpyz(name, "GL_INVALID_VALUE", sizeof(name));
        break;
    case GL_INVALID_OPERATION:
        Y_strncpyz(name, "GL_INVALID_OPERATION", sizeof(name));
        break;
    case GL_STACK_OVERFLOW:
        Y_strncpyz(name, "GL_STACK_OVERFLOW", sizeof(name));
        break;
    case GL_STACK_UNDERFLOW:
        Y_strncpyz(name, "GL_STACK_UNDERFLOW", sizeof(name));
        break;
    case GL_OUT_OF_MEMORY:
        Y_strncpyz(name, "GL_OUT_OF_MEMORY", sizeof(name));
        break;
    default:
        // Codes without a case are given as a decimal number; 0x0506, for instance, would read
        // 1286.
        Com_sprintf(name, sizeof(name), "%i", static_cast<int>(err));
        break;
    }
    Com_Error(ERR_FATAL, "GL_CheckErrors: %s", name);
}

// Draws one image over the whole 640 by 480 area of the 2D setup and presents the frame at once.
// If the image is not found, only the bind is skipped.
void R_Splash() {
    image_t *splash = R_FindImageFile("menu/splash", 0, 0, 0, GL_CLAMP);
    RB_SetGL2D();
    if (splash)
        GL_Bind(splash);
    // Source times one plus destination times zero: the picture replaces what was in the buffer,
    // with no blending.
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    // The corners go in the order (0,0), (640,0), (0,480), (640,480). A strip makes two triangles
    // out of them that share the diagonal; going round the edge instead would leave part of the
    // area uncovered.
    ygl.Begin(GL_TRIANGLE_STRIP);
    ygl.TexCoord2f(0, 0);
    ygl.Vertex2f(0, 0);
    ygl.TexCoord2f(1, 0);
    ygl.Vertex2f(640, 0);
    ygl.TexCoord2f(0, 1);
    ygl.Vertex2f(0, 480);
    ygl.TexCoord2f(1, 1);
    ygl.Vertex2f(640, 480);
    ygl.End();
    GLimp_EndFrame();
}

// --- Start-up and shutdown ---------------------------------------------------------------
static void R_InitFunctionTables() {
    // Each table holds one period of a wave. The loop has to run upward, because the later parts
    // of the triangle table are computed from entries filled earlier.
    for (int i = 0; i < FUNCTABLE_SIZE; i++) {
        // Dividing by the size minus one makes the last entry 360 degrees, so the first and last
        // entries are both practically 0.
        tr.sinTable[i] = static_cast<float>(sin(i * 360.0 / (FUNCTABLE_SIZE - 1) * M_PI / 180.0));
        tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
        tr.sawToothTable[i] = static_cast<float>(i) / FUNCTABLE_SIZE;
        tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
        // The first quarter rises from 0, the second falls back from 1 and the second half is the
        // first half negated. With a size of 8 the values would be 0, 0.5, 1, 0.5, 0, -0.5, -1,
        // -0.5.
        if (i < FUNCTABLE_SIZE / 4)
            tr.triangleTable[i] = static_cast<float>(i) / (FUNCTABLE_SIZE / 4);
        else if (i < FUNCTABLE_SIZE / 2)
            tr.triangleTable[i] = 1.0f - tr.triangleTable[i - FUNCTABLE_SIZE / 4];
        else
            tr.triangleTable[i] = -tr.triangleTable[i - FUNCTABLE_SIZE / 2];
    }
}

void R_Init() {
    ShaderEntryPtrs_Clear();
    // The glow textures outlive a registration without shutdown, so that the
    // image start-up creates them once; every shutdown deletes them. The
    // programs are kept so that the shader start-up can delete them before it
    // loads them again.
    const unsigned glowTextures[3] = {tr.screenGlow, tr.sceneImage, tr.blurImage};
    const unsigned glowPrograms[2] = {tr.glowVShader, tr.glowPShader};
    // Clears world, counters and the registered flag in one go, which also wipes the wave tables,
    // so those are computed again below. A further field that must outlive this call has to be
    // saved above and put back after it, like the five glow names.
    memset(&tr, 0, sizeof(tr));
    tr.screenGlow = glowTextures[0];
    tr.sceneImage = glowTextures[1];
    tr.blurImage = glowTextures[2];
    tr.glowVShader = glowPrograms[0];
    tr.glowPShader = glowPrograms[1];
    memset(&backEnd, 0, sizeof(backEnd));
    memset(&tess, 0, sizeof(tess));
    R_InitFunctionTables();

    R_InitFogTable();
    R_ImageLoader_Init();
    R_NoiseInit();
    // Has to come before the window and the GL defaults, since both R_Init's own steps and
    // GfxInfo_f go through the setting pointers that are filled here.
    R_Register();

    // Sized by the record itself and aligned for any member it holds.
    backEndData = static_cast<backEndData_t *>(
        Z_Malloc(static_cast<int>(sizeof(backEndData_t)), TAG_HUNKALLOC, 1, alignof(std::max_align_t)));
    R_InitNextFrame();

    for (unsigned &style : styleColors)
        style = 0xFFFFFFFFu;

    // A width of 0 is taken to mean that no window exists yet. After a shutdown that kept the
    // window the width is still set, so only the GL defaults are applied again. The subsystems
    // below start after both branches, when GL can be used.
    if (glConfig.vidWidth == 0) {
        GLimp_Init();
        GL_SetDefaultState();
        GfxInfo_f();
    } else {
        GL_SetDefaultState();
    }

    R_InitImages();
    R_InitShaders();
    R_InitSkins();
    R_ModelInit();
    R_InitWorldEffects();
    R_InitFonts();

    // An error left over from the start-up is only reported here, not fatal, and independent of
    // r_ignoreGLErrors. Reading it keeps it from being blamed on later code.
    const GLenum err = ygl.GetError();
    if (err != GL_NO_ERROR)
        ri.Printf(PRINT_ALL, "glGetError() = 0x%x\n", err);

    // Counterpart of SaveKrael2InfoArray, which RE_Shutdown calls when the window is destroyed for
    // a restart.
    RestoreKrael2InfoArray();
}

// Starts a registration and gives the caller a copy of glConfig. The copy is made after R_Init
// because that call may open the window. The fields of tr are set afterwards for the same reason:
// R_Init zeroes the record and would wipe them.
void RE_BeginRegistration(glconfig_t *config) {
    ri.Hunk_ClearToMark();
    R_Init();
    *config = glConfig;
    R_IssuePendingRenderCommands();
    // R_Init left 0 here; -1 stands for no cluster.
    tr.viewCluster = -1;
    RE_ClearScene();
    // Set last, when everything is started. RE_Shutdown deletes glow objects and textures only if
    // it finds this flag.
    tr.registered = 1;
}

void RE_EndRegistration() { R_IssuePendingRenderCommands(); }

// The glow programs and textures exist only while registered: they are
// deleted at every shutdown whatever "r_DynamicGlow" says now (the programs
// are made at every registration, glow on or off), so none outlives the
// registration that made it.
static void R_DeleteGlowResources() {
    ARB_DeleteGlowShaders();
    for (unsigned *texture : {&tr.screenGlow, &tr.sceneImage, &tr.blurImage}) {
        // A name of 0 means that the texture was not made. Writing 0 back after deletion makes a
        // repeated call do nothing, and R_Init then carries 0 over instead of the name of a
        // deleted texture.
        if (*texture)
            ygl.DeleteTextures(1, texture);
        *texture = 0;
    }
}

// Ends a registration. With destroyWindow at 0 the window and the ordinary textures stay and only
// the registered flag is cleared; otherwise textures and window go too. The restarting argument
// matters only in the second case.
void RE_Shutdown(int destroyWindow, int restarting) {
    for (const rendererCommand_t &command : r_commands)
        ri.Cmd_RemoveCommand(command.name);
    R_ShutdownWorldEffects();
    R_ShutdownFonts();
    // Deletion needs a live GL context, so it stands before GLimp_Shutdown. Without a completed
    // registration it is skipped.
    if (tr.registered)
        R_DeleteGlowResources();
    if (!destroyWindow) {
        tr.registered = 0;
        return;
    }
    if (tr.registered) {
        R_DeleteTextures();
        // The info array is saved only for a restart, where R_Init will restore it; a final exit
        // has no use for it.
        if (restarting)
            SaveKrael2InfoArray();
    }
    GLimp_Shutdown();
    tr.registered = 0;
}

// Clears the record without freeing what it points to. The registered flag goes as well, so a
// RE_Shutdown that follows skips its texture deletions.
void R_ClearStuffToStopKrael2CrashingThings() { memset(&tr, 0, sizeof(tr)); }

// A reduced start-up that resets three counters and starts images, shaders and models again.
// Unlike R_Init it neither clears the rest of tr nor registers settings nor opens a window, so
// whatever the three calls need of those must already be there. The counters are zeroed first so
// that the new entries start from the beginning.
void RE_SVModelInit() {
    tr.numModels = 0;
    tr.numSkins = 0;
    tr.numShaders = 0;
    R_InitImages();
    R_InitShaders();
    R_ModelInit();
}

// --- Small services ------------------------------------------------------------------------
void RE_SetLightStyle(int style, int color) {
    // The write below is guarded only by Com_Error not returning; there is no return statement
    // after it. Valid styles run from 0 to MAX_LIGHT_STYLES - 1.
    if (style < 0 || style >= MAX_LIGHT_STYLES)
        Com_Error(ERR_FATAL, "RE_SetLightStyle: %d is out of range", style);
    styleColors[style] = static_cast<unsigned>(color);
}

void RE_GetLightStyle(int style, byte *color) {
    if (style < 0 || style >= MAX_LIGHT_STYLES)
        Com_Error(ERR_FATAL, "RE_GetLightStyle: %d is out of range", style);
    // Copies the four bytes in memory order, so the caller's buffer must have room for four bytes,
    // not three.
    memcpy(color, &styleColors[style], 4);
}

// A non-positive distance is remembered, so that passing 0 later brings it back.
void RE_SetRangedFog(float range) {
    static float previous;
    // Looks at the value about to be replaced, not at the new one. Setting -500, then 2000, then 0
    // works like this: the second call stores -500 in previous, the third finds 2000 and leaves
    // previous alone, and the 0 is then replaced by -500. The static outlives the clearing of tr
    // in R_Init.
    if (tr.rangedFog <= 0.0f)
        previous = tr.rangedFog;
    tr.rangedFog = range;
    if (range == 0.0f && previous != 0.0f)
        tr.rangedFog = previous;
}

static float *get_tr_distortionAlpha() { return &tr_distortionAlpha; }
static float *get_tr_distortionStretch() { return &tr_distortionStretch; }
static int *get_tr_distortionPrePost() { return &tr_distortionPrePost; }
static int *get_tr_distortionNegate() { return &tr_distortionNegate; }

// Passes both arguments through unchanged. It gives the second reader slot of the export table a
// function that takes the address of the text pointer.
static unsigned AnyLanguage_ReadCharFromString_VT2(char **text, int *isTrailingPunctuation) {
    return AnyLanguage_ReadCharFromString(text, isTrailingPunctuation);
}

// --- The export table ----------------------------------------------------------------------
rendererExports_t *GetRefAPI(int apiVersion, const rendererImports_t *imports) {
    // Static, so the returned pointer stays valid after the call. Each call refills the same
    // table.
    static rendererExports_t re;
    // Copied before the version check, because the mismatch message itself is printed through ri.
    ri = *imports;
    memset(&re, 0, sizeof(re));
    // Only an exact match is accepted. On a mismatch the caller gets null, and the table has
    // already been zeroed, including one handed out earlier.
    if (apiVersion != REF_API_VERSION) {
        ri.Printf(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
        return nullptr;
    }

    re.Shutdown = RE_Shutdown;
    re.BeginRegistration = RE_BeginRegistration;
    re.RegisterModel = RE_RegisterModel;
    re.RegisterSkin = RE_RegisterSkin;
    re.GetAnimationCFG = RE_GetAnimationCFG;
    re.RegisterShader = RE_RegisterShader;
    re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re.LoadWorld = RE_LoadWorldMap;
    re.LoadImage = R_LoadImage;
    re.RegisterMedia_LevelLoadBegin = RE_RegisterMedia_LevelLoadBegin;
    re.RegisterMedia_LevelLoadEnd = RE_RegisterMedia_LevelLoadEnd;
    re.RegisterMedia_GetLevel = RE_RegisterMedia_GetLevel;
    re.RegisterModels_LevelLoadEnd = RE_RegisterModels_LevelLoadEnd;
    re.RegisterImages_LevelLoadEnd = RE_RegisterImages_LevelLoadEnd;
    re.SetWorldVisData = RE_SetWorldVisData;
    re.EndRegistration = RE_EndRegistration;
    re.ClearScene = RE_ClearScene;
    re.AddRefEntityToScene = RE_AddRefEntityToScene;
    re.AddPolyToScene = RE_AddPolyToScene;
    re.AddLightToScene = RE_AddLightToScene;
    re.RenderScene = RE_RenderScene;
    re.GetLighting = RE_GetLighting;
    re.SetColor = RE_SetColor;
    re.DrawStretchPic = RE_StretchPic;
    re.DrawRotatePic = RE_RotatePic;
    re.DrawRotatePic2 = RE_RotatePic2;
    re.LAGoggles = RE_LAGoggles;
    re.Scissor = RE_Scissor;
    re.DrawStretchRaw = RE_StretchRaw;
    re.UploadCinematic = RE_UploadCinematic;
    re.BeginFrame = RE_BeginFrame;
    re.EndFrame = RE_EndFrame;
    re.ProcessDissolve = RE_ProcessDissolve;
    re.InitDissolve = RE_InitDissolve;
    re.GetScreenShot = RE_GetScreenShot;
    re.SaveJPGToBuffer = RE_SaveJPGToBuffer;
    re.LoadJPGFromBuffer = LoadJPGFromBuffer;
    re.TempRawImage_ReadFromFile = RE_TempRawImage_ReadFromFile;
    re.TempRawImage_CleanUp = RE_TempRawImage_CleanUp;
    re.MarkFragments = R_MarkFragments;
    re.LerpTag = R_LerpTag;
    re.ModelBounds = R_ModelBounds;
    re.GetLightStyle = RE_GetLightStyle;
    re.SetLightStyle = RE_SetLightStyle;
    re.GetBModelVerts = RE_GetBModelVerts;
    re.WorldEffectCommand = R_WorldEffectCommand;
    re.GetModelBounds = RE_GetModelBounds;
    re.RegisterFont = RE_RegisterFont;
    re.Font_HeightPixels = RE_Font_HeightPixels;
    re.Font_StrLenPixels = RE_Font_StrLenPixels;
    re.Font_DrawString = RE_Font_DrawString;
    re.Font_StrLenChars = RE_Font_StrLenChars;
    re.Language_IsAsian = Language_IsAsian;
    re.Language_UsesSpaces = Language_UsesSpaces;
    re.AnyLanguage_ReadCharFromString = AnyLanguage_ReadCharFromString;
    re.AnyLanguage_ReadCharFromString2 = AnyLanguage_ReadCharFromString_VT2;
    re.InitWorldEffects = R_InitWorldEffects;
    re.ClearStuffToStopKrael2CrashingThings = R_ClearStuffToStopKrael2CrashingThings;
    re.inPVS = R_inPVS;
    re.SVModelInit = RE_SVModelInit;
    re.get_tr_distortionAlpha = get_tr_distortionAlpha;
    re.get_tr_distortionStretch = get_tr_distortionStretch;
    re.get_tr_distortionPrePost = get_tr_distortionPrePost;
    re.get_tr_distortionNegate = get_tr_distortionNegate;
    re.GetWindVector = R_GetWindVector;
    re.GetWindGusting = R_GetWindGusting;
    re.IsOutside = R_IsOutside;
    re.IsOutsideCausingPain = R_IsOutsideCausingPain;
    re.GetChanceOfSaberFizz = R_GetChanceOfSaberFizz;
    re.IsShaking = R_IsShaking;
    re.AddWeatherZone = R_AddWeatherZone;
    re.SetTempGlobalFogColor = R_SetTempGlobalFogColor;
    re.SetRangedFog = RE_SetRangedFog;
    // Adds its own entries to the same table, so it must come after the memset and before the
    // table is returned.
    R_FillSkeletalExports(&re);
    return &re;
}
