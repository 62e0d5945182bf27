#!/usr/bin/env python3
"""Computes from a skeletal model description (see k2build.py) what the
engine must make of the files written from it, as a reference for the
engine's tests: every bone's matrix, every skinned vertex of the surfaces of
one LOD, and bolt matrices on bones and surfaces, printed as JSON.

    python3 k2ref.py DESCRIPTION.py --frame F [--animation NAME] [--next F2 --lerp L]
                     [--blend FRAME NEXT FRACTION WEIGHT] [--lod N] [--root quarter|identity]
                     [--new-origin BOLT] [--bolt NAME]... [--angles P Y R] [--origin X Y Z] [--scale X Y Z]

Every frame number counts the file's frames, or the named animation's.
It works from the description in double precision, not from the files, so
the engine's results agree with it only within the files' quantisation
(rotations in 1/16383, translations in 1/64 units, weights in 1/1023).

What it computes, in the engine's order:
- A bone's matrix (the bone cache's: it takes the bind pose of the mesh to
  the animated pose in model space) at a whole frame: root x A x B^-1, with
  A the bone's animated frame from the description, B its rest frame, and
  root the skeleton's root matrix: "quarter" (the default) is the fixed base
  matrix of a skeleton with rows (0, -1, 0, 0), (1, 0, 0, 0), (0, 0, 1, 0),
  "identity" the identity.
- With --next and --lerp, the blend of two frames the way a bone override
  interpolates them: each bone's stored frame matrix L (B x D x B^-1) is
  mixed element by element, L = lerp x L(F2) + (1 - lerp) x L(F), chained
  to the parent's matrix (parent x L, root x L for a root), and unsquashed:
  X = matrix x B, each row of X's 3 x 3 part longer than 0.0001 scaled to
  the length of the first row of B's, matrix = X x B^-1.
- With --blend, the animation being replaced mixed in as an override's blend
  does: its stored frame matrices at FRAME and NEXT mixed as (1 - FRACTION)
  x L(FRAME) + FRACTION x L(NEXT), and the frame matrix above mixed with
  them as WEIGHT x L + (1 - WEIGHT) x that, before the chaining and the
  unsquash. (FRACTION weighs the frames so that the old animation moves on
  continuously from FRAME to NEXT as it grows.)
- With --new-origin, the root is the quarter turn moved so that the named
  bolt, in a skeleton built on the quarter turn, lands on the origin.
- A skinned vertex: the sum over its weights of weight x (bone matrix x its
  bind position).
- A bolt on a bone: bone matrix x B. A bolt on a surface (a tag): from the
  skinned vertices 0, 1, 2 at LOD 0, the origin P2, column 0 the unit P0 -
  P2, column 1 the unit P1 - P0 less its part along column 0, normalised,
  column 2 the unit (P0 - P2) x (P1 - P0). A name that is both a surface and
  a bone is the surface. Without --bolt every bone and every tag is given.
- With --angles and --origin, each bolt in the world as the engine's bolt
  query gives it: the world matrix (columns forward, left, up of the angles,
  the origin as translation) times the bolt matrix, its translation scaled
  by the --scale components that are not 0 and its rows' 3 x 3 parts
  normalised.

Output: {"frame", "bones": {name: matrix}, "vertices": {surface: [[x, y,
z], ...]}, "bolts": {name: matrix}, "world_bolts": {name: matrix}}, each
matrix three rows of four.
"""

import argparse
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import k2build  # noqa: E402
from k2build import multiply, transform  # noqa: E402

QUARTER_TURN = [[0.0, -1.0, 0.0, 0.0], [1.0, 0.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0]]
IDENTITY = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0]]
UNIT_EPSILON = 0.0001


def length(v):
    return math.sqrt(sum(c * c for c in v))


def unit(v):
    n = length(v)
    return tuple(c / n for c in v) if n > 0 else (0.0, 0.0, 0.0)


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def animated_frames(model, frame):
    """Each bone's animated frame A = A(parent) x B(parent)^-1 x B x D at a file frame."""
    frames = []
    for b in model.bones:
        own = multiply(b.base, model.delta_matrix(b.index, frame))
        if b.parent >= 0:
            p = model.bones[b.parent]
            own = multiply(frames[b.parent], multiply(p.base_inverse, own))
        frames.append(own)
    return frames


def unsquash(matrix, bone):
    x = multiply(matrix, bone.base)
    k = length(bone.base[0][:3])
    for row in x:
        n = length(row[:3])
        if n > UNIT_EPSILON:
            row[:3] = [c / n * k for c in row[:3]]
    return multiply(x, bone.base_inverse)


def mix(a, b, t):
    """(1 - t) x a + t x b, element by element."""
    return [[(1 - t) * a[i][j] + t * b[i][j] for j in range(4)] for i in range(3)]


def bone_matrices(model, frame, root=QUARTER_TURN, next_frame=None, lerp=0.0, blend=None):
    """Each bone's matrix at a frame, lerp of the way to next_frame; blend, when
    given, is (frame, next frame, fraction, weight): the animation being
    replaced, at frame + fraction towards its next frame, which the new one
    outweighs by weight (0 to 1)."""
    if (next_frame is None or lerp == 0) and blend is None:
        return [multiply(root, multiply(a, b.base_inverse))
                for a, b in zip(animated_frames(model, frame), model.bones)]
    out = []
    for b in model.bones:
        local = model.local_matrix(b.index, frame)
        if next_frame is not None and lerp != 0:
            local = mix(local, model.local_matrix(b.index, next_frame), lerp)
        if blend is not None:
            old_frame, old_next, fraction, weight = blend
            previous = mix(model.local_matrix(b.index, old_frame), model.local_matrix(b.index, old_next), fraction)
            local = mix(previous, local, weight)
        parent = out[b.parent] if b.parent >= 0 else root
        out.append(unsquash(multiply(parent, local), b))
    return out


def new_origin_root(model, frame, bolt, next_frame=None, lerp=0.0, blend=None):
    """The root matrix of a model drawn with a bolt at its entity's origin: the
    quarter turn, moved by minus the bolt's position in a skeleton built on it."""
    bones = bone_matrices(model, frame, QUARTER_TURN, next_frame, lerp, blend)
    at = bolt_matrix(model, bolt, bones)
    return [row[:3] + [row[3] - at[i][3]] for i, row in enumerate(QUARTER_TURN)]


def skinned(vertex, bones):
    p = [0.0, 0.0, 0.0]
    for bone, w in vertex.weights:
        q = transform(bones[bone], vertex.xyz)
        p = [a + w * c for a, c in zip(p, q)]
    return tuple(p)


def surface_bolt(model, surface, bones):
    verts = model.surfaces[surface].geometry(0).vertices
    if len(verts) < 3:
        return None
    p0, p1, p2 = (skinned(v, bones) for v in verts[:3])
    x = unit(sub(p0, p2))
    y = unit(sub(p1, p0))
    y = unit(sub(y, tuple(c * dot(y, x) for c in x)))
    z = unit(cross(sub(p0, p2), sub(p1, p0)))
    return [[x[i], y[i], z[i], p2[i]] for i in range(3)]


def bolt_matrix(model, name, bones):
    try:
        return surface_bolt(model, model.surface_index(name), bones)
    except ValueError:
        bone = model.bone_index(name)
        return multiply(bones[bone], model.bones[bone].base)


def angle_vectors(angles):
    sp, cp = math.sin(math.radians(angles[0])), math.cos(math.radians(angles[0]))
    sy, cy = math.sin(math.radians(angles[1])), math.cos(math.radians(angles[1]))
    sr, cr = math.sin(math.radians(angles[2])), math.cos(math.radians(angles[2]))
    forward = (cp * cy, cp * sy, -sp)
    right = (-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp)
    up = (cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp)
    return forward, right, up


def world_matrix(angles, origin):
    forward, right, up = angle_vectors(angles)
    return [[forward[i], -right[i], up[i], origin[i]] for i in range(3)]


def world_bolt(bolt, angles, origin, scale=(0, 0, 0)):
    rows = [list(r) for r in bolt]
    for row, k in zip(rows, scale):
        if k:
            row[3] *= k
    for row in rows:
        n = length(row[:3])
        if n > UNIT_EPSILON:
            row[:3] = [c / n for c in row[:3]]
    return multiply(world_matrix(angles, origin), rows)


def tags(model):
    return [s.name for s in model.surfaces if s.flags & k2build.SURFACE_TAG_FLAGS and
            len(s.geometry(0).vertices) >= 3]


def reference(model, frame, root=QUARTER_TURN, next_frame=None, lerp=0.0, lod=0, bolts=None, angles=None,
              origin=None, scale=(0, 0, 0), blend=None):
    bones = bone_matrices(model, frame, root, next_frame, lerp, blend)
    names = bolts if bolts else [b.name for b in model.bones] + tags(model)
    out = {
        "frame": frame,
        "bones": {b.name: bones[b.index] for b in model.bones},
        "vertices": {s.name: [skinned(v, bones) for v in s.geometry(lod).vertices] for s in model.surfaces},
        "bolts": {name: bolt_matrix(model, name, bones) for name in names},
    }
    if angles is not None or origin is not None:
        angles, origin = angles or (0, 0, 0), origin or (0, 0, 0)
        out["world_bolts"] = {name: world_bolt(m, angles, origin, scale) for name, m in out["bolts"].items()
                              if m is not None}
    return out


def main(argv):
    parser = argparse.ArgumentParser(description="Reference bone, vertex and bolt matrices of a description.")
    parser.add_argument("description")
    parser.add_argument("--frame", type=int, required=True)
    parser.add_argument("--animation")
    parser.add_argument("--next", type=int, dest="next_frame")
    parser.add_argument("--lerp", type=float, default=0.0)
    parser.add_argument("--lod", type=int, default=0)
    parser.add_argument("--root", choices=("quarter", "identity"), default="quarter")
    parser.add_argument("--bolt", action="append", default=[])
    parser.add_argument("--angles", type=float, nargs=3)
    parser.add_argument("--origin", type=float, nargs=3)
    parser.add_argument("--scale", type=float, nargs=3, default=(0, 0, 0))
    parser.add_argument("--blend", type=float, nargs=4, metavar=("FRAME", "NEXT", "FRACTION", "WEIGHT"))
    parser.add_argument("--new-origin", metavar="BOLT")
    args = parser.parse_args(argv[1:])
    model = k2build.load_description(args.description)
    try:
        first = model.find_animation(args.animation).first if args.animation else 0
    except ValueError as e:
        parser.error(str(e))
    frame = first + args.frame
    next_frame = None if args.next_frame is None else first + args.next_frame
    if not 0 <= args.lod < model.lod_count:
        parser.error("LOD %d is not in the mesh's %d" % (args.lod, model.lod_count))
    blend = None
    if args.blend:
        blend = (first + int(args.blend[0]), first + int(args.blend[1]), args.blend[2], args.blend[3])
    for f in (frame, next_frame) + (blend[:2] if blend else ()):
        if f is not None and not 0 <= f < model.file_frame_count():
            parser.error("frame %d is not in the file's %d frames" % (f, model.file_frame_count()))
    try:
        root = QUARTER_TURN if args.root == "quarter" else IDENTITY
        if args.new_origin:
            root = new_origin_root(model, frame, args.new_origin, next_frame, args.lerp, blend)
        out = reference(model, frame, root, next_frame, args.lerp, args.lod, args.bolt, args.angles, args.origin,
                        args.scale, blend)
    except ValueError as e:
        parser.error(str(e))
    json.dump(out, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
