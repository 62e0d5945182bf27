// The recording GL: one stub per table entry, made from the entry's own type.
#include "tests/support/fake_gl.h"

#include "renderer/tr_local.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

// Replaces the GL function table with stubs that log each call's name and arguments in fakeGL. The
// stubs are generated from the same function lists that define the table, and four queries get
// hand-written versions that answer from values the test stores in fakeGL. FakeGL_Install resets
// this state, so a test sets its answers after calling it. Turning recording off stops the log
// only; the queries still answer.
FakeGL fakeGL;
bool fakeGLRecording = true;
std::vector<std::string> fakeGLMissingProcs;

int FakeGL::Count(const std::string &name) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

std::vector<std::string> FakeGL::ArgsOf(const std::string &name) const {
    std::vector<std::string> found;
    // calls and args run in parallel: entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i] == name)
            found.push_back(args[i]);
    return found;
}

namespace {

template <typename T>
std::string ArgText(T value) {
    // Pointers all become "p" because addresses differ from run to run and could not be compared.
    if constexpr (std::is_pointer_v<T>)
        return "p";
    else if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        snprintf(text, sizeof(text), "%g", static_cast<double>(value));
        return text;
    } else
        return std::to_string(value);
}

template <typename... A>
void Record(const char *name, A... values) {
    if (!fakeGLRecording)
        return;
    fakeGL.calls.emplace_back(name);
    // The comma goes in only once text holds something, so 3553 and 2048 give "3553,2048" and a
    // call without arguments gives an empty entry, which keeps both lists the same length.
    std::string text;
    ((text += (text.empty() ? "" : ",") + ArgText(values)), ...);
    fakeGL.args.push_back(text);
}

// Wraps a string literal so that it can be a template argument. Each GL name thereby gets its own
// Stub::Call, as a plain function pointer has no room to carry the name.
template <size_t N>
struct GLName {
    char text[N];
    constexpr GLName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <GLName Name, typename F>
struct Stub;
template <GLName Name, typename R, typename... A>
struct Stub<Name, R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A... values) {
        Record(Name.text, values...);
        // A zero value of the entry's result type; for void entries this is simply an empty
        // return.
        return R();
    }
};

const GLubyte *APIENTRY FakeGetString(GLenum name) {
    Record("glGetString", name);
    auto found = fakeGL.strings.find(name);
    // The pointer belongs to the map entry, so it holds only until the test changes that entry or
    // reinstalls.
    return reinterpret_cast<const GLubyte *>(found == fakeGL.strings.end() ? "" : found->second.c_str());
}

void APIENTRY FakeGetIntegerv(GLenum name, GLint *value) {
    Record("glGetIntegerv", name);
    auto found = fakeGL.integers.find(name);
    *value = found == fakeGL.integers.end() ? 0 : found->second;
}

void APIENTRY FakeGetFloatv(GLenum name, GLfloat *value) {
    Record("glGetFloatv", name);
    auto found = fakeGL.floats.find(name);
    *value = found == fakeGL.floats.end() ? 0.0f : found->second;
}

GLenum APIENTRY FakeGetError() {
    Record("glGetError");
    if (fakeGL.errors.empty())
        return GL_NO_ERROR;
    const GLenum error = fakeGL.errors.front();
    // Each error is handed out once, so a loop that reads until GL_NO_ERROR comes to an end.
    fakeGL.errors.erase(fakeGL.errors.begin());
    return error;
}

yglTable_t RecordingTable() {
    yglTable_t table;
#define FAKE_SLOT(result, name, params) table.name = Stub<"gl" #name, decltype(table.name)>::Call;
    YGL_CORE_FUNCS(FAKE_SLOT)
    YGL_EXT_FUNCS(FAKE_SLOT)
#undef FAKE_SLOT
    table.GetString = FakeGetString;
    table.GetIntegerv = FakeGetIntegerv;
    table.GetFloatv = FakeGetFloatv;
    table.GetError = FakeGetError;
    return table;
}

}  // namespace

void FakeGL_Install(bool withExtensions) {
    fakeGL = FakeGL();
    // Programs load as on a GL that accepts them: no error position.
    fakeGL.integers[GL_PROGRAM_ERROR_POSITION_ARB] = -1;
    fakeGLRecording = true;
    fakeGLMissingProcs.clear();
    ygl = RecordingTable();
    if (!withExtensions) {
#define FAKE_CLEAR(result, name, params) ygl.name = nullptr;
        YGL_EXT_FUNCS(FAKE_CLEAR)
#undef FAKE_CLEAR
    }
}

void FakeGL_OpenWindow(int width, int height) {
    FakeGL_Install();
    // After FakeGL_Install, which switches recording on.
    fakeGLRecording = false;
    glConfig = glconfig_t{};
    glConfig.vidWidth = width;
    glConfig.vidHeight = height;
    glConfig.colorBits = 24;
    glConfig.depthBits = 24;
    glConfig.stencilBits = 8;
    glConfig.maxTextureSize = 2048;
    glConfig.maxActiveTextures = 2;
}

void *FakeGL_GetProc(const char *name) {
    if (std::find(fakeGLMissingProcs.begin(), fakeGLMissingProcs.end(), name) != fakeGLMissingProcs.end())
        return nullptr;
    // A table of its own, so extension entries can still be fetched when their slots in ygl were
    // cleared.
    static const yglTable_t table = RecordingTable();
#define FAKE_PROC(result, fn, params) \
    if (!strcmp(name, "gl" #fn))      \
        return reinterpret_cast<void *>(table.fn);
    YGL_CORE_FUNCS(FAKE_PROC)
    YGL_EXT_FUNCS(FAKE_PROC)
#undef FAKE_PROC
    return nullptr;
}
