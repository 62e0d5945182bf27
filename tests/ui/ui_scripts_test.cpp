// The single-player host scripts beyond the save list: the weapon and
// force-power screens on the running game's player state, the force status,
// fighting styles, the video set-up and its presets, the deferred video
// script and resetting the defaults. Fixture: the recording service table
// (ui_host_fixture), a player state reached through a stand-in server client,
// and small menus in memory.
#include <cstring>

#include "client/client.h"
#include "server/server.h"
#include "tests/ui/support/ui_host_fixture.h"

namespace {

// Player-state words as the game keeps them.
constexpr int WEAPON = 37, WEAPONS = 51, AMMO = 97, STYLES_KNOWN = 1144, FORCE_KNOWN = 1146, FORCE_LEVEL = 1184;

// The chosen-slot items carry no visible flag, so a test that finds one shown knows a script did
// it. The gun choice is reached by different routes: choose_gun runs it straight from its action,
// open_then_choose and focus_then_choose first set off another menu's or item's script, and
// openschoice runs its choice while the menu opens.
const char *const weaponMenu =
    "menudef { name weapons visible 1 rect 0 0 640 480\n"
    "  itemDef { name pic_saber visible 1 rect 0 0 10 10 background pics/saber }\n"
    "  itemDef { name lit_saber visible 1 rect 0 0 10 10 background pics/saber_lit }\n"
    "  itemDef { name pic_gun visible 1 rect 0 0 10 10 background pics/gun }\n"
    "  itemDef { name pic_det visible 1 rect 0 0 10 10 background pics/det }\n"
    "  itemDef { name saber_button visible 1 rect 0 0 10 10 }\n"
    "  itemDef { name gun_button visible 1 rect 0 0 10 10 }\n"
    "  itemDef { name det_button visible 1 rect 0 0 10 10 }\n"
    "  itemDef { name chosenweapon1_icon rect 0 0 10 10 }\n"
    "  itemDef { name chosenweapon1_button rect 0 0 10 10 }\n"
    "  itemDef { name chosenweapon2_icon rect 0 0 10 10 }\n"
    "  itemDef { name chosenweapon2_button rect 0 0 10 10 }\n"
    "  itemDef { name chosenthrowweapon_icon rect 0 0 10 10 }\n"
    "  itemDef { name chosenthrowweapon_button rect 0 0 10 10 }\n"
    "  itemDef { name beginmission visible 1 rect 0 0 10 10 }\n"
    "  itemDef { name choose_gun visible 1 rect 0 0 10 10 action { uiScript addweaponselection 5 3 9 pic_gun "
    "pic_gun gun_button } }\n"
    "  itemDef { name open_then_choose visible 1 rect 0 0 10 10 action { open plainopen ; uiScript "
    "addweaponselection 5 3 9 pic_gun pic_gun gun_button } }\n"
    "  itemDef { name focus_target visible 1 rect 0 0 10 10 onFocus { play x } }\n"
    "  itemDef { name focus_then_choose visible 1 rect 0 0 10 10 action { setfocus focus_target ; uiScript "
    "addweaponselection 5 3 9 pic_gun pic_gun gun_button } } }\n"
    "menudef { name openschoice rect 0 0 10 10 onOpen { uiScript addweaponselection 7 3 9 pic_gun pic_gun "
    "gun_button } }\n"
    "menudef { name plainopen rect 0 0 10 10 onOpen { play x } }\n";

// jump_level3desc starts hidden and jump_fbutton starts with an action, so that revealing the one
// and removing the other can be observed. push_fbutton stands for the buttons of the powers not
// being raised.
const char *const forceMenu = "menudef { name force visible 1 rect 0 0 640 480\n"
                              "  itemDef { name jump_fbutton visible 1 rect 0 0 10 10 action { play x } }\n"
                              "  itemDef { name jump_hexpic visible 1 rect 0 0 10 10 }\n"
                              "  itemDef { name push_fbutton visible 1 rect 0 0 10 10 }\n"
                              "  itemDef { name jump_level3desc rect 0 0 10 10 }\n"
                              "  itemDef { name allocated_text rect 0 0 10 10 }\n"
                              "  itemDef { name allocate_text visible 1 rect 0 0 10 10 }\n"
                              "  itemDef { name weaponbutton visible 1 rect 0 0 10 10 } }\n";

class UiScriptsTest : public UiHostTest {
protected:
    // The menu files go into host.files before Start, because the tests look the menus up straight
    // afterwards. The player state is reached along svs.clients, client.gentity and entity.client,
    // so each link has to be set; the scripts then write to ps and the tests read it back through
    // Word.
    void SetUp() override {
        UiHostTest::SetUp();
        host.files["ui/menus.txt"] = "loadmenu { ui/weapons.menu ui/force.menu }\n";
        host.files["ui/weapons.menu"] = weaponMenu;
        host.files["ui/force.menu"] = forceMenu;
        Start();
        memset(&ps, 0, sizeof(ps));
        memset(&entity, 0, sizeof(entity));
        memset(&client, 0, sizeof(client));
        entity.client = &ps;
        client.gentity = &entity;
        svs.clients = &client;
        Cvar_Set("weapon_menu", "0");
    }
    // svs.clients points into this fixture object, so it is cleared before the object goes away;
    // code running later would otherwise follow a dangling pointer.
    void TearDown() override {
        svs.clients = nullptr;
        UiHostTest::TearDown();
    }
    // Treats the player state as an array of ints, so AMMO + 2 is word 99 counted from its start.
    // The constants above, and the bare 107 and 1140 in the tests, hold only while the layout of
    // playerState_s stays as it is.
    int &Word(int word) { return reinterpret_cast<int *>(&ps)[word]; }
    static itemDef_s *Item(const char *menu, const char *name) {
        return Menu_FindItemByName(Menus_FindByName(menu), name);
    }
    // Reads through the found item without a null check, as Inactive does, so both names must
    // exist in the loaded menus.
    static bool Shown(const char *menu, const char *name) { return Item(menu, name)->window.flags & WINDOW_VISIBLE; }
    static bool Inactive(const char *menu, const char *name) {
        return Item(menu, name)->window.flags & WINDOW_INACTIVE;
    }
    playerState_s ps;
    gentity_s entity;
    client_s client;
};

TEST_F(UiScriptsTest, WeaponChoicesFillTheSlotsAndTheMissionWaitsForAllThree) {
    Menus_ActivateByName("weapons");
    EXPECT_EQ(Script("initweaponselect"), 1);
    EXPECT_TRUE(Inactive("weapons", "beginmission"));
    // The arguments are the weapon, its ammunition index, the amount, two pictures and the button.
    // Weapon 1 with index 2 and amount 40 therefore sets bit 1 of the weapons word and puts 40
    // into AMMO + 2.
    Script("addweaponselection 1 2 40 pic_saber lit_saber saber_button");
    EXPECT_EQ(uiInfo.weapon[0].weapon, 1);
    EXPECT_TRUE(Shown("weapons", "chosenweapon1_icon"));
    EXPECT_EQ(Item("weapons", "chosenweapon1_icon")->window.background,
              Item("weapons", "pic_saber")->window.background);
    EXPECT_EQ(Word(WEAPONS), 1 << 1);
    EXPECT_EQ(Word(AMMO + 2), 40);
    // Uses ammunition index 2 like the first choice, and its 60 replaces the 40. That sharing is
    // what the removal further down depends on.
    Script("addweaponselection 5 2 60 pic_gun pic_gun gun_button");
    Script("addthrowweaponselection 9 4 3 pic_det pic_det det_button");
    EXPECT_FALSE(Inactive("weapons", "beginmission")) << "all three chosen";
    EXPECT_FLOAT_EQ(Item("weapons", "det_button")->window.foreColor[2], 1);

    // Choosing the first again removes it; the slot shared with the second
    // choice keeps its ammunition.
    Script("addweaponselection 1 2 40 pic_saber lit_saber saber_button");
    EXPECT_EQ(uiInfo.weapon[0].weapon, -1);
    EXPECT_FALSE(Shown("weapons", "chosenweapon1_icon"));
    // Removing weapon 1 clears bit 1 alone: 32 for weapon 5 and 512 for weapon 9 remain, 544
    // together.
    EXPECT_EQ(Word(WEAPONS), 1 << 5 | 1 << 9) << "the second and the throwing weapon stay";
    EXPECT_EQ(Word(AMMO + 2), 60);
    EXPECT_TRUE(Inactive("weapons", "beginmission"));
    EXPECT_FLOAT_EQ(Item("weapons", "saber_button")->window.foreColor[1], 0.5f);

    Script("removethrowweaponselection");
    // No other choice uses index 4, so here the removal does empty the ammunition, unlike the
    // shared index 2.
    EXPECT_EQ(Word(AMMO + 4), 0);
    EXPECT_EQ(uiInfo.throwWeapon.weapon, -1);
    EXPECT_EQ(Script("addweaponselection 1 2 40 pic_saber"), 0) << "an argument missing";
}

TEST_F(UiScriptsTest, AChoiceKeepsTheButtonThatMadeItButNotAMenusTemporaryItem) {
    Menus_ActivateByName("weapons");
    itemDef_s *button = Item("weapons", "choose_gun");
    // Running the button's own action makes it the running item, which the choice records. The
    // previous test issues its choices through Script, so it cannot show this link.
    Item_RunScript(button, button->action);
    EXPECT_EQ(uiInfo.weapon[0].item, button);
    EXPECT_STREQ(button->descText, "@MENUS_CLICKREMOVE");
    Script("removeweaponselection 1");
    EXPECT_STREQ(button->descText, "@MENUS_CLICKSELECT");

    // An opening script runs on an item that ends with it: the choice is
    // made without an item to mark, and its removal touches none.
    Menus_ActivateByName("openschoice");
    Menus_ActivateByName("weapons");
    // The earlier choice was removed, so a null item alone would prove nothing. Weapon 7 shows
    // that the opening script really made its choice.
    ASSERT_EQ(uiInfo.weapon[0].weapon, 7);
    EXPECT_EQ(uiInfo.weapon[0].item, nullptr);
    Script("removeweaponselection 1");
    EXPECT_EQ(uiInfo.weapon[0].weapon, -1);
}

// A script that runs another before its choice (a menu's opening script, an
// item's focus script) is still the running one when the choice is made.
TEST_F(UiScriptsTest, AChoiceAfterANestedScriptKeepsTheItemWhoseScriptMadeIt) {
    // The first name opens plainopen, whose onOpen runs inside the button's script; the second
    // moves the focus and sets off focus_target's onFocus. When the inner script ends, the outer
    // item has to become the running one again, or the choice would be recorded without its
    // button.
    for (const char *name : {"open_then_choose", "focus_then_choose"}) {
        SCOPED_TRACE(name);
        Menus_ActivateByName("weapons");
        itemDef_s *button = Item("weapons", name);
        Item_RunScript(button, button->action);
        ASSERT_EQ(uiInfo.weapon[0].weapon, 5);
        EXPECT_EQ(uiInfo.weapon[0].item, button);
        EXPECT_STREQ(button->descText, "@MENUS_CLICKREMOVE");
        EXPECT_EQ(uiInfo.runningItemScript, nullptr) << "no script runs any more";
        Script("removeweaponselection 1");
        EXPECT_STREQ(button->descText, "@MENUS_CLICKSELECT");
        // Closes what this round opened, plainopen among it, so that the second name starts from
        // closed menus.
        Menus_CloseAll();
    }
}

// The menus' memory is made anew when the UI starts again: a choice's item
// from before is forgotten, and removing the choice touches nothing there.
TEST_F(UiScriptsTest, AChoiceForgetsItsItemWhenTheMenusAreMadeAgain) {
    Menus_ActivateByName("weapons");
    itemDef_s *button = Item("weapons", "choose_gun");
    Item_RunScript(button, button->action);
    // Makes sure an item was recorded; without it the null after the restart could pass for a
    // choice that never took hold.
    ASSERT_EQ(uiInfo.weapon[0].item, button);
    Start();
    EXPECT_EQ(uiInfo.weapon[0].item, nullptr);
    Menus_ActivateByName("weapons");
    // The old pointer belongs to the menus from before Start, so the button is looked up again
    // before it is used.
    button = Item("weapons", "choose_gun");
    Item_RunScript(button, button->action);
    ASSERT_EQ(uiInfo.weapon[0].item, button);
    // The second way to rebuild the menus: UI_Load must drop the recorded item just as Start does.
    UI_Load();
    EXPECT_EQ(uiInfo.weapon[0].item, nullptr);
}

TEST_F(UiScriptsTest, TheForceScreenRaisesToThreeAndNoFurther) {
    Menus_ActivateByName("force");
    // Starts one below the top, so the first raise reaches 3 and the second shows the cap.
    Word(FORCE_LEVEL + 1) = 2;  // jump
    Script("affectforcepowerlevel jump");
    EXPECT_EQ(Word(FORCE_LEVEL + 1), 3);
    EXPECT_TRUE(Word(FORCE_KNOWN) & 1 << 1);
    EXPECT_EQ(Item("force", "jump_hexpic")->window.background, Shader("gfx/menus/hex_pattern_3_gold"));
    EXPECT_STREQ(Item("force", "jump_fbutton")->descText, "@MENUS_REMOVEFP");
    EXPECT_FALSE(Shown("force", "push_fbutton")) << "the other powers' buttons hide";
    EXPECT_TRUE(Shown("force", "jump_level3desc"));
    // Jump is power 1 in the player state but 4 in this cvar, so the two numberings must not be
    // mixed.
    EXPECT_EQ(Cvar("ui_forcepower_inc"), "4");

    Script("affectforcepowerlevel jump");
    EXPECT_EQ(Word(FORCE_LEVEL + 1), 3) << "3 is the top";

    Script("decrementcurrentforcepower");
    EXPECT_EQ(Word(FORCE_LEVEL + 1), 2);
    EXPECT_TRUE(Shown("force", "push_fbutton"));
    EXPECT_EQ(uiInfo.forcePowerUpdated, -1);

    // The level a script lowers stops at 0.
    Word(FORCE_LEVEL + 1) = 0;
    // decrementforcepowerlevel takes no argument; the cvar names the power to lower, here jump,
    // which is already at 0.
    Cvar_Set("ui_forcepower_inc", "4");
    Script("decrementforcepowerlevel");
    EXPECT_EQ(Word(FORCE_LEVEL + 1), 0);
    Cvar_Set("ui_forcepower_inc", "16");
    // No expectation follows: the call only has to return with 16 in the cvar.
    Script("decrementforcepowerlevel");

    // At level 3 the power's button loses its action.
    Word(FORCE_LEVEL + 1) = 3;
    Cvar_Set("helpUsKex", "0");
    Script("initallocforcepower jump");
    EXPECT_EQ(Item("force", "jump_fbutton")->action, nullptr);
    EXPECT_TRUE(Inactive("force", "weaponbutton"));
}

// Each case gives the four light powers one level and the four dark powers another. Levels 2 and 1
// add up to 8 light against 4 dark, two thirds light, and give sl; 1 and 3 add up to 4 against 12,
// a quarter light, and give sd. With nothing learned there is no share to work out, and the result
// is vd.
TEST_F(UiScriptsTest, TheForceStatusClassFollowsTheLightAndDarkLevels) {
    struct Case {
        int light, dark;
        const char *stem;
    };
    for (const Case &c :
         {Case{3, 0, "vl"}, Case{2, 1, "sl"}, Case{1, 1, "nt"}, Case{1, 3, "sd"}, Case{0, 3, "vd"}, Case{0, 0, "vd"}}) {
        SCOPED_TRACE(c.stem);
        for (int power : {0, 5, 12, 13})
            Word(FORCE_LEVEL + power) = c.light;
        for (int power : {6, 7, 11, 14})
            Word(FORCE_LEVEL + power) = c.dark;
        Script("calcforcestatus");
        const std::string status = Cvar("ui_forcestatus");
        // Stops here on a wrong length, because the checks below take the string apart by
        // position.
        ASSERT_EQ(status.size(), 3u);
        EXPECT_EQ(status.substr(0, 2), c.stem);
        // Either last letter is accepted, so the test does not depend on which one the script
        // picks.
        EXPECT_TRUE(status[2] == 'l' || status[2] == 'k');
    }
}

TEST_F(UiScriptsTest, FightingStyleChoicesByTheKnownStyles) {
    struct Case {
        int known;
        const char *allowed, *choice;
    };
    Cvar_Set("ui_saber_type", "single");
    // The known word has one bit for each style, 2, 4 and 8 for styles 1 to 3. The allowed cvar is
    // a code of its own and not this mask: 4 | 8 is 12 yet gives 4, and 2 | 4 giving 6 is a
    // coincidence.
    for (const Case &c : {Case{2 | 4, "6", "2"}, Case{2, "1", "1"}, Case{4 | 8, "4", "0"}, Case{4, "2", "0"},
                          Case{8, "3", "1"}, Case{0, "0", "0"}}) {
        SCOPED_TRACE(c.known);
        Word(STYLES_KNOWN) = c.known;
        Word(1140) = 3;
        Script("updatefightingstylechoices");
        EXPECT_EQ(Cvar("ui_fightingstylesallowed"), c.allowed);
        EXPECT_EQ(Cvar("ui_newfightingstyle"), c.choice);
        EXPECT_EQ(Cvar("ui_currentfightingstyle"), "2") << "style 3 in use";
    }
    // The last case left no style known, so the 4 comes from the saber type and not from the known
    // styles.
    Cvar_Set("ui_saber_type", "staff");
    Script("updatefightingstylechoices");
    EXPECT_EQ(Cvar("ui_newfightingstyle"), "4");
    Cvar_Set("ui_newfightingstyle", "3");
    Word(STYLES_KNOWN) = 0;
    Script("updatefightingstyle");
    // The saber type is still staff, and the choice 3 ends as bit 6, value 64, rather than as one
    // of the bits 1 to 3 used above.
    EXPECT_EQ(Word(STYLES_KNOWN), 1 << 6);
}

TEST_F(UiScriptsTest, PlayerScriptsKeepToTheirRanges) {
    // 29 and -1 lie just outside the accepted numbers; the pair after them uses values inside,
    // with 28 as the highest weapon tried that is taken.
    Script("giveweapon 29");
    Script("equipweapon -1");
    EXPECT_EQ(Word(WEAPONS), 0);
    Script("giveweapon 28");
    Script("equipweapon 4");
    EXPECT_EQ(Word(WEAPONS), 1 << 28);
    EXPECT_EQ(Word(WEAPON), 4);
    // The rejected index comes first, so that word 107 + 15 would show a stray write. Index 14 is
    // accepted and lands in word 121.
    Script("giveinventory 15 9");
    Script("giveinventory 14 9");
    EXPECT_EQ(Word(107 + 14), 9);
    EXPECT_EQ(Word(107 + 15), 0) << "index 15 is past the inventory";
    Script("clearweapons");
    // The two words joined by OR are 0 only when both are 0.
    EXPECT_EQ(Word(WEAPONS) | Word(WEAPON), 0);

    // Without a game running they do nothing.
    svs.clients = nullptr;
    Script("giveweapon 3");
    // clearweapons left the word at 0, so a write by giveweapon 3 would show as 8. Word still
    // works because it reads the fixture's own ps.
    EXPECT_EQ(Word(WEAPONS), 0);
}

TEST_F(UiScriptsTest, TheVideoSetUpMirrorsTheRendererAndItsPresets) {
    Cvar_Set("r_mode", "6");
    Cvar_Set("r_picmip", "2");
    // Copies the renderer's cvars into ui_ twins. The update scripts below change only the twins,
    // and updatevideosetup writes them back.
    Script("getvideosetup");
    EXPECT_EQ(Cvar("ui_r_mode"), "6");
    EXPECT_EQ(Cvar("ui_r_picmip"), "2");
    EXPECT_TRUE(Cvar_Flags("ui_r_mode") & CVAR_ROM);

    Cvar_Set("ui_r_glCustom", "2");
    // Applies preset 2 to the twins; r_mode itself keeps its 6 until updatevideosetup.
    Script("update ui_r_glCustom");
    EXPECT_EQ(Cvar("ui_r_subdivisions"), "12");
    EXPECT_EQ(Cvar("ui_r_texturemode"), "GL_LINEAR_MIPMAP_NEAREST");
    EXPECT_EQ(Cvar("ui_r_fullscreen"), "1");
    Cvar_Set("ui_r_lodbias", "3");
    Script("update ui_r_lodbias");
    EXPECT_EQ(Cvar("ui_r_subdivisions"), "12") << "3 changes nothing";
    Cvar_Set("ui_r_colorbits", "16");
    Script("update ui_r_colorbits");
    EXPECT_EQ(Cvar("ui_r_depthbits"), "16");

    Script("updatevideosetup");
    EXPECT_EQ(Cvar("r_mode"), "3") << "the preset's mode";
    // The exact list also shows that editing the twins queued no command; the restart comes only
    // with applying them.
    EXPECT_EQ(host.commands, std::vector<std::string>{"append: vid_restart;"});

    Script("update nosuch");
    Script("update");
    Script("nosuchscript");
    EXPECT_NE(print.Text().find("unknown UI script UPDATE nosuch\n"), std::string::npos);
    EXPECT_NE(print.Text().find("update missing cmd\n"), std::string::npos);
    EXPECT_NE(print.Text().find("unknown UI script nosuchscript\n"), std::string::npos);
}

TEST_F(UiScriptsTest, TheVideoScriptWaitsWhileChangesAreUnapplied) {
    host.files["ui/menus.txt"] = "loadmenu { ui/weapons.menu }\n";
    // Each call gets its own parse session, ended on return, and its own cursor, so no call
    // resumes where another stopped reading.
    auto defer = [](const char *text) {
        parseSessionScope_t session;
        const char *cursor = text;
        return UI_DeferMenuScript(&cursor);
    };
    Script("getvideosetup");
    Cvar_Set("ui_r_modified", "0");
    EXPECT_EQ(defer("VideoSetup weapons"), 0);
    Cvar_Set("ui_r_modified", "1");
    EXPECT_EQ(defer("VideoSetup weapons"), 1);
    EXPECT_EQ(Menu_GetFocused(), Menus_FindByName("weapons"));
    // ui_r_modified is still 1 here, so unapplied changes alone do not hold a script back; its
    // name has to be VideoSetup too.
    EXPECT_EQ(defer("Other weapons"), 0);
}

TEST_F(UiScriptsTest, StartingAndLeavingGames) {
    Script("startmap tworooms");
    // The semicolon would start a second console command, so the name is refused and nothing of it
    // appears in the list below.
    Script("startmap x;quit");
    Script("Leave");
    Script("load_auto");
    EXPECT_EQ(host.commands, (std::vector<std::string>{"append: maptransition tworooms\n", "append: disconnect\n",
                                                       "append: load *respawn\n"}));
    EXPECT_EQ(host.catcher, KEYCATCHER_UI);
    host.commands.clear();
    Script("Quit");
    // Quitting is executed at once, marked now, while the commands above were appended to the
    // buffer.
    EXPECT_EQ(host.commands, std::vector<std::string>{"now: quit"});
}

TEST_F(UiScriptsTest, ClosingTheInGameMenuUnpausesAndOpensTheHud) {
    host.catcher = KEYCATCHER_UI;
    Cvar_Set("cl_paused", "1");
    Cvar_Set("ui_missionfailed", "0");
    Menus_ActivateByName("weapons");
    Script("closeingame");
    EXPECT_EQ(host.catcher, 0);
    EXPECT_EQ(Cvar("cl_paused"), "0");
    EXPECT_EQ(Menu_GetFocused(), nullptr) << "no heads-up menu in this test";
}

TEST_F(UiScriptsTest, ResettingTheDefaultsRestartsCvarsRunsTheDefaultsAndRestartsVideo) {
    // The order matters: a cvar_restart after default.cfg would wipe the values that file sets,
    // and the video restart comes last to pick up the final ones.
    const std::vector<std::string> expected = {"append: cvar_restart\n", "append: exec default.cfg\n",
                                               "append: vid_restart\n"};
    host.commands.clear();
    UI_ResetDefaults();
    EXPECT_EQ(host.commands, expected);
    host.commands.clear();
    EXPECT_EQ(Script("resetdefaults"), 1);
    EXPECT_EQ(host.commands, expected) << "the menu script does the same";
}

TEST_F(UiScriptsTest, TheMovePreviewNamesEachPartsSkinAsTheCharacterPreviewDoes) {
    // Held by reference because the list is filled later, when the script registers the skin; a
    // copy would stay empty.
    const std::vector<std::string> &skins = StartMovePreview();
    Script("setMoveCharacter");
    EXPECT_EQ(skins, (std::vector<std::string>{"models/players/figure/|head_a|torso_b|legs_c.skin"}));
    EXPECT_EQ(Item_ModelData(Item("datapadMovesMenu", "character"))->skin, 1);
}

}  // namespace
