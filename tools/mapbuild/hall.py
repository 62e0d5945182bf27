# A hall of 32 x 32 pillars for timing traces: pillars 16 units square on a
# 64-unit grid, floor to ceiling, inside four walls. The hall spans x and y
# -1024..1024, z 0..128.

WALL = "textures/base/wall"
PILLARS = 32


def build(m):
    m.brush((-1040, -1040, -16), (1040, 1040, 0), shader=WALL)
    m.brush((-1040, -1040, 128), (1040, 1040, 144), shader=WALL)
    m.brush((-1040, -1040, 0), (-1024, 1040, 128), shader=WALL)
    m.brush((1024, -1040, 0), (1040, 1040, 128), shader=WALL)
    m.brush((-1024, -1040, 0), (1024, -1024, 128), shader=WALL)
    m.brush((-1024, 1024, 0), (1024, 1040, 128), shader=WALL)
    for i in range(PILLARS):
        for j in range(PILLARS):
            x, y = -1024 + 32 + 64 * i, -1024 + 32 + 64 * j
            m.brush((x - 8, y - 8, 0), (x + 8, y + 8, 128), shader=WALL)
    m.entity(classname="info_player_start", origin=(-992, -992, 24), angle=45)
