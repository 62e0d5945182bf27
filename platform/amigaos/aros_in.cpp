// Keyboard and mouse: the input handler that the input device calls in its
// own thread fills a 32-slot ring and sums captured mouse motion; IN_Frame
// turns the window's messages and the ring into key, character and mouse
// events and captures or releases the mouse.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/amigaos/sys_public.h"
#include "platform/host/host_input.h"
#include "platform/host/host_keymap.h"

// The client's key-catcher bits that decide typing and capture.
constexpr int CATCHER_CONSOLE = 1;
constexpr int CATCHER_UI = 2;

// Key numbers of the client's key table that this file produces itself.
constexpr int K_MWHEELUP = 137;
constexpr int K_MWHEELDOWN = 139;
constexpr int K_MOUSE1 = 141;
constexpr int K_MOUSE2 = 142;
constexpr int K_MOUSE3 = 166;
constexpr int K_MOUSE4 = 167;

// Written by the main thread, read by the handler.
static std::atomic<void *> awindow;
static std::atomic<bool> in_dograb{true};  // true before the first capture decision

// The ring has room for 31 records: full is one slot short of empty.
constexpr int MAX_IMSGS = 32;
static InputEvent imsgs[MAX_IMSGS];
static std::atomic<int> imsghigh;  // next slot to write; advanced only under ringLock
static std::atomic<int> imsglow;   // next slot to read; the main thread's alone
// Serialises the ring's two writers (the handler and the window's wheel
// messages) and guards the motion sums and the drop count. Held only for a
// copy or an addition, so the handler never waits long.
static std::mutex ringLock;
static int mx, my;
static int droppedEvents;

static bool mouseinitialized;
static bool mouseactive;
static uint16_t *pointermem;  // 16 x 16 blank pointer
static InputDevice *inputreq;
static Interrupt InputHandler;
static cvar_t *in_joystick;

// Raw key code of the keyboard to the engine's key number; 0: no key.
static const unsigned char keyconv[128] = {
    96,  49,  50,  51,  52,  53,  54,  55,  56,  57,  48, 45,  61,  92,  0,   16,   // 0x00
    113, 119, 101, 114, 116, 121, 117, 105, 111, 112, 91, 93,  0,   17,  18,  19,   // 0x10
    97,  115, 100, 102, 103, 104, 106, 107, 108, 59,  39, 92,  0,   20,  21,  22,   // 0x20
    60,  122, 120, 99,  118, 98,  110, 109, 44,  46,  92, 0,   14,  23,  24,  25,   // 0x30
    32,  8,   9,   13,  10,  27,  127, 143, 145, 158, 12, 151, 170, 171, 173, 172,  // 0x40
    28,  29,  30,  31,  132, 133, 134, 135, 149, 150, 0,  0,   247, 215, 11,  0,    // 0x50
    1,   1,   4,   2,   3,   3,   0,   0,   0,   0,   0,  6,   15,  5,   7,   152,  // 0x60
    144, 157, 0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,   0,    // 0x70
};

// Claims the next slot for a copy of the event, or counts the drop.
static void IN_StoreEvent(const InputEvent *event, bool countDrop) {
    std::lock_guard<std::mutex> hold(ringLock);
    int high = imsghigh.load(std::memory_order_relaxed);
    int next = (high + 1) % MAX_IMSGS;
    if (next == imsglow.load(std::memory_order_acquire)) {
        if (countDrop)
            droppedEvents++;
        return;
    }
    imsgs[high] = *event;
    imsgs[high].ie_NextEvent = nullptr;
    imsghigh.store(next, std::memory_order_release);
}

static void IN_AddMotion(InputEvent *event) {
    std::lock_guard<std::mutex> hold(ringLock);
    mx += event->ie_X;
    my += event->ie_Y;
    event->ie_X = 0;
    event->ie_Y = 0;
}

// Runs in the input device's thread for every chain of the whole system: it
// only copies, counts and adds, and never calls into the engine.
static InputEvent *IN_KeyboardHandler(InputEvent *events, void *data) {
    void *window = awindow.load();
    if (!window || !Intuition_WindowIsActive(window))
        return events;
    const bool grab = Intuition_WindowInFront(window) && in_dograb.load();
    for (InputEvent *event = events; event; event = event->ie_NextEvent) {
        switch (event->ie_Class) {
        case IECLASS_RAWKEY:
            IN_StoreEvent(event, true);
            break;
        case IECLASS_RAWMOUSE:
            if (event->ie_Code != IECODE_NOBUTTON)
                IN_StoreEvent(event, true);
            // Captured: the rest of the system sees neither the button nor the motion.
            if (grab) {
                event->ie_Code = IECODE_NOBUTTON;
                IN_AddMotion(event);
            }
            break;
        case IECLASS_NEWMOUSE:
            if (event->ie_Code != IECODE_NOBUTTON) {
                IN_StoreEvent(event, true);
                if (grab)
                    event->ie_Code = IECODE_NOBUTTON;
            }
            break;
        default:
            break;
        }
    }
    return events;
}

static void IN_StartupMouse() { mouseinitialized = true; }

void IN_Init(void *window) {
    awindow = window;
    in_joystick = Cvar_Get("in_joystick", "0", CVAR_ARCHIVE);

    pointermem = static_cast<uint16_t *>(calloc(256, 1));
    {
        std::lock_guard<std::mutex> hold(ringLock);
        imsghigh = 0;
        imsglow = 0;
        mx = my = 0;
        droppedEvents = 0;
    }

    inputreq = Input_OpenDevice("input.device", 0);
    InputHandler.ln_Type = NT_INTERRUPT;
    InputHandler.ln_Pri = 100;
    InputHandler.ln_Name = "Thorm3 input handler";
    InputHandler.is_Data = nullptr;
    InputHandler.is_Code = IN_KeyboardHandler;
    if (!pointermem || !inputreq || Input_DoIO(inputreq, IND_ADDHANDLER, &InputHandler) != 0)
        Sys_Error("Couldn't install input handler");
    IN_StartupMouse();
}

void IN_Shutdown() {
    void *window = awindow.load();
    if (inputreq) {
        Input_DoIO(inputreq, IND_REMHANDLER, &InputHandler);
        Input_CloseDevice(inputreq);
        inputreq = nullptr;
    }
    if (pointermem) {
        Intuition_ClearPointer(window);
        free(pointermem);
        pointermem = nullptr;
    }
    if (mouseinitialized && mouseactive) {
        Intuition_ClearPointer(window);
        mouseactive = false;
        in_dograb = false;
    }
    awindow = nullptr;
    mouseinitialized = false;
}

void IN_Restart() {}

static void IN_ActivateMouse(void *window) {
    if (mouseactive)
        return;
    mouseactive = true;
    Intuition_SetPointer(window, pointermem, 16, 16, 0, 0);
    in_dograb = true;
}

// The handler grabs from the start, before any decision: a first decision to
// release must stop that too, or the pointer would stay frozen in a window
// that was never captured.
static void IN_DeactivateMouse(void *window) {
    in_dograb = false;
    if (!mouseactive)
        return;
    Intuition_ClearPointer(window);
    mouseactive = false;
}

static void IN_WindowMessages(void *window) {
    IntuiMessage message;
    while (Intuition_GetMsg(window, &message)) {
        switch (message.Class) {
        case IDCMP_CHANGEWINDOW:
            if (!Cvar_VariableIntegerValue("r_fullscreen")) {
                int left, top;
                Intuition_WindowEdges(window, &left, &top);
                Cvar_SetValue("vid_xpos", static_cast<float>(left));
                Cvar_SetValue("vid_ypos", static_cast<float>(top));
            }
            break;
        case IDCMP_CLOSEWINDOW:
            Cbuf_ExecuteText(EXEC_NOW, "quit Closed window\n");
            break;
        case IDCMP_EXTENDEDMOUSE:
            if (message.Code == IMSGCODE_INTUIWHEELDATA && message.WheelY) {
                InputEvent wheel{};
                wheel.ie_Class = IECLASS_NEWMOUSE;
                wheel.ie_Code = message.WheelY > 0 ? NM_WHEEL_DOWN : NM_WHEEL_UP;
                IN_StoreEvent(&wheel, false);
            }
            break;
        }
    }
}

static void IN_QueueKey(int time, int key, bool down) {
    if (key)
        Sys_QueEvent(time, SE_KEY, key, down, 0, nullptr);
}

static void IN_ConvertEvent(const InputEvent &event, int time, bool typing) {
    const bool released = event.ie_Code & IECODE_UP_PREFIX;
    const int code = event.ie_Code & ~IECODE_UP_PREFIX;
    switch (event.ie_Class) {
    case IECLASS_RAWMOUSE:
        IN_QueueKey(time,
                    code == IECODE_LBUTTON   ? K_MOUSE1
                    : code == IECODE_RBUTTON ? K_MOUSE2
                    : code == IECODE_MBUTTON ? K_MOUSE3
                                             : 0,
                    !released);
        break;
    case IECLASS_NEWMOUSE:
        // A wheel notch is a press and its release at once.
        if (code == NM_WHEEL_UP || code == NM_WHEEL_DOWN) {
            int key = code == NM_WHEEL_UP ? K_MWHEELUP : K_MWHEELDOWN;
            IN_QueueKey(time, key, true);
            IN_QueueKey(time, key, false);
        } else if (code == NM_BUTTON_FOURTH) {
            IN_QueueKey(time, K_MOUSE4, !released);
        }
        break;
    case IECLASS_RAWKEY: {
        const int key = code <= 0x7F ? keyconv[code] : 0;
        if (released) {
            IN_QueueKey(time, key, false);
            break;
        }
        if (typing) {
            char buffer[2] = {0, 0};
            if (MapRawKey(&event, buffer, 2, nullptr) >= 1) {
                int ch = static_cast<unsigned char>(buffer[0]) + 256 * static_cast<unsigned char>(buffer[1]);
                if (ch >= 1 && ch <= 320)
                    Sys_QueEvent(time, SE_CHAR, ch, 0, 0, nullptr);
            }
        }
        IN_QueueKey(time, key, true);
        break;
    }
    default:
        break;
    }
}

// The window's messages, then the ring: every event of one pass carries the
// same time.
static void IN_ProcessEvents(void *window) {
    IN_WindowMessages(window);
    int dropped;
    {
        std::lock_guard<std::mutex> hold(ringLock);
        dropped = droppedEvents;
        droppedEvents = 0;
    }
    for (int i = 0; i < dropped; i++)
        Com_DPrintf("^3WARNING: dropped input event\n");

    const int time = Sys_Milliseconds();
    // Typed characters go to whatever edits text: the console's line or a
    // menu's edit field.
    const bool typing = Key_GetCatcher() & (CATCHER_CONSOLE | CATCHER_UI);
    int low = imsglow.load(std::memory_order_relaxed);
    while (low != imsghigh.load(std::memory_order_acquire)) {
        InputEvent event = imsgs[low];
        low = (low + 1) % MAX_IMSGS;
        imsglow.store(low, std::memory_order_release);
        IN_ConvertEvent(event, time, typing);
    }
}

static void IN_MouseMove() {
    int dx, dy;
    {
        std::lock_guard<std::mutex> hold(ringLock);
        dx = mx;
        dy = my;
        mx = my = 0;
    }
    if (dx || dy)
        Sys_QueEvent(0, SE_MOUSE, dx, dy, 0, nullptr);
}

void IN_Frame() {
    void *window = awindow.load();
    if (window)
        IN_ProcessEvents(window);
    if (!mouseinitialized)
        return;

    bool capture;
    if (CL_IsFullscreen())
        capture = true;
    else if (Key_GetCatcher() & CATCHER_CONSOLE)
        capture = false;
    else
        capture = CL_ConnectionState() == 1 || CL_ConnectionState() == 7;
    if (capture)
        IN_ActivateMouse(window);
    else
        IN_DeactivateMouse(window);

    IN_MouseMove();
}
