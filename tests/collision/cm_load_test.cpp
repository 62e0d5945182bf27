// Loading a map's collision data: the two-room map with its door and
// checksum, reloads by server and client, limits and refusals, the box model's
// handle, sub-maps, clip handles, shader contents, the cached file and its
// release when memory runs out. Fixture: the maps of tests/collision/maps.py
// (two rooms, a map without visibility, 512 and 513 models, sub-maps).
#include <gtest/gtest.h>

#include <cstring>

#include "collision/cm_local.h"
#include "common/md4.h"
#include "common/zone.h"
#include "renderer/tr_model.h"
#include "tests/collision/support/cm_fixture.h"

namespace {

class Load : public CollisionTest {};

TEST_F(Load, TwoRoomsLoadsWithItsDoorAndChecksum) {
    int checksum = CmLoadWorld("tworooms");
    std::vector<byte> file = CmReadMap("tworooms");
    // The expected value is computed from the raw file bytes, so a rebuilt map needs no new
    // constant here.
    EXPECT_EQ(checksum, LongSwap(static_cast<int>(Com_BlockChecksum(file.data(), static_cast<int>(file.size())))));
    EXPECT_EQ(CM_NumInlineModels(), 2);
    EXPECT_NE(strstr(CM_EntityString(), "\"model\" \"*1\""), nullptr);
    EXPECT_TRUE(CM_SameMap("tworooms"));
    EXPECT_FALSE(CM_SameMap("other"));
    EXPECT_FALSE(CM_SameMap(""));
    // Both bits must be present; the mask ignores whatever other contents the map carries.
    EXPECT_EQ(CM_TotalMapContents() & (CONTENTS_SOLID | CONTENTS_BOX_MODEL), CONTENTS_SOLID | CONTENTS_BOX_MODEL);
    EXPECT_EQ(CM_ModelContents(CM_InlineModel(1), -1), CONTENTS_SOLID);
    EXPECT_EQ(CM_ModelContents(0, -1), 0) << "the world's own leaf is empty";
    // This platform always reports low memory: the image is not kept, and
    // its length is 0 with it.
    int length = -1;
    EXPECT_EQ(get_gpvCachedMapDiskImage(&length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(get_gsCachedMapDiskImage(), "maps/tworooms.bsp");
    EXPECT_EQ(*get_gbUsingCachedMapDataRightNow(), 0);

    vec3_t mins, maxs;
    // With the one-unit growth taken off, the door's face lies at x = -4 and its top at z = 96.
    CM_ModelBounds(cmg, CM_InlineModel(1), mins, maxs);
    EXPECT_EQ(mins[0], -5);
    EXPECT_EQ(maxs[2], 97) << "model bounds grow by one unit";
}

TEST_F(Load, ServerReloadOfTheSameMapReadsNothingAndClosesPortals) {
    int first = CmLoadWorld("tworooms");
    CM_AdjustAreaPortalState(0, 1, 1);
    // An assert, because if the portal never opened, the closing check after the reload would pass
    // without proving anything.
    ASSERT_TRUE(CM_AreasConnected(0, 1));

    std::vector<byte> file = CmReadMap("tworooms");
    // With the file gone, a load that tried to read it would drop. The file is written back before
    // the checks, since other tests load the same map.
    CmRemoveMap("tworooms");
    int second = CmLoadWorld("tworooms");
    CmWriteMap("tworooms", file);
    EXPECT_EQ(second, first);
    EXPECT_FALSE(CM_AreasConnected(0, 1));
}

TEST_F(Load, ClientLoadOfTheServersMapReturnsTheStoredChecksum) {
    int server = CmLoadWorld("tworooms");
    std::vector<byte> file = CmReadMap("tworooms");
    CmRemoveMap("tworooms");
    int client = 0;
    CM_LoadMap("maps/tworooms.bsp", 1, &client, 0);
    CmWriteMap("tworooms", file);
    EXPECT_EQ(client, server);
}

TEST_F(Load, ClientLoadFirstReadsTheFileButKeepsNoName) {
    int client = 0;
    CM_LoadMap("maps/tworooms.bsp", 1, &client, 0);
    EXPECT_NE(client, 0);
    // The models are in place after a client load, yet the name stays unset, so only a load by the
    // server makes CM_SameMap true.
    EXPECT_FALSE(CM_SameMap("tworooms"));
    EXPECT_EQ(CM_NumInlineModels(), 2);
}

TEST_F(Load, LimitsAndRefusals) {
    struct {
        const char *map;
        const char *message;  // "" when the map loads
    } cases[] = {
        {"version2", "CM_LoadMap: maps/version2.bsp has wrong version number (2 should be 1)"},
        {"models512", ""},
        {"models513", "MAX_SUBMODELS (512) exceeded by 1"},
        {"patch31x33", ""},
        {"patch33x33", "ParseMesh: MAX_PATCH_VERTS"},
        {"missing", "Couldn't load maps/missing.bsp"},
    };
    for (const auto &c : cases) {
        // CatchDrop gives an empty string when nothing is dropped, so one comparison covers both
        // the maps that load and those that are refused.
        EXPECT_EQ(CatchDrop([&] { CmLoadWorld(c.map); }), c.message) << c.map;
        // The name must match exactly when the message is empty: a refused map may not leave its
        // name behind as the loaded one.
        EXPECT_EQ(CM_SameMap(c.map), !c.message[0]) << c.map;
    }
    EXPECT_EQ(CatchDrop([] { CM_LoadMap("", 0, nullptr, 0); }), "CM_LoadMap: NULL name");
}

TEST_F(Load, TemporaryBoxIsHandle511UnlessTheWorldHasAllModels) {
    CmLoadWorld("tworooms");
    vec3_t mins = {-1, -2, -3}, maxs = {4, 5, 6};
    EXPECT_EQ(CM_TempBoxModel(mins, maxs), 511);
    EXPECT_EQ(CM_ModelContents(511, -1), CONTENTS_BOX_MODEL);

    CmLoadWorld("models512");
    // The world now owns handles 0 to 511, so the box still gets 511 but a lookup finds the
    // world's model first.
    EXPECT_EQ(CM_TempBoxModel(mins, maxs), 511);
    EXPECT_EQ(CM_ModelContents(511, -1), 0) << "511 names the world's last (empty) model";
}

TEST_F(Load, SubMapsTakeHandlesAfterTheWorldUpTo32) {
    CmLoadWorld("tworooms");
    int shapesModels = 2;
    for (int k = 0; k < MAX_SUB_BSP; k++) {
        int handle = CM_LoadSubBSP(va("maps/sub%d.bsp", k), 0);
        // The world holds handles 0 and 1, so sub-map 0 starts at 2, sub-map 1 at 4 and sub-map 31
        // at 64.
        EXPECT_EQ(handle, 2 + k * shapesModels);
        EXPECT_EQ(CM_FindSubBSP(handle + 1), k);
    }
    // The table is full by now, so this succeeds only because the name is found again: sub-map 3
    // keeps handle 8.
    EXPECT_EQ(CM_LoadSubBSP("maps/SUB3.bsp", 0), 2 + 3 * shapesModels) << "names are compared without case";
    EXPECT_EQ(CatchDrop([] { CM_LoadSubBSP("maps/sub32.bsp", 0); }), "CM_LoadSubBSP: too many unique sub BSPs");
    // Handle 1 is the world's door and 66 is one past the last sub-map's second model, so neither
    // belongs to a sub-map.
    EXPECT_EQ(CM_FindSubBSP(1), -1);
    EXPECT_EQ(CM_FindSubBSP(2 + 32 * shapesModels), -1);
    EXPECT_NE(strstr(CM_SubBSPEntityString(0), "worldspawn"), nullptr);
    EXPECT_EQ(CM_SubBSPEntityString(32), nullptr);
    EXPECT_EQ(CM_InlineModel(2 + 32 * shapesModels - 1), 2 + 32 * shapesModels - 1);
    EXPECT_EQ(CatchDrop([] { CM_InlineModel(66); }), "CM_InlineModel: bad number: 66 >= 66 (may need to re-BSP map?)");

    // A sub-map's model 0 has its own leaf; the world's does not.
    EXPECT_EQ(CM_ModelContents(2, 0), CONTENTS_SOLID | 0x20);
}

TEST_F(Load, SubMapFlagLoadsTheNamedFile) {
    CmLoadWorld("tworooms");
    int checksum = 12345;
    CM_LoadMap("#sub7", 0, &checksum, 1);
    EXPECT_EQ(checksum, 12345) << "a sub-map load writes no checksum";
    // Had the short name been stored in another form, this call would load the map a second time
    // and return a later handle than 2.
    EXPECT_EQ(CM_LoadSubBSP("maps/sub7.bsp", 0), 2) << "already loaded";
}

TEST_F(Load, ClipHandlesThatNameNothing) {
    // Handles from 0 to 511 that name nothing get the long message, which starts with the number
    // of loaded models (0 here, 2 with the map below). Handles outside that range get the short
    // one.
    struct {
        int handle;
        const char *message;
    } withoutMap[] = {
        {0, "CM_ClipHandleToModel: bad handle 0 < 0 < 512"},
        {511, "CM_ClipHandleToModel: bad handle 0 < 511 < 512"},
        {-1, "CM_ClipHandleToModel: bad handle -1"},
    };
    for (const auto &c : withoutMap)
        EXPECT_EQ(CatchDrop([&] { CM_ModelContents(c.handle, -1); }), c.message);

    CmLoadWorld("tworooms");
    EXPECT_EQ(CatchDrop([] { CM_ModelContents(2, -1); }), "CM_ClipHandleToModel: bad handle 2 < 2 < 512");
    EXPECT_EQ(CatchDrop([] { CM_ModelContents(600, -1); }), "CM_ClipHandleToModel: bad handle 600");
}

TEST_F(Load, ShaderFlagTakesTheSolidBitAway) {
    CmLoadWorld("shapes");
    vec3_t inside = {-40, 0, 8};
    // An exact comparison, so a solid bit left beside 0x20 would fail the test.
    EXPECT_EQ(CM_PointContents(inside, 0), 0x20);
}

TEST_F(Load, DeletingTheCachedMapForgetsTheWorldsName) {
    CmLoadWorld("tworooms");
    *get_gbUsingCachedMapDataRightNow() = 1;  // the renderer reads the image
    // The return value is 0 whether or not the release goes ahead, so only the map's name tells
    // the two cases apart.
    EXPECT_EQ(CM_DeleteCachedMap(0), 0);
    EXPECT_TRUE(CM_SameMap("tworooms"));
    *get_gbUsingCachedMapDataRightNow() = 0;

    EXPECT_EQ(CM_DeleteCachedMap(0), 0) << "no bytes are held on this platform";
    EXPECT_FALSE(CM_SameMap("tworooms"));
}

// When the heap runs out, the zone first asks for the cached map image, which
// also makes the next spawn of the same map read it again.
TEST_F(Load, RunningOutOfMemoryReleasesTheCachedMapFirst) {
    CmLoadWorld("tworooms");
    // A model file of an earlier level that the model step frees: the heap is tried again.
    bool found = false;
    RE_RegisterModels_Malloc(64, nullptr, "models/cm_old.md3", &found, TAG_MODEL_MD3);
    // Moving the level on makes the model registered above count as left over, which lets the
    // model step free it.
    giRegisterMedia_CurrentLevel++;
    // Static, so the lambda below can use it without a capture.
    static int failures;
    failures = 1;
    // The first request sees 1 > 0 and gets null; the counter is then 0, so the retry and later
    // requests reach malloc.
    Z_SetHeap([](size_t size) -> void * { return failures-- > 0 ? nullptr : malloc(size); }, nullptr);
    Z_Free(Z_Malloc(64, TAG_SMALL));
    // The model's memory is gone, so the zone went on to the model step after the map image gave
    // back no bytes.
    EXPECT_EQ(Z_MemSize(TAG_MODEL_MD3), 0);
    Z_SetHeap(nullptr, nullptr);
    EXPECT_FALSE(CM_SameMap("tworooms"));
}

TEST_F(Load, ClearMapKeepsNothingToTraceAgainst) {
    CmLoadWorld("tworooms");
    CM_ClearMap();
    vec3_t p = {0, 0, 0};
    // With the map loaded this point lies on the floor's top face, which counts as solid, so 0
    // shows that the world is gone.
    EXPECT_EQ(CM_PointContents(p, 0), 0);
    EXPECT_EQ(CM_NumInlineModels(), 0);
    // Clearing also takes away the temporary box's handle, which is refused just as it is before
    // any map is loaded.
    EXPECT_EQ(CatchDrop([] { CM_ModelContents(511, -1); }), "CM_ClipHandleToModel: bad handle 0 < 511 < 512");
}

}  // namespace
