// The polyphase synthesis of every layer: the 42 members that turn time slots
// of subband samples into PCM at full, half or quarter rate, for one channel,
// both, their mix, or one of them, as 16-bit or 8-bit samples; the window
// routines and the window table they share, and the member tables. The
// full-rate 16-bit members have wide twins, the same code with eight-lane
// window sums, which set-up takes where the processor has them.
#include <cmath>
#include <cstring>

#include "mp3/mp3_decoder.h"

// Block i (entries 16i to 16i + 15) holds the window coefficients of full-rate
// output i in the order they are applied; 256 to 263 those of the middle output.
constexpr float wincoef[264] = {
    0.0f,          0.000442505f,  -0.003250122f, 0.007003784f,  -0.031082151f, 0.07862854f,   -0.10031128f,
    0.57203674f,   -1.144989f,    -0.57203674f,  -0.10031128f,  -0.07862854f,  -0.031082151f, -0.007003784f,
    -0.003250122f, -0.000442505f, 1.5259e-05f,   0.000473022f,  -0.003326416f, 0.007919312f,  -0.030517576f,
    0.08418274f,   -0.090927124f, 0.6002197f,    -1.1442871f,   -0.54382324f,  -0.1088562f,   -0.07305908f,
    -0.03147888f,  -0.006118774f, -0.003173828f, -0.000396729f, 1.5259e-05f,   0.000534058f,  -0.003387451f,
    0.008865356f,  -0.029785154f, 0.08970642f,   -0.08068848f,  0.6282959f,    -1.1422119f,   -0.51560974f,
    -0.11657714f,  -0.06752014f,  -0.03173828f,  -0.0052948f,   -0.003082275f, -0.000366211f, 1.5259e-05f,
    0.000579834f,  -0.003433228f, 0.009841919f,  -0.028884888f, 0.09516907f,   -0.06959534f,  0.6562195f,
    -1.1387634f,   -0.48747253f,  -0.12347412f,  -0.06199646f,  -0.031845093f, -0.004486084f, -0.002990723f,
    -0.000320435f, 1.5259e-05f,   0.00062561f,   -0.003463745f, 0.010848999f,  -0.027801514f, 0.10054016f,
    -0.057617184f, 0.6839142f,    -1.1339264f,   -0.45947266f,  -0.12957764f,  -0.05653381f,  -0.031814575f,
    -0.003723145f, -0.00289917f,  -0.000289917f, 1.5259e-05f,   0.000686646f,  -0.003479004f, 0.011886597f,
    -0.026535034f, 0.1058197f,    -0.044784546f, 0.71131897f,   -1.1277466f,   -0.43165588f,  -0.1348877f,
    -0.051132202f, -0.031661987f, -0.003005981f, -0.002792358f, -0.000259399f, 1.5259e-05f,   0.000747681f,
    -0.003479004f, 0.012939452f,  -0.02508545f,  0.110946655f,  -0.031082151f, 0.7383728f,    -1.120224f,
    -0.40408325f,  -0.13945007f,  -0.045837402f, -0.03138733f,  -0.002334595f, -0.002685547f, -0.000244141f,
    3.0518e-05f,   0.000808716f,  -0.003463745f, 0.014022826f,  -0.023422241f, 0.11592102f,   -0.01651001f,
    0.7650299f,    -1.1113739f,   -0.37680054f,  -0.14326477f,  -0.040634155f, -0.031005858f, -0.001693726f,
    -0.002578735f, -0.000213623f, 3.0518e-05f,   0.00088501f,   -0.003417969f, 0.01512146f,   -0.021575928f,
    0.120697014f,  -0.001068115f, 0.791214f,     -1.1012115f,   -0.34986877f,  -0.1463623f,   -0.03555298f,
    -0.030532837f, -0.001098633f, -0.002456665f, -0.000198364f, 3.0518e-05f,   0.000961304f,  -0.003372192f,
    0.016235352f,  -0.01953125f,  0.1252594f,    0.015228271f,  0.816864f,     -1.0897827f,   -0.32331848f,
    -0.1487732f,   -0.03060913f,  -0.029937742f, -0.000549316f, -0.002349854f, -0.000167847f, 3.0518e-05f,
    0.001037598f,  -0.00328064f,  0.017349243f,  -0.01725769f,  0.12956238f,   0.03237915f,   0.84194946f,
    -1.0771179f,   -0.2972107f,   -0.15049744f,  -0.025817871f, -0.029281614f, -3.0518e-05f,  -0.002243042f,
    -0.000152588f, 4.5776e-05f,   0.001113892f,  -0.003173828f, 0.018463135f,  -0.014801024f, 0.1335907f,
    0.050354004f,  0.8663635f,    -1.0632172f,   -0.2715912f,   -0.15159607f,  -0.0211792f,   -0.028533936f,
    0.000442505f,  -0.002120972f, -0.000137329f, 4.5776e-05f,   0.001205444f,  -0.003051758f, 0.019577026f,
    -0.012115479f, 0.13729858f,   0.06916809f,   0.89009094f,   -1.0481567f,   -0.24650574f,  -0.15206909f,
    -0.016708374f, -0.02772522f,  0.000869751f,  -0.00201416f,  -0.00012207f,  6.1035e-05f,   0.001296997f,
    -0.002883911f, 0.020690918f,  -0.009231566f, 0.14067078f,   0.088775635f,  0.9130554f,    -1.0319366f,
    -0.22198486f,  -0.15196228f,  -0.012420653f, -0.02684021f,  0.001266479f,  -0.001907349f, -0.000106812f,
    6.1035e-05f,   0.00138855f,   -0.002700806f, 0.02178955f,   -0.006134033f, 0.14367676f,   0.10916138f,
    0.9351959f,    -1.0146179f,   -0.19805908f,  -0.15130615f,  -0.00831604f,  -0.025909424f, 0.001617432f,
    -0.001785278f, -0.000106812f, 7.6294e-05f,   0.001480103f,  -0.002487183f, 0.022857666f,  -0.002822876f,
    0.1462555f,    0.13031006f,   0.95648193f,   -0.99624634f,  -0.17478943f,  -0.15011597f,  -0.004394531f,
    -0.02493286f,  0.001937866f,  -0.001693726f, -9.1553e-05f,  -0.001586914f, -0.02391052f,  -0.14842224f,
    -0.9768524f,   0.15220642f,   0.000686646f,  -0.002227783f, 7.6294e-05f,
};

// The window coefficients by rate (0 full, 1 half, 2 quarter), position k
// in a block and output i of the first half: rows[r][k][i] is entry k of the
// window block of output i, so that window_sums loads the coefficients of
// four consecutive outputs as one vector; every output still sums its
// products in its block's order, to the same bit.
struct windowRows_t {
    float rows[3][16][16];
};

static constexpr windowRows_t window_rows_make() {
    windowRows_t t = {};
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 16; k++) {
            for (int i = 0; i < (16 >> r); i++) {
                t.rows[r][k][i] = wincoef[(16 << r) * i + k];
            }
        }
    }
    return t;
}

alignas(16) static constexpr windowRows_t window_rows = window_rows_make();

static int first_pass = 1;

// A window sum clamped to the 16-bit range in float, as the conversion to
// int is undefined outside it; a NaN ends at -32768.
static MP3_INLINE float clamp16(float sum) {
    const float low = sum > -32768.0f ? sum : -32768.0f;
    return low < 32767.0f ? low : 32767.0f;
}

// The same, a lane at a time, with the limits of window_limits. They stay a
// variable the compiler cannot fold: it makes each select one max or min
// instruction only where the compared value and the chosen one are the same
// register, which a folded constant is not.
v4sf window_limits[2] = {{-32768.0f, -32768.0f, -32768.0f, -32768.0f}, {32767.0f, 32767.0f, 32767.0f, 32767.0f}};

static MP3_INLINE v4sf clamp16(v4sf sum) {
    const v4sf low = window_limits[0];
    const v4sf high = window_limits[1];
    sum = sum > low ? sum : low;
    return sum < high ? sum : high;
}

static MP3_INLINE short to16(float clamped) { return static_cast<short>(static_cast<int>(clamped)); }

// The high byte of the 16-bit sample with its top bit flipped: 128 is silence.
static MP3_INLINE byte to8(float clamped) { return static_cast<byte>((to16(clamped) >> 8) ^ 0x80); }

short mp3_sample16(float sum) { return to16(clamp16(sum)); }
byte mp3_sample8(float sum) { return to8(clamp16(sum)); }

static MP3_INLINE void store(short *pcm, float clamped) { *pcm = to16(clamped); }
static MP3_INLINE void store(byte *pcm, float clamped) { *pcm = to8(clamped); }

// The full-rate slot loop of window_sums with eight lanes: first and second
// as the four-lane loop leaves them. The vectors are built with memcpy, not
// returned from helpers, so that no function takes or gives an eight-lane
// value outside a wide member.
// Slot pair j's even values and reversed odd values for eight outputs from
// 8g, with the four coefficient rows they meet.
struct wideTerms_t {
    v8sf x, y, w0, w1, w2, w3;
};

static MP3_INLINE void wide_terms(const float *ring, int pos, int j, int g, wideTerms_t *t) {
    const float(*rows)[16] = window_rows.rows[0];
    const float *even = ring + ((pos + 64 * j) & 511) + 16;
    const float *odd = ring + ((pos + 64 * j + 32) & 511) + 16;
    memcpy(&t->x, even + 8 * g, sizeof(t->x));
    memcpy(&t->y, odd - 8 * g - 7, sizeof(t->y));
    t->y = __builtin_shufflevector(t->y, t->y, 7, 6, 5, 4, 3, 2, 1, 0);
    memcpy(&t->w0, &rows[2 * j][8 * g], sizeof(t->w0));
    memcpy(&t->w1, &rows[2 * j + 1][8 * g], sizeof(t->w1));
    memcpy(&t->w2, &rows[15 - 2 * j][8 * g], sizeof(t->w2));
    memcpy(&t->w3, &rows[14 - 2 * j][8 * g], sizeof(t->w3));
}

static MP3_INLINE void window_sums_wide(const float *ring, int pos, v4sf *first4, v4sf *second4, float *middle_out) {
    v8sf first[2];
    v8sf second[2];
    wideTerms_t t;
    for (int g = 0; g < 2; g++) {
        wide_terms(ring, pos, 0, g, &t);
        first[g] = t.w0 * t.x - t.w1 * t.y;
        second[g] = t.w2 * t.x;
        second[g] += t.w3 * t.y;
    }
    float middle = wincoef[256] * ring[((pos + 32) & 511)];
#pragma GCC unroll 1
    for (int j = 1; j < 8; j++) {
        for (int g = 0; g < 2; g++) {
            wide_terms(ring, pos, j, g, &t);
            first[g] += t.w0 * t.x;
            first[g] -= t.w1 * t.y;
            second[g] += t.w2 * t.x;
            second[g] += t.w3 * t.y;
        }
        middle += wincoef[256 + j] * ring[((pos + 64 * j + 32) & 511)];
    }
    memcpy(first4, first, sizeof(first));
    memcpy(second4, second, sizeof(second));
    *middle_out = middle;
}

// One slot's N outputs from the 16 slots of a ring of 16 * N values. Slot t
// (0 the newest) starts at pos + t * N; even-aged slots give their upper
// halves, odd-aged ones their lower halves. Output i uses window block
// 32 / N * i, read forwards for the first half and backwards for the second
// (output N - i from block i), the middle output h its own block. Outputs i
// and N - i read the same ring values, so they are summed together, four
// consecutive i a vector, one a lane; the loop runs over the slots, so each
// slot's address is worked out once and the 2 * h / 4 sums stay in registers.
// Every lane adds its products in its block's order, as the float code
// would. out[k] gets outputs 4k to 4k + 3, clamped. The wide form sums
// eight consecutive outputs a vector, each lane as the four-lane form sums
// it, to the bit.
template <int N, bool wide>
static MP3_INLINE void window_sums(const float *ring, int pos, v4sf *out) {
    constexpr int h = N / 2;
    constexpr int G = h / 4;  // vectors a half
    const float(*rows)[16] = window_rows.rows[N == 32 ? 0 : N == 16 ? 1 : 2];
    v4sf first[G];
    v4sf second[G];  // lane i of second[g] is output N - 4g - i; N - 0 is not used
    float middle;
    if constexpr (wide) {
        static_assert(N == 32, "the wide sums are those of the full rate");
        window_sums_wide(ring, pos, first, second, &middle);
    } else {
        const float *even = ring + pos + h;  // the slots' middles
        const float *odd = ring + ((pos + N) & (16 * N - 1)) + h;
        for (int g = 0; g < G; g++) {
            // Odd-aged slots are read downwards from the middle. The sums
            // start from the first products rather than 0 + them, which
            // changes at most the sign of a zero sum: it converts to 0.
            const v4sf x = load4(even + 4 * g);
            const v4sf y = reverse4(load4(odd - 4 * g - 3));
            first[g] = load4(&rows[0][4 * g]) * x - load4(&rows[1][4 * g]) * y;
            second[g] = load4(&rows[15][4 * g]) * x;
            second[g] += load4(&rows[14][4 * g]) * y;
        }
        middle = wincoef[256] * odd[-h];
        // Kept a loop: unrolled, the compiler hoists every load and spills.
#pragma GCC unroll 1
        for (int j = 1; j < 8; j++) {
            even = ring + ((pos + 2 * j * N) & (16 * N - 1)) + h;
            odd = ring + ((pos + (2 * j + 1) * N) & (16 * N - 1)) + h;
            for (int g = 0; g < G; g++) {
                const v4sf x = load4(even + 4 * g);
                const v4sf y = reverse4(load4(odd - 4 * g - 3));
                first[g] += load4(&rows[2 * j][4 * g]) * x;
                first[g] -= load4(&rows[2 * j + 1][4 * g]) * y;
                second[g] += load4(&rows[15 - 2 * j][4 * g]) * x;
                second[g] += load4(&rows[14 - 2 * j][4 * g]) * y;
            }
            middle += wincoef[256 + j] * odd[-h];
        }
    }
    // Outputs h + 4k to h + 4k + 3 are lane 0 of second[G - k] (the middle
    // output for k = 0) and lanes 3, 2, 1 of second[G - k - 1].
    // Two two-source shuffles, as SSE and AltiVec have them.
    const v4sf mid = {middle, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < G; k++) {
        const v4sf a = second[G - k - 1];
        const v4sf t = __builtin_shufflevector(k == 0 ? mid : second[G - k], a, 0, 0, 7, 7);
        out[k] = clamp16(first[k]);
        out[G + k] = clamp16(__builtin_shufflevector(t, a, 0, 2, 6, 5));
    }
}

// Four clamped sums as 32-bit integers, truncated as to16 does.
typedef int v4si __attribute__((vector_size(16)));

static MP3_INLINE v4si to_int4(v4sf clamped) { return __builtin_convertvector(clamped, v4si); }

// Two rows of four samples interleaved, a[i] before b[i], as 16-bit samples:
// each 32-bit word holds one of each, the first at the lower address.
static MP3_INLINE void store_pairs16(short *pcm, v4si a, v4si b) {
    const v4si words = Y_BIG_ENDIAN_HOST ? (a << 16) | (b & 0xffff) : (a & 0xffff) | (b << 16);
    memcpy(pcm, &words, sizeof(words));
}

template <int N, typename T, int stride, bool wide = false>
static MP3_INLINE void window_slot(const float *ring, int pos, T *pcm) {
    v4sf out[N / 4];
    window_sums<N, wide>(ring, pos, out);
    if constexpr (sizeof(T) == 2 && stride == 1) {
        for (int k = 0; k < N / 4; k += 2) {
            const v4sf even = __builtin_shufflevector(out[k], out[k + 1], 0, 2, 4, 6);
            const v4sf odd = __builtin_shufflevector(out[k], out[k + 1], 1, 3, 5, 7);
            store_pairs16(pcm + 4 * k, to_int4(even), to_int4(odd));
        }
    } else {
        float f[N];
        memcpy(f, out, sizeof(f));
        for (int n = 0; n < N; n++) {
            store(pcm + n * stride, f[n]);
        }
    }
}

// Both rings of a two-channel slot, the samples interleaved as they are
// stored: the same values as a stereo window on each.
template <int N, typename T, bool wide = false>
static MP3_INLINE void window_pair(const float *ring, const float *ring2, int pos, T *pcm) {
    v4sf out[N / 4];
    v4sf out2[N / 4];
    window_sums<N, wide>(ring, pos, out);
    window_sums<N, wide>(ring2, pos, out2);
    if constexpr (sizeof(T) == 2) {
        for (int k = 0; k < N / 4; k++) {
            store_pairs16(pcm + 8 * k, to_int4(out[k]), to_int4(out2[k]));
        }
    } else {
        float f[N];
        float f2[N];
        memcpy(f, out, sizeof(f));
        memcpy(f2, out2, sizeof(f2));
        for (int n = 0; n < N; n++) {
            store(pcm + 2 * n, f[n]);
            store(pcm + 2 * n + 1, f2[n]);
        }
    }
}

void window(const float *ring, int pos, short *pcm) { window_slot<32, short, 1>(ring, pos, pcm); }
void window_dual(const float *ring, int pos, short *pcm) { window_slot<32, short, 2>(ring, pos, pcm); }
void window16(const float *ring, int pos, short *pcm) { window_slot<16, short, 1>(ring, pos, pcm); }
void window16_dual(const float *ring, int pos, short *pcm) { window_slot<16, short, 2>(ring, pos, pcm); }
void window8(const float *ring, int pos, short *pcm) { window_slot<8, short, 1>(ring, pos, pcm); }
void window8_dual(const float *ring, int pos, short *pcm) { window_slot<8, short, 2>(ring, pos, pcm); }
void windowB(const float *ring, int pos, byte *pcm) { window_slot<32, byte, 1>(ring, pos, pcm); }
void windowB_dual(const float *ring, int pos, byte *pcm) { window_slot<32, byte, 2>(ring, pos, pcm); }
void windowB16(const float *ring, int pos, byte *pcm) { window_slot<16, byte, 1>(ring, pos, pcm); }
void windowB16_dual(const float *ring, int pos, byte *pcm) { window_slot<16, byte, 2>(ring, pos, pcm); }
void windowB8(const float *ring, int pos, byte *pcm) { window_slot<8, byte, 1>(ring, pos, pcm); }
void windowB8_dual(const float *ring, int pos, byte *pcm) { window_slot<8, byte, 2>(ring, pos, pcm); }

void sbt_init() {
    if (first_pass) {
        float *coef = dct_coef_addr();
        for (int n = 16; n >= 1; n /= 2) {
            const double a = M_PI / (4 * n);
            for (int k = 0; k < n; k++) {
                *coef++ = static_cast<float>(0.5 / cos(a * (2 * k + 1)));
            }
        }
        dct_coef_spread();
        first_pass = 0;
    }
    MP3STREAM *s = pMP3Stream;
    memset(s->synth_ring, 0, sizeof(s->synth_ring));
    memset(s->synth_ring2, 0, sizeof(s->synth_ring2));
    s->ring_pos = 0;
    s->ring2_pos = 0;
}

template <int N>
static MP3_INLINE void dct_plain(const float *x, float *c) {
    if constexpr (N == 32) {
        fdct32(x, c);
    } else if constexpr (N == 16) {
        fdct16(x, c);
    } else {
        fdct8(x, c);
    }
}

template <int N>
static MP3_INLINE void dct_dual(const float *x, float *c) {
    if constexpr (N == 32) {
        fdct32_dual(x, c);
    } else if constexpr (N == 16) {
        fdct16_dual(x, c);
    } else {
        fdct8_dual(x, c);
    }
}

template <int N>
static MP3_INLINE void dct_dual_mono(const float *x, float *c) {
    if constexpr (N == 32) {
        fdct32_dual_mono(x, c);
    } else if constexpr (N == 16) {
        fdct16_dual_mono(x, c);
    } else {
        fdct8_dual_mono(x, c);
    }
}

enum sbtMode_e { SBT_MONO, SBT_DUAL, SBT_DUAL_MONO, SBT_DUAL_LEFT, SBT_DUAL_RIGHT };

// The 32-point transforms of four slots at once, by channel mode.
template <sbtMode_e mode>
static MP3_INLINE void dct32_batch(const float *sample, int stride, float (*c)[32]) {
    if constexpr (mode == SBT_MONO) {
        fdct32_4(sample, stride, c);
    } else if constexpr (mode == SBT_DUAL_MONO) {
        fdct32_dual_mono_4(sample, stride, c);
    } else {
        fdct32_dual_4(sample, mode == SBT_DUAL_RIGHT ? 1 : 0, stride, c);
    }
}

// Layers I and II: n slots of 64 floats, both channels interleaved. At full
// rate the slots' transforms run several at a time: both channels of two
// slots for a two-channel member, four slots of one channel (or of the mix)
// for the others, into c; a slot's values enter the ring just before its
// window, as the ring holds no more than the window reads.
template <int N, typename T, sbtMode_e mode, bool wide = false>
static MP3_INLINE void sbt_slots(float *sample, void *pcm_arg, int n) {
    MP3STREAM *s = pMP3Stream;
    T *pcm = static_cast<T *>(pcm_arg);
    if constexpr (mode == SBT_DUAL) {
        // The first slot of a pair goes straight into the rings; the second
        // waits in c until the first's window has read the slot it takes.
        float c[2][32];
        for (int t = 0; t < n; t++, sample += 64) {
            const int pos = s->ring_pos;
            if (N == 32 && (t & 1) == 0 && t + 1 < n) {
                float *const out[4] = {s->synth_ring + pos, s->synth_ring2 + pos, c[0], c[1]};
                fdct32_stereo_2(sample, out);
            } else if (N == 32 && (t & 1)) {
                memcpy(s->synth_ring + pos, c[0], sizeof(c[0]));
                memcpy(s->synth_ring2 + pos, c[1], sizeof(c[1]));
            } else {
                dct_dual<N>(sample, s->synth_ring + pos);
                dct_dual<N>(sample + 1, s->synth_ring2 + pos);
            }
            window_pair<N, T, wide>(s->synth_ring, s->synth_ring2, pos, pcm);
            pcm += 2 * N;
            s->ring_pos = (pos - N) & (16 * N - 1);
        }
    } else {
        float c[4][32];
        for (int t = 0; t < n; t++, sample += 64) {
            const int pos = s->ring_pos;
            const int batch = t & 3;
            const bool batched = N == 32 && n - (t - batch) >= 4;
            if (batched && batch == 0) {
                dct32_batch<mode>(sample, 64, c);
            }
            if (batched) {
                memcpy(s->synth_ring + pos, c[batch], sizeof(c[batch]));
            } else if constexpr (mode == SBT_MONO) {
                dct_plain<N>(sample, s->synth_ring + pos);
            } else if constexpr (mode == SBT_DUAL_MONO) {
                dct_dual_mono<N>(sample, s->synth_ring + pos);
            } else if constexpr (mode == SBT_DUAL_LEFT) {
                dct_dual<N>(sample, s->synth_ring + pos);
            } else {
                dct_dual<N>(sample + 1, s->synth_ring + pos);
            }
            window_slot<N, T, 1, wide>(s->synth_ring, pos, pcm);
            pcm += N;
            s->ring_pos = (pos - N) & (16 * N - 1);
        }
    }
}

// One slot of a layer III granule into its ring at pos: at full rate the
// first 16 slots' transforms run four at a time through c.
template <int N>
static MP3_INLINE void granule_slot(const float *sample, int t, float (*c)[32], float *ring, int pos) {
    if (N == 32 && t < 16) {
        if ((t & 3) == 0) {
            fdct32_4(sample, 32, c);
        }
        memcpy(ring + pos, c[t & 3], sizeof(c[0]));
    } else {
        dct_plain<N>(sample, ring + pos);
    }
}

// Layer III: one channel's granule of 18 slots of 32 floats. A stereo member
// keeps the second channel in its own ring and writes the odd positions.
template <int N, typename T, bool stereo, bool wide>
static MP3_INLINE void granule_channel(float *sample, T *pcm, int ch) {
    MP3STREAM *s = pMP3Stream;
    float *ring = s->synth_ring;
    int *pos = &s->ring_pos;
    if (stereo && ch != 0) {
        ring = s->synth_ring2;
        pos = &s->ring2_pos;
        pcm++;
    }
    float c[4][32];
    for (int t = 0; t < 18; t++, sample += 32) {
        granule_slot<N>(sample, t, c, ring, *pos);
        window_slot<N, T, stereo ? 2 : 1, wide>(ring, *pos, pcm);
        pcm += stereo ? 2 * N : N;
        *pos = (*pos - N) & (16 * N - 1);
    }
}

// Given SBT_L3_BOTH as the channel, a stereo member takes both channels'
// granules, the second 576 floats after the first, and runs the two rings
// slot by slot, storing each slot's samples interleaved as one run; that
// needs the rings to move together, which they do while every frame has
// both channels.
template <int N, typename T, bool stereo, bool wide = false>
static MP3_INLINE void sbt_granule(float *sample, void *pcm_arg, int ch) {
    MP3STREAM *s = pMP3Stream;
    T *pcm = static_cast<T *>(pcm_arg);
    if (!stereo || ch != SBT_L3_BOTH) {
        granule_channel<N, T, stereo, wide>(sample, pcm, ch);
    } else if (s->ring_pos != s->ring2_pos) {
        granule_channel<N, T, stereo, wide>(sample, pcm, 0);
        granule_channel<N, T, stereo, wide>(sample + 576, pcm, 1);
    } else {
        float c[4][32];
        float c2[4][32];
        int pos = s->ring_pos;
        for (int t = 0; t < 18; t++, sample += 32) {
#if MP3_WIDE_SYNTHESIS
            if (wide && (t & 3) == 0 && t < 16) {
                fdct32_4x2_wide(sample, sample + 576, 32, c, c2);
            }
#endif
            if (wide && t < 16) {
                memcpy(s->synth_ring + pos, c[t & 3], sizeof(c[0]));
                memcpy(s->synth_ring2 + pos, c2[t & 3], sizeof(c2[0]));
            } else {
                granule_slot<N>(sample, t, c, s->synth_ring, pos);
                granule_slot<N>(sample + 576, t, c2, s->synth_ring2, pos);
            }
            window_pair<N, T, wide>(s->synth_ring, s->synth_ring2, pos, pcm);
            pcm += 2 * N;
            pos = (pos - N) & (16 * N - 1);
        }
        s->ring_pos = pos;
        s->ring2_pos = pos;
    }
}

#define SBT_LAYER12(name, N, T, mode) \
    void name(float *sample, void *pcm, int n) { sbt_slots<N, T, mode>(sample, pcm, n); }
#define SBT_LAYER12_FAMILY(prefix, N, T)                                                                   \
    SBT_LAYER12(prefix##_mono, N, T, SBT_MONO)                                                             \
    SBT_LAYER12(prefix##_dual, N, T, SBT_DUAL)                                                             \
    SBT_LAYER12(prefix##_dual_mono, N, T, SBT_DUAL_MONO)                                                   \
    SBT_LAYER12(prefix##_dual_left, N, T, SBT_DUAL_LEFT)                                                   \
    SBT_LAYER12(prefix##_dual_right, N, T, SBT_DUAL_RIGHT)                                                 \
    void prefix##_mono_L3(float *sample, void *pcm, int ch) { sbt_granule<N, T, false>(sample, pcm, ch); } \
    void prefix##_dual_L3(float *sample, void *pcm, int ch) { sbt_granule<N, T, true>(sample, pcm, ch); }

SBT_LAYER12_FAMILY(sbt, 32, short)
SBT_LAYER12_FAMILY(sbt16, 16, short)
SBT_LAYER12_FAMILY(sbt8, 8, short)
SBT_LAYER12_FAMILY(sbtB, 32, byte)
SBT_LAYER12_FAMILY(sbtB16, 16, byte)
SBT_LAYER12_FAMILY(sbtB8, 8, byte)

const SBT_FUNCTION sbt_table[30] = {
    sbt_mono,          sbt_dual,        sbt_dual_mono,   sbt_dual_left,    sbt_dual_right,   sbt16_mono,
    sbt16_dual,        sbt16_dual_mono, sbt16_dual_left, sbt16_dual_right, sbt8_mono,        sbt8_dual,
    sbt8_dual_mono,    sbt8_dual_left,  sbt8_dual_right, sbtB_mono,        sbtB_dual,        sbtB_dual_mono,
    sbtB_dual_left,    sbtB_dual_right, sbtB16_mono,     sbtB16_dual,      sbtB16_dual_mono, sbtB16_dual_left,
    sbtB16_dual_right, sbtB8_mono,      sbtB8_dual,      sbtB8_dual_mono,  sbtB8_dual_left,  sbtB8_dual_right,
};

const SBT_FUNCTION sbt_table_L3[12] = {
    sbt_mono_L3,  sbt_dual_L3,  sbt16_mono_L3,  sbt16_dual_L3,  sbt8_mono_L3,  sbt8_dual_L3,
    sbtB_mono_L3, sbtB_dual_L3, sbtB16_mono_L3, sbtB16_dual_L3, sbtB8_mono_L3, sbtB8_dual_L3,
};

#if MP3_WIDE_SYNTHESIS
#define SBT_WIDE_LAYER12(name, mode)                                           \
    MP3_WIDE_TARGET static void name##_wide(float *sample, void *pcm, int n) { \
        sbt_slots<32, short, mode, true>(sample, pcm, n);                      \
    }
SBT_WIDE_LAYER12(sbt_mono, SBT_MONO)
SBT_WIDE_LAYER12(sbt_dual, SBT_DUAL)
SBT_WIDE_LAYER12(sbt_dual_mono, SBT_DUAL_MONO)
SBT_WIDE_LAYER12(sbt_dual_left, SBT_DUAL_LEFT)
SBT_WIDE_LAYER12(sbt_dual_right, SBT_DUAL_RIGHT)
MP3_WIDE_TARGET static void sbt_mono_L3_wide(float *sample, void *pcm, int ch) {
    sbt_granule<32, short, false, true>(sample, pcm, ch);
}
MP3_WIDE_TARGET static void sbt_dual_L3_wide(float *sample, void *pcm, int ch) {
    sbt_granule<32, short, true, true>(sample, pcm, ch);
}
#endif

int mp3_wide_synthesis = -1;

bool mp3_wide_synthesis_available() {
#if MP3_WIDE_SYNTHESIS
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

SBT_FUNCTION sbt_member(SBT_FUNCTION member) {
    if (mp3_wide_synthesis < 0) {
        mp3_wide_synthesis = mp3_wide_synthesis_available() ? 1 : 0;
    }
#if MP3_WIDE_SYNTHESIS
    if (mp3_wide_synthesis && mp3_wide_synthesis_available()) {
        static const SBT_FUNCTION twins[7][2] = {
            {sbt_mono, sbt_mono_wide},
            {sbt_dual, sbt_dual_wide},
            {sbt_dual_mono, sbt_dual_mono_wide},
            {sbt_dual_left, sbt_dual_left_wide},
            {sbt_dual_right, sbt_dual_right_wide},
            {sbt_mono_L3, sbt_mono_L3_wide},
            {sbt_dual_L3, sbt_dual_L3_wide},
        };
        for (const auto &twin : twins) {
            if (twin[0] == member) {
                return twin[1];
            }
        }
    }
#endif
    return member;
}
