/* Preloaded by bench/frame_speed into the engine and into the GL replay: at
 * each buffer swap (SDL's for the engine, waffle's for the replay) it writes
 * the calling thread's CPU nanoseconds since the previous swap, one number a
 * line, to the file named by FRAME_SPEED_OUT. A frame runs from the return of
 * one swap to the return of the next, its own swap included, in both
 * programs alike; the writing itself is left out. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int outFd = -1;
static long long lastSwap = -1;

static long long ThreadNanoseconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void RecordSwap(void) {
    const long long now = ThreadNanoseconds();
    if (outFd < 0) {
        const char *name = getenv("FRAME_SPEED_OUT");
        if (!name)
            return;
        outFd = open(name, O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (lastSwap >= 0 && outFd >= 0) {
        char line[32];
        const int n = snprintf(line, sizeof(line), "%lld\n", now - lastSwap);
        if (write(outFd, line, (size_t)n) != n)
            outFd = -1;
    }
    lastSwap = ThreadNanoseconds();
}

void SDL_GL_SwapWindow(void *window) {
    static void (*next)(void *);
    if (!next)
        next = (void (*)(void *))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    next(window);
    RecordSwap();
}

bool waffle_window_swap_buffers(void *window) {
    static bool (*next)(void *);
    if (!next)
        next = (bool (*)(void *))dlsym(RTLD_NEXT, "waffle_window_swap_buffers");
    const bool ok = next(window);
    RecordSwap();
    return ok;
}
