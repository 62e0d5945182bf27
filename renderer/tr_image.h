// Images: the texture cache and its built-in images, the light and fog tables,
// the upload path (tr_image.cpp), and the picture-file loaders that turn TGA,
// JPEG and PNG files into RGBA blocks (tr_image_load.cpp and the codec files).
#pragma once

#include <cstdint>

#include "common/y_shared.h"

// One texture; a zero-filled zone block (tag IMAGE_T) owned by the cache.
struct image_s {
    char name[MAX_QPATH];    // the normalised name, the cache key
    int lastBoundFrame;      // frame counter at the last bind that changed the bound texture
    uint16_t width, height;  // as uploaded, after picmip and the maximum-size reduction
    uint32_t textureNumber;
    int internalFormat;
    int wrapClampMode;  // GL_REPEAT, GL_CLAMP or GL_CLAMP_TO_EDGE, for S and T
    byte mipmap;
    byte allowPicmip;
    int16_t levelLastUsed;  // media level on which the image was last created or found
};

// --- The cache -------------------------------------------------------------------
// The cached image, or a new one from its picture file; null for a null name, a
// picture that no loader can read or one whose sides are not powers of two
// (callers fall back to the default image).
image_s *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int allowCompression, int glWrapClampMode);
// Uploads the caller's RGBA pixels (4 bytes each, top row first; `format` is
// GL_RGBA) under `name`; the caller keeps `pic`, which is never written. A
// name already cached returns that image; sides that are not powers of two
// give a warning and null.
image_s *R_CreateImage(const char *name, const byte *pic, int width, int height, int format, int mipmap,
                       int allowPicmip, int allowCompression, int glWrapClampMode);
// Case-insensitive 10-bit hash of a name up to its first '.', '\' counted as
// '/'; the shader registry shares it.
int generateHashValue(const char *name);

// The light tables and the built-in images; nothing while no window is open.
void R_InitImages();
void R_DeleteTextures();
void R_Images_Clear();
// Forgets which pictures were found missing, so that the next look-up of each
// tries the file system again.
void R_Images_ForgetMissing();
void R_Images_DeleteLightMaps();
void R_Images_DeleteImage(image_s *image);
// True when it deleted at least one image not used on the current media level.
int RE_RegisterImages_LevelLoadEnd();
// The back end's walk over the cache; deleting an image moves the walk past it.
int R_Images_StartIteration();
image_s *R_Images_GetNextIteration();
float R_SumOfUsedImages(int useFormat);

void GL_TextureMode(const char *string);
void R_SetColorMappings();
void R_GammaCorrect(byte *buffer, int bufSize);
void R_InitFogTable();
float R_FogFactor(float s, float t);

// Console commands "imagelist" and "imagecacheinfo".
void R_ImageList_f();
void RE_RegisterImages_Info_f();

// --- Picture files -----------------------------------------------------------------
// A loader sets *pic to a zone block of width x height x 4 RGBA bytes, top row
// first, that the caller frees with Z_Free; it stays null when the file is
// missing or unreadable.
using imageLoader_t = void (*)(const char *name, byte **pic, int *width, int *height);

constexpr int MAX_IMAGE_LOADERS = 10;
// The largest picture any loader hands out: 8192 x 8192 pixels.
constexpr int MAX_IMAGE_PIXELS = 8192 * 8192;

void R_ImageLoader_Init();
// The extension text is kept by reference.
bool R_ImageLoader_Add(const char *extension, imageLoader_t loader);
// Tries the loader of the name's extension, then the others with their own
// extension on the stem, in registration order (jpg, png, tga).
void R_LoadImage(const char *name, byte **pic, int *width, int *height);

void LoadTGA(const char *name, byte **pic, int *width, int *height);
void LoadJPG(const char *name, byte **pic, int *width, int *height);
void LoadPNG(const char *name, byte **pic, int *width, int *height);
// Decodes a JPEG held by the caller (the save-game picture); frees nothing of it.
void LoadJPGFromBuffer(const byte *data, int length, byte **pic, int *width, int *height);
