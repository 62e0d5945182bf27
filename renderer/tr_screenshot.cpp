// Screen capture and picture writing: the window read-back, the three
// screenshot commands (TGA, JPEG and PNG under "screenshots/"), the level shot
// and the save-game reduction, and the JPEG and PNG writers. Every buffer is
// a TEMP_WORKSPACE zone block freed before the function returns.
#include <csetjmp>
#include <cstring>
#include <ctime>

#include <png.h>

#include "common/files.h"
#include "common/zone.h"
#include "renderer/tr_image_jpg.h"
#include "renderer/tr_local.h"

constexpr int TGA_HEADER_BYTES = 18;
constexpr int LEVELSHOT_SIZE = 256;
constexpr int LEVELSHOT_BYTES = TGA_HEADER_BYTES + LEVELSHOT_SIZE * LEVELSHOT_SIZE * 3;  // 196,626

// --- Read-back -----------------------------------------------------------------------
byte *RB_ReadPixels(int x, int y, int width, int height, size_t *offset, int *padding) {
    GLint packAlign = 1;
    ygl.GetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
    if (packAlign < 1)
        packAlign = 1;
    const int lineLen = (width * 3 + packAlign - 1) / packAlign * packAlign;
    *padding = lineLen - width * 3;

    byte *buffer =
        static_cast<byte *>(Z_Malloc(packAlign - 1 + static_cast<int>(*offset) + height * lineLen, TAG_TEMP_WORKSPACE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer) + *offset;
    byte *data = reinterpret_cast<byte *>((start + packAlign - 1) / packAlign * packAlign);
    ygl.ReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, data);
    *offset = static_cast<size_t>(data - buffer);
    return buffer;
}

// Packs rows of width x 3 bytes followed by `padding` bytes to width x 3 bytes,
// in place, swapping red and blue on the way when asked.
static void R_PackRows(byte *data, int width, int height, int padding, bool swapRedBlue) {
    const int rowBytes = width * 3;
    for (int row = 0; row < height; row++) {
        const byte *src = data + static_cast<size_t>(row) * (rowBytes + padding);
        byte *dst = data + static_cast<size_t>(row) * rowBytes;
        for (int i = 0; i < rowBytes; i += 3) {
            const byte r = src[i], g = src[i + 1], b = src[i + 2];
            dst[i] = swapRedBlue ? b : r;
            dst[i + 1] = g;
            dst[i + 2] = swapRedBlue ? r : b;
        }
    }
}

// Each output pixel averages 3 rows by 4 columns of the window, sampled xs and
// ys window pixels apart; output row 0 comes from the window's bottom, as the
// read-back does. Used for the level shot (blue first) and the save-game
// picture (red first).
static void R_ReduceScreen(const byte *data, int lineLen, byte *out, int width, int height, float xs, float ys,
                           bool blueFirst) {
    for (int r = 0; r < height; r++) {
        for (int c = 0; c < width; c++) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const int row = static_cast<int>((3 * r + k) * ys);
                for (int j = 0; j < 4; j++) {
                    const int column = static_cast<int>((4 * c + j) * xs);
                    const byte *pixel = data + static_cast<size_t>(row) * lineLen + static_cast<size_t>(column) * 3;
                    sum[0] += pixel[0];
                    sum[1] += pixel[1];
                    sum[2] += pixel[2];
                }
            }
            byte *dst = out + (static_cast<size_t>(r) * width + c) * 3;
            dst[0] = static_cast<byte>((blueFirst ? sum[2] : sum[0]) / 12);
            dst[1] = static_cast<byte>(sum[1] / 12);
            dst[2] = static_cast<byte>((blueFirst ? sum[0] : sum[2]) / 12);
        }
    }
}

static void R_WriteTGAHeader(byte *header, int width, int height) {
    memset(header, 0, TGA_HEADER_BYTES);
    header[2] = 2;  // uncompressed true colour
    header[12] = static_cast<byte>(width & 255);
    header[13] = static_cast<byte>(width >> 8);
    header[14] = static_cast<byte>(height & 255);
    header[15] = static_cast<byte>(height >> 8);
    header[16] = 24;
}

// --- Files ----------------------------------------------------------------------------
// A picture is written whole under "<name>.tmp", flushed, synced and closed
// with the close checked, and only then moved over the final name, so a
// write that fails half-way leaves the old file (or none) under the final
// name, never a truncated one. The finish and the move go straight to the
// file system: the import table has no slot for them.
static void R_TempName(char *temp, int size, const char *fileName) { Com_sprintf(temp, size, "%s.tmp", fileName); }

static bool R_CommitPicture(int file, const char *temp, const char *fileName) {
    if (FS_CommitFile(file, temp, fileName))
        return true;
    ri.Printf(PRINT_WARNING, "WARNING: couldn't write %s\n", fileName);
    return false;
}

static bool R_WritePictureFile(const char *fileName, const void *data, int length) {
    char temp[MAX_OSPATH];
    R_TempName(temp, sizeof(temp), fileName);
    const int file = ri.FS_FOpenFileWrite(temp, 1);
    if (!file) {
        ri.Printf(PRINT_WARNING, "WARNING: couldn't write %s\n", fileName);
        return false;
    }
    ri.FS_Write(data, length, file);
    return R_CommitPicture(file, temp, fileName);
}

// --- JPEG -------------------------------------------------------------------------------
// The memory destination: libjpeg's manager first, so the library's pointer
// is the record's.
struct jpegDestination_t {
    jpeg_destination_mgr pub;
    byte *outfile;
    int size;
};

static void JPG_InitDestination(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<jpegDestination_t *>(cinfo->dest);
    dest->pub.next_output_byte = dest->outfile;
    dest->pub.free_in_buffer = static_cast<size_t>(dest->size);
}

// The buffer is full: the picture does not fit. A warning and the jump back
// to the encoder, which answers 0 bytes, rather than a picture cut short.
static boolean JPG_EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto *dest = reinterpret_cast<jpegDestination_t *>(cinfo->dest);
    ri.Printf(PRINT_WARNING, "WARNING: Output buffer for encoded JPEG image has insufficient size of %d bytes\n",
              dest->size);
    longjmp(reinterpret_cast<jpegErrorManager_t *>(cinfo->err)->jump, 1);
}

static void JPG_TermDestination(j_compress_ptr) {}

// The one function that arms the error return; nothing in it has a
// destructor, so the jump back is safe.
int RE_SaveJPGToBuffer(byte *buffer, int bufferSize, int quality, int width, int height, byte *pixels, int padding) {
    jpeg_compress_struct cinfo = {};
    jpegErrorManager_t errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = R_JPGErrorExit;
    errors.pub.output_message = R_JPGOutputMessage;
    errors.libraryEmit = errors.pub.emit_message;
    errors.endedEarly = false;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return 0;
    }
    jpeg_create_compress(&cinfo);

    auto *dest = static_cast<jpegDestination_t *>(
        cinfo.mem->alloc_small(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(jpegDestination_t)));
    dest->pub.init_destination = JPG_InitDestination;
    dest->pub.empty_output_buffer = JPG_EmptyOutputBuffer;
    dest->pub.term_destination = JPG_TermDestination;
    dest->outfile = buffer;
    dest->size = bufferSize;
    cinfo.dest = &dest->pub;

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Above 84 the colour keeps full resolution; below, the library's 2 x 2.
    if (quality > 84) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }

    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowStride = static_cast<size_t>(width) * 3 + padding;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The source is bottom row first, the file top row first.
        JSAMPROW row = pixels + (static_cast<size_t>(height) - 1 - cinfo.next_scanline) * rowStride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    const int written = bufferSize - static_cast<int>(dest->pub.free_in_buffer);
    jpeg_destroy_compress(&cinfo);
    return written;
}

bool RE_SaveJPG(const char *fileName, int quality, int width, int height, byte *pixels, int padding) {
    const int bufferSize = width * height * 3;
    byte *out = static_cast<byte *>(Z_Malloc(bufferSize, TAG_TEMP_WORKSPACE));
    const int length = RE_SaveJPGToBuffer(out, bufferSize, quality, width, height, pixels, padding);
    const bool written = length > 0 && R_WritePictureFile(fileName, out, length);
    Z_Free(out);
    return written;
}

// --- PNG --------------------------------------------------------------------------------
namespace {

struct PNGFileWriter {
    int file;
};

// libpng's error function must not return: it jumps back to RE_SavePNG.
[[noreturn]] void PNG_WriteError(png_structp png, png_const_charp message) {
    ri.Printf(PRINT_WARNING, "WARNING: RE_SavePNG: %s\n", message);
    png_longjmp(png, 1);
}

void PNG_WriteWarning(png_structp, png_const_charp message) {
    ri.Printf(PRINT_WARNING, "WARNING: RE_SavePNG: %s\n", message);
}

// A short write (a full disk) ends the picture as an error.
void PNG_WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto *writer = static_cast<PNGFileWriter *>(png_get_io_ptr(png));
    if (ri.FS_Write(data, static_cast<int>(length), writer->file) != static_cast<int>(length))
        png_error(png, "write failed");
}

void PNG_FlushData(png_structp) {}

}  // namespace

// The one function that arms the PNG error return; what changes after setjmp
// is volatile and nothing here has a destructor.
int RE_SavePNG(const char *fileName, byte *pixels, int width, int height, int byteDepth) {
    char temp[MAX_OSPATH];
    R_TempName(temp, sizeof(temp), fileName);
    PNGFileWriter writer = {ri.FS_FOpenFileWrite(temp, 1)};
    if (!writer.file)
        return -1;

    png_structp png = png_create_write_struct("1.6.16", nullptr, PNG_WriteError, PNG_WriteWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        if (png)
            png_destroy_write_struct(&png, nullptr);
        ri.FS_FCloseFile(writer.file);
        FS_DeleteUserGenFile(temp);
        return -1;
    }

    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        if (rows) {
            for (int y = 0; y < height; y++)
                png_free(png, rows[y]);
            png_free(png, rows);
        }
        png_destroy_write_struct(&png, &info);
        ri.FS_FCloseFile(writer.file);
        FS_DeleteUserGenFile(temp);
        return -1;
    }

    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Zeroed, so the error path frees only the rows that exist.
    rows = static_cast<png_bytep *>(png_calloc(png, static_cast<size_t>(height) * sizeof(png_bytep)));
    // The file's rows are RGB whatever depth the caller names: each holds the
    // 3 x width bytes copied into it (a row of depth x width overflowed below 3).
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; y++) {
        // The source is bottom row first, the file top row first.
        png_bytep row = static_cast<png_bytep>(png_malloc(png, rowBytes));
        memcpy(row, pixels + static_cast<size_t>(y) * rowBytes, rowBytes);
        rows[height - 1 - y] = row;
    }
    png_set_write_fn(png, &writer, PNG_WriteData, PNG_FlushData);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);

    for (int y = 0; y < height; y++)
        png_free(png, rows[y]);
    png_free(png, rows);
    png_destroy_write_struct(&png, &info);
    return R_CommitPicture(writer.file, temp, fileName) ? 0 : -1;
}

// --- Captures ---------------------------------------------------------------------------
bool R_TakeScreenshot(int x, int y, int width, int height, const char *fileName) {
    size_t offset = TGA_HEADER_BYTES;
    int padding;
    byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padding);
    byte *data = buffer + offset;
    R_WriteTGAHeader(data - TGA_HEADER_BYTES, width, height);
    R_PackRows(data, width, height, padding, true);
    const int pixelBytes = width * height * 3;
    if (glConfig.deviceSupportsGamma)
        R_GammaCorrect(data, pixelBytes);
    const bool written = R_WritePictureFile(fileName, data - TGA_HEADER_BYTES, TGA_HEADER_BYTES + pixelBytes);
    Z_Free(buffer);
    return written;
}

bool R_TakeScreenshotJPEG(int x, int y, int width, int height, const char *fileName) {
    size_t offset = 0;
    int padding;
    byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padding);
    byte *data = buffer + offset;
    if (glConfig.deviceSupportsGamma)
        R_GammaCorrect(data, (width * 3 + padding) * height);
    const bool written = RE_SaveJPG(fileName, r_screenshotJpegQuality->integer, width, height, data, padding);
    Z_Free(buffer);
    return written;
}

// No gamma correction: the PNG is the window as GL has it.
static bool R_TakeScreenshotPNG(int x, int y, int width, int height, const char *fileName) {
    size_t offset = 0;
    int padding;
    byte *buffer = RB_ReadPixels(x, y, width, height, &offset, &padding);
    byte *data = buffer + offset;
    R_PackRows(data, width, height, padding, false);
    const bool written = RE_SavePNG(fileName, data, width, height, 3) == 0;
    if (!written)
        ri.Printf(PRINT_WARNING, "WARNING: couldn't write %s\n", fileName);
    Z_Free(buffer);
    return written;
}

void R_LevelShot() {
    if (!tr.world) {
        ri.Printf(PRINT_ALL, "R_LevelShot: no world loaded\n");
        return;
    }
    char fileName[MAX_OSPATH];
    Com_sprintf(fileName, sizeof(fileName), "levelshots/%s.tga", tr.world->baseName);

    size_t offset = 0;
    int padding;
    byte *source = RB_ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, &offset, &padding);
    byte *shot = static_cast<byte *>(Z_Malloc(LEVELSHOT_BYTES, TAG_TEMP_WORKSPACE));
    R_WriteTGAHeader(shot, LEVELSHOT_SIZE, LEVELSHOT_SIZE);
    R_ReduceScreen(source + offset, glConfig.vidWidth * 3 + padding, shot + TGA_HEADER_BYTES, LEVELSHOT_SIZE,
                   LEVELSHOT_SIZE, glConfig.vidWidth / 1024.0f, glConfig.vidHeight / 768.0f, true);
    if (tr.overbrightBits > 0 && glConfig.deviceSupportsGamma)
        R_GammaCorrect(shot + TGA_HEADER_BYTES, LEVELSHOT_BYTES - TGA_HEADER_BYTES);
    const bool written = R_WritePictureFile(fileName, shot, LEVELSHOT_BYTES);
    Z_Free(shot);
    Z_Free(source);
    if (written)
        ri.Printf(PRINT_ALL, "Wrote %s\n", fileName);
}

void RE_GetScreenShot(byte *buffer, int width, int height) {
    size_t offset = 0;
    int padding;
    byte *source = RB_ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, &offset, &padding);
    const int lineLen = glConfig.vidWidth * 3 + padding;
    if (glConfig.deviceSupportsGamma)
        R_GammaCorrect(source + offset, lineLen * glConfig.vidHeight);
    R_ReduceScreen(source + offset, lineLen, buffer, width, height, static_cast<float>(glConfig.vidWidth) / (width * 4),
                   static_cast<float>(glConfig.vidHeight) / (height * 3), false);
    Z_Free(source);
}

// --- Commands ---------------------------------------------------------------------------
void R_ScreenshotFilename(char *buffer, int size, const char *extension) {
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
    Com_sprintf(buffer, size, "screenshots/shot%s%s", stamp, extension);
}

// The steps the three commands share: "levelshot", "silent", a name, or a
// time-stamped name that must not be taken yet.
static void R_ScreenShotCommand(const char *extension,
                                bool (*capture)(int x, int y, int width, int height, const char *fileName)) {
    const int argc = ri.Cmd_Argc();
    const char *argument = argc == 2 ? ri.Cmd_Argv(1) : "";
    if (argc == 2 && !Y_stricmp(argument, "levelshot")) {
        R_LevelShot();
        return;
    }
    const bool silent = argc == 2 && !Y_stricmp(argument, "silent");
    char fileName[MAX_OSPATH];
    if (argc == 2 && !silent) {
        // A name cut short would lose its extension; it is refused instead.
        // Room is kept for the temporary name's ".tmp".
        if (strlen("screenshots/") + strlen(argument) + strlen(extension) + strlen(".tmp") >= sizeof(fileName)) {
            ri.Printf(PRINT_ALL, "ScreenShot: name too long\n");
            return;
        }
        Com_sprintf(fileName, sizeof(fileName), "screenshots/%s%s", argument, extension);
    } else {
        R_ScreenshotFilename(fileName, sizeof(fileName), extension);
        if (ri.FS_FileExists(fileName)) {
            ri.Printf(PRINT_ALL, "ScreenShot: Couldn't create a file\n");
            return;
        }
    }
    if (capture(0, 0, glConfig.vidWidth, glConfig.vidHeight, fileName) && !silent)
        ri.Printf(PRINT_ALL, "Wrote %s\n", fileName);
}

void R_ScreenShot_f() { R_ScreenShotCommand(".jpg", R_TakeScreenshotJPEG); }
void R_ScreenShotPNG_f() { R_ScreenShotCommand(".png", R_TakeScreenshotPNG); }
void R_ScreenShotTGA_f() { R_ScreenShotCommand(".tga", R_TakeScreenshot); }
