"""The pose classes a classic dictionary can hold, and the labelled faces that teach each: a class
is a head-pose range (make_detnet_data.py's head poses: yaw > 0 turned towards the image's right,
pitch > 0 looking down) and the engine's class id, whose angles (ClassAngles) stand for it."""
from typing import NamedTuple

import numpy as np

import classic_windows as cw


class PoseClass(NamedTuple):
    name: str
    class_id: int
    yaw: tuple  # degrees, least and most
    pitch: tuple
    # The class of the mirror image, or 0: the faces of a class with a mirror are taught turned
    # one way (those turned the other way mirrored), and the mirror class is its mirrored stages.
    mirror_id: int


# Class 2's angles are a face turned towards the image's right (the engine's face frame gives a
# positive third angle when the nose lies right of the eyes), class 3 the other way; class 5 is
# pitched down (a positive second angle), class 4 up.
POSE_CLASSES = {c.name: c for c in (
    PoseClass("frontal", 1, (-15, 15), (-15, 15), 0),
    PoseClass("turned", 2, (22, 50), (-20, 20), 3),
    PoseClass("pitched-down", 5, (-20, 20), (12, 35), 0),
)}


def head_poses(path):
    """Yaw, pitch and roll of each labelled face (make_detnet_data.py's .head_poses lines), by its
    label line's image, frame and box."""
    poses = {}
    for line in open(path):
        name, frame, *numbers = line.split()
        poses[(name, int(frame), *(float(v) for v in numbers[:4]))] = tuple(float(v) for v in numbers[4:])
    return poses


def fits(pose_class, pose, most_roll):
    """Whether a face's pose (yaw, pitch, roll) teaches the class, and whether it is mirrored to."""
    yaw, pitch, roll = pose
    mirror = pose_class.mirror_id != 0 and yaw < 0
    yaw = -yaw if mirror else yaw
    inside = lambda v, limits: limits[0] <= v <= limits[1]
    return inside(yaw, pose_class.yaw) and inside(pitch, pose_class.pitch) and abs(roll) <= most_roll, mirror


def taught(keys, faces, weights, poses, pose_class, most_roll):
    """The faces that teach a class (labels without a pose, the cascades' frontal video frames, are
    frontal): each image with its boxes narrowed to them and whether each is mirrored (None: by
    chance), and the images' weights with those holding none at 0."""
    out, kept = [], []
    for key, (image, boxes), weight in zip(keys, faces, weights):
        chosen = [(b, fits(pose_class, poses.get((*key, *b), (0.0, 0.0, 0.0)), most_roll)) for b in boxes]
        chosen = [(b, mirror if pose_class.mirror_id else None) for b, (inside, mirror) in chosen if inside]
        out.append((image, chosen))
        kept.append(weight if chosen else 0.0)
    return out, np.array(kept) / sum(kept)


def positives(rng, faces, weights, count):
    blocks = []
    for _ in range(count):
        image, boxes = faces[rng.choice(len(faces), p=weights)]
        box, mirror = boxes[rng.integers(len(boxes))]
        blocks.append(cw.face_window(rng, image, box, mirror))
    return np.stack(blocks)
