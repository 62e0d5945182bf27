// Bone overrides: start times from set frames, the blend multiplier, blend
// requests, stops and reuse of entries, pause and resume, the matrix from
// angles and selectors, the API's frame clamps and guards.
// Fixture: a two-bone, thirty-frame animation of the tests' writer on a
// one-triangle mesh.
#include <cmath>

#include "common/cvar.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Drives the bone override calls through the renderer's API and checks the entries they leave in
// the model's boneOverrides list. SetUp supplies an animation file and a mesh file and loads one
// model from them. The timing tests move the API clock with K2API_SetTime and read the entry back,
// since start times and blend sources are worked out from that clock; at speed 1 a frame lasts 50
// ms. A boneIndex of -1 marks an entry as free, and it stays in the list until a later bone takes
// it over.
class K2BonesTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2AnimDesc anim = K2OneBoneAnim(30);
        anim.bones.push_back({"arm", 0, {0, 0, 0}});
        // The helper built its frames for one bone, so the added arm needs a pose in each of them
        // to match the bone list.
        for (auto &f : anim.frames)
            f.push_back(K2Pose());
        K2SetFile("models/b.kra", K2Kra(anim));
        K2SetFile("models/b.krm", K2Krm(K2OneTriangleMesh("models/b")));
        ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/b.krm", 0, 0, 0, 0, 0), 0);
        m = &list[0];
    }
    void TearDown() override {
        // The variable outlives a test, so a multiplier left behind would scale the blends of
        // later ones.
        Cvar_Set("r_krael2blendmultiplier", "1");
        SkeletalTest::TearDown();
    }
    // Looks the entry up at each call, so a test sees its present state. The entry must exist: a
    // failed lookup gives -1, which is no index into the list.
    boneInfo_t &Root() { return m->boneOverrides[K2_Find_Bone(m, m->boneOverrides, "root")]; }
    CKrael2Info_v list;
    CKrael2Info *m = nullptr;
};

TEST_F(K2BonesTest, ASetFrameGivesTheStartTimeItWouldHaveHad) {
    K2API_SetTime(1000, 0);
    // Frame 12.5 is 2.5 frames past the start at 10. At half speed a frame takes 100 ms, so the
    // animation would have begun 250 ms before the clock's 1000.
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 10, 20, BONEFLAG_ANIM, 0.5f, 0, 12.5f, 0));
    EXPECT_EQ(Root().startTime, 750);
}

TEST_F(K2BonesTest, TheApiClampsFramesToTheFile) {
    K2API_SetTime(1000, 0);
    // The file has frames 0 to 29. Start -5 becomes 0 and end 0 becomes 1, so the range is never
    // empty. The set frame is held to the file and not to that range, so 2.5 still counts as 125
    // ms.
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", -5, 0, BONEFLAG_ANIM, 1, 0, 2.5f, 0));
    EXPECT_EQ(Root().startFrame, 0);
    EXPECT_EQ(Root().endFrame, 1);
    EXPECT_EQ(Root().startTime, 1000 - 125) << "set frame 2.5 kept";
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 40, 31, BONEFLAG_ANIM, 1, 0, 30, 0));
    EXPECT_EQ(Root().startFrame, 0);
    EXPECT_EQ(Root().endFrame, 1);
    EXPECT_EQ(Root().startTime, 1000) << "set frame 30 is past the file: 0";
}

TEST_F(K2BonesTest, TheBlendMultiplierScalesOrDropsTheBlend) {
    // This plain request makes the entry first, because a new entry drops its blend whatever the
    // multiplier is.
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    struct Case {
        const char *multiplier;
        int blendTime;
        bool blends;
    };
    int time = 100;
    // The requested 150 ms is multiplied: 2 gives 300, while 0 and -1 leave nothing positive, so
    // time and flag are both dropped. The last case shows that blending comes back afterwards.
    for (const Case &c : {Case{"2", 300, true}, Case{"0", 0, false}, Case{"-1", 0, false}, Case{"1", 150, true}}) {
        SCOPED_TRACE(c.multiplier);
        Cvar_Set("r_krael2blendmultiplier", c.multiplier);
        K2API_SetTime(time += 10, 0);
        ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM_LOOP | BONEFLAG_ANIM_BLEND, 1, 0, -1, 150));
        EXPECT_EQ(Root().blendTime, c.blendTime);
        EXPECT_EQ((Root().flags & BONEFLAG_ANIM_BLEND) != 0, c.blends);
    }
}

TEST_F(K2BonesTest, BlendRequestsInOneMillisecondKeepTheFirstSource) {
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    K2API_SetTime(110, 0);
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 20, 30, BONEFLAG_ANIM_LOOP | BONEFLAG_ANIM_BLEND, 1, 0, -1, 150));
    // 110 ms at 50 ms a frame is frame 2.2, on the way to frame 3.
    EXPECT_FLOAT_EQ(Root().blendFrame, 2.2f);
    EXPECT_EQ(Root().blendNextFrame, 3);
    // By now the entry already plays 20 to 30, so taking the source again would give frame 20. The
    // pose last shown is still 2.2, and that is kept, while the newer blend time replaces the
    // older one.
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 5, 8, BONEFLAG_ANIM_LOOP | BONEFLAG_ANIM_BLEND, 1, 0, -1, 90));
    EXPECT_FLOAT_EQ(Root().blendFrame, 2.2f);
    EXPECT_EQ(Root().blendTime, 90);
}

TEST_F(K2BonesTest, ANewEntryNeverBlends) {
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "arm", 0, 10, BONEFLAG_ANIM | BONEFLAG_ANIM_BLEND, 1, 0, -1, 150));
    const boneInfo_t &arm = m->boneOverrides[K2_Find_Bone(m, m->boneOverrides, "arm")];
    // With no earlier animation in the entry there is nothing to blend from, so the blend bit is
    // taken out of the stored flags.
    EXPECT_EQ(arm.flags, BONEFLAG_ANIM);
    EXPECT_EQ(arm.blendTime, 0);
}

TEST_F(K2BonesTest, StoppingBothHalvesFreesTheEntryForReuse) {
    const float angles[3] = {10, 20, 30};
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM, 1, 0, -1, 0));
    ASSERT_TRUE(re->K2API_SetBoneAngles(m, "root", angles, BONEFLAG_ANGLES_LOCAL, POSITIVE_X, POSITIVE_Y, POSITIVE_Z,
                                        nullptr, 0, 0));
    // One entry serves both the animation and the angles of a bone. It becomes free when neither
    // half is in use, so the order of the two stops does not matter to the result.
    EXPECT_TRUE(re->K2API_StopBoneAnim(m, "root"));
    EXPECT_EQ(m->boneOverrides[0].boneIndex, 0) << "the angles keep it";
    EXPECT_TRUE(re->K2API_StopBoneAngles(m, "root"));
    EXPECT_EQ(m->boneOverrides[0].boneIndex, -1);
    // Remembered to show that reuse sets the bone and clears the flags but leaves old values
    // behind; code must look at the flags before it believes the other fields.
    const int endFrame = m->boneOverrides[0].endFrame;
    EXPECT_EQ(re->K2API_GetBoneIndex(m, "arm", 1), 0) << "the free entry is taken";
    EXPECT_EQ(m->boneOverrides[0].flags, 0u);
    EXPECT_EQ(m->boneOverrides[0].endFrame, endFrame) << "the rest of its bytes stay";
}

TEST_F(K2BonesTest, OneBoneNeverHasTwoEntries) {
    ASSERT_EQ(re->K2API_GetBoneIndex(m, "arm", 1), 0);
    ASSERT_EQ(re->K2API_GetBoneIndex(m, "root", 1), 1);
    m->boneOverrides[0].boneIndex = -1;  // a free entry ahead of root's
    // The whole list has to be searched for the bone before a free entry is taken; stopping at
    // entry 0 would give root a second entry.
    EXPECT_EQ(K2_Add_Bone(m->animModel, m->boneOverrides, "root"), 1);
    EXPECT_EQ(K2_Add_Bone(m->animModel, m->boneOverrides, "nothing"), -1);
}

// The ragdoll's lookup answers as the plain one: the first used entry of the
// name in any case, never a free one.
TEST_F(K2BonesTest, TheRagdollLookupFindsTheNamedEntry) {
    ASSERT_EQ(re->K2API_GetBoneIndex(m, "arm", 1), 0);
    ASSERT_EQ(re->K2API_GetBoneIndex(m, "root", 1), 1);
    struct Case {
        const char *name;
        int index;
    } const cases[] = {{"arm", 0}, {"ROOT", 1}, {"leg", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(K2_Find_Bone_Rag(m, m->boneOverrides, c.name), c.index) << c.name;
    m->boneOverrides[0].boneIndex = -1;
    // The freed entry still lies in the list, so the lookup has to skip it by its index of -1.
    EXPECT_EQ(K2_Find_Bone_Rag(m, m->boneOverrides, "arm"), -1) << "a freed entry is no longer the bone's";
}

TEST_F(K2BonesTest, PausingTwiceResumesWhereItStopped) {
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 20, BONEFLAG_ANIM, 1, 0, -1, 0));
    K2API_SetTime(100, 0);
    ASSERT_TRUE(re->K2API_PauseBoneAnim(m, "root", 0));
    EXPECT_TRUE(re->K2API_IsPaused(m, "root"));
    K2API_SetTime(1000, 0);
    float frame = -1;
    ASSERT_TRUE(re->K2API_GetBoneAnim(m, "root", 0, &frame, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(frame, 2) << "held at the pause";
    ASSERT_TRUE(re->K2API_PauseBoneAnim(m, "root", 0));
    EXPECT_FALSE(re->K2API_IsPaused(m, "root"));
    // The pause lasted from 100 to 1000, so the start moves by 900 ms from 0. At 1000 the
    // animation is then 100 ms in, which is frame 2 again.
    EXPECT_EQ(Root().startTime, 900);
    EXPECT_EQ(Root().flags & BONEFLAG_ANIM_BLEND, 0u);
}

TEST_F(K2BonesTest, AQueryPastTheListAnswersTheNeutralAnimation) {
    // The outputs start at -1, a value the neutral answer does not contain, so each check proves
    // that the call wrote its output even though it returned 0.
    float frame = -1, speed = -1;
    int start = -1, end = -1, flags = -1;
    EXPECT_EQ(re->K2API_GetBoneAnimIndex(m, 5, 0, &frame, &start, &end, &flags, &speed, nullptr), 0);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(speed, 1);
}

TEST_F(K2BonesTest, ARagdollRefusesAnimationsAndAngles) {
    const float angles[3] = {0, 0, 0};
    m->flags |= K2_MODEL_RAGDOLL;
    EXPECT_EQ(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM, 1, 0, -1, 0), 0);
    EXPECT_EQ(re->K2API_SetBoneAngles(m, "root", angles, 1, POSITIVE_X, POSITIVE_Y, POSITIVE_Z, nullptr, 0, 0), 0);
    // The refusal comes before an entry is made, so no unused one is left in the list.
    EXPECT_TRUE(m->boneOverrides.empty());
}

// Compares with a small tolerance, because the sine and cosine of 90 or 180 degrees in floating
// point miss 0 and 1 slightly. The array reference lets the compiler insist on three rows of four.
void ExpectMatrix(const mdxaBone_t &got, const float (&expected)[3][4]) {
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_NEAR(got.matrix[row][col], expected[row][col], 1e-5) << row << "," << col;
}

TEST_F(K2BonesTest, AnglesAndSelectorsMakeTheOverrideMatrix) {
    const int index = re->K2API_GetBoneIndex(m, "root", 1);
    // A multiplying override with selectors (2, 4, 6): yaw a[1], pitch a[2],
    // roll a[0]; with the identity base pose, a pitch of 90 alone.
    const float pitchOnly[3] = {0, 0, 90};
    K2_Generate_Matrix(m->animModel, m->boneOverrides, index, pitchOnly, BONEFLAG_ANGLES_LOCAL, 2, 4, 6);
    // Pitch 90: forward (0, 0, -1), left (0, 1, 0), up (1, 0, 0) as columns.
    const float pitched[3][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}};
    ExpectMatrix(m->boneOverrides[index].overrideMatrix, pitched);
    // An absolute override with (1, 3, 2): 180 more pitch, then the columns
    // +Z, +Y, +X.
    const float none[3] = {0, 0, 0};
    K2_Generate_Matrix(m->animModel, m->boneOverrides, index, none, BONEFLAG_ANGLES_ABSOLUTE, 1, 3, 2);
    // Pitch 180 gives forward (-1, 0, 0), left (0, 1, 0) and up (0, 0, -1). Taken as up, left,
    // forward, these become the three columns here.
    const float absolute[3][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}};
    ExpectMatrix(m->boneOverrides[index].overrideMatrix, absolute);
    ExpectMatrix(m->boneOverrides[index].renderMatrix, absolute);
    // A selector outside 1 .. 6 names no axis: the identity.
    K2_Generate_Matrix(m->animModel, m->boneOverrides, index, pitchOnly, BONEFLAG_ANGLES_LOCAL, 0, 4, 6);
    // The absolute call before left another matrix in the entry, so an identity here was written
    // by this call and is not a leftover.
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ExpectMatrix(m->boneOverrides[index].overrideMatrix, identity);
    K2_Generate_Matrix(m->animModel, m->boneOverrides, index, pitchOnly, BONEFLAG_ANGLES_ABSOLUTE, 2, 7, 6);
    ExpectMatrix(m->boneOverrides[index].overrideMatrix, identity);
}

}  // namespace
