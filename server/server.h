// What the rest of the engine calls in the server and the save-game code.
#pragma once

void SV_Shutdown(const char *finalmsg);
void SG_Shutdown();
int SG_WipeSavegame(const char *name);
