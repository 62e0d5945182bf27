// A GL without a context for tests: every entry of the table `ygl` records
// its call by name; the queries answer what the test has set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "renderer/tr_gl.h"

struct FakeGL {
    std::vector<std::string> calls;  // "glBindTexture", ... in call order
    std::vector<std::string> args;   // each call's arguments: "3553,2048" (pointers as "p")
    std::map<GLenum, std::string> strings;
    std::map<GLenum, GLint> integers;
    std::map<GLenum, GLfloat> floats;
    std::vector<GLenum> errors;  // handed out by glGetError, first first; then GL_NO_ERROR

    int Count(const std::string &name) const;
    // Arguments of every call of `name`, in order.
    std::vector<std::string> ArgsOf(const std::string &name) const;
    void Clear() {
        calls.clear();
        args.clear();
    }
};
extern FakeGL fakeGL;

// Fills every core slot of `ygl` with the recording stubs, and the extension
// slots too unless withExtensions is false (they are then null, as before the
// GL start-up fetches them); resets fakeGL.
void FakeGL_Install(bool withExtensions = true);
// Installs the recording GL (with extensions) and sets the renderer's
// configuration as if a width x height window were open, so that the next
// registration (the client's first frame) makes no window and needs no
// display. The recording of the calls stays off: a running engine makes
// too many of them.
void FakeGL_OpenWindow(int width = 640, int height = 480);
extern bool fakeGLRecording;
// Answers every name the table knows with its recording stub (a stand-in for
// aglGetProcAddress), null for any other name and for those in `missing`.
void *FakeGL_GetProc(const char *name);
extern std::vector<std::string> fakeGLMissingProcs;
