"""Glasses and a headset drawn over a face from its 70 points (mesh_points.points70), as a viewer
wears them in front of the display: frames and tinted lenses over the eyes, and a head band with an
ear cup on the side the camera sees."""
import math

import cv2
import numpy as np



def _pts(points):
    return np.round(np.asarray(points) * (1 << 4)).astype(np.int32)


def _eye(points, outer, inner):
    a, b = points[outer], points[inner]
    return (a + b) / 2, float(np.linalg.norm(a - b)), math.degrees(math.atan2(*(a - b)[::-1]))


def glasses(rng, image, points):
    """Draws spectacles in place; the lenses tint and brighten what is behind them."""
    eyes = [_eye(points, 36, 39), _eye(points, 45, 42)]
    span = float(np.linalg.norm(points[45] - points[36]))
    thick = max(1, int(round(span * rng.uniform(0.02, 0.06))))
    ink = tuple(int(v) for v in rng.integers(0, 90, 3)) if rng.random() < 0.8 else (200, 200, 200)
    width, height = rng.uniform(0.6, 0.75), rng.uniform(0.6, 0.8)
    lens = np.zeros(image.shape[:2], np.uint8)
    rims = []
    for centre, length, angle in eyes:
        axes = (max(1, int(length * width * 16)), max(1, int(length * width * height * 16)))
        c = tuple(int(v) for v in _pts(centre + [0, 0.1 * length]))
        cv2.ellipse(lens, c, axes, angle, 0, 360, 255, -1, cv2.LINE_AA, 4)
        rims.append((c, axes, angle))
    tint = rng.uniform(0.0, 0.45)
    shade = rng.uniform(0, 120)
    alpha = (lens.astype(np.float32) / 255.0 * tint)[..., None]
    out = image.astype(np.float32) * (1 - alpha) + shade * alpha
    if rng.random() < 0.5:  # a reflection across each lens
        glare = np.zeros(image.shape[:2], np.float32)
        for (cx, cy), (ax, ay), angle in rims:
            d = np.array([math.cos(math.radians(angle + 60)), math.sin(math.radians(angle + 60))]) * ay / 16
            p0 = (int((cx / 16 - d[0]) * 16), int((cy / 16 - d[1]) * 16))
            p1 = (int((cx / 16 + d[0]) * 16), int((cy / 16 + d[1]) * 16))
            cv2.line(glare, p0, p1, 1.0, max(1, int(ax / 16 * 0.3)), cv2.LINE_AA, 4)
        glare = cv2.GaussianBlur(glare, (0, 0), max(1.0, span * 0.03)) * (glare.max() > 0) * (lens > 0)
        out += (255 - out) * (glare * rng.uniform(0.2, 0.6))[..., None]
    out = np.clip(out, 0, 255).astype(np.uint8)
    for c, axes, angle in rims:
        cv2.ellipse(out, c, axes, angle, 0, 360, ink, thick, cv2.LINE_AA, 4)
    (l, la, _), (r, ra, _) = rims
    cv2.line(out, (l[0] + la[0], l[1]), (r[0] - ra[0], r[1]), ink, thick, cv2.LINE_AA, 4)  # the bridge
    for (c, a, _), ear in ((rims[0], points[0]), (rims[1], points[16])):
        side = -1 if ear[0] * 16 < c[0] else 1
        cv2.line(out, (c[0] + side * a[0], c[1]), tuple(int(v) for v in _pts(ear)), ink, thick, cv2.LINE_AA, 4)
    image[:] = out


def headset(rng, image, points):
    """Draws a head band over the top of the head and an ear cup (with a microphone arm now and
    then) on each side whose ear the camera sees."""
    span = float(np.linalg.norm(points[45] - points[36]))
    centre = points[:68].mean(axis=0)
    up = (points[27] - points[8]) / max(np.linalg.norm(points[27] - points[8]), 1e-6)
    top = points[27] + up * span * rng.uniform(1.1, 1.5)
    ink = tuple(int(v) for v in rng.integers(10, 120, 3))
    thick = max(2, int(span * rng.uniform(0.12, 0.22)))
    ears = [points[0], points[16]]
    curve = []
    for t in np.linspace(0, 1, 24):  # a quadratic arc from ear to ear through the crown
        apex = 2 * top - (ears[0] + ears[1]) / 2
        curve.append((1 - t) ** 2 * ears[0] + 2 * t * (1 - t) * apex + t ** 2 * ears[1])
    cv2.polylines(image, [_pts(curve)], False, ink, thick, cv2.LINE_AA, 4)
    nose = points[30]
    reach = [np.linalg.norm(e - nose) for e in ears]
    for ear, own, other in ((ears[0], reach[0], reach[1]), (ears[1], reach[1], reach[0])):
        if own < 0.6 * other:
            continue  # the far ear, behind the head
        out = ear + (ear - centre) / max(np.linalg.norm(ear - centre), 1e-6) * span * 0.1
        axes = (int(span * rng.uniform(0.35, 0.5) * 16), int(span * rng.uniform(0.5, 0.7) * 16))
        cv2.ellipse(image, tuple(int(v) for v in _pts(out)), axes, 0, 0, 360, ink, -1, cv2.LINE_AA, 4)
        if rng.random() < 0.5:
            mouth = points[48] if ear is ears[0] else points[54]
            cv2.line(image, tuple(int(v) for v in _pts(out)), tuple(int(v) for v in _pts(mouth)), ink,
                     max(1, thick // 3), cv2.LINE_AA, 4)
