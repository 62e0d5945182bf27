// Convex polygons (windings) for the patch facet builder: allocation with
// its counters, bounds, the huge square on a plane and chopping by a plane.
#include "collision/cm_polylib.h"

#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "common/zone.h"

// A polygon starts as the large square from BaseWindingForPlane, and repeated calls of
// ChopWindingInPlace can then trim it, each keeping the part in front of one plane. Every winding
// comes from AllocWinding and belongs to the caller until FreeWinding. Chopping may free its input
// and replace the caller's pointer, so other copies of that pointer must not be used afterwards.
// The counters are shared by all calls, with the active count rising on allocation and falling on
// free.
int c_active_windings, c_peak_windings, c_winding_allocs, c_winding_points;

constexpr int FREED_WINDING = static_cast<int>(0xdeaddead);

enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// Only reserves room: points sizes the block and is not stored in numpoints.
winding_t *AllocWinding(int points) {
    c_winding_allocs++;
    c_winding_points += points;
    c_active_windings++;
    if (c_active_windings > c_peak_windings)
        c_peak_windings = c_active_windings;
    int size = static_cast<int>(sizeof(winding_t) + points * sizeof(vec3_t));
    return static_cast<winding_t *>(Z_Malloc(size, TAG_BSP, 1));
}

void FreeWinding(winding_t *w) {
    if (w->numpoints == FREED_WINDING)
        Com_Error(ERR_FATAL, "FreeWinding: freed a freed winding");
    w->numpoints = FREED_WINDING;
    c_active_windings--;
    Z_Free(w);
}

winding_t *CopyWinding(const winding_t *w) {
    winding_t *c = AllocWinding(w->numpoints);
    c->numpoints = w->numpoints;
    memcpy(c->p, w->p, w->numpoints * sizeof(vec3_t));
    return c;
}

// An empty winding leaves the starting values, so mins stays above maxs.
void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs) {
    VectorSet(mins, 131072, 131072, 131072);
    VectorSet(maxs, -131072, -131072, -131072);
    for (int i = 0; i < w->numpoints; i++)
        for (int j = 0; j < 3; j++) {
            if (w->p[i][j] < mins[j])
                mins[j] = w->p[i][j];
            if (w->p[i][j] > maxs[j])
                maxs[j] = w->p[i][j];
        }
}

winding_t *BaseWindingForPlane(const vec3_t normal, float dist) {
    float best = -MAX_MAP_BOUNDS;
    int axis = -1;
    for (int i = 0; i < 3; i++) {
        float v = fabsf(normal[i]);
        if (v > best) {
            axis = i;
            best = v;
        }
    }
    // Reached only when all three components are NaN, as even a zero beats the starting value of
    // best.
    if (axis == -1)
        Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");

    // Start from an axis that is not the normal's largest, so that removing the part along the
    // normal below cannot leave a zero vector.
    vec3_t up = {0, 0, 0};
    if (axis == 2)
        up[0] = 1;
    else
        up[2] = 1;
    VectorMA(up, -DotProduct(up, normal), normal, up);
    VectorNormalize(up);

    vec3_t org, right;
    VectorScale(normal, dist, org);
    CrossProduct(up, normal, right);
    VectorScale(up, MAX_MAP_BOUNDS, up);
    VectorScale(right, MAX_MAP_BOUNDS, right);

    // The corners run clockwise seen from the side the normal points to. For normal (0, 0, 1) and
    // dist 8, the first two are (65535, 65535, 8) and (65535, -65535, 8).
    winding_t *w = AllocWinding(4);
    VectorSubtract(org, right, w->p[0]);
    VectorAdd(w->p[0], up, w->p[0]);
    VectorAdd(org, right, w->p[1]);
    VectorAdd(w->p[1], up, w->p[1]);
    VectorAdd(org, right, w->p[2]);
    VectorSubtract(w->p[2], up, w->p[2]);
    VectorSubtract(org, right, w->p[3]);
    VectorSubtract(w->p[3], up, w->p[3]);
    w->numpoints = 4;
    return w;
}

void ChopWindingInPlace(winding_t **inout, const vec3_t normal, float dist, float epsilon) {
    winding_t *in = *inout;
    float dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3] = {0, 0, 0};

    for (int i = 0; i < in->numpoints; i++) {
        float d = DotProduct(in->p[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // Repeating the first point's entry lets the loop below read i + 1 for the closing edge.
    sides[in->numpoints] = sides[0];
    dists[in->numpoints] = dists[0];

    // A winding lying wholly within epsilon of the plane has no front point either, so it is
    // dropped too.
    if (!counts[SIDE_FRONT]) {
        FreeWinding(in);
        *inout = nullptr;
        return;
    }
    if (!counts[SIDE_BACK])
        return;

    // A plane crosses a convex outline at most twice, so four spare points leave slack.
    int maxpts = in->numpoints + 4;
    winding_t *f = AllocWinding(maxpts);
    auto addPoint = [&]() -> float * {
        if (f->numpoints == maxpts)
            Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
        if (f->numpoints == MAX_POINTS_ON_WINDING)
            Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
        return f->p[f->numpoints++];
    };
    for (int i = 0; i < in->numpoints; i++) {
        const float *p1 = in->p[i];
        if (sides[i] != SIDE_BACK)
            VectorCopy(p1, addPoint());
        // Only an edge running from strictly front to strictly back, or the reverse, needs a new
        // point; an end on the plane is already kept as a corner.
        if (sides[i] == SIDE_ON || sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i])
            continue;

        // The crossing point, exact on an axial plane.
        const float *p2 = in->p[(i + 1) % in->numpoints];
        // The distances have opposite signs here, so the divisor is not zero: 3 and -1 give t =
        // 0.75.
        float t = dists[i] / (dists[i] - dists[i + 1]);
        float *mid = addPoint();
        for (int j = 0; j < 3; j++) {
            if (normal[j] == 1)
                mid[j] = dist;
            else if (normal[j] == -1)
                mid[j] = -dist;
            else
                mid[j] = p1[j] + t * (p2[j] - p1[j]);
        }
    }
    // Freed only now because p1 and p2 point into it during the loop.
    FreeWinding(in);
    *inout = f;
}

void pw(const winding_t *w) {
    for (int i = 0; i < w->numpoints; i++)
        printf("(%5.1f, %5.1f, %5.1f)\n", w->p[i][0], w->p[i][1], w->p[i][2]);
}
