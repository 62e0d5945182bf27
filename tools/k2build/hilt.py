"""The demo's saber hilt: a bar 10 units long on one bone, along the bone's
+x (the way the blade would leave it), 1.2 units thick, in one flat metal
colour; one LOD, no animation (the rest pose is its one frame). Two tags are
the blades' bolts: "*blade1" at the far end (x = 10) with its x axis along
+x, the first blade's base and direction, and "*blade2" at the near end
(x = 0) with its x axis along -x, where a staff's second blade leaves.

Files: build/base/models/weapons/hilt/model.krm and model.kra; its shader
"models/weapons/hilt/metal" is in demo/base/shaders/hilt.shader. The demo's
saber files (demo/base/ext_data/sabers/) name it as the hilt of "single_1"
and "dual_1".
"""

SHADER = "models/weapons/hilt/metal"
LENGTH = 10
HALF = 0.6


def build(m):
    m.animation_file("models/weapons/hilt/model")
    m.bone("model_root", origin=(0, 0, 0))
    g = m.surface("hilt", shader=SHADER).lod(0)
    corners = [(-HALF, -HALF), (HALF, -HALF), (HALF, HALF), (-HALF, HALF)]
    ends = []
    for x in (0, LENGTH):
        ends.append([g.vertex((x, y, z), normal=(1 if x else -1, y, z), st=(x / LENGTH, i / 4),
                              weights=[("model_root", 1.0)]) for i, (y, z) in enumerate(corners)])
    near, far = ends
    for i in range(4):
        a, b = near[i], near[(i + 1) % 4]
        c, d = far[(i + 1) % 4], far[i]
        g.triangle(a, b, c)
        g.triangle(a, c, d)
    g.triangle(near[0], near[2], near[1])
    g.triangle(near[0], near[3], near[2])
    g.triangle(far[0], far[1], far[2])
    g.triangle(far[0], far[2], far[3])
    # The blades' bolts: origin and x axis are the blade's base and direction.
    m.tag("*blade1", bone="model_root", origin=(LENGTH, 0, 0), axes=((1, 0, 0), (0, 1, 0)), parent="hilt")
    m.tag("*blade2", bone="model_root", origin=(0, 0, 0), axes=((-1, 0, 0), (0, -1, 0)), parent="hilt")
