// The client game's call gate: cgvm, the module's "vmMain", called through
// VM_Call, and VM_DllSyscall, which the module's "dllEntry" receives and
// calls with a system-call number and ten pointer-sized arguments.
#include "client/cl_local.h"

vmMain_t cgvm;

intptr_t CL_CgameSystemCalls(intptr_t *args);

intptr_t VM_Call(vmMain_t vm, intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                 intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9) {
    if (!vm)
        return -1;
    return vm(command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
}

intptr_t VM_DllSyscall(intptr_t command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                       intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9) {
    intptr_t args[11] = {command, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return CL_CgameSystemCalls(args);
}
