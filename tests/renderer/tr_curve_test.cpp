// Curved patches: subdivision where the curve bends, removal of straight rows
// and columns, the transposed tall grid, the 65-point limit and the normals.
// Fixture: small control grids written in the test (positions and colours by hand), and the map tool's tall patch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_maps.h"

namespace {

class CurveTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
    }
    void TearDown() override {
        RendererTest::TearDown();
        TrMemResetFiles();
    }
};

// A grid of control points, row by row, from a function of (column, row).
template <typename Place>
std::vector<drawVert_t> Grid(int width, int height, Place place) {
    std::vector<drawVert_t> points(width * height);
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            drawVert_t &v = points[r * width + c];
            v = drawVert_t{};
            place(c, r, v);
        }
    return points;
}

const drawVert_t &At(const srfGridMesh_t *grid, int col, int row) { return grid->verts[row * grid->width + col]; }

TEST_F(CurveTest, FlatPatchLosesItsMiddleRowAndColumn) {
    auto points = Grid(3, 3, [](int c, int r, drawVert_t &v) { VectorSet(v.xyz, 8.0f * c, 8.0f * r, 0); });
    const srfGridMesh_t *grid = R_SubdividePatchToGrid(3, 3, points.data());
    ASSERT_EQ(grid->surfaceType, SF_GRID);
    ASSERT_EQ(grid->width, 2);
    ASSERT_EQ(grid->height, 2);
    EXPECT_EQ(At(grid, 1, 0).xyz[0], 16);
    EXPECT_EQ(At(grid, 0, 1).xyz[1], 16);
    // Rows run along +y and columns along +x: the normal is +z.
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(grid->verts[i].normal[2], 1) << i;
        EXPECT_FLOAT_EQ(grid->verts[i].normal[0], 0) << i;
    }
    EXPECT_EQ(grid->widthLodError[0], 0);
    EXPECT_EQ(grid->widthLodError[1], 0);
    // The bounds and sphere of the points.
    EXPECT_EQ(grid->meshBounds[1][0], 16);
    EXPECT_EQ(grid->localOrigin[0], 8);
    EXPECT_FLOAT_EQ(grid->meshRadius, sqrtf(128));
    EXPECT_FLOAT_EQ(grid->lodRadius, grid->meshRadius);
}

// Distance of point p from the line through the origin along d, in the x-z plane.
float OffLine(float px, float pz, float dx, float dz) { return fabsf(px * dz - pz * dx) / sqrtf(dx * dx + dz * dz); }

TEST_F(CurveTest, BentPatchIsSplitUntilEachPieceIsWithinTheSubdivisions) {
    ASSERT_EQ(r_subdivisions->value, 4);
    // The middle column is raised by 20: the curve strays 10 units from its chord.
    const byte shade[3] = {200, 100, 0};
    auto points = Grid(3, 3, [&](int c, int r, drawVert_t &v) {
        VectorSet(v.xyz, 16.0f * c, 8.0f * r, c == 1 ? 20.0f : 0.0f);
        for (auto &color : v.color)
            color[0] = color[1] = color[2] = color[3] = shade[c];
    });
    const srfGridMesh_t *grid = R_SubdividePatchToGrid(3, 3, points.data());
    ASSERT_EQ(grid->width, 5);
    ASSERT_EQ(grid->height, 2) << "the straight rows are dropped";

    // Every column lies on the curve B(t) = 2 t (1 - t) (16, 20) + t^2 (32, 0).
    for (int c = 0; c < 5; c++) {
        const float t = c / 4.0f;
        EXPECT_FLOAT_EQ(At(grid, c, 0).xyz[0], 32 * t) << c;
        EXPECT_FLOAT_EQ(At(grid, c, 1).xyz[2], 40 * t * (1 - t)) << c;
    }
    // Each half's control polygon (0, 0), (8, 10), (16, 10) strays this far at its middle (8, 7.5).
    const float half = OffLine(8, 7.5f, 16, 10);
    EXPECT_NEAR(half, 2.12f, 0.01f);
    EXPECT_FLOAT_EQ(grid->widthLodError[0], 0);
    EXPECT_FLOAT_EQ(grid->widthLodError[1], 1 / half);
    EXPECT_FLOAT_EQ(grid->widthLodError[2], 1 / 10.0f) << "the inverse deviation of the piece that was split";
    EXPECT_FLOAT_EQ(grid->widthLodError[3], 1 / half);
    EXPECT_FLOAT_EQ(grid->widthLodError[4], 0);
    // Colours halve with every midpoint: 200, 150, 100, 50, 0 along the curve.
    for (int c = 0; c < 5; c++)
        EXPECT_EQ(At(grid, c, 0).color[2][1], 200 - 50 * c) << c;
}

TEST_F(CurveTest, GridStopsGrowingAtSixtyFiveColumns) {
    // A long shallow arc: every split quarters the deviation of 10,000 units,
    // so 64 pieces would be needed.
    auto points = Grid(
        3, 3, [](int c, int r, drawVert_t &v) { VectorSet(v.xyz, 100000.0f * c, 8.0f * r, c == 1 ? 20000.0f : 0.0f); });
    const srfGridMesh_t *grid = R_SubdividePatchToGrid(3, 3, points.data());
    EXPECT_EQ(grid->width, 65);
    EXPECT_EQ(grid->height, 2);
}

TEST_F(CurveTest, TallGridComesOutTransposedWithItsErrorsExchanged) {
    // Straight along the width; along the height two pieces bent by 4 and 2
    // (deviations 2 and 1, within the subdivisions).
    const float bend[5] = {0, 4, 0, 2, 0};
    auto points = Grid(3, 5, [&](int c, int r, drawVert_t &v) { VectorSet(v.xyz, 8.0f * c, 8.0f * r, bend[r]); });
    const srfGridMesh_t *grid = R_SubdividePatchToGrid(3, 5, points.data());
    ASSERT_EQ(grid->width, 5);
    ASSERT_EQ(grid->height, 2);
    // Column c of the result is the old row 4 - c; row r the old column r
    // (the middle column was straight and went).
    const float onCurve[5] = {0, 2, 0, 1, 0};  // the bent rows moved onto the curve
    for (int c = 0; c < 5; c++) {
        for (int r = 0; r < 2; r++) {
            EXPECT_EQ(At(grid, c, r).xyz[0], 16.0f * r) << c << "," << r;
            EXPECT_EQ(At(grid, c, r).xyz[1], 8.0f * (4 - c)) << c << "," << r;
            EXPECT_FLOAT_EQ(At(grid, c, r).xyz[2], onCurve[4 - c]) << c << "," << r;
        }
    }
    const float width[5] = {0, 1, 0, 0.5f, 0};  // the old row errors 0, 1/2, 0, 1/1, 0 reversed
    for (int i = 0; i < 5; i++)
        EXPECT_FLOAT_EQ(grid->widthLodError[i], width[i]) << i;
    EXPECT_EQ(grid->heightLodError[0], 0);
    EXPECT_EQ(grid->heightLodError[1], 0);
}

TEST_F(CurveTest, ToolsTallPatchLoadsWiderThanTall) {
    TrServeMap("tallpatch", TrMapBytes("tallpatch"));
    re->LoadWorld("maps/tallpatch.bsp");
    ASSERT_EQ(s_worldData.numsurfaces, 1);
    const auto *grid = reinterpret_cast<const srfGridMesh_t *>(s_worldData.surfaces[0].data);
    ASSERT_EQ(grid->surfaceType, SF_GRID);
    EXPECT_GT(grid->width, grid->height);
    EXPECT_EQ(grid->height, 2) << "straight across its 3 columns";
}

// Corners of a square loop of radius 10 round the z axis, column by column.
const float loop[9][2] = {{10, 0}, {10, 10}, {0, 10}, {-10, 10}, {-10, 0}, {-10, -10}, {0, -10}, {10, -10}, {10, 0}};

TEST_F(CurveTest, ClosedTubeTakesItsNormalsAcrossTheSeam) {
    auto tube = Grid(9, 3, [](int c, int r, drawVert_t &v) { VectorSet(v.xyz, loop[c][0], loop[c][1], 8.0f * r); });
    const srfGridMesh_t *grid = R_SubdividePatchToGrid(9, 3, tube.data());
    ASSERT_EQ(grid->width, 9) << "quarter circles within the subdivisions";
    ASSERT_EQ(grid->height, 2);
    // On the seam the normal is radial, as it is everywhere on a tube.
    const float *seam = At(grid, 0, 0).normal;
    EXPECT_NEAR(fabsf(seam[0]), 1, 1e-5f);
    EXPECT_NEAR(seam[1], 0, 1e-5f);
    EXPECT_NEAR(seam[2], 0, 1e-5f);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(At(grid, 8, 0).normal[k], seam[k], 1e-5f);

    // Opened by two units the seam is an edge: its normal leans along the tube's wall.
    auto open = Grid(9, 3, [](int c, int r, drawVert_t &v) {
        VectorSet(v.xyz, loop[c][0], loop[c][1] - (c == 8 ? 2.0f : 0.0f), 8.0f * r);
    });
    const srfGridMesh_t *edge = R_SubdividePatchToGrid(9, 3, open.data());
    EXPECT_GT(fabsf(At(edge, 0, 0).normal[1]), 0.1f);
}

TEST_F(CurveTest, PointWhoseNeighboursAllCoincideHasNoNormal) {
    auto points = Grid(3, 3, [](int, int, drawVert_t &v) { VectorSet(v.xyz, 5, 5, 5); });
    const srfGridMesh_t *grid = R_SubdividePatchToGrid(3, 3, points.data());
    ASSERT_EQ(grid->width, 2);
    ASSERT_EQ(grid->height, 2);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(grid->verts[i].normal[k], 0) << i;
}

}  // namespace
