#!/usr/bin/env python3
"""Renders a bitmap font for the engine from a TrueType font with PIL: the
glyph table "NAME.fontdat" and the picture "NAME.tga" that holds every glyph.

  fontbuild.py [--font TTF] [--size PIXELS] [--chars RANGES] OUT
      OUT is the path without extension (".../fonts/ergoec"). --font defaults
      to DejaVu Sans (fonts-dejavu-core), --size to 20 pixels per em,
      --chars to "32-126,160-255" (Latin-1 codes; others stay empty, and
      the engine shows an empty glyph as ".").

Font data file, little-endian, 7180 bytes:
  256 glyph records of 28 bytes, indexed by character code:
    int16 width, int16 height      the glyph's box in the picture, pixels
    int16 advance                  pen advance to the next character
    int16 offset                   x of the box from the pen
    int32 baseline                 how far the box's top lies above the baseline
    float s, t, s2, t2             the box in the picture, 0..1, t down
  int16 point size, int16 height (line height), int16 ascender,
  int16 descender, 4 bytes of zero.

The picture is a 32-bit uncompressed Targa, top row first, white with the
glyph coverage in alpha, 256 pixels wide (512 above 32 pixels per em) and
as high as the glyphs need, rounded up to a power of two.

  fontbuild.py --grid [--font TTF] OUT.tga
      The console's character set instead: a 512 x 512 Targa of 16 x 16
      cells of 32 x 32 pixels; character c sits in column c & 15 and row
      c >> 4, drawn in the left half of its cell (16 x 32 pixels, the 1:2
      shape of a console character); 10 and 11 are the edit line's cursors.
      --font defaults to DejaVu Sans Mono.
"""
import argparse
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DEFAULT_GRID_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
GLYPHS = 256
RECORD = struct.Struct("<hhhhiffff")
PAD = 1  # empty pixels around every box, so that filtering never bleeds


def parse_ranges(text):
    codes = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        codes.extend(range(int(low), int(high or low) + 1))
    return [c for c in codes if 0 <= c < GLYPHS]


def next_power_of_two(n):
    p = 1
    while p < n:
        p *= 2
    return p


def measure(font, size, code):
    """The inked box (left, top, right, bottom) relative to the pen on the
    baseline, from the glyph drawn on a scratch picture, and the advance."""
    ch = chr(code)
    scratch = Image.new("L", (size * 4, size * 4), 0)
    ImageDraw.Draw(scratch).text((size, size * 3), ch, font=font, fill=255, anchor="ls")
    ink = scratch.getbbox()
    advance = int(round(font.getlength(ch)))
    if ink is None:
        return (0, 0, 0, 0), advance
    left, top, right, bottom = ink
    return (left - size, top - size * 3, right - size, bottom - size * 3), advance


def build(font_path, size, codes):
    font = ImageFont.truetype(font_path, size)
    width = 256 if size <= 32 else 512
    boxes = {}
    x = y = PAD
    row_height = 0
    for code in codes:
        (left, top, right, bottom), advance = measure(font, size, code)
        w, h = right - left, bottom - top
        if w <= 0 or h <= 0:  # a blank: an advance and no picture
            boxes[code] = (0, 0, advance, 0, 0, None)
            continue
        if x + w + PAD > width:
            x = PAD
            y += row_height + PAD
            row_height = 0
        boxes[code] = (w, h, advance, left, -top, (x, y, left, top))
        x += w + PAD
        row_height = max(row_height, h)
    height = next_power_of_two(y + row_height + PAD)

    coverage = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(coverage)
    records = [RECORD.pack(0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0)] * GLYPHS
    for code, (w, h, advance, offset, baseline, place) in boxes.items():
        if place is None:
            records[code] = RECORD.pack(0, 0, advance, 0, 0, 0.0, 0.0, 0.0, 0.0)
            continue
        px, py, left, top = place
        draw.text((px - left, py - top), chr(code), font=font, fill=255, anchor="ls")
        records[code] = RECORD.pack(w, h, advance, offset, baseline, px / width, py / height, (px + w) / width,
                                    (py + h) / height)

    ascent, descent = font.getmetrics()
    header = struct.pack("<hhhhI", size, size, ascent, descent, 0)
    fontdat = b"".join(records) + header
    assert len(fontdat) == 7180

    return fontdat, targa(coverage)


def targa(coverage):
    """A 32-bit Targa, top row first, white with the coverage in alpha."""
    width, height = coverage.size
    out = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28))
    for alpha in coverage.tobytes():
        out += bytes((255, 255, 255, alpha))  # blue, green, red, alpha
    return bytes(out)


def build_grid(font_path):
    cell, glyph_w = 32, 16
    font = ImageFont.truetype(font_path, 26)  # a mono advance of 16 pixels at 26 per em
    coverage = Image.new("L", (16 * cell, 16 * cell), 0)
    ascent, descent = font.getmetrics()
    # The baseline sits so that ascent and descent share the cell's height.
    baseline = (cell - (ascent + descent)) // 2 + ascent
    # The edit line's cursors: 10 a bar under the baseline, 11 (overstrike) a block.
    draw = ImageDraw.Draw(coverage)
    draw.rectangle((10 * cell, baseline + 1, 10 * cell + glyph_w - 1, baseline + 3), fill=255)
    draw.rectangle((11 * cell, baseline - ascent + 4, 11 * cell + glyph_w - 1, baseline + 3), fill=255)
    for code in range(33, 256):
        if 127 <= code < 160:
            continue
        glyph = Image.new("L", (glyph_w, cell), 0)
        left = (glyph_w - int(round(font.getlength(chr(code))))) // 2
        ImageDraw.Draw(glyph).text((left, baseline), chr(code), font=font, fill=255, anchor="ls")
        coverage.paste(glyph, ((code & 15) * cell, (code >> 4) * cell))
    return targa(coverage)


def main():
    parser = argparse.ArgumentParser(description="Renders a font data file and its Targa picture.")
    parser.add_argument("--font")
    parser.add_argument("--size", type=int, default=20)
    parser.add_argument("--chars", default="32-126,160-255")
    parser.add_argument("--grid", action="store_true", help="write the console's character set")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.grid:
        with open(args.out, "wb") as f:
            f.write(build_grid(args.font or DEFAULT_GRID_FONT))
        return
    if not 4 <= args.size <= 128:
        sys.exit("fontbuild.py: --size must be 4 to 128 pixels")
    fontdat, tga = build(args.font or DEFAULT_FONT, args.size, parse_ranges(args.chars))
    with open(args.out + ".fontdat", "wb") as f:
        f.write(fontdat)
    with open(args.out + ".tga", "wb") as f:
        f.write(tga)


if __name__ == "__main__":
    main()
