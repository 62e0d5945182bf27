// The persistent data store: a fixed table in the common layer where a module
// parks a pointer and a size under a name across its own restart.
#include "common/persistence.h"

#include "common/common.h"
#include "common/y_shared.h"

persistentData_t persistentData[MAX_PERSISTENT_DATA];

bool PD_Store(const char *name, const void *data, unsigned int size) {
    for (persistentData_t &slot : persistentData) {
        if (slot.data)
            continue;
        // The store never touches the data: it only keeps the owner's pointer.
        slot.data = const_cast<void *>(data);
        slot.size = size;
        Y_strncpyz(slot.name, name, sizeof(slot.name));
        return true;
    }
    Com_Printf(S_COLOR_YELLOW "WARNING: No persistent data store found.\n");
    return false;
}

void *PD_Load(const char *name, unsigned int *size) {
    for (persistentData_t &slot : persistentData) {
        if (Y_stricmp(slot.name, name))
            continue;
        if (size)
            *size = slot.size;
        void *data = slot.data;
        slot.data = nullptr;
        slot.size = 0;
        return data;
    }
    return nullptr;
}
