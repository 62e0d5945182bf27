// Fuzzes the client's parser of server messages: the input is one message
// body (game state, configstrings, baselines, server commands, snapshots with
// entity and player deltas) read by CL_ParseServerMessage on a connected
// client of the started engine. Seeds: messages written by scripts/fuzz in
// the server's layout. A game state may start the client game.
// Every input meets the same client: a drop is handled as the frame loop
// handles it (the client disconnects); otherwise only what a message changes
// is put back (the client game, the level's records, the server commands),
// and so are the variables a game state's system info made or set, and the
// recording renderer's log of calls.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_renderer.h"

namespace {

struct SavedCvar {
    cvar_t *var;
    int modificationCount;
    std::string value;
};
std::vector<SavedCvar> savedCvars;

void SaveCvars() {
    for (cvar_t *var = cvar_vars; var; var = var->next)
        savedCvars.push_back({var, var->modificationCount, var->string});
}

// New variables come first in the list: those up to `known` are the input's.
void RestoreCvars(cvar_t *known) {
    for (cvar_t *var = cvar_vars; var && var != known;)
        var = (var->flags & CVAR_USER_CREATED) ? Cvar_Unset(var) : var->next;
    for (SavedCvar &saved : savedCvars) {
        if (saved.var->modificationCount == saved.modificationCount)
            continue;
        if (saved.value != saved.var->string)
            Cvar_Set2(saved.var->name, saved.value.c_str(), 1);
        saved.modificationCount = saved.var->modificationCount;
    }
}

// The connected client as it was before the message, without the packets and
// sound resets of a whole disconnect.
void ResetConnection() {
    if (cls.cgameStarted)
        CL_ShutdownCGame();
    CL_FreeServerCommands();
    memset(&cl, 0, sizeof(cl));
    clc.serverCommandSequence = 0;
    clc.reliableAcknowledge = 0;
    memset(clc.serverCommandNumbers, 0, sizeof(clc.serverCommandNumbers));
    cls.state = CONN_CONNECTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size > MAX_MSGLEN)
        return 0;
    static bool started;
    if (!started) {
        ClStartEngine();
        SaveCvars();
        started = true;
    }
    ClMessage m;
    memcpy(m.data, data, size);
    m.msg.cursize = static_cast<int>(size);
    cvar_t *known = cvar_vars;
    ClCatchDrop([&] {
        cls.state = CONN_CONNECTED;
        CL_ParseServerMessage(m.Done());
    });
    // A drop has disconnected the client already.
    if (cls.state != CONN_DISCONNECTED)
        ClCatchDrop(ResetConnection);
    RestoreCvars(known);
    // The recording renderer keeps every call it was given: nobody reads them here.
    testRenderer.calls.clear();
    return 0;
}
