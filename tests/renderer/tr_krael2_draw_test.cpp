// Skeletal drawing on a real window: the demo figure at fixed clock times covers the pixels its posed triangles
// predict, and the running demo's picture changes with r_nokrael2 only where the figure stands. Fixture: the build's
// figure (tools/k2build) with its reference poses from tools/k2build/k2ref.py, and the demo engine and map.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/test_support.h"

namespace {

const std::string FIGURE = ZARVIK_BINARY_DIR "/base/models/players/figure/model";

std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int Int(const std::string &b, size_t at) {
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
                            static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8 |
                            static_cast<unsigned>(static_cast<unsigned char>(b[at + 2])) << 16 |
                            static_cast<unsigned>(static_cast<unsigned char>(b[at + 3])) << 24);
}

struct Point2 {
    float x, y;
};

// The figure's drawn triangles at LOD 0, posed by the reference at a whole frame, seen from a view at the origin
// down +x with 90 x 73.74 degrees: (x, y, z) lands at (320 - 320 y / x, 240 - 320 z / x).
std::vector<std::array<Point2, 3>> PredictedFigure(int frame, const float at[3]) {
    const std::string out =
        RunCommand("python3 '" ZARVIK_SOURCE_DIR "/tools/k2build/k2ref.py' '" ZARVIK_SOURCE_DIR
                   "/tools/k2build/figure.py' --frame " +
                   std::to_string(frame) +
                   " | python3 -c \"import json,sys; v=json.load(sys.stdin)['vertices']\n"
                   "for n in v:\n  print(n, len(v[n]), ' '.join('%.6f %.6f %.6f' % tuple(p) for p in v[n]))\"");
    std::istringstream in(out);
    std::vector<std::pair<std::string, std::vector<std::array<float, 3>>>> posed;
    std::string name;
    int count;
    while (in >> name >> count) {
        std::vector<std::array<float, 3>> verts(count);
        for (auto &p : verts)
            in >> p[0] >> p[1] >> p[2];
        posed.emplace_back(name, verts);
    }
    // The triangles come from the written mesh file: header, hierarchy, then LOD 0's surfaces.
    const std::string krm = ReadBytes(FIGURE + ".krm");
    const int numSurfaces = Int(krm, 152), lods = Int(krm, 148);
    std::vector<std::array<Point2, 3>> triangles;
    for (int s = 0; s < numSurfaces; s++) {
        const int entry = 164 + Int(krm, 164 + 4 * s);
        const std::string surfaceName = krm.substr(entry, krm.find('\0', entry) - entry);
        if (Int(krm, entry + 64) != 0)
            continue;  // tags are not drawn
        const int surface = lods + 4 + Int(krm, lods + 4 + 4 * s);
        const int numTriangles = Int(krm, surface + 20);
        const int ofsTriangles = surface + Int(krm, surface + 24);
        const std::vector<std::array<float, 3>> *verts = nullptr;
        for (const auto &p : posed)
            if (p.first == surfaceName)
                verts = &p.second;
        EXPECT_NE(verts, nullptr) << surfaceName;
        if (!verts)
            continue;
        for (int t = 0; t < numTriangles; t++) {
            std::array<Point2, 3> tri;
            for (int k = 0; k < 3; k++) {
                const auto &p = (*verts)[Int(krm, ofsTriangles + 4 * (3 * t + k))];
                const float x = p[0] + at[0], y = p[1] + at[1], z = p[2] + at[2];
                tri[k] = {320 - 320 * y / x, 240 - 320 * z / x};
            }
            triangles.push_back(tri);
        }
    }
    return triangles;
}

// Signed distance in pixels from the point to the triangle's edges: positive inside.
float InsideBy(const std::array<Point2, 3> &t, Point2 p) {
    const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    if (std::fabs(area) < 1e-6f)
        return -1e9f;
    float nearest = 1e9f;
    for (int k = 0; k < 3; k++) {
        const Point2 a = t[k], b = t[(k + 1) % 3];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float d = (ex * (p.y - a.y) - ey * (p.x - a.x)) / std::sqrt(ex * ex + ey * ey);
        nearest = std::fmin(nearest, area > 0 ? d : -d);
    }
    return nearest;
}

class K2DrawDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        TrMemSetFile("shaders/base.shader", "k2test/white\n{\ncull none\n{\nmap $whiteimage\n}\n}\n");
        TrMemSetFile("models/players/figure/model.krm", ReadBytes(FIGURE + ".krm"));
        TrMemSetFile("models/players/figure/model.kra", ReadBytes(FIGURE + ".kra"));
        RendererDeviceTest::SetUp();
        ::re = *re;  // the client's copy, through which the registry is reached
        K2_ResetRegistry();
        Cvar_Set("r_krael2animsmooth", "0");  // each picture shows its own time, not a blend with the last
    }
    void TearDown() override {
        Cvar_Set("r_krael2animsmooth", "0.25");
        K2_ResetRegistry();
        backEnd.currentEntity = nullptr;
        RendererDeviceTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
    }
};

TEST_F(K2DrawDevice, TheWavingFigureCoversThePixelsItsPosedTrianglesPredict) {
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/players/figure/model.krm", 0, 0, 0, 0, 0), 0);
    // The wave, frames 20 to 39, from clock time 0: a frame each 50 ms.
    ASSERT_TRUE(re->K2API_SetBoneAnim(&list[0], "model_root", 20, 40, BONEFLAG_ANIM_LOOP, 1.0f, 0, -1, 0));
    const qhandle_t white = re->RegisterShader("k2test/white");
    const float at[3] = {150, 0, -30};
    for (int clock : {0, 650}) {
        SCOPED_TRACE(clock);
        K2API_SetTime(0, 1);
        K2API_SetTime(clock, 0);
        ygl.ClearColor(0, 0, 0, 1);
        ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = list[0].modelHandle;
        ent.krael2 = &list;
        ent.customShader = white;
        ent.radius = 64;
        VectorCopy(at, ent.origin);
        ent.axis[0][0] = ent.axis[1][1] = ent.axis[2][2] = 1;
        ent.modelScale[0] = ent.modelScale[1] = ent.modelScale[2] = 1;
        re->ClearScene();
        re->AddRefEntityToScene(&ent);
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        fd.fov_y = 73.74f;
        fd.viewaxis[0][0] = fd.viewaxis[1][1] = fd.viewaxis[2][2] = 1;
        fd.rdflags = RDF_NOWORLDMODEL;
        re->RenderScene(&fd);
        DrawQueued();

        const auto triangles = PredictedFigure(20 + clock / 50, at);
        ASSERT_FALSE(triangles.empty());
        int covered = 0, checked = 0, wrong = 0;
        for (int y = 1; y < 480; y += 3) {
            for (int x = 1; x < 640; x += 3) {
                const Point2 centre = {x + 0.5f, y + 0.5f};
                float inside = -1e9f;
                for (const auto &t : triangles)
                    inside = std::fmax(inside, InsideBy(t, centre));
                if (std::fabs(inside) < 1.5f)
                    continue;  // too near an edge to call
                checked++;
                const bool lit = (ReadPixel(x, y) >> 24) > 128;
                if (lit != (inside > 0) && wrong++ < 10)
                    ADD_FAILURE() << "pixel " << x << ", " << y << (lit ? " lit" : " dark");
                covered += inside > 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(covered, 100);
        EXPECT_GT(checked, 30000);
    }
}

// The running demo from a fixed place: the picture with the figure and the one without differ, and only where the
// figure stands. The figure stands at (-32, 40, 0), 64 units tall, with its arm raised; the eye at (-160, 40, 40)
// looks 30 degrees left of it, so the marker at (-48, 0, 24) is out of view; the pulsing light on the walls is off
// and the rain seen through the doorway stands still.
TEST(K2DrawEngineDevice, SwitchingSkeletalDrawingOffChangesOnlyTheFigure) {
    const std::string home = MakeTempDir("k2draw");
    // "+r_nokrael2 1" rather than "+set": the start-up applies every "+set" before the commands run.
    const std::string output =
        RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ./zarvik +set "
                   "fs_homepath '" +
                   home +
                   "' +set r_mode 3 +set con_notifytime 0 +set r_dynamiclight 0 +devmap tworooms +wait 60 +r_we freeze "
                   "+set "
                   "cg_viewpos '-160 40 40 30' +wait 10 +screenshot_tga with +r_nokrael2 1 "
                   "+wait 10 +screenshot_tga without +quit 2>&1");
    const std::string with = ReadBytes(home + "/base/screenshots/with.tga");
    const std::string without = ReadBytes(home + "/base/screenshots/without.tga");
    RemoveTempDir(home);
    ASSERT_EQ(with.size(), 18u + 640 * 480 * 3) << output;
    ASSERT_EQ(with.size(), without.size()) << output;
    // The figure's box seen from the eye (forward (cos 30, sin 30)): its corners up to 12 units deep and 30 wide
    // land between x 408 and 609; its feet and raised hand, 100 to 125 units ahead, between y 112 and 368.
    int differing = 0, outside = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            const size_t at = 18 + (static_cast<size_t>(479 - y) * 640 + x) * 3;  // rows from the bottom
            if (!memcmp(&with[at], &without[at], 3))
                continue;
            differing++;
            const bool inFigure = x >= 390 && x < 630 && y >= 100 && y < 380;
            if (!inFigure && outside++ < 10)
                ADD_FAILURE() << "pixel " << x << ", " << y << " changed outside the figure";
        }
    }
    EXPECT_GT(differing, 2000) << "the figure is drawn";
    EXPECT_EQ(outside, 0);
}

}  // namespace
