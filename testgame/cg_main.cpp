// The test game module's client-game half: the engine binds it through
// "dllEntry" and calls it through "vmMain". It keeps the engine's system
// calls and answers every call with 0 (no view of its own, no drawing).
#include "server/g_public.h"

vmSyscall_t cg_syscall;

// A variant without a client game exports neither name.
#ifdef TESTGAME_NO_CGAME
#define TESTGAME_DLLENTRY NotDllEntry
#define TESTGAME_VMMAIN NotVmMain
#else
#define TESTGAME_DLLENTRY dllEntry
#define TESTGAME_VMMAIN vmMain
#endif

extern "C" __attribute__((visibility("default"))) void TESTGAME_DLLENTRY(vmSyscall_t syscall) { cg_syscall = syscall; }

extern "C" __attribute__((visibility("default"))) intptr_t TESTGAME_VMMAIN(intptr_t command, intptr_t, intptr_t,
                                                                           intptr_t, intptr_t, intptr_t, intptr_t,
                                                                           intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}
