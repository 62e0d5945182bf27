// The shared helpers: the tokenizer with its nested parse sessions and the
// token buffer, bounded strings, colour codes, the rotating formatter, info
// strings, paths, clamps, table lookups and byte order.
#include "common/y_shared.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"

// --- Parse sessions and tokens -----------------------------------------------

parseData_t parseData[MAX_PARSE_SESSIONS];
int parseDataCount = -1;
char com_token[MAX_TOKEN_CHARS];

void COM_ParseInit() {
    memset(parseData, 0, sizeof(parseData));
    parseDataCount = -1;
}

void COM_BeginParseSession() {
    if (parseDataCount >= MAX_PARSE_SESSIONS - 1)
        Com_Error(ERR_FATAL, "COM_BeginParseSession: more than %d nested parse sessions", MAX_PARSE_SESSIONS);
    parseDataCount++;
    parseData[parseDataCount].currentLine = 1;
    parseData[parseDataCount].tokenLine = 0;
}

void COM_EndParseSession() {
    if (parseDataCount < 0)
        Com_Error(ERR_FATAL, "COM_EndParseSession: no parse session open");
    parseDataCount--;
}

int COM_GetCurrentParseLine(int) {
    if (parseDataCount < 0)
        Com_Error(ERR_FATAL, "COM_GetCurrentParseLine: parseDataCount < 0 (be sure to call COM_BeginParseSession!)");
    const parseData_t &session = parseData[parseDataCount];
    return session.tokenLine ? session.tokenLine : session.currentLine;
}

const char *SkipWhitespace(const char *data, int *hasNewLines) {
    if (parseDataCount < 0)
        Com_Error(ERR_FATAL, "SkipWhitespace: parseDataCount < 0");
    int c;
    while ((c = Y_Byte(*data)) <= ' ') {
        if (!c)
            return nullptr;
        if (c == '\n') {
            parseData[parseDataCount].currentLine++;
            *hasNewLines = 1;
        }
        data++;
    }
    return data;
}

char *COM_ParseExt(const char **data_p, int allowLineBreaks) {
    com_token[0] = '\0';
    if (parseDataCount < 0) {
        if (*data_p)
            Com_Error(ERR_FATAL, "COM_ParseExt: parseDataCount < 0 (be sure to call COM_BeginParseSession!)");
        return com_token;
    }
    parseData_t &session = parseData[parseDataCount];
    session.tokenLine = 0;
    const char *data = *data_p;
    if (!data)
        return com_token;

    int hasNewLines = 0;
    for (;;) {
        data = SkipWhitespace(data, &hasNewLines);
        if (!data) {
            *data_p = nullptr;
            return com_token;
        }
        if (hasNewLines && !allowLineBreaks) {
            *data_p = data;  // the caller sees the end of the line
            return com_token;
        }
        if (data[0] == '/' && data[1] == '/') {
            while (*data && *data != '\n')
                data++;
        } else if (data[0] == '/' && data[1] == '*') {
            data += 2;
            while (*data && !(data[0] == '*' && data[1] == '/')) {
                if (*data == '\n')
                    session.currentLine++;
                data++;
            }
            if (*data)
                data += 2;
        } else {
            break;
        }
    }

    session.tokenLine = session.currentLine;
    int len = 0;
    if (*data == '"') {
        data++;
        // An unterminated quote ends at the terminator, which the cursor keeps.
        while (*data) {
            char c = *data++;
            if (c == '"')
                break;
            if (c == '\n')
                session.currentLine++;
            if (len < MAX_TOKEN_CHARS - 1)
                com_token[len++] = c;
        }
    } else {
        // The first character always belongs to the word; after it, a byte
        // read as signed <= 32 ends it, so bytes 128..255 start a new token.
        do {
            if (len < MAX_TOKEN_CHARS - 1)
                com_token[len++] = *data;
            data++;
        } while (static_cast<signed char>(*data) > ' ');
    }
    com_token[len] = '\0';
    *data_p = data;
    return com_token;
}

char *COM_Parse(const char **data_p) { return COM_ParseExt(data_p, 1); }

int COM_ParseString(const char **data_p, const char **s) {
    *s = COM_ParseExt(data_p, 0);
    return 0;
}

int COM_ParseInt(const char **data_p, int *i) {
    const char *token = COM_ParseExt(data_p, 0);
    if (!token[0]) {
        Com_Printf("unexpected EOF in COM_ParseInt\n");
        return 1;
    }
    *i = atoi(token);
    return 0;
}

int COM_ParseFloat(const char **data_p, float *f) {
    const char *token = COM_ParseExt(data_p, 0);
    if (!token[0]) {
        Com_Printf("unexpected EOF in COM_ParseFloat\n");
        return 1;
    }
    *f = static_cast<float>(atof(token));
    return 0;
}

int COM_ParseVec4(const char **data_p, float (*v)[4]) {
    for (int i = 0; i < 4; i++) {
        if (COM_ParseFloat(data_p, &(*v)[i]))
            return 1;
    }
    return 0;
}

void COM_MatchToken(const char **data_p, const char *match) {
    const char *token = COM_Parse(data_p);
    if (strcmp(token, match) != 0)
        Com_Error(ERR_DROP, "MatchToken: %s != %s", token, match);
}

char *SkipBracedSection(const char **data_p) {
    int depth = (com_token[0] == '{' && !com_token[1]) ? 1 : 0;
    char *token;
    do {
        token = COM_ParseExt(data_p, 1);
        if (token[0] && !token[1]) {
            if (token[0] == '{')
                depth++;
            else if (token[0] == '}')
                depth--;
        }
    } while (depth && *data_p);
    return token;
}

void SkipRestOfLine(const char **data_p) {
    if (parseDataCount < 0)
        Com_Error(ERR_FATAL, "SkipRestOfLine: parseDataCount < 0");
    const char *p = *data_p;
    if (!p || !*p)
        return;
    while (*p) {
        if (*p++ == '\n') {
            parseData[parseDataCount].currentLine++;
            break;
        }
    }
    *data_p = p;
}

void Parse1DMatrix(const char **data_p, int x, float *m) {
    COM_MatchToken(data_p, "(");
    for (int i = 0; i < x; i++)
        m[i] = static_cast<float>(atof(COM_Parse(data_p)));
    COM_MatchToken(data_p, ")");
}

void Parse2DMatrix(const char **data_p, int y, int x, float *m) {
    COM_MatchToken(data_p, "(");
    for (int i = 0; i < y; i++)
        Parse1DMatrix(data_p, x, m + i * x);
    COM_MatchToken(data_p, ")");
}

void Parse3DMatrix(const char **data_p, int z, int y, int x, float *m) {
    COM_MatchToken(data_p, "(");
    for (int i = 0; i < z; i++)
        Parse2DMatrix(data_p, y, x, m + i * x * y);
    COM_MatchToken(data_p, ")");
}

int COM_Compress(char *data_p) {
    if (!data_p)
        return 0;
    const char *in = data_p;
    char *out = data_p;
    bool pendingLine = false;
    bool pendingBlank = false;
    while (*in) {
        char c = *in;
        if (c == '/' && in[1] == '/') {
            while (*in && *in != '\n')
                in++;  // the line end itself is read next, as a separator
        } else if (c == '/' && in[1] == '*') {
            in += 2;
            while (*in && !(in[0] == '*' && in[1] == '/'))
                in++;
            if (*in)
                in += 2;
        } else if (c == '\n' || c == '\r') {
            pendingLine = true;
            in++;
        } else if (c == ' ' || c == '\t') {
            pendingBlank = true;
            in++;
        } else {
            if (pendingLine)
                *out++ = '\n';
            else if (pendingBlank)
                *out++ = ' ';
            pendingLine = pendingBlank = false;
            if (c == '"') {
                *out++ = *in++;
                while (*in && *in != '"')
                    *out++ = *in++;
                if (*in)
                    *out++ = *in++;
            } else {
                *out++ = *in++;
            }
        }
    }
    *out = '\0';
    return static_cast<int>(out - data_p);
}

// --- Bounded strings ---------------------------------------------------------

void Y_strncpyz(char *dest, const char *src, int destsize, int barfIfTooLong) {
    if (!dest)
        Com_Error(ERR_FATAL, "Y_strncpyz: NULL dest");
    if (!src)
        Com_Error(ERR_FATAL, "Y_strncpyz: NULL src");
    if (destsize < 1)
        Com_Error(ERR_FATAL, "Y_strncpyz: destsize < 1");
    size_t length = strlen(src);
    if (barfIfTooLong && length + 1 > static_cast<size_t>(destsize))
        Com_Error(ERR_FATAL,
                  "String dest buffer too small to hold string \"%s\" %d > %d\n(source addr = %p, dest addr = %p", src,
                  static_cast<int>(length + 1), destsize, static_cast<const void *>(src), static_cast<void *>(dest));
    size_t n = length < static_cast<size_t>(destsize - 1) ? length : static_cast<size_t>(destsize - 1);
    memmove(dest, src, n);  // source and dest may overlap (a path cut in place)
    dest[n] = '\0';
}

void Y_strcat(char *dest, int size, const char *src) {
    int length = static_cast<int>(strlen(dest));
    if (length >= size)
        Com_Error(ERR_FATAL, "Y_strcat: already overflowed");
    if (size - length < static_cast<int>(strlen(src)) + 1)
        Com_Error(ERR_FATAL, "Y_strcat: cannot append \"%s\" to \"%s\"", src, dest);
    Y_strncpyz(dest + length, src, size - length);
}

static int FoldUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

int Y_stricmpn(const char *s1, const char *s2, int n) {
    if (!s1)
        return s2 ? -1 : 0;
    if (!s2)
        return 1;
    while (n-- > 0) {
        int c1 = FoldUpper(static_cast<signed char>(*s1++));
        int c2 = FoldUpper(static_cast<signed char>(*s2++));
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            break;
    }
    return 0;
}

int Y_stricmp(const char *s1, const char *s2) { return Y_stricmpn(s1, s2, 99999); }

int Y_strncmp(const char *s1, const char *s2, int n) {
    while (n-- > 0) {
        int c1 = static_cast<signed char>(*s1++);
        int c2 = static_cast<signed char>(*s2++);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        if (!c1)
            break;
    }
    return 0;
}

char *Y_strlwr(char *s) {
    for (char *p = s; *p; p++)
        *p = static_cast<char>(tolower(Y_Byte(*p)));
    return s;
}

char *Y_strupr(char *s) {
    for (char *p = s; *p; p++)
        *p = static_cast<char>(toupper(Y_Byte(*p)));
    return s;
}

const char *Y_stristr(const char *s, const char *find) {
    size_t length = strlen(find);
    for (; *s; s++) {
        if (!Y_stricmpn(s, find, static_cast<int>(length)))
            return s;
    }
    return length ? nullptr : s;
}

const char *Y_strchrs(const char *s, const char *chars) {
    for (; *s; s++) {
        if (strchr(chars, *s))
            return s;
    }
    return nullptr;
}

void Y_strstrip(char *s, const char *strip, const char *repl) {
    size_t replLength = repl ? strlen(repl) : 0;
    char *out = s;
    for (const char *in = s; *in; in++) {
        const char *hit = strchr(strip, *in);
        if (!hit) {
            *out++ = *in;
            continue;
        }
        size_t index = static_cast<size_t>(hit - strip);
        if (index < replLength)
            *out++ = repl[index];
    }
    *out = '\0';
}

int Y_isprint(int c) { return c >= 32 && c <= 126; }
int Y_islower(int c) { return c >= 'a' && c <= 'z'; }
int Y_isupper(int c) { return c >= 'A' && c <= 'Z'; }
int Y_isalpha(int c) {
    int upper = c & ~0x20;
    return upper >= 'A' && upper <= 'Z';
}

int Y_isanumber(const char *s) {
    if (!*s)
        return 0;
    char *end;
    errno = 0;
    double value = strtod(s, &end);
    return *end == '\0' && value != HUGE_VAL && errno != ERANGE;
}

int Y_isintegral(float f) { return std::isfinite(f) && f == truncf(f); }

// --- Colour codes --------------------------------------------------------------

char *Y_StripColor(char *s) {
    // Removing "^1" from "^^12" forms a new "^2"; passes repeat until none is left.
    bool removed = true;
    while (removed) {
        removed = false;
        char *out = s;
        for (const char *in = s; *in;) {
            if (Y_IsColorString(in)) {
                in += 2;
                removed = true;
            } else {
                *out++ = *in++;
            }
        }
        *out = '\0';
    }
    return s;
}

int Y_PrintStrlen(const char *s) {
    if (!s)
        return 0;
    int length = 0;
    while (*s) {
        if (Y_IsColorString(s)) {
            s += 2;
        } else {
            s++;
            length++;
        }
    }
    return length;
}

char *Y_CleanStr(char *s) {
    char *out = s;
    for (const char *in = s; *in;) {
        if (Y_IsColorString(in)) {
            in += 2;
            continue;
        }
        int c = Y_Byte(*in++);
        if (c >= 32 && c <= 126)
            *out++ = static_cast<char>(c);
    }
    *out = '\0';
    return s;
}

// --- Formatting ------------------------------------------------------------------

int Com_sprintf(char *dest, int size, const char *fmt, ...) {
    if (size < 1)
        Com_Error(ERR_FATAL, "Com_sprintf: size < 1");
    va_list args;
    va_start(args, fmt);
    int length = vsnprintf(dest, size, fmt, args);
    va_end(args);
    if (length >= size)
        Com_Printf("Com_sprintf: Output length %d too short, require %d bytes.\n", size, length + 1);
    return length;
}

char *va(const char *fmt, ...) {
    // Four buffers in turn: a result survives the next three calls.
    static char buffers[4][32000];
    static int index;
    char *buf = buffers[index++ & 3];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buffers[0]), fmt, args);
    va_end(args);
    return buf;
}

void Com_TruncateLongString(char *buffer, const char *s) {
    constexpr int size = 64;  // the caller's buffer
    constexpr int head = 28;
    constexpr int tail = 29;
    int length = static_cast<int>(strlen(s));
    if (length <= size) {
        Y_strncpyz(buffer, s, size);
        return;
    }
    Y_strncpyz(buffer, s, head + 1);
    Y_strcat(buffer, size, " ... ");
    Y_strcat(buffer, size, s + length - tail);
}

// --- Info strings ----------------------------------------------------------------

void Info_NextPair(const char **head, char *key, char *value) {
    const char *s = *head;
    if (*s == '\\')
        s++;
    int n = 0;
    while (*s != '\\') {
        if (!*s) {
            key[n] = '\0';
            value[0] = '\0';
            *head = s;
            return;
        }
        if (n < MAX_INFO_KEY - 1)
            key[n++] = *s;
        s++;
    }
    key[n] = '\0';
    s++;
    n = 0;
    while (*s && *s != '\\') {
        if (n < MAX_INFO_VALUE - 1)
            value[n++] = *s;
        s++;
    }
    value[n] = '\0';
    *head = s;
}

const char *Info_ValueForKey(const char *s, const char *key) {
    // Two buffers in turn, so that two values can be used together.
    static char value[2][MAX_INFO_VALUE];
    static int valueindex;
    if (!s || !key)
        return "";
    if (strlen(s) >= MAX_INFO_STRING)
        Com_Error(ERR_DROP, "Info_ValueForKey: oversize infostring");
    valueindex ^= 1;
    char pkey[MAX_INFO_KEY];
    while (*s) {
        Info_NextPair(&s, pkey, value[valueindex]);
        if (!Y_stricmp(key, pkey))
            return value[valueindex];
    }
    return "";
}

void Info_RemoveKey(char *s, const char *key) {
    if (strlen(s) >= MAX_INFO_STRING)
        Com_Error(ERR_DROP, "Info_RemoveKey: oversize infostring");
    if (strchr(key, '\\'))
        return;
    char pkey[MAX_INFO_KEY];
    char value[MAX_INFO_VALUE];
    while (*s) {
        const char *next = s;
        Info_NextPair(&next, pkey, value);
        if (!strcmp(key, pkey)) {
            memmove(s, next, strlen(next) + 1);
            return;
        }
        s += next - static_cast<const char *>(s);
    }
}

void Info_SetValueForKey(char *s, const char *key, const char *value) {
    if (strlen(s) >= MAX_INFO_STRING)
        Com_Error(ERR_DROP, "Info_SetValueForKey: oversize infostring");
    if (!value)
        value = "";
    for (const char *c = "\\;\""; *c; c++) {
        char forbidden = *c;
        if (strchr(key, forbidden) || strchr(value, forbidden)) {
            Com_Printf(S_COLOR_YELLOW "Can't use keys or values with a '%c': %s = %s\n", forbidden, key, value);
            return;
        }
    }
    Info_RemoveKey(s, key);
    if (!*value)
        return;
    // Measured before formatting, so that an over-long pair is refused whole
    // rather than cut to fit.
    size_t pairLength = strlen(key) + strlen(value) + 2;
    size_t length = strlen(s);
    if (pairLength + length > MAX_INFO_STRING - 1) {
        Com_Printf("Info string length exceeded\n");
        return;
    }
    memmove(s + pairLength, s, length + 1);
    s[0] = '\\';
    memcpy(s + 1, key, strlen(key));
    s[1 + strlen(key)] = '\\';
    memcpy(s + 2 + strlen(key), value, strlen(value));
}

int Info_Validate(const char *s) { return !strchr(s, '"') && !strchr(s, ';'); }

// --- Paths and extensions --------------------------------------------------------

// The dot that begins name's extension, or null when the last "." is not
// after the last "/".
static const char *ExtensionDot(const char *name) {
    const char *dot = strrchr(name, '.');
    const char *slash = strrchr(name, '/');
    return dot && (!slash || slash < dot) ? dot : nullptr;
}

char *COM_SkipPath(char *path) {
    char *last = strrchr(path, '/');
    return last ? last + 1 : path;
}

const char *COM_GetExtension(const char *name) {
    const char *dot = ExtensionDot(name);
    return dot ? dot + 1 : "";
}

void COM_StripExtension(const char *in, char *out, int destsize) {
    if (!in)
        Com_Error(ERR_FATAL, "Y_strncpyz: NULL src");
    const char *dot = ExtensionDot(in);
    int length = dot ? static_cast<int>(dot - in) : static_cast<int>(strlen(in));
    if (destsize > 0 && length + 1 < destsize)
        destsize = length + 1;
    Y_strncpyz(out, in, destsize);
}

void COM_DefaultExtension(char *path, int maxSize, const char *extension) {
    if (ExtensionDot(path))
        return;
    Y_strcat(path, maxSize, extension);
}

int COM_CompareExtension(const char *in, const char *ext) {
    size_t inLength = strlen(in);
    size_t extLength = strlen(ext);
    return inLength >= extLength && !Y_stricmp(in + inLength - extLength, ext);
}

// --- Numbers and tables ------------------------------------------------------------

float Com_Clamp(float min, float max, float value) { return value < min ? min : value > max ? max : value; }

int Com_Clampi(int min, int max, int value) { return value < min ? min : value > max ? max : value; }

float Com_AbsClamp(float min, float max, float value) {
    if (value < 0.0f)
        return -Com_Clamp(min, max, -value);
    return Com_Clamp(min, max, value);
}

int Com_AbsClampi(int min, int max, int value) {
    // Compared on the negative side so that INT_MIN is never negated.
    if (value < 0)
        return value < -max ? -max : value > -min ? -min : value;
    return Com_Clampi(min, max, value);
}

int Com_HexStrToInt(const char *s) {
    if (!s || s[0] != '0' || s[1] != 'x')
        return -1;
    unsigned value = 0;
    for (const char *p = s + 2; *p; p++) {
        int c = Y_Byte(*p);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<int>(value);
}

static bool IsOneOf(char c, const char *set) { return c && strchr(set, c); }

char *Com_SkipCharset(char *s, const char *sep) {
    if (!s)
        return nullptr;
    while (IsOneOf(*s, sep))
        s++;
    return s;
}

char *Com_SkipTokens(char *s, int numTokens, const char *sep) {
    if (numTokens < 1)
        return s;
    char *p = s;
    for (int skipped = 0; skipped < numTokens; skipped++) {
        if (!*p)
            return s;  // the text ended first
        while (*p && !IsOneOf(*p, sep))
            p++;
        while (IsOneOf(*p, sep))
            p++;
    }
    return p;
}

int GetIDForString(const stringID_table_s *table, const char *name) {
    if (!name)
        return -1;
    for (; table->name && table->name[0]; table++) {
        if (!Y_stricmp(table->name, name))
            return table->id;
    }
    return -1;
}

const char *GetStringForID(const stringID_table_s *table, int id) {
    for (; table->name && table->name[0]; table++) {
        if (table->id == id)
            return table->name;
    }
    return nullptr;
}

// --- Byte order ---------------------------------------------------------------------

short ShortSwap(short l) {
    auto u = static_cast<uint16_t>(l);
    return static_cast<short>(static_cast<uint16_t>((u >> 8) | (u << 8)));
}

int LongSwap(int l) { return static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(l))); }

float FloatSwap(const float *f) {
    uint32_t bits;
    memcpy(&bits, f, 4);
    bits = __builtin_bswap32(bits);
    float out;
    memcpy(&out, &bits, 4);
    return out;
}

void CopyShortSwap(void *dest, const void *src) {
    auto *to = static_cast<byte *>(dest);
    auto *from = static_cast<const byte *>(src);
    to[0] = from[1];
    to[1] = from[0];
}

void CopyLongSwap(void *dest, const void *src) {
    auto *to = static_cast<byte *>(dest);
    auto *from = static_cast<const byte *>(src);
    to[0] = from[3];
    to[1] = from[2];
    to[2] = from[1];
    to[3] = from[0];
}

short ShortNoSwap(short l) { return l; }
int LongNoSwap(int l) { return l; }
float FloatNoSwap(const float *f) { return *f; }
