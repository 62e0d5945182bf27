// The ragdoll's reset, shot kick, table release, trace and no-name inverse-kinematics set-up by model index.
// Fixtures: the demo's figure on a fake floor, a one-bone model without ragdoll bones, and a recording trace.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "tests/skeletal/support/k2_figure.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Runs the ragdoll operations against a small prepared world and reads back what they leave in the
// bone overrides, the model flags and the shared ragTables. In the ragdoll tests, Add loads a
// model and builds its skeleton at START_TIME, K2StartRagdoll fills the overrides and the tables,
// and only then does the operation under test run. The trace test swaps ri.SV_Trace for a recorder
// that writes to lastTrace. The inverse-kinematics tests start no ragdoll and pass the model's
// placement in an UpdateRecord. Tables, clock, cvars and trace hook are global, so their state
// carries over from one step to the next.
constexpr int START_TIME = 1000;

// The base's callbacks get empty bodies only so that it can be instantiated; the tests use the
// inherited position, angles and scale.
class UpdateRecord : public CRagDollUpdateParams {
public:
    void EffectorCollision(const SRagDollEffectorCollision &) override {}
    void RagDollBegin() override {}
    void RagDollSettled() override {}
    void Collision() override {}
};

// The name must already have an override entry, as the index found is used unchecked. The
// reference points into boneOverrides, so it dies when that list grows or is emptied.
boneInfo_t &Bone(CKrael2Info &model, const char *name) {
    return model.boneOverrides[K2_Find_Bone(&model, model.boneOverrides, name)];
}

class RagExtraTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2SetUpRagdollWorld(START_TIME, 5);
        // Both files are registered before a test body runs, so that Add can load the one-bone
        // model by its path.
        K2SetFile("models/one.kra", K2Kra(K2OneBoneAnim(30)));
        K2SetFile("models/one.krm", K2Krm(K2OneTriangleMesh("models/one")));
    }
    void TearDown() override {
        // Cvar values outlive a test, so the switches that the kick test turns off are put back
        // here.
        K2ResetCvars({"vandrel", "vandrel_kickbones"});
        SkeletalTest::TearDown();
    }

    // Loads the file into the list and poses the skeleton at once, so that the bones have matrices
    // before a ragdoll start or an inverse-kinematics set-up needs them.
    void Add(CKrael2Info_v &list, const char *file) {
        EXPECT_GE(re->K2API_InitKrael2Model(list, file, 0, 0, 0, 0, 0), 0);
        K2_GenerateWorldMatrix(nullptr, nullptr);
        K2_ConstructKraelSkeleton(list, START_TIME, false, nullptr);
    }
};

// --- The shot kick ------------------------------------------------------------------------------
// A shot along (0.6, 0, -0.8): a joint 10 units from the hit takes g = 1.5,
// one half a unit away takes the near limit 150 (not 600), each per component
// plus up to 0.05 of noise; the downward part comes out upward.
TEST_F(RagExtraTest, AShotKicksEachJointAlongTheShotByTheInverseSquareOfItsDistance) {
    CKrael2Info_v list;
    Add(list, K2_FIGURE);
    K2StartRagdoll(re, list);
    CKrael2Info &model = list[0];
    // The shot runs (6, 0, -8), which is 10 long, so its direction is (0.6, 0, -0.8).
    const vec3_t from = {0, 0, 8}, hit = {6, 0, 0};
    boneInfo_t &far = Bone(model, "rhumerus");
    boneInfo_t &near = Bone(model, "lradius");
    boneInfo_t &unit = Bone(model, "thoracic");
    // The hit is at x = 6, so this joint is 10 away: 150 / 100 = 1.5. The next is 0.5 away, where
    // 150 / 0.25 = 600 is cut to 150, and the last is 1 away, where 150 / 1 just meets the limit.
    VectorSet(far.ragLastPosition, 16, 0, 0);
    VectorSet(near.ragLastPosition, 6, 0.5f, 0);
    VectorSet(unit.ragLastPosition, 6, 0, 1);
    // Any nonzero value will do; the kick must set the rest time back to 0.
    far.ragRestTime = near.ragRestTime = 777;
    // Moves the clock off the start time, so that the stir time checked below can only come from
    // the kick.
    K2API_SetTime(START_TIME + 250, 0);

    K2_SetRagDollBullet(model, from, hit);

    struct Expect {
        const boneInfo_t *bone;
        float g;
    };
    for (const Expect &e : {Expect{&far, 1.5f}, Expect{&near, 150.0f}, Expect{&unit, 150.0f}}) {
        SCOPED_TRACE(testing::Message() << "g " << e.g);
        EXPECT_NEAR(e.bone->ragShotDir[0], 0.6f, 1e-6f);
        EXPECT_EQ(e.bone->ragShotDir[1], 0.0f);
        EXPECT_NEAR(e.bone->ragShotDir[2], -0.8f, 1e-6f);
        // The noise adds to g before the direction scales it: for g = 1.5 the x kick lies from 0.9
        // up to 0.93 and z from 1.2 up to 1.24, with 1e-4 of slack for rounding.
        EXPECT_GE(e.bone->ragKick[0], 0.6f * e.g - 1e-4f);
        EXPECT_LT(e.bone->ragKick[0], 0.6f * (e.g + 0.05f) + 1e-4f);
        // The shot has no y part, so noise added to each component by itself, rather than scaled
        // by the direction, would show here.
        EXPECT_EQ(e.bone->ragKick[1], 0.0f);
        EXPECT_GE(e.bone->ragKick[2], 0.8f * e.g - 1e-4f) << "z taken absolute";
        EXPECT_LT(e.bone->ragKick[2], 0.8f * (e.g + 0.05f) + 1e-4f);
        EXPECT_EQ(e.bone->ragStirTime, START_TIME + 250);
        EXPECT_EQ(e.bone->ragRestTime, 0);
    }
    // An effector carries no angle bits: the kick passes it by.
    const boneInfo_t &hand = Bone(model, "rhand");
    EXPECT_TRUE(VectorCompare(hand.ragKick, vec3_origin));
    EXPECT_TRUE(VectorCompare(hand.ragShotDir, vec3_origin));
}

// Each row: the two switches and the shot's length; none of them kicks.
TEST_F(RagExtraTest, NoKickWhenSwitchedOffOrTheShotIsUnderAUnitLong) {
    // The first two rows are long enough to kick and are stopped by one switch each. The last two
    // have both switches on, with a length just under 1 and a length of 0, which has no direction
    // at all.
    struct Case {
        const char *vandrel, *kickBones;
        float length;
    } cases[] = {{"0", "1", 10}, {"1", "0", 10}, {"1", "1", 0.99f}, {"1", "1", 0}};
    CKrael2Info_v list;
    Add(list, K2_FIGURE);
    K2StartRagdoll(re, list);
    CKrael2Info &model = list[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.vandrel << " " << c.kickBones << " " << c.length);
        Cvar_Set("vandrel", c.vandrel);
        Cvar_Set("vandrel_kickbones", c.kickBones);
        const vec3_t from = {0, 0, 0}, hit = {0, c.length, 0};
        K2_SetRagDollBullet(model, from, hit);
        // The model is shared by the rows, so a kick left by one row would also fail the later
        // ones.
        for (const boneInfo_t &b : model.boneOverrides) {
            EXPECT_TRUE(VectorCompare(b.ragKick, vec3_origin));
            EXPECT_TRUE(VectorCompare(b.ragShotDir, vec3_origin));
        }
    }
}

// --- Tables that outlive their model -------------------------------------------------------------
// The solver tables name a model of a list; removing it, releasing the list or
// growing it (which moves its models) leaves them naming nothing.
TEST_F(RagExtraTest, TheTablesForgetAModelThatIsRemovedReleasedOrMoved) {
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*act)(rendererExports_t *re, CKrael2Info_v &list);
    };
    const Case cases[] = {
        {"removed", [](rendererExports_t *re, CKrael2Info_v &list) { re->K2API_RemoveKrael2Model(list, 0); }},
        {"released", [](rendererExports_t *re, CKrael2Info_v &list) { re->K2API_CleanKrael2Models(list); }},
        {"moved",
         [](rendererExports_t *re, CKrael2Info_v &list) {
             // Models added until the list's storage must move.
             const int room = static_cast<int>(TheKrael2InfoArray().Get(list.handle).capacity());
             // Runs up to and including the old capacity: with one model and room for four, it
             // adds indices 1 to 4, and the fifth model no longer fits, so the storage moves.
             for (int i = list.size(); i <= room; i++)
                 ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/one.krm", 0, 0, 0, 0, 0), i);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CKrael2Info_v list;
        Add(list, K2_FIGURE);
        K2StartRagdoll(re, list);
        // Makes sure the tables name this model first; otherwise the null check after the action
        // would prove nothing.
        ASSERT_EQ(ragTables.model, &list[0]);
        ASSERT_EQ(ragTables.numRags, 23);
        c.act(re, list);
        EXPECT_EQ(ragTables.model, nullptr);
        EXPECT_EQ(ragTables.numRags, 0);
        re->K2API_CleanKrael2Models(list);
    }
}

// --- The reset ----------------------------------------------------------------------------------
TEST_F(RagExtraTest, AResetDropsTheOverridesAndOnlyTheRagdollAndPhaseOneFlags) {
    CKrael2Info_v list;
    Add(list, K2_FIGURE);
    K2StartRagdoll(re, list);
    CKrael2Info &model = list[0];
    // Two flags that the reset must leave alone, set so that the exact comparison below shows both
    // what goes and what stays.
    model.flags |= K2_RAG_PHASE2 | K2_MODEL_FORCE_SOLVE;
    ASSERT_FALSE(model.boneOverrides.empty());

    K2_ResetRagDoll(list);
    EXPECT_TRUE(model.boneOverrides.empty());
    EXPECT_EQ(model.flags, K2_RAG_PHASE2 | K2_MODEL_FORCE_SOLVE);
    EXPECT_EQ(ragTables.numRags, 0) << "the tables named entries of the dropped list";
    // No longer a ragdoll: the animation setters work, and it may start again.
    EXPECT_EQ(re->K2API_SetBoneAnim(&model, "model_root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0), 1);
    // Clears the flags that survived the reset. The override just made for model_root stays, so
    // this start meets a list that isn't empty.
    model.flags = 0;
    K2StartRagdoll(re, list);
    EXPECT_EQ(ragTables.numRags, 23);
}

TEST_F(RagExtraTest, AResetLeavesAModelThatIsNoRagdoll) {
    CKrael2Info_v list;
    Add(list, K2_FIGURE);
    CKrael2Info &model = list[0];
    // Gives the model one override, which a reset that wrongly went ahead would drop.
    ASSERT_EQ(re->K2API_SetBoneAnim(&model, "model_root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0), 1);
    // K2_MODEL_RAGDOLL is left out: without it the phase flags alone must not make the reset act.
    model.flags = K2_RAG_PHASE0 | K2_RAG_PHASE1;  // phases seen, not started
    K2_ResetRagDoll(list);
    EXPECT_EQ(model.boneOverrides.size(), 1u);
    EXPECT_EQ(model.flags, K2_RAG_PHASE0 | K2_RAG_PHASE1);
    CKrael2Info_v none;
    // An empty list has no model to look at; the call only has to return.
    K2_ResetRagDoll(none);
}

// With the first slot removed the ragdoll lives on the second; the reset
// finds it there.
TEST_F(RagExtraTest, AResetWorksOnTheFirstModelInUse) {
    CKrael2Info_v list;
    Add(list, "models/one.krm");
    Add(list, K2_FIGURE);
    // Removing a model keeps its slot, so the figure stays at index 1.
    ASSERT_EQ(re->K2API_RemoveKrael2Model(list, 0), 1);
    K2StartRagdoll(re, list);
    // Shows that the start reached the second slot, so the empty overrides below are the reset's
    // work.
    ASSERT_NE(list[1].flags & K2_MODEL_RAGDOLL, 0);
    K2_ResetRagDoll(list);
    EXPECT_TRUE(list[1].boneOverrides.empty());
    EXPECT_EQ(list[1].flags & 0x310, 0);
}

// --- Freeing the solver's table ---------------------------------------------------------------
TEST_F(RagExtraTest, FreeingTheTableTwiceAndStartingAfterwardsIsSafe) {
    CKrael2Info_v list;
    Add(list, K2_FIGURE);
    K2StartRagdoll(re, list);
    ASSERT_FALSE(ragTables.rag.empty());
    K2_FreeRag();
    // Zero capacity, not just zero size: the storage itself must be given back.
    EXPECT_EQ(ragTables.rag.capacity(), 0u);
    EXPECT_EQ(ragTables.numRags, 0);
    // The second call finds the table already empty.
    K2_FreeRag();

    // The first list still holds its overrides, yet the tables must be filled afresh for this
    // model.
    CKrael2Info_v other;
    Add(other, K2_FIGURE);
    K2StartRagdoll(re, other);
    EXPECT_EQ(ragTables.numRags, 23);
    // Two ways to the same entry must agree: rag is indexed by bone number, ragBoneData by the
    // ragdoll's own running number.
    for (int i = 0; i < ragTables.numRags; i++)
        EXPECT_EQ(ragTables.rag[K2_RagBone(i).boneIndex], ragTables.ragBoneData[i]);
}

// --- The ragdoll's trace ----------------------------------------------------------------------
struct TraceCall {
    // The vectors are copied, not kept as pointers, so that they can be compared after the traced
    // call has returned.
    vec3_t start, mins, maxs, end;
    int ignore, mask, collision, lod;
};
// Global because the hook is a bare function with nowhere to carry a test's own state; each call
// overwrites the last.
TraceCall lastTrace;

void RecordingTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                    int ignore, int mask, EK2_Collision collision, int lod) {
    VectorCopy(start, lastTrace.start);
    VectorCopy(mins, lastTrace.mins);
    VectorCopy(maxs, lastTrace.maxs);
    VectorCopy(end, lastTrace.end);
    lastTrace.ignore = ignore;
    lastTrace.mask = mask;
    lastTrace.collision = collision;
    lastTrace.lod = lod;
    // Clears the whole result first, then sets two odd values that the test can recognise when
    // they come back.
    memset(results, 0, sizeof(*results));
    results->fraction = 0.25f;
    results->entityNum = 7;
}

TEST_F(RagExtraTest, TheTraceIsTheServersWithSolidAndBodyContentsAndNoSkeletalHits) {
    const vec3_t start = {1, 2, 3}, mins = {-4, -4, -4}, maxs = {4, 4, 4}, end = {9, 8, 7};
    ri.SV_Trace = RecordingTrace;
    trace_t tr;
    Rag_Trace(tr, start, mins, maxs, end, 42);
    EXPECT_TRUE(VectorCompare(lastTrace.start, start));
    EXPECT_TRUE(VectorCompare(lastTrace.mins, mins));
    EXPECT_TRUE(VectorCompare(lastTrace.maxs, maxs));
    EXPECT_TRUE(VectorCompare(lastTrace.end, end));
    EXPECT_EQ(lastTrace.ignore, 42);
    EXPECT_EQ(lastTrace.mask, 0x1001);
    EXPECT_EQ(lastTrace.collision, 0);
    EXPECT_EQ(lastTrace.lod, 0);
    // The server's answer must reach the caller unchanged.
    EXPECT_EQ(tr.fraction, 0.25f);
    EXPECT_EQ(tr.entityNum, 7);

    // Without a server nothing is in the way.
    ri.SV_Trace = nullptr;
    // The result still holds 0.25 and entity 7 from the first call, so the values below must be
    // freshly written.
    Rag_Trace(tr, start, mins, maxs, end, 42);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
    EXPECT_TRUE(VectorCompare(tr.endpos, end));
    EXPECT_EQ(tr.entityNum, 1023);
}

// --- The no-name inverse-kinematics set-up by model index -------------------------------------
// The right hand's world position as the skeleton was last built.
void HandPosition(CKrael2Info &model, float *out) {
    mdxaBone_t m;
    const mdxaBone_t *basePose, *basePoseInv;
    const int bone = Bone(model, "rhand").boneIndex;
    K2_GetBoneMatrixLow(model, bone, nullptr, m, basePose, basePoseInv);
    for (int k = 0; k < 3; k++)
        out[k] = m.matrix[k][3];
}

TEST_F(RagExtraTest, InitIKSetsUpTheFixedBonesOfTheModelAtTheRecordsPlace) {
    CKrael2Info_v list;
    Add(list, "models/one.krm");
    Add(list, K2_FIGURE);
    CKrael2Info &figure = list[1];
    UpdateRecord u;
    ASSERT_TRUE(K2_InitIK(&u, START_TIME, list, 1));  // at the origin, unturned
    vec3_t plain;
    HandPosition(figure, plain);

    VectorSet(u.position, 10, 20, 0);
    VectorSet(u.angles, 0, 90, 0);
    VectorSet(u.scale, 1, 1, 1);
    ASSERT_TRUE(K2_InitIK(&u, START_TIME, list, 1));
    // A quarter turn left about z takes (x, y, z) to (-y, x, z).
    vec3_t hand;
    HandPosition(figure, hand);
    // For example, a hand at (3, 4, 5) turns to (-4, 3, 5) and then moves by (10, 20, 0) to (6,
    // 23, 5).
    EXPECT_NEAR(hand[0], 10 - plain[1], 1e-3f);
    EXPECT_NEAR(hand[1], 20 + plain[0], 1e-3f);
    EXPECT_NEAR(hand[2], plain[2], 1e-3f);

    struct Expect {
        const char *name;
        float radius;
    } bones[] = {{"rhand", 6},    {"lhand", 6},    {"rtibia", 4},   {"ltibia", 4},   {"rtalus", 4},   {"ltalus", 4},
                 {"rradiusX", 6}, {"lradiusX", 6}, {"rfemurX", 10}, {"lfemurX", 10}, {"ceyebrow", 10}};
    for (const Expect &e : bones) {
        SCOPED_TRACE(e.name);
        const boneInfo_t &b = Bone(figure, e.name);
        // Masks both bits, so that it checks at once that the IK flag is set and the ragdoll flag
        // is clear.
        EXPECT_EQ(b.flags & (BONEFLAG_IK | BONEFLAG_RAGDOLL), BONEFLAG_IK);
        EXPECT_EQ(b.ragFlags, 0x103);
        EXPECT_EQ(b.ragRadius, e.radius);
        EXPECT_EQ(b.ragWeight, 1.0f);
    }
    // As many entries as rows above, although the set-up ran twice: the second run reused the
    // entries of the first.
    EXPECT_EQ(figure.boneOverrides.size(), 11u);
    EXPECT_TRUE(list[0].boneOverrides.empty()) << "only the model of that index";
}

TEST_F(RagExtraTest, InitIKFailsForAModelWithoutTheBonesOrABadIndex) {
    CKrael2Info_v list;
    Add(list, "models/one.krm");
    UpdateRecord u;
    EXPECT_FALSE(K2_InitIK(&u, START_TIME, list, 0));
    // A failed set-up must not leave entries behind.
    EXPECT_TRUE(list[0].boneOverrides.empty());
    // The list holds one model, so 1 is just past its end and -1 just before its start.
    EXPECT_FALSE(K2_InitIK(&u, START_TIME, list, 1));
    EXPECT_FALSE(K2_InitIK(&u, START_TIME, list, -1));
    EXPECT_FALSE(K2_InitIK(nullptr, START_TIME, list, 0));
    ASSERT_EQ(re->K2API_RemoveKrael2Model(list, 0), 1);
    EXPECT_FALSE(K2_InitIK(&u, START_TIME, list, 0)) << "a removed slot";
}

}  // namespace
