# The menu pictures' tool: the cursor, which its shader repeats, is clear on its outer ring and has its tip next to
# the top-left corner. Fixture: menu_art.py run into a scratch folder.
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "menu_art.py")


def read_tga_rgba(path):
    """RGBA rows top first of an uncompressed 32-bit Targa, as its header says."""
    data = open(path, "rb").read()
    id_length, cmap, kind = data[0], data[1], data[2]
    width, height, bits, descriptor = struct.unpack_from("<HHBB", data, 12)
    assert (cmap, kind, bits) == (0, 2, 32)
    pixels = data[18 + id_length:]
    rows = [[(pixels[at + 2], pixels[at + 1], pixels[at], pixels[at + 3])
             for at in range(r * width * 4, (r + 1) * width * 4, 4)] for r in range(height)]
    return rows if descriptor & 0x20 else rows[::-1]


class Cursor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subprocess.run([sys.executable, TOOL, cls.dir.name], check=True)
        cls.rows = read_tga_rgba(os.path.join(cls.dir.name, "menu", "new", "cursor.tga"))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_the_outer_ring_is_clear_so_the_repeated_picture_adds_no_line_at_an_edge(self):
        rows = self.rows
        self.assertEqual((len(rows), len(rows[0])), (32, 32))
        ring = rows[0] + rows[-1] + [row[0] for row in rows] + [row[-1] for row in rows]
        self.assertEqual([p for p in ring if p[3]], [])

    def test_the_arrow_is_white_with_its_tip_at_the_top_left(self):
        rows = self.rows
        self.assertEqual(rows[1][1], (255, 255, 255, 255))
        self.assertEqual(rows[1][2][3], 0)  # the tip is one pixel
        self.assertEqual(rows[20][1], (255, 255, 255, 255))  # the straight left side
        self.assertEqual(rows[20][20], (255, 255, 255, 255))  # the slanted side
        self.assertEqual(rows[20][21][3], 0)


if __name__ == "__main__":
    unittest.main()
