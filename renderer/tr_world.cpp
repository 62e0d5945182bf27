// World traversal and visibility: marking the nodes and leafs that the view's
// cluster can see through open areas, walking them front to back against the
// frustum, culling each surface by its shape, handing out the dynamic lights
// that reach it and adding it as a draw surface; brush models go through the
// same surface cull. Also the point-to-point visibility query and the corner
// points of a brush model's largest face.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "renderer/tr_local.h"

// The frustum planes a node still has to be tested against, one bit each.
constexpr int FRUSTUM_PLANE_BITS = 31;
// A face seen from behind is kept while the eye is within this many units of
// its plane, so that faces the view grazes do not flicker out.
constexpr float BACKFACE_EPSILON = 8;

// --- What a walk reads at every node and surface -----------------------------------------
// The cvars, the eye and the scene's lights, read once for the world's walk or
// one brush model's surfaces rather than at each of the thousands of surfaces:
// nothing the walk calls changes them. The lights are in the space of the
// surfaces: the world's own origins, or those R_DlightBmodel has moved into a
// brush model's space. A local record, so that the compiler knows the calls
// out of the walk leave it alone.
struct SurfaceWalk {
    struct Light {  // first, so that a light's place is its index times 16
        vec3_t origin;
        float radius;
    } lights[MAX_DLIGHTS];
    int viewCount;
    bool noCull;      // "r_nocull" 1: neither nodes nor surfaces are culled
    bool keepLights;  // "r_nocull" 2: a node hands its light bits to both children
    bool noCurves;
    bool facePlaneCull;
    bool world;
    vec3_t viewOrigin;  // the eye in the space of the surfaces
    unsigned inScene;   // the bits of the scene's lights
    // The view's frustum planes for the world's nodes: for each axis, where
    // a node's mins-then-maxs hold the coordinate of the box corner furthest
    // along the normal and of the nearest. The view's own planes are never
    // axial, so the node test is BoxOnPlaneSide's sums without its branches.
    struct FrustumPlane {
        vec3_t normal;
        float dist;
        int far[3], near[3];
        bool boxOnPlaneSide;  // a plane made by hand (axial): BoxOnPlaneSide answers
    } frustum[5];
};

static void R_SetupSurfaceWalk(SurfaceWalk &walk) {
    walk.viewCount = tr.viewCount;
    walk.noCull = r_nocull->integer == 1;
    walk.keepLights = r_nocull->integer == 2;
    walk.noCurves = r_nocurves->integer != 0;
    walk.facePlaneCull = r_facePlaneCull->integer != 0;
    walk.world = tr.currentEntityNum == REFENTITYNUM_WORLD;
    VectorCopy(tr.ori.viewOrigin, walk.viewOrigin);
    const int numLights = tr.refdef.num_dlights < MAX_DLIGHTS ? tr.refdef.num_dlights : MAX_DLIGHTS;
    walk.inScene = numLights >= MAX_DLIGHTS ? ~0u : (1u << (numLights > 0 ? numLights : 0)) - 1;
    for (int i = 0; i < numLights; i++) {
        const dlight_t &dl = tr.refdef.dlights[i];
        VectorCopy(walk.world ? dl.origin : dl.transformed, walk.lights[i].origin);
        walk.lights[i].radius = dl.radius;
    }
    for (int i = 0; i < 5; i++) {
        const cplane_s &plane = tr.viewParms.frustum[i];
        SurfaceWalk::FrustumPlane &p = walk.frustum[i];
        VectorCopy(plane.normal, p.normal);
        p.dist = plane.dist;
        p.boxOnPlaneSide = plane.type < PLANE_NON_AXIAL || plane.signbits >= 8;
        for (int k = 0; k < 3; k++) {
            const bool negative = (plane.signbits & (1 << k)) != 0;
            p.far[k] = negative ? k : 3 + k;
            p.near[k] = negative ? 3 + k : k;
        }
    }
}

// BoxOnPlaneSide of a node's box against a frustum plane: 1 in front, 2
// behind, 3 across; the same sums in the same order.
static inline int R_NodeFrustumSide(const mnode_t *node, const SurfaceWalk::FrustumPlane &p) {
    static_assert(offsetof(mnode_t, maxs) == offsetof(mnode_t, mins) + sizeof(vec3_t), "a node's box is six floats");
    const float *box = node->mins;
    const float dist1 = p.normal[0] * box[p.far[0]] + p.normal[1] * box[p.far[1]] + p.normal[2] * box[p.far[2]];
    const float dist2 = p.normal[0] * box[p.near[0]] + p.normal[1] * box[p.near[1]] + p.normal[2] * box[p.near[2]];
    int sides = 0;
    if (dist1 >= p.dist)
        sides = 1;
    if (dist2 < p.dist)
        sides |= 2;
    return sides;
}

// --- Dynamic lights of one surface --------------------------------------------------------
// The light bits into the surface's record, written only when they change.
void R_SetSurfaceDlightBits(msurface_t *surf, int dlightBits) {
    if (surf->dlightBits == dlightBits)
        return;
    surf->dlightBits = dlightBits;
    switch (*surf->data) {
    case SF_FACE:
        reinterpret_cast<srfSurfaceFace_t *>(surf->data)->dlightBits = dlightBits;
        break;
    case SF_GRID:
        reinterpret_cast<srfGridMesh_t *>(surf->data)->dlightBits = dlightBits;
        break;
    case SF_TRIANGLES:
        reinterpret_cast<srfTriangles_t *>(surf->data)->dlightBits = dlightBits;
        break;
    default:
        break;
    }
}

// The face's plane is the surface's copy, so that the record is read by
// nothing here and written only when its light bits change. Only the set bits
// of the scene's lights are visited; bits of lights the scene lacks stay.
// Inlined where the face cull has just read the same plane.
static inline __attribute__((always_inline)) unsigned R_DlightFace(const SurfaceWalk &walk, const msurface_t *surf,
                                                                   unsigned dlightBits) {
    const float *plane = surf->cullPlane;
    unsigned kept = dlightBits;
    for (unsigned bits = dlightBits & walk.inScene; bits; bits &= bits - 1) {
        const SurfaceWalk::Light &dl = walk.lights[static_cast<unsigned>(std::countr_zero(bits))];
        const float d = DotProduct(dl.origin, plane) - plane[3];
        if (std::fabs(d) > dl.radius)
            kept &= ~(bits & (0u - bits));
    }
    // A face without a plane keeps every light: asked only when one was lost.
    if (kept != dlightBits && !plane[0] && !plane[1] && !plane[2])
        return dlightBits;
    return kept;
}

static unsigned R_DlightGrid(const SurfaceWalk &walk, const msurface_t *surf, unsigned dlightBits) {
    const srfGridMesh_t *grid = reinterpret_cast<const srfGridMesh_t *>(surf->data);
    for (unsigned bits = dlightBits & walk.inScene; bits; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const SurfaceWalk::Light &dl = walk.lights[i];
        for (int k = 0; k < 3; k++) {
            if (dl.origin[k] - dl.radius > grid->meshBounds[1][k] ||
                dl.origin[k] + dl.radius < grid->meshBounds[0][k]) {
                dlightBits &= ~(1u << i);
                break;
            }
        }
    }
    return dlightBits;
}

// The lights that reach the surface, stored in its record and counted.
static unsigned R_DlightSurface(const SurfaceWalk &walk, msurface_t *surf, unsigned dlightBits) {
    switch (surf->cullKind) {
    case SF_FACE:
        dlightBits = R_DlightFace(walk, surf, dlightBits);
        break;
    case SF_GRID:
        dlightBits = R_DlightGrid(walk, surf, dlightBits);
        break;
    case SF_TRIANGLES:
        break;
    default:
        return 0;
    }
    R_SetSurfaceDlightBits(surf, static_cast<int>(dlightBits));
    if (dlightBits)
        tr.pc.c_dlightSurfaces++;
    else
        tr.pc.c_dlightSurfacesCulled++;
    return dlightBits;
}

// ORs more light bits into a surface already added in this view.
static void R_AddDlightBits(msurface_t *surf, unsigned dlightBits) {
    R_SetSurfaceDlightBits(surf, surf->dlightBits | static_cast<int>(dlightBits));
}

// --- Surface cull and add ---------------------------------------------------------------------
void R_SetupSurfaceCull(msurface_t *surfaces, int count) {
    for (int i = 0; i < count; i++)
        R_SetupSurfaceCull(surfaces[i]);
}

// True when a face of the cull type cannot be seen from this view: the eye
// lies behind its plane by more than the margin.
static bool R_CullFace(const SurfaceWalk &walk, const msurface_t *surf, int cullType) {
    if (cullType == CT_TWO_SIDED || !walk.facePlaneCull)
        return false;
    const float d = DotProduct(walk.viewOrigin, surf->cullPlane);
    if (cullType == CT_FRONT_SIDED)
        return d < surf->cullPlane[3] - BACKFACE_EPSILON;
    return d > surf->cullPlane[3] + BACKFACE_EPSILON;
}

// The last face's plane and what its tests gave. Faces one after another
// often share their plane (a floor or a wall cut into many faces): the same
// bits of a plane give the same sums, so a face whose plane has the bits of
// the last one takes the last cull for the same cull type and the last lights
// for the same light bits.
struct FacePlaneMemo {
    uint64_t plane[2]{};  // the plane's bits, two words to compare
    bool cullKnown = false;
    int cullType = 0;
    bool culled = false;
    unsigned lightsIn = 0;  // none yet: a face is only lit with some bits
    unsigned lightsOut = 0;
};

// True when a surface other than a face cannot be seen from this view.
static bool R_CullOtherSurface(const SurfaceWalk &walk, const msurface_t *surf) {
    switch (surf->cullKind) {
    case SF_GRID: {
        if (walk.noCurves)
            return true;
        const srfGridMesh_t *grid = reinterpret_cast<const srfGridMesh_t *>(surf->data);
        const int sphere = walk.world ? R_CullPointAndRadius(grid->localOrigin, grid->meshRadius)
                                      : R_CullLocalPointAndRadius(grid->localOrigin, grid->meshRadius);
        if (sphere == CULL_OUT) {
            tr.pc.c_sphere_cull_patch_out++;
            return true;
        }
        if (sphere == CULL_IN) {
            tr.pc.c_sphere_cull_patch_in++;
            return false;
        }
        tr.pc.c_sphere_cull_patch_clip++;
        switch (R_CullLocalBox(grid->meshBounds)) {
        case CULL_OUT:
            tr.pc.c_box_cull_patch_out++;
            return true;
        case CULL_IN:
            tr.pc.c_box_cull_patch_in++;
            return false;
        default:
            tr.pc.c_box_cull_patch_clip++;
            return false;
        }
    }
    case SF_TRIANGLES:
        return R_CullLocalBox(reinterpret_cast<const srfTriangles_t *>(surf->data)->bounds) == CULL_OUT;
    default:
        return false;
    }
}

// Faces, by far the most surfaces of a map, take their own short path.
// Inlined into the leaf loop, which runs it for every surface seen.
static inline __attribute__((always_inline)) void R_AddWorldSurface(const SurfaceWalk &walk, FacePlaneMemo &memo,
                                                                    msurface_t *surf, unsigned dlightBits) {
    if (surf->cullKind == SF_FACE) {
        uint64_t plane[2];
        static_assert(sizeof(plane) == sizeof(surf->cullPlane), "a plane is four floats");
        memcpy(plane, surf->cullPlane, sizeof(plane));
        if (plane[0] != memo.plane[0] || plane[1] != memo.plane[1]) {
            memo.plane[0] = plane[0];
            memo.plane[1] = plane[1];
            memo.cullKnown = false;
            memo.lightsIn = 0;
        }
        if (!walk.noCull) {
            const int cullType = surf->shader->cullType;
            if (!memo.cullKnown || cullType != memo.cullType) {
                memo.cullKnown = true;
                memo.cullType = cullType;
                memo.culled = R_CullFace(walk, surf, cullType);
            }
            if (memo.culled)
                return;
        }
        if (dlightBits) {
            if (dlightBits != memo.lightsIn) {
                memo.lightsIn = dlightBits;
                memo.lightsOut = R_DlightFace(walk, surf, dlightBits);
            }
            dlightBits = memo.lightsOut;
            if (dlightBits)
                tr.pc.c_dlightSurfaces++;
            else
                tr.pc.c_dlightSurfacesCulled++;
        }
        // A face no light reaches in this view loses the bits of an earlier
        // one, which the back end would otherwise still project.
        if (surf->dlightBits != static_cast<int>(dlightBits))
            R_SetSurfaceDlightBits(surf, static_cast<int>(dlightBits));
    } else {
        if (!walk.noCull && R_CullOtherSurface(walk, surf))
            return;
        if (dlightBits)
            dlightBits = R_DlightSurface(walk, surf, dlightBits);
        else
            R_SetSurfaceDlightBits(surf, 0);
    }
    R_AddDrawSurf(surf->data, surf->shader, surf->fogIndex, dlightBits != 0);
}

// --- Brush models -----------------------------------------------------------------------------
void R_AddBrushModelSurfaces(trRefEntity_t *ent) {
    const model_t *model = R_GetModelByHandle(ent->e.hModel);
    bmodel_t *bmodel = model->brushModel;
    if (!bmodel || R_CullLocalBox(bmodel->bounds) == CULL_OUT)
        return;
    if (model->isSubMapInstance)
        R_SetupEntityLighting(&tr.refdef, ent);
    R_DlightBmodel(bmodel, false);
    SurfaceWalk walk;
    R_SetupSurfaceWalk(walk);
    const unsigned dlightBits = static_cast<unsigned>(tr.currentEntity->dlightBits);
    FacePlaneMemo memo;
    for (int i = 0; i < bmodel->numSurfaces; i++)
        R_AddWorldSurface(walk, memo, bmodel->firstSurface + i, dlightBits);
}

// --- The world ------------------------------------------------------------------------------------
static mnode_t *R_PointInLeaf(const vec3_t point) {
    if (!tr.world)
        Com_Error(ERR_DROP, "R_PointInLeaf: bad model");
    mnode_t *node = tr.world->nodes;
    while (node->contents == -1) {
        const cplane_s *plane = node->plane;
        node = node->children[DotProduct(point, plane->normal) - plane->dist > 0 ? 0 : 1];
    }
    return node;
}

static const byte *R_ClusterPVS(int cluster) {
    if (!tr.world->vis || cluster < 0 || cluster >= tr.world->numClusters)
        return tr.world->novis;
    return tr.world->vis + cluster * tr.world->clusterBytes;
}

static bool R_AreaClosed(int area) {
    return area >= 0 && area < MAX_MAP_AREA_BYTES * 8 && (tr.refdef.areamask[area >> 3] & (1 << (area & 7)));
}

// Marks (visframe = visCount) every node and leaf that the view's cluster can
// see through open areas, and every parent above them.
static void R_MarkLeaves() {
    if (r_lockpvs->integer)
        return;
    const mnode_t *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
    const int cluster = leaf->cluster;

    if (tr.viewCluster == cluster && !tr.refdef.areamaskModified && !r_showcluster->modified)
        return;
    // Printed at every rebuild of the marks, not only at the one the change asked for.
    r_showcluster->modified = 0;
    if (r_showcluster->integer)
        ri.Printf(PRINT_ALL, "cluster:%i  area:%i\n", cluster, leaf->area);
    tr.viewCluster = cluster;
    tr.visCount++;

    world_t *world = tr.world;
    if (r_novis->integer || cluster == -1) {
        for (int i = 0; i < world->numnodes; i++)
            if (world->nodes[i].contents != 1)
                world->nodes[i].visframe = tr.visCount;
        return;
    }

    const byte *row = R_ClusterPVS(cluster);
    for (int i = 0; i < world->numnodes; i++) {
        mnode_t *node = &world->nodes[i];
        const int c = node->cluster;
        if (c < 0 || c >= world->numClusters || !(row[c >> 3] & (1 << (c & 7))) || R_AreaClosed(node->area))
            continue;
        for (mnode_t *parent = node; parent && parent->visframe != tr.visCount; parent = parent->parent)
            parent->visframe = tr.visCount;
    }
}

// The leaf's bounds widen the walk's, kept apart from the view's until the
// walk ends; one memo serves the whole walk, as its answers hang on the plane
// and the walk alone.
struct WorldWalkState {
    vec3_t bounds[2];
    FacePlaneMemo memo;
};

static void R_AddLeafSurfaces(const SurfaceWalk &walk, WorldWalkState &state, const mnode_t *leaf,
                              unsigned dlightBits) {
    tr.pc.c_leafs++;
    // Selects rather than branches: most leaves change no bound.
    vec3_t *bounds = state.bounds;
    for (int k = 0; k < 3; k++) {
        bounds[0][k] = leaf->mins[k] < bounds[0][k] ? leaf->mins[k] : bounds[0][k];
        bounds[1][k] = leaf->maxs[k] > bounds[1][k] ? leaf->maxs[k] : bounds[1][k];
    }
    const int count = leaf->nummarksurfaces;
    if (count <= 0)
        return;
    msurface_t *const *marks = leaf->firstmarksurface;
    FacePlaneMemo &memo = state.memo;
    for (int i = 0; i < count; i++) {
        msurface_t *surf = marks[i];
        if (surf->viewCount == walk.viewCount) {
            if (dlightBits)
                R_AddDlightBits(surf, dlightBits);
            continue;
        }
        surf->viewCount = walk.viewCount;
        R_AddWorldSurface(walk, memo, surf, dlightBits);
    }
}

// The nodes front child first, as a recursion would visit them, on a stack
// of the back children still to walk: the loader refuses a tree deeper than
// the stack, and a deeper one built by hand recurses into its front children.
// Most nodes lie wholly inside the planes above them: only the planes still
// to test are visited, and a child the marks left out is never taken.
static void R_RecursiveWorldNode(const SurfaceWalk &walk, WorldWalkState &state, mnode_t *node, unsigned planeBits,
                                 unsigned dlightBits) {
    struct Pending {
        mnode_t *node;
        unsigned planeBits, dlightBits;
    } pending[MAX_WORLD_TREE_DEPTH];
    int numPending = 0;
    const int visCount = tr.visCount;
    for (;;) {
        bool visible = node->visframe == visCount;
        if (visible && !walk.noCull) {
            for (unsigned bits = planeBits; bits; bits &= bits - 1) {
                const int i = std::countr_zero(bits);
                const SurfaceWalk::FrustumPlane &p = walk.frustum[i];
                const int side = p.boxOnPlaneSide ? BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i])
                                                  : R_NodeFrustumSide(node, p);
                if (side == 2) {
                    visible = false;
                    break;
                }
                if (side == 1)
                    planeBits &= ~(1u << i);
            }
        }
        if (visible && node->contents == -1) {
            unsigned front = dlightBits, back = dlightBits;
            if (dlightBits && !walk.keepLights) {
                front = back = 0;
                const cplane_s *plane = node->plane;
                for (unsigned bits = dlightBits & walk.inScene; bits; bits &= bits - 1) {
                    const int i = std::countr_zero(bits);
                    const SurfaceWalk::Light &dl = walk.lights[i];
                    const float d = DotProduct(dl.origin, plane->normal) - plane->dist;
                    if (d > -dl.radius)
                        front |= 1u << i;
                    if (d < dl.radius)
                        back |= 1u << i;
                }
            }
            mnode_t *frontChild = node->children[0], *backChild = node->children[1];
            const bool frontMarked = frontChild->visframe == visCount;
            if (backChild->visframe == visCount) {
                if (!frontMarked) {
                    node = backChild;
                    dlightBits = back;
                    continue;
                }
                if (numPending == MAX_WORLD_TREE_DEPTH) {
                    R_RecursiveWorldNode(walk, state, frontChild, planeBits, front);
                    node = backChild;
                    dlightBits = back;
                    continue;
                }
                pending[numPending++] = {backChild, planeBits, back};
            }
            if (frontMarked) {
                node = frontChild;
                dlightBits = front;
                continue;
            }
        } else if (visible) {
            R_AddLeafSurfaces(walk, state, node, dlightBits);
        }
        if (!numPending)
            return;
        const Pending &next = pending[--numPending];
        node = next.node;
        planeBits = next.planeBits;
        dlightBits = next.dlightBits;
    }
}

void R_AddWorldSurfaces() {
    if (!r_drawworld->integer || (tr.refdef.rdflags & RDF_NOWORLDMODEL))
        return;
    if (!tr.world)
        Com_Error(ERR_DROP, "R_PointInLeaf: bad model");
    tr.currentEntityNum = REFENTITYNUM_WORLD;
    tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
    tr.currentEntity = &tr.worldEntity;

    R_MarkLeaves();
    ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);

    if (tr.refdef.num_dlights > MAX_DLIGHTS)
        tr.refdef.num_dlights = MAX_DLIGHTS;
    const unsigned dlightBits = tr.refdef.num_dlights == MAX_DLIGHTS ? ~0u : (1u << tr.refdef.num_dlights) - 1;
    SurfaceWalk walk;
    R_SetupSurfaceWalk(walk);
    WorldWalkState state;
    VectorCopy(tr.viewParms.visBounds[0], state.bounds[0]);
    VectorCopy(tr.viewParms.visBounds[1], state.bounds[1]);
    R_RecursiveWorldNode(walk, state, tr.world->nodes, FRUSTUM_PLANE_BITS, dlightBits);
    VectorCopy(state.bounds[0], tr.viewParms.visBounds[0]);
    VectorCopy(state.bounds[1], tr.viewParms.visBounds[1]);
}

// --- Queries ----------------------------------------------------------------------------------------
int R_inPVS(const vec3_t p1, const vec3_t p2) {
    const mnode_t *leaf = R_PointInLeaf(p1);
    const byte *row = ri.CM_ClusterPVS ? ri.CM_ClusterPVS(leaf->cluster) : nullptr;
    leaf = R_PointInLeaf(p2);
    // A point outside the world (cluster -1) is seen from nowhere.
    const int cluster = leaf->cluster;
    if (!row || cluster < 0 || cluster >= tr.world->numClusters)
        return 0;
    return (row[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

float GetQuadArea(const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t d) {
    vec3_t ab, ad, cb, cd, cross1, cross2;
    VectorSubtract(a, b, ab);
    VectorSubtract(a, d, ad);
    VectorSubtract(c, b, cb);
    VectorSubtract(c, d, cd);
    CrossProduct(ab, ad, cross1);
    CrossProduct(cb, cd, cross2);
    return VectorLengthSquared(cross1) / 4 + VectorLengthSquared(cross2) / 4;
}

// Only planar faces of four points or more have the corners asked for; a
// brush model without one answers four points at the origin.
static const srfSurfaceFace_t *QuadFace(const msurface_t &surf) {
    if (*surf.data != SF_FACE)
        return nullptr;
    const srfSurfaceFace_t *face = reinterpret_cast<const srfSurfaceFace_t *>(surf.data);
    return face->numPoints >= 4 ? face : nullptr;
}

void RE_GetBModelVerts(int bmodelIndex, vec3_t *verts, vec3_t normal) {
    for (int i = 0; i < 4; i++)
        VectorClear(verts[i]);
    const model_t *model = R_GetModelByHandle(bmodelIndex);
    const bmodel_t *bmodel = model ? model->brushModel : nullptr;
    if (!bmodel)
        return;

    const srfSurfaceFace_t *largest[2] = {nullptr, nullptr};
    int maxArea[2] = {0, 0};
    for (int i = 0; i < bmodel->numSurfaces; i++) {
        const srfSurfaceFace_t *face = QuadFace(bmodel->firstSurface[i]);
        if (!face)
            continue;
        if (!largest[0])
            largest[0] = largest[1] = face;
        // The points run on past the record's one declared point.
        const float *p = face->points[0];
        const int area = static_cast<int>(GetQuadArea(p, p + VERTEXSIZE, p + 2 * VERTEXSIZE, p + 3 * VERTEXSIZE));
        if (area > maxArea[0]) {
            maxArea[1] = maxArea[0];
            largest[1] = largest[0];
            maxArea[0] = area;
            largest[0] = face;
        } else if (area >= maxArea[1]) {
            maxArea[1] = area;
            largest[1] = face;
        }
    }
    if (!largest[0])
        return;

    const float dot1 = DotProduct(largest[0]->plane.normal, tr.refdef.viewaxis[0]);
    const float dot2 = DotProduct(largest[1]->plane.normal, tr.refdef.viewaxis[0]);
    const srfSurfaceFace_t *face = dot2 < dot1 && dot2 < 0 ? largest[1] : largest[0];
    for (int i = 0; i < 4; i++)
        VectorCopy(face->points[0] + i * VERTEXSIZE, verts[i]);
}
