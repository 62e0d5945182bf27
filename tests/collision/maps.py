"""Builds the collision tests' maps into <out>/maps with the map tool."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "mapbuild")
sys.path.insert(0, TOOL)
import mapbuild  # noqa: E402

SOLID, WATER = 0x1, 0x20


def tworooms(vis=True):
    m = mapbuild.build_from_description(os.path.join(TOOL, "tworooms.py"))
    if not vis:
        m.visibility(None)
    return m


def box_room():
    m = mapbuild.Map()
    m.brush((-64, -64, -16), (64, 64, 0))
    return m


def with_models(count):
    m = box_room()
    for _ in range(count - 1):
        m.model()
    return m


def with_patch(width, height, beyond_engine=False):
    m = box_room()
    points = [(i * 8, j * 8, 4) for j in range(height) for i in range(width)]
    m.patch(width, height, points, beyond_engine=beyond_engine)
    return m


def shapes():
    """A wedge (a box cut by a sloped plane) and a brush whose shader takes
    the solid bit away, with a sub-model for the sub-map tests."""
    m = box_room()
    # Solid where x + z <= 32: the sloped side runs from (0, *, 32) to (32, *, 0).
    m.brush((0, -16, 0), (32, 16, 32), planes=[((1, 0, 1), 32)])
    m.brush((-48, -16, 0), (-32, 16, 16), shader="textures/water", contents=SOLID | WATER,
            surface_flags=0x4000)
    m.model().brush((-8, -8, 40), (8, 8, 56))
    return m


def pillars():
    """A hall of 6 x 6 pillars, every other one cut by a slope, so that the
    tree splits on axial planes facing both ways and on sloped ones."""
    m = mapbuild.Map()
    m.brush((-208, -208, -16), (208, 208, 0))
    m.brush((-208, -208, 128), (208, 208, 144))
    m.brush((-208, -208, 0), (-192, 208, 128))
    m.brush((192, -208, 0), (208, 208, 128))
    m.brush((-192, -208, 0), (192, -192, 128))
    m.brush((-192, 192, 0), (192, 208, 128))
    for i in range(6):
        for j in range(6):
            x, y = -160 + 64 * i, -160 + 64 * j
            planes = [((1, 1, 2), x + y + 160)] if (i + j) % 2 else []
            m.brush((x - 8, y - 8, 0), (x + 8, y + 8, 96), planes=planes)
    return m


def main(out):
    maps = os.path.join(out, "maps")
    os.makedirs(maps, exist_ok=True)
    built = {
        "tworooms": tworooms(),
        "novis": tworooms(vis=False),
        "models512": with_models(512),
        "models513": with_models(513),
        "patch31x33": with_patch(31, 33),
        "patch33x33": with_patch(33, 33, beyond_engine=True),  # 1089 points: the engine refuses it
        "shapes": shapes(),
        "pillars": pillars(),
    }
    version2 = box_room()
    version2.version = 2
    built["version2"] = version2
    for k in range(33):
        built["sub%d" % k] = shapes()
    for name, m in built.items():
        m.write(os.path.join(maps, name + ".bsp"))
    for name, m in (("tworooms", tworooms()), ("pillars", pillars())):
        with open(os.path.join(maps, name + "_assplit.bsp"), "wb") as f:
            f.write(mapbuild.AsSplitWriter(m).bytes())


if __name__ == "__main__":
    main(sys.argv[1])
