// Placeholder until the client's main record lands: the connection state and
// the full-screen flag are what a test sets in the client's probe
// (disconnected and windowed by default).
#include "client/cl_placeholder.h"

int cl_placeholderConnectionState = 1;
int cl_placeholderFullscreen;

int CL_ConnectionState() { return cl_placeholderConnectionState; }
int CL_IsFullscreen() { return cl_placeholderFullscreen; }
