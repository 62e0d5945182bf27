// Fuzzes zip packs through the file system: the input is written as a ".pk3"
// of the game directory, the file system is restarted on it, and every member
// it lists is read. A field-aware mutator changes the central directory's
// counts, sizes and offsets. Seeds: packs made with zip.
#include <cstring>
#include <random>
#include <string>

#include "common/files.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// Changes one 16- or 32-bit field of a central directory record or of the end
// record: member sizes, name lengths, local header offsets, entry counts.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (rng() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    static const uint8_t central[4] = {'P', 'K', 1, 2}, end[4] = {'P', 'K', 5, 6};
    size_t found[64];
    int count = 0;
    for (size_t i = 0; i + 46 <= size && count < 64; i++)
        if (!memcmp(data + i, central, 4) || (!memcmp(data + i, end, 4) && i + 22 <= size))
            found[count++] = i;
    if (!count)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t at = found[rng() % count];
    const bool isEnd = data[at + 2] == 5;
    // Field offsets of sizes, counts and offsets within each record.
    static const int centralFields[] = {20, 24, 28, 30, 32, 42};
    static const int endFields[] = {8, 10, 12, 16, 20};
    const int field = isEnd ? endFields[rng() % 5] : centralFields[rng() % 6];
    const bool wide = isEnd ? (field == 12 || field == 16) : (field == 20 || field == 24 || field == 42);
    const uint32_t values[] = {
        0, 1, 0xFFFF, 0xFFFFFFFFu, static_cast<uint32_t>(size), 0x7FFFFFFF, static_cast<uint32_t>(rng())};
    uint32_t v = values[rng() % 7];
    if (at + field + (wide ? 4 : 2) <= size) {
        for (int b = 0; b < (wide ? 4 : 2); b++)
            data[at + field + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (1 << 20))
        return 0;
    const std::string base = Fuzz_GameDir();
    WriteHostFile(base + "/fuzz.pk3", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([&] {
        FS_Restart();
        int count = 0;
        char **list = FS_ListFilteredFiles("", "", "*", &count);
        for (int i = 0; list && list[i] && i < 64; i++) {
            // An empty name is the caller's fatal error, not the pack's: a member named "/" lists as one.
            if (!list[i][0])
                continue;
            void *buffer = nullptr;
            if (FS_ReadFile(list[i], &buffer) >= 0 && buffer)
                FS_FreeFile(buffer);
        }
        FS_FreeFileList(list);
    });
    // The pack's records go with the input (the next one's restart mounts
    // the search path again): libFuzzer runs an input that ends with more
    // blocks than it began a second time under the leak checker.
    FS_Shutdown();
    return 0;
}
