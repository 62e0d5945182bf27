// Model registry and the vertex-animated model file: handles by name, LOD
// files, surface limits and names, tags and bounds, the model list.
// Fixture: models written by the model tool (tests/renderer/models.py), served from memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_maps.h"
#include "tests/renderer/support/tr_models.h"

namespace {

class ModelTest : public RendererTest {
protected:
    // The LOD bias is set before Register and reset in TearDown, because one test changes it and
    // it decides which LOD files are read. The cached models go first, so that every test reads
    // its own files.
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        Cvar_Set("r_lodbias", "0");
        Register();
        TrCountFileReads();
    }
    void TearDown() override {
        RendererTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
        Cvar_Set("r_lodbias", "0");
    }
    // Surfaces have no index table; each is found from the one before it. Index 0 is the first
    // surface, and the caller must keep index below numSurfaces, since the walk does not check for
    // the end.
    static md3Surface_t *Surface(md3Header_t *h, int index) {
        md3Surface_t *s = MD3_FirstSurface(h);
        for (int i = 0; i < index; i++)
            s = MD3_NextSurface(s);
        return s;
    }
};

TEST_F(ModelTest, OneHandleForAnyCaseAndMissingModelsAreNotReadTwice) {
    TrMemSetFile("models/a.md3", TrModelFile("five"));
    const qhandle_t h = re->RegisterModel("models/a.md3");
    ASSERT_GT(h, 0);
    EXPECT_EQ(re->RegisterModel("models/a.md3"), h);
    // Model names compare without regard to case, so this is the same handle and, as the count
    // below shows, no second read.
    EXPECT_EQ(re->RegisterModel("MODELS/A.MD3"), h);
    EXPECT_EQ(TrFileReads("models/a.md3"), 1);
    EXPECT_EQ(tr.models[h]->type, MOD_MESH);
    EXPECT_STREQ(tr.models[h]->name, "models/a.md3");

    EXPECT_EQ(re->RegisterModel("models/missing.md3"), 0);
    EXPECT_EQ(re->RegisterModel("models/missing.md3"), 0);
    // The first request tries the file and both LOD names, once each. The failure is remembered
    // under the name, so the second request returns 0 without touching the files.
    EXPECT_EQ(TrFileReads("models/missing.md3"), 1);
    EXPECT_EQ(TrFileReads("models/missing_1.md3"), 1);
    EXPECT_EQ(TrFileReads("models/missing_2.md3"), 1);
}

TEST_F(ModelTest, NamesOutsideTheLimitsAreRefused) {
    PrintCapture capture;
    EXPECT_EQ(re->RegisterModel(""), 0);
    EXPECT_EQ(re->RegisterModel(nullptr), 0);
    EXPECT_NE(capture.Text().find("RE_RegisterModel: NULL name\n"), std::string::npos);
    Cvar_Set("developer", "1");
    // The name is 7 + 60 + 4 = 71 characters long. The developer setting is raised just around
    // this call, whose message is looked for below.
    EXPECT_EQ(re->RegisterModel(("models/" + std::string(60, 'x') + ".md3").c_str()), 0);
    Cvar_Set("developer", "0");
    EXPECT_NE(capture.Text().find("Model name exceeds MAX_YPATH\n"), std::string::npos);
    // The names are refused before any file is opened.
    EXPECT_TRUE(trFileReads.empty());
}

TEST_F(ModelTest, LodFilesFillTheSlots) {
    struct Case {
        bool lod1, lod2;
        const char *bias;
        int numLods;         // 0: a drop error
        bool zeroSharesOne;  // lodData[0] == lodData[1]
        const char *drop;
    } cases[] = {
        {false, false, "0", 1, false, ""},
        {true, false, "0", 2, false, ""},
        {false, true, "0", 0, false,
         "R_LoadMD3: models/c2/a.md3 has LOD 2 but is missing LOD 1 ('models/c2/a_1.md3')!"},
        {true, true, "0", 3, false, ""},
        {true, true, "1", 3, true, ""},
    };
    // Each case gets a directory of its own, since a name registered once would be answered from
    // the registry without reading files again.
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const std::string stem = "models/c" + std::to_string(i) + "/a";
        TrMemSetFile(stem + ".md3", TrModelFile("five"));
        if (c.lod1)
            TrMemSetFile(stem + "_1.md3", TrModelFile("five"));
        if (c.lod2)
            TrMemSetFile(stem + "_2.md3", TrModelFile("five"));
        Cvar_Set("r_lodbias", c.bias);
        qhandle_t h = 0;
        // The handle is assigned inside the lambda, so it stays 0 when the registration drops, and
        // CatchDrop's result is then the message; it is empty when nothing dropped.
        const std::string drop = CatchDrop([&] { h = re->RegisterModel((stem + ".md3").c_str()); });
        EXPECT_EQ(drop, c.drop) << i;
        // After a drop there is no model to inspect.
        if (!c.numLods)
            continue;
        ASSERT_GT(h, 0) << i;
        const model_t *mod = tr.models[h];
        EXPECT_EQ(mod->numLods, c.numLods) << i;
        for (int lod = 0; lod < c.numLods; lod++)
            EXPECT_NE(mod->lodData[lod], nullptr) << i << " lod " << lod;
        // With a bias of 1 the LOD 1 image also fills slot 0, so both pointers are equal and
        // numLods is still 3. Without the bias slot 0 has an image of its own.
        EXPECT_EQ(mod->lodData[0] == mod->lodData[1], c.zeroSharesOne) << i;
        // With the bias the search stops at LOD 1: LOD 0 is never read.
        EXPECT_EQ(TrFileReads(stem + ".md3"), c.zeroSharesOne ? 0 : 1) << i;
    }
}

TEST_F(ModelTest, SurfaceLimitsAreDropErrors) {
    TrMemSetFile("models/v1000.md3", TrModelFile("verts1000"));
    TrMemSetFile("models/v1001.md3", TrModelFile("verts1001"));
    TrMemSetFile("models/t2001.md3", TrModelFile("tris2001"));
    qhandle_t h = 0;
    EXPECT_EQ(CatchDrop([&] { h = re->RegisterModel("models/v1000.md3"); }), "");
    ASSERT_GT(h, 0);
    // This one surface sits exactly on both limits, 1000 vertices and 2000 triangles, and must
    // load; the two files after it exceed one limit by one.
    EXPECT_EQ(Surface(tr.models[h]->lodData[0], 0)->numVerts, 1000);
    EXPECT_EQ(Surface(tr.models[h]->lodData[0], 0)->numTriangles, 2000);
    EXPECT_EQ(CatchDrop([&] { re->RegisterModel("models/v1001.md3"); }),
              "R_LoadMD3: models/v1001.md3 has more than 1000 verts on a surface (1001)");
    EXPECT_EQ(CatchDrop([&] { re->RegisterModel("models/t2001.md3"); }),
              "R_LoadMD3: models/t2001.md3 has more than 2000 triangles on a surface (2001)");
}

TEST_F(ModelTest, SurfaceNamesAreLowerCasedAndLoseALodSuffix) {
    TrMemSetFile("models/names.md3", TrModelFile("names"));
    const qhandle_t h = re->RegisterModel("models/names.md3");
    ASSERT_GT(h, 0);
    md3Header_t *header = tr.models[h]->lodData[0];
    // Must hold before the loop, because Surface would otherwise walk past the last surface.
    ASSERT_EQ(header->numSurfaces, 4);
    // The third name still reads "_1" after loading, so the cutting does not go on until no such
    // ending is left.
    const char *expected[] = {"head", "h", "_1", "arm"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(Surface(header, i)->name, expected[i]);
        EXPECT_EQ(Surface(header, i)->ident, SF_MD3);
    }
}

TEST_F(ModelTest, ShaderEntriesHoldTheirShaderOrZero) {
    TrMemSetFile("shaders/base.shader", "models/t/red\n{\n{\nmap $whiteimage\n}\n}\n");
    // Registers again so that the renderer takes in the shader script, which was not yet there
    // when SetUp registered.
    Register();
    TrMemSetFile("models/five.md3", TrModelFile("five"));
    const qhandle_t h = re->RegisterModel("models/five.md3");
    ASSERT_GT(h, 0);
    md3Surface_t *body = Surface(tr.models[h]->lodData[0], 0);
    ASSERT_EQ(body->numShaders, 2);
    const md3Shader_t *shaders = MD3_SurfaceArray<md3Shader_t>(body, body->ofsShaders);
    // The lookup uses the same lightmap and style arguments for an existing shader, so it returns
    // that shader and its index can be compared. The check after it rules out a match on 0, the
    // value for a shader that was not found.
    EXPECT_EQ(shaders[0].shaderIndex, R_FindShader("models/t/red", lightmapsNone, stylesDefault, 1)->index);
    EXPECT_GT(shaders[0].shaderIndex, 0);
    EXPECT_EQ(shaders[1].shaderIndex, 0) << "models/t/blue has no script and no image";
}

// five.md3 puts tag_head at (f, 2f, 3f) in frame f, its first axis row (1, f, 0).
TEST_F(ModelTest, TagsInterpolateBetweenClampedFrames) {
    TrMemSetFile("models/five.md3", TrModelFile("five"));
    const qhandle_t h = re->RegisterModel("models/five.md3");
    ASSERT_GT(h, 0);
    orientation_t tag;
    // Both frames lie past the end and are clamped to frame 4, so the fraction has no effect: the
    // origin is (4, 8, 12). The axis row (1, 4, 0) has length sqrt(17) and comes back normalised.
    re->LerpTag(&tag, h, 10, 12, 0.5f, "tag_head");
    EXPECT_FLOAT_EQ(tag.origin[0], 4);
    EXPECT_FLOAT_EQ(tag.origin[1], 8);
    EXPECT_FLOAT_EQ(tag.origin[2], 12);
    EXPECT_NEAR(tag.axis[0][0], 1 / std::sqrt(17.0f), 1e-6);
    EXPECT_NEAR(tag.axis[0][1], 4 / std::sqrt(17.0f), 1e-6);

    // Within the range the fraction is the weight of the second frame: 1 * 0.75 + 3 * 0.25 = 1.5
    // for x, and three times that, 4.5, for z.
    re->LerpTag(&tag, h, 1, 3, 0.25f, "tag_head");
    EXPECT_FLOAT_EQ(tag.origin[0], 1.5f);
    EXPECT_FLOAT_EQ(tag.origin[2], 4.5f);
    // A negative frame is clamped to 0, where the origin is zero.
    re->LerpTag(&tag, h, -3, 0, 0, "tag_head");
    EXPECT_FLOAT_EQ(tag.origin[1], 0);

    struct {
        qhandle_t model;
        // Tag names heed case, unlike model names, so TAG_HEAD is not found. The other rows are an
        // unknown tag, handle 0 and a handle beyond the models in use.
        const char *name;
    } identities[] = {{h, "TAG_HEAD"}, {h, "tag_none"}, {0, "tag_head"}, {999, "tag_head"}};
    for (const auto &c : identities) {
        // Frame 2 of the real tag has origin x 2 and a tilted first axis, so zeros and ones cannot
        // come from it. The identity must also be written out in full, because tag still holds
        // earlier results.
        re->LerpTag(&tag, c.model, 2, 2, 0, c.name);
        EXPECT_FLOAT_EQ(tag.origin[0], 0) << c.name;
        EXPECT_FLOAT_EQ(tag.axis[0][0], 1) << c.name;
        EXPECT_FLOAT_EQ(tag.axis[0][1], 0) << c.name;
        EXPECT_FLOAT_EQ(tag.axis[1][1], 1) << c.name;
        EXPECT_FLOAT_EQ(tag.axis[2][2], 1) << c.name;
    }
}

// Frame 0 of five.md3: the body's (0,0,0), (10,0,0), (0,10,0) and the head
// quad of +-8 at z 20; frame 4 moves the body's points by 4 along x, x, z.
TEST_F(ModelTest, BoundsOfFramesAndOfBadHandles) {
    TrMemSetFile("models/five.md3", TrModelFile("five"));
    const qhandle_t h = re->RegisterModel("models/five.md3");
    vec3_t mins, maxs;
    // Takes no frame and answers for frame 0: the head quad gives the -8 sides and the height 20,
    // the body the 10s and the lowest z of 0.
    re->ModelBounds(h, mins, maxs);
    EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{-8, -8, 0}));
    EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{10, 10, 20}));

    refEntity_t ent = {};
    ent.hModel = h;
    // Clamped to frame 4, where the body's point at x 10 has moved to 14. The point that rises to
    // z 4 stays below the head at 20, so only x changes.
    ent.frame = 99;
    re->GetModelBounds(&ent, mins, maxs);
    EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{14, 10, 20}));

    for (qhandle_t bad : {0, -1, 12345}) {
        // Planted values, so that the zeros below must have been written by the call.
        mins[0] = maxs[0] = 7;
        re->ModelBounds(bad, mins, maxs);
        EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{0, 0, 0})) << bad;
        EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{0, 0, 0})) << bad;
        ent.hModel = bad;
        re->GetModelBounds(&ent, mins, maxs);
        EXPECT_EQ(maxs[0], 0) << bad;
    }
}

TEST_F(ModelTest, ModelListCountsDistinctLodImages) {
    TrMemSetFile("models/a.md3", TrModelFile("five"));
    TrMemSetFile("models/a_1.md3", TrModelFile("five"));
    TrMemSetFile("models/bad.md3", "not a model");
    ASSERT_GT(re->RegisterModel("models/a.md3"), 0);
    // The registration fails, but its slot remains in the table and the list shows it as MOD_BAD.
    re->RegisterModel("models/bad.md3");
    PrintCapture capture;
    RunConsole("modellist");
    const int size = static_cast<int>(TrModelFile("five").size());
    char line[128];
    snprintf(line, sizeof(line), "%8i : (2) models/a.md3\n", 2 * size);
    EXPECT_NE(capture.Text().find(line), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("MOD_BAD  :      models/bad.md3\n"), std::string::npos);
    // The total equals the size of a.md3 and its LOD 1 file: the bad model adds nothing.
    snprintf(line, sizeof(line), "%8i : Total models\n", 2 * size);
    EXPECT_NE(capture.Text().find(line), std::string::npos);
}

TEST_F(ModelTest, UnknownFileKindsAndSkeletalFilesFailWithTheirMessages) {
    // The three files fail at different points: an unknown identifier, a file shorter than the
    // four bytes of one, and a known identifier with too little data behind it.
    TrMemSetFile("models/odd.md3", "ABCDxxxxxxxx");
    TrMemSetFile("models/short.md3", "MD");
    TrMemSetFile("models/k.krm", "2RKM and nothing more");
    PrintCapture capture;
    EXPECT_EQ(re->RegisterModel("models/odd.md3"), 0);
    EXPECT_NE(capture.Text().find("RE_RegisterModel: unknown fileid for models/odd.md3\n"), std::string::npos);
    EXPECT_EQ(re->RegisterModel("models/short.md3"), 0);
    EXPECT_NE(capture.Text().find("RE_RegisterModel: unknown fileid for models/short.md3\n"), std::string::npos);
    // A skeletal file too short for its header: the slot stays used and the
    // name fails again at once.
    const int before = tr.numModels;
    // Fails after a slot was taken, which is why the model count grows by exactly one. The second
    // request finds the name in that slot and reads nothing.
    EXPECT_EQ(re->RegisterModel("models/k.krm"), 0);
    EXPECT_NE(capture.Text().find("RE_RegisterModel: cannot load models/k.krm\n"), std::string::npos);
    EXPECT_EQ(tr.numModels, before + 1);
    EXPECT_EQ(re->RegisterModel("models/k.krm"), 0);
    EXPECT_EQ(TrFileReads("models/k.krm"), 1);
}

// A "#" name loads a sub-map each time it is asked for; a level holds 32.
TEST_F(ModelTest, ALevelLoadsAtMost32SubMaps) {
    TrServeMap("annex", TrMapBytes("sub"));  // a map of the world loader tests
    PrintCapture capture;
    // The same name yields a new model each time, unlike a model file: sub-map i names its first
    // brush model "*i-0", from "*1-0" to "*32-0".
    for (int i = 1; i <= 32; i++) {
        const qhandle_t h = re->RegisterModel("#annex");
        ASSERT_NE(h, 0) << i;
        EXPECT_EQ(std::string(tr.models[h]->name), "*" + std::to_string(i) + "-0") << "its first brush model";
    }
    EXPECT_EQ(capture.Text().find("sub-maps"), std::string::npos);
    EXPECT_EQ(re->RegisterModel("#annex"), 0);
    EXPECT_NE(capture.Text().find("RE_RegisterModel: more than 32 sub-maps for '#annex'\n"), std::string::npos);
    // The refusal printed above would otherwise still be found by the check after the new level
    // begins.
    capture.Clear();
    // The map name must differ from the current one, as only another map counts as a new level.
    re->RegisterMedia_LevelLoadBegin("another", 0, 0);
    EXPECT_NE(re->RegisterModel("#annex"), 0);
    EXPECT_EQ(capture.Text().find("sub-maps"), std::string::npos) << "a new level starts the count again";
    for (const auto &read : trFileReads)
        EXPECT_NE(read.first.rfind("models/", 0), 0u) << read.first << ": a sub-map is no model file";
}

TEST_F(ModelTest, TheTableHoldsAtMost1024Models) {
    TrMemSetFile("models/five.md3", TrModelFile("five"));
    // Filling starts from the current count, since registration may already hold slots. The
    // assertion also ends the loop if an allocation fails early, when the count would stop
    // growing.
    while (tr.numModels < MAX_MOD_KNOWN)
        ASSERT_NE(R_AllocModel(), nullptr);
    EXPECT_EQ(R_AllocModel(), nullptr);
    PrintCapture capture;
    // The file exists and is valid, so the full table is the sole reason for the 0.
    EXPECT_EQ(re->RegisterModel("models/five.md3"), 0);
    EXPECT_NE(capture.Text().find("RE_RegisterModel: R_AllocModel() failed for 'models/five.md3'\n"),
              std::string::npos);
}

}  // namespace
