"""Trains the mask heads of the multitask networks (lmknet-a's and lmknet-b's, both on lmknet-a's
trunk) on a weight file's trained trunk, which stays as it is: the mask class is high once the
face wears a mask over the lower face and low on a bare face, which is what switches the
mask-switching tracker between its normal and its mask landmark model. Taught by the mesh
teacher's faces, half of them with a mask drawn over the lower face from their points
(mask_overlay.py), each as the tracker hands it over (landmark_samples.py). The file is written
again with lmknet-a's and then lmknet-b's mask head after the score head.
  train_lmknet_mask.py <cache> <mesh labels> <weights in> <weights out> [--steps N] [--seed S]"""
import argparse
import time

import numpy as np
import torch
import torch.nn.functional as F

import landmark_samples
import lmknet_torch
import mask_overlay
import one_cycle
import train_lmknet

def batch(rng, faces, count):
    """Network inputs, every other one a masked face, and their classes (1 mask, 0 none)."""
    xs, ys = [], []
    for i in range(count):
        grey, box, points, _ = faces[rng.integers(len(faces))]
        masked = i % 2 == 1
        if masked:
            grey = mask_overlay.draw(rng, grey, points)
        xs.append(landmark_samples.sample(rng, grey, box, points)[0])
        ys.append(int(masked))
    return torch.from_numpy(np.stack(xs)[:, None]), torch.tensor(ys)


def base_arrays(arrays):
    """The landmark path and score head of lmknet-a's trunk that the mask heads are trained on."""
    path = lmknet_torch.path_of(arrays)
    if path is not lmknet_torch.PATHS["a"]:
        raise SystemExit("the mask heads sit on lmknet-a's trunk; this file holds another landmark path")
    count = path.landmark_arrays() + lmknet_torch.SCORE_ARRAYS
    if len(arrays) < count:
        raise SystemExit("train the score head first (train_lmknet_score.py): the file holds none")
    return arrays[:count]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder filled by fetch_faces.sh and fetch_dlib_faces.sh")
    ap.add_argument("labels", help="the mesh teacher's labels of the training faces")
    ap.add_argument("weights_in", help="lmknet-a's weight file with the landmark path and score head (.lnw)")
    ap.add_argument("weights_out", help="weight file to write, the mask heads added")
    ap.add_argument("--steps", type=int, default=1500)
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    base = base_arrays(lmknet_torch.decode_weights(open(args.weights_in, "rb").read()))
    faces = train_lmknet.load_faces(args.cache, args.labels, None, True)
    print(f"{len(faces)} faces from {len({id(f[0]) for f in faces})} images")

    heads = {v: lmknet_torch.MaskHead(b) for v, b in lmknet_torch.MASK_BRANCHES.items()}
    run = one_cycle.OneCycleRun([p for h in heads.values() for p in h.parameters()], args.lr, args.steps)
    start = time.time()
    for step in range(args.steps):
        x, y = batch(rng, faces, args.batch)
        taps = lmknet_torch.trunk_taps(base, x)
        losses = [F.cross_entropy(h(taps[h.tap - 1]), y) for h in heads.values()]
        running = run.step(sum(losses))
        if step % 100 == 0 or step == args.steps - 1:
            print(f"step {step}: loss {running:.4f} (" + ", ".join(f"{v} {float(l):.4f}" for v, l in zip(heads, losses)) +
                  f"), {time.time() - start:.0f} s", flush=True)
    samples = [lmknet_torch.trunk_taps(base, batch(rng, faces, 64)[0]) for _ in range(20)]
    for h in heads.values():
        lmknet_torch.measure_batch_statistics(h, (taps[h.tap - 1] for taps in samples))
    lmknet_torch.write_weights(base + [a for h in heads.values() for a in h.arrays()], args.weights_out)
    print(f"wrote {args.weights_out}")


if __name__ == "__main__":
    main()
