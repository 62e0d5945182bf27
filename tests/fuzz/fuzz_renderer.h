// The renderer harnesses' set-up: the renderer tests' registration run once,
// through GoogleTest so that its environment starts the common services
// (`--gtest_filter=FuzzRendererSetup.Start`), its teardown skipped so that the
// renderer stays registered on the recording GL. Defined in
// tests/fuzz/renderer_setup.cpp.
#pragma once

#include "tests/renderer/support/tr_fixture.h"

class FuzzRendererSetup : public RendererTest {
protected:
    void TearDown() override {}

public:
    void TestBody() override {}
    void Start() { Register(); }
    rendererExports_t *Exports() { return re; }
    void Adopt(rendererExports_t *exports) { re = exports; }
};

// The exports the set-up registered (GoogleTest deletes the fixture it ran),
// and a second fixture that harnesses may make to keep them.
extern rendererExports_t *fuzzExports;
extern FuzzRendererSetup *fuzzRenderer;
