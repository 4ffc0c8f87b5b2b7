"""The face detector's training labels from the mesh teacher's training photographs, in one run:
each face's box (mesh_boxes) on its own photograph; the photographs again with one near-frontal
face rendered turned 30-45 degrees either way, pitched 15-30 degrees down, or between, in place
(its neighbours keep their boxes); and camera frames made from all those faces (detnet_scenes),
pasted over face-free pictures.

    make_detnet_data.py <cache> <mesh training labels> <labels out> [--scenes N] [--poses K] [--seed S]

The made images go to <cache>/scenes/ (never into the tree); <labels out> holds label lines
(file, frame -1, x y w h) of the photographs' faces, then of the camera frames', then of the
rendered photographs'; <labels out>.head_poses the same lines, each followed by the face's yaw,
pitch and roll in the image (mesh_points.head_pose), the paste's roll included. The backgrounds are the
training face-free images and fetch_face_free.sh's. A held-out image in the labels is refused."""
import argparse
import json
import os
import time

import cv2
import numpy as np

import detnet_scenes
import face_sources
import mesh_boxes
import mesh_points
import pose_render
import whole_file

START = 20.0  # only faces this near the front are turned: the far cheek of others was never seen


def asked_pose(rng):
    """Yaw and pitch (degrees) of a rendered face: turned, pitched down, or both a little."""
    kind = rng.random()
    if kind < 0.4:
        return rng.choice([-1, 1]) * rng.uniform(28, 46), rng.uniform(-10, 10)
    if kind < 0.7:
        return rng.uniform(-12, 12), rng.uniform(14, 32)
    return rng.uniform(-30, 30), rng.uniform(-20, 25)


def backgrounds(cache):
    return [face_sources.read(cache, n) for n in face_sources.detector_negatives(cache)]


def posed_faces(rng, cache, faces, triangles, poses):
    """Every face's surroundings as photographed, and those of the near-frontal ones rendered at
    `poses` new poses each; and each rendering's whole photograph with the meshes of its faces."""
    cutouts, photographs = [], []
    for face in faces:
        image = face_sources.read(cache, face["name"])
        cutouts.append(detnet_scenes.cut(image, face["mesh"]))
        yaw, pitch, _ = mesh_points.head_pose(face["mesh"])
        if abs(yaw) > START or abs(pitch) > START:
            continue
        neighbours = [f["mesh"] for f in faces if f["name"] == face["name"] and f is not face]
        for _ in range(poses):
            turn, tip = asked_pose(rng)
            if abs(turn - yaw) > pose_render.MOST_TURN:
                continue
            posed, turned = pose_render.render(image, face["mesh"], triangles, turn - yaw, tip - pitch, 0.0)
            cutouts.append(detnet_scenes.cut(posed, turned))
            photographs.append((posed, [turned] + neighbours))
    return cutouts, photographs


def label_lines(name, meshes):
    """Each face's label line, and the line with its head pose after it."""
    lines = []
    for mesh in meshes:
        x, y, w, h = mesh_boxes.box(mesh)
        box = f"{name} -1 {x:.1f} {y:.1f} {w:.1f} {h:.1f}"
        lines.append((box + "\n", box + " %.1f %.1f %.1f\n" % mesh_points.head_pose(mesh)))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--scenes", type=int, default=1500)
    ap.add_argument("--poses", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    faces = [f for f in mesh_points.read_mesh_labels(args.labels) if f["mesh"] is not None]
    held_out = {f["name"] for f in faces} - set(face_sources.MESH_TRAIN)
    if held_out:
        raise SystemExit(f"not training images: {sorted(held_out)}")
    lines = [line for face in faces for line in label_lines(face["name"], [face["mesh"]])]
    start = time.time()
    triangles = pose_render.triangles_of(json.load(open(args.labels + ".tessellation.json")))
    cutouts, photographs = posed_faces(rng, args.cache, faces, triangles, args.poses)
    print(f"{len(faces)} faces, {len(cutouts)} cut-outs {time.time() - start:.0f}s", flush=True)
    pictures = backgrounds(args.cache)
    os.makedirs(os.path.join(args.cache, "scenes"), exist_ok=True)
    for n in range(args.scenes):
        frame, meshes = detnet_scenes.compose(rng, pictures, cutouts)
        name = f"{face_sources.SCENES_FOLDER}{n}.png"
        cv2.imwrite(os.path.join(args.cache, name), frame)
        lines += label_lines(name, meshes)
    # After the camera frames, so that the calibration's first made images stay camera frames.
    for n, (image, meshes) in enumerate(photographs):
        name = f"{face_sources.POSED_PHOTOGRAPHS}{n}.png"
        cv2.imwrite(os.path.join(args.cache, name), image)
        lines += label_lines(name, meshes)
    whole_file.write_whole(args.out, "".join(box for box, _ in lines), "w")
    whole_file.write_whole(args.out + ".head_poses", "".join(posed for _, posed in lines), "w")
    print(f"{len(lines)} boxes, {args.scenes} frames, {len(photographs)} rendered photographs "
          f"{time.time() - start:.0f}s")


if __name__ == "__main__":
    main()
