// The file system: the search path over game directories and zip packs, the
// open-file slots and file I/O, and the listings and file commands (files.cpp).
#pragma once

#include "common/y_shared.h"

typedef int fileHandle_t;  // 1 to 63 names an open slot; 0 is never valid

enum fsMode_t { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 };

fileHandle_t FS_FOpenFileWrite(const char *filename);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_ForceFlush(fileHandle_t f);
void FS_FCloseFile(fileHandle_t f);

int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *), int ignored);
