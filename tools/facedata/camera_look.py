"""A frame as the display's monochrome camera gives it: one grey channel (fed to the detector in
three), the room's light (dim or bright, from one side, a different gamma), the sensor's noise (shot
noise growing with the signal, read noise, row banding), focus and motion blur, and the camera's
resolution (a softer, smaller picture scaled back up)."""
import math

import cv2
import numpy as np


def lit(rng, grey):
    h, w = grey.shape
    angle = rng.uniform(0, 2 * math.pi)
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float32)
    ramp = ((xs / w - 0.5) * math.cos(angle) + (ys / h - 0.5) * math.sin(angle))
    side = 1.0 + rng.uniform(0, 1.2) * ramp  # light from one side
    out = grey * np.clip(side, 0.15, 2.0) * rng.uniform(0.35, 1.3) + rng.uniform(-20, 25)
    return 255.0 * (np.clip(out, 0, 255) / 255.0) ** rng.uniform(0.7, 1.6)


def blurred(rng, grey):
    if rng.random() < 0.3:
        grey = cv2.GaussianBlur(grey, (0, 0), rng.uniform(0.6, 2.2))
    if rng.random() < 0.2:  # the head moved during the exposure
        length = int(rng.integers(3, 10))
        kernel = np.zeros((length, length), np.float32)
        kernel[length // 2] = 1.0 / length
        m = cv2.getRotationMatrix2D((length / 2 - 0.5, length / 2 - 0.5), rng.uniform(0, 180), 1.0)
        kernel = cv2.warpAffine(kernel, m, (length, length))
        grey = cv2.filter2D(grey, -1, kernel / max(kernel.sum(), 1e-6))
    if rng.random() < 0.3:
        h, w = grey.shape
        s = rng.uniform(0.4, 0.8)
        small = cv2.resize(grey, (max(1, int(w * s)), max(1, int(h * s))), interpolation=cv2.INTER_AREA)
        grey = cv2.resize(small, (w, h), interpolation=cv2.INTER_LINEAR)
    return grey


def noisy(rng, grey):
    shot = rng.uniform(0, 0.8)
    out = grey + rng.normal(0, 1, grey.shape) * np.sqrt(np.maximum(grey, 0) * shot)
    out += rng.normal(0, rng.uniform(0.5, 6), grey.shape)
    out += rng.normal(0, rng.uniform(0, 3), (grey.shape[0], 1))
    return out


def look(rng, image):
    """8-bit BGR in, the camera's 8-bit grey in three channels out."""
    grey = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY).astype(np.float32)
    grey = noisy(rng, blurred(rng, lit(rng, grey)))
    grey = np.clip(np.rint(grey), 0, 255).astype(np.uint8)
    return cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR)
