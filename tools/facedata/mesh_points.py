"""The mesh teacher's labels (mesh_teacher.py), the fixed map from its 478 mesh points to the
networks' 70 points, and each face's head pose read from the mesh.

The 70 points are the 68-point layout (point 0 the jaw's end on the image's left, 36 and 39 the
outer and inner corner of the eye on the image's left, 42 and 45 the inner and outer corner of the
other eye, 33 the nose base, 48 and 54 the mouth corners, 8 the chin) and the two eye centres, 68 on
the image's left and 69 on its right, each the mean of its eye's two corners as the landmark
networks have always been taught. Every 68-layout point but 30 is one mesh vertex: the layout's outline,
brows, nose, lids and lips follow the mesh's own contours of the same features, the vertices picked
so that mirrored layout points are mirrored vertices (MIRROR_PAIRS below holds the mesh's pairs).
The jaw's 17 points lie on the mesh's face oval from the level of the eyes down to the chin and up
again; the mesh has no ears, so jaw points 0 and 16 are the oval's vertex beside the outer eye
corner's level, as the 68-layout's are.

Point 30 is not the mesh's nose tip (vertex 4) but a point two thirds of the way from vertex 195 on
the bridge to vertex 5 just above the tip. The trackers read a face's pitch and yaw from the eye
centres, point 30 and point 62 by fitting a four-point face whose nose lies 0.56 eye distances below
the eyes and far in front of them (qMienEstimateFaceFrame), against limits of -50 to 35 degrees of
pitch and 40 of yaw. The tip lies lower and further out than that model's nose: on the held-out
split it read every face as pitched 9 degrees further down and turned 1.15 times as far, so faces
pitched 25 degrees down or turned 35 fell past the limits. This point reads 1.2 times the mesh's
pitch less 17 degrees and 0.8 times its yaw, so the limits hold viewers pitched from 28 degrees up
to 43 down, and turned 50 degrees either way."""
import numpy as np

import face_points

MESH_POINTS = 478
# Mesh vertex of each 68-layout point, in layout order; a tuple is the mean of its vertices.
MESH_IN_68 = (
    127, 234, 93, 132, 58, 172, 136, 149, 152, 378, 365, 397, 288, 361, 323, 454, 356,  # jaw 0-16
    70, 63, 105, 66, 107,            # brow on the image's left, outer to inner (17-21)
    336, 296, 334, 293, 300,         # the other brow, inner to outer (22-26)
    168, 197, 195, (5, 5, 195),      # nose bridge, top to the point the trackers read as the nose (27-30)
    98, 97, 2, 326, 327,             # nose base, left to right (31-35)
    33, 160, 158, 133, 153, 144,     # eye on the image's left: outer corner, upper lid, inner corner, lower lid
    362, 385, 387, 263, 373, 380,    # the other eye: inner corner, upper lid, outer corner, lower lid
    61, 39, 37, 0, 267, 269, 291, 405, 314, 17, 84, 181,  # the lips' outer contour (48-59)
    78, 82, 13, 312, 308, 317, 14, 87,                    # the lips' inner contour (60-67)
)
EYE_CORNERS = ((36, 39), (42, 45))
# The mesh's eye and lip contours as the face-mesh package exports them (FACEMESH_RIGHT_EYE,
# FACEMESH_LEFT_EYE, FACEMESH_LIPS), each in order round it, and the iris points refined into
# each eye (its centre first).
EYE_RING_33 = (33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246)
EYE_RING_263 = (263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466)
IRIS_33, IRIS_263 = tuple(range(468, 473)), tuple(range(473, 478))
OUTER_LIPS = (61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185)
INNER_LIPS = (78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191)
# Mesh vertices that are mirror images of each other (the mesh is symmetric). On every held-out
# face each pair's reflection across the face's mid-plane lands within 0.2 of the eye-corner
# distance, about what the mid-plane's own vertices (0, 17, 152) show.
MIRROR_PAIRS = {127: 356, 234: 454, 93: 323, 132: 361, 58: 288, 172: 397, 136: 365, 149: 378, 152: 152,
                70: 300, 63: 293, 105: 334, 66: 296, 107: 336, 168: 168, 197: 197, 195: 195, 5: 5, 98: 327,
                97: 326, 2: 2, 33: 263, 160: 387, 158: 385, 133: 362, 153: 380, 144: 373, 61: 291, 39: 269,
                37: 267, 0: 0, 17: 17, 84: 314, 181: 405, 78: 308, 82: 312, 13: 13, 14: 14, 87: 317}



def _check_mirror_order():
    """The map must keep the 68-layout's mirror order, or mirrored training faces teach wrong points."""
    pairs = {**MIRROR_PAIRS, **{b: a for a, b in MIRROR_PAIRS.items()}}
    for i, vertex in enumerate(MESH_IN_68):
        mirrored = tuple(pairs.get(v) for v in vertex) if isinstance(vertex, tuple) else pairs.get(vertex)
        if mirrored != MESH_IN_68[face_points.MIRROR68[i]]:
            raise AssertionError(f"68-layout point {i} (vertex {vertex}) is not mirrored onto its partner")


_check_mirror_order()


def read_mesh_labels(path):
    """Label lines of mesh_teacher.py: file, frame, detector score, box x y w h, six keypoints, the
    number of mesh points and their x y z. Faces whose mesh is missing have "mesh" None."""
    faces = []
    for name, frame, values in face_points.label_lines(path):
        count = int(values[17])
        mesh = np.array(values[18:18 + 3 * count], np.float64).reshape(count, 3) if count else None
        faces.append({"name": name, "frame": frame, "score": values[0], "box": values[1:5],
                      "keypoints": np.array(values[5:17]).reshape(6, 2), "mesh": mesh})
    return faces


def shape68(mesh):
    """The 68-layout's points (x, y, z) of a face's mesh."""
    return np.array([mesh[list(v)].mean(axis=0) if isinstance(v, tuple) else mesh[v] for v in MESH_IN_68])


def points70(mesh):
    """The 70 points (x, y in image pixels) of a face's mesh."""
    shape = shape68(mesh)[:, :2]
    eyes = [(shape[a] + shape[b]) / 2 for a, b in EYE_CORNERS]
    return np.vstack([shape, eyes])


def face_axes(mesh):
    """The head's axes in image space (x right, y down, z away from the camera): across the eyes
    towards the image's right, down the face, and out of the face towards the camera."""
    across = mesh[263] - mesh[33]
    down = (mesh[61] + mesh[291]) / 2 - (mesh[33] + mesh[263]) / 2
    across /= np.linalg.norm(across)
    down -= across * (down @ across)
    down /= np.linalg.norm(down)
    return across, down, np.cross(down, across)


def head_pose(mesh):
    """Yaw, pitch and roll in degrees: yaw > 0 with the face turned towards the image's right,
    pitch > 0 looking down, roll > 0 turned clockwise in the image. The face's plane is that of the
    eye and mouth corners."""
    across, _, forward = face_axes(mesh)
    yaw = np.degrees(np.arctan2(forward[0], -forward[2]))
    pitch = np.degrees(np.arcsin(np.clip(forward[1], -1, 1)))
    roll = np.degrees(np.arctan2(across[1], across[0]))
    return float(yaw), float(pitch), float(roll)


def pose_bin(yaw, pitch):
    """The evaluation's pose bins: frontal, turned 30-45 degrees, pitched 15-30 degrees down."""
    if abs(yaw) < 15 and abs(pitch) < 15:
        return "frontal"
    if 30 <= abs(yaw) <= 45 and abs(pitch) < 15:
        return "turned"
    if 15 <= pitch <= 30 and abs(yaw) < 15:
        return "pitched down"
    return "other"
