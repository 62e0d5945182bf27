# The demo map: two rooms side by side along x, joined by a doorway in the
# wall between them that a door (inline model *1) closes, with a curved wall
# in the second room. Room A (area 0, cluster 0) spans x -256..-8, room B
# (area 1, cluster 1) x 8..256; both y -128..128 and z 0..128. Room A has a
# brick ceiling, room B a sky-coloured one; each room has its lights, one of
# them close to room A's north wall so that the wall is brighter near it. A
# small pyramid in room A's south-west corner is a triangle soup (drawn, lit
# by its vertex colours, not solid). Room B is "outside": its ceiling is a
# sky (a box of six pictures under two cloud layers) and a non-solid brush of
# outside contents fills it, so the weather zone that the test game lays over
# both rooms lets rain fall in room B only. A patch of grass grows from a
# low brush in room A's north-west corner.
#
# Apart from the rooms, far enough east that no particle cloud round a camera
# in one reaches the other, a courtyard under the sky (cluster 2, area 1 like
# room B) spans x 1024..2048, y -512..512 and z 0..512: 32 x 32 x 16 weather
# cells of 32 units, all filled by an outside brush, so that the clouds'
# widest particles (a block of 7 x 7 x 7 outside cells) have room to show.
# It is seen by moving the view there (the test game's "cg_viewpos"); its
# walls shut it off from the rooms and their lights.

WALL = "textures/tworooms/wall"
FLOOR = "textures/tworooms/floor"
SKY = "textures/tworooms/sky"
DOOR = "textures/tworooms/door"
CURVE = "textures/tworooms/curve"
PYRAMID = "textures/tworooms/pyramid"
GRASS = "textures/tworooms/grass"
OUTSIDE = "textures/tworooms/outside"
SURF_SKY = 0x2000
SURF_NODRAW = 0x200000
CONTENTS_OUTSIDE = 0x10000


def build(m):
    m.brush((-272, -144, -16), (272, 144, 0), shader=FLOOR)     # floor
    m.brush((-272, -144, 128), (0, 144, 144), shader=WALL)      # ceiling of room A
    m.brush((0, -144, 128), (272, 144, 144), shader=SKY, surface_flags=SURF_SKY)  # ceiling of room B
    m.brush((-272, -144, 0), (-256, 144, 128), shader=WALL)     # west wall
    m.brush((256, -144, 0), (272, 144, 128), shader=WALL)       # east wall
    m.brush((-256, -144, 0), (256, -128, 128), shader=WALL)     # south wall
    m.brush((-256, 128, 0), (256, 144, 128), shader=WALL)       # north wall
    # The dividing wall at x -8..8 with a doorway at y -32..32, z 0..96.
    m.brush((-8, -128, 0), (8, -32, 128), shader=WALL)
    m.brush((-8, 32, 0), (8, 128, 128), shader=WALL)
    m.brush((-8, -32, 96), (8, 32, 128), shader=WALL)

    door = m.model()
    door.brush((-4, -32, 0), (4, 32, 96), shader=DOOR)

    # A curved wall in room B: columns along y, rows along z; the middle
    # column bows towards -x, so the curve's middle lies at x = 180. Its
    # front (the side that stops traces) is the hollow facing +x; its shader
    # draws both sides, so it is seen from the doorway too, and it is lit
    # from both sides.
    points = []
    for z in (0, 48, 96):
        points += [(200, -64, z), (160, 0, z), (200, 64, z)]
    m.patch(3, 3, points, shader=CURVE)

    pyramid(m, (-232, -104), (-200, -72), 40)

    m.brush((-240, 48, 0), (-160, 112, 2), shader=GRASS)  # the grass's bed
    m.brush((8, -128, 0), (256, 128, 128), shader=OUTSIDE, contents=CONTENTS_OUTSIDE, surface_flags=SURF_NODRAW)

    courtyard(m)

    m.ambient = (24, 24, 24)
    m.light((-128, 112, 64), radius=320, color=(1.0, 0.9, 0.75))   # close to room A's north wall
    m.light((-200, -80, 96), radius=240, color=(0.7, 0.75, 1.0))
    m.light((128, 0, 96), radius=360, color=(0.9, 1.0, 0.9))
    m.light((232, 0, 64), radius=200, color=(1.0, 0.8, 0.6))        # in the curve's hollow

    m.zone((-256, -128, 0), (0, 128, 128), cluster=0, area=0)
    m.zone((0, -128, 0), (256, 128, 128), cluster=1, area=1)
    m.zone(COURTYARD[0], COURTYARD[1], cluster=2, area=1)
    m.visibility([[0, 1], [0, 1], [2]])

    m.worldspawn(gridsize=(64, 64, 64))
    m.entity(classname="info_player_start", origin=(-128, 0, 24), angle=0)
    m.entity(classname="func_door", model=door, angle=90)


COURTYARD = ((1024, -512, 0), (2048, 512, 512))


def courtyard(m):
    """The courtyard's floor, walls and sky ceiling, its outside brush and its
    lights, high up as a sun would be, spread so that the whole floor is lit."""
    (x0, y0, z0), (x1, y1, z1) = COURTYARD
    m.brush((x0 - 16, y0 - 16, z0 - 16), (x1 + 16, y1 + 16, z0), shader=FLOOR)
    m.brush((x0 - 16, y0 - 16, z1), (x1 + 16, y1 + 16, z1 + 16), shader=SKY, surface_flags=SURF_SKY)
    m.brush((x0 - 16, y0 - 16, z0), (x0, y1 + 16, z1), shader=WALL)
    m.brush((x1, y0 - 16, z0), (x1 + 16, y1 + 16, z1), shader=WALL)
    m.brush((x0, y0 - 16, z0), (x1, y0, z1), shader=WALL)
    m.brush((x0, y1, z0), (x1, y1 + 16, z1), shader=WALL)
    m.brush(COURTYARD[0], COURTYARD[1], shader=OUTSIDE, contents=CONTENTS_OUTSIDE, surface_flags=SURF_NODRAW)
    for x in (x0 + 256, x1 - 256):
        for y in (y0 + 256, y1 - 256):
            m.light((x, y, z1 - 64), radius=900, color=(1.0, 0.95, 0.85))


def pyramid(m, corner0, corner1, height):
    """Four sloped triangles on the floor, each with its own three vertices
    (so each has its own normal), clockwise seen from outside."""
    (x0, y0), (x1, y1) = corner0, corner1
    apex = ((x0 + x1) / 2, (y0 + y1) / 2, height)
    base = [(x0, y0, 0), (x1, y0, 0), (x1, y1, 0), (x0, y1, 0)]  # counter-clockwise seen from above
    verts, triangles = [], []
    for i in range(4):
        a, b = base[i], base[(i + 1) % 4]
        ab = [b[k] - a[k] for k in range(3)]
        ap = [apex[k] - a[k] for k in range(3)]
        outward = (ab[1] * ap[2] - ab[2] * ap[1], ab[2] * ap[0] - ab[0] * ap[2], ab[0] * ap[1] - ab[1] * ap[0])
        n = len(verts)
        verts += [(a, (0, 1), outward), (apex, (0.5, 0), outward), (b, (1, 1), outward)]
        triangles.append((n, n + 1, n + 2))
    m.soup(verts, triangles, shader=PYRAMID)
