"""The face detector's training labels from the mesh teacher's training photographs, in one run:
each face's box (mesh_boxes) on its own photograph, and camera frames made from those faces
(detnet_scenes): the near-frontal ones rendered again turned 30-45 degrees either way, pitched
15-30 degrees down, and between, pasted over face-free pictures.

    make_detnet_data.py <cache> <mesh training labels> <labels out> [--scenes N] [--poses K] [--seed S]

The frames go to <cache>/scenes/ (never into the tree); <labels out> holds label lines (file,
frame -1, x y w h) of the photographs' faces, then of the frames'. The backgrounds are the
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
    `poses` new poses each."""
    out = []
    for face in faces:
        image = face_sources.read(cache, face["name"])
        out.append(detnet_scenes.cut(image, face["mesh"]))
        yaw, pitch, _ = mesh_points.head_pose(face["mesh"])
        if abs(yaw) > START or abs(pitch) > START:
            continue
        crop, mesh = detnet_scenes.cut(image, face["mesh"], margin=2.4)
        for _ in range(poses):
            turn, tip = asked_pose(rng)
            posed, turned = pose_render.render(crop, mesh, triangles, turn - yaw, tip - pitch, 0.0)
            out.append(detnet_scenes.cut(posed, turned))
    return out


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
    lines = []
    for face in faces:
        x, y, w, h = mesh_boxes.box(face["mesh"])
        lines.append(f"{face['name']} -1 {x:.1f} {y:.1f} {w:.1f} {h:.1f}\n")
    start = time.time()
    triangles = pose_render.triangles_of(json.load(open(args.labels + ".tessellation.json")))
    cutouts = posed_faces(rng, args.cache, faces, triangles, args.poses)
    print(f"{len(faces)} faces, {len(cutouts)} cut-outs {time.time() - start:.0f}s", flush=True)
    pictures = backgrounds(args.cache)
    os.makedirs(os.path.join(args.cache, "scenes"), exist_ok=True)
    for n in range(args.scenes):
        frame, boxes = detnet_scenes.compose(rng, pictures, cutouts)
        name = f"scenes/{n}.png"
        cv2.imwrite(os.path.join(args.cache, name), frame)
        lines += [f"{name} -1 {x:.1f} {y:.1f} {w:.1f} {h:.1f}\n" for x, y, w, h in boxes]
    whole_file.write_whole(args.out, "".join(lines), "w")
    print(f"{len(lines)} boxes, {args.scenes} frames {time.time() - start:.0f}s")


if __name__ == "__main__":
    main()
