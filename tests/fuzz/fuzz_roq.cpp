// Fuzzes the RoQ decoder: the input is written as "video/fuzz.roq", opened in
// a slot (byte 2 of the signature's ignored size picks loop and hold), decoded
// chunk by chunk for at most 40 steps (a seed and a half), and its last frame
// resampled when the player would: the harness's client reports no texture
// size, so frames above 256 texels are scaled for it. Seeds: ffmpeg's mono and
// stereo test videos.
#include <cstdint>
#include <string>
#include <vector>

#include "client/cl_cin.h"
#include "client/cl_local.h"
#include "common/cvar.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    const std::string base = Fuzz_GameDir();
    if (!cl_inGameVideo)
        cl_inGameVideo = Cvar_Get("cl_inGameVideo", "1", 0);
    WriteHostFile(base + "/video/fuzz.roq", std::string(reinterpret_cast<const char *>(data), size));
    const int flags = size > 2 ? (data[2] & 1 ? CIN_REPEAT : 0) | (data[2] & 2 ? CIN_HOLDLAST : 0) : 0;
    static std::vector<int> resampled(256 * 256);
    Fuzz_Run([&] {
        const int handle = CIN_PlayCinematic("fuzz", 0, 0, 256, 256, flags, nullptr);
        if (handle < 0)
            return;
        cinSlot_t &slot = cinTable[handle];
        for (int step = 0; step < 40 && (slot.status == CIN_PLAYING || slot.status == CIN_LOOPED); step++) {
            currentHandle = handle;
            slot.status = CIN_PLAYING;
            RoQInterrupt();
        }
        if (slot.buf && (slot.CIN_WIDTH != slot.drawX || slot.CIN_HEIGHT != slot.drawY))
            CIN_ResampleCinematic(handle, resampled.data());
        CIN_CloseSlotFile(handle);
        slot.fileName[0] = 0;
        slot.status = CIN_IDLE;
    });
    return 0;
}
