// The PNG reader: 8-bit RGB and RGBA pictures with power-of-two sides, decoded
// by libpng from the file image into RGBA blocks of tag TEMP_PNG. Every
// refusal and library error is a warning that names the file.
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <png.h>

#include "common/common.h"
#include "common/zone.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

namespace {

constexpr int PNG_SIGNATURE_BYTES = 8;

// The state of one decode over a file image held by the caller.
struct PNGFileReader {
    const char *name;
    const byte *buffer;
    size_t length;
    size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;

    PNGFileReader(const char *name, const byte *buffer, size_t length) : name(name), buffer(buffer), length(length) {}
    // Also reached after a library error has jumped back into Read.
    ~PNGFileReader() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PNGFileReader(const PNGFileReader &) = delete;
    PNGFileReader &operator=(const PNGFileReader &) = delete;

    bool Read(byte **pic, int *width, int *height);
    void Refuse(const char *message) const {
        ri.Printf(PRINT_WARNING, "WARNING: LoadPNG: %s ( File: \"%s\" )\n", message, name);
    }
};

// libpng's error function must not return: it jumps back to the point Read armed.
[[noreturn]] void png_print_error(png_structp png, png_const_charp message) {
    static_cast<const PNGFileReader *>(png_get_error_ptr(png))->Refuse(message);
    png_longjmp(png, 1);
}

void png_print_warning(png_structp png, png_const_charp message) {
    static_cast<const PNGFileReader *>(png_get_error_ptr(png))->Refuse(message);
}

void user_read_data(png_structp png, png_bytep destination, png_size_t length) {
    auto *reader = static_cast<PNGFileReader *>(png_get_io_ptr(png));
    if (length > reader->length - reader->offset)
        png_error(png, "the file ends inside the picture");
    memcpy(destination, reader->buffer + reader->offset, length);
    reader->offset += length;
}

bool IsPowerOfTwo(png_uint_32 v) { return v && !(v & (v - 1)); }

// The only function that arms the error return; its locals that change after
// setjmp are volatile, and it owns no object with a destructor.
bool PNGFileReader::Read(byte **pic, int *width, int *height) {
    *pic = nullptr;
    *width = *height = 0;
    if (length < PNG_SIGNATURE_BYTES || png_sig_cmp(buffer, 0, PNG_SIGNATURE_BYTES)) {
        Refuse("PNG signature not found in given image.");
        return false;
    }
    png = png_create_read_struct("1.6.16", this, png_print_error, png_print_warning);
    if (!png) {
        Refuse("Could not allocate enough memory to load the image.");
        return false;
    }
    info = png_create_info_struct(png);
    if (!info) {
        Refuse("Could not allocate enough memory to load the image.");
        return false;
    }

    byte *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        if (rows)
            Z_Free(rows);
        if (pixels)
            Z_Free(pixels);
        return false;
    }

    offset = PNG_SIGNATURE_BYTES;
    png_set_read_fn(png, this, user_read_data);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_sig_bytes(png, PNG_SIGNATURE_BYTES);
    png_read_info(png, info);

    png_uint_32 w, h;
    int bitDepth, colorType;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) {
        Refuse("Width or height is not a power-of-two.");
        return false;
    }
    if (uint64_t(w) * h > MAX_IMAGE_PIXELS) {
        Refuse(va("The image is larger than %d pixels.", MAX_IMAGE_PIXELS));
        return false;
    }
    if (bitDepth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGBA)) {
        Refuse("Image is not 24-bit or 32-bit.");
        return false;
    }
    if (colorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 255, PNG_FILLER_AFTER);
    // Interlaced files come out whole from png_read_image once this is asked.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    pixels = static_cast<byte *>(Z_Malloc(int(w * h * 4), TAG_TEMP_PNG));
    rows = static_cast<png_bytep *>(Z_Malloc(int(h * sizeof(png_bytep)), TAG_TEMP_PNG));
    for (png_uint_32 i = 0; i < h; i++)
        rows[i] = pixels + size_t(i) * w * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    Z_Free(rows);

    *pic = pixels;
    *width = int(w);
    *height = int(h);
    return true;
}

}  // namespace

void LoadPNG(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    void *buffer = nullptr;
    int length = ri.FS_ReadFile(name, &buffer);
    if (!buffer || length < 0)
        return;
    {
        PNGFileReader reader(name, static_cast<const byte *>(buffer), size_t(length));
        reader.Read(pic, width, height);
    }
    ri.FS_FreeFile(buffer);
}
