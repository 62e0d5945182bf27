// The sky: a sky batch's triangles projected onto a cube around the eye give
// the visible rectangle of each side; the outer box's six pictures fill them,
// and a grid of the cloud layer, curved over the world at the shader's cloud
// height, is drawn with the shader's stages. Keeps the cube's work grids and
// the cloud layer's texture coordinates.
#include "renderer/tr_local.h"

// RB_StageIteratorSky drives the work: RB_ClipSkyPolygons first cuts the triangles in tess along
// the cube's diagonals and records in sky_mins and sky_maxs what is visible of each side.
// DrawSkyBox and R_BuildCloudData then turn those rectangles into grid points through SkySideCells
// and MakeSkyVec. R_BuildCloudData replaces the contents of tess with the cloud grid, so the
// clipping has to be finished before it runs. The point and coordinate grids are scratch space
// reused for each side, while the cloud coordinates stay valid until a different cloud height is
// asked for.
constexpr int SKY_SUBDIVISIONS = 8;
// Grid lines run from -4 to 4 across a side, so one cell is 0.25 of the side coordinates, which
// run from -1 to 1.
constexpr int HALF_SKY_SUBDIVISIONS = SKY_SUBDIVISIONS / 2;
// Cutting a convex polygon adds at most two vertices, and each list needs one more place for the
// repeated first vertex.
constexpr int MAX_CLIP_VERTS = 64;
constexpr float ON_EPSILON = 0.1f;
constexpr float SKY_WORLD_RADIUS = 65536;

// Normals of the six planes through the eye on which two components are equal in size. They meet
// the cube along its edges, so a polygon cut by all six falls into pieces that each belong to one
// side. The normals are not unit length; the clipper needs signs and ratios.
static const vec3_t sky_clip[6] = {{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1}};
// s, t and depth of a direction on each side; entries pick 1-based components, negative ones negated.
static const int vec_to_st[6][3] = {{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3}};
// The way back from side coordinates to a direction, with the same signed 1-based entries. Row 0
// gives x = depth, y = -s, z = t, which undoes s = -y/x and t = z/x from the first row of
// vec_to_st.
static const int st_to_vec[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};

// The first index is 0 for s and 1 for t, the second is the side.
static float sky_mins[2][6], sky_maxs[2][6];
// Limits for picture coordinates; DrawSkyBox sets them before its grid is made.
static float sky_min, sky_max;
static float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
static float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];
static float s_cloudTexCoords[6][SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];
// The cloud height s_cloudTexCoords was filled for; a sky batch of another
// height fills it again, so each sky shader draws its own layer.
static float s_cloudTexHeight = -1;

// Entries start at 1 because 0 could not carry a sign: -2 answers minus the second component.
static float Pick(const float *v, int entry) { return entry > 0 ? v[entry - 1] : -v[-entry - 1]; }

// --- Projection onto the cube ------------------------------------------------------------
static void AddSkyPolygon(int nump, const vec3_t *vecs) {
    // The sum of the vertices points the same way as their average, and its largest component
    // names the side: 0 and 1 for +x and -x, 2 and 3 for y, 4 and 5 for z.
    vec3_t v = {0, 0, 0};
    for (int i = 0; i < nump; i++)
        VectorAdd(vecs[i], v, v);
    const float av[3] = {fabsf(v[0]), fabsf(v[1]), fabsf(v[2])};
    int axis;
    if (av[0] > av[1] && av[0] > av[2])
        axis = v[0] < 0 ? 1 : 0;
    else if (av[1] > av[2] && av[1] > av[0])
        axis = v[1] < 0 ? 3 : 2;
    else
        axis = v[2] < 0 ? 5 : 4;

    for (int i = 0; i < nump; i++) {
        const float dv = Pick(vecs[i], vec_to_st[axis][2]);
        if (dv < 0.001f)
            continue;  // behind the eye or on its plane
        // Dividing by the depth projects the point onto the side. On side 0 the vertex (100, 50,
        // 20) gives s = -0.5 and t = 0.2.
        const float s = Pick(vecs[i], vec_to_st[axis][0]) / dv;
        const float t = Pick(vecs[i], vec_to_st[axis][1]) / dv;
        if (s < sky_mins[0][axis])
            sky_mins[0][axis] = s;
        if (t < sky_mins[1][axis])
            sky_mins[1][axis] = t;
        if (s > sky_maxs[0][axis])
            sky_maxs[0][axis] = s;
        if (t > sky_maxs[1][axis])
            sky_maxs[1][axis] = t;
    }
}

// Cuts by one plane per stage and recurses with each piece; after the sixth plane the piece goes
// to AddSkyPolygon. It writes vecs[nump], so the caller's array needs a free place behind the last
// vertex.
static void ClipSkyPolygon(int nump, vec3_t *vecs, int stage) {
    if (nump > MAX_CLIP_VERTS - 2)
        Com_Error(ERR_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
    if (stage == 6) {
        AddSkyPolygon(nump, vecs);
        return;
    }
    float dists[MAX_CLIP_VERTS];
    int sides[MAX_CLIP_VERTS];
    bool front = false, back = false;
    for (int i = 0; i < nump; i++) {
        const float d = DotProduct(vecs[i], sky_clip[stage]);
        dists[i] = d;
        if (d > ON_EPSILON) {
            front = true;
            sides[i] = 0;
        } else if (d < -ON_EPSILON) {
            back = true;
            sides[i] = 1;
        } else {
            sides[i] = 2;
        }
    }
    // Nothing lies clearly on one of the two sides, so the polygon goes on whole. Vertices within
    // ON_EPSILON count as on the plane and do not force a cut.
    if (!front || !back) {
        ClipSkyPolygon(nump, vecs, stage + 1);
        return;
    }
    // Repeating the first vertex lets the loop read i + 1 for the closing edge as well.
    sides[nump] = sides[0];
    dists[nump] = dists[0];
    VectorCopy(vecs[0], vecs[nump]);

    vec3_t newv[2][MAX_CLIP_VERTS];
    int newc[2] = {0, 0};
    for (int i = 0; i < nump; i++) {
        switch (sides[i]) {
        case 0:
            VectorCopy(vecs[i], newv[0][newc[0]++]);
            break;
        case 1:
            VectorCopy(vecs[i], newv[1][newc[1]++]);
            break;
        default:
            // A vertex on the plane belongs to both pieces.
            VectorCopy(vecs[i], newv[0][newc[0]++]);
            VectorCopy(vecs[i], newv[1][newc[1]++]);
            break;
        }
        // Only an edge with its ends clearly on opposite sides needs a new vertex; an end on the
        // plane has already gone into both lists.
        if (sides[i] == 2 || sides[i + 1] == 2 || sides[i + 1] == sides[i])
            continue;
        // The fraction of the edge up to the plane: distances 3 and -1 give 3 / 4 = 0.75. The ends
        // lie more than ON_EPSILON to either side, so the divisor cannot be zero.
        const float d = dists[i] / (dists[i] - dists[i + 1]);
        for (int j = 0; j < 3; j++) {
            const float e = vecs[i][j] + d * (vecs[i + 1][j] - vecs[i][j]);
            newv[0][newc[0]][j] = e;
            newv[1][newc[1]][j] = e;
        }
        newc[0]++;
        newc[1]++;
    }
    ClipSkyPolygon(newc[0], newv[0], stage + 1);
    ClipSkyPolygon(newc[1], newv[1], stage + 1);
}

void RB_ClipSkyPolygons(shaderCommands_t *input) {
    for (int i = 0; i < 6; i++) {
        // The rectangles start inside out, so a side that no triangle reaches keeps its minimum
        // above its maximum and SkySideCells rejects it.
        sky_mins[0][i] = sky_mins[1][i] = 65536;
        sky_maxs[0][i] = sky_maxs[1][i] = -65536;
    }
    // One spare place each: the clipper closes the polygon in its own list.
    vec3_t p[MAX_CLIP_VERTS];
    for (int i = 0; i + 2 < input->numIndexes; i += 3) {
        // The cube is centred on the eye, so the corners are taken relative to it.
        for (int j = 0; j < 3; j++)
            VectorSubtract(input->xyz[input->indexes[i + j]], backEnd.viewParms.ori.origin, p[j]);
        ClipSkyPolygon(3, p, 0);
    }
}

// --- Grids on the cube ---------------------------------------------------------------------
static void MakeSkyVecSized(float s, float t, int axis, float boxSize, float *outSt, float *outXYZ) {
    const vec3_t b = {s * boxSize, t * boxSize, boxSize};
    for (int j = 0; j < 3; j++)
        outXYZ[j] = Pick(b, st_to_vec[axis][j]);
    if (!outSt)
        return;
    s = (s + 1) * 0.5f;
    t = (t + 1) * 0.5f;
    s = s < sky_min ? sky_min : s > sky_max ? sky_max : s;
    t = t < sky_min ? sky_min : t > sky_max ? sky_max : t;
    outSt[0] = s;
    // Turned over so that the top of the side takes coordinate 0: s = -1, t = 1 gives (0, 0).
    outSt[1] = 1.0f - t;
}

static void MakeSkyVec(float s, float t, int axis, float *outSt, float *outXYZ) {
    // A cube corner is 1.732 times the half width away, so dividing by 1.75 puts it at about 0.99
    // of zFar, just inside the far plane.
    MakeSkyVecSized(s, t, axis, backEnd.viewParms.zFar / 1.75f, outSt, outXYZ);
}

// Widens a side's rectangle to whole cells and answers its cell range, or
// false when nothing of the side is visible.
static bool SkySideCells(int side, int *minS, int *minT, int *maxS, int *maxT) {
    // Rounds outward to quarters: -0.3 becomes -0.5 and 0.6 becomes 0.75. The result is written
    // back, and rounding it again changes nothing, so the box and the clouds get the same cells.
    sky_mins[0][side] = floorf(sky_mins[0][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    sky_mins[1][side] = floorf(sky_mins[1][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    sky_maxs[0][side] = ceilf(sky_maxs[0][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    sky_maxs[1][side] = ceilf(sky_maxs[1][side] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
    if (sky_mins[0][side] >= sky_maxs[0][side] || sky_mins[1][side] >= sky_maxs[1][side])
        return false;
    // The slack at the clipping planes can let a coordinate pass the edge a little: 1.02 rounds up
    // to cell 5 and is held at 4. Without the limit the grid arrays would be indexed out of range.
    auto cell = [](float v) {
        const int c = static_cast<int>(v * HALF_SKY_SUBDIVISIONS);
        return c < -HALF_SKY_SUBDIVISIONS  ? -HALF_SKY_SUBDIVISIONS
               : c > HALF_SKY_SUBDIVISIONS ? HALF_SKY_SUBDIVISIONS
                                           : c;
    };
    *minS = cell(sky_mins[0][side]);
    *minT = cell(sky_mins[1][side]);
    *maxS = cell(sky_maxs[0][side]);
    *maxT = cell(sky_maxs[1][side]);
    return true;
}

static void DrawSkyBox(const shader_t *shader) {
    sky_min = 0;
    sky_max = 1;
    memset(s_skyTexCoords, 0, sizeof(s_skyTexCoords));
    for (int side = 0; side < 6; side++) {
        int minS, minT, maxS, maxT;
        if (!SkySideCells(side, &minS, &minT, &maxS, &maxT))
            continue;
        // Adding 4 turns cells from -4 to 4 into array indexes from 0 to 8. The points include the
        // last line, while the strips below stop one row earlier because each joins row t to row t
        // + 1.
        for (int t = minT + HALF_SKY_SUBDIVISIONS; t <= maxT + HALF_SKY_SUBDIVISIONS; t++)
            for (int s = minS + HALF_SKY_SUBDIVISIONS; s <= maxS + HALF_SKY_SUBDIVISIONS; s++)
                MakeSkyVec(static_cast<float>(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                           static_cast<float>(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, side,
                           s_skyTexCoords[t][s], s_skyPoints[t][s]);
        GL_Bind(shader->sky->outerbox[side]);
        for (int t = minT + HALF_SKY_SUBDIVISIONS; t < maxT + HALF_SKY_SUBDIVISIONS; t++) {
            ygl.Begin(GL_TRIANGLE_STRIP);
            for (int s = minS + HALF_SKY_SUBDIVISIONS; s <= maxS + HALF_SKY_SUBDIVISIONS; s++) {
                ygl.TexCoord2fv(s_skyTexCoords[t][s]);
                ygl.Vertex3fv(s_skyPoints[t][s]);
                ygl.TexCoord2fv(s_skyTexCoords[t + 1][s]);
                ygl.Vertex3fv(s_skyPoints[t + 1][s]);
            }
            ygl.End();
        }
    }
}

static void FillCloudySkySide(int minS, int minT, int maxS, int maxT) {
    // Earlier sides may already be in the batch, so indexes count from here.
    const int vertexStart = tess.numVertexes;
    for (int t = minT; t <= maxT; t++) {
        for (int s = minS; s <= maxS; s++) {
            // The eye is added to each vertex because the clouds are drawn without the translation
            // that the box uses.
            VectorAdd(s_skyPoints[t][s], backEnd.viewParms.ori.origin, tess.xyz[tess.numVertexes]);
            tess.texCoords[tess.numVertexes][0][0] = s_skyTexCoords[t][s][0];
            tess.texCoords[tess.numVertexes][0][1] = s_skyTexCoords[t][s][1];
            tess.numVertexes++;
            if (tess.numVertexes >= SHADER_MAX_VERTEXES)
                Com_Error(ERR_DROP, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()\n");
        }
    }
    const int tHeight = maxT - minT + 1;
    const int sWidth = maxS - minS + 1;
    for (int t = 0; t < tHeight - 1; t++) {
        for (int s = 0; s < sWidth - 1; s++) {
            const unsigned k = vertexStart + s + t * sWidth;
            // Two triangles per cell, sharing a diagonal. With three points to a row the first
            // cell gives 0, 3, 1 and 3, 4, 1.
            const unsigned tri[6] = {k, k + sWidth, k + 1, k + sWidth, k + sWidth + 1, k + 1};
            for (unsigned v : tri)
                tess.indexes[tess.numIndexes++] = v;
        }
    }
}

// The cloud grid of the visible rectangles, once: every stage of the shader
// draws the same vertices.
void R_BuildCloudData(shaderCommands_t *input) {
    // Discards the sky triangles, whose extent is already in the rectangles. FillCloudySkySide
    // appends to tess itself, so input has to be tess. A shader without stages leaves the batch
    // empty, which tells the caller to draw nothing.
    input->numIndexes = 0;
    input->numVertexes = 0;
    if (!input->shader->numStages)
        return;
    // Side 5, straight down, gets no clouds.
    for (int side = 0; side < 5; side++) {
        int minS, minT, maxS, maxT;
        if (!SkySideCells(side, &minS, &minT, &maxS, &maxT))
            continue;
        for (int t = minT + HALF_SKY_SUBDIVISIONS; t <= maxT + HALF_SKY_SUBDIVISIONS; t++) {
            for (int s = minS + HALF_SKY_SUBDIVISIONS; s <= maxS + HALF_SKY_SUBDIVISIONS; s++) {
                MakeSkyVec(static_cast<float>(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                           static_cast<float>(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, side, nullptr,
                           s_skyPoints[t][s]);
                s_skyTexCoords[t][s][0] = s_cloudTexCoords[side][t][s][0];
                s_skyTexCoords[t][s][1] = s_cloudTexCoords[side][t][s][1];
            }
        }
        FillCloudySkySide(minS + HALF_SKY_SUBDIVISIONS, minT + HALF_SKY_SUBDIVISIONS, maxS + HALF_SKY_SUBDIVISIONS,
                          maxT + HALF_SKY_SUBDIVISIONS);
    }
}

// Fills all six sides for one height, ready for any view. A taller layer bends less across the
// grid, so the coordinates have to be worked out again when the height changes.
void R_InitSkyTexCoords(float heightCloud) {
    const float radiusWorld = SKY_WORLD_RADIUS;
    for (int side = 0; side < 6; side++) {
        for (int t = 0; t <= SKY_SUBDIVISIONS; t++) {
            for (int s = 0; s <= SKY_SUBDIVISIONS; s++) {
                vec3_t skyVec;
                // The direction alone matters: any box size serves.
                MakeSkyVecSized(static_cast<float>(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
                                static_cast<float>(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, side,
                                1024 / 1.75f, nullptr, skyVec);
                // Where the ray meets a sphere of radius R + h whose centre lies R below the eye.
                const float x = skyVec[0], y = skyVec[1], z = skyVec[2];
                const float q = z * z * radiusWorld * radiusWorld + 2 * x * x * radiusWorld * heightCloud +
                                x * x * heightCloud * heightCloud + 2 * y * y * radiusWorld * heightCloud +
                                y * y * heightCloud * heightCloud + 2 * z * z * radiusWorld * heightCloud +
                                z * z * heightCloud * heightCloud;
                // The larger root of the quadratic is the hit in front of the eye. Straight up,
                // with skyVec = (0, 0, B), q is the square of B(R + h), so p is h / B and the hit
                // lies exactly h above the eye.
                const float p = (-2 * z * radiusWorld + 2 * sqrtf(q)) / (2 * DotProduct(skyVec, skyVec));
                vec3_t v;
                VectorScale(skyVec, p, v);
                // Moves the origin to the sphere's centre, so the angles below are measured from
                // there. Straight up both come to pi / 2.
                v[2] += radiusWorld;
                const float length = VectorLength(v);
                if (length > 0.0001f) {
                    s_cloudTexCoords[side][t][s][0] = acosf(v[0] / length);
                    s_cloudTexCoords[side][t][s][1] = acosf(v[1] / length);
                } else {
                    s_cloudTexCoords[side][t][s][0] = acosf(v[0]);
                    s_cloudTexCoords[side][t][s][1] = acosf(v[1]);
                }
            }
        }
    }
    s_cloudTexHeight = heightCloud;
}

void RB_StageIteratorSky() {
    if (r_fastsky->integer)
        return;
    // With a sky portal in use, the sky is drawn in the portal's own view and not again in the
    // main one.
    if (skyboxportal && !(backEnd.refdef.rdflags & RDF_SKYBOXPORTAL))
        return;

    RB_ClipSkyPolygons(&tess);
    // A range of 1 to 1 puts the sky at the farthest depth, so nearer geometry covers it whatever
    // its real distance; 0 to 0 brings it in front for inspection.
    if (r_showsky->integer)
        ygl.DepthRange(0, 0);
    else
        ygl.DepthRange(1, 1);

    const shader_t *shader = tess.shader;
    if (shader->sky->outerbox[0] && shader->sky->outerbox[0] != tr.defaultImage) {
        ygl.Color3f(tr.identityLight, tr.identityLight, tr.identityLight);
        ygl.PushMatrix();
        GL_State(0);
        // The box points are relative to the eye, so the matrix moves them there. It is popped
        // before the clouds, whose vertices already include the eye's position.
        ygl.Translatef(backEnd.viewParms.ori.origin[0], backEnd.viewParms.ori.origin[1],
                       backEnd.viewParms.ori.origin[2]);
        DrawSkyBox(shader);
        ygl.PopMatrix();
    }

    if (s_cloudTexHeight != shader->sky->cloudHeight)
        R_InitSkyTexCoords(shader->sky->cloudHeight);
    R_BuildCloudData(&tess);
    if (tess.numVertexes)
        RB_StageIteratorGeneric();

    // Drawing that follows needs the full range back, or it would all land at the sky's depth.
    ygl.DepthRange(0, 1);
    backEnd.skyRenderedThisView = 1;
}
