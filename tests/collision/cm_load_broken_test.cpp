// Damaged copies of the two-room map: each breaks one record or lump and
// must give a drop error that says what is wrong, never a fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "collision/cm_local.h"
#include "tests/collision/support/cm_fixture.h"

namespace {

// Damages a map image in memory, writes it out as the map "broken" and loads it through the
// collision code, which must either refuse it with a drop or hold a map that can be queried. The
// table of cases breaks one thing at a time and checks the message and the state left behind; the
// last test damages random words instead. Image finds its fields through the map's own lump table,
// so a case that changes the table also moves what later calls on that image see.
enum {
    ENTITIES,
    SHADERS,
    PLANES,
    NODES,
    LEAFS,
    LEAFSURFACES,
    LEAFBRUSHES,
    MODELS,
    BRUSHES,
    BRUSHSIDES,
    DRAWVERTS,
    SURFACES = 13,
    VISIBILITY = 16
};
// Bytes per record, indexed by lump number. Lumps with a 1 here are counted in bytes. The 18
// entries match the lump table of the header: 8 + 18 * 8 = 152 bytes.
const int recordSize[] = {1, 72, 16, 36, 48, 4, 4, 40, 12, 12, 80, 1, 1, 148, 1, 1, 1, 1};

struct Image {
    std::vector<byte> bytes;
    explicit Image(const char *map = "tworooms") : bytes(CmReadMap(map)) {}

    // Map fields are little-endian whatever the host's byte order; at()
    // turns a field the test misplaces into a failure, not a fault.
    int Get(int offset) const {
        // Unsigned, so that shifting a byte into the top bit is well defined; the loop starts at
        // the highest byte.
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--)
            v = v << 8 | bytes.at(offset + i);
        return static_cast<int>(v);
    }
    void Put(int offset, int v) {
        for (int i = 0; i < 4; i++)
            bytes.at(offset + i) = static_cast<byte>(static_cast<uint32_t>(v) >> (8 * i));
    }
    // The lump table starts at byte 8 with an offset and a length for each lump: PLANES (2) has
    // its offset at 24 and its length at 28.
    int LumpOffset(int lump) const { return Get(8 + 8 * lump); }
    int LumpLength(int lump) const { return Get(12 + 8 * lump); }
    int Count(int lump) const { return LumpLength(lump) / recordSize[lump]; }
    // A 32-bit field of record `index` of a lump.
    void Set(int lump, int index, int field, int v) { Put(LumpOffset(lump) + index * recordSize[lump] + field, v); }
};

// The message is compared as a prefix, so a case may stop before numbers that depend on the map.
// The damage is a plain function pointer: its lambda cannot capture anything and works on the
// image alone.
struct BrokenCase {
    const char *what;
    void (*breakIt)(Image &);
    const char *message;  // the whole message, or the part after "is broken: "
};

// Most values sit just past a limit. A negative node child names leaf -1 - child, so -1 -
// Count(LEAFS) is the first leaf that does not exist. The node cycle follows the root's first
// child, which must be a node, and points that node back to the root, a loop of two. A plane lump
// 4 bytes shorter is no longer a multiple of 16. Rows of 2 bytes for 3 clusters need 6 bytes where
// the lump has 3.
const BrokenCase cases[] = {
    {"truncated header", [](Image &m) { m.bytes.resize(100); }, "its header needs 152 bytes and the file has 100"},
    {"lump past the end", [](Image &m) { m.Put(12 + 8 * PLANES, static_cast<int>(m.bytes.size())); }, "lump 2 "},
    {"negative lump offset", [](Image &m) { m.Put(8 + 8 * NODES, -36); }, "lump 3 (offset -36"},
    {"negative lump length", [](Image &m) { m.Put(12 + 8 * LEAFS, -48); }, "lump 4 (offset"},
    {"funny lump size", [](Image &m) { m.Put(12 + 8 * PLANES, m.LumpLength(PLANES) - 4); },
     "MOD_LoadBmodel: funny lump size"},
    {"no shaders", [](Image &m) { m.Put(12 + 8 * SHADERS, 0); }, "Map with no shaders"},
    {"node plane", [](Image &m) { m.Set(NODES, 0, 0, 9999); }, "node 0 has plane 9999"},
    {"node child past the nodes", [](Image &m) { m.Set(NODES, 0, 4, m.Count(NODES)); }, "node 0 has child"},
    {"node child past the leafs", [](Image &m) { m.Set(NODES, 0, 8, -1 - m.Count(LEAFS)); }, "node 0 has child"},
    {"node that is its own child", [](Image &m) { m.Set(NODES, 0, 4, 0); }, "its node tree loops"},
    {"node cycle", [](Image &m) { m.Set(NODES, m.Get(m.LumpOffset(NODES) + 4), 4, 0); }, "its node tree loops"},
    {"brush side plane", [](Image &m) { m.Set(BRUSHSIDES, 3, 0, -2); }, "brush side 3 has plane -2"},
    {"brush side shader", [](Image &m) { m.Set(BRUSHSIDES, 3, 4, 99); }, "CMod_LoadBrushSides: bad shaderNum: 99"},
    {"brush first side", [](Image &m) { m.Set(BRUSHES, 1, 0, m.Count(BRUSHSIDES) - 2); }, "brush 1 has sides"},
    {"brush with three sides", [](Image &m) { m.Set(BRUSHES, 1, 4, 3); }, "brush 1 has sides"},
    {"brush side count", [](Image &m) { m.Set(BRUSHES, 1, 4, -6); }, "brush 1 has sides"},
    {"brush shader", [](Image &m) { m.Set(BRUSHES, 1, 8, -1); }, "CMod_LoadBrushes: bad shaderNum: -1"},
    {"leaf brush index", [](Image &m) { m.Set(LEAFBRUSHES, 0, 0, 9999); }, "leaf brush 0 names brush 9999"},
    {"leaf brush range", [](Image &m) { m.Set(LEAFS, 0, 40, 1 << 30); }, "leaf 0 lists leaf brushes"},
    {"leaf brush count", [](Image &m) { m.Set(LEAFS, 0, 44, -1); }, "leaf 0 lists leaf brushes"},
    {"leaf surface range", [](Image &m) { m.Set(LEAFS, 2, 36, m.Count(LEAFSURFACES) + 1); },
     "leaf 2 lists leaf surfaces"},
    {"leaf surface index", [](Image &m) { m.Set(LEAFSURFACES, 0, 0, 9999); }, "leaf surface 0 names surface 9999"},
    {"cluster", [](Image &m) { m.Set(LEAFS, 0, 0, -5); }, "leaf 0 has cluster -5"},
    {"cluster past the leafs", [](Image &m) { m.Set(LEAFS, 0, 0, 1 << 30); }, "leaf 0 has cluster 1073741824"},
    {"area", [](Image &m) { m.Set(LEAFS, 0, 4, 256); }, "leaf 0 has area 256 (at most 256 areas)"},
    {"model brushes", [](Image &m) { m.Set(MODELS, 1, 32, m.Count(BRUSHES)); }, "model 1 has brushes"},
    {"model surfaces", [](Image &m) { m.Set(MODELS, 1, 28, m.Count(SURFACES)); }, "model 1 has surfaces"},
    {"surface vertices", [](Image &m) { m.Set(SURFACES, 0, 12, m.Count(DRAWVERTS) - 4); }, "surface 0 has vertices"},
    {"surface shader", [](Image &m) { m.Set(SURFACES, 0, 0, 77); }, "surface 0 has shader 77"},
    {"patch of negative size", [](Image &m) { m.Set(SURFACES, 0, 140, -3); },
     "CM_GeneratePatchFacets: bad parameters: (-3, 3, "},
    {"patch control point", [](Image &m) { m.Put(m.LumpOffset(DRAWVERTS) + 80 * 4 + 4, 0x7fc00000); },
     "surface 0 has a control point that is not a finite number"},
    {"visibility too few clusters", [](Image &m) { m.Put(m.LumpOffset(VISIBILITY), 1); },
     "its visibility of 1 clusters"},
    {"visibility rows too short", [](Image &m) { m.Put(m.LumpOffset(VISIBILITY) + 4, 0); },
     "its visibility of 3 clusters in rows of 0 bytes"},
    {"visibility of the most clusters in empty rows",
     [](Image &m) {
         // Clusters times row size is 0 here, which fits in any lump: a check of the product alone
         // would let this through.
         m.Put(m.LumpOffset(VISIBILITY), 0x7fffffff);
         m.Put(m.LumpOffset(VISIBILITY) + 4, 0);
     },
     "its visibility of 2147483647 clusters in rows of 0 bytes"},
    {"visibility past its lump", [](Image &m) { m.Put(m.LumpOffset(VISIBILITY) + 4, 2); },
     "its visibility of 3 clusters in rows of 2 bytes (3 bytes)"},
    {"visibility without header", [](Image &m) { m.Put(12 + 8 * VISIBILITY, 4); },
     "its visibility lump of 4 bytes has no header"},
};

class BrokenMap : public CollisionTest {};

TEST_F(BrokenMap, EveryDamageIsADropErrorNamingTheFault) {
    for (const BrokenCase &c : cases) {
        // A fresh copy for each case, so that damages do not add up.
        Image image;
        c.breakIt(image);
        CmWriteMap("broken", image.bytes);
        std::string message = CatchDrop([] { CmLoadWorld("broken"); });
        // Some loaders raise their own text without this prefix, so it is removed only where it is
        // present.
        std::string prefix = "CM_LoadMap: maps/broken.bsp is broken: ";
        if (message.rfind(prefix, 0) == 0)
            message = message.substr(prefix.size());
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;

        // Nothing of the broken map answers queries.
        vec3_t p = {-128, 0, 24};
        EXPECT_FALSE(CM_SameMap("broken")) << c.what;
        EXPECT_EQ(CM_PointContents(p, 0), 0) << c.what;
        // A refused load must also let go of the file image and its in-use flag, or the next load
        // could start from the broken bytes.
        EXPECT_EQ(get_gpvCachedMapDiskImage(), nullptr) << c.what;
        EXPECT_EQ(*get_gbUsingCachedMapDataRightNow(), 0) << c.what;
    }
    CmRemoveMap("broken");
}

TEST_F(BrokenMap, SubMapModelsThatShareBrushesAreRefused) {
    CmLoadWorld("tworooms");
    Image image("shapes");
    // Model 1 now claims the brushes from 0 to the last. That range lies inside the lump, so what
    // is wrong is only its overlap with the other models.
    image.Set(MODELS, 1, 32, 0);
    image.Set(MODELS, 1, 36, image.Count(BRUSHES));
    CmWriteMap("broken", image.bytes);
    EXPECT_EQ(CatchDrop([] { CM_LoadSubBSP("maps/broken.bsp", 0); }),
              "CM_LoadMap: maps/broken.bsp is broken: its models share brushes or surfaces");
    // The refused map must not stay behind as a sub map.
    EXPECT_EQ(CM_FindSubBSP(2), -1);
    CmRemoveMap("broken");
}

// The control for the other tests: reading and rewriting the map without damage must load, so a
// refusal there comes from the damage and not from the copying.
TEST_F(BrokenMap, TheUndamagedCopyLoads) {
    Image image;
    CmWriteMap("broken", image.bytes);
    EXPECT_EQ(CatchDrop([] { CmLoadWorld("broken"); }), "");
    CmRemoveMap("broken");
}

}  // namespace

namespace {

// Random damage anywhere behind the header: every copy either loads and
// answers queries or is refused, and AddressSanitizer sees no fault.
TEST_F(BrokenMap, RandomDamageNeverFaults) {
    const Image original;
    // A fixed seed repeats the same damage in every run, so a failing round can be found again.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after few steps, so they are dropped. The result
        // has 24 bits and is never negative as an int; negative values come from the table below.
        return seed >> 8;
    };
    const int values[] = {0, 1, -1, 2, 3, 7, 255, 65535, 0x7fffffff, static_cast<int>(0x80000000), 0x7fc00000};
    int loaded = 0, refused = 0;
    for (int round = 0; round < 500; round++) {
        Image image = original;
        // The header stays whole, so the lumps keep their places and the damage reaches the
        // records. With 1000 bytes there are 212 words, the last at 152 + 4 * 211 = 996, and Put
        // stays inside the image.
        int words = static_cast<int>(image.bytes.size() - 152) / 4;
        // One to four words are damaged; next() is called once for the count, not at every step.
        for (int k = 1 + next() % 4; k > 0; k--) {
            int at = 152 + 4 * static_cast<int>(next() % words);
            int v = next() % 2 ? values[next() % std::size(values)] : static_cast<int>(next());
            image.Put(at, v);
        }
        CmWriteMap("broken", image.bytes);
        CM_ClearMap();  // else the same name would be taken as the map already held
        if (!CatchDrop([] { CmLoadWorld("broken"); }).empty()) {
            refused++;
            continue;
        }
        loaded++;
        vec3_t a = {-128, 0, 64}, b = {128, 40, 64}, box[2] = {{-15, -15, -24}, {15, 15, 32}};
        trace_t tr;
        // A query on a damaged map may itself raise a drop. That is accepted and the answers are
        // not checked: the round only has to run without a fault.
        CatchDrop([&] {
            CM_BoxTrace(&tr, a, b, box[0], box[1], 0, CONTENTS_SOLID);
            CM_BoxTrace(&tr, a, b, nullptr, nullptr, 0, -1);
            // Start and end are the same point, so this tests a position and not a sweep.
            CM_BoxTrace(&tr, a, a, box[0], box[1], 0, -1);
            CM_BoxTrace(&tr, a, b, box[0], box[1], 1, -1);
            CM_PointContents(a, 0);
            byte mask[MAX_MAP_AREA_BYTES];
            CM_SnapPVS(b, mask);
            CM_ClusterPVS(CM_LeafCluster(CM_PointLeafnum(a)));
        });
    }
    CmRemoveMap("broken");
    // Both outcomes must occur: if every copy were refused the queries would never run, and if
    // none were the damage would have missed the checks.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
