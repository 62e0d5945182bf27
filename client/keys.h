// Key numbers, the key table, key state and bindings, and the one-line edit
// field: what the menu UI, the platform input and the console use (cl_keys.cpp).
#pragma once

#include "client/client.h"
#include "common/com_complete.h"
#include "common/files.h"

constexpr int MAX_KEYS = 320;

// Key numbers the engine's own logic tests; the platform produces these too.
enum keyNum_t {
    A_SHIFT = 1,
    A_CTRL = 2,
    A_ALT = 3,
    A_TAB = 9,
    A_ENTER = 10,
    A_KP_ENTER = 13,
    A_KP_DOWNARROW = 18,
    A_KP_UPARROW = 24,
    A_CONSOLE = 26,
    A_GRAVE = 96,  // the key left of 1, which the platform sends for the console key
    A_ESCAPE = 27,
    A_SPACE = 32,
    A_DELETE = 127,
    A_MWHEELUP = 137,
    A_MWHEELDOWN = 139,
    A_MOUSE1 = 141,
    A_MOUSE2 = 142,
    A_INSERT = 143,
    A_HOME = 144,
    A_PAGE_UP = 145,
    A_END = 157,
    A_PAGE_DOWN = 158,
    A_MOUSE3 = 166,
    A_CURSOR_UP = 170,
    A_CURSOR_DOWN = 171,
    A_CURSOR_LEFT = 172,
    A_CURSOR_RIGHT = 173,
};

// One row of the key table.
struct keyname_t {
    unsigned short upper;  // canonical key: the slot whose state and binding this key shares
    unsigned short lower;  // the character the key stands for, 0 when none
    const char *name;      // null for an unnamed key
    int keynum;            // what a lookup by name answers
    byte isFunctionKey;
};
extern keyname_t keynames[MAX_KEYS];

// The key catcher bits are in client/client.h.
void Key_SetCatcher(int catchers);
void Key_ClearStates();
int Key_IsDown(int key);
int Key_GetOverstrikeMode();
void Key_SetOverstrikeMode(int on);

int Key_StringToKeynum(const char *name);
// Both answer a static text, or tinyString, which the next call overwrites.
const char *Key_KeynumToString(int key);
const char *Key_KeynumToAscii(int key);
// The key's name, or its localised name where the string packages have one
// (cl_ui.cpp, for the menu UI).
void Key_KeynumToStringBuf(int key, char *buffer, int size);

// A binding holding a double quote is refused: the written configuration
// could not quote it.
void Key_SetBinding(int key, const char *text);
const char *Key_GetBinding(int key);
void Key_GetBindingBuf(int key, char *buffer, int size);
int Key_GetKey(const char *text);

// The edit field: the console's input line uses it.
void Field_KeyDownEvent(field_t *f, int key);
void Field_CharEvent(field_t *f, int ch);
void Field_Paste(field_t *f);
void Field_Draw(field_t *f, int x, int y, int width, int showCursor, int noColorEscape);
void Field_BigDraw(field_t *f, int x, int y, int width, int showCursor, int noColorEscape);
void Console_Key(int key);

// The console's input line and its history.
constexpr int COMMAND_HISTORY = 32;
extern field_t g_consoleField;
extern int g_console_field_width;
extern field_t historyEditLines[COMMAND_HISTORY];
extern int nextHistoryLine;
extern int historyLine;
