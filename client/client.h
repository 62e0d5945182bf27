// What the rest of the engine calls in the client: its shutdown, the
// disconnect and level-memory release, and the console's print entry.
#pragma once

#include "common/net_types.h"

void CL_Shutdown();
void CL_Disconnect();
void CL_FlushMemory();
void CL_ConsolePrint(const char *text);
void SCR_UnprecacheScreenshot();

// While the client is a placeholder it reports every call here, with the
// call's name and its text argument ("" when it has none), so that tests of
// the callers see what was called and in which order. Null: no report.
extern void (*cl_placeholderObserver)(const char *call, const char *argument);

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
typedef int fileHandle_t;
void CL_InitKeyCommands();
void CL_Init();
void CL_Frame(int msec, float fraction);
// "unbindall" and one "bind" line per bound key, for the written configuration.
void Key_WriteBindings(fileHandle_t f);
void CIN_CloseAllVideos();
