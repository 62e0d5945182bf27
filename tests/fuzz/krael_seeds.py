#!/usr/bin/env python3
"""Seeds of the skeletal mesh and animation harness (fuzz_krael), written by
the skeletal model tool: each seed is a 32-bit little-endian mesh length,
the mesh file, then the animation file, which the harness serves as
"models/fuzz/anim.kra" (the name the seeds' meshes ask for; one asks for
the humanoid animation, which the harness also serves, and one for the
built-in "*default").

    python3 tests/fuzz/krael_seeds.py OUT_DIR
"""

import os
import struct
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "k2build"))

import k2build  # noqa: E402

ANIM_FILE = "models/fuzz/anim"


def seed(path, mesh, anim):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", len(mesh)) + mesh + anim)


def chain():
    """Three bones, two animations, three LODs, blended weights, a child surface and a tag."""
    m = k2build.Model("chain")
    m.bone("root")
    m.bone("mid", parent="root", origin=(0, 0, 8), rotation=k2build.turn("y", 90))
    m.bone("end", parent="mid", origin=(0, 0, 16))
    a = m.animation("bend", frames=3)
    a.key(0, "mid")
    a.key(2, "mid", turn=k2build.turn("z", 60), move=(0, 0, 1))
    m.animation("still", frames=2).key(1, "end", turn=k2build.turn("x", 30))
    m.lods(3)
    body = m.surface("body", shader="models/fuzz/body")
    limb = m.surface("limb", shader="[skin", parent="body", flags=0x100)
    for lod in range(2):
        g = body.lod(lod)
        v = [g.vertex((x, y, z), weights=[("root", 0.25), ("mid", 0.5), ("end", 0.25)]) for x, y, z in
             ((0, 0, 0), (4, 0, 0), (0, 4, 8), (4, 4, 16))[:4 - lod]]
        g.triangle(v[0], v[1], v[2])
        if lod == 0:
            g.triangle(v[1], v[3], v[2])
    g = limb.lod(0)
    g.triangle(g.vertex((0, 0, 8), weights="mid"), g.vertex((1, 0, 16), weights="end"),
               g.vertex((0, 1, 24), weights=[("end", 1), ("mid", 1)]))
    m.tag("tag_end", bone="end", origin=(0, 0, 20), parent="limb")
    return m


def main(argv):
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    figure = k2build.load_description(os.path.join(SOURCE, "tools", "k2build", "figure.py"), "figure")
    seed(os.path.join(out, "figure"), figure.pack_mesh(ANIM_FILE), figure.pack_animation())
    # The figure with the first child of surface 0 pointing back at surface 0:
    # a child list that does not match the parents, which the loader refuses.
    mesh = bytearray(figure.pack_mesh(ANIM_FILE))
    entry = 164 + struct.unpack_from("<i", mesh, 164)[0]
    if struct.unpack_from("<i", mesh, entry + 140)[0] > 0:
        struct.pack_into("<i", mesh, entry + 144, 0)
    seed(os.path.join(out, "figure_child_cycle"), bytes(mesh), figure.pack_animation())
    m = chain()
    seed(os.path.join(out, "chain"), m.pack_mesh(ANIM_FILE), m.pack_animation())
    # The humanoid animation's name, which brings in the per-map animation too.
    seed(os.path.join(out, "humanoid"), m.pack_mesh("models/players/_humanoid/_humanoid"), m.pack_animation())
    # One bone on the built-in animation, and no animation part.
    one = k2build.Model("one")
    one.bone("Vexlook internal default")
    g = one.surface("s", shader="models/fuzz/one").lod(0)
    g.triangle(*(g.vertex(p, weights="Vexlook internal default") for p in ((0, 0, 0), (1, 0, 0), (0, 1, 0))))
    seed(os.path.join(out, "default"), one.pack_mesh("*default"), b"")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
