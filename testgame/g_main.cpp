// The test game module's game half: a small set of rules that runs a level on
// the engine's interface alone. It reads the map's entity string, puts the
// player at the start spot and moves it from its user commands with traces
// (walls stop it), opens and closes the door's area portal (with a sound),
// keeps a few wandering markers moving, stands the demo's marker model in
// front of the start spot, hums in one corner, plays the wave of the demo's
// skeletal figure beside it, and answers every entry point of gameexport_t.
// It reaches the engine only through the import table it is handed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/g_public.h"

// Variants for the engine's tests are built from this file: another version
// number, no "GetGameAPI", a "GetGameAPI" that gives nothing, no client game,
// a game that refuses the player.
#ifndef TESTGAME_API_VERSION
#define TESTGAME_API_VERSION GAME_API_VERSION
#endif

// The ragdoll of the figure (g_ragdoll.cpp).
int G_RagdollCommand(const char *cmd, gameimport_t &gi, CKrael2Info_v &figure, gentity_s *entity);
void G_RagdollFrame(gameimport_t &gi, CKrael2Info_v &figure, int levelTime);
void G_RagdollReset();
void G_RagdollLoaded(gameimport_t &gi, CKrael2Info_v &figure, gentity_s *entity);

namespace {

constexpr int MAX_ENTITIES = MAX_GENTITIES;
constexpr int CONTENTS_PLAYERCLIP = 0x10;  // "playerclip"; 0x10000 is "outside", which never blocks
constexpr int MASK_PLAYERSOLID = 0x1 | 0x100 | CONTENTS_PLAYERCLIP;
constexpr float PLAYER_SPEED = 320;  // units a second at full stick
constexpr float MARKER_SPEED = 64;

// The demo level's sounds, told to the client-game half in two configstrings
// of this module's own: TG_CS_AMBIENT "<entity> <x> <y> <z> <sound>" loops the
// sound at that entity; TG_CS_DOORSOUND "<count> <x> <y> <z> <sound>" asks for
// the sound there whenever the count grows (the door moved).
constexpr int TG_CS_AMBIENT = 1200;
constexpr int TG_CS_DOORSOUND = 1201;
constexpr const char *AMBIENT_SOUND = "sound/demo/hum.wav";
constexpr const char *DOOR_SOUND = "sound/demo/door.wav";

// The demo's skeletal figure, told to the client-game half in TG_CS_FIGURE
// "<entity> <instance list handle>". Each frame the position of its right
// hand's tag, read through the skeletal import slots, goes to the console
// variable "tg_hand" as "<animation frame> <x> <y> <z>".
constexpr int TG_CS_FIGURE = 1202;
constexpr const char *FIGURE_MODEL = "models/players/figure/model.krm";
constexpr int FIGURE_WAVE_START = 20;  // the "wave" animation: frames 20 to 39
constexpr int FIGURE_WAVE_END = 40;

// The module's entity: the engine's part first, then the rules' own.
struct gentity_t : gentity_s {
    char classname[64];
    bool marker;  // wanders round its home point
    vec3_t home;
    float phase;
};

gameimport_t gi;
gameexport_t globals;
gentity_t g_entities[MAX_ENTITIES];
playerState_s g_client;
gentity_t *g_door;
int g_doorMoves;
bool g_doorOpenedByUse;      // the player opened the door: it is unlinked and its portal open
bool g_doorOpenedByCommand;  // "tg_door open" holds the portal open (one reference)
int g_lastButtons;           // the buttons of the previous user command, for presses
int g_levelTime;
int g_framesLogged;

cvar_s *g_frameLog;  // the level times of the first frames, for whoever watches the module run
CKrael2Info_v g_figure;
int g_figureHand = -1;
gentity_t *g_figureEntity;

gentity_t *G_Spawn() {
    for (int i = 1; i < MAX_ENTITIES; i++) {
        gentity_t *e = &g_entities[i];
        if (e->inuse)
            continue;
        memset(e, 0, sizeof(*e));
        e->inuse = 1;
        e->s.number = i;
        if (i >= globals.num_entities)
            globals.num_entities = i + 1;
        return e;
    }
    gi.Printf("testgame: no free entities\n");
    return nullptr;
}

// --- The entity string -------------------------------------------------------------
// Tokens are words or quoted texts; "//" starts a comment to the line's end.
const char *G_ParseToken(const char **text) {
    static char token[1024];
    const char *p = *text;
    int len = 0;
    token[0] = 0;
    while (true) {
        while (*p && static_cast<unsigned char>(*p) <= ' ')
            p++;
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        break;
    }
    if (!*p) {
        *text = p;
        return token;
    }
    if (*p == '"') {
        p++;
        while (*p && *p != '"' && len < static_cast<int>(sizeof(token)) - 1)
            token[len++] = *p++;
        if (*p == '"')
            p++;
    } else {
        while (static_cast<unsigned char>(*p) > ' ' && len < static_cast<int>(sizeof(token)) - 1)
            token[len++] = *p++;
    }
    token[len] = 0;
    *text = p;
    return token;
}

void G_ParseVector(const char *text, vec3_t v) {
    v[0] = v[1] = v[2] = 0;
    sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
}

struct spawnPairs_t {
    int count;
    char keys[32][64];
    char values[32][256];
};

const char *G_Value(const spawnPairs_t &pairs, const char *key) {
    for (int i = 0; i < pairs.count; i++)
        if (!strcmp(pairs.keys[i], key))
            return pairs.values[i];
    return "";
}

void G_SpawnEntity(const spawnPairs_t &pairs) {
    const char *classname = G_Value(pairs, "classname");
    if (!strcmp(classname, "info_player_start")) {
        G_ParseVector(G_Value(pairs, "origin"), g_client.origin);
        g_client.origin[2] += 1;  // the box starts clear of the floor it stands on
        g_client.viewangles[1] = static_cast<float>(atof(G_Value(pairs, "angle")));
    } else if (!strcmp(classname, "func_door")) {
        gentity_t *door = G_Spawn();
        if (!door)
            return;
        snprintf(door->classname, sizeof(door->classname), "%s", classname);
        gi.SetBrushModel(door, G_Value(pairs, "model"));
        // The door stands in the doorway; its link box reaches into both
        // rooms, so that it knows the two areas whose portal it works.
        door->mins[0] -= 8;
        door->maxs[0] += 8;
        gi.linkentity(door);
        g_door = door;
    }
}

void G_SpawnEntitiesFromString(const char *entities) {
    const char *p = entities;
    while (true) {
        const char *token = G_ParseToken(&p);
        if (!token[0])
            return;
        if (strcmp(token, "{") != 0) {
            gi.Printf("testgame: entity string: found %s when expecting {\n", token);
            return;
        }
        spawnPairs_t pairs = {};
        while (true) {
            token = G_ParseToken(&p);
            if (!token[0] || !strcmp(token, "}"))
                break;
            if (pairs.count == 32)
                continue;
            snprintf(pairs.keys[pairs.count], sizeof(pairs.keys[0]), "%s", token);
            token = G_ParseToken(&p);
            snprintf(pairs.values[pairs.count], sizeof(pairs.values[0]), "%s", token);
            pairs.count++;
        }
        G_SpawnEntity(pairs);
    }
}

// --- The player --------------------------------------------------------------------------
gentity_t *G_Player() { return &g_entities[0]; }

void G_PlacePlayer() {
    gentity_t *player = G_Player();
    player->inuse = 1;
    player->s.number = 0;
    player->client = &g_client;
    VectorSet(player->mins, -15, -15, -24);
    VectorSet(player->maxs, 15, 15, 32);
    player->contents = CONTENTS_BODY;
    g_client.viewheight = 26;
    if (g_client.stats[0] <= 0)
        g_client.stats[0] = 100;  // health: a player of the test game never dies
    VectorCopy(g_client.origin, player->currentOrigin);
    VectorCopy(g_client.origin, player->s.origin);
    gi.linkentity(player);
}

// The move of one user command: along the view's yaw, stopped by what the
// box trace meets.
void G_MovePlayer(const usercmd_s *cmd) {
    gentity_t *player = G_Player();
    // The times come from the client: their difference may not fit an int.
    long long elapsed = static_cast<long long>(cmd->serverTime) - g_client.commandTime;
    int msec = static_cast<int>(elapsed < 1 ? 1 : elapsed > 200 ? 200 : elapsed);
    g_client.commandTime = cmd->serverTime;
    for (int i = 0; i < 3; i++)
        g_client.viewangles[i] =
            static_cast<float>(((cmd->angles[i] + g_client.delta_angles[i]) & 0xffff) * (360.0 / 65536));

    float yaw = DEG2RAD(g_client.viewangles[1]);
    vec3_t forward = {cosf(yaw), sinf(yaw), 0};
    vec3_t right = {sinf(yaw), -cosf(yaw), 0};
    float seconds = msec * 0.001f;
    vec3_t end;
    VectorCopy(g_client.origin, end);
    VectorMA(end, cmd->forwardmove / 127.0f * PLAYER_SPEED * seconds, forward, end);
    VectorMA(end, cmd->rightmove / 127.0f * PLAYER_SPEED * seconds, right, end);

    trace_t tr;
    gi.trace(&tr, g_client.origin, player->mins, player->maxs, end, 0, MASK_PLAYERSOLID, K2_TRACE_OFF, 0);
    if (!tr.startsolid)
        VectorCopy(tr.endpos, g_client.origin);
    VectorCopy(g_client.origin, player->currentOrigin);
    VectorCopy(g_client.origin, player->s.origin);
    gi.linkentity(player);
}

// --- Markers -------------------------------------------------------------------------------
// Small boxes circling round where they were put, relinked every frame.
void G_SpawnMarkers(int count, const vec3_t at) {
    for (int i = 0; i < count; i++) {
        gentity_t *m = G_Spawn();
        if (!m)
            return;
        snprintf(m->classname, sizeof(m->classname), "marker");
        m->marker = true;
        VectorSet(m->mins, -4, -4, -4);
        VectorSet(m->maxs, 4, 4, 4);
        m->contents = CONTENTS_BODY;
        VectorCopy(at, m->home);
        m->phase = static_cast<float>(i);
        VectorCopy(at, m->currentOrigin);
        gi.linkentity(m);
    }
}

void G_MoveMarkers() {
    for (int i = 1; i < globals.num_entities; i++) {
        gentity_t *m = &g_entities[i];
        if (!m->inuse || !m->marker)
            continue;
        float t = g_levelTime * 0.001f * MARKER_SPEED / 32 + m->phase;
        VectorSet(m->currentOrigin, m->home[0] + 32 * cosf(t), m->home[1] + 32 * sinf(t), m->home[2]);
        VectorCopy(m->currentOrigin, m->s.origin);
        gi.linkentity(m);
    }
}

// The demo's marker model stands still in front of the start spot; the
// client game turns it and blends its two frames.
void G_SpawnDemoMarker() {
    gentity_t *e = G_Spawn();
    if (!e)
        return;
    snprintf(e->classname, sizeof(e->classname), "demo_marker");
    VectorSet(e->mins, -6, -6, 0);
    VectorSet(e->maxs, 6, 6, 32);
    VectorSet(e->currentOrigin, -48, 0, 24);
    VectorCopy(e->currentOrigin, e->s.origin);
    gi.linkentity(e);
}

// --- The skeletal figure ----------------------------------------------------------------------
// The client game finds the figure through this configstring. The list's
// handle is the one this level made: a loaded save's configstrings name the
// handle of the level that was saved, so a load publishes it again.
void G_PublishFigure() {
    if (!g_figureEntity)
        return;
    char text[64];
    snprintf(text, sizeof(text), "%d %d", g_figureEntity->s.number, g_figure.handle);
    gi.SetConfigstring(TG_CS_FIGURE, text);
}

// It stands on the floor to the left of the marker, facing the start spot,
// and waves.
void G_SpawnDemoFigure() {
    g_figureEntity = nullptr;
    g_figure.handle = 0;
    // No list made (no renderer to load it): no figure.
    if (gi.K2API_InitKrael2Model(g_figure, FIGURE_MODEL, 0, 0, 0, 0, 0) < 0 || !g_figure.handle ||
        !gi.TheKrael2InfoArray().IsValid(g_figure.handle) || gi.TheKrael2InfoArray().Get(g_figure.handle).empty()) {
        g_figure.handle = 0;
        return;
    }
    CKrael2Info *model = &gi.TheKrael2InfoArray().Get(g_figure.handle)[0];
    gi.K2API_SetBoneAnim(model, "model_root", FIGURE_WAVE_START, FIGURE_WAVE_END, BONEFLAG_ANIM_LOOP, 1.0f, 0, -1, 0);
    g_figureHand = gi.K2API_AddBolt(model, "tag_rhand");
    gentity_t *e = G_Spawn();
    if (!e)
        return;
    snprintf(e->classname, sizeof(e->classname), "demo_figure");
    VectorSet(e->mins, -12, -12, 0);
    VectorSet(e->maxs, 12, 12, 64);
    e->contents = CONTENTS_BODY;
    VectorSet(e->currentOrigin, -32, 40, 0);
    VectorSet(e->currentAngles, 0, 180, 0);
    VectorCopy(e->currentOrigin, e->s.origin);
    VectorCopy(e->currentAngles, e->s.angles);
    e->skeletalHandle = g_figure.handle;
    gi.linkentity(e);
    g_figureEntity = e;
    G_PublishFigure();
}

void G_PoseDemoFigure() {
    if (!g_figureEntity || g_figureHand < 0)
        return;
    CKrael2Info *model = &gi.TheKrael2InfoArray().Get(g_figure.handle)[0];
    float frame = 0;
    gi.K2API_GetBoneAnim(model, "model_root", g_levelTime, &frame, nullptr, nullptr, nullptr, nullptr, nullptr);
    mdxaBone_t hand;
    const float scale[3] = {1, 1, 1};
    if (!gi.K2API_GetBoltMatrix(g_figure, 0, g_figureHand, &hand, g_figureEntity->currentAngles,
                                g_figureEntity->currentOrigin, g_levelTime, nullptr, scale))
        return;
    char text[96];
    snprintf(text, sizeof(text), "%g %g %g %g", frame, hand.matrix[0][3], hand.matrix[1][3], hand.matrix[2][3]);
    gi.cvar_set("tg_hand", text);
}

// --- Sounds -------------------------------------------------------------------------------
// A hum in the first room's far corner. Its entity holds the place only: it
// is not linked, so it is in no snapshot, and the client game hears of it
// through the configstring.
void G_SpawnAmbientSound() {
    gentity_t *e = G_Spawn();
    if (!e)
        return;
    snprintf(e->classname, sizeof(e->classname), "ambient_hum");
    VectorSet(e->currentOrigin, -224, 96, 64);
    VectorCopy(e->currentOrigin, e->s.origin);
    char text[128];
    snprintf(text, sizeof(text), "%d %g %g %g %s", e->s.number, e->s.origin[0], e->s.origin[1], e->s.origin[2],
             AMBIENT_SOUND);
    gi.SetConfigstring(TG_CS_AMBIENT, text);
}

void G_DoorSound() {
    if (!g_door)
        return;
    char text[128];
    snprintf(text, sizeof(text), "%d 0 0 48 %s", ++g_doorMoves, DOOR_SOUND);
    gi.SetConfigstring(TG_CS_DOORSOUND, text);
}

// The use button pressed within this many units across the floor of the
// door's middle opens the door (its portal opens and it no longer blocks the
// doorway), or closes it again.
constexpr float DOOR_REACH = 96;
constexpr int BUTTON_USE = 0x20;

void G_UseDoor() {
    if (!g_door)
        return;
    vec3_t middle;
    for (int i = 0; i < 3; i++)
        middle[i] = 0.5f * (g_door->absmin[i] + g_door->absmax[i]);
    const float dx = g_client.origin[0] - middle[0], dy = g_client.origin[1] - middle[1];
    if (dx * dx + dy * dy > DOOR_REACH * DOOR_REACH)
        return;
    g_doorOpenedByUse = !g_doorOpenedByUse;
    if (g_doorOpenedByUse) {
        gi.AdjustAreaPortalState(g_door, 1);
        gi.unlinkentity(g_door);
    } else {
        gi.linkentity(g_door);
        gi.AdjustAreaPortalState(g_door, 0);
    }
    G_DoorSound();
}

// --- Entry points ------------------------------------------------------------------------------
void G_Init(const char *mapname, const char *spawntarget, int checkSum, const char *entstring, int levelTime,
            int frameTime, int realTime, SavedGameJustLoaded_e justLoaded, int loadTransition) {
    memset(g_entities, 0, sizeof(g_entities));
    memset(&g_client, 0, sizeof(g_client));
    for (int i = 0; i < MAX_ENTITIES; i++)
        g_entities[i].s.number = i;
    g_door = nullptr;
    g_doorOpenedByUse = false;
    g_doorOpenedByCommand = false;
    g_lastButtons = 0;
    g_levelTime = levelTime;
    g_framesLogged = 0;
    globals.num_entities = 1;  // the player's slot

    gi.cvar("tg_checksum", "", 0);
    gi.cvar_set("tg_checksum", std::to_string(checkSum).c_str());
    g_frameLog = gi.cvar("tg_frames", "", 0);
    gi.cvar_set("tg_frames", "");

    G_SpawnEntitiesFromString(entstring);
    G_PlacePlayer();
    G_SpawnAmbientSound();
    G_SpawnDemoMarker();
    gi.cvar("tg_hand", "", 0);
    gi.cvar("tg_hit", "", 0);
    G_SpawnDemoFigure();
    G_RagdollReset();
    g_doorMoves = 0;

    gi.SetConfigstring(2, "Zarvik test game");
    gi.SetConfigstring(3, mapname);
    gi.Printf("testgame: %s started at %i\n", mapname, levelTime);
}

void G_Shutdown(int restart) {
    if (g_figure.handle)
        gi.K2API_CleanKrael2Models(g_figure);
    g_figure.handle = 0;
    g_figureEntity = nullptr;
}

// The module's save chunks. "TGLV": eight 32-bit words in the host's order,
// as the save file keeps every number: the player's origin and view angles
// (the floats' bits), whether the player opened the door, and the door's
// move count. Then the figure's skeletal models in the skeletal system's own
// chunk "KRL2" (absent from saves made without a renderer).
constexpr unsigned TG_LEVEL_CHUNK = 0x54474C56;     // "TGLV"
constexpr unsigned TG_SKELETAL_CHUNK = 0x4B524C32;  // "KRL2"
constexpr int TG_LEVEL_WORDS = 8;
// What a played level can hold: the player inside the engine's world limits,
// angles as the moves make them (0 to 360), and a door count far from
// overflowing (a billion moves is no level anyone played).
constexpr float TG_WORLD_LIMIT = 65536;
constexpr int TG_MAX_DOOR_MOVES = 1 << 30;

void G_WriteLevel(int autosave) {
    uint32_t words[TG_LEVEL_WORDS];
    for (int i = 0; i < 3; i++) {
        memcpy(&words[i], &g_client.origin[i], 4);
        memcpy(&words[3 + i], &g_client.viewangles[i], 4);
    }
    words[6] = g_doorOpenedByUse ? 1 : 0;
    words[7] = static_cast<uint32_t>(g_doorMoves);
    gi.AppendToSaveGame(TG_LEVEL_CHUNK, words, sizeof(words));
    gi.K2API_SaveKrael2Models(g_figure);
}

bool G_Within(float value, float limit) { return std::isfinite(value) && value >= -limit && value <= limit; }

// A full save has brought the portals back already; an autosave has not.
void G_ReadLevel(int autosave, int loadTransition) {
    uint32_t words[TG_LEVEL_WORDS];
    gi.ReadFromSaveGame(TG_LEVEL_CHUNK, words, sizeof(words), nullptr);
    vec3_t origin, angles;
    bool whole = words[6] <= 1 && words[7] <= TG_MAX_DOOR_MOVES;
    for (int i = 0; i < 3; i++) {
        memcpy(&origin[i], &words[i], 4);
        memcpy(&angles[i], &words[3 + i], 4);
        whole = whole && G_Within(origin[i], TG_WORLD_LIMIT) && G_Within(angles[i], 360);
    }
    if (!whole)
        gi.Error(ERR_DROP, "Error during loading chunk %s", "TGLV");
    VectorCopy(origin, g_client.origin);
    VectorCopy(angles, g_client.viewangles);
    g_doorMoves = static_cast<int>(words[7]);
    g_doorOpenedByUse = words[6] != 0;
    if (g_doorOpenedByUse && g_door) {
        if (autosave)
            gi.AdjustAreaPortalState(g_door, 1);
        gi.unlinkentity(g_door);
    }
    void *skeletal = nullptr;
    if (gi.ReadFromSaveGameOptional(TG_SKELETAL_CHUNK, nullptr, 0, &skeletal) && skeletal && g_figureEntity) {
        gi.K2API_LoadKrael2Models(g_figure, static_cast<char *>(skeletal));
        gi.Free(skeletal);
        skeletal = nullptr;
        // The figure is one model of the demo's file; the frames pose it
        // and read its bolt without asking again.
        const std::vector<CKrael2Info> &models = gi.TheKrael2InfoArray().Get(g_figure.handle);
        if (models.size() != 1 || !models[0].valid || g_figureHand >= static_cast<int>(models[0].bolts.size()))
            gi.Error(ERR_DROP, "Error during loading chunk %s", "KRL2");
        G_RagdollLoaded(gi, g_figure, g_figureEntity);
    }
    if (skeletal)
        gi.Free(skeletal);
    G_PublishFigure();
    G_PlacePlayer();
}

int G_GameAllowedToSaveHere(int flag) { return 1; }

const char *G_ClientConnect(int clientNum, int firstTime, SavedGameJustLoaded_e justLoaded) {
#ifdef TESTGAME_REFUSE_CONNECT
    return "The test game takes no players";
#else
    return nullptr;
#endif
}

// The client's view angles go on from wherever they stand: the player's own
// (the start spot's, or a loaded save's) are kept as the difference from them.
void G_ClientBegin(int clientNum, usercmd_s *cmd, SavedGameJustLoaded_e justLoaded) {
    g_client.commandTime = cmd->serverTime;
    for (int i = 0; i < 3; i++)
        g_client.delta_angles[i] =
            (static_cast<int>(g_client.viewangles[i] * (65536 / 360.0f)) - cmd->angles[i]) & 0xffff;
    G_PlacePlayer();
}

void G_ClientUserinfoChanged(int clientNum) {}
void G_ClientDisconnect(int clientNum) {}
void G_ClientCommand(int clientNum) {}
void G_ClientThink(int clientNum, usercmd_s *cmd) {
    G_MovePlayer(cmd);
    if ((cmd->buttons & BUTTON_USE) && !(g_lastButtons & BUTTON_USE))
        G_UseDoor();
    g_lastButtons = cmd->buttons;
}

void G_RunFrame(int levelTime) {
    g_levelTime = levelTime;
    if (g_framesLogged < 8) {
        char log[256];
        gi.Cvar_VariableStringBuffer("tg_frames", log, sizeof(log));
        char entry[16];
        snprintf(entry, sizeof(entry), "%s%i", log[0] ? " " : "", levelTime);
        strncat(log, entry, sizeof(log) - strlen(log) - 1);
        gi.cvar_set("tg_frames", log);
        g_framesLogged++;
    }
    G_MoveMarkers();
    G_PoseDemoFigure();
    G_RagdollFrame(gi, g_figure, levelTime);
}

// "tg_surface <name> on|off" switches a surface of the figure (with its
// descendants still drawn) through the skeletal surface switch.
bool G_SurfaceCommand(const char *cmd) {
    if (strcmp(cmd, "tg_surface"))
        return false;
    if (!g_figure.handle || !gi.TheKrael2InfoArray().IsValid(g_figure.handle) ||
        gi.TheKrael2InfoArray().Get(g_figure.handle).empty()) {
        gi.Printf("tg_surface: no figure\n");
        return true;
    }
    CKrael2Info *model = &gi.TheKrael2InfoArray().Get(g_figure.handle)[0];
    const bool off = !strcmp(gi.argv(2), "off");
    if (!gi.K2API_SetSurfaceOnOff(model, gi.argv(1), off ? 0x2 : 0))
        gi.Printf("tg_surface: the figure has no surface \"%s\"\n", gi.argv(1));
    return true;
}

// "tg_door open|close" moves the door's portal; "tg_markers <count> <x> <y>
// <z>" puts wandering markers there; "tg_cam <text>" adds a line to the
// camera-path file and "tg_camflush" writes it out; "tg_trace <start> <end>"
// traces a point with skeletal hits and stores in "tg_hit" the entity hit,
// the first skeletal record's surface (-1 none) and its position.
int G_ConsoleCommand() {
    const char *cmd = gi.argv(0);
    if (!strcmp(cmd, "tg_cam")) {
        char line[256];
        snprintf(line, sizeof(line), "%s\n", gi.argv(1));
        gi.WriteCam(line);
        return 1;
    }
    if (!strcmp(cmd, "tg_camflush")) {
        gi.FlushCamFile();
        return 1;
    }
    if (!strcmp(cmd, "tg_door")) {
        // The command holds one reference on the portal at most: a second
        // "close" would otherwise take the portal's count below zero.
        const bool open = !strcmp(gi.argv(1), "open");
        if (g_door && open != g_doorOpenedByCommand) {
            gi.AdjustAreaPortalState(g_door, open);
            g_doorOpenedByCommand = open;
        }
        G_DoorSound();
        return 1;
    }
    if (!strcmp(cmd, "tg_trace")) {
        vec3_t ends[2];
        for (int i = 0; i < 6; i++)
            ends[i / 3][i % 3] = static_cast<float>(atof(gi.argv(1 + i)));
        trace_t tr;
        gi.trace(&tr, ends[0], nullptr, nullptr, ends[1], ENTITYNUM_NONE, MASK_PLAYERSOLID, K2_TRACE_ALL, 0);
        const CCollisionRecord &hit = tr.collisionRecords[0];
        char text[128];
        snprintf(text, sizeof(text), "%d %d %g %g %g", tr.entityNum, hit.entityNumber == -1 ? -1 : hit.surfaceIndex,
                 hit.position[0], hit.position[1], hit.position[2]);
        gi.cvar_set("tg_hit", text);
        return 1;
    }
    if (G_RagdollCommand(cmd, gi, g_figure, g_figureEntity))
        return 1;
    if (G_SurfaceCommand(cmd))
        return 1;
    if (!strcmp(cmd, "tg_markers")) {
        vec3_t at = {static_cast<float>(atof(gi.argv(2))), static_cast<float>(atof(gi.argv(3))),
                     static_cast<float>(atof(gi.argv(4)))};
        G_SpawnMarkers(atoi(gi.argv(1)), at);
        return 1;
    }
    return 0;
}

}  // namespace

// A variant without the entry point exports it under another name; another
// has it give no exports.
#ifdef TESTGAME_NO_GETGAMEAPI
#define TESTGAME_GETGAMEAPI NotGetGameAPI
#else
#define TESTGAME_GETGAMEAPI GetGameAPI
#endif

extern "C" __attribute__((visibility("default"))) gameexport_t *TESTGAME_GETGAMEAPI(gameimport_t *import) {
#ifdef TESTGAME_NULL_GETGAMEAPI
    return nullptr;
#endif
    gi = *import;
    globals.apiversion = TESTGAME_API_VERSION;
    globals.Init = G_Init;
    globals.Shutdown = G_Shutdown;
    globals.WriteLevel = G_WriteLevel;
    globals.ReadLevel = G_ReadLevel;
    globals.GameAllowedToSaveHere = G_GameAllowedToSaveHere;
    globals.ClientConnect = G_ClientConnect;
    globals.ClientBegin = G_ClientBegin;
    globals.ClientUserinfoChanged = G_ClientUserinfoChanged;
    globals.ClientDisconnect = G_ClientDisconnect;
    globals.ClientCommand = G_ClientCommand;
    globals.ClientThink = G_ClientThink;
    globals.RunFrame = G_RunFrame;
    globals.ConsoleCommand = G_ConsoleCommand;
    globals.gentities = g_entities;
    globals.gentitySize = sizeof(gentity_t);
    globals.num_entities = 1;
    return &globals;
}
