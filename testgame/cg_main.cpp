// The test game module's client-game half: the engine binds it through
// "dllEntry" and calls it through "vmMain". On start it loads the world and
// registers a few media; every frame it fetches the newest snapshot, reads
// the player state and the entities, and builds a scene from them. It calls
// the engine with the older title's call numbers (client/cg_public.h), as the
// real module does. What it saw is left in two console variables for whoever
// watches it run: "cg_frames" (frames drawn from a valid snapshot) and
// "cg_origin" (the player's origin in the last of them). The game half's
// skeletal figure is drawn through its instance list. "cg_viewpos", set to
// "x y z yaw", fixes the view there instead of at the player's eyes, so that
// pictures of the level can be taken from known places.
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

constexpr int MAX_INLINE_MODELS = 32;

constexpr int TG_CS_FIGURE = 1202;  // the game half's "<entity> <instance list handle>"

struct cgState_t {
    int markerModel;
    int figureModel;
    int figureEntity;                     // -1 none
    int inlineModels[MAX_INLINE_MODELS];  // "*1", "*2", ... of the world; 0 past the last
    int crosshairShader;
    int stepSound;
    int frames;
    int haveView;
    vec3_t viewOrigin;
    vec3_t viewAngles;
    glconfig_t glconfig;
    vmCvar_t viewpos;
    snapshot_s snap;  // large: kept here, not on the stack
};
cgState_t cg;
CKrael2Info_v cg_figure;  // the game half's list: copying its handle shares the list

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

void CG_Init() {
    memset(&cg, 0, sizeof(cg));
    static gameState_t gs;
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
    // Mouse motion turns the view only once a sensitivity is set.
    float sensitivity = 1;
    uint32_t bits;
    memcpy(&bits, &sensitivity, sizeof(bits));
    CG_Call(VT2_CG_SETUSERCMDVALUE, 0, static_cast<intptr_t>(bits), 0, 0);
    CG_Call(VT2_CG_CVAR_SET, "cg_frames", "0");
    CG_Call(VT2_CG_CVAR_REGISTER, &cg.viewpos, "cg_viewpos", "", 0);
    CG_Call(VT2_CG_GETGLCONFIG, &cg.glconfig);
    // The words come from the module's read-only data, the map name from its
    // stack: pointers of either kind pass the gate whole.
    CG_Printf("testgame: client game started on ");
    CG_Printf(path);
    CG_Printf("\n");
}

void CG_DrawFrame(int serverTime) {
    int number = 0, snapTime = 0;
    CG_Call(VT2_CG_GETCURRENTSNAPSHOTNUMBER, &number, &snapTime);
    if (!CG_Call(VT2_CG_GETSNAPSHOT, number, &cg.snap))
        return;
    const playerState_s &ps = cg.snap.ps;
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
    float fixed[4];
    if (sscanf(cg.viewpos.string, "%f %f %f %f", &fixed[0], &fixed[1], &fixed[2], &fixed[3]) == 4) {
        memcpy(view.vieworg, fixed, sizeof(view.vieworg));
        yaw = fixed[3];
    }
    yaw *= 3.14159265f / 180;
    float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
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
        CG_Call(VT2_CG_R_ADDREFENTITYTOSCENE, &ent);
    }
    CG_Call(VT2_CG_R_RENDERSCENE, &view);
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
        CG_Init();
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
