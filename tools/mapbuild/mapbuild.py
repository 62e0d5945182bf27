#!/usr/bin/env python3
"""Writes Zarvik map files ("maps/<name>.bsp", version 1, 18 lumps) from a
small Python description, for test fixtures and the demo data: the BSP tree
and brushes that the collision model reads, and the drawing data that the
renderer reads (faces, curved patches, triangle soups, flares, their
vertices and indexes, lightmaps, the light grid, fogs).

A description is a Python file that defines ``build(m)``; ``m`` is a ``Map``:

    def build(m):
        m.brush((-64, -64, -16), (64, 64, 0), shader="textures/floor")
        door = m.model()                      # inline brush model "*1"
        door.brush((-8, -32, 0), (8, 32, 96), shader="textures/door")
        m.patch(3, 3, points, shader="textures/curve")
        m.light((0, 0, 64), radius=300, color=(1, 0.9, 0.8))
        m.zone((-64, -64, 0), (64, 64, 128), cluster=0, area=0)
        m.visibility([[0, 1], [1, 0]])        # row r lists the clusters r sees
        m.entity(classname="func_door", model=door)

    python3 mapbuild.py [--info out.json] [--probe x,y,z] description.py out.bsp
    python3 mapbuild.py --fixture faces=3,patches=2 [--key gridsize="32 32 64"] out.bsp
    python3 mapbuild.py --bench [faces=20000,patches=200] out.bsp
    python3 mapbuild.py --seeds directory

README.md describes the description calls, the fixtures and what is written.

Brushes are convex: an axis-aligned box, optionally cut further by extra
planes given as (normal, dist) with the solid on the side where
dot(normal, p) <= dist. A brush's first six sides are its box planes in the
order -x, +x, -y, +y, -z, +z, as the engine's loader expects.

Planes are written in pairs, each next to its opposite: the one facing +x, +y
or +z (by its largest component) first, at an even number. A node always
names the positive-facing plane of its pair, its children swapped when the
split was made with the other one, so that the engine types every axial node
plane as axial and takes its fast side test.

The BSP tree is built from the world's solid brushes' planes: every node
splits the convex region it stands for by a plane of a brush in that region,
until a region lies inside a solid brush (a solid leaf) or no brush plane
cuts it. A brush or patch is listed in every leaf it touches, faces included,
so a point on a face finds the brush. Non-solid leaves take cluster and area
from the zone holding their centre (cluster 0 and area 0 when the map has no
zones, -1 when zones exist but none holds it).

Drawn faces are the brush sides less what other solid brushes cover (and,
when the map has zones, less the sides that face no zone: the outside of the
world). Their triangles wind clockwise seen from the front, as the engine's
face culling expects. Each face or patch is listed in the open leaves it
touches.
"""

import json
import math
import struct
import sys

import lighting

LUMP_ENTITIES, LUMP_SHADERS, LUMP_PLANES, LUMP_NODES, LUMP_LEAFS = 0, 1, 2, 3, 4
LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_MODELS, LUMP_BRUSHES = 5, 6, 7, 8
LUMP_BRUSHSIDES, LUMP_DRAWVERTS, LUMP_DRAWINDEXES, LUMP_FOGS = 9, 10, 11, 12
LUMP_SURFACES, LUMP_LIGHTMAPS, LUMP_LIGHTGRID, LUMP_VISIBILITY = 13, 14, 15, 16
LUMP_LIGHTARRAY = 17
HEADER_LUMPS = 18
BSP_VERSION = 1
SURFACE_FACE, SURFACE_PATCH, SURFACE_SOUP, SURFACE_FLARE = 1, 2, 3, 4
CONTENTS_SOLID = 0x1
CONTENTS_FOG = 0x8
SURF_SKY = 0x2000
SURF_NODRAW = 0x200000
LIGHTMAP_NONE, LIGHTMAP_VERTEX = -1, -3
STYLE_NONE = 255
EPSILON = 0.001  # how far a point may stray from a plane and still be on it
MIN_FACE_AREA = 0.1  # square units: slivers left by cutting brush sides apart are not drawn
TEXTURE_UNITS = 128.0  # world units of one texture repeat on faces
DEFAULT_GRID_SIZE = (64.0, 64.0, 128.0)
MAX_SOUP_VERTS, MAX_SOUP_INDEXES = 1000, 6000  # the engine refuses soups of these sizes or more
MAX_PATCH_SIDE, MAX_PATCH_POINTS = 65, 1024  # the engine refuses patches beyond these
MAX_LIGHTMAPS = 256  # the engine's lightmap table (pages asked for with min_lightmaps may exceed it)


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


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def length(a):
    return math.sqrt(dot(a, a))


def normalize(a):
    n = length(a)
    return scale(a, 1.0 / n) if n > 1e-12 else (0.0, 0.0, 0.0)


def newell_sum(points):
    """Newell's sum over a polygon: twice its area, along the normal of the
    side from which the points run counter-clockwise."""
    n = [0.0, 0.0, 0.0]
    for i, p in enumerate(points):
        q = points[(i + 1) % len(points)]
        n[0] += (p[1] - q[1]) * (p[2] + q[2])
        n[1] += (p[2] - q[2]) * (p[0] + q[0])
        n[2] += (p[0] - q[0]) * (p[1] + q[1])
    return n


def polygon_normal(points):
    return normalize(newell_sum(points))


def base_winding(plane, size=131072.0):
    """A square on the plane, larger than any map."""
    n = plane.normal
    ref = (0.0, 0.0, 1.0) if abs(n[2]) < 0.9 else (1.0, 0.0, 0.0)
    u = normalize(cross(ref, n))
    v = cross(n, u)
    c = scale(n, plane.dist)
    return [add(c, add(scale(u, su * size), scale(v, sv * size))) for su, sv in ((-1, 1), (1, 1), (1, -1), (-1, -1))]


def split_winding(points, plane):
    """(front part, back part) of a convex polygon; either may be None. A
    polygon lying on the plane counts as behind it."""
    ds = [plane.distance(p) for p in points]
    if max(ds) <= EPSILON:
        return None, points
    if min(ds) >= -EPSILON:
        return points, None
    front, back = [], []
    for i, p in enumerate(points):
        q, dp, dq = points[(i + 1) % len(points)], ds[i], ds[(i + 1) % len(points)]
        if dp >= -EPSILON:
            front.append(p)
        if dp <= EPSILON:
            back.append(p)
        if (dp > EPSILON and dq < -EPSILON) or (dp < -EPSILON and dq > EPSILON):
            t = dp / (dp - dq)
            x = tuple(p[k] + t * (q[k] - p[k]) for k in range(3))
            front.append(x)
            back.append(x)
    return clean_winding(front), clean_winding(back)


def clean_winding(points):
    """The polygon without repeated points; None when fewer than three are left."""
    kept = []
    for p in points:
        if not kept or max(abs(p[k] - kept[-1][k]) for k in range(3)) > EPSILON:
            kept.append(p)
    while len(kept) > 1 and max(abs(kept[0][k] - kept[-1][k]) for k in range(3)) <= EPSILON:
        kept.pop()
    return kept if len(kept) >= 3 else None


def winding_bounds(points):
    return (tuple(min(p[k] for p in points) for k in range(3)),
            tuple(max(p[k] for p in points) for k in range(3)))


def boxes_overlap(amins, amaxs, bmins, bmaxs):
    return all(amins[k] < bmaxs[k] + EPSILON and amaxs[k] > bmins[k] - EPSILON for k in range(3))


class Brush:
    def __init__(self, mins, maxs, shader, contents, surface_flags, planes):
        self.mins, self.maxs = tuple(map(float, mins)), tuple(map(float, maxs))
        self.shader = (shader, surface_flags, contents)
        self.contents = contents
        self.planes = box_planes(self.mins, self.maxs) + [Plane(n, d) for n, d in planes]
        shape = Polytope.box(self.mins, self.maxs)
        for plane in self.planes[6:]:
            shape = shape.clip(plane, keep_front=False)
            if shape is None:
                raise ValueError("brush %s %s is cut away by its planes" % (mins, maxs))
        self.points = shape.points()

    def contains(self, p):
        return all(plane.distance(p) <= EPSILON for plane in self.planes)

    def strictly_contains(self, p):
        return all(plane.distance(p) < -EPSILON for plane in self.planes)

    def solid(self):
        return bool(self.contents & CONTENTS_SOLID)

    def drawn(self):
        return not (self.shader[1] & SURF_NODRAW) and not (self.contents & CONTENTS_FOG)

    def side_windings(self):
        """(side plane, polygon) of every side that has an area."""
        sides = []
        for i, plane in enumerate(self.planes):
            w = base_winding(plane)
            for j, other in enumerate(self.planes):
                if j != i and w is not None:
                    w = split_winding(w, other)[1]
            if w is not None:
                sides.append((plane, w))
        return sides


class Patch:
    def __init__(self, width, height, points, shader, contents, surface_flags, beyond_engine=False):
        if width < 3 or height < 3 or width % 2 == 0 or height % 2 == 0:
            raise ValueError("a patch has odd sides of 3 or more, not %d x %d" % (width, height))
        too_large = width > MAX_PATCH_SIDE or height > MAX_PATCH_SIDE or width * height > MAX_PATCH_POINTS
        if too_large and not beyond_engine:
            raise ValueError("a patch has sides of at most %d and at most %d points, not %d x %d"
                             % (MAX_PATCH_SIDE, MAX_PATCH_POINTS, width, height))
        if len(points) != width * height:
            raise ValueError("patch of %d x %d needs %d points" % (width, height, width * height))
        self.width, self.height = width, height
        self.control = [tuple(map(float, p)) for p in points]
        self.shader = (shader, surface_flags, contents)
        mins = tuple(min(p[k] for p in self.control) for k in range(3))
        maxs = tuple(max(p[k] for p in self.control) for k in range(3))
        self.points = Polytope.box(mins, maxs).points()
        self.mins, self.maxs = mins, maxs

    def evaluate(self, u, v):
        """The surface point at (u, v), each 0 to 1 over the whole patch: u
        along the columns (width), v along the rows (height)."""
        def piece(param, count):
            pieces = (count - 1) // 2
            x = min(max(param, 0.0), 1.0) * pieces
            k = min(int(x), pieces - 1)
            return 2 * k, x - k

        def bezier(a, b, c, t):
            return tuple((1 - t) * (1 - t) * a[k] + 2 * t * (1 - t) * b[k] + t * t * c[k] for k in range(3))

        c0, tu = piece(u, self.width)
        r0, tv = piece(v, self.height)
        rows = []
        for r in range(r0, r0 + 3):
            row = self.control[r * self.width:(r + 1) * self.width]
            rows.append(bezier(row[c0], row[c0 + 1], row[c0 + 2], tu))
        return bezier(rows[0], rows[1], rows[2], tv)

    def normal(self, u, v):
        """The normal at (u, v): the cross product of the column and row
        directions, the side the engine's mesh normals face."""
        h = 1.0 / 64
        du = sub(self.evaluate(min(u + h, 1.0), v), self.evaluate(max(u - h, 0.0), v))
        dv = sub(self.evaluate(u, min(v + h, 1.0)), self.evaluate(u, max(v - h, 0.0)))
        return normalize(cross(du, dv))

    def arc_lengths(self):
        """Lengths along the middle row and the middle column, for sizing the lightmap."""
        steps = 8 * max(self.width, self.height)
        along_u = sum(length(sub(self.evaluate((i + 1) / steps, 0.5), self.evaluate(i / steps, 0.5)))
                      for i in range(steps))
        along_v = sum(length(sub(self.evaluate(0.5, (i + 1) / steps), self.evaluate(0.5, i / steps)))
                      for i in range(steps))
        return along_u, along_v


class Face:
    """A planar polygon to draw; points run clockwise seen from the front."""

    def __init__(self, points, plane, shader):
        if dot(polygon_normal(points), plane.normal) > 0:
            points = list(reversed(points))
        self.points = points
        self.plane = plane
        self.shader = shader
        self.mins, self.maxs = winding_bounds(points)

    def centre(self):
        return tuple(sum(p[k] for p in self.points) / len(self.points) for k in range(3))


class Soup:
    """A triangle soup: vertices (position, texture coordinates, normal) and
    triangles of three vertex numbers each, clockwise seen from the front."""

    def __init__(self, verts, triangles, shader):
        if len(verts) >= MAX_SOUP_VERTS or 3 * len(triangles) >= MAX_SOUP_INDEXES:
            raise ValueError("a triangle soup holds fewer than %d vertices and %d indexes"
                             % (MAX_SOUP_VERTS, MAX_SOUP_INDEXES))
        self.verts = [(tuple(map(float, v[0])), tuple(map(float, v[1])), normalize(v[2])) for v in verts]
        self.indexes = [i for t in triangles for i in t]
        if any(i < 0 or i >= len(verts) for i in self.indexes):
            raise ValueError("a triangle names a vertex the soup lacks")
        self.shader = shader
        self.mins = tuple(min(v[0][k] for v in self.verts) for k in range(3))
        self.maxs = tuple(max(v[0][k] for v in self.verts) for k in range(3))
        self.points = Polytope.box(self.mins, self.maxs).points()


class Flare:
    def __init__(self, origin, color, normal, shader):
        self.origin = tuple(map(float, origin))
        self.color = tuple(map(float, color))
        self.normal = normalize(normal)
        self.shader = shader
        self.mins = self.maxs = self.origin
        self.points = [self.origin]


class Model:
    """Model 0 is the world; the others are inline brush models ("*n")."""

    def __init__(self, number):
        self.number = number
        self.brushes = []
        self.patches = []
        self.faces = []
        self.soups = []
        self.flares = []

    def brush(self, mins, maxs, shader="textures/common/solid", contents=CONTENTS_SOLID,
              surface_flags=0, planes=()):
        b = Brush(mins, maxs, shader, contents, surface_flags, planes)
        self.brushes.append(b)
        return b

    def patch(self, width, height, points, shader="textures/common/curve",
              contents=CONTENTS_SOLID, surface_flags=0, beyond_engine=False):
        """beyond_engine writes a patch larger than the engine takes, for the
        tests of its refusal."""
        p = Patch(width, height, points, shader, contents, surface_flags, beyond_engine)
        self.patches.append(p)
        return p

    def face(self, points, shader="textures/common/face", surface_flags=0, contents=CONTENTS_SOLID):
        """A face of its own, not a brush side: a convex polygon whose points
        run counter-clockwise seen from its front."""
        points = [tuple(map(float, p)) for p in points]
        normal = polygon_normal(points)
        f = Face(points, Plane(normal, dot(normal, points[0])), (shader, surface_flags, contents))
        self.faces.append(f)
        return f

    def soup(self, verts, triangles, shader="textures/common/soup", surface_flags=0, contents=0):
        """verts: (position, (s, t), normal) each; triangles: three vertex numbers each."""
        s = Soup(verts, triangles, (shader, surface_flags, contents))
        self.soups.append(s)
        return s

    def flare(self, origin, color=(1, 1, 1), normal=(0, 0, 1), shader="flareShader"):
        f = Flare(origin, color, normal, (shader, 0, 0))
        self.flares.append(f)
        return f

    def bounds(self):
        items = self.brushes + self.patches + self.faces + self.soups + self.flares
        if not items:
            return (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)
        return (tuple(min(i.mins[k] for i in items) for k in range(3)),
                tuple(max(i.maxs[k] for i in items) for k in range(3)))


class Fog:
    def __init__(self, shader, brush, visible_side):
        self.shader = shader
        self.brush = brush            # None for a fog over the whole world
        self.visible_side = visible_side

    def holds(self, p):
        return self.brush is None or all(self.brush.mins[k] <= p[k] <= self.brush.maxs[k] for k in range(3))


class Map(Model):
    def __init__(self):
        super().__init__(0)
        self.models = [self]
        self.zones = []
        self.vis = None
        self.entities = [{"classname": "worldspawn"}]
        self.version = BSP_VERSION
        self.lights = []
        self.fogs = []
        self.ambient = (0.0, 0.0, 0.0)  # light every lightmap, vertex and grid sample gets, 0 to 255
        self.luxel = 16.0                # world units between lightmap samples
        self.min_lightmaps = 0           # pages written at least (the extra ones black)
        self.lightmap_size = None        # bytes of the lightmap lump: the pages, then zeros
        self.lump_override = {}          # lump number -> bytes written instead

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

    def light(self, origin, radius=300, color=(1, 1, 1)):
        """A point light: colour 0 to 1 a channel, reaching radius units."""
        light = lighting.Light(origin, radius, color)
        self.lights.append(light)
        return light

    def fog(self, mins, maxs, shader, visible_side=-1):
        """A fog volume: a non-solid brush of fog contents, or, with mins and
        maxs None, a fog over the whole world. visible_side counts the brush's
        sides from 0 (-x, +x, -y, +y, -z, +z); -1 when the fog has no surface."""
        brush = None
        if mins is not None:
            brush = self.brush(mins, maxs, shader=shader, contents=CONTENTS_FOG)
        fog = Fog(shader, brush, visible_side)
        self.fogs.append(fog)
        return fog

    def worldspawn(self, **keys):
        """Keys of the world's own entity (the first), as "gridsize", "ambient", "_color"."""
        self.entities[0].update(entity_keys(keys))

    def entity(self, **keys):
        e = entity_keys(keys)
        self.entities.append(e)
        return e

    def lump(self, number, data):
        """Writes these bytes as lump `number` instead of what the map holds (for broken-file tests)."""
        self.lump_override[number] = bytes(data)

    def write(self, path, info=None, probes=()):
        """Writes the file (and the --info record); returns what each probe point finds."""
        writer = Writer(self)
        data = writer.bytes()
        with open(path, "wb") as f:
            f.write(data)
        if info:
            with open(info, "w") as f:
                json.dump(writer.info(), f, indent=1)
        return [writer.probe(p) for p in probes]


def entity_keys(keys):
    e = {}
    for key, value in keys.items():
        if isinstance(value, Model):
            value = "*%d" % value.number
        elif isinstance(value, (tuple, list)):
            value = " ".join("%g" % v for v in value)
        e[key] = str(value)
    return e


class BrushIndex:
    """The solid brushes of a model by the cells of a coarse grid they touch,
    so that a face is tested only against the brushes near it."""

    CELL = 256.0

    def __init__(self, brushes):
        self.brushes = brushes
        self.cells = {}
        for i, b in enumerate(brushes):
            for cell in self.cells_of(b.mins, b.maxs):
                self.cells.setdefault(cell, []).append(i)

    def cells_of(self, mins, maxs):
        lo = [int(math.floor((mins[k] - 1) / self.CELL)) for k in range(3)]
        hi = [int(math.floor((maxs[k] + 1) / self.CELL)) for k in range(3)]
        return [(x, y, z) for x in range(lo[0], hi[0] + 1) for y in range(lo[1], hi[1] + 1)
                for z in range(lo[2], hi[2] + 1)]

    def near(self, mins, maxs):
        found = set()
        for cell in self.cells_of(mins, maxs):
            found.update(self.cells.get(cell, ()))
        return sorted(found)


def brush_faces(model, zones):
    """The visible parts of the drawn brush sides of a model: each side less
    what the model's other solid brushes cover. Where two brushes have
    coplanar sides facing the same way, the earlier brush keeps its side.
    With zones, the sides facing out of every zone (the outside of the world)
    are left out."""
    solid = [b for b in model.brushes if b.solid()]
    index = BrushIndex(solid)
    number = {id(b): i for i, b in enumerate(model.brushes)}
    faces = []
    for b in model.brushes:
        if not b.drawn():
            continue
        for plane, winding in b.side_windings():
            wmins, wmaxs = winding_bounds(winding)
            pieces = [(winding, wmins, wmaxs)]
            for j in index.near(wmins, wmaxs):
                other = solid[j]
                if other is b or not pieces:
                    continue
                if number[id(other)] > number[id(b)] and any(p.key() == plane.key() for p in other.planes):
                    continue
                if not boxes_overlap(wmins, wmaxs, other.mins, other.maxs):
                    continue
                kept = []
                for piece in pieces:
                    if not boxes_overlap(piece[1], piece[2], other.mins, other.maxs):
                        kept.append(piece)
                        continue
                    rest = piece[0]
                    for cut in other.planes:
                        front, rest = split_winding(rest, cut)
                        if front:
                            kept.append((front, *winding_bounds(front)))
                        if rest is None:
                            break
                pieces = kept
            for piece, _, _ in pieces:
                if length(newell_sum(piece)) < 2 * MIN_FACE_AREA:
                    continue
                face = Face(piece, plane, b.shader)
                if zones and not in_zone(add(face.centre(), plane.normal), zones):
                    continue
                faces.append(face)
    return faces


def in_zone(p, zones):
    return any(all(mins[k] <= p[k] <= maxs[k] for k in range(3)) for mins, maxs, _, _ in zones)


# The two world axes a face's texture and lightmap are laid along, by the
# axis its normal is nearest (x, y, z).
FACE_AXES = {0: (1, 2), 1: (0, 2), 2: (0, 1)}


class Writer:
    def __init__(self, m):
        self.m = m
        self.shaders, self.shader_index = [], {}
        self.planes, self.plane_index = [], {}
        self.nodes, self.tree, self.leaf_info = [], [], []
        self.leaf_brushes, self.leaf_surfaces = [], []
        self.brush_records, self.sides = [], []
        self.surfaces, self.verts, self.indexes = [], [], []
        self.brush_number, self.surface_number = {}, {}
        self.pages = lighting.LightmapPages()
        self.light = lighting.Lighting(m.lights, [b for b in m.brushes if b.solid()], m.ambient)
        self.counts = {"faces": 0, "patches": 0, "soups": 0, "flares": 0}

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
        # Brushes and surfaces model by model, so each model's are contiguous:
        # patches, faces, triangle soups, flares.
        model_records = []
        self.world_faces = []
        for model in m.models:
            first_brush, first_surface = len(self.brush_records), len(self.surfaces)
            for b in model.brushes:
                self.brush_number[id(b)] = len(self.brush_records)
                first_side = len(self.sides)
                for plane in b.planes:
                    self.sides.append((self.plane(plane), self.shader(b.shader)))
                self.brush_records.append((first_side, len(b.planes), self.shader(b.shader)))
            faces = brush_faces(model, m.zones if model is m else []) + model.faces
            if model is m:
                self.world_faces = faces
            for p in model.patches:
                self.add_patch(p)
            for f in faces:
                self.add_face(f)
            for s in model.soups:
                self.add_soup(s)
            for f in model.flares:
                self.add_flare(f)
            mins, maxs = model.bounds()
            for f in faces:
                mins = tuple(min(mins[k], f.mins[k]) for k in range(3))
                maxs = tuple(max(maxs[k], f.maxs[k]) for k in range(3))
            model_records.append((mins, maxs, first_surface, len(self.surfaces) - first_surface,
                                  first_brush, len(model.brushes)))
        # The grid is derived from the bounds as the file stores them, in 32-bit floats.
        self.world_bounds = tuple(tuple(struct.unpack("<3f", struct.pack("<3f", *b))) for b in model_records[0][:2])
        wmins, wmaxs = self.world_bounds
        region = Polytope.box(tuple(c - 64 for c in wmins), tuple(c + 64 for c in wmaxs))
        if m.brushes or m.patches:
            self.build_node(region, m.brushes, m.patches)
        else:
            self.add_leaf(region, [], [])
        self.list_drawn_surfaces()
        self.write_leafs()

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
        lumps[LUMP_DRAWVERTS] = b"".join(vertex_record(*v) for v in self.verts)
        lumps[LUMP_DRAWINDEXES] = struct.pack("<%di" % len(self.indexes), *self.indexes)
        lumps[LUMP_FOGS] = self.fog_lump()
        lumps[LUMP_SURFACES] = b"".join(self.surface_record(s) for s in self.surfaces)
        lumps[LUMP_LIGHTMAPS] = self.lightmap_lump()
        lumps[LUMP_LIGHTGRID], lumps[LUMP_LIGHTARRAY] = self.light_grid()
        lumps[LUMP_VISIBILITY] = self.visibility_lump()
        for number, data in m.lump_override.items():
            lumps[number] = data
        return pack_file(lumps, m.version)

    # --- Drawing surfaces -----------------------------------------------------------------

    def fog_number(self, p):
        for i, fog in enumerate(self.m.fogs):
            if fog.brush is not None and fog.holds(p):
                return i
        for i, fog in enumerate(self.m.fogs):
            if fog.brush is None:
                return i
        return -1

    def new_surface(self, item, kind, **fields):
        self.surface_number[id(item)] = len(self.surfaces)
        centre = tuple((item.mins[k] + item.maxs[k]) / 2 for k in range(3))
        record = {"kind": kind, "shader": self.shader(item.shader), "fog": self.fog_number(centre),
                  "first_vert": len(self.verts), "num_verts": 0, "first_index": len(self.indexes),
                  "num_indexes": 0, "lightmap": (LIGHTMAP_NONE, 0, 0, 0, 0), "origin": (0.0, 0.0, 0.0),
                  "vecs": ((0.0, 0.0, 0.0),) * 3, "patch": (0, 0), "item": item}
        record.update(fields)
        self.surfaces.append(record)
        return record

    def add_face(self, face):
        self.counts["faces"] += 1
        s = self.new_surface(face, SURFACE_FACE)
        n, plane = face.plane.normal, face.plane
        axis = max(range(3), key=lambda k: abs(n[k]))
        ua, va = FACE_AXES[axis]
        s["vecs"] = ((0.0, 0.0, 0.0), (0.0, 0.0, 0.0), n)
        if face.shader[1] & SURF_SKY:
            # The sky is not lit: no lightmap, white vertices.
            for p in face.points:
                self.verts.append((p, (p[ua] / TEXTURE_UNITS, -p[va] / TEXTURE_UNITS), (0.0, 0.0), n,
                                   (255.0, 255.0, 255.0)))
            self.add_fan(s, len(face.points))
            return

        def on_plane(u, v):
            p = [0.0, 0.0, 0.0]
            p[ua], p[va] = u, v
            p[axis] = (plane.dist - n[ua] * u - n[va] * v) / n[axis]
            return tuple(p)

        us, vs = [p[ua] for p in face.points], [p[va] for p in face.points]
        step = self.m.luxel
        while True:
            u0, v0 = math.floor(min(us) / step) * step, math.floor(min(vs) / step) * step
            w = int(math.ceil(max(us) / step) - math.floor(min(us) / step)) + 1
            h = int(math.ceil(max(vs) / step) - math.floor(min(vs) / step)) + 1
            if w <= lighting.LIGHTMAP_SIZE and h <= lighting.LIGHTMAP_SIZE:
                break
            step *= 2
        page, x, y = self.pages.place(w, h)
        for j in range(h):
            for i in range(w):
                # Samples stay on the face, so none looks out from inside a neighbouring brush.
                u = min(max(u0 + i * step, min(us)), max(us))
                v = min(max(v0 + j * step, min(vs)), max(vs))
                self.pages.put(page, x + i, y + j, self.light.color_at(on_plane(u, v), n))
        origin = on_plane(u0, v0)
        s["lightmap"] = (page, x, y, w, h)
        s["origin"] = origin
        s["vecs"] = (sub(on_plane(u0 + step, v0), origin), sub(on_plane(u0, v0 + step), origin), n)
        for p in face.points:
            st = (p[ua] / TEXTURE_UNITS, -p[va] / TEXTURE_UNITS)
            lm = ((x + (p[ua] - u0) / step + 0.5) / lighting.LIGHTMAP_SIZE,
                  (y + (p[va] - v0) / step + 0.5) / lighting.LIGHTMAP_SIZE)
            self.verts.append((p, st, lm, n, self.light.color_at(p, n)))
        self.add_fan(s, len(face.points))

    def add_fan(self, s, points):
        for i in range(1, points - 1):
            self.indexes += [0, i, i + 1]
        s["num_verts"] = points
        s["num_indexes"] = 3 * (points - 2)

    def add_patch(self, patch):
        self.counts["patches"] += 1
        s = self.new_surface(patch, SURFACE_PATCH, patch=(patch.width, patch.height),
                             vecs=(patch.mins, patch.maxs, (0.0, 0.0, 0.0)))
        along_u, along_v = patch.arc_lengths()
        size = lambda extent: max(2, min(lighting.LIGHTMAP_SIZE, int(math.ceil(extent / self.m.luxel)) + 1))  # noqa
        w, h = size(along_u), size(along_v)
        page, x, y = self.pages.place(w, h)
        for j in range(h):
            for i in range(w):
                u, v = i / (w - 1), j / (h - 1)
                self.pages.put(page, x + i, y + j,
                               self.light.color_at(patch.evaluate(u, v), patch.normal(u, v), two_sided=True))
        s["lightmap"] = (page, x, y, w, h)
        # Texture and lightmap coordinates run evenly over the control grid;
        # the engine's subdivision averages control points, so coordinates
        # spread evenly over them stay linear across the surface.
        for j in range(patch.height):
            for i in range(patch.width):
                u, v = i / (patch.width - 1), j / (patch.height - 1)
                n = patch.normal(u, v)
                lm = ((x + u * (w - 1) + 0.5) / lighting.LIGHTMAP_SIZE,
                      (y + v * (h - 1) + 0.5) / lighting.LIGHTMAP_SIZE)
                self.verts.append((patch.control[j * patch.width + i], (u, v), lm, n,
                                   self.light.color_at(patch.evaluate(u, v), n, two_sided=True)))
        s["num_verts"] = patch.width * patch.height

    def add_soup(self, soup):
        self.counts["soups"] += 1
        s = self.new_surface(soup, SURFACE_SOUP, lightmap=(LIGHTMAP_VERTEX, 0, 0, 0, 0))
        for pos, st, n in soup.verts:
            self.verts.append((pos, st, (0.0, 0.0), n, self.light.color_at(pos, n)))
        self.indexes += soup.indexes
        s["num_verts"] = len(soup.verts)
        s["num_indexes"] = len(soup.indexes)

    def add_flare(self, flare):
        self.counts["flares"] += 1
        self.new_surface(flare, SURFACE_FLARE, lightmap=(LIGHTMAP_VERTEX, 0, 0, 0, 0), origin=flare.origin,
                         vecs=(flare.color, (0.0, 0.0, 0.0), flare.normal))

    def surface_record(self, s):
        num, x, y, w, h = s["lightmap"]
        styles = (0, STYLE_NONE, STYLE_NONE, STYLE_NONE)
        numbers = (num, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE) if num >= 0 else (num,) * 4
        vecs = [c for v in s["vecs"] for c in v]
        return struct.pack("<7i4B4B4i4i4i2i3f9f2i", s["shader"], s["fog"], s["kind"], s["first_vert"],
                           s["num_verts"], s["first_index"], s["num_indexes"], *styles, *styles, *numbers,
                           x, 0, 0, 0, y, 0, 0, 0, w, h, *s["origin"], *vecs, *s["patch"])

    # --- Tree ------------------------------------------------------------------------------

    def build_node(self, region, brushes, patches):
        """Returns the child number of the subtree for this region."""
        if any(b.solid() and all(b.contains(p) for p in region.points()) for b in brushes):
            return self.add_leaf(region, brushes, patches, solid=True)
        plane = self.choose_split(region, [b for b in brushes if b.solid()])
        if plane is None:
            return self.add_leaf(region, brushes, patches)
        front_region = region.clip(plane, keep_front=True)
        back_region = region.clip(plane, keep_front=False)
        number = len(self.nodes)
        self.nodes.append(None)
        self.tree.append(None)
        children = []
        for part, is_front in ((front_region, True), (back_region, False)):
            pick = 0 if is_front else 1
            sub_brushes = [b for b in brushes if side_of(b.points, plane)[pick]]
            sub_patches = [p for p in patches if side_of(p.points, plane)[pick]]
            children.append(self.build_node(part, sub_brushes, sub_patches))
        mins, maxs = region.bounds()
        self.nodes[number] = (*self.node_plane(plane, children[0], children[1]),
                              *map(math.floor, mins), *map(math.ceil, maxs))
        self.tree[number] = (plane, children[0], children[1])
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
        self.leaf_info.append({"solid": solid, "cluster": cluster, "area": area, "mins": mins, "maxs": maxs,
                               "brushes": [self.brush_number[id(b)] for b in brushes],
                               "surfaces": [self.surface_number[id(p)] for p in patches]})
        return -len(self.leaf_info)

    def list_drawn_surfaces(self):
        """Lists the world's faces, soups and flares in the open leaves they
        touch (patches were listed while the tree was built)."""
        m = self.m
        if not self.tree:
            for item in self.world_faces + m.soups + m.flares:
                self.leaf_info[0]["surfaces"].append(self.surface_number[id(item)])
            return
        for face in self.world_faces:
            self.descend(face.points, self.surface_number[id(face)], split=True)
        for item in m.soups + m.flares:
            self.descend(item.points, self.surface_number[id(item)], split=False)

    def descend(self, points, surface, split):
        stack = [(0, points)]
        while stack:
            node, pts = stack.pop()
            if node < 0:
                leaf = self.leaf_info[-1 - node]
                if not leaf["solid"] and surface not in leaf["surfaces"]:
                    leaf["surfaces"].append(surface)
                continue
            plane, front, back = self.tree[node]
            ds = [plane.distance(p) for p in pts]
            if max(ds) <= EPSILON and min(ds) >= -EPSILON:
                stack += [(front, pts), (back, pts)]
            elif split:
                f, b = split_winding(pts, plane)
                stack += [(front, f)] if f else []
                stack += [(back, b)] if b else []
            else:
                if max(ds) > -EPSILON:
                    stack.append((front, pts))
                if min(ds) < EPSILON:
                    stack.append((back, pts))

    def write_leafs(self):
        self.leafs = []
        for leaf in self.leaf_info:
            first_brush, first_surface = len(self.leaf_brushes), len(self.leaf_surfaces)
            self.leaf_brushes += leaf["brushes"]
            self.leaf_surfaces += leaf["surfaces"]
            self.leafs.append((leaf["cluster"], leaf["area"], *map(math.floor, leaf["mins"]),
                               *map(math.ceil, leaf["maxs"]), first_surface, len(leaf["surfaces"]),
                               first_brush, len(leaf["brushes"])))

    # --- Other lumps -----------------------------------------------------------------------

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

    def fog_lump(self):
        return b"".join(struct.pack("<64sii", fog.shader.encode(),
                                    -1 if fog.brush is None else self.brush_number[id(fog.brush)],
                                    fog.visible_side) for fog in self.m.fogs)

    def lightmap_lump(self):
        if len(self.pages.pages) > MAX_LIGHTMAPS:
            raise ValueError("the map needs %d lightmap pages, more than the engine's %d; raise m.luxel"
                             % (len(self.pages.pages), MAX_LIGHTMAPS))
        pages = list(self.pages.pages)
        while len(pages) < self.m.min_lightmaps:
            pages.append(bytes(lighting.LIGHTMAP_BYTES))
        data = b"".join(bytes(p) for p in pages)
        size = self.m.lightmap_size
        if size is not None:
            if size < len(data):
                raise ValueError("a lightmap lump of %d bytes cannot hold the %d bytes of its pages"
                                 % (size, len(data)))
            data += bytes(size - len(data))
        return data

    def grid_size(self):
        try:
            size = tuple(float(c) for c in self.m.entities[0].get("gridsize", "").split())
        except ValueError:
            size = ()
        if len(size) != 3 or min(size) <= 0:
            return DEFAULT_GRID_SIZE
        return size

    def light_grid(self):
        """The light grid's entries (one per different sample) and its array
        (one entry number per grid point, x fastest, then y, then z)."""
        size = self.grid_size()
        origin, bounds = lighting.grid_geometry(size, *self.world_bounds)
        if min(bounds) <= 0:
            return b"", b""
        if bounds[0] * bounds[1] * bounds[2] > 4 * 1024 * 1024:
            raise ValueError("a light grid of %d x %d x %d points is too large; raise \"gridsize\"" % bounds)
        solid = [b for b in self.m.brushes if b.solid()]
        index = BrushIndex(solid)
        entries, numbers, array = [], {}, []
        for k in range(bounds[2]):
            for j in range(bounds[1]):
                for i in range(bounds[0]):
                    p = (origin[0] + i * size[0], origin[1] + j * size[1], origin[2] + k * size[2])
                    inside = any(solid[n].strictly_contains(p) for n in index.near(p, p))
                    entry = lighting.grid_entry(self.light, p, inside)
                    if entry not in numbers:
                        if len(entries) == 65536:
                            raise ValueError("the light grid has more than 65536 different samples")
                        numbers[entry] = len(entries)
                        entries.append(entry)
                    array.append(numbers[entry])
        self.grid = {"origin": origin, "size": size, "bounds": bounds}
        return b"".join(entries), struct.pack("<%dH" % len(array), *array)

    def probe(self, p):
        """What the file says of the face under a world point: its surface
        number, shader, texture coordinates there, and its lightmap there (page,
        coordinates, and the luxels blended as bilinear filtering would,
        between luxel centres); None when no face holds the point."""
        for number, s in enumerate(self.surfaces):
            if s["kind"] != SURFACE_FACE:
                continue
            face = s["item"]
            if abs(face.plane.distance(p)) > 0.01 or not point_in_polygon(p, face.points, face.plane.normal):
                continue
            verts = self.verts[s["first_vert"]:s["first_vert"] + s["num_verts"]]
            st, lm = barycentric_blend(p, verts)
            found = {"surface": number, "shader": self.shaders[s["shader"]][0], "st": st,
                     "lightmap": s["lightmap"][0], "lightmap_st": lm}
            if s["lightmap"][0] >= 0:
                found["light"] = self.filtered_luxel(s["lightmap"][0], lm)
            return found
        return None

    def filtered_luxel(self, page, lm):
        x = lm[0] * lighting.LIGHTMAP_SIZE - 0.5
        y = lm[1] * lighting.LIGHTMAP_SIZE - 0.5
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        fx, fy = x - x0, y - y0
        total = [0.0, 0.0, 0.0]
        last = lighting.LIGHTMAP_SIZE - 1
        for dx, dy, weight in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy),
                               (1, 1, fx * fy)):
            luxel = self.pages.luxel(page, min(max(x0 + dx, 0), last), min(max(y0 + dy, 0), last))
            for k in range(3):
                total[k] += luxel[k] * weight
        return total

    def info(self):
        """What the tool wrote, for tests that check the engine against it."""
        surfaces = []
        for s in self.surfaces:
            shader = self.shaders[s["shader"]][0]
            surfaces.append({"type": s["kind"], "shader": shader, "fog": s["fog"], "lightmap": list(s["lightmap"]),
                             "lightmap_origin": s["origin"], "lightmap_vecs": s["vecs"],
                             "first_vertex": s["first_vert"], "vertices": s["num_verts"],
                             "first_index": s["first_index"], "indexes": s["num_indexes"]})
        return {"counts": self.counts, "lightmaps": len(self.lightmap_lump()) // lighting.LIGHTMAP_BYTES,
                "surfaces": surfaces, "light_grid": getattr(self, "grid", None),
                "world_bounds": self.world_bounds}


def point_in_polygon(p, points, normal):
    """True when p, on the polygon's plane, lies inside it or on its edge
    (the points run clockwise seen from the normal's side)."""
    for i, a in enumerate(points):
        b = points[(i + 1) % len(points)]
        if dot(cross(sub(b, a), sub(p, a)), normal) > EPSILON:
            return False
    return True


def barycentric_blend(p, verts):
    """The texture and lightmap coordinates at p, blended from the first
    triangle of the polygon's fan that holds it."""
    for i in range(1, len(verts) - 1):
        a, b, c = verts[0], verts[i], verts[i + 1]
        v0, v1, v2 = sub(b[0], a[0]), sub(c[0], a[0]), sub(p, a[0])
        d00, d01, d11, d20, d21 = dot(v0, v0), dot(v0, v1), dot(v1, v1), dot(v2, v0), dot(v2, v1)
        det = d00 * d11 - d01 * d01
        if abs(det) < 1e-12:
            continue
        u = (d11 * d20 - d01 * d21) / det
        v = (d00 * d21 - d01 * d20) / det
        if u < -EPSILON or v < -EPSILON or u + v > 1 + EPSILON:
            continue
        w = 1 - u - v
        return ([w * a[1][k] + u * b[1][k] + v * c[1][k] for k in range(2)],
                [w * a[2][k] + u * b[2][k] + v * c[2][k] for k in range(2)])
    return [a[1][0], a[1][1]], [a[2][0], a[2][1]]


def vertex_record(pos, st, lm, normal, color):
    # Light styles 1 to 3 are unused: their colours are black.
    rgba = [lighting.to_byte(c) for c in color] + [255] + [0, 0, 0, 255] * 3
    return struct.pack("<3f2f8f3f16B", *pos, *st, *lm, *([0.0] * 6), *normal, *rgba)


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


def fixture(faces=0, patches=0, soups=0, flares=0, fogs=0, global_fog=0, lightmaps=0, lightmap_bytes=None,
            patch_width=3, patch_height=3, lights=0, keys=None):
    """A map of exactly the surfaces asked for, over a floor that is solid
    but not drawn: `faces` squares of 16 units in rows on the floor, `patches`
    patches bent up by 8 units in their middle row, `soups` triangle soups of
    two triangles, `flares` flares, `fogs` fog boxes (fog k round surface k),
    a fog over the whole world when `global_fog` is set,
    at least `lightmaps` lightmap pages, a lightmap lump of exactly
    `lightmap_bytes` bytes (the written pages, then zeros), `lights` lights
    over the floor, and the world entity's `keys`."""
    m = Map()
    items = faces + patches + soups + flares
    side = max(1, int(math.ceil(math.sqrt(max(items, 1)))))
    extent = 32.0 * side / 2 + 64
    m.brush((-extent, -extent, -16), (extent, extent, 0), shader="textures/fixture/floor", surface_flags=SURF_NODRAW)
    spots = [(-extent + 64 + 32 * (i % side), -extent + 64 + 32 * (i // side)) for i in range(items)]
    for k, (x, y) in enumerate(spots[:fogs]):
        m.fog((x - 8, y - 8, 0), (x + 24, y + 24, 32), "textures/fixture/fog%d" % k, visible_side=5)
    if global_fog:
        m.fog(None, None, "textures/fixture/globalfog")
    for x, y in spots[:faces]:
        m.face([(x, y, 1), (x + 16, y, 1), (x + 16, y + 16, 1), (x, y + 16, 1)], shader="textures/fixture/face")
    for x, y in spots[faces:faces + patches]:
        points = []
        for j in range(patch_height):
            for i in range(patch_width):
                bend = 8 if j == patch_height // 2 else 0
                points.append((x + 16 * i / max(1, patch_width - 1), y + 16 * j / max(1, patch_height - 1), 1 + bend))
        m.patch(patch_width, patch_height, points, shader="textures/fixture/patch")
    for x, y in spots[faces + patches:faces + patches + soups]:
        up = (0, 0, 1)
        verts = [((x, y, 2), (0, 0), up), ((x + 16, y, 2), (1, 0), up), ((x + 16, y + 16, 2), (1, 1), up),
                 ((x, y + 16, 2), (0, 1), up)]
        m.soup(verts, [(0, 3, 2), (0, 2, 1)], shader="textures/fixture/soup")
    for x, y in spots[faces + patches + soups:]:
        m.flare((x + 8, y + 8, 24), color=(1, 0.5, 0.25), shader="textures/fixture/flare")
    for k in range(lights):
        m.light((-extent + 64 + 64 * k, 0, 48), radius=256)
    m.entity(classname="info_player_start", origin=(0, 0, 32), angle=0)
    m.min_lightmaps = lightmaps
    m.worldspawn(**(keys or {}))
    m.lightmap_size = lightmap_bytes
    return m


BENCH = {"faces": 20000, "patches": 200}


def bench(faces=BENCH["faces"], patches=BENCH["patches"], **rest):
    """The loader benchmark's map: a floor of faces and bent patches, with
    two lights, and a light grid coarse enough for its size."""
    return fixture(faces=faces, patches=patches, patch_width=5, patch_height=5, lights=2,
                   keys={"gridsize": "128 128 128"}, **rest)


def without_lump(data, lump):
    """The map file `data` with one lump's bytes cut out (its length then 0),
    the lumps behind it moved up."""
    offset, length = struct.unpack_from("<ii", data, 8 + 8 * lump)
    out = bytearray(data[:offset] + data[offset + length:])
    for i in range(HEADER_LUMPS):
        o, n = struct.unpack_from("<ii", out, 8 + 8 * i)
        if i == lump:
            n = 0
        elif o > offset:
            o -= length
        struct.pack_into("<ii", out, 8 + 8 * i, o, n)
    return bytes(out)


def write_seeds(directory):
    """Small maps of every surface kind, and the demo map, as fuzzing seeds.
    A lightmap page is 48 KB of pixels that every load shifts and uploads:
    only the seed about lightmaps keeps one (and a remainder the engine
    ignores); the others leave their surfaces naming pages the file lacks.
    The demo map also leaves out its light grid (some 80 KB for its
    courtyard, past the harnesses' input size; "kinds" has a grid)."""
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    maps = {
        "tworooms": build_from_description(os.path.join(here, "tworooms.py")),
        "kinds": fixture(faces=2, patches=1, soups=1, flares=1, fogs=1, lights=1,
                         keys={"gridsize": "32 32 64", "ambient": 2, "_color": "0.5 0.5 1"}),
        "globalfog": fixture(faces=1, global_fog=1, keys={"linFogStart": 400}),
        "tallpatch": fixture(patches=1, patch_width=3, patch_height=9),
    }
    os.makedirs(directory, exist_ok=True)
    for name, m in maps.items():
        data = without_lump(Writer(m).bytes(), LUMP_LIGHTMAPS)
        if name == "tworooms":
            data = without_lump(without_lump(data, LUMP_LIGHTGRID), LUMP_LIGHTARRAY)
        with open(os.path.join(directory, name + ".bsp"), "wb") as f:
            f.write(data)
    fixture(faces=1, lightmap_bytes=lighting.LIGHTMAP_BYTES + 100).write(os.path.join(directory, "lightmap1.bsp"))


def parse_spec(text):
    """"faces=3,patches=2" -> {"faces": 3, "patches": 2}."""
    spec = {}
    for part in filter(None, text.split(",")):
        name, _, value = part.partition("=")
        spec[name.strip()] = int(value)
    return spec


def build_from_description(path):
    scope = {"__file__": path}
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), scope)
    m = Map()
    scope["build"](m)
    return m


USAGE = """usage: mapbuild.py [--info INFO.json] [--probe X,Y,Z]... DESCRIPTION.py OUT.bsp
       mapbuild.py --fixture SPEC [--key NAME=VALUE]... [--info INFO.json] OUT.bsp
       mapbuild.py --bench [SPEC] [--info INFO.json] OUT.bsp
       mapbuild.py --seeds DIR
SPEC is a comma-separated list of NAME=NUMBER: faces, patches, soups, flares,
fogs, global_fog, lightmaps, lightmap_bytes, patch_width, patch_height, lights.
"""


def main(argv):
    args = argv[1:]
    info, mode, spec, keys, rest, probes = None, "description", "", {}, [], []
    try:
        while args:
            a = args.pop(0)
            if a == "--info":
                info = args.pop(0)
            elif a == "--fixture":
                mode, spec = "fixture", args.pop(0)
            elif a == "--bench":
                mode = "bench"
                if args and "=" in args[0]:
                    spec = args.pop(0)
            elif a == "--probe":
                probes.append(tuple(float(c) for c in args.pop(0).split(",")))
                if len(probes[-1]) != 3:
                    raise ValueError("a probe is x,y,z")
            elif a == "--seeds":
                mode = "seeds"
            elif a == "--key":
                name, _, value = args.pop(0).partition("=")
                keys[name] = value
            else:
                rest.append(a)
        if len(rest) != (2 if mode == "description" else 1):
            raise IndexError
        spec = parse_spec(spec)
    except (IndexError, ValueError) as e:
        sys.stderr.write(USAGE + ("%s\n" % e if str(e) else ""))
        return 2
    # A map that cannot be written (a bad description or fixture) says why.
    try:
        if mode == "seeds":
            write_seeds(rest[0])
            return 0
        if mode == "description":
            m = build_from_description(rest[0])
        else:
            m = (fixture if mode == "fixture" else bench)(**spec)
            m.worldspawn(**keys)
        for point, found in zip(probes, m.write(rest[-1], info, probes)):
            sys.stdout.write(json.dumps({"point": point, "face": found}) + "\n")
    except (ValueError, TypeError) as e:
        sys.stderr.write("mapbuild.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
