"""Training samples: a square crop around a labelled face (or of a face-free image) under a random
scale, squash, roll and shift, then random light, blur, noise and mirror."""
import math

import cv2
import numpy as np

import runtime_resize


def _affine(rng, box, size):
    x, y, w, h = box
    face = math.exp(rng.uniform(math.log(16), math.log(0.8 * size)))  # face width in the crop
    # The detector squeezes a 4:3 or 16:9 camera frame into a square: faces arrive narrower than
    # tall, down to 9/16 of their width.
    squash = rng.uniform(0.55, 1.2)
    roll = math.radians(float(np.clip(rng.normal(0, 8), -20, 20)))
    sx, sy = face / w * squash, face / w
    c, s = math.cos(roll), math.sin(roll)
    m = np.array([[c * sx, -s * sy], [s * sx, c * sy]])
    target = rng.uniform(0.15 * size, 0.85 * size, 2)
    t = target - m @ np.array([x + w / 2, y + h / 2])
    return np.hstack([m, t[:, None]])


def _boxes_after(m, boxes, size):
    out = []
    for x, y, w, h in boxes:
        corners = np.array([[x, y, 1], [x + w, y, 1], [x, y + h, 1], [x + w, y + h, 1]], dtype=np.float64) @ m.T
        x0, y0 = corners.min(0)
        x1, y1 = corners.max(0)
        # Rotated boxes grow at the corners; shrink them back towards the face's own extent.
        cx, cy, bw, bh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0), (y1 - y0)
        shrink = 1.0 / (1.0 + 0.5 * abs(math.sin(math.atan2(m[1, 0], m[0, 0]))))
        bw, bh = bw * shrink, bh * shrink
        if 0 <= cx < size and 0 <= cy < size:
            out.append((cx, cy, bw, bh))
    return out


def _light(rng, image):
    img = image.astype(np.float32)
    img = img * rng.uniform(0.6, 1.4) + rng.uniform(-40, 40)
    img = 255.0 * (np.clip(img, 0, 255) / 255.0) ** rng.uniform(0.7, 1.5)
    if rng.random() < 0.35:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.5, 2.0))
    img += rng.normal(0, rng.uniform(0, 10), img.shape)
    return np.clip(img, 0, 255)


def sample(rng, faces, weights, negatives, size):
    """One crop (float32 HxWx3, BGR or grey in three channels) and its faces as centre x, centre y,
    width, height in crop pixels."""
    if rng.random() < 0.75:
        image, boxes = faces[rng.choice(len(faces), p=weights)]
        m = _affine(rng, boxes[rng.integers(len(boxes))], size)
        targets = _boxes_after(m, boxes, size)
    else:
        image = negatives[rng.integers(len(negatives))]
        sy = max(rng.uniform(0.3, 1.5), size / image.shape[0])
        sx = max(sy * rng.uniform(0.7, 1.3), size / image.shape[1])
        t = [rng.uniform(size - image.shape[1] * sx, 0), rng.uniform(size - image.shape[0] * sy, 0)]
        m = np.array([[sx, 0, t[0]], [0, sy, t[1]]])
        targets = []
    # A flat border: a mirrored border would show unlabelled faces that would be taught as background.
    crop = cv2.warpAffine(image, m, (size, size), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                          borderValue=(int(rng.integers(256)),) * 3)
    if rng.random() < 0.8:  # the tracker feeds its grey camera image in three equal channels
        crop = cv2.cvtColor(cv2.cvtColor(crop, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR)
    crop = _light(rng, crop)
    if rng.random() < 0.5:
        crop = crop[:, ::-1]
        targets = [(size - cx, cy, w, h) for cx, cy, w, h in targets]
    return np.ascontiguousarray(crop, dtype=np.float32), targets



def frame(rng, image, boxes, size):
    """A whole-frame sample as the tracker feeds the detector: a window of the image (most of it,
    or zoomed onto a part, or with a flat margin around it) squeezed into size x size by the
    runtime's own resize, with its faces as centre x, centre y, width, height in sample pixels.
    Boxes are x, y, w, h in the image."""
    h, w = image.shape[:2]
    zoom = rng.uniform(0.3, 1.0) if rng.random() < 0.5 else rng.uniform(1.0, 1.3)
    ww, wh = w * zoom * rng.uniform(0.9, 1.1), h * zoom * rng.uniform(0.9, 1.1)
    x0, y0 = rng.uniform(min(0.0, w - ww), max(0.0, w - ww)), rng.uniform(min(0.0, h - wh), max(0.0, h - wh))
    # The window is cut in whole pixels and its light changed before the resize, as a camera frame
    # reaches the detector: the network is taught on exactly the values the runtime computes.
    ww, wh, x0, y0 = max(round(ww), 1), max(round(wh), 1), round(x0), round(y0)
    m = np.array([[size / ww, 0.0, -x0 * size / ww], [0.0, size / wh, -y0 * size / wh]])
    targets = [(cx, cy, bw, bh) for cx, cy, bw, bh in _boxes_after(m, boxes, size)
               if cx - bw / 2 > -0.25 * bw and cy - bh / 2 > -0.25 * bh
               and cx + bw / 2 < size + 0.25 * bw and cy + bh / 2 < size + 0.25 * bh]
    window = np.full((wh, ww, 3), int(rng.integers(256)), np.uint8)
    left, top, right, bottom = max(x0, 0), max(y0, 0), min(x0 + ww, w), min(y0 + wh, h)
    window[top - y0:bottom - y0, left - x0:right - x0] = image[top:bottom, left:right]
    window = _light(rng, cv2.cvtColor(cv2.cvtColor(window, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR))
    if rng.random() < 0.5:
        window = window[:, ::-1]
        targets = [(size - cx, cy, bw, bh) for cx, cy, bw, bh in targets]
    return runtime_resize.resize_bilinear(np.rint(window).astype(np.uint8), size, size), targets
