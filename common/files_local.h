// The file system's own records, shared by its three files and no one else:
// the search path with its packs, the open-file slots and the path variables.
#pragma once

#include <cstdio>

#include <minizip/unzip.h>

#include "common/cvar.h"
#include "common/files.h"

// One zip member, lower-cased name in the entry block of its pack.
struct packEntry_s {
    char *name;
    unsigned long offset;  // unzGetOffset position of the member
    int length;            // uncompressed bytes; members of 2 GB or more are left out
    int readable;          // stored or deflated and not encrypted; others open as missing
    packEntry_s *next;     // next entry in the same hash bucket
};

struct pack_s {
    char directoryPath[MAX_OSPATH];
    char packPath[MAX_OSPATH];
    char baseName[MAX_OSPATH];
    char game[MAX_OSPATH];
    unzFile handle;           // open while the pack is in the search path
    int numFiles;             // members as the zip directory states them
    int hashSize;             // a power of two
    packEntry_s **hashTable;  // directly behind the record, same block
    packEntry_s *entries;     // numEntries records followed by the names
    int numEntries;           // members actually read into the table
    int sharedOwner;          // the slot whose member the shared handle has open, 0 none
};

struct gameDirectory_s {
    char path[MAX_OSPATH];      // the root it was added under
    char fullPath[MAX_OSPATH];  // root/game with single separators
    char game[MAX_OSPATH];
};

// Exactly one of pack and dir is set.
struct searchEntry_s {
    searchEntry_s *next;
    pack_s *pack;
    gameDirectory_s *dir;
};

// A slot is free while both osFile and zipFile are null. Slots that share a
// pack's handle take turns: the pack's sharedOwner says whose member is open,
// and a slot that finds another owner reopens its member and skips forward
// to its own position, so every handle reads its own bytes.
struct fileSlot_s {
    FILE *osFile;
    unzFile zipFile;
    int unique;    // owns zipFile rather than sharing the pack's
    int flush;     // flush after every write
    int fileSize;  // recorded by FS_FOpenFileByMode
    unsigned long zipFilePos;
    int zipFileLen;
    int zipReadPos;  // uncompressed bytes read from the member so far
    int fromPack;
    int writing;      // opened for writing or appending
    int writeFailed;  // a write came up short: the file does not hold what was written
    pack_s *pack;
    char name[MAX_ZPATH];
};

extern searchEntry_s *fs_searchpaths;
extern fileSlot_s fsh[MAX_FILE_HANDLES];
extern char fs_gamedir[MAX_OSPATH];
extern int fs_packFiles;
extern int fs_changeCount;  // FS_ChangeCount

extern cvar_t *fs_debug;
extern cvar_t *fs_copyfiles;
extern cvar_t *fs_cdpath;
extern cvar_t *fs_basepath;
extern cvar_t *fs_basegame;
extern cvar_t *fs_homepath;
extern cvar_t *fs_gamedirvar;
extern cvar_t *fs_dirbeforepak;

void FS_CheckInit();
int FS_HashFileName(const char *name, int hashSize);
packEntry_s *FS_FindInPack(const pack_s *pack, const char *name);
int FS_HasRelativeParts(const char *path);
void FS_CloseAllSlots(bool keepWrites);
// minizip's handle on a pack, read through a window of the pack's own.
unzFile FS_OpenPackFile(const char *path);
void FS_FreePak(pack_s *pack);
void FS_AddCommands();
void FS_RemoveCommands();
void FS_Path_f();
