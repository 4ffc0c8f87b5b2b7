"""Training samples for the landmark networks' score head: the crops the landmark detector sees
while a face is there (the face box as the tracker hands it over, a little off) and once it has
gone (boxes on face-free images, beside the faces of the face images, or slid off a face, as a
track step leaves them when the face walks out of view)."""
import math

import numpy as np

import landmark_crop
import landmark_samples

# A box slid this far off its face (overlap of the union) shows no face any more.
OFF_FACE = 0.15


def crop(rng, grey, box):
    """The network input for a box, under a small roll, light and mirror."""
    roll = math.radians(float(np.clip(rng.normal(0, 7), -18, 18)))
    values = landmark_samples.light(rng, landmark_crop.sample(grey, landmark_crop.crop_box(box, roll)))
    x = landmark_crop.normalise(values)
    return np.ascontiguousarray(x[:, ::-1]) if rng.random() < 0.5 else x


def face(rng, grey, box):
    """A crop of a labelled face from a box as the face detector or the track step gives it."""
    shift, scale = (0.06, 0.08) if rng.random() < 0.5 else (0.1, 0.12)
    return crop(rng, grey, landmark_samples.jittered(rng, box, shift, scale))


def background(rng, grey, faces):
    """A crop without a face: a box anywhere on the image that keeps off its labelled faces, or,
    on a face image, a box of a face's size slid off it."""
    h, w = grey.shape
    for _ in range(100):
        if faces and rng.random() < 0.5:
            fx, fy, fw, fh = faces[rng.integers(len(faces))]
            side = fw * math.exp(rng.normal(0, 0.15))
            turn = rng.uniform(0, 2 * math.pi)
            away = rng.uniform(0.8, 2.5) * side
            box = (fx + fw / 2 + away * math.cos(turn) - side / 2, fy + fh / 2 + away * math.sin(turn) - side / 2,
                   side, side * fh / fw)
        else:
            side = math.exp(rng.uniform(math.log(24), math.log(max(25.0, 0.8 * min(w, h)))))
            box = (rng.uniform(-0.2 * side, w - 0.8 * side), rng.uniform(-0.2 * side, h - 0.8 * side), side,
                   side * rng.uniform(0.9, 1.2))
        if off_faces([box], faces):
            return crop(rng, grey, box)
    raise RuntimeError("no face-free box found")


def grid(width, height, sides, phase=(0.0, 0.0)):
    """Square boxes (x, y, w, h) of each side placed side by side over an image, the first one
    moved by `phase` shares of its side."""
    return [(x, y, side, side) for side in sides
            for y in np.arange(phase[1] * side, height - side + 1, side)
            for x in np.arange(phase[0] * side, width - side + 1, side)]


def off_faces(boxes, faces):
    """The boxes (x, y, w, h) that keep off every labelled face: their overlap over the union with
    each stays below OFF_FACE. All pairs at once, since a mining round weighs a grid of boxes on
    hundreds of images against every face of their photographs."""
    if not boxes or not faces:
        return list(boxes)
    b, f = np.asarray(boxes, np.float64)[:, None, :], np.asarray(faces, np.float64)[None, :, :]
    wide = np.maximum(np.minimum(b[..., 0] + b[..., 2], f[..., 0] + f[..., 2]) - np.maximum(b[..., 0], f[..., 0]), 0)
    high = np.maximum(np.minimum(b[..., 1] + b[..., 3], f[..., 1] + f[..., 3]) - np.maximum(b[..., 1], f[..., 1]), 0)
    inter = wide * high
    overlap = inter / (b[..., 2] * b[..., 3] + f[..., 2] * f[..., 3] - inter)
    keep = (overlap < OFF_FACE).all(axis=1)
    return [box for box, k in zip(boxes, keep) if k]
