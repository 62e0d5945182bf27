// Surface tessellation into the batch: faces, triangle soups, patch grids with their level of detail and strips,
// scene polygons, quad stamps, display lists, light-styled vertex colours, overflow and misrouted kinds.
// Fixture: surface records of a few points built in the test, on the recording GL with the default shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

// A face record with its points and indexes in one block, as the loader cuts them.
struct FaceBlock {
    std::vector<int> words;
    srfSurfaceFace_t *face() { return reinterpret_cast<srfSurfaceFace_t *>(words.data()); }
};

FaceBlock MakeFace(int numPoints, const std::vector<int> &indexes) {
    FaceBlock block;
    const size_t pointsAt = offsetof(srfSurfaceFace_t, points);
    const size_t bytes = pointsAt + numPoints * VERTEXSIZE * 4 + indexes.size() * 4;
    block.words.assign(bytes / 4 + 1, 0);
    srfSurfaceFace_t *face = block.face();
    face->surfaceType = SF_FACE;
    face->numPoints = numPoints;
    face->numIndices = static_cast<int>(indexes.size());
    face->ofsIndices = static_cast<int>(pointsAt + numPoints * VERTEXSIZE * 4);
    if (!indexes.empty())
        memcpy(reinterpret_cast<byte *>(face) + face->ofsIndices, indexes.data(), indexes.size() * 4);
    return block;
}

void SetPointColor(srfSurfaceFace_t *face, int point, int style, const byte rgba[4]) {
    memcpy(reinterpret_cast<byte *>(&face->points[point][13 + style]), rgba, 4);
}

class SurfaceTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        shader = *tr.defaultShader;
        memcpy(shader.lightmapIndex, lightmapsNone, sizeof(shader.lightmapIndex));
        shader.fogPass = FOGPASS_NONE;  // fog 3 names no world fog here
        backEnd.currentEntity = &tr.worldEntity;
        RB_BeginSurface(&shader, 3);
        backEnd.pc = backEndCounters_t{};
    }
    void TearDown() override {
        Cvar_Set("r_fullbright", "0");
        Cvar_Set("r_lodCurveError", "250");
        tess.numIndexes = tess.numVertexes = 0;
        for (unsigned &style : styleColors)
            style = 0xFFFFFFFFu;
        RendererTest::TearDown();
    }
    void SetLightmaps(int a, int b, int c, int d) {
        const int set[4] = {a, b, c, d};
        memcpy(shader.lightmapIndex, set, sizeof(set));
    }
    shader_t shader;
};

TEST_F(SurfaceTest, FaceAppendsItsPointsAfterTheBatch) {
    FaceBlock block = MakeFace(3, {0, 1, 2});
    srfSurfaceFace_t *face = block.face();
    VectorSet(face->plane.normal, 0, 0, 1);
    face->dlightBits = 0x5;
    for (int p = 0; p < 3; p++) {
        float *point = face->points[p];
        VectorSet(point, float(p), float(10 * p), 7);
        point[3] = 0.25f * p;  // s
        point[4] = 0.5f;       // t
        for (int k = 0; k < 4; k++) {
            point[5 + 2 * k] = 0.1f * (k + 1);
            point[6 + 2 * k] = 0.2f * (k + 1);
        }
    }
    const byte white[4] = {9, 8, 7, 6};
    SetPointColor(face, 2, 0, white);
    tess.numVertexes = 5;  // as if a surface came before
    tess.numIndexes = 6;
    tess.dlightBits = 0x10;
    SetLightmaps(2, 4, -1, 6);  // the pairs stop at the first that is not a lightmap

    rb_surfaceTable[SF_FACE](face);

    EXPECT_EQ(tess.numVertexes, 8);
    EXPECT_EQ(tess.numIndexes, 9);
    EXPECT_EQ(tess.indexes[6], 5u);
    EXPECT_EQ(tess.indexes[8], 7u);
    EXPECT_EQ(tess.dlightBits, 0x15);
    EXPECT_FLOAT_EQ(tess.xyz[7][1], 20);
    EXPECT_FLOAT_EQ(tess.normal[6][2], 1);
    EXPECT_FLOAT_EQ(tess.texCoords[6][0][0], 0.25f);
    EXPECT_FLOAT_EQ(tess.texCoords[6][1][0], 0.1f);
    EXPECT_FLOAT_EQ(tess.texCoords[6][2][1], 0.4f);
    EXPECT_FLOAT_EQ(tess.texCoords[6][3][0], 0);  // lightmap 2 is not real: not written
    EXPECT_EQ(memcmp(tess.vertexColors[7], white, 4), 0);
    EXPECT_EQ(tess.vertexDlightBits[5], 0x5);
}

// Every point's position, the plane's normal, its texture pair, as many lightmap pairs as the shader's leading real
// lightmaps and its colour; the slots past those pairs keep what they held. Three triangles of a five-point fan.
TEST_F(SurfaceTest, FaceWritesTheLightmapPairsOfTheShadersLeadingLightmaps) {
    struct Case {
        int lightmaps[4];
        int pairs;
    } cases[] = {{{-1, 0, 1, 2}, 0}, {{0, -1, 1, 2}, 1}, {{0, 1, -2, 2}, 2}, {{0, 1, 2, -3}, 3}, {{0, 1, 2, 3}, 4}};
    FaceBlock block = MakeFace(5, {0, 1, 2, 0, 2, 3, 0, 3, 4});
    srfSurfaceFace_t *face = block.face();
    VectorSet(face->plane.normal, 0.6f, 0, 0.8f);
    face->dlightBits = 0x9;
    for (int p = 0; p < 5; p++) {
        for (int k = 0; k < 13; k++)
            face->points[p][k] = 100.0f * p + k;  // point p's float k
        const byte color[4] = {byte(p), byte(2 * p), byte(3 * p), 200};
        SetPointColor(face, p, 0, color);
    }
    for (const Case &c : cases) {
        SetLightmaps(c.lightmaps[0], c.lightmaps[1], c.lightmaps[2], c.lightmaps[3]);
        for (int v = 0; v < 12; v++)
            for (int slot = 0; slot < 5; slot++)
                tess.texCoords[v][slot][0] = tess.texCoords[v][slot][1] = -1;
        tess.numVertexes = 7;
        tess.numIndexes = 3;
        rb_surfaceTable[SF_FACE](face);
        ASSERT_EQ(tess.numVertexes, 12) << c.pairs;
        ASSERT_EQ(tess.numIndexes, 12) << c.pairs;
        const unsigned fan[9] = {7, 8, 9, 7, 9, 10, 7, 10, 11};
        EXPECT_TRUE(std::equal(fan, fan + 9, tess.indexes + 3)) << c.pairs;
        for (int p = 0; p < 5; p++) {
            const int v = 7 + p;
            const float base = 100.0f * p;
            EXPECT_EQ(std::vector<float>(tess.xyz[v], tess.xyz[v] + 3), (std::vector<float>{base, base + 1, base + 2}));
            EXPECT_EQ(std::vector<float>(tess.normal[v], tess.normal[v] + 3), (std::vector<float>{0.6f, 0, 0.8f}));
            for (int slot = 0; slot < 5; slot++) {
                const bool written = slot <= c.pairs;
                EXPECT_EQ(tess.texCoords[v][slot][0], written ? base + 3 + 2 * slot : -1) << c.pairs << " " << slot;
                EXPECT_EQ(tess.texCoords[v][slot][1], written ? base + 4 + 2 * slot : -1) << c.pairs << " " << slot;
            }
            EXPECT_EQ(std::vector<int>(tess.vertexColors[v], tess.vertexColors[v] + 4),
                      (std::vector<int>{p, 2 * p, 3 * p, 200}));
            EXPECT_EQ(tess.vertexDlightBits[v], 0x9);
        }
    }
}

TEST_F(SurfaceTest, FaceOfTooManyPointsIsADropAfterTheBatchIsDrawn) {
    FaceBlock block = MakeFace(1000, {0, 1, 2});
    tess.numVertexes = 3;
    tess.numIndexes = 3;
    const std::string message = CatchDrop([&] { rb_surfaceTable[SF_FACE](block.face()); });
    EXPECT_EQ(message, "RB_CheckOverflow: verts > MAX (1000 > 1000)");
    EXPECT_EQ(tess.numIndexes, 0);  // the batch before it was drawn
}

TEST_F(SurfaceTest, FaceThatDoesNotFitStartsANewBatchOfTheSameShaderAndFog) {
    FaceBlock block = MakeFace(4, {0, 1, 2, 0, 2, 3});
    tess.numVertexes = 997;
    tess.numIndexes = 30;
    rb_surfaceTable[SF_FACE](block.face());
    EXPECT_EQ(backEnd.pc.c_vertexes, 997);  // the old batch was drawn
    EXPECT_EQ(tess.numVertexes, 4);
    EXPECT_EQ(tess.numIndexes, 6);
    EXPECT_EQ(tess.indexes[5], 3u);
    EXPECT_EQ(tess.shader, &shader);
    EXPECT_EQ(tess.fogNum, 3);
}

TEST_F(SurfaceTest, VertexLitColoursFollowTheLightStyles) {
    const byte colors[4][4] = {{200, 100, 50, 77}, {100, 200, 250, 1}, {255, 255, 255, 2}, {1, 1, 1, 3}};
    struct Case {
        const char *name;
        int firstLightmap;
        uint8_t styles[4];
        byte style1[4];  // styleColors[1], RGBA
        bool fullbright;
        byte expected[4];
    } cases[] = {
        // A lightmapped shader takes the first colour unchanged.
        {"lightmapped", 0, {0, 1, 255, 255}, {0, 0, 0, 0}, false, {200, 100, 50, 77}},
        // 200 x 255 >> 8 = 199, 100 x 255 >> 8 = 99, 50 x 255 >> 8 = 49; style 1 black adds nothing.
        {"style 1 black", LIGHTMAP_VERTEX, {0, 1, 255, 255}, {0, 0, 0, 0}, false, {199, 99, 49, 77}},
        // Style 1 at (128, 64, 255): + 100 x 128, 200 x 64, 250 x 255; blue is clamped.
        {"two styles", LIGHTMAP_VERTEX, {0, 1, 255, 255}, {128, 64, 255, 0}, false, {249, 149, 255, 77}},
        // Style 0 unused: black with the first alpha.
        {"no style", LIGHTMAP_VERTEX, {254, 1, 255, 255}, {255, 255, 255, 255}, false, {0, 0, 0, 77}},
        {"fullbright", LIGHTMAP_VERTEX, {0, 1, 255, 255}, {0, 0, 0, 0}, true, {255, 255, 255, 77}},
        // A style number past the 64 light styles lights nothing.
        {"style past the table", LIGHTMAP_VERTEX, {0, 200, 255, 255}, {0, 0, 0, 0}, false, {199, 99, 49, 77}},
    };
    FaceBlock block = MakeFace(1, {});
    for (int k = 0; k < 4; k++)
        SetPointColor(block.face(), 0, k, colors[k]);
    for (const Case &c : cases) {
        SetLightmaps(c.firstLightmap, -1, -1, -1);
        memcpy(shader.styles, c.styles, 4);
        memcpy(&styleColors[1], c.style1, 4);
        Cvar_Set("r_fullbright", c.fullbright ? "1" : "0");
        tess.numVertexes = tess.numIndexes = 0;
        rb_surfaceTable[SF_FACE](block.face());
        const byte *out = tess.vertexColors[0];
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.expected, c.expected + 4)) << c.name;
    }
}

TEST_F(SurfaceTest, TrianglesCarryTheirOwnNormalsAndLightBits) {
    std::vector<drawVert_t> verts(4);
    for (int i = 0; i < 4; i++) {
        VectorSet(verts[i].xyz, float(i), 0, 0);
        VectorSet(verts[i].normal, 0, 1, 0);
        verts[i].color[0][0] = 50;
    }
    int indexes[6] = {0, 1, 2, 2, 1, 3};
    srfTriangles_t tris{};
    tris.surfaceType = SF_TRIANGLES;
    tris.dlightBits = 2;
    tris.numIndexes = 6;
    tris.indexes = indexes;
    tris.numVerts = 4;
    tris.verts = verts.data();
    tess.numVertexes = 10;
    rb_surfaceTable[SF_TRIANGLES](&tris);
    EXPECT_EQ(tess.numVertexes, 14);
    EXPECT_EQ(tess.numIndexes, 6);
    EXPECT_EQ(tess.indexes[5], 13u);
    EXPECT_FLOAT_EQ(tess.normal[13][1], 1);
    EXPECT_FLOAT_EQ(tess.xyz[12][0], 2);
    EXPECT_EQ(tess.vertexColors[11][0], 50);
    EXPECT_EQ(tess.vertexDlightBits[13], 2);
    EXPECT_EQ(tess.dlightBits, 2);
}

// A grid whose vertex at (row, column) sits at (column, row, 0).
struct GridBlock {
    std::vector<byte> bytes;
    std::vector<float> widthErrors, heightErrors;
    srfGridMesh_t *grid() { return reinterpret_cast<srfGridMesh_t *>(bytes.data()); }
};

GridBlock MakeGrid(int width, int height) {
    GridBlock block;
    block.bytes.assign(sizeof(srfGridMesh_t) + width * height * sizeof(drawVert_t), 0);
    block.widthErrors.assign(width, 0);
    block.heightErrors.assign(height, 0);
    srfGridMesh_t *grid = block.grid();
    grid->surfaceType = SF_GRID;
    grid->width = width;
    grid->height = height;
    grid->widthLodError = block.widthErrors.data();
    grid->heightLodError = block.heightErrors.data();
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            VectorSet(grid->verts[r * width + c].xyz, float(c), float(r), 0);
    return block;
}

TEST_F(SurfaceTest, LargeGridIsDrawnInStripsThatShareARow) {
    GridBlock block = MakeGrid(20, 60);
    rb_surfaceTable[SF_GRID](block.grid());
    // 1000 / 20 = 50 rows of vertices and 6000 / 120 = 50 of indexes: a strip of 49 rows, then the last 12.
    EXPECT_EQ(backEnd.pc.c_vertexes, 49 * 20);
    EXPECT_EQ(backEnd.pc.c_indexes, 48 * 19 * 6);
    EXPECT_EQ(tess.numVertexes, 12 * 20);
    EXPECT_EQ(tess.numIndexes, 11 * 19 * 6);
    EXPECT_FLOAT_EQ(tess.xyz[0][1], 48);  // the first strip's last row begins the second
    EXPECT_FLOAT_EQ(tess.xyz[239][1], 59);
}

TEST_F(SurfaceTest, GridTrianglesJoinNeighbouringRows) {
    GridBlock block = MakeGrid(2, 2);
    tess.numVertexes = 1;
    rb_surfaceTable[SF_GRID](block.grid());
    ASSERT_EQ(tess.numIndexes, 6);
    // A = 1, B = 2, C = 3, D = 4: (A, C, B) and (B, C, D).
    const unsigned expected[6] = {1, 3, 2, 2, 3, 4};
    EXPECT_EQ(std::vector<unsigned>(tess.indexes, tess.indexes + 6), std::vector<unsigned>(expected, expected + 6));
}

TEST_F(SurfaceTest, GridKeepsFewerColumnsFarAway) {
    GridBlock block = MakeGrid(5, 3);
    srfGridMesh_t *grid = block.grid();
    block.widthErrors = {0, 0.5f, 2, 0, 0};
    block.heightErrors = {0, 0.1f, 0};
    grid->widthLodError = block.widthErrors.data();
    grid->heightLodError = block.heightErrors.data();
    VectorSet(backEnd.viewParms.ori.origin, 0, 0, 0);
    VectorSet(backEnd.viewParms.ori.axis[0], 1, 0, 0);
    VectorClear(backEnd.ori.origin);
    for (int k = 0; k < 3; k++) {
        VectorClear(backEnd.ori.axis[k]);
        backEnd.ori.axis[k][k] = 1;
    }
    grid->lodRadius = 10;
    struct Case {
        const char *lodCurveError;
        float distance;  // of the lod origin along the view axis
        int vertexes;    // kept columns x kept rows
    } cases[] = {
        {"250", 5, 15},    // within the radius: threshold 250 keeps all
        {"250", 210, 12},  // d = 200, threshold 1.25: drops the column of error 2
        {"250", 1010, 9},  // d = 1000, threshold 0.25: 3 columns of error 0, rows of 0 and 0.1
        {"-1", 5, 6},      // no threshold: the edges and the inner column of error 0
    };
    for (const Case &c : cases) {
        Cvar_Set("r_lodCurveError", c.lodCurveError);
        VectorSet(grid->lodOrigin, c.distance, 0, 0);
        tess.numVertexes = tess.numIndexes = 0;
        rb_surfaceTable[SF_GRID](grid);
        EXPECT_EQ(tess.numVertexes, c.vertexes) << c.lodCurveError << " at " << c.distance;
    }
}

TEST_F(SurfaceTest, PolygonIsAFanWithItsOwnColours) {
    polyVert_t verts[5] = {};
    for (int i = 0; i < 5; i++) {
        VectorSet(verts[i].xyz, float(i), 1, 2);
        verts[i].st[0] = 0.5f * i;
        verts[i].modulate[0] = byte(40 * i);
        verts[i].modulate[3] = 128;
    }
    srfPoly_t poly{};
    poly.surfaceType = SF_POLY;
    poly.numVerts = 5;
    poly.verts = verts;
    tess.numVertexes = 2;
    rb_surfaceTable[SF_POLY](&poly);
    EXPECT_EQ(tess.numVertexes, 7);
    const unsigned fan[9] = {2, 3, 4, 2, 4, 5, 2, 5, 6};
    EXPECT_EQ(std::vector<unsigned>(tess.indexes, tess.indexes + 9), std::vector<unsigned>(fan, fan + 9));
    EXPECT_FLOAT_EQ(tess.xyz[6][0], 4);
    EXPECT_FLOAT_EQ(tess.texCoords[4][0][0], 1);
    EXPECT_EQ(tess.vertexColors[5][0], 120);
    EXPECT_EQ(tess.vertexColors[5][3], 128);
}

TEST_F(SurfaceTest, QuadStampFacesTheViewAndStartsANewBatchWhenFull) {
    VectorSet(backEnd.viewParms.ori.axis[0], 1, 0, 0);
    const vec3_t origin = {10, 0, 0}, left = {0, 2, 0}, up = {0, 0, 3};
    const byte color[4] = {1, 2, 3, 4};
    tess.numVertexes = 996;
    tess.numIndexes = 12;
    RB_AddQuadStampExt(origin, left, up, color, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(backEnd.pc.c_vertexes, 996);
    ASSERT_EQ(tess.numVertexes, 4);
    const unsigned quad[6] = {0, 1, 3, 3, 1, 2};
    EXPECT_EQ(std::vector<unsigned>(tess.indexes, tess.indexes + 6), std::vector<unsigned>(quad, quad + 6));
    const float corners[4][3] = {{10, 2, 3}, {10, -2, 3}, {10, -2, -3}, {10, 2, -3}};
    const float st[4][2] = {{0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.4f}, {0.1f, 0.4f}};
    for (int v = 0; v < 4; v++) {
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(tess.xyz[v][k], corners[v][k]) << v;
        EXPECT_FLOAT_EQ(tess.normal[v][0], -1);
        EXPECT_FLOAT_EQ(tess.texCoords[v][0][0], st[v][0]);
        EXPECT_FLOAT_EQ(tess.texCoords[v][1][1], st[v][1]);
        EXPECT_EQ(memcmp(tess.vertexColors[v], color, 4), 0);
    }
}

TEST_F(SurfaceTest, DisplayListIsCalledByItsNumber) {
    srfDisplayList_t list{SF_DISPLAY_LIST, 42};
    rb_surfaceTable[SF_DISPLAY_LIST](&list);
    EXPECT_EQ(fakeGL.ArgsOf("glCallList"), std::vector<std::string>{"42"});
}

TEST_F(SurfaceTest, KindOutsideTheTableIsABadSurface) {
    for (int kind : {int(SF_BAD), int(SF_NUM_SURFACE_TYPES), 1000, -1}) {
        PrintCapture capture;
        int record[4] = {kind, 0, 0, 0};
        RB_TessellateSurface(reinterpret_cast<surfaceType_t *>(record));
        EXPECT_EQ(capture.Text(), "Bad surface tesselated.\n") << kind;
        EXPECT_EQ(tess.numVertexes, 0);
    }
    PrintCapture capture;
    surfaceType_t skip = SF_SKIP;
    RB_TessellateSurface(&skip);
    EXPECT_EQ(capture.Text(), "");
}

}  // namespace

namespace {

// The back end's view: the eye at the origin looking along +x, 90 degrees each way, the world orientation.
void SetEyeView() {
    tr.viewParms = viewParms_t{};
    for (int k = 0; k < 3; k++)
        tr.viewParms.ori.axis[k][k] = 1;
    tr.viewParms.viewportWidth = 640;
    tr.viewParms.viewportHeight = 480;
    tr.viewParms.fovX = tr.viewParms.fovY = 90;
    tr.refdef.fov_x = tr.refdef.fov_y = 90;
    R_RotateForViewer();
    R_SetupProjection();
    backEnd.viewParms = tr.viewParms;
    backEnd.ori = tr.ori;
}

TEST_F(SurfaceTest, FlareIsAViewFacingQuadSizedAndLitByItsFacing) {
    SetEyeView();
    struct Case {
        const char *flares;
        vec3_t origin, normal;
        int vertexes;
        float corner[3];  // the quad's first corner: position + left + up
        int brightness;
        int depthReads;
    } cases[] = {
        // Facing the eye, 97 units off after the 3-unit lift: size 30 x 97 / 512.
        {"2", {100, 0, 0}, {-1, 0, 0}, 4, {97, 30 * 97 / 512.0f, 30 * 97 / 512.0f}, 255, 0},
        // Nearly edge on, 60 units off: c = 3 / |(60, 3, 0)| = 0.0499, and the size rises to its minimum of 5.
        {"2", {60, 0, 0}, {0, 1, 0}, 4, {60, 8, 5}, 12, 0},
        {"0", {100, 0, 0}, {-1, 0, 0}, 0, {}, 0, 0},  // flares off
        {"2", {-100, 0, 0}, {1, 0, 0}, 0, {}, 0, 0},  // behind the eye
        {"1", {100, 0, 0}, {-1, 0, 0}, 4, {97, 30 * 97 / 512.0f, 30 * 97 / 512.0f}, 255, 1},
    };
    for (const Case &c : cases) {
        Cvar_Set("r_flares", c.flares);
        srfFlare_t flare{};
        flare.surfaceType = SF_FLARE;
        VectorCopy(c.origin, flare.origin);
        VectorCopy(c.normal, flare.normal);
        tess.numVertexes = tess.numIndexes = 0;
        fakeGL.Clear();
        rb_surfaceTable[SF_FLARE](&flare);
        ASSERT_EQ(tess.numVertexes, c.vertexes) << c.flares << " at " << c.origin[0];
        EXPECT_EQ(fakeGL.Count("glReadPixels"), c.depthReads);
        if (!c.vertexes)
            continue;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(tess.xyz[0][k], c.corner[k], 1e-3) << k;
        EXPECT_EQ(tess.vertexColors[0][0], c.brightness);
        EXPECT_EQ(tess.vertexColors[0][3], 255);
    }
    Cvar_Set("r_flares", "0");
}

}  // namespace

namespace {

// A flare 100 units ahead behind a wall drawn 50 units ahead is hidden with "r_flares" 1, which reads the depth
// buffer, and drawn with "r_flares" 2, which does not; one in front of the wall is drawn either way.
using SurfaceDevice = RendererDeviceTest;

TEST_F(SurfaceDevice, FlareBehindAWallIsHiddenOnlyByTheDepthTest) {
    SetEyeView();
    SetViewportAndScissor();
    ygl.LoadMatrixf(backEnd.ori.modelMatrix);
    ygl.Clear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    GL_State(GLS_DEFAULT);
    ygl.Begin(GL_QUADS);
    ygl.Vertex3f(50, 200, 200);
    ygl.Vertex3f(50, -200, 200);
    ygl.Vertex3f(50, -200, -200);
    ygl.Vertex3f(50, 200, -200);
    ygl.End();
    ygl.Finish();
    struct Case {
        const char *flares;
        float x;
        int vertexes;
    } cases[] = {{"1", 100, 0}, {"2", 100, 4}, {"1", 40, 4}};
    for (const Case &c : cases) {
        Cvar_Set("r_flares", c.flares);
        srfFlare_t flare{};
        flare.surfaceType = SF_FLARE;
        VectorSet(flare.origin, c.x, 0, 0);
        VectorSet(flare.normal, -1, 0, 0);
        RB_BeginSurface(tr.defaultShader, 0);
        rb_surfaceTable[SF_FLARE](&flare);
        EXPECT_EQ(tess.numVertexes, c.vertexes) << "r_flares " << c.flares << " at " << c.x;
        tess.numVertexes = tess.numIndexes = 0;
    }
    Cvar_Set("r_flares", "0");
}

}  // namespace
