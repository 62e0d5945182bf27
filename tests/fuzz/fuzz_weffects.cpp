// Fuzzes the world-effect commands: each line of the input is one command, as
// the game module or "r_we" sends them (clouds, winds, zones with vectors of
// any shape, counts of any size), followed by the wind and outside queries at
// a few points. The renderer is registered once on the recording GL with the
// clouds' pictures in memory; each input starts the world effects again.
#include <cstdint>
#include <string>
#include <vector>

#include "common/zone.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/fake_gl.h"

namespace {

int NoContents(const vec3_t, int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > 4096)
        return 0;
    static rendererExports_t *re;
    if (!re) {
        FakeGL_Install();
        const rendererImports_t imports = TestRendererImports();
        re = GetRefAPI(REF_API_VERSION, &imports);
        TrMemResetFiles();
        const unsigned pixels[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        for (const char *name : {"gfx/world/rain.tga", "gfx/effects/snowflake1.tga", "gfx/effects/snowpuff1.tga",
                                 "gfx/effects/alpha_smoke2b.tga"})
            TrMemSetFile(name, TrTga(2, 2, pixels));
        glconfig_t config{};
        glConfig.vidWidth = 640;
        glConfig.vidHeight = 480;
        re->BeginRegistration(&config);
        Z_MorphMallocTag(backEndData, TAG_TEMP_WORKSPACE);
        ri.CM_PointContents = NoContents;
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    Fuzz_Run([&] {
        R_InitWorldEffects();
        size_t at = 0;
        for (int lines = 0; at <= text.size() && lines < 32; lines++) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            R_WorldEffectCommand(text.substr(at, end - at).c_str());
            at = end + 1;
        }
        const float points[3][3] = {{0, 0, 0}, {-33, 17, -1}, {1e9f, -1e9f, 5}};
        for (const auto &p : points) {
            float v[3], speed;
            float point[3] = {p[0], p[1], p[2]};
            R_GetWindVector(v, point);
            R_GetWindSpeed(speed, point);
            R_GetWindGusting(point);
            R_IsOutside(point);
            R_IsShaking(point);
            R_IsOutsideCausingPain(point);
        }
        R_GetChanceOfSaberFizz();
    });
    R_InitWorldEffects();
    fakeGL.Clear();
    return 0;
}
