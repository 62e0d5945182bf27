// Placeholder until the file system lands: nothing can be opened for writing,
// whole files are read from the working directory, and no names complete.
#include <cstdio>

#include "common/files.h"
#include "common/zone.h"

fileHandle_t FS_FOpenFileWrite(const char *) { return 0; }
int FS_Write(const void *, int, fileHandle_t) { return 0; }
void FS_ForceFlush(fileHandle_t) {}
void FS_FCloseFile(fileHandle_t) {}

int FS_ReadFile(const char *qpath, void **buffer) {
    if (buffer)
        *buffer = nullptr;
    FILE *f = fopen(qpath, "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (length < 0 || length > 0x7ffffffe) {
        fclose(f);
        return -1;
    }
    if (buffer) {
        char *data = static_cast<char *>(Z_Malloc(static_cast<int>(length) + 1, TAG_FILESYS));
        length = static_cast<long>(fread(data, 1, static_cast<size_t>(length), f));
        data[length] = 0;
        *buffer = data;
    }
    fclose(f);
    return static_cast<int>(length);
}

void FS_FreeFile(void *buffer) { Z_Free(buffer); }

void FS_FilenameCompletion(const char *, const char *, bool, void (*)(const char *), int) {}
