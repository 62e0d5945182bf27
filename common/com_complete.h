// Edit-line completion of command, variable, key and file names, and the
// aligned printing of info strings (com_complete.cpp).
#pragma once

#include "common/y_shared.h"

constexpr int MAX_EDIT_LINE = 256;

// One edit line: the console's input line and its history use it.
struct field_t {
    int cursor;        // position of the cursor in buffer
    int scroll;        // first character shown
    int widthInChars;  // visible width
    char buffer[MAX_EDIT_LINE];
};

void Field_Clear(field_t *edit);
void Field_AutoComplete(field_t *edit);
void Field_CompleteCommand(char *cmd, int doCommands, int doCvars);
void Field_CompleteKeyname();
void Field_CompleteFilename(const char *dir, const char *ext, int stripExt, int allowFilesOnDisk);

void Info_Print(const char *s);
