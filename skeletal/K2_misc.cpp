// Bone evaluation: the 3 x 4 matrix helpers and the world matrix, the bone
// cache of each instance (a build records the root, the time and the
// overrides; bones are computed lazily, parents first, at most once a build),
// the timing model of an animation override, and the skeleton of a whole list
// with its new-origin root and models hanging on other models' bolts.
#include <cmath>
#include <cstring>

#include "common/common.h"
#include "skeletal/K2_local.h"

const mdxaBone_t identityMatrix = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
mdxaBone_t worldMatrix;
mdxaBone_t worldMatrixInv;
bool RedirudozuOnClient;

constexpr float K2_FRAME_MS = 50.0f;

// --- Matrices ------------------------------------------------------------------------------
void Multiply_3x4Matrix(mdxaBone_t *out, const mdxaBone_t *in2, const mdxaBone_t *in) {
    mdxaBone_t r;
    const auto &a = in2->matrix;
    const auto &b = in->matrix;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            r.matrix[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        r.matrix[i][3] = a[i][0] * b[0][3] + a[i][1] * b[1][3] + a[i][2] * b[2][3] + a[i][3];
    }
    *out = r;
}

void Create_Matrix(const float *angles, mdxaBone_t *out) {
    vec3_t forward, right, up;
    AngleVectors(angles, forward, right, up);
    for (int row = 0; row < 3; row++) {
        out->matrix[row][0] = forward[row];
        out->matrix[row][1] = -right[row];
        out->matrix[row][2] = up[row];
        out->matrix[row][3] = 0;
    }
}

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

void K2_GenerateWorldMatrix(const float *angles, const float *origin) {
    const vec3_t none = {0, 0, 0};
    Create_Matrix(angles ? angles : none, &worldMatrix);
    for (int row = 0; row < 3; row++)
        worldMatrix.matrix[row][3] = origin ? origin[row] : 0;
    Inverse_Matrix(&worldMatrix, &worldMatrixInv);
}

namespace {

// a x A + (1 - a) x B, element by element.
void Blend(mdxaBone_t &out, float a, const mdxaBone_t &A, const mdxaBone_t &B) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            out.matrix[i][j] = a * A.matrix[i][j] + (1.0f - a) * B.matrix[i][j];
}

float RowLength(const mdxaBone_t &m, int row) {
    return sqrtf(m.matrix[row][0] * m.matrix[row][0] + m.matrix[row][1] * m.matrix[row][1] +
                 m.matrix[row][2] * m.matrix[row][2]);
}

// Rows of the 3 x 3 part normalised (when longer than 0.0001) and scaled by k,
// taken in the bone's own frame.
void Unsquash(mdxaBone_t &matrix, const mdxaSkel_t *skel) {
    mdxaBone_t x;
    Multiply_3x4Matrix(&x, &matrix, &skel->BasePoseMat);
    const float k = RowLength(skel->BasePoseMat, 0);
    for (int row = 0; row < 3; row++) {
        const float length = RowLength(x, row);
        if (length > 0.0001f)
            for (int col = 0; col < 3; col++)
                x.matrix[row][col] = x.matrix[row][col] / length * k;
    }
    Multiply_3x4Matrix(&matrix, &x, &skel->BasePoseMatInv);
}

// A frame number from a float; values far outside any file are cut short of
// the integer range (the clamps that follow refuse them all the same).
int TruncFrame(float f) {
    if (!(f > -1e9f))
        return -1000000000;
    if (f > 1e9f)
        return 1000000000;
    return static_cast<int>(f);
}

int SmallestFrame(int frame) { return frame < 0 ? 0 : frame; }

void K2_TransformBone(int b, CBoneCache &cache) {
    cache.evaluations++;
    boneTiming_t &R = cache.timing[b];
    const int index = K2_Find_Bone_In_List(*cache.overrides, b);
    boneInfo_t *o = index >= 0 ? &(*cache.overrides)[index] : nullptr;
    const int t = cache.time;
    const int frameCount = cache.animHeader->numFrames;
    if (o) {
        if (o->flags & BONEFLAG_ANIM_BLEND) {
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
            R.blendActive = false;
        }
        if (o->flags & BONEFLAG_ANIMATES)
            K2_TimingModel(*o, t, frameCount, R.frame, R.nextFrame, R.lerp);
        if ((r_krael2nolerp && r_krael2nolerp->integer) || (o->flags & BONEFLAG_ANIM_NOLERP))
            R.lerp = 0;
    }
    if (R.nextFrame < 0 || R.nextFrame >= frameCount)
        R.nextFrame = 0;
    if (R.frame < 0 || R.frame >= frameCount)
        R.frame = 0;
    if (!(R.blendFrame >= 0) || TruncFrame(R.blendFrame) >= frameCount)
        R.blendFrame = 0;
    if (R.blendNextFrame < 0 || R.blendNextFrame >= frameCount)
        R.blendNextFrame = 0;

    mdxaBone_t M, next;
    UnCompressBone(M.matrix, b, cache.animHeader, R.frame);
    if (R.lerp != 0) {
        UnCompressBone(next.matrix, b, cache.animHeader, R.nextFrame);
        Blend(M, R.lerp, next, M);
    }
    if (R.blendActive) {
        // The old animation's frame between its two frames, weighted towards
        // the nearer one, so that it moves on smoothly from where it was.
        const int whole = TruncFrame(R.blendFrame);
        const float f = R.blendFrame - whole;
        mdxaBone_t from, to, blended;
        UnCompressBone(from.matrix, b, cache.animHeader, whole);
        UnCompressBone(to.matrix, b, cache.animHeader, R.blendNextFrame);
        Blend(blended, f, to, from);
        Blend(M, R.blendLerp, M, blended);
    }

    const int parent = cache.bones[b].parent;
    const mdxaBone_t &P = parent >= 0 ? cache.bones[parent].matrix : cache.rootMatrix;
    const mdxaSkel_t *skel = cache.skeleton[b];
    mdxaBone_t &matrix = cache.bones[b].matrix;
    if (o && (o->flags & BONEFLAG_ANGLES_MASK)) {
        const mdxaBone_t &A = RedirudozuOnClient ? o->renderMatrix : o->overrideMatrix;
        if (o->flags & BONEFLAG_ANGLES_ABSOLUTE) {
            mdxaBone_t T;
            Multiply_3x4Matrix(&T, &P, &M);
            auto overridden = [&](mdxaBone_t &out) {
                mdxaBone_t X, Y;
                Multiply_3x4Matrix(&X, &T, &skel->BasePoseMat);
                const float k = RowLength(X, 0);
                for (int row = 0; row < 3; row++) {
                    for (int col = 0; col < 3; col++)
                        Y.matrix[row][col] = A.matrix[row][col] * k;
                    Y.matrix[row][3] = X.matrix[row][3];
                }
                Multiply_3x4Matrix(&out, &Y, &skel->BasePoseMatInv);
            };
            const int64_t since = static_cast<int64_t>(t) - o->angleBlendStart;
            if (o->angleBlendTime == 0 || since <= o->angleBlendTime) {
                overridden(matrix);
            } else {
                const float s = static_cast<float>(since) / o->angleBlendTime;
                if (s <= 1) {
                    mdxaBone_t Y;
                    overridden(Y);
                    Blend(matrix, s, Y, T);
                } else {
                    matrix = T;
                }
            }
        } else if (o->flags & BONEFLAG_ANGLES_LOCAL) {
            Multiply_3x4Matrix(&matrix, &P, &A);
        } else {
            Multiply_3x4Matrix(&matrix, &P, &M);
        }
        if (o->flags & BONEFLAG_ANGLES_AFTER)
            Multiply_3x4Matrix(&matrix, &matrix, &A);
    } else {
        Multiply_3x4Matrix(&matrix, &P, &M);
    }
    if (!r_krael2unsquash || r_krael2unsquash->integer)
        Unsquash(matrix, skel);
}

CBoneCache *K2_CreateBoneCache(CKrael2Info &model) {
    auto *cache = new CBoneCache;
    cache->animHeader = model.animHeader;
    cache->meshModel = model.meshModel;
    cache->boneCount = model.animHeader->numBones;
    // Zeroed: a root other than bone 0 starts from a cleared record too.
    cache->timing.assign(cache->boneCount, boneTiming_t{});
    const int bytes = cache->boneCount * static_cast<int>(sizeof(boneRecord_t));
    cache->bones = static_cast<boneRecord_t *>(ri.Malloc(bytes, TAG_KRAEL2, 1, 16));
    cache->smoothBones = static_cast<boneRecord_t *>(ri.Malloc(bytes, TAG_KRAEL2, 1, 16));
    cache->skeleton.resize(cache->boneCount);
    for (int b = 0; b < cache->boneCount; b++) {
        cache->skeleton[b] = MDXA_Skeleton(model.animHeader, b);
        cache->bones[b].parent = cache->skeleton[b]->parent;
    }
    return cache;
}

// The first override with the ragdoll bit, or null.
const boneInfo_t *K2_FirstRagdollBone(const std::vector<boneInfo_t> &overrides) {
    for (const boneInfo_t &bone : overrides)
        if (bone.boneIndex >= 0 && (bone.flags & BONEFLAG_RAGDOLL))
            return &bone;
    return nullptr;
}

}  // namespace

// --- The bone cache -------------------------------------------------------------------------
void UnCompressBone(float mat[3][4], int bone, const mdxaHeader_t *header, int frame) {
    const byte *base = reinterpret_cast<const byte *>(header);
    const byte *entry = base + header->ofsFrames + (static_cast<int64_t>(frame) * header->numBones + bone) * 3;
    const int index = entry[0] | entry[1] << 8 | entry[2] << 16;
    MC_UnCompressQuat(mat, base + header->ofsCompBonePool + static_cast<int64_t>(index) * MDXA_COMP_BONE_SIZE);
}

void RemoveBoneCache(CBoneCache *cache) {
    if (!cache)
        return;
    K2_ForgetRenderRecords(cache);
    ri.Free(cache->bones);
    ri.Free(cache->smoothBones);
    delete cache;
}

void K2_RelinkBoneCaches(std::vector<CKrael2Info> &models) {
    for (CKrael2Info &model : models)
        if (model.boneCache)
            model.boneCache->overrides = &model.boneOverrides;
}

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
    if (smooth && smoothValue > 0 && smoothValue < 1) {
        cache->previousRenderStamp = cache->lastRenderStamp;
        float factor = smoothValue;
        const boneInfo_t *rag = (model.flags & K2_MODEL_RAGDOLL) ? K2_FirstRagdollBone(overrides) : nullptr;
        if (rag) {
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
    cache->timing[0] = boneTiming_t{};
}

void CBoneCache::EvalLow(int bone) {
    if (bones[bone].touch == currentStamp)
        return;
    // The bone and its ancestors not yet computed in this build, nearest first;
    // the file's parent links were checked to end at a root.
    static std::vector<int> chain;
    chain.clear();
    for (int at = bone; at >= 0 && bones[at].touch != currentStamp; at = bones[at].parent)
        chain.push_back(at);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int b = *it;
        if (bones[b].parent >= 0)
            timing[b] = timing[bones[b].parent];
        K2_TransformBone(b, *this);
        bones[b].touch = currentStamp;
    }
}

const mdxaBone_t &EvalBoneCache(int bone, CBoneCache *cache) {
    cache->EvalLow(bone);
    return cache->bones[bone].matrix;
}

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
    if (s.touch == cache->previousRenderStamp) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++)
                s.matrix.matrix[i][j] = m.matrix[i][j] + cache->smoothFactor * (s.matrix.matrix[i][j] - m.matrix[i][j]);
    } else {
        s.matrix = m;
    }
    Unsquash(s.matrix, cache->skeleton[bone]);
    s.touch = cache->currentStamp;
    return s.matrix;
}

// --- Queries of the bone cache -----------------------------------------------------------
void K2_GetBoneMatrixLow(CKrael2Info &model, int bone, const float *scale, mdxaBone_t &out, const mdxaBone_t *&basePose,
                         const mdxaBone_t *&basePoseInv) {
    CBoneCache *cache = model.boneCache;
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
        if (scale && scale[row])
            x.matrix[row][3] *= scale[row];
        const float length = RowLength(x, row);
        if (length > 0.0001f)
            for (int col = 0; col < 3; col++)
                x.matrix[row][col] /= length;
    }
    Multiply_3x4Matrix(&out, &worldMatrix, &x);
}

int K2_GetParentBoneMatrixLow(CKrael2Info &model, int bone, const float *scale, mdxaBone_t &out,
                              const mdxaBone_t *&basePose, const mdxaBone_t *&basePoseInv) {
    CBoneCache *cache = model.boneCache;
    if (!cache)
        return -1;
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
    return cache->skeleton[bone]->name;
}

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
    const int children = count;
    for (int c = 0; c < children && count < max; c++)
        count += K2_Dependents(cache, out[c], out + count, max - count);
    return count;
}

}  // namespace

int K2_GetBoneDependents(CKrael2Info &model, int bone, int *out, int max) {
    CBoneCache *cache = model.boneCache;
    if (!cache || bone < 0 || bone >= cache->boneCount || max <= 0)
        return 0;
    return K2_Dependents(*cache, bone, out, max);
}

// --- The timing model ------------------------------------------------------------------------
void K2_TimingModel(boneInfo_t &o, int currentTime, int, int &frame, int &nextFrame, float &lerp) {
    const int S = o.startFrame, E = o.endFrame;
    const float v = o.animSpeed;
    const int n = E - S;
    const bool loops = (o.flags & BONEFLAG_ANIM_LOOP) != 0;
    const bool holds = (o.flags & (BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD)) == (BONEFLAG_ANIM | BONEFLAG_ANIM_HOLD);
    const int T = o.pauseTime ? o.pauseTime : currentTime;
    float t = static_cast<float>(static_cast<double>(T) - o.startTime) / K2_FRAME_MS;
    if (t < 0)
        t = 0;
    const float F = S + t * v;
    auto end = [&] { o.flags &= ~BONEFLAG_ANIM_BITS; };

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
            if (nextFrame >= E)
                nextFrame = loops ? S : E - 1;
        } else if (!loops) {
            if (!holds) {
                end();
                return;
            }
            frame = nextFrame = E - 1;
            lerp = 0;
        } else if (F < E) {
            frame = TruncFrame(F);
            lerp = F - frame;
            nextFrame = S;
        } else {
            const float wrapped = static_cast<float>(S + fmod(static_cast<double>(F) - E, n));
            frame = TruncFrame(wrapped);
            lerp = wrapped - frame;
            nextFrame = wrapped < E - 1 ? frame + 1 : S;
        }
        return;
    }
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
        const float wrapped = static_cast<float>(E + fmod(static_cast<double>(F) - E, n) - n);
        const float c = ceilf(wrapped);
        frame = TruncFrame(c);
        lerp = c - wrapped;
        nextFrame = c <= E + 1 ? S : frame - 1;
    }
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
    while (!round.empty() && count < K2_MAX_ORDERED) {
        std::vector<int> next;
        for (int i = 0; i < size && count < K2_MAX_ORDERED; i++) {
            CKrael2Info &m = list[i];
            if (m.slotIndex == -1 || !m.valid || m.modelBoltLink == -1)
                continue;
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
    out = identityMatrix;
    for (int i = 0; i < list.size(); i++) {
        CKrael2Info &m = list[i];
        if (m.slotIndex == -1 || !m.valid || !(m.flags & K2_MODEL_NEW_ORIGIN))
            continue;
        if (m.newOriginBolt < 0 || m.newOriginBolt >= static_cast<int>(m.bolts.size()))
            return;
        K2_ConstructKraelSkeleton(list, time, false, scale);
        mdxaBone_t bolt;
        K2_GetBoltMatrixLow(m, m.newOriginBolt, scale, bolt);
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
    for (int k = 0; k < count; k++) {
        CKrael2Info &m = list[order[k]];
        if (!m.valid)
            continue;
        if (k == 0 || m.modelBoltLink == -1) {
            K2_TransformKraelBones(m.boneOverrides, root, m, time, useRoot);
            continue;
        }
        CKrael2Info &on = list[(m.modelBoltLink >> 10) & 0x3FF];
        mdxaBone_t bolt;
        K2_GetBoltMatrixLow(on, m.modelBoltLink & 0x3FF, scale, bolt);
        K2_TransformKraelBones(m.boneOverrides, bolt, m, time, useRoot);
    }
}

bool K2_NeedsRecalc(CKrael2Info *model, int frameNumber) {
    K2_SetupModelPointers(model);
    if (frameNumber == model->skeletonFrameStamp && model->boneCache && model->boneCache->meshModel == model->meshModel)
        return false;
    model->skeletonFrameStamp = frameNumber;
    return true;
}
