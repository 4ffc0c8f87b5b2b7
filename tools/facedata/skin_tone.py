"""A face's skin-tone group from the colour of its cheeks and forehead, for figures per group: the
individual typology angle (ITA = atan((L* - 50) / b*), in degrees) of the median CIELAB colour at
mesh vertices on the cheeks and the forehead, in three bands. It reads the light of the photograph
as well as the skin, so it separates light from dark skin and little finer than that."""
import math

import cv2
import numpy as np

# Cheek and forehead vertices of the mesh, away from the eyes, brows, nose and lips.
SKIN_VERTICES = (50, 280, 101, 330, 117, 346, 205, 425, 151, 108, 337, 9)
BANDS = ((41.0, "light"), (10.0, "intermediate"), (-math.inf, "dark"))


def ita(image, mesh):
    size = float(np.ptp(mesh[:, 0]))
    r = max(1, int(round(size * 0.02)))
    lab = cv2.cvtColor(image, cv2.COLOR_BGR2LAB).astype(np.float64)
    h, w = image.shape[:2]
    values = []
    for v in SKIN_VERTICES:
        x, y = int(round(mesh[v, 0])), int(round(mesh[v, 1]))
        patch = lab[max(0, y - r):min(h, y + r + 1), max(0, x - r):min(w, x + r + 1)].reshape(-1, 3)
        values.extend(patch)
    L, _, b = np.median(np.array(values), axis=0)
    return math.degrees(math.atan2(L * 100 / 255 - 50, b - 128))


def group(image, mesh):
    angle = ita(image, mesh)
    return next(name for limit, name in BANDS if angle > limit)
