// What the rest of the engine calls in the client: its shutdown, the
// disconnect and level-memory release, and the console's print entry.
#pragma once

#include "common/files.h"
#include "server/g_public.h"

void CL_Shutdown();
void CL_Disconnect();
void CL_FlushMemory();
void CL_ConsolePrint(const char *text);
void SCR_UnprecacheScreenshot();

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
// Cinematics a shader's video map plays into a scratch image: the handle
// (0 to 15) or -1; a step to the current time; the upload of its frame.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *extra);
int CIN_RunCinematic(int handle);
void CIN_UploadCinematic(int handle);

// The server's calls into the client: the map load, the client game's end,
// cinematics, and the client game's call gate (entry point and system calls).
void CL_MapLoading();
void CL_ShutdownCGame();
void SCR_StopCinematic(int allowNext);
extern vmMain_t cgvm;  // the client game's "vmMain", null while none is attached
intptr_t VM_DllSyscall(intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                       intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);
intptr_t VM_Call(vmMain_t vm, intptr_t command, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0,
                 intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0,
                 intptr_t a8 = 0, intptr_t a9 = 0);

// What the platform input reads of the client before each frame: the
// key-catcher bits (1 console, 2 menu UI), the connection state (cls.state:
// 1 disconnected ... 7 active, 8 cinematic) and whether the client's GL
// configuration says full screen.
int Key_GetCatcher();
int CL_ConnectionState();
int CL_IsFullscreen();

// What the sound system reads of the client each frame: a configstring of the
// game state (null while its offset is 0; 1065 is the dynamic-music request)
// and the client's real-time clock in milliseconds (cls.realtime).
const char *CL_ConfigString(int index);
int CL_RealTime();
