// The server's operator commands: the map commands and their variants, and
// the reports of the server's state ("status", "serverinfo", "systeminfo",
// "dumpuser", "sectorlist").
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "server/sv_local.h"

const char *ivtos(const float *v) {
    static int index;
    static char str[8][32];
    char *s = str[index];
    index = (index + 1) & 7;
    Com_sprintf(s, 32, "( %i %i %i )", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
    return s;
}

// Starts the map named by argument 1; 1 when the spawn ran.
static int SV_Map_(int forceReload) {
    const char *map = Cmd_Argv(1);
    if (!map[0]) {
        Com_Printf("no map specified\n");
        return 0;
    }
    if (strchr(map, '\\')) {
        Com_Printf("Can't have mapnames with a \\\n");
        return 0;
    }
    char expanded[MAX_QPATH];
    Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
    if (FS_ReadFile(expanded, nullptr) == -1) {
        Com_Printf("Can't find map %s\n", expanded);
        if (Cvar_VariableIntegerValue("com_buildScript"))
            Com_Error(ERR_FATAL, "Can't find map %s\n", expanded);
        return 0;
    }
    // The spawn tokenises other text: keep the name.
    char name[MAX_QPATH];
    Y_strncpyz(name, map, sizeof(name));
    if (name[0] != '_')
        SG_WipeSavegame("auto");
    SV_SpawnServer(name, forceReload, 1);
    return 1;
}

// How much cached media the map command discards: 1 map data and lightmaps,
// 2 model files, 3 both.
static int SV_ForceReloadForCommand(const char *cmd) {
    if (!Y_stricmp(cmd, "devmapbsp"))
        return 1;
    if (!Y_stricmp(cmd, "devmapmdl"))
        return 2;
    if (!Y_stricmp(cmd, "devmapall"))
        return 3;
    return 0;
}

static void SV_Map_f() {
    Cvar_Set("playersave", "");
    Cvar_Set("spawntarget", "");
    Cvar_Set("tier_storyinfo", "0");
    Cvar_Set("tiers_complete", "");
    SCR_UnprecacheScreenshot();

    char cmd[MAX_QPATH];
    Y_strncpyz(cmd, Cmd_Argv(0), sizeof(cmd));
    int forceReload = SV_ForceReloadForCommand(cmd);
    bool cheat = !Y_stricmpn(cmd, "devmap", 6) || Cvar_VariableIntegerValue("helpUsKex");

    if (SV_Map_(forceReload))
        Cvar_Set("helpUsKex", cheat ? "1" : "0");
    Cvar_Set("cg_missionstatusscreen", "0");
}

static const playerState_s *SV_ClientPlayerState() {
    client_s *cl = svs.clients;
    if (!cl || !cl->gentity)
        return nullptr;
    return cl->gentity->client;
}

static bool SV_Running() { return Cvar_VariableIntegerValue("sv_running") != 0; }

static void SV_Status_f() {
    client_s *cl = svs.clients;
    if (!SV_Running() || !cl) {
        Com_Printf("Server is not running.\n");
        return;
    }
    const playerState_s *ps = SV_ClientPlayerState();
    Com_Printf("name    : %s^7\n", cl->name);
    // The score and position need the player's entity, which exists once the client has entered.
    if (ps)
        Com_Printf("score   : %i\n", ps->persistant[0]);
    Com_Printf("version : %s %s %i\n", "Unknown", "1.0.1.1", PROTOCOL_VERSION);
    Com_Printf("game    : Vorn Tressik %s\n", FS_GetCurrentGameDir(false));
    if (ps)
        Com_Printf("map     : %s at %s\n", sv_mapname->string, ivtos(ps->origin));
}

static void SV_Serverinfo_f() {
    Com_Printf("Server info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_SERVER_INFO));
}

static void SV_Systeminfo_f() {
    Com_Printf("System info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_SYSTEM_INFO));
}

static void SV_DumpUser_f() {
    if (!SV_Running()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 1) {
        Com_Printf("Usage: info\n");
        return;
    }
    client_s *cl = svs.clients;
    if (!cl || cl->state == CS_FREE) {
        Com_Printf("Client is not active\n");
        return;
    }
    Com_Printf("userinfo\n");
    Com_Printf("--------\n");
    Info_Print(cl->userinfo);
}

static void SV_CompleteMapName(char *, int argNum) {
    if (argNum == 2)
        Field_CompleteFilename("maps", "bsp", 1, 0);
}

static const char *const sv_mapCommands[] = {"map", "devmap", "devmapbsp", "devmapmdl", "devmapsnd", "devmapall"};

void SV_AddOperatorCommands() {
    static bool initialized;
    if (initialized)
        return;
    initialized = true;

    Cmd_AddCommand("status", SV_Status_f);
    Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
    Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
    Cmd_AddCommand("dumpuser", SV_DumpUser_f);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    for (const char *name : sv_mapCommands) {
        Cmd_AddCommand(name, SV_Map_f);
        Cmd_SetCommandCompletionFunc(name, SV_CompleteMapName);
    }
}

void SV_RemoveOperatorCommands() {}
