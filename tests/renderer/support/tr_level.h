// A registration kept across many level loads, as the world harnesses run it:
// what a level adds to the renderer (its world and sub-maps, lightmaps,
// shaders, models and the zone blocks behind them) is taken away again, so
// that every load starts from the registration as it was.
#pragma once

#include <memory>
#include <vector>

#include "renderer/tr_local.h"
#include "tests/renderer/support/tr_fixture.h"

class TrLevelKeeper {
public:
    // The renderer as it is now, registered and with no world, is where
    // every level starts.
    void Mark();
    // Back to the mark: the images, shaders and models made since are
    // forgotten, the level memory (hunk tags) made since is freed and `tr`
    // is restored.
    void EndLevel();

private:
    std::unique_ptr<trGlobals_t> saved;
    std::vector<image_t *> images;  // those of the mark, sorted
    void *sentinel = nullptr;       // the newest zone block at the mark
};

// The renderer tests' registration on the recording GL, made once for a
// whole fuzz run of world maps, with its call log off (nothing reads the
// calls, and logging them costs more than a load) and lightmaps uploaded at
// their own size; `level` is marked there.
class TrKeptRegistration : public RendererTest {
public:
    void TestBody() override {}
    void Start();
    TrLevelKeeper level;
};
