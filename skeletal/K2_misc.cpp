// Bone evaluation: the 3 x 4 matrix helpers and the world matrix, the bone
// cache of each instance (a build records the root, the time and the
// overrides; bones are computed lazily, parents first, at most once a build),
// the timing model of an animation override, and the skeleton of a whole list
// with its new-origin root and models hanging on other models' bolts.
#include <cmath>
#include <cstring>

#include "common/common.h"
#include "skeletal/K2_local.h"

// Turns animation frames, angle overrides and a root matrix into bone matrices kept in each
// model's cache. K2_ConstructKraelSkeleton orders the models and starts a build for each through
// K2_TransformKraelBones, which only stores inputs and raises currentStamp; EvalBoneCache and
// K2_EvalRender do the maths later through EvalLow and K2_TransformBone. A build must therefore
// come before any query. A bone counts as computed while its touch equals currentStamp, so raising
// the stamp outdates the whole skeleton without clearing memory. Frame timing passes from parent
// to child, so a bone with no animation of its own plays its parent's.
const mdxaBone_t identityMatrix = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
mdxaBone_t worldMatrix;
mdxaBone_t worldMatrixInv;
// Read when a build starts, for the render stamp, and again whenever a bone is computed, to pick
// its override matrix. Changing it between a build and its queries would mix the two kinds of
// override.
bool RedirudozuOnClient;

// At speed 1 an animation moves one frame every 50 ms, 20 frames a second.
constexpr float K2_FRAME_MS = 50.0f;

// --- Matrices ------------------------------------------------------------------------------
void Multiply_3x4Matrix(mdxaBone_t *out, const mdxaBone_t *in2, const mdxaBone_t *in) {
    // in2 is the left operand, the outer transform: K2_GetBoneMatrixLow passes worldMatrix there
    // and the bone as in.
    K2_StoreRows(*out, K2_MulRows(K2_Rows(*in2), K2_Rows(*in)));
}

void Create_Matrix(const float *angles, mdxaBone_t *out) {
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    for (int row = 0; row < 3; row++) {
        // The columns are forward, left and up; AngleVectors gives right, hence the sign. Zero
        // angles yield the unit matrix.
        out->matrix[row][0] = forward[row];
        out->matrix[row][1] = -right[row];
        out->matrix[row][2] = up[row];
        out->matrix[row][3] = 0;
    }
}

// Transposes the rotation, which inverts it only if its rows are orthonormal; a scaled matrix
// would come out wrong. The translation is turned back by the same transpose and negated, so an
// unrotated shift of 5 becomes -5. Working in a local lets in and out be the same matrix.
void Inverse_Matrix(const mdxaBone_t *in, mdxaBone_t *out) {
    mdxaBone_t r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            r.matrix[i][j] = in->matrix[j][i];
        r.matrix[i][3] = -(in->matrix[0][3] * in->matrix[0][i] + in->matrix[1][3] * in->matrix[1][i] +
                           in->matrix[2][3] * in->matrix[2][i]);
    }
    *out = r;
}

// Null angles or a null origin count as zeros.
void K2_GenerateWorldMatrix(const float *angles, const float *origin) {
    const vec3_t none = {0, 0, 0};
    Create_Matrix(angles ? angles : none, &worldMatrix);
    for (int row = 0; row < 3; row++)
        worldMatrix.matrix[row][3] = origin ? origin[row] : 0;
    // Comes last, since the inverse needs both the rotation and the translation filled in.
    Inverse_Matrix(&worldMatrix, &worldMatrixInv);
}

namespace {

// Measures the 3 x 3 part only; column 3 is the translation and stays out.
float RowLength(const mdxaBone_t &m, int row) {
    return sqrtf(m.matrix[row][0] * m.matrix[row][0] + m.matrix[row][1] * m.matrix[row][1] +
                 m.matrix[row][2] * m.matrix[row][2]);
}

float RowLength(k2v4 row) {
    const k2v4 square = row * row;
    return sqrtf(square[0] + square[1] + square[2]);
}

// Rows of the 3 x 3 part normalised (when longer than 0.0001) and scaled by
// the base pose's first row length, taken in the bone's own frame.
inline __attribute__((always_inline)) k2Rows Unsquash(const k2Rows &matrix, const mdxaSkel_t *skel, float baseScale) {
    // BasePoseMat moves the matrix into the bone's own frame and BasePoseMatInv, at the end, takes
    // it back out; lengths measured without this step would not compare with baseScale.
    k2Rows x = K2_MulRows(matrix, K2_Rows(skel->BasePoseMat));
    const k2v4 k = K2_Splat(baseScale);
    // The three rows' squared lengths at once, each summed in column order.
    const k2v4 s0 = x.r[0] * x.r[0], s1 = x.r[1] * x.r[1], s2 = x.r[2] * x.r[2];
    // Transposes the squares so that one vector addition works on all rows: low holds x0 x1 y0 y1
    // and high starts with z0 z1. The sums put the squared length of row 0, 1 and 2 in lanes 0, 1
    // and 2; lane 3 repeats row 2.
    const k2v4 low = __builtin_shufflevector(s0, s1, 0, 4, 1, 5), high = __builtin_shufflevector(s0, s1, 2, 6, 3, 7);
    const k2v4 squares = (__builtin_shufflevector(low, s2, 0, 1, 4, 4) + __builtin_shufflevector(low, s2, 2, 3, 5, 5)) +
                         __builtin_shufflevector(high, s2, 0, 1, 6, 6);
    const k2v4 lengths = K2_Sqrt3(squares);
    // Without branches: every row is divided, and a row too short to
    // normalise keeps its old values through the mask.
    const k2v4i longer = (lengths > K2_Splat(0.0001f)) & k2v4i{-1, -1, -1, 0};
    auto row = [&](k2v4 r, k2v4 length, k2v4i keep) {
        // A zero row divides to NaN here, which does no harm: its mask is 0, so the old bits are
        // taken.
        return (k2v4)(((k2v4i)(r / length * k) & keep) | ((k2v4i)r & ~keep));
    };
    // The masks keep lane 3, the translation, as it is.
    const k2Rows y = {{row(x.r[0], K2_Lane<0>(lengths), __builtin_shufflevector(longer, longer, 0, 0, 0, 3)),
                       row(x.r[1], K2_Lane<1>(lengths), __builtin_shufflevector(longer, longer, 1, 1, 1, 3)),
                       row(x.r[2], K2_Lane<2>(lengths), __builtin_shufflevector(longer, longer, 2, 2, 2, 3))}};
    return K2_MulRows(y, K2_Rows(skel->BasePoseMatInv));
}

// A frame number from a float; values far outside any file are cut short of
// the integer range (the clamps that follow refuse them all the same).
int TruncFrame(float f) {
    // Written as a negation so that NaN lands here too; converting NaN or an out-of-range float to
    // int is undefined.
    if (!(f > -1e9f))
        return -1000000000;
    if (f > 1e9f)
        return 1000000000;
    return static_cast<int>(f);
}

// Keeps a single-frame animation at frame 0 from giving frame -1. Frames that are too high are
// left to the range checks in K2_TransformBone.
int SmallestFrame(int frame) { return frame < 0 ? 0 : frame; }

// The timing model, inline in the bone computation, which runs it for every
// animated bone.
inline __attribute__((always_inline)) void TimingModel(boneInfo_t &o, int currentTime, int &frame, int &nextFrame,
                                                       float &lerp) {
    // The start is included and the end is not: 10 to 20 plays 10..19 forwards, and 20 to 10 at
    // negative speed plays 20 down to 11.
    const int S = o.startFrame, E = o.endFrame;
    const float v = o.animSpeed;
    const int n = E - S;
    const bool loops = (o.flags & BONEFLAG_ANIM_LOOP) != 0;
    const bool holds = (o.flags & (BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD)) == (BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD);
    // A non-zero pauseTime replaces the clock, which freezes the animation at that moment.
    const int T = o.pauseTime ? o.pauseTime : currentTime;
    // The subtraction is done in double, so that distant times cannot overflow an int.
    float t = static_cast<float>(static_cast<double>(T) - o.startTime) / K2_FRAME_MS;
    // An animation that starts in the future waits on its first frame.
    if (t < 0)
        t = 0;
    // The unwrapped position: start 10, speed 1 and 125 ms give t = 2.5 and F = 12.5.
    const float F = S + t * v;
    // Clears the bits in the override itself, so the end is permanent. The outputs stay untouched,
    // which leaves the bone with the timing it took from its parent.
    auto end = [&] { o.flags &= ~BONEFLAG_ANIM_BITS; };

    // An empty range is one still frame. Returning here also keeps a zero divisor away from the
    // fmod calls below.
    if (n == 0) {
        frame = nextFrame = SmallestFrame(v >= 0 ? E - 1 : E + 1);
        lerp = 0;
        return;
    }
    if (v > 0) {
        if (F <= E - 1) {
            frame = TruncFrame(F);
            lerp = F - frame;
            nextFrame = frame + 1;
            // Reached at F = E - 1 exactly, where lerp is 0; the next frame must still be one
            // inside the range.
            if (nextFrame >= E)
                nextFrame = loops ? S : E - 1;
        } else if (!loops) {
            // Past the last frame without looping: either the animation ends, or both hold bits
            // are set and it rests on E - 1.
            if (!holds) {
                end();
                return;
            }
            frame = nextFrame = E - 1;
            lerp = 0;
        } else if (F < E) {
            // The stretch from the last frame back to the first: with 0 to 10 and F = 9.25 this
            // blends frame 9 with frame 0 at 0.25.
            frame = TruncFrame(F);
            lerp = F - frame;
            nextFrame = S;
        } else {
            // Brings the position back into the range from S up to, not including, E: with 10 to
            // 20 and F = 25, 10 + fmod(5, 10) = 15.
            const float wrapped = static_cast<float>(S + fmod(static_cast<double>(F) - E, n));
            frame = TruncFrame(wrapped);
            lerp = wrapped - frame;
            nextFrame = wrapped < E - 1 ? frame + 1 : S;
        }
        return;
    }
    // Negative speed, or speed 0, which rests on S whatever the end is. Going down, the current
    // frame is the one above F: with 20 to 10 and F = 17.25, frame is 18, nextFrame 17 and lerp
    // 0.75.
    if (F >= E + 1 || v == 0) {
        const float c = ceilf(v == 0 ? static_cast<float>(S) : F);
        if (c > S) {
            frame = nextFrame = S;
            lerp = 0;
        } else {
            frame = TruncFrame(c);
            lerp = c - F;
            nextFrame = frame - 1;
            if (nextFrame < E + 1)
                nextFrame = loops ? S : E + 1;
        }
    } else if (!loops) {
        if (!holds) {
            end();
            return;
        }
        frame = nextFrame = E + 1;
        lerp = 0;
    } else if (F >= E) {
        frame = E;
        lerp = (E + 1) - F;
        nextFrame = S;
    } else {
        // n is negative here and fmod keeps the sign of F - E, so subtracting n lifts the position
        // above E: with 20 to 10 and F = 5, 10 + (-5) + 10 = 15.
        const float wrapped = static_cast<float>(E + fmod(static_cast<double>(F) - E, n) - n);
        const float c = ceilf(wrapped);
        frame = TruncFrame(c);
        lerp = c - wrapped;
        nextFrame = c <= E + 1 ? S : frame - 1;
    }
}

// One bone's frames in the animation file: a frame's compressed bone in the
// pool, and its matrix.
class BoneFrames {
public:
    // Each frame stores one three-byte pool index per bone, and frames follow one another, so a
    // bone's entries lie 3 * numBones bytes apart. Frames and indices are not checked here;
    // callers keep them in range.
    BoneFrames(const mdxaHeader_t *header, int bone)
        : entries(reinterpret_cast<const byte *>(header) + header->ofsFrames + 3 * bone), stride(3 * header->numBones),
          pool(reinterpret_cast<const byte *>(header) + header->ofsCompBonePool) {}
    int Index(int frame) const {
        const byte *entry = entries + static_cast<ptrdiff_t>(frame) * stride;
        // A 24-bit little-endian number: the bytes 0x10, 0x02, 0x00 give 0x210, or 528.
        return entry[0] | entry[1] << 8 | entry[2] << 16;
    }
    k2Rows Matrix(int index) const {
        return MC_UnCompressQuatRows(pool + static_cast<ptrdiff_t>(index) * MDXA_COMP_BONE_SIZE);
    }

private:
    const byte *entries;  // the bone's entry in frame 0
    ptrdiff_t stride;     // from one frame's entries to the next
    const byte *pool;
};

// Expects the parent's matrix to be computed and timing[b] to hold the parent's timing already;
// EvalLow sees to both and marks the bone as touched afterwards. Not checking here keeps a direct
// call cheap but leaves the order to the caller.
void K2_TransformBone(int b, CBoneCache &cache) {
    cache.evaluations++;
    boneTiming_t &R = cache.timing[b];
    boneInfo_t *o = cache.OverrideOf(b);
    const int t = cache.time;
    const int frameCount = cache.animHeader->numFrames;
    if (o) {
        if (o->flags & BONEFLAG_ANIM_BLEND) {
            // The difference is taken in 64 bits so that it cannot overflow. Requiring d <
            // blendTime also shuts out a zero blendTime before the division: 50 ms into a 200 ms
            // blend gives blendLerp 0.25.
            const float d = static_cast<float>(static_cast<int64_t>(t) - o->blendStart);
            if (d >= 0 && d < o->blendTime) {
                R.blendFrame = o->blendFrame;
                R.blendNextFrame = o->blendNextFrame;
                R.blendActive = true;
                R.blendLerp = d / o->blendTime;
            } else {
                R.blendActive = false;
            }
        } else if ((o->flags & BONEFLAG_ANIMATES) || (r_krael2noblend && r_krael2noblend->integer)) {
            // A bone that starts its own animation without a blend must drop the blend inherited
            // from its parent.
            R.blendActive = false;
        }
        if (o->flags & BONEFLAG_ANIMATES)
            TimingModel(*o, t, R.frame, R.nextFrame, R.lerp);
        // Comes after the timing model, which would otherwise write lerp again. With 0 the pose
        // snaps from frame to frame.
        if ((r_krael2nolerp && r_krael2nolerp->integer) || (o->flags & BONEFLAG_ANIM_NOLERP))
            R.lerp = 0;
    }
    // Frames outside the file fall back to frame 0 rather than to the nearest one. BoneFrames
    // reads without checks, so this has to come before any lookup.
    if (R.nextFrame < 0 || R.nextFrame >= frameCount)
        R.nextFrame = 0;
    if (R.frame < 0 || R.frame >= frameCount)
        R.frame = 0;
    // The negated test also catches NaN.
    if (!(R.blendFrame >= 0) || TruncFrame(R.blendFrame) >= frameCount)
        R.blendFrame = 0;
    if (R.blendNextFrame < 0 || R.blendNextFrame >= frameCount)
        R.blendNextFrame = 0;

    // Frames that share a compressed bone (a bone holding still) share its
    // matrix, decoded once.
    const BoneFrames frames(cache.animHeader, b);
    const int current = frames.Index(R.frame);
    const k2Rows currentMatrix = frames.Matrix(current);
    k2Rows M = currentMatrix;
    // With lerp 0 the next frame is not decoded at all. The factor given to K2_BlendRows is the
    // weight of the matrix that follows it.
    if (R.lerp != 0) {
        const int next = frames.Index(R.nextFrame);
        M = K2_BlendRows(R.lerp, next == current ? currentMatrix : frames.Matrix(next), currentMatrix);
    }
    if (R.blendActive) {
        // The old animation's frame between its two frames, weighted towards
        // the nearer one, so that it moves on smoothly from where it was.
        const int whole = TruncFrame(R.blendFrame);
        // A blendFrame of 7.25 gives frame 7 and f = 0.25.
        const float f = R.blendFrame - whole;
        const int from = frames.Index(whole), to = frames.Index(R.blendNextFrame);
        const k2Rows fromMatrix = from == current ? currentMatrix : frames.Matrix(from);
        const k2Rows toMatrix = to == from ? fromMatrix : frames.Matrix(to);
        // blendLerp grows from 0, wholly the old animation, towards 1, wholly the new one.
        M = K2_BlendRows(R.blendLerp, M, K2_BlendRows(f, toMatrix, fromMatrix));
    }

    const int parent = cache.bones[b].parent;
    // A bone without a parent hangs on the root matrix of the build.
    const k2Rows P = K2_Rows(parent >= 0 ? cache.bones[parent].matrix : cache.rootMatrix);
    const mdxaSkel_t *skel = cache.skeleton[b];
    k2Rows matrix;
    if (o && (o->flags & BONEFLAG_ANGLES_MASK)) {
        const k2Rows A = K2_Rows(RedirudozuOnClient ? o->renderMatrix : o->overrideMatrix);
        // Absolute is tested first and so wins if the local bit is set as well.
        if (o->flags & BONEFLAG_ANGLES_ABSOLUTE) {
            const k2Rows T = K2_MulRows(P, M);
            // The override's turn at the animated frame's scale and place.
            auto overridden = [&] {
                // Works in the bone's own frame: A supplies the turn, the first row's length of X
                // the scale, and X the position. The parent's rotation thus moves the bone without
                // turning it.
                const k2Rows X = K2_MulRows(T, K2_Rows(skel->BasePoseMat));
                const k2v4 k = K2_Splat(RowLength(X.r[0]));
                k2Rows Y;
                for (int row = 0; row < 3; row++)
                    Y.r[row] = K2_Select3(A.r[row] * k, X.r[row]);
                return K2_MulRows(Y, K2_Rows(skel->BasePoseMatInv));
            };
            const int64_t since = static_cast<int64_t>(t) - o->angleBlendStart;
            if (o->angleBlendTime == 0 || since <= o->angleBlendTime) {
                matrix = overridden();
            } else {
                const float s = static_cast<float>(since) / o->angleBlendTime;
                matrix = s <= 1 ? K2_BlendRows(s, overridden(), T) : T;
            }
        } else if (o->flags & BONEFLAG_ANGLES_LOCAL) {
            // The override takes the place of the animated matrix M, so the animation has no say
            // in this bone.
            matrix = K2_MulRows(P, A);
        } else {
            matrix = K2_MulRows(P, M);
        }
        // Multiplied on the right, so it acts before the transform chosen above, and it can add to
        // each of those cases.
        if (o->flags & BONEFLAG_ANGLES_AFTER)
            matrix = K2_MulRows(matrix, A);
    } else {
        matrix = K2_MulRows(P, M);
    }
    // Without the cvar the correction is on.
    if (!r_krael2unsquash || r_krael2unsquash->integer)
        matrix = Unsquash(matrix, skel, cache.bones[b].baseScale);
    K2_StoreRows(cache.bones[b].matrix, matrix);
}

// Leaves the root, time, stamps and override pointer to K2_TransformKraelBones, which must set
// them before a bone is evaluated.
CBoneCache *K2_CreateBoneCache(CKrael2Info &model) {
    auto *cache = new CBoneCache;
    cache->animHeader = model.animHeader;
    cache->meshModel = model.meshModel;
    cache->boneCount = model.animHeader->numBones;
    // Zeroed: a root other than bone 0 starts from a cleared record too.
    cache->timing.assign(cache->boneCount, boneTiming_t{});
    // Both bone blocks in one zone block, the smoothed one second. Not
    // zero-filled: a matrix is read only once its touch says it was written,
    // so the records' other fields are all that needs setting.
    const int bytes = 2 * cache->boneCount * static_cast<int>(sizeof(boneRecord_t));
    // Owned by the cache and given back in RemoveBoneCache. smoothBones points into the same block
    // and must not be freed by itself.
    cache->bones = static_cast<boneRecord_t *>(ri.Malloc(bytes, TAG_KRAEL2, 0, 16));
    cache->smoothBones = cache->bones + cache->boneCount;
    cache->skeleton.resize(cache->boneCount);
    for (int b = 0; b < cache->boneCount; b++) {
        cache->skeleton[b] = MDXA_Skeleton(model.animHeader, b);
        boneRecord_t &bone = cache->bones[b];
        // The block arrives uninitialised, and EvalLow compares touch with currentStamp before any
        // matrix has been written.
        bone.renderTouch = bone.touch = 0;
        bone.parent = cache->skeleton[b]->parent;
        bone.baseScale = RowLength(cache->skeleton[b]->BasePoseMat, 0);
        boneRecord_t &smoothed = cache->smoothBones[b];
        smoothed.renderTouch = smoothed.parent = smoothed.touch = 0;
        smoothed.baseScale = 0;
    }
    return cache;
}

// The first override with the ragdoll bit, or null.
const boneInfo_t *K2_FirstRagdollBone(const std::vector<boneInfo_t> &overrides) {
    // Entries with a negative boneIndex are passed over. The pointer returned goes into the vector
    // and dies when the vector grows.
    for (const boneInfo_t &bone : overrides)
        if (bone.boneIndex >= 0 && (bone.flags & BONEFLAG_RAGDOLL))
            return &bone;
    return nullptr;
}

}  // namespace

// --- The bone cache -------------------------------------------------------------------------
void UnCompressBone(float mat[3][4], int bone, const mdxaHeader_t *header, int frame) {
    // The frame must lie inside the file; unlike K2_TransformBone, this does not check it.
    const BoneFrames frames(header, bone);
    const k2Rows m = frames.Matrix(frames.Index(frame));
    for (int row = 0; row < 3; row++)
        K2_Store4(mat[row], m.r[row]);
}

// Accepts null. The model's own pointer is not reset, so a caller that keeps the model must do
// that.
void RemoveBoneCache(CBoneCache *cache) {
    if (!cache)
        return;
    // Runs while the cache and its bones still exist.
    K2_ForgetRenderRecords(cache);
    ri.Free(cache->bones);  // and the smoothed bones after them
    delete cache;
}

// A cache points at the override list inside its model, so once the models have moved in memory
// the pointers must be set again.
void K2_RelinkBoneCaches(std::vector<CKrael2Info> &models) {
    for (CKrael2Info &model : models)
        if (model.boneCache)
            model.boneCache->overrides = &model.boneOverrides;
}

// The override list is kept by pointer and read when bones are evaluated, so it must outlive this
// build's queries. The root matrix is copied.
void K2_TransformKraelBones(std::vector<boneInfo_t> &overrides, const mdxaBone_t &rootMatrix, CKrael2Info &model,
                            int time, bool smooth) {
    if (!model.animHeader || model.animHeader->numBones < 1)
        return;
    CBoneCache *&cache = model.boneCache;
    // A new animation (another offset or file) or bone count: the arrays and
    // skeleton pointers of the old one are no longer this skeleton's.
    if (cache && (cache->animHeader != model.animHeader || cache->boneCount != model.animHeader->numBones)) {
        RemoveBoneCache(cache);
        cache = nullptr;
    }
    if (!cache)
        cache = K2_CreateBoneCache(model);
    cache->meshModel = model.meshModel;
    cache->animHeader = model.animHeader;
    cache->smoothing = false;
    const float smoothValue = r_krael2animsmooth ? r_krael2animsmooth->value : 0.25f;
    // Only values strictly between 0 and 1 smooth; at 1 the old pose would never give way.
    if (smooth && smoothValue > 0 && smoothValue < 1) {
        // Must be read before lastRenderStamp is overwritten below; K2_EvalRender uses it to
        // recognise a pose from the last render build.
        cache->previousRenderStamp = cache->lastRenderStamp;
        float factor = smoothValue;
        const boneInfo_t *rag = (model.flags & K2_MODEL_RAGDOLL) ? K2_FirstRagdollBone(overrides) : nullptr;
        if (rag) {
            // Stirred within the last 249 ms, now excluded: at time 1000 that means 751 to 999. A
            // zero ragStirTime means none. The higher the factor, the more of the old pose
            // remains.
            if (rag->ragStirTime && rag->ragStirTime >= static_cast<int64_t>(time) - 249 && rag->ragStirTime < time)
                factor = 0.9f;
            else
                factor = time < rag->ragAirTime ? 0.2f : 0.8f;
        }
        cache->smoothFactor = factor;
        cache->smoothing = true;
    } else {
        cache->smoothFactor = 1;
    }
    cache->currentStamp++;
    if (RedirudozuOnClient)
        cache->lastRenderStamp = cache->renderStamp = cache->currentStamp;
    else
        cache->renderStamp = 0;
    cache->overrides = &overrides;
    cache->rootMatrix = rootMatrix;
    cache->time = time;
    // A root has no parent to copy timing from, so without this bone 0 would go on with the last
    // build's frame after its override ended.
    cache->timing[0] = boneTiming_t{};
}

void CBoneCache::IndexOverrides() {
    const std::vector<boneInfo_t> &list = *overrides;
    // From the back, so that the first entry of a bone is the one kept.
    overrideOf.assign(boneCount, -1);
    // The test before the decrement lets an unsigned index reach 0 and copes with an empty list.
    // If entries 0 and 3 both name bone 7, 3 is written first and 0 replaces it.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].boneIndex >= 0 && list[i].boneIndex < boneCount)
            overrideOf[list[i].boneIndex] = static_cast<int>(i);
    // Records which build, edit count, address and length the index was made from.
    overrideStamp = currentStamp;
    overrideEdits = K2_boneListEdits;
    overrideData = list.data();
    overrideCount = list.size();
}

// The bone index is not checked; callers must keep it within boneCount.
void CBoneCache::EvalLow(int bone) {
    if (bones[bone].touch == currentStamp)
        return;
    // Most often the parent is computed already (skinning and the benchmark
    // ask for the bones in skeleton order).
    const int parent = bones[bone].parent;
    if (parent < 0 || bones[parent].touch == currentStamp) {
        // Copied before the bone is computed, so that an override can replace parts of it and the
        // rest stays the parent's.
        if (parent >= 0)
            timing[bone] = timing[parent];
        K2_TransformBone(bone, *this);
        bones[bone].touch = currentStamp;
        return;
    }
    // The bone and its ancestors not yet computed in this build, nearest first;
    // the file's parent links were checked to end at a root.
    static std::vector<int> chain;
    chain.clear();
    for (int at = bone; at >= 0 && bones[at].touch != currentStamp; at = bones[at].parent)
        chain.push_back(at);
    // Walks from the topmost ancestor down: for bone 9 under 4 under a computed 0, the chain is 9,
    // 4 and the order of work is 4, 9.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int b = *it;
        if (bones[b].parent >= 0)
            timing[b] = timing[bones[b].parent];
        K2_TransformBone(b, *this);
        bones[b].touch = currentStamp;
    }
}

// Gives the unsmoothed matrix. The reference points into the cache and is overwritten by a later
// build.
const mdxaBone_t &EvalBoneCache(int bone, CBoneCache *cache) {
    cache->EvalLow(bone);
    return cache->bones[bone].matrix;
}

// Smoothed matrices are kept apart from the exact ones, so children are still computed from
// unsmoothed parents and the lag does not add up along the skeleton.
const mdxaBone_t &K2_EvalRender(int bone, CBoneCache *cache) {
    if (cache->bones[bone].touch != cache->currentStamp) {
        cache->bones[bone].renderTouch = cache->renderStamp;
        cache->EvalLow(bone);
    }
    const mdxaBone_t &m = cache->bones[bone].matrix;
    if (!cache->smoothing)
        return m;
    boneRecord_t &s = cache->smoothBones[bone];
    if (s.touch == cache->currentStamp)
        return s.matrix;
    k2Rows x = K2_Rows(m);
    // Blends only with a pose from the last render build. A bone not drawn then has an outdated
    // pose, so it starts afresh from the current one.
    if (s.touch == cache->previousRenderStamp) {
        const k2Rows old = K2_Rows(s.matrix);
        const k2v4 f = K2_Splat(cache->smoothFactor);
        for (int i = 0; i < 3; i++)
            x.r[i] = x.r[i] + f * (old.r[i] - x.r[i]);
    }
    // Mixing two rotations element by element shortens the rows, so their length is restored
    // before storing.
    K2_StoreRows(s.matrix, Unsquash(x, cache->skeleton[bone], cache->bones[bone].baseScale));
    s.touch = cache->currentStamp;
    return s.matrix;
}

// --- Queries of the bone cache -----------------------------------------------------------
void K2_GetBoneMatrixLow(CKrael2Info &model, int bone, const float *scale, mdxaBone_t &out, const mdxaBone_t *&basePose,
                         const mdxaBone_t *&basePoseInv) {
    CBoneCache *cache = model.boneCache;
    // Without a usable bone all three outputs are still set, so callers can read them
    // unconditionally.
    if (!cache || bone < 0 || bone >= cache->boneCount) {
        out = identityMatrix;
        basePose = basePoseInv = &identityMatrix;
        return;
    }
    const mdxaSkel_t *skel = cache->skeleton[bone];
    mdxaBone_t x;
    Multiply_3x4Matrix(&x, &EvalBoneCache(bone, cache), &skel->BasePoseMat);
    basePose = &skel->BasePoseMat;
    basePoseInv = &skel->BasePoseMatInv;
    for (int row = 0; row < 3; row++) {
        // Scale moves only the position, and a zero component counts as no scaling.
        if (scale && scale[row])
            x.matrix[row][3] *= scale[row];
        // Divides any scale out of the rotation; a row too short to divide by is left alone.
        const float length = RowLength(x, row);
        if (length > 0.0001f)
            for (int col = 0; col < 3; col++)
                x.matrix[row][col] /= length;
    }
    // Applied last, so the result is in world space while the cached matrices stay free of
    // worldMatrix.
    Multiply_3x4Matrix(&out, &worldMatrix, &x);
}

int K2_GetParentBoneMatrixLow(CKrael2Info &model, int bone, const float *scale, mdxaBone_t &out,
                              const mdxaBone_t *&basePose, const mdxaBone_t *&basePoseInv) {
    CBoneCache *cache = model.boneCache;
    // Here the outputs are left untouched, unlike the failure below, which fills in
    // identityMatrix. Both return -1.
    if (!cache)
        return -1;
    // Bone 0 is taken to have no parent.
    const int parent = bone > 0 && bone < cache->boneCount ? cache->bones[bone].parent : -1;
    if (parent < 0 || parent >= cache->boneCount) {
        out = identityMatrix;
        basePose = basePoseInv = &identityMatrix;
        return -1;
    }
    K2_GetBoneMatrixLow(model, parent, scale, out, basePose, basePoseInv);
    return parent;
}

void K2_GetBoneBasepose(CKrael2Info &model, int bone, const mdxaBone_t *&basePose, const mdxaBone_t *&basePoseInv) {
    CBoneCache *cache = model.boneCache;
    // Both pointers are set on either path, so the caller need not test them.
    if (!cache || bone < 0 || bone >= cache->boneCount) {
        basePose = basePoseInv = &identityMatrix;
        return;
    }
    basePose = &cache->skeleton[bone]->BasePoseMat;
    basePoseInv = &cache->skeleton[bone]->BasePoseMatInv;
}

const char *K2_GetBoneNameFromSkel(CKrael2Info &model, int bone) {
    CBoneCache *cache = model.boneCache;
    if (!cache || bone < 0 || bone >= cache->boneCount)
        return nullptr;
    // Points into the animation's own data; the caller must not free it.
    return cache->skeleton[bone]->name;
}

// The header of the latest build, which can lag behind model.animHeader until the next one; null
// before the first.
mdxaHeader_t *K2_GetModA(CKrael2Info &model) { return model.boneCache ? model.boneCache->animHeader : nullptr; }

bool K2_WasBoneRendered(CKrael2Info &model, int bone) {
    CBoneCache *cache = model.boneCache;
    return cache && bone >= 0 && bone < cache->boneCount && cache->bones[bone].renderTouch == cache->renderStamp;
}

namespace {

// The children first, in skeleton order, then each child's descendants in
// turn, with what is left of `max`.
int K2_Dependents(const CBoneCache &cache, int bone, int *out, int max) {
    if (max <= 0)
        return 0;
    const mdxaSkel_t *skel = cache.skeleton[bone];
    int count = 0;
    for (int c = 0; c < skel->numChildren && count < max; c++)
        out[count++] = skel->children[c];
    // Fixed before the recursion, because count grows with the descendants. If bone 1 has children
    // 2 and 5, with 3 under 2 and 6 under 5, the result is 2, 5, 3, 6.
    const int children = count;
    for (int c = 0; c < children && count < max; c++)
        count += K2_Dependents(cache, out[c], out + count, max - count);
    return count;
}

}  // namespace

// Returns how many were written; a list cut off at max is not marked as such.
int K2_GetBoneDependents(CKrael2Info &model, int bone, int *out, int max) {
    CBoneCache *cache = model.boneCache;
    if (!cache || bone < 0 || bone >= cache->boneCount || max <= 0)
        return 0;
    return K2_Dependents(*cache, bone, out, max);
}

// --- The timing model ------------------------------------------------------------------------
void K2_TimingModel(boneInfo_t &o, int currentTime, int, int &frame, int &nextFrame, float &lerp) {
    TimingModel(o, currentTime, frame, nextFrame, lerp);
}

// --- The skeleton of a list ------------------------------------------------------------------

// The models in use and valid: first those hanging on nothing, then round by
// round those hanging on a model of the previous round.
int K2_Sort_Models(CKrael2Info_v &list, int *order) {
    int count = 0;
    const int size = list.size();
    std::vector<int> round;
    for (int i = 0; i < size && count < K2_MAX_ORDERED; i++) {
        CKrael2Info &m = list[i];
        if (m.slotIndex != -1 && m.valid && m.modelBoltLink == -1) {
            order[count++] = i;
            round.push_back(i);
        }
    }
    // Each model hangs on one other, so it is added at most once. A ring of models, or one on an
    // unlisted model, is never reached, and the rounds run out.
    while (!round.empty() && count < K2_MAX_ORDERED) {
        std::vector<int> next;
        for (int i = 0; i < size && count < K2_MAX_ORDERED; i++) {
            CKrael2Info &m = list[i];
            if (m.slotIndex == -1 || !m.valid || m.modelBoltLink == -1)
                continue;
            // A link packs the carrying model above bit 10 and the bolt in the low ten bits: 2053
            // = 2 * 1024 + 5 is model 2, bolt 5.
            const int on = (m.modelBoltLink >> 10) & 0x3FF;
            for (int r : round) {
                if (r == on && r != i) {
                    order[count++] = i;
                    next.push_back(i);
                    break;
                }
            }
        }
        round.swap(next);
    }
    return count;
}

void RootMatrix(CKrael2Info_v &list, int time, const float *scale, mdxaBone_t &out) {
    // Despite its name, identityMatrix holds a quarter turn about z: it takes (1, 0, 0) to (0, 1,
    // 0).
    out = identityMatrix;
    for (int i = 0; i < list.size(); i++) {
        CKrael2Info &m = list[i];
        if (m.slotIndex == -1 || !m.valid || !(m.flags & K2_MODEL_NEW_ORIGIN))
            continue;
        // The first model with the flag decides; if its bolt is out of range the search stops and
        // the plain root stays.
        if (m.newOriginBolt < 0 || m.newOriginBolt >= static_cast<int>(m.bolts.size()))
            return;
        // The bolt can be placed only once the skeleton is built. Passing false for useRoot stops
        // the two functions from calling each other without end; the real build then replaces this
        // one.
        K2_ConstructKraelSkeleton(list, time, false, scale);
        mdxaBone_t bolt;
        K2_GetBoltMatrixLow(m, m.newOriginBolt, scale, bolt);
        // Moves the bolt to the origin and ignores its rotation: a bolt at (3, 0, 40) gives a
        // shift of (-3, 0, -40).
        mdxaBone_t shift = {
            {{1, 0, 0, -bolt.matrix[0][3]}, {0, 1, 0, -bolt.matrix[1][3]}, {0, 0, 1, -bolt.matrix[2][3]}}};
        Multiply_3x4Matrix(&out, &shift, &identityMatrix);
        return;
    }
}

void K2_ConstructKraelSkeleton(CKrael2Info_v &list, int time, bool useRoot, const float *scale) {
    mdxaBone_t root = identityMatrix;
    if (useRoot)
        RootMatrix(list, time, scale, root);
    int order[K2_MAX_ORDERED];
    const int count = K2_Sort_Models(list, order);
    // The order puts a carrier before the models on it, so its build has been recorded when its
    // bolt is asked for below.
    for (int k = 0; k < count; k++) {
        CKrael2Info &m = list[order[k]];
        if (!m.valid)
            continue;
        if (k == 0 || m.modelBoltLink == -1) {
            // useRoot doubles as the smoothing switch, so the preliminary build in RootMatrix
            // never smooths.
            K2_TransformKraelBones(m.boneOverrides, root, m, time, useRoot);
            continue;
        }
        CKrael2Info &on = list[(m.modelBoltLink >> 10) & 0x3FF];
        mdxaBone_t bolt;
        // Evaluates the carrier's bones as needed; the bolt's matrix then serves as this model's
        // root.
        K2_GetBoltMatrixLow(on, m.modelBoltLink & 0x3FF, scale, bolt);
        K2_TransformKraelBones(m.boneOverrides, bolt, m, time, useRoot);
    }
}

bool K2_NeedsRecalc(CKrael2Info *model, int frameNumber) {
    // Comes first, because the test below compares the cache with the model's current meshModel.
    K2_SetupModelPointers(model);
    if (frameNumber == model->skeletonFrameStamp && model->boneCache && model->boneCache->meshModel == model->meshModel)
        return false;
    // Stamped before any build takes place, so a caller that gets true has to build. With the
    // cache in place, a second call in the same frame returns false.
    model->skeletonFrameStamp = frameNumber;
    return true;
}
