// The renderer's one door to OpenGL: every GL call, core or extension, goes
// through the table `ygl`, filled once from the context (tr_gl.cpp). Tests
// fill it with functions of their own to count or record calls without a
// window; pixel tests fill it from a real (software) context.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#ifndef APIENTRY
#define APIENTRY
#endif

// Core GL 1.1 entry points: X(result, name without "gl", parameters).
// Add a line here when the renderer needs another one.
#define YGL_CORE_FUNCS(X)                                                                                            \
    X(void, AlphaFunc, (GLenum func, GLclampf ref))                                                                  \
    X(void, ArrayElement, (GLint i))                                                                                 \
    X(void, Begin, (GLenum mode))                                                                                    \
    X(void, BindTexture, (GLenum target, GLuint texture))                                                            \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                                             \
    X(void, CallList, (GLuint list))                                                                                 \
    X(void, Clear, (GLbitfield mask))                                                                                \
    X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                                            \
    X(void, ClearDepth, (GLclampd depth))                                                                            \
    X(void, ClearStencil, (GLint s))                                                                                 \
    X(void, ClipPlane, (GLenum plane, const GLdouble *equation))                                                     \
    X(void, Color3f, (GLfloat r, GLfloat g, GLfloat b))                                                              \
    X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                                   \
    X(void, Color4ubv, (const GLubyte *v))                                                                           \
    X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                                         \
    X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr))                              \
    X(void, CopyTexImage2D,                                                                                          \
      (GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height,           \
       GLint border))                                                                                                \
    X(void, CopyTexSubImage2D,                                                                                       \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height))   \
    X(void, CullFace, (GLenum mode))                                                                                 \
    X(void, DeleteTextures, (GLsizei n, const GLuint *textures))                                                     \
    X(void, DepthFunc, (GLenum func))                                                                                \
    X(void, DepthMask, (GLboolean flag))                                                                             \
    X(void, DepthRange, (GLclampd nearVal, GLclampd farVal))                                                         \
    X(void, Disable, (GLenum cap))                                                                                   \
    X(void, DisableClientState, (GLenum cap))                                                                        \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                                   \
    X(void, DrawBuffer, (GLenum mode))                                                                               \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid *indices))                          \
    X(void, Enable, (GLenum cap))                                                                                    \
    X(void, EnableClientState, (GLenum cap))                                                                         \
    X(void, End, ())                                                                                                 \
    X(void, Finish, ())                                                                                              \
    X(void, Flush, ())                                                                                               \
    X(void, Fogf, (GLenum pname, GLfloat param))                                                                     \
    X(void, Fogfv, (GLenum pname, const GLfloat *params))                                                            \
    X(void, Fogi, (GLenum pname, GLint param))                                                                       \
    X(void, Frustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar))  \
    X(void, GenTextures, (GLsizei n, GLuint * textures))                                                             \
    X(GLenum, GetError, ())                                                                                          \
    X(void, GetFloatv, (GLenum pname, GLfloat * params))                                                             \
    X(void, GetIntegerv, (GLenum pname, GLint * params))                                                             \
    X(const GLubyte *, GetString, (GLenum name))                                                                     \
    X(void, GetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint * params))                      \
    X(void, Hint, (GLenum target, GLenum mode))                                                                      \
    X(void, LineWidth, (GLfloat width))                                                                              \
    X(void, LoadIdentity, ())                                                                                        \
    X(void, LoadMatrixf, (const GLfloat *m))                                                                         \
    X(void, MatrixMode, (GLenum mode))                                                                               \
    X(void, MultMatrixf, (const GLfloat *m))                                                                         \
    X(void, Ortho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar))    \
    X(void, PixelStorei, (GLenum pname, GLint param))                                                                \
    X(void, PolygonMode, (GLenum face, GLenum mode))                                                                 \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                                          \
    X(void, PopMatrix, ())                                                                                           \
    X(void, PushMatrix, ())                                                                                          \
    X(void, ReadBuffer, (GLenum mode))                                                                               \
    X(void, ReadPixels,                                                                                              \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid * pixels))                \
    X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                              \
    X(void, Rotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z))                                               \
    X(void, ShadeModel, (GLenum mode))                                                                               \
    X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask))                                                      \
    X(void, StencilMask, (GLuint mask))                                                                              \
    X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                                    \
    X(void, TexCoord2f, (GLfloat s, GLfloat t))                                                                      \
    X(void, TexCoord2fv, (const GLfloat *v))                                                                         \
    X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr))                           \
    X(void, TexEnvf, (GLenum target, GLenum pname, GLfloat param))                                                   \
    X(void, TexEnvi, (GLenum target, GLenum pname, GLint param))                                                     \
    X(void, TexImage2D,                                                                                              \
      (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, \
       GLenum type, const GLvoid *pixels))                                                                           \
    X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param))                                             \
    X(void, TexParameterfv, (GLenum target, GLenum pname, const GLfloat *params))                                    \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param))                                               \
    X(void, TexSubImage2D,                                                                                           \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,       \
       GLenum type, const GLvoid *pixels))                                                                           \
    X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z))                                                           \
    X(void, Vertex2f, (GLfloat x, GLfloat y))                                                                        \
    X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z))                                                             \
    X(void, Vertex3fv, (const GLfloat *v))                                                                           \
    X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr))                             \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))

// Extension entry points: null unless the context reports the extension and
// the GL start-up fetched them (multitexture, compiled vertex arrays, vertex
// and fragment programs).
#define YGL_EXT_FUNCS(X)                                                                                         \
    X(void, ActiveTextureARB, (GLenum texture))                                                                  \
    X(void, ClientActiveTextureARB, (GLenum texture))                                                            \
    X(void, MultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t))                                           \
    X(void, LockArraysEXT, (GLint first, GLsizei count))                                                         \
    X(void, UnlockArraysEXT, ())                                                                                 \
    X(void, GenProgramsARB, (GLsizei n, GLuint * programs))                                                      \
    X(void, BindProgramARB, (GLenum target, GLuint program))                                                     \
    X(void, ProgramStringARB, (GLenum target, GLenum format, GLsizei len, const GLvoid *text))                   \
    X(void, ProgramEnvParameter4fARB, (GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w)) \
    X(void, DeleteProgramsARB, (GLsizei n, const GLuint *programs))

// Both lists expand into this one struct, a function pointer for each entry, so a caller writes
// ygl.BindTexture(...) whether the function is core or extension. The difference lies in the
// filling: YGL_LoadCore covers the core list and fails on a gap, while an extension slot stays
// null until something assigns it. Code must therefore test an extension slot before calling
// through it, as tr_image.cpp does with ygl.ActiveTextureARB. The struct has to stay a plain set
// of pointers, because YGL_Clear wipes it with memset.
struct yglTable_t {
// Turns one list line into one member: X(void, BindTexture, (GLenum target, GLuint texture))
// becomes void(APIENTRY *BindTexture)(GLenum target, GLuint texture). The parameter list carries
// its own parentheses, which keeps its commas from splitting the macro arguments. APIENTRY sits
// beside the star because the calling convention belongs to the function pointed to; where the
// platform defines one, a function put into the slot must be declared with it too.
#define YGL_MEMBER(result, name, params) result(APIENTRY *name) params;
    // The core list that declares these members also drives the loader in tr_gl.cpp, so a line
    // added there gets its slot and its lookup together. A line added to the extension list gets
    // only the slot, and the fetch has to be written separately. A name may stand in just one of
    // the two lists, since both expand into the same struct and a repeat would declare a member
    // twice. Callers reach members by name, so the order of the lines matters only to the layout
    // and to which missing function is reported first.
    YGL_CORE_FUNCS(YGL_MEMBER)
    YGL_EXT_FUNCS(YGL_MEMBER)
#undef YGL_MEMBER
};

// One table for the whole program, defined in tr_gl.cpp. It has to be filled before the first call
// through it, and again after YGL_Clear, because a call through a null slot is undefined
// behaviour. It holds addresses only and keeps no record of GL state.
extern yglTable_t ygl;

// Looks up one entry point by its full GL name ("glBindTexture").
using yglGetProc_t = void *(*)(const char *name);

// Fills every core entry from the context; answers false (and names the first
// missing function in *missing) when one is absent. Extension entries are
// left alone: the GL start-up fetches those it decides to use.
bool YGL_LoadCore(yglGetProc_t getProc, const char **missing);
// Fetches one extension entry into its slot; null when the context lacks it.
void *YGL_GetProc(yglGetProc_t getProc, const char *name);
// Every slot null again (shutdown).
void YGL_Clear();
