// Localised texts of the string packages as the console, the save-game code,
// the menus, key names and the mod list look them up, and the Phrasel ".str"
// loader behind PX_Init (phrasel_interface.cpp, phrasel_ingame.cpp).
#pragma once

#include <string>

#include "common/y_shared.h"

// Both forms answer from the string packages; "" when nothing holds the key.
const char *PX_GetString(const char *key);
const char *PX_GetString(const char *package, const char *reference);
// Acts only once "px_language" exists (PX_Init) and has changed.
void PX_CheckForLanguageUpdates();

void PX_Init();
void PX_NewLanguage();  // drops the entries, keeps the flags
void PX_ShutDown();     // drops everything
// The error text of the last load that failed, or null.
const char *PX_LoadLanguage(const char *language, int debug);
const char *PX_Load(const char *file, int debug, int failIsFatal);

int PX_GetNumLanguages();
const char *PX_GetLanguageName(int index);
const char *PX_GetLanguageDir(int index);
int PX_GetNumFlags();
const char *PX_GetFlagName(int index);
int PX_GetFlagMask(const char *name);
int PX_GetFlags(const char *key);
int PX_GetFlags(const char *package, const char *reference);

// A whole file, or null and size 0 when it yields less than one byte.
byte *PX_LoadFileData(const char *name, int *size);
void PX_FreeFileDataAfterLoad(byte *data);
// Every ".str" file below the directory as "dir/name;" entries, subdirectories
// first; returns the count.
int PX_BuildFileList(const char *dir, std::string &list);
