// Writes MPEG audio layer I files from 16-bit WAV input, for the decoder's
// tests: every mode (mono, stereo, joint stereo with any bound, dual
// channel), with or without the check word, MPEG-1 or the lower sampling
// frequencies, fixed bit rates with padding or free format. The filter bank
// is a plain cosine-modulated one and the bit allocation a greedy one: the
// files are valid streams of reasonable sound, not a good encoder's output.
//
//   mp3_layer1_writer [options] in.wav out.mp1
//     --mode stereo|joint|dual|mono   (default: stereo for two channels)
//     --bound 0..3                    joint-stereo mode extension (bound 4, 8, 12, 16)
//     --bitrate KBPS                  a bit rate of the table (default 384 or 256)
//     --free BYTES                    free format: frames of BYTES bytes (a multiple of 4)
//     --pad-every N                   free format: pad every Nth frame
//     --crc                           with the check word
//     --subbands N                    allocate only subbands below N (default 30)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct wav_t {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool read_wav(const char *path, wav_t *wav) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) {
        data.insert(data.end(), buf, buf + n);
    }
    fclose(f);
    if (data.size() < 12 || memcmp(data.data(), "RIFF", 4) || memcmp(data.data() + 8, "WAVE", 4)) {
        return false;
    }
    int bits = 0;
    for (size_t pos = 12; pos + 8 <= data.size();) {
        const uint32_t size = le32(&data[pos + 4]);
        const uint8_t *body = &data[pos + 8];
        if (size > data.size() - pos - 8) {
            return false;
        }
        if (!memcmp(&data[pos], "fmt ", 4) && size >= 16) {
            wav->channels = body[2] | body[3] << 8;
            wav->rate = static_cast<int>(le32(body + 4));
            bits = body[14] | body[15] << 8;
        } else if (!memcmp(&data[pos], "data", 4)) {
            wav->samples.resize(size / 2);
            for (size_t i = 0; i < wav->samples.size(); i++) {
                wav->samples[i] = static_cast<int16_t>(body[2 * i] | body[2 * i + 1] << 8);
            }
        }
        pos += 8 + size + (size & 1);
    }
    return bits == 16 && (wav->channels == 1 || wav->channels == 2) && wav->rate > 0;
}

class BitWriter {
public:
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; i--) {
            const int bit = (value >> i) & 1;
            if (bitpos_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() |= bit << (7 - bitpos_ % 8);
            bitpos_++;
        }
    }
    int bits() const { return bitpos_; }
    std::vector<uint8_t> &bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bitpos_ = 0;
};

// CRC-16 (polynomial 0x8005, start 0xFFFF) over the header's last 16 bits
// and the bit allocation, skipping the check word itself.
uint16_t layer1_crc(const std::vector<uint8_t> &frame, int allocation_end) {
    uint32_t crc = 0xFFFF;
    for (int i = 16; i < allocation_end; i++) {
        if (i >= 32 && i < 48) {
            continue;
        }
        const int bit = (frame[i / 8] >> (7 - i % 8)) & 1;
        const int top = (crc >> 15) & 1;
        crc = (crc << 1) & 0xFFFF;
        if (top ^ bit) {
            crc ^= 0x8005;
        }
    }
    return static_cast<uint16_t>(crc);
}

// 32-band cosine-modulated analysis with a 512-tap windowed-sinc prototype.
class Analysis {
public:
    Analysis() {
        double sum = 0.0;
        for (int n = 0; n < 512; n++) {
            const double t = n - 256.0;
            const double sinc = t == 0.0 ? 1.0 : sin(M_PI * t / 64.0) / (M_PI * t / 64.0);
            const double window = 0.5 + 0.5 * cos(M_PI * t / 256.0);
            proto_[n] = sinc * window;
            sum += proto_[n];
        }
        for (int n = 0; n < 512; n++) {
            // The sign of every 64-tap block folds the modulation into 64 phases.
            proto_[n] *= kGain / sum * (((n / 64) & 1) ? -1.0 : 1.0);
        }
        for (int k = 0; k < 32; k++) {
            for (int i = 0; i < 64; i++) {
                matrix_[k][i] = cos((2 * k + 1) * (i - 16) * M_PI / 64.0);
            }
        }
    }

    // Takes 32 new samples (oldest first) and writes 32 subband samples.
    void slot(const double *input, double *subbands) {
        memmove(history_ + 32, history_, sizeof(double) * 480);
        for (int i = 0; i < 32; i++) {
            history_[i] = input[31 - i];
        }
        double y[64];
        for (int i = 0; i < 64; i++) {
            y[i] = 0.0;
            for (int j = 0; j < 8; j++) {
                y[i] += proto_[i + 64 * j] * history_[i + 64 * j];
            }
        }
        for (int k = 0; k < 32; k++) {
            double s = 0.0;
            for (int i = 0; i < 64; i++) {
                s += matrix_[k][i] * y[i];
            }
            subbands[k] = s;
        }
    }

private:
    static constexpr double kGain = 2.0;  // brings the decoded level near the input's
    double proto_[512];
    double matrix_[32][64];
    double history_[512] = {};
};

double scale_value(int index) { return 2.0 * pow(2.0, -index / 3.0); }

int scale_index(double peak) {
    int index = 0;
    while (index < 62 && scale_value(index + 1) >= peak) {
        index++;
    }
    return index;
}

int quantise(double normalised, int bits) {
    const int levels = (1 << bits) - 1;
    const int m = (1 << (bits - 1)) - 1;
    int code = static_cast<int>(lround(normalised * levels / 2.0)) + m;
    return code < 0 ? 0 : code > levels - 1 ? levels - 1 : code;
}

// What the command line asks for.
struct options_t {
    std::string mode_name;
    int bound_code = 0;
    int bitrate = 0;     // kbit/s; 0 the default of the version
    int free_bytes = 0;  // 0 a fixed bit rate
    int pad_every = 0;
    bool crc = false;
    int max_subbands = 30;
    const char *in = nullptr;
    const char *out = nullptr;
};

// The header fields every frame shares, and the joint-stereo bound.
struct stream_t {
    int id = 0;  // 1 MPEG-1, 0 the lower sampling frequencies
    int sf_index = 0;
    int mode = 0;
    int bitrate_index = 0;
    int bound = 32;  // first subband coded once for both channels
};

int usage() {
    fprintf(stderr, "usage: mp3_layer1_writer [--mode stereo|joint|dual|mono] [--bound 0..3] [--bitrate KBPS]\n"
                    "       [--free BYTES] [--pad-every N] [--crc] [--subbands N] in.wav out.mp1\n");
    return 2;
}

bool parse_options(int argc, char **argv, options_t *options) {
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--mode" && has_value) {
            options->mode_name = argv[++i];
        } else if (arg == "--bound" && has_value) {
            options->bound_code = atoi(argv[++i]) & 3;
        } else if (arg == "--bitrate" && has_value) {
            options->bitrate = atoi(argv[++i]);
        } else if (arg == "--free" && has_value) {
            options->free_bytes = atoi(argv[++i]);
        } else if (arg == "--pad-every" && has_value) {
            options->pad_every = atoi(argv[++i]);
        } else if (arg == "--crc") {
            options->crc = true;
        } else if (arg == "--subbands" && has_value) {
            options->max_subbands = atoi(argv[++i]);
        } else if (arg[0] == '-') {
            return false;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        return false;
    }
    options->in = files[0];
    options->out = files[1];
    if (options->max_subbands > 32) {
        options->max_subbands = 32;
    }
    return true;
}

// Chooses the header fields for the input; prints why and fails when the
// input or the options fit no layer I stream.
bool choose_stream(options_t *options, const wav_t &wav, stream_t *stream) {
    static const int rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    static const int bitrates[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}};
    int id = -1;
    for (int v = 0; v < 2; v++) {
        for (int s = 0; s < 3; s++) {
            if (rates[v][s] == wav.rate) {
                id = v;
                stream->sf_index = s;
            }
        }
    }
    if (id < 0) {
        fprintf(stderr, "mp3_layer1_writer: no layer I sampling frequency %d\n", wav.rate);
        return false;
    }
    stream->id = id;
    const int channels = wav.channels;
    int mode = channels == 1 ? 3 : 0;
    if (options->mode_name == "joint") {
        mode = 1;
    } else if (options->mode_name == "dual") {
        mode = 2;
    } else if (options->mode_name == "mono" || (options->mode_name.empty() && channels == 1)) {
        mode = 3;
    }
    if ((mode == 3) != (channels == 1)) {
        fprintf(stderr, "mp3_layer1_writer: mode does not fit %d channels\n", channels);
        return false;
    }
    stream->mode = mode;
    if (options->free_bytes == 0) {
        if (options->bitrate == 0) {
            options->bitrate = id ? 384 : 256;
        }
        for (int i = 1; i < 15; i++) {
            if (bitrates[id][i] == options->bitrate) {
                stream->bitrate_index = i;
            }
        }
        if (stream->bitrate_index == 0) {
            fprintf(stderr, "mp3_layer1_writer: no layer I bit rate %d\n", options->bitrate);
            return false;
        }
    } else if (options->free_bytes % 4 != 0 || options->free_bytes < 32) {
        fprintf(stderr, "mp3_layer1_writer: free-format frames are a multiple of 4 bytes\n");
        return false;
    }
    stream->bound = mode == 1 ? 4 * (options->bound_code + 1) : 32;
    return true;
}

// The bytes of one frame of 12 slots of subband samples sb[channel][slot][subband]
// in frame_bits bits.
std::vector<uint8_t> encode_frame(const options_t &options, const stream_t &stream, int channels,
                                  const double (&sb)[2][12][32], int padding, int frame_bits) {
    const int bound = stream.bound;
    const bool crc = options.crc;

    // Joint subbands code the mean of both channels once, each channel
    // keeping its own scale factor.
    int scf[2][32];
    double peak_joint[32];
    for (int k = 0; k < 32; k++) {
        for (int c = 0; c < channels; c++) {
            double peak = 0.0;
            for (int s = 0; s < 12; s++) {
                peak = std::max(peak, fabs(sb[c][s][k]));
            }
            scf[c][k] = scale_index(peak);
        }
        peak_joint[k] = 0.0;
        if (k >= bound && channels == 2) {
            for (int s = 0; s < 12; s++) {
                peak_joint[k] = std::max(peak_joint[k], fabs(0.5 * (sb[0][s][k] + sb[1][s][k])));
            }
        }
    }

    int alloc[2][32] = {};  // sample bits, 0 or 2..15
    int budget = frame_bits - 32 - (crc ? 16 : 0);
    for (int k = 0; k < 32; k++) {
        budget -= 4 * (k < bound ? channels : 1);
    }
    for (;;) {
        int best_c = -1;
        int best_k = -1;
        double best = -1e9;
        for (int k = 0; k < options.max_subbands; k++) {
            const int coded = k < bound ? channels : 1;
            for (int c = 0; c < coded; c++) {
                if (alloc[c][k] == 15) {
                    continue;
                }
                const int scale = k < bound ? scf[c][k] : scale_index(peak_joint[k]);
                if (scale >= 60) {
                    continue;  // silent
                }
                const double level = -2.0 * scale - 6.02 * alloc[c][k];
                const int cost = alloc[c][k] == 0 ? 24 + 6 * (k < bound ? 1 : channels) : 12;
                if (level > best && cost <= budget) {
                    best = level;
                    best_c = c;
                    best_k = k;
                }
            }
        }
        if (best_c < 0 || best < -100.0) {
            break;
        }
        int &a = alloc[best_c][best_k];
        budget -= a == 0 ? 24 + 6 * (best_k < bound ? 1 : channels) : 12;
        a = a == 0 ? 2 : a + 1;
        if (best_k >= bound && channels == 2) {
            alloc[1][best_k] = a;
        }
    }

    BitWriter w;
    w.put(0xFFF, 12);
    w.put(stream.id, 1);
    w.put(3, 2);  // layer I
    w.put(crc ? 0 : 1, 1);
    w.put(stream.bitrate_index, 4);
    w.put(stream.sf_index, 2);
    w.put(padding, 1);
    w.put(0, 1);
    w.put(stream.mode, 2);
    w.put(stream.mode == 1 ? options.bound_code : 0, 2);
    w.put(0, 4);  // copyright, original, emphasis
    if (crc) {
        w.put(0, 16);
    }
    for (int k = 0; k < 32; k++) {
        for (int c = 0; c < (k < bound ? channels : 1); c++) {
            w.put(alloc[c][k] ? alloc[c][k] - 1 : 0, 4);
        }
    }
    const int allocation_end = w.bits();
    for (int k = 0; k < 32; k++) {
        for (int c = 0; c < channels; c++) {
            if (alloc[c][k]) {
                w.put(scf[c][k], 6);
            }
        }
    }
    for (int s = 0; s < 12; s++) {
        for (int k = 0; k < 32; k++) {
            if (k < bound) {
                for (int c = 0; c < channels; c++) {
                    if (alloc[c][k]) {
                        w.put(quantise(sb[c][s][k] / scale_value(scf[c][k]), alloc[c][k]), alloc[c][k]);
                    }
                }
            } else if (alloc[0][k]) {
                const double mean = 0.5 * (sb[0][s][k] + sb[1][s][k]);
                w.put(quantise(mean / scale_value(scale_index(peak_joint[k])), alloc[0][k]), alloc[0][k]);
            }
        }
    }
    while (w.bits() < frame_bits) {
        w.put(0, 1);
    }
    std::vector<uint8_t> bytes = w.bytes();
    if (crc) {
        const uint16_t check = layer1_crc(bytes, allocation_end);
        bytes[4] = static_cast<uint8_t>(check >> 8);
        bytes[5] = static_cast<uint8_t>(check);
    }
    return bytes;
}

// Writes the whole input as frames of 384 samples, the last one padded with
// silence.
void encode(const options_t &options, const stream_t &stream, const wav_t &wav, FILE *out) {
    const int channels = wav.channels;
    Analysis analysis[2];
    const size_t frames = (wav.samples.size() / channels + 383) / 384;
    long long rest = 0;
    for (size_t frame = 0; frame < frames; frame++) {
        static double sb[2][12][32];
        for (int c = 0; c < channels; c++) {
            for (int s = 0; s < 12; s++) {
                double input[32];
                for (int i = 0; i < 32; i++) {
                    const size_t n = frame * 384 + s * 32 + i;
                    input[i] = n * channels + c < wav.samples.size() ? wav.samples[n * channels + c] / 32768.0 : 0.0;
                }
                analysis[c].slot(input, sb[c][s]);
            }
        }

        int padding = 0;
        int length = options.free_bytes;
        if (options.free_bytes == 0) {
            const long long slots = 12000LL * options.bitrate;
            length = 4 * static_cast<int>(slots / wav.rate);
            rest += slots % wav.rate;
            if (rest >= wav.rate) {
                rest -= wav.rate;
                padding = 1;
            }
        } else if (options.pad_every > 0 && frame % options.pad_every == 0) {
            padding = 1;
        }
        const std::vector<uint8_t> bytes =
            encode_frame(options, stream, channels, sb, padding, 8 * (length + 4 * padding));
        fwrite(bytes.data(), 1, bytes.size(), out);
    }
}

}  // namespace

int main(int argc, char **argv) {
    options_t options;
    wav_t wav;
    if (!parse_options(argc, argv, &options) || !read_wav(options.in, &wav)) {
        return usage();
    }
    stream_t stream;
    if (!choose_stream(&options, wav, &stream)) {
        return 1;
    }
    FILE *out = fopen(options.out, "wb");
    if (!out) {
        fprintf(stderr, "mp3_layer1_writer: cannot write %s\n", options.out);
        return 1;
    }
    encode(options, stream, wav, out);
    fclose(out);
    return 0;
}
