// The menu-definition language: the parse-session readers, the keyword
// hashes, the value-name tables, the menu and item keywords and the menu and
// item blocks that they fill.
#include "ui/ui_shared.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "common/y_shared.h"
#include "ui/ui_local.h"
#include "ui/ui_shared_local.h"

// --- The menu-definition language: sessions and readers ------------------------------

static void UI_Printf(const char *text) {
    // The text goes through a "%s" format rather than being the format itself, because it can hold
    // words taken from a menu file, and a percent sign in them would otherwise be read as a
    // conversion.
    if (ui.Printf)
        ui.Printf("%s", text);
    else
        Com_Printf("%s", text);
}

// parseDataCount is the index of the innermost open session, not a count, so zero is a valid
// session and a negative value means that none is open. The reader's name serves only for the
// message.
static parseData_t *PC_Session(const char *reader) {
    if (parseDataCount < 0)
        Com_Error(ERR_FATAL, "%s: parseDataCount < 0 (be sure to call PC_StartParseSession!)", reader);
    return &parseData[parseDataCount];
}

// Callers ask before opening sessions, so that nesting too deeply costs one warned-about file
// instead of running past the last index. If MAX_PARSE_SESSIONS were 16 and parseDataCount 14, one
// more session would be granted (15 <= 15) and two refused.
int PC_SessionsLeft(int needed, const char *what) {
    if (parseDataCount + needed <= MAX_PARSE_SESSIONS - 1)
        return 1;
    Com_Printf("^3WARNING: parse sessions nested too deeply, not reading %s\n", what);
    return 0;
}

// Only a positive result means that a session is open and has to be closed with
// PC_EndParseSession. Nesting too deeply or having no file reader gives -1, and an empty or
// unreadable file gives the reader's own result; in these cases no session was begun.
int PC_StartParseSession(const char *fileName, char **buffer) {
    if (!PC_SessionsLeft(MENU_FILE_SESSIONS, fileName))
        return -1;
    const int length = ui.FS_ReadFile ? ui.FS_ReadFile(fileName, reinterpret_cast<void **>(buffer)) : -1;
    if (length <= 0)
        return length;
    COM_BeginParseSession();
    // The slot is looked up after COM_BeginParseSession, so that the one filled in is the one the
    // readers will use, and the session outside it keeps its cursor.
    parseData_t *session = &parseData[parseDataCount];
    Y_strncpyz(session->fileName, fileName, sizeof(session->fileName));
    // Both pointers refer to the caller's buffer, not to a copy, so the buffer has to stay
    // allocated until the session ends. The cursor moves as tokens are read while text stays at
    // the start.
    session->text = *buffer;
    session->cursor = *buffer;
    return length;
}

// The session is closed before its buffer is freed, because the session's cursor still points into
// that memory.
void PC_EndParseSession(char *buffer) {
    COM_EndParseSession();
    if (ui.FS_FreeFile)
        ui.FS_FreeFile(buffer);
}

// The 1 lets a token be looked for on following lines. An empty token can mean either an empty
// quoted string or the end of the text, so callers that care ask PC_AtEnd as well. The result lies
// in the parser's shared token buffer and holds only until the next read.
char *PC_ParseExt() {
    parseData_t *session = PC_Session("PC_ParseExt");
    return COM_ParseExt(&session->cursor, 1);
}

// True when the innermost session has reached the end of its text.
static int PC_AtEnd() { return !parseData[parseDataCount].cursor; }

// Returns 0 on success and 1 at the end of the text, the reverse of the keyword handlers. Empty
// tokens are passed over while text remains, so a string handed back here has at least one
// character. It points at the shared token buffer, so a caller that keeps it has to copy it.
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

// Here 1 means success, unlike PC_ParseString. The token is put into string storage because the
// buffer it was read into is reused by the next token.
int PC_ParseStringMem(const char **string) {
    const char *token;
    if (PC_ParseString(&token))
        return 0;
    *string = String_Alloc(token);
    return 1;
}

// The three number readers pass on the result of the COM_ parser, which callers here treat as zero
// for success and nonzero for failure.
int PC_ParseInt(int *number) { return COM_ParseInt(&PC_Session("PC_ParseInt")->cursor, number); }

int PC_ParseFloat(float *number) { return COM_ParseFloat(&PC_Session("PC_ParseFloat")->cursor, number); }

int PC_ParseColor(float (*color)[4]) { return COM_ParseVec4(&PC_Session("PC_ParseColor")->cursor, color); }

// Reads x, y, w and h in that order and returns 1 on success. The chain stops at the first number
// that fails, so the earlier fields may already be changed while the later ones keep their values.
int PC_ParseRect(rectDef_t *rect) {
    return !PC_ParseFloat(&rect->x) && !PC_ParseFloat(&rect->y) && !PC_ParseFloat(&rect->w) && !PC_ParseFloat(&rect->h);
}

void PC_SourceError(int, const char *format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    char text[sizeof(message) + 32];
    snprintf(text, sizeof(text), "^1ERROR: %s, line %d: %s\n", "", 0, message);
    UI_Printf(text);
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
    // Reads with PC_ParseExt, not PC_ParseString, so that an empty quoted argument is kept in the
    // script. For the block { show main ; } the result is "show" "main" ; with a blank after each
    // token, including the last.
    const char *token = PC_ParseExt();
    if (token[0] != '{')
        return 0;
    char joined[MAX_SCRIPT_TEXT];
    int length = 0;
    joined[0] = 0;
    for (;;) {
        token = PC_ParseExt();
        // An empty token fails the block only at the end of the text. Elsewhere it is an empty
        // argument: its length is 0, not 1, so it is written as a pair of quotes and keeps its
        // place among the arguments.
        if (!token[0] && PC_AtEnd())
            return 0;
        if (token[0] == '}') {
            *script = String_Alloc(joined);
            return 1;
        }
        const int tokenLength = static_cast<int>(strlen(token));
        const int quoted = tokenLength != 1;
        // Counts what the token will add: its characters, two quotes if it is quoted, and the
        // blank. A four-letter word adds 7, a lone semicolon 2 and an empty string 3. Testing this
        // first means Com_sprintf cannot cut the text short, so the length it returns can be added
        // as it is, and one byte stays free for the terminator.
        if (length + tokenLength + 2 * quoted + 1 > MAX_SCRIPT_TEXT - 1) {
            PC_ParseWarning(va("script block longer than %d characters", MAX_SCRIPT_TEXT - 1));
            return 0;
        }
        length += Com_sprintf(joined + length, MAX_SCRIPT_TEXT - length, quoted ? "\"%s\" " : "%s ", token);
    }
}

// --- Keyword hashes ------------------------------------------------------------------

typedef int (*keywordHandler_t)(void *record);

// A row is both a table entry and a link in its bucket's chain. KeywordHash_Add writes next, so
// the keyword tables cannot be const and a row can belong to only one hash at a time.
struct keywordHash_s {
    const char *keyword;
    keywordHandler_t func;
    keywordHash_s *next;
};

// Letters are folded to lower case because KeywordHash_Find compares without case, and spellings
// that compare equal have to land in the same bucket. For "rect" the sum is 114*119 + 101*120 +
// 99*121 + 116*122 = 51817; shifted by 10 that is 50 and by 20 it is 0, so the value before the
// mask is 51817 ^ 50 = 51803.
int KeywordHash_Key(const char *keyword) {
    // 32-bit arithmetic that wraps on long words; the shifts are arithmetic.
    unsigned sum = 0;
    for (int i = 0; keyword[i]; i++) {
        // The cast to signed char makes characters above 127 negative on every platform, so the
        // key does not depend on whether plain char is signed.
        int c = static_cast<signed char>(keyword[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        sum += static_cast<unsigned>(c) * static_cast<unsigned>(i + 119);
    }
    const int hash = static_cast<int>(sum);
    // The mask brings even a negative hash into the range 0 to KEYWORDHASH_SIZE - 1, which makes
    // it usable as an index. It reaches every bucket only if KEYWORDHASH_SIZE is a power of two.
    return (hash ^ (hash >> 10) ^ (hash >> 20)) & (KEYWORDHASH_SIZE - 1);
}

static void KeywordHash_Add(keywordHash_s **table, keywordHash_s *row) {
    const int hash = KeywordHash_Key(row->keyword);
    // The row goes in at the head of its chain, so if a table held the same keyword twice, the
    // later row would be found first.
    row->next = table[hash];
    table[hash] = row;
}

// Different words can share a bucket, so the text is compared as well. Returns null for an unknown
// word and also while the hash has not been set up, since its buckets are then all null.
static keywordHash_s *KeywordHash_Find(keywordHash_s **table, const char *keyword) {
    for (keywordHash_s *row = table[KeywordHash_Key(keyword)]; row; row = row->next)
        if (!Y_stricmp(row->keyword, keyword))
            return row;
    return nullptr;
}

// The position of a name is the value that gets stored: WINDOW_STYLE_SHADER stands at index 3, so
// window.style becomes 3. The order therefore has to follow the numbering of the constants, and
// the closing null ends the search in PC_ParseName.
static const char *const styleNames[] = {"WINDOW_STYLE_EMPTY",
                                         "WINDOW_STYLE_FILLED",
                                         "WINDOW_STYLE_GRADIENT",
                                         "WINDOW_STYLE_SHADER",
                                         "WINDOW_STYLE_TEAMCOLOR",
                                         "WINDOW_STYLE_CINEMATIC",
                                         nullptr};
static const char *const alignmentNames[] = {"ITEM_ALIGN_LEFT", "ITEM_ALIGN_CENTER", "ITEM_ALIGN_RIGHT", nullptr};
// The index found here is stored in item->type and later compared with constants such as
// ITEM_TYPE_LISTBOX, so a new type has to be added at the position that matches its constant.
static const char *const typeNames[] = {
    "ITEM_TYPE_TEXT",      "ITEM_TYPE_BUTTON",       "ITEM_TYPE_RADIOBUTTON", "ITEM_TYPE_CHECKBOX",
    "ITEM_TYPE_EDITFIELD", "ITEM_TYPE_COMBO",        "ITEM_TYPE_LISTBOX",     "ITEM_TYPE_MODEL",
    "ITEM_TYPE_OWNERDRAW", "ITEM_TYPE_NUMERICFIELD", "ITEM_TYPE_SLIDER",      "ITEM_TYPE_YESNO",
    "ITEM_TYPE_MULTI",     "ITEM_TYPE_BIND",         "ITEM_TYPE_TEXTSCROLL",  nullptr};

// Reads a name and finds it in a table; -1 when the table lacks it, -2 when
// no name could be read.
static int PC_ParseName(const char *const *table, const char **name) {
    // With -2 the name has not been set, so callers test for that value before they put the name
    // in a message. With -1 the name is set and can be reported.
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
    // The format has to contain exactly one %s, which receives the unknown name. Succeeding after
    // the warning lets the rest of the block be read with the field's former value.
    if (value < 0)
        PC_ParseWarning(va(unknownFormat, name));
    else
        *field = value;
    return 1;
}

// The field is written only once a token has been read, so at the end of the text it keeps its old
// pointer.
static int ParseStringInto(const char **field) {
    const char *token;
    if (PC_ParseString(&token))
        return 0;
    *field = String_Alloc(token);
    return 1;
}
// These wrappers turn the readers' zero for success into the convention of the keyword handlers,
// where 1 goes on with the block and 0 abandons it.
static int ParseIntInto(int *field) { return !PC_ParseInt(field); }
static int ParseFloatInto(float *field) { return !PC_ParseFloat(field); }
static int ParseColorInto(float *color) { return !PC_ParseColor(reinterpret_cast<float(*)[4]>(color)); }
static int ParseScriptInto(const char **field) { return PC_Script_Parse(field); }
// This can only set the flag. A value of 0 is read and accepted but leaves the flag as it was, so
// it does not undo an earlier nonzero line or a default.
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
    // The line "1 0.5 0 1" fills all four components, while "-1" ends after one number with only
    // the character colour flag set. Components read before a negative number stay stored.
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

// The handle becomes 0 when the import that registers shaders is absent, and the keyword still
// succeeds, so the name is consumed either way.
static int ParseBackground(qhandle_t *background) {
    const char *name;
    if (PC_ParseString(&name))
        return 0;
    *background = ui.R_RegisterShaderNoMip ? ui.R_RegisterShaderNoMip(name) : 0;
    return 1;
}

// --- Menu keywords -------------------------------------------------------------------

static menuDef_t *M(void *record) { return static_cast<menuDef_t *>(record); }

// Declared ahead because the keyword table below needs its address, while its body depends on the
// item parser, which comes after the item table.
static int MenuParse_itemDef(void *record);

static int MenuParse_font(void *record) {
    menuDef_t *menu = M(record);
    if (!ParseStringInto(&menu->font))
        return 0;
    // Each menu keeps its own font name, but only the first one read with a display context
    // present registers the shared font. The flag is set even if registration gave 0, so later
    // menus do not try again.
    if (DC && !DC->Assets.fontRegistered && menu->font) {
        DC->Assets.font = DC->registerFont ? DC->registerFont(menu->font) : 0;
        DC->Assets.fontRegistered = 1;
    }
    return 1;
}

// Each handler gets the menuDef_t as an untyped pointer, reads exactly its keyword's arguments and
// returns 1, or 0 to abandon the menu. The order of the rows does not matter for lookup, but the
// row with a null keyword has to stay last, since KeywordHash_Setup stops there.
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
         // This keyword takes no argument, so the token after it is read as the next keyword. The
         // same holds for popup.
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
         // The bits add up over repeated lines: a 1 followed by a 4 leaves 5. No line can take a
         // bit away.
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
// The figure is the number of keywords, with one more for the closing null row. It has to be
// changed together with the table, so a row lost or added by accident stops the build.
static_assert(sizeof(menuParseKeywords) / sizeof(menuParseKeywords[0]) == 37 + 1);
static keywordHash_s *menuParseKeywordHash[KEYWORDHASH_SIZE];

// --- Item keywords -------------------------------------------------------------------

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
    // Keywords that pass 0 for failWithout go on to the scratch record, so on an item without a
    // record their values are read and dropped. For the others the failure makes Item_Parse give
    // up the whole item, so the type has to be given before them.
    if (!item->typeData && failWithout)
        return 0;
    if (item->typeData)
        PC_ParseWarning(va("Item keyword '%s' does not fit the item's type; ignored", keyword));
    // The arguments still have to be read, or Item_Parse would take them for keywords. The scratch
    // record is static and outlives the call, so it is cleared each time to keep values of an
    // earlier item out. A body that also changes the item itself has to check which record it was
    // given, as cvarFloat does.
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
    // typeData is cast according to its kind, so a type that needs another kind of record is
    // refused once a record exists. A change between two types that share a kind still goes
    // through.
    if (item->typeData && item->typeDataKind != TypeDataKindFor(type)) {
        PC_ParseWarning(va("Item type '%s' given after the item's kind was settled; ignored", name));
        return 1;
    }
    // The type is set before Item_ValidateTypeData runs, because the record it creates depends on
    // the type.
    item->type = type;
    Item_ValidateTypeData(item);
    return 1;
}

static int ItemParse_cvar(void *r) {
    itemDef_s *item = I(r);
    Item_ValidateTypeData(item);
    if (!ParseStringInto(&item->cvar))
        return 0;
    // For an edit item, cvar sets default, minimum and maximum to -1. A cvarFloat line after it
    // replaces them, while a cvar line after cvarFloat wipes the limits that one gave.
    if (editFieldData_t *edit = Item_EditData(item))
        edit->minValue = edit->maxValue = edit->defaultValue = -1;
    return 1;
}

static int ItemParse_cvarFloat(void *r) {
    itemDef_s *item = I(r);
    return ItemParse_PerType<editFieldData_t>(r, TYPEDATA_EDIT, 1, "cvarFloat", [item](editFieldData_t *edit) {
        const char *cvar;
        // The arguments are the name, then default, minimum and maximum. For example "volume 0.5 0
        // 1" gives a default of 0.5 in a range of 0 to 1.
        if (!ParseStringInto(&cvar) || PC_ParseFloat(&edit->defaultValue) || PC_ParseFloat(&edit->minValue) ||
            PC_ParseFloat(&edit->maxValue))
            return 0;
        // A different pointer means that the body was run on the scratch record. The arguments
        // have been consumed, and the item's cvar must stay as it is.
        if (edit != Item_EditData(item))
            return 1;
        item->cvar = cvar;
        // For this one setting the display's own limit replaces the maximum from the menu file, so
        // that the control ends at what the hardware reports.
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
        // Starting from zero makes a second list replace the first instead of extending it. The
        // entries are pairs of label and number, with optional commas or semicolons between them:
        // { "Low" 0 ; "High" 2 } ends with count 2, "Low" and 0 at index 0, "High" and 2 at index
        // 1.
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
            // A list may hold at most MAX_MULTI_CVARS - 1 entries. The one that brings count up to
            // MAX_MULTI_CVARS fails the keyword, and with it the item, before another entry could
            // be written past that index.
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
        // The word feeder in place of a block fills the list from the program's own data. The
        // choice rests on item->special, so the item's feeder or special line has to come before
        // this one. With any other value of special the word is not a brace, and the keyword fails
        // below.
        if (!Y_stricmp(token, "feeder") && (item->special == 16 || item->special == 23)) {
            if (item->special == 16) {
                // The generated lists stop quietly at MAX_MULTI_CVARS - 1 entries, where a list
                // written in a file would fail. A species named "human" gets the label
                // "@MENUS_HUMAN".
                for (int i = multi->count; i < UI_SpeciesCount() && multi->count < MAX_MULTI_CVARS - 1; i++) {
                    char label[MAX_TOKEN_CHARS];
                    Com_sprintf(label, sizeof(label), "@MENUS_%s", UI_SpeciesName(i));
                    Y_strupr(label);
                    multi->displayText[multi->count] = String_Alloc(label);
                    // The label is copied into string storage because its buffer is local. The
                    // value is the pointer from UI_SpeciesName itself, so that name has to stay in
                    // place for as long as the item uses it.
                    multi->stringValue[multi->count++] = UI_SpeciesName(i);
                }
            } else {
                for (int i = 0; i < UI_LanguageCount() && multi->count < MAX_MULTI_CVARS - 1; i++) {
                    // The language entries all carry the same label and a null value. Only the
                    // index tells them apart, and code that reads stringValue has to expect null
                    // here.
                    multi->displayText[multi->count] = "@MENUS_MYLANGUAGE";
                    multi->stringValue[multi->count++] = nullptr;
                }
            }
            return 1;
        }
        if (token[0] != '{')
            return 0;
        // pass is 0 while a label is expected and 1 while its value is. In { "Yes" "1" "No" "0" }
        // count rises after "1" and again after "0". A label that is followed by the closing brace
        // is not counted.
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
        // The limit keeps both the loop below and later users of numColumns inside the columns
        // array. Each column takes three whole numbers, so "2 0 100 20 110 50 8" describes two:
        // position 0, width 100, 20 characters, then position 110, width 50, 8 characters.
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
    // The range is read into a local first, so that its arguments are consumed even when the item
    // has no room left. Ranges past MAX_COLOR_RANGES are dropped without a warning.
    colorRange_t range;
    if (PC_ParseFloat(&range.low) || PC_ParseFloat(&range.high) || PC_ParseColor(&range.color))
        return 0;
    if (item->numColors < MAX_COLOR_RANGES)
        item->colorRanges[item->numColors++] = range;
    return 1;
}

// The window flags that a menu file may set by name.
struct itemFlagDef_t {
    const char *name;
    int value;
};
static const itemFlagDef_t itemFlags[] = {{"WINDOW_INACTIVE", WINDOW_INACTIVE}};

static int ItemParse_flag(void *r) {
    const char *name;
    if (PC_ParseString(&name))
        return 0;
    for (const itemFlagDef_t &flag : itemFlags)
        if (!Y_stricmp(name, flag.name)) {
            I(r)->window.flags |= flag.value;
            return 1;
        }
    PC_ParseWarning(va("Unknown item flag value '%s'", name));
    return 1;
}

static int ItemParse_cvarTestList(void *r, int flags) {
    itemDef_s *item = I(r);
    // The enable, disable, show and hide keywords all store their block in enableCvar, and only
    // the flag tells them apart, so the last of them in an item wins.
    if (!PC_Script_Parse(&item->enableCvar))
        return 0;
    // This assigns instead of adding bits, so it also clears ITEM_CVAR_SUBSTRING. A cvarSubString
    // line takes effect only when it comes after the test list.
    item->cvarFlags = flags;
    return 1;
}

// Sets or clears a model flag; sabers also get their graphics and files.
static int ItemParse_modelFlag(void *r, int flag) {
    int value;
    if (PC_ParseInt(&value))
        return 0;
    // The callers pass 2 for isCharacter, 4 for isSaber and 8 for isSaber2. Bit 1 is not theirs:
    // ItemParse_asset_model_go uses it to record that a skeletal instance is live.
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
    // The length test comes first because a path shorter than four characters would put the
    // comparison's start before the beginning of the string.
    if (length < 4 || Y_stricmp(path + length - 4, ".krm")) {
        // An asset that is already set is kept, so a second plain model, or one that follows
        // asset_shader, changes nothing.
        if (!item->asset) {
            item->asset = DC && DC->registerModel ? DC->registerModel(path) : 0;
            item->modelFlags &= ~1;
        }
        return;
    }
    if (!DC || !DC->k2InitModel)
        return;
    // The old instance is removed before a new one is made in the same field. The flag is cleared
    // as well, so if the load below fails, the item is not left marked as having a live model.
    if (item->modelInstance && (item->modelFlags & 1)) {
        if (DC->k2RemoveModel)
            DC->k2RemoveModel(&item->modelInstance, 0);
        item->modelFlags &= ~1;
    }
    if (DC->k2InitModel(&item->modelInstance, path, 0, 0, 0, 0, 0) < 0)
        return;
    item->modelFlags |= 1;
    // A fresh instance has neither animation nor skin, so the values remembered in the model
    // record are applied now. This is what lets model_k2skin and model_k2anim stand before
    // asset_model in an item. Zero counts as not given for both.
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
    // This name stands for the model chosen in the g_char_model variable. If that holds "trooper",
    // the path becomes models/players/trooper/model.krm, which takes the skeletal branch of
    // ItemParse_asset_model_go.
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
    // The keyword reader does not return empty names, so the branch that removes the skin is there
    // for direct calls. In both branches the handle is also kept in the record, where a model
    // loaded later will find it.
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
    // An unknown name leaves the earlier animation in place. A known one is only recorded here and
    // not sent to a live instance, so it takes effect when ItemParse_asset_model_go next loads a
    // model.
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
    // The token lies in the shared buffer, so the function gets a copy that cannot change under it
    // if more tokens are read meanwhile.
    char copy[MAX_TOKEN_CHARS];
    Y_strncpyz(copy, name, sizeof(copy));
    go(I(r), copy);
    return 1;
}

static int ParseVec3(float *v) { return !PC_ParseFloat(&v[0]) && !PC_ParseFloat(&v[1]) && !PC_ParseFloat(&v[2]); }

// Model keywords pass 0 for failWithout, so on an item without a record they are read and dropped
// instead of ending the item.
template <typename Body>
static int ItemParse_Model(void *r, const char *keyword, Body body) {
    return ItemParse_PerType<modelData_t>(r, TYPEDATA_MODEL, 0, keyword, body);
}
template <typename Body>
static int ItemParse_List(void *r, const char *keyword, int failWithout, Body body) {
    return ItemParse_PerType<listBoxData_t>(r, TYPEDATA_LISTBOX, failWithout, keyword, body);
}
// Edit keywords always need a record, so an item without one fails at the first of them.
template <typename Body>
static int ItemParse_Edit(void *r, const char *keyword, Body body) {
    return ItemParse_PerType<editFieldData_t>(r, TYPEDATA_EDIT, 1, keyword, body);
}

static int ItemParse_setFlag(void *r, int flag) {
    I(r)->window.flags |= flag;
    return 1;
}

// These keywords take no argument, and the member pointer chooses which field to set. The type has
// to be given first: on an item that is not yet a list box the keyword does nothing and gives no
// warning. The record is created before it is fetched, so it need not exist already.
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
         // This replaces an asset set earlier, unlike a plain asset_model, which keeps the one it
         // finds.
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
         // A number that was read makes the item an owner-drawn one by itself, so no type line is
         // needed for it.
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
             // The height is read as a whole number and only then stored as a float.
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

// Empties a keyword hash and adds every row of its table.
static void KeywordHash_Setup(keywordHash_s **table, keywordHash_s *rows) {
    // Clearing first makes it possible to run the setup again. Without it, adding a row that
    // already heads its chain would make its next point to itself, and a search for an unknown
    // word in that bucket would never end.
    memset(table, 0, KEYWORDHASH_SIZE * sizeof(*table));
    for (keywordHash_s *row = rows; row->keyword; row++)
        KeywordHash_Add(table, row);
}

// This and Item_SetupKeywordHash have to run before any menu is parsed, since with empty hashes
// each word would be reported as unknown.
void Menu_SetupKeywordHash() { KeywordHash_Setup(menuParseKeywordHash, menuParseKeywords); }

void Item_SetupKeywordHash() { KeywordHash_Setup(itemParseKeywordHash, itemParseKeywords); }

// --- Menu and item blocks ------------------------------------------------------------

int Item_Parse(itemDef_s *item) {
    // Returns 1 at the closing brace and 0 when the opening brace is missing, the text ends or a
    // keyword fails. What earlier keywords stored in the item is not undone on failure.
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
            // Only the unknown word itself is passed over. Its arguments are looked up next, so
            // one misspelt keyword with a number after it can give two warnings.
            PC_ParseWarning(va("Unknown item keyword '%s'", token));
            continue;
        }
        if (!row->func(item)) {
            // The name comes from the table row, because the handler may have overwritten the
            // token while reading its arguments.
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
    // The slot is filled before parsing, but itemCount rises only at the end, so an item that
    // fails is never counted.
    menu->items[menu->itemCount] = item;
    if (!Item_Parse(item))
        return 0;
    // The controls are set up only after the block has been read. The parent is set later still,
    // so neither the item keywords nor this call can rely on item->parent.
    Item_InitControls(item);
    item->parent = menu;
    menu->itemCount++;
    return 1;
}

int Menu_Parse(char *, menuDef_t *menu) {
    if (PC_ParseExt()[0] != '{') {
        PC_ParseWarning("Misplaced {");
        return 0;
    }
    for (;;) {
        const char *token = PC_ParseExt();
        // An empty token counts as the end only when the cursor is gone. An empty quoted string in
        // mid-text is merely reported as an unknown keyword.
        if (!token[0] && PC_AtEnd()) {
            PC_ParseWarning("End of file inside menu.");
            return 0;
        }
        if (token[0] == '}')
            return 1;
        keywordHash_s *row = KeywordHash_Find(menuParseKeywordHash, token);
        if (!row) {
            PC_ParseWarning(va("Unknown menu keyword %s", token));
            continue;
        }
        // The handler may read tokens that overwrite the shared token buffer.
        char keyword[MAX_TOKEN_CHARS];
        Y_strncpyz(keyword, token, sizeof(keyword));
        if (!row->func(menu)) {
            // Shows the word as the file spelled it, then the table's spelling, which can differ
            // in case.
            PC_ParseWarning(va("Couldn't parse menu keyword %s as %s", keyword, row->keyword));
            return 0;
        }
    }
}

void Menu_New(int) {
    if (menuCount >= MAX_MENUS)
        return;
    // The menu is built in place in the first free slot. Since menuCount rises only after
    // everything has succeeded, a menu that fails stays out of the count and the next call
    // initialises the same slot again.
    menuDef_t *menu = &Menus[menuCount];
    Menu_Init(menu);
    if (!Menu_Parse(nullptr, menu))
        return;
    // A full-screen menu covers the whole virtual screen whatever its rect line said. This has to
    // come before Menu_UpdatePosition, so that positions are worked out from the final rectangle.
    if (menu->fullScreen)
        menu->window.rect = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    Menu_UpdatePosition(menu);
    menuCount++;
}
