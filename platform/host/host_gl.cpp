// Stand-in for Intuition's screens and windows and the agl GL-context calls,
// over SDL2. Implemented: one window (desktop or full screen) with a GL
// compatibility context of 24 depth bits, 8 stencil bits and two buffers;
// buffer swaps; GL entry points by name. Left out: Picasso96's mode search
// (SDL picks the mode), public-screen sharing, window gadgets and their
// messages (the input handler reads SDL's window events itself), and every
// context tag but the window.
#include "platform/host/host_gl.h"

#include <SDL.h>

struct Screen {
    int width, height, depth;
};

struct Window {
    SDL_Window *sdl;
};

// Every SDL handle the stand-in holds.
static struct {
    bool videoStarted;
    Screen screen;
    bool screenOpen;
    Window window;
    SDL_GLContext context;
} host;

static bool StartVideo() {
    if (host.videoStarted)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    host.videoStarted = true;
    return true;
}

static void StopVideoWhenIdle() {
    if (host.videoStarted && !host.window.sdl && !host.screenOpen) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        host.videoStarted = false;
    }
}

Screen *Host_OpenScreen(int width, int height, int depth) {
    if (host.screenOpen || !StartVideo())
        return nullptr;
    host.screen = {width, height, depth};
    host.screenOpen = true;
    return &host.screen;
}

void Host_CloseScreen(Screen *screen) {
    if (screen == &host.screen)
        host.screenOpen = false;
    StopVideoWhenIdle();
}

Window *Host_OpenWindow(Screen *screen, int x, int y, int width, int height) {
    if (host.window.sdl || !StartVideo())
        return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (screen) {
        flags |= SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS;
        x = y = SDL_WINDOWPOS_UNDEFINED;
    }
    host.window.sdl = SDL_CreateWindow("Zarvik", x, y, width, height, flags);
    if (!host.window.sdl) {
        StopVideoWhenIdle();
        return nullptr;
    }
    return &host.window;
}

void Host_CloseWindow(Window *window) {
    if (window != &host.window || !host.window.sdl)
        return;
    SDL_DestroyWindow(host.window.sdl);
    host.window.sdl = nullptr;
    StopVideoWhenIdle();
}

int Host_WindowDepth(const Window *window) {
    if (!window || !window->sdl)
        return 0;
    int r = 0, g = 0, b = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    return r + g + b;
}

SDL_Window *Host_SDLWindow(const Window *window) { return window ? window->sdl : nullptr; }

void *aglCreateContext2(uint32_t *errcode, const TagItem *tags) {
    Window *window = nullptr;
    for (const TagItem *tag = tags; tag && tag->ti_Tag != TAG_DONE; tag++) {
        if (tag->ti_Tag == OGLES2_CCT_WINDOW)
            window = reinterpret_cast<Window *>(tag->ti_Data);
    }
    if (!window || !window->sdl || host.context) {
        if (errcode)
            *errcode = 1;
        return nullptr;
    }
    host.context = SDL_GL_CreateContext(window->sdl);
    if (!host.context) {
        if (errcode)
            *errcode = 2;
        return nullptr;
    }
    return host.context;
}

void aglMakeCurrent(void *context) {
    if (context && context == host.context && host.window.sdl)
        SDL_GL_MakeCurrent(host.window.sdl, host.context);
}

void aglSwapBuffers() {
    if (host.window.sdl && host.context)
        SDL_GL_SwapWindow(host.window.sdl);
}

void aglDestroyContext(void *context) {
    if (!context || context != host.context)
        return;
    SDL_GL_MakeCurrent(host.window.sdl, nullptr);
    SDL_GL_DeleteContext(host.context);
    host.context = nullptr;
}

void *aglGetProcAddress(const char *name) { return host.context ? SDL_GL_GetProcAddress(name) : nullptr; }
