"""The demo's figure: a small humanoid of boxes, 64 units tall, standing on
its model origin and facing -y in model space (the skeleton's base matrix, a
quarter turn about z, turns that to the entity's forward, +x), so its right
side is at -x.

Files: build/base/models/players/figure/model.krm (registered as
"models/players/figure/model.krm") and model.kra beside it; the mesh's
animation file name is "models/players/figure/model".

Skeleton (24 bones, in file order; parent; rest origin in model space; limb
bones rest turned 90 degrees about y, so that their own x axis points down
the limb, the others unturned):

    0 model_root    -             (0, 0, 0)
    1 Motion        model_root    (0, 0, 0)
    2 pelvis        model_root    (0, 0, 34)
    3 lower_lumbar  pelvis        (0, 0, 38)
    4 upper_lumbar  lower_lumbar  (0, 0, 43)
    5 thoracic      upper_lumbar  (0, 0, 48)
    6 cranium       thoracic      (0, 0, 55)
    7 ceyebrow      cranium       (0, -4, 60)
    8 rhumerus      thoracic      (-10, 0, 52)  limb
    9 rradius       rhumerus      (-10, 0, 41)  limb
   10 rradiusX      rradius       (-10, 0, 35)  limb
   11 rhand         rradiusX      (-10, 0, 30)  limb
   12 lhumerus      thoracic      (10, 0, 52)   limb
   13 lradius       lhumerus      (10, 0, 41)   limb
   14 lradiusX      lradius       (10, 0, 35)   limb
   15 lhand         lradiusX      (10, 0, 30)   limb
   16 rfemurYZ      pelvis        (-4, 0, 33)   limb
   17 rfemurX       rfemurYZ      (-4, 0, 25)   limb
   18 rtibia        rfemurYZ      (-4, 0, 17)   limb
   19 rtalus        rtibia        (-4, 0, 3)    limb
   20 lfemurYZ      pelvis        (4, 0, 33)    limb
   21 lfemurX       lfemurYZ      (4, 0, 25)    limb
   22 ltibia        lfemurYZ      (4, 0, 17)    limb
   23 ltalus        ltibia        (4, 0, 3)     limb

Ragdoll bones (the names the engine's ragdoll sets up, in its order; all
but "Motion"): model_root, pelvis, lower_lumbar, upper_lumbar, thoracic,
cranium, rhumerus, lhumerus, rradius, lradius, rfemurYZ, lfemurYZ, rtibia,
ltibia (its joints), then rhand, lhand, rtalus, ltalus, rradiusX, lradiusX,
rfemurX, lfemurX, ceyebrow; of these thoracic, rtibia, ltibia and the last
nine are its effectors. "Motion", the lumbar, femur and humerus bones hold
the settle animation's last frame. The inverse-kinematics set takes rhand,
lhand, rtibia, ltibia, rtalus, ltalus, rradiusX, lradiusX, rfemurX, lfemurX
and ceyebrow.

Animations (50 ms a frame at speed 1; both loop smoothly, the frame after
the last being the first):
- "idle", frames 0 to 19: breathes (thoracic), looks left and right
  (cranium), the arms sway a little.
- "wave", frames 20 to 39: the right arm raised to the side and bent up at
  the elbow, the forearm waving 30 degrees either way; the rest as frame 0.
To play one, set an animation on "model_root" from its first frame to its
last + 1 (end frames are exclusive), looping.

Surfaces (hierarchy order; parents in brackets; shader
"models/players/figure/skin" for the head and hands, "models/players/figure/
cloth" for the rest): hips, torso [hips], head [torso], r_arm, r_forearm
[r_arm], r_hand [r_forearm], the same with l_ [torso], r_thigh, r_shin
[r_thigh], r_foot [r_shin], the same with l_ [hips]; and the tags
"tag_rhand" [r_hand] on rhand and "tag_lhand" [l_hand] on lhand, each with
its origin at the palm, 2 units below the hand bone, x axis down (-z at rest)
and y axis forward (-y at rest); then the hand bolts the menus hang a saber
hilt on, "*r_hand" [r_hand] and "*l_hand" [l_hand], the same frames as the
palm tags (a hilt held there hangs down along its own +x). Two LODs: LOD 0 draws each box with a ring
of vertices at its middle (12 vertices), LOD 1 without (8). The elbow,
knee and shoulder rings blend two bones; everything else follows one bone.

The bolt positions the engine must give at any frame are computed by
tools/k2build/k2ref.py from this file (--bolt tag_rhand, --bolt rhand).
"""

import math

SKIN = "models/players/figure/skin"
CLOTH = "models/players/figure/cloth"
IDLE_FRAMES = 20
WAVE_FRAMES = 20


def skeleton(m):
    limb = turn("y", 90)
    for name, parent, origin, rest in (
            ("model_root", None, (0, 0, 0), IDENTITY),
            ("Motion", "model_root", (0, 0, 0), IDENTITY),
            ("pelvis", "model_root", (0, 0, 34), IDENTITY),
            ("lower_lumbar", "pelvis", (0, 0, 38), IDENTITY),
            ("upper_lumbar", "lower_lumbar", (0, 0, 43), IDENTITY),
            ("thoracic", "upper_lumbar", (0, 0, 48), IDENTITY),
            ("cranium", "thoracic", (0, 0, 55), IDENTITY),
            ("ceyebrow", "cranium", (0, -4, 60), IDENTITY),
            ("rhumerus", "thoracic", (-10, 0, 52), limb),
            ("rradius", "rhumerus", (-10, 0, 41), limb),
            ("rradiusX", "rradius", (-10, 0, 35), limb),
            ("rhand", "rradiusX", (-10, 0, 30), limb),
            ("lhumerus", "thoracic", (10, 0, 52), limb),
            ("lradius", "lhumerus", (10, 0, 41), limb),
            ("lradiusX", "lradius", (10, 0, 35), limb),
            ("lhand", "lradiusX", (10, 0, 30), limb),
            ("rfemurYZ", "pelvis", (-4, 0, 33), limb),
            ("rfemurX", "rfemurYZ", (-4, 0, 25), limb),
            ("rtibia", "rfemurYZ", (-4, 0, 17), limb),
            ("rtalus", "rtibia", (-4, 0, 3), limb),
            ("lfemurYZ", "pelvis", (4, 0, 33), limb),
            ("lfemurX", "lfemurYZ", (4, 0, 25), limb),
            ("ltibia", "lfemurYZ", (4, 0, 17), limb),
            ("ltalus", "ltibia", (4, 0, 3), limb)):
        m.bone(name, parent=parent, origin=origin, rotation=rest)


def animations(m):
    # A limb bone's own axes at rest: x down the limb (model -z), y along
    # model y, z along model x. So a turn about its z swings the limb
    # forwards or back, about its y out to the side.
    idle = m.animation("idle", frames=IDLE_FRAMES)
    for f in range(IDLE_FRAMES):
        phase = math.sin(2 * math.pi * f / IDLE_FRAMES)
        idle.key(f, "thoracic", turn=turn("x", 3 * phase), move=(0, 0, 0.25 * phase))
        idle.key(f, "cranium", turn=turn("z", 20 * phase))
        idle.key(f, "rhumerus", turn=turn("z", 6 * phase))
        idle.key(f, "lhumerus", turn=turn("z", -6 * phase))
    wave = m.animation("wave", frames=WAVE_FRAMES)
    for f in range(WAVE_FRAMES):
        phase = math.sin(2 * math.pi * f / WAVE_FRAMES)
        # The upper arm out to the right side and a little up (about model y,
        # the bone's own y), the forearm bent up from it, waving from side to
        # side about the same axis, the hand turning about its own length.
        wave.key(f, "rhumerus", turn=turn("y", 100))
        wave.key(f, "rradius", turn=turn("y", 70 + 30 * phase))
        wave.key(f, "rhand", turn=turn("x", 15 * phase))


def box(g, bottom, top, half, ring_weights, middle=True):
    """A box from bottom to top (points on its axis, top above bottom), half
    (x, y) wide, with a ring of four vertices at each end and, when middle,
    one half way. ring_weights: the weights of the bottom, middle and top
    rings."""
    heights = [0.0, 0.5, 1.0] if middle else [0.0, 1.0]
    weights = ring_weights if middle else [ring_weights[0], ring_weights[2]]
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    centre_z = (bottom[2] + top[2]) / 2
    rings = []
    for h, w in zip(heights, weights):
        centre = tuple(b + (t - b) * h for b, t in zip(bottom, top))
        ring = []
        for i, (sx, sy) in enumerate(corners):
            p = (centre[0] + sx * half[0], centre[1] + sy * half[1], centre[2])
            normal = (sx, sy, (p[2] - centre_z) / max(top[2] - bottom[2], 1e-6) * 2)
            ring.append(g.vertex(p, normal=normal, st=(i / 4, 1 - h), weights=w))
        rings.append(ring)
    # Every triangle winds clockwise seen from outside the box, as the
    # engine's front faces do (the corners above run anticlockwise seen
    # from above).
    for low, high in zip(rings, rings[1:]):
        for i in range(4):
            a, b = low[i], low[(i + 1) % 4]
            c, d = high[(i + 1) % 4], high[i]
            g.triangle(a, c, b)
            g.triangle(a, d, c)
    b, t = rings[0], rings[-1]
    g.triangle(b[0], b[1], b[2])
    g.triangle(b[0], b[2], b[3])
    g.triangle(t[0], t[2], t[1])
    g.triangle(t[0], t[3], t[2])


def one(bone):
    return [(bone, 1.0)]


def half_and_half(a, b):
    return [(a, 0.5), (b, 0.5)]


# name, parent, shader, bottom, top, half width, bottom/middle/top ring weights
SURFACES = [
    ("hips", None, CLOTH, (0, 0, 30), (0, 0, 38), (6, 3), [one("pelvis"), one("pelvis"),
                                                           half_and_half("pelvis", "lower_lumbar")]),
    ("torso", "hips", CLOTH, (0, 0, 38), (0, 0, 53), (7, 3.5), [one("lower_lumbar"), one("upper_lumbar"),
                                                               one("thoracic")]),
    ("head", "torso", SKIN, (0, 0, 54), (0, 0, 63), (3.5, 4), [one("cranium"), one("cranium"), one("cranium")]),
    ("r_arm", "torso", CLOTH, (-10, 0, 41), (-10, 0, 53), (1.5, 1.5),
     [half_and_half("rhumerus", "rradius"), one("rhumerus"), [("rhumerus", 0.75), ("thoracic", 0.25)]]),
    ("r_forearm", "r_arm", CLOTH, (-10, 0, 31), (-10, 0, 41), (1.25, 1.25),
     [one("rradiusX"), one("rradiusX"), half_and_half("rradius", "rhumerus")]),
    ("r_hand", "r_forearm", SKIN, (-10, 0, 27), (-10, 0, 31), (0.75, 1.5), [one("rhand"), one("rhand"),
                                                                           one("rhand")]),
    ("l_arm", "torso", CLOTH, (10, 0, 41), (10, 0, 53), (1.5, 1.5),
     [half_and_half("lhumerus", "lradius"), one("lhumerus"), [("lhumerus", 0.75), ("thoracic", 0.25)]]),
    ("l_forearm", "l_arm", CLOTH, (10, 0, 31), (10, 0, 41), (1.25, 1.25),
     [one("lradiusX"), one("lradiusX"), half_and_half("lradius", "lhumerus")]),
    ("l_hand", "l_forearm", SKIN, (10, 0, 27), (10, 0, 31), (0.75, 1.5), [one("lhand"), one("lhand"),
                                                                         one("lhand")]),
    ("r_thigh", "hips", CLOTH, (-4, 0, 17), (-4, 0, 32), (2, 2),
     [half_and_half("rfemurYZ", "rtibia"), one("rfemurYZ"), [("rfemurYZ", 0.75), ("pelvis", 0.25)]]),
    ("r_shin", "r_thigh", CLOTH, (-4, 0, 3), (-4, 0, 17), (1.75, 1.75), [one("rtibia"), one("rtibia"),
                                                                        half_and_half("rtibia", "rfemurYZ")]),
    ("r_foot", "r_shin", CLOTH, (-4, -2, 0), (-4, -2, 3), (1.75, 4), [one("rtalus"), one("rtalus"),
                                                                     one("rtalus")]),
    ("l_thigh", "hips", CLOTH, (4, 0, 17), (4, 0, 32), (2, 2),
     [half_and_half("lfemurYZ", "ltibia"), one("lfemurYZ"), [("lfemurYZ", 0.75), ("pelvis", 0.25)]]),
    ("l_shin", "l_thigh", CLOTH, (4, 0, 3), (4, 0, 17), (1.75, 1.75), [one("ltibia"), one("ltibia"),
                                                                      half_and_half("ltibia", "lfemurYZ")]),
    ("l_foot", "l_shin", CLOTH, (4, -2, 0), (4, -2, 3), (1.75, 4), [one("ltalus"), one("ltalus"),
                                                                   one("ltalus")]),
]


def build(m):
    m.animation_file("models/players/figure/model")
    m.lods(2)
    skeleton(m)
    animations(m)
    for name, parent, shader, bottom, top, half, weights in SURFACES:
        s = m.surface(name, shader=shader, parent=parent)
        box(s.lod(0), bottom, top, half, weights, middle=True)
        box(s.lod(1), bottom, top, half, weights, middle=False)
    # The palms, 2 units below the hand bones, x down and y forward.
    m.tag("tag_rhand", bone="rhand", origin=(-10, 0, 28), axes=((0, 0, -1), (0, -1, 0)), parent="r_hand")
    m.tag("tag_lhand", bone="lhand", origin=(10, 0, 28), axes=((0, 0, -1), (0, -1, 0)), parent="l_hand")
    # The hand bolts of a held saber, after every other surface so that their
    # numbers follow the rest.
    m.tag("*r_hand", bone="rhand", origin=(-10, 0, 28), axes=((0, 0, -1), (0, -1, 0)), parent="r_hand")
    m.tag("*l_hand", bone="lhand", origin=(10, 0, 28), axes=((0, 0, -1), (0, -1, 0)), parent="l_hand")
