// The shared helpers that every subsystem, the renderer, the menu UI and the
// game module's tables use: basic types, bounded strings, the rotating
// formatter, the script tokenizer with its parse sessions, info strings,
// byte order, and small table and path utilities (y_shared.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef unsigned char byte;

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];

// Formatting attribute for printf-like entry points.
#define Y_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

constexpr int MAX_STRING_CHARS = 1024;  // longest command line or info string, terminator included
constexpr int MAX_STRING_TOKENS = 256;  // arguments of one command
constexpr int MAX_TOKEN_CHARS = 1024;   // one token, terminator included
constexpr int MAX_INFO_STRING = 1024;
constexpr int MAX_INFO_KEY = 1024;
constexpr int MAX_INFO_VALUE = 1024;
constexpr int MAX_QPATH = 64;        // game paths, terminator included
constexpr int MAX_OSPATH = 1024;     // host paths
constexpr int MAX_PRINT_MSG = 4096;  // one formatted print or error message
constexpr int MAX_PARSE_SESSIONS = 5;

// Error codes of Com_Error; any other value is handled as fatal.
enum errorParm_t { ERR_FATAL = 0, ERR_DROP = 1, ERR_DISCONNECT = 2 };

// Colour escapes: '^' and a digit selecting g_color_table[digit & 15].
constexpr char Y_COLOR_ESCAPE = '^';
#define S_COLOR_BLACK "^0"
#define S_COLOR_RED "^1"
#define S_COLOR_GREEN "^2"
#define S_COLOR_YELLOW "^3"
#define S_COLOR_BLUE "^4"
#define S_COLOR_CYAN "^5"
#define S_COLOR_MAGENTA "^6"
#define S_COLOR_WHITE "^7"
#define S_COLOR_ORANGE "^8"
#define S_COLOR_GREY "^9"
inline bool Y_IsColorString(const char *p) { return p && p[0] == Y_COLOR_ESCAPE && p[1] >= '0' && p[1] <= '9'; }

// The byte value of a character as the target computes it: every hash, case
// fold and "a byte <= 32 separates words" test reads characters through this.
inline int Y_Byte(char c) { return static_cast<unsigned char>(c); }

// --- Bounded strings -------------------------------------------------------
void Y_strncpyz(char *dest, const char *src, int destsize, int barfIfTooLong = 0);
void Y_strcat(char *dest, int size, const char *src);
int Y_stricmpn(const char *s1, const char *s2, int n);
int Y_stricmp(const char *s1, const char *s2);
int Y_strncmp(const char *s1, const char *s2, int n);
char *Y_strlwr(char *s);
char *Y_strupr(char *s);
const char *Y_stristr(const char *s, const char *find);
const char *Y_strchrs(const char *s, const char *chars);
void Y_strstrip(char *s, const char *strip, const char *repl);
int Y_isprint(int c);
int Y_islower(int c);
int Y_isupper(int c);
int Y_isalpha(int c);
int Y_isanumber(const char *s);
int Y_isintegral(float f);
char *Y_StripColor(char *s);
int Y_PrintStrlen(const char *s);
char *Y_CleanStr(char *s);

// --- Formatting --------------------------------------------------------------
int Com_sprintf(char *dest, int size, const char *fmt, ...) Y_PRINTF(3, 4);
char *va(const char *fmt, ...) Y_PRINTF(1, 2);
void Com_TruncateLongString(char *buffer, const char *s);

// --- Byte order ---------------------------------------------------------------
// The swaps always reverse; the Little*/Big* readers reverse only where the
// host's order differs from the data's, so loaders are right on every host.
short ShortSwap(short l);
int LongSwap(int l);
float FloatSwap(const float *f);
void CopyShortSwap(void *dest, const void *src);
void CopyLongSwap(void *dest, const void *src);
short ShortNoSwap(short l);
int LongNoSwap(int l);
float FloatNoSwap(const float *f);

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define Y_BIG_ENDIAN_HOST 1
inline short LittleShort(short l) { return ShortSwap(l); }
inline int LittleLong(int l) { return LongSwap(l); }
inline float LittleFloat(float f) { return FloatSwap(&f); }
inline short BigShort(short l) { return l; }
inline int BigLong(int l) { return l; }
inline float BigFloat(float f) { return f; }
#else
#define Y_BIG_ENDIAN_HOST 0
inline short LittleShort(short l) { return l; }
inline int LittleLong(int l) { return l; }
inline float LittleFloat(float f) { return f; }
inline short BigShort(short l) { return ShortSwap(l); }
inline int BigLong(int l) { return LongSwap(l); }
inline float BigFloat(float f) { return FloatSwap(&f); }
#endif

// Little-endian fields read from a file's bytes at any alignment. A float is
// swapped as an integer: its swapped bits need not be a float, and a float
// register may change them.
inline short ReadLittleShort(const byte *p) {
    short v;
    memcpy(&v, p, sizeof(v));
    return LittleShort(v);
}
inline int ReadLittleLong(const byte *p) {
    int v;
    memcpy(&v, p, sizeof(v));
    return LittleLong(v);
}
inline float ReadLittleFloat(const byte *p) {
    const int bits = ReadLittleLong(p);
    float v;
    memcpy(&v, &bits, sizeof(v));
    return v;
}

// --- Parse sessions and tokens -----------------------------------------------
struct parseData_t {
    char fileName[MAX_QPATH];  // written by the menu UI's own sessions
    int currentLine;           // line ends passed, starting at 1
    int tokenLine;             // line of the last token, 0 before the first
    const char *text;          // used by the menu UI's sessions only
    const char *cursor;
};
extern parseData_t parseData[MAX_PARSE_SESSIONS];
extern int parseDataCount;  // index of the innermost session, -1 when none
// The last token read; every tokenizer call overwrites it.
extern char com_token[MAX_TOKEN_CHARS];

void COM_ParseInit();
void COM_BeginParseSession();
void COM_EndParseSession();
// One parse session for the life of the object: a drop thrown while it is open
// closes it on the way out, where an unpaired begin would be left counted and,
// a few drops later, make the next begin fatal.
class parseSessionScope_t {
public:
    parseSessionScope_t() { COM_BeginParseSession(); }
    ~parseSessionScope_t() { COM_EndParseSession(); }
    parseSessionScope_t(const parseSessionScope_t &) = delete;
    parseSessionScope_t &operator=(const parseSessionScope_t &) = delete;
};
int COM_GetCurrentParseLine(int unused = 0);
char *COM_ParseExt(const char **data_p, int allowLineBreaks);
char *COM_Parse(const char **data_p);
int COM_ParseString(const char **data_p, const char **s);
int COM_ParseInt(const char **data_p, int *i);
int COM_ParseFloat(const char **data_p, float *f);
int COM_ParseVec4(const char **data_p, float (*v)[4]);
void COM_MatchToken(const char **data_p, const char *match);
char *SkipBracedSection(const char **data_p);
void SkipRestOfLine(const char **data_p);
const char *SkipWhitespace(const char *data, int *hasNewLines);
void Parse1DMatrix(const char **data_p, int x, float *m);
void Parse2DMatrix(const char **data_p, int y, int x, float *m);
void Parse3DMatrix(const char **data_p, int z, int y, int x, float *m);
int COM_Compress(char *data_p);

// --- Info strings -------------------------------------------------------------
const char *Info_ValueForKey(const char *s, const char *key);
void Info_SetValueForKey(char *s, const char *key, const char *value);
void Info_RemoveKey(char *s, const char *key);
void Info_NextPair(const char **head, char *key, char *value);
int Info_Validate(const char *s);

// --- Paths, numbers and tables ----------------------------------------------
char *COM_SkipPath(char *path);
const char *COM_GetExtension(const char *name);
void COM_StripExtension(const char *in, char *out, int destsize);
void COM_DefaultExtension(char *path, int maxSize, const char *extension);
int COM_CompareExtension(const char *in, const char *ext);

float Com_Clamp(float min, float max, float value);
int Com_Clampi(int min, int max, int value);
float Com_AbsClamp(float min, float max, float value);
int Com_AbsClampi(int min, int max, int value);
int Com_HexStrToInt(const char *s);
char *Com_SkipCharset(char *s, const char *sep);
char *Com_SkipTokens(char *s, int numTokens, const char *sep);

struct stringID_table_s {
    const char *name;
    int id;
};
int GetIDForString(const stringID_table_s *table, const char *name);
const char *GetStringForID(const stringID_table_s *table, int id);
