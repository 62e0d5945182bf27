// Placeholder until the client's main record lands: the connection state and
// the full-screen flag are what a test sets in the client's probe
// (disconnected and windowed by default), and so are the configstrings and the
// real-time clock that the sound system reads (none set, time 0).
#include "client/cl_placeholder.h"

int cl_placeholderConnectionState = 1;
int cl_placeholderFullscreen;

int CL_ConnectionState() { return cl_placeholderConnectionState; }
int CL_IsFullscreen() { return cl_placeholderFullscreen; }

const char *(*cl_placeholderConfigString)(int index);
int cl_placeholderRealTime;

const char *CL_ConfigString(int index) {
    return cl_placeholderConfigString ? cl_placeholderConfigString(index) : nullptr;
}
int CL_RealTime() { return cl_placeholderRealTime; }
