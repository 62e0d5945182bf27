// Fuzzes the picture loaders: the first byte picks TGA, PNG or JPEG, the rest
// is the file, served from memory as "fuzz.<ext>" and decoded by that loader.
// A field-aware mutator rewrites the sizes a decoder must doubt: the TGA
// header's width, height, depth and colour-map fields, and the width, height
// and lengths of PNG chunks and JPEG segments. Seeds: tools/picture.py, cjpeg.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "common/zone.h"
#include "renderer/tr_image.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_image_fixture.h"

namespace {

const char *const extensions[3] = {"tga", "png", "jpg"};
const imageLoader_t loaders[3] = {LoadTGA, LoadPNG, LoadJPG};

uint16_t Doubtful16(std::minstd_rand &rng, uint16_t old) {
    const uint16_t choices[] = {0,
                                1,
                                0xffff,
                                0x8000,
                                8192,
                                8193,
                                static_cast<uint16_t>(old + 1),
                                static_cast<uint16_t>(old - 1),
                                static_cast<uint16_t>(old * 2)};
    return choices[rng() % (sizeof(choices) / sizeof(choices[0]))];
}

uint32_t Doubtful32(std::minstd_rand &rng, uint32_t old, size_t size) {
    const uint32_t choices[] = {0,      1,    0xffffffffu, 0x7fffffffu, 0x80000000u,
                                8192,   8193, old + 1,     old - 1,     static_cast<uint32_t>(size),
                                old * 2};
    return choices[rng() % (sizeof(choices) / sizeof(choices[0]))];
}

void PutBig32(uint8_t *at, uint32_t v) {
    at[0] = v >> 24;
    at[1] = v >> 16;
    at[2] = v >> 8;
    at[3] = v;
}
uint32_t GetBig32(const uint8_t *at) { return uint32_t(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]; }

// One size field of the file behind the selector byte.
void MutateField(uint8_t *file, size_t size, std::minstd_rand &rng, int kind) {
    if (kind == 0 && size >= 18) {
        // Colour-map length (5), x/y origin (8, 10), width (12), height (14): 16-bit little-endian.
        const size_t fields[] = {5, 12, 14};
        const size_t at = fields[rng() % 3];
        uint16_t v = Doubtful16(rng, uint16_t(file[at] | file[at + 1] << 8));
        file[at] = v & 0xff;
        file[at + 1] = v >> 8;
        if (rng() % 4 == 0)
            file[16] = static_cast<uint8_t>(rng() % 2 ? 8 * (rng() % 5) : rng());  // depth
        if (rng() % 4 == 0)
            file[0] = static_cast<uint8_t>(rng());  // id length
        return;
    }
    if (kind == 1 && size >= 33) {
        // Walk the chunks; change a length, or the header's width or height.
        std::vector<size_t> chunks;
        for (size_t at = 8; at + 8 <= size && chunks.size() < 64;) {
            chunks.push_back(at);
            const uint32_t length = GetBig32(file + at);
            if (length > size)
                break;
            at += 12 + length;
        }
        if (chunks.empty())
            return;
        const size_t at = chunks[rng() % chunks.size()];
        if (!memcmp(file + at + 4, "IHDR", 4) && at + 16 <= size && rng() % 2)
            PutBig32(file + at + 8 + 4 * (rng() % 2), Doubtful32(rng, GetBig32(file + at + 8), size));
        else
            PutBig32(file + at, Doubtful32(rng, GetBig32(file + at), size));
        return;
    }
    if (kind == 2 && size >= 4) {
        // Walk the segments; change a length, or a frame's height or width.
        std::vector<size_t> segments;
        for (size_t at = 2; at + 4 <= size && file[at] == 0xff && segments.size() < 64;) {
            segments.push_back(at);
            if (file[at + 1] == 0xda)
                break;
            at += 2 + (file[at + 2] << 8 | file[at + 3]);
        }
        if (segments.empty())
            return;
        const size_t at = segments[rng() % segments.size()];
        size_t field = at + 2;
        if (file[at + 1] >= 0xc0 && file[at + 1] <= 0xc2 && at + 9 <= size && rng() % 2)
            field = at + 5 + 2 * (rng() % 2);
        const uint16_t v = Doubtful16(rng, uint16_t(file[field] << 8 | file[field + 1]));
        file[field] = v >> 8;
        file[field + 1] = v & 0xff;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size < 2 || rng() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    MutateField(data + 1, size - 1, rng, data[0] % 3);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > (1 << 20))
        return 0;
    static bool installed;
    if (!installed) {
        TrInstallImports();
        installed = true;
    }
    const int kind = data[0] % 3;
    const std::string name = std::string("fuzz.") + extensions[kind];
    TrClearFiles();
    TrSetFile(name, std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    Fuzz_Run([&] {
        byte *pic = nullptr;
        int width = 0, height = 0;
        loaders[kind](name.c_str(), &pic, &width, &height);
        if (pic) {
            // Touch every byte the loader claims to have written.
            volatile byte sum = 0;
            for (size_t i = 0; i < size_t(width) * height * 4; i++)
                sum = sum + pic[i];
            Z_Free(pic);
        }
    });
    return 0;
}
