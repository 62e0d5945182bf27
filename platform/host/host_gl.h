// Stand-in for the target's window and GL-context services (Intuition's
// screens and windows, the graphics-card mode search and the agl context
// calls) on this host, over SDL2 (host_gl.cpp).
#pragma once

#include <cstdint>

struct Screen;  // a full screen of the program's own
struct Window;  // the one window, on that screen or on the desktop

// Tag lists end with TAG_DONE, as the target's do.
struct TagItem {
    uint32_t ti_Tag;
    uintptr_t ti_Data;
};
constexpr uint32_t TAG_DONE = 0;

// Context tags: the window, the colour depth and the buffer switches that
// the platform's GL library reads (only the window and depth mean anything here).
constexpr uint32_t OGLES2_CCT_WINDOW = 0x80000001;
constexpr uint32_t OGLES2_CCT_DEPTH = 0x80000003;

// Null when the screen cannot be opened (the window then opens on the desktop).
Screen *Host_OpenScreen(int width, int height, int depth);
void Host_CloseScreen(Screen *screen);
// On `screen` when given (full screen, no border), else a movable window at (x, y).
// Null when the host has no display to open it on.
Window *Host_OpenWindow(Screen *screen, int x, int y, int width, int height);
void Host_CloseWindow(Window *window);
// Colour bits of the window's pixels.
int Host_WindowDepth(const Window *window);
// The SDL window behind a window, for the input handler.
struct SDL_Window *Host_SDLWindow(const Window *window);

void *aglCreateContext2(uint32_t *errcode, const TagItem *tags);
void aglMakeCurrent(void *context);
void aglSwapBuffers();
void aglDestroyContext(void *context);
void *aglGetProcAddress(const char *name);
