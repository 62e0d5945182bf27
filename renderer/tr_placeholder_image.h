// Stands in for the image manager's header (tr_image.h) until it lands: the
// image record and the calls the renderer's start-up, frame and back end make.
#pragma once

#include <cstdint>

#include "common/y_shared.h"

// One texture; a zero-filled zone block (tag IMAGE_T) owned by the cache.
struct image_s {
    char name[MAX_QPATH];  // the normalised name, the cache key
    int lastBoundFrame;    // frame counter at the last bind that changed the bound texture
    uint16_t width, height;  // as uploaded, after picmip and the maximum-size reduction
    uint32_t textureNumber;
    int internalFormat;
    int wrapClampMode;  // GL_REPEAT, GL_CLAMP or GL_CLAMP_TO_EDGE, for S and T
    byte mipmap;
    byte allowPicmip;
    int16_t levelLastUsed;  // media level on which the image was last created or found
};

image_s *R_FindImageFile(const char *name, int mipmap, int allowPicmip, int allowCompression, int glWrapClampMode);
image_s *R_CreateImage(const char *name, const byte *pic, int width, int height, int format, int mipmap,
                       int allowPicmip, int allowCompression, int glWrapClampMode);
void R_InitImages();
void R_DeleteTextures();
int R_Images_StartIteration();
image_s *R_Images_GetNextIteration();
float R_SumOfUsedImages(int useFormat);
void GL_TextureMode(const char *string);
void R_SetColorMappings();
void R_InitFogTable();
void R_ImageList_f();
void RE_RegisterImages_Info_f();
void R_ImageLoader_Init();
void R_LoadImage(const char *name, byte **pic, int *width, int *height);
void LoadJPGFromBuffer(const byte *data, int length, byte **pic, int *width, int *height);
void R_NoiseInit();
