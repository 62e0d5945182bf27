// The image manager: names, hash, numbers, picmip and size limits, formats, mip filters, built-ins, purge, tables.
// Fixture: a recording GL table (a real window for ImageDevice); small pictures made here or as Targa files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"
#include "renderer/tr_model.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_image_fixture.h"
#include "tests/renderer/support/tr_recording_gl.h"
#include "tests/support/test_support.h"

namespace {

// The settings the image code and its binds read, at their defaults.
const char *const imageSettings[][2] = {
    {"r_picmip", "1"},
    {"r_texturebits", "0"},
    {"r_texturebitslm", "0"},
    {"r_simpleMipMaps", "1"},
    {"r_colorMipLevels", "0"},
    {"r_ext_texture_filter_anisotropic", "16"},
    {"r_intensity", "1"},
    {"r_gamma", "1"},
    {"r_overBrightBits", "0"},
    {"r_DynamicGlowWidth", "320"},
    {"r_DynamicGlowHeight", "240"},
    {"r_nobind", "0"},  // binds stand for themselves
};

// A picture of one colour.
std::vector<byte> Filled(int width, int height, uint32_t rgba) {
    // Four bytes a pixel, red taken from the top byte of the value: 0x204060FF is stored as 20 40
    // 60 FF.
    std::vector<byte> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = byte(rgba >> 24);
        pixels[i + 1] = byte(rgba >> 16);
        pixels[i + 2] = byte(rgba >> 8);
        pixels[i + 3] = byte(rgba);
    }
    return pixels;
}

// An uncompressed 24-bit Targa of one grey.
std::string GreyTga(int width, int height) {
    std::string h(18, '\0');
    h[2] = 2;
    // Sizes are stored low byte first, so a width of 300 would be 44 01. Blue, green and red are
    // all 0x50, so their order does not matter.
    h[12] = char(width);
    h[13] = char(width >> 8);
    h[14] = char(height);
    h[15] = char(height >> 8);
    h[16] = 24;
    return h + std::string(size_t(width) * height * 3, '\x50');
}

// The walk keeps its place inside the image manager, not in the caller. Calling this, or Cached,
// in the middle of another walk would restart that walk.
std::vector<std::string> CachedNames() {
    std::vector<std::string> names;
    R_Images_StartIteration();
    while (image_s *image = R_Images_GetNextIteration())
        names.push_back(image->name);
    return names;
}

bool Cached(const std::string &name) {
    for (const std::string &n : CachedNames())
        if (n == name)
            return true;
    return false;
}

// Gives each test an image cache that holds just the built-in images, a GL that records calls, and
// renderer globals set from zero. Tests that count images or expect particular texture numbers
// clear the cache again first.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrInstallImports();
        // A registration of another test may have left its images: start empty.
        TrInstallRecordingGl();
        // Clearing deletes textures through GL, so a GL table has to be in place before this call.
        R_Images_Clear();
        // Installed a second time to start a fresh recording:
        // LevelPurgeFreesWhatTheNewLevelDidNotUse compares the complete list of deleted textures,
        // and the deletions just made must not be in it.
        TrInstallRecordingGl();
        TrClearFiles();
        for (const auto &setting : imageSettings)
            Cvar_Set(setting[0], setting[1]);
        // The glow textures are remembered in `tr` and are not made again while it holds them.
        // Zeroing it makes R_InitImages create them in every test.
        memset(&tr, 0, sizeof(tr));
        memset(&glState, 0, sizeof(glState));
        memset(&glConfig, 0, sizeof(glConfig));
        glConfig.maxTextureSize = 2048;
        glConfig.colorBits = 32;
        // R_InitImages does nothing while the window size is zero, and two of the glow textures
        // take this size.
        glConfig.vidWidth = 640;
        glConfig.vidHeight = 480;
        giRegisterMedia_CurrentLevel = 0;
        R_ImageLoader_Init();
        R_InitFogTable();
        R_InitImages();
        // Comes last, so that output from the start-up above cannot disturb tests that compare the
        // printed text exactly.
        TrClearPrinted();
    }
    void TearDown() override {
        // The images go while the GL table still works; YGL_Clear below takes it away.
        R_Images_Clear();
        giRegisterMedia_CurrentLevel = 0;
        // No window and no GL, as the next registration expects.
        glConfig = glconfig_t{};
        memset(&glState, 0, sizeof(glState));
        memset(&tr, 0, sizeof(tr));
        YGL_Clear();
    }

    // The pixels must hold at least width x height x 4 bytes; a larger buffer is fine, as only its
    // first part is read. The result is null when a side is not a power of two.
    image_s *Create(const char *name, const std::vector<byte> &pixels, int width, int height, int mipmap = 1,
                    int allowPicmip = 1, int allowCompression = 1) {
        return R_CreateImage(name, pixels.data(), width, height, GL_RGBA, mipmap, allowPicmip, allowCompression,
                             GL_REPEAT);
    }
};

TEST_F(ImageTest, SpellingsOfOneNameReachOneImage) {
    TrSetFile("Textures/Wall.TGA", GreyTga(4, 4));
    image_s *first = R_FindImageFile("Textures/Wall.TGA", 1, 1, 1, GL_REPEAT);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "textures/wall");
    // The second spelling has another extension, slash and case. An unchanged request count proves
    // that it was answered from the cache and not by reading a file again.
    size_t reads = TrFileRequests().size();
    EXPECT_EQ(R_FindImageFile("textures\\wall.jpg", 1, 1, 1, GL_REPEAT), first);
    EXPECT_EQ(TrFileRequests().size(), reads);
    EXPECT_EQ(R_FindImageFile(nullptr, 1, 1, 1, GL_REPEAT), nullptr);
}

// The cases fix three rules: letters are lowered, a backslash counts as a slash, and the sum stops
// at the first dot. Thus "a/b" and "a\B" both give 11543 + 5640 + 11858 = 29041, and 29041 & 1023
// = 369.
TEST_F(ImageTest, NameHash) {
    struct Case {
        const char *name;
        int hash;
    };
    // Sum of character x (position + 119), low 10 bits: "abc" is
    // 97 x 119 + 98 x 120 + 99 x 121 = 35282, and 35282 & 1023 = 466.
    const Case cases[] = {
        {"abc", 466},
        {"ABC.tga", 466},
        {"abc.def.ghi", 466},
        {"a/b", (97 * 119 + 47 * 120 + 98 * 121) & 1023},
        {"a\\B", (97 * 119 + 47 * 120 + 98 * 121) & 1023},
        {"\xe9", (233 * 119) & 1023},  // a byte above 127 counts as 233, not -23
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generateHashValue(c.name), c.hash) << c.name;
}

TEST_F(ImageTest, TextureNumbersStartAt2048AfterAClear) {
    // The built-in images made in SetUp have already taken numbers; only a clear sets the count
    // back to its start.
    R_Images_Clear();
    std::vector<byte> pixels = Filled(2, 2, 0x808080FF);
    EXPECT_EQ(Create("first", pixels, 2, 2)->textureNumber, 2048u);
    EXPECT_EQ(Create("second", pixels, 2, 2)->textureNumber, 2049u);
}

TEST_F(ImageTest, PicmipAndTheMaximumSizeReduceTheUpload) {
    struct Case {
        const char *what;
        int side, picmip, allowPicmip, maxTextureSize, uploaded, levels;
    };
    // Each picmip step halves the side, then the side is halved until it fits the maximum: 256
    // becomes 128, then 64. The levels run down to 1 x 1, so 128 gives 8 (128, 64, 32, 16, 8, 4,
    // 2, 1). A side stops at 1: picmip 5 on 4 does not reach zero.
    const Case cases[] = {
        {"picmip 1", 256, 1, 1, 2048, 128, 8},
        {"picmip 0", 256, 0, 1, 2048, 256, 9},
        {"picmip not allowed", 256, 2, 0, 2048, 256, 9},
        {"maximum 64", 256, 0, 1, 64, 64, 7},
        {"picmip 1 and maximum 64", 256, 1, 1, 64, 64, 7},
        {"picmip past 1 x 1", 4, 5, 1, 2048, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("r_picmip", std::to_string(c.picmip).c_str());
        glConfig.maxTextureSize = c.maxTextureSize;
        std::vector<byte> pixels = Filled(c.side, c.side, 0x204060FF);
        // The case text serves as the image name. It must differ from case to case, since a known
        // name returns the cached image without an upload.
        image_s *image = Create(c.what, pixels, c.side, c.side, 1, c.allowPicmip);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.uploaded);
        EXPECT_EQ(image->height, c.uploaded);
        std::vector<TrTexImage> uploads = TrUploadsOf(image->textureNumber);
        ASSERT_EQ(int(uploads.size()), c.levels);
        EXPECT_EQ(uploads[0].width, c.uploaded);
        // The first upload, the last one and the number of them together pin down the whole chain
        // of levels.
        EXPECT_EQ(uploads.back().width, 1);
        EXPECT_EQ(uploads.back().level, c.levels - 1);
    }
}

TEST_F(ImageTest, InternalFormatFollowsAlphaCompressionAndBits) {
    struct Case {
        const char *name;
        bool alpha;
        int compression, allowCompression, bits, lightmapBits, expected;
    };
    // Bits of 0 ask for the plain component count, 3 or 4, and leave the depth to the driver.
    // Compression needs both the configured kind and the image's permission; kind 1 is not used
    // for alpha, so that case falls back to GL_RGBA8. The lightmap depth applies to names starting
    // with $lightmap and to no other case here: "plain 16 of 32" keeps 32 bits.
    const Case cases[] = {
        {"opaque 32", false, 0, 0, 32, 0, GL_RGB8},
        {"opaque 16", false, 0, 0, 16, 0, GL_RGB5},
        {"opaque default", false, 0, 0, 0, 0, 3},
        {"alpha 32", true, 0, 0, 32, 0, GL_RGBA8},
        {"alpha 16", true, 0, 0, 16, 0, GL_RGBA4},
        {"alpha default", true, 0, 0, 0, 0, 4},
        {"opaque s3 kind", false, 1, 1, 32, 0, 0x83A1},
        {"opaque s3 kind refused", false, 1, 0, 32, 0, GL_RGB8},
        {"opaque dxt 16", false, 2, 1, 16, 0, 0x83F0},
        {"opaque dxt 32", false, 2, 1, 32, 0, 0x83F3},
        {"alpha dxt", true, 2, 1, 0, 0, 0x83F3},
        {"alpha s3 kind", true, 1, 1, 32, 0, GL_RGBA8},
        {"$lightmap 16 of 32", false, 0, 1, 32, 16, GL_RGB5},
        {"$lightmap 24 of 32", false, 0, 1, 32, 24, GL_RGB8},
        {"plain 16 of 32", false, 0, 1, 32, 16, GL_RGB8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        glConfig.textureCompression = c.compression;
        Cvar_Set("r_texturebits", std::to_string(c.bits).c_str());
        Cvar_Set("r_texturebitslm", std::to_string(c.lightmapBits).c_str());
        std::vector<byte> pixels = Filled(4, 4, 0x336699FF);
        // Byte 7 is the alpha of the second pixel (1 x 4 + 3). 254 is the nearest value to opaque
        // that still has to count as alpha.
        if (c.alpha)
            pixels[7] = 254;
        image_s *image = Create(c.name, pixels, 4, 4, 0, 0, c.allowCompression);
        EXPECT_EQ(image->internalFormat, c.expected);
        // The format is checked twice: as the image remembers it and as GL was given it.
        EXPECT_EQ(TrUploadsOf(image->textureNumber).at(0).internalFormat, c.expected);
    }
}

// The scan for alpha goes sixteen pixels a step: a translucent pixel counts
// wherever it lies, in the first or last step or alone in a small picture.
TEST_F(ImageTest, OneTranslucentPixelAnywhereGivesAnAlphaFormat) {
    struct Case {
        int width, height, translucent;  // the pixel with alpha 254, or -1
        int expected;
    };
    // An 8 x 8 picture is four steps of sixteen: pixel 0 lies in the first, 37 in the third (32 to
    // 47) and 63 in the last. A 2 x 2 picture has four pixels, less than one step.
    const Case cases[] = {
        {2, 2, 3, GL_RGBA8},  {2, 2, -1, GL_RGB8},  {8, 8, 0, GL_RGBA8},
        {8, 8, 37, GL_RGBA8}, {8, 8, 63, GL_RGBA8}, {8, 8, -1, GL_RGB8},
    };
    Cvar_Set("r_texturebits", "32");
    for (const Case &c : cases) {
        // Size and pixel number together make a name not used before; a repeated name would return
        // the earlier image with its earlier format.
        const std::string name = "alpha" + std::to_string(c.width) + "x" + std::to_string(c.translucent);
        SCOPED_TRACE(name);
        std::vector<byte> pixels = Filled(c.width, c.height, 0x336699FF);
        if (c.translucent >= 0)
            pixels[c.translucent * 4 + 3] = 254;
        EXPECT_EQ(Create(name.c_str(), pixels, c.width, c.height, 0, 0, 0)->internalFormat, c.expected);
    }
}

TEST_F(ImageTest, UploadLeavesTheCallersPixelsAlone) {
    Cvar_Set("r_intensity", "2");
    // Rebuilds the colour tables from the settings, so the upload below sees the new intensity.
    R_SetColorMappings();
    std::vector<byte> pixels = Filled(8, 8, 0x10203040);
    // The first pixel's red differs from the rest, so the copy compared below is not one flat
    // colour. The upload check reads green instead: it is 0x20 everywhere, so the halving by
    // r_picmip 1 cannot change it before it is doubled.
    pixels[0] = 200;
    std::vector<byte> before = pixels;
    image_s *image = Create("copied", pixels, 8, 8, 1, 1);
    EXPECT_EQ(pixels, before);
    // The upload itself was scaled: intensity 2 doubles the colour bytes.
    EXPECT_EQ(byte(TrUploadsOf(image->textureNumber).at(0).pixels[1]), 0x40);
}

TEST_F(ImageTest, MipLevelFilters) {
    // One bright pixel at the top left of a 4 x 4 picture, alpha 255 all over.
    std::vector<byte> spot = Filled(4, 4, 0x000000FF);
    // 180 divides evenly by both filters' totals, so no rounding enters: 180 x 4 / 36 = 20, 180 x
    // 2 / 36 = 10, 180 / 36 = 5, and 180 / 4 = 45 for the box.
    spot[0] = 180;
    // A column of four pixels.
    std::vector<byte> column = Filled(1, 4, 0x000000FF);
    // Averaging in pairs gives (0 + 100) / 2 = 50 and (200 + 50) / 2 = 125. The other filter takes
    // the first two values as they are, 0 and 100.
    const int columnValues[] = {0, 100, 200, 50};
    for (int i = 0; i < 4; i++)
        column[i * 4] = byte(columnValues[i]);

    struct Case {
        const char *what;
        int simple;
        const std::vector<byte> *pixels;
        int width, height;
        std::vector<int> level1Red;
    };
    const Case cases[] = {
        // Weights 1 2 2 1 each way over 36, indexes wrapped: the spot sits at
        // weight 2 x 2 for output (0, 0), 2 x 1 for (0, 1) and (1, 0), 1 x 1 for (1, 1).
        {"4 x 4 filter", 0, &spot, 4, 4, {20, 10, 10, 5}},
        {"2 x 2 box", 1, &spot, 4, 4, {45, 0, 0, 0}},
        {"line, filter keeps the first pixels", 0, &column, 1, 4, {0, 100}},
        {"line, pairs averaged", 1, &column, 1, 4, {50, 125}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("r_simpleMipMaps", std::to_string(c.simple).c_str());
        // Picmip is refused because r_picmip is 1 here: it would halve the picture before level 0,
        // and level 1 would no longer be the first filtered size.
        image_s *image = Create(c.what, *c.pixels, c.width, c.height, 1, 0);
        TrTexImage level1 = TrUploadsOf(image->textureNumber).at(1);
        // The loop below indexes by the expected count, so a level of another size must stop the
        // test. Level 1 has four pixels for the 4 x 4 picture and two for the 1 x 4 column.
        ASSERT_EQ(level1.pixels.size(), c.level1Red.size() * 4);
        for (size_t i = 0; i < c.level1Red.size(); i++) {
            EXPECT_EQ(byte(level1.pixels[i * 4]), c.level1Red[i]) << "pixel " << i;
            EXPECT_EQ(byte(level1.pixels[i * 4 + 3]), 255) << "pixel " << i;
        }
    }
}

TEST_F(ImageTest, ColourMipLevelsTintByAlphaOver256) {
    Cvar_Set("r_colorMipLevels", "1");
    // With picmip refused, level 0 stays 4 x 4 and the chain has three levels: 4, 2 and 1.
    image_s *image = Create("tinted", Filled(4, 4, 0x646464FF), 4, 4, 1, 0);
    std::vector<TrTexImage> uploads = TrUploadsOf(image->textureNumber);
    ASSERT_EQ(uploads.size(), 3u);
    // Level 1 blends towards red at alpha 128: (100 x 127 + 255 x 128) >> 8 = 177
    // and (100 x 127) >> 8 = 49; level 2 towards green from there:
    // (177 x 127) >> 8 = 87, (49 x 127 + 255 x 128) >> 8 = 151, (49 x 127) >> 8 = 24.
    EXPECT_EQ(uploads[0].pixels.substr(0, 4), std::string("\x64\x64\x64\xff", 4));
    // 177 is 0xb1 and 49 is 0x31. The tint changes the colour bytes only; alpha stays 0xff.
    EXPECT_EQ(uploads[1].pixels.substr(0, 4), std::string("\xb1\x31\x31\xff", 4));
    // Level 2 is made from the already tinted level 1, so the red of 87 (0x57) is what remains of
    // 177 and not of the original 100.
    EXPECT_EQ(uploads[2].pixels.substr(0, 4), std::string("\x57\x97\x18\xff", 4));
}

TEST_F(ImageTest, BuiltInImages) {
    // Nothing is created here: R_InitImages in SetUp has made these.
    for (const char *name :
         {"*default", "*white", "*screen", "*identitylight", "*scratch0", "*scratch15", "*dlight", "*fog"})
        EXPECT_TRUE(Cached(name)) << name;

    std::string dlight = TrUploadsOf(tr.dlightImage->textureNumber).at(0).pixels;
    // Red of one pixel in a 64-pixel row. This works only because the light picture is uploaded at
    // full size in spite of r_picmip 1.
    auto at = [&](int x, int y) { return byte(dlight[(y * 64 + x) * 4]); };
    EXPECT_EQ(at(32, 32), 255);
    EXPECT_EQ(at(42, 32), 165);  // 255 - 9 x 10
    // A corner is about 45 pixels from the centre, where 255 - 9 x 45 would be far below zero; the
    // value has to stop at 0 and not wrap round.
    for (int corner : {0, 63})
        for (int other : {0, 63})
            EXPECT_EQ(at(corner, other), 0);
    // Alpha is opaque even at the corner, where the colour is black.
    EXPECT_EQ(byte(dlight[3]), 255);

    bool fogBorderWhite = false;
    // The recording holds the parameters of all textures since SetUp, so the fog image's own have
    // to be picked out by number.
    for (const TrTexParameter &p : trGl.parameters)
        fogBorderWhite |= p.texture == tr.fogImage->textureNumber && p.pname == GL_TEXTURE_BORDER_COLOR && p.value == 1;
    EXPECT_TRUE(fogBorderWhite);

    std::string defaultPixels = TrUploadsOf(tr.defaultImage->textureNumber).at(0).pixels;
    EXPECT_EQ(defaultPixels.substr(0, 4), std::string(4, '\xff'));
    // Offset (16 + 1) x 4 is the pixel one row down and one column in: the first inside the white
    // edge of the 16-pixel-wide picture.
    EXPECT_EQ(defaultPixels.substr((16 + 1) * 4, 4), std::string(4, '\x20'));

    // The glow textures: two of the window's size, one of the glow size, all
    // numbered before *identityLight.
    std::vector<TrTexImage> rectangles;
    for (const TrTexImage &upload : trGl.uploads)
        if (upload.target == 0x84F5)
            rectangles.push_back(upload);
    ASSERT_EQ(rectangles.size(), 3u);
    EXPECT_EQ(rectangles[0].width, 640);
    EXPECT_EQ(rectangles[1].height, 480);
    EXPECT_EQ(rectangles[2].width, 320);
    EXPECT_EQ(rectangles[2].height, 240);
    // The number directly after the last glow texture shows that no other image was numbered
    // between them.
    EXPECT_EQ(tr.identityLightImage->textureNumber, rectangles[2].texture + 1);
}

TEST_F(ImageTest, StartWithoutAWindowDoesNothingAndGlowTexturesAreMadeOnce) {
    // Another start with the window open: images come back from the cache and
    // the glow textures kept in `tr` are not made again.
    int rectanglesBefore = 0, rectanglesAfter = 0;
    for (const TrTexImage &upload : trGl.uploads)
        rectanglesBefore += upload.target == 0x84F5;
    // The recording is not restarted, so the second count includes the first three uploads. Glow
    // textures made again would bring it to six.
    R_InitImages();
    for (const TrTexImage &upload : trGl.uploads)
        rectanglesAfter += upload.target == 0x84F5;
    EXPECT_EQ(rectanglesBefore, 3);
    EXPECT_EQ(rectanglesAfter, 3);

    // The server's model start-up before any window: no GL, no images.
    R_Images_Clear();
    // A zero window size is how R_InitImages knows that there is no window. The images are cleared
    // before this, while GL can still delete them.
    glConfig.vidWidth = glConfig.vidHeight = 0;
    YGL_Clear();
    R_InitImages();
    EXPECT_EQ(R_Images_StartIteration(), 0);
    // TearDown clears the images again and expects a GL table to be there.
    TrInstallRecordingGl();
}

TEST_F(ImageTest, LevelPurgeFreesWhatTheNewLevelDidNotUse) {
    // Images carry the level in which they were last used. Creating one marks it with the current
    // level, and finding it by name marks it again.
    giRegisterMedia_CurrentLevel = 1;
    std::vector<byte> pixels = Filled(4, 4, 0x808080FF);
    unsigned oldTexture = Create("textures/old", pixels, 4, 4)->textureNumber;
    Create("textures/kept", pixels, 4, 4);

    giRegisterMedia_CurrentLevel = 2;
    // This lookup moves "textures/kept" to level 2, while "textures/old" stays at level 1 and
    // becomes due for removal.
    ASSERT_NE(R_FindImageFile("textures/kept", 1, 1, 1, GL_REPEAT), nullptr);
    EXPECT_TRUE(RE_RegisterImages_LevelLoadEnd());
    EXPECT_FALSE(Cached("textures/old"));
    EXPECT_TRUE(Cached("textures/kept"));
    // Built-in images stay even though they were made at level 0 and not asked for since.
    EXPECT_TRUE(Cached("*default"));
    EXPECT_EQ(trGl.deleted, std::vector<unsigned>{oldTexture});
    // True means that something was freed. The second purge finds nothing left to free.
    EXPECT_FALSE(RE_RegisterImages_LevelLoadEnd());
}

TEST_F(ImageTest, PurgeBeforeTheRendererStartsTouchesNoGl) {
    // The cache is emptied while GL is present; the purge then has nothing to delete and must not
    // call into the empty table.
    R_Images_Clear();
    YGL_Clear();
    EXPECT_FALSE(RE_RegisterImages_LevelLoadEnd());
}

TEST_F(ImageTest, LightmapsAndSingleImagesAreDeleted) {
    std::vector<byte> pixels = Filled(4, 4, 0x808080FF);
    Create("$lightmap0", pixels, 4, 4);
    image_s *single = Create("textures/one", pixels, 4, 4);
    // Removes the lightmap and leaves the others, so `single` is still a valid pointer for the
    // next call.
    R_Images_DeleteLightMaps();
    EXPECT_FALSE(Cached("$lightmap0"));
    // The pointer is dead after this call, so the check below uses the name.
    R_Images_DeleteImage(single);
    EXPECT_FALSE(Cached("textures/one"));
    EXPECT_TRUE(Cached("*white"));
}

TEST_F(ImageTest, WalkSurvivesDeletingTheImageItStandsOn) {
    std::vector<byte> pixels = Filled(4, 4, 0x808080FF);
    for (const char *name : {"zz/a", "zz/b", "zz/c"})
        Create(name, pixels, 4, 4);
    // The count is taken before any deletion and includes the built-in images.
    int count = R_Images_StartIteration();
    std::vector<std::string> seen;
    while (image_s *image = R_Images_GetNextIteration()) {
        // The name is copied at once, because the purge below also frees zz/a, the image just
        // returned.
        seen.push_back(image->name);
        if (seen.back() == "zz/a") {
            // The walk now stands on zz/b; both go.
            R_Images_DeleteImage(R_FindImageFile("zz/b", 1, 1, 1, GL_REPEAT));
            // The three images were made at level 0. Moving to level 5 and looking up only zz/c
            // leaves zz/a unused, so the purge removes it during the walk.
            giRegisterMedia_CurrentLevel = 5;
            R_FindImageFile("zz/c", 1, 1, 1, GL_REPEAT);
            RE_RegisterImages_LevelLoadEnd();
        }
    }
    // Of the images counted at the start only zz/b is not visited. zz/a had been returned before
    // it was freed, and zz/c is still reached.
    EXPECT_EQ(int(seen.size()), count - 1);
    EXPECT_EQ(seen.back(), "zz/c");
}

TEST_F(ImageTest, RefusalsAndWarnings) {
    std::vector<byte> pixels = Filled(100, 64, 0x808080FF);
    // A side that is not a power of two gives a warning and null, not a drop: 64 would pass, but
    // 100 does not.
    EXPECT_EQ(Create("textures/odd", pixels, 100, 64), nullptr);
    EXPECT_EQ(TrPrinted(), "WARNING: R_CreateImage: textures/odd dimensions (100 x 64) not power of 2!\n");
    TrSetFile("textures/odd2.tga", GreyTga(100, 64));
    EXPECT_EQ(R_FindImageFile("textures/odd2.tga", 1, 1, 1, GL_REPEAT), nullptr);

    // 64 characters is one too many for the name field, which also needs room for the terminating
    // zero.
    std::string longName(64, 'x');
    EXPECT_EQ(CatchDrop([&] { Create(longName.c_str(), pixels, 4, 4); }),
              "R_CreateImage: \"" + longName + "\" is too long\n");
    TrSetFile(longName + ".tga", GreyTga(4, 4));
    // The file's pixels are already in memory when the name is refused. An equal block count
    // afterwards shows that they were released before the drop left the function.
    int blocks = TheZone.blocks;
    EXPECT_EQ(CatchDrop([&] { R_FindImageFile((longName + ".tga").c_str(), 1, 1, 1, GL_REPEAT); }),
              "R_CreateImage: \"" + longName + ".tga\" is too long\n");
    EXPECT_EQ(TheZone.blocks, blocks);

    TrClearPrinted();
    Create("textures/mixed", pixels, 4, 4, 1, 1);
    // The same name with mipmap, picmip and wrap mode all changed. Each difference has its own
    // warning, in this order, and the compression flag is equal in both calls.
    R_CreateImage("textures/mixed", pixels.data(), 4, 4, GL_RGBA, 0, 0, 1, GL_CLAMP);
    EXPECT_EQ(TrPrinted(), "WARNING: reused image textures/mixed with mixed mipmap parm\n"
                           "WARNING: reused image textures/mixed with mixed allowPicmip parm\n"
                           "WARNING: reused image textures/mixed with mixed glWrapClampMode parm\n");
    TrClearPrinted();
    // Names starting with an asterisk may be reused with other parameters without a warning.
    R_CreateImage("*white", pixels.data(), 4, 4, GL_RGBA, 1, 1, 1, GL_CLAMP);
    EXPECT_EQ(TrPrinted(), "");
}

TEST_F(ImageTest, ClampBecomesEdgeClampWhenAvailable) {
    glConfig.clampToEdgeAvailable = 1;
    image_s *image = R_CreateImage("textures/edge", Filled(4, 4, 0xFFFFFFFF).data(), 4, 4, GL_RGBA, 0, 0, 0, GL_CLAMP);
    // The image remembers the mode really used, not the GL_CLAMP it was asked for.
    EXPECT_EQ(image->wrapClampMode, 0x812F);
}

TEST_F(ImageTest, ColourMappingsCorrectTheirSettings) {
    struct Case {
        const char *var, *value, *corrected;
    };
    // Gamma is held between 0.5 and 3.0 and intensity is at least 1.0. A value within range keeps
    // its own spelling: "2" is not rewritten as "2.0".
    const Case cases[] = {
        {"r_gamma", "5", "3.0"},
        {"r_gamma", "0.1", "0.5"},
        {"r_gamma", "2", "2"},
        {"r_intensity", "0.5", "1.0"},
    };
    for (const Case &c : cases) {
        Cvar_Set(c.var, c.value);
        R_SetColorMappings();
        EXPECT_STREQ(Cvar_Get(c.var, "", 0)->string, c.corrected) << c.var << " " << c.value;
    }
    // Gamma 2: 255 x (64 / 255) ^ 0.5 + 0.5 = 128.25.
    byte bytes[] = {0, 64, 255};
    // This relies on the order of the cases: the third leaves r_gamma at 2, and the fourth
    // rebuilds the tables with that gamma and an intensity of 1.
    R_GammaCorrect(bytes, 3);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 128);
    EXPECT_EQ(bytes[2], 255);
    // With r_overBrightBits at 0 the identity light is not dimmed.
    EXPECT_EQ(tr.identityLightByte, 255);
}

TEST_F(ImageTest, FogFactor) {
    struct Case {
        float s, t, expected;
    };
    // Both roots come from whole table entries: 16.4 is cut to 16 and 18.4 to 18. In the last case
    // t = 0.5 lies halfway between 1/32 and 31/32, which gives the factor 0.5. In the first case
    // the distance goes past 1 and is held there.
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f},                 // far enough in: the table's last entry
        {0.01f, 1.0f, sqrtf(16 / 255.0f)},  // (0.01 - 1/512) x 8 x 255 = 16.4
        {0.001f, 0.5f, 0},                  // before the edge
        {0.5f, 0.01f, 0},                   // below 1/32
        {0.02f, 0.5f, sqrtf(18 / 255.0f)},  // halfway up: (0.02 - 1/512) x 0.5 x 8 x 255 = 18.4
    };
    for (const Case &c : cases)
        EXPECT_NEAR(R_FogFactor(c.s, c.t), c.expected, 1e-5f) << c.s << " " << c.t;
}

TEST_F(ImageTest, TextureModeByName) {
    TrClearPrinted();
    GL_TextureMode("GL_BOGUS");
    EXPECT_EQ(TrPrinted(), "bad filter name\nGL_NEAREST\nGL_LINEAR\nGL_NEAREST_MIPMAP_NEAREST\n"
                           "GL_LINEAR_MIPMAP_NEAREST\nGL_NEAREST_MIPMAP_LINEAR\nGL_LINEAR_MIPMAP_LINEAR\n");

    glConfig.maxTextureFilterAnisotropy = 4;
    // Drops the parameters set when the images were made, so that only those sent by the mode
    // change are compared.
    trGl.parameters.clear();
    GL_TextureMode("gl_nearest_mipmap_linear");
    // The setting asked for 16; it is brought down to the 4 that the hardware is said to allow.
    EXPECT_EQ(r_ext_texture_filter_anisotropic->value, 4);
    std::vector<float> onDefault, onWhite;
    for (const TrTexParameter &p : trGl.parameters) {
        if (p.texture == tr.defaultImage->textureNumber)
            onDefault.push_back(p.value);
        if (p.texture == tr.whiteImage->textureNumber)
            onWhite.push_back(p.value);
    }
    // Minification, magnification and anisotropy in the order they are sent. Magnification uses no
    // mip levels, so its filter is plain GL_NEAREST.
    EXPECT_EQ(onDefault, (std::vector<float>{GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 4}));
    EXPECT_TRUE(onWhite.empty());  // not mip-mapped
}

TEST_F(ImageTest, SumOfImagesBoundLastFrame) {
    // The built-in images would otherwise be able to add to the sums.
    R_Images_Clear();
    Cvar_Set("r_texturebits", "16");
    image_s *used = Create("textures/used", Filled(8, 4, 0xFFFFFFFF), 8, 4, 0, 0, 0);
    image_s *idle = Create("textures/idle", Filled(4, 4, 0xFFFFFF00), 4, 4, 0, 0, 0);
    tr.frameCount = 10;
    // The frame before the current one counts: with frameCount 10 that is 9, so the image bound in
    // frame 8 is left out.
    used->lastBoundFrame = 9;
    idle->lastBoundFrame = 8;
    // Argument 0 asks for texels, 8 x 4 = 32; argument 1 asks for bytes.
    EXPECT_EQ(R_SumOfUsedImages(0), 32);
    EXPECT_EQ(R_SumOfUsedImages(1), 64);  // RGB5: 2 bytes a texel
    idle->lastBoundFrame = 9;
    // Both images now count: (32 + 16) texels x 2 bytes = 96. The idle picture has alpha 0 and so
    // takes the 16-bit alpha format.
    EXPECT_EQ(R_SumOfUsedImages(1), 96);  // and RGBA4 too
}

TEST_F(ImageTest, Listings) {
    // The expected text is complete and starts at number 0, so the built-in images must be gone.
    R_Images_Clear();
    Cvar_Set("r_texturebits", "32");
    R_CreateImage("textures/x", Filled(4, 4, 0xFFFFFFFF).data(), 4, 4, GL_RGBA, 0, 0, 0, GL_CLAMP);
    TrClearPrinted();
    R_ImageList_f();
    EXPECT_EQ(TrPrinted(), "\n      -w-- -h-- -fsK- -mm- -if- wrap --name-------\n"
                           "   0:    4    4  no  RGB8 clmp textures/x\n"
                           " ---------\n"
                           "      -w-- -h-- -mm- -if- wrap --name-------\n"
                           " 16 total texels (not including mipmaps)\n"
                           " 0.00MB total texture mem (not including mipmaps)\n"
                           " 1 total images\n\n");
    TrClearPrinted();
    RE_RegisterImages_Info_f();
    // levused is the level set in SetUp. The last line ends without a newline.
    EXPECT_EQ(TrPrinted(), "0: (   4x   4y) \"textures/x\", levused 0\n"
                           "1 Images. 16 (0.00MB) texels total, (not including mipmaps)\n"
                           "RE_RegisterMedia_GetLevel(): 0");
}

}  // namespace

namespace {

// The same uploads on Mesa's software GL, after a registration on a real
// window: what the GL itself reports.
class ImageDevice : public RendererDeviceTest {
protected:
    // The tests change shared settings such as r_picmip. They go back to their defaults before the
    // base class takes the window down.
    void TearDown() override {
        for (const auto &setting : imageSettings)
            Cvar_Set(setting[0], setting[1]);
        RendererDeviceTest::TearDown();
    }

    GLint Level0(image_s *image, GLenum pname) {
        // A size or format is not negative, so -1 remains visible if GL writes no answer.
        GLint value = -1;
        // GL answers for the texture that is bound, so the image is bound first; this needs
        // r_nobind at 0.
        GL_Bind(image);
        ygl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &value);
        return value;
    }
};

TEST_F(ImageDevice, GlAgreesOnSizeAndFormat) {
    struct Case {
        const char *what;
        int picmip, maxTextureSize, side, bits;
        bool alpha;
        GLint expectedSide, expectedFormat;
    };
    // A maximum of 0 means the limit that the GL itself reported.
    const Case cases[] = {
        {"picmip 1", 1, 0, 256, 32, false, 128, GL_RGB8},
        {"maximum 64", 0, 64, 256, 32, false, 64, GL_RGB8},
        {"alpha", 0, 0, 16, 32, true, 16, GL_RGBA8},
    };
    GLint hardwareMax = glConfig.maxTextureSize;
    // With a smaller limit the 256-pixel pictures would be reduced further and the expected sizes
    // would be wrong.
    ASSERT_GE(hardwareMax, 256);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("r_picmip", std::to_string(c.picmip).c_str());
        Cvar_Set("r_texturebits", std::to_string(c.bits).c_str());
        glConfig.maxTextureSize = c.maxTextureSize ? c.maxTextureSize : hardwareMax;
        std::vector<byte> pixels = Filled(c.side, c.side, c.alpha ? 0x11223380 : 0x112233FF);
        // Compression is refused, so the format depends on bits and alpha alone, whatever the GL
        // supports.
        image_s *image = R_CreateImage(c.what, pixels.data(), c.side, c.side, GL_RGBA, 1, 1, 0, GL_REPEAT);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.expectedSide);
        // The image's record and GL's own answer are compared separately, so a record that differs
        // from the real upload is noticed.
        EXPECT_EQ(Level0(image, GL_TEXTURE_WIDTH), c.expectedSide);
        EXPECT_EQ(Level0(image, GL_TEXTURE_HEIGHT), c.expectedSide);
        EXPECT_EQ(Level0(image, GL_TEXTURE_INTERNAL_FORMAT), c.expectedFormat);
        EXPECT_EQ(ygl.GetError(), GLenum(GL_NO_ERROR));
    }
    // The limit is shared state and was replaced for the second case.
    glConfig.maxTextureSize = hardwareMax;
}

}  // namespace
