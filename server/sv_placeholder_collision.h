// Probes of the save-game placeholder that the collision model's portal
// chunk uses: a test sets them to see or script the chunks. Goes with
// sv_placeholder_collision.cpp.
#pragma once

extern int (*sv_placeholderSGAppend)(unsigned chunkId, const void *data, int length);
extern int (*sv_placeholderSGRead)(unsigned chunkId, void *buffer, int length, void **allocated);
