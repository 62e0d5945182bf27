// Curved patches: a world patch's grid of quadratic Bezier control points is
// turned once, at load, into a grid mesh (srfGridMesh_t) with rows and columns
// inserted where the curve bends and removed where it runs straight, vertex
// normals, and per-row and per-column errors for the tessellator's level of detail.
#include <cstring>

#include "common/zone.h"
#include "renderer/tr_local.h"

namespace {

constexpr int MAX_GRID_SIZE = 65;  // the most rows or columns a grid reaches

// Marks a column or row that lies on a straight line and may be removed.
constexpr float STRAIGHT = 999.0f;

// The work grid, [row][column]; static rather than on the stack, where its
// 330 KB would not fit the target's task stacks.
drawVert_t ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE];
// Row 0 one value per column, row 1 one per row.
float errorTable[2][MAX_GRID_SIZE];

// (column step, row step) of the eight directions round a point, in turn.
const int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

inline void LerpDrawVert(const drawVert_t *a, const drawVert_t *b, drawVert_t *out) {
    for (int i = 0; i < 3; i++) {
        out->xyz[i] = 0.5f * (a->xyz[i] + b->xyz[i]);
        out->normal[i] = 0.5f * (a->normal[i] + b->normal[i]);
    }
    out->st[0] = 0.5f * (a->st[0] + b->st[0]);
    out->st[1] = 0.5f * (a->st[1] + b->st[1]);
    for (int k = 0; k < MAXLIGHTMAPS; k++) {
        out->lightmap[k][0] = 0.5f * (a->lightmap[k][0] + b->lightmap[k][0]);
        out->lightmap[k][1] = 0.5f * (a->lightmap[k][1] + b->lightmap[k][1]);
        for (int c = 0; c < 4; c++)
            out->color[k][c] = static_cast<byte>((a->color[k][c] + b->color[k][c]) >> 1);
    }
}

// Transposes the width x height corner of the work grid in place: [r][c]
// becomes [c][r]. The corner need not be square.
void Transpose(int width, int height) {
    if (width > height) {
        for (int i = 0; i < height; i++) {
            for (int j = i + 1; j < width; j++) {
                if (j < height) {
                    drawVert_t temp = ctrl[j][i];
                    ctrl[j][i] = ctrl[i][j];
                    ctrl[i][j] = temp;
                } else {
                    ctrl[j][i] = ctrl[i][j];
                }
            }
        }
    } else {
        for (int i = 0; i < width; i++) {
            for (int j = i + 1; j < height; j++) {
                if (j < width) {
                    drawVert_t temp = ctrl[i][j];
                    ctrl[i][j] = ctrl[j][i];
                    ctrl[j][i] = temp;
                } else {
                    ctrl[i][j] = ctrl[j][i];
                }
            }
        }
    }
}

// How far the curve through three control points strays from their chord at
// its middle.
float CurveDeviation(const vec3_t c0, const vec3_t c1, const vec3_t c2) {
    vec3_t mid, chord;
    for (int k = 0; k < 3; k++) {
        mid[k] = (c0[k] + 2 * c1[k] + c2[k]) * 0.25f - c0[k];
        chord[k] = c2[k] - c0[k];
    }
    const float length = VectorLength(chord);
    if (length > 0.0001f)
        VectorScale(chord, 1.0f / length, chord);
    const float along = DotProduct(mid, chord);
    vec3_t off;
    for (int k = 0; k < 3; k++)
        off[k] = mid[k] - chord[k] * along;
    return VectorLength(off);
}

// Inserts columns where the curve bends more than r_subdivisions allows;
// returns the new width.
int SubdivideColumns(int width, int height, float *errors) {
    for (int j = 0; j < MAX_GRID_SIZE; j++)
        errors[j] = 0;
    int j = 0;
    while (j + 2 < width) {
        float maxLen = 0;
        for (int r = 0; r < height; r++) {
            const float len = CurveDeviation(ctrl[r][j].xyz, ctrl[r][j + 1].xyz, ctrl[r][j + 2].xyz);
            if (len > maxLen)
                maxLen = len;
        }
        if (maxLen < 0.1f) {
            errors[j + 1] = STRAIGHT;
            j += 2;
            continue;
        }
        // Two more columns would not fit, or the piece is close enough: it stays.
        if (width + 2 > MAX_GRID_SIZE || maxLen <= r_subdivisions->value) {
            errors[j + 1] = 1.0f / maxLen;
            j += 2;
            continue;
        }
        errors[j + 2] = 1.0f / maxLen;
        width += 2;
        for (int r = 0; r < height; r++) {
            drawVert_t prev, next, mid;
            LerpDrawVert(&ctrl[r][j], &ctrl[r][j + 1], &prev);
            LerpDrawVert(&ctrl[r][j + 1], &ctrl[r][j + 2], &next);
            LerpDrawVert(&prev, &next, &mid);
            memmove(&ctrl[r][j + 4], &ctrl[r][j + 2], (width - j - 4) * sizeof(drawVert_t));
            ctrl[r][j + 1] = prev;
            ctrl[r][j + 2] = mid;
            ctrl[r][j + 3] = next;
        }
        // The same three columns, now the first half of the old piece, again.
    }
    return width;
}

// VectorNormalize's arithmetic where the compiler can see it: a point's normal
// takes up to seventeen, which are most of a patch's cost at load.
inline float Normalize(vec3_t v) {
    const float length = VectorLength(v);
    if (length > 0.0001f)
        VectorScale(v, 1.0f / length, v);
    return length;
}

// The unit vector from a point towards its neighbour in one direction, the
// first of distances 1 to 3 that is not the point itself; false when the
// neighbour lies outside the grid.
bool NeighborVector(int i, int j, int k, int width, int height, bool wrapWidth, bool wrapHeight, vec3_t out) {
    const float *base = ctrl[j][i].xyz;
    for (int dist = 1; dist <= 3; dist++) {
        int x = i + neighbors[k][0] * dist;
        int y = j + neighbors[k][1] * dist;
        if (wrapWidth) {
            if (x < 0)
                x = width - 1 + x;
            else if (x >= width)
                x = 1 + x - width;
        }
        if (wrapHeight) {
            if (y < 0)
                y = height - 1 + y;
            else if (y >= height)
                y = 1 + y - height;
        }
        if (x < 0 || x >= width || y < 0 || y >= height)
            return false;
        vec3_t temp;
        VectorSubtract(ctrl[y][x].xyz, base, temp);
        if (VectorLengthSquared(temp) == 0)
            continue;  // a coincident point: look one step further
        Normalize(temp);
        VectorCopy(temp, out);
        return true;
    }
    return false;
}

// Fills in the unit vectors between a point and its neighbour one step away,
// from each towards the other, and returns whether they differ. Each is the
// difference NeighborVector would take from its own end, scaled as it would
// scale it: the squares, and so the length, are the same from either end.
inline bool PairVectors(const float *from, const float *to, vec3_t out, bool &outFound, vec3_t back, bool &backFound) {
    vec3_t ahead, behind;
    VectorSubtract(to, from, ahead);
    const float lengthSquared = VectorLengthSquared(ahead);
    if (lengthSquared == 0)
        return false;
    VectorSubtract(from, to, behind);
    const float length = sqrtf(lengthSquared);
    if (length > 0.0001f) {
        const float scale = 1.0f / length;
        VectorScale(ahead, scale, out);
        VectorScale(behind, scale, back);
    } else {
        VectorCopy(ahead, out);
        VectorCopy(behind, back);
    }
    outFound = backFound = true;
    return true;
}

// Two rows of neighbour vectors and whether each was found,
// [row & 1][column][direction]: the row whose normals are being made and the
// row above it, whose downward vectors come with the pairs between the two.
vec3_t around[2][MAX_GRID_SIZE][8];
bool found[2][MAX_GRID_SIZE][8];

void MakeMeshNormals(int width, int height) {
    bool wrapWidth = true;
    for (int r = 0; r < height && wrapWidth; r++)
        if (DistanceSquared(ctrl[r][0].xyz, ctrl[r][width - 1].xyz) > 1.0f)
            wrapWidth = false;
    bool wrapHeight = true;
    for (int c = 0; c < width && wrapHeight; c++)
        if (DistanceSquared(ctrl[0][c].xyz, ctrl[height - 1][c].xyz) > 1.0f)
            wrapHeight = false;

    // Most vectors come in pairs, once for both ends of a step within the
    // grid. The rest are searched for from the point itself, on the rows where
    // a step meets a coincident point and on a grid that wraps, where a step
    // off the grid may come back across the seam.
    const size_t rowFlags = width * sizeof(found[0][0]);
    memset(found[0], 0, rowFlags);
    bool coincident[2] = {false, false};
    for (int j = 0; j < height; j++) {
        vec3_t(*row)[8] = around[j & 1];
        vec3_t(*up)[8] = around[(j + 1) & 1];
        bool(*rowFound)[8] = found[j & 1];
        bool(*upFound)[8] = found[(j + 1) & 1];
        memset(upFound, 0, rowFlags);
        coincident[(j + 1) & 1] = false;
        bool upCoincident = false;
        for (int i = 0; i < width; i++) {
            const float *point = ctrl[j][i].xyz;
            if (i + 1 < width &&
                !PairVectors(point, ctrl[j][i + 1].xyz, row[i][2], rowFound[i][2], row[i + 1][6], rowFound[i + 1][6]))
                coincident[j & 1] = true;
            if (j + 1 == height)
                continue;
            if (!PairVectors(point, ctrl[j + 1][i].xyz, row[i][0], rowFound[i][0], up[i][4], upFound[i][4]))
                upCoincident = true;
            if (i + 1 < width &&
                !PairVectors(point, ctrl[j + 1][i + 1].xyz, row[i][1], rowFound[i][1], up[i + 1][5], upFound[i + 1][5]))
                upCoincident = true;
            if (i > 0 &&
                !PairVectors(point, ctrl[j + 1][i - 1].xyz, row[i][7], rowFound[i][7], up[i - 1][3], upFound[i - 1][3]))
                upCoincident = true;
        }
        if (upCoincident)
            coincident[j & 1] = coincident[(j + 1) & 1] = true;
        const bool search = coincident[j & 1] || wrapWidth || wrapHeight;

        for (int i = 0; i < width; i++) {
            vec3_t *vectors = row[i];
            bool *good = rowFound[i];
            if (search)
                for (int k = 0; k < 8; k++)
                    if (!good[k])
                        good[k] = NeighborVector(i, j, k, width, height, wrapWidth, wrapHeight, vectors[k]);
            vec3_t sum = {0, 0, 0};
            for (int k = 0; k < 8; k++) {
                const int next = (k + 1) & 7;
                if (!good[k] || !good[next])
                    continue;
                vec3_t normal;
                CrossProduct(vectors[next], vectors[k], normal);
                if (Normalize(normal) == 0)
                    continue;
                VectorAdd(normal, sum, sum);
            }
            float *normal = ctrl[j][i].normal;
            VectorCopy(sum, normal);
            if (VectorLengthSquared(normal) > 0)
                Normalize(normal);
        }
    }
}

// Drops the columns marked straight; the column after a dropped one moves
// into its place and is not examined in turn. Returns the new width.
int RemoveStraightColumns(int width, int height, float *errors) {
    for (int i = 1; i < width - 1; i++) {
        if (errors[i] != STRAIGHT)
            continue;
        for (int j = i + 1; j < width; j++) {
            for (int r = 0; r < height; r++)
                ctrl[r][j - 1] = ctrl[r][j];
            errors[j - 1] = errors[j];
        }
        width--;
    }
    return width;
}

// Drops the rows marked straight, as RemoveStraightColumns does columns.
int RemoveStraightRows(int width, int height, float *errors) {
    for (int i = 1; i < height - 1; i++) {
        if (errors[i] != STRAIGHT)
            continue;
        for (int j = i + 1; j < height; j++) {
            for (int c = 0; c < width; c++)
                ctrl[j - 1][c] = ctrl[j][c];
            errors[j - 1] = errors[j];
        }
        height--;
    }
    return height;
}

srfGridMesh_t *R_CreateSurfaceGridMesh(int width, int height) {
    // One block: the grid, its points, then the column and row errors. Every
    // field is written below, so it is not cleared.
    const int vertsSize = static_cast<int>(offsetof(srfGridMesh_t, verts) + width * height * sizeof(drawVert_t));
    auto *block = static_cast<byte *>(Z_Malloc(vertsSize + (width + height) * 4, TAG_HUNKALLOC));
    auto *grid = reinterpret_cast<srfGridMesh_t *>(block);
    grid->widthLodError = reinterpret_cast<float *>(block + vertsSize);
    memcpy(grid->widthLodError, errorTable[0], width * 4);
    grid->heightLodError = grid->widthLodError + width;
    memcpy(grid->heightLodError, errorTable[1], height * 4);

    grid->surfaceType = SF_GRID;
    grid->dlightBits = 0;
    grid->width = width;
    grid->height = height;
    ClearBounds(grid->meshBounds[0], grid->meshBounds[1]);
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            drawVert_t &vert = grid->verts[r * width + c];
            vert = ctrl[r][c];
            for (int k = 0; k < 3; k++) {
                if (vert.xyz[k] < grid->meshBounds[0][k])
                    grid->meshBounds[0][k] = vert.xyz[k];
                if (vert.xyz[k] > grid->meshBounds[1][k])
                    grid->meshBounds[1][k] = vert.xyz[k];
            }
        }
    }
    for (int k = 0; k < 3; k++)
        grid->localOrigin[k] = 0.5f * (grid->meshBounds[0][k] + grid->meshBounds[1][k]);
    grid->meshRadius = Distance(grid->meshBounds[0], grid->localOrigin);
    VectorCopy(grid->localOrigin, grid->lodOrigin);
    grid->lodRadius = grid->meshRadius;
    return grid;
}

}  // namespace

srfGridMesh_t *R_SubdividePatchToGrid(int width, int height, drawVert_t *points) {
    // The world loader refuses other sizes; the work grid holds no more.
    if (width < 1 || height < 1 || width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
        Com_Error(ERR_DROP, "R_SubdividePatchToGrid: bad size %i x %i", width, height);
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++)
            ctrl[r][c] = points[r * width + c];

    // Columns first, then, on the transposed grid, the rows.
    for (int dir = 0; dir < 2; dir++) {
        width = SubdivideColumns(width, height, errorTable[dir]);
        Transpose(width, height);
        const int swap = width;
        width = height;
        height = swap;
    }

    // The inserted points lie on the control polygon; move them onto the curve.
    for (int c = 0; c < width; c++) {
        for (int r = 1; r + 1 < height; r += 2) {
            drawVert_t prev, next;
            LerpDrawVert(&ctrl[r][c], &ctrl[r + 1][c], &prev);
            LerpDrawVert(&ctrl[r][c], &ctrl[r - 1][c], &next);
            LerpDrawVert(&prev, &next, &ctrl[r][c]);
        }
    }
    for (int r = 0; r < height; r++) {
        for (int c = 1; c + 1 < width; c += 2) {
            drawVert_t prev, next;
            LerpDrawVert(&ctrl[r][c], &ctrl[r][c + 1], &prev);
            LerpDrawVert(&ctrl[r][c], &ctrl[r][c - 1], &next);
            LerpDrawVert(&prev, &next, &ctrl[r][c]);
        }
    }

    width = RemoveStraightColumns(width, height, errorTable[0]);
    height = RemoveStraightRows(width, height, errorTable[1]);

    // Rows longer than columns, so the tessellator emits long strips.
    if (height > width) {
        Transpose(width, height);
        float old[2][MAX_GRID_SIZE];
        memcpy(old, errorTable, sizeof(old));
        for (int i = 0; i < width; i++)
            errorTable[1][i] = old[0][i];
        for (int i = 0; i < height; i++)
            errorTable[0][i] = old[1][height - 1 - i];
        const int swap = width;
        width = height;
        height = swap;
        for (int r = 0; r < height; r++) {
            for (int c = 0; c < width / 2; c++) {
                drawVert_t temp = ctrl[r][c];
                ctrl[r][c] = ctrl[r][width - 1 - c];
                ctrl[r][width - 1 - c] = temp;
            }
        }
    }

    MakeMeshNormals(width, height);
    return R_CreateSurfaceGridMesh(width, height);
}
