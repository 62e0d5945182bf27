// Fuzzes the menu engine: the text before the first 0 byte is a menu file,
// read as the UI reads one; every menu is then opened and painted, and the
// first 256 bytes after the 0 are pairs of an action and a value: keys pressed
// and released, typed characters, pointer moves and frames that advance the time.
// Seeds: the demo's menu files (scripts/fuzz).
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/ui/support/ui_fixture.h"

namespace {

class FuzzMenu : public UiTest {
public:
    void TestBody() override {}
    void Begin() { SetUp(); }
    // What SetUp does, without reading the bindings of every key again.
    void Reset() {
        rec.events.clear();
        rec.cvars.clear();
        rec.shaders.clear();
        rec.keepDraws = false;
        memset(&uiInfo, 0, sizeof(uiInfo));
        memset(&uis, 0, sizeof(uis));
        testDC.realTime = 0;
        testDC.cursorX = testDC.cursorY = 0;
        testDC.Assets.fontRegistered = 0;
        testDC.getBindingBuf = nullptr;
        String_Init();
        Controls_SetDefaults();
        testDC.getBindingBuf = bindingBuf;
        Menu_Reset();
        Menus_CloseAll();
        itemCapture = nullptr;
        captureFunc = nullptr;
        captureData = nullptr;
        g_waitingForKey = g_editingField = 0;
        g_bindItem = g_editItem = nullptr;
        print.Clear();
    }
    void (*bindingBuf)(int, char *, int) = nullptr;
    void Read(const std::string &text) { Load(text); }
};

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

FuzzMenu *fuzzMenu;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Start();
    if (size < 1 || size > 65536)
        return 0;
    if (!fuzzMenu) {
        fuzzMenu = new FuzzMenu;
        fuzzMenu->Begin();
        fuzzMenu->bindingBuf = testDC.getBindingBuf;
        // Printing goes nowhere again: the fixture's capture would grow with
        // every warning, and a growing block looks like a leak to libFuzzer.
        static char discard[MAX_PRINT_MSG];
        Com_EndRedirect();
        Com_BeginRedirect(discard, sizeof(discard), [](char *) {});
    }
    const char *bytes = reinterpret_cast<const char *>(data);
    const size_t textLength = strnlen(bytes, size);
    const std::string text(bytes, textLength);
    if (text.empty())
        return 0;
    Fuzz_Run([&] {
        fuzzMenu->Reset();
        rec.feederCount = static_cast<unsigned char>(text[0]) % 8;
        rec.cvars["developer"] = "1";
        fuzzMenu->Read(text);
        testDC.realTime = 1;
        for (int i = 0; i < Menu_Count(); i++) {
            Menus_Activate(Menu_Get(i));
            Menu_Paint(Menu_Get(i), 1);
        }
        // At most 128 events, and the whole table painted at the first few
        // frames only: a file of 64 menus of 150 items is painted slowly.
        const size_t end = size < textLength + 1 + 256 ? size : textLength + 1 + 256;
        int paints = 0;
        for (size_t i = textLength + 1; i + 1 < end; i += 2) {
            const int action = static_cast<unsigned char>(data[i]) % 5;
            const int value = static_cast<unsigned char>(data[i + 1]);
            menuDef_t *focus = Menu_GetFocused();
            switch (action) {
            case 0:
                Menu_HandleKey(focus, fuzzKeys[value % (sizeof(fuzzKeys) / sizeof(fuzzKeys[0]))], 1);
                break;
            case 1:
                Menu_HandleKey(focus, fuzzKeys[value % (sizeof(fuzzKeys) / sizeof(fuzzKeys[0]))], 0);
                break;
            case 2:
                Menu_HandleKey(focus, value | K_CHAR_FLAG, 1);
                break;
            case 3:
                testDC.cursorX = value * 640 / 256;
                testDC.cursorY = (value * 37 % 256) * 480 / 256;
                Display_MouseMove(nullptr, testDC.cursorX, testDC.cursorY);
                break;
            case 4:
                testDC.realTime += value * 8;
                if (paints++ < 4)
                    Menu_PaintAll();
                else
                    Menu_Paint(focus, 0);
                break;
            }
        }
        Menu_PaintAll();
    });
    // A drop may leave sessions open: the next input starts from none.
    while (parseDataCount >= 0)
        COM_EndParseSession();
    Menu_Reset();
    // Everything the recording context allocated goes within the input, so
    // that libFuzzer sees as many frees as allocations and checks no leak.
    rec.events = {};
    rec.cvars = {};
    rec.shaders = {};
    return 0;
}
