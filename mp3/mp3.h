// The MP3 decoder's interface for the sound system: the per-stream record
// MP3STREAM, the current-stream pointer, the one-shot functions over a whole
// file and the stream functions that decode one frame per call (mp3_wrapper.cpp).
#pragma once

#include "common/y_shared.h"

struct MP3STREAM;

// A subband synthesis member: layers I and II pass (subband rows, output,
// slot count), layer III passes (granule, output, channel).
typedef void (*SBT_FUNCTION)(float *sample, void *pcm, int n);

struct MP3INOUT {
    int in_bytes;   // consumed from the input
    int out_bytes;  // written to the output
};
typedef MP3INOUT (*AUDIO_DECODE_ROUTINE)(const byte *frame, void *pcm);

// Layer III frame stage routines (their layer's own files define them).
typedef void (*XFORM_FUNCTION)(void *pcm, int igr);
typedef MP3INOUT (*L3_FRAME_ROUTINE)(const byte *frame, void *pcm);

constexpr int MP3_PCM_BYTES = 4608;  // the largest frame output: 1152 two-channel 16-bit samples

// Layers I and II: the dequantisation of one frame, kept per stream.
struct mp3LayerI_II_t {
    float scale_rows[3][64];   // per frame part and entry: quantiser step times scale factor
    int group_entries[4];      // entries of each allocation-code group
    int group_classes[4][16];  // quantiser class by group and allocation code
    int entry_count;           // allocation entries per frame
    int joint_bound;           // entries coded per channel before joint-stereo pairs
    int skip_bits;             // bits of the entries above the decoding limit, per row or granule
};

// Layer III: the bit reservoir, the spectrum and the granule set-up.
struct mp3LayerIII_t {
    XFORM_FUNCTION xform_routine;
    L3_FRAME_ROUTINE l3_frame_routine;
    float spectrum[2][2][576];  // channel, granule, line; afterwards the overlap of the hybrid stage
    byte main_buf[8192];        // main-data buffer (bit reservoir)
    int main_start;
    int main_fill;
    int main_bitpos;
    int hybrid_subbands;
    int band_width[2][22];
    int band_end[2][22];
    int granule1_offset;
    int crc_skip;
    int frame_channels;
    int ms_on;
    int is_on;
    int silence_byte;
    int sync25;
    int line_limit;
    int line_limit_long;
    int line_limit_short;
    int gain_offset;
    int mixed_long_bands;
    int stream_channels;  // channels of the stream's first header; other frames decode as silence
    int nsamp[2][2];      // granule, channel: lines that may be non-zero, then the overlap extent
    int igr;              // granule slot of the next lower-sampling-frequency frame
};

// One stream. It holds no pointer into itself, so it may be copied byte for
// byte between calls and decoding goes on from the copy.
struct MP3STREAM {
    // Decoder part.
    SBT_FUNCTION synth_routine;
    AUDIO_DECODE_ROUTINE layer_routine;
    union {  // a stream uses one view for its whole life
        mp3LayerI_II_t l12;
        mp3LayerIII_t l3;
    };
    int ring_pos;
    int ring2_pos;
    float synth_ring[512];
    float synth_ring2[512];
    int frame_id;
    int out_values;     // sample values per frame, all output channels together
    int out_bytes;      // bytes per frame of output
    int frame_bytes;    // frame length without padding, measured at set-up
    int pad_bytes;      // padding of the frame being decoded
    int limit_entries;  // decoding limit in allocation entries

    // Buffer part: the stream functions write it; the sound system reads it
    // and may move src (src + read_offset stays the next frame).
    const byte *src;
    int bytes_left;
    int read_offset;
    int frame_size;
    int bytes_out_total;
    int bytes_out_last;
    int reduction;  // 0 full, 1 half, 2 quarter rate
    int convert;    // 1 mixes two channels to one; bit value 8 asks for 8-bit samples
    int rewind_bytes;
    int rewind_offset;
    byte pcm[MP3_PCM_BYTES];

    // Sound system part: the decoder leaves it alone.
    int user_word;
    int time_bytes;
    int time_rate;
    int time_channels;
    int time_width;
};
static_assert(sizeof(void *) != 4 || sizeof(MP3STREAM) == 26660, "MP3STREAM layout of the target");

extern MP3STREAM _MP3Stream;
extern MP3STREAM *pMP3Stream;

// Failures return a fixed text that begins "MP3ERR: ", success returns null;
// the decoder prints nothing.
const char *C_MP3_IsValid(const void *data, int len, int stereo);
const char *C_MP3_GetHeaderData(const void *data, int len, int *rate, int *width, int *channels, int stereo);
const char *C_MP3_GetUnpackedSize(const void *data, int len, int *size, int stereo);
const char *C_MP3_UnpackRawPCM(const void *data, int len, int *size, void *buffer, int stereo);
const char *C_MP3Stream_DecodeInit(MP3STREAM *stream, const void *data, int len, int rate, int bits, int stereo);
int C_MP3Stream_Decode(MP3STREAM *stream, int estimate);
const char *C_MP3Stream_Rewind(MP3STREAM *stream);
