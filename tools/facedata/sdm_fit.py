"""The classic engine's landmark fit as the runtime computes it: the rotated patch around the box,
its smoothing, the gradient descriptor with its table pairing, the mean shape placed in the box and
the state a tracking call reads. The trainer computes its features with these, so the learnt
stages see the values the runtime's fitter sees (single-precision arithmetic in the runtime's
order wherever a rounding could move a descriptor bin)."""
import math

import numpy as np

import rotated_sampler

PATCH_LIMIT = 256
CELLS, BINS = 16, 8
DESCRIPTOR_VALUES = CELLS * BINS
TABLE_PIXELS = 625  # entries per stage, four values per window pixel
START_MARGIN, TRACK_MARGIN = 0.5, 0.3

f32 = np.float32
_HALF_TURN = 804


def trunc_i(v):
    """The runtime's truncation toward zero of a float (NaN gives 0, saturating at 2^30)."""
    v = float(v)
    if v != v:
        return 0
    return int(max(-(1 << 30), min(float(1 << 30), v)))


def smooth(patch):
    """Separable (1, 4, 6, 4, 1) / 16, rows into a scratch copy, then columns back; the two outermost
    columns and rows keep their values."""
    k = [f32(0.0625), f32(0.25), f32(0.375), f32(0.25), f32(0.0625)]
    ph, pw = patch.shape
    scratch = patch.copy()
    if pw > 4:
        acc = k[0] * patch[:, 0:pw - 4]
        for t in range(1, 5):
            acc = acc + k[t] * patch[:, t:pw - 4 + t]
        scratch[:, 2:pw - 2] = acc
    out = patch.copy()
    if ph > 4:
        acc = k[0] * scratch[0:ph - 4, :]
        for t in range(1, 5):
            acc = acc + k[t] * scratch[t:ph - 4 + t, :]
        out[2:ph - 2, :] = acc
    return out


class Patch:
    """A box's smoothed patch and its place in the image: crop origin (l, u), scale o, roll g."""

    def __init__(self, grey, box, margin, reference):
        c, d, e, f, g = (f32(v) for v in box)
        k = f32(margin)
        self.l = trunc_i(c - k * e)
        self.m = trunc_i((k + f32(1)) * e + c) - self.l + 1
        self.u = trunc_i(d - k * f)
        self.v = trunc_i((k + f32(1)) * f + d) - self.u + 1
        self.o = f32(reference) / ((e + f) * f32(0.5))
        self.pw = trunc_i(f32(self.m) * self.o + f32(0.5))
        self.ph = trunc_i(f32(self.v) * self.o + f32(0.5))
        self.box, self.roll = (c, d, e, f), g
        self.valid = 0 < self.pw <= PATCH_LIMIT and 0 < self.ph <= PATCH_LIMIT
        if not self.valid:
            return
        angle = rotated_sampler.trunc_mod(trunc_i(g * f32(-256.0)), _HALF_TURN)
        raw = rotated_sampler.sample_rotated_grey(grey, trunc_i((f32(self.m) * f32(0.5) + f32(self.l)) * f32(256.0)),
                                  trunc_i((f32(self.v) * f32(0.5) + f32(self.u)) * f32(256.0)), self.m * 256,
                                  self.v * 256, angle, self.pw, self.ph)
        self.pixels = smooth(raw)

    def to_image(self, x, y):
        """Patch points to image pixels: about the patch centre by the roll, then out of its scale."""
        g = float(self.roll)
        cg, sg = math.cos(g), math.sin(g)
        hx, hy = self.pw / 2, self.ph / 2
        rx = (x - hx) * cg + (y - hy) * sg + hx
        ry = (y - hy) * cg - (x - hx) * sg + hy
        return rx / float(self.o) + self.l, ry / float(self.o) + self.u

    def from_image(self, X, Y):
        """Image pixels to patch points: the inverse of to_image."""
        g = float(self.roll)
        cg, sg = math.cos(g), math.sin(g)
        hx, hy = self.pw / 2, self.ph / 2
        px, py = (X - self.l) * float(self.o) - hx, (Y - self.u) * float(self.o) - hy
        return cg * px - sg * py + hx, sg * px + cg * py + hy


class Gradients:
    """Per patch pixel: magnitude, the two orientation bins and the share of the upper one, as the
    runtime's tables and single-precision bin arithmetic give them."""

    def __init__(self, pixels):
        ph, pw = pixels.shape
        self.pw, self.ph = pw, ph
        self.magnitude = np.zeros((ph, pw), f32)
        self.low = np.zeros((ph, pw), np.int64)
        self.high = np.zeros((ph, pw), np.int64)
        self.fraction = np.zeros((ph, pw), f32)
        if pw < 3 or ph < 3:
            return
        dx = np.clip(np.trunc((pixels[1:-1, 2:] - pixels[1:-1, :-2]) + f32(0.5)), -255, 255)
        dy = np.clip(np.trunc((pixels[:-2, 1:-1] - pixels[2:, 1:-1]) + f32(0.5)), -255, 255)
        dx, dy = dx.astype(f32), dy.astype(f32)
        angle = np.arctan2(dy, dx).astype(f32)
        two_pi = f32(6.2831855)
        b = (np.where(angle < 0, angle + two_pi, angle) * f32(BINS) / two_pi).astype(f32)
        whole = np.trunc(b)
        self.magnitude[1:-1, 1:-1] = np.sqrt(dx * dx + dy * dy)
        self.low[1:-1, 1:-1] = whole.astype(np.int64) % BINS
        self.high[1:-1, 1:-1] = (self.low[1:-1, 1:-1] + 1) % BINS
        self.fraction[1:-1, 1:-1] = b - whole


def window_radius(scale):
    return trunc_i(f32(scale) * f32(3.0) * f32(5) * f32(0.5) + f32(0.5))


def descriptors(grad, xs, ys, scale, weights, cells):
    """The 128-value descriptors at the integer points (trunc of xs, ys): window pixels inside the
    patch interior take the stage's table entries in walking order; the rest take none."""
    r = window_radius(scale)
    side = 2 * r + 1
    px = np.array([trunc_i(v) for v in xs], np.int64)
    py = np.array([trunc_i(v) for v in ys], np.int64)
    off = np.arange(-r, r + 1, dtype=np.int64)
    wy = np.repeat(off, side)[None, :]
    wx = np.tile(off, side)[None, :]
    X, Y = px[:, None] + wx, py[:, None] + wy
    inside = (X >= 1) & (X <= grad.pw - 2) & (Y >= 1) & (Y <= grad.ph - 2)
    entry = np.cumsum(inside, axis=1) - 1
    used = inside & (entry < TABLE_PIXELS)
    n = len(px)
    point = np.broadcast_to(np.arange(n)[:, None], X.shape)[used]
    e = entry[used]
    Xu, Yu = X[used], Y[used]
    mag, low, high, frac = grad.magnitude[Yu, Xu], grad.low[Yu, Xu], grad.high[Yu, Xu], grad.fraction[Yu, Xu]
    hist = np.zeros(n * DESCRIPTOR_VALUES, np.float64)
    for t in range(4):
        cell = cells[e * 4 + t]
        keep = (cell >= 0) & (cell < CELLS)
        v = (mag * weights[e * 4 + t]).astype(f32)
        share_high = (v * frac).astype(f32)
        base = (point * CELLS + cell) * BINS
        hist += np.bincount((base + low)[keep], (v - share_high)[keep], n * DESCRIPTOR_VALUES)
        hist += np.bincount((base + high)[keep], share_high[keep], n * DESCRIPTOR_VALUES)
    hist = hist.astype(f32).reshape(n, DESCRIPTOR_VALUES)
    squares = (hist * hist).sum(axis=1, dtype=f32)
    norm = np.where(squares > f32(1e-11), f32(1) / np.sqrt(np.maximum(squares, f32(1e-30))), f32(1)).astype(f32)
    return np.minimum(f32(255), np.floor(np.minimum(hist * norm[:, None], f32(0.2)) * f32(512))).astype(f32)


def descriptor_tables(scale):
    """One stage's window tables: each window pixel spreads its gradient over the nearest of the 4 x 4
    cells that tile the window, bilinearly, with a Gaussian fall-off from the centre."""
    r = window_radius(scale)
    side = 2 * r + 1
    weights = np.zeros(TABLE_PIXELS * 4, f32)
    cells = np.full(TABLE_PIXELS * 4, -1, np.int32)
    sigma = 0.5 * side
    for wy in range(-r, r + 1):
        for wx in range(-r, r + 1):
            at = ((wy + r) * side + (wx + r)) * 4
            gauss = math.exp(-(wx * wx + wy * wy) / (2 * sigma * sigma))
            u = (wx + r + 0.5) / side * 4 - 0.5
            v = (wy + r + 0.5) / side * 4 - 0.5
            u0, v0 = math.floor(u), math.floor(v)
            t = 0
            for cv, wv in ((v0, 1 - (v - v0)), (v0 + 1, v - v0)):
                for cu, wu in ((u0, 1 - (u - u0)), (u0 + 1, u - u0)):
                    if 0 <= cu < 4 and 0 <= cv < 4 and wu * wv > 0:
                        cells[at + t] = cv * 4 + cu
                        weights[at + t] = gauss * wu * wv
                    t += 1
    return weights, cells


class Shape:
    """The dictionary's placement of its mean shape in a patch."""

    def __init__(self, mean_x, mean_y, vertical_offset=0.0, horizontal_scale=1.0, vertical_scale=1.0):
        self.mean_x, self.mean_y = np.asarray(mean_x, f32), np.asarray(mean_y, f32)
        self.vertical_offset = f32(vertical_offset)
        self.horizontal_scale, self.vertical_scale = f32(horizontal_scale), f32(vertical_scale)

    def place(self, patch, shift=0.0, ratio=1.0):
        c, d, e, f = patch.box
        o = patch.o
        E, G = o * e, o * f
        cx = f32(c - f32(patch.l)) * o + E * f32(0.5) + f32(shift)
        cy = f32(d - f32(patch.u)) * o + G * f32(0.5) + self.vertical_offset
        ei = np.full(len(self.mean_x), E * self.horizontal_scale, f32)
        jaw = np.arange(len(self.mean_x)) <= 16
        ei[jaw] *= np.where(self.mean_x[jaw] < 0, f32(ratio), f32(2) - f32(ratio)).astype(f32)
        return ei * self.mean_x + cx, (G * self.vertical_scale) * self.mean_y + cy

    def box_units(self, patch, x, y):
        """Patch points in the units of the mean shape (shift 0, ratio 1): the inverse of place."""
        c, d, e, f = patch.box
        o = float(patch.o)
        E, G = o * float(e), o * float(f)
        cx = (float(c) - patch.l) * o + E * 0.5
        cy = (float(d) - patch.u) * o + G * 0.5 + float(self.vertical_offset)
        return (x - cx) / (E * float(self.horizontal_scale)), (y - cy) / (G * float(self.vertical_scale))


def start_box(face_box, width, height, roll=0.0):
    """The start call's box from a face record's box (image pixels here)."""
    x, y, w, h = (f32(v) for v in face_box)
    fx, fy, fw, fh = f32(x / f32(width)), f32(y / f32(height)), f32(w / f32(width)), f32(h / f32(height))
    bw = f32(width) * fw
    dx = bw * f32(0.17)
    bh = f32(height) * fh
    dy = bh * f32(0.17)
    return (f32(width) * fx + dx / f32(1.34), f32(height) * fy + dy / f32(1.34), bw - f32(2) * dx / f32(1.34),
            bh - f32(2) * dy / f32(1.34), f32(roll))


def track_state(X, Y, width, height):
    """Centre, extent (fractions) and roll of image points, as the fit's summary computes them."""
    fx, fy = X / width, Y / height
    cx, cy = fx.mean(), fy.mean()
    ex = lambda a, b: (fx[a] + fx[b]) * width / 2
    ey = lambda a, b: (fy[a] + fy[b]) * height / 2
    roll = math.atan2(ey(36, 39) - ey(42, 45), ex(42, 45) - ex(36, 39))
    c, s, mx, my = math.cos(roll), math.sin(roll), cx * width, cy * height
    dx, dy = fx * width - mx, fy * height - my
    rx, ry = dx * c - dy * s + mx, dy * c + dx * s + my
    return cx, cy, (rx.max() - rx.min()) / width, (ry.max() - ry.min()) / height, roll


def track_box(state, width, height):
    cx, cy, ex, ey, roll = state
    w, h = width * ex, height * ey
    return (width * cx - w * 0.5, height * cy - h * 0.5, w, h, roll)


def shift_and_ratio(x, pw):
    """The next tracking call's shift and ratio from a fit's patch points."""
    centre = ((x[45] + x[42]) / 2 + (x[39] + x[36]) / 2) / 2
    return centre - pw / 2, centre / (pw / 2)
