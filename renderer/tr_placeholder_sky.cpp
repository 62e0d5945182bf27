// Placeholder until the sky lands (tr_sky.cpp): the cloud layer's texture
// coordinates are not prepared and a sky batch draws nothing.
#include "renderer/tr_local.h"

void R_InitSkyTexCoords(float) {}

void RB_StageIteratorSky() {}
