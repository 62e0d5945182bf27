// Gore marks: record ids by request, eviction of the oldest request, shared
// sets, the fade, marks cut from the posed skin (texture coordinates, facing,
// LODs, the first valid model, stale handles) and the marks a scene draws
// (shader, growth, fade, expiry, evicted records, LODs, renderer restarts).
// Fixture: a square of the tests' writer in 2 or 3 LODs on a one-bone
// skeleton, with one-pixel mark pictures.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "renderer/tr_local.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

std::vector<char> goreSpace(K2_MINIHEAP_SIZE);
CMiniHeap goreHeap;
CMiniHeap *GoreSpace() { return &goreHeap; }

class K2GoreTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        K2_ResetGore();
        goreHeap = {goreSpace.data(), goreSpace.data(), K2_MINIHEAP_SIZE};
        ri.GetK2VertSpaceServer = GoreSpace;
        Cvar_Set("cg_k2MarksAllModels", "0");
    }
    void TearDown() override {
        ri.GetK2VertSpaceServer = nullptr;
        K2_ResetGore();
        SkeletalTest::TearDown();
    }
    // Models on a square in the model's plane x = 0 (entity plane y = 0
    // after the root's quarter turn), x from -8 to 8 and z from 0 to 16.
    void Load(int lods, int count = 1) {
        K2SetFile("models/g.kra", K2Kra(K2OneBoneAnim(1)));
        K2MeshDesc mesh;
        mesh.anim = "models/g";
        mesh.lods = lods;
        K2SurfaceDesc s;
        s.name = "skin";
        s.verts.resize(4);
        const float corners[4][3] = {{0, -8, 0}, {0, 8, 0}, {0, 8, 16}, {0, -8, 16}};
        for (int v = 0; v < 4; v++)
            std::copy(corners[v], corners[v] + 3, s.verts[v].pos);
        s.tris = {0, 1, 2, 0, 2, 3};
        mesh.surfaces = {s};
        K2SetFile("models/g.krm", K2Krm(mesh));
        for (int i = 0; i < count; i++)
            ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/g.krm", i, 0, 0, 0, 0), i);
    }
    // A shot along +y (or -y) through (x, 0, z), a mark of the given size.
    SSkinGoreData_s Shot(float x, float z, float size, float dirY = 1) {
        SSkinGoreData_s g{};
        g.shotDirection[1] = dirY;
        g.hitPoint[0] = x;
        g.hitPoint[2] = z;
        g.modelScale[0] = g.modelScale[1] = g.modelScale[2] = 1;
        g.markWidth = g.markHeight = size;
        g.depthMin = -5;
        g.depthMax = 5;
        g.deriveAxis = 1;
        g.frontFaces = 1;
        g.backFaces = 1;
        g.growTime = -1;
        g.lifetime = 0;
        return g;
    }
    const CGoreSet *SetOf(int model) { return FindGoreSet(list[model].goreSetTag); }
    const int *Block(int record, int lod) {
        const CGoreRecord *r = FindGoreRecord(record);
        return r ? static_cast<const int *>(r->blocks[lod]) : nullptr;
    }
    CKrael2Info_v list;
};

TEST_F(K2GoreTest, AMarkCarriesTheSkinsCoordinatesWithinItsSquare) {
    Load(2);
    SSkinGoreData_s g = Shot(2, 6, 10);
    re->K2API_AddSkinGore(list, g);
    const CGoreSet *set = SetOf(0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->surfaces.size(), 1u);
    const SGoreSurface &mark = set->surfaces.begin()->second;
    EXPECT_EQ(mark.recordId, 256);
    const int *block = Block(256, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Block(256, 1), nullptr) << "the last LOD takes no mark";
    ASSERT_EQ(block[0], 4);
    ASSERT_EQ(block[1], 2);
    // The shot runs along +y: B1 = dir x z = (1, 0, 0), B2 = dir x B1 =
    // (0, 0, -1); s = B2 . d / 20 + 0.5, t = B1 . d / 20 + 0.5.
    const float posed[4][3] = {{8, 0, 0}, {-8, 0, 0}, {-8, 0, 16}, {8, 0, 16}};  // the quarter turn
    const float *st = reinterpret_cast<const float *>(block + 2 + 4 + 32);
    for (int v = 0; v < 4; v++) {
        const int source = block[2 + v];
        ASSERT_GE(source, 0);
        ASSERT_LT(source, 4);
        EXPECT_NEAR(st[2 * v], -(posed[source][2] - 6) / 20 + 0.5f, 1e-5) << v;
        EXPECT_NEAR(st[2 * v + 1], (posed[source][0] - 2) / 20 + 0.5f, 1e-5) << v;
    }
    const int *tris = block + 2 + 4 * 11;
    for (int i = 0; i < 6; i++) {
        EXPECT_GE(tris[i], 0);
        EXPECT_LT(tris[i], 4);
    }
}

TEST_F(K2GoreTest, RequestsTakeIdsFromBlocksOf256) {
    Load(2);
    SSkinGoreData_s a = Shot(0, 8, 4), b = Shot(0, 8, 4);
    re->K2API_AddSkinGore(list, a);
    re->K2API_AddSkinGore(list, b);
    const CGoreSet *set = SetOf(0);
    ASSERT_NE(set, nullptr);
    std::vector<int> ids;
    for (const auto &entry : set->surfaces)
        ids.push_back(entry.second.recordId);
    EXPECT_EQ(ids, (std::vector<int>{256, 512}));
}

TEST_F(K2GoreTest, The501stRecordEvictsTheOldestRequest) {
    for (int request = 0; request < 3; request++) {
        ResetGoreTag();
        for (int i = 0; i < (request < 2 ? 200 : 101); i++)
            AllocGoreRecord();
    }
    ASSERT_EQ(K2_GoreRecordCount(), 501u);
    const int id = AllocGoreRecord();
    EXPECT_EQ(id, 768 + 101);
    EXPECT_EQ(K2_GoreRecordCount(), 302u);
    EXPECT_EQ(FindGoreRecord(256), nullptr);
    EXPECT_EQ(FindGoreRecord(455), nullptr);
    EXPECT_NE(FindGoreRecord(512), nullptr);
    EXPECT_NE(FindGoreRecord(768), nullptr);
}

TEST_F(K2GoreTest, ASharedSetSurvivesOneReleaseThenDies) {
    Load(2);
    SSkinGoreData_s g = Shot(0, 8, 4);
    re->K2API_AddSkinGore(list, g);
    const int tag = list[0].goreSetTag;
    ASSERT_NE(tag, 0);
    CKrael2Info_v copy;
    ASSERT_EQ(re->K2API_CopyKrael2Instance(list, copy, 0), 1);
    EXPECT_EQ(copy[0].goreSetTag, tag);
    ASSERT_EQ(re->K2API_RemoveKrael2Model(copy, 0), 1);
    ASSERT_NE(FindGoreSet(tag), nullptr) << "one reference is left";
    EXPECT_NE(FindGoreRecord(256), nullptr);
    re->K2API_ClearSkinGore(list);
    EXPECT_EQ(list[0].goreSetTag, 0);
    EXPECT_EQ(FindGoreSet(tag), nullptr);
    EXPECT_EQ(FindGoreRecord(256), nullptr) << "the set's records go with it";
    re->K2API_CleanKrael2Models(copy);
}

TEST_F(K2GoreTest, FadesDarkenAlphaOrColour) {
    SGoreSurface mark;
    mark.deleteTime = 1000;
    mark.fadeTime = 400;
    EXPECT_FLOAT_EQ(K2_GoreFade(mark, 500), 1) << "before the fade starts";
    EXPECT_FLOAT_EQ(K2_GoreFade(mark, 800), 0.5f);
    mark.fadeColour = true;
    EXPECT_FLOAT_EQ(K2_GoreFade(mark, 800), 2.5f);
    EXPECT_FLOAT_EQ(K2_GoreFade(mark, 1000), 2.01f);
    mark.deleteTime = 0;
    EXPECT_FLOAT_EQ(K2_GoreFade(mark, 900000), 1) << "a mark without a lifetime never fades";

    byte colours[2][4] = {{255, 255, 255, 255}, {100, 100, 100, 255}};
    EXPECT_TRUE(K2_FadeGoreColours(2.5f, colours, 2));
    EXPECT_EQ(std::vector<byte>(colours[0], colours[0] + 4), (std::vector<byte>{127, 127, 127, 127}));
    EXPECT_EQ(std::vector<byte>(colours[1], colours[1] + 4), (std::vector<byte>{100, 100, 100, 127}));
    byte alpha[1][4] = {{200, 10, 10, 255}};
    EXPECT_TRUE(K2_FadeGoreColours(0.5f, alpha, 1));
    EXPECT_EQ(std::vector<byte>(alpha[0], alpha[0] + 4), (std::vector<byte>{200, 10, 10, 127}));
    EXPECT_FALSE(K2_FadeGoreColours(1, alpha, 1));
}

TEST_F(K2GoreTest, FacingSelectorsChooseTheTriangles) {
    Load(2);
    // (B - A) x (C - A) for the posed corners (8, 0, 0), (-8, 0, 0),
    // (-8, 0, 16) is (0, 256, 0): a shot along +y meets the fronts.
    struct Case {
        const char *name;
        float dirY;
        uint8_t front, back;
        bool marked;
    };
    const Case cases[] = {
        {"fronts only, shot along the normal", 1, 1, 0, true},
        {"fronts only, shot against it", -1, 1, 0, false},
        {"backs only, shot against it", -1, 0, 1, true},
        {"neither", 1, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        re->K2API_ClearSkinGore(list);
        SSkinGoreData_s g = Shot(0, 8, 4, c.dirY);
        g.frontFaces = c.front;
        g.backFaces = c.back;
        re->K2API_AddSkinGore(list, g);
        EXPECT_EQ(list[0].goreSetTag != 0, c.marked);
    }
}

TEST_F(K2GoreTest, RequestsThatCannotMarkChangeNothing) {
    Load(2, 2);
    SSkinGoreData_s weak = Shot(0, 8, 4);
    weak.shotDirection[1] = 0.05f;
    re->K2API_AddSkinGore(list, weak);
    EXPECT_EQ(K2_GoreRecordCount(), 0u);

    CKrael2Info_v stale{list.handle};
    re->K2API_CleanKrael2Models(list);
    list = CKrael2Info_v{};
    Load(2);
    CKrael2Info_v owner = list;
    SSkinGoreData_s g = Shot(0, 8, 4);
    re->K2API_AddSkinGore(stale, g);
    EXPECT_EQ(owner[0].goreSetTag, 0) << "a stale handle marks nobody";
    EXPECT_EQ(K2_GoreRecordCount(), 0u);

    CKrael2Info_v single;
    K2MeshDesc mesh = K2OneTriangleMesh("models/g");
    K2SetFile("models/one.krm", K2Krm(mesh));
    ASSERT_EQ(re->K2API_InitKrael2Model(single, "models/one.krm", 0, 0, 0, 0, 0), 0);
    SSkinGoreData_s h = Shot(0, 0, 4);
    re->K2API_AddSkinGore(single, h);
    EXPECT_EQ(single[0].goreSetTag, 0) << "a single-LOD mesh takes no marks";
    re->K2API_CleanKrael2Models(single);
}

TEST_F(K2GoreTest, TheFirstValidModelIsMarkedAndLodsMustMatch) {
    Load(3, 2);
    list[0].slotIndex = -1;  // an empty position first
    list[0].valid = false;
    SSkinGoreData_s g = Shot(0, 8, 4);
    re->K2API_AddSkinGore(list, g);
    EXPECT_EQ(list[0].goreSetTag, 0);
    ASSERT_NE(list[1].goreSetTag, 0) << "the first valid model takes the mark";
    re->K2API_ClearSkinGore(list);

    // Every model marked; the second's LOD bias keeps it off LOD 0.
    re->K2API_CleanKrael2Models(list);
    list = CKrael2Info_v{};
    Load(3, 2);
    list[1].lodBias = 1;
    Cvar_Set("cg_k2MarksAllModels", "1");
    SSkinGoreData_s all = Shot(0, 8, 4);
    re->K2API_AddSkinGore(list, all);
    ASSERT_NE(SetOf(0), nullptr);
    ASSERT_NE(SetOf(1), nullptr);
    const int first = SetOf(0)->surfaces.begin()->second.recordId;
    const int second = SetOf(1)->surfaces.begin()->second.recordId;
    EXPECT_NE(Block(first, 0), nullptr);
    EXPECT_NE(Block(first, 1), nullptr);
    EXPECT_EQ(Block(second, 0), nullptr) << "its trace LOD differs at 0";
    EXPECT_NE(Block(second, 1), nullptr);
}

// --- Marks in a scene ---------------------------------------------------------------------
// A one-pixel 32-bit Targa.
std::string OnePixelTga() {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 32;
    tga[17] = 8;
    return tga + std::string("\x40\x30\x20\xff", 4);
}

class K2GoreSceneTest : public K2GoreTest {
protected:
    void SetUp() override {
        K2GoreTest::SetUp();
        // The default mark's picture: with it the mark shader is a shader of its own name.
        K2SetFile("gfx/damage/burnmark1.tga", OnePixelTga());
        K2SetFile("k2test/mark.tga", OnePixelTga());
    }
    void TearDown() override {
        tr.frameCount = 0;
        K2GoreTest::TearDown();
    }
    void SetClock(int time) {
        K2API_SetTime(0, 1);
        K2API_SetTime(time, 0);
    }
    // The square 100 units in front of a view at the origin down +x, without a world.
    refEntity_t Entity() {
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = list[0].modelHandle;
        ent.origin[0] = 100;
        ent.radius = 20;
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        ent.modelScale[0] = ent.modelScale[1] = ent.modelScale[2] = 1;
        ent.krael2 = &list;
        return ent;
    }
    struct Drawn {
        std::string shader;
        const CRenderableSurface *rs;
    };
    std::vector<Drawn> Render(const refEntity_t &ent) {
        tr.frameCount++;  // a frame of its own: the ring's records are handed out afresh
        R_InitNextFrame();
        re->ClearScene();
        re->AddRefEntityToScene(&ent);
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        fd.fov_y = 73.74f;
        fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
        fd.rdflags = RDF_NOWORLDMODEL;
        re->RenderScene(&fd);
        std::vector<Drawn> drawn;
        for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
            int entityNum, fog, dlight;
            shader_t *shader;
            R_DecomposeSort(backEndData->drawSurfs[i].sort, &entityNum, &shader, &fog, &dlight);
            drawn.push_back(
                {shader->name, reinterpret_cast<const CRenderableSurface *>(backEndData->drawSurfs[i].surface)});
        }
        return drawn;
    }
    // The surfaces drawn as marks (those with gore data).
    static std::vector<Drawn> Marks(const std::vector<Drawn> &drawn) {
        std::vector<Drawn> marks;
        std::copy_if(drawn.begin(), drawn.end(), std::back_inserter(marks),
                     [](const Drawn &d) { return d.rs->goreData; });
        return marks;
    }
    static const CRenderableSurface *Body(const std::vector<Drawn> &drawn) {
        for (const Drawn &d : drawn)
            if (!d.rs->goreData)
                return d.rs;
        return nullptr;
    }
    // A mark from clock time 1000: it grows from half size over 1000 ms, lives 1000 ms and fades over the last 400.
    void Mark(int shader = 0) {
        SetClock(1000);
        SSkinGoreData_s g = Shot(0, 8, 4);
        g.growTime = 1000;
        g.growStartScale = 0.5f;
        g.lifetime = 1000;
        g.fadeTime = 400;
        g.markShader = shader;
        re->K2API_AddSkinGore(list, g);
    }
};

TEST_F(K2GoreSceneTest, AMarkIsDrawnBehindItsSurfaceGrowsFadesAndIsDeletedOnceItExpires) {
    Load(2);
    Mark();
    ASSERT_NE(SetOf(0), nullptr);
    const int record = SetOf(0)->surfaces.begin()->second.recordId;
    ASSERT_NE(Block(record, 0), nullptr);
    // growth rate (1 - 0.5) / 1000; the scale is 1 / (elapsed x rate + 0.5), the fade (2000 - now) / 400 in the
    // last 400 ms, the impact elapsed / 500 in the first 500.
    struct {
        int now;
        float scale, fade, impact;
    } frames[] = {
        {1250, 1 / 0.625f, 1, 0.5f},
        {1800, 1 / 0.9f, 0.5f, 1},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(f.now);
        SetClock(f.now);
        const auto drawn = Render(Entity());
        const auto marks = Marks(drawn);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].shader, "gfx/damage/burnmark1") << "the default mark shader";
        const CRenderableSurface *body = Body(drawn);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->goreChain, marks[0].rs) << "skinning the surface moves its mark";
        EXPECT_EQ(marks[0].rs->goreChain, nullptr);
        EXPECT_EQ(marks[0].rs->goreData, Block(record, 0));
        EXPECT_EQ(marks[0].rs->boneCache, body->boneCache);
        EXPECT_EQ(marks[0].rs->surfaceData, body->surfaceData);
        EXPECT_FLOAT_EQ(marks[0].rs->scale, f.scale);
        EXPECT_FLOAT_EQ(marks[0].rs->fade, f.fade);
        EXPECT_FLOAT_EQ(marks[0].rs->impactTime, f.impact);
    }
    SetClock(2000);
    auto drawn = Render(Entity());
    EXPECT_TRUE(Marks(drawn).empty()) << "expired at its delete time";
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rs->goreChain, nullptr);
    EXPECT_EQ(FindGoreRecord(record), nullptr) << "its record is deleted with it";
    EXPECT_EQ(K2_GoreRecordCount(), 0u);
    ASSERT_NE(SetOf(0), nullptr);
    EXPECT_TRUE(SetOf(0)->surfaces.empty());
    SetClock(2100);
    EXPECT_EQ(Render(Entity()).size(), 1u) << "and nothing is left to delete again";
}

// Marks released after the scene was queued and before the back end ran: the
// queued mark names a freed block and must draw nothing.
TEST_F(K2GoreSceneTest, AMarkQueuedAndThenReleasedDrawsNothing) {
    Load(2);
    Mark();
    SetClock(1250);
    const auto drawn = Render(Entity());
    ASSERT_EQ(Marks(drawn).size(), 1u);
    auto *mark = const_cast<CRenderableSurface *>(Marks(drawn)[0].rs);
    re->K2API_ClearSkinGore(list);
    EXPECT_EQ(mark->goreData, nullptr);
    tess.numVertexes = tess.numIndexes = 0;
    RB_SurfaceKrael(mark);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
}

TEST_F(K2GoreSceneTest, MarksTakeTheirOwnShaderTheirLodAndLoseEvictedRecords) {
    Load(3);
    const qhandle_t own = re->RegisterShader("k2test/mark");
    ASSERT_GT(own, 0);
    Mark(own);
    Mark();
    ASSERT_NE(SetOf(0), nullptr);
    ASSERT_EQ(SetOf(0)->surfaces.size(), 2u);
    const int first = SetOf(0)->surfaces.begin()->second.recordId;
    SetClock(1100);
    auto marks = Marks(Render(Entity()));
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks[0].rs->goreChain == marks[1].rs || marks[1].rs->goreChain == marks[0].rs)
        << "both on the surface's chain";
    std::vector<std::string> shaders = {marks[0].shader, marks[1].shader};
    std::sort(shaders.begin(), shaders.end());
    EXPECT_EQ(shaders, (std::vector<std::string>{"gfx/damage/burnmark1", "k2test/mark"}));

    // Drawn at LOD 1 the marks are kept but not drawn where they have no piece; LOD 1 has one in a 3-level mesh.
    list[0].lodBias = 1;
    EXPECT_EQ(Marks(Render(Entity())).size(), 2u);
    ASSERT_NE(Block(first, 1), nullptr);
    for (int id : {first, first + 256})
        if (CGoreRecord *r = FindGoreRecord(id)) {
            ri.Free(r->blocks[1]);
            r->blocks[1] = nullptr;
        }
    EXPECT_TRUE(Marks(Render(Entity())).empty());
    EXPECT_EQ(SetOf(0)->surfaces.size(), 2u);
    list[0].lodBias = 0;

    DeleteGoreRecord(first);  // as the eviction of the oldest request does
    marks = Marks(Render(Entity()));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].shader, "gfx/damage/burnmark1");
    EXPECT_EQ(SetOf(0)->surfaces.size(), 1u) << "the mark of the evicted record is dropped";

    // The viewer's own body draws no marks.
    refEntity_t ownBody = Entity();
    ownBody.renderfx = RF_THIRD_PERSON;
    EXPECT_TRUE(Render(ownBody).empty());
}

TEST_F(K2GoreSceneTest, TheDefaultMarkShaderIsFoundAgainAfterARendererRestart) {
    Load(2);
    Mark();
    SetClock(1100);
    ASSERT_EQ(Marks(Render(Entity())).size(), 1u);
    // A new registration whose shaders are numbered otherwise: a few registered before any skeletal drawing.
    TearDown();
    SetUp();
    for (const char *name : {"k2test/mark", "k2test/other", "k2test/third"}) {
        K2SetFile(std::string(name) + ".tga", OnePixelTga());
        ASSERT_GT(re->RegisterShader(name), 0);
    }
    list = CKrael2Info_v{};
    Load(2);
    Mark();
    SetClock(1100);
    const auto marks = Marks(Render(Entity()));
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].shader, "gfx/damage/burnmark1");
}

}  // namespace
