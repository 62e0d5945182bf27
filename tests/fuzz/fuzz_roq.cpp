// Fuzzes cinematic playback: the input is written as "video/fuzz.roq" in the
// client tests' started engine (recording renderer) and played twice, each
// for at most 300 frames with drawing: as the command cinematic ("cinematic
// fuzz", byte 3 of the signature's ignored size picking the hold or loop
// option), through whole engine frames until the takeover ends; then in a
// slot of its own (byte 2 picking loop, hold and texture), run, drawn and
// uploaded every 33 ms of a clock the harness sets, its last frame resampled
// when its size asks for it. Seeds: ffmpeg's mono and stereo test videos.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/client/support/cl_roq_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_renderer.h"

namespace {

constexpr int MAX_FRAMES = 300;

int fuzzNow;
int FuzzClock() { return fuzzNow; }

void PlayByCommand(const uint8_t *data, size_t size) {
    const char *option = "";
    if (size > 3)
        option = data[3] % 3 == 1 ? " 1" : data[3] % 3 == 2 ? " 2" : "";
    ClCatchDrop([&] {
        Cbuf_ExecuteText(EXEC_NOW, va("cinematic fuzz%s", option));
        for (int frame = 0; frame < MAX_FRAMES && cls.state == CONN_CINEMATIC; frame++)
            ClFrame();
        SCR_StopCinematic(0);
    });
    if (cls.state == CONN_CINEMATIC)
        cls.state = CONN_DISCONNECTED;
}

void PlayInASlot(const uint8_t *data, size_t size) {
    int flags = 0;
    if (size > 2)
        flags = (data[2] & 1 ? CIN_REPEAT : 0) | (data[2] & 2 ? CIN_HOLDLAST : 0) | (data[2] & 4 ? CIN_TEXTURE : 0);
    static std::vector<int> resampled(CIN_RESAMPLE_SIZE * CIN_RESAMPLE_SIZE);
    fuzzNow = Sys_Milliseconds();
    Sys_SetMillisecondsSource(FuzzClock);
    ClCatchDrop([&] {
        const int handle = CIN_PlayCinematic("fuzz", 0, 0, 256, 256, flags, nullptr);
        if (handle < 0)
            return;
        for (int frame = 0; frame < MAX_FRAMES; frame++) {
            fuzzNow += 33;
            const int status = CIN_RunCinematic(handle);
            CIN_DrawCinematic(handle);
            CIN_UploadCinematic(handle);
            if (status == CIN_ENDED || (status == CIN_IDLE && !cinTable[handle].fileName[0]))
                break;
        }
        const cinSlot_t &slot = cinTable[handle];
        if (slot.buf && (slot.CIN_WIDTH != slot.drawX || slot.CIN_HEIGHT != slot.drawY))
            CIN_ResampleCinematic(handle, resampled.data());
        CIN_StopCinematic(handle);
    });
    ClRestoreClock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    static bool started;
    if (!started) {
        ClStartEngine();
        ClFrame();  // the renderer and the sound system have started
        started = true;
    }
    ClWriteGameFile("video/fuzz.roq", std::string(reinterpret_cast<const char *>(data), size));
    PlayByCommand(data, size);
    PlayInASlot(data, size);
    // Every slot as a fresh one, so that no input sees the last one's frame.
    CIN_CloseAllVideos();
    for (cinSlot_t &slot : cinTable)
        if (slot.fileName[0] || slot.buf) {
            CIN_CloseSlotFile(static_cast<int>(&slot - cinTable));
            memset(&slot, 0, sizeof(slot));
        }
    currentHandle = -1;
    Cvar_Set("nextmap", "");
    // The recording renderer keeps every call it was given: nobody reads them here.
    testRenderer.calls.clear();
    return 0;
}
