"""A synthetic face mask drawn over the lower face of a grey image from the face's 70 points: the
jaw line below the ears up to the nose bridge, in a plain or patterned cloth of a random grey with
pleats, the face's own light on it, and the ear straps; the points themselves are left as they are
(the mesh found them on the bare face, so they stay the truth under the mask)."""
import cv2
import numpy as np

# The mask's outline: the jaw below the ear's level, from the image's left round the chin, then up
# over the nose bridge (a point between the bridge's top and the tip).
JAW = list(range(1, 16))
BRIDGE_TOP, BRIDGE_LOW = 28, 30


def outline(rng, points):
    """The mask's polygon (N x 2, image pixels) for 70 points in label coordinates."""
    top = points[BRIDGE_TOP] + rng.uniform(0.2, 0.8) * (points[BRIDGE_LOW] - points[BRIDGE_TOP])
    left, right = points[JAW[0]], points[JAW[-1]]
    # The upper edge sags a little from the bridge to the cheeks.
    t = np.linspace(0, 1, 8)[1:-1, None]
    up_right = right + t * (top - right) + rng.uniform(0.0, 0.1) * np.sin(np.pi * t) * (points[8] - top)
    up_left = top + t * (left - top) + rng.uniform(0.0, 0.1) * np.sin(np.pi * t) * (points[8] - top)
    return np.vstack([points[JAW], up_right, [top], up_left])


def draw(rng, grey, points):
    """A copy of the grey image with a mask drawn over the face of these points."""
    out = grey.astype(np.float32)
    poly = outline(rng, points)
    x0, y0 = np.floor(poly.min(axis=0)).astype(int) - 2
    x1, y1 = np.ceil(poly.max(axis=0)).astype(int) + 3
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, grey.shape[1]), min(y1, grey.shape[0])
    if x1 - x0 < 2 or y1 - y0 < 2:
        return grey.copy()
    h, w = y1 - y0, x1 - x0
    scale = 8  # sub-pixel outline, so small faces get soft edges
    cover = np.zeros((h, w), np.uint8)
    cv2.fillPoly(cover, [np.round((poly - [x0, y0]) * scale).astype(np.int32)], 255, cv2.LINE_AA, shift=3)
    cover = cv2.GaussianBlur(cover.astype(np.float32) / 255.0, (0, 0), 0.6)

    size = float(np.linalg.norm(points[16] - points[0]))
    ys = np.arange(h, dtype=np.float32)[:, None] + y0
    cloth = np.full((h, w), rng.uniform(25, 235), np.float32)
    # Pleats across the mask, and the cloth's own pattern on some.
    period = size * rng.uniform(0.08, 0.16)
    cloth += rng.uniform(0, 25) * np.cos(2 * np.pi * (ys - points[BRIDGE_LOW][1]) / period)
    if rng.random() < 0.3:
        xs = np.arange(w, dtype=np.float32)[None, :] + x0
        cloth += rng.uniform(10, 40) * np.sign(np.sin(2 * np.pi * (xs + ys) / (size * rng.uniform(0.05, 0.15))))
    # The face's light falls on the mask too.
    light = cv2.GaussianBlur(out[y0:y1, x0:x1], (0, 0), max(size * 0.15, 1.0))
    cloth *= (light / max(float(light.mean()), 1.0)) ** rng.uniform(0.3, 1.0)
    cloth += rng.normal(0, rng.uniform(1, 6), cloth.shape)
    out[y0:y1, x0:x1] = out[y0:y1, x0:x1] * (1 - cover) + cloth * cover

    # Straps from the mask's upper corners towards the ears.
    shade = float(np.clip(cloth.mean() + rng.uniform(-30, 30), 0, 255))
    thick = max(1, int(round(size * rng.uniform(0.015, 0.03))))
    for corner, ear, beyond in ((poly[0], points[0], points[0] - points[1]), (poly[len(JAW) - 1], points[16],
                                                                               points[16] - points[15])):
        end = ear + beyond * rng.uniform(0.5, 1.5)
        cv2.line(out, tuple(int(v) for v in corner), tuple(int(v) for v in end), shade, thick, cv2.LINE_AA)
    return np.clip(out, 0, 255).astype(np.uint8)
