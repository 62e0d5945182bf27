// Dynamic lights drawn onto an opaque batch: the light's falloff image
// projected per vertex onto the plane across each normal (ProjectDlightTexture)
// or per triangle onto the face's own plane (ProjectDlightTexture2), added
// where the depth equals the surface's. Work arrays live on the stack.
#include <bit>

#include "renderer/tr_local.h"

// A light colour component (0 to 255 scale already applied) as a byte; lights
// brighter than white saturate instead of wrapping.
static byte DlightByte(float value) {
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    return static_cast<byte>(value);
}

// The first stage that a light may be multiplied with: not blended, with a
// plain image bundle. Answers the bundle, or null.
static textureBundle_t *DlightSurfaceBundle() {
    if (!ygl.ActiveTextureARB)
        return nullptr;
    auto usable = [](const textureBundle_t &b) {
        return b.image && !b.isLightmap && !b.numTexMods && b.tcGen != TEXGEN_ENVIRONMENT && b.tcGen != TEXGEN_FOG;
    };
    for (int i = 0; i < tess.shader->numStages; i++) {
        shaderStage_t &stage = tess.shader->stages[i];
        if (!stage.active)
            break;
        if (stage.stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS))
            continue;
        if (usable(stage.bundle[0]))
            return &stage.bundle[0];
        if (usable(stage.bundle[1]))
            return &stage.bundle[1];
    }
    return nullptr;
}

// One light pass over the listed triangles: the light image times its colours,
// multiplied by the surface's texture where a stage allows it.
static void DrawDlightPass(int numIndexes, const unsigned *indexes, const float (*lightSt)[2], const byte (*colors)[4],
                           const float (*surfaceSt)[2]) {
    if (textureBundle_t *bundle = DlightSurfaceBundle()) {
        GL_SelectTexture(0);
        GL_State(0);
        GL_TexCoordArray(0, surfaceSt);
        R_BindAnimatedImage(bundle);
        GL_TextureUnit(1, true);
        GL_TexCoordArray(1, lightSt);
        GL_ColorArray(colors);
        GL_SelectTexture(1);
        GL_Bind(tr.dlightImage);
        GL_TexEnv(GL_MODULATE);
        GL_State(GLS_DEPTHFUNC_EQUAL | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
        R_DrawElements(numIndexes, indexes);
        GL_TexCoordArray(1, nullptr);
        GL_TextureUnit(1, false);
        GL_SelectTexture(0);
    } else {
        GL_TexCoordArray(0, lightSt);
        GL_ColorArray(colors);
        GL_Bind(tr.dlightImage);
        GL_State(GLS_DEPTHFUNC_EQUAL | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE);
        R_DrawElements(numIndexes, indexes);
    }
    backEnd.pc.c_totalIndexes += numIndexes;
    backEnd.pc.c_dlightIndexes += numIndexes;
}

// The light passes pointed the client arrays at their own work arrays on the
// stack: point them back at the batch's before those go out of scope.
static void RestoreBatchArrays() {
    GL_ColorArray(tess.svarsColors);
    GL_TexCoordArray(0, tess.svarsTexcoords[0]);
    GL_ApplyArrays();
}

void ProjectDlightTexture() {
    float texCoords[SHADER_MAX_VERTEXES][2];
    byte colors[SHADER_MAX_VERTEXES][4];
    byte clipBits[SHADER_MAX_VERTEXES];
    unsigned hitIndexes[SHADER_MAX_INDEXES];
    bool drawn = false;

    for (int l = 0; l < backEnd.refdef.num_dlights; l++) {
        if (!(tess.dlightBits & (1 << l)))
            continue;
        const dlight_t *dl = &backEnd.refdef.dlights[l];
        const float radius = dl->radius;
        vec3_t floatColor;
        VectorScale(dl->color, 255.0f, floatColor);

        for (int i = 0; i < tess.numVertexes; i++) {
            backEnd.pc.c_dlightVertexes++;
            vec3_t dist;
            VectorSubtract(dl->transformed, tess.xyz[i], dist);
            const float *n = tess.normal[i];
            const float ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
            const bool zero = n[0] == 0 && n[1] == 0 && n[2] == 0;
            // Project across the normal's dominant axis, preferring x, then y.
            int sAxis = 0, tAxis = 1, dAxis = 2;
            float maxK = 1.4f;
            if (!zero && ax >= ay && ax >= az) {
                sAxis = 1, tAxis = 2, dAxis = 0, maxK = 1.5f;
            } else if (!zero && ay >= az && ay > ax) {
                sAxis = 0, tAxis = 2, dAxis = 1, maxK = 1.5f;
            }
            const float s = dist[sAxis], t = dist[tAxis], depth = dist[dAxis];
            float scale = 1.0f / radius;
            if (!zero && n[sAxis] >= -0.1f && n[sAxis] <= 0.1f && n[tAxis] >= -0.1f && n[tAxis] <= 0.1f) {
                float k = depth != 0 ? (radius * 0.5f) / fabsf(depth) : maxK;
                k = k < 0.1f ? 0.1f : k > maxK ? maxK : k;
                scale = 1.0f / (k * radius);
            }
            texCoords[i][0] = s * scale + 0.5f;
            texCoords[i][1] = t * scale + 0.5f;
            byte clip = 0;
            if (texCoords[i][0] < 0)
                clip |= 1;
            else if (texCoords[i][0] > 1)
                clip |= 2;
            if (texCoords[i][1] < 0)
                clip |= 4;
            else if (texCoords[i][1] > 1)
                clip |= 8;
            if (depth > radius)
                clip |= 16;
            else if (depth < -radius)
                clip |= 32;
            clipBits[i] = clip;

            float modulate;
            if (clip & (16 | 32))
                modulate = 0;
            else if (fabsf(depth) >= radius * 0.5f)
                modulate = 2.0f * (radius - fabsf(depth)) * scale;
            else
                modulate = 1.0f;
            for (int k = 0; k < 3; k++)
                colors[i][k] = DlightByte(floatColor[k] * modulate);
            colors[i][3] = 255;
        }

        int numIndexes = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            const unsigned a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            if (clipBits[a] & clipBits[b] & clipBits[c])
                continue;
            hitIndexes[numIndexes++] = a;
            hitIndexes[numIndexes++] = b;
            hitIndexes[numIndexes++] = c;
        }
        if (numIndexes) {
            DrawDlightPass(numIndexes, hitIndexes, texCoords, colors, tess.svarsTexcoords[0]);
            drawn = true;
        }
    }
    if (drawn)
        RestoreBatchArrays();
}

// The work list's triangles are its vertices in order: 0, 1, 2, ...
static const unsigned *SequentialIndexes() {
    static const struct Table {
        unsigned index[SHADER_MAX_VERTEXES];
        Table() {
            for (int i = 0; i < SHADER_MAX_VERTEXES; i++)
                index[i] = i;
        }
    } table;
    return table.index;
}

// The clip bits of one position against the cube of half-width radius round
// the light at o: 1 and 2 where the offset o - position is below minus the
// radius or above it on the first axis, 4 and 8 on the second, 16 and 32 on the
// third. The radius is above 0 (the scene refuses others), so at most one bit
// of an axis is set: the bits are summed without a branch.
static unsigned DlightClipBits(const float *p, float o0, float o1, float o2, float radius) {
    const float below = -radius;
    const float d0 = o0 - p[0], d1 = o1 - p[1], d2 = o2 - p[2];
    return static_cast<unsigned>(d0 < below) | static_cast<unsigned>(d0 > radius) << 1 |
           static_cast<unsigned>(d1 < below) << 2 | static_cast<unsigned>(d1 > radius) << 3 |
           static_cast<unsigned>(d2 < below) << 4 | static_cast<unsigned>(d2 > radius) << 5;
}

// The least (or, with Greatest, the greatest) of the batch's positions on one
// axis, four vertices a step, each of the four its own running extreme. A
// coordinate that is not a number is passed over (the first one never is
// one, see below).
template <bool Greatest>
static float ExtremeCoordinate(int axis) {
    const auto beyond = [](float c, float extreme) { return Greatest ? c > extreme : c < extreme; };
    float extreme[4];
    for (float &e : extreme)
        e = tess.xyz[0][axis];
    int i = 1;
    for (; i + 3 < tess.numVertexes; i += 4) {
        for (int k = 0; k < 4; k++) {
            const float c = tess.xyz[i + k][axis];
            extreme[k] = beyond(c, extreme[k]) ? c : extreme[k];
        }
    }
    for (; i < tess.numVertexes; i++) {
        const float c = tess.xyz[i][axis];
        extreme[0] = beyond(c, extreme[0]) ? c : extreme[0];
    }
    for (int k = 1; k < 4; k++)
        extreme[0] = beyond(extreme[k], extreme[0]) ? extreme[k] : extreme[0];
    return extreme[0];
}

// Vertices spread over the batch whose shared clip bits narrow down those
// every vertex may share, before a whole pass over the batch.
constexpr int DLIGHT_SAMPLE_VERTEXES = 16;

// True when every vertex of the batch has one clip bit: only the bits that
// sampled vertices (the first and the last among them) share can be such a
// bit, and each is decided by the batch's extreme on its axis, since the
// offset o - position only falls as the position rises (rounding keeps the
// order). A vertex with a coordinate that is not a number has no bit on that
// axis, yet it is in no extreme; this changes nothing drawn, as its triangles
// are never lit (their plane distance is not a number either).
static bool DlightBesideBatch(const float *origin, float radius) {
    const int last = tess.numVertexes - 1;
    unsigned shared = DlightClipBits(tess.xyz[last], origin[0], origin[1], origin[2], radius);
    for (int k = 0; k < DLIGHT_SAMPLE_VERTEXES - 1 && shared; k++)
        shared &=
            DlightClipBits(tess.xyz[k * last / (DLIGHT_SAMPLE_VERTEXES - 1)], origin[0], origin[1], origin[2], radius);
    for (; shared; shared &= shared - 1) {
        const int bit = std::countr_zero(shared);
        const int axis = bit >> 1;
        if (bit & 1 ? origin[axis] - ExtremeCoordinate<true>(axis) > radius
                    : origin[axis] - ExtremeCoordinate<false>(axis) < -radius)
            return true;
    }
    return false;
}

void ProjectDlightTexture2() {
    float xyz[SHADER_MAX_VERTEXES][4];  // the vertex array's stride
    float lightSt[SHADER_MAX_VERTEXES][2];
    float surfaceSt[SHADER_MAX_VERTEXES][2];
    byte colors[SHADER_MAX_VERTEXES][4];
    byte clipBits[SHADER_MAX_VERTEXES];
    bool arraysMoved = false;
    // Without vertices the AND of their clip bits keeps them all: no light.
    if (!tess.numVertexes)
        return;

    for (int l = 0; l < backEnd.refdef.num_dlights; l++) {
        if (!(tess.dlightBits & (1 << l)))
            continue;
        const dlight_t *dl = &backEnd.refdef.dlights[l];
        const float *origin = dl->transformed;
        const float radius = dl->radius;

        // A light the whole batch lies beside is rejected before any
        // vertex's bits are kept; the AND of the bits kept still rejects
        // what the extremes leave (a coordinate that is not a number).
        if (DlightBesideBatch(origin, radius))
            continue;
        const float o0 = origin[0], o1 = origin[1], o2 = origin[2];
        unsigned andBits = 0xFF;
        for (int i = 0; i < tess.numVertexes; i++) {
            const unsigned clip = DlightClipBits(tess.xyz[i], o0, o1, o2, radius);
            clipBits[i] = static_cast<byte>(clip);
            andBits &= clip;
        }
        if (andBits)
            continue;

        vec3_t floatColor;
        VectorScale(dl->color, 255.0f, floatColor);
        int numVerts = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            const unsigned ia = tess.indexes[i], ib = tess.indexes[i + 1], ic = tess.indexes[i + 2];
            if (clipBits[ia] & clipBits[ib] & clipBits[ic])
                continue;
            const float *a = tess.xyz[ia], *b = tess.xyz[ib], *c = tess.xyz[ic];
            vec3_t e1, e2, normal;
            VectorSubtract(a, b, e1);
            VectorSubtract(c, b, e2);
            CrossProduct(e1, e2, normal);
            float d = DotProduct(normal, origin) - DotProduct(normal, a);
            if (!(d > 0) || VectorLengthSquared(normal) < 1e-8f)
                continue;
            const float length = VectorLength(normal);
            if (length > 0.0001f) {
                VectorScale(normal, 1.0f / length, normal);
                d = DotProduct(normal, origin) - DotProduct(normal, a);
            }
            if (!(d < radius))
                continue;

            const float circle = sqrtf(radius * radius - d * d);
            vec3_t axis1, axis2;
            VectorCopy(VectorLengthSquared(e1) > VectorLengthSquared(e2) ? e1 : e2, axis1);
            VectorNormalize(axis1);
            CrossProduct(normal, axis1, axis2);
            VectorScale(axis1, 0.5f / circle, axis1);
            VectorScale(axis2, 0.5f / circle, axis2);

            const float *corners[3] = {a, b, c};
            float st[3][2];
            for (int k = 0; k < 3; k++) {
                vec3_t rel;
                VectorSubtract(corners[k], origin, rel);
                st[k][0] = DotProduct(rel, axis1) + 0.5f;
                st[k][1] = DotProduct(rel, axis2) + 0.5f;
            }
            bool outside = false;
            for (int axis = 0; axis < 2; axis++) {
                outside |= st[0][axis] < 0 && st[1][axis] < 0 && st[2][axis] < 0;
                outside |= st[0][axis] > 1 && st[1][axis] > 1 && st[2][axis] > 1;
            }
            if (outside)
                continue;

            const float modulate = 1.0f - (d * d) / (radius * radius);
            const unsigned source[3] = {ia, ib, ic};
            for (int k = 0; k < 3; k++) {
                VectorCopy(corners[k], xyz[numVerts]);
                lightSt[numVerts][0] = st[k][0];
                lightSt[numVerts][1] = st[k][1];
                surfaceSt[numVerts][0] = tess.texCoords[source[k]][0][0];
                surfaceSt[numVerts][1] = tess.texCoords[source[k]][0][1];
                for (int j = 0; j < 3; j++)
                    colors[numVerts][j] = DlightByte(floatColor[j] * modulate);
                colors[numVerts][3] = 255;
                numVerts++;
            }
            // The work list is full: what it holds is drawn, the rest stays unlit.
            if (numVerts > SHADER_MAX_VERTEXES - 4)
                break;
        }
        if (!numVerts)
            continue;
        if (!arraysMoved) {
            if (ygl.UnlockArraysEXT)
                ygl.UnlockArraysEXT();
            GL_VertexArray(xyz);
            arraysMoved = true;
        }
        DrawDlightPass(numVerts, SequentialIndexes(), lightSt, colors, surfaceSt);
    }
    if (arraysMoved) {
        RestoreBatchArrays();
        GL_VertexArray(tess.xyz);
        if (ygl.LockArraysEXT)
            ygl.LockArraysEXT(0, tess.numVertexes);
    }
}
