// Keyboard and mouse input: SDL events pushed into the queue come out of IN_Frame as key, character and mouse events,
// with the ring's limit, the capture rules and the window's messages. Fixture: an offscreen SDL window with focus.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "platform/host/host_gl.h"
#include "tests/support/test_support.h"

namespace {

// The client's key-catcher bits.
constexpr int CONSOLE = 1;
constexpr int MENU = 2;

// The game window as the GL start-up hands it to the input layer, and the SDL window behind it.
void *OpenGameWindow() { return Host_OpenWindow(nullptr, 10, 20, 320, 240); }
SDL_Window *SdlWindow(void *window) { return Host_SDLWindow(static_cast<Window *>(window)); }
void CloseGameWindow(void *window) { Host_CloseWindow(static_cast<Window *>(window)); }

int inputTime;
int InputClock() { return inputTime; }

std::string quitArguments;
void RecordQuit() { quitArguments += std::string("[") + Cmd_Args() + "]"; }

class KeyboardMouseDevice : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gameWindow = OpenGameWindow();
        ASSERT_NE(gameWindow, nullptr) << SDL_GetError();
        window = SdlWindow(gameWindow);
        inputTime = 5000;
        Sys_SetMillisecondsSource(InputClock);
        while (Sys_GetEvent().evType != SE_NONE) {
        }
        Key_SetCatcher(0);
        cls.state = CONN_ACTIVE;
        cls.glconfig.isFullscreen = 0;
        Cvar_Set("r_fullscreen", "0");
        IN_Init(gameWindow);
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    }
    void TearDown() override {
        IN_Shutdown();
        CloseGameWindow(gameWindow);
        Sys_SetMillisecondsSource(nullptr);
    }

    void PushWindowEvent(Uint8 which) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window);
        e.window.event = which;
        SDL_PushEvent(&e);
    }
    void PushKey(SDL_Scancode scancode, bool down, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    void PushWheel(int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(window);
        e.wheel.y = y;
        SDL_PushEvent(&e);
    }
    void PushButton(Uint8 button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = button;
        SDL_PushEvent(&e);
    }
    void PushMotion(int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }

    // One IN_Frame and every event it queued, as "key 97 1", "char 97", "mouse 5 -3", each "@time" when asked.
    std::vector<std::string> Frame(bool withTime = false) {
        IN_Frame();
        std::vector<std::string> out;
        for (;;) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_NONE)
                break;
            std::string text =
                ev.evType == SE_KEY     ? "key " + std::to_string(ev.evValue) + " " + std::to_string(ev.evValue2)
                : ev.evType == SE_CHAR  ? "char " + std::to_string(ev.evValue)
                : ev.evType == SE_MOUSE ? "mouse " + std::to_string(ev.evValue) + " " + std::to_string(ev.evValue2)
                                        : "type " + std::to_string(ev.evType);
            if (withTime)
                text += " @" + std::to_string(ev.evTime);
            out.push_back(text);
        }
        return out;
    }

    void *gameWindow = nullptr;
    SDL_Window *window = nullptr;
};

using Events = std::vector<std::string>;

struct KeyCase {
    const char *what;
    int catchers;
    SDL_Scancode scancode;
    Uint16 mod;
    Events pressed;
};

// Key numbers and characters from the key table and the US keyboard map; a character comes only while text is edited.
const KeyCase keyCases[] = {
    {"a, console", CONSOLE, SDL_SCANCODE_A, 0, {"char 97", "key 97 1"}},
    {"a, menu edit field", MENU, SDL_SCANCODE_A, 0, {"char 97", "key 97 1"}},
    {"a, nothing catching", 0, SDL_SCANCODE_A, 0, {"key 97 1"}},
    {"shift a, console", CONSOLE, SDL_SCANCODE_A, KMOD_LSHIFT, {"char 65", "key 97 1"}},
    {"shift 2, console", CONSOLE, SDL_SCANCODE_2, KMOD_RSHIFT, {"char 64", "key 50 1"}},
    {"return, console", CONSOLE, SDL_SCANCODE_RETURN, 0, {"char 13", "key 10 1"}},
    {"ctrl c, console", CONSOLE, SDL_SCANCODE_C, KMOD_LCTRL, {"char 3", "key 99 1"}},
    // Two characters (0x9B 'A'): a value above 320, so no character.
    {"up arrow, console", CONSOLE, SDL_SCANCODE_UP, 0, {"key 170 1"}},
    // Three characters do not fit the two-byte buffer.
    {"F1, console", CONSOLE, SDL_SCANCODE_F1, 0, {"key 28 1"}},
    // Raw code 0x2B has a key number but no character on this map.
    {"non-US hash, console", CONSOLE, SDL_SCANCODE_NONUSHASH, 0, {"key 92 1"}},
    {"F12, nothing catching", 0, SDL_SCANCODE_F12, 0, {"key 152 1"}},
};

TEST_F(KeyboardMouseDevice, KeysAndTypedCharacters) {
    for (const KeyCase &c : keyCases) {
        SCOPED_TRACE(c.what);
        Key_SetCatcher(c.catchers);
        PushKey(c.scancode, true, c.mod);
        EXPECT_EQ(Frame(), c.pressed);
        PushKey(c.scancode, false, c.mod);
        Events released = Frame();
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0], c.pressed.back().substr(0, c.pressed.back().size() - 1) + "0");
    }
}

TEST_F(KeyboardMouseDevice, AWheelNotchIsAPressAndAReleaseAtOneTime) {
    inputTime = 7777;
    PushWheel(1);
    PushWheel(-1);
    EXPECT_EQ(Frame(true), (Events{"key 137 1 @7777", "key 137 0 @7777", "key 139 1 @7777", "key 139 0 @7777"}));
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_RIGHT, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    PushButton(SDL_BUTTON_X1, true);
    PushButton(SDL_BUTTON_LEFT, false);
    PushButton(SDL_BUTTON_X1, false);
    EXPECT_EQ(Frame(), (Events{"key 141 1", "key 142 1", "key 166 1", "key 167 1", "key 141 0", "key 167 0"}));
}

TEST_F(KeyboardMouseDevice, AFullRingKeeps31RecordsAndWarnsOfTheDrop) {
    Cvar_Set("developer", "1");
    PrintCapture capture;
    for (int i = 0; i < 32; i++)
        PushKey(SDL_SCANCODE_A, true);
    Events events = Frame();
    EXPECT_EQ(events.size(), 31u);
    EXPECT_EQ(events, Events(31, "key 97 1"));
    EXPECT_EQ(capture.Text(), "^3WARNING: dropped input event\n");
    // The ring works on after the drop.
    capture.Clear();
    PushKey(SDL_SCANCODE_B, true);
    EXPECT_EQ(Frame(), Events{"key 98 1"});
    EXPECT_EQ(capture.Text(), "");
    Cvar_Set("developer", "0");
}

struct CaptureCase {
    int fullscreen;
    int catchers;
    int state;
    bool captured;
};

const CaptureCase captureCases[] = {
    {1, CONSOLE, 3, true}, {1, 0, 5, true},    {0, CONSOLE, 7, false}, {0, CONSOLE, 1, false}, {0, 0, 1, true},
    {0, 0, 7, true},       {0, MENU, 7, true}, {0, 0, 2, false},       {0, 0, 3, false},       {0, 0, 4, false},
    {0, 0, 5, false},      {0, 0, 6, false},   {0, 0, 8, false},
};

// Captured motion is summed and queued as one mouse event; released motion stays with the window system.
TEST_F(KeyboardMouseDevice, CaptureFollowsFullScreenConsoleAndConnectionState) {
    // Each case starts from the other side, so that every case really changes the capture.
    for (const CaptureCase &c : captureCases) {
        for (bool first : {true, false}) {
            SCOPED_TRACE("full screen " + std::to_string(c.fullscreen) + " catchers " + std::to_string(c.catchers) +
                         " state " + std::to_string(c.state) + (first ? ", from captured" : ", from released"));
            cls.glconfig.isFullscreen = 0;
            Key_SetCatcher(0);
            cls.state = static_cast<connectionState_t>(first ? 7 : 2);
            Frame();
            cls.glconfig.isFullscreen = c.fullscreen;
            Key_SetCatcher(c.catchers);
            cls.state = static_cast<connectionState_t>(c.state);
            Frame();
            PushMotion(5, -3);
            PushMotion(2, 1);
            EXPECT_EQ(Frame(), c.captured ? Events{"mouse 7 -2"} : Events{});
        }
    }
}

// The handler grabs before the first decision; a first decision to release must end that. A fresh process, so that
// no earlier test has made a decision.
TEST_F(KeyboardMouseDevice, AFirstDecisionToReleaseStopsTheGrab) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Key_SetCatcher(CONSOLE);
            Frame();
            PushMotion(4, 4);
            _exit(Frame().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KeyboardMouseDevice, AWindowWithoutFocusGivesNothing) {
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushKey(SDL_SCANCODE_A, true);
    PushMotion(3, 3);
    PushWheel(1);
    EXPECT_EQ(Frame(), Events{});
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushKey(SDL_SCANCODE_A, true);
    EXPECT_EQ(Frame(), Events{"key 97 1"});
}

TEST_F(KeyboardMouseDevice, ClosingTheWindowRunsQuit) {
    quitArguments.clear();
    Cmd_AddCommand("quit", RecordQuit);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    Frame();
    Cmd_RemoveCommand("quit");
    EXPECT_EQ(quitArguments, "[Closed window]");
}

TEST_F(KeyboardMouseDevice, AMovedWindowStoresItsPositionUnlessFullScreen) {
    Cvar_Set("vid_xpos", "3");
    Cvar_Set("vid_ypos", "22");
    SDL_SetWindowPosition(window, 40, 60);
    int left, top;
    SDL_GetWindowPosition(window, &left, &top);
    Cvar_Set("r_fullscreen", "1");
    PushWindowEvent(SDL_WINDOWEVENT_MOVED);
    Frame();
    EXPECT_EQ(Cvar_VariableIntegerValue("vid_xpos"), 3);
    EXPECT_EQ(Cvar_VariableIntegerValue("vid_ypos"), 22);
    Cvar_Set("r_fullscreen", "0");
    PushWindowEvent(SDL_WINDOWEVENT_MOVED);
    Frame();
    EXPECT_EQ(Cvar_VariableIntegerValue("vid_xpos"), left);
    EXPECT_EQ(Cvar_VariableIntegerValue("vid_ypos"), top);
}

// The input device's thread must not hold up the fatal exit.
TEST_F(KeyboardMouseDevice, AFatalErrorWithInputRunningStillExitsWith3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Sys_Error("fatal"), ::testing::ExitedWithCode(3), "");
}

TEST(KeyboardMouse, WithoutAWindowAFrameQueuesNothingAndShutdownIsHarmless) {
    IN_Shutdown();
    IN_Frame();
    EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);
    IN_Shutdown();
}

}  // namespace
