// The character preview: the animation-name table, animation.cfg reading and
// sets, the display context's animation call, the player-model list, the
// character and saber cvar helpers, the preview refresh and the character
// feeders, and the sounds.cfg reader. Fixture: model folders, choice files,
// skins, icons and animation files written as a few lines into the in-memory
// files; skeletal models that note their calls (tests/ui/support/ui_files).
#include <cstring>
#include <memory>

#include "tests/ui/support/ui_files.h"
#include "ui/ui_character.h"
#include "ui/ui_saber.h"

namespace {

// Drives the character preview code with nothing real behind it: a test writes files into
// rec.files and settings into rec.cvars, calls the UI function, then reads what it left in uiInfo,
// the cvars, the printed text or k2Calls. Model() supplies folders the list builder accepts, and
// ItemWithModel() supplies an item the animation call can act on. The animation sets live in
// globals, so SetUp empties them before each test. The expected k2Calls are whole lists in several
// tests, so calls made while preparing have to be cleared first.
class UiCharacter : public UiFilesTest {
protected:
    void SetUp() override {
        UiFilesTest::SetUp();
        // Clear the sets and their count together: tests below expect their first folder in slot 0
        // and a refusal once four slots are taken, which would fail if sets of an earlier test in
        // the same process remained.
        memset(ui_knownAnimFileSets, 0, sizeof(ui_knownAnimFileSets));
        ui_numKnownAnimFileSets = 0;
    }
    // A model folder with a choice file, the skins and an icon for each.
    static void Model(const std::string &folder, const std::vector<std::string> &skins,
                      const std::string &choices = "red { setcvar ui_char_color_red 255 }\n") {
        const std::string at = "models/players/" + folder + "/";
        rec.files[at + "PlayerChoice.txt"] = choices;
        for (const std::string &skin : skins) {
            rec.files[at + skin + ".skin"] = "hips,models/x\n";
            // The content is no real image, so listing a skin can rest only on the icon being
            // there under the right name.
            rec.files[at + "icon_" + skin + ".jpg"] = "picture";
        }
    }
    // An item holding an instance with one model.
    itemDef_s *ItemWithModel() {
        item = std::make_unique<itemDef_s>();
        memset(item.get(), 0, sizeof(itemDef_s));
        // The first model of a new instance takes index 0, the model the animation call is later
        // expected to work on.
        EXPECT_EQ(testDC.k2InitModel(&item->modelInstance, "models/players/test/model.krm", 0, 0, 0, 0, 0), 0);
        // Drops the "init" line just noted, so that callers can compare k2Calls with exactly the
        // calls they cause themselves.
        k2Calls.clear();
        return item.get();
    }
    // Owns what ItemWithModel() returns; that pointer is good until the next ItemWithModel() call
    // replaces the item or the fixture ends.
    std::unique_ptr<itemDef_s> item;
};

TEST_F(UiCharacter, TheAnimationTableNamesFifteenHundredFortyFourAnimationsInOrder) {
    UI_InitAnimTable();
    // Positions counted by hand from the table's runs: 9 face names, then
    // BOTH_DEATH1..25; seven saber blocks of 77 from 126, the level-1 stance
    // names 49 and the returns 56 into each block.
    const struct {
        int id;
        const char *name;
    } cases[] = {{0, "FACE_TALK0"},           {4, "FACE_TALK4"},      {9, "BOTH_DEATH1"},     {33, "BOTH_DEATH25"},
                 {125, "BOTH_THERMAL_THROW"}, {126, "BOTH_A1_T__B_"}, {203, "BOTH_A2_T__B_"}, {252, "BOTH_S2_S1_T_"},
                 {560, "BOTH_S6_S6_T_"},      {567, "BOTH_R6_B__S6"}, {664, "BOTH_D7_B____"}, {665, "BOTH_P1_S1_T_"},
                 {1494, "BOTH_CIN_1"},        {1543, "BOTH_CIN_50"}};
    // The positions follow from the runs: the sixth saber block starts at 126 + 5 * 77 = 511, so
    // its stance names start at 511 + 49 = 560 and its returns at 511 + 56 = 567. The seventh ends
    // at 126 + 7 * 77 - 1 = 664, and BOTH_P1_S1_T_ follows at 665.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(animTable[c.id].name, nullptr);
        EXPECT_STREQ(animTable[c.id].name, c.name);
        EXPECT_EQ(animTable[c.id].id, c.id);
        EXPECT_EQ(UI_AnimNumberForName(c.name), c.id);
    }
    // One entry past the last animation is an end mark with a null name and id -1, so the table
    // needs MAX_ANIMATIONS + 1 entries.
    EXPECT_EQ(animTable[MAX_ANIMATIONS].name, nullptr);
    EXPECT_EQ(animTable[MAX_ANIMATIONS].id, -1);
    EXPECT_EQ(UI_AnimNumberForName("both_stand1"), UI_AnimNumberForName("BOTH_STAND1")) << "case does not matter";
    EXPECT_EQ(UI_AnimNumberForName("BOTH_NOSUCH"), -1);
    // Every name is found at its own place, in any case, by the table's walk
    // and by the lookup the readers use.
    for (int i = 0; i < MAX_ANIMATIONS; i++) {
        std::string lower = animTable[i].name;
        // tolower is only defined for unsigned char values and EOF, hence the cast before the
        // call.
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // Comparing with i also proves the names unique: a name that stood twice would be found at
        // one place only and fail at the other.
        ASSERT_EQ(GetIDForString(animTable, animTable[i].name), i) << animTable[i].name;
        ASSERT_EQ(UI_AnimNumberForName(lower.c_str()), i) << lower;
    }
}

TEST_F(UiCharacter, FrameRatesGiveFrameTimesThatFitAndNeverReachZero) {
    const struct {
        float rate;
        int16_t lerp;
    } cases[] = {{20, 50},  {0, 1000},   {-3, -334}, {3, 334},     {30, 34},       {1000, 1},
                 {5000, 1}, {-5000, -1}, {1e30f, 1}, {-1e30f, -1}, {0.01f, 32767}, {-0.01f, -32768}};
    for (const auto &c : cases)
        EXPECT_EQ(UI_FrameLerpForRate(c.rate), c.lerp) << c.rate;
}

TEST_F(UiCharacter, AnAnimationFileFillsItsSetAndSkipsUnknownLines) {
    // Each row is a case of its own: a plain one, an unknown name with more values than a row has,
    // a lower-case name with a negative rate, a rate of 0, and a row that stops after two values.
    rec.files["models/players/test/animation.cfg"] = "// name first frames loop fps\n"
                                                     "BOTH_STAND1 10 12 0 20\n"
                                                     "BOTH_NOSUCH 1 2 3 4 5 6\n"
                                                     "both_walk1 30 8 -1 -3\n"
                                                     "BOTH_RUN1 40 4 0 0\n"
                                                     "BOTH_JUMP1 50 6\n";
    // Starts at a value the function never gives here, so the 0 expected below must have been
    // written by the call.
    int set = -2;
    ASSERT_EQ(UI_ParseAnimFileSet("models/players/test/model", &set), 1);
    EXPECT_EQ(set, 0);
    // The set is kept under the folder alone; the last part of the path passed in is dropped.
    EXPECT_STREQ(ui_knownAnimFileSets[0].filename, "models/players/test");
    const animation_t *anims = ui_knownAnimFileSets[0].animations;
    const animation_t &stand = anims[UI_AnimNumberForName("BOTH_STAND1")];
    EXPECT_EQ(stand.firstFrame, 10);
    EXPECT_EQ(stand.numFrames, 12);
    EXPECT_EQ(stand.loopFrames, 0);
    EXPECT_EQ(stand.frameLerp, 50);
    const animation_t &walk = anims[UI_AnimNumberForName("BOTH_WALK1")];
    EXPECT_EQ(walk.firstFrame, 30) << "the line after the unknown name is read";
    EXPECT_EQ(walk.loopFrames, -1);
    EXPECT_EQ(walk.frameLerp, -334);
    EXPECT_EQ(anims[UI_AnimNumberForName("BOTH_RUN1")].frameLerp, 1000);
    // The file does hold a 6 as this row's frame count, yet numFrames is expected to be 0: a row
    // cut short leaves its defaults standing, not half of its values.
    const animation_t &jump = anims[UI_AnimNumberForName("BOTH_JUMP1")];
    EXPECT_EQ(jump.numFrames, 0) << "a missing value ends the file";
    EXPECT_EQ(jump.frameLerp, 100);
    // An animation the file doesn't name keeps the defaults: first frame 0, frame time 100, loop
    // -1. Code that plays one must expect such entries.
    const animation_t &unlisted = anims[UI_AnimNumberForName("BOTH_CIN_1")];
    EXPECT_EQ(unlisted.firstFrame, 0);
    EXPECT_EQ(unlisted.frameLerp, 100);
    EXPECT_EQ(unlisted.loopFrames, -1);

    // Another file name in the same folder, in other capitals, finds the set already read: the
    // answer is still 1 with index 0, and no second slot is used.
    EXPECT_EQ(UI_ParseAnimFileSet("MODELS/players/TEST/other", &set), 1) << "the folder names the set";
    EXPECT_EQ(set, 0);
    EXPECT_EQ(ui_numKnownAnimFileSets, 1);
}

TEST_F(UiCharacter, AMissingLongOrFifthAnimationFolderGivesNoSetAndGoesOn) {
    int set = 0;
    EXPECT_EQ(UI_ParseAnimFileSet("models/players/none/model", &set), 0);
    // Failure writes -1 over the 0 the variable held, so a caller never goes on with an old index.
    EXPECT_EQ(set, -1);
    EXPECT_EQ(ui_numKnownAnimFileSets, 0);

    // The limit is exclusive: 79,999 characters are already refused, which is why the message
    // shows the same number on both sides.
    rec.files["models/players/long/animation.cfg"] = std::string(79999, ' ');
    EXPECT_EQ(UI_ParseAnimFileSet("models/players/long/model", &set), 0);
    EXPECT_NE(print.Text().find("File models/players/long/animation.cfg too long\n (79999 > 79999)"), std::string::npos)
        << print.Text();
    // The row with its two line ends is 22 characters long, so the file has 79,976 + 22 = 79,998,
    // the longest length accepted. The row stands at the very end, after all the blanks.
    rec.files["models/players/fits/animation.cfg"] = std::string(79976, ' ') + "\nBOTH_STAND1 1 2 0 10\n";
    EXPECT_EQ(UI_ParseAnimFileSet("models/players/fits/model", &set), 1) << "79,998 characters still fit";

    for (const char *folder : {"b", "c", "d", "e"})
        rec.files[std::string("models/players/") + folder + "/animation.cfg"] = "BOTH_STAND1 1 2 0 10\n";
    // "fits" already holds slot 0, so these three fill slots 1 to 3 and "e" meets a full table.
    // The missing and the overlong folder took no slot.
    for (const char *folder : {"b", "c", "d"})
        ASSERT_EQ(UI_ParseAnimFileSet((std::string("models/players/") + folder + "/model").c_str(), &set), 1);
    // Clears the earlier "too long" message, so that the texts looked for below come from the
    // refusal of "e".
    print.Clear();
    EXPECT_EQ(UI_ParseAnimFileSet("models/players/e/model", &set), 0);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(ui_numKnownAnimFileSets, 4);
    EXPECT_NE(print.Text().find("animfile[3]: models/players/d\n"), std::string::npos) << print.Text();
    EXPECT_NE(print.Text().find("UI_ParseAnimFileSet: 4 == MAX_ANIM_FILES == 4"), std::string::npos);
}

TEST_F(UiCharacter, SettingAnAnimationStartsItOnTheBoneAndAnswersItsLength) {
    rec.files["models/players/test/animation.cfg"] =
        "BOTH_STAND1 10 12 0 20\nBOTH_WALK1 30 12 -1 20\nBOTH_RUN1 40 0 0 20\n";
    itemDef_s *it = ItemWithModel();
    // The time the animation is started with; it returns as the 250 in each expected call.
    testDC.realTime = 250;
    const struct {
        const char *anim;
        int repeat;
        // In milliseconds: at 20 frames a second a frame takes 50, and 500 is ten of them, two
        // fewer than the row's twelve frames.
        int length;
        // The first two numbers are the start frame and the frame after the last: 10 and 10 + 12 =
        // 22. The flags depend on the row's loop value, 0x90 for loop 0 and 0x88 for loop -1, and
        // a repeat of 1 adds the bit 0x40.
        const char *call;
    } cases[] = {{"BOTH_STAND1", 0, 500, "anim model_root 10 22 0x90 1 250 -1 150"},
                 {"BOTH_WALK1", 0, 500, "anim model_root 30 42 0x88 1 250 -1 150"},
                 {"BOTH_WALK1", 1, 500, "anim model_root 30 42 0xC8 1 250 -1 150"},
                 {"BOTH_RUN1", 0, 0, nullptr},
                 {"BOTH_CIN_1", 0, 0, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.anim);
        k2Calls.clear();
        EXPECT_EQ(testDC.k2SetAnim(it, "model_root", UI_AnimNumberForName(c.anim), c.repeat), c.length);
        if (c.call)
            EXPECT_EQ(k2Calls, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(k2Calls.empty()) << "an animation without frames starts nothing";
    }
    k2Calls.clear();
    // -1 is what the name lookup answers for an unknown name and MAX_ANIMATIONS is the first
    // number past the table; both must be turned away before they index a set.
    EXPECT_EQ(UI_K2SetAnim(it, "model_root", -1, 0), 0);
    EXPECT_EQ(UI_K2SetAnim(it, "model_root", MAX_ANIMATIONS, 0), 0);
    k2AnimFileName = "";
    EXPECT_EQ(UI_K2SetAnim(it, "model_root", 0, 0), 0);
    // A zeroed item holds no skeletal instance at all, as a menu item does before its model is
    // loaded; it has to answer 0 as well.
    itemDef_s bare;
    memset(&bare, 0, sizeof(bare));
    EXPECT_EQ(UI_K2SetAnim(&bare, "model_root", 0, 0), 0);
    EXPECT_TRUE(k2Calls.empty());
}

TEST_F(UiCharacter, AModelFolderIsListedOnlyWithAnIconedSkinOfEachKind) {
    Model("full", {"head_a", "torso_a", "lower_a"});
    Model("noicon", {"head_a", "torso_a", "lower_a"});
    // One missing icon is enough: this was the folder's only lower skin, so without it the folder
    // has no skin of that kind and drops out of the list.
    rec.files.erase("models/players/noicon/icon_lower_a.jpg");
    Model("nochoice", {"head_a", "torso_a", "lower_a"});
    rec.files.erase("models/players/nochoice/PlayerChoice.txt");
    Model("caps", {"HEAD_b", "Torso_b", "lower_b", "other"});
    rec.files.erase("models/players/caps/icon_HEAD_b.jpg");
    // An icon may be a .jpg, .tga or .png. This folder has one of each, so all three have to be
    // looked for before a skin is given up.
    rec.files["models/players/caps/icon_HEAD_b.tga"] = "picture";
    rec.files.erase("models/players/caps/icon_Torso_b.jpg");
    rec.files["models/players/caps/icon_Torso_b.png"] = "picture";
    UI_BuildPlayerModel_List(0);
    ASSERT_EQ(uiInfo.playerSpeciesCount, 2);
    EXPECT_STREQ(uiInfo.playerSpecies[0].name, "caps");
    EXPECT_STREQ(uiInfo.playerSpecies[1].name, "full");
    const playerModelChoice_t &caps = uiInfo.playerSpecies[0];
    EXPECT_EQ(caps.headCount, 1);
    EXPECT_STREQ(caps.headNames[0], "HEAD_b") << "the prefixes match in any case";
    EXPECT_STREQ(caps.torsoNames[0], "Torso_b");
    EXPECT_EQ(caps.lowerCount, 1) << "a skin of no kind is left out";
    EXPECT_EQ(UI_SpeciesCount(), 2);
    EXPECT_STREQ(UI_SpeciesName(1), "full");
    // Index 2 equals the count and so is one past the end; the answer is an empty string, which a
    // menu can draw, and not a null pointer.
    EXPECT_STREQ(UI_SpeciesName(2), "");
    EXPECT_TRUE(k2Calls.empty()) << "no precaching while ui_PrecacheModels is 0";
}

TEST_F(UiCharacter, SkinListsKeepThirtyTwoNamesEachWhole) {
    // Longer than the 15 characters older lists kept; its icon's path still fits 63.
    const std::string longest = "head_0" + std::string(24, 'n');
    std::vector<std::string> skins = {"torso_a", "lower_a", longest};
    // Counting from 100 keeps every number at three digits, so order by name and order by number
    // agree. With the long name first, entry 31 is 100 + 30 = 130, and 131 and 132 find no room.
    for (int i = 0; i < 33; i++)
        skins.push_back("head_" + std::to_string(100 + i));
    Model("many", skins);
    UI_BuildPlayerModel_List(0);
    ASSERT_EQ(uiInfo.playerSpeciesCount, 1);
    const playerModelChoice_t &many = uiInfo.playerSpecies[0];
    EXPECT_EQ(many.headCount, 32);
    EXPECT_STREQ(many.headNames[0], longest.c_str()) << "whole";
    EXPECT_STREQ(many.headNames[1], "head_100");
    EXPECT_STREQ(many.headNames[31], "head_130") << "in list order, the 33rd and 34th left out";
}

TEST_F(UiCharacter, ColourChoicesJoinTheirBlocksAndKeepWhatWasReadBeforeAnError) {
    Model("two", {"head_a", "torso_a", "lower_a"},
          "red\n{\n setcvar ui_char_color_red 255\n setcvar ui_char_color_green 0\n}\n"
          "\"blue one\" { setcvar ui_char_color_blue 255 }\n");
    // The second block has no opening brace. Reading stops there, but the "red" block before it is
    // whole and stays.
    Model("broken", {"head_a", "torso_a", "lower_a"}, "red { setcvar x 1 }\ngreen setcvar y 2\n");
    Model("empty", {"head_a", "torso_a", "lower_a"}, "");
    UI_BuildPlayerModel_List(0);
    ASSERT_EQ(uiInfo.playerSpeciesCount, 3) << "a model with a faulty choice file is still listed";
    // The references rest on the list's order, broken, empty, two, which differs from the order
    // the folders were added in.
    const playerModelChoice_t &broken = uiInfo.playerSpecies[0], &empty = uiInfo.playerSpecies[1],
                              &two = uiInfo.playerSpecies[2];
    ASSERT_EQ(two.colorCount, 2);
    EXPECT_STREQ(two.colorShader[1], "blue one");
    // Line breaks and braces are gone: each word of the block is followed by one space, the last
    // one too.
    EXPECT_STREQ(two.colorActionText[0], "setcvar ui_char_color_red 255 setcvar ui_char_color_green 0 ");
    EXPECT_EQ(broken.colorCount, 1);
    EXPECT_STREQ(broken.colorActionText[0], "setcvar x 1 ");
    EXPECT_EQ(empty.colorCount, 0);
    EXPECT_NE(print.Text().find("UI_BuildPlayerModel_List: Errors parsing 'models/players/broken/PlayerChoice.txt'"),
              std::string::npos);
    // An empty choice file is reported like a faulty one, but it still counts as present, so the
    // model is listed with no colours.
    EXPECT_NE(print.Text().find("Errors parsing 'models/players/empty/PlayerChoice.txt'"), std::string::npos);
    EXPECT_EQ(print.Text().find("models/players/two/"), std::string::npos);
}

TEST_F(UiCharacter, AnOverlongColourActionIsCutToItsSlot) {
    // Ten words of five letters and thirty of six, each with a space, make 10 * 6 + 30 * 7 = 270
    // characters. The slot keeps 127 and the closing zero.
    std::string block = "red {";
    for (int i = 0; i < 40; i++)
        block += " word" + std::to_string(i);
    Model("long", {"head_a", "torso_a", "lower_a"}, block + " }\n");
    UI_BuildPlayerModel_List(0);
    ASSERT_EQ(uiInfo.playerSpeciesCount, 1);
    EXPECT_EQ(strlen(uiInfo.playerSpecies[0].colorActionText[0]), 127u);
}

TEST_F(UiCharacter, PrecachingAddsAndRemovesEachModelAndFreesItsInstance) {
    Model("full", {"head_a", "torso_a", "lower_a"});
    rec.cvars["ui_PrecacheModels"] = "1";
    UI_BuildPlayerModel_List(0);
    // Each model is removed again right after it was added; precaching is only meant to get it
    // loaded, not to keep an instance.
    EXPECT_EQ(k2Calls, (std::vector<std::string>{"init models/players/full/model.krm", "remove 0"}));
    k2Calls.clear();
    // The cvar is still 1 here, so it is the argument alone that holds the precaching back.
    UI_BuildPlayerModel_List(1);
    EXPECT_TRUE(k2Calls.empty()) << "not while a game loads";
}

TEST_F(UiCharacter, TheGamesChoicesBecomeTheMenusAndSelectTheirModel) {
    Model("alpha", {"head_a", "torso_a", "lower_a"});
    Model("beta", {"head_a", "torso_a", "lower_a"});
    UI_BuildPlayerModel_List(0);
    rec.cvars = {{"g_char_model", "BETA"},        {"g_char_skin_head", "head_a"}, {"g_char_skin_torso", "torso_a"},
                 {"g_char_skin_legs", "lower_a"}, {"g_char_color_red", "10"},     {"g_char_color_green", "20"},
                 {"g_char_color_blue", "30"},     {"g_saber", "single_1"},        {"g_saber2", "dual_1"},
                 {"g_saber_type", "dual"},        {"g_saber_color", "red"},       {"g_saber2_color", "blue"}};
    UI_GetCharacterCvars();
    EXPECT_EQ(uiInfo.playerSpeciesIndex, 1);
    // The cvar is copied as written, in capitals, although the folder is "beta"; only the search
    // for the model ignores case.
    EXPECT_EQ(rec.cvars["ui_char_model"], "BETA");
    EXPECT_EQ(rec.cvars["ui_char_color_blue"], "30");
    EXPECT_EQ(rec.cvars["ui_char_skin_legs"], "lower_a");
    rec.cvars["g_char_model"] = "gamma";
    UI_GetCharacterCvars();
    EXPECT_EQ(uiInfo.playerSpeciesIndex, 1) << "an unknown model leaves the selection";
    UI_GetSaberCvars();
    EXPECT_EQ(rec.cvars["ui_saber"], "single_1");
    EXPECT_EQ(rec.cvars["ui_saber2"], "dual_1");
    EXPECT_EQ(rec.cvars["ui_saber_type"], "dual");
    EXPECT_EQ(rec.cvars["ui_saber2_color"], "blue");
    // Nothing in this test sets the cvar, and one never written would read as empty here, so the
    // "0" comes from the calls above.
    EXPECT_EQ(rec.cvars["ui_newfightingstyle"], "0");
}

// The first menu has the preview item and the second has not, while neither has a "saber" or
// "saber2" item. The warning test needs just these gaps.
constexpr const char *CHARACTER_MENU = R"(
menuDef { name "characterMenu" rect 0 0 640 480 visible 1
  itemDef { name "character" type ITEM_TYPE_MODEL rect 20 20 200 300 visible 1 }
  itemDef { name "button" type ITEM_TYPE_BUTTON rect 300 20 100 40 visible 1 }
}
menuDef { name "plainMenu" rect 0 0 640 480 visible 1
  itemDef { name "button" type ITEM_TYPE_BUTTON rect 300 20 100 40 visible 1 }
}
)";

TEST_F(UiCharacter, ANewModelTakesItsFirstSkinsAndColourAndShowsThemAsOneSkin) {
    Model("figure", {"head_a", "head_b", "torso_a", "lower_a"},
          "red { setcvar ui_char_color_red 200 }\nblue { setcvar ui_char_color_blue 9 }\n");
    UI_BuildPlayerModel_List(0);
    Load(CHARACTER_MENU);
    // The preview item is looked for by name in the menu that is active, so activation has to come
    // before UI_UpdateCharacter.
    Menus_ActivateByName("characterMenu");
    rec.cvars["ui_char_model"] = "figure";
    rec.cvars["ui_char_anim"] = "BOTH_STAND1";
    rec.files["models/players/figure/animation.cfg"] = "BOTH_STAND1 0 20 0 20\n";
    // The animation file name the figure's model answers with; its folder leads to the
    // animation.cfg written above, without which the stand animation would have no frames to
    // start.
    k2AnimFileName = "models/players/figure/model";
    // The 1 says that the model has changed, which makes the call choose the first skin of each
    // kind and run the first colour's script. With 0, as further down, the cvars are taken as they
    // are.
    UI_UpdateCharacter(1);
    itemDef_s *character = ItemNamed("characterMenu", "character");
    EXPECT_EQ(LiveModels(character->modelInstance), std::vector<std::string>{"models/players/figure/model.krm"});
    EXPECT_EQ(Item_ModelData(character)->anim, UI_AnimNumberForName("BOTH_STAND1"));
    EXPECT_EQ(rec.cvars["ui_char_skin_head"], "head_a");
    EXPECT_EQ(rec.cvars["ui_char_skin_legs"], "lower_a");
    EXPECT_EQ(rec.cvars["ui_char_color_red"], "200") << "the first colour's script ran";
    // Asked with count, since reading through [] would create the entry.
    EXPECT_EQ(rec.cvars.count("ui_char_color_blue"), 0u);
    ASSERT_FALSE(rec.shaders.empty());
    EXPECT_EQ(rec.shaders.back(), "skin:models/players/figure/|head_a|torso_a|lower_a.skin");
    // The last number is the skin's handle. A handle is the position in the list counted from 1,
    // so the skin registered last has the list's size as its handle.
    EXPECT_EQ(k2Calls.back(), "skin 0 0 " + std::to_string(rec.shaders.size()));
    // Searched for in the whole list, because the skin is set after the animation and is the last
    // call.
    EXPECT_NE(std::find(k2Calls.begin(), k2Calls.end(), "anim model_root 0 20 0x90 1 0 -1 150"), k2Calls.end());

    rec.cvars["ui_char_skin_head"] = "head_b";
    UI_UpdateCharacter(0);
    EXPECT_EQ(rec.cvars["ui_char_skin_head"], "head_b") << "an unchanged model keeps the chosen skins";
    EXPECT_EQ(rec.shaders.back(), "skin:models/players/figure/|head_b|torso_a|lower_a.skin");
    EXPECT_EQ(LiveModels(character->modelInstance).size(), 1u) << "the model is replaced, not added";
}

TEST_F(UiCharacter, AMenuWithoutThePreviewItemIsWarnedOfAndLeftAlone) {
    Load(CHARACTER_MENU);
    Menus_ActivateByName("plainMenu");
    print.Clear();
    UI_UpdateCharacter(1);
    UI_UpdateSaberHilt(0);
    UI_UpdateSaberHilt(1);
    const std::string text = print.Text();
    EXPECT_NE(text.find("UI_UpdateCharacter: Could not find item (character) in menu (plainMenu)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("UI_UpdateSaberHilt: Could not find item (saber) in menu (plainMenu)"), std::string::npos);
    EXPECT_NE(text.find("UI_UpdateSaberHilt: Could not find item (saber2) in menu (plainMenu)"), std::string::npos);
    // All three calls must stop at the missing item, before they load or remove a model.
    EXPECT_TRUE(k2Calls.empty());
}

TEST_F(UiCharacter, TheCharacterFeedersFindTheChosenSkinAndColour) {
    Model("figure", {"head_a", "head_b", "torso_a", "lower_a"},
          "red { setcvar ui_char_color_red 200 setcvar ui_char_color_blue 0 }\n"
          "blue { setcvar ui_char_color_red 0 setcvar ui_char_color_blue 200 }\n");
    UI_BuildPlayerModel_List(0);
    Load(CHARACTER_MENU);
    itemDef_s *character = ItemNamed("characterMenu", "character");
    rec.cvars["ui_char_skin_head"] = "HEAD_B";
    EXPECT_EQ(UI_CharacterFeederIndex(character, 17), 1);
    // No torso skin was chosen, so nothing in the list matches and the feeder selects no row.
    EXPECT_EQ(UI_CharacterFeederIndex(character, 18), -1);
    rec.cvars["ui_char_skin_legs"] = "lower_a";
    EXPECT_EQ(UI_CharacterFeederIndex(character, 19), 0);
    rec.cvars["ui_char_color_red"] = "0";
    rec.cvars["ui_char_color_blue"] = "200";
    // The colour row is found by running each choice's script and comparing the cvars with the
    // values held before. Red 0 and blue 200 are what the second script sets, hence row 1.
    EXPECT_EQ(UI_CharacterFeederIndex(character, 20), 1);
    rec.cvars["ui_char_color_red"] = "7";
    // The scripts give red 200 with blue 0, then red 0 with blue 200, and neither is 7 with 200.
    // The feeder writes the very cvars it compares, so after a miss the 7 is lost.
    EXPECT_EQ(UI_CharacterFeederIndex(character, 20), -1);
    EXPECT_EQ(rec.cvars["ui_char_color_blue"], "200") << "the last choice's script stays in effect";
    uiInfo.playerSpeciesIndex = 5;
    // Feeder 16 hands the selected index back as it stands, even past the list's end; the skin
    // feeders have to check it before they look into the model.
    EXPECT_EQ(UI_CharacterFeederIndex(character, 16), 5);
    EXPECT_EQ(UI_CharacterFeederIndex(character, 17), -1) << "no such model";
}

TEST_F(UiCharacter, ASoundsFileGivesTheVoiceAndAFemaleMarkOnItsLastLine) {
    const struct {
        const char *text;
        const char *voice;
        // Set only when the text after the last line break is just "f". "female" with a line break
        // after it does not count, nor does a file of one line.
        int female;
    } cases[] = {{"kyle\nm", "kyle", 0},      {"jan\nf", "jan", 1}, {"jan\r\nf", "jan", 1},
                 {"jan\nfemale\n", "jan", 0}, {"kyle", "kyle", 0},  {"", "", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Exactly as long as the text, so that a read before it is an overflow.
        const size_t length = strlen(c.text);
        std::unique_ptr<char[]> text(new char[length + 1]);
        memcpy(text.get(), c.text, length + 1);
        // The voice is cut out in place, a carriage return included, so the buffer must be
        // writable and the mark has to be read in the same call.
        EXPECT_EQ(UI_ParseCharacterSounds(text.get(), static_cast<int>(length)), c.female);
        EXPECT_STREQ(text.get(), c.voice);
    }
}

TEST_F(UiCharacter, UpdatingTheCharacterCvarsSetsTheVoiceAndCopiesTheChoices) {
    rec.files["models/players/jan/sounds.cfg"] = "jan\nf";
    rec.cvars["ui_char_model"] = "jan";
    rec.cvars["ui_char_skin_head"] = "head_a";
    UI_UpdateCharacterCvars();
    EXPECT_EQ(rec.cvars["snd"], "jan");
    EXPECT_EQ(rec.cvars["sex"], "f");
    EXPECT_EQ(rec.cvars["g_char_model"], "jan");
    EXPECT_EQ(rec.cvars["g_char_skin_head"], "head_a");
    // An empty file is not a missing one: the voice becomes empty and the sex "m", replacing what
    // "jan" left behind.
    rec.files["models/players/empty/sounds.cfg"] = "";
    rec.cvars["ui_char_model"] = "empty";
    UI_UpdateCharacterCvars();
    EXPECT_EQ(rec.cvars["snd"], "");
    EXPECT_EQ(rec.cvars["sex"], "m");
    rec.cvars["ui_char_model"] = "none";
    UI_UpdateCharacterCvars();
    // Without a sounds.cfg both cvars go back to their defaults, so the voice of the model chosen
    // before does not carry over.
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "reset snd"), rec.events.end());
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "reset sex"), rec.events.end());
}

}  // namespace

namespace {

// The demo's data as the build made it: the figure's folder and the saber files.
TEST_F(UiCharacter, TheDemoFigureIsAPlayerModelWhoseSabersHaveAHilt) {
    const std::string base = std::string(ZARVIK_BINARY_DIR) + "/base/";
    for (const char *name :
         {"PlayerChoice.txt", "head_plain.skin", "torso_plain.skin", "lower_plain.skin", "icon_head_plain.tga",
          "icon_torso_plain.tga", "icon_lower_plain.tga", "sounds.cfg", "animation.cfg"}) {
        const std::string path = std::string("models/players/figure/") + name;
        ASSERT_TRUE(HostFileExists(base + path)) << path;
        // Copied into the in-memory files because the UI code reads only from those; the build's
        // own folder is used just for the checks that a file exists.
        rec.files[path] = ReadHostFile(base + path);
    }
    rec.files["ext_data/sabers/demo.sab"] = ReadHostFile(base + "ext_data/sabers/demo.sab");
    UI_BuildPlayerModel_List(0);
    ASSERT_EQ(uiInfo.playerSpeciesCount, 1);
    const playerModelChoice_t &figure = uiInfo.playerSpecies[0];
    EXPECT_STREQ(figure.name, "figure");
    EXPECT_STREQ(figure.headNames[0], "head_plain");
    EXPECT_STREQ(figure.torsoNames[0], "torso_plain");
    EXPECT_STREQ(figure.lowerNames[0], "lower_plain");
    EXPECT_EQ(figure.colorCount, 2);
    // The choice file names its colour pictures without an extension, so it is added here to find
    // them on disk.
    for (int i = 0; i < figure.colorCount; i++)
        EXPECT_TRUE(HostFileExists(base + figure.colorShader[i] + ".tga")) << figure.colorShader[i];
    int set;
    EXPECT_EQ(UI_ParseAnimFileSet("models/players/figure/model", &set), 1);
    EXPECT_EQ(ui_knownAnimFileSets[set].animations[UI_AnimNumberForName("BOTH_STAND1")].numFrames, 20);
    rec.cvars["ui_char_model"] = "figure";
    UI_UpdateCharacterCvars();
    EXPECT_EQ(rec.cvars["snd"], "figure");
    EXPECT_EQ(rec.cvars["sex"], "m");

    // The saber lookups below answer from the text this call gathers out of the .sab files, so it
    // has to come first.
    UI_SaberLoadParms();
    for (const char *saber : {"single_1", "dual_1"}) {
        char model[64];
        // Stops the test on a failure, since the buffer would then hold no path worth checking.
        ASSERT_TRUE(UI_SaberModelForSaber(saber, model, sizeof(model))) << saber;
        EXPECT_TRUE(HostFileExists(base + model)) << model;
    }
    EXPECT_EQ(UI_SaberNumBladesForSaber("dual_1"), 2);
}

}  // namespace
