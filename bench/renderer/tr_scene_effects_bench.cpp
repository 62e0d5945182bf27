// One view of the demo map (base/maps/tworooms.bsp with the demo's shader
// scripts, pictures and marker model) with every effect of the scene on (a
// three-stage sky, the grass's surface sprites, a rain cloud of 1,000
// particles, a dynamic light, marks on a wall, the marker model's stencil
// shadow) against all of them off ("r_fastsky" 1, no sprites, no clouds, no
// light, marks or shadows), on a GL table that only counts its calls. Reports
// microseconds per view for the front end and the back end apart, and the
// view's GL calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench/renderer/tr_bench.h"
#include "common/cvar.h"

namespace {

// The demo's scripts, as the build copied them.
const char *const SCRIPTS[] = {"tworooms.shader", "marker.shader", "zarvik.shader", nullptr};

rendererImports_t SceneImports() {
    rendererImports_t imports = TrBench_Imports(SCRIPTS);
    // The weather cache is neither read nor written: the zone is sampled once.
    imports.FS_FOpenFileRead = [](const char *, int *file, int) {
        *file = 0;
        return -1;
    };
    imports.FS_FOpenFileWrite = [](const char *, int) { return 0; };
    // Room B (x beyond the dividing wall) is outside, as the map's brush says.
    imports.CM_PointContents = [](const vec3_t p, int) { return p[0] > 8 ? 0x10000 : 0; };
    imports.CL_IsRunningInGameCinematic = []() { return 0; };
    return imports;
}

rendererExports_t *re;
qhandle_t marker, markShader;
polyVert_t markVerts[64];
markFragment_t markFragments[8];
int numMarkFragments;

bool Prepare() {
    static bool tried;
    if (tried)
        return re != nullptr;
    tried = true;
    re = TrBench_StartRenderer(SceneImports(), "maps/tworooms.bsp");
    if (!re)
        return false;
    marker = re->RegisterModel("models/marker.md3");
    markShader = re->RegisterShader("textures/tworooms/mark");
    // The test game's marks: a square on room A's south wall.
    const vec3_t square[4] = {{-88, -120, 40}, {-40, -120, 40}, {-40, -120, 88}, {-88, -120, 88}};
    const vec3_t projection = {0, -16, 0};
    vec3_t points[64];
    numMarkFragments = re->MarkFragments(4, square, projection, 64, points[0], 8, markFragments);
    for (int i = 0; i < 64; i++)
        markVerts[i] = polyVert_t{{points[i][0], points[i][1], points[i][2]}, {0, 0}, {255, 255, 255, 255}};
    return true;
}

// From room A's south-east corner towards the grass and the doorway, a little down.
refdef_t DemoView(int time) {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = 110;
    fd.fov_y = 90;
    fd.time = time;
    VectorSet(fd.vieworg, -40, -110, 100);
    const float pitch = 0.25f;
    VectorSet(fd.viewaxis[0], 0, cosf(pitch), -sinf(pitch));
    VectorSet(fd.viewaxis[1], -1, 0, 0);
    VectorSet(fd.viewaxis[2], 0, sinf(pitch), cosf(pitch));
    return fd;
}

void SetEffects(bool on) {
    Cvar_Set("r_fastsky", on ? "0" : "1");
    Cvar_Set("r_surfaceSprites", on ? "1" : "0");
    Cvar_Set("cg_shadows", on ? "2" : "0");
    Cvar_Set("r_dynamiclight", on ? "1" : "0");
    re->InitWorldEffects();
    if (on) {
        re->WorldEffectCommand("zone ( -256 -128 0 ) ( 256 128 128 )");
        re->WorldEffectCommand("rain");
    }
}

// The marker model with its shadow; with the effects, the marks and the light.
bool addEffects;
void AddScene() {
    refEntity_t ent{};
    ent.reType = RT_MODEL;
    ent.hModel = marker;
    VectorSet(ent.origin, -48, 0, 24);
    VectorCopy(ent.origin, ent.oldorigin);
    ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
    ent.modelScale[0] = ent.modelScale[1] = ent.modelScale[2] = 1;
    ent.shadowPlane = 0.25f;
    ent.renderfx = RF_SHADOW_PLANE;
    re->AddRefEntityToScene(&ent);
    if (!addEffects)
        return;
    for (int f = 0; f < numMarkFragments; f++)
        re->AddPolyToScene(markShader, markFragments[f].numPoints, &markVerts[markFragments[f].firstPoint]);
    const vec3_t light = {-64, -96, 64};
    re->AddLightToScene(light, 160, 1, 0.6f, 0.2f);
}

// state.range(0): 1 every effect on, 0 all off.
void BM_DemoView(benchmark::State &state) {
    if (!Prepare()) {
        state.SkipWithError("maps/tworooms.bsp did not load (the build writes it)");
        return;
    }
    const bool on = state.range(0) != 0;
    SetEffects(on);
    trBenchFrames_t frames;
    int time = 1000;
    addEffects = on;
    for (auto _ : state)
        TrBench_RenderFrame(re, DemoView(time += 16), AddScene, &frames);
    TrBench_ReportFrames(state, frames);
    SetEffects(false);
}
BENCHMARK(BM_DemoView)->ArgName("effects")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
