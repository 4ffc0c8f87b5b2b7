"""Trains the classic engine's 68-point landmark dictionary (supervised descent): every stage is a
ridge regression from the concatenated descriptors at the current points to the remaining move,
over starts the engine makes itself: start calls from face boxes as the face detectors draw them,
and tracking calls from the state of a previous fit near the face.

Features come from sdm_fit, the runtime's fit mirrored, so the stages learn on the descriptors
the engine computes. Faces are taught by their five teacher points (face_points); every face is
also taught mirrored, as the engine's second, mirrored fit sees it."""
import argparse
import math
import multiprocessing
import os

import cv2
import numpy as np

import face_points
import face_sources
import sdm_dictionary
import sdm_fit
import teacher_labels
from whole_file import write_whole

_SHARED = {}


def _eye_frame(shape):
    """Eye midpoint, unit eye-line vector, its downward normal and the outer eye corner distance."""
    a, b = shape[face_points.OUTER_CORNERS[0]], shape[face_points.OUTER_CORNERS[1]]
    u = b - a
    d = np.linalg.norm(u)
    u = u / d
    return (a + b) / 2, u, np.array([-u[1], u[0]]), d


def detector_boxes(image, faces, teachers):
    """Each face's box as the face detectors draw it: the box of the cascades that taught them, where
    they find the face."""
    found = teacher_labels.faces(image, teachers)
    for f in faces:
        match = [b for b in found if teacher_labels.overlap(b, f["box"]) >= 0.4]
        if match:
            f["detector_box"] = max(match, key=lambda b: teacher_labels.overlap(b, f["box"]))


def fit_box_model(faces):
    """Where the face detectors put their box relative to the eyes: centre offset along and across
    the eye line and the box side, in eye corner distances."""
    rows = []
    for f in faces:
        mid, u, n, d = _eye_frame(f["shape"])
        x, y, w, h = f["detector_box"]
        c = np.array([x + w / 2, y + h / 2]) - mid
        rows.append((c @ u / d, c @ n / d, (w + h) / 2 / d))
    return np.mean(rows, axis=0), np.std(rows, axis=0)


def _mirrored(grey, shape):
    w = grey.shape[1]
    flipped = np.empty_like(shape)
    flipped[face_points.MIRROR68] = np.stack([(w - 1) - shape[:, 0], shape[:, 1]], axis=1)
    return np.ascontiguousarray(grey[:, ::-1]), flipped


def _detector_box(shape, model, rng, jitter):
    mid, u, n, d = _eye_frame(shape)
    along, across, side = model
    side = side * d * math.exp(rng.normal(0, jitter))
    centre = mid + (along * u + across * n) * d + rng.normal(0, jitter, 2) * side
    return centre[0] - side / 2, centre[1] - side / 2, side, side


def _previous_fit(shape, rng, jitter):
    """A fit near the face: the true shape moved, turned and scaled a little, each point apart too."""
    _, _, _, d = _eye_frame(shape)
    centre = shape.mean(axis=0)
    a = rng.normal(0, jitter)
    k = math.exp(rng.normal(0, jitter))
    rot = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]]) * k
    moved = (shape - centre) @ rot.T + centre + rng.normal(0, jitter, 2) * d
    return moved + rng.normal(0, jitter * 0.4, shape.shape) * d


def make_samples(grey, shape, args, rng, box_model, kinds):
    """(image, box, margin, shift, ratio, target shape) of the start and tracking calls to teach."""
    h, w = grey.shape
    out = []
    for kind in kinds:
        if kind == "start":
            box = sdm_fit.start_box(_detector_box(shape, box_model, rng, args.jitter), w, h,
                                    rng.normal(0, args.roll_jitter))
            out.append((box, sdm_fit.START_MARGIN, 0.0, 1.0))
        else:
            prev = _previous_fit(shape, rng, args.jitter)
            state = sdm_fit.track_state(prev[:, 0], prev[:, 1], w, h)
            box = sdm_fit.track_box(state, w, h)
            patch = sdm_fit.Patch(grey, box, sdm_fit.TRACK_MARGIN, args.reference)
            if not patch.valid:
                continue
            px, _ = patch.from_image(prev[:, 0], prev[:, 1])
            shift, ratio = sdm_fit.shift_and_ratio(px, patch.pw)
            out.append((box, sdm_fit.TRACK_MARGIN, shift, ratio))
    return out


class Sample:
    def __init__(self, image_index, box, margin, shift, ratio, target):
        self.image_index, self.box, self.margin, self.shift, self.ratio = image_index, box, margin, shift, ratio
        self.target = target  # image pixels


def _patch_of(sample):
    return sdm_fit.Patch(_SHARED["images"][sample.image_index], sample.box, sample.margin, _SHARED["reference"])


def _features(job):
    """Descriptors of one stage at each sample's current patch points."""
    index, x, y, scale = job
    sample = _SHARED["samples"][index]
    patch = _patch_of(sample)
    tables = _SHARED["tables"][scale]
    grad = sdm_fit.Gradients(patch.pixels)
    points = _SHARED["feature_points"]
    return sdm_fit.descriptors(grad, x[:points], y[:points], scale, *tables).reshape(-1)


def _setup(job):
    index = job
    sample = _SHARED["samples"][index]
    patch = _patch_of(sample)
    if not patch.valid:
        return None
    tx, ty = patch.from_image(sample.target[:, 0], sample.target[:, 1])
    return np.stack([tx, ty], axis=1), patch.pw


def _error(current, target):
    """Mean distance of the five taught points over the outer eye corner distance."""
    five = list(face_points.FIVE_IN_68)
    d = np.linalg.norm(target[:, face_points.OUTER_CORNERS[1]] - target[:, face_points.OUTER_CORNERS[0]], axis=1)
    return float((np.linalg.norm(current[:, five] - target[:, five], axis=2).mean(axis=1) / d).mean())


class Ridge:
    """W, b minimising |F W + b - D|^2 + lam |W|^2 for several lam (features centred, the offsets
    unpenalised): the smaller of the two Gram matrices is formed once."""

    def __init__(self, F, D):
        self.mf, self.md = F.mean(axis=0), D.mean(axis=0)
        self.Fc, self.Dc = F - self.mf, D - self.md
        self.dual = len(F) < F.shape[1]
        self.gram = self.Fc @ self.Fc.T if self.dual else self.Fc.T @ self.Fc

    def solve(self, lam):
        gram = self.gram.copy()
        gram[np.diag_indices_from(gram)] += lam
        if self.dual:
            W = self.Fc.T @ np.linalg.solve(gram, self.Dc)
        else:
            W = np.linalg.solve(gram, self.Fc.T @ self.Dc)
        return W, self.md - self.mf @ W


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder of the packaged face images (fetch_faces.sh, fetch_dlib_faces.sh)")
    ap.add_argument("points", help="training faces with their five teacher points")
    ap.add_argument("param_bin", help="the runtime's average face (build/config/param/param.bin)")
    ap.add_argument("out", help="dictionary to write")
    ap.add_argument("--stages", type=float, nargs="+", default=[1.5, 1.1, 0.8], help="descriptor scales")
    ap.add_argument("--reference", type=float, default=90.0, help="box size in patch pixels")
    ap.add_argument("--feature-points", type=int, default=48, help="points whose descriptors the stages read")
    ap.add_argument("--starts", type=int, default=24, help="start calls per face and side")
    ap.add_argument("--tracks", type=int, default=24, help="tracking calls per face and side")
    ap.add_argument("--jitter", type=float, default=0.06)
    ap.add_argument("--roll-jitter", type=float, default=0.05)
    ap.add_argument("--ridge", type=float, nargs="+", default=[1e6, 3e6, 1e7, 3e7, 1e8])
    ap.add_argument("--validation", type=float, default=0.3, help="share of faces that pick the ridge")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    args = ap.parse_args()

    rng = np.random.default_rng(args.seed)
    template = face_points.read_average_face(args.param_bin)
    faces = face_points.read_points(args.points)
    teachers = [cv2.CascadeClassifier(os.path.join(teacher_labels.CASCADES, t)) for t in teacher_labels.TEACHERS]
    grey_of = {}
    for f in faces:
        f["shape"] = face_points.shape_from_five(template, f["five"])
        key = (f["name"], f["frame"])
        if key not in grey_of:
            image = face_sources.read(args.cache, f["name"], f["frame"])
            grey_of[key] = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
            detector_boxes(image, [g for g in faces if (g["name"], g["frame"]) == key], teachers)
    boxed = [f for f in faces if "detector_box" in f]
    box_model, box_spread = fit_box_model(boxed)
    print(f"detector box from the eyes, over {len(boxed)} faces: along {box_model[0]:.3f} across "
          f"{box_model[1]:.3f} side {box_model[2]:.3f} (spread {box_spread.round(3).tolist()})")

    images, samples, groups = [], [], []
    names = sorted({f["name"] for f in faces})
    held = set(rng.choice(names, max(1, int(len(names) * args.validation)), replace=False))
    kinds = ["start"] * args.starts + ["track"] * args.tracks
    for f in faces:
        key = (f["name"], f["frame"])
        for grey, shape in (grey_of[key], f["shape"]), _mirrored(grey_of[key], f["shape"]):
            images.append(grey)
            for box, margin, shift, ratio in make_samples(grey, shape, args, rng, box_model, kinds):
                samples.append(Sample(len(images) - 1, box, margin, shift, ratio, shape))
                groups.append(f["name"] in held)
    groups = np.array(groups)
    print(f"{len(faces)} faces in {len(names)} images, {len(samples)} samples, {groups.sum()} for validation")

    _SHARED.update(images=images, samples=samples, reference=args.reference, feature_points=args.feature_points,
                   tables={s: sdm_fit.descriptor_tables(s) for s in args.stages})
    with multiprocessing.Pool(args.threads) as pool:
        setup = pool.map(_setup, range(len(samples)), chunksize=32)
    keep = [i for i, s in enumerate(setup) if s is not None]
    samples = [samples[i] for i in keep]
    groups = groups[keep]
    _SHARED["samples"] = samples
    target = np.stack([setup[i][0] for i in keep])

    # Mean shape in box units over every start, so the engine places it as the starts were made.
    units = []
    for s, t in zip(samples, target):
        patch = _patch_of(s)
        units.append(np.stack(sdm_fit.Shape(np.zeros(68), np.zeros(68)).box_units(patch, t[:, 0] - s.shift, t[:, 1]),
                              axis=1))
    units = np.array(units)
    mean = units.mean(axis=0)
    shape = sdm_fit.Shape(mean[:, 0], mean[:, 1])
    current = []
    for s in samples:
        x, y = shape.place(_patch_of(s), s.shift, s.ratio)
        current.append(np.stack([x, y], axis=1).astype(np.float64))
    current = np.array(current)
    print(f"start error {_error(current, target):.4f} (validation {_error(current[groups], target[groups]):.4f})")

    stages = []
    with multiprocessing.Pool(args.threads) as pool:
        for scale in args.stages:
            jobs = [(i, current[i, :, 0].astype(np.float32), current[i, :, 1].astype(np.float32), scale)
                    for i in range(len(samples))]
            F = np.array(pool.map(_features, jobs, chunksize=16), np.float64)
            D = (target - current).reshape(len(samples), -1)
            # The ridge is picked on faces the stage did not learn from; they go on from that
            # stage's moves, so every later pick and the reported error stay honest.
            best = None
            part = Ridge(F[~groups], D[~groups])
            for lam in args.ridge:
                W, b = part.solve(lam)
                e = _error(current[groups] + (F[groups] @ W + b).reshape(-1, 68, 2), target[groups])
                print(f"  scale {scale}: ridge {lam:g} validation {e:.4f}")
                if best is None or e < best[0]:
                    best = (e, lam, W, b)
            e, lam, Wv, bv = best
            W, b = Ridge(F, D).solve(lam)
            current[groups] += (F[groups] @ Wv + bv).reshape(-1, 68, 2)
            current[~groups] += (F[~groups] @ W + b).reshape(-1, 68, 2)
            print(f"stage {scale}: ridge {lam:g}, train {_error(current[~groups], target[~groups]):.4f}, "
                  f"validation {e:.4f}")
            weights, cells = _SHARED["tables"][scale]
            stages.append({"scale": scale, "matrix": W.T.astype(np.float32), "offsets": b.astype(np.float32),
                           "weights": weights, "cells": cells})

    write_whole(args.out, sdm_dictionary.block(mean[:, 0], mean[:, 1], args.reference, stages))
    write_provenance(args, len(faces), len(names))


def write_provenance(args, faces, images):
    lines = [
        "Classic face engine landmark dictionary (PALN/SDM1): 68 points, supervised descent,",
        f"  {len(args.stages)} stages (descriptor scales {' '.join(str(s) for s in args.stages)}), patch reference size "
        f"{args.reference:g}, descriptors of the first {args.feature_points} points.",
        "Teacher: dlib's five-point face landmark predictor shape_predictor_5_face_landmarks.dat",
        "  (public domain, CC0 1.0, from the orig-dlib-models component of Debian's dlib 19.24+dfsg-1 source package):",
        "  the eye corners and the nose base. The other 63 points are the runtime's average face (param.bin) placed",
        "  on those five, so only the five follow a face's own features.",
        f"Faces: {faces} in {images} images: the faces dlib's CNN face detector finds on the example faces of Debian's",
        "  dlib 19.24+dfsg-1 source package (examples/faces); where OpenCV's frontal-face cascades (Debian opencv-data",
        "  4.6.0+dfsg-12, BSD-3-Clause) also find a face, their box tells where the face detectors put theirs.",
        "Held out (not trained on): astronaut.png (python3-skimage), messi5.jpg and basketball2.png (opencv-doc),",
        "  and basketball1.png, nearly the same face as basketball2.png.",
        "Starts: face boxes placed from the eyes as the face detectors place them, and previous fits near the face,",
        "  each face also mirrored.",
        "Points: tools/facedata/README.md (the landmark teacher), less basketball1.png.",
        f"Command: /usr/bin/python3 tools/facedata/train_sdm.py <cache> <train points> build/config/param/param.bin <out>"
        f" --stages {' '.join(str(s) for s in args.stages)} --reference {args.reference:g} --feature-points "
        f"{args.feature_points} --starts {args.starts} --tracks {args.tracks} --jitter {args.jitter} --roll-jitter "
        f"{args.roll_jitter} --ridge {' '.join(f'{r:g}' for r in args.ridge)} --validation {args.validation} --seed "
        f"{args.seed}",
    ]
    write_whole(os.path.splitext(args.out)[0] + ".provenance.txt", "\n".join(lines) + "\n", "w")


if __name__ == "__main__":
    main()
