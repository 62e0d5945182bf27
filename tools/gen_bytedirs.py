#!/usr/bin/env python3
"""Writes common/y_math_bytedirs.cpp: the 162 directions that a direction byte
stands for, the vertices of an icosahedron whose faces are cut into a grid of
4 x 4 triangles, pushed out onto the unit sphere.

A few indices are fixed because code and data elsewhere name them (straight up
is 5, straight down 84); the other directions follow from the top of the
sphere down, each height band in order of azimuth.

Usage: tools/gen_bytedirs.py [output]   (default: common/y_math_bytedirs.cpp)
"""
import itertools
import math
import os
import sys

FREQUENCY = 4  # grid cuts per icosahedron edge: 10 * 4 * 4 + 2 = 162 points

# Index -> direction as six-decimal text; these must come out exactly.
FIXED = {
    0: (-0.525731, 0.0, 0.850651),
    1: (-0.442863, 0.238856, 0.864188),
    2: (-0.295242, 0.0, 0.955423),
    5: (0.0, 0.0, 1.0),
    84: (0.0, 0.0, -1.0),
    161: (-0.688191, -0.587785, -0.425325),
}


def unit(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def rounded(v):
    # +0.0 turns a -0.0 into 0.0, so one direction has one key
    return tuple(round(c, 6) + 0.0 for c in v)


def icosahedron():
    phi = (1 + math.sqrt(5)) / 2
    vertices = []
    for s1 in (-1, 1):
        for s2 in (-1, 1):
            vertices += [(s1, 0, s2 * phi), (0, s1 * phi, s2), (s1 * phi, s2, 0)]
    vertices = [unit(v) for v in vertices]
    edge = min(math.dist(a, b) for a, b in itertools.combinations(vertices, 2))
    faces = [f for f in itertools.combinations(range(len(vertices)), 3)
             if all(abs(math.dist(vertices[i], vertices[j]) - edge) < 1e-9
                    for i, j in itertools.combinations(f, 2))]
    assert len(faces) == 20
    return vertices, faces


def directions():
    vertices, faces = icosahedron()
    points = {}
    for a, b, c in faces:
        for i in range(FREQUENCY + 1):
            for j in range(FREQUENCY + 1 - i):
                k = FREQUENCY - i - j
                p = unit(tuple((i * vertices[a][t] + j * vertices[b][t] + k * vertices[c][t]) / FREQUENCY
                               for t in range(3)))
                points[rounded(p)] = p
    assert len(points) == 162
    return points


def table():
    points = directions()
    for index, wanted in FIXED.items():
        if rounded(wanted) not in points:
            sys.exit("direction %d %s is not on the grid" % (index, wanted))
    rest = [key for key in points if key not in {rounded(v) for v in FIXED.values()}]
    rest.sort(key=lambda k: (-k[2], math.atan2(k[1], k[0])))
    out = []
    for index in range(162):
        out.append(rounded(FIXED[index]) if index in FIXED else rest.pop(0))
    return out


def write(path):
    lines = [
        "// The 162 directions a direction byte stands for: an icosahedron with each",
        "// face cut into a 4 x 4 grid, on the unit sphere. Written by",
        "// tools/gen_bytedirs.py; edit that script, not this table.",
        '#include "common/y_math.h"',
        "",
        "const vec3_t bytedirs[NUMVERTEXNORMALS] = {",
    ]
    for x, y, z in table():
        lines.append("    {%.6ff, %.6ff, %.6ff}," % (x, y, z))
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "common", "y_math_bytedirs.cpp"))
