// The ragdoll and inverse kinematics: the solver tables (`ragTables`), the
// phases and the start that hands a skeleton over to the solver, the set-up
// of ragdoll and inverse-kinematics bones, the tables' fill from an
// instance's override list, and the reset, the shot kick and the table
// release that nothing calls yet. The solver's steps are in K2_ragsolve.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "collision/cm_trace.h"
#include "common/common.h"
#include "skeletal/K2_local.h"

// Turns an animated skeleton into one posed by a solver, and lets single bones chase a goal.
// K2_SetRagDoll gathers phase bits until a start is due. StartRagDoll then captures the pose and
// marks the bone overrides, and K2_RagDollSetup indexes the marked ones in ragTables, from which
// K2_RagBone finds them by solver index. The tables hold one model at a time, so they must be
// filled for a model before it is solved. That fill also writes ragJoinTime, and while it is
// non-zero later set-ups keep the bone's angles and flags.
ragTables_t ragTables;

namespace {

// The start's update record: the game's operations do nothing here.
class CRagDollInitialUpdateParams : public CRagDollUpdateParams {
public:
    void EffectorCollision(const SRagDollEffectorCollision &) override {}
    void RagDollBegin() override {}
    void RagDollSettled() override {}
    void Collision() override {}
};

struct ragBoneSpec_t {
    const char *name;
    // Stored in ragFlags at the first set-up only; the joint bits also pick the override's angle
    // mode at every set-up.
    int flags;
    // When false, null limits are passed on and mins and maxs go unread.
    bool limited;
    float mins[3];
    float maxs[3];
    // Copied to ragRadius and from there to the effector's radius at each table fill; the model's
    // scale is not applied on that way.
    float radius;
    int blendTime;
};

// The ragdoll's bones, in the order they are set up.
const ragBoneSpec_t ragBoneTable[] = {
    {"model_root", 0x10005, true, {-90, -45, -45}, {90, 45, 45}, 3.0f, 100},
    {"pelvis", 0x1000B, true, {-45, -45, -45}, {45, 45, 45}, 3.0f, 100},
    {"lower_lumbar", 0x10003, true, {-15, -15, -15}, {15, 15, 15}, 3.0f, 500},
    {"upper_lumbar", 0x10003, true, {-15, -15, -15}, {15, 15, 15}, 3.0f, 500},
    {"thoracic", 0x10103, true, {-25, -25, -25}, {25, 25, 25}, 3.6f, 500},
    {"cranium", 0x14003, true, {-10, -10, -90}, {10, 10, 90}, 1.8f, 500},
    {"rhumerus", 0x14003, true, {-100, -40, -15}, {-15, 80, 15}, 1.2f, 500},
    {"lhumerus", 0x14003, true, {-50, -80, -15}, {15, 40, 15}, 1.2f, 500},
    {"rradius", 0x4003, true, {-25, -20, -20}, {90, 20, -20}, 0.9f, 500},
    {"lradius", 0x4003, true, {-90, -20, -20}, {30, 20, -20}, 0.9f, 500},
    {"rfemurYZ", 0x4003, true, {-80, -50, -20}, {30, 5, 20}, 1.8f, 500},
    {"lfemurYZ", 0x4003, true, {-60, -5, -20}, {50, 50, 20}, 1.8f, 500},
    {"rtibia", 0x4103, true, {-20, -15, -15}, {100, 15, 15}, 1.2f, 500},
    {"ltibia", 0x4103, true, {20, -15, -15}, {100, 15, 15}, 1.2f, 500},
    {"rhand", 0x4100, false, {}, {}, 2.16f, 500},
    {"lhand", 0x4100, false, {}, {}, 2.16f, 500},
    {"rtalus", 0x4100, false, {}, {}, 1.44f, 500},
    {"ltalus", 0x4100, false, {}, {}, 1.44f, 500},
    {"rradiusX", 0x4100, false, {}, {}, 2.16f, 500},
    {"lradiusX", 0x4100, false, {}, {}, 2.16f, 500},
    {"rfemurX", 0x4100, false, {}, {}, 3.6f, 500},
    {"lfemurX", 0x4100, false, {}, {}, 3.6f, 500},
    {"ceyebrow", 0x4100, false, {}, {}, 5.0f, 500},
};

// The bones that hold the settle animation's last frame.
const char *const ragHoldBones[] = {"upper_lumbar", "lower_lumbar", "Motion",  "lfemurYZ",
                                    "rfemurYZ",     "rhumerus",     "lhumerus"};

// The fixed set of inverse-kinematics bones, with their radii.
const struct {
    const char *name;
    float radius;
} ikBoneTable[] = {{"rhand", 6.0f},    {"lhand", 6.0f},    {"rtibia", 4.0f},   {"ltibia", 4.0f},
                   {"rtalus", 4.0f},   {"ltalus", 4.0f},   {"rradiusX", 6.0f}, {"lradiusX", 6.0f},
                   {"rfemurX", 10.0f}, {"lfemurX", 10.0f}, {"ceyebrow", 10.0f}};

const mdxaBone_t trueIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// A null cvar counts as off, so callers need no null check of their own.
bool CvarSet(const cvar_t *cvar) { return cvar && cvar->integer; }

// Whether the skeleton has a bone of that name.
bool HasBone(const CKrael2Info &model, const char *name) {
    // A model without a skeleton header ends the loop at once and so has no bones.
    const mdxaHeader_t *h = model.animHeader;
    for (int b = 0; h && b < h->numBones; b++)
        if (!Y_stricmp(MDXA_Skeleton(const_cast<mdxaHeader_t *>(h), b)->name, name))
            return true;
    return false;
}

// One match is enough. Table rows the skeleton lacks do no harm later, because the setters return
// -1 when the bone cannot be added.
bool HasRagdollBone(const CKrael2Info &model) {
    for (const ragBoneSpec_t &spec : ragBoneTable)
        if (HasBone(model, spec.name))
            return true;
    return false;
}

// The fields an entry's first set-up clears.
void ClearRagState(boneInfo_t &bone, int time) {
    // Angles, limits, ragFlags and the override matrices are left to the caller, since ragdoll and
    // inverse-kinematics set-up differ in them.
    bone.ragStartOverride = trueIdentity;
    bone.ragReserved0 = 0;
    VectorClear(bone.ragAngleOffset);
    VectorClear(bone.ragPositionOffset);
    VectorClear(bone.ragKick);
    VectorClear(bone.ragRootShift);
    VectorClear(bone.ragLastPosition);
    VectorClear(bone.ragShotDir);
    bone.ragReserved2 = 0;
    bone.ragRestTime = 0;
    bone.ragReserved3 = 0;
    bone.ragStirTime = time;
}

// Runs in a fixed order: build the skeleton, capture each bone's start matrix, hold the settle
// frames, add joints and limits, fill the tables, then solve in place. The capture must come
// before the joints, because it records the animated pose that the solve below pulls towards.
void StartRagDoll(CKrael2Info_v &list, int modelIndex, CKrael2Info &model, CRagDollParams &p, int t) {
    // Taken after K2_SetRagDoll has set its phase bits, so a refused start keeps those and drops
    // only what the next line adds.
    const int flagsBefore = model.flags;
    model.flags |= K2_MODEL_RAGDOLL | K2_RAG_PHASE0 | K2_RAG_PHASE1;
    p.started = 1;
    K2_GenerateWorldMatrix(p.angles, p.position);
    // Animated matrices cached before this start may be of other animations;
    // an entry made zeroed by a setter would claim frame 0.
    for (boneInfo_t &bone : model.boneOverrides)
        bone.ragAnimMatrixFrame = -1;
    // K2_Set_Bone_Rag reads bone matrices, so the skeleton has to be built for time t before the
    // loop below.
    K2_ConstructKraelSkeleton(list, t, false, p.scale);
    for (const ragBoneSpec_t &spec : ragBoneTable)
        K2_Set_Bone_Rag(model.boneOverrides, spec.name, model, p.scale, p.position);
    for (const char *name : ragHoldBones)
        K2_Set_Bone_Anim_Quiet(&model, model.boneOverrides, name, p.startFrame, p.endFrame - 1);
    // The held frames are only overrides until the skeleton is built again.
    K2_ConstructKraelSkeleton(list, t, false, p.scale);
    for (const ragBoneSpec_t &spec : ragBoneTable)
        K2_Set_Bone_Angles_Rag(model, model.boneOverrides, spec.name, spec.flags, spec.limited ? spec.mins : nullptr,
                               spec.limited ? spec.maxs : nullptr, spec.blendTime, spec.radius);
    if (!K2_RagDollSetup(model, t, true, p.position, false)) {
        // Refused: the animation setters must not stay locked out.
        model.flags = flagsBefore;
        p.started = 0;
        return;
    }
    // Refreshes the effectors' current origins from the built pose before the first settle step
    // uses them.
    K2_RagDollCurrentPosition(list, modelIndex, t, p.angles, p.position, p.scale);
    CRagDollInitialUpdateParams u;
    VectorCopy(p.angles, u.angles);
    VectorCopy(p.position, u.position);
    VectorCopy(p.scale, u.scale);
    u.entityNumber = p.entityNumber;
    u.settleFrame = p.endFrame;
    u.userWord = p.userWord;
    // Built once more so that the pose takes in the joint overrides set since the last build.
    K2_ConstructKraelSkeleton(list, t, false, p.scale);
    ragTables.restState = 0;
    // Twenty passes run within this one call, all at time t, so the skeleton settles into its
    // joints before the game sees it move.
    for (int k = 0; k < 20; k++) {
        K2_RagDollSettlePositionNumeroTrois(list, &u, t);
        K2_RagDollCurrentPosition(list, modelIndex, t, p.angles, p.position, p.scale);
        ragTables.haveDesiredPelvisOffset = false;
        for (int i = 0; i < ragTables.numRags; i++) {
            boneInfo_t &b = K2_RagBone(i);
            if (!(b.ragFlags & RAGFLAG_EFFECTOR))
                continue;
            // Entry i of ragEffectors and K2_RagBone(i) belong to the same bone; K2_RagDollSetup
            // fills both under one index.
            SRagEffector &e = ragTables.ragEffectors[i];
            // The goal is put back to the captured start position on each pass, after the settle
            // step, so the solve pulls towards the pose the animation left. With a start at height
            // 40 and a current height of 37, the direction's third component is 3.
            VectorCopy(b.ragStartPosition, e.desiredOrigin);
            VectorSubtract(b.ragStartPosition, e.currentOrigin, e.desiredDirection);
            VectorCopy(e.currentOrigin, b.ragLastPosition);
        }
        // The last argument falls in even steps as the passes go on: 1.0 at k = 0, 0.75 at k = 10
        // and 0.525 at k = 19.
        K2_RagDollSolve(list, modelIndex, false, 1.0f - k / 40.0f);
    }
}

// The first model of the list in use, or null.
CKrael2Info *K2_FirstModel(CKrael2Info_v &list, int *index) {
    // The index is written only on success. The returned pointer points into the registry's
    // vector, so it holds only until that vector grows or is released.
    for (int i = 0; list.IsValid() && i < list.size(); i++) {
        if (list[i].slotIndex != -1) {
            *index = i;
            return &list[i];
        }
    }
    return nullptr;
}

}  // namespace

// --- The start and its phases ----------------------------------------------------------
void K2_SetRagDoll(CKrael2Info_v &list, CRagDollParams *params) {
    // Cleared before any check, so the caller reads 1 only if this very call started the ragdoll;
    // a call on a model that is already a ragdoll leaves it 0.
    if (params)
        params->started = 0;
    if (!CvarSet(vandrel) || !params)
        return;
    CRagDollParams &p = *params;
    int modelIndex = 0;
    CKrael2Info *model = K2_FirstModel(list, &modelIndex);
    // Both the model pointers and the animation data are needed, as the bone look-ups below read
    // the skeleton.
    if (!model || !K2_SetupModelPointers(model) || !K2_GetModA(*model))
        return;
    const int t = K2API_GetTime(0);
    // Negative when the root has no override yet; phases 4 and 5 test that through rootIsRagdoll.
    const int root = K2_Find_Bone(model, model->boneOverrides, "model_root");
    auto rootIsRagdoll = [&] { return root >= 0 && (model->boneOverrides[root].flags & BONEFLAG_RAGDOLL); };
    const int flagsBefore = model->flags;
    // Phase 0 only records its bit, 1 and 2 may start the ragdoll or wait for each other, 3 starts
    // it without waiting, and 4 and 5 read and write the root's offsets. Other values do nothing.
    switch (p.phase) {
    case 0:
        model->flags |= K2_RAG_PHASE0;
        return;
    case 1:
        model->flags |= K2_RAG_PHASE0 | K2_RAG_PHASE1;
        // With vandrel_waitforshot at 0 or missing, phase 1 starts at once. At 2 it starts only if
        // a phase 2 bit was set by an earlier call. With any other value it just records its bits
        // and leaves the start to a later phase.
        if (vandrel_waitforshot && vandrel_waitforshot->integer) {
            if (vandrel_waitforshot->integer != 2 || !(flagsBefore & (K2_RAG_PHASE2 | K2_RAG_PHASE2_OPTION)))
                return;
        }
        break;
    case 2:
        model->flags |= p.phaseOption ? K2_RAG_PHASE2_OPTION : K2_RAG_PHASE2;
        // The mirror of phase 1: if either cvar is non-zero, the start waits until phase 1 has
        // been recorded. With both at 0, or with either one missing, phase 2 starts at once.
        if (vandrel_dontstopanim && vandrel_waitforshot &&
            (vandrel_dontstopanim->integer || vandrel_waitforshot->integer) && !(model->flags & K2_RAG_PHASE1))
            return;
        break;
    case 3:
        break;
    case 4:
        // The caller gets zero offsets, not stale ones, when the root is not a ragdoll bone.
        VectorClear(p.rootAngleOffset);
        VectorClear(p.rootPositionOffset);
        if (rootIsRagdoll()) {
            VectorCopy(model->boneOverrides[root].ragAngleOffset, p.rootAngleOffset);
            VectorCopy(model->boneOverrides[root].ragPositionOffset, p.rootPositionOffset);
        }
        return;
    case 5:
        // Offsets are dropped without notice when the root is not a ragdoll bone.
        if (rootIsRagdoll()) {
            VectorCopy(p.rootAngleOffset, model->boneOverrides[root].ragAngleOffset);
            VectorCopy(p.rootPositionOffset, model->boneOverrides[root].ragPositionOffset);
        }
        return;
    default:
        return;
    }
    // A skeleton without any ragdoll bone is not touched at all.
    if ((model->flags & K2_MODEL_RAGDOLL) || !HasRagdollBone(*model))
        return;
    StartRagDoll(list, modelIndex, *model, p, t);
}

// --- Ragdoll and inverse-kinematics bones ---------------------------------------------------
int K2_Set_Bone_Rag(std::vector<boneInfo_t> &list, const char *name, CKrael2Info &model, const float *scale,
                    const float *origin) {
    // Adds the override if needed and records where the bone stands now. The result is an index,
    // not a pointer, because the list may grow with the next bone.
    const int index = K2_Add_Bone(model.animModel, list, name);
    if (index < 0)
        return -1;
    boneInfo_t &bone = list[index];
    VectorCopy(origin, bone.ragStartOrigin);
    const mdxaBone_t *basePose, *basePoseInv;
    K2_GetBoneMatrixLow(model, bone.boneIndex, scale, bone.ragStartMatrix, basePose, basePoseInv);
    // The fourth column of the 3 x 4 matrix is the translation, which is the bone's position.
    for (int row = 0; row < 3; row++)
        bone.ragStartPosition[row] = bone.ragStartMatrix.matrix[row][3];
    return index;
}

// Makes a bone a ragdoll bone. Flags, limits, radius and motion state are renewed on every call;
// ragFlags, the override matrices and the angles are set only while ragJoinTime is 0, so repeating
// the call on a joined bone does not snap it back to identity.
int K2_Set_Bone_Angles_Rag(CKrael2Info &model, std::vector<boneInfo_t> &list, const char *name, int ragFlags,
                           const float *mins, const float *maxs, int blendTime, float radius) {
    const int index = K2_Add_Bone(model.animModel, list, name);
    if (index < 0)
        return -1;
    boneInfo_t &bone = list[index];
    const int time = K2API_GetTime(0);
    // Only the angle mode is replaced; animation bits stay, so the frames held by the start
    // survive.
    bone.flags = (bone.flags & ~BONEFLAG_ANGLES_MASK) | BONEFLAG_RAGDOLL;
    // If both joint bits are given, the after mode wins. Without RAGFLAG_JOINT the bone gets no
    // angle mode, and K2_SetRagDollBullet then passes it over.
    if (ragFlags & RAGFLAG_JOINT) {
        if (ragFlags & RAGFLAG_JOINT_AFTER)
            bone.flags |= BONEFLAG_ANGLES_AFTER;
        else if (ragFlags & RAGFLAG_JOINT_LOCAL)
            bone.flags |= BONEFLAG_ANGLES_LOCAL;
    }
    bone.angleBlendTime = blendTime;
    bone.angleBlendStart = bone.ragStartTime = time;
    bone.ragRadius = radius;
    bone.ragWeight = 1.0f;
    bone.ragSolidCount = 0;
    bone.ragSettled = 0;
    bone.ragBroken = 0;
    VectorClear(bone.ragVelocity);
    bone.ragFall = 0;
    bone.ragTwist = 0;
    bone.ragGradientSpeed = 0;
    VectorClear(bone.ragGoal);
    bone.ragHasGoal = 0;
    // No parent is known yet, and index 0 would name a real bone.
    bone.ragParentIndex = -1;
    bone.ragAnimMatrixFrame = -1;
    // With null limits both ends become the bone's present angles, which leaves no range between
    // them.
    VectorCopy(mins ? mins : bone.ragAngles, bone.ragMinAngles);
    VectorCopy(maxs ? maxs : bone.ragAngles, bone.ragMaxAngles);
    // A bone already taken into the tables keeps its angles, flags and matrices from here on.
    if (bone.ragJoinTime)
        return index;
    ClearRagState(bone, time);
    bone.ragFlags = ragFlags;
    bone.overrideMatrix = bone.renderMatrix = bone.ragStartOverride;
    // The joint starts at the angles its identity override stands for, so
    // that the solver's first step turns it from the pose it really has.
    VectorClear(bone.ragAngles);
    VectorCopy(bone.ragAngles, bone.ragLastAngles);
    return index;
}

// The inverse-kinematics counterpart of K2_Set_Bone_Angles_Rag. It swaps the ragdoll mark for the
// other one, leaves the angle mode bits as they are, and takes no limits from the caller: both are
// set to the present angles.
int K2_Set_Bone_Angles_IK(CKrael2Info &model, std::vector<boneInfo_t> &list, const char *name, float radius) {
    const int index = K2_Add_Bone(model.animModel, list, name);
    if (index < 0)
        return -1;
    boneInfo_t &bone = list[index];
    const int time = K2API_GetTime(0);
    bone.flags = (bone.flags & ~BONEFLAG_RAGDOLL) | BONEFLAG_IK;
    bone.ragRadius = radius;
    bone.ragWeight = 1.0f;
    bone.ragStartTime = time;
    VectorCopy(bone.ragAngles, bone.ragMinAngles);
    VectorCopy(bone.ragAngles, bone.ragMaxAngles);
    // As for ragdoll bones, only a bone that has not joined is reset to identity.
    if (!bone.ragJoinTime) {
        ClearRagState(bone, time);
        bone.ragFlags = RAGFLAG_JOINT | RAGFLAG_JOINT_AFTER | RAGFLAG_EFFECTOR;
        bone.overrideMatrix = bone.renderMatrix = trueIdentity;
        VectorClear(bone.ragAngles);
        VectorClear(bone.ragLastAngles);
    }
    return index;
}

// --- The solver tables ------------------------------------------------------------------------
bool K2_RagDollSetup(CKrael2Info &model, int time, bool resetOrigin, const float *origin, bool checkRendered) {
    // Refills the shared tables from one model's overrides. The first pass maps bone numbers to
    // list entries, the second packs the used bones into consecutive solver indices. A refusal
    // leaves numRags at 0, so loops over the tables do nothing.
    ragTables_t &T = ragTables;
    // A bare pointer to the instance, so K2_RagForgetModels has to be told when that instance goes
    // away or loses its list.
    T.model = &model;
    // Keeps the vector's size but empties each slot, so no bone of the model filled before shows
    // through.
    T.rag.assign(T.rag.size(), -1);
    T.numRags = 0;
    std::vector<boneInfo_t> &list = model.boneOverrides;
    if (list.empty())
        return false;
    // The tables are indexed by bone number: a bone beyond them refuses the
    // whole set-up rather than write past them.
    for (const boneInfo_t &bone : list) {
        if (bone.boneIndex >= MAX_BONES_RAG && (bone.flags & (BONEFLAG_RAGDOLL | BONEFLAG_IK))) {
            ri.Printf(PRINT_DEVELOPER, "ragdoll: bone %d is beyond the solver's %d\n", bone.boneIndex, MAX_BONES_RAG);
            return false;
        }
    }
    for (size_t i = 0; i < list.size(); i++) {
        boneInfo_t &bone = list[i];
        // Free entries have bone number -1 and must be skipped before the number is used as an
        // index.
        if (bone.boneIndex < 0 || !(bone.flags & (BONEFLAG_RAGDOLL | BONEFLAG_IK)))
            continue;
        // An unrendered bone is only marked; it still takes its place in the tables.
        if (checkRendered && !K2_WasBoneRendered(model, bone.boneIndex)) {
            bone.ragFlags |= RAGFLAG_UNSEEN;
        } else {
            bone.ragFlags &= ~RAGFLAG_UNSEEN;
            bone.ragFlags |= RAGFLAG_LIVE;
        }
        // Grows just far enough, with new slots empty: a size of 40 and bone 52 give a size of 53.
        if (static_cast<int>(T.rag.size()) <= bone.boneIndex)
            T.rag.resize(bone.boneIndex + 1, -1);
        // If two entries name the same bone, the later one takes the slot.
        T.rag[bone.boneIndex] = static_cast<int>(i);
        // Marks the bone as joined, which is what the angle setters test before they reset it.
        bone.ragJoinTime = time;
        T.ragBlistIndex[bone.boneIndex] = static_cast<int>(i);
        // origin is read only here, so it may be null when resetOrigin is false.
        if (resetOrigin)
            VectorCopy(origin, bone.ragStartOrigin);
    }
    // Solver indices follow bone numbers, not list order. If entry 0 is bone 7 and entry 1 is bone
    // 3, bone 3 gets index 0 with ragBoneData[0] = 1, and bone 7 gets index 1 with ragBoneData[1]
    // = 0.
    for (size_t b = 0; b < T.rag.size(); b++) {
        if (T.rag[b] < 0)
            continue;
        boneInfo_t &bone = list[T.rag[b]];
        bone.ragIndex = T.numRags;
        T.ragBoneData[T.numRags] = T.rag[b];
        SRagEffector &e = T.ragEffectors[T.numRags];
        e.radius = bone.ragRadius;
        e.weight = bone.ragWeight;
        T.numRags++;
    }
    return T.numRags > 0;
}

// --- Inverse kinematics --------------------------------------------------------------------------
bool K2_SetBoneIKState(CKrael2Info_v &list, int time, const char *boneName, int ikState,
                       sharedSetBoneIKStateParams_t *q) {
    // Works on the list's first instance only. A null name addresses the whole set of bones, a
    // given name one bone; state 0 ends or hands over control, any other state sets it up.
    if (!list.IsValid() || !list.size())
        return false;
    CKrael2Info &model = list[0];
    if (!boneName) {
        if (ikState == 0) {
            for (boneInfo_t &bone : model.boneOverrides) {
                if (bone.boneIndex < 0)
                    continue;
                // With the join time back at 0, the next set-up of the bone starts afresh from
                // identity.
                bone.ragFlags = 0;
                bone.ragJoinTime = 0;
                bone.flags &= ~(BONEFLAG_RAGDOLL | BONEFLAG_IK);
            }
            return true;
        }
        if (!q || !K2_SetupModelPointers(&model))
            return false;
        K2_GenerateWorldMatrix(q->angles, q->origin);
        K2_ConstructKraelSkeleton(list, time, false, q->scale);
        for (const auto &ik : ikBoneTable)
            K2_Set_Bone_Angles_IK(model, model.boneOverrides, ik.name, ik.radius);
        return true;
    }
    if (!K2_SetupModelPointers(&model) || !model.boneCache || !model.animModel)
        return false;
    const int index = K2_Add_Bone(model.animModel, model.boneOverrides, boneName);
    if (index < 0)
        return false;
    if (ikState == 0) {
        boneInfo_t &bone = model.boneOverrides[index];
        // Only a ragdoll bone can be handed over; it keeps its angles and stays in the solver as
        // an inverse-kinematics bone.
        if (!(bone.flags & BONEFLAG_RAGDOLL))
            return false;
        bone.flags = (bone.flags & ~BONEFLAG_RAGDOLL) | BONEFLAG_IK;
        bone.ragFlags &= ~RAGFLAG_IK;
        return true;
    }
    if (!q)
        return false;
    K2_GenerateWorldMatrix(q->angles, q->origin);
    K2_ConstructKraelSkeleton(list, time, false, q->scale);
    // Entries are reached by index each time, because the setters below work on the same list and
    // a reference would not survive its growing.
    model.boneOverrides[index].ikGoal[0] = model.boneOverrides[index].ikGoal[1] = 0;
    model.boneOverrides[index].ikGoal[2] = 0;
    model.boneOverrides[index].ikSpeed = 0.4f;
    K2_Set_Bone_Rag(model.boneOverrides, boneName, model, q->scale, q->origin);
    K2_Set_Bone_Anim_Quiet(&model, model.boneOverrides, boneName, q->startFrame, q->endFrame - 1);
    K2_ConstructKraelSkeleton(list, time, false, q->scale);
    // Forces K2_Set_Bone_Angles_Rag into its first set-up, so that a bone that joined before takes
    // the new flags and loses its old state.
    model.boneOverrides[index].ragJoinTime = 0;
    // Zero pcjFlags asks for the default, a joint with the after mode that is also an effector.
    const int flags = q->pcjFlags ? q->pcjFlags : RAGFLAG_JOINT | RAGFLAG_JOINT_AFTER | RAGFLAG_EFFECTOR | RAGFLAG_IK;
    K2_Set_Bone_Angles_Rag(model, model.boneOverrides, boneName, flags, q->pcjMins, q->pcjMaxs, q->blendTime,
                           q->radius);
    return K2_RagDollSetup(model, time, true, q->origin, false);
}

bool K2_IKMove(CKrael2Info_v &list, int time, sharedIKMoveParams_t *q) {
    if (!q || !list.IsValid() || !list.size())
        return false;
    CKrael2Info &model = list[0];
    // The tables may hold another model, so they are refilled before the loop reads them.
    if (!K2_RagDollSetup(model, time, true, q->origin, false))
        return false;
    for (int i = 0; i < ragTables.numRags; i++) {
        boneInfo_t &bone = K2_RagBone(i);
        // Every bone in the tables gets the same goal and speed, ragdoll bones included.
        VectorCopy(q->desiredOrigin, bone.ikGoal);
        bone.ikSpeed = q->movementSpeed;
    }
    return true;
}

bool K2_InitIK(CRagDollUpdateParams *params, int time, CKrael2Info_v &list, int modelIndex) {
    if (!params || !list.IsValid() || modelIndex < 0 || modelIndex >= list.size())
        return false;
    CKrael2Info &model = list[modelIndex];
    if (model.slotIndex == -1 || !K2_SetupModelPointers(&model))
        return false;
    K2_GenerateWorldMatrix(params->angles, params->position);
    K2_ConstructKraelSkeleton(list, time, false, params->scale);
    // The |= runs the setter for each row; a short-circuit test on any would stop after the first
    // bone that succeeds.
    bool any = false;
    for (const auto &ik : ikBoneTable)
        any |= K2_Set_Bone_Angles_IK(model, model.boneOverrides, ik.name, ik.radius) >= 0;
    return any;
}

// --- Operations the game module does not use -----------------------------------------------
void K2_ResetRagDoll(CKrael2Info_v &list) {
    int modelIndex = 0;
    CKrael2Info *model = K2_FirstModel(list, &modelIndex);
    if (!model || !(model->flags & K2_MODEL_RAGDOLL))
        return;
    // Drops every override of the instance, plain animation and angle ones too, so bone indices
    // held elsewhere no longer fit.
    model->boneOverrides.clear();
    model->flags &= ~(K2_MODEL_RAGDOLL | K2_RAG_PHASE0 | K2_RAG_PHASE1);
    // The solver tables named entries of that list; none of them is left.
    K2_RagForgetModels(model, 1);
}

void K2_SetRagDollBullet(CKrael2Info &instance, const float *from, const float *hit) {
    if (!CvarSet(vandrel) || !CvarSet(vandrel_kickbones))
        return;
    vec3_t dir;
    VectorSubtract(hit, from, dir);
    // Points less than one unit apart give no usable direction.
    if (VectorLength(dir) < 1.0f)
        return;
    VectorNormalize(dir);
    const int time = K2API_GetTime(0);
    for (boneInfo_t &bone : instance.boneOverrides) {
        if (bone.boneIndex < 0 || !(bone.flags & BONEFLAG_RAGDOLL) || !(bone.flags & BONEFLAG_ANGLES_MASK))
            continue;
        // Kept for each ragdoll bone with an angle mode, whatever its distance from the hit.
        VectorCopy(dir, bone.ragShotDir);
        // Bones near the hit take the most; the force falls with the square
        // of the distance.
        const float d = Distance(bone.ragLastPosition, hit);
        // Within one unit the force is capped at 150, which also avoids a division by zero. At 10
        // units it is 1.5, at 50 units 0.06.
        const float g = d < 1.0f ? 150.0f : 150.0f / (d * d);
        // The random share stays below 0.05, so it matters only far from the hit. The kick
        // replaces an earlier one and does not add to it.
        for (int k = 0; k < 3; k++)
            bone.ragKick[k] = dir[k] * (0.05f * static_cast<float>(rand()) / 2147483648.0f + g);
        // The vertical part is made positive, so a shot from above also lifts the bone.
        bone.ragKick[2] = fabsf(bone.ragKick[2]);
        bone.ragStirTime = time;
        bone.ragRestTime = 0;
    }
}

// Call it for a run of instances about to go or to lose their overrides. It compares addresses
// only and reads nothing from the instances; it can stop at the first match because the tables
// hold a single model.
void K2_RagForgetModels(const CKrael2Info *first, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (ragTables.model == first + i) {
            ragTables.model = nullptr;
            ragTables.rag.assign(ragTables.rag.size(), -1);
            ragTables.numRags = 0;
            return;
        }
    }
}

void K2_FreeRag() {
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    // K2_RagDollSetup grows the vector again from size 0.
    std::vector<int>().swap(ragTables.rag);
    ragTables.numRags = 0;
}
