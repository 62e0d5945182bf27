// Probes of the client's placeholders, for tests only: a test sets them to
// script what the client answers. Go with cl_placeholder_keys.cpp and
// cl_placeholder_main.cpp.
#pragma once

extern int cl_placeholderKeyCatchers;      // Key_GetCatcher
extern int cl_placeholderConnectionState;  // CL_ConnectionState
extern int cl_placeholderFullscreen;       // CL_IsFullscreen
