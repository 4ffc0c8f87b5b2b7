"""A soft cascade of the classic engine's double-threshold pixel-difference weak classifiers, as
the trainer grows it: the elements, their scores over window blocks, the fit of one element and
the mirror of a whole cascade."""
import numpy as np

import classic_windows as cw

BIN_SHIFT = 4
BIN_WIDTH = 1 << BIN_SHIFT
BINS = 512 // BIN_WIDTH  # over the pixel differences -256 to 255
QUANT = 100  # stage sum units per unit of boosted score
WEIGHT_CAP = 20.0


class Cascade:
    """Weak classifiers in order: block byte pair, two thresholds, two weights and the constant
    below both thresholds (in stage sum units), and the rejection level of the true score where
    one is checked."""

    FIELDS = ("a", "b", "t1", "t2", "w1", "w2", "v0", "reject")

    def __init__(self):
        for f in self.FIELDS:
            setattr(self, f, [])

    def add(self, a, b, t1, t2, v):
        q = [int(round(x * QUANT)) for x in v]
        self.a.append(a), self.b.append(b), self.t1.append(t1), self.t2.append(t2)
        self.w1.append(q[1] - q[0]), self.w2.append(q[2] - q[1]), self.v0.append(q[0])
        self.reject.append(None)

    def part(self, first, last=None):
        """The elements from `first` to `last` as a cascade of their own."""
        out = Cascade()
        for f in self.FIELDS:
            setattr(out, f, list(getattr(self, f)[first:last]))
        return out

    def mirrored(self):
        """The cascade that scores a window as this one scores the window mirrored left to right."""
        out = self.part(0)
        flip = cw.mirror_index()
        out.a, out.b = [int(flip[v]) for v in self.a], [int(flip[v]) for v in self.b]
        return out

    def score(self, d, k):
        """Integer contribution of element k for the pixel differences d."""
        return self.v0[k] + self.w1[k] * (d > self.t1[k]) + self.w2[k] * (d > self.t2[k])

    def scan(self, flat, bases, offsets):
        """The windows at `bases` of one level (flat channel bytes) that pass every check point,
        and their scores."""
        s = np.zeros(len(bases), np.int32)
        for k in range(len(self.a)):
            if len(bases) == 0:
                break
            d = flat[bases + offsets[self.a[k]]].astype(np.int16) - flat[bases + offsets[self.b[k]]]
            s += self.score(d, k)
            if self.reject[k] is not None:
                keep = s >= self.reject[k]
                bases, s = bases[keep], s[keep]
        return bases, s

    def run(self, blocks):
        """Which window blocks pass every check point, and the true scores of those that do."""
        s = np.zeros(len(blocks), np.int64)
        alive = np.ones(len(blocks), bool)
        for k in range(len(self.a)):
            s += self.score(blocks[:, self.a[k]].astype(np.int16) - blocks[:, self.b[k]], k)
            if self.reject[k] is not None:
                alive &= s >= self.reject[k]
        return alive, s[alive]


def stump(x_pos, x_neg, pairs):
    """The best two-threshold regression stump over the candidate pairs for face and background
    blocks drawn by their boosting weights: (pair index, bin thresholds i <= j, the three region
    values)."""
    n = len(pairs)
    hist = []
    for x in (x_pos, x_neg):
        d = x[:, pairs[:, 0]].astype(np.int16) - x[:, pairs[:, 1]]
        flat = ((d + 256) >> BIN_SHIFT).astype(np.int32) + (np.arange(n, dtype=np.int32) * BINS)[None, :]
        hist.append(np.bincount(flat.ravel(), minlength=n * BINS).reshape(n, BINS) / len(x))
    hist_y, hist_w = hist[0] - hist[1], hist[0] + hist[1]
    cy = np.concatenate([np.zeros((n, 1)), np.cumsum(hist_y, 1)], 1)
    cw_ = np.concatenate([np.zeros((n, 1)), np.cumsum(hist_w, 1)], 1)
    gain = lambda a, b: np.where(b > 1e-12, a * a / np.maximum(b, 1e-12), 0.0)
    ys, ws = cy[:, :, None], cw_[:, :, None]
    ye, we = cy[:, None, :], cw_[:, None, :]
    total = gain(ys, ws) + gain(ye - ys, we - ws) + gain(cy[:, -1:, None] - ye, cw_[:, -1:, None] - we)
    total = np.where(np.triu(np.ones((BINS + 1, BINS + 1), bool))[None], total, -1.0)
    p, i, j = np.unravel_index(np.argmax(total), total.shape)
    regions = ((cy[p, i], cw_[p, i]), (cy[p, j] - cy[p, i], cw_[p, j] - cw_[p, i]),
               (cy[p, -1] - cy[p, j], cw_[p, -1] - cw_[p, j]))
    values = [float(np.clip(a / b, -1, 1)) if b > 1e-12 else 0.0 for a, b in regions]
    return p, i, j, values


def capped_weights(margins):
    w = np.exp((margins - margins.max()) / QUANT)
    w = np.minimum(w / w.sum(), WEIGHT_CAP / len(w))
    return w / w.sum()


def check_points(count):
    """Elements after which the running score is checked: densely first, where most windows end."""
    points = {2, 4, 8, 12, 16, 24, 32, 48, 64}
    return sorted(points | set(range(96, count + 1, 32)) | {count})
