// The menu engine's test fixture: a recording display context (draws, cvars,
// feeders, sounds, bindings and host scripts kept in plain containers), menu
// files served from memory through the UI's service table, and a reset of the
// pools, the menus and the input state around every test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "ui/ui_local.h"

struct UiRecorder {
    std::vector<std::string> draws;   // "pic", "fill", "rect", "text", "cursortext", "color" lines
    std::vector<std::string> events;  // cvars set, feeder selections, sounds, host scripts, bindings
    std::map<std::string, std::string> cvars;
    std::map<std::string, std::string> files;
    std::map<int, std::string> bindings;
    std::vector<std::string> shaders;  // registered names; handle = index + 1
    int feederCount = 0;
    int feederIndex = -1;  // what the host answers for the current feeder entry
    int overstrike = 0;
    int deferAnswer = 0;
    float lastTextColor[4] = {};
    bool keepDraws = true;  // the fuzz harness keeps none
};
extern UiRecorder rec;
extern displayContextDef_t testDC;

// Reads the menu definitions of a file the UI's service table serves, as the
// host's menu-file reader does; with skipAssets, asset blocks are skipped
// unread (other words are passed over one at a time).
void UiParseMenuFile(const char *path, bool skipAssets = false);

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reads menu definitions as the host's menu-file reader does.
    void Load(const std::string &text);
    static menuDef_t *MenuNamed(const char *name) { return Menus_FindByName(name); }
    static itemDef_s *ItemNamed(const char *menu, const char *item) {
        return Menu_FindItemByName(Menus_FindByName(menu), item);
    }
    // The recorded draws that start with the prefix.
    static std::vector<std::string> Draws(const std::string &prefix);
    static void PaintAt(int time) {
        testDC.realTime = time;
        rec.draws.clear();
        Menu_PaintAll();
    }
    static void Key(menuDef_t *menu, int key) {
        Menu_HandleKey(menu, key, 1);
        Menu_HandleKey(menu, key, 0);
    }
    static void Type(menuDef_t *menu, const char *text) {
        for (const char *c = text; *c; c++)
            Menu_HandleKey(menu, static_cast<unsigned char>(*c) | K_CHAR_FLAG, 1);
    }
    static void MoveTo(int x, int y) {
        testDC.cursorX = x;
        testDC.cursorY = y;
        Display_MouseMove(nullptr, x, y);
    }
    PrintCapture print;
};
