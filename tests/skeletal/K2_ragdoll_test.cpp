// The ragdoll start and its phases, the ragdoll parameter entries and the
// inverse-kinematics entries, on the demo's figure (written by tools/k2build)
// standing on a fake floor, and on a one-bone model without ragdoll bones.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/skeletal/support/k2_figure.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Shared by the ragdoll world's set-up, the skeleton builds and the inverse-kinematics calls, so
// poses taken at different points of a test belong to the same moment.
constexpr int START_TIME = 1000;

// Every test starts with the ragdoll world set up and the one-bone model's files in place. The
// tests then make a list, fill a parameter record, call the ragdoll entries and read the result
// from the override list or from the global ragTables.
class RagdollTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2SetUpRagdollWorld(START_TIME, 7);
        K2SetFile("models/one.kra", K2Kra(K2OneBoneAnim(30)));
        K2SetFile("models/one.krm", K2Krm(K2OneTriangleMesh("models/one")));
    }
    void TearDown() override {
        // Cvars outlive a test: a "vandrel" left at 0 would keep the ragdoll switched off for the
        // tests that follow. They are reset before the base class takes its own part down.
        K2ResetCvars({"vandrel", "vandrel_waitforshot", "vandrel_dontstopanim", "vandrel_ragtobase"});
        SkeletalTest::TearDown();
    }

    // A list of one model of that file, its skeleton built once.
    CKrael2Info_v Make(const char *file) {
        CKrael2Info_v list;
        EXPECT_EQ(re->K2API_InitKrael2Model(list, file, 0, 0, 0, 0, 0), 0);
        // The world matrix is global state. Setting it here keeps a list from being built with the
        // placement an earlier one left behind.
        K2_GenerateWorldMatrix(nullptr, nullptr);
        K2_ConstructKraelSkeleton(list, START_TIME, false, nullptr);
        return list;
    }

    // Gives a record for a figure standing at the origin with no offsets and no option set.
    // Callers change just the fields their case is about.
    static CRagDollParams Params(int phase) {
        CRagDollParams p;
        memset(&p, 0, sizeof(p));
        p.phase = phase;
        p.startFrame = 0;  // the figure stands still: it holds frame 0
        p.endFrame = 1;
        p.entityNumber = 5;
        return p;
    }

    // Gives the position in boneOverrides, not the bone number. Callers use it at once to index
    // that vector, so the bone must already have an entry.
    int Bone(CKrael2Info &model, const char *name) { return K2_Find_Bone(&model, model.boneOverrides, name); }
};

TEST_F(RagdollTest, SwitchedOffItOnlyClearsStarted) {
    CKrael2Info_v list = Make(K2_FIGURE);
    Cvar_Set("vandrel", "0");
    CRagDollParams p = Params(3);
    // Starts at 1 so that the check sees the call clear it, rather than a zero that was there
    // before.
    p.started = 1;
    re->K2API_SetRagDoll(list, &p);
    EXPECT_EQ(p.started, 0);
    EXPECT_EQ(list[0].flags, 0);
    EXPECT_TRUE(list[0].boneOverrides.empty());
}

// Each row: the waiting cvar, the phases called in turn, the instance flags
// after them and whether the last call started the ragdoll.
struct PhaseCase {
    // This is the text given to the cvar "vandrel_waitforshot". In the table, "0" lets phase 1
    // start at once, "1" makes it wait, and "2" waits until phases 1 and 2 have both been called,
    // in either order.
    const char *waitForShot;
    std::vector<int> phases;
    int flags;
    bool started;
};

TEST_F(RagdollTest, PhasesSetTheirFlagsAndStartOnlyWhenAllowed) {
    // The flags add up: phase 0 sets 0x100, phase 1 sets 0x300, phase 2 sets 0x400, and a start
    // adds 0x10. Phases 1 and 2 together with a start give 0x300 + 0x400 + 0x10 = 0x710.
    const PhaseCase cases[] = {
        {"0", {0}, 0x100, false},   {"1", {1}, 0x300, false},   {"0", {1}, 0x310, true}, {"0", {3}, 0x310, true},
        {"2", {1}, 0x300, false},   {"2", {1, 2}, 0x710, true},  // phase 2 finds the phase-1 flag
        {"2", {2, 1}, 0x710, true},                              // phase 1 finds the phase-2 flag
        {"1", {2}, 0x400, false},                                // waiting, and no phase 1 yet
        {"0", {6}, 0, false},                                    // not a phase
    };
    for (const PhaseCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "waitforshot " << c.waitForShot << " last phase " << c.phases.back());
        Cvar_Set("vandrel_waitforshot", c.waitForShot);
        // A new model for each row, since the flags stay on the instance and would carry over into
        // the next row.
        CKrael2Info_v list = Make(K2_FIGURE);
        CRagDollParams p = Params(0);
        for (int phase : c.phases) {
            p.phase = phase;
            re->K2API_SetRagDoll(list, &p);
        }
        EXPECT_EQ(list[0].flags, c.flags);
        // The record is reused for all phases of a row, so started tells of the last call alone.
        EXPECT_EQ(p.started, c.started ? 1 : 0);
        re->K2API_CleanKrael2Models(list);
    }
}

TEST_F(RagdollTest, PhaseTwoTakesItsOptionFlag) {
    CKrael2Info_v list = Make(K2_FIGURE);
    CRagDollParams p = Params(2);
    p.phaseOption = 1;
    re->K2API_SetRagDoll(list, &p);
    // With the option, phase 2 sets 0x800 in place of 0x400: 0x800 + 0x300 + 0x10 = 0xB10.
    EXPECT_EQ(list[0].flags, 0xB10);
}

TEST_F(RagdollTest, ASecondStartDoesNothing) {
    CKrael2Info_v list = Make(K2_FIGURE);
    CRagDollParams p = Params(3);
    re->K2API_SetRagDoll(list, &p);
    ASSERT_EQ(p.started, 1);
    // A copy, taken before the clock moves on by 50 ms, so that a restart which stamped new times
    // into the entries would show in the comparison.
    const std::vector<boneInfo_t> before = list[0].boneOverrides;
    K2API_SetTime(START_TIME + 50, 0);
    re->K2API_SetRagDoll(list, &p);
    EXPECT_EQ(p.started, 0);
    // The sizes must agree first, because the byte comparison below reads as many entries from
    // both lists as the copy holds.
    ASSERT_EQ(list[0].boneOverrides.size(), before.size());
    EXPECT_EQ(memcmp(list[0].boneOverrides.data(), before.data(), before.size() * sizeof(boneInfo_t)), 0);
}

// Phase 5 stores the offsets from the record in the override of "model_root", and phase 4 reads
// them back into the record. Phase 4 without such an override answers with zeros, overwriting what
// the caller had put in.
TEST_F(RagdollTest, PhasesFourAndFiveExchangeTheRootOffsets) {
    CKrael2Info_v list = Make(K2_FIGURE);
    CRagDollParams p = Params(4);
    VectorSet(p.rootAngleOffset, 1, 2, 3);
    VectorSet(p.rootPositionOffset, 4, 5, 6);
    re->K2API_SetRagDoll(list, &p);  // no "model_root" override yet
    EXPECT_TRUE(VectorCompare(p.rootAngleOffset, vec3_origin));
    EXPECT_TRUE(VectorCompare(p.rootPositionOffset, vec3_origin));

    // The start gives "model_root" its override, which phase 5 needs as the place to store the
    // offsets.
    p.phase = 3;
    re->K2API_SetRagDoll(list, &p);
    p.phase = 5;
    VectorSet(p.rootAngleOffset, 1, 2, 3);
    VectorSet(p.rootPositionOffset, 4, 5, 6);
    re->K2API_SetRagDoll(list, &p);
    const boneInfo_t &root = list[0].boneOverrides[Bone(list[0], "model_root")];
    EXPECT_EQ(root.ragAngleOffset[2], 3);
    EXPECT_EQ(root.ragPositionOffset[0], 4);
    // A fresh record holds zeros, so the values checked below can only have come from the model.
    CRagDollParams back = Params(4);
    re->K2API_SetRagDoll(list, &back);
    EXPECT_EQ(back.rootAngleOffset[1], 2);
    EXPECT_EQ(back.rootPositionOffset[2], 6);
}

// A refused start must leave no trace: the flags stay 0, and setting an animation succeeds, which
// a running ragdoll would refuse.
TEST_F(RagdollTest, AModelWithoutRagdollBonesIsNotStartedAndStillAnimates) {
    CKrael2Info_v list = Make("models/one.krm");
    CRagDollParams p = Params(3);
    re->K2API_SetRagDoll(list, &p);
    EXPECT_EQ(p.started, 0);
    EXPECT_EQ(list[0].flags, 0);
    EXPECT_EQ(re->K2API_SetBoneAnim(&list[0], "root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0), 1);
}

// A skeleton whose ragdoll bone lies beyond the solver's 256 table entries.
TEST_F(RagdollTest, ABoneBeyondTheSolverTablesRefusesTheStart) {
    K2AnimDesc anim;
    anim.name = "big";
    // One long chain: bone 0 gets parent -1 and the others hang on the bone before. The single
    // bone with a ragdoll name is number 258, past the last table index of 255.
    for (int b = 0; b < 260; b++) {
        K2BoneDesc bone;
        bone.name = b == 258 ? "pelvis" : "b" + std::to_string(b);
        bone.parent = b - 1;
        anim.bones.push_back(bone);
    }
    anim.frames.assign(2, std::vector<K2Pose>(260));
    K2SetFile("models/big.kra", K2Kra(anim));
    K2SetFile("models/big.krm", K2Krm(K2OneTriangleMesh("models/big")));
    CKrael2Info_v list = Make("models/big.krm");
    CRagDollParams p = Params(3);
    p.startFrame = 0;
    p.endFrame = 1;
    re->K2API_SetRagDoll(list, &p);
    EXPECT_EQ(p.started, 0);
    EXPECT_EQ(list[0].flags, 0);
    // The return value of 1 shows that the refused start did not leave the model guarded as a
    // ragdoll.
    EXPECT_EQ(re->K2API_SetBoneAngles(&list[0], "b3", vec3_origin, BONEFLAG_ANGLES_LOCAL, POSITIVE_X, POSITIVE_Y,
                                      POSITIVE_Z, nullptr, 0, 0),
              1);
}

// The game hands over the frames the figure shows: the start keeps every
// effector where it was (joints that started from random angles inside their
// limits put the arms 20 units off).
TEST_F(RagdollTest, AStartKeepsEveryEffectorWhereItWas) {
    CKrael2Info_v list = Make(K2_FIGURE);
    CRagDollParams p = Params(3);
    VectorSet(p.position, 10, 20, 0);
    VectorSet(p.angles, 0, 90, 0);
    re->K2API_SetRagDoll(list, &p);
    EXPECT_EQ(p.started, 1);
    EXPECT_EQ(list[0].flags, 0x310);
    ASSERT_EQ(ragTables.numRags, 23);
    // Fills the effector positions in ragTables from the present pose; the loop below reads them,
    // so this call has to come first.
    K2_RagDollCurrentPosition(list, 0, START_TIME, p.angles, p.position, p.scale);
    int effectors = 0;
    for (int i = 0; i < ragTables.numRags; i++) {
        const boneInfo_t &b = K2_RagBone(i);
        // The tables hold joints as well as effectors; of the 23 entries, 12 are effectors. The
        // count after the loop makes sure the distance check really ran.
        if (!(b.ragFlags & RAGFLAG_EFFECTOR))
            continue;
        effectors++;
        SCOPED_TRACE(K2_GetBoneNameFromSkel(list[0], b.boneIndex));
        EXPECT_LT(Distance(ragTables.ragEffectors[i].currentOrigin, b.ragStartPosition), 0.05f);
        EXPECT_GT(ragTables.ragEffectors[i].currentOrigin[2], 0) << "above the floor";
    }
    EXPECT_EQ(effectors, 12);
    // The ragdoll guard: the animation setters refuse.
    EXPECT_EQ(re->K2API_SetBoneAnim(&list[0], "model_root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0), 0);
}

// The world position of a bone of the list's first model.
void BonePosition(CKrael2Info_v &list, const char *name, const float *angles, const float *origin, float *out) {
    CKrael2Info &model = list[0];
    K2_GenerateWorldMatrix(angles, origin);
    K2_ConstructKraelSkeleton(list, START_TIME, false, nullptr);
    mdxaBone_t m;
    const mdxaBone_t *basePose, *basePoseInv;
    // Adding gives an entry even to a bone that has no override yet, such as the hand in the held
    // list. The entry's boneIndex is the number the matrix call needs, but the override list may
    // grow, so references into it should not be kept across this call.
    const int bone = model.boneOverrides[K2_Add_Bone(model.animModel, model.boneOverrides, name)].boneIndex;
    K2_GetBoneMatrixLow(model, bone, nullptr, m, basePose, basePoseInv);
    for (int k = 0; k < 3; k++)
        out[k] = m.matrix[k][3];
}

// Mid-wave, the settle range's last frame puts the right forearm elsewhere;
// the start's iterations turn the joints back towards where the hand was.
TEST_F(RagdollTest, AStartPullsTheHandBackFromTheHeldFrame) {
    const vec3_t angles = {0, 90, 0}, origin = {10, 20, 0};
    // This list never becomes a ragdoll. Its bones are set to the held frame by hand, which shows
    // where the hand would end up if no iterations pulled it back.
    CKrael2Info_v held = Make(K2_FIGURE);
    for (const char *bone : {"upper_lumbar", "lower_lumbar", "Motion", "lfemurYZ", "rfemurYZ", "rhumerus", "lhumerus"})
        K2_Set_Bone_Anim_Quiet(&held[0], held[0].boneOverrides, bone, 20, 39);
    vec3_t heldHand;
    BonePosition(held, "rhand", angles, origin, heldHand);

    CKrael2Info_v list = Make(K2_FIGURE);
    // The set frame 25 puts the figure in the middle of its wave, away from the last frame of the
    // range 20 to 40 that the start holds.
    re->K2API_SetBoneAnim(&list[0], "model_root", 20, 40, BONEFLAG_ANIM_LOOP, 1.0f, 0, 25.0f, 0);
    vec3_t startHand;
    BonePosition(list, "rhand", angles, origin, startHand);
    CRagDollParams p = Params(3);
    VectorCopy(origin, p.position);
    VectorCopy(angles, p.angles);
    p.startFrame = 20;
    p.endFrame = 40;
    re->K2API_SetRagDoll(list, &p);
    ASSERT_EQ(p.started, 1);
    vec3_t hand;
    BonePosition(list, "rhand", angles, origin, hand);
    const float away = Distance(heldHand, startHand);
    // Without a clear gap between the two poses, the next check would prove nothing.
    ASSERT_GT(away, 5.0f) << "the held frame moves the hand";
    // The solver needs to close at least a tenth of the gap: if the held frame were 10 units away,
    // the hand would have to end within 9 of where it was.
    EXPECT_LT(Distance(hand, startHand), 0.9f * away);
}

// The entry of slot 77 moves nothing; the pose stays as the start left it.
TEST_F(RagdollTest, TheAnimateEntryLeavesTheRagdollAsItIs) {
    CKrael2Info_v list = Make(K2_FIGURE);
    CRagDollParams p = Params(3);
    re->K2API_SetRagDoll(list, &p);
    // Snapshot of the started state. The clock then moves by half a second, so entries that
    // depended on time would have reason to change.
    const std::vector<boneInfo_t> before = list[0].boneOverrides;
    K2API_SetTime(START_TIME + 500, 0);
    re->K2API_AnimateK2Models(list, START_TIME + 500, nullptr);
    EXPECT_EQ(memcmp(list[0].boneOverrides.data(), before.data(), before.size() * sizeof(boneInfo_t)), 0);
}

TEST_F(RagdollTest, ParameterEntriesNeedARagdollAndTheRightKindOfBone) {
    CKrael2Info_v list = Make(K2_FIGURE);
    float mins[3] = {-1, -2, -3}, maxs[3] = {1, 2, 3}, goal[3] = {7, 8, 9}, kick[3] = {1, 2, 3};
    // The same calls succeed further down, so the 0 here is due to the missing ragdoll and not to
    // the names or values.
    EXPECT_EQ(re->K2API_RagPCJConstraint(list, "rradius", mins, maxs), 0) << "no ragdoll yet";
    EXPECT_EQ(re->K2API_RagEffectorGoal(list, "rhand", goal), 0);
    CRagDollParams p = Params(3);
    re->K2API_SetRagDoll(list, &p);
    CKrael2Info &model = list[0];

    EXPECT_EQ(re->K2API_RagPCJConstraint(list, "rradius", mins, maxs), 1);
    EXPECT_EQ(model.boneOverrides[Bone(model, "rradius")].ragMinAngles[2], -3);
    EXPECT_EQ(model.boneOverrides[Bone(model, "rradius")].ragMaxAngles[1], 2);
    EXPECT_EQ(re->K2API_RagPCJConstraint(list, "rhand", mins, maxs), 0) << "an effector, not a joint";
    EXPECT_EQ(re->K2API_RagPCJConstraint(list, "Motion", mins, maxs), 0) << "not a ragdoll bone";
    EXPECT_EQ(re->K2API_RagPCJConstraint(list, "nosuchbone", mins, maxs), 0);

    EXPECT_EQ(re->K2API_RagPCJGradientSpeed(list, "thoracic", 0.25f), 1);
    EXPECT_EQ(model.boneOverrides[Bone(model, "thoracic")].ragGradientSpeed, 0.25f);
    EXPECT_EQ(re->K2API_RagPCJGradientSpeed(list, "ceyebrow", 0.25f), 0);

    EXPECT_EQ(re->K2API_RagEffectorGoal(list, "rradius", goal), 0) << "a joint, not an effector";
    EXPECT_EQ(re->K2API_RagEffectorGoal(list, "rhand", goal), 1);
    // The reference stays good because the calls up to its last use change existing entries and
    // don't lengthen the list.
    const boneInfo_t &hand = model.boneOverrides[Bone(model, "rhand")];
    EXPECT_EQ(hand.ragHasGoal, 1);
    EXPECT_EQ(hand.ragGoal[1], 8);
    // A null goal is a valid request that removes the goal, and it therefore returns 1.
    EXPECT_EQ(re->K2API_RagEffectorGoal(list, "rhand", nullptr), 1);
    EXPECT_EQ(hand.ragHasGoal, 0);

    boneInfo_t &foot = model.boneOverrides[Bone(model, "rtalus")];
    // The velocity starts at 10 so that adding and setting give different results: 10 + 1 = 11 and
    // 10 + 2 = 12, but the third component becomes 3 rather than 13. The kick must also wake a
    // bone marked as settled.
    VectorSet(foot.ragVelocity, 10, 10, 10);
    foot.ragSettled = 1;
    EXPECT_EQ(re->K2API_RagEffectorKick(list, "rtalus", kick), 1);
    EXPECT_EQ(foot.ragVelocity[0], 11);
    EXPECT_EQ(foot.ragVelocity[1], 12);
    EXPECT_EQ(foot.ragVelocity[2], 3) << "the third component is set, not added";
    EXPECT_EQ(foot.ragSettled, 0);

    EXPECT_EQ(re->K2API_RagForceSolve(list, 1), 1);
    EXPECT_NE(model.flags & K2_MODEL_FORCE_SOLVE, 0);
}

// An update record of the game's kind that counts what it is told.
class CountingUpdate : public CRagDollUpdateParams {
public:
    int collisions = 0, settled = 0;
    void EffectorCollision(const SRagDollEffectorCollision &) override { collisions++; }
    void RagDollBegin() override {}
    void RagDollSettled() override { settled++; }
    void Collision() override {}
};

TEST_F(RagdollTest, InverseKinematicsPullsTheHandTowardsItsGoal) {
    CKrael2Info_v list = Make(K2_FIGURE);
    sharedSetBoneIKStateParams_t q;
    memset(&q, 0, sizeof(q));
    q.startFrame = 0;
    q.endFrame = 1;
    q.radius = 2;
    // Both ends of the arm are put under inverse kinematics, the upper arm and then the hand. The
    // null-name call at the end releases them together.
    ASSERT_EQ(re->K2API_SetBoneIKState(list, START_TIME, "rhumerus", 1, &q), 1);
    ASSERT_EQ(re->K2API_SetBoneIKState(list, START_TIME, "rhand", 1, &q), 1);
    CKrael2Info &model = list[0];
    // Points into the hand's override entry, so it holds only while the list keeps its storage. It
    // is taken after both state calls for that reason.
    const float *start = model.boneOverrides[Bone(model, "rhand")].ragStartPosition;
    // A goal in front of the right hand (the figure faces -y, its right side at -x).
    sharedIKMoveParams_t move;
    memset(&move, 0, sizeof(move));
    // The goal lies 15 units in front and 10 above: sqrt(15 * 15 + 10 * 10) = 18.03 units away.
    // The hand must come within 0.8 of that, about 14.4.
    VectorSet(move.desiredOrigin, start[0], start[1] - 15, start[2] + 10);
    move.movementSpeed = 0.4f;
    ASSERT_EQ(re->K2API_IKMove(list, START_TIME, &move), 1);
    // The move call just records the goal in the hand's entry; the animate calls below do the
    // pulling.
    EXPECT_EQ(model.boneOverrides[Bone(model, "rhand")].ikGoal[2], start[2] + 10);

    const float before = Distance(start, move.desiredOrigin);
    CountingUpdate u;
    for (int frame = 0; frame < 4; frame++)
        K2_Animate_Bone_List(list, START_TIME, 0, &u);
    // Brings the table positions up to date after the last animate call, before the hand's
    // position is read.
    K2_RagDollCurrentPosition(list, 0, START_TIME, u.angles, u.position, u.scale);
    // The place in ragTables is not the position in the override list, so it has to be taken from
    // the entry.
    const int hand = model.boneOverrides[Bone(model, "rhand")].ragIndex;
    const float after = Distance(ragTables.ragEffectors[hand].currentOrigin, move.desiredOrigin);
    EXPECT_LT(after, before * 0.8f) << "from " << before;

    // Without a name, state 0 lets every bone go.
    EXPECT_EQ(re->K2API_SetBoneIKState(list, START_TIME, nullptr, 0, nullptr), 1);
    for (const boneInfo_t &b : model.boneOverrides)
        EXPECT_EQ(b.flags & (BONEFLAG_RAGDOLL | BONEFLAG_IK), 0u);
    // Releasing the bones cleared their flags, and with none left the move call reports 0.
    EXPECT_EQ(re->K2API_IKMove(list, START_TIME, &move), 0) << "no bones left to move";
}

TEST_F(RagdollTest, InverseKinematicsFailsOnAModelWithoutTheBones) {
    CKrael2Info_v list = Make("models/one.krm");
    sharedSetBoneIKStateParams_t q;
    memset(&q, 0, sizeof(q));
    // Two kinds of failure: the skeleton has no bone "rhand" at all, while "root" exists but isn't
    // one of the ragdoll's bones.
    EXPECT_EQ(re->K2API_SetBoneIKState(list, START_TIME, "rhand", 1, &q), 0);
    EXPECT_EQ(re->K2API_SetBoneIKState(list, START_TIME, "root", 0, &q), 0) << "not a ragdoll bone";
    sharedIKMoveParams_t move;
    memset(&move, 0, sizeof(move));
    EXPECT_EQ(re->K2API_IKMove(list, START_TIME, &move), 0);
    CKrael2Info_v none;
    // An empty list has no first model to look at and must give 0 as well.
    EXPECT_EQ(re->K2API_IKMove(none, START_TIME, &move), 0);
}

}  // namespace
