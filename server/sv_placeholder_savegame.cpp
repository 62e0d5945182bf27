// Placeholder until the save-game code lands: nothing is saved, read or
// deleted, the module may always save, every call that names a save is
// reported to the observer with that name ("" when it has none), and chunks
// are neither written nor read unless a test has put a probe in place.
#include "server/sv_placeholder_savegame.h"
#include "server/server.h"

void (*sv_placeholderObserver)(const char *call, const char *argument);
int (*sv_placeholderSGAppend)(unsigned chunkId, const void *data, int length);
int (*sv_placeholderSGRead)(unsigned chunkId, void *buffer, int length, void **allocated);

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

int SG_Append(unsigned chunkId, const void *data, int length) {
    return sv_placeholderSGAppend ? sv_placeholderSGAppend(chunkId, data, length) : 1;
}

int SG_Read(unsigned chunkId, void *buffer, int length, void **allocated) {
    return sv_placeholderSGRead ? sv_placeholderSGRead(chunkId, buffer, length, allocated) : 0;
}

int SG_ReadOptional(unsigned, void *, int, void **) { return 0; }
