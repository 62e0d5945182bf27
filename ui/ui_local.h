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

constexpr int MAX_PLAYER_MODELS = 32;
constexpr int MAX_PLAYER_SKINS = 32;  // of each kind
constexpr int MAX_PLAYER_COLORS = 32;

// One player model of the character menus: its folder under models/players,
// the skins of each kind it offers and its colour choices.
struct playerModelChoice_t {
    char name[64];
    int headCount;
    char headNames[MAX_PLAYER_SKINS][MAX_QPATH];
    int torsoCount;
    char torsoNames[MAX_PLAYER_SKINS][MAX_QPATH];
    int lowerCount;
    char lowerNames[MAX_PLAYER_SKINS][MAX_QPATH];
    char colorShader[MAX_PLAYER_COLORS][64];
    int colorCount;
    char colorActionText[MAX_PLAYER_COLORS][128];
};

struct uiState_t {
    displayContextDef_t uiDC;
    int playerSpeciesCount;
    playerModelChoice_t playerSpecies[MAX_PLAYER_MODELS];
    int playerSpeciesIndex;
    char deferredScript[1024];
    itemDef_s *deferredScriptItem;
    itemDef_s *runningItemScript;  // the item of the script that started last
    short movesTitleIndex;         // the datapad's move title, 0 to 5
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

// The character preview and the sabers.
// Builds the player-model list from the folders of models/players.
void UI_BuildPlayerModel_List(int inGameLoad);
// The display context's animation call: sets an animation on a bone of the
// item's model; the animation's length in milliseconds, or 0.
int UI_K2SetAnim(itemDef_s *item, const char *boneName, int animIndex, int repeat);
// Refreshes the "character" preview after a change of model or skins.
void UI_UpdateCharacter(int changedModel);
void UI_UpdateCharacterSkin();
// Copies the game's character and saber choices into the UI's cvars.
void UI_GetCharacterCvars();
void UI_GetSaberCvars();
// Shows the chosen hilt on the preview ("saber", or "saber2" when set).
void UI_UpdateSaberHilt(int secondSaber);
// Attaches the sabers' models to the character model of a preview item.
void UI_SaberAttachToChar(itemDef_s *item);
// The saber (0 or 1) the datapad's move list shows, into 64 bytes.
void UI_GetSaberForMenu(char *saber, int saberNum);
// Registers the blade glow and core shaders; loads every saber file.
void UI_CacheSaberGlowGraphics();
void UI_SaberLoadParms();
