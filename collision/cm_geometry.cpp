// Triangle and segment geometry kept with the collision code: the
// interval-overlap triangle test (with its in-plane case) and the distances
// between two lines and between two segments.
#include "collision/cm_geometry.h"

#include <cmath>

constexpr float TRI_EPSILON = 0.000001f;  // corner distances this near a plane lie on it

// --- Triangles -------------------------------------------------------------------------

// Signed distances of three corners from the plane through `origin` with
// normal `n`, those within the epsilon taken as 0.
static void CM_CornerDistances(const vec3_t n, const vec3_t origin, const float *const corners[3], float out[3]) {
    float d = DotProduct(n, origin);
    for (int k = 0; k < 3; k++) {
        out[k] = DotProduct(n, corners[k]) - d;
        if (fabsf(out[k]) < TRI_EPSILON)
            out[k] = 0;
    }
}

// The interval a triangle covers on the line where its plane meets the other
// triangle's: `p` its corners projected on that line, `d` their distances from
// the other plane. False when all three corners lie in that plane.
static bool CM_TriangleInterval(const float p[3], const float d[3], float interval[2]) {
    int alone;  // the corner on one side, the other two on the other side or in the plane
    if (d[0] * d[1] > 0)
        alone = 2;
    else if (d[0] * d[2] > 0)
        alone = 1;
    else if (d[1] * d[2] > 0 || d[0] != 0)
        alone = 0;
    else if (d[1] != 0)
        alone = 1;
    else if (d[2] != 0)
        alone = 2;
    else
        return false;
    int a = (alone + 1) % 3, b = (alone + 2) % 3;
    interval[0] = p[alone] + (p[a] - p[alone]) * d[alone] / (d[alone] - d[a]);
    interval[1] = p[alone] + (p[b] - p[alone]) * d[alone] / (d[alone] - d[b]);
    if (interval[0] > interval[1]) {
        float t = interval[0];
        interval[0] = interval[1];
        interval[1] = t;
    }
    return true;
}

static bool CM_AllOnOneSide(const float d[3]) { return d[0] * d[1] > 0 && d[0] * d[2] > 0; }

int tri_tri_intersect(const vec3_t v0, const vec3_t v1, const vec3_t v2, const vec3_t u0, const vec3_t u1,
                      const vec3_t u2) {
    const float *v[3] = {v0, v1, v2}, *u[3] = {u0, u1, u2};
    vec3_t e1, e2, n1, n2;
    VectorSubtract(v1, v0, e1);
    VectorSubtract(v2, v0, e2);
    CrossProduct(e1, e2, n1);
    float du[3];
    CM_CornerDistances(n1, v0, u, du);
    if (CM_AllOnOneSide(du))
        return 0;

    VectorSubtract(u1, u0, e1);
    VectorSubtract(u2, u0, e2);
    CrossProduct(e1, e2, n2);
    float dv[3];
    CM_CornerDistances(n2, u0, v, dv);
    if (CM_AllOnOneSide(dv))
        return 0;

    // Both triangles cross the line where the planes meet; compare the
    // intervals they cover on it, projected on its largest axis.
    vec3_t dir;
    CrossProduct(n1, n2, dir);
    int axis = 0;
    for (int k = 1; k < 3; k++)
        if (fabsf(dir[k]) > fabsf(dir[axis]))
            axis = k;
    float pv[3], pu[3], iv[2], iu[2];
    for (int k = 0; k < 3; k++) {
        pv[k] = v[k][axis];
        pu[k] = u[k][axis];
    }
    if (!CM_TriangleInterval(pv, dv, iv) || !CM_TriangleInterval(pu, du, iu))
        return coplanar_tri_tri(n1, v0, v1, v2, u0, u1, u2);
    return iv[1] >= iu[0] && iu[1] >= iv[0];
}

// The two coordinates of the plane a triangle is projected on.
struct projection_t {
    int i0, i1;
    float Cross(const vec3_t a, const vec3_t b, const vec3_t c) const {  // (b - a) x (c - a)
        return (b[i0] - a[i0]) * (c[i1] - a[i1]) - (b[i1] - a[i1]) * (c[i0] - a[i0]);
    }
};

// Whether the segments a-b and c-d cross or touch; parallel ones never do.
static bool CM_EdgesCross(const projection_t &pr, const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t d) {
    float rx = b[pr.i0] - a[pr.i0], ry = b[pr.i1] - a[pr.i1];
    float qx = d[pr.i0] - c[pr.i0], qy = d[pr.i1] - c[pr.i1];
    float wx = c[pr.i0] - a[pr.i0], wy = c[pr.i1] - a[pr.i1];
    // a + s (b - a) = c + t (d - c), with s = sn / den and t = tn / den
    float den = rx * qy - ry * qx;
    float sn = wx * qy - wy * qx;
    float tn = wx * ry - wy * rx;
    if (den > 0)
        return sn >= 0 && sn <= den && tn >= 0 && tn <= den;
    if (den < 0)
        return sn <= 0 && sn >= den && tn <= 0 && tn >= den;
    return false;
}

// Whether p lies strictly inside the triangle a, b, c.
static bool CM_PointInTriangle(const projection_t &pr, const vec3_t p, const vec3_t a, const vec3_t b, const vec3_t c) {
    float d0 = pr.Cross(a, b, p), d1 = pr.Cross(b, c, p), d2 = pr.Cross(c, a, p);
    return d0 * d1 > 0 && d0 * d2 > 0;
}

int coplanar_tri_tri(const vec3_t n, const vec3_t v0, const vec3_t v1, const vec3_t v2, const vec3_t u0,
                     const vec3_t u1, const vec3_t u2) {
    // Drop the axis of the largest normal component.
    float a0 = fabsf(n[0]), a1 = fabsf(n[1]), a2 = fabsf(n[2]);
    projection_t pr;
    if (a0 > a1)
        pr = a0 > a2 ? projection_t{1, 2} : projection_t{0, 1};
    else
        pr = a2 > a1 ? projection_t{0, 1} : projection_t{0, 2};

    const float *v[3] = {v0, v1, v2}, *u[3] = {u0, u1, u2};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (CM_EdgesCross(pr, v[i], v[(i + 1) % 3], u[j], u[(j + 1) % 3]))
                return 1;
    // No edges cross: the triangles are apart or one holds the other.
    return CM_PointInTriangle(pr, v0, u0, u1, u2) || CM_PointInTriangle(pr, u0, v0, v1, v2);
}

// --- Segments ----------------------------------------------------------------------------

// The distance of `point` from the line through `origin` along `dir` (not zero).
static float CM_PointLineDistance(const vec3_t point, const vec3_t origin, const vec3_t dir) {
    vec3_t w, n;
    VectorSubtract(point, origin, w);
    CrossProduct(w, dir, n);
    return VectorLength(n) / VectorLength(dir);
}

float LineSegmentDistance(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2) {
    vec3_t dp, dq, n, w;
    VectorSubtract(p2, p1, dp);
    VectorSubtract(q1, q2, dq);
    CrossProduct(dp, dq, n);
    float len = VectorLength(n);
    if (len > 0.0001f) {
        VectorScale(n, 1 / len, n);
        VectorSubtract(q2, p1, w);
        return fabsf(DotProduct(w, n));
    }
    // Parallel lines (or a segment of no length) have no common normal: the
    // distance is that of a point of one line from the other.
    if (VectorLengthSquared(dp) > 0)
        return CM_PointLineDistance(q1, p1, dp);
    if (VectorLengthSquared(dq) > 0)
        return CM_PointLineDistance(p1, q1, dq);
    return Distance(p1, q1);
}

float ShortestLineSegBewteen2LineSegs(const vec3_t p1, const vec3_t p2, const vec3_t q1, const vec3_t q2, vec3_t close1,
                                      vec3_t close2) {
    // The closest points of the two lines p1 + s u and q1 + t v.
    vec3_t u, v, w;
    VectorSubtract(p2, p1, u);
    VectorSubtract(q2, q1, v);
    VectorSubtract(p1, q1, w);
    float a = DotProduct(u, u), b = DotProduct(u, v), c = DotProduct(v, v);
    float d = DotProduct(u, w), e = DotProduct(v, w);
    float det = a * c - b * b;
    if (fabsf(det) > 0.001f) {
        float s = (b * e - c * d) / det, t = (a * e - b * d) / det;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1) {
            VectorMA(p1, s, u, close1);
            VectorMA(q1, t, v, close2);
            return Distance(close1, close2);
        }
    }

    // Otherwise the connection ends at an end of one segment: the nearest of
    // the four pairs of ends and of the four ends projected on the other one.
    struct {
        vec3_t a, b;
    } cand[8];
    const float *ends1[2] = {p1, p2}, *ends2[2] = {q1, q2};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            VectorCopy(ends1[i], cand[i * 2 + j].a);
            VectorCopy(ends2[j], cand[i * 2 + j].b);
        }
    for (int i = 0; i < 2; i++) {
        VectorCopy(ends1[i], cand[4 + i].a);
        G_FindClosestPointOnLineSegment(q1, q2, ends1[i], cand[4 + i].b);
        G_FindClosestPointOnLineSegment(p1, p2, ends2[i], cand[6 + i].a);
        VectorCopy(ends2[i], cand[6 + i].b);
    }
    int best = 0;
    float bestDist = Distance(cand[0].a, cand[0].b);
    for (int k = 1; k < 8; k++) {
        float dist = Distance(cand[k].a, cand[k].b);
        if (dist < bestDist) {
            bestDist = dist;
            best = k;
        }
    }
    VectorCopy(cand[best].a, close1);
    VectorCopy(cand[best].b, close2);
    return bestDist;
}
