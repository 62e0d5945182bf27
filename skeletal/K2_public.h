// The skeletal system's public records: the instance registry's interface and
// handle, a model instance with its surface overrides, bone overrides and
// bolts, and the 3 x 4 matrix. The game module, the client game and the menus
// are built apart from the renderer and share these layouts, so each record
// keeps its stated size on every word size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A 3 x 4 matrix, row by row: the first three columns rotate (and scale), the
// fourth translates. Products treat the missing fourth row as (0, 0, 0, 1).
struct mdxaBone_t {
    float matrix[3][4];
};
static_assert(sizeof(mdxaBone_t) == 48);

// Axis selectors: which column of a matrix (the fourth is the origin).
enum Eorientations : int {
    ORIGIN = 0,
    POSITIVE_X = 1,
    POSITIVE_Z = 2,
    POSITIVE_Y = 3,
    NEGATIVE_X = 4,
    NEGATIVE_Z = 5,
    NEGATIVE_Y = 6,
};

// One surface override of an instance (24 bytes, stored as bytes in save
// games and the registry image).
struct surfaceInfo_t {
    int overrideFlags;
    int surfaceNumber;  // hierarchy index; 10000 a generated surface; -1 removed
    float weightJ;      // barycentric weights of a generated surface
    float weightI;
    int polyAndSurface;  // triangle << 16 | surface
    int lodLevel;
};
static_assert(sizeof(surfaceInfo_t) == 24);

// One bolt (16 bytes, stored as bytes): a bone or a surface to attach to.
struct boltInfo_t {
    int boneIndex;     // -1 for a surface bolt
    int surfaceIndex;  // -1 for a bone bolt; both -1: a free entry
    int surfaceKind;   // K2_BOLT_SURFACE_NUMBER for a bolt added by surface number
    int useCount;      // adds not yet matched by a remove
};
static_assert(sizeof(boltInfo_t) == 16);
constexpr int K2_BOLT_SURFACE_NUMBER = 0x200;

// Bone override flags; the values cross the game module's interface.
constexpr unsigned BONEFLAG_ANGLES_LOCAL = 0x1;     // bone = parent x override
constexpr unsigned BONEFLAG_ANGLES_AFTER = 0x2;     // bone x override after everything else
constexpr unsigned BONEFLAG_ANGLES_ABSOLUTE = 0x4;  // override is the orientation in model space
constexpr unsigned BONEFLAG_ANGLES_MASK = 0x7;
constexpr unsigned BONEFLAG_ANIM = 0x8;
constexpr unsigned BONEFLAG_ANIM_LOOP = 0x10;
constexpr unsigned BONEFLAG_ANIM_HOLD = 0x40;  // with BONEFLAG_ANIM: hold the last frame
constexpr unsigned BONEFLAG_ANIM_BLEND = 0x80;
constexpr unsigned BONEFLAG_ANIM_NOLERP = 0x1000;
constexpr unsigned BONEFLAG_RAGDOLL = 0x2000;
constexpr unsigned BONEFLAG_IK = 0x4000;
constexpr unsigned BONEFLAG_ANIM_BITS = 0x10d8;  // what every animation setter and stop clears
constexpr unsigned BONEFLAG_ANIMATES = BONEFLAG_ANIM | BONEFLAG_ANIM_LOOP;

// One bone override (740 bytes, stored as bytes in save games and the
// registry image). The ragdoll's state fills the tail; what it keeps of the
// skeleton's base poses it keeps as 32-bit words, not pointers, so that the
// record's size holds on every word size.
struct boneInfo_t {
    int boneIndex;  // skeleton bone; -1 a free entry
    mdxaBone_t overrideMatrix;
    unsigned flags;
    int startFrame;
    int endFrame;
    int startTime;
    int pauseTime;    // 0 while running
    float animSpeed;  // frames per 50 ms; negative plays backwards
    float blendFrame;
    int blendNextFrame;
    int blendTime;
    int blendStart;
    int angleBlendTime;
    int angleBlendStart;
    mdxaBone_t renderMatrix;  // the override during a render build
    int ragJoinTime;
    int ragReserved0;
    float ragLastPosition[3];
    float ragKick[3];
    float ragLastAngles[3];
    float ragMinAngles[3];
    float ragMaxAngles[3];
    float ragAngles[3];
    float ragAngleOffset[3];
    float ragPositionOffset[3];
    float ragRadius;
    float ragWeight;
    int ragIndex;
    float ragRootShift[3];
    int ragStartTime;
    int ragReserved2;
    int ragStirTime;
    int ragRestTime;
    int ragFlags;
    int ragReserved3;
    mdxaBone_t ragStartMatrix;
    mdxaBone_t ragReserved7[2];
    float ragStartPosition[3];
    float ragReserved8[3];
    float ragShotDir[3];
    int32_t ragBasePose;
    int32_t ragBasePoseInv;
    int32_t ragReserved4[3];
    mdxaBone_t ragStartOverride;
    mdxaBone_t ragReserved5;
    float ragStartOrigin[3];
    float ragReserved6Float;
    int ragReserved6Int;
    float ikGoal[3];
    float ikSpeed;
    float ragVelocity[3];
    float ragFall;
    int ragSolidCount;
    uint8_t ragSettled;
    uint8_t ragBroken;
    uint8_t ragPad0[2];
    int ragParentIndex;
    float ragTwist;
    float ragGradientSpeed;
    float ragGoal[3];
    uint8_t ragHasGoal;
    uint8_t ragPad1[3];
    mdxaBone_t ragAnimMatrix;
    int ragAnimMatrixFrame;
    int ragAirTime;
};
static_assert(sizeof(boneInfo_t) == 740);

// A gore request of the game module (a binary interface: the offsets hold on
// every word size). Directions and points are in world space on entry;
// markAxis is turned into the model's space in place.
struct SSkinGoreData_s {
    float modelAngles[3];
    float modelPosition[3];
    int time;  // of the skeleton that takes the mark
    int entityNumber;
    float shotDirection[3];  // shorter than 0.1: no mark
    float hitPoint[3];
    float modelScale[3];
    float markWidth;
    float markHeight;
    float markRotation;
    float markAxis[3];  // the mark's second axis when deriveAxis is 0
    float depthMin;     // depths along the shot, from the hit point, that the mark covers
    float depthMax;
    uint8_t deriveAxis;
    uint8_t frontFaces;  // triangles facing along the shot take the mark
    uint8_t backFaces;   // and those facing against it
    uint8_t fadeColour;  // the fade darkens the colour as well as the alpha
    int growTime;        // ms to full size; -1 none
    float growStartScale;
    int lifetime;    // ms; 0 never deleted by time
    int firstModel;  // 0 or below: from the first model
    int fadeTime;    // ms before deletion over which the mark fades
    int markShader;  // 0 the default gore shader
};
static_assert(sizeof(SSkinGoreData_s) == 128);
static_assert(offsetof(SSkinGoreData_s, deriveAxis) == 100);
static_assert(offsetof(SSkinGoreData_s, growTime) == 104);
static_assert(offsetof(SSkinGoreData_s, markShader) == 124);

// Instance flags.
constexpr int K2_MODEL_NO_TRACE = 0x1;  // out of traces and gore
constexpr int K2_MODEL_HIDDEN = 0x2;
constexpr int K2_MODEL_HIDDEN2 = 0x4;
constexpr int K2_MODEL_NEW_ORIGIN = 0x8;  // kept by SetKrael2ModelFlags, hidden by GetKrael2ModelFlags
constexpr int K2_MODEL_RAGDOLL = 0x10;
constexpr int K2_MODEL_FORCE_SOLVE = 0x1000;

class CBoneCache;
struct model_s;
struct mdxaHeader_t;

// The three arrays of an instance: three pointers each on the target.
struct CKrael2InfoArrays {
    std::vector<surfaceInfo_t> surfaceOverrides;
    std::vector<boltInfo_t> bolts;
    std::vector<boneInfo_t> boneOverrides;
};

// The fixed fields of an instance, stored as their 120-byte image.
struct CKrael2InfoFields {
    int slotIndex = -1;  // position in its list; -1 an empty position
    int animIndexOffset = 0;
    int customShader = 0;
    int customSkin = 0;
    int modelBoltLink = 0;  // model << 10 | bolt; -1 not attached
    int rootSurface = 0;
    int lodBias = 0;
    int newOriginBolt = -1;
    int goreSetTag = 0;
    int modelHandle = 0;
    char fileName[64] = {};
    int reservedWord = 0;
    int skeletonFrameStamp = -1;
    int meshFrameStamp = -1;
    int flags = 0;
};
static_assert(sizeof(CKrael2InfoFields) == 120);

// One skeletal model instance: 192 bytes on the target, the arrays first.
struct CKrael2Info : CKrael2InfoArrays, CKrael2InfoFields {
    void *transformedVerts = nullptr;
    CBoneCache *boneCache = nullptr;  // owned; released before the instance goes
    int skin = 0;
    bool valid = false;  // the model pointers below are set and current
    model_s *meshModel = nullptr;
    int meshDataSize = 0;
    model_s *animModel = nullptr;
    int animDataSize = 0;
    mdxaHeader_t *animHeader = nullptr;
};
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(CKrael2InfoArrays) == 36);
static_assert(sizeof(CKrael2Info) == 192);
#endif

// The instance registry. Its virtual order is a binary interface; it has no
// virtual destructor, since nobody outside deletes it.
class IKrael2InfoArray {
public:
    virtual int New() = 0;
    virtual void Delete(int handle) = 0;
    virtual bool IsValid(int handle) const = 0;
    virtual std::vector<CKrael2Info> &Get(int handle) = 0;
    virtual const std::vector<CKrael2Info> &Get(int handle) const = 0;

protected:
    ~IKrael2InfoArray() = default;
};

// The registry as each side reaches it: in the engine the client's copy of
// the renderer's export slot 73.
IKrael2InfoArray &_TheKrael2InfoArray();

// An owner's list of instances, held only as its handle: 0 none, else the
// registry slot (low 9 bits) and its generation.
class CKrael2Info_v {
public:
    int handle = 0;

    bool IsValid() const { return _TheKrael2InfoArray().IsValid(handle); }
    int size() const { return IsValid() ? static_cast<int>(_TheKrael2InfoArray().Get(handle).size()) : 0; }
    // Unchecked: callers check i against size() first.
    CKrael2Info &operator[](int i) { return _TheKrael2InfoArray().Get(handle)[i]; }
    void push_back(const CKrael2Info &model) {
        if (!handle)
            handle = _TheKrael2InfoArray().New();
        _TheKrael2InfoArray().Get(handle).push_back(model);
    }
};
static_assert(sizeof(CKrael2Info_v) == 4);
