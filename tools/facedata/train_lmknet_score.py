"""Trains the score head of a landmark network on a trained landmark path: one score per point,
high while the crop shows a face and low once it does not, which is what tells the tracker that
the face it follows has gone. The trunk stays as the weight file has it; the file is written
again with the score head's arrays after the landmark path's. Taught by the face detectors'
boxes (the label files), so the Megamind frames teach as well as the stills, against face-free
boxes, with rounds of hard-negative mining over a grid of boxes on the training images.
  train_lmknet_score.py <cache> <labels> <weights in> <weights out> [--steps N] [--seed S]"""
import argparse
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

import face_sources
import lmknet_torch
import one_cycle
import score_samples
import train_detnet

# The eye centres' scores are those the trackers read; every other point learns the same answer.
POINT_WEIGHTS = np.full(lmknet_torch.POINTS, 0.2, np.float32)
POINT_WEIGHTS[[68, 69]] = 1.0
# Hard-negative mining: a face-free box scored above this certainty joins the hard negatives; the
# grid's sides; every this many face image lends its background to it; a round scores at most this
# many of the grid's boxes, drawn at random, so that the detector's many face-free images (animals'
# faces among them) cost no more time than a few.
MINED_CERTAINTY = 0.3
MINED_SIDES = (32, 48, 64, 96, 128, 192, 256)
MINED_FACE_IMAGE_STEP = 3
MINED_BOXES = 12000
# Share of the face crops drawn from posed_split.py's renderings, when the labels hold any: they
# teach turned and pitched faces, but framed by the track step's box alone; the photographs and
# frames keep the detectors' boxes, with which a face is first handed over, in most crops.
RENDERED_SHARE = 0.3
# A rendering is its photograph with one face moved: at least this share of its pixels is the
# photograph's own.
UNMOVED_SHARE = 0.5


def photographs_of(keys, faces):
    """Per labelled image the index of the photograph it was rendered in: the photograph of its size
    that shares most of its pixels. None for a photograph, and for a rendering whose photograph the
    labels lack or whose moved face fills most of the picture (no other face fits beside it)."""
    photographs = [i for i, (n, _) in enumerate(keys) if not face_sources.is_rendering(n)]
    out = []
    for (name, _), (grey, _) in zip(keys, faces):
        shared = {i: np.count_nonzero(faces[i][0] == grey) for i in photographs
                  if face_sources.is_rendering(name) and faces[i][0].shape == grey.shape}
        best = max(shared, key=shared.get, default=None)
        out.append(best if best is not None and shared[best] >= UNMOVED_SHARE * grey.size else None)
    return out


def load_images(cache, labels):
    """Grey face images with their labelled boxes (none held out) and the boxes a face-free crop
    keeps off, how often each is drawn, and the grey face-free images the face detector learns
    from. A rendering's label holds only the face it moved; the other faces of its photograph stay
    in the picture, so its crops keep off the photograph's labelled faces as well."""
    keys = face_sources.training_images(labels)
    labelled, _ = train_detnet.load_faces(cache, labels, grey=True)
    photographs = photographs_of(keys, labelled)
    faces = [(grey, boxes, boxes + ([] if p is None else labelled[p][1]))
             for (grey, boxes), p in zip(labelled, photographs)]
    rendered = np.array([face_sources.is_rendering(n) for n, _ in keys])
    print(f"{sum(p is not None for p in photographs)} of {rendered.sum()} renderings keep off their photograph's faces")
    draw = np.ones(len(keys))
    if rendered.any() and not rendered.all():
        draw[rendered] = RENDERED_SHARE / rendered.sum()
        draw[~rendered] = (1 - RENDERED_SHARE) / (~rendered).sum()
    return (faces, draw / draw.sum(),
            [cv2.cvtColor(face_sources.read(cache, n), cv2.COLOR_BGR2GRAY) for n in face_sources.detector_negatives(cache)])


def batch(rng, faces, draw, negatives, count, hard=()):
    """Network inputs, half faces and half without (a quarter of those from the hard negatives when
    there are any), and their targets (1 face, 0 none)."""
    xs, ys = [], []
    for i in range(count):
        if i % 2 == 0:
            grey, boxes, _ = faces[rng.choice(len(faces), p=draw)]
            xs.append(score_samples.face(rng, grey, boxes[rng.integers(len(boxes))]))
            ys.append(1.0)
        elif hard and rng.random() < 0.25:
            grey, box = hard[rng.integers(len(hard))]
            xs.append(score_samples.crop(rng, grey, box))
            ys.append(0.0)
        elif rng.random() < 0.5:
            grey, _, avoid = faces[rng.integers(len(faces))]
            xs.append(score_samples.background(rng, grey, avoid))
            ys.append(0.0)
        else:
            xs.append(score_samples.background(rng, negatives[rng.integers(len(negatives))], []))
            ys.append(0.0)
    return torch.from_numpy(np.stack(xs)[:, None]), torch.tensor(ys)


def score_loss(logits, y):
    """Cross entropy of every point's score against the crops' targets, the eye centres weighing most."""
    weights = torch.from_numpy(POINT_WEIGHTS)[None, :]
    return (F.binary_cross_entropy_with_logits(logits, y[:, None].expand_as(logits), reduction="none")
            * weights).sum() / (weights.sum() * len(y))


def mining_steps(steps, rounds):
    """The steps at which the mining rounds run, evenly through the run."""
    return {steps * (r + 1) // (rounds + 1) for r in range(rounds)}


def start_head(head, path, weights, trunk):
    """Starts the score head from a weight file's of the same landmark path; trunk: a batch of
    trunk outputs of the trunk it will read."""
    start = lmknet_torch.decode_weights(open(weights, "rb").read())
    if lmknet_torch.path_of(start) is not path or len(start) < path.landmark_arrays() + lmknet_torch.SCORE_ARRAYS:
        raise SystemExit(f"{weights} holds no score head of this landmark path")
    head.start_from(start[path.landmark_arrays():path.landmark_arrays() + lmknet_torch.SCORE_ARRAYS], trunk)


def certainties(score, crops):
    """The eye centres' mean score of each crop; score: network inputs to the score logits."""
    out = []
    with torch.no_grad():
        for at in range(0, len(crops), 128):
            x = torch.from_numpy(np.stack(crops[at:at + 128])[:, None])
            out += torch.sigmoid(score(x))[:, [68, 69]].mean(1).tolist()
    return out


def mine(rng, module, score, faces, negatives, hard, step):
    """A mining round: boxes over the face-free images and beside the faces of the face images, on
    a grid of random phase, that the score logits (score: network inputs to logits, computed by
    `module` in evaluation mode) still take for a face join the hard negatives."""
    module.eval()
    candidates = [(grey, b) for grey in negatives
                  for b in score_samples.grid(grey.shape[1], grey.shape[0], MINED_SIDES, rng.random(2))]
    for grey, _, avoid in faces[::MINED_FACE_IMAGE_STEP]:
        grid = score_samples.grid(grey.shape[1], grey.shape[0], MINED_SIDES, rng.random(2))
        candidates += [(grey, b) for b in score_samples.off_faces(grid, avoid)]
    if len(candidates) > MINED_BOXES:
        candidates = [candidates[i] for i in sorted(rng.choice(len(candidates), MINED_BOXES, replace=False))]
    scores = certainties(score, [score_samples.crop(rng, grey, b) for grey, b in candidates])
    module.train()
    found = [c for c, v in zip(candidates, scores) if v > MINED_CERTAINTY]
    hard += found
    print(f"step {step}: {len(found)} hard negatives of {len(candidates)} boxes, {len(hard)} in all", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder filled by fetch_faces.sh and fetch_dlib_faces.sh")
    ap.add_argument("labels", help="face boxes: file frame x y w h")
    ap.add_argument("weights_in", help="weight file with the trained landmark path (.lnw)")
    ap.add_argument("weights_out", help="weight file to write, the score head added")
    ap.add_argument("--steps", type=int, default=2500)
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--rounds", type=int, default=4, help="hard-negative mining rounds, evenly through the run")
    ap.add_argument("--start-from", help="weight file of the same landmark path whose score head the run starts from")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    arrays = lmknet_torch.decode_weights(open(args.weights_in, "rb").read())
    path = lmknet_torch.path_of(arrays)
    landmark = arrays[:path.landmark_arrays()]
    faces, draw, negatives = load_images(args.cache, args.labels)
    print(f"{sum(len(b) for _, b, _ in faces)} faces in {len(faces)} images, {len(negatives)} face-free images")

    head = lmknet_torch.ScoreHead(path)
    if args.start_from:
        start_head(head, path, args.start_from,
                   lmknet_torch.trunk_features(landmark, batch(rng, faces, draw, negatives, args.batch)[0]))
    run = one_cycle.OneCycleRun(head.parameters(), args.lr, args.steps)
    head.train()
    start = time.time()
    hard, mined_at = [], mining_steps(args.steps, args.rounds)
    for step in range(args.steps):
        if step in mined_at:
            mine(rng, head, lambda x: head(lmknet_torch.trunk_features(landmark, x)), faces, negatives, hard, step)
        x, y = batch(rng, faces, draw, negatives, args.batch, hard)
        running = run.step(score_loss(head(lmknet_torch.trunk_features(landmark, x)), y))
        if step % 100 == 0 or step == args.steps - 1:
            print(f"step {step}: loss {running:.4f}, {time.time() - start:.0f} s", flush=True)
    lmknet_torch.measure_batch_statistics(
        head, (lmknet_torch.trunk_features(landmark, batch(rng, faces, draw, negatives, 64)[0]) for _ in range(20)))
    lmknet_torch.write_weights(landmark + head.arrays(), args.weights_out)
    print(f"wrote {args.weights_out}")


if __name__ == "__main__":
    main()
