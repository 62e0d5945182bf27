// Placeholder until the character preview and the sabers land: no player
// model, animation or saber is known, and nothing is drawn or attached.
#include "ui/ui_local.h"

int UI_SpeciesCount() { return 0; }
const char *UI_SpeciesName(int) { return ""; }
int UI_CharacterFeederIndex(itemDef_s *, int) { return -1; }
int UI_AnimNumberForName(const char *) { return -1; }
void UI_SaberPrepare() {}

void UI_BuildPlayerModel_List(int) {}
int UI_K2SetAnim(itemDef_s *, const char *, int, int) { return 0; }
void UI_UpdateCharacter(int) {}
void UI_UpdateCharacterSkin() {}
void UI_GetCharacterCvars() {}
void UI_GetSaberCvars() {}
void UI_UpdateSaberHilt(int) {}
void UI_SaberAttachToChar(itemDef_s *) {}
void UI_GetSaberForMenu(char *saber, int) { saber[0] = '\0'; }
void UI_CacheSaberGlowGraphics() {}
void UI_SaberLoadParms() {}
