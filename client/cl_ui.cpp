// The menu UI's bridge: the service table handed to UI_Init and the small
// services written for it (key names and bindings into buffers, clipboard
// text, configstrings, the connection state), the UI's shutdown and
// console-command hook, and the commands that open menus.
#include <cstdint>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/phrasel_interface.h"
#include "common/strip.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"
#include "sound/sound.h"
#include "ui/ui_public.h"

// Connects the menu UI to the engine in both directions. At start-up a table of function pointers
// is filled and passed to UI_Init; most entries are engine or renderer functions given directly,
// the rest are the small adapters here, which read cls and cl at each call and copy text into the
// caller's buffer. Control comes back through the console commands, which open menus by name.
// Those that enter the UI first test cls.uiStarted, which the shutdown clears, so they do nothing
// afterwards. The renderer's table re must be filled before the UI's table is built.
static int GetClientState() { return cls.state; }

static void UI_GetGlconfig(glconfig_t *config) { *config = cls.glconfig; }

// Registers with a null vmCvar_t, so the caller gets no record to watch and reads the value back
// by name; system call 50 passes a record instead.
static void UI_Cvar_Create(const char *name, const char *value, int flags) {
    Cvar_Register(nullptr, name, value, flags);
}

// A key with a localised name ("KEYNAMES_KEYNAME_<name>") shows that text.
void Key_KeynumToStringBuf(int key, char *buffer, int size) {
    // The name may lie in tinyString, which the next Key_KeynumToString overwrites, so nothing
    // before the final copy may look up another key.
    const char *name = Key_KeynumToString(key);
    const char *localised = PX_GetString(va("KEYNAMES_KEYNAME_%s", name));
    Y_strncpyz(buffer, localised && localised[0] ? localised : name, size);
}

// The text returned by Sys_GetClipboardData belongs to this function, which frees it once copied.
// With no text the buffer becomes an empty string, so size must be at least 1.
static void GetClipboardData(char *buffer, int size) {
    char *text = Sys_GetClipboardData();
    if (!text) {
        buffer[0] = 0;
        return;
    }
    Y_strncpyz(buffer, text, size);
    Z_Free(text);
}

// 0 for an index outside the table or an unset configstring, and the buffer
// is left as it was.
static int GetConfigString(int index, char *buffer, int size) {
    // The unsigned cast lets one comparison refuse negative indexes too: -1 becomes 4294967295,
    // far above the limit.
    if (static_cast<unsigned>(index) >= MAX_CONFIGSTRINGS)
        return 0;
    // Offset 0 marks an unset string; any other offset counts from the start of stringData.
    const int offset = cl.gameState.stringOffsets[index];
    if (!offset)
        return 0;
    Y_strncpyz(buffer, cl.gameState.stringData + offset, size);
    return 1;
}

// The older menu UI's system calls, by its numbers. The menu UI of this
// engine is called directly, so nothing dispatches through here.
intptr_t CL_UISystemCalls(intptr_t *args) {
    const intptr_t *a = args;
    const auto S = [](intptr_t v) { return reinterpret_cast<const char *>(v); };
    const auto I = [](intptr_t v) { return static_cast<int>(v); };
    const auto F = CL_FloatArg;
    // args[0] holds the call number and the arguments start at args[1].
    switch (args[0]) {
    // No return is needed here, because Com_Error does not come back.
    case 0:
        Com_Error(ERR_DROP, "%s", S(a[1]));
    case 2:
        return Sys_Milliseconds();
    case 3:
        Cvar_Set(S(a[1]), S(a[2]));
        return 0;
    case 4:
        // The result type is an integer, so returning the float directly would convert it: 0.75
        // would arrive as 0.
        return CL_FloatResult(Cvar_VariableValue(S(a[1])));
    case 5:
        Cvar_VariableStringBuffer(S(a[1]), reinterpret_cast<char *>(a[2]), I(a[3]));
        return 0;
    case 6:
        Cvar_SetValue(S(a[1]), F(a[2]));
        return 0;
    case 12:
        Cbuf_ExecuteText(I(a[1]), S(a[2]));
        return 0;
    case 17:
        return FS_GetFileList(S(a[1]), S(a[2]), reinterpret_cast<char *>(a[3]), I(a[4]));
    case 18:
        return re.RegisterModel(S(a[1]));
    case 20:
        return re.RegisterShaderNoMip(S(a[1]));
    case 21:
        re.ClearScene();
        return 0;
    case 26:
        re.SetColor(reinterpret_cast<const float *>(a[1]));
        return 0;
    case 27:
        re.DrawStretchPic(F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]), F(a[8]), I(a[9]));
        return 0;
    case 31:
        return S_RegisterSound(S(a[1]));
    case 32:
        S_StartLocalSound(I(a[1]), I(a[2]));
        return 0;
    case 33:
        Key_KeynumToStringBuf(I(a[1]), reinterpret_cast<char *>(a[2]), I(a[3]));
        return 0;
    case 34:
        Key_GetBindingBuf(I(a[1]), reinterpret_cast<char *>(a[2]), I(a[3]));
        return 0;
    case 35:
        Key_SetBinding(I(a[1]), S(a[2]));
        return 0;
    case 39:
        Key_ClearStates();
        return 0;
    case 40:
        return Key_GetCatcher();
    case 41:
        Key_SetCatcher(I(a[1]));
        return 0;
    case 43:
        UI_GetGlconfig(reinterpret_cast<glconfig_t *>(a[1]));
        return 0;
    case 50:
        Cvar_Register(reinterpret_cast<vmCvar_t *>(a[1]), S(a[2]), S(a[3]), I(a[4]));
        return 0;
    case 51:
        Cvar_Update(reinterpret_cast<vmCvar_t *>(a[1]));
        return 0;
    case 56:
        re.ModelBounds(I(a[1]), reinterpret_cast<float *>(a[2]), reinterpret_cast<float *>(a[3]));
        return 0;
    case 75:
        Com_DPrintf("UI_CIN_PlayCinematic\n");
        return CIN_PlayCinematic(S(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]), S(a[7]));
    case 76:
        return CIN_StopCinematic(I(a[1]));
    case 77:
        return CIN_RunCinematic(I(a[1]));
    case 78:
        CIN_DrawCinematic(I(a[1]));
        return 0;
    case 79:
        CIN_SetExtents(I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]));
        return 0;
    default:
        Com_Error(ERR_DROP, "Bad UI system trap: %i", I(args[0]));
    }
}

void CL_InitUI() {
    // Key_KeynumToStringBuf looks up names beginning with KEYNAMES_, so this package is registered
    // before the UI can ask for a key's name.
    VT2SP_Register("keynames", 0);
    uiimport_t ui;
    // Any member not assigned below stays null. The table is a local variable, so its address is
    // good only until this function returns.
    memset(&ui, 0, sizeof(ui));
    ui.Printf = Com_Printf;
    ui.Error = Com_Error;
    ui.Cvar_Set = Cvar_Set;
    ui.Cvar_VariableValue = Cvar_VariableValue;
    ui.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
    ui.Cvar_SetValue = Cvar_SetValue;
    ui.Cvar_Reset = Cvar_Reset;
    ui.Cvar_Create = UI_Cvar_Create;
    ui.Cvar_InfoStringBuffer = Cvar_InfoStringBuffer;
    ui.Argc = Cmd_Argc;
    ui.Argv = Cmd_ArgvBuffer;
    ui.Cmd_ExecuteText = Cbuf_ExecuteText;
    ui.Cmd_TokenizeString = Cmd_TokenizeString;
    ui.FS_FOpenFile = FS_FOpenFileByMode;
    ui.FS_Read = FS_Read;
    ui.FS_Write = FS_Write;
    ui.FS_FCloseFile = FS_FCloseFile;
    ui.FS_GetFileList = FS_GetFileList;
    ui.FS_ReadFile = FS_ReadFile;
    ui.FS_FreeFile = FS_FreeFile;
    // These pointers are copied out of re now; a later change to re does not reach the table.
    ui.R_RegisterModel = re.RegisterModel;
    ui.R_RegisterSkin = re.RegisterSkin;
    ui.R_RegisterShader = re.RegisterShader;
    ui.R_RegisterShaderNoMip = re.RegisterShaderNoMip;
    ui.R_RegisterFont = re.RegisterFont;
    ui.R_Font_StrLenPixels = re.Font_StrLenPixels;
    ui.R_Font_HeightPixels = re.Font_HeightPixels;
    ui.R_Font_DrawString = re.Font_DrawString;
    ui.R_Font_StrLenChars = re.Font_StrLenChars;
    ui.Language_IsAsian = re.Language_IsAsian;
    ui.Language_UsesSpaces = re.Language_UsesSpaces;
    ui.AnyLanguage_ReadCharFromString = re.AnyLanguage_ReadCharFromString;
    ui.R_ClearScene = re.ClearScene;
    ui.R_AddRefEntityToScene = re.AddRefEntityToScene;
    ui.R_AddPolyToScene = re.AddPolyToScene;
    ui.R_AddLightToScene = re.AddLightToScene;
    ui.R_RenderScene = re.RenderScene;
    ui.R_ModelBounds = re.ModelBounds;
    ui.R_SetColor = re.SetColor;
    ui.R_DrawStretchPic = re.DrawStretchPic;
    // SCR_UpdateScreen itself calls _UI_Refresh. A menu that calls this while being refreshed
    // raises the depth from 1 to 2, which is allowed; a further nested call reaches 3 and ends in
    // a fatal error.
    ui.UpdateScreen = SCR_UpdateScreen;
    // Captures nothing while any key catcher is set, so a menu must call it before taking the
    // keys.
    ui.PrecacheScreenshot = SCR_PrecacheScreenshot;
    ui.R_LerpTag = re.LerpTag;
    ui.S_StartLocalSound = S_StartLocalSound;
    ui.S_RegisterSound = S_RegisterSound;
    ui.S_StartLocalLoopingSound = S_StartLocalLoopingSound;
    ui.DrawStretchRaw = re.DrawStretchRaw;
    ui.SG_GetSaveImage = SG_GetSaveImage;
    ui.SG_GetSaveGameComment = SG_GetSaveGameComment;
    ui.SG_GameAllowedToSaveHere = SG_GameAllowedToSaveHere;
    ui.SG_StoreSaveGameComment = SG_StoreSaveGameComment;
    ui.Key_KeynumToStringBuf = Key_KeynumToStringBuf;
    ui.Key_GetBindingBuf = Key_GetBindingBuf;
    ui.Key_SetBinding = Key_SetBinding;
    ui.Key_IsDown = Key_IsDown;
    ui.Key_GetOverstrikeMode = Key_GetOverstrikeMode;
    ui.Key_SetOverstrikeMode = Key_SetOverstrikeMode;
    ui.Key_ClearStates = Key_ClearStates;
    ui.Key_GetCatcher = Key_GetCatcher;
    ui.Key_SetCatcher = Key_SetCatcher;
    ui.SP_Register = VT2SP_Register;
    ui.SP_GetStringText = VT2SP_GetStringText;
    ui.SP_GetStringTextString = VT2SP_GetStringTextString;
    ui.GetClipboardData = GetClipboardData;
    ui.GetGlconfig = UI_GetGlconfig;
    ui.GetClientState = GetClientState;
    ui.GetConfigString = GetConfigString;
    ui.Milliseconds = Sys_Milliseconds;
    ui.DrawDatapad = CL_DrawDatapad;
    // The last argument is true for states 2 to 7, connecting through active, and false when
    // disconnected (1) or in a cinematic (8).
    UI_Init(UI_API_VERSION, &ui, cls.state >= CONN_CONNECTING && cls.state <= CONN_ACTIVE);
}

// The menu UI keeps its state; only its key catching ends.
void CL_ShutdownUI() {
    // Clears one bit and keeps the others: catcher 3, console and menu, becomes 1, so an open
    // console still gets its keys.
    Key_SetCatcher(Key_GetCatcher() & ~KEYCATCHER_UI);
    cls.uiStarted = 0;
}

int UI_GameCommand() { return cls.uiStarted ? UI_ConsoleCommand() : 0; }

void CL_GenericMenu_f() {
    if (cls.uiStarted)
        UI_SetActiveMenu("ingame", Cmd_Argv(1));
}

// The datapad's screens are drawn by the client game, so it must be running and the level active,
// besides the UI being started.
void CL_DataPad_f() {
    if (cls.uiStarted && cls.cgameStarted && cls.state == CONN_ACTIVE)
        UI_SetActiveMenu("datapad", nullptr);
}

// Only starts the dissolve; re.ProcessDissolve, the last step of SCR_DrawScreenField, carries it
// on in each frame drawn.
void CL_EndScreenDissolve_f() { re.InitDissolve(1); }
