// The skeletal mesh and animation loaders: the batch limits, versions, frames,
// LOD counts, shader names, the per-map humanoid animation, the cache, and a
// table of broken files (one damaged field each) that fail cleanly and stay
// refused on the next level. Fixture: files of the tests' writer, served from
// memory to a renderer on the recording GL.
#include <cstring>
#include <functional>

#include "common/cvar.h"
#include "tests/skeletal/support/k2_files.h"
#include "tests/skeletal/support/k2_fixture.h"

namespace {

// Writes small mesh and animation images into the in-memory file table, registers them by name and
// checks the handle, the loaded data or the printed message. Each test starts with a good
// four-frame animation at models/a.kra, which most meshes here name as theirs. NextLevel shuts the
// renderer down and registers again, which separates what belongs to one level from what the file
// cache keeps. The table of broken files patches one intact image per case at offsets found by the
// small helpers before it, and expects the same refusal on two levels running.
class K2LoadTest : public SkeletalTest {
protected:
    void SetUp() override {
        SkeletalTest::SetUp();
        // The base SetUp empties the file table, so the animation has to be added after it.
        K2SetFile("models/a.kra", K2Kra(K2OneBoneAnim(4)));
    }
    // The next level: the model table is rebuilt, the file cache kept.
    void NextLevel() {
        re->Shutdown(0, 0);
        glconfig_t config{};
        re->BeginRegistration(&config);
        // The counter goes up before it is used, so the levels are named level1, level2 and so on,
        // and no name comes twice in a test.
        re->RegisterMedia_LevelLoadBegin(("level" + std::to_string(++level)).c_str(), 0, 0);
    }
    int level = 0;
};

K2MeshDesc MeshWith(int verts, int tris) {
    K2MeshDesc mesh = K2OneTriangleMesh("models/a");
    K2SurfaceDesc &s = mesh.surfaces[0];
    // Growing keeps the three corners and adds vertices at the origin; the triangles all reuse
    // vertices 0, 1 and 2. Any count of triangles is therefore valid as long as verts is at least
    // 3, and only the tested limit can be broken.
    s.verts.resize(verts);
    s.tris.clear();
    for (int t = 0; t < tris; t++)
        s.tris.insert(s.tris.end(), {0, 1, 2});
    return mesh;
}

TEST_F(K2LoadTest, AMeshAndItsAnimationRegister) {
    K2SetFile("models/a.krm", K2Krm(K2OneTriangleMesh("models/a")));
    const qhandle_t mesh = re->RegisterModel("models/a.krm");
    ASSERT_NE(mesh, 0);
    const model_t *mod = R_GetModelByHandle(mesh);
    EXPECT_EQ(mod->type, MOD_KRAEL_MESH);
    const auto *h = static_cast<const mdxmHeader_t *>(mod->meshData);
    // The writer leaves animIndex at 0; the loader replaces it with the handle of the animation it
    // registered for the mesh.
    const model_t *anim = R_GetModelByHandle(h->animIndex);
    EXPECT_EQ(anim->type, MOD_KRAEL_ANIM);
    EXPECT_STREQ(anim->name, "models/a.kra");
    const mdxmSurface_t *surf = K2_FindSurface(mod, 0, 0);
    ASSERT_NE(surf, nullptr);
    EXPECT_EQ(surf->ident, SF_KRAEL);
    EXPECT_EQ(surf->numVerts, 3);
    // Vertex 1 is the corner at (1, 0, 0). A nonzero coordinate shows that the vertex offset and
    // stride are read correctly, where vertex 0 would give zeros.
    EXPECT_FLOAT_EQ(MDXM_SurfaceArray<mdxmVertex_t>(const_cast<mdxmSurface_t *>(surf), surf->ofsVerts)[1].vertCoords[0],
                    1.0f);
}

TEST_F(K2LoadTest, AMeshOfNLevelsDrawsLevelsZeroToNMinusOne) {
    for (int lods : {1, 2, 5}) {
        SCOPED_TRACE(lods);
        K2MeshDesc desc = K2OneTriangleMesh("models/a");
        desc.lods = lods;
        // A name of its own for each count makes each pass a fresh load and not a lookup of the
        // model before.
        const std::string name = "models/l" + std::to_string(lods) + ".krm";
        K2SetFile(name, K2Krm(desc));
        const model_t *mod = R_GetModelByHandle(re->RegisterModel(name.c_str()));
        ASSERT_EQ(mod->type, MOD_KRAEL_MESH);
        EXPECT_EQ(mod->numLods, lods);
        EXPECT_EQ(K2_MeshLodCount(mod), lods);
        // Levels count from 0: with five of them, level 4 must be found and level 5 must give
        // null.
        EXPECT_NE(K2_FindSurface(mod, 0, lods - 1), nullptr) << "the last level is there to draw";
        EXPECT_EQ(K2_FindSurface(mod, 0, lods), nullptr) << "nothing past it is read";
    }
}

TEST_F(K2LoadTest, SurfaceLimitsAreDropErrors) {
    // The first mesh sits on both limits at once, 1000 vertices and 2000 triangles, and must load.
    // Each of the others passes one limit by one and stays far below the other, so the message can
    // only come from the intended check.
    K2SetFile("models/v1000.krm", K2Krm(MeshWith(1000, 2000)));
    K2SetFile("models/v1001.krm", K2Krm(MeshWith(1001, 1)));
    K2SetFile("models/t2001.krm", K2Krm(MeshWith(3, 2001)));
    qhandle_t h = 0;
    // An empty string from CatchDrop means that no drop error was raised.
    EXPECT_EQ(CatchDrop([&] { h = re->RegisterModel("models/v1000.krm"); }), "");
    EXPECT_NE(h, 0);
    EXPECT_EQ(CatchDrop([&] { re->RegisterModel("models/v1001.krm"); }),
              "R_LoadMDXM: models/v1001.krm has more than 1000 verts on a surface (1001)");
    EXPECT_EQ(CatchDrop([&] { re->RegisterModel("models/t2001.krm"); }),
              "R_LoadMDXM: models/t2001.krm has more than 2000 triangles on a surface (2001)");
}

TEST_F(K2LoadTest, VersionsFramesAndAMissingAnimationFail) {
    std::string v5 = K2Krm(K2OneTriangleMesh("models/a"));
    // Offset 4 is the version word, right after the four bytes of the file's identifier.
    K2PutInt(v5, 4, 5);
    K2SetFile("models/v5.krm", v5);
    std::string a5 = K2Kra(K2OneBoneAnim(2));
    K2PutInt(a5, 4, 5);
    K2SetFile("models/v5.kra", a5);
    // An animation of zero frames still has its bone and its tables, so the missing frames are its
    // only fault.
    K2SetFile("models/none.kra", K2Kra(K2OneBoneAnim(0)));
    // The message for this one names the mesh by the name in its header, "figure", and the
    // animation as the mesh spells it, without the extension.
    K2SetFile("models/orphan.krm", K2Krm(K2OneTriangleMesh("models/missing")));
    struct Case {
        const char *name, *message;
    };
    const Case cases[] = {
        {"models/v5.krm", "R_LoadMDXM: models/v5.krm has wrong version (5 should be 6)\n"},
        {"models/v5.kra", "R_LoadMDXA: models/v5.kra has wrong version (5 should be 6)\n"},
        {"models/none.kra", "R_LoadMDXA: models/none.kra has no frames\n"},
        {"models/orphan.krm", "R_LoadMDXM: missing animation file models/missing for mesh figure\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so that a message printed for an earlier file cannot satisfy
        // this one.
        PrintCapture capture;
        EXPECT_EQ(re->RegisterModel(c.name), 0);
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
    }
}

TEST_F(K2LoadTest, AMeshWhereItsAnimationBelongsIsRefused) {
    // "models/self.kra" is a mesh whose animation is itself.
    K2SetFile("models/self.kra", K2Krm(K2OneTriangleMesh("models/self")));
    PrintCapture capture;
    // The loader adds ".kra" to the animation name, so loading this mesh leads back to the same
    // file while it is still being loaded. It has to end in a refusal and not in endless
    // recursion.
    EXPECT_EQ(re->RegisterModel("models/self.kra"), 0);
    EXPECT_NE(capture.Text().find("R_LoadMDXM: models/self.kra is broken (a mesh where an animation belongs)\n"),
              std::string::npos)
        << capture.Text();
    // An ordinary mesh afterwards shows that the refused load left nothing behind that blocks the
    // next one.
    K2SetFile("models/a.krm", K2Krm(K2OneTriangleMesh("models/a")));
    EXPECT_NE(re->RegisterModel("models/a.krm"), 0) << "the next mesh loads as before";
}

TEST_F(K2LoadTest, ShaderNamesInBracketsAreEmptied) {
    K2MeshDesc desc = K2OneTriangleMesh("models/a");
    desc.surfaces[0].shader = "[nothing]";
    K2SetFile("models/b.krm", K2Krm(desc));
    const model_t *mod = R_GetModelByHandle(re->RegisterModel("models/b.krm"));
    ASSERT_NE(mod->meshData, nullptr);
    // The name is checked in the loaded image, in the hierarchy entry of surface 0, where the
    // brackets stood in the file.
    const mdxmSurfHierarchy_t *entry = MDXM_Hierarchy(static_cast<mdxmHeader_t *>(mod->meshData), 0);
    EXPECT_STREQ(entry->shader, "");
    EXPECT_EQ(entry->shaderIndex, 0) << "the default shader";
}

TEST_F(K2LoadTest, TheHumanoidAnimationHasAPerMapCompanion) {
    K2SetFile("models/players/_humanoid/_humanoid.kra", K2Kra(K2OneBoneAnim(2)));
    K2SetFile("models/h.krm", K2Krm(K2OneTriangleMesh("models/players/_humanoid/_humanoid")));
    Cvar_Set("mapname", "nomap");
    ASSERT_NE(re->RegisterModel("models/h.krm"), 0);
    // With the map name "nomap" the companion is not even looked for: a failed lookup would also
    // have counted as a read.
    EXPECT_EQ(K2FileReads("models/players/_humanoid_nomap/_humanoid_nomap.kra"), 0);
    // The mesh has to be registered on a new level for the map name to be looked at again; the
    // first level already holds it as a loaded model.
    NextLevel();
    Cvar_Set("mapname", "maps/level7");
    ASSERT_NE(re->RegisterModel("models/h.krm"), 0);
    // Only the last part of "maps/level7" goes into the path. The table holds no such file, so the
    // single read is a miss, and the assertion above shows that the mesh loads without its
    // companion.
    EXPECT_EQ(K2FileReads("models/players/_humanoid_level7/_humanoid_level7.kra"), 1);
    Cvar_Set("mapname", "nomap");
}

TEST_F(K2LoadTest, ACachedMeshIsSwappedOnceAndStillFindsItsAnimation) {
    K2SetFile("models/a.krm", K2Krm(K2OneTriangleMesh("models/a")));
    const void *first = R_GetModelByHandle(re->RegisterModel("models/a.krm"))->meshData;
    // A copy of the whole image up to ofsEnd, taken now because the cache hands out the same
    // memory again and later changes to it would otherwise go unseen.
    const std::string image(static_cast<const char *>(first), static_cast<const mdxmHeader_t *>(first)->ofsEnd);
    NextLevel();
    const model_t *again = R_GetModelByHandle(re->RegisterModel("models/a.krm"));
    ASSERT_EQ(again->meshData, first) << "the cache's image";
    // Still one read after two registrations, so the second level was served from the cache.
    EXPECT_EQ(K2FileReads("models/a.krm"), 1);
    const auto *h = static_cast<const mdxmHeader_t *>(again->meshData);
    // The handle stored on the first level belongs to a model table that is gone. It must be set
    // again on the cached image, and this looks it up in the new table.
    EXPECT_EQ(R_GetModelByHandle(h->animIndex)->type, MOD_KRAEL_ANIM);
    std::string now(static_cast<const char *>(again->meshData), h->ofsEnd);
    // Only the animation handle may differ: the next level numbered it anew.
    K2PutInt(now, offsetof(mdxmHeader_t, animIndex), K2GetInt(image, offsetof(mdxmHeader_t, animIndex)));
    EXPECT_EQ(now, image);
}

// --- Broken files -----------------------------------------------------------------------------
// A mesh of two surfaces (the second a child of the first) with two bone
// references, and an animation of two bones, so that parents, children and
// references have something to point at.
std::string TwoSurfaceMesh() {
    K2MeshDesc desc = K2OneTriangleMesh("models/a");
    desc.numBones = 2;
    // Set before the surface is copied, so both surfaces refer to bones 0 and 1. With numBones at
    // 2, a reference of 2 is the first one out of range.
    desc.surfaces[0].boneRefs = {0, 1};
    K2SurfaceDesc second = desc.surfaces[0];
    second.name = "second";
    second.parent = 0;
    desc.surfaces.push_back(second);
    return K2Krm(desc);
}

std::string TwoBoneAnim() {
    K2AnimDesc desc = K2OneBoneAnim(2);
    desc.bones.push_back({"child", 0, {1, 0, 0}});
    // Each frame needs a pose for the new bone too, because the writer numbers numBones poses per
    // frame.
    for (auto &frame : desc.frames)
        frame.push_back(K2Pose());
    return K2Kra(desc);
}

// Offsets of a mesh's records, read from its own words.
size_t Hierarchy(const std::string &f, int s) { return 164 + K2GetInt(f, 164 + 4 * s); }
size_t Lod0(const std::string &f) { return K2GetInt(f, offsetof(mdxmHeader_t, ofsLODs)); }
// A level starts with a word for its size, hence the 4, and the entries of its table count from
// the table's start. With two surfaces the table takes 8 bytes, so the first surface lies at Lod0
// + 12.
size_t Surface(const std::string &f, int s) { return Lod0(f) + 4 + K2GetInt(f, Lod0(f) + 4 + 4 * s); }
size_t SurfaceField(const std::string &f, int s, size_t field) { return Surface(f, s) + field; }
// Gives the place of the data that an offset field points to, where SurfaceField gives the place
// of the field itself. The stored offset counts from the surface's own start.
size_t SurfaceArray(const std::string &f, int s, size_t field) {
    return Surface(f, s) + K2GetInt(f, Surface(f, s) + field);
}
// The animation header takes 100 bytes; the skeleton table follows it, and its entries count from
// the table's start.
size_t Skel(const std::string &f, int b) { return 100 + K2GetInt(f, 100 + 4 * b); }

// One fault: mesh picks the intact image and the extension, damage changes that image in place and
// may also shorten it, and fault is the exact text expected between the brackets of the message.
struct BrokenCase {
    const char *name;
    bool mesh;
    std::function<void(std::string &)> damage;
    const char *fault;
};

void Put(std::string &f, size_t at, int v) { K2PutInt(f, at, v); }

TEST_F(K2LoadTest, BrokenFilesFailCleanlyAndStayRefused) {
    // Plain numbers are byte offsets of the writer's layout. In a mesh header 144 is the LOD
    // count, 148 the LOD offset, 152 the surface count, 160 the end offset and 164 the first
    // hierarchy entry. In an animation header 76 is the frame count, 80 the frame table, 84 the
    // bone count and 88 the pool. In a surface's hierarchy record 136 is the parent, 140 the child
    // count and 144 the first child; in a bone's record these are 68, 168 and 172.
    const BrokenCase cases[] = {
        {"no LOD", true, [](std::string &f) { Put(f, 144, 0); }, "LOD count out of range"},
        {"LOD count past a byte", true, [](std::string &f) { Put(f, 144, 256); }, "LOD count out of range"},
        {"LODs past the end", true, [](std::string &f) { Put(f, 148, 1 << 30); }, "LOD outside the file"},
        {"more LODs than written", true, [](std::string &f) { Put(f, 144, 3); }, "LOD outside the file"},
        {"huge surface count", true, [](std::string &f) { Put(f, 152, 1 << 28); },
         "surface hierarchy table outside the file"},
        {"negative surface count", true, [](std::string &f) { Put(f, 152, -1); }, "negative count"},
        {"end past the file", true, [](std::string &f) { Put(f, 160, static_cast<int>(f.size()) + 4); },
         "end offset outside the file"},
        {"hierarchy entry outside", true, [](std::string &f) { Put(f, 164, 1 << 30); },
         "surface hierarchy entry outside the file"},
        {"hierarchy entry before the file", true, [](std::string &f) { Put(f, 164, -1000); },
         "surface hierarchy entry outside the file"},
        {"huge child count", true, [](std::string &f) { Put(f, Hierarchy(f, 0) + 140, 1 << 29); },
         "surface children outside the file"},
        {"parent out of range", true, [](std::string &f) { Put(f, Hierarchy(f, 1) + 136, 2); },
         "surface parent out of range"},
        {"child out of range", true, [](std::string &f) { Put(f, Hierarchy(f, 0) + 144, 7); },
         "surface child out of range"},
        {"surface parents in a cycle", true, [](std::string &f) { Put(f, Hierarchy(f, 0) + 136, 1); },
         "surface parents form a cycle"},
        {"a surface its own parent", true, [](std::string &f) { Put(f, Hierarchy(f, 1) + 136, 1); },
         "surface parents form a cycle"},
        // The demo figure's fault: a child list pointing back up the hierarchy.
        {"a surface its own child", true, [](std::string &f) { Put(f, Hierarchy(f, 0) + 144, 0); },
         "surface children do not match their parents"},
        {"a child its parent does not list", true, [](std::string &f) { Put(f, Hierarchy(f, 0) + 140, 0); },
         "surface children do not match their parents"},
        {"a root listed as a child", true, [](std::string &f) { Put(f, Hierarchy(f, 1) + 136, -1); },
         "surface children do not match their parents"},
        {"surface outside the LOD", true, [](std::string &f) { Put(f, Lod0(f) + 4, 1 << 30); },
         "surface outside the file"},
        {"two LOD entries on one surface", true, [](std::string &f) { Put(f, Lod0(f) + 8, K2GetInt(f, Lod0(f) + 4)); },
         "surface index does not match its LOD entry"},
        {"negative vertex count", true,
         [](std::string &f) { Put(f, SurfaceField(f, 0, offsetof(mdxmSurface_t, numVerts)), -1); },
         "vertices outside the file"},
        {"vertices past the end", true,
         [](std::string &f) { Put(f, SurfaceField(f, 0, offsetof(mdxmSurface_t, ofsVerts)), 1 << 30); },
         "vertices outside the file"},
        {"misaligned vertices", true,
         [](std::string &f) {
             // Moved by one byte the vertices still end inside the file, so it is the alignment
             // that has to be caught.
             const size_t at = SurfaceField(f, 0, offsetof(mdxmSurface_t, ofsVerts));
             Put(f, at, K2GetInt(f, at) + 1);
         },
         "vertices outside the file"},
        {"negative triangle count", true,
         [](std::string &f) { Put(f, SurfaceField(f, 0, offsetof(mdxmSurface_t, numTriangles)), -5); },
         "triangles outside the file"},
        {"huge bone reference count", true,
         [](std::string &f) { Put(f, SurfaceField(f, 0, offsetof(mdxmSurface_t, numBoneReferences)), 1 << 28); },
         "bone references outside the file"},
        {"bone reference past the mesh's bones", true,
         [](std::string &f) { Put(f, SurfaceArray(f, 0, offsetof(mdxmSurface_t, ofsBoneReferences)), 2); },
         "bone reference out of range"},
        {"negative bone reference", true,
         [](std::string &f) { Put(f, SurfaceArray(f, 0, offsetof(mdxmSurface_t, ofsBoneReferences)), -1); },
         "bone reference out of range"},
        {"triangle vertex out of range", true,
         [](std::string &f) { Put(f, SurfaceArray(f, 0, offsetof(mdxmSurface_t, ofsTriangles)) + 8, 3); },
         "triangle vertex out of range"},
        {"weight on a missing reference", true,
         [](std::string &f) {
             // One weight on reference 5 of a surface with two.
             Put(f, SurfaceArray(f, 0, offsetof(mdxmSurface_t, ofsVerts)) + 24, 5);
         },
         "vertex weight names no bone reference"},
        {"triangles laid over the surface header", true,
         [](std::string &f) { Put(f, SurfaceField(f, 0, offsetof(mdxmSurface_t, ofsTriangles)), 0); },
         "blocks share bytes"},
        {"two surfaces sharing vertices", true,
         [](std::string &f) {
             // Points the second surface at the first one's vertices. Each surface takes 180 bytes
             // here and its vertices start at 60, so the new offset is 60 - 180 = -120. The
             // unsigned difference wraps, and the cast to int turns it into that negative number.
             const size_t v0 = SurfaceArray(f, 0, offsetof(mdxmSurface_t, ofsVerts));
             Put(f, SurfaceField(f, 1, offsetof(mdxmSurface_t, ofsVerts)), static_cast<int>(v0 - Surface(f, 1)));
         },
         "blocks share bytes"},
        {"negative bone count", false, [](std::string &f) { Put(f, 84, -1); }, "negative bone count"},
        {"huge bone count", false, [](std::string &f) { Put(f, 84, 1 << 28); }, "skeleton table outside the file"},
        {"skeleton entry outside", false, [](std::string &f) { Put(f, 104, 1 << 30); },
         "skeleton entry outside the file"},
        {"bone children outside", false, [](std::string &f) { Put(f, Skel(f, 0) + 168, 1 << 29); },
         "bone children outside the file"},
        {"bone parent out of range", false, [](std::string &f) { Put(f, Skel(f, 1) + 68, 2); },
         "bone parent out of range"},
        {"bone child out of range", false, [](std::string &f) { Put(f, Skel(f, 0) + 172, -3); },
         "bone child out of range"},
        {"a bone its own child", false, [](std::string &f) { Put(f, Skel(f, 0) + 172, 0); },
         "bone children do not match their parents"},
        {"a bone its parent does not list", false, [](std::string &f) { Put(f, Skel(f, 0) + 168, 0); },
         "bone children do not match their parents"},
        {"bone parents in a cycle", false, [](std::string &f) { Put(f, Skel(f, 0) + 68, 1); },
         "bone parents form a cycle"},
        {"frame table outside", false, [](std::string &f) { Put(f, 80, 1 << 30); }, "frame table outside the file"},
        {"more frames than written", false, [](std::string &f) { Put(f, 76, 1 << 20); },
         "frame table outside the file"},
        {"pool index past the pool", false,
         [](std::string &f) {
             // The first three-byte index becomes 0xFFFFFF, or 16777215, while the pool holds four
             // poses.
             const size_t frames = K2GetInt(f, 80);
             f[frames] = f[frames + 1] = f[frames + 2] = '\xff';
         },
         "bone pool outside the file"},
        {"misaligned pool", false, [](std::string &f) { Put(f, 88, K2GetInt(f, 88) + 1); },
         "bone pool outside the file"},
        {"pool over the header", false, [](std::string &f) { Put(f, 88, 0); }, "blocks share bytes"},
        // Zero bytes of the header's name field: indexes that the pool holds.
        {"frame table over the header", false, [](std::string &f) { Put(f, 80, 20); }, "blocks share bytes"},
        {"file shorter than its header", false, [](std::string &f) { f.resize(60); }, "shorter than its header"},
    };
    // Numbers the files, so each case has a name, and with it a read count, of its own.
    int n = 0;
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.mesh ? TwoSurfaceMesh() : TwoBoneAnim();
        c.damage(file);
        const std::string name = "models/broken" + std::to_string(n++) + (c.mesh ? ".krm" : ".kra");
        // Replaces the one-bone animation from SetUp with one of two bones, the count that the
        // mesh header gives. The animation itself is intact, so a broken mesh is the only thing at
        // fault.
        K2SetFile("models/a.kra", TwoBoneAnim());
        K2SetFile(name, file);
        const std::string expected =
            std::string(c.mesh ? "R_LoadMDXM: " : "R_LoadMDXA: ") + name + " is broken (" + c.fault + ")\n";
        for (int pass = 0; pass < 2; pass++) {
            PrintCapture capture;
            // Starts at -1 so that the 0 checked below must have come from RegisterModel and
            // cannot be a leftover value.
            qhandle_t h = -1;
            // A broken file is refused with handle 0 and a printed message, unlike the surface
            // limits, which raise a drop error.
            EXPECT_EQ(CatchDrop([&] { h = re->RegisterModel(name.c_str()); }), "");
            EXPECT_EQ(h, 0);
            EXPECT_NE(capture.Text().find(expected), std::string::npos) << capture.Text();
            // Never cached: the next level reads and refuses the file again.
            EXPECT_EQ(K2FileReads(name), pass + 1);
            // Also runs after the second pass, so the next case begins on a level of its own.
            NextLevel();
        }
    }
}

TEST_F(K2LoadTest, TheIntactFixturesOfTheBrokenTableLoad) {
    // The counterpart of the table above: both images load without damage, so each refusal there
    // comes from the patched bytes and not from the fixtures.
    K2SetFile("models/a.kra", TwoBoneAnim());
    K2SetFile("models/two.krm", TwoSurfaceMesh());
    EXPECT_NE(re->RegisterModel("models/two.krm"), 0);
    EXPECT_NE(re->RegisterModel("models/a.kra"), 0);
}

}  // namespace
