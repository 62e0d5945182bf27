// Skeletal drawing on a real window: the demo figure at fixed clock times covers the pixels its posed triangles
// predict, a gore mark darkens it where it was shot until the mark expires, the running demo's picture changes with
// r_nokrael2 only where the figure stands, with "cg_shadows" 2 the figure's shadow darkens the floor, and shadow modes,
// surface switches and marks in any order keep the frames coming and leave nothing behind. Fixture: the
// build's figure (tools/k2build) with its reference poses from tools/k2build/k2ref.py, the demo's mark picture and
// shader, and the demo engine and map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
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
        TrMemSetFile("shaders/gore.shader", ReadBytes(ZARVIK_BINARY_DIR "/base/shaders/gore.shader"));
        TrMemSetFile("gfx/damage/burnmark1.tga", ReadBytes(ZARVIK_BINARY_DIR "/base/gfx/damage/burnmark1.tga"));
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
    // The list drawn alone at `at` before a view at the origin down +x (90 x 73.74 degrees) at that clock time,
    // on black, in one shader when `shader` is set.
    void DrawFigure(CKrael2Info_v &list, const float at[3], int clock, qhandle_t shader) {
        K2API_SetTime(0, 1);
        K2API_SetTime(clock, 0);
        tr.frameCount++;  // a frame of its own: the skeletal records are handed out afresh
        ygl.ClearColor(0, 0, 0, 1);
        ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        refEntity_t ent{};
        ent.reType = RT_MODEL;
        ent.hModel = list[0].modelHandle;
        ent.krael2 = &list;
        ent.customShader = shader;
        ent.renderfx = renderfx;
        ent.shadowPlane = at[2] - 1;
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
    }
    int renderfx = 0;  // of the drawn entity
    // The whole back buffer, RGB of each pixel, rows from the top.
    std::vector<std::array<byte, 3>> Frame() {
        std::vector<byte> rgba(640 * 480 * 4);
        ygl.ReadBuffer(GL_BACK);
        ygl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        ygl.ReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<std::array<byte, 3>> frame(640 * 480);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                memcpy(frame[y * 640 + x].data(), &rgba[((479 - y) * 640 + x) * 4], 3);
        return frame;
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
        DrawFigure(list, at, clock, white);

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

// A shot into the middle of the figure's back, seen from behind: the back of its torso is the plane x = 146.5 (its
// model y of 3.5 after the base matrix's quarter turn), its middle 45.5 above the feet, at (146.5, 0, 15.5) in the
// view's space, which lands on pixel (320, 240 - 320 x 15.5 / 146.5) = (320, 206.1). The mark is 12 units square,
// 26.2 pixels on the screen; its picture is opaque and near black within two thirds of 28 of its 32 half-width
// pixels of the middle (3.5 units, 7.6 pixels) and clear from 28 on.
TEST_F(K2DrawDevice, AGoreMarkDarkensTheFigureWhereItWasShotUntilItExpires) {
    std::vector<char> space(K2_MINIHEAP_SIZE);
    static CMiniHeap heap;
    heap = {space.data(), space.data(), K2_MINIHEAP_SIZE};
    ri.GetK2VertSpaceServer = [] { return &heap; };
    K2_ResetGore();
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/players/figure/model.krm", 0, 0, 0, 0, 0), 0);
    ASSERT_TRUE(re->K2API_SetBoneAnim(&list[0], "model_root", 20, 40, BONEFLAG_ANIM_LOOP, 1.0f, 0, -1, 0));
    const qhandle_t white = re->RegisterShader("k2test/white");
    const float at[3] = {150, 0, -30};
    DrawFigure(list, at, 600, white);
    const auto unmarkedLater = Frame();
    DrawFigure(list, at, 0, white);
    const auto unmarked = Frame();

    SSkinGoreData_s shot{};
    VectorCopy(at, shot.modelPosition);
    shot.modelScale[0] = shot.modelScale[1] = shot.modelScale[2] = 1;
    shot.shotDirection[0] = 1;
    shot.hitPoint[0] = 146.5f;
    shot.hitPoint[2] = 15.5f;
    shot.markWidth = shot.markHeight = 6;
    shot.depthMin = -2;
    shot.depthMax = 2;
    shot.deriveAxis = 1;
    shot.frontFaces = shot.backFaces = 1;
    shot.growTime = -1;
    shot.lifetime = 500;
    re->K2API_AddSkinGore(list, shot);
    ri.GetK2VertSpaceServer = nullptr;
    ASSERT_NE(list[0].goreSetTag, 0) << "the shot marks the figure";

    DrawFigure(list, at, 0, white);
    const auto marked = Frame();
    int dark = 0, changedOutside = 0;
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            const float dx = x + 0.5f - 320, dy = y + 0.5f - 206.1f;
            const auto &pixel = marked[y * 640 + x];
            if (dx * dx + dy * dy < 6 * 6) {
                EXPECT_EQ(unmarked[y * 640 + x][0], 255) << "the figure's white at " << x << ", " << y;
                EXPECT_LT(pixel[0], 90) << "the mark's dark middle at " << x << ", " << y;
                dark += pixel[0] < 90;
            } else if (std::fabs(dx) > 15 || std::fabs(dy) > 15) {
                changedOutside += pixel != unmarked[y * 640 + x];
            }
        }
    }
    EXPECT_GT(dark, 80);
    EXPECT_EQ(changedOutside, 0) << "pixels changed away from the mark";

    DrawFigure(list, at, 600, white);
    const auto later = Frame();
    int differing = 0;
    for (size_t i = 0; i < later.size(); i++)
        differing += later[i] != unmarkedLater[i];
    EXPECT_EQ(differing, 0) << "the expired mark is gone";
    EXPECT_EQ(K2_GoreRecordCount(), 0u) << "and its record with it";
    re->K2API_CleanKrael2Models(list);
    K2_ResetGore();
}

// Shadow modes, surfaces switched off and on, marks and skeletal drawing switched off and on, in a seeded random
// order, each followed by a frame through the whole back end: every frame ends with the batch empty, and once all is
// undone (every surface on, no mark, "cg_shadows" 1) the picture is the one drawn before.
TEST_F(K2DrawDevice, ShadowModesSurfaceSwitchesAndMarksInAnyOrderLeaveNothingBehind) {
    std::vector<char> space(K2_MINIHEAP_SIZE);
    static CMiniHeap heap;
    heap = {space.data(), space.data(), K2_MINIHEAP_SIZE};
    ri.GetK2VertSpaceServer = [] { return &heap; };
    K2_ResetGore();
    CKrael2Info_v list;
    ASSERT_EQ(re->K2API_InitKrael2Model(list, "models/players/figure/model.krm", 0, 0, 0, 0, 0), 0);
    ASSERT_TRUE(re->K2API_SetBoneAnim(&list[0], "model_root", 20, 40, BONEFLAG_ANIM_LOOP, 1.0f, 0, -1, 0));
    const qhandle_t white = re->RegisterShader("k2test/white");
    const float at[3] = {150, 0, -30};
    renderfx = RF_SHADOW_PLANE;
    Cvar_Set("cg_shadows", "1");
    DrawFigure(list, at, 300, white);
    const auto before = Frame();
    const int surfaces = static_cast<const mdxmHeader_t *>(list[0].meshModel->meshData)->numSurfaces;
    std::vector<std::string> names;  // the drawn surfaces (tags are off by default)
    for (int i = 0; i < surfaces; i++)
        if (re->K2API_GetSurfaceRenderStatus(&list[0], re->K2API_GetSurfaceName(&list[0], i)) == 0)
            names.push_back(re->K2API_GetSurfaceName(&list[0], i));
    ASSERT_GT(names.size(), 5u);
    unsigned seed = 49;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int step = 0; step < 120; step++) {
        SCOPED_TRACE(step);
        switch (next() % 4) {
        case 0:
            Cvar_Set("cg_shadows", std::to_string(next() % 4).c_str());
            break;
        case 1:
            re->K2API_SetSurfaceOnOff(&list[0], names[next() % names.size()].c_str(), next() % 2 ? 0x2 : 0);
            break;
        case 2: {
            SSkinGoreData_s shot{};
            VectorCopy(at, shot.modelPosition);
            shot.modelScale[0] = shot.modelScale[1] = shot.modelScale[2] = 1;
            shot.time = 300;
            shot.shotDirection[0] = 1;
            shot.hitPoint[0] = 146.5f;
            shot.hitPoint[1] = static_cast<float>(next() % 25) - 12;
            shot.hitPoint[2] = static_cast<float>(next() % 60) - 28;
            shot.markWidth = shot.markHeight = 2 + static_cast<float>(next() % 8);
            shot.depthMin = -4;
            shot.depthMax = 4;
            shot.deriveAxis = 1;
            shot.frontFaces = shot.backFaces = 1;
            shot.growTime = -1;
            re->K2API_AddSkinGore(list, shot);
            break;
        }
        default:
            Cvar_Set("r_nokrael2", next() % 4 ? "0" : "1");
            break;
        }
        DrawFigure(list, at, 300, white);
        EXPECT_EQ(tess.numVertexes, 0);
        EXPECT_EQ(tess.numIndexes, 0);
    }
    ri.GetK2VertSpaceServer = nullptr;
    for (const std::string &name : names)
        re->K2API_SetSurfaceOnOff(&list[0], name.c_str(), 0);
    re->K2API_ClearSkinGore(list);
    Cvar_Set("cg_shadows", "1");
    Cvar_Set("r_nokrael2", "0");
    DrawFigure(list, at, 300, white);
    const auto after = Frame();
    int differing = 0;
    for (size_t i = 0; i < after.size(); i++)
        differing += after[i] != before[i];
    EXPECT_EQ(differing, 0);
    renderfx = 0;
    re->K2API_CleanKrael2Models(list);
    K2_ResetGore();
}

// The running demo from a fixed place: the picture with the figure and the one without differ, and only where the
// figure stands. The figure stands at (-32, 40, 0), 64 units tall, with its arm raised; the eye at (-160, 40, 40)
// looks 30 degrees left of it, so the marker at (-48, 0, 24) is out of view; the pulsing light on the walls is off
// and the rain seen through the doorway stands still. The shots are taken 200 frames (at least 1.6 seconds at 125
// frames a second) after the level has loaded, once the screen dissolve (750 ms) that follows the load is over.
TEST(K2DrawEngineDevice, SwitchingSkeletalDrawingOffChangesOnlyTheFigure) {
    const std::string home = MakeTempDir("k2draw");
    // "+r_nokrael2 1" rather than "+set": the start-up applies every "+set" before the commands run.
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ./zarvik +set "
        "fs_homepath '" +
        home +
        "' +set r_mode 3 +set con_notifytime 0 +set r_dynamiclight 0 +devmap tworooms +wait 200 +r_we freeze "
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

// The running demo seen from above the figure's west side, from (-150, 40, 110) 30 degrees left of it and 40 down:
// shots with "cg_shadows" 0 and 2, each with the figure and without it (r_nokrael2 1). The darkening pass draws black
// at half alpha where the figure's volume marked the stencil, so the floor at its feet, the same in the two shots of
// each setting where the figure does not stand, reads half as bright with 2 and as it is with 0. The window holds the
// figure's feet and the floor around them (the spinning marker and its own shadow lie to its right); the pulsing
// light is off and the rain stands still; the shots wait for the screen dissolve to end, as above.
TEST(K2DrawEngineDevice, WithStencilShadowsTheFiguresShadowDarkensTheFloorAtItsFeet) {
    const std::string home = MakeTempDir("k2shadow");
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ./zarvik +set fs_homepath '" +
        home +
        "' +set r_mode 3 +set con_notifytime 0 +set r_dynamiclight 0 +set cg_shadows 0 +devmap tworooms +wait 200 "
        "+r_we freeze +set cg_viewpos '-150 40 110 30 40' +wait 10 +screenshot_tga off +r_nokrael2 1 +wait 10 "
        "+screenshot_tga offnone +cg_shadows 2 +wait 10 +screenshot_tga onnone +r_nokrael2 0 +wait 10 +screenshot_tga "
        "on "
        "+quit 2>&1");
    std::string shots[4];
    const char *names[4] = {"off", "offnone", "on", "onnone"};
    for (int i = 0; i < 4; i++) {
        shots[i] = ReadBytes(home + "/base/screenshots/" + names[i] + ".tga");
        ASSERT_EQ(shots[i].size(), 18u + 640 * 480 * 3) << names[i] << output;
    }
    RemoveTempDir(home);
    auto pixel = [](const std::string &tga, int x, int y) {
        const size_t at = 18 + (static_cast<size_t>(479 - y) * 640 + x) * 3;  // rows from the bottom, blue first
        return std::array<int, 3>{static_cast<unsigned char>(tga[at + 2]), static_cast<unsigned char>(tga[at + 1]),
                                  static_cast<unsigned char>(tga[at])};
    };
    auto same = [](const std::array<int, 3> &a, const std::array<int, 3> &b) {
        return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3;
    };
    auto halved = [](const std::array<int, 3> &a, const std::array<int, 3> &full) {
        return std::abs(2 * a[0] - full[0]) <= 6 && std::abs(2 * a[1] - full[1]) <= 6 &&
               std::abs(2 * a[2] - full[2]) <= 6;
    };
    int shadowed = 0, darkenedWithout = 0;
    for (int y = 200; y < 340; y++) {
        for (int x = 380; x < 540; x++) {
            const auto off = pixel(shots[0], x, y), offNone = pixel(shots[1], x, y);
            const auto on = pixel(shots[2], x, y), onNone = pixel(shots[3], x, y);
            if (std::min({onNone[0], onNone[1], onNone[2]}) < 40)
                continue;  // grout: too dark to tell halves apart
            shadowed += same(off, offNone) && halved(on, onNone);
            darkenedWithout += halved(off, offNone);
        }
    }
    EXPECT_GT(shadowed, 400) << "floor pixels in the figure's shadow";
    EXPECT_LT(darkenedWithout, 20) << "without stencil shadows the floor keeps its brightness";
}

// The running demo seen from (-130, 40, 36) straight at the figure: skeletal drawing off and on, every shadow mode,
// then the test game's "tg_surface" switches the right upper arm off, followed by a seeded mix of shadow modes and
// surface switches. The engine keeps making frames to its quit (a hang would meet the time limit, generous because a
// loaded machine is slow and a hang endless), and the picture without the arm differs from the one with it.
TEST(K2DrawEngineDevice, SurfaceSwitchesAfterEveryShadowModeKeepTheFramesComing) {
    const std::string home = MakeTempDir("k2switch");
    std::string script =
        "set cg_viewpos \"-130 40 36 0 0\"\nwait 10\nscreenshot_tga arm\nr_nokrael2 1\nwait 10\nr_nokrael2 0\n"
        "wait 10\ncg_shadows 2\nwait 10\ncg_shadows 3\nwait 10\ncg_shadows 0\nwait 10\ncg_shadows 1\nwait 10\n"
        "tg_surface r_arm off\nwait 10\nscreenshot_tga noarm\n";
    unsigned seed = 53;
    const char *surfaces[] = {"r_arm", "r_forearm", "torso", "head", "l_arm", "hips"};
    for (int i = 0; i < 40; i++) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) & 0x7fff;
        script += r % 2 ? "cg_shadows " + std::to_string(r / 2 % 4)
                        : std::string("tg_surface ") + surfaces[r / 2 % 6] + (r / 12 % 2 ? " off" : " on");
        script += "\nwait 2\n";
    }
    script += "tg_surface nothing off\nwait 10\nquit\n";
    RunCommand("mkdir -p '" + home + "/base' && cat > '" + home + "/base/switch.cfg' <<'EOF'\n" + script + "EOF");
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen timeout 900 ./zarvik +set "
        "fs_homepath '" +
        home +
        "' +set r_mode 3 +set con_notifytime 0 +set r_dynamiclight 0 +devmap tworooms +wait 200 +r_we freeze "
        "+exec switch.cfg 2>&1; echo \"exit $?\"");
    const std::string arm = ReadBytes(home + "/base/screenshots/arm.tga");
    const std::string noArm = ReadBytes(home + "/base/screenshots/noarm.tga");
    RemoveTempDir(home);
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "exit 0\n") << output;
    EXPECT_NE(output.find("tg_surface: the figure has no surface \"nothing\""), std::string::npos) << output;
    ASSERT_EQ(arm.size(), 18u + 640 * 480 * 3) << output;
    ASSERT_EQ(noArm.size(), arm.size()) << output;
    int differing = 0;
    for (size_t i = 18; i < arm.size(); i += 3)
        differing += memcmp(&arm[i], &noArm[i], 3) != 0;
    EXPECT_GT(differing, 100) << "the arm is gone";
}

}  // namespace
