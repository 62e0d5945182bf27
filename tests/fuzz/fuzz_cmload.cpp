// Fuzzes the collision map loader on a map image: the input is written as
// "maps/fuzz.bsp" and loaded as the world, then probed with a point and a box
// trace. A field-aware mutator changes lump offsets and lengths and the 32-bit
// fields of records (counts, indices, cluster and row sizes), where raw byte
// flips seldom land. Seeds: the map tool's maps.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "collision/cm_local.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int HEADER_BYTES = 8 + 18 * 8;  // ident, version, 18 lumps of offset and length
const int recordSize[18] = {1, 72, 16, 36, 48, 4, 4, 40, 12, 12, 80, 1, 1, 148, 1, 1, 1, 1};

int Get(const uint8_t *data, size_t at) {
    int v;
    memcpy(&v, data + at, 4);
    return v;
}
void Put(uint8_t *data, size_t at, int v) { memcpy(data + at, &v, 4); }

// A value a loader must doubt: edges of the file and of the record, signs, huge counts.
int Doubtful(std::minstd_rand &rng, int old, int record, int fileSize) {
    const int64_t o = old;
    const int64_t choices[] = {0,        -1,           1,          o + record, o - record,          o + 1,
                               fileSize, fileSize - o, 0x7fffffff, INT32_MIN,  0x40000000 / record, o * 2,
                               o / 2,    2000000000};
    return static_cast<int>(static_cast<uint32_t>(choices[rng() % (sizeof(choices) / sizeof(choices[0]))]));
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size < HEADER_BYTES || rng() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const int lump = rng() % 18;
    const size_t field = 8 + lump * 8 + (rng() % 2) * 4;
    const int offset = Get(data, 8 + lump * 8);
    const int length = Get(data, 12 + lump * 8);
    if (rng() % 2) {
        Put(data, field, Doubtful(rng, Get(data, field), recordSize[lump], static_cast<int>(size)));
    } else if (offset >= HEADER_BYTES && length >= 4 && static_cast<size_t>(offset) + length <= size) {
        // One 32-bit field of one record; for the visibility lump, its cluster count and row size come first.
        const int records = length / recordSize[lump] ? length / recordSize[lump] : 1;
        const int record = rng() % records;
        const int fields = recordSize[lump] / 4 ? recordSize[lump] / 4 : 1;
        size_t at = offset + static_cast<size_t>(record) * recordSize[lump] + 4 * (rng() % fields);
        if (lump == 16)
            at = offset + 4 * (rng() % 2);
        if (at + 4 <= size)
            Put(data, at, Doubtful(rng, Get(data, at), 4, length));
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (4 << 20))
        return 0;
    const std::string base = Fuzz_GameDir();
    WriteHostFile(base + "/maps/fuzz.bsp", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([&] {
        CM_ClearMap();
        CM_DeleteCachedMap(1);
        int checksum = 0;
        CM_LoadMap("maps/fuzz.bsp", 0, &checksum, 0);
        vec3_t point = {16, 16, 16};
        CM_PointContents(point, 0);
        trace_t trace;
        vec3_t start = {0, 0, 64}, end = {512, 256, -64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
        CM_BoxTrace(&trace, start, end, mins, maxs, 0, 0x1);
    });
    return 0;
}
