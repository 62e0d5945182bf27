// Placeholder until the server lands: start-up and the frame do nothing but
// report their calls to the observer (the frame with its milliseconds and
// fraction).
#include "common/y_shared.h"
#include "server/server.h"

void SV_Init() {
    if (sv_placeholderObserver)
        sv_placeholderObserver("SV_Init", "");
}

void SV_Frame(int msec, float fraction) {
    if (sv_placeholderObserver)
        sv_placeholderObserver("SV_Frame", va("%i %g", msec, fraction));
}
