// One server frame of the demo map (which the build writes next to the
// benchmark program, with the test game module) with 500 linked entities
// moving every game frame and one active client that gets a snapshot of them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "server/sv_local.h"

namespace {

std::string homeRoot;
void RemoveHome() {
    if (!homeRoot.empty())
        system(("rm -rf '" + homeRoot + "'").c_str());
}

const netadr_t loopback = {NA_LOOPBACK, 0};
byte packet[MAX_MSGLEN];

void DeliverToServer() {
    msg_t msg;
    netadr_t from;
    MSG_Init(&msg, packet, sizeof(packet));
    while (NET_GetLoopPacket(NS_SERVER, &from, &msg)) {
        SV_PacketEvent(from, &msg);
        MSG_Init(&msg, packet, sizeof(packet));
    }
}

int DrainClient() {
    msg_t msg;
    netadr_t from;
    int bytes = 0;
    MSG_Init(&msg, packet, sizeof(packet));
    while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) {
        bytes += msg.cursize;
        MSG_Init(&msg, packet, sizeof(packet));
    }
    return bytes;
}

void SendMove(netchan_t *chan, int serverId, int number) {
    byte buffer[64];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteByte(&msg, clc_move);
    MSG_WriteLong(&msg, 0);
    MSG_WriteLong(&msg, serverId);
    MSG_WriteLong(&msg, 0);
    MSG_WriteLong(&msg, -1);
    MSG_WriteLong(&msg, number);
    MSG_WriteByte(&msg, 1);
    usercmd_s zero = {}, cmd = {};
    MSG_WriteDeltaUsercmd(&msg, &zero, &cmd);
    Netchan_Transmit(chan, msg.cursize, msg.data);
    DeliverToServer();
}

// Starts the engine's services, the demo map, the client and the markers;
// false when the demo data is missing.
bool StartLevel() {
    static int started = -1;
    if (started != -1)
        return started;
    started = 0;
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) < 0)
        return false;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    Cvar_Init();
    Cbuf_Init();
    Cmd_Init();
    Netchan_Init(1);
    Cvar_Set("fs_basepath", dir.c_str());
    char pattern[] = "/tmp/zarvik_bench_XXXXXX";
    homeRoot = mkdtemp(pattern);
    atexit(RemoveHome);
    Cvar_Set("fs_homepath", homeRoot.c_str());
    Cvar_Set("fs_cdpath", "");
    Cvar_Get("cl_paused", "0", CVAR_ROM);
    Cvar_Get("timescale", "1", 0);
    FS_InitFilesystem();
    SV_Init();
    Cvar_Set("sv_timeout", "1000000");  // the benchmark's client never answers

    try {
        Cmd_ExecuteString("map tworooms");
    } catch (const comThrownError_t &) {
        return false;
    }
    if (sv.state != SS_GAME)
        return false;

    static netchan_t chan;
    Netchan_Setup(NS_CLIENT, &chan, loopback, Cvar_VariableIntegerValue("net_qport"));
    NET_OutOfBandPrint(NS_CLIENT, loopback, "connect \"\\name\\Bench\\protocol\\40\\qport\\%i\"", chan.qport);
    DeliverToServer();
    SendMove(&chan, sv.serverId - 1, 1);  // another level's id asks for the game state
    DrainClient();
    SendMove(&chan, sv.serverId, 2);  // enters the world
    if (svs.clients->state != CS_ACTIVE)
        return false;
    Cmd_ExecuteString("tg_markers 500 -160 0 40");
    started = 1;
    return true;
}

void BM_ServerFrame(benchmark::State &state) {
    if (!StartLevel()) {
        state.SkipWithError("the demo map or the test game module is missing");
        return;
    }
    int linked = 0;
    for (int i = 0; i < ge->num_entities; i++)
        linked += SV_GentityNum(i)->linked;
    int64_t bytes = 0;
    for (auto _ : state) {
        SV_Frame(50, 0);
        bytes += DrainClient();
    }
    state.counters["linked"] = linked;
    state.counters["snapshot_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["entities_sent"] =
        svs.clients->frames[(svs.clients->netchan.outgoingSequence - 1) & PACKET_MASK].num_entities;
}
BENCHMARK(BM_ServerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
