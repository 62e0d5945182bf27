// The saber files: loading every ".sab" file into one text (comments dropped,
// files joined, the size limit), the key lookup and the queries on it, the
// colour and type names, the blade shaders, the move list's saber choice and
// the hilts attached to the preview character. Fixture: saber files of a few
// lines in the in-memory files; skeletal models that note their calls
// (tests/ui/support/ui_files).
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/support/ui_files.h"
#include "ui/ui_saber.h"

namespace {

// Fixture for the saber tests. SaberParms, ui_saber_parms_parsed and uiInfo are globals that
// outlive a test, so SetUp empties the text and the parsed flag after the base has set up its
// in-memory files, and TearDown puts the title back. Sabers writes files and loads them; Parm then
// asks for one key of one saber.
class UiSaber : public UiFilesTest {
protected:
    void SetUp() override {
        UiFilesTest::SetUp();
        memset(SaberParms, 0, sizeof(SaberParms));
        ui_saber_parms_parsed = 0;
    }
    void TearDown() override {
        // Tests leave titles such as 4 or 5 behind, and the title changes which saber is shown and
        // how many are attached, so a later test would start with the wrong choice.
        uiInfo.moveTitle = 0;
        UiFilesTest::TearDown();
    }
    // Loads saber files by name (listed in name order).
    static void Sabers(const std::map<std::string, std::string> &files) {
        // Adds to rec.files without clearing it: files set earlier in the same test are loaded
        // too, unless one of the same name replaces them.
        for (const auto &[name, text] : files)
            rec.files["ext_data/sabers/" + name] = text;
        UI_SaberLoadParms();
    }
    // Gives "(none)" when the lookup fails, which keeps a missing key apart from any value the
    // tests use. The size handed on may be smaller than the buffer, to see a value cut, but must
    // never exceed its 64 bytes.
    static std::string Parm(const char *saber, const char *key, int size = 64) {
        char out[64] = "(none)";
        return UI_SaberParseParm(saber, key, out, size) ? out : "(none)";
    }
};

// The word "stock" stands only in the comment, so a search for it shows whether comments were
// dropped. single_1 has a negative length and a separate one for its second blade; dual_1 has no
// name, skin, length or radius, so queries on it show the fallbacks. The text must end with the
// brace, as the joining test looks for the space put after it.
constexpr const char *STOCK = R"(// the stock sabers
single_1
{
	name		"Single Saber"
	saberType	SABER_SINGLE
	saberModel	"models/weapons/hilt_1/model.krm"
	customSkin	"models/weapons/hilt_1/gold.skin"
	saberLength	-5
	saberLength2	35
	saberRadius	2.5
}
/* the staff */ dual_1 {
	saberType	SABER_STAFF
	numBlades	2
	saberModel	"models/weapons/hilt_2/model.krm"
	bladeStyle2Start 1
	noBlade2	1
})";

TEST_F(UiSaber, LoadingJoinsTheFilesWithoutCommentsAndAnsweredQueriesReadThem) {
    // The second file begins with its saber's name and no white space; without the added space the
    // joined text would read "}broad_1" and the name would not stand alone.
    Sabers({{"a.sab", STOCK}, {"b.sab", "broad_1 { saberType SABER_BROAD\nnumBlades 12 }"}});
    EXPECT_EQ(ui_saber_parms_parsed, 1);
    EXPECT_EQ(std::string(SaberParms).find("stock"), std::string::npos) << "comments are dropped";
    EXPECT_NE(std::string(SaberParms).find("} broad_1"), std::string::npos)
        << "a file ending with a brace is followed by a space";
    EXPECT_EQ(Parm("single_1", "name"), "Single Saber");
    EXPECT_EQ(Parm("SINGLE_1", "SABERMODEL"), "models/weapons/hilt_1/model.krm") << "names and keys in any case";
    EXPECT_EQ(Parm("dual_1", "saberType"), "SABER_STAFF");
    EXPECT_EQ(Parm("broad_1", "numBlades"), "12") << "the next file's first saber is found";
    EXPECT_EQ(Parm("broad_1", "name"), "(none)");
    EXPECT_EQ(Parm("none_1", "name"), "(none)");
    EXPECT_EQ(Parm("", "name"), "(none)");
    EXPECT_EQ(Parm(nullptr, "name"), "(none)");
    // A size of 8 leaves room for seven characters and the terminator, which is exactly "models/".
    EXPECT_EQ(Parm("single_1", "saberModel", 8), "models/") << "cut to the caller's buffer";
    // The shaders of every colour, each glow then its core.
    ASSERT_GE(rec.shaders.size(), 12u);
    EXPECT_EQ(rec.shaders[0], "gfx/effects/sabers/red_glow");
    EXPECT_EQ(rec.shaders[1], "gfx/effects/sabers/red_line");
    EXPECT_EQ(rec.shaders[11], "gfx/effects/sabers/purple_line");
    // Handles count from 1 while rec.shaders counts from 0: red_glow at index 0 has handle 1, and
    // purple_line at index 11 has handle 12.
    EXPECT_EQ(redSaberGlowShader, 1);
    EXPECT_EQ(purpleSaberCoreShader, 12);
}

TEST_F(UiSaber, LookupsReportABrokenBlockAndTheFirstDefinitionWins) {
    // Each saber here breaks differently. In "other" everything stands on one line, so passing
    // over the rest of the line after "inner" also passes over "name outer" and the closing brace.
    // "nobrace" is followed by a word instead of a brace, and "open" is never closed.
    Sabers({{"a.sab", "first { name one }\nfirst { name two }\nother { inner { name nested } name outer }\n"
                      "nobrace name\nopen { name y\n"}});
    EXPECT_EQ(Parm("first", "name"), "one");
    EXPECT_EQ(Parm("other", "name"), "(none)") << "a line with another key is skipped whole";
    print.Clear();
    EXPECT_EQ(Parm("nobrace", "name"), "(none)");
    EXPECT_NE(print.Text().find("required string '{' missing\n"), std::string::npos) << print.Text();
    print.Clear();
    EXPECT_EQ(Parm("open", "saberType"), "(none)");
    EXPECT_NE(print.Text().find("^1ERROR: unexpected EOF while parsing 'open'\n"), std::string::npos);
    // The text now ends right after the saber's name, so the end is met where the opening brace is
    // expected, which gives another message than an unclosed block.
    Sabers({{"a.sab", "last"}});
    print.Clear();
    EXPECT_EQ(Parm("last", "name"), "(none)");
    EXPECT_NE(print.Text().find("unexpected EOF\n"), std::string::npos);
}

TEST_F(UiSaber, AKeyWithoutValueIsPassedOver) {
    // The first "name" has nothing after it on its line. The second must be read as a key again
    // and not as the first one's value, or the answer would be "name".
    Sabers({{"a.sab", "s {\nname\nname \"found\"\n}"}});
    EXPECT_EQ(Parm("s", "name"), "found");
}

TEST_F(UiSaber, AnUnreadableFileIsReportedAndTheRestLoad) {
    // Set before the call to Sabers, which keeps it, so the load meets a.sab first and has to go
    // on to b.sab.
    rec.files["ext_data/sabers/a.sab"] = "";
    Sabers({{"b.sab", "b_1 { name bee }"}});
    EXPECT_NE(print.Text().find("UI_SaberLoadParms: error reading a.sab\n"), std::string::npos) << print.Text();
    EXPECT_EQ(Parm("b_1", "name"), "bee");
}

TEST_F(UiSaber, SaberDataBeyondTheBufferIsRefusedWholeWithTheSeparatingSpaceCounted) {
    // a.sab ends with a brace; with the space the two fill one byte more than the buffer holds.
    const std::string first = "a_1 { name a }";
    // "b_1 { name b }" is 14 characters long, so the padding brings both files together to
    // MAX_SABER_DATA_SIZE - 1, leaving one byte for the terminator. The space added after a.sab's
    // brace takes that byte, and b.sab no longer fits.
    const std::string second = "b_1 { name b }" + std::string(MAX_SABER_DATA_SIZE - 1 - first.size() - 14, 'x');
    ASSERT_EQ(first.size() + second.size(), static_cast<size_t>(MAX_SABER_DATA_SIZE - 1));
    Sabers({{"a.sab", first}, {"b.sab", second}, {"c.sab", "c_1 { name c }"}});
    EXPECT_NE(print.Text().find("UI_SaberLoadParms: ran out of space before reading b.sab\n"), std::string::npos)
        << print.Text().substr(0, 400);
    EXPECT_EQ(Parm("a_1", "name"), "a");
    EXPECT_EQ(Parm("b_1", "name"), "(none)");
    EXPECT_EQ(Parm("c_1", "name"), "(none)") << "loading stops at the file that does not fit";
    // The length is that of a.sab alone: neither a part of b.sab nor the separating space is left
    // in the text.
    EXPECT_EQ(strlen(SaberParms), first.size());

    // Without the space it fits exactly.
    memset(SaberParms, 0, sizeof(SaberParms));
    // Sabers would replace a.sab and b.sab but leave c.sab from the first load, which would then
    // be one file too many for a full buffer.
    rec.files.clear();
    // Ends with an x instead of a brace, so no space is added. It is 16 characters long, and b.sab
    // is cut to the MAX_SABER_DATA_SIZE - 1 - 16 that remain.
    const std::string open = "a_1 { name a } x";
    Sabers({{"a.sab", open}, {"b.sab", second.substr(0, MAX_SABER_DATA_SIZE - 1 - open.size())}});
    EXPECT_EQ(strlen(SaberParms), static_cast<size_t>(MAX_SABER_DATA_SIZE - 1));
    EXPECT_EQ(Parm("a_1", "name"), "a");
}

TEST_F(UiSaber, BladeCountsLengthsRadiiAndDrawingFollowTheKeys) {
    Sabers({{"a.sab", STOCK},
            {"b.sab", "zero { numBlades 0 }\nneg { numBlades -3 }\nmany { numBlades 12 }\n"
                      "nodraw {\nnoBlade 1\nsaberRadius4 -1\n}"}});
    // Counts are held between 1 and 8: 0 and -3 become 1, and 12 becomes 8. A saber without the
    // key, or one that is not defined, has one blade.
    const struct {
        const char *saber;
        int blades;
    } counts[] = {{"zero", 1}, {"neg", 1}, {"single_1", 1}, {"many", 8}, {"dual_1", 2}, {"none", 1}};
    for (const auto &c : counts)
        EXPECT_EQ(UI_SaberNumBladesForSaber(c.saber), c.blades) << c.saber;
    EXPECT_EQ(UI_SaberBladeLengthForSaber("single_1", 0), 0) << "a negative length is 0";
    // Blades are numbered from 0 but their keys from 1, so blade 1 reads saberLength2.
    EXPECT_EQ(UI_SaberBladeLengthForSaber("single_1", 1), 35) << "blade 1's own key";
    // Blade 2 has no key of its own and falls back to saberLength, whose -5 becomes 0. The default
    // of 40, seen on dual_1, applies only when that key is missing as well.
    EXPECT_EQ(UI_SaberBladeLengthForSaber("single_1", 2), 0);
    EXPECT_EQ(UI_SaberBladeLengthForSaber("dual_1", 0), 40);
    EXPECT_EQ(UI_SaberBladeRadiusForSaber("single_1", 0), 2.5f);
    EXPECT_EQ(UI_SaberBladeRadiusForSaber("dual_1", 0), 3);
    // Blade 3 reads saberRadius4, and its -1 becomes 0 as a negative length does.
    EXPECT_EQ(UI_SaberBladeRadiusForSaber("nodraw", 3), 0);
    // Blade 0 lies before bladeStyle2Start, so noBlade2 does not hide it.
    EXPECT_EQ(UI_SaberShouldDrawBlade("dual_1", 0), 1);
    EXPECT_EQ(UI_SaberShouldDrawBlade("dual_1", 1), 0) << "from bladeStyle2Start on, noBlade2 counts";
    EXPECT_EQ(UI_SaberShouldDrawBlade("nodraw", 0), 0);
    EXPECT_EQ(UI_SaberShouldDrawBlade("single_1", 0), 1);
    EXPECT_EQ(UI_SaberShouldDrawBlade("", 0), 1);
    EXPECT_EQ(UI_SaberShouldDrawBlade(nullptr, 0), 1);
}

TEST_F(UiSaber, ColourAndTypeNamesTranslate) {
    // Names match in any case, and an unknown one such as "pink" gives 4, the same as blue.
    const struct {
        const char *name;
        int color;
    } colors[] = {{"red", 0}, {"ORANGE", 1}, {"yellow", 2}, {"green", 3}, {"blue", 4}, {"purple", 5}, {"pink", 4}};
    for (const auto &c : colors)
        EXPECT_EQ(TranslateSaberColor(c.name), c.color) << c.name;
    int seen[6] = {};
    // Seeding anew on each turn gives rand a known state, so a failing seed can be repeated. The
    // 2000 turns are there to let each of the five allowed colours come up at least once.
    for (unsigned seed = 0; seed < 2000; seed++) {
        srand(seed);
        const int color = TranslateSaberColor("random");
        ASSERT_GE(color, 1) << "random is never red";
        ASSERT_LE(color, 5);
        seen[color]++;
    }
    for (int color = 1; color <= 5; color++)
        EXPECT_GT(seen[color], 0) << color;
    // The order matters: the loop expects each name to give its index plus 1, so SABER_SINGLE is 1
    // and SABER_MORL_SWORD is 12.
    const char *types[] = {"SABER_SINGLE", "SABER_STAFF", "SABER_DAGGER",  "SABER_BROAD",
                           "SABER_PRONG",  "SABER_ARC",   "SABER_SAI",     "SABER_CLAW",
                           "SABER_LANCE",  "SABER_STAR",  "SABER_TRIDENT", "SABER_MORL_SWORD"};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(TranslateSaberType(types[i]), i + 1) << types[i];
    EXPECT_EQ(TranslateSaberType("saber_staff"), SABER_STAFF);
    EXPECT_EQ(TranslateSaberType("SABER_SPOON"), SABER_SINGLE);
}

TEST_F(UiSaber, TheMoveListShowsASaberThatFitsTheTitle) {
    Sabers({{"a.sab", STOCK}, {"b.sab", "odd_1 { saberType SABER_SPOON }\nbare_1 { name bare }"}});
    // Titles 0 and 6 keep whatever g_saber names, even nothing. Under title 5 everything but the
    // staff gives way to dual_1, while the sabers replaced under titles 1, 2 and 4 give way to
    // single_1. odd_1 has a type that is not known and bare_1 has none: odd_1 stays under title 3,
    // bare_1 is replaced under title 4.
    const struct {
        int title;
        const char *saber;
        const char *shown;
    } cases[] = {{0, "dual_1", "dual_1"},
                 {1, "single_1", "single_1"},
                 {2, "dual_1", "single_1"},
                 {4, "bare_1", "single_1"},
                 {3, "odd_1", "odd_1"},
                 {5, "dual_1", "dual_1"},
                 {5, "single_1", "dual_1"},
                 {5, "odd_1", "dual_1"},
                 {5, "bare_1", "dual_1"},
                 {1, "", "single_1"},
                 {0, "", ""},
                 {6, "odd_1", "odd_1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.title) + " " + c.saber);
        uiInfo.moveTitle = static_cast<short>(c.title);
        rec.cvars["g_saber"] = c.saber;
        char out[64];
        UI_GetSaberForMenu(out, 0);
        EXPECT_STREQ(out, c.shown);
    }
    // The loop left g_saber at "odd_1", and title 0 replaces nothing, so "dual_1" can only come
    // from g_saber2.
    rec.cvars["g_saber2"] = "dual_1";
    uiInfo.moveTitle = 0;
    char out[64];
    UI_GetSaberForMenu(out, 1);
    EXPECT_STREQ(out, "dual_1") << "saber 1 comes from g_saber2";
}

// The character model 0 of an item's instance.
int CharacterInstance() {
    // The init call writes the new instance's handle here and answers with the model's index,
    // which is 0 for the first model. Hilts added later therefore start at index 1.
    int instance = 0;
    EXPECT_EQ(testDC.k2InitModel(&instance, "models/players/figure/model.krm", 0, 0, 0, 0, 0), 0);
    return instance;
}

TEST_F(UiSaber, DualSabersGoIntoBothHandsAndASecondAttachReplacesThem) {
    Sabers({{"a.sab", STOCK}});
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    item.modelInstance = CharacterInstance();
    // With this title both g_saber and g_saber2 are attached, one to each hand.
    uiInfo.moveTitle = 4;
    rec.cvars["g_saber"] = "single_1";
    rec.cvars["g_saber2"] = "single_1";
    k2Calls.clear();
    UI_SaberAttachToChar(&item);
    // The hilts become models 1 and 2 beside the character's 0. Loading the sabers has already
    // taken shader handles 1 to 12, so the skins get 13 and 14; the same skin file is registered
    // once for each hilt. Both hand bolts are added on model 0, the character.
    const std::vector<std::string> attached = {
        "init models/weapons/hilt_1/model.krm", "skin 1 0 13", "bolt 0 *r_hand", "attach 1 0 1 0",
        "init models/weapons/hilt_1/model.krm", "skin 2 0 14", "bolt 0 *l_hand", "attach 2 0 2 0"};
    EXPECT_EQ(k2Calls, attached);
    EXPECT_EQ(rec.shaders[12], "skin:models/weapons/hilt_1/gold.skin");
    k2Calls.clear();
    UI_SaberAttachToChar(&item);
    // Stops the test before the two elements are read, as indexing a shorter vector is undefined.
    ASSERT_GE(k2Calls.size(), 2u);
    // The higher index is removed first, then the lower one.
    EXPECT_EQ(k2Calls[0], "remove 2");
    EXPECT_EQ(k2Calls[1], "remove 1");
    EXPECT_EQ(LiveModels(item.modelInstance),
              (std::vector<std::string>{"models/players/figure/model.krm", "models/weapons/hilt_1/model.krm",
                                        "models/weapons/hilt_1/model.krm"}))
        << "one set of sabers";

    // g_saber2 still names single_1, but under this title only the first saber is attached. dual_1
    // has no customSkin, so its skin call carries -1 and 0 in place of a registered skin.
    uiInfo.moveTitle = 5;
    rec.cvars["g_saber"] = "dual_1";
    k2Calls.clear();
    UI_SaberAttachToChar(&item);
    EXPECT_EQ(k2Calls, (std::vector<std::string>{"remove 2", "remove 1", "init models/weapons/hilt_2/model.krm",
                                                 "skin 1 -1 0", "bolt 0 *r_hand", "attach 1 0 1 0"}))
        << "one saber, without a skin of its own";
    EXPECT_EQ(LiveModels(item.modelInstance).size(), 2u);
}

TEST_F(UiSaber, ASaberWhoseModelCannotBeAddedIsSkipped) {
    Sabers({{"a.sab", STOCK}});
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    item.modelInstance = CharacterInstance();
    rec.cvars["g_saber"] = "single_1";
    // 0 would name the character itself: nothing was added.
    for (int answer : {-1, 0}) {
        SCOPED_TRACE(answer);
        k2InitAnswer = answer;
        k2Calls.clear();
        UI_SaberAttachToChar(&item);
        // The init call stands alone: no skin, bolt or attach follows it, and the second round
        // finds no hilt from the first to remove.
        EXPECT_EQ(k2Calls, std::vector<std::string>{"init models/weapons/hilt_1/model.krm"});
    }
    k2InitAnswer = K2_INIT_ADDS;
    itemDef_s empty;
    memset(&empty, 0, sizeof(empty));
    k2Calls.clear();
    UI_SaberAttachToChar(&empty);
    EXPECT_TRUE(k2Calls.empty()) << "nothing without a character";
}

constexpr const char *SABER_MENU = R"(
menuDef { name "saberMenu" rect 0 0 640 480 visible 1
  itemDef { name "saber" type ITEM_TYPE_MODEL rect 20 20 200 100 isSaber 1 visible 1 }
  itemDef { name "saber2" type ITEM_TYPE_MODEL rect 20 200 200 100 isSaber2 1 visible 1 }
}
)";

TEST_F(UiSaber, TheHiltPreviewShowsTheChosenSabersModelAndSkin) {
    // Stored directly and not through Sabers, which would load the files itself and hide whether
    // parsing the menu does so.
    rec.files["ext_data/sabers/a.sab"] = STOCK;
    Load(SABER_MENU);
    EXPECT_EQ(ui_saber_parms_parsed, 1) << "the saber keywords load the files";
    Menus_ActivateByName("saberMenu");
    rec.cvars["ui_saber"] = "single_1";
    rec.cvars["ui_saber2"] = "dual_1";
    k2Calls.clear();
    // The argument picks both the cvar and the item: 0 takes ui_saber and the isSaber item, 1
    // takes ui_saber2 and the isSaber2 item.
    UI_UpdateSaberHilt(0);
    itemDef_s *saber = ItemNamed("saberMenu", "saber");
    EXPECT_EQ(LiveModels(saber->modelInstance), std::vector<std::string>{"models/weapons/hilt_1/model.krm"});
    EXPECT_EQ(rec.shaders.back(), "skin:models/weapons/hilt_1/gold.skin");
    // The skin was the last thing registered, so its handle, counted from 1, equals the length of
    // the list.
    EXPECT_EQ(k2Calls.back(), "skin 0 0 " + std::to_string(rec.shaders.size()));
    k2Calls.clear();
    UI_UpdateSaberHilt(1);
    itemDef_s *saber2 = ItemNamed("saberMenu", "saber2");
    EXPECT_EQ(LiveModels(saber2->modelInstance), std::vector<std::string>{"models/weapons/hilt_2/model.krm"});
    EXPECT_EQ(k2Calls.back(), "skin 0 -1 0") << "no skin of its own";
    // No file defines this saber, so there is no model to show, and the hilt already in the item
    // is not touched.
    rec.cvars["ui_saber"] = "none_1";
    k2Calls.clear();
    UI_UpdateSaberHilt(0);
    EXPECT_TRUE(k2Calls.empty()) << "a saber without a model leaves the item";
}

// The blades as scene entities: the bolts the skeletal slots answer here are
// given by name below, the entities the display context is handed recorded.
std::vector<refEntity_t> bladeEntities;
std::map<std::string, int> boltNumbers;          // "model name" -> bolt; missing: -1
std::map<int, std::vector<float>> boltMatrices;  // bolt -> 3 rows of 4

void UseBladeSlots() {
    // Only the entities are cleared. boltNumbers and boltMatrices keep what an earlier test gave
    // them, so each test has to assign both after this call.
    bladeEntities.clear();
    testDC.addRefEntityToScene = [](const refEntity_t *e) { bladeEntities.push_back(*e); };
    testDC.k2AddBolt = [](int *, int model, const char *name) {
        // The key is the model's index, a space and the bolt's name, such as "0 *blade1". A bolt
        // left out of the map answers -1, which is how a test describes a hilt without blade
        // bolts.
        auto found = boltNumbers.find(std::to_string(model) + " " + name);
        return found == boltNumbers.end() ? -1 : found->second;
    };
    testDC.k2GetBoltMatrix = [](int *, int, int bolt, float *matrix) {
        // Checked before the map is indexed, because operator[] would add an empty vector and the
        // copy would then read 12 floats that are not there.
        if (!boltMatrices.count(bolt))
            return 0;
        memcpy(matrix, boltMatrices[bolt].data(), 12 * sizeof(float));
        return 1;
    };
}

// A blade as its two entities show it: the glow from base along dir for the
// length, the core line from base to the blade's end.
void ExpectBlade(size_t first, const vec3_t base, const vec3_t dir, float length, float radius, qhandle_t glow,
                 qhandle_t core) {
    // A failed ASSERT leaves only this helper and not the test that called it, so the tests check
    // the number of entities themselves first.
    ASSERT_GE(bladeEntities.size(), first + 2);
    const refEntity_t &g = bladeEntities[first], &c = bladeEntities[first + 1];
    EXPECT_EQ(g.reType, RT_SABER_GLOW);
    EXPECT_EQ(g.customShader, glow);
    // The glow carries its length in the rotation field, while the core line carries it as the
    // distance between its two ends.
    EXPECT_EQ(g.rotation, length);
    // The allowance is a tenth of the radius: 3 may come out as anything from about 2.7 to 3.3.
    EXPECT_NEAR(g.radius, radius, radius * 0.1f + 1e-4f) << "a little shimmer, no more";
    EXPECT_EQ(c.reType, RT_LINE);
    EXPECT_EQ(c.customShader, core);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(g.origin[i], base[i], 1e-4) << i;
        EXPECT_NEAR(g.axis[0][i], dir[i], 1e-4) << i;
        EXPECT_NEAR(c.origin[i], base[i], 1e-4) << i;
        // With base (100, 10, 0), direction (0, 1, 0) and length 20 the line has to end at (100,
        // 30, 0).
        EXPECT_NEAR(c.oldorigin[i], base[i] + length * dir[i], 1e-4) << i;
    }
}

TEST_F(UiSaber, ASaberItemsBladesLeaveItsHiltBoltsPlacedWithTheEntity) {
    Sabers({{"a.sab", "staff_t {\nnumBlades 2\nsaberLength 20\nsaberLength2 10\nsaberRadius 2\n}"}});
    UseBladeSlots();
    boltNumbers = {{"0 *blade1", 1}, {"0 *blade2", 2}};
    // In each row the first number belongs to the x axis, along which the blade runs, and the
    // fourth to the position. Bolt 1 sits at (10, 0, 0) and points along x; bolt 2 sits at the
    // model's origin and points the other way.
    boltMatrices = {{1, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}}, {2, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}}};
    rec.cvars["ui_saber"] = "staff_t";
    rec.cvars["ui_saber_color"] = "red";
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    item.modelInstance = CharacterInstance();
    // With 4 set the saber comes from ui_saber; the next test sets 2 in its place and the saber
    // comes from g_saber.
    item.modelFlags = 1 | 4;
    // Turned a quarter to the left: the model's x is the world's y, its y the world's -x.
    const vec3_t origin = {100, 0, 0}, angles = {0, 90, 0};
    UI_SaberDrawBlades(&item, origin, angles);
    ASSERT_EQ(bladeEntities.size(), 4u);
    // The quarter turn takes bolt 1's place (10, 0, 0) to (0, 10, 0), and the entity's origin
    // makes it (100, 10, 0). The axes turn the same way: x becomes (0, 1, 0) and -x becomes (0,
    // -1, 0).
    const vec3_t tip = {100, 10, 0}, out = {0, 1, 0}, back = {0, -1, 0};
    ExpectBlade(0, tip, out, 20, 2, redSaberGlowShader, redSaberCoreShader);
    ExpectBlade(2, origin, back, 10, 2, redSaberGlowShader, redSaberCoreShader);
}

TEST_F(UiSaber, WithoutBladeBoltsAStaffHoldsItsBladesBothWaysFromTheHand) {
    Sabers({{"a.sab", "staff_t {\nsaberType SABER_STAFF\nsaberModel \"models/h.krm\"\nnumBlades 2\n}\n"
                      "half_t {\nsaberModel \"models/h.krm\"\nnumBlades 2\nbladeStyle2Start 1\nnoBlade2 1\n}"}});
    UseBladeSlots();
    // Only the hand is listed, so the search for blade bolts gets -1 and the blades have to be
    // placed from the palm.
    boltNumbers = {{"0 *r_hand", 7}};
    boltMatrices = {{7, {0, 1, 0, -10, 0, 0, 1, 0, -1, 0, 0, 28}}};  // x axis down, at the palm
    itemDef_s item;
    memset(&item, 0, sizeof(item));
    item.modelInstance = CharacterInstance();
    item.modelFlags = 1 | 2;
    const vec3_t origin = {0, 0, 0}, angles = {0, 0, 0};
    rec.cvars["g_saber"] = "staff_t";
    UI_SaberDrawBlades(&item, origin, angles);
    const vec3_t palm = {-10, 0, 28}, down = {0, 0, -1}, up = {0, 0, 1};
    ASSERT_EQ(bladeEntities.size(), 4u);
    // The saber gives no length or radius and the test sets no colour, so the defaults show: 40, 3
    // and blue.
    ExpectBlade(0, palm, down, 40, 3, blueSaberGlowShader, blueSaberCoreShader);
    // The second blade starts at the same palm and runs against the first, along the negated x
    // axis.
    ExpectBlade(2, palm, up, 40, 3, blueSaberGlowShader, blueSaberCoreShader);

    bladeEntities.clear();
    // half_t has two blades as well, but noBlade2 applies from blade 1 on, so only blade 0 adds
    // its glow and core.
    rec.cvars["g_saber"] = "half_t";
    UI_SaberDrawBlades(&item, origin, angles);
    EXPECT_EQ(bladeEntities.size(), 2u) << "the second style's blade is not drawn";
    bladeEntities.clear();
    // The saber stays the same and only the 2 is taken away, so the empty result is due to the
    // flags.
    item.modelFlags = 1;
    UI_SaberDrawBlades(&item, origin, angles);
    EXPECT_TRUE(bladeEntities.empty()) << "neither a character nor a saber item";
}

}  // namespace
