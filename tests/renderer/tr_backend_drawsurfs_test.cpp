// Covers the drawing of a view's sorted draw surfaces: batching by key, every surface drawn once in order whatever the
// list's length, entity depth ranges, distorting entities drawn last with their clamped screen copy, the glow programs
// and the glow pass's blur on the recording GL; and, on a real headless window, list order, the weapon depth range and
// the three "r_DynamicGlow" settings in pixels.
// Fixture: hand-built draw-surface commands of scene polygons (their handler in the surface table watched for the
// order it draws them in), flat 4 x 4 TGA pictures and short shader scripts, in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

std::string Flat(unsigned rgba) {
    const std::vector<unsigned> pixels(16, rgba);
    return TrTga(4, 4, pixels.data());
}

// The surfaces the polygon handler drew, in order; the surface table's own
// polygon handler does the drawing.
std::vector<const srfPoly_t *> drawnPolys;
void (*polyHandler)(void *);

void RecordingSurfacePolychain(void *surface) {
    drawnPolys.push_back(static_cast<const srfPoly_t *>(surface));
    polyHandler(surface);
}

const char *const kShaders = "test/red\n{\ncull none\nnopicmip\n{\nmap gfx/red\n}\n}\n"
                             "test/blue\n{\ncull none\nnopicmip\n{\nmap gfx/blue\n}\n}\n"
                             "test/green\n{\ncull none\nnopicmip\n{\nmap gfx/green\n}\n}\n"
                             "test/merged\n{\ncull none\nentityMergable\n{\nmap gfx/red\n}\n}\n"
                             "test/glowred\n{\ncull none\nnopicmip\n{\nmap gfx/red\nglow\n}\n}\n"
                             "test/late\n{\ncull none\nnopicmip\nsort banner\n{\nmap gfx/red\n}\n}\n"
                             "test/early\n{\ncull none\nnopicmip\nsort opaque\n{\nmap gfx/blue\n}\n}\n"
                             "test/additive\n{\ncull none\nnopicmip\nsort additive\n{\nmap gfx/green\n}\n}\n";

// One view over window pixels: x right and y up from the bottom-left corner, depth = (z / 10 + 1) / 2, so a
// polygon at z = -5 lies at depth 0.25 and one at z = 5 at 0.75. The eye sits at the origin looking along +x.
class DrawSurfsView {
public:
    DrawSurfsView() {
        cmd.commandId = RC_DRAW_SURFS;
        trRefdef_t &rd = cmd.refdef;
        rd.width = 640;
        rd.height = 480;
        rd.fov_x = rd.fov_y = 90;
        rd.entities = entities;
        rd.num_entities = 8;
        viewParms_t &vp = cmd.viewParms;
        vp.viewportWidth = 640;
        vp.viewportHeight = 480;
        vp.fovX = vp.fovY = 90;
        for (int i = 0; i < 3; i++)
            vp.ori.axis[i][i] = vp.world.axis[i][i] = 1;
        for (int i = 0; i < 4; i++)
            vp.world.modelMatrix[i * 5] = 1;
        float *p = vp.projectionMatrix;
        p[0] = 2.0f / 640;
        p[5] = 2.0f / 480;
        p[10] = 0.1f;
        p[12] = p[13] = -1;
        p[15] = 1;
        for (int i = 0; i < 8; i++)
            entities[i].e.reType = RT_SPRITE;  // placed in the world's orientation
    }

    // A rectangle of window pixels at depth z.
    void Add(shader_t *shader, int entityNum, float x0, float y0, float x1, float y1, float z, int dlightBits = 0) {
        srfPoly_t &poly = polys[numPolys];
        polyVert_t *v = &verts[numPolys * 4];
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 4; i++) {
            v[i] = polyVert_t{{corners[i][0], corners[i][1], z},
                              {i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f},
                              {255, 255, 255, 255}};
        }
        poly.surfaceType = SF_POLY;
        poly.numVerts = 4;
        poly.verts = v;
        numPolys++;
        const unsigned key = static_cast<unsigned>(shader->sortedIndex) << QSORT_SHADERNUM_SHIFT |
                             static_cast<unsigned>(entityNum) << QSORT_ENTITYNUM_SHIFT |
                             static_cast<unsigned>(dlightBits);
        surfs.push_back(drawSurf_t{key, &poly.surfaceType});
    }

    void Draw() {
        cmd.drawSurfs = surfs.data();
        cmd.numDrawSurfs = static_cast<int>(surfs.size());
        RB_DrawSurfs(&cmd);
    }

    drawSurfsCommand_t cmd{};
    trRefEntity_t entities[8]{};
    srfPoly_t polys[16]{};
    polyVert_t verts[64]{};
    int numPolys = 0;
    std::vector<drawSurf_t> surfs;
};

void SetUpShaderFiles() {
    TrMemResetFiles();
    TrMemSetFile("gfx/red.tga", Flat(0xFF0000FFu));
    TrMemSetFile("gfx/blue.tga", Flat(0x0000FFFFu));
    TrMemSetFile("gfx/green.tga", Flat(0x00FF00FFu));
    TrMemSetFile("shaders/test.shader", kShaders);
}

class DrawSurfsTest : public RendererTest {
protected:
    void SetUp() override {
        SetUpShaderFiles();
        RendererTest::SetUp();
        Register();
        polyHandler = rb_surfaceTable[SF_POLY];
        rb_surfaceTable[SF_POLY] = RecordingSurfacePolychain;
        drawnPolys.clear();
        backEnd.pc = backEndCounters_t{};
        for (const char *name : {"test/red", "test/blue", "test/green", "test/merged", "test/glowred", "test/additive"})
            ASSERT_GT(re->RegisterShader(name), 0) << name;
    }
    void TearDown() override {
        rb_surfaceTable[SF_POLY] = polyHandler;
        g_bDynamicGlowSupported = false;
        Cvar_Set("r_DynamicGlow", "0");
        RendererTest::TearDown();
        TrMemResetFiles();
    }
    static shader_t *Shader(const char *name) { return R_GetShaderByHandle(RE_RegisterShader(name)); }
};

TEST_F(DrawSurfsTest, BatchesEndWhereShaderLightsOrUnmergableEntityChange) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, int>> surfaces;  // shader, entity
        std::vector<int> dlightBits;
        int batches;
    } cases[] = {
        {"one key twice", {{"test/red", REFENTITYNUM_WORLD}, {"test/red", REFENTITYNUM_WORLD}}, {0, 0}, 1},
        {"dynamic-light bits change", {{"test/red", REFENTITYNUM_WORLD}, {"test/red", REFENTITYNUM_WORLD}}, {0, 1}, 2},
        {"two entities, one unmergable shader", {{"test/red", 0}, {"test/red", 1}}, {0, 0}, 2},
        {"two entities, one mergable shader", {{"test/merged", 0}, {"test/merged", 1}}, {0, 0}, 1},
        {"shader, other shader, the first again",
         {{"test/red", REFENTITYNUM_WORLD}, {"test/blue", REFENTITYNUM_WORLD}, {"test/red", REFENTITYNUM_WORLD}},
         {0, 0, 0},
         3},
    };
    for (const Case &c : cases) {
        DrawSurfsView view;
        for (size_t i = 0; i < c.surfaces.size(); i++)
            view.Add(Shader(c.surfaces[i].first), c.surfaces[i].second, 0, 0, 10, 10, 0, c.dlightBits[i]);
        backEnd.pc = backEndCounters_t{};
        drawnPolys.clear();
        view.Draw();
        EXPECT_EQ(backEnd.pc.c_shaders, c.batches) << c.what;
        EXPECT_EQ(backEnd.pc.c_surfaces, static_cast<int>(c.surfaces.size())) << c.what;
        EXPECT_EQ(drawnPolys.size(), c.surfaces.size()) << c.what;
    }
}

// Lists shorter and longer than the distance the list fetches records ahead
// (4): every surface is drawn once, in list order, a distorting entity's after
// the rest, wherever in the list it lies; a surface of an unknown kind (below
// 0 or past the last) is reported and drawn as nothing, and the rest still are.
TEST_F(DrawSurfsTest, EverySurfaceIsDrawnOnceInOrderWhateverTheListsLength) {
    for (int length = 0; length <= 9; length++) {
        for (int special = -1; special < length; special++) {
            for (int kind : {0, -1, static_cast<int>(SF_NUM_SURFACE_TYPES)}) {
                if (special < 0 && kind != 0)
                    continue;
                SCOPED_TRACE("length " + std::to_string(length) + ", surface " + std::to_string(special) +
                             (kind == 0 ? " distorting" : " of kind " + std::to_string(kind)));
                DrawSurfsView view;
                view.entities[0].e.renderfx = RF_DISTORTION;
                const char *const names[3] = {"test/red", "test/blue", "test/green"};
                for (int i = 0; i < length; i++) {
                    // Keys in runs of two, so that both a key's first surface and a later one meet the cut.
                    const bool distorting = i == special && kind == 0;
                    view.Add(Shader(names[(i / 2) % 3]), distorting ? 0 : REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
                    if (i == special && kind != 0)
                        view.polys[i].surfaceType = static_cast<surfaceType_t>(kind);
                }
                // The keys sorted, as the list is; the distorting entity's key sorts by its entity number.
                std::stable_sort(view.surfs.begin(), view.surfs.end(),
                                 [](const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; });
                std::vector<const srfPoly_t *> expected;
                const srfPoly_t *postponed = nullptr;
                for (const drawSurf_t &surf : view.surfs) {
                    const srfPoly_t *poly = reinterpret_cast<const srfPoly_t *>(surf.surface);
                    const int index = static_cast<int>(poly - view.polys);
                    if (index == special && kind == 0)
                        postponed = poly;
                    else if (index != special)
                        expected.push_back(poly);
                }
                if (postponed)
                    expected.push_back(postponed);
                drawnPolys.clear();
                view.Draw();
                EXPECT_EQ(drawnPolys, expected);
            }
        }
    }
}

TEST_F(DrawSurfsTest, DepthRangeFollowsTheEntityAndComesBackForTheWorld) {
    DrawSurfsView view;
    view.entities[0].e.renderfx = RF_DEPTHHACK;
    view.entities[1].e.renderfx = RF_NODEPTH;
    view.entities[2].e.renderfx = RF_DEPTHHACK | RF_NODEPTH;  // always in front wins
    shader_t *red = Shader("test/red");
    view.Add(red, REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
    view.Add(red, 0, 0, 0, 10, 10, 0);
    view.Add(red, 1, 0, 0, 10, 10, 0);
    view.Add(red, 2, 0, 0, 10, 10, 0);
    view.Add(red, REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
    view.Draw();
    EXPECT_EQ(fakeGL.ArgsOf("glDepthRange"), (std::vector<std::string>{"0,0.3", "0,0", "0,1"}))
        << "weapon range, nearest, unchanged for the second nearest, whole range for the world";
}

TEST_F(DrawSurfsTest, DistortingEntitiesDrawAfterTheRestOfTheView) {
    DrawSurfsView view;
    view.entities[0].e.renderfx = RF_DISTORTION;
    VectorSet(view.entities[0].e.origin, 100, 0, 0);
    view.entities[0].e.radius = 64;
    view.Add(Shader("test/red"), 0, 0, 0, 10, 10, 0);
    view.Add(Shader("test/blue"), REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
    view.Draw();
    ASSERT_EQ(drawnPolys.size(), 2u);
    EXPECT_EQ(drawnPolys[0], &view.polys[1]) << "the world's surface first";
    EXPECT_EQ(drawnPolys[1], &view.polys[0]) << "then the postponed distortion";
}

TEST_F(DrawSurfsTest, DistortionCopyIsCentredOnTheEntityAndKeptInsideTheWindow) {
    // 640 x 480 window, fov 90: the centre of a square of side s straight ahead starts at (320 - s/2, 240 - s/2);
    // a point 300 units to the left at distance 100 projects 300 x 320 / 100 = 960 pixels left of centre.
    struct Case {
        vec3_t origin;
        float radius;
        const char *copy;  // glCopyTexImage2D's arguments, or empty for no copy
    } cases[] = {
        {{100, 0, 0}, 64, "3553,0,32859,288,208,64,64,0"},
        {{100, 0, 0}, 64.9f, "3553,0,32859,288,208,64,64,0"},  // the side is the radius's integer part
        {{100, 300, 0}, 64, "3553,0,32859,0,208,64,64,0"},     // left of the window: starts at 0
        {{100, -300, 0}, 64, "3553,0,32859,576,208,64,64,0"},  // right of it: moved inside
        {{100, 0, 0}, 5000, "3553,0,32859,80,0,480,480,0"},    // no larger than the window's height
        {{100, 0, 0}, 0, ""},
        {{100, 0, 0}, -20, ""},
        {{100, 0, 0}, NAN, ""},
        {{-100, 0, 0}, 64, ""},  // behind the eye
    };
    for (const Case &c : cases) {
        DrawSurfsView view;
        view.entities[0].e.renderfx = RF_DISTORTION;
        VectorCopy(c.origin, view.entities[0].e.origin);
        view.entities[0].e.radius = c.radius;
        view.Add(Shader("test/red"), 0, 0, 0, 10, 10, 0);
        fakeGL.Clear();
        view.Draw();
        const std::vector<std::string> copies = fakeGL.ArgsOf("glCopyTexImage2D");
        if (*c.copy)
            EXPECT_EQ(copies, std::vector<std::string>{c.copy}) << "radius " << c.radius;
        else
            EXPECT_TRUE(copies.empty()) << "radius " << c.radius;
        EXPECT_EQ(drawnPolys.back(), &view.polys[0]) << "drawn whether copied or not";
    }
    glConfig.maxTextureSize = 256;
    DrawSurfsView view;
    view.entities[0].e.renderfx = RF_DISTORTION;
    VectorSet(view.entities[0].e.origin, 100, 0, 0);
    view.entities[0].e.radius = 300;
    view.Add(Shader("test/red"), 0, 0, 0, 10, 10, 0);
    fakeGL.Clear();
    view.Draw();
    EXPECT_EQ(fakeGL.ArgsOf("glCopyTexImage2D"), std::vector<std::string>{"3553,0,32859,192,112,256,256,0"})
        << "no larger than the largest texture";
}

// Batches drawn (glDrawElements) when the stencil shadows were finished: the
// darkening pass tests the stencil for not-equal.
std::vector<int> shadowFinishes;
void APIENTRY RecordShadowFinish(GLenum func, GLint, GLuint) {
    if (func == GL_NOTEQUAL)
        shadowFinishes.push_back(fakeGL.Count("glDrawElements"));
}

TEST_F(DrawSurfsTest, ShadowsFinishBeforeTheFirstShaderSortedAboveBanner) {
    ygl.StencilFunc = RecordShadowFinish;
    Cvar_Set("cg_shadows", "2");
    struct Case {
        std::vector<const char *> shaders;
        const char *glow;
        std::vector<int> finishes;
    } cases[] = {
        {{"test/red", "test/blue", "test/additive", "test/green"}, "0", {2}},  // between the opaque and the additive
        {{"test/red", "test/blue"}, "0", {2}},                                 // after the list
        {{"test/additive"}, "0", {1}},             // the first batch ends no earlier one: after the list
        {{"test/red", "test/glowred"}, "1", {2}},  // not again in the glow pass
    };
    for (const Case &c : cases) {
        Cvar_Set("r_DynamicGlow", c.glow);
        g_bDynamicGlowSupported = true;
        DrawSurfsView view;
        for (const char *name : c.shaders)
            view.Add(Shader(name), REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
        shadowFinishes.clear();
        fakeGL.Clear();
        view.Draw();
        EXPECT_EQ(shadowFinishes, c.finishes) << c.shaders.size() << " shaders, glow " << c.glow;
    }
    Cvar_Set("cg_shadows", "1");
}

TEST_F(DrawSurfsTest, HyperspaceClearsToAGreyOfTheSceneTime) {
    for (const auto &[time, grey] : {std::pair{0x1FF, "1"}, std::pair{0x280, "0.501961"}}) {
        DrawSurfsView view;
        view.cmd.refdef.rdflags = RDF_HYPERSPACE;
        view.cmd.refdef.time = time;
        fakeGL.Clear();
        view.Draw();
        ASSERT_FALSE(fakeGL.ArgsOf("glClearColor").empty());
        EXPECT_EQ(fakeGL.ArgsOf("glClearColor").back(), std::string(grey) + "," + grey + "," + grey + ",1");
        EXPECT_EQ(backEnd.isHyperspace, 1);
    }
}

TEST_F(DrawSurfsTest, GlowProgramThatDoesNotCompilePrintsTheMessageAndTurnsGlowOff) {
    g_bDynamicGlowSupported = true;
    Cvar_Set("r_DynamicGlow", "1");
    fakeGL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = 17;
    fakeGL.strings[GL_PROGRAM_ERROR_STRING_ARB] = "line 2: unexpected token";
    fakeGL.errors = {GL_INVALID_OPERATION};  // what the refused program string raised
    PrintCapture capture;
    ARB_InitGlowShaders();
    EXPECT_TRUE(fakeGL.errors.empty()) << "the error is taken back, not left for the frame's error check";
    EXPECT_NE(capture.Text().find("unexpected token"), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("17"), std::string::npos) << capture.Text();
    EXPECT_FALSE(g_bDynamicGlowSupported);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_DynamicGlow"), 0);
    EXPECT_EQ(tr.glowVShader, 0u);
    EXPECT_EQ(tr.glowPShader, 0u);
    EXPECT_EQ(fakeGL.Count("glProgramStringARB"), 1) << "the fragment program is not tried after the vertex one";

    // A GL that accepts both loads both and leaves glow as it was.
    fakeGL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
    g_bDynamicGlowSupported = true;
    Cvar_Set("r_DynamicGlow", "1");
    fakeGL.Clear();
    capture.Clear();
    ARB_InitGlowShaders();
    EXPECT_EQ(fakeGL.ArgsOf("glBindProgramARB"), (std::vector<std::string>{"34336,0", "34820,0"}));
    EXPECT_EQ(capture.Text(), "");
    EXPECT_TRUE(g_bDynamicGlowSupported);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_DynamicGlow"), 1);
}

TEST_F(DrawSurfsTest, GlowPassBlursOncePerPassAndCompositesSceneAndGlow) {
    // Each pass draws one blur quad; the composite draws the scene (not with "r_DynamicGlow" 2) and the glow.
    // The taps start 0.1 texels out and move "r_DynamicGlowDelta" further each pass.
    struct Case {
        const char *glow, *passes;
        bool supported;
        int rdflags;
        int quads;
        std::vector<std::string> firstTaps;  // environment parameter 0 of the vertex program, pass by pass
    } cases[] = {
        {"1", "0", true, 0, 2, {}},
        {"1", "1", true, 0, 3, {"34336,0,-0.1,-0.1,0,0"}},
        {"1", "3", true, 0, 5, {"34336,0,-0.1,-0.1,0,0", "34336,0,-0.9,-0.9,0,0", "34336,0,-1.7,-1.7,0,0"}},
        {"2", "3", true, 0, 4, {"34336,0,-0.1,-0.1,0,0", "34336,0,-0.9,-0.9,0,0", "34336,0,-1.7,-1.7,0,0"}},
        {"0", "3", true, 0, 0, {}},
        {"1", "3", false, 0, 0, {}},
        {"1", "3", true, RDF_NOWORLDMODEL, 0, {}},
    };
    Cvar_Set("r_DynamicGlowDelta", "0.8");
    for (const Case &c : cases) {
        Cvar_Set("r_DynamicGlow", c.glow);
        Cvar_Set("r_DynamicGlowPasses", c.passes);
        g_bDynamicGlowSupported = c.supported;
        DrawSurfsView view;
        view.cmd.refdef.rdflags = c.rdflags;
        view.Add(Shader("test/glowred"), REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
        fakeGL.Clear();
        drawnPolys.clear();
        view.Draw();
        const std::vector<std::string> begins = fakeGL.ArgsOf("glBegin");
        EXPECT_EQ(std::count(begins.begin(), begins.end(), std::to_string(GL_QUADS)), c.quads)
            << "glow " << c.glow << ", passes " << c.passes;
        std::vector<std::string> taps;
        for (const std::string &args : fakeGL.ArgsOf("glProgramEnvParameter4fARB"))
            if (args.rfind("34336,0,", 0) == 0)
                taps.push_back(args);
        EXPECT_EQ(taps, c.firstTaps) << "glow " << c.glow << ", passes " << c.passes;
        EXPECT_EQ(drawnPolys.size(), c.quads ? 2u : 1u) << "the glow pass draws the glowing surface again";
    }
}

TEST_F(DrawSurfsTest, GlowPassSkipsShadersWithoutAGlowStage) {
    Cvar_Set("r_DynamicGlow", "1");
    g_bDynamicGlowSupported = true;
    DrawSurfsView view;
    view.Add(Shader("test/red"), REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
    view.Add(Shader("test/glowred"), REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
    view.Add(Shader("test/blue"), REFENTITYNUM_WORLD, 0, 0, 10, 10, 0);
    view.Draw();
    ASSERT_EQ(drawnPolys.size(), 4u);
    EXPECT_EQ(drawnPolys[3], &view.polys[1]) << "only the glowing surface is drawn a second time";
}

// Real pixels on SDL's offscreen window with the software GL.
class DrawSurfsDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        SetUpShaderFiles();
        RendererDeviceTest::SetUp();
        polyHandler = rb_surfaceTable[SF_POLY];
        rb_surfaceTable[SF_POLY] = RecordingSurfacePolychain;
        re->BeginFrame(STEREO_CENTER);
        R_IssuePendingRenderCommands();
    }
    void TearDown() override {
        Cvar_Set("r_DynamicGlow", "0");
        rb_surfaceTable[SF_POLY] = polyHandler;
        RendererDeviceTest::TearDown();
        TrMemResetFiles();
    }
    static shader_t *Shader(const char *name) { return R_GetShaderByHandle(RE_RegisterShader(name)); }
    void ClearBlack() {
        ygl.ClearColor(0, 0, 0, 1);
        ygl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void DrawView(DrawSurfsView &view) {
        view.Draw();
        ygl.Finish();
    }
    float ReadDepth(int x, int y) {
        float depth = -1;
        ygl.ReadPixels(x, glConfig.vidHeight - 1 - y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    }
    static int Channel(unsigned rgba, int i) { return static_cast<int>(rgba >> (24 - 8 * i) & 255); }
};

TEST_F(DrawSurfsDevice, OverlappingSurfacesDrawInListOrder) {
    shader_t *red = Shader("test/red");
    shader_t *blue = Shader("test/blue");
    for (const bool redFirst : {true, false}) {
        ClearBlack();
        DrawSurfsView view;
        shader_t *first = redFirst ? red : blue;
        shader_t *second = redFirst ? blue : red;
        view.Add(first, REFENTITYNUM_WORLD, 100, 100, 400, 400, 0);
        view.Add(second, REFENTITYNUM_WORLD, 250, 100, 550, 400, 0);
        DrawView(view);
        const unsigned expectedOverlap = redFirst ? 0x0000FFFFu : 0xFF0000FFu;
        EXPECT_EQ(ReadPixel(300, 240), expectedOverlap) << "the later surface covers the earlier at equal depth";
        EXPECT_EQ(ReadPixel(150, 240), redFirst ? 0xFF0000FFu : 0x0000FFFFu);
        EXPECT_EQ(ReadPixel(500, 240), redFirst ? 0x0000FFFFu : 0xFF0000FFu);
    }
}

TEST_F(DrawSurfsDevice, DepthHackEntityDrawsInTheNearDepthRange) {
    // The entity's polygon lies behind the world's (depth 0.75 against 0.25), but the weapon range squeezes it
    // to 0.75 x 0.3 = 0.225, in front.
    for (const bool hack : {true, false}) {
        ClearBlack();
        DrawSurfsView view;
        view.entities[0].e.renderfx = hack ? RF_DEPTHHACK : 0;
        view.Add(Shader("test/red"), REFENTITYNUM_WORLD, 100, 100, 400, 400, -5);
        view.Add(Shader("test/blue"), 0, 200, 150, 500, 350, 5);
        DrawView(view);
        EXPECT_EQ(ReadPixel(300, 240), hack ? 0x0000FFFFu : 0xFF0000FFu) << (hack ? "with" : "without");
        EXPECT_NEAR(ReadDepth(300, 240), hack ? 0.225f : 0.25f, 0.002f);
        EXPECT_NEAR(ReadDepth(450, 240), hack ? 0.225f : 0.75f, 0.002f) << "outside the world's polygon";
    }
}

TEST_F(DrawSurfsDevice, DynamicGlowShowsSceneAndGlowOnlyGlowOrNoGlow) {
    if (!g_bDynamicGlowSupported)
        GTEST_SKIP() << "this GL lacks vertex and fragment programs or rectangle textures";
    // A glowing red square on the left, a plain green one on the right; the blur spreads the glow some
    // pixels past the red square's edge (x = 100). The red square sits low in the window (rows 180 to 340 from
    // the top), so a glow turned upside down would leave its bottom rows dark and light rows above it.
    struct Case {
        const char *glow;
        bool redShows, greenShows, haloShows;
    } cases[] = {
        {"0", true, true, false},
        {"1", true, true, true},
        {"2", true, false, true},
    };
    Cvar_Set("r_DynamicGlowPasses", "5");
    for (const Case &c : cases) {
        Cvar_Set("r_DynamicGlow", c.glow);
        ClearBlack();
        DrawSurfsView view;
        view.Add(Shader("test/glowred"), REFENTITYNUM_WORLD, 100, 140, 260, 300, 0);
        view.Add(Shader("test/green"), REFENTITYNUM_WORLD, 400, 140, 560, 340, 0);
        DrawView(view);
        const unsigned red = ReadPixel(180, 330);
        const unsigned green = ReadPixel(480, 240);
        const unsigned halo = ReadPixel(94, 260);
        const unsigned above = ReadPixel(180, 150);  // 30 rows above the red square
        EXPECT_LT(Channel(above, 0), 8) << "glow " << c.glow << ": " << std::hex << above;
        EXPECT_EQ(Channel(red, 0) > 200, c.redShows) << "glow " << c.glow << ": " << std::hex << red;
        EXPECT_EQ(Channel(green, 1) > 200, c.greenShows) << "glow " << c.glow << ": " << std::hex << green;
        EXPECT_LT(Channel(green, 0), 8) << "glow " << c.glow << ": green has no glow";
        EXPECT_EQ(Channel(halo, 0) > 8, c.haloShows) << "glow " << c.glow << ": " << std::hex << halo;
        EXPECT_EQ(ygl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << "glow " << c.glow;
    }
}

}  // namespace

namespace {

// Scenes through the renderer's entry points: a view without a world at the origin looking along +x.
class SceneDrawDevice : public DrawSurfsDevice {
protected:
    static refdef_t View() {
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        fd.fov_y = 73.7397953f;  // atan(480 / 640) x 2: square pixels
        for (int i = 0; i < 3; i++)
            fd.viewaxis[i][i] = 1;
        fd.rdflags = RDF_NOWORLDMODEL;
        return fd;
    }
    // A square facing the eye, `distance` ahead, half-size `half`.
    void AddSquare(qhandle_t shader, float distance, float half) {
        polyVert_t verts[4] = {};
        const float corners[4][2] = {{half, half}, {-half, half}, {-half, -half}, {half, -half}};
        for (int i = 0; i < 4; i++) {
            VectorSet(verts[i].xyz, distance, corners[i][0], corners[i][1]);
            for (int k = 0; k < 4; k++)
                verts[i].modulate[k] = 255;
        }
        re->AddPolyToScene(shader, 4, verts);
    }
    void RenderAndDraw() {
        const refdef_t fd = View();
        re->RenderScene(&fd);
        R_IssuePendingRenderCommands();
        ygl.Finish();
    }
};

TEST_F(SceneDrawDevice, PolygonsDrawInSortOrderWhateverOrderTheyWereAdded) {
    const qhandle_t late = re->RegisterShader("test/late");
    const qhandle_t early = re->RegisterShader("test/early");
    for (const bool lateFirst : {true, false}) {
        ClearBlack();
        re->ClearScene();
        AddSquare(lateFirst ? late : early, 100, lateFirst ? 20 : 50);
        AddSquare(lateFirst ? early : late, 100, lateFirst ? 50 : 20);
        RenderAndDraw();
        EXPECT_EQ(ReadPixel(320, 240), 0xFF0000FFu)
            << "the banner-sorted square covers the opaque one, added " << (lateFirst ? "first" : "last");
        EXPECT_EQ(ReadPixel(320, 240 + 120), 0x0000FFFFu) << "the opaque square around it";
    }
}

TEST_F(SceneDrawDevice, DepthHackSpriteDrawsInFrontOfNearerPolygons) {
    // A sprite at 200 units behind a square at 100: the weapon range puts it in front, at 0.3 of its depth.
    const qhandle_t red = re->RegisterShader("test/red");
    const qhandle_t blue = re->RegisterShader("test/blue");
    for (const bool hack : {true, false}) {
        ClearBlack();
        re->ClearScene();
        AddSquare(red, 100, 50);
        refEntity_t sprite{};
        sprite.reType = RT_SPRITE;
        sprite.renderfx = hack ? RF_DEPTHHACK : 0;
        VectorSet(sprite.origin, 200, 0, 0);
        sprite.radius = 30;
        sprite.customShader = blue;
        for (int k = 0; k < 4; k++)
            sprite.shaderRGBA[k] = 255;
        re->AddRefEntityToScene(&sprite);
        RenderAndDraw();
        EXPECT_EQ(ReadPixel(320, 240), hack ? 0x0000FFFFu : 0xFF0000FFu) << (hack ? "with" : "without");
        // GL's depth of a point z ahead with znear 4 and zfar 2048: (1 + (f + n) / (f - n) - 2 f n / ((f - n) z)) / 2.
        const float n = 4, f = 2048;
        const auto depthAt = [&](float z) { return (1 + (f + n) / (f - n) - 2 * f * n / ((f - n) * z)) / 2; };
        EXPECT_NEAR(ReadDepth(320, 240), hack ? depthAt(200) * 0.3f : depthAt(100), 1e-3f);
    }
}

}  // namespace
