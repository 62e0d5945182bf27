// Keys: the 320-row key table keynames, the key state kg with the bindings,
// the key catchers, where a key press goes (console, menu UI, cinematic skip,
// bound command), the binding commands, and the edit field with the console's
// input line and its 32-line history.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "platform/amigaos/sys_public.h"

// Routes key and character events to bound commands, the console line or the menu UI, and keeps
// the state this needs. CL_InitKeyCommands must run first, because Key_BuildTable fills the names
// and case pairs by which keys are found. Presses enter through CL_KeyEvent, which marks the slot,
// settles the special keys, then runs the binding and hands the key to the current catcher;
// releases take CL_KeyUpEvent. Down state and bindings share kg under the upper-case number, so
// both cases of a letter are one key. Typed text comes separately through CL_CharEvent into an
// edit field.
struct qkey_t {
    int down;
    int repeats;    // presses since the last release
    char *binding;  // zone copy, or null
};

struct keyGlobals_t {
    int anyKeyDown;
    int overstrikeMode;
    int keyDownCount;  // never below 0
    qkey_t keys[MAX_KEYS];
};

keyname_t keynames[MAX_KEYS];
static keyGlobals_t kg;
static int keyCatchers;
// Shared by Key_CharacterName and Key_HexName, so a name they return holds until the next call to
// either; copy it to keep two.
static char tinyString[16];

field_t historyEditLines[COMMAND_HISTORY];
// Both history numbers keep counting up and are reduced modulo COMMAND_HISTORY to find a line.
// historyLine equals nextHistoryLine while no older line is being recalled.
int nextHistoryLine;
int historyLine;

constexpr int MAX_FIELD_TEXT = MAX_EDIT_LINE - 2;  // 254 characters

// --- The key table -------------------------------------------------------------------

static const struct {
    // A name may stand in two rows: SHIFT is 1 and 129, and Key_StringToKeynum searches upwards,
    // so the name gives 1. The same goes for CTRL and ALT.
    int key;
    const char *name;
} keyNameList[] = {
    {1, "SHIFT"},
    {2, "CTRL"},
    {3, "ALT"},
    {4, "CAPSLOCK"},
    {5, "KP_NUMLOCK"},
    {6, "SCROLLLOCK"},
    {7, "PAUSE"},
    {8, "BACKSPACE"},
    {9, "TAB"},
    {10, "ENTER"},
    {11, "KP_PLUS"},
    {12, "KP_MINUS"},
    {13, "KP_ENTER"},
    {14, "KP_DEL"},
    {16, "KP_INS"},
    {17, "KP_END"},
    {18, "KP_DOWNARROW"},
    {19, "KP_PGDN"},
    {20, "KP_LEFTARROW"},
    {21, "KP_5"},
    {22, "KP_RIGHTARROW"},
    {23, "KP_HOME"},
    {24, "KP_UPARROW"},
    {25, "KP_PGUP"},
    {26, "CONSOLE"},
    {27, "ESCAPE"},
    {28, "F1"},
    {29, "F2"},
    {30, "F3"},
    {31, "F4"},
    {32, "SPACE"},
    {59, "SEMICOLON"},
    {127, "DEL"},
    {128, "EURO"},
    {129, "SHIFT"},
    {130, "CTRL"},
    {131, "ALT"},
    {132, "F5"},
    {133, "F6"},
    {134, "F7"},
    {135, "F8"},
    {136, "CIRCUMFLEX"},
    {137, "MWHEELUP"},
    {139, "MWHEELDOWN"},
    {141, "MOUSE1"},
    {142, "MOUSE2"},
    {143, "INS"},
    {144, "HOME"},
    {145, "PGUP"},
    {149, "F9"},
    {150, "F10"},
    {151, "F11"},
    {152, "F12"},
    {155, "SHIFT_ENTER"},
    {157, "END"},
    {158, "PGDN"},
    {160, "SHIFT_SPACE"},
    {164, "SHIFT_KP_ENTER"},
    {166, "MOUSE3"},
    {167, "MOUSE4"},
    {168, "MOUSE5"},
    {170, "UPARROW"},
    {171, "DOWNARROW"},
    {172, "LEFTARROW"},
    {173, "RIGHTARROW"},
    {215, "KP_STAR"},
    {247, "KP_SLASH"},
};

// Upper-case partner of a code page 1252 character (itself when it has none).
// 0x8E/0x9E are left unpaired, as the table wants.
static int Key_Cp1252Upper(int c) {
    if (c >= 'a' && c <= 'z')
        return c - 32;
    // These numbers serve as characters and as keys at once. 0x8E is 142, MOUSE2, and 0x9E is 158,
    // PGDN, so pairing those two would give both keys one slot and one binding.
    if (c == 0x9A || c == 0x9C)
        return c - 0x10;
    if (c == 0xFF)
        return 0x9F;
    // 0xF7 is the division sign, not a letter. As a key it is 247, KP_SLASH, and 32 less would be
    // 215, KP_STAR, merging the two.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 32;
    return c;
}

static int Key_Cp1252Lower(int c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c == 0x8A || c == 0x8C)
        return c + 0x10;
    if (c == 0x9F)
        return 0xFF;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    return c;
}

static char jnames[2][32][8];

static void Key_BuildTable() {
    for (int k = 0; k < MAX_KEYS; k++) {
        keyname_t &row = keynames[k];
        row = {};
        row.keynum = k;
        if (k < 256) {
            row.upper = static_cast<unsigned short>(Key_Cp1252Upper(k));
            row.lower = static_cast<unsigned short>(Key_Cp1252Lower(k));
        } else {
            row.upper = row.lower = static_cast<unsigned short>(k);
        }
    }
    // Looking up the name of a shifted variant gives the plain key: SHIFT_ENTER resolves to
    // A_ENTER. The rows keep their own upper number, so Key_Slot still tells them apart.
    keynames[155].keynum = A_ENTER;
    keynames[160].keynum = A_SPACE;
    keynames[164].keynum = A_KP_ENTER;
    keynames[160].lower = keynames[164].lower = 0;
    for (int k = 175; k <= 190; k++)
        keynames[k].lower = 0;
    for (const auto &entry : keyNameList)
        keynames[entry.key].name = entry.name;
    // The two runs fill 256 to 287 and 288 to 319, so no key from 256 up needs a hex name. The
    // table keeps pointers into jnames, which therefore has to be static.
    for (int i = 0; i < 32; i++) {
        snprintf(jnames[0][i], sizeof(jnames[0][i]), "JOY%d", i);
        snprintf(jnames[1][i], sizeof(jnames[1][i]), "AUX%d", i);
        keynames[256 + i].name = jnames[0][i];
        keynames[288 + i].name = jnames[1][i];
    }
    for (int k = 28; k <= 31; k++)
        keynames[k].isFunctionKey = 1;
    for (int k : {132, 133, 134, 135, 149, 150, 151, 152})
        keynames[k].isFunctionKey = 1;
}

// The canonical slot of a key number already known to be 0..319.
static qkey_t &Key_Slot(int key) { return kg.keys[keynames[key].upper]; }

// --- Names and numbers -----------------------------------------------------------------

int Key_StringToKeynum(const char *name) {
    if (!name || !name[0])
        return -1;
    // The cast keeps characters from 128 up from becoming a negative index. Either case of a
    // letter gives the upper-case number.
    if (!name[1])
        return keynames[static_cast<unsigned char>(name[0])].upper;
    for (int k = 0; k < MAX_KEYS; k++)
        if (keynames[k].name && !Y_stricmp(name, keynames[k].name))
            return keynames[k].keynum;
    // Reads back what Key_HexName writes: 138 becomes 0x8A and returns as 138. Four characters are
    // enough, because unnamed keys all lie below 256.
    if (strlen(name) == 4) {
        int n = Com_HexStrToInt(name);
        if (n >= 0 && n < MAX_KEYS)
            return n;
    }
    return -1;
}

static const char *Key_CharacterName(int key) {
    if (key < 1 || key > 255 || !keynames[key].lower)
        return nullptr;
    int c = key == A_SPACE ? 160 : key == A_ENTER ? 155 : key == A_KP_ENTER ? 164 : keynames[key].upper;
    tinyString[0] = static_cast<char>(c);
    tinyString[1] = 0;
    return tinyString;
}

static const char *Key_HexName(int key) {
    snprintf(tinyString, sizeof(tinyString), "0x%02X", key);
    return tinyString;
}

// Prefers the table name, which Key_StringToKeynum can read back, so 59 gives SEMICOLON. The
// result may lie in tinyString.
const char *Key_KeynumToString(int key) {
    if (key == -1)
        return "<KEY NOT FOUND>";
    if (key < 0 || key >= MAX_KEYS)
        return "<OUT OF RANGE>";
    if (keynames[key].name)
        return keynames[key].name;
    if (const char *c = Key_CharacterName(key))
        return c;
    return Key_HexName(key);
}

// Prefers the character over the table name, so 59 gives a plain semicolon where
// Key_KeynumToString gives SEMICOLON.
const char *Key_KeynumToAscii(int key) {
    if (key == -1)
        return "<KEY NOT FOUND>";
    if (key < 0 || key >= MAX_KEYS)
        return "<OUT OF RANGE>";
    if (const char *c = Key_CharacterName(key))
        return c;
    if (keynames[key].name)
        return keynames[key].name;
    return Key_HexName(key);
}

void Key_KeynameCompletion(void (*callback)(const char *name)) {
    for (int k = 0; k < MAX_KEYS; k++)
        if (keynames[k].name)
            callback(keynames[k].name);
}

// --- Bindings --------------------------------------------------------------------------

void Key_SetBinding(int key, const char *text) {
    if (key < 0 || key >= MAX_KEYS)
        return;
    // Key_WriteBindings puts the text between double quotes, so one inside it would end the
    // command early when read back.
    if (text && strchr(text, '"')) {
        Com_Printf("A key binding may not hold a double quote: %s\n", text);
        return;
    }
    qkey_t &slot = Key_Slot(key);
    // The old string is freed before the new one is copied, so text must not point into this key's
    // own binding.
    Z_Free(slot.binding);
    slot.binding = text ? CopyString(text) : nullptr;
    cvar_modifiedFlags |= CVAR_ARCHIVE;
}

// Unbound is null, or an empty string after unbind, and callers must expect both;
// Key_GetBindingBuf turns either into an empty string. The slot is read by the number given, so
// pass letters in upper case.
const char *Key_GetBinding(int key) {
    if (key < 0 || key >= MAX_KEYS)
        return "";
    return kg.keys[key].binding;
}

void Key_GetBindingBuf(int key, char *buffer, int size) {
    const char *binding = Key_GetBinding(key);
    Y_strncpyz(buffer, binding ? binding : "", size);
}

// Returns the lowest key whose whole binding matches, ignoring case; a command that is one part of
// a longer binding is not found.
int Key_GetKey(const char *text) {
    if (!text)
        return -1;
    for (int k = 0; k < MAX_KEYS; k++)
        if (kg.keys[k].binding && !Y_stricmp(text, kg.keys[k].binding))
            return k;
    return -1;
}

static void Key_Bind_f() {
    int c = Cmd_Argc();
    if (c < 2) {
        Com_Printf("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int key = Key_StringToKeynum(Cmd_Argv(1));
    if (key == -1) {
        Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    if (c == 2) {
        const char *binding = kg.keys[key].binding;
        if (binding && binding[0])
            Com_Printf("^9Bind ^7%s = ^9\"^7%s^9\"^7\n", Key_KeynumToString(key), binding);
        else
            Com_Printf("\"%s\" is not bound\n", Key_KeynumToString(key));
        return;
    }
    Key_SetBinding(key, Cmd_ArgsFrom(2));
}

static void Key_Unbind_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("unbind <key> : remove commands from a key\n");
        return;
    }
    int key = Key_StringToKeynum(Cmd_Argv(1));
    if (key == -1) {
        Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    Key_SetBinding(key, "");
}

static void Key_Unbindall_f() {
    for (int k = 0; k < MAX_KEYS; k++)
        if (kg.keys[k].binding)
            Key_SetBinding(k, "");
}

static void Key_Bindlist_f() {
    for (int k = 0; k < MAX_KEYS; k++) {
        const char *binding = kg.keys[k].binding;
        if (!binding || !binding[0])
            continue;
        // Both names come from tinyString for unnamed keys; keep the first.
        char ascii[sizeof(tinyString)];
        Y_strncpyz(ascii, Key_KeynumToAscii(k), sizeof(ascii));
        Com_Printf("^9Key ^7%s (%s) = ^9\"^7%s^9\"^7\n", ascii, Key_KeynumToString(k), binding);
    }
}

void Key_WriteBindings(fileHandle_t f) {
    // Clears the bindings in force when the file is run, so that it alone decides them.
    FS_Printf(f, "unbindall\n");
    for (int k = 0; k < MAX_KEYS; k++) {
        const char *binding = kg.keys[k].binding;
        if (!binding || !binding[0])
            continue;
        // The double-quote key's own name could not be read back between quotes.
        const char *name = Key_KeynumToString(k);
        // That key becomes 0x22, which Key_StringToKeynum turns back into 34.
        if (strchr(name, '"'))
            name = Key_HexName(k);
        FS_Printf(f, "bind \"%s\" \"%s\"\n", name, binding);
    }
}

static void Key_CompleteUnbind(char *args, int argNum) {
    if (argNum == 2)
        Field_CompleteKeyname();
}

static void Key_CompleteBind(char *args, int argNum) {
    if (argNum == 2) {
        Field_CompleteKeyname();
        return;
    }
    if (argNum >= 3) {
        char *p = Com_SkipTokens(args, 2, " ");
        if (p > args)
            Field_CompleteCommand(p, 1, 1);
    }
}

void CL_InitKeyCommands() {
    Key_BuildTable();
    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_SetCommandCompletionFunc("bind", Key_CompleteBind);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_SetCommandCompletionFunc("unbind", Key_CompleteUnbind);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
    Cmd_AddCommand("bindlist", Key_Bindlist_f);
}

// --- Key state and catchers --------------------------------------------------------------

int Key_GetCatcher() { return keyCatchers; }

// The held keys are released while the old catchers still stand, so the receiver that saw a press
// also gets the release. If the console opens while +forward is held, the matching -forward is
// queued and the player does not keep walking.
void Key_SetCatcher(int catchers) {
    if (catchers != keyCatchers)
        Key_ClearStates();
    keyCatchers = catchers;
}

int Key_IsDown(int key) {
    if (key < 0 || key >= MAX_KEYS)
        return 0;
    return Key_Slot(key).down;
}

int Key_GetOverstrikeMode() { return kg.overstrikeMode; }
void Key_SetOverstrikeMode(int on) { kg.overstrikeMode = on; }

// Runs the parts of a key's binding for a press or a release: "+" parts
// become button commands carrying the key and the time, the rest run on the
// press only, as far as the key catchers let them.
static void CL_ParseBinding(int key, int down, unsigned time) {
    // In this state CL_KeyEvent gives the key to the console line, so typing there must not run
    // bindings too.
    if (cls.state == CONN_DISCONNECTED && !keyCatchers)
        return;
    const char *binding = Key_Slot(key).binding;
    if (!binding || !binding[0])
        return;
    // The split below writes terminators over the semicolons, so it works on a copy and leaves the
    // binding whole.
    char buffer[MAX_STRING_CHARS];
    Y_strncpyz(buffer, binding, sizeof(buffer));
    char *p = buffer;
    while (p) {
        char *end = strchr(p, ';');
        if (end)
            *end = 0;
        while (*p && static_cast<unsigned char>(*p) <= ' ')
            p++;
        // Key 87 bound to +forward and pressed at 5000 queues "+forward 87 5000", the key and time
        // that IN_KeyDown reads. Outside the disconnected state a release passes even when a
        // catcher is set, since a button whose release was swallowed would stay down.
        if (p[0] == '+') {
            if (!keyCatchers || (!down && cls.state != CONN_DISCONNECTED))
                Cbuf_AddText(va("%c%s %d %d\n", down ? '+' : '-', p + 1, key, time));
        } else if (down && p[0]) {
            if (!keyCatchers) {
                Cbuf_AddText(p);
                Cbuf_AddText("\n");
            } else if (!(keyCatchers & KEYCATCHER_CONSOLE) &&
                       (!Y_stricmp(p, "toggleconsole") || !Y_stricmp(p, "togglemenu"))) {
                Cbuf_AddText(p);
                Cbuf_AddText("\n");
            }
        }
        p = end ? end + 1 : nullptr;
    }
}

// The key that toggles the console whatever takes the keys: a binding of it
// would not run while the console is open, so it could open it but never
// close it.
static bool CL_TogglesConsole(int key) {
    return key == A_CONSOLE || key == A_GRAVE || (key == A_ESCAPE && Key_Slot(A_SHIFT).down);
}

static void CL_KeyUpEvent(int key, unsigned time) {
    kg.keyDownCount--;
    qkey_t &slot = Key_Slot(key);
    slot.repeats = 0;
    slot.down = 0;
    // Key_ClearStates zeroes the count before releasing keys, and a release may come without a
    // counted press, so the count can drop to -1 here and is put back to 0.
    if (kg.keyDownCount <= 0) {
        kg.anyKeyDown = 0;
        kg.keyDownCount = 0;
    }
    if (CL_TogglesConsole(key))
        return;
    CL_ParseBinding(key, 0, time);
    if (keyCatchers & KEYCATCHER_UI)
        _UI_KeyEvent(key, 0);
}

static void CL_ToggleConsoleKey() {
    Con_ToggleConsole_f();
    Key_ClearStates();
}

void CL_KeyEvent(int key, int down, unsigned time) {
    // The platform sends only table keys; anything else would index past it.
    if (key < 0 || key >= MAX_KEYS)
        return;
    if (!down) {
        CL_KeyUpEvent(key, time);
        return;
    }
    qkey_t &slot = Key_Slot(key);
    slot.down = 1;
    // Auto-repeat sends further presses without a release. Only the first raises the count, so
    // that one release brings it down again.
    if (++slot.repeats == 1) {
        kg.anyKeyDown = 1;
        kg.keyDownCount++;
    }
    if (CL_TogglesConsole(key)) {
        CL_ToggleConsoleKey();
        return;
    }
    // Tested before escape and the bindings, so during a cinematic a key skips it and does nothing
    // else, escape included.
    if (!keyCatchers && (cls.state == CONN_CINEMATIC || CL_IsRunningInGameCinematic())) {
        SCR_StopCinematic(1);
        return;
    }
    if (key == A_ESCAPE) {
        if (keyCatchers & KEYCATCHER_CONSOLE) {
            CL_ToggleConsoleKey();
        } else if (keyCatchers & KEYCATCHER_UI) {
            _UI_KeyEvent(A_ESCAPE, 1);
        } else if (cls.state == CONN_ACTIVE) {
            UI_SetActiveMenu("ingame", nullptr);
        } else {
            CL_Disconnect_f();
            UI_SetActiveMenu("mainMenu", nullptr);
        }
        return;
    }
    // The binding's commands are only queued, so the catchers tested next are still those in force
    // when the key was pressed.
    CL_ParseBinding(key, 1, time);
    if (keyCatchers & KEYCATCHER_CONSOLE)
        Console_Key(key);
    else if (keyCatchers & KEYCATCHER_UI)
        _UI_KeyEvent(key, 1);
    else if (cls.state == CONN_DISCONNECTED)
        Console_Key(key);
}

void CL_CharEvent(int ch) {
    // The first two are typed by the key that toggles the console and would otherwise land in its
    // input line. For the UI, 1024 marks a character: 'a' becomes 1121, beyond the key numbers.
    if (ch == '`' || ch == '~' || ch == 127)
        return;
    if (keyCatchers & KEYCATCHER_CONSOLE)
        Field_CharEvent(&g_consoleField, ch);
    else if (keyCatchers & KEYCATCHER_UI)
        _UI_KeyEvent(ch | 1024, 1);
    else if (cls.state == CONN_DISCONNECTED)
        Field_CharEvent(&g_consoleField, ch);
}

void Key_ClearStates() {
    kg.anyKeyDown = 0;
    kg.keyDownCount = 0;
    for (int k = 0; k < MAX_KEYS; k++) {
        if (!kg.keys[k].down)
            continue;
        // Time 0 makes IN_KeyUp credit half a frame, as the real moment of release is not known.
        CL_KeyUpEvent(k, 0);
        kg.keys[k].down = 0;
        kg.keys[k].repeats = 0;
    }
}

// --- Edit fields -------------------------------------------------------------------------

// Scroll and cursor back inside the text after an edit.
static void Field_Clamp(field_t *f) {
    int len = static_cast<int>(strlen(f->buffer));
    if (f->cursor > len)
        f->cursor = len;
    if (f->cursor < 0)
        f->cursor = 0;
    if (f->scroll > len)
        f->scroll = len;
    if (f->scroll < 0)
        f->scroll = 0;
}

void Field_Paste(field_t *f) {
    char *text = Sys_GetClipboardData();
    if (!text)
        return;
    // Going through Field_CharEvent applies the length limit and the overstrike mode to pasted
    // text too. A newline is below 32 and is dropped, so pasted lines run together.
    for (const char *p = text; *p; p++)
        Field_CharEvent(f, static_cast<unsigned char>(*p));
    Z_Free(text);
}

void Field_KeyDownEvent(field_t *f, int key) {
    int len = static_cast<int>(strlen(f->buffer));
    bool ctrl = Key_IsDown(A_CTRL);
    int lower = key >= 0 && key < MAX_KEYS ? keynames[key].lower : 0;
    if (key == A_INSERT && Key_IsDown(A_SHIFT)) {
        Field_Paste(f);
    } else if (key == A_INSERT) {
        kg.overstrikeMode = !kg.overstrikeMode;
    } else if (key == A_DELETE) {
        // The count takes the terminator along: in "abcd" with the cursor at 1, the 3 bytes "cd"
        // and the terminator move down over the "b".
        if (f->cursor < len)
            memmove(f->buffer + f->cursor, f->buffer + f->cursor + 1, len - f->cursor);
    } else if (key == A_CURSOR_RIGHT) {
        if (f->cursor < len)
            f->cursor++;
        if (f->cursor >= f->scroll + f->widthInChars && f->cursor <= len)
            f->scroll++;
    } else if (key == A_CURSOR_LEFT) {
        if (f->cursor > 0)
            f->cursor--;
        if (f->cursor < f->scroll)
            f->scroll--;
    } else if (key == A_HOME || (lower == 'a' && ctrl)) {
        f->cursor = 0;
    } else if (key == A_END || (lower == 'e' && ctrl)) {
        f->cursor = len;
    }
    Field_Clamp(f);
}

void Field_CharEvent(field_t *f, int ch) {
    int len = static_cast<int>(strlen(f->buffer));
    switch (ch) {
    case 'v' - 'a' + 1:
        Field_Paste(f);
        return;
    case 'c' - 'a' + 1:
        Field_Clear(f);
        return;
    case 8:
        if (f->cursor > 0) {
            memmove(f->buffer + f->cursor - 1, f->buffer + f->cursor, len + 1 - f->cursor);
            f->cursor--;
            if (f->cursor < f->scroll)
                f->scroll--;
        }
        Field_Clamp(f);
        return;
    case 'a' - 'a' + 1:
        f->cursor = 0;
        f->scroll = 0;
        return;
    case 'e' - 'a' + 1:
        f->cursor = len;
        f->scroll = len - f->widthInChars;
        Field_Clamp(f);
        return;
    }
    if (ch < 32)
        return;
    // Must be known before the write. Overstriking at the end replaces the terminator, so a new
    // one is set after the cursor; in insert mode the memmove has already carried the terminator
    // along.
    bool appended = f->cursor >= len;
    if (kg.overstrikeMode) {
        if (f->cursor == MAX_FIELD_TEXT)
            return;
        f->buffer[f->cursor] = static_cast<char>(ch);
    } else {
        // A full line drops the character, since one more would shift the text past what the
        // buffer is meant to hold.
        if (len == MAX_FIELD_TEXT)
            return;
        memmove(f->buffer + f->cursor + 1, f->buffer + f->cursor, len + 1 - f->cursor);
        f->buffer[f->cursor] = static_cast<char>(ch);
    }
    f->cursor++;
    if (f->cursor >= f->widthInChars)
        f->scroll++;
    if (appended)
        f->buffer[f->cursor] = 0;
    Field_Clamp(f);
}

static void Field_VariableSizeDraw(field_t *f, int x, int y, int showCursor, int noColorEscape, bool big) {
    // A screen narrower than two characters still shows the cursor column.
    int drawLen = (f->widthInChars > 1 ? f->widthInChars : 1) - 1;
    int len = static_cast<int>(strlen(f->buffer));
    int prestep = 0;
    if (len > drawLen) {
        prestep = f->scroll;
        if (prestep < 0)
            prestep = 0;
        // Pulls the window back so that it ends with the text. With 100 characters, 79 columns to
        // draw and a scroll of 30, 109 is past the end, so the scroll becomes 21 and is stored in
        // the field.
        if (prestep + drawLen > len) {
            prestep = len - drawLen;
            f->scroll = prestep;
        }
    } else {
        drawLen = len;
    }
    if (drawLen >= MAX_STRING_CHARS)
        Com_Error(ERR_DROP, "drawLen >= MAX_STRING_CHARS");
    char text[MAX_STRING_CHARS];
    memcpy(text, f->buffer + prestep, drawLen);
    text[drawLen] = 0;
    static const float white[4] = {1, 1, 1, 1};
    if (big)
        SCR_DrawBigString(x, y, text, 1.0f, noColorEscape);
    else
        SCR_DrawSmallStringExt(x, y, text, white, 0, noColorEscape);
    // Blinks the cursor: bit 256 of the millisecond clock hides it for 256 ms and shows it for the
    // next 256.
    if (!showCursor || (cls.realTime & 256))
        return;
    int cursorChar = kg.overstrikeMode ? 11 : 10;
    int column = f->cursor - prestep;
    if (big) {
        char one[2] = {static_cast<char>(cursorChar), 0};
        SCR_DrawBigString(x + column * 16, y, one, 1.0f, 0);
    } else {
        SCR_DrawSmallChar(x + column * 8, y, cursorChar);
    }
}

void Field_Draw(field_t *f, int x, int y, int, int showCursor, int noColorEscape) {
    Field_VariableSizeDraw(f, x, y, showCursor, noColorEscape, false);
}

void Field_BigDraw(field_t *f, int x, int y, int, int showCursor, int noColorEscape) {
    Field_VariableSizeDraw(f, x, y, showCursor, noColorEscape, true);
}

// --- The console's input line ------------------------------------------------------------

void Console_Key(int key) {
    field_t *g = &g_consoleField;
    bool ctrl = Key_IsDown(A_CTRL);
    bool shift = Key_IsDown(A_SHIFT);
    // The index is not checked here, so key must be 0 to 319, which CL_KeyEvent has made sure of.
    int lower = keynames[key].lower;

    if (lower == 'l' && ctrl) {
        Cbuf_AddText("clear\n");
        return;
    }
    if (key == A_ENTER || key == A_KP_ENTER) {
        if (g->buffer[0] == '\\' || g->buffer[0] == '/') {
            // Drops the leading slash, so "/map x" and "map x" run alike. The copy goes through
            // temp because snprintf may not read from the buffer it writes to.
            char temp[MAX_EDIT_LINE - 1];
            Y_strncpyz(temp, g->buffer + 1, sizeof(temp));
            snprintf(g->buffer, sizeof(g->buffer), "%s", temp);
            if (g->cursor > 0)
                g->cursor--;
        }
        Com_Printf("%c%s\n", ']', g->buffer);
        Cbuf_AddText(g->buffer);
        Cbuf_AddText("\n");
        if (g->buffer[0]) {
            // Stores the field with its cursor and scroll, which is why it comes before
            // Field_Clear. Empty lines are not kept.
            historyEditLines[nextHistoryLine % COMMAND_HISTORY] = *g;
            nextHistoryLine++;
            historyLine = nextHistoryLine;
        }
        Field_Clear(g);
        g->widthInChars = g_console_field_width;
        // The command is only queued so far, so this shows the entered line before it runs.
        if (cls.state == CONN_DISCONNECTED)
            SCR_UpdateScreen();
        return;
    }
    if (key == A_TAB) {
        Field_AutoComplete(g);
        return;
    }
    if (key == A_CURSOR_UP || key == A_KP_UPARROW || (key == A_MWHEELUP && shift) || (lower == 'p' && ctrl)) {
        // Stops at the oldest line still stored. After 40 entries the ring holds 8 to 39: from 9
        // the difference is 31 and one more step is allowed, at 8 it is 32 and the line stays.
        if (nextHistoryLine - historyLine < COMMAND_HISTORY && historyLine > 0)
            historyLine--;
        *g = historyEditLines[historyLine % COMMAND_HISTORY];
        Field_Clamp(g);
        return;
    }
    if (key == A_CURSOR_DOWN || key == A_KP_DOWNARROW || (key == A_MWHEELDOWN && shift) || (lower == 'n' && ctrl)) {
        historyLine++;
        if (historyLine >= nextHistoryLine) {
            historyLine = nextHistoryLine;
            Field_Clear(g);
            g->widthInChars = g_console_field_width;
        } else {
            *g = historyEditLines[historyLine % COMMAND_HISTORY];
            Field_Clamp(g);
        }
        return;
    }
    // The wheel with shift was already taken by the history above, so those tests must stay ahead
    // of this one.
    if (key == A_PAGE_UP || key == A_MWHEELUP) {
        for (int i = ctrl ? 5 : 1; i > 0; i--)
            Con_PageUp();
        return;
    }
    if (key == A_PAGE_DOWN || key == A_MWHEELDOWN) {
        for (int i = ctrl ? 5 : 1; i > 0; i--)
            Con_PageDown();
        return;
    }
    if (key == A_HOME && ctrl) {
        Con_Top();
        return;
    }
    if (key == A_END && ctrl) {
        Con_Bottom();
        return;
    }
    Field_KeyDownEvent(g, key);
}
