// What the server's own files call in one another: configstrings and the
// spawn (sv_init), the game-module services (sv_game), world links and traces
// (sv_world), the client connection (sv_client), snapshots (sv_snapshot), the
// reliable command queue (sv_main) and the operator commands (sv_ccmds).
#pragma once

#include "server/server.h"

struct CMiniHeap;

// --- sv_init.cpp ------------------------------------------------------------------------
extern cvar_s *sv_comSpeeds;  // the common "com_speeds": frame timings wanted
void SV_SetConfigstring(int index, const char *value);
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
void SV_SetUserinfo(int index, const char *value);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);
void SV_CreateBaseline();
void SV_Startup();
void SV_SpawnServer(const char *mapName, int forceReload, int allowScreenDissolve);
// Sets the skeletal clock's server base through the renderer's export table.
void SV_SetSkeletalTime(int time);
// The level clock in milliseconds: a level starts at SV_LEVEL_START_TIME,
// and one that runs past LEVEL_TIME_LIMIT restarts before the 32-bit clock
// wraps. The time residual stays below the longest game frame (sv_fps 1).
constexpr int SV_LEVEL_START_TIME = 1000;
constexpr int LEVEL_TIME_LIMIT = 0x70000000;
constexpr int SV_MAX_FRAME_MSEC = 1000;

// --- sv_game.cpp ------------------------------------------------------------------------
// The module's import table: engine services and the forwarders to `re`.
void SV_FillGameImports(gameimport_t *import);
gentity_s *SV_GentityNum(int num);
svEntity_s *SV_SvEntityForGentity(const gentity_s *gEnt);
gentity_s *SV_GEntityForSvEntity(const svEntity_s *svEnt);
void SV_InitGameProgs();
void SV_ShutdownGameProgs(int restart);
int SV_inPVS(const float *p1, const float *p2);
int SV_inPVSIgnorePortals(const float *p1, const float *p2);
void SV_SetBrushModel(gentity_s *ent, const char *name);
void SV_SetActiveSubBSP(int firstModelNumber);
int SV_GetEntityToken(char *buffer, int bufferSize);
int SV_EntityContact(const float *mins, const float *maxs, const gentity_s *gEnt);
void SV_AdjustAreaPortalState(gentity_s *ent, int open);

// --- sv_world.cpp -----------------------------------------------------------------------
constexpr int AREA_DEPTH = 8;
constexpr int AREA_NODES = 1024;

struct worldSector_s {
    int axis;  // -1 marks a leaf
    float dist;
    worldSector_s *children[2];  // [0] above dist, [1] below
    svEntity_s *entities;
};
extern worldSector_s sv_worldSectors[AREA_NODES];
extern int sv_numworldSectors;

void SV_ClearWorld();
void SV_LinkEntity(gentity_s *ent);
void SV_UnlinkEntity(gentity_s *ent);
int SV_AreaEntities(const float *mins, const float *maxs, gentity_s **list, int maxcount);
int SV_ClipHandleForEntity(const gentity_s *ent);
// Empties the skeletal hit records of a trace about to be run.
void SV_ClearSkeletalRecords(trace_t *trace);
void SV_SectorList_f();

// --- sv_main.cpp ------------------------------------------------------------------------
void SV_SendServerCommand(client_s *cl, const char *fmt, ...) Y_PRINTF(2, 3);
void SV_AddServerCommand(client_s *cl, const char *cmd);
// Queues a command even past the acknowledgement window; only a drop, whose
// last words must reach the client, uses it.
void SV_ForceServerCommand(client_s *cl, const char *fmt, ...) Y_PRINTF(2, 3);
void SV_CheckTimeouts();
int SV_CheckPaused();
const char *SV_ExpandNewlines(const char *in);

// --- sv_client.cpp ----------------------------------------------------------------------
void SV_DirectConnect(netadr_t from);
void SV_DropClient(client_s *drop, const char *reason);
void SV_SendClientGameState(client_s *cl);
void SV_ExecuteClientMessage(client_s *cl, msg_t *msg);
void SV_ExecuteClientCommand(client_s *cl, const char *s);
void SV_ClientEnterWorld(client_s *client, usercmd_s *cmd, SavedGameJustLoaded_e justLoaded);
void SV_UserinfoChanged(client_s *cl);
void SV_ClientThink(client_s *cl, usercmd_s *cmd);
void SV_FreeClient(client_s *client);

// --- sv_snapshot.cpp --------------------------------------------------------------------
void SV_SendClientMessages();
void SV_SendClientSnapshot(client_s *client);
// Writes the reliable commands the client has not acknowledged.
void SV_UpdateServerCommandsToClient(client_s *client, msg_t *msg);
void SV_SendMessageToClient(msg_t *msg, client_s *client);
void SV_SendClientEmptyMessage(client_s *client);
int SV_PlayerCanSeeEnt(gentity_s *ent, int sightLevel);

// --- sv_ccmds.cpp -----------------------------------------------------------------------
void SV_AddOperatorCommands();
void SV_RemoveOperatorCommands();
const char *ivtos(const float *v);
// Carries the player's state to the next level in four console variables.
void SV_Player_EndOfLevelSave();
