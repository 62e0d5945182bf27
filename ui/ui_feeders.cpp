// The single-player host's feeders (the rows of list and choice items) and
// owner-draws, the save-game list that feeder 0 shows (read from "saves" and
// sorted newest first) with the selected save's picture, the datapad's move
// tables and the GL information panel.
#include <cstdlib>
#include <cstring>

#include "common/common.h"
#include "ui/ui_local.h"

// Answers a menu's questions about list rows and paints the items that draw themselves.
// UI_FeederCount, UI_FeederItemText, UI_FeederItemImage and UI_FeederSelection each turn the
// feeder's float into a number and switch on it. They share s_savegame and uiInfo, so one
// selection changes what later calls return: feeder 16 picks the model whose skins and colours 17
// to 20 list, and 22 picks the title whose moves 21 lists. A save count of -1 makes the next count
// of feeder 0 read the directory; until then its rows are out of range and give empty text.
// UI_OwnerDraw dispatches separately, by owner-draw number.
saveList_t s_savegame;

// --- The datapad's move tables --------------------------------------------------------

static const char *const datapadMoveTitleData[6] = {
    "@MENUS_ACROBATICS",    "@MENUS_SINGLE_FAST", "@MENUS_SINGLE_MEDIUM",
    "@MENUS_SINGLE_STRONG", "@MENUS_DUAL_SABERS", "@MENUS_SABER_STAFF",
};

// The index is the title number, shared with datapadMoveTitleData and the rows of datapadMoveData,
// so the three tables must keep the same order. The extern declaration in ui_local.h gives this
// const array external linkage; without it, it would be local to its file.
const char *const datapadMoveTitleBaseAnims[6] = {
    "BOTH_RUN1",
    "BOTH_SABERFAST_STANCE",
    "BOTH_STAND2",
    "BOTH_SABERSLOW_STANCE",
    "BOTH_SABERDUAL_STANCE",
    "BOTH_SABERSTAFF_STANCE",
};

// The base type is short so that the constants fit the short field of datapadMoveData_t without
// narrowing.
enum moveSound_e : short { MDS_NONE, MDS_FORCE_JUMP, MDS_ROLL, MDS_SABER };

// One row of the move list. The zeroed rows after the last move of a title have null strings, and
// the code relies on that to find the end.
struct datapadMoveData_t {
    // Text key of the row; the first null title ends the list.
    const char *title;
    // Text key that UI_SelectMove puts in the cvar ui_move_desc.
    const char *desc;
    // Animation name; null in an unused row, which UI_SelectMove then ignores.
    const char *anim;
    // A moveSound_e value.
    short sound;
};

// Room per title, not the number of moves: the longest lists here hold 12. A title with more than
// 16 would not compile.
constexpr int MAX_MOVES = 16;

// Joins adjacent string literals, so name must be a literal: "@MENUS_ROLL" gives the description
// key "@MENUS_ROLL_DESC".
#define MOVE(name, anim, sound) \
    { name, name "_DESC", anim, sound }
// Written out because its description key has a 2 that MOVE cannot derive from the title. The dual
// sabers' row uses MOVE instead and so gets the key without the 2.
#define ROLL_STAB \
    { "@MENUS_BOTH_ROLL_STAB", "@MENUS_BOTH_ROLL_STAB2_DESC", "BOTH_ROLL_STAB", MDS_SABER }

// The first index is the title number, the second the list row. Moves must stand without gaps from
// row 0, since UI_MoveCount stops at the first null title; the rows left out are zeroed by the
// language.
static const datapadMoveData_t datapadMoveData[6][MAX_MOVES] = {
    {
        MOVE("@MENUS_FORCE_JUMP1", "BOTH_FORCEJUMP1", MDS_FORCE_JUMP),
        MOVE("@MENUS_FORCE_FLIP", "BOTH_FLIP_F", MDS_FORCE_JUMP),
        MOVE("@MENUS_ROLL", "BOTH_ROLL_F", MDS_ROLL),
        MOVE("@MENUS_BACKFLIP_OFF_WALL", "BOTH_WALL_FLIP_BACK1", MDS_FORCE_JUMP),
        MOVE("@MENUS_SIDEFLIP_OFF_WALL", "BOTH_WALL_FLIP_RIGHT", MDS_FORCE_JUMP),
        MOVE("@MENUS_WALL_RUN", "BOTH_WALL_RUN_RIGHT", MDS_FORCE_JUMP),
        MOVE("@MENUS_LONG_JUMP", "BOTH_FORCELONGLEAP_START", MDS_FORCE_JUMP),
        MOVE("@MENUS_WALL_GRAB_JUMP", "BOTH_FORCEWALLREBOUND_FORWARD", MDS_FORCE_JUMP),
        MOVE("@MENUS_RUN_UP_WALL_BACKFLIP", "BOTH_FORCEWALLRUNFLIP_START", MDS_FORCE_JUMP),
        MOVE("@MENUS_JUMPUP_FROM_KNOCKDOWN", "BOTH_KNOCKDOWN3", MDS_NONE),
        MOVE("@MENUS_JUMPKICK_FROM_KNOCKDOWN", "BOTH_KNOCKDOWN2", MDS_NONE),
        MOVE("@MENUS_ROLL_FROM_KNOCKDOWN", "BOTH_KNOCKDOWN1", MDS_NONE),
    },
    {
        MOVE("@MENUS_STAB_BACK", "BOTH_A2_STABBACK1", MDS_SABER),
        MOVE("@MENUS_LUNGE_ATTACK", "BOTH_LUNGE2_B__T_", MDS_SABER),
        MOVE("@MENUS_FORCE_PULL_IMPALE", "BOTH_PULL_IMPALE_STAB", MDS_SABER),
        MOVE("@MENUS_FAST_ATTACK_KATA", "BOTH_A1_SPECIAL", MDS_SABER),
        MOVE("@MENUS_ATTACK_ENEMYONGROUND", "BOTH_STABDOWN", MDS_FORCE_JUMP),
        MOVE("@MENUS_CARTWHEEL", "BOTH_ARIAL_RIGHT", MDS_FORCE_JUMP),
        ROLL_STAB,
    },
    {
        MOVE("@MENUS_SLASH_BACK", "BOTH_ATTACK_BACK", MDS_SABER),
        MOVE("@MENUS_FLIP_ATTACK", "BOTH_JUMPFLIPSLASHDOWN1", MDS_FORCE_JUMP),
        MOVE("@MENUS_FORCE_PULL_SLASH", "BOTH_PULL_IMPALE_SWING", MDS_SABER),
        MOVE("@MENUS_MEDIUM_ATTACK_KATA", "BOTH_A2_SPECIAL", MDS_SABER),
        MOVE("@MENUS_ATTACK_ENEMYONGROUND", "BOTH_STABDOWN", MDS_FORCE_JUMP),
        MOVE("@MENUS_CARTWHEEL", "BOTH_ARIAL_RIGHT", MDS_FORCE_JUMP),
        ROLL_STAB,
    },
    {
        MOVE("@MENUS_SLASH_BACK", "BOTH_ATTACK_BACK", MDS_SABER),
        MOVE("@MENUS_JUMP_ATTACK", "BOTH_FORCELEAP2_T__B_", MDS_FORCE_JUMP),
        MOVE("@MENUS_FORCE_PULL_SLASH", "BOTH_PULL_IMPALE_SWING", MDS_SABER),
        MOVE("@MENUS_STRONG_ATTACK_KATA", "BOTH_A3_SPECIAL", MDS_SABER),
        MOVE("@MENUS_ATTACK_ENEMYONGROUND", "BOTH_STABDOWN", MDS_FORCE_JUMP),
        MOVE("@MENUS_CARTWHEEL", "BOTH_ARIAL_RIGHT", MDS_FORCE_JUMP),
        ROLL_STAB,
    },
    {
        MOVE("@MENUS_SLASH_BACK", "BOTH_ATTACK_BACK", MDS_SABER),
        MOVE("@MENUS_FLIP_FORWARD_ATTACK", "BOTH_JUMPATTACK6", MDS_FORCE_JUMP),
        MOVE("@MENUS_DUAL_SABERS_TWIRL", "BOTH_SPINATTACK6", MDS_SABER),
        MOVE("@MENUS_ATTACK_ENEMYONGROUND", "BOTH_STABDOWN_DUAL", MDS_FORCE_JUMP),
        MOVE("@MENUS_DUAL_SABER_BARRIER", "BOTH_A6_SABERPROTECT", MDS_SABER),
        MOVE("@MENUS_DUAL_STAB_FRONT_BACK", "BOTH_A6_FB", MDS_SABER),
        MOVE("@MENUS_DUAL_STAB_LEFT_RIGHT", "BOTH_A6_LR", MDS_SABER),
        MOVE("@MENUS_CARTWHEEL", "BOTH_ARIAL_RIGHT", MDS_FORCE_JUMP),
        MOVE("@MENUS_BOTH_ROLL_STAB", "BOTH_ROLL_STAB", MDS_SABER),
    },
    {
        MOVE("@MENUS_STAB_BACK", "BOTH_A2_STABBACK1", MDS_SABER),
        MOVE("@MENUS_BACK_FLIP_ATTACK", "BOTH_JUMPATTACK7", MDS_FORCE_JUMP),
        MOVE("@MENUS_SABER_STAFF_TWIRL", "BOTH_SPINATTACK7", MDS_SABER),
        MOVE("@MENUS_ATTACK_ENEMYONGROUND", "BOTH_STABDOWN_STAFF", MDS_FORCE_JUMP),
        MOVE("@MENUS_SPINNING_KATA", "BOTH_A7_SOULCAL", MDS_SABER),
        MOVE("@MENUS_KICK1", "BOTH_A7_KICK_F", MDS_FORCE_JUMP),
        MOVE("@MENUS_JUMP_KICK", "BOTH_A7_KICK_F_AIR", MDS_FORCE_JUMP),
        MOVE("@MENUS_SPLIT_KICK", "BOTH_A7_KICK_RL", MDS_FORCE_JUMP),
        MOVE("@MENUS_SPIN_KICK", "BOTH_A7_KICK_S", MDS_FORCE_JUMP),
        MOVE("@MENUS_FLIP_KICK", "BOTH_A7_KICK_BF", MDS_FORCE_JUMP),
        MOVE("@MENUS_BUTTERFLY_ATTACK", "BOTH_BUTTERFLY_FR1", MDS_SABER),
        ROLL_STAB,
    },
};

#undef MOVE
#undef ROLL_STAB

// --- The save list --------------------------------------------------------------------

static int UI_SortSaveGames(const void *a, const void *b) {
    // Compares instead of subtracting, because a difference of two time_t values may not fit the
    // int that qsort expects. The later time gives -1 and goes first: times 200 and 100 keep that
    // order.
    const time_t first = static_cast<const savedata_t *>(a)->currentSaveFileDateTime;
    const time_t second = static_cast<const savedata_t *>(b)->currentSaveFileDateTime;
    return first > second ? -1 : first < second ? 1 : 0;
}

// Rebuilds the list from the directory. Each entry's name points into s_savegame.fileNames, so
// that buffer must stay untouched as long as the entries are in use. The selection index is left
// as it was; UI_FeederCount calls UI_HandleLoadSelection afterwards.
void ReadSaveDirectory() {
    memset(s_savegame.entries, 0, sizeof(s_savegame.entries));
    // Zero rather than -1, so an empty directory counts as read and is not scanned again at every
    // count.
    s_savegame.count = 0;
    ui.Cvar_Set("ui_gameDesc", "");
    ui.Cvar_Set("ui_SelectionOK", "0");
    // UI_DrawSaveGamePicture tests the first byte, so clearing the buffer makes it fall back to
    // the map's levelshot.
    memset(s_savegame.screenshot, 0, sizeof(s_savegame.screenshot));

    const int listed = ui.FS_GetFileList("saves", ".sav", s_savegame.fileNames, sizeof(s_savegame.fileNames));
    // Starts at "0" and is raised in the loop only when a save named "auto" turns up.
    ui.Cvar_Set("ui_ResumeOK", "0");
    char *name = s_savegame.fileNames;
    // Skipped and rejected names use no slot, so the limit of 100 applies to accepted saves and
    // not to files listed.
    for (int i = 0; i < listed && s_savegame.count < MAX_SAVELOADFILES; i++) {
        const int length = static_cast<int>(strlen(name));
        // The names lie end to end, each with its terminating zero. The next one must be found
        // before the extension is cut: "auto.sav" has length 8, so next is name + 9, while the cut
        // puts a zero at index 4.
        char *next = name + length + 1;
        // Cut ".sav"; a shorter name has no extension to cut.
        if (length >= 4)
            name[length - 4] = 0;
        // The "current" save never appears in the list.
        if (!Y_stricmp(name, "current")) {
            name = next;
            continue;
        }
        // The "auto" save is not listed either; it only enables resuming through the cvar.
        if (!Y_stricmp(name, "auto")) {
            ui.Cvar_Set("ui_ResumeOK", "1");
            name = next;
            continue;
        }
        // The slot is filled in place but counts only once count is raised below.
        savedata_t &entry = s_savegame.entries[s_savegame.count];
        const int stamp = ui.SG_GetSaveGameComment(name, entry.currentSaveFileComments, entry.currentSaveFileMap);
        // A stamp of 0 means the save is rejected; any other value is taken as its time.
        if (stamp) {
            entry.currentSaveFileName = name;
            entry.currentSaveFileDateTime = static_cast<time_t>(stamp);
            // localtime may return null for a time it cannot convert, and both it and asctime use
            // static storage, so the text is copied into the entry at once.
            const tm *local = localtime(&entry.currentSaveFileDateTime);
            const char *text = local ? asctime(local) : nullptr;
            Y_strncpyz(entry.currentSaveFileDateTimeString, text ? text : "",
                       sizeof(entry.currentSaveFileDateTimeString));
            s_savegame.count++;
        } else {
            // The comment call was given this slot's buffers, so it is wiped before the next name
            // reuses it.
            memset(&entry, 0, sizeof(entry));
        }
        name = next;
    }
    // Whole entries move, but their name pointers stay valid because they point into fileNames and
    // not into the entries.
    qsort(s_savegame.entries, s_savegame.count, sizeof(savedata_t), UI_SortSaveGames);
}

// --- Feeders --------------------------------------------------------------------------

static const playerModelChoice_t *UI_SelectedModel() {
    // Feeder 16 stores its index unchecked, so the range is tested here and callers get null for a
    // bad index or an empty model list.
    const int index = uiInfo.playerSpeciesIndex;
    return index >= 0 && index < uiInfo.playerSpeciesCount ? &uiInfo.playerSpecies[index] : nullptr;
}

// Counts rows up to the first null title, or to 16 in a full row. The title must be 0 to 5, which
// UI_MoveTitle ensures. Title 1 has seven moves, so row 7 has a null title and the result is 7.
static int UI_MoveCount(int title) {
    int count = 0;
    while (count < MAX_MOVES && datapadMoveData[title][count].title)
        count++;
    return count;
}

// Falls back to title 0 so that the result can always index the six-row tables.
static int UI_MoveTitle() { return uiInfo.moveTitle >= 0 && uiInfo.moveTitle < 6 ? uiInfo.moveTitle : 0; }

// A feeder number as a menu file gave it: the item keeps it as a float, and a
// value no int holds (1e39, a NaN) names no feeder rather than converting to
// whatever the processor makes of it.
static int UI_FeederNumber(float feederID) {
    // A NaN fails both comparisons and so takes the -1 branch. The limits of 1e9 lie well inside a
    // 32-bit int, which keeps the conversion defined.
    return feederID > -1e9f && feederID < 1e9f ? static_cast<int>(feederID) : -1;
}

// Unknown feeders, and the skin and colour feeders without a selected model, have no rows.
int UI_FeederCount(float feederID) {
    const playerModelChoice_t *model = UI_SelectedModel();
    switch (UI_FeederNumber(feederID)) {
    case 0:
        // The directory is read only when the list is marked stale. The selection is handled right
        // after, since it may refer to a row of the old list.
        if (s_savegame.count == -1) {
            ReadSaveDirectory();
            UI_HandleLoadSelection();
        }
        return s_savegame.count;
    case 9:
        return uiInfo.modCount;
    case 16:
        return uiInfo.playerSpeciesCount;
    case 17:
        return model ? model->headCount : 0;
    case 18:
        return model ? model->torsoCount : 0;
    case 19:
        return model ? model->lowerCount : 0;
    case 20:
        return model ? model->colorCount : 0;
    case 21:
        return UI_MoveCount(UI_MoveTitle());
    case 22:
        return 6;
    case 23:
        return uiInfo.feeder23Count;
    default:
        return 0;
    }
}

// The skin names of a feeder 17 to 19 and their count.
static const char (*UI_SkinNames(const playerModelChoice_t *model, int feeder, int *count))[MAX_QPATH] {
    // The model must not be null. Any number other than 17 or 18 lands on the lower skins, so
    // callers check for 17 to 19 first.
    switch (feeder) {
    case 17:
        *count = model->headCount;
        return model->headNames;
    case 18:
        *count = model->torsoCount;
        return model->torsoNames;
    default:
        *count = model->lowerCount;
        return model->lowerNames;
    }
}

// Model "abc" with skin "head_a1" gives "models/players/abc/icon_head_a1.jpg".
static qhandle_t UI_SkinIcon(const playerModelChoice_t *model, const char *skin) {
    return ui.R_RegisterShaderNoMip(va("models/players/%s/icon_%s.jpg", model->name, skin));
}

// With a count of 0, or the -1 of a stale save list, no index passes.
static int UI_InRange(int index, int count) { return index >= 0 && index < count; }

// Returns the text of one row and sets the handle to -1 unless the row has an icon, as valid rows
// of feeders 17 to 20 do. The text mostly points straight into shared state, so for feeder 0 it
// changes when the directory is read again.
const char *UI_FeederItemText(float feederID, int index, int column, qhandle_t *handle) {
    *handle = -1;
    const int feeder = UI_FeederNumber(feederID);
    const playerModelChoice_t *model = UI_SelectedModel();
    switch (feeder) {
    case 0:
        if (!UI_InRange(index, s_savegame.count))
            return "";
        // Column 0 is the save's comment; every other column gives its date.
        return column == 0 ? s_savegame.entries[index].currentSaveFileComments
                           : s_savegame.entries[index].currentSaveFileDateTimeString;
    case 9:
        if (!UI_InRange(index, uiInfo.modCount))
            return "";
        // The description is preferred; a mod with a null or empty one shows its name.
        if (uiInfo.modList[index].modDescr && uiInfo.modList[index].modDescr[0])
            return uiInfo.modList[index].modDescr;
        return uiInfo.modList[index].modName ? uiInfo.modList[index].modName : "";
    case 16:
        return UI_InRange(index, uiInfo.playerSpeciesCount) ? uiInfo.playerSpecies[index].name : "";
    case 17:
    case 18:
    case 19: {
        if (!model)
            return "";
        int count;
        const char(*names)[MAX_QPATH] = UI_SkinNames(model, feeder, &count);
        if (!UI_InRange(index, count))
            return "";
        *handle = UI_SkinIcon(model, names[index]);
        return names[index];
    }
    case 20:
        if (!model || !UI_InRange(index, model->colorCount))
            return "";
        *handle = ui.R_RegisterShaderNoMip(model->colorShader[index]);
        return model->colorShader[index];
    case 21: {
        const int title = UI_MoveTitle();
        return UI_InRange(index, UI_MoveCount(title)) ? datapadMoveData[title][index].title : "";
    }
    case 22:
        return UI_InRange(index, 6) ? datapadMoveTitleData[index] : "";
    case 23:
        // Null, unlike the empty string the other feeders give for a row without text.
        return nullptr;
    default:
        return "";
    }
}

// Gives the same icons as UI_FeederItemText for feeders 17 to 20, and 0 for every other feeder, a
// missing model or a row out of range.
qhandle_t UI_FeederItemImage(float feederID, int index) {
    const int feeder = UI_FeederNumber(feederID);
    const playerModelChoice_t *model = UI_SelectedModel();
    if (!model)
        return 0;
    if (feeder >= 17 && feeder <= 19) {
        int count;
        const char(*names)[MAX_QPATH] = UI_SkinNames(model, feeder, &count);
        return UI_InRange(index, count) ? UI_SkinIcon(model, names[index]) : 0;
    }
    if (feeder == 20)
        return UI_InRange(index, model->colorCount) ? ui.R_RegisterShaderNoMip(model->colorShader[index]) : 0;
    return 0;
}

// The "character" item of the datapad's move menu, when it shows a model.
static itemDef_s *UI_MovesCharacter() {
    // An item without model data counts as missing, because UI_StartMoveAnim reads through that
    // pointer unchecked.
    itemDef_s *item = Menu_FindItemByName(Menus_FindByName("datapadMovesMenu"), "character");
    return item && Item_ModelData(item) ? item : nullptr;
}

// Gives the item an animation by name and starts it on the model's root.
static void UI_StartMoveAnim(itemDef_s *item, const char *anim) {
    // Must come before the next line, which takes the animation number from the item's model data.
    ItemParse_model_k2anim_go(item, anim);
    uiInfo.uiDC.k2SetAnim(item, "model_root", Item_ModelData(item)->anim, 1);
}

// Previews one move of the current title: animation, sound, description, then skins. Without a
// character model nothing happens at all, not even the sound.
static void UI_SelectMove(int index) {
    const int title = UI_MoveTitle();
    itemDef_s *item = UI_MovesCharacter();
    // The index is held to the table's 16 rows first; the null animation then rejects the unused
    // rows after the last move.
    if (!item || !UI_InRange(index, MAX_MOVES) || !datapadMoveData[title][index].anim)
        return;
    const datapadMoveData_t &move = datapadMoveData[title][index];
    UI_StartMoveAnim(item, move.anim);
    const uiAssets_t &assets = uiInfo.uiDC.Assets;
    if (move.sound == MDS_FORCE_JUMP) {
        trap_S_StartLocalSound(assets.datapadmoveJumpSound, 1);
    } else if (move.sound == MDS_ROLL) {
        trap_S_StartLocalSound(assets.datapadmoveRollSound, 1);
    } else if (move.sound == MDS_SABER) {
        // Scales a random number to 0 to 5 without a division: the largest, 32766, gives 196596 >>
        // 15 = 5, and 16384 gives 98304 >> 15 = 3.
        const int r = ((rand() % 32767) * 6) >> 15;
        trap_S_StartLocalSound(assets.datapadmoveSaberSound[r], 1);
    }
    if (move.desc)
        ui.Cvar_Set("ui_move_desc", move.desc);
    UI_SetMoveCharacterSkin(item);
}

// Applies a chosen row. The item is used only by feeder 20, whose colour script runs on it.
void UI_FeederSelection(float feederID, int index, itemDef_s *item) {
    const int feeder = UI_FeederNumber(feederID);
    const playerModelChoice_t *model = UI_SelectedModel();
    switch (feeder) {
    case 0:
        // Stored without a range check; UI_DrawSaveGamePicture tests it again before using it as
        // an index.
        s_savegame.selection = index;
        UI_HandleLoadSelection();
        break;
    case 9:
        uiInfo.modIndex = index;
        break;
    case 16:
        uiInfo.playerSpeciesIndex = index;
        break;
    case 17:
    case 18:
    case 19: {
        if (!model)
            break;
        int count;
        const char(*names)[MAX_QPATH] = UI_SkinNames(model, feeder, &count);
        if (!UI_InRange(index, count))
            break;
        // In feeder order, so feeder - 17 picks the cvar: 17 head, 18 torso, 19 legs.
        static const char *const cvars[] = {"ui_char_skin_head", "ui_char_skin_torso", "ui_char_skin_legs"};
        ui.Cvar_Set(cvars[feeder - 17], names[index]);
        break;
    }
    case 20:
        if (model && UI_InRange(index, model->colorCount))
            Item_RunScript(item, model->colorActionText[index]);
        break;
    case 21:
        UI_SelectMove(index);
        break;
    case 22:
        // Checked before the index is narrowed to short and used on the animation table.
        if (!UI_InRange(index, 6))
            break;
        uiInfo.moveTitle = static_cast<short>(index);
        // Kept even when no character model is present; only the preview depends on one.
        uiInfo.moveAnimBase = datapadMoveTitleBaseAnims[index];
        if (itemDef_s *character = UI_MovesCharacter())
            UI_StartMoveAnim(character, uiInfo.moveAnimBase);
        break;
    case 23:
        uiInfo.feeder23Selection = index;
        break;
    default:
        break;
    }
}

// --- Owner-draws ----------------------------------------------------------------------

constexpr int UI_VERSION_OWNERDRAW = 200;
constexpr int UI_EFFECTS = 201;
// UI_OwnerDraw also takes this value plus 1 and plus 2, so 204 and 205 are in use as well.
constexpr int UI_DATAPAD_MISSION = 203;
constexpr int UI_DATAPAD_INVENTORY = 206;
constexpr int UI_ALLMAPS_SELECTION = 236;
constexpr int UI_CROSSHAIR = 242;
constexpr int UI_GLINFO = 249;
constexpr int UI_KEYBINDSTATUS = 250;

// The first four lines stand 15 units apart from the top of the rectangle; the extensions follow
// from offset 60 in steps of 16. Each line is limited to the rectangle's width, and null driver
// strings print as empty.
void UI_DrawGLInfo(const rectDef_t *rect, float scale, const float *color, int textStyle, int font) {
    const glconfig_t &gl = uiInfo.uiDC.glconfig;
    const int limit = static_cast<int>(rect->w);
    const float x = rect->x;
    const int y0 = static_cast<int>(rect->y);
    const char *none = "";
    Text_Paint(x, static_cast<float>(y0), scale, color, va("GL_VENDOR: %s", gl.vendorString ? gl.vendorString : none),
               limit, textStyle, font);
    Text_Paint(x, static_cast<float>(y0 + 15), scale, color,
               va("GL_VERSION: %s: %s", gl.versionString ? gl.versionString : none,
                  gl.rendererString ? gl.rendererString : none),
               limit, textStyle, font);
    Text_Paint(x, static_cast<float>(y0 + 30), scale, color, "GL_PIXELFORMAT:", limit, textStyle, font);
    Text_Paint(x, static_cast<float>(y0 + 45), scale, color,
               va("Color(%d-bits) Z(%d-bits) stencil(%d-bits)", gl.colorBits, gl.depthBits, gl.stencilBits), limit,
               textStyle, font);

    // The extensions, one a line, as far as the rectangle reaches. The copy is
    // bounded: a driver's list runs to several thousand characters.
    char buffer[4096];
    Y_strncpyz(buffer, gl.extensionsString ? gl.extensionsString : "", sizeof(buffer));
    // Pointers into buffer, whose spaces are overwritten with zeros, so no word is copied.
    const char *words[64];
    int count = 0;
    float y = static_cast<float>(y0 + 44);
    char *p = buffer;
    // Three things end the loop: the end of the text, 64 words, or the rectangle's height. With a
    // height of 100, y passes at offsets 44, 60, 76 and 92 and fails at 108, so four words are
    // taken.
    while (*p && count < 64 && y <= rect->y + rect->h) {
        // Skips runs of spaces, so neither doubled nor trailing spaces produce an empty word.
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        words[count++] = p;
        y += 16;
        while (*p && *p != ' ')
            p++;
        // Ends the word and steps past the space. At the end of the text p stays on the
        // terminating zero, so the loop stops there.
        if (*p)
            *p++ = 0;
    }
    // Nothing is drawn for an empty list or a single word.
    if (count < 2)
        return;
    for (int k = 0; k < count; k++)
        Text_Paint(x, static_cast<float>(y0 + 60 + 16 * k), scale, color, words[k], limit, textStyle, font);
}

static void UI_DrawSaveGamePicture(const rectDef_t *rect, const float *color, int font) {
    const int selection = s_savegame.selection;
    // With no valid selection the map name is empty, and so is the caption drawn below the
    // picture.
    const char *map = UI_InRange(selection, s_savegame.count) ? s_savegame.entries[selection].currentSaveFileMap : "";
    const qhandle_t levelshot = ui.R_RegisterShaderNoMip(va("levelshots/%s", map));
    // A stored screenshot goes first, then the map's levelshot, and the menu's background shader
    // when that levelshot's handle is 0.
    if (s_savegame.screenshot[0])
        ui.DrawStretchRaw(static_cast<int>(rect->x), static_cast<int>(rect->y), static_cast<int>(rect->w),
                          static_cast<int>(rect->h), 512, 512, s_savegame.screenshot, 0, 1);
    else
        UI_DrawHandlePic(rect->x, rect->y, rect->w, rect->h, levelshot ? levelshot : uis.menuBackShader);
    ui.R_Font_DrawString(static_cast<int>(rect->x), static_cast<int>(rect->y + rect->h), map, color, font,
                         static_cast<int>(rect->w), 1.0f);
}

// The text offsets move the rectangle's origin but leave its size alone. Numbers without a case
// draw nothing.
void UI_OwnerDraw(float x, float y, float w, float h, float textX, float textY, int ownerDraw, int, int, float,
                  float scale, const float *color, qhandle_t, int textStyle, int font) {
    const rectDef_t rect = {x + textX, y + textY, w, h};
    switch (ownerDraw) {
    case UI_VERSION_OWNERDRAW: {
        const char *version = "Zarvik: v1.0.1.1";
        const int width = uiInfo.uiDC.textWidth(version, scale, 0);
        uiInfo.uiDC.drawText(rect.x - static_cast<float>(width), rect.y, scale, color, version, 0, 3, font);
        break;
    }
    case UI_EFFECTS:
        UI_DrawHandlePic(rect.x, rect.y - 14, 128, 8, 0);
        // The marker moves 16 units per colour after a margin of 8: colour 3 puts it at x + 56.
        UI_DrawHandlePic(rect.x + 8 + 16 * static_cast<float>(uiInfo.effectsColor), rect.y - 16, 16, 12, 0);
        break;
    case UI_DATAPAD_MISSION:
    case UI_DATAPAD_MISSION + 1:
    case UI_DATAPAD_MISSION + 2:
    case UI_DATAPAD_INVENTORY:
        ui.DrawDatapad(0);
        // Maps 203 to 206 onto 1 to 4, drawn after the call with 0.
        ui.DrawDatapad(ownerDraw - 202);
        break;
    case UI_ALLMAPS_SELECTION:
        UI_DrawSaveGamePicture(&rect, color, font);
        break;
    case UI_CROSSHAIR:
        UI_SetColor(color);
        // Brings a stray index back to 0 before it is used on the shader array.
        if (uiInfo.currentCrosshair < 0 || uiInfo.currentCrosshair > 8)
            uiInfo.currentCrosshair = 0;
        UI_DrawHandlePic(rect.x, rect.y, w, h, uiInfo.uiDC.Assets.crosshairShader[uiInfo.currentCrosshair]);
        UI_SetColor(nullptr);
        break;
    case UI_GLINFO:
        UI_DrawGLInfo(&rect, scale, color, textStyle, font);
        break;
    case UI_KEYBINDSTATUS:
        if (Display_KeyBindPending()) {
            const char *text = ui.SP_GetStringTextString("MENUS_WAITINGFORKEY");
            if (text)
                Text_Paint(rect.x, rect.y, scale, color, text, 0, textStyle, font);
        }
        break;
    default:
        break;
    }
}

// Only the key-binding prompt has a width, and only while a key is awaited, matching when
// UI_OwnerDraw paints it.
int UI_OwnerDrawWidth(int ownerDraw, float scale) {
    if (ownerDraw == UI_KEYBINDSTATUS && Display_KeyBindPending()) {
        const char *text = ui.SP_GetStringTextString("MENUS_WAITINGFORKEY");
        if (text)
            return uiInfo.uiDC.textWidth(text, scale, 0);
    }
    return 0;
}

// Steps the crosshair through 0 to 8 and wraps at both ends: 8 goes forward to 0, and 0 goes back
// to 8. The new index is stored in the cvar. The result is 0 whether or not the key was used.
int UI_OwnerDrawHandleKey(int ownerDraw, int, float *, int key) {
    if (ownerDraw != UI_CROSSHAIR)
        return 0;
    if (key == MK_ENTER || key == MK_KP_ENTER || key == MK_MOUSE1)
        uiInfo.currentCrosshair++;
    else if (key == MK_MOUSE2)
        uiInfo.currentCrosshair--;
    else
        return 0;
    if (uiInfo.currentCrosshair > 8)
        uiInfo.currentCrosshair = 0;
    else if (uiInfo.currentCrosshair < 0)
        uiInfo.currentCrosshair = 8;
    ui.Cvar_Set("cg_drawCrosshair", va("%d", uiInfo.currentCrosshair));
    return 0;
}

// The flags are ignored, so no owner-draw is ever hidden by them.
int UI_OwnerDrawVisible(int) { return 1; }

float UI_GetValue(int) { return 0.0f; }
