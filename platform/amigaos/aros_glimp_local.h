// Steps of the GL start-up that tests run on their own (aros_glimp.cpp).
#pragma once

#include "renderer/tr_gl.h"

// True when `name` is one whole word of the blank-separated list, ignoring
// case; a name without the "GL_" prefix stands for the one with it.
bool GLW_ExtensionListed(const char *list, const char *name);
// True when `name` occurs anywhere in glConfig's extension string, ignoring case.
bool GL_CheckForExtension(const char *name);
// Decides which extensions the renderer uses from glConfig's extension
// string ("r_allowExtensions" 0: none), fetching their entry points through
// getProc, and sets g_bDynamicGlowSupported; prints the decisions.
void GLW_InitExtensions(yglGetProc_t getProc);
