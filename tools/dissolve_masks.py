#!/usr/bin/env python3
"""Writes the screen dissolve's three masks with picture.py (Python standard
library only), as 32-bit Targa files whose alpha is below one half where the
old picture stays:

  dissolve_masks.py BASEDIR
      BASEDIR/textures/common/dissolve.tga  128 x 128: a ragged edge running
          down the middle, old picture (alpha 0) to its left, new (255) right
      BASEDIR/gfx/2d/iris_mono.tga          128 x 128: new picture inside the
          circle, old outside (the iris that opens)
      BASEDIR/gfx/2d/iris_mono_rev.tga      128 x 128: old picture inside the
          circle, new outside (the iris that closes)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

SIDE = 128


def write(path, alpha_of):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rgba = bytearray()
    for y in range(SIDE):
        for x in range(SIDE):
            rgba += bytes((255, 255, 255, alpha_of(x, y)))
    picture.write_tga(SIDE, SIDE, bytes(rgba), path, 32, False, False)


def ragged(x, y):
    # The edge wanders a few texels either side of the middle; the wave
    # repeats every SIDE rows, so the mask tiles down the screen.
    edge = SIDE / 2 + 10 * math.sin(2 * math.pi * y / SIDE) + 5 * math.sin(2 * math.pi * 5 * y / SIDE)
    return 255 if x >= edge else 0


def inside(x, y):
    centre = (SIDE - 1) / 2
    return math.hypot(x - centre, y - centre) <= SIDE / 2 - 1


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    base = sys.argv[1]
    write(os.path.join(base, "textures/common/dissolve.tga"), ragged)
    write(os.path.join(base, "gfx/2d/iris_mono.tga"), lambda x, y: 255 if inside(x, y) else 0)
    write(os.path.join(base, "gfx/2d/iris_mono_rev.tga"), lambda x, y: 0 if inside(x, y) else 255)


if __name__ == "__main__":
    main()
