// Placeholder until the client's connection and client-game code land: the
// map load and the client game's end are reported to the observer, no
// cinematic plays, and the call gate answers every call with 0 unless a test
// answers it.
#include "client/cl_placeholder.h"

vmMain_t cgvm;
intptr_t (*cl_placeholderVmCall)(intptr_t command, intptr_t a0);

void CL_MapLoading() {
    if (cl_placeholderObserver)
        cl_placeholderObserver("CL_MapLoading", "");
}

void CL_ShutdownCGame() {
    if (cl_placeholderObserver)
        cl_placeholderObserver("CL_ShutdownCGame", "");
}

void SCR_StopCinematic(int) {}

intptr_t VM_DllSyscall(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t) {
    return 0;
}

intptr_t VM_Call(vmMain_t, intptr_t command, intptr_t a0, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                 intptr_t, intptr_t, intptr_t, intptr_t) {
    return cl_placeholderVmCall ? cl_placeholderVmCall(command, a0) : 0;
}
