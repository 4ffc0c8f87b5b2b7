"""Trains the classic engine's 68-point landmark dictionary (supervised descent): every stage is a
ridge regression from the concatenated descriptors at the current points to the remaining move,
over starts the engine makes itself: start calls from face boxes as the face detectors draw them,
and tracking calls from the state of a previous fit near the face.

Features come from sdm_fit, the runtime's fit mirrored, so the stages learn on the descriptors
the engine computes. Faces are taught by their five teacher points (face_points), or with --mesh
all 68 points by the mesh teacher (mesh_points); every face is also taught mirrored, as the
engine's second, mirrored fit sees it."""
import argparse
import functools
import math
import multiprocessing
import os

import cv2
import numpy as np
import scipy.linalg

import face_points
import face_sources
import landmark_samples
import mesh_boxes
import mesh_points
import posed_split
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


def _mirrored(grey, shape, box):
    w = grey.shape[1]
    flipped = np.empty_like(shape)
    flipped[face_points.MIRROR68] = np.stack([(w - 1) - shape[:, 0], shape[:, 1]], axis=1)
    x, y, bw, bh = box
    return np.ascontiguousarray(grey[:, ::-1]), flipped, ((w - 1) - x - bw, y, bw, bh)


def eye_model_box(shape, model):
    """The face detectors' box placed from the eyes by the fitted model."""
    mid, u, n, d = _eye_frame(shape)
    along, across, side = model
    centre = mid + (along * u + across * n) * d
    side = side * d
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


def make_samples(grey, shape, face_box, args, rng, kinds):
    """(box, margin, shift, ratio, patch) of the start and tracking calls to teach; face_box is the
    face detectors' box of the face, which the starts take a little off."""
    h, w = grey.shape
    out = []
    for kind in kinds:
        if kind == "start":
            box = sdm_fit.start_box(landmark_samples.jittered(rng, face_box, args.jitter, args.jitter), w, h,
                                    rng.normal(0, args.roll_jitter))
            patch = sdm_fit.Patch(grey, box, sdm_fit.START_MARGIN, args.reference)
            if patch.valid:
                out.append((box, sdm_fit.START_MARGIN, 0.0, 1.0, patch))
        else:
            prev = _previous_fit(shape, rng, args.jitter)
            state = sdm_fit.track_state(prev[:, 0], prev[:, 1], w, h)
            box = sdm_fit.track_box(state, w, h)
            patch = sdm_fit.Patch(grey, box, sdm_fit.TRACK_MARGIN, args.reference)
            if not patch.valid:
                continue
            px, _ = patch.from_image(prev[:, 0], prev[:, 1])
            shift, ratio = sdm_fit.shift_and_ratio(px, patch.pw)
            out.append((box, sdm_fit.TRACK_MARGIN, shift, ratio, patch))
    return out


class Sample:
    """One call to teach: its patch (sampled once; every stage reads the same pixels), where the
    call places the mean shape, and the target in patch points."""

    def __init__(self, box, margin, shift, ratio, patch, target):
        self.box, self.margin, self.shift, self.ratio, self.patch = box, margin, shift, ratio, patch
        tx, ty = patch.from_image(target[:, 0], target[:, 1])
        self.target = np.stack([tx, ty], axis=1)


def _features(job):
    """Descriptors of one stage at a sample's current patch points."""
    index, x, y, scale = job
    grad = sdm_fit.Gradients(_SHARED["samples"][index].patch.pixels)
    points = _SHARED["feature_points"]
    return sdm_fit.descriptors(grad, x[:points], y[:points], scale, *_SHARED["tables"][scale]).reshape(-1)


def _error(current, target, taught):
    """Mean distance of the taught points over the outer eye corner distance."""
    d = np.linalg.norm(target[:, face_points.OUTER_CORNERS[1]] - target[:, face_points.OUTER_CORNERS[0]], axis=1)
    return float((np.linalg.norm(current[:, taught] - target[:, taught], axis=2).mean(axis=1) / d).mean())


class Ridge:
    """W, b minimising |F W + b - D|^2 + lam |W|^2 for several lam (features centred, the offsets
    unpenalised), from the sums over the rows, which are gathered a block of rows at a time so
    that the features stay single precision and the Gram matrix is the only large one."""

    BLOCK = 2048

    def __init__(self, F, D):
        self.F, self.D = F, D
        self.n = 0
        self.sf, self.sd = np.zeros(F.shape[1]), np.zeros(D.shape[1])
        self.ff, self.fd = np.zeros((F.shape[1], F.shape[1])), np.zeros((F.shape[1], D.shape[1]))

    def add(self, rows):
        rows = np.flatnonzero(rows)
        self.n += len(rows)
        for at in range(0, len(rows), self.BLOCK):
            f, d = self.F[rows[at:at + self.BLOCK]].astype(np.float64), self.D[rows[at:at + self.BLOCK]]
            self.sf += f.sum(axis=0)
            self.sd += d.sum(axis=0)
            self.ff += f.T @ f
            self.fd += f.T @ d
        return self

    def solve(self, lam):
        mf, md = self.sf / self.n, self.sd / self.n
        gram = np.outer(mf, mf)
        gram *= -self.n
        gram += self.ff
        gram[np.diag_indices_from(gram)] += lam
        W = scipy.linalg.solve(gram, self.fd - self.n * np.outer(mf, md), assume_a="pos", overwrite_a=True)
        return W, md - mf @ W


@functools.lru_cache(maxsize=1)
def _grey(cache, name, frame):
    """A face's image, read again for each face but those after one of the same image: every
    image need not stay in memory while its samples are made."""
    return cv2.cvtColor(face_sources.read(cache, name, frame), cv2.COLOR_BGR2GRAY)


def five_point_faces(args, template):
    """Faces of five-point labels with their 68-point shapes and the face detectors' boxes: the
    cascades that taught the detectors, placed from the eyes by where the cascades put theirs."""
    faces = face_points.read_points(args.points)
    teachers = [cv2.CascadeClassifier(os.path.join(teacher_labels.CASCADES, t)) for t in teacher_labels.TEACHERS]
    for f in faces:
        f["shape"] = face_points.shape_from_five(template, f["five"])
    for name, frame in dict.fromkeys((f["name"], f["frame"]) for f in faces):
        detector_boxes(face_sources.read(args.cache, name, frame),
                       [g for g in faces if (g["name"], g["frame"]) == (name, frame)], teachers)
    boxed = [f for f in faces if "detector_box" in f]
    box_model, box_spread = fit_box_model(boxed)
    print(f"detector box from the eyes, over {len(boxed)} faces: along {box_model[0]:.3f} across "
          f"{box_model[1]:.3f} side {box_model[2]:.3f} (spread {box_spread.round(3).tolist()})")
    for f in faces:
        f["face_box"] = eye_model_box(f["shape"], box_model)
    return faces


def mesh_faces(args):
    """Faces of the mesh teacher's labels with their 68 points and the face detectors' box of each
    (mesh_boxes, which keeps a turned face's box as it was facing the camera)."""
    faces = []
    for f in mesh_points.read_mesh_labels(args.points):
        if face_sources.held_out(f["name"], f["frame"]):
            raise SystemExit(f"{f['name']} is held out and must not be in the training points")
        if f["mesh"] is None:
            continue
        f["shape"] = mesh_points.shape68(f["mesh"])[:, :2]
        f["face_box"] = mesh_boxes.box(f["mesh"])
        faces.append(f)
    return faces


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache", help="folder of the packaged face images (fetch_faces.sh, fetch_dlib_faces.sh)")
    ap.add_argument("points", help="training faces with their five teacher points (or mesh labels)")
    ap.add_argument("--mesh", action="store_true", help="the points are the mesh teacher's labels: all 68 taught")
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
    ap.add_argument("--validation", type=float, default=0.3, help="share of photographs whose faces pick the ridge")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    args = ap.parse_args()

    rng = np.random.default_rng(args.seed)
    faces = mesh_faces(args) if args.mesh else five_point_faces(args, face_points.read_average_face(args.param_bin))
    taught = list(range(68)) if args.mesh else list(face_points.FIVE_IN_68)

    samples, groups = [], []
    images = len({f["name"] for f in faces})
    # The ridge is picked on photographs held back whole: a rendering shows its photograph's
    # person, so on the other side of the split it would make the held-back faces seen ones.
    sources = posed_split.source_photographs(faces) if args.mesh else [f["name"] for f in faces]
    photographs = sorted(set(sources))
    held = set(rng.choice(photographs, max(1, int(len(photographs) * args.validation)), replace=False))
    kinds = ["start"] * args.starts + ["track"] * args.tracks
    for f, source in zip(faces, sources):
        grey = _grey(args.cache, f["name"], f["frame"])
        for side in (grey, f["shape"], f["face_box"]), _mirrored(grey, f["shape"], f["face_box"]):
            for box, margin, shift, ratio, patch in make_samples(*side, args, rng, kinds):
                samples.append(Sample(box, margin, shift, ratio, patch, side[1]))
                groups.append(source in held)
    groups = np.array(groups)
    print(f"{len(faces)} faces in {images} images of {len(photographs)} photographs, {len(samples)} samples, "
          f"{groups.sum()} for validation ({sum(s in held for s in sources)} faces of {', '.join(sorted(held))})",
          flush=True)
    target = np.stack([s.target for s in samples])

    # Mean shape in box units over every start, so the engine places it as the starts were made.
    units = []
    for s, t in zip(samples, target):
        units.append(np.stack(sdm_fit.Shape(np.zeros(68), np.zeros(68)).box_units(s.patch, t[:, 0] - s.shift, t[:, 1]),
                              axis=1))
    mean = np.array(units).mean(axis=0)
    shape = sdm_fit.Shape(mean[:, 0], mean[:, 1])
    current = []
    for s in samples:
        x, y = shape.place(s.patch, s.shift, s.ratio)
        current.append(np.stack([x, y], axis=1).astype(np.float64))
    current = np.array(current)
    print(f"start error {_error(current, target, taught):.4f} "
          f"(validation {_error(current[groups], target[groups], taught):.4f})")

    _SHARED.update(samples=samples, feature_points=args.feature_points,
                   tables={s: sdm_fit.descriptor_tables(s) for s in args.stages})
    stages = []
    with multiprocessing.Pool(args.threads) as pool:
        for scale in args.stages:
            jobs = [(i, current[i, :, 0].astype(np.float32), current[i, :, 1].astype(np.float32), scale)
                    for i in range(len(samples))]
            F = np.empty((len(samples), args.feature_points * sdm_fit.DESCRIPTOR_VALUES), np.float32)
            for i, row in enumerate(pool.imap(_features, jobs, chunksize=16)):
                F[i] = row
            D = (target - current).reshape(len(samples), -1)
            # The ridge is picked on faces the stage did not learn from; they go on from that
            # stage's moves, so every later pick and the reported error stay honest.
            best = None
            ridge = Ridge(F, D).add(~groups)
            for lam in args.ridge:
                W, b = ridge.solve(lam)
                e = _error(current[groups] + (F[groups] @ W + b).reshape(-1, 68, 2), target[groups], taught)
                print(f"  scale {scale}: ridge {lam:g} validation {e:.4f}", flush=True)
                if best is None or e < best[0]:
                    best = (e, lam, W, b)
            e, lam, Wv, bv = best
            W, b = ridge.add(groups).solve(lam)
            del ridge
            current[groups] += (F[groups] @ Wv + bv).reshape(-1, 68, 2)
            current[~groups] += (F[~groups] @ W + b).reshape(-1, 68, 2)
            print(f"stage {scale}: ridge {lam:g}, train {_error(current[~groups], target[~groups], taught):.4f}, "
                  f"validation {e:.4f}", flush=True)
            weights, cells = _SHARED["tables"][scale]
            stages.append({"scale": scale, "matrix": W.T.astype(np.float32), "offsets": b.astype(np.float32),
                           "weights": weights, "cells": cells})

    write_whole(args.out, sdm_dictionary.block(mean[:, 0], mean[:, 1], args.reference, stages))
    write_provenance(args, len(faces), images)


FIVE_POINT_SOURCES = [
    "Teacher: dlib's five-point face landmark predictor shape_predictor_5_face_landmarks.dat",
    "  (public domain, CC0 1.0, from the orig-dlib-models component of Debian's dlib 19.24+dfsg-1 source package):",
    "  the eye corners and the nose base. The other 63 points are the runtime's average face (param.bin) placed",
    "  on those five, so only the five follow a face's own features.",
    "Faces: {faces} in {images} images: the faces dlib's CNN face detector finds on the example faces of Debian's",
    "  dlib 19.24+dfsg-1 source package (examples/faces); where OpenCV's frontal-face cascades (Debian opencv-data",
    "  4.6.0+dfsg-12, BSD-3-Clause) also find a face, their box tells where the face detectors put theirs.",
    "Held out (not trained on): astronaut.png (python3-skimage), messi5.jpg and basketball2.png (opencv-doc),",
    "  and basketball1.png, nearly the same face as basketball2.png.",
    "Starts: face boxes placed from the eyes as the face detectors place them, and previous fits near the face,",
    "  each face also mirrored.",
    "Points: tools/facedata/README.md (the landmark teacher), less basketball1.png.",
]
MESH_SOURCES = [
    "Teacher: MediaPipe's face detector and face mesh (npm @mediapipe/face_detection 0.4.1657300184 and",
    "  @mediapipe/face_mesh 0.4.1657299874, Apache-2.0, their model files inside the packages), run offline in",
    "  Debian's headless Chromium by tools/facedata/mesh_teacher.py; all 68 points taught, taken from the mesh by",
    "  the fixed vertex map of tools/facedata/mesh_points.py (point 30 on the bridge above the nose tip, see there).",
    "Faces: {faces} label lines in {images} images: the mesh's faces of the photographs of",
    "  face_sources.MESH_TRAIN (opencv-doc 4.6.0+dfsg-12 basketball1.png, dlib source package 19.24+dfsg-1",
    "  examples/faces, npm @vladmandic/face-api 1.7.15 demo, MIT), each listed six times, and their",
    "  renderings turned 30-45 degrees either way or pitched 15-30 down (tools/facedata/posed_split.py,",
    "  folders posed_train1-12).",
    "Held out (not trained on): the mesh teacher's held-out split (2008_002470.jpg, 2008_002506.jpg,",
    "  2009_004587.jpg, messi5.jpg, astronaut.png) and the photo album's (kphotoalbum 5.9.1-1), people in",
    "  no training image, with their renderings; basketball2.png.",
    "Starts: the face detectors' box of each face (tools/facedata/mesh_boxes.py) a little off, and previous",
    "  fits near the face, each face also mirrored.",
    "Points: tools/facedata/README.md (the classic landmark dictionary).",
]


def write_provenance(args, faces, images):
    lines = [
        "Classic face engine landmark dictionary (PALN/SDM1): 68 points, supervised descent,",
        f"  {len(args.stages)} stages (descriptor scales {' '.join(str(s) for s in args.stages)}), patch reference size "
        f"{args.reference:g}, descriptors of the first {args.feature_points} points.",
    ] + [line.format(faces=faces, images=images) for line in (MESH_SOURCES if args.mesh else FIVE_POINT_SOURCES)] + [
        f"Command: /usr/bin/python3 tools/facedata/train_sdm.py <cache> <train points> build/config/param/param.bin <out>"
        f"{' --mesh' if args.mesh else ''} --stages {' '.join(str(s) for s in args.stages)} --reference "
        f"{args.reference:g} --feature-points {args.feature_points} --starts {args.starts} --tracks {args.tracks} "
        f"--jitter {args.jitter} --roll-jitter {args.roll_jitter} --ridge {' '.join(f'{r:g}' for r in args.ridge)} "
        f"--validation {args.validation} --seed {args.seed}",
    ]
    write_whole(os.path.splitext(args.out)[0] + ".provenance.txt", "\n".join(lines) + "\n", "w")


if __name__ == "__main__":
    main()
