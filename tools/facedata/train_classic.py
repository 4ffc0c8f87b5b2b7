"""Trains the classic engine's frontal face dictionary from the teacher's boxes: one soft-cascade
stage of pixel-difference weak classifiers (two thresholds each, early rejection at check points),
boosted (gentle boost) over augmented face windows and face-free windows, with rounds of
hard-negative mining by scanning the face-free images as the engine's pyramid scanner does.
Writes the dictionary block and its provenance beside it.
  train_classic.py <cache> <labels> <dictionary out> [--elements N] [--made-lenders N]
      [--head-poses <labels>.head_poses --most-yaw D --most-pitch D --most-roll D] [--seed S] [--threads N]"""
import argparse
import multiprocessing
import time

import cv2
import numpy as np

import classic_dictionary
import classic_windows as cw
import face_sources
import train_detnet


BIN_SHIFT = 4
BIN_WIDTH = 1 << BIN_SHIFT
BINS = 512 // BIN_WIDTH  # over the pixel differences -256 to 255
QUANT = 100  # stage sum units per unit of boosted score
WEIGHT_CAP = 20.0
MOST_BACKGROUND_SIDE = 1280


class Cascade:
    """Weak classifiers in order: block byte pair, two thresholds, two weights and the constant
    below both thresholds (in stage sum units), and the rejection level of the true score where
    one is checked."""

    def __init__(self):
        self.a, self.b, self.t1, self.t2, self.w1, self.w2, self.v0, self.reject = ([] for _ in range(8))

    def add(self, a, b, t1, t2, v):
        q = [int(round(x * QUANT)) for x in v]
        self.a.append(a), self.b.append(b), self.t1.append(t1), self.t2.append(t2)
        self.w1.append(q[1] - q[0]), self.w2.append(q[2] - q[1]), self.v0.append(q[0])
        self.reject.append(None)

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


def backgrounds(cache, names, faces):
    """The grey images whose windows are mined, with the face boxes in each (windows on faces are
    not mined): the face-free images and the face images that lend their background. Only the
    images are kept; their pyramid levels are made again in every scan (`levels`), since the
    channel maps of a few thousand images would not fit in memory."""
    free = []
    for n in names:
        grey = cv2.cvtColor(face_sources.read(cache, n), cv2.COLOR_BGR2GRAY)
        # A picture far larger than a camera frame (a 3700-pixel chessboard) would hold most of the
        # windows, nearly all of them flat: it is halved as the pyramid halves.
        while max(grey.shape) > MOST_BACKGROUND_SIDE:
            grey = cw.halve(grey)
        free.append((grey, []))
    return free + faces


def views(grey, boxes):
    """A background image as the mining sees it: a face-free one also mirrored, upside down and
    turned a quarter, for more background than the few images hold; a face image also mirrored."""
    if not boxes:
        return [(grey, []), (grey[:, ::-1], []), (grey[::-1, ::-1], []), (grey.T, [])]
    width = grey.shape[1]
    return [(grey, boxes), (grey[:, ::-1], [(width - x - w, y, w, h) for x, y, w, h in boxes])]


def levels(images):
    """Channel maps of every pyramid level of every view, one at a time, with the face boxes in
    level pixels."""
    for grey, boxes in images:
        for view, view_boxes in views(grey, boxes):
            for s, level in cw.pyramid(np.ascontiguousarray(view)):
                chan = cw.channels(level)
                yield chan.reshape(-1), chan.shape[1], [tuple(v * s for v in b) for b in view_boxes]


def off_faces(ys, xs, boxes):
    """Windows that overlap no labelled face by 0.3 of the smaller box, the engine's own overlap
    measure: a window on part of a face is suppressed by the face's own detection, so it is not
    taught as background."""
    keep = np.ones(len(ys), bool)
    for x, y, w, h in boxes:
        ix = np.clip(np.minimum(xs + cw.WINDOW, x + w) - np.maximum(xs, x), 0, None)
        iy = np.clip(np.minimum(ys + cw.WINDOW, y + h) - np.maximum(ys, y), 0, None)
        keep &= ix * iy / min(cw.WINDOW * cw.WINDOW, w * h) < 0.3
    return keep


def mine(cascade, images, rng, want, workers):
    """Blocks of face-free windows that the cascade accepts, at most `want` drawn evenly from a
    full scan, and the number of windows scanned and accepted. The images are split between
    `workers` processes, which read them from the forked parent."""
    global _MINED
    _MINED = images
    seeds = rng.integers(2 ** 63, size=workers)
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        parts = pool.starmap(_mine_share, [(cascade, k, workers, int(seeds[k]), want) for k in range(workers)])
    keys, blocks = np.concatenate([p[0] for p in parts]), np.concatenate([p[1] for p in parts])
    pick = np.argsort(keys)[:want]
    return blocks[pick], sum(p[2] for p in parts), sum(p[3] for p in parts)


_MINED = []


def _mine_share(cascade, share, shares, seed, want):
    """One process's share of `mine`: every accepted window gets a random key and the `want`
    smallest keys are kept, so that only the drawn blocks are ever held."""
    rng = np.random.default_rng(seed)
    keys, blocks = np.zeros(0), np.zeros((0, cw.WINDOW * cw.WINDOW * cw.CHANNELS), np.uint8)
    scanned = accepted = 0
    for flat, width, boxes in levels(_MINED[share::shares]):
        bases, ys, xs = cw.window_bases(flat.reshape(-1, width, cw.CHANNELS))
        bases = bases[off_faces(ys, xs, boxes)]
        scanned += len(bases)
        kept, _ = cascade.scan(flat, bases, cw.image_offsets(width))
        accepted += len(kept)
        if want == 0 or len(kept) == 0:
            continue
        level_keys = rng.random(len(kept))
        if len(kept) > want:
            pick = np.argpartition(level_keys, want)[:want]
            kept, level_keys = kept[pick], level_keys[pick]
        if len(keys) == want:
            below = level_keys < keys.max()
            kept, level_keys = kept[below], level_keys[below]
        keys = np.concatenate([keys, level_keys])
        blocks = np.concatenate([blocks, flat[kept[:, None] + cw.image_offsets(width)[None, :]]])
        if len(keys) > want:
            pick = np.argpartition(keys, want)[:want]
            keys, blocks = keys[pick], blocks[pick]
    return keys, blocks, scanned, accepted


def lenders(keys, made_lenders):
    """The face images that lend their background (their faces are not mined): the photographs,
    every tenth video frame and an even share of at most `made_lenders` made camera frames. A
    photograph with a face rendered at a new pose lends nothing: its background is its
    photograph's."""
    made = {k for k in keys if k[0].startswith(face_sources.SCENES_FOLDER)}
    frames = [k for k in keys if k in made and not k[0].startswith(face_sources.POSED_PHOTOGRAPHS)]
    chosen = set(frames[::max(1, -(-len(frames) // made_lenders))])
    return chosen | {(n, f) for n, f in keys if (n, f) not in made and (f < 0 or f % 30 == 0)}


def head_poses(path):
    """Yaw, pitch and roll of each labelled face (make_detnet_data.py's .head_poses lines), by its
    label line's image, frame and box."""
    poses = {}
    for line in open(path):
        name, frame, *numbers = line.split()
        poses[(name, int(frame), *(float(v) for v in numbers[:4]))] = tuple(float(v) for v in numbers[4:])
    return poses


def taught(keys, faces, weights, poses, most):
    """The faces that teach the one upright frontal class: those whose yaw, pitch and roll are
    within `most` (labels without a pose, the cascades' frontal video frames, all are), each
    image's boxes narrowed to them, and the images' weights with those holding none at 0."""
    out, kept = [], []
    for key, (image, boxes), weight in zip(keys, faces, weights):
        pose = lambda b: poses.get((*key, *b), (0.0, 0.0, 0.0))
        boxes = [b for b in boxes if all(abs(v) <= m for v, m in zip(pose(b), most))]
        out.append((image, boxes))
        kept.append(weight if boxes else 0.0)
    return out, np.array(kept) / sum(kept)


def positives(rng, faces, weights, count):
    blocks = []
    for _ in range(count):
        image, boxes = faces[rng.choice(len(faces), p=weights)]
        blocks.append(cw.face_window(rng, image, boxes[rng.integers(len(boxes))]))
    return np.stack(blocks)


def capped_weights(margins):
    w = np.exp((margins - margins.max()) / QUANT)
    w = np.minimum(w / w.sum(), WEIGHT_CAP / len(w))
    return w / w.sum()


def check_points(count):
    """Elements after which the running score is checked: densely first, where most windows end."""
    points = {2, 4, 8, 12, 16, 24, 32, 48, 64}
    return sorted(points | set(range(96, count + 1, 32)) | {count})


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--elements", type=int, default=1024, help="most weak classifiers")
    ap.add_argument("--positives", type=int, default=6000)
    ap.add_argument("--negatives", type=int, default=8000)
    ap.add_argument("--pairs", type=int, default=500, help="candidate pixel pairs per element")
    ap.add_argument("--draw", type=int, default=2000, help="blocks of each kind drawn by weight per element")
    ap.add_argument("--keep", type=float, default=0.999, help="share of training faces each check point keeps")
    ap.add_argument("--made-lenders", type=int, default=200,
                    help="most made camera frames whose background is mined beside the face-free images")
    ap.add_argument("--head-poses", help="the labels' head poses (make_detnet_data.py); faces beyond the "
                    "limits below do not teach, their windows are still kept out of the background")
    ap.add_argument("--most-yaw", type=float, default=180.0, help="degrees")
    ap.add_argument("--most-pitch", type=float, default=180.0, help="degrees")
    ap.add_argument("--most-roll", type=float, default=180.0, help="degrees")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=2, help="processes that mine")
    args = ap.parse_args()
    rng = train_detnet.start_run(args)
    start = time.time()
    keys = face_sources.training_images(args.labels)
    faces, weights = train_detnet.load_faces(args.cache, args.labels, grey=True)
    poses = head_poses(args.head_poses) if args.head_poses else {}
    teaching, teaching_weights = taught(keys, faces, weights, poses, (args.most_yaw, args.most_pitch, args.most_roll))
    x_pos = positives(rng, teaching, teaching_weights, args.positives)
    taught_faces = sum(len(boxes) for _, boxes in teaching)
    lending = lenders(keys, args.made_lenders)
    lending = [face for key, face in zip(keys, faces) if key in lending]
    images = backgrounds(args.cache, face_sources.detector_negatives(args.cache), lending)
    print(f"{len(images)} background images, {len(lending)} of them with faces", flush=True)
    del faces, teaching  # the images that lend nothing
    cascade = Cascade()
    x_neg, scanned, _ = mine(cascade, images, rng, args.negatives, args.threads)
    print(f"{len(x_pos)} faces, {len(x_neg)} of {scanned} background windows {time.time() - start:.0f}s", flush=True)
    offsets = np.array([cw.block_index(*o) for o in cw.valid_offsets()], np.int32)
    f_pos, f_neg = np.zeros(len(x_pos)), np.zeros(len(x_neg))
    points = check_points(args.elements)
    for k in range(args.elements):
        # Faces and background weigh the same in every element, however many of each remain; no
        # block weighs more than WEIGHT_CAP shares, so that a few outliers (a face the teacher
        # missed) cannot fill the drawn blocks.
        w_pos, w_neg = capped_weights(-f_pos), capped_weights(f_neg)
        pairs = offsets[rng.integers(len(offsets), size=(args.pairs, 2))]
        pairs = pairs[pairs[:, 0] != pairs[:, 1]]
        # The weak classifier is fitted on blocks drawn by weight: the same fit in expectation at a
        # fraction of the work.
        drawn_pos = x_pos[rng.choice(len(x_pos), args.draw, p=w_pos)]
        drawn_neg = x_neg[rng.choice(len(x_neg), args.draw, p=w_neg)]
        p, i, j, values = stump(drawn_pos, drawn_neg, pairs)
        a, b = int(pairs[p, 0]), int(pairs[p, 1])
        cascade.add(a, b, i * BIN_WIDTH - 257, j * BIN_WIDTH - 257, values)
        f_pos += cascade.score(x_pos[:, a].astype(np.int16) - x_pos[:, b], k)
        f_neg += cascade.score(x_neg[:, a].astype(np.int16) - x_neg[:, b], k)
        if k + 1 in points:
            level = int(np.floor(np.quantile(f_pos, 1.0 - args.keep)))
            cascade.reject[k] = level
            kept_pos, kept_neg = f_pos >= level, f_neg >= level
            x_pos, f_pos, x_neg, f_neg = x_pos[kept_pos], f_pos[kept_pos], x_neg[kept_neg], f_neg[kept_neg]
            line = f"element {k + 1}: level {level}, faces {len(x_pos)}, background {len(x_neg)}"
            if len(x_neg) < args.negatives // 2 and k + 1 < args.elements:
                fresh, scanned, accepted = mine(cascade, images, rng, args.negatives - len(x_neg), args.threads)
                x_neg = np.concatenate([x_neg, fresh])
                f_neg = np.concatenate([f_neg, score_all(cascade, fresh)])
                line += f", mined {len(fresh)} ({accepted} of {scanned} windows pass)"
            print(line + f" {time.time() - start:.0f}s", flush=True)
            if len(x_neg) == 0:
                break  # no background window of the training images passes any more
    final = cascade.reject[-1]
    typical = float(np.median(f_pos))
    classic_dictionary.write(args.out, cascade, QUANT, final, typical)
    _, scanned, accepted = mine(cascade, images, rng, 0, args.threads)
    print(f"false windows on the training images: {accepted} of {scanned}")
    classic_dictionary.write_provenance(args, len(cascade.a), accepted, scanned, taught_faces)


def score_all(cascade, blocks):
    """True scores of blocks under the whole cascade so far (no rejection applied)."""
    s = np.zeros(len(blocks))
    for k in range(len(cascade.a)):
        s += cascade.score(blocks[:, cascade.a[k]].astype(np.int16) - blocks[:, cascade.b[k]], k)
    return s


if __name__ == "__main__":
    main()
