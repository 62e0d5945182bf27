// Curved patches as solids: the control grid is subdivided until it follows
// the curve within 16 units, cut into facets bounded by border and bevel
// planes, and swept against boxes and points like thin convex brushes.
#include "collision/cm_patch.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "collision/cm_patch_probe.h"
#include "collision/cm_polylib.h"
#include "common/common.h"
#include "common/zone.h"

int c_totalPatchBlocks;
cGrid_t *cm_grid;

constexpr float SUBDIVIDE_DISTANCE = 16;  // tested squared
constexpr float POINT_EPSILON = 0.1f;
constexpr float PLANE_TRI_EPSILON = 0.1f;
constexpr float WRAP_POINT_EPSILON = 0.1f;
constexpr float NORMAL_EPSILON = 0.00015f;
constexpr float DIST_EPSILON = 0.0235f;
constexpr float CHOP_EPSILON = 0.1f;

// Work storage while one patch is built.
static patchPlane_t planes[MAX_PATCH_PLANES];
static int numPlanes;
static facet_t facets[MAX_FACETS];
static int numFacets;
static cGrid_t workGrid;
static int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];
static int debugBlock;  // a facet had points on both sides of a border

// --- The grid ---------------------------------------------------------------------------

static void CM_SetGridWrapWidth(cGrid_t *grid) {
    grid->wrapWidth = 1;
    for (int j = 0; j < grid->height && grid->wrapWidth; j++)
        for (int k = 0; k < 3; k++)
            if (fabsf(grid->points[0][j][k] - grid->points[grid->width - 1][j][k]) > WRAP_POINT_EPSILON) {
                grid->wrapWidth = 0;
                break;
            }
}

// Columns still to be walked by the subdivision, the next one last.
static vec3_t pendingColumns[MAX_GRID_SIZE][MAX_GRID_SIZE];

// Columns i and i + 2 lie on the curve and i + 1 is their control column:
// replace the control column by curve points until the chords follow the
// curve within the subdivision distance. The walk keeps the columns ahead
// of it on a stack, so a dropped or added column costs one column copy
// rather than a shift of the rest of the grid.
static void CM_SubdivideGridColumns(cGrid_t *grid) {
    const size_t columnBytes = grid->height * sizeof(vec3_t);
    int pending = 0;
    for (int i = grid->width - 1; i > 0; i--)
        memcpy(pendingColumns[pending++], grid->points[i], columnBytes);
    int done = 1;  // columns settled in the grid; the last of them is on the curve
    while (pending >= 2) {
        const vec3_t *a = grid->points[done - 1];
        vec3_t *b = pendingColumns[pending - 1], *c = pendingColumns[pending - 2];
        bool flat = true;
        for (int j = 0; j < grid->height && flat; j++) {
            vec3_t curve, linear, delta;
            for (int k = 0; k < 3; k++) {
                curve[k] = 0.5f * (0.5f * (a[j][k] + b[j][k]) + 0.5f * (b[j][k] + c[j][k]));
                linear[k] = 0.5f * (a[j][k] + c[j][k]);
            }
            VectorSubtract(curve, linear, delta);
            if (VectorLengthSquared(delta) >= SUBDIVIDE_DISTANCE * SUBDIVIDE_DISTANCE)
                flat = false;
        }
        // A full grid takes the chord as it is.
        if (flat || done + pending + 2 > MAX_GRID_SIZE) {
            memcpy(grid->points[done++], c, columnBytes);
            pending -= 2;
            continue;
        }
        // The control column gives way to the curve's point between two new
        // control columns; the walk goes on from a over the first half.
        vec3_t *mid = pendingColumns[pending], *prev = pendingColumns[pending + 1];
        for (int j = 0; j < grid->height; j++)
            for (int k = 0; k < 3; k++) {
                float before = 0.5f * (a[j][k] + b[j][k]), after = 0.5f * (b[j][k] + c[j][k]);
                prev[j][k] = before;
                mid[j][k] = 0.5f * (before + after);
                b[j][k] = after;
            }
        pending += 2;
    }
    while (pending)
        memcpy(grid->points[done++], pendingColumns[--pending], columnBytes);
    grid->width = done;
}

static bool CM_ComparePoints(const float *a, const float *b) {
    for (int k = 0; k < 3; k++)
        if (fabsf(a[k] - b[k]) > POINT_EPSILON)
            return false;
    return true;
}

// A column that repeats the one kept before it is dropped.
static void CM_RemoveDegenerateColumns(cGrid_t *grid) {
    int kept = 0;
    for (int i = 1; i < grid->width; i++) {
        bool same = true;
        for (int j = 0; j < grid->height && same; j++)
            same = CM_ComparePoints(grid->points[kept][j], grid->points[i][j]);
        if (same)
            continue;
        if (++kept != i)
            memcpy(grid->points[kept], grid->points[i], grid->height * sizeof(vec3_t));
    }
    grid->width = kept + 1;
}

static void CM_TransposeGrid(cGrid_t *grid) {
    int side = grid->width > grid->height ? grid->width : grid->height;
    for (int i = 0; i < side; i++)
        for (int j = i + 1; j < side; j++)
            for (int k = 0; k < 3; k++) {
                float t = grid->points[i][j][k];
                grid->points[i][j][k] = grid->points[j][i][k];
                grid->points[j][i][k] = t;
            }
    int t = grid->width;
    grid->width = grid->height;
    grid->height = t;
    t = grid->wrapWidth;
    grid->wrapWidth = grid->wrapHeight;
    grid->wrapHeight = t;
}

// --- Planes ---------------------------------------------------------------------------------

static int CM_SignbitsForNormal(const float *normal) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (normal[j] < 0)
            bits |= 1 << j;
    return bits;
}

// --- The plane hash ---
// A triangle shares the first earlier plane that holds its three points within
// the plane-triangle epsilon and faces its way. Holding the corners bounds how
// far that plane's normal may lean from the triangle's (the less, the larger
// the triangle), so only planes whose normals lie in the cells around the
// triangle's normal need testing. Planes are kept in buckets by the cell of
// their normal, each bucket in plane order; a plane whose normal is not of
// unit length (from a sliver too thin to normalise) has no such bound and is
// tested by every search. When the bound is too loose to help, the search
// tests every plane in order.

int cm_patchLinearPlaneSearch;

constexpr int PLANE_CELLS = 16;  // cells per unit of a normal component
constexpr int PLANE_BUCKETS = 1024;
constexpr int MAX_SEARCH_CELLS = 64;
constexpr float MAX_NORMAL_LEAN = 0.25f;  // past this the search tests every plane
constexpr int FEW_PLANES = 64;            // fewer are tested in turn faster than the buckets are walked

static int planeBucketFirst[PLANE_BUCKETS], planeBucketLast[PLANE_BUCKETS];
static int planeBucketNext[MAX_PATCH_PLANES];  // -1 ends a bucket
static int oddPlanes[MAX_PATCH_PLANES];        // planes whose normals are not unit vectors
static int numOddPlanes;

static void CM_ClearPlaneHash() {
    memset(planeBucketFirst, -1, sizeof(planeBucketFirst));
    numOddPlanes = 0;
}

// Clamped before the conversion, which a value out of range would make undefined.
static int CM_PlaneCell(float component) {
    const float cell = floorf((component + 1) * PLANE_CELLS);
    if (!(cell > 0))
        return 0;
    return cell < 2 * PLANE_CELLS ? static_cast<int>(cell) : 2 * PLANE_CELLS;
}

static int CM_PlaneBucket(int x, int y, int z) {
    const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u ^
                       static_cast<unsigned>(z) * 83492791u;
    return static_cast<int>(h & (PLANE_BUCKETS - 1));
}

static void CM_HashPlane(int planeNum) {
    const float *n = planes[planeNum].plane;
    const float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(fabsf(lengthSquared - 1) <= 0.0001f)) {
        oddPlanes[numOddPlanes++] = planeNum;
        return;
    }
    const int bucket = CM_PlaneBucket(CM_PlaneCell(n[0]), CM_PlaneCell(n[1]), CM_PlaneCell(n[2]));
    planeBucketNext[planeNum] = -1;
    if (planeBucketFirst[bucket] < 0)
        planeBucketFirst[bucket] = planeNum;
    else
        planeBucketNext[planeBucketLast[bucket]] = planeNum;
    planeBucketLast[bucket] = planeNum;
}

static int CM_AppendPlane(const float *plane) {
    patchPlane_t &out = planes[numPlanes];
    Vector4Copy(plane, out.plane);
    out.signbits = CM_SignbitsForNormal(plane);
    CM_HashPlane(numPlanes);
    return numPlanes++;
}

// The test of one plane against a triangle: it faces the triangle's way and
// holds its three points.
static bool CM_PlaneHoldsTriangle(int planeNum, const float *n, const float *a, const float *b, const float *c) {
    const float x = planes[planeNum].plane[0], y = planes[planeNum].plane[1], z = planes[planeNum].plane[2],
                d = planes[planeNum].plane[3];
    if (n[0] * x + n[1] * y + n[2] * z < 0)
        return false;
    if (fabsf(a[0] * x + a[1] * y + a[2] * z - d) > PLANE_TRI_EPSILON ||
        fabsf(b[0] * x + b[1] * y + b[2] * z - d) > PLANE_TRI_EPSILON ||
        fabsf(c[0] * x + c[1] * y + c[2] * z - d) > PLANE_TRI_EPSILON)
        return false;
    return true;
}

// How far (as a distance between unit vectors) the normal of a plane that
// holds the triangle p1 p2 p3 may lie from the triangle's normal, or a value
// above MAX_NORMAL_LEAN when that is not bounded usefully. A plane holding the
// corners within e puts the edges p2 - p1 and p3 - p1 within 2e of it, which
// bounds the normal's part along the triangle by 2e sqrt(2 (|d1|^2 + |d2|^2))
// over the cross product's length; the rest is allowance for float rounding
// of the tests at large coordinates.
static float CM_NormalLean(const float *p1, const float *p2, const float *p3, const vec3_t d1, const vec3_t d2,
                           float crossLength) {
    if (crossLength <= 0.001f)
        return 2 * MAX_NORMAL_LEAN;
    float extent = 0;
    const float *corners[3] = {p1, p2, p3};
    for (const float *p : corners)
        for (int k = 0; k < 3; k++)
            extent = fmaxf(extent, fabsf(p[k]));
    const double slack = 2 * PLANE_TRI_EPSILON + 1e-5 * (extent + 1);
    const double edges = sqrt(2.0 * (DotProduct(d1, d1) + static_cast<double>(DotProduct(d2, d2))));
    const double along = slack * edges / crossLength;
    return static_cast<float>(sqrt(2.0) * along + 0.001);
}

// The plane through three points, shared with an earlier plane that holds them.
static int CM_FindPlane(const float *p1, const float *p2, const float *p3) {
    vec3_t d1, d2, normal;
    VectorSubtract(p2, p1, d1);
    VectorSubtract(p3, p1, d2);
    CrossProduct(d2, d1, normal);
    const float length = VectorNormalize(normal);
    if (length == 0)
        return -1;

    const float n[3] = {normal[0], normal[1], normal[2]};
    const float a[3] = {p1[0], p1[1], p1[2]}, b[3] = {p2[0], p2[1], p2[2]}, c[3] = {p3[0], p3[1], p3[2]};
    int found = -1;
    const float lean = cm_patchLinearPlaneSearch || numPlanes < FEW_PLANES ? 2 * MAX_NORMAL_LEAN
                                                                           : CM_NormalLean(p1, p2, p3, d1, d2, length);
    // The buckets only for a lean and a normal that bound the search: points
    // so far apart that their products overflow give neither (a lean that is
    // not a number fails every comparison), and are searched in order.
    int lo[3], hi[3], cells = 1;
    bool buckets = lean <= MAX_NORMAL_LEAN && std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]);
    if (buckets) {
        for (int k = 0; k < 3; k++) {
            lo[k] = CM_PlaneCell(n[k] - lean);
            hi[k] = CM_PlaneCell(n[k] + lean);
            cells *= hi[k] - lo[k] + 1;
        }
        buckets = cells <= MAX_SEARCH_CELLS;
    }
    if (!buckets) {
        for (int i = 0; i < numPlanes && found < 0; i++)
            if (CM_PlaneHoldsTriangle(i, n, a, b, c))
                found = i;
    } else {
        // The first plane that holds the triangle: the lowest number over
        // every bucket in reach and the odd planes.
        for (int x = lo[0]; x <= hi[0]; x++)
            for (int y = lo[1]; y <= hi[1]; y++)
                for (int z = lo[2]; z <= hi[2]; z++)
                    for (int i = planeBucketFirst[CM_PlaneBucket(x, y, z)]; i >= 0 && (found < 0 || i < found);
                         i = planeBucketNext[i])
                        if (CM_PlaneHoldsTriangle(i, n, a, b, c)) {
                            found = i;
                            break;
                        }
        for (int k = 0; k < numOddPlanes && (found < 0 || oddPlanes[k] < found); k++)
            if (CM_PlaneHoldsTriangle(oddPlanes[k], n, a, b, c))
                found = oddPlanes[k];
    }
    if (found >= 0)
        return found;
    if (numPlanes == MAX_PATCH_PLANES)
        Com_Error(ERR_DROP, "MAX_PATCH_PLANES");
    const float plane[4] = {normal[0], normal[1], normal[2], DotProduct(p1, normal)};
    return CM_AppendPlane(plane);
}

static bool CM_PlaneEqualOriented(const float *p, const float *plane) {
    return fabsf(p[0] - plane[0]) < NORMAL_EPSILON && fabsf(p[1] - plane[1]) < NORMAL_EPSILON &&
           fabsf(p[2] - plane[2]) < NORMAL_EPSILON && fabsf(p[3] - plane[3]) < DIST_EPSILON;
}

static bool CM_PlaneEqual(const patchPlane_t &p, const float *plane, int *flipped) {
    if (CM_PlaneEqualOriented(p.plane, plane)) {
        *flipped = 0;
        return true;
    }
    float inverted[4] = {-plane[0], -plane[1], -plane[2], -plane[3]};
    if (CM_PlaneEqualOriented(p.plane, inverted)) {
        *flipped = 1;
        return true;
    }
    return false;
}

// Plane i equals p (0) or its negation (1), tested in that order; -1 when neither.
static int CM_PlaneMatch(int i, const float *p) {
    const float x = planes[i].plane[0], y = planes[i].plane[1], z = planes[i].plane[2], d = planes[i].plane[3];
    if (fabsf(x - p[0]) < NORMAL_EPSILON && fabsf(y - p[1]) < NORMAL_EPSILON && fabsf(z - p[2]) < NORMAL_EPSILON &&
        fabsf(d - p[3]) < DIST_EPSILON)
        return 0;
    if (fabsf(x + p[0]) < NORMAL_EPSILON && fabsf(y + p[1]) < NORMAL_EPSILON && fabsf(z + p[2]) < NORMAL_EPSILON &&
        fabsf(d + p[3]) < DIST_EPSILON)
        return 1;
    return -1;
}

// The first plane equal to `plane` or to its negation, as CM_PlaneEqual; an
// equal plane's normal lies within the normal epsilon of the plane's or of its
// negation in every component, so the buckets of those two cells are enough.
static int CM_FindPlane2(const float *plane, int *flipped) {
    const float p[4] = {plane[0], plane[1], plane[2], plane[3]};
    int found = -1;
    if (cm_patchLinearPlaneSearch || numPlanes < FEW_PLANES) {
        for (int i = 0; i < numPlanes && found < 0; i++)
            if (CM_PlaneMatch(i, p) >= 0)
                found = i;
    } else {
        for (float sign = 1; sign >= -1; sign -= 2) {
            int lo[3], hi[3];
            for (int k = 0; k < 3; k++) {
                lo[k] = CM_PlaneCell(sign * p[k] - 2 * NORMAL_EPSILON);
                hi[k] = CM_PlaneCell(sign * p[k] + 2 * NORMAL_EPSILON);
            }
            for (int x = lo[0]; x <= hi[0]; x++)
                for (int y = lo[1]; y <= hi[1]; y++)
                    for (int z = lo[2]; z <= hi[2]; z++)
                        for (int i = planeBucketFirst[CM_PlaneBucket(x, y, z)]; i >= 0 && (found < 0 || i < found);
                             i = planeBucketNext[i])
                            if (CM_PlaneMatch(i, p) >= 0) {
                                found = i;
                                break;
                            }
        }
        for (int k = 0; k < numOddPlanes && (found < 0 || oddPlanes[k] < found); k++)
            if (CM_PlaneMatch(oddPlanes[k], p) >= 0)
                found = oddPlanes[k];
    }
    if (found >= 0) {
        *flipped = CM_PlaneMatch(found, p);
        return found;
    }
    if (numPlanes == MAX_PATCH_PLANES)
        Com_Error(ERR_DROP, "MAX_PATCH_PLANES reached (%d)", MAX_PATCH_PLANES);
    *flipped = 0;
    return CM_AppendPlane(plane);
}

// A component within the normal epsilon of 1 or -1 makes the vector axial.
static void CM_SnapVector(float *normal) {
    for (int i = 0; i < 3; i++) {
        if (fabsf(normal[i] - 1) < NORMAL_EPSILON || fabsf(normal[i] + 1) < NORMAL_EPSILON) {
            float v = normal[i] > 0 ? 1.0f : -1.0f;
            VectorClear(normal);
            normal[i] = v;
            return;
        }
    }
}

// The plane of a facet border, turned to face the facet's side when asked.
static void CM_BorderPlane(const facet_t &facet, int k, bool turnWhenOutward, float out[4]) {
    const float *plane = planes[facet.borderPlanes[k]].plane;
    bool turn = turnWhenOutward ? !facet.borderInward[k] : facet.borderInward[k];
    for (int j = 0; j < 4; j++)
        out[j] = turn ? -plane[j] : plane[j];
}

// --- Facets -----------------------------------------------------------------------------

enum edgeName_t { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT, EN_DIAGONAL_0, EN_DIAGONAL_1 };

// A plane through an edge of cell (i, j), standing on the cell's triangle.
static int CM_EdgePlaneNum(const cGrid_t *grid, int i, int j, edgeName_t edge) {
    static const struct {
        int p1i, p1j, p2i, p2j, triangle;
        bool reversed;
    } edges[] = {
        {0, 0, 1, 0, 0, false}, {1, 0, 1, 1, 0, false}, {0, 1, 1, 1, 1, true},
        {0, 0, 0, 1, 1, true},  {1, 1, 0, 0, 0, false}, {0, 0, 1, 1, 1, false},
    };
    const auto &e = edges[edge];
    const float *p1 = grid->points[i + e.p1i][j + e.p1j];
    const float *p2 = grid->points[i + e.p2i][j + e.p2j];
    int p = gridPlanes[i][j][e.triangle];
    if (p == -1)
        p = gridPlanes[i][j][!e.triangle];
    if (p == -1) {
        Com_Printf("WARNING: CM_GridPlane unresolvable\n");
        return -1;
    }
    vec3_t up;
    VectorMA(p1, 4, planes[p].plane, up);
    return e.reversed ? CM_FindPlane(p2, p1, up) : CM_FindPlane(p1, p2, up);
}

static void CM_SetBorderInward(facet_t *facet, const float *points[], int numPoints) {
    for (int k = 0; k < facet->numBorders; k++) {
        if (facet->borderPlanes[k] == -1)
            continue;
        const float *plane = planes[facet->borderPlanes[k]].plane;
        int front = 0, back = 0;
        for (int l = 0; l < numPoints; l++) {
            float d = DotProduct(points[l], plane) - plane[3];
            if (d > PLANE_TRI_EPSILON)
                front++;
            else if (d < -PLANE_TRI_EPSILON)
                back++;
        }
        if (front && !back) {
            facet->borderInward[k] = 1;
        } else if (back && !front) {
            facet->borderInward[k] = 0;
        } else if (!front && !back) {
            facet->borderPlanes[k] = -1;  // a flat border
        } else {
            Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
            facet->borderInward[k] = 0;
            debugBlock = 1;
        }
    }
}

// A facet is kept when its borders leave a piece of its plane of sane size.
static bool CM_ValidateFacet(const facet_t *facet) {
    if (facet->surfacePlane == -1)
        return false;
    const float *surface = planes[facet->surfacePlane].plane;
    winding_t *w = BaseWindingForPlane(surface, surface[3]);
    for (int j = 0; j < facet->numBorders && w; j++) {
        if (facet->borderPlanes[j] == -1) {
            FreeWinding(w);
            return false;
        }
        float plane[4];
        CM_BorderPlane(*facet, j, true, plane);
        ChopWindingInPlace(&w, plane, plane[3], CHOP_EPSILON);
    }
    if (!w)
        return false;
    vec3_t bounds[2];
    WindingBounds(w, bounds[0], bounds[1]);
    FreeWinding(w);
    for (int j = 0; j < 3; j++)
        if (bounds[1][j] - bounds[0][j] > MAX_MAP_BOUNDS || bounds[0][j] >= MAX_MAP_BOUNDS ||
            bounds[1][j] <= -MAX_MAP_BOUNDS)
            return false;
    return true;
}

// True when the plane matches the surface plane or a border, either way round.
static bool CM_PlaneAlreadyBounds(const facet_t *facet, const float *plane) {
    int flipped;
    if (CM_PlaneEqual(planes[facet->surfacePlane], plane, &flipped))
        return true;
    for (int k = 0; k < facet->numBorders; k++)
        if (CM_PlaneEqual(planes[facet->borderPlanes[k]], plane, &flipped))
            return true;
    return false;
}

static void CM_AddBorder(facet_t *facet, const float *plane) {
    int flipped;
    int n = facet->numBorders;
    facet->borderPlanes[n] = CM_FindPlane2(plane, &flipped);
    facet->borderNoAdjust[n] = 0;
    facet->borderInward[n] = flipped;
}

static void CM_AddFacetBevels(facet_t *facet) {
    const float *surface = planes[facet->surfacePlane].plane;
    winding_t *w = BaseWindingForPlane(surface, surface[3]);
    for (int j = 0; j < facet->numBorders && w; j++) {
        if (facet->borderPlanes[j] == facet->surfacePlane)
            continue;
        float plane[4];
        CM_BorderPlane(*facet, j, true, plane);
        ChopWindingInPlace(&w, plane, plane[3], CHOP_EPSILON);
    }
    if (!w)
        return;

    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);
    for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
            float plane[4] = {0, 0, 0, 0};
            plane[axis] = static_cast<float>(dir);
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            if (CM_PlaneAlreadyBounds(facet, plane) || facet->numBorders >= MAX_FACET_BORDERS)
                continue;
            CM_AddBorder(facet, plane);
            facet->numBorders++;
        }
    }

    for (int j = 0; j < w->numpoints; j++) {
        int k = (j + 1) % w->numpoints;
        vec3_t vec;
        VectorSubtract(w->p[j], w->p[k], vec);
        if (VectorNormalize(vec) < 0.5f)
            continue;
        CM_SnapVector(vec);
        if (fabsf(vec[0]) == 1 || fabsf(vec[1]) == 1 || fabsf(vec[2]) == 1)
            continue;  // axial edges have their axial bevels
        for (int axis = 0; axis < 3; axis++) {
            for (int dir = -1; dir <= 1; dir += 2) {
                vec3_t up = {0, 0, 0};
                up[axis] = static_cast<float>(dir);
                float plane[4];
                CrossProduct(vec, up, plane);
                if (VectorNormalize(plane) < 0.5f)
                    continue;
                plane[3] = DotProduct(w->p[j], plane);

                // Only a plane with the whole winding on or behind it bevels.
                int l;
                for (l = 0; l < w->numpoints; l++)
                    if (DotProduct(w->p[l], plane) - plane[3] > 0.1f)
                        break;
                if (l < w->numpoints || CM_PlaneAlreadyBounds(facet, plane) || facet->numBorders >= MAX_FACET_BORDERS)
                    continue;
                CM_AddBorder(facet, plane);
                int n = facet->numBorders;
                for (l = 0; l < n; l++)
                    if (facet->borderPlanes[n] == facet->borderPlanes[l])
                        Com_Printf("WARNING: bevel plane already used\n");

                winding_t *chopped = CopyWinding(w);
                float border[4];
                CM_BorderPlane(*facet, n, true, border);
                ChopWindingInPlace(&chopped, border, border[3], CHOP_EPSILON);
                if (!chopped) {
                    Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
                    continue;
                }
                FreeWinding(chopped);
                facet->numBorders++;
            }
        }
    }
    FreeWinding(w);

    // The back plane, so that nothing is hit from behind.
    if (facet->numBorders < MAX_FACET_BORDERS) {
        int n = facet->numBorders++;
        facet->borderPlanes[n] = facet->surfacePlane;
        facet->borderNoAdjust[n] = 0;
        facet->borderInward[n] = 1;
    }
}

// Starts a facet, or refuses a patch that needs too many.
static facet_t *CM_NewFacet() {
    if (numFacets == MAX_FACETS)
        Com_Error(ERR_DROP, "MAX_FACETS");
    facet_t *facet = &facets[numFacets];
    memset(facet, 0, sizeof(*facet));
    return facet;
}

static void CM_StoreFacet(facet_t *facet) {
    if (!CM_ValidateFacet(facet))
        return;
    CM_AddFacetBevels(facet);
    numFacets++;
}

static void CM_PatchCollideFromGrid(const cGrid_t *grid, patchCollide_s *pf) {
    numPlanes = 0;
    numFacets = 0;
    CM_ClearPlaneHash();

    for (int i = 0; i < grid->width - 1; i++)
        for (int j = 0; j < grid->height - 1; j++) {
            gridPlanes[i][j][0] = CM_FindPlane(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 1][j + 1]);
            gridPlanes[i][j][1] = CM_FindPlane(grid->points[i + 1][j + 1], grid->points[i][j + 1], grid->points[i][j]);
        }

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            int tri0 = gridPlanes[i][j][0], tri1 = gridPlanes[i][j][1];
            int borders[4], noAdjust[4] = {0, 0, 0, 0};

            borders[EN_TOP] = -1;
            if (j > 0)
                borders[EN_TOP] = gridPlanes[i][j - 1][1];
            else if (grid->wrapHeight)
                borders[EN_TOP] = gridPlanes[i][grid->height - 2][1];
            noAdjust[EN_TOP] = borders[EN_TOP] == tri0;
            if (borders[EN_TOP] == -1 || noAdjust[EN_TOP])
                borders[EN_TOP] = CM_EdgePlaneNum(grid, i, j, EN_TOP);

            borders[EN_BOTTOM] = -1;
            if (j < grid->height - 2)
                borders[EN_BOTTOM] = gridPlanes[i][j + 1][0];
            else if (grid->wrapHeight)
                borders[EN_BOTTOM] = gridPlanes[i][0][0];
            noAdjust[EN_BOTTOM] = borders[EN_BOTTOM] == tri1;
            if (borders[EN_BOTTOM] == -1 || noAdjust[EN_BOTTOM])
                borders[EN_BOTTOM] = CM_EdgePlaneNum(grid, i, j, EN_BOTTOM);

            borders[EN_LEFT] = -1;
            if (i > 0)
                borders[EN_LEFT] = gridPlanes[i - 1][j][0];
            else if (grid->wrapWidth)
                borders[EN_LEFT] = gridPlanes[grid->width - 2][j][0];
            noAdjust[EN_LEFT] = borders[EN_LEFT] == tri1;
            if (borders[EN_LEFT] == -1 || noAdjust[EN_LEFT])
                borders[EN_LEFT] = CM_EdgePlaneNum(grid, i, j, EN_LEFT);

            borders[EN_RIGHT] = -1;
            if (i < grid->width - 2)
                borders[EN_RIGHT] = gridPlanes[i + 1][j][1];
            else if (grid->wrapWidth)
                borders[EN_RIGHT] = gridPlanes[0][j][1];
            noAdjust[EN_RIGHT] = borders[EN_RIGHT] == tri0;
            if (borders[EN_RIGHT] == -1 || noAdjust[EN_RIGHT])
                borders[EN_RIGHT] = CM_EdgePlaneNum(grid, i, j, EN_RIGHT);

            const float *p00 = grid->points[i][j], *p10 = grid->points[i + 1][j];
            const float *p11 = grid->points[i + 1][j + 1], *p01 = grid->points[i][j + 1];

            if (tri0 == tri1) {
                if (tri0 == -1)
                    continue;  // degenerate cell
                facet_t *facet = CM_NewFacet();
                facet->surfacePlane = tri0;
                facet->numBorders = 4;
                const int order[4] = {EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT};
                for (int k = 0; k < 4; k++) {
                    facet->borderPlanes[k] = borders[order[k]];
                    facet->borderNoAdjust[k] = noAdjust[order[k]];
                }
                const float *corners[4] = {p00, p10, p11, p01};
                CM_SetBorderInward(facet, corners, 4);
                CM_StoreFacet(facet);
                continue;
            }

            // A triangle's borders: its two outer edges and, across the
            // diagonal, the other triangle's plane (lacking one, the border
            // beyond it, or else a plane along the diagonal).
            auto triangle = [&](int surface, int first, int second, int other, int beyond, edgeName_t diagonal,
                                const float *a, const float *b, const float *c) {
                facet_t *facet = CM_NewFacet();
                facet->surfacePlane = surface;
                facet->numBorders = 3;
                facet->borderPlanes[0] = borders[first];
                facet->borderNoAdjust[0] = noAdjust[first];
                facet->borderPlanes[1] = borders[second];
                facet->borderNoAdjust[1] = noAdjust[second];
                facet->borderPlanes[2] = other != -1 ? other : borders[beyond];
                if (facet->borderPlanes[2] == -1)
                    facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, diagonal);
                const float *points[3] = {a, b, c};
                CM_SetBorderInward(facet, points, 3);
                CM_StoreFacet(facet);
            };
            triangle(tri0, EN_TOP, EN_RIGHT, tri1, EN_BOTTOM, EN_DIAGONAL_0, p00, p10, p11);
            triangle(tri1, EN_BOTTOM, EN_LEFT, tri0, EN_TOP, EN_DIAGONAL_1, p11, p01, p00);
        }
    }

    pf->numFacets = numFacets;
    pf->facets = nullptr;
    if (numFacets) {
        pf->facets = static_cast<facet_t *>(Z_Malloc(numFacets * sizeof(facet_t), TAG_BSP));
        memcpy(pf->facets, facets, numFacets * sizeof(facet_t));
    }
    pf->numPlanes = numPlanes;
    pf->planes = static_cast<patchPlane_t *>(Z_Malloc(numPlanes * sizeof(patchPlane_t), TAG_BSP));
    memcpy(pf->planes, planes, numPlanes * sizeof(patchPlane_t));
}

patchCollide_s *CM_GeneratePatchCollide(int width, int height, vec3_t *points) {
    if (width <= 2 || height <= 2 || !points)
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                  static_cast<void *>(points));
    if (!(width & 1) || !(height & 1))
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: source is > CM_MAX_GRID_SIZE");

    cGrid_t *grid = &workGrid;
    grid->width = width;
    grid->height = height;
    grid->wrapWidth = 0;
    grid->wrapHeight = 0;
    for (int i = 0; i < width; i++)
        for (int j = 0; j < height; j++)
            VectorCopy(points[j * width + i], grid->points[i][j]);

    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid);
    CM_RemoveDegenerateColumns(grid);
    CM_TransposeGrid(grid);
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid);
    CM_RemoveDegenerateColumns(grid);

    auto *pf = static_cast<patchCollide_s *>(Z_Malloc(sizeof(patchCollide_s), TAG_BSP, 1));
    ClearBounds(pf->bounds[0], pf->bounds[1]);
    for (int i = 0; i < grid->width; i++)
        for (int j = 0; j < grid->height; j++)
            for (int k = 0; k < 3; k++) {
                if (grid->points[i][j][k] < pf->bounds[0][k])
                    pf->bounds[0][k] = grid->points[i][j][k];
                if (grid->points[i][j][k] > pf->bounds[1][k])
                    pf->bounds[1][k] = grid->points[i][j][k];
            }
    c_totalPatchBlocks += (grid->width - 1) * (grid->height - 1);

    CM_PatchCollideFromGrid(grid, pf);

    for (int k = 0; k < 3; k++) {
        pf->bounds[0][k] -= 1;
        pf->bounds[1][k] += 1;
    }
    return pf;
}

// --- Sweeps ------------------------------------------------------------------------------

// Narrows [enter, leave] by one plane of a facet; false when the move stays
// in front of it.
static bool CM_CheckFacetPlane(const float *plane, const float *start, const float *end, float *enter, float *leave,
                               bool *hit) {
    *hit = false;
    float d1 = DotProduct(start, plane) - plane[3];
    float d2 = DotProduct(end, plane) - plane[3];
    if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
        return false;
    if (d1 <= 0 && d2 <= 0)
        return true;
    if (d1 > d2) {
        float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0)
            f = 0;
        if (f > *enter) {
            *enter = f;
            *hit = true;
        }
    } else {
        float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1)
            f = 1;
        if (f < *leave)
            *leave = f;
    }
    return true;
}

void CM_TraceThroughPatchCollide(traceWork_s *tw, const patchCollide_s *pc) {
    if (tw->isPoint && pc->numFacets) {
        CM_TracePointThroughPatchCollide(tw, pc);
        return;
    }
    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t &facet = pc->facets[i];
        float enter = -1, leave = 1, bestplane[4] = {0, 0, 0, 0};
        int hitnum = -1;
        bool hit;

        const patchPlane_t &surface = pc->planes[facet.surfacePlane];
        float plane[4];
        Vector4Copy(surface.plane, plane);
        plane[3] -= DotProduct(tw->offsets[surface.signbits], plane);
        if (!CM_CheckFacetPlane(plane, tw->start, tw->end, &enter, &leave, &hit))
            continue;
        if (hit)
            Vector4Copy(plane, bestplane);

        int j;
        for (j = 0; j < facet.numBorders; j++) {
            const patchPlane_t &border = pc->planes[facet.borderPlanes[j]];
            CM_BorderPlane(facet, j, false, plane);
            plane[3] += fabsf(DotProduct(tw->offsets[border.signbits], plane));
            if (!CM_CheckFacetPlane(plane, tw->start, tw->end, &enter, &leave, &hit))
                break;
            if (hit) {
                hitnum = j;
                Vector4Copy(plane, bestplane);
            }
        }
        if (j < facet.numBorders)
            continue;
        if (hitnum == facet.numBorders - 1 || enter >= leave || enter < 0 || enter >= tw->trace.fraction)
            continue;

        tw->trace.fraction = enter;
        VectorCopy(bestplane, tw->trace.plane.normal);
        tw->trace.plane.dist = bestplane[3];
        static cvar_t *r_debugSurfaceUpdate;
        if (!r_debugSurfaceUpdate)
            r_debugSurfaceUpdate = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    }
}

void CM_TracePointThroughPatchCollide(traceWork_s *tw, const patchCollide_s *pc) {
    if ((!cm_playerCurveClip || !cm_playerCurveClip->integer) && !tw->isPoint)
        return;
    if (!pc->numFacets)
        return;

    static int frontFacing[MAX_PATCH_PLANES];
    static float intersection[MAX_PATCH_PLANES];
    for (int i = 0; i < pc->numPlanes; i++) {
        const patchPlane_t &p = pc->planes[i];
        float offset = DotProduct(tw->offsets[p.signbits], p.plane);
        float d1 = DotProduct(tw->start, p.plane) - p.plane[3] + offset;
        float d2 = DotProduct(tw->end, p.plane) - p.plane[3] + offset;
        frontFacing[i] = d1 > 0;
        if (d1 == d2) {
            intersection[i] = 131072;
        } else {
            intersection[i] = d1 / (d1 - d2);
            if (intersection[i] <= 0)
                intersection[i] = 131072;
        }
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t &facet = pc->facets[i];
        if (!frontFacing[facet.surfacePlane])
            continue;
        float s = intersection[facet.surfacePlane];
        if (s < 0 || s > tw->trace.fraction)
            continue;
        int j;
        for (j = 0; j < facet.numBorders; j++) {
            int k = facet.borderPlanes[j];
            if (frontFacing[k] ^ facet.borderInward[j]) {
                if (intersection[k] > s)
                    break;
            } else if (intersection[k] < s) {
                break;
            }
        }
        if (j < facet.numBorders)
            continue;

        const patchPlane_t &p = pc->planes[facet.surfacePlane];
        float offset = DotProduct(tw->offsets[p.signbits], p.plane);
        float d1 = DotProduct(tw->start, p.plane) - p.plane[3] + offset;
        float d2 = DotProduct(tw->end, p.plane) - p.plane[3] + offset;
        float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        tw->trace.fraction = f < 0 ? 0 : f;
        VectorCopy(p.plane, tw->trace.plane.normal);
        tw->trace.plane.dist = p.plane[3];
    }
}

int CM_PositionTestInPatchCollide(traceWork_s *tw, const patchCollide_s *pc) {
    for (int k = 0; k < 3; k++)
        if (tw->bounds[0][k] > pc->bounds[1][k] || tw->bounds[1][k] < pc->bounds[0][k])
            return 0;

    enum { SIDE_ON, SIDE_FRONT, SIDE_BACK };
    static int side[MAX_PATCH_PLANES];
    for (int i = 0; i < pc->numPlanes; i++) {
        const patchPlane_t &p = pc->planes[i];
        float d = DotProduct(tw->start, p.plane) - p.plane[3];
        float o = fabsf(DotProduct(tw->offsets[p.signbits], p.plane));
        side[i] = d < -o ? SIDE_BACK : d > o ? SIDE_FRONT : SIDE_ON;
    }
    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t &facet = pc->facets[i];
        if (side[facet.surfacePlane] != SIDE_ON)
            continue;
        int j;
        for (j = 0; j < facet.numBorders; j++) {
            int s = side[facet.borderPlanes[j]];
            if (s != SIDE_ON && s != (facet.borderInward[j] ? SIDE_FRONT : SIDE_BACK))
                break;
        }
        if (j == facet.numBorders)
            return 1;
    }
    return 0;
}

// --- Storage for callers that build patches themselves ---------------------------------

patchCollide_s *CM_PreparePatchCollide(int count) {
    // Half the int range keeps the block and the zone's own header countable.
    if (count < 0 || static_cast<size_t>(count) > INT_MAX / 2 / sizeof(patchCollide_s))
        Com_Error(ERR_DROP, "CM_PreparePatchCollide: bad count %i", count);
    return static_cast<patchCollide_s *>(Z_Malloc(count * static_cast<int>(sizeof(patchCollide_s)), TAG_BSP));
}

void CM_GridAlloc() {
    if (!cm_grid)
        cm_grid = static_cast<cGrid_t *>(Z_Malloc(sizeof(cGrid_t), TAG_TEMP_WORKSPACE));
}

void CM_GridDealloc() {
    if (cm_grid)
        Z_Free(cm_grid);
    cm_grid = nullptr;
}

void CM_DrawDebugSurface(void (*)(int color, int numPoints, float *points)) {}
void CM_ClearLevelPatches() {}
