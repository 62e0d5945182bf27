// Procedural noise for the shader wave forms "noise" and "random" and the
// noise deformations: two 256-entry tables filled from a fixed seed at every
// renderer start (tr_noise.cpp).
#pragma once

constexpr int NOISE_SIZE = 256;

extern float s_noise_table[NOISE_SIZE];  // each in -1 (inclusive) to 1 (exclusive)
extern int s_noise_perm[NOISE_SIZE];     // indexes 0 to 255; values may repeat

// Fills both tables from seed 1001, then reseeds the C generator from the frame
// time so that later users of rand() do not repeat.
void R_NoiseInit();
// Four-dimensional lattice noise, linear between lattice points; -1 to 1.
float R_NoiseGet4f(float x, float y, float z, float t);
// Stepped noise of an integer time; 0 to 2.
float GetNoiseTime(int t);
