// Probes of the client's placeholders: a test sets them to see what was
// called and in which order, to answer the client game's calls and to script
// what the client answers the platform input and the sound system. Goes with
// the cl_placeholder*.cpp files; besides them only tests include it.
#pragma once

#include "client/client.h"

// Every call into the client, with the call's name and its text argument (""
// when it has none). Null: no report.
extern void (*cl_placeholderObserver)(const char *call, const char *argument);
// Answers the client game's calls (the call number and the first argument).
// Null: every call answers 0.
extern intptr_t (*cl_placeholderVmCall)(intptr_t command, intptr_t a0);
// What the platform input and the sound system read of the client
// (cl_placeholder_keys.cpp, cl_placeholder_main.cpp): Key_GetCatcher,
// CL_ConnectionState (disconnected by default) and CL_IsFullscreen;
// CL_ConfigString answers through cl_placeholderConfigString (null: no
// configstring is set) and CL_RealTime reads cl_placeholderRealTime.
extern int cl_placeholderKeyCatchers;
extern int cl_placeholderConnectionState;
extern int cl_placeholderFullscreen;
extern const char *(*cl_placeholderConfigString)(int index);
extern int cl_placeholderRealTime;
// What CIN_PlayCinematic answers (cl_placeholder_startup.cpp); -1 at first.
extern int cl_placeholderCinematicHandle;
