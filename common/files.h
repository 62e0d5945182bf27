// The file system: the search path over game directories and zip packs
// (files_pack.cpp), the open-file slots and file I/O (files.cpp), and the
// listings and file commands (files_list.cpp).
#pragma once

#include "common/y_shared.h"

typedef int fileHandle_t;  // 1 to 63 names an open slot; 0 is no file

constexpr int MAX_FILE_HANDLES = 64;
constexpr int MAX_ZPATH = 256;  // the name a slot keeps for reports
constexpr int MAX_PACKS_IN_DIR = 1024;
constexpr int MAX_MOD_DESCRIPTION = 48;
constexpr const char *BASEGAME = "base";

enum fsMode_t { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 };

// Origins of FS_Seek, in this engine's numbering.
enum fsOrigin_t { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 };

// --- Search path ------------------------------------------------------------
void FS_InitFilesystem();
void FS_Startup(const char *gameName);
void FS_Restart();
void FS_Shutdown();
int FS_ConditionalRestart();
const char *FS_GetCurrentGameDir(bool emptybase);
int FS_Initialized();
// Raised whenever the search path is rebuilt or the engine writes, moves or
// copies a file: what was missing before may be found after a change.
int FS_ChangeCount();

// --- Opening and closing ----------------------------------------------------
int FS_FOpenFileRead(const char *qpath, fileHandle_t *file, int uniqueFILE);
// Every write is refused for ".so" and ".pk3" names and for paths that climb
// out of the tree; safe is kept for the import tables that pass it.
fileHandle_t FS_FOpenFileWrite(const char *qpath, int safe = 1);
fileHandle_t FS_FOpenFileAppend(const char *qpath);
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode);
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp);
fileHandle_t FS_SV_FOpenFileWrite(const char *filename);
void FS_FCloseFile(fileHandle_t f);
// Closes a file written whole after flushing it and syncing it to the disk,
// so that a name moved onto it never stands on missing data; false when any
// write, the flush, the sync or the close failed. The handle is gone either way.
bool FS_FinishFile(fileHandle_t f);
// A file written whole under temp takes the place of target: finished as
// above, then moved over it in one step. On any failure temp is removed and
// target stays as it was.
bool FS_CommitFile(fileHandle_t f, const char *temp, const char *target);

// --- Reading and writing ----------------------------------------------------
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) Y_PRINTF(2, 3);
int FS_Seek(fileHandle_t f, long offset, int origin);
int FS_FTell(fileHandle_t f);
void FS_Flush(fileHandle_t f);
void FS_ForceFlush(fileHandle_t f);
int FS_filelength(fileHandle_t f);

// --- Whole files ------------------------------------------------------------
int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
int FS_WriteFile(const char *qpath, const void *buffer, int size);

// --- Files under the home path ----------------------------------------------
int FS_DeleteUserGenFile(const char *name);
int FS_HomeRemove(const char *name);
bool FS_MoveUserGenFile(const char *from, const char *to);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to, int safe);
int FS_CopyFile(const char *fromOSPath, const char *toOSPath, int quiet);
int FS_Remove(const char *osPath);
int FS_Rmdir(const char *osPath, int recursive);
int FS_HomeRmdir(const char *name, int recursive);

// --- Queries and path helpers -----------------------------------------------
int FS_FileIsInPAK(const char *qpath);
int FS_FileExists(const char *name);
int FS_SV_FileExists(const char *name);
int FS_FileInPathExists(const char *osPath);
int FS_FilenameCompare(const char *a, const char *b);
int FS_PathCmp(const char *a, const char *b);
// Four rotating buffers: the last four results stay valid. A path that does
// not fit is refused with a warning and given as "", which names no file.
const char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);
const char *FS_BuildOSPath(const char *qpath);
int FS_CreatePath(const char *osPath);
void FS_ReplaceSeparators(char *path);
void FS_ConvertPath(char *path);
int FS_CheckDirTraversal(const char *path);
int FS_IsExt(const char *name, const char *ext, int len);
int FS_IsDemoExt(const char *name, int len);
int FS_FileCacheable(const char *name);

// --- Listings ---------------------------------------------------------------
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles);
char **FS_ListFiles(const char *path, const char *extension, int *numfiles);
void FS_FreeFileList(char **list);
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
void FS_SortFileList(char **list, int count);
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *),
                           int ignored);
