// Frame headers and decoder set-up: reading and finding a header, measuring
// the frame length (free format too), setting a stream up for its layer, rate,
// channels and width, and decoding one frame of the current stream. Keeps the
// output format of the last set-up (decinfo) and the end of the data.
#include "mp3/mp3_decoder.h"

MP3DECINFO decinfo;
const byte *gpNextByteAfterData;

static const int out_chans[5] = {1, 2, 1, 1, 1};

// Indexed by the two layer bits, which count backwards: 3 is layer I, 2 layer II, 1 layer III.
// Entry 0 only fills the reserved code, which audio_decode_init refuses after the lookup.
static const AUDIO_DECODE_ROUTINE decode_routine_table[4] = {
    L2audio_decode,
    L3audio_decode,
    L2audio_decode,
    L1audio_decode,
};

static int first_l12_setup = 1;
static int first_l1_setup = 1;

// Measures a free-format frame as the distance to the next frame that starts
// with the same two bytes, confirmed by every following frame in the buffer.
static int find_free_format_length(const byte *buf, int n, const MP3HEADER *h) {
    if (n > 10000) {
        n = 10000;
    }
    // The chain check reads buf[f + 2], so n - 3 is the last offset it may start from.
    const int limit = n - 3;
    if (limit <= 24) {
        return 0;
    }
    const int slot = h->layer_code == 3 ? 4 : 1;
    const int pad = h->padding_bit * slot;
    for (int i = 24;;) {
        while (i < limit && !(buf[i] == buf[0] && buf[i + 1] == buf[1])) {
            i++;
        }
        if (i >= limit) {
            return 0;
        }
        // The length excludes padding, and each hop adds the padding of the frame it leaves. With
        // a padded layer III frame first and a match at 418, length is 417; an unpadded second
        // frame then puts the third at 835.
        const int length = i - pad;
        int f = i;
        while (f <= limit && buf[f] == buf[0] && buf[f + 1] == buf[1]) {
            f += length + ((buf[f + 2] >> 1) & 1) * slot;
        }
        if (f > limit) {
            return length;
        }
        i++;
        if (i > 1999 || i >= limit) {
            return 0;
        }
    }
}

// Returns the length without the padding slot, or 0. sync_kind stays non-zero when the sync
// matched but the layer is reserved or no free-format length was found.
int head_info(const byte *buf, int n, MP3HEADER *h) {
    h->sync_kind = 0;
    if (n < 4 || buf[0] != 0xFF) {
        return 0;
    }
    if ((buf[1] & 0xF0) == 0xF0) {
        h->sync_kind = 1;
    } else if ((buf[1] & 0xF0) == 0xE0) {
        h->sync_kind = 2;
    } else {
        return 0;
    }
    h->id = (buf[1] >> 3) & 1;
    h->layer_code = (buf[1] >> 1) & 3;
    h->protection_bit = buf[1] & 1;
    h->bitrate_index = buf[2] >> 4;
    h->sampling_frequency = (buf[2] >> 2) & 3;
    h->padding_bit = (buf[2] >> 1) & 1;
    h->private_bit = buf[2] & 1;
    h->mode = buf[3] >> 6;
    h->mode_extension = (buf[3] >> 4) & 3;
    h->copyright = (buf[3] >> 3) & 1;
    h->original = (buf[3] >> 2) & 1;
    h->emphasis = buf[3] & 3;

    if (h->layer_code == 0) {
        return 0;
    }
    if (h->bitrate_index == 0) {
        return find_free_format_length(buf, n, h);
    }
    const int s = mp_sr20_table[h->id][h->sampling_frequency];
    switch (h->layer_code) {
    case 3:
        return 4 * (240 * mp_br_tableL1[h->id][h->bitrate_index] / s);
    case 2:
        return 2880 * mp_br_table[h->id][h->bitrate_index] / s;
    default: {
        const int br = mp_br_tableL3[h->id][h->bitrate_index];
        // MPEG-2 layer III frames hold 576 samples, hence half the constant. MPEG-2.5 (sync_kind
        // 2) has the same frame size at half the rate, but the rate table is not indexed by
        // sync_kind, so 2880 makes up for it.
        if (h->id == 0 && h->sync_kind == 1) {
            return 1440 * br / s;
        }
        return 2880 * br / s;
    }
    }
}

// Stops at the first 0xFF followed by a byte with its three high bits set,
// even when no valid header starts there.
int head_info3(const byte *buf, int n, MP3HEADER *h, int *offset) {
    for (int i = 0; i + 1 < n; i++) {
        if (buf[i] == 0xFF && (buf[i + 1] & 0xE0) == 0xE0) {
            *offset = i;
            return head_info(buf + i, n - i, h);
        }
    }
    h->sync_kind = 0;
    return 0;
}

int audio_decode_init(const MP3HEADER *h, int framebytes_arg, int reduction, int convert, int freq_limit) {
    MP3STREAM *s = pMP3Stream;
    if (first_l12_setup) {
        L12_table_init();
        first_l12_setup = 0;
    }
    if (h->sampling_frequency == 3) {
        return 0;  // reserved
    }
    s->layer_routine = decode_routine_table[h->layer_code & 3];
    if (h->layer_code == 1) {
        return L3audio_decode_init(h, framebytes_arg, reduction, convert, freq_limit);
    }
    s->frame_bytes = framebytes_arg;
    if (h->layer_code == 0) {
        return 0;
    }
    if (h->layer_code == 2) {
        if (!L2_setup(h)) {
            return 0;
        }
    } else {
        if (first_l1_setup) {
            L1_table_init();
            first_l1_setup = 0;
        }
        s->l12.entry_count = 32;
    }

    if (reduction > 2) {
        reduction = 2;
    } else if (reduction < 0) {
        reduction = 0;
    }
    const int rate = sr_table[h->id][h->sampling_frequency];
    if (freq_limit < 1000) {
        freq_limit = 1000;
    }
    // A subband is rate / 64 Hz wide, and this rounds to the nearest count: 16000 Hz at 44100
    // gives 1046050 / 44100, so 23 subbands.
    int limit = (64 * freq_limit + rate / 2) / rate;
    const int full = 32 >> reduction;
    const int cap = full == 8 ? 8 : full - 1;
    if (limit > cap) {
        limit = cap;
    }
    // Both sides are still counts per channel here; the doubling for two channels must come after
    // this comparison.
    if (h->layer_code == 2 && limit > s->l12.entry_count) {
        limit = s->l12.entry_count;
    }
    const int values_per_channel = (h->layer_code == 3 ? 384 : 1152) >> reduction;

    int c = 0;
    if (h->mode != 3) {
        c = (convert & 3) + 1;
        s->l12.entry_count *= 2;
        if (h->layer_code == 2) {
            for (int &count : s->l12.group_entries) {
                count *= 2;
            }
        }
        limit *= 2;
    }
    // Five channel variants for each of three reductions, 16-bit first: 8-bit output at half rate
    // with c = 1 is entry 15 + 5 + 1 = 21.
    s->synth_routine = sbt_member(sbt_table[((convert & MP3_CONVERT_8BIT) ? 15 : 0) + 5 * reduction + c]);
    const int channels = out_chans[c];
    s->out_values = values_per_channel * channels;
    s->out_bytes = (convert & MP3_CONVERT_8BIT) ? s->out_values : 2 * s->out_values;
    s->limit_entries = limit;

    // Refusals above return before this point, so they leave the previous format in place.
    decinfo.channels = channels;
    decinfo.outvalues = s->out_values;
    decinfo.samprate = rate >> reduction;
    decinfo.bits = (convert & MP3_CONVERT_8BIT) ? 8 : 16;
    decinfo.framebytes = s->frame_bytes;
    decinfo.type = 0;

    L12_clear_rows();
    sbt_init();
    return 1;
}

void audio_decode_info(MP3DECINFO *info) { *info = decinfo; }

MP3INOUT audio_decode(const byte *frame, void *pcm, const byte *end) {
    gpNextByteAfterData = end;
    return pMP3Stream->layer_routine(frame, pcm);
}
