// Fuzzes the font data file: the input is served as "fonts/fuzz.fontdat" and
// registered on a renderer started on the recording GL, then measured, drawn
// (plain, shadowed, width-limited, scaled), listed and reloaded. A
// field-aware mutator writes doubtful values into the glyph records' fields
// and the four metrics, where byte flips seldom make a NaN or an extreme.
// Seeds: fonts made by tools/fontbuild and a blank file of the right length.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "renderer/tr_font.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

rendererExports_t *fuzz_re;

void StartRenderer() {
    if (fuzz_re)
        return;
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
    FakeGL_Install();
    const rendererImports_t imports = TestRendererImports();
    fuzz_re = GetRefAPI(REF_API_VERSION, &imports);
    glConfig = glconfig_t{};
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glconfig_t config;
    fuzz_re->BeginRegistration(&config);
}

// Byte offsets of the 16-bit fields of a record and of the metrics, and of the 32-bit ones.
const int shortFields[] = {0, 2, 4, 6};
const int longFields[] = {8, 12, 16, 20, 24};

void PutShort(uint8_t *data, size_t at, int v) {
    data[at] = static_cast<uint8_t>(v);
    data[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLong(uint8_t *data, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size != FONT_FILE_BYTES || rng() % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    static const int shorts[] = {0, -1, 1, 32767, -32768, 255, 256, -256};
    const float inf = std::numeric_limits<float>::infinity();
    const float floats[] = {0.0f, -1.0f, 2.0f, 1e30f, -1e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    if (rng() % 5 == 0) {
        // One of the four metrics.
        PutShort(data, FONT_GLYPHS * FONT_GLYPH_BYTES + 2 * (rng() % 4), shorts[rng() % 8]);
        return size;
    }
    const size_t record = static_cast<size_t>(rng() % FONT_GLYPHS) * FONT_GLYPH_BYTES;
    if (rng() % 2) {
        PutShort(data, record + shortFields[rng() % 4], shorts[rng() % 8]);
    } else {
        const int field = longFields[rng() % 5];
        const uint32_t value =
            field == 8 ? static_cast<uint32_t>(shorts[rng() % 8]) * 65537u : FloatBits(floats[rng() % 8]);
        PutLong(data, record + field, value);
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    StartRenderer();
    if (size > 65536)
        return 0;
    TrMemSetFile("fonts/fuzz.fontdat", std::string(reinterpret_cast<const char *>(data), size));
    Fuzz_Run([&] {
        R_ShutdownFonts();
        const int font = fuzz_re->RegisterFont("fuzz");
        const char *texts[] = {"^1Hello\nworld ^", "A B\r\n\tC^9", "\xb0\xa1\x81\x40.?!"};
        for (const char *text : texts) {
            fuzz_re->Font_StrLenPixels(text, font, 1.0f);
            fuzz_re->Font_StrLenPixels(text, font, 1e6f);
            fuzz_re->Font_StrLenChars(text);
            fuzz_re->Font_HeightPixels(font, 3.5f);
            fuzz_re->Font_DrawString(10, 10, text, nullptr, font, -1, 1.0f);
            fuzz_re->Font_DrawString(10, 10, text, nullptr, font | STYLE_DROPSHADOW, 40, 0.5f);
            fuzz_re->Font_DrawString(-5, 500, text, nullptr, font | STYLE_DROPSHADOW, -1, 1e6f);
            backEndData->commands.used = 0;
        }
        Cmd_ExecuteString("fontlist");
        Cmd_ExecuteString("r_reloadfonts");
        fakeGL.Clear();
    });
    return 0;
}
