#!/usr/bin/env python3
# The renderer tests' vertex-animated models, written with the model tool into
# the directory given:
#   five.md3    5 frames; a tag "tag_head" at (f, 2f, 3f) in frame f with its
#               first axis row (1, f, 0); surfaces "body" (shaders
#               models/t/red and models/t/blue) and "head_1" (no shader)
#   names.md3   one frame; surfaces named HEAD_1, h_1, _1 and Arm
#   verts1000.md3  one surface of 1000 vertices and 2000 triangles
#   verts1001.md3  one surface of 1001 vertices
#   tris2001.md3   one surface of 2001 triangles
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "modelbuild"))
import modelbuild  # noqa: E402


def quad(s, z, size=8):
    corners = [(-size, -size), (size, -size), (size, size), (-size, size)]
    ids = [s.vertex(st=((x + size) / (2 * size), (y + size) / (2 * size)), xyz=(x, y, z)) for x, y in corners]
    s.triangle(ids[0], ids[1], ids[2])
    s.triangle(ids[0], ids[2], ids[3])


def five():
    m = modelbuild.Model("five")
    m.frames(5)
    body = m.surface("body", shaders=["models/t/red", "models/t/blue"])
    ids = [body.vertex(st=(0, 0), xyz=[(f, 0, 0) for f in range(5)]),
           body.vertex(st=(1, 0), xyz=[(10 + f, 0, 0) for f in range(5)]),
           body.vertex(st=(0, 1), xyz=[(0, 10, f) for f in range(5)])]
    body.triangle(*ids)
    head = m.surface("head_1")
    quad(head, 20)
    m.tag("tag_head", [((f, 2 * f, 3 * f), ((1, f, 0), (0, 1, 0), (0, 0, 1))) for f in range(5)])
    return m


def names():
    m = modelbuild.Model("names")
    for name in ("HEAD_1", "h_1", "_1", "Arm"):
        quad(m.surface(name), 0)
    return m


def grid(verts, triangles):
    m = modelbuild.Model("grid")
    s = m.surface("grid")
    for i in range(verts):
        s.vertex(st=(0, 0), xyz=(i % 100, i // 100, 0))
    for t in range(triangles):
        s.triangle(t % verts, (t + 1) % verts, (t + 2) % verts)
    return m


def main(out):
    for name, model in (("five", five()), ("names", names()), ("verts1000", grid(1000, 2000)),
                        ("verts1001", grid(1001, 10)), ("tris2001", grid(10, 2001))):
        modelbuild.write(model, os.path.join(out, name + ".md3"))


if __name__ == "__main__":
    main(sys.argv[1])
