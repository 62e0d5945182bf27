// Curved patches against a plain reference subdivision written here: every vertex, normal, colour, LOD error and bound
// bit for bit. Fixture: control grids built in the test (bowl, saddle, closed tube and torus, tall strip, coincident
// points and a cone's apex, long arc, flat and collapsed patches, signed zeros, one that grows to 65 x 65), 3 to 9 a
// side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

// A grid held row by row in vectors, each step written the slow obvious way.
struct RefGrid {
    int width = 0, height = 0;
    std::vector<std::vector<drawVert_t>> at;  // [row][column]
    std::vector<float> errors[2];             // per column, per row
};

drawVert_t Mid(const drawVert_t &a, const drawVert_t &b) {
    drawVert_t out{};
    for (int i = 0; i < 3; i++) {
        out.xyz[i] = 0.5f * (a.xyz[i] + b.xyz[i]);
        out.normal[i] = 0.5f * (a.normal[i] + b.normal[i]);
    }
    for (int i = 0; i < 2; i++)
        out.st[i] = 0.5f * (a.st[i] + b.st[i]);
    for (int k = 0; k < MAXLIGHTMAPS; k++) {
        for (int i = 0; i < 2; i++)
            out.lightmap[k][i] = 0.5f * (a.lightmap[k][i] + b.lightmap[k][i]);
        for (int c = 0; c < 4; c++)
            out.color[k][c] = static_cast<byte>((a.color[k][c] + b.color[k][c]) >> 1);
    }
    return out;
}

float Length(const float *v) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

float Unit(float *v) {
    const float length = Length(v);
    if (length > 0.0001f) {
        const float inv = 1.0f / length;
        for (int k = 0; k < 3; k++)
            v[k] *= inv;
    }
    return length;
}

float Deviation(const float *a, const float *b, const float *c) {
    float mid[3], chord[3], off[3];
    for (int k = 0; k < 3; k++) {
        mid[k] = (a[k] + 2 * b[k] + c[k]) * 0.25f - a[k];
        chord[k] = c[k] - a[k];
    }
    Unit(chord);
    const float along = mid[0] * chord[0] + mid[1] * chord[1] + mid[2] * chord[2];
    for (int k = 0; k < 3; k++)
        off[k] = mid[k] - chord[k] * along;
    return Length(off);
}

void Transposed(RefGrid &g) {
    std::vector<std::vector<drawVert_t>> t(g.width, std::vector<drawVert_t>(g.height));
    for (int r = 0; r < g.height; r++)
        for (int c = 0; c < g.width; c++)
            t[c][r] = g.at[r][c];
    g.at = t;
    std::swap(g.width, g.height);
}

void SplitColumns(RefGrid &g, std::vector<float> &errors, float limit) {
    errors.assign(65, 0);
    int j = 0;
    while (j + 2 < g.width) {
        float worst = 0;
        for (int r = 0; r < g.height; r++)
            worst = std::max(worst, Deviation(g.at[r][j].xyz, g.at[r][j + 1].xyz, g.at[r][j + 2].xyz));
        if (worst < 0.1f) {
            errors[j + 1] = 999;
            j += 2;
        } else if (g.width + 2 > 65 || worst <= limit) {
            errors[j + 1] = 1 / worst;
            j += 2;
        } else {
            errors[j + 2] = 1 / worst;  // the right of j + 1 is not examined yet
            for (auto &row : g.at) {
                const drawVert_t prev = Mid(row[j], row[j + 1]), next = Mid(row[j + 1], row[j + 2]);
                row[j + 1] = next;
                row.insert(row.begin() + j + 1, {prev, Mid(prev, next)});
            }
            g.width += 2;
        }
    }
}

void DropStraight(RefGrid &g, bool columns) {
    std::vector<float> &errors = g.errors[columns ? 0 : 1];
    int &size = columns ? g.width : g.height;
    for (int i = 1; i < size - 1; i++) {
        if (errors[i] != 999)
            continue;
        errors.erase(errors.begin() + i);
        errors.push_back(0);
        if (columns)
            for (auto &row : g.at)
                row.erase(row.begin() + i);
        else
            g.at.erase(g.at.begin() + i);
        size--;  // the next one slid into place i and is not examined
    }
}

void Normals(RefGrid &g) {
    const int dirs[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    auto dist2 = [](const float *a, const float *b) {
        const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    };
    bool wrapW = true, wrapH = true;
    for (int r = 0; r < g.height; r++)
        wrapW = wrapW && dist2(g.at[r][0].xyz, g.at[r][g.width - 1].xyz) <= 1;
    for (int c = 0; c < g.width; c++)
        wrapH = wrapH && dist2(g.at[0][c].xyz, g.at[g.height - 1][c].xyz) <= 1;
    for (int i = 0; i < g.width; i++) {
        for (int j = 0; j < g.height; j++) {
            float around[8][3];
            bool good[8] = {};
            const float *base = g.at[j][i].xyz;
            for (int k = 0; k < 8; k++) {
                for (int d = 1; d <= 3; d++) {
                    int x = i + dirs[k][0] * d, y = j + dirs[k][1] * d;
                    if (wrapW)
                        x = x < 0 ? g.width - 1 + x : x >= g.width ? 1 + x - g.width : x;
                    if (wrapH)
                        y = y < 0 ? g.height - 1 + y : y >= g.height ? 1 + y - g.height : y;
                    if (x < 0 || x >= g.width || y < 0 || y >= g.height)
                        break;
                    for (int m = 0; m < 3; m++)
                        around[k][m] = g.at[y][x].xyz[m] - base[m];
                    if (around[k][0] * around[k][0] + around[k][1] * around[k][1] + around[k][2] * around[k][2] == 0)
                        continue;
                    Unit(around[k]);
                    good[k] = true;
                    break;
                }
            }
            float sum[3] = {0, 0, 0};
            for (int k = 0; k < 8; k++) {
                const float *a = around[(k + 1) & 7], *b = around[k];
                if (!good[k] || !good[(k + 1) & 7])
                    continue;
                float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
                if (Unit(n) == 0)
                    continue;
                for (int m = 0; m < 3; m++)
                    sum[m] = n[m] + sum[m];
            }
            float *normal = g.at[j][i].normal;
            memcpy(normal, sum, sizeof(sum));
            if (normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2] > 0)
                Unit(normal);
        }
    }
}

RefGrid Reference(int width, int height, const std::vector<drawVert_t> &points, float limit) {
    RefGrid g;
    g.width = width;
    g.height = height;
    for (int r = 0; r < height; r++)
        g.at.emplace_back(points.begin() + r * width, points.begin() + (r + 1) * width);
    for (int dir = 0; dir < 2; dir++) {
        SplitColumns(g, g.errors[dir], limit);
        Transposed(g);
    }
    for (int c = 0; c < g.width; c++)
        for (int r = 1; r + 1 < g.height; r += 2)
            g.at[r][c] = Mid(Mid(g.at[r][c], g.at[r + 1][c]), Mid(g.at[r][c], g.at[r - 1][c]));
    for (int r = 0; r < g.height; r++)
        for (int c = 1; c + 1 < g.width; c += 2)
            g.at[r][c] = Mid(Mid(g.at[r][c], g.at[r][c + 1]), Mid(g.at[r][c], g.at[r][c - 1]));
    DropStraight(g, true);
    DropStraight(g, false);
    if (g.height > g.width) {
        // Turned a quarter: the old rows become columns, last first.
        std::vector<float> widthErrors(65, 0), heightErrors(65, 0);
        for (int i = 0; i < g.height; i++)
            widthErrors[i] = g.errors[1][g.height - 1 - i];
        for (int i = 0; i < g.width; i++)
            heightErrors[i] = g.errors[0][i];
        Transposed(g);
        for (auto &row : g.at)
            std::reverse(row.begin(), row.end());
        g.errors[0] = widthErrors;
        g.errors[1] = heightErrors;
    }
    Normals(g);
    return g;
}

bool Same(float a, float b) { return memcmp(&a, &b, sizeof(a)) == 0; }

class CurveReferenceTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
    }
};

// What a case's grid must show for the case to test what it is named for.
enum reach_t {
    BENDS,       // more than the four corners
    STRAIGHT,    // nothing bends: the corners may be all that is left
    COINCIDENT,  // bends, and some point meets its neighbour one step away
    FULL,        // grows to the largest grid, 65 x 65
};

struct PatchCase {
    const char *name;
    int width, height;
    reach_t reach;
    void (*place)(int c, int r, drawVert_t &v);
};

// Control points round a square, 64 from its centre: the ninth comes back to the first.
const float squareRing[9][2] = {{64, 0},    {64, 64}, {0, 64},   {-64, 64}, {-64, 0},
                                {-64, -64}, {0, -64}, {64, -64}, {64, 0}};

// Whether two points one step apart in the grid (along a row, a column or a diagonal) lie on each other.
bool HasCoincidentNeighbours(const RefGrid &g) {
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    for (int r = 0; r < g.height; r++)
        for (int c = 0; c < g.width; c++)
            for (const auto &s : steps) {
                const int x = c + s[0], y = r + s[1];
                if (x >= 0 && x < g.width && y < g.height && memcmp(g.at[r][c].xyz, g.at[y][x].xyz, 12) == 0)
                    return true;
            }
    return false;
}

void Shade(int c, int r, drawVert_t &v) {
    v.st[0] = 0.25f * c;
    v.st[1] = 0.5f * r;
    for (int k = 0; k < MAXLIGHTMAPS; k++) {
        v.lightmap[k][0] = 0.1f * c + k;
        v.lightmap[k][1] = 0.3f * r - k;
        for (int m = 0; m < 4; m++)
            v.color[k][m] = static_cast<byte>(37 * c + 91 * r + 13 * k + 61 * m);
    }
    VectorSet(v.normal, 0.3f * c, -0.2f * r, 1);
}

const PatchCase cases[] = {
    {"bowl", 5, 5, BENDS,
     [](int c, int r, drawVert_t &v) {
         VectorSet(v.xyz, 32.0f * c, 32.0f * r, ((c - 2) * (c - 2) + (r - 2) * (r - 2)) * 9.0f);
         Shade(c, r, v);
     }},
    {"saddle", 5, 3, BENDS,
     [](int c, int r, drawVert_t &v) {
         VectorSet(v.xyz, 24.0f * c + r, 40.0f * r, (c - 2) * (r - 1) * 30.0f + (c == 3 ? 50.0f : 0.0f));
         Shade(c, r, v);
     }},
    {"tube", 9, 3, BENDS,
     [](int c, int r, drawVert_t &v) {
         // Control points round a square: the eighth comes back to the first.
         const float ring[9][2] = {{64, 0},    {64, 64}, {0, 64},   {-64, 64}, {-64, 0},
                                   {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
         VectorSet(v.xyz, ring[c][0], ring[c][1], 48.0f * r);
         Shade(c, r, v);
     }},
    {"tall", 3, 9, BENDS,
     [](int c, int r, drawVert_t &v) {
         VectorSet(v.xyz, 16.0f * c, 20.0f * r, (r & 1) ? 6.0f * r : 0.0f);
         Shade(c, r, v);
     }},
    {"coincident", 3, 3, COINCIDENT,
     [](int c, int r, drawVert_t &v) {
         // The top row collapses onto one point, the other rows bend.
         if (r == 0)
             VectorSet(v.xyz, 0, 0, 0);
         else
             VectorSet(v.xyz, 30.0f * c, 30.0f * r, c == 1 ? 25.0f : 0.0f);
         Shade(c, r, v);
     }},
    {"longArc", 3, 5, BENDS,
     [](int c, int r, drawVert_t &v) {
         VectorSet(v.xyz, 100000.0f * c, 8.0f * r, c == 1 ? 20000.0f : 0.0f);
         Shade(c, r, v);
     }},
    {"pinched", 5, 5, COINCIDENT,
     [](int c, int r, drawVert_t &v) {
         // The middle row's first three points lie on one another: the points
         // made between them do too, so the search looks two and three steps on.
         if (r == 2 && c < 3)
             VectorSet(v.xyz, 0, 64, 0);
         else
             VectorSet(v.xyz, 32.0f * c, 32.0f * r, ((c - 2) * (c - 2) + (r - 2) * (r - 2)) * 11.0f);
         Shade(c, r, v);
     }},
    {"cone", 9, 3, COINCIDENT,
     [](int c, int r, drawVert_t &v) {
         // A closed ring whose last row shrinks to the apex: wraps in width,
         // with a whole row of one point.
         const float scale = r == 2 ? 0.0f : 1.0f - 0.4f * r;
         VectorSet(v.xyz, squareRing[c][0] * scale, squareRing[c][1] * scale, 40.0f * r);
         Shade(c, r, v);
     }},
    {"torus", 9, 9, BENDS,
     [](int c, int r, drawVert_t &v) {
         // Square rings round a square ring: closed across its width and its height.
         const float out = 1.0f + squareRing[r][0] / 256.0f;
         VectorSet(v.xyz, squareRing[c][0] * out, squareRing[c][1] * out, squareRing[r][1] / 4.0f);
         Shade(c, r, v);
     }},
    {"seamOnly", 5, 9, BENDS,
     [](int c, int r, drawVert_t &v) {
         // A tube along the columns: it wraps in height, not width, and is
         // turned to lie along its rows.
         VectorSet(v.xyz, squareRing[r][0], squareRing[r][1], 30.0f * c + (c == 2 ? 25.0f : 0.0f));
         Shade(c, r, v);
     }},
    {"flat", 3, 3, STRAIGHT,
     [](int c, int r, drawVert_t &v) {
         VectorSet(v.xyz, 40.0f * c, 24.0f * r, 8.0f);
         Shade(c, r, v);
     }},
    {"line", 5, 3, STRAIGHT,
     [](int c, int r, drawVert_t &v) {
         // Every point on one line, bending back along it: no vector crosses
         // another and each normal is left at zero.
         const float t = static_cast<float>(c * c) - 3.0f * r * c;
         VectorSet(v.xyz, 10.0f * t, 20.0f * t, -5.0f * t);
         Shade(c, r, v);
     }},
    {"point", 3, 3, STRAIGHT,
     [](int c, int r, drawVert_t &v) {
         VectorSet(v.xyz, 12, -7, 3);
         Shade(c, r, v);
     }},
    {"signedZeros", 5, 3, BENDS,
     [](int c, int r, drawVert_t &v) {
         // Flat in z, some points at -0 and some at +0: a difference of zero
         // takes its sign from the end it is taken from.
         VectorSet(v.xyz, 30.0f * c, 30.0f * r + (c == 2 ? 40.0f : 0.0f), ((c + r) & 1) ? -0.0f : 0.0f);
         Shade(c, r, v);
     }},
    {"full", 3, 3, FULL,
     [](int c, int r, drawVert_t &v) {
         // A dome so high and a plain so wide that every piece still bends at the limit.
         VectorSet(v.xyz, 1.0e6f * c, 1.0e6f * r, c == 1 && r == 1 ? 4.0e6f : (c == 1 || r == 1 ? 2.0e6f : 0.0f));
         Shade(c, r, v);
     }},
};

TEST_F(CurveReferenceTest, GridMatchesThePlainSubdivisionBitForBit) {
    for (const PatchCase &pc : cases) {
        SCOPED_TRACE(pc.name);
        std::vector<drawVert_t> points(pc.width * pc.height);
        for (int r = 0; r < pc.height; r++)
            for (int c = 0; c < pc.width; c++) {
                points[r * pc.width + c] = drawVert_t{};
                pc.place(c, r, points[r * pc.width + c]);
            }
        const RefGrid want = Reference(pc.width, pc.height, points, r_subdivisions->value);
        std::vector<drawVert_t> input = points;
        const srfGridMesh_t *grid = R_SubdividePatchToGrid(pc.width, pc.height, input.data());
        ASSERT_EQ(grid->width, want.width);
        ASSERT_EQ(grid->height, want.height);
        if (pc.reach != STRAIGHT) {
            ASSERT_GT(grid->width * grid->height, 4) << "the case should bend";
        }
        if (pc.reach == COINCIDENT) {
            ASSERT_TRUE(HasCoincidentNeighbours(want)) << "the case should hold coincident neighbours";
        }
        if (pc.reach == FULL) {
            ASSERT_EQ(grid->width, 65);
            ASSERT_EQ(grid->height, 65);
        }
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int r = 0; r < want.height; r++) {
            for (int c = 0; c < want.width; c++) {
                const drawVert_t &got = grid->verts[r * grid->width + c], &ref = want.at[r][c];
                EXPECT_EQ(memcmp(&got, &ref, sizeof(got)), 0) << "vertex " << c << "," << r;
                for (int k = 0; k < 3; k++) {
                    lo[k] = std::min(lo[k], ref.xyz[k]);
                    hi[k] = std::max(hi[k], ref.xyz[k]);
                }
            }
        }
        for (int i = 0; i < want.width; i++)
            EXPECT_TRUE(Same(grid->widthLodError[i], want.errors[0][i])) << "column error " << i;
        for (int i = 0; i < want.height; i++)
            EXPECT_TRUE(Same(grid->heightLodError[i], want.errors[1][i])) << "row error " << i;
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(Same(grid->meshBounds[0][k], lo[k])) << k;
            EXPECT_TRUE(Same(grid->meshBounds[1][k], hi[k])) << k;
            EXPECT_TRUE(Same(grid->localOrigin[k], 0.5f * (lo[k] + hi[k]))) << k;
        }
        const float d[3] = {lo[0] - grid->localOrigin[0], lo[1] - grid->localOrigin[1], lo[2] - grid->localOrigin[2]};
        EXPECT_TRUE(Same(grid->meshRadius, Length(d)));
        EXPECT_EQ(grid->dlightBits, 0);
    }
}

}  // namespace
