"""The landmark detector's view of a face, bit for bit as the runtime computes it
(`CropFaceInput` in vision/src/detector_support.cpp and `CropRotated` in vision/src/image_ops.cpp):
the box widened by the crop margins, sampled by the fixed-point rotated bilinear kernel into the
network input, scaled to -1 .. 1; and the map from network outputs back to image pixels."""
import math

import numpy as np

INPUT_SIZE = 112
# Shares of the box's width (left, right) and height (top, bottom) added around it.
MARGIN_LEFT, MARGIN_RIGHT, MARGIN_TOP, MARGIN_BOTTOM = 0.4, 0.4, 0.3, 0.5
_OUTSIDE = 127.0
_SINE = [int(256.0 * math.sin(k / 256.0) + 0.5) for k in range(403)]
_HALF, _QUARTER, _FULL = 804, 402, 1608
f32 = np.float32


def _fixed(v):
    """Float to fixed point, truncating toward zero."""
    return int(np.clip(np.float32(v), -1e15, 1e15))


def _fixed_sin_cos(angle):
    r = int(math.fmod(angle, _FULL))
    if r >= _HALF:
        r -= _FULL
    if r < -_HALF:
        r += _FULL
    t = _SINE
    if r < -_QUARTER:
        return -t[r + _HALF], -t[-_QUARTER - r]
    if r < 0:
        return -t[-r], t[r + _QUARTER]
    if r < _QUARTER:
        return t[r], t[_QUARTER - r]
    return t[_HALF - r], -t[r - _QUARTER]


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
    s, k = _fixed_sin_cos(int(np.clip(_fixed(angle * f32(-256)), -2 ** 31, 2 ** 31 - 1)))
    # Integer division truncating toward zero, as C++ does.
    div = lambda a, b: abs(a) // b if a >= 0 else -(abs(a) // b)
    dx_col, dy_col = div((w8 * k) >> 8, size), div((w8 * s) >> 8, size)
    dx_row, dy_row = -div((h8 * s) >> 8, size), div((h8 * k) >> 8, size)
    x_start = centre_x + ((h8 * s) >> 9) + (dx_col >> 1) + (dx_row >> 1) - (((w8 * k) >> 8) >> 1) - 128
    y_start = centre_y + (dy_row >> 1) + (dy_col >> 1) - ((h8 * k) >> 9) - (((w8 * s) >> 8) >> 1) - 128
    i, j = np.arange(size, dtype=np.int64)[:, None], np.arange(size, dtype=np.int64)[None, :]
    x = x_start + i * dx_row + j * dx_col
    y = y_start + i * dy_row + j * dy_col
    height, width = grey.shape
    inside = (x >= 0) & ((x >> 8) + 1 < width) & (y >= 0) & ((y >> 8) + 1 < height)
    x0, y0 = np.where(inside, x >> 8, 0), np.where(inside, y >> 8, 0)
    fx, fy = x & 255, y & 255
    g = grey.astype(np.int64)
    p00, p10, p01, p11 = g[y0, x0], g[y0, x0 + 1], g[y0 + 1, x0], g[y0 + 1, x0 + 1]
    v = fx * (fy * p11 + (256 - fy) * p10) + (256 - fx) * ((256 - fy) * p00 + fy * p01)
    return np.where(inside, v.astype(np.float32) * f32(1.0 / 65536.0), f32(_OUTSIDE)).astype(np.float32)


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
