// The demo map drawn: the surfaces a view adds through clusters and the door's portal, (Device) the pixels of fixed
// views: wall texel times the tool's lightmap value, brighter near a light and a dynamic one, the patch curved, the
// test game's crosshair, and no picture or shader missing from the demo data with every shadow mode and world effect.
// Fixture: the map tool's demo map, its generated textures and shader script, served from memory; the tool's probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_maps.h"

namespace {

const std::string SOURCE = ZARVIK_SOURCE_DIR;

// A level view over the whole 640 x 480 window, 90 degrees across, turned by yaw degrees.
refdef_t LevelView(float x, float y, float z, float yawDegrees) {
    refdef_t fd{};
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = 90;
    fd.fov_y = static_cast<float>(2 * atan(480.0 / 640.0) * 180 / M_PI);
    VectorSet(fd.vieworg, x, y, z);
    const float yaw = static_cast<float>(yawDegrees * M_PI / 180);
    VectorSet(fd.viewaxis[0], cosf(yaw), sinf(yaw), 0);
    VectorSet(fd.viewaxis[1], -sinf(yaw), cosf(yaw), 0);
    VectorSet(fd.viewaxis[2], 0, 0, 1);
    return fd;
}

// True when every vertex of the surface lies in room B (x beyond the dividing wall).
bool InRoomB(const surfaceType_t *data) {
    switch (*data) {
    case SF_FACE: {
        const auto *face = reinterpret_cast<const srfSurfaceFace_t *>(data);
        for (int i = 0; i < face->numPoints; i++)
            if (face->points[i][0] <= 8)
                return false;
        return true;
    }
    case SF_GRID: {
        const auto *grid = reinterpret_cast<const srfGridMesh_t *>(data);
        return grid->meshBounds[0][0] > 8;
    }
    case SF_TRIANGLES:
        return reinterpret_cast<const srfTriangles_t *>(data)->bounds[0][0] > 8;
    default:
        return false;
    }
}

class WorldDemoTest : public RendererTest {
protected:
    void SetUp() override {
        TrServeDemoMap();
        RendererTest::SetUp();
        Register();
        re->LoadWorld("maps/tworooms.bsp");
        ASSERT_NE(tr.world, nullptr);
    }
    void TearDown() override {
        Cvar_Set("r_novis", "0");
        RendererTest::TearDown();
        TrMemResetFiles();
    }
    // Renders the view and counts its world surfaces: all of them, and those wholly in room B.
    void Render(const refdef_t &fd, int *all, int *roomB) {
        re->ClearScene();
        const int first = backEndData ? tr.refdef.numDrawSurfs : 0;
        re->RenderScene(&fd);
        *all = *roomB = 0;
        for (int i = first; i < tr.refdef.numDrawSurfs; i++) {
            const drawSurf_t &ds = tr.refdef.drawSurfs[i];
            if ((ds.sort >> QSORT_ENTITYNUM_SHIFT & 2047) != unsigned(REFENTITYNUM_WORLD))
                continue;
            ++*all;
            *roomB += InRoomB(ds.surface);
        }
    }
};

TEST_F(WorldDemoTest, RoomsSeeEachOtherOnlyThroughTheOpenDoor) {
    EXPECT_EQ(tr.world->numClusters, 3);  // the rooms and the courtyard
    // In room A, looking at the doorway.
    refdef_t fd = LevelView(-128, 0, 48, 0);
    int all = 0, roomB = 0;
    Render(fd, &all, &roomB);
    EXPECT_GT(roomB, 0) << "the door's portal open";
    const int open = all;
    fd.areamask[0] = 1 << 1;  // area 1, room B's, closed off: the door shut
    Render(fd, &all, &roomB);
    EXPECT_EQ(roomB, 0) << "no surface of room B with the door shut";
    EXPECT_GT(all, 0);
    EXPECT_LT(all, open);
    // r_novis marks every leaf when the marks are next rebuilt (here for the view's new cluster).
    Cvar_Set("r_novis", "1");
    fd = LevelView(128, 0, 48, 180);
    Render(fd, &all, &roomB);
    for (int i = tr.world->numDecisionNodes; i < tr.world->numnodes; i++)
        EXPECT_EQ(tr.world->nodes[i].visframe, tr.visCount) << "leaf " << i;
}

// The faces that the plane cull drops from a view of the loaded map are those its face records put behind
// the eye by more than 8 units (front-sided shaders; beyond, for back-sided ones), no more and no fewer.
TEST_F(WorldDemoTest, LoadedFacesAreCulledByTheirOwnPlanes) {
    auto drawn = [&](const refdef_t &fd) {
        re->ClearScene();
        const int first = backEndData ? tr.refdef.numDrawSurfs : 0;
        re->RenderScene(&fd);
        std::vector<const surfaceType_t *> surfaces;
        for (int i = first; i < tr.refdef.numDrawSurfs; i++)
            if ((tr.refdef.drawSurfs[i].sort >> QSORT_ENTITYNUM_SHIFT & 2047) == unsigned(REFENTITYNUM_WORLD))
                surfaces.push_back(tr.refdef.drawSurfs[i].surface);
        std::sort(surfaces.begin(), surfaces.end());
        return surfaces;
    };
    for (const refdef_t &fd : {LevelView(-128, 0, 48, 0), LevelView(128, 0, 48, 180), LevelView(-200, -60, 30, 45)}) {
        Cvar_Set("r_facePlaneCull", "0");
        const std::vector<const surfaceType_t *> all = drawn(fd);
        std::vector<const surfaceType_t *> expected;
        int behind = 0;
        for (const surfaceType_t *data : all) {
            const msurface_t *surf = nullptr;
            for (int i = 0; i < tr.world->numsurfaces; i++)
                if (tr.world->surfaces[i].data == data)
                    surf = &tr.world->surfaces[i];
            ASSERT_NE(surf, nullptr);
            bool culled = false;
            if (*data == SF_FACE && surf->shader->cullType != CT_TWO_SIDED) {
                const cplane_s &plane = reinterpret_cast<const srfSurfaceFace_t *>(data)->plane;
                const float d = DotProduct(fd.vieworg, plane.normal);
                culled = surf->shader->cullType == CT_FRONT_SIDED ? d < plane.dist - 8 : d > plane.dist + 8;
            }
            behind += culled;
            if (!culled)
                expected.push_back(data);
        }
        EXPECT_GT(behind, 0) << "some face of the view is seen from behind";
        Cvar_Set("r_facePlaneCull", "1");
        EXPECT_EQ(drawn(fd), expected) << "from " << fd.vieworg[0] << " " << fd.vieworg[1];
    }
}

// What the map tool says of the face under a point, and the texel its texture has there.
struct Probe {
    float light[3];  // the lightmap's RGB there, filtered as GL filters it
    int texel[3];
};

Probe ProbeWall(float x, float y, float z) {
    const std::string dir = MakeTempDir("wallprobe");
    WriteHostFile(dir + "/probe.py", "import json, math, subprocess, sys\n"
                                     "sys.path.insert(0, '" +
                                         SOURCE +
                                         "/tools/mapbuild')\n"
                                         "import textures\n"
                                         "out = subprocess.run([sys.executable, '" +
                                         SOURCE + "/tools/mapbuild/mapbuild.py', '--probe', '" + std::to_string(x) +
                                         "," + std::to_string(y) + "," + std::to_string(z) + "', '" + SOURCE +
                                         "/tools/mapbuild/tworooms.py', '" + dir +
                                         "/t.bsp'], capture_output=True, text=True).stdout\n"
                                         "face = json.loads(out.splitlines()[-1])['face']\n"
                                         "s, t = face['st']\n"
                                         "u = int((s - math.floor(s)) * 128)\n"
                                         "v = int((t - math.floor(t)) * 128)\n"
                                         "p = textures.bricks()[(v * 128 + u) * 4:(v * 128 + u) * 4 + 3]\n"
                                         "print(*face['light'], *p)\n");
    const std::string line = RunCommand("python3 " + dir + "/probe.py");
    RemoveTempDir(dir);
    Probe probe{};
    EXPECT_EQ(sscanf(line.c_str(), "%f %f %f %d %d %d", &probe.light[0], &probe.light[1], &probe.light[2],
                     &probe.texel[0], &probe.texel[1], &probe.texel[2]),
              6)
        << line;
    return probe;
}

class WorldDemoDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrServeDemoMap();
        // Texels as the files hold them: full size and uncompressed.
        Cvar_Set("r_picmip", "0");
        Cvar_Set("r_ext_compress_textures", "0");
        RendererDeviceTest::SetUp();
        re->LoadWorld("maps/tworooms.bsp");
        ASSERT_NE(tr.world, nullptr);
    }
    void TearDown() override {
        RendererDeviceTest::TearDown();
        Cvar_Set("r_picmip", "1");
        Cvar_Set("r_ext_compress_textures", "1");
        TrMemResetFiles();
    }
    void Draw(const refdef_t &fd) {
        re->BeginFrame(STEREO_CENTER);
        re->ClearScene();
        re->RenderScene(&fd);
        DrawQueued();
    }
    // The distance along the view axis of what the pixel shows, from the depth buffer.
    float Distance(int x, int y) {
        float depth = 1;
        ygl.ReadPixels(x, glConfig.vidHeight - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        const float *p = backEnd.viewParms.projectionMatrix;
        return -p[14] / (-(2 * depth - 1) - p[10]);
    }
};

TEST_F(WorldDemoDevice, WallPixelIsItsTexelTimesTheToolsLightmapAndBrighterNearTheLight) {
    // Two points of room A's north wall (y = 128) on the same brick texel: one 30 units from the light at
    // (-128, 112, 64), one 115 units from it. Each is looked at from 64 units away, at the window's centre.
    struct Case {
        float x;
        unsigned pixel;
        Probe probe;
    } cases[] = {{-112, 0, {}}, {-240, 0, {}}};
    for (Case &c : cases) {
        c.probe = ProbeWall(c.x, 128, 44);
        Draw(LevelView(c.x, 64, 44, 90));
        c.pixel = ReadPixel(320, 240);
        for (int k = 0; k < 3; k++) {
            const float expected = c.probe.texel[k] * c.probe.light[k] / 255;
            const int got = static_cast<int>(c.pixel >> (24 - 8 * k) & 0xFF);
            EXPECT_NEAR(got, expected, 4) << "x " << c.x << " channel " << k;
        }
    }
    EXPECT_EQ(cases[0].probe.texel[0], cases[1].probe.texel[0]) << "the same texel at both points";
    for (int k = 0; k < 3; k++)
        EXPECT_GT(cases[0].pixel >> (24 - 8 * k) & 0xFF, (cases[1].pixel >> (24 - 8 * k) & 0xFF) + 8) << k;
}

// A dynamic light 16 units off room A's north wall brightens the wall's pixel, by both projections; the frames
// after it is moved out of reach, and after it comes back, are the unlit and the lit frame again to the bit.
TEST_F(WorldDemoDevice, ADynamicLightBrightensTheWallAndLeavesNothingBehindWhenItMoves) {
    const vec3_t nearWall = {-176, 112, 44}, outOfReach = {-176, -100, 44};
    for (const char *style : {"0", "1"}) {
        Cvar_Set("r_dlightStyle", style);
        auto frame = [&](const float *light) {
            re->BeginFrame(STEREO_CENTER);
            re->ClearScene();
            if (light)
                re->AddLightToScene(light, 100, 1, 1, 1);
            const refdef_t fd = LevelView(-176, 64, 44, 90);
            re->RenderScene(&fd);
            DrawQueued();
            return ReadPixel(320, 240);
        };
        const unsigned dark = frame(nullptr);
        const unsigned lit = frame(nearWall);
        int brighter = 0;
        for (int k = 0; k < 3; k++)
            brighter += static_cast<int>(lit >> (24 - 8 * k) & 0xFF) - static_cast<int>(dark >> (24 - 8 * k) & 0xFF);
        EXPECT_GT(brighter, 24) << "r_dlightStyle " << style;
        EXPECT_EQ(frame(outOfReach), dark) << "r_dlightStyle " << style;
        EXPECT_EQ(frame(nearWall), lit) << "r_dlightStyle " << style;
        EXPECT_EQ(frame(nullptr), dark) << "r_dlightStyle " << style;
    }
    Cvar_Set("r_dlightStyle", "1");
}

TEST_F(WorldDemoDevice, ThePatchDrawsAsACurve) {
    // From (20, 0, 48) in room B looking along +x at the curved wall: its middle column bows to x = 180, its
    // edges stand at x = 200, and its top is 48 units above the eye. A flat face would have one top row; the
    // curve's top row falls from 240 - 48 x 320 / 160 = 144 in the middle to about 240 - 48 x 320 / 177.6 = 153.5
    // at 60 units aside (the Bezier point of y = 60 lies at x = 197.6).
    Draw(LevelView(20, 0, 48, 0));
    // Above the patch is the east wall (236 units off), up to row 240 - 80 x 320 / 236 = 131.5 where the ceiling
    // (80 units above the eye) begins.
    auto topRow = [&](int column) {
        for (int row = 136; row < 240; row++)
            if (Distance(column, row) < 215)  // nearer than the east wall behind (236)
                return row;
        return -1;
    };
    const int middle = topRow(320);
    const int left = topRow(320 - static_cast<int>(60 * 320 / 177.6f));
    const int right = topRow(320 + static_cast<int>(60 * 320 / 177.6f));
    EXPECT_NEAR(middle, 144, 2);
    EXPECT_NEAR(left, 153.5, 2.5);
    EXPECT_NEAR(right, 153.5, 2.5);
    EXPECT_GT(left - middle, 5) << "the top edge bends";
}

}  // namespace

namespace {

// RGB of a pixel of a 24-bit Targa screenshot (rows bottom first, BGR), counted from the top-left.
unsigned TgaPixel(const std::string &tga, int x, int y) {
    if (tga.size() < 18)
        return 0;
    const int width = static_cast<byte>(tga[12]) | static_cast<byte>(tga[13]) << 8;
    const int height = static_cast<byte>(tga[14]) | static_cast<byte>(tga[15]) << 8;
    const size_t at = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
    if (at + 3 > tga.size())
        return 0;
    return static_cast<unsigned>(static_cast<byte>(tga[at + 2])) << 16 | static_cast<byte>(tga[at + 1]) << 8 |
           static_cast<byte>(tga[at]);
}

// The built engine plays the demo map with the test game; the client game's view is fixed through the console
// ("cg_viewpos") and the screen is captured ("screenshot_tga"): the wall's centre pixel is its texel times the
// map tool's lightmap value there, as in the renderer's own pictures above. The shots are taken 200 frames (at least
// 1.6 seconds at 125 frames a second) after the level has loaded, once the screen dissolve (750 ms) that follows the
// load is over.
TEST(WorldDemoEngineDevice, ConsoleViewsOfTheRunningDemoShowTheLitWall) {
    const std::string home = MakeTempDir("demoshots");
    const std::string output =
        RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy ./zarvik +set fs_homepath '" + home +
                   "' +set r_mode 3 +set r_picmip 0 +set r_ext_compress_textures 0 +map tworooms +wait 200"
                   " +set cg_viewpos '-112 64 44 90' +wait 10 +screenshot_tga near"
                   " +set cg_viewpos '-240 64 44 90' +wait 10 +screenshot_tga far +quit 2>&1");
    const float xs[2] = {-112, -240};
    const char *names[2] = {"near", "far"};
    for (int i = 0; i < 2; i++) {
        const std::string tga = ReadHostFile(home + "/base/screenshots/" + names[i] + ".tga");
        ASSERT_GT(tga.size(), 18u) << output;
        const Probe probe = ProbeWall(xs[i], 128, 44);
        const unsigned pixel = TgaPixel(tga, 320, 240);
        for (int k = 0; k < 3; k++) {
            const float expected = probe.texel[k] * probe.light[k] / 255;
            EXPECT_NEAR(static_cast<int>(pixel >> (16 - 8 * k) & 0xFF), expected, 4) << names[i] << " channel " << k;
        }
    }
    RemoveTempDir(home);
}

// The lines of the engine's output that say a picture, a shader or a model was missing, or that something failed.
std::string ProblemLines(const std::string &output) {
    std::string problems;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(at, end - at);
        // The sanitizers' own reports ("==pid==ERROR: LeakSanitizer" for the GL driver's leaks) are not the data's.
        for (const char *sign : {"WARNING", "ERROR", "Couldn't find", "Could not", "could not"})
            if (line.find(sign) != std::string::npos && line.compare(0, 2, "==")) {
                problems += line + "\n";
                break;
            }
        at = end + 1;
    }
    return problems;
}

// The demo data holds every picture and shader that the engine and the test game look up on the demo level: at
// start, with each shadow mode, every world effect that makes particles and the light-grid markers, and the menus.
TEST(WorldDemoEngineDevice, TheDemoLevelWithEveryEffectAndShadowMissesNoPictureOrShader) {
    const std::string home = MakeTempDir("demodata");
    // Five clouds at a time, the most there can be; the test game's own rain goes first.
    std::string commands = "+set helpUsKex 1 +set r_debuglight 1 +set cg_shadows 2 +map tworooms +wait 30 +r_we clear";
    for (const char *effect : {"lightrain", "rain", "acidrain", "heavyrain", "snow"})
        commands += std::string(" +r_we ") + effect;
    commands += " +wait 5 +set cg_shadows 3 +r_we clear";
    for (const char *effect : {"'spacedust 10'", "sand", "fog", "heavyrainfog", "light_fog"})
        commands += std::string(" +r_we ") + effect;
    const std::string output =
        RunCommand("cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy ./zarvik +set fs_homepath '" + home + "' " +
                   commands + " +wait 5 +togglemenu +wait 5 +quit 2>&1");
    ASSERT_NE(output.find("testgame: client game started on maps/tworooms.bsp"), std::string::npos) << output;
    EXPECT_EQ(ProblemLines(output), "");
    RemoveTempDir(home);
}

// The test game's crosshair: the picture at its own size over the middle of the screen, white on its arms (two
// pixels wide, 4 to 11 pixels from the centre lines), its open middle and the rest of the screen as without it. The
// shots wait for the screen dissolve to end, as above.
TEST(WorldDemoEngineDevice, TheTestGameDrawsItsCrosshairOverTheMiddleOfTheScreen) {
    const std::string home = MakeTempDir("crosshair");
    // A "+set" of the command line is applied at start; the variable's own name sets it in its turn. The
    // waits outlast the dissolve that follows the level load (750 ms; a frame takes at least 8 ms).
    const std::string output = RunCommand(
        "cd '" ZARVIK_BINARY_DIR "' && SDL_AUDIODRIVER=dummy ./zarvik +set fs_homepath '" + home +
        "' +set r_mode 3 +set r_dynamiclight 0 +map tworooms +wait 200 +set cg_viewpos '-112 64 44 90' +wait 10"
        " +screenshot_tga with +wait 10 +cg_drawCrosshair 0 +wait 10 +screenshot_tga without +quit 2>&1");
    const std::string with = ReadHostFile(home + "/base/screenshots/with.tga");
    const std::string without = ReadHostFile(home + "/base/screenshots/without.tga");
    ASSERT_EQ(with.size(), 18u + 640 * 480 * 3) << output;
    ASSERT_EQ(without.size(), with.size()) << output;
    // The picture covers 304..335 across and 224..255 down; its centre lines are its rows and columns 15 and 16,
    // its arms rows (or columns) 3 to 11 and 20 to 28. Pixels well inside the arms:
    for (const int t : {6, 9, 22, 25}) {
        for (const int line : {15, 16}) {
            for (const auto &[x, y] : {std::pair{304 + line, 224 + t}, std::pair{304 + t, 224 + line}}) {
                const unsigned p = TgaPixel(with, x, y);
                EXPECT_GE(std::min({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}), 240u) << x << ", " << y;
                EXPECT_NE(p, TgaPixel(without, x, y)) << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(TgaPixel(with, 320, 240), TgaPixel(without, 320, 240)) << "the open middle";
    EXPECT_EQ(TgaPixel(with, 100, 100), TgaPixel(without, 100, 100));
    EXPECT_EQ(TgaPixel(with, 320, 300), TgaPixel(without, 320, 300));
    RemoveTempDir(home);
}

}  // namespace
