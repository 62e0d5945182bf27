// Probe of the AHI stand-in, for tests only: the rate the next allocated
// audio mixes at, as a mode of that rate would (0: the device's own choice).
// Goes with host_ahi.cpp.
#pragma once

extern int host_ahiDeviceRate;
