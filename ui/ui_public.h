// What the client calls in the menu UI: the service table it hands to
// UI_Init (which the menu UI copies), the start, the console-command hook,
// painting and the connection screen.
#pragma once

#include "common/cvar.h"
#include "common/files.h"
#include "renderer/tr_public.h"

// Joins the client and the menu UI in both directions: the table carries the services the UI may
// call, and the functions below it are what the client calls back. The client fills a uiimport_t
// and passes it with this version number to UI_Init, which has to come before the other calls
// because they work through the copied table. After that the client feeds in keys, mouse moves and
// menu requests, and asks for a repaint with the current time. Both sides must agree on the order
// of the slots, so a change to the table's layout concerns both.
constexpr int UI_API_VERSION = 3;

// Slots in order; slots 40 and 47 stay null.
struct uiimport_t {
    void (*Printf)(const char *fmt, ...);                                                        // 0
    // Takes a severity level before the format; the UI passes ERR_FATAL for a version mismatch and
    // for a missing default menu list.
    void (*Error)(int level, const char *fmt, ...);                                              // 1
    void (*Cvar_Set)(const char *name, const char *value);                                       // 2
    float (*Cvar_VariableValue)(const char *name);                                               // 3
    // Copies the text into the caller's buffer, so size must be the full size of that buffer. The
    // UI tests the first character to see whether the cvar is empty.
    void (*Cvar_VariableStringBuffer)(const char *name, char *buffer, int size);                 // 4
    void (*Cvar_SetValue)(const char *name, float value);                                        // 5
    void (*Cvar_Reset)(const char *name);                                                        // 6
    void (*Cvar_Create)(const char *name, const char *value, int flags);                         // 7
    void (*Cvar_InfoStringBuffer)(int bit, char *buffer, int size);                              // 8
    int (*Argc)();                                                                               // 9
    // Argument 0 is the command itself, which is how UI_ConsoleCommand learns what was typed.
    void (*Argv)(int n, char *buffer, int size);                                                 // 10
    // The first argument says when the text runs. With EXEC_APPEND it is queued behind commands
    // already waiting, and the text needs its own line end, as in "disconnect\n".
    void (*Cmd_ExecuteText)(int when, const char *text);                                         // 11
    void (*Cmd_TokenizeString)(const char *text);                                                // 12
    // Hands back a file handle through f, which must be given to FS_FCloseFile once reading or
    // writing is done.
    int (*FS_FOpenFile)(const char *qpath, fileHandle_t *f, fsMode_t mode);                      // 13
    int (*FS_Read)(void *buffer, int len, fileHandle_t f);                                       // 14
    int (*FS_Write)(const void *buffer, int len, fileHandle_t f);                                // 15
    void (*FS_FCloseFile)(fileHandle_t f);                                                       // 16
    int (*FS_GetFileList)(const char *path, const char *extension, char *listbuf, int bufsize);  // 17
    // Returns the length and sets *buffer; the UI takes zero or less as not found. A loaded buffer
    // goes back through FS_FreeFile, and only after all parsing of it has ended.
    int (*FS_ReadFile)(const char *name, void **buffer);                                         // 18
    void (*FS_FreeFile)(void *buffer);                                                           // 19
    qhandle_t (*R_RegisterModel)(const char *name);                                              // 20
    qhandle_t (*R_RegisterSkin)(const char *name);                                               // 21
    qhandle_t (*R_RegisterShader)(const char *name);                                             // 22
    // For pictures drawn flat on the screen, where smaller mip levels would only blur them; the UI
    // uses it for nearly all its menu art.
    qhandle_t (*R_RegisterShaderNoMip)(const char *name);                                        // 23
    int (*R_RegisterFont)(const char *name);                                                     // 24
    int (*R_Font_StrLenPixels)(const char *text, int font, float scale);                         // 25
    int (*R_Font_HeightPixels)(int font, float scale);                                           // 26
    void (*R_Font_DrawString)(int x, int y, const char *text, const float *rgba, int font, int maxPixelWidth,
                              float scale);                                                                  // 27
    int (*R_Font_StrLenChars)(const char *text);                                                             // 28
    int (*Language_IsAsian)();                                                                               // 29
    int (*Language_UsesSpaces)();                                                                            // 30
    unsigned (*AnyLanguage_ReadCharFromString)(const char *text, int *advance, int *isTrailingPunctuation);  // 31
    // Starts a new scene. Entities, polygons and lights are added after it, and R_RenderScene then
    // draws what has been gathered.
    void (*R_ClearScene)();                                                                                  // 32
    void (*R_AddRefEntityToScene)(const refEntity_t *entity);                                                // 33
    void (*R_AddPolyToScene)(qhandle_t shader, int numVerts, const polyVert_t *verts);                       // 34
    void (*R_AddLightToScene)(const vec3_t origin, float intensity, float r, float g, float b);              // 35
    void (*R_RenderScene)(const refdef_t *view);                                                             // 36
    void (*R_ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);                                        // 37
    void (*R_SetColor)(const float *rgba);                                                                   // 38
    // The corners s1, t1 and s2, t2 choose the part of the picture to draw; 0, 0 and 1, 1 take all
    // of it.
    void (*R_DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                             qhandle_t shader);  // 39
    // Keeps its place so that the slots after it do not move; the same holds for slot 47.
    void *unused40;                              // 40
    void (*UpdateScreen)();                      // 41
    void (*PrecacheScreenshot)();                // 42
    int (*R_LerpTag)(orientation_t *tag, qhandle_t model, int startFrame, int endFrame, float frac,
                     const char *tagName);            // 43
    void (*S_StartLocalSound)(int sfx, int channel);  // 44
    int (*S_RegisterSound)(const char *name);         // 45
    void (*S_StartLocalLoopingSound)(int sfx);        // 46
    void *unused47;                                   // 47
    // Draws pixels straight from memory: cols and rows give the size of the data, w and h the area
    // it is stretched to. The connection screen passes 512 by 512 data for a 640 by 480 area.
    void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client,
                           int changed);                                           // 48
    int (*SG_GetSaveImage)(const char *name, void *pixels);                        // 49
    int (*SG_GetSaveGameComment)(const char *name, char *comment, char *mapName);  // 50
    // Gates more than saving: UI_SetActiveMenu, unless disconnected, and UI_ConsoleCommand do
    // nothing when it returns 0.
    int (*SG_GameAllowedToSaveHere)(int flag);                                     // 51
    void (*SG_StoreSaveGameComment)(const char *text);                             // 52
    void (*Key_KeynumToStringBuf)(int key, char *buffer, int size);                // 53
    void (*Key_GetBindingBuf)(int key, char *buffer, int size);                    // 54
    void (*Key_SetBinding)(int key, const char *text);                             // 55
    int (*Key_IsDown)(int key);                                                    // 56
    int (*Key_GetOverstrikeMode)();                                                // 57
    void (*Key_SetOverstrikeMode)(int on);                                         // 58
    void (*Key_ClearStates)();                                                     // 59
    int (*Key_GetCatcher)();                                                       // 60
    // Replaces the whole set of catchers. To drop one bit, read the set with Key_GetCatcher, clear
    // the bit and pass the rest, as UI_Release does.
    void (*Key_SetCatcher)(int catchers);                                          // 61
    // Returns 0 when the package cannot be registered; the start-up uses that to end its numbered
    // series of packages.
    int (*SP_Register)(const char *name, unsigned char bits);                      // 62
    const char *(*SP_GetStringText)(unsigned short id);                            // 63
    const char *(*SP_GetStringTextString)(const char *key);                        // 64
    void (*GetClipboardData)(char *buffer, int size);                              // 65
    // Fills the caller's structure; the UI derives its screen scales from the width and height in
    // it.
    void (*GetGlconfig)(glconfig_t *config);                                       // 66
    int (*GetClientState)();                                                       // 67
    int (*GetConfigString)(int index, char *buffer, int size);                     // 68
    int (*Milliseconds)();                                                         // 69
    void (*DrawDatapad)(int screen);                                               // 70
};
// The slots run from 0 to 70, each one pointer wide, which makes 71. Adding or removing one breaks
// the build until this number is changed too.
static_assert(sizeof(uiimport_t) == 71 * sizeof(void *));

// The menu UI checks the version itself; inGame is 1 while connecting or in
// a level (states 2 to 7).
void UI_Init(int apiVersion, uiimport_t *imports, int inGame);
// True when the tokenized console line names one of the menu UI's commands,
// which it has then run.
int UI_ConsoleCommand();
// Paints the open menus and the cursor while the UI catches keys.
void _UI_Refresh(int realTime);
// Nonzero while a full-screen menu is visible.
int _UI_IsFullscreen();
// The connection screen: the kept save-game screenshot, or the loading picture.
void UI_DrawConnect(const char *serverName, const char *updateInfo);
// A null menuName closes the menus and ends the pause. The names acted on are mainMenu, ingame and
// datapad, in any case; menuID matters only for ingame, where null picks the main in-game menu.
void UI_SetActiveMenu(const char *menuName, const char *menuID);
// Call it for both press and release: down tells them apart, and ESCAPE closes menus on the press
// only.
void _UI_KeyEvent(int key, int down);
// Takes relative movement; the UI adds it to its own cursor and keeps that within the screen.
void _UI_MouseEvent(int dx, int dy);
// Kept for the connection screen; nothing draws them so far.
void UI_UpdateConnectionString(const char *string);
// Keeps the text up to its first line break and then redraws the screen at once, so it must not be
// called from within painting.
void UI_UpdateConnectionMessageString(const char *string);
