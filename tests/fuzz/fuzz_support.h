// What every harness shares: printing muted, drop errors caught as the tests
// catch them, and a scratch game directory with the file system on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

// Mutes printing for the whole run; call at the start of every input.
void Fuzz_Start();
// "<root>/base": a scratch game directory with the file system started on it
// (made on the first call, in /dev/shm where there is one, removed at exit).
// Files written there are seen by the next read.
std::string Fuzz_GameDir();
// A map-image mutator for LLVMFuzzerCustomMutator: changes a lump's offset or
// length, or one 32-bit field of one record (counts, indices, cluster and row
// sizes) to a value a loader must doubt; otherwise libFuzzer's own mutation.
size_t Fuzz_MutateMapImage(uint8_t *data, size_t size, size_t maxSize, unsigned int seed);

// Runs body; a drop error is the engine's normal answer to bad data.
template <typename Body>
void Fuzz_Run(Body body) {
    CatchDrop(body);
}
