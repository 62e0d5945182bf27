#!/usr/bin/env python3
"""Writes the demo player model's menu icons with picture.py (Python standard
library only):

  player_icons.py OUT_DIR
      OUT_DIR/icon_NAME.tga for each entry of ICONS: 32 x 32 pixels, a flat
      square of its colour inside a one-pixel white border, as a 24-bit
      Targa. The skins' icons show the skin's main colour; the colour
      choices' icons their colour.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

SIDE = 32
ICONS = {
    "head_plain": (217, 166, 128),
    "torso_plain": (51, 89, 153),
    "lower_plain": (51, 89, 153),
    "blue": (51, 89, 153),
    "red": (200, 40, 40),
}


def icon(colour):
    rgba = bytearray()
    for y in range(SIDE):
        for x in range(SIDE):
            edge = x in (0, SIDE - 1) or y in (0, SIDE - 1)
            rgba += bytes(((255, 255, 255) if edge else colour) + (255,))
    return bytes(rgba)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, colour in ICONS.items():
        picture.write_tga(SIDE, SIDE, icon(colour), os.path.join(sys.argv[1], "icon_%s.tga" % name), 24, False, False)


if __name__ == "__main__":
    main()
