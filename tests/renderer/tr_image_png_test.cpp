// The PNG reader: 8-bit RGB(A), plain or interlaced, gives its bytes; other kinds, odd sizes, damage warn.
// Fixture: PNG files written by tools/picture.py, some damaged here.
#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include "renderer/tr_image.h"
#include "tests/renderer/support/tr_image_fixture.h"

namespace {

class PngTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrInstallImports();
        TrClearFiles();
        TrClearPrinted();
    }
};

// Eight RGBA pixels in which all 32 bytes differ, so a swapped channel, pixel or row shows up in
// the comparison.
const std::string rgba4x2("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
                          "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20",
                          32);

TEST_F(PngTest, RgbaAndRgbFilesGiveTheirPixels) {
    // The arguments after the size are the bit depth and the PNG colour type: 6 is RGBA, 2 is RGB
    // and 0 is grey.
    TrSetFile("gfx/a.png", TrPng(4, 2, 8, 6, rgba4x2));
    TrPicture rgba = TrLoad(LoadPNG, "gfx/a.png");
    EXPECT_EQ(rgba.width, 4);
    EXPECT_EQ(rgba.height, 2);
    EXPECT_EQ(rgba.rgba, rgba4x2);

    TrSetFile("gfx/b.png", TrPng(2, 1, 8, 2, std::string("\x0a\x0b\x0c\x0d\x0e\x0f", 6)));
    EXPECT_EQ(TrLoad(LoadPNG, "gfx/b.png").rgba, std::string("\x0a\x0b\x0c\xff\x0d\x0e\x0f\xff", 8));

    // The same pixels stored in the seven interlaced passes.
    TrSetFile("gfx/c.png", TrPng(4, 2, 8, 6, rgba4x2, true));
    EXPECT_EQ(TrLoad(LoadPNG, "gfx/c.png").rgba, rgba4x2);
    EXPECT_EQ(TrPrinted(), "");
}

// Makes a file, then damages it.
struct RefusedCase {
    const char *what;
    // A plain function pointer, so the damaged file is built when the test runs the case, not when
    // the table is initialised.
    std::string (*make)();
    const char *message;
};

std::string Good() { return TrPng(4, 2, 8, 6, rgba4x2); }

// The header chunk rewritten to claim another size, with its checksum made good.
std::string WithSize(std::string png, uint32_t width, uint32_t height) {
    // The signature takes 8 bytes and the chunk's length and type 8 more, so width starts at 16
    // and height at 20, high byte first: 16384 becomes 00 00 40 00.
    for (int i = 0; i < 4; i++) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the 4 type bytes and 13 data bytes from offset 12. With the old checksum
    // the file would fail as a CRC error and the size limit would go untested.
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + 12), 17);
    for (int i = 0; i < 4; i++)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

const RefusedCase refused[] = {
    {"48-bit", [] { return TrPng(2, 2, 16, 2, std::string(24, '\x40')); }, "Image is not 24-bit or 32-bit."},
    {"grey", [] { return TrPng(2, 2, 8, 0, std::string(4, '\x40')); }, "Image is not 24-bit or 32-bit."},
    {"100 x 64", [] { return TrPng(100, 64, 8, 2, std::string(100 * 64 * 3, '\x40')); },
     "Width or height is not a power-of-two."},
    {"zero width", [] { return TrPng(0, 2, 8, 2, ""); }, "Image width is zero in IHDR"},
    {"16384 x 16384", [] { return WithSize(Good(), 16384, 16384); }, "The image is larger than 67108864 pixels."},
    {"no signature", [] { return "\x89PNG" + Good().substr(4 + 4); }, "PNG signature not found in given image."},
    {"shorter than a signature", [] { return std::string("\x89PNG", 4); }, "PNG signature not found in given image."},
    {"header chunk checksum",
     [] {
         std::string g = Good();
         // Byte 29 is the first byte of the header's checksum, so the header fields themselves
         // stay valid.
         g[29] ^= 1;
         return g;
     },
     "IHDR: CRC error"},
    {"cut inside the picture data",
     [] {
         std::string g = Good();
         // The closing IEND chunk is 12 bytes long, so cutting 20 also removes the last 8 bytes of
         // the chunk before it.
         return g.substr(0, g.size() - 20);
     },
     "the file ends inside the picture"},
};

TEST_F(PngTest, RefusalsAreWarningsThatNameTheFile) {
    for (const RefusedCase &c : refused) {
        SCOPED_TRACE(c.what);
        // Every case uses the same file name, so a warning left from the case before could satisfy
        // the checks below.
        TrClearPrinted();
        TrSetFile("gfx/bad.png", c.make());
        EXPECT_EQ(TrLoad(LoadPNG, "gfx/bad.png").width, 0);
        EXPECT_NE(TrPrinted().find("WARNING: LoadPNG: "), std::string::npos) << TrPrinted();
        EXPECT_NE(TrPrinted().find(c.message), std::string::npos) << TrPrinted();
        EXPECT_NE(TrPrinted().find("( File: \"gfx/bad.png\" )\n"), std::string::npos) << TrPrinted();
    }
}

}  // namespace
