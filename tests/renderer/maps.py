"""Builds the world loader tests' maps into <out>/maps with the map tool, and
beside each map <name>.counts: the faces, patches, soups and flares the tool
wrote and its lightmap pages, one line of five numbers."""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "mapbuild")
sys.path.insert(0, TOOL)
import mapbuild  # noqa: E402

PAGE = 128 * 128 * 3


def kinds():
    """One of every surface kind, a fog box round the first face, a light (so a
    light grid) and a visibility lump: the map the broken-file table damages."""
    m = mapbuild.fixture(faces=2, patches=1, soups=1, flares=1, fogs=1, lights=1)
    m.visibility([[0]])
    return m


def soup(count):
    m = mapbuild.fixture()
    verts = [((2 * (i % 40), 2 * (i // 40), 2), (0, 0), (0, 0, 1)) for i in range(count)]
    m.soup(verts, [(0, 1, 2)], shader="textures/fixture/bigsoup")
    return m


def version2():
    m = mapbuild.fixture(faces=1)
    m.version = 2
    return m


def main(out):
    maps = os.path.join(out, "maps")
    os.makedirs(maps, exist_ok=True)
    built = {
        "counts": mapbuild.fixture(faces=3, patches=2, soups=1, flares=1),
        "kinds": kinds(),
        "keys": mapbuild.fixture(faces=1, keys={"gridsize": "32 32 64", "ambient": 2, "_color": "0.5 0.5 1",
                                                "linFogStart": 400, "distanceCull": 6000}),
        "gridzero": mapbuild.fixture(faces=1, keys={"gridsize": "0 0 0"}),
        "globalfog": mapbuild.fixture(faces=1, global_fog=1),
        "fogs30": mapbuild.fixture(faces=30, fogs=30),
        "fogs31": mapbuild.fixture(faces=31, fogs=31),
        "lightmaps3": mapbuild.fixture(faces=1, lightmap_bytes=3 * PAGE + 100),
        "faces4pages2": mapbuild.fixture(faces=4, lightmap_bytes=2 * PAGE),
        "lightmaps257": mapbuild.fixture(faces=1, lightmap_bytes=257 * PAGE),
        "sub": mapbuild.fixture(faces=2, fogs=1),
        "tallpatch": mapbuild.fixture(patches=1, patch_width=3, patch_height=9),
        "soup999": soup(999),
        "faces2000": mapbuild.fixture(faces=2000),
        "version2": version2(),
        "tworooms": mapbuild.build_from_description(os.path.join(TOOL, "tworooms.py")),
    }
    for name, m in built.items():
        path = os.path.join(maps, name + ".bsp")
        info = os.path.join(maps, name + ".json")
        m.write(path, info)
        with open(info) as f:
            written = json.load(f)
        c = written["counts"]
        with open(os.path.join(maps, name + ".counts"), "w") as f:
            f.write("%d %d %d %d %d\n" % (c["faces"], c["patches"], c["soups"], c["flares"], written["lightmaps"]))


if __name__ == "__main__":
    main(sys.argv[1])
