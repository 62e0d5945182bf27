// Replaces the target's input device and the game window's message port and
// pointer with SDL's event queue. Kept: one unit with one handler, called in
// a thread of its own with chains of raw key, raw mouse and new-mouse events
// as the device builds them (raw key codes of the target's keyboard, release
// bit, qualifiers, relative motion); close, move and resize messages of the
// window; the window's focus; a blank pointer as relative mouse mode.
// Left out: handler priorities and chains of several handlers, time stamps,
// tablets, joysticks, timer events, and wheel data as window messages (the
// wheel arrives as new-mouse events, as the handler prefers).
#include "platform/host/host_input.h"

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <deque>
#include <vector>

#include "platform/host/host_gl.h"

// The window is the GL stand-in's record; SDL's own window is behind it.
static SDL_Window *Input_SDLWindow(void *window) { return Host_SDLWindow(static_cast<Window *>(window)); }

struct InputDevice {
    int unit;
};

static struct {
    InputDevice device;
    bool open;
    // The device's thread and the one chain it is handed at a time. SDL's
    // own primitives: they have no destructors that could wait for the thread
    // when the process exits with the device still open.
    SDL_Thread *thread;
    SDL_mutex *lock;
    SDL_cond *wake;
    SDL_cond *done;
    Interrupt *handler;
    InputEvent *chain;
    bool stop;
    // The window whose messages are taken, as the last pump saw it.
    void *window;
    std::atomic<bool> active;
    std::atomic<bool> inFront;
    std::deque<IntuiMessage> messages;
} host_input;

// SDL's scancodes as raw key codes of the target's keyboard; 0xFF: no key.
static std::array<uint8_t, SDL_NUM_SCANCODES> Input_RawKeyTable() {
    std::array<uint8_t, SDL_NUM_SCANCODES> table;
    table.fill(0xFF);
    static const struct {
        SDL_Scancode scancode;
        uint8_t raw;
    } keys[] = {
        {SDL_SCANCODE_GRAVE, 0x00},
        {SDL_SCANCODE_1, 0x01},
        {SDL_SCANCODE_2, 0x02},
        {SDL_SCANCODE_3, 0x03},
        {SDL_SCANCODE_4, 0x04},
        {SDL_SCANCODE_5, 0x05},
        {SDL_SCANCODE_6, 0x06},
        {SDL_SCANCODE_7, 0x07},
        {SDL_SCANCODE_8, 0x08},
        {SDL_SCANCODE_9, 0x09},
        {SDL_SCANCODE_0, 0x0A},
        {SDL_SCANCODE_MINUS, 0x0B},
        {SDL_SCANCODE_EQUALS, 0x0C},
        {SDL_SCANCODE_BACKSLASH, 0x0D},
        {SDL_SCANCODE_KP_0, 0x0F},
        {SDL_SCANCODE_Q, 0x10},
        {SDL_SCANCODE_W, 0x11},
        {SDL_SCANCODE_E, 0x12},
        {SDL_SCANCODE_R, 0x13},
        {SDL_SCANCODE_T, 0x14},
        {SDL_SCANCODE_Y, 0x15},
        {SDL_SCANCODE_U, 0x16},
        {SDL_SCANCODE_I, 0x17},
        {SDL_SCANCODE_O, 0x18},
        {SDL_SCANCODE_P, 0x19},
        {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        {SDL_SCANCODE_KP_1, 0x1D},
        {SDL_SCANCODE_KP_2, 0x1E},
        {SDL_SCANCODE_KP_3, 0x1F},
        {SDL_SCANCODE_A, 0x20},
        {SDL_SCANCODE_S, 0x21},
        {SDL_SCANCODE_D, 0x22},
        {SDL_SCANCODE_F, 0x23},
        {SDL_SCANCODE_G, 0x24},
        {SDL_SCANCODE_H, 0x25},
        {SDL_SCANCODE_J, 0x26},
        {SDL_SCANCODE_K, 0x27},
        {SDL_SCANCODE_L, 0x28},
        {SDL_SCANCODE_SEMICOLON, 0x29},
        {SDL_SCANCODE_APOSTROPHE, 0x2A},
        {SDL_SCANCODE_NONUSHASH, 0x2B},
        {SDL_SCANCODE_KP_4, 0x2D},
        {SDL_SCANCODE_KP_5, 0x2E},
        {SDL_SCANCODE_KP_6, 0x2F},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x30},
        {SDL_SCANCODE_Z, 0x31},
        {SDL_SCANCODE_X, 0x32},
        {SDL_SCANCODE_C, 0x33},
        {SDL_SCANCODE_V, 0x34},
        {SDL_SCANCODE_B, 0x35},
        {SDL_SCANCODE_N, 0x36},
        {SDL_SCANCODE_M, 0x37},
        {SDL_SCANCODE_COMMA, 0x38},
        {SDL_SCANCODE_PERIOD, 0x39},
        {SDL_SCANCODE_SLASH, 0x3A},
        {SDL_SCANCODE_KP_PERIOD, 0x3C},
        {SDL_SCANCODE_KP_7, 0x3D},
        {SDL_SCANCODE_KP_8, 0x3E},
        {SDL_SCANCODE_KP_9, 0x3F},
        {SDL_SCANCODE_SPACE, 0x40},
        {SDL_SCANCODE_BACKSPACE, 0x41},
        {SDL_SCANCODE_TAB, 0x42},
        {SDL_SCANCODE_KP_ENTER, 0x43},
        {SDL_SCANCODE_RETURN, 0x44},
        {SDL_SCANCODE_ESCAPE, 0x45},
        {SDL_SCANCODE_DELETE, 0x46},
        {SDL_SCANCODE_INSERT, 0x47},
        {SDL_SCANCODE_PAGEUP, 0x48},
        {SDL_SCANCODE_PAGEDOWN, 0x49},
        {SDL_SCANCODE_KP_MINUS, 0x4A},
        {SDL_SCANCODE_F11, 0x4B},
        {SDL_SCANCODE_UP, 0x4C},
        {SDL_SCANCODE_DOWN, 0x4D},
        {SDL_SCANCODE_RIGHT, 0x4E},
        {SDL_SCANCODE_LEFT, 0x4F},
        {SDL_SCANCODE_F1, 0x50},
        {SDL_SCANCODE_F2, 0x51},
        {SDL_SCANCODE_F3, 0x52},
        {SDL_SCANCODE_F4, 0x53},
        {SDL_SCANCODE_F5, 0x54},
        {SDL_SCANCODE_F6, 0x55},
        {SDL_SCANCODE_F7, 0x56},
        {SDL_SCANCODE_F8, 0x57},
        {SDL_SCANCODE_F9, 0x58},
        {SDL_SCANCODE_F10, 0x59},
        {SDL_SCANCODE_KP_LEFTPAREN, 0x5A},
        {SDL_SCANCODE_KP_RIGHTPAREN, 0x5B},
        {SDL_SCANCODE_KP_DIVIDE, 0x5C},
        {SDL_SCANCODE_KP_MULTIPLY, 0x5D},
        {SDL_SCANCODE_KP_PLUS, 0x5E},
        {SDL_SCANCODE_HELP, 0x5F},
        {SDL_SCANCODE_LSHIFT, 0x60},
        {SDL_SCANCODE_RSHIFT, 0x61},
        {SDL_SCANCODE_CAPSLOCK, 0x62},
        {SDL_SCANCODE_LCTRL, 0x63},
        {SDL_SCANCODE_RCTRL, 0x63},
        {SDL_SCANCODE_LALT, 0x64},
        {SDL_SCANCODE_RALT, 0x65},
        {SDL_SCANCODE_LGUI, 0x66},
        {SDL_SCANCODE_RGUI, 0x67},
        {SDL_SCANCODE_SCROLLLOCK, 0x6B},
        {SDL_SCANCODE_PRINTSCREEN, 0x6C},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x6D},
        {SDL_SCANCODE_PAUSE, 0x6E},
        {SDL_SCANCODE_F12, 0x6F},
        {SDL_SCANCODE_HOME, 0x70},
        {SDL_SCANCODE_END, 0x71},
    };
    for (const auto &key : keys)
        table[key.scancode] = key.raw;
    return table;
}

static uint16_t Input_Qualifier(Uint16 mod, bool repeat) {
    uint16_t q = 0;
    if (mod & KMOD_LSHIFT)
        q |= IEQUALIFIER_LSHIFT;
    if (mod & KMOD_RSHIFT)
        q |= IEQUALIFIER_RSHIFT;
    if (mod & KMOD_CAPS)
        q |= IEQUALIFIER_CAPSLOCK;
    if (mod & KMOD_CTRL)
        q |= IEQUALIFIER_CONTROL;
    if (mod & KMOD_LALT)
        q |= IEQUALIFIER_LALT;
    if (mod & KMOD_RALT)
        q |= IEQUALIFIER_RALT;
    if (repeat)
        q |= IEQUALIFIER_REPEAT;
    return q;
}

static int16_t Input_Clamp16(int value) { return static_cast<int16_t>(SDL_clamp(value, -32768, 32767)); }

static int Input_DeviceThread(void *) {
    SDL_LockMutex(host_input.lock);
    for (;;) {
        while (!host_input.stop && !host_input.chain)
            SDL_CondWait(host_input.wake, host_input.lock);
        if (host_input.stop)
            break;
        // The main thread waits for this chain, so the handler record stays put.
        InputEvent *chain = host_input.chain;
        Interrupt *handler = host_input.handler;
        SDL_UnlockMutex(host_input.lock);
        if (handler)
            handler->is_Code(chain, handler->is_Data);
        SDL_LockMutex(host_input.lock);
        host_input.chain = nullptr;
        SDL_CondBroadcast(host_input.done);
    }
    SDL_UnlockMutex(host_input.lock);
    return 0;
}

// Hands one chain to the handler's thread and waits until it went through.
static void Input_Deliver(std::vector<InputEvent> &events) {
    if (events.empty())
        return;
    for (size_t i = 0; i + 1 < events.size(); i++)
        events[i].ie_NextEvent = &events[i + 1];
    events.back().ie_NextEvent = nullptr;
    if (host_input.open) {
        SDL_LockMutex(host_input.lock);
        if (host_input.handler) {
            host_input.chain = &events[0];
            SDL_CondBroadcast(host_input.wake);
            while (host_input.chain)
                SDL_CondWait(host_input.done, host_input.lock);
        }
        SDL_UnlockMutex(host_input.lock);
    }
    events.clear();
}

static void Input_Add(std::vector<InputEvent> &events, uint8_t eventClass, uint16_t code, uint16_t qualifier, int dx,
                      int dy) {
    InputEvent event{};
    event.ie_Class = eventClass;
    event.ie_Code = code;
    event.ie_Qualifier = qualifier;
    event.ie_X = Input_Clamp16(dx);
    event.ie_Y = Input_Clamp16(dy);
    events.push_back(event);
}

static void Input_WindowMessage(uint32_t messageClass) {
    IntuiMessage message{};
    message.Class = messageClass;
    host_input.messages.push_back(message);
}

// Drains SDL's queue: input events go to the handler in order, each chain cut
// where the window's focus changes, window events become its messages.
static void Input_Pump(void *handle, SDL_Window *window) {
    static const std::array<uint8_t, SDL_NUM_SCANCODES> rawKeys = Input_RawKeyTable();
    const Uint32 id = SDL_GetWindowID(window);
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (handle != host_input.window) {
        host_input.window = handle;
        host_input.active = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
    host_input.inFront = !(flags & SDL_WINDOW_FULLSCREEN) || !(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));

    SDL_PumpEvents();
    std::vector<InputEvent> events;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint8_t raw = rawKeys[e.key.keysym.scancode];
            if (raw == 0xFF)
                break;
            uint16_t code = raw | (e.type == SDL_KEYUP ? IECODE_UP_PREFIX : 0);
            Input_Add(events, IECLASS_RAWKEY, code, Input_Qualifier(e.key.keysym.mod, e.key.repeat), 0, 0);
            break;
        }
        case SDL_MOUSEMOTION:
            Input_Add(events, IECLASS_RAWMOUSE, IECODE_NOBUTTON, 0, e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            uint16_t up = e.type == SDL_MOUSEBUTTONUP ? IECODE_UP_PREFIX : 0;
            if (e.button.button == SDL_BUTTON_LEFT)
                Input_Add(events, IECLASS_RAWMOUSE, IECODE_LBUTTON | up, 0, 0, 0);
            else if (e.button.button == SDL_BUTTON_RIGHT)
                Input_Add(events, IECLASS_RAWMOUSE, IECODE_RBUTTON | up, 0, 0, 0);
            else if (e.button.button == SDL_BUTTON_MIDDLE)
                Input_Add(events, IECLASS_RAWMOUSE, IECODE_MBUTTON | up, 0, 0, 0);
            else if (e.button.button == SDL_BUTTON_X1)
                Input_Add(events, IECLASS_NEWMOUSE, NM_BUTTON_FOURTH | up, 0, 0, 0);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            // One event a notch, as the wheel's driver sends them; a burst is cut at 16.
            for (int i = 0; i < SDL_min(SDL_abs(y), 16); i++)
                Input_Add(events, IECLASS_NEWMOUSE, y > 0 ? NM_WHEEL_UP : NM_WHEEL_DOWN, 0, 0, 0);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.windowID != id)
                break;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                Input_WindowMessage(IDCMP_CLOSEWINDOW);
                break;
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                Input_WindowMessage(IDCMP_CHANGEWINDOW);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                Input_Deliver(events);
                host_input.active = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                break;
            }
            break;
        case SDL_QUIT:  // the last window closed, or the process was interrupted
            Input_WindowMessage(IDCMP_CLOSEWINDOW);
            break;
        }
    }
    Input_Deliver(events);
}

static void Input_FreeThreadRecords() {
    if (host_input.lock)
        SDL_DestroyMutex(host_input.lock);
    if (host_input.wake)
        SDL_DestroyCond(host_input.wake);
    if (host_input.done)
        SDL_DestroyCond(host_input.done);
    host_input.lock = nullptr;
    host_input.wake = host_input.done = nullptr;
}

InputDevice *Input_OpenDevice(const char *name, int unit) {
    if (SDL_strcmp(name, "input.device") != 0 || unit != 0 || host_input.open)
        return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return nullptr;
    host_input.stop = false;
    host_input.chain = nullptr;
    host_input.handler = nullptr;
    host_input.lock = SDL_CreateMutex();
    host_input.wake = SDL_CreateCond();
    host_input.done = SDL_CreateCond();
    if (host_input.lock && host_input.wake && host_input.done)
        host_input.thread = SDL_CreateThread(Input_DeviceThread, "input.device", nullptr);
    if (!host_input.thread) {
        Input_FreeThreadRecords();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return nullptr;
    }
    host_input.open = true;
    host_input.device.unit = unit;
    return &host_input.device;
}

int Input_DoIO(InputDevice *device, int command, Interrupt *handler) {
    if (device != &host_input.device || !host_input.open || !handler)
        return -1;
    int result = -1;
    SDL_LockMutex(host_input.lock);
    if (command == IND_ADDHANDLER && !host_input.handler && handler->is_Code) {
        host_input.handler = handler;
        result = 0;
    } else if (command == IND_REMHANDLER && host_input.handler == handler) {
        host_input.handler = nullptr;
        result = 0;
    }
    SDL_UnlockMutex(host_input.lock);
    return result;
}

void Input_CloseDevice(InputDevice *device) {
    if (device != &host_input.device || !host_input.open)
        return;
    SDL_LockMutex(host_input.lock);
    host_input.stop = true;
    host_input.handler = nullptr;
    SDL_CondBroadcast(host_input.wake);
    SDL_UnlockMutex(host_input.lock);
    SDL_WaitThread(host_input.thread, nullptr);
    host_input.thread = nullptr;
    Input_FreeThreadRecords();
    host_input.open = false;
    host_input.window = nullptr;
    host_input.messages.clear();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

bool Intuition_GetMsg(void *window, IntuiMessage *message) {
    SDL_Window *sdl = window ? Input_SDLWindow(window) : nullptr;
    if (!sdl)
        return false;
    if (host_input.messages.empty())
        Input_Pump(window, sdl);
    if (host_input.messages.empty())
        return false;
    *message = host_input.messages.front();
    host_input.messages.pop_front();
    return true;
}

void Intuition_WindowEdges(void *window, int *left, int *top) {
    *left = *top = 0;
    if (SDL_Window *sdl = window ? Input_SDLWindow(window) : nullptr)
        SDL_GetWindowPosition(sdl, left, top);
}

// Both run in the handler's thread: they compare with the window that the
// main thread's last pump saw, and read only what that pump stored.
bool Intuition_WindowIsActive(void *window) { return window && window == host_input.window && host_input.active; }

bool Intuition_WindowInFront(void *window) { return window && window == host_input.window && host_input.inFront; }

void Intuition_SetPointer(void *window, uint16_t *image, int height, int width, int xOffset, int yOffset) {
    if (!window || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    // Only the blank image is ever set: relative mode hides the pointer and
    // keeps it in the window, where the driver has one.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
        SDL_ShowCursor(SDL_DISABLE);
}

void Intuition_ClearPointer(void *window) {
    if (!window || !SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
}
