// R_LoadImage and its registry: the named extension first, then jpg, png, tga on the stem; the registry limits.
// Fixture: tiny TGA, PNG and JPEG files held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/zone.h"
#include "renderer/tr_image.h"
#include "tests/renderer/support/tr_image_fixture.h"

namespace {

// A 1 x 1 Targa of one colour (stored blue, green, red).
std::string Tga1x1(char r, char g, char b) {
    std::string h(18, '\0');
    // Type 2 is uncompressed true colour. Bytes 12 and 14 are the low bytes of width and height,
    // so both become 1, and byte 16 is the depth in bits.
    h[2] = 2;
    h[12] = h[14] = 1;
    h[16] = 24;
    return h + b + g + r;
}

class LoadImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrInstallImports();
        TrClearFiles();
        TrClearPrinted();
        R_ImageLoader_Init();
    }
    // RegistryRefusesDuplicatesAndAnEleventhLoader leaves the table full of stubs; starting it
    // again keeps them from later users of the registry.
    void TearDown() override { R_ImageLoader_Init(); }

    TrPicture Load(const char *name) { return TrLoad(R_LoadImage, name); }
};

TEST_F(LoadImageTest, TgaRequestFindsTheJpegOfTheSameStem) {
    TrPicture red = TrPictureOf(8, 8, std::vector<uint32_t>(64, 0xFF0000FF));
    std::string jpeg = TrJpeg(red);
    TrSetFile("gfx/a.jpg", jpeg);
    TrPicture loaded = Load("gfx/a.tga");
    // JPEG loses detail, so the result is compared with djpeg's decoding and not with the red
    // picture it was made from.
    EXPECT_EQ(loaded.rgba, TrDjpeg(jpeg).rgba);
    // The request list shows that the search stops at the jpg: the png of the same stem is not
    // asked for.
    EXPECT_EQ(TrFileRequests(), (std::vector<std::string>{"gfx/a.tga", "gfx/a.jpg"}));
}

TEST_F(LoadImageTest, OrderOfTheFallbacks) {
    struct Case {
        const char *request;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"gfx/none.tga", {"gfx/none.tga", "gfx/none.jpg", "gfx/none.png"}},
        {"gfx/none.png", {"gfx/none.png", "gfx/none.jpg", "gfx/none.tga"}},
        {"gfx/none", {"gfx/none.jpg", "gfx/none.png", "gfx/none.tga"}},
        {"gfx/none.bmp", {"gfx/none.jpg", "gfx/none.png", "gfx/none.tga"}},
        // The dot is in a directory, so the name has no extension.
        {"models/old.set/skin", {"models/old.set/skin.jpg", "models/old.set/skin.png", "models/old.set/skin.tga"}},
        {"GFX/NONE.TGA", {"GFX/NONE.TGA", "GFX/NONE.jpg", "GFX/NONE.png"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        // Each case compares the whole request list, so names asked for by the case before must
        // not remain in it.
        TrClearFiles();
        EXPECT_EQ(Load(c.request).width, 0);
        EXPECT_EQ(TrFileRequests(), c.asked);
    }
    // Six requests that found no file at all printed nothing; a missing picture is reported by its
    // zero width alone.
    EXPECT_EQ(TrPrinted(), "");
}

TEST_F(LoadImageTest, FirstFileFoundWins) {
    TrSetFile("gfx/b.png", TrPng(1, 1, 8, 2, "\x01\x02\x03"));
    TrSetFile("gfx/b.tga", Tga1x1(9, 9, 9));
    // Without an extension png comes before tga. The three-byte pixel gains alpha 255.
    EXPECT_EQ(Load("gfx/b").rgba, std::string("\x01\x02\x03\xff", 4));
    EXPECT_EQ(Load("gfx/b.tga").rgba, std::string("\x09\x09\x09\xff", 4));
}

// Reports failure the way a reader does, by a null picture. It only fills registry slots here.
void NoLoader(const char *, byte **pic, int *, int *) { *pic = nullptr; }

TEST_F(LoadImageTest, RegistryRefusesDuplicatesAndAnEleventhLoader) {
    EXPECT_FALSE(R_ImageLoader_Add("JPG", NoLoader));
    EXPECT_EQ(TrPrinted(), "R_AddImageLoader: Image loader already exists for extension \"JPG\".\n");
    static const char *extensions[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // The jpg, png and tga readers hold three of the ten slots, so seven more fit and the eighth
    // name, "h", is refused.
    for (int i = 0; i < 7; i++)
        EXPECT_TRUE(R_ImageLoader_Add(extensions[i], NoLoader));
    TrClearPrinted();
    EXPECT_FALSE(R_ImageLoader_Add(extensions[7], NoLoader));
    EXPECT_EQ(TrPrinted(), "R_AddImageLoader: Cannot add any more image loaders (maximum 10).\n");
}

}  // namespace
