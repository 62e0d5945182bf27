#!/usr/bin/env python3
"""Writes Zarvik vertex-animated model files (".md3", ident "MDP3", version
15) from a small Python description, for test fixtures and the demo data.

A description is a Python file that defines ``build(m, lod)``; ``m`` is a
``Model`` and ``lod`` the level of detail being written (0 for the file
named on the command line). ``LODS`` in the description lists the levels to
write (default ``(0,)``); LOD n goes to the output name cut at its last "."
with "_n.md3" appended:

    LODS = (0, 1, 2)

    def build(m, lod):
        m.frames(2)
        s = m.surface("body", shaders=["models/demo/body"])
        a = s.vertex(st=(0, 0), xyz=[(0, 0, 0), (0, 0, 8)], normal=(0, 0, 1))
        ...
        s.triangle(a, b, c)
        m.tag("tag_top", [((0, 0, 16), IDENTITY), ((0, 0, 24), IDENTITY)])

    python3 modelbuild.py description.py out.md3

A vertex gives one position per frame (or one for all frames) and a normal
per frame (or one for all). Positions are stored in 1/64 units, rounded;
normals as a latitude byte (high) and a longitude byte (low), each an angle
of byte x 2 pi / 256, with normal = (cos lat sin lng, sin lat sin lng, cos
lng). Each frame's bounds enclose every vertex of that frame as stored; its
sphere is centred on the bounds' middle and reaches their corners.

Layout: the 108-byte header, the frames (56 bytes each), the tags (112 bytes
each, frame after frame), then the surfaces, each its 108-byte header, its
shader entries (68 bytes), triangles (3 x 32-bit), texture coordinates (2
floats a vertex) and vertices (8 bytes a vertex, frame after frame). All
values little-endian. Nothing is checked: a test may write a model the
engine must refuse.
"""

import math
import os
import struct
import sys

IDENT = b"MDP3"
VERSION = 15
XYZ_SCALE = 64
IDENTITY = ((1, 0, 0), (0, 1, 0), (0, 0, 1))


def name_bytes(text, size=64):
    raw = text.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def encode_normal(n):
    x, y, z = n
    length = math.sqrt(x * x + y * y + z * z) or 1.0
    x, y, z = x / length, y / length, z / length
    lng = math.acos(max(-1.0, min(1.0, z)))
    lat = math.atan2(y, x) if abs(x) > 1e-9 or abs(y) > 1e-9 else 0.0
    to_byte = lambda a: int(round(a * 256 / (2 * math.pi))) & 0xFF
    return (to_byte(lat) << 8) | to_byte(lng)


def decode_normal(word):
    """The normal a packed word stands for (what a reader must compute)."""
    lat = ((word >> 8) & 0xFF) * 2 * math.pi / 256
    lng = (word & 0xFF) * 2 * math.pi / 256
    return (math.cos(lat) * math.sin(lng), math.sin(lat) * math.sin(lng), math.cos(lng))


def store_xyz(v):
    return tuple(max(-32768, min(32767, int(round(c * XYZ_SCALE)))) for c in v)


class Surface:
    def __init__(self, model, name, shaders):
        self.model = model
        self.name = name
        self.shaders = list(shaders)
        self.st = []
        self.xyz = []  # per vertex: one stored position per frame
        self.normals = []  # per vertex: one packed normal per frame
        self.triangles = []
        self.num_frames = None  # None: the model's frame count

    def vertex(self, st, xyz, normal=(0, 0, 1)):
        frames = self.model.num_frames
        positions = list(xyz) if isinstance(xyz[0], (list, tuple)) else [xyz] * frames
        normals = list(normal) if isinstance(normal[0], (list, tuple)) else [normal] * frames
        if len(positions) == 1:
            positions *= frames
        if len(normals) == 1:
            normals *= frames
        self.st.append(tuple(st))
        self.xyz.append([store_xyz(p) for p in positions])
        self.normals.append([encode_normal(n) for n in normals])
        return len(self.st) - 1

    def triangle(self, a, b, c):
        self.triangles.append((a, b, c))

    def frames_written(self):
        return self.model.num_frames if self.num_frames is None else self.num_frames

    def pack(self):
        frames = self.frames_written()
        shaders = b"".join(name_bytes(s) + struct.pack("<i", 0) for s in self.shaders)
        triangles = b"".join(struct.pack("<3i", *t) for t in self.triangles)
        st = b"".join(struct.pack("<2f", *p) for p in self.st)
        verts = b""
        for f in range(frames):
            for v in range(len(self.xyz)):
                x, y, z = self.xyz[v][f]
                verts += struct.pack("<3hH", x, y, z, self.normals[v][f])
        ofs_shaders = 108
        ofs_triangles = ofs_shaders + len(shaders)
        ofs_st = ofs_triangles + len(triangles)
        ofs_xyz = ofs_st + len(st)
        ofs_end = ofs_xyz + len(verts)
        header = (IDENT + name_bytes(self.name)
                  + struct.pack("<10i", 0, frames, len(self.shaders), len(self.xyz), len(self.triangles),
                                ofs_triangles, ofs_shaders, ofs_st, ofs_xyz, ofs_end))
        return header + shaders + triangles + st + verts


class Model:
    def __init__(self, name="model"):
        self.name = name
        self.num_frames = 1
        self.surfaces = []
        self.tags = []  # (name, [(origin, axis) per frame])

    def frames(self, count):
        self.num_frames = count

    def surface(self, name, shaders=()):
        s = Surface(self, name, shaders)
        self.surfaces.append(s)
        return s

    def tag(self, name, per_frame):
        if len(per_frame) == 1:
            per_frame = per_frame * self.num_frames
        self.tags.append((name, per_frame))

    def frame_bounds(self, f):
        points = [s.xyz[v][f] for s in self.surfaces for v in range(len(s.xyz)) if f < len(s.xyz[v])]
        if not points:
            return (0, 0, 0), (0, 0, 0)
        lo = tuple(min(p[k] for p in points) / XYZ_SCALE for k in range(3))
        hi = tuple(max(p[k] for p in points) / XYZ_SCALE for k in range(3))
        return lo, hi

    def pack(self):
        frames = b""
        for f in range(self.num_frames):
            lo, hi = self.frame_bounds(f)
            centre = tuple((lo[k] + hi[k]) / 2 for k in range(3))
            radius = math.sqrt(sum((hi[k] - centre[k]) ** 2 for k in range(3)))
            frames += struct.pack("<6f3ff", *lo, *hi, *centre, radius) + name_bytes("frame%d" % f, 16)
        tags = b""
        for f in range(self.num_frames):
            for name, per_frame in self.tags:
                origin, axis = per_frame[f]
                tags += name_bytes(name) + struct.pack("<3f", *origin)
                tags += b"".join(struct.pack("<3f", *row) for row in axis)
        surfaces = b"".join(s.pack() for s in self.surfaces)
        ofs_frames = 108
        ofs_tags = ofs_frames + len(frames)
        ofs_surfaces = ofs_tags + len(tags)
        ofs_end = ofs_surfaces + len(surfaces)
        header = (IDENT + struct.pack("<i", VERSION) + name_bytes(self.name)
                  + struct.pack("<9i", 0, self.num_frames, len(self.tags), len(self.surfaces), 0, ofs_frames,
                                ofs_tags, ofs_surfaces, ofs_end))
        return header + frames + tags + surfaces


def lod_path(path, lod):
    if lod == 0:
        return path
    stem = path[: path.rfind(".")] if "." in os.path.basename(path) else path
    return "%s_%d.md3" % (stem, lod)


def write(model, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(model.pack())


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: modelbuild.py description.py out.md3\n")
        return 2
    description = {}
    with open(argv[1]) as f:
        exec(compile(f.read(), argv[1], "exec"), description)
    for lod in description.get("LODS", (0,)):
        m = Model(os.path.splitext(os.path.basename(argv[2]))[0])
        description["build"](m, lod)
        write(m, lod_path(argv[2], lod))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
