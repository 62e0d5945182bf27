// What the layer III files share: the parse results of the current frame
// (side information, scale factors, band maxima), the main-data bit reader,
// the generated tables (mp3_l3_tables.cpp) and the stage routines of
// mp3_layer3.cpp, mp3_l3_huffman.cpp, mp3_l3_quant.cpp and mp3_l3_hybrid.cpp.
#pragma once

#include <cstdint>

#include "mp3/mp3_decoder.h"

// One granule of one channel of the side information.
struct grInfo_t {
    int part2_3_length;
    int big_values;
    int global_gain;  // with gain_offset added and, under mid/side, 2 taken off (the 1/sqrt(2))
    int scalefac_compress;
    int window_switching_flag;
    int block_type;
    int mixed_block_flag;
    int table_select[3];
    int subblock_gain[3];
    int region0_count;
    int region1_count;
    int preflag;
    int scalefac_scale;
    int count1table_select;
};

struct sideInfo_t {
    int mode;
    int mode_ext;
    int main_data_begin;
    int private_bits;
    int scfsi[2];
    grInfo_t gr[2][2];  // granule, channel
};

struct scaleFactors_t {
    int l[23];     // long bands; 21 and 22 stay 0
    int s[3][13];  // window, short band; 12 stays 0
};

// Band maxima of one granule and channel, written by dequant. A maximum of
// -1 (or short_start - 1) means no band holds a non-zero line.
struct cbInfo_t {
    int band_kind;  // 0 long block, 1 short bands (short or mixed)
    int top_band;
    int short_start;    // first short band: 12 long, 3 mixed, 0 short
    int long_count;     // long bands: 22 long, mixed_long_bands mixed, 0 short
    int top_band_s[3];  // per window
};

// The right channel of a lower-sampling-frequency intensity-stereo granule.
struct isSfInfo_t {
    int nr[3];
    int slen[3];
    int intensity_scale;
};

extern sideInfo_t side_info;
extern scaleFactors_t sf[2][2];
extern cbInfo_t cb_info[2][2];
extern isSfInfo_t is_sf_info;
extern float yout[2 * 576];  // hybrid output: 18 slots of 32 subbands a channel, channel 1 second

// --- Main-data bit reader ---------------------------------------------------------
// Reads main_buf most significant bit first; bytes at and past fill read as
// zeros, so a corrupt length never reads beyond the reservoir.
struct l3BitReader_t {
    uint64_t bitbuf;  // the low `bits` bits are valid; those above are spent
    int bits;         // 0 to 56
    int pos;          // next byte to load
    int fill;         // bytes of data in buf
    int limit;        // bit position past which the channel counts as overrun
    const byte *buf;
};
extern l3BitReader_t bitdat;

// Tops the reader up to more than 24 bits: four bytes at once (read most
// significant first, so the same on either byte order) while they lie
// within the data, else a byte at a time.
inline void bitget_fill(l3BitReader_t &b) {
    if (b.bits > 24) {
        return;
    }
    if (b.pos + 4 <= b.fill) {
        const byte *p = b.buf + b.pos;
        const uint32_t word = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3];
        b.bitbuf = (b.bitbuf << 32) | word;
        b.pos += 4;
        b.bits += 32;
        return;
    }
    while (b.bits <= 24) {
        b.bitbuf = (b.bitbuf << 8) | (b.pos < b.fill ? b.buf[b.pos] : 0u);
        b.pos++;
        b.bits += 8;
    }
}

// The next n bits (0 to 24).
inline unsigned bitget(int n) {
    l3BitReader_t &b = bitdat;
    if (n == 0) {
        return 0;
    }
    if (b.bits < n) {
        bitget_fill(b);
    }
    b.bits -= n;
    return (b.bitbuf >> b.bits) & ((1u << n) - 1);
}

inline int bitget_position(const l3BitReader_t &b) { return 8 * b.pos - b.bits; }

// --- Generated tables (mp3_l3_tables.cpp) -----------------------------------------
struct l3HuffSelect_t {
    int offset;   // of the code table in huff_words; -1: every pair is zero
    int linbits;  // extra bits of the value 15
};
extern const int sfBandIndexTable[3][3][37];
extern const int pretab[2][22];
extern const double alias_ci[8];
extern const l3HuffSelect_t table_look[32];
extern const uint32_t huff_words[];
extern const byte quad_table_a[64][2];

// --- Huffman data (mp3_l3_huffman.cpp) --------------------------------------------
// Both write each line as sign * |v|^(4/3) of its integer value v, the power
// from look_pow43, so that dequantisation is one product a line.
void unpack_huff(float *x, int n, int table);
int unpack_huff_quad(float *x, int n, int bits, int table_b);

// --- Dequantisation, stereo, antialias (mp3_l3_quant.cpp) -------------------------
extern float look_pow43[8207];  // k^(4/3) for k up to 15 + 8191 (13 linbits); built by L3table_init
void L3table_init();
void dequant(float *x, int *nsamp, const scaleFactors_t *s, const grInfo_t *g, cbInfo_t *cb, int mixed_long_bands);
void ms_process(float x[2][2][576], int gr, int n);
void is_process_MPEG1(float x[2][2][576], int gr, const scaleFactors_t *sf_right, const cbInfo_t cb[2], int n_left,
                      int ms);
void is_process_MPEG2(float x[2][2][576], int gr, const scaleFactors_t *sf_right, const cbInfo_t cb[2],
                      const isSfInfo_t *is, int n_left, int ms);
void antialias(float *x, int nsb);

// --- Hybrid filter bank and output (mp3_l3_hybrid.cpp) ----------------------------
void hybrid_init();
int hybrid(float *x, float *prev, float *y, int block_type, int n_long, int n_total, int n_prev);
int hybrid_sum(float *x, float *acc, float *y, int block_type, int n_long, int n_total);
void sum_f_bands(float *a, const float *b, int n);
void FreqInvert(float *y, int n);
void imdct18(float *x);
// Four subbands' 18 lines each, consecutive from x, in place: the same values
// as imdct18 on each, four at a time.
void imdct18_4(float *x);
void imdct6_3(float *x);
void Xform_mono(void *pcm, int gr);
void Xform_dual(void *pcm, int gr);
void Xform_dual_mono(void *pcm, int gr);
void Xform_dual_right(void *pcm, int gr);

// --- Frames (mp3_layer3.cpp) ------------------------------------------------------
MP3INOUT L3audio_decode_MPEG1(const byte *frame, void *pcm);
MP3INOUT L3audio_decode_MPEG2(const byte *frame, void *pcm);
void unpack_main(void *pcm, int gr);
