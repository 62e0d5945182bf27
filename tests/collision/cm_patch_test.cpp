// Patch collision: traces against the two-room map's curved wall, the back
// side, straddling boxes, flat and bent patches built here, bad sizes, the
// winding chop, the storage for patch records and the shared grid, and the
// plane search's buckets against the search of every plane in order. Fixture:
// the two-room map of tests/collision/maps.py and control-point grids written
// in the test.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "collision/cm_patch.h"
#include "collision/cm_patch_probe.h"
#include "collision/cm_polylib.h"
#include "common/zone.h"
#include "tests/collision/support/cm_fixture.h"

namespace {

class Patch : public CollisionTest {
protected:
    trace_t Sweep(float fromX, float toX, float y, float half) {
        vec3_t start = {fromX, y, 48}, end = {toX, y, 48};
        vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
        trace_t tr;
        CM_BoxTrace(&tr, start, end, mins, maxs, 0, CONTENTS_SOLID);
        return tr;
    }
};

// The demo map's curved wall in room B bows towards -x and faces +x: on the
// grid the surface runs from x = 180 at y = 0 to x = 200 at y = +-64, so a
// point of it at height y lies at x = 180 + 20 |y| / 64, and the stop 0.125
// units in front of it lies 0.125 / |normal x| further along x.
constexpr float SURFACE_NORMAL_X = 0.95448f;  // 64 / sqrt(64^2 + 20^2)
float SurfaceX(float y) { return 180 + 20 * fabsf(y) / 64; }

TEST_F(Patch, BoxAndPointStopOnTheCurvedWall) {
    CmLoadWorld("tworooms");
    const float gap = SURFACE_CLIP_EPSILON / SURFACE_NORMAL_X;

    // The box meets the hollow with its corners at y = +-8 first.
    trace_t tr = Sweep(240, 100, 0, 8);
    EXPECT_NEAR(tr.endpos[0] - 8, SurfaceX(8) + gap, 0.01f);
    EXPECT_EQ(tr.contents, CONTENTS_SOLID);
    EXPECT_FALSE(tr.startsolid);

    tr = Sweep(240, 100, 32, 0);
    EXPECT_NEAR(tr.endpos[0], SurfaceX(32) + gap, 0.01f);
    EXPECT_NEAR(tr.plane.normal[0], SURFACE_NORMAL_X, 0.001f);
}

TEST_F(Patch, NoCurvesLetsEverythingThrough) {
    CmLoadWorld("tworooms");
    Cvar_Set("cm_noCurves", "1");
    EXPECT_EQ(Sweep(240, 100, 0, 8).fraction, 1);
    EXPECT_EQ(Sweep(240, 100, 32, 0).fraction, 1);
    vec3_t onSurface = {180, 0, 48}, box[2] = {{-8, -8, -8}, {8, 8, 8}};
    trace_t tr;
    CM_BoxTrace(&tr, onSurface, onSurface, box[0], box[1], 0, CONTENTS_SOLID);
    EXPECT_FALSE(tr.startsolid);
}

TEST_F(Patch, TheBackSideLetsTracesThrough) {
    CmLoadWorld("tworooms");
    EXPECT_EQ(Sweep(100, 240, 32, 0).fraction, 1);
    EXPECT_EQ(Sweep(100, 240, 32, 8).fraction, 1);
}

TEST_F(Patch, ABoxStraddlingTheSurfaceIsInside) {
    CmLoadWorld("tworooms");
    vec3_t box[2] = {{-8, -8, -8}, {8, 8, 8}};
    struct {
        float x;
        bool inside;
    } cases[] = {{180, true}, {175, true}, {150, false}, {195, false}};
    for (const auto &c : cases) {
        vec3_t at = {c.x, 0, 48};
        trace_t tr;
        CM_BoxTrace(&tr, at, at, box[0], box[1], 0, CONTENTS_SOLID);
        EXPECT_EQ(tr.startsolid != 0, c.inside) << c.x;
        EXPECT_EQ(tr.allsolid != 0, c.inside) << c.x;
    }
}

std::vector<vec3_t> Grid(int width, int height, float (*x)(int i, int j)) {
    std::vector<vec3_t> points(width * height);
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            VectorSet(points[j * width + i], x(i, j), i * 32.0f, j * 32.0f);
    return points;
}

TEST_F(Patch, AFlatPatchIsOneQuadWithABackPlane) {
    std::vector<vec3_t> points = Grid(3, 3, [](int, int) { return 0.0f; });
    patchCollide_s *pc = CM_GeneratePatchCollide(3, 3, points.data());
    ASSERT_EQ(pc->numFacets, 1);
    const facet_t &facet = pc->facets[0];
    EXPECT_EQ(facet.borderPlanes[facet.numBorders - 1], facet.surfacePlane);
    EXPECT_EQ(facet.borderInward[facet.numBorders - 1], 1);
    EXPECT_EQ(pc->bounds[0][0], -1);
    EXPECT_EQ(pc->bounds[1][1], 65) << "the bounds grow by one unit";
}

TEST_F(Patch, ABentColumnIsSubdividedUntilTheChordsFollowTheCurve) {
    // A control column b units out puts the curve's middle b / 2 out, b / 4
    // off the chord. At 40 that is 10: one split into two chords that follow
    // the curve within 5 units. At 160 the first halves are still 20 off:
    // each is split again, and the curve points at 60 and 80 units make
    // four chords. The rows are straight and collapse into one.
    struct {
        float bend;
        int facets;
        float reach;
    } cases[] = {{40, 2, 20}, {160, 4, 80}};
    for (const auto &c : cases) {
        static float bend;
        bend = c.bend;
        std::vector<vec3_t> points = Grid(3, 3, [](int i, int) { return i == 1 ? bend : 0.0f; });
        int blocks = c_totalPatchBlocks;
        patchCollide_s *pc = CM_GeneratePatchCollide(3, 3, points.data());
        EXPECT_EQ(pc->numFacets, c.facets) << c.bend;
        EXPECT_EQ(c_totalPatchBlocks - blocks, c.facets) << c.bend;
        EXPECT_NEAR(pc->bounds[1][0], c.reach + 1, 0.001f) << "the curve's middle is on the grid, " << c.bend;
    }
}

TEST_F(Patch, AFullGridTakesChordsUntilThereIsRoom) {
    // 129 columns, every control column 40 units out: each of the 64 pieces
    // wants one split, but a split needs two free columns. The first piece
    // leaves 128, the second 127 as chords; from then on each split and its
    // two flat halves end where they began, so 62 pieces are split into two
    // facets each and the grid ends with 127 columns.
    std::vector<vec3_t> points = Grid(129, 3, [](int i, int) { return i % 2 ? 40.0f : 0.0f; });
    int blocks = c_totalPatchBlocks;
    patchCollide_s *pc = CM_GeneratePatchCollide(129, 3, points.data());
    EXPECT_EQ(c_totalPatchBlocks - blocks, 126);
    EXPECT_EQ(pc->numFacets, 126);
    EXPECT_NEAR(pc->bounds[1][0], 20 + 1, 0.001f);
}

// A control grid of `width` x `height` points from a function of the column
// and the row.
template <typename F>
std::vector<vec3_t> Points(int width, int height, F at) {
    std::vector<vec3_t> points(width * height);
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            at(i, j, points[j * width + i]);
    return points;
}

// A small, fixed scatter in [-1, 1] that needs no generator.
float Scatter(int i, int j) {
    const unsigned h = (static_cast<unsigned>(i) * 2654435761u) ^ (static_cast<unsigned>(j) * 40503u + 977u);
    return static_cast<float>((h >> 8) % 2001) / 1000.0f - 1;
}

// The bucketed plane search must give every patch exactly the planes, in the
// same order, and so the facets that the search of every plane in turn gives:
// on grids whose planes share within the epsilon, lie close in direction,
// come from cells too small for the buckets' bound, or are too thin to
// normalise.
TEST_F(Patch, BucketedPlaneSearchGivesThePlanesAndFacetsOfTheSearchInOrder) {
    struct {
        const char *name;
        int width, height;
        std::vector<vec3_t> points;
    } cases[] = {
        {"a full grid of 129 wavy columns", 129, 3,
         Points(129, 3,
                [](int i, int j, vec3_t out) {
                    VectorSet(out, 40 * sinf(i * 0.7f) + 2 * Scatter(i, j), i * 16.0f, j * 64.0f);
                })},
        {"a dome", 17, 17,
         Points(17, 17,
                [](int i, int j, vec3_t out) {
                    const float x = (i - 8) / 8.0f, y = (j - 8) / 8.0f;
                    VectorSet(out, i * 48.0f, j * 48.0f, 400 * (1 - 0.5f * (x * x + y * y)));
                })},
        {"a wrapped cylinder", 17, 5,
         Points(17, 5,
                [](int i, int j, vec3_t out) {
                    const float a = (i % 16) * static_cast<float>(M_PI) / 8;
                    VectorSet(out, 256 * cosf(a), 256 * sinf(a), j * 64.0f);
                })},
        {"a scattered floor that shares planes within the epsilon", 33, 9,
         Points(33, 9, [](int i, int j, vec3_t out) { VectorSet(out, i * 24.0f, j * 24.0f, 0.12f * Scatter(i, j)); })},
        {"a rippled wall of planes close in direction", 33, 9,
         Points(33, 9,
                [](int i, int j, vec3_t out) { VectorSet(out, 3 * Scatter(i, j) + 0.5f * j, i * 16.0f, j * 40.0f); })},
        {"cells of a few tenths", 9, 9,
         Points(9, 9, [](int i, int j, vec3_t out) { VectorSet(out, i * 0.3f, j * 0.3f, 0.05f * Scatter(i, j)); })},
        {"far from the origin", 17, 9,
         Points(17, 9,
                [](int i, int j, vec3_t out) {
                    VectorSet(out, 60000 + i * 32.0f, -60000 + j * 32.0f, 30 * Scatter(i, j) + 200 * sinf(i * 0.4f));
                })},
        // Edges so long that their products overflow: no lean bounds the search.
        {"a corner far past any map", 129, 3,
         Points(129, 3,
                [](int i, int j, vec3_t out) {
                    VectorSet(out, i >= 126 ? 2e19f : 40 * sinf(i * 0.7f) + 2 * Scatter(i, j), i * 16.0f, j * 64.0f);
                })},
        {"slivers too thin to normalise", 5, 3,
         Points(5, 3,
                [](int i, int j, vec3_t out) {
                    VectorSet(out, 32.0f * i + 0.2f * j, 3e-6f * static_cast<float>(i * j), 0);
                })},
    };
    for (auto &c : cases) {
        cm_patchLinearPlaneSearch = 1;
        patchCollide_s *inOrder = CM_GeneratePatchCollide(c.width, c.height, c.points.data());
        cm_patchLinearPlaneSearch = 0;
        patchCollide_s *bucketed = CM_GeneratePatchCollide(c.width, c.height, c.points.data());
        ASSERT_GT(inOrder->numPlanes, 0) << c.name;
        ASSERT_EQ(bucketed->numPlanes, inOrder->numPlanes) << c.name;
        EXPECT_EQ(memcmp(bucketed->planes, inOrder->planes, inOrder->numPlanes * sizeof(patchPlane_t)), 0) << c.name;
        ASSERT_EQ(bucketed->numFacets, inOrder->numFacets) << c.name;
        if (inOrder->numFacets) {
            EXPECT_EQ(memcmp(bucketed->facets, inOrder->facets, inOrder->numFacets * sizeof(facet_t)), 0) << c.name;
        }
    }
}

TEST_F(Patch, BadSizesAreRefusedBeforeAnyWork) {
    std::vector<vec3_t> points(131 * 3);
    struct {
        int width, height;
        const char *message;
    } cases[] = {
        {5, 2, "CM_GeneratePatchFacets: bad parameters: (5, 2, "},
        {4, 3, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {131, 3, "CM_GeneratePatchFacets: source is > CM_MAX_GRID_SIZE"},
    };
    for (const auto &c : cases) {
        std::string message = CatchDrop([&] { CM_GeneratePatchCollide(c.width, c.height, points.data()); });
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
}

TEST(Winding, ChoppingKeepsTheFrontAndLandsExactlyOnAxialPlanes) {
    vec3_t up = {0, 0, 1}, alongX = {1, 0, 0}, slanted = {0.6f, 0.8f, 0};
    winding_t *w = BaseWindingForPlane(up, 10);
    ASSERT_EQ(w->numpoints, 4);
    ChopWindingInPlace(&w, alongX, 100, 0.1f);
    ASSERT_NE(w, nullptr);
    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);
    EXPECT_EQ(mins[0], 100);
    EXPECT_EQ(maxs[0], MAX_MAP_BOUNDS);
    EXPECT_EQ(mins[2], 10);
    ChopWindingInPlace(&w, slanted, 1e6f, 0.1f);
    EXPECT_EQ(w, nullptr) << "nothing in front";
}

TEST_F(Patch, PatchRecordsAreRoomOfTheBspTag) {
    patchCollide_s *records = CM_PreparePatchCollide(3);
    EXPECT_EQ(Z_IsFromZone(records, TAG_BSP), static_cast<int>(3 * sizeof(patchCollide_s)));
    records[2].numFacets = 7;  // all three are usable
    Z_Free(records);
    EXPECT_NE(CM_PreparePatchCollide(0), nullptr);

    struct {
        int count;
        const char *message;
    } bad[] = {
        {-1, "CM_PreparePatchCollide: bad count -1"},
        {INT_MAX, "CM_PreparePatchCollide: bad count 2147483647"},
        {INT_MAX / static_cast<int>(sizeof(patchCollide_s)) + 1, nullptr},  // the byte count would wrap
    };
    for (const auto &c : bad) {
        std::string message = CatchDrop([&] { CM_PreparePatchCollide(c.count); });
        if (c.message)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_EQ(message.rfind("CM_PreparePatchCollide: bad count ", 0), 0u) << message;
    }
}

TEST_F(Patch, TheSharedGridIsHeldOnceAndFreedOnce) {
    ASSERT_EQ(cm_grid, nullptr);
    CM_GridAlloc();
    cGrid_t *grid = cm_grid;
    EXPECT_EQ(Z_IsFromZone(grid, TAG_TEMP_WORKSPACE), static_cast<int>(sizeof(cGrid_t)));
    grid->points[MAX_GRID_SIZE - 1][MAX_GRID_SIZE - 1][2] = 1;  // the whole grid is there
    CM_GridAlloc();
    EXPECT_EQ(cm_grid, grid) << "a second call keeps the grid it holds";
    CM_GridDealloc();
    EXPECT_EQ(cm_grid, nullptr);
    CM_GridDealloc();  // nothing held: nothing freed
    EXPECT_EQ(cm_grid, nullptr);
}

}  // namespace
