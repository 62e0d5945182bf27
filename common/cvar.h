// Console variables: the fixed table of named settings, its hash lookup, the
// rules for creating and setting them, and the variable commands (cvar.cpp).
#pragma once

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

constexpr int MAX_CVARS = 8192;
constexpr int MAX_CVAR_VALUE_STRING = 256;

struct cvar_s {
    char *name;
    char *string;
    char *resetString;
    char *latchedString;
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

struct vmCvar_t {
    cvarHandle_t handle;
    int modificationCount;
    float value;
    int integer;
    char string[MAX_CVAR_VALUE_STRING];
};

cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags);
cvar_t *Cvar_FindVar(const char *name);
cvar_t *Cvar_Set2(const char *name, const char *value, int force);
void Cvar_Set(const char *name, const char *value);
float Cvar_VariableValue(const char *name);
int Cvar_VariableIntegerValue(const char *name);
const char *Cvar_VariableString(const char *name);
void Cvar_VariableStringBuffer(const char *name, char *buffer, int size);
