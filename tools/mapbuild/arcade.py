# A heavy hall for timing frames: 8 x 8 pillars on a 256-unit grid with a
# base and a beam to each neighbour (and from the outer rows to the walls),
# a curved arch under every beam, stacks of crates between the pillars and
# sixteen lights under the ceiling. The hall spans x and y -1024..1024,
# z 0..256; the player starts at the west wall, looking along the hall over the
# crates of one row of cells.

WALL = "textures/arcade/wall"
FLOOR = "textures/arcade/floor"
STONE = "textures/arcade/stone"
ARCH = "textures/arcade/arch"
CRATE = "textures/arcade/crate"
SPACING = 256
PILLARS = 8
BEAM = (192, 224)      # the beams' bottom and top
SPRING = 128           # where an arch leaves its pillar


def pillar_centre(i):
    return -1024 + SPACING // 2 + SPACING * i


def build(m):
    m.brush((-1040, -1040, -16), (1040, 1040, 0), shader=FLOOR)
    m.brush((-1040, -1040, 256), (1040, 1040, 272), shader=WALL)
    m.brush((-1040, -1040, 0), (-1024, 1040, 256), shader=WALL)
    m.brush((1024, -1040, 0), (1040, 1040, 256), shader=WALL)
    m.brush((-1024, -1040, 0), (1024, -1024, 256), shader=WALL)
    m.brush((-1024, 1024, 0), (1024, 1040, 256), shader=WALL)
    for i in range(PILLARS):
        for j in range(PILLARS):
            x, y = pillar_centre(i), pillar_centre(j)
            m.brush((x - 24, y - 24, 0), (x + 24, y + 24, 16), shader=STONE)   # base
            m.brush((x - 16, y - 16, 16), (x + 16, y + 16, 256), shader=STONE)  # shaft
            m.brush((x - 20, y - 20, 160), (x + 20, y + 20, 176), shader=STONE)  # collar
    # Beams and arches between neighbours along x (from wall to wall) and along y.
    for j in range(PILLARS):
        y = pillar_centre(j)
        for i in range(-1, PILLARS):
            x0 = pillar_centre(i) + 16 if i >= 0 else -1024
            x1 = pillar_centre(i + 1) - 16 if i + 1 < PILLARS else 1024
            m.brush((x0, y - 12, BEAM[0]), (x1, y + 12, BEAM[1]), shader=STONE)
            arch(m, (x0, y), (x1, y), axis=0)
    for i in range(PILLARS):
        x = pillar_centre(i)
        for j in range(PILLARS - 1):
            y0, y1 = pillar_centre(j) + 16, pillar_centre(j + 1) - 16
            m.brush((x - 12, y0, BEAM[0]), (x + 12, y1, BEAM[1]), shader=STONE)
            arch(m, (x, y0), (x, y1), axis=1)
    # Crates in every cell between four pillars: a row of three, one on top.
    for i in range(PILLARS - 1):
        for j in range(PILLARS - 1):
            cx, cy = pillar_centre(i) + SPACING // 2, pillar_centre(j) + SPACING // 2
            turn = (i + j) % 2
            for k in range(-1, 2):
                dx, dy = (k * 40, 0) if turn else (0, k * 40)
                m.brush((cx + dx - 16, cy + dy - 16, 0), (cx + dx + 16, cy + dy + 16, 32), shader=CRATE)
            m.brush((cx - 12, cy - 12, 32), (cx + 12, cy + 12, 56), shader=CRATE)
            m.brush((cx - 6, cy - 6, 56), (cx + 6, cy + 6, 68), shader=CRATE)
            for sx, sy in ((-1, -1), (0, -1), (1, -1), (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-0.5, -1), (0.5, 1)):
                ox, oy = cx + sx * 80, cy + sy * 80  # small crates round the stack
                m.brush((ox - 8, oy - 8, 0), (ox + 8, oy + 8, 16), shader=CRATE)
    m.ambient = (20, 20, 24)
    m.luxel = 38
    for i in range(4):
        for j in range(4):
            m.light((-768 + 512 * i, -768 + 512 * j, 200), radius=480, color=(1.0, 0.92, 0.8))
    m.worldspawn(gridsize=(128, 128, 128))
    m.entity(classname="info_player_start", origin=(-1000, -64, 48), angle=0)


def arch(m, start, end, axis):
    """A curved arch from `start` to `end` (x, y on the beam's line) under
    the beam: two bends rising from the spring to the beam's bottom, as deep
    as the beam."""
    (x0, y0), (x1, y1) = start, end
    points = []
    for d in (-12, 0, 12):
        for along, z in ((0, SPRING), (0, BEAM[0]), (0.5, BEAM[0]), (1, BEAM[0]), (1, SPRING)):
            if axis == 0:
                points.append((x0 + (x1 - x0) * along, y0 + d, z))
            else:
                points.append((x0 + d, y0 + (y1 - y0) * along, z))
    m.patch(5, 3, points, shader=ARCH)
