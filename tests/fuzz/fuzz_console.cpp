// Fuzzes the console's ring: printed text of any bytes (colour escapes, line
// ends, carriage returns, words of every length) on screens of changing
// widths, with scroll-back, resizes and the panel and notify drawing in
// between. Byte 0 picks the first width, byte 1 the number of pieces; the
// rest is the text, printed piece by piece. The recording renderer's table,
// with the two drawing calls the console makes answered quietly.
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_renderer.h"

namespace {

const int widths[8] = {0, 8, 16, 24, 320, 640, 1024, 1366};

// The colour is read as a renderer reads it; nothing is recorded: writing every
// character's picture as text was a third of the run's time.
volatile float colourSink;
void QuietSetColor(const float *rgba) {
    if (rgba)
        colourSink = rgba[0] + rgba[1] + rgba[2] + rgba[3];
}
void QuietStretchPic(float, float, float, float, float, float, float, float, qhandle_t) {}

void SetWidth(int choice) {
    cls.glconfig.vidWidth = widths[choice & 7];
    cls.glconfig.vidHeight = cls.glconfig.vidWidth * 3 / 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 2 || size > 65536)
        return 0;
    static const bool started = [] {
        Fuzz_GameDir();  // the variables and commands the console registers
        Con_Init();
        re = *TestGetRefAPI(REF_API_VERSION, nullptr);
        re.SetColor = QuietSetColor;
        re.DrawStretchPic = QuietStretchPic;
        return true;
    }();
    (void)started;
    memset(&con, 0, sizeof(con));
    cls.state = CONN_ACTIVE;
    SetWidth(data[0]);
    const int pieces = 1 + data[1] % 8;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    const size_t step = text.size() / pieces + 1;
    for (size_t at = 0; at < text.size(); at += step) {
        const std::string piece = text.substr(at, step);
        CL_ConsolePrint(piece.c_str());
        const unsigned char pick = static_cast<unsigned char>(piece.empty() ? 0 : piece[0]);
        switch (pick % 6) {
        case 0:
            Con_PageUp();
            break;
        case 1:
            Con_PageDown();
            break;
        case 2:
            Con_Top();
            break;
        case 3:
            SetWidth(pick >> 3);
            Con_CheckResize();
            break;
        case 4:
            con.displayFrac = 0.5f;
            Con_DrawConsole();
            break;
        default:
            con.displayFrac = 0;
            cls.realTime += pick;
            Con_DrawConsole();
            break;
        }
    }
    testRenderer.calls.clear();
    return 0;
}
