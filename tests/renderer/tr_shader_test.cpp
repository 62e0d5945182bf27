// Shader registry, script language and stage keywords: collapse, stage defaults,
// duplicates across files, implicit shaders, sort order and the failure messages;
// sky boxes whose pictures are missing, parsed again and after the files change.
// Fixture: short scripts and 2 x 2 TGA pictures served from memory, on the recording GL,
// and for the sky boxes a file system in a scratch directory behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/client.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/zone.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Tests put script text and pictures into a table of in-memory files, start the renderer so that
// it scans the scripts, then register names and compare the shader_t, the handle or the printed
// text with written-out values. Files have to be in place before Register runs, but a shader's own
// text is parsed only when its name is registered, so parse warnings are captured around that
// call. Handle 0 means failure. The renderer state in tr, the hooks in ri and the cvars are
// global, so a change made by one test can reach the next unless it is undone. The sky box tests
// put a real file system behind the memory files and record the names read, to tell a remembered
// miss from a new search.
class ShaderTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        const unsigned pixels[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
        for (const char *name : {"textures/x.tga", "textures/y.tga", "gfx/pic.tga"})
            TrMemSetFile(name, TrTga(2, 2, pixels));
    }
    void TearDown() override {
        RendererTest::TearDown();
        TrMemResetFiles();
    }
    // Replaces the whole of base.shader and only then starts the renderer, because the scripts are
    // scanned during Register. An empty script still leaves a shader file to find, it just defines
    // no names.
    void Start(const std::string &script) {
        TrMemSetFile("shaders/base.shader", script);
        Register();
    }
    // A name that fails to register has handle 0, so this returns entry 0 of the table, neither
    // null nor the failed shader itself. Tests that need the failed entry look it up with
    // R_FindShaderByName.
    const shader_t *Shader(const char *name) { return tr.shaders[re->RegisterShader(name)]; }
    // The bytes are copied by length, so zeros inside a picture survive, and the buffer is
    // released only after the copy. The length is used unchecked, so the name must be of a file
    // that exists.
    static std::string TrMemReadFileText(const char *name) {
        void *data = nullptr;
        const int length = TrMemReadFile(name, &data);
        std::string bytes(static_cast<char *>(data), length);
        TrMemFreeFile(data);
        return bytes;
    }
};

TEST_F(ShaderTest, LightmapAndFilterStagesCollapseIntoOneModulatedPass) {
    Start("textures/t { { map $lightmap } { map textures/x blendfunc filter } }\n");
    PrintCapture capture;
    const qhandle_t h = re->RegisterShader("textures/t");
    ASSERT_GT(h, 0);
    const shader_t *sh = tr.shaders[h];
    // Two stages were written and one remains: the texture moves to bundle 0 although its stage
    // came second, and the lightmap goes to bundle 1, as the white image because no lightmaps are
    // loaded.
    ASSERT_EQ(sh->numStages, 1);
    EXPECT_STREQ(sh->stages[0].bundle[0].image->name, "textures/x");
    EXPECT_STREQ(sh->stages[0].bundle[1].image->name, "*white");
    EXPECT_EQ(sh->multitextureEnv, 0x2100);
    // The filter blend is gone from the state bits, since the multiplication now happens between
    // the two bundles. The value equals that of a plain opaque stage in the defaults test below.
    EXPECT_EQ(sh->stages[0].stateBits, 0x100u);
    capture.Clear();
    RunConsole("shaderlist");
    // The newline at the front of the searched text ties the match to the start of a line, so the
    // stage count and the column widths are checked too.
    EXPECT_NE(capture.Text().find("\n1   MT(m) E gen : textures/t\n"), std::string::npos) << capture.Text();
}

// The colour defaults depend on whether a blendfunc was written, not on its effect: GL_ONE GL_ZERO
// ends with the opaque bits 0x100 but still gets the defaults of a blended stage. A blend also
// drops the 0x100 unless depthwrite asks for it, so add alone is 0x22 and add with depthwrite is
// 0x122.
TEST_F(ShaderTest, StageDefaultsFollowTheBlend) {
    struct Case {
        const char *stage;
        int rgbGen, alphaGen;
        unsigned bits;
    } cases[] = {
        {"map textures/x", COLORGEN_IDENTITY, ALPHAGEN_SKIP, 0x100},
        {"map textures/x blendfunc blend", COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 0x65},
        {"map textures/x blendfunc GL_ONE GL_ZERO", COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 0x100},
        {"map textures/x blendfunc add depthwrite", COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 0x122},
        {"map textures/x alphaFunc GE128 depthfunc equal", COLORGEN_IDENTITY, ALPHAGEN_SKIP, 0x40020100},
    };
    std::string script;
    // Each case becomes a shader named after its index, "s/0" to "s/4", so the loop below can find
    // the shader that belongs to a row.
    for (size_t i = 0; i < std::size(cases); i++)
        script += "s/" + std::to_string(i) + "\n{\n{\n" + cases[i].stage + "\n}\n}\n";
    script += "s/const\n{\n{\nmap textures/x\nrgbGen const ( 0.5 1 0 )\n}\n}\n";
    Start(script);
    for (size_t i = 0; i < std::size(cases); i++) {
        const shader_t *sh = Shader(("s/" + std::to_string(i)).c_str());
        EXPECT_EQ(sh->stages[0].rgbGen, cases[i].rgbGen) << cases[i].stage;
        EXPECT_EQ(sh->stages[0].alphaGen, cases[i].alphaGen) << cases[i].stage;
        EXPECT_EQ(sh->stages[0].stateBits, cases[i].bits) << cases[i].stage;
    }
    const shaderStage_t &c = Shader("s/const")->stages[0];
    EXPECT_EQ(c.rgbGen, COLORGEN_CONST);
    // 0.5 x 255 is 127.5 and the stored byte is 127, so the conversion cuts off the fraction and
    // does not round.
    EXPECT_EQ(c.constantColor[0], 127);
    EXPECT_EQ(c.constantColor[1], 255);
    EXPECT_EQ(c.constantColor[2], 0);
}

// A lone source word cannot make a blend pair: it keeps an earlier destination,
// and with none the stage draws without blending instead of handing the back end
// half a pair (which used to end the level at its first frame).
TEST_F(ShaderTest, AOneWordBlendfuncWarnsAndLeavesADrawableStage) {
    struct Case {
        const char *stage;
        int rgbGen, alphaGen;
        unsigned bits;
    } cases[] = {
        {"map textures/x\nblendfunc GL_SRC_ALPHA", COLORGEN_IDENTITY, ALPHAGEN_SKIP, 0x100},
        {"map textures/x\nblendfunc GL_DST_COLOR", COLORGEN_IDENTITY, ALPHAGEN_SKIP, 0x100},
        {"map textures/x blendfunc add\nblendfunc GL_SRC_ALPHA", COLORGEN_IDENTITY_LIGHTING, ALPHAGEN_IDENTITY, 0x25},
    };
    std::string script;
    // The newline after the stage text keeps the closing brace off the blendfunc's line. With the
    // brace on the same line there would be a second word to read, and the parameter would not be
    // missing.
    for (size_t i = 0; i < std::size(cases); i++)
        script += "half/" + std::to_string(i) + "\n{\n{\n" + cases[i].stage + "\n}\n}\n";
    Start(script);
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string name = "half/" + std::to_string(i);
        // A new capture for each case, opened before the lookup because the stage is parsed there;
        // the comparison is exact, so one further message would fail it.
        PrintCapture capture;
        const shaderStage_t &stage = Shader(name.c_str())->stages[0];
        EXPECT_EQ(capture.Text(), "WARNING: missing parm for blendFunc in shader '" + name + "'\n");
        EXPECT_EQ(stage.rgbGen, cases[i].rgbGen) << cases[i].stage;
        EXPECT_EQ(stage.alphaGen, cases[i].alphaGen) << cases[i].stage;
        // In the last case 0x25 is made of two halves: the 5 comes from GL_SRC_ALPHA, as in the
        // 0x65 of an ordinary blend, and the 0x20 is the destination left by the earlier add,
        // whose own value is 0x22.
        EXPECT_EQ(stage.stateBits, cases[i].bits) << cases[i].stage;
        // CatchDrop returns the message of a drop, so an empty string shows that the back end
        // accepted these bits.
        EXPECT_EQ(CatchDrop([&] { GL_State(stage.stateBits); }), "") << cases[i].stage;
    }
}

TEST_F(ShaderTest, TheFileListedLastWinsADuplicateName) {
    TrMemSetFile("shaders/a.shader", "x { { map textures/x } }\n");
    TrMemSetFile("shaders/b.shader", "x { { map textures/y } }\n");
    // The duplicate message is looked for among developer prints and appears while the scripts are
    // scanned, so both the cvar and the capture must be ready before Register.
    Cvar_Set("developer", "1");
    PrintCapture capture;
    Register();
    Cvar_Set("developer", "0");
    EXPECT_NE(capture.Text().find("Duplicate shader entry x!\n"), std::string::npos);
    EXPECT_STREQ(Shader("x")->stages[0].bundle[0].image->name, "textures/y");
}

TEST_F(ShaderTest, ImplicitShadersWrapAnImage) {
    // No script defines gfx/pic, so the lookup falls through to the picture of that name and
    // builds a shader around it: blended, with colour and alpha taken from the vertices.
    Start("");
    const qhandle_t pic = re->RegisterShader("gfx/pic");
    ASSERT_GT(pic, 0);
    const shader_t *sh = tr.shaders[pic];
    EXPECT_EQ(sh->stages[0].stateBits, 0x10065u);
    EXPECT_EQ(sh->stages[0].rgbGen, COLORGEN_VERTEX);
    EXPECT_EQ(sh->stages[0].alphaGen, ALPHAGEN_VERTEX);
    // The extension does not count in the name, so both spellings lead to one shader and no second
    // one is made.
    EXPECT_EQ(re->RegisterShader("gfx/pic.tga"), pic);
    PrintCapture capture;
    // The first failure prints the warning and leaves a default shader under the name; the second
    // lookup meets that entry and still answers 0.
    EXPECT_EQ(re->RegisterShader("gfx/missing"), 0);
    EXPECT_EQ(capture.Text(), "WARNING: Couldn't find image for shader gfx/missing\n");
    EXPECT_EQ(re->RegisterShader("gfx/missing"), 0) << "found again as a default shader";
}

TEST_F(ShaderTest, ALaterShaderTakesItsPlaceInTheSortedTable) {
    Start("a3 { sort opaque { map textures/x } }\n"
          "b6 { sort banner { map textures/x } }\n"
          "c6 { sort 6 { map textures/y } }\n"
          "d3 { sort opaque { map textures/y } }\n"
          "e16 { sort 16 { map textures/y } }\n");
    // The place in the sorted table is given when a name is registered, not by its order in the
    // script. These three go in first so that d3, which sorts like a3, has to be inserted in front
    // of entries already there.
    const shader_t *a3 = Shader("a3");
    const shader_t *b6 = Shader("b6");
    const shader_t *c6 = Shader("c6");
    // The indexes are copied because registering d3 rewrites sortedIndex in the shaders behind it.
    // If a3 stands at k, d3 takes k + 1, after its equal, and whatever stood at k + 1 or later
    // moves up by one.
    const int b6Before = b6->sortedIndex;
    const int c6Before = c6->sortedIndex;
    const shader_t *d3 = Shader("d3");
    EXPECT_EQ(d3->sortedIndex, a3->sortedIndex + 1);
    EXPECT_EQ(b6->sortedIndex, b6Before + 1);
    EXPECT_EQ(c6->sortedIndex, c6Before + 1);
    EXPECT_EQ(tr.sortedShaders[d3->sortedIndex], d3);
    EXPECT_GT(Shader("e16")->sortedIndex, c6->sortedIndex) << "a plain number sorts as it is";
}

TEST_F(ShaderTest, BrokenScriptsBecomeDefaultShadersWithTheirMessage) {
    // Nine stages are one more than the eight a shader can hold. The closing brace is added where
    // the script is put together below.
    std::string nine = "nine {";
    for (int i = 0; i < 9; i++)
        nine += " { map textures/x }";
    struct Case {
        const char *name;
        const char *message;
    } cases[] = {
        {"unknown", "WARNING: unknown general shader parameter 'wobble' in 'unknown'\n"},
        {"nine", "WARNING: too many stages in shader nine (max is 8)\n"},
        {"badstage", "WARNING: unknown parameter 'frob' in shader 'badstage'\n"},
        {"nomap", "WARNING: R_FindImageFile could not find 'textures/none' in shader 'nomap'\n"
                  "Shader nomap has a stage with no image\n"},
        {"empty", ""},
    };
    Start("unknown { wobble { map textures/x } }\n" + nine + " }\n" +
          "badstage { { map textures/x frob } }\nnomap { { map textures/none } }\nempty { }\n");
    for (const Case &c : cases) {
        PrintCapture capture;
        EXPECT_EQ(re->RegisterShader(c.name), 0) << c.name;
        EXPECT_EQ(capture.Text(), c.message) << c.name;
        // The handle is 0 for each of these names, yet the name has its own entry, marked as
        // default. The shader without stages ends the same way but prints nothing.
        EXPECT_TRUE(R_FindShaderByName(c.name)->defaultShader) << "the name stays registered";
    }
}

// The files are joined last listed first, so "b.shader" lies in front of
// "a.shader": a shader it leaves open used to swallow every shader of "a".
TEST_F(ShaderTest, AShaderLeftOpenAtTheEndOfItsFileEndsThere) {
    // The first text lacks only the brace that closes the shader, the second also the one that
    // closes its stage. Both must still give one finished stage with its picture.
    const char *cases[] = {"open\n{\n{\nmap textures/x\n}\n", "open\n{\n{\nmap textures/x\n"};
    for (const char *open : cases) {
        SCOPED_TRACE(open);
        TrMemSetFile("shaders/a.shader", "next\n{\n{\nmap textures/y\n}\n}\n");
        TrMemSetFile("shaders/b.shader", open);
        PrintCapture capture;
        Register();
        // This warning belongs to the scan of the files, so it is in the capture before either
        // name has been registered.
        EXPECT_NE(capture.Text().find("WARNING: no concluding '}' at the end of shaders/b.shader, its last shader "
                                      "ends there\n"),
                  std::string::npos)
            << capture.Text();
        ASSERT_GT(re->RegisterShader("next"), 0);
        EXPECT_STREQ(Shader("next")->stages[0].bundle[0].image->name, "textures/y");
        ASSERT_GT(re->RegisterShader("open"), 0);
        EXPECT_EQ(Shader("open")->numStages, 1);
        EXPECT_STREQ(Shader("open")->stages[0].bundle[0].image->name, "textures/x");
        // Register runs again in the next round, so the renderer is shut down and its hunk memory
        // given back first; otherwise the second script would be tested on top of the first one's
        // state.
        re->Shutdown(0, 0);
        Hunk_ClearToMark();
    }
}

// More drops inside shader parsing than parse sessions nest: each drop must
// close its session, or the sixth registration ends the process.
TEST_F(ShaderTest, DropsWhileParsingLeaveNoParseSessionOpen) {
    const std::string longName(MAX_QPATH + 6, 'a');
    Start("long { { map textures/" + longName + " } }\ngood { { map textures/x } }\n");
    for (int i = 0; i < 2 * MAX_PARSE_SESSIONS; i++) {
        // The drop leaves the parser before the shader is finished, so the name is not kept and
        // each round parses the same text again. That is what lets one name use up the sessions if
        // they are not closed.
        const std::string message = CatchDrop([&] { re->RegisterShader("long"); });
        EXPECT_EQ(message, "R_CreateImage: \"textures/" + longName + "\" is too long\n") << i;
        // The count is -1 when no session is open, so one session left behind shows in the very
        // round that leaked it.
        EXPECT_EQ(parseDataCount, -1) << i;
    }
    EXPECT_GT(re->RegisterShader("good"), 0);
}

using ShaderDeathTest = ShaderTest;

TEST_F(ShaderDeathTest, NoShaderFilesIsFatal) {
    // Without this file no shader script is left to scan. Register then runs inside the exit
    // assertion, in a child process, where prints go to stderr because that is the stream the
    // expected text is matched against.
    TrMemRemoveFile("shaders/base.shader");
    EXPECT_EXIT(
        {
            PrintToStderr();
            Register();
        },
        ::testing::ExitedWithCode(3), "WARNING: no shader files found");
}

TEST_F(ShaderTest, TexModsAndStylesStayInsideTheirTables) {
    // A tcMod takes the rest of its line.
    Start("five\n{\n{\nmap textures/x\ntcMod scroll 1 0\ntcMod scale 2 2\ntcMod rotate 10\ntcMod turb 0 1 0 1\n"
          "tcMod scroll 0 1\n}\n}\n"
          "half\n{\n{\nmap textures/x\ntcMod scroll 1\n}\n}\n"
          "lit { { map $lightmap } { map textures/x blendfunc filter } { map textures/y blendfunc add } "
          "{ map textures/x blendfunc add } { map textures/x blendfunc add } { map textures/x blendfunc add } "
          "{ map textures/x blendfunc add } { map textures/x blendfunc add } }\n");
    PrintCapture capture;
    const shader_t *five = Shader("five");
    // The stage has five tcMod lines for four slots. The turb is the fourth and lands in slot 3;
    // the second scroll is dropped with a warning and does not write past the table.
    EXPECT_EQ(five->stages[0].bundle[0].numTexMods, 4);
    EXPECT_EQ(five->stages[0].bundle[0].texMods[3].type, TCMOD_TURB);
    EXPECT_NE(capture.Text().find("WARNING: too many tcMod stages in shader 'five'\n"), std::string::npos);
    const shader_t *half = Shader("half");
    ASSERT_EQ(half->stages[0].bundle[0].numTexMods, 1);
    EXPECT_EQ(half->stages[0].bundle[0].texMods[0].type, TCMOD_NONE) << "an unfilled slot does nothing";

    // Four styles on an eight-stage shader: three copies, never past the eighth place.
    tr.lightmaps = static_cast<image_t **>(Z_Malloc(4 * sizeof(image_t *), TAG_HUNKALLOC, 1));
    for (int i = 0; i < 4; i++)
        tr.lightmaps[i] = tr.whiteImage;
    tr.numLightmaps = tr.maxLightmaps = 4;
    const int lightmaps[4] = {0, 1, 2, 3};
    const uint8_t styles[4] = {0, 1, 2, 3};
    const shader_t *lit = tr.shaders[RE_RegisterShaderLightMap("lit", lightmaps, styles)];
    // The lightmap stage stays in place 0 and its copies for styles 1 to 3 take places 1 to 3.
    // With the seven other stages that would be 11, so the last three fall off the end and the
    // count stays at 8.
    EXPECT_EQ(lit->numStages, 8);
    EXPECT_EQ(lit->stages[1].rgbGen, COLORGEN_LIGHTMAP_STYLE);
    EXPECT_EQ(lit->stages[3].lightmapStyle, 3);
    EXPECT_EQ(lit->stages[3].bundle[0].tcGen, TEXGEN_LIGHTMAP3);

    // An index the world has no lightmap for falls back to vertex light.
    const int missing[4] = {7, -1, -1, -1};
    const shader_t *fallback = tr.shaders[RE_RegisterShaderLightMap("gfx/pic", missing, stylesDefault)];
    // Index 7 lies beyond the four lightmaps set up above. The lookup changes the shader's index
    // to vertex light, and the stage follows with the exact vertex colours.
    EXPECT_EQ(fallback->lightmapIndex[0], LIGHTMAP_VERTEX);
    EXPECT_EQ(fallback->stages[0].rgbGen, COLORGEN_EXACT_VERTEX);
}

TEST_F(ShaderTest, LightStyleCopiesLeaveTheTextureModsOfTheStagesBehindThem) {
    // "rot" leaves a rotate in the first stage's slice of the shared storage; the
    // lightmap copy of "two" is made from that slice, and the texture stage it
    // pushes back must still scroll.
    Start("rot\n{\n{\nmap textures/y\ntcMod rotate 30\n}\n}\n"
          "two\n{\n{\nmap $lightmap\n}\n{\nmap textures/x\nblendfunc filter\ntcMod scroll 1 0\n}\n}\n");
    // This lookup is part of the setup as well as a check: "rot" must be parsed before "two", or
    // the slice that the lightmap copy is made from would hold no rotate to leak.
    ASSERT_EQ(Shader("rot")->stages[0].bundle[0].texMods[0].type, TCMOD_ROTATE);
    tr.lightmaps = static_cast<image_t **>(Z_Malloc(2 * sizeof(image_t *), TAG_HUNKALLOC, 1));
    tr.lightmaps[0] = tr.lightmaps[1] = tr.whiteImage;
    tr.numLightmaps = tr.maxLightmaps = 2;
    const int lightmaps[4] = {0, 1, -1, -1};
    const uint8_t styles[4] = {0, 1, LS_NONE, LS_NONE};
    const shader_t *two = tr.shaders[RE_RegisterShaderLightMap("two", lightmaps, styles)];
    const shaderStage_t *texture = nullptr;
    // The texture stage is searched for by its image because the inserted lightmap copy changes
    // its place. Every other stage must have no texture mods, which would catch both a leaked
    // rotate and a scroll left with the wrong stage.
    for (int i = 0; i < two->numStages; i++) {
        const textureBundle_t &bundle = two->stages[i].bundle[0];
        if (bundle.image && !strcmp(bundle.image->name, "textures/x"))
            texture = &two->stages[i];
        else
            EXPECT_EQ(bundle.numTexMods, 0) << "stage " << i;
    }
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->bundle[0].numTexMods, 1);
    EXPECT_EQ(texture->bundle[0].texMods[0].type, TCMOD_SCROLL);
    EXPECT_EQ(texture->bundle[0].texMods[0].translate[0], 1.0f);
    EXPECT_EQ(texture->bundle[0].texMods[0].translate[1], 0.0f);
}

TEST_F(ShaderTest, AnOverlongKeywordLineIsCutAtItsBufferAndTheNextLineRead) {
    // "scroll " + a speed of n digits + " " + "2 " is n + 10 characters: 1023
    // fit the 1024-byte buffer with its terminator, 1024 lose the "2" and so the
    // slot's type. The line used to end the program.
    struct Case {
        int digits;
        int type;
    } cases[] = {{1013, TCMOD_SCROLL}, {1014, TCMOD_NONE}};
    std::string script;
    // The number is padded with leading zeros, so its value is 1 at either length and only the
    // length of the line differs between the cases.
    for (const Case &c : cases)
        script += "cut/" + std::to_string(c.digits) + "\n{\n{\nmap textures/x\ntcMod scroll " +
                  std::string(c.digits - 1, '0') + "1 2\nblendfunc add\n}\n}\n";
    std::string words;
    for (int i = 0; i < 300; i++)
        words += " word";  // 1,500 characters after the keyword
    script += "cut/sprites\n{\n{\nmap textures/x\nsurfaceSprites vertical 16 16 0.5 1000" + words + "\nssFademax 2000" +
              words + "\nblendfunc add\n}\n}\n";
    Start(script);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digits);
        const shaderStage_t &stage = Shader(("cut/" + std::to_string(c.digits)).c_str())->stages[0];
        ASSERT_EQ(stage.bundle[0].numTexMods, 1);
        EXPECT_EQ(stage.bundle[0].texMods[0].type, c.type);
        if (c.type == TCMOD_SCROLL) {
            EXPECT_EQ(stage.bundle[0].texMods[0].translate[0], 1.0f);
            EXPECT_EQ(stage.bundle[0].texMods[0].translate[1], 2.0f);
        }
        EXPECT_EQ(stage.stateBits, 0x22u) << "the blend on the line after the cut one";
    }
    const shaderStage_t &sprites = Shader("cut/sprites")->stages[0];
    ASSERT_NE(sprites.ss, nullptr);
    EXPECT_EQ(sprites.ss->type, 1u);
    // The values stand at the front of their lines and the surplus words behind them, so the cut
    // loses only the surplus. The fade maximum below comes from the line after the first cut one,
    // which shows that reading went on at the right place.
    EXPECT_EQ(sprites.ss->fadeDist, 1000.0f);
    EXPECT_EQ(sprites.ss->fadeMax, 2000.0f);
    EXPECT_EQ(sprites.stateBits, 0x22u);
}

TEST_F(ShaderTest, VideoMapsShowTheirCinematicsScratchImage) {
    Start("v/played { { videoMap intro.roq } }\nv/failed { { videoMap missing.roq } }\n");
    // The client's player stands in by a recorder that answers the handle set here.
    static std::string calls;
    // The hook is a plain function pointer, so the lambda cannot capture anything; the handle and
    // the record of calls are static for it to reach them. The record is cleared because statics
    // keep their contents if the test is repeated.
    static int handle;
    calls.clear();
    ri.CIN_PlayCinematic = [](const char *name, int x, int y, int w, int h, int flags, const char *) {
        calls += va("CIN_PlayCinematic %s %i %i %i %i %i", name, x, y, w, h, flags);
        return handle;
    };
    // The handle must be set before the lookup, as the player is called while the stage is parsed.
    // The stage then shows the scratch image with the same number as the handle.
    handle = 3;
    const shaderStage_t &played = Shader("v/played")->stages[0];
    EXPECT_TRUE(played.bundle[0].isVideoMap);
    EXPECT_EQ(played.bundle[0].videoMapHandle, 3);
    EXPECT_EQ(played.bundle[0].image, tr.scratchImage[3]);
    EXPECT_EQ(calls, "CIN_PlayCinematic intro.roq 0 0 256 256 26");
    handle = -1;
    const shader_t *failed = Shader("v/failed");
    EXPECT_FALSE(failed->stages[0].bundle[0].isVideoMap);
    EXPECT_EQ(failed->numStages, 0) << "the stage had no image to show";
    // Puts the client's player back, so later calls through ri do not end in the recorder.
    ri.CIN_PlayCinematic = CIN_PlayCinematic;
}

// Where char is signed the byte 0xE9 is negative, so a test for "not above a space" made on plain
// char would take it for white space and cut the word. Here it stands inside both a shader name
// and a picture name.
TEST_F(ShaderTest, HighBytesStayInsideScriptWords) {
    TrMemSetFile("textures/caf\xe9.tga", TrMemReadFileText("textures/x.tga"));
    Start("caf\xe9/wall { { map textures/caf\xe9 } }\n");
    const qhandle_t h = re->RegisterShader("caf\xe9/wall");
    ASSERT_GT(h, 0);
    EXPECT_STREQ(tr.shaders[h]->stages[0].bundle[0].image->name, "textures/caf\xe9");
}

TEST_F(ShaderTest, AShaderFileWithTooLongANameIsSkipped) {
    // 8 + 60 + 7 = 75 characters with the directory and the extension. The capture is opened
    // before Start because the file is refused during the scan.
    const std::string longName = "shaders/" + std::string(60, 'n') + ".shader";
    TrMemSetFile(longName, "lost { { map textures/x } }\n");
    PrintCapture capture;
    Start("kept { { map textures/x } }\n");
    EXPECT_NE(capture.Text().find("WARNING: shader file name too long, skipped: " + longName + "\n"),
              std::string::npos);
    // The long name costs only its own file: the shader in base.shader is still read from its
    // script, and "lost" is unknown.
    EXPECT_TRUE(Shader("kept")->explicitlyDefined);
    EXPECT_EQ(re->RegisterShader("lost"), 0);
}

TEST_F(ShaderTest, VertexLightKeepsTheTextureStageAlone) {
    Start("lm { { map $lightmap } { map textures/x blendfunc filter } }\n");
    tr.lightmaps = static_cast<image_t **>(Z_Malloc(sizeof(image_t *), TAG_HUNKALLOC, 1));
    tr.lightmaps[0] = tr.whiteImage;
    tr.numLightmaps = tr.maxLightmaps = 1;
    // Vertex light is on before the lookup, because it decides which stages are kept when the
    // shader is made. The lightmap at index 0 is valid, so it is the cvar and not a missing
    // lightmap that removes the stage.
    Cvar_Set("r_vertexLight", "1");
    Cvar_Set("developer", "1");
    PrintCapture capture;
    const int lightmaps[4] = {0, -1, -1, -1};
    const shader_t *sh = tr.shaders[RE_RegisterShaderLightMap("lm", lightmaps, stylesDefault)];
    // The cvars are reset before the first assertion, since a failed ASSERT returns from the test
    // at once and would leave them set for the next one.
    Cvar_Set("r_vertexLight", "0");
    Cvar_Set("developer", "0");
    ASSERT_EQ(sh->numStages, 1);
    EXPECT_STREQ(sh->stages[0].bundle[0].image->name, "textures/x");
    EXPECT_EQ(sh->stages[0].rgbGen, COLORGEN_EXACT_VERTEX);
    // The filter blend goes along with the lightmap stage. With nothing underneath to multiply,
    // the texture is drawn opaque.
    EXPECT_EQ(sh->stages[0].stateBits, 0x100u);
    EXPECT_EQ(sh->lightmapIndex[0], LIGHTMAP_NONE);
    EXPECT_NE(capture.Text().find("WARNING: shader 'lm' has lightmap but no lightmap stage!\n"), std::string::npos);
}

TEST_F(ShaderTest, ExternalLightmapsAreFoundUnderTheMapsBaseName) {
    Start("lm { { map $lightmap } { map textures/x blendfunc filter } }\n");
    const unsigned red[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    const unsigned blue[4] = {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF};
    TrMemSetFile("test/lm_0005.tga", TrTga(2, 2, red));
    TrMemSetFile("test/lm_0006.tga", TrTga(2, 2, blue));
    TrMemSetFile("maps/test/lm_0007.tga", TrTga(2, 2, red));
    static world_t world;
    // The static world is emptied each time and carries two names on purpose: "maps/test.bsp" as
    // its path and "test" as its base name. The pictures for 5 and 6 lie under the base name and
    // the one for 7 under the path, so the result shows which is used.
    world = {};
    Y_strncpyz(world.name, "maps/test.bsp", sizeof(world.name));
    Y_strncpyz(world.baseName, "test", sizeof(world.baseName));
    tr.world = &world;
    tr.lightmaps = static_cast<image_t **>(Z_Malloc(8 * sizeof(image_t *), TAG_HUNKALLOC, 1));
    // No lightmap counts as loaded, but there is room for eight, so an index in the table with an
    // empty slot leads to a search for a picture file.
    tr.numLightmaps = 0;
    tr.maxLightmaps = 8;
    const int five[4] = {5, -1, -1, -1}, six[4] = {6, -1, -1, -1}, seven[4] = {7, -1, -1, -1};
    const shader_t *lit5 = tr.shaders[RE_RegisterShaderLightMap("lm", five, stylesDefault)];
    const shader_t *lit6 = R_FindShader("lm", six, stylesDefault, 1);
    const shader_t *lit7 = R_FindShader("lm", seven, stylesDefault, 1);
    // Cleared before the assertions that can leave the test, so tr does not keep pointing at this
    // test's world.
    tr.world = nullptr;
    ASSERT_NE(tr.lightmaps[5], nullptr);
    ASSERT_NE(tr.lightmaps[6], nullptr);
    EXPECT_STREQ(tr.lightmaps[5]->name, "test/lm_0005");
    EXPECT_STREQ(tr.lightmaps[6]->name, "test/lm_0006");
    // The count is the highest index found plus one, 6 + 1, not the number of pictures loaded,
    // which is two.
    EXPECT_EQ(tr.numLightmaps, 7);
    EXPECT_EQ(lit5->lightmapIndex[0], 5);
    EXPECT_EQ(lit6->lightmapIndex[0], 6);
    EXPECT_EQ(tr.lightmaps[7], nullptr) << "not looked up under the map's own path";
    EXPECT_EQ(lit7->lightmapIndex[0], LIGHTMAP_VERTEX);
}

TEST_F(ShaderTest, ANameIsFoundAgainPerLightmapSet) {
    Start("again { { map textures/x } }\n");
    const qhandle_t first = re->RegisterShader("again");
    EXPECT_EQ(re->RegisterShader("again"), first);
    const int count = tr.numShaders;
    const shader_t *vertexLit = R_FindShader("again", lightmapsVertex, stylesDefault, 1);
    EXPECT_NE(vertexLit->index, first) << "another lightmap set makes another shader";
    EXPECT_EQ(tr.numShaders, count + 1);
    EXPECT_EQ(re->RegisterShader("gfx/none"), 0);
    EXPECT_EQ(R_FindShader("gfx/none", lightmapsVertex, stylesDefault, 1)->defaultShader, true)
        << "a default shader answers for every set";
    // One entry for the vertex-lit "again" and one for "gfx/none". The second lookup of "gfx/none"
    // adds none, although it asks with another lightmap set.
    EXPECT_EQ(tr.numShaders, count + 2);
}

TEST_F(ShaderTest, AStageWithoutAnImageEndsTheKeptStages) {
    Start("gap { { map textures/x } { blendfunc add } { map textures/y blendfunc add } }\n");
    PrintCapture capture;
    const shader_t *gap = Shader("gap");
    EXPECT_NE(capture.Text().find("Shader gap has a stage with no image\n"), std::string::npos);
    // The first stage is complete, so the shader is usable and not replaced by the default. The
    // last stage has a picture, but it lies behind the gap and is lost with it.
    EXPECT_EQ(gap->numStages, 1) << "only the stage in front of it is kept";
    capture.Clear();
    RunConsole("shaderlist");
    EXPECT_NE(capture.Text().find("\n1         E gen : gap\n"), std::string::npos) << capture.Text();
}

// Sky boxes over the engine's file system in a scratch directory (the
// in-memory files fall through to it), every read the renderer makes recorded.
class SkyBoxPictures : public ShaderTest {
protected:
    // The directory tree and the three path cvars have to be ready before the file system starts.
    // The list of reads is static and is emptied here so that names from an earlier test do not
    // count.
    void SetUp() override {
        ShaderTest::SetUp();
        root = MakeTempDir("skybox");
        WriteHostFile(root + "/install/base/default.cfg", "// defaults\n");
        Cvar_Set("fs_basepath", (root + "/install").c_str());
        Cvar_Set("fs_homepath", (root + "/home").c_str());
        Cvar_Set("fs_cdpath", (root + "/cd").c_str());
        FS_InitFilesystem();
        reads.clear();
    }
    // The renderer goes down first, while the file system it reads through still works, and the
    // directory is removed only after the file system has been shut down.
    void TearDown() override {
        ShaderTest::TearDown();
        FS_Shutdown();
        RemoveTempDir(root);
    }
    // Registers the scripts' shaders with a renderer whose reads are recorded.
    void StartRecorded(const std::string &script) {
        // The hook is set after the start, so the list holds only what later lookups read and not
        // the scan of the scripts.
        Start(script);
        ri.FS_ReadFile = [](const char *name, void **buffer) {
            reads.push_back(name);
            return TrMemReadFile(name, buffer);
        };
    }
    static std::vector<std::string> reads;
    std::string root;
};
std::vector<std::string> SkyBoxPictures::reads;

// Three names share one missing set of pictures. Each name can be parsed just once, so each check
// of a repeated search needs a name that has not been used yet.
const char *const skyScript = "sky/one { skyParms env/gone 512 - }\n"
                              "sky/two { skyParms env/gone 512 - }\n"
                              "sky/three { skyParms env/gone 512 - }\n";

TEST_F(SkyBoxPictures, ASecondParseOfMissingPicturesOpensNoFile) {
    StartRecorded(skyScript);
    const shader_t *one = Shader("sky/one");
    // Each side in turn, each in every picture format the loaders know.
    std::vector<std::string> expected;
    // Six sides in three formats make 18 names, compared in order: one side is tried in every
    // format before the next side begins.
    for (const char *side : {"rt", "lf", "bk", "ft", "up", "dn"})
        for (const char *format : {"jpg", "png", "tga"})
            expected.push_back(std::string("env/gone_") + side + "." + format);
    EXPECT_EQ(reads, expected);
    ASSERT_NE(one->sky, nullptr);
    EXPECT_EQ(one->sky->outerbox[5], tr.defaultImage);

    reads.clear();
    const shader_t *two = Shader("sky/two");
    // The text after the assertion is evaluated only when it fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(reads.empty()) << reads.front();
    ASSERT_NE(two->sky, nullptr);
    for (image_t *side : two->sky->outerbox)
        EXPECT_EQ(side, tr.defaultImage);
}

// A picture that appears where the file system looks is found once the file
// system has changed or a level starts; until then the miss stands.
TEST_F(SkyBoxPictures, APictureThatAppearsIsFoundAfterTheFilesChange) {
    const unsigned pixels[4] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
    const std::string picture = TrTga(2, 2, pixels);
    struct {
        const char *change;
        // Each change is a function without captures and gets what it needs as arguments. The
        // picture comes into being inside it, so that the file and the event under test belong
        // together.
        void (*apply)(const std::string &root, const std::string &picture, rendererExports_t *re);
    } cases[] = {
        {"a file-system restart",
         [](const std::string &root, const std::string &picture, rendererExports_t *) {
             WriteHostFile(root + "/install/base/env/gone_rt.tga", picture);
             FS_Restart();
         }},
        {"a write through the file system",
         [](const std::string &, const std::string &picture, rendererExports_t *) {
             FS_WriteFile("env/gone_rt.tga", picture.data(), static_cast<int>(picture.size()));
         }},
        {"a level's start",
         [](const std::string &root, const std::string &picture, rendererExports_t *re) {
             WriteHostFile(root + "/install/base/env/gone_rt.tga", picture);
             re->RegisterMedia_LevelLoadBegin("next", 0, 0);
         }},
    };
    for (const auto &c : cases) {
        StartRecorded(skyScript);
        EXPECT_EQ(Shader("sky/one")->sky->outerbox[0], tr.defaultImage) << c.change;
        // The picture is written behind the file system's back and must still not be found. It is
        // removed again below, so that the change alone can be the reason when the third shader
        // finds it.
        WriteHostFile(root + "/install/base/env/gone_rt.tga", picture);
        EXPECT_EQ(Shader("sky/two")->sky->outerbox[0], tr.defaultImage)
            << c.change << ": the file system has not changed, the miss stands";
        std::remove((root + "/install/base/env/gone_rt.tga").c_str());

        c.apply(root, picture, re);
        // Side 0 is "rt", the first suffix searched for and the only picture these cases supply.
        const image_t *found = Shader("sky/three")->sky->outerbox[0];
        ASSERT_NE(found, tr.defaultImage) << c.change;
        EXPECT_STREQ(found->name, "env/gone_rt") << c.change;
        // The next round must begin without a found picture or a remembered miss, so the renderer
        // is shut down and its images are cleared.
        re->Shutdown(0, 0);
        R_Images_Clear();
        // The changes leave the picture in different places, the install tree or the home
        // directory. Both are tried, and removing a file that is not there does no harm.
        std::remove((root + "/install/base/env/gone_rt.tga").c_str());
        std::remove((root + "/home/base/env/gone_rt.tga").c_str());
    }
}

}  // namespace
