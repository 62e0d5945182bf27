// Ray and beam collision on posed skeletal models: posing with weights and
// scale, hits against an independent ray-triangle computation, modes, the
// record limit, overrides and flags, and the transform space running out.
// Fixture: small meshes of the tests' writer on a one- or two-bone skeleton.
#include <algorithm>
#include <cmath>
#include <vector>

#include "collision/cm_trace.h"
#include "server/g_public.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

struct D3 {
    double x, y, z;
};
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Crs(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dt(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Moller-Trumbore: the ray parameter and the barycentric weights of B and C.
bool RayTriangle(D3 o, D3 d, D3 A, D3 B, D3 C, double &t, double &u, double &v) {
    const D3 e1 = Sub(B, A), e2 = Sub(C, A);
    const D3 p = Crs(d, e2);
    const double det = Dt(e1, p);
    if (std::fabs(det) < 1e-12)
        return false;
    const D3 s = Sub(o, A);
    u = Dt(s, p) / det;
    const D3 q = Crs(s, e1);
    v = Dt(d, q) / det;
    t = Dt(e2, q) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= 1;
}

class K2TraceTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        heap.base = space.data();
        heap.current = heap.base;
        heap.size = static_cast<int>(space.size());
        ClearRecords();
    }
    void ClearRecords() {
        for (CCollisionRecord &r : records) {
            r = CCollisionRecord{};
            r.distance = COLLISION_EMPTY_DISTANCE;
            r.entityNumber = -1;
        }
    }
    void Load(const K2MeshDesc &mesh, const K2AnimDesc &anim) {
        K2SetFile("models/t.kra", K2Kra(anim));
        K2SetFile("models/t.krm", K2Krm(mesh));
        ASSERT_GE(re->K2API_InitKrael2Model(list, "models/t.krm", list.size(), 0, 0, 0, 0), 0);
    }
    void Detect(const float *start, const float *end, EK2_Collision mode = K2_TRACE_ALL, float radius = 0,
                const float *angles = kNone, const float *origin = kNone, const float *scale = kOne) {
        re->K2API_CollisionDetect(records, list, angles, origin, 0, 7, start, end, scale, &heap, mode, 0, radius);
    }
    int Hits() const {
        return static_cast<int>(std::count_if(std::begin(records), std::end(records),
                                              [](const CCollisionRecord &r) { return r.entityNumber != -1; }));
    }

    static constexpr float kNone[3] = {0, 0, 0};
    static constexpr float kOne[3] = {1, 1, 1};
    std::vector<char> space = std::vector<char>(K2_MINIHEAP_SIZE);
    CMiniHeap heap{};
    CCollisionRecord records[MAX_COLLISION_RECORDS];
    CKrael2Info_v list;
};

// A square of two triangles in the model's plane x = 0, corners (0, -8, 0)
// to (0, 8, 16); the skeleton's root quarter turn lays it in the entity's
// plane y = 0 running from x = -8 to 8.
K2SurfaceDesc Square(const std::string &name, float x, int parent = -1, unsigned flags = 0) {
    K2SurfaceDesc s;
    s.name = name;
    s.parent = parent;
    s.flags = flags;
    s.verts.resize(4);
    const float corners[4][3] = {{x, -8, 0}, {x, 8, 0}, {x, 8, 16}, {x, -8, 16}};
    for (int v = 0; v < 4; v++)
        std::copy(corners[v], corners[v] + 3, s.verts[v].pos);
    s.tris = {0, 1, 2, 0, 2, 3};
    return s;
}

K2MeshDesc SquareMesh() {
    K2MeshDesc mesh;
    mesh.anim = "models/t";
    mesh.surfaces = {Square("front", 0)};
    return mesh;
}

TEST_F(K2TraceTest, PointRayHitsMatchAnIndependentRayTriangleComputation) {
    Load(SquareMesh(), K2OneBoneAnim(1));
    const float angles[3] = {0, 90, 0};
    const float origin[3] = {100, 50, 10};
    const float scale[3] = {2, 2, 2};
    // Model point p lands at the world point: quarter turn (root), scale,
    // quarter turn (yaw 90), origin; two quarter turns are a half turn.
    auto world = [&](const float *p) { return D3{-2.0 * p[0] + 100, -2.0 * p[1] + 50, 2.0 * p[2] + 10}; };
    const K2SurfaceDesc sq = Square("front", 0);
    struct Ray {
        float start[3], end[3];
    };
    const Ray rays[] = {
        // The square lies in the plane x = 100, y 34 to 66, z 10 to 42.
        {{80, 40, 20}, {120, 60, 30}},     // slanted through the middle
        {{90, 35, 12}, {110, 35.5f, 11}},  // near a corner
        {{130, 50, 40}, {90, 45, 15}},     // from the other side
    };
    for (const Ray &ray : rays) {
        SCOPED_TRACE(ray.start[0]);
        ClearRecords();
        Detect(ray.start, ray.end, K2_TRACE_ALL, 0, angles, origin, scale);
        const D3 o{ray.start[0], ray.start[1], ray.start[2]};
        const D3 d = Sub(D3{ray.end[0], ray.end[1], ray.end[2]}, o);
        int expected = 0;
        for (int t = 0; t < 2; t++) {
            const D3 A = world(sq.verts[sq.tris[3 * t]].pos), B = world(sq.verts[sq.tris[3 * t + 1]].pos),
                     C = world(sq.verts[sq.tris[3 * t + 2]].pos);
            double s, u, v;
            if (!RayTriangle(o, d, A, B, C, s, u, v))
                continue;
            expected++;
            const CCollisionRecord &r = records[0];
            EXPECT_EQ(r.entityNumber, 7);
            EXPECT_EQ(r.triangleIndex, t);
            EXPECT_EQ(r.surfaceIndex, 0);
            EXPECT_EQ(r.modelIndex, 0);
            EXPECT_NEAR(r.distance, s * std::sqrt(Dt(d, d)), 1e-3);
            EXPECT_NEAR(r.position[0], o.x + s * d.x, 1e-3);
            EXPECT_NEAR(r.position[1], o.y + s * d.y, 1e-3);
            EXPECT_NEAR(r.position[2], o.z + s * d.z, 1e-3);
            D3 n = Crs(Sub(B, A), Sub(C, A));
            const double len = std::sqrt(Dt(n, n));
            EXPECT_NEAR(r.normal[0], n.x / len, 1e-5);
            EXPECT_NEAR(r.normal[1], n.y / len, 1e-5);
            EXPECT_NEAR(r.normal[2], n.z / len, 1e-5);
            EXPECT_EQ(r.flags, Dt(n, d) > 0 ? 1 : 0);
            EXPECT_NEAR(r.hitWeight0, 1 - u - v, 1e-4);
            EXPECT_NEAR(r.hitWeight1, u, 1e-4);
            EXPECT_EQ(r.reserved1, 0);
            EXPECT_EQ(r.reserved2, 0);
        }
        EXPECT_EQ(expected, 1) << "each ray crosses the square once";
        EXPECT_EQ(Hits(), 1);
        EXPECT_EQ(heap.current, heap.base) << "the space is reset after the query";
    }
}

TEST_F(K2TraceTest, WeightsBlendBonesAndAZeroScaleIsOne) {
    // Two root bones; the second's frame lifts it by 8. A vertex at 0.25 on
    // the first and 0.75 on the second rises by 6.
    K2AnimDesc anim;
    anim.bones = {{"a", -1, {0, 0, 0}}, {"b", -1, {0, 0, 0}}};
    K2Pose lift;
    lift.t[2] = 8;
    anim.frames = {{K2Pose{}, lift}};
    K2MeshDesc mesh = SquareMesh();
    mesh.numBones = 2;
    mesh.surfaces[0].boneRefs = {0, 1};
    for (K2VertexDesc &v : mesh.surfaces[0].verts)
        v.weights = {{0, 0.25f}, {1, 0.75f}};
    Load(mesh, anim);
    // The square now spans z = 6 to 22; a ray at z = 5 misses, at z = 7 hits.
    const float scale[3] = {0, 0, 0};
    const float below[2][3] = {{0, -10, 5}, {0, 10, 5}};
    Detect(below[0], below[1], K2_TRACE_ALL, 0, kNone, kNone, scale);
    EXPECT_EQ(Hits(), 0);
    const float above[2][3] = {{0, -10, 7}, {0, 10, 7}};
    Detect(above[0], above[1], K2_TRACE_ALL, 0, kNone, kNone, scale);
    ASSERT_EQ(Hits(), 1);
    EXPECT_NEAR(records[0].position[2], 7, 1e-4);
}

TEST_F(K2TraceTest, EdgesAndEndsCountAndZeroLengthMisses) {
    Load(SquareMesh(), K2OneBoneAnim(1));
    struct Case {
        const char *name;
        float start[3], end[3];
        float radius;
        int hits;
    };
    const Case cases[] = {
        {"on the shared diagonal", {4, -10, 4}, {4, 10, 4}, 0, 2},
        {"ending on the plane", {1, -10, 3}, {1, 0, 3}, 0, 1},
        {"stopping short", {1, -10, 3}, {1, -0.5f, 3}, 0, 0},
        {"zero length, point", {1, 0, 3}, {1, 0, 3}, 0, 0},
        {"zero length, beam", {1, 0, 3}, {1, 0, 3}, 4, 0},
        {"beside the edge, point at 0.05", {8.07f, -10, 3}, {8.07f, 10, 3}, 0.05f, 0},
        {"beside the edge, beam at 0.1", {8.07f, -10, 3}, {8.07f, 10, 3}, 0.1f, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearRecords();
        Detect(c.start, c.end, K2_TRACE_ALL, c.radius);
        EXPECT_EQ(Hits(), c.hits);
    }
}

TEST_F(K2TraceTest, ModesOrderRecordsAndTheBeamFillsWhatTheModeAsks) {
    // Two parallel squares: y = 0 and, as the child, y = 20 (model x = 20).
    K2MeshDesc mesh = SquareMesh();
    mesh.surfaces.push_back(Square("back", 20, 0));
    Load(mesh, K2OneBoneAnim(1));
    // The quarter turn puts model x = 20 at entity y = 20.
    const float start[3] = {2, 30, 3}, end[3] = {2, -10, 3};
    Detect(start, end, K2_TRACE_ALL);
    ASSERT_EQ(Hits(), 2);
    EXPECT_NEAR(records[0].distance, 10, 1e-4) << "sorted nearest first";
    EXPECT_EQ(records[0].surfaceIndex, 1);
    EXPECT_NEAR(records[1].distance, 30, 1e-4);
    EXPECT_EQ(records[2].entityNumber, -1);

    ClearRecords();
    Detect(start, end, K2_TRACE_FIRST);
    EXPECT_EQ(Hits(), 1) << "the first hit ends the trace";
    EXPECT_EQ(records[0].surfaceIndex, 0) << "the root surface is walked first";

    ClearRecords();
    Detect(start, end, K2_TRACE_ALL, 2);
    ASSERT_EQ(Hits(), 4) << "the beam takes both triangles of each square";
    EXPECT_NEAR(records[0].distance, 10, 1e-4);
    EXPECT_EQ(records[0].flags, 1);
    EXPECT_EQ(records[0].hitWeight0, 0);

    ClearRecords();
    Detect(start, end, K2_TRACE_FIRST, 2);
    ASSERT_EQ(Hits(), 1);
    EXPECT_EQ(records[0].distance, COLLISION_EMPTY_DISTANCE) << "first-hit beams keep the caller's distance";

    // A vertical beam down through the front square's top edge; its box
    // spans x within 1 of the ray, so beside the square it misses.
    ClearRecords();
    const float top[3] = {2, 0, 30}, bottom[3] = {2, 0, 10};
    Detect(top, bottom, K2_TRACE_ALL, 1);
    EXPECT_EQ(Hits(), 2) << "the beam box takes both triangles at the edge";
    ClearRecords();
    const float besideTop[3] = {12, 0, 30}, besideBottom[3] = {12, 0, 10};
    Detect(besideTop, besideBottom, K2_TRACE_ALL, 1);
    EXPECT_EQ(Hits(), 0);
}

TEST_F(K2TraceTest, NoFreeRecordWritesNothing) {
    Load(SquareMesh(), K2OneBoneAnim(1));
    for (CCollisionRecord &r : records)
        r.entityNumber = 3;
    const CCollisionRecord before = records[5];
    const float start[3] = {1, -10, 3}, end[3] = {1, 10, 3};
    Detect(start, end, K2_TRACE_ALL);
    for (const CCollisionRecord &r : records)
        EXPECT_EQ(r.entityNumber, 3);
    EXPECT_EQ(memcmp(&records[5], &before, sizeof(before)), 0);
}

TEST_F(K2TraceTest, OverridesAndFlagsChooseWhatCanBeHitPerModel) {
    // Root square at y = 0, its child at y = 20.
    K2MeshDesc mesh = SquareMesh();
    mesh.surfaces.push_back(Square("back", 20, 0));
    Load(mesh, K2OneBoneAnim(1));
    Load(mesh, K2OneBoneAnim(1));
    ASSERT_EQ(list.size(), 2);
    const float start[3] = {2, 30, 3}, end[3] = {2, -10, 3};
    struct Case {
        const char *name;
        int flags0;  // model 0's override of its root surface; -1 none
        int modelFlags0;
        std::vector<int> hitModels;  // by surface: model of each record, nearest first
        std::vector<int> hitSurfaces;
    };
    const Case cases[] = {
        {"no overrides", -1, 0, {0, 1, 0, 1}, {1, 1, 0, 0}},
        {"root off, children on", 0x2, 0, {0, 1, 1}, {1, 1, 0}},
        {"root off with its children", 0x102, 0, {1, 1}, {1, 0}},
        {"model takes no traces", -1, K2_MODEL_NO_TRACE, {1, 1}, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearRecords();
        list[0].surfaceOverrides.clear();
        if (c.flags0 >= 0)
            list[0].surfaceOverrides.push_back({c.flags0, 0, 0, 0, 0, 0});
        list[0].flags = c.modelFlags0;
        Detect(start, end, K2_TRACE_ALL);
        ASSERT_EQ(Hits(), static_cast<int>(c.hitModels.size()));
        // Equal distances sort in any order: compare as sets per distance.
        std::vector<std::pair<int, int>> got, want;
        for (size_t i = 0; i < c.hitModels.size(); i++) {
            got.emplace_back(records[i].modelIndex, records[i].surfaceIndex);
            want.emplace_back(c.hitModels[i], c.hitSurfaces[i]);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        for (size_t i = 1; i < c.hitModels.size(); i++)
            EXPECT_LE(records[i - 1].distance, records[i].distance);
    }
}

TEST_F(K2TraceTest, RunningOutOfTransformSpaceIsADropError) {
    Load(SquareMesh(), K2OneBoneAnim(1));
    heap.size = 40;  // the pointer array fits, the four vertices do not
    const float start[3] = {1, -10, 3}, end[3] = {1, 10, 3};
    EXPECT_EQ(CatchDrop([&] { Detect(start, end); }),
              "Ran out of transform space for Krael2 Models. Adjust K2_MINIHEAP_SIZE in sv_init.\n");
    EXPECT_EQ(Hits(), 0);
    heap.size = K2_MINIHEAP_SIZE;
    heap.current = heap.base;
    Detect(start, end);
    EXPECT_EQ(Hits(), 1) << "the next query starts afresh";
}

TEST_F(K2TraceTest, BrokenCallsLeaveTheRecordsAlone) {
    const float start[3] = {1, -10, 3}, end[3] = {1, 10, 3};
    Detect(start, end);  // no list
    EXPECT_EQ(Hits(), 0);
    Load(SquareMesh(), K2OneBoneAnim(1));
    re->K2API_CollisionDetect(nullptr, list, kNone, kNone, 0, 7, start, end, kOne, &heap, K2_TRACE_ALL, 0, 0);
    CKrael2Info_v stale{list.handle};
    re->K2API_CleanKrael2Models(list);
    Detect(start, end);
    re->K2API_CollisionDetect(records, stale, kNone, kNone, 0, 7, start, end, kOne, &heap, K2_TRACE_ALL, 0, 0);
    EXPECT_EQ(Hits(), 0);
}

}  // namespace
