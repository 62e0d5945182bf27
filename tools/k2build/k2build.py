#!/usr/bin/env python3
"""Writes Zarvik skeletal model files, a mesh (".krm", ident "2RKM") and its
animation (".kra", ident "2RKA"), both version 6 and little-endian, from a
small Python description, for test fixtures and the demo data.

A description is a Python file that defines ``build(m)``; ``m`` is a
``Model``. The names ``turn``, ``compose`` and ``IDENTITY`` are given to it
(``turn(axis, degrees)`` is a rotation quaternion about "x", "y", "z" or a
vector; ``compose(a, b)`` is a then b in the bone's own axes):

    def build(m):
        m.animation_file("models/test/arm")     # the mesh's animFileName
        m.lods(2)
        m.bone("root", origin=(0, 0, 0))
        m.bone("arm", parent="root", origin=(0, 0, 10), rotation=turn("y", 90))
        wave = m.animation("wave", frames=5)
        wave.key(0, "arm", turn=turn("x", 0))
        wave.key(4, "arm", turn=turn("x", 40), move=(0, 0, 1))
        s = m.surface("arm", shader="models/test/arm")
        g = s.lod(0)
        a = g.vertex((0, 0, 10), normal=(0, 0, 1), st=(0, 0), weights=[("root", 0.25), ("arm", 0.75)])
        ...
        g.triangle(a, b, c)
        m.tag("tag_hand", bone="arm", origin=(0, 0, 20), axes=((1, 0, 0), (0, 1, 0)))

    python3 k2build.py [--anim-file NAME] DESCRIPTION.py OUT_BASENAME

writes OUT_BASENAME.krm and OUT_BASENAME.kra. The mesh names its animation
by ``animation_file`` (a game path without ".kra"), else by ``--anim-file``,
else by OUT_BASENAME's last component; the animation carries the same name,
whose folder is where the game looks for the model's animation.cfg.

Bones: declared parents first; ``origin`` and ``rotation`` (a quaternion w,
x, y, z) give the bone's rest frame B in model space; the file stores B and
its inverse. Animations follow one another in the file's frame list in the
order declared; a model without any has one frame, the rest pose. A key sets
a bone's delta D at a frame of its animation: ``turn`` rotates the bone about
its own origin in its own rest axes, ``move`` shifts it in those axes.
Between two keys of a bone the turn is slerped and the move interpolated;
before the first key and after the last the nearest key holds; a bone
without keys rests. The animated frame of a bone is A = A(parent) x
B(parent)^-1 x B x D, with A(parent) = the identity for a root.

Stored frames: the engine chains bone matrices (A x B^-1) parent first, so
frame f stores for each bone the local matrix L = B x D x B^-1, which makes
(bone matrix of the parent) x L the bone's own; each L goes into the
compressed bone pool as a quaternion (q + 2) x 16383 and a translation
(t + 512) x 64, seven unsigned 16-bit values, rounded. Equal entries share
one pool slot; the frame index table's 3-byte entries are padded to 4 bytes.

Surfaces: every LOD has every surface (in the order declared, which is the
hierarchy's order); a LOD that gives a surface no geometry of its own takes
that of the nearest lower LOD that does. A vertex has one to four weights
(bone, weight), scaled to add up to 1; each weight but the last is stored in
1/1023 steps and the last is what the reader makes of the rest. A surface's
bone reference list holds the bones its vertices use, in order of first use
(at most 32). A tag is a surface (flag 0x2, not drawn) of three vertices on
one bone: vertex 0 at origin + x axis, vertex 1 at that + y axis, vertex 2
at the origin, which is the frame a bolt on it gets.

Layouts (offsets from the record's start):
- mesh: the 164-byte header; the hierarchy offset table (one int a surface,
  from offset 164); the hierarchy entries (144 bytes + 4 a child); the LODs,
  each its next-LOD offset, one offset a surface (from the LOD's start + 4)
  and the surfaces, each its 40-byte header, its bone references, its
  triangles (3 ints), its vertices (32 bytes) and their texture coordinates.
- animation: the 100-byte header; the skeleton offset table (one int a bone,
  from offset 100); the skeleton entries (172 bytes + 4 a child); the frame
  index table; the compressed bone pool.
The tool checks only what it cannot encode (a weight count, a value out of
the compressed range, more than 32 bones on a surface): the counts the engine
limits (1000 vertices, say) are written as given, so a test can write a file
the engine must refuse.
"""

import math
import os
import struct
import sys

MESH_IDENT = b"2RKM"
ANIM_IDENT = b"2RKA"
VERSION = 6
MESH_HEADER_BYTES = 164
ANIM_HEADER_BYTES = 100
SURFACE_HEADER_BYTES = 40
SURFACE_TAG_FLAGS = 0x2
QUAT_SCALE = 16383
TRANSLATION_SCALE = 64
TRANSLATION_RANGE = 512
WEIGHT_SCALE = 1023
MAX_SURFACE_BONES = 32

IDENTITY = (1.0, 0.0, 0.0, 0.0)  # the quaternion w, x, y, z of no turn


# Quaternions (w, x, y, z) and 3 x 4 matrices (three rows of four, the fourth
# column the translation), in double precision.

def turn(axis, degrees):
    """The rotation of `degrees` about "x", "y", "z" or a vector."""
    if isinstance(axis, str):
        axis = {"x": (1, 0, 0), "y": (0, 1, 0), "z": (0, 0, 1)}[axis]
    length = math.sqrt(sum(c * c for c in axis))
    half = math.radians(degrees) / 2
    s = math.sin(half) / length
    return (math.cos(half), axis[0] * s, axis[1] * s, axis[2] * s)


def compose(a, b):
    """The quaternion product a b: turn a, then b about the turned axes."""
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return (aw * bw - ax * bx - ay * by - az * bz,
            aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw)


def normalised_quat(q):
    length = math.sqrt(sum(c * c for c in q))
    if length == 0:
        raise ValueError("a rotation of length 0")
    return tuple(c / length for c in q)


def slerp(a, b, t):
    dot = sum(x * y for x, y in zip(a, b))
    if dot < 0:
        b, dot = tuple(-c for c in b), -dot
    if dot > 0.9995:
        return normalised_quat(tuple(x + (y - x) * t for x, y in zip(a, b)))
    theta = math.acos(dot)
    wa = math.sin((1 - t) * theta) / math.sin(theta)
    wb = math.sin(t * theta) / math.sin(theta)
    return tuple(wa * x + wb * y for x, y in zip(a, b))


def quat_matrix(q, origin=(0.0, 0.0, 0.0)):
    """The 3 x 4 matrix of rotation q (need not be unit) and translation origin."""
    w, x, y, z = q
    return [[1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y, origin[0]],
            [2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x, origin[1]],
            [2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y, origin[2]]]


def matrix_quat(m):
    """The unit quaternion, w >= 0, of the rotation part of m."""
    trace = m[0][0] + m[1][1] + m[2][2]
    if trace > 0:
        s = math.sqrt(trace + 1.0) * 2
        q = (s / 4, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s)
    elif m[0][0] > m[1][1] and m[0][0] > m[2][2]:
        s = math.sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2
        q = ((m[2][1] - m[1][2]) / s, s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s)
    elif m[1][1] > m[2][2]:
        s = math.sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2
        q = ((m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s)
    else:
        s = math.sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2
        q = ((m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4)
    q = normalised_quat(q)
    return q if q[0] >= 0 else tuple(-c for c in q)


def multiply(a, b):
    """a x b with both taken as 4 x 4 matrices whose fourth row is (0, 0, 0, 1)."""
    return [[sum(a[i][k] * b[k][j] for k in range(3)) + (a[i][3] if j == 3 else 0) for j in range(4)]
            for i in range(3)]


def rigid_inverse(m):
    """The inverse of a rotation-and-translation matrix."""
    out = [[m[j][i] for j in range(3)] + [0.0] for i in range(3)]
    for i in range(3):
        out[i][3] = 0.0 - sum(m[k][3] * m[k][i] for k in range(3))  # never -0.0
    return out


def transform(m, p):
    return tuple(m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3] for i in range(3))


def name_bytes(text, size=64):
    raw = text.encode("latin-1")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def pack_matrix(m):
    return struct.pack("<12f", *(m[i][j] for i in range(3) for j in range(4)))


def compress_bone(m):
    """The 14-byte compressed form of a rigid 3 x 4 matrix."""
    q = matrix_quat(m)
    values = [int(round((c + 2) * QUAT_SCALE)) for c in q]
    for t in (m[0][3], m[1][3], m[2][3]):
        v = int(round((t + TRANSLATION_RANGE) * TRANSLATION_SCALE))
        if not 0 <= v <= 0xFFFF:
            raise ValueError("translation %g is outside the compressed range" % t)
        values.append(v)
    return struct.pack("<7H", *values)


def uncompress_bone(data, at=0):
    """What a reader makes of a compressed bone: the quaternion used as stored."""
    values = struct.unpack_from("<7H", data, at)
    q = tuple(v / QUAT_SCALE - 2 for v in values[:4])
    return quat_matrix(q, tuple(v / TRANSLATION_SCALE - TRANSLATION_RANGE for v in values[4:]))


# The description.

class Bone:
    def __init__(self, index, name, parent, origin, rotation, flags):
        self.index = index
        self.name = name
        self.parent = parent  # index, -1 for a root
        self.origin = tuple(float(c) for c in origin)
        self.rotation = normalised_quat(rotation)
        self.flags = flags
        self.base = quat_matrix(self.rotation, self.origin)
        self.base_inverse = rigid_inverse(self.base)


class Animation:
    def __init__(self, model, name, first, frames):
        self.model = model
        self.name = name
        self.first = first  # the file's frame number of frame 0
        self.frames = frames
        self.keys = {}  # bone index: {frame: (turn, move)}

    def key(self, frame, bone, turn=IDENTITY, move=(0, 0, 0)):
        if not 0 <= frame < self.frames:
            raise ValueError("key frame %d outside %s's %d frames" % (frame, self.name, self.frames))
        self.keys.setdefault(self.model.bone_index(bone), {})[frame] = (normalised_quat(turn),
                                                                        tuple(float(c) for c in move))

    def delta(self, bone, frame):
        """The bone's (turn, move) at a frame of this animation."""
        keys = self.keys.get(bone)
        if not keys:
            return IDENTITY, (0.0, 0.0, 0.0)
        frames = sorted(keys)
        if frame <= frames[0]:
            return keys[frames[0]]
        if frame >= frames[-1]:
            return keys[frames[-1]]
        after = next(f for f in frames if f >= frame)
        before = max(f for f in frames if f <= frame)
        if after == before:
            return keys[before]
        t = (frame - before) / (after - before)
        (ta, ma), (tb, mb) = keys[before], keys[after]
        return slerp(ta, tb, t), tuple(a + (b - a) * t for a, b in zip(ma, mb))


class Vertex:
    def __init__(self, xyz, normal, st, weights):
        self.xyz = tuple(float(c) for c in xyz)
        length = math.sqrt(sum(c * c for c in normal))
        self.normal = tuple(c / length for c in normal) if length else (0.0, 0.0, 0.0)
        self.st = tuple(float(c) for c in st)
        self.weights = weights  # [(bone index, weight)] adding up to 1


class Geometry:
    def __init__(self, model):
        self.model = model
        self.vertices = []
        self.triangles = []

    def vertex(self, xyz, normal=(0, 0, 1), st=(0, 0), weights=()):
        if isinstance(weights, str):
            weights = [(weights, 1.0)]
        weights = [(self.model.bone_index(b), float(w)) for b, w in weights]
        if not 1 <= len(weights) <= 4:
            raise ValueError("a vertex has 1 to 4 weights, not %d" % len(weights))
        total = sum(w for _, w in weights)
        if total <= 0:
            raise ValueError("a vertex's weights add up to %g" % total)
        self.vertices.append(Vertex(xyz, normal, st, [(b, w / total) for b, w in weights]))
        return len(self.vertices) - 1

    def triangle(self, a, b, c):
        self.triangles.append((a, b, c))


class Surface:
    def __init__(self, model, index, name, shader, parent, flags):
        self.model = model
        self.index = index
        self.name = name
        self.shader = shader
        self.parent = parent  # name or None
        self.flags = flags
        self.levels = {}

    def lod(self, n):
        return self.levels.setdefault(n, Geometry(self.model))

    def geometry(self, n):
        """The geometry written at LOD n: its own, or the nearest lower one's."""
        for level in range(n, -1, -1):
            if level in self.levels:
                return self.levels[level]
        return Geometry(self.model)


class Model:
    def __init__(self, name="model"):
        self.name = name
        self.anim_file = None
        self.lod_count = 1
        self.bones = []
        self.animations = []
        self.surfaces = []

    # Skeleton and animations.
    def bone(self, name, parent=None, origin=(0, 0, 0), rotation=IDENTITY, flags=0):
        parent_index = -1 if parent is None else self.bone_index(parent)
        self.bones.append(Bone(len(self.bones), name, parent_index, origin, rotation, flags))
        return len(self.bones) - 1

    def bone_index(self, name):
        if isinstance(name, int):
            return name
        for b in self.bones:
            if b.name.lower() == name.lower():
                return b.index
        raise ValueError("no bone %r (bones are declared parents first)" % name)

    def animation(self, name, frames):
        anim = Animation(self, name, self.frame_count(), frames)
        self.animations.append(anim)
        return anim

    def find_animation(self, name):
        for anim in self.animations:
            if anim.name == name:
                return anim
        raise ValueError("no animation %r" % name)

    def frame_count(self):
        return sum(a.frames for a in self.animations)

    def file_frame_count(self):
        return self.frame_count() or 1

    def delta(self, bone, frame):
        """(turn, move) of a bone at a frame of the file."""
        for anim in self.animations:
            if anim.first <= frame < anim.first + anim.frames:
                return anim.delta(bone, frame - anim.first)
        if frame == 0 and not self.animations:
            return IDENTITY, (0.0, 0.0, 0.0)
        raise ValueError("frame %d is not in the file's %d frames" % (frame, self.file_frame_count()))

    def delta_matrix(self, bone, frame):
        q, move = self.delta(bone, frame)
        return quat_matrix(q, move)

    def local_matrix(self, bone, frame):
        """The stored frame matrix L = B x D x B^-1 of a bone."""
        b = self.bones[bone]
        return multiply(b.base, multiply(self.delta_matrix(bone, frame), b.base_inverse))

    # Mesh.
    def animation_file(self, name):
        self.anim_file = name

    def lods(self, count):
        self.lod_count = count

    def surface(self, name, shader="", parent=None, flags=0):
        s = Surface(self, len(self.surfaces), name, shader, parent, flags)
        self.surfaces.append(s)
        return s

    def tag(self, name, bone, origin, axes=((1, 0, 0), (0, 1, 0)), parent=None, size=1.0):
        """A tag surface whose bolt frame is origin with the given x and y axes."""
        s = self.surface(name, "", parent, SURFACE_TAG_FLAGS)
        x = tuple(c * size for c in axes[0])
        y = tuple(c * size for c in axes[1])
        g = s.lod(0)
        p0 = tuple(o + a for o, a in zip(origin, x))
        p1 = tuple(a + b for a, b in zip(p0, y))
        for p in (p0, p1, origin):
            g.vertex(p, weights=bone)
        g.triangle(0, 1, 2)
        return s

    def surface_index(self, name):
        for s in self.surfaces:
            if s.name.lower() == name.lower():
                return s.index
        raise ValueError("no surface %r" % name)

    # Packing.
    def pack_animation(self, anim_file=None):
        frames = self.file_frame_count()
        entries = []
        for b in self.bones:
            children = [c.index for c in self.bones if c.parent == b.index]
            entries.append(name_bytes(b.name) + struct.pack("<Ii", b.flags, b.parent) + pack_matrix(b.base)
                           + pack_matrix(b.base_inverse) + struct.pack("<i", len(children))
                           + struct.pack("<%di" % len(children), *children))
        table_bytes = 4 * len(self.bones)
        offsets, at = [], table_bytes
        for e in entries:
            offsets.append(at)
            at += len(e)
        skeleton = struct.pack("<%di" % len(offsets), *offsets) + b"".join(entries)
        pool, slots, index = [], {}, b""
        for f in range(frames):
            for b in self.bones:
                packed = compress_bone(self.local_matrix(b.index, f))
                if packed not in slots:
                    slots[packed] = len(pool)
                    pool.append(packed)
                index += struct.pack("<I", slots[packed])[:3]
        index += b"\0" * (-len(index) % 4)
        frame_index_offset = ANIM_HEADER_BYTES + len(skeleton)
        pool_offset = frame_index_offset + len(index)
        end = pool_offset + 14 * len(pool)
        header = (ANIM_IDENT + struct.pack("<i", VERSION) + name_bytes(anim_file or self.name)
                  + struct.pack("<f6i", 1.0, frames, frame_index_offset, len(self.bones), pool_offset,
                                ANIM_HEADER_BYTES + table_bytes, end))
        return header + skeleton + index + b"".join(pool)

    def pack_surface(self, s, lod):
        g = s.geometry(lod)
        refs = []
        for v in g.vertices:
            for bone, _ in v.weights:
                if bone not in refs:
                    refs.append(bone)
        if len(refs) > MAX_SURFACE_BONES:
            raise ValueError("surface %s uses %d bones (at most %d)" % (s.name, len(refs), MAX_SURFACE_BONES))
        bone_refs = struct.pack("<%di" % len(refs), *refs)
        triangles = b"".join(struct.pack("<3i", *t) for t in g.triangles)
        verts, st = b"", b""
        for v in g.vertices:
            word, low = (len(v.weights) - 1) << 30, [0, 0, 0, 0]
            stored = 0
            for i, (bone, w) in enumerate(v.weights):
                word |= refs.index(bone) << (5 * i)
                if i < len(v.weights) - 1:
                    # rounded, but never so far up that the last weight would go below 0
                    q = min(int(round(w * WEIGHT_SCALE)), WEIGHT_SCALE - stored)
                    stored += q
                    word |= (q >> 8) << (20 + 2 * i)
                    low[i] = q & 0xFF
            verts += struct.pack("<6fI4B", *v.normal, *v.xyz, word, *low)
            st += struct.pack("<2f", *v.st)
        ofs_refs = SURFACE_HEADER_BYTES
        ofs_triangles = ofs_refs + len(bone_refs)
        ofs_verts = ofs_triangles + len(triangles)
        end = ofs_verts + len(verts) + len(st)
        header = struct.pack("<10i", 0, s.index, 0, len(g.vertices), ofs_verts, len(g.triangles), ofs_triangles,
                             len(refs), ofs_refs, end)
        return header + bone_refs + triangles + verts + st

    def pack_mesh(self, anim_file):
        count = len(self.surfaces)
        entries = []
        for s in self.surfaces:
            parent = -1 if s.parent is None else self.surface_index(s.parent)
            children = [c.index for c in self.surfaces if c.parent is not None and self.surface_index(c.parent) ==
                        s.index]
            entries.append(name_bytes(s.name) + struct.pack("<I", s.flags) + name_bytes(s.shader)
                           + struct.pack("<3i", 0, parent, len(children))
                           + struct.pack("<%di" % len(children), *children))
        table_bytes = 4 * count
        offsets, at = [], table_bytes
        for e in entries:
            offsets.append(at)
            at += len(e)
        hierarchy = struct.pack("<%di" % count, *offsets) + b"".join(entries)
        lods = b""
        for lod in range(self.lod_count):
            surfaces = [self.pack_surface(s, lod) for s in self.surfaces]
            offsets, at = [], table_bytes
            for data in surfaces:
                offsets.append(at)
                at += len(data)
            body = struct.pack("<%di" % count, *offsets) + b"".join(surfaces)
            lods += struct.pack("<i", 4 + len(body)) + body
        lod_offset = MESH_HEADER_BYTES + len(hierarchy)
        end = lod_offset + len(lods)
        header = (MESH_IDENT + struct.pack("<i", VERSION) + name_bytes(self.name) + name_bytes(anim_file)
                  + struct.pack("<7i", 0, len(self.bones), self.lod_count, lod_offset, count,
                                MESH_HEADER_BYTES + table_bytes, end))
        return header + hierarchy + lods


def load_description(path, name=None):
    """Runs a description file's build() on a new Model and returns it."""
    description = {"turn": turn, "compose": compose, "IDENTITY": IDENTITY}
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), description)
    m = Model(name or os.path.splitext(os.path.basename(path))[0])
    description["build"](m)
    return m


def write(model, basename, anim_file=None):
    anim_file = model.anim_file or anim_file or os.path.basename(basename)
    os.makedirs(os.path.dirname(os.path.abspath(basename)), exist_ok=True)
    with open(basename + ".kra", "wb") as f:
        f.write(model.pack_animation(anim_file))
    with open(basename + ".krm", "wb") as f:
        f.write(model.pack_mesh(anim_file))


def main(argv):
    args = argv[1:]
    anim_file = None
    if len(args) >= 2 and args[0] == "--anim-file":
        anim_file, args = args[1], args[2:]
    if len(args) != 2:
        sys.stderr.write("usage: k2build.py [--anim-file NAME] description.py out_basename\n")
        return 2
    model = load_description(args[0], os.path.basename(args[1]))
    write(model, args[1], anim_file)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
