// The UI host's drawing and text helpers, its one-call wrappers of the
// engine's services, and the display context's slots that lead to them; the
// skeletal slots adapt the menu engine's instance handles to the renderer's.
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "common/cvar.h"
#include "server/server.h"
#include "skeletal/K2_public.h"
#include "sound/sound.h"
#include "ui/ui_local.h"

// --- The engine's services ------------------------------------------------------------

float trap_Cvar_VariableValue(const char *name) { return Cvar_VariableValue(name); }
// Wrappers such as this one read the `ui` table at the moment of the call, so a slot that holds
// the wrapper follows the table even if it is filled or changed later.
static void trap_R_ClearScene() { ui.R_ClearScene(); }
static void trap_R_AddRefEntityToScene(const refEntity_t *entity) { ui.R_AddRefEntityToScene(entity); }
static void trap_R_RenderScene(const refdef_t *view) { ui.R_RenderScene(view); }
void trap_R_SetColor(const float *rgba) { ui.R_SetColor(rgba); }
void trap_R_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           qhandle_t shader) {
    ui.R_DrawStretchPic(x, y, w, h, s1, t1, s2, t2, shader);
}
static void trap_R_ModelBounds(qhandle_t model, vec3_t mins, vec3_t maxs) { ui.R_ModelBounds(model, mins, maxs); }
void trap_S_StartLocalSound(int sfx, int channel) { S_StartLocalSound(sfx, channel); }
void trap_S_StopSounds() { S_StopSounds(); }
// The second parameter is accepted and ignored. It is there because the function also serves as
// the display context's registerSound slot, whose callers pass two arguments.
int trap_S_RegisterSound(const char *name, int) { return S_RegisterSound(name); }
void trap_Key_SetBinding(int key, const char *command) { Key_SetBinding(key, command); }
static int trap_Key_GetOverstrikeMode() { return Key_GetOverstrikeMode(); }
static void trap_Key_SetOverstrikeMode(int on) { Key_SetOverstrikeMode(on); }
void trap_Key_ClearStates() { ui.Key_ClearStates(); }
int trap_Key_GetCatcher() { return ui.Key_GetCatcher(); }
void trap_Key_SetCatcher(int catchers) { ui.Key_SetCatcher(catchers); }
void trap_GetGlconfig(glconfig_t *config) { CL_GetGlconfig(config); }
int trap_CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *audioFile) {
    return CIN_PlayCinematic(name, x, y, w, h, flags, audioFile);
}
int trap_CIN_StopCinematic(int handle) { return CIN_StopCinematic(handle); }

// The text lives in one static buffer that the next call overwrites. A caller that needs two
// values at once, or keeps one for later, must copy it first.
const char *UI_Cvar_VariableString(const char *name) {
    static char buffer[1024];
    ui.Cvar_VariableStringBuffer(name, buffer, sizeof(buffer));
    return buffer;
}

// The client announces its connection steps before the UI may have started.
void UI_UpdateScreen() {
    if (ui.UpdateScreen)
        ui.UpdateScreen();
}

// A negative handle stands for no cinematic and is skipped. Zero is a valid handle and is stopped.
void UI_StopCinematic(int handle) {
    if (handle >= 0)
        trap_CIN_StopCinematic(handle);
}

// A result of 0 counts as a failure and leads to a second try with the stock font. If that fails
// too, the 0 goes back to the caller, and Text_Font later swaps it for the default font.
int UI_RegisterFont(const char *name) {
    const int font = ui.R_RegisterFont(name);
    return font ? font : ui.R_RegisterFont("ergoec");
}

// The state belongs to client 0. The result is null when there is no client array or the client
// has no entity, and it can also be null when the entity has no client data, so callers have to
// test it before use.
playerState_s *UI_PlayerState() {
    if (!svs.clients || !svs.clients[0].gentity)
        return nullptr;
    return svs.clients[0].gentity->client;
}

// The player state is treated as a row of ints, and `word` counts ints, not bytes: word 3 is bytes
// 12 to 15. The result is a reference, so callers can write through it. They must pass a non-null
// state and an index inside the structure.
int &UI_PlayerWord(playerState_s *ps, int word) { return reinterpret_cast<int *>(ps)[word]; }

// --- Drawing --------------------------------------------------------------------------

void UI_SetColor(const float *color) { trap_R_SetColor(color); }

// A negative size asks for a mirrored picture. A width of -64 becomes 64 with s running from 1 to
// 0, and x stays the left edge, so the picture flips in place. The colour is whatever was set
// last.
void UI_DrawHandlePic(float x, float y, float w, float h, qhandle_t shader) {
    float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    if (w < 0) {
        w = -w;
        s0 = 1;
        s1 = 0;
    }
    // The vertical flip is independent of the horizontal one, so a picture with both sizes
    // negative appears turned by half a circle.
    if (h < 0) {
        h = -h;
        t0 = 1;
        t1 = 0;
    }
    ui.R_DrawStretchPic(x, y, w, h, s0, t0, s1, t1, shader);
}

// The shader is looked up by name on each call, so callers need no handle. Unlike
// UI_DrawHandlePic, a negative size is passed on unchanged.
void UI_DrawNamedPic(float x, float y, float width, float height, const char *picName) {
    trap_R_DrawStretchPic(x, y, width, height, 0, 0, 1, 1, ui.R_RegisterShaderNoMip(picName));
}

// A screen position in whole pixels. Menu files give positions as floats, and
// one no int holds (a rect of 1e39, a NaN) lands far off the screen instead
// of converting to whatever the processor makes of it.
static int UI_ScreenPixel(float v) {
    constexpr float far = 1048576.0f;
    // The test is written as "not greater" because every comparison with a NaN is false: a NaN
    // therefore takes this branch together with the very low values, and never reaches the cast
    // below.
    if (!(v > -far))
        return -1048576;
    // The cast drops the fraction toward zero, so 320.7 gives 320 and -0.5 gives 0. The limit, 2
    // to the power 20, is exact both as a float and as an int.
    return v < far ? static_cast<int>(v) : 1048576;
}

// The source is declared as 512 by 512 whatever size it is drawn at, so `pic` must hold a full
// image of that size.
void UI_DrawThumbNail(float x, float y, float w, float h, const byte *pic) {
    ui.DrawStretchRaw(UI_ScreenPixel(x), UI_ScreenPixel(y), UI_ScreenPixel(w), UI_ScreenPixel(h), 512, 512, pic, 0, 1);
}

// The white shader is tinted by the colour, and all texture coordinates are 0 because each point
// of it looks the same. Setting the colour back to null afterwards keeps the tint from reaching
// the next thing drawn.
void UI_FillRect(float x, float y, float w, float h, const float *color) {
    trap_R_SetColor(color);
    ui.R_DrawStretchPic(x, y, w, h, 0, 0, 0, 0, uis.whiteShader);
    trap_R_SetColor(nullptr);
}

// Draws the two upright strips in the current colour. They lie inside the rectangle: with x 10, w
// 100 and a scaled size of 2, the right strip starts at 108. Only the thickness is scaled here;
// the rectangle is used as given.
void _UI_DrawSides(float x, float y, float w, float h, float size) {
    size *= uiInfo.uiDC.xscale;
    ui.R_DrawStretchPic(x, y, size, h, 0, 0, 0, 0, uiInfo.uiDC.whiteShader);
    ui.R_DrawStretchPic(x + w - size, y, size, h, 0, 0, 0, 0, uiInfo.uiDC.whiteShader);
}

// The counterpart of _UI_DrawSides. The thickness is scaled by yscale, since it is measured down
// the screen here.
void _UI_DrawTopBottom(float x, float y, float w, float h, float size) {
    size *= uiInfo.uiDC.yscale;
    ui.R_DrawStretchPic(x, y, w, size, 0, 0, 0, 0, uiInfo.uiDC.whiteShader);
    ui.R_DrawStretchPic(x, y + h - size, w, size, 0, 0, 0, 0, uiInfo.uiDC.whiteShader);
}

// The two helpers set no colour of their own, so it has to be set before them and cleared after.
// Both pairs of strips run the full length of their edges, so the four corners are covered twice.
void _UI_DrawRect(float x, float y, float w, float h, float size, const float *color) {
    trap_R_SetColor(color);
    _UI_DrawTopBottom(x, y, w, h, size);
    _UI_DrawSides(x, y, w, h, size);
    trap_R_SetColor(nullptr);
}

// --- Text -----------------------------------------------------------------------------

int Text_StyleFlags(int style) {
    // The result is a single high bit, or none, that callers combine with the font handle in one
    // int. The handle must therefore leave bits 30 and 31 clear.
    if (style == 2)
        return 0x40000000;
    // Styles 3 to 6 share the top bit. The constant does not fit a signed int, hence the unsigned
    // literal and the cast, which make the result negative.
    if (style >= 3 && style <= 6)
        return static_cast<int>(0x80000000u);
    return 0;
}

// Font 0 means the default font of the menu assets. Painting and measuring both go through here,
// so a text is measured in the font it is drawn in.
static int Text_Font(int font) { return font ? font : uiInfo.uiDC.Assets.font; }

// A limit of 0 is handed to the renderer as -1, and any other limit passes unchanged. The position
// is cut to whole pixels, the style travels inside the font argument.
void Text_Paint(float x, float y, float scale, const float *color, const char *text, int limit, int style, int font) {
    ui.R_Font_DrawString(UI_ScreenPixel(x), UI_ScreenPixel(y), text, color, Text_Font(font) | Text_StyleFlags(style),
                         limit ? limit : -1, scale);
}

int Text_Width(const char *text, float scale, int font) { return ui.R_Font_StrLenPixels(text, Text_Font(font), scale); }

// The text is ignored: the height depends on the font and scale alone, so an empty string is as
// tall as a full one.
int Text_Height(const char *, float scale, int font) { return ui.R_Font_HeightPixels(Text_Font(font), scale); }

// The cursor is a second, one-character string drawn over the finished text. Its place is the
// width of the characters before it: with "hello" and position 3, "hel" is measured and the cursor
// starts at its right end.
void Text_PaintWithCursor(float x, float y, float scale, const float *color, const char *text, int cursorPos,
                          char cursor, int limit, int style, int font) {
    Text_Paint(x, y, scale, color, text, limit, style, font);
    char before[1025];
    int n = static_cast<int>(strlen(text));
    // The position is held between 0 and the text's length, so one past the end puts the cursor
    // after the last character.
    if (cursorPos < n)
        n = cursorPos;
    // At most 1024 characters leave room for the terminator in `before`.
    if (n > 1024)
        n = 1024;
    // A negative count would turn into a huge size in memcpy.
    if (n < 0)
        n = 0;
    memcpy(before, text, n);
    before[n] = 0;
    const int width = ui.R_Font_StrLenPixels(before, Text_Font(font), scale);
    const char cursorText[2] = {cursor, 0};
    // The width is added after x has been cut to a pixel, so the cursor is measured from the same
    // start as the text. Setting the lowest style bit turns style 2 into 3, which changes its
    // flag, while 0 becomes 1 and still has none.
    ui.R_Font_DrawString(UI_ScreenPixel(x) + width, UI_ScreenPixel(y), cursorText, color,
                         Text_Font(font) | Text_StyleFlags(style | 1), limit ? limit : -1, scale);
}

// --- The skeletal slots ---------------------------------------------------------------
// The menu engine keeps an instance list as its int handle; the renderer takes
// the list itself and a model of it.

static CKrael2Info *K2_Model(int *instance, int model) {
    // The local list is only a wrapper around the caller's handle. An index outside the list gives
    // null, so the slots below need one test. The pointer leads into the list's own models and is
    // meant for immediate use.
    CKrael2Info_v list;
    list.handle = *instance;
    return model >= 0 && model < list.size() ? &list[model] : nullptr;
}

static int UI_K2SetSkin(int *instance, int model, int customSkin, int renderSkin) {
    CKrael2Info *info = K2_Model(instance, model);
    return info ? re.K2API_SetSkin(info, customSkin, renderSkin) : 0;
}

static int UI_K2SetBoneAnim(int *instance, int model, const char *bone, int startFrame, int endFrame, int flags,
                            float speed, int time, float setFrame, int blendTime) {
    CKrael2Info *info = K2_Model(instance, model);
    return info ? re.K2API_SetBoneAnim(info, bone, startFrame, endFrame, flags, speed, time, setFrame, blendTime) : 0;
}

// The caller's handle is not written back and keeps its value after the removal.
// UI_BuildPlayerModel_List relies on that when it deletes the list itself afterwards.
static int UI_K2RemoveModel(int *instance, int index) {
    CKrael2Info_v list;
    list.handle = *instance;
    return re.K2API_RemoveKrael2Model(list, index);
}

// The list may receive its handle during this call, for instance when the caller starts with 0. It
// is copied back before returning, or the caller could never reach the new model.
static int UI_K2InitModel(int *instance, const char *fileName, int modelIndex, qhandle_t customSkin,
                          qhandle_t customShader, int modelFlags, int lodBias) {
    CKrael2Info_v list;
    list.handle = *instance;
    const int result =
        re.K2API_InitKrael2Model(list, fileName, modelIndex, customSkin, customShader, modelFlags, lodBias);
    *instance = list.handle;
    return result;
}

static void UI_K2CleanModels(int *instance) {
    CKrael2Info_v list;
    list.handle = *instance;
    re.K2API_CleanKrael2Models(list);
    *instance = list.handle;
}

// A missing model gives -1 here, not the 0 of the skin and bone slots, so that 0 remains usable as
// a bolt number.
static int UI_K2AddBolt(int *instance, int model, const char *name) {
    CKrael2Info *info = K2_Model(instance, model);
    return info ? re.K2API_AddBolt(info, name) : -1;
}

// No angles, no origin and a scale of 1 are passed, so the matrix is not placed anywhere in the
// world. `matrix` must have room for a whole mdxaBone_t.
static int UI_K2GetBoltMatrix(int *instance, int model, int bolt, float *matrix) {
    CKrael2Info_v list;
    list.handle = *instance;
    static const vec3_t none = {0, 0, 0};
    static const vec3_t unit = {1, 1, 1};
    return re.K2API_GetBoltMatrix(list, model, bolt, reinterpret_cast<mdxaBone_t *>(matrix), none, none, 0, nullptr,
                                  unit);
}

// Both directions go through local copies, so plain float arrays need no cast to the renderer's
// type. The result is written last, which lets `vector` overlap `matrix`.
static void UI_K2GiveMeVectorFromMatrix(const float *matrix, int flags, float *vector) {
    mdxaBone_t bone;
    memcpy(&bone, matrix, sizeof(bone));
    float out[3];
    re.K2API_GiveMeVectorFromMatrix(bone, static_cast<Eorientations>(flags), out);
    memcpy(vector, out, sizeof(out));
}

static qhandle_t UI_RegisterSkin(const char *name) { return re.RegisterSkin(name); }

// --- The display context ----------------------------------------------------------------

void UI_FillDisplaySlots(displayContextDef_t *dc) {
    dc->addRefEntityToScene = trap_R_AddRefEntityToScene;
    dc->clearScene = trap_R_ClearScene;
    dc->drawHandlePic = UI_DrawHandlePic;
    dc->drawRect = _UI_DrawRect;
    dc->drawSides = _UI_DrawSides;
    dc->drawText = Text_Paint;
    dc->drawTextWithCursor = Text_PaintWithCursor;
    dc->drawTopBottom = _UI_DrawTopBottom;
    // Slots taken straight from `ui`, like this one, copy the pointer as it is now. The table must
    // be filled before this function runs, and a later change to it needs another run.
    dc->executeText = ui.Cmd_ExecuteText;
    dc->feederCount = UI_FeederCount;
    dc->feederSelection = UI_FeederSelection;
    dc->fillRect = UI_FillRect;
    dc->getBindingBuf = ui.Key_GetBindingBuf;
    dc->getCVarString = ui.Cvar_VariableStringBuffer;
    dc->getCVarValue = trap_Cvar_VariableValue;
    dc->getOverstrikeMode = trap_Key_GetOverstrikeMode;
    dc->getValue = UI_GetValue;
    dc->keynumToStringBuf = ui.Key_KeynumToStringBuf;
    dc->modelBounds = trap_R_ModelBounds;
    dc->ownerDrawHandleKey = UI_OwnerDrawHandleKey;
    dc->ownerDrawItem = UI_OwnerDraw;
    dc->ownerDrawVisible = UI_OwnerDrawVisible;
    dc->ownerDrawWidth = UI_OwnerDrawWidth;
    // Set to null explicitly, so no leftover pointer can stay in the slot.
    dc->outOfBoundsClickHook = nullptr;
    dc->Print = ui.Printf;
    dc->registerFont = UI_RegisterFont;
    dc->registerModel = ui.R_RegisterModel;
    dc->registerShaderNoMip = ui.R_RegisterShaderNoMip;
    dc->registerSound = trap_S_RegisterSound;
    dc->renderScene = trap_R_RenderScene;
    dc->runScript = UI_RunMenuScript;
    dc->deferScript = UI_DeferMenuScript;
    dc->setBinding = trap_Key_SetBinding;
    dc->setColor = UI_SetColor;
    dc->setCVar = ui.Cvar_Set;
    dc->setOverstrikeMode = trap_Key_SetOverstrikeMode;
    dc->startLocalSound = trap_S_StartLocalSound;
    dc->stopCinematic = UI_StopCinematic;
    dc->textHeight = Text_Height;
    dc->textWidth = Text_Width;
    dc->feederItemImage = UI_FeederItemImage;
    dc->feederItemText = UI_FeederItemText;
    dc->registerSkin = UI_RegisterSkin;
    dc->k2SetSkin = UI_K2SetSkin;
    dc->k2SetBoneAnim = UI_K2SetBoneAnim;
    dc->k2RemoveModel = UI_K2RemoveModel;
    dc->k2InitModel = UI_K2InitModel;
    dc->k2CleanModels = UI_K2CleanModels;
    dc->k2AddBolt = UI_K2AddBolt;
    dc->k2GetBoltMatrix = UI_K2GetBoltMatrix;
    dc->k2GiveMeVectorFromMatrix = UI_K2GiveMeVectorFromMatrix;
    // This slot comes from the character code and takes the menu item itself, where the other
    // skeletal slots take an instance handle or plain data.
    dc->k2SetAnim = UI_K2SetAnim;
}
