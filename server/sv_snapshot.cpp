// Snapshots: choosing the entities the client may see (areas, potentially
// visible sets, portal views and the sight test), building the snapshot
// frames and the entity ring, writing the snapshot message, and the
// keep-alive messages of a client that is not active yet.
#include <algorithm>
#include <cstring>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/common.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "server/sv_local.h"

const char *const svc_strings[256] = {
    "svc_bad",      "svc_nop",           "svc_gamestate", "svc_configstring",
    "svc_baseline", "svc_serverCommand", "svc_download",  "svc_snapshot",
};

// Sight distance by the player state's sight level.
static const float sv_sightRangeForLevel[6] = {0, 1024, 2048, 4096, 4096, 4096};

// Bit 15 of the active powers turns the sight test on.
constexpr int SIGHT_POWER_BIT = 1 << 15;
constexpr int MAX_SNAPSHOT_LIST = 1024;

struct snapshotEntityNumbers_t {
    int numSnapshotEntities;
    int snapshotEntities[MAX_SNAPSHOT_LIST];
};

// The ring's running index only grows; it wraps as an unsigned count, and the
// slot is always taken from that.
static entityState_s *SV_RingSlot(int index, int offset = 0) {
    // The ring index wraps past INT_MAX: the sum is taken unsigned.
    const unsigned at = static_cast<unsigned>(index) + static_cast<unsigned>(offset);
    return &svs.snapshotEntities[at % static_cast<unsigned>(svs.numSnapshotEntities)];
}

static int SV_RingAdvance(int index) { return static_cast<int>(static_cast<unsigned>(index) + 1u); }

static unsigned SV_RingAge(int first) {
    return static_cast<unsigned>(svs.nextSnapshotEntities) - static_cast<unsigned>(first);
}

static int SV_SightLevel(const playerState_s *ps) {
    int level;
    memcpy(&level, reinterpret_cast<const char *>(ps) + PS_SIGHT_LEVEL_OFFSET, sizeof(level));
    return Com_Clampi(0, 5, level);
}

// The direction-and-distance rule: 1 adds the entity, 0 leaves it to the
// area and cluster test, -1 when the client game gives no view.
static int SV_SightTest(const gentity_s *ent, int sightLevel) {
    vec3_t viewOrigin, viewAngles;
    if (!VM_Call(cgvm, CG_GET_VIEW_ORIGIN, reinterpret_cast<intptr_t>(viewOrigin)) ||
        !VM_Call(cgvm, CG_GET_VIEW_ANGLES, reinterpret_cast<intptr_t>(viewAngles)))
        return -1;
    float range = sv_sightRangeForLevel[sightLevel];
    vec3_t d;
    VectorSubtract(ent->currentOrigin, viewOrigin, d);
    float dist = VectorLength(d);
    if (dist > 0.0001f)
        VectorScale(d, 1.0f / dist, d);
    if (!(ent->s.eFlags & EF_IN_ATST)) {
        if (dist < 128)
            return 1;
        if (dist > range)
            return 0;
    }
    vec3_t forward;
    AngleVectors(viewAngles, forward, nullptr, nullptr);
    return dist * 0.74f / range + 0.25f <= DotProduct(forward, d) ? 1 : 0;
}

int SV_PlayerCanSeeEnt(gentity_s *ent, int sightLevel) { return SV_SightTest(ent, Com_Clampi(0, 5, sightLevel)) == 1; }

static void SV_AddEntToSnapshot(svEntity_s *svEnt, int e, snapshotEntityNumbers_t *eNums) {
    svEnt->snapshotCounter = sv.snapshotCounter;
    if (eNums->numSnapshotEntities == MAX_SNAPSHOT_LIST)
        return;
    if ((sv.snapshotCounter & 1) && eNums->numSnapshotEntities == MAX_SNAPSHOT_ENTITIES - 1)
        return;
    eNums->snapshotEntities[eNums->numSnapshotEntities++] = e;
}

static bool SV_ClusterBit(const byte *pvs, int cluster) { return pvs[cluster >> 3] & (1 << (cluster & 7)); }

// The area and cluster test of one entity from one point.
static bool SV_EntityInPVS(const svEntity_s *svEnt, int area, const byte *pvs) {
    if (!CM_AreasConnected(area, svEnt->areanum) && !CM_AreasConnected(area, svEnt->areanum2))
        return false;
    if (!svEnt->numClusters)
        return false;
    for (int i = 0; i < svEnt->numClusters; i++)
        if (SV_ClusterBit(pvs, svEnt->clusternums[i]))
            return true;
    if (!svEnt->lastCluster)
        return false;
    // More clusters than were stored: look on from the last stored one.
    int l = svEnt->clusternums[svEnt->numClusters - 1];
    for (; l <= svEnt->lastCluster; l++)
        if (SV_ClusterBit(pvs, l))
            break;
    return l != svEnt->lastCluster;
}

static void SV_AddEntitiesVisibleFromPoint(const float *origin, clientSnapshot_t *frame, snapshotEntityNumbers_t *eNums,
                                           int portal) {
    if (sv.state == SS_DEAD)
        return;
    int leafnum = CM_PointLeafnum(origin);
    int clientarea = CM_LeafArea(leafnum);
    int clientcluster = CM_LeafCluster(leafnum);
    frame->areabytes = CM_WriteAreaBits(frame->areabits, clientarea);
    const byte *clientpvs = CM_ClusterPVS(clientcluster);
    bool sight = !portal && (frame->ps.forcePowersActive & SIGHT_POWER_BIT);
    int sightLevel = SV_SightLevel(&frame->ps);

    for (int e = 0; e < ge->num_entities; e++) {
        gentity_s *ent = SV_GentityNum(e);
        if (!ent->inuse || (ent->s.eFlags & EF_PERMANENT))
            continue;
        if (ent->s.number != e) {
            Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
            ent->s.number = e;
        }
        if (!ent->linked || (ent->svFlags & SVF_NOCLIENT))
            continue;
        svEntity_s *svEnt = SV_SvEntityForGentity(ent);
        if (svEnt->snapshotCounter == sv.snapshotCounter)
            continue;
        if ((ent->svFlags & SVF_BROADCAST) || e == 0 || ent->s.alwaysSent) {
            SV_AddEntToSnapshot(svEnt, e, eNums);
            continue;
        }
        if (sight && SV_SightTest(ent, sightLevel) == 1) {
            SV_AddEntToSnapshot(svEnt, e, eNums);
            continue;
        }
        if (!clientpvs || !SV_EntityInPVS(svEnt, clientarea, clientpvs))
            continue;
        SV_AddEntToSnapshot(svEnt, e, eNums);
        if (ent->svFlags & SVF_PORTAL)
            SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums, 1);
    }
}

// Where the client looks from: the client game's word, else the eyes of the
// player state, moved sideways by the lean.
static void SV_ViewOrigin(const playerState_s *ps, vec3_t org) {
    if (VM_Call(cgvm, CG_GET_VIEW_ORIGIN, reinterpret_cast<intptr_t>(org)))
        return;
    VectorCopy(ps->origin, org);
    org[2] += ps->viewheight;
    if (ps->leanofs) {
        vec3_t angles, right;
        VectorCopy(ps->viewangles, angles);
        angles[2] += ps->leanofs * 0.5f;
        AngleVectors(angles, nullptr, right, nullptr);
        VectorMA(org, ps->leanofs, right, org);
    }
}

// Builds the frame of the message about to be sent; false when the client's
// entity asks for no messages.
static bool SV_BuildClientSnapshot(client_s *client) {
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    memset(frame->areabits, 0, sizeof(frame->areabits));

    gentity_s *clent = client->gentity;
    if (!clent)
        return true;
    if (clent->client)
        frame->ps = *clent->client;

    vec3_t org;
    SV_ViewOrigin(&frame->ps, org);
    VectorCopy(org, frame->ps.serverViewOrg);
    if (clent->client)
        VectorCopy(org, clent->client->serverViewOrg);

    static snapshotEntityNumbers_t entityNumbers;
    entityNumbers.numSnapshotEntities = 0;
    SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers, 0);

    int *numbers = entityNumbers.snapshotEntities;
    int count = entityNumbers.numSnapshotEntities;
    std::sort(numbers, numbers + count);
    if (std::adjacent_find(numbers, numbers + count) != numbers + count)
        Com_Error(ERR_DROP, "SV_QsortEntityStates: duplicated entity");

    for (int i = 0; i < MAX_MAP_AREA_BYTES_SV; i++)
        frame->areabits[i] ^= 0xFF;

    // One frame never takes more of the ring than the ring holds.
    count = std::min(count, svs.numSnapshotEntities);
    frame->num_entities = 0;
    frame->first_entity = svs.nextSnapshotEntities;
    for (int i = 0; i < count; i++) {
        *SV_RingSlot(svs.nextSnapshotEntities) = SV_GentityNum(numbers[i])->s;
        svs.nextSnapshotEntities = SV_RingAdvance(svs.nextSnapshotEntities);
        frame->num_entities++;
    }
    return !(clent->svFlags & SVF_BOT);
}

void SV_UpdateServerCommandsToClient(client_s *client, msg_t *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
}

// The entity list: the new frame's entities against the base's, both in
// ascending number order; entities that left get a removal record.
static void SV_EmitPacketEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
    int fromNum = from ? from->num_entities : 0;
    int newIndex = 0, oldIndex = 0;
    while (newIndex < to->num_entities || oldIndex < fromNum) {
        const entityState_s *newEnt = nullptr, *oldEnt = nullptr;
        int newnum = 9999, oldnum = 9999;
        if (newIndex < to->num_entities) {
            newEnt = SV_RingSlot(to->first_entity, newIndex);
            newnum = newEnt->number;
        }
        if (oldIndex < fromNum) {
            oldEnt = SV_RingSlot(from->first_entity, oldIndex);
            oldnum = oldEnt->number;
        }
        if (newnum == oldnum) {
            MSG_WriteEntity(msg, newEnt, newnum);
            oldIndex++;
            newIndex++;
        } else if (newnum < oldnum) {
            MSG_WriteEntity(msg, newEnt, newnum);
            newIndex++;
        } else {
            MSG_WriteEntity(msg, nullptr, oldnum);
            oldIndex++;
        }
    }
    MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
}

static void SV_WriteSnapshotToClient(client_s *client, msg_t *msg) {
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    const clientSnapshot_t *oldframe = nullptr;
    int lastframe = 0;
    if (client->deltaMessage > 0 && client->state == CS_ACTIVE) {
        int delta = client->netchan.outgoingSequence - client->deltaMessage;
        if (delta > PACKET_BACKUP - 4) {
            Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
        } else {
            oldframe = &client->frames[client->deltaMessage & PACKET_MASK];
            // The base's entities must still be in the ring.
            if (SV_RingAge(oldframe->first_entity) >= static_cast<unsigned>(svs.numSnapshotEntities)) {
                Com_DPrintf("%s: Delta request from out of date entities.\n", client->name);
                oldframe = nullptr;
            } else {
                lastframe = delta;
            }
        }
    }

    MSG_WriteByte(msg, svc_snapshot);
    MSG_WriteLong(msg, client->lastClientCommand);
    MSG_WriteLong(msg, sv.time);
    MSG_WriteLong(msg, client->netchan.outgoingSequence);
    MSG_WriteByte(msg, lastframe);
    MSG_WriteLong(msg, client->lastUsercmdNum);
    MSG_WriteByte(msg, client->droppedCommands ? 2 : 0);
    client->droppedCommands = 0;
    MSG_WriteByte(msg, frame->areabytes);
    MSG_WriteData(msg, frame->areabits, frame->areabytes);

    static const playerState_s nullPlayerState = {};
    MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->ps : &nullPlayerState, &frame->ps);
    SV_EmitPacketEntities(oldframe, frame, msg);
}

void SV_SendMessageToClient(msg_t *msg, client_s *client) {
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->messageSent = sv.time;
    frame->messageSize = msg->cursize;
    Netchan_Transmit(&client->netchan, msg->cursize, msg->data);
}

void SV_SendClientEmptyMessage(client_s *client) {
    byte buffer[8];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    SV_SendMessageToClient(&msg, client);
}

void SV_SendClientSnapshot(client_s *client) {
    sv.snapshotCounter++;
    if (!SV_BuildClientSnapshot(client))
        return;

    static byte buffer[MAX_MSGLEN];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.allowoverflow = 1;

    SV_UpdateServerCommandsToClient(client, &msg);
    // Before the client has an entity in this level there is no view to
    // describe: the message carries the commands alone.
    if (client->gentity)
        SV_WriteSnapshotToClient(client, &msg);

    if (msg.overflowed) {
        Com_Printf("WARNING: msg overflowed for %s\n", client->name);
        MSG_Clear(&msg);
    }
    SV_SendMessageToClient(&msg, client);
}

void SV_SendClientMessages() {
    client_s *c = svs.clients;
    if (!c || c->state < CS_CONNECTED)
        return;
    if (c->state == CS_ACTIVE)
        SV_SendClientSnapshot(c);
    else
        SV_SendClientEmptyMessage(c);
}
