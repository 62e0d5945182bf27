#!/usr/bin/env python3
"""Writes the demo menu's picture with picture.py (Python standard library
only):

  menu_picture.py OUT.tga
      64 x 64 pixels in four flat quadrants, top-left QUADRANTS[0], top-right
      QUADRANTS[1], bottom-left QUADRANTS[2], bottom-right QUADRANTS[3], as a
      24-bit Targa.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

QUADRANTS = [(255, 0, 0), (255, 255, 0), (0, 255, 255), (255, 0, 255)]
SIDE = 64


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    half = SIDE // 2
    rgba = bytearray()
    for y in range(SIDE):
        for x in range(SIDE):
            rgba += bytes(QUADRANTS[(y >= half) * 2 + (x >= half)] + (255,))
    picture.write_tga(SIDE, SIDE, bytes(rgba), sys.argv[1], 24, False, False)


if __name__ == "__main__":
    main()
