// The JPEG reader: colour and grey files, from a file or a buffer, match djpeg; broken files give a message only.
// Fixture: pictures written by cjpeg in a scratch directory, some damaged here.
#include <gtest/gtest.h>

#include <string>

#include "common/zone.h"
#include "renderer/tr_image.h"
#include "tests/renderer/support/tr_image_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A 16 x 8 picture of smooth ramps and one sharp edge.
TrPicture Ramps() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
            pixels.push_back(uint32_t(x * 16) << 24 | uint32_t(y * 32) << 16 | uint32_t(x < 8 ? 40 : 220) << 8 | 0xFF);
    return TrPictureOf(16, 8, pixels);
}

class JpgTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrInstallImports();
        TrClearFiles();
        TrClearPrinted();
    }
};

TEST_F(JpgTest, PixelsEqualDjpeg) {
    std::string jpeg = TrJpeg(Ramps());
    ASSERT_FALSE(jpeg.empty());
    TrSetFile("gfx/ramps.jpg", jpeg);
    TrPicture loaded = TrLoad(LoadJPG, "gfx/ramps.jpg");
    TrPicture reference = TrDjpeg(jpeg);
    EXPECT_EQ(loaded.width, 16);
    EXPECT_EQ(loaded.height, 8);
    EXPECT_EQ(loaded.rgba, reference.rgba);
}

TEST_F(JpgTest, GreyFileGivesThreeEqualChannelsAndOpaqueAlpha) {
    std::string jpeg = TrJpeg(Ramps(), "-grayscale -quality 90");
    TrSetFile("gfx/grey.jpg", jpeg);
    TrPicture loaded = TrLoad(LoadJPG, "gfx/grey.jpg");
    ASSERT_EQ(loaded.rgba.size(), 16u * 8 * 4);
    for (size_t i = 0; i < loaded.rgba.size(); i += 4) {
        EXPECT_EQ(loaded.rgba[i], loaded.rgba[i + 1]);
        EXPECT_EQ(loaded.rgba[i], loaded.rgba[i + 2]);
        EXPECT_EQ(byte(loaded.rgba[i + 3]), 255);
    }
    EXPECT_EQ(loaded.rgba, TrDjpeg(jpeg).rgba);
}

TEST_F(JpgTest, BufferDecodeMatchesFileDecode) {
    std::string jpeg = TrJpeg(Ramps());
    byte *pic = nullptr;
    int width = 0, height = 0;
    LoadJPGFromBuffer(reinterpret_cast<const byte *>(jpeg.data()), int(jpeg.size()), &pic, &width, &height);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(pic), size_t(width) * height * 4), TrDjpeg(jpeg).rgba);
    Z_Free(pic);

    pic = reinterpret_cast<byte *>(&width);
    LoadJPGFromBuffer(nullptr, 100, &pic, &width, &height);
    EXPECT_EQ(pic, nullptr);
}

struct BrokenCase {
    const char *what;
    std::string (*make)(const std::string &good);
    const char *message = "";  // part of what is printed; "" for any message
};

// Offset of the first byte after the marker, or npos.
size_t After(const std::string &jpeg, const char *marker) {
    size_t at = jpeg.find(marker, 0, 2);
    return at == std::string::npos ? at : at + 2;
}

const BrokenCase broken[] = {
    {"empty file", [](const std::string &) { return std::string(); }},
    {"not a JPEG", [](const std::string &) { return std::string("GIF89a, or so it says"); }},
    {"start marker only", [](const std::string &) { return std::string("\xff\xd8", 2); }},
    {"cut inside the header", [](const std::string &g) { return g.substr(0, After(g, "\xff\xc0") + 4); }},
    {"cut inside the scan", [](const std::string &g) { return g.substr(0, After(g, "\xff\xda") + 20); }},
    {"zero height in the frame",
     [](const std::string &g) {
         std::string b = g;
         size_t sof = After(g, "\xff\xc0");  // length (2), precision (1), height (2), width (2)
         b[sof + 3] = b[sof + 4] = 0;
         return b;
     }},
    {"component count 0",
     [](const std::string &g) {
         std::string b = g;
         b[After(g, "\xff\xc0") + 7] = 0;
         return b;
     }},
    {"16384 x 16384, more than any picture may have",
     [](const std::string &g) {
         std::string b = g;
         size_t sof = After(g, "\xff\xc0");
         b[sof + 3] = b[sof + 5] = '\x40';
         b[sof + 4] = b[sof + 6] = 0;
         return b;
     },
     "LoadJPG: gfx/broken.jpg is too large: 16384x16384"},
};

TEST_F(JpgTest, BrokenFilesGiveAMessageAndNoPixels) {
    std::string good = TrJpeg(Ramps());
    ASSERT_NE(After(good, "\xff\xc0"), std::string::npos);
    for (const BrokenCase &c : broken) {
        SCOPED_TRACE(c.what);
        TrClearPrinted();
        PrintCapture libraryMessages;
        TrSetFile("gfx/broken.jpg", c.make(good));
        EXPECT_EQ(TrLoad(LoadJPG, "gfx/broken.jpg").width, 0);
        EXPECT_NE(TrPrinted() + libraryMessages.Text(), "");
        EXPECT_NE((TrPrinted() + libraryMessages.Text()).find(c.message), std::string::npos) << TrPrinted();
    }
}

// A file that lacks only its end marker holds every block: djpeg decodes it
// as it decodes the whole file, and so does the reader. A file that lacks
// blocks too is refused.
TEST_F(JpgTest, OnlyAFileWithBlocksMissingIsTruncated) {
    struct Case {
        const char *options;
        int cut;  // bytes cut from the end of the file
        bool loads;
    } cases[] = {
        {"-quality 90", 2, true},   {"-quality 90 -progressive", 2, true},  {"-quality 90 -restart 1B", 2, true},
        {"-quality 90", 10, false}, {"-quality 90 -restart 1B", 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + " cut " + std::to_string(c.cut));
        const std::string whole = TrJpeg(Ramps(), c.options);
        ASSERT_EQ(whole.substr(whole.size() - 2), std::string("\xff\xd9", 2));
        TrClearPrinted();
        PrintCapture libraryMessages;
        TrSetFile("gfx/cut.jpg", whole.substr(0, whole.size() - c.cut));
        const TrPicture loaded = TrLoad(LoadJPG, "gfx/cut.jpg");
        if (c.loads) {
            EXPECT_EQ(loaded.width, 16);
            EXPECT_EQ(loaded.rgba, TrDjpeg(whole).rgba);
            EXPECT_EQ(TrPrinted().find("truncated"), std::string::npos) << TrPrinted();
        } else {
            EXPECT_EQ(loaded.width, 0);
            EXPECT_NE(TrPrinted().find("WARNING: LoadJPG: gfx/cut.jpg is truncated\n"), std::string::npos)
                << TrPrinted();
        }
    }
}

// A progressive file claiming 60000 x 60000 pixels in a few hundred bytes is
// refused from its header, before the library reserves the coefficients of
// the whole picture (gigabytes).
TEST_F(JpgTest, AProgressiveFileClaimingAHugePictureIsRefusedBeforeDecoding) {
    std::string file = TrJpeg(Ramps(), "-quality 90 -progressive");
    const size_t sof = After(file, "\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    file[sof + 3] = file[sof + 5] = '\xea';  // 0xEA60 = 60000
    file[sof + 4] = file[sof + 6] = '\x60';
    TrClearPrinted();
    TrSetFile("gfx/huge.jpg", file);
    EXPECT_EQ(TrLoad(LoadJPG, "gfx/huge.jpg").width, 0);
    EXPECT_NE(TrPrinted().find("LoadJPG: gfx/huge.jpg is too large: 60000x60000"), std::string::npos) << TrPrinted();
}

}  // namespace
