// The Targa reader: every accepted layout of one picture gives the same RGBA; each header rule or truncation drops.
// Fixture: Targa bytes written here field by field from the file format.
#include <gtest/gtest.h>

#include <string>

#include "renderer/tr_image.h"
#include "tests/renderer/support/tr_image_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The 18-byte header: id length 0, no colour map, origin 0.
std::string Header(int type, int bits, int descriptor, int width = 4, int height = 2) {
    // Fields that are not set below stay zero, so a case can later spoil one of them with With and
    // leave the rest valid.
    std::string h(18, '\0');
    h[2] = char(type);
    h[12] = char(width);
    // Sizes are stored low byte first: 4 becomes 04 00, and 65535 becomes ff ff.
    h[13] = char(width >> 8);
    h[14] = char(height);
    h[15] = char(height >> 8);
    h[16] = char(bits);
    h[17] = char(descriptor);
    return h;
}

// Three equal bytes, so the blue, green, red order cannot affect the layout comparison;
// ColourBytesAreReorderedAndAlphaKept checks that order.
std::string Bgr(int v) { return std::string(3, char(v)); }

// The grey picture every layout stores; a run of 60 crosses from the bottom row
// into the top one.
//   top row:    60 60 90 120
//   bottom row: 30 30 30  60
const TrPicture grey =
    TrPictureOf(4, 2, {0x3C3C3CFF, 0x3C3C3CFF, 0x5A5A5AFF, 0x787878FF, 0x1E1E1EFF, 0x1E1E1EFF, 0x1E1E1EFF, 0x3C3C3CFF});

struct LayoutCase {
    const char *what;
    std::string file;
};

// Descriptor bit 0x20 means top-down, 0x10 right-to-left, and the 8 in 0x28 counts alpha bits. In
// type 10 a packet byte with the high bit set repeats one pixel: 0x82 gives 2 + 1 = 3 copies.
// Without that bit the pixels follow singly, so 0x01 is followed by two. In the overrunning case 3
// + 3 + 1 pixels leave room for one, yet 0x83 asks for four. Its zero packet byte is built with
// std::string(1, 0) because a "\0" literal would append nothing.
const LayoutCase layouts[] = {
    {"type 2, 24-bit, bottom-up",
     Header(2, 24, 0) + Bgr(30) + Bgr(30) + Bgr(30) + Bgr(60) + Bgr(60) + Bgr(60) + Bgr(90) + Bgr(120)},
    {"type 2, 32-bit, top-down", Header(2, 32, 0x28) + Bgr(60) + "\xff" + Bgr(60) + "\xff" + Bgr(90) + "\xff" +
                                     Bgr(120) + "\xff" + Bgr(30) + "\xff" + Bgr(30) + "\xff" + Bgr(30) + "\xff" +
                                     Bgr(60) + "\xff"},
    {"type 10, run across a row",
     Header(10, 24, 0) + "\x82" + Bgr(30) + "\x82" + Bgr(60) + "\x01" + Bgr(90) + Bgr(120)},
    {"type 10, packet running past the top row",
     Header(10, 24, 0) + "\x82" + Bgr(30) + "\x82" + Bgr(60) + std::string(1, 0) + Bgr(90) + "\x83" + Bgr(120)},
    {"type 3, grey, bottom-up", Header(3, 8, 0) + "\x1e\x1e\x1e\x3c\x3c\x3c\x5a\x78"},
    {"type 2, 24-bit, bottom-up, right-to-left",
     Header(2, 24, 0x10) + Bgr(60) + Bgr(30) + Bgr(30) + Bgr(30) + Bgr(120) + Bgr(90) + Bgr(60) + Bgr(60)},
    {"type 3, grey, top-down, right-to-left", Header(3, 8, 0x30) + "\x78\x5a\x3c\x3c\x3c\x1e\x1e\x1e"},
};

class TgaTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrInstallImports();
        TrClearFiles();
    }
};

TEST_F(TgaTest, EveryLayoutGivesTheSameRgba) {
    for (const LayoutCase &c : layouts) {
        SCOPED_TRACE(c.what);
        // The name is reused, so each load has to return the bytes stored just before it.
        TrSetFile("gfx/p.tga", c.file);
        TrPicture loaded = TrLoad(LoadTGA, "gfx/p.tga");
        EXPECT_EQ(loaded.width, 4);
        EXPECT_EQ(loaded.height, 2);
        EXPECT_EQ(loaded.rgba, grey.rgba);
    }
}

TEST_F(TgaTest, ColourBytesAreReorderedAndAlphaKept) {
    // Stored blue, green, red, alpha.
    TrSetFile("a.tga", Header(2, 32, 0x28, 2, 1) + "\x03\x02\x01\x04" + "\x07\x06\x05\x08");
    EXPECT_EQ(TrLoad(LoadTGA, "a.tga").rgba, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // 0x81 repeats one stored pixel twice. A 24-bit pixel carries no alpha, so 255 is expected in
    // its place.
    TrSetFile("b.tga", Header(10, 24, 0, 2, 1) + "\x81\x03\x02\x01");
    EXPECT_EQ(TrLoad(LoadTGA, "b.tga").rgba, std::string("\x01\x02\x03\xff\x01\x02\x03\xff", 8));
}

// A missing file is not a drop: the caller sees a width of 0 and nothing is printed.
TEST_F(TgaTest, MissingFileGivesNoPixelsAndNoMessage) {
    TrClearPrinted();
    EXPECT_EQ(TrLoad(LoadTGA, "nothing.tga").width, 0);
    EXPECT_EQ(TrPrinted(), "");
}

struct BrokenCase {
    const char *what;
    std::string file;
    const char *message;
};

// Takes the file by value, so changing a byte leaves the shared good file as it was.
std::string With(std::string file, int offset, int value) {
    file[offset] = char(value);
    return file;
}

// Must stay below layouts, since objects in one source file are initialised in order. It holds 18
// header bytes and 8 x 3 pixel bytes, 42 in all.
const std::string good = layouts[0].file;

// Each row spoils one thing. The cut files stop at different stages: 17 bytes lack the descriptor,
// an identification of 40 needs 58 bytes where 20 exist, and 18 + 8 bytes hold two whole run
// packets, which fill only six of the eight pixels.
const BrokenCase broken[] = {
    {"colour map type", With(good, 1, 1), "LoadTGA: colourmaps not supported\n"},
    {"image type 1", With(good, 2, 1), "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RLE-RGB) images supported\n"},
    {"first colour map entry", With(good, 3, 1), "LoadTGA: colourmaps not supported\n"},
    {"colour map length", With(good, 5, 5), "LoadTGA: ColourMapLength must be either 0 or 256\n"},
    {"colour map entry size", With(good, 7, 16), "LoadTGA: ColourMapEntrySize must be either 0 or 24\n"},
    {"16 bits per pixel", With(good, 16, 16),
     "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
    {"run-length with 8 bits", Header(10, 8, 0) + "\x87\x10",
     "LoadTGA: RLE-RGB Images (type 10) must be 24 or 32 bit\n"},
    {"run-length top-down", Header(10, 24, 0x20) + "\x87" + Bgr(1),
     "LoadTGA: RLE-RGB Images (type 10) must be in bottom-to-top format\n"},
    {"run-length right-to-left", Header(10, 24, 0x10) + "\x87" + Bgr(1),
     "LoadTGA: RLE-RGB Images (type 10) must be in bottom-to-top format\n"},
    {"grey of 16 bits", Header(3, 16, 0) + std::string(16, '\x10'),
     "LoadTGA: Image can only have 8, 24 or 32 planes for RGB/greyscale\n"},
    {"zero width", Header(2, 24, 0, 0, 2), "LoadTGA: image has no pixels\n"},
    {"zero height", Header(2, 24, 0, 4, 0), "LoadTGA: image has no pixels\n"},
    {"65535 x 65535", Header(2, 32, 0, 65535, 65535), "LoadTGA: image is larger than 67108864 pixels\n"},
    {"header cut short", good.substr(0, 17), "LoadTGA: file is truncated\n"},
    {"identification past the end", With(good.substr(0, 20), 0, 40), "LoadTGA: file is truncated\n"},
    {"pixels cut short", good.substr(0, good.size() - 1), "LoadTGA: file is truncated\n"},
    {"run-length packet cut short", layouts[2].file.substr(0, layouts[2].file.size() - 2),
     "LoadTGA: file is truncated\n"},
    {"run-length packets end early", layouts[2].file.substr(0, 18 + 8), "LoadTGA: file is truncated\n"},
};

TEST_F(TgaTest, EachBrokenFileIsItsDropError) {
    for (const BrokenCase &c : broken) {
        SCOPED_TRACE(c.what);
        TrSetFile("gfx/broken.tga", c.file);
        // Starts null so that the check after the drop shows no buffer was handed out. The sizes
        // stay unset because nothing reads them after a drop.
        byte *pic = nullptr;
        int width, height;
        std::string message = CatchDrop([&] { LoadTGA("gfx/broken.tga", &pic, &width, &height); });
        // The reader adds the file name to every message here, so the table holds only the part
        // that differs.
        EXPECT_EQ(message, std::string(c.message) + "( File: \"gfx/broken.tga\" )\n");
        EXPECT_EQ(pic, nullptr);
    }
}

}  // namespace
