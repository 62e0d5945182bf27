// The demo played through its menus: the pointer and keys start a new game
// from the main menu, ESCAPE opens the in-game menu, a save made there shows
// in the load menu and loads, and the menu's "Quit" ends the process with
// status 0. Fixture: the built demo data (build/base, the test game module)
// run by the engine itself, headless, in a fresh copy of this program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "tests/support/test_support.h"
#include "ui/ui_local.h"

namespace {

// In the child a failed step says what failed and ends it with status 1.
#define STEP(condition, what)                                                \
    do {                                                                     \
        if (!(condition)) {                                                  \
            fprintf(stderr, "STEP FAILED at line %d: %s\n", __LINE__, what); \
            fflush(stderr);                                                  \
            _exit(1);                                                        \
        }                                                                    \
    } while (0)

template <typename Condition>
bool FramesUntil(Condition condition, int limit) {
    for (int i = 0; i < limit && !condition(); i++)
        Com_Frame();
    return condition();
}

void Press(int key) {
    Sys_QueEvent(0, SE_KEY, key, 1, 0, nullptr);
    Sys_QueEvent(0, SE_KEY, key, 0, 0, nullptr);
    Com_Frame();
}

// Points at the middle of a shown item and presses ENTER on it.
void Choose(const char *menuName, const char *itemName) {
    itemDef_s *item = Menu_FindItemByName(Menus_FindByName(menuName), itemName);
    STEP(item, itemName);
    const rectDef_t &r = item->window.rect;
    const int x = static_cast<int>(r.x + r.w / 2), y = static_cast<int>(r.y + r.h / 2);
    Sys_QueEvent(0, SE_MOUSE, x - uiInfo.uiDC.cursorX, y - uiInfo.uiDC.cursorY, 0, nullptr);
    Com_Frame();
    STEP(item->window.flags & WINDOW_HASFOCUS, itemName);
    Press(A_ENTER);
}

bool Focused(const char *menu) { return Menu_GetFocused() && Menu_GetFocused() == Menus_FindByName(menu); }

// The whole road in the child; it ends in the menu's "Quit".
void PlayThroughTheMenus(const std::string &home) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PrintToStderr();
    // A line besides the settings: no opening video.
    std::string line =
        "+set fs_basepath " ZARVIK_BINARY_DIR " +set fs_homepath " + home + " +set fs_cdpath \"\" +echo menus";
    Com_Init(line.data());

    STEP(FramesUntil([] { return Focused("mainMenu"); }, 50), "the idle client shows the main menu");
    Choose("mainMenu", "newgame");
    STEP(FramesUntil([] { return cls.state == CONN_ACTIVE; }, 400), "the new game's level is active");
    STEP(!Cvar_VariableIntegerValue("cl_paused"), "the level runs");

    Press(A_ESCAPE);
    STEP(Focused("ingameMainMenu"), "ESCAPE opens the in-game menu");
    STEP(Cvar_VariableIntegerValue("cl_paused"), "the in-game menu pauses");
    Choose("ingameMainMenu", "save");
    STEP(Focused("ingamesaveMenu"), "the save menu");
    Choose("ingamesaveMenu", "save");
    const std::string save = home + "/base/saves/vtii00.sav";
    STEP(FramesUntil([&save] { return HostFileExists(save); }, 100), "the save is written as vtii00");
    STEP(!(Key_GetCatcher() & KEYCATCHER_UI), "the menus let go after saving");

    // ESCAPE in the in-game menu runs its own script: back to the level.
    Press(A_ESCAPE);
    STEP(Focused("ingameMainMenu"), "ESCAPE opens the in-game menu again");
    Press(A_ESCAPE);
    STEP(!(Key_GetCatcher() & KEYCATCHER_UI) && !Cvar_VariableIntegerValue("cl_paused"), "a second ESCAPE resumes");
    Press(A_ESCAPE);
    Choose("ingameMainMenu", "load");
    STEP(Focused("ingameloadMenu"), "the load menu");
    // The level's own automatic saves are listed too; the one just
    // made is the newest, the first row, which the list selects.
    STEP(FramesUntil([] { return s_savegame.count > 0; }, 5), "the load list is read");
    qhandle_t picture;
    STEP(std::string(UI_FeederItemText(0, 0, 0, &picture)) == "Demo save", "the save heads the list");
    STEP(s_savegame.selection == 0 && Cvar_VariableIntegerValue("ui_SelectionOK"), "it is selected");
    const std::string serverId = Cvar_VariableString("sv_serverid");
    Choose("ingameloadMenu", "load");
    STEP(FramesUntil([&serverId] { return cls.state == CONN_ACTIVE && serverId != Cvar_VariableString("sv_serverid"); },
                     400),
         "the save loads into a new level");

    Press(A_ESCAPE);
    Choose("ingameMainMenu", "quit");
    Com_Frame();
    STEP(false, "Quit ends the process");
}

TEST(UiDemoEndToEndDevice, NewGameSaveLoadAndQuitThroughTheMenus) {
    // The fresh copy runs this function again: it takes the parent's home.
    const char *inherited = getenv("ZARVIK_UI_E2E_HOME");
    const std::string home = inherited ? inherited : MakeTempDir("uie2e");
    setenv("ZARVIK_UI_E2E_HOME", home.c_str(), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PlayThroughTheMenus(home), ::testing::ExitedWithCode(0), "");
    if (!inherited) {
        unsetenv("ZARVIK_UI_E2E_HOME");
        RemoveTempDir(home);
    }
}

}  // namespace
