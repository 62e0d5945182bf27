// The decoder's interface: the one-shot functions over a whole file in
// memory and the stream functions that decode one frame per call. Keeps the
// default record _MP3Stream and the current-stream pointer pMP3Stream, which
// every stream function restores before it returns.
#include <cstring>

#include "mp3/mp3_decoder.h"

MP3STREAM _MP3Stream;
MP3STREAM *pMP3Stream = &_MP3Stream;
int bFastEstimateOnly;

static byte PCM_Buffer[MP3_PCM_BYTES];  // output of the estimating pass, never read

// Every set-up keeps the subbands below 24 kHz.
constexpr int MP3_FREQ_LIMIT = 24000;

static bool has_tag(const byte *data, int len) { return len >= 128 && memcmp(data + len - 128, "TAG", 3) == 0; }

// The length of an ID3v2 tag at the start of the data: "ID3", two version
// bytes, flags, a size of four 7-bit bytes (without the 10-byte header, and
// without the 10-byte footer that flag bit 4 announces). 0 when there is
// none, -1 when the tag runs past the data. Its text may hold the bytes of a
// frame sync (UTF-16's byte-order mark FF FE), so no search may start inside.
static int id3v2_length(const byte *data, int len) {
    if (len < 3 || memcmp(data, "ID3", 3) != 0) {
        return 0;
    }
    if (len < 10) {
        return -1;
    }
    if (data[3] == 0xFF || data[4] == 0xFF || ((data[6] | data[7] | data[8] | data[9]) & 0x80)) {
        return 0;  // not a tag header, whatever its first bytes say
    }
    const int size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9];  // below 2^28
    const int length = 10 + size + ((data[5] & 0x10) ? 10 : 0);
    return length > len ? -1 : length;
}

// Finds the first header in the first half of the data behind any ID3v2 tag;
// the offset counts from data. Returns the frame length, 0 when there is none
// or the tag runs past the data.
static int search_header(const byte *data, int len, MP3HEADER *h, int *offset) {
    const int tag = id3v2_length(data, len);
    if (tag < 0) {
        h->sync_kind = 0;
        return 0;
    }
    int found = 0;
    const int frame_bytes = head_info3(data + tag, (len - tag) / 2, h, &found);
    *offset = tag + found;
    return frame_bytes;
}

// Clears the default record and finds the first header.
static int find_first_header(const byte *data, int len, MP3HEADER *h, int *offset) {
    memset(pMP3Stream, 0, sizeof(*pMP3Stream));
    *offset = 0;
    return search_header(data, len, h, offset);
}

static int set_up_full_rate(const MP3HEADER *h, int frame_bytes, int stereo) {
    return audio_decode_init(h, frame_bytes, 0, stereo ? 0 : 1, MP3_FREQ_LIMIT);
}

const char *C_MP3_IsValid(const void *data, int len, int stereo) {
    MP3HEADER h;
    int offset;
    const int frame_bytes = find_first_header(static_cast<const byte *>(data), len, &h, &offset);
    if (frame_bytes == 0) {
        return "MP3ERR: Bad or unsupported file!";
    }
    if (h.mode != 3 && !stereo && len > 98000 && len != 1050024) {
        return "MP3ERR: Sound file is stereo!";
    }
    if (!set_up_full_rate(&h, frame_bytes, stereo)) {
        return "MP3ERR: Decoder failed to initialise";
    }
    MP3DECINFO info;
    audio_decode_info(&info);
    if (!stereo && pMP3Stream->out_bytes > 2304) {
        return "MP3ERR: Source file has output packet size > 2304 bytes!";
    }
    if (stereo && pMP3Stream->out_bytes > 4608) {
        return "MP3ERR: Source file has output packet size > 2304 (*2 for stereo) bytes!";
    }
    if (info.bits != 16) {
        return "MP3ERR: Source file is not 16bit!";
    }
    if (info.samprate != 44100) {
        return "MP3ERR: Source file is not sampled @ 44100!";
    }
    if (stereo && info.channels != 2) {
        return "MP3ERR: Source file is not stereo!";
    }
    return nullptr;
}

const char *C_MP3_GetHeaderData(const void *data, int len, int *rate, int *width, int *channels, int stereo) {
    MP3HEADER h;
    int offset;
    const int frame_bytes = find_first_header(static_cast<const byte *>(data), len, &h, &offset);
    if (frame_bytes == 0) {
        return "MP3ERR: Bad or unsupported file!";
    }
    if (!set_up_full_rate(&h, frame_bytes, stereo)) {
        return "MP3ERR: Decoder failed to initialise";
    }
    MP3DECINFO info;
    audio_decode_info(&info);
    *rate = info.samprate;
    *width = info.bits / 8;
    *channels = info.channels;
    return nullptr;
}

// The frame loop of the two whole-file decoders: into buffer, or measuring
// only when buffer is null.
static const char *unpack_all(const byte *data, int len, int *size, byte *buffer, int stereo) {
    MP3HEADER h;
    int offset;
    const int frame_bytes = find_first_header(data, len, &h, &offset);
    if (has_tag(data, len)) {
        len -= 128;
    }
    if (frame_bytes == 0) {
        return "MP3ERR: Bad or Unsupported MP3 file!";
    }
    if (!set_up_full_rate(&h, frame_bytes, stereo)) {
        return "MP3ERR: Decoder failed to initialise";
    }
    // Frames of a variable bit rate differ in length, so the loop runs to the
    // first frame that does not fit (the layer routine consumes nothing), not
    // to the first frame's length from the end.
    int remaining = len - offset;
    int position = offset;
    int total = 0;
    while (remaining > 0) {
        bFastEstimateOnly = buffer == nullptr;
        const MP3INOUT r = audio_decode(data + position, buffer ? buffer + total : PCM_Buffer, data + len);
        bFastEstimateOnly = 0;
        if (r.in_bytes <= 0) {
            break;
        }
        position += r.in_bytes;
        remaining -= r.in_bytes;
        total += r.out_bytes;
    }
    *size = total;
    return nullptr;
}

const char *C_MP3_GetUnpackedSize(const void *data, int len, int *size, int stereo) {
    return unpack_all(static_cast<const byte *>(data), len, size, nullptr, stereo);
}

const char *C_MP3_UnpackRawPCM(const void *data, int len, int *size, void *buffer, int stereo) {
    return unpack_all(static_cast<const byte *>(data), len, size, static_cast<byte *>(buffer), stereo);
}

// Both set-ups of a stream; pMP3Stream designates it meanwhile.
static const char *stream_set_up(MP3STREAM *s, const MP3HEADER *h, int rate, int bits, int stereo) {
    const int convert = stereo ? 0 : 1;
    if (!audio_decode_init(h, s->frame_size, 0, convert, MP3_FREQ_LIMIT)) {
        return "MP3ERR: Decoder failed to initialise";
    }
    s->reduction = 0;
    s->convert = convert;
    MP3DECINFO info;
    audio_decode_info(&info);
    if (rate == info.samprate / 2) {
        s->reduction = 1;
    } else if (rate == info.samprate / 4) {
        s->reduction = 2;
    }
    if (bits == info.bits / 2) {
        s->convert |= MP3_CONVERT_8BIT;
    }
    if (!audio_decode_init(h, s->frame_size, s->reduction, s->convert, MP3_FREQ_LIMIT)) {
        return "MP3ERR: Decoder failed to initialise for pass 2 sample adjust";
    }
    audio_decode_info(&info);
    if (info.samprate != rate || info.bits != bits) {
        return "MP3ERR: Decoder unable to convert to current game audio settings";
    }
    return nullptr;
}

const char *C_MP3Stream_DecodeInit(MP3STREAM *stream, const void *data, int len, int rate, int bits, int stereo) {
    const byte *bytes = static_cast<const byte *>(data);
    pMP3Stream = stream;
    memset(stream, 0, sizeof(*stream));
    stream->src = bytes;
    stream->bytes_left = len;

    MP3HEADER h;
    stream->frame_size = search_header(bytes, len, &h, &stream->read_offset);
    if (!stereo) {
        if (has_tag(bytes, len)) {
            len -= 128;
        }
        stream->bytes_left = len - stream->read_offset;
    }
    stream->rewind_offset = stream->read_offset;
    stream->rewind_bytes = stream->bytes_left;

    const char *error = "MP3ERR: Errr.... something's broken with this MP3 file";
    if (stream->frame_size != 0) {
        error = stream_set_up(stream, &h, rate, bits, stereo);
    }
    pMP3Stream = &_MP3Stream;
    return error;
}

int C_MP3Stream_Decode(MP3STREAM *stream, int estimate) {
    pMP3Stream = stream;
    int produced = 0;
    if (stream->bytes_left != 0) {
        // A stream set up for one channel counts its bytes from the first
        // header, one set up for two channels from src.
        const int counted_from = (stream->convert & 3) ? stream->rewind_offset : 0;
        bFastEstimateOnly = estimate;
        const MP3INOUT r = audio_decode(stream->src + stream->read_offset, stream->pcm,
                                        stream->src + counted_from + stream->rewind_bytes);
        bFastEstimateOnly = 0;
        stream->read_offset += r.in_bytes;
        stream->bytes_left -= r.in_bytes;
        stream->bytes_out_last = r.out_bytes;
        stream->bytes_out_total += r.out_bytes;
        produced = r.in_bytes > 0 ? r.out_bytes : 0;
    }
    pMP3Stream = &_MP3Stream;
    return produced;
}

const char *C_MP3Stream_Rewind(MP3STREAM *stream) {
    pMP3Stream = stream;
    stream->bytes_left = stream->rewind_bytes;
    stream->read_offset = stream->rewind_offset;
    MP3HEADER h;
    int offset = 0;
    const char *error = nullptr;
    if (search_header(stream->src, stream->rewind_bytes, &h, &offset) != stream->frame_size) {
        error = "MP3ERR: Frame bytes mismatch during rewind header-read!";
    } else if (!audio_decode_init(&h, stream->frame_size, stream->reduction, stream->convert, MP3_FREQ_LIMIT)) {
        error = "MP3ERR: Failed to re-init decoder for rewind!";
    }
    pMP3Stream = &_MP3Stream;
    return error;
}
