// Skins and the animation configuration cache: skin files and three-part
// names, tag lines, the surface limit, over-long names, bare shaders, the
// comma tokens, the skin list and the cached animation texts.
// Fixture: short skin and configuration texts served from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/renderer/support/tr_models.h"

namespace {

// The animation texts come through the file-handle calls; a handle is the
// file's position in this list plus one.
std::vector<std::string> openNames;
// Parallel to openNames: index f - 1 holds the bytes of handle f and, in readAt, how far it has
// been read. The three grow together and are cleared together in SetUp.
std::vector<std::string> openBytes;
std::vector<size_t> readAt;
// Counts attempts, failed ones included, because OpenRead adds to it before looking the name up.
int opens;

int OpenRead(const char *name, int *f, int) {
    opens++;
    void *data = nullptr;
    const int length = TrMemReadFile(name, &data);
    if (!data) {
        *f = 0;
        // Handle 0 is free to mean failure, since real handles start at 1.
        return -1;
    }
    openNames.push_back(name);
    // Built with the explicit length and copied, so the text outlives the TrMemFreeFile below and
    // may contain zero bytes.
    openBytes.emplace_back(static_cast<char *>(data), length);
    readAt.push_back(0);
    TrMemFreeFile(data);
    *f = static_cast<int>(openNames.size());
    return length;
}

int Read(void *buffer, int len, int f) {
    // at() throws for a handle outside the list, 0 included, which protects the unchecked readAt[f
    // - 1] that follows.
    const std::string &bytes = openBytes.at(f - 1);
    // Cut to what is left: a 500-byte file read with len 1000 gives 500, and the next read gives
    // 0.
    const int n = std::min(len, static_cast<int>(bytes.size() - readAt[f - 1]));
    memcpy(buffer, bytes.data() + readAt[f - 1], n);
    readAt[f - 1] += n;
    return n;
}

// Nothing to release: handles are not reused, and the lists stay until the next SetUp clears them.
void Close(int) {}

class SkinTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        TrMemResetFiles();
        // The animation cache is looked up by name, so a text kept from an earlier test could
        // answer here without opening a file.
        RE_AnimationCFGs_DeleteAll();
        // Pictures for the shaders the skins name, so each is a shader of its own name.
        const unsigned pixel = 0xFFFFFFFF;
        for (const char *name : {"models/x/head", "models/X/Head", "models/x/arm", "models/x/lower", "models/x/flat"})
            TrMemSetFile(std::string(name) + ".tga", TrTga(1, 1, &pixel));
        Register();
        TrCountFileReads();
        ri.FS_FOpenFileRead = OpenRead;
        ri.FS_Read = Read;
        ri.FS_FCloseFile = Close;
        // Zeroed after Register, so a test counts only the opens it causes itself.
        opens = 0;
        openNames.clear();
        openBytes.clear();
        readAt.clear();
    }
    void TearDown() override {
        RendererTest::TearDown();
        RE_AnimationCFGs_DeleteAll();
        TrMemResetFiles();
    }
    const skin_t *Skin(qhandle_t h) { return R_GetSkinByHandle(h); }
};

TEST_F(SkinTest, ThreePartNamesReadTheirFilesInOrderIntoOneSkin) {
    TrMemSetFile("models/x/head.skin", "head,models/x/head\n");
    TrMemSetFile("models/x/torso.skin", "torso,models/x/torso\n");
    TrMemSetFile("models/x/lower.skin", "lower,models/x/lower\n");
    // The part before the first bar is put in front of each name. The last name brings its own
    // extension, while the other two have .skin added.
    const qhandle_t h = re->RegisterSkin("models/x/|head|torso|lower.skin");
    ASSERT_GT(h, 0);
    std::vector<std::string> skinFiles;
    // The order list can also hold the shaders' pictures, so only skin files are kept. The size
    // test comes first because size() - 5 would wrap around on a shorter name.
    for (const std::string &name : trFileReadOrder)
        if (name.size() > 5 && name.substr(name.size() - 5) == ".skin")
            skinFiles.push_back(name);
    EXPECT_EQ(skinFiles,
              (std::vector<std::string>{"models/x/head.skin", "models/x/torso.skin", "models/x/lower.skin"}));
    ASSERT_EQ(Skin(h)->numSurfaces, 3);
    // Surfaces are appended across the files, so index 2 is the single line of the third file.
    EXPECT_STREQ(Skin(h)->surfaces[2]->name, "lower");
    EXPECT_STREQ(Skin(h)->surfaces[2]->shader->name, "models/x/lower");
}

TEST_F(SkinTest, SplitNamesNeedThreeBars) {
    char head[MAX_QPATH], torso[MAX_QPATH], lower[MAX_QPATH];
    EXPECT_FALSE(RE_SplitSkins("models/x/plain.skin", head, torso, lower));
    EXPECT_FALSE(RE_SplitSkins("models/x/|a|b.skin", head, torso, lower));
    ASSERT_TRUE(RE_SplitSkins("m/|h|t|l.skin", head, torso, lower));
    EXPECT_STREQ(head, "m/h.skin");
    EXPECT_STREQ(torso, "m/t.skin");
    EXPECT_STREQ(lower, "m/l.skin");
}

TEST_F(SkinTest, TagLinesAreSkippedAndSurfaceNamesLowerCased) {
    // Four lines give two surfaces: the tag and the comment add none, and the quotes around the
    // last shader name are dropped.
    TrMemSetFile("models/x/one.skin", "tag_head,\nHEAD,models/X/Head\n// a comment\nArm,\"models/x/arm\"\n");
    const qhandle_t h = re->RegisterSkin("models/x/one.skin");
    ASSERT_GT(h, 0);
    ASSERT_EQ(Skin(h)->numSurfaces, 2);
    EXPECT_STREQ(Skin(h)->surfaces[0]->name, "head");
    EXPECT_STREQ(Skin(h)->surfaces[0]->shader->name, "models/X/Head") << "shader names as written";
    EXPECT_STREQ(Skin(h)->surfaces[1]->name, "arm");
    EXPECT_STREQ(Skin(h)->surfaces[1]->shader->name, "models/x/arm");
}

TEST_F(SkinTest, The129thSurfaceIsRefusedWithAWarning) {
    std::string text;
    // Surfaces s0 to s139: the first 128 are kept, up to s127, and the last 12 are dropped while
    // the skin still registers.
    for (int i = 0; i < 140; i++)
        text += "s" + std::to_string(i) + ",models/x/s\n";
    TrMemSetFile("models/x/many.skin", text);
    PrintCapture capture;
    const qhandle_t h = re->RegisterSkin("models/x/many.skin");
    ASSERT_GT(h, 0);
    EXPECT_EQ(Skin(h)->numSurfaces, 128);
    EXPECT_STREQ(Skin(h)->surfaces[127]->name, "s127");
    EXPECT_NE(capture.Text().find("WARNING: RE_RegisterSkin( 'models/x/many.skin' ) more than 128 surfaces!\n"),
              std::string::npos);
}

TEST_F(SkinTest, ASurfaceNameThatDoesNotFitIsRefused) {
    const std::string longName(70, 'n');
    TrMemSetFile("models/x/long.skin", longName + ",models/x/a\nshort,models/x/b\n");
    PrintCapture capture;
    const qhandle_t h = re->RegisterSkin("models/x/long.skin");
    ASSERT_GT(h, 0);
    // Only the over-long line is lost; its shader name is passed over too, so the next line still
    // parses as a surface.
    ASSERT_EQ(Skin(h)->numSurfaces, 1);
    EXPECT_STREQ(Skin(h)->surfaces[0]->name, "short");
    EXPECT_NE(capture.Text().find("WARNING: RE_RegisterSkin( 'models/x/long.skin' ) surface name '" +
                                  longName.substr(0, 63) + "...' is too long\n"),
              std::string::npos)
        << capture.Text();
}

TEST_F(SkinTest, HandlesAreReusedAndMissingSkinsFailWithoutASecondRead) {
    TrMemSetFile("models/x/one.skin", "head,models/x/head\n");
    const qhandle_t h = re->RegisterSkin("models/x/one.skin");
    // The lookup ignores case, so another spelling returns the existing handle.
    EXPECT_EQ(re->RegisterSkin("MODELS/X/ONE.skin"), h);
    PrintCapture capture;
    EXPECT_EQ(re->RegisterSkin("models/x/none.skin"), 0);
    EXPECT_EQ(re->RegisterSkin("models/x/none.skin"), 0);
    EXPECT_EQ(TrFileReads("models/x/none.skin"), 1);
    EXPECT_NE(capture.Text().find("WARNING: RE_RegisterSkin( 'models/x/none.skin' ) failed to load!\n"),
              std::string::npos);
    EXPECT_EQ(re->RegisterSkin(""), 0);
    // 7 + 60 + 5 = 72 characters, over the limit for a skin name.
    EXPECT_EQ(re->RegisterSkin(("models/" + std::string(60, 's') + ".skin").c_str()), 0);
    EXPECT_NE(capture.Text().find("Empty name passed to RE_RegisterSkin\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("Skin name exceeds MAX_YPATH\n"), std::string::npos);
}

TEST_F(SkinTest, AShaderNameIsASkinOfOneNamelessSurface) {
    const qhandle_t h = re->RegisterSkin("models/x/flat");
    ASSERT_GT(h, 0);
    ASSERT_EQ(Skin(h)->numSurfaces, 1);
    EXPECT_STREQ(Skin(h)->surfaces[0]->name, "");
    EXPECT_STREQ(Skin(h)->surfaces[0]->shader->name, "models/x/flat");
    // Reading the picture with its .tga ending is allowed; what must not come first is a read of
    // the bare name as if it were a skin file.
    EXPECT_TRUE(trFileReadOrder.empty() || trFileReadOrder[0] != "models/x/flat");
    // A handle out of range yields skin 0, so the caller gets a usable skin and not a null
    // pointer.
    EXPECT_EQ(R_GetSkinByHandle(9999), tr.skins[0]);
    EXPECT_STREQ(tr.skins[0]->name, "<default skin>");
}

TEST_F(SkinTest, CommaTokensSkipCommentsAndKeepQuotedText) {
    char text[] = "  /* block */ first,second // line\n\"quoted, text\" next";
    char *cursor = text;
    EXPECT_STREQ(CommaParse(&cursor), "first");
    // The parser stops at the comma without consuming it; stepping over it is the caller's job.
    EXPECT_EQ(*cursor, ',');
    cursor++;
    EXPECT_STREQ(CommaParse(&cursor), "second");
    EXPECT_STREQ(CommaParse(&cursor), "quoted, text");
    EXPECT_STREQ(CommaParse(&cursor), "next");
    EXPECT_STREQ(CommaParse(&cursor), "");
    char *none = nullptr;
    EXPECT_STREQ(CommaParse(&none), "");
    EXPECT_EQ(none, nullptr);
    // A token longer than the buffer keeps 1023 characters.
    std::string huge(3000, 'z');
    cursor = huge.data();
    EXPECT_EQ(strlen(CommaParse(&cursor)), 1023u);
    // All 3000 characters are consumed although 1023 are returned, so the rest does not come back
    // as a further token.
    EXPECT_EQ(*cursor, 0);
}

TEST_F(SkinTest, SkinListShowsEverySurface) {
    TrMemSetFile("models/x/one.skin", "head,models/x/head\n");
    const qhandle_t h = re->RegisterSkin("models/x/one.skin");
    PrintCapture capture;
    RunConsole("skinlist");
    char expected[128];
    // The handle is padded to three places, as in the "  0:" of the default skin below.
    snprintf(expected, sizeof(expected), "%3i:models/x/one.skin\n       head = models/x/head\n", h);
    EXPECT_NE(capture.Text().find(expected), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("  0:<default skin>\n"), std::string::npos);
}

TEST_F(SkinTest, AnimationTextsAreCopiedBoundedAndCached) {
    const std::string text(500, 'a');
    TrMemSetFile("models/x/animation.cfg", text);
    char dest[10];
    // Filled with z so that the terminator must come from the call: ten bytes hold nine letters
    // and the zero. The return value is the full length of 500, not the count copied.
    memset(dest, 'z', sizeof(dest));
    EXPECT_EQ(re->GetAnimationCFG("models/x/animation.cfg", dest, sizeof(dest)), 500);
    EXPECT_EQ(std::string(dest), std::string(9, 'a'));
    // A null buffer of size 0 just asks for the length, and the different case still finds the
    // cached text.
    EXPECT_EQ(re->GetAnimationCFG("MODELS/X/animation.cfg", nullptr, 0), 500);
    EXPECT_EQ(opens, 1) << "the second call reads no file";
    EXPECT_EQ(re->GetAnimationCFG("models/x/missing.cfg", dest, sizeof(dest)), 0);
    TrMemSetFile("models/x/empty.cfg", "");
    // An empty file returns 0 just as a missing one does, so the result alone does not tell them
    // apart.
    EXPECT_EQ(re->GetAnimationCFG("models/x/empty.cfg", dest, sizeof(dest)), 0);
    RE_AnimationCFGs_DeleteAll();
    EXPECT_EQ(re->GetAnimationCFG("models/x/animation.cfg", nullptr, 0), 500);
    // The first read, the missing file, the empty file, and the reread after the cache was
    // emptied.
    EXPECT_EQ(opens, 4);
}

}  // namespace
