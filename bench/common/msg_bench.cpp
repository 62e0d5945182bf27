// Cost of the player-state delta, the largest coding in every snapshot: a
// typical frame (a few fields move) and a worst case (every field and array
// entry changes).
#include <benchmark/benchmark.h>

#include <cstring>

#include "common/msg.h"

namespace {

// Builds two successors of one base player state and times coding each of them as a delta against
// that base, and decoding it again. Write and Read share the pattern: the states and the message
// buffer are prepared before the timed loop, so an iteration holds just the message reset and one
// delta call. The delta must be read against the same from state it was written against.
// FewChanged moves five values, such as commandTime from 123456 to 123506 and origin[0] from
// 1024.5 to 1027.75.
playerState_s FewChanged(const playerState_s &from) {
    playerState_s to = from;
    to.commandTime += 50;
    to.origin[0] += 3.25f;
    to.velocity[1] = 120.0f;
    to.viewangles[1] = 91.5f;
    to.stats[0] -= 1;
    return to;
}

playerState_s AllChanged(const playerState_s &from) {
    playerState_s to = from;
    for (const netField_t &field : playerStateFields) {
        int word;
        // Reads from the old state and writes to the new one, so the result doesn't depend on the
        // order of the table. Each entry is handled as one 4-byte word.
        memcpy(&word, reinterpret_cast<const byte *>(&from) + field.offset, 4);
        word = field.bits == 0 ? 0x40490FDB + word : word + 1;  // floats near pi stay full floats
        memcpy(reinterpret_cast<byte *>(&to) + field.offset, &word, 4);
    }
    // MAX_STATS bounds three arrays here, so persistant and powerups must have at least that many
    // entries.
    for (int i = 0; i < MAX_STATS; i++) {
        to.stats[i]++;
        to.persistant[i]++;
        to.powerups[i]++;
    }
    for (int i = 0; i < MAX_WEAPONS_AMMO; i++)
        to.ammo[i]++;
    for (int i = 0; i < MAX_INVENTORY; i++)
        to.inventory[i]++;
    return to;
}

void Write(benchmark::State &state, const playerState_s &from, const playerState_s &to) {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    for (auto _ : state) {
        // Without the reset, each pass would append to the last one's message, and the bit count
        // below would cover more than one delta.
        MSG_Clear(&msg);
        MSG_WriteDeltaPlayerstate(&msg, &from, &to);
        benchmark::DoNotOptimize(buffer);
    }
    // Takes msg.bit as the bits used in the last byte, with 0 for a full one: cursize 10 and bit 3
    // give 80 - 5 = 75.
    state.counters["bits"] = msg.cursize * 8.0 - (msg.bit ? 8 - msg.bit : 0);
}

void Read(benchmark::State &state, const playerState_s &from, const playerState_s &to) {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteDeltaPlayerstate(&msg, &from, &to);
    playerState_s read;
    for (auto _ : state) {
        // Rewinds to the start, so that one encoded message serves every iteration.
        MSG_BeginReading(&msg);
        MSG_ReadDeltaPlayerstate(&msg, &from, &read);
        benchmark::DoNotOptimize(read);
    }
}

const playerState_s baseState = [] {
    playerState_s ps{};
    ps.commandTime = 123456;
    ps.origin[0] = 1024.5f;
    ps.origin[2] = 64.0f;
    ps.viewheight = 26;
    ps.stats[0] = 100;
    return ps;
}();

void BM_WriteDeltaPlayerstateFewChanged(benchmark::State &state) { Write(state, baseState, FewChanged(baseState)); }
void BM_WriteDeltaPlayerstateAllChanged(benchmark::State &state) { Write(state, baseState, AllChanged(baseState)); }
void BM_ReadDeltaPlayerstateFewChanged(benchmark::State &state) { Read(state, baseState, FewChanged(baseState)); }
void BM_ReadDeltaPlayerstateAllChanged(benchmark::State &state) { Read(state, baseState, AllChanged(baseState)); }

BENCHMARK(BM_WriteDeltaPlayerstateFewChanged);
BENCHMARK(BM_WriteDeltaPlayerstateAllChanged);
BENCHMARK(BM_ReadDeltaPlayerstateFewChanged);
BENCHMARK(BM_ReadDeltaPlayerstateAllChanged);

}  // namespace
