// The contract between the engine and the game module "vtspgameppc.so": the
// engine services handed to the module (gameimport_t), the entry points and
// entity array handed back (gameexport_t), the part of a game entity that the
// engine reads and writes, and the client game's call gate. The module
// includes this header too, so slot order and record layouts are the same on
// both sides. Each slot holds one pointer: on a 64-bit host the tables are
// larger than the target's 4-byte slots, but their order is the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/cm_trace.h"
#include "common/net_types.h"
#include "skeletal/K2_public.h"

constexpr int GAME_API_VERSION = 8;
constexpr const char *GAME_MODULE_NAME = "vtspgameppc.so";

// How a level was entered: passed to Init, ClientConnect and ClientBegin.
enum SavedGameJustLoaded_e : int { eNO = 0, eFULL = 1, eAUTO = 2 };

// How a skeletal model takes part in a trace; 0 leaves skeletal models out.
enum EK2_Collision : int { K2_TRACE_OFF = 0, K2_TRACE_ALL = 1, K2_TRACE_FIRST = 2 };

// Server flags of a game entity, read by the snapshot builder.
constexpr int SVF_NOCLIENT = 0x1;    // never sent
constexpr int SVF_BOT = 0x8;         // the client of this entity gets no snapshot messages
constexpr int SVF_BROADCAST = 0x20;  // always sent
constexpr int SVF_PORTAL = 0x40;     // what its second origin sees is sent too

// Entity flags (word 2 of the entity state) the snapshot builder consults.
constexpr int EF_PERMANENT = 0x80000;  // never sent: the client keeps the baseline
constexpr int EF_IN_ATST = 0x800000;   // the sight test skips its distance rules

constexpr int CONTENTS_BODY = 0x100;          // box clip models that carry a packed solid
constexpr int CONTENTS_NOSKELETAL = 0x40000;  // box hits are final, no triangle test
constexpr int SOLID_BMODEL = 0xFFFFFF;        // packed solid value of a brush model

struct cvar_s;
struct gentity_s;
struct CMiniHeap;
struct CRagDollParams;
struct CRagDollUpdateParams;
struct sharedIKMoveParams_t;
struct sharedSetBoneIKStateParams_t;
struct SSkinGoreData_s;

// The engine's view of a game entity; the module's record starts with these
// fields and continues with its own (gentitySize bytes in all).
struct gentity_s {
    entityState_s s;        // network state
    playerState_s *client;  // the player state of a client entity, else null
    int inuse;
    int linked;  // written by the engine: 1 while linked into the world
    int svFlags;
    int bmodel;         // written by SV_SetBrushModel: 1 for an inline brush model
    vec3_t mins, maxs;  // bounds relative to the origin
    int contents;
    vec3_t absmin, absmax;  // written by SV_LinkEntity
    vec3_t currentOrigin;
    vec3_t currentAngles;
    gentity_s *owner;    // passes through the traces of its owner and vice versa
    int skeletalHandle;  // the skeletal instance list handle
};
static_assert(offsetof(gentity_s, s) == 0);
static_assert(offsetof(gentity_s, client) ==
              (sizeof(entityState_s) + alignof(void *) - 1) / alignof(void *) * alignof(void *));
static_assert(offsetof(gentity_s, inuse) == offsetof(gentity_s, client) + sizeof(void *));
static_assert(offsetof(gentity_s, mins) == offsetof(gentity_s, inuse) + 16);
static_assert(offsetof(gentity_s, contents) == offsetof(gentity_s, mins) + 24);
static_assert(offsetof(gentity_s, currentOrigin) == offsetof(gentity_s, contents) + 28);
static_assert(offsetof(gentity_s, owner) % alignof(void *) == 0);

// The player-state words the engine reads beyond the field table: the float
// after the view angles (the yaw a skeletal hit test turns the body by) and
// the sight level of the snapshot's sight test.
constexpr int PS_BODY_YAW_OFFSET = 172;
constexpr int PS_SIGHT_LEVEL_OFFSET = 4796;
static_assert(offsetof(playerState_s, viewangles) + sizeof(vec3_t) == PS_BODY_YAW_OFFSET);
static_assert(PS_SIGHT_LEVEL_OFFSET + sizeof(int) <= sizeof(playerState_s));

// The engine's services, 131 slots in this order.
struct gameimport_t {
    void (*Printf)(const char *fmt, ...);                                                           // 0
    void (*WriteCam)(const char *text);                                                             // 1
    void (*FlushCamFile)();                                                                         // 2
    void (*Error)(int code, const char *fmt, ...);                                                  // 3
    int (*Milliseconds)();                                                                          // 4
    cvar_s *(*cvar)(const char *name, const char *value, int flags);                                // 5
    void (*cvar_set)(const char *name, const char *value);                                          // 6
    int (*Cvar_VariableIntegerValue)(const char *name);                                             // 7
    void (*Cvar_VariableStringBuffer)(const char *name, char *buffer, int size);                    // 8
    int (*argc)();                                                                                  // 9
    char *(*argv)(int n);                                                                           // 10
    int (*FS_FOpenFile)(const char *path, int *handle, int mode);                                   // 11
    int (*FS_Read)(void *buffer, int len, int handle);                                              // 12
    int (*FS_Write)(const void *buffer, int len, int handle);                                       // 13
    void (*FS_FCloseFile)(int handle);                                                              // 14
    int (*FS_ReadFile)(const char *path, void **buffer);                                            // 15
    void (*FS_FreeFile)(void *buffer);                                                              // 16
    int (*FS_GetFileList)(const char *dir, const char *ext, char *list, int size);                  // 17
    int (*AppendToSaveGame)(unsigned chunkId, const void *data, int length);                        // 18
    int (*ReadFromSaveGame)(unsigned chunkId, void *buffer, int length, void **allocated);          // 19
    int (*ReadFromSaveGameOptional)(unsigned chunkId, void *buffer, int length, void **allocated);  // 20
    void (*SendConsoleCommand)(const char *text);                                                   // 21
    void (*DropClient)(int clientNum, const char *reason);                                          // 22
    void (*SendServerCommand)(int clientNum, const char *fmt, ...);                                 // 23
    void (*SetConfigstring)(int index, const char *value);                                          // 24
    void (*GetConfigstring)(int index, char *buffer, int size);                                     // 25
    void (*GetUserinfo)(int index, char *buffer, int size);                                         // 26
    void (*SetUserinfo)(int index, const char *value);                                              // 27
    void (*GetServerinfo)(char *buffer, int size);                                                  // 28
    void (*SetBrushModel)(gentity_s *ent, const char *name);                                        // 29
    void (*trace)(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                  int passEntityNum, int contentmask, EK2_Collision skeletalMode,
                  int useLod);                                                                   // 30
    int (*pointcontents)(const float *point, int passEntityNum);                                 // 31
    int (*totalMapContents)();                                                                   // 32
    int (*inPVS)(const float *p1, const float *p2);                                              // 33
    int (*inPVSIgnorePortals)(const float *p1, const float *p2);                                 // 34
    void (*AdjustAreaPortalState)(gentity_s *ent, int open);                                     // 35
    int (*AreasConnected)(int area1, int area2);                                                 // 36
    void (*linkentity)(gentity_s *ent);                                                          // 37
    void (*unlinkentity)(gentity_s *ent);                                                        // 38
    int (*EntitiesInBox)(const float *mins, const float *maxs, gentity_s **list, int maxcount);  // 39
    int (*EntityContact)(const float *mins, const float *maxs, const gentity_s *ent);            // 40
    int *VoiceVolume;                                                                            // 41
    void *(*Malloc)(int size, unsigned tag, int zeroFill);                                       // 42
    int (*Free)(void *block);                                                                    // 43
    int (*bIsFromZone)(const void *block, unsigned tag);                                         // 44
    // 45-117: the skeletal forwarders and 121-130 the renderer and world-effect
    // ones, each reaching the slot of the renderer's export table named beside
    // it, so the module always reaches the renderer that is loaded now.
    int (*K2API_PrecacheKrael2Model)(const char *fileName);  // 45: re 114
    int (*K2API_InitKrael2Model)(CKrael2Info_v &list, const char *fileName, int modelIndex, int customSkin,
                                 int customShader, int modelFlags, int lodBias);  // 46: re 106
    int (*K2API_SetSkin)(CKrael2Info *model, int customSkin, int renderSkin);     // 47: re 140
    int (*K2API_SetBoneAnim)(CKrael2Info *model, const char *boneName, int startFrame, int endFrame, int flags,
                             float animSpeed, int currentTime, float setFrame, int blendTime);  // 48: re 126
    int (*K2API_SetBoneAngles)(CKrael2Info *model, const char *boneName, const float *angles, int flags,
                               Eorientations up, Eorientations left, Eorientations forward, int *modelList,
                               int blendTime, int currentTime);  // 49: re 128
    int (*K2API_SetBoneAnglesIndex)(CKrael2Info *model, int boneIndex, const float *angles, int flags, Eorientations up,
                                    Eorientations left, Eorientations forward, int *modelList, int blendTime,
                                    int currentTime);  // 50: re 129
    int (*K2API_SetBoneAnglesMatrix)(CKrael2Info *model, const char *boneName, const mdxaBone_t &matrix, int flags,
                                     int *modelList, int blendTime, int currentTime);         // 51: re 130
    int (*K2API_CopyKrael2Instance)(CKrael2Info_v &from, CKrael2Info_v &to, int modelIndex);  // 52: re 82
    int (*K2API_SetBoneAnimIndex)(CKrael2Info *model, int boneIndex, int startFrame, int endFrame, int flags,
                                  float animSpeed, int currentTime, float setFrame, int blendTime);  // 53: re 127
    int (*K2API_SetLodBias)(CKrael2Info *model, int lodBias);                                        // 54: re 135
    int (*K2API_SetShader)(CKrael2Info *model, int shaderHandle);                                    // 55: re 139
    int (*K2API_RemoveKrael2Model)(CKrael2Info_v &list, int modelIndex);                             // 56: re 122
    int (*K2API_SetSurfaceOnOff)(CKrael2Info *model, const char *surfaceName, int flags);            // 57: re 141
    int (*K2API_SetRootSurface)(CKrael2Info_v &list, int modelIndex, const char *surfaceName);       // 58: re 138
    int (*K2API_RemoveSurface)(CKrael2Info *model, int overrideIndex);                               // 59: re 123
    int (*K2API_AddSurface)(CKrael2Info *model, int surfaceNumber, int polyNumber, float weightI, float weightJ,
                            int lod);  // 60: re 76
    int (*K2API_GetBoneAnim)(CKrael2Info *model, const char *boneName, int currentTime, float *currentFrame,
                             int *startFrame, int *endFrame, int *flags, float *animSpeed,
                             int *modelList);  // 61: re 91
    int (*K2API_GetBoneAnimIndex)(CKrael2Info *model, int boneIndex, int currentTime, float *currentFrame,
                                  int *startFrame, int *endFrame, int *flags, float *animSpeed,
                                  int *modelList);                                                        // 62: re 92
    int (*K2API_GetAnimRange)(CKrael2Info *model, const char *boneName, int *startFrame, int *endFrame);  // 63: re 89
    int (*K2API_GetAnimRangeIndex)(CKrael2Info *model, int boneIndex, int *startFrame, int *endFrame);    // 64: re 90
    int (*K2API_PauseBoneAnim)(CKrael2Info *model, const char *boneName, int currentTime);                // 65: re 112
    int (*K2API_PauseBoneAnimIndex)(CKrael2Info *model, int boneIndex, int currentTime);                  // 66: re 113
    int (*K2API_IsPaused)(CKrael2Info *model, const char *boneName);                                      // 67: re 107
    int (*K2API_StopBoneAnim)(CKrael2Info *model, const char *boneName);                                  // 68: re 143
    int (*K2API_StopBoneAngles)(CKrael2Info *model, const char *boneName);                                // 69: re 145
    int (*K2API_RemoveBone)(CKrael2Info *model, const char *boneName);                                    // 70: re 121
    int (*K2API_RemoveBolt)(CKrael2Info *model, int boltIndex);                                           // 71: re 120
    int (*K2API_AddBolt)(CKrael2Info *model, const char *boneOrSurfaceName);                              // 72: re 74
    int (*K2API_AddBoltSurfNum)(CKrael2Info *model, int surfaceIndex);                                    // 73: re 75
    int (*K2API_AttachK2Model)(CKrael2Info *model, CKrael2Info *target, int boltIndex,
                               int targetModelNumber);  // 74: re 79
    int (*K2API_DetachK2Model)(CKrael2Info *model);     // 75: re 84
    int (*K2API_AttachEnt)(int *attachment, CKrael2Info *model, int boltIndex, int entityNumber,
                           int modelNumber);   // 76: re 78
    void (*K2API_DetachEnt)(int *attachment);  // 77: re 83
    int (*K2API_GetBoltMatrix)(CKrael2Info_v &list, int modelIndex, int boltIndex, mdxaBone_t *out, const float *angles,
                               const float *position, int frameNumber, int *modelList,
                               const float *scale);                   // 78: re 94
    void (*K2API_ListSurfaces)(CKrael2Info *model);                   // 79: re 109
    void (*K2API_ListBones)(CKrael2Info *model, int frame);           // 80: re 108
    int (*K2API_HaveWeKrael2Models)(CKrael2Info_v &list);             // 81: re 104
    int (*K2API_SetKrael2ModelFlags)(CKrael2Info *model, int flags);  // 82: re 133
    int (*K2API_GetKrael2ModelFlags)(CKrael2Info *model);             // 83: re 95
    int (*K2API_GetAnimFileName)(CKrael2Info *model, char **name);    // 84: re 85
    void (*K2API_CollisionDetect)(CCollisionRecord *records, CKrael2Info_v &list, const float *angles,
                                  const float *position, int frameNumber, int entityNumber, const float *rayStart,
                                  const float *rayEnd, const float *scale, CMiniHeap *workSpace, EK2_Collision mode,
                                  int useLod, float radius);                                         // 85: re 80
    void (*K2API_GiveMeVectorFromMatrix)(mdxaBone_t &matrix, Eorientations which, float (&out)[3]);  // 86: re 103
    void (*K2API_CleanKrael2Models)(CKrael2Info_v &list);                                            // 87: re 81
    IKrael2InfoArray &(*TheKrael2InfoArray)();                                                       // 88: re 73
    int (*K2API_GetParentSurface)(CKrael2Info *model, int surfaceIndex);                             // 89: re 97
    int (*K2API_GetSurfaceIndex)(CKrael2Info *model, const char *surfaceName);                       // 90: re 99
    const char *(*K2API_GetSurfaceName)(CKrael2Info *model, int surfaceIndex);                       // 91: re 100
    const char *(*K2API_GetKRAName)(CKrael2Info *model);                                             // 92: re 96
    int (*K2API_SetNewOrigin)(CKrael2Info *model, int boltIndex);                                    // 93: re 136
    int (*K2API_GetBoneIndex)(CKrael2Info *model, const char *boneName, int addIfMissing);           // 94: re 93
    int (*K2API_StopBoneAnglesIndex)(CKrael2Info *model, int boneIndex);                             // 95: re 146
    int (*K2API_StopBoneAnimIndex)(CKrael2Info *model, int boneIndex);                               // 96: re 144
    int (*K2API_SetBoneAnglesMatrixIndex)(CKrael2Info *model, int boneIndex, const mdxaBone_t &matrix, int flags,
                                          int *modelList, int blendTime, int currentTime);             // 97: re 131
    int (*K2API_SetAnimIndex)(CKrael2Info *model, int animIndexOffset);                                // 98: re 125
    int (*K2API_GetAnimIndex)(CKrael2Info *model);                                                     // 99: re 88
    void (*K2API_SaveKrael2Models)(CKrael2Info_v &list);                                               // 100: re 124
    void (*K2API_LoadKrael2Models)(CKrael2Info_v &list, char *buffer);                                 // 101: re 110
    void (*K2API_LoadSaveCodeDestructKrael2Info)(CKrael2Info_v &list);                                 // 102: re 111
    const char *(*K2API_GetAnimFileNameIndex)(int modelHandle);                                        // 103: re 86
    const char *(*K2API_GetAnimFileInternalNameIndex)(int modelHandle);                                // 104: re 87
    int (*K2API_GetSurfaceRenderStatus)(CKrael2Info *model, const char *surfaceName);                  // 105: re 101
    void (*K2API_SetRagDoll)(CKrael2Info_v &list, CRagDollParams *params);                             // 106: re 137
    void (*K2API_AnimateK2Models)(CKrael2Info_v &list, int time, CRagDollUpdateParams *params);        // 107: re 77
    int (*K2API_RagPCJConstraint)(CKrael2Info_v &list, const char *boneName, float *min, float *max);  // 108: re 118
    int (*K2API_RagPCJGradientSpeed)(CKrael2Info_v &list, const char *boneName, float speed);          // 109: re 119
    int (*K2API_RagEffectorGoal)(CKrael2Info_v &list, const char *boneName, float *position);          // 110: re 115
    int (*K2API_GetRagBonePos)(CKrael2Info_v &list, const char *boneName, float *pos, float *angles, float *position,
                               float *scale);                                                  // 111: re 98
    int (*K2API_RagEffectorKick)(CKrael2Info_v &list, const char *boneName, float *velocity);  // 112: re 116
    int (*K2API_RagForceSolve)(CKrael2Info_v &list, int force);                                // 113: re 117
    int (*K2API_SetBoneIKState)(CKrael2Info_v &list, int time, const char *boneName, int ikState,
                                sharedSetBoneIKStateParams_t *params);                 // 114: re 132
    int (*K2API_IKMove)(CKrael2Info_v &list, int time, sharedIKMoveParams_t *params);  // 115: re 105
    void (*K2API_AddSkinGore)(CKrael2Info_v &list, SSkinGoreData_s &gore);             // 116: re 147
    void (*K2API_ClearSkinGore)(CKrael2Info_v &list);                                  // 117: re 148
    void (*unused118)();                                                               // 118
    void (*unused119)();                                                               // 119
    void (*SetActiveSubBSP)(int firstModelNumber);                                     // 120
    int (*RegisterSkin)(const char *name);                                             // 121: re 3
    int (*GetAnimationCFG)(const char *fileName, char *dest, int destSize);            // 122: re 4
    int (*GetWindVector)(float *windVector, float *atPoint);                           // 123: re 64
    int (*GetWindGusting)(float *atPoint);                                             // 124: re 65
    int (*IsOutside)(float *pos);                                                      // 125: re 66
    float (*IsOutsideCausingPain)(float *pos);                                         // 126: re 67
    float (*GetChanceOfSaberFizz)();                                                   // 127: re 68
    int (*IsShaking)(float *pos);                                                      // 128: re 69
    void (*AddWeatherZone)(float *mins, float *maxs);                                  // 129: re 70
    int (*SetTempGlobalFogColor)(float *color);                                        // 130: re 71
};
static_assert(sizeof(gameimport_t) == 131 * sizeof(void *));
static_assert(offsetof(gameimport_t, VoiceVolume) == 41 * sizeof(void *));
static_assert(offsetof(gameimport_t, K2API_PrecacheKrael2Model) == 45 * sizeof(void *));
static_assert(offsetof(gameimport_t, K2API_ClearSkinGore) == 117 * sizeof(void *));
static_assert(offsetof(gameimport_t, RegisterSkin) == 121 * sizeof(void *));
static_assert(offsetof(gameimport_t, SetActiveSubBSP) == 120 * sizeof(void *));

// The module's entry points and entity array.
struct gameexport_t {
    int apiversion;
    void (*Init)(const char *mapname, const char *spawntarget, int checkSum, const char *entstring, int levelTime,
                 int frameTime, int realTime, SavedGameJustLoaded_e justLoaded, int loadTransition);
    void (*Shutdown)(int restart);
    void (*WriteLevel)(int autosave);
    void (*ReadLevel)(int autosave, int loadTransition);
    int (*GameAllowedToSaveHere)(int flag);
    const char *(*ClientConnect)(int clientNum, int firstTime, SavedGameJustLoaded_e justLoaded);
    void (*ClientBegin)(int clientNum, usercmd_s *cmd, SavedGameJustLoaded_e justLoaded);
    void (*ClientUserinfoChanged)(int clientNum);
    void (*ClientDisconnect)(int clientNum);
    void (*ClientCommand)(int clientNum);
    void (*ClientThink)(int clientNum, usercmd_s *cmd);
    void (*RunFrame)(int levelTime);
    void (*spare1)();
    int (*ConsoleCommand)();
    void (*spare2)();
    gentity_s *gentities;
    int gentitySize;
    int num_entities;
};
static_assert(offsetof(gameexport_t, Init) == sizeof(void *));
static_assert(offsetof(gameexport_t, RunFrame) == 12 * sizeof(void *));
static_assert(offsetof(gameexport_t, gentities) == 16 * sizeof(void *));

// The module's exports, looked up by these names.
typedef gameexport_t *(*GetGameAPI_t)(gameimport_t *import);

// The client game's call gate. Calls carry pointer-sized integers so that
// pointers pass intact; a float travels in the low 32 bits. Both directions
// always pass ten arguments after the call number.
typedef intptr_t (*vmMain_t)(intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                             intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);
typedef intptr_t (*vmSyscall_t)(intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9);
typedef void (*dllEntry_t)(vmSyscall_t syscall);

// Client-game entries the server's snapshot builder calls.
constexpr int CG_GET_VIEW_ORIGIN = 5;  // writes the view origin into the vector given; non-zero when it did
constexpr int CG_GET_VIEW_ANGLES = 6;  // the same for the view angles
