// The client's own records and the calls between its files: the connection
// clc, the console variables, and the entry points of the console, screen, cinematics and menu bridge
// that the connection, parsing, input and key code call.
#pragma once

#include <cstdint>
#include <cstring>

#include "client/cg_public.h"
#include "client/client.h"
#include "client/keys.h"
#include "common/net_types.h"
#include "renderer/tr_public.h"
#include "server/server.h"
#include "ui/ui_public.h"

enum { PITCH = 0, YAW = 1, ROLL = 2 };

struct clConnection_t {
    int lastPacketSentTime;  // realTime; -9999 sends at once
    int lastPacketTime;
    char serverName[MAX_OSPATH];
    netadr_t serverAddress;
    int connectTime;
    int connectPacketCount;
    int challenge;
    int reliableSequence;
    int reliableAcknowledge;
    char *reliableCommands[MAX_RELIABLE_COMMANDS];
    int serverCommandSequence;
    char *serverCommands[MAX_RELIABLE_COMMANDS];
    int serverCommandNumbers[MAX_RELIABLE_COMMANDS];  // the number each slot's command arrived under
    netchan_t netchan;
};

extern clConnection_t clc;
extern int cl_connectedToCheatServer;

extern cvar_s *cl_noprint, *cl_timeout, *cl_timeNudge, *cl_showTimeDelta, *cl_newClock, *cl_activeAction;
extern cvar_s *cl_avidemo, *cl_pano, *cl_panoNumShots, *cl_skippingCinematic, *cl_endcredits;
extern cvar_s *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_packetdup, *cl_run, *cl_sensitivity;
extern cvar_s *cl_mouseAccel, *cl_freelook, *cl_showMouseRate, *cl_inGameVideo, *cl_framerate;
extern cvar_s *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter, *cl_consoleKeys;
extern cvar_s *cl_nodelta, *cl_debugMove;

// --- cl_main.cpp ---------------------------------------------------------------------
void CL_AddReliableCommand(const char *cmd);
void CL_StartHunkUsers();
void CL_ClearState();
void CL_FreeReliableCommands();
int CL_CheckPaused();
void CL_CheckUserinfo();
void CL_Disconnect_f();
void CL_CheckForResend();
void CL_RefPrintf(int level, const char *fmt, ...) Y_PRINTF(2, 3);
const char *String_GetStringValue(const char *reference);

// --- cl_parse.cpp --------------------------------------------------------------------
void CL_ParseServerMessage(msg_t *msg);
void CL_SetCGameTime();
void CL_AdjustTimeDelta();
void CL_FreeServerCommands();
void CL_SystemInfoChanged();
int CL_GetServerCommand(int serverCommandNumber);
int CL_GetSnapshot(int snapshotNumber, snapshot_s *snapshot);
void CL_GetCurrentSnapshotNumber(int *snapshotNumber, int *serverTime);
void CL_GetGameState(gameState_t *gs);
// One entity record of a snapshot into the parse ring; a removed entity
// takes no place.
void CL_DeltaEntity(msg_t *msg, clSnapshot_t *frame);

// --- cl_input.cpp --------------------------------------------------------------------
struct kbutton_t {
    int keys[2];   // keys holding the button; 0 free, -1 a press without a key
    int downTime;  // ms from which held time still counts; 0 when unknown
    int heldMsec;  // held ms not yet consumed
    int active;
    int wasPressed;
};
extern kbutton_t in_buttons[32];
extern kbutton_t in_up, in_down, in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft,
    in_moveright, in_strafe, in_speed;
extern int in_mlooking;
extern unsigned frame_msec;
extern float cl_mYawOverride, cl_mPitchOverride;
extern int cl_overrideAngles;
extern vec3_t cl_overriddenAngles;
void CL_InitInput();
float CL_KeyState(kbutton_t *b);
usercmd_s CL_CreateCmd();
void CL_WritePacket();
void CL_SendCmd();

// --- The system-call dispatchers (cl_cgame.cpp, cl_ui.cpp) ---------------------------
// A float travels in the low 32 bits of a system call's argument or result.
inline float CL_FloatArg(intptr_t a) {
    const uint32_t bits = static_cast<uint32_t>(a);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}
inline intptr_t CL_FloatResult(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return static_cast<intptr_t>(bits);
}

// --- cl_cgame.cpp --------------------------------------------------------------------
void CL_InitCGame();
void CL_CGameRendering(int stereo);
int CL_GetCurrentCmdNumber();
int CL_GetUserCmd(int cmdNumber, usercmd_s *ucmd);

// --- cl_console.cpp -----------------------------------------------------------------
constexpr int CON_TEXTSIZE = 0x30000;  // cells of the ring, whatever the line width

// The console's ring of lines: line n starts at cell (n % totalLines) *
// lineWidth; lines older than currentLine - totalLines + 1 are overwritten.
struct consoleBuffer_t {
    int initialized;                    // set by the first print
    unsigned short text[CON_TEXTSIZE];  // colour << 8 | character; blank 0x0720
    int currentLine;                    // a running number, used modulo totalLines
    int column;                         // next column of currentLine
    int displayLine;                    // the line at the bottom of the panel
    int lineWidth;
    int totalLines;
    float xScale;        // 640 / screen width in pixels
    float yScale;        // 480 / screen height in pixels
    float displayFrac;   // fraction of the screen height the panel covers now
    float finalFrac;     // what it moves towards: 0.5 open, 0 closed
    int visibleLines;    // pixel height of the panel drawn last
    int notifyTimes[4];  // realTime the last four lines were written (slot line & 3); 0 none
    vec4_t color;        // of the input prompt
};
extern consoleBuffer_t con;

void Con_Init();
void Con_CheckResize();
void Con_Linefeed();
void Con_Close();
void Con_ClearNotify();
void Con_RunConsole();
void Con_ToggleConsole_f();
void Con_PageUp();
void Con_PageDown();
void Con_Top();
void Con_Bottom();
void Con_DrawConsole();
void Con_DrawSolidConsole(float frac);
void Con_DrawNotify();
void Con_DrawInput();

// --- cl_scrn.cpp --------------------------------------------------------------------
void SCR_Init();
void SCR_UpdateScreen();
void SCR_DrawScreenField(stereoFrame_t field);
void SCR_DebugGraph(float value, int color);
// Pictures and big characters in the 640 x 480 drawing space; small
// characters and strings in screen pixels.
void SCR_DrawPic(float x, float y, float w, float h, qhandle_t shader);
void SCR_DrawNamedPic(float x, float y, float w, float h, const char *name);
void SCR_FillRect(float x, float y, float w, float h, const float *color);
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawBigChar(int x, int y, int ch);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, int forceColor, int noColorEscape);
void SCR_DrawBigStringExt(int x, int y, const char *string, const float *setColor, int forceColor, int noColorEscape);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, int noColorEscape);
void SCR_DrawBigStringColor(int x, int y, const char *s, const float *color, int noColorEscape);
int SCR_GetBigStringWidth(const char *string);

// --- Cinematics (cl_cin.cpp) ------------------------------------------------------------
int CL_IsRunningInGameCinematic();
int CL_InGameCinematicOnStandBy();
int CL_CheckPendingCinematic();
void SCR_DrawCinematic();
void SCR_RunCinematic();
void CL_PlayCinematic_f();
void CL_PlayInGameCinematic_f();
void CL_CompleteCinematic(char *args, int argNum);
void CIN_DrawCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
void CIN_SetLooping(int handle, int loop);
// Scales the slot's last frame into 256 x 256 pixels.
void CIN_ResampleCinematic(int handle, int *out);

// --- The renderer bridge (cl_main.cpp) and the menu-UI bridge (cl_ui.cpp) ------------
// The renderer's entry that CL_InitRef calls: GetRefAPI, or a test's stand-in.
extern rendererExports_t *(*cl_getRefAPI)(int apiVersion, const rendererImports_t *imports);
void CL_InitRef();
void CL_InitUI();
// The older menu UI's call numbering: args[0] the number, 1 to 9 its arguments.
intptr_t CL_UISystemCalls(intptr_t *args);
void CL_ShutdownUI();
void CL_Vid_Restart_f();
void CL_GenericMenu_f();
void CL_DataPad_f();
void CL_EndScreenDissolve_f();

// The menu engine (ui/ui_shared.h) as the client game's heads-up display and
// the cinematics use it. A menu's position and an item's text and geometry are
// read through these calls; an item without text gives "".
struct menuDef_t;
struct itemDef_s;
typedef itemDef_s itemDef_t;
void Menu_Reset();
void Menu_New(int handle);
void Menus_OpenByName(const char *name);
void Menus_CloseAll();
void UI_Cursor_Show(int show);  // 0 hides the menu cursor, 1 shows it
void Menu_PaintAll();
void Menu_Paint(menuDef_t *menu, int forcePaint);
menuDef_t *Menus_FindByName(const char *name);
itemDef_t *Menu_FindItemByName(menuDef_t *menu, const char *name);
void Menu_GetPosition(const menuDef_t *menu, float *x, float *y);
const char *Item_GetText(const itemDef_t *item);
void Item_GetRect(const itemDef_t *item, float rect[4]);        // x, y, width, height
void Item_GetExtraFloats(const itemDef_t *item, float out[4]);  // the four floats after the rectangle
int Item_GetBackground(const itemDef_t *item);                  // shader handle
void String_Init();
int PC_StartParseSession(const char *fileName, char **buffer);
void PC_EndParseSession(char *buffer);
char *PC_ParseExt();
int PC_ParseInt(int *number);  // each answers true on failure
int PC_ParseString(const char **string);
int PC_ParseFloat(float *number);
