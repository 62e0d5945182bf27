#!/usr/bin/env python3
"""Writes the console's two pictures: ImageMagick's convert draws the glyphs
of the DejaVu Sans Mono font (Debian: imagemagick, fonts-dejavu-core) into
raw RGBA, and picture.py writes the Targa files (convert's own Targa writer
stores the rows top first under a header that says bottom first):

  console_pictures.py OUTDIR

  OUTDIR/gfx/2d/charsgrid_med.tga
      256 x 256 RGBA, a 16 x 16 grid of 16 x 16 cells; character c sits in
      column c & 15 and row c >> 4, drawn white on transparent in the left
      8 x 16 pixels of its cell (baseline at row 12). Printable ASCII 33 to
      126, plus the edit line's cursors: 10 an underline, 11 a block.
  OUTDIR/gfx/2d/console.tga
      64 x 64 RGB, the panel's background: one flat colour, BACKGROUND.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
BACKGROUND = (32, 56, 112)
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def glyph_commands():
    commands = []
    for c in range(33, 127):
        text = chr(c).replace("\\", "\\\\").replace('"', '\\"')
        commands.append('text %d,%d "%s"' % ((c & 15) * 16, (c >> 4) * 16 + 12, text))
    # Cursors: rectangles in cells 10 and 11 of row 0.
    commands.append("rectangle %d,%d %d,%d" % (10 * 16, 13, 10 * 16 + 7, 14))
    commands.append("rectangle %d,%d %d,%d" % (11 * 16, 2, 11 * 16 + 7, 14))
    return "\n".join(commands)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.join(sys.argv[1], "gfx", "2d")
    os.makedirs(folder, exist_ok=True)
    glyphs = subprocess.run([CONVERT, "-size", "256x256", "xc:transparent", "-font", FONT, "-pointsize", "13",
                             "-fill", "white", "-stroke", "none", "-draw", glyph_commands(), "-depth", "8",
                             "rgba:-"], check=True, capture_output=True).stdout
    picture.write_tga(256, 256, glyphs, os.path.join(folder, "charsgrid_med.tga"), 32, False, False)
    background = bytes(BACKGROUND + (255,)) * (64 * 64)
    picture.write_tga(64, 64, background, os.path.join(folder, "console.tga"), 24, False, False)


if __name__ == "__main__":
    main()
