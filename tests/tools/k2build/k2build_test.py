# The skeletal model writer: the one-bone animation against the built-in "*default.kra", both layouts
# read back by the written format, bone compression, weight packing, and what it refuses. Fixtures: small
# models made in the test, the demo figure (tools/k2build/figure.py), and the default image written by hand.
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "k2build")
sys.path.insert(0, TOOL)
sys.path.insert(0, HERE)

import k2build  # noqa: E402
import k2read  # noqa: E402
import k2ref  # noqa: E402

QUARTER = [[0, -1, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0]]
# Rotations are stored in 1/16383 steps, translations in 1/64 units: a decoded
# matrix of a figure 64 units tall is good to this much.
ROTATION_TOLERANCE = 4e-4
TRANSLATION_TOLERANCE = 0.05


def default_image():
    """The built-in "*default.kra", byte by byte from its description."""
    identity = struct.pack("<12f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0)
    bone_name = b"Vexlook internal default"
    image = (b"2RKA" + struct.pack("<i", 6) + b"*default".ljust(64, b"\0")
             + struct.pack("<f6i", 1.0, 1, 276, 1, 280, 104, 294) + struct.pack("<i", 4)
             + bone_name + b"\xcd" * (64 - len(bone_name)) + struct.pack("<Ii", 0, -1) + identity + identity
             + struct.pack("<i", 0) + b"\0\0\0" + b"\0" + struct.pack("<7H", *[3 * 16383] + [2 * 16383] * 3
                                                                       + [512 * 64] * 3))
    assert len(image) == 294
    return image


def assert_matrix_close(test, got, want, what):
    for i in range(3):
        for j in range(3):
            test.assertAlmostEqual(got[i][j], want[i][j], delta=ROTATION_TOLERANCE, msg="%s [%d][%d]" % (what, i, j))
        test.assertAlmostEqual(got[i][3], want[i][3], delta=TRANSLATION_TOLERANCE, msg="%s [%d][3]" % (what, i))


def two_bone_arm():
    """A root and an arm whose rest frame is turned, keyed with turns and moves over 5 frames."""
    m = k2build.Model("arm")
    m.bone("root", origin=(1, 2, 3), rotation=k2build.turn("z", 30))
    m.bone("arm", parent="root", origin=(0, 0, 10), rotation=k2build.turn("y", 90))
    m.bone("tip", parent="arm", origin=(0, 0, 20))
    a = m.animation("swing", frames=5)
    a.key(0, "arm", turn=k2build.turn("x", -20))
    a.key(4, "arm", turn=k2build.turn((1, 1, 0), 120), move=(0, 0, 2))
    a.key(2, "root", turn=k2build.turn("z", 45), move=(5, -3, 1))
    a.key(3, "tip", turn=k2build.turn("y", 170))
    return m


class DefaultAnimationTest(unittest.TestCase):
    def test_one_bone_output_is_the_default_image_but_for_name_and_fill(self):
        m = k2build.Model("anything")
        m.bone("Vexlook internal default")
        written = m.pack_animation()
        image = default_image()
        self.assertEqual(len(written), len(image))
        # The internal name (8..71) and the bone name's fill after its 24 characters (128..167).
        masked = set(range(8, 72)) | set(range(104 + 24, 104 + 64))
        differing = [i for i in range(len(image)) if written[i] != image[i] and i not in masked]
        self.assertEqual(differing, [])
        self.assertEqual(written[104:128], b"Vexlook internal default")


class CompressionTest(unittest.TestCase):
    def test_compressed_bones_of_known_rotations_and_translations(self):
        half = math.sqrt(0.5)
        cases = [
            # matrix, the seven stored values (hand computed: (q + 2) x 16383 and (t + 512) x 64, rounded)
            (k2ref.IDENTITY, (49149, 32766, 32766, 32766, 32768, 32768, 32768)),
            (k2build.quat_matrix(k2build.turn("z", 90), (1, -2, 0.5)),
             (round((2 + half) * 16383), 32766, 32766, round((2 + half) * 16383), 32832, 32640, 32800)),
            # A half turn about x: w = 0, x = 1.
            (k2build.quat_matrix(k2build.turn("x", 180), (-512, 0, 511.984375)), (32766, 49149, 32766, 32766, 0,
                                                                                  32768, 65535)),
            # w kept positive: a turn of 270 about z is stored as -90.
            (k2build.quat_matrix(k2build.turn("z", 270)), (round((2 + half) * 16383), 32766, 32766,
                                                           round((2 - half) * 16383), 32768, 32768, 32768)),
        ]
        for matrix, values in cases:
            with self.subTest(values=values):
                self.assertEqual(struct.unpack("<7H", k2build.compress_bone(matrix)), values)

    def test_translation_outside_the_range_is_refused(self):
        for t in (512, -512.01, 1e6):
            with self.subTest(t=t), self.assertRaises(ValueError):
                k2build.compress_bone(k2build.quat_matrix(k2build.IDENTITY, (0, t, 0)))


class AnimationFileTest(unittest.TestCase):
    def test_layout_chains_header_table_skeleton_index_and_pool(self):
        m = two_bone_arm()
        data = m.pack_animation()
        a = k2read.Animation(data)
        self.assertEqual((a.ident, a.version, a.name, a.scale), (b"2RKA", 6, "arm", 1.0))
        self.assertEqual((a.frames, a.bone_count, a.end), (5, 3, len(data)))
        self.assertEqual(a.skeleton, 100 + 4 * 3)
        self.assertEqual(a.bones[0]["at"], a.skeleton)
        for b in range(2):
            self.assertEqual(a.bones[b + 1]["at"], a.bones[b]["at"] + a.bones[b]["size"])
        self.assertEqual(a.frame_index, a.bones[2]["at"] + a.bones[2]["size"])
        self.assertEqual(a.pool, a.frame_index + 48)  # 5 x 3 entries of 3 bytes, padded to 4
        self.assertEqual((a.end - a.pool) % 14, 0)
        highest = max(a.pool_index(f, b) for f in range(5) for b in range(3))
        self.assertEqual(a.pool + 14 * (highest + 1), a.end)
        self.assertEqual([(b["name"], b["parent"], b["children"]) for b in a.bones],
                         [("root", -1, [1]), ("arm", 0, [2]), ("tip", 1, [])])

    def test_base_poses_and_inverses_are_the_rest_frames(self):
        a = k2read.Animation(two_bone_arm().pack_animation())
        c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
        assert_matrix_close(self, a.bones[0]["base"], [[c, -s, 0, 1], [s, c, 0, 2], [0, 0, 1, 3]], "root base")
        assert_matrix_close(self, a.bones[1]["base"], [[0, 0, 1, 0], [0, 1, 0, 0], [-1, 0, 0, 10]], "arm base")
        for b in a.bones:
            assert_matrix_close(self, k2read.product(b["base"], b["inverse"]), k2ref.IDENTITY, b["name"])

    def test_equal_bones_share_a_pool_entry(self):
        m = k2build.Model("still")
        for name in ("a", "b", "c"):
            m.bone(name)
        m.animation("still", frames=4)
        a = k2read.Animation(m.pack_animation())
        self.assertEqual({a.pool_index(f, b) for f in range(4) for b in range(3)}, {0})
        self.assertEqual(a.end - a.pool, 14)

    def test_decoded_frames_chain_to_the_reference_bone_matrices(self):
        # Independent routes: the reference chains the described rest frames
        # and deltas; this decodes what the writer stored and chains it.
        m = two_bone_arm()
        a = k2read.Animation(m.pack_animation())
        for frame in range(5):
            want = k2ref.bone_matrices(m, frame, QUARTER)
            got = a.chained(frame, QUARTER)
            for b in range(3):
                assert_matrix_close(self, got[b], want[b], "frame %d bone %d" % (frame, b))

    def test_keys_between_frames_are_interpolated_and_hold_outside(self):
        m = k2build.Model("keys")
        m.bone("b")
        a = m.animation("a", frames=6)
        a.key(1, "b", turn=k2build.turn("z", 10), move=(0, 0, 0))
        a.key(5, "b", turn=k2build.turn("z", 50), move=(4, 0, 0))
        for frame, degrees, x in ((0, 10, 0), (1, 10, 0), (2, 20, 1), (4, 40, 3), (5, 50, 4)):
            q, move = m.delta(0, frame)
            self.assertAlmostEqual(math.degrees(2 * math.acos(q[0])), degrees, places=6)
            self.assertAlmostEqual(move[0], x, places=6)

    def test_animations_follow_one_another_and_a_model_without_any_has_the_rest_frame(self):
        m = k2build.Model("two")
        m.bone("b")
        first = m.animation("first", frames=3)
        second = m.animation("second", frames=4)
        self.assertEqual((first.first, second.first, m.file_frame_count()), (0, 3, 7))
        second.key(0, "b", move=(1, 0, 0))
        a = k2read.Animation(m.pack_animation())
        self.assertEqual(a.frames, 7)
        self.assertAlmostEqual(a.local(2, 0)[0][3], 0)
        self.assertAlmostEqual(a.local(3, 0)[0][3], 1)
        empty = k2build.Model("empty")
        empty.bone("b")
        self.assertEqual(k2read.Animation(empty.pack_animation()).frames, 1)


def small_mesh(lods=1):
    m = k2build.Model("mesh")
    m.bone("root")
    m.bone("arm", parent="root", origin=(0, 0, 10))
    m.lods(lods)
    body = m.surface("body", shader="models/test/body", flags=0)
    g = body.lod(0)
    a = g.vertex((0, 0, 0), normal=(0, 0, 2), st=(0.25, 0.5), weights="root")
    b = g.vertex((1, 0, 0), weights=[("root", 0.25), ("arm", 0.75)])
    c = g.vertex((0, 1, 0), weights=[("arm", 1), ("root", 1), ("arm", 1), ("root", 1)])
    g.triangle(a, b, c)
    m.surface("cap", shader="[brackets", parent="body", flags=0x100)
    m.tag("tag_arm", bone="arm", origin=(0, 0, 12), parent="body")
    return m


class MeshFileTest(unittest.TestCase):
    def test_layout_chains_header_hierarchy_lods_and_surfaces(self):
        m = small_mesh(lods=3)
        data = m.pack_mesh("models/test/anim")
        k = k2read.Mesh(data)
        self.assertEqual((k.ident, k.version, k.name, k.anim_file), (b"2RKM", 6, "mesh", "models/test/anim"))
        self.assertEqual((k.anim_handle, k.bone_count, k.lod_count, k.surface_count, k.end), (0, 2, 3, 3, len(data)))
        self.assertEqual(k.hierarchy, 164 + 4 * 3)
        self.assertEqual(k.entries[0]["at"], k.hierarchy)
        for s in range(2):
            self.assertEqual(k.entries[s + 1]["at"], k.entries[s]["at"] + k.entries[s]["size"])
        self.assertEqual(k.lod_offset, k.entries[2]["at"] + k.entries[2]["size"])
        lods = k.lods()
        self.assertEqual(lods[-1][0] + lods[-1][1], len(data))
        for lod, (start, _) in enumerate(lods):
            at = start + 4 + 4 * 3
            for s in range(3):
                surf = k.surface(lod, s)
                self.assertEqual((surf["at"], surf["index"], surf["type"]), (at, s, 0))
                # Texture coordinates directly after the vertices, and nothing after them.
                self.assertEqual(surf["ofs_verts"] + 40 * surf["verts"], surf["next"])
                at += surf["next"]
            self.assertEqual(at, lods[lod + 1][0] if lod + 1 < len(lods) else len(data))

    def test_hierarchy_entries_keep_names_flags_shaders_and_links(self):
        k = k2read.Mesh(small_mesh().pack_mesh("x"))
        self.assertEqual([(e["name"], e["flags"], e["shader"], e["shader_number"], e["parent"], e["children"])
                          for e in k.entries],
                         [("body", 0, "models/test/body", 0, -1, [1, 2]), ("cap", 0x100, "[brackets", 0, 0, []),
                          ("tag_arm", 0x2, "", 0, 0, [])])

    def test_vertices_keep_positions_normals_st_and_weights(self):
        k = k2read.Mesh(small_mesh().pack_mesh("x"))
        s = k.surface(0, 0)
        self.assertEqual((s["verts"], s["triangle_list"], s["bone_refs"]), (3, [(0, 1, 2)], [0, 1]))
        normal, xyz, weights, st = k.vertex(s, 0)
        self.assertEqual((normal, xyz, weights, st), ((0, 0, 1), (0, 0, 0), [(0, 1.0)], (0.25, 0.5)))
        _, xyz, weights, _ = k.vertex(s, 1)
        self.assertEqual(xyz, (1, 0, 0))
        self.assertEqual([b for b, _ in weights], [0, 1])
        self.assertAlmostEqual(weights[0][1], 0.25, delta=0.5 / 1023)
        _, _, weights, _ = k.vertex(s, 2)
        self.assertEqual([b for b, _ in weights], [1, 0, 1, 0])
        for _, w in weights:
            self.assertAlmostEqual(w, 0.25, delta=1.5 / 1023)

    def test_packed_weight_words(self):
        # Each case: weights, then the packed word and the three low weight bytes, worked out by hand.
        cases = [
            ([("a", 1.0)], 0, (0, 0, 0)),
            # bits 30-31 = 1, weight byte 0 = 255 and bits 20-21 = 3: weights 1023 / 1023 and 0
            ([("a", 1.0), ("b", 0.0)], (1 << 30) | (1 << 5) | (3 << 20), (255, 0, 0)),
            # 0.25 x 1023 = 255.75: 256 = high bits 1, low byte 0
            ([("b", 0.25), ("a", 0.75)], (1 << 30) | (0 << 0) | (1 << 5) | (1 << 20), (0, 0, 0)),
            ([("a", 0.1), ("b", 0.2), ("c", 0.3), ("d", 0.4)],
             (3 << 30) | (0 << 0) | (1 << 5) | (2 << 10) | (3 << 15) | (0 << 20) | (0 << 22) | (1 << 24),
             (102, 205, 51)),
        ]
        for weights, word, low in cases:
            with self.subTest(weights=weights):
                m = k2build.Model("w")
                for name in ("a", "b", "c", "d"):
                    m.bone(name)
                m.surface("s").lod(0).vertex((0, 0, 0), weights=weights)
                data = m.pack_mesh("x")
                k = k2read.Mesh(data)
                s = k.surface(0, 0)
                at = s["at"] + s["ofs_verts"] + 24
                refs = s["bone_refs"]
                self.assertEqual(refs, [m.bone_index(b) for b, _ in weights])
                self.assertEqual(struct.unpack_from("<I3B", data, at), (word,) + low)

    def test_rounded_weights_never_leave_the_last_below_zero(self):
        m = k2build.Model("w")
        for name in ("a", "b", "c"):
            m.bone(name)
        m.surface("s").lod(0).vertex((0, 0, 0), weights=[("a", 0.5), ("b", 0.5), ("c", 0.0)])
        k = k2read.Mesh(m.pack_mesh("x"))
        weights = k.vertex(k.surface(0, 0), 0)[2]
        self.assertGreaterEqual(weights[-1][1], 0)
        self.assertAlmostEqual(sum(w for _, w in weights), 1)

    def test_a_lod_without_geometry_takes_the_nearest_lower_ones(self):
        m = small_mesh(lods=3)
        body = m.surfaces[0]
        g = body.lod(2)
        g.vertex((5, 5, 5), weights="root")
        k = k2read.Mesh(m.pack_mesh("x"))
        self.assertEqual([k.surface(lod, 0)["verts"] for lod in range(3)], [3, 3, 1])
        self.assertEqual(k.vertex(k.surface(1, 0), 1)[1], (1, 0, 0))
        self.assertEqual(k.vertex(k.surface(2, 0), 0)[1], (5, 5, 5))
        # the surface without geometry at all is empty on every level
        self.assertEqual([k.surface(lod, 1)["verts"] for lod in range(3)], [0, 0, 0])

    def test_tag_vertices_give_the_frame_asked_for(self):
        m = k2build.Model("t")
        m.bone("b")
        m.tag("tag", bone="b", origin=(1, 2, 3), axes=((0, 0, -1), (0, -1, 0)), size=2)
        k = k2read.Mesh(m.pack_mesh("x"))
        s = k.surface(0, 0)
        self.assertEqual([k.vertex(s, v)[1] for v in range(3)], [(1, 2, 1), (1, 0, 1), (1, 2, 3)])
        self.assertEqual(k.entries[0]["flags"], 0x2)

    def test_descriptions_that_cannot_be_written_are_refused(self):
        def five_weights(m):
            m.surface("s").lod(0).vertex((0, 0, 0), weights=[("b0", 1)] * 5)

        def no_weight(m):
            m.surface("s").lod(0).vertex((0, 0, 0), weights=[("b0", 0)])

        def thirty_three_bones(m):
            g = m.surface("s").lod(0)
            for b in range(33):
                g.vertex((0, 0, 0), weights="b%d" % b)
            m.pack_mesh("x")

        def unknown_bone(m):
            m.surface("s").lod(0).vertex((0, 0, 0), weights="nobody")

        def far_translation(m):
            a = m.animation("a", frames=1)
            a.key(0, "b0", move=(600, 0, 0))
            m.pack_animation()

        for case in (five_weights, no_weight, thirty_three_bones, unknown_bone, far_translation):
            with self.subTest(case=case.__name__):
                m = k2build.Model("bad")
                for b in range(33):
                    m.bone("b%d" % b)
                with self.assertRaises(ValueError):
                    case(m)

    def test_thirty_two_bones_on_a_surface_are_written(self):
        m = k2build.Model("many")
        g = m.surface("s").lod(0)
        for b in range(32):
            m.bone("b%d" % b)
            g.vertex((b, 0, 0), weights="b%d" % b)
        k = k2read.Mesh(m.pack_mesh("x"))
        s = k.surface(0, 0)
        self.assertEqual(s["bone_refs"], list(range(32)))
        self.assertEqual(k.vertex(s, 31)[2], [(31, 1.0)])


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, *args):
        return subprocess.run([sys.executable, os.path.join(TOOL, "k2build.py")] + list(args), capture_output=True)

    def test_writes_mesh_and_animation_and_names_the_animation(self):
        description = os.path.join(self.dir.name, "one.py")
        with open(description, "w") as f:
            f.write("def build(m):\n    m.bone('root', rotation=turn('z', 90))\n"
                    "    m.surface('s').lod(0).vertex((0, 0, 0), weights='root')\n")
        out = os.path.join(self.dir.name, "sub", "one")
        self.assertEqual(self.run_tool(description, out).returncode, 0)
        with open(out + ".krm", "rb") as f:
            mesh = k2read.Mesh(f.read())
        with open(out + ".kra", "rb") as f:
            anim = k2read.Animation(f.read())
        self.assertEqual((mesh.name, mesh.anim_file, anim.name, anim.bone_count), ("one", "one", "one", 1))
        self.assertEqual(self.run_tool("--anim-file", "models/x/one", description, out).returncode, 0)
        with open(out + ".krm", "rb") as f:
            self.assertEqual(k2read.Mesh(f.read()).anim_file, "models/x/one")
        with open(out + ".kra", "rb") as f:
            self.assertEqual(k2read.Animation(f.read()).name, "models/x/one", "the animation names itself alike")

    def test_bad_arguments_give_the_usage(self):
        result = self.run_tool("only_one")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"usage", result.stderr)


if __name__ == "__main__":
    unittest.main()
