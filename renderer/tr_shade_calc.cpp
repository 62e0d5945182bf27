// Per-vertex calculations of the shading stages: wave forms, vertex
// deformations, colour and alpha generators, fog coordinates and fading, and
// texture-coordinate generation and modification, all on the batch `tess`.
#include <cmath>
#include <cstring>

#include "renderer/tr_local.h"

namespace {

// Fixed position of the light for RB_CalcSpecularAlpha when the current entity has no model and so
// brings no light direction of its own.
const vec3_t lightOrigin = {-960, 1980, 96};

// The low 10 bits of the integer part, truncated towards zero. Huge or
// non-finite arguments (a wild script value, a long-running clock) are
// reduced first, so that the conversion to an integer stays defined.
int TableIndex(double v) {
    if (!std::isfinite(v))
        return 0;
    if (std::fabs(v) >= 2147483648.0)
        v = std::fmod(v, 1024.0);
    return static_cast<int>(v) & FUNCTABLE_MASK;
}

// A byte of a value already scaled to 0 .. 255; NaN gives 0.
byte ClampByte(float v) {
    // Written as a negated test so that NaN, for which each comparison is false, also ends here.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<byte>(v);
}

// A float turned to an integer without overflow (the disintegration and
// texture routines take the integer part of unbounded values).
int SafeInt(float v) {
    if (!std::isfinite(v))
        return 0;
    // 2147483520 is the largest float below 2 to the power 31 and equals 0x7FFFFF80; the next
    // float up would no longer fit in an int.
    if (v >= 2147483520.0f)
        return 0x7FFFFF80;
    if (v <= -2147483520.0f)
        return -0x7FFFFF80;
    return static_cast<int>(v);
}

// Gives the lookup table of a periodic wave. Noise and random waves have none, so callers that may
// meet them go through EvalWaveForm, which deals with both first.
const float *TableForFunc(genFunc_t func) {
    switch (func) {
    case GENFUNC_SIN:
        return tr.sinTable;
    case GENFUNC_TRIANGLE:
        return tr.triangleTable;
    case GENFUNC_SQUARE:
        return tr.squareTable;
    case GENFUNC_SAWTOOTH:
        return tr.sawToothTable;
    case GENFUNC_INVERSE_SAWTOOTH:
        return tr.inverseSawToothTable;
    default:
        break;
    }
    // ERR_DROP leaves the function for good, which is why no value is returned after it.
    Com_Error(ERR_DROP, "TableForFunc called with invalid function '%d' in shader '%s'\n", func,
              tess.shader ? tess.shader->name : "");
}

float WaveValue(const float *table, float base, float amplitude, float phase, float freq) {
    return table[TableIndex((static_cast<double>(phase) + backEnd.refdef.floatTime * freq) * FUNCTABLE_SIZE)] *
               amplitude +
           base;
}

// Gives one value for the current time, the same for the whole batch. Effects that vary from
// vertex to vertex look in the tables themselves.
float EvalWaveForm(const waveForm_t *wf) {
    if (wf->func == GENFUNC_NOISE)
        return wf->base + R_NoiseGet4f(0, 0, 0, (backEnd.refdef.floatTime + wf->phase) * wf->frequency) * wf->amplitude;
    if (wf->func == GENFUNC_RANDOM) {
        const float n = GetNoiseTime(SafeInt(static_cast<float>(backEnd.refdef.time) + wf->phase));
        // A random wave has two levels, and its frequency is the threshold between them: noise up
        // to it gives base + amplitude, noise above it gives base.
        return n <= wf->frequency ? wf->base + wf->amplitude : wf->base;
    }
    return WaveValue(TableForFunc(wf->func), wf->base, wf->amplitude, wf->phase, wf->frequency);
}

// The view's axis j expressed in the current entity's space.
void ViewAxisInEntitySpace(int j, vec3_t out) {
    const float *axis = backEnd.viewParms.ori.axis[j];
    if (backEnd.currentEntity && backEnd.currentEntity != &tr.worldEntity) {
        for (int k = 0; k < 3; k++)
            out[k] = DotProduct(axis, backEnd.currentEntity->e.axis[k]);
    } else {
        VectorCopy(axis, out);
    }
}

// Replaces each quad by a square of about the same size that faces the viewer. The batch must hold
// 4 vertices and 6 indexes for each quad; anything else drops out with an error, since groups of
// four would not be quads.
void AutospriteDeform() {
    if (tess.numVertexes & 3)
        Com_Error(ERR_DROP, "Autosprite shader %s had odd vertex count", tess.shader->name);
    if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
        Com_Error(ERR_DROP, "Autosprite shader %s had odd index count", tess.shader->name);
    const int oldVerts = tess.numVertexes;
    // RB_AddQuadStamp appends at the current counts, so both start again from 0 while oldVerts
    // remembers how many vertices to read.
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    vec3_t leftDir, upDir;
    ViewAxisInEntitySpace(1, leftDir);
    ViewAxisInEntitySpace(2, upDir);
    // Quad k is rebuilt in place k: its old vertices are read before the
    // stamp overwrites them.
    for (int i = 0; i < oldVerts; i += 4) {
        const float *xyz = tess.xyz[i];
        vec3_t mid, delta, left, up;
        // A position takes 4 floats in the array, so xyz[4 + k] is the next vertex. The mean of
        // the corners is the centre.
        for (int k = 0; k < 3; k++)
            mid[k] = 0.25f * (xyz[k] + xyz[4 + k] + xyz[8 + k] + xyz[12 + k]);
        VectorSubtract(xyz, mid, delta);
        // Turns the distance from centre to corner into half a side: a square of side 20 has
        // corners 14.14 away, and 14.14 * 0.707 is about 10.
        const float radius = VectorLength(delta) * 0.707f;
        VectorScale(leftDir, radius, left);
        VectorScale(upDir, radius, up);
        // A mirror swaps left and right, which would turn the quad's back to the viewer; negating
        // the left vector turns it round again.
        if (backEnd.viewParms.isMirror)
            VectorSubtract(vec3_origin, left, left);
        // The colour is copied out because the stamp writes over the slot that it comes from.
        byte color[4];
        memcpy(color, tess.vertexColors[i], 4);
        RB_AddQuadStamp(mid, left, up, color);
    }
}

// The six pairs among a quad's four corners, with sides and diagonals mixed. Autosprite2Deform
// tells them apart by length, so the corners may come in any order.
const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Turns long quads, such as beams, about their long axis until they face the viewer. The two
// shortest edges are taken as the ends, and each end is laid out anew across the view direction.
void Autosprite2Deform() {
    if (tess.numVertexes & 3)
        ri.Printf(PRINT_WARNING, "Autosprite shader %s had odd vertex count", tess.shader->name);
    if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
        ri.Printf(PRINT_WARNING, "Autosprite shader %s had odd index count", tess.shader->name);
    vec3_t forward;
    ViewAxisInEntitySpace(0, forward);
    // A batch of a broken count is still rebuilt, but only over whole quads
    // whose indexes lie inside the index list.
    for (int i = 0, indexes = 0; i + 3 < tess.numVertexes && indexes + 6 <= tess.numIndexes; i += 4, indexes += 6) {
        float lengths[2] = {131072, 131072};
        int nums[2] = {0, 0};
        for (int j = 0; j < 6; j++) {
            vec3_t temp;
            VectorSubtract(tess.xyz[i + edgeVerts[j][0]], tess.xyz[i + edgeVerts[j][1]], temp);
            const float l = DotProduct(temp, temp);
            // Keeps the two smallest squared lengths in order. A new shortest edge moves the old
            // one to second place instead of losing it.
            if (l < lengths[0]) {
                nums[1] = nums[0];
                lengths[1] = lengths[0];
                nums[0] = j;
                lengths[0] = l;
            } else if (l < lengths[1]) {
                nums[1] = j;
                lengths[1] = l;
            }
        }
        // Both midpoints are worked out before a corner is moved, because the corners are
        // rewritten in place.
        vec3_t mid[2], major, minor;
        for (int j = 0; j < 2; j++) {
            const float *a = tess.xyz[i + edgeVerts[nums[j]][0]];
            const float *b = tess.xyz[i + edgeVerts[nums[j]][1]];
            for (int k = 0; k < 3; k++)
                mid[j][k] = 0.5f * (a[k] + b[k]);
        }
        VectorSubtract(mid[1], mid[0], major);
        // The cross product is at right angles to both the long axis and the view direction, so
        // widening the quad along it shows its full width.
        CrossProduct(major, forward, minor);
        // With the long axis pointing along the view the product is close to 0 and has no usable
        // direction; it stays unscaled, and the quad shrinks to almost nothing.
        if (VectorLength(minor) > 0.0001f)
            VectorNormalize(minor);
        for (int j = 0; j < 2; j++) {
            const int a = edgeVerts[nums[j]][0];
            const int b = edgeVerts[nums[j]][1];
            const float l = 0.5f * sqrtf(lengths[j]);
            // Looks in the quad's triangles for this edge running from a to b. That decides which
            // end goes to which side, so the triangles keep their winding.
            bool inOrder = false;
            for (int k = 0; k < 5; k++)
                if (tess.indexes[indexes + k] == static_cast<unsigned>(i + a) &&
                    tess.indexes[indexes + k + 1] == static_cast<unsigned>(i + b))
                    inOrder = true;
            const float sa = inOrder ? -l : l;
            // The corners move half the edge's length to either side of its midpoint, so the width
            // of the quad is kept.
            VectorMA(mid[j], sa, minor, tess.xyz[i + a]);
            VectorMA(mid[j], -sa, minor, tess.xyz[i + b]);
        }
    }
}

// Replaces the batch by a line of text, with one quad for each character that is not a space. The
// first four vertices give the middle and the height, and vertex 0's normal gives the direction,
// so all of them are read before the counts go to 0.
void DeformText(const char *text) {
    vec3_t height, width, mid, origin;
    const float *n = tess.normal[0];
    // The normal turned by 90 degrees in the horizontal plane: the text runs along the surface and
    // stays level.
    width[0] = -n[1];
    width[1] = n[0];
    width[2] = 0;
    VectorClear(mid);
    float bottom = 131072, top = -131072;
    for (int i = 0; i < 4; i++) {
        VectorAdd(tess.xyz[i], mid, mid);
        bottom = fminf(bottom, tess.xyz[i][2]);
        top = fmaxf(top, tess.xyz[i][2]);
    }
    VectorScale(mid, 0.25f, mid);
    height[0] = height[1] = 0;
    height[2] = (top - bottom) * 0.5f;
    // A character is three quarters as wide as it is high. The minus sign sets the side towards
    // which the steps below move.
    VectorScale(width, height[2] * -0.75f, width);
    const int len = static_cast<int>(strlen(text));
    // Starts far enough to one side to centre the text: with 3 characters the centres lie at +2, 0
    // and -2 widths from the middle.
    VectorMA(mid, static_cast<float>(len - 1), width, origin);
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    const byte color[4] = {255, 255, 255, 255};
    for (int i = 0; i < len; i++) {
        const unsigned ch = static_cast<unsigned char>(text[i]);
        if (ch != ' ') {
            // The font image is a grid of 16 by 16 cells, and the character's low and high four
            // bits are column and row. 'A' is 65, so column 1 and row 4 give s = 0.0625 and t =
            // 0.25.
            const float s1 = static_cast<float>(ch & 15) * 0.0625f;
            const float t1 = static_cast<float>(ch >> 4) * 0.0625f;
            RB_AddQuadStampExt(origin, width, height, color, s1, t1, s1 + 0.0625f, t1 + 0.0625f);
        }
        // Also done for spaces, which leave a gap without adding a quad.
        VectorMA(origin, -2, width, origin);
    }
}

}  // namespace

// --- Deformations ---------------------------------------------------------------------
void RB_CalcDeformVertexes(deformStage_t *ds) {
    const waveForm_t &w = ds->deformationWave;
    // Without a frequency the wave stands still, so one value serves all vertices and the spread
    // is not used. This path goes through EvalWaveForm and so accepts noise and random waves too.
    if (w.frequency == 0) {
        const float scale = EvalWaveForm(&w);
        for (int i = 0; i < tess.numVertexes; i++)
            VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
        return;
    }
    const float *table = TableForFunc(w.func);
    for (int i = 0; i < tess.numVertexes; i++) {
        float *xyz = tess.xyz[i];
        // With a spread of 0.01, the vertex (10, 20, 20) is 50 * 0.01 = 0.5 cycles ahead of one at
        // the origin. The sum is taken before the vertex is moved.
        const double off = (xyz[0] + xyz[1] + xyz[2]) * ds->deformationSpread;
        const float scale =
            table[TableIndex((backEnd.refdef.floatTime * w.frequency + (off + w.phase)) * FUNCTABLE_SIZE)] *
                w.amplitude +
            w.base;
        VectorMA(xyz, scale, tess.normal[i], xyz);
    }
}

// Shakes the normals with noise that varies smoothly over space and time, so lighting ripples
// while the shape stays as it is.
void RB_CalcDeformNormals(deformStage_t *ds) {
    const float t = backEnd.refdef.floatTime * ds->deformationWave.frequency;
    const float amplitude = ds->deformationWave.amplitude;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float x = tess.xyz[i][0] * 0.98f, y = tess.xyz[i][1] * 0.98f, z = tess.xyz[i][2] * 0.98f;
        float *normal = tess.normal[i];
        normal[0] += amplitude * R_NoiseGet4f(x, y, z, t);
        // The shifts of 100 and 200 read the noise at distant places; without them all three
        // components would get the same disturbance.
        normal[1] += amplitude * R_NoiseGet4f(x + 100, y, z, t);
        normal[2] += amplitude * R_NoiseGet4f(x + 200, y, z, t);
        // Y_rsqrt gives one over the length, which brings the changed normal back to about unit
        // length for the lighting that follows.
        const float s = Y_rsqrt(DotProduct(normal, normal));
        VectorScale(normal, s, normal);
    }
}

void RB_CalcBulgeVertexes(deformStage_t *ds) {
    // With neither speed nor width there is no wave, and the surface swells evenly by bulgeHeight.
    if (ds->bulgeSpeed == 0 && ds->bulgeWidth == 0) {
        for (int i = 0; i < tess.numVertexes; i++)
            VectorMA(tess.xyz[i], ds->bulgeHeight, tess.normal[i], tess.xyz[i]);
        return;
    }
    const double now = static_cast<float>(backEnd.refdef.time) * ds->bulgeSpeed * 0.001f;
    for (int i = 0; i < tess.numVertexes; i++) {
        // The factor is 1024 / (2 * pi), so the sum in brackets is an angle in radians and 2 * pi
        // runs once through the sine table. The s coordinate makes the bulge travel along the
        // texture.
        const int off = TableIndex((tess.texCoords[i][0][0] * ds->bulgeWidth + now) * 162.97466);
        const float scale = tr.sinTable[off] * ds->bulgeHeight;
        VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
    }
}

// Shifts the whole batch by one offset, so its shape is kept. Its wave needs a table; noise and
// random functions end in the error of TableForFunc.
void RB_CalcMoveVertexes(deformStage_t *ds) {
    const waveForm_t &w = ds->deformationWave;
    const float scale = WaveValue(TableForFunc(w.func), w.base, w.amplitude, w.phase, w.frequency);
    vec3_t offset;
    VectorScale(ds->moveVector, scale, offset);
    for (int i = 0; i < tess.numVertexes; i++)
        VectorAdd(tess.xyz[i], offset, tess.xyz[i]);
}

// Applies the shader's deformations in order, each to the result of the one before, directly on
// the batch. Calling it twice for a batch would deform it twice. The sprite and text kinds also
// rebuild the vertex and index lists, so counts read before the call are stale afterwards.
void RB_DeformTessGeometry() {
    for (int i = 0; i < tess.shader->numDeforms; i++) {
        deformStage_t *ds = tess.shader->deforms[i];
        switch (ds->deformation) {
        case DEFORM_WAVE:
            RB_CalcDeformVertexes(ds);
            break;
        case DEFORM_NORMALS:
            RB_CalcDeformNormals(ds);
            break;
        case DEFORM_BULGE:
            RB_CalcBulgeVertexes(ds);
            break;
        case DEFORM_MOVE:
            RB_CalcMoveVertexes(ds);
            break;
        case DEFORM_PROJECTION_SHADOW:
            RB_ProjectionShadowDeform();
            break;
        case DEFORM_AUTOSPRITE:
            AutospriteDeform();
            break;
        case DEFORM_AUTOSPRITE2:
            Autosprite2Deform();
            break;
        default:
            // The text kinds are taken as a range, and the number within it has no effect: each
            // draws the same fixed string.
            if (ds->deformation >= DEFORM_TEXT0 && ds->deformation <= DEFORM_TEXT7)
                DeformText("Droma Software");
            break;
        }
    }
}

// --- Colours and alphas -----------------------------------------------------------------
void RB_CalcColorFromEntity(unsigned char *dstColors) {
    if (!backEnd.currentEntity)
        return;
    for (int i = 0; i < tess.numVertexes; i++)
        memcpy(dstColors + 4 * i, backEnd.currentEntity->e.shaderRGBA, 4);
}

void RB_CalcColorFromOneMinusEntity(unsigned char *dstColors) {
    if (!backEnd.currentEntity)
        return;
    byte inverse[4];
    for (int k = 0; k < 4; k++)
        inverse[k] = static_cast<byte>(255 - backEnd.currentEntity->e.shaderRGBA[k]);
    for (int i = 0; i < tess.numVertexes; i++)
        memcpy(dstColors + 4 * i, inverse, 4);
}

void RB_CalcAlphaFromEntity(unsigned char *dstColors) {
    if (!backEnd.currentEntity)
        return;
    for (int i = 0; i < tess.numVertexes; i++)
        dstColors[4 * i + 3] = backEnd.currentEntity->e.shaderRGBA[3];
}

// Replaces alpha alone, so the colour bytes must already be in place.
void RB_CalcAlphaFromOneMinusEntity(unsigned char *dstColors) {
    if (!backEnd.currentEntity)
        return;
    for (int i = 0; i < tess.numVertexes; i++)
        dstColors[4 * i + 3] = static_cast<byte>(255 - backEnd.currentEntity->e.shaderRGBA[3]);
}

// g below 0 is 0, above 1 is 255, else the integer part of g * 255.
static byte WaveByte(float g) {
    if (!(g > 0))
        return 0;
    if (g > 1)
        return 255;
    return static_cast<byte>(g * 255);
}

// One brightness for the whole batch, written as grey with full alpha; an alpha generator may
// replace the alpha later.
void RB_CalcWaveColor(const waveForm_t *wf, unsigned char *dstColors) {
    float glow;
    if (wf->func == GENFUNC_NOISE)
        glow = wf->base + R_NoiseGet4f(0, 0, 0, (backEnd.refdef.floatTime + wf->phase) * wf->frequency) * wf->amplitude;
    else
        glow = EvalWaveForm(wf) * tr.identityLight;
    const byte v = WaveByte(glow);
    const byte color[4] = {v, v, v, 255};
    for (int i = 0; i < tess.numVertexes; i++)
        memcpy(dstColors + 4 * i, color, 4);
}

void RB_CalcWaveAlpha(const waveForm_t *wf, unsigned char *dstColors) {
    // Alpha is not a brightness, so identityLight is not applied here.
    const byte v = WaveByte(EvalWaveForm(wf));
    for (int i = 0; i < tess.numVertexes; i++)
        dstColors[4 * i + 3] = v;
}

// Puts the strength of a highlight into alpha and leaves the colours alone. The light's direction
// is mirrored at the normal and compared with the direction to the viewer.
void RB_CalcSpecularAlpha(unsigned char *alphas) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    const bool entityLight = ent && (ent->e.hModel || ent->e.krael2);
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *v = tess.xyz[i];
        const float *normal = tess.normal[i];
        vec3_t lightDir, reflected, viewer;
        // A model uses the light direction stored with its entity, the same for each vertex; other
        // surfaces work it out from the fixed light position.
        if (entityLight) {
            VectorCopy(ent->lightDir, lightDir);
        } else {
            VectorSubtract(lightOrigin, v, lightDir);
            VectorNormalize(lightDir);
        }
        const float d = 2 * DotProduct(normal, lightDir);
        // The reflection 2 * (n . l) * n - l, with the factor 2 already in d.
        for (int k = 0; k < 3; k++)
            reflected[k] = normal[k] * d - lightDir[k];
        VectorSubtract(backEnd.ori.viewOrigin, v, viewer);
        const float ilength = Y_rsqrt(DotProduct(viewer, viewer));
        const float l = DotProduct(reflected, viewer) * ilength;
        // The fourth power narrows the highlight: a cosine of 0.8 gives 0.4096 and so 104. A
        // negative cosine has to be caught first, as an even power would make it bright.
        alphas[4 * i + 3] = l < 0 ? 0 : ClampByte(l * l * l * l * 255);
    }
}

// Lights each vertex with the entity's ambient light plus a directed part that depends on the
// angle. It reads the current entity without testing it, so one must be set.
void RB_CalcDiffuseColor(unsigned char *colors) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float incoming = DotProduct(tess.normal[i], ent->lightDir);
        // A vertex facing away from the light gets ambient light alone, copied as four ready-made
        // bytes. With ambient 40, directed 200 and a cosine of 0.5, a lit one gets 140.
        if (incoming <= 0) {
            memcpy(colors + 4 * i, &ent->ambientLightInt, 4);
            continue;
        }
        for (int k = 0; k < 3; k++)
            colors[4 * i + k] = ClampByte(ent->ambientLight[k] + incoming * ent->directedLight[k]);
        colors[4 * i + 3] = 255;
    }
}

// The same lighting, multiplied by the entity's colour and carrying its alpha.
void RB_CalcDiffuseEntityColor(unsigned char *colors) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    if (!ent)
        return;
    float m[3];
    for (int k = 0; k < 3; k++)
        m[k] = ent->e.shaderRGBA[k] / 255.0f;
    // The colour of all unlit vertices is the same, so it is worked out once before the loop.
    byte ambient[4];
    for (int k = 0; k < 3; k++)
        ambient[k] = ClampByte(m[k] * ent->ambientLight[k]);
    ambient[3] = ent->e.shaderRGBA[3];
    for (int i = 0; i < tess.numVertexes; i++) {
        const float incoming = DotProduct(tess.normal[i], ent->lightDir);
        if (incoming <= 0) {
            memcpy(colors + 4 * i, ambient, 4);
            continue;
        }
        for (int k = 0; k < 3; k++)
            colors[4 * i + k] = ClampByte(fminf(ent->ambientLight[k] + incoming * ent->directedLight[k], 255) * m[k]);
        colors[4 * i + 3] = ent->e.shaderRGBA[3];
    }
}

// The squared radius of the growing hole, for comparison with squared distances. The entity's
// `rotation` serves as the start time here: 1000 ms later the radius is 45 and the result 2025.
static float DisintegrateThreshold() {
    const float t = (static_cast<float>(backEnd.refdef.time) - backEnd.currentEntity->e.rotation) * 0.045f;
    return t * t;
}

// Colours vertices by their distance from the entity's oldorigin as the hole spreads. The bands
// are added to the squared radius, so they get thinner as it grows: at 2025 the black band reaches
// from 45 to about 45.7 units.
void RB_CalcDisintegrateColors(unsigned char *colors, colorGen_t rgbGen) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    const float threshold = DisintegrateThreshold();
    const bool tinted = rgbGen == COLORGEN_LIGHTING_DIFFUSE_ENTITY;
    for (int i = 0; i < tess.numVertexes; i++) {
        vec3_t temp;
        VectorSubtract(ent->e.oldorigin, tess.xyz[i], temp);
        const float dist = VectorLengthSquared(temp);
        byte *c = colors + 4 * i;
        if (ent->e.renderfx & RF_DISINTEGRATE1) {
            if (dist < threshold) {
                // Alpha alone is cleared; the alpha test that the stage loop sets for this effect
                // then removes the pixels.
                c[3] = 0;
            } else if (dist < threshold + 60) {
                c[0] = c[1] = c[2] = 0;
                c[3] = 255;
            } else if (dist < threshold + 150 || dist < threshold + 180) {
                // Two grey rings soften the way from the burnt edge to the untouched colour. With
                // a tint, a colour of 200 in the darker ring becomes 200 * 111 / 255 = 87.
                const int grey = dist < threshold + 150 ? 111 : 175;
                for (int k = 0; k < 3; k++)
                    c[k] = static_cast<byte>(tinted ? ent->e.shaderRGBA[k] * grey / 255 : grey);
                c[3] = 255;
            } else {
                for (int k = 0; k < 3; k++)
                    c[k] = tinted ? ent->e.shaderRGBA[k] : 255;
                c[3] = 255;
            }
        } else if (ent->e.renderfx & RF_DISINTEGRATE2) {
            // The second kind has no rings: all four bytes are 0 inside the radius and 255
            // outside.
            const byte v = dist < threshold ? 0 : 255;
            c[0] = c[1] = c[2] = c[3] = v;
        }
    }
}

// Puffs out the part that the second kind of disintegration has reached. Vertices inside move
// along their normals, less so in height, and a narrow ring outside moves half as far and keeps
// its height.
void RB_CalcDisintegrateVertDeform() {
    const trRefEntity_t *ent = backEnd.currentEntity;
    if (!(ent->e.renderfx & RF_DISINTEGRATE2))
        return;
    const float threshold = DisintegrateThreshold();
    for (int i = 0; i < tess.numVertexes; i++) {
        vec3_t temp;
        VectorSubtract(ent->e.oldorigin, tess.xyz[i], temp);
        const float dist = VectorLengthSquared(temp);
        const float *n = tess.normal[i];
        if (dist < threshold) {
            tess.xyz[i][0] += n[0] * 2;
            tess.xyz[i][1] += n[1] * 2;
            tess.xyz[i][2] += n[2] * 0.5f;
        } else if (dist < threshold + 50) {
            tess.xyz[i][0] += n[0];
            tess.xyz[i][1] += n[1];
        }
    }
}

// --- Fog -----------------------------------------------------------------------------------
void RB_CalcFogTexCoords(float *st) {
    const fog_t *fog = tr.world->fogs + tess.fogNum;
    const float *m = backEnd.ori.modelMatrix;
    vec3_t local;
    VectorSubtract(backEnd.ori.origin, backEnd.viewParms.ori.origin, local);
    float fogDistanceVector[4], fogDepthVector[4] = {0, 0, 0, 1};
    // Elements 2, 6 and 10 form the matrix row that gives depth in eye space. GL looks along
    // negative z, so the sign is turned to make distances positive.
    fogDistanceVector[0] = -m[2] * fog->tcScale;
    fogDistanceVector[1] = -m[6] * fog->tcScale;
    fogDistanceVector[2] = -m[10] * fog->tcScale;
    fogDistanceVector[3] = DotProduct(local, backEnd.viewParms.ori.axis[0]) * fog->tcScale + 1.0f / 512;
    // Without a surface the fog has no edge: eyeT stays 1 and t comes out as 1 for each vertex, so
    // both eye and vertex count as inside.
    float eyeT = 1;
    if (fog->hasSurface) {
        // The fog's plane is turned into the entity's space once, so the loop can use the vertices
        // as they are.
        for (int j = 0; j < 3; j++)
            fogDepthVector[j] = DotProduct(fog->surface, backEnd.ori.axis[j]);
        fogDepthVector[3] = DotProduct(backEnd.ori.origin, fog->surface) - fog->surface[3];
        eyeT = DotProduct(backEnd.ori.viewOrigin, fogDepthVector) + fogDepthVector[3];
    }
    const bool eyeOutside = eyeT < 0;
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        const float *v = tess.xyz[i];
        const float s = DotProduct(v, fogDistanceVector) + fogDistanceVector[3];
        float t = DotProduct(v, fogDepthVector) + fogDepthVector[3];
        if (eyeOutside)
            t = t < 1 ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        else
            t = t < 0 ? 1.0f / 32 : 31.0f / 32;
        if (std::isnan(s)) {
            st[0] = st[1] = 0;
            continue;
        }
        st[0] = s;
        st[1] = t;
    }
}

// Scales `count` bytes of each colour, starting at byte `first`, by what the fog lets through: a
// factor of 0.25 turns 200 into 150. The coordinates go to a local array, so those already made
// for the stage are not lost.
static void ModulateByFog(unsigned char *colors, int first, int count) {
    float texCoords[SHADER_MAX_VERTEXES][2];
    RB_CalcFogTexCoords(texCoords[0]);
    for (int i = 0; i < tess.numVertexes; i++) {
        const float f = 1.0f - R_FogFactor(texCoords[i][0], texCoords[i][1]);
        for (int k = first; k < first + count; k++)
            colors[4 * i + k] = ClampByte(colors[4 * i + k] * f);
    }
}

void RB_CalcModulateColorsByFog(unsigned char *colors) { ModulateByFog(colors, 0, 3); }
void RB_CalcModulateAlphasByFog(unsigned char *colors) { ModulateByFog(colors, 3, 1); }
void RB_CalcModulateRGBAsByFog(unsigned char *colors) { ModulateByFog(colors, 0, 4); }

// --- Texture coordinates --------------------------------------------------------------------
void RB_CalcEnvironmentTexCoords(float *st) {
    const trRefEntity_t *ent = backEnd.currentEntity;
    // First-person models use the entity's light direction in place of the direction to the
    // viewer.
    if (ent && (ent->e.renderfx & RF_FIRST_PERSON)) {
        for (int i = 0; i < tess.numVertexes; i++, st += 2) {
            const float *n = tess.normal[i];
            const float d = DotProduct(n, ent->lightDir);
            st[0] = n[0] * d - ent->lightDir[0];
            st[1] = n[1] * d - ent->lightDir[1];
        }
        return;
    }
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        vec3_t viewer;
        VectorSubtract(backEnd.ori.viewOrigin, tess.xyz[i], viewer);
        VectorScale(viewer, Y_rsqrt(DotProduct(viewer, viewer)), viewer);
        const float *n = tess.normal[i];
        const float d = DotProduct(n, viewer);
        // This is half of the reflection 2 * (n . v) * n - v. A normal that points straight at the
        // viewer along x gives s = 0.5.
        st[0] = n[0] * d - 0.5f * viewer[0];
        st[1] = n[1] * d - 0.5f * viewer[1];
    }
}

// Lets the coordinates sway along a sine wave. The phase comes from the vertex position, so
// neighbouring vertices sway together.
void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float *st) {
    const double now = wf->phase + backEnd.refdef.floatTime * wf->frequency;
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        const float *v = tess.xyz[i];
        // 1 / 128 * 0.125 is 1 / 1024, so one full wave spans 1024 units; a vertex 256 units
        // further on is a quarter of a cycle ahead.
        st[0] += tr.sinTable[TableIndex(((v[0] + v[2]) * 1.0 / 128 * 0.125 + now) * FUNCTABLE_SIZE)] * wf->amplitude;
        st[1] += tr.sinTable[TableIndex((v[1] * 1.0 / 128 * 0.125 + now) * FUNCTABLE_SIZE)] * wf->amplitude;
    }
}

void RB_CalcScaleTexCoords(const float scale[2], float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        st[0] *= scale[0];
        st[1] *= scale[1];
    }
}

// Adds speed times time to the coordinates, worked out in double and cut to its fraction: speed
// 0.3 at 1000.5 seconds gives 300.15, of which 0.15 is added.
void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *st) {
    double s = static_cast<double>(scrollSpeed[0]) * backEnd.refdef.floatTime;
    double t = static_cast<double>(scrollSpeed[1]) * backEnd.refdef.floatTime;
    // Only the fraction matters; keeping it small keeps the coordinates exact.
    s = std::isfinite(s) ? s - floor(s) : 0;
    t = std::isfinite(t) ? t - floor(t) : 0;
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        st[0] += static_cast<float>(s);
        st[1] += static_cast<float>(t);
    }
}

// Applies a 2 by 2 matrix and a shift. Rotation and stretching are built on it too.
void RB_CalcTransformTexCoords(const texModInfo_t *tmi, float *st) {
    for (int i = 0; i < tess.numVertexes; i++, st += 2) {
        // Both values are copied first, because st[0] is overwritten before the second line needs
        // the old s.
        const float s = st[0], t = st[1];
        st[0] = s * tmi->matrix[0][0] + t * tmi->matrix[1][0] + tmi->translate[0];
        st[1] = s * tmi->matrix[0][1] + t * tmi->matrix[1][1] + tmi->translate[1];
    }
}

void RB_CalcRotateTexCoords(float degsPerSecond, float *st) {
    const double degs = -static_cast<double>(degsPerSecond) * backEnd.refdef.floatTime;
    // Degrees become table steps: -90 degrees is -256, which wraps to 768, three quarters of the
    // way round.
    const int index = TableIndex(degs * (FUNCTABLE_SIZE / 360.0));
    const float sinValue = tr.sinTable[index];
    // The cosine is the sine a quarter turn later. The mask is needed because the sum can pass the
    // end: 900 + 256 = 1156 becomes 132.
    const float cosValue = tr.sinTable[(index + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
    texModInfo_t tmi{};
    tmi.matrix[0][0] = cosValue;
    tmi.matrix[1][0] = -sinValue;
    // The shift keeps the point (0.5, 0.5) in place, so the texture turns about its middle and not
    // about its corner.
    tmi.translate[0] = 0.5f - 0.5f * cosValue + 0.5f * sinValue;
    tmi.matrix[0][1] = sinValue;
    tmi.matrix[1][1] = cosValue;
    tmi.translate[1] = 0.5f - 0.5f * sinValue - 0.5f * cosValue;
    RB_CalcTransformTexCoords(&tmi, st);
}

void RB_CalcStretchTexCoords(const waveForm_t *wf, float *st) {
    // The coordinates are divided by the wave, so a larger value shows a larger picture: at 2, p
    // is 0.5 and the shift 0.25, and the range 0 to 1 becomes 0.25 to 0.75 about the middle.
    const float p = 1.0f / EvalWaveForm(wf);
    texModInfo_t tmi{};
    tmi.matrix[0][0] = tmi.matrix[1][1] = p;
    tmi.translate[0] = tmi.translate[1] = 0.5f - 0.5f * p;
    RB_CalcTransformTexCoords(&tmi, st);
}
