// The noise tables s_noise_table and s_noise_perm, and the lattice and stepped
// noise read from them.
#include "renderer/tr_noise.h"

#include <cmath>
#include <cstdlib>

#include "platform/amigaos/sys_public.h"
#include "renderer/tr_local.h"

float s_noise_table[NOISE_SIZE];
int s_noise_perm[NOISE_SIZE];

// rand() / (RAND_MAX + 1) in 0 (inclusive) to 1 (exclusive). Rounded to float,
// results just below 1 would come out as 1, so they are held at the largest
// float below it.
static float NoiseFraction() {
    float f = float(rand() / (double(RAND_MAX) + 1.0));
    return f < 1.0f ? f : 0x1.fffffep-1f;
}

void R_NoiseInit() {
    srand(1001);
    for (int i = 0; i < NOISE_SIZE; i++) {
        s_noise_table[i] = NoiseFraction() * 2.0f - 1.0f;
        s_noise_perm[i] = int(NoiseFraction() * 255.0f) & 255;
    }
    // A table without the frame-time slot still gets a seed that moves.
    srand(ri.get_com_frameTime ? ri.get_com_frameTime() : Sys_Milliseconds());
}

static float NoiseValue(int x, int y, int z, int t) {
    const int *perm = s_noise_perm;
    return s_noise_table[perm[(x + perm[(y + perm[(z + perm[t & 255]) & 255]) & 255]) & 255]];
}

static float Lerp(float a, float b, float f) { return a * (1.0f - f) + b * f; }

// The lattice coordinate of v and its fraction. Only the low 8 bits of the
// coordinate are ever used, so it is reduced before the conversion: a huge or
// non-finite time must not overflow the integer.
static int LatticeOf(float v, float *fraction) {
    if (!std::isfinite(v)) {
        *fraction = 0;
        return 0;
    }
    const float whole = floorf(v);
    *fraction = v - whole;
    return int(std::fmod(double(whole), 256.0));
}

float R_NoiseGet4f(float x, float y, float z, float t) {
    float fx, fy, fz, ft;
    const int ix = LatticeOf(x, &fx), iy = LatticeOf(y, &fy), iz = LatticeOf(z, &fz), it = LatticeOf(t, &ft);

    // Sixteen corners, collapsed one axis at a time: x, then y, z and t.
    float alongT[2];
    for (int l = 0; l < 2; l++) {
        float alongZ[2];
        for (int k = 0; k < 2; k++) {
            float alongY[2];
            for (int j = 0; j < 2; j++)
                alongY[j] =
                    Lerp(NoiseValue(ix, iy + j, iz + k, it + l), NoiseValue(ix + 1, iy + j, iz + k, it + l), fx);
            alongZ[k] = Lerp(alongY[0], alongY[1], fy);
        }
        alongT[l] = Lerp(alongZ[0], alongZ[1], fz);
    }
    return Lerp(alongT[0], alongT[1], ft);
}

float GetNoiseTime(int t) { return s_noise_table[s_noise_perm[t & 255]] + 1.0f; }
