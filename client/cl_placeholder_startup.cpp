// Placeholder until the client lands: start-up, the frame, the bindings of
// the written configuration and the cinematics do nothing but report their
// calls to the observer (the frame with its milliseconds and fraction).
#include "client/cl_placeholder.h"
#include "common/y_shared.h"

static void CL_PlaceholderStartup(const char *call, const char *argument) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, argument);
}

void CL_InitKeyCommands() { CL_PlaceholderStartup("CL_InitKeyCommands", ""); }
void CL_Init() { CL_PlaceholderStartup("CL_Init", ""); }
void CL_Frame(int msec, float fraction) { CL_PlaceholderStartup("CL_Frame", va("%i %g", msec, fraction)); }
void Key_WriteBindings(fileHandle_t) { CL_PlaceholderStartup("Key_WriteBindings", ""); }
void CIN_CloseAllVideos() { CL_PlaceholderStartup("CIN_CloseAllVideos", ""); }

int cl_placeholderCinematicHandle = -1;

int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags, const char *) {
    CL_PlaceholderStartup("CIN_PlayCinematic", va("%s %i %i %i %i %i", name, x, y, w, h, flags));
    return cl_placeholderCinematicHandle;
}
int CIN_RunCinematic(int handle) {
    CL_PlaceholderStartup("CIN_RunCinematic", va("%i", handle));
    return 0;
}
void CIN_UploadCinematic(int handle) { CL_PlaceholderStartup("CIN_UploadCinematic", va("%i", handle)); }
