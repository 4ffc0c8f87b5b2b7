"""Training samples for the landmark networks: a labelled face under a random scale, small roll
and mirror, a face box as the tracker hands it to the landmark detector (the face detector's box,
or the track step's box around the previous landmarks, each a little off), the runtime's own crop
of it, then random light, blur and noise; with the 70 target points in network-output pixels.

Points are kept in continuous image coordinates (a pixel spans [i, i + 1)) while the image is
moved; the labels and the runtime's outputs put pixel centres at whole numbers."""
import math

import cv2
import numpy as np

import face_points
import landmark_crop

# The 68-point layout mirrored left to right, then the two eye centres exchanged.
MIRROR = face_points.MIRROR68 + [69, 68]
# The track step's box around the landmarks: their square side times these, centred on their mean.
TRACK_WIDTH, TRACK_HEIGHT = 1.15, 1.05 * 1.15


def seventy_points(template, five):
    """The network's 70 targets from five teacher points: the 68-point shape, then the eye centres
    (each the mean of its eye's two corners)."""
    shape = face_points.shape_from_five(template, five)
    eyes = [(shape[36] + shape[39]) / 2, (shape[42] + shape[45]) / 2]
    return np.vstack([shape, eyes])


def track_box(points):
    """x, y, w, h of the track step's box for these landmarks (upright)."""
    centre = points.mean(axis=0)
    side = float((points.max(axis=0) - points.min(axis=0)).max())
    w, h = side * TRACK_WIDTH, side * TRACK_HEIGHT
    return centre[0] - w / 2, centre[1] - h / 2, w, h


def _moved(m, points):
    """Continuous coordinates through an OpenCV affine map (which works on pixel centres)."""
    centres = points - 0.5
    return centres @ m[:, :2].T + m[:, 2] + 0.5


def jittered(rng, box, shift, scale):
    """A box (x, y, w, h) shifted by `shift` and scaled by `scale` of its size (normal deviations)."""
    x, y, w, h = box
    k = math.exp(rng.normal(0, scale))
    cx, cy = x + w / 2 + rng.normal(0, shift) * w, y + h / 2 + rng.normal(0, shift) * h
    return cx - k * w / 2, cy - k * h / 2, k * w, k * h


def light(rng, values):
    v = values * rng.uniform(0.6, 1.4) + rng.uniform(-40, 40)
    v = 255.0 * (np.clip(v, 0, 255) / 255.0) ** rng.uniform(0.7, 1.5)
    if rng.random() < 0.3:
        v = cv2.GaussianBlur(v, (0, 0), rng.uniform(0.4, 1.5))
    v = v + rng.normal(0, rng.uniform(0, 8), v.shape)
    return np.clip(v, 0, 255).astype(np.float32)


def sample(rng, grey, box, points):
    """One network input (112 x 112, -1 .. 1) and its 70 targets in network-output pixels, from a
    grey image, its face's detector box (x, y, w, h) and 70 points in label coordinates."""
    cont = points + 0.5
    size = box[2]
    # The face's width in the moved image; the crops of the held-out faces see 38 to 92 pixels.
    scale = math.exp(rng.uniform(math.log(0.6), math.log(1.6)))
    roll = math.radians(float(np.clip(rng.normal(0, 7), -18, 18)))
    canvas = int(math.ceil(3.2 * size * scale))
    centre = np.array([box[0] + box[2] / 2, box[1] + box[3] / 2])
    m = cv2.getRotationMatrix2D((float(centre[0] - 0.5), float(centre[1] - 0.5)), math.degrees(roll), scale)
    m[:, 2] += canvas / 2 - centre
    image = cv2.warpAffine(grey, m, (canvas, canvas), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                           borderValue=127)
    cont = _moved(m, cont)
    detector_box = (canvas / 2 - box[2] * scale / 2, canvas / 2 - box[3] * scale / 2, box[2] * scale, box[3] * scale)
    if rng.random() < 0.5:
        image = np.ascontiguousarray(image[:, ::-1])
        cont = cont[MIRROR]
        cont[:, 0] = canvas - cont[:, 0]
        detector_box = (canvas - detector_box[0] - detector_box[2],) + detector_box[1:]
    if rng.random() < 0.5:
        face_box = jittered(rng, detector_box, 0.06, 0.08)
    else:
        face_box = jittered(rng, track_box(cont), 0.04, 0.05)
    crop = landmark_crop.crop_box(face_box)
    values = light(rng, landmark_crop.sample(image, crop))
    return landmark_crop.normalise(values), landmark_crop.to_crop(cont - 0.5, crop).astype(np.float32)
