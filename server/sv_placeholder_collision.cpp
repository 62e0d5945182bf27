// Placeholder until the save-game file lands: chunks are neither written nor
// read unless a test has put a probe in place.
#include "server/server.h"
#include "server/sv_placeholder_collision.h"

int (*sv_placeholderSGAppend)(unsigned chunkId, const void *data, int length);
int (*sv_placeholderSGRead)(unsigned chunkId, void *buffer, int length, void **allocated);

int SG_Append(unsigned chunkId, const void *data, int length) {
    return sv_placeholderSGAppend ? sv_placeholderSGAppend(chunkId, data, length) : 1;
}

int SG_Read(unsigned chunkId, void *buffer, int length, void **allocated) {
    return sv_placeholderSGRead ? sv_placeholderSGRead(chunkId, buffer, length, allocated) : 0;
}
