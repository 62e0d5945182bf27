// Probe of the AHI stand-in, for tests only: the rate the SDL output device
// under the next allocated audio runs at, as a device of that rate would
// (0: the driver's own choice). The audio still mixes at the rate asked for.
// Goes with host_ahi.cpp.
#pragma once

extern int host_ahiDeviceRate;
