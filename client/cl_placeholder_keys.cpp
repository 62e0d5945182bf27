// Placeholder until the client's keys land: the key catchers are what a test
// sets in the client's probe (none by default).
#include "client/cl_placeholder.h"

int cl_placeholderKeyCatchers;

int Key_GetCatcher() { return cl_placeholderKeyCatchers; }
