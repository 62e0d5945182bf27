#!/usr/bin/env python3
"""Writes the pictures the menu UI registers at its start with picture.py
(Python standard library only), as 24-bit or 32-bit Targas under BASE:

  menu_art.py BASE
      menu/art/unknownmap.tga   the stand-in for a missing picture: a dark
                                blue field with a lighter frame
      menu/new/crosshairb.tga   a white cross on transparent black
      menu/new/cursor.tga       a white arrow on transparent black, its tip
                                one pixel in from the top left: its shader
                                repeats the picture, so an opaque column at
                                its left edge would show down its right one
      menu/new/slider.tga, menu/new/sliderthumb.tga
      gfx/menus/scrollbar.tga, scrollbar_thumb.tga and the four arrows
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402


def flat(side, inside, frame=None):
    rgba = bytearray()
    for y in range(side):
        for x in range(side):
            edge = frame and (x < 2 or y < 2 or x >= side - 2 or y >= side - 2)
            rgba += bytes((frame if edge else inside) + (255,))
    return side, side, bytes(rgba)


def shape(side, inside):
    """White where inside(x, y) holds, transparent black elsewhere."""
    rgba = bytearray()
    for y in range(side):
        for x in range(side):
            rgba += bytes((255, 255, 255, 255) if inside(x, y) else (0, 0, 0, 0))
    return side, side, bytes(rgba)


def arrow(direction):
    # A triangle pointing up, turned to the direction.
    def up(x, y):
        return y >= 4 and abs(x - 7.5) <= (y - 4) / 2

    turns = {
        'up': lambda x, y: up(x, y),
        'dwn': lambda x, y: up(x, 15 - y),
        'left': lambda x, y: up(y, x),
        'right': lambda x, y: up(y, 15 - x),
    }
    return shape(16, turns[direction])


PICTURES = {
    'menu/art/unknownmap.tga': (flat(64, (20, 30, 60), (90, 110, 160)), 24),
    'menu/new/crosshairb.tga': (shape(32, lambda x, y: 14 <= x <= 17 or 14 <= y <= 17), 32),
    'menu/new/cursor.tga': (shape(32, lambda x, y: 1 <= x <= y and x + y <= 41 and y < 29), 32),
    'menu/new/slider.tga': (flat(16, (120, 120, 120)), 24),
    'menu/new/sliderthumb.tga': (flat(16, (230, 200, 40)), 24),
    'gfx/menus/scrollbar.tga': (flat(16, (60, 60, 80)), 24),
    'gfx/menus/scrollbar_thumb.tga': (flat(16, (160, 160, 200)), 24),
    'gfx/menus/scrollbar_arrow_up_a.tga': (arrow('up'), 32),
    'gfx/menus/scrollbar_arrow_dwn_a.tga': (arrow('dwn'), 32),
    'gfx/menus/scrollbar_arrow_left.tga': (arrow('left'), 32),
    'gfx/menus/scrollbar_arrow_right.tga': (arrow('right'), 32),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, ((width, height, rgba), bits) in PICTURES.items():
        out = os.path.join(sys.argv[1], name)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        picture.write_tga(width, height, rgba, out, bits, False, False)


if __name__ == "__main__":
    main()
