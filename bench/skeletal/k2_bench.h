// The skeletal benchmarks' shared set-up: the renderer's allocator for the
// bone code, the identity root, and the loaded (host-order) image of an
// animation over a tree of bones, each parent two bones up.
#pragma once

#include <vector>

#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"

extern const mdxaBone_t k2BenchIdentity;

// The import table with the zone's allocator alone, set once for the program.
void K2Bench_UseZoneAllocator();

struct k2BenchAnim_t {
    std::vector<byte> bytes;
    mdxaHeader_t *Header() { return reinterpret_cast<mdxaHeader_t *>(bytes.data()); }
};

// `frames` frames of `bones` bones with room for `children` children a bone.
// A bone's base pose moves by b % `baseCycle` on every axis (not at all when
// that is 0); the frame entry e (frame * bones + bone) is a turn of half-angle
// `halfTurn(e)` about (0.6, 0, 0.8) and a move of (e % 7) + 0.5 k on axis k.
k2BenchAnim_t K2Bench_MakeAnim(int bones, int frames, int children, int baseCycle, float (*halfTurn)(int entry));
