// The world loader tests' maps, built once per run by tests/renderer/maps.py
// with the map tool into a scratch directory, served to the renderer from
// memory, and a little-endian field editor to damage them.
#pragma once

#include <cstdint>
#include <string>

// The bytes of the tool's "<name>.bsp".
std::string TrMapBytes(const std::string &name);
// What the tool wrote into it: faces, patches, soups, flares, lightmap pages.
struct TrMapCounts {
    int faces, patches, soups, flares, lightmaps;
};
TrMapCounts TrMapCountsOf(const std::string &name);
// Serves bytes as "maps/<as>.bsp" through the renderer tests' memory files.
void TrServeMap(const std::string &as, const std::string &bytes);
// Serves the demo map with its shader script and the textures the build
// generated, in place of every other memory file.
void TrServeDemoMap();

// A map image whose 32-bit fields a test changes; fields are little-endian
// whatever the host's order, and a misplaced field fails the test, not the run.
struct TrMapImage {
    std::string bytes;
    explicit TrMapImage(const std::string &map) : bytes(TrMapBytes(map)) {}

    int Get(int offset) const;
    void Put(int offset, int value);
    int LumpOffset(int lump) const { return Get(8 + 8 * lump); }
    int LumpLength(int lump) const { return Get(12 + 8 * lump); }
    void SetLumpOffset(int lump, int value) { Put(8 + 8 * lump, value); }
    void SetLumpLength(int lump, int value) { Put(12 + 8 * lump, value); }
    // Records of a lump, by the file format's record sizes.
    int Count(int lump) const;
    // A 32-bit field (byte offset `field`) of record `index` of a lump.
    int Field(int lump, int index, int field) const;
    void Set(int lump, int index, int field, int value);
    // Puts new contents of a lump at the end of the file and points the lump there.
    void ReplaceLump(int lump, const std::string &contents);
};

// The file's lump numbers.
enum {
    MAP_ENTITIES,
    MAP_SHADERS,
    MAP_PLANES,
    MAP_NODES,
    MAP_LEAFS,
    MAP_LEAFSURFACES,
    MAP_LEAFBRUSHES,
    MAP_MODELS,
    MAP_BRUSHES,
    MAP_BRUSHSIDES,
    MAP_DRAWVERTS,
    MAP_DRAWINDEXES,
    MAP_FOGS,
    MAP_SURFACES,
    MAP_LIGHTMAPS,
    MAP_LIGHTGRID,
    MAP_VISIBILITY,
    MAP_LIGHTARRAY
};
