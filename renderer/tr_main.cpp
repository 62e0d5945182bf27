// The front end of a view: the eye's and the entities' orientations, the
// frustum and projection with the cull tests against them, the draw-surface
// list with its sort keys and sort, and the extra view that a mirror or
// portal surface opens. It builds commands for the back end and calls no GL,
// except the debug polygons drawn after the pending commands are issued.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"

// The map's cull distance when no map has set one: without it the far plane
// would sit at the eye and every box would be culled in scenes without a world.
constexpr float DEFAULT_CULL_DISTANCE = 12000.0f;

constexpr int SURF_FORCESIGHT = 0x2000000;  // drawn only in views with RDF_ForceSightOn
constexpr int CONTENTS_FOG = 0x8;

// A portal entity must lie this close to the surface's plane to belong to it.
constexpr float PORTAL_ENTITY_RANGE = 64.0f;

constexpr int MAX_FOG_IN_KEY = (1 << (QSORT_ENTITYNUM_SHIFT - QSORT_FOGNUM_SHIFT)) - 1;  // 31

surfaceType_t entitySurface = SF_ENTITY;

// The renderer's eye space (x forward, y left, z up) to GL's (looking down -z).
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

static drawSurf_t s_radixScratch[MAX_DRAWSURFS];

// --- Matrices and points -----------------------------------------------------------------

// out = a x b with column-order matrices: the result applies a first, then b.
void myGlMultMatrix(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                             a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
}

// Only for rigid matrices (rotation and translation): the rotation's inverse
// is its transpose, and the translation goes back through it.
void R_InvertMatrix(const float *src, float *dst) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            dst[i * 4 + j] = src[j * 4 + i];
        dst[i * 4 + 3] = 0;
    }
    for (int i = 0; i < 3; i++)
        dst[12 + i] = -(src[i * 4 + 0] * src[12] + src[i * 4 + 1] * src[13] + src[i * 4 + 2] * src[14]);
    dst[15] = src[15];
}

void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
    for (int k = 0; k < 3; k++)
        world[k] = local[0] * tr.ori.axis[0][k] + local[1] * tr.ori.axis[1][k] + local[2] * tr.ori.axis[2][k];
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
    for (int k = 0; k < 3; k++) {
        world[k] = tr.ori.origin[k] + local[0] * tr.ori.axis[0][k] + local[1] * tr.ori.axis[1][k] +
                   local[2] * tr.ori.axis[2][k];
    }
}

void R_WorldToLocal(const vec3_t world, vec3_t local) {
    local[0] = DotProduct(world, tr.ori.axis[0]);
    local[1] = DotProduct(world, tr.ori.axis[1]);
    local[2] = DotProduct(world, tr.ori.axis[2]);
}

// The signs are the surface sprites' own convention: forward and left come
// out negated against the placement matrix.
void R_WorldNormalToEntity(const vec3_t worldNormal, vec3_t entityNormal) {
    const float *m = tr.preTransEntMatrix;
    for (int i = 0; i < 3; i++)
        entityNormal[i] = -worldNormal[0] * m[i] - worldNormal[1] * m[4 + i] + worldNormal[2] * m[8 + i];
}

void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye,
                            vec4_t dst) {
    for (int i = 0; i < 4; i++) {
        eye[i] =
            src[0] * modelMatrix[i] + src[1] * modelMatrix[4 + i] + src[2] * modelMatrix[8 + i] + modelMatrix[12 + i];
    }
    for (int i = 0; i < 4; i++) {
        dst[i] = eye[0] * projectionMatrix[i] + eye[1] * projectionMatrix[4 + i] + eye[2] * projectionMatrix[8 + i] +
                 eye[3] * projectionMatrix[12 + i];
    }
}

void R_TransformClipToWindow(const vec4_t clip, const viewParms_t *view, vec4_t normalized, vec4_t window) {
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
    window[0] = static_cast<float>(static_cast<int>(0.5f * (1.0f + normalized[0]) * view->viewportWidth + 0.5f));
    window[1] = static_cast<float>(static_cast<int>(0.5f * (1.0f + normalized[1]) * view->viewportHeight + 0.5f));
    window[2] = normalized[2];
}

// --- Orientations ------------------------------------------------------------------------

void R_RotateForViewer() {
    memset(&tr.ori, 0, sizeof(tr.ori));
    tr.ori.axis[0][0] = tr.ori.axis[1][1] = tr.ori.axis[2][2] = 1;
    const orientationr_t &eye = tr.viewParms.ori;
    VectorCopy(eye.origin, tr.ori.viewOrigin);

    float viewerMatrix[16];
    for (int row = 0; row < 3; row++) {
        viewerMatrix[0 + row] = eye.axis[row][0];
        viewerMatrix[4 + row] = eye.axis[row][1];
        viewerMatrix[8 + row] = eye.axis[row][2];
        viewerMatrix[12 + row] = -DotProduct(eye.origin, eye.axis[row]);
    }
    viewerMatrix[3] = viewerMatrix[7] = viewerMatrix[11] = 0;
    viewerMatrix[15] = 1;
    myGlMultMatrix(viewerMatrix, s_flipMatrix, tr.ori.modelMatrix);
    tr.viewParms.world = tr.ori;
}

void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *viewParms, orientationr_t *ori) {
    if (ent->e.reType != RT_MODEL) {
        *ori = viewParms->world;
        return;
    }
    VectorCopy(ent->e.origin, ori->origin);
    for (int i = 0; i < 3; i++)
        VectorCopy(ent->e.axis[i], ori->axis[i]);

    float *m = tr.preTransEntMatrix;
    for (int col = 0; col < 3; col++) {
        for (int k = 0; k < 3; k++)
            m[col * 4 + k] = ori->axis[col][k];
        m[col * 4 + 3] = 0;
    }
    for (int k = 0; k < 3; k++)
        m[12 + k] = ori->origin[k];
    m[15] = 1;
    myGlMultMatrix(m, viewParms->world.modelMatrix, ori->modelMatrix);

    // A scaled model's axes are longer than 1; its view origin is measured in
    // its own, unscaled units.
    vec3_t delta;
    VectorSubtract(viewParms->ori.origin, ori->origin, delta);
    float axisLength = 1.0f;
    if (ent->e.nonNormalizedAxes) {
        axisLength = VectorLength(ent->e.axis[0]);
        axisLength = axisLength ? 1.0f / axisLength : 0.0f;
    }
    for (int i = 0; i < 3; i++)
        ori->viewOrigin[i] = DotProduct(delta, ori->axis[i]) * axisLength;
}

// --- Frustum, projection and culling -----------------------------------------------------

static float R_CullDistance() { return tr.distanceCull > 0 ? tr.distanceCull : DEFAULT_CULL_DISTANCE; }

void R_SetupFrustum() {
    viewParms_t &view = tr.viewParms;
    const float xAngle = DEG2RAD(view.fovX * 0.5f);
    const float xs = sinf(xAngle), xc = cosf(xAngle);
    VectorScale(view.ori.axis[0], xs, view.frustum[0].normal);
    VectorMA(view.frustum[0].normal, xc, view.ori.axis[1], view.frustum[0].normal);
    VectorScale(view.ori.axis[0], xs, view.frustum[1].normal);
    VectorMA(view.frustum[1].normal, -xc, view.ori.axis[1], view.frustum[1].normal);

    const float yAngle = DEG2RAD(view.fovY * 0.5f);
    const float ys = sinf(yAngle), yc = cosf(yAngle);
    VectorScale(view.ori.axis[0], ys, view.frustum[2].normal);
    VectorMA(view.frustum[2].normal, yc, view.ori.axis[2], view.frustum[2].normal);
    VectorScale(view.ori.axis[0], ys, view.frustum[3].normal);
    VectorMA(view.frustum[3].normal, -yc, view.ori.axis[2], view.frustum[3].normal);

    VectorNegate(view.ori.axis[0], view.frustum[4].normal);

    for (int i = 0; i < 5; i++) {
        view.frustum[i].type = 3;  // not axial
        view.frustum[i].dist = DotProduct(view.ori.origin, view.frustum[i].normal);
        SetPlaneSignbits(&view.frustum[i]);
    }
    view.frustum[4].dist -= 1.02f * R_CullDistance();
}

void R_SetupProjection() {
    viewParms_t &view = tr.viewParms;
    if (tr.refdef.rdflags & RDF_NOWORLDMODEL) {
        view.zFar = 2048;
    } else {
        float farthest = 0;
        for (int i = 0; i < 8; i++) {
            const vec3_t corner = {view.visBounds[i & 1][0], view.visBounds[(i >> 1) & 1][1],
                                   view.visBounds[(i >> 2) & 1][2]};
            vec3_t delta;
            VectorSubtract(corner, view.ori.origin, delta);
            const float distance = DotProduct(delta, delta);
            if (distance > farthest)
                farthest = distance;
        }
        view.zFar = Com_Clamp(2048, 1.732f * R_CullDistance(), sqrtf(farthest));
    }

    const float zNear = r_znear->value;
    const float zFar = view.zFar;
    const float ymax = zNear * tanf(DEG2RAD(tr.refdef.fov_y * 0.5f));
    const float xmax = zNear * tanf(DEG2RAD(tr.refdef.fov_x * 0.5f));
    float *m = view.projectionMatrix;
    for (int i = 0; i < 16; i++)
        m[i] = 0;
    m[0] = zNear / xmax;
    m[5] = zNear / ymax;
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[11] = -1;
    m[14] = -2 * zFar * zNear / (zFar - zNear);
}

// Spheres are tested against the four side planes only: the far plane is
// left to the boxes.
int R_CullPointAndRadius(const vec3_t pt, float radius) {
    if (r_nocull->integer == 1)
        return CULL_CLIP;
    bool clipped = false;
    for (int i = 0; i < 4; i++) {
        const cplane_s &plane = tr.viewParms.frustum[i];
        const float distance = DotProduct(pt, plane.normal) - plane.dist;
        if (distance < -radius)
            return CULL_OUT;
        if (distance <= radius)
            clipped = true;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

int R_CullLocalPointAndRadius(const vec3_t pt, float radius) {
    vec3_t world;
    R_LocalPointToWorld(pt, world);
    return R_CullPointAndRadius(world, radius);
}

int R_CullLocalBox(const vec3_t bounds[2]) {
    if (r_nocull->integer == 1)
        return CULL_CLIP;
    vec3_t corners[8];
    for (int i = 0; i < 8; i++) {
        const vec3_t local = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
        R_LocalPointToWorld(local, corners[i]);
    }
    bool anyClipped = false;
    for (int i = 0; i < 5; i++) {
        const cplane_s &plane = tr.viewParms.frustum[i];
        bool front = false, back = false;
        for (const vec3_t &corner : corners) {
            if (DotProduct(corner, plane.normal) > plane.dist)
                front = true;
            else
                back = true;
        }
        if (!front)
            return CULL_OUT;
        if (back)
            anyClipped = true;
    }
    return anyClipped ? CULL_CLIP : CULL_IN;
}

// The collision model's debug drawing hands its polygons here: a filled
// additive polygon in the colour's bits, then a white outline in front of all.
static void R_DebugPolygon(int color, int numPoints, float *points) {
    GL_ApplyArrays();  // drawn one vertex at a time, on unit 0 alone
    GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    ygl.Color3f(color & 1, (color >> 1) & 1, (color >> 2) & 1);
    ygl.Begin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++)
        ygl.Vertex3fv(points + i * 3);
    ygl.End();

    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    ygl.DepthRange(0, 0);
    ygl.Color3f(1, 1, 1);
    ygl.Begin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++)
        ygl.Vertex3fv(points + i * 3);
    ygl.End();
    ygl.DepthRange(0, 1);
}

// --- Draw surfaces and their keys --------------------------------------------------------

// One warning a frame once the list is full, not one per surface.
static void R_DrawSurfListFull() {
    static int warnedFrame = -1;
    if (warnedFrame == tr.frameCount)
        return;
    warnedFrame = tr.frameCount;
    ri.Printf(PRINT_WARNING, "WARNING: R_AddDrawSurf: more than %i draw surfaces in a frame, the rest are dropped\n",
              MAX_DRAWSURFS);
}

void R_AddDrawSurf(surfaceType_t *surface, shader_t *shader, int fogIndex, int dlightMap) {
    if (tr.refdef.doLAGoggles)
        fogIndex = tr.world ? tr.world->numfogs : 0;
    if ((shader->surfaceFlags & SURF_FORCESIGHT) && !(tr.refdef.rdflags & RDF_ForceSightOn))
        return;
    if (tr.refdef.numDrawSurfs >= MAX_DRAWSURFS) {
        R_DrawSurfListFull();
        return;
    }
    // The world loader refuses maps whose fogs do not fit the key's five bits;
    // anything else out of range draws unfogged rather than spill into the
    // entity number.
    if (fogIndex < 0 || fogIndex > MAX_FOG_IN_KEY)
        fogIndex = 0;
    drawSurf_t &entry = tr.refdef.drawSurfs[tr.refdef.numDrawSurfs];
    entry.sort = (static_cast<unsigned>(shader->sortedIndex) << QSORT_SHADERNUM_SHIFT) |
                 static_cast<unsigned>(tr.shiftedEntityNum) | (static_cast<unsigned>(fogIndex) << QSORT_FOGNUM_SHIFT) |
                 (static_cast<unsigned>(dlightMap) & 3u);
    entry.surface = surface;
    tr.refdef.numDrawSurfs++;
}

void R_DecomposeSort(unsigned sort, int *entityNum, shader_t **shader, int *fogNum, int *dlightMap) {
    *fogNum = static_cast<int>((sort >> QSORT_FOGNUM_SHIFT) & 31);
    *shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & (MAX_SHADERS - 1)];
    *entityNum = static_cast<int>((sort >> QSORT_ENTITYNUM_SHIFT) & 2047);
    *dlightMap = static_cast<int>(sort & 3);
}

// The list is sorted by the first of three stable sorts that takes it; each
// gives the order of a stable sort by the whole key.
//
// A view's list comes in long stretches of one key (a world's faces in the
// order its tree gives them, mostly of a few shaders), so the first finds the
// stretches, puts them in key order and moves each as a whole: the longest
// once, the others out of its way and back. A list of more stretches than
// that takes, but few distinct keys, is sorted by counting: each entry's key
// is found in a small hash table that counts the entries of each key, the
// distinct keys are put in order and every entry is moved once, to the place
// of its key. A list with more distinct keys than the table takes goes to
// counting passes over the bits in which the keys differ, lowest digit first,
// between the list and the scratch array. The span from the lowest to the
// highest differing bit is cut into the fewest digits of at most 11 bits; one
// sweep counts every pass's digits, and an odd number of passes ends with a
// copy back.
constexpr int MAX_STRETCHES = 64;
constexpr int STRETCH_BLOCK = 32;  // entries compared with the one before at once

struct keyStretch_t {
    unsigned key;
    int start, length;
    int to;  // its start in the sorted list
};
static keyStretch_t s_stretches[MAX_STRETCHES];

// False, with the list untouched, when it holds more than MAX_STRETCHES stretches.
static bool R_SortByStretches(drawSurf_t *list, int size) {
    int count = 1;
    s_stretches[0].key = list[0].sort;
    s_stretches[0].start = 0;
    // A block whose entries all hold the key before it is passed over whole;
    // one that does not, and the last entries, are looked at one by one.
    int i = 1;
    while (i < size) {
        int end = size;
        if (i + STRETCH_BLOCK <= size) {
            end = i + STRETCH_BLOCK;
            const unsigned key = list[i - 1].sort;
            unsigned differ = 0;
            for (int k = 0; k < STRETCH_BLOCK; k++)
                differ |= list[i + k].sort ^ key;
            if (!differ) {
                i = end;
                continue;
            }
        }
        for (; i < end; i++) {
            if (list[i].sort == list[i - 1].sort)
                continue;
            if (count == MAX_STRETCHES)
                return false;
            s_stretches[count].key = list[i].sort;
            s_stretches[count].start = i;
            count++;
        }
    }
    bool sorted = true;
    for (int k = 0; k < count; k++) {
        s_stretches[k].length = (k + 1 < count ? s_stretches[k + 1].start : size) - s_stretches[k].start;
        if (k > 0 && s_stretches[k].key < s_stretches[k - 1].key)
            sorted = false;
    }
    if (sorted)
        return true;
    std::sort(s_stretches, s_stretches + count, [](const keyStretch_t &a, const keyStretch_t &b) {
        return a.key < b.key || (a.key == b.key && a.start < b.start);
    });
    int longest = 0, to = 0;
    for (int k = 0; k < count; k++) {
        s_stretches[k].to = to;
        to += s_stretches[k].length;
        if (s_stretches[k].length > s_stretches[longest].length)
            longest = k;
    }
    // The others wait in the scratch array while the longest moves to its place.
    int waiting = 0;
    for (int k = 0; k < count; k++) {
        if (k == longest)
            continue;
        memcpy(s_radixScratch + waiting, list + s_stretches[k].start,
               static_cast<size_t>(s_stretches[k].length) * sizeof(drawSurf_t));
        waiting += s_stretches[k].length;
    }
    const keyStretch_t &big = s_stretches[longest];
    if (big.to != big.start)
        memmove(list + big.to, list + big.start, static_cast<size_t>(big.length) * sizeof(drawSurf_t));
    waiting = 0;
    for (int k = 0; k < count; k++) {
        if (k == longest)
            continue;
        memcpy(list + s_stretches[k].to, s_radixScratch + waiting,
               static_cast<size_t>(s_stretches[k].length) * sizeof(drawSurf_t));
        waiting += s_stretches[k].length;
    }
    return true;
}

constexpr int KEY_SLOT_BITS = 10;
constexpr int KEY_SLOTS = 1 << KEY_SLOT_BITS;
constexpr int MAX_GROUPED_KEYS = KEY_SLOTS / 2;  // keeps the probe sequences short

constexpr int RADIX_MAX_DIGIT_BITS = 11;
constexpr int RADIX_MAX_PASSES = 3;  // 3 x 11 bits cover a whole key
static_assert(KEY_SLOTS <= 1 << RADIX_MAX_DIGIT_BITS, "one table of next places serves both counting sorts");

struct keySlot_t {
    unsigned key;
    int count;  // 0 for a free slot
};
static keySlot_t s_keySlots[KEY_SLOTS];  // all free between sorts
static unsigned short s_slotOf[MAX_DRAWSURFS];
static int s_usedSlots[MAX_GROUPED_KEYS];
static drawSurf_t *s_bucketNext[1 << RADIX_MAX_DIGIT_BITS];  // where the next entry of a key or a digit goes
static int s_radixCount[RADIX_MAX_PASSES][1 << RADIX_MAX_DIGIT_BITS];

static void R_FreeKeySlots(int used) {
    for (int i = 0; i < used; i++)
        s_keySlots[s_usedSlots[i]].count = 0;
}

// False, with the list untouched, when it holds more than MAX_GROUPED_KEYS keys.
static bool R_SortByDistinctKeys(drawSurf_t *list, int size) {
    int used = 0;
    unsigned lastKey = 0;
    int lastSlot = -1;
    for (int i = 0; i < size; i++) {
        const unsigned key = list[i].sort;
        int slot = lastSlot;
        if (key != lastKey || slot < 0) {
            slot = static_cast<int>((key * 0x9E3779B1u) >> (32 - KEY_SLOT_BITS));
            while (s_keySlots[slot].count && s_keySlots[slot].key != key)
                slot = (slot + 1) & (KEY_SLOTS - 1);
            if (!s_keySlots[slot].count) {
                if (used == MAX_GROUPED_KEYS) {
                    R_FreeKeySlots(used);
                    return false;
                }
                s_keySlots[slot].key = key;
                s_usedSlots[used++] = slot;
            }
            lastKey = key;
            lastSlot = slot;
        }
        s_keySlots[slot].count++;
        s_slotOf[i] = static_cast<unsigned short>(slot);
    }
    std::sort(s_usedSlots, s_usedSlots + used, [](int a, int b) { return s_keySlots[a].key < s_keySlots[b].key; });
    memcpy(s_radixScratch, list, static_cast<size_t>(size) * sizeof(drawSurf_t));
    drawSurf_t *next = list;
    for (int i = 0; i < used; i++) {
        s_bucketNext[s_usedSlots[i]] = next;
        next += s_keySlots[s_usedSlots[i]].count;
    }
    for (int i = 0; i < size; i++)
        *s_bucketNext[s_slotOf[i]]++ = s_radixScratch[i];
    R_FreeKeySlots(used);
    return true;
}

template <int PASSES>
static void R_RadixPasses(drawSurf_t *source, int size, int low, int width) {
    const int digitBits = (width + PASSES - 1) / PASSES;
    int shift[PASSES], values[PASSES];
    unsigned mask[PASSES];
    for (int pass = 0; pass < PASSES; pass++) {
        shift[pass] = low + pass * digitBits;
        const int bits = pass < PASSES - 1 ? digitBits : width - (PASSES - 1) * digitBits;
        values[pass] = 1 << bits;
        mask[pass] = static_cast<unsigned>(values[pass] - 1);
        memset(s_radixCount[pass], 0, static_cast<size_t>(values[pass]) * sizeof(s_radixCount[pass][0]));
    }
    for (int i = 0; i < size; i++) {
        const unsigned key = source[i].sort;
        for (int pass = 0; pass < PASSES; pass++)
            s_radixCount[pass][(key >> shift[pass]) & mask[pass]]++;
    }
    drawSurf_t *from = source;
    drawSurf_t *to = s_radixScratch;
    for (int pass = 0; pass < PASSES; pass++) {
        const int *count = s_radixCount[pass];
        drawSurf_t *next = to;
        for (int v = 0; v < values[pass]; v++) {
            s_bucketNext[v] = next;
            next += count[v];
        }
        const int s = shift[pass];
        const unsigned m = mask[pass];
        for (int i = 0; i < size; i++)
            *s_bucketNext[(from[i].sort >> s) & m]++ = from[i];
        drawSurf_t *swap = from;
        from = to;
        to = swap;
    }
    if (from != source)
        memcpy(source, from, static_cast<size_t>(size) * sizeof(drawSurf_t));
}

void R_RadixSort(drawSurf_t *source, int size) {
    if (size < 2 || R_SortByStretches(source, size) || R_SortByDistinctKeys(source, size))
        return;
    unsigned varying = 0;
    for (int i = 1; i < size; i++)
        varying |= source[i].sort ^ source[0].sort;
    const int low = __builtin_ctz(varying);  // more than MAX_GROUPED_KEYS keys: some bit differs
    const int width = 32 - __builtin_clz(varying) - low;
    switch ((width + RADIX_MAX_DIGIT_BITS - 1) / RADIX_MAX_DIGIT_BITS) {
    case 1:
        R_RadixPasses<1>(source, size, low, width);
        break;
    case 2:
        R_RadixPasses<2>(source, size, low, width);
        break;
    default:
        R_RadixPasses<3>(source, size, low, width);
        break;
    }
}

// --- Fogs --------------------------------------------------------------------------------

bool R_FogParmsMatch(int fogA, int fogB) {
    const fog_t &a = tr.world->fogs[fogA];
    const fog_t &b = tr.world->fogs[fogB];
    return a.parms.color[0] == b.parms.color[0] && a.parms.color[1] == b.parms.color[1];
}

int R_SpriteFogNum(trRefEntity_t *ent) {
    if (tr.refdef.rdflags & RDF_NOWORLDMODEL)
        return 0;
    if (tr.refdef.doLAGoggles)
        return tr.world ? tr.world->numfogs : 0;
    vec3_t mins, maxs;
    for (int k = 0; k < 3; k++) {
        mins[k] = ent->e.origin[k] - ent->e.radius;
        maxs[k] = ent->e.origin[k] + ent->e.radius;
    }
    return R_FogForBounds(mins, maxs);
}

static void R_SetViewFogIndex() {
    tr.refdef.fogIndex = 0;
    const world_t *world = tr.world;
    if (!world || world->numfogs <= 1 || !ri.SV_PointContents)
        return;
    if (!(ri.SV_PointContents(tr.refdef.vieworg, -1) & CONTENTS_FOG))
        return;
    for (int i = 1; i < world->numfogs; i++) {
        const fog_t &fog = world->fogs[i];
        bool inside = true;
        for (int k = 0; k < 3; k++) {
            if (tr.refdef.vieworg[k] < fog.bounds[0][k] || tr.refdef.vieworg[k] > fog.bounds[1][k])
                inside = false;
        }
        if (inside) {
            tr.refdef.fogIndex = i;
            return;
        }
    }
}

// --- Entities ----------------------------------------------------------------------------

static void R_AddEntitySurface(shader_t *shader, int fogIndex) { R_AddDrawSurf(&entitySurface, shader, fogIndex, 0); }

void R_AddEntitySurfaces() {
    if (!r_drawentities->integer)
        return;
    for (int i = 0; i < tr.refdef.num_entities; i++) {
        trRefEntity_t *ent = &tr.refdef.entities[i];
        tr.currentEntity = ent;
        tr.currentEntityNum = i;
        ent->needDlights = 0;
        tr.shiftedEntityNum = static_cast<int>(static_cast<unsigned>(i) << QSORT_ENTITYNUM_SHIFT |
                                               ((ent->e.renderfx & RF_ALPHA_FADE) ? QSORT_LAST_BIT : 0u));
        const int renderfx = ent->e.renderfx;
        const bool portalView = tr.viewParms.isPortal != 0;
        if ((renderfx & RF_FIRST_PERSON) && portalView)
            continue;

        switch (ent->e.reType) {
        case RT_MODEL: {
            R_RotateForEntity(ent, &tr.viewParms, &tr.ori);
            tr.currentModel = R_GetModelByHandle(ent->e.hModel);
            if (!tr.currentModel) {
                R_AddEntitySurface(tr.defaultShader, 0);
                break;
            }
            switch (tr.currentModel->type) {
            case MOD_BRUSH:
                R_AddBrushModelSurfaces(ent);
                break;
            case MOD_MESH:
                R_AddMD3Surfaces(ent);
                break;
            case MOD_KRAEL_MESH:
                // A skeletal entity draws through its instance list; without one there is nothing to draw.
                if (ent->e.krael2 && K2API_HaveWeKrael2Models(*ent->e.krael2))
                    R_AddKraelSurfaces(ent);
                break;
            case MOD_BAD:
                if ((renderfx & RF_THIRD_PERSON) && !portalView && !(renderfx & RF_ALPHA_DEPTH))
                    break;
                if (ent->e.krael2 && K2API_HaveWeKrael2Models(*ent->e.krael2))
                    R_AddKraelSurfaces(ent);
                else
                    R_AddEntitySurface(tr.defaultShader, 0);
                break;
            default:
                Com_Error(ERR_DROP, "R_AddEntitySurfaces: Bad modeltype");
            }
            break;
        }
        case RT_PORTALSURFACE:
            break;
        case RT_POLY:
            Com_Error(ERR_DROP, "R_AddEntitySurfaces: Bad reType");
        default:
            if (ent->e.reType < RT_SPRITE || ent->e.reType >= RT_MAX_REF_ENTITY_TYPE)
                Com_Error(ERR_DROP, "R_AddEntitySurfaces: Bad reType");
            if ((renderfx & RF_THIRD_PERSON) && !portalView)
                break;
            R_AddEntitySurface(R_GetShaderByHandle(ent->e.customShader), R_SpriteFogNum(ent));
            break;
        }
    }
}

// --- Mirrors and portals -----------------------------------------------------------------

struct portalOrientation_t {
    vec3_t origin;
    vec3_t axis[3];
};

// The plane a surface lies in, in its own entity's space.
static void R_PlaneForSurface(const surfaceType_t *surface, cplane_s *plane) {
    memset(plane, 0, sizeof(*plane));
    if (!surface) {
        plane->normal[0] = 1;
        return;
    }
    vec4_t plane4;
    switch (*surface) {
    case SF_FACE:
        *plane = reinterpret_cast<const srfSurfaceFace_t *>(surface)->plane;
        return;
    case SF_GRID: {
        const auto *grid = reinterpret_cast<const srfGridMesh_t *>(surface);
        PlaneFromPoints(plane4, grid->verts[0].xyz, grid->verts[1].xyz, grid->verts[2].xyz);
        break;
    }
    case SF_TRIANGLES: {
        const auto *tri = reinterpret_cast<const srfTriangles_t *>(surface);
        PlaneFromPoints(plane4, tri->verts[tri->indexes[0]].xyz, tri->verts[tri->indexes[1]].xyz,
                        tri->verts[tri->indexes[2]].xyz);
        break;
    }
    case SF_POLY: {
        const auto *poly = reinterpret_cast<const srfPoly_t *>(surface);
        PlaneFromPoints(plane4, poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz);
        break;
    }
    default:
        plane->normal[0] = 1;
        return;
    }
    VectorCopy(plane4, plane->normal);
    plane->dist = plane4[3];
}

static bool R_IsPortalEntityNear(const trRefEntity_t *ent, const cplane_s &plane) {
    if (ent->e.reType != RT_PORTALSURFACE)
        return false;
    const float d = DotProduct(ent->e.origin, plane.normal) - plane.dist;
    return d <= PORTAL_ENTITY_RANGE && d >= -PORTAL_ENTITY_RANGE;
}

// Where the surface is and where its camera looks from; false when no portal
// entity of the scene belongs to the surface.
static bool R_GetPortalOrientations(const drawSurf_t *drawSurf, int entityNum, portalOrientation_t *surface,
                                    portalOrientation_t *camera, vec3_t pvsOrigin, int *isMirror) {
    cplane_s originalPlane, plane;
    R_PlaneForSurface(drawSurf->surface, &originalPlane);
    if (entityNum != REFENTITYNUM_WORLD) {
        tr.currentEntityNum = entityNum;
        tr.currentEntity = &tr.refdef.entities[entityNum];
        R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.ori);
        R_LocalNormalToWorld(originalPlane.normal, plane.normal);
        plane.dist = originalPlane.dist + DotProduct(plane.normal, tr.ori.origin);
        originalPlane.dist += DotProduct(originalPlane.normal, tr.ori.origin);
    } else {
        plane = originalPlane;
    }

    VectorCopy(plane.normal, surface->axis[0]);
    PerpendicularVector(surface->axis[1], surface->axis[0]);
    CrossProduct(surface->axis[0], surface->axis[1], surface->axis[2]);

    for (int i = 0; i < tr.refdef.num_entities; i++) {
        const trRefEntity_t *ent = &tr.refdef.entities[i];
        if (!R_IsPortalEntityNear(ent, originalPlane))
            continue;
        VectorCopy(ent->e.oldorigin, pvsOrigin);

        if (VectorCompare(ent->e.origin, ent->e.oldorigin)) {
            VectorScale(plane.normal, plane.dist, surface->origin);
            VectorCopy(surface->origin, camera->origin);
            VectorNegate(surface->axis[0], camera->axis[0]);
            VectorCopy(surface->axis[1], camera->axis[1]);
            VectorCopy(surface->axis[2], camera->axis[2]);
            *isMirror = 1;
            return true;
        }

        // A camera somewhere else: the surface's origin is the entity moved
        // onto the plane; the camera looks back along the entity's axes.
        const float d = DotProduct(ent->e.origin, plane.normal) - plane.dist;
        VectorMA(ent->e.origin, -d, surface->axis[0], surface->origin);
        VectorCopy(ent->e.oldorigin, camera->origin);
        VectorNegate(ent->e.axis[0], camera->axis[0]);
        VectorNegate(ent->e.axis[1], camera->axis[1]);
        VectorCopy(ent->e.axis[2], camera->axis[2]);
        float turn = 0;
        if (ent->e.frame)
            turn = tr.refdef.time / 1000.0f * ent->e.frame;  // degrees a second
        else if (ent->e.skinNum)
            turn = static_cast<float>(ent->e.skinNum);
        if (turn != 0) {
            vec3_t turned;
            RotatePointAroundVector(turned, camera->axis[0], camera->axis[1], turn);
            VectorCopy(turned, camera->axis[1]);
            CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
        }
        *isMirror = 0;
        return true;
    }
    return false;
}

static void R_MirrorPoint(const vec3_t in, const portalOrientation_t *surface, const portalOrientation_t *camera,
                          vec3_t out) {
    vec3_t local, transformed = {0, 0, 0};
    VectorSubtract(in, surface->origin, local);
    for (int i = 0; i < 3; i++)
        VectorMA(transformed, DotProduct(local, surface->axis[i]), camera->axis[i], transformed);
    VectorAdd(transformed, camera->origin, out);
}

static void R_MirrorVector(const vec3_t in, const portalOrientation_t *surface, const portalOrientation_t *camera,
                           vec3_t out) {
    VectorClear(out);
    for (int i = 0; i < 3; i++)
        VectorMA(out, DotProduct(in, surface->axis[i]), camera->axis[i], out);
}

// Whether any part of the surface is on screen and facing the eye, and close
// enough to be worth a view. Uses the batch to tessellate it.
static bool R_SurfaceIsOnScreen(const drawSurf_t *drawSurf, int entityNum, shader_t *shader, int fogNum) {
    R_RotateForViewer();
    RB_BeginSurface(shader, fogNum);
    RB_TessellateSurface(drawSurf->surface);
    const int numVertexes = tess.numVertexes;
    const int numIndexes = tess.numIndexes;
    tess.numVertexes = tess.numIndexes = 0;
    if (numVertexes < 1)
        return false;

    unsigned pointAnd = ~0u;
    for (int i = 0; i < numVertexes; i++) {
        vec4_t eye, clip;
        R_TransformModelToClip(tess.xyz[i], tr.ori.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
        unsigned flags = 0;
        for (int k = 0; k < 3; k++) {
            if (clip[k] >= clip[3])
                flags |= 1u << (k * 2);
            else if (clip[k] <= -clip[3])
                flags |= 2u << (k * 2);
        }
        pointAnd &= flags;
    }
    if (pointAnd)
        return false;

    float shortest = 100000000.0f;
    int facing = 0;
    for (int i = 0; i + 2 < numIndexes; i += 3) {
        const unsigned v = tess.indexes[i];
        vec3_t delta;
        VectorSubtract(tess.xyz[v], tr.viewParms.ori.origin, delta);
        const float length = DotProduct(delta, delta);
        if (length < shortest)
            shortest = length;
        if (DotProduct(delta, tess.normal[v]) < 0)
            facing++;
    }
    if (!facing)
        return false;

    // A mirror's entity makes it worth drawing at any distance; a camera
    // portal only within the shader's range.
    cplane_s plane;
    R_PlaneForSurface(drawSurf->surface, &plane);
    if (entityNum != REFENTITYNUM_WORLD) {
        tr.currentEntityNum = entityNum;
        tr.currentEntity = &tr.refdef.entities[entityNum];
        R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.ori);
        plane.dist += DotProduct(plane.normal, tr.ori.origin);
    }
    for (int i = 0; i < tr.refdef.num_entities; i++) {
        const trRefEntity_t *ent = &tr.refdef.entities[i];
        if (R_IsPortalEntityNear(ent, plane) && VectorCompare(ent->e.origin, ent->e.oldorigin))
            return true;
    }
    return shortest <= shader->portalRange * shader->portalRange;
}

static bool R_MirrorViewBySurface(const drawSurf_t *drawSurf, int entityNum) {
    if (tr.viewParms.isPortal) {
        ri.Printf(PRINT_DEVELOPER, "WARNING: recursive mirror/portal found\n");
        return false;
    }
    if (r_noportals->integer || r_fastsky->integer)
        return false;

    int dummy, fogNum;
    shader_t *shader;
    R_DecomposeSort(drawSurf->sort, &dummy, &shader, &fogNum, &dummy);
    if (!R_SurfaceIsOnScreen(drawSurf, entityNum, shader, fogNum))
        return false;

    const viewParms_t oldParms = tr.viewParms;
    viewParms_t newParms = tr.viewParms;
    newParms.isPortal = 1;
    portalOrientation_t surface, camera;
    if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror))
        return false;

    R_MirrorPoint(oldParms.ori.origin, &surface, &camera, newParms.ori.origin);
    for (int i = 0; i < 3; i++)
        R_MirrorVector(oldParms.ori.axis[i], &surface, &camera, newParms.ori.axis[i]);
    VectorNegate(camera.axis[0], newParms.portalPlane.normal);
    newParms.portalPlane.dist = DotProduct(camera.origin, newParms.portalPlane.normal);

    R_RenderView(&newParms);
    tr.viewParms = oldParms;
    return true;
}

// --- Sorting and the view ----------------------------------------------------------------

void R_SortDrawSurfs(drawSurf_t *drawSurfs, int numDrawSurfs) {
    if (numDrawSurfs >= 1) {
        if (numDrawSurfs > MAX_DRAWSURFS)
            numDrawSurfs = MAX_DRAWSURFS;
        R_RadixSort(drawSurfs, numDrawSurfs);

        // Portal surfaces sort first; only the first one that opens a view does.
        for (int i = 0; i < numDrawSurfs; i++) {
            int entityNum, fogNum, dlightMap;
            shader_t *shader;
            R_DecomposeSort(drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlightMap);
            if (shader->sort > static_cast<float>(SS_PORTAL))
                break;
            if (shader->sort == static_cast<float>(SS_BAD))
                Com_Error(ERR_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
            if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
                if (r_portalOnly->integer)
                    return;
                break;
            }
        }
    }
    R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

static void R_DebugGraphics() {
    if (!r_debugSurface->integer)
        return;
    R_IssuePendingRenderCommands();
    GL_Bind(tr.whiteImage);
    GL_Cull(CT_FRONT_SIDED);
    if (ri.CM_DrawDebugSurface)
        ri.CM_DrawDebugSurface(R_DebugPolygon);
}

static void R_GenerateDrawSurfs() {
    R_AddWorldSurfaces();
    R_AddPolygonSurfaces();
    // The projection's far distance needs the bounds the world surfaces gave.
    R_SetupProjection();
    if (r_drawentities->integer)
        R_AddEntitySurfaces();
}

void R_RenderView(viewParms_t *parms) {
    if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0)
        return;

    // Shows one light style alone: every other style black.
    if (r_debugStyle->integer >= 0) {
        const byte black[4] = {0, 0, 0, 255};
        unsigned packed;
        memcpy(&packed, black, sizeof(packed));
        for (unsigned &style : styleColors)
            style = packed;
        if (r_debugStyle->integer < MAX_LIGHT_STYLES)
            styleColors[r_debugStyle->integer] = 0xFFFFFFFFu;
    }

    tr.viewCount++;
    tr.viewParms = *parms;
    tr.viewParms.frameSceneNum = tr.frameSceneNum;
    tr.viewParms.frameCount = tr.frameCount;
    const int firstDrawSurf = tr.refdef.numDrawSurfs;

    R_RotateForViewer();
    R_SetupFrustum();
    if (!(tr.refdef.rdflags & RDF_NOWORLDMODEL))
        R_SetViewFogIndex();
    R_GenerateDrawSurfs();
    R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, tr.refdef.numDrawSurfs - firstDrawSurf);
    R_DebugGraphics();
}
