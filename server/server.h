// What the rest of the engine calls and reads in the server: its start-up,
// frame and packet entry, shutdown, the game module's console commands, and
// the records that others read in place (the client's entity baselines, the
// snapshot entity ring, the client record the menus follow).
#pragma once

#include "common/net_types.h"
#include "server/g_public.h"

constexpr int MAX_CONFIGSTRINGS = 1300;
constexpr int CS_SERVERINFO = 0;
constexpr int CS_SYSTEMINFO = 1;
constexpr int MAX_GAMESTATE_CHARS = 16000;
constexpr int MAX_RELIABLE_COMMANDS = 64;  // a power of two: number n lives in slot n & 63
constexpr int MAX_NAME_LENGTH = 32;
constexpr int PACKET_BACKUP = 16;  // snapshot frames per client, slot = sequence & 15
constexpr int PACKET_MASK = PACKET_BACKUP - 1;
constexpr int MAX_PACKET_USERCMDS = 32;
constexpr int MAX_SNAPSHOT_ENTITIES = 512;  // the snapshot entity ring
constexpr int MAX_ENT_CLUSTERS = 16;
constexpr int MAX_MAP_AREA_BYTES_SV = 32;
constexpr int PROTOCOL_VERSION = 40;

// The client's image of the configstrings: offsets into one text buffer.
struct gameState_t {
    int stringOffsets[MAX_CONFIGSTRINGS];
    char stringData[MAX_GAMESTATE_CHARS];
    int dataCount;
};

// Server message operation bytes.
enum svc_ops_e {
    svc_bad,
    svc_nop,
    svc_gamestate,
    svc_configstring,
    svc_baseline,
    svc_serverCommand,
    svc_download,
    svc_snapshot,
};
extern const char *const svc_strings[256];

// Client message operation bytes.
enum clc_ops_e { clc_bad, clc_nop, clc_move, clc_clientCommand };

struct worldSector_s;

// Per-entity server data.
struct svEntity_s {
    worldSector_s *worldSector;
    svEntity_s *nextEntityInWorldSector;
    svEntity_s *prevEntityInWorldSector;  // so that unlinking from a crowded node is one step
    entityState_s baseline;               // read in place by the client
    int numClusters;
    int clusternums[MAX_ENT_CLUSTERS];
    int lastCluster;  // set when the entity touches more clusters than are stored
    int areanum;
    int areanum2;
    int snapshotCounter;  // the level's counter when last added to a snapshot
};

enum serverState_t { SS_DEAD, SS_LOADING, SS_GAME };

// The level that is running; wiped at every map start.
struct server_t {
    serverState_t state;
    int serverId;
    int snapshotCounter;
    int time;
    int timeResidual;
    float timeFraction;
    char *configstrings[MAX_CONFIGSTRINGS];
    const char *entityParsePoint;
    int mLocalSubBSPIndex;  // -1 while the world is the active map
    int mLocalSubBSPModelOffset;
    const char *mLocalSubBSPEntityParsePoint;
    svEntity_s svEntities[MAX_GENTITIES];
};

enum clientState_t { CS_FREE, CS_ZOMBIE, CS_CONNECTED, CS_PRIMED, CS_ACTIVE };

// One snapshot frame: what one message to the client carried.
struct clientSnapshot_t {
    int areabytes;
    byte areabits[MAX_MAP_AREA_BYTES_SV];  // after building, a set bit is an area that cannot be seen
    playerState_s ps;
    int num_entities;
    int first_entity;  // running index into the snapshot entity ring
    int messageSent;   // level time
    int messageAcked;  // level time the acknowledgement arrived
    int messageSize;
};

struct client_s {
    clientState_t state;
    char userinfo[MAX_INFO_STRING];
    char *reliableCommands[MAX_RELIABLE_COMMANDS];
    int reliableSequence;
    int reliableAcknowledge;
    int gamestateMessageNum;  // -1 before the first game state
    usercmd_s lastUsercmd;
    int lastUsercmdNum;
    int lastClientCommand;
    gentity_s *gentity;
    char name[MAX_NAME_LENGTH];
    int deltaMessage;  // -1 none
    int lastPacketTime;
    int lastConnectTime;
    int droppedCommands;
    int timeoutCount;
    clientSnapshot_t frames[PACKET_BACKUP];
    netchan_t netchan;
};

// Outlives map changes: the client record and the snapshot entity ring.
struct serverStatic_t {
    int initialized;
    client_s *clients;
    int numSnapshotEntities;   // 512
    int nextSnapshotEntities;  // running index; slot = index % numSnapshotEntities
    entityState_s *snapshotEntities;
};

extern serverStatic_t svs;
extern server_t sv;
extern gameexport_t *ge;

extern cvar_s *sv_fps;
extern cvar_s *sv_timeout;
extern cvar_s *sv_zombietime;
extern cvar_s *sv_reconnectlimit;
extern cvar_s *sv_showloss;
extern cvar_s *sv_killserver;
extern cvar_s *sv_mapname;
extern cvar_s *sv_mapChecksum;
extern cvar_s *sv_serverid;
extern cvar_s *sv_testsave;
extern cvar_s *sv_compress_saved_games;

// --- Start-up, frame, packets and shutdown ---------------------------------------
void SV_Init();
void SV_Frame(int msec, float fraction);
void SV_PacketEvent(netadr_t from, msg_t *msg);
// Tells the client the server is going: the message (printed as it is, no
// line end added) and "disconnect", sent twice to a connected client.
void SV_FinalMessage(const char *message);
void SV_Shutdown(const char *finalmsg);

// The game module's console-command entry, for the command dispatcher.
int SV_GameCommand();

// What the renderer reaches through the client's import table: world traces
// and contents against the linked entities, and the skeletal transform space.
void SV_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
              int passEntityNum, int contentmask, EK2_Collision skeletalMode = K2_TRACE_OFF, int useLod = 0);
int SV_PointContents(const float *p, int passEntityNum);
struct CMiniHeap;
extern CMiniHeap *K2VertSpaceServer;

// --- Save games (the save-game code) -------------------------------------------------
extern SavedGameJustLoaded_e eSavedGameJustLoaded;
extern int qbLoadTransition;
void SG_Shutdown();
int SG_WipeSavegame(const char *name);
int SG_WriteSavegame(const char *name, int autosave);
void SG_TestSave();
int SG_GameAllowedToSaveHere(int flag);
int SG_Append(unsigned chunkId, const void *data, int length);
// The next chunk, which must carry this id; its data length is returned. Into
// a buffer the length is the buffer's size and the chunk must have it; with no
// buffer a length of 0 takes any length, and the data is handed out through
// allocated (a SAVEGAME block the caller frees) or checked and dropped. A
// buffer with a length of 0 or below is a drop error. The optional read leaves
// a chunk of another id in place and returns 0.
int SG_Read(unsigned chunkId, void *buffer, int length, void **allocated = nullptr);
int SG_ReadOptional(unsigned chunkId, void *buffer, int length, void **allocated);
// The menus' queries: a save's description, time and map (0 when the file
// cannot be read), its 512 x 512 x 4 picture (0 when it has none that
// decodes), and the description for the next manual save.
int SG_GetSaveGameComment(const char *name, char *comment, char *mapName);
int SG_GetSaveImage(const char *name, void *pixels);
void SG_StoreSaveGameComment(const char *text);
// The flag a load keeps set until the renderer has finished the level's
// media; only the renderer's level-load end clears it.
int *get_gbAlreadyDoingLoad();
