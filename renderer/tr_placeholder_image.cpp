// Placeholder until the image manager lands (tr_image.cpp): two built-in
// pictures, "*default" and "*white", uploaded without mipmaps, no picture
// files, no filtering modes and the plain colour mapping (no overbright).
#include <cstring>

#include "renderer/tr_local.h"

static image_t placeholderImages[2];

static void UploadFilled(image_t *image, const char *name, int side, int textureNumber, bool border) {
    static byte pixels[16 * 16 * 4];
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            const bool edge = border && (x == 0 || y == 0 || x == side - 1 || y == side - 1);
            // Sets all four channels alike, alpha included. For "*default" (side 16, border) the
            // outer ring is 255 and the inside 32; "*white" is 255 throughout. The buffer holds at
            // most 16 by 16 pixels.
            memset(pixels + (y * side + x) * 4, border && !edge ? 32 : 255, 4);
        }
    }
    memset(image, 0, sizeof(*image));
    Y_strncpyz(image->name, name, sizeof(image->name));
    image->width = image->height = static_cast<uint16_t>(side);
    image->textureNumber = static_cast<uint32_t>(textureNumber);
    image->wrapClampMode = GL_REPEAT;
    if (!ygl.TexImage2D)  // the server's map spawn runs this without a GL context
        return;
    GL_Bind(image);
    ygl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, so the texture
    // would be incomplete without this.
    ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void R_InitImages() {
    R_SetColorMappings();
    UploadFilled(&placeholderImages[0], "*default", 16, 2048, true);
    UploadFilled(&placeholderImages[1], "*white", 8, 2049, false);
    tr.defaultImage = &placeholderImages[0];
    tr.whiteImage = &placeholderImages[1];
}

void R_DeleteTextures() {
    for (image_t &image : placeholderImages) {
        if (image.textureNumber)
            ygl.DeleteTextures(1, &image.textureNumber);
        image.textureNumber = 0;
    }
    // The next R_InitImages reuses 2048 and 2049; a stale cache entry would make GL_Bind skip the
    // real bind.
    memset(glState.currenttextures, 0, sizeof(glState.currenttextures));
}

void R_SetColorMappings() {
    tr.overbrightBits = 0;
    tr.identityLight = 1.0f;
    tr.identityLightByte = 255;
}

image_t *R_FindImageFile(const char *, int, int, int, int) { return nullptr; }
image_t *R_CreateImage(const char *, const byte *, int, int, int, int, int, int, int) { return nullptr; }
int R_Images_StartIteration() { return 0; }
image_t *R_Images_GetNextIteration() { return nullptr; }
float R_SumOfUsedImages(int) { return 0; }
void GL_TextureMode(const char *) {}
void R_InitFogTable() {}
void R_ImageList_f() {}
void RE_RegisterImages_Info_f() {}
void R_ImageLoader_Init() {}
// The sizes stay unwritten, so callers must test *pic first.
void R_LoadImage(const char *, byte **pic, int *, int *) { *pic = nullptr; }
void LoadJPGFromBuffer(const byte *, int, byte **pic, int *, int *) { *pic = nullptr; }
