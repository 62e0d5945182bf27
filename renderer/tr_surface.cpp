// Surface tessellation: `rb_surfaceTable`, the handler of every surface kind
// that appends its vertices and triangles to the batch `tess`, the quad stamp
// of sprites and flares, and the world surfaces' light-styled vertex colours.
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"

// The largest side of a patch grid; the curve subdivision never grows past it.
constexpr int MAX_GRID_SIDE = 65;

// --- Vertex colours of world surfaces -----------------------------------------------------
// `colors` holds the vertex's four RGBA colours, one per light style. A vertex
// lit shader sums the styles' colours scaled by their current light style; any
// other shader takes the first colour as it is.
static void RB_WorldVertexColor(const byte *colors, byte *out) {
    const shader_t *shader = tess.shader;
    if (shader->lightmapIndex[0] != LIGHTMAP_VERTEX) {
        memcpy(out, colors, 4);
        return;
    }
    out[3] = colors[3];
    if (r_fullbright && r_fullbright->integer) {
        out[0] = out[1] = out[2] = 255;
        return;
    }
    int sum[3] = {0, 0, 0};
    for (int k = 0; k < MAXLIGHTMAPS && shader->styles[k] < LS_UNUSED; k++) {
        // A style number past the table (a broken map) lights nothing.
        if (shader->styles[k] >= MAX_LIGHT_STYLES)
            continue;
        const byte *style = reinterpret_cast<const byte *>(&styleColors[shader->styles[k]]);
        for (int c = 0; c < 3; c++)
            sum[c] += colors[k * 4 + c] * style[c];
    }
    for (int c = 0; c < 3; c++) {
        const int value = sum[c] >> 8;
        out[c] = static_cast<byte>(value > 255 ? 255 : value);
    }
}

// Lightmap coordinate pairs a face writes: those of the shader's leading
// lightmaps, up to the first that is not a real lightmap.
static int RB_LightmapPairs() {
    int pairs = 0;
    while (pairs < MAXLIGHTMAPS && tess.shader->lightmapIndex[pairs] >= 0)
        pairs++;
    return pairs;
}

// --- Quad stamps ----------------------------------------------------------------------------
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1, float t1,
                        float s2, float t2) {
    // A quad that would not fit starts a new batch; it never fails.
    if (tess.numVertexes > SHADER_MAX_VERTEXES - 5 || tess.numIndexes > SHADER_MAX_INDEXES - 7) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
    const int n = tess.numVertexes;
    const unsigned quad[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = n + quad[i];
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    for (int v = 0; v < 4; v++) {
        for (int k = 0; k < 3; k++) {
            tess.xyz[n + v][k] = origin[k] + signs[v][0] * left[k] + signs[v][1] * up[k];
            tess.normal[n + v][k] = -backEnd.viewParms.ori.axis[0][k];
        }
        tess.texCoords[n + v][0][0] = tess.texCoords[n + v][1][0] = st[v][0];
        tess.texCoords[n + v][0][1] = tess.texCoords[n + v][1][1] = st[v][1];
        memcpy(tess.vertexColors[n + v], color, 4);
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color) {
    RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

// --- Handlers ---------------------------------------------------------------------------------
static void RB_SurfaceBad(void *) { ri.Printf(PRINT_ALL, "Bad surface tesselated.\n"); }

static void RB_SurfaceSkip(void *) {}

// A face's points into the batch from slot `first`, each with `Pairs` lightmap
// coordinate pairs; with the count a constant every copy is a fixed run of
// bytes. A point keeps its texture pair and lightmap pairs in the order of the
// batch's coordinates, so they go as one run. The batch's positions and
// normals are rows of four whose last float is never read: a position goes
// with the float after it, and the plane's normal as one row made once. Only
// a vertex lit shader, which has no lightmap pairs, mixes the light styles;
// any other takes the first colour as it is.
template <int Pairs, bool VertexLit>
static void RB_FacePoints(const srfSurfaceFace_t *face, int first, int dlightBits) {
    static_assert(sizeof(tess.xyz[0]) == 16 && sizeof(tess.normal[0]) == 16, "batch rows of four floats");
    const float normal[4] = {face->plane.normal[0], face->plane.normal[1], face->plane.normal[2], 0};
    const int last = first + face->numPoints;
    const float *point = face->points[0];
    for (int v = first; v < last; v++, point += VERTEXSIZE) {
        memcpy(tess.xyz[v], point, 16);
        memcpy(tess.normal[v], normal, 16);
        memcpy(tess.texCoords[v], point + 3, (1 + Pairs) * 8);
        if (VertexLit)
            RB_WorldVertexColor(reinterpret_cast<const byte *>(point + 13), tess.vertexColors[v]);
        else
            memcpy(tess.vertexColors[v], point + 13, 4);
        tess.vertexDlightBits[v] = dlightBits;
    }
}

static void RB_SurfaceFace(void *surface) {
    const srfSurfaceFace_t *face = static_cast<const srfSurfaceFace_t *>(surface);
    const int numPoints = face->numPoints;
    const int numIndices = face->numIndices;
    if (tess.numVertexes + numPoints >= SHADER_MAX_VERTEXES || tess.numIndexes + numIndices >= SHADER_MAX_INDEXES)
        RB_CheckOverflow(numPoints, numIndices);
    const int dlightBits = face->dlightBits;
    tess.dlightBits |= dlightBits;

    const int first = tess.numVertexes;
    const unsigned base = static_cast<unsigned>(first);
    const int *in = reinterpret_cast<const int *>(reinterpret_cast<const byte *>(face) + face->ofsIndices);
    unsigned *out = tess.indexes + tess.numIndexes;
    // The loader keeps a face's index count a multiple of three: a triangle a
    // step, its three read before any is written.
    const int *end = in + numIndices;
    for (; end - in >= 3; in += 3, out += 3) {
        const unsigned a = static_cast<unsigned>(in[0]) + base, b = static_cast<unsigned>(in[1]) + base,
                       c = static_cast<unsigned>(in[2]) + base;
        out[0] = a;
        out[1] = b;
        out[2] = c;
    }
    for (; in < end; in++, out++)
        *out = static_cast<unsigned>(*in) + base;

    switch (RB_LightmapPairs()) {
    case 0:
        if (tess.shader->lightmapIndex[0] == LIGHTMAP_VERTEX)
            RB_FacePoints<0, true>(face, first, dlightBits);
        else
            RB_FacePoints<0, false>(face, first, dlightBits);
        break;
    case 1:
        RB_FacePoints<1, false>(face, first, dlightBits);
        break;
    case 2:
        RB_FacePoints<2, false>(face, first, dlightBits);
        break;
    case 3:
        RB_FacePoints<3, false>(face, first, dlightBits);
        break;
    default:
        RB_FacePoints<MAXLIGHTMAPS, false>(face, first, dlightBits);
        break;
    }
    tess.numVertexes += numPoints;
    tess.numIndexes += numIndices;
}

// One drawVert_t into batch slot v, with every lightmap pair.
static void RB_AddDrawVert(const drawVert_t &dv, int v, int dlightBits) {
    VectorCopy(dv.xyz, tess.xyz[v]);
    VectorCopy(dv.normal, tess.normal[v]);
    tess.texCoords[v][0][0] = dv.st[0];
    tess.texCoords[v][0][1] = dv.st[1];
    for (int k = 0; k < MAXLIGHTMAPS; k++) {
        tess.texCoords[v][1 + k][0] = dv.lightmap[k][0];
        tess.texCoords[v][1 + k][1] = dv.lightmap[k][1];
    }
    RB_WorldVertexColor(dv.color[0], tess.vertexColors[v]);
    tess.vertexDlightBits[v] = dlightBits;
}

static void RB_SurfaceTriangles(void *surface) {
    const srfTriangles_t *tris = static_cast<const srfTriangles_t *>(surface);
    RB_CheckOverflow(tris->numVerts, tris->numIndexes);
    tess.dlightBits |= tris->dlightBits;

    const int first = tess.numVertexes;
    unsigned *out = tess.indexes + tess.numIndexes;
    for (int i = 0; i + 2 < tris->numIndexes; i += 3) {
        out[i] = static_cast<unsigned>(tris->indexes[i] + first);
        out[i + 1] = static_cast<unsigned>(tris->indexes[i + 1] + first);
        out[i + 2] = static_cast<unsigned>(tris->indexes[i + 2] + first);
    }

    const int pairs = RB_LightmapPairs();
    for (int i = 0; i < tris->numVerts; i++) {
        const drawVert_t &dv = tris->verts[i];
        const int v = first + i;
        VectorCopy(dv.xyz, tess.xyz[v]);
        VectorCopy(dv.normal, tess.normal[v]);
        tess.texCoords[v][0][0] = dv.st[0];
        tess.texCoords[v][0][1] = dv.st[1];
        for (int k = 0; k < pairs; k++) {
            tess.texCoords[v][1 + k][0] = dv.lightmap[k][0];
            tess.texCoords[v][1 + k][1] = dv.lightmap[k][1];
        }
        RB_WorldVertexColor(dv.color[0], tess.vertexColors[v]);
        tess.vertexDlightBits[v] = tris->dlightBits;
    }
    tess.numVertexes += tris->numVerts;
    tess.numIndexes += tris->numIndexes - tris->numIndexes % 3;
}

// Columns (or rows) kept at this distance: the two edges always, an inner one
// when its error is within the threshold.
static int RB_LodKeep(int count, const float *errors, float threshold, int *kept) {
    int numKept = 0;
    kept[numKept++] = 0;
    for (int i = 1; i < count - 1; i++)
        if (errors[i] <= threshold)
            kept[numKept++] = i;
    kept[numKept++] = count - 1;
    return numKept;
}

static void RB_SurfaceGrid(void *surface) {
    const srfGridMesh_t *grid = static_cast<const srfGridMesh_t *>(surface);
    tess.dlightBits |= grid->dlightBits;

    // The error a row or column may leave falls with the distance of the
    // patch group from the view plane.
    float threshold = 0;
    if (r_lodCurveError->value >= 0) {
        vec3_t lodOrigin;
        VectorCopy(backEnd.ori.origin, lodOrigin);
        for (int k = 0; k < 3; k++)
            VectorMA(lodOrigin, grid->lodOrigin[k], backEnd.ori.axis[k], lodOrigin);
        vec3_t delta;
        VectorSubtract(lodOrigin, backEnd.viewParms.ori.origin, delta);
        float d = fabsf(DotProduct(delta, backEnd.viewParms.ori.axis[0])) - grid->lodRadius;
        if (d < 1)
            d = 1;
        threshold = r_lodCurveError->value / d;
    }

    int widthTable[MAX_GRID_SIDE];
    int heightTable[MAX_GRID_SIDE];
    const int width = grid->width < MAX_GRID_SIDE ? grid->width : MAX_GRID_SIDE;
    const int height = grid->height < MAX_GRID_SIDE ? grid->height : MAX_GRID_SIDE;
    if (width < 2 || height < 2)
        return;
    const int lodWidth = RB_LodKeep(width, grid->widthLodError, threshold, widthTable);
    const int lodHeight = RB_LodKeep(height, grid->heightLodError, threshold, heightTable);

    // Strips of whole rows: each fills what is left of the batch, and its last
    // row is the first of the next.
    int used = 0;
    while (used < lodHeight - 1) {
        int vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
        int irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
        if (vrows < 2 || irows < 1) {
            RB_EndSurface();
            RB_BeginSurface(tess.shader, tess.fogNum);
            continue;
        }
        int rows = vrows <= irows ? vrows - 1 : irows;
        if (rows > lodHeight - used)
            rows = lodHeight - used;

        const int first = tess.numVertexes;
        int v = first;
        for (int i = 0; i < rows; i++) {
            const drawVert_t *row = grid->verts + heightTable[used + i] * grid->width;
            for (int j = 0; j < lodWidth; j++)
                RB_AddDrawVert(row[widthTable[j]], v++, grid->dlightBits);
        }
        unsigned *out = tess.indexes + tess.numIndexes;
        int n = 0;
        for (int i = 0; i + 1 < rows; i++) {
            for (int j = 0; j + 1 < lodWidth; j++) {
                const unsigned a = first + i * lodWidth + j;
                const unsigned b = a + 1;
                const unsigned c = a + lodWidth;
                const unsigned d = c + 1;
                out[n++] = a;
                out[n++] = c;
                out[n++] = b;
                out[n++] = b;
                out[n++] = c;
                out[n++] = d;
            }
        }
        tess.numVertexes = v;
        tess.numIndexes += n;
        used += rows - 1;
    }
}

static void RB_SurfacePolychain(void *surface) {
    const srfPoly_t *poly = static_cast<const srfPoly_t *>(surface);
    RB_CheckOverflow(poly->numVerts, 3 * (poly->numVerts - 2));

    const int first = tess.numVertexes;
    for (int i = 0; i < poly->numVerts; i++) {
        const polyVert_t &pv = poly->verts[i];
        VectorCopy(pv.xyz, tess.xyz[first + i]);
        tess.texCoords[first + i][0][0] = pv.st[0];
        tess.texCoords[first + i][0][1] = pv.st[1];
        memcpy(tess.vertexColors[first + i], pv.modulate, 4);
    }
    for (int i = 0; i < poly->numVerts - 2; i++) {
        tess.indexes[tess.numIndexes++] = first;
        tess.indexes[tess.numIndexes++] = first + i + 1;
        tess.indexes[tess.numIndexes++] = first + i + 2;
    }
    tess.numVertexes += poly->numVerts;
}

// A flare is a view-facing quad at the point, drawn only when the point is in
// the view and, with "r_flares" 1, not hidden behind what is already drawn.
static void RB_SurfaceFlare(void *surface) {
    const srfFlare_t *flare = static_cast<const srfFlare_t *>(surface);
    if (!r_flares->integer)
        return;

    vec4_t eye, clip, normalized, window;
    R_TransformModelToClip(flare->origin, backEnd.ori.modelMatrix, backEnd.viewParms.projectionMatrix, eye, clip);
    for (int k = 0; k < 3; k++)
        if (!(clip[k] > -clip[3] && clip[k] < clip[3]))
            return;
    R_TransformClipToWindow(clip, &backEnd.viewParms, normalized, window);
    if (window[0] < 0 || window[0] >= backEnd.viewParms.viewportWidth || window[1] < 0 ||
        window[1] >= backEnd.viewParms.viewportHeight)
        return;

    if (r_flares->integer == 1) {
        glState.finishCalled = 0;
        float depth = 1;
        ygl.ReadPixels(backEnd.viewParms.viewportX + static_cast<int>(window[0]),
                       backEnd.viewParms.viewportY + static_cast<int>(window[1]), 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                       &depth);
        const float *p = backEnd.viewParms.projectionMatrix;
        const float screenZ = p[14] / ((2 * depth - 1) * p[11] - p[10]);
        if (!(screenZ - eye[2] < 24))
            return;
    }

    vec3_t origin, dir;
    VectorMA(flare->origin, 3, flare->normal, origin);
    VectorSubtract(origin, backEnd.viewParms.ori.origin, dir);
    const float distance = VectorLength(dir);
    if (distance > 0.0001f)
        for (int k = 0; k < 3; k++)
            dir[k] /= distance;  // divided, not scaled by the inverse, so a flare met head-on gets the full 255

    const float c = fabsf(DotProduct(dir, flare->normal));
    const byte intensity = static_cast<byte>(c * 255);
    const byte color[4] = {intensity, intensity, intensity, 255};

    float size = tess.shader->portalRange ? tess.shader->portalRange : 30;
    if (distance < 512)
        size *= distance / 512;
    if (size < 5)
        size = 5;

    vec3_t left, up;
    VectorScale(backEnd.viewParms.ori.axis[1], size, left);
    if (backEnd.viewParms.isMirror)
        VectorNegate(left, left);
    VectorScale(backEnd.viewParms.ori.axis[2], size, up);
    RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

static void RB_SurfaceDisplayList(void *surface) {
    ygl.CallList(static_cast<const srfDisplayList_t *>(surface)->listNum);
}

// The handlers of other files, taking the table's argument.
static void RB_SurfaceMeshEntry(void *surface) { RB_SurfaceMesh(static_cast<md3Surface_t *>(surface)); }
static void RB_SurfaceEntityEntry(void *surface) { RB_SurfaceEntity(static_cast<surfaceType_t *>(surface)); }

void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(void *) = {
    RB_SurfaceBad,          // SF_BAD
    RB_SurfaceSkip,         // SF_SKIP
    RB_SurfaceFace,         // SF_FACE
    RB_SurfaceGrid,         // SF_GRID
    RB_SurfaceTriangles,    // SF_TRIANGLES
    RB_SurfacePolychain,    // SF_POLY
    RB_SurfaceMeshEntry,    // SF_MD3
    RB_SurfaceKrael,        // SF_KRAEL
    RB_SurfaceFlare,        // SF_FLARE
    RB_SurfaceEntityEntry,  // SF_ENTITY
    RB_SurfaceDisplayList,  // SF_DISPLAY_LIST
};
