// The recording GL table.
#include "tests/renderer/support/tr_recording_gl.h"

#include <cstring>

#include "renderer/tr_gl.h"

// Takes the place of a driver: TrInstallRecordingGl points entries of `ygl` at functions that
// append their arguments to this record. Uploads and parameter calls name a target but no texture,
// so BindTexture remembers what is bound to each target and the other recorders look it up.
// Installing again empties the record and the bindings together.
TrRecordingGl trGl;

namespace {

unsigned bound2D, boundRectangle;

// Targets other than GL_TEXTURE_2D share one slot, so a bind to one replaces that of another.
unsigned &Bound(GLenum target) { return target == GL_TEXTURE_2D ? bound2D : boundRectangle; }

void APIENTRY BindTexture(GLenum target, GLuint texture) {
    trGl.calls++;
    Bound(target) = texture;
}

void APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint,
                         GLenum format, GLenum type, const GLvoid *pixels) {
    trGl.calls++;
    TrTexImage upload{Bound(target), target, level, internalFormat, width, height, {}};
    // The byte count holds only for four one-byte channels, 2 x 2 giving 16 bytes. An upload in
    // another format is still recorded, but with empty pixels, just like one without data.
    if (pixels && format == GL_RGBA && type == GL_UNSIGNED_BYTE)
        upload.pixels.assign(static_cast<const char *>(pixels), size_t(width) * height * 4);
    trGl.uploads.push_back(upload);
}

void APIENTRY TexParameterf(GLenum target, GLenum pname, GLfloat value) {
    trGl.calls++;
    trGl.parameters.push_back({Bound(target), pname, value});
}

void APIENTRY TexParameteri(GLenum target, GLenum pname, GLint value) {
    trGl.calls++;
    trGl.parameters.push_back({Bound(target), pname, float(value)});
}

void APIENTRY TexParameterfv(GLenum target, GLenum pname, const GLfloat *values) {
    trGl.calls++;
    // Just the first component is kept, so a four-part value such as a border colour is recorded
    // by its red alone.
    trGl.parameters.push_back({Bound(target), pname, values[0]});
}

void APIENTRY DeleteTextures(GLsizei n, const GLuint *textures) {
    trGl.calls++;
    trGl.deleted.insert(trGl.deleted.end(), textures, textures + n);
}

void APIENTRY EnableOrDisable(GLenum) { trGl.calls++; }
// Not added to `calls`; the constant answer also ends a loop that reads errors until none is left.
GLenum APIENTRY GetError() { return GL_NO_ERROR; }

}  // namespace

void TrInstallRecordingGl() {
    trGl = TrRecordingGl();
    bound2D = boundRectangle = 0;
    YGL_Clear();
    ygl.BindTexture = BindTexture;
    ygl.TexImage2D = TexImage2D;
    ygl.TexParameterf = TexParameterf;
    ygl.TexParameteri = TexParameteri;
    ygl.TexParameterfv = TexParameterfv;
    ygl.DeleteTextures = DeleteTextures;
    ygl.Enable = EnableOrDisable;
    ygl.Disable = EnableOrDisable;
    ygl.GetError = GetError;
}

std::vector<TrTexImage> TrUploadsOf(unsigned texture) {
    std::vector<TrTexImage> found;
    for (const TrTexImage &upload : trGl.uploads)
        if (upload.texture == texture && upload.target == GL_TEXTURE_2D)
            found.push_back(upload);
    return found;
}
