// The saber files and the saber preview: `SaberParms`, every saber file of
// ext_data/sabers without comments in one text, read once and scanned for
// each query; the blade shaders; the sabers the datapad's move list shows,
// their hilt models attached to the preview character, and their blades.
#include "ui/ui_saber.h"

#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "ui/ui_character.h"

char SaberParms[MAX_SABER_DATA_SIZE];
int ui_saber_parms_parsed;
qhandle_t redSaberGlowShader, redSaberCoreShader, orangeSaberGlowShader, orangeSaberCoreShader;
qhandle_t yellowSaberGlowShader, yellowSaberCoreShader, greenSaberGlowShader, greenSaberCoreShader;
qhandle_t blueSaberGlowShader, blueSaberCoreShader, purpleSaberGlowShader, purpleSaberCoreShader;

// --- Loading ----------------------------------------------------------------------------
// Each colour's glow and core shader, in saber_colors_t order.
static const struct {
    const char *color;
    qhandle_t *glow, *core;
} saberShaders[] = {{"red", &redSaberGlowShader, &redSaberCoreShader},
                    {"orange", &orangeSaberGlowShader, &orangeSaberCoreShader},
                    {"yellow", &yellowSaberGlowShader, &yellowSaberCoreShader},
                    {"green", &greenSaberGlowShader, &greenSaberCoreShader},
                    {"blue", &blueSaberGlowShader, &blueSaberCoreShader},
                    {"purple", &purpleSaberGlowShader, &purpleSaberCoreShader}};

void UI_CacheSaberGlowGraphics() {
    if (!ui.R_RegisterShader)
        return;
    for (const auto &s : saberShaders) {
        *s.glow = ui.R_RegisterShader(va("gfx/effects/sabers/%s_glow", s.color));
        *s.core = ui.R_RegisterShader(va("gfx/effects/sabers/%s_line", s.color));
    }
}

void UI_SaberLoadParms() {
    ui_saber_parms_parsed = 1;
    UI_CacheSaberGlowGraphics();
    SaberParms[0] = '\0';
    if (!ui.FS_GetFileList || !ui.FS_ReadFile)
        return;
    static char list[2048];
    memset(list, 0, sizeof(list));
    int count = ui.FS_GetFileList("ext_data/sabers", ".sab", list, sizeof(list));
    int total = 0;
    for (int offset = 0; count > 0 && offset < static_cast<int>(sizeof(list)); count--) {
        const char *name = list + offset;
        const void *end = memchr(name, '\0', sizeof(list) - offset);
        if (!end)
            break;
        offset += static_cast<int>(static_cast<const char *>(end) - name) + 1;
        char *buffer = nullptr;
        const int length = ui.FS_ReadFile(va("ext_data/sabers/%s", name), reinterpret_cast<void **>(&buffer));
        if (length <= 0 || !buffer) {
            Com_Printf("UI_SaberLoadParms: error reading %s\n", name);
            if (buffer)
                ui.FS_FreeFile(buffer);
            continue;
        }
        // A file that ends with a saber's closing brace gets a space after it,
        // so that the next file's first saber name stays a token of its own.
        const int space = total && SaberParms[total - 1] == '}' ? 1 : 0;
        COM_Compress(buffer);
        const int compressed = static_cast<int>(strnlen(buffer, length));
        if (total + space + compressed > MAX_SABER_DATA_SIZE - 1) {
            Com_Printf("^3WARNING: UI_SaberLoadParms: ran out of space before reading %s\n(you must make the .npc "
                       "files smaller)\n",
                       name);
            ui.FS_FreeFile(buffer);
            break;
        }
        if (space)
            SaberParms[total++] = ' ';
        memcpy(SaberParms + total, buffer, compressed);
        total += compressed;
        SaberParms[total] = '\0';
        ui.FS_FreeFile(buffer);
    }
}

void UI_SaberPrepare() {
    if (!ui_saber_parms_parsed)
        UI_SaberLoadParms();
    UI_CacheSaberGlowGraphics();
}

// --- Queries ----------------------------------------------------------------------------
int UI_ParseLiteral(const char **data, const char *literal) {
    const char *token = COM_ParseExt(data, 1);
    if (!token[0]) {
        Com_Printf("unexpected EOF\n");
        return 1;
    }
    if (Y_stricmp(token, literal)) {
        Com_Printf("required string '%s' missing\n", literal);
        return 1;
    }
    return 0;
}

int UI_SaberParseParm(const char *saberName, const char *key, char *out, int outSize) {
    if (!saberName || !saberName[0])
        return 0;
    parseSessionScope_t session;
    const char *cursor = SaberParms;
    for (;;) {
        const char *token = COM_ParseExt(&cursor, 1);
        if (!token[0])
            return 0;
        if (!Y_stricmp(token, saberName))
            break;
        SkipBracedSection(&cursor);
    }
    if (UI_ParseLiteral(&cursor, "{"))
        return 0;
    for (;;) {
        const char *token = COM_ParseExt(&cursor, 1);
        if (!token[0]) {
            Com_Printf("^1ERROR: unexpected EOF while parsing '%s'\n", saberName);
            return 0;
        }
        if (!strcmp(token, "}"))
            return 0;
        if (!Y_stricmp(token, key)) {
            const char *value;
            COM_ParseString(&cursor, &value);
            if (value[0]) {
                Y_strncpyz(out, value, outSize);
                return 1;
            }
            continue;
        }
        SkipRestOfLine(&cursor);
    }
}

int UI_SaberModelForSaber(const char *saberName, char *out, int outSize) {
    return UI_SaberParseParm(saberName, "saberModel", out, outSize);
}

int UI_SaberSkinForSaber(const char *saberName, char *out, int outSize) {
    return UI_SaberParseParm(saberName, "customSkin", out, outSize);
}

int UI_SaberTypeForSaber(const char *saberName, char *out, int outSize) {
    return UI_SaberParseParm(saberName, "saberType", out, outSize);
}

int UI_SaberProperNameForSaber(const char *saberName, char *out, int outSize) {
    return UI_SaberParseParm(saberName, "name", out, outSize);
}

// Numeric values are read from at most 7 characters.
constexpr int SABER_NUMBER_SIZE = 8;

int UI_SaberNumBladesForSaber(const char *saberName) {
    char value[SABER_NUMBER_SIZE];
    if (!UI_SaberParseParm(saberName, "numBlades", value, sizeof(value)))
        return 1;
    const int blades = atoi(value);
    return blades < 1 ? 1 : blades > 8 ? 8 : blades;
}

int UI_SaberShouldDrawBlade(const char *saberName, int bladeNum) {
    if (!saberName || !saberName[0])
        return 1;
    char value[SABER_NUMBER_SIZE];
    const char *key = "noBlade";
    if (UI_SaberParseParm(saberName, "bladeStyle2Start", value, sizeof(value))) {
        const int secondStyle = atoi(value);
        if (secondStyle && bladeNum >= secondStyle)
            key = "noBlade2";
    }
    return UI_SaberParseParm(saberName, key, value, sizeof(value)) && atoi(value) ? 0 : 1;
}

// A blade size: the saber's value for all blades, then the blade's own.
static float UI_SaberBladeSize(const char *saberName, const char *key, int bladeNum, float size) {
    char value[SABER_NUMBER_SIZE];
    if (UI_SaberParseParm(saberName, key, value, sizeof(value))) {
        size = static_cast<float>(atof(value));
        size = size < 0 ? 0 : size;
    }
    if (UI_SaberParseParm(saberName, va("%s%d", key, bladeNum + 1), value, sizeof(value))) {
        size = static_cast<float>(atof(value));
        size = size < 0 ? 0 : size;
    }
    return size;
}

float UI_SaberBladeLengthForSaber(const char *saberName, int bladeNum) {
    return UI_SaberBladeSize(saberName, "saberLength", bladeNum, 40);
}

float UI_SaberBladeRadiusForSaber(const char *saberName, int bladeNum) {
    return UI_SaberBladeSize(saberName, "saberRadius", bladeNum, 3);
}

saber_colors_t TranslateSaberColor(const char *name) {
    for (int i = 0; i < 6; i++)
        if (!Y_stricmp(name, saberShaders[i].color))
            return static_cast<saber_colors_t>(i);
    if (!Y_stricmp(name, "random"))
        return static_cast<saber_colors_t>(SABER_ORANGE + ((rand() % 32767) * 5) / 32768);  // never red
    return SABER_BLUE;
}

saberType_t TranslateSaberType(const char *name) {
    static const stringID_table_s types[] = {{"SABER_SINGLE", SABER_SINGLE},
                                             {"SABER_STAFF", SABER_STAFF},
                                             {"SABER_BROAD", SABER_BROAD},
                                             {"SABER_PRONG", SABER_PRONG},
                                             {"SABER_DAGGER", SABER_DAGGER},
                                             {"SABER_ARC", SABER_ARC},
                                             {"SABER_SAI", SABER_SAI},
                                             {"SABER_CLAW", SABER_CLAW},
                                             {"SABER_LANCE", SABER_LANCE},
                                             {"SABER_STAR", SABER_STAR},
                                             {"SABER_TRIDENT", SABER_TRIDENT},
                                             {"SABER_MORL_SWORD", SABER_MORL_SWORD},
                                             {nullptr, -1}};
    const int type = GetIDForString(types, name);
    return type < 0 ? SABER_SINGLE : static_cast<saberType_t>(type);
}

// --- The preview ------------------------------------------------------------------------
void UI_GetSaberForMenu(char *saber, int saberNum) {
    char type[64] = "";
    DC->getCVarString(saberNum ? "g_saber2" : "g_saber", saber, 64);
    if (saber[0])
        UI_SaberTypeForSaber(saber, type, sizeof(type));
    const saberType_t saberType = type[0] ? TranslateSaberType(type) : SABER_NONE;
    const int title = uiInfo.moveTitle;
    if (title >= 1 && title <= 4) {
        if (saberType != SABER_SINGLE)
            Y_strncpyz(saber, "single_1", 64);
    } else if (title == 5) {
        if (saberType <= SABER_SINGLE)
            Y_strncpyz(saber, "dual_1", 64);
    }
}

void UI_SaberAttachToChar(itemDef_s *item) {
    if (!item || !item->modelInstance || !_TheKrael2InfoArray().IsValid(item->modelInstance))
        return;
    // Sabers of an earlier call go first, the later slot before the earlier.
    for (int slot : {2, 1}) {
        const CKrael2Info *model = UI_ItemModel(item, slot);
        if (model && model->slotIndex != -1 && DC->k2RemoveModel)
            DC->k2RemoveModel(&item->modelInstance, slot);
    }
    const int sabers = uiInfo.moveTitle == 4 ? 2 : 1;
    for (int saberNum = 0; saberNum < sabers; saberNum++) {
        char saber[64], model[64], skin[64];
        UI_GetSaberForMenu(saber, saberNum);
        if (!saber[0] || !UI_SaberModelForSaber(saber, model, sizeof(model)) || !DC->k2InitModel)
            continue;
        // The character is model 0, so a saber added to it is never 0 either.
        const int added = DC->k2InitModel(&item->modelInstance, model, 0, 0, 0, 0, 0);
        if (added <= 0)
            continue;
        if (DC->k2SetSkin) {
            if (UI_SaberSkinForSaber(saber, skin, sizeof(skin)))
                DC->k2SetSkin(&item->modelInstance, added, 0, DC->registerSkin ? DC->registerSkin(skin) : 0);
            else
                DC->k2SetSkin(&item->modelInstance, added, -1, 0);
        }
        if (!DC->k2AddBolt || !re.K2API_AttachK2Model)
            continue;
        const int bolt = DC->k2AddBolt(&item->modelInstance, 0, saberNum ? "*l_hand" : "*r_hand");
        CKrael2Info *hilt = UI_ItemModel(item, added);
        CKrael2Info *character = UI_ItemModel(item, 0);
        if (hilt && character)
            re.K2API_AttachK2Model(hilt, character, bolt, 0);
    }
}

// --- The blades -------------------------------------------------------------------------
saber_colors_t UI_SaberBladeColor(int saberNum) {
    char name[64];
    DC->getCVarString(saberNum ? "ui_saber2_color" : "ui_saber_color", name, sizeof(name));
    return TranslateSaberColor(name);
}

void UI_DoSaber(const vec3_t origin, const vec3_t dir, float length, float radius, saber_colors_t color) {
    if (color < SABER_RED || color > SABER_PURPLE)
        color = SABER_BLUE;
    // The blade shimmers: its width changes a little from frame to frame.
    const float width = radius * (0.9f + 0.2f * (static_cast<float>(rand()) / (static_cast<float>(RAND_MAX) + 1)));
    refEntity_t glow;
    memset(&glow, 0, sizeof(glow));
    glow.reType = RT_SABER_GLOW;
    glow.customShader = *saberShaders[color].glow;
    memset(glow.shaderRGBA, 255, sizeof(glow.shaderRGBA));
    VectorCopy(origin, glow.origin);
    VectorCopy(origin, glow.oldorigin);
    VectorCopy(dir, glow.axis[0]);
    glow.radius = width;
    glow.rotation = length;
    glow.renderfx = RF_NOSHADOW;
    DC->addRefEntityToScene(&glow);

    refEntity_t core = glow;
    core.reType = RT_LINE;
    core.customShader = *saberShaders[color].core;
    VectorMA(origin, length, dir, core.oldorigin);
    core.radius = width * 0.4f;
    DC->addRefEntityToScene(&core);
}

// A bolt's matrix in the item's model space (3 rows of 4), or false.
static bool UI_SaberBolt(itemDef_s *item, int model, const char *name, float matrix[12]) {
    const int bolt = DC->k2AddBolt(&item->modelInstance, model, name);
    return bolt >= 0 && DC->k2GetBoltMatrix(&item->modelInstance, model, bolt, matrix);
}

void UI_SaberDrawBlade(itemDef_s *item, const char *saberName, int saberModel, int saberNum, int bladeNum,
                       const vec3_t origin, const vec3_t axis[3]) {
    if (!UI_SaberShouldDrawBlade(saberName, bladeNum))
        return;
    // The blade leaves its bolt on the hilt along the bolt's x axis; a hilt
    // without one holds it at the hand (a saber item at its own origin), the
    // second blade of a staff pointing the other way.
    float m[12];
    vec3_t base = {0, 0, 0}, dir = {1, 0, 0};
    const bool onHilt = UI_SaberBolt(item, saberModel, va("*blade%d", bladeNum + 1), m);
    if (onHilt || ((item->modelFlags & 2) && UI_SaberBolt(item, 0, saberNum ? "*l_hand" : "*r_hand", m))) {
        VectorSet(base, m[3], m[7], m[11]);
        VectorSet(dir, m[0], m[4], m[8]);
    }
    char type[64];
    if (!onHilt && (bladeNum & 1) && UI_SaberTypeForSaber(saberName, type, sizeof(type)) &&
        TranslateSaberType(type) == SABER_STAFF)
        VectorNegate(dir, dir);
    // From the model's space to the entity's place in the scene.
    vec3_t worldBase, worldDir;
    VectorCopy(origin, worldBase);
    VectorClear(worldDir);
    for (int i = 0; i < 3; i++) {
        VectorMA(worldBase, base[i], axis[i], worldBase);
        VectorMA(worldDir, dir[i], axis[i], worldDir);
    }
    VectorNormalize(worldDir);
    UI_DoSaber(worldBase, worldDir, UI_SaberBladeLengthForSaber(saberName, bladeNum),
               UI_SaberBladeRadiusForSaber(saberName, bladeNum), UI_SaberBladeColor(saberNum));
}

static void UI_SaberDrawSaber(itemDef_s *item, const char *saberName, int saberModel, int saberNum, const vec3_t origin,
                              const vec3_t axis[3]) {
    const int blades = UI_SaberNumBladesForSaber(saberName);
    for (int blade = 0; blade < blades; blade++)
        UI_SaberDrawBlade(item, saberName, saberModel, saberNum, blade, origin, axis);
}

void UI_SaberDrawBlades(itemDef_s *item, const vec3_t origin, const vec3_t angles) {
    if (!item || !item->modelInstance || !DC->addRefEntityToScene || !DC->k2AddBolt || !DC->k2GetBoltMatrix)
        return;
    vec3_t axis[3], right;
    AngleVectors(angles, axis[0], right, axis[2]);
    VectorNegate(right, axis[1]);
    char saber[64];
    if (item->modelFlags & (4 | 8)) {
        // A saber item: its hilt is the item's own model.
        const int saberNum = (item->modelFlags & 8) ? 1 : 0;
        DC->getCVarString(saberNum ? "ui_saber2" : "ui_saber", saber, sizeof(saber));
        if (saber[0])
            UI_SaberDrawSaber(item, saber, 0, saberNum, origin, axis);
        return;
    }
    if (!(item->modelFlags & 2))
        return;
    // The character preview: the hilts UI_SaberAttachToChar added, in its order.
    char model[64];
    int saberModel = 1;
    const int sabers = uiInfo.moveTitle == 4 ? 2 : 1;
    for (int saberNum = 0; saberNum < sabers; saberNum++) {
        UI_GetSaberForMenu(saber, saberNum);
        if (!saber[0] || !UI_SaberModelForSaber(saber, model, sizeof(model)))
            continue;
        UI_SaberDrawSaber(item, saber, saberModel++, saberNum, origin, axis);
    }
}
