// The character preview drawn headless through the renderer and the skeletal
// system: a menu's "character" item shows the demo figure, its clothes and
// skin in their colours inside the item's viewport, and the saber blade that
// leaves the hilt in its hand, read back before the swap.
// Fixture: the build's figure and saber hilt (tools/k2build), their shaders,
// the figure's skins and animation file and the saber files and blade shaders
// from demo/base, a one-item menu.
#include <map>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/ui_character.h"
#include "ui/ui_saber.h"

namespace {

const std::string SOURCE = ZARVIK_SOURCE_DIR;
const std::string FIGURE = std::string(ZARVIK_BINARY_DIR) + "/base/models/players/figure/";
const std::string DEMO_FIGURE = SOURCE + "/demo/base/models/players/figure/";
const std::string HILT = std::string(ZARVIK_BINARY_DIR) + "/base/models/weapons/hilt/";

std::map<std::string, std::string> cvars;
rendererExports_t *deviceRe;

CKrael2Info_v &List(int *instance) { return *reinterpret_cast<CKrael2Info_v *>(instance); }

// A display context that draws and animates through the renderer and the
// skeletal system, as the UI host's does.
void FillDeviceDisplay(displayContextDef_t *dc) {
    memset(dc, 0, sizeof(*dc));
    dc->getCVarString = [](const char *name, char *buffer, int size) {
        Y_strncpyz(buffer, cvars.count(name) ? cvars[name].c_str() : "", size);
    };
    dc->setCVar = [](const char *name, const char *value) { cvars[name] = value; };
    dc->getCVarValue = [](const char *name) {
        return cvars.count(name) ? static_cast<float>(atof(cvars[name].c_str())) : 0.0f;
    };
    dc->clearScene = [] { deviceRe->ClearScene(); };
    dc->addRefEntityToScene = [](const refEntity_t *entity) { deviceRe->AddRefEntityToScene(entity); };
    dc->renderScene = [](const refdef_t *view) { deviceRe->RenderScene(view); };
    dc->modelBounds = [](qhandle_t model, vec3_t mins, vec3_t maxs) { deviceRe->ModelBounds(model, mins, maxs); };
    dc->registerModel = [](const char *name) { return deviceRe->RegisterModel(name); };
    dc->registerSkin = [](const char *name) { return deviceRe->RegisterSkin(name); };
    dc->k2InitModel = [](int *instance, const char *fileName, int modelIndex, qhandle_t skin, qhandle_t shader,
                         int flags, int lodBias) {
        return deviceRe->K2API_InitKrael2Model(List(instance), fileName, modelIndex, skin, shader, flags, lodBias);
    };
    dc->k2RemoveModel = [](int *instance, int index) {
        return deviceRe->K2API_RemoveKrael2Model(List(instance), index);
    };
    dc->k2CleanModels = [](int *instance) { deviceRe->K2API_CleanKrael2Models(List(instance)); };
    dc->k2SetSkin = [](int *instance, int model, int customSkin, int renderSkin) {
        return model < List(instance).size() ? deviceRe->K2API_SetSkin(&List(instance)[model], customSkin, renderSkin)
                                             : 0;
    };
    dc->k2AddBolt = [](int *instance, int model, const char *name) {
        return model < List(instance).size() ? deviceRe->K2API_AddBolt(&List(instance)[model], name) : -1;
    };
    dc->k2GetBoltMatrix = [](int *instance, int model, int bolt, float *matrix) {
        static const vec3_t none = {0, 0, 0}, unit = {1, 1, 1};
        return deviceRe->K2API_GetBoltMatrix(List(instance), model, bolt, reinterpret_cast<mdxaBone_t *>(matrix), none,
                                             none, 0, nullptr, unit);
    };
    dc->k2SetAnim = UI_K2SetAnim;
    dc->drawHandlePic = [](float, float, float, float, qhandle_t) {};
    dc->fillRect = [](float, float, float, float, const float *) {};
    dc->drawRect = [](float, float, float, float, float, const float *) {};
    dc->setColor = [](const float *) {};
    dc->xscale = dc->yscale = 1;
}

class UiCharacterDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrMemResetFiles();
        RE_RegisterModels_DeleteAll();
        for (const char *shaders : {"figure", "hilt", "saber"})
            TrMemSetFile(std::string("shaders/") + shaders + ".shader",
                         ReadHostFile(SOURCE + "/demo/base/shaders/" + shaders + ".shader"));
        TrMemSetFile("ext_data/sabers/demo.sab", ReadHostFile(SOURCE + "/demo/base/ext_data/sabers/demo.sab"));
        for (const char *name : {"model.krm", "model.kra"}) {
            TrMemSetFile(std::string("models/players/figure/") + name, ReadHostFile(FIGURE + name));
            TrMemSetFile(std::string("models/weapons/hilt/") + name, ReadHostFile(HILT + name));
        }
        for (const char *name : {"head_plain.skin", "torso_plain.skin", "lower_plain.skin"})
            TrMemSetFile(std::string("models/players/figure/") + name, ReadHostFile(DEMO_FIGURE + name));
        RendererDeviceTest::SetUp();
        deviceRe = re;
        ::re = *re;  // the client's copy, through which the registry is reached
        ::re.GetAnimationCFG = [](const char *name, char *dest, int size) {
            const std::string text = ReadHostFile(DEMO_FIGURE + "animation.cfg");
            if (strcmp(name, "models/players/figure/animation.cfg"))
                return 0;
            Y_strncpyz(dest, text.c_str(), size);
            return static_cast<int>(text.size());
        };
        K2_ResetRegistry();
        memset(ui_knownAnimFileSets, 0, sizeof(ui_knownAnimFileSets));
        ui_numKnownAnimFileSets = 0;
        memset(&ui, 0, sizeof(ui));
        ui.FS_ReadFile = TrMemReadFile;
        ui.FS_FreeFile = TrMemFreeFile;
        memset(&uiInfo, 0, sizeof(uiInfo));
        memset(&uis, 0, sizeof(uis));
        cvars = {{"ui_char_model", "figure"},
                 {"ui_char_anim", "BOTH_STAND1"},
                 {"ui_char_skin_head", "head_plain"},
                 {"ui_char_skin_torso", "torso_plain"},
                 {"ui_char_skin_legs", "lower_plain"}};
        FillDeviceDisplay(&dc);
        Init_Display(&dc);
        String_Init();
        Menu_Reset();
        K2API_SetTime(0, 1);
        K2API_SetTime(0, 0);
    }
    void TearDown() override {
        Menu_Reset();
        Init_Display(nullptr);
        K2_ResetRegistry();
        backEnd.currentEntity = nullptr;
        RendererDeviceTest::TearDown();
        RE_RegisterModels_DeleteAll();
        TrMemResetFiles();
        memset(&::re, 0, sizeof(::re));
    }
    void LoadMenu(const std::string &text) {
        TrMemSetFile("ui/character.menu", text);
        UiParseMenuFile("ui/character.menu");
    }
    // Pixels of the clothes' and the skin's colours, inside and outside the viewport.
    struct Count {
        int cloth = 0, skin = 0, outside = 0;
    };
    Count CountFigure() {
        Count count;
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2) {
                const unsigned p = ReadPixel(x, y);
                const int r = p >> 24, g = p >> 16 & 255, b = p >> 8 & 255;
                const bool cloth = abs(r - 51) < 13 && abs(g - 89) < 13 && abs(b - 153) < 13;
                const bool skin = abs(r - 217) < 13 && abs(g - 166) < 13 && abs(b - 128) < 13;
                const bool inside = x > 220 && x < 420 && y > 40 && y < 440;
                if ((cloth || skin) && !inside)
                    count.outside++;
                else if (cloth)
                    count.cloth++;
                else if (skin)
                    count.skin++;
            }
        return count;
    }
    displayContextDef_t dc;
};

constexpr const char *CHARACTER_MENU = R"(
menuDef { name "characterMenu" rect 0 0 640 480 visible 1 fullscreen 1
  itemDef { name "character" type ITEM_TYPE_MODEL rect 220 40 200 400 visible 1 decoration
    model_k2mins -20 -20 0 model_k2maxs 20 20 64 }
}
)";

TEST_F(UiCharacterDevice, TheCharacterItemShowsTheFigureInItsViewport) {
    Cvar_Set("r_clear", "1");
    LoadMenu(CHARACTER_MENU);
    Menus_ActivateByName("characterMenu");
    UI_UpdateCharacter(0);
    itemDef_s *character = Menu_FindItemByName(Menus_FindByName("characterMenu"), "character");
    ASSERT_NE(character, nullptr);
    ASSERT_TRUE(character->modelFlags & 1) << "the figure is the item's skeletal model";
    CKrael2Info_v &list = List(&character->modelInstance);
    ASSERT_EQ(list.size(), 1);
    EXPECT_STREQ(list[0].fileName, "models/players/figure/model.krm");
    EXPECT_EQ(ui_numKnownAnimFileSets, 1) << "the figure's animation file was read";

    re->BeginFrame(STEREO_CENTER);
    Menu_PaintAll();
    DrawQueued();
    const Count drawn = CountFigure();
    re->EndFrame(nullptr, nullptr);
    // Sampled every second pixel: the figure, 64 units tall at 119 units, is
    // some 260 pixels high and its body 14 wide.
    EXPECT_GT(drawn.cloth, 300);
    EXPECT_GT(drawn.skin, 20) << "the head and hands";
    EXPECT_EQ(drawn.outside, 0) << "nothing of it outside the item";
}

// The preview's own scene gets the blades just before it is rendered, from
// the place the preview gave the figure (its angles are 0 at time 0).
itemDef_s *bladeItem;
vec3_t figureOrigin;

// The saber files of the demo and one saber that has no blade to draw.
void LoadSabers() {
    TrMemSetFile("ext_data/sabers/bare.sab",
                 "bare_1 {\nsaberType SABER_SINGLE\nsaberModel \"models/weapons/hilt/model.krm\"\nnoBlade 1\n}\n");
    ui.FS_GetFileList = [](const char *path, const char *extension, char *list, int size) {
        if (strcmp(path, "ext_data/sabers") || strcmp(extension, ".sab") || size < 18)
            return 0;
        memcpy(list, "bare.sab\0demo.sab\0", 18);
        return 2;
    };
    ui.R_RegisterShader = [](const char *name) { return deviceRe->RegisterShader(name); };
    UI_SaberLoadParms();
}

// Pixels of the green blade's glow: far more green than red or blue, unlike
// the figure's clothes and skin and the grey hilt.
struct Blade {
    int count = 0, top = 480, bottom = 0;
    long sumX = 0;
};

TEST_F(UiCharacterDevice, TheBladeLeavesTheHiltInTheFiguresRightHand) {
    Cvar_Set("r_clear", "8");  // black, under the glow that adds its light
    LoadSabers();
    LoadMenu(R"(
menuDef { name "characterMenu" rect 0 0 640 480 visible 1 fullscreen 1
  itemDef { name "character" type ITEM_TYPE_MODEL rect 220 40 200 400 visible 1 decoration isCharacter 1
    model_k2mins -20 -20 0 model_k2maxs 20 20 64 }
}
)");
    Menus_ActivateByName("characterMenu");
    UI_UpdateCharacter(0);
    bladeItem = Menu_FindItemByName(Menus_FindByName("characterMenu"), "character");
    ASSERT_NE(bladeItem, nullptr);
    dc.addRefEntityToScene = [](const refEntity_t *entity) {
        VectorCopy(entity->origin, figureOrigin);
        deviceRe->AddRefEntityToScene(entity);
    };
    dc.renderScene = [](const refdef_t *view) {
        const vec3_t angles = {0, 0, 0};
        UI_SaberDrawBlades(bladeItem, figureOrigin, angles);
        deviceRe->RenderScene(view);
    };
    cvars["ui_saber_color"] = "green";

    const auto drawn = [&](const char *saber) {
        cvars["g_saber"] = saber;
        UI_SaberAttachToChar(bladeItem);
        re->BeginFrame(STEREO_CENTER);
        Menu_PaintAll();
        DrawQueued();
        Blade blade;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                const unsigned p = ReadPixel(x, y);
                const int r = p >> 24, g = p >> 16 & 255, b = p >> 8 & 255;
                if (g > 150 && g > r + 60 && g > b + 60) {
                    blade.count++;
                    blade.top = y < blade.top ? y : blade.top;
                    blade.bottom = y > blade.bottom ? y : blade.bottom;
                    blade.sumX += x;
                }
            }
        re->EndFrame(nullptr, nullptr);
        return blade;
    };
    const Blade blade = drawn("single_1");
    CKrael2Info_v &list = List(&bladeItem->modelInstance);
    ASSERT_EQ(list.size(), 2);
    EXPECT_STREQ(list[1].fileName, "models/weapons/hilt/model.krm");
    EXPECT_NE(list[1].modelBoltLink, -1) << "the hilt hangs on the hand bolt";
    // The view shows 4 pixels a unit with the figure's z 32 at row 240 and
    // its right side (entity -y) 2 pixels a unit right of column 320: the
    // palm (z 28) at row 256, the hilt's end 10 units lower at row 296 and
    // the 40-unit blade past the item's bottom edge (row 439); the hand at
    // column 340.
    ASSERT_GT(blade.count, 500);
    EXPECT_GT(blade.top, 256) << "the blade starts below the palm, at the hilt's end";
    EXPECT_GT(blade.bottom, 420) << "a whole blade's length down";
    EXPECT_LT(blade.bottom, 440) << "inside the item's viewport";
    const long meanX = blade.sumX / blade.count;
    EXPECT_GT(meanX, 325);
    EXPECT_LT(meanX, 355);

    EXPECT_EQ(drawn("bare_1").count, 0) << "\"noBlade\" leaves the hilt bare";
}

}  // namespace
