// Placeholder until the cinematics land: no cinematic ever plays, so every
// handle is -1 and every query answers "not running". Closing and stopping
// are reported to the observer.
#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"

void CIN_CloseAllVideos() {
    if (cl_placeholderObserver)
        cl_placeholderObserver("CIN_CloseAllVideos", "");
}

void SCR_StopCinematic(int) {
    if (cl_placeholderObserver)
        cl_placeholderObserver("SCR_StopCinematic", "");
}
int CL_IsRunningInGameCinematic() { return 0; }
int CL_CheckPendingCinematic() { return 0; }
void SCR_RunCinematic() {}
void CL_PlayCinematic_f() {}
void CL_PlayInGameCinematic_f() {}
void CL_CompleteCinematic(char *, int) {}
int CIN_PlayCinematic(const char *, int, int, int, int, int, const char *) { return -1; }
int CIN_StopCinematic(int) { return 0; }
int CIN_RunCinematic(int) { return 0; }
void CIN_DrawCinematic(int) {}
void CIN_SetExtents(int, int, int, int, int) {}
