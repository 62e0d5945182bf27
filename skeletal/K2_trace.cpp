// Ray collision against posed skeletal models: a list's models are posed into
// the transform space (positions only, only the surfaces that can be hit),
// then a ray or a square beam is tested against the posed triangles, each hit
// filling one of the caller's collision records. The same walk without
// records cuts gore marks out of the skin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/cm_trace.h"
#include "common/common.h"
#include "server/g_public.h"
#include "skeletal/K2_local.h"

// Tests a ray, a square beam or a gore mark against the triangles of posed models.
// K2API_CollisionDetect runs the whole collision path: it builds the skeleton, poses vertices into
// a scratch space, moves the ray into model space, walks each model's surfaces and sorts the
// records. Posing must precede tracing, because K2_TraceModels reads the tables K2_TransformModel
// leaves in transformedVerts, and these hold only until the space is reused. Beams and marks share
// the GoreVerts scratch array, and the world matrices and goreModelIndex are globals, so one trace
// has to finish before another starts.
int goreModelIndex;

namespace {

cvar_t *cg_k2MarksAllModels;

// The variable is looked up on first use and kept. While it cannot be obtained the answer is true,
// the same as for its default of 0.
bool MarksFirstModelOnly() {
    if (!cg_k2MarksAllModels && ri.Cvar_Get)
        cg_k2MarksAllModels = ri.Cvar_Get("cg_k2MarksAllModels", "0", 0);
    return !cg_k2MarksAllModels || !cg_k2MarksAllModels->integer;
}

// Never returns, so callers can use their pointer afterwards without a further null test.
[[noreturn]] void OutOfTransformSpace() {
    Com_Error(ERR_DROP, "Ran out of transform space for Krael2 Models. Adjust K2_MINIHEAP_SIZE in sv_init.\n");
}

// n bytes from the space at pointer alignment, or null when they do not fit.
void *SpaceAlloc(CMiniHeap *space, size_t n) {
    const size_t align = alignof(void *);
    const size_t used = static_cast<size_t>(space->current - space->base);
    // Rounds up to the next multiple of the alignment: with 8-byte pointers, 13 bytes used give 20
    // & ~7 = 16. The offset is relative to base, so base itself has to be aligned.
    const size_t start = (used + align - 1) & ~(align - 1);
    // Checking start first keeps the unsigned subtraction from wrapping, and comparing n with the
    // remainder avoids a sum that could overflow.
    if (start >= static_cast<size_t>(space->size) || n >= static_cast<size_t>(space->size) - start)
        return nullptr;
    space->current = space->base + start + n;
    return space->base + start;
}

int SurfaceCount(const model_t *mesh) { return static_cast<const mdxmHeader_t *>(mesh->meshData)->numSurfaces; }

struct Vec {
    float x, y, z;
};
Vec V(const float *p) { return {p[0], p[1], p[2]}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return sqrtf(Dot(a, a)); }
// A vector of length 0.0001 or less comes back unchanged, which avoids dividing by zero for the
// normal of a degenerate triangle.
Vec NormalisedIfLong(Vec a) {
    const float l = Length(a);
    return l > 0.0001f ? a * (1.0f / l) : a;
}
void Store(Vec a, float *out) {
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}
Vec WorldPoint(Vec p) {
    const float in[3] = {p.x, p.y, p.z};
    float out[3];
    TransformAndTranslatePoint(in, out, &worldMatrix);
    return V(out);
}
// Leaves out the translation, which must move points but not directions such as normals.
Vec WorldDirection(Vec p) {
    const float in[3] = {p.x, p.y, p.z};
    float out[3];
    TransformPoint(in, out, &worldMatrix);
    return V(out);
}

// The state of one trace through one model, filled in by K2_TraceModels. The ray and the vertices
// are in model space. Null records select gore marks instead of collisions.
struct CTraceSurface {
    int surface;
    const std::vector<surfaceInfo_t> *overrides;
    const model_t *mesh;
    int lod;
    Vec start, end;
    CCollisionRecord *records;
    int entityNumber;
    int modelIndex;
    // Indexed by surface number; a null entry is a surface that was not posed.
    float **transformedVerts;
    EK2_Collision mode;
    // Ends the trace for all remaining models, not just this one. It is set by the first hit in
    // K2_TRACE_FIRST mode and also when no free record is left.
    bool hitOne;
    // Half the side of the square beam.
    float radius;
    float markWidth, markHeight, markRotation;
    int markShader;
    CKrael2Info *model;
    SSkinGoreData_s *gore;
};

// A record is free while its entityNumber is -1, so the caller has to set that in all
// MAX_COLLISION_RECORDS entries before the first trace.
CCollisionRecord *FreeRecord(CCollisionRecord *records) {
    for (int i = 0; i < MAX_COLLISION_RECORDS; i++)
        if (records[i].entityNumber == -1)
            return &records[i];
    return nullptr;
}

// Each posed vertex takes five floats, position first and then two texture coordinates, as
// R_TransformEachSurface writes them.
Vec Corner(const float *verts, int index) { return V(verts + 5 * index); }

// The triangle's corners, false when an index lies outside the surface.
bool Triangle(const mdxmSurface_t *surf, const float *verts, int t, Vec &A, Vec &B, Vec &C) {
    const auto *tris = MDXM_SurfaceArray<const mdxmTriangle_t>(const_cast<mdxmSurface_t *>(surf), surf->ofsTriangles);
    for (int k = 0; k < 3; k++)
        if (tris[t].indexes[k] < 0 || tris[t].indexes[k] >= surf->numVerts)
            return false;
    A = Corner(verts, tris[t].indexes[0]);
    B = Corner(verts, tris[t].indexes[1]);
    C = Corner(verts, tris[t].indexes[2]);
    return true;
}

void FillCommon(CCollisionRecord &r, const CTraceSurface &ts, int t, const mdxmSurface_t *surf, Vec n) {
    r.triangleIndex = t;
    // Claims the record: FreeRecord passes over it once this is no longer -1.
    r.entityNumber = ts.entityNumber;
    r.surfaceIndex = surf->thisSurfaceIndex;
    r.modelIndex = ts.modelIndex;
    Store(NormalisedIfLong(WorldDirection(n)), r.normal);
    r.reserved1 = 0;
    r.reserved2 = 0;
}

// Intersects the segment with each triangle's plane, then checks that the point lies within the
// three edges. Hits are recorded in triangle order, not by distance.
void TracePoint(CTraceSurface &ts, const mdxmSurface_t *surf, const float *verts) {
    const Vec dir = ts.end - ts.start;
    for (int t = 0; t < surf->numTriangles; t++) {
        Vec A, B, C;
        if (!Triangle(surf, verts, t, A, B, C))
            continue;
        const Vec n = Cross(B - A, C - A);
        const float face = Dot(n, dir);
        // Leaves out triangles parallel to the ray and those without area, for which the division
        // below has no usable result.
        if (fabsf(face) < 1e-10f)
            continue;
        // The fraction of the segment at which it meets the plane. From z = 10 to z = -10 against
        // the plane z = 0 with normal (0, 0, 1), this is -10 / -20 = 0.5.
        const float s = Dot(n, A - ts.start) / face;
        if (s < 0 || s > 1)
            continue;
        const Vec P = ts.start + dir * s;
        // P is inside when the three triangles it forms with the edges wind the same way as the
        // whole one. A point on an edge gives zero and counts as a hit.
        if (Dot(n, Cross(A - P, B - P)) < 0 || Dot(n, Cross(C - P, A - P)) < 0 || Dot(n, Cross(B - P, C - P)) < 0)
            continue;
        CCollisionRecord *r = FreeRecord(ts.records);
        // With no record left further hits could not be reported, so the trace ends as if it had
        // found its hit.
        if (!r) {
            ts.hitOne = true;
            return;
        }
        FillCommon(*r, ts, t, surf, n);
        // 1 when the ray runs along the triangle's normal, 0 when it runs against it.
        r->flags = face > 0 ? 1 : 0;
        r->distance = Length(P - ts.start);
        Store(WorldPoint(P), r->position);
        const float area = Length(Cross(A - B, C - B));
        // The area opposite a corner, as a share of the whole, is that corner's weight: hitWeight0
        // belongs to A and hitWeight1 to B, and C has the rest. At the centre both are 1/3.
        r->hitWeight0 = area > 0 ? Length(Cross(P - B, C - B)) / area : 0;
        r->hitWeight1 = area > 0 ? Length(Cross(A - P, C - P)) / area : 0;
        if (ts.mode == K2_TRACE_FIRST) {
            ts.hitOne = true;
            return;
        }
    }
}

// Scratch data for one vertex: the planes it lies outside of, the last mark that used it, its
// number within that mark, and its coordinates on the mark.
struct GoreVert_t {
    int outside;
    int touch;
    int newIndex;
    float s, t;
};
static_assert(sizeof(GoreVert_t) == 20);

// The sizes belong together: ClipGore takes at most 3000 vertices and 2000 triangles, whose three
// indexes each fill the 6000 of GoreIndecies.
GoreVert_t GoreVerts[3000];
int GoreIndecies[6000];
int GoreIndexCopy[3000];
// The number of the current mark. Stepping it makes all older touch values stale without clearing
// the array, and starting at 1 keeps it apart from zeroed entries.
int GoreTouch = 1;

// Six inside bits of a point from its three box coordinates.
int OutsideBits(float a, float b, float depth, float depthMin, float depthMax) {
    int inside = 0;
    inside |= a > 0 ? 1 : 0;
    inside |= a < 1 ? 2 : 0;
    inside |= b > 0 ? 4 : 0;
    inside |= b < 1 ? 8 : 0;
    inside |= depth > depthMin ? 16 : 0;
    inside |= depth < depthMax ? 32 : 0;
    return ~inside & 63;
}

void BeamAxes(Vec dir, Vec &B1, Vec &B2) {
    B1 = Cross(dir, Vec{0, 0, 1});
    // For a nearly vertical direction the product with the z axis almost vanishes and would give
    // no usable axis, so the y axis takes its place.
    if (Dot(B1, B1) < 0.1f)
        B1 = Cross(dir, Vec{0, 1, 0});
    B2 = Cross(dir, B1);
    B1 = NormalisedIfLong(B1);
    B2 = NormalisedIfLong(B2);
}

// Converts vertices to coordinates in which the beam is a unit box, then records every triangle
// not wholly beyond one of its planes. This is a rejection test rather than an exact clip, so a
// triangle passing close to an edge of the box can be recorded too.
void TraceBeam(CTraceSurface &ts, const mdxmSurface_t *surf, const float *verts) {
    const Vec dir = ts.end - ts.start;
    Vec B1, B2;
    BeamAxes(dir, B1, B2);
    // Maps -radius..radius to 0..1: with radius 4, k is 0.125, so an offset of 4 gives 1 and an
    // offset of -4 gives 0.
    const float k = 0.5f / ts.radius;
    const float dirSquared = Dot(dir, dir);
    int all = 63;
    for (int v = 0; v < surf->numVerts; v++) {
        const Vec d = Corner(verts, v) - ts.start;
        const float s1 = k * Dot(B2, d) + 0.5f;
        const float s2 = k * Dot(B1, d) + 0.5f;
        const float s3 = Dot(d, dir) / dirSquared;
        GoreVerts[v].outside = OutsideBits(s1, s2, s3, 0, 1);
        all &= GoreVerts[v].outside;
    }
    // A remaining bit means the whole surface is beyond one plane. A surface without vertices
    // keeps all 63 and leaves here too.
    if (all)
        return;
    const auto *tris = MDXM_SurfaceArray<const mdxmTriangle_t>(const_cast<mdxmSurface_t *>(surf), surf->ofsTriangles);
    for (int t = 0; t < surf->numTriangles; t++) {
        Vec A, B, C;
        if (!Triangle(surf, verts, t, A, B, C))
            continue;
        const int *ix = tris[t].indexes;
        if (GoreVerts[ix[0]].outside & GoreVerts[ix[1]].outside & GoreVerts[ix[2]].outside & 63)
            continue;
        CCollisionRecord *r = FreeRecord(ts.records);
        if (!r) {
            ts.hitOne = true;
            return;
        }
        const Vec n = Cross(B - A, C - A);
        FillCommon(*r, ts, t, surf, n);
        r->flags = 1;
        if (ts.mode == K2_TRACE_FIRST) {
            ts.hitOne = true;
            return;
        }
        const float g = Dot(n, dir);
        Vec P;
        // A plane almost parallel to the beam has no usable crossing, so the distance from the
        // start to corner A is laid off along the beam instead.
        if (fabsf(g) < 1e-8f)
            P = ts.start + dir * (Length(A - ts.start) / Length(dir));
        else
            P = ts.start + dir * ((Dot(n, A) - Dot(n, ts.start)) / g);
        r->distance = Length(P - ts.start);
        Store(WorldPoint(P), r->position);
        r->hitWeight0 = 0;
        r->hitWeight1 = 0;
    }
}

// Projects the mark onto one surface, collects the triangles it may touch, renumbers their
// vertices from zero and passes the result to K2_StoreGoreMark. Triangles are kept whole, so mark
// coordinates can fall outside 0 to 1.
void ClipGore(CTraceSurface &ts, const mdxmSurface_t *surf, const float *verts) {
    const SSkinGoreData_s &g = *ts.gore;
    const Vec dir = ts.end - ts.start;
    Vec B1, B2;
    if (g.deriveAxis) {
        BeamAxes(dir, B1, B2);
    } else {
        B1 = Cross(dir, V(g.markAxis));
        B2 = V(g.markAxis);
        // An axis running almost along the ray spans no plane to lay the mark in, so nothing is
        // stored.
        if (Dot(B1, B1) < 0.005f)
            return;
        B1 = NormalisedIfLong(B1);
        B2 = NormalisedIfLong(B2);
    }
    const float c = cosf(ts.markRotation);
    const float s = sinf(ts.markRotation);
    // Turns the axes by the rotation and scales them so that markWidth is half the mark's extent:
    // at width 8, offsets of -8 and 8 give s = 0 and s = 1.
    const Vec S = (B2 * c - B1 * s) * (1.0f / (2 * ts.markWidth));
    const Vec T = (B1 * c + B2 * s) * (1.0f / (2 * ts.markHeight));
    const int numVerts = std::min(surf->numVerts, 3000);
    int all = 63;
    for (int v = 0; v < numVerts; v++) {
        const Vec d = Corner(verts, v) - ts.start;
        GoreVert_t &gv = GoreVerts[v];
        gv.s = Dot(S, d) + 0.5f;
        gv.t = Dot(T, d) + 0.5f;
        // The depth is the plain product with dir, not divided by its squared length as in
        // TraceBeam, so depthMin and depthMax are distances only for a ray of unit length.
        gv.outside = OutsideBits(gv.s, gv.t, Dot(dir, d), g.depthMin, g.depthMax);
        all &= gv.outside;
    }
    if (all)
        return;
    GoreTouch++;
    int newVerts = 0;
    int newTris = 0;
    const auto *tris = MDXM_SurfaceArray<const mdxmTriangle_t>(const_cast<mdxmSurface_t *>(surf), surf->ofsTriangles);
    for (int t = 0; t < surf->numTriangles && newTris < 2000; t++) {
        Vec A, B, C;
        // Vertices from 3000 up were given no coordinates above, so triangles using them are left
        // out.
        if (!Triangle(surf, verts, t, A, B, C) || tris[t].indexes[0] >= 3000 || tris[t].indexes[1] >= 3000 ||
            tris[t].indexes[2] >= 3000)
            continue;
        const int *ix = tris[t].indexes;
        if (GoreVerts[ix[0]].outside & GoreVerts[ix[1]].outside & GoreVerts[ix[2]].outside & 63)
            continue;
        const float face = Dot(Cross(B - A, C - A), dir);
        // A triangle seen exactly edge-on has face 0 and counts as a back face.
        if (!((g.frontFaces && face > 0) || (g.backFaces && face <= 0)))
            continue;
        for (int k = 0; k < 3; k++) {
            GoreVert_t &gv = GoreVerts[ix[k]];
            // The first use of a vertex gives it the next number, and later triangles reuse it.
            // Triangles (7, 9, 4) and (9, 4, 2) become (0, 1, 2) and (1, 2, 3), with GoreIndexCopy
            // holding 7, 9, 4, 2.
            if (gv.touch != GoreTouch) {
                gv.touch = GoreTouch;
                gv.newIndex = newVerts;
                GoreIndexCopy[newVerts++] = ix[k];
            }
            GoreIndecies[newTris * 3 + k] = gv.newIndex;
        }
        newTris++;
    }
    if (!newVerts)
        return;
    float st[2 * 3000];
    for (int v = 0; v < newVerts; v++) {
        st[2 * v] = GoreVerts[GoreIndexCopy[v]].s;
        st[2 * v + 1] = GoreVerts[GoreIndexCopy[v]].t;
    }
    K2_StoreGoreMark(*ts.model, goreModelIndex, surf->thisSurfaceIndex, ts.lod, *ts.gore, ts.markShader, newVerts,
                     GoreIndexCopy, st, newTris, GoreIndecies);
}

// The triangles of the surfaces below ts.surface, until a hit ends the trace.
void K2_TraceSurfaces(CTraceSurface &ts) {
    K2_WalkSurfaces(ts.mesh, ts.surface, *ts.overrides, [&](int n, unsigned flags) {
        const mdxmSurface_t *surf = K2_FindSurface(ts.mesh, n, ts.lod);
        if (!surf || ts.hitOne)
            return false;
        const float *verts = ts.transformedVerts[n];
        // Zero flags is also the condition under which K2_TransformSurfaces poses a surface, so
        // the two tests have to stay in step.
        if (!flags && verts) {
            if (ts.records) {
                // Treating a tiny radius as a plain ray also keeps TraceBeam from dividing by
                // zero.
                if (fabs(static_cast<double>(ts.radius)) < 0.1)
                    TracePoint(ts, surf, verts);
                else
                    TraceBeam(ts, surf, verts);
            } else if (ts.gore) {
                ClipGore(ts, surf, verts);
            }
        }
        return !(flags & 0x100) && !ts.hitOne;
    });
}

}  // namespace

void TransformPoint(const float *in, float *out, const mdxaBone_t *m) {
    for (int i = 0; i < 3; i++)
        out[i] = m->matrix[i][0] * in[0] + m->matrix[i][1] * in[1] + m->matrix[i][2] * in[2];
}

void TransformAndTranslatePoint(const float *in, float *out, const mdxaBone_t *m) {
    for (int i = 0; i < 3; i++)
        out[i] = m->matrix[i][0] * in[0] + m->matrix[i][1] * in[1] + m->matrix[i][2] * in[2] + m->matrix[i][3];
}

// Each position becomes the weighted sum of the vertex as moved by its bones, and is then scaled.
// Normals are not computed, as the traces derive them from the triangles.
void R_TransformEachSurface(const mdxmSurface_t *surf, const float *scale, CMiniHeap *space, float **transformedVerts,
                            CBoneCache *bones) {
    auto *out = static_cast<float *>(SpaceAlloc(space, static_cast<size_t>(surf->numVerts) * 5 * sizeof(float)));
    if (!out) {
        transformedVerts[surf->thisSurfaceIndex] = nullptr;
        OutOfTransformSpace();
    }
    transformedVerts[surf->thisSurfaceIndex] = out;
    auto *base = const_cast<mdxmSurface_t *>(surf);
    const auto *verts = MDXM_SurfaceArray<const mdxmVertex_t>(base, surf->ofsVerts);
    // The texture coordinates follow directly after the last vertex, two floats for each.
    const auto *st = reinterpret_cast<const float *>(verts + surf->numVerts);
    const int *refs = MDXM_SurfaceArray<const int>(base, surf->ofsBoneReferences);
    const bool unscaled = scale[0] == 1 && scale[1] == 1 && scale[2] == 1;
    for (int v = 0; v < surf->numVerts; v++) {
        const mdxmVertex_t &vert = verts[v];
        const unsigned packed = vert.uiNmWeightsAndBoneIndexes;
        // The top two bits hold the number of weights less one, giving 1 to 4. The low 20 bits
        // hold four bone references of five bits each.
        const int weights = static_cast<int>(packed >> 30) + 1;
        float p[3] = {0, 0, 0};
        float total = 0;
        for (int i = 0; i < weights; i++) {
            float w;
            if (i < weights - 1) {
                // Weights have ten bits: the low eight come from BoneWeightings and the high two
                // from the packed word, starting at bit 20. High bits of 2 with a low byte of 0
                // give 512 / 1023, about 0.5.
                w = (((packed >> (12 + 2 * i)) & 0x300) | vert.BoneWeightings[i]) / 1023.0f;
                total += w;
            } else {
                // The last weight is not read but takes what is left, so the sum is one; a vertex
                // with a single bone gets 1.
                w = 1.0f - total;
            }
            const int ref = (packed >> (5 * i)) & 31;
            // The reference must lie within the surface's list and the bone within the cache,
            // otherwise its share of the position is dropped.
            if (ref >= surf->numBoneReferences || refs[ref] < 0 || refs[ref] >= bones->boneCount)
                continue;
            const mdxaBone_t &m = EvalBoneCache(refs[ref], bones);
            float moved[3];
            TransformAndTranslatePoint(vert.vertCoords, moved, &m);
            for (int k = 0; k < 3; k++)
                p[k] += w * moved[k];
        }
        float *o = out + 5 * v;
        for (int k = 0; k < 3; k++)
            o[k] = unscaled ? p[k] : p[k] * scale[k];
        o[3] = st[2 * v];
        o[4] = st[2 * v + 1];
    }
}

void K2_TransformSurfaces(int surface, const std::vector<surfaceInfo_t> &overrides, CBoneCache *bones,
                          const model_t *mesh, int lod, const float *scale, CMiniHeap *space, float **transformedVerts,
                          bool) {
    K2_WalkSurfaces(mesh, surface, overrides, [&](int n, unsigned flags) {
        const mdxmSurface_t *surf = K2_FindSurface(mesh, n, lod);
        if (!surf)
            return false;
        if (!flags)
            R_TransformEachSurface(surf, scale, space, transformedVerts, bones);
        return !(flags & 0x100);
    });
}

// Raises lod to the model's bias, then limits it to the last level. With three levels and no bias,
// 5 becomes 2; a model without mesh data gets 0.
int K2_DecideTraceLod(const CKrael2Info &model, int lod) {
    int result = std::max(model.lodBias, lod);
    const int count = model.meshModel && model.meshModel->meshData
                          ? static_cast<const mdxmHeader_t *>(model.meshModel->meshData)->numLODs
                          : 1;
    if (result >= count)
        result = count - 1;
    return std::max(result, 0);
}

// Poses each usable model into the shared space and leaves the vertex table in its
// transformedVerts. The caller resets the space beforehand and keeps it untouched until the trace
// is done.
void K2_TransformModel(CKrael2Info_v &list, int frameNumber, const float *scale, CMiniHeap *space, int lod,
                       bool forGore, SSkinGoreData_s *gore) {
    bool firstOnly = MarksFirstModelOnly();
    // A mark starting at a later model needs that one posed as well, so stopping after the first
    // is ruled out.
    if (gore && gore->firstModel > 0)
        firstOnly = false;
    float scaled[3];
    // A scale of zero on an axis, like a missing scale, means 1.
    for (int k = 0; k < 3; k++)
        scaled[k] = !scale || scale[k] == 0 ? 1.0f : scale[k];
    // Nothing points into the space from an earlier pass (or one a drop ended).
    for (int i = 0; i < list.size(); i++)
        list[i].transformedVerts = nullptr;
    for (int i = 0; i < list.size(); i++) {
        CKrael2Info &model = list[i];
        if (!model.valid || !model.meshModel || !model.meshModel->meshData || !model.boneCache)
            continue;
        model.meshFrameStamp = frameNumber;
        int useLod;
        if (forGore) {
            useLod = lod;
            // A mark needs exactly the requested level. A model without it gets no vertices, and
            // K2_TraceModels then passes over it.
            if (model.meshModel->numLods <= lod) {
                model.transformedVerts = nullptr;
                if (firstOnly)
                    return;
                continue;
            }
        } else {
            useLod = K2_DecideTraceLod(model, lod);
        }
        const int count = SurfaceCount(model.meshModel);
        auto **slots = static_cast<float **>(SpaceAlloc(space, static_cast<size_t>(count) * sizeof(float *)));
        model.transformedVerts = slots;
        if (!slots)
            OutOfTransformSpace();
        // Surfaces that are hidden or not reached from the root are never given vertices, and the
        // trace recognises them by this null.
        for (int s = 0; s < count; s++)
            slots[s] = nullptr;
        K2_TransformSurfaces(model.rootSurface, model.surfaceOverrides, model.boneCache, model.meshModel, useLod,
                             scaled, space, slots, false);
        if (forGore && firstOnly)
            return;
    }
}

// Traces the models in list order, with start and end already in model space. In K2_TRACE_FIRST
// mode the result is the first hit met on the walk, which need not be the nearest.
void K2_TraceModels(CKrael2Info_v &list, const float *start, const float *end, CCollisionRecord *records,
                    int entityNumber, EK2_Collision mode, int lod, float radius, float markWidth, float markHeight,
                    float markRotation, int markShader, SSkinGoreData_s *gore, bool skipIfLodDiffers) {
    bool firstOnly = MarksFirstModelOnly();
    int first = 0;
    if (gore && gore->firstModel > 0) {
        first = gore->firstModel;
        firstOnly = false;
    }
    for (int i = first; list.IsValid() && i < list.size(); i++) {
        CKrael2Info &model = list[i];
        goreModelIndex = i;
        if (model.slotIndex == -1 || !model.valid || (model.flags & K2_MODEL_NO_TRACE) || !model.meshModel ||
            !model.meshModel->meshData || !model.transformedVerts)
            continue;
        // Has to give the level the vertices were posed at, since triangle indexes of another
        // level would not fit the table.
        const int useLod = K2_DecideTraceLod(model, lod);
        if (skipIfLodDiffers && useLod != lod)
            continue;
        CTraceSurface ts{};
        ts.surface = model.rootSurface;
        ts.overrides = &model.surfaceOverrides;
        ts.mesh = model.meshModel;
        ts.lod = useLod;
        ts.start = V(start);
        ts.end = V(end);
        ts.records = records;
        ts.entityNumber = entityNumber;
        ts.modelIndex = i;
        ts.transformedVerts = static_cast<float **>(model.transformedVerts);
        ts.mode = mode;
        ts.radius = radius;
        ts.markWidth = markWidth;
        ts.markHeight = markHeight;
        ts.markRotation = markRotation;
        ts.markShader = markShader;
        ts.model = &model;
        ts.gore = gore;
        K2_TraceSurfaces(ts);
        if (ts.hitOne)
            return;
        // Applies to marks only, and is reached only after a model was really traced; models
        // passed over above do not count as the first.
        if (!records && firstOnly)
            return;
    }
}

// Puts the nearest hit first.
bool QsortDistance(const CCollisionRecord &a, const CCollisionRecord &b) { return a.distance < b.distance; }

void K2API_CollisionDetect(CCollisionRecord *records, CKrael2Info_v &list, const float *angles, const float *position,
                           int, int entityNumber, const float *rayStart, const float *rayEnd, const float *scale,
                           CMiniHeap *workSpace, EK2_Collision mode, int lod, float radius) {
    if (!records || !list.IsValid() || !K2_SetupModelPointers(list))
        return;
    // The server's vertex space is preferred; the caller's workSpace serves only when there is
    // none.
    CMiniHeap *space = ri.GetK2VertSpaceServer ? ri.GetK2VertSpaceServer() : nullptr;
    if (!space)
        space = workSpace;
    if (!space || !space->base)
        return;
    const int time = K2API_GetTime(0);
    const float one[3] = {1, 1, 1};
    const float *useScale = scale ? scale : one;
    K2_ConstructKraelSkeleton(list, time, true, useScale);
    // Has to run before the ray is converted below and before any hit is turned back into world
    // space, as both use these matrices.
    K2_GenerateWorldMatrix(angles, position);
    space->current = space->base;
    K2_TransformModel(list, time, useScale, space, lod, false, nullptr);
    float start[3], end[3];
    TransformAndTranslatePoint(rayStart, start, &worldMatrixInv);
    TransformAndTranslatePoint(rayEnd, end, &worldMatrixInv);
    K2_TraceModels(list, start, end, records, entityNumber, mode, lod, radius, 0, 0, 0, 0, nullptr, false);
    // The space is free for reuse from here, so the pointers into it are cleared too; otherwise a
    // later trace could read overwritten vertices.
    space->current = space->base;
    for (int i = 0; i < list.size(); i++)
        list[i].transformedVerts = nullptr;
    // Sorts the whole array, unused records included, so the caller should preset their distance
    // to a large value to keep them behind the hits.
    std::stable_sort(records, records + MAX_COLLISION_RECORDS, QsortDistance);
}
