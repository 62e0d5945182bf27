// Covers fonts and text: loading the font data file and its derived metrics,
// the registry's handles, failures, reload and listing, the language reader,
// and text measuring and drawing as queued colour and picture commands.
// Fixture: font data files built here from a few glyph records in the file's
// written layout, served from memory; registration on the recording GL; and
// a font made by tools/fontbuild from DejaVu Sans, drawn on a headless window.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "renderer/tr_font.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_image_fixture.h"

namespace {

// One glyph in readable form. The code only picks the record's slot and is not stored itself.
// Width, height, advance and offset go out as 16-bit values, the baseline as 32 bits and the
// texture coordinates as floats.
struct TestGlyph {
    int code;
    int width, height, advance, offset, baseline;
    float s, t, s2, t2;
};

// Writes the low 16 bits of v, low byte first, whatever the host's byte order. Negative values
// come out in two's complement, so -1 gives FF FF. It overwrites in place, so the string must
// already reach past at + 1.
void PutShort(std::string &out, size_t at, int v) {
    out[at] = static_cast<char>(v & 255);
    out[at + 1] = static_cast<char>((v >> 8) & 255);
}

// The 32-bit form of PutShort: byte i takes bits 8 * i and up, so the lowest byte comes first.
void PutLong(std::string &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 255);
}

// Stores the float's bit pattern, not its value turned into an integer. memcpy reads the bits
// without breaking the aliasing rules, and PutLong then fixes their order.
void PutFloat(std::string &out, size_t at, float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    PutLong(out, at, bits);
}

// A font data file: 256 records of 28 bytes, then point size, height,
// ascender, descender and 4 unread bytes, little-endian.
std::string FontDat(const std::vector<TestGlyph> &glyphs, int pointSize, int height, int ascender, int descender) {
    // 256 records of 28 bytes make 7168, and the 12 bytes of metrics bring it to 7180. The zero
    // fill matters: a code that is not in the list ends up as a glyph of width 0 and advance 0.
    std::string out(7180, '\0');
    for (const TestGlyph &g : glyphs) {
        // Records are found by character code alone, so 'A' (65) starts at byte 1820. A code
        // listed twice would keep the later entry.
        const size_t at = static_cast<size_t>(g.code) * 28;
        PutShort(out, at, g.width);
        PutShort(out, at + 2, g.height);
        PutShort(out, at + 4, g.advance);
        PutShort(out, at + 6, g.offset);
        // The baseline takes four bytes where the fields before it take two, which is why the
        // floats start at 12 and not at 10.
        PutLong(out, at + 8, static_cast<uint32_t>(g.baseline));
        PutFloat(out, at + 12, g.s);
        PutFloat(out, at + 16, g.t);
        PutFloat(out, at + 20, g.s2);
        PutFloat(out, at + 24, g.t2);
    }
    // The metrics start right after the last record, at 256 x 28 = 7168.
    PutShort(out, 7168, pointSize);
    PutShort(out, 7170, height);
    PutShort(out, 7172, ascender);
    PutShort(out, 7174, descender);
    PutLong(out, 7176, 0xDEADBEEF);  // never read
    return out;
}

// Five letters, a dot, a space of advance 4 and a glyph of width 0 ('?').
const std::vector<TestGlyph> letterGlyphs = {
    {'H', 8, 12, 9, 1, 11, 0.0f, 0.0f, 0.125f, 0.1875f},
    {'e', 6, 8, 7, 0, 7, 0.125f, 0.0f, 0.25f, 0.125f},
    {'l', 2, 12, 3, 1, 11, 0.25f, 0.0f, 0.28125f, 0.1875f},
    {'o', 6, 8, 7, 0, 7, 0.375f, 0.0f, 0.5f, 0.125f},
    {'A', 7, 12, 8, -1, 11, 0.5f, 0.0f, 0.625f, 0.1875f},
    {'B', 7, 12, 6, 0, 11, 0.625f, 0.0f, 0.75f, 0.1875f},
    {'.', 2, 2, 3, 0, 2, 0.75f, 0.0f, 0.78125f, 0.03125f},
    {' ', 0, 0, 4, 0, 0, 0, 0, 0, 0},
    {'?', 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// One queued command, as the back end would read it.
struct Queued {
    int id;
    float v[9];  // colour: r g b a; picture: x y w h s1 t1 s2 t2
    // Stays 0 for a colour command, which has no shader.
    int shader;
};

// Decodes the back end's queue from byte 0 up to its used count. Commands lie end to end, each
// opening with a 4-byte id, and the id decides how far to step. Reading does not empty the queue,
// so a test that draws twice must set used to 0 in between.
std::vector<Queued> ReadQueue() {
    std::vector<Queued> out;
    const renderCommandList_t &queue = backEndData->commands;
    for (int at = 0; at < queue.used;) {
        int id;
        // The id is copied out, not read through a cast pointer, since the command buffer is plain
        // bytes.
        memcpy(&id, queue.cmds + at, 4);
        Queued q{id, {}, 0};
        if (id == RC_SET_COLOR) {
            setColorCommand_t cmd;
            memcpy(&cmd, queue.cmds + at, sizeof(cmd));
            memcpy(q.v, cmd.color, sizeof(cmd.color));
            at += sizeof(cmd);
        } else if (id == RC_STRETCH_PIC) {
            stretchPicCommand_t cmd;
            memcpy(&cmd, queue.cmds + at, sizeof(cmd));
            // Gathers the fields in the order the tests index them: v[0] to v[3] are the
            // rectangle, v[4] to v[7] the texture corners.
            const float values[8] = {cmd.x, cmd.y, cmd.w, cmd.h, cmd.s1, cmd.t1, cmd.s2, cmd.t2};
            memcpy(q.v, values, sizeof(values));
            q.shader = cmd.shader;
            at += sizeof(cmd);
        } else {
            // The size of an unknown command is not known, so the walk cannot find the next one.
            // The test is marked as failed and the commands read so far are still returned.
            ADD_FAILURE() << "unexpected command " << id;
            break;
        }
        out.push_back(q);
    }
    return out;
}

int CountOf(const std::vector<Queued> &queue, int id) {
    int n = 0;
    for (const Queued &q : queue)
        n += q.id == id;
    return n;
}

// The time TestClock reports. It is a global because the clock source is a plain function pointer
// that can carry no state; a test sets it before each draw.
int clockNow;
int TestClock() { return clockNow; }

// Registers the "letters" font anew for each test, with point size 16, height 14, ascender 12 and
// descender 4. The expected positions and widths in the tests follow from these numbers and from
// letterGlyphs.
class FontTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The file has to be served before RegisterFont asks for it, because a failed name is
        // remembered and would go on giving 0.
        TrMemSetFile("fonts/letters.fontdat", FontDat(letterGlyphs, 16, 14, 12, 4));
        Register();
        letters = re->RegisterFont("letters");
        ASSERT_GT(letters, 0);
        // Drops whatever start-up may have queued, so that ReadQueue shows only what the test
        // itself draws.
        backEndData->commands.used = 0;
    }
    // The clock source, the language and the served files outlive a single test, so they are put
    // back here. The list names files that only some tests add, which lets a test stop at a failed
    // assertion without cleaning up.
    void TearDown() override {
        Sys_SetMillisecondsSource(nullptr);
        Cvar_Set("px_language", "english");
        for (const char *name : {"fonts/letters.fontdat", "fonts/derived.fontdat", "fonts/short.fontdat",
                                 "fonts/anewfontx.fontdat", "fonts/late.fontdat"})
            TrMemRemoveFile(name);
        RendererTest::TearDown();
    }
    // Handle of the font from SetUp. Tests add small numbers to it to get handles that are not
    // registered yet.
    int letters = 0;
};

TEST_F(FontTest, ZeroHeightIsDerivedFromThePointSize) {
    // The stored 99s must not survive: with a height of 0, the ascender and descender are worked
    // out from the point size too.
    TrMemSetFile("fonts/derived.fontdat", FontDat(letterGlyphs, 20, 0, 99, 99));
    const int handle = re->RegisterFont("derived");
    ASSERT_GT(handle, 0);
    const CFontInfo *font = GetFont(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pointSize, 20);
    EXPECT_EQ(font->height, 20);
    EXPECT_EQ(font->descender, 4);  // floor(20 / 10 + 2 + 0.5)
    // The height of 20 less the descender of 4.
    EXPECT_EQ(font->ascender, 16);
    EXPECT_STREQ(font->name, "fonts/derived");
    EXPECT_EQ(font->handle, handle);
    EXPECT_FALSE(font->roundCalcs);
    EXPECT_EQ(font->altSBCSScaleFactor, -1.0f);
}

// 'A' is the useful record here, as its offset of -1 shows that 16-bit fields keep their sign. The
// coordinates are exact binary fractions, so comparing the floats for equality holds.
TEST_F(FontTest, GlyphRecordsReadLittleEndian) {
    const CFontInfo *font = GetFont(letters);
    ASSERT_NE(font, nullptr);
    const glyphInfo_t &a = font->glyphs['A'];
    EXPECT_EQ(a.width, 7);
    EXPECT_EQ(a.height, 12);
    EXPECT_EQ(a.horizAdvance, 8);
    EXPECT_EQ(a.horizOffset, -1);
    EXPECT_EQ(a.baseline, 11);
    EXPECT_EQ(a.s, 0.5f);
    EXPECT_EQ(a.t2, 0.1875f);
    EXPECT_EQ(font->height, 14) << "a stored height is kept";
    EXPECT_EQ(font->ascender, 12);
    EXPECT_EQ(font->descender, 4);
}

TEST_F(FontTest, WrongLengthOrMissingFileGivesHandleZeroRemembered) {
    // One byte short, one byte long and empty. Only a length of exactly 7180 is accepted.
    for (size_t length : {size_t(7179), size_t(7181), size_t(0)}) {
        // The length is part of the name, so each pass asks for a name the registry has not seen.
        const std::string name = "short" + std::to_string(length);
        // substr stops at the end of the 7180 bytes, so the longer case needs its one extra byte
        // added by hand.
        TrMemSetFile("fonts/" + name + ".fontdat", FontDat(letterGlyphs, 16, 14, 12, 4).substr(0, length) +
                                                       std::string(length > 7180 ? length - 7180 : 0, 'x'));
        EXPECT_EQ(re->RegisterFont(name.c_str()), 0) << length;
        // A good file appearing later does not change the answer.
        TrMemSetFile("fonts/" + name + ".fontdat", FontDat(letterGlyphs, 16, 14, 12, 4));
        // The file is good by now, yet the answer is still 0, because the failure was stored under
        // the requested name.
        EXPECT_EQ(re->RegisterFont(name.c_str()), 0) << length;
        TrMemRemoveFile("fonts/" + name + ".fontdat");
    }
    EXPECT_EQ(re->RegisterFont("nosuchfont"), 0);
    // Each failure kept its slot: the next good font's handle skips them.
    TrMemSetFile("fonts/late.fontdat", FontDat(letterGlyphs, 16, 14, 12, 4));
    // The three short names and nosuchfont took letters + 1 to letters + 4, which leaves letters +
    // 5.
    EXPECT_EQ(re->RegisterFont("late"), letters + 5);
}

TEST_F(FontTest, SameFileUnderTwoRequestedNamesGetsTwoHandles) {
    TrMemSetFile("fonts/anewfontx.fontdat", FontDat(letterGlyphs, 16, 14, 12, 4));
    // The registry tells fonts apart by the name asked for, not by the file it leads to. Both
    // names load the same data, but each gets a slot of its own.
    const int first = re->RegisterFont("fonts/anewfontx");
    const int second = re->RegisterFont("anewfontx");
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(re->RegisterFont("ANewFontX"), second) << "names compare without case";
    // A name that already starts with "fonts/" does not get the folder put in front a second time.
    EXPECT_STREQ(GetFont(first)->name, "fonts/anewfontx");
}

TEST_F(FontTest, HandlesOutsideTheRegistryFindNoFont) {
    EXPECT_EQ(GetFont(0), nullptr);
    EXPECT_EQ(GetFont(letters + 1), nullptr);
    // This value has only its top 8 bits set, so once they are masked off it is handle 0, which
    // has no font.
    EXPECT_EQ(GetFont(-1 & ~0xFFFFFF), nullptr);
    EXPECT_EQ(GetFont(letters | STYLE_DROPSHADOW | STYLE_BLINK | 0x3F000000), GetFont(letters)) << "top bits ignored";
}

TEST_F(FontTest, GlyphCodesWrapToTheirLowByte) {
    const CFontInfo *font = GetFont(letters);
    int shader = -1;
    // 0x141 keeps its low byte 0x41, so it lands on 'A' and cannot index past the 256 glyphs.
    EXPECT_EQ(font->GetLetter(0x141, &shader), &font->glyphs[0x41]);
    EXPECT_EQ(shader, font->shader);
    EXPECT_EQ(font->GetLetterWidth('?'), 2) << "a glyph of width 0 takes the dot's";
    // Width and advance each fall back to the dot's when they are 0. The space has width 0 but
    // advance 4, so it keeps its own advance.
    EXPECT_EQ(font->GetLetterHorizAdvance('?'), 3);
    EXPECT_EQ(font->GetLetterHorizAdvance('A'), 8);
}

TEST_F(FontTest, ColouredHelloQueuesTwoColoursAndFivePictures) {
    const float white[4] = {1, 1, 1, 0.5f};
    re->Font_DrawString(100, 50, "^1Hello", white, letters, -1, 1.0f);
    const std::vector<Queued> queue = ReadQueue();
    // The caller's colour is queued before the text is looked at, so a leading colour code gives
    // two colour commands in a row, followed by the five letters.
    ASSERT_EQ(queue.size(), 7u);
    EXPECT_EQ(CountOf(queue, RC_SET_COLOR), 2);
    EXPECT_EQ(CountOf(queue, RC_STRETCH_PIC), 5);
    EXPECT_EQ(queue[0].id, RC_SET_COLOR);
    EXPECT_EQ(std::vector<float>(queue[0].v, queue[0].v + 4), (std::vector<float>{1, 1, 1, 0.5f}));
    EXPECT_EQ(queue[1].id, RC_SET_COLOR);
    // A code replaces only red, green and blue; the 0.5 comes from the caller's array.
    EXPECT_EQ(std::vector<float>(queue[1].v, queue[1].v + 4), (std::vector<float>{1, 0, 0, 0.5f}))
        << "red with the caller's alpha";

    // Baseline = 50 + (14 - 4 / 2) = 62; a glyph's top is its baseline above it.
    const float expected[5][4] = {
        {101, 51, 8, 12},  // H at pen 100, offset 1
        {109, 55, 6, 8},   // e at 109
        {117, 51, 2, 12},  // l at 116, offset 1
        {120, 51, 2, 12},  // l at 119
        {122, 55, 6, 8},   // o at 122
    };
    // The pictures follow the two colours, hence the 2 + i. The pen moves by the advance and not
    // by the width: 'H' is 8 wide but puts 'e' at 100 + 9.
    for (int i = 0; i < 5; i++) {
        const Queued &pic = queue[2 + i];
        ASSERT_EQ(pic.id, RC_STRETCH_PIC);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(pic.v[k], expected[i][k]) << "picture " << i << " value " << k;
        EXPECT_EQ(pic.shader, GetFont(letters)->shader);
    }
    EXPECT_EQ(queue[2].v[6], 0.125f) << "H's texture coordinates";
    EXPECT_EQ(queue[2].v[7], 0.1875f);

    // Measured as drawn: the colour code takes no room.
    EXPECT_EQ(re->Font_StrLenPixels("^1Hello", letters, 1.0f), 9 + 7 + 3 + 3 + 7);
    // The two characters of "^1" are left out of the count as well as of the width.
    EXPECT_EQ(re->Font_StrLenChars("^1Hello"), 5);
}

TEST_F(FontTest, CharacterCountSkipsCodesAndLineEnds) {
    // A caret followed by a digit is a code and counts nothing; any other caret is a character. So
    // "^^1" counts its first caret and skips "^1", and "^12" skips "^1" and counts the 2.
    struct Case {
        const char *text;
        int chars;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"a\nb\rc", 3}, {"^", 1}, {"^^1", 1}, {"x^5", 1}, {"^x", 2}, {"^12", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(re->Font_StrLenChars(c.text), c.chars) << c.text;
    EXPECT_EQ(re->Font_StrLenChars(nullptr), 0);
}

TEST_F(FontTest, WidthIsTheWidestLineRoundedUp) {
    // Expected widths come from the advances in letterGlyphs, A 8 and B 6, scaled and rounded up
    // to a whole pixel. The widest line decides, whether it comes first or last.
    struct Case {
        const char *text;
        float scale;
        int pixels;
    } cases[] = {
        {"A\nBB", 1.0f, 12},  // lines of 8 and 12
        {"AA\nB", 1.0f, 16},  // lines of 16 and 6
        {"A\nB", 0.3f, 3},    // 2.4 rounded up
        {"?", 1.0f, 3},       // advance 0: the dot's
        {"A\rA", 1.0f, 16},   // a carriage return draws nothing and takes no room
        {"A^", 1.0f, 8},      // a "^" alone draws nothing
        {"^9AB^", 0.5f, 7},   // 4 + 3
        {"", 1.0f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(re->Font_StrLenPixels(c.text, letters, c.scale), c.pixels) << c.text << " at " << c.scale;
    // Handle 0 and a handle past the registry both measure 0.
    EXPECT_EQ(re->Font_StrLenPixels("AB", 0, 1.0f), 0);
    EXPECT_EQ(re->Font_StrLenPixels("AB", letters + 40, 1.0f), 0);
}

TEST_F(FontTest, ExtremeScalesClampToWholePixels) {
    const float nan = std::nanf("");
    // Converting a float that int cannot hold is undefined in C++, so the results have to be
    // clamped before they are converted. Too large gives INT_MAX, too small INT_MIN, and NaN gives
    // 0.
    EXPECT_EQ(re->Font_StrLenPixels("AB", letters, 1e30f), INT_MAX);
    EXPECT_EQ(re->Font_StrLenPixels("AB", letters, nan), 0);
    EXPECT_EQ(re->Font_HeightPixels(letters, -1e30f), INT_MIN);
    EXPECT_EQ(re->Font_HeightPixels(letters, nan), 0);
    // The start is already at INT_MAX and the shadow shifts it further down and right. The two
    // pictures are the shadow's 'A' and the text's.
    re->Font_DrawString(INT_MAX, INT_MAX, "A", nullptr, letters | STYLE_DROPSHADOW, -1, 1e30f);
    EXPECT_EQ(CountOf(ReadQueue(), RC_STRETCH_PIC), 2) << "no overflow on the shadow's offset";
}

TEST_F(FontTest, HeightIsThePointSizeScaledAndTruncated) {
    EXPECT_EQ(re->Font_HeightPixels(letters, 1.0f), 16);
    EXPECT_EQ(re->Font_HeightPixels(letters, 0.5f), 8);
    // 16 x 0.99 = 15.84 becomes 15. Heights are cut down where widths are rounded up, and they
    // start from the point size of 16, not the stored height of 14.
    EXPECT_EQ(re->Font_HeightPixels(letters, 0.99f), 15);
    EXPECT_EQ(re->Font_HeightPixels(0, 1.0f), 0);
}

TEST_F(FontTest, WidthLimitStopsAtTheFirstGlyphThatWouldPassIt) {
    // Advances 6: the first B ends at 6, the second would end at 12 > 10.
    re->Font_DrawString(0, 0, "BB\nB", nullptr, letters, 10, 1.0f);
    const std::vector<Queued> queue = ReadQueue();
    EXPECT_EQ(CountOf(queue, RC_STRETCH_PIC), 1) << "drawing stops, even though the next line would fit";
    // ReadQueue leaves the queue as it is, so without this the next count would include the B
    // already drawn.
    backEndData->commands.used = 0;
    // A space is measured against the limit too.
    re->Font_DrawString(0, 0, "B B", nullptr, letters, 10, 1.0f);
    // B ends at 6 and the space at exactly 10, which still fits. The second B would end at 16, so
    // only the first is drawn.
    EXPECT_EQ(CountOf(ReadQueue(), RC_STRETCH_PIC), 1);
    backEndData->commands.used = 0;
    // A limit of -1 means no limit, so both letters appear.
    re->Font_DrawString(0, 0, "B B", nullptr, letters, -1, 1.0f);
    const std::vector<Queued> all = ReadQueue();
    ASSERT_EQ(CountOf(all, RC_STRETCH_PIC), 2);
    EXPECT_EQ(all.back().v[0], 10.0f) << "6 for B and 4 for the space";
}

TEST_F(FontTest, NewlineMovesDownAPointSizeAndBackToTheStart) {
    re->Font_DrawString(20, 10, "A\nA", nullptr, letters, -1, 0.5f);
    const std::vector<Queued> queue = ReadQueue();
    // One colour command and two pictures; the newline queues nothing.
    ASSERT_EQ(queue.size(), 3u);
    // Baseline 10 + (14 - 2) x 0.5 = 16, then 16 + 8.
    EXPECT_EQ(queue[1].v[0], 19.5f);
    EXPECT_EQ(queue[1].v[1], 16 - 5.5f);
    EXPECT_EQ(queue[2].v[0], 19.5f);
    EXPECT_EQ(queue[2].v[1], 24 - 5.5f);
    EXPECT_EQ(queue[2].v[2], 3.5f);
}

TEST_F(FontTest, ZeroWidthGlyphIsDrawnAsTheDot) {
    re->Font_DrawString(0, 0, "?A", nullptr, letters, -1, 1.0f);
    const std::vector<Queued> queue = ReadQueue();
    // A null colour still queues one colour command ahead of the two pictures.
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[1].v[2], 2.0f) << "the dot's width";
    EXPECT_EQ(queue[1].v[4], 0.75f) << "the dot's texture";
    EXPECT_EQ(queue[2].v[0], 2.0f) << "A after the dot's advance of 3, offset -1";
}

TEST_F(FontTest, TrailingCaretDrawsNothingAndTrailingCodeOnlySetsColour) {
    re->Font_DrawString(0, 0, "A^", nullptr, letters, -1, 1.0f);
    std::vector<Queued> queue = ReadQueue();
    // The colour and the A. The lone caret queues nothing here, although Font_StrLenChars counts
    // it.
    EXPECT_EQ(queue.size(), 2u);
    backEndData->commands.used = 0;
    re->Font_DrawString(0, 0, "A^5", nullptr, letters, -1, 1.0f);
    queue = ReadQueue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[2].id, RC_SET_COLOR);
    // With no colour given by the caller, the alpha a code keeps is 1.
    EXPECT_EQ(std::vector<float>(queue[2].v, queue[2].v + 4), (std::vector<float>{0, 1, 1, 1})) << "cyan";
}

TEST_F(FontTest, ShadowIsDarkGreyThroughoutAndBlinkHidesBoth) {
    // Blinking follows the clock, so the test supplies its own to choose the phase.
    Sys_SetMillisecondsSource(TestClock);
    const float yellow[4] = {1, 1, 0, 0.75f};
    const int styled = letters | STYLE_DROPSHADOW | STYLE_BLINK;
    // Text shows in the first 128 ms of every 256: 256 + 64 falls 64 ms into the second round.
    for (int now : {0, 127, 256 + 64}) {
        clockNow = now;
        backEndData->commands.used = 0;
        re->Font_DrawString(10, 10, "A^2B", yellow, styled, -1, 1.0f);
        const std::vector<Queued> queue = ReadQueue();
        // The shadow takes three commands, its colour and two letters. The text takes four: its
        // colour, A, green and B.
        ASSERT_EQ(queue.size(), 7u) << now;
        // The shadow: grey with the caller's alpha, 16 x 0.075 rounded = 1 pixel down and right.
        EXPECT_EQ(std::vector<float>(queue[0].v, queue[0].v + 4), (std::vector<float>{0.15f, 0.15f, 0.15f, 0.75f}));
        EXPECT_EQ(queue[1].id, RC_STRETCH_PIC);
        // The shadow's pen starts at 11 and A's offset is -1.
        EXPECT_EQ(queue[1].v[0], 10.0f) << "11 - 1";
        EXPECT_EQ(queue[2].id, RC_STRETCH_PIC) << "no colour change in the shadow";
        // The text itself.
        EXPECT_EQ(std::vector<float>(queue[3].v, queue[3].v + 4), (std::vector<float>{1, 1, 0, 0.75f}));
        EXPECT_EQ(queue[4].v[0], 9.0f);
        EXPECT_EQ(std::vector<float>(queue[5].v, queue[5].v + 4), (std::vector<float>{0, 1, 0, 0.75f})) << "green";
        EXPECT_EQ(queue[6].id, RC_STRETCH_PIC);
    }
    // The hidden half of the round, at both its ends and once in the next round.
    for (int now : {128, 255, 256 + 128 + 5}) {
        clockNow = now;
        backEndData->commands.used = 0;
        re->Font_DrawString(10, 10, "A^2B", yellow, styled, -1, 1.0f);
        // Not even a colour command is queued while the text is hidden.
        EXPECT_EQ(backEndData->commands.used, 0) << now;
    }
}

TEST_F(FontTest, NoFontDrawsNothing) {
    // STYLE_DROPSHADOW alone is handle 0 with a style bit on top, so it finds no font either.
    for (int handle : {0, letters + 3, STYLE_DROPSHADOW}) {
        re->Font_DrawString(0, 0, "AB", nullptr, handle, -1, 1.0f);
        EXPECT_EQ(backEndData->commands.used, 0) << handle;
    }
}

TEST_F(FontTest, LanguagesReadTheirTwoByteCharacters) {
    // Each row gives the bytes, the code they should read as, how many bytes that takes and
    // whether it is punctuation. Two bytes join only if both are in the language's range: for
    // japanese 81 40 gives 0x8140, while 81 20 gives 0x81 alone and leaves the 20 for the next
    // read.
    struct Case {
        const char *language;
        const char *bytes;
        unsigned code;
        int advance;
        int punctuation;
    } cases[] = {
        {"japanese", "\x81\x40", 0x8140, 2, 1},
        {"japanese", "\x81\x52", 0x8152, 2, 0},
        {"japanese", "\x81\x20", 0x81, 1, 0},
        {"japanese", "!", '!', 1, 1},
        {"korean", "\xb0\xa1", 0xB0A1, 2, 0},
        {"korean", "\xb0\x41", 0xB0, 1, 0},
        {"korean", ".", '.', 1, 1},
        {"taiwanese", "\xa1\x53", 0xA153, 2, 1},
        {"taiwanese", "\xc7\x40", 0xC7, 1, 0},
        {"Japanese", "\x81\x40", 0x8140, 2, 1},
        {"english", "\x81\x40", 0x81, 1, 0},
        {"english", ";", ';', 1, 1},
        {"english", "a", 'a', 1, 0},
    };
    for (const Case &c : cases) {
        // The language is looked up again after each change of the variable, and "Japanese" in the
        // table shows that case does not matter.
        Cvar_Set("px_language", c.language);
        int advance = 0, punctuation = -1;
        EXPECT_EQ(AnyLanguage_ReadCharFromString(c.bytes, &advance, &punctuation), c.code) << c.language;
        EXPECT_EQ(advance, c.advance) << c.language << " " << c.code;
        EXPECT_EQ(punctuation, c.punctuation) << c.language << " " << c.code;
        // This overload takes a pointer to a char pointer and moves it past the character. The
        // bytes are string literals, so only the pointer may change.
        char *cursor = const_cast<char *>(c.bytes);
        EXPECT_EQ(AnyLanguage_ReadCharFromString(&cursor, nullptr), c.code);
        EXPECT_EQ(cursor, c.bytes + c.advance);
    }
    int advance = -1;
    EXPECT_EQ(AnyLanguage_ReadCharFromString(static_cast<const char *>(nullptr), &advance, nullptr), 0u);
    char *none = nullptr;
    // With a null string the code is 0 and the cursor stays null.
    EXPECT_EQ(AnyLanguage_ReadCharFromString(&none, nullptr), 0u);
    EXPECT_EQ(none, nullptr);
    Cvar_Set("px_language", "japanese");
    // The literal is split because 'A' is a hex digit: written together, "\x40A" would be read as
    // one longer escape.
    EXPECT_EQ(re->Font_StrLenChars("\x81\x40"
                                   "A"),
              2)
        << "a two-byte character counts once";
    // Drawn with the glyph of its low byte: 0x41, 'A'.
    re->Font_DrawString(0, 0, "\x83\x41", nullptr, letters, -1, 1.0f);
    const std::vector<Queued> queue = ReadQueue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[1].v[2], 7.0f);
    // px_language is still japanese at this point, and these three answers stay at 0, 1 and 0.
    EXPECT_EQ(Language_IsAsian(), 0);
    EXPECT_EQ(Language_UsesSpaces(), 1);
    EXPECT_EQ(GetLanguageEnum(), 0);
}

TEST_F(FontTest, ListShowsEveryLoadedFont) {
    TrMemSetFile("fonts/derived.fontdat", FontDat(letterGlyphs, 20, 0, 0, 0));
    const int derived = re->RegisterFont("derived");
    // Registered only to fail, so the expected text shows that a failed name gets no line in the
    // list.
    re->RegisterFont("nosuchfont");
    PrintCapture capture;
    RunConsole("fontlist");
    const std::string dashes = "------------------------------------\n";
    // The derived font is listed before letters although it was registered later.
    EXPECT_EQ(capture.Text(), dashes + "  " + std::to_string(derived) + ":fonts/derived  ps:20 h:20 a:16 d:4\n" + "  " +
                                  std::to_string(letters) + ":fonts/letters  ps:16 h:14 a:12 d:4\n" + dashes);
}

TEST_F(FontTest, ReloadKeepsHandlesAndRefusesAfterAFailure) {
    TrMemSetFile("fonts/derived.fontdat", FontDat(letterGlyphs, 20, 0, 0, 0));
    const int derived = re->RegisterFont("derived");
    PrintCapture capture;
    RunConsole("r_reloadfonts");
    EXPECT_EQ(capture.Text(), "Done.\n");
    // Asking again by name after the reload must give the old numbers, since callers hold on to
    // their handles.
    EXPECT_EQ(re->RegisterFont("letters"), letters);
    EXPECT_EQ(re->RegisterFont("derived"), derived);
    ASSERT_NE(GetFont(derived), nullptr);
    EXPECT_EQ(GetFont(derived)->pointSize, 20);

    // One failed name is enough for the whole reload to be refused, and the fonts already loaded
    // stay usable.
    re->RegisterFont("nosuchfont");
    capture.Clear();
    RunConsole("r_reloadfonts");
    EXPECT_EQ(capture.Text(), "Problem encountered finding current fonts, ignoring.\n");
    EXPECT_NE(GetFont(letters), nullptr) << "the fonts stay";
}

// Names passed to TouchRecorder, in call order. They are copied as strings, so the caller's
// buffers need not last.
std::vector<std::string> touched;
// Stands in for the engine's file-open function. It notes the name, opens nothing and reports a
// length of -1 with file handle 0.
int TouchRecorder(const char *name, int *file, int) {
    touched.push_back(name);
    *file = 0;
    return -1;
}

TEST_F(FontTest, RegistrationWithoutShutdownStartsTheFontsAfresh) {
    re->BeginRegistration(&config);
    // Checked before the font is registered again, because numbering restarts and the old handle
    // could then be valid once more.
    EXPECT_EQ(GetFont(letters), nullptr);
    const int again = re->RegisterFont("letters");
    // Handles start at 1, which leaves 0 to mean no font.
    EXPECT_EQ(again, 1);
    ASSERT_NE(GetFont(again), nullptr);
    EXPECT_EQ(GetFont(again)->pointSize, 16);
}

TEST_F(FontTest, BuildScriptTouchesTheForeignFontsOnce) {
    Cvar_Set("com_buildScript", "2");
    ri.FS_FOpenFileRead = TouchRecorder;
    // The list is a global, so names from an earlier run in the same process would spoil the
    // count.
    touched.clear();
    PrintCapture capture;
    TrMemSetFile("fonts/derived.fontdat", FontDat(letterGlyphs, 20, 0, 0, 0));
    re->RegisterFont("derived");
    TrMemSetFile("fonts/late.fontdat", FontDat(letterGlyphs, 20, 0, 0, 0));
    re->RegisterFont("late");
    // Put back before the checks, because a failed ASSERT leaves the test at once and the setting
    // would carry over.
    Cvar_Set("com_buildScript", "0");
    const std::string message = "com_buildScript(2): Registering foreign fonts...\n";
    const std::string text = capture.Text();
    const size_t first = text.find(message);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(message, first + 1), std::string::npos) << "only for the first font of the run";
    // The total over both registrations, so the second one must have touched nothing.
    ASSERT_EQ(touched.size(), 22u);
    EXPECT_EQ(touched[0], "fonts/russian.tga");
    EXPECT_EQ(touched[3], "fonts/polish.fontdat");
    EXPECT_EQ(touched[5], "fonts/tha_codes.dat");
    EXPECT_EQ(touched[8], "fonts/kor_32_1024_2.tga");
    EXPECT_EQ(touched[12], "fonts/tai_16_1024_3.tga");
    EXPECT_EQ(touched[21], "fonts/tha_32_1024_2.tga");
}

// Rounds to the nearest tenth, with the positive half going up: 1.25 gives 1.3. Tenths have no
// exact binary form, hence the float comparison that allows a few units of error.
TEST(FontRounding, RoundTenthKeepsOneDecimal) {
    EXPECT_FLOAT_EQ(RoundTenth(1.24f), 1.2f);
    EXPECT_FLOAT_EQ(RoundTenth(1.25f), 1.3f);
    EXPECT_FLOAT_EQ(RoundTenth(-0.04f), 0.0f);
}

// --- A font of the font tool, drawn ------------------------------------------------------
class FontDevice : public RendererDeviceTest {
protected:
    // Builds a real font with the tool and serves both of its files. The compression setting and
    // the files come before the base SetUp, so they are in place when the renderer starts.
    void SetUp() override {
        // Uncompressed, so the drawn coverage is the picture's own.
        Cvar_Set("r_ext_compress_textures", "0");
        const std::string out = TrScratchDir() + "/ergoec";
        // The size of 20 becomes the point size the test checks. The output path is in quotes so
        // that a space in the scratch folder does not split it.
        RunCommand("/usr/bin/python3 " ZARVIK_SOURCE_DIR "/tools/fontbuild/fontbuild.py --size 20 '" + out + "'");
        fontdat = ReadHostFile(out + ".fontdat");
        tga = ReadHostFile(out + ".tga");
        ASSERT_EQ(fontdat.size(), 7180u);
        TrMemSetFile("fonts/ergoec.fontdat", fontdat);
        TrMemSetFile("fonts/ergoec.tga", tga);
        RendererDeviceTest::SetUp();
    }
    void TearDown() override {
        RendererDeviceTest::TearDown();
        TrMemRemoveFile("fonts/ergoec.fontdat");
        TrMemRemoveFile("fonts/ergoec.tga");
        Cvar_Set("r_ext_compress_textures", "1");
    }
    // The alpha of picture pixel (x, y), rows top first (the tool writes top-down Targa).
    int Coverage(int x, int y) const {
        // Bytes 12 and 13 of a Targa header hold the width, low byte first. The casts matter
        // because char may be signed, and a byte of 128 or more would turn negative.
        const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
        // The pixels start after the 18-byte header, with four bytes each and alpha last. In a
        // picture 256 wide, pixel (3, 2) has its alpha at 18 + (2 x 256 + 3) x 4 + 3 = 2081.
        return static_cast<unsigned char>(tga[18 + (static_cast<size_t>(y) * width + x) * 4 + 3]);
    }
    // The tool's output is kept so that the drawn pixels can be compared with the very bytes that
    // were loaded.
    std::string fontdat, tga;
};

TEST_F(FontDevice, ToolFontDrawsEachGlyphFromItsBoxInTheColourOfItsCode) {
    const int font = re->RegisterFont("ergoec");
    ASSERT_GT(font, 0);
    const CFontInfo *info = GetFont(font);
    EXPECT_EQ(info->pointSize, 20);
    // On black, a glyph pixel's colour channel equals its coverage, so it can be compared directly
    // with the picture's alpha.
    ygl.ClearColor(0, 0, 0, 1);
    ygl.Clear(GL_COLOR_BUFFER_BIT);
    re->Font_DrawString(100, 100, "^1H^2i", nullptr, font, -1, 1.0f);
    DrawQueued();

    const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
    const int height = static_cast<unsigned char>(tga[14]) | static_cast<unsigned char>(tga[15]) << 8;
    // The same rule as in the tests above: the start plus the height, less half the descender.
    const int baseline = 100 + info->height - (info->descender >> 1);
    int penX = 100;
    int inked = 0, wrong = 0;
    for (char c : {'H', 'i'}) {
        const glyphInfo_t &g = info->glyphs[static_cast<unsigned char>(c)];
        const int left = penX + g.horizOffset, top = baseline - g.baseline;
        // Turns texture coordinates back into pixels. The added 0.5 rounds to the nearest, as the
        // float product may fall just short of the whole number.
        const int atlasX = static_cast<int>(g.s * width + 0.5f), atlasY = static_cast<int>(g.t * height + 0.5f);
        for (int y = 0; y < g.height; y++) {
            for (int x = 0; x < g.width; x++) {
                // Red is in the top byte of the value and green in the next one.
                const unsigned pixel = ReadPixel(left + x, top + y);
                const int red = pixel >> 24, green = (pixel >> 16) & 255;
                const int want = Coverage(atlasX + x, atlasY + y);
                const int got = c == 'H' ? red : green;
                const int other = c == 'H' ? green : red;
                // Counts well covered pixels, so that an empty picture drawn as nothing cannot
                // pass.
                inked += want > 128;
                // Adds at most 1 for each pixel: either its own channel is more than 8 levels off,
                // or the other letter's colour has leaked in.
                wrong += std::abs(got - want) > 8 || other > 8;
            }
        }
        penX += g.horizAdvance;
    }
    EXPECT_GT(inked, 40) << "both glyphs have ink";
    EXPECT_EQ(wrong, 0);
    // Nothing beyond the text's measured width.
    const int measured = re->Font_StrLenPixels("^1H^2i", font, 1.0f);
    // At scale 1 the advances are whole numbers, so rounding up adds nothing and the width is
    // exactly how far the pen moved.
    EXPECT_EQ(measured, penX - 100);
    // Looks at one column just past the measured end, from above the text to below it. The shift
    // drops the lowest byte, so only the colour has to be black.
    for (int y = 90; y < 130; y++)
        EXPECT_EQ(ReadPixel(100 + measured + 1, y) >> 8, 0u) << y;
}

}  // namespace
