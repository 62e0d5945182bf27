// The demo's menus drawn headless through the renderer: the main menu's picture's
// four quadrants, the green title and the focused blue button with its pulsing
// text, and the load menus' map name below the save's picture, read back from
// the frame before the swap. Fixture: demo/base/ui/main.menu and load.menu, the
// picture tools/menu_picture.py made at build time and the demo font, served
// from memory to the renderer tests' device fixture.
#include <string>

#include "tests/renderer/support/tr_files.h"
#include "tests/renderer/support/tr_fixture.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/ui_local.h"

namespace {

const std::string SOURCE = ZARVIK_SOURCE_DIR;
const std::string BASE = std::string(ZARVIK_BINARY_DIR) + "/base/";

rendererExports_t *deviceRe;
qhandle_t whiteShader;

// A display context that draws through the renderer, as the UI host's does.
void FillDeviceDisplay(displayContextDef_t *dc) {
    memset(dc, 0, sizeof(*dc));
    dc->drawHandlePic = [](float x, float y, float w, float h, qhandle_t shader) {
        deviceRe->DrawStretchPic(x, y, w, h, 0, 0, 1, 1, shader);
    };
    dc->fillRect = [](float x, float y, float w, float h, const float *color) {
        deviceRe->SetColor(color);
        deviceRe->DrawStretchPic(x, y, w, h, 0, 0, 0, 0, whiteShader);
        deviceRe->SetColor(nullptr);
    };
    dc->drawRect = [](float, float, float, float, float, const float *) {};
    dc->setColor = [](const float *color) { deviceRe->SetColor(color); };
    dc->drawText = [](float x, float y, float scale, const float *color, const char *text, int limit, int, int font) {
        deviceRe->Font_DrawString(static_cast<int>(x), static_cast<int>(y), text, color, font ? font : DC->Assets.font,
                                  limit ? limit : -1, scale);
    };
    dc->textWidth = [](const char *text, float scale, int font) {
        return deviceRe->Font_StrLenPixels(text, font ? font : DC->Assets.font, scale);
    };
    dc->textHeight = [](const char *, float scale, int font) {
        return deviceRe->Font_HeightPixels(font ? font : DC->Assets.font, scale);
    };
    dc->registerShaderNoMip = [](const char *name) { return deviceRe->RegisterShaderNoMip(name); };
    dc->registerFont = [](const char *name) { return deviceRe->RegisterFont(name); };
    dc->getCVarString = [](const char *, char *buffer, int size) { Y_strncpyz(buffer, "", size); };
    dc->getCVarValue = [](const char *) { return 0.0f; };
    dc->xscale = dc->yscale = 1;
}

class UiDemoDevice : public RendererDeviceTest {
protected:
    void SetUp() override {
        TrMemResetFiles();
        for (const char *name : {"fonts/ergoec.fontdat", "fonts/ergoec.tga", "ui/demo_picture.tga"})
            TrMemSetFile(name, ReadHostFile(BASE + name));
        TrMemSetFile("ui/main.menu", ReadHostFile(SOURCE + "/demo/base/ui/main.menu"));
        RendererDeviceTest::SetUp();
        deviceRe = re;
        whiteShader = re->RegisterShader("*white");
        memset(&ui, 0, sizeof(ui));
        ui.FS_ReadFile = TrMemReadFile;
        ui.FS_FreeFile = TrMemFreeFile;
        ui.R_RegisterShaderNoMip = re->RegisterShaderNoMip;
        ui.R_SetColor = re->SetColor;
        memset(&uis, 0, sizeof(uis));
        // The full-screen menu's background, in its colour (black).
        uis.menuBackShader = whiteShader;
        FillDeviceDisplay(&dc);
        dc.Assets.font = re->RegisterFont("ergoec");
        dc.Assets.fontRegistered = 1;
        Init_Display(&dc);
        String_Init();
        Menu_Reset();
    }
    void TearDown() override {
        Menu_Reset();
        Init_Display(nullptr);
        RendererDeviceTest::TearDown();
        TrMemResetFiles();
    }
    // Reads the menu file as the host does: menu blocks, the asset block skipped.
    void LoadDemoMenu() { UiParseMenuFile("ui/main.menu", true); }
    static bool Near(unsigned rgba, int r, int g, int b) {
        return abs(static_cast<int>(rgba >> 24) - r) <= 12 && abs(static_cast<int>(rgba >> 16 & 255) - g) <= 12 &&
               abs(static_cast<int>(rgba >> 8 & 255) - b) <= 12;
    }
    displayContextDef_t dc;
};

TEST_F(UiDemoDevice, TheMainMenuDrawsItsPictureTitleAndFocusedButton) {
    Cvar_Set("r_clear", "0");
    LoadDemoMenu();
    menuDef_t *menu = Menus_FindByName("mainMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemCount, 6);
    itemDef_s *picture = Menu_FindItemByName(menu, "picture");
    ASSERT_NE(picture->window.background, 0) << "the picture is registered";
    EXPECT_EQ(picture->window.rect.x, 220);
    Menus_ActivateByName("mainMenu");
    // The pointer on "New Game" focuses it; its mouseEnter darkens the blue.
    dc.cursorX = 300;
    dc.cursorY = 290;
    Display_MouseMove(nullptr, 300, 290);
    itemDef_s *play = Menu_FindItemByName(menu, "newgame");
    ASSERT_TRUE(play->window.flags & WINDOW_HASFOCUS);
    // Without the string packages here the button shows a text of its own.
    play->text = "NEW GAME";
    dc.realTime = 150;  // the pulse: t = 0.5 + 0.5 sin(2), colour 1 - 0.2 t of the focus colour

    re->BeginFrame(STEREO_CENTER);
    Menu_PaintAll();
    DrawQueued();
    // The picture over 220, 40, 200 x 150: one sample inside each quadrant.
    EXPECT_TRUE(Near(ReadPixel(260, 70), 255, 0, 0)) << std::hex << ReadPixel(260, 70);
    EXPECT_TRUE(Near(ReadPixel(380, 70), 255, 255, 0)) << std::hex << ReadPixel(380, 70);
    EXPECT_TRUE(Near(ReadPixel(260, 160), 0, 255, 255)) << std::hex << ReadPixel(260, 160);
    EXPECT_TRUE(Near(ReadPixel(380, 160), 255, 0, 255)) << std::hex << ReadPixel(380, 160);
    EXPECT_TRUE(Near(ReadPixel(210, 70), 0, 0, 0)) << "nothing left of the picture";
    // The button's fill, 0 0 0.8 after the mouse entered it, over 240, 270,
    // 160 x 40; the next button keeps its blue.
    EXPECT_TRUE(Near(ReadPixel(244, 306), 0, 0, 204)) << std::hex << ReadPixel(244, 306);
    EXPECT_TRUE(Near(ReadPixel(244, 356), 0, 0, 255)) << std::hex << ReadPixel(244, 356);
    EXPECT_TRUE(Near(ReadPixel(236, 306), 0, 0, 0));
    // Green title pixels lie in the title's band, centred on x 320; the
    // button's text is orange (the pulse of 1 0.75 0) inside the button.
    int green = 0, greenElsewhere = 0, orange = 0;
    for (int y = 200; y < 400; y++)
        for (int x = 0; x < 640; x++) {
            const unsigned p = ReadPixel(x, y);
            const int r = p >> 24, g = p >> 16 & 255, b = p >> 8 & 255;
            if (g > 128 && r < 64 && b < 64)
                (y >= 210 && y < 260 && x > 240 && x < 400 ? green : greenElsewhere)++;
            if (r > 128 && g > 64 && b < 64 && y >= 270 && y < 310 && x >= 240 && x < 400)
                orange++;
        }
    EXPECT_GT(green, 40);
    EXPECT_EQ(greenElsewhere, 0);
    EXPECT_GT(orange, 20);
    re->EndFrame(nullptr, nullptr);
}

// The load menus' save picture (owner-draw 236) writes the map name below the picture with the renderer's font call
// in the item's own font, which has no default: the demo's items name the font the assets registered. Drawn here
// through the UI host's owner-draw, white pixels of the name lie in the band below the picture.
TEST_F(UiDemoDevice, TheLoadMenusSavePictureWritesTheMapNameBelowIt) {
    TrMemSetFile("ui/load.menu", ReadHostFile(SOURCE + "/demo/base/ui/load.menu"));
    UiParseMenuFile("ui/load.menu", true);
    ui.R_DrawStretchPic = re->DrawStretchPic;
    ui.R_Font_DrawString = re->Font_DrawString;
    dc.ownerDrawItem = UI_OwnerDraw;
    memset(&s_savegame, 0, sizeof(s_savegame));
    s_savegame.count = 1;
    Y_strncpyz(s_savegame.entries[0].currentSaveFileMap, "tworooms", sizeof(s_savegame.entries[0].currentSaveFileMap));
    Cvar_Set("r_clear", "0");
    for (const char *name : {"loadgameMenu", "ingameloadMenu"}) {
        menuDef_t *menu = Menus_FindByName(name);
        ASSERT_NE(menu, nullptr) << name;
        itemDef_s *picture = Menu_FindItemByName(menu, "savepicture");
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_EQ(picture->window.ownerDraw, 236);
        EXPECT_EQ(picture->font, dc.Assets.font) << name;
        re->BeginFrame(STEREO_CENTER);
        Item_Paint(picture, true);
        DrawQueued();
        const rectDef_t &r = picture->window.rect;  // 360, 40, 240 x 180: the name from y 220
        int white = 0, whiteElsewhere = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                const unsigned p = ReadPixel(x, y);
                if (y < r.y + r.h || (p >> 24) < 160 || (p >> 16 & 255) < 160 || (p >> 8 & 255) < 160)
                    continue;  // the picture (the white stand-in here) or not the name's white
                (y < r.y + r.h + 30 && x >= r.x && x < r.x + 100 ? white : whiteElsewhere)++;
            }
        EXPECT_GT(white, 40) << name;
        EXPECT_EQ(whiteElsewhere, 0) << name;
        re->EndFrame(nullptr, nullptr);
    }
    s_savegame.count = -1;
}

}  // namespace
