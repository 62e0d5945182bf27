// Fuzzes the client's parser of server messages: the input is one message
// body (game state, configstrings, baselines, server commands, snapshots with
// entity and player deltas) read by CL_ParseServerMessage on a connected
// client of the started engine. Seeds: messages written by scripts/fuzz in
// the server's layout. A game state may start the client game; the client is
// disconnected after every input.
#include <cstdint>
#include <cstring>

#include "tests/client/support/cl_fixture.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > MAX_MSGLEN)
        return 0;
    static bool started;
    if (!started) {
        ClStartEngine();
        started = true;
    }
    ClMessage m;
    memcpy(m.data, data, size);
    m.msg.cursize = static_cast<int>(size);
    ClCatchDrop([&] {
        cls.state = CONN_CONNECTED;
        CL_ParseServerMessage(m.Done());
    });
    ClCatchDrop([] { CL_Disconnect(); });
    return 0;
}
