// What the rest of the engine calls in the server and the save-game code.
#pragma once

void SV_Shutdown(const char *finalmsg);
void SG_Shutdown();
int SG_WipeSavegame(const char *name);

// While the server is a placeholder it reports every call here, with the
// call's name and its text argument ("" when it has none), so that tests of
// the callers see what was called and in which order. Null: no report.
extern void (*sv_placeholderObserver)(const char *call, const char *argument);
