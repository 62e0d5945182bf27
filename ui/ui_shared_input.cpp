// Input: the key-binding table, the capture, binding-wait and editing
// states, the keys of each item type (lists, scrolling text, fields, choices,
// bindings), pointer motion and focus, the keyboard cursor and the menus' key
// handling.
#include "ui/ui_shared.h"

#include <cmath>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"
#include "ui/ui_shared_local.h"

// --- Key bindings --------------------------------------------------------------------

// The commands the binding items may bind, two keys each in g_bindKeys.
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
// -1 marks a free slot. The first slot is filled before the second, and Controls_SetConfig depends
// on that. The table holds zeros until Controls_GetConfig or Controls_SetDefaults has run, and 0
// does not mean free.
int g_bindKeys[MAX_BIND_COMMANDS][2];

// Rebuilds the table from the engine's bindings by asking for each key in turn. The two lowest key
// numbers bound to a command are kept; the search stops there, so a third key does not appear in
// the table.
void Controls_GetConfig() {
    for (int i = 0; i < MAX_BIND_COMMANDS; i++) {
        g_bindKeys[i][0] = g_bindKeys[i][1] = -1;
        for (int key = 0; key < 320 && g_bindKeys[i][1] == -1; key++) {
            char binding[256];
            // Emptied before each call, so that a call that writes nothing is not compared with
            // leftovers.
            binding[0] = 0;
            DC->getBindingBuf(key, binding, sizeof(binding));
            if (!Y_stricmp(binding, g_bindCommands[i]))
                g_bindKeys[i][g_bindKeys[i][0] == -1 ? 0 : 1] = key;
        }
    }
}

// Neither index is checked. BindingIDFromName gives -1 for an unknown command, so its result has
// to be tested before it is passed on.
int Controls_BindKey(int command, int slot) { return g_bindKeys[command][slot]; }

// --- Input: state and small queries --------------------------------------------------

itemDef_s *itemCapture;
// While a scroll arrow or a thumb is held, this is the function that keeps it going. It is set and
// cleared together with itemCapture and captureData.
void (*captureFunc)(scrollInfo_t *data);
scrollInfo_t *captureData;
// There is one record for all items, so one capture can exist at a time, and starting another
// overwrites it.
static scrollInfo_t scrollInfo;
// Set while a binding item waits for the key to bind. Menu_HandleKey then sends each key press to
// g_bindItem, and Menu_HandleMouseMove leaves hover and focus as they are.
int g_waitingForKey;
// Set while a field is being edited. Key presses then go to g_editItem first, and pointer motion
// does not change the focus.
int g_editingField;
itemDef_s *g_bindItem;
itemDef_s *g_editItem;
// Holds the time until which a second click counts as a double click, not the time of the click.
// All list boxes share it.
static int lastListBoxClickTime;

// Auto-repeat of a held scroll arrow: the first repeat after this many ms,
// the interval shrinking by 40 every 150 ms while above 20.
constexpr int SCROLL_START_DELAY = 500;
constexpr int SCROLL_ADJUST_STEP = 150;
constexpr int DOUBLE_CLICK_INTERVAL = 300;

// Drops each pointer to an item that the input state holds. It has to run before the items go
// away, or the next key or capture step would use an item that no longer exists.
void Input_ForgetItems() {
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
    // Values other than 0 and 1 count as 1.
    if (DC)
        DC->cursorVisible = show == 0 || show == 1 ? show : 1;
}

// The index fits g_bindCommands and g_bindKeys alike. Case does not matter, and a missing or
// unknown command gives -1.
int BindingIDFromName(const char *command) {
    if (!command)
        return -1;
    for (int i = 0; i < MAX_BIND_COMMANDS; i++)
        if (!Y_stricmp(command, g_bindCommands[i]))
            return i;
    return -1;
}

// Writes the table to the engine. Free slots write nothing, so this adds bindings and does not
// remove any; a key that is to lose its command needs an empty binding of its own.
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
    // This changes the table alone; the engine keeps its bindings.
    for (int i = 0; i < MAX_BIND_COMMANDS; i++)
        g_bindKeys[i][0] = g_bindKeys[i][1] = -1;
}

static int CursorInRect(const rectDef_t &r) {
    return PointInRect(static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY), r);
}

static int IsMouseButton(int key) { return key == MK_MOUSE1 || key == MK_MOUSE2 || key == MK_MOUSE3; }

// An item's enable test and show test, each only where its flags ask for it.
static int Item_PassesCvarTests(itemDef_s *item) {
    // An item with neither flag of a pair passes that test without a look at its cvar.
    if ((item->cvarFlags & (ITEM_CVAR_ENABLE | ITEM_CVAR_DISABLE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_ENABLE))
        return 0;
    if ((item->cvarFlags & (ITEM_CVAR_SHOW | ITEM_CVAR_HIDE)) && !Item_EnableShowViaCvar(item, ITEM_CVAR_SHOW))
        return 0;
    return 1;
}

// The range must not be empty, so low may not lie above high.
static int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// --- Input: list boxes and scrolling text --------------------------------------------

static int ListBox_View(const itemDef_s *item, const listBoxData_t *list) {
    // The number of elements that fit, along the width for a horizontal list and along the height
    // otherwise: 200 units with elements of 20 give 10. An element size that is not positive gives
    // 0 instead of a division by zero.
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
    // The view moves no further than needed to keep the cursor in sight. With 5 rows in view from
    // row 0, moving to row 5 makes row 1 the first, so rows 1 to 5 show.
    if (cursor < list->startPos)
        list->startPos = cursor;
    if (cursor >= list->startPos + view)
        list->startPos = cursor - view + 1;
    if (list->startPos < 0)
        list->startPos = 0;
    // The item keeps a copy of the selected row. The feeder is told even if the cursor was already
    // at the end and did not move.
    item->cursorPos = cursor;
    if (DC->feederSelection)
        DC->feederSelection(item->special, cursor, item);
}

static int Item_ListBox_HandleKey(itemDef_s *item, int key) {
    listBoxData_t *list = Item_ListData(item);
    // The pointer has to be over the list as well as the focus on it. Returning 0 hands the key
    // back to Menu_HandleKey, where an arrow then moves between items.
    if (!list || !CursorInRect(item->window.rect) || !(item->window.flags & WINDOW_HASFOCUS))
        return 0;
    const int count = FeederCount(item);
    const int max = Item_ListBox_MaxScroll(item);
    const int view = ListBox_View(item, list);
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    // The arrows along the list's own direction are used up here. In a horizontal list, up and
    // down fall through to 0 and so remain free for moving to another item.
    const int back =
        horizontal ? (key == MK_LEFTARROW || key == MK_KP_LEFTARROW) : (key == MK_UPARROW || key == MK_KP_UPARROW);
    const int forward = horizontal ? (key == MK_RIGHTARROW || key == MK_KP_RIGHTARROW)
                                   : (key == MK_DOWNARROW || key == MK_KP_DOWNARROW);
    if (back) {
        // A list whose rows cannot be selected scrolls its view; in the others the cursor moves
        // and the view follows it.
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
        // Lists with this special value scroll by a whole view per wheel notch, the others by one
        // row.
        const int step = static_cast<int>(item->special) == 12 ? view : 1;
        const int wanted = list->startPos + (key == MK_MWHEELUP ? -step : step);
        list->startPos = Clamp(wanted, 0, max);
        // The rows moved under a resting pointer, so the hover is worked out again to pick the row
        // that is now beneath it.
        Display_MouseMove(nullptr, DC->cursorX, DC->cursorY);
        // At either end the position gets clamped and differs from the wanted one. The notch then
        // counts as unused and the item's action does not run.
        return list->startPos == wanted;
    }
    switch (key) {
    case MK_MOUSE1:
    case MK_MOUSE2:
        // The part flags come from the last pointer motion over the list, set in
        // Item_ListBox_MouseEnter, so a click acts on the part the pointer was last seen on.
        if (item->window.flags & WINDOW_LB_LEFTARROW)
            list->startPos = Clamp(list->startPos - 1, 0, max);
        else if (item->window.flags & WINDOW_LB_RIGHTARROW)
            list->startPos = Clamp(list->startPos + 1, 0, max);
        else if (item->window.flags & WINDOW_LB_PGUP)
            list->startPos = Clamp(list->startPos - view, 0, max);
        else if (item->window.flags & WINDOW_LB_PGDN)
            list->startPos = Clamp(list->startPos + view, 0, max);
        else if (!(item->window.flags & WINDOW_LB_THUMB)) {
            // A click at 1000 sets the limit to 1300, so another at 1200 runs the script. That one
            // moves the limit to 1500, and a third quick click runs it again.
            if (DC->realTime < lastListBoxClickTime && list->doubleClick)
                Item_RunScript(item, list->doubleClick);
            lastListBoxClickTime = DC->realTime + DOUBLE_CLICK_INTERVAL;
            if (count > 0) {
                // The pointer's motion has already put list->cursorPos on the row; the click turns
                // it into the selection and reports it. The list may have become shorter since,
                // hence the clamp.
                item->cursorPos = Clamp(list->cursorPos, 0, count - 1);
                if (DC->feederSelection)
                    DC->feederSelection(item->special, item->cursorPos, item);
            }
        }
        return 1;
    case MK_HOME:
    case MK_KP_HOME:
        // Home and End move the view and leave the selected row where it is, while the page keys
        // below move the cursor in a selectable list.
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

// Works like the list box handler, but there is no row to select, so every key comes down to a new
// first line. As there, 0 means that the key was not used.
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
        // At the top or bottom the clamped position differs from the wanted one, and the notch is
        // reported as unused.
        const int wanted = scroll->startPos + (key == MK_MWHEELUP ? -1 : 1);
        scroll->startPos = Clamp(wanted, 0, max);
        Display_MouseMove(nullptr, DC->cursorX, DC->cursorY);
        return scroll->startPos == wanted;
    }
    case MK_MOUSE1:
    case MK_MOUSE2:
        // A click on the thumb or on the text itself gives a step of 0: nothing scrolls, but the
        // click still counts as used.
        step = (item->window.flags & WINDOW_LB_LEFTARROW)    ? -1
               : (item->window.flags & WINDOW_LB_RIGHTARROW) ? 1
               : (item->window.flags & WINDOW_LB_PGUP)       ? -view
               : (item->window.flags & WINDOW_LB_PGDN)       ? view
                                                             : 0;
        break;
    default:
        return 0;
    }
    // Steps are applied without a look at the ends, so a page near the bottom stops at the last
    // position.
    scroll->startPos = Clamp(scroll->startPos + step, 0, max);
    return 1;
}

// The repeat of a held arrow or button while a capture is held.
static void Scroll_Repeat(scrollInfo_t *si, int (*handleKey)(itemDef_s *, int)) {
    // The repeat sends the key through the normal handler, so it does nothing while the pointer is
    // off the item. The part flag stays as it was at the press, since Menu_HandleMouseMove returns
    // early during a capture.
    if (si->nextScrollTime < DC->realTime) {
        handleKey(si->item, si->scrollKey);
        si->nextScrollTime = DC->realTime + si->adjustValue;
    }
    if (si->nextAdjustTime < DC->realTime) {
        si->nextAdjustTime = DC->realTime + SCROLL_ADJUST_STEP;
        // The interval shrinks while the first repeat is still awaited. Three adjustments fit into
        // the 500 ms, so the second repeat follows after about 380 ms. After twelve adjustments
        // the interval rests at 20.
        if (si->adjustValue > 20)
            si->adjustValue -= 40;
    }
}

static void Scroll_ListBox_AutoFunc(scrollInfo_t *si) { Scroll_Repeat(si, Item_ListBox_HandleKey); }

static void Scroll_TextScroll_AutoFunc(scrollInfo_t *si) { Scroll_Repeat(si, Item_TextScroll_HandleKey); }

// The scroll position under a dragged thumb; a track without length gives 0.
static int Thumb_Position(float cursor, float start, float size, int max) {
    // The 50 units left out are two arrows and the thumb, 16 each, and one unit at either end.
    const float track = size - 50;
    if (track <= 0)
        return 0;
    // The thumb starts 17 units in, and 8 puts its middle under the pointer. For a bar from 100
    // with size 250 and a max of 40, the pointer at 225 gives (225 - 117 - 8) * 40 / 200 = 20.
    return Clamp(FloatToInt((cursor - (start + 17) - 8) * max / track), 0, max);
}

static void Scroll_ListBox_ThumbFunc(scrollInfo_t *si) {
    itemDef_s *item = si->item;
    listBoxData_t *list = Item_ListData(item);
    if (list) {
        const rectDef_t &r = item->window.rect;
        const int max = Item_ListBox_MaxScroll(item);
        if (item->window.flags & WINDOW_HORIZONTAL_SCROLL) {
            // The position is worked out again when the pointer has moved along the bar since the
            // last call. A press on the thumb without motion therefore does not make the list
            // jump.
            if (DC->cursorX != si->xStart) {
                list->startPos = Thumb_Position(static_cast<float>(DC->cursorX), r.x, r.w, max);
                si->xStart = static_cast<float>(DC->cursorX);
            }
        } else if (DC->cursorY != si->yStart) {
            list->startPos = Thumb_Position(static_cast<float>(DC->cursorY), r.y, r.h, max);
            si->yStart = static_cast<float>(DC->cursorY);
        }
    }
    // While the thumb flag is set, the mouse keys change nothing in the key handler, so the repeat
    // does not disturb the drag.
    Scroll_Repeat(si, Item_ListBox_HandleKey);
}

static void Scroll_TextScroll_ThumbFunc(scrollInfo_t *si) {
    itemDef_s *item = si->item;
    textScrollData_t *scroll = Item_TextScrollData(item);
    // Scrolling text has a vertical bar alone, so sideways motion of the pointer does not matter.
    if (scroll && DC->cursorY != si->yStart) {
        scroll->startPos = Thumb_Position(static_cast<float>(DC->cursorY), item->window.rect.y, item->window.rect.h,
                                          Item_TextScroll_MaxScroll(item));
        si->yStart = static_cast<float>(DC->cursorY);
    }
    Scroll_Repeat(si, Item_TextScroll_HandleKey);
}

// Gives the flag of the bar's part under the point, or 0 when it is off the bar or exactly on a
// border between parts. It serves list boxes and scrolling text alike.
static int Item_ListBox_OverLB(itemDef_s *item, float x, float y) {
    const rectDef_t &r = item->window.rect;
    const int horizontal = item->window.flags & WINDOW_HORIZONTAL_SCROLL;
    // Along the bar: a the position, start and size of the track.
    float a, start, size;
    if (horizontal) {
        // The bar is a strip of 16 units along the bottom of a horizontal list, or along the right
        // side otherwise.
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
    // The arrows are tested before the thumb and the page areas, so at the ends of the bar they
    // win. A bar from 100 with size 200 has its arrows at 100 to 116 and 284 to 300.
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
    // When all lines fit there is nothing to scroll, so no part of the bar reacts.
    if (!scroll || TextScroll_AllFit(item, scroll))
        return 0;
    return Item_ListBox_OverLB(item, x, y);
}

constexpr int WINDOW_LB_PARTS =
    WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_LB_THUMB | WINDOW_LB_PGUP | WINDOW_LB_PGDN;

static void Item_ListBox_MouseEnter(itemDef_s *item, float x, float y) {
    listBoxData_t *list = Item_ListData(item);
    // The old part is cleared before the new one is set, so at most one part flag is on. The key
    // handler's chain of tests relies on that.
    item->window.flags &= ~WINDOW_LB_PARTS;
    item->window.flags |= Item_ListBox_OverLB(item, x, y);
    if (!list || (item->window.flags & WINDOW_LB_PARTS))
        return;
    const rectDef_t &r = item->window.rect;
    // Stays -1 when the pointer is over the bar or the padding, and the cursor then keeps its row.
    int pos = -1;
    if (!(item->window.flags & WINDOW_HORIZONTAL_SCROLL)) {
        // With the list's top at 100, rows of 20 and the pointer at 145, 43 / 20 gives row 2 of
        // the view. If the view starts at row 5, the cursor goes to row 7.
        if (x > r.x && x < r.x + r.w - 16 && y > r.y && y < r.y + r.h - list->drawPadding && list->elementHeight > 0)
            pos = FloatToInt((y - 2 - r.y) / list->elementHeight);
    } else if (list->elementType == 1) {
        if (x > r.x && x < r.x + r.w - list->drawPadding && y > r.y && y < r.y + r.h - 16 && list->elementWidth > 0)
            pos = FloatToInt((x - r.x) / list->elementWidth);
    }
    if (pos >= 0) {
        // This moves the list's cursor without telling the feeder; the click in
        // Item_ListBox_HandleKey does that. The row is held to endPos, because the space below the
        // last row still counts as part of the list.
        list->cursorPos = list->startPos + pos;
        if (list->cursorPos > list->endPos)
            list->cursorPos = list->endPos;
    }
}

static void Item_TextScroll_MouseEnter(itemDef_s *item, float x, float y) {
    item->window.flags &= ~WINDOW_LB_PARTS;
    item->window.flags |= Item_TextScroll_OverLB(item, x, y);
}

// --- Input: captures -----------------------------------------------------------------

static void Capture_Start(itemDef_s *item, int key, void (*func)(scrollInfo_t *)) {
    scrollInfo.scrollKey = key;
    scrollInfo.item = item;
    // These three belong together: the capture is recognised by itemCapture, and its function
    // works on captureData.
    itemCapture = item;
    captureFunc = func;
    captureData = &scrollInfo;
}

static void Capture_StartRepeat(itemDef_s *item, int key, int part, void (*func)(scrollInfo_t *)) {
    // The first repeat comes after the long delay, so a short click scrolls once. The step for the
    // press itself is taken by the key handler that runs right after this.
    scrollInfo.nextScrollTime = DC->realTime + SCROLL_START_DELAY;
    scrollInfo.nextAdjustTime = DC->realTime + SCROLL_ADJUST_STEP;
    scrollInfo.adjustValue = SCROLL_START_DELAY;
    scrollInfo.scrollDir = part == WINDOW_LB_LEFTARROW;
    Capture_Start(item, key, func);
}

static void Capture_StartDrag(itemDef_s *item, int key, void (*func)(scrollInfo_t *)) {
    // Remembered so that the thumb stays put until the pointer leaves this position.
    scrollInfo.xStart = static_cast<float>(DC->cursorX);
    scrollInfo.yStart = static_cast<float>(DC->cursorY);
    Capture_Start(item, key, func);
}

static void Item_StartCapture(itemDef_s *item, int key) {
    const float x = static_cast<float>(DC->cursorX), y = static_cast<float>(DC->cursorY);
    if (item->type == ITEM_TYPE_LISTBOX || item->type == ITEM_TYPE_TEXTSCROLL) {
        const int list = item->type == ITEM_TYPE_LISTBOX;
        const int part = list ? Item_ListBox_OverLB(item, x, y) : Item_TextScroll_OverLB(item, x, y);
        // Only the arrows and the thumb start a capture. A press on a page area scrolls one page
        // and does not repeat.
        if (part & (WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW))
            Capture_StartRepeat(item, key, part, list ? Scroll_ListBox_AutoFunc : Scroll_TextScroll_AutoFunc);
        else if (part & WINDOW_LB_THUMB)
            Capture_StartDrag(item, key, list ? Scroll_ListBox_ThumbFunc : Scroll_TextScroll_ThumbFunc);
    } else if (item->type == ITEM_TYPE_SLIDER) {
        const float thumb = Item_Slider_ThumbPosition(item);
        // The box reaches six units to either side of the thumb's position and is 16 high,
        // starting two above the item.
        const rectDef_t box = {thumb - 6, item->window.rect.y - 2, 12, 16};
        if (PointInRect(x, y, box))
            Capture_StartDrag(item, key, Scroll_Slider_ThumbFunc);
    }
}

// --- Input: fields, choices and bindings ---------------------------------------------

int Item_TextField_HandleKey(itemDef_s *item, int key) {
    // Edits a copy of the cvar's value and writes it back after a change; the field keeps no text
    // of its own. A result of 0 tells Menu_HandleKey to leave editing.
    if (!item || !item->cvar)
        return 0;
    editFieldData_t *edit = Item_EditData(item);
    // A limit below 1 is no limit.
    const int maxChars = edit && edit->maxChars > 0 ? edit->maxChars : 0;
    const int maxPaintChars = edit && edit->maxPaintChars > 0 ? edit->maxPaintChars : 0;
    char buffer[1024];
    // All of it is zeroed because overstrike at the end of the text writes over the terminator and
    // needs a zero in the byte after it.
    memset(buffer, 0, sizeof(buffer));
    DC->getCVarString(item->cvar, buffer, sizeof(buffer));
    int length = static_cast<int>(strlen(buffer));
    // A longer value is cut in the copy alone; the cvar keeps its full text until a key changes
    // something.
    if (maxChars && length > maxChars)
        length = maxChars;
    // Both edit modes hold at most MAX_EDITFIELD - 1 characters.
    if (length > MAX_EDITFIELD - 1)
        length = MAX_EDITFIELD - 1;
    buffer[length] = 0;
    // The cvar may have changed since the last key. The cursor serves as an index into the buffer
    // below, so it has to be brought back into the text first.
    TextField_Clamp(item, edit, length);
    int paintOffset = edit ? edit->paintOffset : 0;
    // A reference, so changes of the cursor reach the item at once, while paintOffset is a copy
    // that is written back at the end.
    int &cursor = item->cursorPos;
    int result = 1;
    // Typed characters arrive with this flag and everything else as plain key codes, so the two
    // are told apart before either is looked at.
    if (key & K_CHAR_FLAG) {
        const int c = key & ~K_CHAR_FLAG;
        if (c == 8) {
            if (cursor > 0) {
                // The count includes the terminator. For "abc" with the cursor at 2, the two bytes
                // "c" and zero move down one, which gives "ac" and a cursor at 1.
                memmove(&buffer[cursor - 1], &buffer[cursor], length + 1 - cursor);
                cursor--;
                if (cursor < paintOffset)
                    paintOffset--;
            }
            DC->setCVar(item->cvar, buffer);
        } else if (c < 32 || c > 255) {
        } else if (item->type == ITEM_TYPE_NUMERICFIELD && (c < '0' || c > '9')) {
            // A character that is not a digit ends the editing of a numeric field, since the
            // caller takes 0 as the sign to stop.
            result = 0;
        } else {
            const int overstrike = DC->getOverstrikeMode && DC->getOverstrikeMode();
            int changed = 0;
            if (overstrike) {
                // Overstrike replaces a character, so its limit is on the cursor. Inserting makes
                // the text longer, so the limit there is on the length.
                if (!(maxChars && cursor >= maxChars) && cursor < MAX_EDITFIELD - 1) {
                    buffer[cursor] = static_cast<char>(c);
                    changed = 1;
                }
            } else if (length < MAX_EDITFIELD - 1 && !(maxChars && length >= maxChars)) {
                // The tail moves up together with its terminator to make room. The length test
                // above guarantees the extra byte.
                memmove(&buffer[cursor + 1], &buffer[cursor], length + 1 - cursor);
                buffer[cursor] = static_cast<char>(c);
                changed = 1;
            }
            if (changed) {
                DC->setCVar(item->cvar, buffer);
                if (cursor <= length) {
                    cursor++;
                    // The visible part slides along once the cursor has passed what can be
                    // painted. Without a paint limit it stays at the start.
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
                // The count again takes the terminator along: "abc" with the cursor at 1 moves two
                // bytes and becomes "ac". At the end of the text there is nothing to delete.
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
            // Moving left of the visible part pulls it along by one.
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
            // The end of the text is brought into sight: 30 characters with room for 10 give an
            // offset of 20. A text that fits keeps its offset.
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
            // These keys move the menu's focus, and editing goes on in the new item if that is a
            // field as well.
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
    // Text reacts to keys when it is auto-wrapped and the pointer is over it. Other text gives 0,
    // and Menu_HandleKey runs its action for a click.
    if (!(item->window.flags & WINDOW_AUTOWRAPPED) || !CursorInRect(item->window.rect))
        return 0;
    if (key == MK_MOUSE1 || key == MK_ENTER || key == MK_MOUSE3) {
        if (item->special) {
            // Going forward wraps around: with a value of 3, cursorPos runs 0, 1, 2, 0. Going back
            // with the second button stops at 0.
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
    // Any value other than 0 counts as yes, so a cvar at 5 becomes 0 and the next press makes it
    // 1.
    DC->setCVar(item->cvar, va("%i", DC->getCVarValue(item->cvar) == 0));
    return 1;
}

// The result 0 stands for the first entry as well as for no match. A cvar with a value outside the
// list is therefore stepped as if it stood on the first entry.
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
    // Must come before the remainder below, which would divide by zero for an empty list.
    if (multi->count <= 0)
        return 0;
    const int current = item->cvar ? Item_Multi_FindCvarByValue(item, multi) : Clamp(item->value, 0, multi->count - 1);
    // Adding the count keeps the remainder from going negative: stepping back from entry 0 of 3
    // gives (0 - 1 + 3) % 3 = 2.
    const int index = (current + step + multi->count) % multi->count;
    if (!item->cvar) {
        item->value = index;
    } else if (multi->useStrings) {
        DC->setCVar(item->cvar, multi->stringValue[index] ? multi->stringValue[index] : "");
    } else {
        const float value = multi->floatValue[index];
        // Whole numbers are written without decimals, so the cvar reads "2" and not "2.000000".
        // The bound keeps the conversion to int within range.
        const int whole = value == truncf(value) && fabsf(value) < 1e9f;
        DC->setCVar(item->cvar, whole ? va("%i", static_cast<int>(value)) : va("%f", value));
    }
    // The feeder gets the index of the new entry, after the cvar has been set, so it can already
    // read the new value.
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
            // Inactive items take neither hover nor focus, which holds the menu still while a key
            // is awaited. Restoring clears the flag from all the other items, including any that
            // had it before.
            if (grey)
                menu->items[i]->window.flags |= WINDOW_INACTIVE;
            else
                menu->items[i]->window.flags &= ~WINDOW_INACTIVE;
        }
}

static int Item_Bind_BindKey(itemDef_s *item, int key) {
    // The key is first taken from whatever command has it, so a key stands for one command in the
    // table.
    for (int i = 0; i < MAX_BIND_COMMANDS; i++) {
        if (g_bindKeys[i][1] == key)
            g_bindKeys[i][1] = -1;
        if (g_bindKeys[i][0] == key) {
            // The second key moves up, because a filled second slot behind a free first one would
            // be passed over by Controls_SetConfig.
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
            // With both slots taken the new key replaces both: a command on F and G that gets H is
            // left with H alone. The old keys need an empty binding here, since Controls_SetConfig
            // writes filled slots and would leave them bound.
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
    // Waiting ends even when the item's command is not in the table and no key was stored.
    g_waitingForKey = 0;
    Item_Bind_Grey(item, 0);
    return 1;
}

static int Item_Bind_HandleKey(itemDef_s *item, int key, int down) {
    if (!item)
        return 0;
    // The first press starts the wait. While waiting, the same click or the enter key is itself
    // the key to bind.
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
    // Typed characters are swallowed and the wait goes on, so what gets bound is a key code.
    if (key & K_CHAR_FLAG)
        return 1;
    // Escape gives up, the console key is ignored and backspace empties the command's slots, so
    // none of the three can be bound from here.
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
    // Whatever key event comes next ends a capture. A release does nothing more, while a press is
    // still handled below but starts no new capture.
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
    // Edit and numeric fields have no case, so they give 0, and Menu_HandleKey then starts their
    // editing.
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
        // The handler gets the address of special and may change the item's value through it.
        return DC->ownerDrawHandleKey
                   ? DC->ownerDrawHandleKey(item->window.ownerDraw, item->window.ownerDrawFlags, &item->special, key)
                   : 0;
    case ITEM_TYPE_SLIDER:
        return (item->window.flags & WINDOW_HASFOCUS) ? Item_Slider_HandleKey(item, key, down) : 0;
    }
    return 0;
}

// --- Input: pointer motion and focus -------------------------------------------------

int Item_SetFocus(itemDef_s *item, float x, float y) {
    if (!item)
        return 0;
    // The item must be visible, and have none of the other three flags. An item that already has
    // the focus is refused as well, so its script and sound do not start again on each motion of
    // the pointer.
    if ((item->window.flags & (WINDOW_HASFOCUS | WINDOW_VISIBLE | WINDOW_INACTIVE | WINDOW_DECORATION)) !=
        WINDOW_VISIBLE)
        return 0;
    if (!Item_PassesCvarTests(item))
        return 0;
    menuDef_t *menu = item->parent;
    // The previous holder is remembered, because a text item may turn the focus down below.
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
        // The pointer is in the text item's window but beside its text, so the focus goes back to
        // the previous holder, whose script runs again without a sound. The result is still 1 and
        // the keyboard cursor still moves to the text item.
        oldFocus->window.flags |= WINDOW_HASFOCUS;
        if (oldFocus->onFocus)
            Item_RunScript(oldFocus, oldFocus->onFocus);
    }
    if (playSound && DC->startLocalSound) {
        const int sound = item->focusSound ? item->focusSound : DC->Assets.itemFocusSound;
        if (sound)
            DC->startLocalSound(sound, 9);
    }
    // The keyboard cursor follows the focus, so that the arrow keys go on from the item the
    // pointer chose.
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
    // The flags record what has been entered, so each script runs once per entry and not with
    // every motion. Coming straight onto the text runs the text's script before the item's.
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
    // The pointer has left the text but is still inside the item, so only the text counts as left.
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
        Item_TextScroll_MouseEnter(item, x, y);
    }
}

void Menu_HandleMouseMove(menuDef_t *menu, float x, float y) {
    // A held capture, a wait for a key and an open field keep hold of their item, so pointer
    // motion must not move the focus away from it.
    if (!menu || !IsVisibleOrForced(menu->window.flags) || itemCapture || g_waitingForKey || g_editingField)
        return;
    // The first pass handles the items the pointer has left, the second those it is over. Exit
    // scripts thus run before the enter scripts, whatever the order of the items.
    for (int pass = 0; pass < 2; pass++) {
        int focusSet = 0;
        // Scripts may change the menu: the count is read again each time.
        for (int i = 0; i < menu->itemCount; i++) {
            itemDef_s *item = menu->items[i];
            windowDef_t *w = &item->window;
            // Items that are hidden, inactive or ruled out by a cvar get neither enter nor exit
            // scripts.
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
                // With overlapping items, the first that accepts the focus keeps it for this pass.
                // The later ones still get their enter scripts.
                if (!focusSet)
                    focusSet = Item_SetFocus(item, x, y);
            }
        }
    }
}

int Display_MouseMove(menuDef_t *menu, int x, int y) {
    // The coordinates have two meanings: with a menu they are distances to move it by, with null
    // they are the pointer's position.
    if (menu) {
        menu->window.rect.x += x;
        menu->window.rect.y += y;
        Menu_UpdatePosition(menu);
        return 1;
    }
    menuDef_t *focus = Menu_GetFocused();
    // A focused popup takes the motion for itself, so the menus behind it do not react.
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
    // One unit in from the corner, because PointInRect leaves the edges out. The hover then looks
    // as if the pointer were on the item.
    if (IsVisibleOrForced(menu->window.flags) && !itemCapture && !g_waitingForKey && !g_editingField)
        Menu_HandleMouseMove(menu, candidate->window.rect.x + 1, candidate->window.rect.y + 1);
    // Scripts run by the hover may have moved the cursor or changed the menu, so the item is read
    // again and its index checked.
    return menu->cursorItem >= 0 && menu->cursorItem < menu->itemCount ? menu->items[menu->cursorItem] : nullptr;
}

itemDef_s *Menu_SetNextCursorItem(menuDef_t *menu) {
    if (!menu || !menu->itemCount)
        return nullptr;
    const int oldCursor = menu->cursorItem;
    // Allows the search one passage over the end. The second time it stops, so a menu in which no
    // item takes the focus does not loop forever.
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
        // Hidden, inactive and decorative items refuse the focus and are stepped over.
        if (Item_SetFocus(candidate, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY)))
            return Menu_CursorItemAfterRefresh(menu, candidate);
    }
    // No item took the focus, so the cursor returns to where it was and the caller gets null.
    menu->cursorItem = oldCursor;
    return nullptr;
}

// The mirror of Menu_SetNextCursorItem: it runs downwards, wraps from the first item to the last,
// and also stops at the second passage.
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

// --- Input: keys ---------------------------------------------------------------------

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
            // An owner-drawn item is named by its negated ownerDraw number in place of a handle.
            if (item->type == ITEM_TYPE_OWNERDRAW)
                DC->stopCinematic(-item->window.ownerDraw);
        }
    }
}

// Decorations do not count, so a click on a menu's mere ornament is not passed on to that menu.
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
    // A menu with this flag closes on a press outside it, even when no other menu lies there.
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
        // The hover comes first, so that the item under the pointer has the focus by the time the
        // key arrives.
        if (IsVisibleOrForced(under->window.flags) && !itemCapture && !g_waitingForKey && !g_editingField)
            Menu_HandleMouseMove(under, static_cast<float>(DC->cursorX), static_cast<float>(DC->cursorY));
        // Leads back into Menu_HandleKey, where inHandleKey keeps this click from being treated as
        // out of bounds a second time.
        Menu_HandleKey(under, key, down);
    }
    int anyVisible = 0;
    for (int i = 0; i < menuCount; i++)
        anyVisible |= IsVisibleOrForced(Menus[i].window.flags);
    // Looked at after the closing above: the hook is told when the click has left no menu on
    // screen.
    if (!anyVisible && DC->outOfBoundsClickHook)
        DC->outOfBoundsClickHook(0);
    Menus_StopAllCinematics();
}

static void Item_StartEditing(itemDef_s *item) {
    // Editing starts at the beginning of the text, with the visible part there too, wherever the
    // field was left the last time.
    item->cursorPos = 0;
    if (editFieldData_t *edit = Item_EditData(item))
        edit->paintOffset = 0;
    g_editItem = item;
    g_editingField = 1;
}

void Menu_HandleKey(menuDef_t *menu, int key, int down) {
    // Set while an out-of-bounds click is passed on, since that calls this function again for
    // another menu.
    static int inHandleKey;
    if (!DC)
        return;
    // A wait for a key comes before everything else, even without a menu, so that any key can be
    // bound and does not act on the menu as well.
    if (g_waitingForKey && down) {
        Item_Bind_HandleKey(g_bindItem, key, down);
        return;
    }
    if (g_editingField && down) {
        // The key that ends editing is used up here, so enter or escape does not also act on the
        // menu.
        if (!Item_TextField_HandleKey(g_editItem, key)) {
            g_editingField = 0;
            g_editItem = nullptr;
            return;
        }
        if (IsMouseButton(key)) {
            // Cleared before the hover is refreshed, because Menu_HandleMouseMove does nothing
            // while a field is open. The click then goes on below and acts on the item now under
            // the pointer.
            g_editingField = 0;
            g_editItem = nullptr;
            Display_MouseMove(nullptr, DC->cursorX, DC->cursorY);
        } else if (key == MK_TAB || key == MK_UPARROW || key == MK_DOWNARROW || key == MK_KP_UPARROW ||
                   key == MK_KP_DOWNARROW) {
            // The field has already moved the focus with this key; going on would move it a second
            // time.
            return;
        }
    }
    if (!menu)
        return;
    // Popups are left out, so a press outside a popup is handled like one inside it.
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
    // The action runs when the item says it used the key, so a handler's result decides more than
    // whether the search for a use goes on.
    if (focus && Item_HandleKey(focus, key, down)) {
        Item_RunScript(focus, focus->action);
        return;
    }
    // Releases and typed characters end here; what follows deals with pressed keys.
    if (!down || (key & K_CHAR_FLAG))
        return;
    if (DC->getBindingBuf && menu->window.name) {
        char binding[256] = "";
        DC->getBindingBuf(key, binding, sizeof(binding));
        static const char *const datapadMenus[] = {"datapadMissionMenu", "datapadWeaponsMenu", "datapadForcePowersMenu",
                                                   "datapadInventoryMenu"};
        // The key that opens the datapad also closes it: in these menus it is turned into escape
        // and runs their escape script.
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
        // The item did not use the key itself, so its action has not run yet. Fields start editing
        // instead of running an action.
        if (!focus)
            break;
        if (focus->type == ITEM_TYPE_EDITFIELD || focus->type == ITEM_TYPE_NUMERICFIELD)
            Item_StartEditing(focus);
        else
            Item_RunScript(focus, focus->action);
        break;
    case MK_F11:
        // Both function keys work when the developer cvar is not 0.
        if (DC->getCVarValue && DC->getCVarValue("developer"))
            uis.debugMode ^= 1;
        break;
    case MK_F12:
        if (DC->getCVarValue && DC->getCVarValue("developer") && DC->executeText)
            DC->executeText(EXEC_APPEND, "screenshot\n");
        break;
    case MK_MOUSE1:
    case MK_MOUSE2:
        // A click with nothing focused goes to the menu's own accept script.
        if (!focus) {
            Menu_RunScriptOnTemporary(menu, menu->onAccept, 0);
            break;
        }
        switch (focus->type) {
        case ITEM_TYPE_TEXT:
            // The focus may rest on an item the pointer has left, so the click counts if it is on
            // the item. Text without an action hands it to the menu's accept script.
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
            // These types get here when their own handler had no use for the click, for example a
            // slider clicked beside its bar. The item's accept script comes first, the menu's
            // stands in for a missing one.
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
