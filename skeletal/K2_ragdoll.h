// The ragdoll's records that cross to the game module: the start parameters,
// the update record whose operations the game implements, the effector
// collision report, the inverse-kinematics parameters, and the per-bone
// ragdoll kind bits. The module is built apart from the renderer, so every
// record keeps its stated size on the target's word size.
#pragma once

#include <cstddef>
#include <cstdint>

struct trace_t;

// Per-bone ragdoll kind (`ragFlags` of a bone override).
constexpr int RAGFLAG_JOINT = 0x1;        // the solver turns its angles
constexpr int RAGFLAG_JOINT_AFTER = 0x2;  // with 0x1: bone = bone x joint matrix
constexpr int RAGFLAG_JOINT_LOCAL = 0x4;  // with 0x1: bone = parent x joint matrix; carries the pelvis shift only
constexpr int RAGFLAG_PELVIS = 0x8;       // aimed at the model origin
constexpr int RAGFLAG_EFFECTOR = 0x100;   // its position drives the solver
constexpr int RAGFLAG_UNSEEN = 0x1000;    // not drawn by the last render build
constexpr int RAGFLAG_LIVE = 0x2000;
constexpr int RAGFLAG_PUSHED = 0x4000;  // takes the update record's velocity
constexpr int RAGFLAG_IK = 0x8000;
constexpr int RAGFLAG_TIGHT = 0x10000;  // limits at 1.0 times, always enforced

// Instance flags of the ragdoll phases (`flags` of the instance).
constexpr int K2_RAG_PHASE0 = 0x100;
constexpr int K2_RAG_PHASE1 = 0x200;
constexpr int K2_RAG_PHASE2 = 0x400;
constexpr int K2_RAG_PHASE2_OPTION = 0x800;

// What the caller of the ragdoll start fills in (96 bytes).
struct CRagDollParams {
    float angles[3];  // pitch, yaw, roll in degrees
    float position[3];
    float scale[3];  // all zero: 1
    float rootAngleOffset[3];
    float rootPositionOffset[3];
    int32_t unused[2];
    int32_t entityNumber;  // the traces ignore it
    int32_t userWord;      // handed on in the update record
    int32_t startFrame;    // the settle animation's frames
    int32_t endFrame;
    int32_t phaseOption;  // phase 2: nonzero 0x800, else 0x400
    uint8_t started;      // 1 when this call started the ragdoll
    uint8_t pad[3];
    int32_t phase;  // 0 to 5
};
static_assert(sizeof(CRagDollParams) == 96);
static_assert(offsetof(CRagDollParams, entityNumber) == 68);
static_assert(offsetof(CRagDollParams, started) == 88);
static_assert(offsetof(CRagDollParams, phase) == 92);

// Passed to the update record's EffectorCollision.
struct SRagDollEffectorCollision {
    float effectorPosition[3];
    const trace_t *trace;
    uint8_t useTracePlane;  // 0 here
};

// The update record: the game module derives it and implements the
// operations, in this order; nobody deletes it through this class.
struct CRagDollUpdateParams {
    float angles[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    float scale[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    int32_t entityNumber = 0;
    int32_t settleFrame = 0;
    int32_t userWord = 0;

    virtual void EffectorCollision(const SRagDollEffectorCollision &data) = 0;
    virtual void RagDollBegin() = 0;
    virtual void RagDollSettled() = 0;
    virtual void Collision() = 0;

protected:
    ~CRagDollUpdateParams() = default;
};
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(CRagDollUpdateParams) == 64);
static_assert(sizeof(SRagDollEffectorCollision) == 20);
#endif

// Inverse kinematics of one bone or of the fixed set (80 bytes).
struct sharedSetBoneIKStateParams_t {
    float pcjMins[3];
    float pcjMaxs[3];
    float origin[3];
    float angles[3];
    float scale[3];
    float radius;
    int32_t blendTime;
    int32_t pcjFlags;  // 0: 0x8103
    int32_t startFrame;
    int32_t endFrame;
};
static_assert(sizeof(sharedSetBoneIKStateParams_t) == 80);

// A move of the inverse-kinematics bones towards a goal (540 bytes).
struct sharedIKMoveParams_t {
    uint8_t unused[512];
    float desiredOrigin[3];
    float origin[3];
    float movementSpeed;
};
static_assert(sizeof(sharedIKMoveParams_t) == 540);
static_assert(offsetof(sharedIKMoveParams_t, desiredOrigin) == 512);
