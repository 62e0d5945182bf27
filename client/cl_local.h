// The client's own records and the calls between its files: the connection
// clc, the console variables, and the entry points of the console, screen, cinematics and menu bridge
// that the connection, parsing, input and key code call.
#pragma once

#include "client/cg_public.h"
#include "client/client.h"
#include "client/keys.h"
#include "common/net_types.h"
#include "renderer/tr_public.h"
#include "server/server.h"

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

// --- cl_cgame.cpp --------------------------------------------------------------------
void CL_InitCGame();
void CL_CGameRendering(int stereo);
int CL_GetUserCmd(int cmdNumber, usercmd_s *ucmd);

// --- The console (placeholder until it lands) ------------------------------------------
void Con_Init();
void Con_Close();
void Con_ClearNotify();
void Con_RunConsole();
void Con_ToggleConsole_f();
void Con_PageUp();
void Con_PageDown();
void Con_Top();
void Con_Bottom();

// --- The screen (placeholder until it lands) -------------------------------------------
void SCR_Init();
void SCR_UpdateScreen();
void SCR_DebugGraph(float value, int color);
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, int forceColor, int noColorEscape);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, int noColorEscape);
byte *SCR_GetScreenshot(int *taken);

// --- Cinematics (placeholder until they land) ------------------------------------------
int CL_IsRunningInGameCinematic();
int CL_CheckPendingCinematic();
void SCR_RunCinematic();
void CL_PlayCinematic_f();
void CL_PlayInGameCinematic_f();
void CL_CompleteCinematic(char *args, int argNum);
int CIN_StopCinematic(int handle);
void CIN_DrawCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);

// --- Menu UI and renderer bridges (placeholder until they land) ------------------------
void CL_InitRef();
void CL_InitUI();
void CL_ShutdownUI();
void CL_Vid_Restart_f();
void CL_GenericMenu_f();
void CL_DataPad_f();
void CL_EndScreenDissolve_f();

// --- The menu UI's entry points (placeholder until it lands) ---------------------------
void UI_SetActiveMenu(const char *menuName, const char *menuID);
void _UI_KeyEvent(int key, int down);
void _UI_MouseEvent(int dx, int dy);
void UI_UpdateConnectionString(const char *string);
void UI_UpdateConnectionMessageString(const char *string);

// The menu engine as the client game's heads-up display uses it. A menu's
// position and an item's text and geometry are read through these calls.
struct menuDef_t;
struct itemDef_t;
void Menu_Reset();
void Menu_New(int handle);
void Menus_OpenByName(const char *name);
void Menus_CloseAll();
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
