// The server's records and its life: the static record svs (client record and
// snapshot entity ring), the level record sv with its configstrings, user
// info, entity baselines, the start-up, the map spawn and the shutdown.
#include <cstring>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_public.h"
#include "server/sv_local.h"
#include "sound/sound.h"

// Builds and tears down a single-client server around one loaded level. SV_Init registers the
// console variables and creates the transform space, and must run before the first spawn, which
// uses both. SV_SpawnServer discards the previous level, calls SV_Startup if no server is running,
// loads the map, starts the game module and runs four frames before the level enters SS_GAME. svs
// outlives a level change and holds the client, while sv is zeroed at each spawn; SV_Shutdown
// clears both.
serverStatic_t svs;
server_t sv;
CMiniHeap *K2VertSpaceServer;

cvar_t *sv_fps;
cvar_t *sv_timeout;
cvar_t *sv_zombietime;
cvar_t *sv_reconnectlimit;
cvar_t *sv_showloss;
cvar_t *sv_killserver;
cvar_t *sv_mapname;
cvar_t *sv_mapChecksum;
cvar_t *sv_serverid;
cvar_t *sv_testsave;
cvar_t *sv_compress_saved_games;
cvar_t *sv_comSpeeds;

static cvar_t *com_sv_running;

constexpr int TRANSFORM_SPACE_SIZE = 262144;  // transformed skeletal vertices of one hit test

// Stores a private copy of val, with null taken as empty. The bounds check relies on Com_Error not
// returning.
void SV_SetConfigstring(int index, const char *val) {
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!val)
        val = "";
    // An unchanged string costs no command. This also covers a caller passing the stored pointer
    // itself, which would otherwise be freed before it is copied.
    if (sv.configstrings[index] && !strcmp(val, sv.configstrings[index]))
        return;
    if (sv.configstrings[index])
        Z_Free(sv.configstrings[index]);
    sv.configstrings[index] = CopyString(val);

    // Before the level stands the client takes the strings from the game state.
    if (sv.state == SS_GAME)
        SV_SendServerCommand(nullptr, "cs %i \"%s\"\n", index, val);
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1)
        Com_Error(ERR_DROP, "SV_GetConfigstring: bufferSize == %i", bufferSize);
    if (index < 0 || index >= MAX_CONFIGSTRINGS)
        Com_Error(ERR_DROP, "SV_GetConfigstring: bad index %i\n", index);
    if (!sv.configstrings[index]) {
        buffer[0] = 0;
        return;
    }
    Y_strncpyz(buffer, sv.configstrings[index], bufferSize);
}

// Index 0 is the only client. svs.clients is used without a test, so SV_Startup must have run
// first.
void SV_SetUserinfo(int index, const char *val) {
    if (index != 0)
        Com_Error(ERR_DROP, "SV_SetUserinfo: bad index %i\n", index);
    Y_strncpyz(svs.clients->userinfo, val ? val : "", sizeof(svs.clients->userinfo));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
    if (bufferSize < 1)
        Com_Error(ERR_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (index != 0)
        Com_Error(ERR_DROP, "SV_GetUserinfo: bad index %i\n", index);
    Y_strncpyz(buffer, svs.clients->userinfo, bufferSize);
}

// Copies the present state of each entity that is both in use and linked; the others are skipped
// and their baselines stay untouched.
void SV_CreateBaseline() {
    for (int entnum = 0; entnum < ge->num_entities; entnum++) {
        gentity_s *svent = SV_GentityNum(entnum);
        if (!svent->inuse || !svent->linked)
            continue;
        svent->s.number = entnum;
        sv.svEntities[entnum].baseline = svent->s;
    }
}

// Runs once per server life: a second start is fatal until SV_Shutdown has cleared
// svs.initialized. It sets the size of the snapshot ring but leaves the allocation to
// SV_SpawnServer, which makes a new ring for every level.
void SV_Startup() {
    if (svs.initialized)
        Com_Error(ERR_FATAL, "SV_Startup: svs.initialized");
    svs.clients = static_cast<client_s *>(Z_Malloc(sizeof(client_s), TAG_CLIENTS, 1, 4));
    svs.numSnapshotEntities = MAX_SNAPSHOT_ENTITIES;
    svs.initialized = 1;
    Cvar_Set("sv_running", "1");
}

static void SV_FreeConfigstrings() {
    for (char *&cs : sv.configstrings) {
        if (cs)
            Z_Free(cs);
        cs = nullptr;
    }
}

static void SV_FreeSnapshotRing() {
    if (svs.snapshotEntities)
        Z_Free(svs.snapshotEntities);
    // The null keeps a later call from freeing the same ring twice.
    svs.snapshotEntities = nullptr;
}

void SV_SetSkeletalTime(int time) {
    // No renderer has offered its table yet: there is no skeletal clock to set.
    if (re.K2API_SetTime)
        re.K2API_SetTime(time, 0);
}

// One frame of the level while it settles: the module moves, then the clock.
static void SV_SettleFrame() {
    // The module runs at the old time and the clock moves afterwards, the reverse of SV_Frame.
    // From a start of 1000 the first three calls run at 1000, 1100 and 1200 and leave sv.time at
    // 1300.
    ge->RunFrame(sv.time);
    sv.time += 100;
    SV_SetSkeletalTime(sv.time);
}

// Publishes the variables of one info flag as a configstring, without a "cs"
// command while the level is still loading, and clears that flag's change bit.
static void SV_PublishInfo(int index, int flag) {
    const char *info = Cvar_InfoString(flag);
    SV_SetConfigstring(index, info ? info : "");
    cvar_modifiedFlags &= ~flag;
}

void SV_SpawnServer(const char *server, int forceReload, int allowScreenDissolve) {
    RE_RegisterMedia_LevelLoadBegin(server, forceReload, allowScreenDissolve);
    Cvar_SetValue("cl_paused", 0);
    Cvar_Set("timescale", "1");

    SV_ShutdownGameProgs(1);

    Com_Printf("------ Server Initialization ------\n%s\n", Cvar_VariableString("version"));
    Com_Printf("Server: %s\n", server);

    SV_FreeSnapshotRing();
    CL_MapLoading();
    if (!CM_SameMap(server))
        CM_ClearMap();

    K2VertSpaceServer->current = K2VertSpaceServer->base;
    Hunk_Clear();

    // The strings must go before sv is zeroed below, which would lose their pointers.
    SV_FreeConfigstrings();
    Cvar_Defrag();

    // This comes before the ring is allocated, because SV_Startup sets the numSnapshotEntities
    // that gives its size.
    if (!com_sv_running->integer)
        SV_Startup();

    RE_SVModelInit();
    svs.snapshotEntities =
        static_cast<entityState_s *>(Z_Malloc(sizeof(entityState_s) * svs.numSnapshotEntities, TAG_CLIENTS, 1));

    Music_SetLevelName(server);
    Cvar_Set("nextmap", va("map %s", server));

    memset(&sv, 0, sizeof(sv));
    sv.mLocalSubBSPIndex = -1;
    for (char *&cs : sv.configstrings)
        cs = CopyString("");

    sv.time = SV_LEVEL_START_TIME;
    SV_SetSkeletalTime(sv.time);

    int checksum;
    CM_LoadMap(va("maps/%s.bsp", server), 0, &checksum, 0);
    Cvar_Set("mapname", server);
    Cvar_Set("sv_mapChecksum", va("%i", checksum));

    sv.serverId = com_frameTime;
    Cvar_Set("sv_serverid", va("%i", sv.serverId));

    SV_ClearWorld();
    // In this state SV_SetConfigstring stores strings without sending them, so the module can fill
    // them during its start.
    sv.state = SS_LOADING;

    SV_InitGameProgs();

    for (int i = 0; i < 3; i++)
        SV_SettleFrame();

    // Taken after three frames, so the baselines hold what the entities have become by then and
    // not their state at spawn.
    SV_CreateBaseline();

    client_s *cl = svs.clients;
    cl->lastPacketTime = 0;
    cl->lastConnectTime = 0;
    // A client carried over from the previous level must be accepted by the new module. It is set
    // back to CS_CONNECTED, below the state that receives broadcast commands, or dropped with the
    // module's reason.
    if (cl->state >= CS_CONNECTED) {
        const char *denied = ge->ClientConnect(0, 0, eNO);
        if (denied)
            SV_DropClient(cl, denied);
        else
            cl->state = CS_CONNECTED;
    }

    SV_SettleFrame();

    SV_PublishInfo(CS_SYSTEMINFO, CVAR_SYSTEM_INFO);
    SV_PublishInfo(CS_SERVERINFO, CVAR_SERVER_INFO);

    sv.state = SS_GAME;
    cvar_modifiedFlags &= ~CVAR_SERVER_INFO;

    Hunk_SetMark();
    for (int i = 0; i < 3; i++)
        Z_Validate();
    Com_Printf("-----------------------------------\n");
}

// The transform space lives for the program; every spawn empties it.
static CMiniHeap *SV_TransformSpace() {
    // The initialiser runs on the first call alone, so a repeated SV_Init gets the same block
    // back.
    static CMiniHeap heap = [] {
        CMiniHeap h;
        h.base = static_cast<char *>(Z_Malloc(TRANSFORM_SPACE_SIZE, TAG_KRAEL2, 1, 4));
        h.current = h.base;
        h.size = TRANSFORM_SPACE_SIZE;
        return h;
    }();
    return &heap;
}

void SV_Init() {
    SV_AddOperatorCommands();

    Cvar_Get("protocol", va("%i", PROTOCOL_VERSION), CVAR_SERVER_INFO | CVAR_ROM);
    sv_mapname = Cvar_Get("mapname", "nomap", CVAR_SERVER_INFO | CVAR_ROM);
    Cvar_Get("helpUsKex", "0", CVAR_SYSTEM_INFO);
    sv_serverid = Cvar_Get("sv_serverid", "0", CVAR_SYSTEM_INFO | CVAR_ROM);
    sv_fps = Cvar_Get("sv_fps", "20", 0);
    sv_timeout = Cvar_Get("sv_timeout", "120", 0);
    sv_zombietime = Cvar_Get("sv_zombietime", "2", 0);
    Cvar_Get("nextmap", "", 0);
    Cvar_Get("spawntarget", "", 0);
    sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
    sv_showloss = Cvar_Get("sv_showloss", "0", 0);
    sv_killserver = Cvar_Get("sv_killserver", "0", 0);
    sv_mapChecksum = Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
    sv_testsave = Cvar_Get("sv_testsave", "0", 0);
    sv_compress_saved_games = Cvar_Get("sv_compress_saved_games", "1", 0);

    // Made by the common start-up; taken here so the server never runs without them.
    com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
    sv_comSpeeds = Cvar_Get("com_speeds", "0", 0);
    Cvar_Get("sv_paused", "0", CVAR_ROM);

    K2VertSpaceServer = SV_TransformSpace();
}

// The null client makes SV_SendServerCommand queue these only at CS_PRIMED or above, while the
// snapshots below go out from CS_CONNECTED on.
void SV_FinalMessage(const char *message) {
    SV_SendServerCommand(nullptr, "print \"%s\"", message);
    SV_SendServerCommand(nullptr, "disconnect");
    // Twice, so the commands survive the loss of one message.
    client_s *cl = svs.clients;
    if (cl && cl->state >= CS_CONNECTED) {
        SV_SendClientSnapshot(cl);
        SV_SendClientSnapshot(cl);
    }
}

// Returns at once unless sv_running is set, so a repeated call does nothing.
void SV_Shutdown(const char *finalmsg) {
    cvar_t *running = Cvar_FindVar("sv_running");
    if (!running || !running->integer)
        return;

    client_s *cl = svs.clients;
    if (cl && !com_errorEntered)
        SV_FinalMessage(finalmsg);

    SV_RemoveOperatorCommands();
    SV_ShutdownGameProgs(0);

    SV_FreeSnapshotRing();
    SV_FreeConfigstrings();
    memset(&sv, 0, sizeof(sv));

    // SV_FreeClient needs the record, so it runs before the record is freed, and both come before
    // svs is zeroed.
    if (cl) {
        SV_FreeClient(cl);
        Z_Free(cl);
    }
    memset(&svs, 0, sizeof(svs));
    CM_CleanLeafCache();
    // With this at 0 the next spawn calls SV_Startup, which the cleared svs.initialized now
    // permits.
    Cvar_Set("sv_running", "0");
}
