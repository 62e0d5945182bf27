// Fuzzes the shader scripts: the input is the only script ("shaders/fuzz.shader")
// of a registration on the recording GL, and the names it defines are then
// registered, which parses and finishes each: as pictures (mipped and not) and
// as a world surface would, with light maps and light styles picked by the
// name, and vertex light on or off. The renderer is registered once; each
// input starts the shader system again. Seeds: small scripts written by
// scripts/fuzz that use every stage keyword family.
#include <cstdint>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/zone.h"
#include "renderer/tr_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/fake_gl.h"

namespace {

// The names a script defines: each first token of a line that a "{" follows.
std::vector<std::string> DefinedNames(const std::string &script) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < script.size() && names.size() < 16) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(at, end - at);
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '{' && line[first] != '}' && line[first] != '/') {
            size_t last = line.find_first_of(" \t{", first);
            std::string name = line.substr(first, last == std::string::npos ? std::string::npos : last - first);
            if (!name.empty() && name.size() < MAX_QPATH)
                names.push_back(name);
        }
        at = end + 1;
    }
    return names;
}

// World surfaces as a map file may describe them: the light map of each light
// style (or vertex colour, or none) and the styles themselves.
struct LitSurface {
    int lightmaps[MAXLIGHTMAPS];
    uint8_t styles[MAXLIGHTMAPS];
};
const LitSurface litSurfaces[] = {
    {{0, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE}, {LS_NORMAL, LS_NONE, LS_NONE, LS_NONE}},
    {{0, 1, LIGHTMAP_VERTEX, 1}, {LS_NORMAL, 1, 2, 3}},                        // four styles, one by vertex colour
    {{1, 0, LIGHTMAP_NONE, LIGHTMAP_NONE}, {LS_NORMAL, 5, LS_NONE, LS_NONE}},  // two
    {{LIGHTMAP_VERTEX, LIGHTMAP_VERTEX, LIGHTMAP_VERTEX, LIGHTMAP_VERTEX}, {LS_NORMAL, 7, LS_NONE, LS_NONE}},
    {{0, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE}, {LS_NORMAL, 9, LS_NONE, LS_NONE}},  // a style without a map
    {{5, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE}, {LS_NORMAL, LS_NONE, LS_NONE, LS_NONE}},  // a map not loaded
    {{LIGHTMAP_FULLBRIGHT, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE}, {LS_NORMAL, LS_NONE, LS_NONE, LS_NONE}},
};
constexpr int LIT_SURFACES = sizeof(litSurfaces) / sizeof(litSurfaces[0]);

// The two light maps a world would have loaded.
image_t *fuzz_lightmaps[2];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (256 << 10))
        return 0;
    static rendererExports_t *re;
    const std::string script(reinterpret_cast<const char *>(data), size);
    TrMemSetFile("shaders/fuzz.shader", script);
    if (!re) {
        // One registration for the whole run: a new one per input spent two
        // thirds of the time making the built-in images again.
        FakeGL_Install();
        const rendererImports_t imports = TestRendererImports();
        re = GetRefAPI(REF_API_VERSION, &imports);
        TrMemResetFiles();
        const unsigned pixels[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
        TrMemSetFile("textures/x.tga", TrTga(2, 2, pixels));
        TrMemSetFile("shaders/fuzz.shader", "fuzz/start\n{\n}\n");
        glconfig_t config{};
        glConfig.vidWidth = 640;
        glConfig.vidHeight = 480;
        re->BeginRegistration(&config);
        // The back end's frame block is megabytes that no shader reaches;
        // made and zero-filled again per input it was half the run's time.
        // A tag of its own keeps it through the level memory's release.
        Z_MorphMallocTag(backEndData, TAG_TEMP_WORKSPACE);
        fuzz_lightmaps[0] = tr.whiteImage;
        fuzz_lightmaps[1] = tr.defaultImage;
        tr.lightmaps = fuzz_lightmaps;
        tr.numLightmaps = tr.maxLightmaps = 2;
        TrMemSetFile("shaders/fuzz.shader", script);
    }
    Fuzz_Run([&] {
        // Start the shader system again on this script, as a registration does.
        R_InitNextFrame();
        Cvar_Set2("r_vertexLight", "0", 1);  // a drop may have come between setting and clearing it
        R_InitShaders();
        for (const std::string &name : DefinedNames(script)) {
            re->RegisterShader(name.c_str());
            re->RegisterShaderNoMip(name.c_str());
            unsigned pick = 0;
            for (unsigned char c : name)
                pick += c;
            Cvar_Set2("r_vertexLight", pick / LIT_SURFACES % 2 ? "1" : "0", 1);
            const LitSurface &lit = litSurfaces[pick % LIT_SURFACES];
            R_FindShader(name.c_str(), lit.lightmaps, lit.styles, 1);
            Cvar_Set2("r_vertexLight", "0", 1);
        }
    });
    // The input's shaders, script text and name index are freed before it
    // ends: an input that left them to the next one had more allocations
    // than frees, and libFuzzer ran every such input again to look for leaks.
    Hunk_ClearToMark();
    ShaderEntryPtrs_Clear();
    fakeGL.Clear();
    return 0;
}
