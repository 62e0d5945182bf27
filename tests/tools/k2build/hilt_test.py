# The demo saber hilt: its bar and the two blade bolts its docstring promises, at the bar's ends and pointing away
# from it. Fixture: tools/k2build/hilt.py loaded as a description, bolts from the reference.
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.abspath(os.path.join(HERE, "..", "..", "..", "tools", "k2build"))
sys.path.insert(0, TOOL)

import k2build  # noqa: E402
import k2ref  # noqa: E402

HILT = os.path.join(TOOL, "hilt.py")


class HiltTest(unittest.TestCase):
    def test_the_blade_bolts_sit_at_the_bar_ends_and_point_away_from_it(self):
        model = k2build.load_description(HILT)
        bolts = k2ref.reference(model, 0, root=k2ref.IDENTITY, bolts=["*blade1", "*blade2"])["bolts"]
        # (name, base, direction): the bar runs from x = 0 to x = 10.
        for name, base, direction in (("*blade1", (10, 0, 0), (1, 0, 0)), ("*blade2", (0, 0, 0), (-1, 0, 0))):
            m = bolts[name]
            for i in range(3):
                self.assertAlmostEqual(m[i][3], base[i], places=4, msg=name)
                self.assertAlmostEqual(m[i][0], direction[i], places=4, msg=name)


if __name__ == "__main__":
    unittest.main()
