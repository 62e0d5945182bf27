# The map tool's drawing lumps: file layout, faces and their hidden-side removal, winding and leaves, patches,
# lightmaps, light grid, fogs and entity keys. Fixtures: the demo map and small maps the tool makes on request.
import json
import math
import os
import unittest

from support.bspfile import (BspFile, Scratch, run_tool, RECORD_SIZE, LIGHTMAPS, LIGHTGRID, LIGHTARRAY, DRAWVERTS,
                             DRAWINDEXES, SOURCE, TOOL)

import mapbuild

# The demo map's rooms (the courtyard last) and solid boxes, copied by hand from its description.
ROOMS = [((-256, -128, 0), (-8, 128, 128)), ((-8, -32, 0), (8, 32, 96)), ((8, -128, 0), (256, 128, 128)),
         ((1024, -512, 0), (2048, 512, 512))]
SOLIDS = [((-272, -144, -16), (272, 144, 0)), ((-272, -144, 128), (272, 144, 144)),
          ((-272, -144, 0), (-256, 144, 128)), ((256, -144, 0), (272, 144, 128)), ((-256, -144, 0), (256, -128, 128)),
          ((-256, 128, 0), (256, 144, 128)), ((-8, -128, 0), (8, -32, 128)), ((-8, 32, 0), (8, 128, 128)),
          ((-8, -32, 96), (8, 32, 128)), ((-240, 48, 0), (-160, 112, 2)),  # the grass's bed
          ((1008, -528, -16), (2064, 528, 0)), ((1008, -528, 512), (2064, 528, 528)),  # the courtyard's floor, sky
          ((1008, -528, 0), (1024, 528, 512)), ((2048, -528, 0), (2064, 528, 512)),  # and walls
          ((1024, -528, 0), (2048, -512, 512)), ((1024, 512, 0), (2048, 528, 512))]
DOOR = ((-4, -32, 0), (4, 32, 96))


def inside(p, box):
    return all(box[0][k] < p[k] < box[1][k] for k in range(3))


def dot(a, b):
    return sum(a[k] * b[k] for k in range(3))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return tuple(a[k] - b[k] for k in range(3))


def face_points(bsp, s, verts):
    return [verts[s["first_vert"] + i]["xyz"] for i in range(s["num_verts"])]


def polygon_area(points, normal):
    total = (0.0, 0.0, 0.0)
    for i in range(1, len(points) - 1):
        c = cross(sub(points[i], points[0]), sub(points[i + 1], points[0]))
        total = tuple(total[k] + c[k] for k in range(3))
    return abs(dot(total, normal)) / 2


def write(m, scratch, name="map.bsp"):
    path = scratch.path(name)
    m.write(path)
    return BspFile.read(path)


class MapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        path = cls.scratch.path("tworooms.bsp")
        status, err = run_tool("--info", path + ".json", os.path.join(TOOL, "tworooms.py"), path)
        assert status == 0, err
        cls.demo = BspFile.read(path)
        with open(path + ".json") as f:
            cls.demo_info = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.close()

    def fixture(self, spec, *keys):
        path = self.scratch.path("fixture.bsp")
        args = ["--fixture", spec]
        for k in keys:
            args += ["--key", k]
        status, err = run_tool(*(args + ["--info", path + ".json", path]))
        self.assertEqual(status, 0, err)
        with open(path + ".json") as f:
            return BspFile.read(path), json.load(f)

    def world_faces(self, bsp):
        world = bsp.models()[0]
        surfaces = bsp.surfaces()
        return [(n, surfaces[n]) for n in range(world["first_surface"], world["first_surface"] + world["surfaces"])
                if surfaces[n]["type"] == 1]


class FileLayout(MapTest):
    def test_every_lump_holds_whole_records_inside_the_file(self):
        kinds, _ = self.fixture("faces=2,patches=1,soups=1,flares=1,fogs=1,lights=1")
        for bsp in (self.demo, kinds):
            self.assertEqual(bsp.version, 1)
            self.assertEqual(len(bsp.lumps), 18)
            for n, (offset, length) in enumerate(bsp.lumps):
                self.assertEqual(offset % 4, 0, n)
                self.assertGreaterEqual(offset, 152, n)
                self.assertLessEqual(offset + length, len(bsp.data), n)
                if n in RECORD_SIZE:
                    self.assertEqual(length % RECORD_SIZE[n], 0, n)

    def test_surface_ranges_lie_inside_their_lumps(self):
        kinds, _ = self.fixture("faces=3,patches=2,soups=2,flares=1")
        for bsp in (self.demo, kinds):
            num_verts = bsp.lumps[DRAWVERTS][1] // 80
            indexes = bsp.ints(DRAWINDEXES)
            for s in bsp.surfaces():
                self.assertLessEqual(s["first_vert"] + s["num_verts"], num_verts)
                self.assertLessEqual(s["first_index"] + s["num_indexes"], len(indexes))
                self.assertEqual(s["num_indexes"] % 3, 0)
                for i in indexes[s["first_index"]:s["first_index"] + s["num_indexes"]]:
                    self.assertTrue(0 <= i < s["num_verts"])
                if s["type"] == 2:
                    self.assertEqual(s["num_verts"], s["patch"][0] * s["patch"][1])
            for leaf in bsp.leafs():
                for n in bsp.ints(5)[leaf["first_surface"]:leaf["first_surface"] + leaf["surfaces"]]:
                    self.assertTrue(0 <= n < len(bsp.surfaces()))


class Fixtures(MapTest):
    def test_a_fixture_holds_exactly_the_surfaces_asked_for(self):
        cases = [("faces=3,patches=2,soups=1,flares=1", (3, 2, 1, 1)), ("patches=5", (0, 5, 0, 0)),
                 ("faces=7,flares=2", (7, 0, 0, 2)), ("soups=3", (0, 0, 3, 0)), ("", (0, 0, 0, 0))]
        for spec, want in cases:
            bsp, info = self.fixture(spec)
            types = [s["type"] for s in bsp.surfaces()]
            self.assertEqual(tuple(types.count(t) for t in (1, 2, 3, 4)), want, spec)
            self.assertEqual((info["counts"]["faces"], info["counts"]["patches"], info["counts"]["soups"],
                              info["counts"]["flares"]), want, spec)

    def test_the_benchmark_map_has_20000_faces_and_200_patches(self):
        path = self.scratch.path("bench.bsp")
        status, err = run_tool("--bench", path)
        self.assertEqual(status, 0, err)
        types = [s["type"] for s in BspFile.read(path).surfaces()]
        self.assertEqual((types.count(1), types.count(2)), (20000, 200))

    def test_the_fuzzing_seeds_hold_every_surface_kind(self):
        directory = self.scratch.path("seeds")
        status, err = run_tool("--seeds", directory)
        self.assertEqual(status, 0, err)
        # The world loaders' fuzz harness reads inputs up to its -max_len: a seed must fit whole.
        with open(os.path.join(SOURCE, "tests", "fuzz", "fuzz_worldload.options")) as f:
            max_len = int(next(line for line in f if line.startswith("-max_len=")).split("=")[1])
        kinds = set()
        for name in sorted(os.listdir(directory)):
            bsp = BspFile.read(os.path.join(directory, name))
            self.assertEqual(bsp.version, 1, name)
            kinds.update(s["type"] for s in bsp.surfaces())
            # Only the lightmap seed has a page (and 100 bytes behind it); the
            # others lost theirs, and every lump still lies inside its file.
            self.assertEqual(bsp.lumps[LIGHTMAPS][1], 49152 + 100 if name == "lightmap1.bsp" else 0, name)
            size = os.path.getsize(os.path.join(directory, name))
            self.assertLessEqual(size, max_len, name)
            for offset, length in bsp.lumps:
                self.assertLessEqual(offset + length, size, name)
        self.assertEqual(kinds, {1, 2, 3, 4})

    def test_bad_command_lines_print_the_usage(self):
        for args in ([], ["only.bsp"], ["--fixture", "faces=x", "out.bsp"], ["--info"]):
            status, err = run_tool(*args)
            self.assertEqual(status, 2, args)
            self.assertIn("usage:", err, args)
        status, err = run_tool("--fixture", "wings=2", self.scratch.path("x.bsp"))
        self.assertEqual((status, err), (1, "mapbuild.py: fixture() got an unexpected keyword argument 'wings'\n"))


class Faces(MapTest):
    def test_triangles_wind_clockwise_seen_from_the_front(self):
        verts, indexes = self.demo.verts(), self.demo.ints(DRAWINDEXES)
        for s in self.demo.surfaces():
            if s["type"] != 1:
                continue
            normal = s["vecs"][2]
            self.assertAlmostEqual(dot(normal, normal), 1.0, places=5)
            tri = indexes[s["first_index"]:s["first_index"] + s["num_indexes"]]
            for t in range(0, len(tri), 3):
                a, b, c = (verts[s["first_vert"] + i]["xyz"] for i in tri[t:t + 3])
                self.assertLess(dot(cross(sub(b, a), sub(c, a)), normal), 0)

    def test_demo_faces_face_from_a_solid_into_a_room(self):
        verts = self.demo.verts()
        faces = self.world_faces(self.demo)
        self.assertTrue(faces)
        for _, s in faces:
            points = face_points(self.demo, s, verts)
            centre = tuple(sum(p[k] for p in points) / len(points) for k in range(3))
            n = s["vecs"][2]
            front = tuple(centre[k] + n[k] for k in range(3))
            back = tuple(centre[k] - n[k] for k in range(3))
            self.assertTrue(any(inside(front, r) for r in ROOMS), centre)
            self.assertTrue(any(inside(back, b) for b in SOLIDS), centre)

    def test_the_floor_faces_cover_exactly_the_open_floor(self):
        verts = self.demo.verts()
        area = 0.0
        for _, s in self.world_faces(self.demo):
            if s["vecs"][2] == (0.0, 0.0, 1.0):
                area += polygon_area(face_points(self.demo, s, verts), (0, 0, 1))
        # Two rooms of 248 x 256, the doorway's 16 x 64 and the courtyard's 1024 x 1024.
        self.assertAlmostEqual(area, 2 * 248 * 256 + 16 * 64 + 1024 * 1024, places=3)

    def test_the_door_is_model_1_with_its_six_sides(self):
        door = self.demo.models()[1]
        surfaces, shaders, verts = self.demo.surfaces(), self.demo.shaders(), self.demo.verts()
        own = surfaces[door["first_surface"]:door["first_surface"] + door["surfaces"]]
        self.assertEqual(len(own), 6)
        points = [p for s in own for p in face_points(self.demo, s, verts)]
        for s in own:
            self.assertEqual(s["type"], 1)
            self.assertEqual(shaders[s["shader"]][0], "textures/tworooms/door")
        self.assertEqual(tuple(min(p[k] for p in points) for k in range(3)), DOOR[0])
        self.assertEqual(tuple(max(p[k] for p in points) for k in range(3)), DOOR[1])

    def test_coplanar_sides_facing_the_same_way_are_drawn_once(self):
        m = mapbuild.Map()
        m.brush((0, 0, 0), (64, 64, 16))
        m.brush((32, 0, 0), (96, 64, 16))   # overlaps the first; both tops at z = 16
        bsp = write(m, self.scratch)
        verts = bsp.verts()
        tops = [s for _, s in self.world_faces(bsp) if s["vecs"][2] == (0.0, 0.0, 1.0)]
        self.assertAlmostEqual(sum(polygon_area(face_points(bsp, s, verts), (0, 0, 1)) for s in tops), 96 * 64)


class Leaves(MapTest):
    def test_each_face_is_listed_in_the_leaf_in_front_of_it(self):
        verts, listed, leafs = self.demo.verts(), self.demo.ints(5), self.demo.leafs()
        for n, s in self.world_faces(self.demo):
            points = face_points(self.demo, s, verts)
            centre = tuple(sum(p[k] for p in points) / len(points) for k in range(3))
            leaf = leafs[self.demo.leaf_at(tuple(centre[k] + s["vecs"][2][k] for k in range(3)))]
            self.assertIn(n, listed[leaf["first_surface"]:leaf["first_surface"] + leaf["surfaces"]], centre)

    def test_a_rooms_leaves_list_no_surface_of_the_other_room(self):
        # What the door's area portal hides: room A's leaves (area 0) list nothing that lies wholly in room B
        # (x from 8 on), room B's leaves (area 1) nothing wholly in room A (x up to -8).
        verts, listed, surfaces = self.demo.verts(), self.demo.ints(5), self.demo.surfaces()
        seen = {0: 0, 1: 0}
        for leaf in self.demo.leafs():
            if leaf["area"] not in seen:
                continue
            for n in listed[leaf["first_surface"]:leaf["first_surface"] + leaf["surfaces"]]:
                xs = [p[0] for p in face_points(self.demo, surfaces[n], verts)]
                seen[leaf["area"]] += 1
                if leaf["area"] == 0:
                    self.assertLess(min(xs), 8, n)
                else:
                    self.assertGreater(max(xs), -8, n)
        self.assertTrue(seen[0] and seen[1])


class Patches(MapTest):
    def test_the_demo_curve_is_surface_0_with_its_control_points(self):
        s = self.demo.surfaces()[0]
        self.assertEqual((s["type"], s["patch"], s["first_vert"], s["num_verts"]), (2, (3, 3), 0, 9))
        verts = self.demo.verts()
        want = [(x, y, z) for z in (0, 48, 96) for x, y in ((200, -64), (160, 0), (200, 64))]
        self.assertEqual([v["xyz"] for v in verts[:9]], want)
        # The first two lightmap vectors hold the bounds of the patch's group.
        self.assertEqual((s["vecs"][0], s["vecs"][1]), ((160, -64, 0), (200, 64, 96)))

    def test_a_patch_of_even_or_short_sides_is_refused(self):
        for width, height in ((2, 3), (3, 4), (1, 3)):
            status, err = run_tool("--fixture", "patches=1,patch_width=%d,patch_height=%d" % (width, height),
                                   self.scratch.path("x.bsp"))
            self.assertEqual(status, 1)
            self.assertIn("a patch has odd sides of 3 or more, not %d x %d" % (width, height), err)

    def test_a_patch_beyond_the_engines_sides_or_points_is_refused(self):
        # The engine takes sides up to 65 and up to 1024 points.
        cases = [((35, 31), False), ((25, 41), False), ((67, 3), False), ((3, 67), False),
                 ((33, 31), True), ((65, 15), True)]
        for (width, height), kept in cases:
            path = self.scratch.path("p%dx%d.bsp" % (width, height))
            status, err = run_tool("--fixture", "patches=1,patch_width=%d,patch_height=%d" % (width, height), path)
            if kept:
                self.assertEqual(status, 0, err)
                patches = [s for s in BspFile.read(path).surfaces() if s["type"] == 2]
                self.assertEqual([s["patch"] for s in patches], [(width, height)])
            else:
                self.assertEqual(status, 1, (width, height))
                self.assertIn("a patch has sides of at most 65 and at most 1024 points, not %d x %d"
                              % (width, height), err)

    def test_control_point_coordinates_spread_evenly_over_the_lightmap_rectangle(self):
        s, verts = self.demo.surfaces()[0], self.demo.verts()
        x, y, w, h = s["lightmap_x"][0], s["lightmap_y"][0], s["lightmap_w"], s["lightmap_h"]
        for j in range(3):
            for i in range(3):
                v = verts[j * 3 + i]
                self.assertAlmostEqual(v["lightmap"][0] * 128, x + i * (w - 1) / 2 + 0.5, places=4)
                self.assertAlmostEqual(v["lightmap"][1] * 128, y + j * (h - 1) / 2 + 0.5, places=4)
                self.assertAlmostEqual(v["st"][0], i / 2)
                self.assertAlmostEqual(v["st"][1], j / 2)


class Soups(MapTest):
    def test_the_demo_pyramid_winds_clockwise_from_outside_and_is_lit_by_its_vertices(self):
        soups = [(n, s) for n, s in enumerate(self.demo.surfaces()) if s["type"] == 3]
        self.assertEqual(len(soups), 1)
        n, s = soups[0]
        self.assertEqual(s["lightmap_num"], (-3, -3, -3, -3))
        self.assertEqual(s["vertex_styles"], (0, 255, 255, 255))
        verts, indexes = self.demo.verts(), self.demo.ints(DRAWINDEXES)
        tri = indexes[s["first_index"]:s["first_index"] + s["num_indexes"]]
        self.assertEqual(len(tri), 12)
        for t in range(0, 12, 3):
            a, b, c = (verts[s["first_vert"] + i] for i in tri[t:t + 3])
            self.assertLess(dot(cross(sub(b["xyz"], a["xyz"]), sub(c["xyz"], a["xyz"])), a["normal"]), 0)
            # Lit by the corner light above it: brighter than the ambient 24, opaque.
            self.assertGreater(a["color"][2], 24)
            self.assertEqual(a["color"][3], 255)
        leaf = self.demo.leafs()[self.demo.leaf_at((-216, -88, 8))]
        self.assertIn(n, self.demo.ints(5)[leaf["first_surface"]:leaf["first_surface"] + leaf["surfaces"]])


class Lightmaps(MapTest):
    @staticmethod
    def lit_slab(blocker=False):
        m = mapbuild.Map()
        m.brush((-64, -64, -16), (64, 64, 0))
        if blocker:
            m.brush((-4, -4, 20), (4, 4, 24))
        m.light((0, 0, 65), radius=256, color=(1, 0.5, 0.25))
        m.ambient = (10, 10, 10)
        return m

    def top(self, bsp):
        return [s for _, s in self.world_faces(bsp) if s["vecs"][2] == (0.0, 0.0, 1.0)][0]

    def test_a_luxel_takes_the_light_by_distance_and_angle(self):
        bsp = write(self.lit_slab(), self.scratch)
        top = self.top(bsp)
        page, x, y = top["lightmap_num"][0], top["lightmap_x"][0], top["lightmap_y"][0]
        self.assertEqual((top["lightmap_w"], top["lightmap_h"]), (9, 9))  # -64..64 every 16 units
        # Under the light: sampled 1 unit up, 64 away, straight on: 10 + 255 x (1 - 64 / 256) x colour.
        self.assertEqual(bsp.luxel(page, x + 4, y + 4), (201, 106, 58))
        # A corner (-64, -64): distance sqrt(3) x 64, cosine 1 / sqrt(3).
        d = math.sqrt(3) * 64
        red = 10 + 255 * (1 - d / 256) / math.sqrt(3)
        self.assertEqual(bsp.luxel(page, x, y)[0], int(red + 0.5))

    def test_a_brush_between_the_light_and_the_luxel_leaves_the_ambient(self):
        bsp = write(self.lit_slab(blocker=True), self.scratch)
        top = self.top(bsp)
        page, x, y = top["lightmap_num"][0], top["lightmap_x"][0], top["lightmap_y"][0]
        self.assertEqual(bsp.luxel(page, x + 4, y + 4), (10, 10, 10))
        self.assertEqual(bsp.luxel(page, x + 6, y + 4)[0] > 150, True)

    def test_vertex_coordinates_name_their_luxels(self):
        bsp = write(self.lit_slab(), self.scratch)
        top, verts = self.top(bsp), bsp.verts()
        x, y = top["lightmap_x"][0], top["lightmap_y"][0]
        for v in verts[top["first_vert"]:top["first_vert"] + top["num_verts"]]:
            px, py = v["xyz"][0], v["xyz"][1]
            self.assertAlmostEqual(v["lightmap"][0] * 128, x + (px + 64) / 16 + 0.5, places=4)
            self.assertAlmostEqual(v["lightmap"][1] * 128, y + (py + 64) / 16 + 0.5, places=4)
            self.assertAlmostEqual(v["st"][0], px / 128)
            self.assertAlmostEqual(v["st"][1], -py / 128)

    def test_a_probe_reads_the_face_under_a_point_as_filtering_would(self):
        m = self.lit_slab()
        path = self.scratch.path("probe.bsp")
        centre, between, off = m.write(path, probes=[(0, 0, 0), (8, -16, 0), (0, 0, 50)])
        bsp = BspFile.read(path)
        top = self.top(bsp)
        page, x, y = top["lightmap_num"][0], top["lightmap_x"][0], top["lightmap_y"][0]
        self.assertEqual(centre["light"], list(bsp.luxel(page, x + 4, y + 4)))
        self.assertEqual(centre["st"], [0, 0])
        # Half-way between the luxels of (0, -16) and (16, -16).
        a, b = bsp.luxel(page, x + 4, y + 3), bsp.luxel(page, x + 5, y + 3)
        self.assertEqual(between["light"], [(a[k] + b[k]) / 2 for k in range(3)])
        self.assertEqual(between["st"], [8 / 128, 16 / 128])
        self.assertIsNone(off)

    def test_the_styles_and_lightmap_numbers_use_style_0_alone(self):
        for s in self.demo.surfaces():
            self.assertEqual(s["lightmap_styles"], (0, 255, 255, 255))
            if s["type"] in (1, 2) and s["lightmap_num"][0] >= 0:
                self.assertEqual(s["lightmap_num"][1:], (-1, -1, -1))
                self.assertLess(s["lightmap_num"][0], self.demo.lumps[LIGHTMAPS][1] // 49152)
                self.assertLessEqual(s["lightmap_x"][0] + s["lightmap_w"], 128)
                self.assertLessEqual(s["lightmap_y"][0] + s["lightmap_h"], 128)

    def test_the_north_wall_of_room_a_is_brighter_near_its_light(self):
        shaders = self.demo.shaders()
        for _, s in self.world_faces(self.demo):
            if s["vecs"][2] == (0.0, -1.0, 0.0) and s["origin"][1] == 128 and s["origin"][0] < 0:
                wall = s
        self.assertEqual(shaders[wall["shader"]][0], "textures/tworooms/wall")
        page, x, y = wall["lightmap_num"][0], wall["lightmap_x"][0], wall["lightmap_y"][0]
        # Luxels every 16 units from x = -256; the light stands at x = -128, z = 64.
        near = self.demo.luxel(page, x + 8, y + 4)
        far = self.demo.luxel(page, x, y + 4)
        self.assertGreater(sum(near), sum(far) + 300)

    def test_the_sky_has_no_lightmap(self):
        shaders = self.demo.shaders()
        skies = [s for s in self.demo.surfaces() if shaders[s["shader"]][0] == "textures/tworooms/sky"]
        self.assertEqual(len(skies), 2)  # room B's ceiling and the courtyard's
        for sky in skies:
            self.assertEqual(sky["lightmap_num"], (-1, -1, -1, -1))
            self.assertEqual(shaders[sky["shader"]][1], 0x2000)

    def test_a_lightmap_lump_can_be_asked_for_by_pages_or_bytes(self):
        bsp, info = self.fixture("faces=1,lightmap_bytes=%d" % (3 * 49152 + 100))
        self.assertEqual(bsp.lumps[LIGHTMAPS][1], 3 * 49152 + 100)
        self.assertEqual(info["lightmaps"], 3)
        bsp, info = self.fixture("faces=2,lightmaps=4")
        self.assertEqual(bsp.lumps[LIGHTMAPS][1], 4 * 49152)
        self.assertEqual(bsp.luxel(3, 64, 64), (0, 0, 0))
        status, err = run_tool("--fixture", "faces=1,lightmap_bytes=100", self.scratch.path("x.bsp"))
        self.assertEqual(status, 1)
        self.assertEqual(err, "mapbuild.py: a lightmap lump of 100 bytes cannot hold the 49152 bytes of its pages\n")


class LightGrid(MapTest):
    def grid(self, bsp):
        data = bsp.lump(LIGHTGRID)
        entries = [data[i:i + 30] for i in range(0, len(data), 30)]
        array = bsp.lump(LIGHTARRAY)
        return entries, [array[i] | array[i + 1] << 8 for i in range(0, len(array), 2)]

    def test_the_array_covers_the_grid_points_of_the_world_bounds(self):
        bsp, _ = self.fixture("faces=1", "gridsize=32 32 64")
        world = bsp.models()[0]
        size = (32, 32, 64)
        origin = [size[k] * math.ceil(world["mins"][k] / size[k]) for k in range(3)]
        bounds = [int((size[k] * math.floor(world["maxs"][k] / size[k]) - origin[k]) / size[k]) + 1
                  for k in range(3)]
        entries, array = self.grid(bsp)
        self.assertEqual(len(array), bounds[0] * bounds[1] * bounds[2])
        self.assertTrue(all(0 <= a < len(entries) for a in array))

    def test_a_point_inside_a_wall_is_solid(self):
        entries, array = self.grid(self.demo)
        # gridsize 64 over the bounds (-272, -528, -16) to (2064, 528, 528): origin (-256, -512, 0), 37 x 17 x 9
        # points; (0, 64, 64) lies in the dividing wall, (-128, 0, 64) in room A, (1536, 0, 256) amid the courtyard.
        self.assertEqual(len(array), 37 * 17 * 9)
        wall = entries[array[4 + 9 * 37 + 1 * 37 * 17]]
        room = entries[array[2 + 8 * 37 + 1 * 37 * 17]]
        courtyard = entries[array[28 + 8 * 37 + 4 * 37 * 17]]
        self.assertEqual(tuple(wall[24:28]), (255, 255, 255, 255))
        self.assertEqual(tuple(room[24:28]), (0, 255, 255, 255))
        self.assertEqual(tuple(room[0:3]), (24, 24, 24))
        self.assertEqual(tuple(courtyard[24:28]), (0, 255, 255, 255))
        self.assertGreater(sum(courtyard[12:15]), 3 * 100, "the courtyard's lights reach its middle")

    def test_the_direction_bytes_point_at_the_light(self):
        cases = [((0, 0, 100), (0, 0)), ((100, 0, 0), (64, 0)), ((0, 100, 0), (64, 64)), ((-100, 0, 0), (64, 128))]
        for origin, want in cases:
            m = mapbuild.Map()
            m.brush((-128, -128, -16), (128, 128, 0), surface_flags=mapbuild.SURF_NODRAW)
            m.light(origin, radius=400)
            m.worldspawn(gridsize=(64, 64, 64))
            entries, array = self.grid(write(m, self.scratch))
            # Grid origin (-128, -128, 0), 5 x 5 x 1 points: (0, 0, 0) is point 12.
            entry = entries[array[2 + 2 * 5]]
            self.assertEqual(tuple(entry[28:30]), want, origin)
            self.assertEqual(tuple(entry[12:15]), (191, 191, 191), origin)  # 255 x (1 - 100 / 400)


class Fogs(MapTest):
    def test_fog_records_name_their_brushes_and_surfaces_their_fogs(self):
        bsp, _ = self.fixture("faces=3,fogs=2,global_fog=1")
        fogs, brushes, sides, planes = bsp.fogs(), bsp.brushes(), bsp.brush_sides(), bsp.planes()
        self.assertEqual([(f[0], f[2]) for f in fogs], [("textures/fixture/fog0", 5), ("textures/fixture/fog1", 5),
                                                       ("textures/fixture/globalfog", -1)])
        self.assertEqual(fogs[2][1], -1)
        shaders = bsp.shaders()
        for name, brush, _ in fogs[:2]:
            first, count, shader = brushes[brush]
            self.assertEqual(shaders[shader][2], 0x8)
            # The box from its first six sides: 32 units each way.
            d = [planes[sides[first + k][0]][1] for k in range(6)]
            self.assertEqual((d[1] + d[0], d[3] + d[2], d[5] + d[4]), (32, 32, 32))
        self.assertEqual([s["fog"] for s in bsp.surfaces()], [0, 1, 2])
        bsp, _ = self.fixture("faces=3,fogs=1")
        self.assertEqual([s["fog"] for s in bsp.surfaces()], [0, -1, -1])


class Entities(MapTest):
    def test_world_keys_come_from_the_command_line(self):
        bsp, _ = self.fixture("faces=1", "gridsize=32 32 64", "ambient=2", "_color=0.5 0.5 1", "linFogStart=400")
        self.assertEqual(bsp.first_entity(), {"classname": "worldspawn", "gridsize": "32 32 64", "ambient": "2",
                                              "_color": "0.5 0.5 1", "linFogStart": "400"})

    def test_the_demo_keeps_its_entities(self):
        text = self.demo.entity_text()
        self.assertIn('"classname" "info_player_start"\n"origin" "-128 0 24"', text)
        self.assertIn('"classname" "func_door"\n"model" "*1"', text)
        self.assertEqual(self.demo.first_entity()["gridsize"], "64 64 64")


if __name__ == "__main__":
    unittest.main()
