"""The face detector network in PyTorch, layer for layer as the kernel library runs it, its prior
boxes, and the writer of the quantised weight file that the model generator turns into the
shipped container."""
import math
import struct

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

from whole_file import write_whole

BN_EPSILON = 0.001
VARIANCES = (0.1, 0.1, 0.2, 0.2)
# Feature-map layers: minimum and maximum prior size in input pixels, aspect ratios, flip.
PRIOR_LAYERS = ((20.0, 40.0, (0.5,), False), (40.0, 80.0, (2.0, 3.0), True),
                (80.0, 160.0, (2.0, 3.0), True), (160.0, 320.0, (2.0,), True))
NUM_CLASSES = 5
WEIGHT_MAGIC = b"DNW1"


class Block(nn.Module):
    """Convolution without bias, batch normalisation, optional ReLU: one block of the graph."""

    def __init__(self, c, o, k, s, p, relu=True):
        super().__init__()
        self.conv = nn.Conv2d(c, o, k, s, p, bias=False)
        self.bn = nn.BatchNorm2d(o, eps=BN_EPSILON)
        self.relu = relu

    def forward(self, x):
        x = self.bn(self.conv(x))
        return F.relu(x) if self.relu else x


def pool(x, pad):
    # The graph pads one row and column at the bottom right with -inf before odd-sized pools.
    if pad:
        x = F.pad(x, (0, 1, 0, 1), value=float("-inf"))
    return F.max_pool2d(x, 2)


def priors_per_cell(layer):
    _, _, ratios, flip = layer
    return 2 + len(ratios) * (2 if flip else 1)


class Detnet(nn.Module):
    def __init__(self):
        super().__init__()
        self.stem = Block(3, 32, 7, 2, 0)
        self.s71 = nn.ModuleList([Block(32, 32, 1, 1, 0), Block(32, 64, 3, 1, 1), Block(64, 32, 1, 1, 0),
                                  Block(32, 64, 3, 1, 1)])
        self.s36 = nn.ModuleList([Block(64, 64, 1, 1, 0), Block(64, 128, 3, 1, 1), Block(128, 64, 1, 1, 0),
                                  Block(64, 128, 3, 1, 1)])
        self.s18 = nn.ModuleList([Block(128, 128, 1, 1, 0), Block(128, 256, 3, 1, 1), Block(256, 128, 1, 1, 0),
                                  Block(128, 256, 3, 1, 1)])
        self.s9 = nn.ModuleList([Block(256, 128, 1, 1, 0), Block(128, 256, 3, 1, 1), Block(256, 128, 1, 1, 0),
                                 Block(128, 256, 3, 1, 1)])
        self.s5 = nn.ModuleList([Block(256, 128, 1, 1, 0), Block(128, 256, 3, 1, 1), Block(256, 128, 1, 1, 0),
                                 Block(128, 256, 3, 1, 1)])
        channels = (128, 256, 256, 256)
        anchors = [priors_per_cell(l) for l in PRIOR_LAYERS]
        self.box_heads = nn.ModuleList([Block(c, a * 4, 3, 1, 1, False) for c, a in zip(channels, anchors)])
        self.class_heads = nn.ModuleList([Block(c, a * NUM_CLASSES, 3, 1, 1, False) for c, a in zip(channels, anchors)])

    @staticmethod
    def run(blocks, x):
        for b in blocks:
            x = b(x)
        return x

    def front(self, x):
        """The first feature map, which every later stage and the first heads read."""
        x = pool(self.stem(x), True)
        x = pool(self.run(self.s71, x), True)
        return self.run(self.s36, x)

    def back(self, f36):
        """Box encodings [N, priors, 4] and class logits [N, priors, 5] from the first feature map."""
        f18 = self.run(self.s18, pool(f36, False))
        f9 = self.run(self.s9, pool(f18, False))
        f5 = self.run(self.s5, pool(f9, True))
        maps = f36, f18, f9, f5
        flat = lambda y, n: y.permute(0, 2, 3, 1).reshape(y.shape[0], -1, n)
        boxes = torch.cat([flat(h(m), 4) for h, m in zip(self.box_heads, maps)], 1)
        logits = torch.cat([flat(h(m), NUM_CLASSES) for h, m in zip(self.class_heads, maps)], 1)
        return boxes, logits

    def forward(self, x):
        return self.back(self.front(x))

    def later_blocks(self):
        """The blocks after the first feature map: what whole-frame refinement trains."""
        return [*self.s18, *self.s9, *self.s5, *self.box_heads, *self.class_heads]

    def graph_order(self):
        """The blocks in the order the graph holds their parameters."""
        order = [self.stem, *self.s71, *self.s36, self.box_heads[0], *self.s18, self.box_heads[1],
                 *self.s9, self.box_heads[2], *self.s5, self.box_heads[3], *self.class_heads]
        return order


def feature_sizes(size):
    """Feature-map sizes for a square input, as the graph's convolutions and pools give them."""
    s = (size - 7) // 2 + 1
    s = (s + 1) // 2
    s36 = (s + 1) // 2
    s18 = s36 // 2
    s9 = s18 // 2
    return s36, s18, s9, (s9 + 1) // 2


def make_priors(size):
    """Prior boxes as centre x, centre y, width, height in input pixels, in network output order."""
    out = []
    # Cell steps are those of the shipped 288-pixel input, so that smaller training crops see the
    # same prior grid.
    steps = [288.0 / cells for cells in feature_sizes(288)]
    for (lo, hi, ratios, flip), cells, step in zip(PRIOR_LAYERS, feature_sizes(size), steps):
        sizes = [(lo, lo), (math.sqrt(lo * hi),) * 2]
        for a in ratios:
            sizes.append((lo * math.sqrt(a), lo / math.sqrt(a)))
            if flip:
                sizes.append((lo / math.sqrt(a), lo * math.sqrt(a)))
        for r in range(cells):
            for c in range(cells):
                cx, cy = step * (c + 0.5), step * (r + 0.5)
                for w, h in sizes:
                    # Priors are clipped to the input, as the decoder's are.
                    x0, y0 = max(cx - w / 2, 0.0), max(cy - h / 2, 0.0)
                    x1, y1 = min(cx + w / 2, float(size)), min(cy + h / 2, float(size))
                    out.append(((x0 + x1) / 2, (y0 + y1) / 2, x1 - x0, y1 - y0))
    return torch.tensor(out, dtype=torch.float32)


def decode(boxes, logits, priors, width, height, size):
    """Face-class scores and corner boxes (x0, y0, x1, y1) in pixels of a width x height image
    squeezed into the size x size input, as the shipped decoder computes them."""
    scores = torch.softmax(logits, 1)[:, 1].numpy()
    e, p, v = boxes.numpy(), priors.numpy(), VARIANCES
    cx, cy = p[:, 0] + e[:, 0] * v[0] * p[:, 2], p[:, 1] + e[:, 1] * v[1] * p[:, 3]
    bw, bh = p[:, 2] * np.exp(e[:, 2] * v[2]), p[:, 3] * np.exp(e[:, 3] * v[3])
    corners = np.stack([(cx - bw / 2) * width / size, (cy - bh / 2) * height / size,
                        (cx + bw / 2) * width / size, (cy + bh / 2) * height / size], 1)
    return scores, corners


def iou(a, b):
    x0, y0, x1, y1 = max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3])
    inter = max(0.0, x1 - x0) * max(0.0, y1 - y0)
    area = lambda r: (r[2] - r[0]) * (r[3] - r[1])
    return inter / (area(a) + area(b) - inter)


def suppress(scores, corners, threshold, overlap):
    """Greedy suppression of boxes above the class threshold, highest score first."""
    found = []
    for i in np.argsort(-scores):
        if scores[i] <= threshold:
            break
        box = tuple(float(c) for c in corners[i])
        if all(iou(box, f) < overlap for f, _ in found):
            found.append((box, float(scores[i])))
    return found


def write_weights(model, path):
    """Folds each block's batch normalisation into its convolution and writes per-output-channel
    int8 weights with their scale and the bias, block by block in graph order."""
    blob = bytearray(WEIGHT_MAGIC)
    blocks = model.graph_order()
    blob += struct.pack("<I", len(blocks))
    for b in blocks:
        w = b.conv.weight.detach().double()
        bn = b.bn
        scale = bn.weight.detach().double() / torch.sqrt(bn.running_var.double() + BN_EPSILON)
        bias = bn.bias.detach().double() - bn.running_mean.double() * scale
        folded = (w * scale[:, None, None, None]).reshape(w.shape[0], -1).numpy()
        step = np.maximum(np.abs(folded).max(axis=1), 1e-12) / 127.0
        q = np.clip(np.rint(folded / step[:, None]), -127, 127).astype(np.int8)
        blob += struct.pack("<II", folded.shape[0], folded.shape[1])
        blob += step.astype("<f4").tobytes() + bias.numpy().astype("<f4").tobytes() + q.tobytes()
    write_whole(path, blob)


def load_quantised(model, path):
    """Reads a weight file back into the model as folded blocks (unit batch normalisation), so
    that evaluation sees exactly what the container carries."""
    data = open(path, "rb").read()
    assert data[:4] == WEIGHT_MAGIC
    (count,), at = struct.unpack_from("<I", data, 4), 8
    blocks = model.graph_order()
    assert count == len(blocks)
    for b in blocks:
        o, n = struct.unpack_from("<II", data, at)
        at += 8
        step = np.frombuffer(data, "<f4", o, at); at += 4 * o
        bias = np.frombuffer(data, "<f4", o, at); at += 4 * o
        q = np.frombuffer(data, np.int8, o * n, at).reshape(o, n); at += o * n
        with torch.no_grad():
            b.conv.weight.copy_(torch.from_numpy(q.astype(np.float32) * step[:, None]).reshape(b.conv.weight.shape))
            b.bn.weight.fill_(1.0)
            b.bn.running_var.fill_(1.0 - BN_EPSILON)
            b.bn.running_mean.zero_()
            b.bn.bias.copy_(torch.from_numpy(bias.copy()))
    return model
