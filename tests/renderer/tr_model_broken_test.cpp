// Damaged copies of a vertex-animated model: each breaks one header or surface
// field and must fail that model (handle 0, a warning naming the file), never fault.
// Fixture: five.md3 of tests/renderer/models.py, one field changed per case.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_models.h"

namespace {

// Header fields (offsets in the file) and surface fields (from the surface's start).
enum {
    // These values are byte offsets into the model file. The same number can mean two things:
    // OFS_SURFACES and S_OFS_XYZ are both 100, so an S_ value is only right once the surface's
    // start has been added, as SetSurface does.
    VERSION = 4,
    NUM_FRAMES = 76,
    NUM_TAGS = 80,
    NUM_SURFACES = 84,
    OFS_FRAMES = 92,
    OFS_TAGS = 96,
    OFS_SURFACES = 100,
    OFS_END = 104,
    S_NUM_FRAMES = 72,
    S_NUM_SHADERS = 76,
    S_NUM_VERTS = 80,
    S_NUM_TRIANGLES = 84,
    S_OFS_TRIANGLES = 88,
    S_OFS_SHADERS = 92,
    S_OFS_ST = 96,
    S_OFS_XYZ = 100,
    S_OFS_END = 104,
};

// Each Image starts from an undamaged copy of the model, so one case's change can't carry over
// into the next. The surface helpers reach the first surface only.
struct Image {
    std::string bytes = TrModelFile("five");
    int Size() const { return static_cast<int>(bytes.size()); }
    // Read from the current bytes at each call, so a case that changes OFS_SURFACES also moves
    // what the surface helpers address afterwards.
    int Surface() const { return TrGetInt(bytes, OFS_SURFACES); }
    void Set(int offset, int v) { TrPutInt(bytes, offset, v); }
    void SetSurface(int field, int v) { Set(Surface() + field, v); }
    // File offset of the first triangle's first index. Indexes are four bytes each, so adding 4
    // reaches the second corner; the body has 3 vertices, which makes 3 the lowest index out of
    // range.
    int Triangles() const { return Surface() + TrGetInt(bytes, Surface() + S_OFS_TRIANGLES); }
};

struct BrokenCase {
    const char *what;
    // A plain function pointer, so the lambdas in the table can't capture: whatever a case needs,
    // such as the file size, must come from the Image.
    void (*breakIt)(Image &);
    // Compared exactly, including the leading space, because the test joins it straight onto the
    // file name.
    const char *message;  // the warning's text after the file name
};

// Several values sit right at a limit or beyond 32-bit arithmetic. A frame takes 56 bytes, so
// offset -56 is exactly one frame before the file. A tag takes 112 bytes, and 112 * 2^30 wraps to
// 0 in 32 bits, so a count of 1 << 30 would seem to fit if the product weren't computed wider.
// Surface offsets count from the surface, so -Surface() - 8 lands 8 bytes before the file. A
// case's position in the table also becomes part of its file name.
const BrokenCase cases[] = {
    {"truncated header", [](Image &m) { m.bytes.resize(100); }, " is broken (shorter than its header)"},
    {"wrong version", [](Image &m) { m.Set(VERSION, 14); }, " has wrong version (14 should be 15)"},
    {"no frames", [](Image &m) { m.Set(NUM_FRAMES, 0); }, " has no frames"},
    {"negative frames", [](Image &m) { m.Set(NUM_FRAMES, -5); }, " has no frames"},
    {"frames past the end", [](Image &m) { m.Set(NUM_FRAMES, 1 << 28); }, " is broken (frames outside the file)"},
    {"negative frame offset", [](Image &m) { m.Set(OFS_FRAMES, -56); }, " is broken (frames outside the file)"},
    {"misaligned frames", [](Image &m) { m.Set(OFS_FRAMES, 110); }, " is broken (frames outside the file)"},
    {"tag count overflows", [](Image &m) { m.Set(NUM_TAGS, 1 << 30); }, " is broken (tags outside the file)"},
    {"tags past the end", [](Image &m) { m.Set(OFS_TAGS, m.Size()); }, " is broken (tags outside the file)"},
    {"negative tag count", [](Image &m) { m.Set(NUM_TAGS, -1); }, " is broken (negative tag or surface count)"},
    {"negative surface count", [](Image &m) { m.Set(NUM_SURFACES, -1); }, " is broken (negative tag or surface count)"},
    {"surfaces past the end", [](Image &m) { m.Set(NUM_SURFACES, 1000); }, " is broken (surface outside the file)"},
    {"surface offset past the end", [](Image &m) { m.Set(OFS_SURFACES, m.Size() + 4); },
     " is broken (surface outside the file)"},
    {"end past the file", [](Image &m) { m.Set(OFS_END, m.Size() + 1); }, " is broken (end offset outside the file)"},
    {"negative vertex count", [](Image &m) { m.SetSurface(S_NUM_VERTS, -1); }, " is broken (negative surface count)"},
    {"negative triangle count", [](Image &m) { m.SetSurface(S_NUM_TRIANGLES, -3); },
     " is broken (negative surface count)"},
    {"shaders past the end", [](Image &m) { m.SetSurface(S_NUM_SHADERS, 1 << 24); },
     " is broken (shaders outside the file)"},
    {"triangles past the end", [](Image &m) { m.SetSurface(S_OFS_TRIANGLES, m.Size()); },
     " is broken (triangles outside the file)"},
    {"triangle index at the vertex count", [](Image &m) { m.Set(m.Triangles() + 4, 3); },
     " is broken (triangle index beyond the surface's vertices)"},
    {"negative triangle index", [](Image &m) { m.Set(m.Triangles(), -1); },
     " is broken (triangle index beyond the surface's vertices)"},
    {"surface with fewer frames", [](Image &m) { m.SetSurface(S_NUM_FRAMES, 4); },
     " is broken (surface with fewer frames than the model)"},
    {"vertices past the end", [](Image &m) { m.SetSurface(S_OFS_XYZ, m.Size() - 8); },
     " is broken (vertices outside the file)"},
    {"negative texture coordinate offset", [](Image &m) { m.SetSurface(S_OFS_ST, -m.Surface() - 8); },
     " is broken (texture coordinates outside the file)"},
    {"surface of no length", [](Image &m) { m.SetSurface(S_OFS_END, 0); }, " is broken (surface end outside the file)"},
    {"surface end past the file", [](Image &m) { m.SetSurface(S_OFS_END, m.Size()); },
     " is broken (surface end outside the file)"},
    // Blocks sharing bytes: the loader's writes after the check would change checked fields.
    {"shaders over the next surface's header",
     [](Image &m) { m.SetSurface(S_OFS_SHADERS, TrGetInt(m.bytes, m.Surface() + S_OFS_END)); },
     " is broken (blocks that overlap)"},
    {"texture coordinates over the triangles",
     [](Image &m) { m.SetSurface(S_OFS_ST, TrGetInt(m.bytes, m.Surface() + S_OFS_TRIANGLES)); },
     " is broken (blocks that overlap)"},
    {"tags over the header", [](Image &m) { m.Set(OFS_TAGS, 0); }, " is broken (blocks that overlap)"},
};

class ModelBroken : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        Register();
        // Counting has to be on before a test registers a model, since the tests compare the reads
        // per file name.
        TrCountFileReads();
    }
    void TearDown() override {
        RendererTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
    }
};

TEST_F(ModelBroken, EachDamagedFieldFailsTheModelAndStaysOutOfTheCache) {
    for (size_t i = 0; i < std::size(cases); i++) {
        Image image;
        cases[i].breakIt(image);
        // A name of its own for each case, such as models/b0.md3, keeps the result remembered for
        // one case from answering the next.
        const std::string name = "models/b" + std::to_string(i) + ".md3";
        TrMemSetFile(name, image.bytes);
        PrintCapture capture;
        // Starts at -1 so that the 0 expected below can only come from RegisterModel returning it.
        qhandle_t h = -1;
        // An empty string means no drop error was raised: a damaged model must end in a warning
        // and a handle, not abort the caller.
        EXPECT_EQ(CatchDrop([&] { h = re->RegisterModel(name.c_str()); }), "") << cases[i].what;
        EXPECT_EQ(h, 0) << cases[i].what;
        EXPECT_NE(capture.Text().find("R_LoadMD3: " + name + cases[i].message + "\n"), std::string::npos)
            << cases[i].what << ": " << capture.Text();
        EXPECT_NE(capture.Text().find("RE_RegisterModel: cannot load " + name + "\n"), std::string::npos)
            << cases[i].what;
        EXPECT_EQ(re->RegisterModel(name.c_str()), 0) << cases[i].what;
        // Still one read after two registrations: the failure is remembered under the name, and
        // the second call doesn't open the file again.
        EXPECT_EQ(TrFileReads(name), 1) << cases[i].what;
        // No case loads a model successfully, so the total for this tag must be back at 0 each
        // time; memory left by one case would also fail those after it.
        EXPECT_EQ(Z_MemSize(TAG_MODEL_MD3), 0) << cases[i].what << ": a broken image entered the cache";
    }
}

// A broken higher LOD fails the whole model, as a broken LOD 0 does.
TEST_F(ModelBroken, BrokenHigherLodFailsTheModel) {
    Image broken;
    broken.Set(NUM_FRAMES, 0);
    TrMemSetFile("models/l.md3", TrModelFile("five"));
    TrMemSetFile("models/l_1.md3", broken.bytes);
    EXPECT_EQ(re->RegisterModel("models/l.md3"), 0);
    // The base file is valid yet never read, because the higher LOD is loaded first and its
    // failure ends the registration.
    EXPECT_EQ(TrFileReads("models/l.md3"), 0);
}

}  // namespace
