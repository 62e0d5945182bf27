// The ragdoll solver: the world positions of the solver bones, the settle
// pass that decides where each effector should go (traces, gravity, damping
// and a way out of solid), the gradient step that turns the joints, the
// inverse-kinematics step, and the per-frame step that would run them.
#include <cmath>
#include <cstring>

#include "collision/cm_trace.h"
#include "common/common.h"
#include "skeletal/K2_local.h"

namespace {

// Drives a ragdoll's bones by small corrective turns, towards places that traces and a simple fall
// allow or towards given inverse-kinematics goals. A round rebuilds the skeleton and records where
// the effectors stand, gives them desired directions, then turns the joints so that the effectors
// move along those directions. The order matters, since each step reads what the one before left
// in ragTables. K2_RagDollSetup has to fill ragTables before the first round, and a joint's turn
// shows in the positions only after the next rebuild. ragTables, the trace records and goalSpot
// are shared, so only one ragdoll can be in work at a time.
constexpr int RAG_CONTENTS = 0x1001;  // what stops a limb: solid and 0x1000
constexpr int ENTITY_NONE = 1023;
constexpr float RAG_DELTA = 0.5f;  // degrees of the finite differences
constexpr int RAG_WINDOW = 1000;   // ms of a movement or rest window

// The pass data shared by the steps of one settle pass.
trace_t ragTr, ragSolidTr;  // the renderer has a tr of its own
// The goal of the effector in hand, in world space. Each effector that reaches the traces sets all
// three parts anew, so nothing carries over from the one before.
float goalSpot[3];
// Kept between calls together with its model, because a bolt index has a meaning only within one
// instance's bolt list.
int pelvisBolt = -1;
CKrael2Info *pelvisBoltModel;  // the instance that pelvisBolt belongs to

float Jitter() {
    const float u1 = static_cast<float>(rand()) * 1.5f / 2147483648.0f - 0.75f;
    const float u2 = static_cast<float>(rand()) * 1.5f / 2147483648.0f - 0.75f;
    return u1 * u2;
}

void Translation(const mdxaBone_t &m, float *out) {
    for (int row = 0; row < 3; row++)
        out[row] = m.matrix[row][3];
}

// The yaw of a matrix's first column laid flat.
float FlatYaw(const mdxaBone_t &m) {
    // The vertical part is dropped, so only the horizontal heading counts, however far the bone
    // pitches.
    vec3_t column = {m.matrix[0][0], m.matrix[1][0], 0};
    vec3_t angles;
    vectoangles(column, angles);
    return angles[1];
}

// fmodf keeps the sign, so one correction is enough: 190 becomes -170, -190 becomes 170, and both
// 180 and -180 stay as they are.
float WrapAngle(float a) {
    a = fmodf(a, 360.0f);
    if (a < -180.0f)
        a += 360.0f;
    if (a > 180.0f)
        a -= 360.0f;
    return a;
}

// An angle on a turn of 65536 steps, in -180 .. 180.
float QuantisedYaw(float a) {
    // The mask brings negative angles onto the same turn: -90 gives -16384, which becomes 49152,
    // then 270 degrees, and comes back as -90.
    const int steps = static_cast<int>(a * (65536.0f / 360.0f)) & 65535;
    const float q = steps * (360.0f / 65536.0f);
    return q > 180.0f ? q - 360.0f : q;
}

// The effector's trace box: its radius scaled, the scale all 1 when unset.
void EffectorBox(const SRagEffector &e, const CRagDollUpdateParams &u, float *mins, float *maxs) {
    // Only three zeros mean unset. With one zero among set components the box has no thickness on
    // that axis.
    const bool scaled = u.scale[0] || u.scale[1] || u.scale[2];
    for (int k = 0; k < 3; k++) {
        maxs[k] = e.radius * (scaled ? u.scale[k] : 1.0f);
        mins[k] = -maxs[k];
    }
}

// The solid flags are tested as well as the fraction, so a box that starts in solid counts as
// blocked whatever fraction it reports.
bool TraceClear(const trace_t &t) { return !t.allsolid && !t.startsolid && t.fraction == 1.0f; }

// The bone's animated world matrix at frame `frame`: the frame's pose in
// world space with the translation scaled.
void AnimatedWorld(CKrael2Info &model, int bone, int frame, const float *scale, mdxaBone_t &out) {
    // Fetching the frame's pose can add entries to boneOverrides, so a caller must not keep a
    // reference into that list across this call.
    mdxaBone_t anim, pose;
    K2_RagGetAnimMatrix(model, bone, anim, frame);
    K2_RagGetBoneBasePoseMatrixLow(model, bone, anim, pose, scale);
    Multiply_3x4Matrix(&out, &worldMatrix, &pose);
}

// The pelvis data of one pass.
struct pelvisPass_t {
    bool valid = false;
    float animPosition[3], animYaw;
    float realPosition[3], realYaw;
};

// Finds the pelvis's place and yaw both in the animation and in the current skeleton, so that the
// limbs' animated positions can be turned to match. Without a pelvis override or a bolt, valid
// stays false and the caller must leave the rest alone.
pelvisPass_t PelvisPass(CKrael2Info &model, int frame, const float *scale) {
    pelvisPass_t p;
    const int index = K2_Find_Bone(&model, model.boneOverrides, "pelvis");
    if (index < 0)
        return p;
    // The bone number is copied out because AnimatedWorld may move the list.
    const int bone = model.boneOverrides[index].boneIndex;
    mdxaBone_t animated;
    AnimatedWorld(model, bone, frame, scale, animated);
    Translation(animated, p.animPosition);
    p.animYaw = FlatYaw(animated);
    // The bolt is taken once for the instance and reused by every pass.
    if (pelvisBoltModel != &model || pelvisBolt < 0 || pelvisBolt >= static_cast<int>(model.bolts.size()) ||
        model.bolts[pelvisBolt].boneIndex != bone) {
        // Reached when the instance, the range or the bone no longer agrees with the remembered
        // bolt. An existing bolt on the bone is preferred, and one is added only if the search
        // finds none.
        pelvisBolt = K2_Find_Bolt_Bone_Num(model.bolts, bone);
        if (pelvisBolt < 0)
            pelvisBolt = K2_Add_Bolt(&model, model.bolts, model.surfaceOverrides, "pelvis");
        pelvisBoltModel = &model;
    }
    if (pelvisBolt < 0)
        return p;
    mdxaBone_t bolt, real;
    K2_GetBoltMatrixLow(model, pelvisBolt, scale, bolt);
    Multiply_3x4Matrix(&real, &worldMatrix, &bolt);
    Translation(real, p.realPosition);
    p.realYaw = FlatYaw(real);
    p.valid = true;
    return p;
}

// The override index of the nearest ancestor with the ragdoll bit, or -1.
int RagParent(CKrael2Info &model, int bone) {
    const CBoneCache *cache = model.boneCache;
    // The walk ends before bone 0, so an entry on the root bone is not returned as a parent.
    for (int b = cache->bones[bone].parent; b >= 1; b = cache->bones[b].parent) {
        const int index = K2_Find_Bone_In_List(model.boneOverrides, b);
        if (index >= 0 && (model.boneOverrides[index].flags & BONEFLAG_RAGDOLL))
            return index;
    }
    return -1;
}

// The effector of a ragdoll override entry in the current tables, or null.
SRagEffector *TableEffector(int overrideIndex) {
    // A remembered override index can be out of date. It is accepted only if the entry still has
    // the ragdoll bit and the table maps its bone back to the same entry; ragIndex is used after
    // that.
    if (overrideIndex < 0 || overrideIndex >= static_cast<int>(ragTables.model->boneOverrides.size()))
        return nullptr;
    const boneInfo_t &bone = ragTables.model->boneOverrides[overrideIndex];
    if (!(bone.flags & BONEFLAG_RAGDOLL) || bone.boneIndex < 0 ||
        bone.boneIndex >= static_cast<int>(ragTables.rag.size()) || ragTables.rag[bone.boneIndex] != overrideIndex)
        return nullptr;
    return &ragTables.ragEffectors[bone.ragIndex];
}

// One gradient step of joint i: the ragdoll's, sized by the solid counts and
// the decay, or with `ik` the inverse-kinematics step of `fixedStep`.
void SolveJoint(CKrael2Info &model, int i, bool limitAngles, float decay, float fixedStep, bool ik) {
    ragTables_t &T = ragTables;
    boneInfo_t &b = K2_RagBone(i);
    const mdxaBone_t &W = T.ragBones[i];
    mdxaBone_t Winv, R, Rinv, N;
    Inverse_Matrix(&W, &Winv);
    if ((b.ragFlags & RAGFLAG_JOINT_LOCAL) && !ik) {
        if (T.haveDesiredPelvisOffset) {
            vec3_t q, v;
            // The offset is brought into the bone's own axes and followed gently: 0.2 of it is
            // added and a quarter of that taken back, a net 0.15. An offset of 10 units moves the
            // shift by 1.5.
            TransformPoint(T.desiredPelvisOffset, q, &Winv);
            for (int k = 0; k < 3; k++) {
                v[k] = b.ragRootShift[k] + 0.2f * q[k];
                b.ragRootShift[k] = v[k] + 0.25f * (b.ragRootShift[k] - v[k]);
                b.ragStartOverride.matrix[k][3] = b.ragRootShift[k];
            }
        }
    } else {
        // W is N x R, with R the joint's present turn. Taking R out leaves N, so a trial turn can
        // stand in its place. J[k] then carries a world point of a dependent bone to where it
        // would be with angle k half a degree larger.
        Create_Matrix(b.ragAngles, &R);
        Inverse_Matrix(&R, &Rinv);
        Multiply_3x4Matrix(&N, &W, &Rinv);
        mdxaBone_t J[3];
        for (int k = 0; k < 3; k++) {
            vec3_t turned;
            VectorCopy(b.ragAngles, turned);
            turned[k] += RAG_DELTA;
            mdxaBone_t Rk, NRk;
            Create_Matrix(turned, &Rk);
            Multiply_3x4Matrix(&NRk, &N, &Rk);
            Multiply_3x4Matrix(&J[k], &NRk, &Winv);
        }
        float g[3] = {0, 0, 0};
        int n = 0;
        int S = b.ragSolidCount;
        const int count = K2_GetBoneDependents(model, b.boneIndex, T.tempDependents, MAX_BONES_RAG);
        for (int d = 0; d < count; d++) {
            const int bone = T.tempDependents[d];
            if (bone >= static_cast<int>(T.rag.size()) || T.rag[bone] < 0)
                continue;
            const boneInfo_t &dep = model.boneOverrides[T.rag[bone]];
            // Only dependents that are in the table and carry the effector bit have a say in the
            // turn.
            if (!(dep.ragFlags & RAGFLAG_EFFECTOR))
                continue;
            const int j = dep.ragIndex;
            const SRagEffector &e = T.ragEffectors[j];
            vec3_t at;
            Translation(T.ragBones[j], at);
            for (int k = 0; k < 3; k++) {
                vec3_t P, moved;
                TransformAndTranslatePoint(at, P, &J[k]);
                VectorSubtract(P, e.currentOrigin, moved);
                // Positive when the trial turn carries the effector along its desired direction. A
                // movement of (0.1, 0, 0) against a direction of (5, 0, 0) with weight 1 adds 0.5.
                g[k] += DotProduct(moved, e.desiredDirection) * dep.ragWeight;
            }
            n++;
            S += dep.ragSolidCount;
        }
        VectorCopy(b.ragAngles, b.ragLastAngles);
        float step;
        if (ik) {
            step = fixedStep;
        } else {
            // S is the joint's own solid count plus those of its effectors, so limbs that stay
            // stuck get larger steps: counts of 3, 5 and 4 make 12 and give 0.5.
            float magnitude = S >= 33 ? 0.6f : S >= 11 ? 0.5f : 0.4f;
            if (b.ragGradientSpeed != 0)
                magnitude = b.ragGradientSpeed;
            // The gradient is a sum over the effectors, so the step shrinks with the root of their
            // number. With decay 2 and magnitude 0.4, 4 effectors give 0.8 and 16 give 0.4.
            step = sqrtf(4.0f / (n ? n : 1)) * decay * magnitude;
        }
        // A joint without effectors does not turn, but its angles are still wrapped and, where
        // limits hold, clamped, and its matrix is rebuilt.
        if (!n)
            step = 0;
        // The angle takes 1 - damping of the step, so 0.15 in motion and 0.25 while coming to
        // rest.
        const float damping = T.restState ? 0.75f : 0.85f;
        // Ragdoll limits are widened by half: -20 to 40 allows -30 to 60.
        const float L = ik || (b.ragFlags & RAGFLAG_TIGHT) ? 1.0f : 1.5f;
        // For inverse kinematics, limits that are all zero mean no limits. A ragdoll joint drops
        // its limits when S reaches 16, which lets a stuck limb turn further, and does without
        // them while it is marked broken. A tight joint keeps them in both cases.
        const bool clamp =
            ik ? !(VectorCompare(b.ragMinAngles, vec3_origin) && VectorCompare(b.ragMaxAngles, vec3_origin))
               : limitAngles && ((S < 16 && !b.ragBroken) || (b.ragFlags & RAGFLAG_TIGHT));
        bool broken = false;
        for (int k = 0; k < 3; k++) {
            float a = WrapAngle(b.ragAngles[k] + (1.0f - damping) * step * g[k]);
            const float lo = L * b.ragMinAngles[k], hi = L * b.ragMaxAngles[k];
            if (clamp)
                a = a < lo ? lo : a > hi ? hi : a;
            b.ragAngles[k] = a;
            // Tested after the clamp, so a clamped joint is not marked. One that left its range
            // unclamped is not snapped back; it comes under the limits again once its angles have
            // returned inside.
            broken |= a < lo || a > hi;
        }
        b.ragBroken = broken;
        const mdxaBone_t *B, *Binv;
        K2_GetBoneBasepose(model, b.boneIndex, B, Binv);
        mdxaBone_t turn, turnInv;
        Create_Matrix(b.ragAngles, &turn);
        // The turn is wrapped between the inverse base pose and the base pose, so it acts about
        // the bone's own base position and angles of zero change nothing.
        Multiply_3x4Matrix(&turnInv, &turn, Binv);
        Multiply_3x4Matrix(&b.ragStartOverride, B, &turnInv);
    }
    // ragBones is not touched here, so the joints solved after this one in the same pass still see
    // the old positions.
    boneInfo_t &entry = model.boneOverrides[T.ragBlistIndex[b.boneIndex]];
    entry.overrideMatrix = entry.renderMatrix = b.ragStartOverride;
}

}  // namespace

void Rag_Trace(trace_t &result, const float *start, const float *mins, const float *maxs, const float *end,
               int ignore) {
    if (!ri.SV_Trace) {
        // With no trace function every path counts as free: the end is reached and nothing is hit.
        // K2_ApplyRealBonePhysics then takes each limb to be in the air.
        memset(&result, 0, sizeof(result));
        result.fraction = 1.0f;
        VectorCopy(end, result.endpos);
        result.entityNum = ENTITY_NONE;
        for (CCollisionRecord &record : result.collisionRecords) {
            record.distance = COLLISION_EMPTY_DISTANCE;
            record.entityNumber = -1;
        }
        return;
    }
    ri.SV_Trace(&result, start, mins, maxs, end, ignore, RAG_CONTENTS, static_cast<EK2_Collision>(0), 0);
}

// --- Current positions ---------------------------------------------------------------------------
void K2_RagDollCurrentPosition(CKrael2Info_v &list, int modelIndex, int time, const float *angles,
                               const float *position, const float *scale) {
    // The world matrix comes first because the settle pass of the same round uses it again for the
    // animated poses.
    K2_GenerateWorldMatrix(angles, position);
    K2_ConstructKraelSkeleton(list, time, false, scale);
    CKrael2Info &model = list[modelIndex];
    for (int i = 0; i < ragTables.numRags; i++) {
        const mdxaBone_t *basePose, *basePoseInv;
        K2_GetBoneMatrixLow(model, K2_RagBone(i).boneIndex, scale, ragTables.ragBones[i], basePose, basePoseInv);
        // Matrix and origin are refreshed together. SolveJoint measures movement as the difference
        // from currentOrigin, so an origin from an older pose would look like movement.
        Translation(ragTables.ragBones[i], ragTables.ragEffectors[i].currentOrigin);
    }
}

// --- The animated pose at a fixed frame --------------------------------------------------------
void K2_RagGetAnimMatrix(CKrael2Info &model, int bone, mdxaBone_t &out, int frame) {
    const mdxaHeader_t *h = model.animHeader;
    CBoneCache *cache = model.boneCache;
    if (!h || !cache || bone < 0 || bone >= h->numBones) {
        out = identityMatrix;
        return;
    }
    // A frame the file does not have shows frame 0, as the bone evaluation does.
    if (frame < 0 || frame >= h->numFrames)
        frame = 0;
    // An entry made here (all zero, or another bone's old bytes) holds no
    // animated matrix yet, whatever its frame field says.
    const bool fresh = K2_Find_Bone_In_List(model.boneOverrides, bone) < 0;
    // The override entry doubles as the cache of the animated matrix. Through the recursion below,
    // the bone's ancestors get entries too.
    const int index = K2_Add_Bone(model.animModel, model.boneOverrides, cache->skeleton[bone]->name);
    if (index < 0) {
        out = identityMatrix;
        return;
    }
    if (fresh)
        model.boneOverrides[index].ragAnimMatrixFrame = -1;
    // The frame number is the only key: the same frame asked for again returns the stored matrix
    // without decompressing the bone.
    if (model.boneOverrides[index].ragAnimMatrixFrame == frame) {
        out = model.boneOverrides[index].ragAnimMatrix;
        return;
    }
    mdxaBone_t parent;
    const int p = cache->bones[bone].parent;
    // The recursion ends here, at bone 0 or a bone without a parent, with the cache's root matrix.
    if (bone == 0 || p < 0)
        parent = cache->rootMatrix;
    else
        K2_RagGetAnimMatrix(model, p, parent, frame);
    mdxaBone_t local, animated;
    UnCompressBone(local.matrix, bone, h, frame);
    Multiply_3x4Matrix(&animated, &parent, &local);
    // The parent's call may have grown the list: the entry is found again.
    boneInfo_t &entry = model.boneOverrides[index];
    entry.ragAnimMatrix = animated;
    entry.ragAnimMatrixFrame = frame;
    out = animated;
}

// Combines an animated matrix with the bone's base pose. The scale acts on the position only, and
// the rows are brought back to unit length, so no size is left in the axes.
void K2_RagGetBoneBasePoseMatrixLow(CKrael2Info &model, int bone, const mdxaBone_t &boneMatrix, mdxaBone_t &out,
                                    const float *scale) {
    const mdxaBone_t *basePose, *basePoseInv;
    K2_GetBoneBasepose(model, bone, basePose, basePoseInv);
    Multiply_3x4Matrix(&out, &boneMatrix, basePose);
    for (int row = 0; row < 3; row++) {
        // A null scale or a zero component leaves that axis as it is.
        if (scale && scale[row])
            out.matrix[row][3] *= scale[row];
        const float length = sqrtf(out.matrix[row][0] * out.matrix[row][0] + out.matrix[row][1] * out.matrix[row][1] +
                                   out.matrix[row][2] * out.matrix[row][2]);
        // A row of almost no length is left alone, as dividing by it would blow it up.
        if (length > 0.0001f)
            for (int col = 0; col < 3; col++)
                out.matrix[row][col] /= length;
    }
}

// --- The settle pass ---------------------------------------------------------------------------------
int K2_RagDollSettlePositionNumeroTrois(CKrael2Info_v &, CRagDollUpdateParams *params, int time) {
    // Needs the current positions in ragTables and leaves a desired direction for each effector.
    // The result is 1 if at least one effector was blocked in this pass, else 0.
    ragTables_t &T = ragTables;
    CRagDollUpdateParams &u = *params;
    CKrael2Info &model = *T.model;
    const bool moving = u.velocity[0] || u.velocity[1] || u.velocity[2];
    vec3_t s = {1, 1, 1};
    if (u.scale[0] || u.scale[1] || u.scale[2])
        VectorCopy(u.scale, s);
    // 0 leaves the animation out, 1 aims limbs at their animated positions as they are, and above
    // 1 those positions are first turned and placed by the pelvis.
    const int toBase = vandrel_ragtobase ? vandrel_ragtobase->integer : 0;
    pelvisPass_t pelvis;
    if (toBase > 1)
        pelvis = PelvisPass(model, u.settleFrame, s);
    int inSolid = 0;
    for (int i = 0; i < T.numRags; i++) {
        SRagEffector &e = T.ragEffectors[i];
        {
            boneInfo_t &b = K2_RagBone(i);
            if (moving)
                b.ragAirTime = time + 30;
            if (b.ragFlags & RAGFLAG_PELVIS) {
                // The pelvis is aimed without a trace: at position height 100, radius 6 and scale
                // 1 the goal's height is 6 + 2 + 76 = 84. SolveJoint follows the offset with the
                // pelvis shift.
                const vec3_t goal = {u.position[0], u.position[1], b.ragRadius * s[2] + 2.0f + (u.position[2] - 24.0f)};
                VectorSubtract(goal, e.currentOrigin, T.desiredPelvisOffset);
                T.haveDesiredPelvisOffset = true;
                VectorCopy(e.currentOrigin, b.ragLastPosition);
                continue;
            }
            if (!(b.ragFlags & RAGFLAG_EFFECTOR))
                continue;
            // A bone with a goal of its own skips the traces and the physics, and is pulled
            // straight at the goal.
            if (b.ragHasGoal) {
                b.ragSolidCount = 0;
                for (int k = 0; k < 3; k++)
                    e.desiredDirection[k] = b.ragGoal[k] - e.currentOrigin[k] + 60.0f * b.ragKick[k];
                VectorCopy(e.currentOrigin, b.ragLastPosition);
                continue;
            }
        }
        // The animated pose may add override entries and move the list: the
        // bone's entry is taken again after it.
        bool haveBase = false;
        vec3_t base = {0, 0, 0};
        if (toBase) {
            mdxaBone_t animated;
            AnimatedWorld(model, K2_RagBone(i).boneIndex, u.settleFrame, s, animated);
            Translation(animated, base);
            haveBase = true;
        }
        boneInfo_t &b = K2_RagBone(i);
        vec3_t testMins, testMaxs;
        EffectorBox(e, u, testMins, testMaxs);
        // -1 also stands for a search that found nothing, so the search is repeated in each pass
        // until a ragdoll parent turns up.
        if (b.boneIndex != 0 && b.ragParentIndex == -1)
            b.ragParentIndex = RagParent(model, b.boneIndex);
        const SRagEffector *parent = TableEffector(b.ragParentIndex);
        vec3_t parentOrigin;
        VectorCopy(parent ? parent->currentOrigin : u.position, parentOrigin);
        if (haveBase && toBase > 1 && pelvis.valid) {
            // Turned about the vertical by the pelvis's yaw from its animated
            // to its real pose, placed at the real pelvis.
            const float a = QuantisedYaw(pelvis.animYaw - pelvis.realYaw);
            // Small yaw changes are ignored so that the limbs do not follow every sway: with
            // ragTwist at 0 a difference of 10 is dropped, while 20 is taken over.
            if (fabsf(a - b.ragTwist) > 16.0f)
                b.ragTwist = a;
            vec3_t offset, angles, dir;
            VectorSubtract(base, pelvis.animPosition, offset);
            const float length = VectorLength(offset);
            vectoangles(offset, angles);
            // An animated yaw of 90 and a real one of 30 give a twist of about 60, so an offset
            // heading 90 now heads 30.
            angles[1] -= b.ragTwist;
            AngleVectors(angles, dir, nullptr, nullptr);
            VectorMA(pelvis.realPosition, length, dir, base);
        }

        // Tests the way from the limb to its parent, or to the model's position if it has none. A
        // limb cut off by a wall thus counts as solid even if its own box is free.
        Rag_Trace(ragTr, e.currentOrigin, testMins, testMaxs, parentOrigin, u.entityNumber);
        const bool solid = !TraceClear(ragTr);
        if (!solid) {
            vec3_t d;
            if (haveBase)
                VectorSubtract(base, e.currentOrigin, d);
            else
                VectorSubtract(e.currentOrigin, parentOrigin, d);
            const float length = VectorLength(d);
            // Pushes sideways towards the animated place, or away from the parent without one;
            // height is left to gravity. With the damping of 0.91, a steady push of 8 levels off
            // near 81.
            if (length > 2.0f) {
                b.ragVelocity[0] += d[0] / length * 8.0f;
                b.ragVelocity[1] += d[1] / length * 8.0f;
            }
            // The limb is thrown against the model's movement. A velocity of (200, 0, 0) is halved
            // to 100 and cut to 64, and the limb loses 64 on x. With a vertical part, the limb's
            // own velocity is replaced instead.
            if (b.ragFlags & RAGFLAG_PUSHED) {
                vec3_t v;
                VectorScale(u.velocity, 0.5f, v);
                const float speed = VectorLength(v);
                if (speed > 64.0f)
                    VectorScale(v, 64.0f / speed, v);
                if (v[2] == 0)
                    VectorSubtract(b.ragVelocity, v, b.ragVelocity);
                else
                    VectorNegate(v, b.ragVelocity);
            }
            // False means that the move began in solid and goalSpot was not written, so the limb
            // is drawn to the model's position.
            if (!K2_ApplyRealBonePhysics(b, e, &u, goalSpot))
                VectorCopy(u.position, goalSpot);
            b.ragSolidCount = 0;
        } else {
            if (haveBase) {
                goalSpot[0] = base[0];
                goalSpot[1] = base[1];
            } else {
                vec3_t w;
                VectorSubtract(e.currentOrigin, u.position, w);
                const float length = VectorLength(w);
                // A limb right at the model's position has no direction; w stays near zero and the
                // goal lies almost straight below.
                if (length > 0.0001f)
                    VectorScale(w, 1.0f / length, w);
                goalSpot[0] = u.position[0] + 40.0f * w[0];
                goalSpot[1] = u.position[1] + 40.0f * w[1];
            }
            // Sets the bottom of the box 23 units below the position: at height 100 with mins of
            // -4 the goal is 81 and the bottom 77. The trace then pulls the goal back to where the
            // box still fits.
            goalSpot[2] = u.position[2] - 23.0f - testMins[2];
            Rag_Trace(ragTr, u.position, testMins, testMaxs, goalSpot, u.entityNumber);
            VectorCopy(ragTr.endpos, goalSpot);
            inSolid = 1;
            b.ragSolidCount++;
            Rag_Trace(ragSolidTr, u.position, testMins, testMaxs, e.currentOrigin, u.entityNumber);
            // A plane with an exactly vertical normal, such as a level floor, is not reported to
            // the game.
            if (ragSolidTr.fraction < 1.0f && (ragSolidTr.plane.normal[0] != 0 || ragSolidTr.plane.normal[1] != 0)) {
                SRagDollEffectorCollision hit;
                VectorCopy(e.currentOrigin, hit.effectorPosition);
                hit.trace = &ragTr;
                hit.useTracePlane = 0;
                u.EffectorCollision(hit);
            }
        }
        const float cap = vandrel_dircap ? vandrel_dircap->value : 0;
        for (int k = 0; k < 3; k++) {
            float d = goalSpot[k] - e.currentOrigin[k];
            if (cap != 0) {
                float c = cap;
                // A limb blocked for long may move further. With a cap of 2 and a count of 10, a
                // distance of 3 is doubled to 6 and passes the new cap of 16; at a count of 5 it
                // would be cut to 2.
                if (b.ragSolidCount > 5) {
                    const float factor = 0.2f * b.ragSolidCount;
                    d *= factor < 16.0f ? factor : 16.0f;
                    c *= 8.0f;
                }
                d = d < -c ? -c : d > c ? c : d;
            }
            e.desiredDirection[k] = d + 60.0f * b.ragKick[k] + Jitter();
        }
        VectorCopy(e.currentOrigin, b.ragLastPosition);
    }
    return inSolid;
}

// --- Physics of one effector ----------------------------------------------------------------------
bool K2_ApplyRealBonePhysics(boneInfo_t &b, SRagEffector &e, CRagDollUpdateParams *params, float *goal) {
    CRagDollUpdateParams &u = *params;
    if (b.ragSettled) {
        VectorCopy(e.currentOrigin, goal);
        return true;
    }
    vec3_t testMins, testMaxs;
    EffectorBox(e, u, testMins, testMaxs);
    trace_t down;
    const vec3_t below = {e.currentOrigin[0], e.currentOrigin[1], e.currentOrigin[2] - 1.0f};
    Rag_Trace(down, e.currentOrigin, testMins, testMaxs, below, u.entityNumber);
    // No entity within one unit below means that nothing carries the limb.
    const bool inAir = down.entityNum == ENTITY_NONE;
    if (inAir) {
        // The pull itself grows by 3 a pass up to 256, so the fall quickens: the velocity goes to
        // -3, is damped to -2.73, then drops to -8.73. While the model moves vertically, the pull
        // keeps its size.
        if (u.velocity[2] == 0) {
            b.ragFall += 3.0f;
            if (b.ragFall > 256.0f)
                b.ragFall = 256.0f;
        }
        b.ragVelocity[2] -= b.ragFall;
    } else {
        b.ragFall = 0;
    }
    if (VectorCompare(b.ragVelocity, vec3_origin)) {
        VectorCopy(e.currentOrigin, goal);
        return true;
    }
    vec3_t target;
    // One pass covers a tenth of the velocity, taken before the damping on the next line.
    VectorMA(e.currentOrigin, 0.1f, b.ragVelocity, target);
    VectorScale(b.ragVelocity, 0.91f, b.ragVelocity);
    // On the ground a damped speed below 1 counts as standing still, and the code below clears it.
    // In the air the move is made at any speed.
    if (VectorLength(b.ragVelocity) >= 1.0f || inAir) {
        trace_t move;
        Rag_Trace(move, e.currentOrigin, testMins, testMaxs, target, u.entityNumber);
        if (move.allsolid || move.startsolid)
            return false;
        VectorCopy(move.endpos, goal);
        // A hit ends the sideways motion but keeps the vertical one, so a limb can go on sliding
        // down a wall.
        if (move.fraction < 1.0f)
            b.ragVelocity[0] = b.ragVelocity[1] = 0;
        return true;
    }
    VectorCopy(e.currentOrigin, goal);
    VectorClear(b.ragVelocity);
    b.ragFall = 0;
    return true;
}

// --- The gradient steps -------------------------------------------------------------------------------
void K2_RagDollSolve(CKrael2Info_v &list, int modelIndex, bool limitAngles, float decay) {
    CKrael2Info &model = list[modelIndex];
    // The joints all work from the same recorded positions, and their turns come together at the
    // next K2_RagDollCurrentPosition.
    for (int i = 0; i < ragTables.numRags; i++)
        if (K2_RagBone(i).ragFlags & RAGFLAG_JOINT)
            SolveJoint(model, i, limitAngles, decay, 0, false);
}

void K2_IKSolve(CKrael2Info_v &list, int modelIndex) {
    CKrael2Info &model = list[modelIndex];
    for (int i = 0; i < ragTables.numRags; i++) {
        const boneInfo_t &b = K2_RagBone(i);
        // Bones that carry the pelvis shift are left out, since with ik set SolveJoint would turn
        // them like other joints. An ikSpeed of 0 gives a step of 1.6, the same as a speed of 0.4.
        if ((b.ragFlags & RAGFLAG_JOINT) && (b.ragFlags & RAGFLAG_IK) && !(b.ragFlags & RAGFLAG_JOINT_LOCAL))
            SolveJoint(model, i, true, 1.0f, b.ikSpeed ? b.ikSpeed * 4.0f : 1.6f, true);
    }
}

// --- The per-frame step ----------------------------------------------------------------------------------
void K2_Animate_Bone_List(CKrael2Info_v &list, int time, int modelIndex, CRagDollUpdateParams *params) {
    if (!params || modelIndex < 0 || modelIndex >= list.size())
        return;
    CRagDollUpdateParams &u = *params;
    CKrael2Info &model = list[modelIndex];
    if (!K2_SetupModelPointers(&model) || !model.boneCache)
        return;
    // One bone with the inverse-kinematics bit decides for the whole model, and the ragdoll part
    // is then skipped in this call.
    bool ik = false;
    for (const boneInfo_t &b : model.boneOverrides)
        ik |= b.boneIndex >= 0 && (b.flags & (BONEFLAG_RAGDOLL | BONEFLAG_IK)) && (b.ragFlags & RAGFLAG_IK);
    if (ik) {
        if (!K2_RagDollSetup(model, time, true, u.position, false))
            return;
        for (int iteration = 0; iteration < 12; iteration++) {
            K2_RagDollCurrentPosition(list, modelIndex, time, u.angles, u.position, u.scale);
            for (int i = 0; i < ragTables.numRags; i++) {
                boneInfo_t &b = K2_RagBone(i);
                if (!(b.ragFlags & RAGFLAG_EFFECTOR))
                    continue;
                SRagEffector &e = ragTables.ragEffectors[i];
                for (int k = 0; k < 3; k++) {
                    e.desiredDirection[k] = b.ikGoal[k] - e.currentOrigin[k] + 10.0f * b.ragKick[k] + Jitter();
                    // The kick fades within the call: after twelve rounds about 7 percent of it is
                    // left.
                    b.ragKick[k] *= 0.8f;
                }
                VectorCopy(e.currentOrigin, b.ragLastPosition);
            }
            K2_IKSolve(list, modelIndex);
        }
        return;
    }
    if (!vandrel || !vandrel->integer)
        return;

    // The rest test: the model origin against where the ragdoll last stood.
    const bool restless = (model.flags & K2_MODEL_FORCE_SOLVE) != 0;
    bool drawnBone = false;
    // 0 is moving, 1 coming to rest, 2 at rest. The start value holds if no ragdoll entry is met,
    // and the call then ends at RagDollSettled.
    int state = 2;
    float factor = 0;
    for (boneInfo_t &b : model.boneOverrides) {
        if (b.boneIndex < 0 || !(b.flags & BONEFLAG_RAGDOLL))
            continue;
        // The limit is a squared distance, so just under 4 units. ragStartOrigin stays put within
        // a window, so slow drift adds up until it counts.
        if (restless || DistanceSquared(u.position, b.ragStartOrigin) > 15.0f) {
            // The difference is taken in 64 bits, as two distant int times could overflow. The
            // call that opens a window has factor 0 and turns no joint; later calls in the window
            // have factor 1.
            if (static_cast<int64_t>(time) - b.ragStirTime > RAG_WINDOW) {
                b.ragStirTime = time;
                VectorCopy(u.position, b.ragStartOrigin);
                factor = 0;
            } else {
                factor = 1;
            }
            b.ragRestTime = 0;
            state = 0;
        } else if (static_cast<int64_t>(time) - b.ragStirTime <= RAG_WINDOW) {
            state = 0;
            factor = 1;
        } else {
            if (!b.ragRestTime) {
                b.ragRestTime = time;
                VectorCopy(u.position, b.ragStartOrigin);
            }
            const int64_t resting = static_cast<int64_t>(time) - b.ragRestTime;
            // The strength fades over the rest window: 250 ms gives 0.75, 1000 ms gives 0, and
            // after that the state is 2.
            state = resting > RAG_WINDOW ? 2 : 1;
            factor = state == 1 ? 1.0f - static_cast<float>(resting) / RAG_WINDOW : 0;
        }
        // The first drawn bone ends the loop. Entries after it keep their times, and state and
        // factor are those of the last entry looked at.
        if (K2_WasBoneRendered(model, b.boneIndex)) {
            drawnBone = true;
            break;
        }
    }
    if (state == 2) {
        // Called on each step that finds the ragdoll at rest, not just on the first.
        u.RagDollSettled();
        return;
    }
    ragTables.restState = state;
    if (K2_RagDollSetup(model, time, false, u.position, drawnBone)) {
        const int iterations = state == 0 ? 4 : 2;
        for (int iteration = 0; iteration < iterations; iteration++) {
            K2_RagDollCurrentPosition(list, modelIndex, time, u.angles, u.position, u.scale);
            K2_RagDollSettlePositionNumeroTrois(list, &u, time);
            K2_RagDollSolve(list, modelIndex, true, 2.0f * factor);
        }
        // The last solve turned joints after the positions were taken, so one more rebuild brings
        // the tables up to date.
        if (u.entityNumber != ENTITY_NONE)
            K2_RagDollCurrentPosition(list, modelIndex, time, u.angles, u.position, u.scale);
    }
    // Back to 0, because the inverse-kinematics solve reads this field without setting it and
    // would otherwise turn with the rest damping.
    ragTables.restState = 0;
}
