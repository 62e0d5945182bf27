// Placeholder until the client lands: these entry points do nothing but
// report their calls to the observer.
#include "client/cl_placeholder.h"

void (*cl_placeholderObserver)(const char *call, const char *argument);

static void CL_PlaceholderReport(const char *call, const char *argument) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, argument);
}

void CL_Shutdown() { CL_PlaceholderReport("CL_Shutdown", ""); }
void CL_Disconnect() { CL_PlaceholderReport("CL_Disconnect", ""); }
void CL_FlushMemory() { CL_PlaceholderReport("CL_FlushMemory", ""); }
void CL_ConsolePrint(const char *text) { CL_PlaceholderReport("CL_ConsolePrint", text); }
void SCR_UnprecacheScreenshot() { CL_PlaceholderReport("SCR_UnprecacheScreenshot", ""); }
