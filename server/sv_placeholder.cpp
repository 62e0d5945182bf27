// Placeholder until the server lands: these entry points do nothing but
// report their calls to the observer.
#include "server/server.h"

void (*sv_placeholderObserver)(const char *call, const char *argument);

static void SV_PlaceholderReport(const char *call, const char *argument) {
    if (sv_placeholderObserver)
        sv_placeholderObserver(call, argument);
}

void SV_Shutdown(const char *finalmsg) { SV_PlaceholderReport("SV_Shutdown", finalmsg); }
void SG_Shutdown() { SV_PlaceholderReport("SG_Shutdown", ""); }
int SG_WipeSavegame(const char *name) {
    SV_PlaceholderReport("SG_WipeSavegame", name);
    return 0;
}
