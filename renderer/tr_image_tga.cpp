// The Targa reader: uncompressed RGB and grey pictures (types 2 and 3) and
// run-length RGB ones (type 10), decoded from the file image into an RGBA block
// of tag TEMP_WORKSPACE. Broken files are drop errors that name the file.
#include <cstdint>
#include <cstring>

#include "common/common.h"
#include "common/zone.h"
#include "renderer/tr_image.h"
#include "renderer/tr_local.h"

namespace {

// Turns a Targa file image into RGBA rows, top row first. LoadTGA checks the header, allocates the
// block and hands it to one of two decoders by image type. Both decoders write through PutPixel,
// and a tgaLoad_t carries the buffers along so that Fail can release them from any depth.
constexpr int TGA_HEADER_BYTES = 18;

// Scan-order bits of the descriptor byte.
constexpr int TGA_RIGHT_TO_LEFT = 0x10;
constexpr int TGA_TOP_TO_BOTTOM = 0x20;

// Filled field by field from fixed byte offsets, so neither padding nor the width of int has to
// match the file's layout.
struct tgaHeader_t {
    int idLength;
    int colorMapType;
    int imageType;
    int colorMapIndex;
    int colorMapLength;
    int colorMapSize;
    int width;
    int height;
    int pixelSize;
    int attributes;
};

// Bytes 0x00 0x02 give 512; the result lies between 0 and 65535, whatever the host's byte order.
int ReadLittle16(const byte *p) { return p[0] | p[1] << 8; }

// Everything the load holds, so that a failure can free it before the drop.
struct tgaLoad_t {
    const char *name;
    byte *file;
    int length;
    // Null until the header has passed its checks; Fail tests it before freeing.
    byte *pixels;

    // Does not return, so callers go on without a return statement after a failed check. Both
    // buffers go first because Com_Error leaves the function for good.
    [[noreturn]] void Fail(const char *message) {
        ri.FS_FreeFile(file);
        if (pixels)
            Z_Free(pixels);
        Com_Error(ERR_DROP, "%s( File: \"%s\" )\n", message, name);
    }
};

// Source pixel to RGBA; bytes are stored blue, green, red (, alpha).
inline void PutPixel(byte *out, const byte *in, int bytesPerPixel) {
    // Chosen by pixel size, not image type: a grey byte 200 becomes 200, 200, 200, 255.
    if (bytesPerPixel == 1) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = bytesPerPixel == 4 ? in[3] : 255;
}

void DecodeUncompressed(tgaLoad_t &load, const tgaHeader_t &h, const byte *data) {
    // Type 3 pictures skip the depth check in LoadTGA, so a 16-bit grey one is refused only here,
    // when the pixel block already exists.
    if (h.pixelSize != 8 && h.pixelSize != 24 && h.pixelSize != 32)
        load.Fail("LoadTGA: Image can only have 8, 24 or 32 planes for RGB/greyscale\n");
    int bytesPerPixel = h.pixelSize / 8;
    int64_t needed = int64_t(h.width) * h.height * bytesPerPixel;
    // One check covers the whole picture, so the loops below read without testing the end again.
    // Bytes left over after the last pixel are ignored.
    if (load.file + load.length - data < needed)
        load.Fail("LoadTGA: file is truncated\n");

    bool topToBottom = h.attributes & TGA_TOP_TO_BOTTOM;
    bool rightToLeft = h.attributes & TGA_RIGHT_TO_LEFT;
    for (int row = 0; row < h.height; row++) {
        // The output is top row first, so a bottom-up file is flipped here: with height 4, its
        // first row lands in output row 3.
        byte *dest = load.pixels + size_t(topToBottom ? row : h.height - 1 - row) * h.width * 4;
        // Source bytes are read strictly in file order; only the destination is mirrored. With
        // width 4 and right-to-left order, the first pixel goes to column 3.
        for (int column = 0; column < h.width; column++, data += bytesPerPixel)
            PutPixel(dest + (rightToLeft ? h.width - 1 - column : column) * 4, data, bytesPerPixel);
    }
}

// Packets may run across row ends; rows are filled from the bottom one up, and
// the rest of a packet past the top row is ignored.
void DecodeRunLength(tgaLoad_t &load, const tgaHeader_t &h, const byte *data) {
    int bytesPerPixel = h.pixelSize / 8;
    const byte *end = load.file + load.length;
    int row = h.height - 1;
    int column = 0;
    byte *dest = load.pixels + size_t(row) * h.width * 4;
    while (row >= 0) {
        // A packet may end exactly at the end of the file, so the header byte needs its own check.
        if (data >= end)
            load.Fail("LoadTGA: file is truncated\n");
        int packetHeader = *data++;
        // The low seven bits hold the count less one: 0x83 is one pixel repeated 4 times, 0x02 is
        // 3 separate pixels.
        int count = (packetHeader & 0x7F) + 1;
        bool repeated = packetHeader & 0x80;
        byte pixel[4];
        for (int i = 0; i < count && row >= 0; i++) {
            // A repeated packet reads its pixel once, at i == 0, and reuses it; a raw packet
            // reads, and checks the remaining length, for each pixel.
            if (i == 0 || !repeated) {
                if (end - data < bytesPerPixel)
                    load.Fail("LoadTGA: file is truncated\n");
                PutPixel(pixel, data, bytesPerPixel);
                data += bytesPerPixel;
            }
            memcpy(dest, pixel, 4);
            dest += 4;
            if (++column == h.width) {
                column = 0;
                // Rows are filled upwards, so the pointer is set anew at each row end. After the
                // top row, row becomes -1, which ends both loops before another write.
                if (--row >= 0)
                    dest = load.pixels + size_t(row) * h.width * 4;
            }
        }
    }
}

}  // namespace

void LoadTGA(const char *name, byte **pic, int *width, int *height) {
    *pic = nullptr;
    void *buffer = nullptr;
    int length = ri.FS_ReadFile(name, &buffer);
    if (!buffer)
        return;
    tgaLoad_t load = {name, static_cast<byte *>(buffer), length, nullptr};
    // Must precede the header reads below, which go up to byte 17.
    if (length < TGA_HEADER_BYTES)
        load.Fail("LoadTGA: file is truncated\n");

    const byte *b = load.file;
    tgaHeader_t h;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.colorMapIndex = ReadLittle16(b + 3);
    h.colorMapLength = ReadLittle16(b + 5);
    h.colorMapSize = b[7];
    h.width = ReadLittle16(b + 12);
    h.height = ReadLittle16(b + 14);
    h.pixelSize = b[16];
    h.attributes = b[17];

    if (h.colorMapType != 0)
        load.Fail("LoadTGA: colourmaps not supported\n");
    if (h.imageType != 2 && h.imageType != 3 && h.imageType != 10)
        load.Fail("LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RLE-RGB) images supported\n");
    if (h.colorMapIndex != 0)
        load.Fail("LoadTGA: colourmaps not supported\n");
    if (h.colorMapLength != 0 && h.colorMapLength != 256)
        load.Fail("LoadTGA: ColourMapLength must be either 0 or 256\n");
    if (h.colorMapSize != 0 && h.colorMapSize != 24)
        load.Fail("LoadTGA: ColourMapEntrySize must be either 0 or 24\n");
    if (h.pixelSize != 8 && h.pixelSize != 24 && h.pixelSize != 32 && h.imageType != 3)
        load.Fail("LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n");
    if (h.imageType == 10) {
        if (h.attributes & (TGA_RIGHT_TO_LEFT | TGA_TOP_TO_BOTTOM))
            load.Fail("LoadTGA: RLE-RGB Images (type 10) must be in bottom-to-top format\n");
        if (h.pixelSize != 24 && h.pixelSize != 32)
            load.Fail("LoadTGA: RLE-RGB Images (type 10) must be 24 or 32 bit\n");
    }
    if (h.width == 0 || h.height == 0)
        load.Fail("LoadTGA: image has no pixels\n");
    // Multiplied in 64 bits because 65535 x 65535 exceeds an int. Passing this check also keeps
    // the allocation size below at 268435456 bytes or less, within int range.
    if (int64_t(h.width) * h.height > MAX_IMAGE_PIXELS)
        load.Fail(va("LoadTGA: image is larger than %d pixels\n", MAX_IMAGE_PIXELS));
    // Keeps the data pointer inside the file or at its end, which the decoders' remaining-length
    // subtractions rely on.
    if (length < TGA_HEADER_BYTES + h.idLength)
        load.Fail("LoadTGA: file is truncated\n");

    load.pixels = static_cast<byte *>(Z_Malloc(h.width * h.height * 4, TAG_TEMP_WORKSPACE));
    const byte *data = load.file + TGA_HEADER_BYTES + h.idLength;
    if (h.imageType == 10)
        DecodeRunLength(load, h, data);
    else
        DecodeUncompressed(load, h, data);

    // Freed only after decoding, since the data pointer runs through this buffer. The pixel block
    // then passes to the caller.
    ri.FS_FreeFile(buffer);
    *width = h.width;
    *height = h.height;
    *pic = load.pixels;
}
