// Fuzzes what draws a world the loader has accepted: the input is served as
// "maps/fuzz.bsp" and, when it loads, views from the middle of its bounds and
// from its corners, looking six ways, are rendered (marks, tree walk, culls,
// lighting of an entity from the light grid) and their surfaces tessellated
// by the back end on the recording GL (its call log off), with one
// registration kept for the whole run and the level ended after every input.
// The map mutator changes lump offsets and lengths, record counts and indices.
// Seeds: the map tool's maps.
#include <cstdint>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_level.h"

namespace {

TrKeptRegistration *fuzzWorld;

const float AXES[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

void DrawViews() {
    const bmodel_t &world = tr.world->bmodels[0];
    vec3_t points[3];
    for (int k = 0; k < 3; k++) {
        points[0][k] = 0.5f * (world.bounds[0][k] + world.bounds[1][k]);
        points[1][k] = world.bounds[0][k] + 1;
        points[2][k] = world.bounds[1][k] - 1;
    }
    for (const vec3_t &at : points) {
        for (const float *forward : AXES) {
            refdef_t fd{};
            fd.width = 640;
            fd.height = 480;
            fd.fov_x = 90;
            fd.fov_y = 73.74f;
            VectorCopy(at, fd.vieworg);
            VectorCopy(forward, fd.viewaxis[0]);
            PerpendicularVector(fd.viewaxis[1], forward);
            CrossProduct(fd.viewaxis[0], fd.viewaxis[1], fd.viewaxis[2]);
            RE_BeginFrame(STEREO_CENTER);
            RE_ClearScene();
            vec3_t ambient, directed, dir;
            RE_GetLighting(at, ambient, directed, dir);
            RE_AddLightToScene(at, 200, 1, 1, 1);
            RE_RenderScene(&fd);
            // A frame's end without the swap: the back end's per-frame
            // counters are cleared, or over a run's millions of frames they overflow.
            R_IssueRenderCommands(1);
            R_InitNextFrame();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
    fuzzWorld = new TrKeptRegistration;
    fuzzWorld->Start();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    return Fuzz_MutateMapImage(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (4 << 20))
        return 0;
    TrMemSetFile("maps/fuzz.bsp", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([] {
        RE_LoadWorldMap("maps/fuzz.bsp");
        if (tr.world)
            DrawViews();
    });
    fuzzWorld->level.EndLevel();
    return 0;
}
