// Box traces: a box or a point swept through the world's tree or a model's
// own brushes and patches, position tests for moves of no length, and traces
// against models placed and turned in the world.
#include <cstring>
#include <functional>

#include "collision/cm_local.h"
#include "collision/cm_patch.h"
#include "common/common.h"

int c_traces, c_brush_traces, c_patch_traces;

static bool CM_CurvesOff() { return cm_noCurves && cm_noCurves->integer; }

// A new query stamp. Brushes keep only the low 16 bits of it, so when those
// wrap every brush stamp is cleared and the stamp 0 skipped: a brush stamped
// 65,536 queries ago must not look met already. The temporary box's brush
// sits after the map's own.
void CM_NextCheckCount(clipMap_t *map) {
    map->checkcount++;
    if (!(map->checkcount & 0xffff)) {
        for (int i = 0; map->brushes && i < map->numBrushes + BOX_BRUSHES; i++)
            map->brushes[i].checkcount = 0;
        map->checkcount++;
    }
}

// Patch k of a leaf when it is one, not met yet, and of the traced contents.
static cPatch_t *CM_PatchToTest(const traceWork_s *tw, const cLeaf_t *leaf, clipMap_t *map, int k) {
    cPatch_t *patch = map->surfaces[map->leafsurfaces[leaf->firstLeafSurface + k]];
    if (!patch || patch->checkcount == map->checkcount)
        return nullptr;
    patch->checkcount = map->checkcount;
    return patch->contents & tw->contents ? patch : nullptr;
}

// --- Position tests --------------------------------------------------------------------

static void CM_StartInside(traceWork_s *tw, int contents) {
    tw->trace.startsolid = tw->trace.allsolid = 1;
    tw->trace.fraction = 0;
    tw->trace.contents = contents;
}

void CM_TestBoxInBrush(traceWork_s *tw, const cbrush_s *brush) {
    if (!brush->numsides || !CM_GenericBoxCollide(tw->bounds, brush->bounds))
        return;
    // The bounds are the six axial sides; only the others need a test.
    for (int i = 6; i < brush->numsides; i++) {
        const cplane_s *plane = brush->sides[i].plane;
        float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
        if (DotProduct(tw->start, plane->normal) - dist > 0)
            return;
    }
    CM_StartInside(tw, brush->contents);
}

static void CM_TestInLeaf(traceWork_s *tw, const cLeaf_t *leaf, clipMap_t *map) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cbrush_s *b = CM_UnstampedBrush(leaf, map, k);
        if (!b || !(b->contents & tw->contents))
            continue;
        CM_TestBoxInBrush(tw, b);
        if (tw->trace.allsolid)
            return;
    }
    if (CM_CurvesOff())
        return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        cPatch_t *patch = CM_PatchToTest(tw, leaf, map, k);
        if (!patch)
            continue;
        if (CM_PositionTestInPatchCollide(tw, patch->pc)) {
            CM_StartInside(tw, patch->contents);
            return;
        }
    }
}

static void CM_PositionTest(traceWork_s *tw) {
    int leafs[1024];
    leafList_s ll = {};
    for (int i = 0; i < 3; i++) {
        ll.bounds[0][i] = tw->start[i] + tw->size[0][i] - 1;
        ll.bounds[1][i] = tw->start[i] + tw->size[1][i] + 1;
    }
    ll.maxcount = 1024;
    ll.list = leafs;
    ll.storeLeafs = CM_StoreLeafs;
    CM_NextCheckCount(&cmg);
    CM_BoxLeafnums_r(&ll, 0);
    CM_NextCheckCount(&cmg);
    for (int i = 0; i < ll.count && !tw->trace.allsolid; i++)
        CM_TestInLeaf(tw, &cmg.leafs[leafs[i]], &cmg);
}

// --- Sweeps ----------------------------------------------------------------------------------

// The sweep's state for one brush, kept apart from the working record so
// that the side loop runs in registers.
struct brushSweep_s {
    float enterFrac;
    float leaveFrac;
    const cplane_s *clipplane;
    const cbrushside_s *leadside;
    int startout;
    int getout;
};

static inline __attribute__((always_inline)) bool CM_SideCollision(const traceWork_s *tw, const cbrushside_s *side,
                                                                   brushSweep_s &s) {
    const cplane_s *plane = side->plane;
    float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
    float d1 = DotProduct(tw->start, plane->normal) - dist;
    float d2 = DotProduct(tw->end, plane->normal) - dist;
    if (d2 > 0)
        s.getout = 1;
    if (d1 > 0) {
        s.startout = 1;
        if (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1)
            return false;  // the move stays in front of this face
    }
    if (d1 <= 0 && d2 <= 0)
        return true;
    if (d1 > d2) {
        float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f < 0)
            f = 0;
        if (f > s.enterFrac) {  // ties keep the earlier side
            s.enterFrac = f;
            s.clipplane = plane;
            s.leadside = side;
        }
    } else {
        float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (f > 1)
            f = 1;
        if (f < s.leaveFrac)
            s.leaveFrac = f;
    }
    return true;
}

bool CM_PlaneCollision(traceWork_s *tw, const cbrushside_s *side) {
    brushSweep_s s = {tw->enterFrac, tw->leaveFrac, tw->clipplane, tw->leadside, tw->startout, tw->getout};
    bool hit = CM_SideCollision(tw, side, s);
    tw->enterFrac = s.enterFrac;
    tw->leaveFrac = s.leaveFrac;
    tw->clipplane = s.clipplane;
    tw->leadside = s.leadside;
    tw->startout = s.startout;
    tw->getout = s.getout;
    return hit;
}

// Runs every side of the brush through the side step; false when the move
// stays in front of one of them.
static bool CM_SweepBrushSides(traceWork_s *tw, const cbrush_s *brush) {
    brushSweep_s s = {-1, 1, nullptr, nullptr, 0, 0};
    bool hit = true;
    for (int i = 0; i < brush->numsides; i++)
        if (!CM_SideCollision(tw, &brush->sides[i], s)) {
            hit = false;
            break;
        }
    tw->enterFrac = s.enterFrac;
    tw->leaveFrac = s.leaveFrac;
    tw->clipplane = s.clipplane;
    tw->leadside = s.leadside;
    tw->startout = s.startout;
    tw->getout = s.getout;
    return hit;
}

// What a swept brush does to a trace. A start inside adds the brush's
// contents only when `startContents` is set; the surface flags of a hit come
// from the shaders of `map`, and are 0 without one.
static void CM_BrushSweepResult(const traceWork_s *tw, trace_t &trace, const cbrush_s *brush, const clipMap_t *map,
                                bool startContents) {
    if (!tw->startout) {
        trace.startsolid = 1;
        if (startContents)
            trace.contents |= brush->contents;
        if (!tw->getout) {
            trace.allsolid = 1;
            trace.fraction = 0;
        }
        return;
    }
    if (tw->enterFrac < tw->leaveFrac && tw->enterFrac > -1 && tw->enterFrac < trace.fraction) {
        trace.fraction = tw->enterFrac < 0 ? 0 : tw->enterFrac;
        trace.plane = *tw->clipplane;
        trace.surfaceFlags = map ? map->shaders[tw->leadside->shaderNum].surfaceFlags : 0;
        trace.contents = brush->contents;
    }
}

static void CM_TraceThroughBrush(traceWork_s *tw, const cbrush_s *brush, const clipMap_t *map) {
    if (!brush->numsides || !CM_GenericBoxCollide(tw->bounds, brush->bounds))
        return;
    c_brush_traces++;
    if (CM_SweepBrushSides(tw, brush))
        CM_BrushSweepResult(tw, tw->trace, brush, map, true);
}

// The clip map whose brushes (with the spare one after them) hold `brush`.
static const clipMap_t *CM_BrushOwner(const cbrush_s *brush) {
    auto holds = [brush](const clipMap_t &map) {
        std::less<const cbrush_s *> before;
        return map.brushes && !before(brush, map.brushes) && before(brush, map.brushes + map.numBrushes + BOX_BRUSHES);
    };
    if (holds(cmg))
        return &cmg;
    for (int i = 0; i < NumSubBSP; i++)
        if (holds(SubBSP[i]))
            return &SubBSP[i];
    return nullptr;
}

// The brush sweep for callers that did their own bounds test. The sweep's
// state stays in the working record; unless `testOnly` is set the result goes
// into `trace`, where a start inside leaves the contents alone. A brush
// without sides is never hit.
void CM_TraceThroughBrush(traceWork_s *tw, trace_t &trace, const cbrush_s *brush, bool testOnly) {
    if (!CM_SweepBrushSides(tw, brush) || testOnly || !brush->numsides)
        return;
    CM_BrushSweepResult(tw, trace, brush, CM_BrushOwner(brush), false);
}

void CM_TraceThroughPatch(traceWork_s *tw, const cPatch_t *patch) {
    c_patch_traces++;
    float oldFrac = tw->trace.fraction;
    CM_TraceThroughPatchCollide(tw, patch->pc);
    if (tw->trace.fraction < oldFrac) {
        tw->trace.surfaceFlags = patch->surfaceFlags;
        tw->trace.contents = patch->contents;
    }
}

static void CM_TraceToLeaf(traceWork_s *tw, const cLeaf_t *leaf, clipMap_t *map) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cbrush_s *b = CM_UnstampedBrush(leaf, map, k);
        if (!b || !(b->contents & tw->contents))
            continue;
        CM_TraceThroughBrush(tw, b, map);
        if (!tw->trace.fraction)
            return;
    }
    if (CM_CurvesOff())
        return;
    for (int k = 0; k < leaf->numLeafSurfaces; k++) {
        cPatch_t *patch = CM_PatchToTest(tw, leaf, map, k);
        if (!patch)
            continue;
        CM_TraceThroughPatch(tw, patch);
        if (!tw->trace.fraction)
            return;
    }
}

// Walks the segment p1..p2 (fractions p1f..p2f of the whole move) down the
// tree, splitting it only where it crosses a node plane within the box.
static void CM_TraceThroughTree(traceWork_s *tw, clipMap_t *map, int num, float p1f, float p2f, const vec3_t p1,
                                const vec3_t p2) {
    if (tw->trace.fraction <= p1f)
        return;  // something nearer was already hit
    if (num < 0) {
        CM_TraceToLeaf(tw, &map->leafs[-1 - num], map);
        return;
    }
    const clipNode_t &node = map->nodes[num];
    const cplane_s *plane = node.plane;
    float t1, t2, offset;
    if (plane->type < 3) {
        t1 = p1[plane->type] - plane->dist;
        t2 = p2[plane->type] - plane->dist;
        offset = tw->extents[plane->type];
    } else {
        t1 = DotProduct(plane->normal, p1) - plane->dist;
        t2 = DotProduct(plane->normal, p2) - plane->dist;
        offset = tw->isPoint ? 0 : 2048;
    }
    if (t1 >= offset + 1 && t2 >= offset + 1) {
        CM_TraceThroughTree(tw, map, node.children[0], p1f, p2f, p1, p2);
        return;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
        CM_TraceThroughTree(tw, map, node.children[1], p1f, p2f, p1, p2);
        return;
    }

    int side;
    float frac, frac2;
    if (t1 < t2) {
        float idist = 1.0f / (t1 - t2);
        side = 1;
        frac2 = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
        frac = (t1 - offset + SURFACE_CLIP_EPSILON) * idist;
    } else if (t1 > t2) {
        float idist = 1.0f / (t1 - t2);
        side = 0;
        frac2 = (t1 - offset - SURFACE_CLIP_EPSILON) * idist;
        frac = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
    } else {
        side = 0;
        frac = 1;
        frac2 = 0;
    }

    vec3_t mid;
    frac = Com_Clamp(0, 1, frac);
    float midf = p1f + (p2f - p1f) * frac;
    for (int i = 0; i < 3; i++)
        mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    CM_TraceThroughTree(tw, map, node.children[side], p1f, midf, p1, mid);

    frac2 = Com_Clamp(0, 1, frac2);
    midf = p1f + (p2f - p1f) * frac2;
    for (int i = 0; i < 3; i++)
        mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
    CM_TraceThroughTree(tw, map, node.children[side ^ 1], midf, p2f, mid, p2);
}

void CM_CalcExtents(const vec3_t start, const vec3_t end, const traceWork_s *tw, vec3_t bounds[2]) {
    for (int i = 0; i < 3; i++) {
        if (start[i] < end[i]) {
            bounds[0][i] = start[i] + tw->size[0][i];
            bounds[1][i] = end[i] + tw->size[1][i];
        } else {
            bounds[0][i] = end[i] + tw->size[0][i];
            bounds[1][i] = start[i] + tw->size[1][i];
        }
    }
}

// --- Entry points -----------------------------------------------------------------------

static void CM_ClearCollisionRecords(trace_t *trace) {
    for (CCollisionRecord &record : trace->collisionRecords) {
        record.distance = COLLISION_EMPTY_DISTANCE;
        record.entityNumber = -1;
    }
}

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
                 clipHandle_t model, int brushmask) {
    clipMap_t *map;
    clipModel_t *cmod = CM_ClipHandleToModel(model, &map);
    CM_NextCheckCount(map);
    c_traces++;

    traceWork_s tw;
    memset(&tw, 0, sizeof(tw));
    tw.trace.fraction = 1;
    CM_ClearCollisionRecords(&tw.trace);
    if (!mins)
        mins = vec3_origin;
    if (!maxs)
        maxs = vec3_origin;
    tw.contents = brushmask;

    // The box is made symmetric about the traced point.
    for (int i = 0; i < 3; i++) {
        float offset = (mins[i] + maxs[i]) * 0.5f;
        tw.size[0][i] = mins[i] - offset;
        tw.size[1][i] = maxs[i] - offset;
        tw.start[i] = start[i] + offset;
        tw.end[i] = end[i] + offset;
    }
    for (int k = 0; k < 8; k++)
        for (int i = 0; i < 3; i++)
            tw.offsets[k][i] = tw.size[(k >> i) & 1][i];
    CM_CalcExtents(tw.start, tw.end, &tw, tw.bounds);

    if (VectorCompare(start, end)) {
        if (model)
            CM_TestInLeaf(&tw, &cmod->leaf, map);
        else
            CM_PositionTest(&tw);
    } else {
        tw.isPoint = !tw.size[0][0] && !tw.size[0][1] && !tw.size[0][2];
        if (!tw.isPoint)
            VectorCopy(tw.size[1], tw.extents);
        if (model)
            CM_TraceToLeaf(&tw, &cmod->leaf, map);
        else
            CM_TraceThroughTree(&tw, map, 0, 0, 1, tw.start, tw.end);
    }

    if (tw.trace.fraction == 1) {
        VectorCopy(end, tw.trace.endpos);
    } else {
        for (int i = 0; i < 3; i++)
            tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
    *results = tw.trace;
}

void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushmask, const vec3_t origin,
                            const vec3_t angles) {
    if (!mins)
        mins = vec3_origin;
    if (!maxs)
        maxs = vec3_origin;
    vec3_t symmetric[2], localStart, localEnd;
    for (int i = 0; i < 3; i++) {
        float offset = (mins[i] + maxs[i]) * 0.5f;
        symmetric[0][i] = mins[i] - offset;
        symmetric[1][i] = maxs[i] - offset;
        localStart[i] = start[i] + offset - origin[i];
        localEnd[i] = end[i] + offset - origin[i];
    }
    bool rotated = model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2]);
    if (rotated) {
        CM_RotatePoint(localStart, angles);
        CM_RotatePoint(localEnd, angles);
    }

    trace_t trace;
    CM_BoxTrace(&trace, localStart, localEnd, symmetric[0], symmetric[1], model, brushmask);

    // The hit plane goes back to the world: its normal turned back, its
    // distance moved by the model's origin, so that it names the world plane.
    if (trace.fraction != 1) {
        if (rotated) {
            vec3_t back;
            VectorNegate(angles, back);
            CM_RotatePoint(trace.plane.normal, back);
        }
        trace.plane.dist += DotProduct(trace.plane.normal, origin);
    }
    for (int i = 0; i < 3; i++)
        trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
    *results = trace;
}
