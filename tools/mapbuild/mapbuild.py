#!/usr/bin/env python3
"""Writes Zarvik map files ("maps/<name>.bsp", version 1, 18 lumps) from a
small Python description, for test fixtures and the demo data.

A description is a Python file that defines ``build(m)``; ``m`` is a ``Map``:

    def build(m):
        m.brush((-64, -64, -16), (64, 64, 0), shader="textures/floor")
        door = m.model()                      # inline brush model "*1"
        door.brush((-8, -32, 0), (8, 32, 96), shader="textures/door")
        m.patch(3, 3, points, shader="textures/curve")
        m.zone((-64, -64, 0), (64, 64, 128), cluster=0, area=0)
        m.visibility([[0, 1], [1, 0]])        # row r lists the clusters r sees
        m.entity(classname="func_door", model=door)

    python3 mapbuild.py description.py out.bsp

Brushes are convex: an axis-aligned box, optionally cut further by extra
planes given as (normal, dist) with the solid on the side where
dot(normal, p) <= dist. A brush's first six sides are its box planes in the
order -x, +x, -y, +y, -z, +z, as the engine's loader expects.

Planes are written in pairs, each next to its opposite: the one facing +x, +y
or +z (by its largest component) first, at an even number. A node always
names the positive-facing plane of its pair, its children swapped when the
split was made with the other one, so that the engine types every axial node
plane as axial and takes its fast side test.

The BSP tree is built from the world brushes' planes: every node splits the
convex region it stands for by a plane of a brush in that region, until a
region lies inside a brush (a solid leaf) or no brush plane cuts it. A brush
or patch is listed in every leaf it touches, faces included, so a point on a
face finds the brush. Non-solid leaves take cluster and area from the zone
holding their centre (cluster 0 and area 0 when the map has no zones, -1 when
zones exist but none holds it).

Only the lumps the collision model reads are filled; the drawing lumps the
renderer also reads are written empty except for the patch surfaces and their
control-point vertices.
"""

import math
import struct
import sys

LUMP_ENTITIES, LUMP_SHADERS, LUMP_PLANES, LUMP_NODES, LUMP_LEAFS = 0, 1, 2, 3, 4
LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_MODELS, LUMP_BRUSHES = 5, 6, 7, 8
LUMP_BRUSHSIDES, LUMP_DRAWVERTS, LUMP_DRAWINDEXES, LUMP_FOGS = 9, 10, 11, 12
LUMP_SURFACES, LUMP_LIGHTMAPS, LUMP_LIGHTGRID, LUMP_VISIBILITY = 13, 14, 15, 16
LUMP_LIGHTARRAY = 17
HEADER_LUMPS = 18
BSP_VERSION = 1
SURFACE_PATCH = 2
CONTENTS_SOLID = 0x1
EPSILON = 0.001  # how far a point may stray from a plane and still be on it


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


class Plane:
    """dot(normal, p) = dist; the front side is where dot(normal, p) > dist."""

    def __init__(self, normal, dist):
        length = math.sqrt(dot(normal, normal))
        self.normal = tuple(float(c) / length for c in normal)
        self.dist = float(dist) / length

    def distance(self, p):
        return dot(self.normal, p) - self.dist

    def key(self):
        return tuple(round(c, 6) for c in self.normal) + (round(self.dist, 4),)

    def facing_positive(self):
        """True when the normal's largest component (the first of equals) is
        positive: +x, +y and +z for the axial planes."""
        axis = max(range(3), key=lambda k: abs(self.normal[k]))
        return self.normal[axis] > 0

    def opposite(self):
        flipped = Plane.__new__(Plane)
        flipped.normal = tuple(0.0 - c for c in self.normal)  # 0.0 - c: no -0.0 in the file
        flipped.dist = 0.0 - self.dist
        return flipped


def box_planes(mins, maxs):
    """The six sides of a box, in the engine's order -x, +x, -y, +y, -z, +z."""
    planes = []
    for axis in range(3):
        for sign in (-1, 1):
            normal = [0.0, 0.0, 0.0]
            normal[axis] = float(sign)
            planes.append(Plane(normal, maxs[axis] if sign > 0 else -mins[axis]))
    return planes


class Polytope:
    """A convex solid kept as its faces (each a list of points), for the
    region of a tree node and the shape of a brush."""

    def __init__(self, faces):
        self.faces = faces

    @staticmethod
    def box(mins, maxs):
        x0, y0, z0 = mins
        x1, y1, z1 = maxs
        faces = [
            [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)],
            [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)],
            [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)],
            [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)],
            [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)],
            [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)],
        ]
        return Polytope(faces)

    def points(self):
        return [p for face in self.faces for p in face]

    def clip(self, plane, keep_front):
        """The part on one side of the plane (None when nothing is left)."""
        sign = 1.0 if keep_front else -1.0
        faces, cut = [], []
        for face in self.faces:
            kept = []
            for i, p in enumerate(face):
                q = face[(i + 1) % len(face)]
                dp, dq = sign * plane.distance(p), sign * plane.distance(q)
                if dp >= -EPSILON:
                    kept.append(p)
                if abs(dp) <= EPSILON:
                    cut.append(p)
                if (dp > EPSILON and dq < -EPSILON) or (dp < -EPSILON and dq > EPSILON):
                    t = dp / (dp - dq)
                    x = tuple(p[k] + t * (q[k] - p[k]) for k in range(3))
                    kept.append(x)
                    cut.append(x)
            if len(kept) >= 3:
                faces.append(kept)
        if len(faces) < 3:
            return None
        cap = order_on_plane(cut, plane)
        if len(cap) >= 3:
            faces.append(cap)
        return Polytope(faces)

    def centre(self):
        pts = self.points()
        return tuple(sum(p[k] for p in pts) / len(pts) for k in range(3))

    def bounds(self):
        pts = self.points()
        return (tuple(min(p[k] for p in pts) for k in range(3)),
                tuple(max(p[k] for p in pts) for k in range(3)))


def order_on_plane(points, plane):
    """Distinct points of a convex polygon on a plane, in order round it."""
    unique = []
    for p in points:
        if all(max(abs(p[k] - u[k]) for k in range(3)) > EPSILON for u in unique):
            unique.append(p)
    if len(unique) < 3:
        return unique
    centre = tuple(sum(p[k] for p in unique) / len(unique) for k in range(3))
    n = plane.normal
    ref = (1.0, 0.0, 0.0) if abs(n[0]) < 0.9 else (0.0, 1.0, 0.0)
    u = cross(n, ref)
    v = cross(n, u)
    return sorted(unique, key=lambda p: math.atan2(dot(sub(p, centre), v), dot(sub(p, centre), u)))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def side_of(points, plane):
    """(touches front, touches back) of a set of points; on the plane is both."""
    ds = [plane.distance(p) for p in points]
    return max(ds) >= -EPSILON, min(ds) <= EPSILON


class Brush:
    def __init__(self, mins, maxs, shader, contents, surface_flags, planes):
        self.mins, self.maxs = tuple(map(float, mins)), tuple(map(float, maxs))
        self.shader = (shader, surface_flags, contents)
        self.planes = box_planes(self.mins, self.maxs) + [Plane(n, d) for n, d in planes]
        shape = Polytope.box(self.mins, self.maxs)
        for plane in self.planes[6:]:
            shape = shape.clip(plane, keep_front=False)
            if shape is None:
                raise ValueError("brush %s %s is cut away by its planes" % (mins, maxs))
        self.points = shape.points()

    def contains(self, p):
        return all(plane.distance(p) <= EPSILON for plane in self.planes)


class Patch:
    def __init__(self, width, height, points, shader, contents, surface_flags):
        if len(points) != width * height:
            raise ValueError("patch of %d x %d needs %d points" % (width, height, width * height))
        self.width, self.height = width, height
        self.control = [tuple(map(float, p)) for p in points]
        self.shader = (shader, surface_flags, contents)
        mins = tuple(min(p[k] for p in self.control) for k in range(3))
        maxs = tuple(max(p[k] for p in self.control) for k in range(3))
        self.points = Polytope.box(mins, maxs).points()
        self.mins, self.maxs = mins, maxs


class Model:
    """Model 0 is the world; the others are inline brush models ("*n")."""

    def __init__(self, number):
        self.number = number
        self.brushes = []
        self.patches = []

    def brush(self, mins, maxs, shader="textures/common/solid", contents=CONTENTS_SOLID,
              surface_flags=0, planes=()):
        b = Brush(mins, maxs, shader, contents, surface_flags, planes)
        self.brushes.append(b)
        return b

    def patch(self, width, height, points, shader="textures/common/curve",
              contents=CONTENTS_SOLID, surface_flags=0):
        p = Patch(width, height, points, shader, contents, surface_flags)
        self.patches.append(p)
        return p

    def bounds(self):
        items = self.brushes + self.patches
        if not items:
            return (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)
        return (tuple(min(i.mins[k] for i in items) for k in range(3)),
                tuple(max(i.maxs[k] for i in items) for k in range(3)))


class Map(Model):
    def __init__(self):
        super().__init__(0)
        self.models = [self]
        self.zones = []
        self.vis = None
        self.entities = [{"classname": "worldspawn"}]
        self.version = BSP_VERSION

    def model(self):
        m = Model(len(self.models))
        self.models.append(m)
        return m

    def zone(self, mins, maxs, cluster, area):
        """A box whose open leaves get this cluster and area."""
        self.zones.append((tuple(mins), tuple(maxs), cluster, area))

    def visibility(self, rows):
        """rows[r] lists the clusters visible from cluster r; None writes no
        visibility lump (every cluster then sees every cluster)."""
        self.vis = rows

    def entity(self, **keys):
        e = {}
        for key, value in keys.items():
            if isinstance(value, Model):
                value = "*%d" % value.number
            elif isinstance(value, (tuple, list)):
                value = " ".join("%g" % v for v in value)
            e[key] = str(value)
        self.entities.append(e)
        return e

    def write(self, path):
        with open(path, "wb") as f:
            f.write(Writer(self).bytes())


class Writer:
    def __init__(self, m):
        self.m = m
        self.shaders, self.shader_index = [], {}
        self.planes, self.plane_index = [], {}
        self.nodes, self.leafs = [], []
        self.leaf_brushes, self.leaf_surfaces = [], []
        self.brush_records, self.sides = [], []
        self.surfaces, self.verts = [], []
        self.brush_number, self.surface_number = {}, {}

    def shader(self, key):
        if key not in self.shader_index:
            self.shader_index[key] = len(self.shaders)
            self.shaders.append(key)
        return self.shader_index[key]

    def plane(self, plane):
        key = plane.key()
        if key not in self.plane_index:
            positive = plane if plane.facing_positive() else plane.opposite()
            negative = positive.opposite()
            self.plane_index[positive.key()] = len(self.planes)
            self.plane_index[negative.key()] = len(self.planes) + 1
            self.planes += [positive, negative]
        return self.plane_index[key]

    def node_plane(self, plane, front, back):
        """(plane number, front child, back child) of a node split by plane."""
        number = self.plane(plane)
        if number & 1:
            return number ^ 1, back, front
        return number, front, back

    def bytes(self):
        m = self.m
        # Brushes and surfaces model by model, so each model's are contiguous.
        model_records = []
        for model in m.models:
            first_brush, first_surface = len(self.brush_records), len(self.surfaces)
            for b in model.brushes:
                self.brush_number[id(b)] = len(self.brush_records)
                first_side = len(self.sides)
                for plane in b.planes:
                    self.sides.append((self.plane(plane), self.shader(b.shader)))
                self.brush_records.append((first_side, len(b.planes), self.shader(b.shader)))
            for p in model.patches:
                self.surface_number[id(p)] = len(self.surfaces)
                self.surfaces.append((self.shader(p.shader), len(self.verts), p))
                for j in range(p.height):
                    for i in range(p.width):
                        st = (i / (p.width - 1), j / (p.height - 1))
                        self.verts.append((p.control[j * p.width + i], st))
            mins, maxs = model.bounds()
            model_records.append((mins, maxs, first_surface, len(model.patches),
                                  first_brush, len(model.brushes)))
        wmins, wmaxs = m.bounds()
        region = Polytope.box(tuple(c - 64 for c in wmins), tuple(c + 64 for c in wmaxs))
        if m.brushes or m.patches:
            self.build_node(region, m.brushes, m.patches)
        else:
            self.add_leaf(region, [], [])

        lumps = [b""] * HEADER_LUMPS
        lumps[LUMP_ENTITIES] = self.entity_text()
        lumps[LUMP_SHADERS] = b"".join(
            struct.pack("<64sii", name.encode(), surf, contents) for name, surf, contents in self.shaders)
        lumps[LUMP_PLANES] = b"".join(struct.pack("<4f", *p.normal, p.dist) for p in self.planes)
        lumps[LUMP_NODES] = b"".join(struct.pack("<3i6i", *n) for n in self.nodes)
        lumps[LUMP_LEAFS] = b"".join(struct.pack("<2i6i4i", *l) for l in self.leafs)
        lumps[LUMP_LEAFSURFACES] = struct.pack("<%di" % len(self.leaf_surfaces), *self.leaf_surfaces)
        lumps[LUMP_LEAFBRUSHES] = struct.pack("<%di" % len(self.leaf_brushes), *self.leaf_brushes)
        lumps[LUMP_MODELS] = b"".join(struct.pack("<6f4i", *mins, *maxs, *rest)
                                      for mins, maxs, *rest in model_records)
        lumps[LUMP_BRUSHES] = b"".join(struct.pack("<3i", *b) for b in self.brush_records)
        lumps[LUMP_BRUSHSIDES] = b"".join(struct.pack("<3i", plane, shader, 0) for plane, shader in self.sides)
        lumps[LUMP_DRAWVERTS] = b"".join(
            struct.pack("<3f2f8f3f16B", *pos, *st, *([0.0] * 8), 0.0, 0.0, 1.0, *([255] * 16))
            for pos, st in self.verts)
        lumps[LUMP_SURFACES] = b"".join(self.surface_record(*s) for s in self.surfaces)
        lumps[LUMP_VISIBILITY] = self.visibility_lump()
        return pack_file(lumps, m.version)

    def build_node(self, region, brushes, patches):
        """Returns the child number of the subtree for this region."""
        if any(all(b.contains(p) for p in region.points()) for b in brushes):
            return self.add_leaf(region, brushes, patches, solid=True)
        plane = self.choose_split(region, brushes)
        if plane is None:
            return self.add_leaf(region, brushes, patches)
        front_region = region.clip(plane, keep_front=True)
        back_region = region.clip(plane, keep_front=False)
        number = len(self.nodes)
        self.nodes.append(None)
        children = []
        for part, is_front in ((front_region, True), (back_region, False)):
            pick = 0 if is_front else 1
            sub_brushes = [b for b in brushes if side_of(b.points, plane)[pick]]
            sub_patches = [p for p in patches if side_of(p.points, plane)[pick]]
            children.append(self.build_node(part, sub_brushes, sub_patches))
        mins, maxs = region.bounds()
        self.nodes[number] = (*self.node_plane(plane, children[0], children[1]),
                              *map(math.floor, mins), *map(math.ceil, maxs))
        return number

    @staticmethod
    def choose_split(region, brushes):
        """A brush plane that cuts the region, axial ones first, as even as can be."""
        points = region.points()
        best, best_score = None, None
        seen = set()  # brushes side by side share planes; each is scored once
        for b in brushes:
            for plane in b.planes:
                if plane.key() in seen:
                    continue
                seen.add(plane.key())
                ds = [plane.distance(p) for p in points]
                if max(ds) <= EPSILON or min(ds) >= -EPSILON:
                    continue
                front = sum(1 for o in brushes if side_of(o.points, plane)[0])
                back = sum(1 for o in brushes if side_of(o.points, plane)[1])
                axial = 0 if max(abs(c) for c in plane.normal) == 1.0 else 1000
                score = axial + abs(front - back) + (front + back - len(brushes))
                if best_score is None or score < best_score:
                    best, best_score = plane, score
        return best

    def add_leaf(self, region, brushes, patches, solid=False):
        cluster, area = -1, -1
        if not solid:
            cluster, area = 0, 0
            if self.m.zones:
                cluster, area = -1, -1
                c = region.centre()
                for mins, maxs, zc, za in self.m.zones:
                    if all(mins[k] <= c[k] <= maxs[k] for k in range(3)):
                        cluster, area = zc, za
                        break
        mins, maxs = region.bounds()
        first_brush, first_surface = len(self.leaf_brushes), len(self.leaf_surfaces)
        self.leaf_brushes += [self.brush_number[id(b)] for b in brushes]
        self.leaf_surfaces += [self.surface_number[id(p)] for p in patches]
        self.leafs.append((cluster, area, *map(math.floor, mins), *map(math.ceil, maxs),
                           first_surface, len(patches), first_brush, len(brushes)))
        return -len(self.leafs)

    @staticmethod
    def surface_record(shader, first_vert, p):
        record = struct.pack("<iiiiiii", shader, -1, SURFACE_PATCH, first_vert,
                             p.width * p.height, 0, 0)
        record += b"\0" * (140 - len(record))
        return record + struct.pack("<ii", p.width, p.height)

    def entity_text(self):
        text = ""
        for e in self.m.entities:
            text += "{\n" + "".join('"%s" "%s"\n' % kv for kv in e.items()) + "}\n"
        return text.encode() + b"\0"

    def visibility_lump(self):
        rows = self.m.vis
        if rows is None:
            return b""
        clusters = max([l[0] for l in self.leafs] + [len(rows) - 1]) + 1
        row_bytes = (clusters + 7) // 8
        data = struct.pack("<ii", clusters, row_bytes)
        for r in range(clusters):
            row = bytearray(row_bytes)
            for c in (rows[r] if r < len(rows) else [r]):
                row[c >> 3] |= 1 << (c & 7)
            data += bytes(row)
        return data


class AsSplitWriter(Writer):
    """Names each node's split plane as it was chosen, facing either way, as
    this tool once did: the same tree, for comparing trace answers and their
    speed with the maps it writes now."""

    def node_plane(self, plane, front, back):
        return self.plane(plane), front, back


def pack_file(lumps, version=BSP_VERSION):
    """The header (ident, version, 18 offset/length pairs) and the lumps,
    each starting on a 4-byte boundary."""
    offset = 8 + 8 * HEADER_LUMPS
    directory, body = [], b""
    for data in lumps:
        directory += [offset + len(body), len(data)]
        body += data + b"\0" * (-len(data) % 4)
    return struct.pack("<4si%di" % (2 * HEADER_LUMPS), b"ZBSP", version, *directory) + body


def build_from_description(path):
    scope = {"__file__": path}
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), scope)
    m = Map()
    scope["build"](m)
    return m


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: mapbuild.py description.py out.bsp\n")
        return 2
    build_from_description(argv[1]).write(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
