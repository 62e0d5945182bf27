// The skeletal system's own records and calls: the mesh and animation files
// as they lie in the model file cache (host order once loaded, checked before
// the cache takes them and used in place afterwards), the bone cache, and the
// calls between the skeletal files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "renderer/tr_model.h"
#include "skeletal/K2_public.h"
#include "skeletal/K2_ragdoll.h"

// --- Mesh file (".krm") ---------------------------------------------------------------
constexpr int MDXM_VERSION = 6;
constexpr int MDXA_VERSION = 6;
constexpr int MDXM_MAX_VERTS = 1000;
constexpr int MDXM_MAX_TRIANGLES = 2000;
constexpr int MDXM_MAX_BONE_REFS = 32;  // a vertex names its bones in 5 bits

struct mdxmHeader_t {
    int ident;
    int version;
    char name[MAX_QPATH];
    char animName[MAX_QPATH];  // without ".kra"
    int animIndex;             // the animation file's model handle, set by the loader
    int numBones;
    int numLODs;
    int ofsLODs;
    int numSurfaces;
    int ofsSurfHierarchy;
    int ofsEnd;
};
static_assert(sizeof(mdxmHeader_t) == 164);

// Directly after the header: numSurfaces offsets of the hierarchy entries,
// counted from the end of the header.
struct mdxmSurfHierarchy_t {
    char name[MAX_QPATH];
    unsigned flags;
    char shader[MAX_QPATH];
    int shaderIndex;  // set by the loader; 0 the default shader
    int parentIndex;  // -1 a root
    int numChildren;
    int childIndexes[1];  // numChildren of them
};
static_assert(offsetof(mdxmSurfHierarchy_t, childIndexes) == 144);

struct mdxmSurface_t {
    int ident;  // SF_KRAEL once loaded
    int thisSurfaceIndex;
    int ofsHeader;  // kept as read
    int numVerts;
    int ofsVerts;
    int numTriangles;
    int ofsTriangles;
    int numBoneReferences;
    int ofsBoneReferences;
    int ofsEnd;
};
static_assert(sizeof(mdxmSurface_t) == 40);

struct mdxmVertex_t {
    float normal[3];
    float vertCoords[3];
    unsigned uiNmWeightsAndBoneIndexes;  // bone references, high weight bits, weight count - 1
    uint8_t BoneWeightings[4];           // low eight bits of weights 0 to 2
};
static_assert(sizeof(mdxmVertex_t) == 32);

struct mdxmTriangle_t {
    int indexes[3];
};

// --- Animation file (".kra") -----------------------------------------------------------
struct mdxaHeader_t {
    int ident;
    int version;
    char name[MAX_QPATH];
    float fScale;  // kept as read
    int numFrames;
    int ofsFrames;  // numFrames x numBones 24-bit pool indexes
    int numBones;
    int ofsCompBonePool;
    int ofsSkel;  // kept as read: the offset table follows the header
    int ofsEnd;
};
static_assert(sizeof(mdxaHeader_t) == 100);

struct mdxaSkel_t {
    char name[MAX_QPATH];
    unsigned flags;
    int parent;  // -1 the root
    mdxaBone_t BasePoseMat;
    mdxaBone_t BasePoseMatInv;
    int numChildren;
    int children[1];
};
static_assert(offsetof(mdxaSkel_t, children) == 172);

constexpr int MDXA_COMP_BONE_SIZE = 14;  // seven 16-bit values

// The records of a loaded (checked and swapped) image.
inline int *MDXM_HierarchyOffsets(mdxmHeader_t *h) { return reinterpret_cast<int *>(h + 1); }
inline mdxmSurfHierarchy_t *MDXM_Hierarchy(mdxmHeader_t *h, int surface) {
    return reinterpret_cast<mdxmSurfHierarchy_t *>(reinterpret_cast<byte *>(MDXM_HierarchyOffsets(h)) +
                                                   MDXM_HierarchyOffsets(h)[surface]);
}
template <typename T>
T *MDXM_SurfaceArray(mdxmSurface_t *s, int offset) {
    return reinterpret_cast<T *>(reinterpret_cast<byte *>(s) + offset);
}
inline mdxaSkel_t *MDXA_Skeleton(mdxaHeader_t *h, int bone) {
    const int *offsets = reinterpret_cast<const int *>(h + 1);
    return reinterpret_cast<mdxaSkel_t *>(reinterpret_cast<byte *>(h + 1) + offsets[bone]);
}

// The surface of that number in that LOD, or null for a number or LOD the
// mesh does not have.
mdxmSurface_t *K2_FindSurface(const model_t *mesh, int surfaceNumber, int lod);
// LOD count of a registered mesh: the levels 0 .. count - 1 exist.
int K2_MeshLodCount(const model_t *mesh);

// --- Rows of four floats ------------------------------------------------------------------
// GCC's generic vectors, a matrix row (or a column of the skinning palette) a
// vector: SSE on x86-64, AltiVec or plain float code on PowerPC. Each lane is
// computed as the float code computes it, to the bit.
typedef float k2v4 __attribute__((vector_size(16)));
typedef int k2v4i __attribute__((vector_size(16)));

// An mdxaBone_t held as its three rows.
struct k2Rows {
    k2v4 r[3];
};

inline k2v4 K2_Load4(const float *p) {
    k2v4 v;
    memcpy(&v, p, sizeof(v));
    return v;
}
inline void K2_Store4(float *p, k2v4 v) { memcpy(p, &v, sizeof(v)); }
inline k2v4 K2_Splat(float f) { return k2v4{f, f, f, f}; }
template <int lane>
inline k2v4 K2_Lane(k2v4 v) {
    return __builtin_shufflevector(v, v, lane, lane, lane, lane);
}
inline k2Rows K2_Rows(const mdxaBone_t &m) {
    return {{K2_Load4(m.matrix[0]), K2_Load4(m.matrix[1]), K2_Load4(m.matrix[2])}};
}
inline void K2_StoreRows(mdxaBone_t &m, const k2Rows &x) {
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++)
        K2_Store4(m.matrix[i], x.r[i]);
}

// Lanes 0 to 2 of a and lane 3 of b, by masks (cheaper than a shuffle of two).
inline k2v4 K2_Select3(k2v4 a, k2v4 b) {
    const k2v4i last = {0, 0, 0, -1};
    return (k2v4)(((k2v4i)a & ~last) | ((k2v4i)b & last));
}

// The square roots of lanes 0 to 2 (lane 3 is left as 0), each as sqrtf
// gives it: one instruction for all three on SSE, whose square root is
// IEEE's, correctly rounded lane by lane.
inline k2v4 K2_Sqrt3(k2v4 v) {
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(K2_Select3(v, K2_Splat(0.0f)));
#else
    return k2v4{sqrtf(v[0]), sqrtf(v[1]), sqrtf(v[2]), 0.0f};
#endif
}

// The product as Multiply_3x4Matrix forms it: row i is a[i][0] x b's row 0 +
// a[i][1] x row 1 + a[i][2] x row 2, then a[i][3] on the translation alone
// (the other lanes add -0, which leaves every value as it is).
inline k2Rows K2_MulRows(const k2Rows &a, const k2Rows &b) {
    k2Rows out;
    // Unrolled, so that the rows stay in registers between products.
#pragma GCC unroll 3
    for (int i = 0; i < 3; i++) {
        const k2v4 t = K2_Select3(K2_Splat(-0.0f), a.r[i]);
        out.r[i] = K2_Lane<0>(a.r[i]) * b.r[0] + K2_Lane<1>(a.r[i]) * b.r[1] + K2_Lane<2>(a.r[i]) * b.r[2] + t;
    }
    return out;
}

// w x A + (1 - w) x B, element by element.
inline k2Rows K2_BlendRows(float w, const k2Rows &A, const k2Rows &B) {
    const k2v4 a = K2_Splat(w), b = K2_Splat(1.0f - w);
    return {{a * A.r[0] + b * B.r[0], a * A.r[1] + b * B.r[1], a * A.r[2] + b * B.r[2]}};
}

// --- matcomp.cpp -----------------------------------------------------------------------
// Lanes a, b and c of v in lanes 0 to 2.
template <int a, int b, int c>
inline k2v4 K2_Pick(k2v4 v) {
    return __builtin_shufflevector(v, v, a, b, c, 3);
}

// (a[i], b[j], c[k], d[l]).
template <int i, int j, int k, int l>
inline k2v4 K2_Gather(k2v4 a, k2v4 b, k2v4 c, k2v4 d) {
    return __builtin_shufflevector(__builtin_shufflevector(a, b, i, 4 + j, i, 4 + j),
                                   __builtin_shufflevector(c, d, k, 4 + l, k, 4 + l), 0, 1, 4, 5);
}

// The four unsigned 16-bit values at p (host order) as floats: each widened
// by a zero half on its high side, which lies after it in memory on a
// little-endian machine and before it on a big-endian one.
inline k2v4 K2_Widen4(const unsigned char *p) {
    typedef unsigned short k2u16x8 __attribute__((vector_size(16)));
    typedef uint64_t k2u64x2 __attribute__((vector_size(16)));
    uint64_t bytes;
    memcpy(&bytes, p, sizeof(bytes));
    const k2u16x8 values = (k2u16x8)(k2u64x2{bytes, 0});  // the 8 bytes, then zeros
    const k2u16x8 zero = {};
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const k2u16x8 wide = __builtin_shufflevector(values, zero, 0, 8, 1, 9, 2, 10, 3, 11);
#else
    const k2u16x8 wide = __builtin_shufflevector(zero, values, 0, 8, 1, 9, 2, 10, 3, 11);
#endif
    return __builtin_convertvector((k2v4i)wide, k2v4);  // the same 16 bytes as four ints
}

// A compressed bone of the pool as the rows of its matrix, to the bit as
// MC_UnCompressQuat writes it.
inline k2Rows MC_UnCompressQuatRows(const unsigned char *comp) {
    // Values 0 to 3 and 3 to 6: the 14 bytes are all there is to read.
    const k2v4 q = K2_Widen4(comp) / K2_Splat(16383.0f) - K2_Splat(2.0f);  // w, x, y, z
    // Dividing by 64 is exact, and so is multiplying by 1 / 64; the
    // translation is in lanes 1 to 3.
    const k2v4 t = K2_Widen4(comp + 6) * K2_Splat(1.0f / 64.0f) - K2_Splat(512.0f);
    // The products 2a x b. Which factor is doubled does not matter: doubling
    // is exact, and no product of two values of this coding (0 or at least
    // 1 / 16383 in size) comes near the subnormal range.
    const k2v4 q2 = q + q;
    const k2v4 squares = q2 * q;                                    // 2ww, 2xx, 2yy, 2zz
    const k2v4 e = q2 * __builtin_shufflevector(q, q, 1, 2, 3, 0);  // 2wx, 2xy, 2yz, 2zw
    const k2v4 f = q2 * __builtin_shufflevector(q, q, 2, 3, 0, 1);  // 2wy, 2xz, 2yw, 2zx
    const k2v4 a = __builtin_shufflevector(e, f, 1, 2, 5, 5);       // 2xy, 2yz, 2xz
    const k2v4 b = __builtin_shufflevector(e, f, 3, 0, 4, 4);       // 2wz, 2wx, 2wy
    const k2v4 sum = a + b, difference = a - b;
    const k2v4 diagonal = (K2_Splat(1.0f) - K2_Pick<2, 1, 1>(squares)) - K2_Pick<3, 3, 2>(squares);
    // (1 - 2yy - 2zz, 2xy - 2wz, 2xz + 2wy), (2xy + 2wz, 1 - 2xx - 2zz, 2yz - 2wx),
    // (2xz - 2wy, 2yz + 2wx, 1 - 2xx - 2yy), each with its translation.
    return {{K2_Gather<0, 0, 2, 1>(diagonal, difference, sum, t), K2_Gather<0, 1, 1, 2>(sum, diagonal, difference, t),
             K2_Gather<2, 1, 2, 3>(difference, sum, diagonal, t)}};
}
void MC_UnCompressQuat(float mat[3][4], const unsigned char *compressedBone);
void MC_Compress(const float mat[3][4], unsigned char *comp);
void MC_UnCompress(float mat[3][4], const unsigned char *comp);

// --- K2_API.cpp: the registry, the clock, model pointers ----------------------------
bool K2_SetupModelPointers(CKrael2Info *model);
bool K2_SetupModelPointers(CKrael2Info_v &list);
bool K2_TestModelPointers(CKrael2Info *model);
void K2API_SetTime(int time, int base);
int K2API_GetTime(int ignored);
IKrael2InfoArray &TheKrael2InfoArray();
void SaveKrael2InfoArray();
void RestoreKrael2InfoArray();
// The registry image as SaveKrael2InfoArray hands it to the store (tests).
std::vector<byte> K2_RegistryImage();
// Resets the registry to its created state and fills it from an image; false
// (the registry then partly filled) when the image is broken.
bool K2_LoadRegistryImage(const byte *image, size_t size);
// The registry as created: every list released, ids and free slots as at the start.
void K2_ResetRegistry();
// Resets an instance to the default-built state, keeping nothing but its arrays' storage.
void K2_ResetInstance(CKrael2Info &model);
// Resizes a list of models. Growing moves them: the ragdoll tables forget the
// list's models first, and each bone cache follows its model's override list
// after, so that nothing keeps an address the move freed.
void K2_ResizeList(std::vector<CKrael2Info> &models, size_t count);

// --- K2_misc.cpp: matrices, the bone cache and the skeleton -----------------------------
extern const mdxaBone_t identityMatrix;  // a quarter turn about z
extern mdxaBone_t worldMatrix;
extern mdxaBone_t worldMatrixInv;
extern bool RedirudozuOnClient;  // the render pass is building a skeleton

void Multiply_3x4Matrix(mdxaBone_t *out, const mdxaBone_t *in2, const mdxaBone_t *in);
void Create_Matrix(const float *angles, mdxaBone_t *out);
void Inverse_Matrix(const mdxaBone_t *in, mdxaBone_t *out);
void K2_GenerateWorldMatrix(const float *angles, const float *origin);

// Counts the entries taken and freed in any override list (K2_bones.cpp), so
// that a bone cache knows when its table of entries by bone is out of date.
extern unsigned K2_boneListEdits;

struct boneTiming_t {
    int nextFrame;
    int frame;
    float lerp;  // weight of nextFrame
    float blendFrame;
    int blendNextFrame;
    bool blendActive;
    float blendLerp;  // weight of the new animation during a blend
};

// 64 bytes, the matrix first: in blocks of the zone's alignment every row
// lies in one cache line.
struct boneRecord_t {
    mdxaBone_t matrix;
    int renderTouch;
    int parent;
    int touch;        // the stamp at which matrix was computed; 0 never
    float baseScale;  // the length of the base pose's first row, which the unsquash keeps
};
static_assert(sizeof(boneRecord_t) == 64);

class CBoneCache {
public:
    mdxaHeader_t *animHeader = nullptr;
    model_t *meshModel = nullptr;
    std::vector<boneTiming_t> timing;
    boneRecord_t *bones = nullptr;
    boneRecord_t *smoothBones = nullptr;
    std::vector<mdxaSkel_t *> skeleton;
    int boneCount = 0;
    std::vector<boneInfo_t> *overrides = nullptr;
    mdxaBone_t rootMatrix{};
    int time = 0;
    int currentStamp = 3;
    int renderStamp = 0;
    int previousRenderStamp = 2;
    int lastRenderStamp = 1;
    bool smoothing = false;
    float smoothFactor = 0;
    int evaluations = 0;  // bones computed since the cache was made

    // By bone: the index of its first entry in the override list, or -1; made
    // on the first evaluation of a build and again whenever the list has
    // taken or freed an entry, grown or moved since (K2_boneListEdits).
    std::vector<int> overrideOf;
    int overrideStamp = 0;  // the build the table was made for; 0 none
    unsigned overrideEdits = 0;
    const boneInfo_t *overrideData = nullptr;
    size_t overrideCount = 0;

    void EvalLow(int bone);
    // The bone's entry in the override list (K2_Find_Bone_In_List), or null.
    boneInfo_t *OverrideOf(int bone) {
        std::vector<boneInfo_t> &list = *overrides;
        if (overrideStamp != currentStamp || overrideEdits != K2_boneListEdits || overrideData != list.data() ||
            overrideCount != list.size())
            IndexOverrides();
        const int index = overrideOf[bone];
        return index >= 0 ? &list[index] : nullptr;
    }

private:
    void IndexOverrides();
};

void K2_TransformKraelBones(std::vector<boneInfo_t> &overrides, const mdxaBone_t &rootMatrix, CKrael2Info &model,
                            int time, bool smooth);
// Draw surfaces still queued that name the cache are dropped with it.
void RemoveBoneCache(CBoneCache *cache);
// After the models moved: each cache reads its own model's override list again.
void K2_RelinkBoneCaches(std::vector<CKrael2Info> &models);
void K2_TimingModel(boneInfo_t &o, int currentTime, int frameCount, int &frame, int &nextFrame, float &lerp);
void UnCompressBone(float mat[3][4], int bone, const mdxaHeader_t *header, int frame);
const mdxaBone_t &EvalBoneCache(int bone, CBoneCache *cache);
const mdxaBone_t &K2_EvalRender(int bone, CBoneCache *cache);
bool K2_NeedsRecalc(CKrael2Info *model, int frameNumber);
// A bone's world matrix (worldMatrix x bone x base pose, rows normalised, the
// translation scaled) with its base poses; identityMatrix without a cache.
void K2_GetBoneMatrixLow(CKrael2Info &model, int bone, const float *scale, mdxaBone_t &out, const mdxaBone_t *&basePose,
                         const mdxaBone_t *&basePoseInv);
// The same for the bone's parent; its number, or -1.
int K2_GetParentBoneMatrixLow(CKrael2Info &model, int bone, const float *scale, mdxaBone_t &out,
                              const mdxaBone_t *&basePose, const mdxaBone_t *&basePoseInv);
void K2_GetBoneBasepose(CKrael2Info &model, int bone, const mdxaBone_t *&basePose, const mdxaBone_t *&basePoseInv);
const char *K2_GetBoneNameFromSkel(CKrael2Info &model, int bone);
mdxaHeader_t *K2_GetModA(CKrael2Info &model);
bool K2_WasBoneRendered(CKrael2Info &model, int bone);
// Writes at most max descendants of the bone (children first) and answers how many.
int K2_GetBoneDependents(CKrael2Info &model, int bone, int *out, int max);
void K2_ConstructKraelSkeleton(CKrael2Info_v &list, int time, bool useRoot, const float *scale);

// --- K2_bones.cpp: bone overrides ------------------------------------------------------
int K2_Find_Bone(const CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name);
int K2_Find_Bone_Rag(const CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name);
int K2_Find_Bone_In_List(const std::vector<boneInfo_t> &list, int boneNumber);
int K2_Add_Bone(const model_t *animModel, std::vector<boneInfo_t> &list, const char *name);
int K2_Get_Bone_Index(CKrael2Info *model, const char *name, bool add);
bool K2_Remove_Bone(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name);
bool K2_Remove_Bone_Index(std::vector<boneInfo_t> &list, int index);
bool K2_Stop_Bone_Index(std::vector<boneInfo_t> &list, int index, unsigned bits);
void K2_Init_Bone_List(std::vector<boneInfo_t> &list);
bool K2_Set_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index, int startFrame, int endFrame, unsigned flags,
                            float animSpeed, int currentTime, float setFrame, int blendTime, int frameCount);
bool K2_Set_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int startFrame, int endFrame,
                      unsigned flags, float animSpeed, int currentTime, float setFrame, int blendTime);
bool K2_Set_Bone_Anim_Quiet(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int startFrame,
                            int endFrame);
bool K2_Get_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index, int currentTime, float *currentFrame,
                            int *startFrame, int *endFrame, int *flags, float *animSpeed, int frameCount);
bool K2_Get_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int currentTime,
                      float *currentFrame, int *startFrame, int *endFrame, int *flags, float *animSpeed);
bool K2_Get_Bone_Anim_Range_Index(const std::vector<boneInfo_t> &list, int index, int *startFrame, int *endFrame);
bool K2_Get_Bone_Anim_Range(CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name, int *startFrame,
                            int *endFrame);
bool K2_Pause_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index, int currentTime, int frameCount);
bool K2_Pause_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, int currentTime);
bool K2_IsPaused(CKrael2Info *model, const std::vector<boneInfo_t> &list, const char *name);
bool K2_Stop_Bone_Anim_Index(std::vector<boneInfo_t> &list, int index);
bool K2_Stop_Bone_Anim(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name);
bool K2_Set_Bone_Angles_Index(CKrael2Info *model, std::vector<boneInfo_t> &list, int index, const float *angles,
                              unsigned flags, int s1, int s2, int s3, int blendTime, int currentTime);
bool K2_Set_Bone_Angles(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name, const float *angles,
                        unsigned flags, int s1, int s2, int s3, int blendTime, int currentTime);
bool K2_Set_Bone_Angles_Matrix_Index(std::vector<boneInfo_t> &list, int index, const mdxaBone_t &matrix, unsigned flags,
                                     int blendTime, int currentTime);
bool K2_Set_Bone_Angles_Matrix(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name,
                               const mdxaBone_t &matrix, unsigned flags);
bool K2_Stop_Bone_Angles_Index(std::vector<boneInfo_t> &list, int index);
bool K2_Stop_Bone_Angles(CKrael2Info *model, std::vector<boneInfo_t> &list, const char *name);
void K2_Generate_Matrix(const model_t *animModel, std::vector<boneInfo_t> &list, int index, const float *angles,
                        unsigned flags, int s1, int s2, int s3);

// --- K2_bolts.cpp -----------------------------------------------------------------------
int K2_Add_Bolt(CKrael2Info *model, std::vector<boltInfo_t> &bolts, std::vector<surfaceInfo_t> &overrides,
                const char *name);
int K2_Add_Bolt_Surf_Num(CKrael2Info *model, std::vector<boltInfo_t> &bolts, std::vector<surfaceInfo_t> &overrides,
                         int surfaceNumber);
bool K2_Remove_Bolt(std::vector<boltInfo_t> &bolts, int index);
void K2_Init_Bolt_List(std::vector<boltInfo_t> &bolts);
int K2_Find_Bolt_Bone_Num(const std::vector<boltInfo_t> &bolts, int bone);
int K2_Find_Bolt_Surface_Num(const std::vector<boltInfo_t> &bolts, int surface, int kind);
void K2_GetBoltMatrixLow(CKrael2Info &model, int bolt, const float *scale, mdxaBone_t &out);
void K2_ProcessSurfaceBolt2(CBoneCache &cache, const mdxmSurface_t *surface, const surfaceInfo_t *override,
                            const model_t *meshModel, mdxaBone_t &out);

// --- K2_surfaces.cpp ----------------------------------------------------------------------
int K2_IsSurfaceLegal(const model_t *mesh, const char *name, unsigned *flags);
int K2_GetSurfaceIndex(CKrael2Info *model, const char *name);
int K2_GetParentSurface(CKrael2Info *model, int surfaceIndex);
// With a negative number: indexes the list in the quick table and answers
// null. Otherwise the override of that surface in the list indexed last (a
// list must be indexed again after it changes), or null.
const surfaceInfo_t *K2_FindOverrideSurface(int surfaceNumber, const std::vector<surfaceInfo_t> &list);
// The override's flags through the quick table, else the surface's defaults;
// the number must be one the mesh has.
unsigned K2_EffectiveSurfaceFlags(const model_t *mesh, int surfaceNumber, const std::vector<surfaceInfo_t> &list);
bool K2_SetSurfaceOnOff(CKrael2Info *model, const char *name, int flags);
int K2_AddSurface(CKrael2Info *model, int surfaceNumber, int polyNumber, float weightI, float weightJ, int lod);
bool K2_RemoveSurface(std::vector<surfaceInfo_t> &list, int index);
int K2_IsSurfaceRendered(CKrael2Info *model, const char *name, const std::vector<surfaceInfo_t> &list);
// The LOD-0 surface of the last override whose surface has that name.
const mdxmSurface_t *K2_FindSurface(CKrael2Info *model, const std::vector<surfaceInfo_t> &list, const char *name,
                                    int *overrideIndex);
void K2_FindRecursiveSurface(const model_t *mesh, int surfaceNumber, const std::vector<surfaceInfo_t> &list,
                             int *activeSurfaces);
// Walks the subtree of surface `root` in hierarchy order (a surface, then
// each child's subtree in turn), calling visit(n, flags) with the surface's
// effective flags; visit answers whether to go on below n. The list is indexed
// in the quick table first. The loader made the child lists a tree (each
// surface listed once, by its parent), so a walk visits every surface at most
// once; it keeps its own stack, so a deep hierarchy cannot exhaust the call
// stack, and stops after numSurfaces visits whatever the data.
template <typename Visit>
void K2_WalkSurfaces(const model_t *mesh, int root, const std::vector<surfaceInfo_t> &overrides, Visit visit) {
    auto *h = mesh && mesh->meshData ? static_cast<mdxmHeader_t *>(mesh->meshData) : nullptr;
    if (!h || root < 0 || root >= h->numSurfaces)
        return;
    K2_FindOverrideSurface(-1, overrides);
    std::vector<int> pending(1, root);
    for (int visits = 0; !pending.empty() && visits < h->numSurfaces; visits++) {
        const int n = pending.back();
        pending.pop_back();
        if (!visit(n, K2_EffectiveSurfaceFlags(mesh, n, overrides)))
            continue;
        const mdxmSurfHierarchy_t *entry = MDXM_Hierarchy(h, n);
        for (int c = entry->numChildren; c-- > 0;)
            if (entry->childIndexes[c] >= 0 && entry->childIndexes[c] < h->numSurfaces)
                pending.push_back(entry->childIndexes[c]);
    }
}
bool K2_SetRootSurface(CKrael2Info_v &list, int modelIndex, const char *name);
int K2API_SetSurfaceOnOffFromSkin(CKrael2Info *model, int skinHandle);

// --- K2_draw.cpp: skeletal drawing -----------------------------------------------------
struct CRenderableSurface {
    int ident = 7;  // SF_KRAEL
    CBoneCache *boneCache = nullptr;
    mdxmSurface_t *surfaceData = nullptr;
    int *goreData = nullptr;  // a gore mark's vertex block at this LOD; null a mesh surface
    CRenderableSurface *goreChain = nullptr;
    float scale = 0;
    float fade = 0;
    float impactTime = 0;
};
constexpr int K2_RENDER_SURFACES = 2048;
// The next record of the ring, its pointers cleared.
CRenderableSurface *K2_AllocRS();
// Records queued for the back end that name a bone cache or a gore block
// about to be freed draw nothing.
void K2_ForgetRenderRecords(const void *ending);
int K2_ComputeLOD(const trRefEntity_t *ent, int lodCount, int bias);
constexpr int K2_MAX_ORDERED = 32;
// Writes at most K2_MAX_ORDERED models (attached ones after what they hang
// on) and answers how many.
int K2_Sort_Models(CKrael2Info_v &list, int *order);
void RootMatrix(CKrael2Info_v &list, int time, const float *scale, mdxaBone_t &out);

// --- K2_trace.cpp: posing into the transform space, ray and beam traces ------------------
constexpr int K2_MINIHEAP_SIZE = 262144;
struct CCollisionRecord;
struct CMiniHeap;
enum EK2_Collision : int;
extern int goreModelIndex;  // list position of the model being traced

void TransformPoint(const float *in, float *out, const mdxaBone_t *m);
void TransformAndTranslatePoint(const float *in, float *out, const mdxaBone_t *m);
// Poses one surface into the space: entry thisSurfaceIndex of transformedVerts
// then holds numVerts records of x, y, z, s, t.
void R_TransformEachSurface(const mdxmSurface_t *surface, const float *scale, CMiniHeap *space,
                            float **transformedVerts, CBoneCache *bones);
void K2_TransformSurfaces(int surface, const std::vector<surfaceInfo_t> &overrides, CBoneCache *bones,
                          const model_t *mesh, int lod, const float *scale, CMiniHeap *space, float **transformedVerts,
                          bool flag);
int K2_DecideTraceLod(const CKrael2Info &model, int lod);
void K2_TransformModel(CKrael2Info_v &list, int frameNumber, const float *scale, CMiniHeap *space, int lod,
                       bool forGore, SSkinGoreData_s *gore);
void K2_TraceModels(CKrael2Info_v &list, const float *start, const float *end, CCollisionRecord *records,
                    int entityNumber, EK2_Collision mode, int lod, float radius, float markWidth, float markHeight,
                    float markRotation, int markShader, SSkinGoreData_s *gore, bool skipIfLodDiffers);
// Records in ascending distance (a strict weak ordering).
bool QsortDistance(const CCollisionRecord &a, const CCollisionRecord &b);
void K2API_CollisionDetect(CCollisionRecord *records, CKrael2Info_v &list, const float *angles, const float *position,
                           int frameNumber, int entityNumber, const float *rayStart, const float *rayEnd,
                           const float *scale, CMiniHeap *workSpace, EK2_Collision mode, int lod, float radius);

// --- K2_gore.cpp: gore records and sets ----------------------------------------------------
constexpr int K2_GORE_LODS = 8;

// The mark geometry of one surface, a zone block per LOD: vertex count,
// triangle count, the source vertex of each vertex, positions and normals (4
// floats each, filled by the drawing), s and t, and three indexes a triangle.
struct CGoreRecord {
    void *blocks[K2_GORE_LODS] = {};
};

struct SGoreSurface {
    int markShader = 0;
    int recordId = 0;
    int deleteTime = 0;  // 0 never
    int fadeTime = 0;
    bool fadeColour = false;
    int startTime = 0;
    int growEndTime = -1;
    float growRate = 0;
    float startScale = 0;
};

struct CGoreSet {
    int id = 0;
    uint32_t refCount = 0;
    std::multimap<int, SGoreSurface> surfaces;  // by surface number
};

void ResetGoreTag();
int AllocGoreRecord();
CGoreRecord *FindGoreRecord(int id);
CGoreRecord *K2_GetGoreRecord(int id);
void DeleteGoreRecord(int id);
CGoreSet *NewGoreSet();
CGoreSet *FindGoreSet(int id);
// Drops one reference; the last destroys the set and its records.
void DeleteGoreSet(int id);
// A copy of an instance shares the set: one reference more.
void K2_ShareGoreSet(int id);
size_t K2_GoreRecordCount();
// Every record and set freed, the ids as at the start.
void K2_ResetGore();
int K2_GoreBlockSize(int vertexCount, int triangleCount);
// A clipped mark on surface `surface` of the model at list position modelIndex.
void K2_StoreGoreMark(CKrael2Info &model, int modelIndex, int surface, int lod, const SSkinGoreData_s &request,
                      int markShader, int vertexCount, const int *sources, const float *st, int triangleCount,
                      const int *indexes);
// The fade of a mark at `now`: 1 none, below 1 the alpha, 2 to 3 colour and alpha.
float K2_GoreFade(const SGoreSurface &mark, int now);
// Applies a fade to vertex colours; true when the vertices fade.
bool K2_FadeGoreColours(float fade, byte (*colours)[4], int count);
void K2API_AddSkinGore(CKrael2Info_v &list, SSkinGoreData_s &gore);
void K2API_ClearSkinGore(CKrael2Info_v &list);

// --- K2_save.cpp: the save chunk -------------------------------------------------------------
constexpr unsigned K2_SAVE_CHUNK = 'K' << 24 | 'R' << 16 | 'L' << 8 | '2';
// The chunk of a list: a 4-byte 0 for an invalid or empty one.
std::vector<byte> K2_SaveChunk(CKrael2Info_v &list);
// Rebuilds the list from one chunk of `length` bytes; a broken chunk is
// refused with a warning and leaves the list as it was. False also when a
// model's indexes do not fit its files (it is then an empty position).
bool K2_LoadChunk(CKrael2Info_v &list, const byte *data, size_t length);
// Appends the list's chunk to the save; false (with a warning) when the
// save's writer refused it.
bool K2_SaveKrael2Models(CKrael2Info_v &list);
void K2API_SaveKrael2Models(CKrael2Info_v &list);
void K2API_LoadKrael2Models(CKrael2Info_v &list, char *buffer, int length);

// --- K2_ragdoll.cpp and K2_ragsolve.cpp: the ragdoll and inverse kinematics ----------------
// The solver tables hold 256 bones; a set-up refuses bone numbers from 256 on.
constexpr int MAX_BONES_RAG = 256;

struct SRagEffector {
    float currentOrigin[3];
    float desiredDirection[3];
    float desiredOrigin[3];
    float radius;
    float weight;
};
static_assert(sizeof(SRagEffector) == 44);

// The solver tables, refilled by every set-up and shared by all instances.
// They name override entries by their index in the list of `model`, since a
// settle pass may add entries to that list and move its storage.
struct ragTables_t {
    CKrael2Info *model = nullptr;
    std::vector<int> rag;  // by bone number: override index, or -1
    int numRags = 0;
    int ragBlistIndex[MAX_BONES_RAG];  // by bone number: override index
    int ragBoneData[MAX_BONES_RAG];    // by solver index: override index
    SRagEffector ragEffectors[MAX_BONES_RAG];
    mdxaBone_t ragBones[MAX_BONES_RAG];  // current world matrices
    int tempDependents[MAX_BONES_RAG];
    bool haveDesiredPelvisOffset = false;
    float desiredPelvisOffset[3] = {0, 0, 0};
    int restState = 0;  // of the per-frame step: 0 moving, 1 coming to rest
};
extern ragTables_t ragTables;

// The override entry of solver index i.
inline boneInfo_t &K2_RagBone(int i) { return ragTables.model->boneOverrides[ragTables.ragBoneData[i]]; }

void K2_SetRagDoll(CKrael2Info_v &list, CRagDollParams *params);
bool K2_RagDollSetup(CKrael2Info &model, int time, bool resetOrigin, const float *origin, bool checkRendered);
int K2_Set_Bone_Rag(std::vector<boneInfo_t> &list, const char *name, CKrael2Info &model, const float *scale,
                    const float *origin);
int K2_Set_Bone_Angles_Rag(CKrael2Info &model, std::vector<boneInfo_t> &list, const char *name, int ragFlags,
                           const float *mins, const float *maxs, int blendTime, float radius);
int K2_Set_Bone_Angles_IK(CKrael2Info &model, std::vector<boneInfo_t> &list, const char *name, float radius);
bool K2_SetBoneIKState(CKrael2Info_v &list, int time, const char *boneName, int ikState,
                       sharedSetBoneIKStateParams_t *params);
bool K2_IKMove(CKrael2Info_v &list, int time, sharedIKMoveParams_t *params);
// The no-name inverse-kinematics set-up of model modelIndex of the list, posed
// at the record's origin, angles and scale; false when the model has none of
// the bones.
bool K2_InitIK(CRagDollUpdateParams *params, int time, CKrael2Info_v &list, int modelIndex);
// Lets the list's ragdoll go: the first model in use, when it is a ragdoll,
// loses its bone overrides and its ragdoll and phase flags.
void K2_ResetRagDoll(CKrael2Info_v &list);
// A shot from `from` that hit at `hit` kicks the instance's ragdoll joints.
void K2_SetRagDollBullet(CKrael2Info &instance, const float *from, const float *hit);
// Frees the solver's table by bone number; the next set-up makes it again.
void K2_FreeRag();
// The tables stop naming any of count models from first on, which are about
// to move or end; the next set-up fills them again.
void K2_RagForgetModels(const CKrael2Info *first, size_t count);

void K2_RagDollCurrentPosition(CKrael2Info_v &list, int modelIndex, int time, const float *angles,
                               const float *position, const float *scale);
int K2_RagDollSettlePositionNumeroTrois(CKrael2Info_v &list, CRagDollUpdateParams *params, int time);
bool K2_ApplyRealBonePhysics(boneInfo_t &bone, SRagEffector &effector, CRagDollUpdateParams *params, float *goal);
void K2_RagDollSolve(CKrael2Info_v &list, int modelIndex, bool limitAngles, float decay);
void K2_IKSolve(CKrael2Info_v &list, int modelIndex);
void K2_RagGetAnimMatrix(CKrael2Info &model, int bone, mdxaBone_t &out, int frame);
void K2_RagGetBoneBasePoseMatrixLow(CKrael2Info &model, int bone, const mdxaBone_t &boneMatrix, mdxaBone_t &out,
                                    const float *scale);
// The per-frame step; no entry point runs it (the animate entry does nothing).
void K2_Animate_Bone_List(CKrael2Info_v &list, int time, int modelIndex, CRagDollUpdateParams *params);
// The trace of the ragdoll: the world and the linked entities but `ignore`,
// solid and body contents, no skeletal hits; a clear trace without a server.
void Rag_Trace(trace_t &result, const float *start, const float *mins, const float *maxs, const float *end, int ignore);

// --- The API table (K2_API.cpp) ---------------------------------------------------------
void R_FillSkeletalExports(rendererExports_t *re);
