// Layer III frames: the stream set-up, the header and side information of
// MPEG-1 and of the lower sampling frequencies (MPEG-2 and 2.5), the bit
// reservoir in the stream's main_buf, and per granule the scale factors and
// the Huffman data before the later stages. Keeps the parse results of the
// current frame (side_info, sf, is_sf_info).
#include <cstring>

#include "mp3/mp3_layer3.h"

sideInfo_t side_info;
scaleFactors_t sf[2][2];
isSfInfo_t is_sf_info;

// Reservoir bytes above which the newest main_data_begin bytes move to the
// front, so that the largest frame's main data always fits behind them.
constexpr int MAIN_BUF_COMPACT = 8192 - 1500;

// (slen1, slen2) by MPEG-1 scalefac_compress.
static const int slen_table[16][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
    {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3},
};

// Bands per scale-factor partition of the lower sampling frequencies, by row
// and block kind (long, short, mixed); short and mixed counts per window, the
// first mixed count in long bands.
static const int nr_table[6][3][4] = {
    {{6, 5, 5, 5}, {3, 3, 3, 3}, {6, 3, 3, 3}},   {{6, 5, 7, 3}, {3, 3, 4, 2}, {6, 3, 4, 2}},
    {{11, 10, 0, 0}, {6, 6, 0, 0}, {6, 3, 6, 0}}, {{7, 7, 7, 0}, {4, 4, 4, 0}, {6, 5, 4, 0}},
    {{6, 6, 6, 3}, {4, 3, 3, 2}, {6, 4, 3, 2}},   {{8, 8, 5, 0}, {5, 4, 3, 0}, {6, 6, 3, 0}},
};

// Stereo out, mixed to mono, left only, right only.
static const XFORM_FUNCTION xform_table[5] = {Xform_mono, Xform_dual, Xform_dual_mono, Xform_mono, Xform_dual_right};

int L3audio_decode_init(const MP3HEADER *h, int framebytes_arg, int reduction, int convert, int freq_limit) {
    MP3STREAM *s = pMP3Stream;
    mp3LayerIII_t *l3 = &s->l3;
    l3->main_fill = l3->main_start = 0;
    if (h->layer_code != 1) {
        return 0;
    }
    s->frame_bytes = framebytes_arg;
    l3->mixed_long_bands = h->id == 1 ? 8 : 6;

    if (reduction < 0) {
        reduction = 0;
    } else if (reduction > 2) {
        reduction = 2;
    }
    if (freq_limit < 1000) {
        freq_limit = 1000;
    }
    int rate = sr_table[h->id][h->sampling_frequency];
    if (h->sync_kind == 2) {
        rate /= 2;
    }
    const int cap = reduction == 2 ? 8 : (32 >> reduction) - 1;
    int subbands = (freq_limit * 64 + rate / 2) / rate;
    if (subbands > cap) {
        subbands = cap;
    }
    s->limit_entries = subbands;
    l3->line_limit = 18 * subbands;

    const bool mpeg1 = h->sync_kind == 1 && h->id == 1;
    const int row = h->sync_kind == 2 ? 2 : h->id;
    const int *bands = sfBandIndexTable[row][h->sampling_frequency];
    l3->line_limit_long = mpeg1 ? bands[22] : bands[21];
    l3->line_limit_short = 3 * (mpeg1 ? bands[23 + 13] : bands[23 + 12]);
    if (l3->line_limit > l3->line_limit_long + 8) {
        l3->line_limit = l3->line_limit_long + 8;
    }
    if (l3->line_limit_long > l3->line_limit) {
        l3->line_limit_long = l3->line_limit;
    }
    if (l3->line_limit_short > l3->line_limit) {
        l3->line_limit_short = l3->line_limit;
    }
    // The hybrid stage clears every subband the synthesis reads, so another
    // stream's output in the shared yout never reaches this one.
    l3->hybrid_subbands = 32 >> reduction;

    const bool two_channels = h->mode != 3;
    l3->stream_channels = two_channels ? 2 : 1;
    l3->gain_offset = two_channels && (convert & 3) == 1 ? -4 : 0;

    const bool stereo_out = two_channels && (convert & 3) == 0;
    const bool eight_bit = (convert & MP3_CONVERT_8BIT) != 0;
    s->out_values = ((h->id == 1 ? 1152 : 576) >> reduction) * (stereo_out ? 2 : 1);
    s->out_bytes = eight_bit ? s->out_values : 2 * s->out_values;
    l3->silence_byte = eight_bit ? 128 : 0;
    l3->granule1_offset = s->out_bytes / 2;
    decinfo.channels = stereo_out ? 2 : 1;
    decinfo.outvalues = s->out_values;
    decinfo.samprate = rate >> reduction;
    decinfo.bits = eight_bit ? 8 : 16;
    decinfo.framebytes = s->frame_bytes;
    decinfo.type = 0;

    s->synth_routine = sbt_member(sbt_table_L3[6 * (eight_bit ? 1 : 0) + 2 * reduction + (stereo_out ? 1 : 0)]);
    l3->xform_routine = two_channels ? xform_table[(convert & 3) + 1] : Xform_mono;

    for (int i = 0; i < 22; i++) {
        l3->band_end[0][i] = bands[i + 1];
        l3->band_width[0][i] = bands[i + 1] - bands[i];
    }
    for (int i = 0; i < 13; i++) {
        l3->band_end[1][i] = 3 * bands[23 + i + 1];
        l3->band_width[1][i] = bands[23 + i + 1] - bands[23 + i];
    }

    L3table_init();
    sbt_init();

    memset(yout, 0, sizeof(yout));
    memset(l3->spectrum, 0, sizeof(l3->spectrum));
    memset(l3->nsamp, 0, sizeof(l3->nsamp));
    l3->igr = 0;
    l3->l3_frame_routine = h->id == 1 ? L3audio_decode_MPEG1 : L3audio_decode_MPEG2;
    return 1;
}

MP3INOUT L3audio_decode(const byte *frame, void *pcm) { return pMP3Stream->l3.l3_frame_routine(frame, pcm); }

// The side information's own reader: the frame lies wholly in the data.
struct sideReader_t {
    const byte *p;
    int bit;
};

static unsigned side_bits(sideReader_t &r, int n) {
    unsigned v = 0;
    for (int i = 0; i < n; i++, r.bit++) {
        v = (v << 1) | ((r.p[r.bit >> 3] >> (7 - (r.bit & 7))) & 1);
    }
    return v;
}

// Header checks of both frame kinds; returns the byte count of header, check
// word and side information, or 0 when the frame is not decodable.
static int read_frame_header(const byte *frame, bool mpeg1) {
    MP3STREAM *s = pMP3Stream;
    mp3LayerIII_t *l3 = &s->l3;
    if (gpNextByteAfterData - frame < 4) {
        return 0;
    }
    const int sync = (frame[0] << 4) | (frame[1] >> 4);
    if (mpeg1 ? sync != 0xFFF : sync != 0xFFF && sync != 0xFFE) {
        return 0;
    }
    l3->sync25 = sync == 0xFFE;
    s->frame_id = (frame[1] >> 3) & 1;
    if (s->frame_id != (mpeg1 ? 1 : 0) || ((frame[1] >> 1) & 3) != 1) {
        return 0;  // not this stream's kind of frame
    }
    const int bitrate_index = frame[2] >> 4;
    const int rate_index = (frame[2] >> 2) & 3;
    s->pad_bytes = (frame[2] >> 1) & 1;
    side_info.mode = frame[3] >> 6;
    side_info.mode_ext = side_info.mode == 1 ? (frame[3] >> 4) & 3 : 0;
    l3->ms_on = side_info.mode_ext >> 1;
    l3->is_on = side_info.mode_ext & 1;
    l3->crc_skip = (frame[1] & 1) ? 0 : 2;
    if (bitrate_index != 0) {
        const int scale = mpeg1 || l3->sync25 ? 2880 : 1440;
        s->frame_bytes = mp_br_tableL3[s->frame_id][bitrate_index] * scale / mp_sr20_table[s->frame_id][rate_index];
    }
    l3->frame_channels = side_info.mode == 3 ? 1 : 2;
    const int side_bytes = 4 + (mpeg1 ? (l3->frame_channels == 1 ? 17 : 32) : (l3->frame_channels == 1 ? 9 : 17));
    const int length = s->frame_bytes + s->pad_bytes;
    if (s->frame_bytes <= 0 || length > gpNextByteAfterData - frame || length < side_bytes + l3->crc_skip) {
        return 0;
    }
    return side_bytes + l3->crc_skip;
}

// The granule fields shared by both side-information layouts, after
// part2_3_length, big_values and global_gain.
static void read_granule_tail(sideReader_t &r, grInfo_t *g, bool mpeg1) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    g->global_gain += l3->gain_offset - (l3->ms_on ? 2 : 0);
    g->scalefac_compress = side_bits(r, mpeg1 ? 4 : 9);
    g->window_switching_flag = side_bits(r, 1);
    if (g->window_switching_flag) {
        g->block_type = side_bits(r, 2);
        g->mixed_block_flag = side_bits(r, 1);
        g->table_select[0] = side_bits(r, 5);
        g->table_select[1] = side_bits(r, 5);
        g->table_select[2] = 0;
        for (int &gain : g->subblock_gain) {
            gain = side_bits(r, 3);
        }
        if (!mpeg1 && g->block_type == 2) {
            g->region0_count = 5;
            g->region1_count = 15;
        } else {
            g->region0_count = 7;
            g->region1_count = 13;
        }
    } else {
        for (int &table : g->table_select) {
            table = side_bits(r, 5);
        }
        g->region0_count = side_bits(r, 4);
        g->region1_count = side_bits(r, 3);
        g->block_type = 0;
        g->mixed_block_flag = 0;
        g->subblock_gain[0] = g->subblock_gain[1] = g->subblock_gain[2] = 0;
    }
    g->preflag = mpeg1 ? side_bits(r, 1) : 0;
    g->scalefac_scale = side_bits(r, 1);
    g->count1table_select = side_bits(r, 1);
}

static void read_side_info(const byte *frame, bool mpeg1, int slot) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    sideReader_t r = {frame + 4 + l3->crc_skip, 0};
    const int channels = l3->frame_channels;
    side_info.main_data_begin = side_bits(r, mpeg1 ? 9 : 8);
    side_info.private_bits = side_bits(r, mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    for (int ch = 0; ch < channels; ch++) {
        side_info.scfsi[ch] = mpeg1 ? side_bits(r, 4) : 0;
    }
    for (int gr = mpeg1 ? 0 : slot; gr < (mpeg1 ? 2 : slot + 1); gr++) {
        for (int ch = 0; ch < channels; ch++) {
            grInfo_t *g = &side_info.gr[gr][ch];
            g->part2_3_length = side_bits(r, 12);
            g->big_values = side_bits(r, 9);
            g->global_gain = side_bits(r, 8);
            read_granule_tail(r, g, mpeg1);
        }
    }
}

// Appends the frame's main data to the reservoir; false when it cannot hold
// them. main_start goes negative when the frame refers back to bytes the
// reservoir never received (a start in mid-stream).
static bool reservoir_append(const byte *main_data, int n) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    const int back = side_info.main_data_begin;
    l3->main_start = l3->main_fill - back;
    if (l3->main_fill > MAIN_BUF_COMPACT) {
        memmove(l3->main_buf, l3->main_buf + l3->main_fill - back, back);
        l3->main_fill = back;
        l3->main_start = 0;
    }
    if (n > static_cast<int>(sizeof(l3->main_buf)) - l3->main_fill) {
        return false;
    }
    memcpy(l3->main_buf + l3->main_fill, main_data, n);
    l3->main_fill += n;
    return true;
}

static void fill_silence(void *pcm) { memset(pcm, pMP3Stream->l3.silence_byte, pMP3Stream->out_bytes); }

// Decodes the frame's granules when the reservoir holds their data and the
// frame has the stream's channels, else gives silence.
static void decode_granules(void *pcm, int first, int count) {
    MP3STREAM *s = pMP3Stream;
    mp3LayerIII_t *l3 = &s->l3;
    if (l3->main_start < 0 || l3->frame_channels != l3->stream_channels) {
        fill_silence(pcm);
        return;
    }
    l3->main_bitpos = 8 * l3->main_start;
    for (int i = 0; i < count; i++) {
        unpack_main(static_cast<byte *>(pcm) + i * l3->granule1_offset, first + i);
    }
}

// One frame of either kind: MPEG-1 frames hold two granules, the others one
// granule in the slot igr, which flips after every frame decoded or silenced.
static MP3INOUT decode_frame(const byte *frame, void *pcm, bool mpeg1) {
    MP3STREAM *s = pMP3Stream;
    mp3LayerIII_t *l3 = &s->l3;
    const int head = read_frame_header(frame, mpeg1);
    if (head == 0) {
        return {0, 0};
    }
    read_side_info(frame, mpeg1, l3->igr);
    const int length = s->frame_bytes + s->pad_bytes;
    if (!reservoir_append(frame + head, length - head)) {
        return {0, 0};
    }
    // Estimating still keeps the reservoir, so full decoding after a skip
    // finds the bytes its frames refer back to.
    if (!bFastEstimateOnly) {
        if (mpeg1) {
            decode_granules(pcm, 0, 2);
        } else {
            decode_granules(pcm, l3->igr, 1);
            l3->igr ^= 1;
        }
    }
    return {length, s->out_bytes};
}

MP3INOUT L3audio_decode_MPEG1(const byte *frame, void *pcm) { return decode_frame(frame, pcm, true); }

MP3INOUT L3audio_decode_MPEG2(const byte *frame, void *pcm) { return decode_frame(frame, pcm, false); }

// Reads one partition of scale factors: count bands of `windows` values each.
static int *read_partition(int *out, int count, int windows, int slen) {
    for (int i = 0; i < count * windows; i++) {
        out[i] = static_cast<int>(bitget(slen));
    }
    return out + count * windows;
}

static void unpack_sf_sub_MPEG1(scaleFactors_t *s, const grInfo_t *g, int scfsi, int gr, const scaleFactors_t *gr0) {
    const int slen1 = slen_table[g->scalefac_compress][0];
    const int slen2 = slen_table[g->scalefac_compress][1];
    if (g->block_type == 2) {
        int first = 0;
        if (g->mixed_block_flag) {
            for (int cb = 0; cb < 8; cb++) {
                s->l[cb] = static_cast<int>(bitget(slen1));
            }
            first = 3;
        }
        for (int cb = first; cb < 12; cb++) {
            const int slen = cb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; w++) {
                s->s[w][cb] = static_cast<int>(bitget(slen));
            }
        }
        return;
    }
    static const int group_start[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; group++) {
        const int slen = group < 2 ? slen1 : slen2;
        const bool copy = gr == 1 && (scfsi & (8 >> group));
        for (int cb = group_start[group]; cb < group_start[group + 1]; cb++) {
            s->l[cb] = copy ? gr0->l[cb] : static_cast<int>(bitget(slen));
        }
    }
}

static void unpack_sf_sub_MPEG2(scaleFactors_t *s, grInfo_t *g, int intensity_channel, isSfInfo_t *is) {
    const int sfc = g->scalefac_compress;
    int slen[4] = {0, 0, 0, 0};
    int row;
    g->preflag = 0;
    if (!intensity_channel) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc >> 2) & 3;
            slen[3] = sfc & 3;
            row = 0;
        } else if (sfc < 500) {
            const int t = sfc - 400;
            slen[0] = (t >> 2) / 5;
            slen[1] = (t >> 2) % 5;
            slen[2] = t & 3;
            row = 1;
        } else {
            const int t = sfc - 500;
            slen[0] = t / 3;
            slen[1] = t % 3;
            if (g->block_type == 2 && g->mixed_block_flag) {
                slen[1] = t / 3;
                slen[2] = t % 3;
            }
            row = 2;
            g->preflag = 1;
        }
    } else {
        is->intensity_scale = sfc & 1;
        const int t = sfc >> 1;
        if (t < 180) {
            slen[0] = t / 36;
            slen[1] = (t % 36) / 6;
            slen[2] = (t % 36) % 6;
            row = 3;
        } else if (t < 244) {
            const int u = t - 180;
            slen[0] = u >> 4;
            slen[1] = (u >> 2) & 3;
            slen[2] = u & 3;
            row = 4;
        } else {
            const int u = t - 244;
            slen[0] = u / 3;
            slen[1] = u % 3;
            row = 5;
        }
    }
    const int kind = g->block_type != 2 ? 0 : g->mixed_block_flag ? 2 : 1;
    const int *nr = nr_table[row][kind];
    if (intensity_channel) {
        for (int i = 0; i < 3; i++) {
            is->nr[i] = nr[i];
            is->slen[i] = slen[i];
        }
    }
    if (kind == 0) {
        int *out = s->l;
        for (int p = 0; p < 4; p++) {
            out = read_partition(out, nr[p], 1, slen[p]);
        }
        return;
    }
    // A mixed block's first partition holds its long bands; the short bands
    // (from band 3 then) carry three windows each.
    int p = 0;
    int band = 0;
    if (kind == 2) {
        read_partition(s->l, nr[0], 1, slen[0]);
        p = 1;
        band = 3;
    }
    for (; p < 4; p++) {
        for (int i = 0; i < nr[p]; i++, band++) {
            for (int w = 0; w < 3; w++) {
                s->s[w][band] = static_cast<int>(bitget(slen[p]));
            }
        }
    }
}

// Sets the read position to a channel's part 2 and 3 data.
static void bitget_start(int bitpos, int end_bits) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    bitdat.buf = l3->main_buf;
    bitdat.fill = l3->main_fill;
    bitdat.pos = bitpos >> 3;
    bitdat.bits = 0;
    bitdat.bitbuf = 0;
    bitget_fill(bitdat);
    bitdat.bits -= bitpos & 7;
    bitdat.limit = end_bits + 32;  // the reader's look-ahead slack
}

// Scale factors and Huffman data of one channel; false when its data are
// broken, the channel then silent.
static bool unpack_channel(int gr, int ch) {
    mp3LayerIII_t *l3 = &pMP3Stream->l3;
    grInfo_t *g = &side_info.gr[gr][ch];
    float *x = l3->spectrum[ch][gr];
    const int start = l3->main_bitpos;
    l3->main_bitpos += g->part2_3_length;
    if (l3->main_bitpos > 8 * l3->main_fill) {
        return false;  // a length beyond the data the reservoir holds
    }
    bitget_start(start, l3->main_bitpos);

    if (pMP3Stream->frame_id == 1) {
        unpack_sf_sub_MPEG1(&sf[gr][ch], g, side_info.scfsi[ch], gr, &sf[0][ch]);
    } else {
        unpack_sf_sub_MPEG2(&sf[gr][ch], g, ch & l3->is_on, &is_sf_info);
    }

    const int r1 = g->region0_count + g->region1_count + 1;
    int a = l3->band_end[0][g->region0_count];
    int b = l3->band_end[0][r1 < 21 ? r1 : 21];
    const int c = 2 * g->big_values < l3->line_limit ? 2 * g->big_values : l3->line_limit;
    if (a > c) {
        a = c;
    }
    if (b > c) {
        b = c;
    }
    unpack_huff(x, a, g->table_select[0]);
    unpack_huff(x + a, b - a, g->table_select[1]);
    unpack_huff(x + b, c - b, g->table_select[2]);

    const int bits_left = g->part2_3_length - (bitget_position(bitdat) - start);
    int n = c + unpack_huff_quad(x + c, l3->line_limit - c, bits_left, g->count1table_select);
    if (bits_left < 0 && g->count1table_select && c >= 4) {
        // The big values overran the channel's bits: drop their last lines.
        x[c - 4] = x[c - 3] = x[c - 2] = x[c - 1] = 0.0f;
    }
    l3->nsamp[gr][ch] = n;
    const int keep = g->block_type == 2 ? l3->line_limit_short : l3->line_limit_long;
    if (n > keep) {
        n = keep;
    }
    memset(x + n, 0, (576 - n) * sizeof(float));
    return bitget_position(bitdat) <= bitdat.limit;
}

void unpack_main(void *pcm, int gr) {
    MP3STREAM *s = pMP3Stream;
    mp3LayerIII_t *l3 = &s->l3;
    for (int ch = 0; ch < l3->frame_channels; ch++) {
        if (!unpack_channel(gr, ch)) {
            memset(l3->spectrum[ch][gr], 0, sizeof(l3->spectrum[ch][gr]));
            memset(&sf[gr][ch], 0, sizeof(sf[gr][ch]));
            l3->nsamp[gr][ch] = 0;
        }
    }
    for (int ch = 0; ch < l3->frame_channels; ch++) {
        dequant(l3->spectrum[ch][gr], &l3->nsamp[gr][ch], &sf[gr][ch], &side_info.gr[gr][ch], &cb_info[gr][ch],
                l3->mixed_long_bands);
    }
    if (l3->ms_on) {
        int n = l3->nsamp[gr][0] > l3->nsamp[gr][1] ? l3->nsamp[gr][0] : l3->nsamp[gr][1];
        if (l3->is_on) {
            const cbInfo_t &right = cb_info[gr][1];
            n = right.top_band < 0 ? 0 : l3->band_end[right.band_kind][right.top_band];
        }
        ms_process(l3->spectrum, gr, n);
    }
    if (l3->is_on) {
        if (s->frame_id == 1) {
            is_process_MPEG1(l3->spectrum, gr, &sf[gr][1], cb_info[gr], l3->nsamp[gr][0], l3->ms_on);
        } else {
            is_process_MPEG2(l3->spectrum, gr, &sf[gr][1], cb_info[gr], &is_sf_info, l3->nsamp[gr][0], l3->ms_on);
        }
    }
    if (side_info.mode_ext) {
        const int n = l3->nsamp[gr][0] > l3->nsamp[gr][1] ? l3->nsamp[gr][0] : l3->nsamp[gr][1];
        l3->nsamp[gr][0] = l3->nsamp[gr][1] = n;
    }
    for (int ch = 0; ch < l3->frame_channels; ch++) {
        const cbInfo_t &cb = cb_info[gr][ch];
        if (cb.long_count == 0) {
            continue;
        }
        int &n = l3->nsamp[gr][ch];
        int nsb;
        if (side_info.gr[gr][ch].mixed_block_flag && side_info.gr[gr][ch].block_type == 2) {
            nsb = 1;
            if (n < 26) {
                n = 26;
            }
        } else if (n >= 569) {
            nsb = 31;
        } else {
            nsb = (n + 7) / 18;
            if (n < 18 * nsb + 8) {
                n = 18 * nsb + 8;
            }
        }
        antialias(l3->spectrum[ch][gr], nsb);
    }
    l3->xform_routine(pcm, gr);
}
