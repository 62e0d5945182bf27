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

constexpr int GAME_API_VERSION = 8;
constexpr const char *GAME_MODULE_NAME = "vtspgameppc.so";

// How a level was entered: passed to Init, ClientConnect and ClientBegin.
enum SavedGameJustLoaded_e : int { eNO = 0, eFULL = 1, eAUTO = 2 };

// How a skeletal model takes part in a trace; 0 leaves skeletal models out.
enum EK2_Collision : int { K2_NOCOLLIDE = 0, K2_COLLIDE = 1, K2_RETURNONHIT = 2 };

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
    // 45-117: the skeletal forwarders, each reaching one slot of the
    // renderer's export table; filled once the renderer offers that table.
    void (*skeletal[73])();
    void (*unused118)();                            // 118
    void (*unused119)();                            // 119
    void (*SetActiveSubBSP)(int firstModelNumber);  // 120
    // 121-130: the renderer and world-effect forwarders, as the skeletal ones.
    void (*renderer[10])();
};
static_assert(sizeof(gameimport_t) == 131 * sizeof(void *));
static_assert(offsetof(gameimport_t, VoiceVolume) == 41 * sizeof(void *));
static_assert(offsetof(gameimport_t, skeletal) == 45 * sizeof(void *));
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
