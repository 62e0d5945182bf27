// Bolts: counted adds and removes with reuse of freed entries, bolts by
// surface number, the frame of a tag surface, and the world bolt query of the
// skeletal interface. Fixture: a one-bone animation and a mesh with a body and
// a tag surface, both of the tests' writer.
#include <cmath>

#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

const mdxaBone_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

class K2BoltsTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2AnimDesc anim = K2OneBoneAnim(10);  // frame f moves the root to (f, 0, 0)
        anim.bones.push_back({"hand", 0, {0, 0, 0}});
        for (auto &f : anim.frames)
            f.push_back(K2Pose());
        K2SetFile("models/t.kra", K2Kra(anim));
        K2MeshDesc mesh = K2OneTriangleMesh("models/t");
        mesh.numBones = 2;
        K2SurfaceDesc tag = mesh.surfaces[0];  // (0,0,0), (1,0,0), (0,1,0)
        tag.name = "tag_hand";
        tag.boneRefs = {1};
        tag.parent = 0;
        mesh.surfaces.push_back(tag);
        K2SurfaceDesc stub = tag;  // a tag of two vertices
        stub.name = "tag_stub";
        stub.verts.resize(2);
        stub.tris.clear();
        mesh.surfaces.push_back(stub);
        K2SetFile("models/t.krm", K2Krm(mesh));
        ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/t.krm", 0, 0, 0, 0, 0), 0);
        m = &list[0];
    }
    CKrael2Info_v list;
    CKrael2Info *m = nullptr;
};

TEST_F(K2BoltsTest, ABoltCountsItsUsersAndIsReusedWhenFree) {
    EXPECT_EQ(re->K2API_AddBolt(m, "hand"), 0);
    EXPECT_EQ(re->K2API_AddBolt(m, "hand"), 0);
    EXPECT_EQ(re->K2API_AddBolt(m, "hand"), 0);
    EXPECT_EQ(m->bolts[0].useCount, 3);
    EXPECT_EQ(re->K2API_AddBolt(m, "root"), 1);
    EXPECT_TRUE(re->K2API_RemoveBolt(m, 0));
    EXPECT_TRUE(re->K2API_RemoveBolt(m, 0));
    EXPECT_EQ(m->bolts[0].boneIndex, 1) << "two removes keep it";
    EXPECT_TRUE(re->K2API_RemoveBolt(m, 0));
    EXPECT_EQ(m->bolts[0].boneIndex, -1);
    EXPECT_FALSE(re->K2API_RemoveBolt(m, 0)) << "a free bolt has no user to lose";
    EXPECT_EQ(m->bolts[0].useCount, 0);
    EXPECT_EQ(re->K2API_AddBolt(m, "tag_hand"), 0) << "the freed index is taken again";
    EXPECT_EQ(m->bolts[0].surfaceIndex, 1);
    EXPECT_EQ(re->K2API_AddBolt(m, "nothing"), -1);
}

TEST_F(K2BoltsTest, BoltsBySurfaceNumberNeedASurfaceOfTheMesh) {
    EXPECT_EQ(re->K2API_AddBoltSurfNum(m, 1), 0);
    EXPECT_EQ(m->bolts[0].surfaceKind, K2_BOLT_SURFACE_NUMBER);
    EXPECT_EQ(re->K2API_AddBoltSurfNum(m, 3), -1) << "the mesh has three surfaces";
    EXPECT_EQ(re->K2API_AddBoltSurfNum(m, -1), -1);
}

TEST_F(K2BoltsTest, ATagSurfaceGivesAFrameOnItsFirstThreeVertices) {
    const int tag = re->K2API_AddBolt(m, "tag_hand");
    const int stub = re->K2API_AddBolt(m, "tag_stub");
    K2_TransformKraelBones(m->boneOverrides, kIdentity, *m, 0, false);
    mdxaBone_t out;
    K2_GetBoltMatrixLow(*m, tag, nullptr, out);
    const float expected[3][4] = {{0, 1, 0, 0}, {-1, 0, 0, 1}, {0, 0, 1, 0}};  // columns (0,-1,0), (1,0,0), (0,0,1)
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_NEAR(out.matrix[row][col], expected[row][col], 1e-5) << row << "," << col;
    K2_GetBoltMatrixLow(*m, stub, nullptr, out);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 4; col++)
            EXPECT_FLOAT_EQ(out.matrix[row][col], identityMatrix.matrix[row][col]) << "no frame on two vertices";
}

TEST_F(K2BoltsTest, TheWorldQueryPlacesABoneBoltOfThePlayingAnimation) {
    const int hand = re->K2API_AddBolt(m, "hand");
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    const float angles[3] = {0, 90, 0}, origin[3] = {100, 200, 300}, scale[3] = {0, 0, 0};
    K2API_SetTime(150, 0);  // frame 3: the root at (3, 0, 0) before the skeleton's quarter turn
    mdxaBone_t out;
    ASSERT_TRUE(re->K2API_GetBoltMatrix(list, 0, hand, &out, angles, origin, 0, nullptr, scale));
    // The skeleton's base turns (3, 0, 0) to (0, 3, 0); yaw 90 turns that to (-3, 0, 0).
    EXPECT_NEAR(out.matrix[0][3], 97, 1e-3);
    EXPECT_NEAR(out.matrix[1][3], 200, 1e-3);
    EXPECT_NEAR(out.matrix[2][3], 300, 1e-3);
    K2API_SetTime(250, 0);  // frame 5
    ASSERT_TRUE(re->K2API_GetBoltMatrix(list, 0, hand, &out, angles, origin, 0, nullptr, scale));
    EXPECT_NEAR(out.matrix[0][3], 95, 1e-3);
}

TEST_F(K2BoltsTest, TheWorldQueryRefusesWhatIsNotThere) {
    const float angles[3] = {0, 0, 0}, origin[3] = {1, 2, 3};
    mdxaBone_t out;
    struct Case {
        const char *name;
        int model, bolt;
    };
    re->K2API_AddBolt(m, "hand");
    re->K2API_AddBolt(m, "root");
    re->K2API_RemoveBolt(m, 1);
    for (const Case &c : {Case{"model past the list", 1, 0}, Case{"bolt past the list", 0, 2},
                          Case{"a free bolt", 0, 1}, Case{"negative bolt", 0, -1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(re->K2API_GetBoltMatrix(list, c.model, c.bolt, &out, angles, origin, 0, nullptr, nullptr), 0);
        // The world matrix (no turn, at the origin given) times the skeleton's base.
        const float expected[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 4; col++)
                EXPECT_NEAR(out.matrix[row][col], expected[row][col], 1e-6);
    }
    EXPECT_EQ(re->K2API_GetBoltMatrix(list, 0, 0, nullptr, angles, origin, 0, nullptr, nullptr), 0);
}

TEST_F(K2BoltsTest, AModelHangsOnAnotherModelsBolt) {
    const int hand = re->K2API_AddBolt(m, "hand");
    ASSERT_TRUE(re->K2API_SetBoneAnim(m, "root", 0, 10, BONEFLAG_ANIM_LOOP, 1, 0, -1, 0));
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/t.krm", 0, 0, 0, 0, 0), 1);
    m = &list[0];
    CKrael2Info *held = &list[1];
    ASSERT_TRUE(re->K2API_AttachK2Model(held, m, hand, 0));
    const int heldRoot = re->K2API_AddBolt(held, "root");
    const float angles[3] = {0, 0, 0}, origin[3] = {0, 0, 0};
    K2API_SetTime(100, 0);  // frame 2
    mdxaBone_t out;
    ASSERT_TRUE(re->K2API_GetBoltMatrix(list, 1, heldRoot, &out, angles, origin, 0, nullptr, nullptr));
    // The held model's root sits on the hand, which sits on the turned (2, 0, 0),
    // and its own frame 0 adds nothing; its base turns it once more.
    EXPECT_NEAR(out.matrix[0][3], 0, 1e-3);
    EXPECT_NEAR(out.matrix[1][3], 2, 1e-3);
}

}  // namespace
