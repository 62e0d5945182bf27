// Bolts: the instance's list of attachment points on a bone or a surface
// (entries counted by their users, free ones reused in place), and a bolt's
// model-space matrix from the evaluated bones and, for a surface, from its
// skinned vertices.
#include <cmath>

#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

// An existing entry of surface s gains a user; else a free entry or a new one
// takes it.
int AddSurfaceBolt(std::vector<boltInfo_t> &bolts, int s, int kind) {
    // The whole list is searched for the surface before a free entry is considered, so a free
    // entry lying earlier cannot give the surface a second bolt. The match is on the surface
    // number alone, and a found entry keeps the kind it was made with.
    for (size_t i = 0; i < bolts.size(); i++) {
        if (bolts[i].surfaceIndex == s) {
            bolts[i].useCount++;
            return static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < bolts.size(); i++) {
        if (bolts[i].boneIndex == -1 && bolts[i].surfaceIndex == -1) {
            bolts[i] = {-1, s, kind, 1};
            return static_cast<int>(i);
        }
    }
    // Callers get an index, not a pointer, since growth of the vector may move its entries.
    bolts.push_back({-1, s, kind, 1});
    return static_cast<int>(bolts.size()) - 1;
}

// The position of a vertex on the bones of the current build.
void SkinVertex(CBoneCache &cache, const mdxmSurface_t *surf, int vertex, vec3_t out) {
    const auto *verts = MDXM_SurfaceArray<const mdxmVertex_t>(const_cast<mdxmSurface_t *>(surf), surf->ofsVerts);
    const int *refs = MDXM_SurfaceArray<const int>(const_cast<mdxmSurface_t *>(surf), surf->ofsBoneReferences);
    const mdxmVertex_t &v = verts[vertex];
    const unsigned packed = v.uiNmWeightsAndBoneIndexes;
    // The top two bits hold the number of weights less one, so a vertex has 1 to 4.
    const int weights = (packed >> 30) + 1;
    VectorClear(out);
    float total = 0;
    for (int i = 0; i < weights; i++) {
        // Each weight has a five-bit slot that picks one of up to 32 entries in the surface's own
        // bone table, which gives the skeleton's bone number.
        const int bone = refs[(packed >> (5 * i)) & 31];
        float w;
        if (i < weights - 1) {
            // A weight has ten bits: the low eight in BoneWeightings, the high two in the packed
            // word from bit 20 upwards. High bits 2 with a low byte of 0 give 512 / 1023, about
            // 0.5.
            w = (((packed >> (12 + 2 * i)) & 0x300) | v.BoneWeightings[i]) / 1023.0f;
            total += w;
        } else {
            // The last weight is not stored but is the rest up to 1, so a vertex with a single
            // weight follows its bone entirely.
            w = 1.0f - total;
        }
        // Bone numbers were checked against this skeleton when the model's
        // pointers were set up; a different animation may have fewer bones.
        if (bone >= cache.boneCount)
            continue;
        const mdxaBone_t &m = EvalBoneCache(bone, &cache);
        for (int row = 0; row < 3; row++)
            out[row] += w * (m.matrix[row][0] * v.vertCoords[0] + m.matrix[row][1] * v.vertCoords[1] +
                             m.matrix[row][2] * v.vertCoords[2] + m.matrix[row][3]);
    }
}

// A vector of almost no length, as a collapsed triangle gives, stays as it is, because its
// direction would be mere rounding noise.
void NormaliseIfLong(vec3_t v) {
    if (VectorLength(v) > 0.0001f)
        VectorNormalize(v);
}

}  // namespace

// The name is tried as a surface first and as a bone only when no surface has it. The result is
// the bolt's index, or -1 when neither is found.
int K2_Add_Bolt(CKrael2Info *model, std::vector<boltInfo_t> &bolts, std::vector<surfaceInfo_t> &, const char *name) {
    const int s = K2_IsSurfaceLegal(model->meshModel, name, nullptr);
    if (s >= 0)
        return AddSurfaceBolt(bolts, s, 0);
    const mdxaHeader_t *h = model->animHeader;
    int bone = -1;
    // The loop ends at the first match, and a model without an animation header has no bones to
    // try.
    for (int b = 0; h && b < h->numBones && bone < 0; b++)
        if (!Y_stricmp(MDXA_Skeleton(const_cast<mdxaHeader_t *>(h), b)->name, name))
            bone = b;
    if (bone < 0)
        return -1;
    // The same order as for surfaces: the bone's own entry, then a free one, then a new one.
    for (size_t i = 0; i < bolts.size(); i++) {
        if (bolts[i].boneIndex == bone) {
            bolts[i].useCount++;
            return static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < bolts.size(); i++) {
        if (bolts[i].boneIndex == -1 && bolts[i].surfaceIndex == -1) {
            bolts[i] = {bone, -1, 0, 1};
            return static_cast<int>(i);
        }
    }
    bolts.push_back({bone, -1, 0, 1});
    return static_cast<int>(bolts.size()) - 1;
}

int K2_Add_Bolt_Surf_Num(CKrael2Info *model, std::vector<boltInfo_t> &bolts, std::vector<surfaceInfo_t> &,
                         int surfaceNumber) {
    // Only a surface the mesh has: the number comes from the caller.
    const auto *h = static_cast<const mdxmHeader_t *>(model->meshModel ? model->meshModel->meshData : nullptr);
    if (!h || surfaceNumber < 0 || surfaceNumber >= h->numSurfaces)
        return -1;
    // The stored kind lets K2_Find_Bolt_Surface_Num tell this bolt from one added by name, whose
    // kind is 0.
    return AddSurfaceBolt(bolts, surfaceNumber, K2_BOLT_SURFACE_NUMBER);
}

// Each call takes back one add, so a bolt added twice needs two removes. The entry is reset in
// place and not erased, since erasing would shift the indexes that others hold.
bool K2_Remove_Bolt(std::vector<boltInfo_t> &bolts, int index) {
    if (index < 0 || index >= static_cast<int>(bolts.size()))
        return false;
    boltInfo_t &bolt = bolts[index];
    if (bolt.boneIndex == -1 && bolt.surfaceIndex == -1)
        return false;
    // The count never goes below 0: the last remove frees the entry.
    if (--bolt.useCount <= 0)
        bolt = {-1, -1, 0, 0};
    return true;
}

// Drops the entries whatever their use counts, so indexes handed out before are no longer valid.
void K2_Init_Bolt_List(std::vector<boltInfo_t> &bolts) { bolts.clear(); }

int K2_Find_Bolt_Bone_Num(const std::vector<boltInfo_t> &bolts, int bone) {
    for (size_t i = 0; i < bolts.size(); i++)
        if (bolts[i].boneIndex == bone)
            return static_cast<int>(i);
    return -1;
}

int K2_Find_Bolt_Surface_Num(const std::vector<boltInfo_t> &bolts, int surface, int kind) {
    // All bits of kind must be set in the entry; a kind of 0 therefore accepts a bolt of any kind.
    for (size_t i = 0; i < bolts.size(); i++)
        if (bolts[i].surfaceIndex == surface && (bolts[i].surfaceKind & kind) == kind)
            return static_cast<int>(i);
    return -1;
}

void K2_ProcessSurfaceBolt2(CBoneCache &cache, const mdxmSurface_t *surface, const surfaceInfo_t *override,
                            const model_t *meshModel, mdxaBone_t &out) {
    vec3_t P[3], origin, axes[3];
    // With this exact flag value the bolt is a point on a triangle; otherwise it is a tag surface
    // whose first three vertices give the frame.
    if (override && override->overrideFlags == K2_BOLT_SURFACE_NUMBER) {
        // The low 16 bits are the surface and the high 16 the triangle: 0x00050003 is triangle 5
        // of surface 3.
        const mdxmSurface_t *source = K2_FindSurface(meshModel, override->polyAndSurface & 0xFFFF, override->lodLevel);
        const int triangle = (override->polyAndSurface >> 16) & 0xFFFF;
        if (!source || triangle >= source->numTriangles) {
            out = identityMatrix;
            return;
        }
        const auto *tris =
            MDXM_SurfaceArray<const mdxmTriangle_t>(const_cast<mdxmSurface_t *>(source), source->ofsTriangles);
        for (int i = 0; i < 3; i++)
            SkinVertex(cache, source, tris[triangle].indexes[i], P[i]);
        const float b8 = override->weightJ, b12 = override->weightI;
        // The weights of the three corners sum to 1, so 0.25 and 0.25 leave 0.5 for the third.
        for (int k = 0; k < 3; k++)
            origin[k] = b12 * P[0][k] + b8 * P[1][k] + (1 - b12 - b8) * P[2][k];
        vec3_t a, b;
        VectorSubtract(P[0], P[1], a);
        VectorSubtract(P[2], P[1], b);
        // The first axis is the triangle's normal. The second runs from the first corner to the
        // point, within the triangle's plane, so the two are perpendicular and their cross product
        // needs no normalising.
        CrossProduct(a, b, axes[0]);
        NormaliseIfLong(axes[0]);
        VectorSubtract(origin, P[0], axes[1]);
        NormaliseIfLong(axes[1]);
        CrossProduct(axes[0], axes[1], axes[2]);
    } else {
        // A tag surface needs three vertices to give a frame.
        if (!surface || surface->numVerts < 3) {
            out = identityMatrix;
            return;
        }
        for (int i = 0; i < 3; i++)
            SkinVertex(cache, surface, i, P[i]);
        // The third vertex is the tag's origin, and the first axis points from it to the first
        // vertex.
        VectorCopy(P[2], origin);
        vec3_t x, y, edge;
        VectorSubtract(P[0], P[2], x);
        VectorSubtract(P[1], P[0], edge);
        // Taken while x and edge still have their raw lengths; that only scales the result, which
        // is normalised below.
        CrossProduct(x, edge, axes[2]);
        if (VectorLength(x) > 0)
            VectorNormalize(x);
        VectorCopy(edge, y);
        if (VectorLength(y) > 0)
            VectorNormalize(y);
        // Removes the part of y that lies along x, to make the two perpendicular. With x (1, 0, 0)
        // and y (0.6, 0.8, 0) this leaves (0, 0.8, 0), which is then normalised to (0, 1, 0).
        VectorMA(y, -DotProduct(y, x), x, y);
        if (VectorLength(y) > 0)
            VectorNormalize(y);
        if (VectorLength(axes[2]) > 0)
            VectorNormalize(axes[2]);
        VectorCopy(x, axes[0]);
        VectorCopy(y, axes[1]);
    }
    // The axes become the columns of the matrix and the origin its fourth column.
    for (int row = 0; row < 3; row++) {
        for (int col = 0; col < 3; col++)
            out.matrix[row][col] = axes[col][row];
        out.matrix[row][3] = origin[row];
    }
}

void K2_GetBoltMatrixLow(CKrael2Info &model, int bolt, const float *, mdxaBone_t &out) {
    CBoneCache *cache = model.boneCache;
    // Every path writes out, and a bolt that cannot be resolved gets the identity.
    if (!cache || bolt < 0 || bolt >= static_cast<int>(model.bolts.size())) {
        out = identityMatrix;
        return;
    }
    const boltInfo_t &b = model.bolts[bolt];
    if (b.boneIndex >= 0) {
        if (b.boneIndex >= cache->boneCount) {
            out = identityMatrix;
            return;
        }
        const mdxaBone_t *m = &EvalBoneCache(b.boneIndex, cache);
        // A smoothed matrix replaces the evaluated one only while smoothing is on and this bone's
        // copy is marked as touched.
        if (cache->smoothing && cache->smoothBones[b.boneIndex].touch)
            m = &cache->smoothBones[b.boneIndex].matrix;
        // Bone matrices carry base-pose positions to the current pose, as SkinVertex uses them.
        // Applying the base pose first gives the bone's own frame in model space.
        Multiply_3x4Matrix(&out, m, &cache->skeleton[b.boneIndex]->BasePoseMat);
        return;
    }
    // Neither a bone nor a surface: the entry is free.
    if (b.surfaceIndex < 0) {
        out = identityMatrix;
        return;
    }
    // The search does not stop at a match, so the last override for the surface wins.
    const surfaceInfo_t *found = nullptr;
    for (const surfaceInfo_t &o : model.surfaceOverrides)
        if (o.surfaceNumber == b.surfaceIndex)
            found = &o;
    // Numbers above 9999 are not looked up in the mesh; the override alone must describe the
    // place.
    if (found && found->surfaceNumber > 9999)
        K2_ProcessSurfaceBolt2(*cache, nullptr, found, model.meshModel, out);
    else
        K2_ProcessSurfaceBolt2(*cache, K2_FindSurface(model.meshModel, b.surfaceIndex, 0), found, model.meshModel, out);
}
