// The menu engine: the menu table and the stack of menus that gave up the
// focus, the string pool and the UI memory pool, the menu-definition
// language, menu scripts, painting, input, and the effects and placement of
// items. Everything lives in static storage and runs on the main thread.
#include "ui/ui_shared.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/phrasel_interface.h"
#include "common/strip.h"
#include "common/y_math.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"

displayContextDef_t *DC;

static menuDef_t Menus[MAX_MENUS];
static int menuCount;
static menuDef_t *menuStack[MAX_OPEN_MENUS];
static int openMenuCount;

struct stringDef_t {
    stringDef_t *next;
    const char *str;
};
static char strPool[STRING_POOL_SIZE];
static int strPoolIndex;
static stringDef_t *strHandle[HASH_TABLE_SIZE];
alignas(16) static char memoryPool[MEM_POOL_SIZE];
static int allocPoint;

static const char *g_bindCommands[MAX_BIND_COMMANDS] = {"+altattack",
                                                        "+attack",
                                                        "+back",
                                                        "+force_grip",
                                                        "+force_lightning",
                                                        "+forward",
                                                        "+left",
                                                        "+lookdown",
                                                        "+lookup",
                                                        "+mlook",
                                                        "+movedown",
                                                        "+moveleft",
                                                        "+moveright",
                                                        "+moveup",
                                                        "+right",
                                                        "+speed",
                                                        "+strafe",
                                                        "+use",
                                                        "centerview",
                                                        "cg_thirdperson !",
                                                        "datapad",
                                                        "exitview",
                                                        "force_distract",
                                                        "force_heal",
                                                        "force_pull",
                                                        "force_speed",
                                                        "force_throw",
                                                        "forcenext",
                                                        "forceprev",
                                                        "invnext",
                                                        "invprev",
                                                        "invuse",
                                                        "load auto",
                                                        "load quik",
                                                        "saberAttackCycle",
                                                        "save quik*",
                                                        "taunt",
                                                        "uimenu ingameloadmenu",
                                                        "uimenu ingamesavemenu",
                                                        "use_vitra",
                                                        "use_electrobinoculars",
                                                        "use_lightamp_goggles",
                                                        "use_seeker",
                                                        "use_sentry",
                                                        "weapnext",
                                                        "weapon 0",
                                                        "weapon 1",
                                                        "weapon 10",
                                                        "weapon 11",
                                                        "weapon 12",
                                                        "weapon 13",
                                                        "weapon 2",
                                                        "weapon 3",
                                                        "weapon 4",
                                                        "weapon 5",
                                                        "weapon 6",
                                                        "weapon 7",
                                                        "weapon 8",
                                                        "weapon 9",
                                                        "weapprev",
                                                        "zoom"};
static int g_bindKeys[MAX_BIND_COMMANDS][2];

// Every script run and every cvar-list test holds a level of the shared
// parser's five-deep session stack. Scripts that open menus whose open
// scripts open menus nest without end; a run that would leave no level for
// the tests it makes is refused with a warning.
constexpr int MAX_SCRIPT_SESSION = MAX_PARSE_SESSIONS - 2;

static void Keyword_SetupHashes();
static void Menu_DeleteModelInstance(itemDef_s *item);
static void Script_ForgetDeferred();
static void Input_ForgetItems();
static void Script_ResetFrameRuns();

// --- Records --------------------------------------------------------------------------

void Init_Display(displayContextDef_t *dc) { DC = dc; }

void Window_Init(windowDef_t *window) {
    memset(window, 0, sizeof(*window));
    window->cinematicHandle = -1;
    window->borderSize = 1;
    window->foreColor[0] = window->foreColor[1] = window->foreColor[2] = window->foreColor[3] = 1;
}

void Item_Init(itemDef_s *item) {
    memset(item, 0, sizeof(*item));
    item->textScale = 0.55f;
    Window_Init(&item->window);
}

void Menu_Init(menuDef_t *menu) {
    memset(menu, 0, sizeof(*menu));
    menu->cursorItem = -1;
    if (DC) {
        menu->fadeAmount = DC->Assets.fadeAmount;
        menu->fadeClamp = DC->Assets.fadeClamp;
        menu->fadeCycle = DC->Assets.fadeCycle;
        DC->cursorVisible = 1;
    }
    Window_Init(&menu->window);
}

static int IsVisibleOrForced(int flags) { return flags & (WINDOW_VISIBLE | WINDOW_FORCED); }

// Sizes and positions beyond any screen; sums of two stay within an int.
constexpr float MAX_UNITS = 100000000.0f;

// A float of a menu file, a cvar or a sum of them as an int: a file may give
// any size, so it is clamped to +-MAX_UNITS, and 0 for what is not a number.
static int FloatToInt(float value) {
    if (value != value)
        return 0;
    value = value < -MAX_UNITS ? -MAX_UNITS : value > MAX_UNITS ? MAX_UNITS : value;
    return static_cast<int>(value);
}

// The time ms after the current one; a file's or a script's huge delay ends
// at the last time an int holds.
static int TimeAfter(long long ms) {
    const long long time = static_cast<long long>(DC->realTime) + ms;
    return time > INT_MAX ? INT_MAX : time < INT_MIN ? INT_MIN : static_cast<int>(time);
}

// --- Pools ----------------------------------------------------------------------------

void *UI_Alloc(int size) {
    if (size < 0 || allocPoint + size > MEM_POOL_SIZE) {
        if (DC && DC->Print)
            DC->Print("UI_Alloc: Failure. Out of memory!\n");
        return nullptr;
    }
    void *block = &memoryPool[allocPoint];
    allocPoint += (size + 15) & ~15;
    if (allocPoint > MEM_POOL_SIZE)
        allocPoint = MEM_POOL_SIZE;
    return block;
}

void UI_InitMemory() { allocPoint = 0; }

static int String_HashValue(const char *text) {
    // 32-bit arithmetic that wraps, as long texts make it.
    unsigned hash = 0;
    for (int i = 0; text[i]; i++)
        hash += static_cast<unsigned>(static_cast<signed char>(tolower(static_cast<unsigned char>(text[i])))) *
                static_cast<unsigned>(119 + i);
    return static_cast<int>(hash & (HASH_TABLE_SIZE - 1));
}

const char *String_Alloc(const char *text) {
    static const char emptyString[] = "";
    if (!text)
        return nullptr;
    if (!text[0])
        return emptyString;
    const int hash = String_HashValue(text);
    stringDef_t **last = &strHandle[hash];
    for (stringDef_t *node = strHandle[hash]; node; node = node->next) {
        if (!strcmp(node->str, text))
            return node->str;
        last = &node->next;
    }
    const int length = static_cast<int>(strlen(text));
    // The pool's last byte is never used.
    if (strPoolIndex + length + 1 > STRING_POOL_SIZE - 1) {
        Com_Printf("WARNING: Ran out of strPool space\n");
        return nullptr;
    }
    char *copy = &strPool[strPoolIndex];
    memcpy(copy, text, length + 1);
    stringDef_t *node = static_cast<stringDef_t *>(UI_Alloc(sizeof(stringDef_t)));
    if (!node)
        return nullptr;
    strPoolIndex += length + 1;
    node->next = nullptr;
    node->str = copy;
    *last = node;
    return copy;
}

void String_Init() {
    memset(strHandle, 0, sizeof(strHandle));
    strPoolIndex = 0;
    UI_InitMemory();
    // What pointed into the item memory: the deferred script's item, and the
    // items of the input states, which end with them.
    Script_ForgetDeferred();
    Input_ForgetItems();
    Keyword_SetupHashes();
    Script_ResetFrameRuns();
    if (DC && DC->getBindingBuf)
        Controls_GetConfig();
}

void String_Report() {
    Com_Printf("Memory/String Pool Info\n");
    Com_Printf("----------------\n");
    Com_Printf("String Pool is %.1f%% full, %i bytes out of %i used.\n", strPoolIndex * 100.0f / STRING_POOL_SIZE,
               strPoolIndex, STRING_POOL_SIZE);
    Com_Printf("Memory Pool is %.1f%% full, %i bytes out of %i used.\n", allocPoint * 100.0f / MEM_POOL_SIZE,
               allocPoint, MEM_POOL_SIZE);
}

// --- Per-type records -----------------------------------------------------------------

static int TypeDataKindFor(int type) {
    switch (type) {
    case ITEM_TYPE_TEXT:
    case ITEM_TYPE_EDITFIELD:
    case ITEM_TYPE_NUMERICFIELD:
    case ITEM_TYPE_SLIDER:
    case ITEM_TYPE_YESNO:
    case ITEM_TYPE_BIND:
        return TYPEDATA_EDIT;
    case ITEM_TYPE_LISTBOX:
        return TYPEDATA_LISTBOX;
    case ITEM_TYPE_MODEL:
        return TYPEDATA_MODEL;
    case ITEM_TYPE_MULTI:
        return TYPEDATA_MULTI;
    case ITEM_TYPE_TEXTSCROLL:
        return TYPEDATA_TEXTSCROLL;
    }
    return TYPEDATA_NONE;
}

static int TypeDataSize(int kind) {
    switch (kind) {
    case TYPEDATA_EDIT:
        return sizeof(editFieldData_t);
    case TYPEDATA_LISTBOX:
        return sizeof(listBoxData_t);
    case TYPEDATA_MODEL:
        return sizeof(modelData_t);
    case TYPEDATA_MULTI:
        return sizeof(multiData_t);
    case TYPEDATA_TEXTSCROLL:
        return sizeof(textScrollData_t);
    }
    return 0;
}

void Item_ValidateTypeData(itemDef_s *item) {
    if (item->typeData)
        return;
    const int kind = TypeDataKindFor(item->type);
    if (kind == TYPEDATA_NONE)
        return;
    const int size = TypeDataSize(kind);
    item->typeData = UI_Alloc(size);
    if (!item->typeData)
        return;
    memset(item->typeData, 0, size);
    item->typeDataKind = kind;
    if (item->type == ITEM_TYPE_EDITFIELD)
        static_cast<editFieldData_t *>(item->typeData)->maxChars = MAX_EDITFIELD;
}

static void *Item_TypeData(itemDef_s *item, int kind) {
    return item && item->typeData && item->typeDataKind == kind ? item->typeData : nullptr;
}
editFieldData_t *Item_EditData(itemDef_s *item) {
    return static_cast<editFieldData_t *>(Item_TypeData(item, TYPEDATA_EDIT));
}
listBoxData_t *Item_ListData(itemDef_s *item) {
    return static_cast<listBoxData_t *>(Item_TypeData(item, TYPEDATA_LISTBOX));
}
modelData_t *Item_ModelData(itemDef_s *item) { return static_cast<modelData_t *>(Item_TypeData(item, TYPEDATA_MODEL)); }
multiData_t *Item_MultiData(itemDef_s *item) { return static_cast<multiData_t *>(Item_TypeData(item, TYPEDATA_MULTI)); }
textScrollData_t *Item_TextScrollData(itemDef_s *item) {
    return static_cast<textScrollData_t *>(Item_TypeData(item, TYPEDATA_TEXTSCROLL));
}

void Item_InitControls(itemDef_s *item) {
    if (!item || item->type != ITEM_TYPE_LISTBOX)
        return;
    item->cursorPos = 0;
    if (listBoxData_t *list = Item_ListData(item)) {
        list->cursorPos = 0;
        list->startPos = 0;
        list->endPos = 0;
    }
}

// --- Lookups --------------------------------------------------------------------------

int Menu_Count() { return menuCount; }
menuDef_t *Menu_Get(int index) { return index >= 0 && index < menuCount ? &Menus[index] : nullptr; }
int Menu_OpenMenuCount() { return openMenuCount; }

menuDef_t *Menus_FindByName(const char *name) {
    if (!name)
        return nullptr;
    for (int i = 0; i < menuCount; i++)
        if (Menus[i].window.name && !Y_stricmp(Menus[i].window.name, name))
            return &Menus[i];
    return nullptr;
}

itemDef_s *Menu_FindItemByName(menuDef_t *menu, const char *name) {
    if (!menu || !name)
        return nullptr;
    for (int i = 0; i < menu->itemCount; i++)
        if (menu->items[i]->window.name && !Y_stricmp(name, menu->items[i]->window.name))
            return menu->items[i];
    return nullptr;
}

static int Item_MatchesName(const itemDef_s *item, const char *name) {
    return (item->window.name && !Y_stricmp(item->window.name, name)) ||
           (item->window.group && !Y_stricmp(item->window.group, name));
}

int Menu_ItemsMatchingGroup(menuDef_t *menu, const char *name) {
    if (!menu || !name)
        return 0;
    int count = 0;
    for (int i = 0; i < menu->itemCount; i++) {
        const itemDef_s *item = menu->items[i];
        if (!item->window.name && !item->window.group) {
            Com_Printf("^3WARNING: item has neither name or group\n");
            continue;
        }
        if (Item_MatchesName(item, name))
            count++;
    }
    return count;
}

itemDef_s *Menu_GetMatchingItemByNumber(menuDef_t *menu, int index, const char *name) {
    if (!menu || !name)
        return nullptr;
    int count = 0;
    for (int i = 0; i < menu->itemCount; i++)
        if (Item_MatchesName(menu->items[i], name) && count++ == index)
            return menu->items[i];
    return nullptr;
}

menuDef_t *Menu_GetFocused() {
    for (int i = 0; i < menuCount; i++)
        if ((Menus[i].window.flags & WINDOW_HASFOCUS) && (Menus[i].window.flags & WINDOW_VISIBLE))
            return &Menus[i];
    return nullptr;
}

void Item_ActivateByName(const char *menuName, const char *itemName) {
    itemDef_s *item = Menu_FindItemByName(Menus_FindByName(menuName), itemName);
    if (item)
        item->window.flags &= ~WINDOW_INACTIVE;
}

void Menu_GetPosition(const menuDef_t *menu, float *x, float *y) {
    *x = menu ? menu->window.rect.x : 0;
    *y = menu ? menu->window.rect.y : 0;
}

const char *Item_GetText(const itemDef_s *item) { return item && item->text ? item->text : ""; }

void Item_GetRect(const itemDef_s *item, float rect[4]) {
    const rectDef_t r = item ? item->window.rect : rectDef_t{};
    rect[0] = r.x;
    rect[1] = r.y;
    rect[2] = r.w;
    rect[3] = r.h;
}

void Item_GetExtraFloats(const itemDef_s *item, float out[4]) {
    const rectDef_t r = item ? item->window.localRect : rectDef_t{};
    out[0] = r.x;
    out[1] = r.y;
    out[2] = r.w;
    out[3] = r.h;
}

int Item_GetBackground(const itemDef_s *item) { return item ? item->window.background : 0; }

// --- Opening and closing --------------------------------------------------------------

// Runs a menu's script on a temporary item whose parent is the menu; a delay
// inside it is taken over by the menu when keepDelay is set.
static void Menu_RunScriptOnTemporary(menuDef_t *menu, const char *script, int keepDelay) {
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    item.parent = menu;
    Item_RunScript(&item, script);
    if (keepDelay && (item.window.flags & WINDOW_SCRIPTWAITING)) {
        menu->window.flags |= WINDOW_SCRIPTWAITING;
        menu->window.delayTime = item.window.delayTime;
        menu->window.delayedScript = item.window.delayedScript;
    }
    Menu_DeleteModelInstance(&item);
}

void Menus_Activate(menuDef_t *menu) {
    menu->window.flags |= WINDOW_HASFOCUS | WINDOW_VISIBLE;
    if (menu->onOpen)
        Menu_RunScriptOnTemporary(menu, menu->onOpen, 1);
    menu->appearanceTime = 0;
    menu->appearanceCount = 0;
}

static menuDef_t *Menus_ActivateByNameOnce(const char *name, menuDef_t *focus) {
    menuDef_t *activated = nullptr;
    for (int i = 0; i < menuCount; i++) {
        menuDef_t *menu = &Menus[i];
        if (menu->window.name && !Y_stricmp(menu->window.name, name)) {
            activated = menu;
            Menus_Activate(menu);
            if (focus && openMenuCount < MAX_OPEN_MENUS)
                menuStack[openMenuCount++] = focus;
        } else {
            menu->window.flags &= ~WINDOW_HASFOCUS;
        }
    }
    return activated;
}

menuDef_t *Menus_ActivateByName(const char *name) {
    if (!name)
        return nullptr;
    menuDef_t *focus = Menu_GetFocused();
    menuDef_t *menu = Menus_ActivateByNameOnce(name, focus);
    if (!menu) {
        static const char *const tiers[][2] = {{"ingameMissionSelect1", "ui/tier1.txt"},
                                               {"ingameMissionSelect2", "ui/tier2.txt"},
                                               {"ingameMissionSelect3", "ui/tier3.txt"}};
        const char *tierFile = nullptr;
        for (const auto &tier : tiers)
            if (!Y_stricmp(name, tier[0]))
                tierFile = tier[1];
        // The tier file's list and each of its menu files hold a session.
        if (tierFile && PC_SessionsLeft(2, tierFile)) {
            UI_LoadMenus(tierFile, 0);
            Menus_CloseAll();
            menu = Menus_ActivateByNameOnce(name, Menu_GetFocused());
        }
        if (!menu)
            Com_Printf("^3WARNING: Menus_ActivateByName: Unable to find menu \"%s\"\n", name);
    }
    if (DC && DC->getCVarValue && FloatToInt(DC->getCVarValue("tier_storyinfo")) == 1) {
        if (!Y_stricmp(name, "ingameForceSelect"))
            Menus_ActivateByNameOnce("ingameForceHelp", nullptr);
        else if (!Y_stricmp(name, "ingameWpnSelect"))
            Menus_ActivateByNameOnce("ingameWpnSelectHelp", nullptr);
    }
    if (menu && IsVisibleOrForced(menu->window.flags) && !itemCapture && !g_waitingForKey && !g_editingField && DC)
        Menu_HandleMouseMove(menu, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY));
    return menu;
}

void Menus_OpenByName(const char *name) { Menus_ActivateByName(name); }

void Menu_RunCloseScript(menuDef_t *menu) {
    if (menu && (menu->window.flags & WINDOW_VISIBLE) && menu->onClose)
        Menu_RunScriptOnTemporary(menu, menu->onClose, 0);
}

void Menus_CloseByName(const char *name) {
    menuDef_t *menu = Menus_FindByName(name);
    if (!menu)
        return;
    Menu_RunCloseScript(menu);
    if ((menu->window.flags & WINDOW_HASFOCUS) && openMenuCount > 0) {
        menuDef_t *top = menuStack[--openMenuCount];
        menuStack[openMenuCount] = nullptr;
        if (top)
            top->window.flags |= WINDOW_HASFOCUS;
    }
    menu->window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
}

void Menus_CloseAll() {
    for (int i = 0; i < menuCount; i++) {
        Menu_RunCloseScript(&Menus[i]);
        Menus[i].window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
    }
    openMenuCount = 0;
}

itemDef_s *Menu_ClearFocus(menuDef_t *menu) {
    if (!menu)
        return nullptr;
    itemDef_s *last = nullptr;
    for (int i = 0; i < menu->itemCount; i++) {
        itemDef_s *item = menu->items[i];
        if (item->window.flags & WINDOW_HASFOCUS) {
            last = item;
            item->window.flags &= ~WINDOW_HASFOCUS;
            if (item->leaveFocus)
                Item_RunScript(item, item->leaveFocus);
        }
    }
    return last;
}

// --- Key bindings and reset -----------------------------------------------------------

void Controls_GetConfig() {
    for (int i = 0; i < MAX_BIND_COMMANDS; i++) {
        g_bindKeys[i][0] = g_bindKeys[i][1] = -1;
        for (int key = 0; key < 320 && g_bindKeys[i][1] == -1; key++) {
            char binding[256];
            binding[0] = 0;
            DC->getBindingBuf(key, binding, sizeof(binding));
            if (!Y_stricmp(binding, g_bindCommands[i]))
                g_bindKeys[i][g_bindKeys[i][0] == -1 ? 0 : 1] = key;
        }
    }
}

int Controls_BindKey(int command, int slot) { return g_bindKeys[command][slot]; }

static void Menu_DeleteModelInstance(itemDef_s *item) {
    if (!item->modelInstance)
        return;
    if (DC && DC->k2CleanModels)
        DC->k2CleanModels(&item->modelInstance);
    item->modelInstance = 0;
}

static int menuResets;

void Menu_Reset() {
    for (int i = 0; i < menuCount; i++)
        for (int j = 0; j < Menus[i].itemCount; j++)
            Menu_DeleteModelInstance(Menus[i].items[j]);
    menuCount = 0;
    menuResets++;
    // A dropped menu's slot is the next menu's: what waits on it is dropped too.
    Script_ForgetDeferred();
}

static void Script_ForgetDeferred() {
    uiInfo.deferredScriptItem = nullptr;
    uiInfo.deferredScriptMenu = nullptr;
}

itemDef_s *Item_Lasting(itemDef_s *item) {
    if (!item || !item->parent)
        return nullptr;
    for (int i = 0; i < item->parent->itemCount; i++)
        if (item->parent->items[i] == item)
            return item;
    return nullptr;
}

int Menu_ResetCount() { return menuResets; }

// --- The menu-definition language: sessions and readers -------------------------------

static void UI_Printf(const char *text) {
    if (ui.Printf)
        ui.Printf("%s", text);
    else
        Com_Printf("%s", text);
}

static parseData_t *PC_Session(const char *reader) {
    if (parseDataCount < 0)
        Com_Error(ERR_FATAL, "%s: parseDataCount < 0 (be sure to call PC_StartParseSession!)", reader);
    return &parseData[parseDataCount];
}

int PC_SessionsLeft(int needed, const char *what) {
    if (parseDataCount + needed <= MAX_PARSE_SESSIONS - 1)
        return 1;
    Com_Printf("^3WARNING: parse sessions nested too deeply, not reading %s\n", what);
    return 0;
}

int PC_StartParseSession(const char *fileName, char **buffer) {
    if (!PC_SessionsLeft(1, fileName))
        return -1;
    const int length = ui.FS_ReadFile ? ui.FS_ReadFile(fileName, reinterpret_cast<void **>(buffer)) : -1;
    if (length <= 0)
        return length;
    COM_BeginParseSession();
    parseData_t *session = &parseData[parseDataCount];
    Y_strncpyz(session->fileName, fileName, sizeof(session->fileName));
    session->text = *buffer;
    session->cursor = *buffer;
    return length;
}

void PC_EndParseSession(char *buffer) {
    COM_EndParseSession();
    if (ui.FS_FreeFile)
        ui.FS_FreeFile(buffer);
}

char *PC_ParseExt() {
    parseData_t *session = PC_Session("PC_ParseExt");
    return COM_ParseExt(&session->cursor, 1);
}

// True when the innermost session has reached the end of its text.
static int PC_AtEnd() { return !parseData[parseDataCount].cursor; }

int PC_ParseString(const char **string) {
    parseData_t *session = PC_Session("PC_ParseString");
    for (;;) {
        const char *token = COM_ParseExt(&session->cursor, 1);
        if (token[0]) {
            *string = token;
            return 0;
        }
        if (!session->cursor)
            return 1;
    }
}

int PC_ParseStringMem(const char **string) {
    const char *token;
    if (PC_ParseString(&token))
        return 0;
    *string = String_Alloc(token);
    return 1;
}

int PC_ParseInt(int *number) { return COM_ParseInt(&PC_Session("PC_ParseInt")->cursor, number); }

int PC_ParseFloat(float *number) { return COM_ParseFloat(&PC_Session("PC_ParseFloat")->cursor, number); }

int PC_ParseColor(float (*color)[4]) { return COM_ParseVec4(&PC_Session("PC_ParseColor")->cursor, color); }

int PC_ParseRect(rectDef_t *rect) {
    return !PC_ParseFloat(&rect->x) && !PC_ParseFloat(&rect->y) && !PC_ParseFloat(&rect->w) && !PC_ParseFloat(&rect->h);
}

void PC_ParseWarning(const char *message) {
    const parseData_t *session = parseDataCount >= 0 ? &parseData[parseDataCount] : nullptr;
    UI_Printf(va("^3WARNING: %s Line #%d of File '%s'\n", message, session ? session->currentLine : 0,
                 session ? session->fileName : ""));
}

// A script block's tokens joined: those of two or more characters in double
// quotes, single characters bare, each followed by a blank. A block whose
// text would pass the limit fails with a warning.
int PC_Script_Parse(const char **script) {
    const char *token = PC_ParseExt();
    if (token[0] != '{')
        return 0;
    char joined[MAX_SCRIPT_TEXT];
    int length = 0;
    joined[0] = 0;
    for (;;) {
        token = PC_ParseExt();
        if (!token[0] && PC_AtEnd())
            return 0;
        if (token[0] == '}') {
            *script = String_Alloc(joined);
            return 1;
        }
        const int tokenLength = static_cast<int>(strlen(token));
        const int quoted = tokenLength != 1;
        if (length + tokenLength + 2 * quoted + 1 > MAX_SCRIPT_TEXT - 1) {
            PC_ParseWarning(va("script block longer than %d characters", MAX_SCRIPT_TEXT - 1));
            return 0;
        }
        length += Com_sprintf(joined + length, MAX_SCRIPT_TEXT - length, quoted ? "\"%s\" " : "%s ", token);
    }
}

// --- Keyword hashes -------------------------------------------------------------------

typedef int (*keywordHandler_t)(void *record);

struct keywordHash_s {
    const char *keyword;
    keywordHandler_t func;
    keywordHash_s *next;
};

int KeywordHash_Key(const char *keyword) {
    // 32-bit arithmetic that wraps on long words; the shifts are arithmetic.
    unsigned sum = 0;
    for (int i = 0; keyword[i]; i++) {
        int c = static_cast<signed char>(keyword[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        sum += static_cast<unsigned>(c) * static_cast<unsigned>(i + 119);
    }
    const int hash = static_cast<int>(sum);
    return (hash ^ (hash >> 10) ^ (hash >> 20)) & (KEYWORDHASH_SIZE - 1);
}

static void KeywordHash_Add(keywordHash_s **table, keywordHash_s *row) {
    const int hash = KeywordHash_Key(row->keyword);
    row->next = table[hash];
    table[hash] = row;
}

static keywordHash_s *KeywordHash_Find(keywordHash_s **table, const char *keyword) {
    for (keywordHash_s *row = table[KeywordHash_Key(keyword)]; row; row = row->next)
        if (!Y_stricmp(row->keyword, keyword))
            return row;
    return nullptr;
}

static const char *const styleNames[] = {"WINDOW_STYLE_EMPTY",
                                         "WINDOW_STYLE_FILLED",
                                         "WINDOW_STYLE_GRADIENT",
                                         "WINDOW_STYLE_SHADER",
                                         "WINDOW_STYLE_TEAMCOLOR",
                                         "WINDOW_STYLE_CINEMATIC",
                                         nullptr};
static const char *const alignmentNames[] = {"ITEM_ALIGN_LEFT", "ITEM_ALIGN_CENTER", "ITEM_ALIGN_RIGHT", nullptr};
static const char *const typeNames[] = {
    "ITEM_TYPE_TEXT",      "ITEM_TYPE_BUTTON",       "ITEM_TYPE_RADIOBUTTON", "ITEM_TYPE_CHECKBOX",
    "ITEM_TYPE_EDITFIELD", "ITEM_TYPE_COMBO",        "ITEM_TYPE_LISTBOX",     "ITEM_TYPE_MODEL",
    "ITEM_TYPE_OWNERDRAW", "ITEM_TYPE_NUMERICFIELD", "ITEM_TYPE_SLIDER",      "ITEM_TYPE_YESNO",
    "ITEM_TYPE_MULTI",     "ITEM_TYPE_BIND",         "ITEM_TYPE_TEXTSCROLL",  nullptr};

// Reads a name and finds it in a table; -1 when the table lacks it, -2 when
// no name could be read.
static int PC_ParseName(const char *const *table, const char **name) {
    if (PC_ParseString(name))
        return -2;
    for (int i = 0; table[i]; i++)
        if (!Y_stricmp(*name, table[i]))
            return i;
    return -1;
}

// Reads a name into a field; an unknown name warns, leaves the field and succeeds.
static int PC_ParseNamedValue(const char *const *table, int *field, const char *unknownFormat) {
    const char *name;
    const int value = PC_ParseName(table, &name);
    if (value == -2)
        return 0;
    if (value < 0)
        PC_ParseWarning(va(unknownFormat, name));
    else
        *field = value;
    return 1;
}

static int ParseStringInto(const char **field) {
    const char *token;
    if (PC_ParseString(&token))
        return 0;
    *field = String_Alloc(token);
    return 1;
}
static int ParseIntInto(int *field) { return !PC_ParseInt(field); }
static int ParseFloatInto(float *field) { return !PC_ParseFloat(field); }
static int ParseColorInto(float *color) { return !PC_ParseColor(reinterpret_cast<float(*)[4]>(color)); }
static int ParseScriptInto(const char **field) { return PC_Script_Parse(field); }
static int ParseVisible(int *flags, int flag) {
    int value;
    if (PC_ParseInt(&value))
        return 0;
    if (value)
        *flags |= flag;
    return 1;
}

// Up to four numbers; a negative one takes the character's colour and ends
// the keyword, leaving what follows on the line to be read as keywords.
static int ParseForeColor(windowDef_t *window) {
    for (int i = 0; i < 4; i++) {
        float value;
        if (PC_ParseFloat(&value))
            return 0;
        if (value < 0) {
            window->flags |= WINDOW_CHARACTER_COLOR;
            return 1;
        }
        window->foreColor[i] = value;
        window->flags |= WINDOW_FORECOLORSET;
    }
    return 1;
}

static int ParseBackground(qhandle_t *background) {
    const char *name;
    if (PC_ParseString(&name))
        return 0;
    *background = ui.R_RegisterShaderNoMip ? ui.R_RegisterShaderNoMip(name) : 0;
    return 1;
}

// --- Menu keywords --------------------------------------------------------------------

static menuDef_t *M(void *record) { return static_cast<menuDef_t *>(record); }

static int MenuParse_itemDef(void *record);

static int MenuParse_font(void *record) {
    menuDef_t *menu = M(record);
    if (!ParseStringInto(&menu->font))
        return 0;
    if (DC && !DC->Assets.fontRegistered && menu->font) {
        DC->Assets.font = DC->registerFont ? DC->registerFont(menu->font) : 0;
        DC->Assets.fontRegistered = 1;
    }
    return 1;
}

static keywordHash_s menuParseKeywords[] = {
    {"appearanceIncrement", [](void *r) { return ParseFloatInto(&M(r)->appearanceIncrement); }, nullptr},
    {"backcolor", [](void *r) { return ParseColorInto(M(r)->window.backColor); }, nullptr},
    {"background", [](void *r) { return ParseBackground(&M(r)->window.background); }, nullptr},
    {"border", [](void *r) { return ParseIntInto(&M(r)->window.border); }, nullptr},
    {"bordercolor", [](void *r) { return ParseColorInto(M(r)->window.borderColor); }, nullptr},
    {"borderSize", [](void *r) { return ParseFloatInto(&M(r)->window.borderSize); }, nullptr},
    {"cinematic", [](void *r) { return ParseStringInto(&M(r)->window.cinematic); }, nullptr},
    {"descAlignment",
     [](void *r) {
         return PC_ParseNamedValue(alignmentNames, &M(r)->descAlignment, "Unknown desc alignment value '%s'");
     },
     nullptr},
    {"descTextStyle", [](void *r) { return ParseIntInto(&M(r)->descTextStyle); }, nullptr},
    {"desccolor", [](void *r) { return ParseColorInto(M(r)->descColor); }, nullptr},
    {"descX", [](void *r) { return ParseIntInto(&M(r)->descX); }, nullptr},
    {"descY", [](void *r) { return ParseIntInto(&M(r)->descY); }, nullptr},
    {"descScale", [](void *r) { return ParseFloatInto(&M(r)->descScale); }, nullptr},
    {"disablecolor", [](void *r) { return ParseColorInto(M(r)->disableColor); }, nullptr},
    {"fadeClamp", [](void *r) { return ParseFloatInto(&M(r)->fadeClamp); }, nullptr},
    {"fadeCycle", [](void *r) { return ParseIntInto(&M(r)->fadeCycle); }, nullptr},
    {"fadeAmount", [](void *r) { return ParseFloatInto(&M(r)->fadeAmount); }, nullptr},
    {"focuscolor", [](void *r) { return ParseColorInto(M(r)->focusColor); }, nullptr},
    {"font", MenuParse_font, nullptr},
    {"forecolor", [](void *r) { return ParseForeColor(&M(r)->window); }, nullptr},
    {"fullscreen", [](void *r) { return ParseIntInto(&M(r)->fullScreen); }, nullptr},
    {"itemDef", MenuParse_itemDef, nullptr},
    {"name", [](void *r) { return ParseStringInto(&M(r)->window.name); }, nullptr},
    {"onClose", [](void *r) { return ParseScriptInto(&M(r)->onClose); }, nullptr},
    {"onAccept", [](void *r) { return ParseScriptInto(&M(r)->onAccept); }, nullptr},
    {"onESC", [](void *r) { return ParseScriptInto(&M(r)->onESC); }, nullptr},
    {"onOpen", [](void *r) { return ParseScriptInto(&M(r)->onOpen); }, nullptr},
    {"outlinecolor", [](void *r) { return ParseColorInto(M(r)->window.outlineColor); }, nullptr},
    {"outOfBoundsClick",
     [](void *r) {
         M(r)->window.flags |= WINDOW_OUT_OF_BOUNDS_CLICK;
         return 1;
     },
     nullptr},
    {"ownerdraw", [](void *r) { return ParseIntInto(&M(r)->window.ownerDraw); }, nullptr},
    {"ownerdrawFlag",
     [](void *r) {
         int value;
         if (PC_ParseInt(&value))
             return 0;
         M(r)->window.ownerDrawFlags |= value;
         return 1;
     },
     nullptr},
    {"popup",
     [](void *r) {
         M(r)->window.flags |= WINDOW_POPUP;
         return 1;
     },
     nullptr},
    {"rect", [](void *r) { return PC_ParseRect(&M(r)->window.rect); }, nullptr},
    {"soundLoop", [](void *r) { return ParseStringInto(&M(r)->soundLoop); }, nullptr},
    {"style",
     [](void *r) { return PC_ParseNamedValue(styleNames, &M(r)->window.style, "Unknown menu style value '%s'"); },
     nullptr},
    {"visible", [](void *r) { return ParseVisible(&M(r)->window.flags, WINDOW_VISIBLE); }, nullptr},
    {"ignoreescape", [](void *r) { return ParseVisible(&M(r)->window.flags, WINDOW_IGNORE_ESCAPE); }, nullptr},
    {nullptr, nullptr, nullptr},
};
static_assert(sizeof(menuParseKeywords) / sizeof(menuParseKeywords[0]) == 37 + 1);
static keywordHash_s *menuParseKeywordHash[KEYWORDHASH_SIZE];

// --- Item keywords --------------------------------------------------------------------

static itemDef_s *I(void *record) { return static_cast<itemDef_s *>(record); }

// Runs a per-type keyword on the item's record of that kind, created for the
// item's type when missing. Without any record the keyword fails when
// failWithout is set; otherwise, as on a record of another kind (a warning
// then), it reads its arguments into a scratch record and changes nothing.
template <typename Record, typename Body>
static int ItemParse_PerType(void *r, int kind, int failWithout, const char *keyword, Body body) {
    itemDef_s *item = I(r);
    Item_ValidateTypeData(item);
    if (item->typeData && item->typeDataKind == kind)
        return body(static_cast<Record *>(item->typeData));
    if (!item->typeData && failWithout)
        return 0;
    if (item->typeData)
        PC_ParseWarning(va("Item keyword '%s' does not fit the item's type; ignored", keyword));
    static Record scratch;
    memset(&scratch, 0, sizeof(scratch));
    return body(&scratch);
}

static int ItemParse_type(void *r) {
    itemDef_s *item = I(r);
    const char *name;
    const int type = PC_ParseName(typeNames, &name);
    if (type == -2)
        return 0;
    if (type < 0) {
        PC_ParseWarning(va("Unknown item type value '%s'", name));
        return 1;
    }
    if (item->typeData && item->typeDataKind != TypeDataKindFor(type)) {
        PC_ParseWarning(va("Item type '%s' given after the item's kind was settled; ignored", name));
        return 1;
    }
    item->type = type;
    Item_ValidateTypeData(item);
    return 1;
}

static int ItemParse_cvar(void *r) {
    itemDef_s *item = I(r);
    Item_ValidateTypeData(item);
    if (!ParseStringInto(&item->cvar))
        return 0;
    if (editFieldData_t *edit = Item_EditData(item))
        edit->minValue = edit->maxValue = edit->defaultValue = -1;
    return 1;
}

static int ItemParse_cvarFloat(void *r) {
    itemDef_s *item = I(r);
    return ItemParse_PerType<editFieldData_t>(r, TYPEDATA_EDIT, 1, "cvarFloat", [item](editFieldData_t *edit) {
        const char *cvar;
        if (!ParseStringInto(&cvar) || PC_ParseFloat(&edit->defaultValue) || PC_ParseFloat(&edit->minValue) ||
            PC_ParseFloat(&edit->maxValue))
            return 0;
        if (edit != Item_EditData(item))
            return 1;
        item->cvar = cvar;
        if (cvar && !Y_stricmp(cvar, "r_ext_texture_filter_anisotropic") && DC)
            edit->maxValue = DC->glconfig.maxTextureFilterAnisotropy;
        return 1;
    });
}

// A value list's end of text fails the keyword.
static int ValueList_EndOfFile() {
    PC_ParseWarning("end of file inside menu item\n");
    return 0;
}

static int ItemParse_cvarFloatList(void *r) {
    return ItemParse_PerType<multiData_t>(r, TYPEDATA_MULTI, 1, "cvarFloatList", [](multiData_t *multi) {
        multi->count = 0;
        multi->useStrings = 0;
        const char *token;
        if (PC_ParseString(&token) || token[0] != '{')
            return 0;
        for (;;) {
            if (PC_ParseString(&token))
                return ValueList_EndOfFile();
            if (token[0] == ',' || token[0] == ';')
                continue;
            if (token[0] == '}')
                return 1;
            multi->displayText[multi->count] = String_Alloc(token);
            if (PC_ParseFloat(&multi->floatValue[multi->count]))
                return 0;
            if (++multi->count > MAX_MULTI_CVARS - 1)
                return 0;
        }
    });
}

static int ItemParse_cvarStrList(void *r) {
    itemDef_s *item = I(r);
    return ItemParse_PerType<multiData_t>(r, TYPEDATA_MULTI, 1, "cvarStrList", [item](multiData_t *multi) {
        multi->count = 0;
        multi->useStrings = 1;
        const char *token;
        if (PC_ParseString(&token))
            return 0;
        if (!Y_stricmp(token, "feeder") && (item->special == 16 || item->special == 23)) {
            if (item->special == 16) {
                for (int i = multi->count; i < UI_SpeciesCount() && multi->count < MAX_MULTI_CVARS - 1; i++) {
                    char label[MAX_TOKEN_CHARS];
                    Com_sprintf(label, sizeof(label), "@MENUS_%s", UI_SpeciesName(i));
                    Y_strupr(label);
                    multi->displayText[multi->count] = String_Alloc(label);
                    multi->stringValue[multi->count++] = UI_SpeciesName(i);
                }
            } else {
                for (int i = 0; i < UI_LanguageCount() && multi->count < MAX_MULTI_CVARS - 1; i++) {
                    multi->displayText[multi->count] = "@MENUS_MYLANGUAGE";
                    multi->stringValue[multi->count++] = nullptr;
                }
            }
            return 1;
        }
        if (token[0] != '{')
            return 0;
        int pass = 0;
        for (;;) {
            if (PC_ParseString(&token))
                return ValueList_EndOfFile();
            if (token[0] == ',' || token[0] == ';')
                continue;
            if (token[0] == '}')
                return 1;
            if (!pass) {
                multi->displayText[multi->count] = String_Alloc(token);
                pass = 1;
                continue;
            }
            multi->stringValue[multi->count] = String_Alloc(token);
            pass = 0;
            if (++multi->count > MAX_MULTI_CVARS - 1)
                return 0;
        }
    });
}

static int ItemParse_columns(void *r) {
    return ItemParse_PerType<listBoxData_t>(r, TYPEDATA_LISTBOX, 1, "columns", [](listBoxData_t *list) {
        int count;
        if (PC_ParseInt(&count))
            return 0;
        if (count > MAX_LB_COLUMNS)
            count = MAX_LB_COLUMNS;
        list->numColumns = count;
        for (int i = 0; i < count; i++)
            if (PC_ParseInt(&list->columns[i].pos) || PC_ParseInt(&list->columns[i].width) ||
                PC_ParseInt(&list->columns[i].maxChars))
                return 0;
        return 1;
    });
}

static int ItemParse_addColorRange(void *r) {
    itemDef_s *item = I(r);
    colorRange_t range;
    if (PC_ParseFloat(&range.low) || PC_ParseFloat(&range.high) || PC_ParseColor(&range.color))
        return 0;
    if (item->numColors < MAX_COLOR_RANGES)
        item->colorRanges[item->numColors++] = range;
    return 1;
}

static int ItemParse_flag(void *r) {
    const char *name;
    if (PC_ParseString(&name))
        return 0;
    if (!Y_stricmp(name, "WINDOW_INACTIVE"))
        I(r)->window.flags |= WINDOW_INACTIVE;
    else
        PC_ParseWarning(va("Unknown item flag value '%s'", name));
    return 1;
}

static int ItemParse_cvarTestList(void *r, int flags) {
    itemDef_s *item = I(r);
    if (!PC_Script_Parse(&item->enableCvar))
        return 0;
    item->cvarFlags = flags;
    return 1;
}

// Sets or clears a model flag; sabers also get their graphics and files.
static int ItemParse_modelFlag(void *r, int flag) {
    int value;
    if (PC_ParseInt(&value))
        return 0;
    if (value)
        I(r)->modelFlags |= flag;
    else
        I(r)->modelFlags &= ~flag;
    if (value && flag != 2)
        UI_SaberPrepare();
    return 1;
}

// Applies a model path: a skeletal model (".krm") goes into the item's
// skeletal instance, anything else is registered as the item's asset.
void ItemParse_asset_model_go(itemDef_s *item, const char *path) {
    const int length = static_cast<int>(strlen(path));
    if (length < 4 || Y_stricmp(path + length - 4, ".krm")) {
        if (!item->asset) {
            item->asset = DC && DC->registerModel ? DC->registerModel(path) : 0;
            item->modelFlags &= ~1;
        }
        return;
    }
    if (!DC || !DC->k2InitModel)
        return;
    if (item->modelInstance && (item->modelFlags & 1)) {
        if (DC->k2RemoveModel)
            DC->k2RemoveModel(&item->modelInstance, 0);
        item->modelFlags &= ~1;
    }
    if (DC->k2InitModel(&item->modelInstance, path, 0, 0, 0, 0, 0) < 0)
        return;
    item->modelFlags |= 1;
    if (modelData_t *model = Item_ModelData(item)) {
        if (model->anim && DC->k2SetAnim)
            DC->k2SetAnim(item, "model_root", model->anim, 0);
        if (model->skin && DC->k2SetSkin)
            DC->k2SetSkin(&item->modelInstance, 0, 0, model->skin);
    }
}

static int ItemParse_asset_model(void *r) {
    itemDef_s *item = I(r);
    Item_ValidateTypeData(item);
    const char *name;
    if (PC_ParseString(&name))
        return 0;
    char path[MAX_QPATH];
    if (!Y_stricmp(name, "ui_char_model")) {
        char model[MAX_QPATH] = "";
        if (DC && DC->getCVarString)
            DC->getCVarString("g_char_model", model, sizeof(model));
        Com_sprintf(path, sizeof(path), "models/players/%s/model.krm", model);
    } else {
        Y_strncpyz(path, name, sizeof(path));
    }
    ItemParse_asset_model_go(item, path);
    return 1;
}

void ItemParse_model_k2skin_go(itemDef_s *item, const char *name) {
    Item_ValidateTypeData(item);
    modelData_t *model = Item_ModelData(item);
    if (!model)
        return;
    if (name[0]) {
        model->skin = DC && DC->registerSkin ? DC->registerSkin(name) : 0;
        if (item->modelInstance && DC->k2SetSkin)
            DC->k2SetSkin(&item->modelInstance, 0, 0, model->skin);
    } else {
        model->skin = 0;
        if (item->modelInstance && DC && DC->k2SetSkin)
            DC->k2SetSkin(&item->modelInstance, 0, -1, 0);
    }
}

void ItemParse_model_k2anim_go(itemDef_s *item, const char *name) {
    if (!name[0])
        return;
    Item_ValidateTypeData(item);
    const int anim = UI_AnimNumberForName(name);
    if (anim < 0) {
        Com_Printf("Could not find '%s' in the anim table\n", name);
        return;
    }
    if (modelData_t *model = Item_ModelData(item))
        model->anim = anim;
}

static int ItemParse_modelName(void *r, void (*go)(itemDef_s *, const char *)) {
    const char *name;
    if (PC_ParseString(&name))
        return 0;
    char copy[MAX_TOKEN_CHARS];
    Y_strncpyz(copy, name, sizeof(copy));
    go(I(r), copy);
    return 1;
}

static int ParseVec3(float *v) { return !PC_ParseFloat(&v[0]) && !PC_ParseFloat(&v[1]) && !PC_ParseFloat(&v[2]); }

template <typename Body>
static int ItemParse_Model(void *r, const char *keyword, Body body) {
    return ItemParse_PerType<modelData_t>(r, TYPEDATA_MODEL, 0, keyword, body);
}
template <typename Body>
static int ItemParse_List(void *r, const char *keyword, int failWithout, Body body) {
    return ItemParse_PerType<listBoxData_t>(r, TYPEDATA_LISTBOX, failWithout, keyword, body);
}
template <typename Body>
static int ItemParse_Edit(void *r, const char *keyword, Body body) {
    return ItemParse_PerType<editFieldData_t>(r, TYPEDATA_EDIT, 1, keyword, body);
}

static int ItemParse_setFlag(void *r, int flag) {
    I(r)->window.flags |= flag;
    return 1;
}

static int ItemParse_listFlag(void *r, int listBoxData_t::*field) {
    if (listBoxData_t *list =
            I(r)->type == ITEM_TYPE_LISTBOX ? (Item_ValidateTypeData(I(r)), Item_ListData(I(r))) : nullptr)
        list->*field = 1;
    return 1;
}

static keywordHash_s itemParseKeywords[] = {
    {"accept", [](void *r) { return ParseScriptInto(&I(r)->accept); }, nullptr},
    {"selectNext", [](void *r) { return ParseScriptInto(&I(r)->selectionNext); }, nullptr},
    {"selectPrev", [](void *r) { return ParseScriptInto(&I(r)->selectionPrev); }, nullptr},
    {"action", [](void *r) { return ParseScriptInto(&I(r)->action); }, nullptr},
    {"addColorRange", ItemParse_addColorRange, nullptr},
    {"align", [](void *r) { return ParseIntInto(&I(r)->align); }, nullptr},
    {"appearance_slot", [](void *r) { return ParseIntInto(&I(r)->appearanceSlot); }, nullptr},
    {"asset_model", ItemParse_asset_model, nullptr},
    {"asset_shader",
     [](void *r) {
         const char *name;
         if (PC_ParseString(&name))
             return 0;
         I(r)->asset = DC && DC->registerShaderNoMip ? DC->registerShaderNoMip(name) : 0;
         return 1;
     },
     nullptr},
    {"isCharacter", [](void *r) { return ItemParse_modelFlag(r, 2); }, nullptr},
    {"isSaber", [](void *r) { return ItemParse_modelFlag(r, 4); }, nullptr},
    {"isSaber2", [](void *r) { return ItemParse_modelFlag(r, 8); }, nullptr},
    {"autowrapped", [](void *r) { return ItemParse_setFlag(r, WINDOW_AUTOWRAPPED); }, nullptr},
    {"backcolor", [](void *r) { return ParseColorInto(I(r)->window.backColor); }, nullptr},
    {"background", [](void *r) { return ParseBackground(&I(r)->window.background); }, nullptr},
    {"border", [](void *r) { return ParseIntInto(&I(r)->window.border); }, nullptr},
    {"bordercolor", [](void *r) { return ParseColorInto(I(r)->window.borderColor); }, nullptr},
    {"bordersize", [](void *r) { return ParseFloatInto(&I(r)->window.borderSize); }, nullptr},
    {"cinematic", [](void *r) { return ParseStringInto(&I(r)->window.cinematic); }, nullptr},
    {"columns", ItemParse_columns, nullptr},
    {"cvar", ItemParse_cvar, nullptr},
    {"cvarFloat", ItemParse_cvarFloat, nullptr},
    {"cvarFloatList", ItemParse_cvarFloatList, nullptr},
    {"cvarSubString",
     [](void *r) {
         I(r)->cvarFlags |= ITEM_CVAR_SUBSTRING;
         return 1;
     },
     nullptr},
    {"cvarStrList", ItemParse_cvarStrList, nullptr},
    {"cvarTest", [](void *r) { return ParseStringInto(&I(r)->cvarTest); }, nullptr},
    {"decoration", [](void *r) { return ItemParse_setFlag(r, WINDOW_DECORATION); }, nullptr},
    {"desctext", [](void *r) { return ParseStringInto(&I(r)->descText); }, nullptr},
    {"disableCvar", [](void *r) { return ItemParse_cvarTestList(r, ITEM_CVAR_DISABLE); }, nullptr},
    {"doubleclick",
     [](void *r) {
         return ItemParse_List(r, "doubleclick", 1,
                               [](listBoxData_t *list) { return PC_Script_Parse(&list->doubleClick); });
     },
     nullptr},
    {"elementheight",
     [](void *r) {
         return ItemParse_List(r, "elementheight", 0,
                               [](listBoxData_t *list) { return ParseFloatInto(&list->elementHeight); });
     },
     nullptr},
    {"elementtype",
     [](void *r) {
         return ItemParse_List(r, "elementtype", 1,
                               [](listBoxData_t *list) { return ParseIntInto(&list->elementType); });
     },
     nullptr},
    {"elementwidth",
     [](void *r) {
         return ItemParse_List(r, "elementwidth", 0,
                               [](listBoxData_t *list) { return ParseFloatInto(&list->elementWidth); });
     },
     nullptr},
    {"enableCvar", [](void *r) { return ItemParse_cvarTestList(r, ITEM_CVAR_ENABLE); }, nullptr},
    {"feeder", [](void *r) { return ParseFloatInto(&I(r)->special); }, nullptr},
    {"flag", ItemParse_flag, nullptr},
    {"focusSound",
     [](void *r) {
         const char *name;
         if (PC_ParseString(&name))
             return 0;
         I(r)->focusSound = DC && DC->registerSound ? DC->registerSound(name, 0) : 0;
         return 1;
     },
     nullptr},
    {"font", [](void *r) { return ParseIntInto(&I(r)->font); }, nullptr},
    {"forecolor", [](void *r) { return ParseForeColor(&I(r)->window); }, nullptr},
    {"group", [](void *r) { return ParseStringInto(&I(r)->window.group); }, nullptr},
    {"hideCvar", [](void *r) { return ItemParse_cvarTestList(r, ITEM_CVAR_HIDE); }, nullptr},
    {"horizontalscroll", [](void *r) { return ItemParse_setFlag(r, WINDOW_HORIZONTAL_SCROLL); }, nullptr},
    {"leaveFocus", [](void *r) { return ParseScriptInto(&I(r)->leaveFocus); }, nullptr},
    {"maxChars",
     [](void *r) {
         return ItemParse_Edit(r, "maxChars", [](editFieldData_t *e) { return ParseIntInto(&e->maxChars); });
     },
     nullptr},
    {"maxPaintChars",
     [](void *r) {
         return ItemParse_Edit(r, "maxPaintChars", [](editFieldData_t *e) { return ParseIntInto(&e->maxPaintChars); });
     },
     nullptr},
    {"model_angle",
     [](void *r) { return ItemParse_Model(r, "model_angle", [](modelData_t *m) { return ParseIntInto(&m->angle); }); },
     nullptr},
    {"model_fovx",
     [](void *r) { return ItemParse_Model(r, "model_fovx", [](modelData_t *m) { return ParseFloatInto(&m->fovX); }); },
     nullptr},
    {"model_fovy",
     [](void *r) { return ItemParse_Model(r, "model_fovy", [](modelData_t *m) { return ParseFloatInto(&m->fovY); }); },
     nullptr},
    {"model_origin",
     [](void *r) { return ItemParse_Model(r, "model_origin", [](modelData_t *m) { return ParseVec3(m->origin); }); },
     nullptr},
    {"model_rotation",
     [](void *r) {
         return ItemParse_Model(r, "model_rotation", [](modelData_t *m) { return ParseIntInto(&m->rotationSpeed); });
     },
     nullptr},
    {"model_k2mins",
     [](void *r) { return ItemParse_Model(r, "model_k2mins", [](modelData_t *m) { return ParseVec3(m->mins); }); },
     nullptr},
    {"model_k2maxs",
     [](void *r) { return ItemParse_Model(r, "model_k2maxs", [](modelData_t *m) { return ParseVec3(m->maxs); }); },
     nullptr},
    {"model_k2skin", [](void *r) { return ItemParse_modelName(r, ItemParse_model_k2skin_go); }, nullptr},
    {"model_k2anim", [](void *r) { return ItemParse_modelName(r, ItemParse_model_k2anim_go); }, nullptr},
    {"mouseEnter", [](void *r) { return ParseScriptInto(&I(r)->mouseEnter); }, nullptr},
    {"mouseEnterText", [](void *r) { return ParseScriptInto(&I(r)->mouseEnterText); }, nullptr},
    {"mouseExit", [](void *r) { return ParseScriptInto(&I(r)->mouseExit); }, nullptr},
    {"mouseExitText", [](void *r) { return ParseScriptInto(&I(r)->mouseExitText); }, nullptr},
    {"name", [](void *r) { return ParseStringInto(&I(r)->window.name); }, nullptr},
    {"notselectable", [](void *r) { return ItemParse_listFlag(r, &listBoxData_t::notSelectable); }, nullptr},
    {"scrollhidden", [](void *r) { return ItemParse_listFlag(r, &listBoxData_t::scrollHidden); }, nullptr},
    {"onFocus", [](void *r) { return ParseScriptInto(&I(r)->onFocus); }, nullptr},
    {"outlinecolor", [](void *r) { return ParseColorInto(I(r)->window.outlineColor); }, nullptr},
    {"ownerdraw",
     [](void *r) {
         if (!ParseIntInto(&I(r)->window.ownerDraw))
             return 0;
         I(r)->type = ITEM_TYPE_OWNERDRAW;
         return 1;
     },
     nullptr},
    {"ownerdrawFlag",
     [](void *r) {
         int value;
         if (PC_ParseInt(&value))
             return 0;
         I(r)->window.ownerDrawFlags |= value;
         return 1;
     },
     nullptr},
    {"rect", [](void *r) { return PC_ParseRect(&I(r)->window.localRect); }, nullptr},
    {"showCvar", [](void *r) { return ItemParse_cvarTestList(r, ITEM_CVAR_SHOW); }, nullptr},
    {"special", [](void *r) { return ParseFloatInto(&I(r)->special); }, nullptr},
    {"style",
     [](void *r) { return PC_ParseNamedValue(styleNames, &I(r)->window.style, "Unknown item style value '%s'"); },
     nullptr},
    {"text", [](void *r) { return ParseStringInto(&I(r)->text); }, nullptr},
    {"text2", [](void *r) { return ParseStringInto(&I(r)->text2); }, nullptr},
    {"text2alignx", [](void *r) { return ParseFloatInto(&I(r)->text2AlignX); }, nullptr},
    {"text2aligny", [](void *r) { return ParseFloatInto(&I(r)->text2AlignY); }, nullptr},
    {"textalign",
     [](void *r) { return PC_ParseNamedValue(alignmentNames, &I(r)->textAlign, "Unknown text alignment value '%s'"); },
     nullptr},
    {"textalignx", [](void *r) { return ParseFloatInto(&I(r)->textAlignX); }, nullptr},
    {"textaligny", [](void *r) { return ParseFloatInto(&I(r)->textAlignY); }, nullptr},
    {"textscale", [](void *r) { return ParseFloatInto(&I(r)->textScale); }, nullptr},
    {"textstyle", [](void *r) { return ParseIntInto(&I(r)->textStyle); }, nullptr},
    {"type", ItemParse_type, nullptr},
    {"visible", [](void *r) { return ParseVisible(&I(r)->window.flags, WINDOW_VISIBLE); }, nullptr},
    {"wrapped", [](void *r) { return ItemParse_setFlag(r, WINDOW_WRAPPED); }, nullptr},
    {"invertyesno", [](void *r) { return ParseIntInto(&I(r)->invertYesNo); }, nullptr},
    {"xoffset", [](void *r) { return ParseIntInto(&I(r)->xOffset); }, nullptr},
    {"lineHeight",
     [](void *r) {
         return ItemParse_PerType<textScrollData_t>(r, TYPEDATA_TEXTSCROLL, 1, "lineHeight", [](textScrollData_t *t) {
             int height;
             if (PC_ParseInt(&height))
                 return 0;
             t->lineHeight = static_cast<float>(height);
             return 1;
         });
     },
     nullptr},
    {nullptr, nullptr, nullptr},
};
static_assert(sizeof(itemParseKeywords) / sizeof(itemParseKeywords[0]) == 84 + 1);
static keywordHash_s *itemParseKeywordHash[KEYWORDHASH_SIZE];

static void Keyword_SetupHashes() {
    memset(menuParseKeywordHash, 0, sizeof(menuParseKeywordHash));
    for (keywordHash_s *row = menuParseKeywords; row->keyword; row++)
        KeywordHash_Add(menuParseKeywordHash, row);
    memset(itemParseKeywordHash, 0, sizeof(itemParseKeywordHash));
    for (keywordHash_s *row = itemParseKeywords; row->keyword; row++)
        KeywordHash_Add(itemParseKeywordHash, row);
}

// --- Menu and item blocks -------------------------------------------------------------

int Item_Parse(itemDef_s *item) {
    const char *token;
    if (PC_ParseString(&token) || token[0] != '{')
        return 0;
    for (;;) {
        if (PC_ParseString(&token)) {
            PC_ParseWarning("End of file inside menu item");
            return 0;
        }
        if (token[0] == '}')
            return 1;
        keywordHash_s *row = KeywordHash_Find(itemParseKeywordHash, token);
        if (!row) {
            PC_ParseWarning(va("Unknown item keyword '%s'", token));
            continue;
        }
        if (!row->func(item)) {
            PC_ParseWarning(va("Couldn't parse item keyword '%s'", row->keyword));
            return 0;
        }
    }
}

static int MenuParse_itemDef(void *record) {
    menuDef_t *menu = M(record);
    if (menu->itemCount >= MAX_MENUITEMS) {
        PC_ParseWarning(va("Exceeded item/menu max of %d", MAX_MENUITEMS));
        return 1;
    }
    itemDef_s *item = static_cast<itemDef_s *>(UI_Alloc(sizeof(itemDef_s)));
    if (!item)
        return 0;
    Item_Init(item);
    menu->items[menu->itemCount] = item;
    if (!Item_Parse(item))
        return 0;
    Item_InitControls(item);
    item->parent = menu;
    menu->itemCount++;
    return 1;
}

void Menu_New(int) {
    if (menuCount >= MAX_MENUS)
        return;
    menuDef_t *menu = &Menus[menuCount];
    Menu_Init(menu);
    if (PC_ParseExt()[0] != '{') {
        PC_ParseWarning("Misplaced {");
        return;
    }
    for (;;) {
        const char *token = PC_ParseExt();
        if (!token[0] && PC_AtEnd()) {
            PC_ParseWarning("End of file inside menu.");
            return;
        }
        if (token[0] == '}')
            break;
        keywordHash_s *row = KeywordHash_Find(menuParseKeywordHash, token);
        if (!row) {
            PC_ParseWarning(va("Unknown menu keyword %s", token));
            continue;
        }
        // The handler may read tokens that overwrite the shared token buffer.
        char keyword[MAX_TOKEN_CHARS];
        Y_strncpyz(keyword, token, sizeof(keyword));
        if (!row->func(menu)) {
            PC_ParseWarning(va("Couldn't parse menu keyword %s as %s", keyword, row->keyword));
            return;
        }
    }
    if (menu->fullScreen)
        menu->window.rect = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    Menu_UpdatePosition(menu);
    menuCount++;
}

// --- Scripts --------------------------------------------------------------------------

// The menu that the go-to-menu command opens (Menus_SaveGoToMenu).
static char GoToMenu[1024];

void Menus_SaveGoToMenu(const char *menuTo) { Y_strncpyz(GoToMenu, menuTo, sizeof(GoToMenu)); }

int String_Parse(const char **cursor, const char **text) {
    const char *token = COM_ParseExt(cursor, 0);
    if (!token[0])
        return 0;
    *text = String_Alloc(token);
    return *text != nullptr;
}

int Int_Parse(const char **cursor, int *value) {
    const char *token = COM_ParseExt(cursor, 0);
    if (!token[0])
        return 0;
    *value = atoi(token);
    return 1;
}

static int Script_Activate(itemDef_s *, const char **args) {
    const char *menu, *item;
    if (String_Parse(args, &menu) && String_Parse(args, &item))
        Item_ActivateByName(menu, item);
    return 1;
}

static int Script_Close(itemDef_s *, const char **args) {
    const char *name;
    if (String_Parse(args, &name)) {
        if (!Y_stricmp(name, "all"))
            Menus_CloseAll();
        else
            Menus_CloseByName(name);
    }
    return 1;
}

static int Script_Exec(itemDef_s *, const char **args) {
    const char *text;
    if (String_Parse(args, &text) && DC->executeText)
        DC->executeText(EXEC_APPEND, va("%s ; ", text));
    return 1;
}

static int Script_FadeIn(itemDef_s *item, const char **args) {
    const char *name;
    if (String_Parse(args, &name))
        Menu_FadeItemByName(item->parent, name, 0);
    return 1;
}

static int Script_FadeOut(itemDef_s *item, const char **args) {
    const char *name;
    if (String_Parse(args, &name))
        Menu_FadeItemByName(item->parent, name, 1);
    return 1;
}

static int Script_Hide(itemDef_s *item, const char **args) {
    const char *name;
    if (String_Parse(args, &name))
        Menu_ShowItemByName(item->parent, name, 0);
    return 1;
}

static int Script_Show(itemDef_s *item, const char **args) {
    const char *name;
    if (String_Parse(args, &name))
        Menu_ShowItemByName(item->parent, name, 1);
    return 1;
}

static int Script_Open(itemDef_s *, const char **args) {
    const char *name;
    if (String_Parse(args, &name))
        Menus_ActivateByName(name);
    return 1;
}

static int Script_OpenGoToMenu(itemDef_s *, const char **) {
    Menus_ActivateByName(GoToMenu);
    return 1;
}

static int Script_Orbit(itemDef_s *item, const char **args) {
    const char *name;
    float x, y, cx, cy;
    int time;
    if (String_Parse(args, &name) && !COM_ParseFloat(args, &x) && !COM_ParseFloat(args, &y) &&
        !COM_ParseFloat(args, &cx) && !COM_ParseFloat(args, &cy) && Int_Parse(args, &time))
        Menu_OrbitItemByName(item->parent, name, x, y, cx, cy, time);
    return 1;
}

static void Script_PlayOn(const char **args, int channel) {
    const char *name;
    if (String_Parse(args, &name) && DC->registerSound && DC->startLocalSound)
        DC->startLocalSound(DC->registerSound(name, 0), channel);
}

static int Script_Play(itemDef_s *, const char **args) {
    Script_PlayOn(args, 0);
    return 1;
}

static int Script_PlayVoice(itemDef_s *, const char **args) {
    Script_PlayOn(args, 3);
    return 1;
}

static int Script_StopVoice(itemDef_s *, const char **) {
    if (DC->startLocalSound)
        DC->startLocalSound(DC->Assets.nullSound, 3);
    return 1;
}

static int Script_SetAsset(itemDef_s *, const char **args) {
    const char *name;
    String_Parse(args, &name);
    return 1;
}

static int Script_SetBackground(itemDef_s *item, const char **args) {
    const char *name;
    if (String_Parse(args, &name) && DC->registerShaderNoMip)
        item->window.background = DC->registerShaderNoMip(name);
    return 1;
}

static int Script_SetColor(itemDef_s *item, const char **args) {
    const char *which;
    if (!String_Parse(args, &which))
        return 1;
    float *color = nullptr;
    if (!Y_stricmp(which, "backcolor")) {
        color = item->window.backColor;
        item->window.flags |= WINDOW_BACKCOLORSET;
    } else if (!Y_stricmp(which, "forecolor")) {
        color = item->window.foreColor;
        item->window.flags |= WINDOW_FORECOLORSET;
    } else if (!Y_stricmp(which, "bordercolor")) {
        color = item->window.borderColor;
    }
    if (color)
        for (int i = 0; i < 4; i++) {
            float value;
            if (COM_ParseFloat(args, &value))
                break;
            color[i] = value;
        }
    return 1;
}

static int Script_SetCvar(itemDef_s *, const char **args) {
    const char *name, *value;
    if (String_Parse(args, &name) && String_Parse(args, &value) && DC->setCVar)
        DC->setCVar(name, Y_stricmp(value, "(NULL)") ? value : "");
    return 1;
}

static int Script_SetFocus(itemDef_s *item, const char **args) {
    const char *name;
    if (!String_Parse(args, &name))
        return 1;
    itemDef_s *focus = Menu_FindItemByName(item->parent, name);
    if (!focus || (focus->window.flags & (WINDOW_DECORATION | WINDOW_HASFOCUS)))
        return 1;
    Menu_ClearFocus(item->parent);
    focus->window.flags |= WINDOW_HASFOCUS;
    if (focus->onFocus)
        Item_RunScript(focus, focus->onFocus);
    if (DC->Assets.itemFocusSound && DC->startLocalSound)
        DC->startLocalSound(DC->Assets.itemFocusSound, 9);
    return 1;
}

static int Script_SetItemColor(itemDef_s *item, const char **args) {
    const char *name, *which;
    float color[4];
    if (String_Parse(args, &name) && String_Parse(args, &which) && !COM_ParseVec4(args, &color))
        UI_SetItemColor(item, name, which, color);
    return 1;
}

static int Script_SetItemFlag(itemDef_s *item, const char **args) {
    const char *name, *value;
    if (!String_Parse(args, &name) || !String_Parse(args, &value))
        return 1;
    if (itemDef_s *target = Menu_FindItemByName(item->parent, name))
        target->window.flags |= atoi(value);
    return 1;
}

static int Script_ShowMenu(itemDef_s *, const char **args) {
    const char *name;
    if (!String_Parse(args, &name))
        return 1;
    menuDef_t *menu = Menus_FindByName(name);
    if (!menu) {
        Com_Printf("^3WARNING: No menu was found. Could not show items.\n");
        return 1;
    }
    menu->window.flags |= WINDOW_HASFOCUS | WINDOW_VISIBLE;
    for (int i = 0; i < menu->itemCount; i++)
        menu->items[i]->cvarFlags = ITEM_CVAR_SHOW;
    return 1;
}

static int ParseRectArgs(const char **args, rectDef_t *rect) {
    return !COM_ParseFloat(args, &rect->x) && !COM_ParseFloat(args, &rect->y) && !COM_ParseFloat(args, &rect->w) &&
           !COM_ParseFloat(args, &rect->h);
}

static int Script_Transition(itemDef_s *item, const char **args) {
    const char *name = nullptr;
    rectDef_t from, to;
    int time;
    float amount;
    if (String_Parse(args, &name) && ParseRectArgs(args, &from) && ParseRectArgs(args, &to) && Int_Parse(args, &time) &&
        !COM_ParseFloat(args, &amount))
        Menu_TransitionItemByName(item->parent, name, &from, &to, time, amount);
    else
        Com_Printf("^3WARNING: Script_Transition: error parsing '%s'\n", name ? name : "");
    return 1;
}

static int Script_Transition2(itemDef_s *item, const char **args) {
    const char *name = nullptr;
    rectDef_t to;
    int time;
    float amount;
    if (String_Parse(args, &name) && ParseRectArgs(args, &to) && Int_Parse(args, &time) &&
        !COM_ParseFloat(args, &amount))
        Menu_TransitionItemByName(item->parent, name, nullptr, &to, time, amount);
    else
        Com_Printf("^3WARNING: Script_Transition2: error parsing '%s'\n", name ? name : "");
    return 1;
}

static int Script_SetItemBackground(itemDef_s *item, const char **args) {
    const char *name, *picture;
    if (!String_Parse(args, &name) || !String_Parse(args, &picture))
        return 1;
    const int count = Menu_ItemsMatchingGroup(item->parent, name);
    for (int i = 0; i < count; i++)
        if (itemDef_s *target = Menu_GetMatchingItemByNumber(item->parent, i, name))
            target->window.background = ui.R_RegisterShaderNoMip ? ui.R_RegisterShaderNoMip(picture) : 0;
    return 1;
}

static int Script_SetItemText(itemDef_s *item, const char **args) {
    const char *name, *text;
    if (String_Parse(args, &name) && String_Parse(args, &text))
        Menu_SetItemText(item->parent, name, text);
    return 1;
}

static int Script_SetItemRect(itemDef_s *item, const char **args) {
    const char *name;
    rectDef_t rect;
    if (!String_Parse(args, &name) || !ParseRectArgs(args, &rect))
        return 1;
    const int count = Menu_ItemsMatchingGroup(item->parent, name);
    for (int i = 0; i < count; i++)
        if (itemDef_s *target = Menu_GetMatchingItemByNumber(item->parent, i, name))
            target->window.rect = rect;
    return 1;
}

static int Script_Defer(itemDef_s *item, const char **args) {
    if (!DC->deferScript || !DC->deferScript(args))
        return 1;
    Y_strncpyz(uiInfo.deferredScript, *args ? *args : "", sizeof(uiInfo.deferredScript));
    // A menu's temporary item ends with its script: the rest waits on the menu.
    uiInfo.deferredScriptItem = Item_Lasting(item);
    uiInfo.deferredScriptMenu = uiInfo.deferredScriptItem ? nullptr : item->parent;
    return 0;
}

static int Script_RunDeferred(itemDef_s *, const char **) {
    if ((!uiInfo.deferredScriptItem && !uiInfo.deferredScriptMenu) || !uiInfo.deferredScript[0])
        return 1;
    // A copy: the script may defer again, which replaces the buffer.
    char script[sizeof(uiInfo.deferredScript)];
    Y_strncpyz(script, uiInfo.deferredScript, sizeof(script));
    if (uiInfo.deferredScriptItem)
        Item_RunScript(uiInfo.deferredScriptItem, script);
    else
        Menu_RunScriptOnTemporary(uiInfo.deferredScriptMenu, script, 1);
    return 1;
}

static int Script_Delay(itemDef_s *item, const char **args) {
    int time;
    if (!Int_Parse(args, &time)) {
        Com_Printf("^3WARNING: Script_Delay: error parsing\n");
        return 0;
    }
    item->window.flags |= WINDOW_SCRIPTWAITING;
    item->window.delayTime = TimeAfter(time);
    // Pooled: the running text may be a copy that is gone when the delay ends.
    item->window.delayedScript = String_Alloc(*args ? *args : "");
    return 0;
}

static int Script_Transition3(itemDef_s *item, const char **args) {
    const char *name = nullptr;
    const char *words[10];
    int ok = String_Parse(args, &name);
    for (int i = 0; ok && i < 10; i++)
        ok = String_Parse(args, &words[i]);
    if (!ok) {
        Com_Printf("^3WARNING: Script_Transition3: error parsing '%s'\n", name ? name : "");
        return 1;
    }
    float v[10];
    for (int i = 0; i < 10; i++)
        v[i] = static_cast<float>(atof(words[i]));
    Menu_Transition3ItemByName(item->parent, name, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], atoi(words[8]),
                               v[9]);
    return 1;
}

int GetCurrentFeederIndex(itemDef_s *item) {
    const int feeder = static_cast<int>(item->special);
    return feeder >= 16 && feeder <= 20 ? UI_CharacterFeederIndex(item, feeder) : -1;
}

static void Script_StepFeeder(itemDef_s *item, int step) {
    if (!DC->feederCount || !DC->feederSelection)
        return;
    const int count = DC->feederCount(item->special);
    int index = GetCurrentFeederIndex(item) + step;
    if (index >= count)
        index = 0;
    if (index < 0)
        index = count - 1;
    DC->feederSelection(item->special, index, item);
}

static int Script_IncrementFeeder(itemDef_s *item, const char **) {
    Script_StepFeeder(item, 1);
    return 1;
}

static int Script_DecrementFeeder(itemDef_s *item, const char **) {
    Script_StepFeeder(item, -1);
    return 1;
}

struct scriptCommand_t {
    const char *name;
    int (*handler)(itemDef_s *item, const char **args);
};

static const scriptCommand_t commandList[] = {
    {"activate", Script_Activate},
    {"close", Script_Close},
    {"exec", Script_Exec},
    {"fadein", Script_FadeIn},
    {"fadeout", Script_FadeOut},
    {"hide", Script_Hide},
    {"open", Script_Open},
    {"openGoToMenu", Script_OpenGoToMenu},
    {"orbit", Script_Orbit},
    {"play", Script_Play},
    {"playVoice", Script_PlayVoice},
    {"stopVoice", Script_StopVoice},
    {"setasset", Script_SetAsset},
    {"setbackground", Script_SetBackground},
    {"setcolor", Script_SetColor},
    {"setcvar", Script_SetCvar},
    {"setfocus", Script_SetFocus},
    {"setitemcolor", Script_SetItemColor},
    {"setitemflag", Script_SetItemFlag},
    {"show", Script_Show},
    {"showMenu", Script_ShowMenu},
    {"transition", Script_Transition},
    {"transition2", Script_Transition2},
    {"setitembackground", Script_SetItemBackground},
    {"setitemtext", Script_SetItemText},
    {"setitemrect", Script_SetItemRect},
    {"defer", Script_Defer},
    {"rundeferred", Script_RunDeferred},
    {"delay", Script_Delay},
    {"transition3", Script_Transition3},
    {"incrementfeeder", Script_IncrementFeeder},
    {"decrementfeeder", Script_DecrementFeeder},
};
static_assert(sizeof(commandList) / sizeof(commandList[0]) == 32);

// Runs that one script may start inside it, all levels together: menus that
// share a name and open one another multiply their runs at every level. Past
// the limit every script of the nest ends at its next command.
constexpr int MAX_NESTED_SCRIPT_RUNS = 64;
static int scriptNesting;
static int nestedRunsLeft;
// Runs and command words of scripts in one frame (one value of the display
// context's time), all nests together: the delayed scripts of many such menus
// start a nest each, and a script block holds up to 4,095 characters.
constexpr int MAX_FRAME_SCRIPT_RUNS = 4096;
static int frameRunsTime;
static int frameRunsLeft = MAX_FRAME_SCRIPT_RUNS;

static void Script_ResetFrameRuns() {
    frameRunsTime = DC ? DC->realTime : 0;
    frameRunsLeft = MAX_FRAME_SCRIPT_RUNS;
}

struct scriptNestingScope_t {
    scriptNestingScope_t() { scriptNesting++; }
    ~scriptNestingScope_t() { scriptNesting--; }
};

// The running item is the script's own while it runs and its caller's again
// once it returns: a script it starts (a menu's opening script, an item's
// focus script) runs on an item of its own, which may be a temporary that
// ends with it.
struct runningItemScope_t {
    itemDef_s *saved;
    explicit runningItemScope_t(itemDef_s *item) : saved(uiInfo.runningItemScript) { uiInfo.runningItemScript = item; }
    ~runningItemScope_t() { uiInfo.runningItemScript = saved; }
};

void Item_RunScript(itemDef_s *item, const char *script) {
    const runningItemScope_t running(item);
    if (!item || !script || !script[0] || !DC)
        return;
    if (parseDataCount >= MAX_SCRIPT_SESSION) {
        Com_Printf("^3WARNING: Item_RunScript: scripts nested too deeply, not running \"%s\"\n", script);
        return;
    }
    if (DC->realTime != frameRunsTime)
        Script_ResetFrameRuns();
    if (frameRunsLeft <= 0) {
        if (!frameRunsLeft--)
            Com_Printf("^3WARNING: Item_RunScript: more than %d script runs and commands in one frame, not running "
                       "\"%s\"\n",
                       MAX_FRAME_SCRIPT_RUNS, script);
        return;
    }
    frameRunsLeft--;
    if (!scriptNesting) {
        nestedRunsLeft = MAX_NESTED_SCRIPT_RUNS;
    } else if (nestedRunsLeft <= 0) {
        if (!nestedRunsLeft--)
            Com_Printf("^3WARNING: Item_RunScript: more than %d scripts run by one, not running \"%s\"\n",
                       MAX_NESTED_SCRIPT_RUNS, script);
        return;
    } else {
        nestedRunsLeft--;
    }
    scriptNestingScope_t nesting;
    parseSessionScope_t session;
    const char *cursor = script;
    for (;;) {
        if (nestedRunsLeft < 0 || frameRunsLeft < 0)
            return;
        const char *token = COM_ParseExt(&cursor, 0);
        if (!token[0])
            return;
        if (--frameRunsLeft < 0) {
            if (frameRunsLeft == -1)
                Com_Printf("^3WARNING: Item_RunScript: more than %d script runs and commands in one frame, stopping "
                           "\"%s\"\n",
                           MAX_FRAME_SCRIPT_RUNS, script);
            return;
        }
        const char *command = String_Alloc(token);
        if (!command)
            return;
        if (!strcmp(command, ";"))
            continue;
        const scriptCommand_t *found = nullptr;
        for (const scriptCommand_t &row : commandList)
            if (!Y_stricmp(command, row.name)) {
                found = &row;
                break;
            }
        if (found ? !found->handler(item, &cursor) : !DC->runScript || !DC->runScript(&cursor))
            return;
    }
}

// --- Item effects ---------------------------------------------------------------------

// Calls body for every item of the menu named by the name or the group.
template <typename Body>
static int Menu_ForNamedItems(menuDef_t *menu, const char *name, Body body) {
    const int count = Menu_ItemsMatchingGroup(menu, name);
    for (int i = 0; i < count; i++)
        if (itemDef_s *item = Menu_GetMatchingItemByNumber(menu, i, name))
            body(item);
    return count;
}

void Menu_ShowItemByName(menuDef_t *menu, const char *name, int show) {
    const int count = Menu_ForNamedItems(menu, name, [show](itemDef_s *item) {
        if (show) {
            item->window.flags |= WINDOW_VISIBLE;
            return;
        }
        item->window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
        if (item->window.cinematicHandle >= 0) {
            if (DC->stopCinematic)
                DC->stopCinematic(item->window.cinematicHandle);
            item->window.cinematicHandle = -1;
        }
    });
    if (!count)
        Com_Printf("^3WARNING: Menu_ShowItemByName - unable to locate any items named: \"%s\"\n", name);
}

void UI_SetItemVisible(menuDef_t *menu, const char *name, int visible) {
    Menu_ForNamedItems(menu, name, [visible](itemDef_s *item) {
        if (visible == 1)
            item->window.flags |= WINDOW_VISIBLE;
        else
            item->window.flags &= ~WINDOW_VISIBLE;
    });
}

void Menu_FadeItemByName(menuDef_t *menu, const char *name, int fadeOut) {
    Menu_ForNamedItems(menu, name, [fadeOut](itemDef_s *item) {
        item->window.flags &= ~(fadeOut ? WINDOW_FADINGIN : WINDOW_FADINGOUT);
        item->window.flags |= (fadeOut ? WINDOW_FADINGOUT : WINDOW_FADINGIN) | WINDOW_VISIBLE;
    });
}

void Menu_SetItemText(menuDef_t *menu, const char *name, const char *text) {
    if (!menu || !text)
        return;
    Menu_ForNamedItems(menu, name, [text](itemDef_s *item) {
        if (text[0] == '*') {
            item->cvar = text + 1;
            if (editFieldData_t *edit = Item_EditData(item))
                edit->minValue = edit->maxValue = edit->defaultValue = -1;
            return;
        }
        if (item->type != ITEM_TYPE_TEXTSCROLL) {
            item->text = text;
            return;
        }
        if (textScrollData_t *scroll = Item_TextScrollData(item))
            scroll->startPos = scroll->endPos = 0;
        if (item->cvar && DC->getCVarString) {
            char value[1024] = "";
            DC->getCVarString(item->cvar, value, sizeof(value));
            item->text = String_Alloc(value);
        } else {
            item->text = text;
        }
        Item_TextScroll_BuildLines(item);
    });
}

void Menu_SetItemBackground(menuDef_t *menu, const char *name, const char *picture) {
    if (!menu)
        return;
    Menu_ForNamedItems(menu, name, [picture](itemDef_s *item) {
        item->window.background = ui.R_RegisterShaderNoMip ? ui.R_RegisterShaderNoMip(picture) : 0;
    });
}

void UI_SetItemColor(itemDef_s *item, const char *name, const char *which, const float *color) {
    Menu_ForNamedItems(item->parent, name, [which, color](itemDef_s *target) {
        float *field = nullptr;
        if (!Y_stricmp(which, "backcolor")) {
            field = target->window.backColor;
        } else if (!Y_stricmp(which, "forecolor")) {
            field = target->window.foreColor;
            target->window.flags |= WINDOW_FORECOLORSET;
        } else if (!Y_stricmp(which, "bordercolor")) {
            field = target->window.borderColor;
        }
        if (field)
            memcpy(field, color, 4 * sizeof(float));
    });
}

// A transition or model transition of amount 0 or less has no steps: the
// item jumps to the target.
void Menu_TransitionItemByName(menuDef_t *menu, const char *name, const rectDef_t *from, const rectDef_t *to, int time,
                               float amount) {
    rectDef_t start = {};
    if (from)
        start = *from;
    else if (itemDef_s *first = Menu_GetMatchingItemByNumber(menu, 0, name))
        start = first->window.rect;
    Menu_ForNamedItems(menu, name, [&](itemDef_s *item) {
        windowDef_t *w = &item->window;
        w->effectTime = time;
        w->flags |= WINDOW_VISIBLE;
        if (amount > 0) {
            w->flags |= WINDOW_INTRANSITION;
            w->localRect = start;
            w->effectRect = *to;
            w->effectRate = {fabsf(to->x - start.x) / amount, fabsf(to->y - start.y) / amount,
                             fabsf(to->w - start.w) / amount, fabsf(to->h - start.h) / amount};
        } else {
            w->flags &= ~WINDOW_INTRANSITION;
            w->localRect = *to;
        }
        Item_UpdatePosition(item);
    });
}

void Menu_Transition3ItemByName(menuDef_t *menu, const char *name, float minX, float minY, float minZ, float maxX,
                                float maxY, float maxZ, float fovX, float fovY, int time, float amount) {
    Menu_ForNamedItems(menu, name, [&](itemDef_s *item) {
        modelData_t *model = Item_ModelData(item);
        if (item->type != ITEM_TYPE_MODEL || !model)
            return;
        item->window.effectTime = time;
        item->window.flags |= WINDOW_VISIBLE;
        const float mins[3] = {minX, minY, minZ}, maxs[3] = {maxX, maxY, maxZ};
        for (int i = 0; i < 3; i++) {
            model->targetMins[i] = mins[i];
            model->targetMaxs[i] = maxs[i];
        }
        model->targetFovX = fovX;
        model->targetFovY = fovY;
        if (amount <= 0) {
            item->window.flags &= ~WINDOW_MODEL_TRANSITION;
            VectorCopy(model->targetMins, model->mins);
            VectorCopy(model->targetMaxs, model->maxs);
            model->fovX = fovX;
            model->fovY = fovY;
            return;
        }
        item->window.flags |= WINDOW_MODEL_TRANSITION;
        for (int i = 0; i < 3; i++) {
            model->minsRate[i] = fabsf(model->targetMins[i] - model->mins[i]) / amount;
            model->maxsRate[i] = fabsf(model->targetMaxs[i] - model->maxs[i]) / amount;
        }
        model->fovRateX = fabsf(fovX - model->fovX) / amount;
        model->fovRateY = fabsf(fovY - model->fovY) / amount;
    });
}

void Menu_OrbitItemByName(menuDef_t *menu, const char *name, float x, float y, float cx, float cy, int time) {
    Menu_ForNamedItems(menu, name, [&](itemDef_s *item) {
        item->window.effectTime = time;
        item->window.effectRect.x = cx;
        item->window.effectRect.y = cy;
        item->window.localRect.x = x;
        item->window.localRect.y = y;
        item->window.flags |= WINDOW_ORBITING | WINDOW_VISIBLE;
        Item_UpdatePosition(item);
    });
}

// Moves value towards target by rate without passing it; true once there.
static int StepTowards(float *value, float target, float rate) {
    if (*value < target)
        *value = *value + rate < target ? *value + rate : target;
    else if (*value > target)
        *value = *value - rate > target ? *value - rate : target;
    return *value == target;
}

static void Item_TransitionStep(itemDef_s *item) {
    windowDef_t *w = &item->window;
    int done = StepTowards(&w->localRect.x, w->effectRect.x, w->effectRate.x);
    done &= StepTowards(&w->localRect.y, w->effectRect.y, w->effectRate.y);
    done &= StepTowards(&w->localRect.w, w->effectRect.w, w->effectRate.w);
    done &= StepTowards(&w->localRect.h, w->effectRect.h, w->effectRate.h);
    if (done)
        w->flags &= ~WINDOW_INTRANSITION;
    Item_UpdatePosition(item);
}

// Three degrees about the orbit's centre.
static void Item_OrbitStep(itemDef_s *item) {
    windowDef_t *w = &item->window;
    const float dx = w->localRect.x + w->localRect.w / 2 - w->effectRect.x;
    const float dy = w->localRect.y + w->localRect.h / 2 - w->effectRect.y;
    const float nx = dx * 0.9986295f - dy * 0.05233596f;
    const float ny = dx * 0.05233596f + dy * 0.9986295f;
    w->localRect.x = w->effectRect.x + nx - w->localRect.w / 2;
    w->localRect.y = w->effectRect.y + ny - w->localRect.h / 2;
    Item_UpdatePosition(item);
}

static void Item_ModelTransitionStep(itemDef_s *item) {
    modelData_t *model = Item_ModelData(item);
    if (!model)
        return;
    int done = 1;
    for (int i = 0; i < 3; i++) {
        done &= StepTowards(&model->maxs[i], model->targetMaxs[i], model->maxsRate[i]);
        done &= StepTowards(&model->mins[i], model->targetMins[i], model->minsRate[i]);
    }
    done &= StepTowards(&model->fovX, model->targetFovX, model->fovRateX);
    done &= StepTowards(&model->fovY, model->targetFovY, model->fovRateY);
    if (done)
        item->window.flags &= ~WINDOW_MODEL_TRANSITION;
}

// --- Placement ------------------------------------------------------------------------

void Item_SetScreenCoords(itemDef_s *item, float x, float y) {
    if (!item)
        return;
    if (item->window.border) {
        x += item->window.borderSize;
        y += item->window.borderSize;
    }
    item->window.rect = {item->window.localRect.x + x, item->window.localRect.y + y, item->window.localRect.w,
                         item->window.localRect.h};
    item->textRect.w = item->textRect.h = 0;
    if (textScrollData_t *scroll = item->type == ITEM_TYPE_TEXTSCROLL ? Item_TextScrollData(item) : nullptr) {
        scroll->startPos = scroll->endPos = 0;
        Item_TextScroll_BuildLines(item);
    }
}

static void Menu_Origin(const menuDef_t *menu, float *x, float *y) {
    *x = menu->window.rect.x;
    *y = menu->window.rect.y;
    if (menu->window.border) {
        *x += menu->window.borderSize;
        *y += menu->window.borderSize;
    }
}

void Menu_UpdatePosition(menuDef_t *menu) {
    if (!menu)
        return;
    float x, y;
    Menu_Origin(menu, &x, &y);
    for (int i = 0; i < menu->itemCount; i++)
        Item_SetScreenCoords(menu->items[i], x, y);
}

void Menu_PostParse(menuDef_t *menu) {
    if (!menu)
        return;
    if (menu->fullScreen)
        menu->window.rect = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    Menu_UpdatePosition(menu);
}

void Item_UpdatePosition(itemDef_s *item) {
    if (!item || !item->parent)
        return;
    float x, y;
    Menu_Origin(item->parent, &x, &y);
    Item_SetScreenCoords(item, x, y);
}

// --- Scrolling text, multi settings, models and sliders -------------------------------

static int TextWidth(const char *text, float scale, int font) {
    return DC && DC->textWidth ? DC->textWidth(text, scale, font) : 0;
}
static int TextHeight(const char *text, float scale, int font) {
    return DC && DC->textHeight ? DC->textHeight(text, scale, font) : 0;
}

// One character of a localised text: its byte length (1 or 2, never past the
// text's end) and whether a line may break after it.
static unsigned ReadTextChar(const char *p, int *advance, int *canBreak) {
    *advance = 1;
    *canBreak = 0;
    unsigned c = static_cast<unsigned char>(*p);
    if (ui.AnyLanguage_ReadCharFromString)
        c = ui.AnyLanguage_ReadCharFromString(p, advance, canBreak);
    if (*advance < 1 || *advance > 2 || (*advance == 2 && !p[1])) {
        *advance = 1;
        c = static_cast<unsigned char>(*p);
    }
    return c;
}

// Lines of a fixed text go to the string pool, which keeps each once; those
// of a cvar's text to the item's own record, where they are runs of that text
// and so always fit.
static void TextScroll_AddLine(textScrollData_t *scroll, const char *text, const char *line) {
    if (text != scroll->cvarText) {
        scroll->lines[scroll->lineCount++] = String_Alloc(line);
        return;
    }
    const int size = static_cast<int>(strlen(line)) + 1;
    char *stored = scroll->cvarLines + scroll->cvarLinesUsed;
    memcpy(stored, line, size);
    scroll->cvarLinesUsed += size;
    scroll->lines[scroll->lineCount++] = stored;
}

void Item_TextScroll_BuildLines(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll || !item->text)
        return;
    const char *text = item->text[0] == '@' ? PX_GetString(item->text + 1) : item->text;
    scroll->lineCount = 0;
    scroll->cvarLinesUsed = 0;
    memset(scroll->lines, 0, sizeof(scroll->lines));
    if (!text)
        return;
    const int width = FloatToInt(item->window.rect.w - 16 - 10);
    const int usesSpaces = ui.Language_UsesSpaces ? ui.Language_UsesSpaces() : 1;
    const char *cursor = text;
    while (*cursor && scroll->lineCount < MAX_TEXTSCROLL_LINES) {
        char line[2048];
        int length = 0;
        line[0] = 0;
        const char *breakAt = nullptr;
        int breakLength = 0;
        const char *p = cursor;
        for (;;) {
            if (!*p) {
                cursor = p;
                break;
            }
            int advance, canBreak;
            const unsigned c = ReadTextChar(p, &advance, &canBreak);
            if (c == ' ' && !length) {
                p += advance;
                cursor = p;
                continue;
            }
            if (c == '\n') {
                cursor = p + advance;
                break;
            }
            // A run that fills the line buffer is cut there.
            if (length + advance >= static_cast<int>(sizeof(line))) {
                cursor = p;
                break;
            }
            memcpy(line + length, p, advance);
            length += advance;
            line[length] = 0;
            const int wideBreak = advance == 2 && canBreak && !usesSpaces;
            if (TextWidth(line, item->textScale, item->font) >= width && !wideBreak) {
                if (breakAt) {
                    line[breakLength] = 0;
                    cursor = breakAt;
                } else if (length > advance) {
                    line[length - advance] = 0;
                    cursor = p;
                } else {
                    // A character wider than the line still takes a line of its own.
                    cursor = p + advance;
                }
                break;
            }
            p += advance;
            if (canBreak || c == ' ' || (advance == 2 && !usesSpaces)) {
                breakAt = p;
                breakLength = length;
            }
        }
        TextScroll_AddLine(scroll, text, line);
    }
}

const char *Item_Multi_Setting(itemDef_s *item) {
    multiData_t *multi = Item_MultiData(item);
    if (!multi)
        return "";
    if (multi->useStrings) {
        char value[1024] = "";
        if (item->cvar && DC->getCVarString)
            DC->getCVarString(item->cvar, value, sizeof(value));
        for (int i = 0; i < multi->count; i++)
            if (multi->stringValue[i] && !Y_stricmp(value, multi->stringValue[i]))
                return multi->displayText[i] ? multi->displayText[i] : "";
        return "";
    }
    const float value = item->cvar && DC->getCVarValue ? DC->getCVarValue(item->cvar) : static_cast<float>(item->value);
    for (int i = 0; i < multi->count; i++)
        if (multi->floatValue[i] == value)
            return multi->displayText[i] ? multi->displayText[i] : "";
    return "";
}

void Item_Model_Paint(itemDef_s *item) {
    if (!Item_ModelData(item) || !DC->renderScene || !DC->clearScene || !DC->addRefEntityToScene)
        return;
    refdef_t view;
    memset(&view, 0, sizeof(view));
    const rectDef_t &r = item->window.rect;
    view.x = FloatToInt((r.x + 1) * DC->xscale);
    view.y = FloatToInt((r.y + 1) * DC->yscale);
    view.width = FloatToInt((r.w - 2) * DC->xscale);
    view.height = FloatToInt((r.h - 2) * DC->yscale);
    view.fov_x = view.fov_y = 45;
    view.viewaxis[0][0] = view.viewaxis[1][1] = view.viewaxis[2][2] = 1;
    view.time = DC->realTime;
    view.rdflags = RDF_NOWORLDMODEL;

    vec3_t mins = {}, maxs = {};
    refEntity_t entity;
    memset(&entity, 0, sizeof(entity));
    // A skeletal model (a character preview, a saber hilt) draws its instance,
    // framed by the bounds its menu gives it; the instance has none of its own.
    const modelData_t *model = Item_ModelData(item);
    if (item->modelInstance && (item->modelFlags & 1)) {
        VectorCopy(model->mins, mins);
        VectorCopy(model->maxs, maxs);
        entity.krael2 = reinterpret_cast<CKrael2Info_v *>(&item->modelInstance);
    } else if (DC->modelBounds) {
        DC->modelBounds(item->asset, mins, maxs);
    }
    entity.origin[2] = -0.5f * (mins[2] + maxs[2]);
    entity.origin[1] = 0.5f * (mins[1] + maxs[1]);
    entity.origin[0] = (0.5f * (maxs[2] - mins[2])) / 0.268f;
    VectorCopy(entity.origin, entity.oldorigin);
    const vec3_t angles = {0, DC->realTime / 20.0f, 0};
    vec3_t right;
    AngleVectors(angles, entity.axis[0], right, entity.axis[2]);
    VectorNegate(right, entity.axis[1]);
    entity.hModel = item->asset;
    entity.renderfx = RF_NOSHADOW | RF_LIGHTING_ORIGIN;
    VectorCopy(view.vieworg, entity.lightingOrigin);
    DC->clearScene();
    DC->addRefEntityToScene(&entity);
    DC->renderScene(&view);
}

static float Item_Slider_BarStart(const itemDef_s *item) {
    return item->text ? item->textRect.x + item->textRect.w + 8 : item->window.rect.x;
}

static float Slider_ValueAt(const editFieldData_t *edit, float x, float x0) {
    return edit->minValue + (x - x0) / 128 * (edit->maxValue - edit->minValue);
}

void Scroll_Slider_ThumbFunc(scrollInfo_t *data) {
    itemDef_s *item = data->item;
    editFieldData_t *edit = Item_EditData(item);
    if (!edit || !item->cvar || !DC->setCVar)
        return;
    const float x0 = Item_Slider_BarStart(item);
    float x = static_cast<float>(DC->cursorX);
    if (x < x0)
        x = x0;
    if (x > x0 + 128)
        x = x0 + 128;
    DC->setCVar(item->cvar, va("%f", Slider_ValueAt(edit, x, x0)));
}

static int PointInRect(float x, float y, const rectDef_t &r) {
    return x > r.x && x < r.x + r.w && y > r.y && y < r.y + r.h;
}

// A click just left of the bar's start sets the value, clamped to the range.
int Item_Slider_HandleKey(itemDef_s *item, int key, int down) {
    if (!(item->window.flags & WINDOW_HASFOCUS) || !item->cvar ||
        !PointInRect(static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY), item->window.rect))
        return 0;
    if (key != MK_ENTER && key != MK_MOUSE1 && key != MK_MOUSE2 && key != MK_MOUSE3)
        return 0;
    editFieldData_t *edit = Item_EditData(item);
    const float x0 = Item_Slider_BarStart(item);
    const float x = static_cast<float>(DC->cursorX);
    if (!edit || !(x > x0 - 6 && x < x0 + 128))
        return 0;
    float value = Slider_ValueAt(edit, x, x0);
    const float low = edit->minValue < edit->maxValue ? edit->minValue : edit->maxValue;
    const float high = edit->minValue < edit->maxValue ? edit->maxValue : edit->minValue;
    value = value < low ? low : value > high ? high : value;
    if (DC->setCVar)
        DC->setCVar(item->cvar, va("%f", value));
    return 1;
}

// --- Painting: colours and windows ----------------------------------------------------

// The smallest scale the binding and description texts shrink to.
constexpr float MIN_TEXT_SCALE = 0.05f;

char g_nameBind[96];

static const float colorWhite[4] = {1, 1, 1, 1};

void LerpColor(const float *a, const float *b, float *c, float t) {
    for (int i = 0; i < 4; i++) {
        c[i] = a[i] + t * (b[i] - a[i]);
        c[i] = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
    }
}

// The focus pulse between the menu's focus colour and a low colour (0.8
// times it unless given).
static void Item_Pulse(const itemDef_s *item, const float *low, float *color) {
    static const float noFocus[4] = {1, 1, 1, 1};
    const float *focus = item->parent ? item->parent->focusColor : noFocus;
    float lowColor[4];
    for (int i = 0; i < 4; i++)
        lowColor[i] = low ? low[i] : 0.8f * focus[i];
    const float t = 0.5f + 0.5f * sinf(static_cast<float>(DC->realTime / 75));
    LerpColor(focus, lowColor, color, t);
}

static void Fade(int *flags, float *alpha, float clamp, int *nextTime, int cycle, int clearFlags, float amount) {
    if (!(*flags & (WINDOW_FADINGOUT | WINDOW_FADINGIN)) || DC->realTime <= *nextTime)
        return;
    *nextTime = TimeAfter(cycle);
    if (*flags & WINDOW_FADINGOUT) {
        *alpha -= amount;
        if (clearFlags && *alpha <= 0)
            *flags &= ~(WINDOW_FADINGOUT | WINDOW_VISIBLE);
    } else if (*alpha + amount < clamp) {
        *alpha += amount;
    } else {
        *alpha = clamp;
        if (clearFlags)
            *flags &= ~WINDOW_FADINGIN;
    }
}

static void Item_FadeStep(itemDef_s *item) {
    if (item->parent)
        Fade(&item->window.flags, &item->window.foreColor[3], item->parent->fadeClamp, &item->window.nextEffectTime,
             item->parent->fadeCycle, 1, item->parent->fadeAmount);
}

static int Item_IsDisabled(itemDef_s *item) {
    return item->enableCvar && item->enableCvar[0] && item->cvarTest && item->cvarTest[0] &&
           (item->cvarFlags & (ITEM_CVAR_ENABLE | ITEM_CVAR_DISABLE)) &&
           !Item_EnableShowViaCvar(item, ITEM_CVAR_ENABLE);
}

void Item_TextColor(itemDef_s *item, float *color) {
    Item_FadeStep(item);
    if (!(item->window.flags & WINDOW_HASFOCUS) ||
        (item->type == ITEM_TYPE_TEXT && (item->window.flags & WINDOW_AUTOWRAPPED)))
        memcpy(color, item->window.foreColor, 4 * sizeof(float));
    else
        Item_Pulse(item, nullptr, color);
    if (item->parent && Item_IsDisabled(item))
        memcpy(color, item->parent->disableColor, 4 * sizeof(float));
    if (item->window.flags & WINDOW_INACTIVE) {
        color[0] = color[1] = color[2] = 0.5f;
        color[3] = 1;
    }
}

static int ListContains(const char *list, const char *target) {
    const char *cursor = list;
    for (;;) {
        const char *token = COM_ParseExt(&cursor, 1);
        if (!token[0]) {
            if (!cursor)
                return 0;
            continue;
        }
        if (strcmp(token, ";") && !Y_stricmp(token, target))
            return 1;
    }
}

int Item_EnableShowViaCvar(itemDef_s *item, int test) {
    if (!item || !item->enableCvar || !item->enableCvar[0] || !item->cvarTest || !item->cvarTest[0] ||
        !DC->getCVarString)
        return 1;
    char value[1024] = "";
    DC->getCVarString(item->cvarTest, value, sizeof(value));
    // The readers need a session; at the depth limit the innermost one serves.
    const int ownSession = parseDataCount < MAX_PARSE_SESSIONS - 1;
    if (ownSession)
        COM_BeginParseSession();
    int found;
    if (item->cvarFlags & ITEM_CVAR_SUBSTRING) {
        const char *cursor = item->enableCvar;
        char target[MAX_TOKEN_CHARS];
        Y_strncpyz(target, COM_ParseExt(&cursor, 1), sizeof(target));
        found = target[0] && ListContains(value, target);
    } else {
        found = ListContains(item->enableCvar, value);
    }
    if (ownSession)
        COM_EndParseSession();
    return (test & item->cvarFlags) ? found : !found;
}

static void GradientBar_Paint(const rectDef_t &rect, const float *color) {
    DC->setColor(color);
    DC->drawHandlePic(rect.x, rect.y, rect.w, rect.h, DC->Assets.gradientBar);
    DC->setColor(nullptr);
}

static void Window_Paint(windowDef_t *w, float fadeAmount, float fadeClamp, int fadeCycle) {
    if (!w)
        return;
    if (uis.debugMode)
        DC->drawRect(w->rect.x, w->rect.y, w->rect.w, w->rect.h, 1, colorWhite);
    if (w->style == WINDOW_STYLE_EMPTY && !w->border)
        return;
    rectDef_t fill = w->rect;
    if (w->border) {
        fill.x += w->borderSize;
        fill.y += w->borderSize;
        fill.w -= w->borderSize + 1;
        fill.h -= w->borderSize + 1;
    }
    if (w->style == WINDOW_STYLE_FILLED) {
        if (w->background) {
            Fade(&w->flags, &w->backColor[3], fadeClamp, &w->nextEffectTime, fadeCycle, 1, fadeAmount);
            DC->setColor(w->backColor);
            DC->drawHandlePic(fill.x, fill.y, fill.w, fill.h, w->background);
            DC->setColor(nullptr);
        } else {
            DC->fillRect(fill.x, fill.y, fill.w, fill.h, w->backColor);
        }
    } else if (w->style == WINDOW_STYLE_GRADIENT) {
        GradientBar_Paint(fill, w->backColor);
    } else if (w->style == WINDOW_STYLE_SHADER) {
        if (w->flags & WINDOW_CHARACTER_COLOR) {
            const float color[4] = {DC->getCVarValue("ui_char_color_red") / 255.0f,
                                    DC->getCVarValue("ui_char_color_green") / 255.0f,
                                    DC->getCVarValue("ui_char_color_blue") / 255.0f, 1};
            if (ui.R_SetColor)
                ui.R_SetColor(color);
        } else if (w->flags & WINDOW_FORECOLORSET) {
            DC->setColor(w->foreColor);
        }
        DC->drawHandlePic(fill.x, fill.y, fill.w, fill.h, w->background);
        DC->setColor(nullptr);
    }
    const rectDef_t &r = w->rect;
    if (w->border == 1) {
        static const float teamRed[4] = {1, 0.5f, 0.5f, 1};
        DC->drawRect(r.x, r.y, r.w, r.h, w->borderSize, w->style == WINDOW_STYLE_TEAMCOLOR ? teamRed : w->borderColor);
    } else if (w->border == 2) {
        DC->setColor(w->borderColor);
        DC->drawTopBottom(r.x, r.y, r.w, r.h, w->borderSize);
    } else if (w->border == 3) {
        DC->setColor(w->borderColor);
        DC->drawSides(r.x, r.y, r.w, r.h, w->borderSize);
    } else if (w->border == 4) {
        GradientBar_Paint({r.x, r.y, r.w, w->borderSize}, w->borderColor);
        GradientBar_Paint({r.x, r.y + r.h - 1, r.w, w->borderSize}, w->borderColor);
    }
}

// --- Painting: texts ------------------------------------------------------------------

static int LanguageStamp() {
    const cvar_t *language = Cvar_FindVar("sp_language");
    return language ? language->modificationCount : 0;
}

static void Item_SetTextExtents(itemDef_s *item, int *width, int *height, const char *text) {
    const char *textPtr = text ? text : item->text;
    if (!textPtr)
        return;
    *width = FloatToInt(item->textRect.w);
    *height = FloatToInt(item->textRect.h);
    const int stamp = LanguageStamp();
    if (item->textRect.w && !(item->type == ITEM_TYPE_OWNERDRAW && item->textAlign == ITEM_ALIGN_CENTER) &&
        !(item->text && item->text[0] && item->asset != stamp))
        return;
    int alignWidth = TextWidth(textPtr, item->textScale, item->font);
    if (item->type == ITEM_TYPE_OWNERDRAW &&
        (item->textAlign == ITEM_ALIGN_CENTER || item->textAlign == ITEM_ALIGN_RIGHT)) {
        if (DC->ownerDrawWidth)
            alignWidth += DC->ownerDrawWidth(item->window.ownerDraw, item->textScale);
    } else if (item->type == ITEM_TYPE_EDITFIELD && item->textAlign == ITEM_ALIGN_CENTER && item->cvar) {
        char value[256] = "";
        DC->getCVarString(item->cvar, value, sizeof(value));
        alignWidth += TextWidth(value, item->textScale, item->font);
    }
    *width = TextWidth(textPtr, item->textScale, item->font);
    *height = TextHeight(textPtr, item->textScale, item->font);
    item->textRect.w = static_cast<float>(*width);
    item->textRect.h = static_cast<float>(*height);
    float x = item->textAlignX, y = item->textAlignY;
    if (item->textAlign == ITEM_ALIGN_RIGHT)
        x -= alignWidth;
    else if (item->textAlign == ITEM_ALIGN_CENTER)
        x -= alignWidth / 2;
    if (item->window.border) {
        x += item->window.borderSize;
        y += item->window.borderSize;
    }
    item->textRect.x = item->window.rect.x + x;
    item->textRect.y = item->window.rect.y + y;
    if (textPtr[0] == '@')
        item->asset = stamp;
}

// The item's text, or its cvar's value copied into buffer; null for neither.
static const char *Item_DisplayText(itemDef_s *item, char *buffer, int size) {
    if (item->text)
        return item->text;
    if (!item->cvar)
        return nullptr;
    buffer[0] = 0;
    DC->getCVarString(item->cvar, buffer, size);
    return buffer;
}

static const char *Localised(const char *text) {
    if (text[0] != '@')
        return text;
    const char *localised = PX_GetString(text + 1);
    return localised ? localised : "";
}

static void Item_Text_Wrapped_Paint(itemDef_s *item) {
    char value[1024];
    const char *text = Item_DisplayText(item, value, sizeof(value));
    if (!text)
        return;
    text = Localised(text);
    if (!text[0])
        return;
    float color[4];
    Item_TextColor(item, color);
    int width = 0, height = 0;
    Item_SetTextExtents(item, &width, &height, text);
    float y = item->textRect.y;
    const char *start = text;
    for (const char *p = strchr(start, '\r'); p; p = strchr(start, '\r')) {
        char piece[1024];
        const int length = static_cast<int>(p - start) < 1023 ? static_cast<int>(p - start) : 1023;
        memcpy(piece, start, length);
        piece[length] = 0;
        DC->drawText(item->textRect.x, y, item->textScale, color, piece, 0, item->textStyle, item->font);
        y += height + 5;
        start = p + 1;
    }
    DC->drawText(item->textRect.x, y, item->textScale, color, start, 0, item->textStyle, item->font);
}

static void Item_Text_AutoWrapped_Paint(itemDef_s *item) {
    char value[1024];
    const char *text = Item_DisplayText(item, value, sizeof(value));
    if (!text)
        return;
    text = Localised(text);
    if (!text[0])
        return;
    float color[4];
    Item_TextColor(item, color);
    const rectDef_t &rect = item->window.rect;
    if (!item->value && rect.w > 0)
        item->value = FloatToInt(TextWidth(text, item->textScale, item->font) / rect.w + 0.5f);
    const float h = static_cast<float>(TextHeight(text, item->textScale, item->font));
    item->special = 0;
    float y = item->textAlignY;
    int n = 1;
    char line[1024];
    int length = 0;
    line[0] = 0;
    int breakLength = -1, breakWidth = 0;
    const char *nextLine = text;
    for (const char *p = text;;) {
        const char c = *p;
        const int width = TextWidth(line, item->textScale, 0);
        if (c == '\t' || c == '\n' || c == ' ' || !c) {
            breakLength = length;
            nextLine = c ? p + 1 : p;
            breakWidth = width;
        }
        const int full = length >= static_cast<int>(sizeof(line)) - 4;
        if ((breakLength > 0 && width >= rect.w - item->textAlignX) || c == '\n' || !c || full) {
            if (full && breakLength <= 0) {
                // A run without a break point that fills the line is cut here.
                breakLength = length;
                nextLine = p;
                breakWidth = width;
            }
            const int shown = item->cursorPos < n;
            if (shown && length) {
                float x = item->textAlignX;
                if (item->textAlign == ITEM_ALIGN_RIGHT)
                    x -= breakWidth;
                else if (item->textAlign == ITEM_ALIGN_CENTER)
                    x -= breakWidth / 2;
                float drawY = y;
                if (item->window.border) {
                    x += item->window.borderSize;
                    drawY += item->window.borderSize;
                }
                x += rect.x;
                drawY += rect.y;
                line[breakLength] = 0;
                item->textRect.x = x;
                item->textRect.y = drawY;
                if (*nextLine && rect.h - h < y + h + 4) {
                    item->special = 1;
                    Y_strcat(line, sizeof(line), "...");
                }
                DC->drawText(x, drawY, item->textScale, color, line, 0, item->textStyle, item->font);
            }
            if (shown) {
                y += h + 4;
                if (y > rect.h - h)
                    break;
            }
            if (!c || !*nextLine)
                break;
            Y_strncpyz(line, shown ? "" : "...", sizeof(line));
            length = static_cast<int>(strlen(line));
            breakLength = -1;
            n++;
            p = nextLine;
            line[length++] = *p++;
            line[length] = 0;
            continue;
        }
        line[length++] = c;
        line[length] = 0;
        p++;
    }
    item->textRect = rect;
}

static void Item_Text_Paint(itemDef_s *item) {
    if (item->window.flags & WINDOW_WRAPPED) {
        Item_Text_Wrapped_Paint(item);
        return;
    }
    if (item->window.flags & WINDOW_AUTOWRAPPED) {
        Item_Text_AutoWrapped_Paint(item);
        return;
    }
    char value[1024];
    const char *text = Item_DisplayText(item, value, sizeof(value));
    if (!text)
        return;
    if (text[0] == '@') {
        text = VT2SP_GetStringTextString(text + 1);
        if (!text)
            text = "";
    }
    int width = 0, height = 0;
    Item_SetTextExtents(item, &width, &height, text);
    float color[4];
    Item_TextColor(item, color);
    if (text[0])
        DC->drawText(item->textRect.x, item->textRect.y, item->textScale, color, text, 0, item->textStyle, item->font);
    if (item->text2)
        DC->drawText(item->textRect.x + item->text2AlignX, item->textRect.y + item->text2AlignY, item->textScale, color,
                     Localised(item->text2), 0, item->textStyle, item->font);
}

static void Item_FocusOrForeColor(itemDef_s *item, float *color) {
    if (item->window.flags & WINDOW_HASFOCUS)
        Item_Pulse(item, nullptr, color);
    else
        memcpy(color, item->window.foreColor, 4 * sizeof(float));
}

// Keeps an edit field's cursor within its text and the paint offset within
// 0 ... cursor.
static void TextField_Clamp(itemDef_s *item, editFieldData_t *edit, int length) {
    item->cursorPos = item->cursorPos < 0 ? 0 : item->cursorPos > length ? length : item->cursorPos;
    if (edit)
        edit->paintOffset = edit->paintOffset < 0                 ? 0
                            : edit->paintOffset > item->cursorPos ? item->cursorPos
                                                                  : edit->paintOffset;
}

static void Item_TextField_Paint(itemDef_s *item) {
    Item_Text_Paint(item);
    char buffer[1024] = "";
    if (item->cvar)
        DC->getCVarString(item->cvar, buffer, sizeof(buffer));
    float color[4];
    Item_FocusOrForeColor(item, color);
    editFieldData_t *edit = Item_EditData(item);
    const int length = static_cast<int>(strlen(buffer));
    const int editing = (item->window.flags & WINDOW_HASFOCUS) && g_editingField;
    if (editing)
        TextField_Clamp(item, edit, length);
    const int offset = edit ? edit->paintOffset : 0;
    if (offset < 0 || offset > length)
        return;
    const float x = item->textRect.x + item->textRect.w + 8, y = item->textRect.y;
    const int limit = FloatToInt(item->window.rect.w);
    if (editing && DC->drawTextWithCursor)
        DC->drawTextWithCursor(x, y, item->textScale, color, buffer + offset, item->cursorPos - offset,
                               DC->getOverstrikeMode && DC->getOverstrikeMode() ? '_' : '|', limit, item->textStyle,
                               item->font);
    else
        DC->drawText(x, y, item->textScale, color, buffer + offset, limit, item->textStyle, item->font);
}

const char *BindingFromName(const char *command) {
    const int id = BindingIDFromName(command);
    if (id < 0 || g_bindKeys[id][0] == -1) {
        Y_strncpyz(g_nameBind, "???", sizeof(g_nameBind));
        return g_nameBind;
    }
    char first[32] = "", second[32] = "", orWord[32] = "";
    DC->keynumToStringBuf(g_bindKeys[id][0], first, sizeof(first));
    if (g_bindKeys[id][1] == -1) {
        Y_strncpyz(g_nameBind, first, sizeof(g_nameBind));
        return g_nameBind;
    }
    DC->keynumToStringBuf(g_bindKeys[id][1], second, sizeof(second));
    const char *word = VT2SP_GetStringTextString("MENUS3_KEYBIND_OR");
    Y_strncpyz(orWord, word ? word : "", sizeof(orWord));
    Com_sprintf(g_nameBind, sizeof(g_nameBind), "%s %s %s", first, orWord, second);
    return g_nameBind;
}

static void Item_Bind_Paint(itemDef_s *item) {
    editFieldData_t *edit = Item_EditData(item);
    const int limit = edit ? edit->maxPaintChars : 0;
    float color[4];
    if (item->window.flags & WINDOW_HASFOCUS) {
        static const float bindLow[4] = {0.8f, 0, 0, 0.8f};
        Item_Pulse(item, g_bindItem == item ? bindLow : nullptr, color);
    } else {
        Item_TextColor(item, color);
    }
    if (!item->text) {
        const float value = item->cvar ? DC->getCVarValue(item->cvar) : 0;
        DC->drawText(item->textRect.x, item->textRect.y, item->textScale, color, value ? "FIXME 1" : "FIXME 0", limit,
                     item->textStyle, item->font);
        return;
    }
    Item_Text_Paint(item);
    BindingFromName(item->cvar);
    const float x = static_cast<float>(FloatToInt(item->textRect.x + item->textRect.w + 8));
    // A binding text that starts beyond the screen's edge is not drawn; one
    // that passes it shrinks, but not below the smallest scale.
    if (x >= SCREEN_WIDTH)
        return;
    float scale = item->textScale;
    while (x + TextWidth(g_nameBind, scale, 0) >= SCREEN_WIDTH && scale - 0.05f >= MIN_TEXT_SCALE)
        scale -= 0.05f;
    const float y = item->textRect.y + TextHeight(g_nameBind, item->textScale, 0) - TextHeight(g_nameBind, scale, 0);
    DC->drawText(x, y, scale, color, g_nameBind, limit, item->textStyle, item->font);
}

static void Item_Description_Paint(itemDef_s *item) {
    menuDef_t *parent = item->parent;
    if (!parent || !(item->window.flags & WINDOW_MOUSEOVER) || !item->descText || g_waitingForKey)
        return;
    if ((item->cvarFlags & (ITEM_CVAR_ENABLE | ITEM_CVAR_DISABLE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_ENABLE))
        return;
    const char *text = Localised(item->descText);
    const float startScale = parent->descScale ? parent->descScale : 1.0f;
    float scale = startScale;
    const int width = TextWidth(text, scale, 4);
    float x = static_cast<float>(parent->descX);
    if (parent->descAlignment == ITEM_ALIGN_RIGHT)
        x -= width;
    else if (parent->descAlignment == ITEM_ALIGN_CENTER) {
        x -= width / 2;
        // Shrinks until the text ends left of the limit, but a text that
        // starts beyond it is not drawn.
        if (x >= 636)
            return;
        for (;;) {
            const int w = TextWidth(text, scale, 4);
            x = static_cast<float>(parent->descX - w / 2);
            if (w + x <= 636 || scale - 0.001f < MIN_TEXT_SCALE)
                break;
            scale -= 0.001f;
        }
    }
    float yShift = 0;
    if (scale != startScale)
        yShift = static_cast<float>(TextHeight(text, startScale, 0) - TextHeight(text, scale, 0));
    DC->drawText(x, parent->descY + yShift, scale, parent->descColor, text, 0, parent->descTextStyle, 4);
    float color[4];
    Item_TextColor(item, color);
}

// --- Painting: controls ---------------------------------------------------------------

static void Item_OwnerDraw_Paint(itemDef_s *item) {
    if (!DC->ownerDrawItem)
        return;
    Item_FadeStep(item);
    float color[4];
    memcpy(color, item->window.foreColor, sizeof(color));
    if (item->numColors && DC->getValue) {
        const float value = DC->getValue(item->window.ownerDraw);
        for (int i = 0; i < item->numColors && i < MAX_COLOR_RANGES; i++)
            if (value >= item->colorRanges[i].low && value <= item->colorRanges[i].high) {
                memcpy(color, item->colorRanges[i].color, sizeof(color));
                break;
            }
    }
    if (item->window.flags & WINDOW_HASFOCUS) {
        Item_Pulse(item, nullptr, color);
    } else if (item->textStyle == 1 && !((DC->realTime / 600) & 1)) {
        float low[4];
        for (int i = 0; i < 4; i++)
            low[i] = 0.8f * item->window.foreColor[i];
        LerpColor(item->window.foreColor, low, color, 0.5f + 0.5f * sinf(static_cast<float>(DC->realTime / 75)));
    }
    if (item->parent && Item_IsDisabled(item))
        memcpy(color, item->parent->disableColor, sizeof(color));
    const rectDef_t &r = item->window.rect;
    if (item->text) {
        Item_Text_Paint(item);
        DC->ownerDrawItem(item->textRect.x + item->textRect.w + 8, r.y, r.w, r.h, 0, item->textAlignY,
                          item->window.ownerDraw, item->window.ownerDrawFlags, item->align, item->special,
                          item->textScale, color, item->window.background, item->textStyle, item->font);
    } else {
        DC->ownerDrawItem(r.x, r.y, r.w, r.h, item->textAlignX, item->textAlignY, item->window.ownerDraw,
                          item->window.ownerDrawFlags, item->align, item->special, item->textScale, color,
                          item->window.background, item->textStyle, item->font);
    }
}

// Draws an answer after the item's label, or in its place without one.
static void Item_DrawValueText(itemDef_s *item, const char *text, const float *color, float xWithoutLabel) {
    if (item->text) {
        Item_Text_Paint(item);
        DC->drawText(item->textRect.x + item->textRect.w + 8, item->textRect.y, item->textScale, color, text, 0,
                     item->textStyle, item->font);
    } else {
        DC->drawText(xWithoutLabel, item->textRect.y, item->textScale, color, text, 0, item->textStyle, item->font);
    }
}

static void Item_YesNo_Paint(itemDef_s *item) {
    const float value = item->cvar ? DC->getCVarValue(item->cvar) : 0;
    float color[4];
    Item_FocusOrForeColor(item, color);
    const int yes = (value != 0) != (item->invertYesNo != 0);
    const char *text = VT2SP_GetStringTextString(yes ? "MENUS0_YES" : "MENUS0_NO");
    Item_DrawValueText(item, text ? text : "", color, item->textRect.x);
}

static void Item_Multi_Paint(itemDef_s *item) {
    float color[4];
    Item_FocusOrForeColor(item, color);
    Item_DrawValueText(item, Localised(Item_Multi_Setting(item)), color, item->textRect.x + item->xOffset);
}

float Item_Slider_ThumbPosition(itemDef_s *item) {
    const float x0 = Item_Slider_BarStart(item);
    editFieldData_t *edit = Item_EditData(item);
    if (!edit || !item->cvar)
        return x0;
    // An empty range puts the thumb at the start.
    if (edit->maxValue <= edit->minValue)
        return x0;
    float value = DC->getCVarValue(item->cvar);
    value = value < edit->minValue ? edit->minValue : value > edit->maxValue ? edit->maxValue : value;
    return x0 + (value - edit->minValue) / (edit->maxValue - edit->minValue) * 128;
}

static void Item_Slider_Paint(itemDef_s *item) {
    float color[4];
    Item_FocusOrForeColor(item, color);
    if (item->text)
        Item_Text_Paint(item);
    DC->setColor(color);
    const float x0 = Item_Slider_BarStart(item);
    DC->drawHandlePic(x0, item->window.rect.y + 2, 128, 16, DC->Assets.sliderBar);
    DC->drawHandlePic(Item_Slider_ThumbPosition(item) - 6, item->window.rect.y + 2, 12, 16, DC->Assets.sliderThumb);
}

static int FeederCount(const itemDef_s *item) {
    const int count = DC->feederCount ? DC->feederCount(item->special) : 0;
    return count > 0 ? count : 0;
}

// A list whose elements have no size in the scrolling direction does not scroll.
int Item_ListBox_MaxScroll(itemDef_s *item) {
    listBoxData_t *list = Item_ListData(item);
    if (!list)
        return 0;
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    const float element = horizontal ? list->elementWidth : list->elementHeight;
    if (element <= 0)
        return 0;
    const float size = horizontal ? item->window.rect.w : item->window.rect.h;
    const int max = FloatToInt(FeederCount(item) - size / element + 1);
    return max < 0 ? 0 : max;
}

int Item_ListBox_ThumbPosition(itemDef_s *item) {
    listBoxData_t *list = Item_ListData(item);
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    const float size = horizontal ? item->window.rect.w : item->window.rect.h;
    const float start = horizontal ? item->window.rect.x : item->window.rect.y;
    const int max = Item_ListBox_MaxScroll(item);
    const float step = max > 0 ? (size - 32 - 2 - 16) / max : 0;
    return FloatToInt(start + 1 + 16 + (list ? list->startPos : 0) * step);
}

static int Item_ListBox_ThumbDrawPosition(itemDef_s *item) {
    if (itemCapture == item) {
        const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
        const float size = horizontal ? item->window.rect.w : item->window.rect.h;
        const float start = horizontal ? item->window.rect.x : item->window.rect.y;
        const int cursor = horizontal ? DC->cursorX : DC->cursorY;
        if (cursor >= FloatToInt(start + 17) && cursor <= FloatToInt(start + size - 33))
            return cursor - 8;
    }
    return Item_ListBox_ThumbPosition(item);
}

static void ListBox_CursorOutline(const itemDef_s *item, const listBoxData_t *list, float x, float y) {
    DC->drawRect(x, y, list->elementWidth - 1, list->elementHeight - 1, item->window.borderSize,
                 item->window.borderColor);
}

static void Item_ListBox_Paint(itemDef_s *item) {
    listBoxData_t *list = Item_ListData(item);
    if (!list)
        return;
    const rectDef_t &r = item->window.rect;
    const int count = FeederCount(item);
    if (list->startPos > count - 1 || list->startPos < 0)
        list->startPos = 0;
    if (item->cursorPos > count - 1 || item->cursorPos < 0)
        item->cursorPos = 0;
    if (item->window.flags & WINDOW_HORIZONTAL_SCROLL) {
        if (!list->scrollHidden) {
            if (Item_ListBox_MaxScroll(item) < 1) {
                if (list->startPos > 0)
                    list->startPos = 0;
            } else {
                const float y = r.y + r.h - 17;
                DC->drawHandlePic(r.x + 1, y, 16, 16, DC->Assets.scrollBarArrowLeft);
                DC->drawHandlePic(r.x + 16, y, r.w - 31, 16, DC->Assets.scrollBar);
                DC->drawHandlePic(r.x + r.w - 17, y, 16, 16, DC->Assets.scrollBarArrowRight);
                float thumb = static_cast<float>(Item_ListBox_ThumbDrawPosition(item));
                if (thumb > r.x + r.w - 34)
                    thumb = r.x + r.w - 34;
                DC->drawHandlePic(thumb, y, 16, 16, DC->Assets.scrollBarThumb);
            }
        }
        list->endPos = list->startPos;
        if (list->elementType != 1 || list->elementWidth <= 0)
            return;
        float x = r.x + 1;
        const float y = r.y + 1;
        float remaining = r.w - 2;
        for (int i = list->startPos; i < count; i++) {
            if (DC->feederItemImage) {
                const qhandle_t image = DC->feederItemImage(item->special, i);
                if (image) {
                    if (item->window.flags & WINDOW_CHARACTER_COLOR) {
                        const float color[4] = {DC->getCVarValue("ui_char_color_red") / 255.0f,
                                                DC->getCVarValue("ui_char_color_green") / 255.0f,
                                                DC->getCVarValue("ui_char_color_blue") / 255.0f, 1};
                        if (ui.R_SetColor)
                            ui.R_SetColor(color);
                    }
                    DC->drawHandlePic(x + 1, y + 1, list->elementWidth - 2, list->elementHeight - 2, image);
                }
            }
            if (i == item->cursorPos)
                ListBox_CursorOutline(item, list, x, y);
            remaining -= list->elementWidth;
            if (remaining < list->elementWidth) {
                list->drawPadding = FloatToInt(remaining);
                return;
            }
            x += list->elementWidth;
            list->endPos++;
        }
        return;
    }
    if (!list->scrollHidden) {
        const float x = r.x + r.w - 17;
        DC->drawHandlePic(x, r.y + 1, 16, 16, DC->Assets.scrollBarArrowUp);
        DC->drawHandlePic(x, r.y + 16, 16, r.h - 31, DC->Assets.scrollBar);
        DC->drawHandlePic(x, r.y + r.h - 17, 16, 16, DC->Assets.scrollBarArrowDown);
        float thumb = static_cast<float>(Item_ListBox_ThumbDrawPosition(item));
        if (thumb > r.y + r.h - 34)
            thumb = r.y + r.h - 34;
        DC->drawHandlePic(x, thumb, 16, 16, DC->Assets.scrollBarThumb);
    }
    list->endPos = list->startPos;
    float remaining = r.h - 2;
    const float x = r.x + 1;
    if (list->elementHeight <= 0)
        return;
    if (list->elementType == 1) {
        float y = r.y + 1;
        for (int i = list->startPos; i < count; i++) {
            const qhandle_t image = DC->feederItemImage ? DC->feederItemImage(item->special, i) : 0;
            if (image)
                DC->drawHandlePic(x + 1, y + 1, list->elementWidth - 2, list->elementHeight - 2, image);
            if (i == item->cursorPos)
                ListBox_CursorOutline(item, list, x, y);
            remaining -= list->elementHeight;
            list->endPos++;
            if (remaining < list->elementHeight) {
                list->drawPadding = FloatToInt(list->elementHeight - remaining);
                return;
            }
            y += list->elementHeight;
        }
        return;
    }
    for (int i = list->startPos, k = 0; i < count; i++, k++) {
        const float y = r.y + 1 + (k - 1) * list->elementHeight;
        const float *rowColor =
            i == item->cursorPos && item->parent ? item->parent->focusColor : item->window.foreColor;
        if (list->numColumns > 0 && DC->feederItemText) {
            for (int j = 0; j < list->numColumns && j < MAX_LB_COLUMNS; j++) {
                const columnInfo_t &column = list->columns[j];
                qhandle_t image = -1;
                const char *text = DC->feederItemText(item->special, i, j, &image);
                if (image >= 0) {
                    DC->drawHandlePic(x + 4 + column.pos, y - 1 + list->elementHeight / 2,
                                      static_cast<float>(column.width), static_cast<float>(column.width), image);
                } else if (text) {
                    text = Localised(text);
                    DC->drawText(x + 4 + column.pos, y + list->elementHeight, item->textScale, rowColor, text,
                                 column.maxChars, item->textStyle, item->font);
                }
            }
        } else if (DC->feederItemText) {
            qhandle_t image = -1;
            const char *text = DC->feederItemText(item->special, i, 0, &image);
            if (image < 0 && text)
                DC->drawText(x + 4, y + list->elementHeight, item->textScale, item->window.foreColor, text, 0,
                             item->textStyle, item->font);
        }
        if (i == item->cursorPos)
            DC->fillRect(x + 2, y + list->elementHeight + 2, r.w - 20, list->elementHeight + 2,
                         item->window.outlineColor);
        remaining -= list->elementHeight;
        if (remaining < list->elementHeight) {
            list->drawPadding = FloatToInt(list->elementHeight - remaining);
            return;
        }
        list->endPos++;
    }
}

// Lines that fit the item's height; 0 for an item without a line height.
static int TextScroll_View(const itemDef_s *item, const textScrollData_t *scroll) {
    return scroll->lineHeight > 0 ? FloatToInt(item->window.rect.h / scroll->lineHeight) : 0;
}

static int Item_TextScroll_MaxScroll(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll || scroll->lineHeight <= 0)
        return 0;
    const int max = scroll->lineCount - TextScroll_View(item, scroll) + 1;
    return max < 0 ? 0 : max;
}

int Item_TextScroll_ThumbPosition(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    const int max = Item_TextScroll_MaxScroll(item);
    const float step = max > 0 ? (item->window.rect.h - 32 - 2 - 16) / max : 0;
    return FloatToInt(item->window.rect.y + 1 + 16 + (scroll ? scroll->startPos : 0) * step);
}

static int TextScroll_AllFit(const itemDef_s *item, const textScrollData_t *scroll) {
    return scroll->lineCount * scroll->lineHeight <= item->window.rect.h - 2;
}

static void Item_TextScroll_Paint(itemDef_s *item) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll)
        return;
    const rectDef_t &r = item->window.rect;
    if (item->cvar) {
        scroll->cvarText[0] = 0;
        DC->getCVarString(item->cvar, scroll->cvarText, sizeof(scroll->cvarText));
        item->text = scroll->cvarText;
        Item_TextScroll_BuildLines(item);
    }
    if (!TextScroll_AllFit(item, scroll)) {
        const float x = r.x + r.w - 17;
        DC->drawHandlePic(x, r.y + 1, 16, 16, DC->Assets.scrollBarArrowUp);
        DC->drawHandlePic(x, r.y + 16, 16, r.h - 31, DC->Assets.scrollBar);
        DC->drawHandlePic(x, r.y + r.h - 17, 16, 16, DC->Assets.scrollBarArrowDown);
        float thumb = static_cast<float>(Item_TextScroll_ThumbPosition(item));
        if (itemCapture == item && DC->cursorY >= FloatToInt(r.y + 17) + 8 &&
            DC->cursorY <= FloatToInt(r.y + r.h - 33) + 8)
            thumb = static_cast<float>(DC->cursorY - 8);
        if (thumb > r.y + r.h - 34)
            thumb = r.y + r.h - 34;
        DC->drawHandlePic(x, thumb, 16, 16, DC->Assets.scrollBarThumb);
    }
    if (scroll->lineHeight <= 0)
        return;
    const float x = r.x + item->textAlignX + 5;
    float y = r.y + item->textAlignY + 1;
    float remaining = r.h - 2;
    for (int i = scroll->startPos; i >= 0 && i < scroll->lineCount; i++) {
        const char *line = scroll->lines[i];
        if (!line)
            continue;
        DC->drawText(x, y, item->textScale, item->window.foreColor, line, 0, item->textStyle, item->font);
        remaining -= scroll->lineHeight;
        if (remaining < scroll->lineHeight)
            break;
        y += scroll->lineHeight;
    }
}

// --- Painting: items and menus --------------------------------------------------------

static int EffectDue(const windowDef_t *w) { return w->nextEffectTime < DC->realTime; }

int Item_Paint(itemDef_s *item, int bDraw) {
    if (!item)
        return 0;
    windowDef_t *w = &item->window;
    if ((w->flags & WINDOW_SCRIPTWAITING) && w->delayTime < DC->realTime) {
        w->flags &= ~WINDOW_SCRIPTWAITING;
        Item_RunScript(item, w->delayedScript);
    }
    if ((w->flags & WINDOW_ORBITING) && EffectDue(w)) {
        w->nextEffectTime = TimeAfter(w->effectTime);
        Item_OrbitStep(item);
    }
    if ((w->flags & WINDOW_INTRANSITION) && EffectDue(w)) {
        w->nextEffectTime = TimeAfter(w->effectTime);
        Item_TransitionStep(item);
    }
    if (item->type == ITEM_TYPE_MODEL && (w->flags & WINDOW_MODEL_TRANSITION) && EffectDue(w)) {
        w->nextEffectTime = TimeAfter(w->effectTime);
        Item_ModelTransitionStep(item);
    }
    if (w->ownerDrawFlags && DC->ownerDrawVisible) {
        if (DC->ownerDrawVisible(w->ownerDrawFlags))
            w->flags |= WINDOW_VISIBLE;
        else
            w->flags &= ~WINDOW_VISIBLE;
    }
    if ((item->cvarFlags & (ITEM_CVAR_SHOW | ITEM_CVAR_HIDE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_SHOW))
        return 0;
    if (!IsVisibleOrForced(w->flags))
        return 0;
    if (!bDraw)
        return 1;
    Item_Description_Paint(item);
    if (item->parent)
        Window_Paint(w, item->parent->fadeAmount, item->parent->fadeClamp, item->parent->fadeCycle);
    else
        Window_Paint(w, 0, 0, 0);
    if (uis.debugMode) {
        static const float green[4] = {0, 1, 0, 1};
        DC->drawRect(w->rect.x, w->rect.y, w->rect.w, w->rect.h, 1, green);
    }
    switch (item->type) {
    case ITEM_TYPE_TEXT:
    case ITEM_TYPE_BUTTON:
        Item_Text_Paint(item);
        break;
    case ITEM_TYPE_EDITFIELD:
    case ITEM_TYPE_NUMERICFIELD:
        Item_TextField_Paint(item);
        break;
    case ITEM_TYPE_LISTBOX:
        Item_ListBox_Paint(item);
        break;
    case ITEM_TYPE_MODEL:
        Item_Model_Paint(item);
        break;
    case ITEM_TYPE_OWNERDRAW:
        Item_OwnerDraw_Paint(item);
        break;
    case ITEM_TYPE_SLIDER:
        Item_Slider_Paint(item);
        break;
    case ITEM_TYPE_YESNO:
        Item_YesNo_Paint(item);
        break;
    case ITEM_TYPE_MULTI:
        Item_Multi_Paint(item);
        break;
    case ITEM_TYPE_BIND:
        Item_Bind_Paint(item);
        break;
    case ITEM_TYPE_TEXTSCROLL:
        Item_TextScroll_Paint(item);
        break;
    }
    return 1;
}

void Menu_Paint(menuDef_t *menu, int forcePaint) {
    if (!menu || !DC)
        return;
    if ((menu->window.flags & WINDOW_SCRIPTWAITING) && menu->window.delayTime < DC->realTime) {
        menu->window.flags &= ~WINDOW_SCRIPTWAITING;
        Menu_RunScriptOnTemporary(menu, menu->window.delayedScript, 1);
    }
    if (!(menu->window.flags & WINDOW_VISIBLE) && !forcePaint)
        return;
    if (forcePaint)
        menu->window.flags |= WINDOW_FORCED;
    if (menu->fullScreen) {
        if (ui.R_SetColor)
            ui.R_SetColor(menu->window.backColor);
        if (!menu->window.background)
            menu->window.background = uis.menuBackShader;
        DC->drawHandlePic(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, menu->window.background);
    }
    Window_Paint(&menu->window, menu->fadeAmount, menu->fadeClamp, menu->fadeCycle);
    int visibleSlotted = 0;
    // A script run by an item may change the menu's items: the count is read again.
    for (int i = 0; i < menu->itemCount; i++) {
        itemDef_s *item = menu->items[i];
        if (!item->appearanceSlot) {
            Item_Paint(item, 1);
        } else if (Item_Paint(item, 0)) {
            visibleSlotted++;
            if (item->appearanceSlot <= menu->appearanceCount)
                Item_Paint(item, 1);
        }
    }
    if (visibleSlotted && menu->appearanceTime < static_cast<float>(DC->realTime) &&
        menu->appearanceCount < menu->itemCount) {
        menu->appearanceCount++;
        menu->appearanceTime = DC->realTime + menu->appearanceIncrement;
    }
    if (uis.debugMode) {
        static const float magenta[4] = {1, 0, 1, 1};
        DC->drawRect(menu->window.rect.x, menu->window.rect.y, menu->window.rect.w, menu->window.rect.h, 1, magenta);
    }
}

void Menu_PaintAll() {
    if (!DC)
        return;
    if (captureFunc)
        captureFunc(captureData);
    for (int i = 0; i < menuCount; i++)
        Menu_Paint(&Menus[i], 0);
    if (uis.debugMode) {
        DC->drawText(5, 25, 0.75f, colorWhite, va("(%d,%d)", DC->cursorX, DC->cursorY), 0, 0, DC->Assets.font);
        DC->drawText(5, 10, 0.75f, colorWhite, va("fps: %f", DC->FPS), 0, 0, DC->Assets.font);
    }
}

// --- Input: state and small queries ---------------------------------------------------

itemDef_s *itemCapture;
void (*captureFunc)(scrollInfo_t *data);
scrollInfo_t *captureData;
static scrollInfo_t scrollInfo;
int g_waitingForKey;
int g_editingField;
itemDef_s *g_bindItem;
itemDef_s *g_editItem;
static int lastListBoxClickTime;

// Auto-repeat of a held scroll arrow: the first repeat after this many ms,
// the interval shrinking by 40 every 150 ms while above 20.
constexpr int SCROLL_START_DELAY = 500;
constexpr int SCROLL_ADJUST_STEP = 150;
constexpr int DOUBLE_CLICK_INTERVAL = 300;

static void Input_ForgetItems() {
    itemCapture = nullptr;
    captureFunc = nullptr;
    captureData = nullptr;
    g_waitingForKey = g_editingField = 0;
    g_bindItem = g_editItem = nullptr;
}

int Display_KeyBindPending() { return g_waitingForKey; }

int Menus_AnyFullScreenVisible() {
    for (int i = 0; i < menuCount; i++)
        if ((Menus[i].window.flags & WINDOW_VISIBLE) && Menus[i].fullScreen)
            return 1;
    return 0;
}

void UI_Cursor_Show(int show) {
    if (DC)
        DC->cursorVisible = show == 0 || show == 1 ? show : 1;
}

int BindingIDFromName(const char *command) {
    if (!command)
        return -1;
    for (int i = 0; i < MAX_BIND_COMMANDS; i++)
        if (!Y_stricmp(command, g_bindCommands[i]))
            return i;
    return -1;
}

void Controls_SetConfig() {
    if (!DC->setBinding)
        return;
    for (int i = 0; i < MAX_BIND_COMMANDS; i++)
        if (g_bindKeys[i][0] != -1) {
            DC->setBinding(g_bindKeys[i][0], g_bindCommands[i]);
            if (g_bindKeys[i][1] != -1)
                DC->setBinding(g_bindKeys[i][1], g_bindCommands[i]);
        }
}

void Controls_SetDefaults() {
    for (int i = 0; i < MAX_BIND_COMMANDS; i++)
        g_bindKeys[i][0] = g_bindKeys[i][1] = -1;
}

static int CursorInRect(const rectDef_t &r) {
    return PointInRect(static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY), r);
}

static int IsMouseButton(int key) { return key == MK_MOUSE1 || key == MK_MOUSE2 || key == MK_MOUSE3; }

// An item's enable test and show test, each only where its flags ask for it.
static int Item_PassesCvarTests(itemDef_s *item) {
    if ((item->cvarFlags & (ITEM_CVAR_ENABLE | ITEM_CVAR_DISABLE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_ENABLE))
        return 0;
    if ((item->cvarFlags & (ITEM_CVAR_SHOW | ITEM_CVAR_HIDE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_SHOW))
        return 0;
    return 1;
}

static int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// --- Input: list boxes and scrolling text ---------------------------------------------

static int ListBox_View(const itemDef_s *item, const listBoxData_t *list) {
    if (item->window.flags & WINDOW_HORIZONTAL_SCROLL)
        return list->elementWidth > 0 ? FloatToInt(item->window.rect.w / list->elementWidth) : 0;
    return list->elementHeight > 0 ? FloatToInt(item->window.rect.h / list->elementHeight) : 0;
}

// Moves the list's cursor and tells the feeder; an empty list keeps its
// cursor at 0 and reports no row.
static void ListBox_MoveCursor(itemDef_s *item, listBoxData_t *list, int cursor, int view, int count) {
    if (count <= 0) {
        list->cursorPos = item->cursorPos = 0;
        return;
    }
    cursor = Clamp(cursor, 0, count - 1);
    list->cursorPos = cursor;
    if (cursor < list->startPos)
        list->startPos = cursor;
    if (cursor >= list->startPos + view)
        list->startPos = cursor - view + 1;
    if (list->startPos < 0)
        list->startPos = 0;
    item->cursorPos = cursor;
    if (DC->feederSelection)
        DC->feederSelection(item->special, cursor, item);
}

static int Item_ListBox_HandleKey(itemDef_s *item, int key) {
    listBoxData_t *list = Item_ListData(item);
    if (!list || !CursorInRect(item->window.rect) || !(item->window.flags & WINDOW_HASFOCUS))
        return 0;
    const int count = FeederCount(item);
    const int max = Item_ListBox_MaxScroll(item);
    const int view = ListBox_View(item, list);
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    const int back =
        horizontal ? (key == MK_LEFTARROW || key == MK_KP_LEFTARROW) : (key == MK_UPARROW || key == MK_KP_UPARROW);
    const int forward = horizontal ? (key == MK_RIGHTARROW || key == MK_KP_RIGHTARROW)
                                   : (key == MK_DOWNARROW || key == MK_KP_DOWNARROW);
    if (back) {
        if (list->notSelectable)
            list->startPos = Clamp(list->startPos - 1, 0, list->startPos);
        else
            ListBox_MoveCursor(item, list, list->cursorPos - 1, view, count);
        return 1;
    }
    if (forward) {
        if (list->notSelectable)
            list->startPos = Clamp(list->startPos + 1, 0, horizontal ? count - 1 : max);
        else
            ListBox_MoveCursor(item, list, list->cursorPos + 1, view, count);
        return 1;
    }
    if (!horizontal && (key == MK_MWHEELUP || key == MK_MWHEELDOWN)) {
        const int step = static_cast<int>(item->special) == 12 ? view : 1;
        const int wanted = list->startPos + (key == MK_MWHEELUP ? -step : step);
        list->startPos = Clamp(wanted, 0, max);
        Display_MouseMove(nullptr, DC->cursorX, DC->cursorY);
        return list->startPos == wanted;
    }
    switch (key) {
    case MK_MOUSE1:
    case MK_MOUSE2:
        if (item->window.flags & WINDOW_LB_LEFTARROW)
            list->startPos = Clamp(list->startPos - 1, 0, max);
        else if (item->window.flags & WINDOW_LB_RIGHTARROW)
            list->startPos = Clamp(list->startPos + 1, 0, max);
        else if (item->window.flags & WINDOW_LB_PGUP)
            list->startPos = Clamp(list->startPos - view, 0, max);
        else if (item->window.flags & WINDOW_LB_PGDN)
            list->startPos = Clamp(list->startPos + view, 0, max);
        else if (!(item->window.flags & WINDOW_LB_THUMB)) {
            if (DC->realTime < lastListBoxClickTime && list->doubleClick)
                Item_RunScript(item, list->doubleClick);
            lastListBoxClickTime = DC->realTime + DOUBLE_CLICK_INTERVAL;
            if (count > 0) {
                item->cursorPos = Clamp(list->cursorPos, 0, count - 1);
                if (DC->feederSelection)
                    DC->feederSelection(item->special, item->cursorPos, item);
            }
        }
        return 1;
    case MK_HOME:
    case MK_KP_HOME:
        list->startPos = 0;
        return 1;
    case MK_END:
    case MK_KP_END:
        list->startPos = max;
        return 1;
    case MK_PGUP:
    case MK_KP_PGUP:
        if (list->notSelectable)
            list->startPos = Clamp(list->startPos - view, 0, max);
        else
            ListBox_MoveCursor(item, list, list->cursorPos - view, view, count);
        return 1;
    case MK_PGDN:
    case MK_KP_PGDN:
        if (list->notSelectable)
            list->startPos = Clamp(list->startPos + view, 0, max);
        else
            ListBox_MoveCursor(item, list, list->cursorPos + view, view, count);
        return 1;
    }
    return 0;
}

static int Item_TextScroll_HandleKey(itemDef_s *item, int key) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll || !CursorInRect(item->window.rect) || !(item->window.flags & WINDOW_HASFOCUS))
        return 0;
    const int view = TextScroll_View(item, scroll);
    const int max = Item_TextScroll_MaxScroll(item);
    int step;
    switch (key) {
    case MK_UPARROW:
    case MK_KP_UPARROW:
        step = -1;
        break;
    case MK_DOWNARROW:
    case MK_KP_DOWNARROW:
        step = 1;
        break;
    case MK_HOME:
    case MK_KP_HOME:
        scroll->startPos = 0;
        return 1;
    case MK_END:
    case MK_KP_END:
        scroll->startPos = max;
        return 1;
    case MK_PGUP:
    case MK_KP_PGUP:
        step = -view;
        break;
    case MK_PGDN:
    case MK_KP_PGDN:
        step = view;
        break;
    case MK_MWHEELUP:
    case MK_MWHEELDOWN: {
        const int wanted = scroll->startPos + (key == MK_MWHEELUP ? -1 : 1);
        scroll->startPos = Clamp(wanted, 0, max);
        Display_MouseMove(nullptr, DC->cursorX, DC->cursorY);
        return scroll->startPos == wanted;
    }
    case MK_MOUSE1:
    case MK_MOUSE2:
        step = (item->window.flags & WINDOW_LB_LEFTARROW)    ? -1
               : (item->window.flags & WINDOW_LB_RIGHTARROW) ? 1
               : (item->window.flags & WINDOW_LB_PGUP)       ? -view
               : (item->window.flags & WINDOW_LB_PGDN)       ? view
                                                             : 0;
        break;
    default:
        return 0;
    }
    scroll->startPos = Clamp(scroll->startPos + step, 0, max);
    return 1;
}

// The repeat of a held arrow or button while a capture is held.
static void Scroll_Repeat(scrollInfo_t *si, int (*handleKey)(itemDef_s *, int)) {
    if (si->nextScrollTime < DC->realTime) {
        handleKey(si->item, si->scrollKey);
        si->nextScrollTime = DC->realTime + si->adjustValue;
    }
    if (si->nextAdjustTime < DC->realTime) {
        si->nextAdjustTime = DC->realTime + SCROLL_ADJUST_STEP;
        if (si->adjustValue > 20)
            si->adjustValue -= 40;
    }
}

static void Scroll_ListBox_AutoFunc(scrollInfo_t *si) { Scroll_Repeat(si, Item_ListBox_HandleKey); }

static void Scroll_TextScroll_AutoFunc(scrollInfo_t *si) { Scroll_Repeat(si, Item_TextScroll_HandleKey); }

// The scroll position under a dragged thumb; a track without length gives 0.
static int Thumb_Position(float cursor, float start, float size, int max) {
    const float track = size - 50;
    if (track <= 0)
        return 0;
    return Clamp(FloatToInt((cursor - (start + 17) - 8) * max / track), 0, max);
}

static void Scroll_ListBox_ThumbFunc(scrollInfo_t *si) {
    itemDef_s *item = si->item;
    listBoxData_t *list = Item_ListData(item);
    if (list) {
        const rectDef_t &r = item->window.rect;
        const int max = Item_ListBox_MaxScroll(item);
        if (item->window.flags & WINDOW_HORIZONTAL_SCROLL) {
            if (DC->cursorX != si->xStart) {
                list->startPos = Thumb_Position(static_cast<float>(DC->cursorX), r.x, r.w, max);
                si->xStart = static_cast<float>(DC->cursorX);
            }
        } else if (DC->cursorY != si->yStart) {
            list->startPos = Thumb_Position(static_cast<float>(DC->cursorY), r.y, r.h, max);
            si->yStart = static_cast<float>(DC->cursorY);
        }
    }
    Scroll_Repeat(si, Item_ListBox_HandleKey);
}

static void Scroll_TextScroll_ThumbFunc(scrollInfo_t *si) {
    itemDef_s *item = si->item;
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (scroll && DC->cursorY != si->yStart) {
        scroll->startPos = Thumb_Position(static_cast<float>(DC->cursorY), item->window.rect.y, item->window.rect.h,
                                          Item_TextScroll_MaxScroll(item));
        si->yStart = static_cast<float>(DC->cursorY);
    }
    Scroll_Repeat(si, Item_TextScroll_HandleKey);
}

static int Item_ListBox_OverLB(itemDef_s *item, float x, float y) {
    const rectDef_t &r = item->window.rect;
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    // Along the bar: a the position, start and size of the track.
    float a, start, size;
    if (horizontal) {
        if (!(y > r.y + r.h - 16 && y < r.y + r.h))
            return 0;
        a = x, start = r.x, size = r.w;
    } else {
        if (!(x > r.x + r.w - 16 && x < r.x + r.w))
            return 0;
        a = y, start = r.y, size = r.h;
    }
    const float thumb = static_cast<float>(item->type == ITEM_TYPE_TEXTSCROLL ? Item_TextScroll_ThumbPosition(item)
                                                                              : Item_ListBox_ThumbPosition(item));
    if (a > start && a < start + 16)
        return WINDOW_LB_LEFTARROW;
    if (a > start + size - 16 && a < start + size)
        return WINDOW_LB_RIGHTARROW;
    if (a > thumb && a < thumb + 16)
        return WINDOW_LB_THUMB;
    if (a > start + 16 && a < thumb)
        return WINDOW_LB_PGUP;
    if (a > thumb + 16 && a < start + size)
        return WINDOW_LB_PGDN;
    return 0;
}

static int Item_TextScroll_OverLB(itemDef_s *item, float x, float y) {
    textScrollData_t *scroll = Item_TextScrollData(item);
    if (!scroll || TextScroll_AllFit(item, scroll))
        return 0;
    return Item_ListBox_OverLB(item, x, y);
}

constexpr int WINDOW_LB_PARTS =
    WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_LB_THUMB | WINDOW_LB_PGUP | WINDOW_LB_PGDN;

static void Item_ListBox_MouseEnter(itemDef_s *item, float x, float y) {
    listBoxData_t *list = Item_ListData(item);
    item->window.flags &= ~WINDOW_LB_PARTS;
    item->window.flags |= Item_ListBox_OverLB(item, x, y);
    if (!list || (item->window.flags & WINDOW_LB_PARTS))
        return;
    const rectDef_t &r = item->window.rect;
    int pos = -1;
    if (!(item->window.flags & WINDOW_HORIZONTAL_SCROLL)) {
        if (x > r.x && x < r.x + r.w - 16 && y > r.y && y < r.y + r.h - list->drawPadding && list->elementHeight > 0)
            pos = FloatToInt((y - 2 - r.y) / list->elementHeight);
    } else if (list->elementType == 1) {
        if (x > r.x && x < r.x + r.w - list->drawPadding && y > r.y && y < r.y + r.h - 16 && list->elementWidth > 0)
            pos = FloatToInt((x - r.x) / list->elementWidth);
    }
    if (pos >= 0) {
        list->cursorPos = list->startPos + pos;
        if (list->cursorPos > list->endPos)
            list->cursorPos = list->endPos;
    }
}

// --- Input: captures ------------------------------------------------------------------

static void Capture_Start(itemDef_s *item, int key, void (*func)(scrollInfo_t *)) {
    scrollInfo.scrollKey = key;
    scrollInfo.item = item;
    itemCapture = item;
    captureFunc = func;
    captureData = &scrollInfo;
}

static void Capture_StartRepeat(itemDef_s *item, int key, int part, void (*func)(scrollInfo_t *)) {
    scrollInfo.nextScrollTime = DC->realTime + SCROLL_START_DELAY;
    scrollInfo.nextAdjustTime = DC->realTime + SCROLL_ADJUST_STEP;
    scrollInfo.adjustValue = SCROLL_START_DELAY;
    scrollInfo.scrollDir = part == WINDOW_LB_LEFTARROW;
    Capture_Start(item, key, func);
}

static void Capture_StartDrag(itemDef_s *item, int key, void (*func)(scrollInfo_t *)) {
    scrollInfo.xStart = static_cast<float>(DC->cursorX);
    scrollInfo.yStart = static_cast<float>(DC->cursorY);
    Capture_Start(item, key, func);
}

static void Item_StartCapture(itemDef_s *item, int key) {
    const float x = static_cast<float>(DC->cursorX), y = static_cast<float>(DC->cursorY);
    if (item->type == ITEM_TYPE_LISTBOX || item->type == ITEM_TYPE_TEXTSCROLL) {
        const int list = item->type == ITEM_TYPE_LISTBOX;
        const int part = list ? Item_ListBox_OverLB(item, x, y) : Item_TextScroll_OverLB(item, x, y);
        if (part & (WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW))
            Capture_StartRepeat(item, key, part, list ? Scroll_ListBox_AutoFunc : Scroll_TextScroll_AutoFunc);
        else if (part & WINDOW_LB_THUMB)
            Capture_StartDrag(item, key, list ? Scroll_ListBox_ThumbFunc : Scroll_TextScroll_ThumbFunc);
    } else if (item->type == ITEM_TYPE_SLIDER) {
        const float thumb = Item_Slider_ThumbPosition(item);
        const rectDef_t box = {thumb - 6, item->window.rect.y - 2, 12, 16};
        if (PointInRect(x, y, box))
            Capture_StartDrag(item, key, Scroll_Slider_ThumbFunc);
    }
}

// --- Input: fields, choices and bindings ----------------------------------------------

int Item_TextField_HandleKey(itemDef_s *item, int key) {
    if (!item || !item->cvar)
        return 0;
    editFieldData_t *edit = Item_EditData(item);
    // A limit below 1 is no limit.
    const int maxChars = edit && edit->maxChars > 0 ? edit->maxChars : 0;
    const int maxPaintChars = edit && edit->maxPaintChars > 0 ? edit->maxPaintChars : 0;
    char buffer[1024];
    memset(buffer, 0, sizeof(buffer));
    DC->getCVarString(item->cvar, buffer, sizeof(buffer));
    int length = static_cast<int>(strlen(buffer));
    if (maxChars && length > maxChars)
        length = maxChars;
    // Both edit modes hold at most MAX_EDITFIELD - 1 characters.
    if (length > MAX_EDITFIELD - 1)
        length = MAX_EDITFIELD - 1;
    buffer[length] = 0;
    TextField_Clamp(item, edit, length);
    int paintOffset = edit ? edit->paintOffset : 0;
    int &cursor = item->cursorPos;
    int result = 1;
    if (key & K_CHAR_FLAG) {
        const int c = key & ~K_CHAR_FLAG;
        if (c == 8) {
            if (cursor > 0) {
                memmove(&buffer[cursor - 1], &buffer[cursor], length + 1 - cursor);
                cursor--;
                if (cursor < paintOffset)
                    paintOffset--;
            }
            DC->setCVar(item->cvar, buffer);
        } else if (c < 32 || c > 255) {
        } else if (item->type == ITEM_TYPE_NUMERICFIELD && (c < '0' || c > '9')) {
            result = 0;
        } else {
            const int overstrike = DC->getOverstrikeMode && DC->getOverstrikeMode();
            int changed = 0;
            if (overstrike) {
                if (!(maxChars && cursor >= maxChars) && cursor < MAX_EDITFIELD - 1) {
                    buffer[cursor] = static_cast<char>(c);
                    changed = 1;
                }
            } else if (length < MAX_EDITFIELD - 1 && !(maxChars && length >= maxChars)) {
                memmove(&buffer[cursor + 1], &buffer[cursor], length + 1 - cursor);
                buffer[cursor] = static_cast<char>(c);
                changed = 1;
            }
            if (changed) {
                DC->setCVar(item->cvar, buffer);
                if (cursor <= length) {
                    cursor++;
                    if (maxPaintChars && cursor > maxPaintChars)
                        paintOffset++;
                }
            }
        }
    } else {
        switch (key) {
        case MK_DEL:
        case MK_KP_DEL:
            if (cursor < length) {
                memmove(&buffer[cursor], &buffer[cursor + 1], length - cursor);
                DC->setCVar(item->cvar, buffer);
            }
            break;
        case MK_RIGHTARROW:
        case MK_KP_RIGHTARROW:
            if (cursor < length) {
                if (maxPaintChars && cursor >= maxPaintChars)
                    paintOffset++;
                cursor++;
            }
            break;
        case MK_LEFTARROW:
        case MK_KP_LEFTARROW:
            if (cursor > 0)
                cursor--;
            if (paintOffset > cursor)
                paintOffset--;
            break;
        case MK_HOME:
        case MK_KP_HOME:
            cursor = paintOffset = 0;
            break;
        case MK_END:
        case MK_KP_END:
            cursor = length;
            if (maxPaintChars && maxPaintChars < length)
                paintOffset = length - maxPaintChars;
            break;
        case MK_INS:
        case MK_KP_INS:
            if (DC->setOverstrikeMode && DC->getOverstrikeMode)
                DC->setOverstrikeMode(!DC->getOverstrikeMode());
            break;
        case MK_TAB:
        case MK_DOWNARROW:
        case MK_KP_DOWNARROW:
        case MK_UPARROW:
        case MK_KP_UPARROW: {
            itemDef_s *next = key == MK_UPARROW || key == MK_KP_UPARROW ? Menu_SetPrevCursorItem(item->parent)
                                                                        : Menu_SetNextCursorItem(item->parent);
            if (next && (next->type == ITEM_TYPE_EDITFIELD || next->type == ITEM_TYPE_NUMERICFIELD))
                g_editItem = next;
            break;
        }
        case MK_ENTER:
        case MK_KP_ENTER:
        case MK_ESCAPE:
            result = 0;
            break;
        }
    }
    if (edit)
        edit->paintOffset = paintOffset < 0 ? 0 : paintOffset;
    return result;
}

static int Item_Text_HandleKey(itemDef_s *item, int key) {
    if (!(item->window.flags & WINDOW_AUTOWRAPPED) || !CursorInRect(item->window.rect))
        return 0;
    if (key == MK_MOUSE1 || key == MK_ENTER || key == MK_MOUSE3) {
        if (item->special) {
            item->cursorPos++;
            if (item->cursorPos >= item->value)
                item->cursorPos = 0;
        }
        return 1;
    }
    if (key == MK_MOUSE2) {
        if (item->cursorPos > 0)
            item->cursorPos--;
        return 1;
    }
    return 0;
}

static int Item_YesNo_HandleKey(itemDef_s *item, int key) {
    if (!(item->window.flags & WINDOW_HASFOCUS) || !item->cvar || !CursorInRect(item->window.rect))
        return 0;
    if (key != MK_ENTER && !IsMouseButton(key))
        return 0;
    DC->setCVar(item->cvar, va("%i", DC->getCVarValue(item->cvar) == 0));
    return 1;
}

static int Item_Multi_FindCvarByValue(itemDef_s *item, const multiData_t *multi) {
    if (!item->cvar)
        return 0;
    if (multi->useStrings) {
        char value[1024] = "";
        DC->getCVarString(item->cvar, value, sizeof(value));
        for (int i = 0; i < multi->count; i++)
            if (multi->stringValue[i] && !Y_stricmp(value, multi->stringValue[i]))
                return i;
        return 0;
    }
    const float value = DC->getCVarValue(item->cvar);
    for (int i = 0; i < multi->count; i++)
        if (multi->floatValue[i] == value)
            return i;
    return 0;
}

// An empty value list has no entry to step to: the item does nothing.
static int Item_Multi_HandleKey(itemDef_s *item, int key) {
    multiData_t *multi = Item_MultiData(item);
    if (!multi || !CursorInRect(item->window.rect) || !(item->window.flags & WINDOW_HASFOCUS))
        return 0;
    int step;
    if (key == MK_ENTER || key == MK_MWHEELUP || key == MK_MOUSE1 || key == MK_MOUSE3)
        step = 1;
    else if (key == MK_MWHEELDOWN || key == MK_MOUSE2)
        step = -1;
    else
        return 0;
    if (multi->count <= 0)
        return 0;
    const int current = item->cvar ? Item_Multi_FindCvarByValue(item, multi) : Clamp(item->value, 0, multi->count - 1);
    const int index = (current + step + multi->count) % multi->count;
    if (!item->cvar) {
        item->value = index;
    } else if (multi->useStrings) {
        DC->setCVar(item->cvar, multi->stringValue[index] ? multi->stringValue[index] : "");
    } else {
        const float value = multi->floatValue[index];
        const int whole = value == truncf(value) && fabsf(value) < 1e9f;
        DC->setCVar(item->cvar, whole ? va("%i", static_cast<int>(value)) : va("%f", value));
    }
    if (item->special && DC->feederSelection)
        DC->feederSelection(item->special, index, item);
    return 1;
}

// Greys (or restores) every other item of the binding item's menu.
static void Item_Bind_Grey(itemDef_s *item, int grey) {
    menuDef_t *menu = item->parent;
    if (!menu)
        return;
    for (int i = 0; i < menu->itemCount; i++)
        if (menu->items[i] != item) {
            if (grey)
                menu->items[i]->window.flags |= WINDOW_INACTIVE;
            else
                menu->items[i]->window.flags &= ~WINDOW_INACTIVE;
        }
}

static int Item_Bind_BindKey(itemDef_s *item, int key) {
    for (int i = 0; i < MAX_BIND_COMMANDS; i++) {
        if (g_bindKeys[i][1] == key)
            g_bindKeys[i][1] = -1;
        if (g_bindKeys[i][0] == key) {
            g_bindKeys[i][0] = g_bindKeys[i][1];
            g_bindKeys[i][1] = -1;
        }
    }
    const int id = BindingIDFromName(item->cvar);
    if (id >= 0) {
        int *keys = g_bindKeys[id];
        if (keys[0] == -1) {
            keys[0] = key;
        } else if (keys[1] != -1) {
            if (DC->setBinding) {
                DC->setBinding(keys[0], "");
                DC->setBinding(keys[1], "");
            }
            keys[0] = key;
            keys[1] = -1;
        } else {
            keys[1] = key;
        }
    }
    Controls_SetConfig();
    g_waitingForKey = 0;
    Item_Bind_Grey(item, 0);
    return 1;
}

static int Item_Bind_HandleKey(itemDef_s *item, int key, int down) {
    if (!item)
        return 0;
    if ((key == MK_MOUSE1 && CursorInRect(item->window.rect)) || key == MK_ENTER) {
        if (g_waitingForKey)
            return Item_Bind_BindKey(item, key);
        if (down) {
            g_bindItem = item;
            g_waitingForKey = 1;
            Item_Bind_Grey(item, 1);
        }
        return 1;
    }
    if (!g_waitingForKey || !g_bindItem)
        return 0;
    if (key & K_CHAR_FLAG)
        return 1;
    switch (key) {
    case MK_ESCAPE:
        g_waitingForKey = 0;
        Item_Bind_Grey(item, 0);
        return 1;
    case MK_CONSOLE:
        return 1;
    case MK_BACKSPACE: {
        const int id = BindingIDFromName(item->cvar);
        if (id >= 0)
            g_bindKeys[id][0] = g_bindKeys[id][1] = -1;
        Controls_SetConfig();
        g_waitingForKey = 0;
        g_bindItem = nullptr;
        Item_Bind_Grey(item, 0);
        return 1;
    }
    }
    return Item_Bind_BindKey(item, key);
}

int Item_HandleKey(itemDef_s *item, int key, int down) {
    if (!item)
        return 0;
    if (itemCapture) {
        itemCapture = nullptr;
        captureFunc = nullptr;
        captureData = nullptr;
        if (!down)
            return 0;
    } else {
        if (!down)
            return 0;
        if (IsMouseButton(key))
            Item_StartCapture(item, key);
    }
    switch (item->type) {
    case ITEM_TYPE_TEXT:
        return Item_Text_HandleKey(item, key);
    case ITEM_TYPE_LISTBOX:
        return Item_ListBox_HandleKey(item, key);
    case ITEM_TYPE_TEXTSCROLL:
        return Item_TextScroll_HandleKey(item, key);
    case ITEM_TYPE_YESNO:
        return Item_YesNo_HandleKey(item, key);
    case ITEM_TYPE_MULTI:
        return Item_Multi_HandleKey(item, key);
    case ITEM_TYPE_BIND:
        return Item_Bind_HandleKey(item, key, down);
    case ITEM_TYPE_OWNERDRAW:
        return DC->ownerDrawHandleKey
                   ? DC->ownerDrawHandleKey(item->window.ownerDraw, item->window.ownerDrawFlags, &item->special, key)
                   : 0;
    case ITEM_TYPE_SLIDER:
        return (item->window.flags & WINDOW_HASFOCUS) ? Item_Slider_HandleKey(item, key, down) : 0;
    }
    return 0;
}

// --- Input: pointer motion and focus --------------------------------------------------

int Item_SetFocus(itemDef_s *item, float x, float y) {
    if (!item)
        return 0;
    if ((item->window.flags & (WINDOW_HASFOCUS | WINDOW_VISIBLE | WINDOW_INACTIVE | WINDOW_DECORATION)) !=
        WINDOW_VISIBLE)
        return 0;
    if (!Item_PassesCvarTests(item))
        return 0;
    menuDef_t *menu = item->parent;
    itemDef_s *oldFocus = Menu_ClearFocus(menu);
    int playSound = 0;
    if (item->type != ITEM_TYPE_TEXT) {
        item->window.flags |= WINDOW_HASFOCUS;
        if (item->onFocus)
            Item_RunScript(item, item->onFocus);
        playSound = 1;
    } else if (PointInRect(x, y, item->textRect)) {
        item->window.flags |= WINDOW_HASFOCUS;
        playSound = 1;
    } else if (oldFocus) {
        oldFocus->window.flags |= WINDOW_HASFOCUS;
        if (oldFocus->onFocus)
            Item_RunScript(oldFocus, oldFocus->onFocus);
    }
    if (playSound && DC->startLocalSound) {
        const int sound = item->focusSound ? item->focusSound : DC->Assets.itemFocusSound;
        if (sound)
            DC->startLocalSound(sound, 9);
    }
    if (menu)
        for (int i = 0; i < menu->itemCount; i++)
            if (menu->items[i] == item)
                menu->cursorItem = i;
    return 1;
}

static void Item_MouseEnter(itemDef_s *item, float x, float y) {
    if (!item || !Item_PassesCvarTests(item))
        return;
    windowDef_t *w = &item->window;
    if (PointInRect(x, y, item->textRect)) {
        if (!(w->flags & WINDOW_MOUSEOVERTEXT)) {
            Item_RunScript(item, item->mouseEnterText);
            w->flags |= WINDOW_MOUSEOVERTEXT;
        }
        if (!(w->flags & WINDOW_MOUSEOVER)) {
            Item_RunScript(item, item->mouseEnter);
            w->flags |= WINDOW_MOUSEOVER;
        }
        return;
    }
    if (w->flags & WINDOW_MOUSEOVERTEXT) {
        Item_RunScript(item, item->mouseExitText);
        w->flags &= ~WINDOW_MOUSEOVERTEXT;
    }
    if (!(w->flags & WINDOW_MOUSEOVER)) {
        Item_RunScript(item, item->mouseEnter);
        w->flags |= WINDOW_MOUSEOVER;
    }
    if (item->type == ITEM_TYPE_LISTBOX) {
        Item_ListBox_MouseEnter(item, x, y);
    } else if (item->type == ITEM_TYPE_TEXTSCROLL) {
        w->flags &= ~WINDOW_LB_PARTS;
        w->flags |= Item_TextScroll_OverLB(item, x, y);
    }
}

void Menu_HandleMouseMove(menuDef_t *menu, float x, float y) {
    if (!menu || !IsVisibleOrForced(menu->window.flags) || itemCapture || g_waitingForKey || g_editingField)
        return;
    for (int pass = 0; pass < 2; pass++) {
        int focusSet = 0;
        // Scripts may change the menu: the count is read again each time.
        for (int i = 0; i < menu->itemCount; i++) {
            itemDef_s *item = menu->items[i];
            windowDef_t *w = &item->window;
            if (!IsVisibleOrForced(w->flags) || (w->flags & WINDOW_INACTIVE) || !Item_PassesCvarTests(item))
                continue;
            if (!PointInRect(x, y, w->rect)) {
                if (w->flags & WINDOW_MOUSEOVER) {
                    if (w->flags & WINDOW_MOUSEOVERTEXT) {
                        Item_RunScript(item, item->mouseExitText);
                        w->flags &= ~WINDOW_MOUSEOVERTEXT;
                    }
                    Item_RunScript(item, item->mouseExit);
                    w->flags &= ~(WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_MOUSEOVER);
                }
                continue;
            }
            if (pass == 1 && !(w->flags & WINDOW_FADINGOUT)) {
                Item_MouseEnter(item, x, y);
                if (!focusSet)
                    focusSet = Item_SetFocus(item, x, y);
            }
        }
    }
}

int Display_MouseMove(menuDef_t *menu, int x, int y) {
    if (menu) {
        menu->window.rect.x += x;
        menu->window.rect.y += y;
        Menu_UpdatePosition(menu);
        return 1;
    }
    menuDef_t *focus = Menu_GetFocused();
    if (focus && (focus->window.flags & WINDOW_POPUP)) {
        Menu_HandleMouseMove(focus, static_cast<float>(x), static_cast<float>(y));
        return 1;
    }
    for (int i = 0; i < menuCount; i++)
        Menu_HandleMouseMove(&Menus[i], static_cast<float>(x), static_cast<float>(y));
    return 1;
}

// The hover refresh after the keyboard cursor moved to an item.
static itemDef_s *Menu_CursorItemAfterRefresh(menuDef_t *menu, itemDef_s *candidate) {
    if (IsVisibleOrForced(menu->window.flags) && !itemCapture && !g_waitingForKey && !g_editingField)
        Menu_HandleMouseMove(menu, candidate->window.rect.x + 1, candidate->window.rect.y + 1);
    return menu->cursorItem >= 0 && menu->cursorItem < menu->itemCount ? menu->items[menu->cursorItem] : nullptr;
}

itemDef_s *Menu_SetNextCursorItem(menuDef_t *menu) {
    if (!menu || !menu->itemCount)
        return nullptr;
    const int oldCursor = menu->cursorItem;
    int wrapped = 0;
    if (menu->cursorItem < 0) {
        menu->cursorItem = 0;
        wrapped = 1;
    }
    for (;;) {
        menu->cursorItem++;
        if (menu->cursorItem >= menu->itemCount) {
            if (wrapped)
                break;
            wrapped = 1;
            menu->cursorItem = 0;
        }
        itemDef_s *candidate = menu->items[menu->cursorItem];
        if (Item_SetFocus(candidate, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY)))
            return Menu_CursorItemAfterRefresh(menu, candidate);
    }
    menu->cursorItem = oldCursor;
    return nullptr;
}

itemDef_s *Menu_SetPrevCursorItem(menuDef_t *menu) {
    if (!menu || !menu->itemCount)
        return nullptr;
    const int oldCursor = menu->cursorItem;
    int wrapped = 0;
    if (menu->cursorItem < 0) {
        menu->cursorItem = menu->itemCount - 1;
        wrapped = 1;
    }
    for (;;) {
        menu->cursorItem--;
        if (menu->cursorItem < 0) {
            if (wrapped)
                break;
            wrapped = 1;
            menu->cursorItem = menu->itemCount - 1;
        }
        itemDef_s *candidate = menu->items[menu->cursorItem];
        if (Item_SetFocus(candidate, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY)))
            return Menu_CursorItemAfterRefresh(menu, candidate);
    }
    menu->cursorItem = oldCursor;
    return nullptr;
}

// --- Input: keys ----------------------------------------------------------------------

static void Menus_StopAllCinematics() {
    if (!DC->stopCinematic)
        return;
    for (int i = 0; i < menuCount; i++) {
        menuDef_t *menu = &Menus[i];
        if (menu->window.style == WINDOW_STYLE_CINEMATIC && menu->window.cinematicHandle >= 0) {
            DC->stopCinematic(menu->window.cinematicHandle);
            menu->window.cinematicHandle = -1;
        }
        for (int j = 0; j < menu->itemCount; j++) {
            itemDef_s *item = menu->items[j];
            if (item->window.style == WINDOW_STYLE_CINEMATIC && item->window.cinematicHandle >= 0) {
                DC->stopCinematic(item->window.cinematicHandle);
                item->window.cinematicHandle = -1;
            }
            if (item->type == ITEM_TYPE_OWNERDRAW)
                DC->stopCinematic(-item->window.ownerDraw);
        }
    }
}

static int Menu_HasItemUnderCursor(menuDef_t *menu) {
    for (int i = 0; i < menu->itemCount; i++) {
        const itemDef_s *item = menu->items[i];
        if (IsVisibleOrForced(item->window.flags) && !(item->window.flags & WINDOW_DECORATION) &&
            CursorInRect(item->window.rect))
            return 1;
    }
    return 0;
}

void Menus_HandleOOBClick(menuDef_t *menu, int key, int down) {
    if (!menu)
        return;
    if (down && (menu->window.flags & WINDOW_OUT_OF_BOUNDS_CLICK)) {
        Menu_RunCloseScript(menu);
        menu->window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
    }
    for (int i = 0; i < menuCount; i++) {
        menuDef_t *under = &Menus[i];
        if (!IsVisibleOrForced(under->window.flags) || !CursorInRect(under->window.rect) ||
            !Menu_HasItemUnderCursor(under))
            continue;
        Menu_RunCloseScript(menu);
        menu->window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
        if (IsVisibleOrForced(under->window.flags) && !itemCapture && !g_waitingForKey && !g_editingField)
            Menu_HandleMouseMove(under, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY));
        Menu_HandleKey(under, key, down);
    }
    int anyVisible = 0;
    for (int i = 0; i < menuCount; i++)
        anyVisible |= IsVisibleOrForced(Menus[i].window.flags);
    if (!anyVisible && DC->outOfBoundsClickHook)
        DC->outOfBoundsClickHook(0);
    Menus_StopAllCinematics();
}

static void Item_StartEditing(itemDef_s *item) {
    item->cursorPos = 0;
    if (editFieldData_t *edit = Item_EditData(item))
        edit->paintOffset = 0;
    g_editItem = item;
    g_editingField = 1;
}

void Menu_HandleKey(menuDef_t *menu, int key, int down) {
    static int inHandleKey;
    if (!DC)
        return;
    if (g_waitingForKey && down) {
        Item_Bind_HandleKey(g_bindItem, key, down);
        return;
    }
    if (g_editingField && down) {
        if (!Item_TextField_HandleKey(g_editItem, key)) {
            g_editingField = 0;
            g_editItem = nullptr;
            return;
        }
        if (IsMouseButton(key)) {
            g_editingField = 0;
            g_editItem = nullptr;
            Display_MouseMove(nullptr, DC->cursorX, DC->cursorY);
        } else if (key == MK_TAB || key == MK_UPARROW || key == MK_DOWNARROW || key == MK_KP_UPARROW ||
                   key == MK_KP_DOWNARROW) {
            return;
        }
    }
    if (!menu)
        return;
    if (down && IsMouseButton(key) && !CursorInRect(menu->window.rect) && !(menu->window.flags & WINDOW_POPUP) &&
        !inHandleKey) {
        inHandleKey = 1;
        Menus_HandleOOBClick(menu, key, down);
        inHandleKey = 0;
        return;
    }
    itemDef_s *focus = nullptr;
    for (int i = 0; i < menu->itemCount; i++)
        if (menu->items[i]->window.flags & WINDOW_HASFOCUS) {
            focus = menu->items[i];
            break;
        }
    if (focus && Item_HandleKey(focus, key, down)) {
        Item_RunScript(focus, focus->action);
        return;
    }
    if (!down || (key & K_CHAR_FLAG))
        return;
    if (DC->getBindingBuf && menu->window.name) {
        char binding[256] = "";
        DC->getBindingBuf(key, binding, sizeof(binding));
        static const char *const datapadMenus[] = {"datapadMissionMenu", "datapadWeaponsMenu", "datapadForcePowersMenu",
                                                   "datapadInventoryMenu"};
        if (!Y_stricmp(binding, "datapad"))
            for (const char *name : datapadMenus)
                if (!Y_stricmp(menu->window.name, name))
                    key = MK_ESCAPE;
    }
    switch (key) {
    case MK_ESCAPE:
        if (!g_waitingForKey && menu->onESC)
            Menu_RunScriptOnTemporary(menu, menu->onESC, 0);
        break;
    case MK_TAB:
    case MK_DOWNARROW:
    case MK_KP_DOWNARROW:
        Menu_SetNextCursorItem(menu);
        break;
    case MK_UPARROW:
    case MK_KP_UPARROW:
        Menu_SetPrevCursorItem(menu);
        break;
    case MK_ENTER:
    case MK_KP_ENTER:
        if (!focus)
            break;
        if (focus->type == ITEM_TYPE_EDITFIELD || focus->type == ITEM_TYPE_NUMERICFIELD)
            Item_StartEditing(focus);
        else
            Item_RunScript(focus, focus->action);
        break;
    case MK_F11:
        if (DC->getCVarValue && DC->getCVarValue("developer"))
            uis.debugMode ^= 1;
        break;
    case MK_F12:
        if (DC->getCVarValue && DC->getCVarValue("developer") && DC->executeText)
            DC->executeText(EXEC_APPEND, "screenshot\n");
        break;
    case MK_MOUSE1:
    case MK_MOUSE2:
        if (!focus) {
            Menu_RunScriptOnTemporary(menu, menu->onAccept, 0);
            break;
        }
        switch (focus->type) {
        case ITEM_TYPE_TEXT:
            if (CursorInRect(focus->window.rect)) {
                if (focus->action)
                    Item_RunScript(focus, focus->action);
                else
                    Menu_RunScriptOnTemporary(menu, menu->onAccept, 0);
            }
            break;
        case ITEM_TYPE_EDITFIELD:
        case ITEM_TYPE_NUMERICFIELD:
            if (CursorInRect(focus->window.rect))
                Item_StartEditing(focus);
            break;
        case ITEM_TYPE_SLIDER:
        case ITEM_TYPE_YESNO:
        case ITEM_TYPE_MULTI:
            if (focus->accept)
                Item_RunScript(focus, focus->accept);
            else
                Menu_RunScriptOnTemporary(menu, menu->onAccept, 0);
            break;
        default:
            if (CursorInRect(focus->window.rect))
                Item_RunScript(focus, focus->action);
        }
        break;
    }
}
