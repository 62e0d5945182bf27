// Placeholder until the client lands: keys, characters, mouse and joystick
// motion and packets go nowhere; each call is reported to the observer with
// its values (a packet as its text).
#include <string>

#include "client/cl_placeholder.h"
#include "common/common.h"

static void CL_PlaceholderEvent(const char *call, const char *values) {
    if (cl_placeholderObserver)
        cl_placeholderObserver(call, values);
}

void CL_KeyEvent(int key, int down, unsigned time) {
    CL_PlaceholderEvent("CL_KeyEvent", va("%i %i %u", key, down, time));
}

void CL_CharEvent(int ch) { CL_PlaceholderEvent("CL_CharEvent", va("%i", ch)); }

void CL_MouseEvent(int dx, int dy, int time) {
    CL_PlaceholderEvent("CL_MouseEvent", va("%i %i %i", dx, dy, time));
}

void CL_JoystickEvent(int axis, int value, int time) {
    CL_PlaceholderEvent("CL_JoystickEvent", va("%i %i %i", axis, value, time));
}

void CL_PacketEvent(netadr_t, msg_t *msg) {
    std::string text(reinterpret_cast<const char *>(msg->data), msg->cursize);
    CL_PlaceholderEvent("CL_PacketEvent", text.c_str());
}
