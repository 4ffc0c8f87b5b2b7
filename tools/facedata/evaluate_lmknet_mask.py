"""The mask heads of a weight file on held-out mesh-labelled faces, bare and with drawn masks
(mask_overlay.py, three per face), each from the box the track step places around the teacher's
points, against the mask-switching tracker's default rules: the normal model (lmknet-b) switches
to the mask model at a mask class of 0.99 or more, the mask model (lmknet-a) back below 0.5.

    evaluate_lmknet_mask.py <cache> <mesh labels> <weights>"""
import argparse

import cv2
import numpy as np
import torch

import face_sources
import landmark_crop
import landmark_samples
import lmknet_torch
import mask_overlay
import mesh_points

TO_MASK, TO_NORMAL = 0.99, 0.5
MASKS_PER_FACE = 3


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels", help="mesh teacher labels of the held-out faces")
    ap.add_argument("weights", help="lmknet-a's weight file with the mask heads (.lnw)")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(args.seed)
    arrays = lmknet_torch.decode_weights(open(args.weights, "rb").read())
    bare, masked = [], []
    for face in mesh_points.read_mesh_labels(args.labels):
        if face["mesh"] is None:
            continue
        grey = cv2.cvtColor(face_sources.read(args.cache, face["name"], face["frame"]), cv2.COLOR_BGR2GRAY)
        points = mesh_points.points70(face["mesh"])
        box = landmark_samples.track_box(points)
        bare.append(landmark_crop.network_input(grey, box))
        masked += [landmark_crop.network_input(mask_overlay.draw(rng, grey, points), box) for _ in range(MASKS_PER_FACE)]
    probability = {kind: lmknet_torch.mask_probabilities(arrays, torch.from_numpy(np.stack(x)[:, None]))
                   for kind, x in (("bare", bare), ("masked", masked))}
    print(f"{len(bare)} held-out faces, {len(masked)} masked")
    print(f"{'':10}{'bare: mean':>12}{'>= 0.99':>9}{'< 0.5':>7}{'masked: mean':>14}{'>= 0.99':>9}{'< 0.5':>7}")
    for net in lmknet_torch.MASK_BRANCHES:
        cells = []
        for kind in ("bare", "masked"):
            p = probability[kind][net].numpy()
            cells += [f"{p.mean():.3f}", f"{(p >= TO_MASK).mean():.2f}", f"{(p < TO_NORMAL).mean():.2f}"]
        print(f"lmknet-{net:3}" + "".join(f"{c:>{w}}" for c, w in zip(cells, (12, 9, 7, 14, 9, 7))))


if __name__ == "__main__":
    main()
