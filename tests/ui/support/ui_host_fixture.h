// The UI host's test fixture: a service table of stand-ins that keep what the
// host asks of the engine (commands, pictures, draws, saves, key catching) in
// plain containers, menu files and save games served from memory, and the
// engine's real cvars. UI_Init is the test's to call.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "ui/ui_local.h"

// A save game as the stand-in save code answers for it.
struct HostSave {
    int stamp;  // 0: unreadable
    std::string comment, map;
    bool picture;
};

struct HostRecorder {
    std::map<std::string, std::string> files;
    std::vector<std::string> fileList;                      // what FS_GetFileList("saves", ".sav") lists, in order
    std::vector<std::pair<std::string, std::string>> mods;  // "$modlist": folder and description
    std::map<std::string, HostSave> saves;
    std::vector<std::string> commands;  // "now: ..." and "append: ..."
    std::vector<std::string> draws;     // "pic", "font", "raw" and "color" lines
    std::vector<std::string> shaders;   // registered names; handle = index + 1
    std::vector<std::string> packages;  // string packages asked for
    std::vector<std::string> known;     // string packages that exist
    std::string storedComment;
    std::map<std::string, std::string> strings;  // the string packages' texts
    int catcher = 0;
    int allowedToSave = 1;
    int screenshots = 0;  // save-game screenshots asked for
    std::vector<int> datapads;
};
extern HostRecorder host;

// What the stand-in of the fatal and drop errors throws.
struct HostError : std::runtime_error {
    int code;
    HostError(int c, const std::string &text) : std::runtime_error(text), code(c) {}
};

class UiHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // UI_Init with the stand-in table; version 3 unless given.
    static void Start(int version = UI_API_VERSION);
    // Starts on a datapad moves menu with its figure item and the player's
    // model "figure" with skins head_a, torso_b and legs_c; the skins the
    // preview registers are recorded, in order, in the list returned.
    static const std::vector<std::string> &StartMovePreview();
    // The handle the stand-in renderer gave a picture, 0 when never registered.
    static int Shader(const std::string &name);
    static std::vector<std::string> Draws(const std::string &prefix);
    static void Refresh(int time) {
        host.draws.clear();
        _UI_Refresh(time);
    }
    static void Key(int key) {
        _UI_KeyEvent(key, 1);
        _UI_KeyEvent(key, 0);
    }
    static std::string Cvar(const char *name) { return Cvar_VariableString(name); }
    // Runs a host script as a menu's "uiScript" line hands it over, from no item.
    static int Script(const char *text) {
        uiInfo.runningItemScript = nullptr;
        parseSessionScope_t session;
        const char *cursor = text;
        return UI_RunMenuScript(&cursor);
    }
    static uiimport_t imports;
    PrintCapture print;
};
