"""The trackers' candidate score for a detector weight file (`kFaceCandidateScore` in
tracking/src/object_detector_trackers.hpp): the lowest face score above which the detector, fed as
the tracker feeds it, reports at most GOAL_FALSE_PER_IMAGE false faces per training image, and
the share of the training faces it finds above that score.

    calibrate_detnet.py <cache> <train labels> <weights> [--scenes N] [--threads T]

The training images are the labelled photographs and video frames, the face-free images
(face_sources.detector_negatives) and the first N made frames."""
import argparse
import collections
import re

import torch

import detnet_torch
import evaluate_detnet
import face_sources

HIT = 0.3
GOAL_FALSE_PER_IMAGE = 0.05
HEADER = "tracking/src/object_detector_trackers.hpp"


def candidate_score(header):
    """The score the trackers require now, read from their header."""
    return float(re.search(r"kFaceCandidateScore = ([0-9.]+)f", open(header).read()).group(1))


def images(cache, labels, scenes):
    """(image, boxes as corners) of the calibration's images."""
    by_image = collections.OrderedDict()
    for line in open(labels):
        name, frame, x, y, w, h = line.split()
        x, y, w, h = (float(v) for v in (x, y, w, h))
        by_image.setdefault((name, int(frame)), []).append((x, y, x + w, y + h))
    made = [k for k in by_image if k[0].startswith(face_sources.SCENES_FOLDER)][:scenes]
    kept = [k for k in by_image if not k[0].startswith(face_sources.SCENES_FOLDER)] + made
    out = [(face_sources.read(cache, n, None if f < 0 else f), by_image[(n, f)]) for n, f in kept]
    return out + [(face_sources.read(cache, n), []) for n in face_sources.detector_negatives(cache)]


def calibrate(model, priors, pictures):
    """The score and the share of the faces found above it."""
    false, best = [], []
    for image, truth in pictures:
        found = evaluate_detnet.detect(model, priors, image, 0.05)
        false += [s for b, s in found if all(detnet_torch.iou(b, t) < HIT for t in truth)]
        best += [max([s for b, s in found if detnet_torch.iou(b, t) >= HIT], default=0.0) for t in truth]
    false = sorted(false, reverse=True)
    allowed = int(GOAL_FALSE_PER_IMAGE * len(pictures))
    threshold = max(evaluate_detnet.THRESHOLD, false[allowed] if allowed < len(false) else 0.0)
    return threshold, sum(s > threshold for s in best) / max(len(best), 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("weights")
    ap.add_argument("--scenes", type=int, default=200, help="made frames among the images")
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    model = detnet_torch.load_quantised(detnet_torch.Detnet(), args.weights).eval()
    pictures = images(args.cache, args.labels, args.scenes)
    threshold, recall = calibrate(model, detnet_torch.make_priors(evaluate_detnet.INPUT), pictures)
    print(f"calibrated face score {threshold:.3f} over {len(pictures)} images: training recall {recall:.2f}")


if __name__ == "__main__":
    main()
