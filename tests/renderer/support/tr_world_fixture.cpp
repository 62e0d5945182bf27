// The in-memory worlds of the traversal and lighting tests.
#include "tests/renderer/support/tr_world_fixture.h"

#include <cstring>

// Fills the renderer's world structures directly, with no map file. TrMakeQuadFace packs a face,
// its points and its indexes into one block; TrTwoRooms ties three such faces to surfaces, mark
// lists, a split node and two leafs; TrSetOpenView adds a view that culls none of it. The world
// points into the TrTwoRooms object that holds it, so that object must stay in place, uncopied,
// for as long as `tr.world` refers to it.
TrTestFace TrMakeQuadFace(const vec3_t normal, float dist, const vec3_t corners[4]) {
    TrTestFace block;
    const int indexes[6] = {0, 1, 2, 0, 2, 3};
    const size_t pointsAt = offsetof(srfSurfaceFace_t, points);
    const size_t bytes = pointsAt + 4 * VERTEXSIZE * 4 + sizeof(indexes);
    block.words.assign(bytes / 4, 0);
    srfSurfaceFace_t *face = block.face();
    face->surfaceType = SF_FACE;
    VectorCopy(normal, face->plane.normal);
    face->plane.dist = dist;
    face->plane.type = static_cast<byte>(PlaneTypeForNormal(normal));
    SetPlaneSignbits(&face->plane);
    face->numPoints = 4;
    face->numIndices = 6;
    face->ofsIndices = static_cast<int>(pointsAt + 4 * VERTEXSIZE * 4);
    for (int i = 0; i < 4; i++)
        VectorCopy(corners[i], face->points[i]);
    memcpy(reinterpret_cast<byte *>(face) + face->ofsIndices, indexes, sizeof(indexes));
    return block;
}

TrTwoRooms::TrTwoRooms(shader_t *shader) {
    // The plane's type stays 0 from the initializer, which is the value for a plane across the x
    // axis.
    VectorSet(planes[0].normal, 1, 0, 0);
    planes[0].dist = 0;
    SetPlaneSignbits(&planes[0]);

    const vec3_t wallA[4] = {{100, -50, -50}, {100, 50, -50}, {100, 50, 50}, {100, -50, 50}};
    const vec3_t wallB[4] = {{-100, 50, -50}, {-100, -50, -50}, {-100, -50, 50}, {-100, 50, 50}};
    const vec3_t floor[4] = {{-100, -50, -50}, {100, -50, -50}, {100, 50, -50}, {-100, 50, -50}};
    const vec3_t minusX = {-1, 0, 0}, plusX = {1, 0, 0}, plusZ = {0, 0, 1};
    // The distance is measured along the normal: x = 100 seen along -1 gives -100. Wall B gives
    // -100 too, from x = -100 along +1.
    faces[WALL_A] = TrMakeQuadFace(minusX, -100, wallA);
    faces[WALL_B] = TrMakeQuadFace(plusX, -100, wallB);
    faces[FLOOR] = TrMakeQuadFace(plusZ, -50, floor);
    for (int i = 0; i < 3; i++) {
        surfaces[i].shader = shader;
        // Points into the heap block of faces[i], so the faces are built first and must not be
        // replaced afterwards.
        surfaces[i].data = &faces[i].face()->surfaceType;
    }
    R_SetupSurfaceCull(surfaces, 3);
    // Each leaf owns two consecutive marks. The floor is listed in both pairs, which makes four
    // marks for three surfaces, and a walk of both leafs meets it twice.
    marks[0] = &surfaces[WALL_A];
    marks[1] = &surfaces[FLOOR];
    marks[2] = &surfaces[WALL_B];
    marks[3] = &surfaces[FLOOR];

    mnode_t &root = nodes[ROOT];
    // -1 marks a decision node; the leafs keep contents 0. Child 0 is the side the normal points
    // to, x > 0.
    root.contents = -1;
    root.plane = &planes[0];
    root.children[0] = &nodes[LEAF_A];
    root.children[1] = &nodes[LEAF_B];
    VectorSet(root.mins, -128, -64, -64);
    VectorSet(root.maxs, 128, 64, 64);
    mnode_t &a = nodes[LEAF_A];
    a.parent = &root;
    a.cluster = 0;
    a.area = 0;
    a.firstmarksurface = marks;
    a.nummarksurfaces = 2;
    VectorSet(a.mins, 0, -64, -64);
    VectorSet(a.maxs, 128, 64, 64);
    mnode_t &b = nodes[LEAF_B];
    b.parent = &root;
    b.cluster = 1;
    b.area = 1;
    b.firstmarksurface = marks + 2;
    b.nummarksurfaces = 2;
    VectorSet(b.mins, -128, -64, -64);
    VectorSet(b.maxs, 0, 64, 64);

    // One bit per cluster: 0x3 sets bits 0 and 1, so each row sees itself and the other.
    vis[0] = vis[1] = 0x3;
    memset(novis, 0xFF, sizeof(novis));
    VectorSet(bmodel.bounds[0], -128, -64, -64);
    VectorSet(bmodel.bounds[1], 128, 64, 64);
    bmodel.firstSurface = surfaces;
    bmodel.numSurfaces = 3;

    strcpy(world.name, "maps/tworooms.bsp");
    world.bmodels = &bmodel;
    world.numplanes = 1;
    world.planes = planes;
    world.numnodes = 3;
    // The decision nodes come first in the array, so the entries from index 1 on are leafs.
    world.numDecisionNodes = 1;
    world.nodes = nodes;
    world.numsurfaces = 3;
    world.surfaces = surfaces;
    world.nummarksurfaces = 4;
    world.marksurfaces = marks;
    world.numClusters = 2;
    world.clusterBytes = 1;
    world.vis = vis;
    world.novis = novis;
}

void TrSetOpenView(const vec3_t origin) {
    VectorCopy(origin, tr.viewParms.ori.origin);
    VectorCopy(origin, tr.viewParms.pvsOrigin);
    // The world's orientation: identity axes at the origin.
    tr.ori = orientationr_t{};
    // With identity axes and no offset, the view origin in the world's own space is the same
    // point.
    VectorCopy(origin, tr.ori.viewOrigin);
    for (int k = 0; k < 3; k++) {
        VectorClear(tr.viewParms.ori.axis[k]);
        tr.viewParms.ori.axis[k][k] = 1;
        tr.ori.axis[k][k] = 1;
    }
    // Planes far behind everything: every box is entirely in front.
    for (cplane_s &plane : tr.viewParms.frustum) {
        VectorSet(plane.normal, 1, 0, 0);
        // A point at x = -128 is still -128 + 100000 = 99872 units in front.
        plane.dist = -100000;
        plane.type = 0;
        // The sign bits are derived from the normal, so they are set after it.
        SetPlaneSignbits(&plane);
    }
}
