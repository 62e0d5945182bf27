# The model tool: the file layout read back by the written format, positions
# and normals as stored, frame bounds and spheres, tags, and the LOD files.
# Fixtures: the demo's marker description and small models made in the test.
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "modelbuild")
sys.path.insert(0, TOOL)

import modelbuild  # noqa: E402


class Md3File:
    """Reads a model file as the format describes it, apart from the tool's writer."""

    def __init__(self, data):
        self.data = data
        (self.ident, self.version) = struct.unpack_from("<4si", data, 0)
        (self.flags, self.num_frames, self.num_tags, self.num_surfaces, self.num_skins, self.ofs_frames,
         self.ofs_tags, self.ofs_surfaces, self.ofs_end) = struct.unpack_from("<9i", data, 72)

    def frame(self, f):
        values = struct.unpack_from("<10f", self.data, self.ofs_frames + 56 * f)
        return values[0:3], values[3:6], values[6:9], values[9]

    def tag(self, f, t):
        at = self.ofs_tags + 112 * (f * self.num_tags + t)
        name = self.data[at:at + 64].split(b"\0")[0].decode()
        values = struct.unpack_from("<12f", self.data, at + 64)
        return name, values[0:3], (values[3:6], values[6:9], values[9:12])

    def surfaces(self):
        at = self.ofs_surfaces
        for _ in range(self.num_surfaces):
            fields = struct.unpack_from("<10i", self.data, at + 68)
            name = self.data[at + 4:at + 68].split(b"\0")[0].decode()
            yield at, name, dict(zip(("flags", "frames", "shaders", "verts", "triangles", "ofs_triangles",
                                      "ofs_shaders", "ofs_st", "ofs_xyz", "ofs_end"), fields))
            at += fields[9]

    def vertex(self, surf_at, s, f, v):
        x, y, z, normal = struct.unpack_from("<3hH", self.data, surf_at + s["ofs_xyz"] + 8 * (f * s["verts"] + v))
        return (x, y, z), normal


def build_marker(path):
    subprocess.run([sys.executable, os.path.join(TOOL, "modelbuild.py"), os.path.join(TOOL, "marker.py"), path],
                   check=True)
    with open(path, "rb") as f:
        return Md3File(f.read())


class ModelBuildTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def test_marker_layout_chains_every_record_to_the_end(self):
        m = build_marker(os.path.join(self.dir.name, "marker.md3"))
        self.assertEqual((m.ident, m.version), (b"MDP3", 15))
        self.assertEqual((m.num_frames, m.num_tags, m.num_surfaces), (2, 1, 1))
        self.assertEqual(m.ofs_frames, 108)
        self.assertEqual(m.ofs_tags, 108 + 2 * 56)
        self.assertEqual(m.ofs_surfaces, m.ofs_tags + 2 * 112)
        self.assertEqual(m.ofs_end, len(m.data))
        (at, name, s), = list(m.surfaces())
        self.assertEqual(name, "marker")
        self.assertEqual((s["frames"], s["shaders"], s["verts"], s["triangles"]), (2, 1, 6, 8))
        self.assertEqual(at + s["ofs_end"], len(m.data))
        self.assertEqual(m.data[at + s["ofs_shaders"]:at + s["ofs_shaders"] + 18], b"models/demo/marker")
        indexes = struct.unpack_from("<24i", m.data, at + s["ofs_triangles"])
        self.assertTrue(all(0 <= i < 6 for i in indexes))

    def test_marker_frames_bob_by_eight_units(self):
        m = build_marker(os.path.join(self.dir.name, "marker.md3"))
        (at, _, s), = list(m.surfaces())
        # vertex 0 is the top point: 24 units up in frame 0, 32 in frame 1, in 1/64 units
        self.assertEqual(m.vertex(at, s, 0, 0)[0], (0, 0, 24 * 64))
        self.assertEqual(m.vertex(at, s, 1, 0)[0], (0, 0, 32 * 64))
        for f, low in ((0, 0), (1, 8)):
            mins, maxs, centre, radius = m.frame(f)
            self.assertEqual(mins, (-6, -6, low))
            self.assertEqual(maxs, (6, 6, low + 24))
            self.assertEqual(centre, (0, 0, low + 12))
            self.assertAlmostEqual(radius, math.sqrt(6 * 6 + 6 * 6 + 12 * 12), places=5)
            name, origin, axis = m.tag(f, 0)
            self.assertEqual(name, "tag_top")
            self.assertEqual(origin, (0, 0, low + 24))
            self.assertEqual(axis, ((1, 0, 0), (0, 1, 0), (0, 0, 1)))

    def test_normals_pack_latitude_high_and_longitude_low(self):
        # normal = (cos lat sin lng, sin lat sin lng, cos lng), each angle byte x 2 pi / 256
        cases = [((0, 0, 1), 0x0000), ((1, 0, 0), 0x0040), ((0, 1, 0), 0x4040), ((-1, 0, 0), 0x8040),
                 ((0, 0, -1), 0x0080), ((0, -3, 0), 0xC040)]
        for normal, word in cases:
            self.assertEqual(modelbuild.encode_normal(normal), word, normal)
        m = build_marker(os.path.join(self.dir.name, "marker.md3"))
        (at, _, s), = list(m.surfaces())
        self.assertEqual(m.vertex(at, s, 0, 2)[1], 0x0040)  # the ring's +x point

    def test_lod_files_take_the_stem_and_a_number(self):
        description = os.path.join(self.dir.name, "three.py")
        with open(description, "w") as f:
            f.write("LODS = (0, 1, 2)\n"
                    "def build(m, lod):\n"
                    "    s = m.surface('s%d' % lod)\n"
                    "    for i in range(3 + lod):\n"
                    "        s.vertex(st=(0, 0), xyz=(i, 0, 0))\n"
                    "    s.triangle(0, 1, 2)\n")
        out = os.path.join(self.dir.name, "models", "a.md3")
        subprocess.run([sys.executable, os.path.join(TOOL, "modelbuild.py"), description, out], check=True)
        for lod, name in ((0, "a.md3"), (1, "a_1.md3"), (2, "a_2.md3")):
            with open(os.path.join(self.dir.name, "models", name), "rb") as f:
                m = Md3File(f.read())
            (_, surface, s), = list(m.surfaces())
            self.assertEqual((surface, s["verts"]), ("s%d" % lod, 3 + lod))
        self.assertEqual(modelbuild.lod_path("models/x.y/a.md3", 2), "models/x.y/a_2.md3")


if __name__ == "__main__":
    unittest.main()
