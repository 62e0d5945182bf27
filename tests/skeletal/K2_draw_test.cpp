// Surface overrides and skeletal drawing: the override list and its quick table, the LOD choice, skinning into
// the batch, and the draw surfaces a scene gets. Fixture: small meshes and animations of the tests' writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "renderer/tr_local.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Follows a model from its surface overrides to the triangles in the batch. Overrides decide which
// surfaces are on, K2_ComputeLOD picks the mesh level, a scene queues CRenderableSurface records
// taken from a ring, and RB_SurfaceKrael skins a record's surface into tess with the model's bone
// cache. The skinning tests call K2_TransformKraelBones first, because it readies the cache that
// their records point to. The batch, the renderer state and the console variables are global, so
// batch counts and variables are put back after use. The order of collision records is checked at
// the end.
const mdxaBone_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// A hierarchy root > mid > leaf, and "off", a root switched off by default.
class K2SurfacesTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2SetFile("models/s.kra", K2Kra(K2OneBoneAnim(2)));
        K2MeshDesc mesh = K2OneTriangleMesh("models/s");
        // Two levels, so that a generated surface asking for a level beyond them can be seen to be
        // limited.
        mesh.lods = 2;
        K2SurfaceDesc body = mesh.surfaces[0];
        mesh.surfaces.clear();
        for (const char *name : {"root", "mid", "leaf", "off"}) {
            body.name = name;
            // The size before the push is the new surface's own number, so one less is the surface
            // before it: -1 for root, 0 for mid, 1 for leaf.
            body.parent = static_cast<int>(mesh.surfaces.size()) - 1;
            mesh.surfaces.push_back(body);
        }
        // The loop hung this one on leaf; as a root of its own it is untouched by what the tests
        // do to the others.
        mesh.surfaces[3].parent = -1;
        mesh.surfaces[3].flags = 0x2;
        mesh.surfaces[2].flags = 0x20;  // a default bit that is not an on/off bit
        K2SetFile("models/s.krm", K2Krm(mesh));
        ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/s.krm", 0, 0, 0, 0, 0), 0);
        m = &list[0];
    }
    CKrael2Info_v list;
    CKrael2Info *m = nullptr;
};

TEST_F(K2SurfacesTest, SwitchingASurfaceOffAndOnKeepsOneOverride) {
    // The name is matched in any case, and the override records the surface's number in the mesh,
    // 1 for mid.
    EXPECT_TRUE(re->K2API_SetSurfaceOnOff(m, "MID", 0x2));
    ASSERT_EQ(m->surfaceOverrides.size(), 1u);
    EXPECT_EQ(m->surfaceOverrides[0].overrideFlags, 0x2);
    EXPECT_EQ(m->surfaceOverrides[0].surfaceNumber, 1);
    EXPECT_EQ(m->meshFrameStamp, 0);
    // Switching on does not delete the override; it stays in the list with its off bit cleared.
    EXPECT_TRUE(re->K2API_SetSurfaceOnOff(m, "mid", 0));
    ASSERT_EQ(m->surfaceOverrides.size(), 1u) << "switching on finds the override";
    EXPECT_EQ(m->surfaceOverrides[0].overrideFlags, 0);
    EXPECT_TRUE(re->K2API_SetSurfaceOnOff(m, "root", 0));
    EXPECT_EQ(m->surfaceOverrides.size(), 1u) << "a surface already on needs no override";
    // The new flags are joined to the mesh's default ones: 0x20 from the file and 0x102 from the
    // call make 0x122.
    EXPECT_TRUE(re->K2API_SetSurfaceOnOff(m, "leaf", 0x102));
    ASSERT_EQ(m->surfaceOverrides.size(), 2u);
    EXPECT_EQ(m->surfaceOverrides[1].overrideFlags, 0x122) << "the other default bits stay";
    EXPECT_FALSE(re->K2API_SetSurfaceOnOff(m, "nothing", 0x2));
    EXPECT_EQ(m->surfaceOverrides.size(), 2u);
}

TEST_F(K2SurfacesTest, RenderStatusFollowsTheAncestorsThatHideTheirChildren) {
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "leaf"), 0x20);
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "mid"), 0);
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "off"), 0x2);
    // The failure value -1 has all its bits set, so a caller must compare with it before testing
    // single flags.
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "nothing"), -1);
    // Bit 0x100 hides the descendants of a surface and not the surface itself. Below it the off
    // bit 0x2 is added to whatever flags a surface has, so leaf goes from 0x20 to 0x22.
    ASSERT_TRUE(re->K2API_SetSurfaceOnOff(m, "root", 0x100));
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "leaf"), 0x22) << "the grandparent hides it";
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "mid"), 0x2);
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "root"), 0x100) << "its own override, not an ancestor's";
    ASSERT_TRUE(re->K2API_SetSurfaceOnOff(m, "root", 0));
    EXPECT_EQ(re->K2API_GetSurfaceRenderStatus(m, "leaf"), 0x20);
}

TEST_F(K2SurfacesTest, TheLaterOfTwoOverridesOfASurfaceWins) {
    m->surfaceOverrides = {{0x2, 1, 0, 0, 0, 0}, {0x100, 1, 0, 0, 0, 0}};
    // A call with surface -1 looks nothing up; it enters the list in the quick table. It is needed
    // here because the list was assigned directly.
    K2_FindOverrideSurface(-1, m->surfaceOverrides);
    const surfaceInfo_t *found = K2_FindOverrideSurface(1, m->surfaceOverrides);
    EXPECT_EQ(found, &m->surfaceOverrides[1]);
    EXPECT_EQ(K2_FindOverrideSurface(0, m->surfaceOverrides), nullptr);
    // The change goes to the override that a lookup finds, the later one; the earlier keeps its
    // 0x2 and stays without effect.
    ASSERT_TRUE(re->K2API_SetSurfaceOnOff(m, "mid", 0));
    EXPECT_EQ(m->surfaceOverrides[0].overrideFlags, 0x2);
    EXPECT_EQ(m->surfaceOverrides[1].overrideFlags, 0);
}

TEST_F(K2SurfacesTest, TheQuickTableAnswersOnlyForTheListIndexedLastAndLargeNumbersBySearch) {
    std::vector<surfaceInfo_t> other = {{0x2, 0, 0, 0, 0, 0}};
    // Numbers on both sides of the table's reach, with 600 entered twice so that the search, too,
    // must prefer the later entry.
    m->surfaceOverrides = {{0x2, 1, 0, 0, 0, 0},
                           {0x4, 600, 0, 0, 0, 0},
                           {0x8, 511, 0, 0, 0, 0},
                           {0x200, 10000, 0, 0, 0, 0},
                           {0x1, 600, 0, 0, 0, 0}};
    K2_FindOverrideSurface(-1, other);
    K2_FindOverrideSurface(-1, m->surfaceOverrides);
    // The list does hold an override for surface 0, yet the answer is null, because the table now
    // belongs to the list indexed after it. Code that turns to another list has to index that list
    // first.
    EXPECT_EQ(K2_FindOverrideSurface(0, other), nullptr) << "a new indexing makes the old entries stale";
    EXPECT_EQ(K2_FindOverrideSurface(511, m->surfaceOverrides), &m->surfaceOverrides[2]);
    EXPECT_EQ(K2_FindOverrideSurface(600, m->surfaceOverrides), &m->surfaceOverrides[4]);
    EXPECT_EQ(K2_FindOverrideSurface(10000, m->surfaceOverrides), &m->surfaceOverrides[3]);
    EXPECT_EQ(K2_FindOverrideSurface(700, m->surfaceOverrides), nullptr);
}

TEST_F(K2SurfacesTest, GeneratedSurfacesReuseRemovedEntriesAndTakeAnLodTheMeshHas) {
    // The model's bias of 2 outweighs the level 0 asked for below, and is then cut to 1, the last
    // level of this mesh.
    m->lodBias = 2;
    EXPECT_EQ(re->K2API_AddSurface(m, 1, 3, 0.25f, 0.5f, 0), 0);
    // A reference into the list, read before the next surface is added, since growth may move the
    // elements. The later checks index the list again.
    const surfaceInfo_t &s = m->surfaceOverrides[0];
    EXPECT_EQ(s.overrideFlags, 0x200);
    EXPECT_EQ(s.surfaceNumber, 10000);
    // Triangle and surface share one number, the triangle in the upper 16 bits: 3 * 65536 + 1 =
    // 196609.
    EXPECT_EQ(s.polyAndSurface, 3 * 65536 + 1);
    EXPECT_EQ(s.weightI, 0.25f);
    EXPECT_EQ(s.weightJ, 0.5f);
    EXPECT_EQ(s.lodLevel, 1) << "a mesh of two LODs";
    EXPECT_EQ(re->K2API_AddSurface(m, 2, 0, 0, 0, 0), 1);
    // The argument is a position in the override list and not a surface number; with two entries,
    // 0 and 1 are valid.
    EXPECT_FALSE(re->K2API_RemoveSurface(m, -1));
    EXPECT_FALSE(re->K2API_RemoveSurface(m, 2));
    EXPECT_EQ(m->surfaceOverrides[0].surfaceNumber, 10000) << "a refused remove changes nothing";
    EXPECT_TRUE(re->K2API_RemoveSurface(m, 0));
    // The removed entry is marked with -1 and stays in place, so the position handed out for the
    // second surface remains right.
    EXPECT_EQ(m->surfaceOverrides[0].surfaceNumber, -1);
    EXPECT_EQ(re->K2API_AddSurface(m, 2, 0, 0, 0, 0), 0) << "the removed entry is taken again";
    EXPECT_EQ(m->surfaceOverrides.size(), 2u);
}

TEST_F(K2SurfacesTest, TheRootSurfaceIsSetByName) {
    EXPECT_TRUE(re->K2API_SetRootSurface(list, 0, "Leaf"));
    EXPECT_EQ(m->rootSurface, 2);
    EXPECT_FALSE(re->K2API_SetRootSurface(list, 0, "nothing"));
    // The list holds one model, so index 1 names none. A failed call leaves the root surface as it
    // was, which the last check confirms.
    EXPECT_FALSE(re->K2API_SetRootSurface(list, 1, "leaf"));
    EXPECT_EQ(m->rootSurface, 2);
}

TEST_F(K2SurfacesTest, ASkinSwitchesOffTheSurfacesItGivesTheOffShader) {
    // One surface to switch off, one with an ordinary shader that needs no override, and one that
    // the mesh has switched off already.
    K2SetFile("models/s_off.skin", "mid,*off\nleaf,models/s/cloth\noff,*off\n");
    const qhandle_t skin = re->RegisterSkin("models/s_off.skin");
    ASSERT_GT(skin, 0);
    // An override from before the skin, on a surface the skin does not mention; it must not
    // survive.
    m->surfaceOverrides = {{0x2, 0, 0, 0, 0, 0}};
    K2API_SetSurfaceOnOffFromSkin(m, skin);
    ASSERT_EQ(m->surfaceOverrides.size(), 1u) << "the list starts again; a surface off by default is skipped";
    EXPECT_EQ(m->surfaceOverrides[0].surfaceNumber, 1);
    EXPECT_EQ(m->surfaceOverrides[0].overrideFlags, 0x2);
    EXPECT_EQ(m->meshFrameStamp, 0);
    EXPECT_FALSE(K2API_SetSurfaceOnOffFromSkin(m, 0));
}

// --- LOD ---------------------------------------------------------------------------------
TEST_F(SkeletalTest, TheLodComesFromTheLevelCountTheBiasAndTheProjectedSize) {
    // A view at the origin down +x.
    tr.viewParms = viewParms_t{};
    tr.viewParms.ori.axis[0][0] = tr.viewParms.ori.axis[1][1] = tr.viewParms.ori.axis[2][2] = 1;
    for (int i = 0; i < 16; i++)
        tr.viewParms.projectionMatrix[i] = 0;
    // With these two entries a sphere of radius r at distance d projects to r / d: 10 / 20 = 0.5
    // in the near case and 10 / 1000000 in the far one.
    tr.viewParms.projectionMatrix[5] = 1;
    tr.viewParms.projectionMatrix[11] = -1;
    trRefEntity_t ent{};
    ent.e.radius = 10;
    struct {
        const char *what;
        float x;  // the entity's distance in front of the view; behind it projects to nothing
        int levels, cvarBias, bias, lod;
    } cases[] = {
        {"one level, any bias", -100, 1, 0, 10, 0},
        {"two levels, no bias", -100, 2, 0, 0, 0},
        {"two levels, the bias picks the last", -100, 2, 0, 10, 1},
        {"five levels, nothing projected", -100, 5, 0, 0, 0},
        {"five levels, bias 10", -100, 5, 0, 10, 4},
        {"five levels, bias 2", -100, 5, 0, 2, 2},
        {"the larger of the variable and the bias", -100, 5, 3, 1, 3},
        {"near and large: the finest level", 20, 5, 0, 0, 0},
        {"far and small: the coarsest", 1e6f, 5, 0, 0, 4},
    };
    for (const auto &c : cases) {
        // The larger of this variable and the model's bias counts, and the result is limited to
        // the last level: 3 against 1 gives 3, while 10 on five levels gives 4.
        Cvar_Set("r_lodbias", std::to_string(c.cvarBias).c_str());
        ent.e.origin[0] = c.x;
        EXPECT_EQ(K2_ComputeLOD(&ent, c.levels, c.bias), c.lod) << c.what;
    }
    Cvar_Set("r_lodbias", "0");
}

TEST_F(SkeletalTest, AMeshOfNLevelsRecordsNAndItsLastLevelIsDrawable) {
    K2SetFile("models/l.kra", K2Kra(K2OneBoneAnim(1)));
    for (int levels : {1, 2, 5}) {
        SCOPED_TRACE(levels);
        K2MeshDesc mesh = K2OneTriangleMesh("models/l");
        mesh.lods = levels;
        const std::string name = "models/l" + std::to_string(levels) + ".krm";
        K2SetFile(name, K2Krm(mesh));
        // A new list for each mesh, so the model loaded is at index 0 every time.
        CKrael2Info_v list;
        ASSERT_EQ(re->K2API_InitKrael2Model(list, name.c_str(), 0, 0, 0, 0, 0), 0);
        const model_t *mod = list[0].meshModel;
        EXPECT_EQ(K2_MeshLodCount(mod), levels);
        trRefEntity_t ent{};
        // A bias of 10 is beyond the last level of these meshes, so the limit alone decides and
        // the projected size has no say.
        const int last = K2_ComputeLOD(&ent, K2_MeshLodCount(mod), 10);
        EXPECT_EQ(last, levels - 1);
        // A count one too high would make the last level lie outside the mesh; finding a surface
        // there ties the recorded count to the data.
        EXPECT_NE(K2_FindSurface(mod, 0, last), nullptr);
    }
}

// --- Skinning --------------------------------------------------------------------------
// Bone 0 turns a quarter about z and moves by (2, 0, 0); bone 1 only moves, by (0, 10, 0).
class K2SkinTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2AnimDesc anim;
        // Both bones are roots, so neither transform is carried into the other and each can be
        // worked out alone.
        anim.bones = {{"a", -1, {0, 0, 0}}, {"b", -1, {0, 0, 0}}};
        K2Pose a, b;
        // The square root of one half is both the sine and the cosine of 45 degrees, the half
        // angle that a quaternion holds for a turn of 90.
        a.q[0] = a.q[3] = std::sqrt(0.5f);
        a.t[0] = 2;
        b.t[1] = 10;
        anim.frames = {{a, b}};
        K2SetFile("models/w.kra", K2Kra(anim));
        K2MeshDesc mesh = K2OneTriangleMesh("models/w");
        mesh.numBones = 2;
        K2SurfaceDesc &s = mesh.surfaces[0];
        // Vertex weights name places in this list and not bones directly; here place and bone
        // number happen to agree.
        s.boneRefs = {0, 1};
        s.verts[0].pos[0] = 1, s.verts[0].pos[1] = 2, s.verts[0].pos[2] = 3;
        s.verts[0].weights = {{0, 0.25f}, {1, 0.75f}};
        // A vertex on one bone shows that bone's transform without any blending.
        s.verts[1].weights = {{1, 1.0f}};
        K2SetFile("models/w.krm", K2Krm(mesh));
        ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/w.krm", 0, 0, 0, 0, 0), 0);
        m = &list[0];
    }
    CKrael2Info_v list;
    CKrael2Info *m = nullptr;
};

TEST_F(K2SkinTest, AVertexIsTheWeightedSumOfItsBonesAndItsNormalFollowsTheFirst) {
    // Must come before drawing, since it readies m->boneCache. With the identity as root matrix
    // the results stay in the model's own space.
    K2_TransformKraelBones(m->boneOverrides, kIdentity, *m, 0, false);
    CRenderableSurface rs;
    rs.boneCache = m->boneCache;
    rs.surfaceData = K2_FindSurface(m->meshModel, 0, 0);
    auto *verts = MDXM_SurfaceArray<mdxmVertex_t>(rs.surfaceData, rs.surfaceData->ofsVerts);
    verts[0].normal[0] = 1, verts[0].normal[1] = 0, verts[0].normal[2] = 0;
    // A batch that is not empty shows that the surface appends: its three vertices go to 5, 6 and
    // 7, and its indexes must be raised by 5 to match.
    tess.numVertexes = 5;  // surfaces already in the batch
    tess.numIndexes = 6;
    RB_SurfaceKrael(&rs);
    EXPECT_EQ(tess.numVertexes, 8);
    ASSERT_EQ(tess.numIndexes, 9);
    EXPECT_EQ(tess.indexes[6], 5u);
    EXPECT_EQ(tess.indexes[7], 6u);
    EXPECT_EQ(tess.indexes[8], 7u);
    // (1, 2, 3): bone a gives (-2, 1, 3) + (2, 0, 0) = (0, 1, 3), bone b (1, 12, 3);
    // 0.25 and 0.75 of them (the weight is stored in 1/1023 steps).
    const float expected[3] = {0.75f, 9.25f, 3};
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(tess.xyz[5][k], expected[k], 0.01f) << k;
    // A quarter turn about z takes (1, 0, 0) to (0, 1, 0). Bone b would have left it alone and a
    // weighted mix would lie between, although b has the greater weight.
    EXPECT_NEAR(tess.normal[5][0], 0, 1e-4f);
    EXPECT_NEAR(tess.normal[5][1], 1, 1e-4f) << "the first bone turns the normal";
    EXPECT_NEAR(tess.normal[5][2], 0, 1e-4f);
    // (1, 0, 0) on bone b alone.
    EXPECT_NEAR(tess.xyz[6][0], 1, 1e-3f);
    EXPECT_NEAR(tess.xyz[6][1], 10, 1e-3f);
    EXPECT_NEAR(tess.xyz[6][2], 0, 1e-3f);
    // Emptied because the batch is global, and the next test counts its vertices from zero.
    tess.numVertexes = tess.numIndexes = 0;
}

TEST_F(K2SkinTest, OnlyTheBonesThatTheVerticesNameAreEvaluated) {
    K2_TransformKraelBones(m->boneOverrides, kIdentity, *m, 0, false);
    CRenderableSurface rs;
    rs.boneCache = m->boneCache;
    rs.surfaceData = K2_FindSurface(m->meshModel, 0, 0);
    auto *verts = MDXM_SurfaceArray<mdxmVertex_t>(rs.surfaceData, rs.surfaceData->ofsVerts);
    for (int v = 0; v < rs.surfaceData->numVerts; v++)
        verts[v].uiNmWeightsAndBoneIndexes = 1;  // one weight, on bone reference 1
    RB_SurfaceKrael(&rs);
    // The surface refers to both bones, but a bone is computed when a vertex asks for it, so the
    // unused one costs nothing.
    EXPECT_EQ(m->boneCache->evaluations, 1) << "bone b, not bone a";
    EXPECT_NEAR(tess.xyz[0][1], verts[0].vertCoords[1] + 10, 1e-3f);
    tess.numVertexes = tess.numIndexes = 0;
}

TEST_F(K2SkinTest, AGoreMarkFollowsTheSkinnedVerticesAndFadesItsColours) {
    K2_TransformKraelBones(m->boneOverrides, kIdentity, *m, 0, false);
    // A mark of two vertices on mesh vertices 1 and 0, one triangle.
    std::vector<int> block(2 + 2 + 8 + 8 + 4 + 3);
    // The block starts with the vertex and triangle counts, followed by the mesh vertex of each
    // mark vertex. Then come two sets of four floats per vertex, the first being positions, then
    // two texture coordinates per vertex, and last three indexes per triangle.
    block[0] = 2, block[1] = 1, block[2] = 1, block[3] = 0;
    auto *st = reinterpret_cast<float *>(block.data() + 2 + 2 + 16);
    st[0] = 0, st[1] = 1, st[2] = 0.5f, st[3] = 0.5f;
    int *tris = block.data() + 2 + 2 + 16 + 4;
    // One corner is repeated, as the mark has two vertices; the triangle has no area but its
    // indexes can still be checked.
    tris[0] = 0, tris[1] = 1, tris[2] = 1;
    CRenderableSurface mark;
    mark.goreData = block.data();
    mark.scale = 2;
    mark.fade = 2.5f;
    CRenderableSurface rs;
    rs.boneCache = m->boneCache;
    rs.surfaceData = K2_FindSurface(m->meshModel, 0, 0);
    // Chaining the mark to its host makes the host's skinning fill in the mark's positions. The
    // host must therefore be drawn before the mark, as is done here.
    rs.goreChain = &mark;
    RB_SurfaceKrael(&rs);
    const auto *positions = reinterpret_cast<const float *>(block.data() + 4);
    EXPECT_NEAR(positions[0], 1, 1e-3f) << "mark vertex 0 is mesh vertex 1";
    EXPECT_NEAR(positions[1], 10, 1e-3f);
    // Positions lie four floats apart, so index 5 is the y of the second vertex: 0.25 * 1 + 0.75 *
    // 12 = 9.25.
    EXPECT_NEAR(positions[5], 9.25f, 0.01f) << "mark vertex 1 is mesh vertex 0";

    // What an earlier batch left in the buffer's colours does not show through: the mark fades from white.
    const byte stale[4] = {10, 20, 30, 40}, grey[4] = {100, 100, 100, 255};
    // The host filled vertices 0 to 2, so the mark will use 3 and 4; these colours lie where it is
    // about to write.
    memcpy(tess.vertexColors[3], stale, 4);
    memcpy(tess.vertexColors[4], grey, 4);
    // Cleared so that the true found afterwards can come from the mark alone.
    tess.presetColors = false;
    RB_SurfaceKrael(&mark);
    EXPECT_EQ(tess.numVertexes, 5);
    EXPECT_EQ(tess.indexes[3], 3u);
    EXPECT_EQ(tess.indexes[4], 4u);
    EXPECT_TRUE(tess.presetColors);
    // With a fade of 2.5 white comes out at about half in all four channels, alpha included.
    const byte whiteFaded[4] = {127, 127, 127, 127};
    EXPECT_EQ(memcmp(tess.svarsColors[3], whiteFaded, 4), 0);
    EXPECT_EQ(memcmp(tess.svarsColors[4], whiteFaded, 4), 0);
    // Scaled about the middle of the picture: (c - 0.5) x 2 + 0.5.
    EXPECT_FLOAT_EQ(tess.texCoords[3][0][0], -0.5f);
    EXPECT_FLOAT_EQ(tess.texCoords[3][0][1], 1.5f);
    EXPECT_FLOAT_EQ(tess.texCoords[4][0][0], 0.5f);
    EXPECT_NEAR(tess.xyz[3][1], 10, 1e-3f);
    tess.numVertexes = tess.numIndexes = 0;
    tess.presetColors = false;
}

// A mark's block whose counts do not fit a batch, or whose triangles name
// vertices it does not have, adds nothing to the batch.
TEST_F(K2SkinTest, AMarkWithBrokenCountsOrIndexesDrawsNothing) {
    struct Case {
        const char *what;
        int vertexes, triangles, index;
    };
    // Valid indexes run from 0 to the vertex count less one, so with two vertices both 2 and -1
    // are outside. A count of 1000 vertices is refused, and 2000 triangles would need 6000
    // indexes.
    const Case cases[] = {
        {"negative vertex count", -1, 1, 0},
        {"no vertex", 0, 1, 0},
        {"negative triangle count", 2, -1, 0},
        {"more vertices than a batch", 1000, 1, 0},
        {"more triangles than a batch", 2, 2000, 0},
        {"an index past its vertices", 2, 1, 2},
        {"a negative index", 2, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Room for the largest case's arrays, all zero but the counts and one index.
        std::vector<int> block(2 + 11 * 1000 + 3 * 2000);
        block[0] = c.vertexes, block[1] = c.triangles;
        // A vertex takes 11 places, so the indexes begin at 2 + 11 * count. For a count of -1 that
        // would be -9, outside the block, hence the condition.
        if (c.vertexes > 0)
            block[2 + 11 * c.vertexes] = c.index;
        CRenderableSurface mark;
        mark.goreData = block.data();
        mark.fade = 1;
        tess.numVertexes = tess.numIndexes = 0;
        RB_SurfaceKrael(&mark);
        EXPECT_EQ(tess.numVertexes, 0);
        EXPECT_EQ(tess.numIndexes, 0);
    }
}

// --- Draw surfaces of a scene -------------------------------------------------------------
// The skin test's figure 100 units in front of a view at the origin down +x, without a world.
class K2SceneTest : public K2SkinTest {
protected:
    void TearDown() override {
        // The scene tests change these three variables, and a failed assertion may end a test
        // early, so they are put back here and not in the test bodies.
        Cvar_Set("cg_shadows", "1");
        Cvar_Set("r_nokrael2", "0");
        Cvar_Set("r_shadowRange", "1000");
        K2SkinTest::TearDown();
    }
    refEntity_t Entity() {
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = m->modelHandle;
        ent.origin[0] = 100;
        ent.radius = 20;
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        ent.modelScale[0] = ent.modelScale[1] = ent.modelScale[2] = 1;
        // The entity points at the fixture's list, so changes made to the model between two
        // renders show up without a new entity.
        ent.krael2 = &list;
        return ent;
    }
    // The shader names of the scene's draw surfaces, in the order added.
    std::vector<std::string> Render(const refEntity_t &ent) {
        // Starts a fresh frame, so the draw surfaces counted below belong to this scene and not to
        // an earlier call.
        R_InitNextFrame();
        re->ClearScene();
        re->AddRefEntityToScene(&ent);
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        // The vertical angle that fits 90 degrees across at 640 by 480: twice the arctangent of
        // 480 / 640 is 73.74.
        fd.fov_y = 73.74f;
        fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
        // Lets the scene be rendered with no map loaded.
        fd.rdflags = RDF_NOWORLDMODEL;
        re->RenderScene(&fd);
        std::vector<std::string> names;
        for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
            int entityNum, fog, dlight;
            shader_t *shader;
            R_DecomposeSort(backEndData->drawSurfs[i].sort, &entityNum, &shader, &fog, &dlight);
            names.push_back(shader->name);
            // The cast relies on the scene holding nothing but skeletal surfaces, which the check
            // of ident confirms.
            const auto *rs = reinterpret_cast<const CRenderableSurface *>(backEndData->drawSurfs[i].surface);
            EXPECT_EQ(rs->ident, SF_KRAEL);
            EXPECT_NE(rs->boneCache, nullptr);
        }
        // Sorted so that a comparison does not hang on the order of drawing; a caller that expects
        // several names must sort them too.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(K2SceneTest, ShadowsPersonalModelsAndSwitchedOffDrawing) {
    ASSERT_GT(m->modelHandle, 0);
    const std::string shadow = tr.shadowShader->name, projection = tr.projectionShadowShader->name;
    const std::string body = "<default>";
    refEntity_t ent = Entity();
    EXPECT_EQ(Render(ent), std::vector<std::string>{body});
    // In these cases cg_shadows 2 adds a stencil shadow surface and 3 a projected one.
    // RF_DEPTHHACK holds back the stencil kind and not the projected, and RF_THIRD_PERSON takes
    // away the body but leaves its shadow.
    struct {
        const char *what;
        int shadows, renderfx;
        std::vector<std::string> seen;
    } cases[] = {
        {"stencil shadows for 0x100", 2, RF_SHADOW_PLANE, {body, shadow}},
        {"none with 0x108", 2, RF_SHADOW_PLANE | RF_DEPTHHACK, {body}},
        {"none with 0x140", 2, RF_SHADOW_PLANE | RF_NOSHADOW, {body}},
        {"projection shadows", 3, RF_SHADOW_PLANE, {body, projection}},
        {"projection shadows ignore 0x8", 3, RF_SHADOW_PLANE | RF_DEPTHHACK, {body, projection}},
        {"the viewer's own body: the shadow only", 2, RF_SHADOW_PLANE | RF_THIRD_PERSON, {shadow}},
        {"the viewer's own body without shadows", 1, RF_THIRD_PERSON, {}},
    };
    for (const auto &c : cases) {
        Cvar_Set("cg_shadows", std::to_string(c.shadows).c_str());
        ent.renderfx = c.renderfx;
        std::vector<std::string> seen = c.seen;
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(Render(ent), seen) << c.what;
    }
    Cvar_Set("cg_shadows", "2");
    ent.renderfx = RF_SHADOW_PLANE;
    // The figure stands 100 units from the view, inside the range of 1000 used so far and outside
    // 50. The shadow goes and the body stays.
    Cvar_Set("r_shadowRange", "50");
    EXPECT_EQ(Render(ent), std::vector<std::string>{body}) << "beyond the shadow range";
    Cvar_Set("r_nokrael2", "1");
    EXPECT_TRUE(Render(ent).empty());
}

TEST_F(K2SceneTest, HiddenSurfacesModelsAndMissingListsDrawNothing) {
    refEntity_t ent = Entity();
    ASSERT_TRUE(re->K2API_SetSurfaceOnOff(m, "body", 0x2));
    EXPECT_TRUE(Render(ent).empty());
    ASSERT_TRUE(re->K2API_SetSurfaceOnOff(m, "body", 0));
    EXPECT_EQ(Render(ent).size(), 1u);
    m->flags |= K2_MODEL_HIDDEN;
    EXPECT_TRUE(Render(ent).empty());
    m->flags &= ~K2_MODEL_HIDDEN;
    ent.krael2 = nullptr;
    EXPECT_TRUE(Render(ent).empty()) << "a skeletal mesh entity without its list";
    // Built anew to get its list pointer back; otherwise the missing list and not the position
    // would explain an empty scene.
    ent = Entity();
    // With a radius of 20 the figure reaches from -120 to -80, wholly behind the view.
    ent.origin[0] = -100;
    EXPECT_TRUE(Render(ent).empty()) << "behind the view";
}

TEST_F(K2SceneTest, AModelHangingOnARemovedModelIsNotDrawn) {
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/w.krm", 1, 0, 0, 0, 0), 1);
    // Adding a model may move the list's elements, so the pointer is taken again before it is
    // used.
    m = &list[0];
    ASSERT_EQ(re->K2API_AddBolt(m, "a"), 0);
    ASSERT_TRUE(re->K2API_AttachK2Model(&list[1], m, 0, 0));
    EXPECT_EQ(Render(Entity()).size(), 2u);
    ASSERT_TRUE(re->K2API_RemoveKrael2Model(list, 0));
    // The second model is still in the list, but the bolt that places it went with its host, so it
    // is left out as well.
    EXPECT_TRUE(Render(Entity()).empty());
}

// A model removed after its scene was queued and before the back end ran: its
// queued surfaces name a freed bone cache and must draw nothing.
TEST_F(K2SceneTest, SurfacesQueuedForARemovedModelDrawNothing) {
    Cvar_Set("cg_shadows", "2");
    refEntity_t ent = Entity();
    ent.renderfx = RF_SHADOW_PLANE;
    // The body and its shadow are two records that name the same bone cache, so the removal has to
    // reach both.
    ASSERT_EQ(Render(ent).size(), 2u);
    ASSERT_TRUE(re->K2API_RemoveKrael2Model(list, 0));
    for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
        auto *rs = reinterpret_cast<CRenderableSurface *>(backEndData->drawSurfs[i].surface);
        EXPECT_EQ(rs->boneCache, nullptr);
        // A record without a bone cache must return before it touches the batch, which the counts
        // after the loop confirm.
        RB_SurfaceKrael(rs);
    }
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
}

TEST_F(K2SkinTest, TheDrawingOrderHoldsAtMost32ModelsAttachedOnesAfterTheirHosts) {
    // Model 1 hangs on model 2, which hangs on model 0; then 37 more unattached models.
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/w.krm", 1, 0, 0, 0, 0), 1);
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/w.krm", 2, 0, 0, 0, 0), 2);
    for (int i = 3; i < 40; i++)
        ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/w.krm", i, 0, 0, 0, 0), i);
    // Has to run before sorting, as the models were only just loaded.
    K2_SetupModelPointers(list);
    // The link keeps the host's index above its low ten bits, which hold the bolt: this is bolt 0
    // of model 2. A link of -1 means no host.
    list[1].modelBoltLink = 2 << 10;
    list[2].modelBoltLink = 0 << 10;
    // Eight places more than the order may fill, set to -1, so that a write past the limit shows
    // up.
    int order[K2_MAX_ORDERED + 8];
    for (int &o : order)
        o = -1;
    // Models 0 and 3 to 39 have no host. Those 38 alone exceed the limit, so the attached ones do
    // not get in.
    EXPECT_EQ(K2_Sort_Models(list, order), K2_MAX_ORDERED);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 3) << "the unattached models first, in list order";
    EXPECT_EQ(order[K2_MAX_ORDERED], -1) << "nothing written past the order";
    list[1].modelBoltLink = list[2].modelBoltLink = -1;
    for (int i = 5; i < 40; i++)
        list[i].slotIndex = -1;  // out of use
    // Model 4 hangs on 1, 1 on 2 and 2 on 0. The first round takes 0 and 3, and each later round
    // takes the model whose host has just entered: 2, then 1, then 4.
    list[4].modelBoltLink = 1 << 10;
    list[1].modelBoltLink = 2 << 10;
    list[2].modelBoltLink = 0 << 10;
    EXPECT_EQ(K2_Sort_Models(list, order), 5);
    EXPECT_EQ(std::vector<int>(order, order + 5), (std::vector<int>{0, 3, 2, 1, 4})) << "round by round";
    list[2].modelBoltLink = 2 << 10;  // a model hanging on itself never enters the order, nor what hangs on it
    EXPECT_EQ(K2_Sort_Models(list, order), 2);
}

TEST(K2RingTest, AFrameGetsNoMoreRecordsThanTheRingHolds) {
    tr.frameCount = 7;
    std::vector<CRenderableSurface *> taken;
    for (int i = 0; i < K2_RENDER_SURFACES; i++) {
        CRenderableSurface *rs = K2_AllocRS();
        ASSERT_NE(rs, nullptr);
        // A mark on each record, by which a later allocation that cleared one still in use would
        // be noticed.
        rs->fade = 1;
        taken.push_back(rs);
    }
    // A full ring answers null and does not reuse a record queued in the same frame, so callers
    // have to test the result.
    EXPECT_EQ(K2_AllocRS(), nullptr) << "the 2049th record of a frame";
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end()) << "every record of the frame its own";
    for (CRenderableSurface *rs : taken)
        EXPECT_EQ(rs->fade, 1) << "queued records are left alone";
    // A new frame number frees the ring for use again; records of the frame before may then be
    // overwritten.
    tr.frameCount = 8;
    CRenderableSurface *next = K2_AllocRS();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->fade, 0) << "a record handed out again is cleared";
    EXPECT_EQ(next->ident, SF_KRAEL);
    tr.frameCount = 0;
}

TEST(K2RingTest, AnEndingCacheOrGoreBlockIsForgottenInEveryRecordThatNamesIt) {
    int cache, gore;  // stand-ins: only the addresses are compared
    auto *ending = reinterpret_cast<CBoneCache *>(&cache);
    // The first records handed out, then the whole ring and one more, so
    // that the first record is handed out again.
    for (const int count : {3, K2_RENDER_SURFACES + 1}) {
        SCOPED_TRACE(count);
        std::vector<CRenderableSurface *> taken;
        for (int i = 0; i < count; i++) {
            // 2049 records cannot come from one frame, so they are spread over frames 20, 21 and
            // 22 with at most 1000 in each.
            tr.frameCount = 20 + i / 1000;  // a frame takes at most the ring
            CRenderableSurface *rs = K2_AllocRS();
            ASSERT_NE(rs, nullptr);
            // Odd records name the cache and even ones the gore block, so both calls below have
            // records to find.
            rs->boneCache = i % 2 ? ending : nullptr;
            rs->goreData = i % 2 ? nullptr : &gore;
            rs->surfaceData = reinterpret_cast<mdxmSurface_t *>(&gore);
            taken.push_back(rs);
        }
        K2_ForgetRenderRecords(ending);
        K2_ForgetRenderRecords(&gore);
        for (const CRenderableSurface *rs : taken) {
            EXPECT_EQ(rs->boneCache, nullptr);
            EXPECT_EQ(rs->goreData, nullptr);
            // The surface pointer must go as well, in the records that named the cache and in
            // those that named the gore block.
            EXPECT_EQ(rs->surfaceData, nullptr);
        }
    }
    tr.frameCount = 0;
}

TEST(K2CollisionOrderTest, RecordsSortNearestFirstWithAStrictOrder) {
    CCollisionRecord a{}, b{};
    a.distance = 5;
    b.distance = 100000;
    EXPECT_TRUE(QsortDistance(a, b));
    EXPECT_FALSE(QsortDistance(b, a));
    // A sort needs a strict order: a record must not come before itself or before one at the same
    // distance. A comparison that also accepted equality would break that rule, and the behaviour
    // of std::sort would be undefined.
    EXPECT_FALSE(QsortDistance(a, a)) << "irreflexive";
    b.distance = 5;
    EXPECT_FALSE(QsortDistance(a, b));
    EXPECT_FALSE(QsortDistance(b, a)) << "equal distances are equivalent";
}

}  // namespace
