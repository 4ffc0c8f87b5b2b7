"""The classic face dictionary at each report margin (boosted score above the leaves' last check
point from which the engine reports a face), on training images: the engine's false faces per
image and the share of the faces it finds, scanning as the detection tests scan; with --landmarks,
what the plain tracker then starts on (the engine's first face in each image, where the tracker's
detection stops, in its hand-over box, if the landmark file's certainty, the mean score of the eye
centres, takes it at the trackers' detection confidence) and the calibrated margin: the lowest at
which it starts on at most GOAL_FALSE_PER_IMAGE false faces per image (for train_classic.py
--report-margin, or classic_dictionary.rewrite_report_margin).

    evaluate_classic_margin.py <cache> <train labels> <dictionary> --engine <build>/bin/classic_face_boxes
        [--landmarks lmknet-c.lnw] [--frames N] [--made-lenders M] [--margins 0 0.5 ...] [--threads T]

The training images are the labelled photographs, the face-free images (face_sources.detector_negatives)
and up to N made camera frames, those whose background the trainer did not mine (its --made-lenders):
the trainer mined the other images' backgrounds whole."""
import argparse
import collections
import os
import tempfile

import cv2
import numpy as np
import torch

import classic_dictionary
import classic_mining
import evaluate_lmknet_score
import evaluate_mesh_split
import face_sources
import lmknet_torch
import mesh_track_boxes

# The plain tracker takes a detected face from this certainty on (tracking/include/tracking/tracker_core.hpp).
DETECTION_CONFIDENCE = 0.7
GOAL_FALSE_PER_IMAGE = 0.05


def labelled_images(labels):
    """(name, frame) -> face boxes (x, y, w, h) of a box label file, in its order."""
    by_image = collections.OrderedDict()
    for line in open(labels):
        name, frame, x, y, w, h = line.split()
        by_image.setdefault((name, int(frame)), []).append(tuple(float(v) for v in (x, y, w, h)))
    return by_image


def training_stills(cache, labels, frames, made_lenders):
    """name -> face boxes of the still training images scanned."""
    by_image = labelled_images(labels)
    lending = classic_mining.lenders(face_sources.training_images(labels), made_lenders)
    made = [k for k in by_image if k[0].startswith(face_sources.SCENES_FOLDER)
            and not k[0].startswith(face_sources.POSED_PHOTOGRAPHS) and k not in lending]
    made = made[::max(1, -(-len(made) // frames))]
    stills = [k for k in by_image if not k[0].startswith(face_sources.SCENES_FOLDER) and k[1] < 0]
    out = {n: by_image[(n, f)] for n, f in stills + made}
    out.update({n: [] for n in face_sources.detector_negatives(cache)})
    return out


def finders(faces, boxes):
    """Whether each corner box finds one of the faces (x, y, w, h), as the detection tests count."""
    targets = [(w, np.array([x + w / 2, y + h / 2])) for x, y, w, h in faces]
    found = set(evaluate_mesh_split.matched_boxes(targets, boxes))
    return [i in found for i in range(len(boxes))]


def started(cache, images, boxes, arrays):
    """(faces, other boxes) among the corner hand-over boxes that the landmark file's certainty takes."""
    faces = others = 0
    for name, found in boxes.items():
        grey = cv2.cvtColor(face_sources.read(cache, name), cv2.COLOR_BGR2GRAY)
        for is_face, (x0, y0, x1, y1) in zip(finders(images[name], found), found):
            certainty = evaluate_lmknet_score.certainty_and_points(arrays, grey, (x0, y0, x1 - x0, y1 - y0))[0]
            if certainty >= DETECTION_CONFIDENCE:
                faces, others = faces + is_face, others + (not is_face)
    return faces, others


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels", help="the labels the dictionary was taught from (train_classic.py's)")
    ap.add_argument("dictionary")
    ap.add_argument("--engine", required=True, help="the build's classic_face_boxes program")
    ap.add_argument("--landmarks", help="the plain tracker's landmark weight file, with its score head")
    ap.add_argument("--frames", type=int, default=400, help="most made camera frames scanned")
    ap.add_argument("--made-lenders", type=int, default=100, help="the trainer's --made-lenders")
    ap.add_argument("--margins", type=float, nargs="+", default=[m / 2 for m in range(33)])
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    arrays = lmknet_torch.decode_weights(open(args.landmarks, "rb").read()) if args.landmarks else None
    images = training_stills(args.cache, args.labels, args.frames, args.made_lenders)
    names = list(images)
    faces = sum(len(b) for b in images.values())
    with_faces = sum(1 for b in images.values() if b)
    print(f"{len(names)} training images, {faces} faces in {with_faces} of them", flush=True)
    calibrated = None
    with tempfile.TemporaryDirectory() as work:
        trial = os.path.join(work, "trial.qmd")
        for margin in sorted(args.margins):
            classic_dictionary.rewrite_report_margin(args.dictionary, trial, margin)
            boxes = mesh_track_boxes.shared_engine_boxes(args.engine, trial, args.cache, names, args.threads,
                                                         ["--detections"])
            hits = [finders(images[n], boxes[n]) for n in names]
            found, false = sum(map(sum, hits)), sum(h.count(False) for h in hits)
            line = f"margin {margin:g}: engine {false / len(names):.3f} false faces per image, recall {found / faces:.3f}"
            if arrays is not None:
                handed = mesh_track_boxes.shared_engine_boxes(args.engine, trial, args.cache, names, args.threads,
                                                              ["--first"])
                taken, others = started(args.cache, images, handed, arrays)
                line += (f"; the tracker starts on {others / len(names):.3f} false faces per image, on a face in "
                         f"{taken} of the {with_faces} images with faces")
                if calibrated is None and others / len(names) <= GOAL_FALSE_PER_IMAGE:
                    calibrated = margin
            print(line, flush=True)
    if arrays is not None:
        print(f"calibrated report margin: {calibrated:g}" if calibrated is not None else
              f"no margin of {args.margins} keeps the tracker's false starts at {GOAL_FALSE_PER_IMAGE} per image")


if __name__ == "__main__":
    main()
