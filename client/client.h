// What the rest of the engine calls and reads in the client: the records cls
// (kept across maps) and cl (the level being played), which the sound
// system, the menu UI and the platform input read in place; its shutdown,
// the disconnect and level-memory release, and the console's print entry.
#pragma once

#include <cstddef>

#include "common/files.h"
#include "renderer/tr_public.h"
#include "server/g_public.h"
#include "server/server.h"

enum connectionState_t : int {
    CONN_UNINITIALIZED = 0,
    CONN_DISCONNECTED = 1,
    CONN_CONNECTING = 2,
    CONN_CHALLENGING = 3,
    CONN_CONNECTED = 4,
    CONN_LOADING = 5,
    CONN_PRIMED = 6,
    CONN_ACTIVE = 7,
    CONN_CINEMATIC = 8,
};

// One received snapshot as the client keeps it.
struct clSnapshot_t {
    int valid;  // parsed completely, with a usable delta base
    int snapFlags;
    int serverTime;  // ms
    int messageNum;
    int deltaNum;  // -1 when complete in itself
    int ping;      // ms
    byte areamask[MAX_MAP_AREA_BYTES_SV];
    int cmdNum;  // last user command the server executed
    playerState_s ps;
    int numEntities;
    int parseEntitiesNum;  // first entity in the parseEntities ring
    int serverCommandNum;
};

constexpr int CMD_BACKUP = 64;  // user commands kept, slot = number & 63
constexpr int CMD_MASK = CMD_BACKUP - 1;
constexpr int MAX_PARSE_ENTITIES = 512;

struct clActive_t {
    int timeoutCount;
    clSnapshot_t snap;
    int serverTime;
    int oldServerTime;
    int oldFrameServerTime;
    int serverTimeDelta;
    int extrapolatedSnapshot;
    int newSnapshots;
    gameState_t gameState;
    char mapName[MAX_QPATH];
    int parseEntitiesNum;  // running, used modulo MAX_PARSE_ENTITIES
    int mouseDx[2], mouseDy[2];
    int mouseIndex;
    int joystickAxes[6];
    int cgameUserCmdValue;
    float cgameSensitivity;
    usercmd_s cmds[CMD_BACKUP];
    int cmdNumber;
    int outPacketRealTime[PACKET_BACKUP];
    int outPacketCmdNumber[PACKET_BACKUP];
    vec3_t viewAngles;  // pitch, yaw, roll in degrees
    int serverId;
    clSnapshot_t snapshots[PACKET_BACKUP];
    entityState_s parseEntities[MAX_PARSE_ENTITIES];
    int forcePowerPending;
    byte forcePowerCmd;
};

struct clStatic_t {
    connectionState_t state;
    char serverName[MAX_OSPATH];
    int rendererStarted;
    int soundStarted;
    int soundRegistered;
    int uiStarted;
    int cgameStarted;
    int frameNumber;
    int frameMsec;
    float frameFraction;
    int realTime;  // ms, the sum of all frame times
    float realTimeFraction;
    int realFrameMsec;
    char updateInfoText[MAX_STRING_CHARS];
    glconfig_t glconfig;
    int charSetShader;
    int whiteShader;
    int consoleShader;
};

// The menu UI and the input layer read the state as the record's first word.
static_assert(offsetof(clStatic_t, state) == 0);
extern clStatic_t cls;
extern clActive_t cl;

void CL_Shutdown();
void CL_Disconnect();
void CL_FlushMemory();
void CL_ConsolePrint(const char *text);

// The 512 x 512 screenshot of 4-byte pixels kept for save games: taken in
// play (active, no key catcher), handed in when a save is read (any other
// size clears it), forgotten when a map starts. The buffer is returned
// whatever its state; valid (when not null) says whether it holds a picture.
void SCR_PrecacheScreenshot();
byte *SCR_GetScreenshot(int *valid);
void SCR_SetScreenshot(const byte *pixels, int width, int height);
void SCR_UnprecacheScreenshot();
// The renderer's temporary picture, resampled into the caller's buffer.
byte *SCR_TempRawImage_ReadFromFile(const char *name, int *width, int *height, byte *buffer, int flip);
void SCR_TempRawImage_CleanUp();

// The command dispatcher's later steps and key-name completion.
int CL_GameCommand();
int UI_GameCommand();
void CL_ForwardCommandToServer();
void Key_KeynameCompletion(void (*callback)(const char *name));

// The client's message trace level ("cl_shownet"); null until the client starts.
struct cvar_s;
extern cvar_s *cl_shownet;

// The event pump's consumers.
void CL_KeyEvent(int key, int down, unsigned time);
void CL_CharEvent(int ch);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
void CL_PacketEvent(netadr_t from, msg_t *msg);

// Start-up and frame: the key commands come before the configuration files,
// the client itself last; the frame runs after the server's.
void CL_InitKeyCommands();
void CL_Init();
void CL_Frame(int msec, float fraction);
// "unbindall" and one "bind" line per bound key, for the written configuration.
void Key_WriteBindings(fileHandle_t f);
void CIN_CloseAllVideos();
// Whether a cinematic plays inside the level (the save code may not save then).
int CL_IsRunningInGameCinematic();
// Cinematics a shader's video map plays into a scratch image: the handle
// (0 to 15) or -1; a step to the current time; the upload of its frame.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *extra);
int CIN_StopCinematic(int handle);
int CIN_RunCinematic(int handle);
void CIN_UploadCinematic(int handle);

// For the menu UI: the renderer's configuration as the client keeps it, and
// the client game's datapad screens 0 to 4.
void CL_GetGlconfig(glconfig_t *config);
void CL_DrawDatapad(int screen);

// The client's copy of the renderer's export table: the sound system and the
// menu UI call the renderer and the skeletal system through it too.
extern rendererExports_t re;

// The server's calls into the client: the map load, the client game's end,
// cinematics, and the client game's call gate (entry point and system calls).
void CL_MapLoading();
void CL_ShutdownCGame();
void SCR_StopCinematic(int allowNext);
extern vmMain_t cgvm;  // the client game's "vmMain", null while none is attached
intptr_t VM_DllSyscall(intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                       intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);
// Passes the ten arguments on as they are; -1 when no client game is attached.
intptr_t VM_Call(vmMain_t vm, intptr_t command, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                 intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0, intptr_t a9 = 0);

// What the platform input reads of the client before each frame: the
// key-catcher bits (1 console, 2 menu UI; other bits pass through untouched),
// the connection state (cls.state: 1 disconnected ... 7 active, 8 cinematic)
// and whether the client's GL configuration says full screen.
constexpr int KEYCATCHER_CONSOLE = 0x0001;  // the console is open
constexpr int KEYCATCHER_UI = 0x0002;       // the menu UI takes keys
int Key_GetCatcher();
int CL_ConnectionState();
int CL_IsFullscreen();

// What the sound system reads of the client each frame: a configstring of the
// game state (null while its offset is 0; 1065 is the dynamic-music request)
// and the client's real-time clock in milliseconds (cls.realTime).
const char *CL_ConfigString(int index);
int CL_RealTime();
