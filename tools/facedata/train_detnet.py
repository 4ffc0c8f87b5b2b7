"""Trains the face detector on teacher labels over the packaged images and writes its weight file.
  train_detnet.py <cache> <labels> <weights out> [--steps N] [--seed S]"""
import argparse
import os
import time

import cv2
import numpy as np
import torch

import augment
import detnet_torch
import face_sources
import ssd_targets
import whole_file


# The share of the samples drawn from make_detnet_data.py's made frames, where the labels have them.
SCENE_SHARE = 0.6


def load_faces(cache, labels, grey=False):
    """Each labelled image (8-bit BGR, or grey) with its face boxes, and how often it is drawn."""
    by_image = {}
    for line in open(labels):
        name, frame, x, y, w, h = line.split()
        by_image.setdefault((name, int(frame)), []).append(tuple(float(v) for v in (x, y, w, h)))
    read = lambda n, f: face_sources.read(cache, n, None if f < 0 else f)
    faces = [(cv2.cvtColor(read(n, f), cv2.COLOR_BGR2GRAY) if grey else read(n, f), b)
             for (n, f), b in sorted(by_image.items())]
    # The photographs are few beside the video's frames: each still is drawn as often as twenty frames.
    weights = np.array([20.0 if f < 0 else 1.0 for (_, f) in sorted(by_image)])
    made = np.array([n.startswith(face_sources.SCENES_FOLDER) for (n, _) in sorted(by_image)])
    if made.any() and not made.all():
        weights[made] *= SCENE_SHARE / (1 - SCENE_SHARE) * weights[~made].sum() / weights[made].sum()
    return faces, weights / weights.sum()


def start_run(args):
    """Seeds the run from its arguments and sets the CPU threads; returns the sampling generator."""
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    return np.random.default_rng(args.seed)


def mesh_provenance(names):
    """What the mesh teacher's photographs and the made frames add to the provenance."""
    stills = sorted(n for n in names if n in face_sources.MESH_TRAIN)
    made = [n for n in names if n.startswith(face_sources.SCENES_FOLDER)]
    posed = sum(n.startswith(face_sources.POSED_PHOTOGRAPHS) for n in made)
    if not stills and not made:
        return []
    return [
        "Teacher of the photographs " + ", ".join(stills) + ": MediaPipe's face detector and face mesh",
        "  (npm @mediapipe/face_detection 0.4.1657300184 and @mediapipe/face_mesh 0.4.1657299874, Apache-2.0,",
        "  tools/facedata/mesh_teacher.py), each box placed from the mesh (tools/facedata/mesh_boxes.py).",
        f"Made images: {len(made) - posed} camera frames and {posed} of those photographs with a face rendered at a new",
        "  pose in place, by tools/facedata/make_detnet_data.py from those faces (turned, pitched,",
        "  rolled, glasses, headsets, skin darker or lighter, the monochrome camera's light, noise and blur) over",
        "  the face-free training images and tools/facedata/fetch_face_free.sh's (python3-skimage 0.19.3-8,",
        "  opencv-doc 4.6.0+dfsg-12), and dlib's examples/faces/dogs.jpg (dlib 19.24+dfsg-1).",
        "Held out of these labels: " + ", ".join(sorted(set(face_sources.MESH_HELD_OUT) |
                                                        set(face_sources.ALBUM_HELD_OUT) |
                                                        {n for n, _ in face_sources.HELD_OUT_FACES})) +
        " (video frames 200-250), face-free " + ", ".join(face_sources.HELD_OUT_NEGATIVES),
    ]


def teachers_provenance(labels):
    """Provenance lines of a label file's teachers and images: the mesh teacher's photographs and
    made images with the cascades' video frames, or the cascades' and dlib's labels alone."""
    mesh = mesh_provenance({line.split()[0] for line in open(labels)})
    if not mesh:
        return face_sources.provenance_of_labels(labels)
    return mesh + ["Teacher of the video frames: OpenCV's frontal-face cascades (teacher_labels.py, BSD-3-Clause)."]


def write_provenance(args, path):
    """What the weights were learnt from, beside them."""
    lines = [
        "Trained face-detector weights (detnet), int8 per output channel with folded batch normalisation.",
        *teachers_provenance(args.labels),
        "Augmentation: scale, squash, roll, shift, light, gamma, blur, noise, mirror (tools/facedata/augment.py).",
        f"Command: /usr/bin/python3 tools/facedata/train_detnet.py <cache> <train labels> <out> --steps {args.steps} "
        f"--batch {args.batch} --size {args.size} --seed {args.seed} --threads {args.threads}",
        f"Learnt from {face_sources.breadth_of_labels(args.labels)}.",
    ]
    whole_file.write_whole(path, "\n".join(lines) + "\n", "w")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--steps", type=int, default=320)
    ap.add_argument("--batch", type=int, default=12)
    ap.add_argument("--size", type=int, default=96, help="square training crop")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()
    rng = start_run(args)
    faces, weights = load_faces(args.cache, args.labels)
    negatives = [face_sources.read(args.cache, n) for n in face_sources.detector_negatives(args.cache)]
    priors = detnet_torch.make_priors(args.size)
    # Channels-last runs the convolutions on the DNNL kernels, several times faster on a CPU.
    model = detnet_torch.Detnet().to(memory_format=torch.channels_last)
    optimiser = torch.optim.AdamW(model.parameters(), lr=2e-3, weight_decay=1e-4)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=2e-3, total_steps=args.steps, pct_start=0.1)
    start = time.time()
    for step in range(args.steps):
        crops, labels, targets = [], [], []
        for _ in range(args.batch):
            crop, boxes = augment.sample(rng, faces, weights, negatives, args.size)
            lab, tgt = ssd_targets.match(priors, boxes)
            crops.append(torch.from_numpy(crop).permute(2, 0, 1))
            labels.append(lab)
            targets.append(tgt)
        boxes, logits = model(torch.stack(crops).contiguous(memory_format=torch.channels_last))
        loss, box_loss = ssd_targets.loss(boxes, logits, torch.stack(labels), torch.stack(targets))
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 10 == 0 or step == args.steps - 1:
            print(f"step {step} loss {loss.item():.3f} box {box_loss:.3f} {time.time() - start:.0f}s", flush=True)
        if step % 50 == 49 or step == args.steps - 1:
            model.eval()
            detnet_torch.write_weights(model, args.out)
            model.train()
    write_provenance(args, os.path.splitext(args.out)[0] + ".provenance.txt")


if __name__ == "__main__":
    main()
