// Fuzzes the weather cache: the input is the file "maps/fz.weather" in the
// scratch game directory, read back by the first cloud frame of a level with
// two small weather zones; a file that does not fit is rebuilt from the point
// contents of a stand-in map (outside above z = 0). The renderer is
// registered once on the recording GL; each input starts the effects again.
#include <cstdint>
#include <string>

#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/fake_gl.h"

namespace {

int OutsideAboveZero(const vec3_t p, int) { return p[2] > 0 ? 0x10000 : 0; }

world_t fuzzWorld;
bmodel_t fuzzModel;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > 8192)
        return 0;
    static rendererExports_t *re;
    static std::string dir;
    if (!re) {
        dir = Fuzz_GameDir();
        FakeGL_Install();
        const rendererImports_t imports = TestRendererImports();
        re = GetRefAPI(REF_API_VERSION, &imports);
        TrMemResetFiles();
        const unsigned pixels[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        TrMemSetFile("gfx/effects/snowpuff1.tga", TrTga(2, 2, pixels));
        glconfig_t config{};
        glConfig.vidWidth = 640;
        glConfig.vidHeight = 480;
        re->BeginRegistration(&config);
        Z_MorphMallocTag(backEndData, TAG_TEMP_WORKSPACE);
        Cvar_Get("mapname", "", 0);
        Cvar_Set("mapname", "fz");
        Cvar_Get("sv_mapChecksum", "", 0);
        Cvar_Set("sv_mapChecksum", "77");
        ri.CM_PointContents = OutsideAboveZero;
        fuzzWorld.bmodels = &fuzzModel;
    }
    WriteHostFile(dir + "/maps/fz.weather", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([&] {
        R_InitWorldEffects();
        tr.world = &fuzzWorld;
        float mins[2][3] = {{-64, -64, -64}, {64, -32, 0}}, maxs[2][3] = {{64, 64, 64}, {128, 32, 1100}};
        R_AddWeatherZone(mins[0], maxs[0]);
        R_AddWeatherZone(mins[1], maxs[1]);
        R_WorldEffectCommand("spacedust 0");
        backEnd.refdef.frametime = 10;
        RB_RenderWorldEffects();
        float point[3] = {-5, 3, -40};
        R_IsOutside(point);
    });
    tr.world = nullptr;
    R_InitWorldEffects();
    fakeGL.Clear();
    return 0;
}
