// Fuzzes the skin reader and the animation configuration cache: with the
// first byte even the rest is a ".skin" file registered alone and as the
// three parts of a three-part name; with it odd the rest is an
// "animation.cfg" copied into destinations of several sizes.
// Seeds: small skin and configuration texts (scripts/fuzz).
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_renderer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    int gtestArgc = 2;
    char program[] = "fuzz_skin", filter[] = "--gtest_filter=FuzzRendererSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    const int failed = RUN_ALL_TESTS();
    fuzzRenderer = new FuzzRendererSetup;
    fuzzRenderer->Adopt(fuzzExports);
    return failed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > (256 << 10) || !fuzzRenderer)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    static int runs;
    if (++runs % 256 == 0) {
        fuzzRenderer->Exports()->Shutdown(0, 0);
        Hunk_ClearToMark();
        fuzzRenderer->Start();
    }
    Fuzz_Run([&] {
        if (!(data[0] & 1)) {
            for (const char *name :
                 {"models/fuzz/a.skin", "models/fuzz/head.skin", "models/fuzz/torso.skin", "models/fuzz/lower.skin"})
                TrMemSetFile(name, text);
            R_InitSkins();
            RE_RegisterSkin("models/fuzz/a.skin");
            RE_RegisterSkin("models/fuzz/|head|torso|lower.skin");
            return;
        }
        WriteHostFile(Fuzz_GameDir() + "/models/fuzz/animation.cfg", text);
        RE_AnimationCFGs_DeleteAll();
        char small[1], medium[64], large[4096];
        RE_GetAnimationCFG("models/fuzz/animation.cfg", small, sizeof(small));
        RE_GetAnimationCFG("models/fuzz/animation.cfg", medium, sizeof(medium));
        RE_GetAnimationCFG("models/fuzz/animation.cfg", large, sizeof(large));
        RE_GetAnimationCFG("models/fuzz/animation.cfg", nullptr, 0);
    });
    return 0;
}
