// Fuzzes the renderer's world loader on a map image: the input is served as
// "maps/fuzz.bsp" and loaded as the main world and then as a sub-map, on the
// recording GL (its call log off) with one registration kept for the whole
// run: after every input the level it loaded is ended. The map mutator changes
// lump offsets and lengths, record counts and indices, cluster and row sizes.
// Seeds: the map tool's maps (mapbuild.py --seeds).
#include <cstdint>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_level.h"

namespace {

TrKeptRegistration *fuzzWorld;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
    fuzzWorld = new TrKeptRegistration;
    fuzzWorld->Start();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    return Fuzz_MutateMapImage(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (4 << 20))
        return 0;
    TrMemSetFile("maps/fuzz.bsp", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([] { RE_LoadWorldMap("maps/fuzz.bsp"); });
    Fuzz_Run([] { RE_LoadWorldMap_Actual("maps/fuzz.bsp", tr.bspModels[0], 1); });
    fuzzWorld->level.EndLevel();
    return 0;
}
