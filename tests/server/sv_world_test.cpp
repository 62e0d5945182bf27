// World links and entity traces: the packed solid word, rotated brush
// models, area queries, traces against the world and entities, pass
// entities and owners, point contents, the sector tree, and skeletal hits.
// Fixture: the server tests' scratch install tree with the demo map and wide
// maps written by the map tool; a skeletal instance list of the registry and
// a scripted hit test in the client's export table stand for the triangles.
#include "tests/server/support/sv_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/cvar.h"
#include "renderer/tr_public.h"
#include "skeletal/K2_local.h"

namespace {

// Box clip models carry the body contents: traces that want them say so.
constexpr int MASK = CONTENTS_SOLID | CONTENTS_BOX_MODEL;

// Every test begins on a running demo map and reads the server's own state directly:
// sv.svEntities, ge and sv_worldSectors. Entity 1 is the map's door, so tests make their own boxes
// from number 10 up. Box both fills and links an entity, and a test that changes bounds, contents
// or placement afterwards has to link it again.
class SvWorldTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The map has to be running before Box is used, since Box reads ge->num_entities and links
        // into the map's sector tree.
        StartMap();
    }
    // A free box entity of the module, in use, at the origin given.
    gentity_s *Box(int number, const vec3_t origin, float half = 8, int contents = CONTENTS_SOLID) {
        gentity_s *e = SV_GentityNum(number);
        // Zeroing also drops the owner, angles and skeletal handle of an earlier Box with the same
        // number, so a test must set those after the call, not before.
        memset(e, 0, sizeof(gentity_s));
        e->inuse = 1;
        e->s.number = number;
        VectorSet(e->mins, -half, -half, -half);
        VectorSet(e->maxs, half, half, half);
        e->contents = contents;
        VectorCopy(origin, e->currentOrigin);
        VectorCopy(origin, e->s.origin);
        // The count only grows. Box(12) followed by Box(10) leaves it at 13 or more, so both
        // numbers stay inside the range in use.
        if (number >= ge->num_entities)
            ge->num_entities = number + 1;
        // Linking comes last because it works out the absolute bounds and the solid word from the
        // fields set above.
        SV_LinkEntity(e);
        return e;
    }
};

TEST_F(SvWorldTest, LinkingPacksTheBoxIntoTheSolidWord) {
    struct Case {
        const char *name;
        vec3_t mins, maxs;
        int contents;
        int solid;
    };
    // The word is (up + 32) << 16 | down << 8 | half width. For the player box, up 32 gives 64,
    // down is 24 and the half width 15, so 4194304 + 6144 + 15 = 4200463, the number spelled out
    // in the second row. An up of 300 would give 332 and is held at 255.
    const Case cases[] = {
        {"player box", {-15, -15, -24}, {15, 15, 32}, CONTENTS_SOLID, (64 << 16) | (24 << 8) | 15},
        {"body contents", {-15, -15, -24}, {15, 15, 32}, CONTENTS_BODY, 4200463},
        {"width at least 1", {0, 0, -24}, {0, 0, 32}, CONTENTS_SOLID, (64 << 16) | (24 << 8) | 1},
        {"up at most 255", {-8, -8, -8}, {8, 8, 300}, CONTENTS_SOLID, (255 << 16) | (8 << 8) | 8},
        {"not solid", {-8, -8, -8}, {8, 8, 8}, 0x2, 0},
    };
    const vec3_t at = {-128, 0, 64};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Box links with its default cube first. The second link below, after the case's bounds
        // and contents are in, is the one checked.
        gentity_s *e = Box(10, at);
        VectorCopy(c.mins, e->mins);
        VectorCopy(c.maxs, e->maxs);
        e->contents = c.contents;
        SV_LinkEntity(e);
        EXPECT_EQ(e->s.solid, c.solid);
        EXPECT_EQ(e->linked, 1);
        // Absolute bounds are one unit wider on each side. The player box at z 64 reaches down to
        // 64 - 24 - 1 = 39, and in x up to -128 + 15 + 1 = -112.
        EXPECT_FLOAT_EQ(e->absmin[2], at[2] + c.mins[2] - 1);
        EXPECT_FLOAT_EQ(e->absmax[0], at[0] + c.maxs[0] + 1);
    }
    // A brush model carries a marker here instead of packed bounds, so its word can't be read as
    // box sizes.
    EXPECT_EQ(SV_GentityNum(1)->s.solid, SOLID_BMODEL) << "the door";
}

TEST_F(SvWorldTest, RotatedBrushModelsLinkWithTheCubeOfTheirRadius) {
    gentity_s *door = SV_GentityNum(1);
    // The radius is the distance to the farthest corner of the bounds, so a cube of that half size
    // holds the model at any angle.
    float radius = RadiusFromBounds(door->mins, door->maxs);
    VectorSet(door->currentAngles, 0, 90, 0);
    SV_LinkEntity(door);
    // All three axes take the radius, although a yaw of 90 alone would leave the height as it was.
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(door->absmin[i], door->currentOrigin[i] - radius - 1);
        EXPECT_FLOAT_EQ(door->absmax[i], door->currentOrigin[i] + radius + 1);
    }
    // With the angles back at zero the next link must return to the tight bounds, so nothing of
    // the rotated cube may linger.
    VectorClear(door->currentAngles);
    SV_LinkEntity(door);
    EXPECT_FLOAT_EQ(door->absmin[0], door->currentOrigin[0] + door->mins[0] - 1);
    EXPECT_FLOAT_EQ(door->absmax[2], door->currentOrigin[2] + door->maxs[2] + 1);
}

TEST_F(SvWorldTest, EntitiesOutOfUseNeitherLinkNorStayLinked) {
    const vec3_t at = {-128, 80, 64};
    gentity_s *e = Box(10, at);
    // The box must really be in the tree first, or the null sector checked after the unlink would
    // prove nothing.
    ASSERT_NE(sv.svEntities[10].worldSector, nullptr);
    // The module frees the entity, then unlinks it: it leaves the tree.
    e->inuse = 0;
    SV_UnlinkEntity(e);
    EXPECT_EQ(sv.svEntities[10].worldSector, nullptr);
    EXPECT_EQ(e->linked, 0);
    gentity_s *list[8];
    // The query covers the entity's own bounds, so a link left behind in the tree would be found
    // here.
    EXPECT_EQ(SV_AreaEntities(e->absmin, e->absmax, list, 8), 0);
    // Linking an entity out of use does nothing.
    SV_LinkEntity(e);
    EXPECT_EQ(sv.svEntities[10].worldSector, nullptr);
    EXPECT_EQ(e->linked, 0);
}

TEST_F(SvWorldTest, AreaQueriesFindTouchingBoxesAndStopAtTheLimit) {
    const vec3_t a = {-128, 0, 64}, b = {-100, 0, 64}, far = {128, 0, 64};
    Box(10, a);
    Box(11, b);
    Box(12, far);
    // With the extra unit the first box spans x -137 to -119 and the second -109 to -91, so a
    // query ending at -119 stays ten units short of the second.
    const vec3_t mins = {-140, -10, 60}, maxs = {-119, 10, 70};  // touches only the first
    gentity_s *list[8];
    ASSERT_EQ(SV_AreaEntities(mins, maxs, list, 8), 1);
    EXPECT_EQ(list[0]->s.number, 10);
    // Reaching to x -90 takes in the second box as well, while the one at 128 stays far outside.
    const vec3_t wideMins = {-140, -10, 60}, wideMaxs = {-90, 10, 70};
    EXPECT_EQ(SV_AreaEntities(wideMins, wideMaxs, list, 8), 2);
    EXPECT_EQ(SV_AreaEntities(wideMins, wideMaxs, list, 1), 1) << "the limit holds";
}

TEST_F(SvWorldTest, TracesMeetTheWorldAndTheNearestEntity) {
    const vec3_t start = {-200, 0, 64}, end = {-60, 0, 64};
    trace_t tr;
    // The path is clear before the boxes are placed, so the hit that follows can only come from
    // them.
    SV_Trace(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, MASK);
    EXPECT_FLOAT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);

    const vec3_t near = {-120, 0, 64}, further = {-90, 0, 64};
    // The farther box has the lower number and is linked first, so neither number nor link order
    // could produce the expected 11, only distance.
    Box(10, further);
    Box(11, near);
    SV_Trace(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, MASK);
    EXPECT_EQ(tr.entityNum, 11);
    // The near face of the box at -120 lies at -120 - 8 = -128. The tolerance allows for a trace
    // that stops slightly short of the surface.
    EXPECT_NEAR(tr.endpos[0], -128, 0.2);
    // A plain box hit writes no collision record, so the first one keeps -1, the mark of a free
    // record.
    EXPECT_EQ(tr.collisionRecords[0].entityNumber, -1);

    // Into the dividing wall: the world is nearer than anything beyond it.
    const vec3_t throughWall = {60, 64, 64}, wallStart = {-60, 64, 64};
    const vec3_t beyond = {30, 64, 64};
    Box(12, beyond);
    SV_Trace(&tr, wallStart, nullptr, nullptr, throughWall, ENTITYNUM_NONE, MASK);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    // The box beyond has its near face at 30 - 8 = 22, so an end below -8 also shows by position
    // that the wall stopped the trace.
    EXPECT_LT(tr.endpos[0], -8);
}

TEST_F(SvWorldTest, ATraceStartingInTheWorldsSolidTestsNoEntity) {
    const vec3_t inWall = {0, 80, 64}, end = {0, 100, 64};
    // The start lies inside this box as well as inside the wall. If entities were tested, the hit
    // could name 10 instead of the world.
    Box(10, inWall, 16);
    trace_t tr;
    SV_Trace(&tr, inWall, nullptr, nullptr, end, ENTITYNUM_NONE, MASK);
    EXPECT_FLOAT_EQ(tr.fraction, 0);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
}

TEST_F(SvWorldTest, ThePassEntityAlsoPassesItsOwnerWhatItOwnsAndItsSiblings) {
    const vec3_t start = {-200, 0, 64}, end = {-60, 0, 64};
    const vec3_t p1 = {-180, 0, 64}, p2 = {-160, 0, 64}, p3 = {-140, 0, 64}, p4 = {-120, 0, 64}, p5 = {-100, 0, 64};
    // Five boxes stand in a row along the trace, 20 units apart, so the number hit tells which is
    // the first one not passed over.
    gentity_s *owner = Box(10, p1, 4);
    gentity_s *pass = Box(11, p2, 4);
    gentity_s *owned = Box(12, p3, 4);
    gentity_s *sibling = Box(13, p4, 4);
    Box(14, p5, 4);
    // Owners are set after linking and no new link is made: the trace reads them when it runs.
    pass->owner = owner;
    owned->owner = pass;
    sibling->owner = owner;
    struct Case {
        int passEntity;
        int hit;
    };
    // Passing 11 skips itself, its owner 10, its own 12 and its sibling 13, leaving 14. Passing 10
    // skips itself and the two it owns, 11 and 13, but not 12, which belongs to 11.
    const Case cases[] = {{ENTITYNUM_NONE, 10}, {11, 14}, {10, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passEntity);
        trace_t tr;
        SV_Trace(&tr, start, nullptr, nullptr, end, c.passEntity, MASK);
        EXPECT_EQ(tr.entityNum, c.hit);
    }
}

TEST_F(SvWorldTest, PointContentsAddsLinkedEntitiesButThePassEntity) {
    // A box entity's clip model answers with the box's own contents.
    const vec3_t at = {-128, 80, 64};
    EXPECT_EQ(SV_PointContents(at, ENTITYNUM_NONE), 0);
    Box(10, at, 8, 0x4000);
    // The entity's 0x4000 does not come back, so a caller can't learn a box entity's contents from
    // this query.
    EXPECT_EQ(SV_PointContents(at, ENTITYNUM_NONE), CONTENTS_BOX_MODEL);
    EXPECT_EQ(SV_PointContents(at, 10), 0);
}

TEST_F(SvWorldTest, SectorListCountsTheEntitiesOfEveryNode) {
    PrintCapture capture;
    SvCommand("sectorlist");
    std::string text = capture.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), AREA_NODES);
    EXPECT_NE(text.find("sector 0: "), std::string::npos);
    // Nodes that were never used are listed too, each with a count of zero, which is why the line
    // count is AREA_NODES rather than the number in use.
    EXPECT_NE(text.find("sector 1023: 0 entities\n"), std::string::npos);
    // A full binary tree with 256 leaves has 255 inner nodes, 511 in all.
    EXPECT_EQ(sv_numworldSectors, 511);
}

TEST_F(SvWorldTest, AWideWorldSplitsItsLongerAxisFirst) {
    // A floor 8192 long in x and 4096 in y.
    std::string maps = SvInstallDir() + "/base/maps";
    FILE *f = fopen((maps + "/wide.py").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("def build(m):\n"
          "    m.brush((-4096, -2048, -16), (4096, 2048, 0))\n"
          "    m.entity(classname='info_player_start', origin=(0, 0, 24))\n",
          f);
    // Closing flushes the text to disk, and the map tool below reads the file in another process.
    fclose(f);
    std::string command =
        "python3 '" ZARVIK_SOURCE_DIR "/tools/mapbuild/mapbuild.py' '" + maps + "/wide.py' '" + maps + "/wide.bsp'";
    ASSERT_EQ(system(command.c_str()), 0);
    // This replaces the demo map that SetUp started, so the tree below is built for the wide
    // world.
    StartMap("wide");
    const worldSector_s &root = sv_worldSectors[0];
    // The x size of 8192 exceeds the 4096 of y, so the root splits x, at the middle of -4096 and
    // 4096.
    EXPECT_EQ(root.axis, 0);
    EXPECT_FLOAT_EQ(root.dist, 0);
    // The halves are square: they split y, then x again.
    EXPECT_EQ(root.children[0]->axis, 1);
    EXPECT_EQ(root.children[1]->axis, 1);
    EXPECT_EQ(root.children[0]->children[0]->axis, 0);
    EXPECT_EQ(sv_numworldSectors, 511);
    const worldSector_s *leaf = &root;
    int depth = 0;
    // An axis of -1 marks a leaf. Only one path is walked, but together with the 511 nodes counted
    // above it fits a tree of even depth.
    while (leaf->axis != -1) {
        leaf = leaf->children[1];
        depth++;
    }
    EXPECT_EQ(depth, AREA_DEPTH);
}

// The door is an inline model placed at an origin: a hit on it names the
// world plane, on which the point trace's end lies.
TEST_F(SvWorldTest, HitsOnAMovedBrushModelNameTheWorldPlane) {
    gentity_s *door = SV_GentityNum(1);
    struct Case {
        const char *name;
        vec3_t origin, angles;
    };
    const Case cases[] = {
        {"in place", {0, 0, 0}, {0, 0, 0}},
        {"moved", {-60, 10, 0}, {0, 0, 0}},
        {"moved and turned", {-60, 0, 0}, {0, 90, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VectorCopy(c.origin, door->currentOrigin);
        VectorCopy(c.angles, door->currentAngles);
        // The door's new origin and angles take effect for area queries only once it is linked
        // again.
        SV_LinkEntity(door);
        const vec3_t start = {-200, 0, 48}, end = {-2, 0, 48};
        trace_t tr;
        SV_Trace(&tr, start, nullptr, nullptr, end, 0, MASK);  // past the player
        ASSERT_EQ(tr.entityNum, 1);
        // A plane left in model space would fail here: with normal (-1, 0, 0), moving the door by
        // -60 in x changes the distance by 60.
        EXPECT_NEAR(DotProduct(tr.plane.normal, tr.endpos), tr.plane.dist, 0.2);
        // In the turned case the face hit is the model's +y side, which yaw 90 turns to -x, so the
        // normal must be rotated as well as the distance moved.
        EXPECT_NEAR(tr.plane.normal[0], -1, 1e-4);
    }
}

// A skeletal entity counts as hit only when the ray meets its triangles; the
// hit then carries the triangle's normal.
bool triangleHit;
// The result is passed back only through the records: the first one marked -1 is filled, and a
// miss leaves the array as it was. The upward normal can't come from the side of a box, so it
// shows whose normal the trace kept.
void ScriptedCollision(CCollisionRecord *records, CKrael2Info_v &, const float *, const float *, int, int entityNumber,
                       const float *, const float *, const float *, CMiniHeap *, EK2_Collision, int, float) {
    if (!triangleHit)
        return;
    for (int i = 0; i < MAX_COLLISION_RECORDS; i++) {
        if (records[i].entityNumber == -1) {
            records[i].entityNumber = entityNumber;
            records[i].distance = 10;
            VectorSet(records[i].normal, 0, 0, 1);
            return;
        }
    }
}

TEST_F(SvWorldTest, SkeletalEntitiesNeedATriangleHit) {
    const rendererExports_t saved = re;
    // The server must look handles up in the same registry in which this test creates its lists.
    re.TheKrael2InfoArray = TheKrael2InfoArray;
    re.K2API_CollisionDetect = ScriptedCollision;
    CKrael2Info_v instances;
    instances.push_back(CKrael2Info());
    CKrael2Info_v emptied;
    // This handle is valid but its list holds no model, unlike the one above, which has one.
    emptied.handle = TheKrael2InfoArray().New();
    const vec3_t start = {-200, 80, 64}, end = {-60, 80, 64}, at = {-120, 80, 64}, behind = {-90, 80, 64};
    gentity_s *skeletal = Box(10, at);
    // The handle goes in after Box, whose memset would have cleared it.
    skeletal->skeletalHandle = instances.handle;
    gentity_s *box = Box(11, behind);
    box->skeletalHandle = emptied.handle;  // an empty list: no triangle test
    struct Case {
        const char *name;
        EK2_Collision mode;
        bool triangles;
        int hit;
        float normalZ;
    };
    // Both boxes are in the path, 10 in front of 11. When the triangles of 10 are missed, the
    // trace must go on to 11 as if 10 were not there. Box sides give a normal along x, hence the 0
    // in z.
    const Case cases[] = {
        {"no skeletal test: the box counts", K2_TRACE_OFF, false, 10, 0},
        {"triangles missed: as before the entity", K2_TRACE_ALL, false, 11, 0},
        {"triangles hit: the triangle's normal", K2_TRACE_ALL, true, 10, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        triangleHit = c.triangles;
        trace_t tr;
        SV_Trace(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, MASK, c.mode);
        EXPECT_EQ(tr.entityNum, c.hit);
        EXPECT_FLOAT_EQ(tr.plane.normal[2], c.normalZ);
        EXPECT_EQ(tr.collisionRecords[0].entityNumber, c.triangles ? 10 : -1);
    }
    // The triangles would miss now, so a hit on 10 means that the flag kept the triangle test from
    // running.
    skeletal->contents |= CONTENTS_NOSKELETAL;
    triangleHit = false;
    trace_t tr;
    SV_Trace(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, MASK, K2_TRACE_ALL);
    EXPECT_EQ(tr.entityNum, 10) << "contents that refuse the triangle test keep the box hit";
    // The flag is cleared so that the released handle below is the only thing left to stop the
    // triangle test.
    skeletal->contents &= ~CONTENTS_NOSKELETAL;
    TheKrael2InfoArray().Delete(instances.handle);
    // The scripted test would now write a record if it were called, so the untouched first record
    // shows that a stale handle never reaches it.
    triangleHit = true;
    SV_Trace(&tr, start, nullptr, nullptr, end, ENTITYNUM_NONE, MASK, K2_TRACE_ALL);
    EXPECT_EQ(tr.entityNum, 10) << "a released list is stale: the box hit stays";
    EXPECT_EQ(tr.collisionRecords[0].entityNumber, -1);
    TheKrael2InfoArray().Delete(emptied.handle);
    re = saved;
}

}  // namespace
