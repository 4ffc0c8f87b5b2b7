"""The held-out split as the runtime's detection test reads it (vision/tests/data/held_out_mesh_split.txt):
per photographed face its pose bin, centre, size and mesh; per rendered face (posed_split.py) the
photographed face it was rendered from, its turn and tip, and its pose bin, centre and size after;
the mesh's triangles; the mesh vertex of each 68-layout point (mesh_points), from which the
landmark test takes the teacher's 70 points; per photographed face its skin-tone group
(face_sources.SKIN_BY_EYE), which its renderings share.

    held_out_split_fixture.py <mesh held-out labels> <posed labels> <fixture out>

Centre and size are those of evaluate_mesh_split.py's rule: the 68 points' centre and the longer
side of their extent."""
import argparse
import json

import numpy as np

import face_sources
import mesh_points
import pose_render
import whole_file

HEADER = """# The held-out split of the mesh teacher (people in no training image), for the face detector's and landmarks' tests.
# Made by tools/facedata/held_out_split_fixture.py from the labels of tools/facedata/mesh_teacher.py
# (MediaPipe face detection and face mesh, Apache-2.0) and the faces posed_split.py renders from them.
# face <file> <pose bin> <centre x> <centre y> <size> <478 mesh points x y z>
# posed <face line, from 0> <pose bin> <centre x> <centre y> <size> <turn> <tip>: the face rendered turned and tipped
# skin <face line, from 0> <skin-tone group of the face as photographed, judged by eye: light, medium or dark>
# triangles <count> <the mesh's triangles, three vertices each>
# layout <the mesh vertex of each of the 68-layout's points, a+b+c the mean of those>; the eye centres are the means of their corners
"""


def place(mesh):
    yaw, pitch, _ = mesh_points.head_pose(mesh)
    shape = mesh_points.points70(mesh)[:68]
    size = float((shape.max(axis=0) - shape.min(axis=0)).max())
    centre = shape.mean(axis=0)
    return f"{mesh_points.pose_bin(yaw, pitch).replace(' ', '-')} {centre[0]:.2f} {centre[1]:.2f} {size:.2f}"


def skin_lines(faces):
    """The skin-tone group line of each photographed face (name, mesh), in order."""
    return [f"skin {i} {face_sources.skin_group(name, mesh_points.points70(mesh)[:68].mean(axis=0))}\n"
            for i, (name, mesh) in enumerate(faces)]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("labels")
    ap.add_argument("posed")
    ap.add_argument("out")
    args = ap.parse_args()
    faces = mesh_points.read_mesh_labels(args.labels)
    kept = [i for i, f in enumerate(faces) if f["mesh"] is not None]
    lines = [f"face {faces[i]['name']} {place(faces[i]['mesh'])} " +
             " ".join(f"{v:.2f}" for v in faces[i]["mesh"].ravel()) + "\n" for i in kept]
    posed = mesh_points.read_mesh_labels(args.posed)
    for face, pose in zip(posed, open(args.posed + ".poses")):
        index, turn, tip = pose.split()
        lines.append(f"posed {kept.index(int(index))} {place(face['mesh'])} {turn} {tip}\n")
    lines += skin_lines([(faces[i]["name"], faces[i]["mesh"]) for i in kept])
    triangles = pose_render.triangles_of(json.load(open(args.labels + ".tessellation.json")))
    lines.append(f"triangles {len(triangles)} " + " ".join(str(v) for v in np.asarray(triangles).ravel()) + "\n")
    layout = ("+".join(map(str, v)) if isinstance(v, tuple) else str(v) for v in mesh_points.MESH_IN_68)
    lines.append("layout " + " ".join(layout) + "\n")
    whole_file.write_whole(args.out, HEADER + "".join(lines), "w")
    print(f"{len(kept)} faces, {len(posed)} renderings")


if __name__ == "__main__":
    main()
