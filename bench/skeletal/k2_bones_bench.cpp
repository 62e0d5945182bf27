// One evaluation of a 70-bone skeleton with blends: every bone plays its own
// looping animation between two frames and blends from a replaced one, so each
// bone decodes four frames, interpolates, blends, chains to its parent and is
// unsquashed. Cold builds a new bone cache each time, warm reuses it. Beside
// them an Eigen loop does the same decodes and matrix products on the same
// frames, as the yardstick of the arithmetic alone. Microseconds per skeleton.
// Then a collision test split in two: posing (the skeleton and the skinned
// positions of a 3000-vertex mesh) and tracing a ray or a beam through it.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cstring>
#include <vector>

#include "bench/skeletal/k2_bench.h"
#include "client/client.h"
#include "collision/cm_trace.h"
#include "renderer/tr_local.h"
#include "server/g_public.h"
#include "skeletal/K2_local.h"

namespace {

constexpr int BONES = 70;
constexpr int FRAMES = 8;

// A tree of 70 bones, each parent two bones up, with room for two children,
// frames of small turns and moves.
k2BenchAnim_t MakeAnim() {
    return K2Bench_MakeAnim(BONES, FRAMES, 2, 5, [](int e) { return 0.05f * (e % 13) / 2; });
}

// Every bone animated from 0 to 8 at speed 0.5 and blending over 400 ms
// from where an animation of frames 2 to 6 was.
std::vector<boneInfo_t> MakeOverrides() {
    std::vector<boneInfo_t> overrides(BONES);
    for (int b = 0; b < BONES; b++) {
        boneInfo_t &o = overrides[b];
        memset(&o, 0, sizeof(o));
        o.boneIndex = b;
        o.flags = BONEFLAG_ANIM_LOOP | BONEFLAG_ANIM_BLEND;
        o.startFrame = 0;
        o.endFrame = FRAMES;
        o.animSpeed = 0.5f;
        o.blendFrame = 3.25f;
        o.blendNextFrame = 4;
        o.blendTime = 400;
        o.blendStart = 0;
    }
    return overrides;
}

struct Fixture {
    k2BenchAnim_t anim = MakeAnim();
    CKrael2Info model;
    Fixture() {
        K2Bench_UseZoneAllocator();
        model.slotIndex = 0;
        model.animHeader = anim.Header();
        model.boneOverrides = MakeOverrides();
    }
    ~Fixture() { RemoveBoneCache(model.boneCache); }
    float EvaluateAll(int time) {
        K2_TransformKraelBones(model.boneOverrides, k2BenchIdentity, model, time, false);
        float sum = 0;
        for (int b = 0; b < BONES; b++)
            sum += EvalBoneCache(b, model.boneCache).matrix[0][3];
        return sum;
    }
};

void BM_SkeletonCold(benchmark::State &state) {
    Fixture f;
    int time = 100;
    for (auto _ : state) {
        RemoveBoneCache(f.model.boneCache);
        f.model.boneCache = nullptr;
        benchmark::DoNotOptimize(f.EvaluateAll(time));
        time = time % 300 + 1;
    }
    state.SetItemsProcessed(state.iterations() * BONES);
}
BENCHMARK(BM_SkeletonCold)->Unit(benchmark::kMicrosecond);

void BM_SkeletonWarm(benchmark::State &state) {
    Fixture f;
    int time = 100;
    f.EvaluateAll(time);
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.EvaluateAll(time));
        time = time % 300 + 1;
    }
    state.SetItemsProcessed(state.iterations() * BONES);
}
BENCHMARK(BM_SkeletonWarm)->Unit(benchmark::kMicrosecond);

// The same arithmetic in Eigen: four quaternion decodes per bone, the frame
// and blend interpolations, the parent product and the unsquash's two
// products with its row normalisation.
using Affine = Eigen::Transform<float, 3, Eigen::Affine, Eigen::RowMajor>;

Affine Decode(const unsigned short *c) {
    const Eigen::Quaternionf q(c[0] / 16383.0f - 2, c[1] / 16383.0f - 2, c[2] / 16383.0f - 2, c[3] / 16383.0f - 2);
    Affine m = Affine::Identity();
    m.linear() = q.toRotationMatrix();
    m.translation() = Eigen::Vector3f(c[4] / 64.0f - 512, c[5] / 64.0f - 512, c[6] / 64.0f - 512);
    return m;
}

void BM_EigenReference(benchmark::State &state) {
    k2BenchAnim_t anim = MakeAnim();
    const mdxaHeader_t *h = anim.Header();
    const byte *base = anim.bytes.data();
    auto pool = [&](int frame, int bone) {
        const byte *e = base + h->ofsFrames + 3 * (frame * BONES + bone);
        return reinterpret_cast<const unsigned short *>(base + h->ofsCompBonePool +
                                                        (e[0] | e[1] << 8 | e[2] << 16) * MDXA_COMP_BONE_SIZE);
    };
    std::vector<Affine> bones(BONES), basePose(BONES), inverse(BONES);
    for (int b = 0; b < BONES; b++) {
        basePose[b] = Affine::Identity();
        basePose[b].translation().setConstant(static_cast<float>(b % 5));
        inverse[b] = basePose[b].inverse();
    }
    float lerp = 0.3f, blend = 0.6f;
    for (auto _ : state) {
        for (int b = 0; b < BONES; b++) {
            Affine m, old;
            m.matrix() = lerp * Decode(pool(5, b)).matrix() + (1 - lerp) * Decode(pool(4, b)).matrix();
            old.matrix() = 0.25f * Decode(pool(4, b)).matrix() + 0.75f * Decode(pool(3, b)).matrix();
            m.matrix() = blend * m.matrix() + (1 - blend) * old.matrix();
            Affine x = (b ? bones[(b - 1) / 2] : Affine::Identity()) * m * basePose[b];
            x.linear().rowwise().normalize();
            bones[b] = x * inverse[b];
        }
        benchmark::DoNotOptimize(bones.data());
        lerp = lerp > 0.9f ? 0.1f : lerp + 0.01f;
    }
    state.SetItemsProcessed(state.iterations() * BONES);
}
BENCHMARK(BM_EigenReference)->Unit(benchmark::kMicrosecond);

// --- Collision: posing and tracing -------------------------------------------------------
// A mesh of three surfaces of 1000 vertices (25 x 40 grids in the planes
// z = 0, 10 and 20), each vertex on four of the 70 bones, 1872 triangles a
// surface: posing writes the skinned positions of all three into the
// transform space, tracing walks them with a vertical point ray or a beam of
// radius 0.8 through the middle of the grids.
constexpr int SURFACES = 3, COLS = 25, ROWS = 40, GRID_VERTS = COLS * ROWS;
constexpr int GRID_TRIS = (COLS - 1) * (ROWS - 1) * 2, REFS = 32;

struct MeshImage {
    std::vector<byte> bytes;
    model_t model{};
    mdxmHeader_t *Header() { return reinterpret_cast<mdxmHeader_t *>(bytes.data()); }
};

MeshImage MakeMesh() {
    const int hierarchyEntry = 144 + 4 * (SURFACES - 1);  // room for the root's children
    const int hierarchy = sizeof(mdxmHeader_t) + 4 * SURFACES;
    const int lod = hierarchy + SURFACES * hierarchyEntry;
    const int surfSize = 40 + 4 * REFS + 12 * GRID_TRIS + 40 * GRID_VERTS;
    const int surfStart = lod + 4 + 4 * SURFACES;
    const int end = surfStart + SURFACES * surfSize;
    MeshImage m;
    m.bytes.assign(end, 0);
    mdxmHeader_t *h = m.Header();
    memcpy(&h->ident, "2RKM", 4);
    h->version = MDXM_VERSION;
    h->numBones = BONES;
    h->numLODs = 1;
    h->ofsLODs = lod;
    h->numSurfaces = SURFACES;
    h->ofsSurfHierarchy = hierarchy;
    h->ofsEnd = end;
    for (int s = 0; s < SURFACES; s++) {
        MDXM_HierarchyOffsets(h)[s] = hierarchy + s * hierarchyEntry - static_cast<int>(sizeof(mdxmHeader_t));
        mdxmSurfHierarchy_t *e = MDXM_Hierarchy(h, s);
        snprintf(e->name, sizeof(e->name), "grid%d", s);
        e->parentIndex = s ? 0 : -1;
        e->numChildren = s ? 0 : SURFACES - 1;
    }
    for (int c = 1; c < SURFACES; c++)
        MDXM_Hierarchy(h, 0)->childIndexes[c - 1] = c;
    int *lodWords = reinterpret_cast<int *>(m.bytes.data() + lod);
    lodWords[0] = end - lod;
    for (int s = 0; s < SURFACES; s++) {
        const int at = surfStart + s * surfSize;
        lodWords[1 + s] = at - (lod + 4);
        auto *surf = reinterpret_cast<mdxmSurface_t *>(m.bytes.data() + at);
        surf->ident = SF_KRAEL;
        surf->thisSurfaceIndex = s;
        surf->numVerts = GRID_VERTS;
        surf->numTriangles = GRID_TRIS;
        surf->numBoneReferences = REFS;
        surf->ofsBoneReferences = 40;
        surf->ofsTriangles = 40 + 4 * REFS;
        surf->ofsVerts = surf->ofsTriangles + 12 * GRID_TRIS;
        surf->ofsEnd = surfSize;
        int *refs = MDXM_SurfaceArray<int>(surf, surf->ofsBoneReferences);
        for (int r = 0; r < REFS; r++)
            refs[r] = (s * 19 + r) % BONES;
        auto *tris = MDXM_SurfaceArray<mdxmTriangle_t>(surf, surf->ofsTriangles);
        int t = 0;
        for (int y = 0; y + 1 < ROWS; y++) {
            for (int x = 0; x + 1 < COLS; x++) {
                const int v = y * COLS + x;
                tris[t++] = {{v, v + 1, v + COLS}};
                tris[t++] = {{v + 1, v + COLS + 1, v + COLS}};
            }
        }
        auto *verts = MDXM_SurfaceArray<mdxmVertex_t>(surf, surf->ofsVerts);
        for (int v = 0; v < GRID_VERTS; v++) {
            mdxmVertex_t &vert = verts[v];
            vert.normal[2] = 1;
            vert.vertCoords[0] = static_cast<float>(2 * (v % COLS));
            vert.vertCoords[1] = static_cast<float>(2 * (v / COLS));
            vert.vertCoords[2] = static_cast<float>(10 * s);
            // Four bones, weights 0.4, 0.3, 0.2 and the rest.
            const int weights[3] = {409, 307, 205};
            unsigned packed = 3u << 30;
            for (int w = 0; w < 4; w++)
                packed |= static_cast<unsigned>((v + 7 * w) % REFS) << (5 * w);
            for (int w = 0; w < 3; w++) {
                packed |= static_cast<unsigned>((weights[w] >> 8) & 3) << (20 + 2 * w);
                vert.BoneWeightings[w] = static_cast<byte>(weights[w] & 0xFF);
            }
            vert.uiNmWeightsAndBoneIndexes = packed;
        }
    }
    m.model.type = MOD_KRAEL_MESH;
    m.model.meshData = h;
    m.model.numLods = 1;
    return m;
}

struct CollisionFixture {
    Fixture bones;
    MeshImage mesh = MakeMesh();
    std::vector<char> space = std::vector<char>(K2_MINIHEAP_SIZE);
    CMiniHeap heap{space.data(), space.data(), K2_MINIHEAP_SIZE};
    CKrael2Info_v list;
    const float scale[3] = {1, 1, 1};
    CollisionFixture() {
        re.TheKrael2InfoArray = TheKrael2InfoArray;
        CKrael2Info &model = bones.model;
        model.meshModel = &mesh.model;
        model.valid = true;
        model.rootSurface = 0;
        model.modelBoltLink = -1;
        list.push_back(CKrael2Info());
        Pose(100);
    }
    ~CollisionFixture() {
        list[0].boneCache = nullptr;  // the bone fixture's, released with it
        TheKrael2InfoArray().Delete(list.handle);
    }
    void Pose(int time) {
        bones.EvaluateAll(time);
        CKrael2Info &m = list[0];
        m.slotIndex = 0;
        m.valid = true;
        m.meshModel = &mesh.model;
        m.animHeader = bones.model.animHeader;
        m.boneCache = bones.model.boneCache;
        m.modelBoltLink = -1;
        heap.current = heap.base;
        K2_TransformModel(list, time, scale, &heap, 0, false, nullptr);
    }
    int Trace(float radius) {
        CCollisionRecord records[MAX_COLLISION_RECORDS];
        for (CCollisionRecord &r : records) {
            r.distance = COLLISION_EMPTY_DISTANCE;
            r.entityNumber = -1;
        }
        const float start[3] = {24, 39, 100}, end[3] = {24.5f, 39.5f, -100};
        K2_TraceModels(list, start, end, records, 1, K2_TRACE_ALL, 0, radius, 0, 0, 0, 0, nullptr, false);
        int hits = 0;
        for (const CCollisionRecord &r : records)
            hits += r.entityNumber != -1;
        return hits;
    }
};

// Posing: the 70-bone skeleton built and every surface skinned into the space.
void BM_CollisionPose(benchmark::State &state) {
    CollisionFixture f;
    int time = 100;
    for (auto _ : state) {
        f.Pose(time);
        benchmark::DoNotOptimize(f.list[0].transformedVerts);
        time = time % 300 + 1;
    }
    state.SetItemsProcessed(state.iterations() * SURFACES * GRID_VERTS);
}
BENCHMARK(BM_CollisionPose)->Unit(benchmark::kMicrosecond);

// Tracing the posed surfaces: a point ray, then a beam.
void BM_CollisionTraceRay(benchmark::State &state) {
    CollisionFixture f;
    int hits = 0;
    for (auto _ : state)
        hits = f.Trace(0);
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * SURFACES * GRID_TRIS);
}
BENCHMARK(BM_CollisionTraceRay)->Unit(benchmark::kMicrosecond);

void BM_CollisionTraceBeam(benchmark::State &state) {
    CollisionFixture f;
    int hits = 0;
    for (auto _ : state)
        hits = f.Trace(0.8f);
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * SURFACES * GRID_TRIS);
}
BENCHMARK(BM_CollisionTraceBeam)->Unit(benchmark::kMicrosecond);

}  // namespace
