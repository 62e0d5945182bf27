// The character preview drawn headless through the renderer and the skeletal
// system: a menu's "character" item shows the demo figure, its clothes and
// skin in their colours inside the item's viewport, read back before the swap.
// Fixture: the build's figure (tools/k2build), its shaders, skins and
// animation file from demo/base/models/players/figure, a one-item menu.
#include <map>
#include <string>

#include "client/client.h"
#include "renderer/tr_local.h"
#include "skeletal/K2_local.h"
#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/ui_character.h"

namespace {

const std::string SOURCE = ZARVIK_SOURCE_DIR;
const std::string FIGURE = std::string(ZARVIK_BINARY_DIR) + "/base/models/players/figure/";
const std::string DEMO_FIGURE = SOURCE + "/demo/base/models/players/figure/";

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
        TrMemSetFile("shaders/figure.shader", ReadHostFile(SOURCE + "/demo/base/shaders/figure.shader"));
        for (const char *name : {"model.krm", "model.kra"})
            TrMemSetFile(std::string("models/players/figure/") + name, ReadHostFile(FIGURE + name));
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

}  // namespace
