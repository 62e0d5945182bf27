// The server's operator commands: the map commands and their variants, the
// level transitions with the carried player state, saving, loading and
// wiping games, and the reports of the server's state ("status",
// "serverinfo", "systeminfo", "dumpuser", "sectorlist").
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/com_complete.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "server/sv_local.h"
#include "server/sv_savegame.h"

// Turns typed console commands into map starts, level transitions, save-game work and state
// reports. SV_AddOperatorCommands binds each name to its handler, and the map commands and both
// transitions start a level through SV_Map_. The player crosses a transition as text in cvars,
// written from the old level's player state before the new level spawns. Handlers meet the rest of
// the server through the single client record, the running level and the load flags, so each one
// checks the state it needs before acting.
const char *ivtos(const float *v) {
    static int index;
    static char str[8][32];
    char *s = str[index];
    // Eight buffers are used in turn, so up to eight results can stand in one print call; the
    // ninth call overwrites the first. The index wraps from 7 to 0.
    index = (index + 1) & 7;
    Com_sprintf(s, 32, "( %i %i %i )", static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
    return s;
}

// Starts the map named by argument 1 (or the given name); 1 when the spawn ran.
static int SV_Map_(int forceReload, const char *map = nullptr) {
    if (!map)
        map = Cmd_Argv(1);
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
    // With no buffer this only asks whether the file exists. It comes before the wipe and the
    // spawn, so a mistyped name leaves the running level and the "auto" save alone.
    if (FS_ReadFile(expanded, nullptr) == -1) {
        Com_Printf("Can't find map %s\n", expanded);
        if (Cvar_VariableIntegerValue("com_buildScript"))
            Com_Error(ERR_FATAL, "Can't find map %s\n", expanded);
        return 0;
    }
    // The spawn tokenises other text: keep the name.
    char name[MAX_QPATH];
    Y_strncpyz(name, map, sizeof(name));
    // Maps whose names begin with an underscore keep the "auto" save. SV_RespawnSave relies on
    // this: on "_brig" it answers "auto", which must still be there.
    if (name[0] != '_')
        SG_WipeSavegame("auto");
    // A map started by name is a fresh level, even when a load ran before
    // and its client never entered.
    eSavedGameJustLoaded = eNO;
    qbLoadedByTransition = 0;
    SV_SpawnServer(name, forceReload, 1);
    return 1;
}

// How much cached media the map command discards: 1 map data and lightmaps,
// 2 model files, 3 both.
static int SV_ForceReloadForCommand(const char *cmd) {
    // The other map commands, "devmapsnd" among them, fall through to 0 and discard nothing.
    if (!Y_stricmp(cmd, "devmapbsp"))
        return 1;
    if (!Y_stricmp(cmd, "devmapmdl"))
        return 2;
    if (!Y_stricmp(cmd, "devmapall"))
        return 3;
    return 0;
}

static void SV_Map_f() {
    // A map started by name must not inherit a carried player or spawn point, so these are emptied
    // first. The transition commands call SV_Map_ directly and so keep theirs.
    Cvar_Set("playersave", "");
    Cvar_Set("spawntarget", "");
    Cvar_Set("tier_storyinfo", "0");
    Cvar_Set("tiers_complete", "");
    SCR_UnprecacheScreenshot();

    char cmd[MAX_QPATH];
    Y_strncpyz(cmd, Cmd_Argv(0), sizeof(cmd));
    int forceReload = SV_ForceReloadForCommand(cmd);
    // Comparing six characters takes in "devmap" and all its longer forms. The cvar is also read
    // back, so once cheats are on, a later plain "map" keeps them on.
    bool cheat = !Y_stricmpn(cmd, "devmap", 6) || Cvar_VariableIntegerValue("helpUsKex");

    // A map that did not start leaves the cheat setting as it was.
    if (SV_Map_(forceReload))
        Cvar_Set("helpUsKex", cheat ? "1" : "0");
    Cvar_Set("cg_missionstatusscreen", "0");
}

static const playerState_s *SV_ClientPlayerState();

// The player-state word at a byte position of the 4944-byte record.
static int SV_PlayerStateWord(const playerState_s *ps, int offset) {
    int word;
    memcpy(&word, reinterpret_cast<const byte *>(ps) + offset, sizeof(word));
    return word;
}

// Each value gets a space before it, so 3, 0, 12 becomes " 3 0 12", with a leading space.
static void SV_AppendValues(const char *cvar, const int *values, int count) {
    char text[MAX_STRING_CHARS] = "";
    for (int i = 0; i < count; i++)
        Y_strcat(text, sizeof(text), va(" %i", values[i]));
    Cvar_Set(cvar, text);
}

// Without a player it returns early and the cvars keep their former values. Otherwise "playersave"
// gets sixteen values told apart by position alone, with the stats in the order 0, 3, 2, 1, so any
// change here must be matched by whatever parses the text.
void SV_Player_EndOfLevelSave() {
    const playerState_s *ps = SV_ClientPlayerState();
    if (!ps)
        return;
    Cvar_Set("playersave", "");
    Cvar_Set("playersave", va("%i %i %i %i %i %i %i %f %f %f %i %i %i %i %i %i", ps->stats[0], ps->stats[3],
                              ps->stats[2], ps->stats[1], ps->weapon, ps->weaponstate, ps->batteryCharge,
                              ps->viewangles[0], ps->viewangles[1], ps->viewangles[2], SV_PlayerStateWord(ps, 4584),
                              SV_PlayerStateWord(ps, 4716), SV_PlayerStateWord(ps, 624), SV_PlayerStateWord(ps, 4560),
                              SV_PlayerStateWord(ps, 4572), SV_PlayerStateWord(ps, 4568)));
    SV_AppendValues("playerammo", ps->ammo, 10);
    SV_AppendValues("playerinv", ps->inventory, 7);
    int forceLevels[16];
    // Sixteen consecutive words, from byte 4736 to the one at 4796.
    for (int i = 0; i < 16; i++)
        forceLevels[i] = SV_PlayerStateWord(ps, 4736 + 4 * i);
    SV_AppendValues("playerfplvl", forceLevels, 16);
}

// The player state must be taken before SV_Map_, while the old level's entity still exists.
static void SV_MapTransition_f() {
    SCR_PrecacheScreenshot();
    SV_Player_EndOfLevelSave();
    char map[MAX_QPATH];
    Y_strncpyz(map, Cmd_Argv(1), sizeof(map));
    Cvar_Set("spawntarget", Cmd_Argv(2));
    SV_Map_(0, map);
}

static void SV_LoadTransition_f() {
    char map[MAX_QPATH];
    Y_strncpyz(map, Cmd_Argv(1), sizeof(map));
    if (!map[0])
        return;
    char spawntarget[MAX_QPATH];
    Y_strncpyz(spawntarget, Cmd_Argv(2), sizeof(spawntarget));
    // The flag covers both the save of the level being left and the load of the next, and is
    // dropped once either path has finished.
    qbLoadTransition = 1;
    SCR_PrecacheScreenshot();
    SV_Player_EndOfLevelSave();
    // The save is named after the level being left, so it has to be written while sv_mapname still
    // holds that name.
    SG_WriteSavegame(va("hub/%s", sv_mapname->string), 0);
    Cvar_Set("spawntarget", spawntarget);
    // When no load takes place, the level is started fresh and the player arrives through the
    // cvars set above.
    if (!SV_TryLoadTransition(map))
        SV_Map_(0, map);
    qbLoadTransition = 0;
}

// A save name must stay inside "saves/": no parent steps, no folders.
static bool SV_BadSaveName(const char *name) { return strstr(name, "..") || strchr(name, '/') || strchr(name, '\\'); }

static bool SV_Running();

static void SV_SaveGame_f() {
    if (!SV_Running()) {
        Com_Printf("^1Server is not running\n");
        return;
    }
    if (sv.state != SS_GAME) {
        Com_Printf("^1You must be in a game to save.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("USAGE: save <filename>\n");
        return;
    }
    // The player as the level holds it now.
    const playerState_s *ps = SV_ClientPlayerState();
    // With no player entity the health test is skipped, not failed.
    if (ps && ps->stats[0] <= 0) {
        Com_Printf("^1\nCan't savegame while dead!\n");
        return;
    }
    char name[MAX_QPATH];
    Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
    if (!Y_stricmp(name, "current")) {
        Com_Printf("^1Can't save to 'current'\n");
        return;
    }
    if (SV_BadSaveName(name)) {
        Com_Printf("^1Bad savegame name.\n");
        return;
    }
    if (!SG_GameAllowedToSaveHere(0))
        return;
    // The star is part of the literal name, not a pattern: "quik*" is stored as "quik", with the
    // pending description cleared first.
    if (!Y_stricmp(name, "quik*") || !Y_stricmp(name, "auto*")) {
        Y_strncpyz(name, !Y_stricmp(name, "quik*") ? "quik" : "auto", sizeof(name));
        SG_StoreSaveGameComment("");
    }
    Com_Printf("^5Saving game \"%s\"...\n", name);
    if (SG_WriteSavegame(name, 0))
        Com_Printf("^5Done.\n");
    else
        Com_Printf("^1Failed.\n");
}

// The save "*respawn" stands for: "auto" when it belongs to this map (or the
// player is in the brig), else the last save loaded.
static const char *SV_RespawnSave() {
    if (!sLastSaveFileLoaded[0])
        return "auto";
    char comment[SG_COMMENT_LENGTH];
    char autoMap[SG_COMMENT_LENGTH];
    // If "auto" cannot be read, or belongs to another map, the last loaded save wins. For example,
    // after loading "quik" on one map, an "auto" from a different map is passed over.
    if (SG_GetSaveGameComment("auto", comment, autoMap)) {
        const char *map =
            Info_ValueForKey(sv.configstrings[CS_SERVERINFO] ? sv.configstrings[CS_SERVERINFO] : "", "mapname");
        if (!Y_stricmp(map, "_brig") || !Y_stricmp(map, autoMap))
            return "auto";
    }
    return sLastSaveFileLoaded;
}

static void SV_LoadGame_f() {
    if (gbAlreadyDoingLoad) {
        Com_DPrintf("( Already loading, ignoring extra 'load' commands... )\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("USAGE: load <filename>\n");
        return;
    }
    char name[MAX_QPATH];
    Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
    if (SV_BadSaveName(name)) {
        Com_Printf("^1Bad loadgame name.\n");
        return;
    }
    if (!Y_stricmp(name, "current")) {
        Com_Printf("^1Can't load from \"current\"\n");
        return;
    }
    // The replacement comes after the name checks, so the name SV_RespawnSave returns does not go
    // through them.
    if (!Y_stricmp(name, "*respawn"))
        Y_strncpyz(name, SV_RespawnSave(), sizeof(name));
    Com_Printf("^5Loading game \"%s\"...\n", name);
    // Set before reading, so a further "load" is ignored meanwhile. On success it stays set until
    // the renderer ends the level load; on failure it must be cleared here, or every later load
    // would be refused.
    gbAlreadyDoingLoad = 1;
    if (SG_ReadSavegame(name))
        Com_Printf("^5Done.\n");
    else
        gbAlreadyDoingLoad = 0;
}

// Deleting takes the names saving and loading take.
static void SV_WipeGame_f() {
    if (Cmd_Argc() != 2) {
        Com_Printf("^1USAGE: wipe <name>\n");
        return;
    }
    const char *name = Cmd_Argv(1);
    // Only the typed command is refused; SV_Map_ still wipes "auto" itself.
    if (!Y_stricmp(name, "auto")) {
        Com_Printf("^1Can't wipe 'auto'\n");
        return;
    }
    if (!Y_stricmp(name, "current")) {
        Com_Printf("^1Can't wipe 'current'\n");
        return;
    }
    if (SV_BadSaveName(name)) {
        Com_Printf("^1Bad savegame name.\n");
        return;
    }
    SG_WipeSavegame(name);
}

// Null when there is no client or its entity is not yet set, so callers must test the result. The
// pointer leads into the live record, not a copy.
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
    // The count includes the command word, so 1 means no arguments.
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
    // Argument 2 is the first word after the command.
    if (argNum == 2)
        Field_CompleteFilename("maps", "bsp", 1, 0);
}

static void SV_CompleteSaveName(char *, int argNum) {
    if (argNum == 2)
        Field_CompleteFilename("saves", "sav", 1, 1);
}

// A name added here gets the shared handler and map-name completion; if it should discard media,
// SV_ForceReloadForCommand needs a case too.
static const char *const sv_mapCommands[] = {"map", "devmap", "devmapbsp", "devmapmdl", "devmapsnd", "devmapall"};

void SV_AddOperatorCommands() {
    // Later calls do nothing, so each command is registered once per run.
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
    Cmd_AddCommand("maptransition", SV_MapTransition_f);
    Cmd_AddCommand("load", SV_LoadGame_f);
    Cmd_SetCommandCompletionFunc("load", SV_CompleteSaveName);
    Cmd_AddCommand("loadtransition", SV_LoadTransition_f);
    Cmd_AddCommand("save", SV_SaveGame_f);
    Cmd_AddCommand("wipe", SV_WipeGame_f);
}

// The commands stay registered after shutdown, which is why handlers such as "save" and "status"
// test for a running server themselves.
void SV_RemoveOperatorCommands() {}
