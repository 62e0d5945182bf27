# A reader of skeletal mesh and animation files written from their layout
# alone, apart from the tool's writer, for the tool's tests.
import struct


def text(data, at, size=64):
    return data[at:at + size].split(b"\0")[0].decode("latin-1")


def matrix(data, at):
    v = struct.unpack_from("<12f", data, at)
    return [list(v[0:4]), list(v[4:8]), list(v[8:12])]


def quat_rows(w, x, y, z):
    return [[1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y],
            [2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x],
            [2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y]]


def product(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) + (a[i][3] if j == 3 else 0) for j in range(4)]
            for i in range(3)]


class Animation:
    def __init__(self, data):
        self.data = data
        self.ident, self.version = struct.unpack_from("<4si", data, 0)
        self.name = text(data, 8)
        (self.scale, self.frames, self.frame_index, self.bone_count, self.pool, self.skeleton,
         self.end) = struct.unpack_from("<f6i", data, 72)
        self.bones = []
        for b in range(self.bone_count):
            at = 100 + struct.unpack_from("<i", data, 100 + 4 * b)[0]
            flags, parent = struct.unpack_from("<Ii", data, at + 64)
            children = struct.unpack_from("<i", data, at + 168)[0]
            self.bones.append({
                "at": at, "name": text(data, at), "flags": flags, "parent": parent,
                "base": matrix(data, at + 72), "inverse": matrix(data, at + 120),
                "children": list(struct.unpack_from("<%di" % children, data, at + 172)),
                "size": 172 + 4 * children})

    def pool_index(self, frame, bone):
        at = self.frame_index + (frame * self.bone_count + bone) * 3
        b = self.data[at:at + 3]
        return b[0] | b[1] << 8 | b[2] << 16

    def raw(self, frame, bone):
        return struct.unpack_from("<7H", self.data, self.pool + 14 * self.pool_index(frame, bone))

    def local(self, frame, bone):
        """The stored matrix of a bone at a frame, decompressed as the format says."""
        v = self.raw(frame, bone)
        rows = quat_rows(*(c / 16383 - 2 for c in v[:4]))
        return [rows[i] + [v[4 + i] / 64 - 512] for i in range(3)]

    def chained(self, frame, root):
        """Each bone's matrix: the parent's (root for a root) times its stored matrix."""
        out = []
        for b, bone in enumerate(self.bones):
            parent = out[bone["parent"]] if bone["parent"] >= 0 else root
            out.append(product(parent, self.local(frame, b)))
        return out


class Mesh:
    def __init__(self, data):
        self.data = data
        self.ident, self.version = struct.unpack_from("<4si", data, 0)
        self.name = text(data, 8)
        self.anim_file = text(data, 72)
        (self.anim_handle, self.bone_count, self.lod_count, self.lod_offset, self.surface_count,
         self.hierarchy, self.end) = struct.unpack_from("<7i", data, 136)
        self.entries = []
        for s in range(self.surface_count):
            at = 164 + struct.unpack_from("<i", data, 164 + 4 * s)[0]
            flags = struct.unpack_from("<I", data, at + 64)[0]
            number, parent, children = struct.unpack_from("<3i", data, at + 132)
            self.entries.append({
                "at": at, "name": text(data, at), "flags": flags, "shader": text(data, at + 68),
                "shader_number": number, "parent": parent,
                "children": list(struct.unpack_from("<%di" % children, data, at + 144)),
                "size": 144 + 4 * children})

    def lods(self):
        """(start, nextOffset) of every LOD, following the chain."""
        at, out = self.lod_offset, []
        for _ in range(self.lod_count):
            step = struct.unpack_from("<i", self.data, at)[0]
            out.append((at, step))
            at += step
        return out

    def surface(self, lod, number):
        start = self.lods()[lod][0]
        at = start + 4 + struct.unpack_from("<i", self.data, start + 4 + 4 * number)[0]
        f = struct.unpack_from("<10i", self.data, at)
        s = dict(zip(("type", "index", "word", "verts", "ofs_verts", "triangles", "ofs_triangles", "refs",
                      "ofs_refs", "next"), f))
        s["at"] = at
        s["bone_refs"] = list(struct.unpack_from("<%di" % s["refs"], self.data, at + s["ofs_refs"]))
        s["triangle_list"] = [struct.unpack_from("<3i", self.data, at + s["ofs_triangles"] + 12 * t)
                              for t in range(s["triangles"])]
        return s

    def vertex(self, surface, v):
        """(normal, position, [(bone number, weight)], st) of a vertex, decoded as the format says."""
        at = surface["at"] + surface["ofs_verts"] + 32 * v
        values = struct.unpack_from("<6fI4B", self.data, at)
        word, low = values[6], values[7:11]
        count = (word >> 30) + 1
        weights, total = [], 0.0
        for i in range(count):
            bone = surface["bone_refs"][(word >> (5 * i)) & 31]
            if i < count - 1:
                w = (((word >> (20 + 2 * i)) & 3) * 256 + low[i]) / 1023
                total += w
            else:
                w = 1 - total
            weights.append((bone, w))
        st = struct.unpack_from("<2f", self.data, surface["at"] + surface["ofs_verts"] + 32 * surface["verts"] +
                                8 * v)
        return values[0:3], values[3:6], weights, st
