// Probe of the clock, for tests only: the monotonic reading that
// Sys_Milliseconds takes (clock_gettime unless a test puts another in its
// place). Goes with sys_unix.cpp.
#pragma once

#include <time.h>

extern int (*sys_monotonicRead)(clockid_t clock, timespec *reading);
