// What the world effects hold, for the tests and fuzz harnesses that check
// the commands and the weather cache; defined at the end of
// tr_WorldEffects.cpp, never called by the engine.
#pragma once

int WE_ParticleCloudCount();
int WE_ParticleCount(int cloud);
float *WE_ParticlePosition(int cloud, int particle);
unsigned *WE_ParticleFlags(int cloud, int particle);  // bit 0 visible, 1 fading in, 2 fading out
int WE_WindZoneCount();
int WE_WeatherZoneCount();
// A weather zone's snapped box, cells along x and y, depth words and cell bytes; false past the last zone.
bool WE_WeatherZone(int zone, float *mins, float *maxs, int *width, int *height, int *depth, int *bytes);
bool WE_CacheReady();
bool WE_Frozen();
float WE_OutsidePain();
