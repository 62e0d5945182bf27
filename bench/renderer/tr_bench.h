// The renderer benchmarks' shared set-up: a GL table whose entry points only
// count their calls, the engine's services for the renderer (as its import
// table or straight into `ri`), files read from the build tree, and a
// registration over them that loads a map.
#pragma once

#include <benchmark/benchmark.h>

#include "renderer/tr_local.h"

// One counter a GL entry point, TR_BENCH_<name> its slot; the queries answer
// as a context without extensions would.
enum trBenchGlSlot_t {
#define TR_BENCH_SLOT(result, name, params) TR_BENCH_##name,
    YGL_CORE_FUNCS(TR_BENCH_SLOT) YGL_EXT_FUNCS(TR_BENCH_SLOT)
#undef TR_BENCH_SLOT
        TR_BENCH_NUM_SLOTS
};
extern long trBenchGlCalls[TR_BENCH_NUM_SLOTS];
void TrBench_InstallCountingGl();
void TrBench_ClearGlCalls();
long TrBench_TotalGlCalls();
// glDrawElements, glDrawArrays and glBegin together.
long TrBench_DrawCalls();

void TrBench_QuietPrintf(int, const char *, ...);

// The settings and commands started once for the whole program, and the
// engine's services put straight into `ri` with the renderer's settings
// registered, for benchmarks that drive the renderer's parts directly.
void TrBench_StartSettings();
void TrBench_UseEngineServices();

// Files under the build tree's base/, read into the zone; "shaders/<name>"
// of a script named to TrBench_Imports and not on disk reads as empty.
int TrBench_ReadFile(const char *name, void **buffer);
void TrBench_FreeFile(void *buffer);

// The import table over the engine's services and TrBench_ReadFile, the
// scripts listed under shaders/ being `scripts` (at most eight, ending in
// a null).
rendererImports_t TrBench_Imports(const char *const *scripts);

// GetRefAPI over `imports` and a registration on the counting GL, a 640 x 480
// window with a stencil buffer taken as open; then `map` loaded when given.
// Null when the table was refused or the map did not load.
rendererExports_t *TrBench_StartRenderer(const rendererImports_t &imports, const char *map);

// Frames of a view: the front end (scene, marks, walk, sort) and the back
// end (tessellation and drawing) timed apart, and the last frame's draw
// surfaces and GL calls.
struct trBenchFrames_t {
    double frontUs = 0, backUs = 0;
    long frames = 0, drawSurfaces = 0, glCalls = 0, drawCalls = 0;
};
// One frame; `addScene`, when given, adds its entities, polygons and lights.
void TrBench_RenderFrame(rendererExports_t *re, const refdef_t &fd, void (*addScene)(), trBenchFrames_t *frames);
// The counters front_end_us and back_end_us (a frame's mean), draw_surfaces,
// gl_calls and draw_calls.
void TrBench_ReportFrames(benchmark::State &state, const trBenchFrames_t &frames);
