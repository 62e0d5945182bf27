// Model file cache and media levels: levels by map name, the level-end purge
// and the model pool, forced reloads, restarts that keep the files, the
// built-in skeletal animation, the cache listing and the level-load end.
// Fixture: five.md3 of tests/renderer/models.py served from memory; the
// built-in animation checked against its written layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_models.h"

namespace {

// LoadFlag hands out this variable's address, so code that reaches it through the import can clear
// it as well as read it.
int loadFlag;
int *LoadFlag() { return &loadFlag; }
// Units count calls with deleteUnused 0, hundreds count calls with any other value. A result of 1
// therefore proves one call and its argument together: a single deleting call would give 100, one
// of each 101.
int soundPurges;
int SoundPurge(int deleteUnused) {
    soundPurges += deleteUnused ? 100 : 1;
    return 0;
}
int musicRestarts;
void RestartMusic() { musicRestarts++; }

class ModelCacheTest : public RendererTest {
protected:
    // The cache outlives a renderer restart, so entries of an earlier test are deleted before the
    // new files are served. Counting is switched on last, after Register, so that each test begins
    // with an empty record of reads.
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        TrMemSetFile("models/a.md3", TrModelFile("five"));
        TrMemSetFile("models/b.md3", TrModelFile("five"));
        Register();
        TrCountFileReads();
    }
    void TearDown() override {
        RendererTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
        // Tests set the pool to 0 or 1; without this the next test would purge by a leftover
        // limit.
        Cvar_Set("r_modelpoolmegs", "20");
    }
    // A new level as the server starts it, then the renderer's restart.
    void StartLevel(const char *map, int forceReload = FORCE_RELOAD_NONE) {
        // The level begins while the old renderer is still up. The hunk is cleared between the
        // shutdown and the new registration, so nothing registered for the old level may be used
        // afterwards; only the model cache carries over.
        re->RegisterMedia_LevelLoadBegin(map, forceReload, 0);
        re->Shutdown(0, 0);
        Hunk_ClearToMark();
        Register();
    }
    // Searches the printed cache listing. The quotes on both sides make it match a whole name, and
    // the search heeds case, so name must be given in lower case as the listing prints it. An
    // entry of 0 bytes counts as cached too.
    static bool Cached(const char *name) {
        PrintCapture capture;
        RE_RegisterModels_Info_f();
        return capture.Text().find(std::string("\"") + name + "\"") != std::string::npos;
    }
};

TEST_F(ModelCacheTest, TheLevelRisesOnlyForAnotherMap) {
    re->RegisterMedia_LevelLoadBegin("a", 0, 0);
    // The level is read instead of assumed, because the first call may itself have raised it.
    const int level = re->RegisterMedia_GetLevel();
    re->RegisterMedia_LevelLoadBegin("a", 0, 0);
    EXPECT_EQ(re->RegisterMedia_GetLevel(), level);
    re->RegisterMedia_LevelLoadBegin("A", 0, 0);
    EXPECT_EQ(re->RegisterMedia_GetLevel(), level) << "map names compare in any case";
    re->RegisterMedia_LevelLoadBegin("b", 0, 0);
    EXPECT_EQ(re->RegisterMedia_GetLevel(), level + 1);
}

TEST_F(ModelCacheTest, ASecondLevelReadsNoFileAndLooksTheShadersUpAgain) {
    TrMemSetFile("shaders/base.shader", "models/t/red\n{\n{\nmap $whiteimage\n}\n}\n"
                                        "models/t/other\n{\n{\nmap $whiteimage\n}\n}\n");
    StartLevel("m1");
    qhandle_t h = re->RegisterModel("models/a.md3");
    ASSERT_GT(h, 0);
    StartLevel("m2");
    // Another shader first: models/t/red gets another number this time.
    R_FindShader("models/t/other", lightmapsNone, stylesDefault, 1);
    h = re->RegisterModel("models/a.md3");
    ASSERT_GT(h, 0);
    EXPECT_EQ(TrFileReads("models/a.md3"), 1);
    md3Surface_t *body = MD3_FirstSurface(tr.models[h]->lodData[0]);
    EXPECT_STREQ(body->name, "body") << "not swapped or cut again";
    // The index stored under m1 would now name a different shader, since the order of registration
    // changed. Equality with a fresh lookup shows that the number was written again for m2.
    EXPECT_EQ(MD3_SurfaceArray<md3Shader_t>(body, body->ofsShaders)[0].shaderIndex,
              R_FindShader("models/t/red", lightmapsNone, stylesDefault, 1)->index);
}

TEST_F(ModelCacheTest, AnEmptyPoolFreesEveryFileTheNewLevelDidNotUse) {
    Cvar_Set("r_modelpoolmegs", "0");
    StartLevel("p1");
    re->RegisterModel("models/a.md3");
    re->RegisterModel("models/b.md3");
    StartLevel("p2");
    // Registering b.md3 again is what marks it as used by p2; its presence in the cache from p1
    // would not save it from the purge.
    re->RegisterModel("models/b.md3");
    // Measured after the last registration, so that the difference below comes from the purge
    // alone.
    const int before = Z_MemSize(TAG_MODEL_MD3);
    re->RegisterMedia_LevelLoadEnd();
    EXPECT_FALSE(Cached("models/a.md3"));
    EXPECT_TRUE(Cached("models/b.md3"));
    // The file's bytes and the terminating zero the reader adds.
    EXPECT_EQ(Z_MemSize(TAG_MODEL_MD3), before - static_cast<int>(TrModelFile("five").size()) - 1);
    EXPECT_FALSE(re->RegisterModels_LevelLoadEnd(0)) << "nothing more to free";
}

TEST_F(ModelCacheTest, APoolLargeEnoughKeepsOldFiles) {
    StartLevel("q1");
    re->RegisterModel("models/a.md3");
    StartLevel("q2");
    // With 1 MB the old file fits, so the level end keeps it although q2 never asked for it.
    Cvar_Set("r_modelpoolmegs", "1");
    re->RegisterMedia_LevelLoadEnd();
    EXPECT_TRUE(Cached("models/a.md3"));
    // The zone's out-of-memory purge takes everything this level did not use.
    EXPECT_TRUE(re->RegisterModels_LevelLoadEnd(1));
    EXPECT_FALSE(Cached("models/a.md3"));
}

int mapDeletes;
// Weighted the other way round from SoundPurge: a forced call adds 1, an unforced one 100, so the
// expected 1 also proves that force was set.
int DeleteCachedMap(int force) {
    mapDeletes += force ? 1 : 100;
    return 0;
}

TEST_F(ModelCacheTest, ForcedReloadsDiscardTheMapTheModelsOrBoth) {
    ri.CM_DeleteCachedMap = DeleteCachedMap;
    struct {
        int force;
        bool mapDeleted, modelsKept;
    } cases[] = {{FORCE_RELOAD_NONE, false, true},
                 {FORCE_RELOAD_MAP, true, true},
                 {FORCE_RELOAD_MODELS, false, false},
                 {FORCE_RELOAD_ALL, true, false}};
    // Each case starts r1 twice. The first start fills the cache, the second carries the flag; the
    // map name stays the same, so only the flag can cause a deletion.
    for (const auto &c : cases) {
        StartLevel("r1");
        ASSERT_GT(re->RegisterModel("models/a.md3"), 0);
        // Both records are reset after the first start and its registration, which would otherwise
        // be counted with the reload.
        mapDeletes = 0;
        trFileReads.clear();
        StartLevel("r1", c.force);
        EXPECT_EQ(mapDeletes, c.mapDeleted ? 1 : 0) << c.force;
        // Asked before the next registration, which would put the file back in the cache.
        EXPECT_EQ(Cached("models/a.md3"), c.modelsKept) << c.force;
        ASSERT_GT(re->RegisterModel("models/a.md3"), 0);
        EXPECT_EQ(TrFileReads("models/a.md3"), c.modelsKept ? 0 : 1) << c.force;
    }
}

TEST_F(ModelCacheTest, TheDefaultAnimationComesWithoutAFile) {
    void *buffer = nullptr;
    // Starts as true so that the false expected below must have been written by the call.
    bool cached = true;
    int size = 0;
    ASSERT_TRUE(RE_RegisterModels_GetDiskFile("*default.kra", &buffer, &cached, &size));
    EXPECT_FALSE(cached);
    // The layout ends with seven shorts at 280, and 280 + 14 = 294. The assertion stops the test
    // before a shorter image is read by offset.
    ASSERT_EQ(size, 294);
    EXPECT_TRUE(trFileReads.empty());
    // The bytes are copied so that the zone buffer, which the caller owns, can be freed before any
    // check.
    const std::string image(static_cast<const char *>(buffer), size);
    Z_Free(buffer);
    EXPECT_EQ(image.substr(0, 4), "2RKA");
    EXPECT_EQ(TrGetInt(image, 4), 6);
    EXPECT_STREQ(image.c_str() + 8, "*default");
    EXPECT_FLOAT_EQ(TrGetFloat(image, 72), 1.0f);
    // frames, frame index, bones, bone pool, skeleton, end, skeleton offset table
    const int header[] = {1, 276, 1, 280, 104, 294, 4};
    // Seven ints from 76 end at 104, the offset at which the fifth of them places the skeleton.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(TrGetInt(image, 76 + 4 * i), header[i]) << i;
    EXPECT_STREQ(image.c_str() + 104, "Vexlook internal default");
    // The name field takes 64 bytes, 104 to 167. Its last byte lies beyond the text's terminating
    // zero and is still part of the checked layout; the next int follows at 168.
    EXPECT_EQ(static_cast<unsigned char>(image[104 + 63]), 0xCD);
    EXPECT_EQ(TrGetInt(image, 168), 0);
    EXPECT_EQ(TrGetInt(image, 172), -1);
    // In a row-by-row 3 x 4 matrix k % 5 == 0 picks 0, 5 and 10, the diagonal. The matrices start
    // at 176 and 224 and end at 272.
    for (int m = 0; m < 2; m++)  // base pose and its inverse: 3 x 4 identity
        for (int k = 0; k < 12; k++)
            EXPECT_FLOAT_EQ(TrGetFloat(image, 176 + 48 * m + 4 * k), k % 5 == 0 ? 1.0f : 0.0f) << m << " " << k;
    EXPECT_EQ(TrGetInt(image, 272), 0);
    EXPECT_EQ(TrGetInt(image, 276), 0);
    const int pool[] = {49149, 32766, 32766, 32766, 32768, 32768, 32768};
    // The cast to unsigned matters for values above 32767: 49149 read as a signed short would be
    // negative.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(static_cast<unsigned short>(TrGetShort(image, 280 + 2 * i)), pool[i]) << i;
}

TEST_F(ModelCacheTest, CacheInfoListsEntriesInNameOrder) {
    // Registered in reverse order and with capitals, so the expected text proves both the sorting
    // and the lower-casing.
    re->RegisterModel("models/b.md3");
    re->RegisterModel("MODELS/A.md3");
    PrintCapture capture;
    RunConsole("modelcacheinfo");
    const int size = static_cast<int>(TrModelFile("five").size());
    char expected[256];
    // Six entries come from two models with three names each: the file, _1 and _2. A LOD that was
    // not found keeps an entry of 0 bytes, and '.' sorts before '_', which puts a.md3 ahead of
    // a_1.md3.
    snprintf(expected, sizeof(expected), "1/6: \"models/a.md3\" (%d bytes)\n2/6: \"models/a_1.md3\" (0 bytes)\n", size);
    EXPECT_NE(capture.Text().find(expected), std::string::npos) << capture.Text();
    snprintf(expected, sizeof(expected), "%d bytes total (%.2fMB)\n", 2 * size, 2 * size / 1048576.0);
    EXPECT_NE(capture.Text().find(expected), std::string::npos) << capture.Text();
}

TEST_F(ModelCacheTest, LevelLoadEndPurgesTheSoundsRestartsTheMusicAndClearsTheLoadFlag) {
    ri.get_gbAlreadyDoingLoad = LoadFlag;
    ri.SND_RegisterAudio_LevelLoadEnd = SoundPurge;
    ri.S_RestartMusic = RestartMusic;
    loadFlag = 1;
    soundPurges = musicRestarts = 0;
    re->RegisterMedia_LevelLoadEnd();
    EXPECT_EQ(loadFlag, 0);
    EXPECT_EQ(soundPurges, 1) << "once, keeping this level's sounds";
    EXPECT_EQ(musicRestarts, 1);
}

// The zone may ask for memory back from inside a registration.
TEST_F(ModelCacheTest, NoPurgeWhileARegistrationRuns) {
    StartLevel("s1");
    re->RegisterModel("models/a.md3");
    StartLevel("s2");
    // Set by hand to stand for a registration in progress. The file belongs to s1 and is unused in
    // s2, so the flag alone can hold back the purge; it is reset at once because it is global.
    gbInsideRegisterModel = true;
    EXPECT_FALSE(re->RegisterModels_LevelLoadEnd(1));
    gbInsideRegisterModel = false;
    EXPECT_TRUE(Cached("models/a.md3"));
}

// A registration that drops is over: the zone's recovery frees cached files again.
TEST_F(ModelCacheTest, ADroppedRegistrationLeavesThePurgeFree) {
    TrMemSetFile("models/v1001.md3", TrModelFile("verts1001"));
    TrMemSetFile("models/gap.md3", TrModelFile("five"));
    TrMemSetFile("models/gap_2.md3", TrModelFile("five"));
    struct Case {
        const char *name, *drop;
    } cases[] = {
        {"models/v1001.md3", "R_LoadMD3: models/v1001.md3 has more than 1000 verts on a surface (1001)"},
        {"models/gap.md3", "R_LoadMD3: models/gap.md3 has LOD 2 but is missing LOD 1 ('models/gap_1.md3')!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartLevel(c.name);  // a level name of its own each time
        re->RegisterModel("models/a.md3");
        // Moving to another level makes a.md3 unused, hence free to be purged once the drop is
        // over.
        StartLevel("after");
        EXPECT_EQ(CatchDrop([&] { re->RegisterModel(c.name); }), c.drop);
        // A true result shows that the drop cleared the mark of a running registration; left set,
        // it would block this purge as in the test above.
        EXPECT_TRUE(re->RegisterModels_LevelLoadEnd(1));
        EXPECT_FALSE(Cached("models/a.md3"));
    }
}

}  // namespace
