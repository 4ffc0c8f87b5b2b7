"""Faces of mesh labels rendered again at the pose bins' poses (pose_render), each in its own
photograph, with their turned meshes as labels: faces turned 30-45 degrees either way and faces
pitched 15-30 degrees down, from every face that starts within 20 degrees of the front (--start).
A pose that would turn a face more than pose_render.MOST_TURN degrees is left out.

    posed_split.py <cache> <mesh labels> <labels out> [--seed N] [--folder NAME] [--start DEGREES]
                   [--reshape SHARE --depth SPREAD]

The images go to <cache>/<folder>/ (posed/ by default; never into the tree), so that the training
faces' renderings do not overwrite the held-out ones; <labels out> holds one mesh label line per
rendered face in mesh_teacher.py's format, named <folder>/<n>.png, and <labels out>.poses the turn
and tip (degrees) each was rendered with and the line of its face in <mesh labels> (counted from 0),
so that another renderer can make the same faces. Only the rendered face is labelled:
the other faces of a group photograph stay as they were and are not counted.

With --reshape or --depth every rendering carries its face onto another 3D shape first
(face_reshape): a random share up to SHARE of the way to another rendered face's shape, its depth
scaled by a random factor within 1 +- SPREAD. The poses are those the same seed renders without it (the shapes draw from a stream of
their own); <labels out>.shapes holds each rendering's other face (its line in <mesh labels>),
share and depth factor."""
import argparse
import json
import os

import cv2
import numpy as np

import face_reshape
import face_sources
import mesh_points
import pose_render
import whole_file

START = 20.0


def label_line(name, face, mesh):
    """A rendered face's label: the turned mesh, with the detector score and keypoints of the face
    it was rendered from, which name its photograph (source_photographs)."""
    x0, y0 = mesh[:, :2].min(axis=0)
    x1, y1 = mesh[:, :2].max(axis=0)
    values = [face["score"], x0, y0, x1 - x0, y1 - y0, *face["keypoints"].ravel(), len(mesh), *mesh.ravel()]
    return " ".join([name, "-1"] + [f"{v:.2f}" for v in values]) + "\n"


def source_photographs(faces):
    """The photograph each face of mesh labels shows: its own image, or for a rendering the image
    of the photographed face whose keypoints its label keeps. A rendering whose photograph is not
    among the faces is refused: nothing could keep the two apart."""
    def key(face):
        return tuple(np.round(face["keypoints"], 2).ravel())
    photographed = {key(f): f["name"] for f in faces if not face_sources.is_rendering(f["name"])}
    out = []
    for f in faces:
        if not face_sources.is_rendering(f["name"]):
            out.append(f["name"])
        elif key(f) in photographed:
            out.append(photographed[key(f)])
        else:
            raise SystemExit(f"{f['name']}: the photograph it was rendered from is not among the labels")
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("cache")
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--folder", default=face_sources.RENDERINGS_FOLDER,
                    help="sub-folder of the cache for the rendered images")
    ap.add_argument("--start", type=float, default=START,
                    help="render the faces whose yaw and pitch both lie within this many degrees of the front")
    ap.add_argument("--reshape", type=float, default=0.0,
                    help="carry each face onto a shape up to this share of the way to another face's (1: the other's)")
    ap.add_argument("--depth", type=float, default=0.0, help="scale each face's depth by a random factor within 1 +- this")
    args = ap.parse_args()
    if not 0 <= args.reshape <= 2 or not 0 <= args.depth < 1:
        raise SystemExit("--reshape must lie in 0-2 and --depth in 0-1")
    rng = np.random.default_rng(args.seed)
    shape_rng = np.random.default_rng((args.seed, 1))
    triangles = pose_render.triangles_of(json.load(open(args.labels + ".tessellation.json")))
    os.makedirs(os.path.join(args.cache, args.folder), exist_ok=True)
    faces = mesh_points.read_mesh_labels(args.labels)
    rendered = [i for i, f in enumerate(faces) if f["mesh"] is not None and
                max(map(abs, mesh_points.head_pose(f["mesh"])[:2])) <= args.start]
    lines, poses, shapes = [], [], []
    for own, index in enumerate(rendered):
        face = faces[index]
        yaw, pitch, roll = mesh_points.head_pose(face["mesh"])
        image = face_sources.read(args.cache, face["name"])
        asks = [(side * rng.uniform(32, 44) - yaw, 0.0) for side in (-1, 1)] + [(0.0, rng.uniform(17, 28) - pitch)]
        for turn, tip in asks:
            if abs(turn) > pose_render.MOST_TURN:
                continue
            shape = None
            if args.reshape or args.depth:
                other, share, depth = face_reshape.draw(shape_rng, own, rendered, args.reshape, args.depth)
                shape = face_reshape.reshaped(face["mesh"], faces[rendered[other]]["mesh"], share, depth)
                shapes.append(f"{rendered[other]} {share:.4f} {depth:.4f}\n")
            out, mesh = pose_render.render(image, face["mesh"], triangles, turn, tip, 0.0, shape)
            name = f"{args.folder}/{len(lines)}.png"
            cv2.imwrite(os.path.join(args.cache, name), out)
            lines.append(label_line(name, face, mesh))
            poses.append(f"{index} {turn:.4f} {tip:.4f}\n")
    whole_file.write_whole(args.out, "".join(lines), "w")
    whole_file.write_whole(args.out + ".poses", "".join(poses), "w")
    if shapes:
        whole_file.write_whole(args.out + ".shapes", "".join(shapes), "w")
    print(f"{len(lines)} rendered faces")


if __name__ == "__main__":
    main()
