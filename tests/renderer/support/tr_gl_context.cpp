// The Device tests' GL context.
#include "tests/renderer/support/tr_gl_context.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "renderer/tr_gl.h"

namespace {

// Opens one hidden SDL window and context on the first call, keeps them in statics, and on each
// successful call makes them current and loads the GL functions through this lookup.
void *GetProc(const char *name) { return SDL_GL_GetProcAddress(name); }

}  // namespace

bool TrOpenGlContext(const char **why) {
    static SDL_Window *window;
    static SDL_GLContext context;
    if (!window) {
        // The final 0 keeps a driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *why = SDL_GetError();
            return false;
        }
        window = SDL_CreateWindow("zarvik test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context) {
            *why = SDL_GetError();
            return false;
        }
    }
    SDL_GL_MakeCurrent(window, context);
    const char *missing = nullptr;
    // Loaded again on later calls too, so ygl is refilled even if a test replaced or cleared it.
    if (!YGL_LoadCore(GetProc, &missing)) {
        *why = missing;
        return false;
    }
    return true;
}
