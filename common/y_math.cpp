// Vector, plane and angle helpers and the colour table of the colour escapes;
// the direction table lives in y_math_bytedirs.cpp (written by a tool).
#include "common/y_math.h"

#include <cstdlib>
#include <cstring>

const vec4_t g_color_table[16] = {
    {0.0f, 0.0f, 0.0f, 1.0f},  // black
    {1.0f, 0.0f, 0.0f, 1.0f},  // red
    {0.0f, 1.0f, 0.0f, 1.0f},  // green
    {1.0f, 1.0f, 0.0f, 1.0f},  // yellow
    {0.0f, 0.0f, 1.0f, 1.0f},  // blue
    {0.0f, 1.0f, 1.0f, 1.0f},  // cyan
    {1.0f, 0.0f, 1.0f, 1.0f},  // magenta
    {1.0f, 1.0f, 1.0f, 1.0f},  // white
    {1.0f, 0.5f, 0.0f, 1.0f},  // orange
    {0.5f, 0.5f, 0.5f, 1.0f},  // grey
    {},
    {},
    {},
    {},
    {},
    {},
};

const vec3_t vec3_origin = {0.0f, 0.0f, 0.0f};

// Below this length a vector is too short to give a direction.
constexpr float NORMALIZE_EPSILON = 0.0001f;

float VectorNormalize(vec3_t v) { return VectorNormalize2(v, v); }

float VectorNormalize2(const vec3_t v, vec3_t out) {
    float length = VectorLength(v);
    if (length > NORMALIZE_EPSILON)
        VectorScale(v, 1.0f / length, out);
    else
        VectorCopy(v, out);
    return length;
}

// --- Numbers ----------------------------------------------------------------------

float erandom(float mean) {
    float r;
    do {
        r = static_cast<float>(ldexp(static_cast<double>(rand()), -31));
    } while (r == 0.0f);
    return -mean * logf(r);
}

signed char ClampChar(int i) { return static_cast<signed char>(i < -128 ? -128 : i > 127 ? 127 : i); }

short ClampShort(int i) { return static_cast<short>(i < -32768 ? -32768 : i > 32767 ? 32767 : i); }

float Y_rsqrt(float x) {
    int32_t bits;
    memcpy(&bits, &x, 4);
    bits = 0x5f3759df - (bits >> 1);
    float y;
    memcpy(&y, &bits, 4);
    return y * (1.5f - 0.5f * x * y * y);
}

float Y_fabs(float f) { return fabsf(f); }

int Y_log2(int v) {
    // A negative value would never shift down to 0.
    if (v < 1)
        return 0;
    int shifts = 0;
    while (v >>= 1)
        shifts++;
    return shifts;
}

float Y_powf(float x, int n) {
    float result = x;
    for (int i = 1; i < n; i++)
        result *= x;
    return result;
}

// --- Directions, colours and angles --------------------------------------------------

int DirToByte(const vec3_t dir) {
    if (!dir)
        return 0;
    int best = 0;
    float bestDot = 0.0f;
    for (int i = 0; i < NUMVERTEXNORMALS; i++) {
        float d = DotProduct(dir, bytedirs[i]);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

void ByteToDir(int b, vec3_t dir) {
    if (b < 0 || b >= NUMVERTEXNORMALS) {
        VectorClear(dir);
        return;
    }
    VectorCopy(bytedirs[b], dir);
}

// Colour components outside 0 .. 1 saturate; wrapping them would turn an
// over-bright value dark.
static byte ColorByte(float c) {
    const float scaled = c * 255;
    if (!(scaled > 0))
        return 0;
    return scaled >= 255 ? 255 : static_cast<byte>(scaled);
}

unsigned ColorBytes3(float r, float g, float b) {
    const byte bytes[4] = {ColorByte(r), ColorByte(g), ColorByte(b), 0};
    unsigned word;
    memcpy(&word, bytes, 4);
    return word;
}

unsigned ColorBytes4(float r, float g, float b, float a) {
    const byte bytes[4] = {ColorByte(r), ColorByte(g), ColorByte(b), ColorByte(a)};
    unsigned word;
    memcpy(&word, bytes, 4);
    return word;
}

float NormalizeColor(const vec3_t in, vec3_t out) {
    float max = in[0];
    if (in[1] > max)
        max = in[1];
    if (in[2] > max)
        max = in[2];
    if (!max)
        VectorClear(out);
    else
        VectorScale(in, 1.0f / max, out);
    return max;
}

void VectorAdvance(const vec3_t a, float t, const vec3_t b, vec3_t out) {
    out[0] = a[0] + t * (b[0] - a[0]);
    out[1] = a[1] + t * (b[1] - a[1]);
    out[2] = a[2] + t * (b[2] - a[2]);
}

int PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    vec3_t ab, ac;
    VectorSubtract(b, a, ab);
    VectorSubtract(c, a, ac);
    CrossProduct(ac, ab, plane);
    // A normal too short to normalise gives no plane.
    if (VectorNormalize(plane) <= NORMALIZE_EPSILON)
        return 0;
    plane[3] = DotProduct(a, plane);
    return 1;
}

void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
    float rad = DEG2RAD(degrees);
    float c = cosf(rad);
    float s = sinf(rad);
    vec3_t cross;
    CrossProduct(dir, point, cross);
    float along = (1.0f - c) * DotProduct(dir, point);
    // Right-handed: a positive angle about +z turns +x towards +y.
    for (int i = 0; i < 3; i++)
        dst[i] = c * point[i] + s * cross[i] + along * dir[i];
}

void RotateAroundDirection(vec3_t axis[3], float yaw) {
    PerpendicularVector(axis[1], axis[0]);
    if (yaw) {
        vec3_t rotated;
        RotatePointAroundVector(rotated, axis[0], axis[1], yaw);
        VectorCopy(rotated, axis[1]);
    }
    CrossProduct(axis[0], axis[1], axis[2]);
}

void vectoangles(const vec3_t v, vec3_t angles) {
    float yaw, pitch;
    if (v[0] == 0.0f && v[1] == 0.0f) {
        yaw = 0.0f;
        pitch = v[2] > 0.0f ? 90.0f : 270.0f;
    } else {
        if (v[0])
            yaw = static_cast<float>(atan2(v[1], v[0]) * 180.0 / Y_PI);
        else
            yaw = v[1] > 0.0f ? 90.0f : 270.0f;
        if (yaw < 0.0f)
            yaw += 360.0f;
        float forward = sqrtf(v[0] * v[0] + v[1] * v[1]);
        pitch = static_cast<float>(atan2(v[2], forward) * 180.0 / Y_PI);
        if (pitch < 0.0f)
            pitch += 360.0f;
    }
    angles[0] = -pitch;
    angles[1] = yaw;
    angles[2] = 0.0f;
}

void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
    float k = 1.0f / DotProduct(normal, normal);
    float d = DotProduct(normal, p) * k;
    for (int i = 0; i < 3; i++)
        dst[i] = p[i] - d * normal[i] * k;
}

void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
    // Any vector not parallel to forward will do; this one is a rotation of it.
    VectorSet(right, forward[2], -forward[0], forward[1]);
    VectorMA(right, -DotProduct(right, forward), forward, right);
    VectorNormalize(right);
    CrossProduct(right, forward, up);
}

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float angle = DEG2RAD(angles[1]);
    float sy = sinf(angle);
    float cy = cosf(angle);
    angle = DEG2RAD(angles[0]);
    float sp = sinf(angle);
    float cp = cosf(angle);
    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (!right && !up)
        return;
    angle = DEG2RAD(angles[2]);
    float sr = sinf(angle);
    float cr = cosf(angle);
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void PerpendicularVector(vec3_t dst, const vec3_t src) {
    // Project the axis along which src is shortest: the best conditioned one.
    int axis = 0;
    float smallest = 1.0f;
    for (int i = 2; i >= 0; i--) {
        if (fabsf(src[i]) < smallest) {
            axis = i;
            smallest = fabsf(src[i]);
        }
    }
    vec3_t along = {0.0f, 0.0f, 0.0f};
    along[axis] = 1.0f;
    ProjectPointOnPlane(dst, along, src);
    VectorNormalize(dst);
}

float DotProductNormalize(const vec3_t a, const vec3_t b) {
    vec3_t unitA, unitB;
    VectorNormalize2(a, unitA);
    VectorNormalize2(b, unitB);
    return DotProduct(unitA, unitB);
}

void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
    }
}

// --- Planes and bounds ------------------------------------------------------------------

int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_s *plane) {
    if (plane->type < PLANE_NON_AXIAL) {
        if (plane->dist <= mins[plane->type])
            return 1;
        if (plane->dist >= maxs[plane->type])
            return 2;
        return 3;
    }
    // dist1 from the corner furthest along the normal, dist2 from the nearest.
    float dist1 = 0.0f;
    float dist2 = 0.0f;
    if (plane->signbits < 8) {
        const float *n = plane->normal;
        const float *near[3], *far[3];
        for (int i = 0; i < 3; i++) {
            bool negative = plane->signbits & (1 << i);
            far[i] = negative ? mins : maxs;
            near[i] = negative ? maxs : mins;
        }
        dist1 = n[0] * far[0][0] + n[1] * far[1][1] + n[2] * far[2][2];
        dist2 = n[0] * near[0][0] + n[1] * near[1][1] + n[2] * near[2][2];
    }
    int sides = 0;
    if (dist1 >= plane->dist)
        sides = 1;
    if (dist2 < plane->dist)
        sides |= 2;
    return sides;
}

float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) {
        float a = fabsf(mins[i]);
        float b = fabsf(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return VectorLength(corner);
}

void ClearBounds(vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = 131072.0f;
    maxs[0] = maxs[1] = maxs[2] = -131072.0f;
}

float DistanceHorizontalSquared(const vec3_t a, const vec3_t b) {
    float dx = a[0] - b[0];
    float dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

float DistanceHorizontal(const vec3_t a, const vec3_t b) { return sqrtf(DistanceHorizontalSquared(a, b)); }

// --- Line segments ------------------------------------------------------------------------

// The point between the ends nearest to from, with the cosine approximated
// from d2, the normalised dot product seen from end.
static void SegmentInnerPoint(const vec3_t start, const vec3_t end, const vec3_t from, float d2, vec3_t out) {
    vec3_t endToStart, endToFrom;
    VectorSubtract(start, end, endToStart);
    VectorSubtract(from, end, endToFrom);
    VectorNormalize(endToStart);
    float along = VectorLength(endToFrom) * cosf(DEG2RAD((1.0f - d2) * 90.0f));
    VectorMA(end, along, endToStart, out);
}

// The normalised dot product of (from - origin) and (other - origin): d1 is
// seen from the segment's start, d2 from its end.
static float SegmentDot(const vec3_t origin, const vec3_t other, const vec3_t from) {
    vec3_t toFrom, toOther;
    VectorSubtract(from, origin, toFrom);
    VectorSubtract(other, origin, toOther);
    return DotProductNormalize(toFrom, toOther);
}

int G_FindClosestPointOnLineSegment(const vec3_t start, const vec3_t end, const vec3_t from, vec3_t result) {
    float d1 = SegmentDot(start, end, from);
    if (d1 <= 0.0f) {
        VectorCopy(start, result);
        return 0;
    }
    if (d1 == 1.0f) {
        VectorCopy(DistanceSquared(end, start) > DistanceSquared(from, start) ? from : end, result);
        return 0;
    }
    float d2 = SegmentDot(end, start, from);
    if (d2 <= 0.0f) {
        VectorCopy(end, result);
        return 0;
    }
    if (d2 == 1.0f) {
        VectorCopy(DistanceSquared(from, end) < DistanceSquared(start, end) ? from : end, result);
        return 0;
    }
    SegmentInnerPoint(start, end, from, d2, result);
    return 1;
}

float G_PointDistFromLineSegment(const vec3_t start, const vec3_t end, const vec3_t from) {
    vec3_t closest;
    G_FindClosestPointOnLineSegment(start, end, from, closest);
    return Distance(from, closest);
}
