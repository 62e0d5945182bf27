// Fuzzes the vertex-animated model loader and its surfaces: the input is served
// as "models/fuzz.md3" and registered; a model that loads is then queried
// (tags, bounds) and every surface of every LOD drawn into the batch at its
// first and last frames, and passed through the front end with bad frames. A
// field-aware mutator changes the header's counts and offsets, the surfaces'
// counts and offsets and triangle indexes, where raw byte flips seldom land.
// Seeds: the renderer tests' models (tests/renderer/models.py) and the demo's marker.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "tests/fuzz/fuzz_renderer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

constexpr int HEADER_BYTES = 108;
constexpr int SURFACE_BYTES = 108;

int Get(const uint8_t *data, size_t at) {
    int v;
    memcpy(&v, data + at, 4);
    return v;
}
void Put(uint8_t *data, size_t at, int v) { memcpy(data + at, &v, 4); }

// A value a loader must doubt: edges of the file and of the record, signs, huge counts.
int Doubtful(std::minstd_rand &rng, int old, int fileSize) {
    const int64_t o = old;
    const int64_t choices[] = {0,         -1,   1,    o + 4, o - 4, o + 1, fileSize, fileSize - o, 0x7fffffff,
                               INT32_MIN, 1000, 1001, 2000,  2001,  o * 2, o / 2,    0x40000000};
    return static_cast<int>(static_cast<uint32_t>(choices[rng() % (sizeof(choices) / sizeof(choices[0]))]));
}

void DrawEverySurface(model_t *mod) {
    for (int lod = 0; lod < MD3_MAX_LODS; lod++) {
        md3Header_t *h = mod->lodData[lod];
        if (!h || (lod > 0 && h == mod->lodData[lod - 1]))
            continue;
        trRefEntity_t ent = {};
        backEnd.currentEntity = &ent;
        for (int frame : {0, h->numFrames - 1}) {
            ent.e.frame = frame;
            ent.e.oldframe = 0;
            ent.e.backlerp = 0.5f;
            md3Surface_t *surf = MD3_FirstSurface(h);
            for (int i = 0; i < h->numSurfaces; i++, surf = MD3_NextSurface(surf)) {
                RB_BeginSurface(tr.defaultShader, 0);
                RB_SurfaceMesh(surf);
                tess.numVertexes = tess.numIndexes = 0;
            }
        }
        backEnd.currentEntity = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    int gtestArgc = 2;
    char program[] = "fuzz_model", filter[] = "--gtest_filter=FuzzRendererSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    const int failed = RUN_ALL_TESTS();
    fuzzRenderer = new FuzzRendererSetup;
    fuzzRenderer->Adopt(fuzzExports);
    return failed;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size < HEADER_BYTES || rng() % 3 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const int fileSize = static_cast<int>(size);
    if (rng() % 3 == 0) {
        // numFrames .. ofsEnd of the header
        const size_t at = 76 + 4 * (rng() % 8);
        Put(data, at, Doubtful(rng, Get(data, at), fileSize));
        return size;
    }
    // A surface reached by the file's own chain, then one of its fields or a triangle index.
    int64_t surf = Get(data, 100);
    const int numSurfaces = Get(data, 84);
    const int pick = numSurfaces > 0 ? static_cast<int>(rng() % (numSurfaces < 8 ? numSurfaces : 8)) : 0;
    for (int i = 0; i < pick && surf >= 0 && surf + SURFACE_BYTES <= fileSize; i++)
        surf += Get(data, surf + 104) > 0 ? Get(data, surf + 104) : SURFACE_BYTES;
    if (surf < 0 || surf + SURFACE_BYTES > fileSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    if (rng() % 4 == 0) {
        const int64_t triangles = surf + Get(data, surf + 88);
        const int count = Get(data, surf + 84);
        if (count > 0 && triangles >= 0 && triangles + 12 <= fileSize) {
            const int64_t at = triangles + 4 * (rng() % (3 * static_cast<int64_t>(count)));
            if (at + 4 <= fileSize)
                Put(data, at, Doubtful(rng, Get(data, at), Get(data, surf + 80)));
            return size;
        }
    }
    const size_t at = surf + 72 + 4 * (rng() % 9);
    Put(data, at, Doubtful(rng, Get(data, at), fileSize));
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (1 << 20) || !fuzzRenderer)
        return 0;
    TrMemSetFile("models/fuzz.md3", std::string(reinterpret_cast<const char *>(data), size));
    // The registry's level memory grows with every input: start a new level now and then.
    static int runs;
    if (++runs % 256 == 0) {
        fuzzRenderer->Exports()->Shutdown(0, 0);
        Hunk_ClearToMark();
        fuzzRenderer->Start();
    }
    Fuzz_Run([&] {
        RE_RegisterModels_DeleteAll();
        R_ModelInit();
        const qhandle_t h = RE_RegisterModel("models/fuzz.md3");
        if (!h)
            return;
        model_t *mod = R_GetModelByHandle(h);
        md3Header_t *header = mod->lodData[0];
        orientation_t tag;
        for (int frame : {-1, 0, header->numFrames - 1, header->numFrames, 0x7fffffff})
            R_LerpTag(&tag, h, frame, frame, 0.5f, header->numTags ? MD3_Tags(header)->name : "tag");
        vec3_t mins, maxs;
        R_ModelBounds(h, mins, maxs);
        refEntity_t ref = {};
        ref.hModel = h;
        ref.frame = 0x7fffffff;
        RE_GetModelBounds(&ref, mins, maxs);
        DrawEverySurface(mod);
        trRefEntity_t ent = {};
        ent.e.hModel = h;
        tr.currentModel = mod;
        // The frame's draw-surface list, as a scene would hand it over.
        tr.refdef.drawSurfs = backEndData->drawSurfs;
        tr.refdef.numDrawSurfs = 0;
        for (int frame : {header->numFrames, -7, 0}) {
            ent.e.frame = frame;
            ent.e.oldframe = -frame;
            ent.e.renderfx = frame < 0 ? RF_WRAP_FRAMES : 0;
            R_AddMD3Surfaces(&ent);
        }
    });
    return 0;
}
