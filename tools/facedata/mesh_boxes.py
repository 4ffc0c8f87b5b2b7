"""The face detector's box of a mesh-labelled face, in the convention of the boxes it learnt
before (the frontal-face cascades' squares), at any head pose.

The box's side follows the head's size in 3D (the mesh's 68 layout points' spread about their
centre, x, y and z alike), so a turned or pitched face keeps the box it had facing the camera;
its centre is the 68 points' centre moved along the face's down axis. The two numbers are fitted
on the training photographs' faces that the cascades agree on:

    mesh_boxes.py <cache> <mesh labels>     # prints SIDE and DOWN"""
import argparse
import os

import numpy as np

import face_sources
import mesh_points
import teacher_labels

# Fitted by the command above on the mesh teacher's training labels (the 48 faces the cascades find).
SIDE, DOWN = 2.781, -0.269


def spread(mesh):
    shape = mesh_points.shape68(mesh)
    return float(np.sqrt(((shape - shape.mean(axis=0)) ** 2).sum(axis=1).mean()))


def box(mesh, side=None, down=None):
    """x, y, w, h (a square) in image pixels."""
    side, down = SIDE if side is None else side, DOWN if down is None else down
    size = spread(mesh)
    _, axis, _ = mesh_points.face_axes(mesh)
    centre = mesh_points.shape68(mesh)[:, :2].mean(axis=0) + axis[:2] * down * size
    w = side * size
    return float(centre[0] - w / 2), float(centre[1] - w / 2), float(w), float(w)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    args = ap.parse_args()
    import cv2
    teachers = [cv2.CascadeClassifier(os.path.join(teacher_labels.CASCADES, t)) for t in teacher_labels.TEACHERS]
    pairs = []
    faces = [f for f in mesh_points.read_mesh_labels(args.labels) if f["mesh"] is not None]
    for name in dict.fromkeys(f["name"] for f in faces):
        found = teacher_labels.faces(face_sources.read(args.cache, name), teachers)
        for face in (f for f in faces if f["name"] == name):
            x, y, w, h = box(face["mesh"], 2.5, 0.0)  # a first guess, to pair the boxes
            near = [b for b in found if teacher_labels.overlap((x, y, w, h), b) >= 0.3]
            if len(near) == 1:
                pairs.append((face["mesh"], near[0]))
    sides, downs = [], []
    for mesh, (x, y, w, h) in pairs:
        size = spread(mesh)
        _, axis, _ = mesh_points.face_axes(mesh)
        centre = mesh_points.shape68(mesh)[:, :2].mean(axis=0)
        sides.append(w / size)
        downs.append(float((np.array([x + w / 2, y + h / 2]) - centre) @ axis[:2] / np.linalg.norm(axis[:2])) / size)
    print(f"{len(pairs)} faces: SIDE, DOWN = {np.median(sides):.3f}, {np.median(downs):.3f} "
          f"(sides {np.percentile(sides, 10):.3f}-{np.percentile(sides, 90):.3f})")


if __name__ == "__main__":
    main()
