// Placeholder until the file system lands: nothing can be opened for writing.
#include "common/files.h"

fileHandle_t FS_FOpenFileWrite(const char *) { return 0; }
int FS_Write(const void *, int, fileHandle_t) { return 0; }
void FS_ForceFlush(fileHandle_t) {}
void FS_FCloseFile(fileHandle_t) {}
