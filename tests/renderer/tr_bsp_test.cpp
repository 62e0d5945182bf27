// World map loading: the records built from each lump, sub-maps, lightmaps,
// fogs, entity keys and the light grid, and a drop error for every damaged field.
// Fixture: maps of the map tool built by tests/renderer/maps.py, edited field by field, on the recording GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_level.h"
#include "tests/renderer/support/tr_maps.h"
#include "tests/renderer/support/tr_recording_gl.h"

namespace {

// Starts the message of most damage errors. It names maps/broken.bsp because LoadDrop serves its
// bytes under that name; a map loaded under another name needs its own text.
const char *const BROKEN_PREFIX = "LoadMap: maps/broken.bsp is broken: ";

// Takes a byte offset from the start of the file, not from a lump. The word is copied bit by bit
// with memcpy, since reading an int through a float pointer is undefined.
float FloatAt(const TrMapImage &m, int offset) {
    const int bits = m.Get(offset);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Byte offsets of the fields of a surface record.
enum { S_SHADER = 0, S_FOG = 4, S_TYPE = 8, S_FIRSTVERT = 12, S_NUMVERTS = 16, S_FIRSTINDEX = 20, S_STYLES = 28 };
// S_LIGHTMAPNUM is the first of several words, one per light style, so style k's page lies at
// S_LIGHTMAPNUM + 4 * k. S_VECS starts three vectors of 12 bytes each, with the normal last at
// S_VECS + 24; they end at 140, where the patch width begins.
enum { S_NUMINDEXES = 24, S_LIGHTMAPNUM = 36, S_ORIGIN = 92, S_VECS = 104, S_PATCHWIDTH = 140, S_PATCHHEIGHT = 144 };

// The tool writes a model's patches, then faces, soups and flares: the
// "kinds" map's surfaces are these.
enum { KIND_PATCH = 0, KIND_FACE = 1, KIND_FACE2 = 2, KIND_SOUP = 3, KIND_FLARE = 4 };

// Serves maps from memory and loads them through the renderer's own entry points. Results are read
// from s_worldData, which keeps the last main world's records even after LoadDrop has cleared
// tr.world.
class WorldMapTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        // Pictures for the tool's shader names, so that its surfaces get
        // shaders of their own rather than the default one.
        const unsigned grey[4] = {0x808080FF, 0x808080FF, 0x808080FF, 0x808080FF};
        // The pictures must be served before a map is loaded, because the load looks its shaders
        // up by these names.
        for (const char *name : {"face", "patch", "soup", "flare", "bigsoup"})
            TrMemSetFile(std::string("textures/fixture/") + name + ".tga", TrTga(2, 2, grey));
        Register();
    }
    // Hides the base's Register so that the texture size limit is set again at every registration.
    // Tests that change a cvar which registration reads call it a second time after SetUp.
    void Register() {
        RendererTest::Register();
        glConfig.maxTextureSize = 256;  // lightmaps upload at their own size
    }
    // The cvars are put back here and not at the end of each test, because a failed ASSERT leaves
    // the test body early while TearDown still runs.
    void TearDown() override {
        Cvar_Set("r_vertexLight", "0");
        Cvar_Set2("r_lightmap", "0", 1);
        Cvar_Set("r_mapOverBrightBits", "0");
        RendererTest::TearDown();
        TrMemResetFiles();
    }
    void Load(const std::string &name) { re->LoadWorld(("maps/" + name + ".bsp").c_str()); }
    void Serve(const std::string &name) { TrServeMap(name, TrMapBytes(name)); }
    // The drop of loading these bytes as the main world, which is then
    // forgotten as a level's end would.
    std::string LoadDrop(const std::string &bytes) {
        // Returns the drop's message, or an empty string when the load succeeded, which is how
        // callers tell a good map from a refused one.
        TrServeMap("broken", bytes);
        const std::string message = CatchDrop([&] { Load("broken"); });
        // Without this reset the next main load would be refused as redundant. The records in
        // s_worldData are left alone so that callers can inspect them afterwards.
        tr.worldMapLoaded = 0;
        tr.world = nullptr;
        return message;
    }
    // Walks the model table itself and skips empty slots, so a record is found even if it was not
    // entered in the name hash. Tests compare the result with RegisterModel to check the hash
    // separately.
    static const model_t *ModelNamed(const char *name) {
        for (int i = 0; i < tr.numModels; i++)
            if (tr.models[i] && !strcmp(tr.models[i]->name, name))
                return tr.models[i];
        return nullptr;
    }
};

TEST_F(WorldMapTest, PrintsTheSurfaceCountsTheToolWrote) {
    for (const char *map : {"counts", "tworooms"}) {
        Serve(map);
        const TrMapCounts c = TrMapCountsOf(map);
        PrintCapture capture;
        Load(map);
        const std::string line = "...loaded " + std::to_string(c.faces) + " faces, " + std::to_string(c.patches) +
                                 " meshes, " + std::to_string(c.soups) + " trisurfs, " + std::to_string(c.flares) +
                                 " flares\n";
        EXPECT_NE(capture.Text().find(line), std::string::npos) << map << ": " << capture.Text();

        // The data of every surface starts with its type word, whatever record follows, so reading
        // that one int is enough to count the kinds.
        int kinds[SF_NUM_SURFACE_TYPES] = {};
        for (int i = 0; i < s_worldData.numsurfaces; i++)
            kinds[*s_worldData.surfaces[i].data]++;
        EXPECT_EQ(kinds[SF_FACE], c.faces) << map;
        EXPECT_EQ(kinds[SF_GRID], c.patches) << map;
        EXPECT_EQ(kinds[SF_TRIANGLES], c.soups) << map;
        EXPECT_EQ(kinds[SF_FLARE], c.flares) << map;
        EXPECT_EQ(tr.world, &s_worldData) << map;
        EXPECT_EQ(tr.numLightmaps, c.lightmaps) << map;
        tr.worldMapLoaded = 0;  // the level ends
    }
    // Guards the loop above against agreeing on nothing: the "counts" map really has faces to
    // count.
    EXPECT_EQ(TrMapCountsOf("counts").faces, 3);
}

// The world harnesses keep one registration: a level ended on it leaves the
// registries as registered (no name found that points at a freed record), and
// the next load makes what the first made.
TEST_F(WorldMapTest, LevelEndedOnAKeptRegistrationForgetsWhatItsLoadMade) {
    TrLevelKeeper level;
    level.Mark();
    const int shaders = tr.numShaders, models = tr.numModels;
    // A copy is needed because tr.sortedShaders is an array inside tr that a load changes in place
    // as new shaders are sorted in.
    const std::vector<shader_t *> sorted(tr.sortedShaders, tr.sortedShaders + shaders);
    Serve("kinds");
    // Loads the main world first and then the same file as sub-map 1, whose models are named with
    // the prefix "*1-".
    auto loadBoth = [&] {
        Load("kinds");
        RE_LoadWorldMap_Actual("maps/kinds.bsp", tr.bspModels[0], 1);
    };
    loadBoth();
    const int loadedShaders = tr.numShaders, loadedModels = tr.numModels, lightmaps = tr.numLightmaps;
    ASSERT_GT(loadedShaders, shaders);
    ASSERT_GT(loadedModels, models);
    ASSERT_GT(lightmaps, 0);
    // Shaders are appended, so the slot at the old count holds the first shader that this load
    // made.
    const std::string mapShader = tr.shaders[shaders]->name;
    const qhandle_t subModel = re->RegisterModel("*1-0");
    ASSERT_GT(subModel, 0);

    level.EndLevel();
    EXPECT_EQ(tr.numShaders, shaders);
    EXPECT_EQ(tr.numModels, models);
    EXPECT_EQ(tr.world, nullptr);
    EXPECT_EQ(tr.worldMapLoaded, 0);
    // A name that is not known gives the default shader. A hash chain still pointing at a freed
    // record would give something else or read freed memory.
    EXPECT_EQ(R_FindShaderByName(mapShader.c_str()), tr.defaultShader);
    for (int i = 0; i < tr.numShaders; i++) {
        EXPECT_EQ(tr.sortedShaders[i], sorted[i]);
        // Each shader stores its own place in the sorted list. Inserting the map's shaders may
        // have moved the others, so the places must be right again as well as the order.
        EXPECT_EQ(tr.sortedShaders[i]->sortedIndex, i);
    }
    EXPECT_EQ(re->RegisterModel("*1-0"), 0);  // not found, and no file of that name
    // The level is ended once more so that the failed lookup above cannot affect the counts
    // compared after the second load.
    level.EndLevel();

    loadBoth();
    EXPECT_EQ(tr.numShaders, loadedShaders);
    EXPECT_EQ(tr.numModels, loadedModels);
    EXPECT_EQ(tr.numLightmaps, lightmaps);
    // The handle must be the same as the first time: the model table was cut back to its old
    // length, so the same load fills the same slots.
    EXPECT_EQ(re->RegisterModel("*1-0"), subModel);
    EXPECT_NE(R_FindShaderByName(mapShader.c_str()), tr.defaultShader);
    level.EndLevel();
}

TEST_F(WorldMapTest, NoDrawPatchSharesTheSkippedRecord) {
    TrMapImage m("kinds");
    const int shader = m.Field(MAP_SURFACES, KIND_PATCH, S_SHADER);
    // Word 64 of a shader record holds its surface flags, behind the 64 bytes of the name. Setting
    // them on the shader reaches every surface that names it, which is why the face, with a shader
    // of its own, is checked to be unaffected.
    m.Set(MAP_SHADERS, shader, 64, 0x200000);
    ASSERT_EQ(LoadDrop(m.bytes), "");
    EXPECT_EQ(*s_worldData.surfaces[KIND_PATCH].data, SF_SKIP);
    EXPECT_EQ(*s_worldData.surfaces[KIND_FACE].data, SF_FACE);
}

TEST_F(WorldMapTest, ExternalVisibilityRowsServeInPlaceOfTheLumps) {
    const byte rows[8] = {1};
    RE_SetWorldVisData(rows);
    ASSERT_EQ(LoadDrop(TrMapBytes("kinds")), "");
    // The pointer itself is compared: the world uses the caller's rows without copying them, so
    // they must outlive the world's use of them.
    EXPECT_EQ(s_worldData.vis, rows);
    EXPECT_EQ(s_worldData.numClusters, 1) << "the lump's header still counts the clusters";
}

TEST_F(WorldMapTest, RecordsHoldTheFieldsOfTheFile) {
    Serve("kinds");
    const TrMapImage m("kinds");
    Load("kinds");
    const world_t &w = s_worldData;
    EXPECT_STREQ(w.name, "maps/kinds.bsp");
    EXPECT_STREQ(w.baseName, "kinds");
    ASSERT_EQ(w.numsurfaces, m.Count(MAP_SURFACES));
    EXPECT_EQ(w.numShaders, m.Count(MAP_SHADERS));
    EXPECT_EQ(w.numplanes, m.Count(MAP_PLANES));

    // A face: its points and indexes from its vertex and index ranges, the
    // plane from the third lightmap vector through its first point.
    const auto *face = reinterpret_cast<const srfSurfaceFace_t *>(w.surfaces[KIND_FACE].data);
    ASSERT_EQ(face->surfaceType, SF_FACE);
    const int firstVert = m.Field(MAP_SURFACES, KIND_FACE, S_FIRSTVERT);
    const int firstIndex = m.Field(MAP_SURFACES, KIND_FACE, S_FIRSTINDEX);
    ASSERT_EQ(face->numPoints, m.Field(MAP_SURFACES, KIND_FACE, S_NUMVERTS));
    ASSERT_EQ(face->numIndices, m.Field(MAP_SURFACES, KIND_FACE, S_NUMINDEXES));
    for (int i = 0; i < face->numPoints; i++) {
        // A vertex record is 80 bytes: 13 floats (position 3, texture 2, four lightmap pairs 8) up
        // to byte 52, a normal up to byte 64, then four colours of 4 bytes. A face point leaves
        // the normal out, so the colours move up to word 13.
        const int at = m.LumpOffset(MAP_DRAWVERTS) + (firstVert + i) * 80;
        // Position, texture and the four lightmap coordinates lie as in the record.
        for (int j = 0; j < 13; j++)
            EXPECT_EQ(face->points[i][j], FloatAt(m, at + 4 * j)) << "point " << i << " word " << j;
        EXPECT_EQ(face->points[i][5], FloatAt(m, at + 20)) << "lightmap s";
        EXPECT_EQ(memcmp(&face->points[i][13], m.bytes.data() + at + 64, 16), 0) << "colours of point " << i;
    }
    // The indexes lie in the same block as the face, at a byte offset counted from the start of
    // the face record. They count from the face's own first point, as they do in the file.
    const int *indexes = reinterpret_cast<const int *>(reinterpret_cast<const byte *>(face) + face->ofsIndices);
    for (int i = 0; i < face->numIndices; i++)
        EXPECT_EQ(indexes[i], m.Field(MAP_DRAWINDEXES, firstIndex + i, 0));
    // Surface records are 148 bytes long. The face's normal is the third vector, 24 bytes behind
    // the first.
    const int vecs = m.LumpOffset(MAP_SURFACES) + KIND_FACE * 148 + S_VECS;
    const vec3_t normal = {FloatAt(m, vecs + 24), FloatAt(m, vecs + 28), FloatAt(m, vecs + 32)};
    EXPECT_EQ(face->plane.normal[2], normal[2]);
    EXPECT_FLOAT_EQ(face->plane.dist, DotProduct(face->points[0], normal));
    EXPECT_EQ(face->plane.type, 2) << "an axial +z face";
    EXPECT_EQ(face->dlightBits, 0);
    // The padding bytes are joined with an or, so that a single check finds either of them not
    // cleared.
    EXPECT_EQ(face->plane.pad[0] | face->plane.pad[1], 0);

    // The patch's level of detail follows its group bounds, the first two lightmap vectors.
    const auto *grid = reinterpret_cast<const srfGridMesh_t *>(w.surfaces[KIND_PATCH].data);
    ASSERT_EQ(grid->surfaceType, SF_GRID);
    const int pvecs = m.LumpOffset(MAP_SURFACES) + KIND_PATCH * 148 + S_VECS;
    for (int j = 0; j < 3; j++)
        EXPECT_FLOAT_EQ(grid->lodOrigin[j], 0.5f * (FloatAt(m, pvecs + 4 * j) + FloatAt(m, pvecs + 12 + 4 * j)));

    const auto *soup = reinterpret_cast<const srfTriangles_t *>(w.surfaces[KIND_SOUP].data);
    ASSERT_EQ(soup->surfaceType, SF_TRIANGLES);
    // Two triangles over four shared corners, hence six indexes.
    EXPECT_EQ(soup->numVerts, 4);
    EXPECT_EQ(soup->numIndexes, 6);
    EXPECT_EQ(soup->bounds[1][0] - soup->bounds[0][0], 16) << "a square of 16 units";
    EXPECT_EQ(soup->bounds[0][2], 2);
    EXPECT_EQ(w.surfaces[KIND_SOUP].shader->lightmapIndex[0], LIGHTMAP_VERTEX);

    const auto *flare = reinterpret_cast<const srfFlare_t *>(w.surfaces[KIND_FLARE].data);
    ASSERT_EQ(flare->surfaceType, SF_FLARE);
    EXPECT_EQ(flare->origin[2], 24);
    EXPECT_EQ(flare->color[1], 0.5f);
    EXPECT_EQ(flare->normal[2], 1);

    // The tree: leafs behind the nodes, every child's parent its node.
    EXPECT_EQ(w.numDecisionNodes, m.Count(MAP_NODES));
    EXPECT_EQ(w.numnodes, m.Count(MAP_NODES) + m.Count(MAP_LEAFS));
    EXPECT_EQ(w.nodes[0].parent, nullptr);
    for (int i = 0; i < w.numDecisionNodes; i++) {
        // Nodes and leafs share one array and one type, and contents tells them apart: -1 marks a
        // node that splits space, while these leafs hold 0.
        EXPECT_EQ(w.nodes[i].contents, -1);
        for (const mnode_t *child : w.nodes[i].children)
            EXPECT_EQ(child->parent, &w.nodes[i]);
    }
    for (int i = 0; i < m.Count(MAP_LEAFS); i++) {
        // Leaf i of the file sits behind all the nodes, at numDecisionNodes + i. Its record holds
        // the cluster at byte 0, the box from byte 8 as whole numbers, and the first leaf surface
        // at byte 32.
        const mnode_t &leaf = w.nodes[w.numDecisionNodes + i];
        EXPECT_EQ(leaf.contents, 0);
        EXPECT_EQ(leaf.cluster, m.Field(MAP_LEAFS, i, 0));
        // The loader turns file numbers into pointers; subtracting the start of the array gives
        // the file's number back for the comparison. The leaf surface list below is checked in the
        // same way.
        EXPECT_EQ(leaf.firstmarksurface - w.marksurfaces, m.Field(MAP_LEAFS, i, 32));
        EXPECT_EQ(leaf.mins[0], static_cast<float>(m.Field(MAP_LEAFS, i, 8)));
    }
    for (int i = 0; i < w.nummarksurfaces; i++)
        EXPECT_EQ(w.marksurfaces[i] - w.surfaces, m.Field(MAP_LEAFSURFACES, i, 0));

    // One cluster seeing itself, every cluster visible in the row of none.
    EXPECT_EQ(w.numClusters, 1);
    EXPECT_EQ(w.clusterBytes, 1);
    ASSERT_NE(w.vis, nullptr);
    EXPECT_EQ(w.vis[0], 1);
    EXPECT_EQ(w.novis[63], 0xff);

    const model_t *world = ModelNamed("*0");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->type, MOD_BRUSH);
    EXPECT_EQ(world->brushModel, &w.bmodels[0]);
    EXPECT_EQ(world->isSubMapInstance, 0);
    EXPECT_EQ(tr.models[re->RegisterModel("*0")], world) << "entered in the model hash";
    EXPECT_EQ(w.bmodels[0].firstSurface, w.surfaces);
    // A model record is a box of six floats (24 bytes), then the first surface at 24 and the
    // surface count at 28. The upper corner of the box therefore starts at byte 12.
    EXPECT_EQ(w.bmodels[0].numSurfaces, m.Field(MAP_MODELS, 0, 28));
    EXPECT_EQ(w.bmodels[0].bounds[1][0], FloatAt(m, m.LumpOffset(MAP_MODELS) + 12));

    // This is the vector (3, 2, 6) scaled to length 1: its length is the root of 9 + 4 + 36 = 49,
    // which is 7.
    EXPECT_FLOAT_EQ(tr.sunDirection[0], 3.0f / 7);
    EXPECT_FLOAT_EQ(tr.sunDirection[1], 2.0f / 7);
    EXPECT_FLOAT_EQ(tr.sunDirection[2], 6.0f / 7);
}

TEST_F(WorldMapTest, MainWorldLoadsOncePerLevel) {
    Serve("kinds");
    Load("kinds");
    EXPECT_EQ(CatchDrop([&] { Load("kinds"); }), "ERROR: attempted to redundantly load world map\n");
    // The refused second load must leave the first world in place.
    EXPECT_EQ(tr.world, &s_worldData);
}

TEST_F(WorldMapTest, VersionAndMissingFileAreRefusedButNotTheIdentifier) {
    Serve("version2");
    EXPECT_EQ(CatchDrop([&] { Load("version2"); }),
              "RE_LoadWorldMap: maps/version2.bsp has wrong version number (2 should be 1)");
    // The failed attempt must be forgotten by hand here, since the load was not made through
    // LoadDrop; otherwise the next load would be refused as redundant.
    tr.worldMapLoaded = 0;
    EXPECT_EQ(CatchDrop([&] { Load("none"); }), "RE_LoadWorldMap: maps/none.bsp not found");
    tr.worldMapLoaded = 0;

    TrMapImage m("kinds");
    // The first four bytes are the file's identifier. The load takes any value there and relies on
    // the version number that follows.
    m.bytes.replace(0, 4, "ABCD");
    EXPECT_EQ(LoadDrop(m.bytes), "");
}

// One damaged field and the error it must cause. The message is compared as a beginning, so a row
// may stop before the numbers that depend on the tool's output, as "lump 2 (offset" does.
struct BrokenCase {
    const char *what;
    // A plain function pointer is enough because the edits capture nothing: they work on the image
    // passed in, a fresh copy of "kinds" for each row.
    void (*breakIt)(TrMapImage &);
    const char *message;  // the whole message, or the part after "LoadMap: <name> is broken: "
};

// 32-bit values in the file's byte order.
std::string LittleWords(std::initializer_list<int> values) {
    // The cast to unsigned keeps the shifts well defined for negative values, so -1 becomes four
    // 0xff bytes.
    std::string out;
    for (int v : values)
        for (int i = 0; i < 4; i++)
            out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return out;
}

// A fog record is 72 bytes: a 64-byte name, the brush number at 64 and the visible side at 68. A
// brush record begins with the number of its first side, which FogFirstSide reads.
int FogBrush(const TrMapImage &m) { return m.Field(MAP_FOGS, 0, 64); }
int FogFirstSide(const TrMapImage &m) { return m.Field(MAP_BRUSHES, FogBrush(m), 0); }

// Surface numbers in the messages are the KIND values: 0 the patch, 1 and 2 the faces, 3 the soup,
// 4 the flare. Most rows use the first value out of range or a negative one. Some aim at the
// check's own arithmetic: 13 + 2147483635 vertices make 2^31, which no longer fits a signed int,
// so a range check that simply added the two would wrap. New rows should damage one thing, since
// the first fault found ends the load.
const BrokenCase brokenCases[] = {
    {"truncated header", [](TrMapImage &m) { m.bytes.resize(100); }, "its header needs 152 bytes and the file has 100"},
    {"lump past the end", [](TrMapImage &m) { m.SetLumpLength(MAP_PLANES, m.LumpLength(MAP_PLANES) + 16 * 65536); },
     "lump 2 (offset"},
    {"lump offset past the end", [](TrMapImage &m) { m.SetLumpOffset(MAP_LIGHTGRID, int(m.bytes.size()) + 4); },
     "lump 15 (offset"},
    {"negative lump offset", [](TrMapImage &m) { m.SetLumpOffset(MAP_NODES, -36); }, "lump 3 (offset -36"},
    {"negative lump length", [](TrMapImage &m) { m.SetLumpLength(MAP_LEAFS, -48); }, "lump 4 (offset"},
    {"most negative lump length", [](TrMapImage &m) { m.SetLumpLength(MAP_ENTITIES, INT32_MIN); }, "lump 0 (offset"},
    {"funny plane lump", [](TrMapImage &m) { m.SetLumpLength(MAP_PLANES, m.LumpLength(MAP_PLANES) - 4); },
     "LoadMap: funny lump size in maps/broken.bsp"},
    {"funny surface lump", [](TrMapImage &m) { m.SetLumpLength(MAP_SURFACES, m.LumpLength(MAP_SURFACES) - 4); },
     "LoadMap: funny lump size in maps/broken.bsp"},
    {"funny index lump", [](TrMapImage &m) { m.SetLumpLength(MAP_DRAWINDEXES, m.LumpLength(MAP_DRAWINDEXES) - 2); },
     "LoadMap: funny lump size in maps/broken.bsp"},
    {"fogs past the sort key", [](TrMapImage &m) { m.SetLumpLength(MAP_FOGS, 31 * 72); },
     "its 31 fogs are more than the 30 that draw surfaces can number"},
    {"fog brush past the brushes", [](TrMapImage &m) { m.Set(MAP_FOGS, 0, 64, m.Count(MAP_BRUSHES)); },
     "fog brushNumber out of range"},
    {"fog brush -2", [](TrMapImage &m) { m.Set(MAP_FOGS, 0, 64, -2); }, "fog brushNumber out of range"},
    {"fog brush sides past the lump",
     [](TrMapImage &m) { m.Set(MAP_BRUSHES, FogBrush(m), 0, m.Count(MAP_BRUSHSIDES) - 3); },
     "fog brush sideNumber out of range"},
    {"fog brush first side -1", [](TrMapImage &m) { m.Set(MAP_BRUSHES, FogBrush(m), 0, -1); },
     "fog brush sideNumber out of range"},
    {"fog brush side plane", [](TrMapImage &m) { m.Set(MAP_BRUSHSIDES, FogFirstSide(m) + 4, 0, 9999); },
     "fog 0 has a brush side with plane 9999 of"},
    {"fog visible side past the sides", [](TrMapImage &m) { m.Set(MAP_FOGS, 0, 68, m.Count(MAP_BRUSHSIDES)); },
     "fog 0 has visible side"},
    {"fog visible side -2", [](TrMapImage &m) { m.Set(MAP_FOGS, 0, 68, -2); }, "fog 0 has visible side -2 of"},
    {"surface shader", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE, S_SHADER, 99); },
     "ShaderForShaderNum: bad num 99"},
    {"surface shader -1", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_SHADER, -1); },
     "ShaderForShaderNum: bad num -1"},
    {"surface fog past the fogs", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_PATCH, S_FOG, 1); },
     "surface 0 has fog 1 of 1"},
    {"surface fog -2", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FLARE, S_FOG, -2); }, "surface 4 has fog -2 of 1"},
    {"surface type 0", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FLARE, S_TYPE, 0); }, "Bad surfaceType"},
    {"surface type 5", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_TYPE, 5); }, "Bad surfaceType"},
    {"face lightmap past the world's", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE, S_LIGHTMAPNUM, 1); },
     "surface 1 names lightmap 1 of 1"},
    {"patch lightmap of style 1", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_PATCH, S_LIGHTMAPNUM + 4, 5); },
     "surface 0 names lightmap 5 of 1"},
    {"face vertices past the lump",
     [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE, S_FIRSTVERT, m.Count(MAP_DRAWVERTS) - 2); },
     "surface 1 has vertices"},
    {"face vertex count -4", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE2, S_NUMVERTS, -4); },
     "surface 2 has vertices 13 + -4 of"},
    {"face vertices from -1", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE, S_FIRSTVERT, -1); },
     "surface 1 has vertices -1 + 4 of"},
    {"face vertex range past 2^31", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE2, S_NUMVERTS, 0x7fffffff - 12); },
     "surface 2 has vertices 13 + 2147483635 of"},
    {"face indexes past the lump",
     [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE, S_FIRSTINDEX, m.Count(MAP_DRAWINDEXES) - 3); },
     "surface 1 has indexes"},
    {"face of part of a triangle", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_FACE, S_NUMINDEXES, 4); },
     "surface 1 has 4 indexes, not whole triangles"},
    {"face index past its points", [](TrMapImage &m) { m.Set(MAP_DRAWINDEXES, 0, 0, 7); },
     "surface 1 has index 7 of 4 points"},
    {"face index -1", [](TrMapImage &m) { m.Set(MAP_DRAWINDEXES, 8, 0, -1); }, "surface 2 has index -1 of 4 points"},
    {"patch of even width", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHWIDTH, 4); },
     "surface 0 is a patch of 4 x 3 control points"},
    {"patch of one row", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHHEIGHT, 1); },
     "surface 0 is a patch of 3 x 1 control points"},
    {"patch wider than 65", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHWIDTH, 67); },
     "surface 0 is a patch of 67 x 3 control points"},
    {"patch of 33 x 33 points",
     [](TrMapImage &m) {
         // Each side would pass alone, being odd and below 65. It is the 33 * 33 = 1089 points
         // together that are too many.
         m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHWIDTH, 33);
         m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHHEIGHT, 33);
     },
     "surface 0 is a patch of 33 x 33 control points"},
    {"patch of negative size",
     [](TrMapImage &m) {
         // The product of -3 and -3 is 9, the same as for a sound 3 x 3 patch, so a check of the
         // product alone would let this through.
         m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHWIDTH, -3);
         m.Set(MAP_SURFACES, KIND_PATCH, S_PATCHHEIGHT, -3);
     },
     "surface 0 is a patch of -3 x -3 control points"},
    {"patch vertices past the lump",
     [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_PATCH, S_FIRSTVERT, m.Count(MAP_DRAWVERTS) - 4); },
     "surface 0 has vertices"},
    {"soup of 1000 vertices", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_NUMVERTS, 1000); },
     "ParseTriSurf: verts > MAX (1000 > 1000) on misc_model textures/fixture/soup"},
    {"soup of 6000 indexes", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_NUMINDEXES, 6000); },
     "ParseTriSurf: indices > MAX (6000 > 6000) on misc_model textures/fixture/soup"},
    {"soup vertices past the lump",
     [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_FIRSTVERT, m.Count(MAP_DRAWVERTS)); },
     "surface 3 has vertices"},
    {"soup vertex count -1", [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_NUMVERTS, -1); },
     "surface 3 has vertices"},
    {"soup indexes past the lump",
     [](TrMapImage &m) { m.Set(MAP_SURFACES, KIND_SOUP, S_FIRSTINDEX, m.Count(MAP_DRAWINDEXES) - 3); },
     "surface 3 has indexes"},
    {"soup index past its vertices", [](TrMapImage &m) { m.Set(MAP_DRAWINDEXES, 12, 0, 4); },
     "Bad index in triangle surface"},
    {"soup index -1", [](TrMapImage &m) { m.Set(MAP_DRAWINDEXES, 17, 0, -1); }, "Bad index in triangle surface"},
    {"leaf surface past the surfaces", [](TrMapImage &m) { m.Set(MAP_LEAFSURFACES, 0, 0, 5); },
     "leaf surface 0 names surface 5 of 5"},
    {"leaf surface -1", [](TrMapImage &m) { m.Set(MAP_LEAFSURFACES, 1, 0, -1); },
     "leaf surface 1 names surface -1 of 5"},
    {"no leafs", [](TrMapImage &m) { m.SetLumpLength(MAP_LEAFS, 0); }, "it has no leafs"},
    {"node plane", [](TrMapImage &m) { m.Set(MAP_NODES, 0, 0, 9999); }, "node 0 has plane 9999 of"},
    {"node plane -1", [](TrMapImage &m) { m.Set(MAP_NODES, 1, 0, -1); }, "node 1 has plane -1 of"},
    {"node child past the nodes", [](TrMapImage &m) { m.Set(MAP_NODES, 0, 4, m.Count(MAP_NODES)); },
     "node 0 has child"},
    {"node child past the leafs", [](TrMapImage &m) { m.Set(MAP_NODES, 0, 8, -1 - m.Count(MAP_LEAFS)); },
     "node 0 has child"},
    {"node that is its own child", [](TrMapImage &m) { m.Set(MAP_NODES, 0, 4, 0); },
     "its node tree loops or shares a subtree"},
    {"node cycle", [](TrMapImage &m) { m.Set(MAP_NODES, m.Field(MAP_NODES, 0, 4), 8, 0); },
     "its node tree loops or shares a subtree"},
    {"shared subtree", [](TrMapImage &m) { m.Set(MAP_NODES, 0, 8, m.Field(MAP_NODES, 0, 4)); },
     "its node tree loops or shares a subtree"},
    {"node tree deeper than 1024",
     [](TrMapImage &m) {
         // A chain of 1100 nodes on plane 0, each with leaf 0 behind it.
         std::string nodes;
         // Each record is nine words: the plane, two children, and a box of six. Node i leads to
         // node i + 1, and a negative child c means leaf -1 - c, so -1 is leaf 0. No node is
         // reached twice, so it is the depth that gets refused and not a loop.
         for (int i = 0; i < 1100; i++)
             nodes += LittleWords({0, i + 1 < 1100 ? i + 1 : -1, -1, 0, 0, 0, 0, 0, 0});
         m.ReplaceLump(MAP_NODES, nodes);
     },
     "its node tree is deeper than 1024 nodes"},
    {"leaf cluster -5", [](TrMapImage &m) { m.Set(MAP_LEAFS, 0, 0, -5); }, "leaf 0 has cluster -5"},
    {"leaf cluster past the leafs", [](TrMapImage &m) { m.Set(MAP_LEAFS, 0, 0, 1 << 30); },
     "leaf 0 has cluster 1073741824"},
    {"leaf area 256",
     [](TrMapImage &m) {
         // The leaf is put in a cluster first, so that the message is the same whatever cluster
         // the tool gave it. Areas run from 0 to 255, which makes 256 the first one refused.
         m.Set(MAP_LEAFS, 0, 0, 0);
         m.Set(MAP_LEAFS, 0, 4, 256);
     },
     "leaf 0 of cluster 0 has area 256 (at most 256 areas)"},
    {"leaf area -2", [](TrMapImage &m) { m.Set(MAP_LEAFS, 0, 4, -2); }, "leaf 0 of cluster"},
    {"leaf of a cluster outside every area",
     [](TrMapImage &m) {
         // An area of -1 is refused here because the leaf has a cluster; the pair must be set
         // together to reach this check.
         m.Set(MAP_LEAFS, 0, 0, 0);
         m.Set(MAP_LEAFS, 0, 4, -1);
     },
     "leaf 0 of cluster 0 has area -1"},
    {"leaf surfaces past the list", [](TrMapImage &m) { m.Set(MAP_LEAFS, m.Count(MAP_LEAFS) - 2, 32, 1); },
     "leaf 25 lists leaf surfaces 1 + 5 of 5"},
    {"leaf surface count -1", [](TrMapImage &m) { m.Set(MAP_LEAFS, 1, 36, -1); }, "leaf 1 lists leaf surfaces"},
    {"no models", [](TrMapImage &m) { m.SetLumpLength(MAP_MODELS, 0); }, "it has no models"},
    {"model surfaces past the surfaces", [](TrMapImage &m) { m.Set(MAP_MODELS, 0, 28, 6); },
     "model 0 has surfaces 0 + 6 of 5"},
    {"model first surface -1", [](TrMapImage &m) { m.Set(MAP_MODELS, 0, 24, -1); }, "model 0 has surfaces -1 +"},
    {"visibility of too few clusters", [](TrMapImage &m) { m.Put(m.LumpOffset(MAP_VISIBILITY), 0); },
     "its visibility of 0 clusters in rows of 1 bytes"},
    {"visibility rows too short", [](TrMapImage &m) { m.Put(m.LumpOffset(MAP_VISIBILITY) + 4, 0); },
     "its visibility of 1 clusters in rows of 0 bytes"},
    {"visibility past its lump", [](TrMapImage &m) { m.Put(m.LumpOffset(MAP_VISIBILITY) + 4, 2); },
     "its visibility of 1 clusters in rows of 2 bytes (1 bytes)"},
    {"visibility of the most clusters",
     [](TrMapImage &m) {
         // The row length fits the cluster count: 2147483647 bits need 268435456 = 0x10000000
         // bytes. What is wrong is the total, about 2^59 bytes, which would wrap in 32-bit
         // arithmetic and might then seem to fit the lump.
         m.Put(m.LumpOffset(MAP_VISIBILITY), 0x7fffffff);
         m.Put(m.LumpOffset(MAP_VISIBILITY) + 4, 0x10000000);
     },
     "its visibility of 2147483647 clusters"},
    {"visibility without header", [](TrMapImage &m) { m.SetLumpLength(MAP_VISIBILITY, 4); },
     "its visibility lump of 4 bytes has no header"},
};

TEST_F(WorldMapTest, EveryDamageIsADropErrorNamingTheFault) {
    // Without this baseline a fault in the "kinds" map itself could make rows below pass for the
    // wrong reason.
    ASSERT_EQ(LoadDrop(TrMapBytes("kinds")), "") << "the undamaged map loads";
    for (const BrokenCase &c : brokenCases) {
        TrMapImage image("kinds");
        c.breakIt(image);
        std::string message = LoadDrop(image.bytes);
        // Searching backwards from position 0 can match nowhere but at the start, which makes
        // rfind a test for a prefix. Messages that do not begin with BROKEN_PREFIX are compared
        // whole.
        if (message.rfind(BROKEN_PREFIX, 0) == 0)
            message = message.substr(strlen(BROKEN_PREFIX));
        // EXPECT and not ASSERT, so that one wrong message does not hide the rows after it. An
        // empty message, from damage that went unnoticed, fails here too.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    }
}

// Faces are parsed in batches of surfaces, each batch's faces in a block of
// their own: every face of a map of many batches holds its own records, and
// the cull's copies beside each surface are its face's.
TEST_F(WorldMapTest, EveryFaceOfAManyBatchMapHoldsItsOwnRecords) {
    Serve("faces2000");
    const TrMapImage m("faces2000");
    Load("faces2000");
    const world_t &w = s_worldData;
    ASSERT_EQ(w.numsurfaces, m.Count(MAP_SURFACES));
    int faces = 0;
    for (int s = 0; s < w.numsurfaces; s++) {
        const msurface_t &surf = w.surfaces[s];
        // Type 1 in the file is a face. Other surfaces are still checked not to have become faces,
        // then skipped.
        if (m.Field(MAP_SURFACES, s, S_TYPE) != 1) {
            EXPECT_NE(*surf.data, SF_FACE) << "surface " << s;
            continue;
        }
        faces++;
        const auto *face = reinterpret_cast<const srfSurfaceFace_t *>(surf.data);
        // Stops the test on a wrong type, because the fields read below would then belong to some
        // other record.
        ASSERT_EQ(face->surfaceType, SF_FACE) << "surface " << s;
        const int firstVert = m.Field(MAP_SURFACES, s, S_FIRSTVERT);
        const int firstIndex = m.Field(MAP_SURFACES, s, S_FIRSTINDEX);
        ASSERT_EQ(face->numPoints, m.Field(MAP_SURFACES, s, S_NUMVERTS)) << "surface " << s;
        ASSERT_EQ(face->numIndices, m.Field(MAP_SURFACES, s, S_NUMINDEXES)) << "surface " << s;
        for (int i = 0; i < face->numPoints; i++) {
            const int at = m.LumpOffset(MAP_DRAWVERTS) + (firstVert + i) * 80;
            for (int j = 0; j < 13; j++)
                ASSERT_EQ(face->points[i][j], FloatAt(m, at + 4 * j)) << "surface " << s << " point " << i;
            ASSERT_EQ(memcmp(&face->points[i][13], m.bytes.data() + at + 64, 16), 0) << "surface " << s;
        }
        const int *indexes = reinterpret_cast<const int *>(reinterpret_cast<const byte *>(face) + face->ofsIndices);
        for (int i = 0; i < face->numIndices; i++)
            ASSERT_EQ(indexes[i], m.Field(MAP_DRAWINDEXES, firstIndex + i, 0)) << "surface " << s;
        // The cull reads its own copy of the plane, kept in the surface as normal and distance. If
        // it differed from the face's plane, faces would be culled by another face's side.
        EXPECT_EQ(surf.cullKind, SF_FACE);
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(surf.cullPlane[j], face->plane.normal[j]) << "surface " << s;
        EXPECT_EQ(surf.cullPlane[3], face->plane.dist) << "surface " << s;
    }
    // Keeps the test honest: with few faces there would be no batch boundary to get wrong, and
    // with none the loop would check nothing.
    EXPECT_GE(faces, 2000);
}

TEST_F(WorldMapTest, FacesSharingEveryVertexAreRefusedBeforeTheirBlockOverflows) {
    TrMapImage m("faces2000");
    const int verts = m.Count(MAP_DRAWVERTS);
    for (int i = 0; i < m.Count(MAP_SURFACES); i++) {
        m.Set(MAP_SURFACES, i, S_FIRSTVERT, 0);
        // Every range is valid by itself, so the range checks pass. It is the sum over the faces
        // that grows past the limit of 2^30 bytes, since each face needs its own copy of every
        // vertex.
        m.Set(MAP_SURFACES, i, S_NUMVERTS, verts);
    }
    const std::string message = LoadDrop(m.bytes);
    // Which surface crosses the limit depends on the tool's map, so the text before and after that
    // number is checked separately.
    EXPECT_EQ(message.rfind(std::string(BROKEN_PREFIX) + "its faces up to surface ", 0), 0u) << message;
    EXPECT_NE(message.find("need more than 1073741824 bytes"), std::string::npos) << message;
}

TEST_F(WorldMapTest, TriangleSoupsHoldFewerThan1000Vertices) {
    Serve("soup999");
    Load("soup999");
    ASSERT_EQ(s_worldData.numsurfaces, 1);
    const auto *soup = reinterpret_cast<const srfTriangles_t *>(s_worldData.surfaces[0].data);
    ASSERT_EQ(soup->surfaceType, SF_TRIANGLES);
    // This is the largest count that loads; brokenCases shows 1000 being refused.
    EXPECT_EQ(soup->numVerts, 999);
    // The tool lays the vertices out in rows of 40, two units apart. Vertex 998 is in column 38 of
    // row 24, so it stands at 76, 48.
    EXPECT_EQ(soup->verts[998].xyz[0], 2 * (998 % 40));
    EXPECT_EQ(soup->verts[998].xyz[1], 2 * (998 / 40));
}

TEST_F(WorldMapTest, LightmapsAreNamedByTheMapsPathAndSubMapsNumberBehindThem) {
    Serve("lightmaps3");
    Serve("sub");
    Load("lightmaps3");
    ASSERT_EQ(tr.numLightmaps, 3) << "the 100 bytes behind three pages are no lightmap";
    EXPECT_EQ(tr.maxLightmaps, 256);
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(tr.lightmaps[i], nullptr);
        EXPECT_EQ(std::string(tr.lightmaps[i]->name), "$maps/lightmaps3/lightmap" + std::to_string(i));
        EXPECT_EQ(tr.lightmaps[i]->width, 128);
    }
    EXPECT_EQ(s_worldData.startLightMapIndex, 0);

    // Sub-map 1 lives in slot 0 of tr.bspModels: the number passed to the loader is one more than
    // the slot, because 0 is the main world, as in the model name "*0".
    world_t &sub = tr.bspModels[0];
    RE_LoadWorldMap_Actual("maps/sub.bsp", sub, 1);
    // The sub-map's pages go behind the main world's three, and this start is added to each page
    // number in its file: 0 becomes 3. The image name carries the table's number as well, not the
    // file's.
    EXPECT_EQ(sub.startLightMapIndex, 3);
    ASSERT_EQ(tr.numLightmaps, 4);
    EXPECT_STREQ(tr.lightmaps[3]->name, "$maps/sub/lightmap3");
    EXPECT_EQ(tr.world, &s_worldData) << "a sub-map is not the world";
    // Its face names its own lightmap 0, which is the table's lightmap 3.
    const shader_t *sh = sub.surfaces[0].shader;
    EXPECT_EQ(sh->lightmapIndex[0], 3);

    const model_t *model = ModelNamed("*1-0");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->isSubMapInstance, 1);
    EXPECT_EQ(tr.models[re->RegisterModel("*1-0")], model);
    EXPECT_EQ(model->brushModel, &sub.bmodels[0]);
}

// Surfaces of one shader name share a shader only where their lightmaps and
// styles agree too.
TEST_F(WorldMapTest, SurfacesShareAShaderOnlyWithTheSameLightmapsAndStyles) {
    TrMapImage m("faces4pages2");
    ASSERT_EQ(m.Count(MAP_SURFACES), 4);
    const int shader = m.Field(MAP_SURFACES, 0, S_SHADER);
    const int styles = m.Field(MAP_SURFACES, 0, S_STYLES);
    // The edit below replaces the lowest byte, which holds the first style; this makes sure of the
    // value it starts from.
    ASSERT_EQ(styles & 0xFF, 0) << "the tool's faces light with style 0";
    const struct {
        int lightmap;
        // Faces 0 and 2 agree in everything and must share. Face 1 differs from them in its page
        // alone and face 3 in its style alone, so each difference is tested separately.
        int style;
    } faces[4] = {{0, 0}, {1, 0}, {0, 0}, {0, 2}};
    for (int i = 0; i < 4; i++) {
        m.Set(MAP_SURFACES, i, S_SHADER, shader);
        m.Set(MAP_SURFACES, i, S_LIGHTMAPNUM, faces[i].lightmap);
        // Changes the first style and keeps the other three bytes of the word as the tool wrote
        // them.
        m.Set(MAP_SURFACES, i, S_STYLES, (styles & ~0xFF) | faces[i].style);
    }
    ASSERT_EQ(LoadDrop(m.bytes), "");
    const msurface_t *s = s_worldData.surfaces;
    EXPECT_EQ(s[0].shader, s[2].shader);
    EXPECT_EQ(s[0].shader->lightmapIndex[0], 0);
    EXPECT_NE(s[1].shader, s[0].shader);
    EXPECT_EQ(s[1].shader->lightmapIndex[0], 1);
    EXPECT_NE(s[3].shader, s[0].shader);
    EXPECT_EQ(s[3].shader->lightmapIndex[0], 0);
    EXPECT_EQ(s[3].shader->styles[0], 2);
    EXPECT_EQ(s[0].shader->styles[0], 0);
}

TEST_F(WorldMapTest, MoreLightmapsThanTheTableHoldsAreRefused) {
    EXPECT_EQ(LoadDrop(TrMapBytes("lightmaps257")),
              std::string(BROKEN_PREFIX) + "its 257 lightmaps do not fit the 256 places left of 256");
    // This load fills three places of the lightmap table. LoadDrop forgets the world but not
    // tr.numLightmaps, so 256 - 3 = 253 places are left for the sub-map.
    ASSERT_EQ(LoadDrop(TrMapBytes("lightmaps3")), "");
    // A sub-map must fit behind the main world's lightmaps too.
    TrServeMap("big", TrMapBytes("lightmaps257"));
    EXPECT_EQ(CatchDrop([] { RE_LoadWorldMap_Actual("maps/big.bsp", tr.bspModels[0], 1); }),
              "LoadMap: maps/big.bsp is broken: its 257 lightmaps do not fit the 253 places left of 256");
}

TEST_F(WorldMapTest, VertexLightMakesNoLightmapImagesButCountsThem) {
    Cvar_Set("r_vertexLight", "1");
    // Registers again so that registration sees the new cvar value; SetUp has already registered
    // once with the old one.
    Register();
    Serve("lightmaps3");
    Load("lightmaps3");
    // The count is kept although the table's entries stay null, so code that walks tr.lightmaps up
    // to tr.numLightmaps must expect null images in this mode.
    EXPECT_EQ(tr.numLightmaps, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tr.lightmaps[i], nullptr);
    for (int i = 0; i < s_worldData.numsurfaces; i++)
        EXPECT_EQ(s_worldData.surfaces[i].shader->lightmapIndex[0], LIGHTMAP_VERTEX);
}

// The RGBA pixels uploaded for a lightmap.
std::string LightmapPixels(const image_t *image) {
    // Takes the first upload of level 0, the full-size picture; smaller mip levels are skipped. If
    // there was none the result is empty, and the size checks of the callers fail.
    for (const TrTexImage &upload : TrUploadsOf(image->textureNumber))
        if (upload.level == 0)
            return upload.pixels;
    return "";
}

TEST_F(WorldMapTest, BrightnessViewShowsBlackAsRed) {
    Cvar_Set2("r_lightmap", "2", 1);
    // Must come before the load, since the pixels are caught while the lightmaps are being
    // uploaded.
    TrInstallRecordingGl();
    Serve("lightmaps3");
    PrintCapture capture;
    Load("lightmaps3");
    // The pages behind the first are black: hue 0 at half value.
    const std::string pixels = LightmapPixels(tr.lightmaps[2]);
    ASSERT_EQ(pixels.size(), 128u * 128 * 4);
    // Half of 255 is 127.5, stored as 127, and hue 0 is pure red.
    EXPECT_EQ(static_cast<byte>(pixels[0]), 127);
    EXPECT_EQ(static_cast<byte>(pixels[1]), 0);
    EXPECT_EQ(static_cast<byte>(pixels[2]), 0);
    EXPECT_EQ(static_cast<byte>(pixels[3]), 255);
    EXPECT_NE(capture.Text().find("Brightest lightmap value: "), std::string::npos);
}

// The colour shift as the file format's readers compute it: each channel
// doubled per bit, all three scaled down together past 255.
void ShiftedByHand(const byte *in, int shift, byte *out) {
    // For example, 200, 100, 50 with a shift of 1 become 400, 200, 100. The largest is past 255,
    // so all three are multiplied by 255 / 400 and cut to 255, 127, 63. Clamping each channel by
    // itself would give 255, 200, 100, a different hue.
    int c[3] = {in[0] << shift, in[1] << shift, in[2] << shift};
    const int max = std::max(c[0], std::max(c[1], c[2]));
    for (int k = 0; k < 3; k++)
        out[k] = static_cast<byte>(max > 255 ? c[k] * 255 / max : c[k]);
}

TEST_F(WorldMapTest, MapOverbrightBitsShiftLightmapsAndKeepTheirHue) {
    Cvar_Set("r_mapOverBrightBits", "2");
    Register();
    TrInstallRecordingGl();
    Serve("kinds");
    const TrMapImage m("kinds");
    Load("kinds");
    // The display's own overbright bits already brighten the picture, so the file's colours are
    // shifted by the remainder. The assertion below keeps the test from passing on a shift of 0,
    // where nothing would be changed.
    const int shift = std::max(0, 2 - tr.overbrightBits);
    ASSERT_GT(shift, 0);
    const std::string pixels = LightmapPixels(tr.lightmaps[0]);
    ASSERT_EQ(pixels.size(), 128u * 128 * 4);
    int lit = 0;
    for (int p = 0; p < 128 * 128; p++) {
        // The file stores three bytes per pixel and the upload has four, hence 3 * p here and 4 *
        // p below.
        const byte *in = reinterpret_cast<const byte *>(m.bytes.data()) + m.LumpOffset(MAP_LIGHTMAPS) + 3 * p;
        byte expected[3];
        ShiftedByHand(in, shift, expected);
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(static_cast<byte>(pixels[4 * p + k]), expected[k]) << "pixel " << p << " channel " << k;
        // Makes sure that the page has bright pixels. With a shift of 2, a red above 64 goes past
        // 255 (65 * 4 = 260), so the scaling down is exercised as well as the shift.
        lit += in[0] > 64;
    }
    EXPECT_GT(lit, 0) << "the light reaches the page";

    // A face's vertex colours take the same shift; alpha stays.
    const auto *face = reinterpret_cast<const srfSurfaceFace_t *>(s_worldData.surfaces[KIND_FACE].data);
    const int firstVert = m.Field(MAP_SURFACES, KIND_FACE, S_FIRSTVERT);
    for (int i = 0; i < face->numPoints; i++) {
        const byte *colours = reinterpret_cast<const byte *>(&face->points[i][13]);
        // Every vertex has one colour for each of the possible light styles, and each of them is
        // shifted and scaled on its own.
        for (int k = 0; k < MAXLIGHTMAPS; k++) {
            const byte *in = reinterpret_cast<const byte *>(m.bytes.data()) + m.LumpOffset(MAP_DRAWVERTS) +
                             (firstVert + i) * 80 + 64 + 4 * k;
            byte expected[3];
            ShiftedByHand(in, shift, expected);
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(colours[4 * k + c], expected[c]) << "point " << i << " colour " << k << " channel " << c;
            EXPECT_EQ(colours[4 * k + 3], in[3]) << "point " << i << " colour " << k;
        }
    }
}

TEST_F(WorldMapTest, NegativeColourShiftKeepsTheColoursAsStored) {
    TrInstallRecordingGl();
    // With r_mapOverBrightBits at 0 the difference is 0 - 1 = -1. It has to be held at 0: shifting
    // by a negative count is undefined, and the stored colours should not be darkened.
    tr.overbrightBits = 1;  // more than the map asks for
    Serve("kinds");
    const TrMapImage m("kinds");
    Load("kinds");
    const std::string pixels = LightmapPixels(tr.lightmaps[0]);
    ASSERT_EQ(pixels.size(), 128u * 128 * 4);
    const char *in = m.bytes.data() + m.LumpOffset(MAP_LIGHTMAPS);
    for (int p = 0; p < 128 * 128; p++) {
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(pixels[4 * p + k], in[3 * p + k]) << "pixel " << p;
        // The lightmap lump has no alpha, so the loader must fill it in as opaque.
        ASSERT_EQ(static_cast<byte>(pixels[4 * p + 3]), 255) << "pixel " << p;
    }
}

TEST_F(WorldMapTest, WorldEntityKeys) {
    Serve("keys");
    Load("keys");
    // The grid spacing and cull distance here differ from the defaults that the next test expects,
    // so a key that was ignored would show.
    EXPECT_EQ(s_worldData.lightGridSize[0], 32);
    EXPECT_EQ(s_worldData.lightGridSize[1], 32);
    EXPECT_EQ(s_worldData.lightGridSize[2], 64);
    EXPECT_EQ(s_worldData.lightGridInverseSize[2], 1.0f / 64);
    EXPECT_EQ(tr.sunAmbient[0], 1);
    EXPECT_EQ(tr.sunAmbient[1], 1);
    EXPECT_EQ(tr.sunAmbient[2], 2);
    EXPECT_EQ(tr.rangedFog, -400);
    EXPECT_EQ(tr.distanceCull, 6000);
}

TEST_F(WorldMapTest, GridSizeOfZeroKeepsTheDefault) {
    Serve("gridzero");
    Load("gridzero");
    // The spacing is divided by when the grid is laid out and when its inverse is stored, so a
    // zero cannot be taken over; 64, 64, 128 stay in force.
    EXPECT_EQ(s_worldData.lightGridSize[0], 64);
    EXPECT_EQ(s_worldData.lightGridSize[1], 64);
    EXPECT_EQ(s_worldData.lightGridSize[2], 128);
    EXPECT_EQ(tr.sunAmbient[0], 1);
    EXPECT_EQ(tr.distanceCull, 12000);
    EXPECT_NE(s_worldData.lightGridData, nullptr) << "the tool's grid of default spacing fits";
}

TEST_F(WorldMapTest, LightGridFollowsTheWorldModelsBounds) {
    Serve("kinds");
    const TrMapImage m("kinds");
    Load("kinds");
    const world_t &w = s_worldData;
    // World bounds -112 .. 112 on x and y, -16 .. 32 on z; spacing 64, 64, 128.
    EXPECT_EQ(w.lightGridOrigin[0], -64);
    EXPECT_EQ(w.lightGridOrigin[2], 0);
    EXPECT_EQ(w.lightGridBounds[0], 3);
    EXPECT_EQ(w.lightGridBounds[1], 3);
    EXPECT_EQ(w.lightGridBounds[2], 1);
    EXPECT_EQ(w.numGridArrayElements, 9);
    ASSERT_NE(w.lightGridData, nullptr);
    ASSERT_NE(w.lightGridArray, nullptr);
    for (int i = 0; i < 9; i++) {
        const int entry = w.lightGridArray[i];
        // Entries are 16 bits wide while Get reads 32, so the upper half, which belongs to the
        // next entry, is masked off.
        EXPECT_EQ(entry, static_cast<unsigned short>(m.Get(m.LumpOffset(MAP_LIGHTARRAY) + 2 * i) & 0xffff));
        // Styles and direction bytes are kept as written.
        EXPECT_EQ(memcmp(w.lightGridData + entry * 30 + 24,
                         m.bytes.data() + m.LumpOffset(MAP_LIGHTGRID) + entry * 30 + 24, 6),
                  0);
    }
}

TEST_F(WorldMapTest, LightGridArrayEntriesPastTheGridAreSolid) {
    TrMapImage m("kinds");
    const int entries = m.LumpLength(MAP_LIGHTGRID) / 30;
    // Nine grid points of two bytes each, the size the loader expects for this map. Zero bytes
    // name entry 0, so point 1 is the only one out of range.
    std::string array(18, '\0');
    array[2] = static_cast<char>(0xff);  // point 1 names entry 65535
    array[3] = static_cast<char>(0xff);
    m.ReplaceLump(MAP_LIGHTARRAY, array);
    ASSERT_EQ(LoadDrop(m.bytes), "");
    // LoadDrop has just forgotten the world, so it is made current again by hand.
    tr.worldMapLoaded = 1;
    tr.world = &s_worldData;
    ASSERT_NE(s_worldData.lightGridData, nullptr);
    EXPECT_EQ(s_worldData.lightGridArray[0], 0);
    // An entry number past the lump is redirected to one extra record stored behind the real ones.
    // A lookup can then use the array without checking it, and style 255 in that record says that
    // there is no light to add.
    ASSERT_EQ(s_worldData.lightGridArray[1], entries) << "the extra entry behind the lump's";
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(s_worldData.lightGridData[entries * 30 + 24 + k], 255) << "style " << k << " is none";
}

TEST_F(WorldMapTest, LightGridArrayOfTheWrongSizeTurnsGridLightingOff) {
    struct Case {
        const char *what;
        int arrayBytes;
        bool warns;
    };
    // The map needs 18 bytes. Sixteen cover eight of the nine points and 19 is no whole number of
    // entries, so both warn. An empty lump simply means a map without grid lighting and is
    // accepted quietly.
    for (const Case &c : {Case{"one point short", 16, true}, Case{"empty", 0, false}, Case{"odd", 19, true}}) {
        TrMapImage m("kinds");
        m.ReplaceLump(MAP_LIGHTARRAY, std::string(c.arrayBytes, '\0'));
        PrintCapture capture;
        // A mismatch is not an error: the map still loads, and the null grid data is what tells
        // that grid lighting is off.
        ASSERT_EQ(LoadDrop(m.bytes), "") << c.what;
        EXPECT_EQ(s_worldData.lightGridData, nullptr) << c.what;
        EXPECT_EQ(capture.Text().find("WARNING: light grid array mismatch\n") != std::string::npos, c.warns) << c.what;
    }
}

TEST_F(WorldMapTest, GridTooLargeFor32BitsIsNotUsed) {
    TrMapImage m("kinds");
    m.ReplaceLump(MAP_ENTITIES, "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"0.001 0.001 0.001\"\n}\n");
    PrintCapture capture;
    ASSERT_EQ(LoadDrop(m.bytes), "");
    // The spacing asked for is kept even though no grid can be used. At 0.001 units, x and y alone
    // have about 224000 points each, some 5 * 10^10 together, which is already more than 32 bits
    // can count.
    EXPECT_EQ(s_worldData.lightGridSize[0], 0.001f);
    EXPECT_EQ(s_worldData.lightGridData, nullptr);
    EXPECT_EQ(s_worldData.lightGridArray, nullptr);
    EXPECT_NE(capture.Text().find("WARNING: light grid array mismatch\n"), std::string::npos);
}

TEST_F(WorldMapTest, EntityTextNeedNotEndInsideItsLump) {
    TrMapImage m("kinds");
    // The text has no closing brace and no end mark, so the parser has to stop at the lump's
    // length.
    const std::string text = "{ \"gridsize\" \"32 32 64\" \"ambient\" \"3\" \"_color\" \"1 0.5 0.25\"";
    m.ReplaceLump(MAP_ENTITIES, text);
    m.bytes += "\"distanceCull\" \"5\"";  // behind the lump: not read
    ASSERT_EQ(LoadDrop(m.bytes), "");
    EXPECT_EQ(s_worldData.lightGridSize[0], 32);
    EXPECT_EQ(tr.sunAmbient[0], 3);
    // The ambient colour is the colour times the ambient value: 3 * 0.25 = 0.75. This was the last
    // key inside the lump, so its value was read whole.
    EXPECT_EQ(tr.sunAmbient[2], 0.75f);
    // Reading on past the lump would have found a cull distance of 5; the default shows that it
    // was not read.
    EXPECT_EQ(tr.distanceCull, 12000);
}

TEST_F(WorldMapTest, FogVolumeFromItsBrushWithItsVisibleSide) {
    Serve("kinds");
    Load("kinds");
    const world_t &w = s_worldData;
    // Entry 0 stands for no fog, so the file's fog 0 becomes entry 1 and the count is one more
    // than the file's. A globalFog of -1 means that the map has none.
    ASSERT_EQ(w.numfogs, 2);
    EXPECT_EQ(w.globalFog, -1);
    const fog_t &fog = w.fogs[1];
    // The tool's fog box round its first spot: -56 .. -24 on x and y, 0 .. 32
    // on z, visible side 5 (+z).
    EXPECT_EQ(fog.bounds[0][0], -56);
    EXPECT_EQ(fog.bounds[1][1], -24);
    EXPECT_EQ(fog.bounds[0][2], 0);
    EXPECT_EQ(fog.bounds[1][2], 32);
    EXPECT_EQ(fog.hasSurface, 1);
    // The surface is the visible side's plane turned round: the top of the box has the normal 0,
    // 0, 1 and the distance 32, and both are stored negated.
    EXPECT_EQ(fog.surface[2], -1);
    EXPECT_EQ(fog.surface[3], -32);
    // Its shader has no fog parameters: red, opaque at 250 units.
    EXPECT_EQ(fog.parms.color[0], 1);
    EXPECT_EQ(fog.parms.color[1], 0);
    EXPECT_EQ(fog.parms.depthForOpaque, 250);
    // The scale is one over eight times the opaque depth: 250 * 8 = 2000.
    EXPECT_FLOAT_EQ(fog.tcScale, 1.0f / 2000);
    const byte *packed = reinterpret_cast<const byte *>(&fog.colorInt);
    EXPECT_EQ(packed[0], 255);
    EXPECT_EQ(packed[1], 0);
    EXPECT_EQ(packed[3], 255);
    // The spare entry behind the fogs covers the world and draws nothing.
    const fog_t &spare = w.fogs[w.numfogs];
    EXPECT_EQ(spare.originalBrushNumber, -1);
    EXPECT_EQ(spare.bounds[1][0], 65536);
    EXPECT_EQ(spare.colorInt, 0u);
    EXPECT_EQ(spare.tcScale, 0);
    // Any fog number the sort key carries finds an entry, unused ones empty.
    EXPECT_EQ(w.fogs[31].tcScale, 0);
    EXPECT_EQ(w.fogs[31].colorInt, 0u);
    // The tool lays its spots out faces first: the first face stands in the box.
    for (int i = 0; i < w.numsurfaces; i++)
        EXPECT_EQ(w.surfaces[i].fogIndex, i == KIND_FACE ? 1 : 0) << "surface " << i;
}

TEST_F(WorldMapTest, FogWithoutVisibleSideHasNoSurface) {
    TrMapImage m("kinds");
    // A visible side of -1 is allowed and means none; -2 is already refused as damage in
    // brokenCases.
    m.Set(MAP_FOGS, 0, 68, -1);
    ASSERT_EQ(LoadDrop(m.bytes), "");
    EXPECT_EQ(s_worldData.fogs[1].hasSurface, 0);
}

TEST_F(WorldMapTest, GlobalFogCoversTheWorldAndIgnoresItsVisibleSide) {
    TrMapImage m("globalfog");
    // Gives the global fog a visible side on purpose. It has no brush and so no sides to take a
    // plane from, and the loader must not try.
    m.Set(MAP_FOGS, 0, 68, 3);
    TrServeMap("globalfog", m.bytes);
    Load("globalfog");
    const world_t &w = s_worldData;
    ASSERT_EQ(w.globalFog, 1);
    EXPECT_EQ(w.fogs[1].originalBrushNumber, -1);
    EXPECT_EQ(w.fogs[1].bounds[0][1], -65536);
    EXPECT_EQ(w.fogs[1].bounds[1][2], 65536);
    EXPECT_EQ(w.fogs[1].hasSurface, 0);
    EXPECT_EQ(w.surfaces[0].fogIndex, 1) << "the tool puts the face in the global fog";

    // A sub-map numbers the main world's global fog behind its own fogs.
    Serve("sub");
    world_t &sub = tr.bspModels[0];
    RE_LoadWorldMap_Actual("maps/sub.bsp", sub, 1);
    // The three are entry 0 for no fog, the sub-map's own fog and the main world's global fog
    // copied behind it. Global fog therefore has number 1 in the main world and 2 here, and
    // surfaces must use the number of their own map.
    ASSERT_EQ(sub.numfogs, 3);
    EXPECT_EQ(sub.globalFog, 2);
    EXPECT_EQ(sub.fogs[2].originalBrushNumber, -1);
    EXPECT_EQ(sub.fogs[2].bounds[1][0], 65536);
    EXPECT_EQ(sub.surfaces[0].fogIndex, 1) << "its first face stands in its own fog";
    EXPECT_EQ(sub.surfaces[1].fogIndex, 2) << "its face in no fog takes the global one";

    // A sub-map may not have one of its own.
    EXPECT_EQ(CatchDrop([] { RE_LoadWorldMap_Actual("maps/globalfog.bsp", tr.bspModels[1], 2); }),
              "LoadMap: global fog not allowed in bsp instances - maps/globalfog.bsp");
}

TEST_F(WorldMapTest, ThirtyFogsFitTheSortKeyButNotThirtyOne) {
    ASSERT_EQ(LoadDrop(TrMapBytes("fogs30")), "");
    // Thirty fogs and entry 0 make 31. The number numfogs itself must also fit in the sort key's
    // fog field, because the spare entry behind the fogs is drawn with it, and that is what limits
    // a map to 30.
    EXPECT_EQ(s_worldData.numfogs, 31);
    EXPECT_LT(s_worldData.numfogs, 1 << (QSORT_ENTITYNUM_SHIFT - QSORT_FOGNUM_SHIFT)) << "the goggles' fog number fits";
    EXPECT_EQ(LoadDrop(TrMapBytes("fogs31")),
              std::string(BROKEN_PREFIX) + "its 31 fogs are more than the 30 that draw surfaces can number");
}

// The collision model's image, as a test hands it out.
std::string cachedBytes;
// Holds the in-use flag as it stood when the loader asked for the image; -1 means that it has not
// asked yet.
int flagWhileRead = -1;
void *CachedImage(int *length) {
    // Samples the flag at the moment of the call. It has to be set before the image is handed out,
    // since the loader reads from this memory without a copy of its own.
    flagWhileRead = *ri.get_gbUsingCachedMapDataRightNow();
    *length = static_cast<int>(cachedBytes.size());
    return cachedBytes.data();
}
char *CachedName() {
    static char name[MAX_QPATH] = "maps/cached.bsp";
    return name;
}

TEST_F(WorldMapTest, CollisionModelsImageOfTheSameNameServesInPlace) {
    // The bytes live outside the test because the callbacks are plain functions and can capture
    // nothing.
    cachedBytes = TrMapBytes("kinds");
    ri.get_gpvCachedMapDiskImage = CachedImage;
    ri.get_gsCachedMapDiskImage = CachedName;
    flagWhileRead = -1;
    Load("cached");  // no file of that name: the image serves
    EXPECT_EQ(flagWhileRead, 1) << "the collision model keeps its image meanwhile";
    EXPECT_EQ(*ri.get_gbUsingCachedMapDataRightNow(), 0);
    EXPECT_EQ(s_worldData.numsurfaces, 5);
    EXPECT_EQ(cachedBytes, TrMapBytes("kinds")) << "the image is read, not changed";

    // Another name reads its own file; a broken image clears the flag too.
    tr.worldMapLoaded = 0;
    // The name differs from the cached one in case alone, so this also shows that names are
    // compared exactly. The loader then looks for a file, and there is none.
    EXPECT_EQ(CatchDrop([&] { Load("CACHED"); }), "RE_LoadWorldMap: maps/CACHED.bsp not found");
    tr.worldMapLoaded = 0;
    cachedBytes.resize(120);
    EXPECT_EQ(CatchDrop([&] { Load("cached"); }),
              "LoadMap: maps/cached.bsp is broken: its header needs 152 bytes and the file has 120");
    // A drop leaves the loader in the middle of its work, so the flag has to be cleared on that
    // path too; otherwise the image would stay marked as in use.
    EXPECT_EQ(*ri.get_gbUsingCachedMapDataRightNow(), 0);
}

}  // namespace
