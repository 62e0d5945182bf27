// The batch and its stages: animated frames, empty batches, primitive modes, stage
// colours and coordinates across batches and overflow checks on the recording GL;
// blended and scrolling stages on real pixels.
// Fixture: 4 x 4 TGA pictures of flat colours or columns and short shader scripts, in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/cvar.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

std::string Flat(unsigned rgba) {
    const std::vector<unsigned> pixels(16, rgba);
    return TrTga(4, 4, pixels.data());
}

// A quad over the virtual screen rectangle, texture coordinates 0 to 1.
void AddQuad(float x, float y, float w, float h) {
    const int v = tess.numVertexes;
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const unsigned quad[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 4; i++) {
        tess.xyz[v + i][0] = corners[i][0];
        tess.xyz[v + i][1] = corners[i][1];
        tess.xyz[v + i][2] = 0;
        tess.texCoords[v + i][0][0] = st[i][0];
        tess.texCoords[v + i][0][1] = st[i][1];
        memset(tess.vertexColors[v + i], 255, 4);
    }
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = v + quad[i];
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

// A shader of one white stage with the given colour and alpha generators and
// the constant colour 1, 2, 3, 4.
struct OneStageShader {
    shaderStage_t stage{};
    shader_t sh{};

    OneStageShader(colorGen_t rgbGen, alphaGen_t alphaGen) {
        stage.active = true;
        stage.bundle[0].image = tr.whiteImage;
        stage.bundle[0].tcGen = TEXGEN_TEXTURE;
        stage.rgbGen = rgbGen;
        stage.alphaGen = alphaGen;
        const byte constant[4] = {1, 2, 3, 4};
        memcpy(stage.constantColor, constant, 4);
        sh.stages = &stage;
        sh.numStages = 1;
    }
    OneStageShader(const OneStageShader &) = delete;
    OneStageShader &operator=(const OneStageShader &) = delete;
};

class ShadeTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Register();
        backEnd.currentEntity = &tr.worldEntity;
    }
    void TearDown() override {
        Cvar_Set("r_primitives", "0");
        tess.numIndexes = tess.numVertexes = 0;
        RendererTest::TearDown();
    }
};

TEST_F(ShadeTest, AnimatedFramesFollowTheSceneTime) {
    image_t *frames[4];
    for (int i = 0; i < 4; i++) {
        const std::vector<unsigned> pixels(16, 0x10203040u + i);
        const std::string name = "anim" + std::to_string(i);
        std::vector<byte> rgba(64);
        memcpy(rgba.data(), pixels.data(), 64);
        frames[i] = R_CreateImage(name.c_str(), rgba.data(), 4, 4, GL_RGBA, 0, 0, 0, GL_REPEAT);
    }
    textureBundle_t bundle{};
    bundle.images = frames;
    bundle.numImageAnimations = 4;
    bundle.imageAnimationSpeed = 2;
    struct Case {
        float time;
        bool oneShot;
        int frame;
    } cases[] = {{0, false, 0},   {1.75f, false, 3}, {2.0f, false, 0}, {-1, false, 0},
                 {1.5f, true, 3}, {1.75f, true, 3},  {100, true, 3},   {1e30f, false, 3}};
    for (const Case &c : cases) {
        backEnd.refdef.floatTime = c.time;
        bundle.oneShotAnimMap = c.oneShot;
        R_BindAnimatedImage(&bundle);
        EXPECT_EQ(glState.currenttextures[0], static_cast<int>(frames[c.frame]->textureNumber))
            << c.time << (c.oneShot ? " one-shot" : "");
    }
}

TEST_F(ShadeTest, EmptyBatchesDrawNothingAndStripsFollowSharedEdges) {
    RB_BeginSurface(tr.defaultShader, 0);
    const backEndCounters_t before = backEnd.pc;
    fakeGL.Clear();
    RB_EndSurface();
    EXPECT_TRUE(fakeGL.calls.empty());
    EXPECT_EQ(backEnd.pc.c_shaders, before.c_shaders);

    Cvar_Set("r_primitives", "1");
    RB_BeginSurface(tr.defaultShader, 0);
    AddQuad(0, 0, 10, 10);
    // (0,1,2) then (2,1,3) share the edge 2-1 in strip order: one strip of four.
    const unsigned strip[6] = {4, 5, 6, 6, 5, 7};
    for (int i = 0; i < 4; i++)
        memcpy(tess.xyz[4 + i], tess.xyz[i], sizeof(tess.xyz[i]));
    memcpy(tess.indexes + 6, strip, sizeof(strip));
    tess.numVertexes = 8;
    tess.numIndexes = 12;
    fakeGL.Clear();
    RB_EndSurface();
    // (0,1,2), (0,2,3): the second does not start with 2, 1, so a new strip begins.
    EXPECT_EQ(fakeGL.Count("glBegin"), 3);
    EXPECT_EQ(fakeGL.Count("glArrayElement"), 10);
}

TEST_F(ShadeTest, StageGeneratorsWriteTheStageColours) {
    struct Case {
        colorGen_t rgbGen;
        alphaGen_t alphaGen;
        byte expected[4];
    } cases[] = {
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, {255, 255, 255, 255}},
        {COLORGEN_EXACT_VERTEX, ALPHAGEN_SKIP, {10, 20, 30, 40}},
        {COLORGEN_ONE_MINUS_VERTEX, ALPHAGEN_ONE_MINUS_VERTEX, {245, 235, 225, 215}},
        {COLORGEN_CONST, ALPHAGEN_CONST, {1, 2, 3, 4}},
        {COLORGEN_ENTITY, ALPHAGEN_VERTEX, {50, 60, 70, 40}},
        {COLORGEN_VERTEX, ALPHAGEN_IDENTITY, {10, 20, 30, 40}},  // identity alpha leaves the vertex's
        {COLORGEN_EXACT_VERTEX, ALPHAGEN_IDENTITY, {10, 20, 30, 255}},
    };
    trRefEntity_t entity{};
    const byte tint[4] = {50, 60, 70, 80};
    memcpy(entity.e.shaderRGBA, tint, 4);
    for (const Case &c : cases) {
        OneStageShader one(c.rgbGen, c.alphaGen);
        shader_t &sh = one.sh;
        backEnd.currentEntity = &entity;
        RB_BeginSurface(&sh, 0);
        AddQuad(0, 0, 10, 10);
        const byte vertex[4] = {10, 20, 30, 40};
        for (int i = 0; i < 4; i++)
            memcpy(tess.vertexColors[i], vertex, 4);
        RB_EndSurface();
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(tess.svarsColors[3][k], c.expected[k]) << "rgbGen " << c.rgbGen << " alphaGen " << c.alphaGen;
    }
}

// A stage's texture coordinates come from the batch's slot its tcGen names
// (0 for the texture, 1 to 4 for the lightmaps), for every vertex of batches
// of 1 to 9 vertices, and no further.
TEST_F(ShadeTest, StageCoordinatesComeFromTheirSlotForEveryVertex) {
    const texCoordGen_t gens[5] = {TEXGEN_TEXTURE, TEXGEN_LIGHTMAP, TEXGEN_LIGHTMAP1, TEXGEN_LIGHTMAP2,
                                   TEXGEN_LIGHTMAP3};
    for (int slot = 0; slot < 5; slot++) {
        for (int n = 1; n <= 9; n++) {
            shaderStage_t stage{};
            stage.active = true;
            stage.bundle[0].image = tr.whiteImage;
            stage.bundle[0].tcGen = gens[slot];
            stage.rgbGen = COLORGEN_IDENTITY;
            shader_t sh{};
            sh.stages = &stage;
            sh.numStages = 1;
            RB_BeginSurface(&sh, 0);
            for (int v = 0; v < n + 1; v++)
                for (int k = 0; k < 5; k++) {
                    tess.texCoords[v][k][0] = 100.0f * k + v;
                    tess.texCoords[v][k][1] = -100.0f * k - v;
                }
            tess.svarsTexcoords[0][n][0] = tess.svarsTexcoords[0][n][1] = 7;  // past the batch
            tess.numVertexes = n;
            const unsigned triangle[3] = {0, 1u % n, 2u % n};
            memcpy(tess.indexes, triangle, sizeof(triangle));
            tess.numIndexes = 3;
            RB_EndSurface();
            for (int v = 0; v < n; v++) {
                EXPECT_EQ(tess.svarsTexcoords[0][v][0], 100.0f * slot + v) << "slot " << slot << " of " << n;
                EXPECT_EQ(tess.svarsTexcoords[0][v][1], -100.0f * slot - v) << "slot " << slot << " of " << n;
            }
            EXPECT_EQ(tess.svarsTexcoords[0][n][0], 7) << "slot " << slot << " of " << n;
            EXPECT_EQ(tess.svarsTexcoords[0][n][1], 7) << "slot " << slot << " of " << n;
        }
    }
}

// A stage of one colour for every vertex keeps what an earlier batch of the
// same colour left in the colour array, so each batch below follows another
// that wrote the array otherwise: a shorter or longer batch, other generators,
// the fog pass, a surface's own colours, a cleared batch record. Every vertex
// of every batch must hold the colour its stage gives (written out by hand).
TEST_F(ShadeTest, StagesOfOneColourWriteEveryVertexWhateverCameBefore) {
    static fog_t fogs[2];
    fogs[1] = {};
    fogs[1].tcScale = 1;
    const byte fogRgba[4] = {9, 8, 7, 6};
    memcpy(&fogs[1].colorInt, fogRgba, 4);
    static world_t world;
    world = {};
    world.numfogs = 2;
    world.fogs = fogs;
    tr.world = &world;
    const byte light = static_cast<byte>(tr.identityLightByte);
    enum Before { NOTHING, CLEARED, PRESET };
    struct Case {
        colorGen_t rgbGen;
        alphaGen_t alphaGen;
        int quads, fogNum;
        Before before;
        byte expected[4];  // every vertex's; vertex colours are (10, 20, 30, 40)
    } cases[] = {
        {COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 2, 0, NOTHING, {light, light, light, 255}},
        {COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 3, 0, NOTHING, {light, light, light, 255}},  // longer
        {COLORGEN_EXACT_VERTEX, ALPHAGEN_SKIP, 1, 0, NOTHING, {10, 20, 30, 40}},
        {COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 3, 0, NOTHING, {light, light, light, 255}},
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, 2, 0, NOTHING, {255, 255, 255, 255}},
        {COLORGEN_IDENTITY, ALPHAGEN_CONST, 3, 0, NOTHING, {255, 255, 255, 4}},
        {COLORGEN_CONST, ALPHAGEN_CONST, 1, 0, NOTHING, {1, 2, 3, 4}},
        {COLORGEN_CONST, ALPHAGEN_IDENTITY, 3, 0, NOTHING, {1, 2, 3, 255}},
        {COLORGEN_FOG, ALPHAGEN_IDENTITY, 2, 1, NOTHING, {9, 8, 7, 255}},
        // The fog pass after this stage leaves the fog's colour in the array.
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, 3, 1, NOTHING, {255, 255, 255, 255}},
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, 3, 0, NOTHING, {255, 255, 255, 255}},
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, 3, 0, CLEARED, {255, 255, 255, 255}},
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, 3, 0, PRESET, {255, 255, 255, 255}},
        {COLORGEN_IDENTITY, ALPHAGEN_IDENTITY, 3, 0, NOTHING, {255, 255, 255, 255}},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case &c = cases[i];
        if (c.before == CLEARED)
            memset(tess.svarsColors, 0, sizeof(tess.svarsColors));  // as the renderer's start does
        if (c.before == PRESET) {
            // A batch whose surfaces wrote their colours: grey for the last two quads.
            RB_BeginSurface(tr.defaultShader, 0);
            for (int q = 0; q < 3; q++)
                AddQuad(0, 0, 10, 10);
            memset(tess.svarsColors[4], 0x80, 8 * 4);
            tess.presetColors = true;
            RB_EndSurface();
        }
        OneStageShader one(c.rgbGen, c.alphaGen);
        shader_t &sh = one.sh;
        sh.fogPass = c.fogNum ? FOGPASS_EQUAL : FOGPASS_NONE;
        RB_BeginSurface(&sh, c.fogNum);
        for (int q = 0; q < c.quads; q++)
            AddQuad(0, 0, 10, 10);
        const byte vertex[4] = {10, 20, 30, 40};
        for (int v = 0; v < tess.numVertexes; v++)
            memcpy(tess.vertexColors[v], vertex, 4);
        // The colours the stage drew with, read at its draw, before a fog pass writes its own.
        static std::vector<byte> drawn;
        drawn.clear();
        ygl.DrawElements = [](GLenum, GLsizei, GLenum, const GLvoid *) {
            if (drawn.empty())
                drawn.assign(tess.svarsColors[0], tess.svarsColors[0] + 4 * tess.numVertexes);
        };
        const int n = tess.numVertexes;
        RB_EndSurface();
        ASSERT_EQ(drawn.size(), static_cast<size_t>(4 * n)) << "case " << i;
        for (int v = 0; v < n; v++)
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(drawn[4 * v + k], c.expected[k]) << "case " << i << " vertex " << v << " byte " << k;
    }
    tr.world = nullptr;
}

// Inside a thick fog (every vertex fully fogged: fog factor 1) a stage that fades
// its colours by fog draws them black, whether a generator, the rim colouring or
// the disintegration made them; outside it they are unchanged.
TEST_F(ShadeTest, FogFadesTheStageColoursOfEveryEntityKind) {
    struct Case {
        int renderfx;
        byte unfogged[4];
    } cases[] = {
        {0, {1, 2, 3, 4}},                    // the const generator
        {RF_RGB_TINT, {200, 200, 200, 200}},  // rim colour: the entity's red where the normal is side-on
        {RF_DISINTEGRATE1, {255, 255, 255, 255}},
        {RF_DISINTEGRATE2, {255, 255, 255, 255}},
    };
    static fog_t fogs[2];
    fogs[1] = {};
    fogs[1].tcScale = 1;
    static world_t world;
    world = {};
    world.numfogs = 2;
    world.fogs = fogs;
    tr.world = &world;
    // The batch lies 1000 units in front of the view: s = 1000 in the fog's
    // picture, far beyond its opaque distance.
    VectorSet(backEnd.ori.origin, 1000, 0, 0);
    VectorSet(backEnd.viewParms.ori.axis[0], 1, 0, 0);
    for (const Case &c : cases) {
        trRefEntity_t entity{};
        entity.e.renderfx = c.renderfx;
        entity.e.shaderRGBA[0] = 200;
        VectorSet(entity.e.oldorigin, 5000, 0, 0);  // far from the disintegration's edge
        for (int fogNum : {0, 1}) {
            shaderStage_t stage{};
            stage.active = true;
            stage.bundle[0].image = tr.whiteImage;
            stage.bundle[0].tcGen = TEXGEN_TEXTURE;
            stage.rgbGen = COLORGEN_CONST;
            stage.alphaGen = ALPHAGEN_CONST;
            stage.fogAdjust = FOGADJUST_RGB;
            const byte constant[4] = {1, 2, 3, 4};
            memcpy(stage.constantColor, constant, 4);
            shader_t sh{};
            sh.stages = &stage;
            sh.numStages = 1;
            backEnd.currentEntity = &entity;
            RB_BeginSurface(&sh, fogNum);
            AddQuad(0, 0, 10, 10);
            RB_EndSurface();
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(tess.svarsColors[2][k], fogNum && k < 3 ? 0 : c.unfogged[k])
                    << "renderfx " << c.renderfx << " fog " << fogNum << " byte " << k;
        }
    }
    tr.world = nullptr;
    backEnd.ori = {};
    backEnd.viewParms = {};
}

TEST_F(ShadeTest, OverflowIsCaughtBeforeTheBatchIsWritten) {
    RB_BeginSurface(tr.defaultShader, 0);
    EXPECT_EQ(CatchDrop([] { RB_CheckOverflow(1000, 6); }), "RB_CheckOverflow: verts > MAX (1000 > 1000)");
    RB_BeginSurface(tr.defaultShader, 0);
    EXPECT_EQ(CatchDrop([] { RB_CheckOverflow(4, 6000); }), "RB_CheckOverflow: indices > MAX (6000 > 6000)");
    // A negative count would slip under both limits and shrink the batch.
    RB_BeginSurface(tr.defaultShader, 0);
    EXPECT_EQ(CatchDrop([] { RB_CheckOverflow(-3, 6); }), "RB_CheckOverflow: negative counts (-3 verts, 6 indices)");
    RB_BeginSurface(tr.defaultShader, 0);
    EXPECT_EQ(CatchDrop([] { RB_CheckOverflow(3, -6); }), "RB_CheckOverflow: negative counts (3 verts, -6 indices)");
    RB_BeginSurface(tr.defaultShader, 0);
    tess.numVertexes = 996;
    tess.numIndexes = 12;
    RB_CheckOverflow(4, 6);
    EXPECT_EQ(tess.numVertexes, 0) << "the full batch was drawn and a new one begun";
    AddQuad(0, 0, 1, 1);
    tess.indexes[SHADER_MAX_INDEXES - 1] = 1;
    EXPECT_EQ(CatchDrop([] { RB_EndSurface(); }), "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
}

// Real pixels: pictures drawn in 2-D through script shaders.
class ShadeDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrMemResetFiles();
        TrMemSetFile("gfx/under.tga", Flat(0xC8280AFFu));  // (200, 40, 10, 255)
        TrMemSetFile("gfx/over.tga", Flat(0x0064FF80u));   // (0, 100, 255, 128)
        unsigned columns[16];
        for (int i = 0; i < 16; i++)
            columns[i] = (const unsigned[]){0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu}[i % 4];
        TrMemSetFile("gfx/columns.tga", TrTga(4, 4, columns));
        TrMemSetFile("shaders/base.shader",
                     "gfx/blended\n{\nnoTC\n{\nmap gfx/under\n}\n{\nmap gfx/over\n"
                     "blendfunc blend\n}\n}\n"
                     "gfx/scrolled\n{\nnopicmip\nnoTC\n{\nmap gfx/columns\ntcMod scroll 0.25 0\n}\n}\n");
        RendererDeviceTest::SetUp();
    }
    void TearDown() override {
        RendererDeviceTest::TearDown();
        TrMemResetFiles();
    }
    // One full-screen quad of the shader at scene time `seconds`.
    void DrawAt(shader_t *sh, float seconds) {
        RB_SetGL2D();
        backEnd.refdef.floatTime = seconds;
        backEnd.currentEntity = &backEnd.entity2D;
        RB_BeginSurface(sh, 0);
        AddQuad(0, 0, 640, 480);
        RB_EndSurface();
        ygl.Finish();
    }
    static int Channel(unsigned rgba, int i) { return static_cast<int>(rgba >> (24 - 8 * i) & 255); }
    // Red, green and blue within a few steps: a pixel's centre lies half a
    // pixel off the texel's, so linear filtering mixes in a little of the next.
    static bool Near(unsigned a, unsigned b) {
        for (int i = 0; i < 3; i++)
            if (std::abs(Channel(a, i) - Channel(b, i)) > 4)
                return false;
        return true;
    }
};

TEST_F(ShadeDevice, TwoBlendedStagesMixTheirPictures) {
    const qhandle_t h = re->RegisterShader("gfx/blended");
    ASSERT_GT(h, 0);
    ASSERT_EQ(tr.shaders[h]->numStages, 2);
    re->BeginFrame(STEREO_CENTER);
    DrawAt(tr.shaders[h], 0);
    const unsigned pixel = ReadPixel(320, 240);
    // source alpha, one minus source alpha: over * a + under * (1 - a)
    const int under[3] = {200, 40, 10};
    const int over[3] = {0, 100, 255};
    const double a = 128 / 255.0;
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(Channel(pixel, i), over[i] * a + under[i] * (1 - a), 2.0) << "channel " << i;
    re->EndFrame(nullptr, nullptr);
}

TEST_F(ShadeDevice, ScrollingMovesThePictureByItsSpeed) {
    const qhandle_t h = re->RegisterShader("gfx/scrolled");
    ASSERT_GT(h, 0);
    re->BeginFrame(STEREO_CENTER);
    // Columns are 160 pixels wide; 0.25 per second moves one column a second,
    // so after one second the pixel at a column's centre shows the next column.
    const unsigned expected[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu};
    DrawAt(tr.shaders[h], 0);
    for (int c = 0; c < 4; c++)
        EXPECT_TRUE(Near(ReadPixel(80 + 160 * c, 240), expected[c])) << "column " << c << " at 0 s";
    DrawAt(tr.shaders[h], 1);
    for (int c = 0; c < 4; c++)
        EXPECT_TRUE(Near(ReadPixel(80 + 160 * c, 240), expected[(c + 1) % 4])) << "column " << c << " at 1 s";
    re->EndFrame(nullptr, nullptr);
}

}  // namespace
