"""The map tool's lighting: direct light from point lights with a linear
falloff and an occlusion test against the solid brushes, baked into lightmap
pages (128 x 128 RGB) for faces and patches, into vertex colours, and into
the light grid that lights entities.

A light adds colour x 255 x (1 - d / radius) x cos(angle) at distance d (no
cosine for the grid's samples, which have no surface), nothing at radius and
beyond, and nothing when a solid brush lies between the light and the point.
Every point also gets the map's ambient colour. Values are clamped to 255.
"""

import math

LIGHTMAP_SIZE = 128            # a page is LIGHTMAP_SIZE x LIGHTMAP_SIZE luxels
LIGHTMAP_BYTES = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3
SAMPLE_OFFSET = 1.0            # samples sit this far in front of their surface, off its own brush
BLOCK_EPSILON = 0.01           # a segment must run this deep inside a brush to be blocked


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


class Light:
    def __init__(self, origin, radius, color):
        self.origin = tuple(map(float, origin))
        self.radius = float(radius)
        self.color = tuple(map(float, color))


class Lighting:
    def __init__(self, lights, blockers, ambient):
        self.lights = lights
        self.blockers = blockers      # solid brushes: anything with .planes, .mins, .maxs
        self.ambient = tuple(map(float, ambient))

    def occluded(self, p, q):
        """True when the segment p..q runs through the inside of a blocker."""
        lo = tuple(min(p[k], q[k]) for k in range(3))
        hi = tuple(max(p[k], q[k]) for k in range(3))
        length = math.sqrt(dot(sub(q, p), sub(q, p)))
        for b in self.blockers:
            if any(lo[k] >= b.maxs[k] or hi[k] <= b.mins[k] for k in range(3)):
                continue
            t0, t1 = 0.0, 1.0
            for plane in b.planes:
                dp, dq = plane.distance(p), plane.distance(q)
                if dp >= 0.0 and dq >= 0.0:
                    t0, t1 = 1.0, 0.0
                    break
                if dp > 0.0:
                    t0 = max(t0, dp / (dp - dq))
                elif dq > 0.0:
                    t1 = min(t1, dp / (dp - dq))
            if (t1 - t0) * length > BLOCK_EPSILON:
                return True
        return False

    def contributions(self, p, normal=None, two_sided=False):
        """(colour, direction towards the light) of every light reaching p;
        with a normal, lights behind the surface add nothing unless it is
        two-sided."""
        found = []
        for light in self.lights:
            d = sub(light.origin, p)
            dist = math.sqrt(dot(d, d))
            if dist >= light.radius:
                continue
            direction = tuple(c / dist for c in d) if dist > 0.0001 else (0.0, 0.0, 1.0)
            cos = 1.0 if normal is None else dot(normal, direction)
            if two_sided:
                cos = abs(cos)
            if cos <= 0.0:
                continue
            if self.occluded(p, light.origin):
                continue
            scale = 255.0 * (1.0 - dist / light.radius) * cos
            found.append((tuple(c * scale for c in light.color), direction))
        return found

    def color_at(self, p, normal, two_sided=False):
        """The RGB light (0 to 255 each, floats) on a surface at p facing normal."""
        if not self.lights:
            return tuple(min(255.0, c) for c in self.ambient)
        sample = tuple(p[k] + SAMPLE_OFFSET * normal[k] for k in range(3))
        total = list(self.ambient)
        for color, _ in self.contributions(sample, normal, two_sided):
            for k in range(3):
                total[k] += color[k]
        return tuple(min(255.0, c) for c in total)


def to_byte(value):
    return max(0, min(255, int(value + 0.5)))


class LightmapPages:
    """Packs rectangles of luxels into pages, row after row (shelves) from
    the top left; a rectangle that fits no more opens a new page."""

    def __init__(self):
        self.pages = []
        self.x = self.y = self.row = 0

    def place(self, width, height):
        if width > LIGHTMAP_SIZE or height > LIGHTMAP_SIZE:
            raise ValueError("a lightmap of %d x %d does not fit a page" % (width, height))
        if not self.pages:
            self.pages.append(bytearray(LIGHTMAP_BYTES))
        if self.x + width > LIGHTMAP_SIZE:
            self.x, self.y, self.row = 0, self.y + self.row, 0
        if self.y + height > LIGHTMAP_SIZE:
            self.pages.append(bytearray(LIGHTMAP_BYTES))
            self.x = self.y = self.row = 0
        at = (len(self.pages) - 1, self.x, self.y)
        self.x += width
        self.row = max(self.row, height)
        return at

    def put(self, page, x, y, rgb):
        offset = (y * LIGHTMAP_SIZE + x) * 3
        self.pages[page][offset:offset + 3] = bytes(to_byte(c) for c in rgb)

    def luxel(self, page, x, y):
        offset = (y * LIGHTMAP_SIZE + x) * 3
        return tuple(self.pages[page][offset:offset + 3])


def grid_direction_bytes(direction):
    """The longitude and latitude bytes of a unit direction, as the light grid
    stores it: direction = (cos lat sin lng, sin lat sin lng, cos lng) with a
    byte counting 1/256 of a full turn."""
    z = max(-1.0, min(1.0, direction[2]))
    lng = math.acos(z)
    lat = math.atan2(direction[1], direction[0]) if abs(direction[0]) + abs(direction[1]) > 1e-9 else 0.0
    to = lambda angle: int(round(angle * 256.0 / (2.0 * math.pi))) & 255  # noqa: E731
    return to(lng), to(lat)


def grid_geometry(size, mins, maxs):
    """(origin, bounds) of the light grid over a world's bounds, as the engine
    derives them: the grid points are the multiples of the spacing inside the
    bounds."""
    origin = tuple(size[k] * math.ceil(mins[k] / size[k]) for k in range(3))
    bounds = tuple(int((size[k] * math.floor(maxs[k] / size[k]) - origin[k]) / size[k]) + 1 for k in range(3))
    return origin, bounds


def grid_entry(lighting, p, solid):
    """The 30-byte entry of a grid point: ambient and directed RGB of style 0
    (styles 1 to 3 unused), the styles, and the direction bytes. A point
    inside solid gets style 255 first, which the engine skips."""
    if solid:
        return bytes(24) + bytes([255, 255, 255, 255, 0, 0])
    ambient = tuple(to_byte(c) for c in lighting.ambient)
    directed = [0.0, 0.0, 0.0]
    weighted = [0.0, 0.0, 0.0]
    for color, direction in lighting.contributions(p):
        for k in range(3):
            directed[k] += color[k]
        strength = math.sqrt(dot(color, color))
        for k in range(3):
            weighted[k] += direction[k] * strength
    length = math.sqrt(dot(weighted, weighted))
    direction = tuple(c / length for c in weighted) if length > 0.0001 else (0.0, 0.0, 1.0)
    lng, lat = grid_direction_bytes(direction)
    return (bytes(ambient) + bytes(9) + bytes(to_byte(c) for c in directed) + bytes(9) +
            bytes([0, 255, 255, 255, lng, lat]))
