#!/usr/bin/env python3
"""Writes the demo's default gore mark with picture.py (Python standard
library only):

  burnmark.py OUT.tga
      64 x 64 pixels, a charred patch: near black in the middle turning to a
      dark brown rim, opaque to two thirds of its radius and fading out to
      fully transparent before the picture's edge (the mark is clamped, so
      its edge pixels must show nothing), as a 32-bit Targa.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

SIDE = 64
RADIUS = 28.0  # fully transparent from here out; the edge is 32 from the centre


def grain(x, y):
    # A fixed pattern of small dark and light specks, the same on every run.
    return ((x * 73 + y * 151 + x * y * 17) % 29) / 28.0 - 0.5


def pixel(x, y):
    cx = cy = (SIDE - 1) / 2.0
    r = math.hypot(x - cx, y - cy) / RADIUS
    if r >= 1:
        return (0, 0, 0, 0)
    alpha = 1.0 if r < 2 / 3 else (1 - r) * 3
    char = min(max(r * r + 0.15 * grain(x, y), 0.0), 1.0)
    red, green, blue = 10 + 70 * char, 6 + 36 * char, 4 + 16 * char
    return (int(red), int(green), int(blue), int(round(255 * alpha)))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    rgba = bytes(v for y in range(SIDE) for x in range(SIDE) for v in pixel(x, y))
    picture.write_tga(SIDE, SIDE, rgba, sys.argv[1], 32, False, False)


if __name__ == "__main__":
    main()
