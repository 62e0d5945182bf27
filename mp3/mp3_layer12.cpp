// Layers I and II: the dequantisation tables, the layer II allocation-table
// choice, and the frame routines that turn a frame's allocation, scale factors
// and samples into rows of subband samples for the stream's synthesis member.
// Keeps the subband rows, the per-frame work arrays and the frame bit reader.
#include <array>
#include <cmath>
#include <cstring>

#include "mp3/mp3_decoder.h"

// Subband rows: one time slot per row, one dequantised sample per allocation
// entry (2 * subband + channel for two channels). Layer I fills 12 rows, layer
// II 36 (12 granules of three slots).
static float sample[36][64];

// Entries at and above this one may still hold another stream's values. A
// frame writes only the entries below its stream's limit, while the synthesis
// reads every entry of the subbands it synthesises, so a frame clears what an
// earlier stream left above its limit before it fills the rows.
static int rows_dirty_top;

static float look_c_value[18];    // layer II quantiser step 2/n by class
static float look_c_valueL1[16];  // layer I quantiser step by allocation
// Scale factors times -32768: the synthesis window is the standard's with
// its sign inverted, so the subband samples enter it negated.
static float sf_table[64];
// The three samples of a grouped class's code word, by code word.
static float group3_table[32][3];
static float group5_table[128][3];
static float group9_table[1024][3];

static const int bat_bit_masterL1[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Bits of one layer II granule (three samples) by class.
static const int bat_bit_master[18] = {0, 5, 7, 9, 10, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48};
// Bits of one layer II code word by class; classes 1, 2 and 4 code three samples in one word.
static constexpr int class_bits[18] = {0, 5, 7, 3, 10, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Entries coded per channel before joint-stereo pairs, by mode * 4 + mode_extension.
static const int look_joint[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};
static const int nbit[4] = {4, 4, 3, 2};

// Sample dispatch codes beyond the quantiser codes.
constexpr int L1_PAIR = 15, L1_END = 30, L1_SKIP = 31;
constexpr int L2_PAIR = 18, L2_END = 36, L2_SKIP = 37;

// Per-frame work arrays, rebuilt from every frame's own bits.
static int ballo[64];
static float c_value[64];
static int samp_dispatch[66];
static int sf_dispatch[66];

// The frame bit reader: most significant bit first; past the end of the
// frame it reads zeros. bitbuf holds the next bits from its top down: `bits`
// of them are counted, and those below are zeros or the bits of the byte at
// bs_ptr, so that a fill ORs the same bits in again.
static const byte *bs_start;
static const byte *bs_ptr;
static const byte *bs_end;
static uint64_t bitbuf;
static int bits;

static void bitget_init(const byte *start, const byte *end) {
    bs_start = start < end ? start : end;
    bs_ptr = bs_start;
    bs_end = end;
    bitbuf = 0;
    bits = 0;
}

static inline unsigned int next_byte() { return bs_ptr < bs_end ? *bs_ptr++ : 0; }

static inline uint64_t load_big64(const byte *p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return Y_BIG_ENDIAN_HOST ? v : __builtin_bswap64(v);
}

// Counts at least 56 bits, for a count below 56: eight bytes in one load
// while they lie within the frame, taking the whole bytes that fit.
static inline void bitget_fill() {
    if (bs_end - bs_ptr >= 8) {
        bitbuf |= load_big64(bs_ptr) >> bits;
        bs_ptr += (63 - bits) >> 3;
        bits |= 56;
    } else {
        while (bits <= 56) {
            bitbuf |= static_cast<uint64_t>(next_byte()) << (56 - bits);
            bits += 8;
        }
    }
}

// The next n bits, n = 1 to 48.
static inline uint64_t bitget_wide(int n) {
    if (bits < n) {
        bitget_fill();
    }
    const uint64_t v = bitbuf >> (64 - n);
    bitbuf <<= n;
    bits -= n;
    return v;
}

// n = 1 to 24.
static inline int bitget(int n) { return static_cast<int>(bitget_wide(n)); }

static void bitget_skip(int n) {
    if (n < bits) {
        bitbuf <<= n;
        bits -= n;
        return;
    }
    n -= bits;
    bitbuf = 0;
    bits = 0;
    const int whole = n >> 3;
    if (whole >= bs_end - bs_ptr) {
        bs_ptr = bs_end;
    } else {
        bs_ptr += whole;
    }
    if (n & 7) {
        bitget_wide(n & 7);
    }
}

static void fill_group_table(float (*table)[3], int values, int base) {
    for (int v = 0; v < values; v++) {
        for (int d = 0, rest = v; d < 3; d++, rest /= base) {
            table[v][d] = static_cast<float>(rest % base - base / 2);
        }
    }
}

void L12_table_init() {
    static const int levels[18] = {0,   3,   5,    7,    9,    15,   31,    63,    127,
                                   255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
    for (int k = 1; k < 18; k++) {
        look_c_value[k] = static_cast<float>(2.0 / levels[k]);
    }
    for (int i = 0; i < 64; i++) {
        sf_table[i] = static_cast<float>(-65536.0 * pow(2.0, -i / 3.0));
    }
    fill_group_table(group3_table, 32, 3);
    fill_group_table(group5_table, 128, 5);
    fill_group_table(group9_table, 1024, 9);
}

void L1_table_init() {
    for (int k = 1; k < 16; k++) {
        look_c_valueL1[k] = static_cast<float>(2.0 / ((2 << k) - 1));
    }
}

int L2_setup(const MP3HEADER *h) {
    mp3LayerI_II_t *L = &pMP3Stream->l12;
    const int t = h->id ? lookqt[h->mode][h->sampling_frequency][h->bitrate_index] : 4;
    if (t < 0) {
        return 0;
    }
    L->entry_count = 0;
    for (int j = 0; j < 4; j++) {
        L->group_entries[j] = look_nbat[t][j];
        L->entry_count += look_nbat[t][j];
        for (int a = 0; a < 16; a++) {
            L->group_classes[j][a] = look_bat[t][j][a];
        }
    }
    return 1;
}

void L12_clear_rows() {
    memset(sample, 0, sizeof(sample));
    rows_dirty_top = 0;
}

// The checks common to both layers; returns the bytes the frame consumes, 0
// when it cannot be decoded, and starts the bit reader after the header and
// the check word.
static int frame_start(const byte *frame, int pad_slot) {
    MP3STREAM *s = pMP3Stream;
    if (s->frame_bytes <= 0 || gpNextByteAfterData - frame < 4) {
        return 0;
    }
    if (frame[0] != 0xFF || (frame[1] & 0xF0) != 0xF0) {
        return 0;
    }
    const int pad = ((frame[2] >> 1) & 1) * pad_slot;
    const int length = s->frame_bytes + pad;
    if (length > gpNextByteAfterData - frame) {
        return 0;
    }
    s->pad_bytes = pad;
    s->l12.joint_bound = look_joint[(frame[3] >> 6) * 4 + ((frame[3] >> 4) & 3)];
    bitget_init(frame + ((frame[1] & 1) ? 4 : 6), frame + length);

    const int limit = s->limit_entries;
    if (rows_dirty_top > limit) {
        for (float *row : sample) {
            memset(row + limit, 0, (rows_dirty_top - limit) * sizeof(float));
        }
    }
    rows_dirty_top = limit;
    return length;
}

// A joint-stereo pair joins the two channels of a subband. In a two-channel
// stream pairs start at even entries and so never cross the end of a group
// or the decoding limit; a single-channel stream whose frames claim joint
// stereo would pair entries across both, so such pairs are not formed.
static inline bool is_pair(int e, int bound, int group_end, int limit) {
    return e >= bound && e + 1 < group_end && e + 1 != limit;
}

// Records entry e's allocation k (layer I) or class (layer II) with its
// quantiser step, for its joint-stereo partner too; returns the entries it
// covers. skip_bits counts the sample bits of one slot above the limit.
static int set_allocation(int e, int k, float step, int sample_bits, int pair_code, int group_end) {
    const int limit = pMP3Stream->limit_entries;
    mp3LayerI_II_t *L = &pMP3Stream->l12;
    if (e >= limit) {
        L->skip_bits += sample_bits;
    }
    ballo[e] = k;
    c_value[e] = step;
    if (is_pair(e, L->joint_bound, group_end, limit)) {
        ballo[e + 1] = k;
        c_value[e + 1] = step;
        samp_dispatch[e] = samp_dispatch[e + 1] = k + pair_code;
        return 2;
    }
    samp_dispatch[e] = k;
    return 1;
}

MP3INOUT L1audio_decode(const byte *frame, void *pcm) {
    MP3STREAM *s = pMP3Stream;
    const int length = frame_start(frame, 4);
    if (length == 0) {
        return {0, 0};
    }
    mp3LayerI_II_t *L = &s->l12;
    const int count = L->entry_count;
    const int limit = s->limit_entries;

    L->skip_bits = 0;
    for (int e = 0; e < count;) {
        int k = bitget(4);
        if (k == 15) {
            k = 0;  // forbidden by the standard: no samples
        }
        e += set_allocation(e, k, look_c_valueL1[k], bat_bit_masterL1[k], L1_PAIR, count);
    }
    samp_dispatch[limit] = L1_SKIP;
    samp_dispatch[count] = L1_END;

    float *scale = L->scale_rows[0];
    for (int e = 0; e < count; e++) {
        if (ballo[e]) {
            scale[e] = c_value[e] * sf_table[bitget(6)];
        }
    }

    for (int r = 0; r < 12; r++) {
        float *row = sample[r];
        for (int e = 0;;) {
            const int code = samp_dispatch[e];
            if (code == 0) {
                row[e++] = 0.0f;
            } else if (code < L1_PAIR) {
                row[e] = static_cast<float>(bitget(code + 1) - ((1 << code) - 1)) * scale[e];
                e++;
            } else if (code == L1_PAIR) {
                row[e] = row[e + 1] = 0.0f;
                e += 2;
            } else if (code < L1_END) {
                const int k = code - L1_PAIR;
                const float v = static_cast<float>(bitget(k + 1) - ((1 << k) - 1));
                row[e] = v * scale[e];
                row[e + 1] = v * scale[e + 1];
                e += 2;
            } else {
                if (code == L1_SKIP) {
                    bitget_skip(L->skip_bits);
                }
                break;
            }
        }
    }

    s->synth_routine(&sample[0][0], pcm, 12);
    return {length, s->out_bytes};
}

// What a plain class's code word is offset by: half its range, (2^(width - 1)) - 1.
static constexpr auto class_offset = [] {
    std::array<int, 18> m = {};
    for (int cls = 1; cls < 18; cls++) {
        m[cls] = (1 << (class_bits[cls] - 1)) - 1;
    }
    return m;
}();

// The entries of a layer II frame below the limit that carry samples, in
// bit order, with what reading one granule of them takes; the others are
// zero in every granule of the frame. read_end: the limit or the last entry,
// where the reads stop; reads_skip: entries above the limit follow.
struct l2Read_t {
    int e;
    bool pair;                // a joint-stereo pair: entry e + 1 has the same samples
    int step;                 // bits of one sample of a plain class; 0 for a grouped one
    int offset;               // a plain class's offset
    const float (*group)[3];  // a grouped class's samples by code word
};
static l2Read_t reads[64];
static int read_widths[64];  // bits of a read's three samples in one granule
static int read_shifts[64];  // 64 less the width
static int read_count;
static int granule_bits;  // of the reads of one granule
static int read_end;
static bool reads_skip;

// A frame's code words by read and granule: the bits are read first, the
// samples made afterwards entry by entry, so that the kind of an entry is
// looked at once a frame rather than once a granule.
static uint64_t read_codes[64][12];

static void L2_plan_reads() {
    read_count = 0;
    granule_bits = 0;
    int e = 0;
    for (;;) {
        const int code = samp_dispatch[e];
        if (code == L2_SKIP || code == L2_END) {
            reads_skip = code == L2_SKIP;
            break;
        }
        const bool pair = code >= L2_PAIR;
        const int cls = pair ? code - L2_PAIR : code;
        if (cls != 0) {
            l2Read_t &r = reads[read_count];
            read_widths[read_count] = bat_bit_master[cls];
            read_shifts[read_count++] = 64 - bat_bit_master[cls];
            granule_bits += bat_bit_master[cls];
            r.e = e;
            r.pair = pair;
            r.step = 0;
            r.offset = 0;
            r.group = nullptr;
            if (cls == 1) {
                r.group = group3_table;
            } else if (cls == 2) {
                r.group = group5_table;
            } else if (cls == 4) {
                r.group = group9_table;
            } else {
                r.step = class_bits[cls];
                r.offset = class_offset[cls];
            }
        }
        e += pair ? 2 : 1;
    }
    read_end = e;
}

// The w bits at bit position pos from bs_start, zeros past the frame.
static uint64_t bits_at(int pos, int w) {
    const int length = static_cast<int>(bs_end - bs_start);
    const int b = pos >> 3;
    uint64_t v = 0;
    for (int k = 0; k < 8; k++) {
        v = v << 8 | (b + k < length ? bs_start[b + k] : 0);
    }
    return (v << (pos & 7)) >> (64 - w);
}

// Each entry's three samples of a granule are one code word of at most 48
// bits: a grouped class's one word, a plain class's three in a row. A code
// word is taken from the eight bytes at its position; a granule whose words
// all lie within the frame and whose loads stay within the data is read so,
// the others byte by byte. The reader goes on after the last granule.
static void L2_read_codes(int skip) {
    int pos = static_cast<int>(bs_ptr - bs_start) * 8 - bits;
    const int frame_bits = static_cast<int>(bs_end - bs_start) * 8;
    const int loadable = static_cast<int>(gpNextByteAfterData - bs_start) * 8 - 64;
    for (int g = 0; g < 12; g++) {
        const int end = pos + granule_bits;
        if (end <= frame_bits && end <= loadable) {
            for (int i = 0; i < read_count; i++) {
                read_codes[i][g] = (load_big64(bs_start + (pos >> 3)) << (pos & 7)) >> read_shifts[i];
                pos += read_widths[i];
            }
        } else {
            for (int i = 0; i < read_count; i++) {
                read_codes[i][g] = bits_at(pos, read_widths[i]);
                pos += read_widths[i];
            }
        }
        if (reads_skip) {
            pos += skip;
        }
    }
    bitget_init(bs_start, bs_end);
    bitget_skip(pos);
}

// One entry's samples of the frame's 12 granules, times the scale of each
// granule's part (and its partner's, for a pair).
template <bool grouped, bool pair>
static MP3_INLINE void L2_put_entry(const l2Read_t &r, const uint64_t *codes, const float (*scale)[64]) {
    const int e = r.e;
    const int w = r.step;
    const unsigned int mask = (1u << w) - 1;
    for (int p = 0; p < 3; p++) {
        const float s = scale[p][e];
        const float t = pair ? scale[p][e + 1] : 0.0f;
        for (int g = 4 * p; g < 4 * p + 4; g++) {
            const uint64_t x = codes[g];
            float v0, v1, v2;
            if constexpr (grouped) {
                const float *d = r.group[x];
                v0 = d[0];
                v1 = d[1];
                v2 = d[2];
            } else {
                v0 = static_cast<float>(static_cast<int>(x >> (2 * w)) - r.offset);
                v1 = static_cast<float>(static_cast<int>((x >> w) & mask) - r.offset);
                v2 = static_cast<float>(static_cast<int>(x & mask) - r.offset);
            }
            sample[3 * g][e] = v0 * s;
            sample[3 * g + 1][e] = v1 * s;
            sample[3 * g + 2][e] = v2 * s;
            if constexpr (pair) {
                sample[3 * g][e + 1] = v0 * t;
                sample[3 * g + 1][e + 1] = v1 * t;
                sample[3 * g + 2][e + 1] = v2 * t;
            }
        }
    }
}

// The rows are cleared up to read_end first.
static void L2_put_samples(const float (*scale)[64]) {
    for (float *row : sample) {
        memset(row, 0, read_end * sizeof(float));
    }
    for (int i = 0; i < read_count; i++) {
        const l2Read_t &r = reads[i];
        if (r.group) {
            if (r.pair) {
                L2_put_entry<true, true>(r, read_codes[i], scale);
            } else {
                L2_put_entry<true, false>(r, read_codes[i], scale);
            }
        } else if (r.pair) {
            L2_put_entry<false, true>(r, read_codes[i], scale);
        } else {
            L2_put_entry<false, false>(r, read_codes[i], scale);
        }
    }
}

MP3INOUT L2audio_decode(const byte *frame, void *pcm) {
    MP3STREAM *s = pMP3Stream;
    const int length = frame_start(frame, 1);
    if (length == 0) {
        return {0, 0};
    }
    mp3LayerI_II_t *L = &s->l12;
    const int count = L->entry_count;
    const int limit = s->limit_entries;

    L->skip_bits = 0;
    int e = 0;
    for (int j = 0, group_end = 0; j < 4; j++) {
        group_end += L->group_entries[j];
        while (e < group_end) {
            const int cls = L->group_classes[j][bitget(nbit[j])];
            e += set_allocation(e, cls, look_c_value[cls], bat_bit_master[cls], L2_PAIR, group_end);
        }
    }
    samp_dispatch[limit] = L2_SKIP;
    samp_dispatch[count] = L2_END;

    for (e = 0; e < count; e++) {
        sf_dispatch[e] = ballo[e] ? bitget(2) : 4;
    }
    sf_dispatch[count] = 5;

    for (e = 0; e < count; e++) {
        float *s0 = &L->scale_rows[0][e];
        float *s1 = &L->scale_rows[1][e];
        float *s2 = &L->scale_rows[2][e];
        const float step = c_value[e];
        switch (sf_dispatch[e]) {
        case 0:
            *s0 = step * sf_table[bitget(6)];
            *s1 = step * sf_table[bitget(6)];
            *s2 = step * sf_table[bitget(6)];
            break;
        case 1:
            *s0 = *s1 = step * sf_table[bitget(6)];
            *s2 = step * sf_table[bitget(6)];
            break;
        case 2:
            *s0 = *s1 = *s2 = step * sf_table[bitget(6)];
            break;
        case 3:
            *s0 = step * sf_table[bitget(6)];
            *s1 = *s2 = step * sf_table[bitget(6)];
            break;
        default:
            break;
        }
    }

    L2_plan_reads();
    L2_read_codes(L->skip_bits);
    L2_put_samples(L->scale_rows);

    s->synth_routine(&sample[0][0], pcm, 36);
    return {length, s->out_bytes};
}
