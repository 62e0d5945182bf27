// The result of a box sweep, shared by the collision model, the server, the
// renderer's ragdoll and the game module; its layout is fixed because the game
// module reads it, so the offsets are checked below.
#pragma once

#include "common/y_math.h"

// One ray hit on a skeletal model, filled by the skeletal system's collision
// test; the collision model only empties the records of a trace.
struct CCollisionRecord {
    float distance;    // 100000 in an empty record
    int entityNumber;  // -1 marks a free record
    int modelIndex;
    int triangleIndex;
    int surfaceIndex;
    vec3_t position;
    vec3_t normal;
    int flags;
    int reserved1;
    int reserved2;
    float hitWeight0;
    float hitWeight1;
};
static_assert(sizeof(CCollisionRecord) == 64);
static_assert(offsetof(CCollisionRecord, normal) == 32);

constexpr int MAX_COLLISION_RECORDS = 16;
constexpr float COLLISION_EMPTY_DISTANCE = 100000.0f;

struct trace_t {
    int allsolid;    // the whole move lay inside solid
    int startsolid;  // the start lay inside solid
    float fraction;  // part of the move completed, 1 when nothing was hit
    vec3_t endpos;
    cplane_s plane;  // the plane that was hit
    int surfaceFlags;
    int contents;
    int entityNum;  // set by the server: 1022 the world, 1023 nothing
    CCollisionRecord collisionRecords[MAX_COLLISION_RECORDS];
};
static_assert(offsetof(trace_t, fraction) == 8);
static_assert(offsetof(trace_t, endpos) == 12);
static_assert(offsetof(trace_t, plane) == 24);
static_assert(offsetof(trace_t, surfaceFlags) == 44);
static_assert(offsetof(trace_t, entityNum) == 52);
static_assert(offsetof(trace_t, collisionRecords) == 56);
static_assert(sizeof(trace_t) == 56 + 16 * 64);
