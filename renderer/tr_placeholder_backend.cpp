// Placeholder until the draw-surface rendering lands (in tr_backend.cpp): a
// draw-surfaces command draws nothing.
#include "renderer/tr_local.h"

void RB_DrawSurfs(const drawSurfsCommand_t *) {}
void RB_RenderDrawSurfList(drawSurf_t *, int) {}

// Set while the glow pass draws the list a second time.
bool g_bRenderGlowingObjects;
