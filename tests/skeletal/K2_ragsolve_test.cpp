// The ragdoll solver's steps: the settle pass's caps and its way out of solid,
// one effector's physics, the joint step's size and limits, and the animated
// pose at a fixed frame. Fixtures: the demo's figure in a fake world (a floor
// or solid everywhere), and a four-bone chain with a bone of no override.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "tests/skeletal/support/k2_figure.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

constexpr int START_TIME = 1000;

class CountingUpdate : public CRagDollUpdateParams {
public:
    int collisions = 0;
    void EffectorCollision(const SRagDollEffectorCollision &) override { collisions++; }
    void RagDollBegin() override {}
    void RagDollSettled() override {}
    void Collision() override {}
};

class RagSolveTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2SetUpRagdollWorld(START_TIME, 11);
        EXPECT_EQ(re->K2API_InitKrael2Model(list, K2_FIGURE, 0, 0, 0, 0, 0), 0);
        K2_GenerateWorldMatrix(nullptr, nullptr);
        K2_ConstructKraelSkeleton(list, START_TIME, false, nullptr);
    }
    void TearDown() override {
        K2ResetCvars({"vandrel_ragtobase", "vandrel_dircap"});
        SkeletalTest::TearDown();
    }

    int Index(const char *name) { return K2_Find_Bone(&list[0], list[0].boneOverrides, name); }
    boneInfo_t &Bone(const char *name) { return list[0].boneOverrides[Index(name)]; }

    CKrael2Info_v list;
};

// Far from the model origin in x, near it in y: in solid every effector aims
// at the origin, capped at 64 a component; from the sixth pass in solid the
// distance counts 1.2 times and the cap is 512.
TEST_F(RagSolveTest, InSolidTheDesiredDirectionIsCappedAndGrowsAfterSixPasses) {
    K2StartRagdoll(re, list);
    Cvar_Set("vandrel_ragtobase", "0");
    k2World.solid = true;
    CountingUpdate u;
    VectorSet(u.position, 1000, 3, 30);
    for (int pass = 1; pass <= 6; pass++) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(K2_RagDollSettlePositionNumeroTrois(list, &u, START_TIME), 1);
        const float factor = pass >= 6 ? 1.2f : 1.0f;
        const float cap = pass >= 6 ? 512.0f : 64.0f;
        for (int i = 0; i < ragTables.numRags; i++) {
            const boneInfo_t &b = K2_RagBone(i);
            if (!(b.ragFlags & RAGFLAG_EFFECTOR))
                continue;
            const SRagEffector &e = ragTables.ragEffectors[i];
            EXPECT_EQ(b.ragSolidCount, pass);
            // The jitter is below 0.75 x 0.75 in size.
            EXPECT_NEAR(e.desiredDirection[0], cap, 0.5625f);
            EXPECT_NEAR(e.desiredDirection[1], factor * (u.position[1] - e.currentOrigin[1]), 0.5625f);
        }
    }
    EXPECT_EQ(u.collisions, 6 * 12) << "every effector, every pass, met the wall";

    // On the floor's world the effectors are clear: no way out of solid.
    k2World.solid = false;
    VectorSet(u.position, 0, 0, 0);
    EXPECT_EQ(K2_RagDollSettlePositionNumeroTrois(list, &u, START_TIME), 0);
    EXPECT_EQ(Bone("rhand").ragSolidCount, 0);
}

TEST_F(RagSolveTest, WithoutACapTheDirectionIsTheWholeDistance) {
    K2StartRagdoll(re, list);
    Cvar_Set("vandrel_ragtobase", "0");
    Cvar_Set("vandrel_dircap", "0");
    k2World.solid = true;
    CountingUpdate u;
    VectorSet(u.position, 1000, 0, 30);
    K2_RagDollSettlePositionNumeroTrois(list, &u, START_TIME);
    const SRagEffector &e = ragTables.ragEffectors[Bone("rhand").ragIndex];
    EXPECT_NEAR(e.desiredDirection[0], 1000 - e.currentOrigin[0], 0.5625f);
}

struct PhysicsCase {
    const char *what;
    float height;  // of the effector above the floor at 0
    float velocity[3];
    bool solidWorld;
    bool answer;
    float goalX, goalZ;
    float velocityX;  // after the pass
    float fall;       // after the pass
};

TEST_F(RagSolveTest, OneEffectorsPhysics) {
    k2World.floorZ = 0;
    const PhysicsCase cases[] = {
        // In the air: falls 3 units a pass, moves a tenth of its velocity.
        {"in the air", 50, {0, 0, 0}, false, true, 5, 50 - 0.3f, 0, 3},
        // Slower than 1 after damping on the ground: it stops where it is.
        {"on the ground, slow", 0.5f, {0.5f, 0, 0}, false, true, 5, 0.5f, 0, 0},
        {"at rest", 0.5f, {0, 0, 0}, false, true, 5, 0.5f, 0, 0},
        {"on the ground, fast", 0.5f, {20, 0, 0}, false, true, 7, 0.5f, 20 * 0.91f, 0},
        {"stuck in solid", 0.5f, {20, 0, 0}, true, false, 0, 0, 20 * 0.91f, 0},
    };
    for (const PhysicsCase &c : cases) {
        SCOPED_TRACE(c.what);
        k2World.solid = c.solidWorld;
        boneInfo_t b;
        memset(&b, 0, sizeof(b));
        VectorCopy(c.velocity, b.ragVelocity);
        SRagEffector e{};
        VectorSet(e.currentOrigin, 5, 6, c.height);
        CountingUpdate u;
        float goal[3] = {0, 0, 0};
        EXPECT_EQ(K2_ApplyRealBonePhysics(b, e, &u, goal), c.answer);
        if (c.answer) {
            EXPECT_NEAR(goal[0], c.goalX, 1e-4f);
            EXPECT_NEAR(goal[2], c.goalZ, 1e-4f);
        }
        EXPECT_NEAR(b.ragVelocity[0], c.velocityX, 1e-4f);
        EXPECT_EQ(b.ragFall, c.fall);
    }
}

TEST_F(RagSolveTest, AFallingEffectorGathersSpeedUpTo256) {
    boneInfo_t b;
    memset(&b, 0, sizeof(b));
    SRagEffector e{};
    VectorSet(e.currentOrigin, 0, 0, 5000);
    CountingUpdate u;
    float goal[3];
    for (int pass = 1; pass <= 90; pass++) {
        K2_ApplyRealBonePhysics(b, e, &u, goal);
        ASSERT_EQ(b.ragFall, pass < 86 ? 3.0f * pass : 256.0f) << pass;
    }
    // A game that moves the body itself (a vertical velocity) stops the fall's growth.
    VectorSet(u.velocity, 0, 0, 10);
    K2_ApplyRealBonePhysics(b, e, &u, goal);
    EXPECT_EQ(b.ragFall, 256.0f);
}

TEST_F(RagSolveTest, ASettledEffectorStaysWhereItIs) {
    boneInfo_t b;
    memset(&b, 0, sizeof(b));
    b.ragSettled = 1;
    VectorSet(b.ragVelocity, 100, 0, 0);
    SRagEffector e{};
    VectorSet(e.currentOrigin, 1, 2, 300);
    CountingUpdate u;
    float goal[3] = {0, 0, 0};
    EXPECT_TRUE(K2_ApplyRealBonePhysics(b, e, &u, goal));
    EXPECT_TRUE(VectorCompare(goal, e.currentOrigin));
    EXPECT_EQ(k2World.traces, 0);
}

// A ragdoll of two bones: the right forearm as a joint and the hand as its
// effector, with no limits.
class JointStepTest : public RagSolveTest {
protected:
    void SetUp() override {
        RagSolveTest::SetUp();
        K2_Set_Bone_Angles_Rag(list[0], list[0].boneOverrides, "rradius", RAGFLAG_JOINT | RAGFLAG_JOINT_AFTER, nullptr,
                               nullptr, 0, 1);
        K2_Set_Bone_Angles_Rag(list[0], list[0].boneOverrides, "rhand", RAGFLAG_EFFECTOR, nullptr, nullptr, 0, 1);
        ASSERT_TRUE(K2_RagDollSetup(list[0], START_TIME, true, vec3_origin, false));
        ASSERT_EQ(ragTables.numRags, 2);
    }

    // The forearm's turn after one step with the hand wanting to go `want`,
    // from angles 0, the two solid counts summing to `solid`.
    std::vector<float> Step(const float *want, int solid, float speed = 0) {
        boneInfo_t &joint = Bone("rradius");
        VectorClear(joint.ragAngles);
        joint.overrideMatrix = joint.renderMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        joint.ragSolidCount = solid / 2;
        joint.ragGradientSpeed = speed;
        Bone("rhand").ragSolidCount = solid - solid / 2;
        K2_RagDollCurrentPosition(list, 0, START_TIME, vec3_origin, vec3_origin, nullptr);
        VectorCopy(want, ragTables.ragEffectors[Bone("rhand").ragIndex].desiredDirection);
        K2_RagDollSolve(list, 0, false, 1.0f);
        return {joint.ragAngles[0], joint.ragAngles[1], joint.ragAngles[2]};
    }
};

TEST_F(JointStepTest, TheStepGrowsWithTheSolidCountsAndTheGradientSpeedReplacesIt) {
    const vec3_t want = {0, 6, 4};
    const std::vector<float> base = Step(want, 0);
    const float length = sqrtf(base[0] * base[0] + base[1] * base[1] + base[2] * base[2]);
    ASSERT_GT(length, 1e-3f);
    const struct {
        int solid;
        float speed;
        float ratio;  // to the step at 0.4
    } cases[] = {{10, 0, 1.0f}, {11, 0, 1.25f}, {32, 0, 1.25f}, {33, 0, 1.5f}, {33, 0.8f, 2.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "solid " << c.solid << " speed " << c.speed);
        const std::vector<float> got = Step(want, c.solid, c.speed);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], c.ratio * base[k], 1e-4f + 1e-3f * fabsf(base[k]));
    }
}

TEST_F(JointStepTest, TheHandMovesTheWayItWants) {
    const vec3_t want = {0, 6, 4};
    Step(want, 0);
    const SRagEffector &hand = ragTables.ragEffectors[Bone("rhand").ragIndex];
    vec3_t before;
    VectorCopy(hand.currentOrigin, before);
    K2_RagDollCurrentPosition(list, 0, START_TIME, vec3_origin, vec3_origin, nullptr);
    vec3_t moved;
    VectorSubtract(hand.currentOrigin, before, moved);
    EXPECT_GT(DotProduct(moved, want), 0);
}

TEST_F(JointStepTest, AJointOnTargetOrWithoutEffectorsKeepsItsAngles) {
    const std::vector<float> still = Step(vec3_origin, 0);
    EXPECT_EQ(still, std::vector<float>({0, 0, 0}));
    Bone("rhand").ragFlags = 0;  // no longer an effector
    const vec3_t want = {0, 6, 4};
    EXPECT_EQ(Step(want, 0), std::vector<float>({0, 0, 0}));
}

TEST_F(JointStepTest, AnglesAreWrappedIntoAHalfTurnEitherWay) {
    boneInfo_t &joint = Bone("rradius");
    K2_RagDollCurrentPosition(list, 0, START_TIME, vec3_origin, vec3_origin, nullptr);
    VectorSet(joint.ragAngles, 539, -539, 900);
    VectorClear(ragTables.ragEffectors[Bone("rhand").ragIndex].desiredDirection);
    K2_RagDollSolve(list, 0, false, 1.0f);
    EXPECT_NEAR(joint.ragAngles[0], 179, 1e-3f);
    EXPECT_NEAR(joint.ragAngles[1], -179, 1e-3f);
    EXPECT_NEAR(joint.ragAngles[2], 180, 1e-3f);
}

TEST_F(JointStepTest, LimitsHoldOnlyWhenAsked) {
    boneInfo_t &joint = Bone("rradius");
    VectorSet(joint.ragMinAngles, -2, -2, -2);
    VectorSet(joint.ragMaxAngles, 2, 2, 2);
    K2_RagDollCurrentPosition(list, 0, START_TIME, vec3_origin, vec3_origin, nullptr);
    VectorSet(joint.ragAngles, 10, 0, 0);
    VectorClear(ragTables.ragEffectors[Bone("rhand").ragIndex].desiredDirection);
    K2_RagDollSolve(list, 0, false, 1.0f);
    EXPECT_EQ(joint.ragAngles[0], 10);
    EXPECT_EQ(joint.ragBroken, 1) << "outside 1.5 times its limits";
    joint.ragBroken = 0;
    K2_RagDollSolve(list, 0, true, 1.0f);
    EXPECT_EQ(joint.ragAngles[0], 3) << "1.5 times the limit";
    joint.ragFlags |= RAGFLAG_TIGHT;
    K2_RagDollSolve(list, 0, true, 1.0f);
    EXPECT_EQ(joint.ragAngles[0], 2);
}

TEST_F(RagSolveTest, AFrameOutsideTheAnimationShowsFrameZero) {
    CKrael2Info &model = list[0];
    boneInfo_t &entry = model.boneOverrides[K2_Add_Bone(model.animModel, model.boneOverrides, "rhand")];
    entry.ragAnimMatrixFrame = -1;  // as a ragdoll start leaves it
    const int hand = entry.boneIndex;
    mdxaBone_t beyond, zero, other;
    K2_RagGetAnimMatrix(list[0], hand, beyond, 100000);
    K2_RagGetAnimMatrix(list[0], hand, other, 30);
    K2_RagGetAnimMatrix(list[0], hand, zero, 0);
    EXPECT_EQ(memcmp(&beyond, &zero, sizeof(zero)), 0);
    EXPECT_NE(memcmp(&other, &zero, sizeof(zero)), 0) << "the wave moves the hand";
    K2_RagGetAnimMatrix(list[0], hand, beyond, -5);
    EXPECT_EQ(memcmp(&beyond, &zero, sizeof(zero)), 0);
}

TEST_F(RagSolveTest, SettlePassesTakeThePelvisBoltOnce) {
    K2StartRagdoll(re, list);
    CountingUpdate u;
    u.settleFrame = 10;
    for (int pass = 0; pass < 5; pass++)
        K2_RagDollSettlePositionNumeroTrois(list, &u, START_TIME);
    const int bolt = K2_Find_Bolt_Bone_Num(list[0].bolts, Bone("pelvis").boneIndex);
    ASSERT_GE(bolt, 0);
    EXPECT_EQ(list[0].bolts[bolt].useCount, 1);
}

// A chain whose second bone has no override: the settle pass's animated pose
// adds one for it, growing the list the solver tables refer into.
TEST_F(RagSolveTest, ASettlePassThatGrowsTheOverrideListKeepsItsBones) {
    K2AnimDesc anim;
    anim.name = "chain";
    const char *names[] = {"model_root", "spine", "pelvis", "rhand"};
    for (int b = 0; b < 4; b++) {
        K2BoneDesc bone;
        bone.name = names[b];
        bone.parent = b - 1;
        bone.base[2] = 10.0f * b;
        anim.bones.push_back(bone);
    }
    anim.frames.assign(2, std::vector<K2Pose>(4));
    K2SetFile("models/chain.kra", K2Kra(anim));
    K2SetFile("models/chain.krm", K2Krm(K2OneTriangleMesh("models/chain")));
    CKrael2Info_v chain;
    ASSERT_EQ(re->K2API_InitKrael2Model(chain, "models/chain.krm", 0, 0, 0, 0, 0), 0);
    K2_GenerateWorldMatrix(nullptr, nullptr);
    K2_ConstructKraelSkeleton(chain, START_TIME, false, nullptr);
    CKrael2Info &model = chain[0];
    K2_Set_Bone_Angles_Rag(model, model.boneOverrides, "pelvis", RAGFLAG_JOINT | RAGFLAG_JOINT_AFTER, nullptr, nullptr,
                           0, 1);
    K2_Set_Bone_Angles_Rag(model, model.boneOverrides, "rhand", RAGFLAG_EFFECTOR, nullptr, nullptr, 0, 1);
    ASSERT_TRUE(K2_RagDollSetup(model, START_TIME, true, vec3_origin, false));
    K2_RagDollCurrentPosition(chain, 0, START_TIME, vec3_origin, vec3_origin, nullptr);
    model.boneOverrides.shrink_to_fit();  // the next entry moves the storage
    const size_t before = model.boneOverrides.size();
    // Without the pelvis's turn the pass first poses the chain at the hand.
    Cvar_Set("vandrel_ragtobase", "1");
    CountingUpdate u;
    K2_RagDollSettlePositionNumeroTrois(chain, &u, START_TIME);
    EXPECT_GT(model.boneOverrides.size(), before);
    EXPECT_GE(K2_Find_Bone(&model, model.boneOverrides, "spine"), 0);
    const boneInfo_t &hand = model.boneOverrides[K2_Find_Bone(&model, model.boneOverrides, "rhand")];
    EXPECT_EQ(hand.ragLastPosition[2], 30) << "the hand's entry got the pass's results";
    re->K2API_CleanKrael2Models(chain);
}

class SettlingUpdate : public CRagDollUpdateParams {
public:
    int settled = 0;
    void EffectorCollision(const SRagDollEffectorCollision &) override {}
    void RagDollBegin() override {}
    void RagDollSettled() override { settled++; }
    void Collision() override {}
};

// The per-frame step: a ragdoll whose origin stays put comes to rest a
// movement window and a rest window (1000 ms each) after its start and then
// tells the game; a moved origin or the force-solve flag keeps it restless.
TEST_F(RagSolveTest, APerFrameStepComesToRestUnlessMovedOrForced) {
    K2StartRagdoll(re, list);
    SettlingUpdate u;
    const struct {
        int time;
        float x;  // of the model origin
        int settled;
    } steps[] = {
        {START_TIME + 500, 0, 0},                               // inside the movement window of the start
        {START_TIME + 1500, 0, 0},                              // the rest window opens
        {START_TIME + 2000, 0, 0},  {START_TIME + 2600, 0, 1},  // a whole rest window: at rest
        {START_TIME + 2700, 10, 1},                             // moved: restless again
        {START_TIME + 4000, 10, 1},                             // the rest window opens again
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.time);
        K2API_SetTime(s.time, 0);
        u.position[0] = s.x;
        K2_Animate_Bone_List(list, s.time, 0, &u);
        EXPECT_EQ(u.settled, s.settled);
    }
    re->K2API_RagForceSolve(list, 1);
    K2API_SetTime(START_TIME + 9000, 0);
    K2_Animate_Bone_List(list, START_TIME + 9000, 0, &u);
    EXPECT_EQ(u.settled, 1) << "forced to solve";
}

}  // namespace
