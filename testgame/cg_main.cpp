// The test game module's client-game half: the engine binds it through
// "dllEntry" and calls it through "vmMain". On start it loads the world and
// registers a few media; every frame it fetches the newest snapshot, reads
// the player state and the entities, and builds a scene from them. It calls
// the engine with the older title's call numbers (client/cg_public.h), as the
// real module does. What it saw is left in two console variables for whoever
// watches it run: "cg_frames" (frames drawn from a valid snapshot) and
// "cg_origin" (the player's origin in the last of them). The game half's
// skeletal figure is drawn through its instance list. "cg_viewpos", set to
// "x y z yaw [pitch]", fixes the view there instead of at the player's eyes,
// so that pictures of the level can be taken from known places. The crosshair
// is drawn over the middle of the screen unless "cg_drawCrosshair" is 0.
// It plays what the server half announces in the module's own configstrings
// (g_main.cpp): the ambient sound looping at its entity and the door's sound
// each time the door moves; and the player's steps while it walks.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/cg_public.h"
#include "common/cvar.h"
#include "renderer/tr_public.h"
#include "server/g_public.h"

namespace {

vmSyscall_t cg_syscall;

// One engine call with up to ten pointer-sized arguments.
template <typename... Args>
intptr_t CG_Call(cgameVT2Import_t number, Args... args) {
    intptr_t a[10] = {(intptr_t)args...};
    return cg_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

void CG_Printf(const char *text) { CG_Call(VT2_CG_PRINT, text); }

// A float argument passes the gate as its bits.
intptr_t CG_FloatArg(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return static_cast<intptr_t>(bits);
}

constexpr int MAX_INLINE_MODELS = 32;
// The server half's announcements (g_main.cpp): "<entity> <x> <y> <z> <sound>"
// and "<count> <x> <y> <z> <sound>".
constexpr int TG_CS_AMBIENT = 1200;
constexpr int TG_CS_DOORSOUND = 1201;
constexpr float STEP_DISTANCE = 96;  // units walked across the floor between steps
constexpr int CHAN_AUTO = 0;
constexpr int CHAN_BODY = 7;

constexpr int TG_CS_FIGURE = 1202;  // the game half's "<entity> <instance list handle>"

struct cgState_t {
    int markerModel;
    int figureModel;
    int figureEntity;                     // -1 none
    int inlineModels[MAX_INLINE_MODELS];  // "*1", "*2", ... of the world; 0 past the last
    int crosshairShader;
    int stepSound;
    int ambientEntity;  // -1: none announced
    vec3_t ambientOrigin;
    int ambientSound;
    int doorMoves;    // the count last heard
    int lastCommand;  // the last server command fetched
    vec3_t lastStep;  // where the player's last step was
    int frames;
    int haveView;
    vec3_t viewOrigin;
    vec3_t viewAngles;
    glconfig_t glconfig;
    vmCvar_t viewpos;
    vmCvar_t drawCrosshair;
    snapshot_s snap;  // large: kept here, not on the stack
    gameState_t gs;
};
cgState_t cg;
CKrael2Info_v cg_figure;  // the game half's list: copying its handle shares the list

// The scene's effects: marks cut from room A's south wall once, a light that
// pulses beside them each frame, and the weather that the level starts with.
constexpr int MAX_MARK_POINTS = 64;
constexpr int MAX_MARK_FRAGMENTS = 8;
struct cgEffects_t {
    int markShader;
    int numFragments;
    markFragment_t fragments[MAX_MARK_FRAGMENTS];
    float points[MAX_MARK_POINTS][3];
};
cgEffects_t cge;

void CG_InitSceneEffects() {
    memset(&cge, 0, sizeof(cge));
    cge.markShader = static_cast<int>(CG_Call(VT2_CG_R_REGISTERSHADER, "textures/tworooms/mark"));
    // A square of 48 units projected 16 units onto the wall (y = -128), centred at x -64, z 64; its
    // corners run counter-clockwise seen along the projection.
    const float square[4][3] = {{-88, -120, 40}, {-40, -120, 40}, {-40, -120, 88}, {-88, -120, 88}};
    const float projection[3] = {0, -16, 0};
    cge.numFragments = static_cast<int>(CG_Call(VT2_CG_CM_MARKFRAGMENTS, 4, square, projection, MAX_MARK_POINTS,
                                                cge.points, MAX_MARK_FRAGMENTS, cge.fragments));
    // Rain in room B only: the first zone covers both rooms, room B's brush says it is outside;
    // the second covers the courtyard apart from them, outside all through.
    CG_Call(VT2_CG_R_WORLDEFFECTCOMMAND, "zone ( -256 -128 0 ) ( 256 128 128 )");
    CG_Call(VT2_CG_R_WORLDEFFECTCOMMAND, "zone ( 1024 -512 0 ) ( 2048 512 512 )");
    CG_Call(VT2_CG_R_WORLDEFFECTCOMMAND, "rain");
}

void CG_AddSceneEffects(int serverTime) {
    for (int f = 0; f < cge.numFragments; f++) {
        const markFragment_t &fragment = cge.fragments[f];
        polyVert_t verts[MAX_MARK_POINTS];
        const int count = fragment.numPoints < MAX_MARK_POINTS ? fragment.numPoints : MAX_MARK_POINTS;
        for (int i = 0; i < count; i++) {
            const float *p = cge.points[fragment.firstPoint + i];
            memcpy(verts[i].xyz, p, sizeof(verts[i].xyz));
            verts[i].st[0] = (p[0] + 88) / 48;
            verts[i].st[1] = (p[2] - 40) / 48;
            memset(verts[i].modulate, 255, sizeof(verts[i].modulate));
        }
        CG_Call(VT2_CG_R_ADDPOLYTOSCENE, cge.markShader, count, verts);
    }
    const float light[3] = {-64, -96, 64};
    const float pulse = 0.75f + 0.25f * std::sin(serverTime * 0.004f);
    CG_Call(VT2_CG_R_ADDLIGHTTOSCENE, light, CG_FloatArg(160 * pulse), CG_FloatArg(1.0f), CG_FloatArg(0.6f),
            CG_FloatArg(0.2f));
}

const char *CG_ConfigString(const gameState_t &gs, int index) { return gs.stringData + gs.stringOffsets[index]; }

// The map name from the server info ("\mapname\tworooms\...").
void CG_MapName(const gameState_t &gs, char *name, int size) {
    const char *info = CG_ConfigString(gs, CS_SERVERINFO);
    const char *key = strstr(info, "\\mapname\\");
    name[0] = 0;
    if (!key)
        return;
    key += strlen("\\mapname\\");
    int n = 0;
    while (key[n] && key[n] != '\\' && n < size - 1) {
        name[n] = key[n];
        n++;
    }
    name[n] = 0;
}

// The sound a configstring names after its four numbers, registered; 0 when
// it names none. The numbers go to `values`.
int CG_AnnouncedSound(const char *text, float values[4]) {
    char name[64];
    if (sscanf(text, "%f %f %f %f %63s", &values[0], &values[1], &values[2], &values[3], name) != 5)
        return 0;
    return static_cast<int>(CG_Call(VT2_CG_S_REGISTERSOUND, name));
}

// Reads the announcements again after the server changed one.
void CG_ReadSoundAnnouncements(bool start) {
    CG_Call(VT2_CG_GETGAMESTATE, &cg.gs);
    float v[4];
    cg.ambientEntity = -1;
    if ((cg.ambientSound = CG_AnnouncedSound(CG_ConfigString(cg.gs, TG_CS_AMBIENT), v)) != 0) {
        cg.ambientEntity = static_cast<int>(v[0]);
        memcpy(cg.ambientOrigin, v + 1, sizeof(cg.ambientOrigin));
    }
    if (int door = CG_AnnouncedSound(CG_ConfigString(cg.gs, TG_CS_DOORSOUND), v)) {
        const int moves = static_cast<int>(v[0]);
        // What the level started with was before the player came.
        if (!start && moves > cg.doorMoves)
            CG_Call(VT2_CG_S_STARTSOUND, v + 1, 0, CHAN_AUTO, door);
        cg.doorMoves = moves;
    }
}

// Runs the server commands up to the snapshot's: a changed configstring
// ("cs") is taken into the game state as it is fetched.
void CG_ServerCommands(int latest) {
    bool changed = false;
    for (; cg.lastCommand < latest; cg.lastCommand++) {
        if (!CG_Call(VT2_CG_GETSERVERCOMMAND, cg.lastCommand + 1))
            continue;
        char word[8];
        CG_Call(VT2_CG_ARGV, 0, word, sizeof(word));
        changed |= !strcmp(word, "cs");
    }
    if (changed)
        CG_ReadSoundAnnouncements(false);
}

// A step each STEP_DISTANCE units the player moves across the floor.
void CG_Steps(const playerState_s &ps) {
    const float dx = ps.origin[0] - cg.lastStep[0], dy = ps.origin[1] - cg.lastStep[1];
    if (dx * dx + dy * dy < STEP_DISTANCE * STEP_DISTANCE)
        return;
    memcpy(cg.lastStep, ps.origin, sizeof(cg.lastStep));
    if (cg.stepSound)
        CG_Call(VT2_CG_S_STARTSOUND, ps.origin, ps.clientNum, CHAN_BODY, cg.stepSound);
}

void CG_Init(int lastCommand) {
    memset(&cg, 0, sizeof(cg));
    cg.lastCommand = lastCommand;
    gameState_t &gs = cg.gs;
    CG_Call(VT2_CG_GETGAMESTATE, &gs);
    char map[64], path[96];
    CG_MapName(gs, map, sizeof(map));
    snprintf(path, sizeof(path), "maps/%s.bsp", map);
    CG_Call(VT2_CG_CM_LOADMAP, path, 0);
    CG_Call(VT2_CG_R_LOADWORLDMAP, path);
    cg.markerModel = static_cast<int>(CG_Call(VT2_CG_R_REGISTERMODEL, "models/marker.md3"));
    cg.figureModel = static_cast<int>(CG_Call(VT2_CG_R_REGISTERMODEL, "models/players/figure/model.krm"));
    cg.figureEntity = -1;
    if (sscanf(CG_ConfigString(gs, TG_CS_FIGURE), "%d %d", &cg.figureEntity, &cg_figure.handle) != 2)
        cg.figureEntity = -1;
    for (int i = 1; i < MAX_INLINE_MODELS; i++) {
        char name[16];
        snprintf(name, sizeof(name), "*%d", i);
        cg.inlineModels[i] = static_cast<int>(CG_Call(VT2_CG_R_REGISTERMODEL, name));
        if (!cg.inlineModels[i])
            break;
    }
    cg.crosshairShader = static_cast<int>(CG_Call(VT2_CG_R_REGISTERSHADER, "gfx/2d/crosshair"));
    cg.stepSound = static_cast<int>(CG_Call(VT2_CG_S_REGISTERSOUND, "sound/step.wav"));
    CG_ReadSoundAnnouncements(true);
    cg.lastStep[0] = 1e9f;  // no step before the first snapshot places the player
    // Mouse motion turns the view only once a sensitivity is set.
    float sensitivity = 1;
    uint32_t bits;
    memcpy(&bits, &sensitivity, sizeof(bits));
    CG_Call(VT2_CG_SETUSERCMDVALUE, 0, static_cast<intptr_t>(bits), 0, 0);
    CG_Call(VT2_CG_CVAR_SET, "cg_frames", "0");
    CG_Call(VT2_CG_CVAR_REGISTER, &cg.viewpos, "cg_viewpos", "", 0);
    CG_Call(VT2_CG_CVAR_REGISTER, &cg.drawCrosshair, "cg_drawCrosshair", "1", CVAR_ARCHIVE);
    CG_Call(VT2_CG_GETGLCONFIG, &cg.glconfig);
    CG_InitSceneEffects();
    // The words come from the module's read-only data, the map name from its
    // stack: pointers of either kind pass the gate whole.
    CG_Printf("testgame: client game started on ");
    CG_Printf(path);
    CG_Printf("\n");
}

// The crosshair picture at its own size in the middle of the 640 x 480 screen, in the colour it was drawn in.
constexpr float CROSSHAIR_SIZE = 32;
void CG_DrawCrosshair() {
    CG_Call(VT2_CG_CVAR_UPDATE, &cg.drawCrosshair);
    if (!cg.crosshairShader || !cg.drawCrosshair.integer)
        return;
    CG_Call(VT2_CG_R_SETCOLOR, nullptr);
    CG_Call(VT2_CG_R_DRAWSTRETCHPIC, CG_FloatArg(320 - CROSSHAIR_SIZE / 2), CG_FloatArg(240 - CROSSHAIR_SIZE / 2),
            CG_FloatArg(CROSSHAIR_SIZE), CG_FloatArg(CROSSHAIR_SIZE), CG_FloatArg(0), CG_FloatArg(0), CG_FloatArg(1),
            CG_FloatArg(1), cg.crosshairShader);
}

void CG_DrawFrame(int serverTime) {
    int number = 0, snapTime = 0;
    CG_Call(VT2_CG_GETCURRENTSNAPSHOTNUMBER, &number, &snapTime);
    if (!CG_Call(VT2_CG_GETSNAPSHOT, number, &cg.snap))
        return;
    CG_ServerCommands(cg.snap.serverCommandSequence);
    const playerState_s &ps = cg.snap.ps;
    if (cg.lastStep[0] == 1e9f)
        memcpy(cg.lastStep, ps.origin, sizeof(cg.lastStep));
    CG_Steps(ps);
    // The view from the player's eyes, over the whole window; the axis of a
    // level view (yaw only matters to this small game).
    refdef_t view = {};
    view.width = cg.glconfig.vidWidth > 0 ? cg.glconfig.vidWidth : 640;
    view.height = cg.glconfig.vidHeight > 0 ? cg.glconfig.vidHeight : 480;
    view.fov_x = 90;
    view.fov_y = 2 * std::atan(static_cast<float>(view.height) / view.width) * 180 / 3.14159265f;
    view.time = serverTime;
    memcpy(view.vieworg, ps.origin, sizeof(view.vieworg));
    view.vieworg[2] += ps.viewheight;
    float yaw = ps.viewangles[1];
    CG_Call(VT2_CG_CVAR_UPDATE, &cg.viewpos);
    float fixed[5] = {0, 0, 0, 0, 0};
    if (sscanf(cg.viewpos.string, "%f %f %f %f %f", &fixed[0], &fixed[1], &fixed[2], &fixed[3], &fixed[4]) >= 4) {
        memcpy(view.vieworg, fixed, sizeof(view.vieworg));
        yaw = fixed[3];
    }
    yaw *= 3.14159265f / 180;
    // A fifth value of "cg_viewpos" pitches the fixed view, degrees down (negative looks up).
    const float pitch = fixed[4] * 3.14159265f / 180;
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    float axis[3][3] = {{cp * std::cos(yaw), cp * std::sin(yaw), -sp},
                        {-std::sin(yaw), std::cos(yaw), 0},
                        {sp * std::cos(yaw), sp * std::sin(yaw), cp}};
    memcpy(view.viewaxis, axis, sizeof(view.viewaxis));
    memcpy(view.areamask, cg.snap.areamask, sizeof(cg.snap.areamask));
    memcpy(cg.viewOrigin, view.vieworg, sizeof(cg.viewOrigin));
    memcpy(cg.viewAngles, ps.viewangles, sizeof(cg.viewAngles));
    cg.haveView = 1;

    CG_Call(VT2_CG_R_CLEARSCENE);
    for (int i = 0; i < cg.snap.numEntities; i++) {
        const entityState_s &es = cg.snap.entities[i];
        refEntity_t ent = {};
        ent.reType = RT_MODEL;
        ent.hModel = cg.markerModel;
        // A door or another mover of the map is drawn by its own brush model.
        if (es.solid == SOLID_BMODEL && es.modelindex > 0 && es.modelindex < MAX_INLINE_MODELS &&
            cg.inlineModels[es.modelindex])
            ent.hModel = cg.inlineModels[es.modelindex];
        memcpy(ent.origin, es.origin, sizeof(ent.origin));
        memcpy(ent.oldorigin, es.origin, sizeof(ent.oldorigin));
        memcpy(ent.angles, es.angles, sizeof(ent.angles));
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        // The marker turns a quarter a second and bobs between its two frames;
        // other models keep their pose.
        if (ent.hModel == cg.markerModel) {
            const float turn = (serverTime % 4000) * (2 * 3.14159265f / 4000);
            const float spin[3][3] = {
                {std::cos(turn), std::sin(turn), 0}, {-std::sin(turn), std::cos(turn), 0}, {0, 0, 1}};
            memcpy(ent.axis, spin, sizeof(ent.axis));
            ent.oldframe = (serverTime / 1000) % 2;
            ent.frame = 1 - ent.oldframe;
            ent.backlerp = 1 - (serverTime % 1000) / 1000.0f;
        }
        // The figure: a skeletal model posed by its instance list, turned by its yaw.
        if (es.number == cg.figureEntity && cg.figureModel) {
            ent.hModel = cg.figureModel;
            ent.krael2 = &cg_figure;
            ent.radius = 64;
            const float yaw = es.angles[1] * 3.14159265f / 180;
            const float facing[3][3] = {
                {std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
            memcpy(ent.axis, facing, sizeof(ent.axis));
        }
        ent.modelScale[0] = ent.modelScale[1] = ent.modelScale[2] = 1;
        // Shadows fall on the floor (z = 0), just below the plane's height.
        ent.shadowPlane = 0.25f;
        ent.renderfx |= RF_SHADOW_PLANE;
        CG_Call(VT2_CG_R_ADDREFENTITYTOSCENE, &ent);
    }
    CG_AddSceneEffects(serverTime);
    CG_Call(VT2_CG_R_RENDERSCENE, &view);
    CG_DrawCrosshair();

    // Looping sounds last a frame: the hum is added again each one.
    CG_Call(VT2_CG_S_CLEARLOOPINGSOUNDS);
    if (cg.ambientSound) {
        const vec3_t still = {0, 0, 0};
        CG_Call(VT2_CG_S_UPDATEENTITYPOSITION, cg.ambientEntity, cg.ambientOrigin);
        CG_Call(VT2_CG_S_ADDLOOPINGSOUND, cg.ambientEntity, cg.ambientOrigin, still, cg.ambientSound, CHAN_AUTO);
    }
    CG_Call(VT2_CG_S_UPDATEENTITYPOSITION, ps.clientNum, ps.origin);
    CG_Call(VT2_CG_S_RESPATIALIZE, ps.clientNum, view.vieworg, axis, 0);

    cg.frames++;
    char text[96];
    snprintf(text, sizeof(text), "%d", cg.frames);
    CG_Call(VT2_CG_CVAR_SET, "cg_frames", text);
    snprintf(text, sizeof(text), "%g %g %g", ps.origin[0], ps.origin[1], ps.origin[2]);
    CG_Call(VT2_CG_CVAR_SET, "cg_origin", text);
}

// The view for the server's sight test: where the last frame looked from.
intptr_t CG_View(float *out, const float *from) {
    if (!cg.haveView)
        return 0;
    memcpy(out, from, 3 * sizeof(float));
    return 1;
}

}  // namespace

// A variant without a client game exports neither name.
#ifdef TESTGAME_NO_CGAME
#define TESTGAME_DLLENTRY NotDllEntry
#define TESTGAME_VMMAIN NotVmMain
#else
#define TESTGAME_DLLENTRY dllEntry
#define TESTGAME_VMMAIN vmMain
#endif

extern "C" __attribute__((visibility("default"))) void TESTGAME_DLLENTRY(vmSyscall_t syscall) { cg_syscall = syscall; }

extern "C" __attribute__((visibility("default"))) intptr_t TESTGAME_VMMAIN(intptr_t command, intptr_t a0, intptr_t a1,
                                                                           intptr_t, intptr_t, intptr_t, intptr_t,
                                                                           intptr_t, intptr_t, intptr_t, intptr_t) {
    switch (command) {
    case CG_INIT:
        CG_Init(static_cast<int>(a0));
        return 0;
    case CG_SHUTDOWN:
        cg.haveView = 0;
        return 0;
    case CG_DRAW_ACTIVE_FRAME:
        CG_DrawFrame(static_cast<int>(a0));
        return 0;
    case CG_GET_VIEW_ORIGIN:
        return CG_View(reinterpret_cast<float *>(a0), cg.viewOrigin);
    case CG_GET_VIEW_ANGLES:
        return CG_View(reinterpret_cast<float *>(a0), cg.viewAngles);
    }
    return 0;
}
