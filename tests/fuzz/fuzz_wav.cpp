// Fuzzes WAV loading: the input is written as "sound/fuzz.wav" and loaded into
// one sound entry, resampled to the mixer's 22,050 Hz. A field-aware mutator
// changes the RIFF and chunk lengths and the format's channel, rate, width and
// block fields. Seeds: sox tones at several rates, widths and channel counts.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "sound/snd_local.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint32_t Get32(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }
void Put32(uint8_t *at, uint32_t v) {
    for (int k = 0; k < 4; k++)
        at[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t Doubtful(std::minstd_rand &rng, uint32_t old, size_t size) {
    const uint32_t choices[] = {0,           1,       2,       0xffffffffu, 0x7fffffffu,
                                0x80000000u, old + 1, old - 1, old * 2,     static_cast<uint32_t>(size),
                                8000,        44100,   0x10000};
    return choices[rng() % (sizeof(choices) / sizeof(choices[0]))];
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size < 20 || rng() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    // The chunk headers after "RIFF....WAVE": change a length, or a field of "fmt ".
    std::vector<size_t> chunks;
    for (size_t at = 12; at + 8 <= size && chunks.size() < 32;) {
        chunks.push_back(at);
        const uint32_t length = Get32(data + at + 4);
        if (length > size)
            break;
        at += 8 + length + (length & 1);
    }
    if (chunks.empty() || rng() % 5 == 0) {
        Put32(data + 4, Doubtful(rng, Get32(data + 4), size));
        return size;
    }
    const size_t at = chunks[rng() % chunks.size()];
    if (!memcmp(data + at, "fmt ", 4) && at + 24 <= size && rng() % 2) {
        // format and channels (16-bit), rate and byte rate (32-bit), block align and bits (16-bit)
        const size_t fields[] = {8, 10, 12, 16, 20, 22};
        const size_t field = at + fields[rng() % 6];
        const uint32_t v = Doubtful(rng, Get32(data + field), size);
        if (field == at + 12 || field == at + 16) {
            Put32(data + field, v);
        } else {
            data[field] = static_cast<uint8_t>(v);
            data[field + 1] = static_cast<uint8_t>(v >> 8);
        }
    } else {
        Put32(data + at + 4, Doubtful(rng, Get32(data + at + 4), size));
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (4 << 20))
        return 0;
    const std::string base = Fuzz_GameDir();
    static bool started;
    if (!started) {
        // The mixer's format, without a device: loading only reads it.
        dma.speed = 22050;
        dma.channels = 2;
        dma.samplebits = 16;
        S_BeginRegistration();
        started = true;
    }
    WriteHostFile(base + "/sound/fuzz.wav", std::string(reinterpret_cast<const char *>(data), size));
    sfx_t *sfx = S_FindName("sound/fuzz.wav");
    Fuzz_Run([&] {
        SND_FreeSFXMem(sfx);
        sfx->bDefaultSound = false;
        if (S_LoadSound(sfx)) {
            // Touch every sample the loader claims to hold.
            volatile unsigned sum = 0;
            for (int i = 0; i < sfx->iSoundLengthInSamples; i++)
                sum = sum + static_cast<unsigned short>(sfx->pSoundData[i]);
        }
    });
    SND_FreeSFXMem(sfx);
    return 0;
}
