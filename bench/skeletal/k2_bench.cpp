// The skeletal benchmarks' shared set-up: the allocator-only import table and
// the animation image the bone and skinning benchmarks build their skeletons
// from.
#include "bench/skeletal/k2_bench.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/zone.h"

// Gives the bone code an allocator and a hand-built animation in one block of bytes: header,
// offset table, bones, frame indices, then the compressed bone pool. K2Bench_MakeAnim sizes every
// part first and then fills them by offset, so the block holds no pointers into itself. The
// allocator has to be registered before bone code allocates; a static flag makes repeated calls
// return at once.
const mdxaBone_t k2BenchIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

void K2Bench_UseZoneAllocator() {
    static bool started;
    if (started)
        return;
    rendererImports_t imports{};
    imports.Malloc = [](int size, int tag, int zeroFill, int alignment) {
        return Z_Malloc(size, static_cast<memtag_t>(tag), zeroFill, alignment);
    };
    imports.Free = Z_Free;
    GetRefAPI(REF_API_VERSION, &imports);
    started = true;
}

namespace {

// Fixed point in 16 bits: v + bias must lie within 0 to 65535 / step. A quaternion part of 1
// becomes (1 + 2) * 16383 = 49149.
unsigned short Comp(float v, float bias, float step) { return static_cast<unsigned short>(lroundf((v + bias) * step)); }

}  // namespace

k2BenchAnim_t K2Bench_MakeAnim(int bones, int frames, int children, int baseCycle, float (*halfTurn)(int entry)) {
    const int skelSize = static_cast<int>(offsetof(mdxaSkel_t, children)) + 4 * children;
    const int table = sizeof(mdxaHeader_t);
    const int skelStart = table + 4 * bones;
    const int frameStart = skelStart + bones * skelSize;
    // Rounded up to a multiple of four, because the 3-byte frame indices can end off one.
    const int pool = (frameStart + 3 * frames * bones + 3) & ~3;
    const int end = pool + frames * bones * MDXA_COMP_BONE_SIZE;
    k2BenchAnim_t a;
    a.bytes.assign(end, 0);
    mdxaHeader_t *h = a.Header();
    memcpy(&h->ident, "2RKA", 4);
    h->version = MDXA_VERSION;
    h->numFrames = frames;
    h->ofsFrames = frameStart;
    h->numBones = bones;
    h->ofsCompBonePool = pool;
    h->ofsSkel = table;
    h->ofsEnd = end;
    for (int b = 0; b < bones; b++) {
        // Bone offsets count from the start of this table, not of the header.
        reinterpret_cast<int *>(a.bytes.data() + table)[b] = skelStart + b * skelSize - table;
        auto *skel = reinterpret_cast<mdxaSkel_t *>(a.bytes.data() + skelStart + b * skelSize);
        snprintf(skel->name, sizeof(skel->name), "bone%d", b);
        skel->parent = b ? (b - 1) / 2 : -1;
        for (int row = 0; row < 3; row++) {
            skel->BasePoseMat.matrix[row][row] = skel->BasePoseMatInv.matrix[row][row] = 1;
            if (baseCycle) {
                skel->BasePoseMat.matrix[row][3] = static_cast<float>(b % baseCycle);
                // The base pose only moves, so negating the move inverts it.
                skel->BasePoseMatInv.matrix[row][3] = -static_cast<float>(b % baseCycle);
            }
        }
    }
    for (int e = 0; e < frames * bones; e++) {
        // Entry e names pool bone e. The third index byte stays 0, so frames * bones must not
        // exceed 65536.
        a.bytes[frameStart + 3 * e] = static_cast<byte>(e & 0xFF);
        a.bytes[frameStart + 3 * e + 1] = static_cast<byte>(e >> 8);
        const float half = halfTurn(e);
        const float q[4] = {cosf(half), sinf(half) * 0.6f, 0, sinf(half) * 0.8f};
        unsigned short comp[7];
        for (int k = 0; k < 4; k++)
            comp[k] = Comp(q[k], 2, 16383);
        for (int k = 0; k < 3; k++)
            comp[4 + k] = Comp(0.5f * k + (e % 7), 512, 64);
        memcpy(a.bytes.data() + pool + e * MDXA_COMP_BONE_SIZE, comp, sizeof(comp));
    }
    return a;
}
