// Placeholder until the save-game code lands: nothing is saved, read or
// deleted, the module may always save, and every call that names a save is
// reported to the observer with that name ("" when it has none).
#include "server/server.h"

void (*sv_placeholderObserver)(const char *call, const char *argument);

SavedGameJustLoaded_e eSavedGameJustLoaded;
int qbLoadTransition;

static void SG_PlaceholderReport(const char *call, const char *argument) {
    if (sv_placeholderObserver)
        sv_placeholderObserver(call, argument);
}

void SG_Shutdown() { SG_PlaceholderReport("SG_Shutdown", ""); }

int SG_WipeSavegame(const char *name) {
    SG_PlaceholderReport("SG_WipeSavegame", name);
    return 0;
}

int SG_WriteSavegame(const char *name, int) {
    SG_PlaceholderReport("SG_WriteSavegame", name);
    return 0;
}

void SG_TestSave() {}
int SG_GameAllowedToSaveHere(int) { return 1; }
int SG_ReadOptional(unsigned, void *, int, void **) { return 0; }
