// The UI host: the client's entry points into the menu UI, its records (`ui`,
// `uis`, `uiInfo` with the display context at its start, the cvar table),
// the start-up that fills the display context, the menu-list and asset
// loading, opening menus by name, the refresh, keys, mouse and the
// connection screen.
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/phrasel_interface.h"
#include "platform/amigaos/sys_public.h"
#include "ui/ui_local.h"

// Connects the client to the menu engine. Start-up copies the client's service table, sizes the
// display context, registers the cvars and reads the menu lists; later client calls work on that
// shared state. Loading runs from a list of menu files, through one parse session per file, to
// Menu_New and to the asset parser that fills the display context's assets. Opening a menu
// activates it by name and makes the UI catch keys; the refresh paints only while that catch
// holds, and UI_Release ends it. UI_Init must run first, since most calls here go through the
// copied table.
uiimport_t ui;
uiScreenState_t uis;
uiState_t uiInfo;

static char connectionDialogString[1024];
static char connectionMessageString[1024];

// --- The cvar table -------------------------------------------------------------------

static vmCvar_t ui_menuFiles, ui_hudFiles, ui_char_anim, ui_char_model, ui_char_skin_head, ui_char_skin_torso,
    ui_char_skin_legs, ui_saber_type, ui_saber, ui_saber2, ui_saber_color, ui_saber2_color, ui_char_color_red,
    ui_char_color_green, ui_char_color_blue, ui_PrecacheModels;

// A row ties a cached value to a cvar name, so the register and update loops need no code per
// cvar. The two names may differ: ui_hudFiles holds the value of cg_hudFiles.
struct uiCvarTableEntry_t {
    vmCvar_t *vmCvar;
    const char *cvarName;
    // Used at registration only; the update in each painted frame needs just the vmCvar pointer.
    const char *defaultString;
    int cvarFlags;
};

static const uiCvarTableEntry_t cvarTable[] = {
    {&ui_menuFiles, "ui_menuFiles", "ui/menus.txt", CVAR_ARCHIVE},
    {&ui_hudFiles, "cg_hudFiles", "ui/vt2hud.txt", CVAR_ARCHIVE},
    {&ui_char_anim, "ui_char_anim", "BOTH_WALK1", 0},
    {&ui_char_model, "ui_char_model", "", 0},
    {&ui_char_skin_head, "ui_char_skin_head", "", 0},
    {&ui_char_skin_torso, "ui_char_skin_torso", "", 0},
    {&ui_char_skin_legs, "ui_char_skin_legs", "", 0},
    {&ui_saber_type, "ui_saber_type", "", 0},
    {&ui_saber, "ui_saber", "", 0},
    {&ui_saber2, "ui_saber2", "", 0},
    {&ui_saber_color, "ui_saber_color", "", 0},
    {&ui_saber2_color, "ui_saber2_color", "", 0},
    {&ui_char_color_red, "ui_char_color_red", "", 0},
    {&ui_char_color_green, "ui_char_color_green", "", 0},
    {&ui_char_color_blue, "ui_char_color_blue", "", 0},
    {&ui_PrecacheModels, "ui_PrecacheModels", "1", CVAR_ARCHIVE},
};
// A new cvar needs a static vmCvar_t, a row in the table and this count raised, or the build
// stops.
static_assert(sizeof(cvarTable) / sizeof(cvarTable[0]) == 16);

// Has to run before UI_LoadMenuList, which takes the name of the menu list from
// ui_menuFiles.string.
static void UI_RegisterCvars() {
    for (const uiCvarTableEntry_t &row : cvarTable)
        Cvar_Register(row.vmCvar, row.cvarName, row.defaultString, row.cvarFlags);
}

// Runs from the refresh before painting, so menus are drawn with current values. It does not run
// while the UI is not catching keys, so UI_Load updates ui_menuFiles by itself.
static void UI_UpdateCvars() {
    for (const uiCvarTableEntry_t &row : cvarTable)
        Cvar_Update(row.vmCvar);
}

// --- Assets ---------------------------------------------------------------------------

void Menu_Cache() {
    // Runs at start, when a menu is opened through UI_SetActiveMenu and for console commands, so
    // the handles in uis are renewed at each of these points. UI_DrawConnect uses menuBackShader
    // when there is no screenshot.
    uis.crosshairShader = ui.R_RegisterShaderNoMip("menu/new/crosshairb");
    uis.whiteShader = ui.R_RegisterShader("white");
    uis.menuBackShader = ui.R_RegisterShaderNoMip("menu/art/unknownmap");
}

void AssetCache() {
    // These pictures have fixed names. The cursor, gradient bar, medium font and sounds are chosen
    // by the menu files through Asset_ParseBody; the two sets of fields do not overlap, so this
    // can run after the menus are loaded.
    uiAssets_t &assets = uiInfo.uiDC.Assets;
    assets.scrollBarArrowUp = ui.R_RegisterShaderNoMip("gfx/menus/scrollbar_arrow_up_a.tga");
    assets.scrollBarArrowDown = ui.R_RegisterShaderNoMip("gfx/menus/scrollbar_arrow_dwn_a.tga");
    assets.scrollBarArrowLeft = ui.R_RegisterShaderNoMip("gfx/menus/scrollbar_arrow_left.tga");
    assets.scrollBarArrowRight = ui.R_RegisterShaderNoMip("gfx/menus/scrollbar_arrow_right.tga");
    assets.scrollBar = ui.R_RegisterShaderNoMip("gfx/menus/scrollbar.tga");
    assets.scrollBarThumb = ui.R_RegisterShaderNoMip("gfx/menus/scrollbar_thumb.tga");
    assets.sliderBar = ui.R_RegisterShaderNoMip("menu/new/slider");
    assets.sliderThumb = ui.R_RegisterShaderNoMip("menu/new/sliderthumb");
}

// A keyword's value: a warning names the keyword and ends the block.
static int Asset_BadValue(const char *keyword) {
    PC_ParseWarning(va("Bad 1st parameter for keyword '%s'", keyword));
    // Zero is the failure result of the Asset_ helpers, so callers can return it or store it in ok
    // directly.
    return 0;
}

// The PC_Parse value readers return nonzero on failure, while this returns 1 on success. Only a
// missing name ends the block; whatever handle the registration gives is stored unchecked.
static int Asset_Sound(const char *keyword, int *sound) {
    const char *name;
    if (PC_ParseString(&name))
        return Asset_BadValue(keyword);
    *sound = trap_S_RegisterSound(name, 0);
    return 1;
}

static int Asset_Font(const char *keyword, int *font) {
    const char *name;
    int pointSize;
    if (PC_ParseString(&name))
        return Asset_BadValue(keyword);
    // The name becomes a handle before the size is read, because the next parse can reuse the
    // token buffer that the name points into.
    const int handle = UI_RegisterFont(name);
    // The size is read to move past it in the text; its value is not used.
    if (PC_ParseInt(&pointSize))
        return Asset_BadValue(keyword);
    // With a null target the font is still registered and both values are consumed, but the handle
    // is dropped.
    if (font)
        *font = handle;
    return 1;
}

static int Asset_Float(const char *keyword, float *value) { return PC_ParseFloat(value) ? Asset_BadValue(keyword) : 1; }

// The keyword-value pairs of an asset block after its opening brace: 1 at its
// closing brace, 0 at the end of the text or at a bad value.
static int Asset_ParseBody() {
    uiAssets_t &assets = uiInfo.uiDC.Assets;
    struct soundKeyword_t {
        const char *keyword;
        int *sound;
    };
    // The rows point straight into uiInfo's assets. The numbered saber keywords count from 1 and
    // the array from 0, so datapadmoveSaberSound6 fills element 5.
    const soundKeyword_t sounds[] = {
        {"menuEnterSound", &assets.menuEnterSound},
        {"menuExitSound", &assets.menuExitSound},
        {"itemFocusSound", &assets.itemFocusSound},
        {"menuBuzzSound", &assets.menuBuzzSound},
        {"forceChosenSound", &assets.forceChosenSound},
        {"forceUnchosenSound", &assets.forceUnchosenSound},
        {"datapadmoveRollSound", &assets.datapadmoveRollSound},
        {"datapadmoveJumpSound", &assets.datapadmoveJumpSound},
        {"datapadmoveSaberSound1", &assets.datapadmoveSaberSound[0]},
        {"datapadmoveSaberSound2", &assets.datapadmoveSaberSound[1]},
        {"datapadmoveSaberSound3", &assets.datapadmoveSaberSound[2]},
        {"datapadmoveSaberSound4", &assets.datapadmoveSaberSound[3]},
        {"datapadmoveSaberSound5", &assets.datapadmoveSaberSound[4]},
        {"datapadmoveSaberSound6", &assets.datapadmoveSaberSound[5]},
    };
    for (;;) {
        const char *token = PC_ParseExt();
        // An empty token alone is not the end, since a quoted empty string gives one too. Only a
        // null cursor with it means that the text has run out; otherwise the empty token is passed
        // over like an unknown keyword.
        if (!token[0] && !parseData[parseDataCount].cursor)
            return 0;
        if (!strcmp(token, "}"))
            return 1;
        const char *name;
        int ok = 1;
        if (!Y_stricmp(token, "smallFont") || !Y_stricmp(token, "bigFont")) {
            // Both keywords pass no target, so their name and size are consumed but only
            // mediumFont leaves a handle in the assets.
            ok = Asset_Font(!Y_stricmp(token, "smallFont") ? "smallFont" : "bigFont", nullptr);
        } else if (!Y_stricmp(token, "mediumFont")) {
            ok = Asset_Font("mediumFont", &assets.font);
            // Set only after name and size have both parsed, which is also when the handle was
            // stored.
            if (ok)
                assets.fontRegistered = 1;
        } else if (!Y_stricmp(token, "stripedFile")) {
            if (PC_ParseString(&name)) {
                ok = Asset_BadValue("stripedFile");
            } else {
                // The name is copied out of the parser's storage before further calls, and the
                // copy is what the warning prints.
                char package[1024];
                Y_strncpyz(package, name, sizeof(package));
                // A missing string package only warns: ok stays 1 and the rest of the block is
                // read.
                if (!ui.SP_Register(package, 4))
                    PC_ParseWarning(va("(.SP file \"%s\" not found)", package));
            }
        } else if (!Y_stricmp(token, "gradientbar") || !Y_stricmp(token, "cursor")) {
            const bool cursor = !Y_stricmp(token, "cursor");
            if (PC_ParseString(&name))
                ok = Asset_BadValue(cursor ? "cursor" : "gradientbar");
            else
                (cursor ? assets.cursor : assets.gradientBar) = ui.R_RegisterShaderNoMip(name);
        } else if (!Y_stricmp(token, "fadeClamp")) {
            ok = Asset_Float("fadeClamp", &assets.fadeClamp);
        } else if (!Y_stricmp(token, "fadeCycle")) {
            ok = PC_ParseInt(&assets.fadeCycle) ? Asset_BadValue("fadeCycle") : 1;
        } else if (!Y_stricmp(token, "fadeAmount")) {
            ok = Asset_Float("fadeAmount", &assets.fadeAmount);
        } else if (!Y_stricmp(token, "shadowX")) {
            ok = Asset_Float("shadowX", &assets.shadowX);
        } else if (!Y_stricmp(token, "shadowY")) {
            ok = Asset_Float("shadowY", &assets.shadowY);
        } else if (!Y_stricmp(token, "shadowColor")) {
            // The fourth component doubles as the fade limit: a colour of 0 0 0 0.25 also sets
            // shadowFadeClamp to 0.25.
            if (PC_ParseColor(&assets.shadowColor))
                ok = Asset_BadValue("shadowColor");
            else
                assets.shadowFadeClamp = assets.shadowColor[3];
        } else if (!Y_stricmp(token, "precacheSound")) {
            const char *script;
            // Unlike the value readers, this one returns nonzero on success. A failure here leaves
            // ok at 1, so the block goes on.
            if (PC_Script_Parse(&script)) {
                const char *cursor = script;
                for (;;) {
                    // The script is walked with a cursor of its own, leaving the session's
                    // position alone. The 0 forbids crossing a line break, so the list ends at the
                    // first line end or at the end of the text.
                    const char *sound = COM_ParseExt(&cursor, 0);
                    if (!sound[0])
                        break;
                    // The separator is tested first, so a lone ";" is never registered as a sound.
                    // A sound that fails to register only warns.
                    if (strcmp(sound, ";") && !trap_S_RegisterSound(sound, 0))
                        PC_ParseWarning("Can't locate precache sound");
                }
            }
        } else {
            // An unknown keyword is passed over as it stands.
            for (const soundKeyword_t &row : sounds)
                if (!Y_stricmp(token, row.keyword))
                    ok = Asset_Sound(row.keyword, row.sound);
        }
        // One bad value drops the rest of the block, and UI_ParseMenu then stops reading that file
        // as well.
        if (!ok)
            return 0;
    }
}

// An asset block from its opening brace.
int Asset_Parse() {
    if (strcmp(PC_ParseExt(), "{"))
        return 0;
    return Asset_ParseBody();
}

// --- Menu files -----------------------------------------------------------------------

void UI_ParseMenu(const char *menuFile) {
    char *buffer;
    // Zero or less means that nothing was loaded, and this path returns without
    // PC_EndParseSession. Every later exit from the loop is a break, so an opened session is
    // always closed.
    if (PC_StartParseSession(menuFile, &buffer) <= 0) {
        ui.Printf("UI_ParseMenu: Unable to load menu %s\n", menuFile);
        return;
    }
    for (;;) {
        const char *token = PC_ParseExt();
        // The block parsers consume their own braces, so in "{ assetGlobalDef { ... } menudef {
        // ... } }" the opening brace is skipped below and the closing brace seen here belongs to
        // the file.
        if (!token[0] || !strcmp(token, "}"))
            break;
        if (!strcmp(token, "{"))
            continue;
        if (!Y_stricmp(token, "assetGlobalDef")) {
            const char *brace = PC_ParseExt();
            // A missing brace or a bad asset value leaves the position inside the block, where
            // further keywords could not be told apart, so the remaining menus of this file are
            // not read.
            if (strcmp(brace, "{") || !Asset_ParseBody())
                break;
            continue;
        }
        if (!Y_stricmp(token, "menudef")) {
            Menu_New(0);
            continue;
        }
        PC_ParseWarning(va("Invalid keyword '%s'", token));
    }
    PC_EndParseSession(buffer);
}

// The menu lists read since the menus were last dropped. A list is read once:
// asked for again (the main menu that its list lacks, a tier's menus) it
// would add another copy of each of its menus.
constexpr int MAX_LOADED_MENU_LISTS = 16;
static char loadedMenuLists[MAX_LOADED_MENU_LISTS][MAX_QPATH];
static int loadedMenuListCount;
// Holds the Menu_ResetCount value that the record belongs to.
static int loadedMenuListsReset = -1;

// True when the list was read since the last drop; otherwise it is noted as read.
static int UI_MenuListLoaded(const char *menuFile) {
    // Comparing counts clears the record after any drop that changes the count, wherever it was
    // asked for, without the menu engine having to know about this record.
    if (loadedMenuListsReset != Menu_ResetCount()) {
        loadedMenuListsReset = Menu_ResetCount();
        loadedMenuListCount = 0;
    }
    for (int i = 0; i < loadedMenuListCount; i++)
        if (!Y_stricmp(loadedMenuLists[i], menuFile))
            return 1;
    // Names are compared without regard to case. Once 16 lists are noted, a further one is not
    // recorded, so asking for it again would read it again.
    if (loadedMenuListCount < MAX_LOADED_MENU_LISTS)
        Y_strncpyz(loadedMenuLists[loadedMenuListCount++], menuFile, MAX_QPATH);
    return 0;
}

void UI_LoadMenus(const char *menuFile, int reset) {
    // The list holds a session over those of each menu file it names: a
    // script that asks for a list where fewer are left is refused before
    // anything changes.
    if (!PC_SessionsLeft(1 + MENU_FILE_SESSIONS, menuFile))
        return;
    // The reset comes before the record is checked: a changed reset count empties the record, so a
    // list asked for with reset is read even if it was loaded before.
    if (reset)
        Menu_Reset();
    // From here on the list counts as read, even if its file turns out to be missing and the
    // default takes its place.
    if (UI_MenuListLoaded(menuFile))
        return;
    const int start = Sys_Milliseconds();
    char *buffer = nullptr;
    int length = ui.FS_ReadFile(menuFile, reinterpret_cast<void **>(&buffer));
    if (length <= 0) {
        ui.Printf("^3menu file not found: %s, using default\n", menuFile);
        length = ui.FS_ReadFile("ui/menus.txt", reinterpret_cast<void **>(&buffer));
        // The default list is the last resort; without it there is no menu to show, so the error
        // is fatal.
        if (length <= 0)
            ui.Error(ERR_FATAL, "default menu file not found: ui/menus.txt, unable to continue!\n");
        // Called for its side effect: it notes the default list as read, so a later request for it
        // by name adds no second copies.
        UI_MenuListLoaded("ui/menus.txt");
    }
    {
        // The list is read with COM_ParseExt inside a session of its own, which closes at the end
        // of this block, before the buffer is freed.
        parseSessionScope_t session;
        const char *cursor = buffer;
        for (;;) {
            const char *token = COM_ParseExt(&cursor, 1);
            if (!token[0] || !strcmp(token, "}"))
                break;
            if (!strcmp(token, "{"))
                continue;
            if (!Y_stricmp(token, "loadmenu")) {
                if (strcmp(COM_ParseExt(&cursor, 1), "{"))
                    break;
                // Tells the two ends of the inner loop apart: a closing brace goes on to the next
                // keyword, while the end of the text must also stop the outer loop.
                bool ended = false;
                for (;;) {
                    token = COM_ParseExt(&cursor, 1);
                    if (!token[0]) {
                        ended = true;
                        break;
                    }
                    if (!strcmp(token, "}"))
                        break;
                    // UI_ParseMenu parses another file and overwrites the token, so the name is
                    // copied first.
                    char name[MAX_QPATH];
                    Y_strncpyz(name, token, sizeof(name));
                    UI_ParseMenu(name);
                }
                if (ended)
                    break;
                continue;
            }
            ui.Printf("Unknown keyword '%s' in menus file %s\n", token, menuFile);
        }
    }
    ui.Printf("UI menu load time = %d milli seconds\n", Sys_Milliseconds() - start);
    // Freed last, because the cursor points into this buffer throughout the loop.
    ui.FS_FreeFile(buffer);
}

// A brace-enclosed list of menu files in the current parse session: 1 at its
// closing brace, 0 without its opening brace or at the end of the text.
int Load_Menu() {
    if (strcmp(PC_ParseExt(), "{"))
        return 0;
    for (;;) {
        const char *token = PC_ParseExt();
        if (!token[0])
            return 0;
        if (!strcmp(token, "}"))
            return 1;
        // The menu file's own session reuses the token buffer.
        char name[MAX_QPATH];
        Y_strncpyz(name, token, sizeof(name));
        UI_ParseMenu(name);
    }
}

// The menu files that ui_menuFiles names, or the default list, in place of
// every loaded menu.
static void UI_LoadMenuList() {
    const char *menuFiles = ui_menuFiles.string[0] ? ui_menuFiles.string : "ui/menus.txt";
    char menuList[MAX_CVAR_VALUE_STRING];
    Y_strncpyz(menuList, menuFiles, sizeof(menuList));
    // Loading with reset drops the old menus; closing them all afterwards leaves it to the caller
    // to open the one it wants.
    UI_LoadMenus(menuList, 1);
    Menus_CloseAll();
}

// --- Start-up -------------------------------------------------------------------------

static void _UI_Init(int inGameLoad) {
    // Registers menus0 to menus9 and stops at the first that fails, so the packages must be
    // numbered without a gap: if menus2 is missing, menus3 is not tried.
    for (int i = 0; i <= 9; i++)
        if (!ui.SP_Register(va("menus%d", i), 4))
            break;
    uiInfo.inGameLoad = inGameLoad;
    UI_RegisterCvars();
    UI_InitMemory();

    displayContextDef_t &dc = uiInfo.uiDC;
    trap_GetGlconfig(&dc.glconfig);
    // Scales turn 640 by 480 menu units into pixels. At 1920x1080 yscale is 2.25 and xscale 3;
    // 1920 * 480 exceeds 1080 * 640, so bias is 0.5 * (1920 - 1440) = 240. At 640x480 both scales
    // are 1 and bias is 0.
    dc.yscale = static_cast<float>(dc.glconfig.vidHeight) * (1.0f / 480.0f);
    dc.xscale = static_cast<float>(dc.glconfig.vidWidth) * (1.0f / 640.0f);
    // On a screen wider than 4:3 the 640 units are centred.
    if (dc.glconfig.vidWidth * 480 > dc.glconfig.vidHeight * 640)
        dc.bias = 0.5f * (static_cast<float>(dc.glconfig.vidWidth) -
                          static_cast<float>(dc.glconfig.vidHeight) * (640.0f / 480.0f));
    else
        dc.bias = 0;
    Init_Display(&uiInfo.uiDC);
    UI_FillDisplaySlots(&uiInfo.uiDC);

    UI_BuildPlayerModel_List(inGameLoad);
    String_Init();

    // Comes after the cvars, menu memory, display context and strings are set up, since loading
    // menus draws on them.
    UI_LoadMenuList();

    dc.whiteShader = ui.R_RegisterShaderNoMip("white");
    AssetCache();
    uis.debugMode = 0;

    // The game's colour numbers 1 to 7 in the menu's bar order; any other
    // value picks the bar's default.
    static const int gamecodetoui[] = {4, 2, 3, 0, 5, 1, 6};
    // The value is cut to an integer before the lookup: colour 1 gives bar 4, colour 4 gives bar
    // 0, and 0 or 8 falls back to 4.
    const int color = static_cast<int>(trap_Cvar_VariableValue("color"));
    uiInfo.effectsColor = color >= 1 && color <= 7 ? gamecodetoui[color - 1] : 4;
    uiInfo.currentCrosshair = static_cast<int>(trap_Cvar_VariableValue("cg_drawCrosshair"));

    // A negative m_pitch means an inverted mouse, which the menu shows as a yes/no cvar.
    ui.Cvar_Set("ui_mousePitch", trap_Cvar_VariableValue("m_pitch") < 0 ? "1" : "0");
    ui.Cvar_Set("cg_endcredits", "0");
    ui.Cvar_Set("ui_missionfailed", "0");
    UI_InitSelections();
    dc.Assets.nullSound = trap_S_RegisterSound("sound/null", 0);
}

void UI_Init(int apiVersion, uiimport_t *imports, int inGameLoad) {
    // Copied before the version is checked, because reporting a mismatch already needs ui.Error.
    ui = *imports;
    if (apiVersion != UI_API_VERSION)
        ui.Error(ERR_FATAL, "Bad UI_API_VERSION: expected %i, got %i\n", UI_API_VERSION, apiVersion);
    ui.GetGlconfig(&uis.glconfig);
    uis.xscale = static_cast<float>(uis.glconfig.vidWidth) * (1.0f / 640.0f);
    uis.yscale = static_cast<float>(uis.glconfig.vidHeight) * (1.0f / 480.0f);
    Menu_Cache();
    // Created before _UI_Init, which reads this cvar into currentCrosshair.
    ui.Cvar_Create("cg_drawCrosshair", "1", CVAR_ARCHIVE);
    ui.Cvar_Create("cg_marks", "1", CVAR_ARCHIVE);
    ui.Cvar_Create("s_language", "english", CVAR_ARCHIVE | CVAR_KEEP_ON_RESTART);
    _UI_Init(inGameLoad);
}

// --- Opening menus --------------------------------------------------------------------

void UI_MainMenu() {
    ui.Cvar_Set("sv_killserver", "1");
    trap_Key_SetCatcher(KEYCATCHER_UI);
    if (!Menus_ActivateByName("mainMenu"))
        UI_LoadMenus("ui/menus.txt", 0);
    char error[256];
    // A message left by an earlier error opens the error popup after the main menu has been dealt
    // with; an empty one opens nothing.
    ui.Cvar_VariableStringBuffer("com_errorMessage", error, sizeof(error));
    if (error[0])
        Menus_ActivateByName("error_popmenu");
}

void UI_InGameMenu(const char *menuID) {
    // Asked for before any menu is opened here.
    ui.PrecacheScreenshot();
    Menus_CloseByName("mainhud");
    Menus_ActivateByName(menuID ? menuID : "ingameMainMenu");
    trap_Key_SetCatcher(KEYCATCHER_UI);
}

void UI_DataPadMenu() {
    Menus_CloseByName("mainhud");
    // The cast drops fractions, so the value must reach 1 or -1 to open the Force powers page
    // instead of the mission page.
    Menus_ActivateByName(static_cast<int>(trap_Cvar_VariableValue("cg_updatedDataPadForcePower1"))
                             ? "datapadForcePowersMenu"
                             : "datapadMissionMenu");
    trap_Key_SetCatcher(KEYCATCHER_UI);
}

// Ends the menus' hold on the keys and the pause.
static void UI_Release() {
    // Clears only the UI's bit, so another catcher, such as the console, keeps the keys.
    trap_Key_SetCatcher(trap_Key_GetCatcher() & ~KEYCATCHER_UI);
    // Forgets keys held down in the menu, so they do not carry over into the game.
    trap_Key_ClearStates();
    ui.Cvar_Set("cl_paused", "0");
}

void UI_SetActiveMenu(const char *menuName, const char *menuID) {
    // Outside the disconnected state, nothing is opened or closed while saving is not allowed, and
    // this includes the null name that closes the menus. UI_ForceMenuOff skips this test.
    if (cls.state != CONN_DISCONNECTED && !ui.SG_GameAllowedToSaveHere(1))
        return;
    if (!menuName) {
        UI_Release();
        return;
    }
    // Menus run at normal speed even if the game was slowed down or sped up.
    Cvar_SetValue("timescale", 1);
    UI_Cursor_Show(1);
    Menu_Cache();
    if (!Y_stricmp(menuName, "mainMenu")) {
        UI_MainMenu();
    } else if (!Y_stricmp(menuName, "ingame")) {
        ui.Cvar_Set("cl_paused", "1");
        UI_InGameMenu(menuID);
    } else if (!Y_stricmp(menuName, "datapad")) {
        ui.Cvar_Set("cl_paused", "1");
        UI_DataPadMenu();
    }
}

void UI_ForceMenuOff() { UI_Release(); }

// Reads the menu files again and reopens the menu that had the focus.
void UI_Load() {
    // The name is copied because the reload drops the menus, and the focused menu's own string
    // with them.
    char focusName[1024] = "";
    const menuDef_t *focus = Menu_GetFocused();
    if (focus && focus->window.name)
        Y_strncpyz(focusName, focus->window.name, sizeof(focusName));
    // Picks up a list name changed since the last painted frame, before UI_LoadMenuList reads it.
    Cvar_Update(&ui_menuFiles);
    String_Init();
    UI_ForgetChoiceItems();
    UI_LoadMenuList();
    if (focusName[0])
        Menus_ActivateByName(focusName);
}

void UI_Report() { String_Report(); }

int UI_ConsoleCommand() {
    // Returning 0 tells the client that the command was not taken, so even the UI's own commands
    // go unhandled while saving is not allowed.
    if (!ui.SG_GameAllowedToSaveHere(1))
        return 0;
    char command[1024];
    ui.Argv(0, command, sizeof(command));
    Menu_Cache();
    if (!Y_stricmp(command, "ui_cache")) {
        Menu_Cache();
        return 1;
    }
    if (!Y_stricmp(command, "levelselect")) {
        trap_Key_SetCatcher(KEYCATCHER_UI);
        Menus_ActivateByName("ingameloadMenu");
        return 1;
    }
    // The command name does not match its effect: it opens the save menu.
    if (!Y_stricmp(command, "ui_teamOrders")) {
        ui.PrecacheScreenshot();
        trap_Key_SetCatcher(KEYCATCHER_UI);
        Menus_ActivateByName("ingamesaveMenu");
        return 1;
    }
    if (!Y_stricmp(command, "ui_report")) {
        UI_Report();
        return 1;
    }
    return 0;
}

// --- The frame ------------------------------------------------------------------------

void _UI_Refresh(int realTime) {
    // While the UI does not catch keys, neither the clock nor the cached cvars advance.
    if (!(trap_Key_GetCatcher() & KEYCATCHER_UI))
        return;
    PX_CheckForLanguageUpdates();
    // The function pointer is tested because a renderer may leave it null.
    if (Menus_AnyFullScreenVisible() && re.K2API_SetTime) {
        re.K2API_SetTime(realTime, 0);
        re.K2API_SetTime(realTime, 1);
    }
    displayContextDef_t &dc = uiInfo.uiDC;
    // Taken before realTime is overwritten, so it covers the time since the last refresh that got
    // past the catcher test.
    dc.frameTime = realTime - dc.realTime;
    dc.realTime = realTime;

    // The frame rate over the last four frames, once four are known.
    static int index;
    static int previousTimes[4];
    // A ring of four: the fifth frame overwrites the first.
    previousTimes[index % 4] = dc.frameTime;
    index++;
    if (index > 4) {
        int total = 0;
        for (int time : previousTimes)
            total += time;
        // Four frames times 1000 ms over their total: four frames of 16 ms give 4000 / 64 = 62 in
        // whole numbers. A total of 0 would divide by zero, so it yields 4000.
        dc.FPS = total ? static_cast<float>(4000 / total) : 4000.0f;
    }

    UI_UpdateCvars();
    if (Menu_Count() > 0) {
        Menu_PaintAll();
        // Clears the colour left by the last menu item, which would otherwise tint the cursor; the
        // cursor comes last to lie on top.
        UI_SetColor(nullptr);
        if (dc.cursorVisible == 1)
            UI_DrawHandlePic(static_cast<float>(dc.cursorX), static_cast<float>(dc.cursorY), 48, 48, dc.Assets.cursor);
    }
}

int _UI_IsFullscreen() { return Menus_AnyFullScreenVisible(); }

void _UI_KeyEvent(int key, int down) {
    if (Menu_Count() <= 0)
        return;
    menuDef_t *menu = Menu_GetFocused();
    // Menus are loaded but none has the focus, so the UI gives the keys and the pause back instead
    // of swallowing input.
    if (!menu) {
        UI_Release();
        return;
    }
    if (key == MK_ESCAPE && down && !Menus_AnyFullScreenVisible() && !(menu->window.flags & WINDOW_IGNORE_ESCAPE))
        Menus_CloseAll();
    else
        Menu_HandleKey(menu, key, down);
}

void _UI_MouseEvent(int dx, int dy) {
    displayContextDef_t &dc = uiInfo.uiDC;
    // The cursor lives in menu units, not pixels, and stays inside the screen: at 5, a move of -12
    // gives -7, which becomes 0.
    dc.cursorX += dx;
    if (dc.cursorX < 0)
        dc.cursorX = 0;
    else if (dc.cursorX > SCREEN_WIDTH)
        dc.cursorX = static_cast<int>(SCREEN_WIDTH);
    dc.cursorY += dy;
    if (dc.cursorY < 0)
        dc.cursorY = 0;
    else if (dc.cursorY > SCREEN_HEIGHT)
        dc.cursorY = static_cast<int>(SCREEN_HEIGHT);
    if (Menu_Count() > 0)
        Display_MouseMove(nullptr, dc.cursorX, dc.cursorY);
}

// ESCAPE on the connection screen gives up the connection.
void UI_KeyConnect(int key) {
    if (key == MK_ESCAPE)
        ui.Cmd_ExecuteText(EXEC_APPEND, "disconnect\n");
}

// --- The connection screen --------------------------------------------------------------

void UI_DrawConnect(const char *, const char *) {
    int taken = 0;
    byte *picture = SCR_GetScreenshot(&taken);
    // With a screenshot, its 512 by 512 pixels are stretched over the whole 640 by 480 screen.
    if (taken)
        ui.DrawStretchRaw(0, 0, 640, 480, 512, 512, picture, 0, 1);
    else
        UI_DrawHandlePic(0, 0, 640, 480, uis.menuBackShader);
}

void UI_UpdateConnectionString(const char *string) {
    Y_strncpyz(connectionDialogString, string, sizeof(connectionDialogString));
    UI_UpdateScreen();
}

void UI_UpdateConnectionMessageString(const char *string) {
    Y_strncpyz(connectionMessageString, string, sizeof(connectionMessageString));
    // Only the first line is kept: "Loading\nplease wait" becomes "Loading".
    char *newline = strchr(connectionMessageString, '\n');
    if (newline)
        *newline = 0;
    UI_UpdateScreen();
}

int UI_LanguageCount() { return uiInfo.feeder23Count; }

// The module's call entry of a virtual-machine build; this UI is called
// directly and answers every call with 0.
intptr_t vmMain(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                intptr_t) {
    return 0;
}
