// Probes of the client's placeholders: a test sets them to see what was
// called and in which order, and to answer the client game's calls. Goes
// with the cl_placeholder*.cpp files; besides them only tests include it.
#pragma once

#include "client/client.h"

// Every call into the client, with the call's name and its text argument (""
// when it has none). Null: no report.
extern void (*cl_placeholderObserver)(const char *call, const char *argument);
// Answers the client game's calls (the call number and the first argument).
// Null: every call answers 0.
extern intptr_t (*cl_placeholderVmCall)(intptr_t command, intptr_t a0);
