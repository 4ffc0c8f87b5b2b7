"""Camera frames made for the face detector: faces of the mesh teacher's photographs (rendered at
new head poses by pose_render) cut out with their hair and pasted over face-free pictures, as a
viewer sits before the display: turned, pitched, rolled up to 30 degrees, mirrored, darker or
lighter skin in the camera's grey, glasses or a headset, at a viewer's size (120-175 pixels wide
in the 640 x 480 frame), small, or filling the picture; then the monochrome camera's look
(camera_look)."""
import math

import cv2
import numpy as np

import camera_look
import mesh_boxes
import mesh_points
import overlays
import pose_render

WIDTH, HEIGHT = 640, 480
HAIR = 1.3  # the cut-out: the face oval widened about its centre, so hair and ears come along


def cut(image, mesh, margin=1.6):
    """The face's surroundings (margin times its box about the box's centre) and its mesh there."""
    x, y, w, _ = mesh_boxes.box(mesh)
    half = margin * w
    cx, cy = x + w / 2, y + w / 2
    x0, y0 = max(int(cx - half), 0), max(int(cy - half), 0)
    x1, y1 = min(int(cx + half) + 1, image.shape[1]), min(int(cy + half) + 1, image.shape[0])
    moved = mesh.copy()
    moved[:, :2] -= (x0, y0)
    return image[y0:y1, x0:x1].copy(), moved


def _mask(shape, mesh):
    oval = mesh[list(pose_render.FACE_OVAL), :2]
    centre = mesh_points.shape68(mesh)[:, :2].mean(axis=0)
    mask = np.zeros(shape[:2], np.float32)
    cv2.fillConvexPoly(mask, np.round((centre + (oval - centre) * HAIR) * 16).astype(np.int32), 1.0, cv2.LINE_AA, 4)
    side = float(np.ptp(oval[:, 0]))
    return cv2.GaussianBlur(mask, (0, 0), max(1.0, 0.05 * side))


def _size(rng):
    """The face's box side in the frame: a viewer at the display's distance, a small face far
    behind, or one filling the picture."""
    kind = rng.random()
    if kind < 0.55:
        return rng.uniform(120, 175) * rng.uniform(1.0, 1.15)
    if kind < 0.8:
        return math.exp(rng.uniform(math.log(24), math.log(120)))
    return rng.uniform(200, 440)


def dressed(rng, crop, mesh):
    """A copy of a face's colour cut-out (`cut`) with glasses, a headset or both now and then, and
    now and then a darker or lighter skin."""
    crop = crop.copy()
    points = mesh_points.points70(mesh)
    wear = rng.random()
    if wear < 0.3:
        overlays.glasses(rng, crop, points)
    elif wear < 0.45:
        overlays.headset(rng, crop, points)
    elif wear < 0.55:
        overlays.glasses(rng, crop, points)
        overlays.headset(rng, crop, points)
    if rng.random() < 0.4:  # darker or lighter skin than the photograph's
        mask = _mask(crop.shape, mesh)[..., None]
        crop = np.clip(crop * (1 + mask * (rng.uniform(0.35, 1.15) - 1)), 0, 255).astype(np.uint8)
    return crop


def _background(rng, backgrounds):
    image = backgrounds[rng.integers(len(backgrounds))]
    h, w = image.shape[:2]
    s = max(WIDTH / w, HEIGHT / h) * rng.uniform(1.0, 2.0)
    x0, y0 = rng.uniform(0, w * s - WIDTH), rng.uniform(0, h * s - HEIGHT)
    m = np.array([[s, 0, -x0], [0, s, -y0]])
    out = cv2.warpAffine(image, m, (WIDTH, HEIGHT), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    return out[:, ::-1].copy() if rng.random() < 0.5 else out


def _paste(rng, frame, crop, mesh, side, centre):
    if rng.random() < 0.5:
        crop = crop[:, ::-1].copy()
        mesh = mesh.copy()
        mesh[:, 0] = crop.shape[1] - 1 - mesh[:, 0]
    x, y, w, _ = mesh_boxes.box(mesh)
    scale = side / w
    m = cv2.getRotationMatrix2D((x + w / 2, y + w / 2), rng.uniform(-30, 30), scale)
    m[:, 2] += np.asarray(centre) - (x + w / 2, y + w / 2)
    mask = cv2.warpAffine(_mask(crop.shape, mesh), m, (WIDTH, HEIGHT), flags=cv2.INTER_LINEAR)[..., None]
    face = cv2.warpAffine(crop, m, (WIDTH, HEIGHT), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    frame[:] = np.rint(frame * (1 - mask) + face * mask).astype(np.uint8)
    moved = mesh.copy()
    moved[:, :2] = mesh[:, :2] @ m[:, :2].T + m[:, 2]
    moved[:, 2] *= scale
    return moved


def compose(rng, backgrounds, faces):
    """A frame (640 x 480, 8-bit grey in three channels) and its faces' meshes in it. `faces`
    holds (surroundings, mesh) pairs from cut."""
    frame = _background(rng, backgrounds)
    count = 2 if rng.random() < 0.15 else 1
    meshes = []
    for slot in range(count):
        crop, mesh = faces[rng.integers(len(faces))]
        side = _size(rng) if count == 1 else rng.uniform(40, 175)
        lo, hi = (0.2, 0.8) if count == 1 else ((0.1, 0.4) if slot == 0 else (0.6, 0.9))
        centre = (rng.uniform(lo, hi) * WIDTH, rng.uniform(0.25, 0.75) * HEIGHT)
        if side > HEIGHT * 0.6:
            centre = (rng.uniform(0.4, 0.6) * WIDTH, rng.uniform(0.4, 0.6) * HEIGHT)
        meshes.append(_paste(rng, frame, dressed(rng, crop, mesh), mesh, side, centre))
    return camera_look.look(rng, frame), meshes
