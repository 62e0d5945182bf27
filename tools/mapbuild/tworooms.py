# The demo map: two rooms side by side along x, joined by a doorway in the
# wall between them that a door (inline model *1) closes, with a curved wall
# in the second room. Room A (area 0, cluster 0) spans x -256..-8, room B
# (area 1, cluster 1) x 8..256; both y -128..128 and z 0..128.

WALL = "textures/base/wall"
FLOOR = "textures/base/floor"


def build(m):
    m.brush((-272, -144, -16), (272, 144, 0), shader=FLOOR)     # floor
    m.brush((-272, -144, 128), (272, 144, 144), shader=WALL)    # ceiling
    m.brush((-272, -144, 0), (-256, 144, 128), shader=WALL)     # west wall
    m.brush((256, -144, 0), (272, 144, 128), shader=WALL)       # east wall
    m.brush((-256, -144, 0), (256, -128, 128), shader=WALL)     # south wall
    m.brush((-256, 128, 0), (256, 144, 128), shader=WALL)       # north wall
    # The dividing wall at x -8..8 with a doorway at y -32..32, z 0..96.
    m.brush((-8, -128, 0), (8, -32, 128), shader=WALL)
    m.brush((-8, 32, 0), (8, 128, 128), shader=WALL)
    m.brush((-8, -32, 96), (8, 32, 128), shader=WALL)

    door = m.model()
    door.brush((-4, -32, 0), (4, 32, 96), shader="textures/base/door")

    # A curved wall in room B: columns along y, rows along z; the middle
    # column bows towards -x, so the curve's middle lies at x = 180.
    points = []
    for z in (0, 48, 96):
        points += [(200, -64, z), (160, 0, z), (200, 64, z)]
    m.patch(3, 3, points, shader="textures/base/curve")

    m.zone((-256, -128, 0), (0, 128, 128), cluster=0, area=0)
    m.zone((0, -128, 0), (256, 128, 128), cluster=1, area=1)
    m.visibility([[0, 1], [0, 1]])

    m.entity(classname="info_player_start", origin=(-128, 0, 24), angle=0)
    m.entity(classname="func_door", model=door, angle=90)
