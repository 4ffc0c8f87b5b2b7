"""Recall and false detections per image of a weight file on the held-out packaged images, with the
shipped detector's pre-processing (grey in three channels, the whole image squeezed to 288 x 288 by
the runtime's own resize) and post-processing (class threshold 0.35, suppression at 0.45). A
detection finds a face when its box and the label's overlap by at least 0.3 of their union.
  evaluate_detnet.py <cache> <held-out labels> <weights>"""
import argparse

import cv2
import torch

import detnet_torch
import face_sources
import runtime_resize

INPUT = 288
THRESHOLD = 0.35
NMS = 0.45
HIT = 0.3


def detect(model, priors, image, threshold=THRESHOLD):
    """Face boxes (corners in image pixels) and scores, pre-processed as the tracker feeds the detector."""
    h, w = image.shape[:2]
    grey = cv2.cvtColor(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR)
    net = runtime_resize.resize_bilinear(grey, INPUT, INPUT)
    with torch.no_grad():
        boxes, logits = model(torch.from_numpy(net).permute(2, 0, 1)[None])
    scores, corners = detnet_torch.decode(boxes[0], logits[0], priors, w, h, INPUT)
    return detnet_torch.suppress(scores, corners, threshold, NMS)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("weights")
    ap.add_argument("--threshold", type=float, default=THRESHOLD, help="face score a detection must pass")
    args = ap.parse_args()
    model = detnet_torch.load_quantised(detnet_torch.Detnet(), args.weights).eval()
    priors = detnet_torch.make_priors(INPUT)
    labels = {}
    for line in open(args.labels):
        if line.startswith("#"):
            continue
        name, frame, x, y, w, h = line.split()
        labels.setdefault((name, int(frame)), []).append((float(x), float(y), float(x) + float(w), float(y) + float(h)))
    faces = hits = false = images = 0
    items = [(n, f) for n, f in face_sources.HELD_OUT_FACES] + [(n, None) for n in face_sources.HELD_OUT_NEGATIVES]
    for name, frame in items:
        truth = labels.get((name, -1 if frame is None else frame), [])
        found = detect(model, priors, face_sources.read(args.cache, name, frame), args.threshold)
        matched = [any(detnet_torch.iou(t, b) >= HIT for b, _ in found) for t in truth]
        faces += len(truth)
        hits += sum(matched)
        false += sum(1 for b, _ in found if all(detnet_torch.iou(t, b) < HIT for t in truth))
        images += 1
        print(f"{name} {frame}: {sum(matched)}/{len(truth)} faces, {len(found)} detections "
              f"{[(tuple(round(c) for c in b), round(s, 2)) for b, s in found]}")
    print(f"recall {hits / max(faces, 1):.2f} ({hits}/{faces}), false detections per image {false / images:.2f} "
          f"({false}/{images})")


if __name__ == "__main__":
    main()
