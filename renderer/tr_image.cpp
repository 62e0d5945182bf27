// The image manager: the cache AllocatedImages of every texture by normalised
// name, the texture numbers, the built-in images, the gamma, intensity and fog
// tables, the upload path (picmip, maximum size, light scale, internal format,
// mip chain), the filter modes, the level purge and the listings.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

namespace {

// GL names the 1.1 headers may lack.
constexpr int GL_RGB4_S3TC_ = 0x83A1;
constexpr int GL_DXT1_ = 0x83F0;  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
constexpr int GL_DXT5_ = 0x83F3;  // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
constexpr int GL_CLAMP_TO_EDGE_ = 0x812F;
constexpr int GL_TEXTURE_RECTANGLE_ = 0x84F5;
constexpr int GL_TEXTURE_MAX_ANISOTROPY_ = 0x84FE;

// Texture numbers are counted up here and not asked from GL through GenTextures; a number comes
// into being as a texture when it is first bound.
constexpr int FIRST_TEXTURE_BIND_NUM = 1024;

struct CStringComparator {
    // Compares the text. Without it the map would order its char pointers by address, and a lookup
    // with a name from another buffer would never match.
    bool operator()(const char *a, const char *b) const { return Y_stricmp(a, b) < 0; }
};
using imageMap_t = std::map<const char *, image_s *, CStringComparator>;

// Keyed by a pointer to the image's own name.
imageMap_t AllocatedImages;
// The back end's walk (R_Images_StartIteration); every other walk has a cursor
// of its own, and deleting the image under this one moves it on first.
imageMap_t::iterator itAllocatedImages = AllocatedImages.end();
// The count starts at 1024 and each use adds FIRST_TEXTURE_BIND_NUM once more, so the first
// texture gets number 2048, the next 2049.
int giTextureBindNum = FIRST_TEXTURE_BIND_NUM;

// Pictures looked for in every format and not found, by the name asked for,
// while the file system stays as it was when they were missed (a sky shader
// parsed again asks for its six pictures in every format each time). Emptied
// when the file system changes, at a video restart and at a level's start.
std::set<std::string> missingImages;
// The FS_ChangeCount value for which missingImages holds good.
int missingImagesChangeCount;

bool KnownMissing(const char *name) {
    // The check comes before the lookup, so a name missed under an older state of the file system
    // is forgotten and searched for again.
    if (missingImagesChangeCount != FS_ChangeCount()) {
        missingImages.clear();
        missingImagesChangeCount = FS_ChangeCount();
    }
    return missingImages.count(name) != 0;
}

// The filters Upload32 gives to mip-mapped textures; GL_TextureMode changes them and brings the
// existing textures into line.
int gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
int gl_filter_max = GL_LINEAR;

// Both tables are filled by R_SetColorMappings and are all zero until then.
byte s_intensitytable[256];
byte s_gammatable[256];
// The light scale of mip-mapped uploads in one table: intensity, then gamma
// when the platform has no gamma ramps; and whether it changes nothing.
byte s_lightScaleTable[256];
// Lets R_LightScaleTexture skip the whole pixel loop when each entry maps to itself.
bool s_lightScaleIdentity;

struct mipBlendColor_t {
    byte r, g, b, a;
};
// Indexed by mip level when r_colorMipLevels is set: level 1 red, 2 green, 3 blue, 4 red again.
// Alpha 128 gives roughly half tint, half picture. Upload32 starts tinting at level 1, so the
// full-size picture keeps its colours.
const mipBlendColor_t mipBlendColors[16] = {
    {0, 0, 0, 0},     {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128},
    {0, 0, 255, 128}, {255, 0, 0, 128}, {0, 255, 0, 128}, {0, 0, 255, 128},
};

struct textureMode_t {
    const char *name;
    int minimize, maximize;
};
// The magnifying filter has no mip variants in GL, so each mip mode is paired with the plain
// filter it is built on.
const textureMode_t modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// A power of two has a single bit set, which v - 1 clears: 64 & 63 is 0, but 48 & 47 is 32. The
// first test keeps out zero, which would pass the second, and negative sizes.
bool IsPowerOfTwo(int v) { return v > 0 && !(v & (v - 1)); }

// Lower case, '\' as '/', cut at the first '.' and at 63 characters; one static
// buffer that the next call overwrites.
const char *GenerateImageMappingName(const char *name) {
    static char mapped[MAX_QPATH];
    int i = 0;
    // Stopping at MAX_QPATH - 1 leaves room for the terminator. "Textures\Wall.tga" becomes
    // "textures/wall", so spellings that differ in case, slashes or extension share one image.
    for (; name[i] && name[i] != '.' && i < MAX_QPATH - 1; i++) {
        char c = name[i] == '\\' ? '/' : name[i];
        mapped[i] = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    mapped[i] = 0;
    return mapped;
}

// Unbinds every unit and forgets what the back end had bound.
void UnbindTextures() {
    for (int &bound : glState.currenttextures)
        bound = 0;
    // Unit 1 is selected only with multitexture present, since the slot is null otherwise. Unit 0
    // comes last, so it is the active unit on return and the final BindTexture falls on it.
    if (ygl.ActiveTextureARB) {
        GL_SelectTexture(1);
        ygl.BindTexture(GL_TEXTURE_2D, 0);
        GL_SelectTexture(0);
    }
    ygl.BindTexture(GL_TEXTURE_2D, 0);
}

// Removes one cache entry and its texture; a walk standing on it moves on.
imageMap_t::iterator EraseImage(imageMap_t::iterator it) {
    image_s *image = it->second;
    // Erasing invalidates iterators to the erased element alone, so the back end's walk has to
    // step off it beforehand.
    if (it == itAllocatedImages)
        ++itAllocatedImages;
    ygl.DeleteTextures(1, &image->textureNumber);
    // The map key points at the name inside the image, so the entry has to leave the map before
    // the image's memory is freed. The iterator returned lets a loop go on erasing.
    it = AllocatedImages.erase(it);
    Z_Free(image);
    return it;
}

// --- Upload ------------------------------------------------------------------

// 4 x 4 filter, weights 1 2 2 1 in each direction, indexes wrapped at the sides.
void R_MipMap2(byte *data, int width, int height) {
    // Width and height must be powers of two, as the masks below wrap by clearing high bits.
    int outWidth = width >> 1;
    int outHeight = height >> 1;
    if (!outWidth || !outHeight)
        return;  // a line: the pixels stay as they are
    // Each output pixel reads neighbours that earlier output would already have overwritten, so
    // the result is built aside and copied back at the end.
    auto *out = static_cast<byte *>(Z_Malloc(outWidth * outHeight * 4, TAG_TEMP_WORKSPACE));
    static const int weight[4] = {1, 2, 2, 1};
    int wMask = width - 1, hMask = height - 1;
    byte *dest = out;
    for (int i = 0; i < outHeight; i++) {
        for (int j = 0; j < outWidth; j++, dest += 4) {
            int sum[4] = {};
            for (int y = 0; y < 4; y++) {
                // The four rows start one above the 2 x 2 block being reduced. For i = 0 the first
                // is row -1, and -1 & hMask gives the last row, so a tiling texture stays
                // seamless.
                const byte *row = data + ((i * 2 - 1 + y) & hMask) * width * 4;
                for (int x = 0; x < 4; x++) {
                    const byte *p = row + ((j * 2 - 1 + x) & wMask) * 4;
                    int w = weight[x] * weight[y];
                    for (int c = 0; c < 4; c++)
                        sum[c] += p[c] * w;
                }
            }
            for (int c = 0; c < 4; c++)
                dest[c] = byte(sum[c] / 36);
        }
    }
    memcpy(data, out, size_t(outWidth) * outHeight * 4);
    Z_Free(out);
}

// Halves the picture in place.
void R_MipMap(byte *data, int width, int height) {
    if (width == 1 && height == 1)
        return;
    // The wrapped 4 x 4 filter is the default; r_simpleMipMaps chooses the 2 x 2 average below.
    if (!r_simpleMipMaps->integer) {
        R_MipMap2(data, width, height);
        return;
    }
    byte *out = data;
    // One of the two halves is 0 for a line, so the sum is the output length: 8 x 1 gives 4 + 0
    // pixels, each the average of two neighbours.
    if (width == 1 || height == 1) {
        for (int i = (width >> 1) + (height >> 1); i > 0; i--, out += 4, data += 8)
            for (int c = 0; c < 4; c++)
                out[c] = byte((data[c] + data[c + 4]) >> 1);
        return;
    }
    int rowBytes = width * 4;
    // The inner loop moves data across one row and the step here skips the second row of the pair.
    // Writing falls behind reading from the start, so working in place spoils no pixel still to be
    // read.
    for (int i = 0; i < height >> 1; i++, data += rowBytes) {
        for (int j = 0; j < width >> 1; j++, out += 4, data += 8)
            for (int c = 0; c < 4; c++)
                out[c] = byte((data[c] + data[c + 4] + data[rowBytes + c] + data[rowBytes + c + 4]) >> 2);
    }
}

void R_LightScaleTexture(byte *data, int pixels) {
    // Nothing to do when the table changes nothing.
    if (s_lightScaleIdentity)
        return;
    // A local copy the pixel stores cannot alias, so the loop keeps it in place.
    byte table[256];
    memcpy(table, s_lightScaleTable, sizeof(table));
    // The count is in pixels of four bytes. Alpha is left alone, so the format that Upload32 chose
    // beforehand from the alpha still fits.
    for (byte *p = data, *end = data + pixels * 4; p < end; p += 4) {
        byte r = table[p[0]], g = table[p[1]], b = table[p[2]];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
}

void R_BlendOverTexture(byte *data, int pixels, const mipBlendColor_t &blend) {
    // Mixes with a shift by 8 in place of a division by 255, so results come out slightly dark.
    // Red 200 under {255, 0, 0, 128} gives (200 * 127 + 32640) >> 8 = 226. The sum cannot pass 255
    // * 255, so the byte never overflows.
    int inverse = 255 - blend.a;
    int r = blend.r * blend.a, g = blend.g * blend.a, b = blend.b * blend.a;
    for (byte *p = data, *end = data + pixels * 4; p < end; p += 4) {
        p[0] = byte((p[0] * inverse + r) >> 8);
        p[1] = byte((p[1] * inverse + g) >> 8);
        p[2] = byte((p[2] * inverse + b) >> 8);
    }
}

int ChooseInternalFormat(const byte *data, int pixels, bool isLightmap, bool allowCompression) {
    // AND of every pixel as a word, without an early exit so that it
    // vectorises, and sixteen pixels a step where no vector unit helps (a
    // lightmap page is 16384 pixels); the alpha byte is then read back in
    // memory order, whatever the host's byte order.
    uint32_t all = 0xFFFFFFFF;
    int i = 0;
    // Whole blocks of sixteen here; the loop after it takes the remaining 0 to 15 pixels, which is
    // all of them for a 2 x 2 picture.
    for (; i + 16 <= pixels; i += 16) {
        uint32_t block[16];
        memcpy(block, data + i * 4, sizeof(block));
        for (uint32_t pixel : block)
            all &= pixel;
    }
    for (; i < pixels; i++) {
        uint32_t pixel;
        memcpy(&pixel, data + i * 4, 4);
        all &= pixel;
    }
    byte allBytes[4];
    memcpy(allBytes, &all, 4);
    // An alpha below 255 lacks at least one bit, and the AND carries that through to the end, so
    // 255 here means that every pixel is opaque.
    bool hasAlpha = allBytes[3] != 255;
    int compression = glConfig.textureCompression;
    int bits = r_texturebits->integer;
    // Compression comes first, then r_texturebits. For values other than 16 and 32 the plain
    // component count, 4 here and 3 below, leaves the precision to the driver.
    if (hasAlpha) {
        if (compression == 2 && allowCompression)
            return GL_DXT5_;
        return bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : 4;
    }
    if (compression == 1 && allowCompression)
        return GL_RGB4_S3TC_;
    if (compression == 2 && allowCompression)
        return bits == 16 ? GL_DXT1_ : GL_DXT5_;
    // r_texturebitslm replaces the general depth only for opaque, uncompressed lightmaps, and only
    // when it is 16 or 32.
    if (isLightmap && (r_texturebitslm->integer == 16 || r_texturebitslm->integer == 32))
        bits = r_texturebitslm->integer;
    return bits == 16 ? GL_RGB5 : bits == 32 ? GL_RGB8 : 3;
}

// Reduces, scales and uploads the picture to the bound texture, working in
// place on `data` (a copy the caller may spoil).
void Upload32(byte *data, bool mipmap, bool allowPicmip, bool isLightmap, bool allowCompression, int *internalFormat,
              int *pWidth, int *pHeight) {
    // The size pointers work both ways: the picture's size comes in, and the size of the uploaded
    // level 0 goes out.
    int width = *pWidth, height = *pHeight;
    if (allowPicmip) {
        // Each step halves both sides and holds a side at 1, so a 256 x 64 picture with r_picmip 2
        // uploads as 64 x 16.
        for (int i = 0; i < r_picmip->integer && (width > 1 || height > 1); i++) {
            R_MipMap(data, width, height);
            width = width > 1 ? width >> 1 : 1;
            height = height > 1 ? height >> 1 : 1;
        }
    }
    // Applies even where picmip is not allowed, because GL refuses a larger texture. Both sides
    // are halved to keep the proportions: 4096 x 512 under a limit of 2048 becomes 2048 x 256.
    while ((width > glConfig.maxTextureSize || height > glConfig.maxTextureSize) && (width > 1 || height > 1)) {
        R_MipMap(data, width, height);
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
    }

    *internalFormat = ChooseInternalFormat(data, width * height, isLightmap, allowCompression);
    *pWidth = width;
    *pHeight = height;

    // With only level 0 uploaded, the minifying filter must be one without mipmaps. GL's default
    // uses them and would leave the texture incomplete. The light scale is skipped on this path.
    if (!mipmap) {
        ygl.TexImage2D(GL_TEXTURE_2D, 0, *internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GL_CheckErrors();
        return;
    }

    // Scaled once before the first level; the smaller levels are made from these pixels and
    // inherit it, so scaling again in the loop would apply it twice.
    R_LightScaleTexture(data, width * height);
    ygl.TexImage2D(GL_TEXTURE_2D, 0, *internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    // Runs down to 1 x 1, as a mip-mapping filter needs the full chain: 64 x 16 has levels 1 to 6
    // below the full size. All levels use the same internal format, which GL also asks for.
    for (int level = 1; width > 1 || height > 1; level++) {
        R_MipMap(data, width, height);
        width = width > 1 ? width >> 1 : 1;
        height = height > 1 ? height >> 1 : 1;
        // The tint goes into the buffer that the next level is made from, so earlier tints show
        // through in later levels. The mask keeps the index within the sixteen colours.
        if (r_colorMipLevels->integer)
            R_BlendOverTexture(data, width * height, mipBlendColors[level & 15]);
        ygl.TexImage2D(GL_TEXTURE_2D, level, *internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
    ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_min);
    ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
    // A limit of 0 means that the parameter must not be set at all; a setting of 1 or less leaves
    // the GL default.
    if (r_ext_texture_filter_anisotropic->value > 1 && glConfig.maxTextureFilterAnisotropy > 0)
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_, r_ext_texture_filter_anisotropic->value);
    GL_CheckErrors();
}

// Warns when a reuse asks for other flags than the first creation had.
image_s *R_FindImageFile_NoLoad(const char *name, int mipmap, int allowPicmip, int glWrapClampMode) {
    const char *mapped = GenerateImageMappingName(name);
    auto it = AllocatedImages.find(mapped);
    if (it == AllocatedImages.end())
        return nullptr;
    image_s *image = it->second;
    // A mismatch brings only a warning, and the image keeps the flags of its creation. "*white" is
    // left out of the check. Callers pass the wrap mode through EdgeClamped first, since the
    // stored mode is the converted one.
    if (strcmp(mapped, "*white")) {
        if (image->mipmap != !!mipmap)
            ri.Printf(PRINT_WARNING, "WARNING: reused image %s with mixed mipmap parm\n", mapped);
        if (image->allowPicmip != !!allowPicmip)
            ri.Printf(PRINT_WARNING, "WARNING: reused image %s with mixed allowPicmip parm\n", mapped);
        if (image->wrapClampMode != glWrapClampMode)
            ri.Printf(PRINT_WARNING, "WARNING: reused image %s with mixed glWrapClampMode parm\n", mapped);
    }
    // A reuse counts as use in this level and so keeps the image from the purge in
    // RE_RegisterImages_LevelLoadEnd.
    image->levelLastUsed = int16_t(RE_RegisterMedia_GetLevel());
    return image;
}

int EdgeClamped(int glWrapClampMode) {
    // Plain GL_CLAMP can blend the border colour into the edge texels under linear filtering;
    // clamping to the edge does not. Other wrap modes pass unchanged.
    return glConfig.clampToEdgeAvailable && glWrapClampMode == GL_CLAMP ? GL_CLAMP_TO_EDGE_ : glWrapClampMode;
}

// `scratch` says the pixels are the caller's to spoil; otherwise the upload
// works on a copy.
void CheckNameLength(const char *name) {
    // A longer name would be cut by GenerateImageMappingName, and two long names with the same
    // beginning would then share one entry.
    if (strlen(name) >= MAX_QPATH)
        Com_Error(ERR_DROP, "R_CreateImage: \"%s\" is too long\n", name);
}

// Makes the cache entry and its texture in one go: name and size checks, cache lookup, upload,
// wrap mode, then the entry in the map. It answers null when a side is not a power of two.
image_s *CreateImage(const char *name, const byte *pic, int width, int height, bool scratch, int mipmap,
                     int allowPicmip, int allowCompression, int glWrapClampMode) {
    CheckNameLength(name);
    glWrapClampMode = EdgeClamped(glWrapClampMode);
    // The halving and the wrap masks of the mip code rely on this.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        ri.Printf(PRINT_WARNING, "WARNING: R_CreateImage: %s dimensions (%i x %i) not power of 2!\n", name, width,
                  height);
        return nullptr;
    }
    // A name already in the cache wins over the pixels passed in: the old image comes back and pic
    // is not uploaded.
    if (image_s *cached = R_FindImageFile_NoLoad(name, mipmap, allowPicmip, glWrapClampMode))
        return cached;

    auto *image = static_cast<image_s *>(Z_Malloc(sizeof(image_s), TAG_IMAGE_T, 1));
    image->textureNumber = FIRST_TEXTURE_BIND_NUM + giTextureBindNum++;
    image->levelLastUsed = int16_t(RE_RegisterMedia_GetLevel());
    image->mipmap = byte(!!mipmap);
    image->allowPicmip = byte(!!allowPicmip);
    Y_strncpyz(image->name, name, sizeof(image->name));
    image->wrapClampMode = glWrapClampMode;

    // The const is cast away for the scratch case, where the caller has given leave to write;
    // otherwise work is replaced by a copy before anything writes to it.
    byte *work = const_cast<byte *>(pic);
    if (!scratch) {
        work = static_cast<byte *>(Z_Malloc(width * height * 4, TAG_TEMP_WORKSPACE));
        memcpy(work, pic, size_t(width) * height * 4);
    }
    // The upload goes to whatever is bound on the active unit, so unit 0 is made active before the
    // bind.
    if (ygl.ActiveTextureARB)
        GL_SelectTexture(0);
    GL_Bind(image);
    int uploadWidth = width, uploadHeight = height;
    // A leading '$' marks a lightmap, here and in R_Images_DeleteLightMaps.
    Upload32(work, mipmap, allowPicmip, name[0] == '$', allowCompression, &image->internalFormat, &uploadWidth,
             &uploadHeight);
    if (!scratch)
        Z_Free(work);
    // The size after picmip and the maximum size, not that of the source picture; the listings and
    // R_SumOfUsedImages count with it.
    image->width = uint16_t(uploadWidth);
    image->height = uint16_t(uploadHeight);
    // The wrap mode belongs to the texture object and has to be set while the texture is still
    // bound.
    ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glWrapClampMode);
    ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glWrapClampMode);
    // The binding and the back end's record of it are cleared together; if only one were, the
    // record would no longer tell what is bound.
    ygl.BindTexture(GL_TEXTURE_2D, 0);
    glState.currenttextures[glState.currenttmu] = 0;

    // Lookups use the normalised name, so the image has to carry that form before its name becomes
    // the key. The name must not change while the image is in the map, or the map's order breaks.
    Y_strncpyz(image->name, GenerateImageMappingName(name), sizeof(image->name));
    AllocatedImages[image->name] = image;
    return image;
}

// --- Built-in images ---------------------------------------------------------------

constexpr int DEFAULT_SIZE = 16;
constexpr int DLIGHT_SIZE = 64;
constexpr int FOG_S = 256;
constexpr int FOG_T = 32;

// The size may be at most DEFAULT_SIZE, the side of the local buffer.
image_s *CreateFilled(const char *name, int size, const byte rgba[4], int allowCompression, int wrap) {
    byte pixels[DEFAULT_SIZE * DEFAULT_SIZE * 4];
    for (int i = 0; i < size * size; i++)
        memcpy(pixels + i * 4, rgba, 4);
    return R_CreateImage(name, pixels, size, size, GL_RGBA, 0, 0, allowCompression, wrap);
}

void R_CreateDlightImage() {
    byte pixels[DLIGHT_SIZE][DLIGHT_SIZE][4];
    for (int x = 0; x < DLIGHT_SIZE; x++) {
        for (int y = 0; y < DLIGHT_SIZE; y++) {
            // Distance in texels from the texel at 32, 32.
            float d = sqrtf(
                float((DLIGHT_SIZE / 2 - x) * (DLIGHT_SIZE / 2 - x) + (DLIGHT_SIZE / 2 - y) * (DLIGHT_SIZE / 2 - y)));
            // Brightness falls by 9 for each texel: 255 in the middle, 165 at distance 10, 0 from
            // 29 on. The outermost texels lie at least 31 away, so the rim is black and clamping
            // spreads no light beyond the spot.
            int b = Com_Clampi(0, 255, int(255 - 9 * d));
            pixels[y][x][0] = pixels[y][x][1] = pixels[y][x][2] = byte(b);
            pixels[y][x][3] = 255;
        }
    }
    tr.dlightImage = R_CreateImage("*dlight", &pixels[0][0][0], DLIGHT_SIZE, DLIGHT_SIZE, GL_RGBA, 0, 0, 0, GL_CLAMP);
}

// White everywhere, with the fog strength in the alpha. R_FogFactor reads tr.fogTable, so
// R_InitFogTable has to run before this.
void R_CreateFogImage() {
    auto *pixels = static_cast<byte *>(Z_Malloc(FOG_S * FOG_T * 4, TAG_TEMP_WORKSPACE));
    for (int y = 0; y < FOG_T; y++) {
        for (int x = 0; x < FOG_S; x++) {
            byte *p = pixels + (y * FOG_S + x) * 4;
            p[0] = p[1] = p[2] = 255;
            // Sampled at the texel centres, hence the added halves.
            p[3] = byte(255 * R_FogFactor((x + 0.5f) / FOG_S, (y + 0.5f) / FOG_T));
        }
    }
    // The block is handed over as scratch, which saves a copy, but it stays ours to free.
    tr.fogImage = CreateImage("*fog", pixels, FOG_S, FOG_T, true, 0, 0, 0, GL_CLAMP);
    Z_Free(pixels);
    static const float border[4] = {1, 1, 1, 1};
    // CreateImage leaves nothing bound, so the texture is bound again before its border colour is
    // set.
    GL_Bind(tr.fogImage);
    ygl.TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
}

// A rectangle texture of half floats for the glow pass; not an image.
unsigned CreateGlowTexture(int width, int height) {
    // The number comes from the counter that images use, but the texture never enters
    // AllocatedImages, so the purges and listings pass over it.
    unsigned texture = FIRST_TEXTURE_BIND_NUM + giTextureBindNum++;
    ygl.BindTexture(GL_TEXTURE_RECTANGLE_, texture);
    // The null pointer reserves storage without filling it; the contents are undefined until
    // something draws or copies into it.
    ygl.TexImage2D(GL_TEXTURE_RECTANGLE_, 0, GL_RGBA16, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
    ygl.TexParameteri(GL_TEXTURE_RECTANGLE_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    ygl.TexParameteri(GL_TEXTURE_RECTANGLE_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rectangle textures have neither mip levels nor a repeating wrap, so the filter is linear and
    // the edges are clamped.
    ygl.TexParameteri(GL_TEXTURE_RECTANGLE_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE_);
    ygl.TexParameteri(GL_TEXTURE_RECTANGLE_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE_);
    return texture;
}

// The leading '*' in these names keeps the images through the level purge. A second call while
// they are still cached gets the same images back.
void R_CreateBuiltinImages() {
    byte data[DEFAULT_SIZE][DEFAULT_SIZE][4];
    // Dark grey with a white frame one texel wide, alpha included, which shows the edges of each
    // repeat on a surface.
    memset(data, 32, sizeof(data));
    for (int i = 0; i < DEFAULT_SIZE; i++) {
        for (int c = 0; c < 4; c++) {
            data[0][i][c] = data[DEFAULT_SIZE - 1][i][c] = 255;
            data[i][0][c] = data[i][DEFAULT_SIZE - 1][c] = 255;
        }
    }
    tr.defaultImage =
        R_CreateImage("*default", &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, GL_RGBA, 1, 0, 1, GL_REPEAT);
    static const byte white[4] = {255, 255, 255, 255};
    tr.whiteImage = CreateFilled("*white", 8, white, 1, GL_REPEAT);
    tr.screenImage = CreateFilled("*screen", 8, white, 0, GL_REPEAT);

    ygl.Disable(GL_TEXTURE_2D);
    ygl.Enable(GL_TEXTURE_RECTANGLE_);
    // Limits the blur texture to the window's size by changing the integer value of the setting
    // directly.
    if (r_DynamicGlowWidth->integer > glConfig.vidWidth)
        r_DynamicGlowWidth->integer = glConfig.vidWidth;
    if (r_DynamicGlowHeight->integer > glConfig.vidHeight)
        r_DynamicGlowHeight->integer = glConfig.vidHeight;
    // Kept across registrations until a shutdown deletes them, so made once.
    if (!tr.screenGlow) {
        tr.screenGlow = CreateGlowTexture(glConfig.vidWidth, glConfig.vidHeight);
        tr.sceneImage = CreateGlowTexture(glConfig.vidWidth, glConfig.vidHeight);
        tr.blurImage = CreateGlowTexture(r_DynamicGlowWidth->integer, r_DynamicGlowHeight->integer);
    }
    ygl.Disable(GL_TEXTURE_RECTANGLE_);
    ygl.Enable(GL_TEXTURE_2D);

    // Takes the value R_SetColorMappings worked out: 255 without overbright, 127 with it.
    const byte identity[4] = {byte(tr.identityLightByte), byte(tr.identityLightByte), byte(tr.identityLightByte), 255};
    tr.identityLightImage = CreateFilled("*identityLight", 8, identity, 1, GL_REPEAT);
    // Each needs a name of its own, as the cache would otherwise hand back the first one for all
    // of them.
    for (int i = 0; i < NUM_SCRATCH_IMAGES; i++)
        tr.scratchImage[i] =
            R_CreateImage(va("*scratch%d", i), &data[0][0][0], DEFAULT_SIZE, DEFAULT_SIZE, GL_RGBA, 0, 0, 0, GL_CLAMP);
    R_CreateDlightImage();
    R_CreateFogImage();
}

// Bytes a texel takes in the GL, roughly, by internal format.
float EstimatedBytesPerTexel(int format) {
    // The numbers 1 to 4 are GL's old component counts, as ChooseInternalFormat returns for
    // unspecified depths. Those for 3 and 4 are taken to follow the colour depth of the screen, so
    // 32 bits gives 4 bytes.
    switch (format) {
    case 1:
    case GL_DXT5_:
        return 1;
    case 2:
    case GL_RGB5:
    case GL_RGBA4:
        return 2;
    case 3:
    case 4:
        return glConfig.colorBits / 8.0f;
    case GL_RGB4_S3TC_:
    case GL_DXT1_:
        return 0.33333f;
    default:
        return 4;
    }
}

}  // namespace

// Treats case, slashes and the extension as GenerateImageMappingName does, so "A.tga" and "a" hash
// alike: 97 * 119 = 11543, and 11543 & 1023 = 279. The result lies between 0 and 1023.
int generateHashValue(const char *name) {
    int hash = 0;
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        int c = Y_Byte(name[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c == '\\')
            c = '/';
        // Weighting by position makes names with the same letters in another order usually differ.
        hash += c * (i + 119);
    }
    return hash & 1023;
}

// The caller keeps its pixels unchanged, since the upload works on a copy. They are read as four
// bytes a pixel, RGBA, whatever format says.
image_s *R_CreateImage(const char *name, const byte *pic, int width, int height, int format, int mipmap,
                       int allowPicmip, int allowCompression, int glWrapClampMode) {
    return CreateImage(name, pic, width, height, false, mipmap, allowPicmip, allowCompression, glWrapClampMode);
}

image_s *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int allowCompression, int glWrapClampMode) {
    if (!name)
        return nullptr;
    // Converted before the lookup, so that the reuse check compares it with a stored mode that was
    // converted in the same way.
    glWrapClampMode = EdgeClamped(glWrapClampMode);
    if (image_s *cached = R_FindImageFile_NoLoad(name, mipmap, allowPicmip, glWrapClampMode))
        return cached;
    // Refused before the load, so that the drop leaves no picture behind.
    CheckNameLength(name);
    // Asked with the name as given, not the normalised one, so "a" and "a.tga" are remembered
    // separately.
    if (KnownMissing(name))
        return nullptr;
    byte *pic;
    int width, height;
    R_LoadImage(name, &pic, &width, &height);
    if (!pic) {
        // Only a failed load is remembered. A picture that loads but is refused for its size is
        // loaded again at the next request.
        missingImages.insert(name);
        return nullptr;
    }
    // The loaded block is ours, so the upload may work in it directly.
    image_s *image =
        CreateImage(name, pic, width, height, true, mipmap, allowPicmip, allowCompression, glWrapClampMode);
    // Freed whether CreateImage made an image or answered null.
    Z_Free(pic);
    return image;
}

// --- Tables ----------------------------------------------------------------------

void R_SetColorMappings() {
    // Overbright needs hardware gamma and full screen, and is at most one step. With a shift of 1,
    // identityLight is 0.5 and identityLightByte is 127, and the gamma table doubles the output to
    // make up for it.
    int shift = 0;
    if (glConfig.deviceSupportsGamma && glConfig.isFullscreen)
        shift = Com_Clampi(0, 1, r_overBrightBits->integer);
    tr.overbrightBits = shift;
    tr.identityLight = 1.0f / float(1 << shift);
    tr.identityLightByte = int(255 * tr.identityLight);

    if (r_intensity->value < 1)
        ri.Cvar_Set("r_intensity", "1.0");
    // These limits keep the exponent 1 / gamma between 1/3 and 2, and away from a division by
    // zero.
    if (r_gamma->value < 0.5f)
        ri.Cvar_Set("r_gamma", "0.5");
    else if (r_gamma->value > 3.0f)
        ri.Cvar_Set("r_gamma", "3.0");

    float gamma = r_gamma->value;
    for (int i = 0; i < 256; i++) {
        // Gamma 1 skips powf and keeps the values exact; with gamma 2, entry 64 becomes 128.
        int v = gamma == 1 ? i : int(255 * powf(i / 255.0f, 1.0f / gamma) + 0.5f);
        // The overbright shift is clamped and does not wrap: with a shift of 1, 100 becomes 200
        // and 128 becomes 255.
        s_gammatable[i] = byte(Com_Clampi(0, 255, v << shift));
        s_intensitytable[i] = byte(Com_Clampi(0, 255, int(i * r_intensity->value)));
    }
    s_lightScaleIdentity = true;
    for (int i = 0; i < 256; i++) {
        // With gamma ramps the display applies the gamma, so the textures take the intensity
        // alone; without them both are baked into the pixels. Textures already uploaded keep the
        // scale they were given.
        s_lightScaleTable[i] = glConfig.deviceSupportsGamma ? s_intensitytable[i] : s_gammatable[s_intensitytable[i]];
        s_lightScaleIdentity = s_lightScaleIdentity && s_lightScaleTable[i] == i;
    }
    if (glConfig.deviceSupportsGamma)
        GLimp_SetGamma(s_gammatable, s_gammatable, s_gammatable);
}

// The size is in bytes and each byte is mapped, so a buffer with an alpha channel would have that
// changed too.
void R_GammaCorrect(byte *buffer, int bufSize) {
    for (int i = 0; i < bufSize; i++)
        buffer[i] = s_gammatable[buffer[i]];
}

void R_InitFogTable() {
    // A square root curve from 0 to 1: fog thickens quickly at first, reaching half strength a
    // quarter of the way along.
    for (int i = 0; i < FOG_TABLE_SIZE; i++)
        tr.fogTable[i] = powf(i / float(FOG_TABLE_SIZE - 1), 0.5f);
}

float R_FogFactor(float s, float t) {
    // Half a texel of the 256 wide fog image, so its first column, sampled at 0.5 / 256, lands
    // exactly on 0 and has no fog.
    s -= 1.0f / 512;
    if (s < 0 || t < 1.0f / 32)
        return 0;
    // Between the first and the last of the 32 rows the distance is scaled down in proportion: t =
    // 16/32 gives 15/30, half of s.
    if (t < 31.0f / 32)
        s *= (t - 1.0f / 32) / (30.0f / 32);
    // Full fog is reached at an eighth of the range. Larger values take the last entry, which
    // keeps the index below inside the table; s = 1 gives exactly that last index.
    s *= 8;
    if (s > 1)
        return tr.fogTable[FOG_TABLE_SIZE - 1];
    return tr.fogTable[int(s * (FOG_TABLE_SIZE - 1))];
}

void GL_TextureMode(const char *string) {
    const textureMode_t *mode = nullptr;
    for (const textureMode_t &m : modes)
        if (!Y_stricmp(m.name, string))
            mode = &m;
    // An unknown name prints the choices and leaves the filters as they were.
    if (!mode) {
        ri.Printf(PRINT_ALL, "bad filter name\n");
        for (const textureMode_t &m : modes)
            ri.Printf(PRINT_ALL, "%s\n", m.name);
        return;
    }
    gl_filter_min = mode->minimize;
    gl_filter_max = mode->maximize;
    // The setting is brought down to what the hardware offers before it is applied to the
    // textures.
    if (r_ext_texture_filter_anisotropic->value > glConfig.maxTextureFilterAnisotropy)
        ri.Cvar_SetValue("r_ext_texture_filter_anisotropic", glConfig.maxTextureFilterAnisotropy);
    for (auto &[key, image] : AllocatedImages) {
        // Images without mipmaps have only level 0, and a mip-mapping filter would make them
        // incomplete.
        if (!image->mipmap)
            continue;
        GL_Bind(image);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_min);
        ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
        if (glConfig.maxTextureFilterAnisotropy > 0) {
            // GL accepts no anisotropy below 1, so a setting of 0 is sent as 1, which turns the
            // effect off again on textures that had it.
            float anisotropy = r_ext_texture_filter_anisotropic->value;
            ygl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_, anisotropy > 1 ? anisotropy : 1.0f);
        }
    }
}

// --- Lifecycle and purges -------------------------------------------------------

void R_InitImages() {
    // The server's model start-up may come before the first registration has
    // opened a window: no context to upload to, and no settings yet.
    if (!glConfig.vidWidth)
        return;
    // The tables come first: "*default" is uploaded through the light scale table, which is all
    // zero before this, and "*identityLight" takes its colour from identityLightByte.
    R_SetColorMappings();
    R_CreateBuiltinImages();
}

void R_Images_ForgetMissing() { missingImages.clear(); }

// Deletes the built-in images as well, so pointers kept elsewhere, such as tr.whiteImage, are
// stale until R_CreateBuiltinImages sets them again.
void R_Images_Clear() {
    R_Images_ForgetMissing();
    for (auto it = AllocatedImages.begin(); it != AllocatedImages.end();)
        it = EraseImage(it);
    itAllocatedImages = AllocatedImages.end();
    giTextureBindNum = FIRST_TEXTURE_BIND_NUM;
    R_Dissolve_ForgetImages();
}

void R_DeleteTextures() {
    R_Images_Clear();
    // The numbering starts over after the clear, so an old number left in glState could be taken
    // for a new image.
    UnbindTextures();
}

void R_Images_DeleteLightMaps() {
    // Only the names starting with '$' go; the counter runs on, because the remaining images keep
    // their numbers.
    for (auto it = AllocatedImages.begin(); it != AllocatedImages.end();)
        it = it->second->name[0] == '$' ? EraseImage(it) : std::next(it);
    UnbindTextures();
}

void R_Images_DeleteImage(image_s *image) {
    auto it = AllocatedImages.find(image->name);
    // The pointer is compared as well as the name, so a different image cached under that name is
    // left alone. The image must still be valid memory, since its name is read for the lookup.
    if (it != AllocatedImages.end() && it->second == image)
        EraseImage(it);
}

int RE_RegisterImages_LevelLoadEnd() {
    // Also asked by the zone before the renderer has started: no images, no GL.
    if (AllocatedImages.empty())
        return 0;
    // Narrowed in the same way as levelLastUsed when it was stored, so the two compare equal even
    // for a level number beyond 16 bits.
    int16_t level = int16_t(RE_RegisterMedia_GetLevel());
    bool deleted = false;
    for (auto it = AllocatedImages.begin(); it != AllocatedImages.end();) {
        image_s *image = it->second;
        // Built-in images stay, and so does whatever was asked for during this level; an image
        // last used in level 4 goes when level 5 has loaded.
        if (image->name[0] != '*' && image->levelLastUsed != level) {
            it = EraseImage(it);
            deleted = true;
        } else {
            ++it;
        }
    }
    UnbindTextures();
    // Answers 1 when at least one image was deleted, otherwise 0.
    return deleted;
}

// Starts the shared walk over and answers how many images it will visit if none is added or
// deleted meanwhile.
int R_Images_StartIteration() {
    itAllocatedImages = AllocatedImages.begin();
    return int(AllocatedImages.size());
}

image_s *R_Images_GetNextIteration() {
    if (itAllocatedImages == AllocatedImages.end())
        return nullptr;
    // Steps on before answering, so the caller may delete the image it gets without disturbing the
    // walk.
    return (itAllocatedImages++)->second;
}

float R_SumOfUsedImages(int useFormat) {
    float total = 0;
    for (auto &[key, image] : AllocatedImages) {
        // Counts only images last bound in the frame before the current one.
        if (image->lastBoundFrame != tr.frameCount - 1)
            continue;
        float texels = float(image->width) * image->height;
        // Level 0 alone is counted, in texels or in estimated bytes: a 256 x 256 DXT1 image adds
        // 65536 or about 21845.
        total += useFormat ? texels * EstimatedBytesPerTexel(image->internalFormat) : texels;
    }
    return total;
}

// --- Listings ----------------------------------------------------------------------

void R_ImageList_f() {
    ri.Printf(PRINT_ALL, "\n      -w-- -h-- -fsK- -mm- -if- wrap --name-------\n");
    int texels = 0;
    float bytes = 0;
    int index = 0;
    for (auto &[key, image] : AllocatedImages) {
        // The totals cover level 0 of each image; a full mip chain would add about a third.
        texels += image->width * image->height;
        bytes += image->width * image->height * EstimatedBytesPerTexel(image->internalFormat);
        ri.Printf(PRINT_ALL, "%4i: %4i %4i  %s ", index++, image->width, image->height, image->mipmap ? "yes" : "no ");
        const char *format;
        // Names the formats ChooseInternalFormat can return, along with the component counts 1 and
        // 2; anything else prints as question marks.
        switch (image->internalFormat) {
        case 1:
            format = "I    ";
            break;
        case 2:
            format = "IA   ";
            break;
        case 3:
            format = "RGB  ";
            break;
        case 4:
            format = "RGBA ";
            break;
        case GL_RGB5:
            format = "RGB5 ";
            break;
        case GL_RGB8:
            format = "RGB8 ";
            break;
        case GL_RGBA4:
            format = "RGBA4";
            break;
        case GL_RGBA8:
            format = "RGBA8";
            break;
        case GL_RGB4_S3TC_:
            format = "S3TC ";
            break;
        case GL_DXT1_:
            format = "DXT1 ";
            break;
        case GL_DXT5_:
            format = "DXT5 ";
            break;
        default:
            format = "???? ";
            break;
        }
        ri.Printf(PRINT_ALL, "%s", format);
        switch (image->wrapClampMode) {
        case GL_REPEAT:
            ri.Printf(PRINT_ALL, "rept ");
            break;
        case GL_CLAMP:
            ri.Printf(PRINT_ALL, "clmp ");
            break;
        case GL_CLAMP_TO_EDGE_:
            ri.Printf(PRINT_ALL, "clpE ");
            break;
        default:
            ri.Printf(PRINT_ALL, "%4i ", image->wrapClampMode);
            break;
        }
        ri.Printf(PRINT_ALL, "%s\n", image->name);
    }
    ri.Printf(PRINT_ALL, " ---------\n");
    ri.Printf(PRINT_ALL, "      -w-- -h-- -mm- -if- wrap --name-------\n");
    ri.Printf(PRINT_ALL, " %i total texels (not including mipmaps)\n", texels);
    ri.Printf(PRINT_ALL, " %.2fMB total texture mem (not including mipmaps)\n", bytes / 1048576.0f);
    ri.Printf(PRINT_ALL, " %i total images\n\n", index);
}

void RE_RegisterImages_Info_f() {
    int count = 0;
    int texels = 0;
    for (auto &[key, image] : AllocatedImages) {
        ri.Printf(PRINT_ALL, "%d: (%4dx%4dy) \"%s\"", count, image->width, image->height, image->name);
        // The level printed here can be held against the one in the last line: unless its name
        // starts with '*', an image with another value goes at the next
        // RE_RegisterImages_LevelLoadEnd.
        ri.Printf(PRINT_ALL, ", levused %d", image->levelLastUsed);
        ri.Printf(PRINT_ALL, "\n");
        texels += image->width * image->height;
        count++;
    }
    ri.Printf(PRINT_ALL, "%d Images. %d (%.2fMB) texels total, (not including mipmaps)\n", count, texels,
              texels / 1048576.0f);
    ri.Printf(PRINT_DEVELOPER, "RE_RegisterMedia_GetLevel(): %d", RE_RegisterMedia_GetLevel());
}
