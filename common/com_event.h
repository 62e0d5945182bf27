// The engine-side event queue and the event pump that hands every event and
// every loopback packet to its consumer (com_event.cpp). Com_Milliseconds is
// declared with the frame loop in common/common.h.
#pragma once

#include "common/net_types.h"
#include "platform/amigaos/sys_public.h"

constexpr int MAX_PUSHED_EVENTS = 64;

void Com_PushEvent(sysEvent_t *event);
sysEvent_t Com_GetEvent();
sysEvent_t Com_GetRealEvent();
int Com_EventLoop();
void Com_RunAndTimeServerPacket(netadr_t *address, msg_t *message);
