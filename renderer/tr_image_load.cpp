// The picture-file loader registry (imageLoaders: extension and loader) and
// R_LoadImage, which tries the requested extension first and then every other
// loader on the same stem, so a shader naming a .tga still finds a .jpg.
#include "common/common.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

namespace {

// Maps a picture name to the decoder for its extension, with other file types as fallback.
// R_ImageLoader_Init must fill the table before R_LoadImage runs, since an empty one finds
// nothing. Only the first numImageLoaders entries are live, and their order is the fallback order.
struct imageExtToLoaderMap_t {
    const char *extension;
    imageLoader_t loader;
};

imageExtToLoaderMap_t imageLoaders[MAX_IMAGE_LOADERS];
int numImageLoaders;

const imageExtToLoaderMap_t *FindImageLoader(const char *extension) {
    for (int i = 0; i < numImageLoaders; i++)
        if (!Y_stricmp(extension, imageLoaders[i].extension))
            return &imageLoaders[i];
    return nullptr;
}

}  // namespace

bool R_ImageLoader_Add(const char *extension, imageLoader_t loader) {
    if (numImageLoaders >= MAX_IMAGE_LOADERS) {
        ri.Printf(PRINT_DEVELOPER, "R_AddImageLoader: Cannot add any more image loaders (maximum %d).\n",
                  MAX_IMAGE_LOADERS);
        return false;
    }
    // Extensions compare without regard to case, so "JPG" after "jpg" is refused and the first
    // loader stays.
    if (FindImageLoader(extension)) {
        ri.Printf(PRINT_DEVELOPER, "R_AddImageLoader: Image loader already exists for extension \"%s\".\n", extension);
        return false;
    }
    imageLoaders[numImageLoaders++] = {extension, loader};
    return true;
}

void R_ImageLoader_Init() {
    // Resetting the count lets a repeated call rebuild the table instead of having each entry
    // refused as a duplicate.
    numImageLoaders = 0;
    R_ImageLoader_Add("jpg", LoadJPG);
    R_ImageLoader_Add("png", LoadPNG);
    R_ImageLoader_Add("tga", LoadTGA);
}

void R_LoadImage(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    *width = 0;
    *height = 0;

    // For "a/wall.tga" LoadTGA runs first, then "a/wall.jpg" and "a/wall.png"; an unknown
    // extension gives null here, so the loop below skips no loader.
    const imageExtToLoaderMap_t *tried = FindImageLoader(COM_GetExtension(name));
    if (tried) {
        tried->loader(name, pic, width, height);
        if (*pic)
            return;
    }

    char stem[MAX_QPATH];
    COM_StripExtension(name, stem, sizeof(stem));
    for (int i = 0; i < numImageLoaders && !*pic; i++) {
        if (&imageLoaders[i] == tried)
            continue;
        imageLoaders[i].loader(va("%s.%s", stem, imageLoaders[i].extension), pic, width, height);
    }
}
