"""The runtime's rotated bilinear sampler in its float form (`SampleRotatedGrey`, and `CropRotated`
of the landmark detector): a walk in 8.8 fixed point over the image, 16 fraction bits kept, 127
outside. The landmark fit and the landmark networks' crop both sample through it."""
import math

import numpy as np

_HALF_TURN, _QUARTER_TURN, _FULL_TURN = 804, 402, 1608
_SINE = [int(256.0 * math.sin(k / 256.0) + 0.5) for k in range(403)]


def trunc_div(a, b):
    """Integer division truncating toward zero, as C++ divides."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trunc_mod(a, b):
    """The remainder of trunc_div, with the dividend's sign, as C++'s %."""
    return a - trunc_div(a, b) * b


def fixed_sin_cos(angle):
    """Sine and cosine in 8.8 fixed point of an angle in 1/256 radian."""
    r = trunc_mod(angle, _FULL_TURN)
    if r >= _HALF_TURN:
        r -= _FULL_TURN
    if r < -_HALF_TURN:
        r += _FULL_TURN
    t = _SINE
    if r < -_QUARTER_TURN:
        return -t[r + _HALF_TURN], -t[-_QUARTER_TURN - r]
    if r < 0:
        return -t[-r], t[r + _QUARTER_TURN]
    if r < _QUARTER_TURN:
        return t[r], t[_QUARTER_TURN - r]
    return t[_HALF_TURN - r], -t[r - _QUARTER_TURN]


def sample_rotated_grey(grey, cx, cy, w8, h8, angle, dw, dh):
    """dw x dh float32 samples of an 8-bit grey image around the centre (cx, cy) over the extent
    (w8, h8), all in 1/256 pixel, turned by `angle` (1/256 radian)."""
    height, width = grey.shape
    s, k = fixed_sin_cos(angle)
    dx_col = trunc_div((w8 * k) >> 8, dw)
    dy_col = trunc_div((w8 * s) >> 8, dw)
    dx_row = -trunc_div((h8 * s) >> 8, dh)
    dy_row = trunc_div((h8 * k) >> 8, dh)
    x_start = cx + ((h8 * s) >> 9) + (dx_col >> 1) + (dx_row >> 1) - (((w8 * k) >> 8) >> 1) - 128
    y_start = cy + (dy_row >> 1) + (dy_col >> 1) - ((h8 * k) >> 9) - (((w8 * s) >> 8) >> 1) - 128
    i = np.arange(dh, dtype=np.int64)[:, None]
    j = np.arange(dw, dtype=np.int64)[None, :]
    x = x_start + i * dx_row + j * dx_col
    y = y_start + i * dy_row + j * dy_col
    inside = (x >= 0) & ((x >> 8) + 1 < width) & (y >= 0) & ((y >> 8) + 1 < height)
    xi = np.where(inside, x >> 8, 0)
    yi = np.where(inside, y >> 8, 0)
    fx, fy = x & 255, y & 255
    # Only the gathered pixels are widened: widening the whole image first costs more than the sampling.
    p00, p10 = grey[yi, xi].astype(np.int64), grey[yi, xi + 1].astype(np.int64)
    p01, p11 = grey[yi + 1, xi].astype(np.int64), grey[yi + 1, xi + 1].astype(np.int64)
    v = fx * (fy * p11 + (256 - fy) * p10) + (256 - fx) * ((256 - fy) * p00 + fy * p01)
    return np.where(inside, v.astype(np.float32) * np.float32(1.0 / 65536.0), np.float32(127.0)).astype(np.float32)
