// World links: the area tree that sorts linked entities by space, linking and
// unlinking, box queries, and the server's traces and point contents, which
// combine the world's answer with every linked entity's clip model.
#include <cstring>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/common.h"
#include "renderer/tr_public.h"
#include "server/sv_local.h"

// Files each linked entity in one list of a binary tree over the floor plan: at the first node
// whose split its box crosses or touches, or else at a leaf. SV_ClearWorld has to build the tree
// before anything is linked. Linking derives the absolute box, the areas and the clusters, which
// the snapshot code reads, and then picks the node; box queries walk only the halves they reach. A
// trace runs against the world first, then, shortened to the world's hit, against the entities
// around the move, where a skeletal test can still cancel a box hit.
worldSector_s sv_worldSectors[AREA_NODES];
// Nodes handed out so far; SV_CreateworldSector takes the next one from here, so the root is node
// 0.
int sv_numworldSectors;

// One box query.
struct areaParms_t {
    const float *mins;
    const float *maxs;
    gentity_s **list;
    int count;
    int maxcount;
};

// One trace against the linked entities.
struct moveclip_t {
    vec3_t boxmins, boxmaxs;  // bounds of the whole move
    const float *mins;
    const float *maxs;  // size of the moving box
    vec3_t start;
    vec3_t end;
    int passEntityNum;
    int contentmask;
    EK2_Collision skeletalMode;
    int useLod;
    // The nearest result so far. While entities are being clipped its fraction counts along the
    // move from start to end above, not along the caller's whole move.
    trace_t trace;
};

// Builds one node and, above the leaf depth, its two halves. The vertical axis
// is never split: entities spread over the floor plan.
static worldSector_s *SV_CreateworldSector(int depth, const vec3_t mins, const vec3_t maxs) {
    // A full tree takes 2^(AREA_DEPTH + 1) - 1 nodes, so AREA_NODES must be at least that: a depth
    // of 4 needs 31.
    worldSector_s *anode = &sv_worldSectors[sv_numworldSectors++];
    if (depth == AREA_DEPTH) {
        // Axis -1 marks a leaf; both the descent in SV_LinkEntity and the recursion in
        // SV_AreaEntities_r stop on it.
        anode->axis = -1;
        anode->children[0] = anode->children[1] = nullptr;
        return anode;
    }
    vec3_t size;
    VectorSubtract(maxs, mins, size);
    // The longer side is halved, and a tie goes to axis 1. A side from -1000 to 3000 gets dist
    // 1000.
    anode->axis = size[0] > size[1] ? 0 : 1;
    anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

    vec3_t mins1, maxs1, mins2, maxs2;
    VectorCopy(mins, mins1);
    VectorCopy(mins, mins2);
    VectorCopy(maxs, maxs1);
    VectorCopy(maxs, maxs2);
    maxs1[anode->axis] = mins2[anode->axis] = anode->dist;
    // children[0] is the half above dist and children[1] the half below. Linking and box queries
    // rely on this order.
    anode->children[0] = SV_CreateworldSector(depth + 1, mins2, maxs2);
    anode->children[1] = SV_CreateworldSector(depth + 1, mins1, maxs1);
    return anode;
}

void SV_ClearWorld() {
    memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
    sv_numworldSectors = 0;
    vec3_t mins, maxs;
    CM_ModelBounds(cmg, CM_InlineModel(0), mins, maxs);
    SV_CreateworldSector(0, mins, maxs);
}

// The record of an entity the module has already freed: its number may be
// stale, its place in the array is not.
static svEntity_s *SV_SvEntityForFreedGentity(const gentity_s *gEnt) {
    // The index comes from the address alone. A pointer before the array, between two entities or
    // past MAX_GENTITIES gives null, and the caller then leaves the entity alone.
    ptrdiff_t offset = reinterpret_cast<const byte *>(gEnt) - reinterpret_cast<const byte *>(ge->gentities);
    if (offset < 0 || offset % ge->gentitySize || offset / ge->gentitySize >= MAX_GENTITIES)
        return nullptr;
    return &sv.svEntities[offset / ge->gentitySize];
}

// An entity no longer in use still leaves its node: left there, traces and
// box queries would go on finding it.
void SV_UnlinkEntity(gentity_s *gEnt) {
    svEntity_s *ent = gEnt->inuse ? SV_SvEntityForGentity(gEnt) : SV_SvEntityForFreedGentity(gEnt);
    if (!ent)
        return;
    gEnt->linked = 0;
    worldSector_s *ws = ent->worldSector;
    if (!ws)
        return;
    // A null worldSector is what marks the record as being in no list, so a second unlink returns
    // above without touching the neighbours.
    ent->worldSector = nullptr;
    // The pointer that should lead to this record: the next field of its predecessor, or the head
    // of the node's list when it has none.
    svEntity_s **link =
        ent->prevEntityInWorldSector ? &ent->prevEntityInWorldSector->nextEntityInWorldSector : &ws->entities;
    if (*link != ent) {
        Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
        return;
    }
    *link = ent->nextEntityInWorldSector;
    if (ent->nextEntityInWorldSector)
        ent->nextEntityInWorldSector->prevEntityInWorldSector = ent->prevEntityInWorldSector;
    ent->nextEntityInWorldSector = ent->prevEntityInWorldSector = nullptr;
}

// The bounding box a client game reads from word 45: three bytes of the box
// around the origin, each kept within 1..255.
static int SV_PackSolid(const gentity_s *gEnt) {
    if (gEnt->bmodel)
        return SOLID_BMODEL;
    if (!(gEnt->contents & (CONTENTS_SOLID | CONTENTS_BODY)))
        return 0;
    // For maxs[0] 15, mins[2] -24 and maxs[2] 40 the bytes are 15, 24 and 72, packed as 0x48180F.
    // The 32 added to the top lets a box that ends below its origin still give a positive byte.
    int i = Com_Clampi(1, 255, static_cast<int>(gEnt->maxs[0]));
    int j = Com_Clampi(1, 255, static_cast<int>(-gEnt->mins[2]));
    int k = Com_Clampi(1, 255, static_cast<int>(gEnt->maxs[2] + 32));
    return (k << 16) | (j << 8) | i;
}

constexpr int MAX_TOTAL_ENT_LEAFS = 128;

void SV_LinkEntity(gentity_s *gEnt) {
    if (!gEnt->inuse)
        return;
    svEntity_s *ent = SV_SvEntityForGentity(gEnt);
    // A moved entity is linked again without a separate unlink. It must leave its old list first,
    // as the record has only one pair of list pointers.
    if (ent->worldSector)
        SV_UnlinkEntity(gEnt);

    gEnt->s.solid = SV_PackSolid(gEnt);

    const float *origin = gEnt->currentOrigin;
    const float *angles = gEnt->currentAngles;
    // A turned brush model gets a cube around its origin that holds it at every angle. Bounds of
    // -30 -40 0 to 30 40 0 have radius 50, so at x 100 the box runs from 50 to 150 before the
    // extra unit.
    if (gEnt->bmodel && (angles[0] || angles[1] || angles[2])) {
        float max = RadiusFromBounds(gEnt->mins, gEnt->maxs);
        for (int i = 0; i < 3; i++) {
            gEnt->absmin[i] = origin[i] - max;
            gEnt->absmax[i] = origin[i] + max;
        }
    } else {
        VectorAdd(origin, gEnt->mins, gEnt->absmin);
        VectorAdd(origin, gEnt->maxs, gEnt->absmax);
    }
    // Touching boxes overlap by one unit, so that contact is found.
    for (int i = 0; i < 3; i++) {
        gEnt->absmin[i] -= 1;
        gEnt->absmax[i] += 1;
    }

    // lastCluster 0 tells the snapshot code that every cluster was stored; it must be reset here,
    // or a move would keep the value of the old place.
    ent->numClusters = 0;
    ent->lastCluster = 0;
    ent->areanum = -1;
    ent->areanum2 = -1;

    int leafs[MAX_TOTAL_ENT_LEAFS];
    int lastLeaf;
    int num_leafs = CM_BoxLeafnums(gEnt->absmin, gEnt->absmax, leafs, MAX_TOTAL_ENT_LEAFS, &lastLeaf);
    // A box that touches no leaf is put in no node, so traces and box queries do not find the
    // entity.
    if (!num_leafs)
        return;

    for (int i = 0; i < num_leafs; i++) {
        int area = CM_LeafArea(leafs[i]);
        // At most two different areas are kept, enough for an entity such as a door standing
        // between two. A third replaces the second: leafs in areas 3, 5 and 7 leave 3 and 7.
        if (area == -1 || area == ent->areanum || area == ent->areanum2)
            continue;
        if (ent->areanum == -1) {
            ent->areanum = area;
            continue;
        }
        if (ent->areanum2 != -1 && sv.state == SS_LOADING)
            Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->absmin[0], gEnt->absmin[1],
                        gEnt->absmin[2]);
        ent->areanum2 = area;
    }

    for (int i = 0; i < num_leafs; i++) {
        int cluster = CM_LeafCluster(leafs[i]);
        if (cluster == -1)
            continue;
        // Leafs of the same cluster each take a slot. Once the slots are full, the cluster of the
        // box's last leaf is kept, and SV_EntityInPVS searches on from the last stored cluster up
        // to it.
        ent->clusternums[ent->numClusters++] = cluster;
        if (ent->numClusters == MAX_ENT_CLUSTERS) {
            ent->lastCluster = CM_LeafCluster(lastLeaf);
            break;
        }
    }

    worldSector_s *node = sv_worldSectors;
    while (node->axis != -1) {
        // With dist 1000, a box from 1010 to 1050 goes to children[0], one from 900 to 950 to
        // children[1], and one from 980 to 1020 stays here. Touching the split counts as crossing.
        if (gEnt->absmin[node->axis] > node->dist)
            node = node->children[0];
        else if (gEnt->absmax[node->axis] < node->dist)
            node = node->children[1];
        else
            break;  // crosses the split: stays at this node
    }
    // The record goes in at the head of the list, so it has no predecessor and only the old head
    // needs its back pointer set.
    ent->worldSector = node;
    ent->prevEntityInWorldSector = nullptr;
    ent->nextEntityInWorldSector = node->entities;
    if (node->entities)
        node->entities->prevEntityInWorldSector = ent;
    node->entities = ent;
    gEnt->linked = 1;
}

static void SV_AreaEntities_r(worldSector_s *node, areaParms_t *ap) {
    // The node's own list is tested at each level, because entities crossing this split are in
    // neither half. Boxes that merely touch count as a match.
    for (svEntity_s *check = node->entities; check; check = check->nextEntityInWorldSector) {
        gentity_s *gcheck = SV_GEntityForSvEntity(check);
        if (gcheck->absmin[0] > ap->maxs[0] || gcheck->absmin[1] > ap->maxs[1] || gcheck->absmin[2] > ap->maxs[2] ||
            gcheck->absmax[0] < ap->mins[0] || gcheck->absmax[1] < ap->mins[1] || gcheck->absmax[2] < ap->mins[2])
            continue;
        // A full list ends the search of this node only; the walk goes on, but nothing more is
        // stored.
        if (ap->count == ap->maxcount) {
            Com_DPrintf("SV_AreaEntities: reached maxcount (%d)\n", ap->maxcount);
            break;
        }
        ap->list[ap->count++] = gcheck;
    }
    if (node->axis == -1)
        return;
    // Entities below children[0] lie wholly above dist, so a query that ends exactly at dist
    // cannot touch them. A query from 80 to 120 around a split at 100 visits both halves.
    if (ap->maxs[node->axis] > node->dist)
        SV_AreaEntities_r(node->children[0], ap);
    if (ap->mins[node->axis] < node->dist)
        SV_AreaEntities_r(node->children[1], ap);
}

int SV_AreaEntities(const float *mins, const float *maxs, gentity_s **list, int maxcount) {
    areaParms_t ap = {mins, maxs, list, 0, maxcount};
    SV_AreaEntities_r(sv_worldSectors, &ap);
    // The list is in tree order, not sorted by distance, and never longer than maxcount.
    return ap.count;
}

int SV_ClipHandleForEntity(const gentity_s *ent) {
    if (ent->bmodel)
        return CM_InlineModel(ent->s.modelindex);
    return CM_TempBoxModel(ent->mins, ent->maxs);
}

// The entity's skeletal instance list is valid and holds at least one model.
static bool SV_SkeletalListUsable(int handle) {
    if (!handle || !re.TheKrael2InfoArray)
        return false;
    IKrael2InfoArray &infos = re.TheKrael2InfoArray();
    return infos.IsValid(handle) && !infos.Get(handle).empty();
}

static int SV_CountSkeletalHits(const trace_t &trace) {
    int count = 0;
    // An entityNumber of -1 marks a free record, as set by SV_ClearSkeletalRecords.
    for (const CCollisionRecord &record : trace.collisionRecords)
        if (record.entityNumber != -1)
            count++;
    return count;
}

// A box hit on an entity with a skeletal model counts only when the ray also
// meets one of its triangles; the hit then takes the triangle's normal.
static void SV_ClipSkeletal(moveclip_t *clip, gentity_s *touch, const trace_t &before) {
    const float *angles = touch->currentAngles;
    const float *origin = touch->currentOrigin;
    vec3_t bodyAngles;
    // A player's model stands upright whatever the view pitch, so only the body yaw is used, read
    // from its byte offset in the player state.
    if (touch->client) {
        float yaw;
        memcpy(&yaw, reinterpret_cast<const char *>(touch->client) + PS_BODY_YAW_OFFSET, sizeof(yaw));
        VectorSet(bodyAngles, 0, yaw, 0);
        angles = bodyAngles;
        origin = touch->client->origin;
    }
    // The records are shared by all entities of the trace, so only a rise in the count shows that
    // this entity was hit.
    int hits = SV_CountSkeletalHits(clip->trace);
    CKrael2Info_v instances{touch->skeletalHandle};
    // The last argument is half the box's width, giving the ray a thickness: a box from -15 to 15
    // passes 15, a point trace 0.
    re.K2API_CollisionDetect(clip->trace.collisionRecords, instances, angles, origin, sv.time, touch->s.number,
                             clip->start, clip->end, touch->s.modelScale, K2VertSpaceServer, clip->skeletalMode,
                             clip->useLod, (clip->maxs[0] - clip->mins[0]) * 0.5f);
    if (SV_CountSkeletalHits(clip->trace) == hits) {
        // Going back to the earlier copy undoes everything the box hit changed: fraction, entity
        // number and the solid flags.
        clip->trace = before;
        return;
    }
    for (const CCollisionRecord &record : clip->trace.collisionRecords) {
        if (record.entityNumber == touch->s.number) {
            // Only the normal changes; the fraction and end position remain those of the box hit.
            VectorCopy(record.normal, clip->trace.plane.normal);
            break;
        }
    }
}

// Whether the pass entity and this one ignore each other: the entity itself,
// its owner, what it owns and what shares its owner.
static bool SV_PassesThrough(const gentity_s *touch, const gentity_s *passEnt, const gentity_s *passOwner) {
    if (!passEnt)
        return false;
    // The last test needs passOwner to be set: without that, two entities with no owner would
    // compare equal as null and ignore each other.
    return touch == passEnt || touch->owner == passEnt || touch == passOwner ||
           (passOwner && touch->owner == passOwner);
}

static void SV_ClipMoveToEntities(moveclip_t *clip) {
    static gentity_s *touchlist[MAX_GENTITIES];
    int num = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);

    const gentity_s *passEnt = nullptr;
    const gentity_s *passOwner = nullptr;
    if (clip->passEntityNum != ENTITYNUM_NONE) {
        passEnt = SV_GentityNum(clip->passEntityNum);
        passOwner = passEnt->owner;
    }

    // Once a move is solid all the way, no further entity can change the outcome.
    for (int i = 0; i < num && !clip->trace.allsolid; i++) {
        gentity_s *touch = touchlist[i];
        if (SV_PassesThrough(touch, passEnt, passOwner))
            continue;
        if (!(touch->contents & clip->contentmask))
            continue;

        int clipHandle = SV_ClipHandleForEntity(touch);
        // Entities clipped as a plain box are never turned; only brush models use their angles.
        const float *angles = touch->bmodel ? touch->currentAngles : vec3_origin;
        trace_t trace;
        CM_TransformedBoxTrace(&trace, clip->start, clip->end, clip->mins, clip->maxs, clipHandle, clip->contentmask,
                               touch->currentOrigin, angles);

        // Taken before the merge below, so that SV_ClipSkeletal can take this entity's hit back.
        trace_t before = clip->trace;
        if (trace.allsolid) {
            // The first entity found solid gives the result its number. The local trace is marked
            // as well, since the skeletal test below looks there.
            if (!clip->trace.allsolid)
                clip->trace.entityNum = touch->s.number;
            clip->trace.allsolid = 1;
            trace.entityNum = touch->s.number;
        } else if (trace.startsolid) {
            if (!clip->trace.startsolid)
                clip->trace.entityNum = touch->s.number;
            clip->trace.startsolid = 1;
            trace.entityNum = touch->s.number;
        }
        // Only a strictly nearer hit replaces the result, so of two at the same distance the first
        // one clipped stays.
        if (trace.fraction < clip->trace.fraction) {
            int oldStart = clip->trace.startsolid;
            trace.entityNum = touch->s.number;
            clip->trace = trace;
            // Copying the nearer trace would lose a startsolid set by an earlier entity, so the
            // old flag is merged back in.
            clip->trace.startsolid |= oldStart;
        }

        if (trace.entityNum == touch->s.number && clip->skeletalMode != K2_TRACE_OFF &&
            !(touch->contents & CONTENTS_NOSKELETAL) && SV_SkeletalListUsable(touch->skeletalHandle))
            SV_ClipSkeletal(clip, touch, before);
    }
}

void SV_ClearSkeletalRecords(trace_t *trace) {
    for (CCollisionRecord &record : trace->collisionRecords) {
        record.distance = COLLISION_EMPTY_DISTANCE;
        record.entityNumber = -1;
    }
}

void SV_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
              int passEntityNum, int contentmask, EK2_Collision skeletalMode, int useLod) {
    if (!mins)
        mins = vec3_origin;
    if (!maxs)
        maxs = vec3_origin;

    moveclip_t clip;
    memset(&clip, 0, sizeof(clip));
    // After the memset each record would name entity 0 and count as a hit, so they are all set to
    // free.
    SV_ClearSkeletalRecords(&clip.trace);

    CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask);
    clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (clip.trace.fraction == 0) {  // blocked right away: no entity can be nearer
        *results = clip.trace;
        return;
    }

    clip.contentmask = contentmask;
    VectorCopy(start, clip.start);
    // Entities are clipped only as far as the world's hit, as anything behind it cannot be
    // reached.
    VectorCopy(clip.trace.endpos, clip.end);
    clip.mins = mins;
    clip.maxs = maxs;
    clip.passEntityNum = passEntityNum;
    clip.skeletalMode = skeletalMode;
    clip.useLod = useLod;

    float worldFraction = clip.trace.fraction;
    // The shortened move counts as a whole one, and the fraction is scaled back at the end. With a
    // wall at 0.5 and an entity halfway to it, 0.5 * 0.5 gives 0.25; with no entity hit, 1 * 0.5
    // gives the wall again.
    clip.trace.fraction = 1.0f;

    for (int i = 0; i < 3; i++) {
        // The box covers the whole sweep on each axis in either direction. Moving from 0 to a wall
        // stop at 60 with a box of -15 to 15 gives -16 to 76.
        if (end[i] > start[i]) {
            clip.boxmins[i] = clip.start[i] + mins[i] - 1;
            clip.boxmaxs[i] = clip.end[i] + maxs[i] + 1;
        } else {
            clip.boxmins[i] = clip.end[i] + mins[i] - 1;
            clip.boxmaxs[i] = clip.start[i] + maxs[i] + 1;
        }
    }

    SV_ClipMoveToEntities(&clip);

    clip.trace.fraction *= worldFraction;
    *results = clip.trace;
}

int SV_PointContents(const float *p, int passEntityNum) {
    int contents = CM_PointContents(p, 0);

    static gentity_s *touch[MAX_GENTITIES];
    // The point serves as a box of no size, so the query returns entities whose absolute box holds
    // it; the exact test against the clip model follows.
    int num = SV_AreaEntities(p, p, touch, MAX_GENTITIES);
    for (int i = 0; i < num; i++) {
        gentity_s *hit = touch[i];
        if (hit->s.number == passEntityNum)
            continue;
        // Contents are combined bit by bit, so a point can be in the world's water and inside an
        // entity at once.
        contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(hit), hit->s.origin, hit->s.angles);
    }
    return contents;
}

void SV_SectorList_f() {
    for (int i = 0; i < AREA_NODES; i++) {
        int c = 0;
        for (svEntity_s *ent = sv_worldSectors[i].entities; ent; ent = ent->nextEntityInWorldSector)
            c++;
        // Entities crossing a split are counted at that split's node, so sector 0 shows those on
        // the first split.
        Com_Printf("sector %i: %i entities\n", i, c);
    }
}
