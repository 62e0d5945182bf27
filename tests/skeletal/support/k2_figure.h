// The demo's figure for the ragdoll tests, as tools/k2build wrote it into the
// build tree, and a small world for the ragdoll's traces: a floor, or solid
// everywhere, answered in place of the server's trace.
#pragma once

#include <initializer_list>

#include "skeletal/K2_local.h"

constexpr const char *K2_FIGURE = "models/players/figure/model.krm";

// Serves the figure's mesh and animation from the build tree to the renderer.
void K2SetFigureFiles();

struct K2FakeWorld {
    float floorZ = 0;    // boxes stop on this floor
    bool solid = false;  // every trace starts in solid against a wall facing +x
    int traces = 0;
};
extern K2FakeWorld k2World;
// Puts the fake world's trace into the renderer's import table.
void K2UseFakeWorld();

// The ragdoll tests' world: the figure's files, the fake world with its floor
// just below the origin, the clock's base 0 at `time` and rand seeded.
void K2SetUpRagdollWorld(int time, unsigned seed);
// Starts the ragdoll of the list's first model (phase 3, ending on frame 1).
void K2StartRagdoll(rendererExports_t *re, CKrael2Info_v &list);
// The named settings back at their reset values.
void K2ResetCvars(std::initializer_list<const char *> names);
