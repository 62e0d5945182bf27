// Placeholder until the renderer core lands (tr_init.cpp, tr_backend.cpp and
// the platform's GL window code): the records the image manager reads, its
// settings (created by whoever starts the images), the texture bind cache and
// unit selection, an error check that reports nothing and no gamma ramps.
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

rendererImports_t ri;
trGlobals_t tr;
glconfig_t glConfig;
glstate_t glState;

cvar_t *r_picmip;
cvar_t *r_texturebits;
cvar_t *r_texturebitslm;
cvar_t *r_simpleMipMaps;
cvar_t *r_colorMipLevels;
cvar_t *r_ext_texture_filter_anisotropic;
cvar_t *r_intensity;
cvar_t *r_gamma;
cvar_t *r_overBrightBits;
cvar_t *r_DynamicGlowWidth;
cvar_t *r_DynamicGlowHeight;

void GL_Bind(image_t *image) {
    if (!image)
        image = tr.defaultImage;
    int texture = int(image->textureNumber);
    if (glState.currenttextures[glState.currenttmu] != texture) {
        glState.currenttextures[glState.currenttmu] = texture;
        image->lastBoundFrame = tr.frameCount;
        ygl.BindTexture(GL_TEXTURE_2D, texture);
    }
}

void GL_SelectTexture(int unit) {
    if (unit == glState.currenttmu)
        return;
    ygl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    ygl.ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glState.currenttmu = unit;
}

void GL_CheckErrors() {}

void GLimp_SetGamma(unsigned char *, unsigned char *, unsigned char *) {}
