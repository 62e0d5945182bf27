#!/usr/bin/env python3
"""Writes the console panel's background with picture.py (Python standard
library only):

  console_background.py OUT.tga
      64 x 64 pixels of one flat colour, BACKGROUND, as a 24-bit Targa.

The character set beside it comes from the font tool (fontbuild.py --grid).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

BACKGROUND = (32, 56, 112)
SIDE = 64


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    picture.write_tga(SIDE, SIDE, bytes(BACKGROUND + (255,)) * (SIDE * SIDE), sys.argv[1], 24, False, False)


if __name__ == "__main__":
    main()
