// What the rest of the engine calls in the client: its shutdown, the
// disconnect and level-memory release, and the console's print entry.
#pragma once

void CL_Shutdown();
void CL_Disconnect();
void CL_FlushMemory();
void CL_ConsolePrint(const char *text);
void SCR_UnprecacheScreenshot();

// While the client is a placeholder it reports every call here, with the
// call's name and its text argument ("" when it has none), so that tests of
// the callers see what was called and in which order. Null: no report.
extern void (*cl_placeholderObserver)(const char *call, const char *argument);
