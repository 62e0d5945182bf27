// The renderer harnesses' one registration (tests/fuzz/fuzz_renderer.h).
#include "tests/fuzz/fuzz_renderer.h"

#include <gtest/gtest.h>

rendererExports_t *fuzzExports;
FuzzRendererSetup *fuzzRenderer;

TEST_F(FuzzRendererSetup, Start) {
    Start();
    fuzzExports = Exports();
}
