#!/usr/bin/env python3
"""Draws the demo map's textures, one file format each, into
OUT/textures/tworooms/:

  bricks.tga  128 x 128, 24-bit Targa: red-brown bricks in courses of 32
              pixels, each course offset by half a brick, light mortar
  tiles.png   128 x 128, 8-bit RGB PNG: four square tiles, beige and grey
              in a checker, dark grout
  sky.jpg     64 x 64 JPEG (through cjpeg): a sky blue, lighter at the bottom

    python3 textures.py OUT

Texel values are documented here so that tests can predict them: a brick's
colour is BRICK plus its own small shade (see brick_shade), mortar is MORTAR;
a tile is TILE_A or TILE_B, grout GROUT; the sky row y is SKY_TOP blended
towards SKY_BOTTOM by y / 63 (before JPEG's rounding).
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import picture  # noqa: E402

BRICK, MORTAR = (150, 62, 44), (186, 180, 168)
TILE_A, TILE_B, GROUT = (204, 186, 150), (150, 150, 156), (60, 56, 52)
SKY_TOP, SKY_BOTTOM = (84, 140, 220), (170, 205, 240)
SIDE, SKY_SIDE = 128, 64


def brick_shade(course, column):
    """A brick's own shade, -12 to 12, the same for every texel of it."""
    return ((course * 7 + column * 13) % 5 - 2) * 6


def bricks():
    pixels = bytearray()
    for y in range(SIDE):
        course = y // 32
        for x in range(SIDE):
            shifted = x + (32 if course % 2 else 0)
            if y % 32 < 4 or shifted % 64 < 4:
                pixels += bytes(MORTAR) + b"\xff"
            else:
                shade = brick_shade(course, (shifted // 64) % 2)
                pixels += bytes(max(0, min(255, c + shade)) for c in BRICK) + b"\xff"
    return pixels


def tiles():
    rows = bytearray()
    for y in range(SIDE):
        for x in range(SIDE):
            if x % 64 < 2 or y % 64 < 2:
                rows += bytes(GROUT)
            else:
                rows += bytes(TILE_A if (x // 64 + y // 64) % 2 == 0 else TILE_B)
    return rows


def sky_ppm():
    rows = bytearray()
    for y in range(SKY_SIDE):
        t = y / (SKY_SIDE - 1)
        color = bytes(int(a + (b - a) * t + 0.5) for a, b in zip(SKY_TOP, SKY_BOTTOM))
        rows += color * SKY_SIDE
    return b"P6\n%d %d\n255\n" % (SKY_SIDE, SKY_SIDE) + bytes(rows)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: textures.py OUT\n")
        return 2
    out = os.path.join(argv[1], "textures", "tworooms")
    os.makedirs(out, exist_ok=True)
    picture.write_tga(SIDE, SIDE, bytes(bricks()), os.path.join(out, "bricks.tga"), 24, False, False)
    picture.write_png(SIDE, SIDE, 8, 2, bytes(tiles()), os.path.join(out, "tiles.png"))
    with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
        ppm.write(sky_ppm())
        ppm.flush()
        subprocess.run(["cjpeg", "-quality", "95", "-outfile", os.path.join(out, "sky.jpg"), ppm.name], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
