// Placeholder until the screen lands: a screen update draws one frame of the
// client game while a level is loading or running (the renderer's frame
// around it) and nothing else; the 2-D text calls draw nothing; the
// screenshot is one black 512 x 512 picture.
#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"

void SCR_Init() {}

void SCR_UpdateScreen() {
    re.BeginFrame(STEREO_CENTER);
    if (cls.state >= CONN_LOADING && cls.state <= CONN_ACTIVE)
        CL_CGameRendering(0);
    re.EndFrame(nullptr, nullptr);
}

void SCR_DebugGraph(float, int) {}
void SCR_DrawSmallChar(int, int, int) {}
void SCR_DrawSmallStringExt(int, int, const char *, const float *, int, int) {}
void SCR_DrawBigString(int, int, const char *, float, int) {}

byte *SCR_GetScreenshot(int *taken) {
    static byte picture[512 * 512 * 4];
    if (taken)
        *taken = 0;
    return picture;
}

void SCR_UnprecacheScreenshot() {
    if (cl_placeholderObserver)
        cl_placeholderObserver("SCR_UnprecacheScreenshot", "");
}
