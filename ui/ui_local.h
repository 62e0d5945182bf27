// What the menu engine needs of the UI host: the host's copy of the client's
// service table, its screen and state records (the parts the engine reads and
// writes), and the few host services that the menu language and the scripts
// call by name.
#pragma once

#include "ui/ui_public.h"
#include "ui/ui_shared.h"

extern uiimport_t ui;

struct uiScreenState_t {
    int debugMode;             // outlines and cursor data while set (F11)
    qhandle_t menuBackShader;  // the default full-screen menu background
};
extern uiScreenState_t uis;

struct uiState_t {
    displayContextDef_t uiDC;
    char deferredScript[1024];
    itemDef_s *deferredScriptItem;
    itemDef_s *runningItemScript;  // the item of the script that started last
};
extern uiState_t uiInfo;

// Appends the menus of a menu list or menu file to the table (reset 0).
void UI_LoadMenus(const char *menuFile, int reset);
// The character species of the character menus, and the available languages.
int UI_SpeciesCount();
const char *UI_SpeciesName(int index);
int UI_LanguageCount();
// The current entry of the character feeders 16 to 20, -1 when unrecognised.
int UI_CharacterFeederIndex(itemDef_s *item, int feeder);
// The number of a named animation, -1 when the table has none of that name.
int UI_AnimNumberForName(const char *name);
// Caches the saber glow graphics and loads the saber files once.
void UI_SaberPrepare();
