// Menu scripts: the argument readers, the engine's command table and its
// commands, delays and deferral, feeder stepping, and the runner with its
// nesting and per-frame limits.
#include "ui/ui_shared.h"

#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"
#include "ui/ui_shared_local.h"

// Every script run and every cvar-list test holds a level of the shared
// parser's five-deep session stack. Scripts that open menus whose open
// scripts open menus nest without end; a run that would leave no level for
// the tests it makes is refused with a warning.
constexpr int MAX_SCRIPT_SESSION = MAX_PARSE_SESSIONS - 2;

// The menu that the go-to-menu command opens (Menus_SaveGoToMenu).
static char GoToMenu[1024];

// Keeps a copy bounded to the size of GoToMenu, so the caller's string may go away before
// openGoToMenu uses the name.
void Menus_SaveGoToMenu(const char *menuTo) { Y_strncpyz(GoToMenu, menuTo, sizeof(GoToMenu)); }

// Reads one word and pools it, so a handler can hold several names at once while the parser moves
// on. At the end of the text it returns 0 and leaves *text unset, so callers must test the result
// before using it. A failed pool allocation also returns 0. A ";" counts as a word like any other,
// so a command with a missing argument would take the separator.
int String_Parse(const char **cursor, const char **text) {
    const char *token = COM_ParseExt(cursor, 0);
    if (!token[0])
        return 0;
    *text = String_Alloc(token);
    return *text != nullptr;
}

// Fails just when no word is left. atoi does the conversion, so "12px" gives 12 and a word without
// leading digits gives 0, both reported as success.
int Int_Parse(const char **cursor, int *value) {
    const char *token = COM_ParseExt(cursor, 0);
    if (!token[0])
        return 0;
    *value = atoi(token);
    return 1;
}

// COM_ParseFloat returns nonzero on failure, hence the negations. Reading stops at the first
// missing number, and the fields before it are already written, so a failed rect must not be used.
int Rect_Parse(const char **args, rectDef_t *rect) {
    return !COM_ParseFloat(args, &rect->x) && !COM_ParseFloat(args, &rect->y) && !COM_ParseFloat(args, &rect->w) &&
           !COM_ParseFloat(args, &rect->h);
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
    // The trailing separator closes the command in the buffer: "vstr a" is appended as "vstr a ;
    // ", so text appended later starts a command of its own.
    if (String_Parse(args, &text) && DC->executeText)
        DC->executeText(EXEC_APPEND, va("%s ; ", text));
    return 1;
}

// Contract of a command: read its own arguments through args, leaving the cursor behind them for
// the runner. Returning 1 lets the script go on, 0 ends it. Many commands return 1 even when
// arguments are missing, so one bad command does not stop the rest.
typedef int (*scriptHandler_t)(itemDef_s *item, const char **args);

// The commands that read a name and hand it with a value of their own to an
// operation on the named items of the script item's menu; they differ only
// in the operation and the value.
template <void (*operation)(menuDef_t *menu, const char *name, int value), int value>
static int Script_NamedItems(itemDef_s *item, const char **args) {
    const char *name;
    if (String_Parse(args, &name))
        operation(item->parent, name, value);
    return 1;
}

// The value is what the operation receives: for fades 0 is in and 1 is out, for visibility 0 hides
// and 1 shows.
constexpr scriptHandler_t Script_FadeIn = Script_NamedItems<Menu_FadeItemByName, 0>;
constexpr scriptHandler_t Script_FadeOut = Script_NamedItems<Menu_FadeItemByName, 1>;
constexpr scriptHandler_t Script_Hide = Script_NamedItems<Menu_ShowItemByName, 0>;
constexpr scriptHandler_t Script_Show = Script_NamedItems<Menu_ShowItemByName, 1>;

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

// The && chain reads the name, four floats and the time in script order. The orbit starts after
// all six are read, so the locals are never used unset.
static int Script_Orbit(itemDef_s *item, const char **args) {
    const char *name;
    float x, y, cx, cy;
    int time;
    if (String_Parse(args, &name) && !COM_ParseFloat(args, &x) && !COM_ParseFloat(args, &y) &&
        !COM_ParseFloat(args, &cx) && !COM_ParseFloat(args, &cy) && Int_Parse(args, &time))
        Menu_OrbitItemByName(item->parent, name, x, y, cx, cy, time);
    return 1;
}

// "play" and "playVoice", which differ only in the channel.
template <int channel>
static int Script_PlayOn(itemDef_s *, const char **args) {
    const char *name;
    if (String_Parse(args, &name) && DC->registerSound && DC->startLocalSound)
        DC->startLocalSound(DC->registerSound(name, 0), channel);
    return 1;
}

// Script_StopVoice uses channel 3 as well; the two must stay equal for it to act on the voice
// started here.
constexpr scriptHandler_t Script_Play = Script_PlayOn<0>;
constexpr scriptHandler_t Script_PlayVoice = Script_PlayOn<3>;

static int Script_StopVoice(itemDef_s *, const char **) {
    if (DC->startLocalSound)
        DC->startLocalSound(DC->Assets.nullSound, 3);
    return 1;
}

static int Script_SetAsset(itemDef_s *, const char **args) {
    const char *name;
    // The name is read and dropped. Without this the runner would take the argument for the next
    // command.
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
    // The color array belongs to the script's own item and is edited in place; null means that the
    // name matched no color. Choosing the back color sets its flag even if no numbers follow.
    float *color = Window_ScriptColor(&item->window, which);
    if (color == item->window.backColor)
        item->window.flags |= WINDOW_BACKCOLORSET;
    if (color)
        for (int i = 0; i < 4; i++) {
            // Parsed into a local first, so a missing number leaves the old component: with two
            // numbers, color[0] and color[1] change while color[2] and color[3] stay.
            float value;
            if (COM_ParseFloat(args, &value))
                break;
            color[i] = value;
        }
    return 1;
}

static int Script_SetCvar(itemDef_s *, const char **args) {
    const char *name, *value;
    // An empty word reads as a missing argument, so scripts write (NULL), in either case, to clear
    // a cvar. Y_stricmp returns 0 on a match, which selects the empty string.
    if (String_Parse(args, &name) && String_Parse(args, &value) && DC->setCVar)
        DC->setCVar(name, Y_stricmp(value, "(NULL)") ? value : "");
    return 1;
}

static int Script_SetFocus(itemDef_s *item, const char **args) {
    const char *name;
    if (!String_Parse(args, &name))
        return 1;
    itemDef_s *focus = Menu_FindItemByName(item->parent, name);
    // An item that already has the focus is left alone, so its focus script and sound do not start
    // again.
    if (!focus || (focus->window.flags & (WINDOW_DECORATION | WINDOW_HASFOCUS)))
        return 1;
    // The old focus is cleared before the new flag is set. The flag in turn is set before onFocus
    // runs, so a focus script that sets the focus to its own item returns at the test above
    // instead of recursing.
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
    // All four components must parse before anything changes, unlike setcolor, which keeps those
    // read before a gap.
    if (String_Parse(args, &name) && String_Parse(args, &which) && !COM_ParseVec4(args, &color))
        UI_SetItemColor(item, name, which, color);
    return 1;
}

static int Script_SetItemFlag(itemDef_s *item, const char **args) {
    const char *name, *value;
    if (!String_Parse(args, &name) || !String_Parse(args, &value))
        return 1;
    // The bits are ORed in, so this command can set flags but not clear them: 3 on flags of 4
    // gives 7. atoi reads decimal, so a value written as 0x10 adds nothing.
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
    // The flags are set directly, without going through Menus_ActivateByName as open does. Each
    // item's cvarFlags is replaced, not ORed, so its other cvar bits are lost.
    menu->window.flags |= WINDOW_HASFOCUS | WINDOW_VISIBLE;
    for (int i = 0; i < menu->itemCount; i++)
        menu->items[i]->cvarFlags = ITEM_CVAR_SHOW;
    return 1;
}

static int Script_Transition(itemDef_s *item, const char **args) {
    // Starts as null so that the warning below can tell whether a name was read before parsing
    // failed.
    const char *name = nullptr;
    rectDef_t from, to;
    int time;
    float amount;
    if (String_Parse(args, &name) && Rect_Parse(args, &from) && Rect_Parse(args, &to) && Int_Parse(args, &time) &&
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
    // Takes one rectangle where transition takes two; the null passed as the start tells the
    // operation that the script gave none.
    if (String_Parse(args, &name) && Rect_Parse(args, &to) && Int_Parse(args, &time) && !COM_ParseFloat(args, &amount))
        Menu_TransitionItemByName(item->parent, name, nullptr, &to, time, amount);
    else
        Com_Printf("^3WARNING: Script_Transition2: error parsing '%s'\n", name ? name : "");
    return 1;
}

static int Script_SetItemBackground(itemDef_s *item, const char **args) {
    const char *name, *picture;
    if (!String_Parse(args, &name) || !String_Parse(args, &picture))
        return 1;
    // A name can match a group, so the matches are counted first and then fetched by number. The
    // loop relies on the count staying valid, so its body must not change what matches the name.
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
    // The whole rectangle is read before any item is touched, so an incomplete one moves nothing.
    if (!String_Parse(args, &name) || !Rect_Parse(args, &rect))
        return 1;
    const int count = Menu_ItemsMatchingGroup(item->parent, name);
    for (int i = 0; i < count; i++)
        if (itemDef_s *target = Menu_GetMatchingItemByNumber(item->parent, i, name))
            target->window.rect = rect;
    return 1;
}

// Clears both owners, which is enough to make rundeferred do nothing; the saved text may stay.
// Needed before a deferred item or menu goes away, since these are plain pointers.
void Script_ForgetDeferred() {
    uiInfo.deferredScriptItem = nullptr;
    uiInfo.deferredScriptMenu = nullptr;
}

// The deferScript hook reads the condition from the script and decides. If it declines, the script
// simply continues. If it agrees, the rest is saved and the 0 returned ends this run, so the same
// commands are not also run now.
static int Script_Defer(itemDef_s *item, const char **args) {
    if (!DC->deferScript || !DC->deferScript(args))
        return 1;
    Y_strncpyz(uiInfo.deferredScript, *args ? *args : "", sizeof(uiInfo.deferredScript));
    // A menu's temporary item ends with its script: the rest waits on the menu.
    uiInfo.deferredScriptItem = Item_Lasting(item);
    // Just one of the two owners is set, and rundeferred picks its way of running by that.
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

// Saves the rest of the script on the item and ends the run. For "delay 500 ; hide a" the saved
// text starts at the separator, which the runner skips when the script resumes. An item has room
// for one delayed script, so a later delay replaces an earlier one. A missing time ends the script
// too, since going on would run the rest at once.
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
    // Ten words must be present, but their content is not checked: atof turns a word that is no
    // number into 0. Pooling in String_Parse keeps all ten valid together.
    for (int i = 0; ok && i < 10; i++)
        ok = String_Parse(args, &words[i]);
    if (!ok) {
        Com_Printf("^3WARNING: Script_Transition3: error parsing '%s'\n", name ? name : "");
        return 1;
    }
    float v[10];
    for (int i = 0; i < 10; i++)
        v[i] = static_cast<float>(atof(words[i]));
    // The ninth word is converted again with atoi because the operation takes it as an integer;
    // v[8] is not used.
    Menu_Transition3ItemByName(item->parent, name, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], atoi(words[8]),
                               v[9]);
    return 1;
}

// Gives the current selection for feeders 16 to 20 and -1 for others, which Script_StepFeeder
// treats as standing before the first entry.
int GetCurrentFeederIndex(itemDef_s *item) {
    const int feeder = static_cast<int>(item->special);
    return feeder >= 16 && feeder <= 20 ? UI_CharacterFeederIndex(item, feeder) : -1;
}

static void Script_StepFeeder(itemDef_s *item, int step) {
    if (!DC->feederCount || !DC->feederSelection)
        return;
    const int count = DC->feederCount(item->special);
    // Wraps at both ends. With 5 entries, 4 + 1 becomes 0 and 0 - 1 becomes 4. From an unknown
    // index of -1, a step forward selects 0 and a step back gives -2, which becomes 4.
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
    scriptHandler_t handler;
};

// Searched from the top without regard to case, so a name that differs from an earlier one just in
// case would never be reached. Names absent here go to the runScript hook.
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
constexpr int scriptCommandCount = sizeof(commandList) / sizeof(commandList[0]);
// Adding or removing a command means changing this number too.
static_assert(scriptCommandCount == 32);

// Runs that one script may start inside it, all levels together: menus that
// share a name and open one another multiply their runs at every level. Past
// the limit every script of the nest ends at its next command.
constexpr int MAX_NESTED_SCRIPT_RUNS = 64;
// Number of runs now active; 0 means that the next run is the outermost and refills
// nestedRunsLeft.
static int scriptNesting;
// Left for the current nest. Below 0 means that a run was refused, which ends the enclosing
// scripts as well.
static int nestedRunsLeft;
// Runs and command words of scripts in one frame (one value of the display
// context's time), all nests together: the delayed scripts of many such menus
// start a nest each, and a script block holds up to 4,095 characters.
constexpr int MAX_FRAME_SCRIPT_RUNS = 4096;
// The realTime for which frameRunsLeft was last refilled.
static int frameRunsTime;
static int frameRunsLeft = MAX_FRAME_SCRIPT_RUNS;

void Script_ResetFrameRuns() {
    frameRunsTime = DC ? DC->realTime : 0;
    frameRunsLeft = MAX_FRAME_SCRIPT_RUNS;
}

// A scope, so that each return path of the runner lowers the count. A missed decrement would keep
// the nest from ending, and its budget would not be refilled.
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

// Runs a script word by word. After the limit checks it reads a command, and the handler takes its
// arguments from the same cursor, so the next read starts at the following command. A handler may
// call back into this function, so the state shared between levels sits in the static counters and
// the rest in locals.
void Item_RunScript(itemDef_s *item, const char *script) {
    const runningItemScope_t running(item);
    if (!item || !script || !script[0] || !DC)
        return;
    // With five sessions the limit is 3, so a run is refused once parseDataCount has reached 3.
    // This must come before the session is opened below.
    if (parseDataCount >= MAX_SCRIPT_SESSION) {
        Com_Printf("^3WARNING: Item_RunScript: scripts nested too deeply, not running \"%s\"\n", script);
        return;
    }
    // Tests for a different time, not a later one, so a clock that is set back also starts a new
    // budget.
    if (DC->realTime != frameRunsTime)
        Script_ResetFrameRuns();
    if (frameRunsLeft <= 0) {
        // The post-decrement makes the warning print once: the first refusal finds 0 and leaves
        // -1, and later ones in the frame find a negative value. Going below 0 also stops the
        // scripts still running.
        if (!frameRunsLeft--)
            Com_Printf("^3WARNING: Item_RunScript: more than %d script runs and commands in one frame, not running "
                       "\"%s\"\n",
                       MAX_FRAME_SCRIPT_RUNS, script);
        return;
    }
    frameRunsLeft--;
    // The outermost run refills the budget without using it, so 64 further runs can start inside
    // it. The 65th finds 0, warns and leaves -1.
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
    // Gives this run its own parser level, so that its reading does not disturb the script or file
    // being parsed by the caller.
    parseSessionScope_t session;
    const char *cursor = script;
    for (;;) {
        // Checked before each command because the last handler may have run scripts that used up a
        // budget. A value of 0 still lets this script go on; a negative one ends it.
        if (nestedRunsLeft < 0 || frameRunsLeft < 0)
            return;
        const char *token = COM_ParseExt(&cursor, 0);
        if (!token[0])
            return;
        // Each word read here costs one, separators included, while arguments read by handlers are
        // free. "hide a ; show b" costs 4: one for the run and three for hide, the separator and
        // show. The script that crosses the limit prints the warning, and those around it leave at
        // the check above.
        if (--frameRunsLeft < 0) {
            if (frameRunsLeft == -1)
                Com_Printf("^3WARNING: Item_RunScript: more than %d script runs and commands in one frame, stopping "
                           "\"%s\"\n",
                           MAX_FRAME_SCRIPT_RUNS, script);
            return;
        }
        // Pooled because the lookup and the handler may need the parser again while the word is in
        // use.
        const char *command = String_Alloc(token);
        if (!command)
            return;
        if (!strcmp(command, ";"))
            continue;
        const scriptCommand_t *found = nullptr;
        for (int i = 0; i < scriptCommandCount && !found; i++)
            if (!Y_stricmp(command, commandList[i].name))
                found = &commandList[i];
        // A word not in the table goes to the runScript hook with the cursor just behind it, so
        // the hook must read its own arguments. A 0 from handler or hook ends the script, as does
        // an unknown word when there is no hook.
        if (found ? !found->handler(item, &cursor) : !DC->runScript || !DC->runScript(&cursor))
            return;
    }
}
