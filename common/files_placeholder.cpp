// Placeholder until the file system lands: files are read and written in the
// working directory, without search path or packs, and no names complete.
#include <cstdio>

#include "common/files.h"
#include "common/zone.h"

// Hands out small integer handles for files being written and reads whole files into memory
// blocks. A handle is an index into placeholderFiles, filled by FS_FOpenFileWrite and emptied by
// FS_FCloseFile; the write calls look it up through FS_PlaceholderFile. FS_ReadFile uses no
// handle, and its block goes back through FS_FreeFile.
constexpr int MAX_PLACEHOLDER_FILES = 64;  // slot 0 is never used

static FILE *placeholderFiles[MAX_PLACEHOLDER_FILES];

static FILE *FS_PlaceholderFile(fileHandle_t f) {
    return f > 0 && f < MAX_PLACEHOLDER_FILES ? placeholderFiles[f] : nullptr;
}

fileHandle_t FS_FOpenFileWrite(const char *filename) {
    for (int f = 1; f < MAX_PLACEHOLDER_FILES; f++) {
        if (placeholderFiles[f])
            continue;
        placeholderFiles[f] = fopen(filename, "wb");
        // A failed open stores null, so the slot stays free for the next call.
        return placeholderFiles[f] ? f : 0;
    }
    return 0;
}

int FS_Write(const void *buffer, int len, fileHandle_t f) {
    FILE *file = FS_PlaceholderFile(f);
    return file ? static_cast<int>(fwrite(buffer, 1, len, file)) : 0;
}

void FS_ForceFlush(fileHandle_t f) {
    if (FILE *file = FS_PlaceholderFile(f))
        setvbuf(file, nullptr, _IONBF, 0);
}

void FS_FCloseFile(fileHandle_t f) {
    if (FILE *file = FS_PlaceholderFile(f)) {
        fclose(file);
        placeholderFiles[f] = nullptr;
    }
}

int FS_ReadFile(const char *qpath, void **buffer) {
    if (buffer)
        *buffer = nullptr;
    FILE *f = fopen(qpath, "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    // The upper limit leaves room for the added zero: 0x7ffffffe + 1 still fits an int.
    if (length < 0 || length > 0x7ffffffe) {
        fclose(f);
        return -1;
    }
    if (buffer) {
        char *data = static_cast<char *>(Z_Malloc(static_cast<int>(length) + 1, TAG_FILESYS));
        // The count really read replaces the measured length, so the zero follows the last byte
        // read.
        length = static_cast<long>(fread(data, 1, static_cast<size_t>(length), f));
        data[length] = 0;
        *buffer = data;
    }
    fclose(f);
    return static_cast<int>(length);
}

void FS_FreeFile(void *buffer) { Z_Free(buffer); }

void FS_FilenameCompletion(const char *, const char *, bool, void (*)(const char *), int) {}
