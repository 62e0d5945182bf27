// The Phrasel text package TheStringPackage: the ".str" line reader and the
// parse of its keywords into entries, language texts and flag masks.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "common/phrasel_ingame.h"
#include "common/strip.h"
#include "common/zone.h"

// Turns the text of ".str" files into keyed entries. SetupNewFileParse takes the file reference
// and language from the path, PX_ReadLine cuts the text into lines without comments, and ParseLine
// acts on the keyword of each. A REFERENCE line selects the entry that the FLAGS and LANG_ lines
// after it fill, so the order of lines matters. The parse methods return null on success or an
// error text.
CPhraselPackage TheStringPackage;

// Shared by all parse errors, so a returned message lasts until the next failure overwrites it.
static char px_error[MAX_PRINT_MSG];

static const char *PX_Fail(const char *fmt, ...) Y_PRINTF(1, 2);
static const char *PX_Fail(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(px_error, sizeof(px_error), fmt, args);
    va_end(args);
    return px_error;
}

static bool PX_IsBlank(char c) { return c == ' ' || c == '\t'; }

static char *PX_SkipBlanks(char *text) {
    while (PX_IsBlank(*text))
        text++;
    return text;
}

// Leading blanks and one opening quote go, then trailing blanks and one
// closing quote.
static char *InsideQuotes(char *text) {
    text = PX_SkipBlanks(text);
    if (*text == '"')
        text++;
    int length = static_cast<int>(strlen(text));
    while (length > 0 && PX_IsBlank(text[length - 1]))
        length--;
    if (length > 0 && text[length - 1] == '"')
        length--;
    text[length] = 0;
    return text;
}

// Copies the next line and moves text past it; false means the text has ended. A line holding just
// a comment still returns true, with an empty result.
bool PX_ReadLine(const char *&text, char *line, int size) {
    if (!*text)
        return false;
    int length = 0;
    for (; *text && *text != '\n'; text++)
        if (length < size - 1)
            line[length++] = *text;  // the rest of an overlong line is dropped
    // Takes a whole run of line ends, so blank lines between two lines are swallowed here.
    while (*text == '\n' || *text == '\r')
        text++;
    line[length] = 0;

    // An odd count means the position is inside quotes, where // is part of the text. In "a//b" //
    // note, the first pair stays and the second cuts the line.
    int quotes = 0;
    for (char *c = line; *c; c++) {
        if (*c == '"')
            quotes++;
        else if (c[0] == '/' && c[1] == '/' && !(quotes & 1)) {
            *c = 0;
            break;
        }
    }
    length = static_cast<int>(strlen(line));
    // Also removes the carriage return that a CRLF file leaves before the newline.
    while (length > 0 && isspace(Y_Byte(line[length - 1])))
        line[--length] = 0;
    return true;
}

// Without chopAll the flag names and masks stay, so flags keep their bits when files are loaded
// again. The two are cleared together because a mask follows from its name's position.
void CPhraselPackage::Clear(bool chopAll) {
    endMarkerFound = 0;
    currentEntryRef.clear();
    currentEntryEnglish.clear();
    currentFileRef.clear();
    loadingLanguage.clear();
    loadingEnglish = 0;
    entries.clear();
    loadDebug = 0;
    if (chopAll) {
        flagNames.clear();
        flagMasks.clear();
    }
}

// For strings/English/menus.str the file reference is MENUS and the language is English, the last
// directory. A path without a slash gives an empty language.
void CPhraselPackage::SetupNewFileParse(const char *file, int debug) {
    char name[MAX_OSPATH];
    COM_StripExtension(COM_SkipPath(const_cast<char *>(file)), name, sizeof(name));
    currentFileRef = Y_strupr(name);

    std::string path = file;
    size_t slash = path.find_last_of('/');
    path = slash == std::string::npos ? "" : path.substr(0, slash);
    slash = path.find_last_of('/');
    loadingLanguage = slash == std::string::npos ? path : path.substr(slash + 1);
    loadingEnglish = !Y_stricmp(loadingLanguage.c_str(), "english");
    loadDebug = debug;
}

// The result points into entries, so it must not be used after Clear.
const PX_Entry_s *CPhraselPackage::Find(const std::string &key) const {
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

const char *CPhraselPackage::FlagName(int index) const {
    return index >= 0 && index < FlagCount() ? flagNames[index].c_str() : "";
}

// Gives 0 for an unknown name, and also for a known flag that came after the 32 bits ran out.
int CPhraselPackage::FlagMask(const std::string &name) const {
    auto found = flagMasks.find(name);
    return found == flagMasks.end() ? 0 : found->second;
}

// Sets the text of an entry that a REFERENCE line has already created; an unknown key is ignored.
void CPhraselPackage::SetString(const std::string &key, const char *text, bool english) {
    auto found = entries.find(key);
    if (found == entries.end())
        return;
    PX_Entry_s &entry = found->second;
    if (english) {
        std::string leet = text;
        VT2SP_Leetify(leet.data());
        entry.text = leet;
        if (loadDebug)
            entry.debugText = std::string("[").append(text).append("]");
        // Keeps the English text as it was before VT2SP_Leetify, for a later #same.
        currentEntryEnglish = text;
    } else if (!Y_stricmp(text, "#same")) {
        // Uses the last English text stored, so an entry's English line has to come before its
        // #same line.
        entry.text = currentEntryEnglish;
        entry.debugText = "[#same]";
    } else {
        entry.text = text;
    }
}

// Flags get one bit each in order of first use; from the 33rd on, none.
void CPhraselPackage::AddFlagReference(const std::string &key, const std::string &flag) {
    auto known = flagMasks.find(flag);
    if (known == flagMasks.end()) {
        int position = static_cast<int>(flagNames.size());
        flagNames.push_back(flag);
        // The first flag gets 1, the third 4 and the 32nd the top bit; the unsigned 1u keeps that
        // last shift defined. Later flags are still listed by name, with mask 0.
        known = flagMasks.emplace(flag, position < 32 ? static_cast<int>(1u << position) : 0).first;
    }
    auto entry = entries.find(key);
    if (entry != entries.end())
        entry->second.flags |= known->second;
}

// Expects line just past "LANG_": the language name, blanks, then the value.
const char *CPhraselPackage::ParseLanguageLine(char *line) {
    char *end = line;
    while (*end && !PX_IsBlank(*end))
        end++;
    std::string language(line, end);
    char *value = InsideQuotes(end);

    // Turns a backslash followed by n into one newline. The result is never longer than its
    // source, so out cannot overtake in and the value can be rewritten in place.
    char *out = value;
    for (const char *in = value; *in; in++) {
        if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\n';
            in++;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;

    static const char *const typographic[] = {"ENGLISH", "FRENCH", "GERMAN", "ITALIAN", "SPANISH", "POLISH", "RUSSIAN"};
    int length = static_cast<int>(strlen(value));
    // Allows three output bytes for each input byte. The plain copy stands for languages outside
    // the typographic list.
    char *text = static_cast<char *>(Z_Malloc(length * 3 + 1, TAG_TEMP_WORKSPACE));
    Y_strncpyz(text, value, length * 3 + 1);
    for (const char *name : typographic)
        if (!Y_stricmp(language.c_str(), name)) {
            VT2SP_FixTypography(value, text, true);
            break;
        }

    const char *error = nullptr;
    bool lineIsEnglish = !Y_stricmp(language.c_str(), "english");
    // While another language loads, its English lines are stored first as a fallback and the
    // language's own line replaces them; an own line placed before the English one would be
    // overwritten.
    if (loadingEnglish || lineIsEnglish)
        SetString(CurrentKey(), text, true);
    else if (!Y_stricmp(language.c_str(), loadingLanguage.c_str()))
        SetString(CurrentKey(), text, false);
    else
        error = PX_Fail("Language \"%s\" found when expecting \"%s\"!\n", language.c_str(), loadingLanguage.c_str());
    // Errors are held in a variable instead of returned at once, so the workspace is freed on
    // every path.
    Z_Free(text);
    return error;
}

// Handles one line from PX_ReadLine, editing it in place. An empty line matches no keyword and
// comes back as an error, so the caller has to skip those.
const char *CPhraselPackage::ParseLine(char *line) {
    line = PX_SkipBlanks(line);
    // Compares without regard to case and, on a match, moves line to the keyword's argument. A
    // failed match leaves line alone for the next test.
    auto keyword = [&line](const char *word) {
        int length = static_cast<int>(strlen(word));
        if (Y_stricmpn(line, word, length))
            return false;
        line = PX_SkipBlanks(line + length);
        return true;
    };

    if (keyword("VERSION")) {
        int version = atoi(InsideQuotes(line));
        if (version != 1)
            return PX_Fail("Unexpected version number %d, expecting %d!\n", version, 1);
        return nullptr;
    }
    if (keyword("CONFIG") || keyword("FILENOTES") || keyword("NOTES"))
        return nullptr;
    if (keyword("REFERENCE")) {
        currentEntryRef = line;
        // emplace leaves an existing entry untouched, so a repeated reference keeps its text and
        // flags until later lines change them.
        entries.emplace(CurrentKey(), PX_Entry_s{"", "", 0});
        return nullptr;
    }
    if (keyword("FLAGS")) {
        if (currentEntryRef.empty())
            return PX_Fail("Error parsing file: Unexpected \"FLAGS\"\n");
        while (*line) {
            char word[MAX_TOKEN_CHARS];
            int length = 0;
            // Runs to the end of the word even when the buffer is full, so an overlong flag is cut
            // and its rest is not taken for another flag.
            for (; *line && !PX_IsBlank(*line); line++)
                if (length < MAX_TOKEN_CHARS - 1)
                    word[length++] = *line;
            word[length] = 0;
            AddFlagReference(CurrentKey(), Y_strupr(word));
            line = PX_SkipBlanks(line);
        }
        return nullptr;
    }
    if (keyword("ENDMARKER")) {
        // Records the marker without stopping anything; lines after it would still be parsed.
        endMarkerFound = 1;
        return nullptr;
    }
    if (!Y_stricmpn(line, "LANG_", 5)) {
        if (currentEntryRef.empty())
            return PX_Fail("Error parsing file: Unexpected \"LANG_\"\n");
        return ParseLanguageLine(line + 5);
    }
    return PX_Fail("Unknown keyword at linestart: \"%s\"\n", line);
}
