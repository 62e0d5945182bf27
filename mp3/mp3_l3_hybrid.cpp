// Layer III hybrid filter bank: the IMDCTs as 18- and 6-point DCT-IVs, the
// windowing and overlap-add with the overlap kept in the spectrum slot of the
// granule just decoded, the frequency inversion, and the four granule output
// routines that hand yout to the stream's synthesis member.
#include <cmath>

#include "mp3/mp3_layer3.h"

float yout[2 * 576];

// The 18-point DCT-IV runs as a DCT-II of the input times mdct18w, split
// into even and odd halves: a 9-point DCT-II, and a 9-point DCT-IV that is a
// DCT-II of its input times mdct18w2. Each DCT-II result c gives the DCT-IV
// by y[0] = c[0] / 2, y[k] = c[k] - y[k - 1].
static float mdct18w[18];  // 2 cos(pi (2k + 1) / 72)
static float mdct18w2[9];  // 2 cos(pi (2k + 1) / 36)
// The 9-point DCT-II pairs its inputs about the middle: output p takes the
// sums of pairs n (p even) or their differences (p odd) times
// cos(pi (2n + 1) p / 18). By n and then output, so that the loops over
// outputs vectorise: even outputs 2q (q < 5; the rest of the row is 0) and
// odd outputs 2q + 1.
static float dct9_even[4][8];
static float dct9_odd[4][4];
static const float dct9_middle[8] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f};  // sign of input 4
static float dct6[6][6];  // [n][k] = cos(pi (2n + 1)(2k + 1) / 24)

// The windows by block type, applied to the DCT-IV outputs in the order
// y[9..17], y[17..0], y[0..8] (long) or y[3..5], y[5..0], y[0..2] (short):
// the IMDCT's own signs are folded in, and so is the inverted sign that the
// synthesis expects of its samples (mp3_decoder.h).
static float win[4][36];

// The same tables with each value in all four lanes, for the transforms that
// run four subbands at once.
static v4sf mdct18w_4[18];
static v4sf mdct18w2_4[9];
static v4sf dct9_even_4[4][8];
static v4sf dct9_odd_4[4][4];
static v4sf dct9_middle_4[8];
static v4sf win_4[4][36];

static void spread(const float *from, v4sf *to, int n) {
    for (int i = 0; i < n; i++) {
        to[i] = v4sf{from[i], from[i], from[i], from[i]};
    }
}

// A table value for the float code, or its spread form for the vector code.
template <typename V>
static inline V pick(float f, const v4sf &v) {
    if constexpr (sizeof(V) == sizeof(float)) {
        return f;
    } else {
        return v;
    }
}

void hybrid_init() {
    for (int k = 0; k < 18; k++) {
        mdct18w[k] = static_cast<float>(2.0 * cos(M_PI * (2 * k + 1) / 72.0));
    }
    for (int k = 0; k < 9; k++) {
        mdct18w2[k] = static_cast<float>(2.0 * cos(M_PI * (2 * k + 1) / 36.0));
        for (int n = 0; n < 4; n++) {
            const float c = static_cast<float>(cos(M_PI * (2 * n + 1) * k / 18.0));
            if (k & 1) {
                dct9_odd[n][k >> 1] = c;
            } else {
                dct9_even[n][k >> 1] = c;
            }
        }
    }
    for (int n = 0; n < 6; n++) {
        for (int k = 0; k < 6; k++) {
            dct6[n][k] = static_cast<float>(cos(M_PI * (2 * n + 1) * (2 * k + 1) / 24.0));
        }
    }
    double w[4][36] = {};
    for (int i = 0; i < 36; i++) {
        w[0][i] = sin(M_PI * (i + 0.5) / 36.0);
    }
    for (int i = 0; i < 18; i++) {
        w[1][i] = w[0][i];
        w[3][i + 18] = w[0][i + 18];
    }
    for (int i = 18; i < 24; i++) {
        w[1][i] = 1.0;
        w[3][i - 6] = 1.0;
    }
    for (int i = 24; i < 30; i++) {
        w[1][i] = sin(M_PI * (i - 18 + 0.5) / 12.0);
        w[3][i - 18] = sin(M_PI * (i - 24 + 0.5) / 12.0);
    }
    for (int i = 0; i < 12; i++) {
        w[2][i] = sin(M_PI * (i + 0.5) / 12.0);
    }
    for (int type = 0; type < 4; type++) {
        const int first_negative = type == 2 ? 3 : 9;
        for (int i = 0; i < 36; i++) {
            win[type][i] = static_cast<float>(i < first_negative ? -w[type][i] : w[type][i]);
        }
    }
    spread(mdct18w, mdct18w_4, 18);
    spread(mdct18w2, mdct18w2_4, 9);
    spread(&dct9_even[0][0], &dct9_even_4[0][0], 32);
    spread(&dct9_odd[0][0], &dct9_odd_4[0][0], 16);
    spread(dct9_middle, dct9_middle_4, 8);
    spread(&win[0][0], &win_4[0][0], 4 * 36);
}

// The outputs of dct2_9: even_p[q] is output 2q, odd_p[q] output 2q + 1. V
// is a float, or a vector of four floats that holds four subbands, one a
// lane, with every lane computed as the float code computes it.
template <typename V>
struct dct9Out_t {
    V even_p[8];
    V odd_p[4];
};

template <typename V>
static inline V dct9_at(const dct9Out_t<V> &out, int p) {
    return p & 1 ? out.odd_p[p >> 1] : out.even_p[p >> 1];
}

// out[p] = sum over n of in[n] cos(pi (2n + 1) p / 18): inputs n and 8 - n
// meet with the same cosine, up to the sign (-1)^p.
template <typename V>
static inline void dct2_9(const V *in, dct9Out_t<V> *out) {
    V a[4], b[4];
    for (int n = 0; n < 4; n++) {
        a[n] = in[n] + in[8 - n];
        b[n] = in[n] - in[8 - n];
    }
    for (int q = 0; q < 8; q++) {
        out->even_p[q] =
            a[0] * pick<V>(dct9_even[0][q], dct9_even_4[0][q]) + a[1] * pick<V>(dct9_even[1][q], dct9_even_4[1][q]) +
            a[2] * pick<V>(dct9_even[2][q], dct9_even_4[2][q]) + a[3] * pick<V>(dct9_even[3][q], dct9_even_4[3][q]) +
            pick<V>(dct9_middle[q], dct9_middle_4[q]) * in[4];
    }
    for (int q = 0; q < 4; q++) {
        out->odd_p[q] =
            b[0] * pick<V>(dct9_odd[0][q], dct9_odd_4[0][q]) + b[1] * pick<V>(dct9_odd[1][q], dct9_odd_4[1][q]) +
            b[2] * pick<V>(dct9_odd[2][q], dct9_odd_4[2][q]) + b[3] * pick<V>(dct9_odd[3][q], dct9_odd_4[3][q]);
    }
}

template <typename V>
static inline void imdct18_core(V *x) {
    V sums[9], diffs[9];
    for (int n = 0; n < 9; n++) {
        const V lo = x[n] * pick<V>(mdct18w[n], mdct18w_4[n]);
        const V hi = x[17 - n] * pick<V>(mdct18w[17 - n], mdct18w_4[17 - n]);
        sums[n] = lo + hi;
        diffs[n] = (lo - hi) * pick<V>(mdct18w2[n], mdct18w2_4[n]);
    }
    dct9Out_t<V> even, odd_in;
    dct2_9(sums, &even);
    dct2_9(diffs, &odd_in);
    // The odd outputs of the 18-point DCT-II.
    V odd[9];
    odd[0] = dct9_at(odd_in, 0) * 0.5f;
    for (int m = 1; m < 9; m++) {
        odd[m] = dct9_at(odd_in, m) - odd[m - 1];
    }
    V y = 0.5f * dct9_at(even, 0);
    x[0] = y;
    for (int k = 1; k < 18; k++) {
        y = ((k & 1) ? odd[k >> 1] : dct9_at(even, k >> 1)) - y;
        x[k] = y;
    }
}

void imdct18(float *x) { imdct18_core(x); }

// Four subbands' 18 lines, consecutive from x, as 18 vectors: v[n] lane k is
// line n of subband k; and back.
static inline void load_lines4(const float *x, v4sf *v) {
    for (int j = 0; j < 4; j++) {
        v4sf rows[4];
        for (int k = 0; k < 4; k++) {
            rows[k] = load4(x + 18 * k + 4 * j);
        }
        transpose4(rows, v + 4 * j);
    }
    for (int n = 16; n < 18; n++) {
        v[n] = v4sf{x[n], x[18 + n], x[36 + n], x[54 + n]};
    }
}

static inline void store_lines4(float *x, const v4sf *v) {
    for (int j = 0; j < 4; j++) {
        v4sf cols[4];
        transpose4(v + 4 * j, cols);
        for (int k = 0; k < 4; k++) {
            store4(x + 18 * k + 4 * j, cols[k]);
        }
    }
    for (int n = 16; n < 18; n++) {
        for (int k = 0; k < 4; k++) {
            x[18 * k + n] = v[n][k];
        }
    }
}

void imdct18_4(float *x) {
    v4sf v[18];
    load_lines4(x, v);
    imdct18_core(v);
    store_lines4(x, v);
}

void imdct6_3(float *x) {
    float y[3][6] = {};
    for (int w = 0; w < 3; w++) {
        for (int n = 0; n < 6; n++) {
            const float v = x[3 * n + w];
            for (int k = 0; k < 6; k++) {
                y[w][k] += v * dct6[n][k];
            }
        }
    }
    for (int w = 0; w < 3; w++) {
        for (int k = 0; k < 6; k++) {
            x[6 * w + k] = y[w][k];
        }
    }
}

// The 36 windowed IMDCT outputs of a long subband from its DCT-IV y (V as
// for imdct18_core).
template <typename V>
static inline void long_outputs(const V *y, const V *w, V *z) {
    for (int i = 0; i < 9; i++) {
        z[i] = w[i] * y[i + 9];
    }
    for (int i = 9; i < 27; i++) {
        z[i] = w[i] * y[26 - i];
    }
    for (int i = 27; i < 36; i++) {
        z[i] = w[i] * y[i - 27];
    }
}

// The 36 overlapped outputs of a short subband from its three 6-point DCT-IVs:
// window w's 12 outputs start at sample 6 + 6w.
static inline void short_outputs(const float *y, float *z) {
    const float *w = win[2];
    for (int i = 0; i < 36; i++) {
        z[i] = 0.0f;
    }
    for (int k = 0; k < 3; k++) {
        const float *v = y + 6 * k;
        float *out = z + 6 + 6 * k;
        for (int i = 0; i < 3; i++) {
            out[i] += w[i] * v[i + 3];
        }
        for (int i = 3; i < 9; i++) {
            out[i] += w[i] * v[8 - i];
        }
        for (int i = 9; i < 12; i++) {
            out[i] += w[i] * v[i - 9];
        }
    }
}

// New data of subbands [0, total): long ones by imdct18, then short ones.
// add: y and acc gain the outputs (a second channel mixed in), else y gets
// first halves plus prev and x keeps the second halves as the next overlap.
// Four long subbands from sb on, without a second channel to add: the
// transforms, windows and overlap of hybrid_new with one subband a vector
// lane, so that slot t of the four lands in yout as one vector.
static void hybrid_long4(float *line, const float *prev, float *y, const v4sf *w) {
    v4sf v[18], p[18], z[36];
    load_lines4(line, v);
    load_lines4(prev, p);
    imdct18_core(v);
    long_outputs(v, w, z);
    for (int t = 0; t < 18; t++) {
        store4(y + 32 * t, z[t] + p[t]);
    }
    store_lines4(line, z + 18);
}

template <bool add>
static int hybrid_new(float *x, float *prev, float *y, int block_type, int n_long, int n_total) {
    const int type = block_type == 2 ? 0 : block_type & 3;
    const float *w = win[type];
    const int long_sb = (n_long + 17) / 18;
    int total_sb = (n_total + 17) / 18;
    if (total_sb < long_sb) {
        total_sb = long_sb;
    }
    float z[36];
    for (int sb = 0; sb < total_sb; sb++) {
        float *line = x + 18 * sb;
        if (sb < long_sb) {
            // Four long subbands at once, while four remain.
            if (!add && (sb & 3) == 0 && sb + 4 <= long_sb) {
                hybrid_long4(line, prev + 18 * sb, y + sb, win_4[type]);
                sb += 3;
                continue;
            }
            if ((sb & 3) == 0 && sb + 4 <= long_sb) {
                imdct18_4(line);
            } else if (sb >= (long_sb & ~3)) {
                imdct18(line);
            }
            long_outputs(line, w, z);
        } else {
            imdct6_3(line);
            short_outputs(line, z);
        }
        float *over = add ? prev + 18 * sb : line;
        for (int t = 0; t < 18; t++) {
            if (add) {
                y[32 * t + sb] += z[t];
                over[t] += z[18 + t];
            } else {
                y[32 * t + sb] = z[t] + prev[18 * sb + t];
                over[t] = z[18 + t];
            }
        }
    }
    return total_sb;
}

int hybrid(float *x, float *prev, float *y, int block_type, int n_long, int n_total, int n_prev) {
    int sb = hybrid_new<false>(x, prev, y, block_type, n_long, n_total);
    const int written = sb;
    const int prev_sb = (n_prev + 17) / 18;
    for (; sb < prev_sb; sb++) {
        for (int t = 0; t < 18; t++) {
            y[32 * t + sb] = prev[18 * sb + t];
            x[18 * sb + t] = 0.0f;
        }
    }
    const int total = sb;
    for (; sb < pMP3Stream->l3.hybrid_subbands; sb++) {
        for (int t = 0; t < 18; t++) {
            y[32 * t + sb] = 0.0f;
        }
    }
    return 18 * (total > written ? total : written);
}

int hybrid_sum(float *x, float *acc, float *y, int block_type, int n_long, int n_total) {
    return 18 * hybrid_new<true>(x, acc, y, block_type, n_long, n_total);
}

void sum_f_bands(float *a, const float *b, int n) {
    for (int i = 0; i < n; i++) {
        a[i] += b[i];
    }
}

void FreqInvert(float *y, int n) {
    const int count = (n + 17) / 18;
    for (int t = 1; t < 18; t += 2) {
        for (int sb = 1; sb <= count && sb < 32; sb += 2) {
            y[32 * t + sb] = -y[32 * t + sb];
        }
    }
}

// A channel's counts: all lines, and the long part (a mixed block's first
// bands, none for a pure short block), both within the decoded lines.
static void channel_counts(int gr, int ch, int *n_long, int *n_total) {
    const mp3LayerIII_t *l3 = &pMP3Stream->l3;
    const grInfo_t &g = side_info.gr[gr][ch];
    int total = l3->nsamp[gr][ch];
    if (total > l3->line_limit) {
        total = l3->line_limit;
    }
    int longs = total;
    if (g.block_type == 2) {
        longs = g.mixed_block_flag ? l3->band_end[0][l3->mixed_long_bands - 1] : 0;
        if (longs > l3->line_limit) {
            longs = l3->line_limit;
        }
    }
    *n_long = longs;
    *n_total = total;
}

// One channel through the filter bank into y, ready for the synthesis.
static void xform_channel(int gr, int ch, float *y) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    int n_long, n_total;
    channel_counts(gr, ch, &n_long, &n_total);
    const int n = hybrid(l3->spectrum[ch][gr], l3->spectrum[ch][gr ^ 1], y, side_info.gr[gr][ch].block_type, n_long,
                         n_total, l3->nsamp[gr ^ 1][ch]);
    l3->nsamp[gr][ch] = n;
    FreqInvert(y, n);
}

void Xform_mono(void *pcm, int gr) {
    xform_channel(gr, 0, yout);
    pMP3Stream->synth_routine(yout, pcm, 0);
}

// Both channels' outputs go to the synthesis together, which then stores
// each slot's interleaved samples in one run.
void Xform_dual(void *pcm, int gr) {
    if (pMP3Stream->l3.frame_channels == 2) {
        xform_channel(gr, 0, yout);
        xform_channel(gr, 1, yout + 576);
        pMP3Stream->synth_routine(yout, pcm, SBT_L3_BOTH);
        return;
    }
    xform_channel(gr, 0, yout);
    pMP3Stream->synth_routine(yout, pcm, 0);
}

void Xform_dual_right(void *pcm, int gr) {
    xform_channel(gr, 1, yout);
    pMP3Stream->synth_routine(yout, pcm, 0);
}

// Both channels into one: spectra of the same block shape are added before
// one transform; otherwise the second channel's transform is added in.
void Xform_dual_mono(void *pcm, int gr) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    const grInfo_t &g0 = side_info.gr[gr][0];
    const grInfo_t &g1 = side_info.gr[gr][1];
    float *x0 = l3->spectrum[0][gr];
    float *prev0 = l3->spectrum[0][gr ^ 1];
    int n;
    if (g0.block_type == g1.block_type && !(g0.block_type == 2 && (g0.mixed_block_flag || g1.mixed_block_flag))) {
        int total = l3->nsamp[gr][0] > l3->nsamp[gr][1] ? l3->nsamp[gr][0] : l3->nsamp[gr][1];
        if (total > l3->line_limit) {
            total = l3->line_limit;
        }
        sum_f_bands(x0, l3->spectrum[1][gr], total);
        n = hybrid(x0, prev0, yout, g0.block_type, g0.block_type == 2 ? 0 : total, total, l3->nsamp[gr ^ 1][0]);
    } else {
        int n_long, n_total;
        channel_counts(gr, 0, &n_long, &n_total);
        n = hybrid(x0, prev0, yout, g0.block_type, n_long, n_total, l3->nsamp[gr ^ 1][0]);
        channel_counts(gr, 1, &n_long, &n_total);
        const int n1 = hybrid_sum(l3->spectrum[1][gr], x0, yout, g1.block_type, n_long, n_total);
        l3->nsamp[gr][1] = n1;
        // The overlap channel 1 added beyond channel 0's extent is output next time.
        if (n1 > n) {
            n = n1;
        }
    }
    l3->nsamp[gr][0] = n;
    FreqInvert(yout, n);
    pMP3Stream->synth_routine(yout, pcm, 0);
}
