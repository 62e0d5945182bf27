// Fuzzes the RoQ decoder: the input is written as "video/fuzz.roq", opened in
// a slot (byte 2 of the signature's ignored size picks loop and hold), decoded
// chunk by chunk for at most 40 steps (a seed and a half) and at most two
// passes of a looping video (the second starts from the kept block list; a
// third would take the same paths again), and its last frame resampled when
// the player would: the harness's client reports no texture size, so frames
// above 256 texels are scaled for it. The resampling reads only by the frame's
// size and the buffer it lies in, never by its pixels: each such layout is
// resampled once per process. Seeds: ffmpeg's mono and stereo test videos.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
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
    static std::set<std::tuple<int, int, long>> resampledLayouts;
    Fuzz_Run([&] {
        const int handle = CIN_PlayCinematic("fuzz", 0, 0, 256, 256, flags, nullptr);
        if (handle < 0)
            return;
        cinSlot_t &slot = cinTable[handle];
        int passes = 1;
        for (int step = 0; step < 40 && (slot.status == CIN_PLAYING || slot.status == CIN_LOOPED); step++) {
            if (slot.status == CIN_LOOPED && ++passes > 2)
                break;
            currentHandle = handle;
            slot.status = CIN_PLAYING;
            RoQInterrupt();
        }
        if (slot.buf && (slot.CIN_WIDTH != slot.drawX || slot.CIN_HEIGHT != slot.drawY) &&
            resampledLayouts.insert({slot.CIN_WIDTH, slot.CIN_HEIGHT, static_cast<long>(slot.buf - cin.linbuf)}).second)
            CIN_ResampleCinematic(handle, resampled.data());
        CIN_CloseSlotFile(handle);
    });
    // The slot as a fresh one, so that no input sees the last one's frame.
    for (cinSlot_t &slot : cinTable)
        if (slot.fileName[0] || slot.buf) {
            CIN_CloseSlotFile(static_cast<int>(&slot - cinTable));
            memset(&slot, 0, sizeof(slot));
        }
    currentHandle = -1;
    return 0;
}
