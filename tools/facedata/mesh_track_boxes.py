"""The track step's face boxes around the 70 points of mesh labels, as box label lines (file,
frame, x, y, w, h), for the trainers that learn from face boxes (train_lmknet_score.py). With
--rendered-from, the labels are posed_split.py's renderings of that label file's faces, and each
rendered image also gets the boxes of its photograph's other faces, which it shows unmoved, so
that no trainer takes them for face-free views.

    mesh_track_boxes.py <mesh labels> <boxes out> [--rendered-from <labels the renderings came from>]"""
import argparse

import landmark_samples
import mesh_points
import whole_file


def box_line(name, frame, face):
    box = landmark_samples.track_box(mesh_points.points70(face["mesh"]))
    return f"{name} {-1 if frame is None else frame} " + " ".join(f"{v:.1f}" for v in box) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("labels")
    ap.add_argument("out")
    ap.add_argument("--rendered-from", help="the mesh labels that posed_split.py rendered <labels> from")
    args = ap.parse_args()
    faces = mesh_points.read_mesh_labels(args.labels)
    lines = [box_line(f["name"], f["frame"], f) for f in faces if f["mesh"] is not None]
    if args.rendered_from:
        sources = mesh_points.read_mesh_labels(args.rendered_from)
        for face, pose in zip(faces, open(args.labels + ".poses")):
            index = int(pose.split()[0])
            lines += [box_line(face["name"], face["frame"], other) for i, other in enumerate(sources)
                      if i != index and other["name"] == sources[index]["name"] and other["mesh"] is not None]
    whole_file.write_whole(args.out, "".join(lines), "w")
    print(f"{len(lines)} face boxes")


if __name__ == "__main__":
    main()
