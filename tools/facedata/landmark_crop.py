"""The landmark detector's view of a face, bit for bit as the runtime computes it
(`CropFaceInput` in vision/src/detector_support.cpp and `CropRotated` in vision/src/image_ops.cpp):
the box widened by the crop margins, sampled by the fixed-point rotated bilinear kernel into the
network input, scaled to -1 .. 1; and the map from network outputs back to image pixels."""
import math

import numpy as np

import rotated_sampler

INPUT_SIZE = 112
# Shares of the box's width (left, right) and height (top, bottom) added around it.
MARGIN_LEFT, MARGIN_RIGHT, MARGIN_TOP, MARGIN_BOTTOM = 0.4, 0.4, 0.3, 0.5
f32 = np.float32


def _fixed(v):
    """Float to fixed point, truncating toward zero."""
    return int(np.clip(np.float32(v), -1e15, 1e15))


def crop_box(box, angle=0.0):
    """The crop rectangle (x, y, w, h, angle) of a face box, in the runtime's float32 steps."""
    x, y, w, h = (f32(v) for v in box)
    cx = x - w * f32(MARGIN_LEFT)
    cy = y - h * f32(MARGIN_TOP)
    cw = (x + w + w * f32(MARGIN_RIGHT)) - cx
    ch = (y + h + h * f32(MARGIN_BOTTOM)) - cy
    return cx, cy, cw, ch, f32(angle)


def sample(grey, crop, size=INPUT_SIZE):
    """The crop of an 8-bit grey image (H x W) as the kernel samples it: float32 size x size, values
    0 .. 255 with 16 fraction bits, 127 outside the image."""
    cx, cy, cw, ch, angle = crop
    centre_x = _fixed((f32(2) * cx + cw) * f32(0.5) * f32(256))
    centre_y = _fixed((f32(2) * cy + ch) * f32(0.5) * f32(256))
    w8, h8 = _fixed(cw * f32(256)), _fixed(ch * f32(256))
    angle8 = int(np.clip(_fixed(angle * f32(-256)), -2 ** 31, 2 ** 31 - 1))
    return rotated_sampler.sample_rotated_grey(grey, centre_x, centre_y, w8, h8, angle8, size, size)


def normalise(values):
    """0 .. 255 to -1 .. 1 with the runtime's float32 constant."""
    return (values * f32(0.007843138) - f32(1.0)).astype(np.float32)


def network_input(grey, box, angle=0.0):
    """What the landmark network is fed for a face box: float32 112 x 112, -1 .. 1."""
    return normalise(sample(grey, crop_box(box, angle)))


def to_image(points, crop, size=INPUT_SIZE):
    """Network outputs (crop pixels, N x 2) to image pixels, as `MapPointsToImage`."""
    cx, cy, cw, ch, angle = (float(v) for v in crop)
    mx, my = cx + cw / 2, cy + ch / 2
    dx = cw / size * points[:, 0] + cx - mx
    dy = ch / size * points[:, 1] + cy - my
    c, s = math.cos(-angle), math.sin(-angle)
    return np.stack([mx + dx * c - dy * s, my + dx * s + dy * c], axis=1)


def to_crop(points, crop, size=INPUT_SIZE):
    """Image pixels to the network outputs that `to_image` maps onto them."""
    cx, cy, cw, ch, angle = (float(v) for v in crop)
    mx, my = cx + cw / 2, cy + ch / 2
    c, s = math.cos(-angle), math.sin(-angle)
    ex, ey = points[:, 0] - mx, points[:, 1] - my
    dx, dy = ex * c + ey * s, -ex * s + ey * c
    return np.stack([(dx + mx - cx) * size / cw, (dy + my - cy) * size / ch], axis=1)
