// Console variables: the fixed table cvar_indexes with its 512-bucket hash and
// its list of live variables (cvar_vars), creation and the setting rules
// (protections, pending latched values, cheats, ranges), the configuration
// lines, the module mirrors and the variable commands.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/com_filter.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"

// Each variable is one record of a fixed array, linked into the list of live variables and into a
// hash chain. Cvar_Get creates a record or merges a new registration into an existing one, and
// Cvar_Set2 applies the setting rules for console commands and code alike; both change a value
// through Cvar_Assign, which raises the count that module mirrors compare in Cvar_Update. Strings
// come from the zone or from the pool of Cvar_Defrag, so they are released through
// Cvar_FreeString. Cvar_Init has to run first, since the cheat test reads the variable it creates.
constexpr int FILE_HASH_SIZE = 512;
constexpr int MAX_CONFIG_LINE = 1024;

// Head of the list of live variables, newest first, because Cvar_Get inserts at the front.
cvar_t *cvar_vars;
cvar_t *cvar_cheats;
// Collects the flags of variables as they are created or set; the functions here only add bits.
int cvar_modifiedFlags;

// Records never move, so cvar_t pointers stay usable and an index into this array serves as the
// handle of a module mirror. A null name marks a free record.
static cvar_t cvar_indexes[MAX_CVARS];
static int cvar_numIndexes;  // one past the highest index ever used; never shrinks
static int cvar_firstFree;   // no record below it is free
static cvar_t *hashTable[FILE_HASH_SIZE];

// Cvar_Defrag's pool: strings inside it are never freed one by one.
static char *lastMemPool;
static int memPoolSize;

// --- Strings and lookup --------------------------------------------------------

static bool Cvar_InPool(const char *s) {
    // The addresses are compared as integers because ordering pointers into different blocks has
    // no defined result. Without a pool, nothing counts as inside it.
    uintptr_t at = reinterpret_cast<uintptr_t>(s);
    uintptr_t pool = reinterpret_cast<uintptr_t>(lastMemPool);
    return lastMemPool && at >= pool && at < pool + memPoolSize;
}

// Accepts null. A string in the pool is left alone and its bytes come back only when the next
// Cvar_Defrag replaces the whole pool.
static void Cvar_FreeString(char *s) {
    if (s && !Cvar_InPool(s))
        Z_Free(s);
}

// Sum of (lower-cased character as a signed byte) x (position + 119), as the
// target computes it; unsigned so that long names wrap instead of overflowing.
static int Cvar_Hash(const char *name) {
    // Worked example: "ab" gives 97 x 119 + 98 x 120 = 23303, which is bucket 263, and "ba" gives
    // 23302, bucket 262. "AB" lands in 263 as well, which the case-blind comparison in
    // Cvar_FindVar depends on.
    unsigned hash = 0;
    for (int i = 0; name[i]; i++) {
        int c = Y_Byte(name[i]);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        hash += static_cast<unsigned>(static_cast<signed char>(c)) * static_cast<unsigned>(i + 119);
    }
    // The mask replaces a modulo and works only while FILE_HASH_SIZE is a power of two.
    return static_cast<int>(hash & (FILE_HASH_SIZE - 1));
}

cvar_t *Cvar_FindVar(const char *name) {
    for (cvar_t *var = hashTable[Cvar_Hash(name)]; var; var = var->hashNext)
        if (!Y_stricmp(name, var->name))
            return var;
    return nullptr;
}

// A backslash delimits info strings, while a quote or a semicolon in a name would upset the
// console lines that Cvar_WriteVariables produces. Null is invalid too.
static bool Cvar_ValidateString(const char *s) { return s && !strchr(s, '\\') && !strchr(s, '"') && !strchr(s, ';'); }

// Invalid names all share the one variable "BADNAME".
static const char *Cvar_CheckName(const char *name) {
    if (Cvar_ValidateString(name))
        return name;
    Com_Printf("invalid cvar name string: %s\n", name ? name : "");
    return "BADNAME";
}

static void Cvar_ParseValue(cvar_t *var) {
    var->value = static_cast<float>(atof(var->string));
    var->integer = atoi(var->string);
}

// --- Validation ----------------------------------------------------------------

// The value of a variable with a range, corrected when it is not a number, not
// whole for an integral variable, or out of range. A corrected value lives in
// a static buffer until the next call.
static const char *Cvar_Validate(cvar_t *var, const char *value, bool warn) {
    // Take an integral variable with the range 0 to 10 and the value "12.7": it is cut to 12, then
    // lowered to 10, and "10" is returned. With warn set, the pieces join into one line: must be
    // integral, and is out of range (max 10), setting to 10.
    static char s[MAX_CVAR_VALUE_STRING];
    if (!value)
        return value;

    bool changed = false;
    float valuef;
    // NaN passes every range test, so it counts as not a number.
    if (Y_isanumber(value) && !std::isnan(atof(value))) {
        valuef = static_cast<float>(atof(value));
        if (var->integral && !Y_isintegral(valuef)) {
            if (warn)
                Com_Printf("WARNING: cvar '%s' must be integral", var->name);
            valuef = truncf(valuef);
            changed = true;
        }
    } else {
        if (warn)
            Com_Printf("WARNING: cvar '%s' must be numeric", var->name);
        // The reset value goes through the range test below like any other, as it may lie outside
        // the range itself.
        valuef = static_cast<float>(atof(var->resetString));
        changed = true;
    }

    float bound = valuef;
    const char *side = nullptr;
    if (valuef < var->min) {
        bound = var->min;
        side = "min";
    } else if (valuef > var->max) {
        bound = var->max;
        side = "max";
    }
    if (side) {
        if (warn) {
            if (changed)
                Com_Printf(" and is");
            else
                Com_Printf("WARNING: cvar '%s'", var->name);
            if (Y_isintegral(bound))
                Com_Printf(" out of range (%s %d)", side, static_cast<int>(bound));
            else
                Com_Printf(" out of range (%s %f)", side, bound);
        }
        valuef = bound;
        changed = true;
    }

    // An acceptable value keeps its own text, so "0.50" is not rewritten as "0.500000".
    if (!changed)
        return value;
    if (Y_isintegral(valuef)) {
        Com_sprintf(s, sizeof(s), "%d", static_cast<int>(valuef));
        if (warn)
            Com_Printf(", setting to %d\n", static_cast<int>(valuef));
    } else {
        Com_sprintf(s, sizeof(s), "%f", valuef);
        if (warn)
            Com_Printf(", setting to %f\n", valuef);
    }
    return s;
}

// --- Creation and setting --------------------------------------------------------

static cvar_t *Cvar_NewRecord(const char *name, int flags) {
    // The search may start at cvar_firstFree because everything below it is in use; Cvar_Unset
    // lowers it again when it frees an earlier record.
    int index = cvar_firstFree;
    while (index < MAX_CVARS && cvar_indexes[index].name)
        index++;
    if (index == MAX_CVARS) {
        // Com_Error itself creates "com_errorMessage". Raising another error from here would end
        // in the recursive error exit, so callers get null during error handling.
        if (com_errorEntered)
            return nullptr;
        // A user or a script can fill the table; that must not end the program.
        if (flags & CVAR_USER_CREATED) {
            Com_Printf(S_COLOR_YELLOW "WARNING: too many cvars, %s not created\n", name);
            return nullptr;
        }
        Com_Error(ERR_FATAL, "Error: Too many cvars, cannot create a new one!");
    }
    cvar_firstFree = index + 1;
    // The record still has no name and so still looks free; Cvar_Get has to fill it in before
    // another record is requested.
    if (index >= cvar_numIndexes)
        cvar_numIndexes = index + 1;
    return &cvar_indexes[index];
}

// An existing variable keeps its value unless a pending one is waiting; the default then only
// serves the reset string. The result is null only when the table is full and either the variable
// is user created or an error is being handled.
cvar_t *Cvar_Get(const char *name, const char *defaultValue, int flags) {
    if (!name || !defaultValue)
        Com_Error(ERR_FATAL, "Cvar_Get: NULL parameter");
    name = Cvar_CheckName(name);

    cvar_t *var = Cvar_FindVar(name);
    if (var) {
        // The corrected default may sit in the static buffer of Cvar_Validate, so it must be used
        // before the Cvar_Set2 call further down can overwrite that buffer.
        if (var->validate)
            defaultValue = Cvar_Validate(var, defaultValue, false);

        // Once the engine registers a module's variable it belongs to the engine, and Cvar_Restart
        // no longer removes it with the module variables. The next test keeps a module from
        // claiming an engine variable in the other direction.
        if ((var->flags & CVAR_MODULE_CREATED) && !(flags & CVAR_MODULE_CREATED))
            var->flags &= ~CVAR_MODULE_CREATED;
        if (!(var->flags & (CVAR_MODULE_CREATED | CVAR_USER_CREATED)))
            flags &= ~CVAR_MODULE_CREATED;

        // A user set it before its owner created it: the user's value stays,
        // the owner's default becomes the reset value.
        if (var->flags & CVAR_USER_CREATED) {
            var->flags &= ~CVAR_USER_CREATED;
            Cvar_FreeString(var->resetString);
            var->resetString = CopyString(defaultValue);
            if (flags & CVAR_ROM) {
                // The engine's value wins: it is forced below.
                Cvar_FreeString(var->latchedString);
                // The default is stored as a pending value so that the common step for pending
                // values below forces it in, replacing what the user had set.
                var->latchedString = CopyString(defaultValue);
            }
        }

        // The flag survives only when both the variable and the new registration carry it; if
        // either side lacks it, it is dropped from both.
        if ((var->flags & CVAR_KEEP_IF_REREGISTERED) && !(flags & CVAR_KEEP_IF_REREGISTERED))
            var->flags &= ~CVAR_KEEP_IF_REREGISTERED;
        if (!(var->flags & CVAR_KEEP_IF_REREGISTERED))
            flags &= ~CVAR_KEEP_IF_REREGISTERED;
        var->flags |= flags;

        // The first non-empty default fills an empty reset string. After "" and then "5" the reset
        // string is "5", while the current value stays empty.
        if (!var->resetString[0]) {
            Cvar_FreeString(var->resetString);
            var->resetString = CopyString(defaultValue);
        } else if (defaultValue[0] && strcmp(var->resetString, defaultValue)) {
            Com_DPrintf(S_COLOR_YELLOW "Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var->name,
                        var->resetString, defaultValue);
        }

        if (var->latchedString) {
            // Registering again is the moment a latched change takes effect. The pending string is
            // detached first because a forced Cvar_Set2 frees latchedString, which would leave it
            // reading freed memory.
            char *pending = var->latchedString;
            var->latchedString = nullptr;
            Cvar_Set2(var->name, pending, true);
            Cvar_FreeString(pending);
        }

        cvar_modifiedFlags |= flags;
        return var;
    }

    var = Cvar_NewRecord(name, flags);
    if (!var)
        return nullptr;
    var->name = CopyString(name);
    var->string = CopyString(defaultValue);
    var->resetString = CopyString(defaultValue);
    var->latchedString = nullptr;
    Cvar_ParseValue(var);
    var->modified = 1;
    // Starts at 1, so that a mirror registered with -1 sees a difference and copies the value at
    // once.
    var->modificationCount = 1;
    // No range applies until Cvar_CheckRange sets one for this record.
    var->validate = 0;
    var->integral = 0;
    var->flags = flags;

    var->prev = nullptr;
    var->next = cvar_vars;
    if (cvar_vars)
        cvar_vars->prev = var;
    cvar_vars = var;

    int hash = Cvar_Hash(name);
    // Kept in the record so that Cvar_Unset can find the bucket after it has freed the name.
    var->hashIndex = hash;
    var->hashPrev = nullptr;
    var->hashNext = hashTable[hash];
    if (hashTable[hash])
        hashTable[hash]->hashPrev = var;
    hashTable[hash] = var;

    cvar_modifiedFlags |= flags;
    return var;
}

// A new current value: marked modified and parsed.
static void Cvar_Assign(cvar_t *var, const char *value) {
    var->modified = 1;
    var->modificationCount++;
    // The copy is made before the old string is freed, so value may point into the string being
    // replaced.
    char *copy = CopyString(value);
    Cvar_FreeString(var->string);
    var->string = copy;
    Cvar_ParseValue(var);
}

// Returns the variable even when the change was refused or only made pending, so a result that is
// not null does not prove a new value. Null comes back for a null value with an unknown name, or
// when no record could be created.
cvar_t *Cvar_Set2(const char *name, const char *value, int force) {
    name = Cvar_CheckName(name);
    cvar_t *var = Cvar_FindVar(name);
    if (!var) {
        if (!value)
            return nullptr;
        // An unforced set of an unknown name marks the variable as user created; a later Cvar_Get
        // by its owner clears that mark and supplies the reset value.
        return Cvar_Get(name, value, force ? 0 : CVAR_USER_CREATED);
    }

    // A null value asks for the reset string, which is how Cvar_Reset and Cvar_ForceReset work.
    if (!value)
        value = var->resetString;
    if (var->validate)
        value = Cvar_Validate(var, value, true);

    // Past these checks the value differs from the current one and from any
    // pending one.
    bool latched = var->flags & CVAR_LATCHED;
    if (!strcmp(value, var->string)) {
        // Setting a latched variable back to its value cancels what is pending.
        if (latched) {
            Cvar_FreeString(var->latchedString);
            var->latchedString = nullptr;
        }
        return var;
    }
    if (latched && var->latchedString && !strcmp(value, var->latchedString))
        return var;

    cvar_modifiedFlags |= var->flags;

    if (!force) {
        if (var->flags & CVAR_ROM) {
            Com_Printf("%s is read only.\n", var->name);
            return var;
        }
        if (var->flags & CVAR_WRITE_PROTECTED) {
            Com_Printf("%s is write protected.\n", var->name);
            return var;
        }
        // Example: a latched variable at "1" is set to "2" from the console. The string stays "1"
        // and "2" waits in latchedString; the next Cvar_Get makes it current, while setting "1"
        // again before that discards it.
        if (latched) {
            Cvar_FreeString(var->latchedString);
            Com_Printf("%s will be changed upon restarting.\n", var->name);
            var->latchedString = CopyString(value);
            var->modified = 1;
            var->modificationCount++;
            return var;
        }
        // Reads cvar_cheats without a null test, relying on Cvar_Init having created it.
        if ((var->flags & CVAR_CHEAT_PROTECTED) && !cvar_cheats->integer) {
            Com_Printf("%s is cheat protected.\n", var->name);
            return var;
        }
    } else {
        // A pending value left in place would replace this forced one at the next Cvar_Get.
        Cvar_FreeString(var->latchedString);
        var->latchedString = nullptr;
    }
    Cvar_Assign(var, value);
    return var;
}

void Cvar_Set(const char *name, const char *value) { Cvar_Set2(name, value, true); }

// Room for any float written with "%f" (FLT_MAX has 39 digits before the point).
constexpr int MAX_FLOAT_TEXT = 64;

void Cvar_SetValue(const char *name, float value) { Cvar_SetValue2(name, value, true); }

void Cvar_SetValue2(const char *name, float value, int force) {
    // The longest text takes a sign, 39 digits, a point, six decimals and the terminator, 48 bytes
    // in all.
    char text[MAX_FLOAT_TEXT];
    // Whole numbers beyond the int range are not converted: that would be undefined.
    if (Y_isintegral(value) && std::fabs(value) < 2147483648.0f)
        Com_sprintf(text, sizeof(text), "%i", static_cast<int>(value));
    else
        Com_sprintf(text, sizeof(text), "%f", value);
    Cvar_Set2(name, text, force);
}

// Unforced, so read-only, protected and latched variables keep their rules; Cvar_ForceReset passes
// over those. Neither creates an unknown variable.
void Cvar_Reset(const char *name) { Cvar_Set2(name, nullptr, false); }

void Cvar_ForceReset(const char *name) { Cvar_Set2(name, nullptr, true); }

void Cvar_CheckRange(cvar_t *var, float min, float max, int integral) {
    // The range has to be stored before the Cvar_Set below, which validates against it: with a
    // range of 0 to 100, a present value of "200" becomes "100". Later sets, and defaults given to
    // Cvar_Get, are checked the same way.
    var->validate = 1;
    var->min = min;
    var->max = max;
    var->integral = integral;
    // Correct the present value at once.
    Cvar_Set(var->name, var->string);
}

void Cvar_SetCheatState() {
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (!(var->flags & CVAR_CHEAT_PROTECTED))
            continue;
        // The pending value goes first: the next Cvar_Get would apply it, and if it equalled the
        // reset string, Cvar_Set2 would return at its pending test without assigning.
        if (var->latchedString) {
            Cvar_FreeString(var->latchedString);
            var->latchedString = nullptr;
        }
        if (strcmp(var->resetString, var->string))
            Cvar_Set(var->name, var->resetString);
    }
}

// Returns the following variable, because the record's own links are wiped and a caller walking
// the list could not go on from it.
cvar_t *Cvar_Unset(cvar_t *var) {
    cvar_t *next = var->next;
    Cvar_FreeString(var->name);
    Cvar_FreeString(var->string);
    Cvar_FreeString(var->latchedString);
    Cvar_FreeString(var->resetString);

    if (var->prev)
        var->prev->next = var->next;
    else
        cvar_vars = var->next;
    if (var->next)
        var->next->prev = var->prev;
    if (var->hashPrev)
        var->hashPrev->hashNext = var->hashNext;
    else
        hashTable[var->hashIndex] = var->hashNext;
    if (var->hashNext)
        var->hashNext->hashPrev = var->hashPrev;

    int index = static_cast<int>(var - cvar_indexes);
    // Zeroing marks the record free through its null name. The null string also makes Cvar_Update
    // leave a mirror alone while its handle points at this empty record.
    memset(var, 0, sizeof(*var));
    if (index < cvar_firstFree)
        cvar_firstFree = index;
    return next;
}

// Removes user-created variables and, on request, those still owned by modules, then resets the
// others unless a flag exempts them.
void Cvar_Restart(int unsetModuleCreated) {
    for (cvar_t *var = cvar_vars; var;) {
        if ((var->flags & CVAR_USER_CREATED) || (unsetModuleCreated && (var->flags & CVAR_MODULE_CREATED))) {
            var = Cvar_Unset(var);
            continue;
        }
        // The set is unforced: a latched variable only gets its default as a pending value, and a
        // cheat-protected one is refused while cheats are off.
        if (!(var->flags & (CVAR_KEEP_ON_RESTART | CVAR_ROM | CVAR_WRITE_PROTECTED)))
            Cvar_Set2(var->name, var->resetString, false);
        var = var->next;
    }
}

// Gathers the many small strings into one block against zone fragmentation.
void Cvar_Defrag() {
    // This pass and the moving pass must cover exactly the same strings, or the copies would
    // overrun the block. A variable "a" with value "1" and default "0" takes 2 + 2 + 2 = 6 bytes.
    int size = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        size += static_cast<int>(strlen(var->name)) + 1;
        size += static_cast<int>(strlen(var->string)) + 1;
        size += static_cast<int>(strlen(var->resetString)) + 1;
        if (var->latchedString)
            size += static_cast<int>(strlen(var->latchedString)) + 1;
    }
    char *pool = static_cast<char *>(Z_Malloc(size, TAG_SMALL, false, 4));
    char *out = pool;
    // Copies first and frees afterwards. During the moves lastMemPool must still name the old
    // pool, so that Cvar_FreeString recognises strings inside it and leaves them.
    auto move = [&out](char *&s) {
        size_t length = strlen(s) + 1;
        memcpy(out, s, length);
        Cvar_FreeString(s);
        s = out;
        out += length;
    };
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        move(var->name);
        move(var->string);
        move(var->resetString);
        if (var->latchedString)
            move(var->latchedString);
    }
    // The old pool can go only now, when no variable points into it any more.
    if (lastMemPool)
        Z_Free(lastMemPool);
    lastMemPool = pool;
    memPoolSize = size;
}

// --- Reading ---------------------------------------------------------------------

float Cvar_VariableValue(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->value : 0.0f;
}

int Cvar_VariableIntegerValue(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->integer : 0;
}

// The result is the variable's own string, which the next change of value frees;
// Cvar_VariableStringBuffer makes a copy that lasts.
const char *Cvar_VariableString(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *name, char *buffer, int size) {
    Y_strncpyz(buffer, Cvar_VariableString(name), size);
}

int Cvar_Flags(const char *name) {
    cvar_t *var = Cvar_FindVar(name);
    if (!var)
        return CVAR_NONEXISTENT;
    // CVAR_MODIFIED is added to the result only and is not stored in the record's flags.
    return var->modified ? var->flags | CVAR_MODIFIED : var->flags;
}

// One buffer serves every call of Cvar_InfoString, so a result lasts until the next call;
// Cvar_InfoStringBuffer copies it out.
static char cvar_info[MAX_INFO_STRING];

char *Cvar_InfoString(int bit) {
    cvar_info[0] = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (var->flags & bit)
            Info_SetValueForKey(cvar_info, var->name, var->string);
    return cvar_info;
}

void Cvar_InfoStringBuffer(int bit, char *buffer, int size) { Y_strncpyz(buffer, Cvar_InfoString(bit), size); }

void Cvar_CommandCompletion(void (*callback)(const char *name)) {
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        // Cheat-protected names are not offered while cheats are off.
        if ((var->flags & CVAR_CHEAT_PROTECTED) && !cvar_cheats->integer)
            continue;
        callback(var->name);
    }
}

void Cvar_Print(cvar_t *var) {
    Com_Printf("^9Cvar ^7%s = ^9\"^7%s^9\"^7", var->name, var->string);
    if (!(var->flags & CVAR_ROM)) {
        // The comparison ignores case, so a value that differs from its default only in case is
        // shown as the default.
        if (Y_stricmp(var->string, var->resetString))
            Com_Printf(", ^7default = ^9\"^7%s^9\"^7", var->resetString);
        else
            Com_Printf(", ^7the default");
    }
    Com_Printf("\n");
    if (var->latchedString)
        Com_Printf("     latched = ^9\"^7%s^9\"\n", var->latchedString);
}

// False means that the first word names no variable and nothing was done. With the name alone the
// value is printed, and otherwise it is set under the unforced rules.
int Cvar_Command() {
    cvar_t *var = Cvar_FindVar(Cmd_Argv(0));
    if (!var)
        return false;
    if (Cmd_Argc() == 1)
        Cvar_Print(var);
    else if (!strcmp(Cmd_Argv(1), "!"))
        Cvar_Set2(var->name, var->value ? "0" : "1", false);
    else
        Cvar_Set2(var->name, Cmd_Args(), false);
    return true;
}

static int CvarSort(const void *a, const void *b) {
    // qsort hands over the addresses of array elements, and the elements are pointers themselves,
    // hence the double indirection.
    return Y_stricmp((*static_cast<cvar_t *const *>(a))->name, (*static_cast<cvar_t *const *>(b))->name);
}

// The value a listing or the configuration shows: the pending one when there is one.
static const char *Cvar_SavedValue(const cvar_t *var) { return var->latchedString ? var->latchedString : var->string; }

static bool Cvar_IsArchived(const cvar_t *var) { return var->flags & CVAR_ARCHIVE; }

static bool Cvar_DiffersFromDefault(const cvar_t *var) { return strcmp(Cvar_SavedValue(var), var->resetString); }

// Shared by the sorted listings, so a list is valid until the next Cvar_SortedList call. It cannot
// overflow, as each live variable occupies one of the MAX_CVARS records.
static cvar_t *cvar_sorted[MAX_CVARS];

// Fills cvar_sorted with the live variables that pass the test, in name order
// ignoring case; returns their count.
static int Cvar_SortedList(bool (*take)(const cvar_t *var)) {
    int count = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (take(var))
            cvar_sorted[count++] = var;
    qsort(cvar_sorted, count, sizeof(cvar_sorted[0]), CvarSort);
    return count;
}

void Cvar_WriteVariables(fileHandle_t f) {
    int count = Cvar_SortedList(Cvar_IsArchived);
    for (int i = 0; i < count; i++) {
        cvar_t *var = cvar_sorted[i];
        const char *value = Cvar_SavedValue(var);
        // The 10 covers "seta ", the space after the name, two quotes, the newline and the
        // terminator. A name of 10 characters thus leaves room for a value of 1004; a longer one
        // is skipped instead of being written cut off.
        if (strlen(var->name) + strlen(value) + 10 > MAX_CONFIG_LINE) {
            Com_Printf(S_COLOR_YELLOW "WARNING: value of variable \"%s\" too long to write to file\n", var->name);
            continue;
        }
        char line[MAX_CONFIG_LINE];
        Com_sprintf(line, sizeof(line), "seta %s \"%s\"\n", var->name, value);
        FS_Write(line, static_cast<int>(strlen(line)), f);
    }
}

void Cvar_CompleteCvarName(char *args, int argNum) {
    // Only the word right after the command is a variable name; later words are values.
    if (argNum != 2)
        return;
    char *p = Com_SkipTokens(args, 1, " ");
    if (p > args)
        Field_CompleteCommand(p, false, true);
}

// --- Module mirrors --------------------------------------------------------------

void Cvar_Register(vmCvar_t *vmCvar, const char *name, const char *defaultValue, int flags) {
    // An archived variable has to accept the value set by its saved configuration line, which a
    // read-only one would refuse, so the read-only flag gives way.
    if ((flags & (CVAR_ARCHIVE | CVAR_ROM)) == (CVAR_ARCHIVE | CVAR_ROM)) {
        Com_DPrintf(S_COLOR_YELLOW "WARNING: Unsetting CVAR_ROM cvar '%s', since it is also CVAR_ARCHIVE\n", name);
        flags &= ~CVAR_ROM;
    }
    cvar_t *var = Cvar_Get(name, defaultValue, flags | CVAR_MODULE_CREATED);
    // A module may pass no mirror when it only wants the variable to exist.
    if (!vmCvar || !var)
        return;
    vmCvar->handle = static_cast<int>(var - cvar_indexes);
    // Differs from the count of a newly created variable, which starts at 1, so the update below
    // fills the mirror.
    vmCvar->modificationCount = -1;
    Cvar_Update(vmCvar);
}

void Cvar_Update(vmCvar_t *vmCvar) {
    // As an unsigned number a negative handle becomes huge, so one comparison rejects both ends:
    // -1 turns into 4294967295.
    unsigned handle = static_cast<unsigned>(vmCvar->handle);
    if (handle >= static_cast<unsigned>(cvar_numIndexes))
        Com_Error(ERR_DROP, "Cvar_Update: handle %u out of range", handle);
    cvar_t *var = &cvar_indexes[handle];
    if (var->modificationCount == vmCvar->modificationCount || !var->string)
        return;
    // The count is taken over before the length test, so an overlong value raises its error once
    // per change and not again on each later update.
    vmCvar->modificationCount = var->modificationCount;
    size_t length = strlen(var->string) + 1;
    // The length includes the terminator, so a mirror holds at most MAX_CVAR_VALUE_STRING - 1
    // characters.
    if (length > MAX_CVAR_VALUE_STRING)
        Com_Error(ERR_DROP, "Cvar_Update: src %s length %u exceeds MAX_CVAR_VALUE_STRING", var->string,
                  static_cast<unsigned>(length));
    memcpy(vmCvar->string, var->string, length);
    vmCvar->value = var->value;
    vmCvar->integer = var->integer;
}

// --- Commands --------------------------------------------------------------------

static void Cvar_Print_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: print <variable>\n");
        return;
    }
    cvar_t *var = Cvar_FindVar(Cmd_Argv(1));
    if (var)
        Cvar_Print(var);
    else
        Com_Printf("Cvar %s does not exist.\n", Cmd_Argv(1));
}

static void Cvar_Toggle_f() {
    int argc = Cmd_Argc();
    if (argc < 2) {
        Com_Printf("usage: toggle <variable> [value1, value2, ...]\n");
        return;
    }
    if (argc == 2) {
        // An unknown variable reads as 0, so toggling it creates it as a user variable with the
        // value "1".
        Cvar_Set2(Cmd_Argv(1), va("%d", !Cvar_VariableValue(Cmd_Argv(1))), false);
        return;
    }
    if (argc == 3) {
        Com_Printf("toggle: nothing to toggle to\n");
        return;
    }
    const char *current = Cvar_VariableString(Cmd_Argv(1));
    // With the values a, b and c, a leads to b and b to c. The loop stops before the last value so
    // that the next argument exists; c, or a value not in the list, falls through to the first
    // one.
    for (int i = 2; i < argc - 1; i++) {
        if (!strcmp(current, Cmd_Argv(i))) {
            Cvar_Set2(Cmd_Argv(1), Cmd_Argv(i + 1), false);
            return;
        }
    }
    Cvar_Set2(Cmd_Argv(1), Cmd_Argv(2), false);
}

// "set", "sets", "setu" and "seta": the fourth letter names the flag to add.
static void Cvar_Set_f() {
    const char *command = Cmd_Argv(0);
    int argc = Cmd_Argc();
    if (argc < 2) {
        Com_Printf("usage: %s <variable> <value>\n", command);
        return;
    }
    if (argc == 2) {
        // The argument count is 2 here, just what Cvar_Print_f expects, so "set name" prints the
        // variable.
        Cvar_Print_f();
        return;
    }
    int flag = 0;
    // For plain "set" this character is the terminator and no flag is chosen.
    switch (command[3]) {
    case 'a':
    case 'A':
        flag = CVAR_ARCHIVE;
        break;
    case 'u':
    case 'U':
        flag = CVAR_USER_INFO;
        break;
    case 's':
    case 'S':
        flag = CVAR_SERVER_INFO;
        break;
    }
    cvar_t *var = Cvar_Set2(Cmd_Argv(1), Cmd_ArgsFrom(2), false);
    // The flag is added even if the value was unchanged, refused or left pending. Cvar_Set2 knew
    // only the earlier flags, so the new one is reported in cvar_modifiedFlags here.
    if (var && flag && !(var->flags & flag)) {
        var->flags |= flag;
        cvar_modifiedFlags |= flag;
    }
}

static void Cvar_Reset_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: reset <variable>\n");
        return;
    }
    Cvar_Reset(Cmd_Argv(1));
}

static void Cvar_Unset_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: %s <varname>\n", Cmd_Argv(0));
        return;
    }
    cvar_t *var = Cvar_FindVar(Cmd_Argv(1));
    if (!var)
        return;
    // Code that registered a variable may hold its cvar_t pointer, which Cvar_Unset would leave
    // aimed at an empty record. Only variables that still carry the user mark may be removed.
    if (var->flags & CVAR_USER_CREATED)
        Cvar_Unset(var);
    else
        Com_Printf("Error: %s: Variable %s is not user created.\n", Cmd_Argv(0), var->name);
}

static void Cvar_List_f() {
    const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
    static const struct {
        int flag;
        char letter;
    } columns[] = {
        {CVAR_SERVER_INFO, 'S'}, {CVAR_SYSTEM_INFO, 's'},     {CVAR_USER_INFO, 'U'},
        {CVAR_ROM, 'R'},         {CVAR_WRITE_PROTECTED, 'I'}, {CVAR_ARCHIVE, 'A'},
        {CVAR_LATCHED, 'L'},     {CVAR_CHEAT_PROTECTED, 'C'}, {CVAR_USER_CREATED, '?'},
    };
    int total = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        // Counted before the filter, so the total covers all live variables and not just those
        // listed.
        total++;
        if (match && !Com_Filter(match, var->name, false))
            continue;
        // One character per column and the terminator; a blank keeps the columns aligned where a
        // flag is absent.
        char flags[sizeof(columns) / sizeof(columns[0]) + 1];
        for (size_t i = 0; i < sizeof(columns) / sizeof(columns[0]); i++)
            flags[i] = (var->flags & columns[i].flag) ? columns[i].letter : ' ';
        flags[sizeof(flags) - 1] = 0;
        Com_Printf("%s^7 %s = ^9\"^7%s^9\"^7", flags, var->name, var->string);
        if (var->latchedString)
            Com_Printf(", latched = ^9\"^7%s^9\"^7", var->latchedString);
        Com_Printf("\n");
    }
    Com_Printf("\n%i total cvars\n", total);
    // The two differ once a variable has been removed and its record not reused: three created and
    // one unset gives 2 variables and 3 indexes.
    if (total != cvar_numIndexes)
        Com_Printf("%i cvar indexes\n", cvar_numIndexes);
}

static void Cvar_ListModified_f() {
    int count = Cvar_SortedList(Cvar_DiffersFromDefault);
    for (int i = 0; i < count; i++) {
        const cvar_t *var = cvar_sorted[i];
        Com_Printf("^9Cvar ^7%s = ^9\"^7%s^9\"^7, ^7default = ^9\"^7%s^9\"^7\n", var->name, Cvar_SavedValue(var),
                   var->resetString);
    }
}

// Passes false, so module variables are reset but stay registered.
static void Cvar_Restart_f() { Cvar_Restart(false); }

void Cvar_Init() {
    // Forgets all records without freeing their strings, so this belongs before the creation of
    // any variable.
    memset(cvar_indexes, 0, sizeof(cvar_indexes));
    memset(hashTable, 0, sizeof(hashTable));
    cvar_vars = nullptr;
    cvar_numIndexes = 0;
    cvar_firstFree = 0;

    // Created ahead of the commands because their unforced sets may read it; at "0",
    // cheat-protected variables refuse such sets.
    cvar_cheats = Cvar_Get("helpUsKex", "0", CVAR_SYSTEM_INFO);

    static const struct {
        const char *name;
        xcommand_t function;
    } commands[] = {
        {"print", Cvar_Print_f},
        {"toggle", Cvar_Toggle_f},
        {"set", Cvar_Set_f},
        {"sets", Cvar_Set_f},
        {"setu", Cvar_Set_f},
        {"seta", Cvar_Set_f},
        {"reset", Cvar_Reset_f},
        {"unset", Cvar_Unset_f},
        {"cvarlist", Cvar_List_f},
        {"cvar_modified", Cvar_ListModified_f},
        {"cvar_restart", Cvar_Restart_f},
    };
    // Counts from the top of the table, so its order matters: a new command that takes a variable
    // name belongs before "cvarlist", and this number must grow with it.
    constexpr int completedCommands = 8;  // all but the last three take a variable name
    for (int i = 0; i < static_cast<int>(sizeof(commands) / sizeof(commands[0])); i++) {
        Cmd_AddCommand(commands[i].name, commands[i].function);
        if (i < completedCommands)
            Cmd_SetCommandCompletionFunc(commands[i].name, Cvar_CompleteCvarName);
    }
}
