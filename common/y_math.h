// Vector, plane and angle helpers shared by the collision model, the server,
// the client and the renderer, with the byte-direction table and the colour
// table of the colour escapes (y_math.cpp). Nothing here allocates or keeps state.
#pragma once

#include <cmath>

#include "common/y_shared.h"

constexpr double Y_PI = 3.14159265358979323846;
// Degrees to radians in double precision, the product converted to float.
inline float DEG2RAD(float degrees) { return static_cast<float>(degrees * (Y_PI / 180.0)); }
inline float RAD2DEG(float radians) { return static_cast<float>(radians * (180.0 / Y_PI)); }

// --- Planes -------------------------------------------------------------------
constexpr int PLANE_X = 0;
constexpr int PLANE_Y = 1;
constexpr int PLANE_Z = 2;
constexpr int PLANE_NON_AXIAL = 3;

// The plane normal . p = dist; `type` is PLANE_X..PLANE_Z for a normal of
// exactly +1 along that axis, else PLANE_NON_AXIAL; bit i of `signbits` is
// set when normal[i] is negative.
struct cplane_s {
    vec3_t normal;
    float dist;
    byte type;
    byte signbits;
    byte pad[2];
};
static_assert(sizeof(cplane_s) == 20, "cplane_s is 20 bytes in the collision data");

// --- Shared tables ---------------------------------------------------------------
constexpr int NUMVERTEXNORMALS = 162;
extern const vec3_t bytedirs[NUMVERTEXNORMALS];  // directions sent as one byte
extern const vec4_t g_color_table[16];           // "^digit" selects entry digit & 15
extern const vec3_t vec3_origin;

// --- Vector basics ----------------------------------------------------------------
inline float DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}
inline void VectorCopy(const vec3_t in, vec3_t out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
inline void Vector4Copy(const vec4_t in, vec4_t out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = in[3];
}
inline void VectorScale(const vec3_t in, float scale, vec3_t out) {
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
}
// out = a + scale * b
inline void VectorMA(const vec3_t a, float scale, const vec3_t b, vec3_t out) {
    out[0] = a[0] + scale * b[0];
    out[1] = a[1] + scale * b[1];
    out[2] = a[2] + scale * b[2];
}
inline void VectorSet(vec3_t v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}
inline void VectorClear(vec3_t v) { v[0] = v[1] = v[2] = 0.0f; }
inline void VectorNegate(const vec3_t in, vec3_t out) {
    out[0] = -in[0];
    out[1] = -in[1];
    out[2] = -in[2];
}
inline void VectorInverse(vec3_t v) { VectorNegate(v, v); }
inline int VectorCompare(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
inline void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float VectorLengthSquared(const vec3_t v) { return DotProduct(v, v); }
inline float VectorLength(const vec3_t v) { return sqrtf(VectorLengthSquared(v)); }
inline float DistanceSquared(const vec3_t a, const vec3_t b) {
    vec3_t d;
    VectorSubtract(a, b, d);
    return VectorLengthSquared(d);
}
inline float Distance(const vec3_t a, const vec3_t b) { return sqrtf(DistanceSquared(a, b)); }

// Scales v to unit length and returns its old length; a vector no longer than
// 0.0001 is left as it is (so a zero vector stays zero).
float VectorNormalize(vec3_t v);
// The same into out; out is a copy of v when v is too short to normalise.
float VectorNormalize2(const vec3_t v, vec3_t out);

// --- Numbers --------------------------------------------------------------------------
float erandom(float mean);
signed char ClampChar(int i);
short ClampShort(int i);
float Y_rsqrt(float x);  // about 0.2% from 1/sqrt(x)
float Y_fabs(float f);
int Y_log2(int v);  // floor(log2 v); 0 for values below 2, negatives included
float Y_powf(float x, int n);

// --- Directions, colours and angles -----------------------------------------------
int DirToByte(const vec3_t dir);
void ByteToDir(int b, vec3_t dir);
unsigned ColorBytes3(float r, float g, float b);
unsigned ColorBytes4(float r, float g, float b, float a);
float NormalizeColor(const vec3_t in, vec3_t out);
void VectorAdvance(const vec3_t a, float t, const vec3_t b, vec3_t out);
// normal = unit((c - a) x (b - a)), plane[3] = a . normal; false for (nearly) collinear points.
int PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);
// Turns point about the unit axis dir, right-handed.
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void RotateAroundDirection(vec3_t axis[3], float yaw);
void vectoangles(const vec3_t v, vec3_t angles);
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal);
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
// Angles in degrees (pitch, yaw, roll); any output may be null.
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void PerpendicularVector(vec3_t dst, const vec3_t src);
float DotProductNormalize(const vec3_t a, const vec3_t b);
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]);

// --- Planes and bounds ---------------------------------------------------------------
inline int PlaneTypeForNormal(const vec3_t normal) {
    if (normal[0] == 1.0f)
        return PLANE_X;
    if (normal[1] == 1.0f)
        return PLANE_Y;
    if (normal[2] == 1.0f)
        return PLANE_Z;
    return PLANE_NON_AXIAL;
}

inline void SetPlaneSignbits(cplane_s *plane) {
    plane->signbits =
        static_cast<byte>((plane->normal[0] < 0.0f) | (plane->normal[1] < 0.0f) << 1 | (plane->normal[2] < 0.0f) << 2);
}

int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_s *plane);  // 1 front, 2 back, 3 both
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
void ClearBounds(vec3_t mins, vec3_t maxs);
float DistanceHorizontal(const vec3_t a, const vec3_t b);
float DistanceHorizontalSquared(const vec3_t a, const vec3_t b);

// --- Line segments ------------------------------------------------------------------
// 1 when the point found lies strictly between the ends.
int G_FindClosestPointOnLineSegment(const vec3_t start, const vec3_t end, const vec3_t from, vec3_t result);
float G_PointDistFromLineSegment(const vec3_t start, const vec3_t end, const vec3_t from);
