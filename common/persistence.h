// The persistent data store: 16 named slots of a pointer and a size that
// outlive a module's restart; ownership passes with the pointer
// (persistence.cpp, record persistentData).
#pragma once

constexpr int MAX_PERSISTENT_DATA = 16;

struct persistentData_t {
    void *data;  // null: a free slot
    unsigned int size;
    char name[64];  // stays after a load empties the slot
};
extern persistentData_t persistentData[MAX_PERSISTENT_DATA];

// False, with a warning, when all 16 slots hold data.
bool PD_Store(const char *name, const void *data, unsigned int size);
// The first slot whose name matches (any case) hands its pointer back once and
// is emptied; null, size untouched, when no slot has the name.
void *PD_Load(const char *name, unsigned int *size);
