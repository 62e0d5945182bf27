// Covers the front end of a view: orientations and matrices, the frustum and
// projection against hand-computed values (and GL's own glFrustum on a real
// context), the cull tests, the draw-surface keys and sort, entity surfaces,
// and the extra view a mirror or portal opens.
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
        {12000, {100, 100, 100}, 0, 2048},            // a small room
        {12000, {3000, 4000, 0}, 0, 5000},            // the 3-4-5 corner
        {12000, {50000, 0, 0}, 0, 20784},             // 1.732 x 12,000
        {0, {50000, 0, 0}, 0, 20784},                 // no map has set one: the default
        {2000, {50000, 0, 0}, 0, 3464},               // the map's own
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
        {{1000, 0, 0}, 10, CULL_IN, CULL_IN},
        {{13000, 0, 0}, 10, CULL_IN, CULL_OUT},  // beyond the far plane
        {{12240, 0, 0}, 10, CULL_IN, CULL_CLIP},
        {{100, 100, 0}, 10, CULL_CLIP, CULL_CLIP},  // on the left plane
        {{100, 120, 0}, 10, CULL_OUT, CULL_OUT},
        {{-50, 0, 0}, 10, CULL_OUT, CULL_OUT},  // behind the eye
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
