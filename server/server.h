// What the rest of the engine calls in the server and the save-game code.
#pragma once

#include "common/net_types.h"

void SV_Shutdown(const char *finalmsg);
void SG_Shutdown();
int SG_WipeSavegame(const char *name);

// The server's static record as far as other subsystems read it: the message
// layer indexes the snapshot entity ring, the client reads it in place.
struct client_s;

struct serverStatic_t {
    int initialized;
    client_s *clients;
    int numSnapshotEntities;     // 512
    int nextSnapshotEntities;    // running index; slot = index % numSnapshotEntities
    entityState_s *snapshotEntities;
};
extern serverStatic_t svs;
