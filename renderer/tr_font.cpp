// Fonts and text: the font registry (`g_vFontArray` indexed by handle and
// `g_mapFontIndexes` from requested name to handle), the font data file
// loader, the language helpers, and the measuring and drawing of text as a
// row of 2-D pictures through the render command queue.
#include "renderer/tr_font.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "common/y_math.h"
#include "common/zone.h"
#include "renderer/tr_local.h"

// --- The registry -------------------------------------------------------------------------
namespace {

std::vector<CFontInfo *> g_vFontArray;               // slot 0 unused
int g_iCurrentFontIndex = 1;                         // the next handle
std::map<sstring<MAX_QPATH>, int> g_mapFontIndexes;  // 0 for a name whose file could not be read
bool fontsBuildScriptDone;                           // the foreign font files were touched for a build script

// Opens and closes a file, so that a build script records it.
void R_TouchFile(const char *name) {
    int f = 0;
    ri.FS_FOpenFileRead(name, &f, 0);
    if (f)
        ri.FS_FCloseFile(f);
}

void R_TouchForeignFonts() {
    ri.Printf(PRINT_ALL, "com_buildScript(2): Registering foreign fonts...\n");
    for (const char *language : {"russian", "polish"}) {
        R_TouchFile(va("fonts/%s.tga", language));
        R_TouchFile(va("fonts/%s.fontdat", language));
    }
    R_TouchFile("fonts/tha_widths.dat");
    R_TouchFile("fonts/tha_codes.dat");
    static const struct {
        const char *language;
        int glyphsAcross;
        int pages;
    } pages[] = {{"kor", 32, 3}, {"tai", 64, 4}, {"jap", 64, 3}, {"chi", 64, 3}, {"tha", 32, 3}};
    for (const auto &set : pages)
        for (int page = 0; page < set.pages; page++)
            R_TouchFile(va("fonts/%s_%d_1024_%d.tga", set.language, 1024 / set.glyphsAcross, page));
}

}  // namespace

CFontInfo::CFontInfo(const char *fontName) {
    memset(glyphs, 0, sizeof(glyphs));
    shader = 0;
    memset(asianShaders, 0, sizeof(asianShaders));
    memset(&asianGlyph, 0, sizeof(asianGlyph));
    asianGlyphsAcross = asianPagesLoaded = 0;
    asianLastPageHalfHeight = false;
    languageModificationCount = 0;
    pointSize = height = ascender = descender = 0;
    roundCalcs = false;
    handle = 0;
    altSBCSFont = originalFontOfAlt = -1;
    altSBCSScaleFactor = -1.0f;
    isAlienAlphabet = !strcmp(fontName, "qorvanth");

    // The file is named by the last path component of the requested name.
    char requested[MAX_QPATH];
    Y_strncpyz(requested, fontName, sizeof(requested));
    char fileName[MAX_OSPATH];
    Com_sprintf(fileName, sizeof(fileName), "fonts/%s.fontdat", COM_SkipPath(requested));

    void *buffer = nullptr;
    if (ri.FS_ReadFile(fileName, nullptr) == FONT_FILE_BYTES && ri.FS_ReadFile(fileName, &buffer) == FONT_FILE_BYTES) {
        const byte *data = static_cast<const byte *>(buffer);
        for (int i = 0; i < FONT_GLYPHS; i++, data += FONT_GLYPH_BYTES) {
            glyphInfo_t &g = glyphs[i];
            g.width = ReadLittleShort(data);
            g.height = ReadLittleShort(data + 2);
            g.horizAdvance = ReadLittleShort(data + 4);
            g.horizOffset = ReadLittleShort(data + 6);
            g.baseline = ReadLittleLong(data + 8);
            g.s = ReadLittleFloat(data + 12);
            g.t = ReadLittleFloat(data + 16);
            g.s2 = ReadLittleFloat(data + 20);
            g.t2 = ReadLittleFloat(data + 24);
        }
        pointSize = ReadLittleShort(data);
        height = ReadLittleShort(data + 2);
        ascender = ReadLittleShort(data + 4);
        descender = ReadLittleShort(data + 6);
        if (height == 0) {
            height = pointSize;
            descender = static_cast<int>(floorf(pointSize / 10.0f + 2.0f + 0.5f));
            ascender = pointSize - descender;
        }
    } else {
        pointSize = height = 0;
    }
    if (buffer)
        ri.FS_FreeFile(buffer);

    COM_StripExtension(fileName, name, sizeof(name));
    // Registered also when the data file failed, as the picture may exist.
    shader = RE_RegisterShaderNoMip(name);

    if (static_cast<int>(g_vFontArray.size()) <= g_iCurrentFontIndex)
        g_vFontArray.resize(g_iCurrentFontIndex + 1, nullptr);
    g_vFontArray[g_iCurrentFontIndex] = this;
    g_iCurrentFontIndex++;

    if (ri.Cvar_VariableIntegerValue("com_buildScript") == 2 && !fontsBuildScriptDone) {
        fontsBuildScriptDone = true;
        R_TouchForeignFonts();
    }
}

const glyphInfo_t *CFontInfo::GetLetter(unsigned code, int *fontShader) const {
    if (fontShader)
        *fontShader = shader;
    return &glyphs[code & 0xFF];
}

int CFontInfo::GetLetterWidth(unsigned code) const {
    const int width = glyphs[code & 0xFF].width;
    return width ? width : glyphs['.'].width;
}

int CFontInfo::GetLetterHorizAdvance(unsigned code) const {
    const int advance = glyphs[code & 0xFF].horizAdvance;
    return advance ? advance : glyphs['.'].horizAdvance;
}

CFontInfo *GetFont(int handle) {
    const int index = handle & SET_MASK;
    if (index < 1 || index >= g_iCurrentFontIndex || index >= static_cast<int>(g_vFontArray.size()))
        return nullptr;
    return g_vFontArray[index];
}

int RE_RegisterFont(const char *fontName) {
    if (!fontName || !fontName[0])
        return 0;
    const sstring<MAX_QPATH> key(fontName);
    const auto found = g_mapFontIndexes.find(key);
    if (found != g_mapFontIndexes.end())
        return found->second;

    void *block = Z_Malloc(sizeof(CFontInfo), TAG_NEWDEL, 1, alignof(CFontInfo));
    CFontInfo *font = new (block) CFontInfo(key.text);
    if (font->pointSize > 0) {
        font->handle = g_iCurrentFontIndex - 1;
        g_mapFontIndexes[key] = font->handle;
        return font->handle;
    }
    // Remembered as failed; the font keeps its slot, so a gap stays in the handles.
    g_mapFontIndexes[key] = 0;
    return 0;
}

// A registration without a shutdown before it rebuilds the shader registry
// under the fonts' shader handles: fonts left from it are dropped, not kept.
void R_InitFonts() { R_ShutdownFonts(); }

void R_ShutdownFonts() {
    for (int i = 1; i < g_iCurrentFontIndex && i < static_cast<int>(g_vFontArray.size()); i++) {
        if (CFontInfo *font = g_vFontArray[i]) {
            font->~CFontInfo();
            Z_Free(font);
        }
    }
    g_mapFontIndexes.clear();
    g_vFontArray.clear();
    g_iCurrentFontIndex = 1;
}

void R_FontList_f() {
    Com_Printf("------------------------------------\n");
    for (const auto &entry : g_mapFontIndexes) {
        if (const CFontInfo *font = GetFont(entry.second))
            Com_Printf("%3i:%s  ps:%hi h:%hi a:%hi d:%hi\n", entry.second, font->name,
                       static_cast<short>(font->pointSize), static_cast<short>(font->height),
                       static_cast<short>(font->ascender), static_cast<short>(font->descender));
    }
    Com_Printf("------------------------------------\n");
}

void R_ReloadFonts_f() {
    std::vector<sstring<MAX_QPATH>> names;
    for (int handle = 1; handle < g_iCurrentFontIndex; handle++) {
        const sstring<MAX_QPATH> *holder = nullptr;
        for (const auto &entry : g_mapFontIndexes)
            if (entry.second == handle)
                holder = &entry.first;
        if (!holder) {
            Com_Printf("Problem encountered finding current fonts, ignoring.\n");
            return;
        }
        names.push_back(*holder);
    }
    R_ShutdownFonts();
    g_iCurrentFontIndex = 1;
    // In handle order, so every font gets its old handle back.
    for (const auto &fontName : names)
        RE_RegisterFont(fontName.text);
    Com_Printf("Done.\n");
}

float RoundTenth(float value) { return floorf(value * 10.0f + 0.5f) / 10.0f; }

// --- Languages ------------------------------------------------------------------------------
int GetLanguageEnum() { return 0; }
int Language_IsAsian() { return 0; }
int Language_UsesSpaces() { return 1; }

namespace {

enum class textLanguage_e { Western, Korean, Taiwanese, Japanese };

textLanguage_e R_TextLanguage() {
    const char *language = ri.Cvar_VariableString("px_language");
    if (!language)
        return textLanguage_e::Western;
    if (!Y_stricmp(language, "korean"))
        return textLanguage_e::Korean;
    if (!Y_stricmp(language, "taiwanese"))
        return textLanguage_e::Taiwanese;
    if (!Y_stricmp(language, "japanese"))
        return textLanguage_e::Japanese;
    return textLanguage_e::Western;
}

bool InRange(unsigned v, unsigned low, unsigned high) { return v >= low && v <= high; }

// One character of the text: a two-byte character of the language, or one
// byte. The second byte of a string's last character is its terminating
// zero, which no range holds, so nothing is read past the string.
unsigned R_ReadChar(const char *text, textLanguage_e language, int *advance, int *isTrailingPunctuation) {
    const unsigned first = static_cast<unsigned char>(text[0]);
    const unsigned second = first ? static_cast<unsigned char>(text[1]) : 0;
    const unsigned pair = first * 256 + second;
    int punctuation = 0;
    unsigned code = first;
    *advance = 1;
    bool western = true;
    switch (language) {
    case textLanguage_e::Korean:
        if (InRange(first, 176, 200)) {
            western = false;
            if (InRange(second, 161, 254)) {
                code = pair;
                *advance = 2;
            }
        }
        break;
    case textLanguage_e::Taiwanese:
        if ((InRange(first, 161, 198) || InRange(first, 201, 249)) &&
            (InRange(second, 64, 126) || InRange(second, 161, 254))) {
            western = false;
            code = pair;
            *advance = 2;
            punctuation = InRange(pair, 0xA140, 0xA153);
        }
        break;
    case textLanguage_e::Japanese:
        if ((InRange(first, 129, 159) || InRange(first, 224, 239)) &&
            (InRange(second, 64, 126) || InRange(second, 128, 252))) {
            western = false;
            code = pair;
            *advance = 2;
            punctuation = InRange(pair, 0x8140, 0x8151);
        }
        break;
    case textLanguage_e::Western:
        break;
    }
    if (western)
        punctuation = first && strchr("!,.:;?", static_cast<int>(first)) != nullptr;
    if (isTrailingPunctuation)
        *isTrailingPunctuation = punctuation;
    return code;
}

}  // namespace

// The menus call these with their own texts; a null text reads as its end.
unsigned AnyLanguage_ReadCharFromString(const char *text, int *advance, int *isTrailingPunctuation) {
    int unused;
    return R_ReadChar(text ? text : "", R_TextLanguage(), advance ? advance : &unused, isTrailingPunctuation);
}

unsigned AnyLanguage_ReadCharFromString(char **text, int *isTrailingPunctuation) {
    int advance;
    if (!*text)
        return R_ReadChar("", textLanguage_e::Western, &advance, isTrailingPunctuation);
    const unsigned code = R_ReadChar(*text, R_TextLanguage(), &advance, isTrailingPunctuation);
    *text += advance;
    return code;
}

// --- Measuring and drawing -------------------------------------------------------------------
namespace {

bool gbInShadow;  // set while the drop shadow's copy of a string is drawn

// A scaled value, in whole pixels when the font asks for them.
float Scaled(const CFontInfo *font, float value, float scale) {
    const float v = value * scale;
    return font->roundCalcs ? floorf(v + 0.5f) : v;
}

bool IsColorDigit(char c) { return c >= '0' && c <= '9'; }

// A measure in whole pixels (the fraction dropped). The caller's scale is
// not bounded, so a NaN counts 0 and what lies beyond an int is clamped.
int PixelsOf(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483520.0f)  // the largest float below 2^31
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

int ClampedSum(int a, int b) {
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT_MIN, INT_MAX));
}

}  // namespace

int RE_Font_StrLenChars(const char *text) {
    if (!text)
        return 0;
    const textLanguage_e language = R_TextLanguage();
    int count = 0;
    while (*text) {
        int advance;
        const unsigned code = R_ReadChar(text, language, &advance, nullptr);
        if (code == '^' && IsColorDigit(text[1])) {
            text += 2;
            continue;
        }
        if (code != '\n' && code != '\r')
            count++;
        text += advance;
    }
    return count;
}

// Measures what RE_Font_DrawString draws: colour codes, a "^" alone and
// carriage returns take no room, a newline starts a new line.
int RE_Font_StrLenPixels(const char *text, int fontHandle, float scale) {
    const CFontInfo *font = GetFont(fontHandle);
    if (!font || !text)
        return 0;
    const textLanguage_e language = R_TextLanguage();
    float lineWidth = 0.0f;
    float widest = 0.0f;
    while (*text) {
        int advance;
        const unsigned code = R_ReadChar(text, language, &advance, nullptr);
        if (code == '^') {
            text += IsColorDigit(text[1]) ? 2 : 1;
            continue;
        }
        text += advance;
        if (code == '\n') {
            lineWidth = 0.0f;
            continue;
        }
        if (code == '\r')
            continue;
        lineWidth += Scaled(font, font->GetLetterHorizAdvance(code), scale);
        if (lineWidth > widest)
            widest = lineWidth;
    }
    return PixelsOf(ceilf(widest));
}

int RE_Font_HeightPixels(int fontHandle, float scale) {
    const CFontInfo *font = GetFont(fontHandle);
    if (!font)
        return 0;
    if (font->roundCalcs)
        return PixelsOf(floorf(font->pointSize * scale + 0.5f));
    return PixelsOf(font->pointSize * scale);
}

void RE_Font_DrawString(int x, int y, const char *text, const float *rgba, int fontHandle, int maxPixelWidth,
                        float scale) {
    // Shown for 128 ms, hidden for 128 ms.
    if ((fontHandle & STYLE_BLINK) && (ri.Milliseconds() & 128))
        return;
    const CFontInfo *font = GetFont(fontHandle);
    if (!font || !text)
        return;
    const float alpha = rgba ? rgba[3] : 1.0f;

    if (fontHandle & STYLE_DROPSHADOW) {
        const int offset = PixelsOf(floorf(font->pointSize * scale * 0.075f + 0.5f));
        const float shadow[4] = {0.15f, 0.15f, 0.15f, alpha};
        gbInShadow = true;
        RE_Font_DrawString(ClampedSum(x, offset), ClampedSum(y, offset), text, shadow, fontHandle & SET_MASK,
                           maxPixelWidth, scale);
        gbInShadow = false;
    }

    RE_SetColor(rgba);
    const float startX = static_cast<float>(x);
    float penX = startX;
    float baseline = y + Scaled(font, static_cast<float>(font->height - (font->descender >> 1)), scale);
    const textLanguage_e language = R_TextLanguage();

    while (*text) {
        int advance;
        const unsigned code = R_ReadChar(text, language, &advance, nullptr);
        if (code == '\n') {
            text++;
            baseline += Scaled(font, static_cast<float>(font->pointSize), scale);
            penX = startX;
            continue;
        }
        if (code == '\r') {
            text++;
            continue;
        }
        if (code == '^') {
            if (!IsColorDigit(text[1])) {
                text++;
                continue;
            }
            if (!gbInShadow) {
                vec4_t colour;
                memcpy(colour, g_color_table[(text[1] - '0') & 15], sizeof(colour));
                colour[3] = alpha;
                RE_SetColor(colour);
            }
            text += 2;
            continue;
        }
        text += advance;

        if (code == ' ') {
            const float step = Scaled(font, font->glyphs[' '].horizAdvance, scale);
            if (maxPixelWidth != -1 && penX + step - startX > maxPixelWidth)
                return;
            penX += step;
            continue;
        }

        int fontShader;
        const glyphInfo_t *glyph = font->GetLetter(code, &fontShader);
        if (glyph->width == 0)
            glyph = font->GetLetter('.');
        const float step = Scaled(font, glyph->horizAdvance, scale);
        if (maxPixelWidth != -1 && penX + step - startX > maxPixelWidth)
            return;
        RE_StretchPic(penX + Scaled(font, glyph->horizOffset, scale), baseline - Scaled(font, glyph->baseline, scale),
                      Scaled(font, glyph->width, scale), Scaled(font, glyph->height, scale), glyph->s, glyph->t,
                      glyph->s2, glyph->t2, fontShader);
        penX += step;
    }
}
