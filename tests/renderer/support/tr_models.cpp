// Writes the renderer tests' models once per run with the model tool and
// serves their bytes; counts the files the renderer reads.
#include "tests/renderer/support/tr_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/renderer/support/tr_files.h"
#include "tests/support/test_support.h"

// Runs the model scripts on the first request for a model and keeps each file's bytes once read,
// while the Get and Put functions reach into copies that a test damages. Apart from that, a reader
// placed in `ri` logs each name here before passing the call on to the memory files.
// TrCountFileReads both empties the log and installs that reader, so a later refill of the import
// table would end the counting.
std::map<std::string, int> trFileReads;
std::vector<std::string> trFileReadOrder;

namespace {

std::string root;

void RemoveRoot() { RemoveTempDir(root); }

int CountingReadFile(const char *name, void **buffer) {
    trFileReads[name]++;
    trFileReadOrder.push_back(name);
    return TrMemReadFile(name, buffer);
}

}  // namespace

const std::string &TrModelFile(const std::string &name) {
    // References into a std::map survive later insertions, so a model's bytes stay valid for the
    // caller while others are loaded.
    static std::map<std::string, std::string> files;
    if (root.empty()) {
        root = MakeTempDir("models");
        atexit(RemoveRoot);
        std::string out = RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tests/renderer/models.py' '" + root + "' 2>&1");
        out += RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tools/modelbuild/modelbuild.py' '" ZARVIK_SOURCE_DIR
                          "/tools/modelbuild/marker.py' '" +
                          root + "/marker.md3' 2>&1");
        EXPECT_EQ(out, "") << "the model tool failed";
    }
    auto it = files.find(name);
    if (it == files.end())
        it = files.emplace(name, ReadHostFile(root + "/" + name + ".md3")).first;
    // An empty result is cached too, so each later request for that name fails here again without
    // another read.
    EXPECT_FALSE(it->second.empty()) << name;
    return it->second;
}

int TrGetInt(const std::string &bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return static_cast<int>(v);
}

void TrPutInt(std::string &bytes, size_t offset, int value) {
    // The value is made unsigned before the shift, so -2 is written as FE FF FF FF.
    for (int i = 0; i < 4; i++)
        bytes.at(offset + i) = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

float TrGetFloat(const std::string &bytes, size_t offset) {
    const int bits = TrGetInt(bytes, offset);
    float f;
    // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, not
    // 1065353216.
    memcpy(&f, &bits, 4);
    return f;
}

short TrGetShort(const std::string &bytes, size_t offset) {
    // The low byte comes first, and the cast to short restores the sign: FE FF gives 0xFFFE, which
    // is -2.
    return static_cast<short>(static_cast<unsigned char>(bytes.at(offset)) |
                              static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

void TrCountFileReads() {
    trFileReads.clear();
    trFileReadOrder.clear();
    ri.FS_ReadFile = CountingReadFile;
}

int TrFileReads(const std::string &name) {
    // Uses find because operator[] would add a zero entry for each name merely asked about.
    auto it = trFileReads.find(name);
    return it == trFileReads.end() ? 0 : it->second;
}
