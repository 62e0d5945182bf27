// Layer III inputs encoded by lame from sox signals, made once per build
// tree, and the frame offsets of such a file.
#include "tests/mp3/support/mp3_lame.h"

#include <cstdio>

#include "mp3/mp3_decoder.h"
#include "tests/mp3/support/mp3_fixtures.h"

std::string Mp3Lame(const std::string &name, const std::string &signal, int rate, int channels,
                    const std::string &options) {
    const std::string wav = Mp3Signal(name, signal, rate, channels);
    const std::string out = Mp3Dir() + "/" + name + ".mp3";
    // lame would choose a lower rate for low bit rates.
    char resample[32];
    snprintf(resample, sizeof(resample), " --resample %g ", rate / 1000.0);
    if (wav.empty() || !Mp3Run("lame --quiet " + options + resample + wav + " " + out + " > /dev/null 2>&1")) {
        return "";
    }
    return out;
}

std::vector<size_t> Mp3FrameOffsets(const std::vector<byte> &file) {
    std::vector<size_t> offsets;
    MP3HEADER h;
    int first = 0;
    const int n = static_cast<int>(file.size());
    int length = head_info3(file.data(), n, &h, &first);
    for (int pos = first; length > 0 && pos + 4 <= n;) {
        if (head_info(file.data() + pos, n - pos, &h) == 0) {
            break;
        }
        const int size = length + h.padding_bit;
        if (pos + size > n) {
            break;
        }
        offsets.push_back(static_cast<size_t>(pos));
        pos += size;
    }
    return offsets;
}

BlockTypeCount Mp3BlockTypes(const std::vector<byte> &file) {
    // MPEG-1 layer III bit rates in kbit/s and sampling frequencies in Hz.
    static const int kbits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    BlockTypeCount count;
    size_t pos = 0;
    while (pos + 1 < file.size() && !(file[pos] == 0xFF && (file[pos + 1] & 0xFE) == 0xFA)) {
        pos++;
    }
    while (pos + 4 + 2 + 32 <= file.size() && file[pos] == 0xFF && (file[pos + 1] & 0xFE) == 0xFA) {
        const int bitrate = kbits[file[pos + 2] >> 4];
        const int rate = rates[(file[pos + 2] >> 2) & 3];
        if (bitrate == 0 || rate == 0) {
            break;  // free format or reserved: not this reader's kind of file
        }
        const int channels = (file[pos + 3] >> 6) == 3 ? 1 : 2;
        const size_t side = pos + 4 + ((file[pos + 1] & 1) ? 0 : 2);
        size_t bit = 0;
        auto take = [&](int n) {
            unsigned v = 0;
            for (int i = 0; i < n; i++, bit++) {
                v = (v << 1) | ((file[side + bit / 8] >> (7 - bit % 8)) & 1);
            }
            return v;
        };
        take(9 + (channels == 1 ? 5 : 3) + 4 * channels);  // main_data_begin, private bits, scfsi
        for (int granule = 0; granule < 2; granule++) {
            for (int ch = 0; ch < channels; ch++) {
                take(12 + 9 + 8 + 4);  // part2_3_length, big_values, global_gain, scalefac_compress
                int type = 0;
                if (take(1)) {  // window_switching_flag
                    type = static_cast<int>(take(2));
                    if (take(1) && type == 2) {
                        count.mixed++;
                    }
                    take(2 * 5 + 3 * 3);  // table_select, subblock_gain
                } else {
                    take(3 * 5 + 4 + 3);  // table_select, region0_count, region1_count
                }
                take(3);  // preflag, scalefac_scale, count1table_select
                count.of_type[type]++;
            }
        }
        pos += 144 * 1000 * bitrate / rate + ((file[pos + 2] >> 1) & 1);
    }
    return count;
}
