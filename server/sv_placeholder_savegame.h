// Probes of the save-game placeholder: a test sets them to see the calls that
// name a save and to see or script the chunks. Goes with
// sv_placeholder_savegame.cpp; besides it only tests include it.
#pragma once

// Every call that names a save, with the call's name and that name ("" when
// it has none). Null: no report.
extern void (*sv_placeholderObserver)(const char *call, const char *argument);
// The chunk calls (the collision model's portal chunk makes them). Null: an
// append succeeds and writes nothing, a read finds no chunk.
extern int (*sv_placeholderSGAppend)(unsigned chunkId, const void *data, int length);
extern int (*sv_placeholderSGRead)(unsigned chunkId, void *buffer, int length, void **allocated);
