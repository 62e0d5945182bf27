"""Reads map files the way the file format describes them, on its own (not
through the map tool's writer), for the map tool's tests; and runs the tool."""

import os
import struct
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "mapbuild")
sys.path.insert(0, TOOL)

ENTITIES, SHADERS, PLANES, NODES, LEAFS, LEAFSURFACES, LEAFBRUSHES, MODELS, BRUSHES, BRUSHSIDES = range(10)
DRAWVERTS, DRAWINDEXES, FOGS, SURFACES, LIGHTMAPS, LIGHTGRID, VISIBILITY, LIGHTARRAY = range(10, 18)
RECORD_SIZE = {SHADERS: 72, PLANES: 16, NODES: 36, LEAFS: 48, LEAFSURFACES: 4, LEAFBRUSHES: 4, MODELS: 40,
               BRUSHES: 12, BRUSHSIDES: 12, DRAWVERTS: 80, DRAWINDEXES: 4, FOGS: 72, SURFACES: 148,
               LIGHTMAPS: 49152, LIGHTGRID: 30, LIGHTARRAY: 2}
LIGHTMAP_BYTES = 128 * 128 * 3


class BspFile:
    def __init__(self, data):
        self.data = data
        self.ident, self.version = struct.unpack_from("<4si", data, 0)
        self.lumps = [struct.unpack_from("<ii", data, 8 + 8 * i) for i in range(18)]

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return BspFile(f.read())

    def lump(self, n):
        offset, length = self.lumps[n]
        return self.data[offset:offset + length]

    def records(self, n, fmt):
        data, size = self.lump(n), struct.calcsize(fmt)
        return [struct.unpack_from(fmt, data, i) for i in range(0, len(data) - size + 1, size)]

    def shaders(self):
        return [(name.rstrip(b"\0").decode(), flags, contents)
                for name, flags, contents in self.records(SHADERS, "<64sii")]

    def planes(self):
        return [((a, b, c), d) for a, b, c, d in self.records(PLANES, "<4f")]

    def nodes(self):
        return self.records(NODES, "<3i6i")

    def leafs(self):
        return [dict(zip(("cluster", "area", "mins", "maxs", "first_surface", "surfaces", "first_brush",
                          "brushes"), (r[0], r[1], r[2:5], r[5:8], r[8], r[9], r[10], r[11])))
                for r in self.records(LEAFS, "<2i6i4i")]

    def ints(self, n):
        data = self.lump(n)
        return list(struct.unpack("<%di" % (len(data) // 4), data))

    def models(self):
        return [dict(mins=r[0:3], maxs=r[3:6], first_surface=r[6], surfaces=r[7], first_brush=r[8], brushes=r[9])
                for r in self.records(MODELS, "<6f4i")]

    def brushes(self):
        return self.records(BRUSHES, "<3i")

    def brush_sides(self):
        return self.records(BRUSHSIDES, "<3i")

    def verts(self):
        out = []
        for r in self.records(DRAWVERTS, "<3f2f8f3f16B"):
            out.append(dict(xyz=r[0:3], st=r[3:5], lightmap=r[5:7], normal=r[13:16], color=r[16:20]))
        return out

    def surfaces(self):
        out = []
        for r in self.records(SURFACES, "<7i4B4B4i4i4i2i3f9f2i"):
            out.append(dict(shader=r[0], fog=r[1], type=r[2], first_vert=r[3], num_verts=r[4], first_index=r[5],
                            num_indexes=r[6], lightmap_styles=r[7:11], vertex_styles=r[11:15],
                            lightmap_num=r[15:19], lightmap_x=r[19:23], lightmap_y=r[23:27], lightmap_w=r[27],
                            lightmap_h=r[28], origin=r[29:32], vecs=(r[32:35], r[35:38], r[38:41]),
                            patch=(r[41], r[42])))
        return out

    def fogs(self):
        return [(name.rstrip(b"\0").decode(), brush, side) for name, brush, side in self.records(FOGS, "<64sii")]

    def luxel(self, page, x, y):
        offset = self.lumps[LIGHTMAPS][0] + page * LIGHTMAP_BYTES + (y * 128 + x) * 3
        return tuple(self.data[offset:offset + 3])

    def entity_text(self):
        return self.lump(ENTITIES).rstrip(b"\0").decode()

    def first_entity(self):
        """The keys of the first entity, read from its quoted pairs."""
        text = self.entity_text()
        body = text[text.index("{") + 1:text.index("}")]
        words = body.split('"')[1::2]
        return dict(zip(words[0::2], words[1::2]))

    def leaf_at(self, p):
        """The leaf holding a point: down the nodes, front when in front of the plane."""
        planes, nodes, n = self.planes(), self.nodes(), 0
        while n >= 0:
            (normal, dist), node = planes[nodes[n][0]], nodes[n]
            d = sum(normal[k] * p[k] for k in range(3)) - dist
            n = node[1] if d > 0 else node[2]
        return -1 - n


def run_tool(*args):
    """Runs mapbuild.py; returns (status, stderr)."""
    done = subprocess.run([sys.executable, os.path.join(TOOL, "mapbuild.py")] + list(args),
                          capture_output=True, text=True)
    return done.returncode, done.stderr


class Scratch:
    """A temporary directory for the maps a test writes."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def close(self):
        self.dir.cleanup()
