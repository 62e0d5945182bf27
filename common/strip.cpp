// The string packages: the line reader of the ".sp" format, entries and
// packages, the registries by name and by id (VT2SP_ListByName,
// VT2SP_ListByID), registration bits, lookups and the language reload.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/strip.h"
#include "common/zone.h"

// Each ".sp" file becomes a package owned by VT2SP_ListByName; VT2SP_ListByID merely points at
// packages and, for an id used twice, at the one registered last. VT2SP_Register loads a file
// through GetLine, whose keyword decides what the package or its current entry does with the
// value. An entry keeps one text, chosen for the current language while loading, so a language
// change means loading the packages again. Lookups turn a key or a numeric id into a package and
// an entry index.
std::map<std::string, std::unique_ptr<cStringPackageSingle>> VT2SP_ListByName;
std::map<unsigned char, cStringPackageSingle *> VT2SP_ListByID;

static cvar_t *sp_language;
static cvar_t *sp_show_strip;
static cvar_t *sp_leet;

// --- Keywords ------------------------------------------------------------------
enum {
    // A token is also the index of its word in Tokens, so both lists must keep the same order:
    // TK_TEXT_LANGUAGE1 is 0, TK_SP_FLAG1 is 16, and TK_END, at 31, is the number of words.
    TK_TEXT_LANGUAGE1 = 0,
    TK_TEXT_LANGUAGE10 = 9,
    TK_VERSION,
    TK_ID,
    TK_REFERENCE,
    TK_DESCRIPTION,
    TK_COUNT,
    TK_FLAGS,
    TK_SP_FLAG1,
    TK_SP_FLAG9 = TK_SP_FLAG1 + 8,
    TK_SP_FLAG_ORIGINAL,
    TK_LEFT_BRACE,
    TK_RIGHT_BRACE,
    TK_INDEX,
    TK_NOTES,
    TK_CONFIG,
    TK_END
};

static const char *const Tokens[TK_END] = {
    "TEXT_LANGUAGE1",
    "TEXT_LANGUAGE2",
    "TEXT_LANGUAGE3",
    "TEXT_LANGUAGE4",
    "TEXT_LANGUAGE5",
    "TEXT_LANGUAGE6",
    "TEXT_LANGUAGE7",
    "TEXT_LANGUAGE8",
    "TEXT_LANGUAGE9",
    "TEXT_LANGUAGE10",
    "VERSION",
    "ID",
    "REFERENCE",
    "DESCRIPTION",
    "COUNT",
    "FLAGS",
    "SP_FLAG1",
    "SP_FLAG2",
    "SP_FLAG3",
    "SP_FLAG4",
    "SP_FLAG5",
    "SP_FLAG6",
    "SP_FLAG7",
    "SP_FLAG8",
    "SP_FLAG9",
    "SP_FLAG_ORIGINAL",
    "{",
    "}",
    "INDEX",
    "NOTES",
    "CONFIG",
};

struct tokenPair_t {
    int token;
    int value;
};

// Maps a flag keyword to its bit. The pair with token -1 must stay last, as FindPair has no other
// way to find the end.
static const tokenPair_t FlagPairs[] = {
    {TK_SP_FLAG1, 1},
    {TK_SP_FLAG1 + 1, 2},
    {TK_SP_FLAG1 + 2, 4},
    {TK_SP_FLAG1 + 3, 8},
    {TK_SP_FLAG1 + 4, 16},
    {TK_SP_FLAG1 + 5, 32},
    {TK_SP_FLAG1 + 6, 64},
    {TK_SP_FLAG1 + 7, 128},
    {TK_SP_FLAG9, 256},
    {TK_SP_FLAG_ORIGINAL, 512},
    {-1, -1},
};

// The language number is one below the number in the keyword: TEXT_LANGUAGE3 belongs to
// sp_language 2.
static const tokenPair_t LanguagePairs[] = {
    {TK_TEXT_LANGUAGE1, 0},
    {TK_TEXT_LANGUAGE1 + 1, 1},
    {TK_TEXT_LANGUAGE1 + 2, 2},
    {TK_TEXT_LANGUAGE1 + 3, 3},
    {TK_TEXT_LANGUAGE1 + 4, 4},
    {TK_TEXT_LANGUAGE1 + 5, 5},
    {TK_TEXT_LANGUAGE1 + 6, 6},
    {TK_TEXT_LANGUAGE1 + 7, 7},
    {TK_TEXT_LANGUAGE1 + 8, 8},
    {TK_TEXT_LANGUAGE10, 9},
    {-1, -1},
};

// Token -1 gives -1 as well, because the end pair stops the loop before its token is compared.
static int FindPair(const tokenPair_t *pairs, int token) {
    for (; pairs->token != -1; pairs++)
        if (pairs->token == token)
            return pairs->value;
    return -1;
}

// With whole set, the token of the whole word; otherwise the first keyword
// (in table order) that starts the text, which is then removed together with
// the blanks after it. -1 when none.
static int FindToken(char *text, bool whole) {
    for (int token = 0; token < TK_END; token++) {
        if (whole) {
            if (!Y_stricmp(text, Tokens[token]))
                return token;
            continue;
        }
        int length = static_cast<int>(strlen(Tokens[token]));
        if (!Y_stricmpn(text, Tokens[token], length)) {
            char *rest = text + length;
            while (*rest == ' ')
                rest++;
            // Source and target overlap, hence memmove, and the extra byte carries the terminator
            // along. "SP_FLAG1 SP_FLAG3" is left as "SP_FLAG3", ready for the next call.
            memmove(text, rest, strlen(rest) + 1);
            return token;
        }
    }
    return -1;
}

// --- Line reader -----------------------------------------------------------------
constexpr int SP_MAX_LINE = 8192;

// GetLine hands out a pointer to this one buffer, so a value must be copied or converted before
// the next line is read.
static char sp_value[SP_MAX_LINE];  // the value of the last line read

// Copies one line, its line feed included, of at most n - 1 characters and
// never past the remaining size, which counts down.
static void ReadData(char *&file, int &size, char *buffer, int n) {
    int count = 0;
    // The size, not a terminator, marks the end of the text. What does not fit into the buffer
    // stays unread and comes back as the next line.
    while (size > 0 && count < n - 1) {
        char c = *file++;
        size--;
        buffer[count++] = c;
        if (c == '\n')
            break;
    }
    buffer[count] = 0;
}

static bool SP_IsLineBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Reads the next line: its keyword token (-1 for an empty line, an unknown
// word or the end of the text) and its value in sp_value.
static int GetLine(char *&file, int &size, char *&value) {
    char line[SP_MAX_LINE + 1];
    ReadData(file, size, line, sizeof(line));

    char *start = line;
    while (SP_IsLineBlank(*start))
        start++;
    char *end = start;
    while (*end && !SP_IsLineBlank(*end))
        end++;
    // The start of the value has to be found before the word is terminated, since a scan from the
    // new terminator would stop at once. A word with nothing after it gets an empty value.
    char *rest = end;
    while (SP_IsLineBlank(*rest))
        rest++;
    *end = 0;
    int token = FindToken(start, true);

    char *out = sp_value;
    char *outEnd = sp_value + sizeof(sp_value) - 1;
    if (*rest == '"') {
        // A quote ends the value only at the end of the line; \n is a line feed.
        for (const char *in = rest + 1; *in && out < outEnd; in++) {
            // Quotes inside the text therefore survive: the value "Say "yes" now" is read as Say
            // "yes" now.
            if (*in == '"' && (in[1] == '\r' || in[1] == '\n' || !in[1]))
                break;
            if (in[0] == '\\' && in[1] == 'n') {
                *out++ = '\n';
                in++;
            } else {
                *out++ = *in;
            }
        }
    } else {
        for (const char *in = rest; *in && *in != '\r' && *in != '\n' && out < outEnd; in++)
            *out++ = *in;
    }
    *out = 0;
    value = sp_value;
    return token;
}

// --- Cleaning --------------------------------------------------------------------
void VT2SP_FixTypography(const char *in, char *out, bool ellipsisAsThreeStops) {
    char *start = out;
    for (; *in; in++) {
        const char *replacement;
        char single[2] = {*in, 0};
        // The cases are byte values above 127, which a signed char would hold as negative numbers
        // and so match none of them.
        switch (Y_Byte(*in)) {
        case 0x92:
        case 0x91:
            replacement = "'";
            break;
        case 0x93:
        case 0x94:
            replacement = "\"";
            break;
        case 0x0B:
            replacement = ".";
            break;
        case 0x85:
            replacement = ellipsisAsThreeStops ? "..." : ".";
            break;
        case 0x96:
        case 0x97:
            replacement = "-";
            break;
        case '\t':
            replacement = " ";
            break;
        default:
            replacement = single;
            break;
        }
        for (; *replacement; replacement++) {
            // A stop straight after a question mark becomes a space. The check looks at the
            // output, so "?" followed by an ellipsis written as three stops gives "? ..": the
            // second stop already follows the space.
            bool afterQuestion = out > start && out[-1] == '?';
            *out++ = *replacement == '.' && afterQuestion ? ' ' : *replacement;
        }
    }
    *out = 0;
}

void VT2SP_Leetify(char *text) {
    // Each pair holds a character and its replacement, so "Hello" becomes "#3110".
    static const char pairs[] = "o0l1e3a4s5t7i!h#O0L1E3A4S5T7I!H#";
    // The lookup by name serves calls made before VT2SP_Init has set sp_leet.
    cvar_t *leet = sp_leet ? sp_leet : Cvar_FindVar("sp_leet");
    if (!leet || leet->value != SP_LEET_ACTIVATION)
        return;
    for (char *c = text; *c; c++)
        for (const char *pair = pairs; *pair; pair += 2)
            if (*c == pair[0]) {
                *c = pair[1];
                break;
            }
}

static void FixIllegalChars(char *text) {
    // Reading and writing the same buffer works because the last argument is false: each input
    // byte then gives exactly one output byte, and writing cannot overtake reading. With three
    // stops for an ellipsis it would.
    VT2SP_FixTypography(text, text, false);
    VT2SP_Leetify(text);
}

// Texts and references are owned zone copies; an empty value gives none.
static void SP_Replace(char *&field, const char *value) {
    // The old copy is freed before the value is read, so the value must not point into the field.
    // The field itself must be null or an owned copy, which is why the constructors set it to
    // null.
    if (field)
        Z_Free(field);
    field = value && *value ? CopyString(value) : nullptr;
}

// --- Entries ---------------------------------------------------------------------
cStrings::cStrings() : flags(0), reference(nullptr) {}

cStrings::~cStrings() { SP_Replace(reference, nullptr); }

void cStrings::Clear() {
    flags = 0;
    SP_Replace(reference, nullptr);
}

void cStrings::SetReference(const char *newReference) { SP_Replace(reference, newReference); }

bool cStrings::UnderstandToken(int token, char *data) {
    switch (token) {
    case TK_FLAGS:
        // Each pass takes one keyword off the front: "SP_FLAG1 SP_FLAG3" adds 1 and 4, so flags
        // becomes 5. A keyword that is no flag is dropped without effect; an unknown word or the
        // end of the text stops the loop.
        for (int word; (word = FindToken(data, false)) != -1;) {
            int bit = FindPair(FlagPairs, word);
            if (bit != -1)
                flags |= bit;
        }
        return true;
    case TK_REFERENCE:
        SetReference(data);
        return true;
    // Both cases end the entry, and Load tells them apart by the token: only the closing brace
    // counts as success, so an empty line or an unknown keyword between the braces fails the
    // entry.
    case TK_RIGHT_BRACE:
    case -1:
        return false;
    default:
        return true;
    }
}

bool cStrings::Load(char *&file, int &size) {
    // An index that occurs twice in a package is loaded into the same object, so what the first
    // one left must go before reading.
    Clear();
    char *data;
    if (GetLine(file, size, data) != TK_LEFT_BRACE)
        return false;
    int token;
    do
        token = GetLine(file, size, data);
    while (UnderstandToken(token, data));
    return token == TK_RIGHT_BRACE;
}

cStringsSingle::cStringsSingle() : text(nullptr) {}

cStringsSingle::~cStringsSingle() { SP_Replace(text, nullptr); }

void cStringsSingle::Clear() {
    cStrings::Clear();
    SP_Replace(text, nullptr);
}

void cStringsSingle::SetText(const char *newText) {
    // The marker makes texts from the packages recognisable on screen. An empty text gets none, so
    // that it is still stored as null. The result of va is temporary, but SP_Replace copies it.
    if (newText && *newText && sp_show_strip && sp_show_strip->integer) {
        SP_Replace(text, va("SP:%s", newText));
        return;
    }
    SP_Replace(text, newText);
}

// The first language is the fallback: it is taken while no text is held.
// The current language replaces whatever came before it.
bool cStringsSingle::UnderstandToken(int token, char *data) {
    int language = FindPair(LanguagePairs, token);
    if (language == -1)
        return cStrings::UnderstandToken(token, data);
    // Without the variable, before VT2SP_Init, the first language counts as the current one.
    int current = sp_language ? sp_language->integer : 0;
    // With sp_language 2, TEXT_LANGUAGE1 fills an entry that has no text and TEXT_LANGUAGE3 then
    // replaces it; in the reverse order TEXT_LANGUAGE1 is ignored. An empty value for the current
    // language removes the text held so far.
    if (language == 0 && !text) {
        FixIllegalChars(data);
        SetText(data);
    } else if (language == current) {
        if (language == 0 || language == 1 || language == 2 || language == 7)
            FixIllegalChars(data);
        SetText(data);
    }
    return true;
}

// --- Packages --------------------------------------------------------------------
cStringPackage::cStringPackage(const char *inName, unsigned char initID, const char *initReference)
    : id(initID), registration(0), name(inName), reference(nullptr) {
    SetReference(initReference);
}

cStringPackage::~cStringPackage() { SP_Replace(reference, nullptr); }

void cStringPackage::SetReference(const char *newReference) { SP_Replace(reference, newReference); }

bool cStringPackage::UnRegister(unsigned char bits) {
    // The result is true once no bit is left, which tells VT2SP_Unload to delete the package: bits
    // 5 less bit 1 leave 4, and the package stays.
    registration &= ~bits;
    return !registration;
}

bool cStringPackage::UnderstandToken(char *&file, int &size, int token, char *data) {
    switch (token) {
    case TK_ID:
        id = static_cast<unsigned char>(atol(data));
        return true;
    case TK_REFERENCE:
        SetReference(data);
        return true;
    // Unlike in an entry, this is the normal end of a package: Load stops reading and still
    // returns true.
    case -1:
        return false;
    default:
        return true;
    }
}

bool cStringPackage::Load(char *file, int &size) {
    char *data;
    // The very first line must be VERSION with the value 1; even an empty line before it fails the
    // load. The file pointer is a copy, so the caller can still free its buffer by the original
    // address.
    if (GetLine(file, size, data) != TK_VERSION || atol(data) != 1)
        return false;
    int token;
    do
        token = GetLine(file, size, data);
    while (UnderstandToken(file, size, token, data));
    return true;
}

cStringPackageSingle::cStringPackageSingle(const char *inName, unsigned char initID, const char *initReference)
    : cStringPackage(inName, initID, initReference) {}

cStringPackageSingle::~cStringPackageSingle() = default;

bool cStringPackageSingle::UnderstandToken(char *&file, int &size, int token, char *data) {
    if (token != TK_COUNT)
        return cStringPackage::UnderstandToken(file, size, token, data);
    // The number has to be taken now, because data points into the shared value buffer that the
    // next GetLine overwrites; the same holds for the index below.
    long count = atol(data);
    for (long n = 0; n < count; n++) {
        // COUNT must not exceed the entries that follow. A line other than INDEX ends the load of
        // the package, and the entries read before it stay.
        if (GetLine(file, size, data) != TK_INDEX)
            return false;
        long index = atol(data);
        if (index < 0 || index >= SP_MAX_ENTRIES) {
            // Read past the entry so that the rest of the package still loads.
            Com_Printf(S_COLOR_YELLOW "WARNING: string package '%s': entry index %ld is outside 0 to %d, skipped\n",
                       name.c_str(), index, SP_MAX_ENTRIES - 1);
            cStringsSingle skipped;
            if (!skipped.Load(file, size))
                return false;
            continue;
        }
        if (!strings[index].Load(file, size))
            return false;
        // An entry without a reference is left out of the table and can be reached by its index
        // alone.
        if (strings[index].GetReference())
            referenceTable[strings[index].GetReference()] = static_cast<int>(index);
    }
    return true;
}

int cStringPackageSingle::FindStringID(const char *key) {
    if (!reference)
        return -1;
    int length = static_cast<int>(strlen(reference));
    // The key must be longer than the package reference and a separator together. For the
    // reference "CON_TEXT", 8 characters, the key "CON_TEXT_FOO" passes with 12 and "FOO" is
    // looked up, while "CON_TEXT_" fails with 9.
    if (static_cast<int>(strlen(key)) <= length + 1 || Y_stricmpn(key, reference, length))
        return -1;
    auto found = referenceTable.find(key + length + 1);  // the separator is skipped, whatever it is
    return found == referenceTable.end() ? -1 : found->second;
}

cStringsSingle *cStringPackageSingle::FindString(char *key) {
    int index = FindStringID(key);
    return index < 0 ? nullptr : &strings[index];
}

// --- Registry --------------------------------------------------------------------
int VT2SP_Register(const char *inName, unsigned char bits) {
    char name[MAX_QPATH];
    Y_strncpyz(name, inName, sizeof(name));
    Y_strupr(name);

    auto known = VT2SP_ListByName.find(name);
    // A package that is already loaded just gains the new bits; its file is not read again. Names
    // are upper-cased above, so "con_text" and "CON_TEXT" are one package.
    if (known != VT2SP_ListByName.end()) {
        known->second->Register(bits);
        return 1;
    }

    void *buffer;
    int size = FS_ReadFile(va("strip/%s.sp", name), &buffer);
    if (!buffer) {
        if (bits & SP_REGISTER_REQUIRED)
            Com_Error(ERR_FATAL, "Could not open string package '%s'", name);
        return 0;
    }
    cStringPackageSingle *package = new cStringPackageSingle(name);
    package->Load(static_cast<char *>(buffer), size);
    // The buffer can go at once, since the entries hold their own copies of the texts and
    // references.
    FS_FreeFile(buffer);

    if (bits & SP_REGISTER_CLIENT)
        Com_DPrintf(S_COLOR_YELLOW "VT2SP_Register: Registered client string package '%s' with ID %02x\n", name,
                    package->GetID());
    else
        Com_DPrintf(S_COLOR_YELLOW "VT2SP_Register: Registered string package '%s' with ID %02x\n", name,
                    package->GetID());

    VT2SP_ListByName[name].reset(package);
    // This replaces the pointer of an earlier package with the same id. That package stays loaded
    // and owned by VT2SP_ListByName, but lookups, which walk the ids, no longer reach it.
    VT2SP_ListByID[package->GetID()] = package;
    package->Register(bits);
    return 1;
}

void VT2SP_Unload(unsigned char bits) {
    for (auto it = VT2SP_ListByName.begin(); it != VT2SP_ListByName.end();) {
        cStringPackageSingle *package = it->second.get();
        if (!package->UnRegister(bits)) {
            ++it;
            continue;
        }
        Com_DPrintf(S_COLOR_YELLOW "VT2SP_UnRegister: Package '%s' with ID %02x\n", package->GetName().c_str(),
                    package->GetID());
        // A later package may have taken the id over; its entry stays.
        auto byID = VT2SP_ListByID.find(package->GetID());
        // The package is deleted by the erase below, so a pointer to it must leave the id list
        // first.
        if (byID != VT2SP_ListByID.end() && byID->second == package)
            VT2SP_ListByID.erase(byID);
        it = VT2SP_ListByName.erase(it);
    }
}

// Loads every package again, so that its texts are those of the current
// language. Packages whose id a later one took over load first, so the
// later ones keep the id as before.
static void VT2SP_UpdateLanguage() {
    // Names and bits are copied because the unload destroys the packages they come from.
    std::vector<std::pair<std::string, unsigned char>> packages;
    for (const auto &[name, package] : VT2SP_ListByName) {
        auto byID = VT2SP_ListByID.find(package->GetID());
        if (byID == VT2SP_ListByID.end() || byID->second != package.get())
            packages.emplace_back(name, package->GetRegistration());
    }
    for (const auto &[id, package] : VT2SP_ListByID)
        packages.emplace_back(package->GetName(), package->GetRegistration());

    // Unloading has to come first: VT2SP_Register returns early for a name still listed and would
    // keep the texts of the old language.
    VT2SP_Unload(SP_REGISTER_ALL);
    for (const auto &[name, bits] : packages)
        VT2SP_Register(name.c_str(), bits);
}

void VT2SP_Init() {
    // The variables are fetched before packages are loaded, because the entries consult them while
    // choosing and storing their texts.
    sp_language = Cvar_Get("sp_language", "0", CVAR_ARCHIVE | CVAR_KEEP_ON_RESTART);
    sp_show_strip = Cvar_Get("sp_show_strip", "0", 0);
    sp_leet = Cvar_Get("sp_leet", "0", CVAR_ROM);
    VT2SP_UpdateLanguage();
    // The packages have just been loaded for this value, so the next check need not load them
    // again.
    sp_language->modified = 0;
    VT2SP_Register("con_text", SP_REGISTER_REQUIRED);
}

void VT2SP_CheckForLanguageUpdates() {
    cvar_t *language = Cvar_FindVar("sp_language");
    if (!language || !language->modified)
        return;
    VT2SP_UpdateLanguage();
    language->modified = 0;
}

// --- Lookups ---------------------------------------------------------------------
// The package and entry index that hold the key, walking the ids upwards.
static cStringPackageSingle *VT2SP_FindKey(const char *inKey, int &index) {
    // Longer keys are cut to MAX_QPATH - 1 characters. Upper case is needed for the part after the
    // package reference, which is looked up in the reference table.
    char key[MAX_QPATH];
    Y_strncpyz(key, inKey, sizeof(key));
    Y_strupr(key);
    // If two packages could answer, the lower id wins. With no package listed, index is not set at
    // all, so callers must test the returned package before using it.
    for (const auto &[id, package] : VT2SP_ListByID)
        if ((index = package->FindStringID(key)) >= 0)
            return package;
    return nullptr;
}

int VT2SP_GetStringID(const char *key) {
    int index;
    cStringPackageSingle *package = VT2SP_FindKey(key, index);
    // The package id goes above the low byte: id 3 and index 5 give 0x305, or 773. VT2SP_GetString
    // takes such a number apart again.
    return package ? index | package->GetID() << 8 : -1;
}

cStringsSingle *VT2SP_GetString(unsigned short id) {
    auto found = VT2SP_ListByID.find(static_cast<unsigned char>(id >> 8));
    if (found == VT2SP_ListByID.end())
        Com_Error(ERR_DROP, "String package not registered for ID %04x", id);
    return found->second->FindString(id & 0xFF);
}

cStringsSingle *VT2SP_GetString(const char *key) {
    int index;
    cStringPackageSingle *package = VT2SP_FindKey(key, index);
    return package ? package->FindString(index) : nullptr;
}

const char *VT2SP_GetStringText(unsigned short id) {
    const char *text = VT2SP_GetString(id)->GetText();
    return text ? text : "";
}

const char *VT2SP_GetStringTextString(const char *key) {
    cStringsSingle *entry = VT2SP_GetString(key);
    // A missing entry and an entry without text look the same to the caller, who gets an empty
    // string and not null. The pointer belongs to the entry and ends with it, for instance at a
    // language reload.
    return entry && entry->GetText() ? entry->GetText() : "";
}
