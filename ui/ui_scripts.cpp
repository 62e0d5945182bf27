// The single-player menus' host scripts ("uiScript name arguments"): loading,
// saving and deleting games, the video and controls set-up, starting and
// leaving games, the datapad, character and saber choices, the force-power
// and weapon screens; with the helpers they share and the deferred-script test.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "ui/ui_character.h"
#include "ui/ui_local.h"

// --- Tables ---------------------------------------------------------------------------

struct powerEnum_t {
    const char *title;
    short powerEnum;
};

static const powerEnum_t powerEnums[16] = {
    {"absorb", 13}, {"heal", 0},   {"mindtrick", 5}, {"protect", 12}, {"jump", 1},    {"pull", 4},
    {"push", 3},    {"sense", 15}, {"speed", 2},     {"sabdef", 9},   {"saboff", 10}, {"sabthrow", 8},
    {"drain", 14},  {"grip", 6},   {"lightning", 7}, {"rage", 11},
};

static const char *const taviForceStatusSounds[5] = {
    "sound/chars/tavi/misc/MTVK_03.mp3", "sound/chars/tavi/misc/MTVK_04.mp3", "sound/chars/tavi/misc/MTVK_05.mp3",
    "sound/chars/tavi/misc/MTVK_01.mp3", "sound/chars/tavi/misc/MTVK_02.mp3",
};
static const char *const dornForceStatusSounds[5] = {
    "sound/chars/dorn/misc/MDNK_05.mp3", "sound/chars/dorn/misc/MDNK_04.mp3", "sound/chars/dorn/misc/MDNK_03.mp3",
    "sound/chars/dorn/misc/MDNK_01.mp3", "sound/chars/dorn/misc/MDNK_02.mp3",
};

// Player-state words the menus read and write.
constexpr int PS_WEAPON = 37;
constexpr int PS_WEAPONS = 51;  // owned-weapon bits
constexpr int PS_AMMO = 97;     // + slot 1..9
constexpr int PS_INVENTORY = 107;
constexpr int PS_SABER_STYLE = 1140;
constexpr int PS_SABER_STYLES_KNOWN = 1144;
constexpr int PS_FORCE_KNOWN = 1146;
constexpr int PS_FORCE_LEVEL = 1184;  // + power number

constexpr int MAX_SAVE_SLOTS = 100;

static const float colorChosenWeapon[4] = {0, 1, 0, 1};
static const float colorUnchosenWeapon[4] = {0, 0.5f, 0, 1};
static const float colorChosenThrow[4] = {0, 0, 1, 1};
static const float colorUnchosenThrow[4] = {0, 0, 0.5f, 1};
static const float colorDimmed[4] = {0.25f, 0.25f, 0.25f, 1};
static const float colorPlain[4] = {0.65f, 0.65f, 0.65f, 1};
static const float colorWhite[4] = {1, 1, 1, 1};

// --- Small helpers ----------------------------------------------------------------------

static void UI_Append(const char *text) { ui.Cmd_ExecuteText(EXEC_APPEND, text); }

static int UI_CvarInt(const char *name) { return static_cast<int>(trap_Cvar_VariableValue(name)); }

// Names that go into a command line: a ";", a quote or a line end would end
// the command or start another.
static bool UI_SafeCommandWord(const char *name) { return !strpbrk(name, ";\"\r\n"); }

static int UI_PowerIndex(const char *name) {
    for (int i = 0; i < 16; i++)
        if (!Y_stricmp(name, powerEnums[i].title))
            return i;
    return -1;
}

static void UI_SetItemFlag(menuDef_t *menu, const char *name, int flag, bool set) {
    itemDef_s *item = Menu_FindItemByName(menu, name);
    if (!item)
        return;
    if (set)
        item->window.flags |= flag;
    else
        item->window.flags &= ~flag;
}

static void UI_SetItemInactive(menuDef_t *menu, const char *name, bool inactive) {
    UI_SetItemFlag(menu, name, WINDOW_INACTIVE, inactive);
}

static void UI_SetItemDescription(menuDef_t *menu, const char *name, const char *text) {
    if (itemDef_s *item = Menu_FindItemByName(menu, name))
        item->descText = text;
}

static void UI_SetItemBackgroundHandle(menuDef_t *menu, const char *name, qhandle_t background) {
    if (itemDef_s *item = Menu_FindItemByName(menu, name))
        item->window.background = background;
}

static void UI_SetForeColor(itemDef_s *item, const float *color) {
    if (item)
        memcpy(item->window.foreColor, color, sizeof(item->window.foreColor));
}

static int &UI_ForceLevel(playerState_s *ps, int index) {
    const int power = powerEnums[index].powerEnum;
    return ps ? UI_PlayerWord(ps, PS_FORCE_LEVEL + power) : uiInfo.demoForceLevels[power];
}

// The weapon button, usable only with cheats on ("helpUsKex").
static void UI_SetWeaponButton(menuDef_t *menu) {
    UI_SetItemInactive(menu, "weaponbutton", trap_Cvar_VariableValue("helpUsKex") == 0);
}

void UI_InitSelections() {
    uiInfo.forcePowerUpdated = -1;
    uiInfo.weapon[0].weapon = -1;
    uiInfo.weapon[1].weapon = -1;
    uiInfo.throwWeapon.weapon = -1;
    UI_ForgetChoiceItems();
}

// The items that made the weapon choices lie in the menus' memory; when that
// is made anew, they are gone.
void UI_ForgetChoiceItems() { uiInfo.weapon[0].item = uiInfo.weapon[1].item = uiInfo.throwWeapon.item = nullptr; }

// --- The save list ----------------------------------------------------------------------

static const savedata_t *UI_SelectedSave() {
    const int selection = s_savegame.selection;
    if (selection < 0 || selection >= s_savegame.count)
        return nullptr;
    const savedata_t *entry = &s_savegame.entries[selection];
    return entry->currentSaveFileName ? entry : nullptr;
}

void UI_HandleLoadSelection() {
    const int selection = s_savegame.selection;
    const bool inList = selection >= 0 && selection < s_savegame.count;
    ui.Cvar_Set("ui_SelectionOK", va("%d", inList ? 1 : 0));
    if (!inList)
        return;
    const savedata_t &entry = s_savegame.entries[selection];
    ui.Cvar_Set("ui_gameDesc", entry.currentSaveFileComments);
    if (!entry.currentSaveFileName || !ui.SG_GetSaveImage(entry.currentSaveFileName, s_savegame.screenshot))
        memset(s_savegame.screenshot, 0, sizeof(s_savegame.screenshot));
}

void UI_AdjustSaveGameListBox(int line) {
    menuDef_t *menu = Menus_FindByName("loadgameMenu");
    if (!menu)
        menu = Menus_FindByName("ingameloadMenu");
    itemDef_s *item = Menu_FindItemByName(menu, "loadgamelist");
    listBoxData_t *list = item ? Item_ListData(item) : nullptr;
    if (!list)
        return;
    list->cursorPos = line;
    item->cursorPos = line;
}

static void UI_LoadGame() {
    const savedata_t *entry = UI_SelectedSave();
    if (entry && UI_SafeCommandWord(entry->currentSaveFileName)) {
        Menus_CloseAll();
        UI_Append(va("load %s\n", entry->currentSaveFileName));
    } else if (entry) {
        ui.Printf("^3loadgame: can't load a save named \"%s\"\n", entry->currentSaveFileName);
    }
    s_savegame.selection = 0;
}

static void UI_DeleteGame() {
    const savedata_t *entry = UI_SelectedSave();
    if (!entry)
        return;
    if (!UI_SafeCommandWord(entry->currentSaveFileName)) {
        ui.Printf("^3deletegame: can't delete a save named \"%s\"\n", entry->currentSaveFileName);
        return;
    }
    ui.Cmd_ExecuteText(EXEC_NOW, va("wipe %s\n", entry->currentSaveFileName));
    if (s_savegame.selection > 0 && s_savegame.selection == s_savegame.count - 1) {
        s_savegame.selection--;
        UI_AdjustSaveGameListBox(s_savegame.selection);
    }
    s_savegame.count = -1;
}

static void UI_SaveGame() {
    char name[16] = "";
    for (int i = 0; i < MAX_SAVE_SLOTS; i++) {
        Com_sprintf(name, sizeof(name), "vtii%02d", i);
        if (!ui.SG_GetSaveGameComment(name, nullptr, nullptr))
            break;
        if (i == MAX_SAVE_SLOTS - 1) {
            // Every slot holds a save: none is overwritten unasked.
            ui.Printf("^3savegame: all %d save slots are taken; delete a save first\n", MAX_SAVE_SLOTS);
            return;
        }
    }
    char description[64];
    ui.Cvar_VariableStringBuffer("ui_gameDesc", description, sizeof(description));
    ui.SG_StoreSaveGameComment(description);
    UI_Append(va("save %s\n", name));
    s_savegame.count = -1;
}

// --- Mods -------------------------------------------------------------------------------

static void UI_LoadMods() {
    uiInfo.modCount = 0;
    char list[2048];
    const int pairs = ui.FS_GetFileList("$modlist", "", list, sizeof(list));
    const char *p = list;
    for (int i = 0; i < pairs && uiInfo.modCount < MAX_MODS; i++) {
        const char *name = p;
        p += strlen(p) + 1;
        const char *description = p;
        p += strlen(p) + 1;
        uiInfo.modList[uiInfo.modCount].modName = String_Alloc(name);
        uiInfo.modList[uiInfo.modCount].modDescr = String_Alloc(description);
        uiInfo.modCount++;
    }
}

static void UI_RunMod() {
    const int index = uiInfo.modIndex;
    if (index < 0 || index >= uiInfo.modCount || !uiInfo.modList[index].modName || !uiInfo.modList[index].modName[0])
        return;
    ui.Cvar_Set("fs_game", uiInfo.modList[index].modName);
    FS_Restart();
    UI_Append("vid_restart;");
}

// --- Video set-up -----------------------------------------------------------------------

static const char *const videoMirrors[] = {
    "r_mode",        "r_colorbits",       "r_fullscreen",
    "r_lodbias",     "r_picmip",          "r_texturebits",
    "r_texturemode", "r_detailtextures",  "r_ext_compress_textures",
    "r_depthbits",   "r_subdivisions",    "r_fastSky",
    "r_inGameVideo", "r_allowExtensions",
};
static_assert(sizeof(videoMirrors) / sizeof(videoMirrors[0]) == 14);

static void UI_GetVideoSetup() {
    ui.Cvar_Create("ui_r_glCustom", "4", CVAR_ARCHIVE);
    static const char *const registered[] = {
        "ui_r_mode",        "ui_r_fullscreen",      "ui_r_colorbits",
        "ui_r_lodbias",     "ui_r_picmip",          "ui_r_texturebits",
        "ui_r_texturemode", "ui_r_detailtextures",  "ui_r_ext_compress_textures",
        "ui_r_depthbits",   "ui_r_subdivisions",    "ui_r_fastSky",
        "ui_r_inGameVideo", "ui_r_allowExtensions", "ui_r_modified",
    };
    for (const char *name : registered)
        ui.Cvar_Create(name, "0", CVAR_ROM);
    for (const char *name : videoMirrors)
        ui.Cvar_Set(va("ui_%s", name), UI_Cvar_VariableString(name));
    ui.Cvar_Set("ui_r_modified", "0");
}

static void UI_UpdateVideoSetup() {
    for (const char *name : videoMirrors)
        ui.Cvar_Set(name, UI_Cvar_VariableString(va("ui_%s", name)));
    ui.Cvar_Set("ui_r_modified", "0");
    UI_Append("vid_restart;");
}

static void UI_SetGlPreset(int preset) {
    struct glPreset_t {
        int subdivisions, lodbias, colorbits, depthbits, picmip, mode, texturebits, fastSky, inGameVideo;
        const char *texturemode;
    };
    static const glPreset_t presets[4] = {
        {4, 0, 32, 24, 0, 4, 32, 0, 1, "GL_LINEAR_MIPMAP_LINEAR"},
        {4, 0, 0, 24, 1, 3, 0, 0, 1, "GL_LINEAR_MIPMAP_LINEAR"},
        {12, 1, 0, 0, 2, 3, 0, 1, 0, "GL_LINEAR_MIPMAP_NEAREST"},
        {20, 2, 16, 16, 3, 3, 16, 1, 0, "GL_LINEAR_MIPMAP_NEAREST"},
    };
    if (preset < 0 || preset > 3)
        return;
    const glPreset_t &p = presets[preset];
    ui.Cvar_Set("ui_r_fullScreen", "1");
    ui.Cvar_Set("ui_r_subdivisions", va("%d", p.subdivisions));
    ui.Cvar_Set("ui_r_lodbias", va("%d", p.lodbias));
    ui.Cvar_Set("ui_r_colorbits", va("%d", p.colorbits));
    ui.Cvar_Set("ui_r_depthbits", va("%d", p.depthbits));
    ui.Cvar_Set("ui_r_picmip", va("%d", p.picmip));
    ui.Cvar_Set("ui_r_mode", va("%d", p.mode));
    ui.Cvar_Set("ui_r_texturebits", va("%d", p.texturebits));
    ui.Cvar_Set("ui_r_fastSky", va("%d", p.fastSky));
    ui.Cvar_Set("ui_r_inGameVideo", va("%d", p.inGameVideo));
    ui.Cvar_Set("ui_r_texturemode", p.texturemode);
}

static void UI_Update(const char *name) {
    const int value = UI_CvarInt(name);
    if (!Y_stricmp(name, "s_khz")) {
        UI_Append("snd_restart\n");
    } else if (!Y_stricmp(name, "ui_SetName")) {
        ui.Cvar_Set("name", UI_Cvar_VariableString("ui_Name"));
    } else if (!Y_stricmp(name, "ui_GetName")) {
        ui.Cvar_Set("ui_Name", UI_Cvar_VariableString("name"));
    } else if (!Y_stricmp(name, "ui_r_colorbits")) {
        if (value == 0 || value == 16 || value == 32)
            ui.Cvar_Set("ui_r_depthbits", value == 0 ? "0" : value == 16 ? "16" : "24");
    } else if (!Y_stricmp(name, "ui_r_lodbias")) {
        if (value >= 0 && value <= 2)
            ui.Cvar_Set("ui_r_subdivisions", value == 0 ? "4" : value == 1 ? "12" : "20");
    } else if (!Y_stricmp(name, "ui_r_glCustom")) {
        UI_SetGlPreset(value);
    } else if (!Y_stricmp(name, "ui_mousePitch")) {
        Cvar_SetValue("m_pitch", value == 0 ? 0.022f : -0.022f);
    } else {
        ui.Printf("unknown UI script UPDATE %s\n", name);
    }
}

static void UI_CheckVid1Data(const char *menuTo, const char *warningMenuName) {
    menuDef_t *menu = Menu_GetFocused();
    if (!menu) {
        ui.Printf("^3WARNING: No videoMenu was found. Video data could not be checked\n");
        return;
    }
    itemDef_s *apply = Menu_FindItemByName(menu, "applyChanges");
    if (!apply)
        Menus_OpenByName(menuTo);
    else if (apply->window.flags & WINDOW_VISIBLE)
        Menus_OpenByName(warningMenuName);
}

// --- Character choices --------------------------------------------------------------------

static void UI_UpdateFightingStyleChoices() {
    char saberType[64];
    ui.Cvar_VariableStringBuffer("ui_saber_type", saberType, sizeof(saberType));
    if (!Y_stricmp(saberType, "staff")) {
        ui.Cvar_Set("ui_fightingstylesallowed", "0");
        ui.Cvar_Set("ui_newfightingstyle", "4");
        return;
    }
    if (!Y_stricmp(saberType, "dual")) {
        ui.Cvar_Set("ui_fightingstylesallowed", "0");
        ui.Cvar_Set("ui_newfightingstyle", "3");
        return;
    }
    playerState_s *ps = UI_PlayerState();
    if (!ps) {
        ui.Cvar_Set("ui_fightingstylesallowed", "0");
        ui.Cvar_Set("ui_newfightingstyle", "1");
        ui.Cvar_Set("ui_currentfightingstyle", "1");
        return;
    }
    const int known = UI_PlayerWord(ps, PS_SABER_STYLES_KNOWN);
    const bool fast = known & 2, medium = known & 4, strong = known & 8;
    const char *allowed, *newStyle;
    if (fast && medium) {
        allowed = "6";
        newStyle = "2";
    } else if (fast) {
        allowed = "1";
        newStyle = "1";
    } else if (medium && strong) {
        allowed = "4";
        newStyle = "0";
    } else if (medium) {
        allowed = "2";
        newStyle = "0";
    } else if (strong) {
        allowed = "3";
        newStyle = "1";
    } else {
        allowed = "0";
        newStyle = "0";
        ui.Cvar_Set("ui_currentfightingstyle", "1");
    }
    ui.Cvar_Set("ui_fightingstylesallowed", allowed);
    ui.Cvar_Set("ui_newfightingstyle", newStyle);
    const int style = UI_PlayerWord(ps, PS_SABER_STYLE);
    ui.Cvar_Set("ui_currentfightingstyle", style == 1 ? "0" : style == 3 ? "2" : "1");
}

static void UI_UpdateFightingStyle() {
    static const int styles[] = {1, 2, 3, 6, 7};
    const int choice = UI_CvarInt("ui_newfightingstyle");
    const int style = choice >= 1 && choice <= 4 ? styles[choice] : 1;
    if (playerState_s *ps = UI_PlayerState())
        UI_PlayerWord(ps, PS_SABER_STYLES_KNOWN) |= 1 << style;
    else
        ui.Cvar_Set("g_fighting_style", va("%d", style));
}

// The "character" item of the datapad's move menu with its skin and sabers.
static void UI_SetMoveCharacter() {
    UI_GetCharacterCvars();
    UI_GetSaberCvars();
    uiInfo.moveTitle = 0;
    itemDef_s *item = Menu_FindItemByName(Menus_FindByName("datapadMovesMenu"), "character");
    if (!item || !Item_ModelData(item))
        return;
    uiInfo.moveAnimBase = datapadMoveTitleBaseAnims[uiInfo.moveTitle];
    ItemParse_model_k2anim_go(item, uiInfo.moveAnimBase);
    uiInfo.uiDC.k2SetAnim(item, "model_root", Item_ModelData(item)->anim, 1);
    UI_SetMoveCharacterSkin(item);
    UI_SaberAttachToChar(item);
}

void UI_SetMoveCharacterSkin(itemDef_s *item) {
    // Each part in a buffer of its own: the cvar reader's one buffer would
    // give all four the last cvar read.
    char model[MAX_QPATH], head[MAX_QPATH], torso[MAX_QPATH], legs[MAX_QPATH];
    ui.Cvar_VariableStringBuffer("g_char_model", model, sizeof(model));
    ui.Cvar_VariableStringBuffer("g_char_skin_head", head, sizeof(head));
    ui.Cvar_VariableStringBuffer("g_char_skin_torso", torso, sizeof(torso));
    ui.Cvar_VariableStringBuffer("g_char_skin_legs", legs, sizeof(legs));
    // The renderer takes a three-part name as one skin file for each part.
    char skin[MAX_QPATH * 4];
    Com_sprintf(skin, sizeof(skin), "models/players/%s/|%s|%s|%s.skin", model, head, torso, legs);
    ItemParse_model_k2skin_go(item, skin);
}

// --- The force-power screen ---------------------------------------------------------------

static void UI_SetHexPicLevel(menuDef_t *menu, int index, int level, bool gold) {
    const int capped = level > 3 ? 3 : level;
    const char *name = powerEnums[index].title;
    UI_SetItemBackgroundHandle(
        menu, va("%s_hexpic", name),
        ui.R_RegisterShaderNoMip(va(gold ? "gfx/menus/hex_pattern_%d_gold" : "gfx/menus/hex_pattern_%d", capped)));
    UI_SetItemDescription(menu, va("%s_fbutton", name), gold ? "@MENUS_REMOVEFP" : "@MENUS_ADDFP");
}

static void UI_ShowForceLevelDesc(const char *name) {
    menuDef_t *menu = Menu_GetFocused();
    playerState_s *ps = UI_PlayerState();
    const int index = UI_PowerIndex(name);
    if (!menu || !ps || index < 0)
        return;
    UI_SetItemVisible(menu, va("%s_level%ddesc", name, UI_ForceLevel(ps, index)), 1);
}

static void UI_SetPowerButtonsVisible(menuDef_t *menu, int except, int visible) {
    for (int i = 0; i < 16; i++)
        if (i != except)
            UI_SetItemVisible(menu, va("%s_fbutton", powerEnums[i].title), visible);
}

static void UI_AffectForcePowerLevel(const char *name) {
    menuDef_t *menu = Menu_GetFocused();
    const int index = UI_PowerIndex(name);
    if (!menu || index < 0)
        return;
    playerState_s *ps = UI_PlayerState();
    int &level = UI_ForceLevel(ps, index);
    if (level >= 3)
        return;
    trap_S_StartLocalSound(uiInfo.uiDC.Assets.forceChosenSound, 0);
    uiInfo.forcePowerUpdated = static_cast<short>(index);
    level++;
    if (ps)
        UI_PlayerWord(ps, PS_FORCE_KNOWN) |= 1 << powerEnums[index].powerEnum;
    UI_SetHexPicLevel(menu, index, level, true);
    UI_ShowForceLevelDesc(name);
    UI_SetPowerButtonsVisible(menu, index, 0);
    UI_SetItemVisible(menu, "allocated_text", 1);
    UI_SetItemVisible(menu, "allocate_text", 0);
    UI_SetItemInactive(menu, "weaponbutton", false);
    ui.Cvar_Set("ui_forcepower_inc", va("%d", index));
    if (itemDef_s *button = Menu_FindItemByName(menu, "deallocate_fbutton")) {
        UI_SetItemColor(button, "hexpic", "forecolor", colorDimmed);
        UI_SetItemColor(button, "iconpic", "forecolor", colorDimmed);
        button->window.flags |= WINDOW_HASFOCUS;
    }
}

static void UI_DecrementCurrentForcePower() {
    menuDef_t *menu = Menu_GetFocused();
    const int index = uiInfo.forcePowerUpdated;
    if (!menu || index < 0 || index >= 16)
        return;
    trap_S_StartLocalSound(uiInfo.uiDC.Assets.forceUnchosenSound, 0);
    playerState_s *ps = UI_PlayerState();
    int &level = UI_ForceLevel(ps, index);
    if (level >= 1) {
        level--;
        if (ps && level <= 0)
            UI_PlayerWord(ps, PS_FORCE_KNOWN) &= ~(1 << powerEnums[index].powerEnum);
    }
    UI_SetHexPicLevel(menu, index, level, false);
    UI_ShowForceLevelDesc(powerEnums[index].title);
    UI_SetPowerButtonsVisible(menu, -1, 1);
    UI_SetItemVisible(menu, "allocated_text", 0);
    UI_SetItemVisible(menu, "allocate_text", 1);
    UI_SetWeaponButton(menu);
    if (itemDef_s *button = Menu_FindItemByName(menu, "deallocate_fbutton")) {
        button->window.flags &= ~WINDOW_VISIBLE;
        UI_SetItemColor(button, "hexpic", "forecolor", colorPlain);
        UI_SetItemColor(button, "iconpic", "forecolor", colorPlain);
    }
    UI_SetItemFlag(menu, va("%s_fbutton", powerEnums[index].title), WINDOW_HASFOCUS, true);
    uiInfo.forcePowerUpdated = -1;
}

static void UI_ShutdownForceHelp() {
    menuDef_t *menu = Menu_GetFocused();
    if (!menu)
        return;
    itemDef_s *last = nullptr;
    const int index = uiInfo.forcePowerUpdated;
    if (index < 0 || index >= 16) {
        UI_SetPowerButtonsVisible(menu, -1, 1);
        UI_SetItemVisible(menu, "force_icon", 1);
        UI_SetItemVisible(menu, "force_desc", 1);
        UI_SetItemVisible(menu, "leveltext", 1);
        if ((last = Menu_FindItemByName(menu, "absorb_fbutton")) != nullptr) {
            last->window.flags |= WINDOW_HASFOCUS;
            Item_RunScript(last, last->onFocus);
        }
    } else {
        UI_SetItemVisible(menu, "force_icon", 1);
        UI_SetItemVisible(menu, "force_desc", 1);
        UI_SetItemVisible(menu, "deallocate_fbutton", 1);
        if ((last = Menu_FindItemByName(menu, va("%s_fbutton", powerEnums[index].title))) != nullptr)
            last->window.flags |= WINDOW_HASFOCUS;
        if (playerState_s *ps = UI_PlayerState())
            UI_SetItemVisible(menu, va("%s_level%ddesc", powerEnums[index].title, UI_ForceLevel(ps, index)), 1);
    }
    if (!last)
        return;
    if (index < 0 || index >= 16) {
        UI_SetItemColor(last, "hexpic", "forecolor", colorPlain);
        UI_SetItemColor(last, "iconpic", "forecolor", colorPlain);
    } else {
        UI_SetItemColor(last, va("%s_hexpic", powerEnums[index].title), "forecolor", colorWhite);
        UI_SetItemColor(last, va("%s_iconpic", powerEnums[index].title), "forecolor", colorWhite);
    }
}

static void UI_InitAllocForcePower(const char *name) {
    menuDef_t *menu = Menu_GetFocused();
    const int index = UI_PowerIndex(name);
    if (!menu || index < 0)
        return;
    const int level = UI_ForceLevel(UI_PlayerState(), index);
    UI_SetItemBackgroundHandle(menu, va("%s_hexpic", name),
                               ui.R_RegisterShaderNoMip(va("gfx/menus/hex_pattern_%d", level > 3 ? 3 : level)));
    if (level > 2)
        if (itemDef_s *button = Menu_FindItemByName(menu, va("%s_fbutton", name))) {
            button->action = nullptr;
            button->descText = nullptr;
        }
    UI_SetWeaponButton(menu);
}

static void UI_ResetForceLevels() {
    menuDef_t *menu = Menu_GetFocused();
    const int index = uiInfo.forcePowerUpdated;
    playerState_s *ps = UI_PlayerState();
    if (index >= 0 && index < 16 && ps) {
        int &level = UI_ForceLevel(ps, index);
        if (level > 0)
            level--;
        if (menu) {
            UI_SetPowerButtonsVisible(menu, -1, 1);
            UI_SetItemVisible(menu, "allocated_text", 0);
            UI_SetItemVisible(menu, "allocate_text", 1);
            UI_SetItemDescription(menu, va("%s_fbutton", powerEnums[index].title), "@MENUS_ADDFP");
        }
        uiInfo.forcePowerUpdated = -1;
    }
    if (menu)
        UI_SetWeaponButton(menu);
}

static void UI_DemoSetForceLevels() {
    if (!Menu_GetFocused())
        return;
    static const int sour[16] = {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1};
    static const int other[16] = {1, 3, 3, 3, 3, 1, 2, 1, 3, 3, 3, 0, 1, 0, 0, 3};
    char level[1024];
    ui.Cvar_VariableStringBuffer("ui_demo_level", level, sizeof(level));
    const int *table = !Y_stricmp(level, "t1_sour") ? sour : other;
    memcpy(uiInfo.demoForceLevels, table, sizeof(uiInfo.demoForceLevels));
    if (playerState_s *ps = UI_PlayerState())
        for (int power : {0, 5, 6, 7, 11, 12, 13, 14}) {
            const int own = UI_PlayerWord(ps, PS_FORCE_LEVEL + power);
            if (own > uiInfo.demoForceLevels[power])
                uiInfo.demoForceLevels[power] = own;
        }
}

static void UI_CalcForceStatus() {
    playerState_s *ps = UI_PlayerState();
    if (!ps)
        return;
    auto level = [ps](int power) { return UI_PlayerWord(ps, PS_FORCE_LEVEL + power); };
    const float light = static_cast<float>(level(0) + level(5) + level(12) + level(13));
    const float dark = static_cast<float>(level(6) + level(7) + level(11) + level(14));
    static const char *const stems[5] = {"vl", "sl", "nt", "sd", "vd"};
    int status = 4;  // no levels at all: very dark, as no comparison holds
    if (light + dark != 0) {
        const float ratio = light / (dark + light);
        status = ratio >= 0.9f ? 0 : ratio > 0.6f ? 1 : ratio > 0.4f ? 2 : ratio > 0.1f ? 3 : 4;
    }
    const int r = ((rand() % 32767) * 101) >> 15;
    const bool tavi = r > 49;
    ui.Cvar_Set("ui_forcestatus", va("%s%s", stems[status], tavi ? "l" : "k"));
    const int sound =
        uiInfo.uiDC.registerSound(tavi ? taviForceStatusSounds[status] : dornForceStatusSounds[status], 0);
    uiInfo.uiDC.startLocalSound(sound, 3);
}

// --- The weapon screen ------------------------------------------------------------------

static void UI_WeaponsSelectionsComplete() {
    menuDef_t *menu = Menu_GetFocused();
    if (!menu)
        return;
    itemDef_s *begin = Menu_GetMatchingItemByNumber(menu, UI_CvarInt("weapon_menu"), "beginmission");
    if (!begin)
        return;
    const bool incomplete =
        uiInfo.weapon[0].weapon == -1 || uiInfo.weapon[1].weapon == -1 || uiInfo.throwWeapon.weapon == -1;
    if (incomplete)
        begin->window.flags |= WINDOW_INACTIVE;
    else
        begin->window.flags &= ~WINDOW_INACTIVE;
}

static void UI_RemoveWeaponSelection(int which) {
    if (which != 1 && which != 2)
        return;
    weaponChoice_t &choice = uiInfo.weapon[which - 1];
    const weaponChoice_t &other = uiInfo.weapon[2 - which];
    menuDef_t *menu = Menu_GetFocused();
    if (choice.item) {
        choice.item->descText = "@MENUS_CLICKSELECT";
        choice.item = nullptr;
    }
    if (menu) {
        UI_SetForeColor(Menu_FindItemByName(menu, choice.buttonName), colorUnchosenWeapon);
        UI_SetItemVisible(menu, va("chosenweapon%d_icon", which), 0);
        UI_SetItemVisible(menu, va("chosenweapon%d_button", which), 0);
    }
    if (playerState_s *ps = UI_PlayerState()) {
        if (choice.weapon >= 1 && choice.weapon <= 28)
            UI_PlayerWord(ps, PS_WEAPONS) &= ~(1 << choice.weapon);
        if (choice.ammoSlot >= 1 && choice.ammoSlot <= 9 && choice.ammoSlot != other.ammoSlot)
            UI_PlayerWord(ps, PS_AMMO + choice.ammoSlot) = 0;
    }
    choice.weapon = -1;
    choice.buttonName[0] = 0;
    choice.ammoSlot = 0;
    UI_WeaponsSelectionsComplete();
}

static void UI_RemoveThrowWeaponSelection() {
    weaponChoice_t &choice = uiInfo.throwWeapon;
    if (choice.weapon == -1)
        return;
    if (menuDef_t *menu = Menu_GetFocused()) {
        UI_SetForeColor(Menu_FindItemByName(menu, choice.buttonName), colorUnchosenThrow);
        UI_SetItemVisible(menu, "chosenthrowweapon_icon", 0);
        UI_SetItemVisible(menu, "chosenthrowweapon_button", 0);
    }
    if (playerState_s *ps = UI_PlayerState()) {
        if (choice.weapon >= 1 && choice.weapon <= 28)
            UI_PlayerWord(ps, PS_WEAPONS) &= ~(1 << choice.weapon);
        if (choice.ammoSlot >= 1 && choice.ammoSlot <= 9)
            UI_PlayerWord(ps, PS_AMMO + choice.ammoSlot) = 0;
    }
    choice.weapon = -1;
    choice.buttonName[0] = 0;
    choice.ammoSlot = 0;
    if (choice.item) {
        choice.item->descText = "@MENUS_CLICKSELECT";
        choice.item = nullptr;
    }
    UI_WeaponsSelectionsComplete();
}

// Reads the six words of a weapon choice and its optional sound; false when
// one of the six is missing.
struct weaponArgs_t {
    int weapon, ammoSlot, ammoAmount;
    const char *picture, *highlight, *button, *sound;
};

static bool UI_ParseWeaponArgs(const char **args, weaponArgs_t *out) {
    const char *words[6];
    for (const char *&word : words)
        if (!String_Parse(args, &word))
            return false;
    out->weapon = atoi(words[0]);
    out->ammoSlot = atoi(words[1]);
    out->ammoAmount = atoi(words[2]);
    out->picture = words[3];
    out->highlight = words[4];
    out->button = words[5];
    out->sound = nullptr;
    if (!String_Parse(args, &out->sound))
        out->sound = nullptr;
    return true;
}

static void UI_FillChoice(weaponChoice_t &choice, const weaponArgs_t &args, itemDef_s *picture, itemDef_s *lit) {
    choice.weapon = static_cast<short>(args.weapon);
    choice.ammoSlot = args.ammoSlot;
    Y_strncpyz(choice.buttonName, args.button, sizeof(choice.buttonName));
    choice.litPic = lit ? lit->window.background : 0;
    choice.normalPic = picture ? picture->window.background : 0;
    choice.item = Item_Lasting(uiInfo.runningItemScript);
    if (choice.item)
        choice.item->descText = "@MENUS_CLICKREMOVE";
}

static void UI_GiveChoice(const weaponArgs_t &args) {
    if (playerState_s *ps = UI_PlayerState()) {
        if (args.weapon >= 1 && args.weapon <= 28)
            UI_PlayerWord(ps, PS_WEAPONS) |= 1 << args.weapon;
        if (args.ammoSlot >= 1 && args.ammoSlot <= 9)
            UI_PlayerWord(ps, PS_AMMO + args.ammoSlot) = args.ammoAmount;
    }
    if (args.sound)
        trap_S_StartLocalSound(trap_S_RegisterSound(args.sound, 0), 1);
}

static void UI_ShowChoice(menuDef_t *menu, const char *icon, const char *button, itemDef_s *picture) {
    const qhandle_t background = picture ? picture->window.background : 0;
    for (const char *name : {icon, button}) {
        UI_SetItemVisible(menu, name, 1);
        UI_SetItemBackgroundHandle(menu, name, background);
    }
}

static void UI_AddWeaponSelection(const weaponArgs_t &args) {
    menuDef_t *menu = Menu_GetFocused();
    if (!menu)
        return;
    itemDef_s *picture = Menu_FindItemByName(menu, args.picture);
    itemDef_s *lit = Menu_FindItemByName(menu, args.highlight);
    for (int i = 0; i < 2; i++)
        if (uiInfo.weapon[i].weapon == args.weapon) {
            UI_RemoveWeaponSelection(i + 1);
            return;
        }
    const int slot = uiInfo.weapon[0].weapon == -1 ? 0 : uiInfo.weapon[1].weapon == -1 ? 1 : -1;
    if (slot < 0)
        return;
    UI_FillChoice(uiInfo.weapon[slot], args, picture, lit);
    UI_ShowChoice(menu, va("chosenweapon%d_icon", slot + 1), va("chosenweapon%d_button", slot + 1), picture);
    UI_SetForeColor(Menu_FindItemByName(menu, args.button), colorChosenWeapon);
    UI_GiveChoice(args);
    UI_WeaponsSelectionsComplete();
}

static void UI_AddThrowWeaponSelection(const weaponArgs_t &args) {
    menuDef_t *menu = Menu_GetFocused();
    if (!menu)
        return;
    itemDef_s *picture = Menu_FindItemByName(menu, args.picture);
    itemDef_s *lit = Menu_FindItemByName(menu, args.highlight);
    if (uiInfo.throwWeapon.weapon == args.weapon) {
        UI_RemoveThrowWeaponSelection();
        return;
    }
    if (uiInfo.throwWeapon.weapon != -1)
        return;
    UI_FillChoice(uiInfo.throwWeapon, args, picture, lit);
    UI_ShowChoice(menu, "chosenthrowweapon_icon", "chosenthrowweapon_button", picture);
    UI_SetForeColor(Menu_FindItemByName(menu, args.button), colorChosenThrow);
    UI_GiveChoice(args);
    UI_WeaponsSelectionsComplete();
}

// --- The script table ---------------------------------------------------------------------

static void UI_CloseIngame(bool datapad) {
    trap_Key_SetCatcher(trap_Key_GetCatcher() & ~KEYCATCHER_UI);
    trap_Key_ClearStates();
    ui.Cvar_Set("cl_paused", "0");
    Menus_CloseAll();
    if (datapad) {
        Menus_ActivateByName("mainhud");
        for (const char *name : {"cg_updatedDataPadForcePower1", "cg_updatedDataPadForcePower2",
                                 "cg_updatedDataPadForcePower3", "cg_updatedDataPadObjective"})
            ui.Cvar_Set(name, "0");
    } else if (UI_CvarInt("ui_missionfailed") == 1) {
        Menus_ActivateByName("missionfailed_menu");
        trap_Key_SetCatcher(KEYCATCHER_UI);
    } else {
        Menus_ActivateByName("mainhud");
    }
}

// A word argument as an integer; false when it is missing.
static bool UI_IntArg(const char **args, int *value) {
    const char *word;
    if (!String_Parse(args, &word))
        return false;
    *value = atoi(word);
    return true;
}

void UI_ResetDefaults() {
    UI_Append("cvar_restart\n");
    Controls_SetDefaults();
    UI_Append("exec default.cfg\n");
    UI_Append("vid_restart\n");
}

int UI_RunMenuScript(const char **args) {
    const char *name;
    if (!String_Parse(args, &name))
        return 1;
    const char *arg;
    int number;
    menuDef_t *focus = Menu_GetFocused();
    playerState_s *ps = UI_PlayerState();
    auto is = [name](const char *script) { return !Y_stricmp(name, script); };

    if (is("resetdefaults")) {
        UI_ResetDefaults();
    } else if (is("saveControls")) {
        Controls_SetConfig();
    } else if (is("loadControls")) {
        Controls_GetConfig();
    } else if (is("clearError")) {
        ui.Cvar_Set("com_errorMessage", "");
    } else if (is("ReadSaveDirectory")) {
        s_savegame.count = -1;
    } else if (is("loadAuto")) {
        Menus_CloseAll();
        UI_Append("load auto\n");
    } else if (is("loadgame")) {
        UI_LoadGame();
    } else if (is("deletegame")) {
        UI_DeleteGame();
    } else if (is("savegame")) {
        UI_SaveGame();
    } else if (is("LoadMods")) {
        UI_LoadMods();
    } else if (is("RunMod")) {
        UI_RunMod();
    } else if (is("Quit")) {
        ui.Cmd_ExecuteText(EXEC_NOW, "quit");
    } else if (is("Controls")) {
        ui.Cvar_Set("cl_paused", "1");
        trap_Key_SetCatcher(KEYCATCHER_UI);
        Menus_CloseAll();
        Menus_ActivateByName("setup_menu2");
    } else if (is("Leave")) {
        UI_Append("disconnect\n");
        trap_Key_SetCatcher(KEYCATCHER_UI);
        Menus_CloseAll();
    } else if (is("getvideosetup")) {
        UI_GetVideoSetup();
    } else if (is("updatevideosetup")) {
        UI_UpdateVideoSetup();
    } else if (is("nextDataPadForcePower")) {
        UI_Append("dpforcenext\n");
    } else if (is("prevDataPadForcePower")) {
        UI_Append("dpforceprev\n");
    } else if (is("nextDataPadWeapon")) {
        UI_Append("dpweapnext\n");
    } else if (is("prevDataPadWeapon")) {
        UI_Append("dpweapprev\n");
    } else if (is("nextDataPadInventory")) {
        UI_Append("dpinvnext\n");
    } else if (is("prevDataPadInventory")) {
        UI_Append("dpinvprev\n");
    } else if (is("checkvid1data")) {
        const char *menuTo = "", *warning = "";
        if (String_Parse(args, &menuTo))
            String_Parse(args, &warning);
        UI_CheckVid1Data(menuTo, warning);
    } else if (is("startgame")) {
        Menus_CloseAll();
        UI_Append("map olbar_post\n");
    } else if (is("startmap")) {
        if (String_Parse(args, &arg)) {
            if (UI_SafeCommandWord(arg)) {
                Menus_CloseAll();
                UI_Append(va("maptransition %s\n", arg));
            } else {
                ui.Printf("^3startmap: can't start a map named \"%s\"\n", arg);
            }
        }
    } else if (is("closeingame")) {
        UI_CloseIngame(false);
    } else if (is("closedatapad")) {
        UI_CloseIngame(true);
    } else if (is("closesabermenu")) {
        if (UI_CvarInt("saber_menu") == 0) {
            Menus_CloseByName("saberMenu");
            Menus_OpenByName("characterMenu");
        }
    } else if (is("clearmouseover")) {
        if (focus && String_Parse(args, &arg))
            UI_SetItemFlag(focus, arg, WINDOW_MOUSEOVER, false);
    } else if (is("setMovesListDefault")) {
        uiInfo.moveTitle = 2;
    } else if (is("resetMovesDesc")) {
        if (focus)
            if (itemDef_s *item = Menu_FindItemByName(focus, "item_desc")) {
                if (listBoxData_t *list = Item_ListData(item)) {
                    list->startPos = 0;
                    list->cursorPos = 0;
                }
                item->cursorPos = 0;
            }
    } else if (is("resetMovesList")) {
        if (itemDef_s *item = Menu_FindItemByName(Menus_FindByName("datapadMovesMenu"), "character"))
            UI_SaberAttachToChar(item);
        ui.Cvar_Set("ui_move_desc", " ");
    } else if (is("setMoveCharacter")) {
        UI_SetMoveCharacter();
    } else if (is("glCustom")) {
        ui.Cvar_Set("ui_r_glCustom", "4");
    } else if (is("character")) {
        UI_UpdateCharacter(0);
    } else if (is("characterchanged")) {
        UI_UpdateCharacter(1);
    } else if (is("char_skin")) {
        UI_UpdateCharacterSkin();
    } else if (is("saber_type")) {
        char type[64];
        uiInfo.uiDC.getCVarString("ui_saber_type", type, sizeof(type));
        if (!Y_stricmp(type, "single") || !Y_stricmp(type, "staff"))
            ui.Cvar_Set("ui_saber2", "");
    } else if (is("saber_hilt")) {
        UI_UpdateSaberHilt(0);
    } else if (is("saber2_hilt")) {
        UI_UpdateSaberHilt(1);
    } else if (is("saber_color") || is("saber2_color")) {
    } else if (is("updatecharcvars")) {
        UI_UpdateCharacterCvars();
    } else if (is("getcharcvars")) {
        UI_GetCharacterCvars();
    } else if (is("updatesabercvars")) {
        for (const char *cvar : {"saber_type", "saber", "saber2", "saber_color", "saber2_color"})
            ui.Cvar_Set(va("g_%s", cvar), UI_Cvar_VariableString(va("ui_%s", cvar)));
    } else if (is("getsabercvars")) {
        UI_GetSaberCvars();
    } else if (is("resetsabercvardefaults")) {
        if (UI_CvarInt("saber_menu") == 0) {
            ui.Cvar_Set("g_saber_type", "single");
            ui.Cvar_Set("g_saber", "single_1");
            ui.Cvar_Set("g_saber2", "");
            ui.Cvar_Set("ui_saber_type", "single");
            ui.Cvar_Set("ui_saber", "single_1");
            ui.Cvar_Set("ui_saber2", "");
        }
    } else if (is("updatefightingstylechoices")) {
        UI_UpdateFightingStyleChoices();
    } else if (is("initallocforcepower")) {
        if (String_Parse(args, &arg))
            UI_InitAllocForcePower(arg);
    } else if (is("affectforcepowerlevel")) {
        if (String_Parse(args, &arg))
            UI_AffectForcePowerLevel(arg);
    } else if (is("decrementcurrentforcepower")) {
        UI_DecrementCurrentForcePower();
    } else if (is("shutdownforcehelp")) {
        UI_ShutdownForceHelp();
    } else if (is("forcehelpactive")) {
        if (UI_CvarInt("tier_storyinfo") == 1)
            Menus_ActivateByName("ingameForceHelp");
    } else if (is("demosetforcelevels")) {
        UI_DemoSetForceLevels();
    } else if (is("recordforcelevels")) {
        if (focus) {
            char levels[256] = "";
            for (int level : uiInfo.demoForceLevels)
                Y_strcat(levels, sizeof(levels), va(" %i", level));
            ui.Cvar_Set("demo_playerfplvl", levels);
        }
    } else if (is("recordweapons")) {
        if (focus) {
            int bits = 6;
            for (const weaponChoice_t *choice : {&uiInfo.weapon[0], &uiInfo.weapon[1], &uiInfo.throwWeapon})
                if (choice->weapon >= 0 && choice->weapon < 32)
                    bits |= 1 << choice->weapon;
            ui.Cvar_Set("demo_playerwpns", va("%i", bits));
        }
    } else if (is("showforceleveldesc")) {
        if (String_Parse(args, &arg))
            UI_ShowForceLevelDesc(arg);
    } else if (is("resetforcelevels")) {
        UI_ResetForceLevels();
    } else if (is("weaponhelpactive")) {
        if (focus) {
            const bool story = UI_CvarInt("tier_storyinfo") == 1;
            UI_SetItemVisible(focus, "weapon_button", !story);
            UI_SetItemVisible(focus, "inst_stuff", story);
        }
    } else if (is("initweaponselect")) {
        if (focus) {
            if (itemDef_s *begin = Menu_GetMatchingItemByNumber(focus, UI_CvarInt("weapon_menu"), "beginmission"))
                begin->window.flags |= WINDOW_INACTIVE;
            uiInfo.weapon[0].weapon = uiInfo.weapon[1].weapon = uiInfo.throwWeapon.weapon = -1;
        }
    } else if (is("clearweapons")) {
        if (ps) {
            UI_PlayerWord(ps, PS_WEAPONS) = 0;
            UI_PlayerWord(ps, PS_WEAPON) = 0;
        }
    } else if (is("stopgamesounds")) {
        trap_S_StopSounds();
    } else if (is("loadmissionselectmenu")) {
        if (String_Parse(args, &arg)) {
            const int tier = UI_CvarInt(arg);
            const char *file = nullptr, *menu = nullptr;
            if (tier >= 1 && tier <= 4) {
                file = "ui/tier1.txt";
                menu = "ingameMissionSelect1";
            } else if (tier >= 7 && tier <= 9) {
                file = "ui/tier2.txt";
                menu = "ingameMissionSelect2";
            } else if (tier >= 12 && tier <= 14) {
                file = "ui/tier3.txt";
                menu = "ingameMissionSelect3";
            }
            if (file) {
                UI_LoadMenus(file, 0);
                Menus_CloseByName(menu);
            }
        }
    } else if (is("calcforcestatus")) {
        UI_CalcForceStatus();
    } else if (is("giveweapon")) {
        if (UI_IntArg(args, &number) && ps && number >= 0 && number <= 28)
            UI_PlayerWord(ps, PS_WEAPONS) |= 1 << number;
    } else if (is("equipweapon")) {
        if (UI_IntArg(args, &number) && ps && number >= 0 && number <= 28)
            UI_PlayerWord(ps, PS_WEAPON) = number;
    } else if (is("addweaponselection") || is("addthrowweaponselection")) {
        weaponArgs_t weapon;
        if (!UI_ParseWeaponArgs(args, &weapon))
            return 0;
        if (is("addweaponselection"))
            UI_AddWeaponSelection(weapon);
        else
            UI_AddThrowWeaponSelection(weapon);
    } else if (is("removeweaponselection")) {
        if (UI_IntArg(args, &number))
            UI_RemoveWeaponSelection(number);
    } else if (is("removethrowweaponselection")) {
        UI_RemoveThrowWeaponSelection();
    } else if (is("normalthrowselection") || is("highlightthrowselection")) {
        if (focus)
            UI_SetItemBackgroundHandle(focus, "chosenthrowweapon_icon",
                                       is("normalthrowselection") ? uiInfo.throwWeapon.normalPic
                                                                  : uiInfo.throwWeapon.litPic);
    } else if (is("normalweaponselection") || is("highlightweaponselection")) {
        if (focus && UI_IntArg(args, &number) && (number == 1 || number == 2)) {
            const weaponChoice_t &choice = uiInfo.weapon[number - 1];
            UI_SetItemBackgroundHandle(focus, va("chosenweapon%d_icon", number),
                                       is("normalweaponselection") ? choice.normalPic : choice.litPic);
        }
    } else if (is("clearinventory")) {
        if (ps)
            for (int i = 0; i < 15; i++)
                UI_PlayerWord(ps, PS_INVENTORY + i) = 0;
    } else if (is("giveinventory")) {
        int amount;
        if (UI_IntArg(args, &number) && UI_IntArg(args, &amount) && ps && number >= 0 && number <= 14)
            UI_PlayerWord(ps, PS_INVENTORY + number) = amount;
    } else if (is("updatefightingstyle")) {
        UI_UpdateFightingStyle();
    } else if (is("update")) {
        if (String_Parse(args, &arg))
            UI_Update(arg);
        else
            ui.Printf("update missing cmd\n");
    } else if (is("load_quick")) {
        UI_Append("load quik\n");
    } else if (is("load_auto")) {
        UI_Append("load *respawn\n");
    } else if (is("decrementforcepowerlevel")) {
        const int index = UI_CvarInt("ui_forcepower_inc");
        // A level below 0 means nothing to the game: it stops there.
        if (ps && index >= 0 && index < 16) {
            int &level = UI_ForceLevel(ps, index);
            if (level > 0)
                level--;
        }
    } else if (is("getmousepitch")) {
        ui.Cvar_Set("ui_mousePitch", trap_Cvar_VariableValue("m_pitch") >= 0 ? "0" : "1");
    } else if (is("resetcharacterlistboxes")) {
        menuDef_t *menu = Menus_FindByName("characterMenu");
        for (const char *box : {"headlistbox", "torsolistbox", "lowerlistbox", "colorbox"})
            if (itemDef_s *item = Menu_FindItemByName(menu, box)) {
                if (listBoxData_t *list = Item_ListData(item))
                    list->cursorPos = 0;
                item->cursorPos = 0;
            }
    } else if (is("LaunchMP")) {
    } else {
        ui.Printf("unknown UI script %s\n", name);
    }
    return 1;
}

int UI_DeferMenuScript(const char **args) {
    const char *name;
    if (!String_Parse(args, &name) || Y_stricmp(name, "VideoSetup"))
        return 0;
    const char *menu;
    if (!String_Parse(args, &menu) || !UI_CvarInt("ui_r_modified"))
        return 0;
    Menus_OpenByName(menu);
    return 1;
}
