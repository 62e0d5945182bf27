# The map tool's lighting helpers: occlusion by brushes, the light grid's geometry and direction bytes, page packing.
# Fixture: brushes and lights made in each test; expected values worked out by hand from the file format.
import math
import unittest

import support.bspfile  # noqa: F401 (puts the tool on the path)
import lighting
import mapbuild


class Occlusion(unittest.TestCase):
    def setUp(self):
        self.wall = mapbuild.Brush((0, -64, 0), (16, 64, 128), "w", 1, 0, ())
        self.light = lighting.Lighting([], [self.wall], (0, 0, 0))

    def test_a_segment_through_a_brush_is_blocked(self):
        self.assertTrue(self.light.occluded((-32, 0, 64), (48, 0, 64)))
        self.assertTrue(self.light.occluded((-32, 0, 64), (8, 0, 64)))     # ends inside

    def test_segments_that_only_touch_a_brush_pass(self):
        cases = [((-32, 0, 64), (0, 0, 64)),         # ends on its face
                 ((0, -100, 64), (0, 100, 64)),      # runs along its face
                 ((-32, 0, 130), (48, 0, 130)),      # passes above it
                 ((-32, 80, 64), (48, 80, 64))]      # passes beside it
        for p, q in cases:
            self.assertFalse(self.light.occluded(p, q), (p, q))

    def test_lights_behind_a_surface_or_out_of_reach_add_nothing(self):
        light = lighting.Lighting([lighting.Light((0, 0, 50), 100, (1, 1, 1))], [], (5, 5, 5))
        self.assertEqual(light.color_at((0, 0, 0), (0, 0, -1)), (5, 5, 5))
        # Two-sided: sampled one unit below, 51 from the light.
        self.assertAlmostEqual(light.color_at((0, 0, 0), (0, 0, -1), two_sided=True)[0], 5 + 255 * (1 - 51 / 100))
        self.assertEqual(light.color_at((0, 0, -60), (0, 0, 1)), (5, 5, 5))   # 109 away, radius 100


class Grid(unittest.TestCase):
    def test_the_grid_points_are_the_multiples_inside_the_bounds(self):
        origin, bounds = lighting.grid_geometry((64, 64, 128), (-272, -144, -16), (272, 144, 144))
        self.assertEqual(origin, (-256, -128, 0))
        self.assertEqual(bounds, (9, 5, 2))
        origin, bounds = lighting.grid_geometry((32, 32, 64), (-8, -8, -8), (8, 8, 8))
        self.assertEqual((origin, bounds), ((0, 0, 0), (1, 1, 1)))

    def test_direction_bytes_count_a_256th_of_a_turn(self):
        s = math.sqrt(0.5)
        cases = [((0, 0, 1), (0, 0)), ((0, 0, -1), (128, 0)), ((1, 0, 0), (64, 0)), ((0, -1, 0), (64, 192)),
                 ((s, s, 0), (64, 32)), ((0, s, s), (32, 64))]
        for direction, want in cases:
            self.assertEqual(lighting.grid_direction_bytes(direction), want, direction)

    def test_a_solid_entry_names_style_255_first(self):
        entry = lighting.grid_entry(lighting.Lighting([], [], (9, 9, 9)), (0, 0, 0), True)
        self.assertEqual(len(entry), 30)
        self.assertEqual(entry[24], 255)


class Pages(unittest.TestCase):
    def test_rectangles_fill_rows_then_pages(self):
        pages = lighting.LightmapPages()
        self.assertEqual(pages.place(100, 10), (0, 0, 0))
        self.assertEqual(pages.place(28, 20), (0, 100, 0))
        self.assertEqual(pages.place(1, 1), (0, 0, 20))      # the row is full: the next starts below its tallest
        self.assertEqual(pages.place(128, 108), (1, 0, 0))   # 21 + 108 rows do not fit: a new page
        with self.assertRaises(ValueError):
            pages.place(129, 1)


if __name__ == "__main__":
    unittest.main()
