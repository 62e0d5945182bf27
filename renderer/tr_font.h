// Bitmap fonts inside the renderer (tr_font.cpp): the font data file's
// records, one loaded font, and the lookup of a font by its handle. Outside
// the renderer fonts are reached only through the export table.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

// "fonts/%s.fontdat": 256 glyph records of 28 bytes, then point size, height,
// ascender and descender (signed 16-bit each) and 4 bytes not read.
constexpr int FONT_GLYPHS = 256;
constexpr int FONT_GLYPH_BYTES = 28;
constexpr int FONT_FILE_BYTES = FONT_GLYPHS * FONT_GLYPH_BYTES + 12;  // 7180

// The handle's top bits ask for a style; the low 24 bits select the font.
constexpr int STYLE_DROPSHADOW = static_cast<int>(0x80000000u);
constexpr int STYLE_BLINK = 0x40000000;
constexpr int SET_MASK = 0x00FFFFFF;

// One glyph, in pixels of the font's picture and in its texture coordinates.
struct glyphInfo_t {
    int16_t width;
    int16_t height;
    int16_t horizAdvance;  // pen advance to the next character
    int16_t horizOffset;   // x of the glyph from the pen
    int32_t baseline;      // how far the glyph's top lies above the baseline
    float s, t, s2, t2;
};
static_assert(sizeof(glyphInfo_t) == FONT_GLYPH_BYTES);

// One loaded font, made by the registry and owned by its array of fonts. The
// fields for Asian glyph pages stay empty in this engine.
class CFontInfo {
public:
    explicit CFontInfo(const char *fontName);

    // The glyph of (code & 0xFF); sets *shader to the font's shader.
    const glyphInfo_t *GetLetter(unsigned code, int *shader = nullptr) const;
    // A glyph whose value is 0 takes that of "." instead.
    int GetLetterWidth(unsigned code) const;
    int GetLetterHorizAdvance(unsigned code) const;

    glyphInfo_t glyphs[FONT_GLYPHS];
    qhandle_t shader;
    qhandle_t asianShaders[4];
    glyphInfo_t asianGlyph;
    int asianGlyphsAcross;
    int asianPagesLoaded;
    bool asianLastPageHalfHeight;
    int languageModificationCount;
    char name[MAX_QPATH];  // "fonts/" and the font name, no extension
    int pointSize;
    int height;
    int ascender;
    int descender;
    bool roundCalcs;  // whole-pixel drawing; off for every font read from a file
    int handle;
    int altSBCSFont;           // -1: unused
    int originalFontOfAlt;     // -1: unused
    float altSBCSScaleFactor;  // -1: unscaled
    bool isAlienAlphabet;      // the special alphabet font "qorvanth"
};

// The font of the handle's low 24 bits, or null for 0 and for handles never given out.
CFontInfo *GetFont(int handle);
int GetLanguageEnum();
// floor(value x 10 + 0.5) / 10.
float RoundTenth(float value);
