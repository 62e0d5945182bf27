// Builds the world loader tests' maps once per run with tests/renderer/maps.py
// and serves them through the memory files of the renderer tests.
#include "tests/renderer/support/tr_maps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/renderer/support/tr_files.h"
#include "tests/support/test_support.h"

namespace {

// Runs the Python map tool the first time a map or its counts are asked for, and reads everything
// after that from the scratch directory named here. A test takes a map's bytes, may change header
// entries or record fields through TrMapImage, and hands the result to TrServeMap. An empty `root`
// means that nothing is built yet.
std::string root;

void RemoveRoot() { RemoveTempDir(root); }

std::string MapsDir() {
    // `root` is set before the tool runs, so a failed run is reported once and not started again
    // by the next lookup.
    if (root.empty()) {
        root = MakeTempDir("trmaps");
        atexit(RemoveRoot);
        const std::string out =
            RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tests/renderer/maps.py' '" + root + "' 2>&1");
        // The command's text includes its error stream, so a mere warning from the tool fails the
        // test as well.
        EXPECT_EQ(out, "") << "the map tool failed";
    }
    return root + "/maps/";
}

// File record sizes; 1 for the lumps of bytes.
const int recordSize[18] = {1, 72, 16, 36, 48, 4, 4, 40, 12, 12, 80, 4, 72, 148, 1, 1, 1, 2};

}  // namespace

std::string TrMapBytes(const std::string &name) {
    const std::string bytes = ReadHostFile(MapsDir() + name + ".bsp");
    EXPECT_FALSE(bytes.empty()) << "no map " << name;
    return bytes;
}

TrMapCounts TrMapCountsOf(const std::string &name) {
    // Counts that sscanf cannot read stay at -1, which no real count can equal.
    TrMapCounts c{-1, -1, -1, -1, -1};
    const std::string text = ReadHostFile(MapsDir() + name + ".counts");
    EXPECT_EQ(sscanf(text.c_str(), "%d %d %d %d %d", &c.faces, &c.patches, &c.soups, &c.flares, &c.lightmaps), 5)
        << name;
    return c;
}

void TrServeMap(const std::string &as, const std::string &bytes) { TrMemSetFile("maps/" + as + ".bsp", bytes); }

int TrMapImage::Get(int offset) const {
    uint32_t v = 0;
    // Goes from the highest byte down: 01 02 00 00 gives 0x201, or 513. The unsigned cast stops a
    // byte such as 0xFF from spreading its sign over the bytes above it.
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return static_cast<int>(v);
}

void TrMapImage::Put(int offset, int value) {
    for (int i = 0; i < 4; i++)
        bytes.at(offset + i) = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// A partial record at the end is dropped: 150 bytes of 72-byte records count as 2.
int TrMapImage::Count(int lump) const { return LumpLength(lump) / recordSize[lump]; }

int TrMapImage::Field(int lump, int index, int field) const {
    // Field 4 of plane 2 lies 2 * 16 + 4 = 36 bytes into its lump. The index is not held to Count,
    // so a larger one reaches whatever follows the lump.
    return Get(LumpOffset(lump) + index * recordSize[lump] + field);
}

void TrMapImage::Set(int lump, int index, int field, int value) {
    Put(LumpOffset(lump) + index * recordSize[lump] + field, value);
}

void TrMapImage::ReplaceLump(int lump, const std::string &contents) {
    // Pads the file to a multiple of 4, 101 bytes to 104 for example, so that the new lump starts
    // aligned. Its offset is the size before the contents are appended.
    bytes.resize((bytes.size() + 3) & ~size_t{3});
    SetLumpOffset(lump, static_cast<int>(bytes.size()));
    SetLumpLength(lump, static_cast<int>(contents.size()));
    bytes += contents;
}

void TrServeDemoMap() {
    const std::string textures = std::string(ZARVIK_BINARY_DIR) + "/base/textures/tworooms/";
    TrMemResetFiles();
    TrMemSetFile("shaders/tworooms.shader", ReadHostFile(ZARVIK_SOURCE_DIR "/demo/base/shaders/tworooms.shader"));
    for (const char *name : {"bricks.tga", "tiles.png", "sky.jpg"})
        TrMemSetFile(std::string("textures/tworooms/") + name, ReadHostFile(textures + name));
    TrServeMap("tworooms", TrMapBytes("tworooms"));
}
