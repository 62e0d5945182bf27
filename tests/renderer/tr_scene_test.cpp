// Covers scene building: the entity, light and polygon lists and their limits,
// the polygons' fogs, and what rendering a scene copies, clamps and refuses.
// Fixture: registration on the recording GL; entities filled with marker values,
// polygons of counted vertices, and a world record with three fog boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_queue.h"

using SceneTest = RendererTest;

namespace {

// A full-window view at the origin looking down +x, without a world.
refdef_t NoWorldView(int time = 0) {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = 90;
    // Matches the 90 degree width on a 640 x 480 window: 2 x atan(480 / 640) is 73.74 degrees.
    fd.fov_y = 73.74f;
    fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
    fd.time = time;
    // Without this flag RenderScene drops when no world is loaded, so a test that wants a world
    // view has to clear rdflags itself.
    fd.rdflags = RDF_NOWORLDMODEL;
    return fd;
}

// Adds a polygon of `count` vertices spread along x from `x0`.
void AddPoly(rendererExports_t *re, qhandle_t shader, int count, float x0 = 0, float y0 = 0, float z0 = 0) {
    // A zero or negative count still gets one element, so data() points at a real vertex and the
    // vector is not asked for a negative size.
    std::vector<polyVert_t> verts(count > 0 ? count : 1);
    for (int i = 0; i < count; i++) {
        verts[i].xyz[0] = x0 + i;
        // Every other vertex is raised by one: three points give (0,0), (1,1), (2,0), a real
        // triangle and not a line.
        verts[i].xyz[1] = y0 + (i & 1);
        verts[i].xyz[2] = z0;
    }
    // The count goes through unchanged, so bad counts reach the renderer. The vertices die when
    // this helper returns; a test can read them later only from the frame's own pool.
    re->AddPolyToScene(shader, count, verts.data());
}

// One text serves three refusals: a full polygon list, a full vertex pool, and a polygon of fewer
// than three points.
const char *const kPolyWarning = "^3WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n";

}  // namespace

TEST_F(SceneTest, EntityKindsOutsideTheTableDrop) {
    Register();
    refEntity_t ent{};
    // The cases sit on both sides of each end of the table: -1 and 0, 11 and 12.
    struct Case {
        int reType;
        std::string drop;
    } cases[] = {{-1, "RE_AddRefEntityToScene: bad reType -1"},
                 {12, "RE_AddRefEntityToScene: bad reType 12"},
                 {11, ""},
                 {0, ""}};
    for (const Case &c : cases) {
        ent.reType = c.reType;
        EXPECT_EQ(CatchDrop([&] { re->AddRefEntityToScene(&ent); }), c.drop) << c.reType;
    }
    // The refused kinds took no slot, so 11, the third case, is at index 0.
    EXPECT_EQ(backEndData->entities[0].e.reType, 11);
    EXPECT_EQ(backEndData->entities[1].e.reType, 0);
}

TEST_F(SceneTest, EntityIsCopiedWholeAndAFullListDropsSilently) {
    Register();
    refEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.modelScale[2] = 1.5f;
    // Only a marker address: the test compares the pointer and does not follow it.
    ent.krael2 = reinterpret_cast<CKrael2Info_v *>(&ent);
    ent.shaderRGBA[3] = 200;
    // Set beforehand, so that the zero found below proves the add resets it in a reused slot.
    backEndData->entities[0].lightingCalculated = 1;
    // The list holds 2047, so frames 2047 to 2051 are refused and the last slot keeps frame 2046.
    for (int i = 0; i < MAX_REFENTITIES + 5; i++) {
        ent.frame = i;
        re->AddRefEntityToScene(&ent);
    }
    // The loop goes on changing ent.frame after slot 0 is filled, so the byte compare has to stop
    // before that field.
    EXPECT_EQ(memcmp(&backEndData->entities[0].e, &ent, offsetof(refEntity_t, frame)), 0);
    EXPECT_EQ(backEndData->entities[0].e.krael2, ent.krael2);
    EXPECT_EQ(backEndData->entities[0].e.modelScale[2], 1.5f);
    EXPECT_EQ(backEndData->entities[0].lightingCalculated, 0);
    EXPECT_EQ(backEndData->entities[MAX_REFENTITIES - 1].e.frame, MAX_REFENTITIES - 1);
    // This test adds no polygon, so the first one must still be all zero bytes.
    const srfPoly_t zero{};
    EXPECT_EQ(memcmp(&backEndData->polys[0], &zero, sizeof(zero)), 0) << "nothing written past the list";
}

TEST_F(SceneTest, LightsNeedIntensityAndRoom) {
    Register();
    const vec3_t origin = {1, 2, 3};
    re->AddLightToScene(origin, 0, 1, 1, 1);
    re->AddLightToScene(origin, -5, 1, 1, 1);
    EXPECT_EQ(backEndData->dlights[0].radius, 0) << "no intensity, no light";
    for (int i = 0; i < MAX_DLIGHTS + 3; i++)
        re->AddLightToScene(origin, 100.0f + i, 0.5f, 0.25f, 1);
    // The refused lights used no slot, and the three beyond the limit did not wrap round to
    // overwrite this one.
    EXPECT_EQ(backEndData->dlights[0].radius, 100);
    EXPECT_EQ(backEndData->dlights[0].color[1], 0.25f);
    EXPECT_EQ(backEndData->dlights[MAX_DLIGHTS - 1].radius, 100.0f + MAX_DLIGHTS - 1);
}

TEST_F(SceneTest, NothingIsAddedWhileNotRegistered) {
    Register();
    re->Shutdown(0, 0);
    refEntity_t ent{};
    // A registered renderer would drop on this kind, so an empty message shows that registration
    // is tested before the kind.
    ent.reType = 99;
    EXPECT_EQ(CatchDrop([&] { re->AddRefEntityToScene(&ent); }), "") << "not even checked";
}

TEST_F(SceneTest, TheFrameHoldsAtMost2047EntitiesAcrossItsScenes) {
    Register();
    refEntity_t ent{};
    ent.reType = RT_PORTALSURFACE;  // adds no surface
    for (int i = 0; i < MAX_REFENTITIES + 1; i++)
        re->AddRefEntityToScene(&ent);
    refdef_t fd = NoWorldView();
    re->RenderScene(&fd);
    EXPECT_EQ(tr.refdef.num_entities, MAX_REFENTITIES) << "the 2048th is dropped";
    // ClearScene starts a new scene behind the entities already added and gives no slots back.
    // With 2047 taken, nothing is left for the next scene.
    re->ClearScene();
    re->AddRefEntityToScene(&ent);
    re->RenderScene(&fd);
    EXPECT_EQ(tr.refdef.num_entities, 0) << "a second scene of the frame finds the list full";
}

TEST_F(SceneTest, PolygonVertexPoolKeepsOneSpare) {
    Register();
    const qhandle_t shader = re->RegisterShader("*white");
    // The third polygon adds 5 vertices. 4093 + 4093 + 5 = 8191 is accepted; 4093 + 4094 + 5 =
    // 8192 is refused.
    struct Case {
        int first, second;  // vertices already in the frame, in two polygons
        bool accepted;
    } cases[] = {{4093, 4093, true}, {4093, 4094, false}};
    for (const Case &c : cases) {
        // Empties the frame's lists; otherwise the second case would start with the first case's
        // 8191 vertices still in use.
        R_InitNextFrame();
        AddPoly(re, shader, c.first);
        AddPoly(re, shader, c.second);
        // Starts after the two filling polygons, so the text belongs to the third alone.
        PrintCapture capture;
        AddPoly(re, shader, 5, 100);
        const refdef_t fd = NoWorldView();
        re->RenderScene(&fd);
        EXPECT_EQ(tr.refdef.numPolys, c.accepted ? 3 : 2) << c.first + c.second << " in use";
        EXPECT_EQ(capture.Text(), c.accepted ? "" : kPolyWarning);
        if (c.accepted) {
            EXPECT_EQ(tr.refdef.polys[2].numVerts, 5);
            // Vertices lie end to end in the pool, so the third polygon starts at 4093 + 4093 =
            // 8186.
            EXPECT_EQ(tr.refdef.polys[2].verts, &backEndData->polyVerts[8186]);
            EXPECT_EQ(tr.refdef.polys[2].verts[4].xyz[0], 104);
        }
    }
}

TEST_F(SceneTest, PolygonsNeedAShaderAndThreePoints) {
    Register();
    const qhandle_t shader = re->RegisterShader("*white");
    // A missing shader is refused silently, a short count with the warning. Negative counts matter
    // because they would slip under a test of the upper limits alone.
    struct Case {
        qhandle_t shader;
        int count;
        const char *printed;
    } cases[] = {{0, 3, ""},
                 {shader, 2, kPolyWarning},
                 {shader, 0, kPolyWarning},
                 {shader, -1, kPolyWarning},
                 {shader, -100000, kPolyWarning},
                 {shader, 3, ""}};
    for (const Case &c : cases) {
        PrintCapture capture;
        AddPoly(re, c.shader, c.count);
        EXPECT_EQ(capture.Text(), c.printed) << c.count;
    }
    const refdef_t fd = NoWorldView();
    re->RenderScene(&fd);
    EXPECT_EQ(tr.refdef.numPolys, 1) << "only the last";
}

TEST_F(SceneTest, The2049thPolygonIsRefused) {
    Register();
    const qhandle_t shader = re->RegisterShader("*white");
    // 2048 triangles use 6144 vertices, well below the pool's limit, so it is the polygon list
    // that fills first.
    for (int i = 0; i < MAX_POLYS; i++)
        AddPoly(re, shader, 3);
    PrintCapture capture;
    AddPoly(re, shader, 3);
    EXPECT_EQ(capture.Text(), kPolyWarning);
}

TEST_F(SceneTest, SkyBoxPortalSceneLeavesTheMainClock) {
    Register();
    refdef_t main1 = NoWorldView(50000);
    re->RenderScene(&main1);
    refdef_t sky = NoWorldView(50400);
    sky.rdflags |= RDF_SKYBOXPORTAL;
    re->RenderScene(&sky);
    // 50400 - 50000: the sky scene reads the main clock but must not move it. Had it done so, the
    // next main scene would measure 200 and not 600.
    EXPECT_EQ(tr.refdef.frametime, 400);
    EXPECT_EQ(skyboxportal, 1);
    refdef_t main2 = NoWorldView(50600);
    main2.rdflags |= RDF_DRAWSKYBOX;
    re->RenderScene(&main2);
    EXPECT_EQ(tr.refdef.frametime, 600) << "measured from the previous main scene";
    EXPECT_EQ(drawskyboxportal, 1);
    EXPECT_EQ(skyboxportal, 1) << "stays for the frame";
}

TEST_F(SceneTest, WorldViewWithoutAWorldDrops) {
    Register();
    refdef_t fd = NoWorldView();
    fd.rdflags = 0;
    EXPECT_EQ(CatchDrop([&] { re->RenderScene(&fd); }), "R_RenderScene: NULL worldmodel");
    // The same view passes once the flag is back, which also shows that the drop left the renderer
    // usable.
    fd.rdflags = RDF_NOWORLDMODEL;
    EXPECT_EQ(CatchDrop([&] { re->RenderScene(&fd); }), "");
}

TEST_F(SceneTest, RenderSceneCopiesTheViewAndFlipsTheViewport) {
    Register();
    refdef_t fd = NoWorldView(1234);
    fd.x = 10;
    fd.y = 20;
    fd.width = 300;
    fd.height = 200;
    fd.vieworg[0] = 5;
    re->RenderScene(&fd);
    EXPECT_EQ(tr.viewParms.viewportX, 10);
    // The view's lower edge is 20 + 200 = 220 rows from the top, which puts it 260 rows above the
    // window's bottom.
    EXPECT_EQ(tr.viewParms.viewportY, 480 - 220) << "GL counts from the bottom";
    EXPECT_EQ(tr.viewParms.viewportWidth, 300);
    EXPECT_EQ(tr.viewParms.pvsOrigin[0], 5);
    EXPECT_FLOAT_EQ(tr.refdef.floatTime, 1.234f);
    EXPECT_EQ(tr.refdef.areamaskModified, 0) << "no world: the mask is not looked at";
    // One draw-surfaces command for the view, then the world effects.
    EXPECT_EQ(TrQueuedCommandIds(), (std::vector<int>{RC_DRAW_SURFS, RC_WORLD_EFFECTS}));
}

TEST_F(SceneTest, FieldsOfViewAreClampedToOneTo179) {
    Register();
    // NAN compares false with both limits, so a plain "less than 1" test would let it through; it
    // has to end as 1 like the other values that are too small.
    struct Case {
        float given, kept;
    } cases[] = {{180, 179}, {400, 179}, {179, 179}, {0.5f, 1}, {-90, 1}, {NAN, 1}, {60, 60}};
    for (const Case &c : cases) {
        refdef_t fd = NoWorldView();
        fd.fov_x = fd.fov_y = c.given;
        re->RenderScene(&fd);
        EXPECT_EQ(tr.refdef.fov_x, c.kept) << c.given;
        EXPECT_EQ(tr.viewParms.fovY, c.kept) << c.given;
        // The projection divides by the tangent of half the angle: an angle of 0 would make the
        // scale infinite, and a negative one would turn the picture over.
        EXPECT_TRUE(std::isfinite(tr.viewParms.projectionMatrix[0])) << c.given;
        EXPECT_GT(tr.viewParms.projectionMatrix[5], 0) << c.given;
    }
}

TEST_F(SceneTest, NothingRendersWhileNotRegisteredOrWithNoRefresh) {
    Register();
    Cvar_Set("r_norefresh", "1");
    refdef_t fd = NoWorldView();
    re->RenderScene(&fd);
    // Restored before the second half; left on, it could suppress the drop there and hide a
    // missing registration test.
    Cvar_Set("r_norefresh", "0");
    EXPECT_TRUE(TrQueuedCommandIds().empty());
    re->Shutdown(0, 0);
    fd.rdflags = 0;
    EXPECT_EQ(CatchDrop([&] { re->RenderScene(&fd); }), "") << "not even checked";
}

// A world record with fogs only: entry 0 is no fog, 1 and 2 share a colour,
// 3 has another; 1 and 3 overlap.
class SceneFogTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        memset(&world, 0, sizeof(world));
        memset(fogs, 0, sizeof(fogs));
        // The count includes the empty entry 0, so the fogs in use are 1 to 3.
        world.numfogs = 4;
        world.fogs = fogs;
        SetFog(1, {0, 0, 0}, {100, 100, 100}, 0.5f);
        SetFog(2, {200, 0, 0}, {300, 100, 100}, 0.5f);
        // Shares x 50 to 100 with fog 1; the different red keeps the two from looking alike.
        SetFog(3, {50, 0, 0}, {150, 100, 100}, 0.9f);
        tr.world = &world;
        Cvar_Set("r_drawworld", "0");  // the record has fogs only
        shader = re->RegisterShader("*white");
    }
    void TearDown() override {
        // tr is global and world is a member of this fixture, so the pointer must go before the
        // fixture does.
        tr.world = nullptr;
        Cvar_Set("r_drawworld", "1");
        RendererTest::TearDown();
    }
    void SetFog(int i, std::initializer_list<float> mins, std::initializer_list<float> maxs, float red) {
        // Each list must hold exactly three values, since the copy writes as many as it is given.
        std::copy(mins.begin(), mins.end(), fogs[i].bounds[0]);
        std::copy(maxs.begin(), maxs.end(), fogs[i].bounds[1]);
        fogs[i].parms.color[0] = red;
    }
    // Puts the view's fog straight into tr.refdef, adds one triangle and reads back the fog it was
    // given. The y and z values, 10 to 20, lie inside all three boxes, so x alone decides.
    int FogOfPoly(float x0, float x1, int viewFog) {
        tr.refdef.fogIndex = viewFog;
        polyVert_t verts[3]{};
        verts[0].xyz[0] = x0;
        verts[1].xyz[0] = x1;
        verts[2].xyz[0] = x1;
        verts[0].xyz[1] = verts[1].xyz[1] = verts[2].xyz[1] = 10;
        verts[0].xyz[2] = verts[1].xyz[2] = 10;
        verts[2].xyz[2] = 20;
        re->AddPolyToScene(shader, 3, verts);
        // count follows the renderer's own polygon index. That holds only while every add is
        // accepted and the test neither adds polygons another way nor starts a new frame.
        return backEndData->polys[count++].fogIndex;
    }

    world_t world;
    fog_t fogs[5];
    qhandle_t shader = 0;
    int count = 0;
};

TEST_F(SceneFogTest, PolygonTakesTheFogThatHoldsItOrLooksLikeTheViewsFog) {
    // In x the fogs span 0 to 100, 200 to 300 and 50 to 150. A corner at 90 is therefore in fogs 1
    // and 3, at 140 in 3 only, at 160 in none and at 250 in 2.
    struct Case {
        float x0, x1;
        int viewFog, fog;
    } cases[] = {
        {10, 20, 0, 1},    // wholly inside fog 1
        {110, 140, 0, 3},  // wholly inside fog 3
        {60, 90, 0, 1},    // inside both 1 and 3: the first wins
        {90, 160, 0, 1},   // one corner in 1 and 3, the other in neither: the first partial fog
        {90, 160, 3, 3},   // ... unless a later one is the view's fog
        {140, 250, 0, 2},  // corners in 3 and in 2: fog 2 comes first
        {90, 250, 2, 1},   // corners in 1 and 2; 1 has the view fog's colour
        {90, 250, 3, 3},   // ... and with 3 as the view's fog, 3 holds the near corner too
        {400, 500, 0, 0},  // in no fog
        {-50, -10, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FogOfPoly(c.x0, c.x1, c.viewFog), c.fog) << c.x0 << ".." << c.x1 << " view fog " << c.viewFog;
}

TEST_F(SceneFogTest, AWorldWithOnlyTheEmptyFogGivesNone) {
    // The boxes stay in the array and this polygon lies inside fog 1, so the count alone must keep
    // them from being searched.
    world.numfogs = 1;
    EXPECT_EQ(FogOfPoly(10, 20, 0), 0);
}

TEST_F(SceneFogTest, AreaMaskChangesAreNoticed) {
    refdef_t fd = NoWorldView();
    // Makes this a world view, the kind for which the area mask is compared.
    fd.rdflags = 0;
    re->RenderScene(&fd);
    re->RenderScene(&fd);
    EXPECT_EQ(tr.refdef.areamaskModified, 0) << "same mask twice";
    // One bit in a late byte, which a compare that stops early would miss.
    fd.areamask[31] = 0x80;
    re->RenderScene(&fd);
    EXPECT_EQ(tr.refdef.areamaskModified, 1);
    EXPECT_EQ(tr.refdef.areamask[31], 0x80);
}
