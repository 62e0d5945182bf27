// Vertex-animated model surfaces: frame checks and flags, the projected size,
// interpolation of positions and normals into the batch, the batch limits,
// shaders, shadows, LODs and culls through a scene, and (Device) the demo
// model's pixels drawn between its two frames, alone and through a scene.
// Fixture: five.md3 and verts1000.md3 of tests/renderer/models.py and the demo's marker.md3.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_models.h"
#include "tests/renderer/support/tr_queue.h"

namespace {

class MeshTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        TrMemSetFile("models/five.md3", TrModelFile("five"));
        TrMemSetFile("models/v1000.md3", TrModelFile("verts1000"));
        Register();
        model = re->RegisterModel("models/five.md3");
        ASSERT_GT(model, 0);
        tr.currentModel = tr.models[model];
        memset(&ent, 0, sizeof(ent));
        ent.e.hModel = model;
        ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
        backEnd.currentEntity = &ent;
        RB_BeginSurface(tr.defaultShader, 0);
    }
    void TearDown() override {
        tess.numVertexes = tess.numIndexes = 0;
        backEnd.currentEntity = nullptr;
        RendererTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
    }
    md3Surface_t *Body() { return MD3_FirstSurface(tr.models[model]->lodData[0]); }

    qhandle_t model = 0;
    trRefEntity_t ent{};
};

// five.md3's body: vertex 0 at (f, 0, 0) in frame f, vertex 2 at (0, 10, f).
TEST_F(MeshTest, FramesOutsideTheModelWarnOrFollowTheFlags) {
    struct {
        int frame, oldframe, renderfx;
        int drawn;  // the frame RB_SurfaceMesh then draws
        bool warns;
    } cases[] = {
        {7, 0, 0, 0, true},  {7, 7, RF_CAP_FRAMES, 4, false},  {7, 7, RF_WRAP_FRAMES, 2, false}, {-1, 3, 0, 0, true},
        {3, 3, 0, 3, false}, {2, 9, RF_WRAP_FRAMES, 2, false},
    };
    for (const auto &c : cases) {
        ent.e.frame = c.frame;
        ent.e.oldframe = c.oldframe;
        ent.e.renderfx = c.renderfx;
        PrintCapture capture;
        R_AddMD3Surfaces(&ent);
        char warning[128];
        snprintf(warning, sizeof(warning), "R_AddMD3Surfaces: no such frame %d to %d for 'models/five.md3'\n",
                 c.oldframe, c.frame);
        EXPECT_EQ(capture.Text().find(warning) != std::string::npos, c.warns) << c.frame << " " << capture.Text();
        EXPECT_EQ(ent.e.frame, c.drawn) << c.frame;
        ent.e.oldframe = ent.e.frame;
        tess.numVertexes = tess.numIndexes = 0;
        RB_SurfaceMesh(Body());
        EXPECT_FLOAT_EQ(tess.xyz[0][0], static_cast<float>(c.drawn)) << c.frame;
        EXPECT_FLOAT_EQ(tess.xyz[2][2], static_cast<float>(c.drawn)) << c.frame;
    }
}

// LOD 1 here is a one-frame file: frame 3 is valid for LOD 0 only.
TEST_F(MeshTest, FramesAreCheckedAgainstTheLodDrawn) {
    TrMemSetFile("models/mixed.md3", TrModelFile("five"));
    TrMemSetFile("models/mixed_1.md3", TrModelFile("names"));
    const qhandle_t h = re->RegisterModel("models/mixed.md3");
    ASSERT_GT(h, 0);
    ASSERT_EQ(tr.models[h]->numLods, 2);
    tr.currentModel = tr.models[h];
    ent.e.hModel = h;
    ent.e.frame = ent.e.oldframe = 3;
    Cvar_Set("r_lodbias", "1");
    PrintCapture capture;
    R_AddMD3Surfaces(&ent);
    Cvar_Set("r_lodbias", "0");
    EXPECT_NE(capture.Text().find("R_AddMD3Surfaces: no such frame 3 to 3 for 'models/mixed.md3'\n"),
              std::string::npos);
    EXPECT_EQ(ent.e.frame, 0);
    EXPECT_EQ(ent.e.oldframe, 0);

    // The handler itself never reads a surface past its frames.
    ent.e.frame = ent.e.oldframe = 3;
    tess.numVertexes = tess.numIndexes = 0;
    RB_SurfaceMesh(MD3_FirstSurface(tr.models[h]->lodData[1]));
    EXPECT_FLOAT_EQ(tess.xyz[0][0], -8);
}

TEST_F(MeshTest, TwoFramesAreBlendedByTheBackLerp) {
    ent.e.frame = 3;
    ent.e.oldframe = 1;
    ent.e.backlerp = 0.25f;
    tess.numVertexes = 5;  // the surface goes behind what the batch holds
    RB_SurfaceMesh(Body());
    EXPECT_EQ(tess.numVertexes, 8);
    EXPECT_EQ(tess.numIndexes, 3);
    EXPECT_FLOAT_EQ(tess.xyz[5][0], 3 * 0.75f + 1 * 0.25f);
    EXPECT_FLOAT_EQ(tess.xyz[6][0], 13 * 0.75f + 11 * 0.25f);
    EXPECT_FLOAT_EQ(tess.xyz[7][2], 2.5f);
    EXPECT_EQ(tess.indexes[0], 5u);
    EXPECT_EQ(tess.indexes[1], 6u);
    EXPECT_EQ(tess.indexes[2], 7u);
    EXPECT_FLOAT_EQ(tess.texCoords[6][0][0], 1);
    EXPECT_FLOAT_EQ(tess.texCoords[7][0][1], 1);
    // The tool stores (0, 0, 1) for these normals: latitude 0, longitude 0.
    EXPECT_NEAR(tess.normal[5][2], 1, 1e-6);
    EXPECT_NEAR(VectorLength(tess.normal[6]), 1, 1e-5);

    // Frame equal to the old frame: no blending whatever the fraction says.
    ent.e.oldframe = 3;
    ent.e.backlerp = 0.9f;
    tess.numVertexes = tess.numIndexes = 0;
    RB_SurfaceMesh(Body());
    EXPECT_FLOAT_EQ(tess.xyz[0][0], 3);
}

// The marker's ring normals point along x and y: longitude 64 (a quarter
// turn) and latitude 0, 64, 128, 192. The sine table's entries are a little
// off the exact values (its step is 2 pi / 1023).
TEST_F(MeshTest, PackedNormalsDecodeThroughTheSineTable) {
    TrMemSetFile("models/marker.md3", TrModelFile("marker"));
    const qhandle_t h = re->RegisterModel("models/marker.md3");
    ASSERT_GT(h, 0);
    tess.numVertexes = tess.numIndexes = 0;
    RB_SurfaceMesh(MD3_FirstSurface(tr.models[h]->lodData[0]));
    const float expected[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (int v = 0; v < 6; v++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(tess.normal[v][k], expected[v][k], 4e-3) << v << " " << k;  // the table's step
}

TEST_F(MeshTest, ASurfaceTooBigForTheBatchIsADropError) {
    const qhandle_t h = re->RegisterModel("models/v1000.md3");
    ASSERT_GT(h, 0);
    tess.numVertexes = tess.numIndexes = 0;
    EXPECT_EQ(CatchDrop([&] { RB_SurfaceMesh(MD3_FirstSurface(tr.models[h]->lodData[0])); }),
              "RB_CheckOverflow: verts > MAX (1000 > 1000)");
}

// A 90-degree view: the projection's y scale is 1, so a sphere of radius r at
// distance d projects to r / d.
TEST_F(MeshTest, ProjectedRadiusOfASphere) {
    memset(&tr.viewParms, 0, sizeof(tr.viewParms));
    tr.viewParms.ori.axis[0][0] = 1;
    float *m = tr.viewParms.projectionMatrix;
    m[0] = m[5] = 1;
    m[10] = m[14] = -1;
    m[11] = -1;
    const vec3_t ahead = {100, 0, 0}, behind = {-100, 0, 0};
    EXPECT_FLOAT_EQ(ProjectRadius(10, ahead), 0.1f);
    EXPECT_FLOAT_EQ(ProjectRadius(-10, ahead), 0.1f);
    EXPECT_FLOAT_EQ(ProjectRadius(1000, ahead), 1);
    EXPECT_FLOAT_EQ(ProjectRadius(10, behind), 0);
}

// --- Draw surfaces through a scene ----------------------------------------------------------
// A view from the origin down +x without a world; five.md3 in front of it.
class MeshSceneTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        TrMemSetFile("shaders/base.shader", "models/t/red\n{\n{\nmap $whiteimage\n}\n}\n"
                                            "models/t/blue\n{\n{\nmap $whiteimage\n}\n}\n"
                                            "gfx/custom\n{\n{\nmap $whiteimage\n}\n}\n"
                                            "models/t/skin\n{\n{\nmap $whiteimage\n}\n}\n");
        TrMemSetFile("models/five.md3", TrModelFile("five"));
        TrMemSetFile("models/five_1.md3", TrModelFile("five"));
        TrMemSetFile("models/five_2.md3", TrModelFile("five"));
        TrMemSetFile("models/x/body.skin", "body,models/t/skin\n");
        Register();
        model = re->RegisterModel("models/five.md3");
        ASSERT_GT(model, 0);
        ASSERT_EQ(tr.models[model]->numLods, 3);
        Cvar_Set("r_lodscale", "10");
    }
    void TearDown() override {
        Cvar_Set("cg_shadows", "1");
        Cvar_Set("r_lodbias", "0");
        RendererTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
    }
    refEntity_t Entity(float distance = 100) {
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = model;
        ent.origin[0] = distance;
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        return ent;
    }
    struct Seen {
        int lod, surface;  // which LOD image and which of its surfaces
        std::string shader;
        bool operator==(const Seen &o) const { return lod == o.lod && surface == o.surface && shader == o.shader; }
    };
    // The draw surfaces of one scene holding the entity.
    std::vector<Seen> Render(const refEntity_t &ent) {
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
        std::vector<Seen> seen;
        const model_t *mod = tr.models[model];
        const drawSurfsCommand_t view = TrQueuedDrawSurfCommands().back();
        for (int i = 0; i < view.numDrawSurfs; i++) {
            const drawSurf_t &d = view.drawSurfs[i];
            int entityNum, fog, dlight;
            shader_t *shader;
            R_DecomposeSort(d.sort, &entityNum, &shader, &fog, &dlight);
            Seen s{-1, -1, shader->name};
            for (int lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
                md3Surface_t *surf = MD3_FirstSurface(mod->lodData[lod]);
                for (int k = 0; k < 2; k++, surf = MD3_NextSurface(surf))
                    if (d.surface == reinterpret_cast<surfaceType_t *>(surf))
                        s.lod = lod, s.surface = k;
            }
            seen.push_back(s);
        }
        return Sorted(seen);
    }
    // The list is sorted by shader: compare in surface order, then by shader name.
    static std::vector<Seen> Sorted(std::vector<Seen> seen) {
        std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) {
            return a.surface != b.surface ? a.surface < b.surface : a.shader < b.shader;
        });
        return seen;
    }
    qhandle_t model = 0;
};

TEST_F(MeshSceneTest, EachSurfaceTakesItsShaderFromTheEntityTheSkinOrTheFile) {
    const qhandle_t skin = re->RegisterSkin("models/x/body.skin");
    ASSERT_GT(skin, 0);
    struct {
        const char *what;
        int skinNum;
        qhandle_t customSkin, customShader;
        const char *body, *head;
    } cases[] = {
        {"the file's first shader", 0, 0, 0, "models/t/red", "<default>"},
        {"skin number 1", 1, 0, 0, "models/t/blue", "<default>"},
        {"skin number 3 wraps", 3, 0, 0, "models/t/blue", "<default>"},
        {"a negative skin number is 0", -5, 0, 0, "models/t/red", "<default>"},
        {"a custom skin names the body only", 0, skin, 0, "models/t/skin", "<default>"},
        {"a custom skin out of range", 0, 99, 0, "models/t/red", "<default>"},
        {"a custom shader", 1, skin, re->RegisterShader("gfx/custom"), "gfx/custom", "gfx/custom"},
    };
    for (const auto &c : cases) {
        refEntity_t ent = Entity();
        ent.skinNum = c.skinNum;
        ent.customSkin = c.customSkin;
        ent.customShader = c.customShader;
        EXPECT_EQ(Render(ent), (std::vector<Seen>{{0, 0, c.body}, {0, 1, c.head}})) << c.what;
    }
}

TEST_F(MeshSceneTest, ShadowSurfacesGoWithTheirSurface) {
    const std::string shadow = tr.shadowShader->name, projection = tr.projectionShadowShader->name;
    refEntity_t ent = Entity();
    ent.renderfx = RF_SHADOW_PLANE;
    Cvar_Set("cg_shadows", "2");
    EXPECT_EQ(Render(ent), Sorted({{0, 0, shadow}, {0, 0, "models/t/red"}, {0, 1, shadow}, {0, 1, "<default>"}}));
    ent.renderfx |= RF_NOSHADOW;
    EXPECT_EQ(Render(ent).size(), 2u);
    Cvar_Set("cg_shadows", "3");
    EXPECT_EQ(Render(ent),
              Sorted({{0, 0, projection}, {0, 0, "models/t/red"}, {0, 1, projection}, {0, 1, "<default>"}}));
    // The viewer's own model casts its shadow only.
    ent.renderfx = RF_SHADOW_PLANE | RF_THIRD_PERSON;
    EXPECT_EQ(Render(ent), Sorted({{0, 0, projection}, {0, 1, projection}}));
    ent.renderfx = RF_THIRD_PERSON;
    EXPECT_TRUE(Render(ent).empty());
}

// five.md3's frame 0 sphere has radius sqrt(10^2 + 10^2 + 20^2); the view's
// y scale is 1 / tan(73.74 / 2 degrees) = 4 / 3. With "r_lodscale" 10 and
// three LODs: LOD 0 within 490 units, LOD 1 to 980, LOD 2 beyond.
TEST_F(MeshSceneTest, TheLodFollowsTheProjectedSizeAndTheBias) {
    struct {
        float distance;
        const char *bias;
        int lod;
    } cases[] = {{100, "0", 0}, {700, "0", 1}, {1500, "0", 2}, {100, "1", 1}, {700, "5", 2}, {1500, "-3", 0}};
    for (const auto &c : cases) {
        Cvar_Set("r_lodbias", c.bias);
        const std::vector<Seen> seen = Render(Entity(c.distance));
        ASSERT_EQ(seen.size(), 2u) << c.distance;
        EXPECT_EQ(seen[0].lod, c.lod) << c.distance << " bias " << c.bias;
    }
}

TEST_F(MeshSceneTest, AModelBehindTheViewIsCulledBySphere) {
    tr.pc = {};
    EXPECT_TRUE(Render(Entity(-100)).empty());
    EXPECT_EQ(tr.pc.c_sphere_cull_md3_out, 1);
    EXPECT_EQ(Render(Entity(100)).size(), 2u);
    EXPECT_EQ(tr.pc.c_sphere_cull_md3_in, 1);
}

// --- Pixels -------------------------------------------------------------------------------
// The demo marker seen from the side through an orthographic view: world x
// runs right and world z up, 10 pixels to the unit, x -32..32 and z -8..40.
constexpr float PIXELS_PER_UNIT = 10;
constexpr float LEFT = -32, BOTTOM = -8;

struct Point2 {
    float x, y;  // pixels from the window's top-left
};

// The marker's triangles as the written file holds them, each corner
// blended between frame 0 and frame 1, in window pixels.
std::vector<std::array<Point2, 3>> PredictedTriangles(const std::string &file, float backlerp) {
    const int surf = TrGetInt(file, 100);
    const int numVerts = TrGetInt(file, surf + 80);
    const int numTriangles = TrGetInt(file, surf + 84);
    const int ofsTriangles = surf + TrGetInt(file, surf + 88);
    const int ofsXyz = surf + TrGetInt(file, surf + 100);
    auto corner = [&](int v) {
        float x[2], z[2];
        for (int f = 0; f < 2; f++) {
            const int at = ofsXyz + (f * numVerts + v) * 8;
            x[f] = TrGetShort(file, at) / 64.0f;
            z[f] = TrGetShort(file, at + 4) / 64.0f;
        }
        // frame 1 is the new frame, frame 0 the old one
        const float wx = x[1] * (1 - backlerp) + x[0] * backlerp;
        const float wz = z[1] * (1 - backlerp) + z[0] * backlerp;
        return Point2{(wx - LEFT) * PIXELS_PER_UNIT, 480 - (wz - BOTTOM) * PIXELS_PER_UNIT};
    };
    std::vector<std::array<Point2, 3>> out;
    for (int t = 0; t < numTriangles; t++) {
        std::array<Point2, 3> tri;
        for (int k = 0; k < 3; k++)
            tri[k] = corner(TrGetInt(file, ofsTriangles + (t * 3 + k) * 4));
        out.push_back(tri);
    }
    return out;
}

// Signed distance in pixels from the point to the triangle's edges: positive
// inside, negative outside, whatever the winding.
float InsideBy(const std::array<Point2, 3> &t, Point2 p) {
    float nearest = 1e9f;
    const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    if (std::fabs(area) < 1e-6f)
        return -1e9f;
    for (int k = 0; k < 3; k++) {
        const Point2 a = t[k], b = t[(k + 1) % 3];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float d = (ex * (p.y - a.y) - ey * (p.x - a.x)) / std::sqrt(ex * ex + ey * ey);
        nearest = std::fmin(nearest, area > 0 ? d : -d);
    }
    return nearest;
}

class MeshDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        TrMemSetFile("shaders/base.shader", "models/demo/marker\n{\ncull none\n{\nmap $whiteimage\n}\n}\n");
        TrMemSetFile("models/marker.md3", TrModelFile("marker"));
        RendererDeviceTest::SetUp();
    }
    void TearDown() override {
        backEnd.currentEntity = nullptr;
        RendererDeviceTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
    }
};

TEST_F(MeshDevice, TheMarkerBetweenItsFramesCoversThePredictedPixels) {
    const qhandle_t h = re->RegisterModel("models/marker.md3");
    ASSERT_GT(h, 0);
    md3Surface_t *surface = MD3_FirstSurface(tr.models[h]->lodData[0]);

    ygl.Viewport(0, 0, 640, 480);
    ygl.ClearColor(0, 0, 0, 1);
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ygl.MatrixMode(GL_PROJECTION);
    ygl.LoadIdentity();
    ygl.Ortho(LEFT, -LEFT, BOTTOM, BOTTOM + 48, -100, 100);
    // Eye x = world x, eye y = world z, eye z = -world y.
    const float modelView[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    ygl.MatrixMode(GL_MODELVIEW);
    ygl.LoadMatrixf(modelView);

    trRefEntity_t ent = {};
    ent.e.frame = 1;
    ent.e.oldframe = 0;
    ent.e.backlerp = 0.5f;
    backEnd.currentEntity = &ent;
    RB_BeginSurface(R_FindShader("models/demo/marker", lightmapsNone, stylesDefault, 1), 0);
    RB_SurfaceMesh(surface);
    RB_EndSurface();
    ygl.Finish();

    const auto triangles = PredictedTriangles(TrModelFile("marker"), 0.5f);
    int covered = 0, checked = 0;
    for (int y = 4; y < 480; y += 6) {
        for (int x = 4; x < 640; x += 6) {
            const Point2 centre = {x + 0.5f, y + 0.5f};
            float inside = -1e9f;
            for (const auto &t : triangles)
                inside = std::fmax(inside, InsideBy(t, centre));
            if (std::fabs(inside) < 1.5f)
                continue;  // too near an edge to call
            checked++;
            const bool lit = (ReadPixel(x, y) >> 24) > 128;
            EXPECT_EQ(lit, inside > 0) << "pixel " << x << ", " << y;
            covered += inside > 0;
        }
    }
    EXPECT_GT(covered, 100);
    EXPECT_GT(checked, 8000);
    // The blend shows: the middle of the bob's range is covered, the old
    // frame's lowest point and the new frame's highest are not.
    EXPECT_GT(ReadPixel(320, static_cast<int>(480 - (16 + 4 - BOTTOM) * PIXELS_PER_UNIT)) >> 24, 128u);
    EXPECT_LT(ReadPixel(320, static_cast<int>(480 - (1 - BOTTOM) * PIXELS_PER_UNIT)) >> 24, 128u);
    EXPECT_LT(ReadPixel(320, static_cast<int>(480 - (31 - BOTTOM) * PIXELS_PER_UNIT)) >> 24, 128u);
}

// The same marker drawn through a scene: the front end culls, lights and
// sorts it, the back end draws its surface with the entity's own matrix.
// The view looks down +x from the origin with 90 x 73.74 degrees, so a point
// (x, y, z) lands at (320 - 320 y / x, 240 - 320 z / x) from the top-left.
std::vector<std::array<Point2, 3>> PredictedPerspective(const std::string &file, float backlerp, const vec3_t at) {
    const int surf = TrGetInt(file, 100);
    const int numVerts = TrGetInt(file, surf + 80);
    const int numTriangles = TrGetInt(file, surf + 84);
    const int ofsTriangles = surf + TrGetInt(file, surf + 88);
    const int ofsXyz = surf + TrGetInt(file, surf + 100);
    auto corner = [&](int v) {
        float p[3];
        for (int k = 0; k < 3; k++) {
            const float oldValue = TrGetShort(file, ofsXyz + v * 8 + 2 * k) / 64.0f;
            const float newValue = TrGetShort(file, ofsXyz + (numVerts + v) * 8 + 2 * k) / 64.0f;
            p[k] = at[k] + newValue * (1 - backlerp) + oldValue * backlerp;
        }
        return Point2{320 - 320 * p[1] / p[0], 240 - 320 * p[2] / p[0]};
    };
    std::vector<std::array<Point2, 3>> out;
    for (int t = 0; t < numTriangles; t++) {
        std::array<Point2, 3> tri;
        for (int k = 0; k < 3; k++)
            tri[k] = corner(TrGetInt(file, ofsTriangles + (t * 3 + k) * 4));
        out.push_back(tri);
    }
    return out;
}

TEST_F(MeshDevice, TheMarkerInASceneCoversThePredictedPixels) {
    const qhandle_t h = re->RegisterModel("models/marker.md3");
    ASSERT_GT(h, 0);
    ygl.ClearColor(0, 0, 0, 1);
    ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const vec3_t at = {64, 0, -16};
    refEntity_t ent{};
    ent.reType = RT_MODEL;
    ent.hModel = h;
    VectorCopy(at, ent.origin);
    ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
    ent.frame = 1;
    ent.oldframe = 0;
    ent.backlerp = 0.5f;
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
    DrawQueued();

    const auto triangles = PredictedPerspective(TrModelFile("marker"), 0.5f, at);
    int covered = 0, checked = 0;
    for (int y = 2; y < 480; y += 4) {
        for (int x = 2; x < 640; x += 4) {
            const Point2 centre = {x + 0.5f, y + 0.5f};
            float inside = -1e9f;
            for (const auto &t : triangles)
                inside = std::fmax(inside, InsideBy(t, centre));
            if (std::fabs(inside) < 1.5f)
                continue;
            checked++;
            const bool lit = (ReadPixel(x, y) >> 24) > 128;
            EXPECT_EQ(lit, inside > 0) << "pixel " << x << ", " << y;
            covered += inside > 0;
        }
    }
    EXPECT_GT(covered, 200);
    EXPECT_GT(checked, 15000);
}

}  // namespace
