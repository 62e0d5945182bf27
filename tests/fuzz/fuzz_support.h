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
// Runs body; a drop error is the engine's normal answer to bad data.
template <typename Body>
void Fuzz_Run(Body body) {
    CatchDrop(body);
}
