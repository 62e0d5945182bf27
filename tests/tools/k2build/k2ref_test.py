# The reference computation: bone matrices at whole frames and blends, skinned vertices, bone and tag bolts
# and their world form, each against a hand computation. Fixtures: one- and two-bone models made in the test.
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.abspath(os.path.join(HERE, "..", "..", "..", "tools", "k2build"))
sys.path.insert(0, TOOL)

import k2build  # noqa: E402
import k2ref  # noqa: E402

R = math.sqrt(0.5)


def hinge(rest=k2build.IDENTITY):
    """A root at the origin and an arm at (10, 0, 0); frame 1 turns the arm 90 degrees about its own z."""
    m = k2build.Model("hinge")
    m.bone("root")
    m.bone("arm", parent="root", origin=(10, 0, 0), rotation=rest)
    a = m.animation("bend", frames=2)
    a.key(0, "arm")
    a.key(1, "arm", turn=k2build.turn("z", 90))
    body = m.surface("body")
    g = body.lod(0)
    g.vertex((20, 0, 0), weights="arm")
    g.vertex((20, 0, 0), weights=[("root", 0.25), ("arm", 0.75)])
    g.vertex((5, 0, 0), weights="root")
    return m


class MatrixAsserts:
    def assertVector(self, got, want, places=9):
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, places=places)
        self.assertEqual(len(got), len(want))

    def assertMatrix(self, got, want, places=9):
        for row, want_row in zip(got, want):
            self.assertVector(row, want_row, places)


class ReferenceTest(MatrixAsserts, unittest.TestCase):
    def test_rest_frame_gives_the_root_matrix_for_every_bone(self):
        m = hinge(rest=k2build.turn("x", 33))
        for b in k2ref.bone_matrices(m, 0, k2ref.QUARTER_TURN):
            self.assertMatrix(b, k2ref.QUARTER_TURN)

    def test_a_turned_bone_pivots_about_its_own_origin(self):
        # About z through (10, 0, 0): (20, 0, 0) goes to (10, 10, 0).
        bones = k2ref.bone_matrices(hinge(), 1, k2ref.IDENTITY)
        self.assertMatrix(bones[1], [[0, -1, 0, 10], [1, 0, 0, -10], [0, 0, 1, 0]])
        self.assertVector(k2build.transform(bones[1], (20, 0, 0)), (10, 10, 0))

    def test_the_quarter_turn_root_comes_first(self):
        bones = k2ref.bone_matrices(hinge(), 1, k2ref.QUARTER_TURN)
        # (10, 10, 0) turned a quarter about z: (-10, 10, 0).
        self.assertVector(k2build.transform(bones[1], (20, 0, 0)), (-10, 10, 0))

    def test_a_turned_rest_frame_turns_the_bone_about_its_own_axes(self):
        # Rest turned 90 about y: the bone's own z is model x, so frame 1 turns
        # the arm 90 degrees about model x through (10, 0, 0).
        bones = k2ref.bone_matrices(hinge(rest=k2build.turn("y", 90)), 1, k2ref.IDENTITY)
        self.assertVector(k2build.transform(bones[1], (10, 0, -10)), (10, 10, 0))
        self.assertVector(k2build.transform(bones[1], (10, 3, 0)), (10, 0, 3))

    def test_skinned_vertices_sum_their_weighted_bones(self):
        out = k2ref.reference(hinge(), 1, k2ref.IDENTITY)
        one, mixed, still = out["vertices"]["body"]
        self.assertVector(one, (10, 10, 0))
        # 0.25 x (20, 0, 0) + 0.75 x (10, 10, 0)
        self.assertVector(mixed, (12.5, 7.5, 0))
        self.assertVector(still, (5, 0, 0))

    def test_a_bone_bolt_is_the_bone_matrix_times_its_rest_frame(self):
        out = k2ref.reference(hinge(), 1, k2ref.IDENTITY, bolts=["arm"])
        self.assertMatrix(out["bolts"]["arm"], [[0, -1, 0, 10], [1, 0, 0, 0], [0, 0, 1, 0]])

    def test_a_tag_bolt_from_its_first_three_vertices(self):
        # Vertices (0, 0, 0), (1, 0, 0), (0, 1, 0) on identity bones: origin
        # (0, 1, 0), columns (0, -1, 0), (1, 0, 0), (0, 0, 1).
        m = k2build.Model("tag")
        m.bone("b")
        g = m.surface("tag", flags=0x2).lod(0)
        for p in ((0, 0, 0), (1, 0, 0), (0, 1, 0)):
            g.vertex(p, weights="b")
        out = k2ref.reference(m, 0, k2ref.IDENTITY)
        self.assertMatrix(out["bolts"]["tag"], [[0, 1, 0, 0], [-1, 0, 0, 1], [0, 0, 1, 0]])

    def test_the_tag_helper_gives_its_frame_and_follows_its_bone(self):
        m = hinge()
        m.tag("tag", bone="arm", origin=(20, 0, 0), axes=((0, 0, 1), (0, 1, 0)))
        out = k2ref.reference(m, 1, k2ref.IDENTITY)
        # The frame (x = +z, y = +y, z = -x at rest) at (20, 0, 0), turned with the arm.
        self.assertMatrix(out["bolts"]["tag"], [[0, -1, 0, 10], [0, 0, -1, 10], [1, 0, 0, 0]])

    def test_a_surface_of_fewer_than_three_vertices_has_no_bolt(self):
        m = hinge()
        m.surface("small").lod(0).vertex((0, 0, 0), weights="root")
        out = k2ref.reference(m, 0, bolts=["small"], angles=(0, 0, 0))
        self.assertIsNone(out["bolts"]["small"])
        self.assertNotIn("small", out["world_bolts"])

    def test_a_name_that_is_both_surface_and_bone_is_the_surface(self):
        m = hinge()
        g = m.surface("arm").lod(0)
        for p in ((0, 0, 0), (1, 0, 0), (0, 1, 0)):
            g.vertex(p, weights="root")
        out = k2ref.reference(m, 0, k2ref.IDENTITY, bolts=["arm"])
        self.assertVector(out["bolts"]["arm"][1], (-1, 0, 0, 1))

    def test_a_blend_mixes_stored_frames_and_unsquashes(self):
        # Half way from no turn to 90 about z: the element-wise mix has rows
        # (0.5, -0.5, 0), (0.5, 0.5, 0), each of length 0.707, which the
        # unsquash makes the 45 degree turn; the child follows it.
        m = k2build.Model("blend")
        m.bone("b", origin=(0, 0, 0))
        m.bone("c", parent="b", origin=(0, 0, 7))
        a = m.animation("a", frames=2)
        a.key(0, "b")
        a.key(1, "b", turn=k2build.turn("z", 90))
        for bone in k2ref.bone_matrices(m, 0, k2ref.IDENTITY, next_frame=1, lerp=0.5):
            self.assertMatrix(bone, [[R, -R, 0, 0], [R, R, 0, 0], [0, 0, 1, 0]])

    def test_a_blend_of_a_turned_rest_frame_unsquashes_in_its_own_axes(self):
        # Rest turned 90 about y at (0, 0, 10), blended half way to a further
        # 90 about its own z (model x): a 45 degree turn about model x
        # through (0, 0, 10).
        m = k2build.Model("blend")
        m.bone("b", origin=(0, 0, 10), rotation=k2build.turn("y", 90))
        a = m.animation("a", frames=2)
        a.key(0, "b")
        a.key(1, "b", turn=k2build.turn("z", 90))
        bone, = k2ref.bone_matrices(m, 0, k2ref.IDENTITY, next_frame=1, lerp=0.5)
        self.assertVector(k2build.transform(bone, (0, 0, 0)), (0, 10 * R, 10 - 10 * R))

    def test_a_blend_from_a_replaced_animation(self):
        # One bone, frame 0 no turn, frame 1 a quarter turn about z.
        m = k2build.Model("blend")
        m.bone("b")
        a = m.animation("a", frames=2)
        a.key(0, "b")
        a.key(1, "b", turn=k2build.turn("z", 90))
        quarter = [[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0]]
        cases = [
            # frame, blend (old frame, old next, fraction, weight of the new), the bone's matrix
            (1, (0, 1, 0.0, 1.0), quarter),  # the new animation alone
            (1, (0, 1, 0.0, 0.5), [[R, -R, 0, 0], [R, R, 0, 0], [0, 0, 1, 0]]),  # half of each, unsquashed
            (0, (0, 1, 1.0, 0.0), quarter),  # the old one alone, all the way to its next frame
            (0, (0, 1, 0.0, 0.0), k2ref.IDENTITY),  # the old one alone at its frame
        ]
        for frame, blend, want in cases:
            with self.subTest(frame=frame, blend=blend):
                bone, = k2ref.bone_matrices(m, frame, k2ref.IDENTITY, blend=blend)
                self.assertMatrix(bone, want)

    def test_a_new_origin_root_puts_the_bolt_on_the_origin(self):
        m = hinge()
        m.tag("tag", bone="arm", origin=(20, 0, 0))
        root = k2ref.new_origin_root(m, 1, "tag")
        # On the quarter turn the tag sits at (-10, 10, 0): the root moves everything back by that.
        self.assertMatrix(root, [[0, -1, 0, 10], [1, 0, 0, -10], [0, 0, 1, 0]])
        out = k2ref.reference(m, 1, root)
        self.assertVector([row[3] for row in out["bolts"]["tag"]], (0, 0, 0))
        # The root's own vertex (5, 0, 0): turned to (0, 5, 0), then moved.
        self.assertVector(out["vertices"]["body"][2], (10, -5, 0))

    def test_the_world_bolt_scales_its_translation_by_the_nonzero_components(self):
        bolt = k2ref.world_bolt([[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]], (0, 0, 0), (0, 0, 0), (2, 0, 3))
        self.assertVector([row[3] for row in bolt], (2, 2, 9))

    def test_the_world_bolt_turns_by_the_angles_and_moves_to_the_origin(self):
        # Yaw 90: forward (0, 1, 0), left (-1, 0, 0), up (0, 0, 1).
        out = k2ref.reference(hinge(), 1, k2ref.IDENTITY, bolts=["arm"], angles=(0, 90, 0), origin=(100, 0, 5))
        self.assertMatrix(out["world_bolts"]["arm"], [[-1, 0, 0, 100], [0, -1, 0, 10], [0, 0, 1, 5]])

    def test_world_bolt_rows_are_normalised(self):
        # A row of length 0 stays as it is.
        bolt = k2ref.world_bolt([[2, 0, 0, 1], [0, 0, 0, 2], [0, 3, 4, 3]], (0, 0, 0), (0, 0, 0))
        self.assertMatrix(bolt, [[1, 0, 0, 1], [0, 0, 0, 2], [0, 0.6, 0.8, 3]])


class CommandLineTest(MatrixAsserts, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.description = os.path.join(self.dir.name, "hinge.py")
        with open(self.description, "w") as f:
            f.write("def build(m):\n    m.bone('root')\n    m.bone('arm', parent='root', origin=(10, 0, 0))\n"
                    "    m.animation('rest', frames=3)\n"
                    "    m.animation('bend', frames=2).key(1, 'arm', turn=turn('z', 90))\n")

    def tearDown(self):
        self.dir.cleanup()

    def run_ref(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOL, "k2ref.py"), self.description] + list(args),
                              capture_output=True, text=True)

    def test_frames_of_a_named_animation_and_json_output(self):
        result = self.run_ref("--animation", "bend", "--frame", "1", "--root", "identity", "--bolt", "arm")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = json.loads(result.stdout)
        self.assertEqual(out["frame"], 4)
        self.assertAlmostEqual(out["bolts"]["arm"][0][0], 0, places=9)
        self.assertAlmostEqual(out["bolts"]["arm"][1][0], 1, places=9)
        self.assertEqual(list(out["bones"]), ["root", "arm"])

    def test_blend_and_new_origin_options(self):
        result = self.run_ref("--animation", "bend", "--frame", "1", "--blend", "0", "1", "0", "0.5",
                              "--new-origin", "arm", "--bolt", "arm", "--angles", "0", "0", "0", "--origin", "1", "2",
                              "3", "--scale", "1", "1", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = json.loads(result.stdout)
        self.assertVector([row[3] for row in out["bolts"]["arm"]], (0, 0, 0), places=6)
        self.assertVector([row[3] for row in out["world_bolts"]["arm"]], (1, 2, 3), places=6)

    def test_frames_and_names_outside_the_model_are_refused(self):
        for args in (["--frame", "5"], ["--frame", "-1"], ["--animation", "bend", "--frame", "2"],
                     ["--animation", "none", "--frame", "0"], ["--frame", "0", "--bolt", "nobody"],
                     ["--frame", "0", "--lod", "1"], ["--frame", "0", "--blend", "0", "9", "0", "1"],
                     ["--frame", "0", "--new-origin", "nothing"]):
            with self.subTest(args=args):
                result = self.run_ref(*args)
                self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
