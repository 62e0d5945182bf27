#!/usr/bin/env python3
"""Draws the demo map's textures, one file format each, into
OUT/textures/tworooms/:

  bricks.tga  128 x 128, 24-bit Targa: red-brown bricks in courses of 32
              pixels, each course offset by half a brick, light mortar
  tiles.png   128 x 128, 8-bit RGB PNG: four square tiles, beige and grey
              in a checker, dark grout
  sky.jpg     64 x 64 JPEG (through cjpeg): a sky blue, lighter at the bottom
  skybox_rt.tga ... skybox_dn.tga
              64 x 64, 32-bit Targa, the sky's six box sides: the sky blue
              of sky.jpg towards the horizon, each side with its own hue
              band (BOX_BANDS) across its top rows
  clouds.tga  64 x 64, 32-bit Targa: white cloud puffs whose alpha is their
              density, clear sky between
  grass.tga   16 x 32, 32-bit Targa: one blade, green, opaque where drawn
              (alpha 255), clear elsewhere

and, for the weather and the shadows, into OUT/:

  gfx/world/rain.jpg   8 x 32 JPEG: a grey streak, brighter in the middle
  projectionShadow.tga 16 x 16, 32-bit Targa: black at half alpha
  gfx/effects/snowflake1.tga     16 x 16, 32-bit Targa: a white flake whose
              alpha is its density, solid in the middle ("r_we snow")
  gfx/effects/snowpuff1.tga      16 x 16, 32-bit Targa: a softer white speck
              ("r_we spacedust")
  gfx/effects/alpha_smoke2b.tga  64 x 64, 32-bit Targa: a grainy smoke puff,
              alpha its density and grey SMOKE_SHADE times it, so that it
              fades out whether it is blended ("fog", "heavyrainfog",
              "light_fog") or added ("sand", which adds its colour at full
              strength: a few puffs over each other make a haze, not a glare)

The world effects draw their particles clamped: every texel of a picture's
outermost ring is clear (alpha 0, and black for the smoke), so no particle
shows its square's edge.

    python3 textures.py OUT

Texel values are documented here so that tests can predict them: a brick's
colour is BRICK plus its own small shade (see brick_shade), mortar is MORTAR;
a tile is TILE_A or TILE_B, grout GROUT; the sky row y is SKY_TOP blended
towards SKY_BOTTOM by y / 63 (before JPEG's rounding).
"""

import math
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
BOX_SIDES = ("rt", "lf", "bk", "ft", "up", "dn")
BOX_BANDS = {"rt": (220, 90, 90), "lf": (90, 220, 90), "bk": (90, 90, 220), "ft": (220, 220, 90),
             "up": (240, 240, 240), "dn": (60, 60, 60)}
GRASS = (60, 150, 40)
# The world effects' particles: name, side, solid core (of the radius), billows, grey by density (None: white).
SMOKE_SHADE = 0.25
EFFECTS = (("snowflake1", 16, 0.7, 0.0, None), ("snowpuff1", 16, 0.0, 0.0, None),
           ("alpha_smoke2b", 64, 0.2, 0.45, SMOKE_SHADE))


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


def sky_box(side):
    """A box side: the sky's gradient with its own band across the top eighth."""
    pixels = bytearray()
    for y in range(SKY_SIDE):
        t = y / (SKY_SIDE - 1)
        color = BOX_BANDS[side] if y < SKY_SIDE // 8 else tuple(
            int(a + (b - a) * t + 0.5) for a, b in zip(SKY_TOP, SKY_BOTTOM))
        pixels += (bytes(color) + b"\xff") * SKY_SIDE
    return bytes(pixels)


def clouds():
    """Soft round puffs on a 32-pixel lattice (it tiles), alpha by distance."""
    pixels = bytearray()
    for y in range(SKY_SIDE):
        for x in range(SKY_SIDE):
            dx, dy = (x % 32) - 16, (y % 32) - 16
            alpha = max(0, 200 - (dx * dx + dy * dy) * 2)
            pixels += bytes((255, 255, 255, alpha))
    return bytes(pixels)


def grass():
    """One blade, three pixels wide at the root, one at the tip."""
    width, height = 16, 32
    pixels = bytearray()
    for y in range(height):
        half = 1 + (y * 2) // height  # rows top first: the tip is narrow
        for x in range(width):
            inside = abs(x - width // 2) < half
            pixels += bytes(GRASS) + b"\xff" if inside else b"\0\0\0\0"
    return bytes(pixels)


def billows(x, y):
    """-1 to 1: three slow waves across the picture, the same on every run."""
    return (math.sin(x * 0.31 + y * 0.17) + math.sin(x * 0.11 - y * 0.37 + 1.3) + math.sin((x + y) * 0.23 + 2.1)) / 3


def puff(side, core, grain, shade):
    """A round puff filling the picture but its outer ring: density 1 out to
    `core` of the radius, then falling smoothly to 0 at the radius, roughened
    by soft billows of +-`grain`; white (or, with a `shade`, grey of that
    times the density) with alpha the density."""
    centre, radius = (side - 1) / 2, side / 2 - 1.5
    pixels = bytearray()
    for y in range(side):
        for x in range(side):
            r = math.hypot(x - centre, y - centre) / radius
            density = 1.0 if r <= core else max(0.0, 1 - (r - core) / (1 - core)) ** 2
            if 0 < density < 1 or (density == 1 and grain):
                density = min(1.0, max(0.0, density * (1 + grain * billows(x, y))))
            value = int(round(255 * density))
            grey = 255 if shade is None else int(round(255 * density * shade))
            pixels += bytes((grey,) * 3 + (value,))
    return bytes(pixels)


def rain_ppm():
    rows = bytearray()
    for y in range(32):
        for x in range(8):
            v = max(0, 200 - abs(x - 4) * 60)
            rows += bytes((v, v, v))
    return b"P6\n8 32\n255\n" + bytes(rows)


def jpeg(ppm_bytes, out):
    with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
        ppm.write(ppm_bytes)
        ppm.flush()
        subprocess.run(["cjpeg", "-quality", "95", "-outfile", out, ppm.name], check=True)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: textures.py OUT\n")
        return 2
    out = os.path.join(argv[1], "textures", "tworooms")
    os.makedirs(out, exist_ok=True)
    picture.write_tga(SIDE, SIDE, bytes(bricks()), os.path.join(out, "bricks.tga"), 24, False, False)
    picture.write_png(SIDE, SIDE, 8, 2, bytes(tiles()), os.path.join(out, "tiles.png"))
    jpeg(sky_ppm(), os.path.join(out, "sky.jpg"))
    for side in BOX_SIDES:
        picture.write_tga(SKY_SIDE, SKY_SIDE, sky_box(side), os.path.join(out, "skybox_%s.tga" % side), 32, True, False)
    picture.write_tga(SKY_SIDE, SKY_SIDE, clouds(), os.path.join(out, "clouds.tga"), 32, True, False)
    picture.write_tga(16, 32, grass(), os.path.join(out, "grass.tga"), 32, True, False)
    os.makedirs(os.path.join(argv[1], "gfx", "world"), exist_ok=True)
    jpeg(rain_ppm(), os.path.join(argv[1], "gfx", "world", "rain.jpg"))
    picture.write_tga(16, 16, bytes((0, 0, 0, 128)) * 256, os.path.join(argv[1], "projectionShadow.tga"), 32, True,
                      False)
    effects = os.path.join(argv[1], "gfx", "effects")
    os.makedirs(effects, exist_ok=True)
    for name, side, core, grain, shade in EFFECTS:
        picture.write_tga(side, side, puff(side, core, grain, shade), os.path.join(effects, name + ".tga"), 32,
                          True, False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
