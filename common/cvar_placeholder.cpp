// Placeholder until the console-variable table lands: a plain list that finds
// and sets variables by name, enough for the layers built before it.
#include <cstdlib>
#include <cstring>

#include "common/cvar.h"
#include "common/zone.h"

// Keeps variables in a fixed array of 256 and searches it from the front by name. Creation and
// setting both end in one assignment step that derives the text, float and integer forms from the
// same string, so the three agree. The readers look the name up on each call and give zero or
// empty text when it is absent. Entries are never removed, so a pointer handed out stays usable.
static cvar_t placeholderVars[256];
static int placeholderCount;

cvar_t *Cvar_FindVar(const char *name) {
    for (int i = 0; i < placeholderCount; i++)
        if (!Y_stricmp(placeholderVars[i].name, name))
            return &placeholderVars[i];
    return nullptr;
}

static void PlaceholderAssign(cvar_t *var, const char *value) {
    if (var->string)
        Z_Free(var->string);
    var->string = CopyString(value);
    var->value = static_cast<float>(atof(value));
    var->integer = atoi(value);
    var->modified = 1;
    var->modificationCount++;
}

cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags) {
    // An existing variable wins: its value, reset text and flags stay as they are.
    if (cvar_t *var = Cvar_FindVar(name))
        return var;
    if (placeholderCount == 256)
        return nullptr;
    cvar_t *var = &placeholderVars[placeholderCount++];
    var->name = CopyString(name);
    var->resetString = CopyString(defaultValue);
    var->flags = flags;
    PlaceholderAssign(var, defaultValue);
    return var;
}

cvar_t *Cvar_Set2(const char *name, const char *value, int force) {
    cvar_t *var = Cvar_FindVar(name);
    if (!var)
        return Cvar_Get(name, value ? value : "", 0);
    // A null value puts back the default that was stored at creation.
    PlaceholderAssign(var, value ? value : var->resetString);
    return var;
}

void Cvar_Set(const char *name, const char *value) { Cvar_Set2(name, value, 1); }

float Cvar_VariableValue(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->value : 0.0f;
}

int Cvar_VariableIntegerValue(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *name, char *buffer, int size) {
    Y_strncpyz(buffer, Cvar_VariableString(name), size);
}
