// What the menu engine needs of the UI host: the host's copy of the client's
// service table, its screen and state records (the parts the engine reads and
// writes), and the few host services that the menu language and the scripts
// call by name.
#pragma once

#include <cstdint>
#include <ctime>

#include "ui/ui_public.h"
#include "ui/ui_shared.h"

extern uiimport_t ui;

struct uiScreenState_t {
    glconfig_t glconfig;
    int debugMode;              // outlines and cursor data while set (F11)
    qhandle_t whiteShader;      // "white", with mip-maps
    qhandle_t menuBackShader;   // "menu/art/unknownmap": where a picture is missing
    qhandle_t crosshairShader;  // "menu/new/crosshairb"
    float xscale, yscale;       // screen width / 640, height / 480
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

constexpr int MAX_MODS = 64;

struct modInfo_t {
    const char *modName;
    const char *modDescr;
};

// One weapon choice of the pre-mission weapon screen.
struct weaponChoice_t {
    short weapon;  // -1 none
    char buttonName[64];
    int ammoSlot;
    qhandle_t normalPic, litPic;  // the pictures the choice's items had
    itemDef_s *item;              // whose script made the choice
};

struct uiState_t {
    displayContextDef_t uiDC;
    int effectsColor;      // index into the effects-colour bar
    int currentCrosshair;  // 0..8
    modInfo_t modList[MAX_MODS];
    int modIndex;
    int modCount;
    int playerSpeciesCount;
    playerModelChoice_t playerSpecies[MAX_PLAYER_MODELS];
    int playerSpeciesIndex;
    char deferredScript[1024];
    // The deferred script's item, or for a script that ran on a menu's
    // temporary item (its open, close, ESCAPE or accept script) its menu.
    itemDef_s *deferredScriptItem;
    menuDef_t *deferredScriptMenu;
    itemDef_s *runningItemScript;  // the item of the script that started last
    int inGameLoad;
    short forcePowerUpdated;  // the power index being allocated, -1 none
    weaponChoice_t weapon[2];
    weaponChoice_t throwWeapon;
    short moveTitle;           // the datapad move list's title, 0..5
    const char *moveAnimBase;  // that title's base animation
    int feeder23Count, feeder23Selection;
    int demoForceLevels[16];  // by power number, used without a player state
};
extern uiState_t uiInfo;

// --- The host: start, menus, refresh and input (ui_main.cpp) --------------------------
// Appends the menus of a menu list or menu file to the table (reset 0).
void UI_LoadMenus(const char *menuFile, int reset);
void UI_ParseMenu(const char *menuFile);
void Menu_Cache();
void AssetCache();
void UI_MainMenu();
void UI_InGameMenu(const char *menuID);
void UI_DataPadMenu();
void UI_Report();
// An asset block with its opening brace; 1 when it ended at its closing brace.
int Asset_Parse();
// A braced list of menu files read from the current parse session.
int Load_Menu();
// Releases the UI as UI_SetActiveMenu(NULL) does.
void UI_ForceMenuOff();
void UI_Load();
// ESCAPE (27) appends "disconnect" to the command buffer.
void UI_KeyConnect(int key);
intptr_t vmMain(intptr_t command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3, intptr_t arg4,
                intptr_t arg5, intptr_t arg6, intptr_t arg7, intptr_t arg8, intptr_t arg9);

// --- Drawing, text and the engine's services (ui_atoms.cpp) ---------------------------
void UI_DrawHandlePic(float x, float y, float w, float h, qhandle_t shader);
void UI_FillRect(float x, float y, float w, float h, const float *color);
void _UI_DrawRect(float x, float y, float w, float h, float size, const float *color);
void _UI_DrawSides(float x, float y, float w, float h, float size);
void _UI_DrawTopBottom(float x, float y, float w, float h, float size);
void UI_SetColor(const float *color);
// A picture by name, registered without mip-maps, over the rectangle.
void UI_DrawNamedPic(float x, float y, float width, float height, const char *picName);
// A 512 x 512 RGBA picture stretched over the rectangle in whole units.
void UI_DrawThumbNail(float x, float y, float w, float h, const byte *pic);
// The renderer's font flags of a text style: 2 blinks, 3 to 6 cast a shadow.
int Text_StyleFlags(int style);
void Text_Paint(float x, float y, float scale, const float *color, const char *text, int limit, int style, int font);
void Text_PaintWithCursor(float x, float y, float scale, const float *color, const char *text, int cursorPos,
                          char cursor, int limit, int style, int font);
int Text_Width(const char *text, float scale, int font);
int Text_Height(const char *text, float scale, int font);
int UI_RegisterFont(const char *name);
void UI_StopCinematic(int handle);
// A cvar's text in a static buffer that the next call overwrites.
const char *UI_Cvar_VariableString(const char *name);
void UI_UpdateScreen();
void UI_FillDisplaySlots(displayContextDef_t *dc);

float trap_Cvar_VariableValue(const char *name);
void trap_R_SetColor(const float *rgba);
void trap_R_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           qhandle_t shader);
void trap_S_StartLocalSound(int sfx, int channel);
void trap_S_StopSounds();
int trap_S_RegisterSound(const char *name, int compressed);
void trap_Key_SetBinding(int key, const char *command);
void trap_Key_ClearStates();
int trap_Key_GetCatcher();
void trap_Key_SetCatcher(int catchers);
void trap_GetGlconfig(glconfig_t *config);
int trap_CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *audioFile);
int trap_CIN_StopCinematic(int handle);

// The running game's player state (the server's client 0), null without one,
// and one of its words by position.
struct playerState_s;
playerState_s *UI_PlayerState();
int &UI_PlayerWord(playerState_s *ps, int word);

// --- Single-player scripts (ui_scripts.cpp) -------------------------------------------
int UI_RunMenuScript(const char **args);
int UI_DeferMenuScript(const char **args);
// The cvars, controls and video back to their defaults, as "resetdefaults".
void UI_ResetDefaults();
void UI_HandleLoadSelection();
void UI_AdjustSaveGameListBox(int line);
void UI_InitSelections();
void UI_ForgetChoiceItems();
// Gives the datapad's move preview the player's figure with its three part skins.
void UI_SetMoveCharacterSkin(itemDef_s *item);

// --- Feeders, owner-draws and the save list (ui_feeders.cpp) --------------------------
constexpr int MAX_SAVELOADFILES = 100;
constexpr int MAX_SAVELOADNAME = 32;
constexpr int SCREENSHOT_SIZE = 512 * 512 * 4;

struct savedata_t {
    const char *currentSaveFileName;  // in the list's name buffer, no extension; null when unset
    char currentSaveFileComments[64];
    char currentSaveFileDateTimeString[64];
    time_t currentSaveFileDateTime;  // 0: no valid save
    char currentSaveFileMap[1024];
};

struct saveList_t {
    char fileNames[10240];  // the names as the file list gives them
    int selection;
    int count;  // -1: stale, read again at the next count
    savedata_t entries[MAX_SAVELOADFILES];
    byte screenshot[SCREENSHOT_SIZE];  // the selected save's picture, all 0 without one
};
extern saveList_t s_savegame;

void ReadSaveDirectory();
int UI_FeederCount(float feederID);
const char *UI_FeederItemText(float feederID, int index, int column, qhandle_t *handle);
qhandle_t UI_FeederItemImage(float feederID, int index);
void UI_FeederSelection(float feederID, int index, itemDef_s *item);
void UI_OwnerDraw(float x, float y, float w, float h, float textX, float textY, int ownerDraw, int ownerDrawFlags,
                  int align, float special, float scale, const float *color, qhandle_t shader, int textStyle, int font);
int UI_OwnerDrawWidth(int ownerDraw, float scale);
int UI_OwnerDrawHandleKey(int ownerDraw, int flags, float *special, int key);
int UI_OwnerDrawVisible(int flags);
float UI_GetValue(int ownerDraw);
void UI_DrawGLInfo(const rectDef_t *rect, float scale, const float *color, int textStyle, int font);
// The datapad's move list: the base animation of a title.
extern const char *const datapadMoveTitleBaseAnims[6];

// --- Character and sabers --------------------------------------------------------------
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
