// Placeholder until the cinematics land: no cinematic ever plays, so every
// query answers "not running"; a start answers the handle a test sets (-1 at
// first). Closing, stopping, starting, running, uploading and drawing are
// reported to the observer.
#include "client/cl_local.h"
#include "client/cl_placeholder_probe.h"
#include "common/y_shared.h"

void (*cl_placeholderObserver)(const char *call, const char *argument);
int cl_placeholderCinematicHandle = -1;

static void CIN_PlaceholderReport(const char *call, const char *argument) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, argument);
}

void CIN_CloseAllVideos() { CIN_PlaceholderReport("CIN_CloseAllVideos", ""); }
void SCR_StopCinematic(int) { CIN_PlaceholderReport("SCR_StopCinematic", ""); }
int CL_IsRunningInGameCinematic() { return 0; }
int CL_InGameCinematicOnStandBy() { return 0; }
void SCR_DrawCinematic() { CIN_PlaceholderReport("SCR_DrawCinematic", ""); }
int CL_CheckPendingCinematic() { return 0; }
void SCR_RunCinematic() {}
void CL_PlayCinematic_f() {}
void CL_PlayInGameCinematic_f() {}
void CL_CompleteCinematic(char *, int) {}
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *) {
    CIN_PlaceholderReport("CIN_PlayCinematic", va("%s %i %i %i %i %i", name, x, y, w, h, flags));
    return cl_placeholderCinematicHandle;
}

int CIN_RunCinematic(int handle) {
    CIN_PlaceholderReport("CIN_RunCinematic", va("%i", handle));
    return 0;
}

void CIN_UploadCinematic(int handle) { CIN_PlaceholderReport("CIN_UploadCinematic", va("%i", handle)); }
int CIN_StopCinematic(int) { return 0; }
void CIN_DrawCinematic(int) {}
void CIN_SetExtents(int, int, int, int, int) {}
