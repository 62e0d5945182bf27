# The demo's textures (Targa bricks, PNG tiles, JPEG sky, the world effects' particles) and its shader script against
# the demo map, the sky's cloud layer included, and the engine's projection shadow. Fixture: textures.py run into a
# scratch folder, the demo map, demo/base/shaders/tworooms.shader and zarvik.shader.
import math
import os
import struct
import subprocess
import sys
import unittest
import zlib

from support.bspfile import BspFile, Scratch, run_tool, SOURCE, TOOL

SHADER_SCRIPT = os.path.join(SOURCE, "demo", "base", "shaders", "tworooms.shader")


def read_tga(path):
    """RGB rows top first of an uncompressed 24-bit Targa, as its header says."""
    data = open(path, "rb").read()
    id_length, cmap, kind = data[0], data[1], data[2]
    width, height, bits, descriptor = struct.unpack_from("<HHBB", data, 12)
    assert (cmap, kind, bits) == (0, 2, 24)
    pixels = data[18 + id_length:]
    rows = [[tuple(pixels[(r * width + c) * 3:(r * width + c) * 3 + 3][::-1]) for c in range(width)]
            for r in range(height)]
    return rows if descriptor & 0x20 else rows[::-1]


def read_tga_rgba(path):
    """RGBA rows top first of an uncompressed 32-bit Targa, as its header says."""
    data = open(path, "rb").read()
    id_length, cmap, kind = data[0], data[1], data[2]
    width, height, bits, descriptor = struct.unpack_from("<HHBB", data, 12)
    assert (cmap, kind, bits) == (0, 2, 32)
    pixels = data[18 + id_length:]
    rows = [[tuple(pixels[(r * width + c) * 4:(r * width + c) * 4 + 4][2::-1]) + (pixels[(r * width + c) * 4 + 3],)
             for c in range(width)] for r in range(height)]
    return rows if descriptor & 0x20 else rows[::-1]


def read_png(path):
    """RGB rows of an 8-bit RGB PNG whose rows are all unfiltered or 'sub'/'up'-free (filter 0)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    assert (depth, colour) == (8, 2)
    raw = zlib.decompress(idat)
    rows = []
    for r in range(height):
        line = raw[r * (1 + 3 * width):(r + 1) * (1 + 3 * width)]
        assert line[0] == 0
        rows.append([tuple(line[1 + 3 * c:4 + 3 * c]) for c in range(width)])
    return rows


def read_jpeg(path):
    """RGB rows of a JPEG, decoded by djpeg into a binary PPM."""
    ppm = subprocess.run(["djpeg", "-pnm", path], capture_output=True, check=True).stdout
    parts = ppm.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    pixels = parts[3]
    return [[tuple(pixels[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)]
            for r in range(height)]


def shader_blocks(text):
    """name -> list of stages (each a list of lines) and the shader's own lines, from a shader script."""
    lines = [l.split("//")[0].strip() for l in text.splitlines()]
    lines = [l for l in lines if l]
    shaders, i = {}, 0
    while i < len(lines):
        name = lines[i]
        assert lines[i + 1] == "{", name
        i += 2
        own, stages = [], []
        while lines[i] != "}":
            if lines[i] == "{":
                stage, i = [], i + 1
                while lines[i] != "}":
                    stage.append(lines[i])
                    i += 1
                stages.append(stage)
            else:
                own.append(lines[i])
            i += 1
        shaders[name] = (own, stages)
        i += 1
    return shaders


class Textures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        subprocess.run([sys.executable, os.path.join(TOOL, "textures.py"), cls.scratch.dir.name], check=True)
        cls.dir = os.path.join(cls.scratch.dir.name, "textures", "tworooms")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.close()

    def test_bricks_are_a_targa_of_bricks_and_mortar(self):
        rows = read_tga(os.path.join(self.dir, "bricks.tga"))
        self.assertEqual((len(rows), len(rows[0])), (128, 128))
        self.assertEqual(rows[0][0], (186, 180, 168))      # mortar
        self.assertEqual(rows[10][10], (138, 50, 32))      # the first brick: (150, 62, 44) shaded by -12
        # The second course is shifted by half a brick: its joint lies at 32..35; shades (7 % 5 - 2) x 6 = 0
        # before the joint and ((7 + 13) % 5 - 2) x 6 = -12 after it.
        self.assertEqual(rows[40][10], (150, 62, 44))
        self.assertEqual(rows[40][33], (186, 180, 168))
        self.assertEqual(rows[40][40], (138, 50, 32))

    def test_tiles_are_a_png_checker(self):
        rows = read_png(os.path.join(self.dir, "tiles.png"))
        self.assertEqual((len(rows), len(rows[0])), (128, 128))
        self.assertEqual((rows[0][0], rows[10][10], rows[10][70], rows[70][70]),
                         ((60, 56, 52), (204, 186, 150), (150, 150, 156), (204, 186, 150)))

    def test_the_sky_is_a_jpeg_of_sky_blue(self):
        rows = read_jpeg(os.path.join(self.dir, "sky.jpg"))
        self.assertEqual((len(rows), len(rows[0])), (64, 64))
        for got, want in ((rows[0][32], (84, 140, 220)), (rows[63][32], (170, 205, 240))):
            self.assertTrue(all(abs(g - w) <= 6 for g, w in zip(got, want)), (got, want))


    def test_the_world_effects_particles_are_round_and_clear_at_their_clamped_edge(self):
        for name, side, shade in (("snowflake1", 16, None), ("snowpuff1", 16, None), ("alpha_smoke2b", 64, 0.25)):
            rows = read_tga_rgba(os.path.join(self.scratch.dir.name, "gfx", "effects", name + ".tga"))
            self.assertEqual((len(rows), len(rows[0])), (side, side), name)
            ring = rows[0] + rows[-1] + [row[0] for row in rows] + [row[-1] for row in rows]
            self.assertTrue(all(p[3] == 0 for p in ring), name)
            self.assertGreaterEqual(rows[side // 2][side // 2][3], 200, name)  # dense in the middle
            for row in rows:
                for r, g, b, a in row:
                    # White, or (the smoke, also added: "sand") a quarter as bright a grey as it is opaque.
                    self.assertEqual(r, g, name)
                    self.assertEqual(g, b, name)
                    if shade is None:
                        self.assertEqual(r, 255, name)
                    else:
                        self.assertLessEqual(abs(r - a * shade), 1, name)


def cloud_coordinates(direction, height, radius=65536.0):
    """The sky's cloud-layer texture coordinates of a direction from the eye: the angles that the point where it
    meets a sphere of radius + height, centred radius below the eye, makes with the x and y axes."""
    x, y, z = direction
    # The ray t * direction meets |t * direction + (0, 0, radius)| = radius + height.
    a, b, c = x * x + y * y + z * z, 2 * z * radius, -(2 * radius * height + height * height)
    t = (-b + math.sqrt(b * b - 4 * a * c)) / (2 * a)
    w = (t * x, t * y, t * z + radius)
    length = math.sqrt(sum(v * v for v in w))
    return math.acos(w[0] / length), math.acos(w[1] / length)


class ShaderScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shaders = shader_blocks(open(SHADER_SCRIPT).read())
        cls.scratch = Scratch()
        path = cls.scratch.path("tworooms.bsp")
        status, err = run_tool(os.path.join(TOOL, "tworooms.py"), path)
        assert status == 0, err
        cls.demo = BspFile.read(path)
        subprocess.run([sys.executable, os.path.join(TOOL, "textures.py"), cls.scratch.dir.name], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.close()

    def test_every_shader_of_the_demo_map_is_in_the_script(self):
        for name, _, _ in self.demo.shaders():
            self.assertIn(name, self.shaders)

    def test_lit_surfaces_draw_their_lightmap_then_their_texture_over_it(self):
        for name, flags, _ in self.demo.shaders():
            own, stages = self.shaders[name]
            maps = [line.split()[1] for stage in stages for line in stage if line.split()[0] == "map"]
            if flags & 0x2000:
                # The sky: a box of six pictures under cloud stages.
                self.assertIn("surfaceparm sky", own)
                self.assertIn("skyParms textures/tworooms/skybox 512 -", own)
                self.assertEqual(maps, ["textures/tworooms/clouds.tga"] * 3, name)
                continue
            if flags & 0x200000:
                self.assertEqual(maps, [], name)  # never drawn
                continue
            self.assertEqual(maps[0], "$lightmap", name)
            self.assertIn("blendFunc GL_DST_COLOR GL_ZERO", stages[1], name)

    def test_each_cloud_stage_spreads_puffs_of_the_cloud_picture_across_the_top_of_the_sky(self):
        own, stages = self.shaders["textures/tworooms/sky"]
        height = float([line.split() for line in own if line.startswith("skyParms")][0][2])
        # From one edge of the sky box's top to the other, through the zenith.
        span = cloud_coordinates((-1, 0, 1), height)[0] - cloud_coordinates((1, 0, 1), height)[0]
        for stage in stages:
            scale = 1.0
            for line in stage:
                words = line.split()
                if words[:2] == ["tcMod", "scale"]:
                    self.assertEqual(words[2], words[3])
                    scale *= float(words[2])
            # The cloud picture tiles with two puffs a repetition: at least one puff across, not a blur of dozens.
            self.assertGreaterEqual(span * scale, 0.5, stage)
            self.assertLessEqual(span * scale, 4, stage)

    def test_the_engines_projection_shadow_flattens_the_model_and_darkens(self):
        engine = shader_blocks(open(os.path.join(SOURCE, "demo", "base", "shaders", "zarvik.shader")).read())
        own, stages = engine["projectionShadow"]
        self.assertIn("deformVertexes projectionShadow", own)
        self.assertEqual(len(stages), 1)
        self.assertIn("rgbGen const ( 0 0 0 )", stages[0])
        self.assertIn("blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA", stages[0])

    def test_every_image_the_script_names_is_made(self):
        for name, (_, stages) in self.shaders.items():
            for stage in stages:
                for line in stage:
                    words = line.split()
                    if words[0] == "map" and not words[1].startswith("$"):
                        self.assertTrue(os.path.isfile(os.path.join(self.scratch.dir.name, words[1])), words[1])


if __name__ == "__main__":
    unittest.main()
