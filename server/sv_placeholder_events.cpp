// Placeholder until the server lands: packets go nowhere; each is reported to
// the observer as its text.
#include <string>

#include "server/server.h"

void SV_PacketEvent(netadr_t, msg_t *msg) {
    if (!sv_placeholderObserver)
        return;
    std::string text(reinterpret_cast<const char *>(msg->data), msg->cursize);
    sv_placeholderObserver("SV_PacketEvent", text.c_str());
}
