"""Recall and false detections per image of a weight file on the held-out packaged images, with the
shipped detector's pre-processing (grey in three channels, the whole image squeezed to 288 x 288)
and post-processing (class threshold 0.35, suppression at 0.45). A detection finds a face when
its box and the label's overlap by at least 0.3 of their union.
  evaluate_detnet.py <cache> <held-out labels> <weights>"""
import argparse

import cv2
import numpy as np
import torch

import detnet_torch
import face_sources

INPUT = 288
THRESHOLD = 0.35
NMS = 0.45
HIT = 0.3


def iou(a, b):
    x0, y0, x1, y1 = max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3])
    inter = max(0.0, x1 - x0) * max(0.0, y1 - y0)
    area = lambda r: (r[2] - r[0]) * (r[3] - r[1])
    return inter / (area(a) + area(b) - inter)


def detect(model, priors, image):
    h, w = image.shape[:2]
    grey = cv2.cvtColor(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR)
    net = cv2.resize(grey, (INPUT, INPUT), interpolation=cv2.INTER_LINEAR).astype(np.float32)
    with torch.no_grad():
        boxes, logits = model(torch.from_numpy(net).permute(2, 0, 1)[None])
    scores = torch.softmax(logits[0], 1)[:, 1].numpy()
    e, p, v = boxes[0].numpy(), priors.numpy(), detnet_torch.VARIANCES
    cx, cy = p[:, 0] + e[:, 0] * v[0] * p[:, 2], p[:, 1] + e[:, 1] * v[1] * p[:, 3]
    bw, bh = p[:, 2] * np.exp(e[:, 2] * v[2]), p[:, 3] * np.exp(e[:, 3] * v[3])
    found = []
    for i in np.argsort(-scores):
        if scores[i] < THRESHOLD:
            break
        box = ((cx[i] - bw[i] / 2) * w / INPUT, (cy[i] - bh[i] / 2) * h / INPUT,
               (cx[i] + bw[i] / 2) * w / INPUT, (cy[i] + bh[i] / 2) * h / INPUT)
        if all(iou(box, f) < NMS for f, _ in found):
            found.append((box, float(scores[i])))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("weights")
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
        found = detect(model, priors, face_sources.read(args.cache, name, frame))
        matched = [any(iou(t, b) >= HIT for b, _ in found) for t in truth]
        faces += len(truth)
        hits += sum(matched)
        false += sum(1 for b, _ in found if all(iou(t, b) < HIT for t in truth))
        images += 1
        print(f"{name} {frame}: {sum(matched)}/{len(truth)} faces, {len(found)} detections "
              f"{[(tuple(round(c) for c in b), round(s, 2)) for b, s in found]}")
    print(f"recall {hits / max(faces, 1):.2f} ({hits}/{faces}), false detections per image {false / images:.2f} "
          f"({false}/{images})")


if __name__ == "__main__":
    main()
