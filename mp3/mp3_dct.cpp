// The matrixing step of the synthesis filter: nine fast DCT-II kernels (32, 16
// and 8 points; one channel, one channel of two interleaved, or their mix)
// by Lee's even/odd split, and the butterfly coefficients coef32 they share;
// and the 32-point kernels four slots at a time. The stages are written once
// as templates of plain loops over a value type: a float, which the compiler
// unrolls and vectorises on its own (unroll pragmas would unroll them before
// vectorisation, leaving scalar code), or a vector of four floats holding the
// same value of four slots, one slot a lane. Every value keeps its order of
// operations, so a slot's result is the same to the bit either way.
#include <cstring>

#include "mp3/mp3_decoder.h"

// Stages for block lengths 32, 16, 8, 4, 2 at entries 0, 16, 24, 28, 30:
// entry p of the stage for length n is 0.5 / cos((2p + 1) * pi / (2n)).
// sbt_init fills it once.
static float coef32[31];

float *dct_coef_addr() { return coef32; }

// coef32 with each value in all four lanes, for the four-slot kernels, and
// in all eight, for the eight-slot one.
static v4sf coef32_4[31];
static v8sf coef32_8[31];

void dct_coef_spread() {
    for (int i = 0; i < 31; i++) {
        coef32_4[i] = v4sf{coef32[i], coef32[i], coef32[i], coef32[i]};
        memcpy(&coef32_8[i], &coef32_4[i], sizeof(v4sf));
        memcpy(reinterpret_cast<float *>(&coef32_8[i]) + 4, &coef32_4[i], sizeof(v4sf));
    }
}

template <typename V>
static MP3_INLINE const V *dct_coefs() {
    if constexpr (sizeof(V) == sizeof(float)) {
        return coef32;
    } else if constexpr (sizeof(V) == sizeof(v4sf)) {
        return coef32_4;
    } else {
        return coef32_8;
    }
}

// The n-point transform of x into c, by Lee's split: the sums of the pairs p
// and n - 1 - p make the half transform of the even outputs; their differences
// times the stage's coefficients make the one that, added pairwise, gives the
// odd outputs. Depth first, so that a half's values stay in registers.
template <int n, typename V>
static MP3_INLINE void dct_tree(const V *x, V *c) {
    const V *coef = dct_coefs<V>() + 32 - n;  // the stage for n starts at entry 32 - n
    V f[n];
    for (int p = 0; p < n / 2; p++) {
        f[p] = x[p] + x[n - 1 - p];
        f[n / 2 + p] = (x[p] - x[n - 1 - p]) * coef[p];
    }
    if constexpr (n == 2) {
        c[0] = f[0];
        c[1] = f[1];
    } else {
        V g[n];
        dct_tree<n / 2>(f, g);
        dct_tree<n / 2>(f + n / 2, g + n / 2);
        for (int i = 0; i < n / 2; i++) {
            c[2 * i] = g[i];
        }
        for (int i = 0; i < n / 2 - 1; i++) {
            c[2 * i + 1] = g[n / 2 + i] + g[n / 2 + i + 1];
        }
        c[n - 1] = g[n - 1];
    }
}

// Input arrangements: a plain row, one channel of an interleaved row, or the
// mean of its two channels.
enum dctInput_e { DCT_PLAIN, DCT_DUAL, DCT_DUAL_MONO };

// The 16-point kernels never read input 15: half-rate decoding leaves
// subband 15 unfilled.
template <int N, dctInput_e input>
static MP3_INLINE void dct(const float *x, float *c) {
    constexpr int read = N == 16 ? 15 : N;
    float s[N];
    for (int n = 0; n < read; n++) {
        if constexpr (input == DCT_PLAIN) {
            s[n] = x[n];
        } else if constexpr (input == DCT_DUAL) {
            s[n] = x[2 * n];
        } else {
            s[n] = 0.5f * (x[2 * n] + x[2 * n + 1]);
        }
    }
    if constexpr (N == 16) {
        s[15] = 0.0f;
    }
    dct_tree<N>(s, c);
}

void fdct32(const float *x, float *c) { dct<32, DCT_PLAIN>(x, c); }
void fdct32_dual(const float *x, float *c) { dct<32, DCT_DUAL>(x, c); }
void fdct32_dual_mono(const float *x, float *c) { dct<32, DCT_DUAL_MONO>(x, c); }
void fdct16(const float *x, float *c) { dct<16, DCT_PLAIN>(x, c); }
void fdct16_dual(const float *x, float *c) { dct<16, DCT_DUAL>(x, c); }
void fdct16_dual_mono(const float *x, float *c) { dct<16, DCT_DUAL_MONO>(x, c); }
void fdct8(const float *x, float *c) { dct<8, DCT_PLAIN>(x, c); }
void fdct8_dual(const float *x, float *c) { dct<8, DCT_DUAL>(x, c); }
void fdct8_dual_mono(const float *x, float *c) { dct<8, DCT_DUAL_MONO>(x, c); }

// --- Four slots at once ------------------------------------------------------------
// Lane k of a vector is slot k.

// Inputs 4j to 4j + 3 of one slot from its row, arranged as dct<32, input>
// reads them; a two-channel row gives channel ch. The loads stay within the
// row's 64 floats.
template <dctInput_e input, int ch>
static MP3_INLINE v4sf slot_inputs(const float *row, int j) {
    if constexpr (input == DCT_PLAIN) {
        return load4(row + 4 * j);
    } else {
        const v4sf lo = load4(row + 8 * j);
        const v4sf hi = load4(row + 8 * j + 4);
        const v4sf first = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        const v4sf second = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
        if constexpr (input == DCT_DUAL) {
            return ch ? second : first;
        } else {
            return 0.5f * (first + second);
        }
    }
}

// Transform outputs holding four slots, one a lane, into the slots' rows
// c[0] to c[3] of 32 values.
template <typename Rows>
static MP3_INLINE void store_slots(const v4sf *out, Rows c) {
    for (int j = 0; j < 8; j++) {
        v4sf cols[4];
        transpose4(out + 4 * j, cols);
        for (int k = 0; k < 4; k++) {
            store4(c[k] + 4 * j, cols[k]);
        }
    }
}

template <dctInput_e input, int ch>
static MP3_INLINE void dct32_4(const float *x, int stride, float (*c)[32]) {
    v4sf s[32];
    v4sf out[32];
    for (int j = 0; j < 8; j++) {
        v4sf rows[4];
        for (int k = 0; k < 4; k++) {
            rows[k] = slot_inputs<input, ch>(x + k * stride, j);
        }
        transpose4(rows, s + 4 * j);
    }
    dct_tree<32>(s, out);
    store_slots(out, c);
}

void fdct32_4(const float *x, int stride, float (*c)[32]) { dct32_4<DCT_PLAIN, 0>(x, stride, c); }
void fdct32_dual_4(const float *x, int ch, int stride, float (*c)[32]) {
    if (ch) {
        dct32_4<DCT_DUAL, 1>(x, stride, c);
    } else {
        dct32_4<DCT_DUAL, 0>(x, stride, c);
    }
}
void fdct32_dual_mono_4(const float *x, int stride, float (*c)[32]) { dct32_4<DCT_DUAL_MONO, 0>(x, stride, c); }

#if MP3_WIDE_SYNTHESIS
// Four slots of each of two rows of rows at once, eight lanes: lanes 0 to 3
// are slots 0 to 3 of x0, lanes 4 to 7 those of x1, each computed as the
// four-slot kernel computes it.
MP3_WIDE_TARGET void fdct32_4x2_wide(const float *x0, const float *x1, int stride, float (*c0)[32], float (*c1)[32]) {
    v8sf s[32];
    for (int j = 0; j < 8; j++) {
        v4sf rows[4];
        v4sf cols0[4];
        v4sf cols1[4];
        for (int k = 0; k < 4; k++) {
            rows[k] = load4(x0 + k * stride + 4 * j);
        }
        transpose4(rows, cols0);
        for (int k = 0; k < 4; k++) {
            rows[k] = load4(x1 + k * stride + 4 * j);
        }
        transpose4(rows, cols1);
        for (int k = 0; k < 4; k++) {
            s[4 * j + k] = __builtin_shufflevector(cols0[k], cols1[k], 0, 1, 2, 3, 4, 5, 6, 7);
        }
    }
    v8sf out8[32];
    dct_tree<32>(s, out8);
    v4sf out0[32];
    v4sf out1[32];
    for (int i = 0; i < 32; i++) {
        out0[i] = __builtin_shufflevector(out8[i], out8[i], 0, 1, 2, 3);
        out1[i] = __builtin_shufflevector(out8[i], out8[i], 4, 5, 6, 7);
    }
    store_slots(out0, c0);
    store_slots(out1, c1);
}
#endif

// Both channels of two slots of two-channel rows, x and x + 64: lane 2k + ch
// holds slot k's channel ch, so a vector's inputs are two pairs of
// neighbours from the rows, with no transposition.
void fdct32_stereo_2(const float *x, float *const c[4]) {
    v4sf s[32];
    for (int j = 0; j < 16; j++) {
        const v4sf a = load4(x + 4 * j);
        const v4sf b = load4(x + 64 + 4 * j);
        s[2 * j] = __builtin_shufflevector(a, b, 0, 1, 4, 5);
        s[2 * j + 1] = __builtin_shufflevector(a, b, 2, 3, 6, 7);
    }
    v4sf out[32];
    dct_tree<32>(s, out);
    store_slots(out, c);
}
