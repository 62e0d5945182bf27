// Fuzzes the skeletal mesh and animation loaders and what runs on a loaded
// model: the input is a 32-bit mesh length, a mesh file served as
// "models/fuzz/mesh.krm" and an animation file served under the names the
// seeds' meshes ask for ("models/fuzz/anim.kra", and the humanoid animation
// with its per-map companion). The mesh is registered through the model
// registry, which registers its animation, then both again on a new level
// from the model file cache; a mesh that loads becomes an instance through
// the export table that plays animations forwards, backwards and blended,
// takes angle overrides, bolts on bones and surfaces, swaps its animation
// and is copied, with bone, surface and bolt numbers inside and outside the
// files; it is then drawn for a few headless frames, traced and marked where
// a ray hits (tests/fuzz/k2_drive.cpp). A field-aware mutator damages the header counts and offsets, the
// hierarchy and skeleton links, the LOD and surface chains, bone references,
// vertex weight words, triangle indexes and frame index entries of the real files.
// Seeds: tests/fuzz/krael_seeds.py (the demo figure and small models from tools/k2build).
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "client/client.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_model.h"
#include "skeletal/K2_local.h"
#include "tests/fuzz/fuzz_renderer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/k2_drive.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

constexpr int MESH_HEADER_BYTES = 164;
constexpr int ANIM_HEADER_BYTES = 100;
constexpr int SURFACE_HEADER_BYTES = 40;
constexpr int SKELETON_ENTRY_BYTES = 172;
constexpr int VERTEX_BYTES = 32;
// Chains are followed only this far when a field is picked.
constexpr int PICK_LIMIT = 32;

// A part of the input: one file, with bounds-checked access.
struct Part {
    uint8_t *data;
    int64_t size;

    bool Has(int64_t at, int64_t bytes) const { return at >= 0 && bytes >= 0 && at + bytes <= size; }
    // Sign-extended, so that sums of fields never overflow.
    int64_t Get(int64_t at) const {
        int32_t v = 0;
        if (Has(at, 4))
            memcpy(&v, data + at, 4);
        return v;
    }
    void Put(int64_t at, int64_t value) const {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (Has(at, 4))
            memcpy(data + at, &v, 4);
    }
};

int64_t Pick(std::minstd_rand &rng, int64_t count) {
    if (count <= 0)
        return 0;
    return static_cast<int64_t>(rng() % static_cast<unsigned>(count < PICK_LIMIT ? count : PICK_LIMIT));
}

// A value a loader must doubt for an offset or a count: edges of the file and
// of the record, signs, the loaders' limits, huge values.
int64_t DoubtfulOffset(std::minstd_rand &rng, int64_t old, int64_t fileSize) {
    const int64_t o = old, f = fileSize;
    const int64_t choices[] = {0,         -1,   1,    o + 4, o - 4, o + 1, f,     f - 4,      f - o, 0x7fffffff,
                               INT32_MIN, 1000, 1001, 2000,  2001,  o * 2, o / 2, 0x40000000, -o,    0x10000};
    return choices[rng() % (sizeof(choices) / sizeof(choices[0]))];
}

// A value a loader must doubt for an index into a list of count entries, own
// being the index of the record that holds it (a link to itself is a cycle).
int64_t DoubtfulIndex(std::minstd_rand &rng, int64_t old, int64_t count, int64_t own) {
    const int64_t o = old, c = count, w = own;
    const int64_t choices[] = {-1,    -2,    c, c - 1, c + 1, w,          w - 1,     w + 1,
                               o + 1, o - 1, 0, 31,    32,    0x7fffffff, INT32_MIN, 1000};
    return choices[rng() % (sizeof(choices) / sizeof(choices[0]))];
}

// The start of LOD n, following the chain of next offsets; -1 when it leaves the file.
int64_t MeshLod(const Part &mesh, int n) {
    int64_t at = mesh.Get(148);
    for (int i = 0; i < n && mesh.Has(at, 4); i++)
        at += mesh.Get(at);
    return mesh.Has(at, 4) ? at : -1;
}

void MutateMesh(const Part &mesh, std::minstd_rand &rng) {
    const int64_t surfaces = mesh.Get(152);
    const int64_t surface = Pick(rng, surfaces);
    switch (rng() % 8) {
    case 0: {  // version and the header's counts and offsets
        const int64_t at = rng() % 8 == 0 ? 4 : 140 + 4 * (rng() % 6);
        mesh.Put(at, DoubtfulOffset(rng, mesh.Get(at), mesh.size));
        return;
    }
    case 1: {  // the hierarchy offset table: out of the file, or onto another entry
        const int64_t at = MESH_HEADER_BYTES + 4 * surface;
        const int64_t other = mesh.Get(MESH_HEADER_BYTES + 4 * Pick(rng, surfaces));
        mesh.Put(at, rng() % 2 ? other : DoubtfulOffset(rng, mesh.Get(at), mesh.size));
        return;
    }
    case 2: {  // a hierarchy entry's parent, child count or a child: ranges and cycles
        const int64_t entry = MESH_HEADER_BYTES + mesh.Get(MESH_HEADER_BYTES + 4 * surface);
        const int64_t children = mesh.Get(entry + 140);
        const int field = static_cast<int>(rng() % 3);
        const int64_t at = field == 0 ? entry + 136 : field == 1 ? entry + 140 : entry + 144 + 4 * Pick(rng, children);
        mesh.Put(at, field == 1 ? DoubtfulOffset(rng, children, mesh.size)
                                : DoubtfulIndex(rng, mesh.Get(at), surfaces, surface));
        return;
    }
    default:
        break;
    }
    // A surface of one LOD, reached through the file's own chain.
    const int64_t lod = MeshLod(mesh, Pick(rng, mesh.Get(144)));
    if (lod < 0)
        return;
    const int64_t offsetEntry = lod + 4 + 4 * surface;
    const int64_t surf = lod + 4 + mesh.Get(offsetEntry);
    const int choice = static_cast<int>(rng() % 6);
    if (choice == 0) {  // the LOD's next offset or this surface's offset: out of the file, or shared
        const int64_t at = rng() % 2 ? lod : offsetEntry;
        const int64_t other = mesh.Get(lod + 4 + 4 * Pick(rng, surfaces));
        mesh.Put(at, at == offsetEntry && rng() % 2 ? other : DoubtfulOffset(rng, mesh.Get(at), mesh.size));
        return;
    }
    if (!mesh.Has(surf, SURFACE_HEADER_BYTES))
        return;
    const int64_t vertices = mesh.Get(surf + 12), triangles = mesh.Get(surf + 20), refs = mesh.Get(surf + 28);
    if (choice == 1) {  // a header field after the surface type
        const int64_t at = surf + 4 + 4 * (rng() % 9);
        mesh.Put(at, at == surf + 4 ? DoubtfulIndex(rng, mesh.Get(at), surfaces, surface)
                                    : DoubtfulOffset(rng, mesh.Get(at), mesh.size - surf));
    } else if (choice == 2) {  // a bone reference: beyond the skeleton
        const int64_t at = surf + mesh.Get(surf + 32) + 4 * Pick(rng, refs);
        mesh.Put(at, DoubtfulIndex(rng, mesh.Get(at), mesh.Get(140), -1));
    } else if (choice == 3) {  // a triangle's vertex index
        const int64_t at = surf + mesh.Get(surf + 24) + 4 * Pick(rng, 3 * triangles);
        mesh.Put(at, DoubtfulIndex(rng, mesh.Get(at), vertices, 0));
    } else {  // a vertex's weight word: a bone reference index beyond the list, the weight count, the weights
        const int64_t at = surf + mesh.Get(surf + 16) + VERTEX_BYTES * Pick(rng, vertices) + 24;
        uint32_t word = static_cast<uint32_t>(mesh.Get(at));
        const int weight = static_cast<int>(rng() % 4);
        if (rng() % 3 == 0) {
            word ^= (rng() % 4) << 30;
        } else if (rng() % 2) {
            const uint32_t ref = rng() % 2 ? static_cast<uint32_t>(refs) : 31u;
            word = (word & ~(31u << (5 * weight))) | ((ref & 31u) << (5 * weight));
        } else {
            word |= 0x3FFu << 20;  // every stored weight near 1: the last goes far below 0
            if (mesh.Has(at + 4, 3))
                memset(mesh.data + at + 4, 0xFF, 3);
        }
        mesh.Put(at, word);
    }
}

void MutateAnim(const Part &anim, std::minstd_rand &rng) {
    const int64_t bones = anim.Get(84), frames = anim.Get(76);
    const int64_t bone = Pick(rng, bones);
    const int64_t entry = ANIM_HEADER_BYTES + anim.Get(ANIM_HEADER_BYTES + 4 * bone);
    switch (rng() % 5) {
    case 0: {  // version and the header's counts and offsets
        const int64_t at = rng() % 8 == 0 ? 4 : 76 + 4 * (rng() % 6);
        anim.Put(at, DoubtfulOffset(rng, anim.Get(at), anim.size));
        return;
    }
    case 1: {  // the skeleton offset table: out of the file, or onto another bone
        const int64_t at = ANIM_HEADER_BYTES + 4 * bone;
        const int64_t other = anim.Get(ANIM_HEADER_BYTES + 4 * Pick(rng, bones));
        anim.Put(at, rng() % 2 ? other : DoubtfulOffset(rng, anim.Get(at), anim.size));
        return;
    }
    case 2: {  // a bone's parent, child count or a child: ranges and cycles
        const int64_t children = anim.Get(entry + 168);
        const int field = static_cast<int>(rng() % 3);
        const int64_t at = field == 0   ? entry + 68
                           : field == 1 ? entry + 168
                                        : entry + SKELETON_ENTRY_BYTES + 4 * Pick(rng, children);
        anim.Put(at,
                 field == 1 ? DoubtfulOffset(rng, children, anim.size) : DoubtfulIndex(rng, anim.Get(at), bones, bone));
        return;
    }
    case 3: {  // a frame index entry: a pool index beyond the pool
        const int64_t frame = Pick(rng, frames);
        const int64_t at = anim.Get(80) + (frame * bones + bone) * 3;
        if (!anim.Has(at, 3))
            return;
        const int64_t pool = (anim.size - anim.Get(88)) / 14;
        const uint32_t choices[] = {0xFFFFFF, static_cast<uint32_t>(pool), static_cast<uint32_t>(pool - 1), 0x800000,
                                    static_cast<uint32_t>(pool + 1)};
        const uint32_t v = choices[rng() % 5] & 0xFFFFFF;
        anim.data[at] = v & 0xFF;
        anim.data[at + 1] = (v >> 8) & 0xFF;
        anim.data[at + 2] = v >> 16;
        return;
    }
    default: {  // a compressed bone's value: rotations far from unit, translations at the ends
        const int64_t at = anim.Get(88) + 14 * (rng() % 64) + 2 * (rng() % 7);
        if (anim.Has(at, 2)) {
            const uint16_t v = rng() % 2 ? 0 : 0xFFFF;
            memcpy(anim.data + at, &v, 2);
        }
        return;
    }
    }
}

constexpr const char *MESH_NAME = "models/fuzz/mesh.krm";
// The names the animation part is served under: the seeds' own and the
// humanoid animation. Its companion for the map "maps/fuzz" is the same part
// for inputs of odd length, else the built-in one-bone animation, so that a
// mesh's bone numbers meet a skeleton they were not made for.
constexpr const char *ANIM_NAMES[] = {"models/fuzz/anim.kra", "models/players/_humanoid/_humanoid.kra"};
constexpr const char *MAP_ANIM_NAME = "models/players/_humanoid_fuzz/_humanoid_fuzz.kra";
std::string oneBoneAnim;

// Registers the mesh (and through it the animation) and the animation by its own name.
void RegisterBoth() {
    if (RE_RegisterModel(MESH_NAME))
        RE_RegisterModel(MESH_NAME);
    RE_RegisterModel(ANIM_NAMES[0]);
}

// Reads every bolt of the model at the clock's time, with the list's placement.
void ReadBolts(rendererExports_t *e, CKrael2Info_v &list, int index, int time) {
    e->K2API_SetTime(time, 0);
    const float angles[3] = {10, 200, -5}, origin[3] = {1, 2, 3}, scale[3] = {1, 0, 2};
    mdxaBone_t out;
    const int bolts = index < list.size() ? static_cast<int>(list[index].bolts.size()) : 0;
    for (int bolt = -1; bolt <= bolts; bolt++)
        e->K2API_GetBoltMatrix(list, index, bolt, &out, angles, origin, 0, nullptr, scale);
}

// An instance of the mesh, animated, posed and bolted with numbers inside and outside its files.
void Animate(rendererExports_t *e, unsigned seed) {
    CKrael2Info_v list;
    const int index = e->K2API_InitKrael2Model(list, MESH_NAME, 0, 0, 0, 0, 0);
    if (index < 0) {
        e->K2API_CleanKrael2Models(list);
        return;
    }
    CKrael2Info *model = &list[index];
    const auto *anim = static_cast<const mdxaHeader_t *>(model->animModel->animationData);
    const auto *mesh = static_cast<const mdxmHeader_t *>(model->meshModel->meshData);
    const int frames = anim->numFrames, bones = anim->numBones, surfaces = mesh->numSurfaces;
    const int time = 1000;
    e->K2API_SetTime(time, 0);
    e->K2API_SetBoneAnimIndex(model, 0, 0, frames, BONEFLAG_ANIM | BONEFLAG_ANIM_LOOP, 1.0f, time, -1, 0);
    e->K2API_SetBoneAnimIndex(model, bones - 1, frames - 1, 0, BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD, -1.0f, time, 0.5f,
                              0);
    e->K2API_SetBoneAnimIndex(model, bones, 0, frames, BONEFLAG_ANIM, 1.0f, time, -1, 0);
    e->K2API_SetBoneAnimIndex(model, -1, 0, frames, BONEFLAG_ANIM, 1.0f, time, -1, 0);
    const float turn[3] = {30, -45, 90};
    e->K2API_SetBoneAnglesIndex(model, bones / 2, turn, BONEFLAG_ANGLES_LOCAL | BONEFLAG_ANGLES_AFTER, POSITIVE_X,
                                NEGATIVE_Z, POSITIVE_Y, nullptr, 0, time);
    e->K2API_SetBoneAnglesIndex(model, bones - 1, turn, BONEFLAG_ANGLES_ABSOLUTE, POSITIVE_Z, POSITIVE_Y, NEGATIVE_X,
                                nullptr, 100, time);
    e->K2API_SetBoneAnglesIndex(model, bones + 3, turn, BONEFLAG_ANGLES_LOCAL, POSITIVE_X, POSITIVE_Y, POSITIVE_Z,
                                nullptr, 0, time);
    // Bolts on bones by name, on surfaces by name and number, and on numbers
    // past the end. A bone's name begins its skeleton entry (read as bytes,
    // not through the entry's record); an animation of no bones loads too.
    for (int bone : {0, bones - 1}) {
        if (bone < 0)
            continue;
        int offset;
        memcpy(&offset, reinterpret_cast<const char *>(anim + 1) + 4 * bone, 4);
        e->K2API_AddBolt(model, reinterpret_cast<const char *>(anim + 1) + offset);
    }
    for (int surface = 0; surface < surfaces && surface < 4; surface++) {
        e->K2API_AddBolt(model, e->K2API_GetSurfaceName(model, surface));
        e->K2API_AddBoltSurfNum(model, surface);
    }
    e->K2API_AddBoltSurfNum(model, surfaces);
    e->K2API_AddBoltSurfNum(model, -1);
    for (int surface : {-1, 0, surfaces - 1, surfaces})
        e->K2API_GetParentSurface(model, surface);
    for (int t : {time, time + 75, time + 1333, time + 60000})
        ReadBolts(e, list, index, t);
    // A blend from what plays now, read half way through.
    e->K2API_SetTime(time + 2000, 0);
    e->K2API_SetBoneAnimIndex(model, 0, frames - 1, frames, BONEFLAG_ANIM | BONEFLAG_ANIM_BLEND, 2.0f, time + 2000, -1,
                              150);
    ReadBolts(e, list, index, time + 2075);
    // The per-map animation, when the mesh uses the humanoid one; then back.
    if (e->K2API_SetAnimIndex(model, 1)) {
        ReadBolts(e, list, index, time + 3000);
        e->K2API_SetBoneAnimIndex(model, 0, 0, frames, BONEFLAG_ANIM | BONEFLAG_ANIM_LOOP, 1.0f, time + 3000, -1, 0);
        e->K2API_SetBoneAnimIndex(model, bones - 1, 0, frames, BONEFLAG_ANIM, 1.0f, time + 3000, -1, 0);
        ReadBolts(e, list, index, time + 3100);
        e->K2API_SetAnimIndex(model, 0);
    }
    CKrael2Info_v copy;
    if (e->K2API_CopyKrael2Instance(list, copy, 0))
        ReadBolts(e, copy, index, time + 4000);
    e->K2API_CopyKrael2Instance(list, list, 0);
    for (int bolt : {0, 0, 1, -1, 1000})
        e->K2API_RemoveBolt(&list[index], bolt);
    ReadBolts(e, list, index, time + 5000);
    K2Drive(e, list, seed);
    e->K2API_CleanKrael2Models(copy);
    e->K2API_CleanKrael2Models(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    int gtestArgc = 2;
    char program[] = "fuzz_krael", filter[] = "--gtest_filter=FuzzRendererSetup.Start";
    char *gtestArgv[] = {program, filter, nullptr};
    ::testing::InitGoogleTest(&gtestArgc, gtestArgv);
    const int failed = RUN_ALL_TESTS();
    fuzzRenderer = new FuzzRendererSetup;
    fuzzRenderer->Adopt(fuzzExports);
    // The client's copy of the export table, through which the registry is reached.
    if (fuzzExports)
        re = *fuzzExports;
    Cvar_Set("mapname", "maps/fuzz");
    K2Drive_Start();
    void *image = nullptr;
    bool cached = false;
    if (RE_RegisterModels_GetDiskFile("*default.kra", &image, &cached) && image) {
        oneBoneAnim.assign(static_cast<const char *>(image), DEFAULT_KRA_SIZE);
        Z_Free(image);
    }
    return failed;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size < 4 + MESH_HEADER_BYTES || rng() % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    uint32_t meshBytes;
    memcpy(&meshBytes, data, 4);
    if (meshBytes > size - 4)
        return LLVMFuzzerMutate(data, size, maxSize);
    const Part mesh{data + 4, meshBytes};
    const Part anim{data + 4 + meshBytes, static_cast<int64_t>(size - 4 - meshBytes)};
    // A few fields at once now and then: one refusal must not hide the next check.
    const int rounds = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 3) : 1;
    for (int i = 0; i < rounds; i++) {
        if (anim.size >= ANIM_HEADER_BYTES && (mesh.size < MESH_HEADER_BYTES || rng() % 2))
            MutateAnim(anim, rng);
        else if (mesh.size >= MESH_HEADER_BYTES)
            MutateMesh(mesh, rng);
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 4 || size > (1 << 20) || !fuzzRenderer)
        return 0;
    uint32_t meshBytes;
    memcpy(&meshBytes, data, 4);
    if (meshBytes > size - 4)
        meshBytes = static_cast<uint32_t>(size - 4);
    const char *bytes = reinterpret_cast<const char *>(data);
    TrMemSetFile(MESH_NAME, std::string(bytes + 4, meshBytes));
    const std::string anim(bytes + 4 + meshBytes, size - 4 - meshBytes);
    for (const char *name : ANIM_NAMES)
        TrMemSetFile(name, anim);
    TrMemSetFile(MAP_ANIM_NAME, size % 2 ? anim : oneBoneAnim);
    // The registry's level memory grows with every input: start a new level now and then.
    static int runs;
    if (++runs % 256 == 0) {
        fuzzRenderer->Exports()->Shutdown(0, 0);
        Hunk_ClearToMark();
        fuzzRenderer->Start();
        re = *fuzzRenderer->Exports();
    }
    K2_ResetRegistry();
    Fuzz_Run([&] {
        RE_RegisterModels_DeleteAll();
        R_ModelInit();
        RegisterBoth();
    });
    // The next level finds both files in the model file cache, already swapped (or refused).
    Fuzz_Run([&] {
        R_ModelInit();
        RegisterBoth();
        Animate(fuzzRenderer->Exports(), static_cast<unsigned>(size));
    });
    return 0;
}
