// Procedural entity surfaces: sprites, oriented quads, lines, electric bolts,
// cylinders and cones, surfaces of revolution, beams, glowing blades, shock
// rings and the axis marker, built from the current entity's fields into the
// batch. Keeps the bolt's fork counter and its two shape points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "renderer/tr_local.h"

// Entity kinds 0, 1, 10 and any other than those drawn here draw the axis marker.

// Render flags that the bolt and the shock ring read in their own sense.
constexpr int RF_FORKED = RF_SHADER_VARIANT1;   // bolts may fork
constexpr int RF_TAPERED = RF_SHADER_VARIANT2;  // bolts thin towards the end
constexpr int RF_GROW = RF_SHADER_VARIANT3;     // bolts grow in over time; rings take the second table

// This limit works alongside `f_count`: depth stops the nesting of recursive calls in
// `DoBoltSegAt`, the counter stops the total number of forks.
constexpr int MAX_BOLT_DEPTH = 4;        // a bolt and at most four generations of forks
constexpr int MAX_BLADE_SPRITES = 1024;  // a blade far longer than any weapon

// Set to 3 in `RB_SurfaceElectricity` and counted down by every nested `DoBoltSegAt`, so the
// budget belongs to the whole bolt and not to one branch.
static int f_count;  // forks the current bolt may still make
// Element 0 is the weight of a segment's start, elements 1 and 2 are sideways offsets as fractions
// of its shortened length. They sit at file scope, so each recursive `ApplyShape` that subdivides
// overwrites them for its caller.
static vec3_t sh1, sh2;

// Not const: several handlers write back into the entity, such as the bolt's seed in `frame` and
// its end in `oldorigin`.
static trRefEntity_t *CurrentEntity() { return backEnd.currentEntity; }

// The C library's generator: u in [0, 1), c in [-1, 1).
static float RandomUnit() { return static_cast<float>(rand()) / (static_cast<float>(RAND_MAX) + 1.0f); }
static float RandomSigned() { return 2.0f * (RandomUnit() - 0.5f); }

// The bolt's own generator, seeded and advanced in the entity's `frame`.
static float FrameUnit() {
    // A linear congruential step in unsigned arithmetic, where overflow wraps by definition. Only
    // the low 16 bits form the result: `frame` 0 becomes 1 and gives 1/65536, and the largest
    // result is 65535/65536. As the state lives in the entity, the same starting `frame` repeats
    // the same sequence of draws.
    refEntity_t &e = CurrentEntity()->e;
    const uint32_t next = static_cast<uint32_t>(e.frame) * 69069u + 1u;
    e.frame = static_cast<int>(next);
    return static_cast<float>(next & 0xFFFF) / 65536.0f;
}
static float FrameSigned() { return 2.0f * (FrameUnit() - 0.5f); }

// The level-of-detail bias; below 0 it would deepen subdivisions without end.
static int LodBias() { return r_lodbias && r_lodbias->integer > 0 ? r_lodbias->integer : 0; }

static void CopyColor(const byte *from, byte *to) {
    for (int k = 0; k < 4; k++)
        to[k] = from[k];
}

// Ends a batch that holds more than `verts` vertices or `indexes` indexes
// and begins another of the same shader and fog.
static void FlushAbove(int verts, int indexes) {
    // The limits are the highest counts that still leave room, so a batch exactly at them is kept.
    if (tess.numVertexes > verts || tess.numIndexes > indexes) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
}

// Does not check for room, so the caller must flush first. It sets no normal; `AddLatheVertex`
// stores its own afterwards.
static void AddVertex(const vec3_t xyz, float s, float t, const byte *color) {
    const int v = tess.numVertexes++;
    VectorCopy(xyz, tess.xyz[v]);
    tess.texCoords[v][0][0] = s;
    tess.texCoords[v][0][1] = t;
    CopyColor(color, tess.vertexColors[v]);
}

// `base` is the batch index of the shape's first vertex, so it has to be read before the vertices
// are added and after any flush.
static void AddIndexes(int base, std::initializer_list<int> corners) {
    for (const int c : corners)
        tess.indexes[tess.numIndexes++] = static_cast<unsigned>(base + c);
}

// A quad from start to end, halfwidths `startWidth` and `endWidth` along
// `right`, texture t from `startT` to `endT`.
static void AddStripQuad(const vec3_t start, const vec3_t end, const vec3_t right, float startWidth, float endWidth,
                         float startT, float endT) {
    // A batch of 995 vertices and 5993 indexes is still accepted and grows to 999 and 5999 with
    // this quad.
    FlushAbove(995, 5993);
    const byte *color = CurrentEntity()->e.shaderRGBA;
    const int base = tess.numVertexes;
    vec3_t p;
    // Vertices 0 and 1 lie at the start, 2 and 3 at the end, with s going 0 to 1 across the strip.
    // The two triangles share the diagonal from 1 to 2.
    VectorMA(start, startWidth, right, p);
    AddVertex(p, 0, startT, color);
    VectorMA(start, -startWidth, right, p);
    AddVertex(p, 1, startT, color);
    VectorMA(end, endWidth, right, p);
    AddVertex(p, 0, endT, color);
    VectorMA(end, -endWidth, right, p);
    AddVertex(p, 1, endT, color);
    AddIndexes(base, {0, 1, 2, 2, 1, 3});
}

// The unit vector across a strip from start to end that faces the eye.
static void FacingRight(const vec3_t start, const vec3_t end, vec3_t right) {
    // The cross product of the two eye-to-end vectors is perpendicular to the plane through the
    // eye and the segment, so the strip shows its full width. With the eye on the segment's line
    // the product is almost zero; it is then left as it is, and the strip collapses instead of
    // dividing by a tiny length.
    vec3_t v1, v2;
    VectorSubtract(start, backEnd.viewParms.ori.origin, v1);
    VectorSubtract(end, backEnd.viewParms.ori.origin, v2);
    CrossProduct(v1, v2, right);
    if (VectorLength(right) > 0.0001f)
        VectorNormalize(right);
}

// Direction from a to b, normalised unless it is too short; answers its length.
static float Direction(const vec3_t a, const vec3_t b, vec3_t dir) {
    // For points closer than 0.0001 `dir` keeps the raw difference and is not a unit vector, so
    // callers that need a true direction test the returned length.
    VectorSubtract(b, a, dir);
    const float length = VectorLength(dir);
    if (length > 0.0001f)
        VectorScale(dir, 1.0f / length, dir);
    return length;
}

// Sprite axes turned by `rotation` degrees, left negated in a mirror view.
static void QuadAxes(const vec3_t leftAxis, const vec3_t upAxis, float radius, float rotation, vec3_t left, vec3_t up) {
    if (rotation == 0) {
        VectorScale(leftAxis, radius, left);
        VectorScale(upAxis, radius, up);
    } else {
        // At 90 degrees s is 1 and c is 0, so `left` becomes minus `upAxis` and `up` becomes
        // `leftAxis`, both scaled by the radius.
        const float a = DEG2RAD(rotation);
        const float s = sinf(a), c = cosf(a);
        VectorScale(leftAxis, c * radius, left);
        VectorMA(left, -s * radius, upAxis, left);
        VectorScale(upAxis, c * radius, up);
        VectorMA(up, s * radius, leftAxis, up);
    }
    if (backEnd.viewParms.isMirror)
        VectorSubtract(vec3_origin, left, left);
}

// The view's own axes make the sprite face the viewer. Position and radius come from the caller,
// but the colour still comes from the current entity.
void DoSprite(const vec3_t origin, float radius) {
    vec3_t left, up;
    QuadAxes(backEnd.viewParms.ori.axis[1], backEnd.viewParms.ori.axis[2], radius, 0, left, up);
    RB_AddQuadStampExt(origin, left, up, CurrentEntity()->e.shaderRGBA, 0, 0, 1, 1);
}

// --- Sprites, quads and lines ---------------------------------------------------------------
static void RB_SurfaceSprite() {
    const refEntity_t &e = CurrentEntity()->e;
    vec3_t left, up;
    QuadAxes(backEnd.viewParms.ori.axis[1], backEnd.viewParms.ori.axis[2], e.radius, e.rotation, left, up);
    RB_AddQuadStampExt(e.origin, left, up, e.shaderRGBA, 0, 0, 1, 1);
}

static void RB_SurfaceOrientedQuad() {
    const refEntity_t &e = CurrentEntity()->e;
    vec3_t leftAxis, upAxis, left, up;
    // Axes perpendicular to `axis[0]` fix the quad in the world, unlike the sprite, which turns
    // with the view.
    MakeNormalVectors(e.axis[0], leftAxis, upAxis);
    QuadAxes(leftAxis, upAxis, e.radius, e.rotation, left, up);
    RB_AddQuadStampExt(e.origin, left, up, e.shaderRGBA, 0, 0, 1, 1);
}

static void RB_SurfaceLine() {
    const refEntity_t &e = CurrentEntity()->e;
    vec3_t right;
    // `radius` is a halfwidth, so the line is twice that wide.
    FacingRight(e.origin, e.oldorigin, right);
    AddStripQuad(e.origin, e.oldorigin, right, e.radius, e.radius, 0, 1);
}

// --- Electric bolts ---------------------------------------------------------------------------
void ApplyShape(const vec3_t start, const vec3_t end, const vec3_t right, float sradius, float eradius, int count,
                float starcoord, float endtcoord) {
    // Each level replaces a segment with three, so a count of 1 draws 3 quads and a count of 2
    // draws 9; zero or less draws the plain strip.
    if (count <= 0) {
        AddStripQuad(start, end, right, sradius, eradius, starcoord, endtcoord);
        return;
    }
    // The first point's offsets fall between 0.06 and 0.10. The second's are the negated first
    // ones give or take 0.02, which puts it on the opposite side of the line and makes the segment
    // zigzag.
    sh1[0] = 0.66f;
    sh1[1] = RandomSigned() * 0.02f + 0.08f;
    sh1[2] = RandomSigned() * 0.02f + 0.08f;
    sh2[0] = 0.33f;
    sh2[1] = RandomSigned() * 0.02f - sh1[1];
    sh2[2] = RandomSigned() * 0.02f - sh1[2];

    vec3_t fwd, rt, up;
    float len = Direction(start, end, fwd);
    MakeNormalVectors(fwd, rt, up);
    // Scales the sideways push: a 16 unit segment gives 11.2, and an offset of 0.08 then moves the
    // point about 0.9 units.
    len *= 0.7f;

    // Points a third and two thirds along, pushed off the line by the shape.
    const auto shapePoint = [&](const vec3_t shape, vec3_t point) {
        for (int k = 0; k < 3; k++)
            point[k] =
                start[k] * shape[0] + end[k] * (1 - shape[0]) + rt[k] * (len * shape[1]) + up[k] * (len * shape[2]);
    };
    vec3_t point1, point2;
    // Has to be worked out before the first recursive call, which may overwrite `sh1`. Weight 0.66
    // on the start places the point 0.34 of the way along.
    shapePoint(sh1, point1);
    const float rad1 = sradius * 0.666f + eradius * 0.333f;
    const float tc1 = starcoord * 0.666f + endtcoord * 0.333f;
    ApplyShape(start, point1, right, sradius, rad1, count - 1, starcoord, tc1);

    // sh2 as the first piece left it: deeper levels drew their own shapes.
    shapePoint(sh2, point2);
    const float rad2 = sradius * 0.333f + eradius * 0.666f;
    const float tc2 = starcoord * 0.333f + endtcoord * 0.666f;
    ApplyShape(point2, point1, right, rad1, rad2, count - 1, tc2, tc1);
    ApplyShape(point2, end, right, rad2, eradius, count - 1, tc2, endtcoord);
}

// Walks from start to end in steps, adding a random drift to each point and joining it to the one
// before through `ApplyShape`. Forks call this function again with the same strip direction and
// the same random sequence, so a fork also changes how its parent continues.
static void DoBoltSegAt(const vec3_t start, const vec3_t end, const vec3_t right, float radius, int depth) {
    refEntity_t &e = CurrentEntity()->e;
    vec3_t fwd;
    // The cap limits the walk to 125 steps. Points are placed by the fraction `perc`, so a longer
    // bolt still reaches its end, just with longer steps.
    float dis = Direction(start, end, fwd);
    if (dis > 2000)
        dis = 2000;
    // Written as a negation so that a NaN distance is rejected along with segments shorter than
    // one step.
    if (!(dis >= 16))
        return;
    vec3_t rt, up;
    MakeNormalVectors(fwd, rt, up);

    vec3_t old, offset = {10, 10, 10};
    VectorCopy(start, old);
    float oldRadius = radius, newRadius = radius, oldPerc = 0;
    // With no bias each step is 9 quads, with a bias of 1 it is 3, and from 2 upwards a single
    // strip.
    const int subdivisions = 2 - LodBias();
    for (int i = 16; i <= dis; i += 16) {
        // The last step is forced to 1 so the bolt lands on `end`. With a distance of 100, step 80
        // gives 0.8, and step 96, which has no successor, gives 1 instead of 0.96.
        const float perc = i + 16 > dis ? 1.0f : i / dis;
        // Separate initialisers run in the order written, which keeps the sequence repeatable;
        // calls inside one expression could be evaluated in any order.
        const float c1 = FrameSigned(), c2 = FrameSigned(), c3 = FrameSigned();
        const float chaos = 7 * e.angles[0];
        vec3_t cur;
        for (int k = 0; k < 3; k++) {
            // The offset accumulates from step to step, so the path wanders instead of jittering
            // about a line. `angles[0]` scales only the sideways drift; along the bolt it stays
            // within 3 units a step.
            offset[k] += fwd[k] * (c1 * 3) + rt[k] * (c2 * chaos) + up[k] * (c3 * chaos);
            // The offset is weighted by 1 - `perc`: half of it counts midway and none at the end,
            // which pins the bolt to its target.
            cur[k] = (start[k] + offset[k]) * (1 - perc) + end[k] * perc;
        }
        // The width falls with the square of the distance covered: 0.75 of the radius halfway,
        // zero at the end. Taking the old radius from `oldPerc` makes neighbouring pieces meet at
        // equal width.
        if (e.renderfx & RF_TAPERED) {
            oldRadius = radius * (1 - oldPerc * oldPerc);
            newRadius = radius * (1 - perc * perc);
        }
        ApplyShape(cur, old, right, newRadius, oldRadius, subdivisions, 0, 1);

        // The order of these tests matters: `FrameUnit` advances the seed, and it runs only while
        // forks are left. Moving the `perc` test ahead of it would change the path for a given
        // seed. A fork needs a draw above 0.93 and a place in the first fifth of the walk.
        if ((e.renderfx & RF_FORKED) && f_count > 0 && depth < MAX_BOLT_DEPTH && FrameUnit() > 0.93f &&
            1 - perc > 0.8f) {
            // Taken off before the recursion, so that the fork's own forks draw on what remains.
            f_count--;
            vec3_t newEnd;
            // Aims halfway to the entity's end point, not to this segment's `end`, so forks of
            // forks also head for the bolt's target. Each coordinate then moves by up to 80 units.
            for (int k = 0; k < 3; k++)
                newEnd[k] = (cur[k] + e.oldorigin[k]) * 0.5f;
            for (int k = 0; k < 3; k++)
                newEnd[k] += FrameSigned() * 80;
            DoBoltSegAt(cur, newEnd, right, newRadius, depth + 1);
        }
        VectorCopy(cur, old);
        oldPerc = perc;
    }
}

// Starts at depth 0 and leaves `f_count` alone, so the fork budget has to be set before the call.
void DoBoltSeg(const vec3_t start, const vec3_t end, const vec3_t right, float radius) {
    DoBoltSegAt(start, end, right, radius, 0);
}

static void RB_SurfaceElectricity() {
    refEntity_t &e = CurrentEntity()->e;
    vec3_t start, dir;
    VectorCopy(e.origin, start);
    float length = Direction(start, e.oldorigin, dir);
    // A growing bolt reaches its full length at `rotation` ms, having grown
    // for angles[1] ms; a growth time of 0 would divide by zero and is ignored.
    if ((e.renderfx & RF_GROW) && e.angles[1] != 0) {
        // With `rotation` 5000 and `angles[1]` 200, time 4900 gives 0.5 and half the length. Past
        // 5000 the value exceeds 1 and the full length stays; before 4800 it is negative and the
        // length becomes 0.
        const float f = 1 - (e.rotation - static_cast<float>(tr.refdef.time)) / e.angles[1];
        if (f <= 1)
            length = f < 0 ? 0 : length * f;
    }
    // Stored in the entity because `DoBoltSegAt` reads `oldorigin` to aim the forks, which must
    // follow the grown end.
    VectorMA(start, length, dir, e.oldorigin);
    vec3_t right;
    FacingRight(start, e.oldorigin, right);
    f_count = 3;
    DoBoltSeg(start, e.oldorigin, right, e.radius);
}

// --- Cylinders, cones and surfaces of revolution ---------------------------------------------
static int CylinderSegments(const refEntity_t &e) {
    // Picks 8 to 40 segments from the distance to the midpoint. At a field of view of 90, 1024
    // units give 20; a narrower view lowers the fall-off, since the shape looks larger. The upper
    // bound must not exceed the 40 entries of the callers' point arrays.
    vec3_t mid, delta;
    for (int k = 0; k < 3; k++)
        mid[k] = (e.origin[k] + e.oldorigin[k]) * 0.5f;
    VectorSubtract(mid, backEnd.viewParms.ori.origin, delta);
    const float d = VectorLength(delta);
    const float n = 40 * (1 - (backEnd.viewParms.fovX / 90) * d / 2048);
    // The negated test also sends NaN to the minimum.
    if (!(n > 8))
        return 8;
    return n >= 40 ? 40 : static_cast<int>(n);
}

static void RB_SurfaceCone(const refEntity_t &e, int n) {
    static vec3_t points[40];
    // `backlerp` is the radius at `origin` and `radius` the one at `oldorigin`. The wider end
    // becomes the base and the other shrinks to a point.
    const bool baseAtOrigin = e.radius < e.backlerp;
    const float *base = baseAtOrigin ? e.origin : e.oldorigin;
    const float *apex = baseAtOrigin ? e.oldorigin : e.origin;
    const float baseRadius = baseAtOrigin ? e.backlerp : e.radius;
    vec3_t v, up;
    MakeNormalVectors(e.axis[0], v, up);
    VectorScale(up, baseRadius, up);
    for (int i = 0; i < n; i++) {
        RotatePointAroundVector(points[i], e.axis[0], up, static_cast<float>(i) * 360 / n);
        VectorAdd(points[i], base, points[i]);
    }
    // The indexes refer to vertices of the whole shape, so it must fit in one batch. At 40
    // segments it needs 82 vertices and 120 indexes, so a batch above 917 vertices is ended first.
    if (tess.numVertexes + 2 * (n + 1) > 999 || tess.numIndexes + 3 * n > 5999) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
    const int base0 = tess.numVertexes;
    const float fn = static_cast<float>(n);
    for (int i = 0; i < n; i++) {
        // The apex is repeated for each segment with s at the segment's middle, so the texture
        // narrows evenly towards the tip.
        AddVertex(points[i], i / fn, 1, e.shaderRGBA);
        AddVertex(apex, i / fn + 0.5f / fn, 0, e.shaderRGBA);
    }
    AddVertex(points[0], 1, 1, e.shaderRGBA);
    AddVertex(apex, 1 + 0.5f / fn, 0, e.shaderRGBA);
    for (int i = 0; i < n; i++)
        AddIndexes(base0 + 2 * i, {0, 1, 2});
}

static void RB_SurfaceCylinder() {
    const refEntity_t &e = CurrentEntity()->e;
    const int n = CylinderSegments(e);
    // True when exactly one end is thinner than 0.3. If both are, the shape remains a thin
    // cylinder.
    if ((e.radius < 0.3f) != (e.backlerp < 0.3f)) {
        RB_SurfaceCone(e, n);
        return;
    }
    static vec3_t upper_points[40], lower_points[40];
    vec3_t v, up, upper, lower;
    MakeNormalVectors(e.axis[0], v, up);
    VectorScale(up, e.backlerp, upper);
    VectorScale(up, e.radius, lower);
    for (int i = 0; i < n; i++) {
        const float angle = static_cast<float>(i) * 360 / n;
        RotatePointAroundVector(upper_points[i], e.axis[0], upper, angle);
        VectorAdd(upper_points[i], e.origin, upper_points[i]);
        RotatePointAroundVector(lower_points[i], e.axis[0], lower, angle);
        VectorAdd(lower_points[i], e.oldorigin, lower_points[i]);
    }
    if (tess.numVertexes + 2 * (n + 1) > 999 || tess.numIndexes + 6 * n > 5999) {
        RB_EndSurface();
        RB_BeginSurface(tess.shader, tess.fogNum);
    }
    const int base0 = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        AddVertex(upper_points[i], static_cast<float>(i) / n, 1, e.shaderRGBA);
        AddVertex(lower_points[i], static_cast<float>(i) / n, 0, e.shaderRGBA);
    }
    // The first pair is added again with s at 1. Reusing the vertices with s at 0 would squeeze
    // the whole texture backwards into the last segment.
    AddVertex(upper_points[0], 1, 1, e.shaderRGBA);
    AddVertex(lower_points[0], 1, 0, e.shaderRGBA);
    for (int i = 0; i < n; i++)
        AddIndexes(base0 + 2 * i, {0, 1, 2, 2, 1, 3});
}

// The profile's cubic Bezier curve in (radius, height).
static void LatheProfile(const refEntity_t &e, float t, float out[2]) {
    // The four weights sum to 1, so t 0 gives `axis[0]` and t 1 gives `oldorigin`. Only the first
    // two components of each control point are read.
    const float s = 1 - t;
    const float w[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
    const float *control[4] = {e.axis[0], e.axis[1], e.axis[2], e.oldorigin};
    for (int k = 0; k < 2; k++)
        out[k] = w[0] * control[0][k] + w[1] * control[1][k] + w[2] * control[2][k] + w[3] * control[3][k];
}

static void AddLatheVertex(const refEntity_t &e, const float profile[2], int angle, float t, float wobble) {
    const float b = DEG2RAD(static_cast<float>(angle));
    // Turns the profile about the vertical axis through the entity's origin: the first value is
    // the distance from the axis, the second the height.
    vec3_t point = {profile[0] * cosf(b), profile[0] * sinf(b), profile[1]};
    vec3_t xyz;
    VectorAdd(e.origin, point, xyz);
    // Read before `AddVertex` advances the count, so the ripple and the normal go to the vertex
    // just added.
    const int v = tess.numVertexes;
    AddVertex(xyz, angle / 360.0f, t, e.shaderRGBA);
    if (wobble != 0) {
        // The ripple's phase steps every ten units of x + y; the sum is kept
        // within the integers so that a far-off point cannot overflow it.
        float phase = (point[0] + point[1]) * 0.1f;
        phase = phase > 1e9f ? 1e9f : phase < -1e9f ? -1e9f : phase;
        tess.texCoords[v][0][1] +=
            wobble * cosf(backEnd.refdef.floatTime + static_cast<float>(static_cast<int>(phase)));
    }
    // The normal is the direction from the entity's origin to the point, not the slope of the
    // profile. This overwrites `point`, so the ripple has to use it first.
    VectorNormalize(point);
    VectorCopy(point, tess.normal[v]);
}

static void RB_SurfaceLathe() {
    const refEntity_t &e = CurrentEntity()->e;
    const int time = backEnd.refdef.time;
    // Slightly above 1 so that rounding in `row * step` cannot drop the row at t 1, which is row
    // 20 at the finest step.
    float end = 1.01f;
    // The shape unrolls during the last second before `rotation`: 500 ms ahead gives 0.505, about
    // half the profile. More than a second ahead is negative, and nothing is drawn.
    if (e.rotation != 0 && e.rotation > static_cast<float>(time))
        end = (1 - (e.rotation - static_cast<float>(time)) / 1000) * 1.01f;
    if (end < 0)
        return;
    float wobble = 0;
    // The ripple fades over a second from the time in `frame`: 0.08 at first, 0.04 after 500 ms.
    // The 64-bit sums keep a large `frame` from overflowing.
    if (e.frame != 0 && static_cast<int64_t>(time) <= static_cast<int64_t>(e.frame) + 999)
        wobble = (1 - static_cast<float>(static_cast<int64_t>(time) - e.frame) / 1000) * 0.08f;

    // Detail 1 to 4 gives angle steps of 10, 20, 30 or 40 degrees. All divide 360, so every ring
    // closes.
    int detail = LodBias() + 1;
    if (detail > 4)
        detail = 4;
    const float step = detail * 0.05f;
    const int angleStep = detail * 10;

    float previous[2], current[2];
    LatheProfile(e, 0, previous);
    for (int row = 0;; row++) {
        const float t = row * step;
        if (t > end)
            break;
        LatheProfile(e, t, current);
        for (int a = angleStep; a <= 360; a += angleStep) {
            // Every quad has four vertices of its own, so the batch may be split between any two
            // quads. From 995 vertices one more quad still ends at 999.
            if (tess.numVertexes >= 996 || tess.numIndexes >= 5994) {
                RB_EndSurface();
                RB_BeginSurface(tess.shader, tess.fogNum);
            }
            const int base = tess.numVertexes;
            AddLatheVertex(e, previous, a - angleStep, t - step, wobble);
            AddLatheVertex(e, current, a - angleStep, t, wobble);
            AddLatheVertex(e, previous, a, t - step, wobble);
            AddLatheVertex(e, current, a, t, wobble);
            AddIndexes(base, {0, 1, 3, 3, 2, 0});
        }
        previous[0] = current[0];
        previous[1] = current[1];
    }
}

// --- Beams, blades, rings and the axis marker ---------------------------------------------
static void RB_SurfaceBeam() {
    const refEntity_t &e = CurrentEntity()->e;
    vec3_t span, dir;
    VectorSubtract(e.oldorigin, e.origin, span);
    // Two equal points give no direction to build a perpendicular from.
    if (Direction(e.origin, e.oldorigin, dir) == 0)
        return;
    vec3_t perp;
    PerpendicularVector(perp, dir);
    // The beam is a six-sided tube of radius 4, whatever the entity's radius.
    VectorScale(perp, 4, perp);
    vec3_t starts[6], ends[6];
    for (int i = 0; i < 6; i++) {
        RotatePointAroundVector(starts[i], dir, perp, 60.0f * i);
        VectorAdd(starts[i], e.origin, starts[i]);
        VectorAdd(starts[i], span, ends[i]);
    }
    GL_ApplyArrays();  // drawn one vertex at a time, on unit 0 alone
    GL_Bind(tr.whiteImage);
    // Additive blending: the beam brightens what lies behind it.
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    if (e.skinNum == 1)
        ygl.Color3f(0, 1, 0);
    else if (e.skinNum == 2)
        ygl.Color3f(0.5f, 0.5f, 1);
    else
        ygl.Color3f(1, 0, 0);
    ygl.Begin(GL_TRIANGLE_STRIP);
    // Runs to 6 with the index wrapped, so the first edge is sent again and the strip closes
    // around the tube.
    for (int i = 0; i <= 6; i++) {
        ygl.Vertex3fv(starts[i % 6]);
        ygl.Vertex3fv(ends[i % 6]);
    }
    ygl.End();
}

static void RB_SurfaceSaberGlow() {
    refEntity_t &e = CurrentEntity()->e;
    float length = e.rotation;
    // A blade of no width draws no core; the count keeps an endless blade finite.
    if (e.radius > 0) {
        // Sprites run from the tip back to the origin, each a little larger than the last. They
        // are 0.65 of a radius apart, so they overlap into one glow: radius 3 grows to 3.017 and
        // moves on by about 1.96.
        for (int n = 0; length > 0 && n < MAX_BLADE_SPRITES; n++) {
            vec3_t end;
            VectorMA(e.origin, length, e.axis[0], end);
            DoSprite(end, e.radius);
            e.radius += 0.017f;
            length -= e.radius * 0.65f;
        }
    }
    // Drawn even when the core is not. The random part varies the radius between 5.5 and 5.75,
    // which makes it flicker.
    DoSprite(e.origin, 5.5f + 0.25f * RandomUnit());
}

static void RB_SurfaceShockRing() {
    refEntity_t &e = CurrentEntity()->e;
    // One entry per ring, from the inside out. Height is a fraction of `radius`, radius is the
    // position between `rotation` and `radius`, and brightness scales the colour. The three tables
    // of a set must have equal length, one more than the layer count.
    static const float growHeights[6] = {0, 0.004f, 0.006f, 0.01f, 0.006f, 0};
    static const float growRadii[6] = {0, 0.05f, 0.1f, 0.5f, 0.7f, 1.0f};
    static const float growBrightness[6] = {0, 0.45f, 1, 1, 0.45f, 0};
    static const float heights[4] = {0, 0, 0.008f, 0.02f};
    static const float radii[4] = {0, 0.4f, 0.7f, 1.0f};
    static const float brightness[4] = {1, 1, 0.4f, 0};
    const bool grow = (e.renderfx & RF_GROW) != 0;
    if (grow)
        e.backlerp = -e.backlerp;
    const int layers = grow ? 5 : 3;
    const float *heightOf = grow ? growHeights : heights;
    const float *radiusOf = grow ? growRadii : radii;
    const float *brightnessOf = grow ? growBrightness : brightness;

    // Each ring's 12 segment corners, turned 30 degrees a step; the last closes on the first.
    float rings[6][13][2];
    for (int j = 0; j <= layers; j++) {
        // With `rotation` 10 and `radius` 50, a table value of 0.4 puts the ring at 26.
        rings[j][0][0] = e.rotation + (e.radius - e.rotation) * radiusOf[j];
        rings[j][0][1] = 0;
        for (int s = 1; s < 12; s++) {
            const float x = rings[j][s - 1][0], y = rings[j][s - 1][1];
            // Cosine and sine of 30 degrees, applied to the previous corner. The closing corner is
            // copied instead of turned, so accumulated rounding cannot leave a gap.
            rings[j][s][0] = 0.8660254f * x - 0.5f * y;
            rings[j][s][1] = 0.5f * x + 0.8660254f * y;
        }
        rings[j][12][0] = rings[j][0][0];
        rings[j][12][1] = rings[j][0][1];
    }
    for (int k = 0; k < layers; k++) {
        byte colors[2][4];
        for (int r = 0; r < 2; r++) {
            // Only the first colour component is read, so the ring is grey: 200 at brightness 0.4
            // gives 80. Alpha is not scaled.
            const byte c = static_cast<byte>(e.shaderRGBA[0] * brightnessOf[k + r]);
            colors[r][0] = colors[r][1] = colors[r][2] = c;
            colors[r][3] = e.shaderRGBA[3];
        }
        for (int s = 0; s < 12; s++) {
            if (tess.numVertexes >= 996 || tess.numIndexes >= 5994) {
                RB_EndSurface();
                RB_BeginSurface(tess.shader, tess.fogNum);
            }
            const int base = tess.numVertexes;
            for (int corner = 0; corner < 2; corner++) {
                for (int r = 0; r < 2; r++) {
                    const int j = k + r;
                    const float *p = rings[j][s + corner];
                    const vec3_t xyz = {e.origin[0] + p[0], e.origin[1] + p[1],
                                        e.origin[2] + e.backlerp * e.radius * heightOf[j]};
                    // Texture coordinates come from the world position, one repeat per ten units,
                    // so the pattern stays in place while the ring changes size.
                    AddVertex(xyz, xyz[0] * 0.1f, xyz[1] * 0.1f, colors[r]);
                }
            }
            // Vertices 0 and 1 are the inner and outer ring at corner s, 2 and 3 the same at the
            // next corner.
            AddIndexes(base, {0, 1, 3, 3, 2, 0});
        }
    }
}

static void RB_SurfaceAxis() {
    GL_ApplyArrays();  // drawn one vertex at a time, on unit 0 alone
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEFAULT);
    ygl.LineWidth(3);
    ygl.Begin(GL_LINES);
    // Red, green and blue mark x, y and z, each 16 units long.
    ygl.Color3f(1, 0, 0);
    ygl.Vertex3f(0, 0, 0);
    ygl.Vertex3f(16, 0, 0);
    ygl.Color3f(0, 1, 0);
    ygl.Vertex3f(0, 0, 0);
    ygl.Vertex3f(0, 16, 0);
    ygl.Color3f(0, 0, 1);
    ygl.Vertex3f(0, 0, 0);
    ygl.Vertex3f(0, 0, 16);
    ygl.End();
    // Puts back OpenGL's default width, which would otherwise stay at 3 for later lines.
    ygl.LineWidth(1);
}

// The surface argument goes unused because everything drawn here comes from the current entity,
// which must be set before the call.
void RB_SurfaceEntity(surfaceType_t *) {
    switch (CurrentEntity()->e.reType) {
    case RT_SPRITE:
        RB_SurfaceSprite();
        break;
    case RT_ORIENTED_QUAD:
        RB_SurfaceOrientedQuad();
        break;
    case RT_LINE:
        RB_SurfaceLine();
        break;
    case RT_ELECTRICITY:
        RB_SurfaceElectricity();
        break;
    case RT_CYLINDER:
        RB_SurfaceCylinder();
        break;
    case RT_LATHE:
        RB_SurfaceLathe();
        break;
    case RT_BEAM:
        RB_SurfaceBeam();
        break;
    case RT_SABER_GLOW:
        RB_SurfaceSaberGlow();
        break;
    case RT_SHOCK_RING:
        RB_SurfaceShockRing();
        break;
    default:
        RB_SurfaceAxis();
        break;
    }
}
