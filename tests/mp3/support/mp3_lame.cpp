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
    if (wav.empty() ||
        !Mp3Run("lame --quiet " + options + resample + wav + " " + out + " > /dev/null 2>&1")) {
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
