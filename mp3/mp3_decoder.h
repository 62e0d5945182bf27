// What the decoder's files call of one another: frame headers and set-up
// (mp3_header.cpp), the layer frame routines (mp3_layer12.cpp, layer III in its
// own files), the fast DCT kernels (mp3_dct.cpp), the subband synthesis family
// (mp3_synth.cpp) and the standard tables (mp3_tables.cpp, generated).
#pragma once

#include <cstring>

#include "mp3/mp3.h"

// --- Frame headers and set-up ----------------------------------------------
struct MP3HEADER {
    int sync_kind;   // 0 none, 1 the 12-bit sync, 2 the 11-bit sync (MPEG-2.5)
    int id;          // 1 MPEG-1, 0 the lower sampling frequencies
    int layer_code;  // 3 layer I, 2 layer II, 1 layer III, 0 reserved
    int protection_bit;
    int bitrate_index;
    int sampling_frequency;
    int padding_bit;
    int private_bit;
    int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension;
    int copyright;
    int original;
    int emphasis;
};

// The output format of the last set-up.
struct MP3DECINFO {
    int channels;
    int outvalues;  // sample values per frame, all channels
    int samprate;
    int bits;
    int framebytes;
    int type;
};

int head_info(const byte *buf, int n, MP3HEADER *h);
int head_info3(const byte *buf, int n, MP3HEADER *h, int *offset);
int audio_decode_init(const MP3HEADER *h, int framebytes_arg, int reduction, int convert, int freq_limit);
void audio_decode_info(MP3DECINFO *info);
MP3INOUT audio_decode(const byte *frame, void *pcm, const byte *end);

extern MP3DECINFO decinfo;
extern int bFastEstimateOnly;            // 1 only during a decode call in estimate mode
extern const byte *gpNextByteAfterData;  // end of the data of the decode call in progress

// Conversion code: bits 0-1 the channel choice of a two-channel source
// (0 both, 1 mixed to one, 2 left, 3 right), bit value 8 for 8-bit output.
constexpr int MP3_CONVERT_8BIT = 8;

// --- Layers I and II (mp3_layer12.cpp) ---------------------------------------
void L12_table_init();
void L1_table_init();
int L2_setup(const MP3HEADER *h);
void L12_clear_rows();
MP3INOUT L1audio_decode(const byte *frame, void *pcm);
MP3INOUT L2audio_decode(const byte *frame, void *pcm);

// --- Layer III ---------------------------------------------------------------
// Set-up hands a layer III header over unchanged; returns 1 on success.
int L3audio_decode_init(const MP3HEADER *h, int framebytes_arg, int reduction, int convert, int freq_limit);
MP3INOUT L3audio_decode(const byte *frame, void *pcm);

// For the small steps of the hot loops, which the compiler would otherwise
// leave as calls once a loop's body grows.
#define MP3_INLINE inline __attribute__((always_inline))

// GCC's generic vectors of four floats, for the transforms that run four
// slots or subbands at once, one a lane: SSE on x86-64, AltiVec on PowerPC,
// plain float code where the target has neither. Each lane is computed as
// the float code computes it, to the bit.
typedef float v4sf __attribute__((vector_size(16)));

inline v4sf load4(const float *p) {
    v4sf v;
    memcpy(&v, p, sizeof(v));
    return v;
}

inline void store4(float *p, v4sf v) { memcpy(p, &v, sizeof(v)); }

inline v4sf reverse4(v4sf v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Eight-lane vectors for the wide synthesis members. They are only operated
// on inside functions built for a processor that has them (MP3_WIDE_TARGET),
// and no function takes or returns one outside those, so the portable code
// never depends on them.
#if defined(__x86_64__) || defined(__i386__)
#define MP3_WIDE_SYNTHESIS 1
#define MP3_WIDE_TARGET __attribute__((target("avx")))
#else
#define MP3_WIDE_SYNTHESIS 0
#endif
typedef float v8sf __attribute__((vector_size(32)));

// Rows r[0..3] become columns: out[j] lane k = r[k] lane j.
inline void transpose4(const v4sf *r, v4sf *out) {
    const v4sf t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const v4sf t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const v4sf t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const v4sf t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// --- Fast DCT kernels (mp3_dct.cpp) ---------------------------------------------
// Each writes the N-point unnormalised DCT-II of its inputs to c.
void fdct32(const float *x, float *c);
void fdct32_dual(const float *x, float *c);
void fdct32_dual_mono(const float *x, float *c);
void fdct16(const float *x, float *c);
void fdct16_dual(const float *x, float *c);
void fdct16_dual_mono(const float *x, float *c);
void fdct8(const float *x, float *c);
void fdct8_dual(const float *x, float *c);
void fdct8_dual_mono(const float *x, float *c);
float *dct_coef_addr();
// Spreads coef32 for the four-slot kernels; sbt_init calls it once it has
// built coef32.
void dct_coef_spread();
// The 32-point kernels of four slots in one call: slot k's inputs start at
// x + k * stride, its result goes to c[k]; the same values as four calls (of
// fdct32_dual on x + ch for channel ch of two-channel rows).
void fdct32_4(const float *x, int stride, float (*c)[32]);
void fdct32_dual_4(const float *x, int ch, int stride, float (*c)[32]);
void fdct32_dual_mono_4(const float *x, int stride, float (*c)[32]);
// Both channels of the two-channel rows x and x + 64 in one call: slot k's
// channel ch goes to c[2 * k + ch], the same values as fdct32_dual on
// x + 64 * k + ch.
void fdct32_stereo_2(const float *x, float *const c[4]);
#if MP3_WIDE_SYNTHESIS
// fdct32_4 of x0 into c0 and of x1 into c1 in one eight-lane pass.
MP3_WIDE_TARGET void fdct32_4x2_wide(const float *x0, const float *x1, int stride, float (*c0)[32], float (*c1)[32]);
#endif

// --- Subband synthesis (mp3_synth.cpp) ------------------------------------------
// The window table is the standard's synthesis window with its sign
// inverted, so every layer hands the synthesis its subband samples scaled by
// -32768 (the standard's values times -32768); the output then has the
// standard's polarity and 16-bit scale.
void sbt_init();

// Layer I/II members by (8-bit ? 15 : 0) + 5 * reduction + channel-choice index
// (0 single channel, 1 both, 2 mixed, 3 left, 4 right).
extern const SBT_FUNCTION sbt_table[30];
// Layer III members by 6 * (8-bit) + 2 * reduction + (stereo output). A
// stereo member given SBT_L3_BOTH as the channel takes both channels'
// granules at once, the second 576 floats after the first.
extern const SBT_FUNCTION sbt_table_L3[12];
constexpr int SBT_L3_BOTH = 2;

// The member set-up installs for a table entry: its wide twin (eight-lane
// window sums, the same output to the bit) where one exists, the processor
// has the vectors and mp3_wide_synthesis allows it, else the entry itself.
// mp3_wide_synthesis starts at -1, "as the processor allows"; 0 keeps every
// stream on the portable members (the tests compare both).
SBT_FUNCTION sbt_member(SBT_FUNCTION member);
bool mp3_wide_synthesis_available();
extern int mp3_wide_synthesis;

void sbt_mono(float *sample, void *pcm, int n);
void sbt_dual(float *sample, void *pcm, int n);
void sbt_dual_mono(float *sample, void *pcm, int n);
void sbt_dual_left(float *sample, void *pcm, int n);
void sbt_dual_right(float *sample, void *pcm, int n);
void sbt16_mono(float *sample, void *pcm, int n);
void sbt16_dual(float *sample, void *pcm, int n);
void sbt16_dual_mono(float *sample, void *pcm, int n);
void sbt16_dual_left(float *sample, void *pcm, int n);
void sbt16_dual_right(float *sample, void *pcm, int n);
void sbt8_mono(float *sample, void *pcm, int n);
void sbt8_dual(float *sample, void *pcm, int n);
void sbt8_dual_mono(float *sample, void *pcm, int n);
void sbt8_dual_left(float *sample, void *pcm, int n);
void sbt8_dual_right(float *sample, void *pcm, int n);
void sbtB_mono(float *sample, void *pcm, int n);
void sbtB_dual(float *sample, void *pcm, int n);
void sbtB_dual_mono(float *sample, void *pcm, int n);
void sbtB_dual_left(float *sample, void *pcm, int n);
void sbtB_dual_right(float *sample, void *pcm, int n);
void sbtB16_mono(float *sample, void *pcm, int n);
void sbtB16_dual(float *sample, void *pcm, int n);
void sbtB16_dual_mono(float *sample, void *pcm, int n);
void sbtB16_dual_left(float *sample, void *pcm, int n);
void sbtB16_dual_right(float *sample, void *pcm, int n);
void sbtB8_mono(float *sample, void *pcm, int n);
void sbtB8_dual(float *sample, void *pcm, int n);
void sbtB8_dual_mono(float *sample, void *pcm, int n);
void sbtB8_dual_left(float *sample, void *pcm, int n);
void sbtB8_dual_right(float *sample, void *pcm, int n);

void sbt_mono_L3(float *sample, void *pcm, int ch);
void sbt_dual_L3(float *sample, void *pcm, int ch);
void sbt16_mono_L3(float *sample, void *pcm, int ch);
void sbt16_dual_L3(float *sample, void *pcm, int ch);
void sbt8_mono_L3(float *sample, void *pcm, int ch);
void sbt8_dual_L3(float *sample, void *pcm, int ch);
void sbtB_mono_L3(float *sample, void *pcm, int ch);
void sbtB_dual_L3(float *sample, void *pcm, int ch);
void sbtB16_mono_L3(float *sample, void *pcm, int ch);
void sbtB16_dual_L3(float *sample, void *pcm, int ch);
void sbtB8_mono_L3(float *sample, void *pcm, int ch);
void sbtB8_dual_L3(float *sample, void *pcm, int ch);

// Window routines: the output samples of the newest slot of a ring.
void window(const float *ring, int pos, short *pcm);
void window_dual(const float *ring, int pos, short *pcm);
void window16(const float *ring, int pos, short *pcm);
void window16_dual(const float *ring, int pos, short *pcm);
void window8(const float *ring, int pos, short *pcm);
void window8_dual(const float *ring, int pos, short *pcm);
void windowB(const float *ring, int pos, byte *pcm);
void windowB_dual(const float *ring, int pos, byte *pcm);
void windowB16(const float *ring, int pos, byte *pcm);
void windowB16_dual(const float *ring, int pos, byte *pcm);
void windowB8(const float *ring, int pos, byte *pcm);
void windowB8_dual(const float *ring, int pos, byte *pcm);

// The conversion of a window sum to an output sample.
short mp3_sample16(float sum);
byte mp3_sample8(float sum);

extern const float wincoef[264];

// --- Standard tables (mp3_tables.cpp, generated by tools/mp3_tables.py) ------------
extern const int mp_br_tableL1[2][16];
extern const int mp_br_table[2][16];
extern const int mp_br_tableL3[2][16];
extern const int mp_sr20_table[2][4];
extern const int sr_table[2][4];
extern const signed char lookqt[4][3][16];
extern const unsigned char look_nbat[5][4];
extern const unsigned char look_bat[5][4][16];
