// Layer III dequantisation with the reordering of short blocks, mid/side and
// intensity stereo, and the alias-reduction butterflies. Keeps the band
// maxima cb_info and the tables of these stages, built once per program.
#include <bit>
#include <cmath>
#include <cstring>

#include "mp3/mp3_layer3.h"

// Turns the Huffman stage's signed powers into scaled spectra, then applies stereo decoding and
// alias reduction in place. L3table_init must run first, as the other stages read its tables.
// dequant records in a cbInfo_t how far each channel's non-zero bands reach, and the intensity
// functions use the right channel's record to find where its own data ends and the left channel's
// lines take over. Band limits come from the current stream, so that has to be set up as well.
cbInfo_t cb_info[2][2];

static float re_buf[576];  // short lines in interleaved order before they go back

// Index global_gain + 6 gives 2^((global_gain - 210) / 4) times 2^15, as (210 - 150) / 4 is 15. A
// gain of 255 lands on 261, the last entry.
static float look_global[262];      // 2^((j - 156) / 4): gain + 6, with the 16-bit scale
static float look_scale[2][4][32];  // scalefac_scale, pre-emphasis, scale factor
float look_pow43[8207];             // k^(4/3): every magnitude a line can have (15 + 13 linbits)
static float look_subblock[8];      // 2^(-2m)
static float csa[8][2];             // cs, ca of the alias butterflies
static float lr[2][8][2];           // mid/side, intensity position: left, right
static float lr2[2][2][64][2];      // intensity_scale, mid/side, entry: left, right

static bool tables_built;

void L3table_init() {
    if (tables_built) {
        return;
    }
    tables_built = true;
    for (int j = 0; j < 262; j++) {
        look_global[j] = static_cast<float>(pow(2.0, (j - 156) / 4.0));
    }
    for (int p = 0; p < 4; p++) {
        for (int s = 0; s < 32; s++) {
            look_scale[0][p][s] = static_cast<float>(pow(2.0, -0.5 * (p + s)));
            look_scale[1][p][s] = static_cast<float>(pow(2.0, -1.0 * (p + s)));
        }
    }
    // The largest index is 15 + 8191 = 8206, when all 13 extra bits are set.
    for (int k = 0; k < 8207; k++) {
        const double v = k;
        look_pow43[k] = static_cast<float>(v * cbrt(v));
    }
    for (int m = 0; m < 8; m++) {
        look_subblock[m] = static_cast<float>(pow(2.0, -2.0 * m));
    }
    for (int i = 0; i < 8; i++) {
        const double c = alias_ci[i];
        // cs and ca satisfy cs^2 + ca^2 = 1, so each butterfly is a rotation and keeps the energy
        // of its two lines.
        csa[i][0] = static_cast<float>(1.0 / sqrt(1.0 + c * c));
        csa[i][1] = static_cast<float>(c / sqrt(1.0 + c * c));
    }
    for (int ms = 0; ms < 2; ms++) {
        // ms_process adds and subtracts without the usual 1/sqrt(2), so the mid/side rows carry a
        // factor sqrt(2) to stay on the same scale.
        const double c = ms ? sqrt(2.0) : 1.0;
        for (int p = 0; p < 7; p++) {
            // Position 0 puts everything on the right and 3 splits evenly. At 6 the tangent is
            // huge but finite in double, so the ratios come out as 1 and practically 0.
            const double t = tan(p * M_PI / 12.0);
            lr[ms][p][0] = static_cast<float>(c * t / (1.0 + t));
            lr[ms][p][1] = static_cast<float>(c * 1.0 / (1.0 + t));
        }
        // Position 7 means no intensity coding: left stays and right is 0. With mid/side the side
        // is zero here, so both channels equal the mid line.
        lr[ms][7][0] = 1.0f;
        lr[ms][7][1] = ms ? 1.0f : 0.0f;
    }
    for (int scale = 0; scale < 2; scale++) {
        const double k = pow(2.0, -(scale + 1) / 4.0);
        for (int ms = 0; ms < 2; ms++) {
            const double c = ms ? sqrt(2.0) : 1.0;
            for (int len = 0; len < 6; len++) {
                const int count = 1 << len;
                // Rows for each scale factor length lie end to end: length len has 2^len positions
                // and starts at 2^len - 1. Lengths 0 to 5 thus fill entries 0 to 62.
                // is_process_MPEG2 computes the same start in base.
                float(*row)[2] = lr2[scale][ms] + count - 1;
                for (int p = 0; p < count; p++) {
                    double left = c, right = c;
                    if (p == count - 1) {
                        left = 1.0;  // the illegal position: no intensity coding
                        right = ms ? 1.0 : 0.0;
                    } else if (p & 1) {
                        // Odd positions attenuate the left channel, even ones the right. Position
                        // 5 with intensity_scale 0 gives k^3 = 2^(-3/4), about 0.595, on the left.
                        left = c * pow(k, (p + 1) / 2);
                    } else if (p) {
                        right = c * pow(k, p / 2);
                    }
                    row[p][0] = static_cast<float>(left);
                    row[p][1] = static_cast<float>(right);
                }
            }
        }
    }
    hybrid_init();
}

// Scales a band's lines by f; true when one of them is not zero. The Huffman
// stage never writes -0, so a line is zero exactly when its bits are; the
// integer test makes a loop the compiler vectorises.
static inline bool nonzero_scaled(float *x, int width, float f) {
    // The bits are gathered before the scaling, so a product that underflows to zero still counts
    // its band as used.
    uint32_t bits = 0;
    for (int j = 0; j < width; j++) {
        bits |= std::bit_cast<uint32_t>(x[j]);
        x[j] = f * x[j];
    }
    return bits != 0;
}

// Scales x in place and fills cb. A band that begins below *nsamp is processed to its full width.
// For short blocks *nsamp can grow to the end of the last band, because reordering spreads its
// lines over the whole band.
void dequant(float *x, int *nsamp, const scaleFactors_t *s, const grInfo_t *g, cbInfo_t *cb, int mixed_long_bands) {
    const mp3LayerIII_t *l3 = &pMP3Stream->l3;
    const int n = *nsamp;
    const float gain = look_global[g->global_gain + 6];
    const bool short_block = g->block_type == 2;
    const bool mixed = short_block && g->mixed_block_flag;
    cb->band_kind = short_block ? 1 : 0;
    cb->short_start = short_block ? (mixed ? 3 : 0) : 12;
    cb->long_count = short_block ? (mixed ? mixed_long_bands : 0) : 22;
    cb->top_band = -1;
    // An empty window keeps the band just before its first short band, so top + 1 is a valid
    // starting band for intensity coding: 0 in a pure short block, 3 in a mixed one.
    cb->top_band_s[0] = cb->top_band_s[1] = cb->top_band_s[2] = cb->short_start - 1;

    const float(*scale)[32] = look_scale[g->scalefac_scale & 1];
    const int *pre = pretab[g->preflag & 1];
    int line = 0;
    for (int band = 0; band < cb->long_count && line < n; band++) {
        const float f = gain * scale[pre[band]][s->l[band]];
        const int width = l3->band_width[0][band];
        if (nonzero_scaled(x + line, width, f)) {
            cb->top_band = band;
        }
        line += width;
    }
    if (!short_block) {
        return;
    }

    float gains[3];
    for (int w = 0; w < 3; w++) {
        gains[w] = gain * look_subblock[g->subblock_gain[w] & 7];
    }
    const int short_from = cb->short_start ? l3->band_end[1][cb->short_start - 1] : 0;
    line = short_from;
    for (int band = cb->short_start; band < 13 && line < n; band++) {
        const int width = l3->band_width[1][band];
        float *out = re_buf + (line - short_from);
        for (int w = 0; w < 3; w++) {
            // Short blocks take no pre-emphasis, hence row 0; their per-window gain is already in
            // gains[w].
            const float f = gains[w] * scale[0][s->s[w][band]];
            bool nonzero = false;
            for (int j = 0; j < width; j++) {
                const float v = x[line + w * width + j];
                // Input holds one window after another, output alternates the windows line by
                // line. With width 4, window 1 and j = 2, offset 6 of the band moves to offset 7.
                out[3 * j + w] = f * v;
                nonzero |= v != 0.0f;
            }
            if (nonzero) {
                cb->top_band_s[w] = band;
            }
        }
        line += 3 * width;
    }
    if (line > short_from) {
        memcpy(x + short_from, re_buf, (line - short_from) * sizeof(float));
    }
    *nsamp = line > n ? line : n;
    // The largest window maximum; a mixed block's long part counts as band 2.
    cb->top_band = cb->top_band_s[0];
    for (int w = 1; w < 3; w++) {
        if (cb->top_band_s[w] > cb->top_band) {
            cb->top_band = cb->top_band_s[w];
        }
    }
}

// Each pair is read before either line is written, as the result replaces the input. n has to
// cover the longer of the two channels.
void ms_process(float x[2][2][576], int gr, int n) {
    float *left = x[0][gr];
    float *right = x[1][gr];
    for (int i = 0; i < n; i++) {
        const float m = left[i];
        const float s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}

// Line where intensity coding starts: after the right channel's last
// non-zero band.
static int intensity_start(int kind, int top) { return top < 0 ? 0 : pMP3Stream->l3.band_end[kind][top]; }

void is_process_MPEG1(float x[2][2][576], int gr, const scaleFactors_t *sf_right, const cbInfo_t cb[2], int n_left,
                      int ms) {
    const mp3LayerIII_t *l3 = &pMP3Stream->l3;
    float *left = x[0][gr];
    float *right = x[1][gr];
    const cbInfo_t &r = cb[1];
    // For short blocks top_band is the largest of the three windows, so all windows start
    // intensity coding at the same band, unlike in is_process_MPEG2.
    int i = intensity_start(r.band_kind, r.top_band);
    if (r.band_kind == 0) {
        for (int band = r.top_band + 1; band < 21; band++) {
            // Positions above 7 (4-bit scale factors) count as the illegal 7.
            const int pos = sf_right->l[band] < 7 ? sf_right->l[band] : 7;
            const float kl = lr[ms][pos][0];
            const float kr = lr[ms][pos][1];
            for (int j = 0; j < l3->band_width[0][band]; j++, i++) {
                if (i >= n_left) {
                    return;
                }
                // The left line is the source for both channels, so right must be written before
                // left is scaled.
                right[i] = left[i] * kr;
                left[i] = left[i] * kl;
            }
        }
        return;
    }
    for (int band = r.top_band + 1; band < 12; band++) {
        float kl[3], kr[3];
        for (int w = 0; w < 3; w++) {
            const int pos = sf_right->s[w][band] < 7 ? sf_right->s[w][band] : 7;
            kl[w] = lr[ms][pos][0];
            kr[w] = lr[ms][pos][1];
        }
        for (int j = 0; j < l3->band_width[1][band]; j++) {
            // Lines are handled in triples, one per window, so fewer than three remaining lines
            // end the work.
            if (n_left - i < 3) {
                return;
            }
            for (int w = 0; w < 3; w++, i++) {
                right[i] = left[i] * kr[w];
                left[i] = left[i] * kl[w];
            }
        }
    }
}

void is_process_MPEG2(float x[2][2][576], int gr, const scaleFactors_t *sf_right, const cbInfo_t cb[2],
                      const isSfInfo_t *is, int n_left, int ms) {
    const mp3LayerIII_t *l3 = &pMP3Stream->l3;
    float *left = x[0][gr];
    float *right = x[1][gr];
    const float(*row)[2] = lr2[is->intensity_scale & 1][ms];
    int base[22] = {};
    for (int p = 0, band = 0; p < 3; p++) {
        for (int k = 0; k < is->nr[p] && band < 22; k++) {
            // Each partition p covers nr[p] bands with one scale factor length. A length of 3
            // gives base 7, so scale factor 5 selects entry 12 of row.
            base[band++] = (1 << is->slen[p]) - 1;
        }
    }
    const cbInfo_t &r = cb[1];
    if (r.band_kind == 0) {
        int i = intensity_start(0, r.top_band);
        for (int band = r.top_band + 1; band < 21; band++) {
            const float *ratio = row[base[band] + sf_right->l[band]];
            for (int j = 0; j < l3->band_width[0][band]; j++, i++) {
                if (i >= n_left) {
                    return;
                }
                right[i] = left[i] * ratio[1];
                left[i] = left[i] * ratio[0];
            }
        }
        return;
    }
    for (int w = 0; w < 3; w++) {
        // Windows are interleaved, so window w starts at offset w and steps by 3. Each has its own
        // start band.
        int i = intensity_start(1, r.top_band_s[w]) + w;
        // Above the left channel's own top band in this window there are only zeros to share, so
        // the loop stops there rather than at n_left.
        for (int band = r.top_band_s[w] + 1; band <= cb[0].top_band_s[w] && band < 13; band++) {
            const float *ratio = row[base[band] + sf_right->s[w][band]];
            for (int j = 0; j < l3->band_width[1][band]; j++, i += 3) {
                right[i] = left[i] * ratio[1];
                left[i] = left[i] * ratio[0];
            }
        }
    }
}

// Handles nsb boundaries between neighbouring subbands, so x must hold 18 * (nsb + 1) lines: at
// most 31 boundaries for 576 lines.
void antialias(float *x, int nsb) {
    for (int b = 0; b < nsb; b++) {
        float *lo = x + 18 * b + 17;
        float *hi = x + 18 * (b + 1);
        for (int i = 0; i < 8; i++) {
            const float a = lo[-i];
            const float c = hi[i];
            lo[-i] = a * csa[i][0] - c * csa[i][1];
            hi[i] = c * csa[i][0] + a * csa[i][1];
        }
    }
}
