// The back end's GL state cache across batches: the calls each draw costs, the array and unit state every draw
// reads (a model of GL fed from the recording), also through the scene passes that draw outside the stages (dynamic
// lights, shadow volumes and projection shadows, sky, surface sprites), and on real pixels a lightmapped batch never
// tinting the next.
// Fixture: 4 x 4 TGA pictures of flat colours and a shader script of one-, two- and multitexture shaders, in memory;
// a sky record, a sprite stage, two lights and a shadow caster made in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "renderer/tr_surfacesprites_probe.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"

namespace {

std::string Flat(unsigned rgba) {
    const std::vector<unsigned> pixels(16, rgba);
    return TrTga(4, 4, pixels.data());
}

// "lit" and "lit2" collapse into one multitexture stage (a picture filtered
// by a second); "flat" is one stage; "twopass" keeps two blended stages.
const char *const SCRIPT = "gfx/lit\n{\nnoTC\n{\nmap gfx/a\n}\n{\nmap gfx/lm\nblendFunc GL_DST_COLOR GL_ZERO\n}\n}\n"
                           "gfx/lit2\n{\nnoTC\n{\nmap gfx/b\n}\n{\nmap gfx/lm\nblendFunc GL_DST_COLOR GL_ZERO\n}\n}\n"
                           "gfx/flat\n{\nnoTC\n{\nmap gfx/a\n}\n}\n"
                           "gfx/twopass\n{\nnoTC\n{\nmap gfx/a\n}\n{\nmap gfx/b\nblendFunc GL_ONE GL_ONE\n}\n}\n";

void SetFiles() {
    TrMemResetFiles();
    TrMemSetFile("gfx/a.tga", Flat(0xC08040FFu));   // (192, 128, 64)
    TrMemSetFile("gfx/b.tga", Flat(0x4080C0FFu));   // (64, 128, 192)
    TrMemSetFile("gfx/lm.tga", Flat(0x808080FFu));  // half grey
    TrMemSetFile("projectionShadow.tga", Flat(0x00000080u));
    TrMemSetFile("shaders/state.shader", SCRIPT);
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
        memcpy(tess.texCoords[v + i][0], st[i], sizeof(st[i]));
        memcpy(tess.texCoords[v + i][1], st[i], sizeof(st[i]));
        memset(tess.vertexColors[v + i], 255, 4);
    }
    for (int i = 0; i < 6; i++)
        tess.indexes[tess.numIndexes + i] = v + quad[i];
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void DrawBatch(shader_t *sh, float x, float w) {
    RB_BeginSurface(sh, 0);
    AddQuad(x, 0, w, 480);
    RB_EndSurface();
}

// What GL holds of the state the cache covers, rebuilt from the recorded calls.
struct GlModel {
    int active = 0, client = 0;
    bool texture2D[2] = {true, false};
    bool colorArray = false, texCoordArray[2] = {false, false};
    const void *colorPointer = nullptr, *texCoordPointer[2] = {nullptr, nullptr}, *vertexPointer = nullptr;
    std::string draw;  // the call that drew with this state
};

// The pointer calls with their pointers (the recording writes "p" for any pointer).
std::vector<const void *> pointers;

void APIENTRY RecordColorPointer(GLint, GLenum, GLsizei, const GLvoid *p) {
    fakeGL.calls.emplace_back("glColorPointer");
    fakeGL.args.emplace_back("");
    pointers.push_back(p);
}
void APIENTRY RecordTexCoordPointer(GLint, GLenum, GLsizei, const GLvoid *p) {
    fakeGL.calls.emplace_back("glTexCoordPointer");
    fakeGL.args.emplace_back("");
    pointers.push_back(p);
}
void APIENTRY RecordVertexPointer(GLint, GLenum, GLsizei, const GLvoid *p) {
    fakeGL.calls.emplace_back("glVertexPointer");
    fakeGL.args.emplace_back("");
    pointers.push_back(p);
}

class StateCacheTest : public RendererTest {
protected:
    void SetUp() override {
        SetFiles();
        RendererTest::SetUp();
        ygl.ColorPointer = RecordColorPointer;
        ygl.TexCoordPointer = RecordTexCoordPointer;
        ygl.VertexPointer = RecordVertexPointer;
        Register();
        RB_SetGL2D();
        backEnd.currentEntity = &backEnd.entity2D;
        for (const char *name : {"gfx/lit", "gfx/lit2", "gfx/flat", "gfx/twopass"})
            shaders.push_back(tr.shaders[re->RegisterShader(name)]);
        ASSERT_NE(shaders[0]->stages[0].bundle[1].image, nullptr) << "gfx/lit is not multitextured";
        ASSERT_EQ(shaders[3]->numStages, 2);
        fakeGL.Clear();
        pointers.clear();
    }
    void TearDown() override {
        tess.numIndexes = tess.numVertexes = 0;
        RendererTest::TearDown();
        TrMemResetFiles();
    }
    // Applies the calls recorded since `from` to the model; at every draw,
    // the model's state is kept in `draws`. A call that sets what GL already
    // holds, or whose change no draw read, is listed in `unchanged`.
    // With `everyDraw`, glDrawArrays and glBegin are draws too.
    void Replay(size_t from, GlModel &gl, std::vector<GlModel> &draws, std::vector<std::string> &unchanged,
                bool everyDraw = false) {
        size_t pointer = 0;
        for (size_t i = 0; i < from; i++)
            if (fakeGL.calls[i].find("Pointer") != std::string::npos)
                pointer++;
        // The state each call changed since the last draw: changing it again
        // before a draw read it wasted the first call.
        std::vector<const void *> changed;
        auto note = [&](const void *state, size_t i) {
            if (std::find(changed.begin(), changed.end(), state) != changed.end())
                unchanged.push_back(fakeGL.calls[i] + "(" + fakeGL.args[i] + ") again before a draw");
            changed.push_back(state);
        };
        auto set = [&](bool &state, bool value, size_t i) {
            if (state == value)
                unchanged.push_back(fakeGL.calls[i] + "(" + fakeGL.args[i] + ")");
            note(&state, i);
            state = value;
        };
        auto setPointer = [&](const void *&state, size_t i) {
            if (state == pointers[pointer])
                unchanged.push_back(fakeGL.calls[i]);
            note(&state, i);
            state = pointers[pointer++];
        };
        for (size_t i = from; i < fakeGL.calls.size(); i++) {
            const std::string &call = fakeGL.calls[i];
            const bool enumArg =
                call.find("able") != std::string::npos || call.find("ActiveTexture") != std::string::npos;
            const int arg = enumArg && !fakeGL.args[i].empty() ? std::stoi(fakeGL.args[i]) : 0;
            const bool on = call == "glEnable" || call == "glEnableClientState";
            if (call == "glActiveTextureARB") {
                if (gl.active == arg - GL_TEXTURE0_ARB)
                    unchanged.push_back(call);
                gl.active = arg - GL_TEXTURE0_ARB;
            } else if (call == "glClientActiveTextureARB") {
                if (gl.client == arg - GL_TEXTURE0_ARB)
                    unchanged.push_back(call);
                gl.client = arg - GL_TEXTURE0_ARB;
            } else if ((call == "glEnable" || call == "glDisable") && arg == GL_TEXTURE_2D) {
                set(gl.texture2D[gl.active], on, i);
            } else if ((call == "glEnableClientState" || call == "glDisableClientState") && arg == GL_COLOR_ARRAY) {
                set(gl.colorArray, on, i);
            } else if ((call == "glEnableClientState" || call == "glDisableClientState") &&
                       arg == GL_TEXTURE_COORD_ARRAY) {
                set(gl.texCoordArray[gl.client], on, i);
            } else if (call == "glColorPointer") {
                setPointer(gl.colorPointer, i);
            } else if (call == "glTexCoordPointer") {
                setPointer(gl.texCoordPointer[gl.client], i);
            } else if (call == "glVertexPointer") {
                setPointer(gl.vertexPointer, i);
            } else if (call == "glDrawElements" || (everyDraw && (call == "glDrawArrays" || call == "glBegin"))) {
                draws.push_back(gl);
                draws.back().draw = call;
                changed.clear();
            }
        }
    }
    std::vector<shader_t *> shaders;
};

TEST_F(StateCacheTest, EveryDrawReadsTheArraysAndUnitsItsStageNeedsAndNoCallIsWasted) {
    // Each batch in turn, after a first of its shader: what the draw reads.
    struct Case {
        int shader;
        bool multitexture;
    } cases[] = {{0, true}, {0, true}, {1, true}, {2, false}, {0, true}, {3, false}, {2, false}, {1, true}, {3, false}};
    GlModel gl;
    std::vector<GlModel> draws;
    std::vector<std::string> unchanged;
    for (const Case &c : cases)
        DrawBatch(shaders[c.shader], 0, 640);
    const int endOfList = RC_END_OF_LIST;
    RB_ExecuteRenderCommands(&endOfList);  // an empty queue: what the next commands meet
    Replay(0, gl, draws, unchanged);
    EXPECT_TRUE(unchanged.empty()) << unchanged.size() << " calls changed nothing, the first " << unchanged[0];

    size_t d = 0;
    for (const Case &c : cases) {
        const int passes = c.shader == 3 ? 2 : 1;
        for (int pass = 0; pass < passes; pass++, d++) {
            ASSERT_LT(d, draws.size());
            const GlModel &at = draws[d];
            SCOPED_TRACE(std::string(shaders[c.shader]->name) + " pass " + std::to_string(pass));
            EXPECT_TRUE(at.texture2D[0]);
            EXPECT_EQ(at.texture2D[1], c.multitexture);
            EXPECT_EQ(at.texCoordArray[1], c.multitexture);
            EXPECT_TRUE(at.colorArray);
            EXPECT_TRUE(at.texCoordArray[0]);
            EXPECT_EQ(at.colorPointer, static_cast<const void *>(tess.svarsColors));
            EXPECT_EQ(at.texCoordPointer[0], static_cast<const void *>(tess.svarsTexcoords[0]));
            if (c.multitexture) {
                EXPECT_EQ(at.texCoordPointer[1], static_cast<const void *>(tess.svarsTexcoords[1]));
            }
            EXPECT_EQ(at.vertexPointer, static_cast<const void *>(tess.xyz));
        }
    }
    EXPECT_EQ(d, draws.size());
    // Between frames no unit but the first stays on.
    EXPECT_FALSE(gl.texture2D[1]);
    EXPECT_EQ(gl.active, 0);
}

TEST_F(StateCacheTest, BatchesCostOnlyTheCallsOfWhatChanges) {
    // Once the arrays are set, a batch of the same shader costs its lock, draw
    // and unlock; another picture adds one bind on unit 0, the lightmap unit
    // left as it is. The calls of a batch in any order.
    DrawBatch(shaders[0], 0, 320);
    DrawBatch(shaders[1], 320, 320);
    struct Case {
        int shader;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"glLockArraysEXT", "glDrawElements", "glUnlockArraysEXT"}},
        {0, {"glBindTexture", "glLockArraysEXT", "glDrawElements", "glUnlockArraysEXT"}},
        {1, {"glBindTexture", "glLockArraysEXT", "glDrawElements", "glUnlockArraysEXT"}},
        // Off go unit 1's picture and coordinate array.
        {2,
         {"glBindTexture", "glActiveTextureARB", "glDisable", "glActiveTextureARB", "glClientActiveTextureARB",
          "glDisableClientState", "glLockArraysEXT", "glDrawElements", "glUnlockArraysEXT"}},
        {2, {"glLockArraysEXT", "glDrawElements", "glUnlockArraysEXT"}},
    };
    for (const Case &c : cases) {
        fakeGL.Clear();
        DrawBatch(shaders[c.shader], 0, 640);
        std::vector<std::string> calls = fakeGL.calls, expected = c.calls;
        std::sort(calls.begin(), calls.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(calls, expected) << shaders[c.shader]->name;
    }
}

// A frame of the scene passes that draw outside the batch's stages, each one
// after a lightmapped batch and followed by one: every draw of a pass and of
// the batches after it reads the arrays and units it asks for.
TEST_F(StateCacheTest, ScenePassesLeaveTheNextBatchTheArraysAndUnitsItAsksFor) {
    trRefEntity_t caster{};
    caster.e.shadowPlane = -20;
    VectorSet(caster.lightDir, 0, 0, 1);
    dlight_t lights[2]{};
    for (int l = 0; l < 2; l++) {
        VectorSet(lights[l].transformed, 320, 240, l ? -50.0f : 50.0f);  // one on each side of the quad
        lights[l].radius = 1000;
        VectorSet(lights[l].color, 1, 1, 1);
    }
    backEnd.refdef.dlights = lights;
    backEnd.refdef.num_dlights = 2;
    shader_t sky = *tr.defaultShader;
    shaderStage_t skyStages[3] = {tr.defaultShader->stages[0], tr.defaultShader->stages[0],
                                  tr.defaultShader->stages[0]};
    sky.stages = skyStages;
    sky.numStages = 3;
    skyParms_t skyParms{};
    skyParms.cloudHeight = 512;
    for (image_t *&image : skyParms.outerbox)
        image = tr.whiteImage;
    sky.sky = &skyParms;
    shaderStage_t sprites = tr.defaultShader->stages[0];
    sprites.stateBits = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    surfaceSpriteParms_t spriteParms{};
    spriteParms.type = 1;
    spriteParms.width = 8;
    spriteParms.height = 16;
    spriteParms.density = 16;
    spriteParms.fadeDist = 1000;
    spriteParms.fadeMax = 1330;
    sprites.ss = &spriteParms;
    backEnd.refdef.fov_x = 90;
    backEnd.viewParms.zFar = 1750;
    SS_ResetFieldOfView();

    auto dlit = [&](int style) {
        Cvar_Set("r_dlightStyle", style ? "1" : "0");
        RB_BeginSurface(shaders[2], 0);
        AddQuad(0, 0, 640, 480);
        tess.dlightBits = 3;
        RB_EndSurface();
        Cvar_Set("r_dlightStyle", "0");
    };
    auto shadowVolume = [&] {
        Cvar_Set("cg_shadows", "2");
        backEnd.currentEntity = &caster;
        RB_BeginSurface(tr.shadowShader, 0);
        AddQuad(0, 0, 640, 480);
        RB_EndSurface();
        RB_ShadowFinish();
        backEnd.currentEntity = &backEnd.entity2D;
    };
    auto projectionShadow = [&] {
        Cvar_Set("cg_shadows", "1");
        backEnd.currentEntity = &caster;
        RB_BeginSurface(tr.projectionShadowShader, 0);
        AddQuad(0, 0, 640, 480);
        RB_EndSurface();
        backEnd.currentEntity = &backEnd.entity2D;
    };
    auto skyBox = [&] {
        backEnd.currentEntity = &tr.worldEntity;
        RB_BeginSurface(&sky, 0);
        static const int quads[6][4][3] = {
            {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
            {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
            {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
        };
        for (const auto &quad : quads) {
            const int v = tess.numVertexes;
            for (int i = 0; i < 4; i++)
                VectorSet(tess.xyz[v + i], 100.0f * quad[i][0], 100.0f * quad[i][1], 100.0f * quad[i][2]);
            for (int k : {0, 1, 2, 0, 2, 3})
                tess.indexes[tess.numIndexes++] = v + k;
            tess.numVertexes += 4;
        }
        RB_EndSurface();
        backEnd.currentEntity = &backEnd.entity2D;
    };
    auto surfaceSprites = [&] {
        backEnd.currentEntity = &tr.worldEntity;
        RB_BeginSurface(tr.defaultShader, 0);
        const float corners[3][3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
        for (const auto &p : corners) {
            VectorCopy(p, tess.xyz[tess.numVertexes]);
            VectorSet(tess.normal[tess.numVertexes], 0, 0, 1);
            memset(tess.vertexColors[tess.numVertexes], 200, 4);
            tess.indexes[tess.numIndexes++] = tess.numVertexes++;
        }
        RB_DrawSurfaceSprites(&sprites, &tess);
        tess.numIndexes = tess.numVertexes = 0;
        memset(tess.normal, 0, sizeof(tess.normal));
        backEnd.currentEntity = &backEnd.entity2D;
    };
    struct Pass {
        const char *name;
        std::function<void()> run;
        const char *draw;  // the call the pass draws with, at least once
    } passes[] = {
        {"dlight across normals", [&] { dlit(0); }, "glDrawElements"},
        {"dlight on faces", [&] { dlit(1); }, "glDrawElements"},
        {"shadow volumes", shadowVolume, "glBegin"},
        {"projection shadow", projectionShadow, "glDrawElements"},
        {"sky", skyBox, "glBegin"},
        {"surface sprites", surfaceSprites, "glDrawArrays"},
    };
    for (const Pass &pass : passes) {
        SCOPED_TRACE(pass.name);
        DrawBatch(shaders[0], 0, 640);
        fakeGL.Clear();
        pointers.clear();
        GlModel gl;
        std::vector<GlModel> before, draws;
        std::vector<std::string> unchanged;
        Replay(0, gl, before, unchanged);  // nothing: the model starts from what the batch left
        gl.texture2D[1] = gl.texCoordArray[1] = true;
        gl.colorArray = gl.texCoordArray[0] = true;
        gl.colorPointer = tess.svarsColors;
        gl.texCoordPointer[0] = tess.svarsTexcoords[0];
        gl.texCoordPointer[1] = tess.svarsTexcoords[1];
        gl.vertexPointer = tess.xyz;
        gl.active = glState.currenttmu;
        gl.client = glState.clientTmu;
        pass.run();
        const size_t passCalls = fakeGL.calls.size();
        DrawBatch(shaders[2], 0, 640);
        DrawBatch(shaders[0], 0, 640);
        Replay(0, gl, draws, unchanged, true);
        ASSERT_GE(draws.size(), 3u);
        EXPECT_NE(std::find(fakeGL.calls.begin(), fakeGL.calls.begin() + passCalls, pass.draw),
                  fakeGL.calls.begin() + passCalls);
        for (size_t d = 0; d + 2 < draws.size(); d++) {
            const GlModel &at = draws[d];
            SCOPED_TRACE("draw " + std::to_string(d) + ", " + at.draw);
            EXPECT_TRUE(at.texture2D[0]);
            if (at.draw == "glBegin") {
                EXPECT_FALSE(at.texture2D[1]) << "one vertex at a time on unit 0 alone";
            } else if (at.draw == "glDrawArrays") {
                EXPECT_FALSE(at.texture2D[1]);
                EXPECT_FALSE(at.texCoordArray[1]);
                EXPECT_TRUE(at.texCoordArray[0]);
                EXPECT_NE(at.vertexPointer, static_cast<const void *>(tess.xyz)) << "the sprites' own corners";
            } else if (at.texture2D[1]) {
                // Only a light multiplied with the surface's picture uses unit 1.
                EXPECT_TRUE(at.texCoordArray[1]);
                EXPECT_NE(at.texCoordPointer[1], static_cast<const void *>(tess.svarsTexcoords[1]));
            }
        }
        // The batches after the pass: a plain one, then a lightmapped one.
        for (int b = 0; b < 2; b++) {
            const GlModel &at = draws[draws.size() - 2 + b];
            SCOPED_TRACE(b ? "lightmapped batch after" : "plain batch after");
            EXPECT_EQ(at.draw, "glDrawElements");
            EXPECT_TRUE(at.texture2D[0]);
            EXPECT_EQ(at.texture2D[1], b == 1);
            EXPECT_EQ(at.texCoordArray[1], b == 1);
            EXPECT_TRUE(at.colorArray);
            EXPECT_TRUE(at.texCoordArray[0]);
            EXPECT_EQ(at.colorPointer, static_cast<const void *>(tess.svarsColors));
            EXPECT_EQ(at.texCoordPointer[0], static_cast<const void *>(tess.svarsTexcoords[0]));
            if (b == 1) {
                EXPECT_EQ(at.texCoordPointer[1], static_cast<const void *>(tess.svarsTexcoords[1]));
            }
            EXPECT_EQ(at.vertexPointer, static_cast<const void *>(tess.xyz));
        }
    }
    Cvar_Set("cg_shadows", "1");
    backEnd.refdef.num_dlights = 0;
    backEnd.refdef.dlights = nullptr;
}

// Real pixels: a lightmapped batch, then a plain one, then 2-D drawing.
class StateCacheDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        SetFiles();
        RendererDeviceTest::SetUp();
    }
    void TearDown() override {
        RendererDeviceTest::TearDown();
        TrMemResetFiles();
    }
    static int Channel(unsigned rgba, int i) { return static_cast<int>(rgba >> (24 - 8 * i) & 255); }
    void ExpectNear(unsigned pixel, const int (&rgb)[3], const char *what) {
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(Channel(pixel, i), rgb[i], 3) << what << " channel " << i;
    }
};

TEST_F(StateCacheDevice, APlainBatchAfterALightmappedOneIsNotFiltered) {
    shader_t *lit = tr.shaders[re->RegisterShader("gfx/lit")];
    shader_t *flat = tr.shaders[re->RegisterShader("gfx/flat")];
    shader_t *twopass = tr.shaders[re->RegisterShader("gfx/twopass")];
    ASSERT_NE(lit->stages[0].bundle[1].image, nullptr);
    re->BeginFrame(STEREO_CENTER);
    RB_SetGL2D();
    backEnd.currentEntity = &backEnd.entity2D;
    // Quarters: lit, flat, lit, two passes; the picture halved by the grey, whole, halved, a + b.
    DrawBatch(lit, 0, 160);
    DrawBatch(flat, 160, 160);
    DrawBatch(lit, 320, 160);
    DrawBatch(twopass, 480, 160);
    ygl.Finish();
    ExpectNear(ReadPixel(80, 240), {96, 64, 32}, "lit");
    ExpectNear(ReadPixel(240, 240), {192, 128, 64}, "flat after lit");
    ExpectNear(ReadPixel(400, 240), {96, 64, 32}, "lit after flat");
    ExpectNear(ReadPixel(560, 240), {255, 255, 255}, "two passes after lit");
    re->EndFrame(nullptr, nullptr);

    // The next frame's 2-D picture, queued behind a lightmapped batch.
    re->BeginFrame(STEREO_CENTER);
    RB_SetGL2D();
    backEnd.currentEntity = &backEnd.entity2D;
    DrawBatch(lit, 0, 640);
    re->SetColor(nullptr);
    re->DrawStretchPic(0, 0, 320, 480, 0, 0, 1, 1, re->RegisterShader("gfx/flat"));
    DrawQueued();
    ExpectNear(ReadPixel(160, 240), {192, 128, 64}, "stretched picture after lit");
    ExpectNear(ReadPixel(480, 240), {96, 64, 32}, "lit under no picture");
    re->EndFrame(nullptr, nullptr);
}

}  // namespace
