#!/usr/bin/env python3
"""Writes test pictures from raw pixel bytes, following the PNG and Targa file
formats with the Python standard library only (no engine code).

  picture.py png WIDTH HEIGHT BITDEPTH COLOURTYPE RAW OUT [--interlaced]
      RAW holds the rows top first, packed as the colour type and bit depth
      say (16-bit samples big-endian, as PNG stores them); --interlaced writes
      the seven Adam7 passes.
  picture.py tga WIDTH HEIGHT RGBA OUT [--bits 24|32] [--top-down] [--rle]
      RGBA holds width x height x 4 bytes, rows top first; writes Targa type 2
      (or 10 with --rle, one packet per run of equal pixels within the image).
  picture.py ppm-of-rgba WIDTH HEIGHT RGBA OUT
      Writes the RGB of the pixels as a binary PPM (input for cjpeg).
  picture.py bench DIR COUNT SIDE
      Writes COUNT different opaque pictures of SIDE x SIDE pixels (smooth
      ramps with fine grain) as DIR/pNNN.tga (24-bit), .png (RGB) and .ppm.
"""
import struct
import sys
import zlib


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


# Adam7: first column, first row and the steps of each of the seven passes.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def write_png(width, height, depth, colour_type, raw, out, interlaced=False):
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    row_bytes = width * channels * depth // 8
    assert len(raw) == row_bytes * height, "raw size does not match"
    if interlaced:
        assert depth % 8 == 0, "interlaced output takes whole-byte samples"
        size = channels * depth // 8
        filtered = b""
        for x0, y0, dx, dy in ADAM7:
            for y in range(y0, height, dy):
                row = b"".join(raw[y * row_bytes + x * size:y * row_bytes + (x + 1) * size]
                               for x in range(x0, width, dx))
                if row:
                    filtered += b"\0" + row
    else:
        filtered = b"".join(b"\0" + raw[r * row_bytes:(r + 1) * row_bytes] for r in range(height))
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0))
    data += png_chunk(b"IDAT", zlib.compress(filtered, 9))
    data += png_chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(data)


def rgb_of(rgba):
    rgb = bytearray(len(rgba) // 4 * 3)
    for c in range(3):
        rgb[c::3] = rgba[c::4]
    return bytes(rgb)


def write_tga(width, height, rgba, out, bits, top_down, rle):
    assert len(rgba) == width * height * 4
    if bits == 24 and not rle:
        # The common case, by slices: rows bottom first unless top-down, blue first.
        rgb = rgb_of(rgba)
        bgr = bytearray(len(rgb))
        bgr[0::3], bgr[1::3], bgr[2::3] = rgb[2::3], rgb[1::3], rgb[0::3]
        rows = [bytes(bgr[r * width * 3:(r + 1) * width * 3]) for r in range(height)]
        if not top_down:
            rows.reverse()
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20 if top_down else 0)
        with open(out, "wb") as f:
            f.write(header + b"".join(rows))
        return
    rows = [rgba[r * width * 4:(r + 1) * width * 4] for r in range(height)]
    if not top_down:
        rows.reverse()
    pixels = []
    for row in rows:
        for c in range(width):
            r, g, b, a = row[c * 4:c * 4 + 4]
            pixels.append(bytes([b, g, r, a] if bits == 32 else [b, g, r]))
    descriptor = (0x20 if top_down else 0) | (8 if bits == 32 else 0)
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, bits, descriptor)
    body = b""
    if rle:
        i = 0
        while i < len(pixels):
            n = 1
            while i + n < len(pixels) and n < 128 and pixels[i + n] == pixels[i]:
                n += 1
            if n > 1:
                body += bytes([0x80 | (n - 1)]) + pixels[i]
                i += n
            else:
                body += bytes([0]) + pixels[i]
                i += 1
    else:
        body = b"".join(pixels)
    with open(out, "wb") as f:
        f.write(header + body)


def bench_picture(index, side, grain):
    """Ramps that differ per picture, with a little grain so the codecs work as on real art."""
    rows = []
    for y in range(side):
        g = (y * 255 // (side - 1) + index * 7) & 255
        rows.append(bytes(v for x in range(side)
                          for v in (((x + index * 3) * 255 // side) & 255, g, ((x ^ y) + index) & 255, 255)))
    plain = b"".join(rows)
    mask = int.from_bytes(b"\x07\x07\x07\x00" * (side * side), "big")
    mixed = int.from_bytes(plain, "big") ^ (int.from_bytes(grain, "big") & mask)
    return mixed.to_bytes(len(plain), "big")


def write_bench(directory, count, side):
    import random
    grain = random.Random(18).randbytes(side * side * 4)
    for i in range(count):
        rgba = bench_picture(i, side, grain)
        base = "%s/p%03d" % (directory, i)
        write_tga(side, side, rgba, base + ".tga", 24, False, False)
        write_png(side, side, 8, 2, rgb_of(rgba), base + ".png")
        with open(base + ".ppm", "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (side, side) + rgb_of(rgba))


def main(argv):
    kind = argv[1]
    if kind == "png":
        args = [a for a in argv[2:] if not a.startswith("--")]
        width, height, depth, colour_type = map(int, args[0:4])
        write_png(width, height, depth, colour_type, open(args[4], "rb").read(), args[5], "--interlaced" in argv)
    elif kind == "tga":
        width, height = int(argv[2]), int(argv[3])
        rest = argv[6:]
        bits = int(rest[rest.index("--bits") + 1]) if "--bits" in rest else 32
        write_tga(width, height, open(argv[4], "rb").read(), argv[5], bits, "--top-down" in rest, "--rle" in rest)
    elif kind == "ppm-of-rgba":
        width, height = int(argv[2]), int(argv[3])
        rgba = open(argv[4], "rb").read()
        with open(argv[5], "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb_of(rgba))
    elif kind == "bench":
        write_bench(argv[2], int(argv[3]), int(argv[4]))
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main(sys.argv)
