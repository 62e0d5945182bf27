// Fuzzes the menu engine through the client: the text before the first 0
// byte is a menu file, "ui/fuzz.menu", which "ui_menuFiles" makes the only
// one; the UI host starts the menu UI again, which reads it; every menu is
// opened and the screen painted; then the first 256 bytes after the 0 are
// pairs of an action and a value, queued as the platform queues them and
// handled by the client's event loop: keys pressed and released, typed
// characters, pointer moves, and frames that advance the time and paint the
// screen. Commands the menus append are dropped, not run (a menu may ask for
// anything the console can do); "quit", which a menu runs at once, does
// nothing here. Seeds: the demo's menu files (scripts/fuzz).
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/com_event.h"
#include "common/cvar.h"
#include "tests/client/support/cl_fixture.h"
#include "tests/client/support/cl_roq_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_renderer.h"
#include "ui/ui_shared.h"

namespace {

const int fuzzKeys[] = {MK_BACKSPACE,
                        MK_TAB,
                        MK_ENTER,
                        MK_KP_ENTER,
                        MK_KP_DEL,
                        MK_KP_INS,
                        MK_KP_END,
                        MK_KP_DOWNARROW,
                        MK_KP_PGDN,
                        MK_KP_LEFTARROW,
                        MK_KP_RIGHTARROW,
                        MK_KP_HOME,
                        MK_KP_UPARROW,
                        MK_KP_PGUP,
                        MK_ESCAPE,
                        MK_CONSOLE,
                        MK_DEL,
                        MK_MWHEELUP,
                        MK_MWHEELDOWN,
                        MK_MOUSE1,
                        MK_MOUSE2,
                        MK_INS,
                        MK_HOME,
                        MK_PGUP,
                        MK_F11,
                        MK_F12,
                        MK_END,
                        MK_PGDN,
                        MK_MOUSE3,
                        MK_MOUSE4,
                        MK_UPARROW,
                        MK_DOWNARROW,
                        MK_LEFTARROW,
                        MK_RIGHTARROW,
                        'a',
                        '1'};

void NoQuit_f() {}

void Start() {
    ClStartEngine();
    ClFrame();  // the renderer, the sound system and the menu UI have started
    Cmd_RemoveCommand("quit");
    Cmd_AddCommand("quit", NoQuit_f);
    ClWriteGameFile("ui/fuzz.txt", "loadmenu {\n\"ui/fuzz.menu\"\n}\n");
    Cvar_Set("ui_menuFiles", "ui/fuzz.txt");
}

// The queued events handled as the frame loop handles them, without running
// what they appended to the command buffer.
void HandleEvents() {
    Com_EventLoop();
    Cbuf_Init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > 65536)
        return 0;
    static bool started;
    if (!started) {
        Start();
        started = true;
    }
    const char *bytes = reinterpret_cast<const char *>(data);
    const size_t textLength = strnlen(bytes, size);
    const std::string text(bytes, textLength);
    if (text.empty())
        return 0;
    ClWriteGameFile("ui/fuzz.menu", text);
    ClCatchDrop([&] {
        CL_ShutdownUI();
        CL_InitUI();
        cls.uiStarted = 1;
        Key_SetCatcher(KEYCATCHER_UI);
        for (int i = 0; i < Menu_Count(); i++)
            Menus_Activate(Menu_Get(i));
        SCR_UpdateScreen();
        // At most 128 events; the screen painted at the first few frames only,
        // and then the focused menu alone: 64 menus of 150 items paint slowly.
        const size_t end = size < textLength + 1 + 256 ? size : textLength + 1 + 256;
        int paints = 0;
        for (size_t i = textLength + 1; i + 1 < end; i += 2) {
            const int action = static_cast<unsigned char>(data[i]) % 5;
            const int value = static_cast<unsigned char>(data[i + 1]);
            const int key = fuzzKeys[value % (sizeof(fuzzKeys) / sizeof(fuzzKeys[0]))];
            switch (action) {
            case 0:
            case 1:
                Sys_QueEvent(0, SE_KEY, key, action == 0, 0, nullptr);
                break;
            case 2:
                Sys_QueEvent(0, SE_CHAR, value, 0, 0, nullptr);
                break;
            case 3:
                Sys_QueEvent(0, SE_MOUSE, (value & 15) * 16 - 120, (value >> 4) * 16 - 120, 0, nullptr);
                break;
            case 4:
                HandleEvents();
                cls.realTime += value * 8;
                if (paints++ < 4)
                    SCR_UpdateScreen();
                else if (menuDef_t *focus = Menu_GetFocused())
                    Menu_Paint(focus, 0);
                break;
            }
        }
        HandleEvents();
        SCR_UpdateScreen();
    });
    Cbuf_Init();
    Key_SetCatcher(0);
    Menus_CloseAll();
    // The recording renderer keeps every call it was given: nobody reads them here.
    testRenderer.calls.clear();
    return 0;
}
