// Shared harness set-up: printing goes nowhere, the file system runs on a
// scratch directory made once per process.
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

static char fuzz_printBuffer[MAX_PRINT_MSG];
static void Fuzz_Discard(char *) {}

void Fuzz_Start() {
    static bool started;
    if (started)
        return;
    started = true;
    Com_BeginRedirect(fuzz_printBuffer, sizeof(fuzz_printBuffer), Fuzz_Discard);
}

static std::string fuzz_root;
static void Fuzz_RemoveRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_root, ignored);
}

std::string Fuzz_GameDir() {
    static std::string base;
    if (!base.empty())
        return base;
    // In memory where the host has it: the harnesses that write every input
    // as a file spent most of their time in a disk file system's open and close.
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zarvik_fuzz_XXXXXX");
    if (!mkdtemp(pattern.data()))
        Sys_Error("Fuzz_GameDir: no scratch directory %s", pattern.c_str());
    fuzz_root = pattern;
    atexit(Fuzz_RemoveRoot);
    const std::string root = fuzz_root;
    base = root + "/base";
    WriteHostFile(base + "/default.cfg", "\n");
    Cvar_Set("fs_basepath", root.c_str());
    Cvar_Set("fs_homepath", root.c_str());
    Cvar_Set("fs_cdpath", "");
    FS_InitFilesystem();
    return base;
}

namespace {

constexpr int MAP_HEADER_BYTES = 8 + 18 * 8;  // ident, version, 18 lumps of offset and length
// Record sizes of the map file's lumps; 1 for lumps of bytes.
const int mapRecordSize[18] = {1, 72, 16, 36, 48, 4, 4, 40, 12, 12, 80, 4, 72, 148, 1, 1, 1, 2};
constexpr int MAP_LUMP_VISIBILITY = 16;

int GetLong(const uint8_t *data, size_t at) {
    int v;
    memcpy(&v, data + at, 4);
    return v;
}
void PutLong(uint8_t *data, size_t at, int v) { memcpy(data + at, &v, 4); }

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

size_t Fuzz_MutateMapImage(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size < MAP_HEADER_BYTES || rng() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const int lump = rng() % 18;
    const size_t field = 8 + lump * 8 + (rng() % 2) * 4;
    const int offset = GetLong(data, 8 + lump * 8);
    const int length = GetLong(data, 12 + lump * 8);
    const int recordSize = mapRecordSize[lump];
    if (rng() % 2) {
        PutLong(data, field, Doubtful(rng, GetLong(data, field), recordSize, static_cast<int>(size)));
    } else if (offset >= MAP_HEADER_BYTES && length >= 4 && static_cast<size_t>(offset) + length <= size) {
        // One 32-bit field of one record; for the visibility lump, its cluster count and row size come first.
        const int records = length / recordSize ? length / recordSize : 1;
        const int record = rng() % records;
        const int fields = recordSize / 4 ? recordSize / 4 : 1;
        size_t at = offset + static_cast<size_t>(record) * recordSize + 4 * (rng() % fields);
        if (lump == MAP_LUMP_VISIBILITY)
            at = offset + 4 * (rng() % 2);
        if (at + 4 <= size)
            PutLong(data, at, Doubtful(rng, GetLong(data, at), 4, length));
    }
    return size;
}
