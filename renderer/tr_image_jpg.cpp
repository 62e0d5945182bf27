// The JPEG reader: files and caller-held buffers decoded by libjpeg into RGBA
// blocks of tag TEMP_WORKSPACE, and the error hooks that libjpeg calls (shared
// with the JPEG writer).
#include "renderer/tr_image_jpg.h"

#include <cstdint>

#include <jerror.h>

#include "common/common.h"
#include "common/zone.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

void R_JPGErrorExit(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    Com_Printf("%s", message);
    longjmp(reinterpret_cast<jpegErrorManager_t *>(cinfo->err)->jump, 1);
}

void R_JPGOutputMessage(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    Com_Printf("%s\n", message);
}

static void JPG_EmitMessage(j_common_ptr cinfo, int level) {
    auto *errors = reinterpret_cast<jpegErrorManager_t *>(cinfo->err);
    if (level < 0 && errors->pub.msg_code == JWRN_JPEG_EOF)
        errors->endedEarly = true;
    if (level < 0 && errors->pub.msg_code == JWRN_HIT_MARKER)
        errors->blocksMissing = true;
    errors->libraryEmit(cinfo, level);
}

// libjpeg-turbo writes RGBA with alpha 255 itself; a plain libjpeg gives RGB,
// widened afterwards.
#ifdef JCS_EXTENSIONS
constexpr J_COLOR_SPACE JPG_OUTPUT_SPACE = JCS_EXT_RGBA;
constexpr int JPG_OUTPUT_COMPONENTS = 4;
#else
constexpr J_COLOR_SPACE JPG_OUTPUT_SPACE = JCS_RGB;
constexpr int JPG_OUTPUT_COMPONENTS = 3;
#endif

// The one function that arms the error return: nothing here has a destructor,
// and what changes after setjmp is volatile, so the jump back is safe. `name`
// is null for a caller's buffer.
static void DecodeJPG(const byte *data, unsigned long length, const char *name, byte **pic, int *width, int *height) {
    jpeg_decompress_struct cinfo = {};  // zero, so the error path may destroy it whatever failed
    jpegErrorManager_t errors;
    byte *volatile pixels = nullptr;

    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = R_JPGErrorExit;
    errors.pub.output_message = R_JPGOutputMessage;
    errors.libraryEmit = errors.pub.emit_message;
    errors.pub.emit_message = JPG_EmitMessage;
    errors.endedEarly = false;
    errors.blocksMissing = false;
    if (setjmp(errors.jump)) {
        // The library reported the fault; nothing is handed out.
        jpeg_destroy_decompress(&cinfo);
        if (pixels)
            Z_Free(pixels);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, length);
    jpeg_read_header(&cinfo, TRUE);
    // A progressive file makes the library hold the whole picture's
    // coefficients from the start: a few hundred bytes could claim 65535 x
    // 65535 pixels, so the size is refused before anything is decoded.
    if (int64_t(cinfo.image_width) * cinfo.image_height > MAX_IMAGE_PIXELS) {
        if (name)
            ri.Printf(PRINT_ALL, "LoadJPG: %s is too large: %dx%d\n", name, int(cinfo.image_width),
                      int(cinfo.image_height));
        else
            ri.Printf(PRINT_ALL, "LoadJPG: picture too large: %dx%d\n", int(cinfo.image_width),
                      int(cinfo.image_height));
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    cinfo.out_color_space = JPG_OUTPUT_SPACE;
    jpeg_start_decompress(&cinfo);

    int64_t w = cinfo.output_width;
    int64_t h = cinfo.output_height;
    int64_t bytes = w * h * 4;
    // Beyond the format's own limits, no picture larger than any loader hands
    // out: the zone would end the engine on the allocation.
    if (w == 0 || h == 0 || bytes > UINT32_MAX || w * h > 0x1FFFFFFF || w * h > MAX_IMAGE_PIXELS ||
        cinfo.output_components != JPG_OUTPUT_COMPONENTS) {
        if (name)
            ri.Printf(PRINT_ALL, "LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d\n", name, int(w),
                      int(h), int(uint32_t(bytes)), cinfo.output_components);
        else
            ri.Printf(PRINT_ALL, "LoadJPG: invalid image format: %dx%d*4=%d, components: %d\n", int(w), int(h),
                      int(uint32_t(bytes)), cinfo.output_components);
        jpeg_destroy_decompress(&cinfo);
        return;
    }

    pixels = static_cast<byte *>(Z_Malloc(int(bytes), TAG_TEMP_WORKSPACE));
    size_t rowBytes = size_t(w) * JPG_OUTPUT_COMPONENTS;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + cinfo.output_scanline * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
#ifndef JCS_EXTENSIONS
    // Packed RGB rows widened in place from the last pixel back, so the block
    // is written once and needs no second buffer.
    for (int64_t i = w * h - 1; i >= 0; i--) {
        byte *in = pixels + i * 3;
        byte *out = pixels + i * 4;
        byte r = in[0], g = in[1], b = in[2];
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 255;
    }
#endif
    jpeg_finish_decompress(&cinfo);
    // A file that lacks only its end marker has every block: the library reads
    // ahead past the last one and warns of the end, but never runs short. The
    // arithmetic decoder does not say when it runs short, so any early end
    // refuses its pictures.
    const bool truncated = errors.endedEarly && (errors.blocksMissing || cinfo.arith_code);
    jpeg_destroy_decompress(&cinfo);
    if (truncated) {
        Z_Free(pixels);
        ri.Printf(PRINT_WARNING, "WARNING: LoadJPG: %s is truncated\n", name ? name : "picture");
        return;
    }

    *pic = pixels;
    *width = int(w);
    *height = int(h);
}

void LoadJPG(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    void *buffer = nullptr;
    int length = ri.FS_ReadFile(name, &buffer);
    if (!buffer || length < 0)
        return;
    DecodeJPG(static_cast<const byte *>(buffer), length, name, pic, width, height);
    ri.FS_FreeFile(buffer);
}

void LoadJPGFromBuffer(const byte *data, int length, byte **pic, int *width, int *height) {
    *pic = nullptr;
    if (!data || length < 0)
        return;
    DecodeJPG(data, length, nullptr, pic, width, height);
}
