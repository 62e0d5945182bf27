// Covers the front end of a view: orientations and matrices, the frustum and
// projection against hand-computed values (and GL's own glFrustum on a real
// context), the cull tests and debug polygons, the draw-surface keys and sort,
// entity surfaces, fogs, and the extra view a mirror or portal opens.
// Fixture: registration on the recording GL (or SDL's offscreen window), views
// set up by hand or through scenes without a world, and scripted shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_queue.h"

namespace {

refdef_t NoWorldView(float fovX = 90, float fovY = 73.74f) {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = fovX;
    fd.fov_y = fovY;
    fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
    fd.rdflags = RDF_NOWORLDMODEL;
    return fd;
}

// An eye at `origin` with the given forward and left axes (up = forward x left).
void SetEye(const vec3_t origin, const vec3_t forward, const vec3_t left, float fovX = 90, float fovY = 90) {
    memset(&tr.viewParms, 0, sizeof(tr.viewParms));
    VectorCopy(origin, tr.viewParms.ori.origin);
    VectorCopy(forward, tr.viewParms.ori.axis[0]);
    VectorCopy(left, tr.viewParms.ori.axis[1]);
    CrossProduct(forward, left, tr.viewParms.ori.axis[2]);
    tr.viewParms.fovX = tr.refdef.fov_x = fovX;
    tr.viewParms.fovY = tr.refdef.fov_y = fovY;
    tr.viewParms.viewportWidth = 640;
    tr.viewParms.viewportHeight = 480;
    R_RotateForViewer();
    R_SetupFrustum();
}

// Where a point lands in GL's eye space under a model matrix.
std::vector<float> EyeOf(const vec3_t point, const float *modelMatrix) {
    vec4_t eye, clip;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    R_TransformModelToClip(point, modelMatrix, identity, eye, clip);
    return {eye[0], eye[1], eye[2], eye[3]};
}

void ExpectNearVec(const std::vector<float> &got, const std::vector<float> &want, float tolerance = 1e-4f) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "element " << i;
}

const vec3_t kOrigin = {0, 0, 0};
constexpr int CONTENTS_FOG_BIT = 0x8;
const vec3_t kX = {1, 0, 0};
const vec3_t kY = {0, 1, 0};

}  // namespace

using ViewTest = RendererTest;

TEST_F(ViewTest, ViewerMatrixTakesWorldPointsToGLEyeSpace) {
    Register();
    const vec3_t eye = {10, 20, 30};
    const vec3_t left = {-1, 0, 0};
    SetEye(eye, kY, left);  // looking down +y, left is -x, up is +z
    struct Case {
        vec3_t point;
        std::vector<float> eye;  // GL: x right, y up, looking down -z
    } cases[] = {
        {{10, 25, 30}, {0, 0, -5, 1}},  // 5 ahead
        {{7, 20, 30}, {-3, 0, 0, 1}},   // 3 to the left
        {{10, 20, 32}, {0, 2, 0, 1}},   // 2 up
        {{11, 24, 29}, {1, -1, -4, 1}},
    };
    for (const Case &c : cases)
        ExpectNearVec(EyeOf(c.point, tr.ori.modelMatrix), c.eye);
    EXPECT_EQ(memcmp(&tr.viewParms.world, &tr.ori, sizeof(tr.ori)), 0);
    EXPECT_EQ(tr.ori.viewOrigin[1], 20);
}

TEST_F(ViewTest, EntityOrientationPlacesModelPointsAndTheEye) {
    Register();
    SetEye(kOrigin, kX, kY);
    trRefEntity_t ent{};
    ent.e.reType = RT_MODEL;
    ent.e.origin[0] = 100;
    // Turned a quarter left: forward +y, left -x, up +z.
    ent.e.axis[0][1] = 1;
    ent.e.axis[1][0] = -1;
    ent.e.axis[2][2] = 1;
    orientationr_t ori;
    R_RotateForEntity(&ent, &tr.viewParms, &ori);
    const vec3_t local = {1, 0, 0};  // world (100, 1, 0): 100 ahead, 1 to the left
    ExpectNearVec(EyeOf(local, ori.modelMatrix), {-1, 0, -100, 1});
    ExpectNearVec({ori.viewOrigin[0], ori.viewOrigin[1], ori.viewOrigin[2]}, {0, 100, 0});
    EXPECT_EQ(tr.preTransEntMatrix[12], 100);
    EXPECT_EQ(tr.preTransEntMatrix[1], 1) << "forward axis in the first column";

    // Axes twice as long: the flag measures the eye in the model's own units.
    for (auto &axis : ent.e.axis)
        VectorScale(axis, 2, axis);
    R_RotateForEntity(&ent, &tr.viewParms, &ori);
    EXPECT_FLOAT_EQ(ori.viewOrigin[1], 200);
    ent.e.nonNormalizedAxes = 1;
    R_RotateForEntity(&ent, &tr.viewParms, &ori);
    EXPECT_FLOAT_EQ(ori.viewOrigin[1], 100) << "halved";

    ent.e.reType = RT_SPRITE;
    R_RotateForEntity(&ent, &tr.viewParms, &ori);
    EXPECT_EQ(memcmp(&ori, &tr.viewParms.world, sizeof(ori)), 0) << "not a model: the world's orientation";
}

TEST_F(ViewTest, NinetyByNinetyWithZNear4HasUnitScales) {
    Register();
    Cvar_Set("r_znear", "4");
    refdef_t fd = NoWorldView(90, 90);
    re->RenderScene(&fd);
    const float *m = tr.viewParms.projectionMatrix;
    EXPECT_FLOAT_EQ(m[0], 1);
    EXPECT_FLOAT_EQ(m[5], 1);
    EXPECT_EQ(tr.viewParms.zFar, 2048) << "no world";
    EXPECT_FLOAT_EQ(m[10], -(2048.0f + 4) / (2048 - 4));
    EXPECT_FLOAT_EQ(m[14], -2 * 2048.0f * 4 / (2048 - 4));
    EXPECT_EQ(m[11], -1);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
        EXPECT_EQ(m[i], 0) << "element " << i;
}

TEST_F(ViewTest, FarDistanceReachesTheFarthestVisibleCornerWithinLimits) {
    Register();
    struct Case {
        float distanceCull;
        vec3_t maxs;  // visible bounds from the eye's corner (0, 0, 0)
        int rdflags;
        float zFar;
    } cases[] = {
        {12000, {100, 100, 100}, 0, 2048},  // a small room
        {12000, {3000, 4000, 0}, 0, 5000},  // the 3-4-5 corner
        {12000, {50000, 0, 0}, 0, 20784},   // 1.732 x 12,000
        {0, {50000, 0, 0}, 0, 20784},       // no map has set one: the default
        {2000, {50000, 0, 0}, 0, 3464},     // the map's own
        {12000, {50000, 0, 0}, RDF_NOWORLDMODEL, 2048},
    };
    for (const Case &c : cases) {
        tr.distanceCull = c.distanceCull;
        SetEye(kOrigin, kX, kY);
        tr.refdef.rdflags = c.rdflags;
        VectorCopy(c.maxs, tr.viewParms.visBounds[1]);
        R_SetupProjection();
        EXPECT_NEAR(tr.viewParms.zFar, c.zFar, 0.01f) << c.maxs[0] << " cull " << c.distanceCull;
    }
}

TEST_F(ViewTest, FrustumPlanesFollowTheFieldsOfView) {
    Register();
    tr.distanceCull = 12000;
    const vec3_t eye = {0, 0, 100};
    SetEye(eye, kX, kY, 90, 60);
    const float h = sqrtf(0.5f);
    ExpectNearVec({tr.viewParms.frustum[0].normal[0], tr.viewParms.frustum[0].normal[1]}, {h, h});
    ExpectNearVec({tr.viewParms.frustum[1].normal[0], tr.viewParms.frustum[1].normal[1]}, {h, -h});
    ExpectNearVec({tr.viewParms.frustum[2].normal[0], tr.viewParms.frustum[2].normal[2]}, {0.5f, sqrtf(0.75f)});
    EXPECT_NEAR(tr.viewParms.frustum[3].dist, -sqrtf(0.75f) * 100, 1e-3f);
    ExpectNearVec({tr.viewParms.frustum[4].normal[0], tr.viewParms.frustum[4].dist}, {-1, -12240});
    for (const cplane_s &plane : tr.viewParms.frustum)
        EXPECT_EQ(plane.type, 3);
    EXPECT_EQ(tr.viewParms.frustum[1].signbits, 2) << "negative y";
}

TEST_F(ViewTest, SpheresIgnoreTheFarPlaneWhileBoxesDoNot) {
    Register();
    tr.distanceCull = 12000;  // the far plane 12,240 ahead
    SetEye(kOrigin, kX, kY);
    struct Case {
        vec3_t center;
        float radius;
        int sphere, box;  // the box is the sphere's cube
    } cases[] = {
        {{1000, 0, 0}, 10, CULL_IN, CULL_IN},    {{13000, 0, 0}, 10, CULL_IN, CULL_OUT},     // beyond the far plane
        {{12240, 0, 0}, 10, CULL_IN, CULL_CLIP}, {{100, 100, 0}, 10, CULL_CLIP, CULL_CLIP},  // on the left plane
        {{100, 120, 0}, 10, CULL_OUT, CULL_OUT}, {{-50, 0, 0}, 10, CULL_OUT, CULL_OUT},      // behind the eye
    };
    for (const Case &c : cases) {
        EXPECT_EQ(R_CullPointAndRadius(c.center, c.radius), c.sphere) << c.center[0] << "," << c.center[1];
        vec3_t bounds[2];
        for (int k = 0; k < 3; k++) {
            bounds[0][k] = c.center[k] - c.radius;
            bounds[1][k] = c.center[k] + c.radius;
        }
        EXPECT_EQ(R_CullLocalBox(bounds), c.box) << c.center[0] << "," << c.center[1];
    }
    Cvar_Set("r_nocull", "1");
    const vec3_t behind = {-50, 0, 0};
    const vec3_t box[2] = {{-60, -10, -10}, {-40, 10, 10}};
    EXPECT_EQ(R_CullPointAndRadius(behind, 10), CULL_CLIP);
    EXPECT_EQ(R_CullLocalBox(box), CULL_CLIP);
    Cvar_Set("r_nocull", "0");
}

TEST_F(ViewTest, LocalCullsGoThroughTheEntitysPlacement) {
    Register();
    tr.distanceCull = 12000;
    SetEye(kOrigin, kX, kY);
    // An entity 1000 behind the eye, turned round: its local +x points at the eye.
    tr.ori.origin[0] = -1000;
    tr.ori.axis[0][0] = -1;
    tr.ori.axis[1][1] = -1;
    const vec3_t ahead = {1500, 0, 0};  // world (-2500, 0, 0): behind the eye
    vec3_t world;
    R_LocalPointToWorld(ahead, world);
    EXPECT_EQ(world[0], -2500);
    const vec3_t back = {-1500, 0, 0};  // world (500, 0, 0): ahead of the eye
    EXPECT_EQ(R_CullLocalPointAndRadius(back, 10), CULL_IN);
    EXPECT_EQ(R_CullLocalPointAndRadius(ahead, 10), CULL_OUT);
    const vec3_t box[2] = {{-1510, -10, -10}, {-1490, 10, 10}};
    EXPECT_EQ(R_CullLocalBox(box), CULL_IN);
    vec3_t normal, local;
    R_LocalNormalToWorld(kY, normal);
    EXPECT_EQ(normal[1], -1);
    R_WorldToLocal(kX, local);
    EXPECT_EQ(local[0], -1);
}

TEST_F(ViewTest, MatrixAndWindowHelpers) {
    Register();
    // Translate by (1, 2, 3), then scale by 2: the origin ends at (2, 4, 6).
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    float out[16];
    myGlMultMatrix(translate, scale, out);
    ExpectNearVec({out[12], out[13], out[14], out[15], out[0]}, {2, 4, 6, 1, 2});

    // A quarter turn about z after a move by (1, 2, 3); worked by hand: the
    // turned axes transposed, the move -(2, -1, 3); the bottom row's stray 5
    // goes, the corner stays.
    const float rigid[16] = {0, 1, 0, 5, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float inverse[16];
    R_InvertMatrix(rigid, inverse);
    const float expected[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -2, 1, -3, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(inverse[i], expected[i]) << i;

    viewParms_t view{};
    view.viewportWidth = 640;
    view.viewportHeight = 480;
    const vec4_t clip = {1, -1, 0, 2};
    vec4_t normalized, window;
    R_TransformClipToWindow(clip, &view, normalized, window);
    ExpectNearVec({normalized[0], normalized[1], normalized[2]}, {0.5f, -0.5f, 0.5f});
    ExpectNearVec({window[0], window[1], window[2]}, {480, 120, 0.5f});

    memset(tr.preTransEntMatrix, 0, sizeof(tr.preTransEntMatrix));
    tr.preTransEntMatrix[0] = tr.preTransEntMatrix[5] = tr.preTransEntMatrix[10] = 1;
    const vec3_t n = {1, 2, 3};
    vec3_t entityNormal;
    R_WorldNormalToEntity(n, entityNormal);
    ExpectNearVec({entityNormal[0], entityNormal[1], entityNormal[2]}, {-1, -2, 3});
}

using ViewDevice = RendererDeviceTest;

TEST_F(ViewDevice, ProjectionEqualsWhatGlFrustumBuilds) {
    struct Case {
        float fovX, fovY, zNear;
    } cases[] = {{90, 90, 4}, {90, 73.74f, 4}, {120, 30, 1}, {10, 170, 0.5f}};
    for (const Case &c : cases) {
        Cvar_Set("r_znear", std::to_string(c.zNear).c_str());
        refdef_t fd = NoWorldView(c.fovX, c.fovY);
        re->RenderScene(&fd);
        const double ymax = c.zNear * tan(c.fovY * M_PI / 360.0);
        const double xmax = c.zNear * tan(c.fovX * M_PI / 360.0);
        ygl.MatrixMode(GL_PROJECTION);
        ygl.LoadIdentity();
        ygl.Frustum(-xmax, xmax, -ymax, ymax, c.zNear, tr.viewParms.zFar);
        float gl[16];
        ygl.GetFloatv(GL_PROJECTION_MATRIX, gl);
        for (int i = 0; i < 16; i++) {
            EXPECT_NEAR(tr.viewParms.projectionMatrix[i], gl[i], 1e-5f * (1 + fabsf(gl[i])))
                << "element " << i << " of fov " << c.fovX << " x " << c.fovY;
        }
    }
    Cvar_Set("r_znear", "4");
}

// --- Draw surfaces, sorting, mirrors and portals --------------------------------------------

namespace {

const char *const kShaders = "gfx/opaque\n{\n{\nmap $whiteimage\n}\n}\n"
                             "gfx/additive\n{\n{\nmap $whiteimage\nblendfunc add\n}\n}\n"
                             "gfx/sight\n{\nsurfaceparm forcesight\n{\nmap $whiteimage\n}\n}\n"
                             "gfx/mirror\n{\nportal\n{\nmap $whiteimage\n}\n}\n"
                             "gfx/portal\n{\nportal\n{\nmap $whiteimage\nalphaGen portal 512\n}\n}\n";

// The quad of a mirror in the plane x = 100, facing an eye at the origin.
const polyVert_t kMirrorQuad[4] = {
    {{100, -10, -10}, {0, 0}, {255, 255, 255, 255}},
    {{100, 10, -10}, {1, 0}, {255, 255, 255, 255}},
    {{100, 10, 10}, {1, 1}, {255, 255, 255, 255}},
    {{100, -10, 10}, {0, 1}, {255, 255, 255, 255}},
};

// Stands in for the polygon tessellator while the portal test looks at a
// polygon: its points as a fan, with the normal of its plane.
void TessellatePolyForPortalTest(void *surface) {
    const auto *poly = static_cast<const srfPoly_t *>(surface);
    vec4_t plane;
    PlaneFromPoints(plane, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
    const int first = tess.numVertexes;
    for (int i = 0; i < poly->numVerts; i++) {
        VectorCopy(poly->verts[i].xyz, tess.xyz[first + i]);
        VectorCopy(plane, tess.normal[first + i]);
    }
    for (int i = 0; i < poly->numVerts - 2; i++) {
        tess.indexes[tess.numIndexes++] = first;
        tess.indexes[tess.numIndexes++] = first + i + 1;
        tess.indexes[tess.numIndexes++] = first + i + 2;
    }
    tess.numVertexes += poly->numVerts;
}

struct SurfaceSeen {
    int entityNum;
    std::string shader;
    bool operator==(const SurfaceSeen &other) const = default;
};

std::vector<SurfaceSeen> SurfacesOf(const drawSurfsCommand_t &cmd) {
    std::vector<SurfaceSeen> seen;
    for (int i = 0; i < cmd.numDrawSurfs; i++) {
        int entityNum, fogNum, dlightMap;
        shader_t *shader;
        R_DecomposeSort(cmd.drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlightMap);
        seen.push_back({entityNum, shader->name});
    }
    return seen;
}

}  // namespace

class DrawSurfTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemSetFile("shaders/scene.shader", kShaders);
        Register();
        TrMemRemoveFile("shaders/scene.shader");
        savedPolyTessellator = rb_surfaceTable[SF_POLY];
        rb_surfaceTable[SF_POLY] = TessellatePolyForPortalTest;
    }
    void TearDown() override {
        rb_surfaceTable[SF_POLY] = savedPolyTessellator;
        Cvar_Set("r_portalOnly", "0");
        RendererTest::TearDown();
    }
    qhandle_t Shader(const char *name) { return re->RegisterShader(name); }
    void AddSprite(const char *shader, int renderfx = 0, float x = 50) {
        refEntity_t ent{};
        ent.reType = RT_SPRITE;
        ent.customShader = Shader(shader);
        ent.renderfx = renderfx;
        ent.origin[0] = x;
        ent.radius = 4;
        re->AddRefEntityToScene(&ent);
    }
    void AddPortalEntity(float x, const vec3_t oldorigin = nullptr) {
        refEntity_t ent{};
        ent.reType = RT_PORTALSURFACE;
        ent.origin[0] = x;
        VectorCopy(oldorigin ? oldorigin : ent.origin, ent.oldorigin);
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        re->AddRefEntityToScene(&ent);
    }
    void Render(int rdflags = RDF_NOWORLDMODEL) {
        refdef_t fd = NoWorldView();
        fd.rdflags = rdflags;
        re->RenderScene(&fd);
    }

    void (*savedPolyTessellator)(void *) = nullptr;
};

TEST_F(DrawSurfTest, KeyFieldsRoundTripAtTheirLargest) {
    shader_t last{};
    Y_strncpyz(last.name, "last", sizeof(last.name));
    last.sortedIndex = MAX_SHADERS - 1;
    tr.sortedShaders[MAX_SHADERS - 1] = &last;
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    tr.refdef.numDrawSurfs = 0;
    tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
    R_AddDrawSurf(&entitySurface, &last, 31, 3);
    // A fog number the key cannot hold draws unfogged instead of changing the entity.
    R_AddDrawSurf(&entitySurface, &last, 32, 0);
    struct Case {
        int entity, fog, dlight;
    } cases[] = {{2047, 31, 3}, {2047, 0, 0}};
    for (int i = 0; i < 2; i++) {
        int entityNum, fogNum, dlightMap;
        shader_t *shader;
        R_DecomposeSort(backEndData->drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlightMap);
        EXPECT_EQ(entityNum, cases[i].entity);
        EXPECT_EQ(fogNum, cases[i].fog);
        EXPECT_EQ(dlightMap, cases[i].dlight);
        EXPECT_EQ(shader, &last);
    }
    EXPECT_EQ(backEndData->drawSurfs[0].sort, 0x7FFFFFFFu) << "every field full, bit 31 clear";
    EXPECT_EQ(backEndData->drawSurfs[0].surface, &entitySurface);
    tr.sortedShaders[MAX_SHADERS - 1] = nullptr;
}

namespace {

// Sorts a copy of the list and says whether it came out as a stable sort by key
// would leave it. Each entry's surface records where it started.
bool SortsAsAStableSort(std::vector<drawSurf_t> keys) {
    for (size_t i = 0; i < keys.size(); i++)
        keys[i].surface = reinterpret_cast<surfaceType_t *>(i + 1);
    std::vector<drawSurf_t> expected = keys;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; });
    R_RadixSort(keys.data(), static_cast<int>(keys.size()));
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i].sort != expected[i].sort || keys[i].surface != expected[i].surface)
            return false;
    }
    return true;
}

}  // namespace

TEST_F(DrawSurfTest, RadixSortEqualsAStableSort) {
    std::mt19937 rng(22);
    struct Case {
        const char *name;
        unsigned mask;  // few distinct keys show the order of equal keys
        unsigned bits;  // set in every key: bytes that never vary
        size_t size;
    } cases[] = {{"random keys", 0xFFFFFFFFu, 0, MAX_DRAWSURFS},
                 {"few keys, three bytes varying", 0x80C40008u, 0, MAX_DRAWSURFS},
                 {"one byte varying", 0x0000FF00u, 0x12000034u, MAX_DRAWSURFS},
                 {"two bytes varying", 0x00FF0003u, 0x80000000u, 1000},
                 // Spans of differing bits cut into one, two or three digits: 11 bits, a world's keys (the light
                 // bit, entity numbers and shaders, bits 0 to 20), 22 and 23 bits, and the lowest and highest bits.
                 {"eleven bits", 0x000007FFu, 0x00100000u, 20000},
                 {"a world's keys", 0x001FFF81u, 0x00000002u, MAX_DRAWSURFS},
                 {"22 bits", 0x003FFFFFu, 0x80000000u, 5000},
                 {"23 bits", 0x007FFFFFu, 0, 5000},
                 {"first and last bit", 0x80000001u, 0x00010000u, 1000},
                 {"one bit", 0x00000400u, 0x00000001u, 1000},
                 {"small keys and key 0", 0x00000003u, 0, 1000},
                 {"all keys equal", 0, 0x01020304u, 100},
                 {"two keys", 0xFFFFFFFFu, 0, 2},
                 {"one key", 0xFFFFFFFFu, 0, 1},
                 {"no keys", 0xFFFFFFFFu, 0, 0}};
    for (const Case &c : cases) {
        std::vector<drawSurf_t> keys(c.size);
        for (drawSurf_t &entry : keys)
            entry.sort = (rng() & c.mask) | c.bits;
        EXPECT_TRUE(SortsAsAStableSort(keys)) << c.name;
    }
}

// A list made of stretches of equal keys (a world's faces of a few shaders) is
// sorted by moving whole stretches, up to 64 of them; more go to the other sorts.
TEST_F(DrawSurfTest, RadixSortOfStretchesOfEqualKeys) {
    struct Stretch {
        unsigned key;
        int length;
    };
    struct Case {
        const char *name;
        std::vector<Stretch> stretches;
    };
    std::vector<Case> cases = {
        // The bench map's frame: the world's lit faces, then unlit ones and two entities' surfaces.
        {"a world's frame", {{0x3FF81, 20000}, {0x3FF80, 7}, {0x180000, 1}, {0xC0000, 1}}},
        {"the longest in place", {{1, 5000}, {9, 3}, {4, 2}, {7, 1}}},
        {"the longest last", {{9, 3}, {4, 2}, {7, 1}, {1, 5000}}},
        {"the longest in the middle, moving up", {{9, 40}, {5, 300}, {1, 17}}},
        {"one key in stretches apart", {{3, 20}, {1, 16}, {3, 15}, {2, 1}, {3, 33}}},
        {"lengths about a block",
         {{8, 15}, {7, 16}, {6, 17}, {5, 1}, {4, 31}, {3, 32}, {2, 33}, {1, 2}, {9, 63}, {10, 64}}},
        {"a change in the last entries", {{2, 47}, {1, 1}}},
        {"two equal longest", {{2, 10}, {1, 10}}},
        {"already in order", {{1, 100}, {2, 1}, {3, 50}, {0x80000000u, 20}}},
        {"one stretch", {{0xFFFFFFFFu, 1000}}},
    };
    for (int count : {64, 65, 200}) {  // the most stretches, and more
        Case c{count == 64 ? "64 stretches" : count == 65 ? "65 stretches" : "200 stretches", {}};
        for (int k = 0; k < count; k++)
            c.stretches.push_back({static_cast<unsigned>((k * 37) % 11), 1 + (k * 13) % 40});
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        std::vector<drawSurf_t> keys;
        for (const Stretch &s : c.stretches)
            keys.insert(keys.end(), static_cast<size_t>(s.length), drawSurf_t{s.key, nullptr});
        EXPECT_TRUE(SortsAsAStableSort(keys)) << c.name;
    }
}

// A list of few distinct keys is sorted by counting each key; one with more
// keys than the count table holds (512) is sorted by digits instead, however
// late the key past the limit comes, and the next list is counted again.
TEST_F(DrawSurfTest, RadixSortAtTheLimitOfDistinctKeys) {
    std::mt19937 rng(31);
    struct Case {
        const char *name;
        int distinct;       // keys drawn at random from this many values
        bool extraKeyLast;  // and one more value, in the last entry only
        unsigned mask;
    } cases[] = {
        {"512 keys", 512, false, 0xFFFFFFFFu},
        {"513 keys, the last new at the end", 512, true, 0xFFFFFFFFu},
        {"512 keys again", 512, false, 0xFFFFFFFFu},
        {"512 keys of 10 bits", 512, false, 0x000003FFu},  // nearly every count slot's neighbour taken
        {"513 keys of 10 bits", 512, true, 0x000003FFu},
        {"3000 keys", 3000, false, 0xFFFFFFFFu},
        {"one key, then another at the end", 1, true, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        std::vector<unsigned> values;
        while (values.size() < static_cast<size_t>(c.distinct) + 1) {
            const unsigned v = rng() & c.mask;
            if (std::find(values.begin(), values.end(), v) == values.end())
                values.push_back(v);
        }
        std::vector<drawSurf_t> keys(20000);
        for (drawSurf_t &entry : keys)
            entry.sort = values[rng() % c.distinct];
        for (int v = 0; v < c.distinct; v++)  // every value present
            keys[static_cast<size_t>(v) * 6].sort = values[v];
        if (c.extraKeyLast)
            keys.back().sort = values[c.distinct];
        EXPECT_TRUE(SortsAsAStableSort(keys)) << c.name;
    }
}

TEST_F(DrawSurfTest, FadingEntitiesSortAfterEverythingElse) {
    AddSprite("gfx/opaque", RF_ALPHA_FADE);
    AddSprite("gfx/additive");
    AddSprite("gfx/opaque");
    Render();
    const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(SurfacesOf(cmds[0]),
              (std::vector<SurfaceSeen>{{2, "gfx/opaque"}, {1, "gfx/additive"}, {0, "gfx/opaque"}}));
    EXPECT_TRUE(cmds[0].drawSurfs[2].sort & QSORT_LAST_BIT);
    EXPECT_EQ(cmds[0].drawSurfs[2].surface, &entitySurface);
}

TEST_F(DrawSurfTest, ForceSightSurfacesOnlyInForceSightViews) {
    re->AddPolyToScene(Shader("gfx/sight"), 4, kMirrorQuad);
    AddSprite("gfx/sight");
    Render();
    EXPECT_EQ(tr.refdef.numDrawSurfs, 0);
    re->AddPolyToScene(Shader("gfx/sight"), 4, kMirrorQuad);
    AddSprite("gfx/sight");
    Render(RDF_NOWORLDMODEL | RDF_ForceSightOn);
    EXPECT_EQ(tr.refdef.numDrawSurfs, 2);
}

TEST_F(DrawSurfTest, AFullListStopsWithOneWarningAFrame) {
    shader_t plain{};
    tr.refdef.drawSurfs = backEndData->drawSurfs;
    tr.refdef.numDrawSurfs = 0;
    PrintCapture capture;
    for (int i = 0; i < MAX_DRAWSURFS + 10; i++)
        R_AddDrawSurf(&entitySurface, &plain, 0, 0);
    EXPECT_EQ(tr.refdef.numDrawSurfs, MAX_DRAWSURFS);
    EXPECT_EQ(capture.Text(),
              "WARNING: R_AddDrawSurf: more than 65536 draw surfaces in a frame, the rest are dropped\n");
    capture.Clear();
    tr.frameCount++;
    R_AddDrawSurf(&entitySurface, &plain, 0, 0);
    EXPECT_NE(capture.Text(), "") << "again in the next frame";
}

TEST_F(DrawSurfTest, ModelEntitiesWithoutADrawableModelShowTheDefaultShader) {
    refEntity_t ent{};
    ent.reType = RT_MODEL;
    re->AddRefEntityToScene(&ent);
    ent.renderfx = RF_THIRD_PERSON;  // skipped outside portal views
    re->AddRefEntityToScene(&ent);
    ent.reType = RT_PORTALSURFACE;
    re->AddRefEntityToScene(&ent);
    Render();
    const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(SurfacesOf(cmds[0]), (std::vector<SurfaceSeen>{{0, tr.defaultShader->name}}));
}

TEST_F(DrawSurfTest, BadEntityKindAndBadShaderSortDrop) {
    refEntity_t ent{};
    ent.reType = RT_POLY;
    re->AddRefEntityToScene(&ent);
    EXPECT_EQ(CatchDrop([&] { Render(); }), "R_AddEntitySurfaces: Bad reType");

    shader_t *opaque = R_GetShaderByHandle(Shader("gfx/opaque"));
    re->ClearScene();
    AddSprite("gfx/opaque");
    opaque->sort = SS_BAD;
    EXPECT_EQ(CatchDrop([&] { Render(); }), "Shader 'gfx/opaque'with sort == SS_BAD");
    opaque->sort = SS_OPAQUE;
}

TEST_F(DrawSurfTest, MirrorWithItsEntityWithin64UnitsDrawsItsViewFirst) {
    struct Case {
        float entityX;  // the plane is x = 100
        size_t commands;
    } cases[] = {{36, 2}, {164, 2}, {35, 1}, {165, 1}};
    for (const Case &c : cases) {
        R_InitNextFrame();
        re->AddPolyToScene(Shader("gfx/mirror"), 4, kMirrorQuad);
        AddPortalEntity(c.entityX);
        AddSprite("gfx/opaque");
        PrintCapture capture;
        Render();
        const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
        ASSERT_EQ(cmds.size(), c.commands) << "entity at " << c.entityX;
        EXPECT_EQ(cmds.back().viewParms.isPortal, 0) << "the main view comes last";
        if (c.commands == 1)
            continue;
        const viewParms_t &mirror = cmds[0].viewParms;
        EXPECT_EQ(mirror.isPortal, 1);
        EXPECT_EQ(mirror.isMirror, 1);
        ExpectNearVec({mirror.ori.origin[0], mirror.ori.origin[1], mirror.ori.origin[2]}, {200, 0, 0});
        ExpectNearVec({mirror.ori.axis[0][0], mirror.ori.axis[1][1], mirror.ori.axis[2][2]}, {-1, 1, 1});
        ExpectNearVec({mirror.portalPlane.normal[0], mirror.portalPlane.dist}, {-1, -100});
        // The mirror view holds the mirror too, and stopped there.
        EXPECT_EQ(SurfacesOf(cmds[0]).front(), (SurfaceSeen{REFENTITYNUM_WORLD, "gfx/mirror"}));
        EXPECT_EQ(capture.Text(), "WARNING: recursive mirror/portal found\n");
        EXPECT_EQ(cmds[0].drawSurfs, cmds[1].drawSurfs + cmds[1].numDrawSurfs) << "added after the main view's";
    }
}

TEST_F(DrawSurfTest, PortalOnlyLeavesOutTheViewThatHoldsThePortal) {
    Cvar_Set("r_portalOnly", "1");
    re->AddPolyToScene(Shader("gfx/mirror"), 4, kMirrorQuad);
    AddPortalEntity(60);
    Render();
    const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].viewParms.isPortal, 1);
}

TEST_F(DrawSurfTest, NoPortalsOrAMirrorFacingAwayOpenNoView) {
    struct Case {
        const char *name;
        float eyeX;
        const char *noportals;
    } cases[] = {{"behind the mirror", 150, "0"}, {"r_noportals", 0, "1"}};
    for (const Case &c : cases) {
        R_InitNextFrame();
        Cvar_Set("r_noportals", c.noportals);
        re->AddPolyToScene(Shader("gfx/mirror"), 4, kMirrorQuad);
        AddPortalEntity(60);
        refdef_t fd = NoWorldView();
        fd.vieworg[0] = c.eyeX;
        fd.viewaxis[0][0] = -1;  // looking back at the quad from behind
        fd.viewaxis[1][1] = -1;
        if (c.eyeX == 0)
            fd.viewaxis[0][0] = fd.viewaxis[1][1] = 1;
        re->RenderScene(&fd);
        EXPECT_EQ(TrQueuedDrawSurfCommands().size(), 1u) << c.name;
    }
    Cvar_Set("r_noportals", "0");
}

TEST_F(DrawSurfTest, CameraPortalLooksFromItsEntitysOldOrigin) {
    const vec3_t camera = {500, 500, 0};
    re->AddPolyToScene(Shader("gfx/portal"), 4, kMirrorQuad);
    AddPortalEntity(36, camera);
    Render();
    const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
    ASSERT_EQ(cmds.size(), 2u);
    const viewParms_t &view = cmds[0].viewParms;
    EXPECT_EQ(view.isMirror, 0);
    ExpectNearVec({view.pvsOrigin[0], view.pvsOrigin[1]}, {500, 500});
    // The eye 100 in front of the surface looks out of the camera, 100 behind it.
    ExpectNearVec({view.ori.origin[0], view.ori.origin[1], view.ori.origin[2]}, {400, 500, 0});
    ExpectNearVec({view.ori.axis[0][0], view.ori.axis[0][1], view.ori.axis[0][2]}, {1, 0, 0});

    // Beyond the shader's range of 512 a camera portal opens nothing.
    R_InitNextFrame();
    polyVert_t far[4];
    memcpy(far, kMirrorQuad, sizeof(far));
    for (polyVert_t &v : far)
        v.xyz[0] = 600;
    re->AddPolyToScene(Shader("gfx/portal"), 4, far);
    AddPortalEntity(536, camera);
    Render();
    EXPECT_EQ(TrQueuedDrawSurfCommands().size(), 1u);
}

TEST_F(DrawSurfTest, CameraPortalTurnsByItsSkinNumberOrSteadilyByItsFrame) {
    struct Case {
        int skinNum, frame, time;
    } cases[] = {{0, 0, 2000}, {90, 0, 2000}, {0, 45, 2000}, {90, 45, 2000}};
    std::vector<viewParms_t> views;
    for (const Case &c : cases) {
        R_InitNextFrame();
        re->AddPolyToScene(Shader("gfx/portal"), 4, kMirrorQuad);
        refEntity_t ent{};
        ent.reType = RT_PORTALSURFACE;
        ent.origin[0] = 36;
        ent.oldorigin[0] = ent.oldorigin[1] = 500;
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        ent.skinNum = c.skinNum;
        ent.frame = c.frame;
        re->AddRefEntityToScene(&ent);
        refdef_t fd = NoWorldView();
        fd.time = c.time;
        re->RenderScene(&fd);
        const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
        ASSERT_EQ(cmds.size(), 2u);
        views.push_back(cmds[0].viewParms);
    }
    const auto axis = [](const viewParms_t &v, int i) {
        return std::vector<float>{v.ori.axis[i][0], v.ori.axis[i][1], v.ori.axis[i][2]};
    };
    // A quarter turn about the camera's forward axis: forward stays, left turns.
    ExpectNearVec(axis(views[1], 0), axis(views[0], 0));
    EXPECT_NEAR(DotProduct(views[1].ori.axis[1], views[0].ori.axis[1]), 0, 1e-5f);
    EXPECT_NEAR(DotProduct(views[1].ori.axis[1], views[1].ori.axis[2]), 0, 1e-5f);
    // 45 degrees a second for 2 seconds is the same quarter turn, and the
    // frame wins over the skin number.
    for (int i = 0; i < 3; i++) {
        ExpectNearVec(axis(views[2], i), axis(views[1], i));
        ExpectNearVec(axis(views[3], i), axis(views[1], i));
    }
}

TEST_F(DrawSurfTest, PersonFlagsChooseBetweenTheMainAndTheMirrorView) {
    re->AddPolyToScene(Shader("gfx/mirror"), 4, kMirrorQuad);
    AddPortalEntity(60);
    AddSprite("gfx/opaque");                   // entity 1
    AddSprite("gfx/opaque", RF_THIRD_PERSON);  // 2: only in the mirror
    AddSprite("gfx/opaque", RF_FIRST_PERSON);  // 3: never in the mirror
    Render();
    const std::vector<drawSurfsCommand_t> cmds = TrQueuedDrawSurfCommands();
    ASSERT_EQ(cmds.size(), 2u);
    const SurfaceSeen mirror{REFENTITYNUM_WORLD, "gfx/mirror"};
    EXPECT_EQ(SurfacesOf(cmds[0]), (std::vector<SurfaceSeen>{mirror, {1, "gfx/opaque"}, {2, "gfx/opaque"}}));
    EXPECT_EQ(SurfacesOf(cmds[1]), (std::vector<SurfaceSeen>{mirror, {1, "gfx/opaque"}, {3, "gfx/opaque"}}));
}

// Fogs of sprites and of the view: a world record with two fog boxes and a
// point-contents answer scripted by the test.
class FrontEndFogTest : public RendererTest {
protected:
    static int contents;
    static int PointContents(const float *, int) { return contents; }

    void SetUp() override {
        RendererTest::SetUp();
        Register();
        memset(&world, 0, sizeof(world));
        memset(fogs, 0, sizeof(fogs));
        world.numfogs = 3;
        world.fogs = fogs;
        for (int k = 0; k < 3; k++) {
            fogs[1].bounds[0][k] = 0;
            fogs[1].bounds[1][k] = 100;
            fogs[2].bounds[0][k] = 200;
            fogs[2].bounds[1][k] = 300;
        }
        tr.world = &world;
        Cvar_Set("r_drawworld", "0");  // the record has fogs only
        savedPointContents = ri.SV_PointContents;
        ri.SV_PointContents = PointContents;
    }
    void TearDown() override {
        ri.SV_PointContents = savedPointContents;
        tr.world = nullptr;
        Cvar_Set("r_drawworld", "1");
        RendererTest::TearDown();
    }

    world_t world;
    fog_t fogs[4];
    int (*savedPointContents)(const float *, int) = nullptr;
};
int FrontEndFogTest::contents;

TEST_F(FrontEndFogTest, SpritesTakeTheFogTheirSphereIsIn) {
    trRefEntity_t ent{};
    ent.e.radius = 5;
    struct Case {
        float x;
        int rdflags, goggles, fog;
    } cases[] = {
        {50, 0, 0, 1},
        {250, 0, 0, 2},
        {150, 0, 0, 0},
        {98, 0, 0, 1},  // partly in fog 1
        {50, RDF_NOWORLDMODEL, 0, 0},
        {150, 0, 1, 3},  // the goggles' fog
    };
    for (const Case &c : cases) {
        ent.e.origin[0] = ent.e.origin[1] = ent.e.origin[2] = c.x;
        tr.refdef.rdflags = c.rdflags;
        tr.refdef.doLAGoggles = c.goggles;
        EXPECT_EQ(R_SpriteFogNum(&ent), c.fog) << c.x;
    }
    tr.refdef.doLAGoggles = 0;
}

TEST_F(FrontEndFogTest, TheViewsFogNeedsFogContentsAtTheEye) {
    struct Case {
        float eye;
        int contents, fog;
    } cases[] = {{250, CONTENTS_FOG_BIT, 2}, {250, 0, 0}, {150, CONTENTS_FOG_BIT, 0}, {100, CONTENTS_FOG_BIT, 1}};
    for (const Case &c : cases) {
        contents = c.contents;
        refdef_t fd = NoWorldView();
        fd.rdflags = 0;
        fd.vieworg[0] = fd.vieworg[1] = fd.vieworg[2] = c.eye;
        re->RenderScene(&fd);
        EXPECT_EQ(tr.refdef.fogIndex, c.fog) << c.eye;
    }
}

namespace {

void DrawOneDebugTriangle(void (*drawPoly)(int color, int numPoints, float *points)) {
    float points[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
    drawPoly(5, 3, points);  // red and blue
}

}  // namespace

TEST_F(ViewTest, DebugSurfacesDrawFilledThenOutlinedInFront) {
    Register();
    const auto saved = ri.CM_DrawDebugSurface;
    ri.CM_DrawDebugSurface = DrawOneDebugTriangle;
    Cvar_Set("r_debugSurface", "1");
    glState.glStateBits = GLS_DEFAULT;
    refdef_t fd = NoWorldView();
    re->RenderScene(&fd);
    Cvar_Set("r_debugSurface", "0");
    ri.CM_DrawDebugSurface = saved;
    EXPECT_EQ(fakeGL.ArgsOf("glColor3f"), (std::vector<std::string>{"1,0,1", "1,1,1"}));
    EXPECT_EQ(fakeGL.ArgsOf("glBegin"), (std::vector<std::string>{"9", "9"})) << "GL_POLYGON twice";
    EXPECT_EQ(fakeGL.Count("glVertex3fv"), 6);
    EXPECT_EQ(fakeGL.ArgsOf("glDepthRange"), (std::vector<std::string>{"0,0", "0,1"}));
    EXPECT_EQ(fakeGL.ArgsOf("glPolygonMode"), (std::vector<std::string>{"1032,6913"})) << "the outline in lines";
    EXPECT_EQ(glState.glStateBits, GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
}
