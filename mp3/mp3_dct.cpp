// The matrixing step of the synthesis filter: nine fast DCT-II kernels (32, 16
// and 8 points; one channel, one channel of two interleaved, or their mix)
// by Lee's even/odd split, and the butterfly coefficients coef32 they share.
// The stages are written once as templates of plain loops, which the compiler
// unrolls and vectorises on its own (unroll pragmas would unroll them before
// vectorisation, leaving scalar code); every value keeps its order of operations.
#include "mp3/mp3_decoder.h"

#define MP3_INLINE inline __attribute__((always_inline))

// Stages for block lengths 32, 16, 8, 4, 2 at entries 0, 16, 24, 28, 30:
// entry p of the stage for length n is 0.5 / cos((2p + 1) * pi / (2n)).
// sbt_init fills it once.
static float coef32[31];

float *dct_coef_addr() { return coef32; }

// Every block of n values becomes its sum half followed by its difference
// half times the stage's coefficients, value p paired with value n - 1 - p.
template <int N, int n>
static MP3_INLINE void forward_bf(const float *x, float *f, const float *coef) {
    for (int b = 0; b < N; b += n) {
        for (int p = 0; p < n / 2; p++) {
            f[b + p] = x[b + p] + x[b + n - 1 - p];
            f[b + n / 2 + p] = (x[b + p] - x[b + n - 1 - p]) * coef[p];
        }
    }
}

// Every block of n values: the sum half's results go to the even outputs, the
// difference half's, added pairwise, to the odd ones.
template <int N, int n>
static MP3_INLINE void back_bf(const float *x, float *f) {
    for (int b = 0; b < N; b += n) {
        for (int i = 0; i < n / 2; i++) {
            f[b + 2 * i] = x[b + i];
        }
        for (int i = 0; i < n / 2 - 1; i++) {
            f[b + 2 * i + 1] = x[b + n / 2 + i] + x[b + n / 2 + i + 1];
        }
        f[b + n - 1] = x[b + n - 1];
    }
}

// The transform of s[0..N-1] into c; the input stages pick s from a row.
template <int N>
static MP3_INLINE void dct_core(const float *s, float *c) {
    float a[32];
    float b[32];
    if constexpr (N == 32) {
        forward_bf<32, 32>(s, a, coef32);
        forward_bf<32, 16>(a, b, coef32 + 16);
        forward_bf<32, 8>(b, a, coef32 + 24);
        forward_bf<32, 4>(a, b, coef32 + 28);
        forward_bf<32, 2>(b, a, coef32 + 30);
        back_bf<32, 4>(a, b);
        back_bf<32, 8>(b, a);
        back_bf<32, 16>(a, b);
        back_bf<32, 32>(b, c);
    } else if constexpr (N == 16) {
        forward_bf<16, 16>(s, a, coef32 + 16);
        forward_bf<16, 8>(a, b, coef32 + 24);
        forward_bf<16, 4>(b, a, coef32 + 28);
        forward_bf<16, 2>(a, b, coef32 + 30);
        back_bf<16, 4>(b, a);
        back_bf<16, 8>(a, b);
        back_bf<16, 16>(b, c);
    } else {
        forward_bf<8, 8>(s, a, coef32 + 24);
        forward_bf<8, 4>(a, b, coef32 + 28);
        forward_bf<8, 2>(b, a, coef32 + 30);
        back_bf<8, 4>(a, b);
        back_bf<8, 8>(b, c);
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
    dct_core<N>(s, c);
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
