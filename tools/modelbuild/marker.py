# The demo's marker: a small diamond (a double pyramid, 12 units across and 24
# high) that bobs between two frames, 8 units apart, with a tag at its top
# point. The client game turns it and blends the two frames over time.

HALF = 6      # half the width
HEIGHT = 24
BOB = 8       # frame 1 is raised this far
SHADER = "models/demo/marker"


def build(m, lod):
    m.frames(2)
    s = m.surface("marker", shaders=[SHADER])
    ring = [(HALF, 0), (0, HALF), (-HALF, 0), (0, -HALF)]

    def at(x, y, z):
        return [(x, y, z), (x, y, z + BOB)]

    top = s.vertex(st=(0.5, 0), xyz=at(0, 0, HEIGHT), normal=(0, 0, 1))
    bottom = s.vertex(st=(0.5, 1), xyz=at(0, 0, 0), normal=(0, 0, -1))
    middle = [s.vertex(st=(i / 4, 0.5), xyz=at(x, y, HEIGHT / 2), normal=(x, y, 0)) for i, (x, y) in
              enumerate(ring)]
    for i in range(4):
        a, b = middle[i], middle[(i + 1) % 4]
        s.triangle(top, a, b)
        s.triangle(bottom, b, a)
    axis = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    m.tag("tag_top", [((0, 0, HEIGHT), axis), ((0, 0, HEIGHT + BOB), axis)])
