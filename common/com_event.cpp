// The event pump: com_pushedEvents, a ring of events taken from the platform
// early (while only the clock was wanted), and Com_EventLoop, which hands
// keys, characters and mouse motion to the client, console lines to the
// command buffer and packets to the client or the server.
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/com_event.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/zone.h"
#include "server/server.h"

static sysEvent_t com_pushedEvents[MAX_PUSHED_EVENTS];
// Ever-growing counters; a slot is a counter modulo the ring's size. Unsigned,
// so that they wrap rather than overflow.
static unsigned com_pushedEventsHead;  // next slot to fill
static unsigned com_pushedEventsTail;  // next slot to take
static bool com_pushedEventsWarned;    // the present spell of overflow was reported

void Com_PushEvent(sysEvent_t *event) {
    if (com_pushedEventsHead - com_pushedEventsTail >= MAX_PUSHED_EVENTS) {
        if (!com_pushedEventsWarned) {
            com_pushedEventsWarned = true;
            Com_Printf("WARNING: Com_PushEvent overflow\n");
        }
        sysEvent_t *oldest = &com_pushedEvents[com_pushedEventsTail % MAX_PUSHED_EVENTS];
        if (oldest->evPtr)
            Z_Free(oldest->evPtr);
        com_pushedEventsTail++;
    } else {
        com_pushedEventsWarned = false;
    }
    com_pushedEvents[com_pushedEventsHead % MAX_PUSHED_EVENTS] = *event;
    com_pushedEventsHead++;
}

sysEvent_t Com_GetRealEvent() { return Sys_GetEvent(); }

sysEvent_t Com_GetEvent() {
    if (com_pushedEventsHead != com_pushedEventsTail)
        return com_pushedEvents[com_pushedEventsTail++ % MAX_PUSHED_EVENTS];
    return Com_GetRealEvent();
}

// Reads the clock without losing input: the events met on the way wait in
// the engine-side queue for the next pump.
int Com_Milliseconds() {
    for (;;) {
        sysEvent_t ev = Com_GetRealEvent();
        if (ev.evType == SE_NONE)
            return ev.evTime;
        Com_PushEvent(&ev);
    }
}

void Com_RunAndTimeServerPacket(netadr_t *address, msg_t *message) {
    int speeds = Cvar_VariableIntegerValue("com_speeds");
    if (!speeds) {
        SV_PacketEvent(*address, message);
        return;
    }
    int start = Sys_Milliseconds();
    SV_PacketEvent(*address, message);
    int elapsed = Sys_Milliseconds() - start;
    if (speeds == 3)
        Com_Printf("SV_PacketEvent time: %i\n", elapsed);
}

int Com_EventLoop() {
    // On the stack: a consumer may pump again through the client game.
    byte data[MAX_MSGLEN];
    msg_t message;
    MSG_Init(&message, data, sizeof(data));

    for (;;) {
        sysEvent_t ev = Com_GetEvent();
        netadr_t from;
        switch (ev.evType) {
        case SE_NONE:
            while (NET_GetLoopPacket(NS_CLIENT, &from, &message))
                CL_PacketEvent(from, &message);
            // Packets for a server that does not run are taken and discarded.
            while (NET_GetLoopPacket(NS_SERVER, &from, &message)) {
                if (Cvar_VariableIntegerValue("sv_running"))
                    Com_RunAndTimeServerPacket(&from, &message);
            }
            return ev.evTime;
        case SE_KEY:
            CL_KeyEvent(ev.evValue, ev.evValue2, ev.evTime);
            break;
        case SE_CHAR:
            CL_CharEvent(ev.evValue);
            break;
        case SE_MOUSE:
            CL_MouseEvent(ev.evValue, ev.evValue2, ev.evTime);
            break;
        case SE_JOYSTICK_AXIS:
            CL_JoystickEvent(ev.evValue, ev.evValue2, ev.evTime);
            break;
        case SE_CONSOLE:
            Cbuf_AddText(static_cast<const char *>(ev.evPtr));
            Cbuf_AddText("\n");
            break;
        case SE_PACKET: {
            // The block is an address and the packet; a block shorter than the
            // address wraps to a huge length and is refused with the oversize.
            unsigned length = static_cast<unsigned>(ev.evPtrLength) - sizeof(netadr_t);
            if (length > static_cast<unsigned>(message.maxsize)) {
                Com_Printf("Com_EventLoop: oversize packet\n");
                break;
            }
            memcpy(&from, ev.evPtr, sizeof(netadr_t));
            // A copy: the block holds the exact payload, the channel needs room to reassemble.
            memcpy(message.data, static_cast<const byte *>(ev.evPtr) + sizeof(netadr_t), length);
            message.cursize = static_cast<int>(length);
            if (Cvar_VariableIntegerValue("sv_running"))
                Com_RunAndTimeServerPacket(&from, &message);
            else
                CL_PacketEvent(from, &message);
            break;
        }
        default:
            Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", ev.evType);
        }
        if (ev.evPtr)
            Z_Free(ev.evPtr);
    }
}
