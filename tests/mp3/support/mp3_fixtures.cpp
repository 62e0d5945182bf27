// The decoder's test inputs: sox signals, mpg123 decodings, decoding through
// the stream interface and the comparison of two decodings, and layer I frames
// built bit by bit from a seed.
#include "tests/mp3/support/mp3_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/test_support.h"

std::string Mp3MissingTools(const std::vector<std::string> &tools) {
    std::string missing;
    for (const std::string &tool : tools) {
        if (std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) != 0) {
            missing += " " + tool;
        }
    }
    return missing.empty() ? "" : "needs" + missing + " (scripts/setup installs them)";
}

std::string Mp3Dir() {
    // Shards of this program run side by side and make files of the same names.
    const char *shard = getenv("GTEST_SHARD_INDEX");
    const std::string dir =
        std::string(ZARVIK_BINARY_DIR) + "/test_data/mp3" + (shard ? std::string("/shard_") + shard : "");
    std::filesystem::create_directories(dir);
    return dir;
}

bool Mp3Run(const std::string &command) { return std::system(command.c_str()) == 0; }

std::vector<byte> Mp3ReadFile(const std::string &path) {
    const std::string data = ReadHostFile(path);
    return std::vector<byte>(data.begin(), data.end());
}

void Mp3WriteFile(const std::string &path, const std::vector<byte> &data) {
    WriteHostFile(path, std::string(data.begin(), data.end()));
}

std::string Mp3Signal(const std::string &name, const std::string &synth, int rate, int channels) {
    const std::string path = Mp3Dir() + "/" + name + ".wav";
    const std::string command = "sox -q -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                " -b 16 " + path + " synth " + synth;
    return Mp3Run(command) ? path : "";
}

std::vector<short> Mp3Mpg123(const std::string &path, const std::string &options) {
    const std::string out = path + ".mpg123" + std::to_string(std::hash<std::string>()(options)) + ".raw";
    if (!Mp3Run("mpg123 -q -s " + options + " " + path + " > " + out + " 2> /dev/null")) {
        return {};
    }
    return Mp3LittleEndianSamples(Mp3ReadFile(out));
}

std::vector<byte> Mp3DecodeStream(const std::vector<byte> &file, int rate, int bits, int stereo) {
    std::vector<byte> pcm;
    static MP3STREAM stream;
    if (C_MP3Stream_DecodeInit(&stream, file.data(), static_cast<int>(file.size()), rate, bits, stereo) != nullptr) {
        return pcm;
    }
    for (int produced; (produced = C_MP3Stream_Decode(&stream, 0)) > 0;) {
        pcm.insert(pcm.end(), stream.pcm, stream.pcm + produced);
    }
    return pcm;
}

std::vector<short> Mp3AsSamples(const std::vector<byte> &pcm) {
    std::vector<short> samples(pcm.size() / 2);
    memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

std::vector<short> Mp3LittleEndianSamples(const std::vector<byte> &bytes) {
    std::vector<short> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++) {
        samples[i] = static_cast<short>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

Mp3Difference Mp3Compare(const std::vector<short> &ours, const std::vector<short> &reference) {
    Mp3Difference d = {std::min(ours.size(), reference.size()), 0, 0.0, 0.0};
    double noise = 0.0;
    double signal = 0.0;
    for (size_t i = 0; i < d.count; i++) {
        const int diff = ours[i] - reference[i];
        d.maxAbs = std::max(d.maxAbs, std::abs(diff));
        noise += static_cast<double>(diff) * diff;
        signal += static_cast<double>(reference[i]) * reference[i];
    }
    d.rms = d.count ? std::sqrt(noise / d.count) : 0.0;
    d.snrDb = noise > 0.0 ? 10.0 * std::log10(signal / noise) : 999.0;
    return d;
}

namespace {

class FrameBits {
public:
    explicit FrameBits(size_t bytes) : data_(bytes, 0) {}
    void put(unsigned value, int width) {
        for (int i = width - 1; i >= 0; i--, pos_++) {
            if (pos_ < data_.size() * 8 && ((value >> i) & 1)) {
                data_[pos_ / 8] |= static_cast<byte>(0x80 >> (pos_ % 8));
            }
        }
    }
    std::vector<byte> data_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<byte> Mp3Layer1Frame(const Layer1Spec &spec, unsigned seed) {
    static const int bitrates[2][16] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
    static const int rates[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};
    const int length =
        4 * (12000 * bitrates[spec.id][spec.bitrate_index] / rates[spec.id][spec.sampling]) + (spec.padding ? 4 : 0);
    const int channels = spec.mode == 3 ? 1 : 2;
    const int bound = spec.mode == 1 ? 4 * (spec.mode_extension + 1) : 32;

    unsigned state = seed * 2654435761u + 12345u;
    auto next = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<unsigned>(range));
    };

    // Allocation codes (sample bits - 1) by subband and channel; joint
    // subbands share the first channel's code.
    int alloc[32][2] = {};
    int scf[32][2] = {};
    int bits = 32 + (spec.crc ? 16 : 0);
    for (int k = 0; k < 32; k++) {
        bits += 4 * (k < bound ? channels : 1);
    }
    const int budget = 8 * length;
    for (int k = 0; k < spec.subbands; k++) {
        for (int c = 0; c < (k < bound ? channels : 1); c++) {
            const int a = 2 * k + c == spec.forbidden_at ? 0 : next(spec.max_bits);
            const int cost = a ? 12 * (a + 1) + 6 * (k < bound ? 1 : channels) : 0;
            if (bits + cost <= budget) {
                alloc[k][c] = a;
                bits += cost;
            }
        }
        if (k >= bound) {
            alloc[k][1] = alloc[k][0];
        }
        for (int c = 0; c < channels; c++) {
            scf[k][c] = spec.scale_min + next(21);
        }
    }

    FrameBits w(length);
    w.put(0xFFF, 12);
    w.put(spec.id, 1);
    w.put(3, 2);
    w.put(spec.crc ? 0 : 1, 1);
    w.put(spec.bitrate_index, 4);
    w.put(spec.sampling, 2);
    w.put(spec.padding, 1);
    w.put(0, 1);
    w.put(spec.mode, 2);
    w.put(spec.mode_extension, 2);
    w.put(0, 4);
    if (spec.crc) {
        w.put(0xBEEF, 16);  // never checked
    }
    for (int k = 0; k < 32; k++) {
        for (int c = 0; c < (k < bound ? channels : 1); c++) {
            w.put(2 * k + c == spec.forbidden_at ? 15 : alloc[k][c], 4);
        }
    }
    for (int k = 0; k < 32; k++) {
        for (int c = 0; c < channels; c++) {
            if (alloc[k][c]) {
                w.put(scf[k][c], 6);
            }
        }
    }
    for (int s = 0; s < 12; s++) {
        for (int k = 0; k < 32; k++) {
            for (int c = 0; c < (k < bound ? channels : 1); c++) {
                if (alloc[k][c]) {
                    const int width = alloc[k][c] + 1;
                    w.put(next((1 << width) - 1), width);
                }
            }
        }
    }
    return w.data_;
}

std::vector<byte> Mp3Layer1File(const Layer1Spec &spec, unsigned first_seed, int frames) {
    std::vector<byte> file;
    for (int i = 0; i < frames; i++) {
        const std::vector<byte> frame = Mp3Layer1Frame(spec, first_seed + i);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}
