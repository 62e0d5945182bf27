// The demo figure's files as the build's skeletal model tool wrote them, and
// the fake world of the ragdoll tests.
#include "tests/skeletal/support/k2_figure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "tests/skeletal/support/k2_fixture.h"
#include "tests/support/test_support.h"

// Answers the ragdoll's collision queries from one global world record and puts the figure's files
// into the in-memory file table. The setup helpers load the files, reset the record and install
// the trace. The trace then reads the record on each call and counts the call in it, so a test can
// raise the floor or turn the world solid between two traces.
K2FakeWorld k2World;

namespace {

// A box swept against the floor, or a start in solid.
void FakeTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end, int, int,
               EK2_Collision, int) {
    k2World.traces++;
    trace_t &t = *results;
    memset(&t, 0, sizeof(t));
    for (CCollisionRecord &record : t.collisionRecords) {
        record.distance = COLLISION_EMPTY_DISTANCE;
        record.entityNumber = -1;
    }
    const float low = mins ? mins[2] : 0;
    if (k2World.solid || start[2] + low < k2World.floorZ) {
        t.allsolid = k2World.solid;
        t.startsolid = 1;
        t.fraction = 0;
        VectorCopy(start, t.endpos);
        VectorSet(t.plane.normal, k2World.solid ? 1.0f : 0.0f, 0, k2World.solid ? 0.0f : 1.0f);
        t.entityNum = 1022;
        return;
    }
    float fraction = 1;
    // The start is on or above the floor here, so the divisor is positive. With floorZ -1, mins[2]
    // -1 and a sweep from z 3 to z -5, the fraction is (3 - 1 + 1) / 8 = 0.375, and the box ends
    // at z 0 with its bottom on the floor.
    if (end[2] + low < k2World.floorZ)
        fraction = (start[2] + low - k2World.floorZ) / (start[2] - end[2]);
    t.fraction = fraction;
    for (int k = 0; k < 3; k++)
        t.endpos[k] = start[k] + fraction * (end[k] - start[k]);
    if (fraction < 1) {
        VectorSet(t.plane.normal, 0, 0, 1);
        t.entityNum = 1022;
    } else {
        t.entityNum = 1023;
    }
}

}  // namespace

void K2SetFigureFiles() {
    const std::string dir = ZARVIK_BINARY_DIR "/base/models/players/figure/";
    K2SetFile("models/players/figure/model.krm", ReadHostFile(dir + "model.krm"));
    K2SetFile("models/players/figure/model.kra", ReadHostFile(dir + "model.kra"));
}

void K2UseFakeWorld() {
    k2World = K2FakeWorld();
    ri.SV_Trace = FakeTrace;
}

void K2SetUpRagdollWorld(int time, unsigned seed) {
    K2SetFigureFiles();
    K2UseFakeWorld();
    // Must follow K2UseFakeWorld, which overwrites the whole record and would put the floor back
    // at 0.
    k2World.floorZ = -1;
    K2API_SetTime(time, 0);
    srand(seed);
}

void K2StartRagdoll(rendererExports_t *re, CKrael2Info_v &list) {
    CRagDollParams p;
    memset(&p, 0, sizeof(p));
    p.phase = 3;
    p.endFrame = 1;
    re->K2API_SetRagDoll(list, &p);
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ(p.started, 1);
}

void K2ResetCvars(std::initializer_list<const char *> names) {
    for (const char *name : names)
        Cvar_Set(name, Cvar_Get(name, "", 0)->resetString);
}
