// The menu engine's records: the menu table and the stack of menus that gave
// up the focus, the string pool and the UI memory pool, the items' per-type
// records, lookups by name, opening and closing menus, and the reset. Its
// parts live beside it: ui_shared_parse (the menu-definition language),
// ui_shared_script, ui_shared_paint, ui_shared_input and ui_shared_effects.
#include "ui/ui_shared.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "common/common.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"
#include "ui/ui_shared_local.h"

// Keeps menus in one fixed table and gives out their memory from two pools that are emptied whole,
// never block by block. Texts go through String_Alloc, which stores each distinct one once, while
// its hash nodes and the items' per-type records come from UI_Alloc. Opening and closing work on
// the flags of each menu's window: opening pushes the menu that had the focus onto menuStack,
// closing pops it back. String_Init ends the life of all pool pointers at once, so nothing taken
// from the pools may be used after it.
displayContextDef_t *DC;

menuDef_t Menus[MAX_MENUS];
int menuCount;
// Entries point into Menus, and openMenuCount is the index of the next free one.
static menuDef_t *menuStack[MAX_OPEN_MENUS];
static int openMenuCount;

// One entry of a hash bucket's chain. The node lies in the memory pool but its text in strPool, so
// the two pools have to be emptied together.
struct stringDef_t {
    stringDef_t *next;
    const char *str;
};
static char strPool[STRING_POOL_SIZE];
static int strPoolIndex;
static stringDef_t *strHandle[HASH_TABLE_SIZE];
// The alignment of the array, with UI_Alloc rounding each size up to 16, puts every block on a
// 16-byte boundary.
alignas(16) static char memoryPool[MEM_POOL_SIZE];
static int allocPoint;

// --- Records -------------------------------------------------------------------------

void Init_Display(displayContextDef_t *dc) { DC = dc; }

void Window_Init(windowDef_t *window) {
    memset(window, 0, sizeof(*window));
    // Zero would read as a running cinematic, so the cleared field needs -1.
    window->cinematicHandle = -1;
    window->borderSize = 1;
    window->foreColor[0] = window->foreColor[1] = window->foreColor[2] = window->foreColor[3] = 1;
}

void Item_Init(itemDef_s *item) {
    memset(item, 0, sizeof(*item));
    item->textScale = 0.55f;
    // Has to follow the memset, which would wipe the window's non-zero defaults.
    Window_Init(&item->window);
}

void Menu_Init(menuDef_t *menu) {
    memset(menu, 0, sizeof(*menu));
    // Index 0 is the menu's first item, so -1 stands for none.
    menu->cursorItem = -1;
    // The fade values are copied, so a later change to the assets doesn't reach this menu; without
    // a display context they stay 0.
    if (DC) {
        menu->fadeAmount = DC->Assets.fadeAmount;
        menu->fadeClamp = DC->Assets.fadeClamp;
        menu->fadeCycle = DC->Assets.fadeCycle;
        DC->cursorVisible = 1;
    }
    Window_Init(&menu->window);
}

// Gives the masked bits, not 1: a menu that is only forced yields 0x100000. Test the result for
// non-zero.
int IsVisibleOrForced(int flags) { return flags & (WINDOW_VISIBLE | WINDOW_FORCED); }

// Sizes and positions beyond any screen; sums of two stay within an int.
constexpr float MAX_UNITS = 100000000.0f;

// A float of a menu file, a cvar or a sum of them as an int: a file may give
// any size, so it is clamped to +-MAX_UNITS, and 0 for what is not a number.
int FloatToInt(float value) {
    // Only NaN differs from itself. It has to be caught first, since both range tests below are
    // false for it and its cast to int is undefined.
    if (value != value)
        return 0;
    // A size of 3e9 becomes 100000000 here; casting it unclamped would be undefined, as it doesn't
    // fit an int.
    value = value < -MAX_UNITS ? -MAX_UNITS : value > MAX_UNITS ? MAX_UNITS : value;
    return static_cast<int>(value);
}

// The time ms after the current one; a file's or a script's huge delay ends
// at the last time an int holds.
int TimeAfter(long long ms) {
    // Widened before the addition so that the sum can't wrap: 2147483000 plus 1000 gives
    // 2147484000, which then ends at 2147483647.
    const long long time = static_cast<long long>(DC->realTime) + ms;
    return time > INT_MAX ? INT_MAX : time < INT_MIN ? INT_MIN : static_cast<int>(time);
}

// --- Pools ---------------------------------------------------------------------------

void *UI_Alloc(int size) {
    // Takes the next bytes of the pool and moves allocPoint on. The block isn't cleared and may
    // hold data from before the last UI_InitMemory, so the caller has to fill it. A full pool
    // gives null, which callers must handle.
    if (size < 0 || allocPoint + size > MEM_POOL_SIZE) {
        if (DC && DC->Print)
            DC->Print("UI_Alloc: Failure. Out of memory!\n");
        return nullptr;
    }
    void *block = &memoryPool[allocPoint];
    // Rounds up to a multiple of 16: a size of 20 takes 32 bytes, a size of 32 takes 32.
    allocPoint += (size + 15) & ~15;
    // Holds the limit for a pool size that isn't a multiple of 16, where rounding up the last
    // block could pass the end.
    if (allocPoint > MEM_POOL_SIZE)
        allocPoint = MEM_POOL_SIZE;
    return block;
}

// Gives up all blocks at once, the string nodes among them, which is why String_Init clears
// strHandle in the same go.
void UI_InitMemory() { allocPoint = 0; }

static int String_HashValue(const char *text) {
    // 32-bit arithmetic that wraps, as long texts make it.
    unsigned hash = 0;
    // Each lowered character is weighted by its position, so order counts: "ab" sums to 97*119 +
    // 98*120 = 23303, bucket 775, and "ba" to 23302, bucket 774. "AB" shares the bucket of "ab",
    // and the strcmp in String_Alloc tells them apart.
    for (int i = 0; text[i]; i++)
        hash += static_cast<unsigned>(static_cast<signed char>(tolower(static_cast<unsigned char>(text[i])))) *
                static_cast<unsigned>(119 + i);
    // The mask acts as a remainder only while HASH_TABLE_SIZE is a power of two.
    return static_cast<int>(hash & (HASH_TABLE_SIZE - 1));
}

// Equal texts get the same pointer, so the result is shared and must not be written to. Null comes
// back for a null text and also when either pool is full.
const char *String_Alloc(const char *text) {
    static const char emptyString[] = "";
    if (!text)
        return nullptr;
    if (!text[0])
        return emptyString;
    const int hash = String_HashValue(text);
    // Points at the link a new node will fill: the bucket's head, or the next field of the last
    // node passed. An empty bucket thus needs no case of its own.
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
    // Moves on only once the node exists; if UI_Alloc failed, the copied bytes still count as free
    // and the next text overwrites them.
    strPoolIndex += length + 1;
    node->next = nullptr;
    node->str = copy;
    *last = node;
    return copy;
}

void String_Init() {
    // The chains run through nodes in the memory pool, so they must be dropped before that memory
    // is handed out again.
    memset(strHandle, 0, sizeof(strHandle));
    strPoolIndex = 0;
    UI_InitMemory();
    // What pointed into the item memory: the deferred script's item, and the
    // items of the input states, which end with them.
    Script_ForgetDeferred();
    Input_ForgetItems();
    Menu_SetupKeywordHash();
    Item_SetupKeywordHash();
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

// --- Per-type records ----------------------------------------------------------------

int TypeDataKindFor(int type) {
    // Types that share a kind share a record layout. Types not listed, such as buttons and
    // owner-drawn items, have no record.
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

// Needs item->type to be set. An item that already has a record keeps it even if its type has
// changed since; typeDataKind still tells what was allocated, so the accessors answer null for any
// other kind.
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
    // UI_Alloc hands out uncleared memory.
    memset(item->typeData, 0, size);
    item->typeDataKind = kind;
    // The other types that use this record keep a maxChars of 0 here.
    if (item->type == ITEM_TYPE_EDITFIELD)
        static_cast<editFieldData_t *>(item->typeData)->maxChars = MAX_EDITFIELD;
}

// The one gate before the casts below: a null item, a missing record or one of another kind all
// give null, so no record is read through the wrong layout.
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
    // The position is kept both in the item and in its list record, so both are rewound.
    item->cursorPos = 0;
    if (listBoxData_t *list = Item_ListData(item)) {
        list->cursorPos = 0;
        list->startPos = 0;
        list->endPos = 0;
    }
}

// --- Lookups -------------------------------------------------------------------------

int Menu_Count() { return menuCount; }
// The pointer names a slot, not a menu: after Menu_Reset the same slot may hold a different one.
menuDef_t *Menu_Get(int index) { return index >= 0 && index < menuCount ? &Menus[index] : nullptr; }
int Menu_OpenMenuCount() { return openMenuCount; }

// The first match in table order wins, whereas Menus_ActivateByNameOnce opens every menu of that
// name.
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

// An item whose name and group both match still counts once.
static int Item_MatchesName(const itemDef_s *item, const char *name) {
    return (item->window.name && !Y_stricmp(item->window.name, name)) ||
           (item->window.group && !Y_stricmp(item->window.group, name));
}

// The count is the bound for Menu_GetMatchingItemByNumber, whose valid indexes run from 0 to count
// - 1; both use the same test and the same order.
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
    // The count grows only on a match, because && skips it otherwise. For index 1 the first match
    // compares 0 and moves the count to 1, and the second match is returned.
    for (int i = 0; i < menu->itemCount; i++)
        if (Item_MatchesName(menu->items[i], name) && count++ == index)
            return menu->items[i];
    return nullptr;
}

// Both flags are needed, so a hidden menu that still has the focus flag is passed over.
menuDef_t *Menu_GetFocused() {
    for (int i = 0; i < menuCount; i++)
        if ((Menus[i].window.flags & WINDOW_HASFOCUS) && (Menus[i].window.flags & WINDOW_VISIBLE))
            return &Menus[i];
    return nullptr;
}

void Item_ActivateByName(const char *menuName, const char *itemName) {
    // An unknown menu gives null, which the item lookup accepts, so a wrong name in either place
    // does nothing.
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

// --- Opening and closing -------------------------------------------------------------

static void Menu_DeleteModelInstance(itemDef_s *item) {
    if (!item->modelInstance)
        return;
    if (DC && DC->k2CleanModels)
        DC->k2CleanModels(&item->modelInstance);
    // Cleared here as well, so that a second call finds nothing to release.
    item->modelInstance = 0;
}

// Runs a menu's script on a temporary item whose parent is the menu; a delay
// inside it is taken over by the menu when keepDelay is set.
void Menu_RunScriptOnTemporary(menuDef_t *menu, const char *script, int keepDelay) {
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    item.parent = menu;
    Item_RunScript(&item, script);
    // The item ends with this function, so a waiting script survives only if its time and
    // remaining text move to the menu. Without keepDelay, as for close scripts, the rest is
    // dropped.
    if (keepDelay && (item.window.flags & WINDOW_SCRIPTWAITING)) {
        menu->window.flags |= WINDOW_SCRIPTWAITING;
        menu->window.delayTime = item.window.delayTime;
        menu->window.delayedScript = item.window.delayedScript;
    }
    // A model that the script created hangs on the temporary item alone and would be lost with it.
    Menu_DeleteModelInstance(&item);
}

void Menus_Activate(menuDef_t *menu) {
    // Set before the open script runs, so the script finds its menu visible and can close it
    // again.
    menu->window.flags |= WINDOW_HASFOCUS | WINDOW_VISIBLE;
    if (menu->onOpen)
        Menu_RunScriptOnTemporary(menu, menu->onOpen, 1);
    menu->appearanceTime = 0;
    menu->appearanceCount = 0;
}

// Opens every menu of that name, returns the last of them, and takes the focus from all others. It
// does the latter even when no name matches.
static menuDef_t *Menus_ActivateByNameOnce(const char *name, menuDef_t *focus) {
    menuDef_t *activated = nullptr;
    for (int i = 0; i < menuCount; i++) {
        menuDef_t *menu = &Menus[i];
        if (menu->window.name && !Y_stricmp(menu->window.name, name)) {
            activated = menu;
            Menus_Activate(menu);
            // With the stack full the menu still opens, but the earlier focus isn't remembered.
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
    // Read before the activation, which clears the focus flag of the other menus.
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
        // The tier file is a menu list, which holds a session over its menu files'.
        if (tierFile && PC_SessionsLeft(1 + MENU_FILE_SESSIONS, tierFile)) {
            UI_LoadMenus(tierFile, 0);
            // Also empties the focus stack, so the second try normally has no earlier menu to
            // push.
            Menus_CloseAll();
            menu = Menus_ActivateByNameOnce(name, Menu_GetFocused());
        }
        if (!menu)
            Com_Printf("^3WARNING: Menus_ActivateByName: Unable to find menu \"%s\"\n", name);
    }
    // FloatToInt cuts off the fraction, so 1.9 counts as 1. The null focus keeps the menu just
    // opened off the stack, though the call still takes the focus from it.
    if (DC && DC->getCVarValue && FloatToInt(DC->getCVarValue("tier_storyinfo")) == 1) {
        if (!Y_stricmp(name, "ingameForceSelect"))
            Menus_ActivateByNameOnce("ingameForceHelp", nullptr);
        else if (!Y_stricmp(name, "ingameWpnSelect"))
            Menus_ActivateByNameOnce("ingameWpnSelectHelp", nullptr);
    }
    // Treats the pointer as if it had just moved over the new menu. Skipped while input is
    // captured, a key is awaited or a field is edited, and when the open script has closed the
    // menu again.
    if (menu && IsVisibleOrForced(menu->window.flags) && !itemCapture && !g_waitingForKey && !g_editingField && DC)
        Menu_HandleMouseMove(menu, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY));
    return menu;
}

void Menus_OpenByName(const char *name) { Menus_ActivateByName(name); }

void Menu_RunCloseScript(menuDef_t *menu) {
    // The visible flag keeps a closed menu's script from running again, so callers clear that flag
    // only after this call.
    if (menu && (menu->window.flags & WINDOW_VISIBLE) && menu->onClose)
        Menu_RunScriptOnTemporary(menu, menu->onClose, 0);
}

void Menus_CloseByName(const char *name) {
    menuDef_t *menu = Menus_FindByName(name);
    if (!menu)
        return;
    Menu_RunCloseScript(menu);
    // Only the menu with the focus hands it back. If B was opened over A, the stack holds A with a
    // count of 1; closing B brings the count to 0 and A gets the focus.
    if ((menu->window.flags & WINDOW_HASFOCUS) && openMenuCount > 0) {
        menuDef_t *top = menuStack[--openMenuCount];
        menuStack[openMenuCount] = nullptr;
        if (top)
            top->window.flags |= WINDOW_HASFOCUS;
    }
    // Must come after the pop: reopening a focused menu pushes the menu itself, and it would
    // otherwise end closed but with the focus.
    menu->window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
}

void Menus_CloseAll() {
    for (int i = 0; i < menuCount; i++) {
        Menu_RunCloseScript(&Menus[i]);
        Menus[i].window.flags &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
    }
    // Reset after the loop, so that anything the close scripts pushed is dropped too.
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
            // Cleared before the script runs, so leaveFocus sees the item already without the
            // focus.
            item->window.flags &= ~WINDOW_HASFOCUS;
            if (item->leaveFocus)
                Item_RunScript(item, item->leaveFocus);
        }
    }
    return last;
}

static int menuResets;

void Menu_Reset() {
    // Model instances are released while the items can still be reached; once menuCount is 0
    // nothing leads to their handles. The pools are left alone, as String_Init empties them.
    for (int i = 0; i < menuCount; i++)
        for (int j = 0; j < Menus[i].itemCount; j++)
            Menu_DeleteModelInstance(Menus[i].items[j]);
    menuCount = 0;
    menuResets++;
    // A dropped menu's slot is the next menu's: what waits on it is dropped too.
    Script_ForgetDeferred();
}

itemDef_s *Item_Lasting(itemDef_s *item) {
    if (!item || !item->parent)
        return nullptr;
    // A parent alone proves nothing, since a temporary item has one too; only the menu's own list
    // tells them apart.
    for (int i = 0; i < item->parent->itemCount; i++)
        if (item->parent->items[i] == item)
            return item;
    return nullptr;
}

int Menu_ResetCount() { return menuResets; }
