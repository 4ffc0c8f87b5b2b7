"""The landmark path of the landmark networks in PyTorch (lmknet-a's trunk and landmark head, which
b, d, e and f share, and lmknet-c's narrower one), layer for layer as the kernel libraries run it,
and the weight file that the model generator turns into the shipped containers' landmark
parameters.

Training keeps a batch normalisation after every convolution; the weight file holds each
convolution with it folded in, as float32 arrays in the graph's parameter order and layouts:
stem [3, 3, 1, C], 1 x 1 [1, 1, Cin, Cout], depthwise [3, 3, C, 1], biases [1, 1, 1, C], and the
head's point offsets [70, 2]. `forward_arrays` runs those arrays the way the kernels do."""
import struct
from typing import NamedTuple

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

from whole_file import write_whole

WEIGHT_MAGIC = b"LNW1"
POINTS = 70
HEAD_WIDTH = 320
SCORE_ARRAYS = 10  # the score head's block, widening and dense layer
BN_EPSILON = 1e-3


class LandmarkPath(NamedTuple):
    """Stem channels, the trunk's inverted-residual blocks (input, expanded, output, stride,
    residual), then the landmark head's block."""
    stem: int
    trunk: tuple
    head_block: tuple

    def blocks(self):
        return self.trunk + (self.head_block,)

    def landmark_arrays(self):
        """The weight file's arrays of the landmark path: a weight and a bias per convolution (the
        stem, three per block, the widening and the dense layer), then the point offsets."""
        return 2 * (1 + 3 * len(self.blocks()) + 2) + 1


# As models/tools/src/lmknet_plan.cpp builds them, by the variant whose weight file serves them.
PATHS = {
    "a": LandmarkPath(32, ((32, 32, 9, 1, False), (9, 54, 14, 2, False), (14, 84, 14, 1, True), (14, 84, 19, 2, False),
                           (19, 114, 19, 1, True), (19, 114, 19, 1, True), (19, 114, 38, 1, False),
                           (38, 228, 38, 1, True), (38, 228, 38, 1, True), (38, 228, 38, 1, True),
                           (38, 228, 57, 2, False), (57, 342, 57, 1, True), (57, 342, 57, 1, True)),
                      (57, 342, 96, 1, False)),
    "c": LandmarkPath(16, ((16, 16, 12, 1, False), (12, 36, 20, 2, False), (20, 56, 20, 1, True), (20, 68, 24, 2, False),
                           (24, 64, 24, 1, True), (24, 64, 24, 1, True), (24, 84, 52, 1, False), (52, 100, 52, 1, True),
                           (52, 100, 52, 1, True), (52, 100, 52, 1, True), (52, 128, 76, 2, False),
                           (76, 128, 76, 1, True), (76, 128, 76, 1, True)),
                      (76, 220, 128, 1, False)),
}


def relu6(x):
    return torch.clamp(x, 0.0, 6.0)


def pad_for(kernel, stride):
    """The kernels' padding: 3 x 3 at stride 1 pads every side by one; at stride 2 only one row at
    the bottom and one column at the right; 1 x 1 pads nothing."""
    if kernel == 1:
        return (0, 0, 0, 0)
    return (1, 1, 1, 1) if stride == 1 else (0, 1, 0, 1)


class Conv(nn.Module):
    """Convolution and batch normalisation: one convolution node of the graph once folded."""

    def __init__(self, cin, cout, kernel=1, stride=1, groups=1):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, kernel, stride, 0, groups=groups, bias=False)
        self.bn = nn.BatchNorm2d(cout, eps=BN_EPSILON)
        self.pad = pad_for(kernel, stride)

    def forward(self, x):
        return self.bn(self.conv(F.pad(x, self.pad)))

    def folded(self):
        """Weight and bias with the normalisation folded in (torch layout, float64)."""
        bn = self.bn
        scale = bn.weight.detach().double() / torch.sqrt(bn.running_var.double() + BN_EPSILON)
        bias = bn.bias.detach().double() - bn.running_mean.double() * scale
        return self.conv.weight.detach().double() * scale[:, None, None, None], bias


def _graph_conv(w, b, depthwise=False):
    """A convolution's weight and bias in the graph's layouts: torch [O, I, kh, kw] to [kh, kw, I, O],
    depthwise [C, 1, 3, 3] to [3, 3, C, 1], the bias to [1, 1, 1, C]."""
    w = w.permute(2, 3, 0, 1) if depthwise else w.permute(2, 3, 1, 0)
    return [w.float().numpy(), b.float().numpy().reshape(1, 1, 1, -1)]


class Block(nn.Module):
    def __init__(self, cin, expanded, cout, stride, residual):
        super().__init__()
        self.expand = Conv(cin, expanded)
        self.depthwise = Conv(expanded, expanded, 3, stride, groups=expanded)
        self.project = Conv(expanded, cout)
        self.residual = residual

    def forward(self, x):
        y = self.project(relu6(self.depthwise(relu6(self.expand(x)))))
        return x + y if self.residual else y

    def convs(self):
        return [self.expand, self.depthwise, self.project]


class LandmarkNet(nn.Module):
    """Grey crop [N, 1, 112, 112] in -1 .. 1 to 70 points [N, 70, 2] in crop pixels."""

    def __init__(self, mean_points, path):
        super().__init__()
        self.stem = Conv(1, path.stem, 3, 2)
        self.blocks = nn.ModuleList([Block(*b) for b in path.blocks()])
        self.widen = Conv(path.head_block[2], HEAD_WIDTH)
        self.dense = nn.Conv2d(HEAD_WIDTH, 2 * POINTS, 1)
        nn.init.zeros_(self.dense.weight)
        nn.init.zeros_(self.dense.bias)
        self.offsets = nn.Parameter(torch.as_tensor(mean_points, dtype=torch.float32).reshape(POINTS, 2).clone())

    def forward(self, x):
        return self.head(self.trunk(x))

    def trunk(self, x):
        """The stem and the thirteen trunk blocks: what the score head reads."""
        x = relu6(self.stem(x))
        for b in self.blocks[:-1]:
            x = b(x)
        return x

    def head(self, trunk):
        """The landmark head on the trunk's output: its block, widening layer, pool, dense layer and offsets."""
        x = relu6(self.widen(self.blocks[-1](trunk))).mean(dim=(2, 3), keepdim=True)
        return self.dense(x).reshape(-1, POINTS, 2) + self.offsets

    def convs(self):
        return [self.stem] + [c for blk in self.blocks for c in blk.convs()] + [self.widen]

    def start_from(self, arrays, inputs):
        """Starts from a weight file's landmark path (see `start_from`)."""
        self.offsets.data.copy_(torch.from_numpy(start_from(self, self.convs(), self.dense, arrays, inputs)))

    def arrays(self):
        """The landmark path's parameters in graph order and layout, float32."""
        out = _graph_conv(*self.stem.folded())
        for blk in self.blocks:
            for c in blk.convs():
                out += _graph_conv(*c.folded(), depthwise=c is blk.depthwise)
        out += _graph_conv(*self.widen.folded())
        out += _graph_conv(self.dense.weight.detach().double(), self.dense.bias.detach().double())
        out.append(self.offsets.detach().float().numpy())
        return [np.ascontiguousarray(a, dtype=np.float32) for a in out]


def start_from(module, convs, dense, arrays, inputs):
    """Starts a module from a weight file's arrays of its convolutions and dense layer: each
    convolution takes its folded weight, and its normalisation the statistics of its output on
    `inputs` (a batch) with the scale and shift that give the file's function back, in training as
    in evaluation. Returns the array after the dense layer's, if any."""
    it = iter(torch.from_numpy(a.astype(np.float32)) for a in arrays)
    biases = []
    for c in convs:
        w, b = next(it), next(it)
        c.conv.weight.data.copy_(w.permute(2, 3, 0, 1) if c.conv.groups > 1 else w.permute(3, 2, 0, 1))
        biases.append(b.reshape(-1))
        c.bn.reset_running_stats()
        c.bn.weight.data.fill_(1.0)
        c.bn.bias.data.copy_(biases[-1])
        c.bn.running_var.fill_(1.0 - BN_EPSILON)
    w, b = next(it), next(it)
    dense.weight.data.copy_(w.permute(3, 2, 0, 1))
    dense.bias.data.copy_(b.reshape(-1))
    stats = []
    hooks = [c.conv.register_forward_hook(lambda _, __, y: stats.append((y.mean((0, 2, 3)), y.var((0, 2, 3)))))
             for c in convs]
    module.eval()
    with torch.no_grad():
        module(inputs)
    for h in hooks:
        h.remove()
    for c, b, (mean, var) in zip(convs, biases, stats):
        c.bn.running_mean.copy_(mean)
        c.bn.running_var.copy_(var)
        c.bn.weight.data.copy_(torch.sqrt(var + BN_EPSILON))
        c.bn.bias.data.copy_(mean + b)
    rest = next(it, None)
    return None if rest is None else rest.numpy()


def _head_arrays(blocks, widen, dense):
    """A head's parameters in graph order and layout, float32: its blocks, widening and dense layer."""
    out = []
    for blk in blocks:
        for c in blk.convs():
            out += _graph_conv(*c.folded(), depthwise=c is blk.depthwise)
    out += _graph_conv(*widen.folded())
    out += _graph_conv(dense.weight.detach().double(), dense.bias.detach().double())
    return [np.ascontiguousarray(a, dtype=np.float32) for a in out]


class ScoreHead(nn.Module):
    """The score head on the trunk's output: its own block, widening layer, pool and dense layer to
    one logit per point (the network applies the logistic function)."""

    def __init__(self, path):
        super().__init__()
        self.block = Block(*path.head_block)
        self.widen = Conv(path.head_block[2], HEAD_WIDTH)
        self.dense = nn.Conv2d(HEAD_WIDTH, POINTS, 1)

    def forward(self, trunk):
        x = relu6(self.widen(self.block(trunk))).mean(dim=(2, 3), keepdim=True)
        return self.dense(x).reshape(-1, POINTS)

    def start_from(self, arrays, trunk):
        """Starts from a weight file's score head (see `start_from`); trunk: a batch of trunk outputs."""
        start_from(self, self.block.convs() + [self.widen], self.dense, arrays, trunk)

    def arrays(self):
        """The score head's parameters in graph order and layout, float32."""
        return _head_arrays([self.block], self.widen, self.dense)


class JointNet(nn.Module):
    """The landmark path and the score head trained together on one trunk: (landmark crops, score
    crops) to the first's points and the second's score logits. Both go through the trunk in one
    pass, so that its normalisation is trained and measured on both kinds of crop."""

    def __init__(self, landmark, score):
        super().__init__()
        self.landmark = landmark
        self.score = score

    def forward(self, crops):
        landmark_crops, score_crops = crops
        trunk = self.landmark.trunk(torch.cat([landmark_crops, score_crops]))
        return self.landmark.head(trunk[:len(landmark_crops)]), self.score(trunk[len(landmark_crops):])

    def score_logits(self, x):
        """The score head's logits of network inputs alone."""
        return self.score(self.landmark.trunk(x))


class MaskBranch(NamedTuple):
    """A multitask network's mask head: the trunk block whose output it reads (its count of trunk
    blocks before it), its own blocks and the width of its widening layer."""
    tap: int
    blocks: tuple
    width: int


# As lmknet_plan.cpp builds them on lmknet-a's trunk; a weight file of that trunk holds lmknet-a's
# mask head and then lmknet-b's after the score head.
MASK_BRANCHES = {
    "a": MaskBranch(10, ((38, 228, 38, 2, False), (38, 228, 38, 1, True), (38, 228, 57, 1, False)), 320),
    "b": MaskBranch(13, ((57, 342, 72, 1, False),), 240),
}
MASK_CLASSES = 2  # no mask, mask


class MaskHead(nn.Module):
    """A mask head on its trunk block's output: its blocks, widening layer, pool and dense layer to
    the two class logits (the network applies the softmax; the trackers read the mask class)."""

    def __init__(self, branch):
        super().__init__()
        self.tap = branch.tap
        self.blocks = nn.ModuleList([Block(*b) for b in branch.blocks])
        self.widen = Conv(branch.blocks[-1][2], branch.width)
        self.dense = nn.Conv2d(branch.width, MASK_CLASSES, 1)

    def forward(self, features):
        x = features
        for b in self.blocks:
            x = b(x)
        return self.dense(relu6(self.widen(x)).mean(dim=(2, 3), keepdim=True)).reshape(-1, MASK_CLASSES)

    def arrays(self):
        return _head_arrays(self.blocks, self.widen, self.dense)


def measure_batch_statistics(net, inputs):
    """The batch normalisations' statistics measured again over fresh inputs (an iterable of
    batches), for the folding; leaves the network in evaluation mode."""
    for m in net.modules():
        if isinstance(m, nn.BatchNorm2d):
            m.reset_running_stats()
            m.momentum = None
    net.train()
    with torch.no_grad():
        for x in inputs:
            net(x)
    net.eval()


def path_of(arrays):
    """The landmark path of a weight file's arrays, known by the stem's width (no two paths share it)."""
    stem = arrays[0].shape[-1]
    for path in PATHS.values():
        if path.stem == stem:
            return path
    raise ValueError(f"no landmark path with a stem of {stem} channels")


def _run_arrays(arrays, x, trunk_only=False):
    """The kernels' computation from a weight file's arrays: each trunk block's output, the points,
    the scores and the mask heads' class probabilities by network (None, or empty, when the file
    holds no score head or mask heads, or for the trunk only)."""
    path = path_of(arrays)
    it = iter(torch.from_numpy(a) for a in arrays)

    def conv(x, kernel, stride, depthwise=False):
        w, b = next(it), next(it)
        w = w.permute(2, 3, 0, 1) if depthwise else w.permute(3, 2, 0, 1)
        groups = x.shape[1] if depthwise else 1
        return F.conv2d(F.pad(x, pad_for(kernel, stride)), w, b.reshape(-1), stride, groups=groups)

    def block(x, stride, residual):
        y = conv(relu6(conv(relu6(conv(x, 1, 1)), 3, stride, depthwise=True)), 1, 1)
        return x + y if residual else y

    def head(x, blocks=((0, 0, 0, 1, False),)):
        """A head's blocks, widening layer, pool and dense layer on a trunk block's output."""
        for _, _, _, stride, residual in blocks:
            x = block(x, stride, residual)
        x = relu6(conv(x, 1, 1))
        return conv(x.sum(dim=(2, 3), keepdim=True) * np.float32(0.020408163), 1, 1)

    with torch.no_grad():
        x = relu6(conv(x, 3, 2))
        taps = []
        for _, _, _, stride, residual in path.trunk:
            x = block(x, stride, residual)
            taps.append(x)
        if trunk_only:
            return taps, None, None, {}
        points = head(x).reshape(-1, POINTS, 2) + next(it)
        scores = torch.sigmoid(head(x).reshape(-1, POINTS)) if len(arrays) > path.landmark_arrays() else None
        masks = {}
        if scores is not None and len(arrays) > path.landmark_arrays() + SCORE_ARRAYS:
            for name, branch in MASK_BRANCHES.items():
                logits = head(taps[branch.tap - 1], branch.blocks).reshape(-1, MASK_CLASSES)
                masks[name] = torch.softmax(logits, dim=1)
        return taps, points, scores, masks


def forward_arrays(arrays, x):
    """The points the kernels compute from the weight file's arrays: x [N, 1, 112, 112] float32."""
    return _run_arrays(arrays, x)[1]


def forward_points_and_scores(arrays, x):
    """The points and the per-point scores the kernels compute from a weight file that holds the
    score head."""
    _, points, scores, _ = _run_arrays(arrays, x)
    if scores is None:
        raise ValueError("the weight file holds no score head")
    return points, scores


def mask_probabilities(arrays, x):
    """The mask class's probability that each multitask network's mask head gives (by network: a,
    b), from a weight file that holds them."""
    masks = _run_arrays(arrays, x)[3]
    if not masks:
        raise ValueError("the weight file holds no mask heads")
    return {name: p[:, 1] for name, p in masks.items()}


def trunk_features(arrays, x):
    """The trunk's output for network inputs x: what the score head is trained on."""
    return _run_arrays(arrays, x, trunk_only=True)[0][-1]


def trunk_taps(arrays, x):
    """Every trunk block's output for network inputs x (the mask heads read two of them)."""
    return _run_arrays(arrays, x, trunk_only=True)[0]


def encode_weights(arrays):
    """LNW1, the array count, then per array its rank, dimensions and float32 values."""
    blob = bytearray(WEIGHT_MAGIC) + struct.pack("<I", len(arrays))
    for a in arrays:
        blob += struct.pack(f"<I{a.ndim}I", a.ndim, *a.shape) + a.astype("<f4").tobytes()
    return bytes(blob)


def write_weights(arrays, path):
    write_whole(path, encode_weights(arrays))


def decode_weights(data):
    if data[:4] != WEIGHT_MAGIC:
        raise ValueError("not a landmark weight file")
    (count,), at = struct.unpack_from("<I", data, 4), 8
    arrays = []
    for _ in range(count):
        (rank,) = struct.unpack_from("<I", data, at)
        shape = struct.unpack_from(f"<{rank}I", data, at + 4)
        at += 4 + 4 * rank
        n = int(np.prod(shape))
        arrays.append(np.frombuffer(data, "<f4", n, at).reshape(shape).copy())
        at += 4 * n
    if at != len(data):
        raise ValueError("bytes after the last array")
    return arrays
