// Stand-in for the target's input device, and for the game window's message
// port and pointer, which on this host come out of the same SDL event queue
// (host_input.cpp). The window itself is opened by the GL stand-in; here a
// window is that stand-in's window record, passed as an untyped pointer.
#pragma once

#include <cstdint>

// One event of the input device's chain.
struct InputEvent {
    InputEvent *ie_NextEvent;
    uint8_t ie_Class;
    uint8_t ie_SubClass;
    uint16_t ie_Code;
    uint16_t ie_Qualifier;
    int16_t ie_X;  // relative mouse motion
    int16_t ie_Y;
};

constexpr uint8_t IECLASS_RAWKEY = 0x01;
constexpr uint8_t IECLASS_RAWMOUSE = 0x02;
constexpr uint8_t IECLASS_NEWMOUSE = 0x16;

constexpr uint16_t IECODE_UP_PREFIX = 0x80;  // the key or button was released
constexpr uint16_t IECODE_LBUTTON = 0x68;
constexpr uint16_t IECODE_RBUTTON = 0x69;
constexpr uint16_t IECODE_MBUTTON = 0x6A;
constexpr uint16_t IECODE_NOBUTTON = 0xFF;
constexpr uint16_t NM_WHEEL_UP = 0x7A;
constexpr uint16_t NM_WHEEL_DOWN = 0x7B;
constexpr uint16_t NM_BUTTON_FOURTH = 0x7E;

constexpr uint16_t IEQUALIFIER_LSHIFT = 0x0001;
constexpr uint16_t IEQUALIFIER_RSHIFT = 0x0002;
constexpr uint16_t IEQUALIFIER_CAPSLOCK = 0x0004;
constexpr uint16_t IEQUALIFIER_CONTROL = 0x0008;
constexpr uint16_t IEQUALIFIER_LALT = 0x0010;
constexpr uint16_t IEQUALIFIER_RALT = 0x0020;
constexpr uint16_t IEQUALIFIER_REPEAT = 0x0200;

// The handler record: the device calls is_Code(chain, is_Data) from its own
// thread and passes on the chain it returns.
typedef InputEvent *(*InputHandlerCode)(InputEvent *events, void *data);
constexpr uint8_t NT_INTERRUPT = 2;
struct Interrupt {
    uint8_t ln_Type;
    int8_t ln_Pri;
    const char *ln_Name;
    void *is_Data;
    InputHandlerCode is_Code;
};

// An open unit of "input.device"; null when it cannot be opened.
struct InputDevice;
InputDevice *Input_OpenDevice(const char *name, int unit);
constexpr int IND_ADDHANDLER = 9;
constexpr int IND_REMHANDLER = 10;
int Input_DoIO(InputDevice *device, int command, Interrupt *handler);  // 0 when done
void Input_CloseDevice(InputDevice *device);

// The window's messages: closing, moving or resizing, and wheel data.
constexpr uint32_t IDCMP_CLOSEWINDOW = 0x200;
constexpr uint32_t IDCMP_CHANGEWINDOW = 0x2000000;
constexpr uint32_t IDCMP_EXTENDEDMOUSE = 0x8000000;
constexpr uint16_t IMSGCODE_INTUIWHEELDATA = 0x8000;
struct IntuiMessage {
    uint32_t Class;
    uint16_t Code;
    int16_t WheelY;  // wheel data: vertical steps, positive towards the user
};

// The next waiting message of the window, false when none waits. Taking
// messages is what drains SDL's queue on this host: the input events found on
// the way reach the handler (in its thread) before this returns.
bool Intuition_GetMsg(void *window, IntuiMessage *message);
void Intuition_WindowEdges(void *window, int *left, int *top);
// Whether the window has the input focus; whether it is shown (it has no
// screen of its own, or its full screen is not hidden behind others).
bool Intuition_WindowIsActive(void *window);
bool Intuition_WindowInFront(void *window);
// A blank pointer image hides the pointer and keeps it in the window;
// ClearPointer gives back the system's pointer.
void Intuition_SetPointer(void *window, uint16_t *image, int height, int width, int xOffset, int yOffset);
void Intuition_ClearPointer(void *window);
