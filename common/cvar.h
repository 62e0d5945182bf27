// Console variables: the fixed table of named settings, its hash lookup, the
// rules for creating and setting them, and the variable commands (cvar.cpp).
#pragma once

#include "common/files.h"
#include "common/y_shared.h"

enum cvarFlags_e {
    CVAR_ARCHIVE = 0x1,
    CVAR_USER_INFO = 0x2,
    CVAR_SERVER_INFO = 0x4,
    CVAR_SYSTEM_INFO = 0x8,
    CVAR_WRITE_PROTECTED = 0x10,
    CVAR_LATCHED = 0x20,
    CVAR_ROM = 0x40,
    CVAR_USER_CREATED = 0x80,
    CVAR_SAVE_GAME = 0x100,
    CVAR_CHEAT_PROTECTED = 0x200,
    CVAR_KEEP_ON_RESTART = 0x400,
    CVAR_KEEP_IF_REREGISTERED = 0x800,
    CVAR_MODULE_CREATED = 0x1000,
    CVAR_PATH_SETTING = 0x2000,
};

// Answer bits of Cvar_Flags, never stored in a variable.
constexpr int CVAR_MODIFIED = 0x40000000;
constexpr int CVAR_NONEXISTENT = static_cast<int>(0x80000000u);

constexpr int MAX_CVARS = 8192;
constexpr int MAX_CVAR_VALUE_STRING = 256;

struct cvar_s {
    char *name;
    char *string;
    char *resetString;
    char *latchedString;  // pending value of a latched variable, or null
    int flags;
    int modified;
    int modificationCount;
    float value;
    int integer;
    int validate;
    int integral;
    float min;
    float max;
    cvar_s *next;
    cvar_s *prev;
    cvar_s *hashNext;
    cvar_s *hashPrev;
    int hashIndex;
};
typedef cvar_s cvar_t;

typedef int cvarHandle_t;

// A module's mirror of a variable, refreshed by Cvar_Update.
struct vmCvar_t {
    cvarHandle_t handle;
    int modificationCount;
    float value;
    int integer;
    char string[MAX_CVAR_VALUE_STRING];
};

extern cvar_t *cvar_vars;       // every live variable, newest first
extern cvar_t *cvar_cheats;     // "helpUsKex"
extern int cvar_modifiedFlags;  // flags of variables changed since a consumer cleared its bits

void Cvar_Init();

// --- Creation and setting ----------------------------------------------------
cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags);
cvar_t *Cvar_FindVar(const char *name);
cvar_t *Cvar_Set2(const char *name, const char *value, int force);
void Cvar_Set(const char *name, const char *value);
void Cvar_SetValue(const char *name, float value);
void Cvar_SetValue2(const char *name, float value, int force);
void Cvar_Reset(const char *name);
void Cvar_ForceReset(const char *name);
void Cvar_CheckRange(cvar_t *var, float min, float max, int integral);
void Cvar_SetCheatState();
cvar_t *Cvar_Unset(cvar_t *var);
void Cvar_Restart(int unsetModuleCreated);
void Cvar_Defrag();

// --- Reading -----------------------------------------------------------------
float Cvar_VariableValue(const char *name);
int Cvar_VariableIntegerValue(const char *name);
const char *Cvar_VariableString(const char *name);
void Cvar_VariableStringBuffer(const char *name, char *buffer, int size);
int Cvar_Flags(const char *name);
// The info string lives in one buffer, valid until the next call of either.
char *Cvar_InfoString(int bit);
void Cvar_InfoStringBuffer(int bit, char *buffer, int size);
void Cvar_CommandCompletion(void (*callback)(const char *name));
int Cvar_Command();
void Cvar_Print(cvar_t *var);
void Cvar_WriteVariables(fileHandle_t f);
void Cvar_CompleteCvarName(char *args, int argNum);

// --- Module mirrors ----------------------------------------------------------
void Cvar_Register(vmCvar_t *vmCvar, const char *name, const char *defaultValue, int flags);
void Cvar_Update(vmCvar_t *vmCvar);
