#!/usr/bin/env python3
"""The bone matrices a skeletal description asks for, worked out apart from
the engine: each frame of each bone is a turn about an axis (Rodrigues'
formula, in double precision) and a translation, and a bone's matrix is its
parent's matrix times its own frame, the root's parent being the identity.

    bones_reference.py DESCRIPTION.json FRAME

DESCRIPTION holds {"parents": [...], "frames": [[[ax, ay, az, degrees, tx,
ty, tz], ...per bone], ...per frame]}. Prints one line per bone: the twelve
entries of its 3 x 4 matrix, row by row.
"""
import json
import math
import sys


def turn(axis, degrees):
    x, y, z = axis
    n = math.sqrt(x * x + y * y + z * z)
    x, y, z = x / n, y / n, z / n
    a = math.radians(degrees)
    c, s, t = math.cos(a), math.sin(a), 1 - math.cos(a)
    return [[t * x * x + c, t * x * y - s * z, t * x * z + s * y],
            [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
            [t * x * z - s * y, t * y * z + s * x, t * z * z + c]]


def product(a, b):
    out = []
    for i in range(3):
        row = [sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)]
        row.append(sum(a[i][k] * b[k][3] for k in range(3)) + a[i][3])
        out.append(row)
    return out


def main():
    with open(sys.argv[1]) as f:
        desc = json.load(f)
    frame = desc["frames"][int(sys.argv[2])]
    parents = desc["parents"]
    matrices = [None] * len(parents)

    def matrix(b):
        if matrices[b] is None:
            ax, ay, az, deg, tx, ty, tz = frame[b]
            r = turn((ax, ay, az), deg)
            local = [r[0] + [tx], r[1] + [ty], r[2] + [tz]]
            p = parents[b]
            base = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]] if p < 0 else matrix(p)
            matrices[b] = product(base, local)
        return matrices[b]

    for b in range(len(parents)):
        print(' '.join('%.9f' % v for row in matrix(b) for v in row))


if __name__ == '__main__':
    main()
