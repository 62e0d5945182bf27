// Fuzzes the shader scripts: the input is the only script ("shaders/fuzz.shader")
// of a registration on the recording GL, and the names it defines are then
// registered, which parses and finishes each. Seeds: small scripts written by
// scripts/fuzz that use every stage keyword family.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > (256 << 10))
        return 0;
    static rendererExports_t *re;
    if (!re) {
        FakeGL_Install();
        const rendererImports_t imports = TestRendererImports();
        re = GetRefAPI(REF_API_VERSION, &imports);
    }
    const std::string script(reinterpret_cast<const char *>(data), size);
    TrMemResetFiles();
    const unsigned pixels[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
    TrMemSetFile("textures/x.tga", TrTga(2, 2, pixels));
    TrMemSetFile("shaders/fuzz.shader", script);
    Fuzz_Run([&] {
        glconfig_t config{};
        glConfig = glconfig_t{};
        glConfig.vidWidth = 640;
        glConfig.vidHeight = 480;
        re->BeginRegistration(&config);
        for (const std::string &name : DefinedNames(script)) {
            re->RegisterShader(name.c_str());
            re->RegisterShaderNoMip(name.c_str());
        }
    });
    re->Shutdown(0, 0);
    Hunk_ClearToMark();
    R_ClearStuffToStopKrael2CrashingThings();
    R_Images_Clear();
    glConfig = glconfig_t{};
    memset(&glState, 0, sizeof(glState));
    fakeGL.Clear();
    return 0;
}
