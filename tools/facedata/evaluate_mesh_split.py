"""The shipped face detector and a landmark weight file on mesh-labelled faces, per pose bin and per
skin-tone group (face_sources.SKIN_BY_EYE), beside OpenCV's Haar alt2 and LBP frontal-face cascades on the same images.

    evaluate_mesh_split.py <cache> <mesh labels> <detector weights> <landmark weights> [face-free image ...]

Detection: the detector as the tracker feeds it (evaluate_detnet.detect) at the trackers' candidate
score and at the detector's own class threshold; the cascades on the grey image (scale step 1.1,
3 neighbours, 20 pixels and up). The mesh's box convention is not the detectors', so a detection
finds a face when its centre lies within half the face's size of the face's centre and its side is
0.5 to 2 times the face's size (the size: the longer side of the 68 points' extent). Each face is
found at most once and a detection finds at most one face; detections that find none on a
face-free image are false faces.

Landmarks: the network from the face's own box as the trackers hand it over (the track step's box
around the teacher's points), then after three track steps; per face the mean distance of the 70
points from the teacher's, and of the two eye centres, over the teacher's eye-centre distance."""
import argparse
import collections
import os
import sys

import cv2
import numpy as np
import torch

import calibrate_detnet
import detnet_torch
import evaluate_detnet
import evaluate_lmknet
import face_sources
import landmark_samples
import lmknet_torch
import mesh_points

# The trackers' candidate score, as the runtime has it.
CANDIDATE_SCORE = calibrate_detnet.candidate_score(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", calibrate_detnet.HEADER))
CASCADES = {"haar alt2": "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml",
            "lbp": "/usr/share/opencv4/lbpcascades/lbpcascade_frontalface.xml"}


def face_size(points):
    shape = points[:68]
    return float((shape.max(axis=0) - shape.min(axis=0)).max()), shape.mean(axis=0)


def matched_boxes(faces, boxes):
    """Per face (size, centre) the index of the corner box that finds it, or None."""
    used, found = set(), []
    for size, centre in faces:
        hit = None
        for i, (x0, y0, x1, y1) in enumerate(boxes):
            side = max(x1 - x0, y1 - y0)
            near = np.linalg.norm(np.array([(x0 + x1) / 2, (y0 + y1) / 2]) - centre) <= size / 2
            if i not in used and near and 0.5 * size <= side <= 2 * size:
                used.add(i)
                hit = i
                break
        found.append(hit)
    return found


def matches(faces, boxes):
    """Which faces a set of corner boxes finds, and how many boxes found none."""
    found = matched_boxes(faces, boxes)
    return [i is not None for i in found], len(boxes) - sum(i is not None for i in found)


def detectors(weights):
    """The detectors compared, by name: image to corner boxes."""
    model = detnet_torch.load_quantised(detnet_torch.Detnet(), weights).eval()
    priors = detnet_torch.make_priors(evaluate_detnet.INPUT)

    def detnet(threshold):
        return lambda image: [b for b, _ in evaluate_detnet.detect(model, priors, image, threshold)]

    def cascade(path):
        c = cv2.CascadeClassifier(path)
        return lambda image: [(x, y, x + w, y + h) for x, y, w, h in
                              c.detectMultiScale(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), 1.1, 3, minSize=(20, 20))]

    found = {f"detnet at {CANDIDATE_SCORE}": detnet(CANDIDATE_SCORE),
             f"detnet at {evaluate_detnet.THRESHOLD}": detnet(evaluate_detnet.THRESHOLD)}
    found.update({name: cascade(path) for name, path in CASCADES.items()})
    return found


def landmark_errors(arrays, grey, points):
    ocular = float(np.linalg.norm(points[69] - points[68]))
    out = []
    found = evaluate_lmknet.landmarks(arrays, grey, landmark_samples.track_box(points))
    for step in range(evaluate_lmknet.TRACK_STEPS + 1):
        if step:
            found = evaluate_lmknet.landmarks(arrays, grey, landmark_samples.track_box(found))
        error = np.linalg.norm(found - points, axis=1) / ocular
        out.append((float(error.mean()), float(error[68:].mean())))
    return out[0], out[-1]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels", help="mesh teacher labels of the held-out faces")
    ap.add_argument("detector", help="detector weights (vision/trained/detnet.dnw)")
    ap.add_argument("landmarks", help="landmark weights (.lnw)")
    ap.add_argument("face_free", nargs="*", help="face-free images in the cache")
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    found = detectors(args.detector)
    arrays = lmknet_torch.decode_weights(open(args.landmarks, "rb").read())
    faces = [f for f in mesh_points.read_mesh_labels(args.labels) if f["mesh"] is not None]
    hits = collections.defaultdict(lambda: collections.Counter())
    errors = collections.defaultdict(list)
    for name in dict.fromkeys(f["name"] for f in faces):
        image = face_sources.read(args.cache, name)
        grey = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
        mine = [f for f in faces if f["name"] == name]
        points = [mesh_points.points70(f["mesh"]) for f in mine]
        groups = []
        for face, p in zip(mine, points):
            yaw, pitch, _ = mesh_points.head_pose(face["mesh"])
            tone = face_sources.skin_group(name, p[:68].mean(axis=0)) if name in face_sources.SKIN_BY_EYE else "unjudged"
            groups.append((mesh_points.pose_bin(yaw, pitch), tone))
            first, tracked = landmark_errors(arrays, grey, p)
            errors[groups[-1][0]].append(first + tracked)
        print(f"{name}: {len(mine)} faces", file=sys.stderr, flush=True)
        for detector, run in found.items():
            hit, _ = matches([face_size(p) for p in points], run(image))
            for (pose, tone), h in zip(groups, hit):
                for key in (("pose", pose), ("skin", tone), ("all", "")):
                    hits[(detector,) + key].update(found=int(h), faces=1)
    false = collections.Counter()
    for name in args.face_free:
        image = face_sources.read(args.cache, name)
        for detector, run in found.items():
            false[detector] += matches([], run(image))[1]
    print("detection recall (found/faces)")
    keys = sorted({k[1:] for k in hits})
    print(f"{'':24}" + "".join(f"{d:>18}" for d in found))
    for key in keys:
        row = [hits[(d,) + key] for d in found]
        cells = [f"{c['found'] / c['faces']:.2f} ({c['found']}/{c['faces']})" for c in row]
        print(f"{' '.join(key):24}" + "".join(f"{cell:>18}" for cell in cells))
    if args.face_free:
        print(f"{'false faces per face-free image':32}" +
              "".join(f"{d}: {false[d] / len(args.face_free):.2f}  " for d in found))
    print("landmark error over the eye-centre distance: 70 points, eye centres; from the box, after track steps")
    for pose, rows in sorted(errors.items()):
        m = np.mean(rows, axis=0)
        print(f"{pose:14} {len(rows):3} faces  {m[0]:.3f} {m[1]:.3f}   tracked {m[2]:.3f} {m[3]:.3f}")


if __name__ == "__main__":
    main()
