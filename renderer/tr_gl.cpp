// The GL function table and its loader; nothing else here calls GL.
#include "renderer/tr_gl.h"

#include <cstring>

// Static storage starts out zeroed, so each slot is null until a loader fills it.
yglTable_t ygl;

// Goes through the list in order and stops at the first null: earlier slots stay filled, later
// ones keep their old value.
bool YGL_LoadCore(yglGetProc_t getProc, const char **missing) {
#define YGL_LOAD(result, name, params)                                           \
    ygl.name = reinterpret_cast<result(APIENTRY *) params>(getProc("gl" #name)); \
    if (!ygl.name) {                                                             \
        if (missing)                                                             \
            *missing = "gl" #name;                                               \
        return false;                                                            \
    }
    YGL_CORE_FUNCS(YGL_LOAD)
#undef YGL_LOAD
    return true;
}

// Stores nothing itself; the caller casts the result and assigns it to the slot.
void *YGL_GetProc(yglGetProc_t getProc, const char *name) { return getProc ? getProc(name) : nullptr; }

// Restores the state the table had before loading.
void YGL_Clear() { std::memset(&ygl, 0, sizeof(ygl)); }
