// Skinning into the batch: a 3,000-vertex mesh (four surfaces of 750), every vertex on four of 70 bones, drawn 20
// times a frame after one skeleton build, through the back end's skeletal surface handler. Beside it a plain Eigen
// loop skins the same vertices on the same bone matrices. Skinned vertices per second.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cstring>
#include <vector>

#include "bench/skeletal/k2_bench.h"
#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"

namespace {

// Compares the engine's skinning with an Eigen loop over identical input. MakeSurface packs each
// surface into one byte block, and Fixture joins four of them to a one-frame skeleton. Both
// benchmarks call K2_TransformKraelBones before they read the bone cache. The engine path repeats
// that call in every timed iteration and writes to the global tess; the Eigen path makes it once,
// unpacks bones and weights beforehand and times the arithmetic alone.
constexpr int BONES = 70;
constexpr int SURFACES = 4;
constexpr int VERTS = 750;  // per surface: 3,000 in all
constexpr int TRIANGLES = 1400;
constexpr int DRAWS = 20;  // per frame
// Vertices name bones by 5-bit indices into the surface's reference list, so 32 is the most a
// surface can hold.
constexpr int REFS = 32;

// One loaded surface: header, vertices with their texture coordinates, triangles, bone references.
std::vector<byte> MakeSurface(int s) {
    const int ofsVerts = sizeof(mdxmSurface_t);
    // The extra 8 bytes a vertex are two floats of texture coordinates. They follow the whole
    // vertex array instead of being interleaved with it.
    const int ofsTriangles = ofsVerts + VERTS * (sizeof(mdxmVertex_t) + 8);
    const int ofsRefs = ofsTriangles + TRIANGLES * 12;
    std::vector<byte> bytes(ofsRefs + REFS * 4, 0);
    auto *surf = reinterpret_cast<mdxmSurface_t *>(bytes.data());
    surf->ident = SF_KRAEL;
    surf->thisSurfaceIndex = s;
    surf->numVerts = VERTS;
    surf->ofsVerts = ofsVerts;
    surf->numTriangles = TRIANGLES;
    surf->ofsTriangles = ofsTriangles;
    surf->numBoneReferences = REFS;
    surf->ofsBoneReferences = ofsRefs;
    surf->ofsEnd = static_cast<int>(bytes.size());
    auto *verts = reinterpret_cast<mdxmVertex_t *>(bytes.data() + ofsVerts);
    auto *st = reinterpret_cast<float *>(verts + VERTS);
    const int weights[3] = {409, 307, 205};  // 0.4, 0.3, 0.2 in 1/1023; the last takes the rest
    for (int v = 0; v < VERTS; v++) {
        mdxmVertex_t &vert = verts[v];
        // The three coordinates repeat with periods 17, 23 and 31, which spreads the points
        // without random numbers.
        vert.vertCoords[0] = static_cast<float>(v % 17);
        vert.vertCoords[1] = static_cast<float>(v % 23) * 0.5f;
        vert.vertCoords[2] = static_cast<float>(v % 31) * 2;
        vert.normal[2] = 1;
        // Layout of the word: bits 0 to 19 hold four 5-bit bone indices, bits 20 to 25 the top two
        // bits of three weights, and bits 30 and 31 are set.
        unsigned packed = 3u << 30;
        for (int i = 0; i < 4; i++)
            packed |= static_cast<unsigned>((v * 7 + i * 5) % REFS) << (5 * i);
        for (int i = 0; i < 3; i++) {
            // Bits 8 and 9 of weight i land at bit 20 + 2 * i, and the low byte goes to
            // BoneWeightings. For 409 (0x199) that is 1 at bit 20 and 0x99 in the byte.
            packed |= static_cast<unsigned>(weights[i] & 0x300) << (12 + 2 * i);
            vert.BoneWeightings[i] = static_cast<uint8_t>(weights[i] & 0xFF);
        }
        vert.uiNmWeightsAndBoneIndexes = packed;
        st[2 * v] = v / static_cast<float>(VERTS);
        st[2 * v + 1] = 0.5f;
    }
    auto *tris = reinterpret_cast<int *>(bytes.data() + ofsTriangles);
    // 37 shares no factor with 750, so the first 750 entries visit every vertex once, in scattered
    // order, and a triangle's three corners differ.
    for (int t = 0; t < TRIANGLES * 3; t++)
        tris[t] = (t * 37) % VERTS;
    auto *refs = reinterpret_cast<int *>(bytes.data() + ofsRefs);
    // Steps of two stay distinct modulo 70 over 32 entries, and each surface starts 13 bones
    // further on. Surface 3 starts at bone 39, and its entry 16 wraps to 71 % 70 = 1.
    for (int r = 0; r < REFS; r++)
        refs[r] = (s * 13 + r * 2) % BONES;
    return bytes;
}

// Owns everything the model points at: animHeader points into anim's bytes, so anim has to outlive
// the model's use. The destructor body releases the bone cache before any member is destroyed.
// With a single frame, the entry passed to the half-turn function is the bone number.
struct Fixture {
    // A 70-bone animation of one frame, no base pose moves.
    k2BenchAnim_t anim = K2Bench_MakeAnim(BONES, 1, 0, 0, [](int b) { return 0.02f * (b % 11); });
    std::vector<std::vector<byte>> surfaces;
    CKrael2Info model;
    Fixture() {
        K2Bench_UseZoneAllocator();
        model.slotIndex = 0;
        model.animHeader = anim.Header();
        for (int s = 0; s < SURFACES; s++)
            surfaces.push_back(MakeSurface(s));
    }
    ~Fixture() { RemoveBoneCache(model.boneCache); }
    mdxmSurface_t *Surface(int s) { return reinterpret_cast<mdxmSurface_t *>(surfaces[s].data()); }
};

void BM_SkinIntoTheBatch(benchmark::State &state) {
    Fixture f;
    int time = 0;
    for (auto _ : state) {
        // Timed along with the drawing, though the item count covers vertices only: 20 * 4 * 750 =
        // 60,000 an iteration.
        K2_TransformKraelBones(f.model.boneOverrides, k2BenchIdentity, f.model, time++, false);
        for (int d = 0; d < DRAWS; d++) {
            for (int s = 0; s < SURFACES; s++) {
                tess.numVertexes = tess.numIndexes = 0;  // one surface a batch: nothing is flushed to GL
                CRenderableSurface rs;
                rs.boneCache = f.model.boneCache;
                rs.surfaceData = f.Surface(s);
                RB_SurfaceKrael(&rs);
                benchmark::DoNotOptimize(tess.xyz[VERTS - 1][0]);
            }
        }
    }
    // tess is global, so the batch is left empty for whatever runs next.
    tess.numVertexes = tess.numIndexes = 0;
    state.SetItemsProcessed(state.iterations() * DRAWS * SURFACES * VERTS);
}
BENCHMARK(BM_SkinIntoTheBatch)->Unit(benchmark::kMicrosecond);

// The same vertices on the same bone matrices, skinned by Eigen into plain arrays.
using Affine = Eigen::Transform<float, 3, Eigen::Affine, Eigen::RowMajor>;

void BM_EigenSkinning(benchmark::State &state) {
    Fixture f;
    K2_TransformKraelBones(f.model.boneOverrides, k2BenchIdentity, f.model, 0, false);
    std::vector<Affine> bones(BONES);
    for (int b = 0; b < BONES; b++) {
        const mdxaBone_t &m = K2_EvalRender(b, f.model.boneCache);
        // The engine's matrix has three rows; the identity supplies the fourth, 0 0 0 1.
        bones[b] = Affine::Identity();
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 4; col++)
                bones[b].matrix()(row, col) = m.matrix[row][col];
    }
    struct Vertex {
        Eigen::Vector3f position, normal;
        int bone[4];
        float weight[4];
    };
    std::vector<std::vector<Vertex>> meshes(SURFACES);
    for (int s = 0; s < SURFACES; s++) {
        mdxmSurface_t *surf = f.Surface(s);
        const auto *verts = MDXM_SurfaceArray<const mdxmVertex_t>(surf, surf->ofsVerts);
        const int *refs = MDXM_SurfaceArray<const int>(surf, surf->ofsBoneReferences);
        for (int v = 0; v < VERTS; v++) {
            Vertex out;
            out.position = Eigen::Vector3f(verts[v].vertCoords[0], verts[v].vertCoords[1], verts[v].vertCoords[2]);
            out.normal = Eigen::Vector3f(verts[v].normal[0], verts[v].normal[1], verts[v].normal[2]);
            float rest = 1;
            for (int i = 0; i < 4; i++) {
                // Resolves the surface's own index to a skeleton bone here, so the timed loop
                // skips that lookup.
                out.bone[i] = refs[(verts[v].uiNmWeightsAndBoneIndexes >> (5 * i)) & 31];
                // Rejoins the ten bits: (0x100 | 0x99) / 1023 gives 0.4 for the first weight. The
                // fourth is not stored; it takes what is left of 1, here 102 / 1023, or about 0.1.
                out.weight[i] = i < 3 ? (((verts[v].uiNmWeightsAndBoneIndexes >> (12 + 2 * i)) & 0x300) |
                                         verts[v].BoneWeightings[i]) /
                                            1023.0f
                                      : rest;
                rest -= out.weight[i];
            }
            meshes[s].push_back(out);
        }
    }
    std::vector<Eigen::Vector3f> positions(VERTS), normals(VERTS);
    for (auto _ : state) {
        for (int d = 0; d < DRAWS; d++) {
            for (int s = 0; s < SURFACES; s++) {
                for (int v = 0; v < VERTS; v++) {
                    const Vertex &in = meshes[s][v];
                    Eigen::Vector3f p = Eigen::Vector3f::Zero();
                    for (int i = 0; i < 4; i++)
                        p += in.weight[i] * (bones[in.bone[i]] * in.position);
                    positions[v] = p;
                    // The normal follows the first bone alone, without its translation, and is not
                    // normalised again; only positions blend all four bones.
                    normals[v] = bones[in.bone[0]].linear() * in.normal;
                }
                benchmark::DoNotOptimize(positions.data());
                benchmark::DoNotOptimize(normals.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * DRAWS * SURFACES * VERTS);
}
BENCHMARK(BM_EigenSkinning)->Unit(benchmark::kMicrosecond);

}  // namespace
