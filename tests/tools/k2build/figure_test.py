# The demo figure: its files against the bone table, frames and surfaces its docstring promises, every frame
# decoded from the written animation against the reference, and its wave raising the right hand. Fixture:
# tools/k2build/figure.py written by the tool into a temporary directory.
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.abspath(os.path.join(HERE, "..", "..", "..", "tools", "k2build"))
sys.path.insert(0, TOOL)
sys.path.insert(0, HERE)

import k2build  # noqa: E402
import k2read  # noqa: E402
import k2ref  # noqa: E402
from k2build_test import assert_matrix_close  # noqa: E402

FIGURE = os.path.join(TOOL, "figure.py")
# The bones the ragdoll and inverse kinematics look for by name.
RAGDOLL_BONES = ["model_root", "pelvis", "lower_lumbar", "upper_lumbar", "thoracic", "cranium", "rhumerus",
                 "lhumerus", "rradius", "lradius", "rfemurYZ", "lfemurYZ", "rtibia", "ltibia", "rhand", "lhand",
                 "rtalus", "ltalus", "rradiusX", "lradiusX", "rfemurX", "lfemurX", "ceyebrow", "Motion"]


class FigureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        base = os.path.join(cls.dir.name, "model")
        subprocess.run([sys.executable, os.path.join(TOOL, "k2build.py"), FIGURE, base], check=True)
        with open(base + ".krm", "rb") as f:
            cls.mesh = k2read.Mesh(f.read())
        with open(base + ".kra", "rb") as f:
            cls.anim = k2read.Animation(f.read())
        cls.model = k2build.load_description(FIGURE)
        with open(FIGURE) as f:
            cls.docstring = f.read().split('"""')[1]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_skeleton_is_the_docstring_table_with_every_ragdoll_bone(self):
        rows = re.findall(r"^\s+(\d+) (\w+)\s+(\S+)\s+\((-?\d+), (-?\d+), (-?\d+)\)(\s+limb)?$", self.docstring,
                          re.MULTILINE)
        self.assertEqual(len(rows), self.anim.bone_count)
        names = [b["name"] for b in self.anim.bones]
        self.assertEqual(sorted(names), sorted(RAGDOLL_BONES))
        for number, name, parent, x, y, z, limb in rows:
            bone = self.anim.bones[int(number)]
            self.assertEqual(bone["name"], name)
            self.assertEqual(bone["parent"], -1 if parent == "-" else names.index(parent))
            base = bone["base"]
            self.assertEqual([base[i][3] for i in range(3)], [float(x), float(y), float(z)])
            # a limb's own x axis points down the limb at rest
            self.assertEqual([round(base[i][0], 6) for i in range(3)], [0, 0, -1] if limb else [1, 0, 0])

    def test_mesh_names_its_animation_and_has_two_lods_and_the_hand_tags(self):
        self.assertEqual(self.mesh.anim_file, "models/players/figure/model")
        self.assertEqual((self.mesh.lod_count, self.mesh.bone_count), (2, 24))
        names = [e["name"] for e in self.mesh.entries]
        for side, bone in (("r", "rhand"), ("l", "lhand")):
            # the palm tag and the saber's hand bolt, the last two surfaces
            for name in ("tag_%shand" % side, "*%s_hand" % side):
                tag = names.index(name)
                entry = self.mesh.entries[tag]
                self.assertEqual((entry["flags"], entry["parent"]), (0x2, names.index("%s_hand" % side)))
                surface = self.mesh.surface(0, tag)
                self.assertEqual(surface["verts"], 3)
                bone_number = [b["name"] for b in self.anim.bones].index(bone)
                self.assertEqual(surface["bone_refs"], [bone_number])
        self.assertEqual(names[-2:], ["*r_hand", "*l_hand"])
        for number, entry in enumerate(self.mesh.entries):
            if not entry["flags"]:
                self.assertIn(entry["shader"], ("models/players/figure/skin", "models/players/figure/cloth"))
                self.assertEqual([self.mesh.surface(lod, number)["verts"] for lod in range(2)], [12, 8])

    def test_animations_have_the_docstring_frames(self):
        self.assertEqual(self.anim.frames, 40)
        self.assertEqual([(a.name, a.first, a.first + a.frames - 1) for a in self.model.animations],
                         [("idle", 0, 19), ("wave", 20, 39)])
        self.assertIn('"idle", frames 0 to 19', self.docstring)
        self.assertIn('"wave", frames 20 to 39', self.docstring)

    def test_every_decoded_frame_is_the_reference_within_the_quantisation(self):
        for frame in range(self.anim.frames):
            want = k2ref.bone_matrices(self.model, frame)
            got = self.anim.chained(frame, k2ref.QUARTER_TURN)
            for b, bone in enumerate(self.anim.bones):
                assert_matrix_close(self, got[b], want[b], "frame %d %s" % (frame, bone["name"]))

    def test_the_hand_bolts_are_the_palm_frames(self):
        for side in ("r", "l"):
            bolts = k2ref.reference(self.model, 5, bolts=["tag_%shand" % side, "*%s_hand" % side])["bolts"]
            assert_matrix_close(self, bolts["*%s_hand" % side], bolts["tag_%shand" % side], side)

    def test_the_wave_raises_the_right_palm_above_the_head_on_the_figure_right(self):
        rest = k2ref.reference(self.model, 0, bolts=["tag_rhand"])["bolts"]["tag_rhand"]
        # At rest the palm hangs at the right side (entity's -y after the quarter turn), 28 units up.
        self.assertAlmostEqual(rest[2][3], 28, delta=1)
        self.assertLess(rest[1][3], -5)
        for frame in range(20, 40):
            bolt = k2ref.reference(self.model, frame, bolts=["tag_rhand"])["bolts"]["tag_rhand"]
            self.assertGreater(bolt[2][3], 63)
            self.assertLess(bolt[1][3], -5)


if __name__ == "__main__":
    unittest.main()
