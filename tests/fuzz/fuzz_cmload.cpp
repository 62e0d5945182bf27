// Fuzzes the collision map loader on a map image: the input is written as
// "maps/fuzz.bsp" and loaded as the world, then probed with a point and a box
// trace. A field-aware mutator changes lump offsets and lengths and the 32-bit
// fields of records (counts, indices, cluster and row sizes), where raw byte
// flips seldom land. Seeds: the map tool's maps.
#include <cstdint>
#include <string>

#include "collision/cm_local.h"
#include "common/zone.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    return Fuzz_MutateMapImage(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (4 << 20))
        return 0;
    const std::string base = Fuzz_GameDir();
    WriteHostFile(base + "/maps/fuzz.bsp", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([&] {
        int checksum = 0;
        CM_LoadMap("maps/fuzz.bsp", 0, &checksum, 0);
        vec3_t point = {16, 16, 16};
        CM_PointContents(point, 0);
        trace_t trace;
        vec3_t start = {0, 0, 64}, end = {512, 256, -64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
        CM_BoxTrace(&trace, start, end, mins, maxs, 0, 0x1);
    });
    // Everything the load took goes with the input: libFuzzer runs an input
    // that ends with more blocks than it began a second time under the leak
    // checker, which costs more than the load itself.
    CM_ClearMap();
    CM_DeleteCachedMap(1);
    Z_TagFree(TAG_BSP);
    return 0;
}
