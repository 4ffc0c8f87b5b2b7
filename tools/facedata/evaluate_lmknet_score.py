"""The eye centres' score (the trackers' certainty: the mean score of points 68 and 69) of a
landmark weight file with a score head, through the runtime's crop and the kernels' arithmetic:
on the held-out faces from their boxes and after track steps, and on a grid of boxes over the
held-out face-free images. Its figures are those of vision_real_face_landmark_network_test.
  evaluate_lmknet_score.py <cache> <held-out labels> <weights>"""
import argparse

import cv2
import numpy as np
import torch

import evaluate_lmknet
import face_sources
import landmark_crop
import landmark_samples
import lmknet_torch
import score_samples

# The face-free grid: square boxes of these sides, placed side by side over each image.
GRID_SIDES = (64, 128, 256)


def certainty_and_points(arrays, grey, box):
    crop = landmark_crop.crop_box(box)
    x = torch.from_numpy(landmark_crop.normalise(landmark_crop.sample(grey, crop)))[None, None]
    points, scores = lmknet_torch.forward_points_and_scores(arrays, x)
    points = landmark_crop.to_image(points[0].numpy().astype(np.float64), crop)
    return float(scores[0, 68] + scores[0, 69]) / 2, points


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder filled by fetch_faces.sh")
    ap.add_argument("labels", help="held-out faces (vision/tests/data/held_out_faces.txt)")
    ap.add_argument("weights", help="landmark weight file with a score head (.lnw)")
    args = ap.parse_args()
    torch.set_num_threads(1)  # one small network call at a time
    arrays = lmknet_torch.decode_weights(open(args.weights, "rb").read())
    for line in open(args.labels):
        if line.startswith("#"):
            continue
        name, frame, *box = line.split()
        grey = cv2.cvtColor(face_sources.read(args.cache, name, None if int(frame) < 0 else int(frame)), cv2.COLOR_BGR2GRAY)
        first, points = certainty_and_points(arrays, grey, tuple(float(v) for v in box))
        for _ in range(evaluate_lmknet.TRACK_STEPS):
            tracked, points = certainty_and_points(arrays, grey, landmark_samples.track_box(points))
        print(f"{name} frame {frame}: certainty {first:.3f} (tracked {tracked:.3f})")
    for name in face_sources.HELD_OUT_NEGATIVES:
        grey = cv2.cvtColor(face_sources.read(args.cache, name), cv2.COLOR_BGR2GRAY)
        values = [certainty_and_points(arrays, grey, b)[0] for b in score_samples.grid(grey.shape[1], grey.shape[0], GRID_SIDES)]
        print(f"{name}: {len(values)} boxes, certainty at most {max(values):.3f}, median {np.median(values):.3f}")


if __name__ == "__main__":
    main()
