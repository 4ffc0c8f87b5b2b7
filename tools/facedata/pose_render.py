"""A face rendered again at another head pose from its teacher mesh, in its own photograph.

The mesh (478 points, image pixels, z in the scale of x and zero at the head's centre) is turned
about the head's centre; the image follows it triangle by triangle. Two rings of points around the
face carry its surroundings: the inner ring (the face oval pushed outwards, at the depth of the
head's sides) turns with the head, the outer ring stays, so the hair, ears and background between
them stretch smoothly into the unmoved picture. Triangles are drawn from the farthest to the
nearest, so the near side of the face hides the far side. What the photograph never showed
(the far cheek of a face turned further away) is stretched from its nearest visible skin, so
posed_split turns only faces that start near the front."""
import math

import cv2
import numpy as np

import mesh_points

# The mesh's face oval, in order round the face.
FACE_OVAL = (10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152, 148,
             176, 149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109)
INNER_RING, OUTER_RING = 1.35, 2.2
# The furthest a face is turned (degrees of yaw) from its photographed pose: further, the side the
# photograph never showed fills much of the face, stretched and torn (a face photographed turned
# 16 degrees one way and turned 59 the other showed half its face so).
MOST_TURN = 50.0
# The mesh's triangles leave the eyes and the mouth open. Left open, a turned face would show the
# unmoved photograph there: the eyes' whites and pupils where they were. So each is filled by a
# fan about a vertex that moves with it: the eyes' about their iris centres, the mouth's about the
# middle of the upper inner lip.
OPENINGS = ((mesh_points.EYE_RING_33, mesh_points.IRIS_33[0]), (mesh_points.EYE_RING_263, mesh_points.IRIS_263[0]),
            (mesh_points.INNER_LIPS, 13))


def triangles_of(edges):
    """The mesh's triangles from the package's tessellation edges (every three mutually joined
    vertices), with the eye and mouth openings filled (OPENINGS)."""
    near = {}
    for a, b in edges:
        near.setdefault(a, set()).add(b)
        near.setdefault(b, set()).add(a)
    out = set()
    for a, b in edges:
        for c in near[a] & near[b]:
            out.add(tuple(sorted((a, b, c))))
    for ring, centre in OPENINGS:
        for a, b in zip(ring, ring[1:] + ring[:1]):
            if centre not in (a, b):
                out.add(tuple(sorted((a, b, centre))))
    return np.array(sorted(out), np.int32)


def rotation(yaw, pitch, roll):
    """Image-space rotation (x right, y down, z away): yaw turns the face towards the image's right,
    pitch tips it down, roll turns it clockwise, in degrees."""
    y, p, r = (math.radians(v) for v in (yaw, pitch, roll))
    turn = np.array([[math.cos(y), 0, -math.sin(y)], [0, 1, 0], [math.sin(y), 0, math.cos(y)]])
    tip = np.array([[1, 0, 0], [0, math.cos(p), -math.sin(p)], [0, math.sin(p), math.cos(p)]])
    spin = np.array([[math.cos(r), -math.sin(r), 0], [math.sin(r), math.cos(r), 0], [0, 0, 1]])
    return spin @ tip @ turn


def _rings(mesh, centre):
    oval = mesh[list(FACE_OVAL)]
    flat = oval[:, :2] - centre[:2]
    inner = np.column_stack([centre[:2] + flat * INNER_RING, np.full(len(oval), centre[2])])
    outer = np.column_stack([centre[:2] + flat * OUTER_RING, np.full(len(oval), centre[2] + 10 * np.ptp(flat))])
    return inner, outer


def _surround_triangles(first, count):
    """Triangles joining two rings of `count` points each (numbered from `first`)."""
    out = []
    for i in range(count):
        j = (i + 1) % count
        a, b, c, d = first + i, first + j, first + count + i, first + count + j
        out += [(a, b, c), (b, d, c)]
    return out


def render(image, mesh, triangles, yaw, pitch, roll, shape=None):
    """The image with its face turned by yaw, pitch and roll (degrees, see rotation), and the
    turned mesh. With `shape` (the face's mesh moved to another 3D shape in the same place,
    face_reshape) the photograph's face is carried onto that shape before the turn."""
    shape = mesh if shape is None else shape
    centre = np.array([*mesh[:, :2].mean(axis=0), 0.0])
    inner, outer = _rings(mesh, centre)
    n, k = len(mesh), len(FACE_OVAL)
    source = np.vstack([mesh, inner, outer])
    target = np.vstack([shape, _rings(shape, centre)[0], outer])
    turn = rotation(yaw, pitch, roll)
    target[:n + k] = (target[:n + k] - centre) @ turn.T + centre
    band = [(FACE_OVAL[i], FACE_OVAL[(i + 1) % k], n + i) for i in range(k)]
    band += [(FACE_OVAL[(i + 1) % k], n + (i + 1) % k, n + i) for i in range(k)]
    surround = np.array(band + _surround_triangles(n, k), np.int32)
    everything = np.vstack([triangles, surround])
    out = image.copy()
    depth = target[everything, 2].mean(axis=1)
    for t in np.argsort(-depth):
        tri = everything[t]
        _warp_triangle(image, out, source[tri, :2].astype(np.float32), target[tri, :2].astype(np.float32))
    return out, target[:n]


def _warp_triangle(src, dst, a, b):
    h, w = dst.shape[:2]
    x0, y0 = np.floor(b.min(axis=0)).astype(int)
    x1, y1 = np.ceil(b.max(axis=0)).astype(int) + 1
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, w), min(y1, h)
    if x1 <= x0 or y1 <= y0:
        return
    m = cv2.getAffineTransform(a, b - np.array([x0, y0], np.float32))
    patch = cv2.warpAffine(src, m, (x1 - x0, y1 - y0), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    mask = np.zeros((y1 - y0, x1 - x0), np.uint8)
    cv2.fillConvexPoly(mask, np.round((b - [x0, y0]) * 16).astype(np.int32), 1, cv2.LINE_AA, 4)
    region = dst[y0:y1, x0:x1]
    region[mask > 0] = patch[mask > 0]
