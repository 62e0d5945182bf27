// Tab completion of the console's edit line: the partial word, the candidates
// that begin with it and their longest common beginning (valid during one
// completion only), and the aligned printing of info strings.
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

constexpr int TRUNCATE_LENGTH = 64;  // a variable's value as a listing shows it
constexpr int INFO_COLUMN = 20;      // width of the key column of Info_Print

static field_t *completionField;
static const char *completionString;  // points into the tokenized line, or to ""
static int matchCount;
static char shortestMatch[MAX_TOKEN_CHARS];

static int FoldCase(char c) {
    int b = Y_Byte(c);
    return b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
}

static void FindMatches(const char *s) {
    if (Y_stricmpn(s, completionString, static_cast<int>(strlen(completionString))))
        return;
    matchCount++;
    if (matchCount == 1) {
        Y_strncpyz(shortestMatch, s, sizeof(shortestMatch));
        return;
    }
    // Cut the common beginning where the two differ; the first candidate's
    // case stays, so completion also corrects the case of what was typed.
    for (int i = 0; shortestMatch[i]; i++) {
        if (FoldCase(shortestMatch[i]) != FoldCase(s[i])) {
            shortestMatch[i] = 0;
            break;
        }
    }
}

static bool MatchesShortest(const char *s) {
    return !Y_stricmpn(s, shortestMatch, static_cast<int>(strlen(shortestMatch)));
}

static void PrintMatches(const char *s) {
    if (MatchesShortest(s))
        Com_Printf("^9Cmd  ^7%s\n", s);
}

static void PrintCvarMatches(const char *s) {
    if (!MatchesShortest(s))
        return;
    char value[TRUNCATE_LENGTH];
    Com_TruncateLongString(value, Cvar_VariableString(s));
    Com_Printf("^9Cvar ^7%s = ^9\"^7%s^9\"^7\n", s, value);
}

static void PrintKeyMatches(const char *s) {
    if (MatchesShortest(s))
        Com_Printf("^9Key  ^7%s\n", s);
}

static void PrintFileMatches(const char *s) {
    if (MatchesShortest(s))
        Com_Printf("^9File ^7%s\n", s);
}

static void Field_ResetMatches() {
    matchCount = 0;
    shortestMatch[0] = 0;
}

// Writes the common beginning over the partial word at the end of the line.
// True when several candidates remain and should be listed.
static bool Field_Complete() {
    char *buffer = completionField->buffer;
    int offset = static_cast<int>(strlen(buffer)) - static_cast<int>(strlen(completionString));
    if (offset < 0)
        offset = 0;  // the partial word always ends the line; never write before it
    Y_strncpyz(buffer + offset, shortestMatch, MAX_EDIT_LINE - offset);
    int length = static_cast<int>(strlen(buffer));
    completionField->cursor = length;

    if (matchCount == 1) {
        if (length < MAX_EDIT_LINE - 1) {
            buffer[length] = ' ';
            buffer[length + 1] = 0;
            completionField->cursor = length + 1;
        }
        return false;
    }
    Com_Printf("%c%s\n", ']', buffer);
    return true;
}

void Field_Clear(field_t *edit) {
    edit->buffer[0] = 0;
    edit->cursor = 0;
    edit->scroll = 0;
}

void Field_CompleteKeyname() {
    Field_ResetMatches();
    Key_KeynameCompletion(FindMatches);
    if (matchCount && Field_Complete())
        Key_KeynameCompletion(PrintKeyMatches);
}

void Field_CompleteFilename(const char *dir, const char *ext, int stripExt, int allowFilesOnDisk) {
    Field_ResetMatches();
    FS_FilenameCompletion(dir, ext, stripExt, FindMatches, allowFilesOnDisk);
    if (matchCount && Field_Complete())
        FS_FilenameCompletion(dir, ext, stripExt, PrintFileMatches, allowFilesOnDisk);
}

void Field_CompleteCommand(char *cmd, int doCommands, int doCvars) {
    cmd = Com_SkipCharset(cmd, " \"");
    Cmd_TokenizeStringIgnoreQuotes(cmd);
    int completionArgument = Cmd_Argc();

    size_t length = strlen(cmd);
    if (length && cmd[length - 1] == ' ') {
        // A new argument is being started.
        completionString = "";
        completionArgument++;
    } else {
        completionString = Cmd_Argv(completionArgument - 1);
    }

    if (completionArgument > 1) {
        // Completion callbacks tokenize again: keep the command word apart.
        char baseCmd[MAX_TOKEN_CHARS];
        const char *word = Cmd_Argv(0);
        if (*word == '\\' || *word == '/')
            word++;
        Y_strncpyz(baseCmd, word, sizeof(baseCmd));

        if (char *next = strchr(cmd, ';'))
            Field_CompleteCommand(next + 1, true, true);
        else
            Cmd_CompleteArgument(baseCmd, cmd, completionArgument);
        return;
    }
    if (completionArgument != 1)
        return;

    if (*completionString == '\\' || *completionString == '/')
        completionString++;
    Field_ResetMatches();
    if (!*completionString)
        return;

    if (doCommands)
        Cmd_CommandCompletion(FindMatches);
    if (doCvars)
        Cvar_CommandCompletion(FindMatches);
    if (!matchCount || !Field_Complete())
        return;
    if (doCommands)
        Cmd_CommandCompletion(PrintMatches);
    if (doCvars)
        Cvar_CommandCompletion(PrintCvarMatches);
}

void Field_AutoComplete(field_t *edit) {
    if (!edit || !edit->buffer[0])
        return;
    completionField = edit;
    Field_CompleteCommand(edit->buffer, true, true);
}

// Copies text up to the next backslash or the end, cut to fit; returns where it stopped.
static const char *Info_CopyPart(const char *s, char *out, int size) {
    int length = 0;
    for (; *s && *s != '\\'; s++)
        if (length < size - 1)
            out[length++] = *s;
    out[length] = 0;
    return s;
}

void Info_Print(const char *s) {
    char key[512];
    char value[512];
    if (*s == '\\')
        s++;
    while (*s) {
        s = Info_CopyPart(s, key, sizeof(key));
        int length = static_cast<int>(strlen(key));
        if (length < INFO_COLUMN) {
            memset(key + length, ' ', INFO_COLUMN - length);
            key[INFO_COLUMN] = 0;
        }
        Com_Printf("%s", key);
        if (!*s) {
            Com_Printf("MISSING VALUE\n");
            return;
        }
        s = Info_CopyPart(s + 1, value, sizeof(value));
        if (*s)
            s++;
        Com_Printf("%s\n", value);
    }
}
