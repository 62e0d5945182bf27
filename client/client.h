// What the rest of the engine calls in the client: its shutdown, the
// disconnect and level-memory release, and the console's print entry.
#pragma once

void CL_Shutdown();
void CL_Disconnect();
void CL_FlushMemory();
void CL_ConsolePrint(const char *text);
void SCR_UnprecacheScreenshot();

// The client's message trace level ("cl_shownet"); null until the client starts.
struct cvar_s;
extern cvar_s *cl_shownet;
