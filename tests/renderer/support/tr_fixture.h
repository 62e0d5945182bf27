// The renderer tests' world: the common services the renderer runs on, an
// import table filled as the client fills it, and registration either on the
// recording GL (a window taken as open, 640 x 480) or on a real headless window.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "renderer/tr_local.h"
#include "tests/support/fake_gl.h"
#include "tests/support/test_support.h"

// The import table with the engine's own services; IN_Init and IN_Shutdown
// count their calls.
rendererImports_t TestRendererImports();
extern int testInInitCalls;
extern int testInShutdownCalls;

// Runs a console command line now.
void RunConsole(const std::string &text);

// Leaves texture unit 1 on in GL and off in what the next draw asks for, as a
// lightmapped batch does; then counts the recorded glBegin calls made while
// unit 1's GL_TEXTURE_2D was still on (none should be: such drawing is on
// unit 0 alone) and those made at all.
void TrLeaveSecondUnitPending();
struct TrBegins {
    int total = 0, withSecondUnit = 0;
};
TrBegins TrCountBegins();

// Whether GL's face culling is on after the recorded calls, from `before`;
// and whether the state cache's face culling says the same.
bool TrCullFaceOn(bool before);
bool TrCullCacheAgrees(bool before);

// Registration on the recording GL: glConfig says a 640 x 480 window is open,
// so no window is made; the export table comes from GetRefAPI(13, ...).
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Register();

    rendererExports_t *re = nullptr;
    glconfig_t config{};
};

// Registration on a real window of the software GL (SDL's offscreen driver
// when no display is set), r_mode 3 (640 x 480).
class RendererDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the queued commands and the batch they left, then waits for GL:
    // what a frame has drawn so far, before its swap.
    void DrawQueued();
    // RGBA of one pixel of the back buffer, counted from the window's top-left.
    unsigned ReadPixel(int x, int y);

    rendererExports_t *re = nullptr;
    glconfig_t config{};
};
