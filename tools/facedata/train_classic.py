"""Trains the classic engine's face dictionary from the teacher's boxes: per pose class a soft
cascade of pixel-difference weak classifiers (two thresholds each, early rejection at check points),
boosted (gentle boost) over augmented face windows of that class's head poses and face-free
windows, with rounds of hard-negative mining by scanning the face-free images as the engine's
pyramid scanner does. Several classes share the first elements (taught all their faces) and go on
each in a child stage of its own; a turned class has its mirror beside it. Writes the dictionary
block and its provenance beside it.
  train_classic.py <cache> <labels> <dictionary out> [--poses NAME ...] [--shared-elements N]
      [--elements N] [--made-lenders N] [--head-poses <labels>.head_poses --most-roll D] [--seed S] [--threads N]"""
import argparse
import time

import numpy as np

import classic_dictionary
import classic_mining
import classic_poses
import classic_windows as cw
import face_sources
import train_detnet
from classic_cascade import BIN_WIDTH, QUANT, Cascade, capped_weights, check_points, stump


def grow(cascade, faces, background, images, rng, args, last, start):
    """Adds weak classifiers to `cascade` until it holds `last` or no background window of the
    training images passes. `faces` are the blocks that pass it so far, their scores and their
    classes (each check point keeps `args.keep` of every class); `background` the same for the
    background, mined again whenever fewer than half are left. Returns the faces and background
    that pass the grown cascade."""
    (x_pos, f_pos, groups), (x_neg, f_neg) = faces, background
    offsets = np.array([cw.block_index(*o) for o in cw.valid_offsets()], np.int32)
    points = check_points(last)
    for k in range(len(cascade.a), last):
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
        f_pos = f_pos + cascade.score(x_pos[:, a].astype(np.int16) - x_pos[:, b], k)
        f_neg = f_neg + cascade.score(x_neg[:, a].astype(np.int16) - x_neg[:, b], k)
        if k + 1 in points:
            level = min(int(np.floor(np.quantile(f_pos[groups == g], 1.0 - args.keep))) for g in np.unique(groups))
            cascade.reject[k] = level
            kept_pos, kept_neg = f_pos >= level, f_neg >= level
            x_pos, f_pos, groups = x_pos[kept_pos], f_pos[kept_pos], groups[kept_pos]
            x_neg, f_neg = x_neg[kept_neg], f_neg[kept_neg]
            line = f"element {k + 1}: level {level}, faces {len(x_pos)}, background {len(x_neg)}"
            if len(x_neg) < args.negatives // 2 and k + 1 < last:
                fresh, scanned, accepted = classic_mining.mine(cascade, images, rng, args.negatives - len(x_neg),
                                                               args.threads)
                x_neg = np.concatenate([x_neg, fresh])
                f_neg = np.concatenate([f_neg, cascade.run(fresh)[1]])
                line += f", mined {len(fresh)} ({accepted} of {scanned} windows pass)"
            print(line + f" {time.time() - start:.0f}s", flush=True)
            if len(x_neg) == 0:
                break  # no background window of the training images passes any more
    return (x_pos, f_pos, groups), (x_neg, f_neg)


class AnyOf:
    """The windows that any of the tree's paths from root to leaf accepts, as the miner asks."""

    def __init__(self, paths):
        self.paths = paths

    def scan(self, flat, bases, offsets):
        return np.unique(np.concatenate([p.scan(flat, bases, offsets)[0] for p in self.paths])), None


def tree(shared, paths, classes):
    """The dictionary's nodes: one class is its path's single node; several are children of the
    shared elements, each going on from their sum, a mirror class starting again with the
    mirrored path. Each leaf's score is shifted so that every path's last check point scores the
    same. Returns the nodes, their paths from the root, that score and the least typical one."""
    finals = [p.reject[-1] for p, _ in paths]
    if len(classes) == 1:
        cascade, typical = paths[0]
        return [classic_dictionary.Node(cascade, classes[0].class_id)], [cascade], finals[0], typical
    final = max(finals)
    leaves, leaf_paths, typicals = [], [], []
    for c, (path, typical), own in zip(classes, paths, finals):
        shift = final - own
        leaves.append(classic_dictionary.Node(path.part(shared), c.class_id, shift=shift))
        leaf_paths.append(path)
        if c.mirror_id:
            mirrored = path.mirrored()
            leaves.append(classic_dictionary.Node(mirrored, c.mirror_id, restart=True, shift=shift))
            leaf_paths.append(mirrored)
        typicals.append(typical + shift)
    root = classic_dictionary.Node(paths[0][0].part(0, shared), children=tuple(range(1, len(leaves) + 1)))
    return [root] + leaves, leaf_paths, final, min(typicals)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--poses", nargs="+", default=["frontal"], choices=list(classic_poses.POSE_CLASSES),
                    help="the pose classes (classic_poses.POSE_CLASSES)")
    ap.add_argument("--shared-elements", type=int, default=32,
                    help="weak classifiers that several classes share, taught all their faces")
    ap.add_argument("--elements", type=int, default=1024, help="most weak classifiers of a path from root to leaf")
    ap.add_argument("--positives", type=int, default=6000, help="face blocks per class")
    ap.add_argument("--negatives", type=int, default=8000)
    ap.add_argument("--pairs", type=int, default=500, help="candidate pixel pairs per element")
    ap.add_argument("--draw", type=int, default=2000, help="blocks of each kind drawn by weight per element")
    ap.add_argument("--keep", type=float, default=0.999, help="share of training faces each check point keeps")
    ap.add_argument("--report-margin", type=float, default=0.0,
                    help="boosted score above the leaves' last check point from which a face is reported: the engine "
                    "merges the windows about a candidate and keeps their best score, which for a face lies well above")
    ap.add_argument("--made-lenders", type=int, default=200,
                    help="most made camera frames whose background is mined beside the face-free images")
    ap.add_argument("--head-poses", help="the labels' head poses (make_detnet_data.py); faces outside every "
                    "class do not teach, their windows are still kept out of the background")
    ap.add_argument("--most-roll", type=float, default=180.0, help="degrees of roll of the faces that teach")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=2, help="processes that mine")
    args = ap.parse_args()
    rng = train_detnet.start_run(args)
    start = time.time()
    classes = [classic_poses.POSE_CLASSES[n] for n in args.poses]
    keys = face_sources.training_images(args.labels)
    faces, weights = train_detnet.load_faces(args.cache, args.labels, grey=True)
    poses = classic_poses.head_poses(args.head_poses) if args.head_poses else {}
    x_pos, taught_faces = [], []
    for c in classes:
        teaching, teaching_weights = classic_poses.taught(keys, faces, weights, poses, c, args.most_roll)
        x_pos.append(classic_poses.positives(rng, teaching, teaching_weights, args.positives))
        taught_faces.append(sum(len(boxes) for _, boxes in teaching))
        print(f"{c.name}: {taught_faces[-1]} faces teach", flush=True)
    lending = classic_mining.lenders(keys, args.made_lenders)
    lending = [face for key, face in zip(keys, faces) if key in lending]
    images = classic_mining.backgrounds(args.cache, face_sources.detector_negatives(args.cache), lending)
    print(f"{len(images)} background images, {len(lending)} of them with faces", flush=True)
    del faces, teaching  # the images that lend nothing
    root = Cascade()
    x_neg, scanned, _ = classic_mining.mine(root, images, rng, args.negatives, args.threads)
    print(f"{sum(map(len, x_pos))} faces, {len(x_neg)} of {scanned} background windows {time.time() - start:.0f}s",
          flush=True)
    background = (x_neg, np.zeros(len(x_neg)))
    shared = args.shared_elements if len(classes) > 1 else 0
    if shared:
        # The shared elements see every class, a mirrored class's faces half of them mirrored.
        flip = cw.mirror_index()
        blocks = [np.where((np.arange(len(x)) % 2 == 1)[:, None] & bool(c.mirror_id), x[:, flip], x)
                  for c, x in zip(classes, x_pos)]
        groups = np.repeat(np.arange(len(classes)), [len(x) for x in blocks])
        print("shared elements", flush=True)
        _, background = grow(root, (np.concatenate(blocks), np.zeros(len(groups)), groups), background, images, rng,
                             args, shared, start)
    paths = []
    for c, x in zip(classes, x_pos):
        print(c.name, flush=True)
        path = root.part(0)
        alive, f = path.run(x)
        (_, f_pos, _), _ = grow(path, (x[alive], f, np.zeros(alive.sum(), int)), background, images, rng, args,
                                args.elements, start)
        paths.append((path, float(np.median(f_pos))))
    nodes, leaf_paths, final, typical = tree(shared, paths, classes)
    classic_dictionary.write(args.out, nodes, QUANT, final, typical, int(round(args.report_margin * QUANT)))
    _, scanned, accepted = classic_mining.mine(AnyOf(leaf_paths), images, rng, 0, args.threads)
    print(f"false windows on the training images: {accepted} of {scanned}")
    classic_dictionary.write_provenance(args, classes, shared, [len(p.a) for p, _ in paths], accepted, scanned,
                                        taught_faces)


if __name__ == "__main__":
    main()
