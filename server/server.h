// What the rest of the engine calls in the server and the save-game code.
#pragma once

#include "common/net_types.h"

void SV_Shutdown(const char *finalmsg);
void SG_Shutdown();
int SG_WipeSavegame(const char *name);
int SG_Append(unsigned chunkId, const void *data, int length);
int SG_Read(unsigned chunkId, void *buffer, int length, void **allocated = nullptr);

// While the server is a placeholder it reports every call here, with the
// call's name and its text argument ("" when it has none), so that tests of
// the callers see what was called and in which order. Null: no report.
extern void (*sv_placeholderObserver)(const char *call, const char *argument);

// The game module's console-command entry, for the command dispatcher.
int SV_GameCommand();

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

// The event pump's consumer of packets for the server.
void SV_PacketEvent(netadr_t from, msg_t *msg);

// Start-up and the server's part of every frame.
void SV_Init();
void SV_Frame(int msec, float fraction);
