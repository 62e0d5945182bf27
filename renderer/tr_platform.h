// What the renderer shares with the platform's GL window code: the GL
// configuration and state cache it fills and zeroes, the import table it
// calls through, the video mode query and the GLimp_ entry points the
// renderer calls (platform/amigaos/aros_glimp.cpp).
#pragma once

#include "renderer/tr_public.h"

constexpr int MAX_TEXTURE_UNITS = 4;  // units GL_SelectTexture accepts, each with a bind-cache entry

// The GL state the back end last set; zeroed whole by GLimp_Shutdown.
struct glstate_t {
    int currenttextures[MAX_TEXTURE_UNITS];
    int currenttmu;
    int finishCalled;
    int texEnv[MAX_TEXTURE_UNITS];
    int faceCulling;  // cullType_t, or -1 to force the next call through
    unsigned glStateBits;
    int clientTmu;  // the unit client-side texture coordinate calls address
    // Client arrays and the GL_TEXTURE_2D enables of units 1 and up: what the
    // next draw needs (`*Wanted`, set by the stages) and what GL holds
    // (`*Set`); GL_ApplyArrays sends the difference just before a draw.
    unsigned arraysWanted, arraysSet;  // bit 0: colours; bit 1 + N: unit N's texture coordinates
    unsigned unitsWanted, unitsSet;    // bit N: GL_TEXTURE_2D on unit N (N >= 1)
    const void *colorsWanted, *colorsSet;
    const void *texCoordsWanted[MAX_TEXTURE_UNITS], *texCoordsSet[MAX_TEXTURE_UNITS];
    const void *vertexes;  // the vertex array's pointer (the array is always on)
};
extern glstate_t glState;

extern glconfig_t glConfig;
extern rendererImports_t ri;
extern bool g_bDynamicGlowSupported;

// Width and height of a video mode (-1: r_customwidth by r_customheight,
// 0 to 12: the mode table); 0 and nothing written for any other mode.
int R_GetModeInfo(int *width, int *height, int mode);

// Opens the window and context and fills glConfig; returns only on success.
void GLimp_Init();
void GLimp_Shutdown();
void GLimp_EndFrame();
void GLimp_SetGamma(unsigned char red[256], unsigned char green[256], unsigned char blue[256]);
void GLimp_Minimize();
void GLimp_LogComment(const char *comment);
