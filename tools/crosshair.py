#!/usr/bin/env python3
"""Writes the demo's crosshair with picture.py (Python standard library only):

  crosshair.py OUT.tga
      32 x 32 pixels, a white cross of four arms around an open centre, the
      rest transparent, as a 32-bit Targa.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

SIDE = 32
ARM = range(4, 13)  # distance of an arm's pixels from the centre line


def pixel(x, y):
    # Centre lines 15 and 16: arms two pixels thick, a gap of six in the middle.
    dx, dy = min(abs(x - 15), abs(x - 16)), min(abs(y - 15), abs(y - 16))
    if (dx == 0 and (abs(y - 15.5) - 0.5) in ARM) or (dy == 0 and (abs(x - 15.5) - 0.5) in ARM):
        return (255, 255, 255, 255)
    return (0, 0, 0, 0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    rgba = bytes(v for y in range(SIDE) for x in range(SIDE) for v in pixel(x, y))
    picture.write_tga(SIDE, SIDE, rgba, sys.argv[1], 32, False, False)


if __name__ == "__main__":
    main()
