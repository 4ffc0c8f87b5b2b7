"""Refines trained detector weights on whole frames, as the tracker feeds them, with rounds of
hard-negative mining: each round runs the detector over fresh augmented frames of the face-free
images and of the face images (their faces labelled), keeps the frames on which it reports a
false face, and trains on them beside whole face frames. The layers up to the first feature map stay as they
are, so their output is computed once per frame. Ends with the face score a detection must pass
to keep false detections on the training frames at or below the goal.
  refine_detnet.py <cache> <labels> <weights in> <weights out> [--rounds N] [--steps N] [--seed S]"""
import argparse
import os
import time

import numpy as np
import torch

import augment
import calibrate_detnet
import detnet_torch
import face_sources
import ssd_targets
import train_detnet
import whole_file

SIZE = 288
NMS = 0.45
HIT = 0.3
MINED_SCORE = 0.3  # a background frame whose best false face passes this is a hard negative


class Frames:
    """Whole-frame samples with their first feature map (half precision) and prior targets."""

    def __init__(self):
        self.features, self.labels, self.targets = [], [], []

    def add(self, model, priors, crops, faces):
        with torch.no_grad():
            x = torch.from_numpy(np.stack(crops)).permute(0, 3, 1, 2).contiguous(memory_format=torch.channels_last)
            f36 = model.front(x)
        for f, boxes in zip(f36, faces):
            lab, tgt = ssd_targets.match(priors, boxes)
            self.features.append(f.half())
            self.labels.append(lab)
            self.targets.append(tgt)

    def batch(self, rng, n):
        pick = rng.integers(len(self.features), size=n)
        return (torch.stack([self.features[i] for i in pick]).float(), torch.stack([self.labels[i] for i in pick]),
                torch.stack([self.targets[i] for i in pick]))


def false_faces(model, priors, f36, faces, threshold):
    """Scores of the detections of one frame that match no labelled face (boxes as in the sample)."""
    with torch.no_grad():
        boxes, logits = model.back(f36[None])
    scores, corners = detnet_torch.decode(boxes[0], logits[0], priors, SIZE, SIZE, SIZE)
    truth = [(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2) for cx, cy, w, h in faces]
    return [s for b, s in detnet_torch.suppress(scores, corners, threshold, NMS)
            if all(detnet_torch.iou(b, t) < HIT for t in truth)]


def mine(model, priors, rng, faces, negatives, frames, count):
    """Adds the augmented background frames on which the detector reports a false face."""
    crops, boxes = [], []
    for _ in range(count):
        if rng.random() < 0.5:
            image, labelled = faces[rng.integers(len(faces))]
            crop, targets = augment.frame(rng, image, labelled, SIZE)
        else:
            crop, targets = augment.frame(rng, negatives[rng.integers(len(negatives))], [], SIZE)
        crops.append(crop)
        boxes.append(targets)
    candidates = Frames()
    for at in range(0, count, 16):
        candidates.add(model, priors, crops[at:at + 16], boxes[at:at + 16])
    kept = 0
    for f, lab, tgt, b in zip(candidates.features, candidates.labels, candidates.targets, boxes):
        if false_faces(model, priors, f.float(), b, MINED_SCORE):
            frames.features.append(f)
            frames.labels.append(lab)
            frames.targets.append(tgt)
            kept += 1
    return kept


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("weights_in")
    ap.add_argument("weights_out")
    ap.add_argument("--face-frames", type=int, default=240, help="augmented whole face frames")
    ap.add_argument("--rounds", type=int, default=3, help="hard-negative mining rounds")
    ap.add_argument("--candidates", type=int, default=128, help="background frames tried per round")
    ap.add_argument("--steps", type=int, default=120, help="training steps per round")
    ap.add_argument("--batch", type=int, default=12)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--calibration-scenes", type=int, default=200, help="made frames the calibration looks at")
    args = ap.parse_args()
    rng = train_detnet.start_run(args)
    faces, weights = train_detnet.load_faces(args.cache, args.labels)
    negatives = [face_sources.read(args.cache, n) for n in face_sources.detector_negatives(args.cache)]
    priors = detnet_torch.make_priors(SIZE)
    model = detnet_torch.load_quantised(detnet_torch.Detnet(), args.weights_in).to(memory_format=torch.channels_last)
    # Batch statistics stay those folded into the file: the model runs in evaluation mode throughout.
    model.eval()
    trained = [p for b in model.later_blocks() for p in b.parameters()]
    for p in model.parameters():
        p.requires_grad_(False)
    for p in trained:
        p.requires_grad_(True)
    start = time.time()
    frames = Frames()
    for at in range(0, args.face_frames, 16):
        crops, boxes = [], []
        for _ in range(min(16, args.face_frames - at)):
            image, labelled = faces[rng.choice(len(faces), p=weights)]
            crop, targets = augment.frame(rng, image, labelled, SIZE)
            crops.append(crop)
            boxes.append(targets)
        frames.add(model, priors, crops, boxes)
    print(f"{len(frames.features)} face frames {time.time() - start:.0f}s", flush=True)
    optimiser = torch.optim.AdamW(trained, lr=3e-4, weight_decay=1e-4)
    for round_ in range(args.rounds):
        kept = mine(model, priors, rng, faces, negatives, frames, args.candidates)
        print(f"round {round_}: {kept} hard negatives of {args.candidates}, {len(frames.features)} frames "
              f"{time.time() - start:.0f}s", flush=True)
        for step in range(args.steps):
            f36, labels, targets = frames.batch(rng, args.batch)
            boxes, logits = model.back(f36.contiguous(memory_format=torch.channels_last))
            loss, box_loss = ssd_targets.loss(boxes, logits, labels, targets)
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
            if step % 50 == 0 or step == args.steps - 1:
                print(f"  step {step} loss {loss.item():.3f} box {box_loss:.3f} {time.time() - start:.0f}s", flush=True)
        detnet_torch.write_weights(model, args.weights_out)
    model = detnet_torch.load_quantised(detnet_torch.Detnet(), args.weights_out).eval()
    threshold, recall = calibrate_detnet.calibrate(
        model, priors, calibrate_detnet.images(args.cache, args.labels, args.calibration_scenes))
    print(f"calibrated face score {threshold:.3f}: training recall {recall:.2f}")
    write_provenance(args, threshold, recall)


def write_provenance(args, threshold, recall):
    """The provenance of the weights refined from, with this refinement added, beside the output."""
    base = os.path.splitext(args.weights_in)[0] + ".provenance.txt"
    # The start weights' history, without their own calibration and measurements.
    kept = []
    for line in open(base).read().splitlines():
        if line.startswith(("Calibrated", "Settings checked", "Measured")):
            break
        kept.append(line)
    names = {line.split()[0] for line in open(args.labels)}
    lines = kept + ["Refined from the weights above on:", *train_detnet.mesh_provenance(names)] + [
        "Refined on whole frames with hard-negative mining (tools/facedata/refine_detnet.py): the layers after the",
        "  first feature map retrained on augmented whole face frames and on the augmented frames (of the face-free",
        "  images, and of the face images with their faces labelled) on which the detector reported a false face, in "
        f"{args.rounds} rounds.",
        f"  Every whole frame is squeezed into the {SIZE} x {SIZE} network input by the runtime's own resize "
        "(tools/facedata/runtime_resize.py).",
        f"Command: /usr/bin/python3 tools/facedata/refine_detnet.py <cache> <train labels> <weights in> <out> "
        f"--face-frames {args.face_frames} --rounds {args.rounds} --candidates {args.candidates} --steps {args.steps} "
        f"--batch {args.batch} --seed {args.seed} --threads {args.threads} --calibration-scenes {args.calibration_scenes}",
        f"Calibrated face score {threshold:.3f} (false detections on the training images <= "
        f"{calibrate_detnet.GOAL_FALSE_PER_IMAGE} per image, tools/facedata/calibrate_detnet.py; training recall there "
        f"{recall:.2f}).",
    ]
    out = os.path.splitext(args.weights_out)[0] + ".provenance.txt"
    whole_file.write_whole(out, "\n".join(lines) + "\n", "w")


if __name__ == "__main__":
    main()
